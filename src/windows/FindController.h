#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Dictionary.h"
#include "EntryMatcher.h"

class EntryProxyModel;
class SpellScan;

// What the find bar asks for.
struct FindCriteria {
    QString text;          // the find field's text
    bool repeats = false;  // «Повторы»
    bool unknown = false;  // «Незнакомые»
};

// Keeps one page's proxy showing exactly the entries that match what the find bar asks for, and
// every other page's showing all, through every change of the lists: an Add, Change, Delete,
// Undo or Redo, an import, a file opened, the spelling verdicts coming in. An entry that comes or
// changes shows when it matches and goes when it doesn't, with one exception: the entry the user
// has just typed in the word dialog (KeepTypedEntry) stays in sight until the criteria change;
// with «Повторы» the rows shown are always exactly the entries whose word stands more than once
// among those that match. Not a widget: the find bar says what is asked, the window shows the
// progress of a scan.
class FindController : public QObject {
    Q_OBJECT
public:
    // `scan`, for «Незнакомые», may be null (no spelling check).
    FindController(const Dictionary& dictionary, std::array<EntryProxyModel*, kPageCount> proxies,
                   SpellScan* scan, QObject* parent = nullptr);
    ~FindController() override;

    // Filters `page` by `criteria`, the other pages showing every row; null: nothing is
    // filtered (the find bar is closed).
    void Apply(PageIndex page, const std::optional<FindCriteria>& criteria);
    // The same criteria applied anew to the lists as they are now (the entries typed since they
    // were set still in sight).
    void Reapply();
    // The user has just given OK to the word dialog on `page`: the change of the list that
    // follows at once (the Add or Change) is the entry typed, shown whether it matches or not.
    void KeepTypedEntry(PageIndex page);
    // Of the entries of `page` from list row `first` on (an import's), how many the bar keeps out
    // of sight: on the page it filters, those its list doesn't show; on another page, those the
    // bar's text would not find there.
    int OutOfSight(PageIndex page, int first) const;
    PageIndex Page() const { return page_; }
    bool Scanning() const { return scanning_; }

signals:
    // A page's rows are about to be set anew, and have been: its selection may be lost in
    // between.
    void RowsAboutToBeSet(PageIndex page);
    void RowsSet(PageIndex page);
    // A scan of «Незнакомые» started or ended, and how far it is (0 to 100).
    void ScanningChanged(bool scanning);
    void ScanProgress(int percent);

private:
    const WordList& List() const { return dictionary_.List(page_); }
    EntryProxyModel& Proxy() const { return *proxies_[static_cast<std::size_t>(page_)]; }
    bool FollowsRepeats(PageIndex page) const;
    // Sets the rows of `page` for `criteria`; the entries typed since the criteria were set
    // stay in sight.
    void Show(PageIndex page, const FindCriteria& criteria);
    // Of the list rows `first`..`last` of the page filtered, just added or changed, those that
    // show: the entry typed, or those that match.
    std::vector<int> Choose(int first, int last);
    void Keep(int row);
    // Whether an entry passes «Незнакомые» (always, while it is off); nothing when that is not
    // known yet (a scan is to judge its word, and the rows are then set anew).
    std::optional<bool> PassesUnknown(int row);
    void UpdateScanning();
    // «Повторы»: an entry that came or changed is shown in its word's group when its word now
    // stands more than once, a group left with one entry goes.
    void RepeatsInserted(int first, int last);
    void RepeatsAboutToBeRemoved(int first, int last);
    void RepeatsRemoved();
    void RepeatsChanged(int first, int last);
    void ShowIfRepeated(int row);
    void HideIfAlone(std::size_t shownAt);

    const Dictionary& dictionary_;
    std::array<EntryProxyModel*, kPageCount> proxies_;
    SpellScan* scan_;
    std::array<std::uint64_t, kPageCount> changes_{};  // of each page's list

    PageIndex page_ = -1;
    std::optional<FindCriteria> criteria_;
    std::optional<EntryMatcher> matcher_;
    // What the last Apply searched: a longer text searches only its matches while the page
    // is as it was then.
    QString searched_;
    std::uint64_t searchedChanges_ = 0;
    bool scanning_ = false;
    std::vector<std::string> removedWords_;
    // The list rows of the page filtered that show because the user typed them, in list order.
    std::vector<int> kept_;
    // The page whose next change is the entry typed, while the command records it; -1: none.
    PageIndex typed_ = -1;
    // Entries came or changed whose words a scan must judge: the rows are set anew once the
    // list's change is done.
    bool reapply_ = false;
};
