// tvgtool diff: the entries two dictionaries differ by, page by page: added, removed, and
// changed (the same word on the same page with another hint).

#include <algorithm>
#include <string>
#include <vector>

#include "Entries.h"
#include "Parallel.h"
#include "Tool.h"

namespace tvgtool {

namespace {

// Loads both dictionaries together, pairs their entries word by word on the worker threads, then
// writes the differences from one thread in the order of the new file. Each page's PageDiff
// carries the result between stages: pairing fills its index arrays, a second pass settles the
// hints left uncompared, and the output loop only reads them. Each stage must be finished before
// the next begins. The output is opened only once both files are loaded and compared, so a file
// that can't be used yields no partial listing.
const char kDiffAbout[] =
    "Compares two dictionaries entry by entry, page by page, a word on a page going with the\n"
    "same word on the same page. Under each page's heading (\"== 13 букв ==\") it writes, in\n"
    "the order of NEW.tvg:\n"
    "  +WORD,hint           an entry that NEW.tvg adds\n"
    "  -WORD,hint           an entry that NEW.tvg removes (after the one it followed)\n"
    "  ~WORD,old → new      an entry whose hint NEW.tvg changes\n"
    "A word that stands more than once on a page goes with its like: the same hints first, the\n"
    "others in their order as changed, the rest added or removed. The order of the entries is\n"
    "not compared. Hints are written as textconv writes them (\\t, \\xHH, \\\\). Lines the editor\n"
    "refuses are named on standard error as FILE.tvg:LINE: reason and not compared.\n"
    "Exit status: 0 when both hold the same entries, 1 when they differ, 2 on errors (a file\n"
    "that can't be read or is no dictionary).\n";

// PageDiff::same of a pair not yet compared.
constexpr char kNotCompared = 2;
constexpr std::size_t kCheckRange = std::size_t{1} << 16;

// What became of the entries of one page.
struct PageDiff {
    // The two index arrays mirror each other: oldOfNew[j] == i exactly when newOfOld[i] == j, so a
    // pair has to be entered in both.
    std::vector<std::int32_t> oldOfNew;  // for each new entry: its old one, or -1 (added)
    // A char for each entry rather than vector<bool>: several threads write neighbouring elements
    // at once, and packed bits would share a byte.
    std::vector<char> same;              // for each new entry: its old one has its hint
    std::vector<std::int32_t> newOfOld;  // for each old entry: its new one, or -1 (removed)
};

int Diff(Arguments& a) {
    WorkerPool pool(ThreadsForFiles(a.inputs));
    LoadedDictionary before, after;
    Input oldInput(a.inputs[0]), newInput(a.inputs[1]);
    Input* const inputs[] = {&oldInput, &newInput};
    LoadedDictionary* const dictionaries[] = {&before, &after};
    // A file that reads well but lacks the header still passes here; the loop below refuses it.
    if (!oldInput.Open() || !newInput.Open() || !LoadDictionaries(inputs, pool, dictionaries)) {
        return kUsage;
    }
    for (const auto& [name, dictionary] :
         {std::pair{a.inputs[0], &before}, std::pair{a.inputs[1], &after}}) {
        if (!dictionary->dictionary) {
            return Fail("diff: " + Described(name) +
                        " is no dictionary: its first line is not the header \"OK\"");
        }
        LineReporter messages(name);
        for (const LineReport& report : dictionary->problems) {
            messages.Problem(report);
        }
    }
    std::array<PageDiff, kPageCount> pages;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        PageDiff& diff = pages[static_cast<std::size_t>(page)];
        diff.oldOfNew.assign(after.pages[static_cast<std::size_t>(page)].size(), -1);
        diff.same.assign(after.pages[static_cast<std::size_t>(page)].size(), 0);
        diff.newOfOld.assign(before.pages[static_cast<std::size_t>(page)].size(), -1);
    }
    const LoadedDictionary* both[] = {&before, &after};
    // Runs on several threads at once without a lock: an entry belongs to one word, so no two
    // calls write the same elements. The order of `both` makes words[0] the old file's rows and
    // words[1] the new one's.
    ForEachWord(both, pool, [&](PageIndex page, std::span<const WordRows> words) {
        const auto p = static_cast<std::size_t>(page);
        const WordRows olds = words[0], news = words[1];
        PageDiff& diff = pages[p];
        if (olds.size() == 1 && news.size() == 1) {
            // The common case, a word on the page once on either side: a pair, compared below,
            // entry by entry in the file's order, where the bytes of both lie close together
            // (not here, in the order of the words' hashes).
            diff.oldOfNew[news[0]] = static_cast<std::int32_t>(olds[0]);
            diff.newOfOld[olds[0]] = static_cast<std::int32_t>(news[0]);
            diff.same[news[0]] = kNotCompared;
            return;
        }
        thread_local WordPairs pairs;
        PairWord(olds, before.pages[p], news, after.pages[p], pairs);
        for (std::size_t j = 0; j < news.size(); ++j) {
            if (pairs.oldOf[j] >= 0) {
                // PairWord answers with places among the word's rows, not with entries of the
                // page: with olds = {4, 9} and pairs.oldOf[j] = 1 the old entry is 9.
                const std::uint32_t old = olds[static_cast<std::size_t>(pairs.oldOf[j])];
                diff.oldOfNew[news[j]] = static_cast<std::int32_t>(old);
                diff.newOfOld[old] = static_cast<std::int32_t>(news[j]);
                diff.same[news[j]] = pairs.same[j];
            }
        }
    });
    for (std::size_t p = 0; p < kPageCount; ++p) {
        PageDiff& diff = pages[p];
        ForRanges(pool, diff.same.size(), kCheckRange, [&](std::size_t begin, std::size_t end) {
            for (std::size_t j = begin; j < end; ++j) {
                // The mark is set only together with oldOfNew[j], so the index used here is never
                // -1.
                if (diff.same[j] == kNotCompared) {
                    diff.same[j] = after.pages[p][j] ==
                                   before.pages[p][static_cast<std::size_t>(diff.oldOfNew[j])];
                }
            }
        });
    }
    Output out({}, false);
    if (!out.Open()) {
        return kUsage;
    }
    bool differ = false;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        const auto p = static_cast<std::size_t>(page);
        const PageDiff& diff = pages[p];
        const std::vector<char> place(diff.newOfOld.size(), 1);
        std::vector<char> own(diff.oldOfNew.size());
        for (std::size_t i = 0; i < own.size(); ++i) {
            // Added entries count as the new file's own, so a removed entry is listed after the
            // ones that took its place: old A, B, C against new A, X, C gives +X, then -B.
            own[i] = diff.oldOfNew[i] < 0 ? 1 : 0;
        }
        const std::vector<Placement> removed = PlaceAfterNeighbours(diff.newOfOld, place, own);
        std::string& text = out.Buffer();
        bool headed = false;
        // Called before each line written, so a page without differences gets no heading, and
        // `differ` turns true exactly when something is listed.
        const auto head = [&] {
            if (!headed) {
                text += PageHeading(page);
                headed = differ = true;
            }
        };
        std::size_t next = 0;
        const auto removedAfter = [&](std::int64_t at) {
            // `removed` is sorted by `after`, and the calls come with -1, 0, 1 and so on, so one
            // cursor through the list writes each removed entry once.
            for (; next < removed.size() && removed[next].after == at; ++next) {
                head();
                text.push_back('-');
                AppendEscapedEntry(before.pages[p][removed[next].entry], text);
                text.push_back('\n');
            }
        };
        // Those that go before the first new entry, which is all of them when the new page is
        // empty.
        removedAfter(-1);
        for (std::size_t i = 0; i < diff.oldOfNew.size(); ++i) {
            const std::string_view entry = after.pages[p][i];
            if (diff.oldOfNew[i] < 0) {
                head();
                text.push_back('+');
                AppendEscapedEntry(entry, text);
                text.push_back('\n');
            } else if (!diff.same[i]) {
                head();
                text.push_back('~');
                AppendEscapedEntry(before.pages[p][static_cast<std::size_t>(diff.oldOfNew[i])],
                                   text);
                text += " \u2192 ";
                AppendEscapedHint(SplitEntry(entry).hint, text);
                text.push_back('\n');
            }
            removedAfter(static_cast<std::int64_t>(i));
            if (!out.FlushIfFull()) {
                return kUsage;
            }
        }
    }
    if (!out.Finish()) {
        return kUsage;
    }
    return differ ? 1 : kOk;
}

}  // namespace

// Diff reads inputs[0] and inputs[1] without looking at the count, so it relies on being given two
// names.
const Command kDiffCommand{
    "diff",
    "OLD.tvg NEW.tvg",
    "Name the entries that NEW.tvg adds, removes and changes, page by page.",
    kDiffAbout,
    {},
    Diff,
    2,
    "two files, OLD.tvg and NEW.tvg",
};

}  // namespace tvgtool
