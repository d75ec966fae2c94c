/*
 * Presents a word list to assistive technology as a table object plus one small object per cell.
 * Requests by position, child number or screen point end in Cell(), which checks the range, looks
 * in the cells_ hash and creates and registers a cell on a miss. Row -1 stands for the header, so
 * header and data cells share one numbering and one cache. Cells read text, selection and geometry
 * from the view at each call and keep no copy. Rows that come or go must be reported to
 * modelChange(), which drops the cache.
 */
#include "WordListAccessible.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include "WordListView.h"

namespace {

// Packs a cell's place into one hash key, the column in the low 8 bits and the row above them. Row
// 3, column 1 gives 769; row -1, column 1 gives -255, so header keys are negative and never meet
// those of data rows. Columns must stay below 256 for the keys to differ.
qint64 Key(int row, int column) {
    return (qint64{row} << 8) | column;
}

// One cell of a word list, or one section of its header (row -1).
class CellAccessible final : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    CellAccessible(const WordListAccessible* table, int row, int column)
        : table_(table), view_(table->View()), row_(row), column_(column) {}

    // A header cell passes the row test by itself, since -1 is below any row count. Once the view
    // is destroyed view_ is null and the cell reports itself invalid.
    bool isValid() const override {
        return view_ && view_->model() && row_ < view_->model()->rowCount() &&
               column_ < view_->model()->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return table_->window(); }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // Looked up through the view, so it is the registered table interface that indexOfChild()
    // compares with itself.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) {
            return {};
        }
        if (row_ < 0) {
            return view_->model()->headerData(column_, Qt::Horizontal).toString();
        }
        return view_->model()->index(row_, column_).data().toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        // Section positions are relative to the header's viewport, so its origin in global
        // coordinates turns them into the screen rectangle.
        if (row_ < 0) {
            QHeaderView* header = view_->horizontalHeader();
            const QRect section(header->sectionViewportPosition(column_), 0,
                                header->sectionSize(column_), header->height());
            return section.translated(header->viewport()->mapToGlobal(QPoint()));
        }
        // visualRect() clamps rows far out of view, so such a cell reports a place just past the
        // list's edge, not its true distance.
        const QRect cell = view_->visualRect(view_->model()->index(row_, column_));
        return cell.translated(view_->viewport()->mapToGlobal(QPoint()));
    }
    QAccessible::Role role() const override {
        return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        if (row_ < 0) {
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = isSelected();
        const QModelIndex current = view_->currentIndex();
        // Only column 0 of the current row claims the focus, in step with focusChild(), so two
        // cells never report it together.
        state.focused =
            view_->hasFocus() && current.isValid() && current.row() == row_ && column_ == 0;
        state.invisible = !view_->viewport()->rect().intersects(
            view_->visualRect(view_->model()->index(row_, column_)));
        state.offscreen = state.invisible;
        return state;
    }
    // Header cells offer no cell interface, which is why indexOfChild() has to find them by their
    // id.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface && row_ >= 0) {
            return static_cast<QAccessibleTableCellInterface*>(this);
        }
        return nullptr;
    }

    bool isSelected() const override { return row_ >= 0 && table_->isRowSelected(row_); }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        return {table_->HeaderCell(column_)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override {
        return QAccessible::queryAccessibleInterface(view_);
    }

private:
    // A plain pointer is enough because the table's destructor deletes its cells before the table
    // is gone.
    const WordListAccessible* table_;
    QPointer<WordListView> view_;
    int row_;
    int column_;
};

}  // namespace

WordListAccessible::WordListAccessible(WordListView* view)
    : QAccessibleWidget(view, QAccessible::Table) {}

WordListAccessible::~WordListAccessible() {
    ForgetCells();
}

// Null for other objects leaves them to whatever other factories are installed.
QAccessibleInterface* WordListAccessible::Factory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<WordListView*>(object)) {
        return new WordListAccessible(view);
    }
    return nullptr;
}

// The cast holds because the constructor accepts nothing but a WordListView.
WordListView* WordListAccessible::View() const {
    return static_cast<WordListView*>(widget());
}

QAccessible::Role WordListAccessible::role() const {
    return QAccessible::Table;
}

// Without a model both counts are 0, and Cell() then refuses every position.
int WordListAccessible::columnCount() const {
    return View()->model() ? View()->model()->columnCount() : 0;
}

int WordListAccessible::rowCount() const {
    return View()->model() ? View()->model()->rowCount() : 0;
}

// The header counts as one more row: 3 rows of 2 columns give (3 + 1) * 2 = 8. The product is
// formed in 64 bits and capped, as it may not fit an int.
int WordListAccessible::childCount() const {
    const qint64 count = (qint64{rowCount()} + 1) * columnCount();
    return static_cast<int>(std::min<qint64>(count, INT_MAX));
}

