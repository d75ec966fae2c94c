/*
 * Checks a fixed-size modal about box on screen and off: the decoding of its embedded JPEG, its
 * layout, the text of its scrolling credits, their colour against the palette, and their motion.
 * The motion tests replace the panel's clock with a local variable, so the scroll position follows
 * from numbers the test sets and not from real time. Pixels are read in two ways: by rendering the
 * panel itself, which also works while it is hidden, and by grabbing the screen, which needs the
 * form shown and its events processed. Tests that show the box look at the panel's timer too,
 * which may run only while the box is visible.
 */
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>
#include <random>

#include "About.h"
#include "JpegImage.h"
#include "KeyTyping.h"
#include "ModalHelper.h"
#include "SecretPanel.h"

// The about box's credits panel, found by its object name.
TSecretPanel* Panel(const TAboutForm& form) {
    // Both the name and the type have to match; findChild gives null otherwise.
    return form.findChild<TSecretPanel*>(u"SecretPanel1"_qs);
}

// Qt Test runs each private slot as a test, except cleanup() and the slots ending in _data, which
// fill the rows of the test they are named after. Picture() and InkRows() are outside the slots or
// return a value, so they serve as helpers only.
class AboutTest : public QObject {
    Q_OBJECT

private:
    static QByteArray Picture() {
        // Qt needs this call when the resources are linked in from a static library, where nothing
        // else would pull in their registration; calling it again is harmless. If the file can't
        // be opened the result is empty, and the size check on the decoded picture fails.
        Q_INIT_RESOURCE(resources);
        QFile file(QStringLiteral(":/about.jpg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // Runs after every test and every data row, failed ones included, so that an answer still
    // waiting for a modal window does not reach the dialog of a later test.
    void cleanup() { CancelModalAnswers(); }

    void pictureDecodesThroughLibjpeg() {
        // The picture has the same 94 × 124 size as the label that shows it, so it needs no
        // scaling there.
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
        // indexOf gives -1 when there is no start-of-scan marker, and the offsets below would then
        // mean nothing.
        QVERIFY(scan > 0);
        // The marker takes two bytes; the two after it hold the segment's length, high byte first,
        // counting themselves but not the marker. A length of 00 0C, for example, puts the first
        // compressed byte at scan + 2 + 12 = scan + 14.
        const qsizetype data = scan + 2 + ((uchar(good[scan + 2]) << 8) | uchar(good[scan + 3]));
        // A fixed seed gives the same damage on every run, so a failing row can be repeated by its
        // name.
        std::mt19937 random(3);
        for (int round = 0; round < 20; ++round) {
            QByteArray damaged = good;
            for (int i = 0; i < 40; ++i) {
                // The highest offset this can give is size - 3, so the last two bytes, where a
                // JPEG has its end marker, stay as they were. An offset may come up twice, so a
                // round changes at most 40 bytes.
                damaged[data + static_cast<qsizetype>(random() % (damaged.size() - data - 2))] =
                    static_cast<char>(random());
            }
            QTest::newRow(qPrintable(QStringLiteral("damaged %1").arg(round))) << damaged;
        }
    }
    void damagedPicturesGiveAnEmptyImage() {
        QFETCH(QByteArray, bytes);
        const QImage image = DecodeJpeg(bytes);  // in the sanitizer build: and touches nothing else
        // The empty, 20-byte and GIF rows come here and must be refused. The half picture and the
        // randomly damaged ones go to the other branch, where a decoder may give up or fill in
        // what it could not read, but may not return an image of another size.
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
        // Equal minimum and maximum sizes keep the user from resizing the box, which the fixed
        // coordinates below rely on.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(form.findChild<QLabel*>(u"Label1"_qs)->text(), QStringLiteral("21.02.2002"));
        QCOMPARE(form.findChild<QLabel*>(u"Label1"_qs)->pos(), QPoint(16, 144));
        QCOMPARE(Panel(form)->geometry(), QRect(104, 4, 161, 125));
        QCOMPARE(form.findChild<QPushButton*>(u"Button1"_qs)->geometry(), QRect(98, 136, 75, 25));
        QCOMPARE(form.findChild<QPushButton*>(u"Button1"_qs)->text(), QStringLiteral("&Ok"));
        QVERIFY(form.findChild<QPushButton*>(u"Button1"_qs)->isDefault());
        QVERIFY(Panel(form)->font().bold());
        QCOMPARE(Panel(form)->palette().color(QPalette::WindowText), QColor(Qt::blue));
        const QStringList lines = TAboutForm::CreditLines();
        QCOMPARE(lines.first(), QStringLiteral("Редактор Тивонга"));
        QCOMPARE(lines.at(3), QStringLiteral("Февраль 2002 года"));
        QCOMPARE(lines.at(5), QStringLiteral("Автор:"));
        QCOMPARE(lines.last(), QStringLiteral("Желаю успехов!"));
    }

    // The credits name the program's version, the package's contact and the licence the
    // package's copyright file gives, each line whole within the panel.
    void theCreditsNameTheVersionTheContactAndTheLicence() {
        const QStringList lines = TAboutForm::CreditLines();
        QCOMPARE(lines.at(1), u"Версия "_qs + QStringLiteral(TVG_VERSION));
        // The line above compares the macro with text built from the same macro, so an empty
        // version would pass it; the dot rules that out.
        QVERIFY(QStringLiteral(TVG_VERSION).contains(u'.'));
        QVERIFY(lines.contains(QStringLiteral(TVG_CONTACT_ADDRESS)));
        QVERIFY(QStringLiteral(TVG_CONTACT_ADDRESS).contains(u'@'));
        QVERIFY(!lines.join(u'\n').contains(u"example"_qs));
        const qsizetype licence = lines.indexOf(u"Все права защищены:"_qs);
        QVERIFY(licence > 0);
        // Joining the five lines with spaces checks the sentence as a whole, wherever it is broken
        // after the first line. A line with a space at its end would fail through the doubled
        // space.
        QCOMPARE(lines.mid(licence, 5).join(u' '),
                 u"Все права защищены: программу можно использовать и копировать только с "
                 u"разрешения её авторов."_qs);
        TAboutForm form;
        TSecretPanel* panel = Panel(form);
        // Measured with the panel's own font, which is bold and so wider than the form's.
        const QFontMetrics metrics(panel->font());
        for (const QString& line : lines) {
            QVERIFY2(metrics.horizontalAdvance(line) <= panel->width() - 2 * TSecretPanel::kInset,
                     qPrintable(line));
        }
        // A pass lifts the text from just below the text area to just above it: the area's height
        // plus the height of all the lines, one pixel for each interval.
        QCOMPARE(panel->PassLength(), panel->height() - 2 * TSecretPanel::kInset +
                                          static_cast<int>(lines.size()) * panel->LineHeight());
    }

    // On any palette the credits stand out from their background at least 4.5:1 as painted:
    // blue on a light one, a lighter or darker blue where blue would not, whether the palette
    // is there when the box is made or comes while it is shown (the desktop's theme switched).
    void theCreditsStandOutOnAnyPalette_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("blue");
        QTest::addColumn<bool>("switched");
        // Sets both text colours for every colour group, so a row differs between active and
        // inactive windows only where it says so.
        const auto plain = [](const QColor& button, const QColor& text) {
            QPalette palette(button, button);
            palette.setColor(QPalette::WindowText, text);
            palette.setColor(QPalette::ButtonText, text);
            return palette;
        };
        QPalette dark = plain(QColor(0x35, 0x35, 0x35), QColor(0xee, 0xee, 0xec));
        // The inactive button colour differs from the active one, so a panel that took its
        // background or contrast from the wrong group would show in the active window the test
        // looks at.
        dark.setColor(QPalette::Inactive, QPalette::Button, QColor(0x24, 0x24, 0x24));
        const struct {
            const char* name;
            QPalette palette;
            // Whether pure blue itself reaches 4.5:1. By the usual relative-luminance formula blue
            // has 0.0722, so on white it gives 1.05 / 0.1222 = 8.6 and on black 0.1222 / 0.05 =
            // 2.4. The grey 0x76 is the tight case: white on it gives about 4.54 and black about
            // 4.62.
            bool blue;
        } palettes[] = {
            {"Fusion's light", QApplication::style()->standardPalette(), true},
            {"white", plain(Qt::white, Qt::black), true},
            {"yellow", plain(Qt::yellow, Qt::black), true},
            {"dark (Adwaita's)", dark, false},
            {"high contrast, black", plain(Qt::black, Qt::white), false},
            {"high contrast, white", plain(Qt::white, Qt::black), true},
            {"mid grey", plain(QColor(0x80, 0x80, 0x80), Qt::black), false},
            {"the grey where white and black stand out alike",
             plain(QColor(0x76, 0x76, 0x76), Qt::white), false},
            {"pure blue", plain(Qt::blue, Qt::white), false},
            {"dark red", plain(QColor(0x80, 0, 0), Qt::white), false},
            {"dark blue", plain(QColor(0, 0, 0x40), Qt::white), false},
        };
        for (const auto& [name, palette, blue] : palettes) {
            for (const bool switched : {false, true}) {
                QTest::addRow("%s, %s", name, switched ? "switched while shown" : "at start")
                    << palette << blue << switched;
            }
        }
    }
    void theCreditsStandOutOnAnyPalette() {
        QFETCH(QPalette, palette);
        QFETCH(bool, blue);
        QFETCH(bool, switched);
        const QPalette before = QApplication::palette();
        // A failing QVERIFY returns from the function at once; the guard puts the application's
        // palette back on that path too, or later tests would run with this row's colours.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        if (!switched) {
            QApplication::setPalette(palette);
        }
        TAboutForm form;
        TSecretPanel* panel = Panel(form);
        qint64 now = 0;
        panel->SetClock([&now] { return now; });
        // The clock is moved once and then stands still, so every grab below shows the same
        // position, 60 pixels into the pass, however long the window takes to appear.
        now += 60 * TSecretPanel::kIntervalMs;  // the first lines in the middle of the panel
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        if (switched) {
            QApplication::setPalette(palette);
        }
        // The inset leaves out the panel's edge, so that only background and letters are counted.
        const QRect area = panel->geometry().adjusted(TSecretPanel::kInset, TSecretPanel::kInset,
                                                      -TSecretPanel::kInset, -TSecretPanel::kInset);
        // Takes what is really on the screen, not a fresh rendering, so a panel that missed the
        // palette change is seen as such. RGB32 has no transparency, which leaves plain colours to
        // compare.
        const auto onScreen = [&] {
            return form.screen()
                ->grabWindow(form.winId())
                .toImage()
                .copy(area)
                .convertToFormat(QImage::Format_RGB32);
        };
        // The active group counts because the window was waited for until active. A switched
        // palette reaches the screen only after a repaint, so the comparison below is retried
        // while events run.
        const QColor background = palette.color(QPalette::Active, QPalette::Button);
        // The panel's background is the palette's, everywhere but where the credits are drawn.
        QTRY_COMPARE(onScreen().pixelColor(0, 0), background);
        // The credits' colour as painted: the one of the pixels the letters cover whole, the
        // commonest but the background's (the others blend it with the background).
        const QImage shown = onScreen();
        std::map<QRgb, int> counts;
        int inked = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixelColor(x, y) != background) {
                    ++counts[shown.pixel(x, y)];
                    ++inked;
                }
            }
        }
        const auto commonest = std::max_element(
            counts.begin(), counts.end(),
            [](const auto& one, const auto& other) { return one.second < other.second; });
        // With no ink at all the map is empty and there would be nothing to dereference.
        QVERIFY(commonest != counts.end());
        const QColor ink = QColor::fromRgb(commonest->first);
        // A handful of stray pixels would make the commonest colour a matter of chance.
        QVERIFY2(inked > 100, qPrintable(QString::number(inked)));
        const double contrast = ContrastRatio(ink, background);
        const QString seen = QStringLiteral("%1 on %2: %3:1")
                                 .arg(ink.name(), background.name())
                                 .arg(contrast, 0, 'f', 2);
        QVERIFY2(contrast >= 4.5, qPrintable(seen));
        if (blue) {
            QVERIFY2(ink == QColor(Qt::blue), qPrintable(seen));
        } else {
            // As near the blue as the contrast allows: still a blue, no more than a little past.
            QVERIFY2(ink.blue() >= ink.red() && ink.blue() >= ink.green(), qPrintable(seen));
            // The upper bound catches a panel that simply falls back to a far lighter or darker
            // colour: just past 4.5 is enough.
            QVERIFY2(contrast < 5.0, qPrintable(seen));
        }
    }

    // The rows of the panel's text area that hold ink of the credits' colour.
    static QList<int> InkRows(TSecretPanel* panel) {
        // grab() renders the widget at the clock's present time, whether it is shown or not.
        const QImage image = panel->grab().toImage();
        QList<int> rows;
        for (int y = TSecretPanel::kInset; y < image.height() - TSecretPanel::kInset; ++y) {
            for (int x = TSecretPanel::kInset; x < image.width() - TSecretPanel::kInset; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Blue letters pass, while pixels that blend them evenly with a light background
                // do not: blue over a grey of 240 gives about (120, 120, 247), too much red and
                // green. Each row is added once, from top to bottom, so last() is the lowest.
                if (c.blue() > 120 && c.red() < 100 && c.green() < 100) {
                    rows.append(y);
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
        panel->SetClock([&now] { return now; });
        // The clock already reads 1000, yet the position is 0: it counts from the reading at which
        // the clock was set.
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
        // A new row of ink may have come in at the bottom, so the old rows are looked up in the
        // new list and the lists are not compared as equal.
        const QList<int> at41 = InkRows(panel);
        for (const int y : at40) {
            QVERIFY(at41.contains(y - 1));  // one interval, one pixel up
        }
        // On to the end of the pass: the last line has left the top, nothing is drawn; the
        // next interval starts the first line again below the bottom.
        while (panel->Position() != panel->PassLength()) {
            // One interval at a time, as a longer step could jump over the last position and wrap.
            tick();
        }
        QVERIFY(InkRows(panel).isEmpty());
        // Positions run from 0 to PassLength() inclusive, so a whole cycle takes PassLength() + 1
        // intervals.
        tick();
        QCOMPARE(panel->Position(), 0);
        QVERIFY(InkRows(panel).isEmpty());
        // From position 0 this is 40.5 intervals; the half must not count, which leaves position
        // 40 again.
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
        // Rendered straight from the new time. No events have run since the clock moved, so the
        // screen still holds the old picture; the retried comparison then lets the timer fire and
        // repaint it.
        const QImage expected = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(expected != onScreen());
        QTRY_COMPARE(onScreen(), expected);
        form.hide();
        QVERIFY(!panel->Timer()->isActive());
    }

    void leadingEmptyLinesAreSkipped() {
        TSecretPanel panel({QString(), QString(), QStringLiteral("a & b")});
        TSecretPanel one({QStringLiteral("a & b")});
        // Had the two empty lines been kept, the first pass would be longer by two line heights.
        QCOMPARE(panel.PassLength(), one.PassLength());
    }

    void showingTwiceDoesNotRestartTheCredits_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("Enter") << QStringLiteral("{ENTER}");
        QTest::newRow("Esc") << QStringLiteral("{ESC}");
        // Empty keys stand for a click on the button.
        QTest::newRow("the button") << QString();
    }
    void showingTwiceDoesNotRestartTheCredits() {
        QFETCH(QString, keys);
        TAboutForm form;
        qint64 now = 0;
        Panel(form)->SetClock([&now] { return now; });
        // Time that passes before the box is first shown counts as well, so the first round starts
        // at position 100.
        now += 100 * TSecretPanel::kIntervalMs;
        int atClose = 0;
        for (int round = 0; round < 2; ++round) {
            const int before = Panel(form)->Position();
            // The positions go 100 to 110 in the first round and 110 to 120 in the second; a
            // restart on showing would put the second one back at 0.
            QVERIFY(before >= atClose);
            // Has to be set up before exec(), which does not return until this answer has closed
            // the box.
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
            // Esc closes the box with Accepted like the other two ways, although a plain QDialog
            // would give Rejected for it.
            QCOMPARE(form.exec(), int(QDialog::Accepted));
            // Also fails if the answer never ran, since atClose would then still hold its old
            // value, no greater than before.
            QVERIFY(atClose > before);
            QVERIFY(!Panel(form)->Timer()->isActive());
        }
    }
};

// Makes the QApplication that the widgets need and runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(AboutTest)
#include "AboutTest.moc"
