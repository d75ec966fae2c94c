/*
 * Builds the about dialog as a fixed-size box: a picture decoded from the resources, a date label,
 * a panel given the credit lines, and an Ok button. The constructor makes each child with the
 * dialog as its parent, so Qt deletes them along with it. The button and reject() both end in
 * accept(), so the dialog finishes with the same result either way.
 */
#include "About.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "JpegImage.h"
#include "ProgramFont.h"
#include "SecretPanel.h"

QStringList TAboutForm::CreditLines() {
    return {
        QStringLiteral("Редактор Тивонга"),
        QString(),
        QString(),
        QStringLiteral("Февраль 2002 года"),
        QString(),
        QStringLiteral("Автор:"),
        QStringLiteral("Команда tvgedit"),
        QStringLiteral("Словари & утилиты"),
        QStringLiteral("tvgedit@example.org"),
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

    // Has to run before the file below is opened: resources in a static library may never register
    // themselves, and ":/about.jpg" would then not be found.
    Q_INIT_RESOURCE(resources);  // the picture is kept in this static library
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    QFile picture(QStringLiteral(":/about.jpg"));
    const QImage image =
        picture.open(QIODevice::ReadOnly) ? DecodeJpeg(picture.readAll()) : QImage();
    // With a null image, as when the resource does not open, the label gets no pixmap and a size
    // of 0 by 0, and the rest of the dialog is built as usual.
    if (!image.isNull()) {
        Image1->setPixmap(QPixmap::fromImage(image));
    }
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

    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(98, 136, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutForm::reject() {
    accept();
}
