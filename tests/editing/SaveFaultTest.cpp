#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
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
    const std::string d = QFile::encodeName(dir_.path()).toStdString();
    const std::string script =
        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && "
        "exec \"$2\" \"$1/dict.tvg\" " +
        std::string(kEntries);
    const Outcome probe = RunCommand({"unshare", "-rm", "true"});
    if (probe.status != 0) {
        GTEST_SKIP() << "unshare -rm is not allowed here";
    }
    const Outcome outcome =
        RunCommand({"unshare", "-rm", "sh", "-c", script, "sh", d, TVG_SAVE_HELPER});
    if (outcome.status != kFailedAsItShould && outcome.status != kSaved) {
        GTEST_SKIP() << "a read-only bind mount is not allowed here (" << outcome.status << ")";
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

}  // namespace
