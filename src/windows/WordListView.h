#pragma once

#include <QAbstractItemView>
#include <QStyledItemDelegate>

class QHeaderView;

// Draws a cell as the word lists show it: its text from 2 px inside the left edge and 1 px
// below the top, on one line, clipped at the column's right edge.
class WordCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// One page's word list: a header of two fixed columns over rows of one height, single selection
// of whole rows, no editing. Every row has the same height, so nothing it does walks the rows:
// a list of a million rows scrolls, selects and grows as fast as one of ten. A right click
// leaves the selection alone; a double-click anywhere, rows or not, is reported.
//
// Not a QTableView: its row header, hidden or not, keeps a section per row and walks all of them
// on every row inserted or removed (Delete of row 0 costs it 12 times as much at 10,000,000 rows
// as at 100: bench/ViewBench.cpp), and its own delegate lays out a long hint whole.
class WordListView : public QAbstractItemView {
    Q_OBJECT
public:
    // `wordWidth`: the width of the "Слово" column.
    explicit WordListView(int wordWidth, QWidget* parent = nullptr);

    static constexpr int kRowHeight = 16;
    static constexpr int kHeaderHeight = 17;
    static constexpr int kHintWidth = 300;
    // The hint column's width; kHintWidth until the list grows with its window.
    void SetHintWidth(int width);

    // The selected row, or -1.
    int SelectedRow() const;
    // Makes a row the current and only selected one.
    void selectRow(int row);
    QHeaderView* horizontalHeader() const { return header_; }

    void setModel(QAbstractItemModel* model) override;
    void reset() override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    int sizeHintForRow(int row) const override;

signals:
    void DoubleClicked();

protected:
    // QListView and QTableView follow inserted and removed rows (RowsRemoved below) and changed
    // ones themselves; QAbstractItemView neither updates the scroll range nor repaints for them,
    // nor tells assistive technology.
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // As in a list box: from nothing selected, Down, Up and Home select the first row, End the
    // last and Page Down the last of the first page. QAbstractItemView makes the first row
    // current, unselected, when the focus comes, and moves on from there, so Down selected the
    // second row and the keys that land on it selected nothing; a current row that is not
    // selected is therefore forgotten before a key moves.
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int Rows() const;
    int FirstVisibleRow() const;
    int VisibleRows() const;  // rows that fit whole
    // The top of a row in the viewport, in 64 bits: rows times their height passes INT_MAX
    // from 134,217,728 rows on.
    qint64 RowTop(int row) const;
    // Repaints a row, if in view, and the rows from `first` down to the end of the viewport.
    void UpdateRow(int row);
    void UpdateRowsFrom(int first);
    void RowsRemoved(const QModelIndex& parent, int first, int last);
    // Tells assistive technology that rows changed: QAccessibleTableModelChangeEvent's types.
    void AnnounceRows(int type, int first, int last);

    QMetaObject::Connection rowsRemoved_;
    QHeaderView* header_;
    int wordWidth_;
};
