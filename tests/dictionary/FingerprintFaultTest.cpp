#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>

#include <QProcess>
#include <QTemporaryDir>

#include "DictionaryFiles.h"
#include "FileFingerprint.h"

// FingerprintOfFile under real faults, in a helper run by strace: threads that can't be started,
// a read that fails. (Apart from the fingerprint's other tests, which also run under
// ThreadSanitizer: its runtime can't follow QProcess's start of a child.)
namespace {

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// Big enough to be shared among threads.
std::string BigBytes() {
    return RandomBytes((std::size_t{17} << 20) + 5, 8);
}

// FingerprintOfFile(path) in the helper, under strace injecting `inject`: its output.
QString PrintInHelper(const QString& path, const QString& inject) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       QStringLiteral("detect_leaks=0:abort_on_error=1"));  // LSan can't ptrace
    process.setProcessEnvironment(environment);
    // The reads of `path` alone (the loader's of the libraries are no business of the test's).
    const QStringList only = inject.contains(QLatin1String("pread64"))
                                 ? QStringList{QStringLiteral("-P"), path}
                                 : QStringList();
    process.start(
        QStringLiteral("strace"),
        only + QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                           QStringLiteral("/dev/null"), QStringLiteral("-e"), inject,
                           QStringLiteral(TVG_FINGERPRINT_HELPER), path});
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("timed out");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return QStringLiteral("ended with %1").arg(process.exitCode());
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool HaveStrace() {
    QProcess process;
    process.start(QStringLiteral("strace"), {QStringLiteral("-V")});
    return process.waitForFinished() && process.exitCode() == 0;
}

TEST(FingerprintFaultTest, ThreadsThatCanNotStartLeaveTheirWorkToTheCallingThread) {
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace is not there";
    }
    const std::string bytes = BigBytes();
    if (FingerprintThreadCount(bytes.size()) < 2) {
        GTEST_SKIP() << "one CPU: no thread is started";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.bin"));
    WriteBytes(path, bytes);
    const FileFingerprint expected = FingerprintOf(bytes);
    char line[64];
    std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIx64, expected.size, expected.hash);
    EXPECT_EQ(PrintInHelper(path, QStringLiteral("inject=clone,clone3:error=EAGAIN")),
              QString::fromLatin1(line));
    // The first thread starts, the others don't.
    EXPECT_EQ(PrintInHelper(path, QStringLiteral("inject=clone,clone3:error=EAGAIN:when=2+")),
              QString::fromLatin1(line));
}

TEST(FingerprintFaultTest, AReadErrorGivesNone) {
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace is not there";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.bin"));
    WriteBytes(path, BigBytes());
    // Each thread's first read; the third of those that read as many (strace counts each
    // thread's calls apart).
    for (const char* when : {"1", "3"}) {
        EXPECT_EQ(
            PrintInHelper(
                path, QStringLiteral("inject=pread64:error=EIO:when=%1").arg(QLatin1String(when))),
            QStringLiteral("none"))
            << when;
    }
}

}  // namespace
