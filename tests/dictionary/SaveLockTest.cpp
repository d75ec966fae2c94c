#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DictionaryFiles.h"
#include "SafeFile.h"

// Two processes that save one file at the same moment, round after round, each by the way its
// user and the file make it take (a fresh file renamed over the target, or the target written
// in place): every round the file ends wholly one of the two contents, that of the saver that
// got the file last, and the other saver either saved before it or was refused with
// Failure::Busy. Nothing else: no bytes of one inside the other's, no save said done and lost.
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kRounds = 40;

enum class Outcome : int { Saved = 1, Busy, Failed };

// What a saver tells the test, through a pipe.
struct Report {
    Outcome outcome = Outcome::Failed;
    bool inPlace = false;
    std::int64_t openedNs = 0;  // when Open() returned: after the writer got the file
};

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Content(char letter, std::size_t size) {
    std::string bytes(size, letter);
    for (std::size_t i = 0; i < size; i += 4096) {
        bytes[i] = static_cast<char>('0' + (i / 4096) % 10);  // a content cut or shifted shows
    }
    return bytes;
}

struct Saver {
    uid_t user;  // 0: the test's own
    std::string bytes;
    bool inPlace;            // the way this saver's save goes
    useconds_t delayUs = 0;  // how long after the other it starts
};

struct LockCase {
    const char* name;
    bool twoNames;  // a file of two hard links: written in place by anyone
    bool needsRoot;
    uid_t secondUser;  // the second saver's user; 0 for the test's own
    bool firstInPlace, secondInPlace;
};

class SaveLockTest : public ::testing::TestWithParam<LockCase> {
protected:
    void SetUp() override {
        if (GetParam().needsRoot && geteuid() != 0) {
            GTEST_SKIP() << "needs root to save as another user";
        }
        setenv("XDG_STATE_HOME", QFile::encodeName(state_.path()).constData(), 1);
        // Open to the other saver, who writes the file in place and its copy beside it.
        ASSERT_EQ(chmod(QFile::encodeName(dir_.path()).constData(), 0777), 0);
        path_ = QFile::encodeName(dir_.filePath(QStringLiteral("dict.tvg")));
        WriteBytes(Name(path_), "old");
        ASSERT_EQ(chmod(path_.constData(), 0666), 0);
        names_ << QStringLiteral("dict.tvg");
        if (GetParam().twoNames) {
            const QByteArray other = QFile::encodeName(dir_.filePath(QStringLiteral("other.tvg")));
            ASSERT_EQ(link(path_.constData(), other.constData()), 0);
            names_ << QStringLiteral("other.tvg");
        }
    }
    static QString Name(const QByteArray& path) { return QFile::decodeName(path); }

    // A saver in a child of its own, held until the pipe `go` is closed; its report comes
    // through the pipe it returns.
    int Start(const Saver& saver, const int go[2], pid_t& pid) const {
        int report[2];
        EXPECT_EQ(pipe(report), 0);
        pid = fork();
        if (pid == 0) {
            close(report[0]);
            close(go[1]);
            if (saver.user != 0 &&
                (setgroups(0, nullptr) != 0 || setresgid(saver.user, saver.user, saver.user) != 0 ||
                 setresuid(saver.user, saver.user, saver.user) != 0)) {
                _exit(1);
            }
            char byte;
            while (read(go[0], &byte, 1) > 0) {
            }
            usleep(saver.delayUs);
            Report out;
            SafeFileWriter writer(path_, SafeFileWriter::Existing::Replace);
            if (writer.Open()) {
                out.openedNs = Now();
                bool ok = true;
                for (std::size_t at = 0; ok && at < saver.bytes.size(); at += 65536) {
                    ok = writer.Write(std::string_view(saver.bytes).substr(at, 65536));
                }
                out.outcome = ok && writer.Commit() ? Outcome::Saved : Outcome::Failed;
            } else if (writer.GetFailure() == SafeFileWriter::Failure::Busy) {
                out.outcome = Outcome::Busy;
            }
            out.inPlace = writer.InPlace();
            _exit(write(report[1], &out, sizeof(out)) == sizeof(out) ? 0 : 1);
        }
        close(report[1]);
        return report[0];
    }

    QTemporaryDir dir_;
    QTemporaryDir state_;
    QByteArray path_;
    QStringList names_;
};

TEST_P(SaveLockTest, TwoSaversAtOnceNeverMixNorLoseASave) {
    Saver savers[2] = {
        {0, Content('a', 3 << 20), GetParam().firstInPlace},
        {GetParam().secondUser, Content('b', 1 << 20), GetParam().secondInPlace},
    };
    std::map<std::string, int> seen;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // At once, and the second up to about the time of a save later: it meets the first at
        // every stage, also as it ends.
        savers[1].delayUs = static_cast<useconds_t>(round % 10) * 1000;
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t pids[2];
        int reports[2];
        for (int i = 0; i < 2; ++i) {
            reports[i] = Start(savers[i], go, pids[i]);
        }
        close(go[0]);
        close(go[1]);  // both start now
        Report got[2];
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(read(reports[i], &got[i], sizeof(got[i])),
                      static_cast<ssize_t>(sizeof(got[i])));
            close(reports[i]);
            int status = 0;
            waitpid(pids[i], &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string bytes = ReadBytes(Name(path_));
        std::optional<int> last;  // the saver whose content the file must hold
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(got[i].outcome, Outcome::Failed) << "saver " << i << " failed";
            if (got[i].outcome == Outcome::Saved) {
                EXPECT_EQ(got[i].inPlace, savers[i].inPlace) << "saver " << i;
                if (!last || got[i].openedNs > got[*last].openedNs) {
                    last = i;
                }
            }
        }
        ASSERT_TRUE(last) << "both refused";
        EXPECT_TRUE(bytes == savers[*last].bytes)
            << "the file holds " << bytes.size() << " bytes, not the content of saver " << *last
            << ", who got the file last";
        ++seen[got[0].outcome == Outcome::Busy   ? "first refused"
               : got[1].outcome == Outcome::Busy ? "second refused"
                                                 : "both saved"];
        EXPECT_FALSE(FindInterruptedSave(path_));
        EXPECT_EQ(
            QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            names_);
        if (HasFailure()) {
            break;
        }
    }
    std::string summary;
    for (const auto& [what, count] : seen) {
        summary += (summary.empty() ? "" : ", ") + what + " " + std::to_string(count);
    }
    std::cout << "[ outcomes ] " << summary << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveLockTest,
                         ::testing::Values(LockCase{"BothReplace", false, false, 0, false, false},
                                           LockCase{"BothInPlace", true, false, 0, true, true},
                                           // Root replaces the file; another user, who may write it
                                           // but can't own a fresh one, writes it in place.
                                           LockCase{"ReplaceAndInPlace", false, true, kNobody,
                                                    false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
