#pragma once

// The reading of a big dictionary file in pieces, one thread a piece (ReadDictionaryFile's
// inside; nothing else uses it).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Dictionary.h"
#include "DictionaryFile.h"
#include "FileFingerprint.h"

// A list would hold more rows than the reading allows.
struct TooManyRows {};

// Bytes read at a time by each thread, and the end of a file whose size is not known.
inline constexpr std::size_t kPieceChunk = std::size_t{1} << 16;
inline constexpr std::uint64_t kToEnd = UINT64_MAX;

// The first line start at or after byte `start` (> 0) of the file open as `fd`, or `limit` when
// none comes before it; kToEnd when the file ends first. Nothing on a read error. `buffer` has
// room for kPieceChunk bytes.
std::optional<std::uint64_t> LineStartFrom(int fd, std::uint64_t start, std::uint64_t limit,
                                           char* buffer);

// The LineReports of a piece, a few bytes each, kept until they can be shown in line order:
// the line's distance from the one before and the problem in one number, then the problem's
// detail. No report takes more bytes than its line, so the log never outgrows its piece.
class ProblemLog {
public:
    // Adds the report of a line after those of the lines added before.
    void Add(const LineReport& report);
    // Calls f(report) for each report in order while it returns true, each line number moved
    // on by `firstLine` - 1.
    template <class F>
    void ForEach(std::int64_t firstLine, F&& f) const {
        std::size_t at = 0;
        std::int64_t line = firstLine - 1;
        while (at < bytes_.size()) {
            LineReport report;
            const std::uint64_t head = Number(at);
            line += static_cast<std::int64_t>(head >> 2);
            report.line = line;
            switch (head & 3) {
                case 0:
                    report.problem = LineProblem::NoComma;
                    break;
                case 1:
                    report.problem = LineProblem::NotUpperLetter;
                    report.position = static_cast<std::size_t>(Number(at));
                    report.byte = bytes_[at++];
                    break;
                case 2:
                    report.problem = LineProblem::NoListForLength;
                    report.length = static_cast<std::size_t>(Number(at));
                    break;
                default:
                    report.problem = LineProblem::BadHeader;
                    break;
            }
            if (!f(report)) {
                return;
            }
        }
    }

private:
    void PutNumber(std::uint64_t value);
    std::uint64_t Number(std::size_t& at) const;

    std::vector<unsigned char> bytes_;
    std::int64_t lastLine_ = 0;
};

// Reads the file open as `fd`, `size` bytes long when the reading began, whose first line is
// the header, in `pieces` pieces on `threads` threads (the calling one among them), as one
// DictionaryParser fed the whole file would read it: the records go to `lists`, empty before,
// each in the file's order, and each LineReport to `reports`, in line order, on the calling
// thread once every piece is read. True when the file was read whole; else `lists` are left
// empty, and `reports` has heard of the lines before the failure: a read error, too little
// memory, or a list that would hold more than `maxRows` rows. `buffer`, the calling thread's,
// has room for kPieceChunk bytes. When the file was read whole, `print`, when given, gets the
// fingerprint of the bytes the pieces read (and of those past an end-of-data mark), the pieces
// joined in file order; nothing should they not meet (the file changed while its line ends were
// sought).
bool ReadInPieces(int fd, std::uint64_t size, std::size_t pieces, int threads, std::size_t maxRows,
                  std::array<WordList, kPageCount>& lists, DictionarySink& reports, char* buffer,
                  std::optional<FingerprintBuilder>* print = nullptr);
