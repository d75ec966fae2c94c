#pragma once

#include <QAccessibleWidget>
#include <QHash>

class WordListView;

// What assistive technology sees of a word list: a table of two columns under a header, its
// rows the list's entries. Qt gives this only to its stock views; the lists are a view of their
// own. Cells are made when asked for and forgotten when the rows change, so a screen reader on
// a list of a million rows costs what it reads, not the million.
class WordListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit WordListAccessible(WordListView* view);
    ~WordListAccessible() override;

    // The factory for QAccessible::installFactory: this interface for every WordListView.
    static QAccessibleInterface* Factory(const QString& className, QObject* object);

    // QAccessibleInterface. The children are the header's cells, then the cells row by row.
    QAccessible::Role role() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    WordListView* View() const;
    // The header's cell of a column.
    QAccessibleInterface* HeaderCell(int column) const;

private:
    // A cell's interface, made once and kept until the rows change; row -1 is the header.
    QAccessibleInterface* Cell(int row, int column) const;
    void ForgetCells();

    mutable QHash<qint64, QAccessible::Id> cells_;
};
