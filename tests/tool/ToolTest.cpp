#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "DictionaryFile.h"
#include "DictionaryFiles.h"
#include "TestText.h"

namespace {

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Bytes of a UTF-8 text written in the test's source.
std::string U(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()))
        .toUtf8()
        .toStdString();
}

class ToolTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    ToolRun Tool(const QStringList& args) {
        QProcess process;
        process.setWorkingDirectory(dir_.path());
        process.start(QStringLiteral(TVGTOOL), args);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // The bytes the editor would save for these lists.
    std::string Saved(const Lists& lists) {
        Dictionary dictionary;
        Fill(dictionary, lists);
        Messages messages;
        const QString path = Path("expected.tvg");
        EXPECT_TRUE(WriteDictionaryFile(path, dictionary, messages.fn()));
        const std::string bytes = ReadBytes(path);
        QFile::remove(path);
        return bytes;
    }

    QTemporaryDir dir_;
};

std::string Scrambled(std::u16string_view line) {
    return ScrambleText(W(line)) + "\r\n";
}

TEST_F(ToolTest, PackBuildsWhatTheEditorWouldSave) {
    const struct {
        const char* name;
        std::string input;
        QStringList options;
    } cases[] = {
        {"utf-8 with a byte-order mark and CR LF",
         "\xEF\xBB\xBF" + U(u"кот,зверь; домашний\r\n\r\nСАЛАТ,блюдо, холодное\r\nдом,жильё\r\n"),
         {}},
        {"cp1251",
         W(u"кот,зверь; домашний\nСАЛАТ,блюдо, холодное\n\nдом,жильё"),
         {QStringLiteral("--encoding"), QStringLiteral("cp1251")}},
    };
    Lists expected;
    expected[4] = {W(u"САЛАТ;блюдо, холодное")};
    expected[5] = {W(u"КОТ;зверь; домашний"), W(u"ДОМ;жильё")};
    for (const auto& c : cases) {
        WriteBytes(Path("in.txt"), c.input);
        QFile::remove(Path("out.tvg"));
        const ToolRun run = Tool(QStringList{QStringLiteral("pack"), QStringLiteral("in.txt"),
                                             QStringLiteral("-o"), QStringLiteral("out.tvg")} +
                                 c.options);
        EXPECT_EQ(run.status, 0) << c.name << run.err;
        EXPECT_EQ(ReadBytes(Path("out.tvg")), Saved(expected)) << c.name;
    }
}

