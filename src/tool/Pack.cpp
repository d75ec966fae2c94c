// tvgtool pack: a dictionary file from plain-text "word,hint" lines.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "Parallel.h"
#include "Pieces.h"
#include "Tool.h"

namespace tvgtool {

namespace {

const OptionEntry kPackOptions[] = {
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

// Reads the bytes of a file from `at` on into `bytes` (fewer at the file's end, which it then
// ends); 0, or the errno of a read that failed.
int ReadAt(int fd, std::string& bytes, std::uint64_t at) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = RetryOnSignal([&] {
            return ::pread(fd, bytes.data() + done, bytes.size() - done,
                           static_cast<off_t>(at + done));
        });
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return 0;
}

// What the judging of one piece gives: each list's records as the dictionary file holds them
// (scrambled, each ended by CR LF), and the refused lines numbered from the piece's start (its
// first line is 1).
struct PackedPiece {
    std::array<std::string, kPageCount> records;
    std::vector<TextLineProblem> refused;
    std::int64_t lines = 0;
};

// Judges the lines of a piece as pack's reading of the whole text would: a reader of its own,
// which a blank line first brings to the count a reader has after a line (the first line alone
// may carry the text's byte-order mark).
PackedPiece Judge(std::string_view text, bool first, TextLineOptions options) {
    PackedPiece packed;
    TextLineReader reader(options);
    if (!first) {
        reader.Read({});
    }
    ReadTextLines(
        text, reader, [](std::size_t) { return true; },
        [&packed](PageIndex page, std::string_view entry) {
            AppendFileRecord(packed.records[static_cast<std::size_t>(page)], entry);
        },
        [&packed, first](const TextLineProblem& problem) {
            packed.refused.push_back(problem);
            packed.refused.back().line -= first ? 0 : 1;
        });
    for (std::string& records : packed.records) {
        ScrambleText(records.data(), records.size());
    }
    packed.lines = reader.Lines() - (first ? 0 : 1);
    return packed;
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
    const Parallelism parallelism = ForInput(input.RegularSize());
    std::vector<PackedPiece> packed;
    std::int64_t rejected = 0, lines = 0;
    WorkerPool pool(parallelism.threads);  // after what its work uses, so that it stops first
    TextPieces reader(input, parallelism.pieceBytes);
    // Says the refused lines of each piece in turn, and keeps the pieces' records while none is.
    const auto take = [&](PackedPiece& piece) {
        for (TextLineProblem& problem : piece.refused) {
            problem.line += lines;
            Say(input.Name() + ':' + QByteArray::number(problem.line) + ": " +
                L(TextLineProblemText(problem)));
            ++rejected;
        }
        lines += piece.lines;
        if (rejected == 0) {
            packed.push_back(std::move(piece));
        } else {
            packed.clear();  // nothing is written
        }
        return true;
    };
    if (a.encodingGiven) {
        const TextLineOptions options{a.encoding, a.yo};
        InOrder<Piece, PackedPiece>(
            pool, Window(pool), [&] { return reader.Next(); },
            [options](Piece& piece) { return Judge(piece.Bytes(), piece.first, options); }, take);
        if (reader.Failed()) {
            return kUsage;
        }
    } else {
        // The text's encoding is found from all of its bytes, so nothing is said before all of
        // it is read: each piece is judged as it comes in the encoding its own bytes allow
        // (UTF-8 before Windows-1251), and judged again where that proves not the text's (read
        // again from a file, kept from anything else).
        struct Guess {
            PackedPiece packed;
            bool utf8 = false;
            bool cp1251 = false;
            bool first = false;
            std::uint64_t at = 0;  // where it is in the file
            std::size_t size = 0;
            std::string kept;  // its bytes, where it may be judged again and can't be read again
        };
        const bool readAgain = input.RegularSize() && !IsStandardStream(input.Name());
        std::vector<Guess> guesses;
        std::uint64_t at = 0;
        InOrder<Piece, Guess>(
            pool, Window(pool), [&] { return reader.Next(); },
            [readAgain, yo = a.yo](Piece& piece) {
                Guess guess;
                guess.first = piece.first;
                guess.size = piece.size;
                const std::string_view bytes = piece.Bytes();
                const std::optional<TextEncoding> found = DetectTextEncoding(bytes);
                guess.utf8 = found == TextEncoding::Utf8;
                guess.cp1251 = found == TextEncoding::Cp1251 || (guess.utf8 && IsCp1251Text(bytes));
                if (guess.utf8 || guess.cp1251) {
                    guess.packed =
                        Judge(bytes, piece.first,
                              {guess.utf8 ? TextEncoding::Utf8 : TextEncoding::Cp1251, yo});
                }
                if (guess.utf8 && guess.cp1251 && !readAgain) {
                    guess.kept = bytes;
                }
                return guess;
            },
            [&](Guess& guess) {
                guess.at = at;
                at += guess.size;
                guesses.push_back(std::move(guess));
                return true;
            });
        if (reader.Failed()) {
            return kUsage;
        }
        // UTF-8 when every piece is; else Windows-1251 when every piece is that.
        const bool utf8 = std::all_of(guesses.begin(), guesses.end(),
                                      [](const Guess& guess) { return guess.utf8; });
        if (!utf8 && !std::all_of(guesses.begin(), guesses.end(),
                                  [](const Guess& guess) { return guess.cp1251; })) {
            return Fail(Described(input.Name()) +
                        " is neither UTF-8 nor Windows-1251 text; give --encoding if it is one");
        }
        a.encoding = utf8 ? TextEncoding::Utf8 : TextEncoding::Cp1251;
        if (!utf8) {
            std::vector<int> errors(guesses.size(), 0);
            std::vector<WorkerPool::Job> jobs;
            for (std::size_t i = 0; i < guesses.size(); ++i) {
                if (!guesses[i].utf8) {
                    continue;
                }
                jobs.push_back(pool.Submit([&, i, yo = a.yo] {
                    Guess& guess = guesses[i];
                    if (readAgain) {
                        guess.kept.resize(guess.size);
                        errors[i] = ReadAt(input.Descriptor(), guess.kept, guess.at);
                    }
                    guess.packed = Judge(guess.kept, guess.first, {TextEncoding::Cp1251, yo});
                    std::string().swap(guess.kept);
                }));
            }
            WaitAll(pool, jobs);
            for (const int error : errors) {
                if (error != 0) {
                    input.SayReadError(error);
                    return kUsage;
                }
            }
        }
        for (Guess& guess : guesses) {
            take(guess.packed);
        }
    }
    if (reader.TooLong()) {
        Say(input.Name() + ':' + QByteArray::number(lines + 1) + ": the line is longer than " +
            QByteArray::number(static_cast<qulonglong>(kMaxTextLine)) +
            " bytes, more than pack holds; nothing after it is read");
        ++rejected;
    }
    if (rejected > 0) {
        Say("tvgtool: " + QByteArray::number(rejected) + " line(s) rejected; " +
            (toStandardOutput ? QByteArray("nothing was written to standard output")
                              : Quoted(a.output) + " was not written"));
        return kRejectedLines;
    }
    // The dictionary file as WriteDictionaryFile() writes it: the header, then each list's
    // records in order.
    Output out(a.output, a.force);
    std::string header;
    AppendFileHeader(header);
    ScrambleText(header.data(), header.size());
    if (!out.Open() || !out.Write(header)) {
        return kUsage;
    }
    for (std::size_t page = 0; page < kPageCount; ++page) {
        for (PackedPiece& piece : packed) {
            if (!out.Write(piece.records[page])) {
                return kUsage;
            }
            std::string().swap(piece.records[page]);
        }
    }
    return out.Finish() ? kOk : kUsage;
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
