// tvgtool dump: a dictionary file as plain text, the text that pack takes back.

#include <array>
#include <cstring>

#include "Cp1251.h"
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

// Why the entry "WORD;hint" can't be a line of text that pack reads back as this very entry;
// nothing when it can. Pack takes a hint of the codes the editor's hint field takes, one at
// least, in a line it holds; the word is all upper-case letters, as the reader let it pass.
std::optional<QByteArray> Unwritable(std::string_view entry, PageIndex page,
                                     TextEncoding encoding) {
    const std::string_view hint = entry.substr(static_cast<std::size_t>(WordLength(page)) + 1);
    static constexpr char kRefused[] = "; pack would refuse the line, so the entry is left out";
    if (hint.empty()) {
        return QByteArray("the hint is empty") + kRefused;
    }
    if (AllHintCodes(hint)) {
        if (LineTooLong(entry, encoding)) {
            return "the line would be longer than " +
                   QByteArray::number(static_cast<qulonglong>(kMaxTextLine)) +
                   " bytes, more than pack holds; the entry is left out";
        }
        return std::nullopt;
    }
    std::size_t i = 0;
    while (IsHintCode(static_cast<unsigned char>(hint[i]))) {
        ++i;
    }
    const auto code = static_cast<unsigned char>(hint[i]);
    const QByteArray what = "character " + QByteArray::number(static_cast<qulonglong>(i + 1)) +
                            " of the hint, " + L(DescribeCp1251Code(code));
    if (code == '\n') {
        return what + ", is a line feed, which would split the line; the entry is left out";
    }
    if (code == 0x98) {
        return what + ", has no Windows-1251 character" + kRefused;
    }
    return what + ", is a control character" + kRefused;
}

// The file's records by list: all of them come before the first line is written, since the
// 13-letter words come first whatever the file's order.
class Lists final : public ReportingSink {
public:
    Lists(QByteArray name, TextEncoding encoding)
        : ReportingSink(std::move(name)), encoding_(encoding) {}
    void Record(PageIndex page, std::string_view entry, std::int64_t line) override {
        if (const std::optional<QByteArray> reason = Unwritable(entry, page, encoding_)) {
            Refuse(line, *reason);
            return;
        }
        lists[static_cast<std::size_t>(page)].Append(entry);
    }
    std::array<WordList, kPageCount> lists;

private:
    TextEncoding encoding_;
};

int Dump(Arguments& a) {
    Lists collect(a.input, a.encoding);
    if (!ReadDictionaryInput(a, collect)) {
        return kUsage;
    }
    Output out(a.output, a.force);
    if (!out.Open()) {
        return kUsage;
    }
    for (const WordList& list : collect.lists) {
        for (int row = 0; row < list.Count(); ++row) {
            AppendTextLine(list.Get(row), a.encoding, out.Buffer());
            if (!out.FlushIfFull()) {
                return kUsage;
            }
        }
    }
    if (!out.Finish()) {
        return kUsage;
    }
    return collect.Rejected() > 0 ? kRejectedLines : kOk;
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
