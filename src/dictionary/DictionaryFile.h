#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "Dictionary.h"
#include "FileFingerprint.h"
#include "SafeFile.h"

// The scrambled dictionary file: the line "OK", then one line "WORD,hint" per entry, 13-letter
// words first; every line ends in CR LF, and every content byte is XOR-ed with ScrambleKey.
//
// Any key below 0x20 keeps bits 5 to 7 of a byte, so every code from 0x20 up (all that a word
// or a hint typed by the user can hold) stays at 0x20 or above and can never turn into the line
// end 0x0D or the end-of-data mark 0x1A.
inline constexpr unsigned char ScrambleKey = 0x17;

// XORs every byte with ScrambleKey; its own inverse.
void ScrambleText(char* data, std::size_t size);
std::string ScrambleText(std::string_view text);

// The file's lines as a writer gathers them before one ScrambleText over the whole: the header,
// and an entry's record (the entry with its first ";" turned into ","; an entry without one is
// an empty word and a hint). Each ends in CR LF stored pre-scrambled, which that pass restores.
void AppendFileHeader(std::string& lines);
void AppendFileRecord(std::string& lines, std::string_view entry);

// Shows a message to the user and returns when it has been dismissed.
using ShowInfoFn = std::function<void(const QString& text)>;
// Shows the message of one malformed line; returns false when the user wants to hear of no
// more malformed lines in this reading.
using ShowLineProblemFn = std::function<bool(const QString& text)>;

// The file messages.
QString CannotCreateFileMessage();  // "Не могу создать файл!"
QString CannotOpenFileMessage();    // "Не могу открыть файл!"
QString BadFormatMessage();         // "Неверный формат файла!"

// What is wrong with one line of a dictionary file.
enum class LineProblem {
    BadHeader,        // the first line is not "OK"; nothing after it is read
    NoComma,          // a record without ","
    NotUpperLetter,   // a byte before the first "," that is not an upper-case letter
    NoListForLength,  // a well-formed record whose word length has no list; the editor drops it
};

struct LineReport {
    std::int64_t line = 0;  // 1-based; the header is line 1
    LineProblem problem = LineProblem::BadHeader;
    std::size_t position = 0;  // NotUpperLetter: 0-based offset of the byte in the line
    unsigned char byte = 0;    // NotUpperLetter: the offending byte, unscrambled
    std::size_t length = 0;    // NoListForLength: the word's length
};

// Receives what a DictionaryParser finds, in file order.
class DictionarySink {
public:
    virtual ~DictionarySink() = default;
    // An accepted record: `entry` is "WORD;hint", valid only during the call.
    virtual void Record(PageIndex page, std::string_view entry, std::int64_t line) = 0;
    virtual void Problem(const LineReport& report) = 0;
};

// Reads the bytes of a dictionary file as they arrive, in pieces of any size.
//
// A line ends at CR, which takes one LF right after it along; a lone LF is an ordinary byte.
// The byte 0x1A ends the data, and a last line without CR LF counts like any other.
class DictionaryParser {
public:
    // Where the bytes fed start: at the start of the file, whose first line is the header, or
    // at the start of a line after the header (a piece of a file read on several threads), the
    // first line fed being numbered 1.
    enum class Start { AtHeader, AfterHeader };

    explicit DictionaryParser(DictionarySink& sink, Start start = Start::AtHeader)
        : sink_(sink), headerSeen_(start == Start::AfterHeader) {}

    // Takes the next piece of the file; the bytes are unscrambled in place.
    void Feed(char* data, std::size_t size);
    // Ends the data: completes a last line without a line end and an empty file's header.
    void Finish();
    // When set, each piece fed lies right after the one before it in memory and stays there,
    // changed by the parser alone, until Finish() or until this is unset: a line across two
    // pieces is then judged where it lies rather than copied. Unsetting copies a line begun.
    void SetPiecesInPlace(bool inPlace);
    // True once the end of the data or a wrong header has been seen; Feed() then ignores bytes.
    bool Ended() const { return ended_; }
    // The lines judged so far.
    std::int64_t Lines() const { return lineNumber_; }

private:
    // Judges one line; `readable` bytes from `data` on (at least `size`) may be read.
    void Line(char* data, std::size_t size, std::size_t readable);
    // True while the (unscrambled) start of a first line may still become "OK".
    static bool CouldBeHeader(std::string_view start);
    // Judges the line begun, as far as it has come.
    void LineBegun();

    DictionarySink& sink_;
    std::string carry_;  // start of a line that the last piece did not finish
    // The same where it lies, when the pieces stay in place (carry_ is empty then).
    char* begun_ = nullptr;
    std::size_t begunSize_ = 0;
    bool inPlace_ = false;
    bool inLine_ = false;  // some of the current line has been seen
    bool skipLF_ = false;  // the last piece ended with CR: drop an LF that comes next
    bool headerSeen_ = false;
    bool ended_ = false;
    std::int64_t lineNumber_ = 0;
};

