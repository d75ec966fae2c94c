/*
 * Answers which rows hold unknown words from stored verdicts, and fills the gaps either directly
 * through the speller or through a scan by the service. Unknown() looks the rows up, gathers the
 * words without a verdict and, when it must wait for them, starts a scan; Checked() stores the
 * verdicts as they arrive, and Ended() emits Finished, after which another call to Unknown() finds
 * them stored. scan_ ties the service's signals to the current scan, and zero means that none
 * runs. A PageWatch for each page counts list changes, from which Stale() tells whether the
 * scanned page has changed.
 */
#include "SpellScan.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "Cpus.h"
#include "Speller.h"
#include "SpellingService.h"
#include "WordVerdicts.h"
#include "WorkPieces.h"

// Counts the changes of one page's list, for the scan to know that its page changed.
class SpellScan::PageWatch final : public WordListListener {
public:
    // Registered for exactly the watch's lifetime, so the list must outlive the watch.
    explicit PageWatch(const WordList& list) : list_(list) { list_.AddListener(this); }
    ~PageWatch() override { list_.RemoveListener(this); }
    std::uint64_t Changes() const { return changes_; }

private:
    // Only completed changes count; the notices given before a change leave the counter alone.
    void RowsAboutToBeInserted(int, int) override {}
    void RowsInserted() override { ++changes_; }
    void RowReplaced(int) override { ++changes_; }
    void RowsAboutToBeRemoved(int, int) override {}
    void RowsRemoved() override { ++changes_; }
    void AboutToBeCleared() override {}
    void Cleared() override { ++changes_; }

    const WordList& list_;
    std::uint64_t changes_ = 0;
};

SpellScan::SpellScan(SpellingService& service, const Dictionary& dictionary, QObject* parent)
    : QObject(parent), service_(service), dictionary_(dictionary) {
    for (PageIndex page = 0; page < kPageCount; ++page) {
        verdicts_[static_cast<std::size_t>(page)] =
            std::make_unique<WordVerdicts>(static_cast<std::size_t>(WordLength(page)));
        watches_[static_cast<std::size_t>(page)] =
            std::make_unique<PageWatch>(dictionary_.List(page));
    }
    connect(&service_, &SpellingService::Checked, this, &SpellScan::Checked);
    connect(&service_, &SpellingService::ScanEnded, this, &SpellScan::Ended);
}

SpellScan::~SpellScan() {
    Stop();
}

bool SpellScan::Stale() const {
    return Running() && watches_[static_cast<std::size_t>(page_)]->Changes() != startChanges_;
}

