// tvgtool: builds, inspects and checks dictionary files from the command line.
//
// File names are passed through as the bytes they are; every write is checked, and a failure
// of any kind is a message on standard error and exit status 2.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QScopeGuard>
#include <QString>

#include "Cp1251.h"
#include "Dictionary.h"
#include "DictionaryFile.h"
#include "SafeFile.h"
#include "Speller.h"

namespace {

constexpr int kOk = 0;
constexpr int kRejectedLines = 1;
constexpr int kUsage = 2;

constexpr std::size_t kReadChunk = std::size_t{1} << 20;
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;
// The longest line pack holds; a longer one ends the reading (standard input may never end).
constexpr std::size_t kMaxPackLine = std::size_t{256} << 20;

enum class Encoding { Utf8, Cp1251 };

// Text for the terminal, in the locale's encoding.
QByteArray L(const QString& text) {
    return text.toLocal8Bit();
}

QByteArray Quoted(const QByteArray& name) {
    return '\'' + name + '\'';
}

QByteArray SystemError(int error) {
    return QByteArray(std::strerror(error));
}

// Writes all bytes to a descriptor, waiting where it is non-blocking; false with errno set.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd wait{fd, POLLOUT, 0};
                ::poll(&wait, 1, -1);
                continue;
            }
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// One line on standard error; where that fails there is nobody left to tell.
void Say(const QByteArray& line) {
    const QByteArray text = line + '\n';
    WriteAll(STDERR_FILENO, text.constData(), static_cast<std::size_t>(text.size()));
}

int Fail(const QByteArray& text) {
    Say("tvgtool: " + text);
    return kUsage;
}

const char kUsageText[] =
    "Usage: tvgtool COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  dump FILE.tvg [-o OUT.txt] [--encoding utf-8|cp1251] [--force]\n"
    "        Write the dictionary as plain text, one \"word,hint\" a line.\n"
    "  pack IN.txt -o OUT.tvg [--encoding utf-8|cp1251] [--yo] [--force]\n"
    "        Build a dictionary file from a plain-text list of \"word,hint\" lines.\n"
    "  check FILE.tvg [--spelling]\n"
    "        Report malformed lines, the number of words of each length and repeated words,\n"
    "        and with --spelling the words that the Russian dictionary does not know.\n"
    "\n"
    "  tvgtool --help, tvgtool COMMAND --help, tvgtool --version\n"
    "\n"
    "Exit status: 0 when all is well, 1 when lines were rejected, 2 for usage and file errors\n"
    "(a file that can't be read or written, output that can't be written, too little memory).\n";

const char kDumpHelp[] =
    "Usage: tvgtool dump FILE.tvg [-o OUT.txt] [--encoding utf-8|cp1251] [--force]\n"
    "\n"
    "Writes every entry of the dictionary as a line \"WORD,hint\", 13-letter words first, to\n"
    "standard output or to OUT.txt (UTF-8 unless told otherwise). Lines the editor would refuse\n"
    "are left out and reported on standard error as FILE.tvg:LINE: reason; the exit status is\n"
    "then 1. OUT.txt is replaced only with --force, and never when it is FILE.tvg itself.\n";

const char kPackHelp[] =
    "Usage: tvgtool pack IN.txt -o OUT.tvg [--encoding utf-8|cp1251] [--yo] [--force]\n"
    "\n"
    "Builds a dictionary file from lines \"word,hint\" (UTF-8, with or without a byte-order mark,\n"
    "unless told otherwise). Blank lines are skipped and lower-case letters become upper case;\n"
    "--yo turns Ё and ё into Е. Words must have 13, 11, 9, 7, 5 or 3 Cyrillic letters; hints\n"
    "may not be empty nor hold control characters (tab, DEL and the like), as in the editor.\n"
    "Every rejected line is reported as IN.txt:LINE: reason, and then nothing is written (exit\n"
    "status 1). OUT.tvg is replaced only with --force, and never when it is IN.txt itself.\n";

