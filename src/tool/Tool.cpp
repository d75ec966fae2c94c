/*
 * Carries a command from its arguments to its exit status: ParseCommand fills an Arguments or
 * returns the status that ends the command, Input reads the file and Output collects the text to
 * write. Input::Open() has to succeed before the input is read or compared with the output, since
 * the descriptor and the device and inode come from it. Output passes its buffer on to a
 * descriptor or a SafeFileWriter, and nothing is complete until Finish(). Failures are told where
 * they are found, through Fail(), so callers only pass on the false or the kUsage they get.
 */
#include "Tool.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QByteArrayList>

namespace tvgtool {

QByteArray LineReason(const LineReport& report) {
    switch (report.problem) {
        case LineProblem::BadHeader:
            return "the first line is not the header \"OK\"; nothing is read";
        case LineProblem::NoComma:
            return "no comma between word and hint";
        case LineProblem::NotUpperLetter:
            return "character " + QByteArray::number(report.position + 1) + " of the word, " +
                   L(DescribeCp1251Code(report.byte)) + ", is not an upper-case letter";
        case LineProblem::NoListForLength:
            return "a word of " + QByteArray::number(report.length) +
                   " letters; no list holds that length";
    }
    return {};
}

QByteArray L(const QString& text) {
    return text.toLocal8Bit();
}

QByteArray Quoted(const QByteArray& name) {
    return '\'' + name + '\'';
}

// The QByteArray copies the text, since a later strerror() may reuse its buffer.
QByteArray SystemError(int error) {
    return QByteArray(std::strerror(error));
}

// One write() may take only part of the bytes, so the loop moves on by what was taken: of 10 bytes
// with 4 taken, the next call offers the other 6. A size of 0 writes nothing and succeeds.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            // A signal came before any byte was written; the same bytes are offered again.
            if (errno == EINTR) {
                continue;
            }
            // A non-blocking descriptor is full. poll() waits without a time limit, and its result
            // needs no check, as the next write() shows how things stand.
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

void Say(const QByteArray& line) {
    // Joined with its newline first, so that both go out in one piece and not as two writes that
    // another process's messages could come between.
    const QByteArray text = line + '\n';
    WriteAll(STDERR_FILENO, text.constData(), static_cast<std::size_t>(text.size()));
}

// Functions that return an exit status can return this call directly; those that return bool
// ignore its value and return false themselves.
int Fail(const QByteArray& text) {
    Say("tvgtool: " + text);
    return kUsage;
}

QByteArray Described(const QByteArray& name) {
    return IsStandardStream(name) ? QByteArray("standard input") : Quoted(name);
}

int WriteHelp(const QByteArray& text) {
    return WriteAll(STDOUT_FILENO, text.constData(), static_cast<std::size_t>(text.size()))
               ? kOk
               : Fail("cannot write to standard output: " + SystemError(errno));
}

namespace {

const OptionEntry kHelpOption{"h,help", nullptr, "show this help"};

// "o,output" gives "o" and "output"; a single name gives a list of one, so front() can be used on
// the result.
QStringList Names(const OptionEntry& option) {
    return QString::fromLatin1(option.names).split(u',');
}

// The option's names as the help shows them: "-o, --output FILE" or "    --force".
QByteArray HelpNames(const OptionEntry& option) {
    const QStringList names = Names(option);
    QByteArrayList typed;
    for (const QString& name : names) {
        typed.push_back((name.size() == 1 ? "-" : "--") + name.toLatin1());
    }
    // An option without a one-letter name gets four spaces, the width of "-h, ", so that the long
    // names stand under each other.
    QByteArray text = (names.front().size() > 1 ? "    " : "") + typed.join(", ");
    if (option.value) {
        text += QByteArray(" ") + option.value;
    }
    return text;
}

// The command's options and -h, --help.
std::vector<OptionEntry> AllOptions(const Command& command) {
    // The parser and the help text both take their options from here, so an option that is parsed
    // is also listed.
    std::vector<OptionEntry> options(command.options.begin(), command.options.end());
    options.push_back(kHelpOption);
    return options;
}

// An option that QCommandLineParser names without its dashes, as it was typed: "--name" when
// some argument before "--" is that long option, else "-name".
QByteArray AsTyped(const QString& name, const QStringList& args) {
    const QString longForm = QStringLiteral("--") + name;
    for (const QString& arg : args) {
        // What follows "--" is a file name, even if it looks like the option.
        if (arg == QStringLiteral("--")) {
            break;
        }
        // The "=" is part of the comparison so that "--frob=1" matches the name "frob" but
        // "--frobnicate" does not.
        if (arg == longForm || arg.startsWith(longForm + u'=')) {
            return longForm.toLatin1();
        }
    }
    return '-' + name.toLatin1();
}

// The option between the first two quotes of a text.
QByteArray QuotedPart(const QString& text) {
    // Without a quote `open` is -1 and the second search starts at 0; the test below then gives an
    // empty result, as it does for a quote that is never closed.
    const qsizetype open = text.indexOf(u'\'');
    const qsizetype close = text.indexOf(u'\'', open + 1);
    return open < 0 || close < 0 ? QByteArray() : text.mid(open + 1, close - open - 1).toLatin1();
}

}  // namespace

QByteArray ParseProblem(const QCommandLineParser& parser, const QStringList& args) {
    // Asked first, because these names come without dashes and need AsTyped, while the error texts
    // read below already hold the option with its dashes.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        return "unknown option " + Quoted(AsTyped(unknown.front(), args));
    }
    // Otherwise QCommandLineParser's own texts, in English (tvgtool loads no translation), name
    // the option as it was typed.
    const QString error = parser.errorText();
    const QByteArray option = QuotedPart(error);
    if (error.startsWith(QStringLiteral("Missing value after"))) {
        const QByteArray needs = option == "-o" || option == "--output" ? "a file name"
                                 : option == "--encoding"               ? "utf-8 or cp1251"
                                                                        : "a value";
        return "option " + Quoted(option) + " needs " + needs;
    }
    if (error.startsWith(QStringLiteral("Unexpected value after"))) {
        return "option " + Quoted(option) + " takes no value";
    }
    // Any other text is fitted into the middle of a message: its full stop goes, since " (see
    // ...)" may follow, and its first letter becomes small, since the command's name may stand
    // before it. The test for an empty text guards text[0].
    QByteArray text = error.toLatin1();
    if (text.endsWith('.')) {
        text.chop(1);
    }
    if (!text.isEmpty()) {
        text[0] = static_cast<char>(QChar::toLower(static_cast<char32_t>(text[0])));
    }
    return text;
}

