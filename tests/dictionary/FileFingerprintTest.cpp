#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "Cpus.h"
#include "Dictionary.h"
#include "DictionaryFile.h"
#include "DictionaryFiles.h"
#include "FileFingerprint.h"
#include "TestText.h"

// A file's fingerprint is one value of its bytes however they were split: among the builders of
// ranges that start anywhere, among the reads of one range, among the reader's pieces on
// threads. The reader and the writer give that of the very bytes they handled, whatever the
// file holds afterwards. Run under ThreadSanitizer too.
namespace {

constexpr std::uint64_t kBlock = kFingerprintBlock;

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// The ranges between `borders` (offsets inside the bytes, in order), each built by a builder of
// its own from three reads, joined in file order.
FileFingerprint JoinedRanges(std::string_view bytes, const std::vector<std::uint64_t>& borders) {
    std::vector<std::uint64_t> cuts{0};
    for (const std::uint64_t border : borders) {
        if (border > cuts.back() && border < bytes.size()) {
            cuts.push_back(border);
        }
    }
    cuts.push_back(bytes.size());
    std::vector<FingerprintBuilder> ranges;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        FingerprintBuilder& range = ranges.emplace_back(cuts[k]);
        const std::string_view part = bytes.substr(cuts[k], cuts[k + 1] - cuts[k]);
        const std::size_t third = part.size() / 3;
        range.Add(part.substr(0, third));
        range.Add(part.substr(third, third));
        range.Add(part.substr(2 * third));
    }
    FingerprintBuilder whole = std::move(ranges[0]);
    for (std::size_t k = 1; k < ranges.size(); ++k) {
        EXPECT_TRUE(whole.Join(std::move(ranges[k])));
    }
    EXPECT_EQ(whole.End(), bytes.size());
    return *whole.Value();
}

// The same ranges joined as a tree: each half joined first, then the two.
FingerprintBuilder JoinedAsTree(std::string_view bytes, std::uint64_t from, std::uint64_t to,
                                std::uint64_t piece) {
    if (to - from <= piece) {
        FingerprintBuilder range(from);
        range.Add(bytes.substr(from, to - from));
        return range;
    }
    const std::uint64_t middle = from + (to - from) / 2;
    FingerprintBuilder first = JoinedAsTree(bytes, from, middle, piece);
    EXPECT_TRUE(first.Join(JoinedAsTree(bytes, middle, to, piece)));
    return first;
}

class FingerprintSplitTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(FingerprintSplitTest, EverySplitGivesTheFingerprintOfTheWhole) {
    const std::string bytes = RandomBytes(GetParam(), static_cast<unsigned>(GetParam()));
    const std::string_view all(bytes);
    const FileFingerprint whole = FingerprintOf(bytes);
    EXPECT_EQ(whole.size, bytes.size());

    // One range, read in pieces of every kind of size.
    for (const std::size_t read :
         {std::size_t{1}, std::size_t{7}, std::size_t{4096}, kBlock - 1, kBlock, kBlock + 1}) {
        FingerprintBuilder builder;
        for (std::size_t at = 0; at < bytes.size(); at += read) {
            builder.Add(all.substr(at, read));
        }
        EXPECT_EQ(builder.Value(), whole) << "reads of " << read;
    }
    // Ranges whose borders fall at, and a byte or a few either side of, the block starts.
    std::vector<std::vector<std::uint64_t>> splits = {
        {1},
        {kBlock - 1},
        {kBlock},
        {kBlock + 1},
        {1, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock},
        {kBlock / 2, kBlock + kBlock / 2, 2 * kBlock + 3},
        {kBlock - 1, 2 * kBlock + 1}};
    for (const std::uint64_t block : {kBlock, 2 * kBlock, 3 * kBlock}) {
        std::vector<std::uint64_t> around(7);
        std::iota(around.begin(), around.end(), block - 3);  // ranges of one byte across it
        splits.push_back(around);
    }
    std::vector<std::uint64_t> firstBytes(64);  // a range for each of the first bytes
    std::iota(firstBytes.begin(), firstBytes.end(), 1);
    splits.push_back(firstBytes);
    std::mt19937 random(7);
    for (int round = 0; round < 20 && !bytes.empty(); ++round) {
        std::vector<std::uint64_t> borders(1 + random() % 12);
        for (std::uint64_t& border : borders) {
            border = random() % bytes.size();
        }
        std::sort(borders.begin(), borders.end());
        splits.push_back(borders);
    }
    for (const auto& borders : splits) {
        EXPECT_EQ(JoinedRanges(all, borders), whole) << ::testing::PrintToString(borders);
    }
    // Ranges of any one size, joined as a tree.
    for (const std::uint64_t piece :
         {std::uint64_t{1}, std::uint64_t{5}, kBlock / 3, kBlock - 1, kBlock + 7}) {
        if (bytes.size() / piece < 5000) {
            EXPECT_EQ(JoinedAsTree(all, 0, bytes.size(), piece).Value(), whole)
                << "ranges of " << piece;
        }
    }
}