const char kCheckHelp[] =
    "Usage: tvgtool check FILE.tvg [--spelling]\n"
    "\n"
    "Reports every malformed line as FILE.tvg:LINE: reason on standard error, then prints the\n"
    "number of words of each length and every word that stands more than once in its list.\n"
    "With --spelling it then prints how many words Hunspell's Russian dictionary (ru_RU, looked\n"
    "for in the folders of DICPATH, else in /usr/share/hunspell) does not know, and each of them\n"
    "as WORD: line N. The exit status is 1 when the file has malformed lines (words the\n"
    "dictionary does not know change nothing), 2 when --spelling finds no dictionary.\n";

// The command line of one command: its files (as the system's bytes) and options.
struct Arguments {
    QByteArray input;
    QByteArray output;
    Encoding encoding = Encoding::Utf8;
    bool yo = false;
    bool force = false;
    bool spelling = false;
    bool help = false;
};

// Parses the arguments after the command's name; nothing (after saying why) when they're wrong.
std::optional<Arguments> Parse(const std::vector<QByteArray>& args, const QByteArray& command,
                               bool outputs, bool packOptions) {
    Arguments result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const QByteArray& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            result.help = true;
        } else if (outputs && (arg == "-o" || arg == "--output")) {
            if (++i == args.size()) {
                Fail(command + ": option " + Quoted(arg) + " needs a file name");
                return std::nullopt;
            }
            result.output = args[i];
        } else if (outputs && arg == "--encoding") {
            if (++i == args.size()) {
                Fail(command + ": option '--encoding' needs utf-8 or cp1251");
                return std::nullopt;
            }
            const QByteArray name = args[i].toLower();
            if (name == "utf-8" || name == "utf8") {
                result.encoding = Encoding::Utf8;
            } else if (name == "cp1251" || name == "windows-1251") {
                result.encoding = Encoding::Cp1251;
            } else {
                Fail(command + ": unknown encoding " + Quoted(args[i]) + " (utf-8 or cp1251)");
                return std::nullopt;
            }
        } else if (command == "check" && arg == "--spelling") {
            result.spelling = true;
        } else if (packOptions && arg == "--yo") {
            result.yo = true;
        } else if (outputs && arg == "--force") {
            result.force = true;
        } else if (arg.startsWith('-') && arg != "-") {
            Fail(command + ": unknown option " + Quoted(arg));
            return std::nullopt;
        } else if (result.input.isEmpty()) {
            result.input = arg;
        } else {
            Fail(command + ": unexpected argument " + Quoted(arg));
            return std::nullopt;
        }
    }
    if (!result.help && result.input.isEmpty()) {
        Fail(command + ": no input file (see 'tvgtool " + command + " --help')");
        return std::nullopt;
    }
    return result;
}

// A file opened for reading, by its name's bytes.
class Input {
public:
    explicit Input(QByteArray name) : name_(std::move(name)) {}
    ~Input() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // False after saying why.
    bool Open() {
        do {
            fd_ = ::open(name_.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) {
            Fail("cannot open " + Quoted(name_) + ": " + SystemError(errno));
            return false;
        }
        if (::fstat(fd_, &info_) != 0) {
            Fail("cannot open " + Quoted(name_) + ": " + SystemError(errno));
            return false;
        }
        if (S_ISDIR(info_.st_mode)) {
            Fail("cannot open " + Quoted(name_) + ": it is a folder");
            return false;
        }
        return true;
    }
    // Bytes read, 0 at the end, -1 after saying why.
    ssize_t Read(char* data, std::size_t size) {
        ssize_t got;
        do {
            got = ::read(fd_, data, size);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            Fail("cannot read " + Quoted(name_) + ": " + SystemError(errno));
        }
        return got;
    }
    const QByteArray& Name() const { return name_; }
    // True when `path` names this very file (the same device and inode).
    bool IsFile(const QByteArray& path) const {
        struct stat other {};
        return ::stat(path.constData(), &other) == 0 && other.st_dev == info_.st_dev &&
               other.st_ino == info_.st_ino;
    }

private:
    QByteArray name_;
    int fd_ = -1;
    struct stat info_ {};
};

// Where a command's text goes: standard output, or a file written safely (whole or not at all).
class Output {
public:
    // `name` empty: standard output.
    Output(const QByteArray& name, bool force)
        : name_(name),
          file_(name.isEmpty() ? nullptr
                               : std::make_unique<SafeFileWriter>(
                                     name, force ? SafeFileWriter::Existing::Replace
                                                 : SafeFileWriter::Existing::Keep)) {
        buffer_.reserve(kWriteChunk + 4096);
    }

