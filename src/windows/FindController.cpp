/*
 * Decides which list rows a page's proxy shows, first for the whole page when criteria are set,
 * then piecemeal as the lists change. Apply releases the page filtered before and calls Show,
 * which searches the text, narrows by the scan's verdicts and hands the proxy its rows. Later
 * changes arrive through the source models' signals: without «Повторы» Choose answers for the rows
 * that came or changed, with it the Repeats methods move single rows in and out. What can't be
 * settled within a change sets reapply_, and the last slot then runs a full search. Proxy() and
 * List() index by page_, so neither may be used while it is -1.
 */
#include "FindController.h"

#include <QTimer>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <utility>

#include "EntryProxyModel.h"
#include "SpellScan.h"
#include "WordListModel.h"

namespace {

std::string_view WordOf(std::string_view entry) {
    return SplitEntry(entry).word;
}

}  // namespace

// Each proxy must already have its source model, since the slots are connected to it here. Qt runs
// the slots of a signal in the order they were connected, so the blocks below can't be reordered
// freely: kept_ must be right before anything reads it, and typed_ may be cleared only after the
// slots that test it.
FindController::FindController(const Dictionary& dictionary,
                               std::array<EntryProxyModel*, kPageCount> proxies, SpellScan* scan,
                               QObject* parent)
    : QObject(parent), dictionary_(dictionary), proxies_(proxies), scan_(scan) {
    for (PageIndex page = 0; page < kPageCount; ++page) {
        const QAbstractItemModel* source = proxies_[static_cast<std::size_t>(page)]->sourceModel();
        // Show compares this count with the one it saved to tell whether the rows of its last
        // search still describe the list.
        const auto changed = [this, page] { ++changes_[static_cast<std::size_t>(page)]; };
        connect(source, &QAbstractItemModel::rowsInserted, this, changed);
        connect(source, &QAbstractItemModel::rowsRemoved, this, changed);
        connect(source, &QAbstractItemModel::dataChanged, this, changed);
        connect(source, &QAbstractItemModel::modelReset, this, changed);
        // The typed entries kept in sight move with the list.
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this, page](const QModelIndex&, int first, int last) {
                    if (page == page_) {
                        for (int& row : kept_) {
                            // With rows 2 and 5 kept, inserting rows 3 to 4 leaves 2 alone and
                            // turns 5 into 7. This is done before the insertion so that the slot
                            // which keeps a new row adds it to numbers already moved.
                            row += row >= first ? last - first + 1 : 0;
                        }
                    }
                });
        connect(source, &QAbstractItemModel::rowsRemoved, this,
                [this, page](const QModelIndex&, int first, int last) {
                    if (page == page_) {
                        std::erase_if(kept_, [&](int row) { return row >= first && row <= last; });
                        for (int& row : kept_) {
                            // The rows removed are gone from kept_ by now, so only those after the
                            // gap move: with 2, 5 and 9 kept, removing rows 4 to 5 leaves 2 and 7.
                            row -= row > last ? last - first + 1 : 0;
                        }
                    }
                });
        connect(source, &QAbstractItemModel::modelReset, this, [this, page] {
            if (page == page_) {
                kept_.clear();
            }
        });
        // The entry typed is kept in sight (whether the proxy filters yet or not: a scan may be
        // under way); any other change of an entry kept lets it follow the criteria again.
        connect(source, &QAbstractItemModel::rowsInserted, this,
                [this, page](const QModelIndex&, int first, int last) {
                    // The entry typed comes as a single row; an insertion of several rows is never
                    // taken for it.
                    if (page == page_ && typed_ == page && first == last) {
                        Keep(first);
                    }
                });
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this, page](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                    if (page != page_) {
                        return;
                    }
                    if (typed_ == page && topLeft.row() == bottomRight.row()) {
                        Keep(topLeft.row());
                    } else {
                        std::erase_if(kept_, [&](int row) {
                            return row >= topLeft.row() && row <= bottomRight.row();
                        });
                    }
                });
        // After the proxy has followed the change (it listens first).
        connect(source, &QAbstractItemModel::rowsInserted, this,
                [this, page](const QModelIndex&, int first, int last) {
                    if (FollowsRepeats(page)) {
                        RepeatsInserted(first, last);
                    }
                });
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this, page](const QModelIndex&, int first, int last) {
                    if (FollowsRepeats(page)) {
                        RepeatsAboutToBeRemoved(first, last);
                    }
                });
        connect(source, &QAbstractItemModel::rowsRemoved, this, [this, page] {
            if (FollowsRepeats(page)) {
                RepeatsRemoved();
            }
        });
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this, page](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                    if (FollowsRepeats(page)) {
                        RepeatsChanged(topLeft.row(), bottomRight.row());
                    }
                });
        // Last: the change is followed. The entry typed, if any, was this one; the rows are set
        // anew when new words wait for a scan's verdicts.
        const auto followed = [this] {
            typed_ = -1;
            // The flag is cleared before the search, so one change leads to one Reapply however
            // many of its rows asked for it.
            if (std::exchange(reapply_, false)) {
                Reapply();
            }
        };
        connect(source, &QAbstractItemModel::rowsInserted, this, followed);
        connect(source, &QAbstractItemModel::rowsRemoved, this, followed);
        connect(source, &QAbstractItemModel::dataChanged, this, followed);
    }
    if (scan_) {
        connect(scan_, &SpellScan::Progress, this, &FindController::ScanProgress);
        connect(scan_, &SpellScan::Finished, this, [this] {
            // The verdicts are in: the entries are looked up by their words anew.
            if (criteria_ && criteria_->unknown) {
                Reapply();
            }
            // Reapply updates the state through Show, but it doesn't run when «Незнакомые» is off;
            // the end of the scan must be reported then too.
            UpdateScanning();
        });
    }
}

