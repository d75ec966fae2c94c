#pragma once

// What tvgtool's commands share: exit statuses, messages, the command line of a command, its
// input and its output. Each command lives in a file of its own; main.cpp picks one.
//
// File names are passed through as the bytes they are; every write is checked, and a failure
// of any kind is a message on standard error and exit status 2.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include "DictionaryFile.h"
#include "SafeFile.h"
#include "TextLines.h"

namespace tvgtool {

inline constexpr int kOk = 0;
inline constexpr int kRejectedLines = 1;
inline constexpr int kUsage = 2;

inline constexpr std::size_t kReadChunk = std::size_t{1} << 20;
inline constexpr std::size_t kWriteChunk = std::size_t{256} << 10;
// The longest line pack holds; a longer one ends its reading (standard input may never end).
// Dump writes no longer line.
inline constexpr std::size_t kMaxTextLine = std::size_t{256} << 20;

// Text for the terminal, in the locale's encoding.
QByteArray L(const QString& text);
QByteArray Quoted(const QByteArray& name);
QByteArray SystemError(int error);

// "-" as a file name: standard input or output, as command-line tools take it. A file of that
// name is "./-".
inline bool IsStandardStream(const QByteArray& name) {
    return name == "-";
}
// A file as messages name it: 'NAME', or "standard input" for "-".
QByteArray Described(const QByteArray& name);

// Writes all bytes to a descriptor, waiting where it is non-blocking; false with errno set.
bool WriteAll(int fd, const char* data, std::size_t size);
// One line on standard error; where that fails there is nobody left to tell.
void Say(const QByteArray& line);
// "tvgtool: TEXT" on standard error; returns kUsage.
int Fail(const QByteArray& text);
// Writes a help text to standard output; the exit status.
int WriteHelp(const QByteArray& text);

// The command line of one command: its files (as the system's bytes) and options.
struct Arguments {
    QByteArray input;                // the first file; "-": standard input
    std::vector<QByteArray> inputs;  // every file given, in order (input is the first)
    QByteArray program;              // the program as it was run (argv[0])
    QByteArray output;               // empty when not given; "-": standard output
    TextEncoding encoding = TextEncoding::Utf8;
    bool encodingGiven = false;  // --encoding was given; else pack finds it from the text
    bool yo = false;
    bool force = false;
    bool spelling = false;

    bool ToStandardOutput() const { return output.isEmpty() || IsStandardStream(output); }
};

// One option of a command, for its parser and its help.
struct OptionEntry {
    const char* names;  // "o,output": the one-letter name first, where there is one
    const char* value;  // the value's name in the help; nullptr for an option without one
    const char* text;   // the help's description; "\n" starts another line of it
};

// A command: its name, its help and what runs it.
struct Command {
    const char* name;
    const char* synopsis;                  // after "Usage: tvgtool NAME "
    const char* summary;                   // what "tvgtool --help" says of it, under the synopsis
    const char* about;                     // the help's text between the usage and the options
    std::span<const OptionEntry> options;  // -h, --help comes with every command
    int (*run)(Arguments& a);              // the exit status
    int files = 1;                         // the files it takes, exactly
    const char* fileNames = nullptr;       // their names in "expects FILES", when more than one
};

extern const Command kCheckCommand;
extern const Command kDiffCommand;
extern const Command kDumpCommand;
extern const Command kGitSetupCommand;
extern const Command kMergeCommand;
extern const Command kPackCommand;
extern const Command kTextconvCommand;

// The command's whole help, as "tvgtool NAME --help" and "tvgtool help NAME" print it.
QByteArray HelpText(const Command& command);

// Parses the arguments after the command's name (the system's bytes, one Latin-1 character a
// byte, so that any file name comes back as it was). The exit status when the command ends
// here: after its help, or after saying what is wrong.
std::optional<int> ParseCommand(const Command& command, const QStringList& args, Arguments& a);

// What QCommandLineParser found wrong with `args` (the arguments it parsed, after the program's
// name), each option named as it was typed: "unknown option '--frob'".
QByteArray ParseProblem(const QCommandLineParser& parser, const QStringList& args);

// A file opened for reading, by its name's bytes; "-" is standard input.
class Input {
public:
    explicit Input(QByteArray name) : name_(std::move(name)) {}
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // False after saying why; also for a file with an interrupted save pending.
    bool Open();
    // Bytes read, 0 at the end, -1 after saying why.
    ssize_t Read(char* data, std::size_t size);
    // The name as given ("-" for standard input): the FILE of FILE:LINE: reason.
    const QByteArray& Name() const { return name_; }
    // True when `path` names this very file (the same device and inode).
    bool IsFile(const QByteArray& path) const;
    // True when standard output is this very file (opened for appending, say).
    bool IsStandardOutput() const;
    // The size of a regular file, as it was when opened; nothing for anything else.
    std::optional<std::size_t> RegularSize() const;
    int Descriptor() const { return fd_; }
    // Says that a read of the input failed, as Read() does.
    void SayReadError(int error) const;

private:
    QByteArray name_;
    int fd_ = -1;
    struct stat info_ {};
};

// Where a command's text goes: standard output, or a file written safely (whole or not at all).
class Output {
public:
    // `name` empty or "-": standard output.
    Output(const QByteArray& name, bool force);

    // False after saying why.
    bool Open();
    // Buffers bytes, writing them out a chunk at a time; false after saying why.
    bool Append(std::string_view bytes) {
        buffer_.append(bytes);
        return buffer_.size() < kWriteChunk || Flush();
    }
    // Writes bytes after those buffered, as they are where there are many of them.
    bool Write(std::string_view bytes);
    std::string& Buffer() { return buffer_; }
    bool FlushIfFull() { return buffer_.size() < kWriteChunk || Flush(); }
    // Writes what is left and ends the output: the file takes its place, standard output is
    // closed (where a delayed write error shows). False after saying why.
    bool Finish();

private:
    bool Flush();
    bool Refused();

    QByteArray name_;
    std::unique_ptr<SafeFileWriter> file_;
    std::string buffer_;
    bool failed_ = false;
};

// Why the reader refused a line of a dictionary file, as the messages below say it.
QByteArray LineReason(const LineReport& report);

// Reports the rejected lines of a dictionary file on standard error, as FILE:LINE: reason.
class LineReporter {
public:
    explicit LineReporter(QByteArray name) : name_(std::move(name)) {}
    // A line the reader refused.
    void Problem(const LineReport& report);
    // A line that the command itself refuses.
    void Refuse(std::int64_t line, const QByteArray& reason);
    std::int64_t Rejected() const { return rejected_; }

private:
    QByteArray name_;
    std::int64_t rejected_ = 0;
};

// True, after saying so, when the command's output is its input: the file -o names, or standard
// output opened onto the input file.
bool RefuseOutputOntoInput(const Arguments& a, const Input& input);

}  // namespace tvgtool
