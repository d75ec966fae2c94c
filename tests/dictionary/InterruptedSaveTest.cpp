#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Dictionary.h"
#include "DictionaryFile.h"
#include "DictionaryFiles.h"
#include "SafeFile.h"
#include "SafeFileCopy.h"

// What is left of a save in place whose process died, found, refused by the reader and by a
// new save, restored or discarded. The writer dies in a child at a chosen step (its destructor
// never runs, as under SIGKILL).
namespace {

using Contents = InterruptedSave::Contents;

enum class Stage {
    CopyMade,    // the copy whole and named, the file not touched yet
    Unfinished,  // half of the new content written
};

std::string DictionaryBytes(int entries, char hint) {
    Dictionary dictionary;
    for (int i = 0; i < entries; ++i) {
        std::string word(11, '\xC0');
        word[static_cast<std::size_t>(i % 11)] = static_cast<char>(0xC0 + i % 32);
        dictionary.Append(1, JoinEntry(word, std::string(30, hint)));
    }
    std::string bytes = ScrambleText("OK") + "\r\n";
    for (int i = 0; i < dictionary.Count(1); ++i) {
        std::string line(dictionary.Get(1, i));
        line[line.find(';')] = ',';
        bytes += ScrambleText(line) + "\r\n";
    }
    return bytes;
}

class InterruptedSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_STATE_HOME", QFile::encodeName(state_.path()).constData(), 1);
        path_ = QFile::encodeName(dir_.filePath(QStringLiteral("dict.tvg")));
        other_ = QFile::encodeName(dir_.filePath(QStringLiteral("other.tvg")));
        copy_ = path_ + ".tvgedit-backup";
        WriteBytes(Name(path_), old_);
        // A file of two names is written in place.
        ASSERT_EQ(link(path_.constData(), other_.constData()), 0);
    }
    static QString Name(const QByteArray& path) { return QFile::decodeName(path); }
    std::string Bytes() const { return ReadBytes(Name(path_)); }

    // A save in place of the new content in a child that dies at `stage`, or, with `hold`,
    // stays there until killed: its pid then.
    pid_t SaveUntil(Stage stage, bool hold = false) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            SafeFileWriter writer(path_, SafeFileWriter::Existing::Replace);
            bool ok = writer.Open() && writer.InPlace();
            if (ok && stage == Stage::Unfinished) {
                ok = writer.Write(std::string_view(new_).substr(0, new_.size() / 2));
            }
            const char answer = ok ? 'y' : 'n';
            if (write(ready[1], &answer, 1) == 1 && hold) {
                pause();
            }
            _exit(0);  // no destructor: as a process killed there
        }
        close(ready[1]);
        char answer = 'n';
        EXPECT_EQ(read(ready[0], &answer, 1), 1);
        close(ready[0]);
        EXPECT_EQ(answer, 'y') << "the save in place did not get there";
        if (!hold) {
            waitpid(pid, nullptr, 0);
        }
        return pid;
    }
    // The names in the file's folder.
    QStringList Names() const {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // A reading of the file as the editor does: what it loaded and said.
    std::pair<int, std::vector<QString>> Read(const QByteArray& path) const {
        Dictionary dictionary;
        Messages messages;
        ReadDictionaryFile(Name(path), dictionary, messages.fn());
        return {dictionary.Count(1), messages.shown};
    }

    QTemporaryDir dir_;
    QTemporaryDir state_;
    QByteArray path_, other_, copy_;
    const std::string old_ = DictionaryBytes(20000, 'o');  // about 1 MB
    const std::string new_ = DictionaryBytes(30000, 'n');
};

struct StageCase {
    const char* name;
    Stage stage;
    Contents contents;
};

class InterruptedSaveAtTest : public InterruptedSaveTest,
                              public ::testing::WithParamInterface<StageCase> {};

