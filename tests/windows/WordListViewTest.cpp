/*
 * Checks that a word list with nothing selected answers its first navigation key by selecting the
 * right row, both in the view's state and in the pixels shown. The data slot crosses ways of
 * losing the selection with row counts and keys. Each run builds a fresh window, brings the first
 * list to that state, and confirms focus, empty selection and no highlight before sending the key.
 * The expected row is then compared with SelectedRow and with the rows whose colour is sampled
 * from the screen.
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
#include "OnScreen.h"
#include "TestText.h"
#include "WordListModel.h"
#include "WordListView.h"

namespace {

// Two pages of word lists over their models and a field below them, as the main window has them.
struct Pages {
    // Members are destroyed in reverse order: the window goes first and takes the tabs, lists and
    // field it owns as descendants, then the proxies, the source models and the words. Moving the
    // window above the models would leave views outliving their models.
    std::array<WordList, 2> words;
    std::array<std::unique_ptr<WordListModel>, 2> sources;
    std::array<std::unique_ptr<EntryProxyModel>, 2> models;  // as the window shows its lists
    std::array<WordListView*, 2> lists{};
    QWidget window;
    QTabWidget* tabs = new QTabWidget;
    QLineEdit* field = new QLineEdit;

    explicit Pages(int rows) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(tabs);
        layout->addWidget(field);
        for (std::size_t page = 0; page < 2; ++page) {
            Fill(page, rows);
            sources[page] = std::make_unique<WordListModel>(words[page]);
            models[page] = std::make_unique<EntryProxyModel>(sources[page].get());
            lists[page] = new WordListView(50);
            lists[page]->setModel(models[page].get());
            tabs->addTab(lists[page], QString::number(page + 1));
        }
        window.resize(400, 260);
    }
    // Adds to the page without emptying it, so a refill has to clear the words first.
    void Fill(std::size_t page, int rows) {
        WordList loaded;
        for (int i = 0; i < rows; ++i) {
            // The number keeps row texts distinct: three rows end in 0, 1 and 2.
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
    // Samples the middle of each row, so a row cut off at the bottom counts once its middle is
    // visible.
    for (int y = WordListView::kRowHeight / 2; y < shown.height(); y += WordListView::kRowHeight) {
        const QColor colour = shown.pixelColor(x, y);
        // Either highlight colour counts, as the palette may differ between an active and an
        // inactive window.
        if (colour == palette.color(QPalette::Active, QPalette::Highlight) ||
            colour == palette.color(QPalette::Inactive, QPalette::Highlight)) {
            // The scroll bar's value is taken as the index of the top row: at value 93, the third
            // row sampled is 93 + 2 = 95.
            rows.push_back(list->verticalScrollBar()->value() + y / WordListView::kRowHeight);
        }
    }
    return rows;
}

// How the list came to have nothing selected.
enum class Nothing { Started, Reopened, Filtered, PageSwitched, SelectionCleared };
// Which row the key must select.
enum class Target { First, Last, PageDown };

}  // namespace

class WordListViewTest : public QObject {
    Q_OBJECT

private slots:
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
                    // Values must be streamed in the order and types of the columns above, hence
                    // the key's cast to int.
                    QTest::addRow("%s, %d rows, %s", way.name, rows, key.name)
                        << way.nothing << rows << static_cast<int>(key.key) << key.target;
                }
            }
        }
    }
    void theFirstKeySelectsFromNothing() {
        QFETCH(Nothing, nothing);
        QFETCH(int, rows);
        QFETCH(int, key);
        QFETCH(Target, target);
        Pages pages(rows);
        WordListView* list = pages.lists[nothing == Nothing::PageSwitched ? 1 : 0];
        pages.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&pages.window));
        pages.lists[0]->setFocus(Qt::OtherFocusReason);
        switch (nothing) {
            case Nothing::Started:
                break;
            case Nothing::Reopened:
                // Selecting the last row first gives the refill a selection to lose: row 99 of
                // 100.
                pages.lists[0]->selectRow(rows - 1);
                pages.field->setFocus(Qt::OtherFocusReason);  // as the file dialog takes it
                pages.words[0].Clear();
                pages.Fill(0, rows);
                pages.lists[0]->setFocus(Qt::ActiveWindowFocusReason);
                break;
            case Nothing::Filtered: {
                pages.lists[0]->selectRow(rows - 1);
                pages.field->setFocus(Qt::OtherFocusReason);
                std::vector<int> all(static_cast<std::size_t>(rows));
                for (int row = 0; row < rows; ++row) {
                    all[static_cast<std::size_t>(row)] = row;
                }
                // Passes every row in its old order, so the content stays the same and only the
                // reset can drop the selection.
                pages.models[0]->SetRows(all);
                pages.lists[0]->setFocus(Qt::OtherFocusReason);
                break;
            }
            case Nothing::PageSwitched:
                pages.lists[0]->selectRow(rows - 1);
                // Ctrl+Tab goes to the focused list and has to reach the tab widget, which moves
                // on to the second page.
                QTest::keyClick(pages.lists[0], Qt::Key_Tab, Qt::ControlModifier);
                QCOMPARE(pages.tabs->currentIndex(), 1);
                break;
            case Nothing::SelectionCleared:
                pages.lists[0]->selectRow(rows / 2);
                // Qt keeps the current index when the selection is cleared. With 100 rows it stays
                // at 50, yet Down must select 0, not 51.
                pages.lists[0]->clearSelection();
                break;
        }
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(list->SelectedRow(), -1);
        // Lets pending repaints reach the screen, so the check below doesn't read an old picture.
        QTest::qWait(20);
        QCOMPARE(HighlightedOnScreen(list), std::vector<int>());

        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));

        // Whole rows only: if seven fit, PageDown must select row 6 of 100, or row 0 when there is
        // just one.
        const int page = list->viewport()->height() / WordListView::kRowHeight;
        const int expected = target == Target::First  ? 0
                             : target == Target::Last ? rows - 1
                                                      : std::min(rows, page) - 1;
        QCOMPARE(list->SelectedRow(), expected);
        QTRY_COMPARE(HighlightedOnScreen(list), std::vector<int>{expected});
    }
};

QTEST_MAIN(WordListViewTest)
#include "WordListViewTest.moc"
