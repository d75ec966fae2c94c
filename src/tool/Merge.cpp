// tvgtool merge: Git's merge driver for dictionaries. Joins the changes that two versions made
// to a common one, entry by entry (a word on a page), and writes the result into the first
// version's file, always a dictionary; entries both sides changed differently are kept side by
// side and named.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <QString>

#include "Cp1251.h"
#include "Entries.h"
#include "Parallel.h"
#include "Tool.h"

namespace tvgtool {

namespace {

const char kMergeAbout[] =
    "Git's merge driver for dictionaries ('tvgtool merge %O %A %B'): joins what OURS.tvg and\n"
    "THEIRS.tvg changed of BASE.tvg, their common version, and writes the result into OURS.tvg,\n"
    "whole or not at all. Entries go together by page and word, as diff pairs them:\n"
    "  - an entry that either side adds is kept (one, where both add the very same);\n"
    "  - an entry that one side removes and the other leaves as it was is removed;\n"
    "  - a hint that one side changes is taken from that side;\n"
    "  - where both sides change an entry differently, or one removes it and the other changes\n"
    "    it, that is a conflict: both sides' entries are kept, next to each other (the\n"
    "    editor's «Повторы» shows them together), and each is named on standard error.\n"
    "A word that stands more than once on a page goes with its like: the same hints first, the\n"
    "others in their order as changed. The result keeps the order of OURS.tvg, THEIRS.tvg's new\n"
    "entries after the entries they follow there. Lines the editor refuses are named on\n"
    "standard error as FILE.tvg:LINE: reason; those of OURS.tvg and THEIRS.tvg are not kept.\n"
    "Exit status: 0 when merged cleanly, 1 on conflicts or refused lines (the file is the merge\n"
    "all the same, a dictionary that the editor opens), 2 on errors, OURS.tvg then left as it\n"
    "was (a file that can't be read or written, or is no dictionary).\n";

constexpr std::size_t kCheckRange = std::size_t{1} << 16;

// What the merge writes at an entry of OURS.
enum class Act : char {
    Keep,            // the entry
    Drop,            // nothing: THEIRS removed it
    Theirs,          // THEIRS's entry instead: THEIRS changed its hint
    KeepThenTheirs,  // the entry, then THEIRS's: both changed it differently
};

// What became of the entries of one page.
struct PageMerge {
    std::vector<Act> act;                // for each entry of OURS
    std::vector<std::int32_t> theirsOf;  // Theirs, KeepThenTheirs: THEIRS's entry
    std::vector<char> own;               // the entry is OURS's alone: an addition
    std::vector<std::int32_t> oursAt;    // for each entry of THEIRS: where it is written, or -1
    std::vector<char> place;             // it is to be placed after its neighbours
    std::vector<Placement> placed;
    // For each entry of OURS whose word stands once in each version: the entries of BASE and
    // THEIRS, taken as the same until compared; else -1.
    std::vector<std::int32_t> alikeBase, alikeTheirs;
};

// An entry both sides changed differently, or one removed and the other changed.
struct Conflict {
    PageIndex page;
    std::int32_t ours;    // OURS's entry, or -1: OURS removed it
    std::int32_t theirs;  // THEIRS's entry, or -1: THEIRS removed it
    std::uint32_t base;   // the entry both began from
};

// A hint for a message: escaped, and cut after 60 characters.
QByteArray HintForMessage(std::string_view entry) {
    std::string text;
    AppendEscapedHint(SplitEntry(entry).hint, text);
    QString hint = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (hint.size() > 60) {
        hint = hint.left(60) + QStringLiteral("…");
    }
    return L(QStringLiteral("«") + hint + QStringLiteral("»"));
}

int Merge(Arguments& a) {
    const QByteArray& baseName = a.inputs[0];
    const QByteArray& oursName = a.inputs[1];
    const QByteArray& theirsName = a.inputs[2];
    WorkerPool pool(ThreadsForFiles(a.inputs));
    LoadedDictionary base, ours, theirs;
    const std::pair<const QByteArray*, LoadedDictionary*> all[] = {
        {&baseName, &base}, {&oursName, &ours}, {&theirsName, &theirs}};
    Input baseInput(baseName), oursInput(oursName), theirsInput(theirsName);
    Input* const inputs[] = {&baseInput, &oursInput, &theirsInput};
    LoadedDictionary* const dictionaries[] = {&base, &ours, &theirs};
    if (!baseInput.Open() || !oursInput.Open() || !theirsInput.Open() ||
        !LoadDictionaries(inputs, pool, dictionaries)) {
        return Fail("merge: " + Quoted(oursName) + " is left as it was");
    }
    for (const auto& [name, dictionary] : all) {
        if (!dictionary->dictionary) {
            return Fail("merge: " + Described(*name) +
                        " is no dictionary: its first line is not the header \"OK\"; " +
                        Quoted(oursName) + " is left as it was");
        }
    }
    bool unresolved = false;
    for (const auto& [name, dictionary] : all) {
        LineReporter messages(*name);
        for (const LineReport& report : dictionary->problems) {
            messages.Problem(report);
        }
        if (dictionary != &base && !dictionary->problems.empty()) {
            Fail("merge: the lines of " + Quoted(*name) +
                 " that the editor refuses are not in the result");
            unresolved = true;
        }
    }
    std::array<PageMerge, kPageCount> pages;
    for (std::size_t p = 0; p < kPageCount; ++p) {
        PageMerge& merge = pages[p];
        merge.act.assign(ours.pages[p].size(), Act::Keep);
        merge.theirsOf.assign(ours.pages[p].size(), -1);
        merge.own.assign(ours.pages[p].size(), 0);
        merge.alikeBase.assign(ours.pages[p].size(), -1);
        merge.alikeTheirs.assign(ours.pages[p].size(), -1);
        merge.oursAt.assign(theirs.pages[p].size(), -1);
        merge.place.assign(theirs.pages[p].size(), 0);
    }
    std::mutex conflictsMutex;
    std::vector<Conflict> conflicts;
    // The merge of one word's entries on a page.
    const auto mergeWord = [&](PageIndex page, WordRows b, WordRows o, WordRows t) {
        const auto p = static_cast<std::size_t>(page);
        PageMerge& merge = pages[p];
        const auto& basePage = base.pages[p];
        const auto& oursPage = ours.pages[p];
        const auto& theirsPage = theirs.pages[p];
        thread_local WordPairs byOurs, byTheirs, added;
        thread_local std::vector<std::uint32_t> oursAdded, theirsAdded;
        PairWord(b, basePage, o, oursPage, byOurs);
        PairWord(b, basePage, t, theirsPage, byTheirs);
        std::vector<Conflict> found;
        for (std::size_t k = 0; k < b.size(); ++k) {
            const int oi = byOurs.newOf[k], ti = byTheirs.newOf[k];
            const auto ourRow =
                oi >= 0 ? static_cast<std::int32_t>(o[static_cast<std::size_t>(oi)]) : -1;
            const auto theirRow =
                ti >= 0 ? static_cast<std::int32_t>(t[static_cast<std::size_t>(ti)]) : -1;
            const bool oursSame = oi >= 0 && byOurs.same[static_cast<std::size_t>(oi)];
            const bool theirsSame = ti >= 0 && byTheirs.same[static_cast<std::size_t>(ti)];
            if (oi < 0 && ti < 0) {
                continue;  // removed by both
            }
            if (oi < 0) {
                // OURS removed it: so does the merge, unless THEIRS changed it.
                if (!theirsSame) {
                    merge.place[static_cast<std::size_t>(theirRow)] = 1;
                    found.push_back({page, -1, theirRow, b[k]});
                }
                continue;
            }
            const auto ourAt = static_cast<std::size_t>(ourRow);
            if (ti < 0) {
                // THEIRS removed it: so does the merge, unless OURS changed it.
                if (oursSame) {
                    merge.act[ourAt] = Act::Drop;
                } else {
                    found.push_back({page, ourRow, -1, b[k]});
                }
                continue;
            }
            merge.oursAt[static_cast<std::size_t>(theirRow)] = ourRow;
            if (oursSame && !theirsSame) {
                merge.act[ourAt] = Act::Theirs;
                merge.theirsOf[ourAt] = theirRow;
            } else if (!oursSame && !theirsSame &&
                       oursPage[ourAt] != theirsPage[static_cast<std::size_t>(theirRow)]) {
                merge.act[ourAt] = Act::KeepThenTheirs;
                merge.theirsOf[ourAt] = theirRow;
                found.push_back({page, ourRow, theirRow, b[k]});
            }
        }
        // The additions: one of each that both sides made alike; the others each side's own.
        oursAdded.clear();
        theirsAdded.clear();
        for (std::size_t j = 0; j < o.size(); ++j) {
            if (byOurs.oldOf[j] < 0) {
                oursAdded.push_back(o[j]);
            }
        }
        for (std::size_t j = 0; j < t.size(); ++j) {
            if (byTheirs.oldOf[j] < 0) {
                theirsAdded.push_back(t[j]);
            }
        }
        PairWord(oursAdded, oursPage, theirsAdded, theirsPage, added);
        for (std::size_t i = 0; i < oursAdded.size(); ++i) {
            const int j = added.newOf[i];
            if (j >= 0 && added.same[static_cast<std::size_t>(j)]) {
                merge.oursAt[theirsAdded[static_cast<std::size_t>(j)]] =
                    static_cast<std::int32_t>(oursAdded[i]);
            } else {
                merge.own[oursAdded[i]] = 1;
            }
        }
        for (std::size_t j = 0; j < theirsAdded.size(); ++j) {
            if (!(added.oldOf[j] >= 0 && added.same[j])) {
                merge.place[theirsAdded[j]] = 1;
            }
        }
        if (!found.empty()) {
            const std::lock_guard<std::mutex> lock(conflictsMutex);
            conflicts.insert(conflicts.end(), found.begin(), found.end());
        }
    };
    const LoadedDictionary* three[] = {&base, &ours, &theirs};
    ForEachWord(three, pool, [&](PageIndex page, std::span<const WordRows> words) {
        const WordRows b = words[0], o = words[1], t = words[2];
        if (b.size() == 1 && o.size() == 1 && t.size() == 1) {
            // The common case, a word on the page once in all three: taken as the same entry
            // in all three, and compared below, entry by entry in the order of OURS, where the
            // bytes of all three lie close together (not here, in the order of the words'
            // hashes); where they differ, merged anew.
            PageMerge& merge = pages[static_cast<std::size_t>(page)];
            merge.oursAt[t[0]] = static_cast<std::int32_t>(o[0]);
            merge.alikeBase[o[0]] = static_cast<std::int32_t>(b[0]);
            merge.alikeTheirs[o[0]] = static_cast<std::int32_t>(t[0]);
            return;
        }
        mergeWord(page, b, o, t);
    });
    // The entries taken as the same, compared; those that differ merged anew.
    for (std::size_t p = 0; p < kPageCount; ++p) {
        PageMerge& merge = pages[p];
        std::mutex differentMutex;
        std::vector<std::uint32_t> different;
        ForRanges(pool, merge.act.size(), kCheckRange, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                if (merge.alikeBase[i] >= 0 &&
                    (ours.pages[p][i] !=
                         base.pages[p][static_cast<std::size_t>(merge.alikeBase[i])] ||
                     ours.pages[p][i] !=
                         theirs.pages[p][static_cast<std::size_t>(merge.alikeTheirs[i])])) {
                    const std::lock_guard<std::mutex> lock(differentMutex);
                    different.push_back(static_cast<std::uint32_t>(i));
                }
            }
        });
        for (const std::uint32_t i : different) {
            const std::uint32_t rows[] = {static_cast<std::uint32_t>(merge.alikeBase[i]), i,
                                          static_cast<std::uint32_t>(merge.alikeTheirs[i])};
            merge.oursAt[rows[2]] = -1;
            mergeWord(static_cast<PageIndex>(p), WordRows(&rows[0], 1), WordRows(&rows[1], 1),
                      WordRows(&rows[2], 1));
        }
    }
    for (PageMerge& merge : pages) {
        merge.placed = PlaceAfterNeighbours(merge.oursAt, merge.place, merge.own);
    }

