/*
 * Shows a table model as a flat list whose rows all have one fixed height, so that placing,
 * hit-testing, selecting and painting come down to the same arithmetic on the row number and cost
 * nothing for rows out of view. The vertical scroll bar counts rows and the horizontal one pixels;
 * the header sits in a margin above the viewport, follows the horizontal bar and is asked for the
 * columns' positions. A change of the model passes through a handler that sets the scroll ranges
 * anew where the number of rows may have changed, then repaints what moved, then tells the
 * accessible table. Painting walks the rows that meet the damaged area and leaves the cells to the
 * delegate.
 */
#include "WordListView.h"

#include "WordListAccessible.h"

#include <QAccessible>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>

#include <climits>

namespace {

// The lists' header: as Qt's, but the sort indicator of a section wider than the view is drawn
// at the right end of the part of it in view, so that the hint column, always wider than its
// list, shows how it is sorted wherever the list is scrolled. The section itself, its label
// included, stays where it is.
class WordListHeader : public QHeaderView {
public:
    explicit WordListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        const QRect seen = rect.intersected(viewport()->rect());
        // The base class draws the plain cases: another section than the sorted one, a section
        // wholly in view, whose own right end is the visible one, and a section with nothing in
        // view.
        if (!isSortIndicatorShown() || sortIndicatorSection() != logicalIndex || seen == rect ||
            seen.isEmpty()) {
            QHeaderView::paintSection(painter, rect, logicalIndex);
            return;
        }
        QStyleOptionHeaderV2 option;
        initStyleOption(&option);
        initStyleOptionForIndex(&option, logicalIndex);
        option.rect = rect;
        // The indicator is set aside so that the style draws the section and its label without an
        // arrow at the far end; it goes back into the option for the arrow alone.
        const QStyleOptionHeader::SortIndicator indicator = option.sortIndicator;
        option.sortIndicator = QStyleOptionHeader::None;
        painter->save();
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
        // Placed by the style as in a section that ends at the view's edge. (The common style's
        // CE_Header leaves the painter clipped to the clip region it found, which is empty when
        // there was none.)
        painter->setClipRect(seen);
        option.rect = seen;
        option.sortIndicator = indicator;
        // The style reads option.rect as the section and answers with the arrow's place in it, so
        // the visible part has to be set first. For a section 3000 pixels wide in a view of 400,
        // scrolled to its start, the arrow lands near 400 and not near 3000.
        option.rect = style()->subElementRect(QStyle::SE_HeaderArrow, &option, this);
        style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &option, painter, this);
        painter->restore();
    }
};

}  // namespace

void WordCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const bool selected = opt.state & QStyle::State_Selected;
    // The cells of one paint event share the painter; without the save and restore, the pen, font
    // and clip set here would carry over to the next cell.
    painter->save();
    painter->fillRect(opt.rect, selected ? opt.palette.highlight() : opt.palette.base());
    painter->setPen(selected ? opt.palette.color(QPalette::HighlightedText)
                             : opt.palette.color(QPalette::Text));
    painter->setFont(opt.font);
    painter->setClipRect(opt.rect);
    // Lay out only as much of a long text as the column can show: what lies past its edge would
    // cost as much to lay out as what is seen and show nothing. Measured a piece at a time, so a
    // long text costs about what the visible part of it does.
    QStringView shown(opt.text);
    constexpr qsizetype kPiece = 32;
    // Texts of up to 64 characters are drawn whole, without measuring.
    if (shown.size() > 2 * kPiece) {
        const QFontMetricsF metrics(opt.font);
        const qreal room = opt.rect.width();
        qreal width = 0;
        qsizetype fit = 0;
        // The loop ends with the first piece that passes the room, so the text kept reaches beyond
        // the edge and the clip cuts it there. With a room of 200 and pieces 90 wide, the widths
        // run 90, 180, 270, and 96 characters are kept.
        while (fit < shown.size() && width <= room) {
            const qsizetype piece = std::min(kPiece, shown.size() - fit);
            width += metrics.horizontalAdvance(shown.mid(fit, piece).toString());
            fit += piece;
        }
        shown = shown.left(fit);
    }
    painter->drawText(opt.rect.adjusted(2, 1, 0, 0),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown.toString());
    painter->restore();
}

