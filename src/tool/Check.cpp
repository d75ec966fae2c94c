// tvgtool check: counts a dictionary file's words, names the repeated ones and, with
// --spelling, the ones the Russian dictionary does not know.

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <thread>

#include "Cp1251.h"
#include "PackedWordTable.h"
#include "Parallel.h"
#include "Pieces.h"
#include "Speller.h"
#include "Tool.h"
#include "WorkPieces.h"

namespace tvgtool {

namespace {

const OptionEntry kCheckOptions[] = {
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

// A word of a piece read, in 12 bytes: its packed letters (the tail's low four bits above the
// key's 60) and its line in the piece (below 2^31: a piece holds no more lines than bytes),
// the tail's fifth bit above it. Its list is its bucket's.
class PieceWord {
public:
    PieceWord() = default;
    PieceWord(PackedWord word, std::int64_t line) {
        const std::uint64_t letters = word.key | std::uint64_t{word.tail & 0xFu} << 60;
        const std::uint32_t rest =
            static_cast<std::uint32_t>(line) | std::uint32_t{(word.tail >> 4) & 1u} << 31;
        std::memcpy(bytes_, &letters, 8);
        std::memcpy(bytes_ + 8, &rest, 4);
    }
    PackedWord Word() const {
        std::uint64_t letters;
        std::uint32_t rest;
        std::memcpy(&letters, bytes_, 8);
        std::memcpy(&rest, bytes_ + 8, 4);
        return {letters & ((std::uint64_t{1} << 60) - 1),
                static_cast<std::uint8_t>((letters >> 60) | ((rest >> 31) << 4))};
    }
    std::int64_t Line() const {
        std::uint32_t rest;
        std::memcpy(&rest, bytes_ + 8, 4);
        return rest & 0x7FFFFFFFu;
    }

private:
    unsigned char bytes_[12];
};

// What the reading of one piece gives: its words sorted by bucket (see Repeats), its malformed
// lines and its counts, its lines numbered from the piece's start.
struct CheckedPiece {
    std::unique_ptr<PieceWord[]> words;
    std::size_t wordCount = 0;
    std::vector<std::uint32_t> starts;  // where each bucket's words start, and the end
    std::vector<LineReport> problems;
    std::array<std::int64_t, kPageCount> counts{};
    std::int64_t calls = 0;
    bool first = false;
    std::size_t bytes = 0;  // of the file
    bool ends = false;      // the data ends in it
    int error = 0;          // of the block's reading
    PieceLines lines;       // set once the pieces before it are counted

    std::span<const PieceWord> Bucket(std::size_t bucket) const {
        return {words.get() + starts[bucket], starts[bucket + 1] - starts[bucket]};
    }
};

// The pieces read and not yet added to the tables.
struct Batch {
    std::vector<CheckedPiece> pieces;
};

// The words of a file by list, each with its lines, found on many threads. A word goes by a
// hash of it to one of kPartitions partitions, and each partition has a flat hash table of the
// words of each list, a bucket (PackedWordTable: a word costs a probe and little memory). The
// pieces' words are held, 12 bytes each, until the file ends (or until they would cost more than
// the file read so far, for a file of a few words that repeat a lot); then each table takes its
// words, made big enough for all of them at once, a batch at a time in the file's order. A table
// that only the report needs goes as soon as it knows its repeated words, so that the tables of a
// big file are never all there at once.
class Repeats {
public:
    static constexpr std::size_t kPartitions = 64;
    static constexpr std::size_t kBuckets = kPartitions * kPageCount;

    // A word that stands more than once.
    struct Group {
        std::int64_t firstLine;
        PackedWord word;
        std::vector<std::int64_t> lines;  // after the first
    };

    // Where a word of a list goes: its partition's table of that list.
    static std::size_t Bucket(PackedWord word, PageIndex page) {
        // Bits the tables use neither for the slot (the low ones) nor for the tag (the top six).
        const std::size_t partition = (HashPackedWord(word) >> 40) % kPartitions;
        return partition * kPageCount + static_cast<std::size_t>(page);
    }

    // Adds a batch's words of a bucket to its table, on one thread at a time, after the batch
    // before it; with `drop` (the last batch, and only the report needs the repeated words),
    // the table goes.
    void Add(const Batch& batch, std::size_t bucket, bool drop);

    // Calls f(word, first line, later lines or null) for each word of a list once; the tables
    // must not have been dropped.
    template <class F>
    void ForEachWord(PageIndex page, F&& f) const {
        const std::size_t length = static_cast<std::size_t>(WordLength(page));
        for (std::size_t partition = 0; partition < kPartitions; ++partition) {
            const Table& table = tables_[partition * kPageCount + static_cast<std::size_t>(page)];
            table.words.ForEach([&](PackedWord word, const Seen& seen) {
                const Group* group = seen.value < 0 ? &table.groups[-seen.value - 1] : nullptr;
                f(UnpackWord(word, length), group ? group->firstLine : seen.value,
                  group ? &group->lines : nullptr);
            });
        }
    }

    // The repeated words of a list in the order of their first lines.
    std::vector<const Group*> Repeated(PageIndex page) const;

private:
    // A word's first line (from 2 on: line 1 is the header), or -(1 + its group's index) once
    // it repeats.
    struct Seen {
        std::int64_t value;
    };
    struct Table {
        PackedWordTable<Seen> words;
        std::vector<Group> groups;
    };
    std::array<Table, kBuckets> tables_;
};

void Repeats::Add(const Batch& batch, std::size_t bucket, bool drop) {
    Table& table = tables_[bucket];
    std::size_t count = table.words.Size();
    for (const CheckedPiece& piece : batch.pieces) {
        count += piece.Bucket(bucket).size();
    }
    table.words.Reserve(count);
    for (const CheckedPiece& piece : batch.pieces) {
        const std::span<const PieceWord> words = piece.Bucket(bucket);
        const auto packed = [&](std::size_t i) {
            return std::optional<PackedWord>(words[i].Word());
        };
        const auto line = [&](std::size_t i) { return piece.lines.Line(words[i].Line()); };
        table.words.InsertBatch(
            words.size(), packed, [&](std::size_t i) { return Seen{line(i)}; },
            [&](std::size_t i, std::optional<PackedWordTable<Seen>::ValueRef> value,
                bool inserted) {
                if (inserted) {
                    return;
                }
                const Seen seen = value->Get();
                if (seen.value > 0) {
                    table.groups.push_back({seen.value, *packed(i), {line(i)}});
                    value->Set(Seen{-static_cast<std::int64_t>(table.groups.size())});
                } else {
                    table.groups[static_cast<std::size_t>(-seen.value - 1)].lines.push_back(
                        line(i));
                }
            });
    }
    if (drop) {
        table.words = {};
    }
}

std::vector<const Repeats::Group*> Repeats::Repeated(PageIndex page) const {
    // Sorted by first line held beside each word, rather than reached through it for every
    // comparison.
    std::vector<std::pair<std::int64_t, const Group*>> byLine;
    for (std::size_t partition = 0; partition < kPartitions; ++partition) {
        for (const Group& group :
             tables_[partition * kPageCount + static_cast<std::size_t>(page)].groups) {
            byLine.emplace_back(group.firstLine, &group);
        }
    }
    std::sort(byLine.begin(), byLine.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Group*> order;
    order.reserve(byLine.size());
    for (const auto& [line, group] : byLine) {
        order.push_back(group);
    }
    return order;
}

// Appends "WORD: line L" or, with more lines, "WORD: lines L, M…".
void AppendWordLines(std::string_view word, std::int64_t firstLine,
                     const std::vector<std::int64_t>* more, std::string& text) {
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
}

// Where a thread gathers a piece's words, piece after piece.
struct SinkRoom {
    std::vector<PieceWord> words;
    std::vector<std::uint16_t> buckets;
};

// Reads a piece's records: the words in file order, then sorted by bucket. The words are
// gathered in the thread's room.
class CheckSink final : public DictionarySink {
public:
    CheckSink(CheckedPiece& piece, SinkRoom& room)
        : piece_(piece), words_(room.words), buckets_(room.buckets) {
        words_.clear();
        buckets_.clear();
    }
    void Record(PageIndex page, std::string_view entry, std::int64_t line) override {
        ++piece_.calls;
        ++piece_.counts[static_cast<std::size_t>(page)];
        // The reader lets only upper-case letters through.
        const PackedWord word =
            PackWord(entry.substr(0, static_cast<std::size_t>(WordLength(page))))
                .value_or(PackedWord{});
        words_.emplace_back(word, line);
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
        piece_.wordCount = words_.size();
        piece_.words = std::make_unique_for_overwrite<PieceWord[]>(words_.size());
        for (std::size_t i = 0; i < words_.size(); ++i) {
            piece_.words[at[buckets_[i]]++] = words_[i];
        }
    }

private:
    CheckedPiece& piece_;
    std::vector<PieceWord>& words_;
    std::vector<std::uint16_t>& buckets_;
};

CheckedPiece CheckPiece(Piece& piece, SinkRoom& room) {
    CheckedPiece checked;
    checked.first = piece.first;
    checked.error = LoadPiece(piece);
    checked.bytes = piece.size;
    if (checked.error == 0) {
        CheckSink sink(checked, room);
        checked.ends = ParseDictionaryPiece(piece, sink);
        sink.SortByBucket();
    }
    return checked;
}

// Words may be held to the size of so many pieces whatever the file's size (64 MiB for pieces
// of 1 MiB).
constexpr std::size_t kHeldPieces = 64;

// The report of the repeated words: "WORD: lines A, B…" for each, list by list, made on the
// threads a part at a time and written in order.
bool ReportRepeats(const Repeats& repeats, WorkerPool& pool, Output& out) {
    std::array<std::vector<const Repeats::Group*>, kPageCount> repeated;
    std::vector<WorkerPool::Job> sorting;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        sorting.push_back(pool.Submit([&repeats, &repeated, page] {
            repeated[static_cast<std::size_t>(page)] = repeats.Repeated(page);
        }));
    }
    WaitAll(pool, sorting);
    struct Part {
        PageIndex page;
        std::span<const Repeats::Group* const> groups;
    };
    constexpr std::size_t kPartGroups = 1024;
    TextBuffers buffers;
    PageIndex page = 0;
    std::size_t at = 0;
    return InOrder<Part, std::string>(
        pool, Window(pool),
        [&]() -> std::optional<Part> {
            for (; page < kPageCount; ++page, at = 0) {
                const auto& groups = repeated[static_cast<std::size_t>(page)];
                if (at < groups.size()) {
                    const std::size_t n = std::min(kPartGroups, groups.size() - at);
                    at += n;
                    return Part{page, std::span(groups).subspan(at - n, n)};
                }
            }
            return std::nullopt;
        },
        [&buffers](Part& part) {
            std::string text = buffers.Take();
            const std::size_t length = static_cast<std::size_t>(WordLength(part.page));
            char word[13];
            for (const Repeats::Group* group : part.groups) {
                for (std::size_t i = 0; i < length; ++i) {
                    const auto letter =
                        i < 12 ? (group->word.key >> (5 * i)) & 31 : group->word.tail;
                    word[i] = static_cast<char>(0xC0 + letter);
                }
                AppendWordLines({word, length}, group->firstLine, &group->lines, text);
            }
            return text;
        },
        [&](std::string& text) {
            const bool ok = out.Write(text);
            buffers.Give(std::move(text));
            return ok;
        });
}

// A word a check asks the Russian dictionary about: where it first stands and where else.
struct SpellingWord {
    std::int64_t firstLine;
    std::string word;
    const std::vector<std::int64_t>* more;
};

// Spellers kept to the process's end: freeing one takes almost as long as loading it (some
// 45 ms, one at a time), and the command ends once its report is out.
void KeepToTheEnd(std::unique_ptr<Speller> speller) {
    static std::mutex& mutex = *new std::mutex;
    static auto& kept = *new std::vector<std::unique_ptr<Speller>>;
    const std::lock_guard lock(mutex);
    kept.push_back(std::move(speller));
}

// Threads that judge words, each with a speller of its own (Hunspell's are not to be shared),
// the calling thread among them. The first speller, the calling thread's, loads while the file is
// read, the others one after another (Hunspell's objects are made one at a time, some 60 ms
// each) for as long as words are left, each on a thread started for it (StartThread) that starts
// on the words once its speller is loaded; the threads take the words in runs as each is free,
// so that none waits for one whose words are slow to judge. Where no thread can be started, the
// calling thread loads its speller itself and judges every word.
class SpellingJudges {
public:
    SpellingJudges(SpellingFiles files, std::size_t most)
        : files_(std::move(files)), most_(std::max<std::size_t>(most, 1)) {
        judges_.reserve(most_);  // so that keeping a thread started never fails
        loader_ = StartThread([this] { Load(); });
    }
    SpellingJudges(const SpellingJudges&) = delete;
    SpellingJudges& operator=(const SpellingJudges&) = delete;
    ~SpellingJudges() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (loader_) {
            loader_->join();
        }
        for (std::thread& thread : judges_) {
            thread.join();
        }
    }

    // Sets the threads judging every word, known[i] for words[i], until Finish; both stay
    // where they are until then.
    void Start(const std::vector<SpellingWord>& words, std::vector<char>& known) {
        const std::lock_guard lock(mutex_);
        words_ = &words;
        known_ = &known;
        wake_.notify_all();
    }
    // Judges words with the others until every word is judged: false when no dictionary could
    // be loaded.
    bool Finish() {
        Speller* mine = nullptr;
        if (loader_) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return firstTried_; });
            mine = first_;
        } else {
            mine = LoadOne();
        }
        if (mine) {
            Judge(*mine, *words_, *known_);
        }
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return (loaded_ || !loader_) && finished_ == judges_.size(); });
        return mine != nullptr;
    }

