// The keyboard and the mouse on the lists: shortcuts, selection, pages, the popup, a whole session
// by keys.

#include <QContextMenuEvent>
#include <QLineEdit>

#include "MainWindowFixture.h"

// Drives the main window with synthetic key, mouse and context menu events, then checks which row
// is selected, which page shows, who has the focus, and what the document and its file hold. A
// slot whose name has a twin ending in _data runs once for each row that twin adds, and QFETCH
// reads the row's columns by name. Where a key opens a modal dialog, the answer is registered with
// AnswerModal before the key is sent, and ReturnToMainWindow comes before the main window is used
// again. Pages are numbered from 0, while the object names of the lists count from 1, so page 5 is
// LMDListBox6.
class KeysAndSelectionTest : public MainWindowFixture {
    Q_OBJECT

private slots:
    // Right after Open, with nothing selected, the first key selects as a list box does.
    void theFirstKeyAfterOpenSelects_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("keys");
        // The row expected after the keys, counted from 0. The value -2 is not a row: it stands
        // for the last row that fits whole in the viewport, which is known only once the window is
        // laid out.
        QTest::addColumn<int>("selected");
        QTest::newRow("one word, Down") << 1 << u"{DOWN}"_qs << 0;
        QTest::newRow("one word, End") << 1 << u"{END}"_qs << 0;
        QTest::newRow("Down") << 50 << u"{DOWN}"_qs << 0;
        QTest::newRow("Up") << 50 << u"{UP}"_qs << 0;
        QTest::newRow("Home") << 50 << u"{HOME}"_qs << 0;
        QTest::newRow("End") << 50 << u"{END}"_qs << 49;
        QTest::newRow("Down, Down") << 50 << u"{DOWN}{DOWN}"_qs << 1;
        QTest::newRow("a page on, Page Down") << 50000 << u"{PGDN}"_qs << -2;
    }
    void theFirstKeyAfterOpenSelects() {
        QFETCH(int, rows);
        QFETCH(QString, keys);
        QFETCH(int, selected);
        const QString path = Path("keys.tvg");
        // The file is one scrambled "OK" line followed by one scrambled line for each entry, every
        // line ending in CR LF. In the file a comma parts word and hint, where AddWord takes a
        // semicolon.
        std::string bytes = ScrambleText("OK") + "\r\n";
        for (int i = 0; i < rows; ++i) {
            bytes += ScrambleText(W(u"КОТ,") + std::to_string(i)) + "\r\n";
        }
        WriteBytes(path, bytes);
        // The three-letter words go to page 5, so that page is brought up first and the open
        // happens with its list in view.
        Pages()->setCurrentIndex(5);
        Form().OpenFile(path);
        ReturnToMainWindow();
        // -1 means no selection. Without this check, a row selected by the open itself could pass
        // for the work of the key.
        QCOMPARE(Form().SelectedRow(5), -1);
        List(5)->setFocus();
        TypeKeys(keys);
        // Integer division drops a row cut off at the bottom. With room for 10 whole rows, fit is
        // 10 and Page Down from no selection must land on row 9.
        const int fit = List(5)->viewport()->height() / WordListView::kRowHeight;
        QCOMPARE(Form().SelectedRow(5), selected == -2 ? fit - 1 : selected);
        CheckListOnScreen(5);
        // And after a page switch: the other page's first key too.
        AddWord(4, u"САЛАТ;блюдо");
        // Two entries are needed here: a Down that stepped on from row 0 instead of selecting it
        // would land on row 1, while in a list of one it would stay on row 0 and hide the mistake.
        AddWord(4, u"ПАРУС;ветер");
        Press("{CTRL+SHIFT+TAB}");
        QCOMPARE(Pages()->currentIndex(), 4);
        Press("{DOWN}");
        QCOMPARE(Form().SelectedRow(4), 0);
    }

    void shortcutsFromTheList_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("command");  // empty: nothing happens
        QTest::newRow("Insert adds") << u"{INS}"_qs << false << u"Add"_qs;
        QTest::newRow("Enter changes") << u"{ENTER}"_qs << true << u"Change"_qs;
        // The same key as in the row above, but with the selection cleared. The empty command
        // means that the key must open nothing and change nothing.
        QTest::newRow("Enter without selection: disabled") << u"{ENTER}"_qs << false << QString();
        QTest::newRow("Delete asks") << u"{DEL}"_qs << true << u"Delete"_qs;
        QTest::newRow("Delete without selection: disabled") << u"{DEL}"_qs << false << QString();
        QTest::newRow("Ctrl+N starts anew") << u"{CTRL+N}"_qs << false << u"New"_qs;
        QTest::newRow("Ctrl+O opens") << u"{CTRL+O}"_qs << false << u"Open"_qs;
        QTest::newRow("Ctrl+S saves") << u"{CTRL+S}"_qs << false << u"Save"_qs;
        QTest::newRow("Esc exits") << u"{ESC}"_qs << false << u"Exit"_qs;
        QTest::newRow("Ctrl+Q exits") << u"{CTRL+Q}"_qs << false << u"Exit"_qs;
    }

    void shortcutsFromTheList() {
        QFETCH(QString, keys);
        QFETCH(bool, selected);
        QFETCH(QString, command);
        ExpectCommand(command, [this, keys, selected] {
            // Rows with true use the selection that is there when this callback runs; the others
            // drop it just before the keys are sent.
            if (!selected) {
                List(0)->clearSelection();
            }
            // The keys must come from the list, since Enter or Delete pressed in another control
            // could mean something else.
            QCOMPARE(Focused(), u"LMDListBox1"_qs);
            TypeKeys(keys);
        });
    }

    void selectionByMouseAndKeysFollowsIntoTheControls() {
        for (int i = 0; i < 30; ++i) {
            // Thirty entries put End on row 29 and leave Page Down room to pass row 10. Equal
            // entries will do, as only row numbers are compared.
            AddWord(5, u"КОТ;x");
        }
        Press("{CTRL+SHIFT+TAB}");  // from the first page back to the last
        QCOMPARE(Pages()->currentIndex(), 5);
        QCOMPARE(Focused(), u"LMDListBox6"_qs);
        QVERIFY(!Action("Change1")->isEnabled());
        WordListView* list = List(5);
        // An item view takes its mouse events on the viewport, and visualRect gives its rectangle
        // in viewport coordinates, so the two match without conversion.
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
        // How far a page reaches depends on the height of the list, so only a lower bound is
        // checked.
        QVERIFY(list->SelectedRow() > 10);
        Press("{CTRL+TAB}");  // on to the first page, where nothing is selected
        QCOMPARE(Pages()->currentIndex(), 0);
        QCOMPARE(Focused(), u"LMDListBox1"_qs);
        // The commands follow the list in view: the row selected on page 5 must not keep Delete
        // enabled here.
        QVERIFY(!Action("Del1")->isEnabled());
    }

    // One entry at a time is selected, whatever the modifiers, and none is edited in its cell:
    // F2 and typed letters leave the entries and the list's focus as they were.
    void oneRowIsSelectedAtATimeAndNoneIsEditedInPlace() {
        for (const char16_t* entry : {u"КОТ;1", u"ДОМ;2", u"ЛЕС;3", u"СОК;4"}) {
            AddWord(5, entry);
        }
        Pages()->setCurrentIndex(5);
        WordListView* list = List(5);
        const auto rowAt = [list](int row) {
            return list->visualRect(list->model()->index(row, 0)).center();
        };
        // Counts rows selected across all their columns. In a list with extended selection, the
        // Ctrl click below would give 2, the Shift click a range, and Ctrl+A all 4.
        const auto selectedRows = [list] { return list->selectionModel()->selectedRows().size(); };
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowAt(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowAt(2));
        QCOMPARE(selectedRows(), 1);
        QCOMPARE(list->SelectedRow(), 2);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowAt(0));
        QCOMPARE(selectedRows(), 1);
        QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(selectedRows(), 1);
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(selectedRows(), 1);
        const QStringList before = Shown(5);
        QTest::keyClick(list, Qt::Key_F2);
        QTest::keyClicks(list, u"xy"_qs);
        QCOMPARE(Focused(), u"LMDListBox6"_qs);
        // Qt's default delegate edits text in a QLineEdit placed inside the view. findChild
        // searches at every depth, so an open cell editor would be found.
        QVERIFY(!list->findChild<QLineEdit*>());
        QCOMPARE(Shown(5), before);
    }

    void pageKeysCycleBothWays_data() {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("previous");
        QTest::newRow("Ctrl+Tab") << u"{CTRL+TAB}"_qs << u"{CTRL+SHIFT+TAB}"_qs;
        QTest::newRow("Ctrl+PgDown") << u"{CTRL+PGDN}"_qs << u"{CTRL+PGUP}"_qs;
    }
    void pageKeysCycleBothWays() {
        QFETCH(QString, next);
        QFETCH(QString, previous);
        for (int i = 0; i < 30; ++i) {
            AddWord(0, u"АБВГДЕЖЗИЙКЛМ;x");  // a list with rows to move in, were the keys its
        }
        // Row 10 has rows above and below it, so a page key that reached the list as well would
        // move the selection and fail the check after the loop.
        Select(0, 10);
        List(0)->setFocus();
        // Six steps from page 0 visit the other pages and wrap from 5 back to 0, with the focus
        // passing to each page's own list.
        for (int expected : {1, 2, 3, 4, 5, 0}) {
            TypeKeys(next);
            QCOMPARE(Pages()->currentIndex(), expected);
            QCOMPARE(Focused(), u"LMDListBox"_qs + QString::number(expected + 1));
        }
        QCOMPARE(List(0)->SelectedRow(), 10);
        Pages()->tabBar()->setFocus(Qt::TabFocusReason);  // from the page control too
        for (int expected : {5, 4}) {
            TypeKeys(previous);
            QCOMPARE(Pages()->currentIndex(), expected);
        }
        // And from the find field, which keeps the keyboard.
        Press("{CTRL+F}");
        QCOMPARE(Focused(), u"FindEdit1"_qs);
        TypeKeys(next);
        QCOMPARE(Pages()->currentIndex(), 5);
        // Two steps back in one go, 5 to 4 to 3, with the find field still focused between them.
        TypeKeys(previous + previous);
        QCOMPARE(Pages()->currentIndex(), 3);
        QCOMPARE(Focused(), u"FindEdit1"_qs);
    }

    // While the find bar shows, Esc closes it wherever the keyboard is, the list included (where
    // the focus lands after Tab); the next Esc leaves the program as before.
    void escClosesTheFindBarWhereverTheFocusIs_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("the find field") << u"FindEdit1"_qs;
        QTest::newRow("«Повторы»") << u"Repeats1"_qs;
        // The object name Qt itself gives to the tab bar inside a QTabWidget.
        QTest::newRow("the pages' tabs") << u"qt_tabwidget_tabbar"_qs;
        QTest::newRow("the list") << u"LMDListBox1"_qs;
    }
    void escClosesTheFindBarWhereverTheFocusIs() {
        QFETCH(QString, focus);
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;x");
        Press("{CTRL+F}");
        auto* bar = Find<QWidget>("FindBar1");
        QVERIFY(bar->isVisible());
        // Tab on from the field, as a user does, to where the keyboard is to be.
        for (int tabs = 0; Focused() != focus && tabs < 10; ++tabs) {
            // The limit of ten steps makes a control that Tab can't reach fail at the comparison
            // below instead of looping for ever.
            Press("{TAB}");
        }
        QCOMPARE(Focused(), focus);
        Press("{ESC}");
        QVERIFY(!bar->isVisible());
        // The first Esc must be used up by the bar; were it also to reach the exit command, the
        // window would be gone here.
        QVERIFY(Form().isVisible());
        QCOMPARE(Focused(), u"LMDListBox1"_qs);
        QCOMPARE(Shown(0), QStringList{u"АБВГДЕЖЗИЙКЛМ;x"_qs});
        // The bar hidden, Esc leaves.
        Press("{ESC}");
        QVERIFY(!Form().isVisible());
    }

    // Alt and a menu's underlined letter opens it, the Russian letter as the keyboard's layout
    // gives it; in the open menu a letter alone chooses the item.
    void menusOpenByTheirLetters_data() {
        QTest::addColumn<QString>("menuKey");  // after Alt
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("itemKey");
        QTest::addColumn<QString>("opened");  // the window the item opens
        QTest::newRow("Alt+Ф, О: Open") << u"ф"_qs << u"File1"_qs << u"о"_qs << u"OpenDialog1"_qs;
        QTest::newRow("Alt+Ф, С: Save") << u"ф"_qs << u"File1"_qs << u"с"_qs << u"SaveDialog1"_qs;
        QTest::newRow("Alt+Л, Д: Add") << u"л"_qs << u"Word1"_qs << u"д"_qs << u"Form2"_qs;
        // The letter that opens a file in the first menu shows the About window here, so item
        // letters must be looked up in the open menu only.
        QTest::newRow("Alt+С, О: About")
            << u"с"_qs << u"HelpMenu1"_qs << u"о"_qs << u"AboutForm"_qs;
    }
    void menusOpenByTheirLetters() {
        QFETCH(QString, menuKey);
        QFETCH(QString, menu);
        QFETCH(QString, itemKey);
        QFETCH(QString, opened);
        const auto key = [](const QString& letter, Qt::KeyboardModifiers modifiers) {
            // sendKeyEvent delivers to the widget it is given, so the choice is made here: an open
            // menu takes the key, otherwise the focused widget does.
            QWidget* to = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                            : QApplication::focusWidget();
            // Qt::Key has no names for Cyrillic letters; the key code is the Unicode value of the
            // capital. For "ф" the key is 0x424, while the event's text stays the small letter.
            QTest::sendKeyEvent(QTest::Click, to,
                                static_cast<Qt::Key>(letter.toUpper().at(0).unicode()), letter,
                                modifiers);
        };
        key(menuKey, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QCOMPARE(QApplication::activePopupWidget()->objectName(), menu);
        QString seen;
        // Registered before the item's key, because a modal dialog may hold up the call that opens
        // it until it is closed.
        AnswerModal(
            opened, [](QWidget* modal) { modal->close(); }, &seen);
        key(itemKey, Qt::NoModifier);
        QTRY_COMPARE(seen, opened);
        ReturnToMainWindow();
    }

    void rightClickShowsThePopupAndKeepsTheSelection() {
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;1");
        AddWord(0, u"ЖЗИЙКЛМАБВГДЕ;2");
        Select(0, 0);
        WordListView* list = List(0);
        const QPoint second = list->visualRect(list->model()->index(1, 0)).center();
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, second);
        // The context menu event is sent by hand after the press, with the same point given both
        // in viewport and in screen coordinates.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, second,
                                    list->viewport()->mapToGlobal(second));
        QApplication::sendEvent(list->viewport(), &menuEvent);
        QTRY_COMPARE(QApplication::activePopupWidget(), Popup());
        // The click was on row 1, yet the selection stays on row 0, so the popup's commands act on
        // the row selected before.
        QCOMPARE(list->SelectedRow(), 0);
        // An open popup would take the keys meant for the window in whatever runs next.
        Popup()->close();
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
        // The word typed in small letters is stored in capitals, while the hint is kept as typed.
        QCOMPARE(ReadBytes(path), ScrambleText("OK") + "\r\n" +
                                      ScrambleText(W(u"АБВГДЕЖЗИЙКЛМ,подсказка")) + "\r\n");

        Press("{CTRL+N}");  // saved: no question
        QCOMPARE(List(0)->model()->rowCount(), 0);

        AnswerModal(u"OpenDialog1"_qs, [path](QWidget* modal) { ChoosePath(modal, path); });
        Press("{CTRL+O}");
        ReturnToMainWindow();
        QCOMPARE(List(0)->model()->rowCount(), 1);
        // Column 1 is the hint, so this shows that the comma in the file was split again on
        // reading.
        QCOMPARE(List(0)->model()->index(0, 1).data().toString(), u"подсказка"_qs);

        // Nothing has changed since the open, so Esc must end the program with no question; no
        // answer is registered for one.
        Press("{ESC}");
        QVERIFY(!Form().isVisible());
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<KeysAndSelectionTest>(argc, argv);
}

#include "KeysAndSelectionTest.moc"