// The height must be the one the view computes with, whatever the font would ask for.
QSize WordCellDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), WordListView::kRowHeight};
}

WordListView::WordListView(int wordWidth, QWidget* parent)
    : QAbstractItemView(parent), header_(new WordListHeader(this)), wordWidth_(wordWidth) {
    // A static initializer runs once in the process, so the factory is installed with the first
    // list and not again with the later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(&WordListAccessible::Factory);
        return true;
    }();
    (void)accessible;
    setItemDelegate(new WordCellDelegate(this));
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
    // Tab moves the focus on to the next widget instead of from cell to cell.
    setTabKeyNavigation(false);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
    setAutoScroll(true);

    header_->setFixedHeight(kHeaderHeight);
    header_->setMinimumSectionSize(1);
    header_->setStretchLastSection(false);
    header_->setSectionsMovable(false);
    header_->setSectionsClickable(false);
    header_->setHighlightSections(false);
    header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header_->setDefaultSectionSize(kHintWidth);
    header_->setSectionResizeMode(QHeaderView::Fixed);
    header_->setFocusPolicy(Qt::NoFocus);
    // The margin frees the strip above the viewport into which updateGeometries() puts the header.
    setViewportMargins(0, kHeaderHeight, 0, 0);
}

void WordListView::setModel(QAbstractItemModel* model) {
    // Without this, rows removed from the former model would still reach RowsRemoved() and be
    // announced as this model's.
    disconnect(rowsRemoved_);
    QAbstractItemView::setModel(model);
    header_->setModel(model);
    // The header has sections to resize only once it has the model, so the widths are given again
    // with each model; with a null model these calls do nothing.
    header_->resizeSection(0, wordWidth_);
    header_->resizeSection(1, kHintWidth);
    if (model) {
        // The base class's virtual handler for removal runs before the rows go, while rowCount()
        // still counts them. The scroll range needs the count afterwards, hence a connection of
        // the view's own.
        rowsRemoved_ =
            connect(model, &QAbstractItemModel::rowsRemoved, this, &WordListView::RowsRemoved);
    }
    updateGeometries();
}

void WordListView::SetHintWidth(int width) {
    if (header_->sectionSize(1) != width) {
        header_->resizeSection(1, width);
        // The header's length sets the range of the horizontal bar, so a new width needs new
        // geometry before the repaint.
        updateGeometries();
        viewport()->update();
    }
}

void WordListView::reset() {
    QAbstractItemView::reset();
    updateGeometries();
    viewport()->update();
    AnnounceRows(QAccessibleTableModelChangeEvent::ModelReset, -1, -1);
}

void WordListView::AnnounceRows(int type, int first, int last) {
    QAccessibleTableModelChangeEvent event(
        this, static_cast<QAccessibleTableModelChangeEvent::ModelChangeType>(type));
    event.setFirstRow(first);
    event.setLastRow(last);
    // A change of rows covers all the columns: rows 5 to 7 of a two-column model are sent with
    // columns 0 to 1. A reset comes with -1 and names neither rows nor columns.
    if (model() && first >= 0) {
        event.setFirstColumn(0);
        event.setLastColumn(model()->columnCount(rootIndex()) - 1);
    }
    if (QAccessible::isActive()) {
        QAccessible::updateAccessibility(&event);  // which hands it to the table as well
    } else if (QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this)) {
        // No assistive technology listens, but the table's cells must still follow the rows.
        table->tableInterface()->modelChange(&event);
    }
}

void WordListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    // The focus frame spans the whole row, where the base class repaints only the cell.
    for (const QModelIndex& index : {previous, current}) {
        if (index.isValid()) {
            UpdateRow(index.row());
        }
    }
    // A current row that changes in a list without the focus is no move of the focus, so nothing
    // is announced then. The cell is named by its child index in the table, which indexOfChild()
    // works out.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        if (QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this)) {
            QAccessibleEvent event(this, QAccessible::Focus);
            event.setChild(table->indexOfChild(table->tableInterface()->cellAt(current.row(), 0)));
            QAccessible::updateAccessibility(&event);
        }
    }
}

