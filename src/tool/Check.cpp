// tvgtool check: counts a dictionary file's words, names the repeated ones and, with
// --spelling, the ones the Russian dictionary does not know.

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <new>
#include <span>
#include <thread>

#include <QScopeGuard>

#include "Cp1251.h"
#include "PackedWordTable.h"
#include "Parallel.h"
#include "Pieces.h"
#include "Speller.h"
#include "Tool.h"

namespace tvgtool {

namespace {

const OptionSpec kCheckOptions[] = {
    {"spelling", nullptr, "also name the words that the Russian dictionary does not know"},
};

const char kCheckAbout[] =
    "Reports every malformed line as FILE.tvg:LINE: reason on standard error, then prints the\n"
    "number of words of each length and every word that stands more than once in its list.\n"
    "With --spelling it then prints how many words Hunspell's Russian dictionary (ru_RU, looked\n"
    "for in the folders of DICPATH, else in /usr/share/hunspell) does not know, and each of them\n"
    "as WORD: line N. The exit status is 1 when the file has malformed lines (words the\n"
    "dictionary does not know change nothing), 2 when --spelling finds no dictionary.\n"
    "FILE.tvg '-' is standard input.\n";

// The words of a file, each with its lines, found with the file read in pieces on many threads.
// A word goes to one of kPartitions partitions by a hash of it, and each partition has a flat
// hash table of the words of each list (PackedWordTable: a million words cost a million probes
// and little memory) that one thread at a time fills, so that the tables need no lock of their
// own and a partition's table stays small. The pieces' words come to a partition in any order:
// each word keeps the least of its lines and the rest are sorted at the end, so that what is
// found does not depend on the threads.
class Repeats {
public:
    static constexpr std::size_t kPartitions = 64;
    static constexpr std::size_t kBuckets = kPartitions * kPageCount;

    // A word of a piece: its packed letters, its line in the piece and its page.
    struct Word {
        std::uint64_t key;
        std::uint32_t line;
        std::uint8_t tail;
        std::uint8_t page;
    };
    // Where a word of a page goes: its partition's table of that page.
    static std::size_t Bucket(PackedWord word, PageIndex page) {
        // Bits the tables use neither for the slot (the low ones) nor for the tag (the top six).
        const std::size_t partition = (HashPackedWord(word) >> 40) % kPartitions;
        return partition * kPageCount + static_cast<std::size_t>(page);
    }

    // Adds the words of a piece's bucket, its lines numbered as `lines` says. The caller holds
    // the partition's lock.
    void Add(std::size_t bucket, std::span<const Word> words, const PieceLines& lines);
    std::mutex& Lock(std::size_t partition) { return partitions_[partition].lock; }
    // Once every word is in: each word's least line first and the others in order.
    void Finish();

    // Calls f(word, first line, later lines or null) for each word of a page once.
    template <class F>
    void ForEachWord(PageIndex page, F&& f) const {
        const std::size_t length = static_cast<std::size_t>(WordLength(page));
        for (const Partition& partition : partitions_) {
            const Table& table = partition.pages[static_cast<std::size_t>(page)];
            table.words.ForEach([&](PackedWord word, const Seen& seen) {
                const Group* group = seen.value < 0 ? &table.groups[-seen.value - 1] : nullptr;
                f(UnpackWord(word, length), group ? group->firstLine : seen.value,
                  group ? &group->lines : nullptr);
            });
        }
    }

    // Appends "WORD: lines A, B…" for each repeated word of a page, in the order of their
    // first lines.
    bool Report(PageIndex page, Output& out) const;

private:
    // A word's first line (from 2 on: line 1 is the header), or -(1 + its group's index) once
    // it repeats.
    struct Seen {
        std::int64_t value;
    };
    struct Group {
        std::int64_t firstLine;
        PackedWord word;
        std::vector<std::int64_t> lines;  // after the first
    };
    struct Table {
        PackedWordTable<Seen> words;
        std::vector<Group> groups;
    };
    struct Partition {
        std::mutex lock;
        std::array<Table, kPageCount> pages;
    };

