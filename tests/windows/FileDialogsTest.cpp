// The open and save dialogs: their titles and filters, what they propose and remember, and what
// they leave behind.

#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>

#include "MainWindowFixture.h"

class FileDialogsTest : public MainWindowFixture {
    Q_OBJECT

private slots:
    void fileDialogSettings() {
        // What differs between the two dialogs; the conditions below hold for both.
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
            // Starts false, so a dialog that never appears fails the test too. The outcome is
            // carried out of the handler because a failed QVERIFY in there would leave only the
            // handler, not the test.
            bool checked = false;
            AnswerModal(QString::fromUtf16(d.name), [&](QWidget* modal) {
                auto* dialog = static_cast<QFileDialog*>(modal);
                // Names must come back just as given: no suffix is added, a file need not exist,
                // and Qt asks nothing about overwriting.
                checked = dialog->windowTitle() == QString::fromUtf16(d.title) &&
                          dialog->nameFilters() ==
                              QStringList{QString::fromUtf16(d.first), u"Все файлы (*)"_qs} &&
                          dialog->selectedNameFilter() == QString::fromUtf16(d.first) &&
                          dialog->acceptMode() == d.mode &&
                          dialog->fileMode() == QFileDialog::AnyFile &&
                          dialog->testOption(QFileDialog::DontConfirmOverwrite) &&
                          dialog->defaultSuffix().isEmpty();
                dialog->close();
            });
            // The call returns only once the dialog has gone, so its handler is set up first.
            // Closing it counts as cancelling, which gives no path.
            QCOMPARE(d.save ? Form().ChooseSaveFile() : Form().ChooseOpenFile(), std::nullopt);
            QVERIFY2(checked, qPrintable(QString::fromUtf16(d.name)));
            // Built for its use and gone after it.
            QVERIFY(!Form().findChild<QFileDialog*>());
        }
    }

    void fileDialogsRememberTheirFilter() {
        AnswerModal(u"OpenDialog1"_qs, [](QWidget* modal) {
            // The dialog is closed without a choice, so the filter must be remembered even when it
            // is cancelled.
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
        AnswerModal(u"SaveDialog1"_qs, [&](QWidget* modal) {
            filter = static_cast<QFileDialog*>(modal)->selectedNameFilter();
            modal->close();
        });
        QCOMPARE(Form().ChooseSaveFile(), std::nullopt);
        QCOMPARE(filter, u"Файлы словарей (*.tvg)"_qs);  // each its own
    }

    void saveProposesSlovarThenTheLastPathAndMovesTheCurrentDirectory() {
        QVERIFY(QDir(dir_.path()).mkdir(u"sub"_qs));
        // The folder is made beforehand, because the dialog must be able to go there; the file
        // itself doesn't exist.
        const QString target = Path("sub/my-dictionary");  // no extension gets added
        QString proposed;
        AnswerModal(u"SaveDialog1"_qs, [&](QWidget* modal) {
            // Read first, since choosing the path replaces what the field proposed.
            proposed = modal->findChild<QLineEdit*>(u"fileNameEdit"_qs)->text();
            ChoosePath(modal, target);
        });
        QCOMPARE(Form().ChooseSaveFile(), std::optional<QString>(target));
        QCOMPARE(proposed, u"slovar.tvg"_qs);
        // Accepting a file moves the whole process to its folder, so a relative path used
        // afterwards starts from there.
        QCOMPARE(QDir::currentPath(), Path("sub"));
        QString directory;
        AnswerModal(u"SaveDialog1"_qs, [&](QWidget* modal) {
            // The second time the field holds only the file's name, and its folder is the one the
            // dialog stands in. The two are checked apart.
            proposed = modal->findChild<QLineEdit*>(u"fileNameEdit"_qs)->text();
            directory = static_cast<QFileDialog*>(modal)->directory().absolutePath();
            modal->close();
        });
        QCOMPARE(Form().ChooseSaveFile(), std::nullopt);
        QCOMPARE(proposed, u"my-dictionary"_qs);
        QCOMPARE(directory, Path("sub"));
        // The open dialog remembers its own: nothing yet.
        AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
            proposed = modal->findChild<QLineEdit*>(u"fileNameEdit"_qs)->text();
            modal->close();
        });
        QCOMPARE(Form().ChooseOpenFile(), std::nullopt);
        QCOMPARE(proposed, QString());
    }

    void allFilesShowsNamesWithoutADot() {
        // The contents don't matter: the files are only listed and chosen, never opened.
        WriteBytes(Path("noext"), "x");
        WriteBytes(Path("words.tvg"), "x");
        QStringList listed;
        AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
            auto* dialog = static_cast<QFileDialog*>(modal);
            dialog->selectNameFilter(u"Все файлы (*)"_qs);
            // What the dialog's list shows, once it has read the folder.
            auto* list = modal->findChild<QListView*>(u"listView"_qs);
            // Qt's file dialog reads a folder in the background, so this is called again until
            // both names are there. The list starts afresh at each call, or names would pile up,
            // and rows are counted under the view's root, as the model covers more than this one
            // folder.
            const auto read = [&] {
                listed.clear();
                for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
                    listed << list->model()->index(row, 0, list->rootIndex()).data().toString();
                }
                return listed.contains(u"noext"_qs) && listed.contains(u"words.tvg"_qs);
            };
            QTRY_VERIFY_WITH_TIMEOUT(read(), 3000);
            ChoosePath(modal, Path("noext"));
        });
        QCOMPARE(Form().ChooseOpenFile(), std::optional<QString>(Path("noext")));
        // Checked once more out here, because a wait that runs out inside the handler ends only
        // the handler. The message gives the names that were seen.
        QVERIFY2(listed.contains(u"noext"_qs) && listed.contains(u"words.tvg"_qs),
                 qPrintable(listed.join(u' ')));
    }

    void aDialogLeavesNothingBehind() {
        // Both names begin with "slovar-", so that typing this much leaves the completer something
        // to offer. They are proper empty dictionaries, since one of them is really opened.
        WriteBytes(Path("slovar-one.tvg"), ScrambleText("OK") + "\r\n");
        WriteBytes(Path("slovar-two.tvg"), ScrambleText("OK") + "\r\n");
        // Set only once the popup has been seen. Without it the test could pass with no popup ever
        // there to leave behind.
        bool completing = false;
        AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
            // Typed as a user types: the name completion pops up.
            Press("slovar-");
            auto* edit = modal->findChild<QLineEdit*>(u"fileNameEdit"_qs);
            QTRY_VERIFY(edit->completer() && edit->completer()->popup()->isVisible());
            completing = true;
            // Keys go to the popup while it is open, as the window system delivers them.
            QTest::keyClicks(QApplication::activePopupWidget(), u"one.tvg"_qs);
            // Typing the rest of the name may close the popup, so Enter goes to it if it is still
            // open and to the dialog otherwise.
            if (QWidget* popup = QApplication::activePopupWidget()) {
                QTest::keyClick(popup, Qt::Key_Return);
            } else {
                Press("{ENTER}");
            }
        });
        Press("{CTRL+O}");
        ReturnToMainWindow();
        QVERIFY(completing);
        // Hidden top-level widgets may remain; what counts is that none but the main window can
        // still be seen.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            QVERIFY2(widget == &Form() || !widget->isVisible(), qPrintable(widget->objectName()));
        }
        // The next key reaches the window.
        QString seen;
        AnswerModal(
            u"Form2"_qs, [](QWidget* modal) { modal->close(); }, &seen);
        // A popup or dialog left open would take this key, Form2 would never appear and `seen`
        // would stay empty until the wait runs out.
        Press("{INS}");
        QTRY_COMPARE(seen, u"Form2"_qs);
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<FileDialogsTest>(argc, argv);
}

#include "FileDialogsTest.moc"