private:
    static constexpr std::size_t kRun = 256;

    bool Needed() const {
        return !stop_ && (!words_ || next_.load(std::memory_order_relaxed) < words_->size());
    }

    // A speller kept to the process's end, or null when none can be loaded (no room for
    // another, or a dictionary that can't be loaded at all).
    Speller* LoadOne() {
        try {
            std::unique_ptr<Speller> speller = Speller::Load(files_);
            Speller* loaded = speller.get();
            if (loaded) {
                KeepToTheEnd(std::move(speller));
            }
            return loaded;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    void Load() {
        Speller* const first = LoadOne();
        {
            const std::lock_guard lock(mutex_);
            first_ = first;
            firstTried_ = true;
        }
        wake_.notify_all();
        for (std::size_t n = 1; first && n < most_; ++n) {
            {
                const std::lock_guard lock(mutex_);
                if (!Needed()) {
                    break;
                }
            }
            Speller* const speller = LoadOne();
            if (!speller) {
                break;
            }
            const std::lock_guard lock(mutex_);
            std::optional<std::thread> judge = StartThread([this, speller] { Work(*speller); });
            if (!judge) {
                break;  // no room for another thread: the ones there are judge all
            }
            judges_.push_back(std::move(*judge));
        }
        const std::lock_guard lock(mutex_);
        loaded_ = true;
        wake_.notify_all();
    }

    void Judge(Speller& speller, const std::vector<SpellingWord>& words, std::vector<char>& known) {
        for (;;) {
            const std::size_t begin = next_.fetch_add(kRun, std::memory_order_relaxed);
            if (begin >= words.size()) {
                return;
            }
            const std::size_t end = std::min(begin + kRun, words.size());
            for (std::size_t i = begin; i < end; ++i) {
                known[i] = speller.KnowsWord(words[i].word) ? 1 : 0;
            }
        }
    }

    void Work(Speller& speller) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || words_; });
        const std::vector<SpellingWord>* words = stop_ ? nullptr : words_;
        std::vector<char>* known = known_;
        lock.unlock();
        if (words) {
            Judge(speller, *words, *known);
        }
        lock.lock();
        ++finished_;
        wake_.notify_all();
    }

    const SpellingFiles files_;
    const std::size_t most_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool firstTried_ = false;  // the loader has tried the first speller
    Speller* first_ = nullptr;
    bool loaded_ = false;  // the loader has ended
    const std::vector<SpellingWord>* words_ = nullptr;
    std::vector<char>* known_ = nullptr;
    std::atomic<std::size_t> next_{0};
    std::size_t finished_ = 0;
    std::vector<std::thread> judges_;
    std::optional<std::thread> loader_;  // last: it starts once the rest is there
};

