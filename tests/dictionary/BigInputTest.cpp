/*
 * Each test writes one extreme file into a temporary folder and forks a child to read it. The
 * child checks its own results and answers through its exit status alone, which the parent turns
 * into expectations. Peak memory is a figure for a whole process, so a fresh child keeps one
 * test's peak out of the next one's. The largest test is skipped under the sanitizers or when the
 * disk is short of space.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include "Dictionary.h"
#include "DictionaryFile.h"
#include "DictionaryFiles.h"
#include "TestText.h"

// Big and odd files, each read in a child process that measures its own memory: the reader
// holds no more than three times the file's size, and says one thing per malformed line.
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer's own memory would be counted too
#else
constexpr bool kSanitized = false;
#endif

// Takes the number from the first line that starts with `field`. std::stol skips the blanks before
// it and stops at the unit, so "VmRSS:   5120 kB" gives 5120. The result is -1 if no line matches.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return -1;
}

struct Expectation {
    long messages;
    long entries;  // in all lists
};

// Reads the file in a child; fails the test if the child's results or memory are off.
void ReadInChild(const QString& path, Expectation expected) {
    const long fileKb = static_cast<long>(QFileInfo(path).size() / 1024);
    const pid_t pid = fork();
    if (pid == 0) {
        // Taken after the fork, so pages inherited from the parent, such as a test's 100 MB
        // string, are not charged to the reader.
        const long before = StatusKb("VmRSS:");
        Dictionary dictionary;
        long messages = 0;
        ReadDictionaryFile(path, dictionary, [&](const QString&) { ++messages; });
        long entries = 0;
        for (PageIndex page = 0; page < kPageCount; ++page) {
            entries += dictionary.Count(page);
        }
        // VmHWM is the peak resident size: memory the reader has already freed still counts.
        const long grown = StatusKb("VmHWM:") - before;
        std::fprintf(stderr, "messages %ld, entries %ld, memory %ld kB for a file of %ld kB\n",
                     messages, entries, grown, fileKb);
        if (messages != expected.messages || entries != expected.entries) {
            // _exit skips destructors and exit handlers. A normal return would run the child's
            // copy of the fixture and remove the folder the parent still uses.
            _exit(2);
        }
        // 16 MB is a fixed allowance on top of the threefold size. A file of 97,656 kB may cost 3
        // * 97,656 + 16,384 = 309,352 kB.
        _exit(!kSanitized && grown > 3 * fileKb + 16 * 1024 ? 3 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // False when a signal ended the child, as after a crash; the exit codes below mean nothing
    // then.
    ASSERT_TRUE(WIFEXITED(status)) << "the reader died";
    EXPECT_NE(WEXITSTATUS(status), 2) << "wrong messages or entries";
    EXPECT_NE(WEXITSTATUS(status), 3) << "more memory than three times the file";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

class BigInputTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir_;
};

TEST_F(BigInputTest, ASingleLineOf100Megabytes) {
    const std::string record = ScrambleText(W(u"КОТ,")) + std::string(100'000'000, 'q');
    WriteBytes(Path("line.tvg"), ScrambleText("OK") + "\r\n" + record);
    ReadInChild(Path("line.tvg"), {0, 1});
}

TEST_F(BigInputTest, TenMillionEmptyLines) {
    std::string bytes = ScrambleText("OK") + "\r\n";
    bytes.reserve(bytes.size() + 20'000'000);
    for (int i = 0; i < 10'000'000; ++i) {
        bytes += "\r\n";
    }
    WriteBytes(Path("empty-lines.tvg"), bytes);
    // Each empty line after the header is malformed, so the messages equal the lines.
    ReadInChild(Path("empty-lines.tvg"), {10'000'000, 0});
}

TEST_F(BigInputTest, OnlyEndOfDataMarks) {
    WriteBytes(Path("marks.tvg"), std::string(50'000'000, '\x1A'));
    // The first mark ends the data, leaving an empty header: one message, not fifty million.
    ReadInChild(Path("marks.tvg"), {1, 0});
}

TEST_F(BigInputTest, AGigabyteOfGoodRecords) {
    if (kSanitized) {
        GTEST_SKIP() << "too slow under the sanitizers; the plain build reads it";
    }
    constexpr long long kSize = 1LL << 30;
    if (QStorageInfo(dir_.path()).bytesAvailable() < 3 * kSize) {
        GTEST_SKIP() << "less than 3 GB free on the disk";
    }
    const QString path = Path("gigabyte.tvg");
    std::FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    ASSERT_TRUE(out);
    const std::string header = ScrambleText("OK") + "\r\n";
    std::fwrite(header.data(), 1, header.size(), out);
    std::string chunk;
    long records = 0;
    // Words of 13, 11, 9, 7, 5 and 3 letters, taken in turn, so every record has a list to go to.
    const std::string words[] = {W(u"АБВГДЕЖЗИЙКЛМ"), W(u"АБВГДЕЖЗИЙК"), W(u"АБВГДЕЖЗИ"),
                                 W(u"АБВГДЕЖ"),       W(u"АБВГД"),       W(u"АБВ")};
    long long written = static_cast<long long>(header.size());
    while (written < kSize) {
        chunk.clear();
        for (int i = 0; i < 100000; ++i, ++records) {
            const std::string line =
                words[records % 6] + ",hint, number " + std::to_string(records) + ";";
            chunk += ScrambleText(line) + "\r\n";
        }
        std::fwrite(chunk.data(), 1, chunk.size(), out);
        written += static_cast<long long>(chunk.size());
    }
    std::fclose(out);
    ReadInChild(path, {0, records});
}

TEST_F(BigInputTest, AFileWithoutReadAccess) {
    const QString path = Path("locked.tvg");
    WriteBytes(path, ScrambleText("OK") + "\r\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    const pid_t pid = fork();
    if (pid == 0) {
        // Root reads every file: become nobody, if we are root.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(77);
        }
        Dictionary dictionary;
        std::vector<QString> shown;
        ReadDictionaryFile(path, dictionary, [&](const QString& text) { shown.push_back(text); });
        _exit(shown == std::vector<QString>{CannotOpenFileMessage()} ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Must come before the check for 0, or a child that could not change user would fail the test
    // instead of skipping it.
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "cannot run as another user here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
