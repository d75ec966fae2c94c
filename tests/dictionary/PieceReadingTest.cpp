#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <QDir>
#include <QTemporaryDir>

#include "Dictionary.h"
#include "DictionaryFile.h"
#include "DictionaryFiles.h"
#include "FilePieces.h"
#include "TestText.h"

// A file read in pieces on several threads reads exactly as on one: the same entries in the
// same order on every page, the same reports of the same lines in the same order, the same
// messages (the user's «no more» included) and the same result. Run under ThreadSanitizer too.
namespace {

struct Reading {
    Lists lists;
    std::vector<std::string> reports;  // line, problem, position, byte, length
    std::vector<QString> shown;        // "info: " or "line: " and the text
    bool read = false;
    bool operator==(const Reading&) const = default;
};

void PrintTo(const Reading& r, std::ostream* out) {
    *out << (r.read ? "read" : "not read") << ", " << r.reports.size() << " reports, "
         << r.shown.size() << " messages, rows";
    for (const auto& list : r.lists) {
        *out << " " << list.size();
    }
}

// Reads `path` as `options` say; the user answers «no more» at the `stopAt`-th line message
// (never when 0), or there is no line message function at all when `stopAt` < 0.
Reading ReadWith(const QString& path, ReadOptions options, int stopAt) {
    Reading reading;
    options.reports = [&](const LineReport& r) {
        reading.reports.push_back(std::to_string(r.line) + " " +
                                  std::to_string(static_cast<int>(r.problem)) + " " +
                                  std::to_string(r.position) + " " + std::to_string(r.byte) + " " +
                                  std::to_string(r.length));
    };
    Dictionary dictionary;
    int asked = 0;
    const ShowLineProblemFn line = [&](const QString& text) {
        reading.shown.push_back(u"line: "_qs + text);
        return ++asked != stopAt;
    };
    reading.read = ReadDictionaryFile(
        path, dictionary,
        [&](const QString& text) { reading.shown.push_back(u"info: "_qs + text); },
        stopAt < 0 ? ShowLineProblemFn() : line, options);
    reading.lists = ListsOf(dictionary);
    return reading;
}

ReadOptions OneThread(std::size_t maxRows = WordList::kMaxRows) {
    ReadOptions options;
    options.threads = 1;
    options.maxRows = maxRows;
    return options;
}

ReadOptions Pieces(std::size_t pieceSize, int threads, std::size_t maxRows = WordList::kMaxRows) {
    ReadOptions options;
    options.threads = threads;
    options.pieceSize = pieceSize;
    options.maxRows = maxRows;
    return options;
}

// Scrambled random lines, good and bad, with every kind of line end; the last one now and then
// without one, and now and then an end-of-data mark among them where `mark` allows.
std::string RandomLines(std::mt19937& random, int lines, bool mark) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto word = [&](int length) {
        std::string w;
        for (int i = 0; i < length; ++i) {
            w.push_back(static_cast<char>(0xC0 + pick(32)));
        }
        return w;
    };
    const std::string hintBytes = W(u"абвгд ,;.!?-09xyz") + "\n";  // a lone LF is a hint's byte
    const auto hint = [&] {
        std::string h;
        for (int i = pick(12); i > 0; --i) {
            h.push_back(
                hintBytes[static_cast<std::size_t>(pick(static_cast<int>(hintBytes.size())))]);
        }
        return h;
    };
    const auto lineEnd = [&] {
        switch (pick(10)) {
            case 0:
                return std::string("\r");
            case 1:
                return std::string("\r\n\n");  // the second LF starts the next line
            default:
                return std::string("\r\n");
        }
    };
    std::string bytes;
    static const int kLengths[] = {13, 11, 9, 7, 5, 3};
    for (int i = 0; i < lines; ++i) {
        std::string line;
        switch (pick(12)) {
            case 0:
                break;  // empty
            case 1:
                line = word(kLengths[pick(6)]);  // no comma
                break;
            case 2:
                line = word(kLengths[pick(6)]) + "," + hint();
                line[static_cast<std::size_t>(pick(3))] = static_cast<char>(0xE0 + pick(32));
                break;
            case 3:
                line = word(1 + pick(15)) + "," + hint();  // often a length without a list
                break;
            case 4:
                line = W(u"Ё") + word(4) + "," + hint();
                break;
            default:
                line = word(kLengths[pick(6)]) + "," + hint();
        }
        bytes += ScrambleText(line);
        if (i + 1 < lines || pick(2) == 0) {
            bytes += lineEnd();  // else the last line has none
        }
    }
    if (mark && pick(15) == 0) {
        // An end-of-data mark somewhere, at a line start or inside a line.
        bytes.insert(static_cast<std::size_t>(pick(static_cast<int>(bytes.size()) + 1)), "\x1A");
    }
    return bytes;
}