// The row's top edge in viewport pixels, negative above the view: with row 10 first in view, row
// 12 is at 2 * kRowHeight and row 8 at -2 * kRowHeight. It is computed in 64 bits, since a far
// row's distance can pass the range of int.
qint64 WordListView::RowTop(int row) const {
    return (qint64{row} - FirstVisibleRow()) * kRowHeight;
}

void WordListView::UpdateRow(int row) {
    const qint64 top = RowTop(row);
    // The test comes before the cast: a row that meets the viewport, even in part, has a top that
    // fits an int.
    if (top + kRowHeight > 0 && top < viewport()->height()) {
        viewport()->update(0, static_cast<int>(top), viewport()->width(), kRowHeight);
    }
}

// Repaints from the row down to the bottom, since rows put in at `first` shift all those below. A
// row above the view is taken as the viewport's top.
void WordListView::UpdateRowsFrom(int first) {
    const qint64 top = std::max<qint64>(0, RowTop(first));
    if (top < viewport()->height()) {
        viewport()->update(0, static_cast<int>(top), viewport()->width(),
                           viewport()->height() - static_cast<int>(top));
    }
}

void WordListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent == rootIndex()) {
        // The scroll range is brought up to date first, because the repaint takes the row's place
        // from the scroll bar.
        updateGeometries();
        UpdateRowsFrom(start);
        AnnounceRows(QAccessibleTableModelChangeEvent::RowsInserted, start, end);
    }
}

void WordListView::RowsRemoved(const QModelIndex& parent, int first, int last) {
    if (parent == rootIndex()) {
        updateGeometries();
        // The smaller of the two is at or above the first row in view, so the whole viewport is
        // repainted. That is needed when the shorter range pulls the scroll bar back: with 100
        // rows, 20 visible and row 80 first, removing 10 makes row 70 the first, and all rows in
        // view change.
        UpdateRowsFrom(std::min(first, FirstVisibleRow()));
        AnnounceRows(QAccessibleTableModelChangeEvent::RowsRemoved, first, last);
    }
}

void WordListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles) {
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    if (topLeft.isValid() && bottomRight.isValid()) {
        const qint64 top = RowTop(topLeft.row());
        const qint64 bottom = RowTop(bottomRight.row()) + kRowHeight;
        // The changed range is cut to the viewport while still in 64 bits, so a change of a
        // million rows repaints one screen at most. The announcement below is made for rows out of
        // view too.
        if (bottom > 0 && top < viewport()->height()) {
            const int from = static_cast<int>(std::max<qint64>(0, top));
            const int to = static_cast<int>(std::min<qint64>(viewport()->height(), bottom));
            viewport()->update(0, from, viewport()->width(), to - from);
        }
        AnnounceRows(QAccessibleTableModelChangeEvent::DataChanged, topLeft.row(),
                     bottomRight.row());
    }
}

int WordListView::Rows() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int WordListView::FirstVisibleRow() const {
    return verticalScrollBar()->value();
}

// Counts whole rows: a viewport ten and a half rows high gives 10, so that scrolling to a row
// doesn't leave it cut off at the bottom. At least 1, so that paging still moves in a very low
// viewport.
int WordListView::VisibleRows() const {
    return std::max(1, viewport()->height() / kRowHeight);
}

int WordListView::SelectedRow() const {
    if (!selectionModel()) {
        return -1;
    }
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A row outside the list leaves the selection as it is. Otherwise the current index and the
// selection move together, the selection over all columns, and the row is scrolled into view.
void WordListView::selectRow(int row) {
    if (!model() || row < 0 || row >= Rows()) {
        return;
    }
    const QModelIndex index = model()->index(row, 0, rootIndex());
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

QRect WordListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex()) {
        return {};
    }
    // Rows far out of view are placed just beyond the viewport: their true distance may not
    // fit an int.
    const qint64 top =
        std::clamp<qint64>(RowTop(index.row()), -kRowHeight - 1, qint64{viewport()->height()} + 1);
    // The header's offset already holds the horizontal scrolling, so the column's position needs
    // no further correction.
    return {header_->sectionViewportPosition(index.column()), static_cast<int>(top),
            header_->sectionSize(index.column()), kRowHeight};
}

