// The word lists' own view, WordListView, against a QTableView set up as the lists need it
// (vertical header hidden, its rows fixed at 16 px; two fixed columns of the same widths; single
// selection of rows; no editing, no grid), both over the same WordListModel of 100, 1,000,000
// and 10,000,000 rows: setting the model, a reset until painted (what Open and every new filter
// do), painting the first screen, the keys that move and scroll, rows coming and going at the
// end and at row 0, a row with a 10 MB hint (QTableView's own delegate elides its 2,048 shown
// characters; also the stock view with our delegate), and what a screen reader's questions
// cost: the row count, a cell made before and a new one.
//
// Before the figures it prints what each view does where the lists need a list box's ways: the
// keys from nothing selected, a right click, the scroll range after rows come, what reaches the
// screen, and what assistive technology reads. Offscreen unless QT_QPA_PLATFORM says otherwise;
// under Xvfb with the at-spi bus and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 assistive technology is
// active, and every change is also told to it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "BenchMain.h"
#include "EntryProxyModel.h"
#include "ProgramFont.h"
#include "WordListModel.h"
#include "WordListView.h"

namespace {

// The lists' own view; the stock view; the stock view drawing its cells with the lists' delegate
// (for the long hint only).
enum class Kind { Ours, Table, TableOurDelegate };

constexpr int kWordWidth = 150;  // the first page's

// A list of `rows` entries of 13-letter words with hints of 10 to 60 bytes, always the same.
// Drawn five bits at a time from splitmix64: ten million rows take half a second.
void Fill(WordList& list, std::int64_t rows) {
    std::uint64_t seed = 20021;
    std::uint64_t bits = 0;
    int left = 0;
    const auto draw = [&] {
        if (left < 6) {
            std::uint64_t z = (seed += 0x9E3779B97F4A7C15u);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
            bits = z ^ (z >> 31);
            left = 64;
        }
        const auto five = static_cast<unsigned>(bits & 31);
        bits >>= 6;
        left -= 6;
        return five;
    };
    WordList loaded;
    loaded.Reserve(static_cast<std::size_t>(rows), static_cast<std::size_t>(rows) * 50);
    std::string entry;
    for (std::int64_t i = 0; i < rows; ++i) {
        entry.clear();
        for (int k = 0; k < 13; ++k) {
            entry.push_back(static_cast<char>(0xC0 + draw()));
        }
        entry.push_back(';');
        const unsigned high = draw();
        for (unsigned k = 10 + (high * 32 + draw()) % 51; k > 0; --k) {
            const unsigned letter = draw();
            entry.push_back(letter < 6 ? ' ' : static_cast<char>(0xE0 + letter));
        }
        loaded.Append(entry);
    }
    list.AppendAll(std::move(loaded));
}

// A word list and its model, shown through the proxy that the window's pages show it through.
struct Rows {
    WordList list;
    WordListModel source{list};
    EntryProxyModel model{&source};
    explicit Rows(std::int64_t count) { Fill(list, count); }
};

QAbstractItemView* MakeView(Kind kind) {
    if (kind == Kind::Ours) {
        return new WordListView(kWordWidth);
    }
    auto* table = new QTableView;
    QHeaderView* rows = table->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(WordListView::kRowHeight);
    QHeaderView* columns = table->horizontalHeader();
    columns->setFixedHeight(WordListView::kHeaderHeight);
    columns->setMinimumSectionSize(1);
    columns->setStretchLastSection(false);
    columns->setSectionsMovable(false);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setDefaultSectionSize(WordListView::kHintWidth);
    columns->setSectionResizeMode(QHeaderView::Fixed);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTabKeyNavigation(false);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setCornerButtonEnabled(false);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    if (kind == Kind::TableOurDelegate) {
        table->setItemDelegate(new WordCellDelegate(table));
    }
    return table;
}

// Sets a view's model as the window does, and drops the selection model it had (a view keeps
// the old one, which would go on following its model).
void SetModel(QAbstractItemView* view, QAbstractItemModel* model) {
    QItemSelectionModel* old = view->selectionModel();
    view->setModel(model);
    delete old;
    if (auto* table = qobject_cast<QTableView*>(view); table && model) {
        table->horizontalHeader()->resizeSection(0, kWordWidth);
        table->horizontalHeader()->resizeSection(1, WordListView::kHintWidth);
    }
}

// One shown window of each kind, as big as a page's list, kept for the whole run.
QAbstractItemView* View(Kind kind) {
    static std::array<QAbstractItemView*, 3> views{};
    QAbstractItemView*& view = views[static_cast<std::size_t>(kind)];
    if (!view) {
        view = MakeView(kind);
        view->resize(345, 325);
        view->show();
        QCoreApplication::processEvents();
    }
    return view;
}

void SelectRow(QAbstractItemView* view, int row) {
    if (auto* ours = qobject_cast<WordListView*>(view)) {
        ours->selectRow(row);
    } else {
        static_cast<QTableView*>(view)->selectRow(row);
    }
}

// What the window does after a change: the events it caused (the stock view lays out late),
// then the list painted.
void Paint(QAbstractItemView* view) {
    QCoreApplication::processEvents();
    view->viewport()->repaint();
}

// The view of `kind` over `rows` rows, painted, until the benchmark's end.
class Shown {
public:
    Shown(Kind kind, std::int64_t count) : view_(View(kind)), rows_(count) {
        SetModel(view_, &rows_.model);
        view_->scrollToTop();
        Paint(view_);
    }
    ~Shown() {
        SetModel(view_, nullptr);
        QCoreApplication::processEvents();
    }
    QAbstractItemView* view() const { return view_; }
    WordList& list() { return rows_.list; }
    EntryProxyModel& model() { return rows_.model; }
    int count() const { return rows_.list.Count(); }

private:
    QAbstractItemView* view_;
    Rows rows_;
};

const std::string& NewEntry() {
    static const std::string entry = std::string(13, '\xC1') + ";a hint, of a new word";
    return entry;
}

void BM_SetModelUntilPainted(benchmark::State& state, Kind kind) {
    QAbstractItemView* view = View(kind);
    Rows rows(state.range(0));
    WordList none;
    WordListModel empty(none);
    for (auto _ : state) {
        state.PauseTiming();
        SetModel(view, &empty);
        Paint(view);
        state.ResumeTiming();
        SetModel(view, &rows.model);
        Paint(view);
    }
    SetModel(view, nullptr);
}

// A reset of the model (as every new filter makes, and Open before the rows come) until painted.
void BM_ResetUntilPainted(benchmark::State& state, Kind kind) {
    Shown shown(kind, state.range(0));
    for (auto _ : state) {
        shown.model().SetRows(std::nullopt);
        Paint(shown.view());
    }
}

// What Open does to a list: the old rows cleared, the file's rows in one range, then painted.
void BM_OpenUntilPainted(benchmark::State& state, Kind kind) {
    Shown shown(kind, 0);
    for (auto _ : state) {
        state.PauseTiming();
        WordList loaded;
        Fill(loaded, state.range(0));
        state.ResumeTiming();
        shown.list().Clear();
        shown.list().AppendAll(std::move(loaded));
        Paint(shown.view());
    }
}

void BM_PaintFirstScreen(benchmark::State& state, Kind kind) {
    Shown shown(kind, state.range(0));
    SelectRow(shown.view(), 3);
    for (auto _ : state) {
        shown.view()->viewport()->repaint();
    }
}

// GuiBench's select and scroll, the same steps.
void BM_SelectAndScroll(benchmark::State& state, Kind kind) {
    Shown shown(kind, state.range(0));
    QAbstractItemView* view = shown.view();
    const int rows = shown.count();
    int step = 0;
    for (auto _ : state) {
        SelectRow(view, rows - 1 - (step++ % rows));
        view->scrollToBottom();
        view->viewport()->repaint();
        SelectRow(view, step % rows);
        view->scrollToTop();
        view->viewport()->repaint();
    }
}

// Two keys, each until painted, from a row selected at `start`.
void Keys(benchmark::State& state, Kind kind, int start, Qt::Key there, Qt::Key back) {
    Shown shown(kind, state.range(0));
    QAbstractItemView* view = shown.view();
    view->setFocus();
    SelectRow(view, start);
    Paint(view);
    for (auto _ : state) {
        QTest::keyClick(view, there);
        Paint(view);
        QTest::keyClick(view, back);
        Paint(view);
    }
}
void BM_KeysEndHome(benchmark::State& state, Kind kind) {
    Keys(state, kind, 0, Qt::Key_End, Qt::Key_Home);
}
void BM_KeysPageDownUp(benchmark::State& state, Kind kind) {
    Keys(state, kind, 0, Qt::Key_PageDown, Qt::Key_PageUp);
}
void BM_KeysDownUp(benchmark::State& state, Kind kind) {
    Keys(state, kind, 5, Qt::Key_Down, Qt::Key_Up);
}

// A row coming or going at the end or at row 0, until painted; the list is put back untimed.
// The view shows the top of the list; row 0 is selected, as before a Delete.
void RowChange(benchmark::State& state, Kind kind, bool insert, bool atEnd) {
    Shown shown(kind, state.range(0));
    QAbstractItemView* view = shown.view();
    WordList& list = shown.list();
    SelectRow(view, 0);
    Paint(view);
    for (auto _ : state) {
        const int row = atEnd ? list.Count() - (insert ? 0 : 1) : 0;
        if (insert) {
            list.Insert(row, NewEntry());
        } else {
            list.Remove(row);
        }
        Paint(view);
        state.PauseTiming();
        if (insert) {
            list.Remove(row);
        } else {
            list.Insert(row, NewEntry());
        }
        SelectRow(view, 0);
        Paint(view);
        state.ResumeTiming();
    }
}
void BM_InsertAtEnd(benchmark::State& state, Kind kind) {
    RowChange(state, kind, true, true);
}
void BM_RemoveAtEnd(benchmark::State& state, Kind kind) {
    RowChange(state, kind, false, true);
}
void BM_InsertAtRow0(benchmark::State& state, Kind kind) {
    RowChange(state, kind, true, false);
}
void BM_RemoveRow0(benchmark::State& state, Kind kind) {
    RowChange(state, kind, false, false);
}

// Repaints a list whose only row has a hint of `state.range(0)` bytes (the model shows 2,048
// characters of it at most).
void BM_RepaintRowWithHintOf(benchmark::State& state, Kind kind) {
    QAbstractItemView* view = View(kind);
    WordList list;
    list.Append(std::string(13, '\xC1') + ";" +
                std::string(static_cast<std::size_t>(state.range(0)), '\xE0'));
    WordListModel model(list);
    SetModel(view, &model);
    Paint(view);
    for (auto _ : state) {
        view->viewport()->repaint();
    }
    SetModel(view, nullptr);
}

// A screen reader's questions: the table's row count through the view's interface.
void BM_A11yRowCount(benchmark::State& state, Kind kind) {
    Shown shown(kind, state.range(0));
    for (auto _ : state) {
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(shown.view());
        benchmark::DoNotOptimize(table->tableInterface()->rowCount());
    }
}

// A cell's text, of a row a screen shows, the cells asked for before.
void BM_A11yCellShown(benchmark::State& state, Kind kind) {
    Shown shown(kind, state.range(0));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(shown.view());
    const int rows = std::min(20, shown.count());
    int row = 0;
    for (auto _ : state) {
        QAccessibleInterface* cell = table->tableInterface()->cellAt(row, 1);
        benchmark::DoNotOptimize(cell->text(QAccessible::Name));
        row = (row + 1) % rows;
    }
}

// A cell of a row never asked for, anywhere in the list.
void BM_A11yCellNew(benchmark::State& state, Kind kind) {
    Shown shown(kind, state.range(0));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(shown.view());
    const int rows = shown.count();
    int row = 0;
    for (auto _ : state) {
        QAccessibleInterface* cell = table->tableInterface()->cellAt(row, 1);
        benchmark::DoNotOptimize(cell->text(QAccessible::Name));
        row = static_cast<int>((row + 7919) % rows);
    }
}

// Row 0 inserted while a screen's cells have been read, until painted and the new row 0 read.
void BM_A11yInsertAtRow0ThenRead(benchmark::State& state, Kind kind) {
    Shown shown(kind, state.range(0));
    QAbstractItemView* view = shown.view();
    WordList& list = shown.list();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    const auto readScreen = [&] {
        for (int row = 0; row < std::min(20, list.Count()); ++row) {
            for (int column = 0; column < 2; ++column) {
                benchmark::DoNotOptimize(
                    table->tableInterface()->cellAt(row, column)->text(QAccessible::Name));
            }
        }
    };
    for (auto _ : state) {
        state.PauseTiming();
        readScreen();
        state.ResumeTiming();
        list.Insert(0, NewEntry());
        Paint(view);
        benchmark::DoNotOptimize(table->tableInterface()->cellAt(0, 1)->text(QAccessible::Name));
        state.PauseTiming();
        list.Remove(0);
        Paint(view);
        state.ResumeTiming();
    }
}

// ---- What each view does -----------------------------------------------------------------

const char* Name(Kind kind) {
    return kind == Kind::Ours ? "WordListView" : "QTableView  ";
}

// A fresh view of `kind` over `rows` rows, shown and given the focus as a page's list gets it.
struct Fresh {
    std::unique_ptr<QAbstractItemView> view;
    Rows rows;
    Fresh(Kind kind, int count) : view(MakeView(kind)), rows(count) {
        SetModel(view.get(), &rows.model);
        view->resize(345, 325);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) {
            std::printf("the view was never shown\n");
        }
        view->activateWindow();
        view->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
    }
    int Selected() const {
        const QModelIndexList selected = view->selectionModel()->selectedRows();
        return selected.isEmpty() ? -1 : selected.first().row();
    }
};

