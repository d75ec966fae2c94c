#pragma once

// Dictionaries read whole, for the commands that show them as text (textconv) or compare and
// join them (diff, merge): each page's entries in the file's order, as the editor opens them,
// read in pieces on the pool's threads; and the words that stand on a page of any of several
// dictionaries, each with its entries in each of them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Dictionary.h"
#include "DictionaryFile.h"
#include "Parallel.h"
#include "Tool.h"

namespace tvgtool {

// Where the entries read are kept, for as long as the dictionary is.
class EntryBlocks;

struct LoadedDictionary {
    std::array<std::vector<std::string_view>, kPageCount> pages;  // "WORD;hint", in file order
    std::vector<LineReport> problems;  // the lines the editor refuses, in order (no BadHeader)
    bool dictionary = true;            // false: the first line is not the header "OK"
    std::shared_ptr<EntryBlocks> blocks;

    std::size_t Entries() const;
};

// Reads a dictionary file whole, on the pool's threads; false after saying why it can't (the
// file can't be opened or read). A file that is no dictionary is read all the same, and says so
// through `dictionary`. Throws std::bad_alloc where memory runs out.
bool LoadDictionary(const QByteArray& name, WorkerPool& pool, LoadedDictionary& into);
// The same from an input opened already.
bool LoadDictionary(Input& input, WorkerPool& pool, LoadedDictionary& into);
// The same for several inputs opened already, read one after the other in one stream of pieces
// (the threads going on to the next file while the last pieces of one are at work); the
// dictionaries share the room their entries are kept in.
bool LoadDictionaries(std::span<Input* const> inputs, WorkerPool& pool,
                      std::span<LoadedDictionary* const> into);

// The threads for reading these files: as many as ForInput() gives the largest.
int ThreadsForFiles(const std::vector<QByteArray>& names);

// A word's entries in one dictionary: indices into its page, in file order.
using WordRows = std::span<const std::uint32_t>;

// Calls onWord(page, rows) once for every word that stands on a page of any of `dictionaries`
// (rows[k]: its entries in dictionaries[k], maybe none), on the pool's threads, words in no
// particular order; `onWord` may be called on several threads at once.
using OnWord = std::function<void(PageIndex page, std::span<const WordRows> rows)>;
void ForEachWord(std::span<const LoadedDictionary* const> dictionaries, WorkerPool& pool,
                 const OnWord& onWord);

// Runs work(begin, end) on the pool for the ranges of `count` items, `rangeItems` each, and
// waits for all.
void ForRanges(WorkerPool& pool, std::size_t count, std::size_t rangeItems,
               const std::function<void(std::size_t begin, std::size_t end)>& work);

// How the entries of one word on one page in an older and a newer dictionary go together:
// the same entries first, each with the first of its like not yet taken, in order; then those
// left, in order, as the old entries changed (another hint); the rest are removed or added.
struct WordPairs {
    std::vector<int> newOf;  // for each old entry: the place of its new one in `after`, or -1
    std::vector<int> oldOf;  // for each new entry: the place of its old one in `before`, or -1
    std::vector<char> same;  // for each new entry: its old one is the same entry
};
void PairWord(WordRows before, const std::vector<std::string_view>& oldPage, WordRows after,
              const std::vector<std::string_view>& newPage, WordPairs& pairs);

// An entry of one dictionary placed among those of another, which lacks it: after the other's
// entry `after` (-1: before the first).
struct Placement {
    std::int64_t after;
    std::uint32_t entry;
};
// Places the entries of a page of `other` that `primary`'s page lacks after their neighbours:
// each after the entry of `primary` that the nearest entry before it in `other` stands as, and
// after the run of primary's own entries that follows that one, or at the start where no entry
// before it has a place. positionOf[j]: where other's entry j stands in primary, or -1; place[j]:
// it is to be placed; own[i]: primary's entry i is primary's alone. In primary's order, those
// placed after the same entry in other's.
std::vector<Placement> PlaceAfterNeighbours(std::span<const std::int32_t> positionOf,
                                            std::span<const char> place, std::span<const char> own);

// The heading of a page in the texts tvgtool writes: "== 13 букв ==", in UTF-8, with its LF.
std::string PageHeading(PageIndex page);

// Appends the line of an entry "WORD;hint" as UTF-8 text, "WORD,hint", every byte that text
// can't carry escaped: "\t", "\n", "\r", "\\" for a backslash, "\xHH" for the other control codes,
// DEL and 0x98, which has no character. No LF.
void AppendEscapedEntry(std::string_view entry, std::string& text);
// The hint of an entry alone, the same way.
void AppendEscapedHint(std::string_view hint, std::string& text);

}  // namespace tvgtool