TEST_P(InterruptedSaveAtTest, IsFoundRefusedAndRestored) {
    SaveUntil(GetParam().stage);
    const std::optional<InterruptedSave> save = FindInterruptedSave(path_);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->copy, copy_);
    EXPECT_EQ(save->contents, GetParam().contents);
    EXPECT_FALSE(save->running);
    EXPECT_EQ(save->oldSize, static_cast<std::int64_t>(old_.size()));
    // Through its other name, too.
    const std::optional<InterruptedSave> throughOther = FindInterruptedSave(other_);
    ASSERT_TRUE(throughOther);
    EXPECT_EQ(throughOther->copy, copy_);

    // The reader loads nothing and names the copy.
    EXPECT_EQ(Read(path_),
              std::make_pair(
                  0, std::vector<QString>{
                         QStringLiteral("Сохранение файла %1 было прервано; его прежнее содержимое "
                                        "сохранено в копии %2.")
                             .arg(Name(path_), Name(copy_))}));
    // A new save is refused while the copy is pending, and changes nothing.
    const std::string before = Bytes();
    Dictionary dictionary;
    dictionary.Append(1, JoinEntry(std::string(11, '\xC0'), "x"));
    Messages messages;
    EXPECT_FALSE(WriteDictionaryFile(Name(path_), dictionary, messages.fn()));
    EXPECT_EQ(messages.shown,
              std::vector<QString>{
                  CannotCreateFileMessage() + u'\n' +
                  QStringLiteral("Прошлое сохранение этого файла было прервано, и его прежнее "
                                 "содержимое хранится в копии %1. Сначала верните его или удалите "
                                 "копию.")
                      .arg(Name(copy_))});
    EXPECT_TRUE(Bytes() == before);

    const RecoveryResult restored = RestoreInterruptedSave(*save);
    EXPECT_TRUE(restored.ok) << RecoveryMessage(restored).toStdString();
    EXPECT_TRUE(Bytes() == old_);
    EXPECT_FALSE(FindInterruptedSave(path_));
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("dict.tvg"), QStringLiteral("other.tvg")}));
    EXPECT_EQ(Read(path_).first, 20000);
    // Restoring again finds nothing left to do.
    EXPECT_EQ(RestoreInterruptedSave(*save).failure, RecoveryResult::Failure::Changed);
    EXPECT_TRUE(Bytes() == old_);
}

TEST_P(InterruptedSaveAtTest, IsDiscardedOnlyWhenTheFileIsWhole) {
    SaveUntil(GetParam().stage);
    const std::optional<InterruptedSave> save = FindInterruptedSave(path_);
    ASSERT_TRUE(save);
    const std::string before = Bytes();
    const RecoveryResult discarded = DiscardInterruptedSave(*save);
    const bool whole = GetParam().contents != Contents::Unfinished;
    EXPECT_EQ(discarded.ok, whole);
    EXPECT_EQ(discarded.failure,
              whole ? RecoveryResult::Failure::None : RecoveryResult::Failure::Unfinished);
    EXPECT_TRUE(Bytes() == before);
    EXPECT_EQ(FindInterruptedSave(path_).has_value(), !whole);
    EXPECT_EQ(Names().contains(QStringLiteral("dict.tvg.tvgedit-backup")), !whole);
}

