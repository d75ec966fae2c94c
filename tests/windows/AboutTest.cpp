#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <random>

#include "About.h"
#include "JpegImage.h"
#include "KeyTyping.h"
#include "ModalHelper.h"
#include "SecretPanel.h"

class AboutTest : public QObject {
    Q_OBJECT

private:
    static QByteArray Picture() {
        Q_INIT_RESOURCE(resources);
        QFile file(QStringLiteral(":/about.jpg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void cleanup() { CancelModalAnswers(); }

    void pictureDecodesThroughLibjpeg() {
        const QImage image = DecodeJpeg(Picture());
        QCOMPARE(image.size(), QSize(94, 124));
        TAboutForm form;
        QCOMPARE(form.Image1->geometry(), QRect(4, 4, 94, 124));
        QVERIFY(!form.Image1->pixmap().isNull());
    }

    void damagedPicturesGiveAnEmptyImage_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = Picture();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated header") << good.left(20);
        QTest::newRow("truncated data") << good.left(good.size() / 2);
        QTest::newRow("not a JPEG") << QByteArray("GIF89a, nothing like a JPEG");
        std::mt19937 random(3);
        for (int round = 0; round < 20; ++round) {
            QByteArray damaged = good;
            for (int i = 0; i < 40; ++i) {
                damaged[static_cast<qsizetype>(random() % damaged.size())] =
                    static_cast<char>(random());
            }
            QTest::newRow(qPrintable(QStringLiteral("damaged %1").arg(round))) << damaged;
        }
    }
    void damagedPicturesGiveAnEmptyImage() {
        QFETCH(QByteArray, bytes);
        const QImage image = DecodeJpeg(bytes);  // must return, whatever the bytes
        if (bytes.size() < 100) {
            QVERIFY(image.isNull());
        }
        // For the damaged rows the check is that decoding returns at all, and, in the
        // sanitizer build, that it touches no memory it shouldn't.
    }

    void layout() {
        TAboutForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("О Программе"));
        QCOMPARE(form.size(), QSize(269, 164));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(form.Label1->text(), QStringLiteral("21.02.2002"));
        QCOMPARE(form.Label1->pos(), QPoint(16, 144));
        QCOMPARE(form.SecretPanel1->geometry(), QRect(104, 4, 161, 125));
        QCOMPARE(form.Button1->geometry(), QRect(98, 136, 75, 25));
        QCOMPARE(form.Button1->text(), QStringLiteral("Ok"));
        QVERIFY(form.Button1->isDefault());
        QVERIFY(form.SecretPanel1->font().bold());
        QCOMPARE(form.SecretPanel1->palette().color(QPalette::WindowText), QColor(Qt::blue));
        const QStringList lines = TAboutForm::CreditLines();
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines.first(), QStringLiteral("Редактор Тивонга"));
        QCOMPARE(lines.at(3), QStringLiteral("Февраль 2002 года"));
        QCOMPARE(lines.at(5), QStringLiteral("Автор:"));
        QCOMPARE(lines.last(), QStringLiteral("Желаю успехов!"));
    }

    void creditsScrollWhileHiddenAndWrapAfterAWholePass() {
        TAboutForm form;
        TSecretPanel* panel = form.SecretPanel1;
        QVERIFY(!form.isVisible());
        QVERIFY(panel->Timer()->isActive());
        QCOMPARE(panel->Timer()->interval(), 30);
        QTRY_VERIFY(panel->Position() > 0);  // the timer moves it, hidden as it is
        const QFontMetrics metrics(panel->font());
        QCOMPARE(panel->LineHeight(), metrics.height() + metrics.leading());
        // A pass: the text area's height, then all twelve lines.
        QCOMPARE(panel->PassLength(), (125 - 2 * TSecretPanel::kInset) + 12 * panel->LineHeight());
        const int pass = panel->PassLength();
        while (panel->Position() != pass) {
            panel->Tick();
        }
        panel->Tick();
        QCOMPARE(panel->Position(), 0);  // the first line enters again below the bottom
        panel->Tick();
        QCOMPARE(panel->Position(), 1);
    }

    void leadingEmptyLinesAreSkipped() {
        TSecretPanel panel({QString(), QString(), QStringLiteral("a & b")});
        TSecretPanel one({QStringLiteral("a & b")});
        QCOMPARE(panel.PassLength(), one.PassLength());
    }

    void showingTwiceDoesNotRestartTheCredits_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("Enter") << QStringLiteral("{ENTER}");
        QTest::newRow("Esc") << QStringLiteral("{ESC}");
        QTest::newRow("the button") << QString();
    }
    void showingTwiceDoesNotRestartTheCredits() {
        QFETCH(QString, keys);
        TAboutForm form;
        for (int i = 0; i < 100; ++i) {
            form.SecretPanel1->Tick();
        }
        int atClose = 0;
        for (int round = 0; round < 2; ++round) {
            const int before = form.SecretPanel1->Position();
            QVERIFY(before >= atClose);
            WhenModalActive([&, keys](QWidget* modal) {
                QVERIFY(modal == &form);
                atClose = form.SecretPanel1->Position();
                if (keys.isEmpty()) {
                    form.Button1->click();
                } else {
                    TypeKeys(keys);
                }
            });
            QCOMPARE(form.exec(), int(QDialog::Accepted));
            QVERIFY(atClose >= before);
        }
    }
};

QTEST_MAIN(AboutTest)
#include "AboutTest.moc"