FindController::~FindController() = default;

// The page test comes first because Proxy() needs a valid page_. Filtered() must hold because the
// Repeats methods dereference the proxy's Rows() without a check.
bool FindController::FollowsRepeats(PageIndex page) const {
    return page == page_ && criteria_ && criteria_->repeats && Proxy().Filtered();
}

// The mark ends in one of two ways: with the next rows inserted, removed or changed, or by the
// zero timer once control is back in the event loop. Without the timer, a command that changes
// nothing would leave the mark for some later, unrelated change.
void FindController::KeepTypedEntry(PageIndex page) {
    typed_ = page;
    // Only the change that the command makes at once.
    QTimer::singleShot(0, this, [this] { typed_ = -1; });
}

void FindController::Apply(PageIndex page, const std::optional<FindCriteria>& criteria) {
    kept_.clear();  // new criteria: what was typed under the old ones goes by these
    // Proxy() is still the old page's here. When the same page is filtered again its rows are left
    // in place, because Show may narrow them instead of searching the whole list.
    if (page_ >= 0 && (page_ != page || !criteria) && Proxy().Filtered()) {
        emit RowsAboutToBeSet(page_);
        Proxy().SetChoice(nullptr);
        Proxy().SetRows(std::nullopt);
        emit RowsSet(page_);
    }
    if (!criteria) {
        if (scan_) {
            scan_->Stop();
        }
        page_ = -1;
        criteria_.reset();
        matcher_.reset();
        searched_.clear();
        UpdateScanning();
        return;
    }
    Show(page, *criteria);
}

void FindController::Show(PageIndex page, const FindCriteria& criteria) {
    const bool samePage = page == page_;
    page_ = page;
    // Worked out before criteria_ is overwritten, as it compares the old criteria with the new.
    // Going from "ab" to "abc" can only lose rows, but switching «Незнакомые» off could bring back
    // entries that the old rows lack, so that setting must be the same.
    const bool growing = samePage && criteria_ && !criteria_->repeats && !criteria.repeats &&
                         criteria_->unknown == criteria.unknown && !searched_.isEmpty() &&
                         criteria.text.startsWith(searched_) &&
                         searchedChanges_ == changes_[static_cast<std::size_t>(page)] &&
                         Proxy().Filtered() && kept_.empty();
    criteria_ = criteria;
    matcher_.emplace(criteria.text);

    std::optional<std::vector<int>> rows;
    // No value means every row, which differs from an empty vector, meaning none. «Повторы» with
    // an empty text still needs the search, to find the repeated words.
    if (!criteria.repeats && matcher_->MatchesAll()) {
        rows = std::nullopt;
    } else if (growing) {
        // One more letter: only what matched before can match now.
        rows = FindRowsAmong(List(), *matcher_, *Proxy().Rows());
    } else {
        rows = FindRows(List(), *matcher_, criteria.repeats);
    }
    if (criteria.unknown && scan_) {
        if (std::optional<std::vector<int>> unknown = scan_->Unknown(page, rows)) {
            rows = std::move(unknown);
        }  // else the rows show as they are until the scan's verdicts are in
    } else if (scan_) {
        scan_->Stop();
    }
    // Both inputs of set_union must be sorted, and a row in both comes out once: 1, 4, 9 with 4, 6
    // kept gives 1, 4, 6, 9. With no value in rows, the kept ones show anyway.
    if (rows && !criteria.repeats && !kept_.empty()) {
        std::vector<int> shown;
        shown.reserve(rows->size() + kept_.size());
        std::set_union(rows->begin(), rows->end(), kept_.begin(), kept_.end(),
                       std::back_inserter(shown));
        rows = std::move(shown);
    }
    emit RowsAboutToBeSet(page);
    // Under «Повторы» the proxy gets an empty Choice, since whether an entry shows depends on
    // other entries as well; the Repeats methods settle it after each change.
    Proxy().SetChoice(criteria.repeats ? EntryProxyModel::Choice() : [this](int first, int last) {
        return Choose(first, last);
    });
    Proxy().SetRows(std::move(rows));
    emit RowsSet(page);
    // Left empty under «Повторы», so that the next Show can't narrow rows that hold only repeated
    // words.
    searched_ = criteria.repeats ? QString() : criteria.text;
    searchedChanges_ = changes_[static_cast<std::size_t>(page)];
    UpdateScanning();
}