// An empty vector means that no row holds an unknown word, while nullopt means that a scan has
// started and the caller must ask again after Finished.
std::optional<std::vector<int>> SpellScan::Unknown(PageIndex page,
                                                   const std::optional<std::vector<int>>& rows) {
    WordVerdicts& verdicts = *verdicts_[static_cast<std::size_t>(page)];
    const WordList& list = dictionary_.List(page);
    const auto length = static_cast<std::size_t>(WordLength(page));
    const auto count = static_cast<std::size_t>(rows ? rows->size() : list.Count());
    // Maps a position in the result to a row of the list: through `rows` when given, otherwise the
    // position is the row itself.
    const auto rowAt = [&rows](std::size_t i) { return rows ? (*rows)[i] : static_cast<int>(i); };

    // Each entry's verdict, looked up a batch at a time, and the words never judged: those that
    // are words of letters of this length, which a scan judges (the others never get a
    // verdict), gathered for it as they are found. A big page is looked up in pieces on a few
    // threads at once (the window waits for it; nothing changes the verdicts meanwhile), each
    // piece's words gathered apart and joined in order.
    std::vector<std::uint8_t> states(count);
    struct Gathered {
        std::string words;
        std::size_t wordCount = 0;
        std::size_t unjudged = 0;
    };
    // Each call writes only states[from, to) and its own Gathered, so pieces running at the same
    // time share no output.
    const auto gather = [&](std::size_t from, std::size_t to, Gathered& gathered) {
        constexpr std::size_t kBatch = 256;
        std::array<std::string_view, kBatch> batch;
        for (std::size_t at = from; at < to; at += kBatch) {
            const std::size_t n = std::min(kBatch, to - at);
            for (std::size_t i = 0; i < n; ++i) {
                // Only the first `length` characters of an entry are its word; whatever follows
                // them plays no part in the verdict.
                batch[i] = list.Get(rowAt(at + i)).substr(0, length);
            }
            verdicts.FindBatch(batch.data(), n, states.data() + at);
            for (std::size_t i = 0; i < n; ++i) {
                if (states[at + i] != WordVerdicts::kUnjudged) {
                    continue;
                }
                // Counts rows, not distinct words, and includes those a scan would not take, so it
                // can exceed wordCount.
                ++gathered.unjudged;
                if (batch[i].size() == length && PackWord(batch[i])) {
                    if (gathered.words.empty()) {
                        // Room for every row left in the piece, the most that can still be added:
                        // in a piece of 1000 rows whose first unjudged word is at row 266 (at =
                        // 256, i = 10), that is 734 words.
                        gathered.words.reserve((to - at - i) * length);
                    }
                    gathered.words.append(batch[i]);
                    ++gathered.wordCount;
                }
            }
        }
    };
    constexpr std::size_t kPieceRows = std::size_t{1} << 16;
    // At least one piece, so that an empty page still has the pieces[0] used below.
    std::vector<Gathered> pieces(std::max<std::size_t>(PieceCount(count, kPieceRows), 1));
    if (pieces.size() == 1) {
        gather(0, count, pieces[0]);
    } else {
        RunRanges(count, kPieceRows, std::min(UsableCpus(), 8),
                  [&](std::size_t from, std::size_t to, std::size_t piece, int) {
                      gather(from, to, pieces[piece]);
                  });
    }
    std::string words;
    std::size_t wordCount = 0;
    std::size_t unjudgedCount = 0;
    for (const Gathered& piece : pieces) {
        wordCount += piece.wordCount;
        unjudgedCount += piece.unjudged;
    }
    if (pieces.size() == 1) {
        words = std::move(pieces[0].words);
    } else {
        words.reserve(wordCount * length);
        for (const Gathered& piece : pieces) {
            words.append(piece.words);
        }
    }

    Speller* speller = service_.Now();
    // With a speller, 256 unjudged rows are judged in the loop below and 257 call for a scan;
    // without one, even a single row does. If none of them holds a word a scan can take, the code
    // goes on and answers at once.
    if (unjudgedCount > 0 && (unjudgedCount > kJudgedHere || !speller)) {
        // Judged off the window's thread.
        if (wordCount > 0) {
            verdicts.Reserve(wordCount);  // grown now, not while the verdicts come in
            // Has to come before StartScan(): CancelScan() names no scan, and Forget() would wipe
            // the new scan's number and page.
            Stop();
            scan_ = service_.StartScan(std::move(words), length);
            page_ = page;
            startChanges_ = watches_[static_cast<std::size_t>(page)]->Changes();
            // No real percentage equals -1, so the first progress report is emitted even when it
            // is 0.
            percent_ = -1;
            return std::nullopt;
        }
    }
    if (Running() && page_ == page) {
        Stop();  // everything it would judge is judged
    }
    std::vector<int> unknown;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t state = states[i];
        // Without a speller, the rows still unjudged here are ones a scan would not take; they are
        // left out of the result.
        if (state == WordVerdicts::kUnjudged && speller) {
            const std::string_view word = list.Get(rowAt(i)).substr(0, length);
            const bool known = speller->KnowsWord(word);
            verdicts.Set(word, known);
            state = known ? WordVerdicts::kKnownWord : WordVerdicts::kUnknownWord;
        }
        if (state == WordVerdicts::kUnknownWord) {
            unknown.push_back(rowAt(i));
        }
    }
    return unknown;
}

