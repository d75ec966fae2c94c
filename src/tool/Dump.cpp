// tvgtool dump: a dictionary file as plain text, the text that pack takes back.

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "Cp1251.h"
#include "Parallel.h"
#include "Pieces.h"
#include "Tool.h"

namespace tvgtool {

namespace {

const OptionEntry kDumpOptions[] = {
    {"o,output", "FILE", "write to FILE instead of standard output; '-' is standard output"},
    {"encoding", "ENCODING", "utf-8 (the default) or cp1251"},
    {"force", nullptr, "replace FILE if it exists"},
};

const char kDumpAbout[] =
    "Writes every entry of the dictionary as a line \"WORD,hint\", 13-letter words first, to\n"
    "standard output or to OUT.txt (UTF-8 unless told otherwise): the text that pack makes the\n"
    "same dictionary of. FILE.tvg '-' is standard input. Lines the editor would refuse are left\n"
    "out and reported on standard error as FILE.tvg:LINE: reason, and so are the entries whose\n"
    "hint no line of text can hold (an empty hint, control characters such as a line feed or a\n"
    "tab, the byte 0x98); the exit status is then 1. OUT.txt is replaced only with --force, and\n"
    "never when it is FILE.tvg itself.\n";

// Whether the entry's line in the text (without its LF) is longer than pack holds; counted only
// for entries long enough, since a byte is at most three bytes of UTF-8.
bool LineTooLong(std::string_view entry, TextEncoding encoding) {
    const bool utf8 = encoding == TextEncoding::Utf8;
    if (entry.size() * (utf8 ? 3 : 1) <= kMaxTextLine) {
        return false;
    }
    std::size_t bytes = entry.size();
    if (utf8) {
        for (const char c : entry) {
            const auto code = static_cast<unsigned char>(c);
            if (code >= 0x80) {
                bytes += Cp1251ToUnicode(code).value_or(0x98) < 0x800 ? 1 : 2;
            }
        }
    }
    return bytes > kMaxTextLine;
}

// True when every byte of the hint is one that the editor's hint field takes (IsHintCode()).
// Eight bytes at a time, as dump judges every hint it writes: the high bit of a byte is set in
// refused(word) where the word holds a byte below 0x20, 0x7F or 0x98 (exact for the word as a
// whole, though a set bit may stand beside the byte that set it).
bool AllHintCodes(std::string_view hint) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    const auto refused = [](std::uint64_t word) {
        const std::uint64_t del = word ^ (kOnes * 0x7F), none = word ^ (kOnes * 0x98);
        return ((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del) | ((none - kOnes) & ~none);
    };
    const std::size_t size = hint.size();
    std::uint64_t word = kOnes * ' ';
    if (size < 8) {
        std::memcpy(&word, hint.data(), size);
        return (refused(word) & kHighs) == 0;
    }
    std::uint64_t found = 0;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::memcpy(&word, hint.data() + i, 8);
        found |= refused(word);
    }
    std::memcpy(&word, hint.data() + size - 8, 8);  // the last eight, where a part is left
    return ((found | refused(word)) & kHighs) == 0;
}

// Why an entry can't be a line of text that pack reads back as this very entry.
struct LeftOut {
    enum class Why { EmptyHint, TooLong, Code } why;
    std::size_t position = 0;  // Code: the byte's place in the hint
    unsigned char code = 0;    // Code: the byte
};

// Why the entry "WORD;hint" can't be a line of text that pack reads back as this very entry;
// nothing when it can. Pack takes a hint of the codes the editor's hint field takes, one at
// least, in a line it holds; the word is all upper-case letters, as the reader let it pass.
std::optional<LeftOut> Unwritable(std::string_view entry, PageIndex page, TextEncoding encoding) {
    const std::string_view hint = entry.substr(static_cast<std::size_t>(WordLength(page)) + 1);
    if (hint.empty()) {
        return LeftOut{LeftOut::Why::EmptyHint};
    }
    if (AllHintCodes(hint)) {
        if (LineTooLong(entry, encoding)) {
            return LeftOut{LeftOut::Why::TooLong};
        }
        return std::nullopt;
    }
    std::size_t i = 0;
    while (IsHintCode(static_cast<unsigned char>(hint[i]))) {
        ++i;
    }
    return LeftOut{LeftOut::Why::Code, i, static_cast<unsigned char>(hint[i])};
}

// The message of an entry left out.
QByteArray Reason(const LeftOut& left) {
    static constexpr char kRefused[] = "; pack would refuse the line, so the entry is left out";
    switch (left.why) {
        case LeftOut::Why::EmptyHint:
            return QByteArray("the hint is empty") + kRefused;
        case LeftOut::Why::TooLong:
            return "the line would be longer than " +
                   QByteArray::number(static_cast<qulonglong>(kMaxTextLine)) +
                   " bytes, more than pack holds; the entry is left out";
        case LeftOut::Why::Code:
            break;
    }
    const QByteArray what = "character " +
                            QByteArray::number(static_cast<qulonglong>(left.position + 1)) +
                            " of the hint, " + L(DescribeCp1251Code(left.code));
    if (left.code == '\n') {
        return what + ", is a line feed, which would split the line; the entry is left out";
    }
    if (left.code == 0x98) {
        return what + ", has no Windows-1251 character" + kRefused;
    }
    return what + ", is a control character" + kRefused;
}

// A kept entry: its list, its length seven bits a byte (the high bit: more follow), its bytes.
// The length of the record at the start of `records`, and where its entry starts.
struct RecordSize {
    std::size_t entryAt;
    std::size_t entry;
};
RecordSize SizeOfRecord(std::string_view records) {
    std::size_t length = 0, at = 1;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(records[at++]);
        length |= std::size_t{byte & 0x7Fu} << shift;
        if (byte < 0x80) {
            return {at, length};
        }
    }
}