QAccessibleInterface* WordListAccessible::Cell(int row, int column) const {
    if (row < -1 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return nullptr;
    }
    const qint64 key = Key(row, column);
    // The hash holds ids, not pointers; Qt's registry turns an id back into its interface.
    if (const auto it = cells_.constFind(key); it != cells_.constEnd()) {
        return QAccessible::accessibleInterface(*it);
    }
    // Registration hands the cell to Qt's registry, so it is freed through its id in ForgetCells()
    // and not with delete.
    auto* cell = new CellAccessible(this, row, column);
    cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

void WordListAccessible::ForgetCells() {
    for (const QAccessible::Id id : std::as_const(cells_)) {
        QAccessible::deleteAccessibleInterface(id);
    }
    cells_.clear();
}

QAccessibleInterface* WordListAccessible::HeaderCell(int column) const {
    return Cell(-1, column);
}

// Row -1 is refused here, because callers of the table interface count data rows only; the header
// is reached through HeaderCell() or child().
QAccessibleInterface* WordListAccessible::cellAt(int row, int column) const {
    return row >= 0 ? Cell(row, column) : nullptr;
}

// Reverses the numbering of indexOfChild(). With 2 columns, index 5 is row 5 / 2 - 1 = 1, column
// 1, while 0 and 1 are the header. The test for no columns prevents a division by zero, and Cell()
// refuses an index past the end.
QAccessibleInterface* WordListAccessible::child(int index) const {
    const int columns = columnCount();
    if (index < 0 || columns == 0) {
        return nullptr;
    }
    return Cell(index / columns - 1, index % columns);
}

int WordListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child || child->parent() != this) {
        return -1;
    }
    const int columns = columnCount();
    if (child->role() == QAccessible::ColumnHeader) {
        for (int column = 0; column < columns; ++column) {
            // A header cell is known by its registered id, so a column whose header cell was never
            // made does not match.
            if (cells_.value(Key(-1, column)) ==
                QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child))) {
                return column;
            }
        }
        return -1;
    }
    auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (!cell) {
        return -1;
    }
    // Row 1, column 1 of 2 columns gives (1 + 1) * 2 + 1 = 5, the number child() maps back.
    const qint64 index = (qint64{cell->rowIndex()} + 1) * columns + cell->columnIndex();
    return index <= INT_MAX ? static_cast<int>(index) : -1;
}

QAccessibleInterface* WordListAccessible::childAt(int x, int y) const {
    const QPoint inHeader = View()->horizontalHeader()->viewport()->mapFromGlobal(QPoint(x, y));
    if (View()->horizontalHeader()->viewport()->rect().contains(inHeader)) {
        // Right of the last section logicalIndexAt() gives -1, which Cell() answers with null.
        return HeaderCell(View()->horizontalHeader()->logicalIndexAt(inHeader.x()));
    }
    const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? Cell(index.row(), index.column()) : nullptr;
}

QAccessibleInterface* WordListAccessible::focusChild() const {
    const QModelIndex current = View()->currentIndex();
    return View()->hasFocus() && current.isValid() ? Cell(current.row(), 0) : nullptr;
}

void* WordListAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast moves the pointer to the table base, which a void* could not do by itself later.
    if (type == QAccessible::TableInterface) {
        return static_cast<QAccessibleTableInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

int WordListAccessible::selectedRowCount() const {
    return View()->SelectedRow() >= 0 ? 1 : 0;
}

QList<int> WordListAccessible::selectedRows() const {
    const int row = View()->SelectedRow();
    return row >= 0 ? QList<int>{row} : QList<int>{};
}

int WordListAccessible::selectedCellCount() const {
    return selectedRowCount() * columnCount();
}

QList<QAccessibleInterface*> WordListAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    for (const int row : selectedRows()) {
        for (int column = 0; column < columnCount(); ++column) {
            cells.append(Cell(row, column));
        }
    }
    return cells;
}

bool WordListAccessible::isRowSelected(int row) const {
    return row >= 0 && View()->SelectedRow() == row;
}

QString WordListAccessible::columnDescription(int column) const {
    return View()->model() ? View()->model()->headerData(column, Qt::Horizontal).toString()
                           : QString();
}

// Selecting through the view also makes the row current and scrolls it into sight.
bool WordListAccessible::selectRow(int row) {
    if (row < 0 || row >= rowCount()) {
        return false;
    }
    View()->selectRow(row);
    return true;
}

// Fails unless this row is the selected one, so that clearing the selection cannot drop another
// row's.
bool WordListAccessible::unselectRow(int row) {
    if (!isRowSelected(row)) {
        return false;
    }
    View()->clearSelection();
    return true;
}

// Changed data keeps the cells, since they fetch their text anew at each call.
void WordListAccessible::modelChange(QAccessibleTableModelChangeEvent* event) {
    // A cell stands for a row and a column; once rows come or go, its place may hold another
    // entry. Only the cells asked for exist, so forgetting them costs what was read.
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) {
        ForgetCells();
    }
}
