/*
 * Checks the about box and its decoded picture with QtTest, from the JPEG bytes in the program's
 * resources to what the scrolling credits draw. The scrolling tests give the panel a clock that
 * reads a local variable, so adding to that variable moves the credits by an exact number of
 * pixels without waiting. Drawn results are read back from grabbed images, either of the panel
 * itself or of the screen. The modal tests register their answer before exec(), since exec()
 * returns only once the dialog has closed.
 */
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <random>

#include "About.h"
#include "JpegImage.h"
#include "KeyTyping.h"
#include "ModalHelper.h"
#include "SecretPanel.h"

// The about box's credits panel, found by its object name.
TSecretPanel* Panel(const TAboutForm& form) {
    return form.findChild<TSecretPanel*>(u"SecretPanel1"_qs);
}

// QtTest runs the private slots that take no parameters; a slot with the suffix _data runs first
// and supplies the rows for the slot it is named after.
class AboutTest : public QObject {
    Q_OBJECT

private:
    static QByteArray Picture() {
        // Registers the compiled-in resources explicitly, which is needed when they are linked
        // from a static library; otherwise the path below may not be found and the result is an
        // empty array.
        Q_INIT_RESOURCE(resources);
        QFile file(QStringLiteral(":/about.jpg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // QtTest calls this after each test function and each data row, failed ones too, so an answer
    // still waiting for a dialog does not carry over to the next.
    void cleanup() { CancelModalAnswers(); }

    void pictureDecodesThroughLibjpeg() {
        const QImage image = DecodeJpeg(Picture());
        QCOMPARE(image.size(), QSize(94, 124));
        TAboutForm form;
        QCOMPARE(form.findChild<QLabel*>(u"Image1"_qs)->geometry(), QRect(4, 4, 94, 124));
        QVERIFY(!form.findChild<QLabel*>(u"Image1"_qs)->pixmap().isNull());
    }

    void damagedPicturesGiveAnEmptyImage_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = Picture();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated header") << good.left(20);
        QTest::newRow("truncated data") << good.left(good.size() / 2);
        QTest::newRow("not a JPEG") << QByteArray("GIF89a, nothing like a JPEG");
        // Damage in the compressed data only, past the start of scan: the headers still say
        // 94 × 124, so the picture is either refused or decoded whole.
        const qsizetype scan = good.indexOf(QByteArray("\xFF\xDA", 2));
        QVERIFY(scan > 0);
        // The two bytes after the marker are the big-endian length of the scan header, counting
        // themselves. With 00 0C the header takes 12 bytes, so the compressed data starts at scan
        // + 14.
        const qsizetype data = scan + 2 + ((uchar(good[scan + 2]) << 8) | uchar(good[scan + 3]));
        // The fixed seed gives the same twenty damaged pictures on every run, so a failing row can
        // be repeated.
        std::mt19937 random(3);
        for (int round = 0; round < 20; ++round) {
            QByteArray damaged = good;
            for (int i = 0; i < 40; ++i) {
                // The modulus keeps the index below size - 2, which leaves the final two bytes as
                // they were.
                damaged[data + static_cast<qsizetype>(random() % (damaged.size() - data - 2))] =
                    static_cast<char>(random());
            }
            QTest::newRow(qPrintable(QStringLiteral("damaged %1").arg(round))) << damaged;
        }
    }
    void damagedPicturesGiveAnEmptyImage() {
        QFETCH(QByteArray, bytes);
        const QImage image = DecodeJpeg(bytes);  // in the sanitizer build: and touches nothing else
        // Picks out the rows that must fail: the empty one, the 20-byte header and the text
        // without the FF D8 start marker. The other rows may still decode, but only at the full
        // size.
        if (bytes.size() < 100 || !bytes.startsWith("\xFF\xD8")) {
            QVERIFY(image.isNull());
        } else {
            QVERIFY2(image.isNull() || image.size() == QSize(94, 124),
                     qPrintable(QStringLiteral("%1x%2").arg(image.width()).arg(image.height())));
        }
    }

    void layout() {
        TAboutForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("О Программе"));
        QCOMPARE(form.size(), QSize(269, 164));
        // Equal minimum and maximum sizes mean the user can't resize the box.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(form.findChild<QLabel*>(u"Label1"_qs)->text(), QStringLiteral("21.02.2002"));
        QCOMPARE(form.findChild<QLabel*>(u"Label1"_qs)->pos(), QPoint(16, 144));
        QCOMPARE(Panel(form)->geometry(), QRect(104, 4, 161, 125));
        QCOMPARE(form.findChild<QPushButton*>(u"Button1"_qs)->geometry(), QRect(98, 136, 75, 25));
        QCOMPARE(form.findChild<QPushButton*>(u"Button1"_qs)->text(), QStringLiteral("Ok"));
        QVERIFY(form.findChild<QPushButton*>(u"Button1"_qs)->isDefault());
        QVERIFY(Panel(form)->font().bold());
        QCOMPARE(Panel(form)->palette().color(QPalette::WindowText), QColor(Qt::blue));
        const QStringList lines = TAboutForm::CreditLines();
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines.first(), QStringLiteral("Редактор Тивонга"));
        QCOMPARE(lines.at(3), QStringLiteral("Февраль 2002 года"));
        QCOMPARE(lines.at(5), QStringLiteral("Автор:"));
        QCOMPARE(lines.last(), QStringLiteral("Желаю успехов!"));
    }