INSTANTIATE_TEST_SUITE_P(Stages, InterruptedSaveAtTest,
                         ::testing::Values(StageCase{"CopyMade", Stage::CopyMade, Contents::Old},
                                           StageCase{"Unfinished", Stage::Unfinished,
                                                     Contents::Unfinished}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterruptedSaveTest, ADamagedCopyIsNotWrittenBack) {
    SaveUntil(Stage::Unfinished);
    const std::optional<InterruptedSave> save = FindInterruptedSave(path_);
    ASSERT_TRUE(save);
    // One byte of the old content changed in the copy, past its header.
    std::string copy = ReadBytes(Name(copy_));
    copy[copy.size() - 100] ^= 1;
    WriteBytes(Name(copy_), copy);
    const std::string before = Bytes();
    EXPECT_EQ(RestoreInterruptedSave(*save).failure, RecoveryResult::Failure::Damaged);
    EXPECT_TRUE(Bytes() == before);
    EXPECT_TRUE(ReadBytes(Name(copy_)) == copy);
}

TEST_F(InterruptedSaveTest, ACopyClaimingAnOldContentOfNoPossibleSizeIsNoCopy) {
    SaveUntil(Stage::Unfinished);
    const std::optional<InterruptedSave> save = FindInterruptedSave(path_);
    ASSERT_TRUE(save);
    // The copy's header, its checksum right, claims 2^63 - 1 bytes of old content.
    std::string copy = ReadBytes(Name(copy_));
    std::optional<CopyHeader> header =
        ParseCopyHeader(copy, static_cast<std::int64_t>(copy.size()));
    ASSERT_TRUE(header);
    header->size = std::numeric_limits<std::int64_t>::max();
    copy.replace(0, static_cast<std::size_t>(header->offset), CopyHeaderBytes(*header));
    WriteBytes(Name(copy_), copy);
    const std::string before = Bytes();
    EXPECT_EQ(RestoreInterruptedSave(*save).failure, RecoveryResult::Failure::Damaged);
    EXPECT_TRUE(Bytes() == before);
    EXPECT_TRUE(ReadBytes(Name(copy_)) == copy);
    // Found again, the file is unfinished and has no copy: the reader still refuses it.
    const std::optional<InterruptedSave> again = FindInterruptedSave(path_);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->copy.isEmpty());
    EXPECT_EQ(again->contents, Contents::Unfinished);
    EXPECT_EQ(Read(path_).first, 0);
}

TEST_F(InterruptedSaveTest, AnUnfinishedFileWithoutItsCopyIsStillRefused) {
    SaveUntil(Stage::Unfinished);
    ASSERT_EQ(unlink(copy_.constData()), 0);
    const std::optional<InterruptedSave> save = FindInterruptedSave(path_);
    ASSERT_TRUE(save);
    EXPECT_TRUE(save->copy.isEmpty());
    EXPECT_EQ(save->contents, Contents::Unfinished);
    EXPECT_EQ(Read(path_),
              std::make_pair(
                  0, std::vector<QString>{
                         QStringLiteral("Сохранение файла %1 было прервано, и файл записан не до "
                                        "конца; копии его прежнего содержимого не найдено.")
                             .arg(Name(path_))}));
    EXPECT_EQ(RestoreInterruptedSave(*save).failure, RecoveryResult::Failure::NoCopy);
    // A reader that knows nothing of copies finds no dictionary either: the mark stands where
    // the header was.
    struct Sink final : DictionarySink {
        bool badHeader = false;
        void Record(PageIndex, std::string_view, std::int64_t) override {}
        void Problem(const LineReport& report) override {
            badHeader = badHeader || report.problem == LineProblem::BadHeader;
        }
    } sink;
    DictionaryParser parser(sink);
    std::string bytes = Bytes();
    parser.Feed(bytes.data(), bytes.size());
    parser.Finish();
    EXPECT_TRUE(sink.badHeader);
    // Nothing is left to lose: a new save may replace it.
    Dictionary dictionary;
    dictionary.Append(1, JoinEntry(std::string(11, '\xC0'), "x"));
    EXPECT_TRUE(WriteDictionaryFile(path_, dictionary, SafeFileWriter::Existing::Replace).ok);
    EXPECT_FALSE(FindInterruptedSave(path_));
    EXPECT_EQ(Read(path_).first, 1);
}

// A child held in the middle of a save, killed when the test ends, however it ends.
struct HeldWriter {
    pid_t pid;
    ~HeldWriter() { Kill(); }
    void Kill() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = 0;
        }
    }
};

