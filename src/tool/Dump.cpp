// tvgtool dump: a dictionary file as plain text, the text that pack takes back.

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

// A kept entry: its length seven bits a byte (the high bit: more follow), its bytes. The length
// of the record at the start of `records`, and where its entry starts.
struct RecordSize {
    std::size_t entryAt;
    std::size_t entry;
};
RecordSize SizeOfRecord(std::string_view records) {
    std::size_t length = 0, at = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(records[at++]);
        length |= std::size_t{byte & 0x7Fu} << shift;
        if (byte < 0x80) {
            return {at, length};
        }
    }
}

// Room for the entries kept, which stays until the dump is done. Each thread fills blocks of its
// own for each list, so that no two threads touch the same pages while their first writes fault
// them in. No huge pages: fresh ones cost more to clear than the small pages' faults, by far
// on a virtual machine whose memory the host takes back once free.
class EntryStore {
public:
    static constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
    static constexpr std::size_t kBlock = std::size_t{2} << 20;
    // A block of `size` bytes; any thread may ask.
    char* NewBlock(std::size_t size) {
        std::unique_ptr<char, Free> block(
            static_cast<char*>(std::malloc(std::max<std::size_t>(size, 1))));
        if (!block) {
            throw std::bad_alloc();
        }
        char* bytes = block.get();
        const std::lock_guard<std::mutex> lock(mutex_);
        blocks_.push_back(std::move(block));
        return bytes;
    }

private:
    struct Free {
        void operator()(char* block) const { std::free(block); }
    };
    std::mutex mutex_;
    std::vector<std::unique_ptr<char, Free>> blocks_;
};

// Where one thread's records of one list go: the block it fills, growing with the dictionary to
// 2 MiB, and the part of it not yet handed to a piece. A record is never cut.
struct ListRoom {
    char* part = nullptr;
    char* at = nullptr;
    char* end = nullptr;
    std::size_t next = EntryStore::kFirstBlock;
};
using ListRooms = std::array<ListRoom, kPageCount>;

// What the reading of one piece gives: its entries of each list, in their order, and what is
// said of its lines, in their order, numbered from the piece's start.
struct DumpedPiece {
    struct Notice {
        std::int64_t line;
        std::optional<LineReport> problem;  // else an entry left out
        LeftOut left{};
    };
    std::array<std::vector<std::string_view>, kPageCount> parts;  // of whole records
    std::vector<Notice> notices;
    std::int64_t calls = 0;
    bool first = false;
    bool ends = false;  // the data ends in it
    int error = 0;      // of the block's reading
};

// Keeps the entries that a line of text can carry, as records in the thread's rooms of their
// lists, in parts of about `partBytes` each, which one task makes text of: the text of a few
// tasks at work at once is all the memory the writing takes.
class DumpSink final : public DictionarySink {
public:
    static constexpr std::size_t kLeastPart = std::size_t{16} << 10;
    static constexpr std::size_t kMostPart = std::size_t{256} << 10;
    DumpSink(DumpedPiece& piece, ListRooms& rooms, EntryStore& store, std::size_t partBytes,
             TextEncoding encoding)
        : piece_(piece), rooms_(rooms), store_(store), partBytes_(partBytes), encoding_(encoding) {}
    void Record(PageIndex page, std::string_view entry, std::int64_t line) override {
        ++piece_.calls;
        if (const std::optional<LeftOut> left = Unwritable(entry, page, encoding_)) {
            piece_.notices.push_back({line, std::nullopt, *left});
            return;
        }
        ListRoom& room = rooms_[static_cast<std::size_t>(page)];
        std::size_t length = entry.size(), bytes = length + 1;
        for (std::size_t rest = length; rest >= 0x80; rest >>= 7) {
            ++bytes;
        }
        if (static_cast<std::size_t>(room.end - room.at) < bytes) {
            EndPart(page);
            const std::size_t size = std::max(room.next, bytes);
            room.part = room.at = store_.NewBlock(size);
            room.end = room.at + size;
            room.next = std::min(2 * room.next, EntryStore::kBlock);
        } else if (static_cast<std::size_t>(room.at - room.part) >= partBytes_) {
            EndPart(page);
        }
        char* at = room.at;
        for (; length >= 0x80; length >>= 7) {
            *at++ = static_cast<char>(0x80 | (length & 0x7F));
        }
        *at++ = static_cast<char>(length);
        std::memcpy(at, entry.data(), entry.size());
        room.at = at + entry.size();
    }
    void Problem(const LineReport& report) override {
        ++piece_.calls;
        piece_.notices.push_back({report.line, report, {}});
    }
    // Hands the piece the last parts of its lists.
    void Finish() {
        for (PageIndex page = 0; page < kPageCount; ++page) {
            EndPart(page);
        }
    }

private:
    void EndPart(PageIndex page) {
        ListRoom& room = rooms_[static_cast<std::size_t>(page)];
        if (room.at != room.part) {
            piece_.parts[static_cast<std::size_t>(page)].emplace_back(
                room.part, static_cast<std::size_t>(room.at - room.part));
            room.part = room.at;
        }
    }

    DumpedPiece& piece_;
    ListRooms& rooms_;
    EntryStore& store_;
    const std::size_t partBytes_;
    TextEncoding encoding_;
};

// The text of records, after what `text` holds.
void AppendText(std::string_view records, TextEncoding encoding, std::string& text) {
    while (!records.empty()) {
        const RecordSize record = SizeOfRecord(records);
        AppendTextLine(records.substr(record.entryAt, record.entry), encoding, text);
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
    PerThread<ListRooms> rooms(pool);
    // Parts of a quarter of a piece, between 16 and 256 KiB: few enough tasks that waking the
    // threads for them costs little, while the text of the parts at work stays a few MiB.
    const std::size_t partBytes = std::clamp<std::size_t>(
        parallelism.pieceBytes / 4, DumpSink::kLeastPart, DumpSink::kMostPart);
    std::int64_t before = 0;
    bool failed = false;
    InOrder<Piece, DumpedPiece>(
        pool, Window(pool, reader.AtWorkPerThread()), [&] { return reader.Next(); },
        [&store, &rooms, partBytes, encoding = a.encoding](Piece& piece) {
            DumpedPiece dumped;
            dumped.first = piece.first;
            dumped.error = LoadPiece(piece);
            if (dumped.error == 0) {
                DumpSink sink(dumped, rooms.Mine(), store, partBytes, encoding);
                dumped.ends = ParseDictionaryPiece(piece, sink);
                sink.Finish();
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
    // Each piece's entries of each list made text on the threads, a few parts at a time, and
    // written in order: the writing is what takes longest.
    PageIndex page = 0;
    std::size_t next = 0, part = 0;
    const auto nextPart = [&]() -> std::optional<std::string_view> {
        for (; page < kPageCount; ++page, next = 0) {
            for (; next < pieces.size(); ++next, part = 0) {
                const auto& parts = pieces[next].parts[static_cast<std::size_t>(page)];
                if (part < parts.size()) {
                    return parts[part++];
                }
            }
        }
        return std::nullopt;
    };
    TextBuffers buffers;
    const bool written = InOrder<std::string_view, std::string>(
        pool, Window(pool), nextPart,
        [&buffers, encoding = a.encoding](std::string_view& records) {
            std::string text = buffers.Take();
            // Room for the text at once (a Cyrillic letter is two bytes of UTF-8, a length byte
            // a line feed) rather than grown to it: no fresh memory once the buffers go round.
            text.reserve(records.size() * (encoding == TextEncoding::Utf8 ? 2 : 1) + 64);
            AppendText(records, encoding, text);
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
