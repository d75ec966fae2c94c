/*
 * Checks two things of the word list by what reaches the screen as well as by what the widgets
 * report: which row the first key selects when nothing is selected, and where the header paints
 * its sort arrow. The key test runs on a small window of two list pages and a field, brought to an
 * empty selection in several ways before one key is sent. The arrow test runs on the program's own
 * window and compares pictures of the header taken before and after sorting at the same scroll
 * positions. Both need an active window and wait for painting before they trust a picture.
 */
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "EntryProxyModel.h"
#include "MainWindowFixture.h"
#include "OnScreen.h"
#include "TestText.h"
#include "WordListModel.h"
#include "WordListView.h"

namespace {

// Two pages of word lists over their models and a field below them, as the main window has them.
struct Pages {
    // The order of the members matters: each model is built over the one declared before it, and
    // members are destroyed in reverse. The window goes first and takes its lists with it, while
    // the models they show still exist.
    std::array<WordList, 2> words;
    std::array<std::unique_ptr<WordListModel>, 2> sources;
    std::array<std::unique_ptr<EntryProxyModel>, 2> models;  // as the window shows its lists
    // Plain pointers: the tab widget becomes the parent of the lists, and the window's layout
    // makes the window the parent of the tabs and the field.
    std::array<WordListView*, 2> lists{};
    QWidget window;
    QTabWidget* tabs = new QTabWidget;
    QLineEdit* field = new QLineEdit;

    explicit Pages(int rows) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(tabs);
        layout->addWidget(field);
        for (std::size_t page = 0; page < 2; ++page) {
            // Filled before the model is made, so the model starts over a list that already has
            // its rows.
            Fill(page, rows);
            sources[page] = std::make_unique<WordListModel>(words[page]);
            models[page] = std::make_unique<EntryProxyModel>(sources[page].get());
            lists[page] = new WordListView(50);
            lists[page]->setModel(models[page].get());
            tabs->addTab(lists[page], QString::number(page + 1));
        }
        window.resize(400, 260);
    }
    // Entries are numbered from 0: КОТ;0, КОТ;1 and so on. They are built aside and handed over in
    // one AppendAll, which the Reopened case uses on a list its model already watches.
    void Fill(std::size_t page, int rows) {
        WordList loaded;
        for (int i = 0; i < rows; ++i) {
            loaded.Append(W(u"КОТ;") + std::to_string(i));
        }
        words[page].AppendAll(std::move(loaded));
    }
};

// The rows shown with the selection's colour in what reached the screen, as model rows.
std::vector<int> HighlightedOnScreen(WordListView* list) {
    QWidget* viewport = list->viewport();
    const QImage shown = OnScreen(viewport);
    const QPalette palette = list->palette();
    // Inside the row's right end, where no text and no focus frame reaches.
    const int x = std::min(viewport->width(), list->horizontalHeader()->length()) - 6;
    std::vector<int> rows;
    // One sample in the middle of each row; a last row cut off above its middle is not looked at.
    // The scroll bar counts in rows, so with its value at 10 a hit in the third row down is 10 +
    // 2, model row 12.
    for (int y = WordListView::kRowHeight / 2; y < shown.height(); y += WordListView::kRowHeight) {
        const QColor colour = shown.pixelColor(x, y);
        // Either highlight colour counts, so a selection left behind is found whether or not the
        // list is drawn as active.
        if (colour == palette.color(QPalette::Active, QPalette::Highlight) ||
            colour == palette.color(QPalette::Inactive, QPalette::Highlight)) {
            rows.push_back(list->verticalScrollBar()->value() + y / WordListView::kRowHeight);
        }
    }
    return rows;
}

// Where two pictures of the same size differ: the smallest rectangle holding every pixel that
// does (empty where none does).
QRect Difference(const QImage& one, const QImage& other) {
    // Starts as a null rectangle, and uniting that with a pixel gives just the pixel, so the
    // result is still empty when the pictures are equal.
    QRect differs;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            if (one.pixel(x, y) != other.pixel(x, y)) {
                differs |= QRect(x, y, 1, 1);
            }
        }
    }
    return differs;
}

// How the list came to have nothing selected.
enum class Nothing { Started, Reopened, Filtered, PageSwitched, SelectionCleared };
// Which row the key must select.
enum class Target { First, Last, PageDown };

}  // namespace