// How ReadDictionaryFile goes about a file; the defaults are the editor's.
struct ReadOptions {
    // The most rows in any list (WordList::kMaxRows above): a file that would give a list more
    // loads nothing and shows "Не могу открыть файл!".
    std::size_t maxRows = WordList::kMaxRows;
    // The threads that read a big file, each a piece of it: 0 for one per CPU this process may
    // run on (at most kMaxReadThreads), 1 for the calling thread alone.
    int threads = 0;
    // 0 splits a file among the threads when each gets at least kMinReadPiece bytes; any other
    // size splits every file that starts with its header into pieces of that size, however
    // small, the threads taking them in turn (for the tests).
    std::size_t pieceSize = 0;
    // 0 reads a small file read whole in reads of 64 KiB; any other size in reads of that size
    // (for the tests: the lines across reads are judged where they lie).
    std::size_t readSize = 0;
    // Hears every LineReport of the reading, in line order and on the calling thread, before
    // anything is shown of it (for the tests).
    std::function<void(const LineReport&)> reports;
    // When set, gets the fingerprint of the bytes this reading took from the file, hashed from
    // the very buffers it judged, on every path (a file read whole, or streamed, or in pieces on
    // threads): what the file held as it was read, whatever it holds by the time the reading
    // ends. The bytes after an end-of-data mark, which are not judged, are read for it too.
    // Nothing unless ReadDictionaryFile returns true, and nothing either should the pieces read
    // on threads not meet (the file changed under the reading) or the bytes after a mark fail
    // to read.
    std::optional<FileFingerprint>* fingerprint = nullptr;
};
inline constexpr int kMaxReadThreads = 16;
inline constexpr std::uint64_t kMinReadPiece = std::uint64_t{1} << 20;

// The threads ReadDictionaryFile reads a file of `size` bytes on; 1 when the calling thread
// reads it alone.
int ReadThreadCount(std::uint64_t size, const ReadOptions& options = {});

// Fills the dictionary's lists, emptied by the caller, from a file. "Не могу открыть файл!" is
// shown through showInfo when the file is not a regular file (or a link to one), can't be
// opened, fails to read, or holds more than the memory or a list can; nothing is loaded then.
// A wrong header shows "Неверный формат файла!" once through showInfo, as soon as the first
// line can no longer be "OK". Each malformed record shows "Неверный формат файла!" through
// showLineProblem, or through showInfo when it is not given, until showLineProblem asks for no
// more; the records that pass are loaded either way. Records whose word length has no list are
// dropped silently. A file with an interrupted save pending (FindInterruptedSave) is not read:
// InterruptedSaveMessage() is shown through showInfo instead. Never fails in any other way. True
// when the file was read: its header was right and all of it could be read (whatever its
// malformed records).
//
// A file of a few megabytes or more is read in pieces that end at line ends, on as many threads
// as ReadThreadCount() says, and comes out as read on one: the same entries in the file's order,
// the same messages of the same lines in line order, all shown on the calling thread once the
// pieces are read (a read error, too little memory or too many rows: those of the lines before
// the failure).
bool ReadDictionaryFile(const QString& path, Dictionary& dictionary, const ShowInfoFn& showInfo,
                        const ShowLineProblemFn& showLineProblem = {});
bool ReadDictionaryFile(const QString& path, Dictionary& dictionary, const ShowInfoFn& showInfo,
                        const ShowLineProblemFn& showLineProblem, const ReadOptions& options);
// The same with at most `maxRows` rows in any list (ReadOptions::maxRows).
bool ReadDictionaryFile(const QString& path, Dictionary& dictionary, const ShowInfoFn& showInfo,
                        const ShowLineProblemFn& showLineProblem, std::size_t maxRows);

// Writes the dictionary to a file through SafeFileWriter (see there), replacing a file that
// exists: a failed save leaves the old file as it was. On any failure shows "Не могу создать
// файл!" (followed, on a line of its own, by SafeFileWriter::UserReason() where it has one: an
// interrupted save pending, another save at work, no place for the copy of a save in place) and
// returns false.
// The fingerprint of the bytes written goes to `written`, when given, on success.
bool WriteDictionaryFile(const QString& path, const Dictionary& dictionary,
                         const ShowInfoFn& showInfo, FileFingerprint* written = nullptr);

struct WriteResult {
    bool ok = false;
    SafeFileWriter::Failure failure = SafeFileWriter::Failure::None;
    QString reason;               // SafeFileWriter::Reason() of a failure
    QString userReason;           // SafeFileWriter::UserReason() of a failure
    FileFingerprint fingerprint;  // of the bytes written, in order, when ok
};
// The same for a file name in the system's bytes, replacing a file that exists or not as
// `existing` says, and telling what went wrong instead of showing it.
WriteResult WriteDictionaryFile(const QByteArray& path, const Dictionary& dictionary,
                                SafeFileWriter::Existing existing);
