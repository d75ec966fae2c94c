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
#include "Pieces.h"

namespace tvgtool {

class EntryBlocks {
public:
    // A block of `size` bytes that stays until the dictionary goes; any thread may ask.
    char* NewBlock(std::size_t size) {
        auto block = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(size, 1));
        char* bytes = block.get();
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
    char* at = nullptr;
    char* end = nullptr;
    std::size_t next = kFirst;
};

// What the reading of one piece gives: its entries of each page, its refused lines numbered from
// the piece's start, and how it ended.
struct LoadedPiece {
    std::array<std::vector<std::string_view>, kPageCount> pages;
    std::vector<LineReport> problems;
    std::int64_t calls = 0;
    bool first = false;
    bool ends = false;
    bool badHeader = false;
    int error = 0;
};

class LoadSink final : public DictionarySink {
public:
    LoadSink(LoadedPiece& piece, EntryRoom& room, EntryBlocks& blocks)
        : piece_(piece), room_(room), blocks_(blocks) {}
    void Record(PageIndex page, std::string_view entry, std::int64_t) override {
        ++piece_.calls;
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

bool LoadDictionary(Input& input, WorkerPool& pool, LoadedDictionary& into) {
    into = LoadedDictionary();
    into.blocks = std::make_shared<EntryBlocks>();
    const Parallelism parallelism = ForInput(input.RegularSize());
    DictionaryPieces reader(input, parallelism.pieceBytes, pool);
    PerThread<EntryRoom> rooms(pool);
    std::int64_t before = 0;
    bool failed = false;
    InOrder<Piece, LoadedPiece>(
        pool, Window(pool, reader.AtWorkPerThread()), [&] { return reader.Next(); },
        [&rooms, blocks = into.blocks.get()](Piece& piece) {
            LoadedPiece loaded;
            loaded.first = piece.first;
            loaded.error = LoadPiece(piece);
            if (loaded.error == 0) {
                LoadSink sink(loaded, rooms.Mine(), *blocks);
                loaded.ends = ParseDictionaryPiece(piece, sink);
            }
            return loaded;
        },
        [&](LoadedPiece& piece) {
            if (piece.error != 0) {
                input.SayReadError(piece.error);
                failed = true;
                return false;
            }
            if (piece.badHeader) {
                into.dictionary = false;
            }
            const PieceLines lines{before, piece.first};
            for (LineReport& problem : piece.problems) {
                problem.line = lines.Line(problem.line);
                into.problems.push_back(problem);
            }
            before = lines.After(piece.calls);
            for (std::size_t page = 0; page < kPageCount; ++page) {
                std::vector<std::string_view>& entries = into.pages[page];
                if (entries.empty()) {
                    entries = std::move(piece.pages[page]);
                } else {
                    entries.insert(entries.end(), piece.pages[page].begin(),
                                   piece.pages[page].end());
                }
            }
            return !piece.ends;
        });
    if (failed || reader.Failed()) {
        return false;
    }
    if (!into.dictionary) {
        into.pages = {};
        into.problems.clear();
    }
    return true;
}

bool LoadDictionary(const QByteArray& name, WorkerPool& pool, LoadedDictionary& into) {
    Input input(name);
    return input.Open() && LoadDictionary(input, pool, into);
}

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
// bits), and below the dictionary's number and the entry's index in its page. Sorted, the
// entries of a word come together, by dictionary and in file order.
struct WordRecord {
    std::uint64_t high;
    std::uint64_t low;
    bool operator<(const WordRecord& other) const {
        return high != other.high ? high < other.high : low < other.low;
    }
    bool SameWord(const WordRecord& other) const {
        return high == other.high && (low >> 60) == (other.low >> 60);
    }
    PageIndex Page() const { return static_cast<PageIndex>((low >> 60) & 7); }
    std::size_t Dictionary() const { return static_cast<std::size_t>((low >> 32) & 0xFFFF); }
    std::uint32_t Index() const { return static_cast<std::uint32_t>(low); }
};

constexpr std::size_t kRangeEntries = std::size_t{1} << 16;

}  // namespace

void ForEachWord(std::span<const LoadedDictionary* const> dictionaries, WorkerPool& pool,
                 const OnWord& onWord) {
    // The words go to shards by their hash, each shard sorted and gone through on a thread.
    const std::size_t shards =
        pool.Threads() == 1 ? 1
                            : std::bit_ceil(static_cast<std::size_t>(pool.Threads()) * 4);
    struct Range {
        std::size_t dictionary;
        PageIndex page;
        std::size_t begin, end;
    };
    std::vector<Range> ranges;
    for (std::size_t d = 0; d < dictionaries.size(); ++d) {
        for (PageIndex page = 0; page < kPageCount; ++page) {
            const std::size_t count = dictionaries[d]->pages[static_cast<std::size_t>(page)].size();
            for (std::size_t begin = 0; begin < count; begin += kRangeEntries) {
                ranges.push_back({d, page, begin, std::min(count, begin + kRangeEntries)});
            }
        }
    }
    // Each range's records, shard by shard.
    std::vector<std::vector<std::vector<WordRecord>>> sorted(ranges.size());
    std::vector<WorkerPool::Job> jobs;
    jobs.reserve(std::max(ranges.size(), shards));
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        jobs.push_back(pool.Submit([&, r] {
            const Range& range = ranges[r];
            const auto& entries = dictionaries[range.dictionary]->pages[static_cast<std::size_t>(
                range.page)];
            const auto length = static_cast<std::size_t>(WordLength(range.page));
            auto& out = sorted[r];
            out.resize(shards);
            for (auto& shard : out) {
                shard.reserve((range.end - range.begin) / shards * 5 / 4 + 4);
            }
            const std::uint64_t low = std::uint64_t(range.page) << 60 |
                                      std::uint64_t(range.dictionary) << 32;
            for (std::size_t i = range.begin; i < range.end; ++i) {
                const PackedWord word = PackWord(entries[i].substr(0, length)).value_or(PackedWord{});
                const std::size_t shard = shards == 1 ? 0 : HashPackedWord(word) & (shards - 1);
                out[shard].push_back(
                    {word.key | std::uint64_t{word.tail & 0xFu} << 60,
                     low | std::uint64_t{(word.tail >> 4) & 1u} << 63 | static_cast<std::uint32_t>(i)});
            }
        }));
    }
    WaitAll(pool, jobs);
    jobs.clear();
    for (std::size_t s = 0; s < shards; ++s) {
        jobs.push_back(pool.Submit([&, s] {
            std::size_t total = 0;
            for (const auto& range : sorted) {
                total += range[s].size();
            }
            std::vector<WordRecord> records;
            records.reserve(total);
            for (auto& range : sorted) {
                records.insert(records.end(), range[s].begin(), range[s].end());
                range[s] = {};
            }
            std::sort(records.begin(), records.end());
            std::vector<std::uint32_t> rows;
            std::vector<WordRows> spans(dictionaries.size());
            for (std::size_t at = 0; at < records.size();) {
                std::size_t end = at + 1;
                while (end < records.size() && records[end].SameWord(records[at])) {
                    ++end;
                }
                rows.clear();
                for (std::size_t i = at; i < end; ++i) {
                    rows.push_back(records[i].Index());
                }
                std::size_t from = at;
                for (std::size_t d = 0; d < dictionaries.size(); ++d) {
                    std::size_t to = from;
                    while (to < end && records[to].Dictionary() == d) {
                        ++to;
                    }
                    spans[d] = WordRows(rows.data() + (from - at), to - from);
                    from = to;
                }
                onWord(records[at].Page(), spans);
                at = end;
            }
        }));
    }
    WaitAll(pool, jobs);
}

void PairWord(WordRows before, const std::vector<std::string_view>& oldPage, WordRows after,
              const std::vector<std::string_view>& newPage, WordPairs& pairs) {
    const std::size_t n = before.size(), m = after.size();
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
        pair(0, 0, oldPage[before[0]] == newPage[after[0]]);
        return;
    }
    // The same entries: one by one for a few, else both sorted (by entry, then place) and met.
    if (n * m <= 256) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < m; ++j) {
                if (pairs.oldOf[j] < 0 && oldPage[before[i]] == newPage[after[j]]) {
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
        while (j < m && pairs.oldOf[j] >= 0) {
            ++j;
        }
        if (j == m) {
            break;
        }
        pair(i, j, false);
    }
}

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
                while (anchor + 1 < static_cast<std::int64_t>(own.size()) &&
                       own[static_cast<std::size_t>(anchor + 1)]) {
                    ++anchor;
                }
            }
            placements.push_back({anchor, static_cast<std::uint32_t>(j)});
            afterPlaced = true;
        }
    }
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
    std::array<std::array<char, 8>, 256> bytes{};
    EscapeTable() {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (int code = 0; code < 256; ++code) {
            auto& out = bytes[static_cast<std::size_t>(code)];
            const auto byte = static_cast<unsigned char>(code);
            if (code == '\\') {
                out = {2, '\\', '\\'};
            } else if (code == '\t') {
                out = {2, '\\', 't'};
            } else if (code == '\n') {
                out = {2, '\\', 'n'};
            } else if (code == '\r') {
                out = {2, '\\', 'r'};
            } else if (!IsHintCode(byte)) {
                out = {4, '\\', 'x', kHex[code >> 4], kHex[code & 15]};
            } else {
                const char16_t ch = *Cp1251ToUnicode(byte);
                if (ch < 0x80) {
                    out = {1, static_cast<char>(ch)};
                } else if (ch < 0x800) {
                    out = {2, static_cast<char>(0xC0 | (ch >> 6)),
                           static_cast<char>(0x80 | (ch & 0x3F))};
                } else {
                    out = {3, static_cast<char>(0xE0 | (ch >> 12)),
                           static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (ch & 0x3F))};
                }
            }
        }
    }
};

void AppendEscaped(std::string_view bytes, std::string& text) {
    static const EscapeTable table;
    // Through a buffer on the stack: each code's four bytes copied, the output moving on by
    // its length.
    constexpr std::size_t kPiece = 256;
    char buffer[kPiece * 4 + 8];
    while (!bytes.empty()) {
        const std::size_t count = std::min(bytes.size(), kPiece);
        char* out = buffer;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& code = table.bytes[static_cast<unsigned char>(bytes[i])];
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
    text.push_back(',');
    AppendEscaped(split.hint, text);
}

}  // namespace tvgtool
