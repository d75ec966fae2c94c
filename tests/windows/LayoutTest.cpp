// The main window at start, its layout and controls, and its lists as they grow and change.

#include <QAction>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <vector>

#include "HelpBox.h"
#include "MainWindowFixture.h"
#include "MessageBoxes.h"

class LayoutTest : public MainWindowFixture {
    Q_OBJECT

private:
    // Words for a failed check: the inner rectangle comes first in the text although it is the
    // second argument.
    static QString ShowRects(const QRect& outer, const QRect& inner) {
        return QStringLiteral("(%1,%2 %3x%4) in (%5,%6 %7x%8)")
            .arg(inner.x())
            .arg(inner.y())
            .arg(inner.width())
            .arg(inner.height())
            .arg(outer.x())
            .arg(outer.y())
            .arg(outer.width())
            .arg(outer.height());
    }

private slots:
    void startsEmptyOnTheFirstPageWithChangeAndDeleteDisabled() {
        QCOMPARE(Form().windowHandle()->title(),
                 u"Создание дополнительных словарей для Тивонга"_qs);
        // Just big enough for the buttons and the pages: nothing cut, no blank band.
        const QWidget* central = Form().centralWidget();
        // The smallest rectangle around the visible children, used to check both that nothing is
        // cut and that no wide margin is left.
        const QRect contents = central->childrenRect();
        QVERIFY2(central->rect().contains(contents),
                 qPrintable(ShowRects(central->rect(), contents)));
        // QRect's right() and bottom() are the last pixels inside, hence the - 1. With a width of
        // 400 and contents ending at 397, 400 - 1 - 397 leaves 2 pixels free.
        QVERIFY2(contents.left() <= 4 && contents.top() <= 4 &&
                     central->width() - 1 - contents.right() <= 4 &&
                     central->height() - 1 - contents.bottom() <= 4,
                 qPrintable(ShowRects(central->rect(), contents)));
        // What the window manager's title bar offers (theListsGrowWithTheWindow resizes).
        QVERIFY(Form().windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(Form().windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(Pages()->currentIndex(), 0);
        QCOMPARE(Focused(), u"LMDListBox1"_qs);
        for (PageIndex page = 0; page < kPageCount; ++page) {
            QCOMPARE(List(page)->model()->rowCount(), 0);
        }
        // Both act on a selected word, and an empty list has none to select.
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

    // What the window shows: the speed buttons in one column at the left, in two groups, each
    // caption whole; beside them the six pages, every tab in sight; on each page its list, whose
    // header shows its captions, whose rows hold their text, whose word column holds a word of
    // the page's length whole, and whose hint column reaches its right edge; then the menus.
    void layout() {
        const struct {
            const char* name;
            const char16_t* caption;
            const char* action;
        } buttons[] = {
            {"SpeedButton1", u"Добавить", "Add1"}, {"SpeedButton2", u"Изменить", "Change1"},
            {"SpeedButton3", u"Удалить", "Del1"},  {"SpeedButton4", u"Новый", "New1"},
            {"SpeedButton5", u"Открыть", "Open1"}, {"SpeedButton6", u"Сохранить", "Save1"},
            {"SpeedButton7", u"Выход", "Exit1"},
        };
        const QRect pages = Pages()->geometry();
        std::vector<int> gaps;  // between a button and the next
        QRect previous;
        for (const auto& b : buttons) {
            auto* button = Form().findChild<QToolButton*>(QString::fromLatin1(b.name));
            QVERIFY2(button, b.name);
            QCOMPARE(button->text(), QString::fromUtf16(b.caption));
            QCOMPARE(button->defaultAction()->objectName(), QString::fromLatin1(b.action));
            QVERIFY(button->isVisible());
            const QRect at = button->geometry();
            QVERIFY2(Form().centralWidget()->rect().contains(at), b.name);
            QVERIFY2(at.right() < pages.left(), b.name);  // beside the pages, not over them
            const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
            QVERIFY2(
                button->fontMetrics().horizontalAdvance(button->text()) <= at.width() - 2 * frame,
                b.name);
            if (!previous.isNull()) {
                QCOMPARE(at.left(), previous.left());  // one column, in this order
                QCOMPARE(at.width(), previous.width());
                QVERIFY2(at.top() > previous.bottom(), b.name);
                gaps.push_back(at.top() - previous.bottom());
            }
            previous = at;
        }
        // The word commands apart from the file commands.
        const int widestOther = std::max({gaps[0], gaps[1], gaps[3], gaps[4], gaps[5]});
        QVERIFY2(gaps[2] > 2 * widestOther, qPrintable(QString::number(gaps[2])));
        // The pages fill the window beside the buttons; every tab shows, no scroll arrows.
        QTabBar* tabs = Pages()->tabBar();
        QCOMPARE(tabs->count(), kPageCount);
        QVERIFY(tabs->tabRect(kPageCount - 1).right() < tabs->width());
        for (QToolButton* arrow : tabs->findChildren<QToolButton*>()) {
            QVERIFY(!arrow->isVisible());
        }
        const char16_t* captions[] = {u"13 букв", u"11 букв", u"9 букв",
                                      u"7 букв",  u"5 букв",  u"3 буквы"};
        for (PageIndex page = 0; page < kPageCount; ++page) {
            QCOMPARE(Pages()->tabText(page), QString::fromUtf16(captions[page]));
            QWidget* sheet = Pages()->widget(page);
            QCOMPARE(sheet->objectName(), u"TabSheet"_qs + QString::number(page + 1));
            WordListView* list = List(page);
            QCOMPARE(list->objectName(), u"LMDListBox"_qs + QString::number(page + 1));
            QCOMPARE(list->parentWidget(), sheet);
            Pages()->setCurrentIndex(page);
            QVERIFY(list->isVisible());
            QVERIFY2(sheet->rect().contains(list->geometry()),
                     qPrintable(ShowRects(sheet->rect(), list->geometry())));
            // A word of the page's length in the font's widest capital letter, whole.
            const QFontMetrics metrics = list->fontMetrics();
            QChar widest = u'А';
            for (char16_t letter = u'А'; letter <= u'Я'; ++letter) {
                if (metrics.horizontalAdvance(QChar(letter)) > metrics.horizontalAdvance(widest)) {
                    widest = QChar(letter);
                }
            }
            const QString word(WordLength(page), widest);
            AddWord(page, (word + u";подсказка"_qs).toStdU16String());
            const QAbstractItemModel* model = list->model();
            const QRect wordCell = list->visualRect(model->index(0, 0));
            QVERIFY2(2 + metrics.horizontalAdvance(word) <= wordCell.width(), qPrintable(word));
            QVERIFY(wordCell.height() >= metrics.height());
            QHeaderView* header = list->horizontalHeader();
            QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), u"Слово"_qs);
            QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), u"Подсказка"_qs);
            QVERIFY(header->isVisible());
            QVERIFY(header->height() >= header->fontMetrics().height());
            QVERIFY(header->sectionSize(0) + header->sectionSize(1) >= list->viewport()->width());
        }
        // Menus: items in order, with the keys named as the program names them.
        const QList<QAction*> bar = Form().menuBar()->actions();
        QCOMPARE(bar.size(), 3);
        QCOMPARE(bar[0]->text(), u"&Файл"_qs);
        QCOMPARE(bar[0]->menu()->objectName(), u"File1"_qs);
        QCOMPARE(bar[1]->text(), u"С&лово"_qs);
        QCOMPARE(bar[2]->text(), u"&Справка"_qs);
        QCOMPARE(bar[2]->menu()->actions(), (QList<QAction*>{Action("Help1"), Action("About1")}));
        QCOMPARE(Action("About1")->text(), u"&О программе…"_qs);
        QList<QAction*> file = bar[0]->menu()->actions();
        QCOMPARE(file.size(), 9);
        QCOMPARE(file[2]->menu(), Find<QMenu>("Recent1"));
        QCOMPARE(file[2]->text(), u"&Последние файлы"_qs);
        QVERIFY(file[4]->isSeparator());
        QVERIFY(file[7]->isSeparator());
        file.removeAt(7);
        file.removeAt(4);
        file.removeAt(2);
        QList<QAction*> word = bar[1]->menu()->actions();
        QCOMPARE(word.size(), 7);
        QVERIFY(word[4]->isSeparator());
        word.removeAt(4);
        QList<QAction*> items = file + word + QList<QAction*>{Action("Help1")};
        const struct {
            const char* name;
            const char16_t* text;
            const char* keys;
        } expected[] = {
            {"New1", u"&Новый", "Ctrl+N"},       {"Open1", u"&Открыть", "Ctrl+O"},
            {"Save1", u"&Сохранить", "Ctrl+S"},  {"Import1", u"&Импорт…", "Ctrl+I"},
            {"Export1", u"&Экспорт…", "Ctrl+E"}, {"Exit1", u"&Выход", "Ctrl+Q"},
            {"Add1", u"&Добавить", "Ins"},       {"Change1", u"&Изменить", "Enter"},
            {"Del1", u"&Удалить", "Del"},        {"Find1", u"&Найти", "Ctrl+F"},
            {"Undo1", u"&Отменить", "Ctrl+Z"},   {"Redo1", u"&Повторить", "Ctrl+Shift+Z"},
            {"Help1", u"&Справка", "F1"},
        };
        QCOMPARE(items.size(), std::ssize(expected));
        for (int i = 0; i < std::ssize(expected); ++i) {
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
            // One data row for each control, named after it, so a failure tells which button or
            // menu item is at fault.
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
            // The popup's items come first, as they are given by position; other names are looked
            // up as a tool button and, failing that, as an action.
            if (control.startsWith(u"popup ")) {
                // "popup " is six characters long, so mid(6) of "popup 2" is "2".
                QAction* item = Popup()->actions().at(control.mid(6).toInt());
                QVERIFY(item->isEnabled());
                item->trigger();
            } else if (auto* button = Form().findChild<QToolButton*>(control)) {
                // click() does nothing on a disabled button, so this tells a disabled control from
                // one wired to the wrong command. A failed QVERIFY returns from the lambda alone.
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
        // Notes which word the dialog opened with, then closes it without a change.
        AnswerModal(u"Form2"_qs, [&word](QWidget* modal) {
            word = modal->findChild<QLineEdit*>(u"Edit1"_qs)->text();
            modal->close();
        });
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
        // Tries again for a while, as the dialog may open only once the event loop runs.
        QTRY_COMPARE(word, u"АБВГДЕЖЗИЙКЛМ"_qs);
        ReturnToMainWindow();
        // On an empty stretch with nothing selected: a message, no dialog.
        list->clearSelection();
        QString seen;
        AnswerModal(
            u"ShowInfo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::Ok); }, &seen);
        // The list has a single row at its top, so this point is well below it.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 200));
        // AnswerModal fills in "seen" with the name of the dialog it met, so another dialog in its
        // place would fail here.
        QTRY_COMPARE(seen, u"ShowInfo"_qs);
    }

    void popupChangeActsOnTheSelectedRow() {
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;1");
        AddWord(0, u"ЖЗИЙКЛМАБВГДЕ;2");
        Select(0, 1);
        // Tab goes from the word to the hint and selects its text; End drops that selection, so
        // the 3 is added to the 2 and does not replace it. The next Tab leaves the hint, and Enter
        // accepts.
        AnswerModal(u"Form2"_qs, [](QWidget*) { Press("{TAB}{END}3{TAB}{ENTER}"); });
        Popup()->actions().at(1)->trigger();
        // The hint "2" has become "23" in row 1, the selected one, and not in row 0.
        QTRY_COMPARE(Doc().Words().Get(0, 1), W(u"ЖЗИЙКЛМАБВГДЕ;23"));
        QVERIFY(Doc().Modified());
    }

    void theWordDialogSaysWhenTheWordIsAlreadyThere() {
        AddWord(5, u"КОТ;зверь");
        AddWord(5, u"КОТ;в сапогах");
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;другая страница");
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        QString note;
        AnswerModal(u"Form2"_qs, [&note](QWidget* modal) {
            // Typed in small letters, while the list holds КОТ in capitals; the note must count it
            // all the same.
            Press("кот");
            auto* label = modal->findChild<QLabel*>(u"Label4"_qs);
            // A hidden label gives an empty note, so text left in a label that doesn't show can't
            // pass.
            note = label->isVisible() ? label->text() : QString();
            // The note is no refusal: the dialog goes on to the hint and accepts the word, which
            // makes three.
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
            // Gives the list time to repaint by itself before its picture is taken.
            QTest::qWait(10);
            WordListView* list = List(5);
            const QRect added = list->visualRect(list->model()->index(i, 0));
            QVERIFY2(list->viewport()->rect().contains(added), "the new row is in view");
            // What stands on the screen against what the list would paint at this moment. They
            // differ if a change to the words was not followed by a repaint.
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
        // Row 23 is the last of the 24 left: each added word is selected, and after the delete the
        // selection moves up to the row before it.
        QCOMPARE(Doc().Words().Get(5, 23), W(u"ДОМ;x"));
        CheckListOnScreen(5);
    }

    void theListsGrowWithTheWindow() {
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;подсказка");
        QWidget* central = Form().centralWidget();
        QHeaderView* header = List(0)->horizontalHeader();
        // The measures at the start, which the larger, smallest and maximised window are compared
        // with below.
        const QSize start = Form().size();
        const QSize startArea = central->size();
        const QRect startPages = Pages()->geometry();
        const QRect startList = List(0)->geometry();
        const int wordWidth = header->sectionSize(0);
        const int hintWidth = header->sectionSize(1);
        // All the room gained goes to the pages, their lists and the hint column.
        Form().resize(start + QSize(200, 100));
        // The window system may apply the new size later, so this waits; the geometry checked next
        // is right only after it.
        QTRY_COMPARE(central->size(), startArea + QSize(200, 100));
        // adjusted moves the right and bottom edges alone: the pages stay where they began and
        // grow by 200 and 100.
        QCOMPARE(Pages()->geometry(), startPages.adjusted(0, 0, 200, 100));
        QCOMPARE(List(0)->geometry(), startList.adjusted(0, 0, 200, 100));
        QCOMPARE(header->sectionSize(1), hintWidth + 200);
        QCOMPARE(header->sectionSize(0), wordWidth);  // the word column stays
        CheckListOnScreen(0);
        // The find bar takes the pages' place at the bottom, whole, and the pages end above it.
        Press("{CTRL+F}");
        const QWidget* bar = Find<QWidget>("FindBar1");
        const QRect barAt = bar->geometry();
        // The same margin below the bar as there was below the pages. If the area was 300 high and
        // the pages ended at 296, both sides are 4.
        QCOMPARE(central->height() - barAt.bottom(), startArea.height() - startPages.bottom());
        QVERIFY(Pages()->geometry().bottom() < barAt.top());
        QVERIFY(barAt.top() - Pages()->geometry().bottom() <= 4);
        for (const QWidget* control : bar->findChildren<QWidget*>()) {
            // Skips controls that are hidden within the bar, as their geometry doesn't matter.
            if (control->isVisibleTo(bar)) {
                QVERIFY2(bar->rect().contains(control->geometry()),
                         qPrintable(control->objectName()));
            }
        }
        CheckListOnScreen(0);
        // Esc closes the bar when pressed in its field; pressed in a list it is the Exit command
        // and would close the program.
        Find<QLineEdit>("FindEdit1")->setFocus();
        Press("{ESC}");  // closes the bar: the pages take its place again
        QVERIFY(!bar->isVisible());
        QCOMPARE(Pages()->geometry(), startPages.adjusted(0, 0, 200, 100));
        // Never smaller than at the start; maximised, as big as the screen lets it, with the
        // same margin at the right.
        Form().resize(start - QSize(100, 100));
        // The size asked for is 100 less each way, but the window stops at its starting size.
        QTRY_COMPARE(Form().size(), start);
        QCOMPARE(Pages()->geometry(), startPages);
        Form().showMaximized();
        // How large the screen is isn't known here, so the test waits until the window is wider
        // than at the start and then compares margins, not sizes.
        QTRY_VERIFY(central->width() > startArea.width());
        QCOMPARE(central->width() - Pages()->geometry().right(),
                 startArea.width() - startPages.right());
        CheckListOnScreen(0);
    }

    // Every menu, menu item and button of ours can be reached with Alt and a Russian letter (in a
    // menu, the letter alone): one letter each, none twice in the same menu or window.
    void everyMenuItemAndButtonHasItsOwnMnemonic() {
        // The letter after a single '&', upper case; none: empty.
        const auto mnemonic = [](const QString& text) {
            for (qsizetype i = 0; i + 1 < text.size(); ++i) {
                if (text.at(i) == u'&') {
                    if (text.at(i + 1) != u'&') {
                        return QString(text.at(i + 1).toUpper());
                    }
                    ++i;
                }
            }
            return QString();
        };
        const auto check = [&](const QString& where, const QStringList& texts) {
            QStringList seen;
            for (const QString& text : texts) {
                const QString letter = mnemonic(text);
                QVERIFY2(letter.size() == 1 && ((letter >= u"А" && letter <= u"Я") ||
                                                letter == u"Ё" || letter.at(0).isDigit()),
                         qPrintable(where + u": "_qs + text));
                QVERIFY2(!seen.contains(letter), qPrintable(where + u": "_qs + text));
                seen << letter;
            }
        };
        const auto texts = [](const QList<QAction*>& actions) {
            QStringList all;
            for (const QAction* action : actions) {
                if (!action->isSeparator() && action->isEnabled()) {
                    all << action->text();
                }
            }
            return all;
        };
        WriteBytes(Path("one.tvg"), ScrambleText("OK") + "\r\n");
        Form().OpenFile(Path("one.tvg"));  // so that «Последние файлы» lists a file
        ReturnToMainWindow();
        check(u"menu bar"_qs, texts(Form().menuBar()->actions()));
        for (QMenu* menu : Form().findChildren<QMenu*>()) {
            emit menu->aboutToShow();  // filled as it opens
            check(menu->objectName(), texts(menu->actions()));
        }
        QCOMPARE(Find<QMenu>("Recent1")->actions().first()->text().left(3), u"&1 "_qs);
        // The dialogs of ours.
        check(u"Form2"_qs, {program_->Form2.findChild<QPushButton*>(u"Button1"_qs)->text(),
                            program_->Form2.findChild<QPushButton*>(u"Button2"_qs)->text()});
        Press("{F1}");
        QTRY_VERIFY(Form().Help() && Form().Help()->isVisible());
        QStringList helpButtons;
        for (const QPushButton* button : Form().Help()->findChildren<QPushButton*>()) {
            helpButtons << button->text();
        }
        check(u"HelpForm"_qs, helpButtons);
        check(u"ShowLineProblem"_qs, {SkipTheRestCaption()});
    }

    // The size and place the window had when the program last ended are its own at the next
    // start.
    void theWindowKeepsItsSizeAndPlaceBetweenRuns() {
        const QRect kept(QPoint(40, 30), Form().size() + QSize(120, 80));
        // The first move of the shown window is taken for the window manager's framing of it,
        // which the window answers by centring its frame: the user's move comes after.
        Form().setGeometry(kept);
        QTRY_VERIFY(Form().pos() != QPoint());
        Form().setGeometry(kept);
        QTRY_COMPARE(Form().geometry(), kept);
        Press("{CTRL+Q}");  // nothing unsaved: it ends at once
        QVERIFY(!Form().isVisible());
        program_ = std::make_unique<Program>();
        Form().show();
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
        QCOMPARE(Form().geometry(), kept);
        QCOMPARE(Pages()->geometry().size(), QSize(385, 377) + QSize(120, 80));
        CheckListOnScreen(0);
        // A window closed smaller than it starts can't be: it starts at least as big.
        Form().resize(100, 100);
        Press("{CTRL+Q}");
        program_ = std::make_unique<Program>();
        Form().show();
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
        QVERIFY(Form().width() >= Form().minimumWidth() &&
                Form().height() >= Form().minimumHeight());
        QCOMPARE(Pages()->geometry().size(), QSize(385, 377));
    }

    // Esc on the question about unsaved work keeps the work and the window, as closing the box
    // does: only «Нет» drops the work. On the other questions Esc is still «Нет».
    void escOnTheSaveQuestionKeepsTheWork() {
        Pages()->setCurrentIndex(5);
        AddByKeys("кот{ENTER}зверь{ENTER}{ENTER}");
        QVERIFY(Form().isWindowModified());
        QString asked;
        AnswerModal(u"AskYesNo"_qs, [&asked](QWidget* modal) {
            asked = static_cast<QMessageBox*>(modal)->text();
            Press("{ESC}");
        });
        Press("{CTRL+Q}");
        ReturnToMainWindow();
        QCOMPARE(asked, DictionaryCommands::SaveQuestion());
        QVERIFY(Form().isVisible());
        QVERIFY(Form().isWindowModified());
        QCOMPARE(Doc().Words().Count(5), 1);
        AnswerModal(u"AskYesNo"_qs, [](QWidget*) { Press("{ESC}"); });
        Press("{CTRL+N}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(5), 1);
        QVERIFY(Form().isWindowModified());
        // Esc on the Delete question answers «Нет»: nothing is deleted either way.
        List(5)->setFocus();
        Press("{HOME}");
        AnswerModal(u"AskYesNo"_qs, [](QWidget*) { Press("{ESC}"); });
        Press("{DEL}");
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(5), 1);
    }

    // On the screen it starts on, whatever its size and scale (the offscreen screen is 800×600;
    // a run with QT_SCALE_FACTOR=2 makes it 400×300): the window lies within the screen, and with
    // the find bar open and a sort on, the menus, the pages' tabs, the bar's field, the status
    // bar and a few rows of the list are all in the window, the sort shown.
    void theWindowFitsItsScreenWithTheBarAndASort() {
        for (int i = 0; i < 30; ++i) {
            AddWord(0, u"АБВГДЕЖЗИЙКЛМ;подсказка, длинная и ещё длиннее, что шире списка");
        }
        const QRect screen = Form().screen()->availableGeometry();
        Press("{CTRL+F}");
        QHeaderView* header = List(0)->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
        QTRY_VERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), 1);
        QVERIFY2(screen.contains(Form().frameGeometry()),
                 qPrintable(u"%1×%2 at %3,%4 on %5×%6"_qs.arg(Form().width())
                                .arg(Form().height())
                                .arg(Form().x())
                                .arg(Form().y())
                                .arg(screen.width())
                                .arg(screen.height())));
        const auto inWindow = [this](const QWidget* widget) {
            return widget->isVisible() &&
                   Form().rect().contains(QRect(widget->mapTo(&Form(), QPoint()), widget->size()));
        };
        QVERIFY(inWindow(Form().menuBar()));
        QVERIFY(inWindow(Pages()->tabBar()));
        QVERIFY(inWindow(Find<QLineEdit>("FindEdit1")));
        QVERIFY(inWindow(Form().statusBar()));
        QVERIFY(inWindow(List(0)));
        QVERIFY(List(0)->viewport()->height() >= 3 * List(0)->fontMetrics().height());
        QVERIFY(!Pages()->geometry().intersects(Find<QWidget>("FindBar1")->geometry()));
        // The offscreen screen's grab takes no scale into account: what was painted is compared
        // at a scale of 1.
        if (Form().devicePixelRatioF() == 1.0) {
            CheckListOnScreen(0);
        }
    }

    // The columns keep their widths: the border between them does not follow the mouse.
    void theColumnsCanNotBeDragged() {
        WordListView* list = List(0);
        QHeaderView* header = list->horizontalHeader();
        const int wordWidth = header->sectionSize(0);
        const int hintWidth = header->sectionSize(1);
        QWidget* grip = header->viewport();
        // The last pixel of the word column, where a header takes hold of the border. If that
        // column were 100 wide, the hint column would begin at 100 and the press would be at 99.
        const QPoint border(header->sectionViewportPosition(1) - 1, header->height() / 2);
        const QPoint to = border + QPoint(40, 0);
        QTest::mousePress(grip, Qt::LeftButton, {}, border);
        // A move has no button of its own, hence NoButton, but the left one is given as held down:
        // that makes it a drag, which is what resizes a column where this is allowed.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(grip->mapToGlobal(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grip, &move);
        QTest::mouseRelease(grip, Qt::LeftButton, {}, to);
        QCOMPARE(header->sectionSize(0), wordWidth);
        QCOMPARE(header->sectionSize(1), hintWidth);
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<LayoutTest>(argc, argv);
}

#include "LayoutTest.moc"
