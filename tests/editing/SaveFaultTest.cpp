#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <grp.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "DictionaryFiles.h"
#include "HelperDictionary.h"
#include "SafeFile.h"

// Saves that fail for real, in a child process: whatever fails, the old file stays byte for
// byte, no temporary file is left, the user hears "Не могу создать файл!" and the work still
// counts as unsaved (the helper's exit status 3).
namespace {

constexpr int kSaved = 0;
constexpr int kFailedAsItShould = 3;
constexpr const char* kEntries = "60000";    // about 3.3 MB: four write calls
constexpr const char* kWrites = "pwrite64";  // the call that writes a file's bytes

struct Outcome {
    bool exited = false;
    int status = -1;
    int signal = 0;
};

// Runs a command line; `prepare` runs in the child before exec; `output`, when given, is the
// file that takes the child's standard output and error.
Outcome RunCommand(const std::vector<std::string>& command, void (*prepare)() = nullptr,
                   const std::string& output = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (prepare) {
            prepare();
        }
        if (!output.empty()) {
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (const std::string& arg : command) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome outcome;
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

// In a child about to run a command: what it prints is not wanted (and a stream that can't be
// sent away prints after all).
void Silence(std::FILE* stream) {
    if (!std::freopen("/dev/null", "w", stream)) {
        return;
    }
}

bool HaveStrace() {
    return RunCommand({"strace", "-V"}, [] { Silence(stdout); }).status == 0;
}

// For a helper traced by strace: LeakSanitizer can't work under ptrace.
void Traced() {
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
}

bool HaveSetpriv() {
    return RunCommand({"setpriv", "--version"}, [] { Silence(stdout); }).status == 0;
}

class SaveFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copies of saves in place that can't stay beside their files go here, never into the
        // home folder of whoever runs the tests.
        stateHome_ = QFile::encodeName(state_.path()).toStdString() + "/xdg";
        setenv("XDG_STATE_HOME", stateHome_.c_str(), 1);
        path_ = dir_.filePath(QStringLiteral("dict.tvg"));
        WriteBytes(path_, old_);
    }
    std::string StateFolder() const { return stateHome_ + "/tvgedit"; }
    // What the state folder holds; nothing where there is none.
    QStringList StateCopies() const {
        return QDir(QFile::decodeName(StateFolder().c_str()))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
    std::vector<std::string> Helper(const QString& target, const char* entries = kEntries) {
        return {TVG_SAVE_HELPER, QFile::encodeName(target).toStdString(), entries};
    }
    std::vector<std::string> Helper() { return Helper(path_); }
    void ExpectOldFileAlone() {
        EXPECT_TRUE(ReadBytes(path_) == old_) << "the old file changed";
        EXPECT_EQ(
            QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("dict.tvg")});
        EXPECT_EQ(StateCopies(), QStringList{});
    }
    // The number of write calls a good save of the helper's dictionary makes.
    int WritesOfASave() {
        const QString scratch = dir_.filePath(QStringLiteral("scratch.tvg"));
        const QString log = dir_.filePath(QStringLiteral("writes.log"));
        std::vector<std::string> command = {"strace", "-qq",
                                            "-e",     std::string("trace=") + kWrites,
                                            "-o",     QFile::encodeName(log).toStdString()};
        for (const std::string& arg : Helper(scratch)) {
            command.push_back(arg);
        }
        EXPECT_EQ(RunCommand(command, &Traced).status, kSaved);
        std::ifstream in(QFile::encodeName(log).toStdString());
        int writes = 0;
        for (std::string line; std::getline(in, line);) {
            writes += line.rfind(std::string(kWrites) + "(", 0) == 0 ? 1 : 0;
        }
        QFile::remove(scratch);
        QFile::remove(log);
        return writes;
    }

    QTemporaryDir dir_;
    QTemporaryDir state_;
    std::string stateHome_;
    QString path_;
    const std::string old_ = std::string(4000, 'o');
};

TEST_F(SaveFaultTest, AGoodSaveSucceeds) {
    EXPECT_EQ(RunCommand(Helper()).status, kSaved);
    EXPECT_GT(ReadBytes(path_).size(), 1000000u);
}

void LimitFileSize() {
    rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(SaveFaultTest, AWriteThatFailsHalfwayThrough) {
    const Outcome outcome = RunCommand(Helper(), [] {
        std::signal(SIGXFSZ, SIG_IGN);  // write() then fails with EFBIG
        LimitFileSize();
    });
    EXPECT_EQ(outcome.status, kFailedAsItShould);
    ExpectOldFileAlone();
}

TEST_F(SaveFaultTest, AProcessKilledInTheMiddleOfASave) {
    const Outcome outcome = RunCommand(Helper(), &LimitFileSize);  // SIGXFSZ kills it mid-write
    EXPECT_EQ(outcome.signal, SIGXFSZ);
    ExpectOldFileAlone();
}

struct Injection {
    const char* name;
    const char* syscalls;
    const char* error;
    bool lastWrite;  // at the last write call rather than the first call
};

class InjectedFaultTest : public SaveFaultTest, public ::testing::WithParamInterface<Injection> {};

TEST_P(InjectedFaultTest, FailsAndKeepsTheOldFile) {
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace is not installed";
    }
    const Injection& c = GetParam();
    const int when = c.lastWrite ? WritesOfASave() : 1;
    ASSERT_GT(when, 0);
    std::vector<std::string> command = {"strace",
                                        "-f",
                                        "-qq",
                                        "-o",
                                        "/dev/null",
                                        "-e",
                                        std::string("trace=") + c.syscalls,
                                        "-e",
                                        std::string("inject=") + c.syscalls + ":error=" + c.error +
                                            ":when=" + std::to_string(when)};
    for (const std::string& arg : Helper()) {
        command.push_back(arg);
    }
    EXPECT_EQ(RunCommand(command, &Traced).status, kFailedAsItShould);
    ExpectOldFileAlone();
}

INSTANTIATE_TEST_SUITE_P(
    Strace, InjectedFaultTest,
    ::testing::Values(Injection{"DiskFullAtTheLastWrite", kWrites, "ENOSPC", true},
                      Injection{"IoErrorAtTheLastWrite", kWrites, "EIO", true},
                      Injection{"DiskFullAtTheFirstWrite", kWrites, "ENOSPC", false},
                      Injection{"IoErrorInFdatasync", "fdatasync", "EIO", false},
                      Injection{"IoErrorInRename", "rename,renameat,renameat2", "EIO", false},
                      Injection{"DiskFullInLinkat", "linkat", "ENOSPC", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveFaultTest, AFolderWhereNothingCanBeCreatedIsWrittenInPlace) {
    const QString folder = dir_.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString inside = folder + QStringLiteral("/dict.tvg");
    WriteBytes(inside, old_);
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(inside).constData(), &before), 0);
    const std::string f = QFile::encodeName(folder).toStdString();
    if (RunCommand({"chattr", "+i", f}).status != 0) {
        GTEST_SKIP() << "chattr +i is not available on this file system";
    }
    // The file itself may still be written: in place, its copy in the state folder.
    const Outcome outcome = RunCommand(Helper(inside));
    RunCommand({"chattr", "-i", f});
    EXPECT_EQ(outcome.status, kSaved);
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(inside).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_GT(after.st_size, 1000000);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("dict.tvg")});
    EXPECT_EQ(StateCopies(), QStringList{});
}