class WordListViewTest : public QObject {
    Q_OBJECT

private slots:
    // Crosses five ways to have nothing selected, two list lengths and five keys: 50 rows. With a
    // single entry every key must land on row 0.
    void theFirstKeySelectsFromNothing_data() {
        QTest::addColumn<Nothing>("nothing");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("key");
        QTest::addColumn<Target>("target");
        const struct {
            Nothing nothing;
            const char* name;
        } ways[] = {
            {Nothing::Started, "model set, then the focus"},
            {Nothing::Reopened, "refilled while a dialog had the focus"},
            {Nothing::Filtered, "reset while the field had the focus"},
            {Nothing::PageSwitched, "page switched"},
            {Nothing::SelectionCleared, "selection cleared"},
        };
        // Up goes to the first row as Down does, for there is no selected row to move from.
        const struct {
            Qt::Key key;
            Target target;
            const char* name;
        } keys[] = {
            {Qt::Key_Down, Target::First, "Down"},
            {Qt::Key_Up, Target::First, "Up"},
            {Qt::Key_Home, Target::First, "Home"},
            {Qt::Key_End, Target::Last, "End"},
            {Qt::Key_PageDown, Target::PageDown, "PageDown"},
        };
        for (const auto& way : ways) {
            for (const int rows : {100, 1}) {
                for (const auto& key : keys) {
                    QTest::addRow("%s, %d rows, %s", way.name, rows, key.name)
                        << way.nothing << rows << static_cast<int>(key.key) << key.target;
                }
            }
        }
    }
    // Each case must arrive at the same start, the list focused with nothing selected or
    // highlighted, before the one key is pressed.
    void theFirstKeySelectsFromNothing() {
        QFETCH(Nothing, nothing);
        QFETCH(int, rows);
        QFETCH(int, key);
        QFETCH(Target, target);
        Pages pages(rows);
        // Switching pages is judged on the list arrived at, the second; the other cases stay on
        // the first.
        WordListView* list = pages.lists[nothing == Nothing::PageSwitched ? 1 : 0];
        pages.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&pages.window));
        pages.lists[0]->setFocus(Qt::OtherFocusReason);
        switch (nothing) {
            case Nothing::Started:
                break;
            case Nothing::Reopened:
                // A row is selected first, so that the refill has a selection to lose.
                pages.lists[0]->selectRow(rows - 1);
                pages.field->setFocus(Qt::OtherFocusReason);  // as the file dialog takes it
                pages.words[0].Clear();
                pages.Fill(0, rows);
                pages.lists[0]->setFocus(Qt::ActiveWindowFocusReason);
                break;
            case Nothing::Filtered: {
                pages.lists[0]->selectRow(rows - 1);
                pages.field->setFocus(Qt::OtherFocusReason);
                // All the rows in their own order, 0 to 99 for a hundred: the entries shown stay
                // the same, and only the reset can take the selection away.
                std::vector<int> all(static_cast<std::size_t>(rows));
                for (int row = 0; row < rows; ++row) {
                    all[static_cast<std::size_t>(row)] = row;
                }
                pages.models[0]->SetRows(all);
                pages.lists[0]->setFocus(Qt::OtherFocusReason);
                break;
            }
            case Nothing::PageSwitched:
                pages.lists[0]->selectRow(rows - 1);
                // Ctrl+Tab is sent to the list itself and must carry both the page and the focus
                // over; the focus is checked after the switch.
                QTest::keyClick(pages.lists[0], Qt::Key_Tab, Qt::ControlModifier);
                QCOMPARE(pages.tabs->currentIndex(), 1);
                break;
            case Nothing::SelectionCleared:
                // Clearing the selection in Qt leaves the current index where it was, here row 50
                // of 100. Down must still select row 0, not row 51.
                pages.lists[0]->selectRow(rows / 2);
                pages.lists[0]->clearSelection();
                break;
        }
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(list->SelectedRow(), -1);
        // Lets the window paint, so that a highlight left over from before would be in the
        // picture.
        QTest::qWait(20);
        QCOMPARE(HighlightedOnScreen(list), std::vector<int>());

        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));

        // Whole rows that fit in the view. If 10 fit, PageDown from nothing selects row 9, the
        // last of the first page; with one entry min(1, 10) - 1 gives row 0.
        const int page = list->viewport()->height() / WordListView::kRowHeight;
        const int expected = target == Target::First  ? 0
                             : target == Target::Last ? rows - 1
                                                      : std::min(rows, page) - 1;
        QCOMPARE(list->SelectedRow(), expected);
        // Retried because the repaint, and for End the scrolling to row 99, may reach the screen
        // after the key returns.
        QTRY_COMPARE(HighlightedOnScreen(list), std::vector<int>{expected});
    }

    // The hint column is wider than its list: the arrow that tells how the list is sorted is
    // painted in view, at the right end of the part of the column seen, wherever the list is
    // scrolled; the word column's at its own right end.
    void theSortArrowShowsWhereverTheListIsScrolled_data() {
        // Pages 0 and 5 hold words of 13 and 3 letters. Column 0 is the word and 1 the hint; one
        // click sorts ascending, two descending.
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("clicks");
        QTest::newRow("13 letters, by hint") << 0 << 1 << 1;
        QTest::newRow("13 letters, by hint, descending") << 0 << 1 << 2;
        QTest::newRow("3 letters, by hint") << 5 << 1 << 1;
        QTest::newRow("13 letters, by word") << 0 << 0 << 1;
        QTest::newRow("3 letters, by word, descending") << 5 << 0 << 2;
    }
    void theSortArrowShowsWhereverTheListIsScrolled() {
        QFETCH(int, page);
        QFETCH(int, column);
        QFETCH(int, clicks);
        Program program;
        const std::u16string word = page == 0 ? u"АБВГДЕЖЗИЙКЛМ" : u"КОТ";
        for (int i = 0; i < 30; ++i) {
            // About 150 characters, to make the hint column wider than the window. The number at
            // the end falls from 30 to 1, so the hints differ while the words are all alike.
            std::u16string hint = u"подсказка длиннее любого окна: ";
            for (int part = 0; part < 20; ++part) {
                hint += u"слово ";
            }
            program.document.Words().Append(page, W(word + u';' + hint) + std::to_string(30 - i));
        }
        program.Form1.show();
        QVERIFY(QTest::qWaitForWindowActive(&program.Form1));
        program.Form1.findChild<QTabWidget*>(u"PageControl1"_qs)->setCurrentIndex(page);
        WordListView* list =
            program.Form1.findChild<WordListView*>(u"LMDListBox"_qs + QString::number(page + 1));
        QHeaderView* header = list->horizontalHeader();
        QScrollBar* bar = list->horizontalScrollBar();
        // Without a column that runs past the view and a bar that can move, the checks below would
        // prove nothing about scrolling.
        QVERIFY(header->sectionViewportPosition(1) + header->sectionSize(1) >
                header->viewport()->width());
        QVERIFY(bar->maximum() > 0);
        const std::vector<int> positions = {0, bar->maximum() / 2, bar->maximum()};
        // What the header shows unsorted, where it is scrolled to.
        const auto shownAt = [&](int position) {
            bar->setValue(position);
            // QTRY_COMPARE returns without a value when it fails, which a lambda returning a
            // picture cannot do, so it sits in a lambda of its own. A failure therefore leaves
            // only that inner lambda, and the loop after the sort asks currentTestFailed.
            [&] { QTRY_COMPARE(OnScreen(header), PaintedNow(header)); }();
            return OnScreen(header);
        };
        // Taken before the first click: these are the pictures without an arrow that the sorted
        // ones are compared with, position by position.
        std::vector<QImage> unsorted;
        for (const int position : positions) {
            unsorted.push_back(shownAt(position));
        }
        // Back to the left end, so that the click 10 pixels into the column falls inside the
        // visible header.
        bar->setValue(0);
        for (int click = 0; click < clicks; ++click) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 10, 8));
        }
        QCOMPARE(header->sortIndicatorSection(), column);
        QCOMPARE(header->sortIndicatorOrder(),
                 clicks == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const QImage sorted = shownAt(positions[i]);
            if (QTest::currentTestFailed()) {
                return;
            }
            const QRect arrow = Difference(unsorted[i], sorted);
            // Only the part of the column in view: for a hint column running past the window it
            // ends at the viewport's right edge, not at the column's own end.
            const QRect section = QRect(header->sectionViewportPosition(column), 0,
                                        header->sectionSize(column), header->height())
                                      .intersected(header->viewport()->rect());
            const QString at = QStringLiteral("scrolled to %1 of %2, the arrow at %3+%4 %5×%6")
                                   .arg(positions[i])
                                   .arg(bar->maximum())
                                   .arg(arrow.x())
                                   .arg(arrow.y())
                                   .arg(arrow.width())
                                   .arg(arrow.height());
            QVERIFY2(!arrow.isEmpty(), qPrintable(at));
            QVERIFY2(section.contains(arrow), qPrintable(at));
            // A small mark at the right end of what is seen of the column, the label untouched.
            QVERIFY2(arrow.width() <= 16 && arrow.right() >= section.right() - 20, qPrintable(at));
        }
        // Marks the document as saved before the program goes out of scope.
        program.document.History().setClean();
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included below
// it.
int main(int argc, char* argv[]) {
    return RunWindowTests<WordListViewTest>(argc, argv);
}
#include "WordListViewTest.moc"
