/*
 * Maps the rows a view shows to the rows of a word list, through up to two vectors of list row
 * numbers: base_ holds the filtered rows in the order given, sorted_ the same rows (or the whole
 * list) in sorted order. With neither in use the mapping is the identity and the source's changes
 * are passed straight on. Otherwise each source change renumbers the vectors, puts rows in or
 * takes them out, and reports this in shown row numbers. Both vectors must hold the same rows
 * while filtered and sorted, and they may change what is shown only between the matching begin and
 * end calls.
 */
#include "EntryProxyModel.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "Dictionary.h"
#include "WordListModel.h"

namespace {

// The sort weight of each Windows-1251 code: the letters of both cases alike, Latin before
// Cyrillic, Ё (0xA8, 0xB8) just after Е; every other code by its value, before the letters.
constexpr std::array<std::uint16_t, 256> kWeights = [] {
    // Starts with each code weighing its own value, below 0x100; letters are then lifted above
    // that, Latin from 0x100 and Cyrillic from 0x200.
    std::array<std::uint16_t, 256> weights{};
    for (int code = 0; code < 256; ++code) {
        weights[static_cast<std::size_t>(code)] = static_cast<std::uint16_t>(code);
    }
    for (int letter = 0; letter < 26; ++letter) {
        const auto weight = static_cast<std::uint16_t>(0x100 + letter);
        weights[static_cast<std::size_t>('A' + letter)] = weight;
        weights[static_cast<std::size_t>('a' + letter)] = weight;
    }
    for (int letter = 0; letter < 32; ++letter) {  // А..Я, а..я
        // Steps of 2 leave an odd weight free after each letter: Е gets 0x20A, Ё fits in at 0x20B
        // and Ж follows at 0x20C.
        const auto weight = static_cast<std::uint16_t>(0x200 + 2 * letter);
        weights[static_cast<std::size_t>(0xC0 + letter)] = weight;
        weights[static_cast<std::size_t>(0xE0 + letter)] = weight;
    }
    weights[0xA8] = weights[0xB8] = static_cast<std::uint16_t>(0x200 + 2 * 5 + 1);  // Е is 5th
    return weights;
}();

// The cast matters where char is signed: a Cyrillic code would otherwise be a negative index.
std::uint16_t Weight(char c) {
    return kWeights[static_cast<unsigned char>(c)];
}

std::string_view Field(std::string_view entry, int column) {
    const SplitWord split = SplitEntry(entry);
    return column == 0 ? split.word : split.hint;
}

// The first kKeyLetters weights of a field, 10 bits each, as one number that orders like them;
// a shorter field's missing weights are 0, below every code's.
constexpr std::size_t kKeyLetters = 6;
// The largest weight, that of Я, is 0x23E and fits in 10 bits, so six of them take 60 of the 64
// bits. Fields alike in their first six letters get equal keys, and the caller has to compare them
// in full.
std::uint64_t SortKey(std::string_view field) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < kKeyLetters; ++i) {
        key = key << 10 | (i < field.size() ? Weight(field[i]) : 0u);
    }
    return key;
}

int CompareFields(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const int d = Weight(a[i]) - Weight(b[i]);
        if (d != 0) {
            return d;
        }
    }
    // With the common part equal the shorter field comes first, as a word does before its own
    // continuations.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

// list_ is a reference into the source model, so the source must outlive this object. Insertions,
// removals and resets are each followed by a pair of signals, because some work needs the list as
// it was and some the list as it has become.
EntryProxyModel::EntryProxyModel(WordListModel* source, QObject* parent)
    : QAbstractProxyModel(parent), list_(source->List()) {
    QAbstractProxyModel::setSourceModel(source);
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            &EntryProxyModel::SourceAboutToBeInserted);
    connect(source, &QAbstractItemModel::rowsInserted, this, &EntryProxyModel::SourceInserted);
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &EntryProxyModel::SourceAboutToBeRemoved);
    connect(source, &QAbstractItemModel::rowsRemoved, this, &EntryProxyModel::SourceRemoved);
    connect(source, &QAbstractItemModel::dataChanged, this, &EntryProxyModel::SourceChanged);
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
            &EntryProxyModel::SourceAboutToBeReset);
    connect(source, &QAbstractItemModel::modelReset, this, &EntryProxyModel::SourceReset);
}

