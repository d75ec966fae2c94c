// tvgtool pack: a dictionary file from plain-text "word,hint" lines.

#include <sys/stat.h>
#include <unistd.h>

#include "Tool.h"

namespace tvgtool {

namespace {

const OptionSpec kPackOptions[] = {
    {"o,output", "FILE", "write to FILE; '-' is standard output, unless that is a terminal"},
    {"encoding", "ENCODING", "read the text as utf-8 or cp1251 rather than finding out"},
    {"yo", nullptr, "turn Ё and ё into Е"},
    {"force", nullptr, "replace FILE if it exists"},
};

const char kPackAbout[] =
    "Builds a dictionary file from lines \"word,hint\"; IN.txt '-' is standard input. Unless\n"
    "told otherwise, the text is UTF-8 (with or without a byte-order mark) when it is valid\n"
    "UTF-8, else Windows-1251 when every byte is a character there (no control bytes but tab,\n"
    "CR and LF); any other is refused. Blank lines are skipped and lower-case letters become\n"
    "upper case; --yo turns Ё and ё into Е. Words must have 13, 11, 9, 7, 5 or 3 Cyrillic\n"
    "letters; hints may not be empty nor hold control characters (tab, DEL and the like), as\n"
    "in the editor. Every rejected line is reported as IN.txt:LINE: reason, and then nothing\n"
    "is written (exit status 1). OUT.tvg is replaced only with --force, and never when it is\n"
    "IN.txt itself.\n";

// The dictionary file's bytes on standard output, as WriteDictionaryFile() writes them to a
// file: the header "OK", then each entry with its first ";" turned into "," (an entry without
// one is an empty word and a hint), each line scrambled and ended by CR LF.
bool WriteToStandardOutput(const Dictionary& dictionary) {
    Output out({}, false);
    std::string& buffer = out.Buffer();
    buffer.append(ScrambleText("OK") + "\r\n");
    for (PageIndex page = 0; page < kPageCount; ++page) {
        const WordList& list = dictionary.List(page);
        for (int row = 0; row < list.Count(); ++row) {
            const std::string_view entry = list.Get(row);
            const std::size_t start = buffer.size();
            const std::size_t semicolon = entry.find(';');
            if (semicolon == std::string_view::npos) {
                buffer.push_back(',');
                buffer.append(entry);
            } else {
                buffer.append(entry);
                buffer[start + semicolon] = ',';
            }
            ScrambleText(buffer.data() + start, buffer.size() - start);
            buffer.append("\r\n");
            if (!out.FlushIfFull()) {
                return false;
            }
        }
    }
    return out.Finish();
}

int Pack(Arguments& a) {
    if (a.output.isEmpty()) {
        return Fail("pack: no output file; give one with -o OUT.tvg (or -o - for standard output)");
    }
    const bool toStandardOutput = IsStandardStream(a.output);
    if (toStandardOutput && ::isatty(STDOUT_FILENO)) {
        return Fail(
            "pack: standard output is a terminal, which a dictionary file is not written to; "
            "redirect it to a file or a pipe, or give -o OUT.tvg");
    }
    Input input(a.input);
    if (!input.Open()) {
        return kUsage;
    }
    if (RefuseOutputOntoInput(a, input)) {
        return kUsage;
    }
    struct stat existing {};
    if (!toStandardOutput && !a.force && ::lstat(a.output.constData(), &existing) == 0) {
        return Fail(Quoted(a.output) + " exists; give --force to replace it");
    }
    // Without --encoding the whole text is read first, since its encoding is found from all of
    // its bytes; the lines are then judged from memory as they would be from the input.
    std::string whole;
    bool tooLong = false;
    if (!a.encodingGiven) {
        std::size_t lineStart = 0;
        for (;;) {
            const std::size_t at = whole.size();
            whole.resize(at + kReadChunk);
            const ssize_t got = input.Read(whole.data() + at, kReadChunk);
            if (got < 0) {
                return kUsage;
            }
            whole.resize(at + static_cast<std::size_t>(got));
            if (got == 0) {
                break;
            }
            // Only the new bytes are searched: a long line is not scanned again at each read.
            const std::size_t lf = std::string_view(whole).substr(at).rfind('\n');
            if (lf != std::string_view::npos) {
                lineStart = at + lf + 1;
            }
            if (whole.size() - lineStart > kMaxTextLine) {
                // Reading stops here as below; the line's start is judged no more than there.
                whole.resize(lineStart);
                tooLong = true;
                break;
            }
        }
        const std::optional<TextEncoding> found = DetectTextEncoding(whole);
        if (!found) {
            return Fail(Described(input.Name()) +
                        " is neither UTF-8 nor Windows-1251 text; give --encoding if it is one");
        }
        a.encoding = *found;
    }
    Dictionary dictionary;
    std::int64_t rejected = 0;
    TextLineReader reader({a.encoding, a.yo});
    const auto judge = [&](std::string_view line) {
        switch (reader.Read(line)) {
            case TextLineReader::Outcome::Entry:
                dictionary.Append(reader.Page(), reader.Entry());
                break;
            case TextLineReader::Outcome::Refused:
                Say(input.Name() + ':' + QByteArray::number(reader.Problem().line) + ": " +
                    L(TextLineProblemText(reader.Problem())));
                ++rejected;
                break;
            case TextLineReader::Outcome::Blank:
                break;
        }
    };
    // Line by line, as the input comes: a line is held only until its end.
    std::vector<char> buffer(a.encodingGiven ? kReadChunk : 0);
    std::string carry;
    bool wholeTaken = false;
    for (;;) {
        const ssize_t got = a.encodingGiven ? input.Read(buffer.data(), buffer.size())
                            : std::exchange(wholeTaken, true) ? 0
                                                              : static_cast<ssize_t>(whole.size());
        if (got < 0) {
            return kUsage;
        }
        if (got == 0) {
            break;
        }
        std::string_view piece(a.encodingGiven ? buffer.data() : whole.data(),
                               static_cast<std::size_t>(got));
        for (std::size_t end; (end = piece.find('\n')) != std::string_view::npos;) {
            if (carry.empty()) {
                judge(piece.substr(0, end));
            } else {
                carry.append(piece.substr(0, end));
                judge(carry);
                carry.clear();
            }
            piece.remove_prefix(end + 1);
        }
        if (carry.size() + piece.size() > kMaxTextLine) {
            tooLong = true;
            break;
        }
        carry.append(piece);
    }
    if (tooLong) {
        Say(input.Name() + ':' + QByteArray::number(reader.Lines() + 1) +
            ": the line is longer than " +
            QByteArray::number(static_cast<qulonglong>(kMaxTextLine)) +
            " bytes, more than pack holds; nothing after it is read");
        ++rejected;
    } else if (!carry.empty()) {
        judge(carry);
    }
    if (rejected > 0) {
        Say("tvgtool: " + QByteArray::number(rejected) + " line(s) rejected; " +
            (toStandardOutput ? QByteArray("nothing was written to standard output")
                              : Quoted(a.output) + " was not written"));
        return kRejectedLines;
    }
    if (toStandardOutput) {
        return WriteToStandardOutput(dictionary) ? kOk : kUsage;
    }
    const WriteResult result = WriteDictionaryFile(
        a.output, dictionary,
        a.force ? SafeFileWriter::Existing::Replace : SafeFileWriter::Existing::Keep);
    if (!result.ok) {
        if (result.failure == SafeFileWriter::Failure::Exists) {
            return Fail(Quoted(a.output) + " exists; give --force to replace it");
        }
        return Fail("cannot write " + Quoted(a.output) + ": " + L(result.reason));
    }
    return kOk;
}

}  // namespace

const Command kPackCommand{
    "pack",
    "IN.txt -o OUT.tvg [--encoding utf-8|cp1251] [--yo] [--force]",
    "Build a dictionary file from a plain-text list of \"word,hint\" lines.",
    kPackAbout,
    kPackOptions,
    Pack,
};

}  // namespace tvgtool
