// tvgtool dump: a dictionary file as plain text, the text that pack takes back.

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Cp1251.h"
#include "Parallel.h"
#include "Pieces.h"
#include "Tool.h"

namespace tvgtool {

namespace {

const OptionSpec kDumpOptions[] = {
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

// Ends each entry kept: no byte of an entry read from a file can be it, since it stands for the
// file's line end.
constexpr char kEntryEnd = '\r' ^ ScrambleKey;

// What the reading of one piece gives: its entries of each list, each ended by kEntryEnd, and
// what is said of its lines, in their order, numbered from the piece's start.
struct DumpedPiece {
    struct Notice {
        std::int64_t line;
        std::optional<LineReport> problem;  // else an entry left out
        LeftOut left{};
    };
    std::array<std::string, kPageCount> entries;
    std::vector<Notice> notices;
    std::int64_t calls = 0;
    bool first = false;
    bool ends = false;  // the data ends in it
    int error = 0;      // of the block's reading
};

class DumpSink final : public DictionarySink {
public:
    DumpSink(DumpedPiece& piece, std::string_view bytes, TextEncoding encoding)
        : piece_(piece), bytes_(bytes), encoding_(encoding) {}
    void Record(PageIndex page, std::string_view entry, std::int64_t line) override {
        ++piece_.calls;
        if (const std::optional<LeftOut> left = Unwritable(entry, page, encoding_)) {
            piece_.notices.push_back({line, std::nullopt, *left});
            return;
        }
        // An entry is where the piece's bytes are, but for a last line that the parser put
        // together where it holds bytes of its own only while it calls.
        const std::less_equal<const char*> notAfter;
        if (!notAfter(bytes_.data(), entry.data()) ||
            !notAfter(entry.data() + entry.size(), bytes_.data() + bytes_.size())) {
            entry = copies_.emplace_back(entry);
        }
        kept_[static_cast<std::size_t>(page)].push_back(entry);
    }
    void Problem(const LineReport& report) override {
        ++piece_.calls;
        piece_.notices.push_back({report.line, report, {}});
    }
    // Copies the entries out of the bytes read, which are read into again.
    void Keep() {
        for (std::size_t page = 0; page < kPageCount; ++page) {
            std::size_t bytes = 0;
            for (const std::string_view entry : kept_[page]) {
                bytes += entry.size() + 1;
            }
            std::string& entries = piece_.entries[page];
            entries.reserve(bytes);
            for (const std::string_view entry : kept_[page]) {
                entries.append(entry);
                entries.push_back(kEntryEnd);
            }
        }
    }

private:
    DumpedPiece& piece_;
    std::string_view bytes_;
    TextEncoding encoding_;
    std::array<std::vector<std::string_view>, kPageCount> kept_;
    std::deque<std::string> copies_;
};

// The text of a piece's entries of one list, in their order.
std::string Text(std::string_view entries, TextEncoding encoding) {
    std::string text;
    text.reserve(entries.size() * (encoding == TextEncoding::Utf8 ? 2 : 1));
    while (!entries.empty()) {
        const std::size_t end = entries.find(kEntryEnd);
        AppendTextLine(entries.substr(0, end), encoding, text);
        entries.remove_prefix(end + 1);
    }
    return text;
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
    WorkerPool pool(parallelism.threads);  // after what its work uses, so that it stops first
    DictionaryPieces reader(input, parallelism.pieceBytes, pool);
    std::int64_t before = 0;
    bool failed = false;
    InOrder<Piece, DumpedPiece>(
        pool, Window(pool), [&] { return reader.Next(); },
        [encoding = a.encoding](Piece& piece) {
            DumpedPiece dumped;
            dumped.first = piece.first;
            dumped.error = LoadPiece(piece);
            if (dumped.error == 0) {
                DumpSink sink(dumped, piece.Bytes(), encoding);
                dumped.ends = ParseDictionaryPiece(piece, sink);
                sink.Keep();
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
    std::size_t page = 0, next = 0;
    const auto nextEntries = [&]() -> std::optional<std::string*> {
        for (; page < kPageCount; ++page, next = 0) {
            while (next < pieces.size()) {
                std::string* entries = &pieces[next++].entries[page];
                if (!entries->empty()) {
                    return entries;
                }
            }
        }
        return std::nullopt;
    };
    const bool written = InOrder<std::string*, std::string>(
        pool, std::min<std::size_t>(Window(pool), 6), nextEntries,
        [encoding = a.encoding](std::string*& entries) {
            std::string text = Text(*entries, encoding);
            std::string().swap(*entries);
            return text;
        },
        [&](std::string& text) { return out.Write(text); });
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