    // The file, a part of a page at a time made on the threads and written in order.
    Output out(oursName, true);
    if (!out.Open()) {
        return kUsage;
    }
    {
        std::string header;
        AppendFileHeader(header);
        ScrambleText(header.data(), header.size());
        if (!out.Write(header)) {
            return kUsage;
        }
    }
    constexpr std::size_t kPartEntries = 16384;
    struct Part {
        std::size_t page;
        std::size_t begin, end;
    };
    std::size_t page = 0, next = 0;
    const auto nextPart = [&]() -> std::optional<Part> {
        for (; page < kPageCount; ++page, next = 0) {
            const std::size_t count = ours.pages[page].size();
            // A page without entries of OURS may still have THEIRS's to place.
            if (next < count || (next == 0 && !pages[page].placed.empty())) {
                const Part part{page, next, std::min(count, next + kPartEntries)};
                next = part.end == next ? count + 1 : part.end;
                return part;
            }
        }
        return std::nullopt;
    };
    TextBuffers buffers;
    const bool written = InOrder<Part, std::string>(
        pool, Window(pool), nextPart,
        [&](Part& part) {
            std::string lines = buffers.Take();
            const PageMerge& merge = pages[part.page];
            const auto& oursPage = ours.pages[part.page];
            const auto& theirsPage = theirs.pages[part.page];
            const std::int64_t from = part.begin == 0 ? -1 : static_cast<std::int64_t>(part.begin);
            auto placed =
                std::lower_bound(merge.placed.begin(), merge.placed.end(), from,
                                 [](const Placement& x, std::int64_t at) { return x.after < at; });
            const auto placeAfter = [&](std::int64_t at) {
                for (; placed != merge.placed.end() && placed->after == at; ++placed) {
                    AppendFileRecord(lines, theirsPage[placed->entry]);
                }
            };
            if (part.begin == 0) {
                placeAfter(-1);
            }
            for (std::size_t i = part.begin; i < part.end; ++i) {
                switch (merge.act[i]) {
                    case Act::Keep:
                        AppendFileRecord(lines, oursPage[i]);
                        break;
                    case Act::Drop:
                        break;
                    case Act::Theirs:
                        AppendFileRecord(lines,
                                         theirsPage[static_cast<std::size_t>(merge.theirsOf[i])]);
                        break;
                    case Act::KeepThenTheirs:
                        AppendFileRecord(lines, oursPage[i]);
                        AppendFileRecord(lines,
                                         theirsPage[static_cast<std::size_t>(merge.theirsOf[i])]);
                        break;
                }
                placeAfter(static_cast<std::int64_t>(i));
            }
            ScrambleText(lines.data(), lines.size());
            return lines;
        },
        [&](std::string& lines) {
            const bool ok = out.Write(lines);
            buffers.Give(std::move(lines));
            return ok;
        });
    if (!written || !out.Finish()) {
        return kUsage;
    }