TEST_F(SaveFaultTest, AReadOnlyMount) {
    constexpr int kCantMount = 77;
    const std::string d = QFile::encodeName(dir_.path()).toStdString();
    // Any status but the script's own "can't mount here" is the helper's, and counts.
    const std::string script =
        "{ mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"; } 2>/dev/null || "
        "exit 77; exec \"$2\" \"$1/dict.tvg\" " +
        std::string(kEntries);
    if (RunCommand({"unshare", "-rm", "true"}).status != 0) {
        GTEST_SKIP() << "unshare -rm is not allowed here";
    }
    const Outcome outcome = RunCommand(
        {"unshare", "-rm", "sh", "-c", script, "sh", d, TVG_SAVE_HELPER}, [] { Silence(stderr); });
    if (outcome.status == kCantMount) {
        GTEST_SKIP() << "a read-only bind mount in a user namespace is not allowed here";
    }
    EXPECT_EQ(outcome.status, kFailedAsItShould);
    ExpectOldFileAlone();
}

TEST_F(SaveFaultTest, SavingOverASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
    const QString link = dir_.filePath(QStringLiteral("link.tvg"));
    ASSERT_TRUE(QFile::link(path_, link));
    EXPECT_EQ(RunCommand(Helper(link)).status, kSaved);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(path_).absoluteFilePath());
    EXPECT_TRUE(ReadBytes(path_) != old_) << "the target was not replaced";
}

TEST_F(SaveFaultTest, SavingKeepsTheFilesPermissionBits) {
    ASSERT_EQ(chmod(QFile::encodeName(path_).constData(), 0640), 0);
    EXPECT_EQ(RunCommand(Helper()).status, kSaved);
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(path_).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(SaveFaultTest, TheFolderIsSyncedAfterTheRename) {
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace is not installed";
    }
    const QString log = dir_.filePath(QStringLiteral("calls.log"));
    std::vector<std::string> command = {
        "strace", "-qq",
        "-e",     "trace=rename,renameat,renameat2,openat,fsync,fdatasync",
        "-o",     QFile::encodeName(log).toStdString()};
    for (const std::string& arg : Helper()) {
        command.push_back(arg);
    }
    ASSERT_EQ(RunCommand(command, &Traced).status, kSaved);
    std::ifstream in(QFile::encodeName(log).toStdString());
    std::stringstream text;
    text << in.rdbuf();
    const std::string calls = text.str();
    const std::size_t rename = calls.find("rename");
    ASSERT_NE(rename, std::string::npos) << calls;
    // After the rename: the folder opened as a directory, and that descriptor synced.
    const std::string after = calls.substr(rename);
    const std::size_t open = after.find("O_DIRECTORY");
    ASSERT_NE(open, std::string::npos) << after;
    const std::size_t result = after.find(") = ", open);
    ASSERT_NE(result, std::string::npos) << after;
    const std::string fd = std::to_string(std::stoi(after.substr(result + 4)));
    EXPECT_NE(after.find("fsync(" + fd + ")", result), std::string::npos) << after;
    EXPECT_NE(calls.substr(0, rename).find("fdatasync("), std::string::npos) << calls;
}