    std::array<Partition, kPartitions> partitions_;
};

void Repeats::Add(std::size_t bucket, std::span<const Word> words, const PieceLines& lines) {
    Table& table = partitions_[bucket / kPageCount].pages[bucket % kPageCount];
    const auto packed = [&](std::size_t i) {
        return std::optional<PackedWord>(PackedWord{words[i].key, words[i].tail});
    };
    table.words.InsertBatch(
        words.size(), packed, [&](std::size_t i) { return Seen{lines.Line(words[i].line)}; },
        [&](std::size_t i, std::optional<PackedWordTable<Seen>::ValueRef> value, bool inserted) {
            if (inserted) {
                return;
            }
            const std::int64_t line = lines.Line(words[i].line);
            const Seen seen = value->Get();
            if (seen.value > 0) {
                table.groups.push_back({seen.value, *packed(i), {line}});
                value->Set(Seen{-static_cast<std::int64_t>(table.groups.size())});
            } else {
                table.groups[static_cast<std::size_t>(-seen.value - 1)].lines.push_back(line);
            }
        });
}

void Repeats::Finish() {
    for (Partition& partition : partitions_) {
        for (Table& table : partition.pages) {
            for (Group& group : table.groups) {
                std::vector<std::int64_t>& lines = group.lines;
                if (lines.front() < group.firstLine ||
                    !std::is_sorted(lines.begin(), lines.end())) {
                    lines.push_back(group.firstLine);
                    std::sort(lines.begin(), lines.end());
                    group.firstLine = lines.front();
                    lines.erase(lines.begin());
                }
            }
        }
    }
}

// Appends "WORD: line L" or, with more lines, "WORD: lines L, M…"; false when the output
// could not be written.
bool AppendWordLines(std::string_view word, std::int64_t firstLine,
                     const std::vector<std::int64_t>* more, Output& out) {
    std::string& text = out.Buffer();
    AppendCp1251AsUtf8(word, text);
    const bool several = more && !more->empty();
    const auto number = [&text](std::int64_t n) {
        char digits[24];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
    };
    text += several ? ": lines " : ": line ";
    number(firstLine);
    if (several) {
        for (const std::int64_t line : *more) {
            text += ", ";
            number(line);
        }
    }
    text += '\n';
    return out.FlushIfFull();
}

bool Repeats::Report(PageIndex page, Output& out) const {
    std::vector<const Group*> order;
    for (const Partition& partition : partitions_) {
        for (const Group& group : partition.pages[static_cast<std::size_t>(page)].groups) {
            order.push_back(&group);
        }
    }
    std::sort(order.begin(), order.end(),
              [](const Group* a, const Group* b) { return a->firstLine < b->firstLine; });
    const std::size_t length = static_cast<std::size_t>(WordLength(page));
    for (const Group* group : order) {
        if (!AppendWordLines(UnpackWord(group->word, length), group->firstLine, &group->lines,
                             out)) {
            return false;
        }
    }
    return true;
}

// What the reading of one piece gives: its words by bucket, its malformed lines and its counts,
// its lines numbered from the piece's start.
struct CheckedPiece {
    std::vector<Repeats::Word> words;
    std::vector<std::uint32_t> starts;  // where each bucket's words start, and the end
    std::vector<LineReport> problems;
    std::array<std::int64_t, kPageCount> counts{};
    std::int64_t calls = 0;
    bool first = false;
    PieceLines lines;  // set once the pieces before it are counted
};

// Reads a piece's records: the words in file order, then sorted by bucket.
class CheckSink final : public DictionarySink {
public:
    explicit CheckSink(CheckedPiece& piece) : piece_(piece) {}
    void Record(PageIndex page, std::string_view entry, std::int64_t line) override {
        ++piece_.calls;
        ++piece_.counts[static_cast<std::size_t>(page)];
        // The reader lets only upper-case letters through.
        const PackedWord word =
            PackWord(entry.substr(0, static_cast<std::size_t>(WordLength(page))))
                .value_or(PackedWord{});
        words_.push_back({word.key, static_cast<std::uint32_t>(line), word.tail,
                          static_cast<std::uint8_t>(page)});
        buckets_.push_back(static_cast<std::uint16_t>(Repeats::Bucket(word, page)));
    }
    void Problem(const LineReport& report) override {
        ++piece_.calls;
        piece_.problems.push_back(report);
    }
    void SortByBucket() {
        std::vector<std::uint32_t>& starts = piece_.starts;
        starts.assign(Repeats::kBuckets + 1, 0);
        for (const std::uint16_t bucket : buckets_) {
            ++starts[bucket + 1u];
        }
        for (std::size_t b = 1; b < starts.size(); ++b) {
            starts[b] += starts[b - 1];
        }
        std::vector<std::uint32_t> at(starts.begin(), starts.end() - 1);
        piece_.words.resize(words_.size());
        for (std::size_t i = 0; i < words_.size(); ++i) {
            piece_.words[at[buckets_[i]]++] = words_[i];
        }
    }

private:
    CheckedPiece& piece_;
    std::vector<Repeats::Word> words_;
    std::vector<std::uint16_t> buckets_;
};

CheckedPiece CheckPiece(Piece& piece) {
    CheckedPiece checked;
    checked.first = piece.first;
    CheckSink sink(checked);
    ParseDictionaryPiece(piece, sink);
    sink.SortByBucket();
    return checked;
}

// Pieces read but not yet added to the tables.
struct Batch {
    std::vector<CheckedPiece> pieces;
    std::size_t words = 0;
};
constexpr std::size_t kBatchWords = std::size_t{1} << 20;
// A task adds at least so many words, so that a small file is one task.
constexpr std::size_t kTaskWords = std::size_t{1} << 15;

// The words of a checked file that the Russian dictionary does not know, as
// "not in the Russian dictionary: N" and a line "WORD: line L" (or "lines L, M") each, in the
// order of their first lines. Each word is judged once however often it stands, the words
// shared out among the spellers, one a thread.
bool ReportSpelling(const Repeats& repeats, const std::vector<std::unique_ptr<Speller>>& spellers,
                    Output& out) {
    struct Word {
        std::int64_t firstLine;
        std::string word;
        const std::vector<std::int64_t>* more;
    };
    std::vector<Word> words;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        repeats.ForEachWord(page, [&](std::string word, std::int64_t firstLine,
                                      const std::vector<std::int64_t>* more) {
            words.push_back({firstLine, std::move(word), more});
        });
    }
    std::vector<char> known(words.size(), 0);
    const auto judge = [&](std::size_t part) {
        const std::size_t begin = words.size() * part / spellers.size();
        const std::size_t end = words.size() * (part + 1) / spellers.size();
        for (std::size_t i = begin; i < end; ++i) {
            known[i] = spellers[part]->KnowsWord(words[i].word) ? 1 : 0;
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t part = 1; part < spellers.size(); ++part) {
        helpers.emplace_back(judge, part);
    }
    judge(0);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    std::vector<const Word*> unknown;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!known[i]) {
            unknown.push_back(&words[i]);
        }
    }
    std::sort(unknown.begin(), unknown.end(),
              [](const Word* a, const Word* b) { return a->firstLine < b->firstLine; });
    out.Append("not in the Russian dictionary: " + std::to_string(unknown.size()) + "\n");
    for (const Word* entry : unknown) {
        if (!AppendWordLines(entry->word, entry->firstLine, entry->more, out)) {
            return false;
        }
    }
    return true;
}

