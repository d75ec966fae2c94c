/*
 * Builds a small fixed-size dialog with a picture, a date, a credits panel and an Ok button, and
 * finds a colour in which the credits can be read on the current palette. The constructor makes
 * the child widgets and colours the credits once their panel exists; a later palette change
 * colours them again through changeEvent. The colour search rests on the contrast ratio of two
 * luminances and leaves pure blue only as far as the required ratio demands.
 */
#include "About.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <cmath>

#include "JpegImage.h"
#include "ProgramFont.h"
#include "SecretPanel.h"

namespace {

// Relative luminance, as WCAG 2 defines it for sRGB colours.
double Luminance(const QColor& colour) {
    // Undoes the sRGB encoding of one 0..255 channel: the darkest values lie on a straight
    // segment, the rest on a power curve, so 0 gives 0 and 255 gives 1.
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
           0.0722 * linear(colour.blue());
}

// The blue of the credits where it stands out enough from the background, else the blue mixed
// with white (on a dark background) or black (on a light one) just so far as it takes.
QColor CreditsColour(const QColor& background) {
    const QColor blue(Qt::blue);
    const QColor towards =
        ContrastRatio(Qt::white, background) >= ContrastRatio(Qt::black, background) ? Qt::white
                                                                                     : Qt::black;
    // Step 0 is plain blue and step 255 full white or black, so the first colour to pass is the
    // one nearest blue. On white, blue gives 1.05 / 0.1222, about 8.6, and is taken at once; on
    // black it gives 0.1222 / 0.05, about 2.4, and has to be lightened.
    for (int step = 0; step <= 255; ++step) {
        const auto mix = [&](int from, int to) { return from + (to - from) * step / 255; };
        const QColor colour(mix(blue.red(), towards.red()), mix(blue.green(), towards.green()),
                            mix(blue.blue(), towards.blue()));
        if (ContrastRatio(colour, background) >= TAboutForm::kCreditsContrast) {
            return colour;
        }
    }
    return towards;  // not reached: white or black stands out 4.58:1 from any colour
}

}  // namespace

double ContrastRatio(const QColor& one, const QColor& other) {
    const double a = Luminance(one);
    const double b = Luminance(other);
    // Taking max and min makes the order of the arguments irrelevant, and the 0.05 keeps the
    // divisor above zero when one colour is black.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QStringList TAboutForm::CreditLines() {
    return {
        QStringLiteral("Редактор Тивонга"),
        QStringLiteral("Версия ") + QStringLiteral(TVG_VERSION),
        QString(),
        QStringLiteral("Февраль 2002 года"),
        QString(),
        QStringLiteral("Автор:"),
        QStringLiteral("Команда tvgedit"),
        QStringLiteral("Словари & утилиты"),
        QStringLiteral(TVG_CONTACT_ADDRESS),
        QString(),
        QStringLiteral("Все права защищены:"),
        QStringLiteral("программу можно"),
        QStringLiteral("использовать и копировать"),
        QStringLiteral("только с разрешения"),
        QStringLiteral("её авторов."),
        QString(),
        QString(),
        QStringLiteral("Желаю успехов!"),
    };
}

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("О Программе"));
    setFont(ProgramFont());
    setFixedSize(269, 164);

    // Must run before the picture is opened: a linker may drop a static library's resource
    // initialiser that nothing refers to, and the path would then not be found.
    Q_INIT_RESOURCE(resources);  // the picture is kept in this static library
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    QFile picture(QStringLiteral(":/about.jpg"));
    const QImage image =
        picture.open(QIODevice::ReadOnly) ? DecodeJpeg(picture.readAll()) : QImage();
    if (!image.isNull()) {
        Image1->setPixmap(QPixmap::fromImage(image));
    }
    // Without a readable picture the label gets an empty size, and the rest of the box is laid out
    // as usual.
    Image1->setGeometry(4, 4, image.isNull() ? 0 : image.width(),
                        image.isNull() ? 0 : image.height());

    Label1 = new QLabel(QStringLiteral("21.02.2002"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(16, 144);
    Label1->adjustSize();

    SecretPanel1 = new TSecretPanel(CreditLines(), this);
    SecretPanel1->setObjectName(QStringLiteral("SecretPanel1"));
    QFont credits = ProgramFont();
    credits.setBold(true);
    SecretPanel1->setFont(credits);
    SecretPanel1->setGeometry(104, 4, 161, 125);
    ColourCredits();

    Button1 = new QPushButton(QStringLiteral("&Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(98, 136, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutForm::reject() {
    // A dialog run with exec() therefore returns Accepted after Esc too.
    accept();
}

void TAboutForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Change events can arrive while the constructor is still running, before the panel is made,
    // hence the null test.
    if (event->type() == QEvent::PaletteChange && SecretPanel1) {
        ColourCredits();  // another theme, light or dark, or another palette of the box's own
    }
}

void TAboutForm::ColourCredits() {
    // The background is read from the dialog's palette, but only the panel's palette is written,
    // so this does not set off the dialog's own PaletteChange again.
    QPalette colours = SecretPanel1->palette();
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::WindowText,
                         CreditsColour(palette().color(group, SecretPanel1->backgroundRole())));
    }
    SecretPanel1->setPalette(colours);
}