// Goes over the options twice, first for the widest names and then to write them. If the widest is
// "-o, --output FILE", 17 characters, every description starts after 21: two spaces before the
// names and two after the widest. Further lines of a description are indented by the same 21.
QByteArray HelpText(const Command& command) {
    const std::vector<OptionEntry> options = AllOptions(command);
    qsizetype width = 0;
    for (const OptionEntry& option : options) {
        width = std::max(width, HelpNames(option).size());
    }
    QByteArray text = QByteArray("Usage: tvgtool ") + command.name +
                      (*command.synopsis ? " " : "") + command.synopsis + "\n\n" + command.about +
                      "\nOptions:\n";
    const QByteArray indent(width + 4, ' ');
    for (const OptionEntry& option : options) {
        text += "  " + HelpNames(option).leftJustified(width + 2) +
                QByteArray(option.text).replace("\n", "\n" + indent) + '\n';
    }
    return text;
}

std::optional<int> ParseCommand(const Command& command, const QStringList& args, Arguments& a) {
    const QByteArray name = command.name;
    const QByteArray seeHelp = " (see 'tvgtool " + name + " --help')";
    QCommandLineParser parser;
    const std::vector<OptionEntry> options = AllOptions(command);
    for (const OptionEntry& option : options) {
        // An empty value name tells QCommandLineOption that the option takes no value.
        parser.addOption(
            QCommandLineOption(Names(option), QString::fromLatin1(option.text),
                               option.value ? QString::fromLatin1(option.value) : QString()));
    }
    // QCommandLineParser prints a warning when asked about an option it was not given, so the
    // command's own list is asked first wherever an option is not common to all commands.
    const auto has = [&](const char* option) {
        return std::any_of(options.begin(), options.end(), [&](const OptionEntry& entry) {
            return Names(entry).contains(QString::fromLatin1(option));
        });
    };
    // parse() takes the first string as the program's name and skips it; without one, the first
    // real argument would be lost.
    if (!parser.parse(QStringList{QStringLiteral("tvgtool")} + args)) {
        return Fail(name + ": " + ParseProblem(parser, args) + seeHelp);
    }
    // Before the files are counted, so that "tvgtool dump --help" works without a file. An option
    // the parser refuses still comes first.
    if (parser.isSet(QStringLiteral("help"))) {
        return WriteHelp(HelpText(command));
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() < command.files) {
        if (command.files == 1) {
            return Fail(name + ": no input file" + seeHelp);
        }
        return Fail(name + ": expects " + command.fileNames + seeHelp);
    }
    if (files.size() > command.files) {
        // The index is the number of files expected, which is the first one too many: with 2
        // expected and 3 given it is files[2].
        return Fail(name + ": unexpected argument " + Quoted(files[command.files].toLatin1()) +
                    seeHelp);
    }
    for (const QString& file : files) {
        a.inputs.push_back(file.toLatin1());
    }
    // A command that takes no files leaves `inputs` empty, and front() must not be called then.
    if (!a.inputs.empty()) {
        a.input = a.inputs.front();
    }
    if (has("output") && parser.isSet(QStringLiteral("output"))) {
        a.output = parser.value(QStringLiteral("output")).toLatin1();  // the last one given
        // "--output=" gives an empty value. Left alone, it would read as standard output in
        // ToStandardOutput(), though the option was given.
        if (a.output.isEmpty()) {
            return Fail(name + ": option '--output' needs a file name" + seeHelp);
        }
    }
    if (has("encoding") && parser.isSet(QStringLiteral("encoding"))) {
        const QByteArray given = parser.value(QStringLiteral("encoding")).toLatin1();
        // Compared in small letters, so "UTF-8" and "CP1251" are accepted; the message below shows
        // the name as it was given.
        const QByteArray lower = given.toLower();
        a.encodingGiven = true;
        if (lower == "utf-8" || lower == "utf8") {
            a.encoding = TextEncoding::Utf8;
        } else if (lower == "cp1251" || lower == "windows-1251") {
            a.encoding = TextEncoding::Cp1251;
        } else {
            return Fail(name + ": unknown encoding " + Quoted(given) + " (utf-8 or cp1251)");
        }
    }
    a.force = has("force") && parser.isSet(QStringLiteral("force"));
    a.yo = has("yo") && parser.isSet(QStringLiteral("yo"));
    a.spelling = has("spelling") && parser.isSet(QStringLiteral("spelling"));
    // No status means that the command can run; the caller must not run it otherwise, as `a` may
    // be filled only in part.
    return std::nullopt;
}

