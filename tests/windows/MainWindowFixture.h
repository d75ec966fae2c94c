#pragma once

// What the main window's tests share: the program as main() builds it, a fresh one for each
// test function, and the helpers that drive it as a user does (keys, modal boxes, files).

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "About.h"
#include "DictionaryFiles.h"
#include "Document.h"
#include "KeyTyping.h"
#include "ModalHelper.h"
#include "OnScreen.h"
#include "SpellingService.h"
#include "TestText.h"
#include "Unit1.h"
#include "Unit2.h"
#include "WordListView.h"

// The main window, with the open dialog's answer given by the test when it sets one.
class TestForm1 : public TForm1 {
public:
    using TForm1::TForm1;
    std::function<std::optional<QString>()> chooseOpenFile;
    std::optional<QString> ChooseOpenFile() override;
    // When set, the messages are kept here instead of being shown.
    std::optional<QStringList> infos;
    void ShowInfo(const QString& text) override;
};

// The program as main() builds it. With `watchModels`, Qt's model tester checks every model
// and proxy at every change (at some milliseconds a change: not for tests of big pages).
struct Program {
    explicit Program(SpellingService* spelling = nullptr, bool watchModels = true);
    Document document;
    TestForm1 Form1;
    TForm2 Form2{[this](const QString& text) { Form1.ShowInfo(text); }, &Form1};
    TAboutForm AboutForm{&Form1};
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

// Answers the next modal window: checks its object name, then acts on it.
void AnswerModal(const QString& expected, std::function<void(QWidget*)> act,
                 QString* seen = nullptr);

inline void Press(const char* keys) {
    TypeKeys(QString::fromUtf8(keys));
}

// Clicks the message box button with that standard role.
inline void Click(QWidget* modal, QMessageBox::StandardButton button) {
    static_cast<QMessageBox*>(modal)->button(button)->click();
}

// Types a path into a file dialog and accepts it.
void ChoosePath(QWidget* modal, const QString& path);

// Runs the test functions of `test` as QtTest's qExec does. A first argument
// "--except=NAME,NAME" runs all but those (each has a CTest entry of its own).
int ExecWindowTests(QObject& test, int argc, char* argv[]);

// Which file dialogs a test meets: Qt's own, or those of the platform theme the test names
// (QT_QPA_PLATFORMTHEME), as a desktop brings its own.
enum class Dialogs { Qt, Desktop };

// main() of a main window test: its dialogs, then the tests of `Test`.
template <typename Test>
int RunWindowTests(int argc, char* argv[], Dialogs dialogs = Dialogs::Qt) {
    if (dialogs == Dialogs::Qt) {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }
    // The windows' journals in a folder of this run's own, never the user's.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    // Their settings too (each test function's window gets a folder of its own, see init()).
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication application(argc, argv);
    Test test;
    return ExecWindowTests(test, argc, argv);
}

// A fresh program, shown, for each test function, in a folder of its own.
class MainWindowFixture : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<Program> program_;
    QTemporaryDir dir_;
    // The settings the program keeps between runs (its recent files, its window's place), fresh
    // for each test function; a test's second run of the program finds what the first kept.
    std::unique_ptr<QTemporaryDir> settings_;

    TestForm1& Form() { return program_->Form1; }
    Document& Doc() { return program_->document; }
    // The window's own widgets and actions, found by their object names.
    template <typename T>
    T* Find(const char* name) {
        T* child = Form().findChild<T*>(QString::fromLatin1(name));
        if (!child) {
            qFatal("no %s in the main window", name);
        }
        return child;
    }
    QAction* Action(const char* name) { return Find<QAction>(name); }
    QTabWidget* Pages() { return Find<QTabWidget>("PageControl1"); }
    QMenu* Popup() { return Find<QMenu>("PopupMenu1"); }
    QToolButton* Button(const char* name) { return Find<QToolButton>(name); }
    WordListView* List(PageIndex page);
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    static QString Focused();
    void ReturnToMainWindow();
    // The list of a page shows on screen what it holds: what was painted is what it would paint
    // now, the scroll range reaches every row, and End brings the last row into view.
    void CheckListOnScreen(PageIndex page);
    // Adds a word through Insert and the word dialog, as a user does.
    void AddByKeys(const char* keys);
    void AddWord(PageIndex page, std::u16string_view entry);
    void Select(PageIndex page, int row);
    // The entries of a page, as the list shows them.
    QStringList Shown(PageIndex page);
    // Types into the find field, as a user does (through the clipboard's way: text at once).
    void TypeFind(const QString& text);

    // The answers to the save prompt, and whether the command asking it may go on.
    static void SavePromptAnswers();
    // Leaves a word unsaved and answers the next save prompt as `answer` says.
    void AnswerSavePromptOfUnsavedWork(const QString& answer, QString* seen = nullptr);

    // Runs `trigger` with one word on the first page, selected, and unsaved, and checks that
    // `command` ran: the dialog or question it shows, with its contents, and what it did after
    // the answer. An empty `command`: nothing opens and nothing changes.
    void ExpectCommand(const QString& command, const std::function<void()>& trigger);

    // Starts the program anew with a spelling check (the real dictionary, or none).
    void RestartWithSpelling(SpellingService* spelling, bool watchModels = true);
    // A spelling service of the test's own, if it needs one; it goes after the window.
    std::unique_ptr<SpellingService> ownSpelling_;

private:
    QString startDir_;

private slots:
    void initTestCase();
    void init();
    void cleanup();
};