int Check(Arguments& a) {
    const Parallelism& parallelism = ToolParallelism();
    // The dictionary loads (a tenth of a second) while the file is read, once for each core
    // (four at most): each thread that judges words needs its own.
    std::vector<std::unique_ptr<Speller>> spellers(
        static_cast<std::size_t>(std::clamp(parallelism.threads, 1, 4)));
    std::vector<std::thread> loading;
    const auto joinLoading = [&loading] {
        for (std::thread& thread : loading) {
            thread.join();
        }
        loading.clear();
    };
    const auto joiner = qScopeGuard(joinLoading);
    if (a.spelling) {
        SpellingLookup lookup = FindRussianDictionary(SpellingSearchPath());
        if (!lookup.files) {
            Say("tvgtool: spelling is off: " + QByteArray::fromStdString(lookup.problem));
            return kUsage;
        }
        for (std::unique_ptr<Speller>& speller : spellers) {
            loading.emplace_back([&speller, files = *lookup.files] {
                try {
                    speller = Speller::Load(files);
                } catch (const std::bad_alloc&) {
                    speller.reset();
                }
            });
        }
    }
    Input input(a.input);
    if (!input.Open() || RefuseOutputOntoInput(a, input)) {
        return kUsage;
    }
    LineReporter messages(a.input);
    const auto repeats = std::make_unique<Repeats>();
    std::array<std::int64_t, kPageCount> counts{};
    auto batch = std::make_shared<Batch>();
    std::vector<WorkerPool::Job> adding;
    // Declared after what its work uses, so that it stops before any of that goes.
    WorkerPool pool(parallelism.threads);
    // A batch's words go to the tables in tasks of a few partitions each.
    const auto add = [&] {
        const std::size_t tasks = std::clamp<std::size_t>(
            batch->words / kTaskWords, 1,
            std::min<std::size_t>(Repeats::kPartitions,
                                  2 * static_cast<std::size_t>(pool.Threads())));
        for (std::size_t task = 0; task < tasks; ++task) {
            adding.push_back(pool.Submit([batch, task, tasks, &repeats = *repeats] {
                for (std::size_t partition = Repeats::kPartitions * task / tasks;
                     partition < Repeats::kPartitions * (task + 1) / tasks; ++partition) {
                    const std::lock_guard<std::mutex> lock(repeats.Lock(partition));
                    for (const CheckedPiece& piece : batch->pieces) {
                        for (std::size_t b = partition * kPageCount;
                             b < (partition + 1) * kPageCount; ++b) {
                            const std::span<const Repeats::Word> words(
                                piece.words.data() + piece.starts[b],
                                piece.starts[b + 1] - piece.starts[b]);
                            if (!words.empty()) {
                                repeats.Add(b, words, piece.lines);
                            }
                        }
                    }
                }
            }));
        }
        batch = std::make_shared<Batch>();
    };
    DictionaryPieces pieces(input, PieceBytes(parallelism, input.RegularSize()));
    std::int64_t before = 0;
    InOrder<Piece, CheckedPiece>(
        pool, Window(pool), [&] { return pieces.Next(); }, CheckPiece,
        [&](CheckedPiece& piece) {
            piece.lines = {before, piece.first};
            for (LineReport report : piece.problems) {
                report.line = piece.lines.Line(report.line);
                messages.Problem(report);
            }
            before = piece.lines.After(piece.calls);
            for (std::size_t page = 0; page < kPageCount; ++page) {
                counts[page] += piece.counts[page];
            }
            batch->words += piece.words.size();
            batch->pieces.push_back(std::move(piece));
            if (batch->words >= kBatchWords) {
                add();
            }
            return true;
        });
    if (pieces.Failed()) {
        return kUsage;
    }
    if (!batch->pieces.empty()) {
        add();
    }
    for (const WorkerPool::Job& job : adding) {
        pool.Wait(job);
    }
    repeats->Finish();
    Output out({}, false);
    for (PageIndex page = 0; page < kPageCount; ++page) {
        out.Append(std::to_string(WordLength(page)) +
                   " letters: " + std::to_string(counts[static_cast<std::size_t>(page)]) + "\n");
    }
    for (PageIndex page = 0; page < kPageCount; ++page) {
        if (!repeats->Report(page, out)) {
            return kUsage;
        }
    }
    if (a.spelling) {
        joinLoading();
        if (std::any_of(spellers.begin(), spellers.end(), [](const auto& s) { return !s; })) {
            return Fail("spelling is off: the Russian dictionary could not be loaded");
        }
        if (!ReportSpelling(*repeats, spellers, out)) {
            return kUsage;
        }
    }
    if (!out.Finish()) {
        return kUsage;
    }
    return messages.Rejected() > 0 ? kRejectedLines : kOk;
}

}  // namespace

const Command kCheckCommand{
    "check",
    "FILE.tvg [--spelling]",
    "Report malformed lines, the number of words of each length and repeated words,\n"
    "and with --spelling the words that the Russian dictionary does not know.",
    kCheckAbout,
    kCheckOptions,
    Check,
};

}  // namespace tvgtool
