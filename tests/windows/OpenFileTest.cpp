// Opening a dictionary: through Open, by dropping it, and what the window does with files it can't
// read.

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#include <cstdio>

#include <QFile>

#include "MainWindowFixture.h"

// The files written here begin with a scrambled "OK" line, followed by one scrambled
// "WORD,meaning" record to a line; a loaded record reads back as "WORD;meaning". The three-letter
// words used all land on page 5. A file reaches the window through the dialog, chooseOpenFile, a
// drop, the recent menu or OpenFile(), and the outcome is read from the document and the lists.
class OpenFileTest : public MainWindowFixture {
    Q_OBJECT

private:
    // A drag of one local file, as a file manager sends it.
    static bool Drop(QWidget* target, const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A refused enter ends it: Qt sends no drop to a widget that did not accept the drag. The
        // result tells only that the drop was taken; the file may open later, so callers wait for
        // it.
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    // The items of «Последние файлы» as the menu shows them, opened as a user opens it: Alt+Ф,
    // then П.
    QStringList RecentItems() {
        // Qt has no named keys for Cyrillic letters; their key code is the Unicode value of the
        // capital.
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), static_cast<Qt::Key>(u'Ф'),
                            u"ф"_qs, Qt::AltModifier);
        if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; })) {
            // A failed step comes back as a one-item list, so the caller's comparison names the
            // step that failed.
            return {u"no menu"_qs};
        }
        QTest::sendKeyEvent(QTest::Click, QApplication::activePopupWidget(),
                            static_cast<Qt::Key>(u'П'), u"п"_qs, Qt::NoModifier);
        auto* recent = Find<QMenu>("Recent1");
        if (!QTest::qWaitFor([recent] { return QApplication::activePopupWidget() == recent; })) {
            return {u"no «Последние файлы»"_qs};
        }
        QStringList items;
        for (const QAction* item : recent->actions()) {
            items << (item->isSeparator()
                          ? u"-"_qs
                          : item->text() + (item->isEnabled() ? u""_qs : u" (off)"_qs));
        }
        // Both menus stay open, so the caller can choose an item by its key or has to call
        // CloseMenus().
        return items;
    }
    static void CloseMenus() {
        while (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    }

private slots:
    // Another program replaces the open file: when the window is active again it asks, and Yes
    // shows the file as it is now.
    void anotherProgramsChangeIsOfferedAtActivation() {
        const QString path = Path("shared.tvg");
        WriteBytes(path, ScrambleText("OK") + "\r\n" + ScrambleText(W(u"ДОМ,жильё")) + "\r\n");
        Form().OpenFile(path);
        Pages()->setCurrentIndex(5);
        QCOMPARE(Shown(5), (QStringList{u"ДОМ;жильё"_qs}));
        // The new content is written beside the file and renamed over it, so the path comes to
        // name a different file instead of the old one with new bytes.
        WriteBytes(path + u"~"_qs, ScrambleText("OK") + "\r\n" + ScrambleText(W(u"КОТ,зверь")) +
                                       "\r\n" + ScrambleText(W(u"ЛЕС,кора")) + "\r\n");
        // The C rename() replaces an existing target; QFile::rename() would refuse.
        QVERIFY(::rename(QFile::encodeName(path + u"~"_qs).constData(),
                         QFile::encodeName(path).constData()) == 0);
        QString asked;
        AnswerModal(u"AskYesNo"_qs, [&asked](QWidget* modal) {
            asked = static_cast<QMessageBox*>(modal)->text();
            Click(modal, QMessageBox::Yes);
        });
        QEvent activation(QEvent::ActivationChange);
        QApplication::sendEvent(&Form(), &activation);
        QTRY_COMPARE(asked, u"Файл shared.tvg изменён другой программой. Открыть его заново?"_qs);
        ReturnToMainWindow();
        QTRY_COMPARE(Shown(5), (QStringList{u"КОТ;зверь"_qs, u"ЛЕС;кора"_qs}));
        CheckListOnScreen(5);
        QApplication::sendEvent(&Form(), &activation);  // nothing changed since: no question
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The ten files last opened or saved, the most recent first, in this run and the next; those
    // gone since left out; one chosen opens as Open would (the save prompt first); «Очистить
    // список» empties it.
    void recentFilesOpenTheLastTenAgain() {
        for (int i = 1; i <= 12; ++i) {
            const QString path = Path("recent") + QString::number(i) + u".tvg"_qs;
            WriteBytes(path, ScrambleText("OK") + "\r\n" +
                                 ScrambleText(W(u"КОТ,") + std::to_string(i)) + "\r\n");
            Form().OpenFile(path);
        }
        AddWord(5, u"ДОМ;жильё");
        // The ampersand in the name tests the menu text, where a single one would mark a mnemonic;
        // it is expected doubled below.
        AnswerModal(u"SaveDialog1"_qs,
                    [this](QWidget* modal) { ChoosePath(modal, Path("saved & kept.tvg")); });
        Press("{CTRL+S}");
        ReturnToMainWindow();
        QVERIFY(QFile::remove(Path("recent11.tvg")));
        // The next run finds them.
        program_ = std::make_unique<Program>();
        Form().show();
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
        // The menu shortens the home folder to "~". The slash in the comparison keeps a folder
        // that only begins with the same letters, such as /home/ab beside /home/a, from matching.
        const QString home = dir_.path().startsWith(QDir::homePath() + u'/')
                                 ? u"~"_qs + dir_.path().mid(QDir::homePath().size())
                                 : dir_.path();
        const auto item = [&](const char* key, const char* name) {
            return QString::fromUtf8(key) + u' ' + home + u'/' + QString::fromUtf8(name);
        };
        // Thirteen files were used and ten are kept: the saved one and recent12 down to recent4.
        // recent11 was deleted, so nine show, and recent3 does not move up into the gap.
        QCOMPARE(RecentItems(),
                 (QStringList{item("&1", "saved && kept.tvg"), item("&2", "recent12.tvg"),
                              item("&3", "recent10.tvg"), item("&4", "recent9.tvg"),
                              item("&5", "recent8.tvg"), item("&6", "recent7.tvg"),
                              item("&7", "recent6.tvg"), item("&8", "recent5.tvg"),
                              item("&9", "recent4.tvg"), u"-"_qs, u"&Очистить список"_qs}));
        // The fourth, by its digit, with unsaved work: the save prompt first.
        QString seen;
        // The menu from RecentItems() is still open while the answer is set up; key 4 then picks
        // recent9.
        AnswerSavePromptOfUnsavedWork(u"no"_qs, &seen);
        QTest::sendKeyEvent(QTest::Click, QApplication::activePopupWidget(), Qt::Key_4, u"4"_qs,
                            Qt::NoModifier);
        QTRY_COMPARE(seen, u"AskYesNo"_qs);
        ReturnToMainWindow();
        QCOMPARE(Doc().Path(), Path("recent9.tvg"));
        QCOMPARE(Doc().Words().Get(5, 0), W(u"КОТ;9"));
        QCOMPARE(RecentItems().value(0), item("&1", "recent9.tvg"));
        CloseMenus();
        // Gone between the menu's showing and the choice: the message Open gives.
        QVERIFY(QFile::remove(Path("recent12.tvg")));
        // The order is now recent9, the saved file, recent12, recent10; with recent12 deleted,
        // recent10 becomes the third.
        QCOMPARE(RecentItems().value(2), item("&3", "recent10.tvg"));
        // Deleted with the menu already open, so the item is still there to be chosen.
        QVERIFY(QFile::remove(Path("recent10.tvg")));
        QString message;
        AnswerModal(u"ShowInfo"_qs, [&message](QWidget* modal) {
            message = static_cast<QMessageBox*>(modal)->text();
            Click(modal, QMessageBox::Ok);
        });
        QTest::sendKeyEvent(QTest::Click, QApplication::activePopupWidget(), Qt::Key_3, u"3"_qs,
                            Qt::NoModifier);
        QTRY_COMPARE(message, u"Не могу открыть файл!"_qs);
        ReturnToMainWindow();
        // The failed open has let go of recent9 as well: no path is left.
        QCOMPARE(Doc().Path(), QString());
        // Open's own, for the same file.
        AnswerModal(u"OpenDialog1"_qs, [this, &message](QWidget* modal) {
            // Registered before the path is accepted, and it appends, so the final text holds both
            // messages and shows that the menu and the dialog give the same one.
            AnswerModal(u"ShowInfo"_qs, [&message](QWidget* info) {
                message += u" / "_qs + static_cast<QMessageBox*>(info)->text();
                Click(info, QMessageBox::Ok);
            });
            ChoosePath(modal, Path("recent10.tvg"));
        });
        Press("{CTRL+O}");
        QTRY_COMPARE(message, u"Не могу открыть файл! / Не могу открыть файл!"_qs);
        ReturnToMainWindow();
        // Cleared: for this run and the next.
        RecentItems();
        QTest::sendKeyEvent(QTest::Click, QApplication::activePopupWidget(),
                            static_cast<Qt::Key>(u'О'), u"о"_qs, Qt::NoModifier);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        program_ = std::make_unique<Program>();
        Form().show();
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
        QCOMPARE(RecentItems(),
                 (QStringList{u"Список пуст (off)"_qs, u"-"_qs, u"&Очистить список (off)"_qs}));
        CloseMenus();
    }

    void aDroppedFileOpensAfterTheSavePrompt() {
        const QString path = Path("dropped.tvg");
        WriteBytes(path, ScrambleText("OK") + "\r\n" + ScrambleText(W(u"ДОМ,жильё")) + "\r\n");
        // A web address is refused, and so are two files at once, though the same file alone is
        // taken further down.
        QVERIFY(!Drop(&Form(), {QUrl(u"https://example.org/a.tvg"_qs)}));
        QVERIFY(!Drop(&Form(), {QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)}));
        QString seen;
        AnswerSavePromptOfUnsavedWork(u"no"_qs, &seen);
        QVERIFY(Drop(&Form(), {QUrl::fromLocalFile(path)}));
        QTRY_COMPARE(seen, u"AskYesNo"_qs);
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(0), 0);  // the unsaved word is gone, as Open drops it
        QCOMPARE(Doc().Words().Count(5), 1);
        // windowTitle() returns the "[*]" as written; Qt puts the modified mark there only on
        // display.
        QCOMPARE(Form().windowTitle(), u"dropped.tvg[*] — "_qs + TForm1::Caption());
    }

    void openShowsTheFileOnScreenAfterAMessage() {
        // A malformed line shows a box while the file is read; the list then still follows.
        std::string bytes = ScrambleText("OK") + "\r\n" + ScrambleText("bad line") + "\r\n";
        for (int i = 0; i < 40; ++i) {
            bytes += ScrambleText(W(u"КОТ,") + std::to_string(i)) + "\r\n";
        }
        const QString path = Path("one-bad.tvg");
        WriteBytes(path, bytes);
        Form().chooseOpenFile = [path] { return std::optional<QString>(path); };
        Press("{CTRL+SHIFT+TAB}");
        AnswerModal(u"ShowInfo"_qs, [](QWidget*) { Press("{ENTER}"); });
        Press("{CTRL+O}");
        ReturnToMainWindow();
        // The line without a comma is dropped and the forty good ones stay.
        QCOMPARE(Doc().Words().Count(5), 40);
        CheckListOnScreen(5);
    }

    void aFloodOfMalformedLinesIsSkippedInOneStep() {
        std::string bytes = ScrambleText("OK") + "\r\n";
        const std::string bad = ScrambleText("some text") + "\r\n";
        // A box for each of the million lines could not be answered in a test; two boxes have to
        // do.
        for (int i = 0; i < 1'000'000; ++i) {
            bytes += bad;
        }
        // A good record after the flood shows that skipping goes on to the end of the file rather
        // than stopping the load.
        bytes += ScrambleText(W(u"КОТ,x")) + "\r\n";
        const QString path = Path("text.tvg");
        WriteBytes(path, bytes);
        Form().chooseOpenFile = [path] { return std::optional<QString>(path); };
        int boxes = 0;
        QString skipCaption;
        // OK once by Enter, then the second button by its keyboard mnemonic.
        AnswerModal(u"ShowInfo"_qs, [&](QWidget*) {
            ++boxes;
            AnswerModal(u"ShowInfo"_qs, [&](QWidget* box) {
                ++boxes;
                auto* skip = box->findChild<QPushButton*>(u"SkipTheRest"_qs);
                skipCaption = skip ? skip->text() : QString();
                QTest::keyClick(box, Qt::Key_P, Qt::AltModifier);
                // If Alt+P did not close the box, the button is pressed through the focus instead,
                // so the count below does not depend on the mnemonic.
                if (QApplication::activeModalWidget() == box && skip) {
                    skip->setFocus();
                    Press("{ENTER}");
                }
            });
            Press("{ENTER}");
        });
        Press("{CTRL+O}");
        ReturnToMainWindow();
        QCOMPARE(boxes, 2);
        QCOMPARE(skipCaption, u"&Пропустить остальные"_qs);
        QCOMPARE(Doc().Words().Count(5), 1);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void aReadErrorThroughTheWindowLoadsNothing() {
        // Run again by itself under strace, which fails the reads of the file from the fifth on
        // (of each thread: a file this big is read in pieces on several).
        const QByteArray child = qgetenv("TVG_READ_FAULT_FILE");
        // The variable tells the two runs apart: set, this is the traced child; empty, the parent
        // that writes the file and starts the child.
        if (!child.isEmpty()) {
            // Work already in the document, so that the empty pages below show it was dropped and
            // no part of the file came in.
            AddWord(0, u"АБВГДЕЖЗИЙКЛМ;x");
            const QString path = QFile::decodeName(child);
            Form().chooseOpenFile = [path] { return std::optional<QString>(path); };
            QString message;
            AnswerModal(u"ShowInfo"_qs, [&](QWidget* box) {
                message = static_cast<QMessageBox*>(box)->text();
                Click(box, QMessageBox::Ok);
            });
            Press("{CTRL+O}");
            ReturnToMainWindow();
            QCOMPARE(message, u"Не могу открыть файл!"_qs);
            for (PageIndex page = 0; page < kPageCount; ++page) {
                QCOMPARE(List(page)->model()->rowCount(), 0);
            }
            QVERIFY(!Doc().Modified());
            return;
        }
        // execute() also gives a non-zero result when the program cannot be started, so a missing
        // strace skips the test.
        if (QProcess::execute(u"strace"_qs, {u"-V"_qs}) != 0) {
            QSKIP("strace is not there");
        }
        std::string bytes = ScrambleText("OK") + "\r\n";
        const std::string record = ScrambleText(W(u"КОТ,") + std::string(40, 'h')) + "\r\n";
        for (int i = 0; i < 300000; ++i) {
            bytes += record;
        }
        const QString path = Path("big.tvg");
        WriteBytes(path, bytes);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TVG_READ_FAULT_FILE"_qs, path);
        // LeakSanitizer cannot work in a process that is being traced, so its check is off; other
        // sanitizer errors abort and show as a failed exit.
        environment.insert(u"ASAN_OPTIONS"_qs, u"detect_leaks=0:abort_on_error=1"_qs);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -f follows the threads, and -P limits both tracing and faults to this file, so other
        // reads work. when=5+ lets four calls through and fails the fifth and later ones. The last
        // argument makes the child run this one test function.
        process.start(u"strace"_qs, {u"-f"_qs, u"-qq"_qs, u"-o"_qs, u"/dev/null"_qs, u"-P"_qs, path,
                                     u"-e"_qs, u"trace=read,pread64"_qs, u"-e"_qs,
                                     u"inject=read,pread64:error=EIO:when=5+"_qs,
                                     QCoreApplication::applicationFilePath(),
                                     u"aReadErrorThroughTheWindowLoadsNothing"_qs});
        QVERIFY(process.waitForFinished(120000));
        // strace passes on how the child ended, and QtTest's exit code is the number of failed
        // tests, so 0 means the child's checks held.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    void openingWhatCannotBeReadSaysSoAndStaysUsable_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("a file that vanished after the dialog") << u"vanished"_qs;
        QTest::newRow("a folder") << u"folder"_qs;
    }

    void openingWhatCannotBeReadSaysSoAndStaysUsable() {
        QFETCH(QString, what);
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;x");
        // The file is written and removed within the choice itself, so the window gets a path that
        // was real a moment before.
        Form().chooseOpenFile = [this, what]() -> std::optional<QString> {
            if (what == u"folder") {
                return dir_.path();
            }
            const QString path = Path("vanishing.tvg");
            WriteBytes(path, ScrambleText("OK") + "\r\n");
            QFile::remove(path);
            return path;
        };
        QString message;
        AnswerModal(u"ShowInfo"_qs, [&](QWidget* box) {
            message = static_cast<QMessageBox*>(box)->text();
            Click(box, QMessageBox::Ok);
        });
        Action("Open1")->trigger();
        QCOMPARE(message, u"Не могу открыть файл!"_qs);
        // The earlier word is gone although nothing was loaded: a failed open leaves an empty
        // document.
        QCOMPARE(Doc().Words().Count(0), 0);
        ReturnToMainWindow();
        // Word, Enter, meaning, Enter, and a last Enter to finish the dialog; the word added shows
        // that the window still works.
        AnswerModal(u"Form2"_qs, [](QWidget*) { Press("абвгдежзийклм{ENTER}x{ENTER}{ENTER}"); });
        Press("{INS}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(0), 1);
    }

    void openingAMissingFileSaysSoAndStaysUsable() {
        // A missing file in a folder that exists, then one whose folder is missing too. The word
        // is added each round, so that a count of 0 means something both times.
        for (const QString& target : {Path("gone.tvg"), Path("never/there.tvg")}) {
            AddWord(0, u"АБВГДЕЖЗИЙКЛМ;x");
            QString message;
            AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
                AnswerModal(u"ShowInfo"_qs, [&](QWidget* box) {
                    message = static_cast<QMessageBox*>(box)->text();
                    Click(box, QMessageBox::Ok);
                });
                ChoosePath(modal, target);
            });
            Action("Open1")->trigger();
            QTRY_COMPARE(message, u"Не могу открыть файл!"_qs);
            QCOMPARE(Doc().Words().Count(0), 0);
            ReturnToMainWindow();
        }
        AnswerModal(u"Form2"_qs, [](QWidget* modal) { modal->close(); });
        Press("{INS}");
        ReturnToMainWindow();
    }
};

int main(int argc, char* argv[]) {
    // Uses Qt's own dialogs by default, which ChoosePath() depends on to find the name field.
    return RunWindowTests<OpenFileTest>(argc, argv);
}

#include "OpenFileTest.moc"