QImage OnScreen(QWidget* widget) {
    return widget->screen()
        ->grabWindow(widget->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
QImage PaintedNow(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void PrintBehaviour() {
    for (const Kind kind : {Kind::Ours, Kind::Table}) {
        const char* name = Name(kind);
        std::printf("%s  from nothing selected, after the focus comes (100 rows):", name);
        for (const auto& [key, label] :
             {std::pair{Qt::Key_Down, "Down"}, std::pair{Qt::Key_Up, "Up"},
              std::pair{Qt::Key_Home, "Home"}, std::pair{Qt::Key_End, "End"},
              std::pair{Qt::Key_PageDown, "PageDown"}}) {
            Fresh fresh(kind, 100);
            QTest::keyClick(fresh.view.get(), key);
            std::printf(" %s %d,", label, fresh.Selected());
        }
        {
            Fresh one(kind, 1);
            QTest::keyClick(one.view.get(), Qt::Key_Down);
            std::printf(" one row: Down %d\n", one.Selected());
        }
        {
            Fresh fresh(kind, 100);
            SelectRow(fresh.view.get(), 2);
            const QModelIndex target = fresh.rows.model.index(5, 0);
            QTest::mouseClick(fresh.view->viewport(), Qt::RightButton, {},
                              fresh.view->visualRect(target).center());
            std::printf("%s  right click on row 5 with row 2 selected: row %d selected\n", name,
                        fresh.Selected());
        }
        {
            Fresh fresh(kind, 5);
            QScrollBar* bar = fresh.view->verticalScrollBar();
            const int before = bar->maximum();
            WordList more;
            Fill(more, 100);
            fresh.rows.list.AppendAll(std::move(more));
            const int now = bar->maximum();
            QCoreApplication::processEvents();
            const int later = bar->maximum();
            fresh.rows.list.Insert(0, NewEntry());
            QTest::qWait(20);
            const bool same = OnScreen(fresh.view.get()) == PaintedNow(fresh.view.get());
            std::printf(
                "%s  5 rows, 100 appended: scroll maximum %d, at once %d, after the events %d; "
                "a row inserted at 0 reaches the screen: %s\n",
                name, before, now, later, same ? "yes" : "no");
        }
        {
            Fresh fresh(kind, 100);
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(fresh.view.get());
            QAccessibleTableInterface* table = iface ? iface->tableInterface() : nullptr;
            if (!table) {
                std::printf("%s  no accessible table\n", name);
                continue;
            }
            const auto text = [](QAccessibleInterface* cell) {
                return cell ? cell->text(QAccessible::Name).left(20) : QStringLiteral("(none)");
            };
            QAccessibleInterface* cell = table->cellAt(99, 1);
            QAccessibleTableCellInterface* asCell = cell ? cell->tableCellInterface() : nullptr;
            const QString header =
                asCell && !asCell->columnHeaderCells().isEmpty()
                    ? asCell->columnHeaderCells().first()->text(QAccessible::Name)
                    : QStringLiteral("(none)");
            std::printf(
                "%s  screen reader: %d rows, %d columns, %d children, role %d; row 99 hint "
                "\"%s\" under \"%s\"\n",
                name, table->rowCount(), table->columnCount(), iface->childCount(),
                static_cast<int>(iface->role()), qPrintable(text(cell)), qPrintable(header));
            const QString wordOfRow0 = text(table->cellAt(0, 0));
            fresh.rows.list.Insert(0, std::string(13, '\xC1') + ";new");
            QCoreApplication::processEvents();
            const QString read = text(table->cellAt(0, 0));
            std::printf(
                "%s  row 0 read, a row inserted at 0, row 0 read again: \"%s\" then "
                "\"%s\" (%s)\n",
                name, qPrintable(wordOfRow0), qPrintable(read),
                read == fresh.rows.model.index(0, 0).data().toString() ? "right" : "WRONG");
            QTest::keyClick(fresh.view.get(), Qt::Key_End);
            QAccessibleInterface* focus = iface->focusChild();
            std::printf(
                "%s  after End the focused cell: \"%s\" (row %d)\n", name, qPrintable(text(focus)),
                focus && focus->tableCellInterface() ? focus->tableCellInterface()->rowIndex()
                                                     : -1);
        }
    }
    std::printf("\n");
}

class SummaryReporter : public MedianReporter {
    // One line: both views at `small` and `large` rows, and large against small for each.
    void Line(const char* label, const std::string& name, const char* small, const char* large,
              const char* unit) {
        const double ours0 = Median(name + "/ours/" + small);
        const double ours1 = Median(name + "/ours/" + large);
        const double table0 = Median(name + "/table/" + small);
        const double table1 = Median(name + "/table/" + large);
        if (ours0 * ours1 * table0 * table1 == 0) {
            return;  // not run (--benchmark_filter)
        }
        std::printf("| %s | %.1f / %.1f %s, %.2fx | %.1f / %.1f %s, %.2fx | %.2fx |\n", label,
                    ours0, ours1, unit, ours1 / ours0, table0, table1, unit, table1 / table0,
                    table1 / ours1);
    }
    void Summary() override {
        std::printf(
            "| measure | WordListView (small / large, large against small) | QTableView (the same) "
            "| QTableView against ours, large |\n|---|---|---|---|\n");
        Line("set the model until painted, 100 / 1,000,000 rows", "BM_SetModelUntilPainted", "100",
             "1000000", "ms");
        Line("model reset until painted, 100 / 1,000,000", "BM_ResetUntilPainted", "100", "1000000",
             "ms");
        Line("open: rows cleared, the file's rows in, painted, 100 / 1,000,000",
             "BM_OpenUntilPainted", "100", "1000000", "ms");
        Line("paint the first screen, 100 / 1,000,000", "BM_PaintFirstScreen", "100", "1000000",
             "us");
        Line("select and scroll (as gui_bench), 100 / 1,000,000", "BM_SelectAndScroll", "100",
             "1000000", "us");
        Line("End then Home, each until painted, 100 / 1,000,000", "BM_KeysEndHome", "100",
             "1000000", "us");
        Line("Page Down then Page Up, 100 / 1,000,000", "BM_KeysPageDownUp", "100", "1000000",
             "us");
        Line("Down then Up, 100 / 1,000,000", "BM_KeysDownUp", "100", "1000000", "us");
        Line("insert a row at the end, 100 / 1,000,000", "BM_InsertAtEnd", "100", "1000000", "us");
        Line("remove the last row, 100 / 1,000,000", "BM_RemoveAtEnd", "100", "1000000", "us");
        Line("insert a row at 0, 100 / 10,000,000", "BM_InsertAtRow0", "100", "10000000", "us");
        Line("remove row 0 (selected), 100 / 1,000,000", "BM_RemoveRow0", "100", "1000000", "us");
        Line("remove row 0 (selected), 100 / 10,000,000", "BM_RemoveRow0", "100", "10000000", "us");
        Line("a11y: row count, 100 / 1,000,000", "BM_A11yRowCount", "100", "1000000", "ns");
        Line("a11y: a shown cell's text, asked before, 100 / 1,000,000", "BM_A11yCellShown", "100",
             "1000000", "ns");
        Line("a11y: a new cell's text, 100 / 1,000,000", "BM_A11yCellNew", "100", "1000000", "ns");
        Line("a11y: insert at 0 after a screen read, painted, row 0 read, 100 / 1,000,000",
             "BM_A11yInsertAtRow0ThenRead", "100", "1000000", "us");
        std::printf("\nRepaint of a one-row list, hint of 20 / 60 / 10,000,000 bytes:\n");
        for (const char* kind : {"ours", "table", "table_our_delegate"}) {
            const std::string name = std::string("BM_RepaintRowWithHintOf/") + kind + "/";
            if (Median(name + "20") * Median(name + "60") * Median(name + "10000000") == 0) {
                continue;
            }
            std::printf(
                "  %-20s %.1f / %.1f / %.1f us: 10 MB against 60 bytes %.2fx, against "
                "20 bytes %.2fx\n",
                kind, Median(name + "20"), Median(name + "60"), Median(name + "10000000"),
                Median(name + "10000000") / Median(name + "60"),
                Median(name + "10000000") / Median(name + "20"));
        }
    }
};

}  // namespace

#define VIEW_BENCH(fn, unit, ...)                                                   \
    BENCHMARK_CAPTURE(fn, ours, Kind::Ours)->UseRealTime()->Unit(unit) __VA_ARGS__; \
    BENCHMARK_CAPTURE(fn, table, Kind::Table)->UseRealTime()->Unit(unit) __VA_ARGS__

VIEW_BENCH(BM_SetModelUntilPainted, benchmark::kMillisecond, ->Arg(100)->Arg(1000000));
VIEW_BENCH(BM_ResetUntilPainted, benchmark::kMillisecond, ->Arg(100)->Arg(1000000));
VIEW_BENCH(BM_OpenUntilPainted, benchmark::kMillisecond, ->Arg(100)->Arg(1000000)->Iterations(3));
VIEW_BENCH(BM_PaintFirstScreen, benchmark::kMicrosecond, ->Arg(100)->Arg(1000000));
VIEW_BENCH(BM_SelectAndScroll, benchmark::kMicrosecond, ->Arg(100)->Arg(1000000));
VIEW_BENCH(BM_KeysEndHome, benchmark::kMicrosecond, ->Arg(100)->Arg(1000000));
VIEW_BENCH(BM_KeysPageDownUp, benchmark::kMicrosecond, ->Arg(100)->Arg(1000000));
VIEW_BENCH(BM_KeysDownUp, benchmark::kMicrosecond, ->Arg(100)->Arg(1000000));
VIEW_BENCH(BM_InsertAtEnd, benchmark::kMicrosecond, ->Arg(100)->Arg(1000000));
VIEW_BENCH(BM_RemoveAtEnd, benchmark::kMicrosecond, ->Arg(100)->Arg(1000000));
VIEW_BENCH(BM_InsertAtRow0, benchmark::kMicrosecond, ->Arg(100)->Arg(10000000));
VIEW_BENCH(BM_RemoveRow0, benchmark::kMicrosecond, ->Arg(100)->Arg(1000000)->Arg(10000000));
VIEW_BENCH(BM_A11yRowCount, benchmark::kNanosecond, ->Arg(100)->Arg(1000000));
VIEW_BENCH(BM_A11yCellShown, benchmark::kNanosecond, ->Arg(100)->Arg(1000000));
VIEW_BENCH(BM_A11yCellNew, benchmark::kNanosecond, ->Arg(100)->Arg(1000000));
VIEW_BENCH(BM_A11yInsertAtRow0ThenRead, benchmark::kMicrosecond, ->Arg(100)->Arg(1000000));
VIEW_BENCH(BM_RepaintRowWithHintOf, benchmark::kMicrosecond, ->Arg(20)->Arg(60)->Arg(10000000));
BENCHMARK_CAPTURE(BM_RepaintRowWithHintOf, table_our_delegate, Kind::TableOurDelegate)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Arg(20)
    ->Arg(60)
    ->Arg(10000000);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setFont(ProgramFont());
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
        // The bridge comes up once it has reached the accessibility bus.
        (void)QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
    }
    std::printf("Assistive technology active: %s\n\n", QAccessible::isActive() ? "yes" : "no");
    bool behaviour = true;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (QByteArrayView(argv[i]) == "--skip-behaviour") {
            behaviour = false;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (behaviour) {
        PrintBehaviour();
    }
    SummaryReporter reporter;
    RunBenchmarks(args, reporter);
    return 0;
}