Input::~Input() {
    // Standard input belongs to the process and stays open; after a failed open() there is nothing
    // to close, as fd_ is negative.
    if (fd_ >= 0 && !IsStandardStream(name_)) {
        ::close(fd_);
    }
}

bool Input::Open() {
    if (IsStandardStream(name_)) {
        fd_ = STDIN_FILENO;
    } else {
        // A file that a save in place left unfinished is read by no command.
        if (const std::optional<InterruptedSave> save = FindInterruptedSave(name_)) {
            Fail(InterruptedSaveReason(*save));
            return false;
        }
        // O_CLOEXEC keeps the descriptor from programs started later, and O_NOCTTY keeps a
        // terminal opened by name from becoming the controlling one.
        fd_ = RetryOnSignal(
            [&] { return ::open(name_.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
        if (fd_ < 0) {
            Fail("cannot open " + Quoted(name_) + ": " + SystemError(errno));
            return false;
        }
    }
    // Asks the descriptor and not the name, so info_ describes the file really opened even if the
    // name has since come to mean another.
    if (::fstat(fd_, &info_) != 0) {
        Fail("cannot open " + Described(name_) + ": " + SystemError(errno));
        return false;
    }
    // open() for reading succeeds on a folder and only read() would fail, so it is refused here
    // with a clear reason.
    if (S_ISDIR(info_.st_mode)) {
        Fail("cannot open " + Described(name_) + ": it is a folder");
        return false;
    }
    return true;
}

// May return fewer bytes than asked for, as read() does; only 0 means the end.
ssize_t Input::Read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t got = RetryOnSignal([&] { return ::read(fd_, data, size); });
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard input may come non-blocking from whoever started us.
            pollfd wait{fd_, POLLIN, 0};
            ::poll(&wait, 1, -1);
            continue;
        }
        if (got < 0) {
            SayReadError(errno);
        }
        return got;
    }
}