// The words of a checked file that the Russian dictionary does not know, as
// "not in the Russian dictionary: N" and a line "WORD: line L" (or "lines L, M") each, in the
// order of their first lines. Each word is judged once however often it stands. False when no
// dictionary could be loaded (`loaded` then false) or the output failed.
bool ReportSpelling(const Repeats& repeats, SpellingJudges& judges, Output& out, bool& loaded) {
    std::vector<SpellingWord> words;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        repeats.ForEachWord(page, [&](std::string word, std::int64_t firstLine,
                                      const std::vector<std::int64_t>* more) {
            words.push_back({firstLine, std::move(word), more});
        });
    }
    std::vector<char> known(words.size(), 0);
    judges.Start(words, known);
    // While they judge: the words in the order of their first lines.
    std::vector<std::pair<std::int64_t, std::size_t>> order(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        order[i] = {words[i].firstLine, i};
    }
    std::sort(order.begin(), order.end());
    loaded = judges.Finish();
    if (!loaded) {
        return false;
    }
    const auto unknown = static_cast<std::size_t>(std::count(known.begin(), known.end(), 0));
    out.Append("not in the Russian dictionary: " + std::to_string(unknown) + "\n");
    constexpr std::size_t kAhead = 16;  // words fetched ahead, as they lie anywhere in memory
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i + kAhead < order.size()) {
            __builtin_prefetch(&words[order[i + kAhead].second]);
        }
        const std::size_t at = order[i].second;
        if (known[at]) {
            continue;
        }
        const SpellingWord& entry = words[at];
        AppendWordLines(entry.word, entry.firstLine, entry.more, out.Buffer());
        if (!out.FlushIfFull()) {
            return false;
        }
    }
    return true;
}