// The targets of a save that exist and are no regular file: each is refused with "Не могу
// создать файл!" and stays what it was.
struct OddTarget {
    const char* name;
    bool (*make)(const std::string& path);  // false: this machine can't make it
};

class OddTargetTest : public SaveFaultTest, public ::testing::WithParamInterface<OddTarget> {};

TEST_P(OddTargetTest, IsRefusedAndLeftAsItWas) {
    const std::string target =
        QFile::encodeName(dir_.filePath(QStringLiteral("odd"))).toStdString();
    if (!GetParam().make(target)) {
        GTEST_SKIP() << "can't make one here (mknod needs root)";
    }
    struct stat before {};
    ASSERT_EQ(lstat(target.c_str(), &before), 0);
    const QStringList names =
        QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    EXPECT_EQ(RunCommand(Helper(QFile::decodeName(target.c_str()))).status, kFailedAsItShould);
    struct stat after {};
    ASSERT_EQ(lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(QDir(dir_.path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              names);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OddTargetTest,
    ::testing::Values(
        OddTarget{"Fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
        OddTarget{"CharacterDevice",
                  [](const std::string& p) {
                      return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as /dev/null
                  }},
        OddTarget{"Folder", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }},
        OddTarget{"LinkLoop",
                  [](const std::string& p) {
                      return symlink("odd2", p.c_str()) == 0 &&
                             symlink("odd", (p + "2").c_str()) == 0;
                  }},
        OddTarget{"LinkToAFifo",
                  [](const std::string& p) {
                      const std::string fifo = p.substr(0, p.rfind('/')) + "/.fifo";
                      return mkfifo(fifo.c_str(), 0644) == 0 && symlink(".fifo", p.c_str()) == 0;
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Saves by other users; they need root to be set up, and setpriv (util-linux) to run as them.
class OtherUsersTest : public SaveFaultTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to act as other users";
        }
        if (!HaveSetpriv()) {
            GTEST_SKIP() << "setpriv is not installed";
        }
        SaveFaultTest::SetUp();
        ASSERT_EQ(chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    }
    // A folder of the test's temporary folder with the owner, group and mode given.
    std::string Folder(const char* name, uid_t uid, gid_t gid, mode_t mode) {
        const std::string path =
            QFile::encodeName(dir_.filePath(QString::fromUtf8(name))).toStdString();
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }
    std::string File(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
        WriteBytes(QFile::decodeName(path.c_str()), old_);
        EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }
    // The save helper on `target`, run by uid:gid with the supplementary groups given (none
    // when empty); root when uid is 0. Optionally under strace with an injection.
    Outcome SaveAs(uid_t uid, gid_t gid, const std::string& groups, const std::string& target,
                   const std::string& inject = {}) {
        std::vector<std::string> command;
        if (!inject.empty()) {
            command = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", inject};
        }
        if (uid != 0) {
            command.insert(command.end(), {"setpriv", "--reuid=" + std::to_string(uid),
                                           "--regid=" + std::to_string(gid)});
            command.push_back(groups.empty() ? "--clear-groups" : "--groups=" + groups);
        }
        command.insert(command.end(), {TVG_SAVE_HELPER, target, kEntries});
        return RunCommand(command, inject.empty() ? nullptr : &Traced);
    }
    static struct stat Stat(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info;
    }
    static QStringList Names(const std::string& folder) {
        return QDir(QFile::decodeName(folder.c_str()))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
};

struct Ownership {
    const char* name;
    uid_t fileUid;
    gid_t fileGid;
    mode_t fileMode;
    uid_t folderUid;
    gid_t folderGid;
    mode_t folderMode;
    uid_t saverUid;  // 0: root
    const char* saverGroups;
    bool secondLink;  // the file has a second hard link
    bool inPlace;     // the same inode must hold the new content
};

class OwnershipTest : public OtherUsersTest, public ::testing::WithParamInterface<Ownership> {};

TEST_P(OwnershipTest, TheSavedFileKeepsOwnerGroupAndMode) {
    const Ownership& c = GetParam();
    const std::string folder = Folder("f", c.folderUid, c.folderGid, c.folderMode);
    const std::string path = File(folder + "/dict.tvg", c.fileUid, c.fileGid, c.fileMode);
    if (c.secondLink) {
        ASSERT_EQ(link(path.c_str(), (folder + "/other.tvg").c_str()), 0);
    }
    const struct stat before = Stat(path);
    EXPECT_EQ(SaveAs(c.saverUid, c.saverUid, c.saverGroups, path).status, kSaved);
    const struct stat after = Stat(path);
    EXPECT_EQ(after.st_uid, c.fileUid);
    EXPECT_EQ(after.st_gid, c.fileGid);
    EXPECT_EQ(after.st_mode & 07777, c.fileMode);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
    EXPECT_GT(after.st_size, 1000000);
    QStringList expected{QStringLiteral("dict.tvg")};
    if (c.secondLink) {
        expected << QStringLiteral("other.tvg");
        EXPECT_EQ(Stat(folder + "/other.tvg").st_ino, after.st_ino);
    }
    EXPECT_EQ(Names(folder), expected) << "a copy or temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnershipTest,
    ::testing::Values(
        Ownership{"AnotherUsersFileInAGroupFolder", 1002, 2000, 0664, 1002, 2000, 02775, 1001,
                  "2000", false, true},
        Ownership{"RootSavesAUsersFile", 1001, 1001, 0640, 1001, 1001, 0755, 0, "", false, false},
        Ownership{"AReadOnlyFileOfMyOwn", 1001, 1001, 0444, 1001, 1001, 0755, 1001, "", false,
                  false},
        Ownership{"SetgidInMyGroup", 1001, 2000, 02664, 1001, 2000, 0775, 1001, "2000", false,
                  false},
        Ownership{"AGroupIAmNotIn", 1001, 2000, 0664, 1001, 1001, 0755, 1001, "", false, true},
        Ownership{"TwoHardLinks", 1001, 1001, 0644, 1001, 1001, 0755, 1001, "", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OtherUsersTest, AFailedChmodIsNoSilentChange) {
    // Where the fresh file can't take the mode, the file is written in place instead.
    const std::string folder = Folder("f", 1001, 1001, 0755);
    const std::string path = File(folder + "/dict.tvg", 1001, 1001, 0640);
    const struct stat before = Stat(path);
    EXPECT_EQ(SaveAs(0, 0, "", path, "inject=fchmod:error=EPERM").status, kSaved);
    const struct stat after = Stat(path);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, 1001u);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_GT(after.st_size, 1000000);
    EXPECT_EQ(Names(folder), QStringList{QStringLiteral("dict.tvg")});
}

TEST_F(OtherUsersTest, AFailedSaveInPlacePutsTheOldBytesBack) {
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace is not installed";
    }
    const std::string folder = Folder("f", 1002, 2000, 02775);
    const std::string path = File(folder + "/dict.tvg", 1002, 2000, 0664);
    // The calls of a good save in place: the copy of the old bytes, then the new ones.
    const std::string scratch = File(folder + "/scratch.tvg", 1002, 2000, 0664);
    const std::string log = QFile::encodeName(dir_.filePath(QStringLiteral("w.log"))).toStdString();
    ASSERT_EQ(RunCommand({"strace", "-f", "-qq", "-e", "trace=pwrite64", "-o", log, "setpriv",
                          "--reuid=1001", "--regid=1001", "--groups=2000", TVG_SAVE_HELPER, scratch,
                          kEntries},
                         &Traced)
                  .status,
              kSaved);
    std::ifstream in(log);
    int writes = 0;
    for (std::string line; std::getline(in, line);) {
        writes += line.find("pwrite64(") != std::string::npos ? 1 : 0;
    }
    ASSERT_GE(writes, 3);
    ASSERT_EQ(unlink(scratch.c_str()), 0);
    // The first call is the copy; the rest are the new bytes.
    for (const int when : {1, 2, writes}) {
        SCOPED_TRACE(when);
        const struct stat before = Stat(path);
        EXPECT_EQ(SaveAs(1001, 1001, "2000", path,
                         "inject=pwrite64:error=ENOSPC:when=" + std::to_string(when))
                      .status,
                  kFailedAsItShould);
        EXPECT_TRUE(ReadBytes(QFile::decodeName(path.c_str())) == old_) << "the old file changed";
        EXPECT_EQ(Stat(path).st_ino, before.st_ino);
        EXPECT_EQ(Names(folder), QStringList{QStringLiteral("dict.tvg")});
    }
}

// A symbolic link in a sticky world-writable folder is followed only when it is the saver's
// or the folder owner's, as the kernel's protected_symlinks rule says.
TEST_F(OtherUsersTest, LinksInASharedStickyFolder) {
    const std::string shared = Folder("shared", 0, 0, 01777);
    const std::string home = Folder("home", 1001, 1001, 0755);
    const std::string victim = File(home + "/victim.tvg", 1001, 1001, 0644);
    const struct {
        const char* name;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"another user's link", 1002, false},
        {"the saver's own link", 1001, true},
        {"the folder owner's link", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        File(victim, 1001, 1001, 0644);
        const std::string link = shared + "/link.tvg";
        unlink(link.c_str());
        ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        EXPECT_EQ(SaveAs(1001, 1001, "", link).status, c.followed ? kSaved : kFailedAsItShould);
        EXPECT_EQ(ReadBytes(QFile::decodeName(victim.c_str())) == old_, !c.followed);
        struct stat info {};
        ASSERT_EQ(lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced";
        EXPECT_EQ(Names(shared), QStringList{QStringLiteral("link.tvg")});
    }
}

// Saves in place cut short at any moment, and what reading finds after them: the whole old or
// the whole new dictionary, or the report of the interrupted save and, after restoring it,
// the whole old one.

constexpr uid_t kNobody = 65534;
// The calls that take a save in place, or the restoring of one, from one state to the next.
const char* const kSteps[] = {"pwrite64",  "fdatasync", "ftruncate", "linkat",
                              "renameat2", "unlinkat",  "unlink",    "fsync"};

enum class Place {
    TwoNames,            // a file of two hard links: the copy beside it
    ReadOnlyFolder,      // the saver's own file in their own read-only folder: the state folder
    AnotherUsersFolder,  // a file open to all in root's read-only folder: the state folder
};

struct InPlaceCase {
    const char* name;
    Place place;
};

// What Inspect() found: 10 + the variant of a whole dictionary and no interrupted save; 20 +
// the InterruptedSave::Contents of one that was reported and restored; 1 anything else.
constexpr int kWhole = 10;
constexpr int kRestored = 20;
constexpr int kWrong = 1;

bool SameEntries(const Dictionary& dictionary, long entries, int variant) {
    for (PageIndex page = 1; page < kPageCount; ++page) {
        if (dictionary.Count(page) != 0) {
            return false;
        }
    }
    if (dictionary.Count(0) != entries) {
        return false;
    }
    for (int row = 0; row < entries; ++row) {
        if (dictionary.Get(0, row) != HelperEntry(row, variant)) {
            return false;
        }
    }
    return true;
}

class InPlaceTest : public SaveFaultTest, public ::testing::WithParamInterface<InPlaceCase> {
protected:
    void SetUp() override {
        SaveFaultTest::SetUp();
        const Place place = GetParam().place;
        const bool root = geteuid() == 0;
        if (place == Place::AnotherUsersFolder && !root) {
            GTEST_SKIP() << "needs root to act as another user";
        }
        if (place != Place::TwoNames && root) {
            // Root may write any folder: the saver is another user.
            if (!HaveSetpriv()) {
                GTEST_SKIP() << "setpriv is not installed";
            }
            saver_ = kNobody;
            ASSERT_EQ(chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
            ASSERT_EQ(chown(QFile::encodeName(state_.path()).constData(), kNobody, kNobody), 0);
        }
        for (const int variant : {0, 1}) {
            Dictionary dictionary;
            FillHelperDictionary(dictionary, entries_, variant);
            const QString scratch = dir_.filePath(QStringLiteral("scratch.tvg"));
            Messages messages;
            ASSERT_TRUE(WriteDictionaryFile(scratch, dictionary, messages.fn()));
            bytes_[variant] = ReadBytes(scratch);
            QFile::remove(scratch);
        }
        folder_ = QFile::encodeName(dir_.filePath(QStringLiteral("f"))).toStdString();
        file_ = folder_ + "/dict.tvg";
        ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
        WriteBytes(QFile::decodeName(file_.c_str()), bytes_[0]);
        names_ = QStringList{QStringLiteral("dict.tvg")};
        switch (place) {
            case Place::TwoNames:
                ASSERT_EQ(link(file_.c_str(), (folder_ + "/other.tvg").c_str()), 0);
                names_ << QStringLiteral("other.tvg");
                break;
            case Place::ReadOnlyFolder:
                ASSERT_EQ(
                    chown(file_.c_str(), saver_ ? saver_ : geteuid(), saver_ ? saver_ : getegid()),
                    0);
                ASSERT_EQ(chown(folder_.c_str(), saver_ ? saver_ : geteuid(),
                                saver_ ? saver_ : getegid()),
                          0);
                ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
                break;
            case Place::AnotherUsersFolder:
                ASSERT_EQ(chmod(file_.c_str(), 0666), 0);
                break;
        }
        before_ = Stat(file_);
    }
    void TearDown() override {
        if (!folder_.empty()) {
            chmod(folder_.c_str(), 0755);  // for the temporary folder to go
        }
    }
    static struct stat Stat(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info;
    }
    std::vector<std::string> AsSaverCommand(std::vector<std::string> command) const {
        if (saver_ != 0) {
            command.insert(command.begin(),
                           {"setpriv", "--reuid=" + std::to_string(saver_),
                            "--regid=" + std::to_string(saver_), "--clear-groups"});
        }
        return command;
    }
    std::vector<std::string> SaveCommand(int variant) const {
        return AsSaverCommand(
            {TVG_SAVE_HELPER, file_, std::to_string(entries_), std::to_string(variant)});
    }
    // `command` under strace, killed at the `when`th call of `call` (0: only traced, its calls
    // of `call` listed in `log`).
    static std::vector<std::string> Killed(const std::vector<std::string>& command,
                                           const std::string& call, int when,
                                           const std::string& log = "/dev/null") {
        std::vector<std::string> traced = {"strace", "-f", "-qq", "-o", log, "-e", "trace=" + call};
        if (when > 0) {
            traced.insert(traced.end(), {"-e", "inject=" + call +
                                                   ":signal=SIGKILL:when=" + std::to_string(when)});
        }
        traced.insert(traced.end(), command.begin(), command.end());
        return traced;
    }
    // How often `command` makes the call `call` when nothing stops it.
    int Calls(const std::vector<std::string>& command, const std::string& call) {
        const std::string log =
            QFile::encodeName(state_.filePath(QStringLiteral("calls.log"))).toStdString();
        EXPECT_EQ(RunCommand(Killed(command, call, 0, log), &Traced).status, 0);
        std::ifstream in(log);
        int calls = 0;
        for (std::string line; std::getline(in, line);) {
            calls += line.find(call + "(") != std::string::npos ? 1 : 0;
        }
        std::remove(log.c_str());
        return calls;
    }
    // Runs `inspect` as the saver (in a child of the saver's identity where that is another
    // user); its result.
    template <typename Inspect>
    int AsSaver(Inspect inspect) const {
        if (saver_ == 0) {
            return inspect();
        }
        const pid_t pid = fork();
        if (pid == 0) {
            const bool dropped = setgroups(0, nullptr) == 0 &&
                                 setresgid(saver_, saver_, saver_) == 0 &&
                                 setresuid(saver_, saver_, saver_) == 0;
            _exit(dropped ? inspect() : kWrong);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : kWrong;
    }
    static int Wrong(const std::string& what) {
        std::cerr << what << std::endl;
        return kWrong;
    }
    // The variant of the whole dictionary the file holds, compared entry by entry as the
    // reader reads it and byte by byte; -1 for neither.
    int WholeVariant() const {
        Dictionary read;
        Messages messages;
        if (!ReadDictionaryFile(QFile::decodeName(file_.c_str()), read, messages.fn()) ||
            !messages.shown.empty()) {
            return -1;
        }
        const std::string bytes = ReadBytes(QFile::decodeName(file_.c_str()));
        for (const int variant : {0, 1}) {
            if (SameEntries(read, entries_, variant)) {
                return bytes == bytes_[variant] ? variant : -1;
            }
        }
        return -1;
    }
    // Where the copy of an interrupted save must be.
    std::string CopyPlace() const {
        if (GetParam().place == Place::TwoNames) {
            return folder_ + "/dict.tvg.tvgedit-backup";
        }
        return StateFolder() + "/" + std::to_string(before_.st_dev) + "-" +
               std::to_string(before_.st_ino) + ".backup";
    }
    // As the saver, after a save that may have been cut short: what FindInterruptedSave, the
    // editor's reader and tvgtool make of the file and, after an interrupted save, the restoring
    // (the file held variant `old` before the save).
    int Inspect(int old) const {
        const std::optional<InterruptedSave> save = FindInterruptedSave(file_.c_str());
        if (!save) {
            const int variant = WholeVariant();
            if (variant < 0) {
                return Wrong("neither dictionary, and no interrupted save");
            }
            if (RunCommand({TVGTOOL, "check", file_}, nullptr, "/dev/null").status != 0) {
                return Wrong("tvgtool check refuses a whole dictionary");
            }
            return kWhole + variant;
        }
        if (save->running) {
            return Wrong("a save under way with its saver gone");
        }
        // A file said to be whole is whole: the old content, or the new one before its copy
        // went (a file written back only in part must show as unfinished).
        const std::string bytes = ReadBytes(QFile::decodeName(file_.c_str()));
        if ((save->contents == InterruptedSave::Contents::Old && bytes != bytes_[old]) ||
            (save->contents == InterruptedSave::Contents::Other && bytes != bytes_[1 - old])) {
            return Wrong("a file said to be whole is not");
        }
        char place[PATH_MAX];
        if (!realpath(CopyPlace().c_str(), place) || save->copy != place) {
            return Wrong("the copy is " + save->copy.toStdString() + ", not " + CopyPlace());
        }
        Dictionary read;
        Messages messages;
        if (ReadDictionaryFile(QFile::decodeName(file_.c_str()), read, messages.fn()) ||
            messages.shown != std::vector<QString>{InterruptedSaveMessage(*save)} ||
            !SameEntries(read, 0, 0)) {
            return Wrong("the editor's reader did not refuse the file");
        }
        const std::string out =
            QFile::encodeName(state_.filePath(QStringLiteral("tool.out"))).toStdString();
        const Outcome tool = RunCommand({TVGTOOL, "check", file_}, nullptr, out);
        std::ifstream in(out);
        const std::string said{std::istreambuf_iterator<char>(in), {}};
        std::remove(out.c_str());
        if (tool.status != 2 ||
            said != "tvgtool: " + InterruptedSaveReason(*save).toStdString() + "\n") {
            return Wrong("tvgtool did not refuse the file: " + said);
        }
        const RecoveryResult restored = RestoreInterruptedSave(*save);
        if (!restored.ok) {
            return Wrong("restoring failed: " + RecoveryMessage(restored).toStdString());
        }
        if (FindInterruptedSave(file_.c_str())) {
            return Wrong("an interrupted save still after restoring");
        }
        if (WholeVariant() != old) {
            return Wrong("restoring did not bring the old dictionary back");
        }
        return kRestored + static_cast<int>(save->contents);
    }
    // Nothing but the file's own names in its folder, nothing in the state folder, the file
    // with its inode, owner and mode.
    void ExpectNothingLeft() const {
        EXPECT_EQ(QDir(QFile::decodeName(folder_.c_str()))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  names_);
        EXPECT_EQ(StateCopies(), QStringList{});
        const struct stat now = Stat(file_);
        EXPECT_EQ(now.st_ino, before_.st_ino);
        EXPECT_EQ(now.st_uid, before_.st_uid);
        EXPECT_EQ(now.st_mode, before_.st_mode);
    }
    // Counts an outcome by what it means; after a save that finished, the file holds the other
    // variant.
    static void Count(int verdict, int& holds, std::map<std::string, int>& seen) {
        using Contents = InterruptedSave::Contents;
        if (verdict == kWhole + holds) {
            ++seen["whole old"];
        } else if (verdict == kWhole + 1 - holds) {
            ++seen["whole new"];
            holds = 1 - holds;
        } else if (verdict == kRestored + static_cast<int>(Contents::Old)) {
            ++seen["copy, file old"];
        } else if (verdict == kRestored + static_cast<int>(Contents::Unfinished)) {
            ++seen["copy, file unfinished"];
        } else if (verdict == kRestored + static_cast<int>(Contents::Other)) {
            ++seen["copy, new content whole"];
        } else {
            ADD_FAILURE() << "a wrong outcome (see above)";
        }
    }
    static std::string Summary(const std::map<std::string, int>& seen) {
        std::string text;
        for (const auto& [what, count] : seen) {
            text += (text.empty() ? "" : ", ") + what + " " + std::to_string(count);
        }
        return text;
    }

    long entries_ = 60000;  // about 3.4 MB: four write calls
    uid_t saver_ = 0;       // 0: the test's own user
    std::string folder_, file_;
    QStringList names_;
    std::string bytes_[2];
    struct stat before_ {};
};

TEST_P(InPlaceTest, AWholeSaveKeepsTheFileAndLeavesNoCopy) {
    EXPECT_EQ(RunCommand(SaveCommand(1)).status, kSaved);
    EXPECT_EQ(AsSaver([&] { return Inspect(0); }), kWhole + 1);
    ExpectNothingLeft();
    struct stat state {};
    if (GetParam().place == Place::TwoNames) {
        EXPECT_NE(stat(StateFolder().c_str(), &state), 0) << "a state folder made for nothing";
    } else {
        ASSERT_EQ(stat(StateFolder().c_str(), &state), 0);
        EXPECT_EQ(state.st_mode & 07777, 0700u);
    }
}

TEST_P(InPlaceTest, AKillAtAnyStepLeavesAWholeDictionaryOrARestorableCopy) {
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace is not installed";
    }
    int holds = 0;
    std::map<std::string, int> seen;
    for (const char* call : kSteps) {
        const int calls = Calls(SaveCommand(1 - holds), call);
        holds = 1 - holds;
        for (int when = 1; when <= calls; ++when) {
            SCOPED_TRACE(std::string(call) + " #" + std::to_string(when));
            EXPECT_EQ(RunCommand(Killed(SaveCommand(1 - holds), call, when), &Traced).signal,
                      SIGKILL);
            Count(AsSaver([&] { return Inspect(holds); }), holds, seen);
            ExpectNothingLeft();
        }
    }
    // Every state a save in place passes through was met: before its copy is whole, with its
    // copy and the file untouched, the file unfinished, the new content whole before the copy
    // goes, and after.
    std::cout << "[ outcomes ] " << Summary(seen) << std::endl;
    EXPECT_EQ(seen.size(), 5u) << Summary(seen);
}

TEST_P(InPlaceTest, RestoringAnInterruptedSaveKilledAtAnyStepIsFinishedByTheNext) {
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace is not installed";
    }
    const std::vector<std::string> restore = AsSaverCommand({TVG_SAVE_HELPER, "--restore", file_});
    // Saves killed where they leave the most to put back: all of the new content written but
    // its first bytes; all of it, before the copy goes.
    const struct {
        const char* call;
        int when;
    } starts[] = {{"pwrite64", Calls(SaveCommand(1), "pwrite64")}, {"unlinkat", 1}};
    int holds = 1;
    for (const auto& start : starts) {
        std::map<std::string, int> seen;
        for (const char* call : kSteps) {
            for (int when = 1;; ++when) {
                SCOPED_TRACE(std::string(start.call) + ", then " + call + " #" +
                             std::to_string(when));
                ASSERT_EQ(
                    RunCommand(Killed(SaveCommand(1 - holds), start.call, start.when), &Traced)
                        .signal,
                    SIGKILL);
                const Outcome outcome = RunCommand(Killed(restore, call, when), &Traced);
                if (outcome.signal != SIGKILL) {
                    EXPECT_EQ(outcome.status, 0);  // not killed: restored
                    EXPECT_EQ(AsSaver([&] { return Inspect(holds); }), kWhole + holds);
                    break;
                }
                const int was = holds;
                Count(AsSaver([&] { return Inspect(holds); }), holds, seen);
                EXPECT_EQ(holds, was) << "a restoring ended in the new content";
                ExpectNothingLeft();
            }
        }
        // Killed while writing back, and after that, before its copy went.
        std::cout << "[ outcomes ] restoring after " << start.call << ": " << Summary(seen)
                  << std::endl;
        EXPECT_GT(seen["copy, file unfinished"], 0) << Summary(seen);
        EXPECT_GT(seen["copy, file old"], 0) << Summary(seen);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, InPlaceTest,
                         ::testing::Values(InPlaceCase{"TwoNames", Place::TwoNames},
                                           InPlaceCase{"ReadOnlyFolder", Place::ReadOnlyFolder},
                                           InPlaceCase{"AnotherUsersFolder",
                                                       Place::AnotherUsersFolder}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the file's folder can't take the copy and the state folder can't be made either.
class NoPlaceForTheCopyTest : public InPlaceTest {};

TEST_P(NoPlaceForTheCopyTest, TheSaveFailsWithTheReasonAndChangesNothing) {
    const std::string locked =
        QFile::encodeName(state_.filePath(QStringLiteral("locked"))).toStdString();
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);  // root's, or the saver's own, and read-only
    setenv("XDG_STATE_HOME", (locked + "/xdg").c_str(), 1);
    const std::string out =
        QFile::encodeName(dir_.filePath(QStringLiteral("reason.txt"))).toStdString();
    const Outcome outcome = RunCommand(SaveCommand(1), nullptr, out);
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(outcome.status, 5);
    EXPECT_EQ(QString::fromUtf8(ReadBytes(QFile::decodeName(out.c_str()))),
              QStringLiteral("Файл нужно записать на месте, но копию его прежнего содержимого "
                             "некуда положить: ни в папку файла, ни в папку %1.")
                  .arg(QFile::decodeName((locked + "/xdg/tvgedit").c_str())));
    std::remove(out.c_str());
    EXPECT_TRUE(ReadBytes(QFile::decodeName(file_.c_str())) == bytes_[0]);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Places, NoPlaceForTheCopyTest,
                         ::testing::Values(InPlaceCase{"ReadOnlyFolder", Place::ReadOnlyFolder},
                                           InPlaceCase{"AnotherUsersFolder",
                                                       Place::AnotherUsersFolder}),
                         [](const auto& info) { return std::string(info.param.name); });

// A million entries, a file of two names, twenty saves killed at random moments.
class MillionEntriesTest : public InPlaceTest {
protected:
    MillionEntriesTest() { entries_ = 1000000; }
    // A save of `variant` through the helper, killed `after` seconds after it starts saving;
    // when `after` is negative, never killed, and how long the save took.
    double Save(int variant, double after) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        std::vector<std::string> command = SaveCommand(variant);
        command.push_back(std::to_string(ready[1]));
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            std::vector<char*> argv;
            for (std::string& arg : command) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(ready[1]);
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        const auto start = std::chrono::steady_clock::now();
        if (after >= 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(after));
            kill(pid, SIGKILL);
        } else {
            EXPECT_EQ(read(ready[0], &byte, 1), 1);
        }
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        close(ready[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (after < 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kSaved);
        }
        return took;
    }
};

TEST_P(MillionEntriesTest, ASaveInPlaceKilledAtRandomMoments) {
    int holds = 0;
    // The time of a whole save in place.
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        times.push_back(Save(1 - holds, -1));
        holds = 1 - holds;
        ASSERT_EQ(Inspect(1 - holds), kWhole + holds);
    }
    std::sort(times.begin(), times.end());
    const double saveTime = times[1];
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::map<std::string, int> seen;
    for (int kill = 0; kill < 20; ++kill) {
        const double after = fraction(random) * saveTime;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", killed after " + std::to_string(after) +
                     " s");
        Save(1 - holds, after);
        Count(Inspect(holds), holds, seen);
        ExpectNothingLeft();
    }
    std::cout << "[ figures  ] a save in place of " << entries_ << " entries: " << saveTime
              << " s (median of 3); 20 kills (seed " << seed << "): " << Summary(seen) << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Places, MillionEntriesTest,
                         ::testing::Values(InPlaceCase{"TwoNames", Place::TwoNames}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
