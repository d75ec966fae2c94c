// The open and save dialogs: their titles and filters, what they propose and remember, and what
// they leave behind.

#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QUrl>

#include "MainWindowFixture.h"
#include "StartUp.h"

// Drives the open, save and export dialogs of the real main window and checks what they show,
// return and leave in the program. Each test hands AnswerModal a dialog's object name and a
// handler before the call or key press that opens the dialog, because that step may not come back
// until the dialog is closed. The handler reads the dialog into local variables and then dismisses
// it or chooses a path; the checks follow once the window is back. The tests share the form, its
// document, the files under dir_ and the process's current folder, so the order of steps within a
// test matters.
class FileDialogsTest : public MainWindowFixture {
    Q_OBJECT

private slots:
    void fileDialogSettings() {
        const struct {
            bool save;
            const char16_t* name;
            const char16_t* title;
            const char16_t* first;
            QFileDialog::AcceptMode mode;
        } dialogs[] = {
            {false, u"OpenDialog1", u"Открытие словаря", u"Словари Тивонга (*.tvg)",
             QFileDialog::AcceptOpen},
            {true, u"SaveDialog1", u"Сохранение словаря", u"Файлы словарей (*.tvg)",
             QFileDialog::AcceptSave},
        };
        for (const auto& d : dialogs) {
            // Starts false, so a handler that never ran fails the test just as a wrong setting
            // does.
            bool checked = false;
            AnswerModal(QString::fromUtf16(d.name), [&](QWidget* modal) {
                auto* dialog = static_cast<QFileDialog*>(modal);
                // The filter lists are compared whole, so an extra filter or another order fails
                // too. AnyFile lets a name be chosen that doesn't exist yet, and
                // DontConfirmOverwrite keeps Qt from asking its own overwrite question.
                checked = dialog->windowTitle() == QString::fromUtf16(d.title) &&
                          dialog->nameFilters() ==
                              QStringList{QString::fromUtf16(d.first), u"Все файлы (*)"_qs} &&
                          dialog->selectedNameFilter() == QString::fromUtf16(d.first) &&
                          dialog->acceptMode() == d.mode &&
                          dialog->fileMode() == QFileDialog::AnyFile &&
                          dialog->testOption(QFileDialog::DontConfirmOverwrite) &&
                          dialog->defaultSuffix().isEmpty();
                // Closing without a choice rejects the dialog, which the Choose functions report
                // as nullopt.
                dialog->close();
            });
            QCOMPARE(d.save ? Form().ChooseSaveFile() : Form().ChooseOpenFile(), std::nullopt);
            QVERIFY2(checked, qPrintable(QString::fromUtf16(d.name)));
            // Built for its use and gone after it.
            QVERIFY(!Form().findChild<QFileDialog*>());
        }
    }

