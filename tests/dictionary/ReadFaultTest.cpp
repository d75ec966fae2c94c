#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Dictionary.h"
#include "DictionaryFile.h"
#include "DictionaryFiles.h"
#include "TestText.h"

// Reading that fails for real, and files that are no dictionaries at all: nothing is loaded
// from a file that was not read whole, and nothing waits or reads without end.
namespace {

constexpr int kEntries = 300000;  // about 13 MB: some fifty reads of the reader's chunk
constexpr long kChunk = 1 << 18;  // what one thread reads of a file this big at a time

std::string Record(int i) {
    std::string word(13, '\xC0');
    word[static_cast<std::size_t>(i % 13)] = static_cast<char>(0xC0 + i % 32);
    return ScrambleText(word + "," + std::string(28, 'h')) + "\r\n";
}

std::string GoodFile(int entries) {
    std::string bytes = ScrambleText("OK") + "\r\n";
    for (int i = 0; i < entries; ++i) {
        bytes += Record(i);
    }
    return bytes;
}

Lists OnThreeLetterPage(std::vector<std::string> entries) {
    Lists lists;
    lists[5] = std::move(entries);
    return lists;
}

struct Reading {
    int status = -1;
    QString output;  // "rows=N", then the messages
};

// Reads `path` in the helper (on `threads` threads, or as the CPUs allow when 0); under strace
// when `inject` (a fault to inject) or `readLog` (a file to list the reads of `path` in) is
// given.
Reading ReadInHelper(const QString& path, const QString& inject = {}, const QString& readLog = {},
                     int threads = 0) {
    QProcess process;
    QStringList arguments;
    QString program = QStringLiteral(TVG_READ_HELPER);
    if (!inject.isEmpty() || !readLog.isEmpty()) {
        arguments = {
            QStringLiteral("-f"), QStringLiteral("-qq"),
            QStringLiteral("-o"), readLog.isEmpty() ? QStringLiteral("/dev/null") : readLog,
            QStringLiteral("-P"), path,
            QStringLiteral("-e"), QStringLiteral("trace=read,pread64")};
        if (!inject.isEmpty()) {
            arguments << QStringLiteral("-e") << inject;
        }
        arguments << program;
        program = QStringLiteral("strace");
    }
    arguments << path;
    if (threads > 0) {
        arguments << QString::number(threads);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       QStringLiteral("detect_leaks=0:abort_on_error=1"));  // LSan can't ptrace
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

bool HaveStrace() {
    QProcess process;
    process.start(QStringLiteral("strace"), {QStringLiteral("-V")});
    return process.waitForFinished() && process.exitCode() == 0;
}

class ReadFaultTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
};

// The reads of a reading, from strace's log: how many each thread made (read and pread64
// counted apart, as strace counts them when it injects faults), and how many the one that
// found the end of the file had made then.
struct Reads {
    long most = 0;
    long atEnd = 0;
    long all = 0;
};
Reads ReadsIn(const QString& log) {
    QFile file(log);
    Reads reads;
    if (!file.open(QIODevice::ReadOnly)) {
        return reads;
    }
    std::map<std::pair<QByteArray, QByteArray>, long> counts;  // by thread and call
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray thread = line.left(line.indexOf(' '));
        const QByteArray call = line.contains("pread64") ? "pread64" : "read";
        long& count = counts[{thread, call}];
        if (line.contains(call + '(')) {  // a call begins, whole or "<unfinished ...>"
            reads.most = std::max(reads.most, ++count);
            ++reads.all;
        }
        if (line.endsWith(" = 0")) {
            reads.atEnd = count;
        }
    }
    return reads;
}

TEST_F(ReadFaultTest, AnErrorAtAnyReadLoadsNothingAndSaysSo) {
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace is not there";
    }
    const QString path = Path("big.tvg");
    WriteBytes(path, GoodFile(kEntries));
    const QString good = QStringLiteral("rows=%1\n").arg(kEntries);
    const QString failed = u"rows=0\n"_qs + CannotOpenFileMessage() + u'\n';
    // On one thread: the first read, one in the middle, the last one that returns data, the one
    // that would have found the end.
    const long chunks = (QFile(path).size() + kChunk - 1) / kChunk;
    // In pieces on four threads, whose reads strace counts apart: each thread's first and
    // second, one in the middle, the last of the thread that read most, and the one that found
    // the end; past the last of them nothing fails (thread i reads pieces i, i + 4..., so each
    // thread reads the same from one reading to the next).
    const QString log = Path("reads.log");
    ASSERT_EQ(ReadInHelper(path, {}, log, 4).output, good);
    const Reads reads = ReadsIn(log);
    ASSERT_GT(reads.most, 2);
    ASSERT_GT(reads.atEnd, 0);
    const struct {
        int threads;
        long when;
        const QString& output;
    } cases[] = {
        {1, 1, failed},
        {1, chunks / 2, failed},
        {1, chunks, failed},
        {1, chunks + 1, failed},
        {4, 1, failed},
        {4, 2, failed},
        {4, reads.most / 2, failed},
        {4, reads.most, failed},
        {4, reads.atEnd, failed},
        {4, reads.most + 1, good},
        {4, reads.all, good},
    };
    for (const auto& c : cases) {
        const Reading reading =
            ReadInHelper(path, QStringLiteral("inject=read,pread64:error=EIO:when=%1+").arg(c.when),
                         {}, c.threads);
        EXPECT_EQ(reading.status, 0) << c.when;
        EXPECT_EQ(reading.output, c.output)
            << "error from read " << c.when << " of each on " << c.threads << " threads";
    }
}

