/*
 * Tests the dictionary editor through its real main window: keys, clicks, drops and dialog answers
 * go in, and the document, the widgets, the painted pixels and the saved bytes are compared with
 * what should come out. init() and cleanup() give each test function a new Program, while the
 * temporary folder is shared by the whole run. A modal window holds up the code that opened it, so
 * a test arms AnswerModal first, then triggers the command, then calls ReturnToMainWindow before
 * it goes on typing. Words added with AddWord skip the undo history, while those added with
 * AddByKeys go through it.
 */
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QWindow>

#include <climits>
#include <map>
#include <memory>
#include <random>

#include "About.h"
#include "DictionaryFiles.h"
#include "Document.h"
#include "KeyTyping.h"
#include "MessageBoxes.h"
#include "ModalHelper.h"
#include "RussianSpelling.h"
#include "Speller.h"
#include "SpellingService.h"
#include "StartUp.h"
#include "TestText.h"
#include "Unit1.h"
#include "Unit2.h"
#include "WordListModel.h"
#include "WordListView.h"

namespace {

// The main window, with the open dialog's answer given by the test when it sets one.
class TestForm1 : public TForm1 {
public:
    using TForm1::TForm1;
    std::function<std::optional<QString>()> chooseOpenFile;
    std::optional<QString> ChooseOpenFile() override {
        // An unset std::function is false, so the real dialog appears unless a test has put a
        // function here. Returning std::nullopt from it stands for a cancelled dialog.
        return chooseOpenFile ? chooseOpenFile() : TForm1::ChooseOpenFile();
    }
    // When set, the messages are kept here instead of being shown.
    std::optional<QStringList> infos;
    void ShowInfo(const QString& text) override {
        // Engaging the optional with an empty list is enough to start collecting. While it is
        // disengaged the real message box opens, and a test has to answer it.
        if (infos) {
            infos->append(text);
        } else {
            TForm1::ShowInfo(text);
        }
    }
};

// The program as main() builds it.
struct Program {
    // Form1 takes the document by reference to the member below. The same spelling pointer, which
    // may be null, goes to the main window and to the word dialog.
    explicit Program(SpellingService* spelling = nullptr) : Form1(document, spelling) {
        Form1.SetDialogs(&Form2, &AboutForm);
        Form2.SetSpelling(spelling);
    }
    // Members are built in this order and destroyed in reverse: the document must be there before
    // the window that shows it and outlive it, and the two dialogs take Form1 as an argument, so
    // they follow it.
    Document document;
    TestForm1 Form1;
    // ShowInfo is virtual, so the word dialog's messages land in TestForm1's `infos` when a test
    // collects them. The lambda keeps `this`, so a Program must stay where it was built; the tests
    // hold it by unique_ptr.
    TForm2 Form2{[this](const QString& text) { Form1.ShowInfo(text); }, &Form1};
    TAboutForm AboutForm{&Form1};
};

// Answers the next modal window: checks its object name, then acts on it.
void AnswerModal(const QString& expected, std::function<void(QWidget*)> act,
                 QString* seen = nullptr) {
    // The answer is stored and runs when a modal window is active, possibly after this call has
    // returned. That is why `act` is moved in, and why `seen` must point to something that lives
    // until the window has been answered.
    WhenModalActive([expected, act = std::move(act), seen](QWidget* modal) {
        // Filled before the name is checked, so a test that compares `seen` reports which window
        // really came.
        if (seen) {
            *seen = modal->objectName();
        }
        // An unexpected window is closed rather than left open, as the command that opened it
        // would not return. The warning alone fails nothing: the test's own checks have to notice
        // that `act` did not run.
        if (modal->objectName() != expected) {
            qWarning("expected %s, got %s", qPrintable(expected), qPrintable(modal->objectName()));
            modal->close();
            return;
        }
        act(modal);
    });
}

void Press(const char* keys) {
    TypeKeys(QString::fromUtf8(keys));
}

// Clicks the message box button with that standard role.
void Click(QWidget* modal, QMessageBox::StandardButton button) {
    // The cast is unchecked, so the window must be a message box. button() gives null for a button
    // the box does not have, so ask only for those it shows.
    static_cast<QMessageBox*>(modal)->button(button)->click();
}

// What reached the screen inside a widget, and what it paints when asked anew: the two differ
// when the widget changed without scheduling a repaint.
QImage OnScreen(QWidget* widget) {
    // grabWindow counts from the window's corner, so the widget's origin is mapped to the window
    // first. The grab reads what the screen holds and triggers no painting, which is how a missed
    // repaint becomes visible.
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint());
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
QImage PaintedNow(QWidget* widget) {
    // grab() makes the widget paint itself afresh into a pixmap. Both images are turned into the
    // same 32-bit format without alpha, since images of different formats would compare unequal
    // even with the same colours.
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Types a path into a file dialog and accepts it.
void ChoosePath(QWidget* modal, const QString& path) {
    // "fileNameEdit" is the object name inside Qt's own file dialog. It is found because main()
    // turns native dialogs off.
    auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    edit->setText(path);
    // accept is a protected slot of QFileDialog, so it is invoked by name. Queuing it lets the
    // answer return first; whatever accepting opens, such as an overwrite question, then meets an
    // answer that is already armed.
    QMetaObject::invokeMethod(modal, "accept", Qt::QueuedConnection);
}

}  // namespace

// One object runs all the tests. QtTest calls the private slots that take no arguments, with
// init() before and cleanup() after each, and reads the rows of a test from the slot of the same
// name ending in _data. Helpers also stand among the slots; they are not taken for tests because
// they have parameters, so a helper without any belongs in the plain private section.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Program> program_;
    // Declared after program_, so it would be destroyed before the window that uses it if the
    // members were left to go by themselves. cleanup() resets the two in the right order.
    std::unique_ptr<SpellingService> spellingOff_;
    // Lives as long as the test object: files written by one test are still there for the next, so
    // tests that care about a file's absence or contents use names of their own.
    QTemporaryDir dir_;
    // The folder the run started in. Tests change the current directory, and so does the save
    // dialog, so cleanup() needs this to go back.
    QString startDir_;

    TestForm1& Form() { return program_->Form1; }
    Document& Doc() { return program_->document; }
    // The window's own widgets and actions, found by their object names.
    template <typename T>
    T* Find(const char* name) {
        T* child = Form().findChild<T*>(QString::fromLatin1(name));
        // A wrong name ends the run here with the name printed, instead of a null pointer used
        // later. Where a widget may rightly be missing, the tests call findChild themselves.
        if (!child) {
            qFatal("no %s in the main window", name);
        }
        return child;
    }
    QAction* Action(const char* name) { return Find<QAction>(name); }
    QTabWidget* Pages() { return Find<QTabWidget>("PageControl1"); }
    QMenu* Popup() { return Find<QMenu>("PopupMenu1"); }
    QToolButton* Button(const char* name) { return Find<QToolButton>(name); }
    WordListView* List(PageIndex page) {
        // Object names count from 1 and pages from 0, so page 5 is LMDListBox6. The result is null
        // when there is no such list.
        return Form().findChild<WordListView*>(u"LMDListBox"_qs + QString::number(page + 1));
    }
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    QString Focused() const {
        // With no focused widget the name is empty, which differs from every name the tests
        // compare with.
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }
    void ReturnToMainWindow() {
        // The box may still be closing when this is called, so it waits. Activating the window
        // then matters because typed keys need an active window with a focused widget. A failed
        // check leaves this helper only; the calling test runs on with the failure recorded.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        Form().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
    }
    // The list of a page shows on screen what it holds: what was painted is what it would paint
    // now, the scroll range reaches every row, and End brings the last row into view.
    void CheckListOnScreen(PageIndex page) {
        WordListView* list = List(page);
        QTest::qWait(20);  // the repaints that were asked for
        QCOMPARE(OnScreen(list), PaintedNow(list));
        const int rows = list->model()->rowCount();
        QScrollBar* bar = list->verticalScrollBar();
        // The scroll bar counts rows, not pixels. With 25 rows and a page step of 20, the maximum
        // must be at least 5, or the last rows could not be reached, and at most 24, or the list
        // would scroll past its end. An empty list needs a maximum of 0.
        QVERIFY(bar->maximum() + bar->pageStep() >= rows);
        QVERIFY(bar->maximum() <= std::max(0, rows - 1));
        if (rows > 0) {
            // The End key goes to the focused widget, so the list takes the focus. A side effect
            // for callers: the last row is selected when this returns, and the focus has left any
            // other field.
            list->setFocus();
            Press("{END}");
            QCOMPARE(list->SelectedRow(), rows - 1);
            const QRect last = list->visualRect(list->model()->index(rows - 1, 0));
            QVERIFY(list->viewport()->rect().contains(last));
            // End moved the selection and perhaps scrolled; the second comparison makes sure that
            // this, too, was repainted and not merely recorded.
            QTest::qWait(20);
            QCOMPARE(OnScreen(list), PaintedNow(list));
        }
    }
    // Adds a word through Insert and the word dialog, as a user does.
    void AddByKeys(const char* keys) {
        // The answer must wait before Insert is pressed, because the key opens the dialog. The
        // pointer is captured as it is, which suits string literals.
        AnswerModal(u"Form2"_qs, [keys](QWidget*) { Press(keys); });
        Press("{INS}");
        ReturnToMainWindow();
    }

    void AddWord(PageIndex page, std::u16string_view entry) {
        // Straight into the word list, past the undo history: Undo stays disabled after it. A test
        // that needs the word to count as unsaved calls resetClean() as well.
        Doc().Words().Append(page, W(entry));
    }
    void Select(PageIndex page, int row) {
        Pages()->setCurrentIndex(page);
        // The row is one the view shows. While a filter is on, it differs from the row in the
        // document.
        List(page)->selectRow(row);
    }

    // The answers to the save prompt, and whether the command asking it may go on.
    static void SavePromptAnswers() {
        // The column names are what the tests fetch with QFETCH, so both sides have to change
        // together.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("No") << u"no"_qs << true;
        QTest::newRow("closed without an answer") << u"close"_qs << false;
        QTest::newRow("Yes, then the save is cancelled") << u"yes"_qs << false;
    }
    // Leaves a word unsaved and answers the next save prompt as `answer` says.
    void AnswerSavePromptOfUnsavedWork(const QString& answer, QString* seen = nullptr) {
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;x");
        // The history is told that no state of it is the saved one, so the document asks to be
        // saved although the word was added behind the history's back.
        Doc().History().resetClean();
        AnswerModal(
            u"AskYesNo"_qs,
            [answer](QWidget* modal) {
                if (answer == u"close") {
                    modal->close();
                    return;
                }
                if (answer == u"yes") {
                    // Yes leads on to the save dialog, so its answer is armed before the button is
                    // clicked. Closing that dialog cancels the save, and the command that asked
                    // must then stop, as after closing the prompt itself.
                    AnswerModal(u"SaveDialog1"_qs, [](QWidget* dialog) { dialog->close(); });
                }
                Click(modal, answer == u"yes" ? QMessageBox::Yes : QMessageBox::No);
            },
            seen);
    }

private slots:
    // Runs once, before the first init() changes the current directory.
    void initTestCase() { startDir_ = QDir::currentPath(); }

    void init() {
        // Files given by a bare name, and the folder the dialogs start in, belong to the temporary
        // folder from here on.
        QDir::setCurrent(dir_.path());
        program_ = std::make_unique<Program>();
        Form().show();
        // Without an active window the first typed keys of a test would have no receiver.
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
    }

    void cleanup() {
        // An answer that was armed but never used would otherwise act on the first modal window of
        // the next test. After that, a window a failed test left open is closed.
        CancelModalAnswers();
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
        // Marks the work as saved, so no save question can stand in the way while the window is
        // taken down.
        Doc().History().setClean();
        // The document and the window go together; pointers from Form(), Doc() or Find() are dead
        // after this line.
        program_.reset();
        spellingOff_.reset();  // after the window that uses it
        QDir::setCurrent(startDir_);
    }