EntryProxyModel::~EntryProxyModel() = default;

int EntryProxyModel::CompareEntries(std::string_view a, std::string_view b, int column) {
    return CompareFields(Field(a, column), Field(b, column));
}

int EntryProxyModel::Count() const {
    // A sort takes precedence over the filter, since sorted_ already contains just the filtered
    // rows. Display and DisplayRows choose in the same order and must stay in step with this.
    return sortColumn_ >= 0 ? static_cast<int>(sorted_.size())
           : base_          ? static_cast<int>(base_->size())
                            : list_.Count();
}

// Does no range check; SourceRow and mapToSource test the row against Count() first.
int EntryProxyModel::Display(int shown) const {
    const auto at = static_cast<std::size_t>(shown);
    return sortColumn_ >= 0 ? sorted_[at] : base_ ? (*base_)[at] : shown;
}

std::vector<int> EntryProxyModel::DisplayRows() const {
    if (sortColumn_ >= 0) {
        return sorted_;
    }
    if (base_) {
        return *base_;
    }
    std::vector<int> rows(static_cast<std::size_t>(list_.Count()));
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

// A linear search unless the mapping is the identity, so its cost grows with the number of rows
// shown.
int EntryProxyModel::Find(int listRow) const {
    if (Identity()) {
        return listRow >= 0 && listRow < list_.Count() ? listRow : -1;
    }
    const std::vector<int>& rows = sortColumn_ >= 0 ? sorted_ : *base_;
    const auto at = std::find(rows.begin(), rows.end(), listRow);
    return at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
}

int EntryProxyModel::SourceRow(int shownRow) const {
    return shownRow >= 0 && shownRow < Count() ? Display(shownRow) : -1;
}

int EntryProxyModel::ShownRow(int listRow) const {
    return Find(listRow);
}

bool EntryProxyModel::Before(int a, int b) const {
    const int c = CompareEntries(list_.Get(a), list_.Get(b), sortColumn_);
    // Ties go by row number in both directions, so descending order is not the exact reverse of
    // ascending. It also means that no two different rows compare equal, which gives each row one
    // definite place.
    if (c == 0) {
        return a < b;
    }
    return sortOrder_ == Qt::AscendingOrder ? c < 0 : c > 0;
}

std::size_t EntryProxyModel::SortedPlace(int row) const {
    // Right only while sorted_ is in order under Before and does not hold the row itself;
    // SourceChanged takes a changed row out before asking.
    const auto at = std::upper_bound(sorted_.begin(), sorted_.end(), row,
                                     [this](int a, int b) { return Before(a, b); });
    return static_cast<std::size_t>(at - sorted_.begin());
}

void EntryProxyModel::SortRows() {
    struct Keyed {
        std::uint64_t key;
        int row;
    };
    std::vector<Keyed> keyed;
    const int column = sortColumn_;
    const auto add = [&](int row, std::string_view entry) {
        keyed.push_back({SortKey(Field(entry, column)), row});
    };
    if (base_) {
        keyed.reserve(base_->size());
        for (const int row : *base_) {
            add(row, list_.Get(row));
        }
    } else {
        keyed.reserve(static_cast<std::size_t>(list_.Count()));
        list_.ForEach(add);
    }
    const bool ascending = sortOrder_ == Qt::AscendingOrder;
    // Most pairs can be settled by one integer comparison; only equal keys go back to the list's
    // text through Before, which applies the direction and the tie rule itself.
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) {
            return ascending ? a.key < b.key : a.key > b.key;
        }
        return Before(a.row, b.row);
    });
    sorted_.resize(keyed.size());
    std::transform(keyed.begin(), keyed.end(), sorted_.begin(),
                   [](const Keyed& k) { return k.row; });
}