// A file of such lines, most of them after a right header (so that they are read in pieces).
std::string RandomFile(std::mt19937& random, int lines) {
    static const std::string headers[] = {ScrambleText("OK") + "\r\n", ScrambleText("OK") + "\r",
                                          ScrambleText("Ok") + "\r\n", ScrambleText("OK") + "\n"};
    const unsigned kind = random() % 20;
    return headers[kind < 3 ? kind : 0] + RandomLines(random, lines, true);
}

class PieceReadingTest : public ::testing::Test {
protected:
    QString Write(const std::string& bytes) {
        const QString path = dir_.filePath(QStringLiteral("in.tvg"));
        WriteBytes(path, bytes);
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(PieceReadingTest, RandomFilesReadInPiecesOfAnySizeAsOnOneThread) {
    std::mt19937 random(321);
    for (int round = 0; round < 120; ++round) {
        const std::string bytes = RandomFile(random, 1 + static_cast<int>(random() % 60));
        const QString path = Write(bytes);
        // Now and then a row limit that some list reaches, and a «no more» at some message.
        const std::size_t maxRows = round % 4 == 0 ? random() % 6 : WordList::kMaxRows;
        const int stopAt = static_cast<int>(random() % 6) - 1;
        const Reading expected = ReadWith(path, OneThread(maxRows), stopAt);
        // Piece borders at every byte for the smallest sizes, at many for the others.
        for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                       std::size_t{7}, std::size_t{40}, bytes.size() / 2 + 1}) {
            for (const int threads : {2, 5}) {
                EXPECT_EQ(ReadWith(path, Pieces(size, threads, maxRows), stopAt), expected)
                    << "round " << round << ", pieces of " << size << ", " << threads << " threads";
            }
        }
    }
}

TEST_F(PieceReadingTest, TheFuzzSeedsReadInPiecesAsOnOneThread) {
    const QDir seeds(QStringLiteral(TVG_FUZZ_SEEDS));
    const QStringList names = seeds.entryList(QDir::Files);
    ASSERT_GE(names.size(), 10);
    for (const QString& name : names) {
        const std::string bytes = ReadBytes(seeds.filePath(name));
        const QString path = Write(bytes);
        const Reading expected = ReadWith(path, OneThread(), 0);
        for (std::size_t size = 1; size <= bytes.size(); ++size) {
            EXPECT_EQ(ReadWith(path, Pieces(size, 3), 0), expected)
                << name.toStdString() << ", pieces of " << size;
        }
    }
}

TEST_F(PieceReadingTest, LinesAcrossEveryBorderAndEveryLineEnd) {
    // The same records with each kind of line end; every piece size puts borders at other
    // bytes: inside a word, on the comma, on a CR, between CR and LF, on an LF after it.
    // After CR LF LF each line starts with the second LF, which no word starts with.
    const struct {
        std::string end;
        std::size_t records;
    } ends[] = {{"\r\n", 5}, {"\r", 5}, {"\r\r\n", 5}, {"\r\n\n", 0}};
    for (const auto& [end, records] : ends) {
        std::string bytes = ScrambleText("OK") + end;
        for (int i = 0; i < 12; ++i) {
            bytes += ScrambleText(W(i % 3 == 0   ? u"КОТ,хвост"
                                    : i % 3 == 1 ? u"САЛАТ,"
                                                 : u"кот,x")) +
                     end;
        }
        bytes += ScrambleText(W(u"ДОМ,без конца строки"));
        const QString path = Write(bytes);
        const Reading expected = ReadWith(path, OneThread(), -1);
        ASSERT_EQ(expected.lists[5].size(), records);
        for (std::size_t size = 1; size <= bytes.size(); ++size) {
            EXPECT_EQ(ReadWith(path, Pieces(size, 4), -1), expected) << size;
        }
    }
}

TEST_F(PieceReadingTest, SmallFilesOfSeveralReadsReadInPlaceAsInPieces) {
    // A file under a few megabytes on one thread is read whole, its lines across the 64 KiB
    // reads judged where they lie; the reading in pieces copies them. A first line of each
    // length moves the read borders over every byte of the lines around them.
    std::mt19937 random(4242);
    const std::string rest = RandomLines(random, 12000, false);
    for (std::size_t shift = 0; shift < 24; ++shift) {
        std::string bytes = ScrambleText("OK") + "\r\n" +
                            ScrambleText(W(u"КОТ,") + std::string(shift, 'x')) + "\r\n" + rest;
        if (shift % 8 == 7) {
            bytes.insert(bytes.size() - 100, "\x1A");  // an end-of-data mark past the borders
        }
        ASSERT_GT(bytes.size(), std::size_t{2} << 16);
        const QString path = Write(bytes);
        const Reading one = ReadWith(path, OneThread(), -1);
        EXPECT_EQ(ReadWith(path, Pieces(bytes.size() / 3, 3), -1), one) << shift;
        EXPECT_EQ(ReadWith(path, OneThread(), 4), ReadWith(path, Pieces(bytes.size() / 2, 2), 4))
            << shift;
    }
}