void Input::SayReadError(int error) const {
    Fail("cannot read " + Described(name_) + ": " + SystemError(error));
}

// stat() follows symbolic links, so a link to the input counts as the input, and so does a hard
// link. A path that does not exist yet gives false.
bool Input::IsFile(const QByteArray& path) const {
    struct stat other {};
    return ::stat(path.constData(), &other) == 0 && other.st_dev == info_.st_dev &&
           other.st_ino == info_.st_ino;
}

bool Input::IsStandardOutput() const {
    // Only a regular file: standard input and output may well be the same terminal or device.
    struct stat out {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) &&
           out.st_dev == info_.st_dev && out.st_ino == info_.st_ino;
}

// A pipe or a terminal has no size to know beforehand. The file may still grow or shrink after
// Open(), so this is no promise of how much Read() will bring.
std::optional<std::size_t> Input::RegularSize() const {
    if (!S_ISREG(info_.st_mode) || info_.st_size < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(info_.st_size);
}

Output::Output(const QByteArray& name, bool force)
    : name_(name),
      file_(name.isEmpty() || IsStandardStream(name)
                ? nullptr
                : std::make_unique<SafeFileWriter>(name, force ? SafeFileWriter::Existing::Replace
                                                               : SafeFileWriter::Existing::Keep)) {
    // The 4096 bytes beyond the chunk let an Append() run past the limit without moving the
    // buffer: with 262143 bytes held, up to 4097 more still fit.
    buffer_.reserve(kWriteChunk + 4096);
}

bool Output::Open() {
    if (file_ && !file_->Open()) {
        return Refused();
    }
    return true;
}

// Call it once, as the last step: it closes standard output for the whole process. For a file,
// Commit() is reached only when the flush succeeded, so a failed write never gets as far as taking
// the file's place.
bool Output::Finish() {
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

bool Output::Write(std::string_view bytes) {
    // The buffer never grows past its chunk: what does not fit goes after what it holds.
    if (buffer_.size() + bytes.size() <= kWriteChunk) {
        return Append(bytes);
    }
    if (!Flush()) {
        return false;
    }
    // After the flush, less than 64 KiB is copied into the buffer and more goes out directly,
    // saving the copy. With 200 KiB held, 100 KiB more makes 300, over the 256 KiB chunk: the 200
    // are flushed and the 100 written as they are.
    if (bytes.size() < kWriteChunk / 4) {
        return Append(bytes);
    }
    if (file_) {
        return file_->Write(bytes) || Refused();
    }
    if (!WriteAll(STDOUT_FILENO, bytes.data(), bytes.size())) {
        failed_ = true;
        Fail("cannot write to standard output: " + SystemError(errno));
        return false;
    }
    return true;
}

bool Output::Flush() {
    // A failure lasts: no later flush writes bytes after a gap, and Finish() fails too, without a
    // second message.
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

// Always false, so that "write || Refused()" gives the result of the write and tells the reason on
// failure. Only for an output with a file, as it asks file_ for that reason.
bool Output::Refused() {
    failed_ = true;
    if (file_->GetFailure() == SafeFileWriter::Failure::Exists) {
        Fail(Quoted(name_) + " exists; give --force to replace it");
    } else {
        Fail("cannot write " + Quoted(name_) + ": " + L(file_->Reason()));
    }
    return false;
}

void LineReporter::Problem(const LineReport& report) {
    Refuse(report.line, LineReason(report));
}

void LineReporter::Refuse(std::int64_t line, const QByteArray& reason) {
    // Counts every line told here, those of Problem() included, so Rejected() covers both kinds.
    ++rejected_;
    Say(name_ + ':' + QByteArray::number(line) + ": " + reason);
}

// Needs an input already opened. A file named by -o is compared through its path, standard output
// through its descriptor, as a shell's ">>" leaves no name to compare.
bool RefuseOutputOntoInput(const Arguments& a, const Input& input) {
    if (!a.ToStandardOutput() && input.IsFile(a.output)) {
        Fail(Quoted(a.output) + " is the input file; it is never replaced");
        return true;
    }
    if (a.ToStandardOutput() && input.IsStandardOutput()) {
        Fail("standard output is the input file; it is never written to");
        return true;
    }
    return false;
}

}  // namespace tvgtool