    // The state the other tests take for granted: first page in front, focus in its list, all
    // pages empty. Change and Delete need a selected row, so both their buttons and their actions
    // start disabled, while the remaining commands work from the start.
    void startsEmptyOnTheFirstPageWithChangeAndDeleteDisabled() {
        QCOMPARE(Form().windowTitle(), u"Создание дополнительных словарей для Тивонга"_qs);
        QCOMPARE(Form().centralWidget()->size(), QSize(456, 380));
        // The window is shown at its smallest size. The maximum is Qt's own limit, which means
        // that none was set.
        QCOMPARE(Form().minimumSize(), Form().size());  // it can grow, not shrink
        QCOMPARE(Form().maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QVERIFY(Form().windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(Form().windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(Pages()->currentIndex(), 0);
        QCOMPARE(Focused(), u"LMDListBox1"_qs);
        for (PageIndex page = 0; page < kPageCount; ++page) {
            QCOMPARE(List(page)->model()->rowCount(), 0);
        }
        for (QToolButton* button : {Button("SpeedButton2"), Button("SpeedButton3")}) {
            QVERIFY(!button->isEnabled());
        }
        for (QAction* action : {Action("Change1"), Action("Del1")}) {
            QVERIFY(!action->isEnabled());
        }
        for (QAction* action : {Action("New1"), Action("Open1"), Action("Save1"), Action("Exit1"),
                                Action("Add1"), Action("About1")}) {
            QVERIFY(action->isEnabled());
        }
    }

    // Pins the window at its starting size, pixel by pixel: buttons, pages, lists and columns,
    // then the menus with their order and keys. Other tests rely on parts of it, such as the
    // popup's positions and the row height.
    void layout() {
        const struct {
            const char* name;
            int top;
            const char16_t* caption;
            const char* action;
        } buttons[] = {
            {"SpeedButton1", 40, u"Добавить", "Add1"},
            {"SpeedButton2", 72, u"Изменить", "Change1"},
            {"SpeedButton3", 104, u"Удалить", "Del1"},
            {"SpeedButton4", 193, u"Новый", "New1"},
            {"SpeedButton5", 225, u"Открыть", "Open1"},
            {"SpeedButton6", 257, u"Сохранить", "Save1"},
            {"SpeedButton7", 289, u"Выход", "Exit1"},
        };
        for (const auto& b : buttons) {
            // Looked up without Find so that a missing button fails this check by its name and
            // does not end the whole run.
            auto* button = Form().findChild<QToolButton*>(QString::fromLatin1(b.name));
            QVERIFY2(button, b.name);
            QCOMPARE(button->geometry(), QRect(4, b.top, 58, 22));
            QCOMPARE(button->text(), QString::fromUtf16(b.caption));
            // The button has its command as default action, so enabling or disabling the action
            // does the same to the button.
            QCOMPARE(button->defaultAction()->objectName(), QString::fromLatin1(b.action));
        }
        QCOMPARE(Pages()->geometry(), QRect(68, 0, 385, 377));
        const char16_t* captions[] = {u"13 букв", u"11 букв", u"9 букв",
                                      u"7 букв",  u"5 букв",  u"3 буквы"};
        // The word column narrows by 20 pixels a page, from 150 to 50, as the words get shorter.
        // The hint column is the same on each page.
        const int wordWidths[] = {150, 130, 110, 90, 70, 50};
        for (PageIndex page = 0; page < kPageCount; ++page) {
            QCOMPARE(Pages()->tabText(page), QString::fromUtf16(captions[page]));
            QWidget* sheet = Pages()->widget(page);
            QCOMPARE(sheet->objectName(), u"TabSheet"_qs + QString::number(page + 1));
            WordListView* list = List(page);
            QCOMPARE(list->objectName(), u"LMDListBox"_qs + QString::number(page + 1));
            QCOMPARE(list->parentWidget(), sheet);
            QCOMPARE(list->geometry(), QRect(16, 12, 345, 325));
            QHeaderView* header = list->horizontalHeader();
            QCOMPARE(header->height(), 17);
            QCOMPARE(header->sectionSize(0), wordWidths[page]);
            QCOMPARE(header->sectionSize(1), 300);
            QCOMPARE(header->sectionResizeMode(0), QHeaderView::Fixed);
            // Fixed sections: the user can't drag the columns, so the widths above hold until the
            // window itself is resized.
            QCOMPARE(header->sectionResizeMode(1), QHeaderView::Fixed);
            QCOMPARE(list->sizeHintForRow(0), 16);
            QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
            QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        }
        // Menus: items in order, with the keys named as the program names them.
        const QList<QAction*> bar = Form().menuBar()->actions();
        QCOMPARE(bar.size(), 3);
        QCOMPARE(bar[0]->text(), u"Файл"_qs);
        QCOMPARE(bar[0]->menu()->objectName(), u"File1"_qs);
        QCOMPARE(bar[1]->text(), u"Слово"_qs);
        QCOMPARE(bar[2], Action("About1"));
        QVERIFY(!Action("About1")->menu());
        // The separator is checked at its place and then removed, so the remaining items can be
        // compared in one run: 4 from the file menu and 6 from the word menu make the 10 rows of
        // the table below.
        QList<QAction*> file = bar[0]->menu()->actions();
        QCOMPARE(file.size(), 5);
        QVERIFY(file[3]->isSeparator());
        file.removeAt(3);
        QList<QAction*> word = bar[1]->menu()->actions();
        QCOMPARE(word.size(), 7);
        QVERIFY(word[4]->isSeparator());
        word.removeAt(4);
        QList<QAction*> items = file + word;
        const struct {
            const char* name;
            const char16_t* text;
            const char* keys;
        } expected[] = {
            {"New1", u"Новый", "Ctrl+N"},      {"Open1", u"Открыть", "Ctrl+O"},
            {"Save1", u"Сохранить", "Ctrl+S"}, {"Exit1", u"Выход", "Esc"},
            {"Add1", u"Добавить", "Ins"},      {"Change1", u"Изменить", "Enter"},
            {"Del1", u"Удалить", "Del"},       {"Find1", u"Найти", "Ctrl+F"},
            {"Undo1", u"Отменить", "Ctrl+Z"},  {"Redo1", u"Повторить", "Ctrl+Shift+Z"},
        };
        QCOMPARE(items.size(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(items[i]->objectName(), QString::fromLatin1(expected[i].name));
            QCOMPARE(items[i]->text(), QString::fromUtf16(expected[i].text));
            // Compared as the text a user reads in the menu. shortcut() gives the first key only,
            // which is why Redo's second one is checked separately.
            QCOMPARE(items[i]->shortcut().toString(QKeySequence::NativeText),
                     QString::fromLatin1(expected[i].keys));
        }
        // value(1) gives an empty sequence when there is no second shortcut, so a missing one
        // fails the comparison instead of reading past the end.
        QCOMPARE(Action("Redo1")->shortcuts().value(1), QKeySequence(Qt::CTRL | Qt::Key_Y));
        QList<QAction*> popup = Popup()->actions();
        // With its separator the popup has Add, Change and Delete at 0 to 2, then Undo at 4 and
        // Redo at 5. Other tests trigger its items by these numbers.
        QCOMPARE(popup.size(), 6);
        QVERIFY(popup[3]->isSeparator());
        popup.removeAt(3);
        // The very same QAction objects as in the menu, not copies, so text, state and shortcut
        // can't drift apart.
        QCOMPARE(popup, (QList<QAction*>{Action("Add1"), Action("Change1"), Action("Del1"),
                                         Action("Undo1"), Action("Redo1")}));
    }

    // Runs `trigger` with one word on the first page, selected, and unsaved, and checks that
    // `command` ran: the dialog or question it shows, with its contents, and what it did after
    // the answer. An empty `command`: nothing opens and nothing changes.
    void ExpectCommand(const QString& command, const std::function<void()>& trigger) {
        // The same 13-letter word each time: its text appears in the expected contents for Change,
        // and 13 is the length the dialog asks for on this page.
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;x");
        Doc().History().resetClean();  // New, Open and Exit ask first
        Select(0, 0);
        QString seen;
        // Captures by reference are fine here, as the function stays until the windows are gone.
        // Answering No lets New, Exit and Open go on without saving.
        const auto answerSavePrompt = [&](QWidget* modal) {
            seen = static_cast<QMessageBox*>(modal)->text();
            Click(modal, QMessageBox::No);
        };
        if (command == u"Add" || command == u"Change") {
            AnswerModal(u"Form2"_qs, [&](QWidget* modal) {
                auto* form2 = static_cast<TForm2*>(modal);
                // Word and required length in one string: Add opens with an empty field and gives
                // "/13", Change gives the selected word and "/13".
                seen = form2->findChild<QLineEdit*>(u"Edit1"_qs)->text() + u'/' +
                       QString::number(form2->RequiredLength);
                modal->close();
            });
        } else if (command == u"Delete") {
            AnswerModal(u"AskYesNo"_qs, [&](QWidget* modal) {
                seen = static_cast<QMessageBox*>(modal)->text();
                Click(modal, QMessageBox::Yes);
            });
        } else if (command == u"New" || command == u"Exit") {
            AnswerModal(u"AskYesNo"_qs, answerSavePrompt);
        } else if (command == u"Open") {
            AnswerModal(u"AskYesNo"_qs, [&](QWidget* modal) {
                // Armed inside the answer to the question, since the dialog follows it. The
                // question's text is stored when answerSavePrompt runs below, so the title is
                // appended to it: "question/title".
                AnswerModal(u"OpenDialog1"_qs, [&](QWidget* dialog) {
                    seen += u'/' + dialog->windowTitle();
                    dialog->close();
                });
                answerSavePrompt(modal);
            });
        } else if (command == u"Save") {
            AnswerModal(u"SaveDialog1"_qs, [&](QWidget* dialog) {
                seen = dialog->windowTitle();
                dialog->close();
            });
        } else if (command == u"About") {
            AnswerModal(u"AboutForm"_qs, [&](QWidget* modal) {
                seen = modal->windowTitle();
                // Goes to the window as a key, so this also checks that Esc closes it.
                Press("{ESC}");
            });
        }
        QObject guard;  // the timer goes with this test
        QString unexpected;
        if (command.isEmpty()) {
            // A window that should not have opened could keep `trigger` from returning, so it is
            // closed after 100 ms and its name kept. The wait of 200 ms below is longer, so the
            // timer has fired by the time the name is checked.
            QTimer::singleShot(100, &guard, [&unexpected] {
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    unexpected = modal->objectName();
                    modal->close();
                }
            });
        }
        trigger();
        const std::map<QString, QString> shown = {
            {u"Add"_qs, u"/13"_qs},
            {u"Change"_qs, u"АБВГДЕЖЗИЙКЛМ/13"_qs},
            {u"Delete"_qs, u"Действительно удалять это слово?"_qs},
            {u"New"_qs, u"Сохранить созданный словарь?"_qs},
            {u"Exit"_qs, u"Сохранить созданный словарь?"_qs},
            {u"Open"_qs, u"Сохранить созданный словарь?/Открытие словаря"_qs},
            {u"Save"_qs, u"Сохранение словаря"_qs},
            {u"About"_qs, u"О Программе"_qs},
        };
        if (command.isEmpty()) {
            QTest::qWait(200);
            QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
        } else {
            // Retried, as the command may open its window a little after `trigger` has returned.
            // at() throws for a command without a row in the table, so a new command needs one.
            QTRY_COMPARE(seen, shown.at(command));
        }
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // What the answer led to.
        const bool emptied = command == u"Delete" || command == u"New";
        // Delete and New leave the page empty. The Open dialog is cancelled, which must keep the
        // word even though the save question was answered No, and Exit hides the window without
        // touching the document.
        QCOMPARE(Doc().Words().Count(0), emptied ? 0 : 1);
        QCOMPARE(Form().isVisible(), command != u"Exit");
    }

    // Eight commands, seven of them with a button and a menu action and About with the action
    // alone, give 15 rows; the popup adds 3. The control's name is also the name of the row, so a
    // failure points to it.
    void everyControlRunsItsCommand_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("command");
        const struct {
            const char* command;
            std::vector<const char*> controls;
        } rows[] = {
            {"Add", {"SpeedButton1", "Add1"}},
            {"Change", {"SpeedButton2", "Change1"}},
            {"Delete", {"SpeedButton3", "Del1"}},
            {"New", {"SpeedButton4", "New1"}},
            {"Open", {"SpeedButton5", "Open1"}},
            {"Save", {"SpeedButton6", "Save1"}},
            {"About", {"About1"}},
            {"Exit", {"SpeedButton7", "Exit1"}},
        };
        for (const auto& row : rows) {
            for (const char* control : row.controls) {
                QTest::newRow(control)
                    << QString::fromLatin1(control) << QString::fromLatin1(row.command);
            }
        }
        // The popup's items are the main menu's actions.
        QTest::newRow("popup Add2") << u"popup 0"_qs << u"Add"_qs;
        QTest::newRow("popup Change2") << u"popup 1"_qs << u"Change"_qs;
        QTest::newRow("popup del2") << u"popup 2"_qs << u"Delete"_qs;
    }
    void everyControlRunsItsCommand() {
        QFETCH(QString, control);
        QFETCH(QString, command);
        ExpectCommand(command, [this, control] {
            // "popup 1" means the item at place 1 of the popup: mid(6) cuts off the word and the
            // blank.
            if (control.startsWith(u"popup ")) {
                QAction* item = Popup()->actions().at(control.mid(6).toInt());
                QVERIFY(item->isEnabled());
                item->trigger();
            } else if (auto* button = Form().findChild<QToolButton*>(control)) {
                QVERIFY(button->isEnabled());
                button->click();
            } else {
                auto* action = Form().findChild<QAction*>(control);
                QVERIFY(action && action->isEnabled());
                action->trigger();
            }
        });
    }

    // Rows with an empty command are the cases where the key must do nothing, because Change and
    // Delete are disabled without a selection.
    void shortcutsFromTheList_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("command");  // empty: nothing happens
        QTest::newRow("Insert adds") << u"{INS}"_qs << false << u"Add"_qs;
        QTest::newRow("Enter changes") << u"{ENTER}"_qs << true << u"Change"_qs;
        QTest::newRow("Enter without selection: disabled") << u"{ENTER}"_qs << false << QString();
        QTest::newRow("Delete asks") << u"{DEL}"_qs << true << u"Delete"_qs;
        QTest::newRow("Delete without selection: disabled") << u"{DEL}"_qs << false << QString();
        QTest::newRow("Ctrl+N starts anew") << u"{CTRL+N}"_qs << false << u"New"_qs;
        QTest::newRow("Ctrl+O opens") << u"{CTRL+O}"_qs << false << u"Open"_qs;
        QTest::newRow("Ctrl+S saves") << u"{CTRL+S}"_qs << false << u"Save"_qs;
        QTest::newRow("Esc exits") << u"{ESC}"_qs << false << u"Exit"_qs;
    }
    void shortcutsFromTheList() {
        QFETCH(QString, keys);
        QFETCH(bool, selected);
        QFETCH(QString, command);
        ExpectCommand(command, [this, keys, selected] {
            // ExpectCommand has selected the first row before it calls this, so the rows that need
            // no selection take it away again.
            if (!selected) {
                List(0)->clearSelection();
            }
            // The keys are meant to be read from the list. Had the focus been elsewhere, a pass
            // would say nothing about it.
            QCOMPARE(Focused(), u"LMDListBox1"_qs);
            TypeKeys(keys);
        });
    }

    void doubleClickRunsChange() {
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;подсказка");
        WordListView* list = List(0);
        // visualRect is in the viewport's coordinates, the same that the mouse event below is sent
        // with.
        const QPoint row = list->visualRect(list->model()->index(0, 0)).center();
        QString word;
        AnswerModal(u"Form2"_qs, [&word](QWidget* modal) {
            word = modal->findChild<QLineEdit*>(u"Edit1"_qs)->text();
            modal->close();
        });
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
        QTRY_COMPARE(word, u"АБВГДЕЖЗИЙКЛМ"_qs);
        ReturnToMainWindow();
        // On an empty stretch with nothing selected: a message, no dialog.
        list->clearSelection();
        QString seen;
        AnswerModal(
            u"ShowInfo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Ok); }, &seen);
        // One row of 16 pixels is all the list has, so a point at height 200 lies well below it.
        // Change has nothing to act on there and answers with a message.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 200));
        QTRY_COMPARE(seen, u"ShowInfo"_qs);
    }

    // Thirty entries, more than fit in view, so that Page Down has somewhere to go. The enabled
    // state of the commands has to follow the selection of the page in front, whichever way the
    // selection was made.
    void selectionByMouseAndKeysFollowsIntoTheControls() {
        for (int i = 0; i < 30; ++i) {
            AddWord(5, u"КОТ;x");
        }
        // Stepping back from page 0 wraps around to page 5, and the focus goes to the list of that
        // page.
        Press("{CTRL+SHIFT+TAB}");  // from the first page back to the last
        QCOMPARE(Pages()->currentIndex(), 5);
        QCOMPARE(Focused(), u"LMDListBox6"_qs);
        QVERIFY(!Action("Change1")->isEnabled());
        WordListView* list = List(5);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(2, 0)).center());
        QCOMPARE(list->SelectedRow(), 2);
        QVERIFY(Action("Change1")->isEnabled() && Button("SpeedButton3")->isEnabled());
        Press("{DOWN}{DOWN}");
        QCOMPARE(list->SelectedRow(), 4);
        Press("{END}");
        QCOMPARE(list->SelectedRow(), 29);
        Press("{HOME}");
        QCOMPARE(list->SelectedRow(), 0);
        Press("{PGDN}");
        // How many rows a page key moves depends on the view's height, so only a lower bound is
        // checked: from row 0 to somewhere beyond row 10.
        QVERIFY(list->SelectedRow() > 10);
        Press("{CTRL+TAB}");  // on to the first page, where nothing is selected
        QCOMPARE(Pages()->currentIndex(), 0);
        QCOMPARE(Focused(), u"LMDListBox1"_qs);
        // Page 5 still has a selected row, but the commands look at the page in front, which has
        // none.
        QVERIFY(!Action("Del1")->isEnabled());
    }