// Room for the entries kept, which stays until the dump is done: blocks that the pieces' records
// fill one after the other, growing with the dictionary to 2 MiB, and past 8 MiB marked for
// huge pages, as a WordList's are (a few page faults instead of hundreds of thousands, which one
// thread feels; a smaller dictionary would feel the last huge page unfilled more). A piece's
// records go where the last piece's end, in a part of each block they reach: a record is never
// cut.
class EntryStore {
public:
    // Copies records (whole ones) in; where they are. Any thread may ask: the room is taken
    // under the lock, the bytes copied outside it.
    void Keep(std::string_view records, std::vector<std::string_view>& parts) {
        while (!records.empty()) {
            char* room = nullptr;
            std::size_t size = 0;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                size = std::min(records.size(), left_);
                // As many whole records as fit the block's room (all, mostly).
                std::size_t whole = size == records.size() ? size : 0;
                while (whole < size) {
                    const RecordSize record = SizeOfRecord(records.substr(whole));
                    if (whole + record.entryAt + record.entry > size) {
                        break;
                    }
                    whole += record.entryAt + record.entry;
                }
                size = whole;
                if (size == 0) {
                    // A new block for what is left: for a record longer than a block, a block
                    // of its own.
                    const RecordSize record = SizeOfRecord(records);
                    const std::size_t first = record.entryAt + record.entry;
                    if (first > next_) {
                        room = NewBlock(first);
                        size = first;
                    } else {
                        free_ = NewBlock(next_);
                        left_ = next_;
                        next_ = std::min(2 * next_, kBlock);
                        continue;
                    }
                } else {
                    room = free_;
                    free_ += size;
                    left_ -= size;
                }
            }
            std::memcpy(room, records.data(), size);
            parts.emplace_back(room, size);
            records.remove_prefix(size);
        }
    }