    // The filter is remembered although the dialog is dismissed without a choice. The dialog
    // widget doesn't outlive its use, so the memory can't lie in it: a second opening has to be
    // given the filter again.
    void fileDialogsRememberTheirFilter() {
        AnswerModal(u"OpenDialog1"_qs, [](QWidget* modal) {
            static_cast<QFileDialog*>(modal)->selectNameFilter(u"Все файлы (*)"_qs);
            modal->close();
        });
        QCOMPARE(Form().ChooseOpenFile(), std::nullopt);
        QString filter;
        AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
            filter = static_cast<QFileDialog*>(modal)->selectedNameFilter();
            modal->close();
        });
        QCOMPARE(Form().ChooseOpenFile(), std::nullopt);
        QCOMPARE(filter, u"Все файлы (*)"_qs);
        // Here filter still holds the open dialog's "Все файлы (*)", so the last comparison passes
        // only if this handler ran and the save dialog kept its own first filter.
        AnswerModal(u"SaveDialog1"_qs, [&](QWidget* modal) {
            filter = static_cast<QFileDialog*>(modal)->selectedNameFilter();
            modal->close();
        });
        QCOMPARE(Form().ChooseSaveFile(), std::nullopt);
        QCOMPARE(filter, u"Файлы словарей (*.tvg)"_qs);  // each its own
    }

    // A completed dialog makes its folder the current one; the open dialog proposes the name
    // last chosen in it, each dialog remembering its own.
    void aChosenFilesFolderBecomesTheCurrentOne() {
        QVERIFY(QDir(dir_.path()).mkpath(u"sub"_qs));
        const QString target = Path("sub/my-dictionary");  // no extension gets added
        AnswerModal(u"SaveDialog1"_qs, [&](QWidget* modal) { ChoosePath(modal, target); });
        // The test never creates the file: the dialog gives back the path alone, still without
        // .tvg.
        QCOMPARE(Form().ChooseSaveFile(), std::optional<QString>(target));
        QCOMPARE(QDir::currentPath(), Path("sub"));
        // x.tvg lies one level above sub, so the current folder has to move back up; a dialog that
        // left it alone would be caught. The file doesn't exist, and the open dialog takes its
        // name all the same.
        AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) { ChoosePath(modal, Path("x.tvg")); });
        QCOMPARE(Form().ChooseOpenFile(), std::optional<QString>(Path("x.tvg")));
        QCOMPARE(QDir::currentPath(), dir_.path());
        QString proposed;
        AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
            // fileNameEdit is the object name inside Qt's own widget dialog; a native system
            // dialog has no such child.
            proposed = modal->findChild<QLineEdit*>(u"fileNameEdit"_qs)->text();
            modal->close();
        });
        QCOMPARE(Form().ChooseOpenFile(), std::nullopt);
        QCOMPARE(proposed, u"x.tvg"_qs);
    }

    // Save proposes the dictionary's own file, however it came (the open dialog, the command
    // line, a drop, a save under a new name), and slovar.tvg in the current folder for a new
    // dictionary; Export the dictionary's name with .txt beside it (slovar.txt), and says it
    // writes the whole dictionary, whatever the find bar shows.
    void saveAndExportProposeTheDictionarysOwnName_data() {
        // Picks the branch in the test and also becomes part of the exported file's name. "open,
        // new" is matched twice: by its start, to open the file, and by its end, to start a new
        // dictionary afterwards.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("saveName");  // and its folder: sub
        QTest::addColumn<QString>("exportName");
        QTest::newRow("a new dictionary") << u"new"_qs << u"slovar.tvg"_qs << u"slovar.txt"_qs;
        QTest::newRow("opened") << u"open"_qs << u"words.tvg"_qs << u"words.txt"_qs;
        QTest::newRow("named on the command line")
            << u"command line"_qs << u"words.tvg"_qs << u"words.txt"_qs;
        QTest::newRow("dropped") << u"drop"_qs << u"words.tvg"_qs << u"words.txt"_qs;
        QTest::newRow("saved under a new name")
            << u"save"_qs << u"new name.tvg"_qs << u"new name.txt"_qs;
        QTest::newRow("opened, then New")
            << u"open, new"_qs << u"slovar.tvg"_qs << u"slovar.txt"_qs;
    }
    void saveAndExportProposeTheDictionarysOwnName() {
        QFETCH(QString, how);
        QFETCH(QString, saveName);
        QFETCH(QString, exportName);
        QVERIFY(QDir(dir_.path()).mkpath(u"sub"_qs));
        const QString words = Path("sub/words.tvg");
        // A header line and one entry, each scrambled by itself. The file separates word and hint
        // with a comma, while entries in memory use a semicolon. КОТ goes to page 5, the page that
        // is filtered and counted below.
        WriteBytes(words, ScrambleText("OK") + "\r\n" + ScrambleText(W(u"КОТ,зверь")) + "\r\n");
        if (how == u"new") {
            QDir::setCurrent(Path("sub"));  // the folder of the last dialog
        } else if (how.startsWith(u"open")) {
            AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) { ChoosePath(modal, words); });
            Press("{CTRL+O}");
        } else if (how == u"command line") {
            OpenAtStart(Form(), ParseCommandLine({u"tvgedit"_qs, words}));
        } else if (how == u"drop") {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(words)});
            const QPoint at = Form().rect().center();
            // The enter event goes before the drop, as in a real drag. Both events only point to
            // data, which has to live until the drop has been handled.
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&Form(), &enter);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&Form(), &drop);
        } else if (how == u"save") {
            // words.tvg isn't opened in this case: the document holds only ДОМ and gets its path
            // from the save.
            AddWord(5, u"ДОМ;жильё");
            AnswerModal(u"SaveDialog1"_qs,
                        [&](QWidget* modal) { ChoosePath(modal, Path("sub/new name.tvg")); });
            Press("{CTRL+S}");
            QTRY_COMPARE(QFileInfo(Doc().Path()).fileName(), u"new name.tvg"_qs);
        }
        // "open, new" is checked here too, before New clears the path; this proves that a file was
        // really open.
        if (how != u"new" && how != u"save") {
            QTRY_COMPARE(Doc().Path(), words);
        }
        ReturnToMainWindow();
        if (how.endsWith(u", new")) {
            // A new dictionary is proposed in the current folder, so the folder is set outright
            // and the expected path doesn't rest on what the open dialog did.
            QDir::setCurrent(Path("sub"));
            Press("{CTRL+N}");
            QCOMPARE(Doc().Path(), QString());
        }
        Pages()->setCurrentIndex(5);
        Press("{CTRL+F}");
        TypeFind(u"нет такого"_qs);  // the find bar shows nothing: Export writes all the same
        // Joins folder and name, so a right name proposed in a wrong folder fails: for "opened"
        // the result must be sub/words.tvg under the test's folder.
        const auto proposal = [](QWidget* modal) {
            auto* dialog = static_cast<QFileDialog*>(modal);
            return dialog->directory().absolutePath() + u'/' +
                   modal->findChild<QLineEdit*>(u"fileNameEdit"_qs)->text();
        };
        QString proposed;
        AnswerModal(u"SaveDialog1"_qs, [&](QWidget* modal) {
            proposed = proposal(modal);
            // Dismissed, so nothing is saved and the document keeps the name from which Export
            // derives its own.
            modal->close();
        });
        Press("{CTRL+S}");
        QTRY_COMPARE(proposed, Path("sub/") + saveName);
        ReturnToMainWindow();
        QString title;
        const QString exported = Path("sub/all ") + how + u".txt"_qs;
        AnswerModal(u"ExportDialog1"_qs, [&](QWidget* modal) {
            proposed = proposal(modal);
            title = modal->windowTitle();
            ChoosePath(modal, exported);
        });
        Press("{CTRL+E}");
        // The wait is on title, which starts empty; proposed still holds the save dialog's answer
        // and could be compared too early. The handler sets proposed before title, so it can be
        // compared next without waiting.
        QTRY_COMPARE(title, u"Экспорт всего словаря"_qs);
        QCOMPARE(proposed, Path("sub/") + exportName);
        ReturnToMainWindow();
        // The filter still hides everything on the page, so the lines counted next can't have come
        // from the rows shown.
        QCOMPARE(List(5)->model()->rowCount(), 0);
        // The export has one line for each entry, ended by a newline, and no header: for "opened",
        // КОТ alone gives 1 entry and 1 newline.
        const qint64 entries = Doc().Words().Count(5);
        QCOMPARE(QString::fromUtf8(ReadBytes(exported)).count(u'\n'), entries);
    }

    void allFilesShowsNamesWithoutADot() {
        WriteBytes(Path("noext"), "x");
        WriteBytes(Path("words.tvg"), "x");
        QStringList listed;
        AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
            auto* dialog = static_cast<QFileDialog*>(modal);
            // The dialog starts on the *.tvg filter, which would hide noext.
            dialog->selectNameFilter(u"Все файлы (*)"_qs);
            // What the dialog's list shows, once it has read the folder.
            auto* list = modal->findChild<QListView*>(u"listView"_qs);
            // The view's model is a tree of folders, so rows are read under the root index, the
            // folder on show. The list is cleared first because this runs again on each poll, and
            // names would pile up.
            const auto read = [&] {
                listed.clear();
                for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
                    listed << list->model()->index(row, 0, list->rootIndex()).data().toString();
                }
                return listed.contains(u"noext"_qs) && listed.contains(u"words.tvg"_qs);
            };
            // Qt's file system model fills in the background, so the names may come some time
            // after the dialog appears.
            QTRY_VERIFY_WITH_TIMEOUT(read(), 3000);
            ChoosePath(modal, Path("noext"));
        });
        QCOMPARE(Form().ChooseOpenFile(), std::optional<QString>(Path("noext")));
        QVERIFY2(listed.contains(u"noext"_qs) && listed.contains(u"words.tvg"_qs),
                 qPrintable(listed.join(u' ')));
    }

    void aDialogLeavesNothingBehind() {
        // Two names with the same beginning give the completion something to offer after
        // "slovar-".
        WriteBytes(Path("slovar-one.tvg"), ScrambleText("OK") + "\r\n");
        WriteBytes(Path("slovar-two.tvg"), ScrambleText("OK") + "\r\n");
        bool completing = false;
        AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
            // Typed as a user types: the name completion pops up.
            Press("slovar-");
            auto* edit = modal->findChild<QLineEdit*>(u"fileNameEdit"_qs);
            QTRY_VERIFY(edit->completer() && edit->completer()->popup()->isVisible());
            // Reached only once the popup has been seen: a failed QTRY_VERIFY leaves just the
            // handler, and this flag lets the test itself tell.
            completing = true;
            // Keys go to the popup while it is open, as the window system delivers them.
            QTest::keyClicks(QApplication::activePopupWidget(), u"one.tvg"_qs);
            // Typing the rest of the name may have closed the popup. Return goes to it if it is
            // still open, otherwise to the dialog.
            if (QWidget* popup = QApplication::activePopupWidget()) {
                QTest::keyClick(popup, Qt::Key_Return);
            } else {
                Press("{ENTER}");
            }
        });
        Press("{CTRL+O}");
        ReturnToMainWindow();
        QVERIFY(completing);
        // Qt lists hidden top-level widgets as well; only a visible one besides the main window,
        // such as a completion popup left open, is a failure.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            QVERIFY2(widget == &Form() || !widget->isVisible(), qPrintable(widget->objectName()));
        }
        // The next key reaches the window.
        QString seen;
        // Insert opens the word dialog, Form2. Its name arrives in seen only if the key got
        // through to the main window.
        AnswerModal(
            u"Form2"_qs, [](QWidget* modal) { modal->close(); }, &seen);
        Press("{INS}");
        QTRY_COMPARE(seen, u"Form2"_qs);
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<FileDialogsTest>(argc, argv);
}

#include "FileDialogsTest.moc"