    void pageKeysCycleBothWays() {
        // Six presses from page 0 visit the other five and come back to 0, with the focus
        // following each time.
        for (int expected : {1, 2, 3, 4, 5, 0}) {
            Press("{CTRL+TAB}");
            QCOMPARE(Pages()->currentIndex(), expected);
            QCOMPARE(Focused(), u"LMDListBox"_qs + QString::number(expected + 1));
        }
        // A tab bar can have the focus itself, and the keys must work from there as well: back
        // from page 0 to 5, then to 4.
        Pages()->tabBar()->setFocus(Qt::TabFocusReason);  // from the page control too
        for (int expected : {5, 4}) {
            Press("{CTRL+SHIFT+TAB}");
            QCOMPARE(Pages()->currentIndex(), expected);
        }
    }

    void rightClickShowsThePopupAndKeepsTheSelection() {
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;1");
        AddWord(0, u"ЖЗИЙКЛМАБВГДЕ;2");
        Select(0, 0);
        WordListView* list = List(0);
        const QPoint second = list->visualRect(list->model()->index(1, 0)).center();
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, second);
        // The menu event is built by hand for the point of the right press. The pair stands for
        // what a right click brings in a running program.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, second,
                                    list->viewport()->mapToGlobal(second));
        QApplication::sendEvent(list->viewport(), &menuEvent);
        QTRY_COMPARE(QApplication::activePopupWidget(), Popup());
        // The click was on the second row, yet the first stays selected: the popup's commands act
        // on the selection, not on the row under the mouse.
        QCOMPARE(list->SelectedRow(), 0);
        // An open popup takes the input, so it is closed before the window goes.
        Popup()->close();
    }

    void popupChangeActsOnTheSelectedRow() {
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;1");
        AddWord(0, u"ЖЗИЙКЛМАБВГДЕ;2");
        Select(0, 1);
        // Tab goes from the word to the hint, End to the end of its text: the hint "2" becomes
        // "23". The next Tab and Enter confirm the dialog.
        AnswerModal(u"Form2"_qs, [](QWidget*) { Press("{TAB}{END}3{TAB}{ENTER}"); });
        Popup()->actions().at(1)->trigger();
        QTRY_COMPARE(Doc().Words().Get(0, 1), W(u"ЖЗИЙКЛМАБВГДЕ;23"));
        QVERIFY(Doc().Modified());
    }

    // Compares screen and model after each single change, starting from an empty page. A list that
    // changes its data but forgets to schedule a repaint, or to scroll to the new row, is caught
    // at the step where it happens.
    void listsShowEveryChangeOnScreen() {
        Press("{CTRL+SHIFT+TAB}");  // the 3-letter page
        // The first Add into an empty page, then more than fit.
        for (int i = 0; i < 25; ++i) {
            // The three Enters take the dialog from the word to the hint, from there to its
            // button, and then confirm it. The letters are typed small; the document holds them as
            // capitals.
            AddByKeys("кот{ENTER}x{ENTER}{ENTER}");
            QTest::qWait(10);
            WordListView* list = List(5);
            // The i-th word becomes row i, as new entries go to the end. Once the view is full, it
            // has to scroll to show the row.
            const QRect added = list->visualRect(list->model()->index(i, 0));
            QVERIFY2(list->viewport()->rect().contains(added), "the new row is in view");
            QCOMPARE(OnScreen(list), PaintedNow(list));
        }
        CheckListOnScreen(5);
        // Delete the last row, change the one now selected.
        AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); });
        // Acts on the last of the 25 rows, which CheckListOnScreen left selected; 24 remain. The
        // same selection, now row 23, is what the Change below works on.
        Press("{DEL}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(5), 24);
        CheckListOnScreen(5);
        // One backspace removes the whole old word, so the dialog's word field starts with its
        // text selected. The hint is confirmed unchanged, so КОТ;x becomes ДОМ;x.
        AnswerModal(u"Form2"_qs, [](QWidget*) { Press("{BS}дом{ENTER}{ENTER}{ENTER}"); });
        Press("{ENTER}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Get(5, 23), W(u"ДОМ;x"));
        CheckListOnScreen(5);
    }

    // Each row has a command line with the program name first, then what must come of it. After
    // "--" an argument that starts with a dash is a file name; two files or an unknown option end
    // the program with code 2.
    void theCommandLineIsRead_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("quit");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("nothing") << QStringList{u"tvgedit"_qs} << QString() << false << 0;
        QTest::newRow("a file") << QStringList{u"tvgedit"_qs, u"слова.tvg"_qs} << u"слова.tvg"_qs
                                << false << 0;
        QTest::newRow("a file after --")
            << QStringList{u"tvgedit"_qs, u"--"_qs, u"-x.tvg"_qs} << u"-x.tvg"_qs << false << 0;
        QTest::newRow("two files")
            << QStringList{u"tvgedit"_qs, u"a.tvg"_qs, u"b.tvg"_qs} << QString() << true << 2;
        QTest::newRow("an unknown option")
            << QStringList{u"tvgedit"_qs, u"--frob"_qs} << QString() << true << 2;
    }
    void theCommandLineIsRead() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        QFETCH(bool, quit);
        QFETCH(int, exitCode);
        const StartUp startUp = ParseCommandLine(arguments);
        QCOMPARE(startUp.file, file);
        QCOMPARE(startUp.quit, quit);
        QCOMPARE(startUp.exitCode, exitCode);
    }

    // Starts the real program, as these options answer on standard output and end it. Exit code
    // and output are read from outside, which needs a process of its own.
    void helpAndVersionAnswerOnTheTerminal() {
        for (const auto& [option, expected] :
             {std::pair{u"--help"_qs, QByteArray("[файл]")},
              std::pair{u"--version"_qs, QByteArray("tvgedit " TVG_VERSION "\n")}}) {
            QProcess editor;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // Qt's offscreen platform needs no display, so the child runs wherever the test does.
            environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
            editor.setProcessEnvironment(environment);
            editor.start(QStringLiteral(TVGEDIT), {option});
            // A child that opened its window instead of answering would run on; after 20 seconds
            // the wait gives up and the check fails.
            QVERIFY(editor.waitForFinished(20000));
            QCOMPARE(editor.exitCode(), 0);
            QVERIFY2(editor.readAllStandardOutput().contains(expected), qPrintable(option));
        }
    }

    // Opens a file the way start-up does, then one that does not exist, on the same window. The
    // second shows that a failed start leaves an empty document under the plain title, and that
    // words can be added to it.
    void aFileNamedOnTheCommandLineOpensAtStart() {
        const QString path = Path("start.tvg");
        // A dictionary file starts with a line holding "OK", followed by one line an entry, word
        // and hint parted by a comma. Each line is scrambled by itself and the line ends stay as
        // they are. In the document the comma is a semicolon.
        WriteBytes(path, ScrambleText("OK") + "\r\n" + ScrambleText(W(u"КОТ,зверь")) + "\r\n" +
                             ScrambleText(W(u"ДОМ,жильё")) + "\r\n");
        OpenAtStart(Form(), ParseCommandLine({u"tvgedit"_qs, path}));
        QTRY_COMPARE(Doc().Words().Count(5), 2);
        // "[*]" is Qt's place for the mark of unsaved work. windowTitle() returns it as it was
        // set; the title the user sees has an asterisk there or nothing.
        QCOMPARE(Form().windowTitle(), u"start.tvg[*] — "_qs + TForm1::Caption());
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        CheckListOnScreen(5);
        // One that can't be read: its message, then an empty editor that works.
        QString seen, message;
        AnswerModal(
            u"ShowInfo"_qs,
            [&message](QWidget* modal) {
                // The object name Qt gives the label with a message box's text.
                message = modal->findChild<QLabel*>(u"qt_msgbox_label"_qs)->text();
                Press("{ENTER}");
            },
            &seen);
        OpenAtStart(Form(), ParseCommandLine({u"tvgedit"_qs, Path("missing.tvg")}));
        QTRY_COMPARE(seen, u"ShowInfo"_qs);
        QCOMPARE(message, u"Не могу открыть файл!"_qs);
        ReturnToMainWindow();
        // The words of the file opened before are gone: a failed open does not fall back to them.
        QCOMPARE(Doc().Words().Count(5), 0);
        QCOMPARE(Form().windowTitle(), TForm1::Caption());
        AddByKeys("кот{ENTER}зверь{ENTER}{ENTER}");
        QCOMPARE(Doc().Words().Count(5), 1);
    }

    // A drag of one local file, as a file manager sends it.
    static bool Drop(QWidget* target, const QList<QUrl>& urls) {
        // Sends the enter event first, as a drop follows an accepted drag only. A refusal at that
        // point ends it with false, so the caller sees at which URLs the window declines. The data
        // lives on the stack, which is enough because sendEvent delivers at once.
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    void aDroppedFileOpensAfterTheSavePrompt() {
        const QString path = Path("dropped.tvg");
        WriteBytes(path, ScrambleText("OK") + "\r\n" + ScrambleText(W(u"ДОМ,жильё")) + "\r\n");
        // Refused are a URL that is no local file and a drag of two files, even if both are local.
        // No prompt is armed yet: a refused drag must not ask anything.
        QVERIFY(!Drop(&Form(), {QUrl(u"https://example.org/a.tvg"_qs)}));
        QVERIFY(!Drop(&Form(), {QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)}));
        QString seen;
        // Armed just before the drop that counts. `seen` shows that the question really came, as
        // the drop alone could also have opened the file without asking.
        AnswerSavePromptOfUnsavedWork(u"no"_qs, &seen);
        QVERIFY(Drop(&Form(), {QUrl::fromLocalFile(path)}));
        QTRY_COMPARE(seen, u"AskYesNo"_qs);
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(0), 0);  // the unsaved word is gone, as Open drops it
        QCOMPARE(Doc().Words().Count(5), 1);
        QCOMPARE(Form().windowTitle(), u"dropped.tvg[*] — "_qs + TForm1::Caption());
    }

    // With Qt's Russian translation installed, the texts of Qt's own dialogs and menus change,
    // while the buttons of the program's question and message boxes must keep their fixed labels.
    void qtSpeaksRussianAndTheQuestionKeepsItsLabels() {
        const std::unique_ptr<QTranslator> translation = QtTranslation();
        QVERIFY2(translation, "qtbase_ru.qm (qt6-translations-l10n) is not installed");
        QVERIFY(QCoreApplication::installTranslator(translation.get()));
        // Removes the translator also when a check below leaves the function early. Declared after
        // `translation`, the guard runs first, while the translator still exists.
        const auto removeTranslation =
            qScopeGuard([&translation] { QCoreApplication::removeTranslator(translation.get()); });
        // The file dialog's own texts, and a field's context menu.
        QString cancel, lookIn;
        AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
            auto* dialog = static_cast<QFileDialog*>(modal);
            QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
            // The texts are copied out while the dialog is open and compared after it has closed,
            // since the dialog does not outlive its call.
            cancel =
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
            lookIn = dialog->findChild<QLabel*>(u"lookInLabel"_qs)->text();
            dialog->reject();
        });
        QCOMPARE(Form().ChooseOpenFile(), std::nullopt);
        QCOMPARE(cancel, u"Отмена"_qs);
        QVERIFY2(!lookIn.contains(u"Look"_qs), qPrintable(lookIn));
        QLineEdit edit;
        // createStandardContextMenu hands the menu to the caller, so the unique_ptr has to delete
        // it.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QVERIFY(menu->actions().first()->text().contains(u"Отменить"_qs));
        // The question and the message keep their labels.
        QString yes, no, ok;
        AnswerModal(u"AskYesNo"_qs, [&](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            yes = box->button(QMessageBox::Yes)->text();
            no = box->button(QMessageBox::No)->text();
            Click(modal, QMessageBox::No);
        });
        QCOMPARE(AskYesNoBox(u"?"_qs), Answer::No);
        // Still English under the Russian translation. The ampersand marks the mnemonic letter and
        // is part of the button's text.
        QCOMPARE(yes, u"&Yes"_qs);
        QCOMPARE(no, u"&No"_qs);
        AnswerModal(u"ShowInfo"_qs, [&](QWidget* modal) {
            ok = static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->text();
            Press("{ENTER}");
        });
        ShowInfoBox(u"!"_qs);
        QCOMPARE(ok, u"OK"_qs);
    }

    void theTitleShowsTheFileAndUnsavedWork() {
        QCOMPARE(Form().windowTitle(), TForm1::Caption());
        QVERIFY(Form().windowFilePath().isEmpty());
        const QString path = Path("slovar.tvg");
        WriteBytes(path, ScrambleText("OK") + "\r\n");
        Form().OpenFile(path);
        QCOMPARE(Form().windowFilePath(), path);
        Pages()->setCurrentIndex(5);
        // The title the window system is given: Qt has put an asterisk or nothing in the place of
        // "[*]" by then. After one added word the same title reads "slovar.tvg*".
        QCOMPARE(Form().windowHandle()->title(), u"slovar.tvg — "_qs + TForm1::Caption());
        AddByKeys("кот{ENTER}зверь{ENTER}{ENTER}");
        QVERIFY(Form().isWindowModified());
        QCOMPARE(Form().windowHandle()->title(), u"slovar.tvg* — "_qs + TForm1::Caption());
        // Saved under another name: that name, and nothing unsaved.
        AnswerModal(u"SaveDialog1"_qs,
                    [this](QWidget* modal) { ChoosePath(modal, Path("other.tvg")); });
        Press("{CTRL+S}");
        ReturnToMainWindow();
        QCOMPARE(Form().windowHandle()->title(), u"other.tvg — "_qs + TForm1::Caption());
        // The work was saved just before, so New asks nothing, and no answer is armed for it.
        Press("{CTRL+N}");
        QCOMPARE(Form().windowHandle()->title(), TForm1::Caption());
        QVERIFY(!Form().isWindowModified());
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
        // The box opens in the middle of the load, with an event loop of its own in which the list
        // may paint. Afterwards the list must still show all forty rows, and the bad line must
        // have left no row behind.
        AnswerModal(u"ShowInfo"_qs, [](QWidget*) { Press("{ENTER}"); });
        Press("{CTRL+O}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(5), 40);
        CheckListOnScreen(5);
    }

    void aHugeListIsAddressedWhole() {
        // More rows than rows times their height fits in an int.
        class Rows final : public QAbstractTableModel {
        public:
            int rowCount(const QModelIndex& parent) const override {
                // A table has no children below its cells, so any valid parent gives 0. At the top
                // level the rows go from 0 to INT_MAX - 1.
                return parent.isValid() ? 0 : INT_MAX;
            }
            int columnCount(const QModelIndex& parent) const override {
                return parent.isValid() ? 0 : 2;
            }
            QVariant data(const QModelIndex& index, int role) const override {
                return role == Qt::DisplayRole ? QVariant(QString::number(index.row()))
                                               : QVariant();
            }
        } model;
        // Declared after the model, so the view is destroyed first and never points to a model
        // that is gone.
        WordListView list(50);
        list.resize(345, 325);
        list.setModel(&model);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.setFocus();
        QTest::keyClick(&list, Qt::Key_End);
        // Adding one to the last row still fits, but row number times height does not: at even two
        // pixels a row the product is beyond an int. Positions must therefore be worked out from
        // the row at the top of the view.
        QCOMPARE(list.SelectedRow(), INT_MAX - 1);
        const QRect last = list.visualRect(model.index(INT_MAX - 1, 0));
        QVERIFY(list.viewport()->rect().contains(last));
        // The way back, from a point to its row, has to give the same row as the way there.
        QCOMPARE(list.indexAt(last.center()).row(), INT_MAX - 1);
        // The bar's maximum is INT_MAX less one page step, so the sum just fits.
        QCOMPARE(list.verticalScrollBar()->maximum() + list.verticalScrollBar()->pageStep(),
                 INT_MAX);
        const QRect first = list.visualRect(model.index(0, 0));
        QVERIFY(first.bottom() < 0);  // far above, not wrapped around into view
        QTest::keyClick(&list, Qt::Key_Home);
        QCOMPARE(list.SelectedRow(), 0);
        QVERIFY(list.viewport()->rect().contains(list.visualRect(model.index(0, 0))));
    }

    void aDialogLeavesNothingBehind() {
        WriteBytes(Path("slovar-one.tvg"), ScrambleText("OK") + "\r\n");
        WriteBytes(Path("slovar-two.tvg"), ScrambleText("OK") + "\r\n");
        // Becomes true once the completer's popup was really seen. Without it the test could pass
        // without having met the case it is about.
        bool completing = false;
        AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
            // Typed as a user types: the name completion pops up.
            Press("slovar-");
            auto* edit = modal->findChild<QLineEdit*>(u"fileNameEdit"_qs);
            // A failed check in here leaves the lambda, not the test, so `completing` stays false
            // and is checked again outside.
            QTRY_VERIFY(edit->completer() && edit->completer()->popup()->isVisible());
            completing = true;
            // Keys go to the popup while it is open, as the window system delivers them.
            QTest::keyClicks(QApplication::activePopupWidget(), u"one.tvg"_qs);
            // The completer may close its popup when the name is typed out. Enter then has to go
            // to the dialog, else to the popup.
            if (QWidget* popup = QApplication::activePopupWidget()) {
                QTest::keyClick(popup, Qt::Key_Return);
            } else {
                Press("{ENTER}");
            }
        });
        Press("{CTRL+O}");
        ReturnToMainWindow();
        QVERIFY(completing);
        // Checked over all top-level windows, not just the dialog: a popup left visible would take
        // the next keys. Hidden ones, such as the word dialog, may exist.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            QVERIFY2(widget == &Form() || !widget->isVisible(), qPrintable(widget->objectName()));
        }
        // The next key reaches the window.
        QString seen;
        AnswerModal(
            u"Form2"_qs, [](QWidget* modal) { modal->close(); }, &seen);
        Press("{INS}");
        QTRY_COMPARE(seen, u"Form2"_qs);
    }

    void aLongHintComesBackWholeThroughChangeAndSave() {
        // 40,003 bytes, with "end" as a marker at the tail: a hint cut anywhere on its way through
        // file, list, dialog and back would lose it.
        const std::string hint = std::string(40000, '\xFF') + "end";
        const QString path = Path("long.tvg");
        WriteBytes(path, ScrambleText("OK") + "\r\n" + ScrambleText(W(u"КОТ,") + hint) + "\r\n");
        Form().chooseOpenFile = [path] { return std::optional<QString>(path); };
        Press("{CTRL+O}");
        ReturnToMainWindow();
        Select(5, 0);
        // Changes the word and passes the hint field by unchanged, so the hint makes the whole
        // trip through the dialog's field.
        AnswerModal(u"Form2"_qs, [](QWidget*) { Press("{BS}дом{ENTER}{ENTER}{ENTER}"); });
        Press("{ENTER}");
        ReturnToMainWindow();
        AnswerModal(u"SaveDialog1"_qs, [path](QWidget* modal) {
            // Saving over the file just opened brings the program's own question. Its answer is
            // armed before ChoosePath, whose queued accept leads to it.
            AnswerModal(u"AskYesNo"_qs, [](QWidget* box) { Click(box, QMessageBox::Yes); });
            ChoosePath(modal, path);
        });
        Press("{CTRL+S}");
        ReturnToMainWindow();
        // The file must be the same byte for byte except for the word, КОТ turned into ДОМ.
        QVERIFY(ReadBytes(path) ==
                ScrambleText("OK") + "\r\n" + ScrambleText(W(u"ДОМ,") + hint) + "\r\n");
    }

    void hintsShowWholeOnTheirLine() {
        // Control bytes read from a file show as marks, and what follows them shows too.
        AddWord(5, std::u16string_view(u"КОТ;a"));
        Doc().Words().Append(5, W(u"КОТ;a") + "\n" + "b\tc\x7f");
        Pages()->setCurrentIndex(5);
        const QAbstractItemModel* model = List(5)->model();
        // Control bytes become Unicode's control pictures: byte 0x0A shows as U+240A, 0x09 as
        // U+2409 and 0x7F as U+2421. The letters between them stay.
        QCOMPARE(model->index(1, 1).data().toString(), u"a\u240Ab\u2409c\u2421"_qs);
        WordListView* list = List(5);
        QTest::qWait(20);
        const QImage screen = OnScreen(list->viewport());
        const QRect hintOf0 = list->visualRect(model->index(0, 1));
        const QRect hintOf1 = list->visualRect(model->index(1, 1));
        // Both hints start with "a" and stand in cells of the same size, so the pictures differ
        // only if something after the first control byte was painted.
        QVERIFY(screen.copy(hintOf0) != screen.copy(hintOf1));
    }

    void aLongHintIsDrawnOnlyAsFarAsItShows() {
        const std::string hint(10'000'000, '\xE0');
        Doc().Words().Append(0, W(u"АБВГДЕЖЗИЙКЛМ;") + hint);
        const QAbstractItemModel* model = List(0)->model();
        // The model hands out a shortened text for display, of kShownCharacters at most. Callers
        // that need the hint itself must read it from the document, as the dialog does here with
        // all ten million characters.
        QCOMPARE(model->index(0, 1).data().toString().size(), WordListModel::kShownCharacters);
        // The dialog still gets all of it.
        Select(0, 0);
        QString inDialog;
        AnswerModal(u"Form2"_qs, [&](QWidget* modal) {
            inDialog = modal->findChild<QLineEdit*>(u"Edit2"_qs)->text();
            modal->close();
        });
        Press("{ENTER}");
        ReturnToMainWindow();
        QCOMPARE(inDialog.size(), qsizetype{10'000'000});
    }

    // A million bad lines would mean a million boxes. The user confirms one, and the second offers
    // a button that skips the rest in silence. The good entry after them all must still be read.
    void aFloodOfMalformedLinesIsSkippedInOneStep() {
        std::string bytes = ScrambleText("OK") + "\r\n";
        const std::string bad = ScrambleText("some text") + "\r\n";
        for (int i = 0; i < 1'000'000; ++i) {
            bytes += bad;
        }
        bytes += ScrambleText(W(u"КОТ,x")) + "\r\n";
        const QString path = Path("text.tvg");
        WriteBytes(path, bytes);
        Form().chooseOpenFile = [path] { return std::optional<QString>(path); };
        int boxes = 0;
        QString skipCaption;
        // OK once by Enter, then the second button by its keyboard mnemonic.
        AnswerModal(u"ShowInfo"_qs, [&](QWidget*) {
            ++boxes;
            // The second box's answer is armed from within the first, before Enter closes that
            // one. More boxes would then find no answer, and the count of 2 shows that none came.
            AnswerModal(u"ShowInfo"_qs, [&](QWidget* box) {
                ++boxes;
                auto* skip = box->findChild<QPushButton*>(u"SkipTheRest"_qs);
                // A missing button gives an empty caption here and fails the comparison after the
                // load, not by a null pointer inside the open box.
                skipCaption = skip ? skip->text() : QString();
                QTest::keyClick(box, Qt::Key_P, Qt::AltModifier);
                // Runs if the key did not close the box: the button is then pressed by focus and
                // Enter, so the load can end either way.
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

    // Plays two parts. Run normally, it writes a big file and starts this same program again under
    // strace, for this one function. The second run finds the file's name in its environment,
    // opens it through the window and meets read errors in the middle. The exit code brings its
    // result back to the first.
    void aReadErrorThroughTheWindowLoadsNothing() {
        // Run again by itself under strace, which fails the reads of the file from the fifth on.
        const QByteArray child = qgetenv("TVG_READ_FAULT_FILE");
        // The child's part. It starts with a word of its own so that the check for empty pages
        // covers both that word and whatever was read before the error.
        if (!child.isEmpty()) {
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
            // Nothing read before the failure may stay in the lists, and the emptied document does
            // not count as changed.
            for (PageIndex page = 0; page < kPageCount; ++page) {
                QCOMPARE(List(page)->model()->rowCount(), 0);
            }
            QVERIFY(!Doc().Modified());
            return;
        }
        // execute() returns a negative number when the program can't be started, so a machine
        // without strace skips the test rather than failing it.
        if (QProcess::execute(u"strace"_qs, {u"-V"_qs}) != 0) {
            QSKIP("strace is not there");
        }
        std::string bytes = ScrambleText("OK") + "\r\n";
        const std::string record = ScrambleText(W(u"КОТ,") + std::string(40, 'h')) + "\r\n";
        // Large enough that the file can't be taken in with the first four reads, as the fault
        // begins at the fifth.
        for (int i = 0; i < 300000; ++i) {
            bytes += record;
        }
        const QString path = Path("big.tvg");
        WriteBytes(path, bytes);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TVG_READ_FAULT_FILE"_qs, path);
        // Leak detection does not work in a traced process and would end the child with an error
        // of its own. The setting has no effect on a build without the sanitizer.
        environment.insert(u"ASAN_OPTIONS"_qs, u"detect_leaks=0:abort_on_error=1"_qs);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -P limits the tracing to calls on this file and the inject rule makes the fifth read of
        // it and all later ones fail with EIO, so the child's other files read normally. -f covers
        // its threads, and the trace itself is thrown away. The function name at the end makes
        // QtTest run this test alone.
        process.start(u"strace"_qs,
                      {u"-f"_qs, u"-qq"_qs, u"-o"_qs, u"/dev/null"_qs, u"-P"_qs, path, u"-e"_qs,
                       u"trace=read"_qs, u"-e"_qs, u"inject=read:error=EIO:when=5+"_qs,
                       QCoreApplication::applicationFilePath(),
                       u"aReadErrorThroughTheWindowLoadsNothing"_qs});
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // QtTest's exit code is the number of failed functions, so 0 means that the child's checks
        // held.
        QCOMPARE(process.exitCode(), 0);
    }

    void theSessionsApprovalLapsesAtTheNextChange() {
        AnswerSavePromptOfUnsavedWork(u"no"_qs);
        // After the answer No the session may end, and the window would now close without asking
        // again. That permission covers the work as it was at this moment.
        QVERIFY(Form().SessionEnding(true));
        ReturnToMainWindow();
        // The logout did not happen; the user goes on working, then closes.
        AddByKeys("абвгдежзийклм{ENTER}x{ENTER}{ENTER}");
        QString seen;
        AnswerModal(
            u"AskYesNo"_qs, [](QWidget* modal) { modal->close(); }, &seen);
        Press("{ESC}");
        QTRY_COMPARE(seen, u"AskYesNo"_qs);
        // Closing the question without an answer means staying, so the window is still there.
        QVERIFY(Form().isVisible());
    }

    void theListsSpeakToAssistiveTechnology() {
        // The interface is asked for once and used to the end: it has to follow rows that come and
        // go, not describe the list as it was at the start.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(List(0));
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::Table);
        // The list has no caption of its own; its spoken name is the same text as its page's tab.
        QCOMPARE(list->text(QAccessible::Name), u"13 букв"_qs);
        QAccessibleTableInterface* table = list->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->columnDescription(0), u"Слово"_qs);
        QCOMPARE(list->child(1)->role(), QAccessible::ColumnHeader);
        QCOMPARE(list->child(1)->text(QAccessible::Name), u"Подсказка"_qs);

        AddByKeys("абвгдежзийклм{ENTER}первая{ENTER}{ENTER}");
        AddByKeys("нопрстуфхцчшщ{ENTER}вторая{ENTER}{ENTER}");
        QCOMPARE(table->rowCount(), 2);
        QAccessibleInterface* cell = table->cellAt(1, 1);
        QVERIFY(cell);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(cell->text(QAccessible::Name), u"вторая"_qs);
        QCOMPARE(table->cellAt(0, 0)->text(QAccessible::Name), u"АБВГДЕЖЗИЙКЛМ"_qs);
        // The children are numbered with the two header cells first, then row by row: 2 + row * 2
        // + column. For row 1, column 1 that is 5, written here as 2 * 2 + 1. child() and
        // indexOfChild() must agree on it.
        QCOMPARE(list->indexOfChild(cell), 2 * 2 + 1);  // after the header's two cells
        QCOMPARE(list->child(2 * 2 + 1), cell);
        QCOMPARE(cell->tableCellInterface()->rowIndex(), 1);
        QVERIFY(cell->rect().isValid());
        // From a point in the middle of the cell's rectangle, as a screen reader following the
        // mouse asks. The rectangle is in screen coordinates.
        QCOMPARE(list->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);

        // The id is kept in place of the pointer, because the cell's interface is gone once its
        // row is. Asking for a dead id gives null, while the old pointer could not be touched at
        // all.
        const QAccessible::Id cellId = QAccessible::uniqueId(cell);
        Select(0, 1);
        // Selecting the row on screen has to show in the table and in the state of each cell.
        QCOMPARE(table->selectedRows(), QList<int>{1});
        QVERIFY(table->cellAt(1, 0)->state().selected);
        QVERIFY(!table->cellAt(0, 0)->state().selected);

        AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); });
        Press("{DEL}");
        ReturnToMainWindow();
        QCOMPARE(table->rowCount(), 1);
        QVERIFY(!QAccessible::accessibleInterface(cellId));  // the removed row's cell is gone
        QCOMPARE(table->cellAt(0, 1)->text(QAccessible::Name), u"первая"_qs);
        // Just one row is left, so row 1 is outside the table and gives null instead of a stale
        // cell.
        QVERIFY(!table->cellAt(1, 0));
    }

    void hintWithSemicolonsIsShownWhole() {
        // Only the first semicolon parts word and hint. The later ones, and the blank after one of
        // them, belong to the hint.
        AddWord(4, u"САЛАТ;блюдо; холодное;летнее");
        const QAbstractItemModel* model = List(4)->model();
        QCOMPARE(model->index(0, 0).data().toString(), u"САЛАТ"_qs);
        QCOMPARE(model->index(0, 1).data().toString(), u"блюдо; холодное;летнее"_qs);
    }

    // Checks the settings while each dialog is open. They are gathered into one bool and compared
    // outside, because a failing QCOMPARE would leave the lambda before close() and the dialog
    // would stay open.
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
            bool checked = false;
            AnswerModal(QString::fromUtf16(d.name), [&](QWidget* modal) {
                auto* dialog = static_cast<QFileDialog*>(modal);
                checked = dialog->windowTitle() == QString::fromUtf16(d.title) &&
                          dialog->nameFilters() ==
                              QStringList{QString::fromUtf16(d.first), u"Все файлы (*.*)"_qs} &&
                          dialog->selectedNameFilter() == QString::fromUtf16(d.first) &&
                          dialog->acceptMode() == d.mode &&
                          dialog->fileMode() == QFileDialog::AnyFile &&
                          dialog->testOption(QFileDialog::DontConfirmOverwrite) &&
                          dialog->defaultSuffix().isEmpty();
                dialog->close();
            });
            // Closing the dialog counts as cancelling and gives std::nullopt.
            QCOMPARE(d.save ? Form().ChooseSaveFile() : Form().ChooseOpenFile(), std::nullopt);
            QVERIFY2(checked, qPrintable(QString::fromUtf16(d.name)));
            // Built for its use and gone after it.
            QVERIFY(!Form().findChild<QFileDialog*>());
        }
    }

    void fileDialogsRememberTheirFilter() {
        AnswerModal(u"OpenDialog1"_qs, [](QWidget* modal) {
            // The dialog is then cancelled, and still its filter counts for the next time.
            static_cast<QFileDialog*>(modal)->selectNameFilter(u"Все файлы (*.*)"_qs);
            modal->close();
        });
        QCOMPARE(Form().ChooseOpenFile(), std::nullopt);
        QString filter;
        AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
            filter = static_cast<QFileDialog*>(modal)->selectedNameFilter();
            modal->close();
        });
        QCOMPARE(Form().ChooseOpenFile(), std::nullopt);
        QCOMPARE(filter, u"Все файлы (*.*)"_qs);
        AnswerModal(u"SaveDialog1"_qs, [&](QWidget* modal) {
            filter = static_cast<QFileDialog*>(modal)->selectedNameFilter();
            modal->close();
        });
        QCOMPARE(Form().ChooseSaveFile(), std::nullopt);
        // The open dialog's choice of all files has not moved over to the save dialog, which
        // starts with its own first filter.
        QCOMPARE(filter, u"Файлы словарей (*.tvg)"_qs);  // each its own
    }

    void saveProposesSlovarThenTheLastPathAndMovesTheCurrentDirectory() {
        QVERIFY(QDir(dir_.path()).mkdir(u"sub"_qs));
        // Has no dot on purpose: the path must come back exactly as typed.
        const QString target = Path("sub/my-dictionary");  // no extension gets added
        QString proposed;
        AnswerModal(u"SaveDialog1"_qs, [&](QWidget* modal) {
            proposed = modal->findChild<QLineEdit*>(u"fileNameEdit"_qs)->text();
            ChoosePath(modal, target);
        });
        QCOMPARE(Form().ChooseSaveFile(), std::optional<QString>(target));
        QCOMPARE(proposed, u"slovar.tvg"_qs);
        // Accepting the dialog moved the current directory to the chosen folder. cleanup() goes
        // back to the starting one.
        QCOMPARE(QDir::currentPath(), Path("sub"));
        QString directory;
        AnswerModal(u"SaveDialog1"_qs, [&](QWidget* modal) {
            proposed = modal->findChild<QLineEdit*>(u"fileNameEdit"_qs)->text();
            // The second time the last name is proposed without its folder, and the folder is
            // where the dialog stands.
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
        // A pattern of "*.*" taken literally would hide this file, as its name has no dot.
        WriteBytes(Path("noext"), "x");
        // Starts as true, so the final check also fails if the answer never ran.
        bool filtered = true;
        AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
            auto* combo = modal->findChild<QComboBox*>(u"fileTypeCombo"_qs);
            combo->setCurrentIndex(1);
            // Setting the index from code emits neither of these signals, which stand for a user's
            // choice, so they are sent by hand for the dialog to react to.
            emit combo->activated(1);
            emit combo->textActivated(combo->itemText(1));
            // An empty list of patterns in the file model means that no name is filtered out.
            filtered = !modal->findChild<QFileSystemModel*>()->nameFilters().isEmpty();
            ChoosePath(modal, Path("noext"));
        });
        QCOMPARE(Form().ChooseOpenFile(), std::optional<QString>(Path("noext")));
        QVERIFY(!filtered);
    }

    // A message has nothing to decide, so Enter and Esc must both close it.
    void showInfoBox_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("Enter") << u"{ENTER}"_qs;
        QTest::newRow("Esc") << u"{ESC}"_qs;
    }
    void showInfoBox() {
        QFETCH(QString, keys);
        bool checked = false;
        AnswerModal(u"ShowInfo"_qs, [&](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            // The properties are read while the box is open, before the key closes it; `checked`
            // stays false if another window came instead.
            checked = box->windowTitle() == ApplicationTitle() && box->text() == u"текст"_qs &&
                      box->icon() == QMessageBox::NoIcon && box->buttons().size() == 1;
            TypeKeys(keys);
        });
        ShowInfoBox(u"текст"_qs);
        QVERIFY(checked);
        QCOMPARE(ApplicationTitle(), u"windows_test"_qs);
    }

    void boxesAreAsWideAsTheirTitleBars() {
        // A window manager's title bar holds an icon and three buttons beside the title.
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        titleFont.setBold(true);
        const auto wide = [&titleFont](QWidget* box) {
            return box->width() >=
                   QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + 4 * 24;
        };
        bool infoWide = false;
        AnswerModal(u"ShowInfo"_qs, [&](QWidget* box) {
            infoWide = wide(box);
            Press("{ENTER}");
        });
        // A text of one character leaves the box as narrow as it gets, so its width can't come
        // from the text.
        ShowInfoBox(u"!"_qs);
        QVERIFY(infoWide);
        bool questionWide = false;
        AnswerModal(u"AskYesNo"_qs, [&](QWidget* box) {
            questionWide = wide(box);
            Press("{ESC}");
        });
        AskYesNoBox(u"?"_qs);
        QVERIFY(questionWide);
    }

    // Three outcomes, not two: Esc says No, while closing by the title bar gives None. Commands
    // that ask depend on the difference, as None stops them and No lets them go on. The answers
    // travel through the table as int.
    void askYesNoBox_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::newRow("Enter is Yes") << u"{ENTER}"_qs << int(Answer::Yes);
        QTest::newRow("Esc is No") << u"{ESC}"_qs << int(Answer::No);
        QTest::newRow("the title bar's close is neither") << u"close"_qs << int(Answer::None);
        QTest::newRow("the No button") << u"no"_qs << int(Answer::No);
    }
    void askYesNoBox() {
        QFETCH(QString, how);
        QFETCH(int, answer);
        bool checked = false;
        AnswerModal(u"AskYesNo"_qs, [&](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            // The button must have the focus as well as being the default: Enter goes to the
            // focused one.
            checked = box->windowTitle() == u"Confirm"_qs && box->icon() == QMessageBox::Question &&
                      box->defaultButton() == box->button(QMessageBox::Yes) &&
                      QApplication::focusWidget() == box->button(QMessageBox::Yes);
            if (how == u"close") {
                box->close();
            } else if (how == u"no") {
                Click(box, QMessageBox::No);
            } else {
                TypeKeys(how);
            }
        });
        QCOMPARE(int(AskYesNoBox(u"вопрос?"_qs)), answer);
        QVERIFY(checked);
    }

    void closingAsksAndStaysOpenUnlessTheAnswerLetsItGo_data() { SavePromptAnswers(); }
    void closingAsksAndStaysOpenUnlessTheAnswerLetsItGo() {
        QFETCH(QString, answer);
        QFETCH(bool, goesOn);
        AnswerSavePromptOfUnsavedWork(answer);
        // Returns after the question has been answered, so the window's state can be checked right
        // away. A window that may go is hidden, not destroyed, which keeps Form() usable.
        Form().close();
        QCOMPARE(Form().isVisible(), !goesOn);
    }

    void sessionEndAsksAsClosingDoes_data() { SavePromptAnswers(); }
    void sessionEndAsksAsClosingDoes() {
        QFETCH(QString, answer);
        QFETCH(bool, goesOn);
        QString seen;
        AnswerSavePromptOfUnsavedWork(answer, &seen);
        // The argument says whether the user may be asked; the result is whether the session may
        // end. The two must match the same table of answers that closing uses.
        QCOMPARE(Form().SessionEnding(true), goesOn);
        QCOMPARE(seen, u"AskYesNo"_qs);
        ReturnToMainWindow();
        // After No the window closes as the session ends, without asking a second time.
        QObject guard;  // the timer goes with this test
        // For the cases where the session was held back, closing asks again and this timer
        // dismisses the question, so the window stays. After No there should be no question; if
        // one came, it would be dismissed in the same way and the window would wrongly stay
        // visible.
        QTimer::singleShot(300, &guard, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        Form().close();
        QCOMPARE(Form().isVisible(), !goesOn);
    }

    void sessionEndThatMayNotAskEndsAtOnce() {
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;x");
        Doc().History().resetClean();
        // With false no box may open, even with unsaved work, and the answer is yes at once.
        QVERIFY(Form().SessionEnding(false));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A user's path through the program, by keyboard only.
    void endToEndByKeyboard() {
        const QString path = Path("words.tvg");
        AnswerModal(u"Form2"_qs,
                    [](QWidget*) { Press("абвгдежзийклм{ENTER}подсказка{ENTER}{ENTER}"); });
        Press("{INS}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(0), 1);
        QCOMPARE(List(0)->model()->rowCount(), 1);
        QVERIFY(Doc().Modified());

        AnswerModal(u"SaveDialog1"_qs, [path](QWidget* modal) { ChoosePath(modal, path); });
        Press("{CTRL+S}");
        ReturnToMainWindow();
        QVERIFY(!Doc().Modified());
        // The whole file: the "OK" line and one entry, with a comma where the document has a
        // semicolon.
        QCOMPARE(ReadBytes(path), ScrambleText("OK") + "\r\n" +
                                      ScrambleText(W(u"АБВГДЕЖЗИЙКЛМ,подсказка")) + "\r\n");

        Press("{CTRL+N}");  // saved: no question
        QCOMPARE(List(0)->model()->rowCount(), 0);

        AnswerModal(u"OpenDialog1"_qs, [path](QWidget* modal) { ChoosePath(modal, path); });
        Press("{CTRL+O}");
        ReturnToMainWindow();
        QCOMPARE(List(0)->model()->rowCount(), 1);
        // Column 1 is the hint, so the entry came back from the file in both its parts.
        QCOMPARE(List(0)->model()->index(0, 1).data().toString(), u"подсказка"_qs);

        Press("{ESC}");
        QVERIFY(!Form().isVisible());
    }

    // The entries of a page, as the list shows them.
    QStringList Shown(PageIndex page) {
        QStringList rows;
        // Read through the view's model, so the result has the rows that are seen, in the order
        // seen. With a filter on, these are fewer than the document holds.
        QAbstractItemModel* model = List(page)->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            rows << model->index(row, 0).data().toString() + u';' +
                        model->index(row, 1).data().toString();
        }
        return rows;
    }

    void theWordDialogsMessagesGoWhereTheCommandsGo() {
        // Set before the dialog opens. The message about the missing word is then collected; a
        // real box would open on top of the dialog and wait.
        Form().infos = QStringList();
        AnswerModal(u"Form2"_qs, [](QWidget* modal) {
            modal->findChild<QPushButton*>(u"Button1"_qs)->click();  // OK without a word
            Press("{ESC}");
        });
        Press("{INS}");
        ReturnToMainWindow();
        QCOMPARE(*Form().infos, QStringList{TForm2::NoWordMessage()});
    }

    // Each row has the command, the name of the step in the Undo and Redo texts, the list
    // afterwards and the row of the step. The list before is the same for all three: КОТ, ДОМ,
    // ЛЕС.
    void undoAndRedoEveryCommand_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("row");  // the step's row, selected after undo and redo
        QTest::newRow("Add") << u"add"_qs << u"добавление слова"_qs
                             << QStringList{u"КОТ;зверь"_qs, u"ДОМ;жильё"_qs, u"ЛЕС;деревья"_qs,
                                            u"СОК;питьё"_qs}
                             << 3;
        QTest::newRow("Change") << u"change"_qs << u"изменение слова"_qs
                                << QStringList{u"КОТ;зверь"_qs, u"ЛУК;овощ"_qs, u"ЛЕС;деревья"_qs}
                                << 1;
        QTest::newRow("Delete") << u"delete"_qs << u"удаление слова"_qs
                                << QStringList{u"КОТ;зверь"_qs, u"ЛЕС;деревья"_qs} << 1;
    }
    void undoAndRedoEveryCommand() {
        QFETCH(QString, command);
        QFETCH(QString, step);
        QFETCH(QStringList, after);
        QFETCH(int, row);
        for (const char16_t* entry : {u"КОТ;зверь", u"ДОМ;жильё", u"ЛЕС;деревья"}) {
            AddWord(5, entry);
        }
        const QStringList before = Shown(5);
        // The three words are in the list, yet there is nothing to undo, as AddWord leaves the
        // history alone. So the command under test is the first step in it.
        QVERIFY(!Action("Undo1")->isEnabled() && !Action("Redo1")->isEnabled());
        QCOMPARE(Action("Undo1")->text(), u"Отменить"_qs);
        Select(5, 1);
        ReturnToMainWindow();
        if (command == u"add") {
            AddByKeys("сок{ENTER}питьё{ENTER}{ENTER}");
        } else if (command == u"change") {
            AnswerModal(u"Form2"_qs, [](QWidget*) { Press("{BS}лук{ENTER}овощ{ENTER}{ENTER}"); });
            Press("{ENTER}");
            ReturnToMainWindow();
        } else {
            AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); });
            Press("{DEL}");
            ReturnToMainWindow();
        }
        QCOMPARE(Shown(5), after);
        QVERIFY(Doc().Modified());
        QVERIFY(Action("Undo1")->isEnabled());
        QCOMPARE(Action("Undo1")->text(), u"Отменить "_qs + step);

        // Undo from another page, by its key: the step's page comes back with its row.
        Pages()->setCurrentIndex(0);
        Press("{CTRL+Z}");
        QCOMPARE(Shown(5), before);
        QCOMPARE(Pages()->currentIndex(), 5);
        // Undoing the add takes row 3 away, and of the three rows left the last is selected:
        // min(3, 2) = 2. After a change or a delete the row itself exists again: min(1, 2) = 1.
        QCOMPARE(List(5)->SelectedRow(), std::min(row, static_cast<int>(before.size()) - 1));
        // Unlike the words of the save prompt tests, no resetClean() came in between, so the
        // starting point still counts as saved and undo leads back to it.
        QVERIFY(!Doc().Modified());  // back where it started
        QVERIFY(!Action("Undo1")->isEnabled());
        QCOMPARE(Action("Redo1")->text(), u"Повторить "_qs + step);
        CheckListOnScreen(5);

        // Redo from the popup menu, then undo and redo again by the other keys.
        Pages()->setCurrentIndex(0);
        // Place 5 is Redo: the popup's separator counts as an item. Page 0 is in front, so the
        // redo, too, has to bring page 5 back.
        Popup()->actions().at(5)->trigger();
        QCOMPARE(Shown(5), after);
        QCOMPARE(Pages()->currentIndex(), 5);
        // After redoing the add there are four rows and row 3 is selected; after the delete two
        // are left and min(1, 1) picks the one that moved up.
        QCOMPARE(List(5)->SelectedRow(), std::min(row, static_cast<int>(after.size()) - 1));
        QVERIFY(Doc().Modified());
        Action("Undo1")->trigger();  // the menu item
        QCOMPARE(Shown(5), before);
        Press("{CTRL+SHIFT+Z}");
        QCOMPARE(Shown(5), after);
        Press("{CTRL+Z}");
        Press("{CTRL+Y}");
        QCOMPARE(Shown(5), after);
        QVERIFY(!Action("Redo1")->isEnabled());
        // With nothing left to redo, the item loses the step's name along with its enabled state.
        QCOMPARE(Action("Redo1")->text(), u"Повторить"_qs);
    }

    // Types into the find field, as a user does (through the clipboard's way: text at once).
    void TypeFind(const QString& text) {
        auto* edit = Find<QLineEdit>("FindEdit1");
        // Selecting everything first makes insert() replace the old text in a single change, so
        // the filter runs once with the final text. An empty text deletes the selection and leaves
        // the field empty.
        edit->selectAll();
        edit->insert(text);
    }
    // Numbers as Russian text groups them, so the expected labels follow the same rule if a test
    // uses counts of a thousand and more.
    static QString Grouped(int n) { return QLocale(QLocale::Russian, QLocale::Russia).toString(n); }

    // While a filter is on, the view's rows and the document's rows have different numbers.
    // Delete, undo, change and the closing of the find bar are each checked to act on the entry
    // that is seen, not on the one with the same number in the document.
    void findFiltersTheListAndTheCommandsActOnWhatIsSeen() {
        for (const char16_t* entry :
             {u"КОТ;зверь", u"ДОМ;жильё", u"КОМ;снега", u"ЛЕС;деревья", u"КОТ;кот в сапогах"}) {
            AddWord(5, entry);
        }
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;кот");
        Select(5, 0);
        ReturnToMainWindow();
        QVERIFY(!Find<QWidget>("FindBar1")->isVisible());
        QCOMPARE(Find<QLabel>("Counts1")->text(),
                 u"Слов: "_qs + Grouped(5) + u" · всего: "_qs + Grouped(6));
        Press("{CTRL+F}");
        QVERIFY(Find<QWidget>("FindBar1")->isVisible());
        QCOMPARE(Focused(), u"FindEdit1"_qs);
        // In a word the question mark stands for any one letter.
        TypeFind(u"ко?"_qs);  // КОТ, КОМ, КОТ — and the hint "кот в сапогах" has no "ко?"
        QCOMPARE(Shown(5),
                 (QStringList{u"КОТ;зверь"_qs, u"КОМ;снега"_qs, u"КОТ;кот в сапогах"_qs}));
        QCOMPARE(Find<QLabel>("FindCount1")->text(), u"3 из 5"_qs);
        CheckListOnScreen(5);
        // Delete the entry seen second: КОМ, row 2 of the list.
        List(5)->selectRow(1);
        AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); });
        Press("{DEL}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(5), 4);
        QCOMPARE(Shown(5), (QStringList{u"КОТ;зверь"_qs, u"КОТ;кот в сапогах"_qs}));
        QCOMPARE(Find<QLabel>("FindCount1")->text(), u"2 из 4"_qs);
        Press("{CTRL+Z}");  // it comes back, seen and selected
        QCOMPARE(Shown(5),
                 (QStringList{u"КОТ;зверь"_qs, u"КОМ;снега"_qs, u"КОТ;кот в сапогах"_qs}));
        QCOMPARE(List(5)->SelectedRow(), 1);
        // Change the last one seen into a word that doesn't match: it stays in sight.
        List(5)->selectRow(2);
        AnswerModal(u"Form2"_qs, [](QWidget*) { Press("{BS}сад{ENTER}{ENTER}{ENTER}"); });
        Press("{ENTER}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Get(5, 4), W(u"САД;кот в сапогах"));
        QCOMPARE(Shown(5).last(), u"САД;кот в сапогах"_qs);
        // The hint matches any case; the page change takes the text along.
        Find<QLineEdit>("FindEdit1")->setFocus();
        // Capitals in the text still find the hint "кот в сапогах", now on the entry САД.
        // КОТ;зверь matches by its word, and the other entries by neither.
        TypeFind(u"КОТ"_qs);
        QCOMPARE(Shown(5), (QStringList{u"КОТ;зверь"_qs, u"САД;кот в сапогах"_qs}));
        Pages()->setCurrentIndex(0);
        QCOMPARE(Shown(0), (QStringList{u"АБВГДЕЖЗИЙКЛМ;кот"_qs}));
        QCOMPARE(Shown(5).size(), 5);  // the page left shows all again
        // The first number is that of the page in front, the second that of all pages: one word
        // here and five on page 5.
        QCOMPARE(Find<QLabel>("Counts1")->text(),
                 u"Слов: "_qs + Grouped(1) + u" · всего: "_qs + Grouped(6));
        Pages()->setCurrentIndex(5);
        List(5)->selectRow(1);  // САД
        // Esc closes the field, not the program; the entry stays selected and in view.
        Find<QLineEdit>("FindEdit1")->setFocus();
        Press("{ESC}");
        QVERIFY(Form().isVisible());
        QVERIFY(!Find<QWidget>("FindBar1")->isVisible());
        QCOMPARE(Shown(5).size(), 5);
        // Seen as row 1 under the filter, САД is row 4 of the document. With the filter gone the
        // view's numbers are the document's again, so the same entry must be selected and scrolled
        // to as row 4.
        QCOMPARE(SelectedRowOf(5), 4);
        QCOMPARE(Focused(), List(5)->objectName());
        QVERIFY(List(5)->viewport()->rect().contains(
            List(5)->visualRect(List(5)->model()->index(4, 0))));
    }
    // Gives the row in the document, where the list's own SelectedRow() counts the rows seen. In
    // the test of repeats, the seen row 1 is row 4 here.
    int SelectedRowOf(PageIndex page) { return Form().SelectedRow(page); }

    void aGrowingTextShowsWhatTheWholeTextWould() {
        for (const char16_t* entry :
             {u"КОТ;зверь", u"ДОМ;жильё", u"КОМ;снега", u"ЛЕС;кора", u"РОК;судьба"}) {
            AddWord(5, entry);
        }
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        TypeFind(u"к"_qs);
        // КОТ, КОМ and РОК have the letter in the word and ЛЕС in its hint "кора"; ДОМ;жильё has
        // none.
        QCOMPARE(Shown(5).size(), 4);
        AddByKeys("сад{ENTER}цветы{ENTER}{ENTER}");  // added while filtered: kept in sight
        QCOMPARE(Shown(5).last(), u"САД;цветы"_qs);
        Find<QLineEdit>("FindEdit1")->setFocus();
        // A longer text can only match a part of what the shorter one did, so the search may start
        // from the previous matches. САД, kept in sight after it was added, does not match and
        // must go now.
        TypeFind(u"ко"_qs);  // searched among the previous matches
        const QStringList grown = Shown(5);
        QCOMPARE(grown, (QStringList{u"КОТ;зверь"_qs, u"КОМ;снега"_qs, u"ЛЕС;кора"_qs}));
        // Emptying the field in between drops the previous matches, so the same text is looked up
        // in the whole page. Both ways must give the same rows in the same order.
        TypeFind(QString());
        TypeFind(u"ко"_qs);  // searched afresh
        QCOMPARE(Shown(5), grown);
    }

    void theWordDialogSaysWhenTheWordIsAlreadyThere() {
        AddWord(5, u"КОТ;зверь");
        AddWord(5, u"КОТ;в сапогах");
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;другая страница");
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        QString note;
        AnswerModal(u"Form2"_qs, [&note](QWidget* modal) {
            // The word is typed in small letters and still found twice among the capitals of this
            // page. The entry on the other page does not count.
            Press("кот");
            auto* label = modal->findChild<QLabel*>(u"Label4"_qs);
            // Read while the dialog is open; a hidden label counts as no note.
            note = label->isVisible() ? label->text() : QString();
            Press("{ENTER}ещё один{ENTER}{ENTER}");
        });
        Press("{INS}");
        ReturnToMainWindow();
        QCOMPARE(note, u"уже есть: 2"_qs);
        QCOMPARE(Doc().Words().Count(5), 3);  // duplicates stay allowed
    }

    void repeatsShowEachGroupTogether() {
        for (const char16_t* entry : {u"КОТ;1", u"ДОМ;2", u"КОТ;3", u"ЛЕС;4", u"ДОМ;5", u"КОТ;6"}) {
            AddWord(5, entry);
        }
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        Find<QCheckBox>("Repeats1")->setChecked(true);
        // Groups come in the order of their first entry, КОТ before ДОМ, and inside a group the
        // document's order holds: 1, 3, 6, then 2, 5. ЛЕС occurs once and is left out.
        QCOMPARE(Shown(5),
                 (QStringList{u"КОТ;1"_qs, u"КОТ;3"_qs, u"КОТ;6"_qs, u"ДОМ;2"_qs, u"ДОМ;5"_qs}));
        TypeFind(u"д"_qs);
        QCOMPARE(Shown(5), (QStringList{u"ДОМ;2"_qs, u"ДОМ;5"_qs}));
        // The commands reach the list rows behind what is seen.
        List(5)->selectRow(1);
        // The seen order is not the document's here: the second row seen is ДОМ;5, which is row 4
        // of the document.
        QCOMPARE(Form().SelectedRow(5), 4);
    }

    // Starts the program anew with a spelling check (the real dictionary, or none).
    void RestartWithSpelling(SpellingService* spelling) {
        // The old window is destroyed before the new one is built. Pointers to widgets and words
        // added before this call are gone, so tests call it first.
        program_.reset();
        program_ = std::make_unique<Program>(spelling);
        Form().show();
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
    }

    // Puts the spelling filter together with the other two, the text and the repeats, and switches
    // each on and off in turn. The result must depend on the present settings alone, not on the
    // order in which they were made.
    void unknownShowsOnlyWordsTheDictionaryDoesNotKnow() {
        RestartWithSpelling(&RussianSpelling());
        for (const char16_t* entry : {u"КОТ;зверь", u"КЫТ;опечатка", u"ДОМ;жильё", u"ЧПУ;станок",
                                      u"ЫЫЫ;нет такого", u"КИТ;зверь", u"КЫТ;снова"}) {
            AddWord(5, entry);
        }
        AddWord(1, u"ПРЕДПРИЯТИЕ;фирма");
        AddWord(1, u"ПРЕДПРЕЯТИЕ;опечатка");
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        auto* unknown = Find<QCheckBox>("Unknown1");
        QVERIFY(unknown->isVisible());
        QVERIFY(!unknown->isChecked());
        unknown->setChecked(true);
        // A few words are judged at once.
        QCOMPARE(Shown(5),
                 (QStringList{u"КЫТ;опечатка"_qs, u"ЫЫЫ;нет такого"_qs, u"КЫТ;снова"_qs}));
        QCOMPARE(Find<QLabel>("FindCount1")->text(), u"3 из 7"_qs);
        CheckListOnScreen(5);
        Find<QLineEdit>("FindEdit1")->setFocus();
        const QStringList all = {u"КЫТ;опечатка"_qs, u"ЫЫЫ;нет такого"_qs, u"КЫТ;снова"_qs};
        TypeFind(u"ы"_qs);
        QCOMPARE(Shown(5), all);
        TypeFind(u"кы"_qs);  // a growing text
        QCOMPARE(Shown(5), (QStringList{u"КЫТ;опечатка"_qs, u"КЫТ;снова"_qs}));
        unknown->setChecked(false);
        // Unchecking changes nothing here, as the two entries are the only ones on the page with
        // "кы".
        QCOMPARE(Shown(5), (QStringList{u"КЫТ;опечатка"_qs, u"КЫТ;снова"_qs}));
        TypeFind(u"к"_qs);  // words with К and hints with к
        // Six of seven: КОТ, КИТ and both КЫТ by the word, ЧПУ;станок and ЫЫЫ;нет такого by the
        // hint. Just ДОМ;жильё has no such letter.
        QCOMPARE(Shown(5).size(), 6);
        unknown->setChecked(true);
        QCOMPARE(Shown(5), all);
        unknown->setChecked(false);  // all the matches again, not those of the last filter
        QCOMPARE(Shown(5).size(), 6);
        TypeFind(QString());
        unknown->setChecked(true);
        Find<QCheckBox>("Repeats1")->setChecked(true);
        // Both conditions must hold: КЫТ is unknown and repeated, while ЫЫЫ is unknown but occurs
        // once and drops out.
        QCOMPARE(Shown(5), (QStringList{u"КЫТ;опечатка"_qs, u"КЫТ;снова"_qs}));
        Find<QCheckBox>("Repeats1")->setChecked(false);
        // The other page, and a typo added there stays in sight.
        Pages()->setCurrentIndex(1);
        QCOMPARE(Shown(1), (QStringList{u"ПРЕДПРЕЯТИЕ;опечатка"_qs}));
        AddByKeys("предприятия{ENTER}фирмы{ENTER}{ENTER}");
        // A newly added entry stays in sight while the filter is on, just as with the text filter.
        QCOMPARE(Shown(1).last(), u"ПРЕДПРИЯТИЯ;фирмы"_qs);
        // Esc closes the field; the page shows all again.
        Find<QLineEdit>("FindEdit1")->setFocus();
        Press("{ESC}");
        // The two words added at the start and the one typed above.
        QCOMPARE(Shown(1).size(), 3);
    }

    // Large pages are judged in the background with a progress bar, small numbers of words at
    // once. Three things are pinned here: the list stays as it was until the verdicts are in,
    // changes made in the meantime are taken into account, and verdicts already reached are not
    // worked out again.
    void aBigPageIsJudgedOffTheWindowsThreadAndKept() {
        RestartWithSpelling(&RussianSpelling());
        // 20,000 words of five letters, most of them no words at all.
        std::mt19937 random(11);
        // A template: the five dashes are overwritten in each round, and ";x" stays as the hint.
        std::string entry = "-----;x";
        for (int i = 0; i < 20000; ++i) {
            for (int k = 0; k < 5; ++k) {
                // In the Windows-1251 encoding the 32 bytes from 0xC0 are the capital letters А to
                // Я, so each byte drawn is a letter.
                entry[static_cast<std::size_t>(k)] = static_cast<char>(0xC0 + random() % 32);
            }
            Doc().Words().Append(4, entry);
        }
        Doc().Words().Append(4, W(u"ПАРИЖ;город"));
        Pages()->setCurrentIndex(4);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        Find<QCheckBox>("Unknown1")->setChecked(true);
        auto* progress = Find<QProgressBar>("SpellProgress1");
        QVERIFY(progress->isVisible());
        QVERIFY(Find<QToolButton>("SpellCancel1")->isVisible());
        QVERIFY(!Find<QLabel>("FindCount1")->isVisible());
        QCOMPARE(List(4)->model()->rowCount(), 20001);  // as it was, until the verdicts are in
        // The scan needs the event loop to report back, so this waits with it running, for 20
        // seconds at most.
        QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 20000);
        QVERIFY(Find<QLabel>("FindCount1")->isVisible());
        // Each word as the dictionary judges it.
        const auto expected = [this] {
            // Asks the dictionary directly, word by word, and so gives the right answer without
            // the filter's own path. It reads the document at the time of the call, which lets it
            // serve again after each change.
            Speller& speller = *RussianSpelling().Now();
            QStringList rows;
            for (int row = 0; row < Doc().Words().Count(4); ++row) {
                const std::string_view shown = Doc().Words().Get(4, row);
                // The entry's first five bytes are the word, as one letter is one byte; the
                // semicolon and the hint follow.
                if (!speller.KnowsWord(shown.substr(0, 5))) {
                    rows << DecodeCp1251(shown);
                }
            }
            return rows;
        };
        const QStringList unknownRows = expected();
        // A check on the test itself: random letters hit some real words, but few. If nearly all
        // or nearly none were unknown, the comparison below would prove little.
        QVERIFY(unknownRows.size() > 15000 && unknownRows.size() < 20000);
        QVERIFY(!unknownRows.contains(u"ПАРИЖ;город"_qs));
        QCOMPARE(Shown(4), unknownRows);
        CheckListOnScreen(4);
        // More words than are judged at once, and the page changed while they are judged: it
        // is filtered as it is when their verdicts are in.
        Find<QCheckBox>("Unknown1")->setChecked(false);
        // The 20,001 words from before already have their verdicts; these thousand new ones are
        // enough for another scan with its progress bar.
        for (int i = 0; i < 1000; ++i) {
            for (int k = 0; k < 5; ++k) {
                entry[static_cast<std::size_t>(k)] = static_cast<char>(0xC0 + random() % 32);
            }
            Doc().Words().Append(4, entry);
        }
        Find<QCheckBox>("Unknown1")->setChecked(true);
        QVERIFY(progress->isVisible());
        // Two changes in the middle of the scan: one entry more at the end, and one less near the
        // top, which moves up the rows after it. Verdicts tied to row numbers would now sit on the
        // wrong words.
        Doc().Words().Append(4, W(u"ЫЫЫЪЪ;опечатка"));
        Doc().Words().Remove(4, 5);
        QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 20000);
        QCOMPARE(Shown(4), expected());
        QCOMPARE(Shown(4).last(), u"ЫЫЫЪЪ;опечатка"_qs);
        // Kept: shown again at once, the changed entry being the one word judged anew (here,
        // without a scan and its progress bar).
        Find<QCheckBox>("Unknown1")->setChecked(false);
        // The first replacement is unknown to the dictionary and must be the first row shown; the
        // second is a real word and must be missing. Verdicts kept by row would show the old
        // answers for both.
        Doc().Words().Replace(4, 0, W(u"ЫЫЫЫЫ;опечатка"));
        Doc().Words().Replace(4, 1, W(u"ЗАМОК;крепость"));
        Find<QCheckBox>("Unknown1")->setChecked(true);
        QVERIFY(!progress->isVisible());
        QCOMPARE(Shown(4).first(), u"ЫЫЫЫЫ;опечатка"_qs);
        QVERIFY(!Shown(4).contains(u"ЗАМОК;крепость"_qs));
        QCOMPARE(Shown(4), expected());
    }

    // Ends a running scan in two ways and checks the same things after each: no scan is left
    // running in the service, and the page shows all its entries.
    void aScanIsCancelledByItsButtonAndByEsc() {
        RestartWithSpelling(&RussianSpelling());
        std::mt19937 random(12);
        std::string entry = "-------------;x";
        for (int i = 0; i < 300000; ++i) {  // seconds of work
            // Page 0 takes 13-letter words, so thirteen dashes are replaced in each entry.
            for (int k = 0; k < 13; ++k) {
                entry[static_cast<std::size_t>(k)] = static_cast<char>(0xC0 + random() % 32);
            }
            Doc().Words().Append(0, entry);
        }
        Pages()->setCurrentIndex(0);
        ReturnToMainWindow();
        Press("{CTRL+F}");
        auto* unknown = Find<QCheckBox>("Unknown1");
        unknown->setChecked(true);
        auto* progress = Find<QProgressBar>("SpellProgress1");
        QVERIFY(progress->isVisible());
        // Waits for the first progress, so the button stops a scan that is under way and not one
        // still about to start.
        QTRY_VERIFY(progress->value() > 0);
        QTest::mouseClick(Find<QToolButton>("SpellCancel1"), Qt::LeftButton);
        QVERIFY(!progress->isVisible());
        QVERIFY(!unknown->isChecked());
        // Zero means that no scan is running. Hiding the bar alone would not do: the work itself
        // has to have stopped by the time the click returns.
        QCOMPARE(RussianSpelling().RunningScan(), quint64{0});
        QCOMPARE(List(0)->model()->rowCount(), 300000);
        // The cancel button goes away with the bar, so the focus is moved to the find field, where
        // typing can go on.
        QCOMPARE(Focused(), u"FindEdit1"_qs);
        // Again, and Esc: the bar closes and the scan ends with it.
        unknown->setChecked(true);
        QVERIFY(progress->isVisible());
        Find<QLineEdit>("FindEdit1")->setFocus();
        Press("{ESC}");
        QVERIFY(!Find<QWidget>("FindBar1")->isVisible());
        QCOMPARE(RussianSpelling().RunningScan(), quint64{0});
        QCOMPARE(List(0)->model()->rowCount(), 300000);
    }

    void withoutADictionarySpellingIsOffAndSaidSoOnce() {
        QVERIFY(QDir(dir_.path()).mkpath(u"no-dictionaries"_qs));
        // The service gets this one empty folder as the only place to look, so it finds no
        // dictionary even on a machine that has one.
        spellingOff_ = std::make_unique<SpellingService>(
            std::vector<std::string>{Path("no-dictionaries").toStdString()});
        RestartWithSpelling(spellingOff_.get());
        // Retried, as the message may come some time after the window is shown.
        QTRY_COMPARE(Form().statusBar()->currentMessage(),
                     u"Проверка правописания выключена: нет словаря русского языка (ru_RU)"_qs);
        // In place of the counts, not over them; they come back when it goes.
        QVERIFY(!Find<QLabel>("Counts1")->isVisible());
        Form().statusBar()->clearMessage();
        QVERIFY(Find<QLabel>("Counts1")->isVisible());
        Press("{CTRL+F}");
        // findChild and not Find, which would end the run for a widget that is rightly missing.
        // Without a dictionary the box and the bar are not built at all.
        QVERIFY(!Form().findChild<QCheckBox*>(u"Unknown1"_qs));
        QVERIFY(!Form().findChild<QProgressBar*>());
        QCOMPARE(Find<QLineEdit>("FindEdit1")->geometry(), QRect(0, 2, 200, 22));
        // With no spelling box the two fields stand side by side: 200 pixels for the text, a gap
        // of 6, then the box at 206.
        QCOMPARE(Find<QCheckBox>("Repeats1")->geometry(), QRect(206, 2, 80, 22));
        QCOMPARE(program_->Form2.size(), QSize(265, 143));
    }

    void theListsGrowWithTheWindow() {
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;подсказка");
        const QSize start = Form().size();
        // All the expected sizes are those of the layout test plus 200 and 100: the pages grow
        // from 385 by 377 to 585 by 477, the list from 345 by 325 to 545 by 425. The whole gain in
        // width goes to the hint column, 300 to 500.
        Form().resize(start + QSize(200, 100));
        QTRY_COMPARE(Form().centralWidget()->size(), QSize(656, 480));
        QCOMPARE(Pages()->geometry(), QRect(68, 0, 585, 477));
        QCOMPARE(List(0)->geometry(), QRect(16, 12, 545, 425));
        QCOMPARE(List(0)->horizontalHeader()->sectionSize(1), 500);  // the hint column
        QCOMPARE(List(0)->horizontalHeader()->sectionSize(0), 150);  // the word column stays
        CheckListOnScreen(0);
        // The find bar sits below the pages at any size.
        Press("{CTRL+F}");
        // QRect::bottom() is the last pixel inside, so 476 is the same lower edge as the height of
        // 477 that the pages had. The bar takes its 26 pixels from them.
        QCOMPARE(Find<QWidget>("FindBar1")->geometry().bottom(), 476);
        QCOMPARE(Pages()->geometry().height(), 477 - 26);
        Press("{ESC}");
        // Never smaller than at the start; maximised, as big as the screen lets it.
        Form().resize(start - QSize(100, 100));
        QTRY_COMPARE(Form().size(), start);
        QCOMPARE(Pages()->geometry(), QRect(68, 0, 385, 377));
        Form().showMaximized();
        QTRY_VERIFY(Form().centralWidget()->width() > 456);
        // The gap at the right is the one from the start: 68 + 385 - 1 = 452, four less than the
        // width of 456. The maximised size depends on the screen, so only this relation is
        // checked.
        QCOMPARE(Pages()->geometry().right(), Form().centralWidget()->width() - 4);
    }

    // Saved is a point in the undo history, not a flag that each change sets. Undo and redo can
    // lead away from it and back, and both the title's mark and the save question have to follow.
    void theSavedStateFollowsTheHistory() {
        // This word was there before the history began, so undoing all steps still leaves it.
        AddWord(5, u"КОТ;зверь");
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        AddByKeys("дом{ENTER}жильё{ENTER}{ENTER}");
        QVERIFY(Doc().Modified());
        AnswerModal(u"SaveDialog1"_qs,
                    [this](QWidget* modal) { ChoosePath(modal, Path("history.tvg")); });
        Press("{CTRL+S}");
        ReturnToMainWindow();
        QVERIFY(!Doc().Modified());
        QVERIFY(Action("Undo1")->isEnabled());  // saving keeps the history
        Press("{CTRL+Z}");                      // past the save: unsaved again
        QVERIFY(Doc().Modified());
        QVERIFY(Form().isWindowModified());
        Press("{CTRL+Y}");  // back to what was saved: New asks nothing
        QVERIFY(!Doc().Modified());
        QVERIFY(!Form().isWindowModified());
        // Leaves the saved point once more, so that New below has something to ask about.
        Press("{CTRL+Z}");
        // Away from the saved state again, New asks; and New starts a new history.
        QString seen;
        AnswerModal(
            u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::No); }, &seen);
        Press("{CTRL+N}");
        ReturnToMainWindow();
        QCOMPARE(seen, u"AskYesNo"_qs);
        QVERIFY(!Action("Undo1")->isEnabled() && !Action("Redo1")->isEnabled());
        QVERIFY(!Doc().Modified());
        // Open, too.
        AddByKeys("сок{ENTER}питьё{ENTER}{ENTER}");
        // The word just added is unsaved, so opening asks first. The path is given directly and no
        // file dialog comes.
        AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::No); });
        Form().OpenFile(Path("history.tvg"));
        ReturnToMainWindow();
        QVERIFY(!Action("Undo1")->isEnabled());
        // As the file was saved: ДОМ is in it, although the word was undone in the window
        // afterwards.
        QCOMPARE(Shown(5), (QStringList{u"КОТ;зверь"_qs, u"ДОМ;жильё"_qs}));
        // Closing after undoing back to the opened state asks nothing.
        AddByKeys("лес{ENTER}деревья{ENTER}{ENTER}");
        Press("{CTRL+Z}");
        // No answer is armed: a question here would stop the close and the window would stay
        // visible.
        Press("{ESC}");
        QVERIFY(!Form().isVisible());
    }

    // Two paths the dialog can hand over that still can't be read. In both cases one message is
    // shown, the document is empty and the window goes on working.
    void openingWhatCannotBeReadSaysSoAndStaysUsable_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("a file that vanished after the dialog") << u"vanished"_qs;
        QTest::newRow("a folder") << u"folder"_qs;
    }
    void openingWhatCannotBeReadSaysSoAndStaysUsable() {
        QFETCH(QString, what);
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;x");
        Form().chooseOpenFile = [this, what]() -> std::optional<QString> {
            // Returned as if the user had chosen it; a folder exists, so a check for existence
            // alone would let it through.
            if (what == u"folder") {
                return dir_.path();
            }
            const QString path = Path("vanishing.tvg");
            WriteBytes(path, ScrambleText("OK") + "\r\n");
            // Written and removed again, so the name was valid when it was chosen and is missing
            // when it is opened.
            QFile::remove(path);
            return path;
        };
        QString message;
        AnswerModal(u"ShowInfo"_qs, [&](QWidget* box) {
            message = static_cast<QMessageBox*>(box)->text();
            Click(box, QMessageBox::Ok);
        });
        Action("Open1")->trigger();
        // Compared at once without waiting: trigger() returns after the box has been answered.
        QCOMPARE(message, u"Не могу открыть файл!"_qs);
        // The word from before is gone: the open had already replaced the document when the
        // reading failed.
        QCOMPARE(Doc().Words().Count(0), 0);
        ReturnToMainWindow();
        AnswerModal(u"Form2"_qs, [](QWidget*) { Press("абвгдежзийклм{ENTER}x{ENTER}{ENTER}"); });
        Press("{INS}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(0), 1);
    }

    void openingAMissingFileSaysSoAndStaysUsable() {
        // First a missing file in a folder that exists, then one whose folder is missing too. Both
        // go through the same window one after the other, so the first failure must leave the
        // second attempt possible.
        for (const QString& target : {Path("gone.tvg"), Path("never/there.tvg")}) {
            // Added without resetClean(), so the document counts as saved and no save question
            // comes before the dialog.
            AddWord(0, u"АБВГДЕЖЗИЙКЛМ;x");
            QString message;
            AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
                // The message follows the accepted path, so its answer is armed before ChoosePath
                // queues the accept.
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
        // The word dialog opens as usual, so no modal state was left behind by the failed
        // attempts.
        AnswerModal(u"Form2"_qs, [](QWidget* modal) { modal->close(); });
        Press("{INS}");
        ReturnToMainWindow();
    }
};

int main(int argc, char* argv[]) {
    // Set before the application exists, so that each file dialog is Qt's own. The tests look
    // inside it for children such as fileNameEdit, which a native dialog does not have.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    MainWindowTest test;
    // The exit code is the number of failed functions. The read-error test reads it from the copy
    // of this program that it starts.
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