    std::sort(conflicts.begin(), conflicts.end(), [](const Conflict& x, const Conflict& y) {
        return x.page != y.page ? x.page < y.page : x.base < y.base;
    });
    for (const Conflict& conflict : conflicts) {
        const auto p = static_cast<std::size_t>(conflict.page);
        const std::string_view entry = base.pages[p][conflict.base];
        const QByteArray word = L(DecodeCp1251(SplitEntry(entry).word));
        const QByteArray oursSays =
            conflict.ours < 0
                ? QByteArray("removed it")
                : "has " + HintForMessage(ours.pages[p][static_cast<std::size_t>(conflict.ours)]);
        const QByteArray theirsSays =
            conflict.theirs < 0
                ? QByteArray("removed it")
                : "has " +
                      HintForMessage(theirs.pages[p][static_cast<std::size_t>(conflict.theirs)]);
        Say("tvgtool: merge: conflict: " + word + " (" +
            QByteArray::number(WordLength(conflict.page)) + " letters), which was " +
            HintForMessage(entry) + ": ours " + oursSays + ", theirs " + theirsSays +
            "; the result keeps " +
            (conflict.ours >= 0 && conflict.theirs >= 0 ? "both" : "the changed one"));
    }
    return conflicts.empty() && !unresolved ? kOk : kRejectedLines;
}

}  // namespace

const Command kMergeCommand{
    "merge",
    "BASE.tvg OURS.tvg THEIRS.tvg",
    "Merge two versions of a dictionary into OURS.tvg, entry by entry (Git's merge driver).",
    kMergeAbout,
    {},
    Merge,
    3,
    "three files, BASE.tvg OURS.tvg THEIRS.tvg",
};

}  // namespace tvgtool
