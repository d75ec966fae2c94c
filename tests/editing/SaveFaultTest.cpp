#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "DictionaryFiles.h"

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

// Runs a command line; `prepare` runs in the child before exec.
Outcome RunCommand(const std::vector<std::string>& command, void (*prepare)() = nullptr) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (prepare) {
            prepare();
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

bool HaveStrace() {
    return RunCommand({"strace", "-V"}, [] { std::freopen("/dev/null", "w", stdout); }).status == 0;
}

// For a helper traced by strace: LeakSanitizer can't work under ptrace.
void Traced() {
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
}

class SaveFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.filePath(QStringLiteral("dict.tvg"));
        WriteBytes(path_, old_);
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

TEST_F(SaveFaultTest, AFolderWhereNothingCanBeCreated) {
    const QString folder = dir_.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString inside = folder + QStringLiteral("/dict.tvg");
    WriteBytes(inside, old_);
    const std::string f = QFile::encodeName(folder).toStdString();
    if (RunCommand({"chattr", "+i", f}).status != 0) {
        GTEST_SKIP() << "chattr +i is not available on this file system";
    }
    const Outcome outcome = RunCommand(Helper(inside));
    RunCommand({"chattr", "-i", f});
    EXPECT_EQ(outcome.status, kFailedAsItShould);
    EXPECT_TRUE(ReadBytes(inside) == old_) << "the old file changed";
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("dict.tvg")});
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
    const Outcome outcome =
        RunCommand({"unshare", "-rm", "sh", "-c", script, "sh", d, TVG_SAVE_HELPER},
                   [] { std::freopen("/dev/null", "w", stderr); });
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
        if (RunCommand({"setpriv", "--version"}, [] {
                std::freopen("/dev/null", "w", stdout);
            }).status != 0) {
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

}  // namespace
