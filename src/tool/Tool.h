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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

#include "DictionaryFile.h"
#include "SafeFile.h"
#include "TextLines.h"

namespace tvgtool {

// The commands, given the arguments after their name; each returns the exit status.
int Check(const std::vector<QByteArray>& args);
int Dump(const std::vector<QByteArray>& args);
int Pack(const std::vector<QByteArray>& args);

inline constexpr int kOk = 0;
inline constexpr int kRejectedLines = 1;
inline constexpr int kUsage = 2;

inline constexpr std::size_t kReadChunk = std::size_t{1} << 20;
inline constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

// Text for the terminal, in the locale's encoding.
QByteArray L(const QString& text);
QByteArray Quoted(const QByteArray& name);
QByteArray SystemError(int error);

// Writes all bytes to a descriptor, waiting where it is non-blocking; false with errno set.
bool WriteAll(int fd, const char* data, std::size_t size);
// One line on standard error; where that fails there is nobody left to tell.
void Say(const QByteArray& line);
// "tvgtool: TEXT" on standard error; returns kUsage.
int Fail(const QByteArray& text);
// Writes a help text to standard output; the exit status.
int WriteHelp(const char* text);

// The command line of one command: its files (as the system's bytes) and options.
struct Arguments {
    QByteArray input;
    QByteArray output;
    TextEncoding encoding = TextEncoding::Utf8;
    bool encodingGiven = false;  // --encoding was given; else pack finds it from the text
    bool yo = false;
    bool force = false;
    bool spelling = false;
    bool help = false;
};

// Parses the arguments after the command's name; nothing (after saying why) when they're wrong.
// `outputs`: the command takes -o, --encoding and --force; `packOptions`: it takes --yo.
std::optional<Arguments> Parse(const std::vector<QByteArray>& args, const QByteArray& command,
                               bool outputs, bool packOptions);
// Parse(), then the help when asked for: the exit status when the command ends there.
std::optional<int> ParseCommand(const std::vector<QByteArray>& args, const QByteArray& command,
                                bool outputs, bool packOptions, const char* help, Arguments& a);

// A file opened for reading, by its name's bytes.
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
    const QByteArray& Name() const { return name_; }
    // True when `path` names this very file (the same device and inode).
    bool IsFile(const QByteArray& path) const;

private:
    QByteArray name_;
    int fd_ = -1;
    struct stat info_ {};
};

// Where a command's text goes: standard output, or a file written safely (whole or not at all).
class Output {
public:
    // `name` empty: standard output.
    Output(const QByteArray& name, bool force);

    // False after saying why.
    bool Open();
    // Buffers bytes, writing them out a chunk at a time; false after saying why.
    bool Append(std::string_view bytes) {
        buffer_.append(bytes);
        return buffer_.size() < kWriteChunk || Flush();
    }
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

// Takes a dictionary file's records (Record() is the command's) and reports its rejected lines
// on standard error as they come, as FILE:LINE: reason.
class ReportingSink : public DictionarySink {
public:
    explicit ReportingSink(QByteArray name) : name_(std::move(name)) {}
    void Problem(const LineReport& report) final;
    std::int64_t Rejected() const { return rejected_; }

private:
    QByteArray name_;
    std::int64_t rejected_ = 0;
};

// Opens the command's input, refuses an output that is the input itself, and reads the input
// as a dictionary file into `sink`; false after saying why.
bool ReadDictionaryInput(const Arguments& a, DictionarySink& sink);

}  // namespace tvgtool