// No bytes; one byte; blocks but one byte, one and one byte more; several blocks and a part.
INSTANTIATE_TEST_SUITE_P(Sizes, FingerprintSplitTest,
                         ::testing::Values(0, 1, 100, kBlock - 1, kBlock, kBlock + 1,
                                           3 * kBlock + 17));

void AddNumber(ByteHash& hash, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        const char byte = static_cast<char>(value >> (8 * i));
        hash.Add(std::string_view(&byte, 1));
    }
}

TEST(FileFingerprintTest, IsTheHashOfTheBlocksHashesAndTheSize) {
    // What a recorded fingerprint means, for as long as one is kept.
    for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{5}, kBlock, 2 * kBlock + 3}) {
        const std::string bytes = RandomBytes(size, 11);
        ByteHash hash;
        for (std::uint64_t at = 0; at < size; at += kBlock) {
            AddNumber(hash, HashBytes(std::string_view(bytes).substr(at, kBlock)));
        }
        AddNumber(hash, size);
        EXPECT_EQ(FingerprintOf(bytes), (FileFingerprint{size, hash.Value()})) << size;
    }
}

TEST(FileFingerprintTest, AChangedByteAnywhereOrAnotherSizeShows) {
    const std::string bytes = RandomBytes(2 * kBlock + 5, 3);
    const FileFingerprint print = FingerprintOf(bytes);
    for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{1}, kBlock - 1, kBlock,
                                   kBlock + 1, 2 * kBlock, 2 * kBlock + 4}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_NE(FingerprintOf(changed).hash, print.hash) << at;
    }
    // The blocks in another order.
    const std::string first = bytes.substr(0, kBlock);
    const std::string second = bytes.substr(kBlock, kBlock);
    EXPECT_NE(FingerprintOf(second + first).hash, FingerprintOf(first + second).hash);
    // A byte more or less, zeros alike.
    EXPECT_NE(FingerprintOf(bytes + '\0').hash, print.hash);
    EXPECT_NE(FingerprintOf(bytes.substr(0, bytes.size() - 1)).hash, print.hash);
    EXPECT_NE(FingerprintOf(std::string(1, '\0')).hash, FingerprintOf({}).hash);
    EXPECT_NE(FingerprintOf(std::string(kBlock, '\0')).hash,
              FingerprintOf(std::string(kBlock + 1, '\0')).hash);
}

TEST(FileFingerprintTest, OnlyTheRangeRightAfterJoinsAndOnlyARangeFromTheStartHasAValue) {
    FingerprintBuilder first;
    first.Add("0123456789");
    FingerprintBuilder gap(11);
    gap.Add("x");
    EXPECT_FALSE(first.Join(std::move(gap)));
    EXPECT_EQ(first.End(), 10u);
    FingerprintBuilder overlap(9);
    EXPECT_FALSE(first.Join(std::move(overlap)));
    FingerprintBuilder next(10);
    next.Add("abc");
    EXPECT_FALSE(next.Value());  // the start of the file is not in it
    EXPECT_TRUE(first.Join(std::move(next)));
    EXPECT_EQ(first.Value(), FingerprintOf("0123456789abc"));
}