private:
    static constexpr std::size_t kBlock = std::size_t{2} << 20;
    static constexpr std::size_t kHugeFrom = std::size_t{8} << 20;
    struct Free {
        void operator()(char* block) const { std::free(block); }
    };
    char* NewBlock(std::size_t size) {
        char* block = nullptr;
        const bool huge = size % kBlock == 0 && taken_ >= kHugeFrom;
        taken_ += size;
        if (huge) {
            block = static_cast<char*>(std::aligned_alloc(kBlock, size));
            if (block) {
                ::madvise(block, size, MADV_HUGEPAGE);
            }
        } else {
            block = static_cast<char*>(std::malloc(std::max<std::size_t>(size, 1)));
        }
        if (!block) {
            throw std::bad_alloc();
        }
        blocks_.emplace_back(block);
        return block;
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<char, Free>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_ = std::size_t{64} << 10;
    std::size_t taken_ = 0;  // the blocks' bytes
};

// What the reading of one piece gives: its entries, each after its list and its length, in
// their order, and what is said of its lines, in their order, numbered from the piece's start.
struct DumpedPiece {
    struct Notice {
        std::int64_t line;
        std::optional<LineReport> problem;  // else an entry left out
        LeftOut left{};
    };
    std::vector<std::string_view> entries;  // parts of whole records, in the store
    unsigned pages = 0;                     // a bit for each list it has entries of
    std::vector<Notice> notices;
    std::int64_t calls = 0;
    bool first = false;
    bool ends = false;  // the data ends in it
    int error = 0;      // of the block's reading
};

// Keeps the entries that a line of text can carry, gathered in the thread's room (the bytes read
// are read into again) and then copied to the store: the list, the length seven bits a byte (the
// high bit: more follow), the entry.
class DumpSink final : public DictionarySink {
public:
    // `bytes`: the piece's size, which its records seldom pass.
    DumpSink(DumpedPiece& piece, std::string& room, std::size_t bytes, TextEncoding encoding)
        : piece_(piece), entries_(room), encoding_(encoding) {
        entries_.clear();
        entries_.reserve(bytes);
    }
    // The records are kept in parts of about this many bytes, each made text by one task: the
    // text of a few tasks at work at once is all the memory the writing takes.
    static constexpr std::size_t kPartBytes = std::size_t{16} << 10;
    void Record(PageIndex page, std::string_view entry, std::int64_t line) override {
        ++piece_.calls;
        if (const std::optional<LeftOut> left = Unwritable(entry, page, encoding_)) {
            piece_.notices.push_back({line, std::nullopt, *left});
            return;
        }
        piece_.pages |= 1u << page;
        std::string& entries = entries_;
        if (entries.size() - splits_.back() >= kPartBytes) {
            splits_.push_back(entries.size());
        }
        entries.push_back(static_cast<char>(page));
        std::size_t length = entry.size();
        for (; length >= 0x80; length >>= 7) {
            entries.push_back(static_cast<char>(0x80 | (length & 0x7F)));
        }
        entries.push_back(static_cast<char>(length));
        entries.append(entry);
    }
    void Problem(const LineReport& report) override {
        ++piece_.calls;
        piece_.notices.push_back({report.line, report, {}});
    }

    void Keep(EntryStore& store) {
        splits_.push_back(entries_.size());
        for (std::size_t i = 0; i + 1 < splits_.size(); ++i) {
            store.Keep(std::string_view(entries_).substr(splits_[i], splits_[i + 1] - splits_[i]),
                       piece_.entries);
        }
    }

private:
    DumpedPiece& piece_;
    std::string& entries_;
    std::vector<std::size_t> splits_{0};  // where the parts start
    TextEncoding encoding_;
};

// The text of a piece's entries of one list, in their order, after what `text` holds.
void AppendText(std::string_view records, PageIndex page, TextEncoding encoding,
                std::string& text) {
    while (!records.empty()) {
        const RecordSize record = SizeOfRecord(records);
        if (static_cast<PageIndex>(records[0]) == page) {
            AppendTextLine(records.substr(record.entryAt, record.entry), encoding, text);
        }
        records.remove_prefix(record.entryAt + record.entry);
    }
}