// Moves the rows and leaves the columns where they are. The scroll bar clamps what it is given, so
// targets before the first row or past the last full page need no check here.
void WordListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) {
        return;
    }
    const int row = index.row();
    const int first = FirstVisibleRow();
    const int visible = VisibleRows();
    switch (hint) {
        case PositionAtTop:
            verticalScrollBar()->setValue(row);
            break;
        case PositionAtBottom:
            verticalScrollBar()->setValue(row - visible + 1);
            break;
        case PositionAtCenter:
            verticalScrollBar()->setValue(row - visible / 2);
            break;
        // Scrolls by as little as will do: with rows 20 to 29 in view, row 19 makes 19 the first
        // row, row 30 makes it 21, and row 25 moves nothing.
        case EnsureVisible:
            if (row < first) {
                verticalScrollBar()->setValue(row);
            } else if (row >= first + visible) {
                verticalScrollBar()->setValue(row - visible + 1);
            }
            break;
    }
}

QModelIndex WordListView::indexAt(const QPoint& point) const {
    // Integer division rounds toward zero, so a point just above the viewport would otherwise
    // count as being in the first visible row.
    if (!model() || point.y() < 0) {
        return {};
    }
    const qint64 row = qint64{FirstVisibleRow()} + point.y() / kRowHeight;
    const int column = header_->logicalIndexAt(point.x());
    if (row >= Rows() || column < 0) {
        return {};
    }
    return model()->index(static_cast<int>(row), column, rootIndex());
}

void WordListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            // A current row that isn't selected is dropped before the key is handled, so that
            // moveCursor() starts from no row. Otherwise Down, with nothing selected and row 5
            // still current, would go to row 6 instead of the first.
            if (selectionModel() && !selectionModel()->hasSelection() && currentIndex().isValid()) {
                selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
            }
            break;
        default:
            break;
    }
    QAbstractItemView::keyPressEvent(event);
}

// Works out the target row freely and clamps it to the list at the end: Page Down from row 95 of
// 100 with 10 visible gives 105, which becomes 99. No current row counts as -1, so Down leads to
// row 0 and Page Down to row 9. An empty list gives an invalid index.
QModelIndex WordListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int rows = Rows();
    if (rows == 0) {
        return {};
    }
    const qint64 current = currentIndex().isValid() ? currentIndex().row() : -1;
    qint64 row = current;
    switch (action) {
        case MoveUp:
        case MovePrevious:
            row = current < 0 ? 0 : current - 1;
            break;
        case MoveDown:
        case MoveNext:
            row = current + 1;
            break;
        case MovePageUp:
            row = current - VisibleRows();
            break;
        case MovePageDown:
            row = current < 0 ? VisibleRows() - 1 : current + VisibleRows();
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = rows - 1;
            break;
        case MoveLeft:
        case MoveRight: {
            // As in a list box: Left and Right scroll the columns, the row stays.
            QScrollBar* bar = horizontalScrollBar();
            bar->setValue(bar->value() + (action == MoveLeft ? -1 : 1) * bar->singleStep());
            // The unchanged index tells the base class that the cursor stays.
            return currentIndex();
        }
    }
    return model()->index(static_cast<int>(std::clamp<qint64>(row, 0, rows - 1)), 0, rootIndex());
}

int WordListView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int WordListView::verticalOffset() const {
    // Stops at INT_MAX instead of overflowing when a long list is scrolled far down.
    return static_cast<int>(std::min<qint64>(qint64{FirstVisibleRow()} * kRowHeight, INT_MAX));
}

// The view hides no rows of its own; what is to be out of sight has to be left out by the model.
bool WordListView::isIndexHidden(const QModelIndex&) const {
    return false;
}

// Turns a rectangle in viewport coordinates into whole rows, whatever its horizontal extent. With
// row 20 first in view, one from 1.5 to 3.2 row heights takes rows 21 to 23. One that starts below
// the last row changes nothing, and one that reaches past it ends there.
void WordListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    const int rows = Rows();
    if (rows == 0) {
        return;
    }
    const QRect area = rect.normalized();
    const qint64 first = qint64{FirstVisibleRow()} + std::max(0, area.top()) / kRowHeight;
    const qint64 last = qint64{FirstVisibleRow()} + std::max(0, area.bottom()) / kRowHeight;
    if (first >= rows) {
        return;
    }
    const QItemSelection selection(
        model()->index(static_cast<int>(first), 0, rootIndex()),
        model()->index(static_cast<int>(std::min<qint64>(last, rows - 1)),
                       model()->columnCount(rootIndex()) - 1, rootIndex()));
    selectionModel()->select(selection, flags);
}

