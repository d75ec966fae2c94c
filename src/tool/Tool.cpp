#include "Tool.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tvgtool {

namespace {

QByteArray Reason(const LineReport& report) {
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

}  // namespace

QByteArray L(const QString& text) {
    return text.toLocal8Bit();
}

QByteArray Quoted(const QByteArray& name) {
    return '\'' + name + '\'';
}

QByteArray SystemError(int error) {
    return QByteArray(std::strerror(error));
}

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

void Say(const QByteArray& line) {
    const QByteArray text = line + '\n';
    WriteAll(STDERR_FILENO, text.constData(), static_cast<std::size_t>(text.size()));
}

int Fail(const QByteArray& text) {
    Say("tvgtool: " + text);
    return kUsage;
}

int WriteHelp(const char* text) {
    return WriteAll(STDOUT_FILENO, text, std::strlen(text))
               ? kOk
               : Fail("cannot write to standard output: " + SystemError(errno));
}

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
            result.encodingGiven = true;
            if (name == "utf-8" || name == "utf8") {
                result.encoding = TextEncoding::Utf8;
            } else if (name == "cp1251" || name == "windows-1251") {
                result.encoding = TextEncoding::Cp1251;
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

std::optional<int> ParseCommand(const std::vector<QByteArray>& args, const QByteArray& command,
                                bool outputs, bool packOptions, const char* help, Arguments& a) {
    const std::optional<Arguments> parsed = Parse(args, command, outputs, packOptions);
    if (!parsed) {
        return kUsage;
    }
    a = *parsed;
    if (a.help) {
        return WriteHelp(help);
    }
    return std::nullopt;
}

Input::~Input() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool Input::Open() {
    // A file that a save in place left unfinished is read by no command.
    if (const std::optional<InterruptedSave> save = FindInterruptedSave(name_)) {
        Fail(InterruptedSaveReason(*save));
        return false;
    }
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

ssize_t Input::Read(char* data, std::size_t size) {
    ssize_t got;
    do {
        got = ::read(fd_, data, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        Fail("cannot read " + Quoted(name_) + ": " + SystemError(errno));
    }
    return got;
}

bool Input::IsFile(const QByteArray& path) const {
    struct stat other {};
    return ::stat(path.constData(), &other) == 0 && other.st_dev == info_.st_dev &&
           other.st_ino == info_.st_ino;
}

Output::Output(const QByteArray& name, bool force)
    : name_(name),
      file_(name.isEmpty()
                ? nullptr
                : std::make_unique<SafeFileWriter>(name, force ? SafeFileWriter::Existing::Replace
                                                               : SafeFileWriter::Existing::Keep)) {
    buffer_.reserve(kWriteChunk + 4096);
}

bool Output::Open() {
    if (file_ && !file_->Open()) {
        return Refused();
    }
    return true;
}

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

bool Output::Flush() {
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

bool Output::Refused() {
    failed_ = true;
    if (file_->GetFailure() == SafeFileWriter::Failure::Exists) {
        Fail(Quoted(name_) + " exists; give --force to replace it");
    } else {
        Fail("cannot write " + Quoted(name_) + ": " + L(file_->Reason()));
    }
    return false;
}

void ReportingSink::Problem(const LineReport& report) {
    ++rejected_;
    Say(name_ + ':' + QByteArray::number(report.line) + ": " + Reason(report));
}

bool ReadDictionaryInput(const Arguments& a, DictionarySink& sink) {
    Input input(a.input);
    if (!input.Open()) {
        return false;
    }
    if (!a.output.isEmpty() && input.IsFile(a.output)) {
        Fail(Quoted(a.output) + " is the input file; it is never replaced");
        return false;
    }
    DictionaryParser parser(sink);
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

}  // namespace tvgtool