TEST_F(ToolTest, PackTurnsYoIntoYeOnlyWhenAsked) {
    WriteBytes(Path("in.txt"), U(u"ёжики,звери\nЁЛКАМИ,x\n"));
    ToolRun run = Tool({QStringLiteral("pack"), QStringLiteral("in.txt"), QStringLiteral("-o"),
                        QStringLiteral("out.tvg")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("in.txt:1: character 1 of the word"), std::string::npos) << run.err;
    EXPECT_FALSE(QFileInfo::exists(Path("out.tvg")));
    run = Tool({QStringLiteral("pack"), QStringLiteral("in.txt"), QStringLiteral("-o"),
                QStringLiteral("out.tvg"), QStringLiteral("--yo")});
    EXPECT_EQ(run.status, 1);  // ЕЛКАМИ has six letters
    EXPECT_NE(run.err.find("in.txt:2: a word of 6 letters"), std::string::npos) << run.err;
    WriteBytes(Path("in.txt"), U(u"ёжики,звери\n"));
    run = Tool({QStringLiteral("pack"), QStringLiteral("in.txt"), QStringLiteral("-o"),
                QStringLiteral("out.tvg"), QStringLiteral("--yo")});
    EXPECT_EQ(run.status, 0) << run.err;
    Lists expected;
    expected[4] = {W(u"ЕЖИКИ;звери")};
    EXPECT_EQ(ReadBytes(Path("out.tvg")), Saved(expected));
}

struct Rejected {
    const char* name;
    std::string line;
    std::string reason;
};

class PackRejectsTest : public ToolTest, public ::testing::WithParamInterface<Rejected> {};

TEST_P(PackRejectsTest, NamesTheLineAndWritesNothing) {
    const Rejected& c = GetParam();
    WriteBytes(Path("in.txt"), U(u"\nкот,хороший\n") + c.line + "\n" + U(u"дом,жильё\n"));
    const ToolRun run = Tool({QStringLiteral("pack"), QStringLiteral("in.txt"),
                              QStringLiteral("-o"), QStringLiteral("out.tvg")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("in.txt:3: " + c.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("in.txt:2"), std::string::npos) << run.err;
    EXPECT_FALSE(QFileInfo::exists(Path("out.tvg")));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PackRejectsTest,
    ::testing::Values(
        Rejected{"NoComma", U(u"кот зверь"), "no comma"},
        Rejected{"Digit", U(u"ко1,x"), "character 3 of the word, '1', is not a Cyrillic letter"},
        Rejected{"Latin", U(u"cat,x"), "character 1 of the word, 'c'"},
        Rejected{"Space", U(u" кот,x"), "character 1 of the word, ' '"},
        Rejected{"NoList", U(u"дома,x"), "a word of 4 letters; no list holds that length"},
        Rejected{"EmptyWord", U(u",x"), "a word of 0 letters"},
        Rejected{"EmptyHint", U(u"кот,"), "the hint is empty"},
        Rejected{"HintWithoutCode", U(u"кот,a\u4E2D"), "character 2 of the hint, U+4e2d"},
        Rejected{"HintWithEndOfData", U(u"кот,a\x1A"), "character 2 of the hint, U+001a"},
        Rejected{"NotUtf8", "\xD0\xBA\xFF,x", "the line is not valid UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, PackReplacesAFileOnlyWithForce) {
    WriteBytes(Path("in.txt"), U(u"кот,зверь\n"));
    WriteBytes(Path("out.tvg"), "old");
    ToolRun run = Tool({QStringLiteral("pack"), QStringLiteral("in.txt"), QStringLiteral("-o"),
                        QStringLiteral("out.tvg")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--force"), std::string::npos);
    EXPECT_EQ(ReadBytes(Path("out.tvg")), "old");
    run = Tool({QStringLiteral("pack"), QStringLiteral("in.txt"), QStringLiteral("-o"),
                QStringLiteral("out.tvg"), QStringLiteral("--force")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadBytes(Path("out.tvg")), ScrambleText("OK") + "\r\n" + Scrambled(u"КОТ,зверь"));
}

const std::string kMixedFile = ScrambleText("OK") + "\r\n" + Scrambled(u"КОТ,зверь; домашний") +
                               Scrambled(u"САЛАТ") + Scrambled(u"САЛаТ,x") + Scrambled(u"ДОМА,x") +
                               Scrambled(u"АБВГДЕЖЗИЙКЛМ,а,б") + Scrambled(u"КОТ,ещё");

TEST_F(ToolTest, DumpPrintsTheAcceptedEntriesAndReportsTheRest) {
    WriteBytes(Path("d.tvg"), kMixedFile);
    const std::string expected = U(u"АБВГДЕЖЗИЙКЛМ,а,б\nКОТ,зверь; домашний\nКОТ,ещё\n");
    ToolRun run = Tool({QStringLiteral("dump"), QStringLiteral("d.tvg")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, U(u"d.tvg:3: no comma between word and hint\n"
                         u"d.tvg:4: character 4 of the word, 'а' (0xe0), is not an upper-case "
                         u"letter\n"
                         u"d.tvg:5: a word of 4 letters; no list holds that length\n"));
    run = Tool({QStringLiteral("dump"), QStringLiteral("d.tvg"), QStringLiteral("--encoding"),
                QStringLiteral("cp1251"), QStringLiteral("-o"), QStringLiteral("out.txt")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadBytes(Path("out.txt")), W(u"АБВГДЕЖЗИЙКЛМ,а,б\nКОТ,зверь; домашний\nКОТ,ещё\n"));
}

TEST_F(ToolTest, DumpOfAWrongHeaderSaysSo) {
    WriteBytes(Path("d.tvg"), ScrambleText("ok") + "\r\n" + Scrambled(u"КОТ,x"));
    const ToolRun run = Tool({QStringLiteral("dump"), QStringLiteral("d.tvg")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("d.tvg:1: the first line is not the header"), std::string::npos);
}

TEST_F(ToolTest, CheckCountsWordsAndNamesRepeatedOnes) {
    WriteBytes(Path("d.tvg"), kMixedFile);
    ToolRun run = Tool({QStringLiteral("check"), QStringLiteral("d.tvg")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, U(u"13 letters: 1\n11 letters: 0\n9 letters: 0\n7 letters: 0\n"
                         u"5 letters: 0\n3 letters: 2\nКОТ: lines 2, 7\n"));
    EXPECT_NE(run.err.find("d.tvg:3: no comma"), std::string::npos);
    WriteBytes(Path("good.tvg"), ScrambleText("OK") + "\r\n" + Scrambled(u"КОТ,x"));
    run = Tool({QStringLiteral("check"), QStringLiteral("good.tvg")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

TEST_F(ToolTest, RoundTrips) {
    // pack, then dump: the input's entries, upper-cased.
    WriteBytes(Path("in.txt"), U(u"абвгдежзийклм,а;б,в\nсалат,блюдо\nКОТ,зверь\n"));
    ToolRun run = Tool({QStringLiteral("pack"), QStringLiteral("in.txt"), QStringLiteral("-o"),
                        QStringLiteral("p.tvg")});
    ASSERT_EQ(run.status, 0) << run.err;
    run = Tool({QStringLiteral("dump"), QStringLiteral("p.tvg")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, U(u"АБВГДЕЖЗИЙКЛМ,а;б,в\nСАЛАТ,блюдо\nКОТ,зверь\n"));
    // A file the editor saved, dumped and packed again, in either encoding: the same bytes.
    Lists lists;
    lists[0] = {W(u"АБВГДЕЖЗИЙКЛМ;подсказка; с точкой, запятой")};
    lists[3] = {W(u"АБВГДЕЖ;«кавычки» — №1"), W(u"ЖЕДГВБА;x")};
    lists[5] = {W(u"КОТ;зверь")};
    WriteBytes(Path("saved.tvg"), Saved(lists));
    for (const char* encoding : {"utf-8", "cp1251"}) {
        QFile::remove(Path("again.tvg"));
        run = Tool({QStringLiteral("dump"), QStringLiteral("saved.tvg"), QStringLiteral("-o"),
                    QStringLiteral("saved.txt"), QStringLiteral("--encoding"),
                    QString::fromLatin1(encoding)});
        ASSERT_EQ(run.status, 0) << run.err;
        run = Tool({QStringLiteral("pack"), QStringLiteral("saved.txt"), QStringLiteral("-o"),
                    QStringLiteral("again.tvg"), QStringLiteral("--encoding"),
                    QString::fromLatin1(encoding)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadBytes(Path("again.tvg")), ReadBytes(Path("saved.tvg"))) << encoding;
    }
}

struct Usage {
    const char* name;
    QStringList args;
    int status;
    const char* out;  // a piece of standard output, or nullptr when there is none
    const char* err;  // a piece of standard error, or nullptr when there is none
};

class UsageTest : public ToolTest, public ::testing::WithParamInterface<Usage> {};

TEST_P(UsageTest, ExitStatusAndOneClearLine) {
    const Usage& c = GetParam();
    WriteBytes(Path("d.tvg"), ScrambleText("OK") + "\r\n");
    QDir(dir_.path()).mkdir(QStringLiteral("folder"));
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.out) {
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    }
    if (c.err) {
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    } else {
        EXPECT_EQ(run.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageTest,
    ::testing::Values(
        Usage{"Help", {QStringLiteral("--help")}, 0, "Usage: tvgtool COMMAND", nullptr},
        Usage{"DumpHelp",
              {QStringLiteral("dump"), QStringLiteral("--help")},
              0,
              "Usage: tvgtool dump",
              nullptr},
        Usage{"PackHelp",
              {QStringLiteral("pack"), QStringLiteral("--help")},
              0,
              "Usage: tvgtool pack",
              nullptr},
        Usage{"CheckHelp",
              {QStringLiteral("check"), QStringLiteral("--help")},
              0,
              "Usage: tvgtool check",
              nullptr},
        Usage{"Version", {QStringLiteral("--version")}, 0, "tvgtool 1.", nullptr},
        Usage{"UnknownCommand", {QStringLiteral("frobnicate")}, 2, nullptr, "unknown command"},
        Usage{"UnknownOption",
              {QStringLiteral("dump"), QStringLiteral("d.tvg"), QStringLiteral("--yo")},
              2,
              nullptr,
              "unknown option '--yo'"},
        Usage{"UnknownEncoding",
              {QStringLiteral("dump"), QStringLiteral("d.tvg"), QStringLiteral("--encoding"),
               QStringLiteral("koi8-r")},
              2,
              nullptr,
              "unknown encoding"},
        Usage{"MissingFile",
              {QStringLiteral("check"), QStringLiteral("none.tvg")},
              2,
              nullptr,
              "cannot open 'none.tvg'"},
        Usage{"Folder",
              {QStringLiteral("dump"), QStringLiteral("folder")},
              2,
              nullptr,
              "it is a folder"},
        Usage{"NoInput", {QStringLiteral("dump")}, 2, nullptr, "no input file"},
        Usage{"PackWithoutOutput",
              {QStringLiteral("pack"), QStringLiteral("d.tvg")},
              2,
              nullptr,
              "no output file"},
        Usage{"PackOfAMissingInput",
              {QStringLiteral("pack"), QStringLiteral("in.txt"), QStringLiteral("-o"),
               QStringLiteral("no/such/out.tvg")},
              2,
              nullptr,
              "cannot open 'in.txt'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, PackIntoAFolderThatCannotTakeTheFileWritesNothing) {
    WriteBytes(Path("in.txt"), U(u"кот,зверь\n"));
    const ToolRun run = Tool({QStringLiteral("pack"), QStringLiteral("in.txt"),
                              QStringLiteral("-o"), QStringLiteral("no/such/out.tvg")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot write 'no/such/out.tvg'"), std::string::npos) << run.err;
    EXPECT_FALSE(QFileInfo::exists(Path("no")));
}

}  // namespace