QRegion WordListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const qint64 first = FirstVisibleRow();
    // One more than the whole rows in view, which takes in a row cut off at the bottom.
    const qint64 last = first + VisibleRows();
    for (const QItemSelectionRange& range : selection) {
        // Each range is cut to the rows in view before its pixels are computed, so the casts below
        // stay within int and a long range costs one rectangle.
        const qint64 top = std::max<qint64>(range.top(), first);
        const qint64 bottom = std::min<qint64>(range.bottom(), last);
        if (top <= bottom) {
            region += QRect(0, static_cast<int>((top - first) * kRowHeight), viewport()->width(),
                            static_cast<int>((bottom - top + 1) * kRowHeight));
        }
    }
    return region;
}

void WordListView::updateGeometries() {
    const QRect frame = viewport()->geometry();
    header_->setGeometry(frame.left(), frame.top() - kHeaderHeight, frame.width(), kHeaderHeight);
    QScrollBar* vertical = verticalScrollBar();
    // The largest value puts the last row at the bottom of the view: 100 rows with 10 visible give
    // 0 to 90. Less than a page gives 0 to 0, and no scrolling.
    vertical->setRange(0, std::max(0, Rows() - VisibleRows()));
    vertical->setPageStep(VisibleRows());
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, header_->length() - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(20);
    // Read after setRange(), which may have lowered the value; the header would otherwise be out
    // of line with the cells.
    header_->setOffset(horizontal->value());
    QAbstractItemView::updateGeometries();
}

void WordListView::scrollContentsBy(int dx, int dy) {
    header_->setOffset(horizontalScrollBar()->value());
    if (dx != 0) {
        // The sort arrow keeps to the visible edge while its section moves, so shifting the
        // header's pixels isn't enough and it is drawn anew.
        header_->viewport()->update();
    }
    (void)dy;
    // The vertical distance comes in rows, not pixels, as the bar counts them; the viewport is
    // therefore repainted whole rather than shifted by it.
    viewport()->update();
}

void WordListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    // The whole area is filled first, which also covers the space below the last row and beside
    // the last column that no cell paints.
    painter.fillRect(area, palette().base());
    if (!model()) {
        return;
    }
    const int rows = Rows();
    const int first = static_cast<int>(std::min<qint64>(
        INT_MAX, qint64{FirstVisibleRow()} + std::max(0, area.top()) / kRowHeight));
    // In an empty list this is -1, and the loop doesn't run.
    const int last = static_cast<int>(
        std::min<qint64>(rows - 1, qint64{FirstVisibleRow()} + area.bottom() / kRowHeight));
    const int columns = model()->columnCount(rootIndex());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    for (int row = first; row <= last; ++row) {
        const bool selected = selectionModel() && selectionModel()->isRowSelected(row, rootIndex());
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = model()->index(row, column, rootIndex());
            option.rect = visualRect(index);
            if (!option.rect.intersects(area)) {
                continue;
            }
            // One option serves all the cells, so the state is set afresh for each; a selected row
            // would otherwise mark those after it.
            option.state = QStyle::State_Enabled;
            if (selected) {
                option.state |= QStyle::State_Selected;
            }
            itemDelegate()->paint(&painter, option, index);
        }
        // Drawn after the row's cells, which would paint over it. The frame ends with the last
        // column or at the viewport's edge, whichever comes first.
        if (current.isValid() && current.row() == row && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = QRect(
                0, static_cast<int>(RowTop(row)),
                std::min(viewport()->width(), header_->length() - horizontalOffset()), kRowHeight);
            focus.backgroundColor =
                palette().color(selected ? QPalette::Highlight : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
}

void WordListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();  // the popup menu acts on the row already selected
        return;
    }
    QAbstractItemView::mousePressEvent(event);
}

void WordListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QAbstractItemView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        // Sent after the base class has handled the click, wherever in the viewport it fell; the
        // signal carries no row.
        emit DoubleClicked();
    }
}

// The row isn't looked at: one height for all is what lets a row's place be computed without
// asking the rows above it.
int WordListView::sizeHintForRow(int) const {
    return kRowHeight;
}
