#pragma once

#include <QAbstractProxyModel>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class WordList;
class WordListModel;

// What one page's list shows of its WordListModel: every row, or only the rows the find bar
// leaves in sight, in the file's order or sorted by word or by hint.
//
// A proxy of our own rather than QSortFilterProxyModel: that one asks filterAcceptsRow() of every
// row through a QModelIndex for each new filter and compares through lessThan() on QModelIndex
// values, while the find field's rows come ready from one pass over the list's bytes
// (FindRows), and a million entries sort by a key of their first letters in a fraction of the
// time.
//
// While filtered or sorted it follows the list: an entry added comes into sight (at its place in
// the sorted order, when sorted), one removed goes, one changed moves to its new place; the rows
// shown are otherwise those last given to SetRows(). With a choice of rows set (SetChoice), the
// entries added or changed while filtered are those that it chooses: the others stay out of
// sight or go. A list emptied or filled anew (Open, New) shows every row again, in the order
// asked for.
class EntryProxyModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit EntryProxyModel(WordListModel* source, QObject* parent = nullptr);
    ~EntryProxyModel() override;

    // Shows only these list rows, in this order unless sorted; every row when null. The model
    // is reset.
    void SetRows(std::optional<std::vector<int>> rows);
    bool Filtered() const { return base_.has_value(); }
    // The list rows shown, in the order given (not sorted); null when every row shows.
    const std::vector<int>* Rows() const { return base_ ? &*base_ : nullptr; }
    // While filtered: shows one more list row, before the shown list row `before` in the order
    // given (at the end when -1), or hides one; the view hears of it as one row inserted or
    // removed.
    void ShowRow(int row, int before);
    void HideRow(int row);
    // While filtered: which of the list rows `first`..`last`, just added or changed, are to be
    // shown, in list order. Null: all that were added, and a changed row stays in sight or out
    // of it as it was.
    using Choice = std::function<std::vector<int>(int first, int last)>;
    void SetChoice(Choice choice) { choice_ = std::move(choice); }
    // How many of the list rows from `listRow` on are not shown.
    int HiddenFrom(int listRow) const;

    // Sorts by a column (0 the word, 1 the hint) in Russian alphabetical order, Ё beside Е and
    // case ignored, entries that compare equal in the file's order; column -1 goes back to the
    // order given. The rows shown stay the same and keep their selection.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }

    // The list row of a shown row (-1 when out of range), and the shown row of a list row (-1
    // when hidden).
    int SourceRow(int shownRow) const;
    int ShownRow(int listRow) const;

    // The comparison the sort uses, of two entries by a column: negative, 0 or positive.
    static int CompareEntries(std::string_view a, std::string_view b, int column);

    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    bool Identity() const { return !base_ && sortColumn_ < 0; }
    int Count() const;
    int Display(int shown) const;
    // The shown row of a list row by a search of the shown rows.
    int Find(int listRow) const;
    // True when list row `a` comes before `b` in the sorted order.
    bool Before(int a, int b) const;
    // Where list row `row` goes among sorted_.
    std::size_t SortedPlace(int row) const;
    void SortRows();
    // Moves the persistent indexes (selection, current row) along with their list rows,
    // `oldDisplay` being the list rows in the order shown before.
    void KeepPersistent(const std::vector<int>& oldDisplay);
    std::vector<int> DisplayRows() const;
    // While filtered: a changed list row, out of sight, comes into it at its place.
    void ShowChanged(int row);
    // Shows list row `row` before `at` among the shown rows (at its sorted place when sorted).
    void InsertShown(int row, std::vector<int>::iterator at);

    void SourceAboutToBeInserted(const QModelIndex& parent, int first, int last);
    void SourceInserted(const QModelIndex& parent, int first, int last);
    void SourceAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void SourceRemoved(const QModelIndex& parent, int first, int last);
    void SourceChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void SourceAboutToBeReset();
    void SourceReset();

    const WordList& list_;
    std::optional<std::vector<int>> base_;  // 4 bytes a shown row
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::vector<int> sorted_;  // while sorted: the list rows in the order shown
    // Whether the source's change now under way is passed straight through, or shown as a reset.
    bool passing_ = false;
    bool resetting_ = false;
    Choice choice_;
};