    // False after saying why.
    bool Open() {
        if (file_ && !file_->Open()) {
            return Refused();
        }
        return true;
    }
    // Buffers bytes, writing them out a chunk at a time; false after saying why.
    bool Append(std::string_view bytes) {
        buffer_.append(bytes);
        return buffer_.size() < kWriteChunk || Flush();
    }
    std::string& Buffer() { return buffer_; }
    bool FlushIfFull() { return buffer_.size() < kWriteChunk || Flush(); }
    // Writes what is left and ends the output: the file takes its place, standard output is
    // closed (where a delayed write error shows). False after saying why.
    bool Finish() {
        if (!Flush()) {
            return false;
        }
        if (file_) {
            return file_->Commit() || Refused();
        }
        if (::close(STDOUT_FILENO) != 0 && errno != EINTR) {
            Fail("cannot write to standard output: " + SystemError(errno));
            return false;
        }
        return true;
    }

private:
    bool Flush() {
        if (failed_) {
            return false;
        }
        bool ok = true;
        if (file_) {
            ok = file_->Write(buffer_) || Refused();
        } else if (!WriteAll(STDOUT_FILENO, buffer_.data(), buffer_.size())) {
            Fail("cannot write to standard output: " + SystemError(errno));
            ok = false;
        }
        buffer_.clear();
        failed_ = !ok;
        return ok;
    }
    bool Refused() {
        failed_ = true;
        if (file_->GetFailure() == SafeFileWriter::Failure::Exists) {
            Fail(Quoted(name_) + " exists; give --force to replace it");
        } else {
            Fail("cannot write " + Quoted(name_) + ": " + L(file_->Reason()));
        }
        return false;
    }

    QByteArray name_;
    std::unique_ptr<SafeFileWriter> file_;
    std::string buffer_;
    bool failed_ = false;
};

// The text of a Windows-1251 character for a message; a control byte only by its code.
QByteArray Describe(unsigned char code) {
    const QByteArray hex = "0x" + QByteArray::number(code, 16).rightJustified(2, '0');
    const std::optional<char16_t> ch = Cp1251ToUnicode(code);
    if (!ch || code < 0x20 || code == 0x7F) {
        return "byte " + hex;
    }
    return '\'' + L(QString(QChar(*ch))) + "' (" + hex + ')';
}

// The same for a character of a text read as UTF-8.
QByteArray Describe(char16_t ch) {
    const std::optional<unsigned char> code = UnicodeToCp1251(ch);
    if (code) {
        return Describe(*code);
    }
    return "U+" + QByteArray::number(ch, 16).rightJustified(4, '0');
}

QByteArray Reason(const LineReport& report) {
    switch (report.problem) {
        case LineProblem::BadHeader:
            return "the first line is not the header \"OK\"; nothing is read";
        case LineProblem::NoComma:
            return "no comma between word and hint";
        case LineProblem::NotUpperLetter:
            return "character " + QByteArray::number(report.position + 1) + " of the word, " +
                   Describe(report.byte) + ", is not an upper-case letter";
        case LineProblem::NoListForLength:
            return "a word of " + QByteArray::number(report.length) +
                   " letters; no list holds that length";
    }
    return {};
}

// The words of one list as they come, and the lines of each word that comes more than once:
// a flat hash table of the words packed (PackWord; the reader lets only upper-case letters
// through), so that a million words cost a million probes and little memory.
class RepeatFinder {
public:
    explicit RepeatFinder(std::size_t length) : length_(length) { Rehash(1024); }

