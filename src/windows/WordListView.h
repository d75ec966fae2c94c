#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

// Draws a cell as the word lists show it: its text from 2 px inside the left edge and 1 px
// below the top, on one line, clipped at the column's right edge; rows 16 px high.
class WordCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// One page's word list: two fixed columns, single selection of whole rows, no editing. A right
// click leaves the selection alone; a double-click anywhere, rows or not, is reported.
class WordListView : public QTableView {
    Q_OBJECT
public:
    // `wordWidth`: the width of the "Слово" column.
    WordListView(int wordWidth, QWidget* parent = nullptr);

    // The selected row, or -1.
    int SelectedRow() const;
    void setModel(QAbstractItemModel* model) override;

signals:
    void DoubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // As in a list box: Home and End go to the first and the last row, Left and Right scroll.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    int wordWidth_;
};