void FindController::Reapply() {
    if (page_ >= 0 && criteria_) {
        searched_.clear();  // a full search
        // Passed as a copy because Show assigns to criteria_ and emits signals while it still
        // reads its parameter.
        Show(page_, FindCriteria(*criteria_));
    }
}

// Keeps kept_ sorted and free of duplicates, as the union in Show requires: with 2 and 7 kept, row
// 5 goes between them and a second 7 changes nothing.
void FindController::Keep(int row) {
    const auto at = std::lower_bound(kept_.begin(), kept_.end(), row);
    if (at == kept_.end() || *at != row) {
        kept_.insert(at, row);
    }
}

int FindController::OutOfSight(PageIndex page, int first) const {
    const WordList& list = dictionary_.List(page);
    if (!criteria_ || !matcher_ || first >= list.Count()) {
        return 0;
    }
    if (page == page_) {
        return proxies_[static_cast<std::size_t>(page)]->HiddenFrom(first);
    }
    // If rows 90 to 99 came in and the text finds three of them, the answer is 7. Only the text
    // counts here, not «Повторы» or «Незнакомые».
    std::vector<int> range(static_cast<std::size_t>(list.Count() - first));
    std::iota(range.begin(), range.end(), first);
    return static_cast<int>(range.size() - FindRowsAmong(list, *matcher_, range).size());
}

std::vector<int> FindController::Choose(int first, int last) {
    if (typed_ == page_ && first == last) {
        return {first};
    }
    // Anything else (an undo, a redo, an import) shows what matches, a typed entry included.
    std::vector<int> range(static_cast<std::size_t>(last - first + 1));
    std::iota(range.begin(), range.end(), first);
    std::vector<int> rows = FindRowsAmong(List(), *matcher_, range);
    if (criteria_->unknown && scan_) {
        if (scan_->Running() && scan_->Page() == page_) {
            return rows;  // its end sets the rows anew, judging these too
        }
        if (std::optional<std::vector<int>> unknown = scan_->UnknownNow(page_, rows)) {
            return std::move(*unknown);
        }
        // The proxy handles the change before this class does, so the last slot of the same change
        // finds the flag and calls Reapply.
        reapply_ = true;  // a scan judges them; meanwhile they show as their text matches
    }
    return rows;
}

std::optional<bool> FindController::PassesUnknown(int row) {
    if (!criteria_->unknown || !scan_) {
        return true;
    }
    // Asked about one row, the scan answers with a list that either holds it (the word is unknown)
    // or is empty.
    if (const std::optional<std::vector<int>> unknown = scan_->UnknownNow(page_, {row})) {
        return !unknown->empty();
    }
    return std::nullopt;
}

void FindController::UpdateScanning() {
    const bool scanning = scan_ && scan_->Running();
    if (scanning != scanning_) {
        // Set before the signal, so that a slot calling Scanning() reads the new state.
        scanning_ = scanning;
        emit ScanningChanged(scanning);
    }
}

void FindController::RepeatsInserted(int first, int last) {
    constexpr int kOneByOne = 64;  // more (an import) are found with the rest
    // Each row handled singly may walk the shown rows and the whole list; from 65 rows on, one
    // full search replaces that.
    if (last - first + 1 > kOneByOne) {
        reapply_ = true;
        return;
    }
    for (int row = first; row <= last; ++row) {
        ShowIfRepeated(row);
    }
}

void FindController::RepeatsAboutToBeRemoved(int first, int last) {
    removedWords_.clear();
    for (int row = first; row <= last; ++row) {
        // Copied as strings, because the entries can no longer be read from the list once the rows
        // are gone.
        removedWords_.emplace_back(WordOf(List().Get(row)));
    }
}

