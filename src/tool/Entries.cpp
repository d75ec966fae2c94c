/*
 * Reads dictionary files into memory and offers the steps that comparing them takes: grouping
 * entries by word, pairing the like ones, placing the unpaired ones and writing them escaped.
 * Loading copies the entries into shared blocks on the worker threads, and the pages then hold
 * views into those blocks, in the file's order. ForEachWord spreads the words over shards by hash
 * and hands each word's rows to a callback, which may pass them to PairWord. Rows are indexes into
 * a page's entries, so the pages must stay unchanged while rows are in use.
 */
#include "Entries.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include <QString>

#include "Cp1251.h"
#include "PackedWordTable.h"
#include "Pieces.h"

namespace tvgtool {

// Owns the bytes that the pages' string_views point into. Blocks are added but not released one by
// one, so a view holds as long as some dictionary shares this object.
class EntryBlocks {
public:
    // A block of `size` bytes that stays until the dictionary goes; any thread may ask.
    char* NewBlock(std::size_t size) {
        // The bytes are left uninitialized, as the caller writes an entry before making a view of
        // it.
        auto block = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(size, 1));
        char* bytes = block.get();
        // The lock covers only the list, not the allocation, so threads hardly wait for each
        // other. When the list grows, the owning pointers move and the blocks stay where they are.
        const std::lock_guard<std::mutex> lock(mutex_);
        blocks_.push_back(std::move(block));
        return bytes;
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<char[]>> blocks_;
};

std::size_t LoadedDictionary::Entries() const {
    std::size_t count = 0;
    for (const auto& page : pages) {
        count += page.size();
    }
    return count;
}

namespace {

// Where one thread copies the entries it reads: a block growing with the dictionary to 2 MiB.
struct EntryRoom {
    static constexpr std::size_t kFirst = std::size_t{64} << 10;
    static constexpr std::size_t kMost = std::size_t{2} << 20;
    // Both null at first, which counts as no room left, so the first entry asks for a block.
    char* at = nullptr;
    char* end = nullptr;
    std::size_t next = kFirst;
};

// What the reading of one piece gives: its entries of each page, its refused lines numbered from
// the piece's start, and how it ended.
struct LoadedPiece {
    // Views into the shared blocks, not into the piece read, so they outlast the piece and this
    // struct can be moved freely.
    std::array<std::vector<std::string_view>, kPageCount> pages;
    std::vector<LineReport> problems;
    // Lines the parser reported, kept or refused; the line numbers of the next piece build on it.
    std::int64_t calls = 0;
    bool first = false;
    bool ends = false;
    bool badHeader = false;
    // When not zero the piece was never parsed, and the other results mean nothing.
    int error = 0;
};

// Lives for one piece on one worker thread. The room belongs to that thread and carries its
// half-filled block from piece to piece, whichever file they come from.
class LoadSink final : public DictionarySink {
public:
    LoadSink(LoadedPiece& piece, EntryRoom& room, EntryBlocks& blocks)
        : piece_(piece), room_(room), blocks_(blocks) {}
    void Record(PageIndex page, std::string_view entry, std::int64_t) override {
        ++piece_.calls;
        // An entry is never split: when it doesn't fit, the rest of the block is left unused.
        // Blocks go 64 KiB, 128 KiB and on to 2 MiB, and an entry longer than the next size gets a
        // block of its own length.
        if (static_cast<std::size_t>(room_.end - room_.at) < entry.size()) {
            const std::size_t size = std::max(room_.next, entry.size());
            room_.at = blocks_.NewBlock(size);
            room_.end = room_.at + size;
            room_.next = std::min(2 * room_.next, EntryRoom::kMost);
        }
        std::memcpy(room_.at, entry.data(), entry.size());
        piece_.pages[static_cast<std::size_t>(page)].emplace_back(room_.at, entry.size());
        room_.at += entry.size();
    }
    void Problem(const LineReport& report) override {
        ++piece_.calls;
        // Only flagged here, since a missing header makes the whole file no dictionary rather than
        // one line refused.
        if (report.problem == LineProblem::BadHeader) {
            piece_.badHeader = true;
        } else {
            piece_.problems.push_back(report);
        }
    }

private:
    LoadedPiece& piece_;
    EntryRoom& room_;
    EntryBlocks& blocks_;
};

}  // namespace

// False means that reading failed. A file without the header still gives true, with its
// `dictionary` false and its pages empty, so callers must check that flag too. The inputs must be
// open already.
bool LoadDictionaries(std::span<Input* const> inputs, WorkerPool& pool,
                      std::span<LoadedDictionary* const> into) {
    // The pieces of one file after the other's, in one stream: the threads go on to the next
    // file's while the last of one are still at work.
    const std::size_t files = inputs.size();
    // One store for all the files, because a thread's block can hold entries of more than one of
    // them. Each dictionary shares it, and the bytes go when the last one does.
    const auto blocks = std::make_shared<EntryBlocks>();
    std::vector<std::unique_ptr<DictionaryPieces>> readers;
    std::size_t perThread = 1;
    for (std::size_t k = 0; k < files; ++k) {
        *into[k] = LoadedDictionary();
        into[k]->blocks = blocks;
        readers.push_back(std::make_unique<DictionaryPieces>(
            *inputs[k], ForInput(inputs[k]->RegularSize()).pieceBytes, pool));
        perThread = std::max(perThread, readers.back()->AtWorkPerThread());
    }
    // Kept for each file apart, since the pieces of all files pass through one stream while line
    // numbers and the end of data belong to one file.
    struct FileState {
        std::int64_t before = 0;
        bool ended = false;
        std::vector<LoadedPiece> pieces;
    };
    // Both the lambda that fetches pieces and the one that takes results use this without a lock,
    // so InOrder has to run the two on one thread.
    std::vector<FileState> state(files);
    struct Item {
        Piece piece;
        std::size_t file;
    };
    struct Loaded {
        LoadedPiece piece;
        std::size_t file = 0;
    };
    std::size_t current = 0;
    PerThread<EntryRoom> rooms(pool);
    bool failed = false;
    InOrder<Item, Loaded>(
        pool, Window(pool, perThread),
        [&]() -> std::optional<Item> {
            for (; current < files; ++current) {
                // Once the end of a file's data has been seen, the rest of it isn't fetched.
                if (!state[current].ended) {
                    if (std::optional<Piece> piece = readers[current]->Next()) {
                        return Item{std::move(*piece), current};
                    }
                }
            }
            return std::nullopt;
        },
        [&rooms, &blocks](Item& item) {
            Loaded loaded;
            loaded.file = item.file;
            loaded.piece.first = item.piece.first;
            loaded.piece.error = LoadPiece(item.piece);
            // A piece that couldn't be loaded is passed on with its error alone, which the lambda
            // below reports in the files' order.
            if (loaded.piece.error == 0) {
                LoadSink sink(loaded.piece, rooms.Mine(), *blocks);
                loaded.piece.ends = ParseDictionaryPiece(item.piece, sink);
            }
            return loaded;
        },
        [&](Loaded& loaded) {
            LoadedPiece& piece = loaded.piece;
            FileState& file = state[loaded.file];
            LoadedDictionary& dictionary = *into[loaded.file];
            if (piece.error != 0) {
                inputs[loaded.file]->SayReadError(piece.error);
                failed = true;
                return false;
            }
            // Pieces fetched ahead were already at work when the end turned up in an earlier one;
            // what they hold doesn't belong to the dictionary.
            if (file.ended) {
                return true;  // after the end of its data
            }
            if (piece.badHeader) {
                dictionary.dictionary = false;
            }
            // Results come in order, so file.before already covers the earlier pieces of this
            // file, and the problems counted from the piece's start can be given their lines in
            // the file. It may move on only after that.
            const PieceLines lines{file.before, piece.first};
            for (LineReport& problem : piece.problems) {
                problem.line = lines.Line(problem.line);
                dictionary.problems.push_back(problem);
            }
            piece.problems = {};
            file.before = lines.After(piece.calls);
            file.ended = piece.ends;
            file.pieces.push_back(std::move(piece));
            // True even at the end of a file, as the next file's pieces follow in the same stream.
            return true;
        });
    // Next() giving nothing can mean the end or a failure; without this check a file cut short
    // would pass for a whole one.
    for (const auto& reader : readers) {
        failed = failed || reader->Failed();
    }
    if (failed) {
        return false;
    }
    // Each page's entries joined in order, each piece's copied on a thread.
    std::vector<WorkerPool::Job> jobs;
    for (std::size_t k = 0; k < files; ++k) {
        LoadedDictionary& dictionary = *into[k];
        // The entries of such a file are not joined, and its line problems are dropped, as the
        // header is all there is to say.
        if (!dictionary.dictionary) {
            dictionary.problems.clear();
            continue;
        }
        std::array<std::size_t, kPageCount> sizes{};
        for (const LoadedPiece& piece : state[k].pieces) {
            for (std::size_t page = 0; page < kPageCount; ++page) {
                sizes[page] += piece.pages[page].size();
            }
        }
        for (std::size_t page = 0; page < kPageCount; ++page) {
            // Sized in full before any job starts, so the jobs write into place and no vector
            // moves under them.
            dictionary.pages[page].resize(sizes[page]);
        }
        std::array<std::size_t, kPageCount> at{};
        for (LoadedPiece& piece : state[k].pieces) {
            // `at` is captured by value, which fixes the piece's own starting places: with 3 and 5
            // entries on a page, the first piece writes from 0 and the second from 3. The ranges
            // don't overlap, so no lock is needed.
            jobs.push_back(pool.Submit([&dictionary, &piece, at] {
                for (std::size_t page = 0; page < kPageCount; ++page) {
                    std::copy(
                        piece.pages[page].begin(), piece.pages[page].end(),
                        dictionary.pages[page].begin() + static_cast<std::ptrdiff_t>(at[page]));
                }
            }));
            for (std::size_t page = 0; page < kPageCount; ++page) {
                at[page] += piece.pages[page].size();
            }
        }
    }
    // The jobs refer to `state` and to the dictionaries, so the function must not return before
    // they are done.
    WaitAll(pool, jobs);
    return true;
}

bool LoadDictionary(Input& input, WorkerPool& pool, LoadedDictionary& into) {
    Input* const inputs[] = {&input};
    LoadedDictionary* const dictionaries[] = {&into};
    return LoadDictionaries(inputs, pool, dictionaries);
}

// The input is gone on return, which the loaded entries don't mind, as their bytes were copied.
bool LoadDictionary(const QByteArray& name, WorkerPool& pool, LoadedDictionary& into) {
    Input input(name);
    return input.Open() && LoadDictionary(input, pool, into);
}

// The most that any one file calls for, not the sum, and at least one. A size stays unknown for a
// standard stream, a file that stat() can't find and whatever is no regular file; ForInput() then
// decides without it.
int ThreadsForFiles(const std::vector<QByteArray>& names) {
    int threads = 1;
    for (const QByteArray& name : names) {
        struct stat info {};
        std::optional<std::size_t> size;
        if (!IsStandardStream(name) && ::stat(name.constData(), &info) == 0 &&
            S_ISREG(info.st_mode)) {
            size = static_cast<std::size_t>(info.st_size);
        }
        threads = std::max(threads, ForInput(size).threads);
    }
    return threads;
}

namespace {

// A word of a page, in 16 bytes: `high` its first twelve letters and four bits of the
// thirteenth, packed (PackWord); `low` from the top the thirteenth's fifth bit, the page (three
// bits), and below the dictionary's number and the entry's index in its page.
struct WordRecord {
    std::uint64_t high;
    std::uint64_t low;
    PackedWord Word() const {
        // Puts the thirteenth letter together again: for the value 22, binary 10110, `high`
        // carries 6 and the top bit of `low` 1, and 6 | 1 << 4 is 22.
        return {high & ((std::uint64_t{1} << 60) - 1),
                static_cast<std::uint8_t>((high >> 60) | ((low >> 63) << 4))};
    }
    // The mask drops the letter's bit that stands above the page. The layout holds only while page
    // numbers stay below 8 and a page has fewer than 2^32 entries.
    PageIndex Page() const { return static_cast<PageIndex>((low >> 60) & 7); }
    std::size_t Dictionary() const { return static_cast<std::size_t>((low >> 32) & 0xFFFF); }
    std::uint32_t Index() const { return static_cast<std::uint32_t>(low); }
};

// Ends a chain of records; a record's number in its shard must stay below it.
constexpr std::uint32_t kNone = ~std::uint32_t{0};
constexpr std::size_t kRangeEntries = std::size_t{1} << 16;
// About as many words a shard as its tables keep in the caches.
constexpr std::size_t kShardWords = std::size_t{1} << 14;
constexpr std::size_t kMostShards = std::size_t{1} << 12;

}  // namespace

// Two passes: the first sorts the records of each range of entries by shard, the second gathers
// each shard from all ranges and groups it by word. The callback runs on several threads at once
// and in no fixed order of words. It gets one span for each dictionary, empty where the word is
// missing, and the rows hold only until it returns.
void ForEachWord(std::span<const LoadedDictionary* const> dictionaries, WorkerPool& pool,
                 const OnWord& onWord) {
    // The words go to shards by their hash, each shard's gathered and gone through on a thread.
    struct Range {
        std::size_t dictionary;
        PageIndex page;
        std::size_t begin, end;
        std::vector<WordRecord> records;    // by shard
        std::vector<std::uint32_t> starts;  // where each shard's start, and the end
    };
    std::vector<Range> ranges;
    std::size_t total = 0;
    for (std::size_t d = 0; d < dictionaries.size(); ++d) {
        for (PageIndex page = 0; page < kPageCount; ++page) {
            const std::size_t count = dictionaries[d]->pages[static_cast<std::size_t>(page)].size();
            for (std::size_t begin = 0; begin < count; begin += kRangeEntries) {
                // Made in the order of dictionary, page and entry; the second pass depends on it
                // to keep each word's rows in the files' order.
                ranges.push_back({d, page, begin, std::min(count, begin + kRangeEntries), {}, {}});
            }
            total += count;
        }
    }
    // A power of two, since the shard is cut from the hash with a mask. A million entries and 8
    // threads give max(61, 32), rounded up to 64; the upper limit is a power of two as well.
    const std::size_t shards = std::clamp<std::size_t>(
        std::bit_ceil(std::max(total / kShardWords, static_cast<std::size_t>(pool.Threads()) * 4)),
        1, kMostShards);
    // Each thread's room for its work, used again from one job to the next.
    ForRanges(pool, ranges.size(), 1, [&](std::size_t first, std::size_t last) {
        thread_local std::vector<WordRecord> records;
        thread_local std::vector<std::uint32_t> shardOf, at;
        for (std::size_t r = first; r < last; ++r) {
            Range& range = ranges[r];
            const auto& entries =
                dictionaries[range.dictionary]->pages[static_cast<std::size_t>(range.page)];
            const auto length = static_cast<std::size_t>(WordLength(range.page));
            const std::uint64_t low =
                std::uint64_t(range.page) << 60 | std::uint64_t(range.dictionary) << 32;
            records.clear();
            shardOf.clear();
            range.starts.assign(shards + 1, 0);
            for (std::size_t i = range.begin; i < range.end; ++i) {
                const PackedWord word =
                    PackWord(entries[i].substr(0, length)).value_or(PackedWord{});
                // The hash depends on the word alone, so its entries from every dictionary meet in
                // one shard, which can then be finished without the others.
                const auto shard = static_cast<std::uint32_t>(HashPackedWord(word) & (shards - 1));
                records.push_back({word.key | std::uint64_t{word.tail & 0xFu} << 60,
                                   low | std::uint64_t{(word.tail >> 4) & 1u} << 63 |
                                       static_cast<std::uint32_t>(i)});
                shardOf.push_back(shard);
                // Counted one place up, so that the sums below turn counts into starts: 2, 0 and 3
                // records give 0, 2, 0, 3 and then 0, 2, 2, 5.
                ++range.starts[shard + 1];
            }
            // Counted, then each record put in its shard's place.
            for (std::size_t shard = 0; shard < shards; ++shard) {
                range.starts[shard + 1] += range.starts[shard];
            }
            // A copy to move on while placing; `starts` itself must stay as it is for the second
            // pass.
            at.assign(range.starts.begin(), range.starts.end() - 1);
            range.records.resize(records.size());
            for (std::size_t i = 0; i < records.size(); ++i) {
                // Going through the records in order keeps the entries of a shard in the order of
                // the page.
                range.records[at[shardOf[i]]++] = records[i];
            }
        }
    });
    // About four jobs a thread, so that a slow one doesn't hold up the rest: 64 shards on 8
    // threads go two to a job.
    const std::size_t shardsAJob =
        std::max<std::size_t>(1, shards / (static_cast<std::size_t>(pool.Threads()) * 4));
    ForRanges(pool, shards, shardsAJob, [&](std::size_t first, std::size_t last) {
        thread_local std::vector<WordRecord> records;
        thread_local std::vector<std::uint32_t> heads, tails, next, rows;
        std::vector<WordRows> spans(dictionaries.size());
        std::vector<std::size_t> starts(dictionaries.size() + 1);
        for (std::size_t s = first; s < last; ++s) {
            // The shard's records, in the order of the dictionaries and of their entries, each
            // word's chained in that order, the words in the order they first come.
            records.clear();
            for (const Range& range : ranges) {
                // Every range must be complete by now, which holds because the first ForRanges
                // waits for its jobs.
                records.insert(records.end(), range.records.begin() + range.starts[s],
                               range.records.begin() + range.starts[s + 1]);
            }
            // A table for each page, so that words of different pages never fall into one group.
            std::array<PackedWordTable<std::uint32_t>, kPageCount> words;
            for (auto& table : words) {
                table.Reserve(records.size() / kPageCount + 16);
            }
            heads.clear();
            tails.clear();
            next.assign(records.size(), kNone);
            for (std::size_t r = 0; r < records.size(); ++r) {
                const auto group = static_cast<std::uint32_t>(heads.size());
                // Offers the next free group number; if the word is there already, the table keeps
                // its old number, which is read below.
                const auto found = words[static_cast<std::size_t>(records[r].Page())].Insert(
                    records[r].Word(), group);
                if (found.inserted) {
                    heads.push_back(static_cast<std::uint32_t>(r));
                    tails.push_back(static_cast<std::uint32_t>(r));
                } else {
                    const std::uint32_t g = found.value.Get();
                    // Added at the tail to keep the order. Records A, B, A give heads 0, 1, tails
                    // 2, 1, and next[0] = 2.
                    next[tails[g]] = static_cast<std::uint32_t>(r);
                    tails[g] = static_cast<std::uint32_t>(r);
                }
            }
            for (std::size_t g = 0; g < heads.size(); ++g) {
                rows.clear();
                std::fill(starts.begin(), starts.end(), 0);
                for (std::uint32_t r = heads[g]; r != kNone; r = next[r]) {
                    rows.push_back(records[r].Index());
                    // The records of a shard come dictionary by dictionary, so each one's rows lie
                    // together: rows 4 and 9 of the first and 7 of the second give {4, 9, 7} with
                    // starts 0, 2, 3.
                    ++starts[records[r].Dictionary() + 1];
                }
                for (std::size_t d = 0; d < dictionaries.size(); ++d) {
                    starts[d + 1] += starts[d];
                    // Pointers into `rows` are taken only now that it is full, as adding to it may
                    // move it.
                    spans[d] = WordRows(rows.data() + starts[d], starts[d + 1] - starts[d]);
                }
                onWord(records[heads[g]].Page(), spans);
            }
        }
    });
}

// Cuts 10 items in ranges of 4 into 0-4, 4-8 and 8-10, one job each, and returns when all are
// done; the jobs hold `work` by reference. A count of zero starts nothing, and rangeItems must not
// be zero, or the loop would never end.
void ForRanges(WorkerPool& pool, std::size_t count, std::size_t rangeItems,
               const std::function<void(std::size_t begin, std::size_t end)>& work) {
    std::vector<WorkerPool::Job> jobs;
    for (std::size_t begin = 0; begin < count; begin += rangeItems) {
        const std::size_t end = std::min(count, begin + rangeItems);
        jobs.push_back(pool.Submit([&work, begin, end] { work(begin, end); }));
    }
    WaitAll(pool, jobs);
}

// Pairs one word's entries in two pages. The results are places within `before` and `after`, not
// rows of the pages, and -1 marks an entry without a partner. Everything in `pairs` is set anew,
// so one object can serve word after word.
void PairWord(WordRows before, const std::vector<std::string_view>& oldPage, WordRows after,
              const std::vector<std::string_view>& newPage, WordPairs& pairs) {
    const std::size_t n = before.size(), m = after.size();
    const auto equal = [&](std::size_t i, std::size_t j) {
        return oldPage[before[i]] == newPage[after[j]];
    };
    pairs.newOf.assign(n, -1);
    pairs.oldOf.assign(m, -1);
    pairs.same.assign(m, 0);
    const auto pair = [&](std::size_t i, std::size_t j, bool same) {
        pairs.newOf[i] = static_cast<int>(j);
        pairs.oldOf[j] = static_cast<int>(i);
        pairs.same[j] = same ? 1 : 0;
    };
    if (n == 0 || m == 0) {
        return;
    }
    if (n == 1 && m == 1) {
        pair(0, 0, equal(0, 0));
        return;
    }
    // The same entries: one by one for a few, else both sorted (by entry, then place) and met.
    if (n * m <= 256) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < m; ++j) {
                // The first free match is taken, so the first copy of a repeated entry goes with
                // the first copy on the other side, the second with the second.
                if (pairs.oldOf[j] < 0 && equal(i, j)) {
                    pair(i, j, true);
                    break;
                }
            }
        }
    } else {
        std::vector<std::size_t> olds(n), news(m);
        for (std::size_t i = 0; i < n; ++i) {
            olds[i] = i;
        }
        for (std::size_t j = 0; j < m; ++j) {
            news[j] = j;
        }
        std::sort(olds.begin(), olds.end(), [&](std::size_t a, std::size_t b) {
            const int order = oldPage[before[a]].compare(oldPage[before[b]]);
            // Equal entries are ordered by place, so the sorted way pairs repeated entries just as
            // the short way above does.
            return order != 0 ? order < 0 : a < b;
        });
        std::sort(news.begin(), news.end(), [&](std::size_t a, std::size_t b) {
            const int order = newPage[after[a]].compare(newPage[after[b]]);
            return order != 0 ? order < 0 : a < b;
        });
        for (std::size_t i = 0, j = 0; i < n && j < m;) {
            const int order = oldPage[before[olds[i]]].compare(newPage[after[news[j]]]);
            if (order == 0) {
                pair(olds[i++], news[j++], true);
            } else if (order < 0) {
                // The smaller entry has no equal left on the other side, so it is passed over and
                // stays for the last step.
                ++i;
            } else {
                ++j;
            }
        }
    }
    // The rest, in order, as changed.
    for (std::size_t i = 0, j = 0; i < n; ++i) {
        if (pairs.newOf[i] >= 0) {
            continue;
        }
        // With old hints a, b, c and new ones b, d, the b's are paired already; a then goes with d
        // as changed, and c finds nothing left and keeps its -1. The cursor never goes back, so
        // both sides keep their order.
        while (j < m && pairs.oldOf[j] >= 0) {
            ++j;
        }
        if (j == m) {
            break;
        }
        pair(i, j, false);
    }
}