int Dump(Arguments& a) {
    Input input(a.input);
    if (!input.Open() || RefuseOutputOntoInput(a, input)) {
        return kUsage;
    }
    const Parallelism parallelism = ForInput(input.RegularSize());
    LineReporter messages(a.input);
    // All of the file is read before the first line is written, since the 13-letter words come
    // first whatever the file's order.
    std::vector<DumpedPiece> pieces;
    EntryStore store;
    WorkerPool pool(parallelism.threads);  // after what its work uses, so that it stops first
    DictionaryPieces reader(input, parallelism.pieceBytes, pool);
    PerThread<std::string> rooms(pool);
    std::int64_t before = 0;
    bool failed = false;
    InOrder<Piece, DumpedPiece>(
        pool, Window(pool, reader.AtWorkPerThread()), [&] { return reader.Next(); },
        [&store, &rooms, encoding = a.encoding](Piece& piece) {
            DumpedPiece dumped;
            dumped.first = piece.first;
            dumped.error = LoadPiece(piece);
            if (dumped.error == 0) {
                DumpSink sink(dumped, rooms.Mine(), piece.size, encoding);
                dumped.ends = ParseDictionaryPiece(piece, sink);
                sink.Keep(store);
            }
            return dumped;
        },
        [&](DumpedPiece& piece) {
            if (piece.error != 0) {
                input.SayReadError(piece.error);
                failed = true;
                return false;
            }
            const PieceLines lines{before, piece.first};
            for (DumpedPiece::Notice& notice : piece.notices) {
                if (notice.problem) {
                    notice.problem->line = lines.Line(notice.line);
                    messages.Problem(*notice.problem);
                } else {
                    messages.Refuse(lines.Line(notice.line), Reason(notice.left));
                }
            }
            piece.notices = {};
            before = lines.After(piece.calls);
            const bool ends = piece.ends;
            pieces.push_back(std::move(piece));
            return !ends;
        });
    if (failed || reader.Failed()) {
        return kUsage;
    }
    Output out(a.output, a.force);
    if (!out.Open()) {
        return kUsage;
    }
    // Each piece's entries of each list made text on the threads, a few at a time, and written
    // in order: the writing is what takes longest.
    struct Part {
        std::string_view records;
        PageIndex page;
    };
    PageIndex page = 0;
    std::size_t next = 0, part = 0;
    const auto nextPart = [&]() -> std::optional<Part> {
        for (; page < kPageCount; ++page, next = 0) {
            for (; next < pieces.size(); ++next, part = 0) {
                const DumpedPiece& piece = pieces[next];
                if ((piece.pages & (1u << page)) && part < piece.entries.size()) {
                    return Part{piece.entries[part++], page};
                }
            }
        }
        return std::nullopt;
    };
    TextBuffers buffers;
    const bool written = InOrder<Part, std::string>(
        pool, std::min<std::size_t>(Window(pool), 6), nextPart,
        [&buffers, encoding = a.encoding](Part& part) {
            std::string text = buffers.Take();
            AppendText(part.records, part.page, encoding, text);
            return text;
        },
        [&](std::string& text) {
            const bool ok = out.Write(text);
            buffers.Give(std::move(text));
            return ok;
        });
    if (!written || !out.Finish()) {
        return kUsage;
    }
    return messages.Rejected() > 0 ? kRejectedLines : kOk;
}

}  // namespace

const Command kDumpCommand{
    "dump",
    "FILE.tvg [-o OUT.txt] [--encoding utf-8|cp1251] [--force]",
    "Write the dictionary as plain text, one \"word,hint\" a line.",
    kDumpAbout,
    kDumpOptions,
    Dump,
};

}  // namespace tvgtool