void EntryProxyModel::KeepPersistent(const std::vector<int>& oldDisplay) {
    const QModelIndexList persistent = persistentIndexList();
    if (persistent.isEmpty()) {
        return;
    }
    // Turns the new display order inside out, from list row to shown row, so that each persistent
    // index is moved by a lookup, not a search. A list row no longer shown keeps -1 and its index
    // becomes invalid.
    std::vector<int> place(static_cast<std::size_t>(list_.Count()), -1);
    for (int shown = 0, count = Count(); shown < count; ++shown) {
        place[static_cast<std::size_t>(Display(shown))] = shown;
    }
    for (const QModelIndex& old : persistent) {
        const int row =
            place[static_cast<std::size_t>(oldDisplay[static_cast<std::size_t>(old.row())])];
        changePersistentIndex(old, row >= 0 ? index(row, old.column()) : QModelIndex());
    }
}

void EntryProxyModel::sort(int column, Qt::SortOrder order) {
    // For a negative column the direction has no effect, so a repeated request to unsort is
    // dropped whatever order it names.
    if (column == sortColumn_ && (column < 0 || order == sortOrder_)) {
        return;
    }
    // Sent before the rows are rearranged, because selection models respond by storing their
    // selection as persistent indexes, which KeepPersistent then moves.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> oldDisplay = DisplayRows();
    sortColumn_ = column < 0 || column > 1 ? -1 : column;
    sortOrder_ = order;
    if (sortColumn_ >= 0) {
        SortRows();
    } else {
        sorted_ = {};
    }
    KeepPersistent(oldDisplay);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void EntryProxyModel::SetRows(std::optional<std::vector<int>> rows) {
    beginResetModel();
    base_ = std::move(rows);
    // base_ has to be in place by now, since SortRows takes its rows from it.
    if (sortColumn_ >= 0) {
        SortRows();
    }
    endResetModel();
}

void EntryProxyModel::ShowRow(int row, int before) {
    if (!base_ || row < 0 || row >= list_.Count() || Find(row) >= 0) {
        return;
    }
    std::vector<int>& rows = *base_;
    // A `before` that is not among the shown rows is not found, and the row goes to the end, as
    // with -1.
    InsertShown(row, before < 0 ? rows.end() : std::find(rows.begin(), rows.end(), before));
}

void EntryProxyModel::InsertShown(int row, std::vector<int>::iterator at) {
    // The place is worked out before the insertion, which may invalidate `at`. `at` must point
    // into base_, so this is for a filtered model only.
    const int place = sortColumn_ >= 0 ? static_cast<int>(SortedPlace(row))
                                       : static_cast<int>(at - base_->begin());
    beginInsertRows({}, place, place);
    base_->insert(at, row);
    if (sortColumn_ >= 0) {
        sorted_.insert(sorted_.begin() + place, row);
    }
    endInsertRows();
}

void EntryProxyModel::HideRow(int row) {
    const int shown = base_ ? Find(row) : -1;
    if (shown < 0) {
        return;
    }
    beginRemoveRows({}, shown, shown);
    if (sortColumn_ >= 0) {
        sorted_.erase(sorted_.begin() + shown);
    }
    // When sorted, `shown` is a position in sorted_, so the row has to be looked up in base_
    // separately.
    base_->erase(std::find(base_->begin(), base_->end(), row));
    endRemoveRows();
}

void EntryProxyModel::ShowChanged(int row) {
    // Before the first shown row that follows it in the list.
    std::vector<int>& rows = *base_;
    InsertShown(row,
                std::find_if(rows.begin(), rows.end(), [row](int other) { return other > row; }));
}

int EntryProxyModel::HiddenFrom(int listRow) const {
    if (!base_ || listRow >= list_.Count()) {
        return 0;
    }
    listRow = std::max(listRow, 0);
    // Counts the shown rows and subtracts: with 10 list rows and 2, 5, 8 shown, asking from row 5
    // gives 10 - 5 - 2 = 3 hidden.
    const auto shown =
        std::count_if(base_->begin(), base_->end(), [listRow](int row) { return row >= listRow; });
    return list_.Count() - listRow - static_cast<int>(shown);
}

QModelIndex EntryProxyModel::mapToSource(const QModelIndex& proxyIndex) const {
    if (!proxyIndex.isValid() || proxyIndex.row() >= Count()) {
        return {};
    }
    return sourceModel()->index(Display(proxyIndex.row()), proxyIndex.column());
}

QModelIndex EntryProxyModel::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid()) {
        return {};
    }
    const int shown = Find(sourceIndex.row());
    return shown < 0 ? QModelIndex() : index(shown, sourceIndex.column());
}