int Check(Arguments& a) {
    // As many judges as the window's check has at most: each holds a dictionary of some 17 MB.
    std::optional<SpellingJudges> judges;
    if (a.spelling) {
        SpellingLookup lookup = FindRussianDictionary(SpellingSearchPath());
        if (!lookup.files) {
            Say("tvgtool: spelling is off: " + QByteArray::fromStdString(lookup.problem));
            return kUsage;
        }
        judges.emplace(std::move(*lookup.files),
                       static_cast<std::size_t>(std::clamp<int>(
                           ToolParallelism().threads, 1, static_cast<int>(kMostSpellingThreads))));
    }
    Input input(a.input);
    if (!input.Open() || RefuseOutputOntoInput(a, input)) {
        return kUsage;
    }
    LineReporter messages(a.input);
    const auto repeats = std::make_unique<Repeats>();
    std::array<std::int64_t, kPageCount> counts{};
    auto held = std::make_shared<Batch>();
    std::size_t heldBytes = 0, readBytes = 0;
    std::vector<WorkerPool::Job> adding;
    const Parallelism work = ForInput(input.RegularSize());
    // Declared after what its work uses, so that it stops before any of that goes.
    WorkerPool pool(work.threads);
    // The held words go to the tables, a task for a few partitions.
    const auto add = [&](bool last) {
        // A batch's tables take it once they have the one before it.
        WaitAll(pool, adding);
        adding.clear();
        const std::size_t tasks =
            heldBytes < (std::size_t{1} << 20) || pool.Threads() == 1 ? 1 : Repeats::kBuckets;
        const bool drop = last && !a.spelling;
        for (std::size_t task = 0; task < tasks; ++task) {
            adding.push_back(pool.Submit(
                [batch = held, task, tasks, drop, &repeats = *repeats] {
                    for (std::size_t bucket = Repeats::kBuckets * task / tasks;
                         bucket < Repeats::kBuckets * (task + 1) / tasks; ++bucket) {
                        repeats.Add(*batch, bucket, drop);
                    }
                },
                true));
        }
        held = std::make_shared<Batch>();
        heldBytes = 0;
    };
    DictionaryPieces pieces(input, work.pieceBytes, pool);
    PerThread<SinkRoom> rooms(pool);
    std::int64_t before = 0;
    bool failed = false;
    InOrder<Piece, CheckedPiece>(
        pool, Window(pool, pieces.AtWorkPerThread()), [&] { return pieces.Next(); },
        [&rooms](Piece& piece) { return CheckPiece(piece, rooms.Mine()); },
        [&](CheckedPiece& piece) {
            if (piece.error != 0) {
                input.SayReadError(piece.error);
                failed = true;
                return false;
            }
            piece.lines = {before, piece.first};
            for (LineReport report : piece.problems) {
                report.line = piece.lines.Line(report.line);
                messages.Problem(report);
            }
            before = piece.lines.After(piece.calls);
            for (std::size_t page = 0; page < kPageCount; ++page) {
                counts[page] += piece.counts[page];
            }
            heldBytes += piece.wordCount * sizeof(PieceWord);
            readBytes += piece.bytes;
            const bool ends = piece.ends;
            held->pieces.push_back(std::move(piece));
            // With --spelling every table stays, and so the words are held no longer than
            // that; else as long as they cost less than the file.
            const std::size_t most = kHeldPieces * work.pieceBytes;
            if (heldBytes > (a.spelling ? most : std::max(most, readBytes))) {
                add(false);
            }
            return !ends;
        });
    if (failed || pieces.Failed()) {
        return kUsage;
    }
    add(true);
    WaitAll(pool, adding);
    held.reset();
    Output out({}, false);
    for (PageIndex page = 0; page < kPageCount; ++page) {
        out.Append(std::to_string(WordLength(page)) +
                   " letters: " + std::to_string(counts[static_cast<std::size_t>(page)]) + "\n");
    }
    if (!ReportRepeats(*repeats, pool, out)) {
        return kUsage;
    }
    if (a.spelling) {
        bool loaded = false;
        if (!ReportSpelling(*repeats, *judges, out, loaded)) {
            return loaded ? kUsage
                          : Fail("spelling is off: the Russian dictionary could not be loaded");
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