    void Add(std::string_view word, std::int64_t line) {
        ++count_;
        const PackedWord packed = PackWord(word).value_or(PackedWord{});
        std::size_t at = HashPackedWord(packed) & mask_;
        while (slots_[at].firstLine != 0) {
            Slot& slot = slots_[at];
            if (slot.word == packed) {
                if (slot.group == 0) {
                    groups_.push_back({slot.firstLine, packed, {}});
                    slot.group = static_cast<std::uint32_t>(groups_.size());
                }
                groups_[slot.group - 1].lines.push_back(line);
                return;
            }
            at = (at + 1) & mask_;
        }
        slots_[at] = {packed, 0, line};
        if (++used_ * 2 > slots_.size()) {
            Rehash(slots_.size() * 2);
        }
    }

    std::int64_t Count() const { return count_; }

    // Calls f(word, first line, later lines or null) for each word once.
    template <class F>
    void ForEachWord(F&& f) const {
        for (const Slot& slot : slots_) {
            if (slot.firstLine != 0) {
                f(UnpackWord(slot.word, length_), slot.firstLine,
                  slot.group ? &groups_[slot.group - 1].lines : nullptr);
            }
        }
    }

    // Appends "WORD: lines A, B…" for each repeated word, in the order of their first lines.
    bool Report(Output& out) const;

private:
    struct Slot {
        PackedWord word;
        std::uint32_t group = 0;     // 1 + the index of its group once the word repeats
        std::int64_t firstLine = 0;  // 0: an empty slot (line 1 is the header)
    };
    struct Group {
        std::int64_t firstLine;
        PackedWord word;
        std::vector<std::int64_t> lines;  // after the first
    };

    void Rehash(std::size_t size) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        for (const Slot& slot : old) {
            if (slot.firstLine != 0) {
                std::size_t at = HashPackedWord(slot.word) & mask_;
                while (slots_[at].firstLine != 0) {
                    at = (at + 1) & mask_;
                }
                slots_[at] = slot;
            }
        }
    }

    std::size_t length_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
    std::int64_t count_ = 0;
    std::vector<Group> groups_;
};

// A dictionary file's records by list (or, to check it, its words), and its rejected lines
// reported as they come.
class Collect final : public DictionarySink {
public:
    Collect(QByteArray name, bool wordsOnly) : name_(std::move(name)), wordsOnly_(wordsOnly) {
        if (wordsOnly_) {
            for (PageIndex page = 0; page < kPageCount; ++page) {
                words.emplace_back(static_cast<std::size_t>(WordLength(page)));
            }
        }
    }

    void Record(PageIndex page, std::string_view entry, std::int64_t line) override {
        if (wordsOnly_) {
            words[static_cast<std::size_t>(page)].Add(
                entry.substr(0, static_cast<std::size_t>(WordLength(page))), line);
        } else {
            lists[static_cast<std::size_t>(page)].Append(entry);
        }
    }
    void Problem(const LineReport& report) override {
        ++rejected;
        Say(name_ + ':' + QByteArray::number(report.line) + ": " + Reason(report));
    }

    std::array<WordList, kPageCount> lists;
    std::vector<RepeatFinder> words;  // of each list, when checking
    std::int64_t rejected = 0;

private:
    QByteArray name_;
    bool wordsOnly_;
};