void FindController::RepeatsRemoved() {
    for (const std::string& word : removedWords_) {
        const std::vector<int>& rows = *Proxy().Rows();
        int left = -1;
        int count = 0;
        for (const int row : rows) {
            if (WordOf(List().Get(row)) == word) {
                left = row;
                ++count;
            }
        }
        // A group that had three entries and lost two leaves one, which goes; one with two left
        // stays. If the same word was removed twice, the second pass counts zero and does nothing.
        if (count == 1) {
            Proxy().HideRow(left);
        }
    }
    removedWords_.clear();
}

void FindController::RepeatsChanged(int first, int last) {
    for (int row = first; row <= last; ++row) {
        const std::vector<int>& rows = *Proxy().Rows();
        // A linear search, because under «Повторы» the rows stand group by group and not in
        // ascending order.
        const auto at = std::find(rows.begin(), rows.end(), row);
        if (at != rows.end()) {
            // The group it leaves lies around it, contiguous: a neighbour now alone goes too
            // (every other group keeps two entries or more).
            const auto place = static_cast<std::size_t>(at - rows.begin());
            Proxy().HideRow(row);
            // With 2, 9, 4, 7 shown as groups 2, 9 and 4, 7, a change of row 9 has place 1. Once
            // it is hidden, place holds 4, which still has 7 beside it, and place - 1 holds 2, now
            // alone and hidden. The later position is checked first, so hiding it doesn't shift
            // the earlier one.
            HideIfAlone(place);
            if (place > 0) {
                HideIfAlone(place - 1);
            }
        }
        ShowIfRepeated(row);
    }
}

// Takes a position among the shown rows, not a list row. The position may lie just past the end,
// when the row hidden before was the last.
void FindController::HideIfAlone(std::size_t shownAt) {
    const std::vector<int>& rows = *Proxy().Rows();
    if (shownAt >= rows.size()) {
        return;
    }
    const std::string_view word = WordOf(List().Get(rows[shownAt]));
    const bool withBefore = shownAt > 0 && WordOf(List().Get(rows[shownAt - 1])) == word;
    const bool withAfter =
        shownAt + 1 < rows.size() && WordOf(List().Get(rows[shownAt + 1])) == word;
    if (!withBefore && !withAfter) {
        Proxy().HideRow(rows[shownAt]);
    }
}

void FindController::ShowIfRepeated(int row) {
    Proxy().HideRow(row);  // shown by the proxy as an added entry
    const std::string_view entry = List().Get(row);
    if (!matcher_->Matches(entry)) {
        return;
    }
    // A word's entries share its verdict: the group shows or not as one.
    if (const std::optional<bool> passes = PassesUnknown(row); !passes || !*passes) {
        // With no verdict yet the entry stays hidden, and the Reapply that follows the change asks
        // the scan about it.
        reapply_ = reapply_ || !passes;
        return;
    }
    const std::string word(WordOf(entry));
    const std::vector<int>& rows = *Proxy().Rows();
    // The word's group, when it is shown: the entry joins it in list order.
    std::size_t first = rows.size();
    std::size_t end = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (WordOf(List().Get(rows[i])) == word) {
            first = std::min(first, i);
        } else if (first < rows.size()) {
            end = i;
            break;
        }
    }
    if (first < rows.size()) {
        // Starts with the row after the group, or -1 for the end of the list. With 2, 9, 4, 7
        // shown and 2, 9 the group, row 5 goes before 9, while row 12 finds no larger member and
        // goes before 4.
        int before = end < rows.size() ? rows[end] : -1;
        for (std::size_t i = first; i < end; ++i) {
            if (rows[i] > row) {
                before = rows[i];
                break;
            }
        }
        Proxy().ShowRow(row, before);
        return;
    }
    // A new group when another matching entry holds the word, placed by its first row.
    std::vector<int> group;
    List().ForEach([&](int other, std::string_view text) {
        if ((other == row || WordOf(text) == word) && matcher_->Matches(text)) {
            group.push_back(other);
        }
    });
    if (group.size() < 2) {
        return;
    }
    int before = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Only the first row of a group is compared, or the new group could split another. With 2,
        // 9, 4, 7 shown, a new group 3, 8 passes over 9 and goes before 4, giving 2, 9, 3, 8, 4,
        // 7.
        const bool starts =
            i == 0 || WordOf(List().Get(rows[i])) != WordOf(List().Get(rows[i - 1]));
        if (starts && rows[i] > group.front()) {
            before = rows[i];
            break;
        }
    }
    for (const int member : group) {
        // `before` is a list row and not a position, so it stays right as rows are added, and the
        // members keep their order in front of it.
        Proxy().ShowRow(member, before);
    }
}
