// The main window at start, its layout and controls, and its lists as they grow and change.

#include <QAbstractItemView>
#include <QAction>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolButton>

#include "MainWindowFixture.h"

class LayoutTest : public MainWindowFixture {
    Q_OBJECT

private slots:
    void startsEmptyOnTheFirstPageWithChangeAndDeleteDisabled() {
        QCOMPARE(Form().windowTitle(), u"Создание дополнительных словарей для Тивонга"_qs);
        QCOMPARE(Form().centralWidget()->size(), QSize(456, 380));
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
            auto* button = Form().findChild<QToolButton*>(QString::fromLatin1(b.name));
            QVERIFY2(button, b.name);
            QCOMPARE(button->geometry(), QRect(4, b.top, 58, 22));
            QCOMPARE(button->text(), QString::fromUtf16(b.caption));
            QCOMPARE(button->defaultAction()->objectName(), QString::fromLatin1(b.action));
        }
        QCOMPARE(Pages()->geometry(), QRect(68, 0, 385, 377));
        const char16_t* captions[] = {u"13 букв", u"11 букв", u"9 букв",
                                      u"7 букв",  u"5 букв",  u"3 буквы"};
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
            QCOMPARE(items[i]->shortcut().toString(QKeySequence::NativeText),
                     QString::fromLatin1(expected[i].keys));
        }
        QCOMPARE(Action("Redo1")->shortcuts().value(1), QKeySequence(Qt::CTRL | Qt::Key_Y));
        QList<QAction*> popup = Popup()->actions();
        QCOMPARE(popup.size(), 6);
        QVERIFY(popup[3]->isSeparator());
        popup.removeAt(3);
        QCOMPARE(popup, (QList<QAction*>{Action("Add1"), Action("Change1"), Action("Del1"),
                                         Action("Undo1"), Action("Redo1")}));
    }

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

    void doubleClickRunsChange() {
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;подсказка");
        WordListView* list = List(0);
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
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 200));
        QTRY_COMPARE(seen, u"ShowInfo"_qs);
    }

    void popupChangeActsOnTheSelectedRow() {
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;1");
        AddWord(0, u"ЖЗИЙКЛМАБВГДЕ;2");
        Select(0, 1);
        AnswerModal(u"Form2"_qs, [](QWidget*) { Press("{TAB}{END}3{TAB}{ENTER}"); });
        Popup()->actions().at(1)->trigger();
        QTRY_COMPARE(Doc().Words().Get(0, 1), W(u"ЖЗИЙКЛМАБВГДЕ;23"));
        QVERIFY(Doc().Words().DictionaryChanged);
    }

    void theWordDialogSaysWhenTheWordIsAlreadyThere() {
        AddWord(5, u"КОТ;зверь");
        AddWord(5, u"КОТ;в сапогах");
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;другая страница");
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        QString note;
        AnswerModal(u"Form2"_qs, [&note](QWidget* modal) {
            Press("кот");
            auto* label = modal->findChild<QLabel*>(u"Label4"_qs);
            note = label->isVisible() ? label->text() : QString();
            Press("{ENTER}ещё один{ENTER}{ENTER}");
        });
        Press("{INS}");
        ReturnToMainWindow();
        QCOMPARE(note, u"уже есть: 2"_qs);
        QCOMPARE(Doc().Words().Count(5), 3);  // duplicates stay allowed
    }

    void listsShowEveryChangeOnScreen() {
        Press("{CTRL+SHIFT+TAB}");  // the 3-letter page
        // The first Add into an empty page, then more than fit.
        for (int i = 0; i < 25; ++i) {
            AddByKeys("кот{ENTER}x{ENTER}{ENTER}");
            QTest::qWait(10);
            WordListView* list = List(5);
            const QRect added = list->visualRect(list->model()->index(i, 0));
            QVERIFY2(list->viewport()->rect().contains(added), "the new row is in view");
            QCOMPARE(OnScreen(list), PaintedNow(list));
        }
        CheckListOnScreen(5);
        // Delete the last row, change the one now selected.
        AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Yes); });
        Press("{DEL}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(5), 24);
        CheckListOnScreen(5);
        AnswerModal(u"Form2"_qs, [](QWidget*) { Press("{BS}дом{ENTER}{ENTER}{ENTER}"); });
        Press("{ENTER}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Get(5, 23), W(u"ДОМ;x"));
        CheckListOnScreen(5);
    }

    void theListsGrowWithTheWindow() {
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;подсказка");
        const QSize start = Form().size();
        Form().resize(start + QSize(200, 100));
        QTRY_COMPARE(Form().centralWidget()->size(), QSize(656, 480));
        QCOMPARE(Pages()->geometry(), QRect(68, 0, 585, 477));
        QCOMPARE(List(0)->geometry(), QRect(16, 12, 545, 425));
        QCOMPARE(List(0)->horizontalHeader()->sectionSize(1), 500);  // the hint column
        QCOMPARE(List(0)->horizontalHeader()->sectionSize(0), 150);  // the word column stays
        CheckListOnScreen(0);
        // The find bar sits below the pages at any size.
        Press("{CTRL+F}");
        QCOMPARE(Find<QWidget>("FindBar1")->geometry().bottom(), 476);
        QCOMPARE(Pages()->geometry().height(), 477 - 26);
        Press("{ESC}");
        // Never smaller than at the start; maximised, as big as the screen lets it.
        Form().resize(start - QSize(100, 100));
        QTRY_COMPARE(Form().size(), start);
        QCOMPARE(Pages()->geometry(), QRect(68, 0, 385, 377));
        Form().showMaximized();
        QTRY_VERIFY(Form().centralWidget()->width() > 456);
        QCOMPARE(Pages()->geometry().right(), Form().centralWidget()->width() - 4);
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<LayoutTest>(argc, argv);
}

#include "LayoutTest.moc"