TEST_F(ReadFaultTest, OnlyRegularFilesAreRead) {
    const QString good = Path("good.tvg");
    WriteBytes(good, GoodFile(3));
    const QString fifo = Path("fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString toGood = Path("link-to-good");
    const QString toFifo = Path("link-to-fifo");
    const QString loop = Path("loop");
    ASSERT_TRUE(QFile::link(good, toGood));
    ASSERT_TRUE(QFile::link(fifo, toFifo));
    ASSERT_EQ(symlink("loop", QFile::encodeName(loop).constData()), 0);
    const struct {
        QString path;
        int rows;
    } cases[] = {
        {good, 3},
        {toGood, 3},
        {fifo, 0},
        {toFifo, 0},
        {loop, 0},
        {QStringLiteral("/dev/zero"), 0},
        {QStringLiteral("/dev/null"), 0},
        {dir_.path(), 0},
    };
    for (const auto& c : cases) {
        // In a child, so that a read that waits or never ends fails the test instead of hanging.
        const Reading reading = ReadInHelper(c.path);
        const QString message = c.rows > 0 ? QString() : CannotOpenFileMessage() + u'\n';
        EXPECT_EQ(reading.output, QStringLiteral("rows=%1\n").arg(c.rows) + message)
            << c.path.toStdString();
    }
}

TEST_F(ReadFaultTest, AFirstLineThatCanNotBeTheHeaderIsJudgedAtOnce) {
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace is not there";
    }
    // 8 GB without a line end, on disk as a hole: judged after its first read, read no further.
    const QString path = Path("huge.tvg");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(std::int64_t{8} << 30));
    }
    const QString log = Path("reads.log");
    const Reading reading = ReadInHelper(path, {}, log);
    EXPECT_EQ(reading.output, u"rows=0\n"_qs + BadFormatMessage() + u'\n');
    QFile reads(log);
    ASSERT_TRUE(reads.open(QIODevice::ReadOnly));
    EXPECT_EQ(reads.readAll().count("read("), 1);
}

TEST(DictionaryParserHeaderTest, IsJudgedAsSoonAsItCanNoLongerBeOK) {
    struct Sink final : DictionarySink {
        int problems = 0;
        void Record(PageIndex, std::string_view, std::int64_t) override {}
        void Problem(const LineReport& report) override {
            problems += report.problem == LineProblem::BadHeader ? 1 : 0;
        }
    };
    const struct {
        std::string start;
        bool judged;
    } cases[] = {
        {ScrambleText("O"), false}, {ScrambleText("OK"), false},     {ScrambleText("OKx"), true},
        {ScrambleText("ok"), true}, {std::string(1000, '\0'), true}, {ScrambleText("X"), true},
    };
    for (const auto& c : cases) {
        Sink sink;
        DictionaryParser parser(sink);
        std::string bytes = c.start;
        parser.Feed(bytes.data(), bytes.size());
        EXPECT_EQ(parser.Ended(), c.judged) << c.start;
        EXPECT_EQ(sink.problems, c.judged ? 1 : 0) << c.start;
        std::string more = "zzzz";
        parser.Feed(more.data(), more.size());
        parser.Finish();
        EXPECT_EQ(sink.problems, 1) << c.start;  // one message, however the line goes on
    }
}

TEST_F(ReadFaultTest, MalformedLinesCanBeSkippedInOneStep) {
    // A text file opened by mistake: a header, then a million lines that are no records, with
    // two good records among them.
    std::string bytes = ScrambleText("OK") + "\r\n" + ScrambleText(W(u"КОТ,зверь")) + "\r\n";
    const std::string bad = ScrambleText("just text") + "\r\n";
    for (int i = 0; i < 1000000; ++i) {
        bytes += bad;
    }
    bytes += ScrambleText(W(u"ДОМ,здание")) + "\r\n";
    const QString path = Path("text.tvg");
    WriteBytes(path, bytes);
    for (const int answered : {0, 1, 3}) {
        Dictionary dictionary;
        int infos = 0;
        int asked = 0;
        ReadDictionaryFile(
            path, dictionary, [&](const QString&) { ++infos; },
            [&](const QString& text) {
                EXPECT_EQ(text, BadFormatMessage());
                return ++asked <= answered;  // OK `answered` times, then "no more"
            });
        EXPECT_EQ(infos, 0);
        EXPECT_EQ(asked, answered + 1);
        EXPECT_EQ(ListsOf(dictionary), OnThreeLetterPage({W(u"КОТ;зверь"), W(u"ДОМ;здание")}));
    }
}

TEST_F(ReadFaultTest, AListThatWouldHoldMoreRowsThanAllowedLoadsNothing) {
    const QString path = Path("rows.tvg");
    WriteBytes(path, GoodFile(30));  // 30 rows on the 13-letter page
    for (const std::size_t limit : {std::size_t{29}, std::size_t{30}}) {
        Dictionary dictionary;
        Messages messages;
        ReadDictionaryFile(path, dictionary, messages.fn(), {}, limit);
        const bool fits = limit >= 30;
        EXPECT_EQ(dictionary.Count(0), fits ? 30 : 0) << limit;
        EXPECT_EQ(messages.shown,
                  fits ? std::vector<QString>{} : std::vector<QString>{CannotOpenFileMessage()});
    }
}

}  // namespace