// --- Files on disk: the reader, the writer, FingerprintOfFile ---

// Records of every list, a bad line now and then, and a line across every few bytes: about
// `size` bytes in all, after the header.
std::string DictionaryBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes = ScrambleText("OK") + "\r\n";
    static const int kLengths[] = {13, 11, 9, 7, 5, 3};
    while (bytes.size() < size) {
        std::string line(static_cast<std::size_t>(kLengths[random() % 6]), '\0');
        for (char& letter : line) {
            letter = static_cast<char>(0xC0 + random() % 32);
        }
        line += random() % 50 == 0 ? "" : "," + std::string(random() % 40, 'h');
        bytes += ScrambleText(line) + "\r\n";
    }
    return bytes;
}

std::optional<FileFingerprint> ReadersPrint(const QString& path, ReadOptions options,
                                            bool* read = nullptr) {
    std::optional<FileFingerprint> print = FileFingerprint{1, 2};  // none of this file's
    options.fingerprint = &print;
    Dictionary dictionary;
    const bool done = ReadDictionaryFile(
        path, dictionary, [](const QString&) {}, {}, options);
    if (read) {
        *read = done;
    }
    return print;
}

ReadOptions OneThread(std::size_t readSize = 0) {
    ReadOptions options;
    options.threads = 1;
    options.readSize = readSize;
    return options;
}

ReadOptions Pieces(std::size_t pieceSize, int threads) {
    ReadOptions options;
    options.threads = threads;
    options.pieceSize = pieceSize;
    return options;
}

struct FileCase {
    const char* name;
    std::size_t size;
    // Where an end-of-data mark goes, as a share of the size (none when 0): the bytes after it
    // are not judged, but they are the file's.
    double mark;
};

void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.name;
}

class ReaderFingerprintTest : public ::testing::TestWithParam<FileCase> {
protected:
    QTemporaryDir dir_;
};

TEST_P(ReaderFingerprintTest, OnEveryPathIsThatOfTheFile) {
    std::string bytes = DictionaryBytes(GetParam().size, 5);
    if (GetParam().mark > 0) {
        bytes.insert(static_cast<std::size_t>(bytes.size() * GetParam().mark), "\x1A");
    }
    const QString path = dir_.filePath(QStringLiteral("in.tvg"));
    WriteBytes(path, bytes);
    const FileFingerprint expected = FingerprintOf(bytes);
    ASSERT_EQ(FingerprintOfFile(QFile::encodeName(path)), expected);
    // Read whole (in one read or many) or streamed on one thread; in pieces of sizes that put
    // their borders on every side of the block starts; split among the CPUs.
    const struct {
        const char* name;
        ReadOptions options;
    } paths[] = {
        {"one thread", OneThread()},
        {"one thread, reads of 1000", OneThread(1000)},
        {"pieces of 7", Pieces(7, 3)},
        {"pieces of 4096", Pieces(4096, 4)},
        {"pieces of a block less 3", Pieces(kBlock - 3, 4)},
        {"pieces of a block and 1", Pieces(kBlock + 1, 3)},
        {"pieces of 333,333", Pieces(333333, 8)},
        {"as the CPUs allow", ReadOptions()},
    };
    for (const auto& [name, options] : paths) {
        if (options.pieceSize > 0 && bytes.size() / options.pieceSize > 20000) {
            continue;  // too many pieces to be worth the time
        }
        bool read = false;
        EXPECT_EQ(ReadersPrint(path, options, &read), expected) << name;
        EXPECT_TRUE(read) << name;
    }
}