QModelIndex EntryProxyModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= Count() || column < 0 || column > 1) {
        return {};
    }
    return createIndex(row, column);
}

QModelIndex EntryProxyModel::parent(const QModelIndex&) const {
    return {};
}

int EntryProxyModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

int EntryProxyModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

bool EntryProxyModel::hasChildren(const QModelIndex& parent) const {
    return !parent.isValid() && Count() > 0;
}

QVariant EntryProxyModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The section goes on unmapped, as the columns are the same in both models; the titles thus do
    // not depend on any row being shown.
    return sourceModel()->headerData(section, orientation, role);
}

void EntryProxyModel::SourceAboutToBeInserted(const QModelIndex&, int first, int last) {
    if (Identity()) {
        // Remembered so that SourceInserted ends exactly the insertion begun here. In the other
        // modes nothing is announced yet, as the shown places are worked out once the new entries
        // are in the list.
        passing_ = true;
        beginInsertRows({}, first, last);
    }
}

void EntryProxyModel::SourceInserted(const QModelIndex&, int first, int last) {
    if (passing_) {
        passing_ = false;
        endInsertRows();
        return;
    }
    // The rows from `first` on moved down; the new ones are shown (those chosen, when a choice
    // is set), where the order puts them.
    const int count = last - first + 1;
    // Becomes the first position whose row was moved down, or the end. With 2, 5, 8 shown and rows
    // 5..6 inserted, base_ turns into 2, 7, 10 and `at` is 1, so the new rows give 2, 5, 6, 7, 10.
    std::size_t at = base_ ? base_->size() : 0;
    if (base_) {
        std::vector<int>& rows = *base_;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] >= first) {
                rows[i] += count;
                at = std::min(at, i);
            }
        }
    }
    for (int& row : sorted_) {
        if (row >= first) {
            row += count;
        }
    }
    std::vector<int> added;
    if (base_ && choice_) {
        added = choice_(first, last);
    } else {
        added.resize(static_cast<std::size_t>(count));
        std::iota(added.begin(), added.end(), first);
    }
    // Nothing to announce: the renumbered rows still show the same entries in the same places.
    if (added.empty()) {
        return;
    }
    const auto insertIntoBase = [&] {
        if (base_) {
            base_->insert(base_->begin() + static_cast<std::ptrdiff_t>(at), added.begin(),
                          added.end());
        }
    };
    const auto shown = static_cast<int>(added.size());
    if (sortColumn_ < 0) {
        beginInsertRows({}, static_cast<int>(at), static_cast<int>(at) + shown - 1);
        insertIntoBase();
        endInsertRows();
        return;
    }
    // Can precede the begin calls below because, while sorted, the view's rows come from sorted_
    // and not from base_.
    insertIntoBase();
    constexpr int kOneByOne = 64;  // more (a whole file) are sorted in with the rest
    if (shown > kOneByOne) {
        beginResetModel();
        SortRows();
        endResetModel();
        return;
    }
    for (const int row : added) {
        const auto place = static_cast<int>(SortedPlace(row));
        beginInsertRows({}, place, place);
        sorted_.insert(sorted_.begin() + place, row);
        endInsertRows();
    }
}