// Finds where the entries of one list that are missing from another belong in that other list.
// positionOf gives each entry's place there or -1, `place` picks which of the missing ones to put
// in, and `own` marks the other list's entries that have no partner here. An `after` of -1 means
// before the first entry.
std::vector<Placement> PlaceAfterNeighbours(std::span<const std::int32_t> positionOf,
                                            std::span<const char> place,
                                            std::span<const char> own) {
    std::vector<Placement> placements;
    std::int64_t anchor = -1;
    bool afterPlaced = false;  // the nearest entry before with a place was placed itself
    for (std::size_t j = 0; j < positionOf.size(); ++j) {
        if (positionOf[j] >= 0) {
            anchor = positionOf[j];
            afterPlaced = false;
        } else if (place[j]) {
            if (!afterPlaced) {
                // Steps over the other list's own entries behind the anchor. For A, B, D, C
                // against A, X, C the anchor moves from A to X, so B and D both follow X, in that
                // order.
                while (anchor + 1 < static_cast<std::int64_t>(own.size()) &&
                       own[static_cast<std::size_t>(anchor + 1)]) {
                    ++anchor;
                }
            }
            placements.push_back({anchor, static_cast<std::uint32_t>(j)});
            afterPlaced = true;
        }
    }
    // Anchors can go backwards where the two lists differ in order: positions 5, -1, 2, -1 give
    // anchors 5 and 2. Sorting lets the caller go through once, and a stable sort keeps entries
    // with the same anchor in their own order.
    std::stable_sort(placements.begin(), placements.end(),
                     [](const Placement& x, const Placement& y) { return x.after < y.after; });
    return placements;
}