// Small files (read whole on one thread); a few megabytes (streamed on one thread, in pieces
// on several), the mark in a piece that is not the last.
INSTANTIATE_TEST_SUITE_P(Files, ReaderFingerprintTest,
                         ::testing::Values(FileCase{"small", 50000, 0},
                                           FileCase{"small with a mark", 50000, 0.4},
                                           FileCase{"megabytes", 5 << 20, 0},
                                           FileCase{"megabytes with a mark", 5 << 20, 0.3}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(ReaderFingerprintFailureTest, AFileNotReadGivesNone) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.tvg"));
    WriteBytes(path, ScrambleText("NO") + "\r\n" + DictionaryBytes(3 << 20, 1));  // a bad header
    for (const ReadOptions& options : {OneThread(), Pieces(kBlock, 3)}) {
        bool read = true;
        EXPECT_EQ(ReadersPrint(path, options, &read), std::nullopt);
        EXPECT_FALSE(read);
    }
    EXPECT_EQ(ReadersPrint(dir.filePath(QStringLiteral("missing.tvg")), OneThread()), std::nullopt);
}

TEST(WriterFingerprintTest, IsThatOfTheBytesWrittenAsReadBack) {
    // Several of the writer's megabyte writes, and the blocks across them.
    Dictionary dictionary;
    const std::string bytes = DictionaryBytes(3 << 20, 9);
    {
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.tvg"));
        WriteBytes(in, bytes);
        ASSERT_TRUE(ReadDictionaryFile(in, dictionary, [](const QString&) {}));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.tvg"));
    FileFingerprint written;
    Messages messages;
    ASSERT_TRUE(WriteDictionaryFile(path, dictionary, messages.fn(), &written));
    EXPECT_GT(written.size, 2u << 20);
    EXPECT_EQ(written, FingerprintOf(ReadBytes(path)));
    EXPECT_EQ(FingerprintOfFile(QFile::encodeName(path)), written);
    EXPECT_EQ(ReadersPrint(path, OneThread()), written);
    EXPECT_EQ(ReadersPrint(path, Pieces(kBlock / 2, 4)), written);

    const WriteResult again =
        WriteDictionaryFile(QFile::encodeName(path), dictionary, SafeFileWriter::Existing::Replace);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.fingerprint, written);
}

// Another program writes `bytes` over the start of the file, in place, and ends.
void OverwriteInAnotherProcess(const QString& path, const std::string& bytes) {
    const QByteArray name = QFile::encodeName(path);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(name.constData(), O_WRONLY);
        const bool done = fd >= 0 && ::pwrite(fd, bytes.data(), bytes.size(), 0) ==
                                         static_cast<ssize_t>(bytes.size());
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class RewrittenWhileReadTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RewrittenWhileReadTest, TheReaderGivesThatOfTheBytesItRead) {
    // The file is rewritten where it has been read already, while the rest is still to come
    // (the reader tells of the bad second line as it judges it): the reader's fingerprint is
    // that of what it read, and the file's is another by the time the reading ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.tvg"));
    const std::string bytes = ScrambleText("OK") + "\r\n" + ScrambleText("BAD LINE") +
                              DictionaryBytes(GetParam(), 2).substr(2);
    WriteBytes(path, bytes);
    std::string rewritten = bytes;
    rewritten.replace(4, 8, ScrambleText(W(u"КОТ,КОТ,")));
    ReadOptions options = OneThread(4096);
    std::optional<FileFingerprint> print;
    options.fingerprint = &print;
    bool rewrote = false;
    options.reports = [&](const LineReport& report) {
        if (!rewrote && report.line == 2) {
            rewrote = true;
            OverwriteInAnotherProcess(path, rewritten.substr(0, 64));
        }
    };
    Dictionary dictionary;
    ASSERT_TRUE(ReadDictionaryFile(
        path, dictionary, [](const QString&) {}, {}, options));
    ASSERT_TRUE(rewrote);
    EXPECT_EQ(print, FingerprintOf(bytes));
    EXPECT_EQ(ReadBytes(path), rewritten);
    EXPECT_EQ(FingerprintOfFile(QFile::encodeName(path)), FingerprintOf(rewritten));
    EXPECT_NE(FingerprintOfFile(QFile::encodeName(path)), print);
}

// Read whole in many reads; streamed.
INSTANTIATE_TEST_SUITE_P(Sizes, RewrittenWhileReadTest, ::testing::Values(100000, 5 << 20));

// A file big enough for FingerprintOfFile to share among threads.
constexpr std::size_t kThreadsFile = (std::size_t{17} << 20) + 5;

class FingerprintOfFileTest : public ::testing::Test {
protected:
    QString Write(const std::string& bytes) {
        const QString path = dir_.filePath(QStringLiteral("file.bin"));
        WriteBytes(path, bytes);
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(FingerprintOfFileTest, IsThatOfTheBytesAndTellsHowFarItHasCome) {
    if (UsableCpus() >= 2) {
        EXPECT_GE(FingerprintThreadCount(kThreadsFile), 2);  // the biggest is shared out
    }
    EXPECT_EQ(FingerprintThreadCount(kFingerprintBlock), 1);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock, kThreadsFile}) {
        const std::string bytes = RandomBytes(size, 4);
        const QByteArray path = QFile::encodeName(Write(bytes));
        std::vector<double> told;
        int asked = 0;
        EXPECT_EQ(FingerprintOfFile(
                      path, [&](double fraction) { told.push_back(fraction); },
                      [&] { return ++asked < 0; }),
                  FingerprintOf(bytes))
            << size;
        ASSERT_GE(told.size(), 2u) << size;
        EXPECT_GE(asked, 1) << size;
        EXPECT_EQ(told.front(), 0.0);
        EXPECT_EQ(told.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_EQ(FingerprintOfFile(path), FingerprintOf(bytes)) << size;  // with neither
    }
}

TEST_F(FingerprintOfFileTest, StopsWhenCancelled) {
    const QByteArray path = QFile::encodeName(Write(RandomBytes(kThreadsFile, 4)));
    std::vector<double> told;
    EXPECT_EQ(FingerprintOfFile(
                  path, [&](double fraction) { told.push_back(fraction); }, [] { return true; }),
              std::nullopt);
    EXPECT_EQ(told, std::vector<double>{0.0});
}

TEST_F(FingerprintOfFileTest, AFileChangedWhileReadGivesNone) {
    const std::string bytes = RandomBytes(kThreadsFile, 6);
    const struct {
        const char* name;
        std::string written;  // over the start of the file, once the reading has begun
        bool append;
    } changes[] = {{"a byte more", "x", true}, {"other bytes of the same size", "abc", false}};
    for (const auto& change : changes) {
        const QString path = Write(bytes);
        // A time of change long past, so that the change gets another.
        const struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        bool changed = false;
        const auto progress = [&](double) {
            if (!changed) {
                changed = true;
                const int fd = ::open(QFile::encodeName(path).constData(),
                                      O_WRONLY | (change.append ? O_APPEND : 0));
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, change.written.data(), change.written.size()),
                          static_cast<ssize_t>(change.written.size()));
                ::close(fd);
            }
        };
        EXPECT_EQ(FingerprintOfFile(QFile::encodeName(path), progress), std::nullopt)
            << change.name;
        EXPECT_TRUE(changed);
        EXPECT_TRUE(FingerprintOfFile(QFile::encodeName(path))) << change.name;  // left alone
    }
}

TEST_F(FingerprintOfFileTest, WhatCanNotBeReadGivesNone) {
    EXPECT_EQ(FingerprintOfFile(QFile::encodeName(dir_.filePath(QStringLiteral("missing")))),
              std::nullopt);
    EXPECT_EQ(FingerprintOfFile(QFile::encodeName(dir_.path())), std::nullopt);
    const QByteArray fifo = QFile::encodeName(dir_.filePath(QStringLiteral("fifo")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    EXPECT_EQ(FingerprintOfFile(fifo), std::nullopt);  // and does not wait for a writer
}

}  // namespace