// Makes the same batched lookup as Unknown(), but on the calling thread alone, and where that
// would start a scan this returns nullopt.
std::optional<std::vector<int>> SpellScan::UnknownNow(PageIndex page,
                                                      const std::vector<int>& rows) {
    WordVerdicts& verdicts = *verdicts_[static_cast<std::size_t>(page)];
    const WordList& list = dictionary_.List(page);
    const auto length = static_cast<std::size_t>(WordLength(page));
    std::vector<std::uint8_t> states(rows.size());
    std::size_t unjudged = 0;
    constexpr std::size_t kBatch = 256;
    std::array<std::string_view, kBatch> batch;
    for (std::size_t at = 0; at < rows.size(); at += kBatch) {
        const std::size_t n = std::min(kBatch, rows.size() - at);
        for (std::size_t i = 0; i < n; ++i) {
            batch[i] = list.Get(rows[at + i]).substr(0, length);
        }
        verdicts.FindBatch(batch.data(), n, states.data() + at);
        unjudged += static_cast<std::size_t>(std::count(
            states.begin() + static_cast<std::ptrdiff_t>(at),
            states.begin() + static_cast<std::ptrdiff_t>(at + n), WordVerdicts::kUnjudged));
    }
    Speller* speller = service_.Now();
    // Past this check, an unjudged row implies that the speller is not null, and the loop below
    // relies on that.
    if (unjudged > 0 && (unjudged > kJudgedHere || !speller)) {
        return std::nullopt;
    }
    std::vector<int> unknown;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::uint8_t state = states[i];
        if (state == WordVerdicts::kUnjudged) {
            const std::string_view word = list.Get(rows[i]).substr(0, length);
            const bool known = speller->KnowsWord(word);
            verdicts.Set(word, known);
            state = known ? WordVerdicts::kKnownWord : WordVerdicts::kUnknownWord;
        }
        if (state == WordVerdicts::kUnknownWord) {
            unknown.push_back(rows[i]);
        }
    }
    return unknown;
}

// `words` holds the words end to end, `length` characters each, and `known` has one byte per word:
// with length 5, the word at i = 2 is characters 10 to 14. The length alone selects the page's
// verdicts.
void SpellScan::Checked(quint64 scan, std::size_t length, std::size_t, const std::string& words,
                        const std::string& known, std::size_t done, std::size_t total) {
    const std::optional<PageIndex> page = PageIndexForWordLength(length);
    if (!page) {
        return;
    }
    // Kept whichever scan brought them: a word's verdict does not change.
    WordVerdicts& verdicts = *verdicts_[static_cast<std::size_t>(*page)];
    for (std::size_t i = 0; i < known.size(); ++i) {
        verdicts.Set(std::string_view(words).substr(i * length, length), known[i] != 0);
    }
    // Verdicts from a replaced scan are stored above, but only the current scan moves the
    // progress. The check of `total` also prevents a division by zero.
    if (scan == scan_ && total > 0) {
        // Rounded down, so 299 of 300 gives 99, and reports that leave the percentage unchanged
        // emit nothing.
        const int percent = static_cast<int>(done * 100 / total);
        if (percent != percent_) {
            percent_ = percent;
            emit Progress(percent);
        }
    }
}

void SpellScan::Ended(quint64 scan) {
    // While no scan runs scan_ is 0, so a scan numbered 0 would match it without the second test.
    if (scan != scan_ || scan == 0) {
        return;
    }
    // Cleared before the signal, so that a directly connected slot sees Running() false and may
    // call Unknown(); clearing afterwards would erase the scan it started.
    Forget();
    emit Finished();
}

// Once the number is forgotten, signals still arriving from the cancelled scan no longer match it
// and cause neither Progress nor Finished.
void SpellScan::Stop() {
    if (!Running()) {
        return;
    }
    service_.CancelScan();
    Forget();
}

// startChanges_ and percent_ keep their old values, since Unknown() sets both whenever it starts a
// scan.
void SpellScan::Forget() {
    scan_ = 0;
    page_ = -1;
}