TEST_F(PieceReadingTest, AFileOfSomeMegabytesIsSplitAmongTheCpusAndReadsAsOnOne) {
    std::mt19937 random(8);
    std::string bytes = ScrambleText("OK") + "\r\n";
    while (bytes.size() < 2 * kMinReadPiece + 100000) {
        bytes += RandomLines(random, 400, false) + "\r\n";
    }
    const QString path = Write(bytes);
    const int cpus = ReadThreadCount(std::uint64_t{1} << 40);
    EXPECT_EQ(ReadThreadCount(bytes.size()), std::min(cpus, 2));
    const Reading one = ReadWith(path, OneThread(), 0);
    EXPECT_GT(one.reports.size(), 10000u);
    EXPECT_EQ(ReadWith(path, ReadOptions(), 0), one);
    EXPECT_EQ(ReadWith(path, Pieces(kMinReadPiece / 3, 8), 0), one);
    EXPECT_EQ(ReadWith(path, ReadOptions(), 5), ReadWith(path, OneThread(), 5));
}

TEST_F(PieceReadingTest, ThePieceBordersAreTheFirstLineStartsAtOrAfterAByte) {
    // Long lines, so that CRs, CR LFs and LF LFs fall on the edges of the search's reads too.
    std::mt19937 random(77);
    std::string bytes = ScrambleText("OK") + "\r\n";
    for (int i = 0; i < 40; ++i) {
        bytes += std::string(random() % 3 == 0 ? 1 + random() % 5 : kPieceChunk - 6 + random() % 12,
                             'q');
        bytes += i % 4 == 0 ? "\r" : i % 4 == 1 ? "\r\n\n" : i % 4 == 2 ? "\r\r\n" : "\r\n";
    }
    const QString path = Write(bytes);
    const auto lineStart = [&](std::size_t q) {
        return (bytes[q - 1] == '\r' && (q == bytes.size() || bytes[q] != '\n')) ||
               (q >= 2 && bytes[q - 2] == '\r' && bytes[q - 1] == '\n');
    };
    std::vector<std::uint64_t> starts;  // each byte's search: a few bytes either side of each
    for (std::uint64_t at = 1; at < 200; ++at) {  // line end, and as far before as one read goes
        starts.push_back(at);
    }
    for (std::size_t c = 0; c < bytes.size(); ++c) {
        if (bytes[c] == '\r' || bytes[c] == '\n') {
            for (const std::size_t back : {std::size_t{0}, kPieceChunk - 3}) {
                for (int d = -3; d <= 3; ++d) {
                    if (c + d > back && c + d - back < bytes.size()) {
                        starts.push_back(c + d - back);
                    }
                }
            }
        }
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<char> buffer(kPieceChunk);
    for (const std::uint64_t start : starts) {
        std::uint64_t expected = start;
        while (expected < bytes.size() && !lineStart(expected)) {
            ++expected;
        }
        // A border at or past the end of the file is the end of the file, however it is said.
        const auto end = [&](std::uint64_t at) { return at >= bytes.size() ? kToEnd : at; };
        for (const std::uint64_t limit : {kToEnd, start + 5}) {
            const std::optional<std::uint64_t> found =
                LineStartFrom(fd, start, limit, buffer.data());
            ASSERT_TRUE(found);
            EXPECT_EQ(end(*found), end(std::min(expected, limit))) << start << " " << limit;
        }
    }
    ::close(fd);
}

// The CPUs a child may run on, set before it asks.
int ThreadsOnCpus(int cpus) {
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t mine;
        sched_getaffinity(0, sizeof mine, &mine);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &set);
                ++taken;
            }
        }
        sched_setaffinity(0, sizeof set, &set);
        _exit(ReadThreadCount(std::uint64_t{1} << 40));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReadThreadCountTest, FollowsTheCpusTheProcessMayRunOn) {
    EXPECT_EQ(ThreadsOnCpus(1), 1);  // as under taskset -c 0: the calling thread alone
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) >= 2) {
        EXPECT_EQ(ThreadsOnCpus(2), 2);
    }
    EXPECT_EQ(ReadThreadCount(std::uint64_t{1} << 40), std::min(CPU_COUNT(&mine), kMaxReadThreads));
    // Small files are read on the calling thread, whatever the CPUs.
    EXPECT_EQ(ReadThreadCount(2 * kMinReadPiece - 1), 1);
    EXPECT_EQ(ReadThreadCount(std::uint64_t{1} << 40, OneThread()), 1);
}

}  // namespace