std::string PageHeading(PageIndex page) {
    const int length = WordLength(page);
    const QString text = QStringLiteral("== %1 %2 ==\n")
                             .arg(length)
                             .arg(length == 3 ? QStringLiteral("буквы") : QStringLiteral("букв"));
    return text.toUtf8().toStdString();
}

namespace {

// The text of each Windows-1251 code: its UTF-8 bytes, or its escape; [0] holds the length.
struct EscapeTable {
    // The longest text is an escape of four bytes, so with the length in front five of the eight
    // are used at most.
    std::array<std::array<char, 8>, 256> bytes{};
    EscapeTable() {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (int code = 0; code < 256; ++code) {
            auto& out = bytes[static_cast<std::size_t>(code)];
            const auto byte = static_cast<unsigned char>(code);
            // Doubled, so that a backslash in a hint can't be taken for the start of an escape.
            if (code == '\\') {
                out = {2, '\\', '\\'};
            } else if (code == '\t') {
                out = {2, '\\', 't'};
            } else if (code == '\n') {
                out = {2, '\\', 'n'};
            } else if (code == '\r') {
                out = {2, '\\', 'r'};
            } else if (!IsHintCode(byte)) {
                // The code's two halves as digits: 0x07 becomes \x07.
                out = {4, '\\', 'x', kHex[code >> 4], kHex[code & 15]};
            } else {
                // Every code without a character, such as 0x98, must have been caught by
                // IsHintCode() above, as the optional is read unchecked.
                const char16_t ch = *Cp1251ToUnicode(byte);
                if (ch < 0x80) {
                    out = {1, static_cast<char>(ch)};
                } else if (ch < 0x800) {
                    // The letter А, U+0410, becomes 0xD0 0x90.
                    out = {2, static_cast<char>(0xC0 | (ch >> 6)),
                           static_cast<char>(0x80 | (ch & 0x3F))};
                } else {
                    // The sign №, U+2116, becomes 0xE2 0x84 0x96.
                    out = {3, static_cast<char>(0xE0 | (ch >> 12)),
                           static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (ch & 0x3F))};
                }
            }
        }
    }
};