TEST_F(InterruptedSaveTest, ASaveUnderWayIsNeitherReadNorRestoredNorJoined) {
    HeldWriter writer{SaveUntil(Stage::Unfinished, true)};
    const std::optional<InterruptedSave> save = FindInterruptedSave(path_);
    ASSERT_TRUE(save);
    EXPECT_TRUE(save->running);
    EXPECT_EQ(Read(path_),
              std::make_pair(0, std::vector<QString>{
                                    QStringLiteral("Файл %1 сейчас сохраняет другая программа; "
                                                   "откройте его, когда она закончит.")
                                        .arg(Name(path_))}));
    EXPECT_EQ(RestoreInterruptedSave(*save).failure, RecoveryResult::Failure::Running);
    EXPECT_EQ(DiscardInterruptedSave(*save).failure, RecoveryResult::Failure::Running);
    // Another save is refused, by either way of writing (a file of one name is replaced).
    ASSERT_EQ(unlink(other_.constData()), 0);
    for (const bool inPlace : {false, true}) {
        if (inPlace) {
            ASSERT_EQ(link(path_.constData(), other_.constData()), 0);
        }
        SafeFileWriter second(path_, SafeFileWriter::Existing::Replace);
        EXPECT_FALSE(second.Open());
        EXPECT_EQ(second.GetFailure(), SafeFileWriter::Failure::Busy);
        EXPECT_EQ(second.UserReason(),
                  QStringLiteral("Этот файл сейчас сохраняет другая программа."));
    }
    writer.Kill();
    const std::optional<InterruptedSave> after = FindInterruptedSave(path_);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->running);
    EXPECT_TRUE(RestoreInterruptedSave(*after).ok);
    EXPECT_TRUE(Bytes() == old_);
}

TEST_F(InterruptedSaveTest, ACopyOfAFileReplacedSinceIsNotItsCopy) {
    SaveUntil(Stage::CopyMade);
    // The file replaced by hand by another of two names: the copy names the old inode.
    const QByteArray replacement = QFile::encodeName(dir_.filePath(QStringLiteral("new.tvg")));
    WriteBytes(Name(replacement), new_);
    ASSERT_EQ(unlink(other_.constData()), 0);
    ASSERT_EQ(rename(replacement.constData(), path_.constData()), 0);
    ASSERT_EQ(link(path_.constData(), other_.constData()), 0);
    EXPECT_FALSE(FindInterruptedSave(path_));
    EXPECT_EQ(Read(path_).first, 30000);
    // A save in place keeps its copy in the state folder, the name beside being taken, and
    // leaves the old copy alone.
    const std::string copy = ReadBytes(Name(copy_));
    Dictionary dictionary;
    dictionary.Append(1, JoinEntry(std::string(11, '\xC0'), "x"));
    EXPECT_TRUE(WriteDictionaryFile(path_, dictionary, SafeFileWriter::Existing::Replace).ok);
    EXPECT_EQ(Read(path_).first, 1);
    EXPECT_TRUE(ReadBytes(Name(copy_)) == copy);
    EXPECT_EQ(QDir(state_.filePath(QStringLiteral("tvgedit")))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{});
}

TEST_F(InterruptedSaveTest, ACopyMadeByAUserWhoMayNotWriteTheFileIsIgnored) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the copy to another user";
    }
    ASSERT_EQ(chmod(path_.constData(), 0644), 0);
    SaveUntil(Stage::CopyMade);
    ASSERT_TRUE(FindInterruptedSave(path_));
    ASSERT_EQ(chown(copy_.constData(), 65534, 65534), 0);
    EXPECT_FALSE(FindInterruptedSave(path_));
    EXPECT_EQ(Read(path_).first, 20000);
}

// Where the copies go that can't stay beside their files, by XDG_STATE_HOME and HOME.
TEST(InterruptedSaveFolderTest, FollowsTheBaseDirectoryRules) {
    const struct {
        const char* state;  // nullptr: unset
        const char* expected;
    } cases[] = {
        {"/srv/state", "/srv/state/tvgedit"},
        {nullptr, "/home/u/.local/state/tvgedit"},
        {"", "/home/u/.local/state/tvgedit"},
        {"relative/state", "/home/u/.local/state/tvgedit"},
    };
    setenv("HOME", "/home/u", 1);
    for (const auto& c : cases) {
        if (c.state) {
            setenv("XDG_STATE_HOME", c.state, 1);
        } else {
            unsetenv("XDG_STATE_HOME");
        }
        EXPECT_EQ(InterruptedSaveFolder(), QByteArray(c.expected)) << (c.state ? c.state : "unset");
    }
}

}  // namespace