void EntryProxyModel::SourceAboutToBeRemoved(const QModelIndex&, int first, int last) {
    if (Identity()) {
        passing_ = true;
        beginRemoveRows({}, first, last);
        return;
    }
    // Up to this many rows are taken out here, while the list still has them; a longer run only
    // opens a reset, and SourceRemoved does the erasing. The numbers of the remaining rows are
    // left alone until then.
    constexpr int kOneByOne = 64;  // more (an import taken back) go in one pass
    if (last - first + 1 > kOneByOne) {
        resetting_ = true;
        beginResetModel();
        return;
    }
    for (int row = last; row >= first; --row) {
        const int shown = Find(row);
        if (shown < 0) {
            continue;
        }
        beginRemoveRows({}, shown, shown);
        if (sortColumn_ >= 0) {
            sorted_.erase(sorted_.begin() + shown);
            if (base_) {
                base_->erase(std::find(base_->begin(), base_->end(), row));
            }
        } else {
            base_->erase(base_->begin() + shown);
        }
        endRemoveRows();
    }
}

void EntryProxyModel::SourceRemoved(const QModelIndex&, int first, int last) {
    if (passing_) {
        passing_ = false;
        endRemoveRows();
        return;
    }
    const int count = last - first + 1;
    if (resetting_) {
        const auto removed = [&](int row) { return row >= first && row <= last; };
        if (base_) {
            base_->erase(std::remove_if(base_->begin(), base_->end(), removed), base_->end());
        }
        sorted_.erase(std::remove_if(sorted_.begin(), sorted_.end(), removed), sorted_.end());
    }
    // Closes the gap: after rows 3..4 go, 1, 5, 8 becomes 1, 3, 6. Rows keep their relative order,
    // ties included, so sorted_ needs no new sort.
    const auto shift = [&](std::vector<int>& rows) {
        for (int& row : rows) {
            if (row > last) {
                row -= count;
            }
        }
    };
    if (base_) {
        shift(*base_);
    }
    shift(sorted_);
    if (resetting_) {
        resetting_ = false;
        endResetModel();
    }
}

void EntryProxyModel::SourceChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (Identity()) {
        emit dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), 1));
        return;
    }
    std::vector<int> chosen;
    if (base_ && choice_) {
        // The choice must return its rows in ascending order, as the binary search below relies on
        // it.
        chosen = choice_(topLeft.row(), bottomRight.row());
    }
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        int shown = Find(row);
        if (base_ && choice_) {
            const bool show = std::binary_search(chosen.begin(), chosen.end(), row);
            if (shown >= 0 && !show) {
                HideRow(row);
                continue;
            }
            if (shown < 0 && show) {
                ShowChanged(row);
                continue;
            }
        }
        // Reached by a hidden row that stays hidden, which the view need not hear about.
        if (shown < 0) {
            continue;
        }
        if (sortColumn_ >= 0) {
            // A changed entry moves to its new place in the order.
            const auto from = sorted_.begin() + shown;
            // Taken out so that the search sees only the other rows, then put back where it was,
            // because the view must find the old order until beginMoveRows has been called.
            sorted_.erase(from);
            const auto place = static_cast<int>(SortedPlace(row));
            sorted_.insert(sorted_.begin() + shown, row);
            if (place != shown) {
                // The destination is counted before the move, as the row to land in front of: from
                // 2 to 5 it is 6, from 2 to 1 it is 1. An unmoved row is kept out by the test
                // above, since beginMoveRows refuses such a move.
                beginMoveRows({}, shown, shown, {}, place > shown ? place + 1 : place);
                sorted_.erase(sorted_.begin() + shown);
                sorted_.insert(sorted_.begin() + place, row);
                endMoveRows();
                shown = place;
            }
        }
        emit dataChanged(index(shown, 0), index(shown, 1));
    }
}

void EntryProxyModel::SourceAboutToBeReset() {
    beginResetModel();
}

void EntryProxyModel::SourceReset() {
    // Another dictionary: every row shows, in the order asked for.
    base_.reset();
    if (sortColumn_ >= 0) {
        SortRows();
    }
    endResetModel();
}