// Reads a dictionary file into `collect`; false after saying why it could not be read.
bool ReadDictionary(Input& input, Collect& collect) {
    DictionaryParser parser(collect);
    std::vector<char> buffer(kReadChunk);
    while (!parser.Ended()) {
        const ssize_t got = input.Read(buffer.data(), buffer.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        parser.Feed(buffer.data(), static_cast<std::size_t>(got));
    }
    parser.Finish();
    return true;
}

// The start of a command that reads a dictionary file: its arguments parsed and the file read,
// or the exit status when the command ends here (after its help, or a usage or file error).
std::optional<int> ReadCommand(const std::vector<QByteArray>& args, const QByteArray& command,
                               bool outputs, const char* help, Arguments& a,
                               std::unique_ptr<Input>& input, std::unique_ptr<Collect>& collect,
                               const std::function<bool(const Arguments&)>& beforeReading = {}) {
    const std::optional<Arguments> parsed = Parse(args, command, outputs, false);
    if (!parsed) {
        return kUsage;
    }
    a = *parsed;
    if (a.help) {
        return WriteAll(STDOUT_FILENO, help, std::strlen(help))
                   ? kOk
                   : Fail("cannot write to standard output: " + SystemError(errno));
    }
    if (beforeReading && !beforeReading(a)) {
        return kUsage;
    }
    input = std::make_unique<Input>(a.input);
    if (!input->Open()) {
        return kUsage;
    }
    if (!a.output.isEmpty() && input->IsFile(a.output)) {
        return Fail(Quoted(a.output) + " is the input file; it is never replaced");
    }
    collect = std::make_unique<Collect>(a.input, command == "check");
    if (!ReadDictionary(*input, *collect)) {
        return kUsage;
    }
    return std::nullopt;
}

// Appends "WORD: line L" or, with more lines, "WORD: lines L, M…"; false when the output
// could not be written.
bool AppendWordLines(std::string_view word, std::int64_t firstLine,
                     const std::vector<std::int64_t>* more, Output& out) {
    std::string& text = out.Buffer();
    AppendCp1251AsUtf8(word, text);
    const bool several = more && !more->empty();
    text += (several ? ": lines " : ": line ") + std::to_string(firstLine);
    if (several) {
        for (const std::int64_t line : *more) {
            text += ", " + std::to_string(line);
        }
    }
    text += '\n';
    return out.FlushIfFull();
}

bool RepeatFinder::Report(Output& out) const {
    std::vector<const Group*> order;
    order.reserve(groups_.size());
    for (const Group& group : groups_) {
        order.push_back(&group);
    }
    std::sort(order.begin(), order.end(),
              [](const Group* a, const Group* b) { return a->firstLine < b->firstLine; });
    for (const Group* group : order) {
        if (!AppendWordLines(UnpackWord(group->word, length_), group->firstLine, &group->lines,
                             out)) {
            return false;
        }
    }
    return true;
}

int Dump(const std::vector<QByteArray>& args) {
    Arguments a;
    std::unique_ptr<Input> input;
    std::unique_ptr<Collect> collect;
    if (const std::optional<int> status =
            ReadCommand(args, "dump", true, kDumpHelp, a, input, collect)) {
        return *status;
    }
    Output out(a.output, a.force);
    if (!out.Open()) {
        return kUsage;
    }
    for (PageIndex page = 0; page < kPageCount; ++page) {
        const WordList& list = collect->lists[static_cast<std::size_t>(page)];
        // The reader lets only words of the list's length in: the ";" after them is known.
        const auto length = static_cast<std::size_t>(WordLength(page));
        for (int row = 0; row < list.Count(); ++row) {
            // The record form of the file: the entry with its first ";" as ",".
            const std::string_view entry = list.Get(row);
            std::string& text = out.Buffer();
            const std::size_t start = text.size();
            if (a.encoding == Encoding::Cp1251) {
                text.append(entry);
            } else {
                AppendCp1251AsUtf8(entry, text);  // the word's letters take two bytes each
            }
            text[start + (a.encoding == Encoding::Cp1251 ? length : 2 * length)] = ',';
            text.push_back('\n');
            if (!out.FlushIfFull()) {
                return kUsage;
            }
        }
    }
    if (!out.Finish()) {
        return kUsage;
    }
    return collect->rejected > 0 ? kRejectedLines : kOk;
}

// The words of a checked file that the Russian dictionary does not know, as
// "not in the Russian dictionary: N" and a line "WORD: line L" (or "lines L, M") each, in the
// order of their first lines. Each word is judged once however often it stands, the words
// shared out among the spellers, one a thread.
bool ReportSpelling(const std::vector<RepeatFinder>& lists,
                    const std::vector<std::unique_ptr<Speller>>& spellers, Output& out) {
    struct Word {
        std::int64_t firstLine;
        std::string word;
        const std::vector<std::int64_t>* more;
    };
    std::vector<Word> words;
    for (const RepeatFinder& list : lists) {
        list.ForEachWord([&](const std::string& word, std::int64_t firstLine,
                             const std::vector<std::int64_t>* more) {
            words.push_back({firstLine, word, more});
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

int Check(const std::vector<QByteArray>& args) {
    Arguments a;
    std::unique_ptr<Input> input;
    std::unique_ptr<Collect> collect;
    // The dictionary loads (a tenth of a second) while the file is read, once for each core
    // (four at most): each thread that judges words needs its own.
    std::vector<std::unique_ptr<Speller>> spellers(
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4));
    std::vector<std::thread> loading;
    const auto joinLoading = [&loading] {
        for (std::thread& thread : loading) {
            thread.join();
        }
        loading.clear();
    };
    const auto joiner = qScopeGuard(joinLoading);
    const auto startSpelling = [&](const Arguments& parsed) {
        if (!parsed.spelling) {
            return true;
        }
        SpellingLookup lookup = FindRussianDictionary(SpellingSearchPath());
        if (!lookup.files) {
            Say("tvgtool: spelling is off: " + QByteArray::fromStdString(lookup.problem));
            return false;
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
        return true;
    };
    if (const std::optional<int> status =
            ReadCommand(args, "check", false, kCheckHelp, a, input, collect, startSpelling)) {
        return *status;
    }
    Output out({}, false);
    for (PageIndex page = 0; page < kPageCount; ++page) {
        out.Append(std::to_string(WordLength(page)) + " letters: " +
                   std::to_string(collect->words[static_cast<std::size_t>(page)].Count()) + "\n");
    }
    for (const RepeatFinder& words : collect->words) {
        if (!words.Report(out)) {
            return kUsage;
        }
    }
    if (a.spelling) {
        joinLoading();
        if (std::any_of(spellers.begin(), spellers.end(), [](const auto& s) { return !s; })) {
            return Fail("spelling is off: the Russian dictionary could not be loaded");
        }
        if (!ReportSpelling(collect->words, spellers, out)) {
            return kUsage;
        }
    }
    if (!out.Finish()) {
        return kUsage;
    }
    return collect->rejected > 0 ? kRejectedLines : kOk;
}

// One line of a word list, judged; the reason when it is refused.
// `raw` holds the line's bytes when it was read as Windows-1251, one a character: a refused
// character is then named by its byte.
std::optional<QByteArray> PackLine(const QString& line, std::string_view raw, bool yo,
                                   WordEntry& entry, PageIndex& page) {
    const auto describe = [&](qsizetype i) {
        return raw.empty() ? Describe(line[i].unicode())
                           : Describe(static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]));
    };
    const qsizetype comma = line.indexOf(u',');
    if (comma < 0) {
        return QByteArray("no comma between word and hint");
    }
    std::string word;
    for (qsizetype i = 0; i < comma; ++i) {
        char16_t ch = line[i].unicode();
        if (yo && (ch == u'Ё' || ch == u'ё')) {
            ch = u'Е';
        }
        if (ch >= u'а' && ch <= u'я') {
            ch = static_cast<char16_t>(ch - (u'а' - u'А'));
        }
        if (ch < u'А' || ch > u'Я') {
            QByteArray why = "character " + QByteArray::number(i + 1) + " of the word, " +
                             describe(i) + ", is not a Cyrillic letter";
            if (ch == u'Ё' || ch == u'ё') {
                why += " (--yo turns it into " + L(QStringLiteral("'Е'")) + ')';
            }
            return why;
        }
        word.push_back(static_cast<char>(*UnicodeToCp1251(ch)));
    }
    const std::optional<PageIndex> list = PageIndexForWordLength(word.size());
    if (!list) {
        return "a word of " + QByteArray::number(word.size()) +
               " letters; no list holds that length";
    }
    const QStringView hintText = QStringView(line).mid(comma + 1);
    if (hintText.isEmpty()) {
        return QByteArray("the hint is empty");
    }
    std::string hint;
    hint.reserve(static_cast<std::size_t>(hintText.size()));
    for (qsizetype i = 0; i < hintText.size(); ++i) {
        const char16_t ch = hintText[i].unicode();
        const std::optional<unsigned char> code = UnicodeToCp1251(ch);
        if (!code || !IsHintCode(*code)) {
            return "character " + QByteArray::number(i + 1) + " of the hint, " +
                   describe(comma + 1 + i) +
                   (code ? QByteArray(", is a control character, which a hint may not hold")
                         : QByteArray(", has no Windows-1251 code"));
        }
        hint.push_back(static_cast<char>(*code));
    }
    entry = JoinEntry(word, hint);
    page = *list;
    return std::nullopt;
}

// PackLine() for a line that is all Windows-1251 bytes and acceptable: true with the entry
// made; false for any line that PackLine() would refuse (and some it would skip).
bool PackBytes(std::string_view line, bool yo, WordEntry& entry) {
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos || !PageIndexForWordLength(comma) ||
        comma + 1 == line.size()) {
        return false;
    }
    entry.assign(line);
    for (std::size_t i = 0; i < comma; ++i) {
        auto code = static_cast<unsigned char>(entry[i]);
        if (yo && (code == 0xA8 || code == 0xB8)) {  // Ё, ё
            code = 0xC5;                             // Е
        }
        if (code >= 0xE0) {
            code = static_cast<unsigned char>(code - 0x20);
        }
        if (!IsUpperLetter(code)) {
            return false;
        }
        entry[i] = static_cast<char>(code);
    }
    entry[comma] = ';';
    for (std::size_t i = comma + 1; i < entry.size(); ++i) {
        if (!IsHintCode(static_cast<unsigned char>(entry[i]))) {
            return false;
        }
    }
    return true;
}

int Pack(const std::vector<QByteArray>& args) {
    const std::optional<Arguments> a = Parse(args, "pack", true, true);
    if (!a) {
        return kUsage;
    }
    if (a->help) {
        return WriteAll(STDOUT_FILENO, kPackHelp, std::strlen(kPackHelp))
                   ? kOk
                   : Fail("cannot write to standard output: " + SystemError(errno));
    }
    if (a->output.isEmpty()) {
        return Fail("pack: no output file; give one with -o OUT.tvg");
    }
    Input input(a->input);
    if (!input.Open()) {
        return kUsage;
    }
    if (input.IsFile(a->output)) {
        return Fail(Quoted(a->output) + " is the input file; it is never replaced");
    }
    struct stat existing {};
    if (!a->force && ::lstat(a->output.constData(), &existing) == 0) {
        return Fail(Quoted(a->output) + " exists; give --force to replace it");
    }
    Dictionary dictionary;
    std::int64_t rejected = 0;
    std::int64_t number = 0;
    std::string fast;
    WordEntry accepted;
    const auto judge = [&](std::string_view raw) {
        ++number;
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        if (number == 1 && a->encoding == Encoding::Utf8 && raw.substr(0, 3) == "\xEF\xBB\xBF") {
            raw.remove_prefix(3);
        }
        // Most lines take the fast path: their Windows-1251 bytes straight from the text,
        // judged as bytes. A line it refuses goes the way through QString, which has every
        // message; both accept exactly the same lines.
        fast.clear();
        if (a->encoding == Encoding::Cp1251 ? (fast.assign(raw), true) : Utf8ToCp1251(raw, fast)) {
            if (PackBytes(fast, a->yo, accepted)) {
                dictionary.Append(*PageIndexForWordLength(accepted.find(';')), accepted);
                return;
            }
        }
        QString line;
        if (a->encoding == Encoding::Utf8) {
            line = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
            if (line.contains(QChar::ReplacementCharacter) &&
                raw.find("\xEF\xBF\xBD") == std::string_view::npos) {
                Say(input.Name() + ':' + QByteArray::number(number) +
                    ": the line is not valid UTF-8");
                ++rejected;
                return;
            }
        } else {
            line = DecodeCp1251(raw);
        }
        if (line.trimmed().isEmpty()) {
            return;
        }
        WordEntry entry;
        PageIndex page = 0;
        if (const std::optional<QByteArray> why =
                PackLine(line, a->encoding == Encoding::Cp1251 ? raw : std::string_view(), a->yo,
                         entry, page)) {
            Say(input.Name() + ':' + QByteArray::number(number) + ": " + *why);
            ++rejected;
            return;
        }
        dictionary.Append(page, entry);
    };
    // Line by line, as the input comes: a line is held only until its end.
    std::vector<char> buffer(kReadChunk);
    std::string carry;
    bool tooLong = false;
    for (;;) {
        const ssize_t got = input.Read(buffer.data(), buffer.size());
        if (got < 0) {
            return kUsage;
        }
        if (got == 0) {
            break;
        }
        std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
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
        if (carry.size() + piece.size() > kMaxPackLine) {
            tooLong = true;
            break;
        }
        carry.append(piece);
    }
    if (tooLong) {
        Say(input.Name() + ':' + QByteArray::number(number + 1) + ": the line is longer than " +
            QByteArray::number(static_cast<qulonglong>(kMaxPackLine)) +
            " bytes, more than pack holds; nothing after it is read");
        ++rejected;
    } else if (!carry.empty()) {
        judge(carry);
    }
    if (rejected > 0) {
        Say("tvgtool: " + QByteArray::number(rejected) + " line(s) rejected; " + Quoted(a->output) +
            " was not written");
        return kRejectedLines;
    }
    const WriteResult result = WriteDictionaryFile(
        a->output, dictionary,
        a->force ? SafeFileWriter::Existing::Replace : SafeFileWriter::Existing::Keep);
    if (!result.ok) {
        if (result.failure == SafeFileWriter::Failure::Exists) {
            return Fail(Quoted(a->output) + " exists; give --force to replace it");
        }
        return Fail("cannot write " + Quoted(a->output) + ": " + L(result.reason));
    }
    return kOk;
}

int Run(int argc, char* argv[]) {
    std::vector<QByteArray> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    if (args.empty()) {
        WriteAll(STDERR_FILENO, kUsageText, std::strlen(kUsageText));
        return kUsage;
    }
    const QByteArray command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h") {
        return WriteAll(STDOUT_FILENO, kUsageText, std::strlen(kUsageText))
                   ? kOk
                   : Fail("cannot write to standard output: " + SystemError(errno));
    }
    if (command == "--version") {
        static const char kVersion[] = "tvgtool " TVG_VERSION "\n";
        return WriteAll(STDOUT_FILENO, kVersion, std::strlen(kVersion))
                   ? kOk
                   : Fail("cannot write to standard output: " + SystemError(errno));
    }
    if (command == "dump") {
        return Dump(args);
    }
    if (command == "pack") {
        return Pack(args);
    }
    if (command == "check") {
        return Check(args);
    }
    return Fail((command.startsWith('-') ? "unknown option " : "unknown command ") +
                Quoted(command) + " (see 'tvgtool --help')");
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::length_error&) {
        return Fail("a list would hold more entries than it can");
    }
}