void AppendEscaped(std::string_view bytes, std::string& text) {
    // Built at the first call and only read afterwards; the language lets several threads arrive
    // here at once.
    static const EscapeTable table;
    // Through a buffer on the stack: each code's four bytes copied, the output moving on by
    // its length.
    constexpr std::size_t kPiece = 256;
    // Four bytes are written even for a shorter code, so 256 codes need up to 1024 bytes.
    char buffer[kPiece * 4 + 8];
    while (!bytes.empty()) {
        const std::size_t count = std::min(bytes.size(), kPiece);
        char* out = buffer;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& code = table.bytes[static_cast<unsigned char>(bytes[i])];
            // The bytes beyond the code's length are overwritten by the next code or, after the
            // last one, left out of the append.
            std::memcpy(out, &code[1], 4);
            out += code[0];
        }
        text.append(buffer, static_cast<std::size_t>(out - buffer));
        bytes.remove_prefix(count);
    }
}

}  // namespace

void AppendEscapedHint(std::string_view hint, std::string& text) {
    AppendEscaped(hint, text);
}

void AppendEscapedEntry(std::string_view entry, std::string& text) {
    const SplitWord split = SplitEntry(entry);
    AppendEscaped(split.word, text);
    // The comma stands where the dictionary's own separator was. Commas in the hint are not
    // escaped, so the first comma of the line is the one that ends the word.
    text.push_back(',');
    AppendEscaped(split.hint, text);
}

}  // namespace tvgtool