    // The rows of the panel's text area that hold ink of the credits' colour.
    static QList<int> InkRows(TSecretPanel* panel) {
        // grab() renders the widget even while it is hidden, so this works without showing the
        // form.
        const QImage image = panel->grab().toImage();
        QList<int> rows;
        for (int y = TSecretPanel::kInset; y < image.height() - TSecretPanel::kInset; ++y) {
            for (int x = TSecretPanel::kInset; x < image.width() - TSecretPanel::kInset; ++x) {
                const QColor c = image.pixelColor(x, y);
                // The thresholds accept softened glyph edges as well as pure blue, while a light
                // or grey background fails on red and green.
                if (c.blue() > 120 && c.red() < 100 && c.green() < 100) {
                    rows.append(y);
                    // One inked pixel is enough, so each row is listed once, in ascending order,
                    // and last() is the lowest.
                    break;
                }
            }
        }
        return rows;
    }

    void creditsScrollWhileHiddenAndWrapAfterAWholePass() {
        TAboutForm form;
        TSecretPanel* panel = Panel(form);
        QVERIFY(!form.isVisible());
        QVERIFY(!panel->Timer()->isActive());  // nothing wakes the program for a hidden box
        qint64 now = 1000;
        // Position 0 with the clock at 1000 shows that the credits count from a starting moment,
        // not from the clock's absolute value.
        panel->SetClock([&now] { return now; });
        QCOMPARE(panel->Position(), 0);
        const auto tick = [&] { now += TSecretPanel::kIntervalMs; };
        QVERIFY(InkRows(panel).isEmpty());  // the first line waits just below the bottom
        for (int i = 0; i < 40; ++i) {
            tick();
        }
        QCOMPARE(panel->Position(), 40);  // time moves it, hidden as it is
        const QList<int> at40 = InkRows(panel);
        QVERIFY(!at40.isEmpty());
        QCOMPARE(at40.last(), 125 - TSecretPanel::kInset - 1);  // it came in from the bottom
        tick();
        const QList<int> at41 = InkRows(panel);
        for (const int y : at40) {
            QVERIFY(at41.contains(y - 1));  // one interval, one pixel up
        }
        // On to the end of the pass: the last line has left the top, nothing is drawn; the
        // next interval starts the first line again below the bottom.
        while (panel->Position() != panel->PassLength()) {
            // Steps of one interval can't jump over the final position. A whole cycle is
            // PassLength() + 1 intervals, because both 0 and PassLength() are positions of their
            // own.
            tick();
        }
        QVERIFY(InkRows(panel).isEmpty());
        tick();
        QCOMPARE(panel->Position(), 0);
        QVERIFY(InkRows(panel).isEmpty());
        // Starting from position 0, 40.5 intervals must still give position 40: a partly elapsed
        // interval does not move the text.
        now += 40 * TSecretPanel::kIntervalMs + TSecretPanel::kIntervalMs / 2;
        QCOMPARE(InkRows(panel), at40);  // the second pass draws what the first did
    }

    void theCreditsRepaintOnlyWhileShown() {
        TAboutForm form;
        TSecretPanel* panel = Panel(form);
        qint64 now = 0;
        panel->SetClock([&now] { return now; });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(panel->Timer()->isActive());
        // What reaches the screen follows the clock.
        const auto onScreen = [&] {
            return panel->screen()->grabWindow(form.winId()).copy(panel->geometry()).toImage();
        };
        now += 50 * TSecretPanel::kIntervalMs;
        // Images of different formats compare as unequal, so the grab is converted to match the
        // screen's.
        const QImage expected = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // No events have been processed since the clock jumped, so the screen still shows the old
        // position. QTRY_COMPARE then runs the event loop until the timer repaints, and the clock
        // stands still meanwhile, so the target does not move.
        QVERIFY(expected != onScreen());
        QTRY_COMPARE(onScreen(), expected);
        form.hide();
        QVERIFY(!panel->Timer()->isActive());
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
        // An empty string selects the click on the button instead of typed keys.
        QTest::newRow("the button") << QString();
    }
    void showingTwiceDoesNotRestartTheCredits() {
        QFETCH(QString, keys);
        TAboutForm form;
        qint64 now = 0;
        Panel(form)->SetClock([&now] { return now; });
        now += 100 * TSecretPanel::kIntervalMs;
        int atClose = 0;
        for (int round = 0; round < 2; ++round) {
            const int before = Panel(form)->Position();
            // With the clock still between rounds, the second starts where the first closed: 100
            // to 110, then 110 to 120, as long as the pass does not wrap.
            QVERIFY(before >= atClose);
            WhenModalActive([&, keys](QWidget* modal) {
                QVERIFY(modal == &form);
                QVERIFY(Panel(form)->Timer()->isActive());
                now += 10 * TSecretPanel::kIntervalMs;
                atClose = Panel(form)->Position();
                if (keys.isEmpty()) {
                    form.findChild<QPushButton*>(u"Button1"_qs)->click();
                } else {
                    TypeKeys(keys);
                }
            });
            // QDialog by itself answers Esc with Rejected, so the Esc row also checks that this
            // form accepts on that key.
            QCOMPARE(form.exec(), int(QDialog::Accepted));
            QVERIFY(atClose > before);
            QVERIFY(!Panel(form)->Timer()->isActive());
        }
    }
};

// Supplies main() with an application object, which must exist before any widget is created.
QTEST_MAIN(AboutTest)
#include "AboutTest.moc"
