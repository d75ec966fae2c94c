#pragma once

#include <QObject>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Dictionary.h"

class SpellingService;
class WordVerdicts;

// Which entries of a page hold a word that the Russian dictionary does not know, for the find
// bar's «Незнакомые». It keeps every verdict by word for as long as the program runs, so a word
// is judged once. A few words never judged are judged at once on the window's thread; more are
// sent to the spelling service's threads as a scan, whose verdicts are kept as they come; the
// entries are always found anew by their words, so a verdict belongs to the entries that hold
// its word whatever moved meanwhile. Not a widget: the window only shows its progress.
class SpellScan : public QObject {
    Q_OBJECT
public:
    // `service` has a dictionary (Available()).
    SpellScan(SpellingService& service, const Dictionary& dictionary, QObject* parent = nullptr);
    ~SpellScan() override;

    // The entries among `rows` of a page (null: all of them), in that order, whose word the
    // dictionary does not know; nothing while some words are still to be judged off the
    // window's thread, when a scan of them starts (replacing any running one) and Finished
    // follows its end.
    std::optional<std::vector<int>> Unknown(PageIndex page,
                                            const std::optional<std::vector<int>>& rows);
    // The entries among `rows` of a page, in that order, whose word the dictionary does not
    // know, judged at once when no more than kJudgedHere of their words are still to be judged
    // (and the dictionary is loaded); nothing otherwise. Starts and stops no scan.
    std::optional<std::vector<int>> UnknownNow(PageIndex page, const std::vector<int>& rows);
    // Ends the running scan, if any, without Finished; what it judged so far is kept.
    void Stop();
    bool Running() const { return scan_ != 0; }
    // The page of the running scan (-1 when none) and whether its list changed since the scan
    // started (its new entries then still wait for a verdict).
    PageIndex Page() const { return page_; }
    bool Stale() const;

    // At most this many words are judged on the window's thread: a few milliseconds.
    static constexpr std::size_t kJudgedHere = 256;

signals:
    // The scan's share of words judged, 0 to 100.
    void Progress(int percent);
    // The scan ended: its verdicts are kept, and Unknown() answers from them.
    void Finished();

private:
    class PageWatch;
    void Checked(quint64 scan, std::size_t length, std::size_t first, const std::string& words,
                 const std::string& known, std::size_t done, std::size_t total);
    void Ended(quint64 scan);
    void Forget();

    SpellingService& service_;
    const Dictionary& dictionary_;
    std::array<std::unique_ptr<WordVerdicts>, kPageCount> verdicts_;
    quint64 scan_ = 0;  // the running scan's number, or 0
    PageIndex page_ = -1;
    std::array<std::unique_ptr<PageWatch>, kPageCount> watches_;
    std::uint64_t startChanges_ = 0;  // the page's changes when the scan started
    int percent_ = -1;
};
