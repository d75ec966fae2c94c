/*
 * Checks that saving a dictionary to a full disk leaves the previous file as it was. Each test
 * starts from a folder holding one old file, measures the free space and builds a dictionary too
 * big for it or small enough to fit. A failed save must give one message, keep the old bytes and
 * leave no other file behind.
 */
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cstdlib>
#include <string>

#include <QDir>
#include <QFile>

#include "DictionaryFile.h"
#include "DictionaryFiles.h"
#include "TestText.h"

// Runs inside a small tmpfs of its own (see full-disk.sh); skipped anywhere else.
namespace {

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* dir = std::getenv("TVG_FULL_DISK_DIR");
        if (!dir) {
            GTEST_SKIP() << "needs TVG_FULL_DISK_DIR, a small file system of its own";
        }
        dir_ = QString::fromLocal8Bit(dir);
        // Leftovers of an earlier run would take up space and break the check that the old file is
        // alone, so hidden files go too.
        for (const QString& name : QDir(dir_).entryList(QDir::Files | QDir::Hidden)) {
            QFile::remove(dir_ + QLatin1Char('/') + name);
        }
        path_ = dir_ + QStringLiteral("/dict.tvg");
        WriteBytes(path_, old_);
    }

    std::size_t FreeBytes() const {
        struct statvfs info {};
        EXPECT_EQ(statvfs(QFile::encodeName(dir_).constData(), &info), 0);
        // Counts the blocks open to ordinary users, in units of the fragment size.
        return static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
    }

    // A dictionary whose file is `size` bytes long, give or take one record.
    static void FillTo(Dictionary& dictionary, std::size_t size) {
        const std::string entry = W(u"САЛАТ;") + std::string(93, 'x');  // 101 bytes a line
        // Starts at 4 for the header line, two bytes and a line end; each entry then adds its 99
        // bytes and two more.
        for (std::size_t written = 4; written < size; written += entry.size() + 2) {
            dictionary.Append(4, entry);
        }
    }

    void ExpectOldFileAlone() {
        EXPECT_EQ(ReadBytes(path_), old_);
        // Hidden files are listed as well, so a temporary file left by the failed save would show.
        EXPECT_EQ(QDir(dir_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("dict.tvg")});
    }

    QString dir_;
    QString path_;
    const std::string old_ = std::string(5000, 'o');
};

TEST_F(FullDiskTest, SaveThatRunsOutOfSpaceKeepsTheOldFile) {
    Dictionary dictionary;
    FillTo(dictionary, FreeBytes() * 3);
    Messages messages;
    EXPECT_FALSE(WriteDictionaryFile(path_, dictionary, messages.fn()));
    EXPECT_EQ(messages.shown, std::vector<QString>{CannotCreateFileMessage()});
    ExpectOldFileAlone();
}

TEST_F(FullDiskTest, SaveThatRunsOutOfSpaceAtTheVeryEndKeepsTheOldFile) {
    // A file of several write chunks (of 1 MiB) whose last 50 bytes find no room: every write
    // but the last succeeds.
    ASSERT_GT(FreeBytes(), std::size_t{3} << 20) << "the file system is too small for this test";
    Dictionary dictionary;
    // The free space is measured with the old file in place, so the new one has to fit beside it.
    FillTo(dictionary, FreeBytes() + 50);
    Messages messages;
    EXPECT_FALSE(WriteDictionaryFile(path_, dictionary, messages.fn()));
    EXPECT_EQ(messages.shown, std::vector<QString>{CannotCreateFileMessage()});
    ExpectOldFileAlone();
}

TEST_F(FullDiskTest, SaveThatFitsSucceeds) {
    Dictionary dictionary;
    FillTo(dictionary, FreeBytes() / 2);
    Messages messages;
    EXPECT_TRUE(WriteDictionaryFile(path_, dictionary, messages.fn()));
    EXPECT_TRUE(messages.shown.empty());
    Dictionary back;
    ReadDictionaryFile(path_, back, messages.fn());
    EXPECT_EQ(ListsOf(back), ListsOf(dictionary));
}

}  // namespace
