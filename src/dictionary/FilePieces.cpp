#include "FilePieces.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "WorkPieces.h"

namespace {

constexpr std::size_t kChunk = kPieceChunk;
constexpr std::int64_t kNoLine = std::numeric_limits<std::int64_t>::max();

// Line ends as they are stored: every CR ends a line, and takes one LF right after it along.
constexpr char kCr = '\r';
constexpr char kLf = '\n';

struct Piece {
    std::uint64_t start = 0;  // its lines are those that start at or after this byte...
    std::uint64_t next = 0;   // ...and before this one; kToEnd for the last piece
    std::uint64_t from = 0;   // the bytes of those lines, [from, to); to is kToEnd when they
    std::uint64_t to = 0;     // run to the end of the file
    std::array<WordList, kPageCount> lists;
    ProblemLog problems;
    std::optional<FingerprintBuilder> print;  // of the bytes it read, when asked for
    std::int64_t lines = 0;
    enum class End {
        Whole,        // read to its end
        EndOfData,    // an end-of-data mark ended the file in it
        Failed,       // a read error or too little memory
        TooManyRows,  // a list of its own reached maxRows
        Skipped,      // not read: an earlier piece ended the reading
    } end = End::Whole;
};

ssize_t ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t at) {
    ssize_t got;
    do {
        got = ::pread(fd, buffer, size, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    return got;
}

// Feeds the bytes [from, to) of the file to `parser` until it ends, adding them to `print` when
// given; false on a read error, a file that ends before `to`, or `stop()`.
template <class Stop>
bool FeedRange(int fd, std::uint64_t from, std::uint64_t to, DictionaryParser& parser, char* buffer,
               Stop&& stop, FingerprintBuilder* print = nullptr) {
    for (std::uint64_t at = from; at < to && !parser.Ended();) {
        if (stop()) {
            return false;
        }
        const ssize_t got = ReadAt(
            fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, to - at)), at);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return to == kToEnd;  // a piece whose end was found can't be cut short
        }
        if (print) {
            print->Add(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
        parser.Feed(buffer, static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

class PieceSink final : public DictionarySink {
public:
    PieceSink(Piece& piece, std::size_t maxRows) : piece_(piece), maxRows_(maxRows) {}
    void Record(PageIndex page, std::string_view entry, std::int64_t) override {
        WordList& list = piece_.lists[static_cast<std::size_t>(page)];
        if (static_cast<std::size_t>(list.Count()) >= maxRows_) {
            throw TooManyRows();
        }
        list.Append(entry);
    }
    void Problem(const LineReport& report) override { piece_.problems.Add(report); }

private:
    Piece& piece_;
    const std::size_t maxRows_;
};

// Finds a piece's lines and reads them: every line that starts in [start, next).
template <class Stop>
void ReadPiece(int fd, Piece& piece, std::size_t maxRows, char* buffer, Stop&& stop, bool print) {
    const bool first = piece.start == 0;
    try {
        const std::optional<std::uint64_t> from =
            first ? 0 : LineStartFrom(fd, piece.start, piece.next, buffer);
        if (!from) {
            piece.end = Piece::End::Failed;
            return;
        }
        if (*from >= piece.next) {
            return;  // a line that started before it runs through all of it
        }
        const std::optional<std::uint64_t> to =
            piece.next == kToEnd ? kToEnd : LineStartFrom(fd, piece.next, kToEnd, buffer);
        if (!to) {
            piece.end = Piece::End::Failed;
            return;
        }
        piece.from = *from;
        piece.to = *to;
        if (print) {
            piece.print.emplace(piece.from);
        }
        PieceSink sink(piece, maxRows);
        DictionaryParser parser(
            sink, first ? DictionaryParser::Start::AtHeader : DictionaryParser::Start::AfterHeader);
        const bool read = FeedRange(fd, piece.from, piece.to, parser, buffer, stop,
                                    piece.print ? &*piece.print : nullptr);
        piece.lines = parser.Lines();
        if (!read) {
            piece.end = stop() ? Piece::End::Skipped : Piece::End::Failed;
        } else if (parser.Ended()) {
            piece.end = Piece::End::EndOfData;
        } else if (piece.to == kToEnd) {
            parser.Finish();  // the file's last line, which may have no line end
            piece.lines = parser.Lines();
        }
    } catch (const std::bad_alloc&) {
        piece.end = Piece::End::Failed;
    } catch (const std::length_error&) {
        piece.end = Piece::End::Failed;
    } catch (const TooManyRows&) {
        piece.end = Piece::End::TooManyRows;
    }
}

// The line of the first record of a piece that no longer fits its list, the lists holding
// `rows` rows before it; kNoLine when it can't be read again.
std::int64_t OverflowLine(int fd, const Piece& piece, std::array<std::size_t, kPageCount> rows,
                          std::size_t maxRows, char* buffer) {
    struct Found {};
    class CountingSink final : public DictionarySink {
    public:
        CountingSink(std::array<std::size_t, kPageCount>& rows, std::size_t maxRows)
            : rows_(rows), maxRows_(maxRows) {}
        void Record(PageIndex page, std::string_view, std::int64_t line) override {
            if (++rows_[static_cast<std::size_t>(page)] > maxRows_) {
                this->line = line;
                throw Found();
            }
        }
        void Problem(const LineReport&) override {}
        std::int64_t line = kNoLine;

    private:
        std::array<std::size_t, kPageCount>& rows_;
        const std::size_t maxRows_;
    } sink(rows, maxRows);
    DictionaryParser parser(sink, piece.start == 0 ? DictionaryParser::Start::AtHeader
                                                   : DictionaryParser::Start::AfterHeader);
    try {
        if (FeedRange(fd, piece.from, piece.to, parser, buffer, [] { return false; }) &&
            piece.to == kToEnd) {
            parser.Finish();
        }
    } catch (const Found&) {
    }
    return sink.line;
}

// What the pieces, once read, make of the file.
struct Outcome {
    bool whole = true;
    std::size_t used = 0;                        // the pieces that make up the file
    std::size_t overflow = SIZE_MAX;             // the piece where a list outgrows maxRows
    std::array<std::size_t, kPageCount> rows{};  // before that piece
};

Outcome Judge(const std::vector<Piece>& pieces, std::size_t maxRows) {
    Outcome outcome;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const Piece& piece = pieces[k];
        outcome.used = k + 1;
        bool overflow = piece.end == Piece::End::TooManyRows;
        for (PageIndex page = 0; page < kPageCount; ++page) {
            const auto p = static_cast<std::size_t>(page);
            overflow = overflow ||
                       static_cast<std::size_t>(piece.lists[p].Count()) > maxRows - outcome.rows[p];
        }
        if (overflow) {
            outcome.whole = false;
            outcome.overflow = k;
            return outcome;
        }
        if (piece.end == Piece::End::Failed || piece.end == Piece::End::Skipped) {
            outcome.whole = false;
            return outcome;
        }
        for (PageIndex page = 0; page < kPageCount; ++page) {
            const auto p = static_cast<std::size_t>(page);
            outcome.rows[p] += static_cast<std::size_t>(piece.lists[p].Count());
        }
        if (piece.end == Piece::End::EndOfData) {
            return outcome;
        }
    }
    return outcome;
}

// The fingerprint of the bytes that the first `used` pieces read, and of those past the
// end-of-data mark that ended the last of them; nothing when two of them don't meet or the rest
// can't be read.
std::optional<FingerprintBuilder> JoinPrints(int fd, std::vector<Piece>& pieces, std::size_t used,
                                             char* buffer) {
    FingerprintBuilder print;
    for (std::size_t k = 0; k < used; ++k) {
        // (A piece whose lines all began before it read nothing.)
        if (pieces[k].print && !print.Join(std::move(*pieces[k].print))) {
            return std::nullopt;
        }
    }
    if (used > 0 && pieces[used - 1].end == Piece::End::EndOfData) {
        ssize_t got;
        while ((got = ReadAt(fd, buffer, kChunk, print.End())) > 0) {
            print.Add(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
        if (got < 0) {
            return std::nullopt;
        }
    }
    return print;
}

}  // namespace

std::optional<std::uint64_t> LineStartFrom(int fd, std::uint64_t start, std::uint64_t limit,
                                           char* buffer) {
    // A line start at or after `start` follows a CR at start - 1, or a CR LF at start - 2.
    std::uint64_t at = start >= 2 ? start - 2 : 0;
    bool pendingCr = false;  // the byte before `at` is a CR
    for (;;) {
        if (at >= limit) {
            return limit;
        }
        const ssize_t got = ReadAt(fd, buffer, kChunk, at);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return kToEnd;
        }
        const char* end = buffer + got;
        const char* p = buffer;
        if (pendingCr) {
            pendingCr = false;
            if (*p == kLf) {
                ++p;
            }
            if (at + static_cast<std::uint64_t>(p - buffer) >= start) {
                return std::min(at + static_cast<std::uint64_t>(p - buffer), limit);
            }
        }
        while (const auto* cr = static_cast<const char*>(std::memchr(p, kCr, end - p))) {
            if (cr + 1 == end) {
                pendingCr = true;
                break;
            }
            p = cr + 1 + (cr[1] == kLf ? 1 : 0);
            const std::uint64_t line = at + static_cast<std::uint64_t>(p - buffer);
            if (line >= start) {
                return std::min(line, limit);
            }
        }
        at += static_cast<std::uint64_t>(got);
    }
}

void ProblemLog::PutNumber(std::uint64_t value) {
    while (value >= 0x80) {
        bytes_.push_back(static_cast<unsigned char>(value | 0x80));
        value >>= 7;
    }
    bytes_.push_back(static_cast<unsigned char>(value));
}

std::uint64_t ProblemLog::Number(std::size_t& at) const {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char byte = bytes_[at++];
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (byte < 0x80) {
            return value;
        }
    }
}

void ProblemLog::Add(const LineReport& report) {
    const auto distance = static_cast<std::uint64_t>(report.line - lastLine_);
    lastLine_ = report.line;
    switch (report.problem) {
        case LineProblem::NoComma:
            PutNumber(distance << 2);
            break;
        case LineProblem::NotUpperLetter:
            PutNumber(distance << 2 | 1);
            PutNumber(report.position);
            bytes_.push_back(report.byte);
            break;
        case LineProblem::NoListForLength:
            PutNumber(distance << 2 | 2);
            PutNumber(report.length);
            break;
        case LineProblem::BadHeader:
            PutNumber(distance << 2 | 3);
            break;
    }
}

bool ReadInPieces(int fd, std::uint64_t size, std::size_t count, int threads, std::size_t maxRows,
                  std::array<WordList, kPageCount>& lists, DictionarySink& reports, char* buffer,
                  std::optional<FingerprintBuilder>* print) {
    std::vector<Piece> pieces(count);
    for (std::size_t k = 0; k < count; ++k) {
        // k * size / count without overflow.
        pieces[k].start = size / count * k + size % count * k / count;
        if (k > 0) {
            pieces[k - 1].next = pieces[k].start;
        }
    }
    pieces.back().next = kToEnd;

    // The first piece that ended the reading: the pieces after it need not be read.
    std::atomic<std::size_t> firstEnd{count};
    std::array<bool, kPageCount> joinFailed{};
    const auto tasks = static_cast<std::size_t>(std::max(threads, 1));
    // Task t reads pieces t, t + tasks and so on, on a thread of its own when every thread
    // starts: pieces of a size cost alike, and each thread's reads are the same from one reading
    // to the next. Each thread reads into a buffer of its own, the calling thread into `buffer`.
    std::vector<std::unique_ptr<char[]>> buffers(tasks);
    const auto readPieces = [&](std::size_t task, int worker) {
        char* into = buffer;
        if (worker > 0) {
            std::unique_ptr<char[]>& own = buffers[static_cast<std::size_t>(worker)];
            if (!own) {
                own.reset(new (std::nothrow) char[kChunk]);
            }
            into = own.get();
        }
        for (std::size_t k = task; k < count; k += tasks) {
            const auto stop = [&] { return firstEnd.load(std::memory_order_relaxed) < k; };
            if (!into) {
                pieces[k].end = Piece::End::Failed;  // no memory for its buffer
            } else if (stop()) {
                pieces[k].end = Piece::End::Skipped;
                continue;
            } else {
                ReadPiece(fd, pieces[k], maxRows, into, stop, print != nullptr);
            }
            if (pieces[k].end != Piece::End::Whole) {
                std::size_t seen = firstEnd.load();
                while (k < seen && !firstEnd.compare_exchange_weak(seen, k)) {
                }
            }
        }
    };
    RunPieces(tasks, threads, readPieces);
    // Once every piece is read, they are judged before any is joined; then each page's rows are
    // joined on one thread, the pages on all of them.
    const Outcome outcome = Judge(pieces, maxRows);
    if (outcome.whole) {
        RunPieces(kPageCount, threads, [&](std::size_t p, int) {
            try {
                // The first piece's list is taken over as it is; the others' rows are appended.
                for (std::size_t k = 0; k < outcome.used; ++k) {
                    lists[p].AppendAll(std::move(pieces[k].lists[p]));
                }
            } catch (const std::bad_alloc&) {
                joinFailed[p] = true;
            } catch (const std::length_error&) {
                joinFailed[p] = true;
            }
        });
    }

    // The reports in line order, up to the failure if there is one.
    std::int64_t firstLine = 1;
    for (std::size_t k = 0; k < outcome.used; ++k) {
        const Piece& piece = pieces[k];
        // Of a piece where a list outgrows maxRows, the lines before the first record that
        // does not fit.
        const std::int64_t before = k == outcome.overflow
                                        ? OverflowLine(fd, piece, outcome.rows, maxRows, buffer)
                                        : kNoLine;
        piece.problems.ForEach(firstLine, [&](const LineReport& report) {
            if (report.line - (firstLine - 1) >= before) {
                return false;
            }
            reports.Problem(report);
            return true;
        });
        firstLine += piece.lines;
    }
    const bool whole = outcome.whole &&
                       std::none_of(joinFailed.begin(), joinFailed.end(), [](bool f) { return f; });
    if (print) {
        *print = whole ? JoinPrints(fd, pieces, outcome.used, buffer) : std::nullopt;
    }
    if (!whole) {
        for (WordList& list : lists) {
            list.Clear();
        }
    }
    return whole;
}
