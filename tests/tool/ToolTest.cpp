/*
 * Runs the tvgtool program as a separate process and checks its exit status, what it prints and
 * the files it leaves. Each test writes its input into the temporary folder of its fixture, starts
 * a command there and compares the result with literal text, with the bytes Saved() gets from the
 * editor's writer, or with a model worked out in the test. Tests that need raw argument bytes, a
 * redirected standard output or a memory limit go through Raw(), many others through Tool(). The
 * statuses expected are 0 for success, 1 when the contents of the input are refused, wholly or in
 * part, and 2 when the command can't do its job.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Cp1251.h"
#include "DictionaryFile.h"
#include "DictionaryFiles.h"
#include "TestText.h"
#include "ToolHarness.h"

namespace {

// The three inputs hold the same entries but differ in encoding, letter case, line ends, blank
// lines and a missing final line end. One expected file serves them all, so none of these
// differences may reach the output.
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
        {"cp1251 found without --encoding",
         W(u"кот,зверь; домашний\r\nСАЛАТ,блюдо, холодное\nдом,жильё"),
         {}},
    };
    // The index is the page: 4 holds words of five letters and 5 words of three. In memory a ';'
    // stands between word and hint where the text has its first comma, so later commas and
    // semicolons stay part of the hint. Within a page the order is that of the input, КОТ before
    // ДОМ.
    Lists expected;
    expected[4] = {W(u"САЛАТ;блюдо, холодное")};
    expected[5] = {W(u"КОТ;зверь; домашний"), W(u"ДОМ;жильё")};
    for (const auto& c : cases) {
        WriteBytes(Path("in.txt"), c.input);
        // Pack doesn't replace an existing file without --force, so the output of the case before
        // has to go first.
        QFile::remove(Path("out.tvg"));
        const ToolRun run = Tool(QStringList{QStringLiteral("pack"), QStringLiteral("in.txt"),
                                             QStringLiteral("-o"), QStringLiteral("out.tvg")} +
                                 c.options);
        EXPECT_EQ(run.status, 0) << c.name << run.err;
        EXPECT_EQ(ReadBytes(Path("out.tvg")), Saved(expected)) << c.name;
    }
}

// Both lines start with Ё. Without --yo that letter itself is refused; with it the letter passes
// as Е and the length of the word decides, so ЕЖИКИ fits the list of five letters and ЕЛКАМИ fits
// none.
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
    // There is no --force here, so status 0 also shows that the two refused runs left no out.tvg
    // behind.
    run = Tool({QStringLiteral("pack"), QStringLiteral("in.txt"), QStringLiteral("-o"),
                QStringLiteral("out.tvg"), QStringLiteral("--yo")});
    EXPECT_EQ(run.status, 0) << run.err;
    Lists expected;
    expected[4] = {W(u"ЕЖИКИ;звери")};
    EXPECT_EQ(ReadBytes(Path("out.tvg")), Saved(expected));
}

// One bad input for pack. The line is given in raw bytes, so it can hold what no valid text does;
// the reason is the start of the message expected after the file name and line number, and stays
// empty where the test expects one fixed message. The name becomes part of the test's name, so it
// has to be unique in its suite and made of letters and digits.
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

// Positions count characters, not bytes: in "ко1" the digit is character 3 although four bytes of
// UTF-8 precede it. The messages show a printable ASCII character as itself, a control character
// as a byte in hex and other characters as U+ codes. The NUL is appended as a std::string of
// length one, because a plain C string would end before it.
INSTANTIATE_TEST_SUITE_P(
    Lines, PackRejectsTest,
    ::testing::Values(
        Rejected{"NoComma", U(u"кот зверь"), "no comma"},
        Rejected{"Digit", U(u"ко1,x"),
                 "character 3 of the word, '1' (0x31), is not a Cyrillic letter"},
        Rejected{"Escape", U(u"к") + "\x1B[31m" + U(u"от,x"),
                 "character 2 of the word, byte 0x1b, is not a Cyrillic letter"},
        Rejected{"Latin", U(u"cat,x"), "character 1 of the word, 'c'"},
        Rejected{"Space", U(u" кот,x"), "character 1 of the word, ' '"},
        Rejected{"NoList", U(u"дома,x"), "a word of 4 letters; no list holds that length"},
        Rejected{"EmptyWord", U(u",x"), "a word of 0 letters"},
        Rejected{"EmptyHint", U(u"кот,"), "the hint is empty"},
        Rejected{"HintWithoutCode", U(u"кот,a\u4E2D"), "character 2 of the hint, U+4e2d"},
        Rejected{"HintWithEndOfData", U(u"кот,a\x1A"),
                 "character 2 of the hint, byte 0x1a, is a control character"},
        Rejected{"HintWithTab", U(u"кот,a\tb"), "character 2 of the hint, byte 0x09"},
        Rejected{"HintWithNul", U(u"кот,a") + std::string(1, '\0'),
                 "character 2 of the hint, byte 0x00"},
        Rejected{"HintWithDel", U(u"кот,a\x7F"), "character 2 of the hint, byte 0x7f"},
        Rejected{"HintWithC1", U(u"кот,a\u0098"), "character 2 of the hint, U+0098"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, PackReadsTheEncodingGivenWhateverTheTextLooksLike) {
    // Invalid UTF-8 that is plausible Windows-1251 ("Рєя"): only --encoding utf-8 reads it so.
    WriteBytes(Path("in.txt"), "\xD0\xBA\xFF,x\n");
    // D0 BA is a valid к, but FF can't occur in UTF-8. With the encoding fixed by the option this
    // is a fault of one line, so it is reported with its number and status 1, not as a file of
    // unknown encoding with status 2.
    const ToolRun run =
        Tool({QStringLiteral("pack"), QStringLiteral("in.txt"), QStringLiteral("-o"),
              QStringLiteral("out.tvg"), QStringLiteral("--encoding"), QStringLiteral("utf-8")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("in.txt:1: the line is not valid UTF-8\n"), std::string::npos)
        << run.err;
    EXPECT_FALSE(QFileInfo::exists(Path("out.tvg")));
}

class PackRefusesTextTest : public ToolTest, public ::testing::WithParamInterface<Rejected> {};

// The first line is valid UTF-8 and the parameter adds bytes that fit neither encoding. Since no
// encoding can be chosen, the message is about the file as a whole, without a line number, and the
// status is 2 where a refused line gives 1.
TEST_P(PackRefusesTextTest, ThatIsNeitherUtf8NorWindows1251) {
    WriteBytes(Path("in.txt"), U(u"кот,зверь\n") + GetParam().line);
    const ToolRun run = Tool({QStringLiteral("pack"), QStringLiteral("in.txt"),
                              QStringLiteral("-o"), QStringLiteral("out.tvg")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "tvgtool: 'in.txt' is neither UTF-8 nor Windows-1251 text; give --encoding if it "
              "is one\n");
    EXPECT_FALSE(QFileInfo::exists(Path("out.tvg")));
}

// EA EE F2 is кот in Windows-1251 and breaks UTF-8, since EA must be followed by a continuation
// byte and EE is none. Byte 98, NUL or ESC then rules out Windows-1251 text too. The NUL case
// passes its length, 8 bytes, because the string would otherwise end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, PackRefusesTextTest,
    ::testing::Values(Rejected{"Byte98", "\xEA\xEE\xF2,\x98\n", ""},
                      Rejected{"NulInCp1251", std::string("\xEA\xEE\xF2,a\0b\n", 8), ""},
                      Rejected{"EscapeInCp1251", "\xEA\xEE\xF2,\x1B[0m\n", ""}),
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
    // The expected bytes are built by hand here, not by Saved(), which pins down the file format
    // itself: the scrambled header OK, then the scrambled entry in upper case with its comma, each
    // ended by a plain CR LF.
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
    // The letter is printed in UTF-8, but the number beside it, 0xe0, is its Windows-1251 byte in
    // the unscrambled dictionary line.
    EXPECT_EQ(run.err, U(u"d.tvg:3: no comma between word and hint\n"
                         u"d.tvg:4: character 4 of the word, 'а' (0xe0), is not an upper-case "
                         u"letter\n"
                         u"d.tvg:5: a word of 4 letters; no list holds that length\n"));
    // With -o the accepted entries go to the file even though the status is 1. Dump keeps what it
    // could read, whereas pack writes nothing once a line is refused.
    run = Tool({QStringLiteral("dump"), QStringLiteral("d.tvg"), QStringLiteral("--encoding"),
                QStringLiteral("cp1251"), QStringLiteral("-o"), QStringLiteral("out.txt")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadBytes(Path("out.txt")), W(u"АБВГДЕЖЗИЙКЛМ,а,б\nКОТ,зверь; домашний\nКОТ,ещё\n"));
}

// A header in lower case is no header. Dump stops there: the entry after it is well formed and
// still isn't printed.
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

TEST_F(ToolTest, CheckSpellingListsTheWordsTheDictionaryDoesNotKnow) {
    // Known words in upper case (a name, an abbreviation, a word written with Е for Ё), typos,
    // a repeated typo, and a malformed line: the report follows the counts, in line order.
    WriteBytes(Path("d.tvg"), ScrambleText("OK") + "\r\n" + Scrambled(u"ПРЕДПРИЯТИЕ,фирма") +
                                  Scrambled(u"КИЦ,опечатка") + Scrambled(u"ПАРИЖ,город") +
                                  Scrambled(u"ПРЕДПРЕЯТИЕ,опечатка") + Scrambled(u"ЧПУ,станок") +
                                  Scrambled(u"ЕЖИКИ,звери") + Scrambled(u"КИЦ,ещё раз"));
    // The test needs a Russian hunspell dictionary in this folder. Without one it fails instead of
    // being skipped, because the first run expects status 0.
    const QString dicpath = QStringLiteral("DICPATH=/usr/share/hunspell");
    const std::string counts =
        U(u"13 letters: 0\n11 letters: 2\n9 letters: 0\n7 letters: 0\n"
          u"5 letters: 2\n3 letters: 3\n");
    // Runs check --spelling with one environment variable replaced, which Tool() can't do. The
    // argument has the form NAME=value and is split at its first '='. With nothing after it the
    // variable is set to an empty value, not removed.
    const auto check = [&](const QString& environment, const QString& file) {
        QProcess process;
        process.setWorkingDirectory(dir_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(environment.section(u'=', 0, 0), environment.section(u'=', 1));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TVGTOOL),
                      {QStringLiteral("check"), file, QStringLiteral("--spelling")});
        EXPECT_TRUE(process.waitForFinished(60000));
        return ToolRun{process.exitCode(), process.readAllStandardOutput().toStdString(),
                       process.readAllStandardError().toStdString()};
    };
    ToolRun run = check(dicpath, QStringLiteral("d.tvg"));
    EXPECT_EQ(run.status, 0) << run.err;  // words the dictionary lacks are no errors
    EXPECT_EQ(run.out, counts + U(u"КИЦ: lines 3, 8\nnot in the Russian dictionary: 2\n"
                                  u"КИЦ: lines 3, 8\nПРЕДПРЕЯТИЕ: line 5\n"));
    EXPECT_EQ(run.err, "");

    WriteBytes(Path("bad.tvg"), ReadBytes(Path("d.tvg")) + Scrambled(u"КОТ"));
    run = check(dicpath, QStringLiteral("bad.tvg"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("not in the Russian dictionary: 2\n"), std::string::npos);
    EXPECT_EQ(run.err, "bad.tvg:9: no comma between word and hint\n");

    // Without the dictionary: one line on standard error, exit 2, nothing on standard output.
    for (const QString& missing :
         {QStringLiteral("DICPATH="), QStringLiteral("DICPATH=") + dir_.path()}) {
        run = check(missing, QStringLiteral("d.tvg"));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Calling rfind() with position 0 looks at the start of the text only, so the message has
        // to begin standard error, not just occur in it.
        EXPECT_EQ(run.err.rfind("tvgtool: spelling is off: no Russian dictionary", 0), 0u)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    }
    // Plain check is unchanged without it.
    run = check(QStringLiteral("DICPATH="), QStringLiteral("d.tvg"));
    QProcess plain;
    plain.setWorkingDirectory(dir_.path());
    plain.start(QStringLiteral(TVGTOOL), {QStringLiteral("check"), QStringLiteral("d.tvg")});
    ASSERT_TRUE(plain.waitForFinished(60000));
    EXPECT_EQ(plain.exitCode(), 0);
    EXPECT_EQ(plain.readAllStandardOutput().toStdString(), counts + U(u"КИЦ: lines 3, 8\n"));
}

TEST_F(ToolTest, RoundTrips) {
    // pack, then dump: the input's entries, upper-cased.
    WriteBytes(Path("in.txt"), U(u"абвгдежзийклм,а;б,в\nсалат,блюдо\nКОТ,зверь\n"));
    ToolRun run = Tool({QStringLiteral("pack"), QStringLiteral("in.txt"), QStringLiteral("-o"),
                        QStringLiteral("p.tvg")});
    ASSERT_EQ(run.status, 0) << run.err;
    run = Tool({QStringLiteral("dump"), QStringLiteral("p.tvg")});
    EXPECT_EQ(run.status, 0);
    // The input already goes from long words to short ones, which is the order of the pages. Only
    // for that reason does dump give the lines back in the order they were written.
    EXPECT_EQ(run.out, U(u"АБВГДЕЖЗИЙКЛМ,а;б,в\nСАЛАТ,блюдо\nКОТ,зверь\n"));
    // A file the editor saved, dumped and packed again, in either encoding: the same bytes.
    Lists lists;
    // The hints hold further semicolons, commas, quotes, a dash and №. The last of these take two
    // or three bytes each in UTF-8 and one in Windows-1251, so they would show a conversion that
    // loses or shifts bytes.
    lists[0] = {W(u"АБВГДЕЖЗИЙКЛМ;подсказка; с точкой, запятой")};
    lists[3] = {W(u"АБВГДЕЖ;«кавычки» — №1"), W(u"ЖЕДГВБА;x")};
    lists[5] = {W(u"КОТ;зверь")};
    WriteBytes(Path("saved.tvg"), Saved(lists));
    for (const char* encoding : {"utf-8", "cp1251"}) {
        // The second encoding writes to the same names, and both commands refuse an existing
        // output without --force.
        QFile::remove(Path("again.tvg"));
        QFile::remove(Path("saved.txt"));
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

// The folder gets an empty but valid dictionary and a subfolder, while none.tvg and in.txt are
// left out on purpose. A command line that names d.tvg therefore fails for the reason under test
// and not for want of its file.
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
        // An error has to be exactly one line, so the usage text must not be printed along with
        // it. When no error is expected, standard error has to be empty.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    } else {
        EXPECT_EQ(run.err, "");
    }
}

// Options belong to a command: --yo is known to pack but unknown to dump. In the last case neither
// the input nor the folder of the output exists, and the message has to name the input. The
// version is matched up to "1." so that later parts of the number may change.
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

// The input is good, so only the output path can fail. Pack must not create the folders missing
// from it, which is why "no" is looked for afterwards.
TEST_F(ToolTest, PackIntoAFolderThatCannotTakeTheFileWritesNothing) {
    WriteBytes(Path("in.txt"), U(u"кот,зверь\n"));
    const ToolRun run = Tool({QStringLiteral("pack"), QStringLiteral("in.txt"),
                              QStringLiteral("-o"), QStringLiteral("no/such/out.tvg")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot write 'no/such/out.tvg'"), std::string::npos) << run.err;
    EXPECT_FALSE(QFileInfo::exists(Path("no")));
}

// Lists with one entry, on the page of three letters.
Lists ThreeLetters(const std::string& entry) {
    // The entry is in the form held in memory, Windows-1251 with a ';' after the word, since
    // Saved() fills a Dictionary with it directly.
    Lists lists;
    lists[5] = {entry};
    return lists;
}

// A dictionary file of `entries` 13-letter words with 40-byte hints (about 57 bytes each).
std::string BigFile(int entries) {
    std::string bytes = ScrambleText("OK") + "\r\n";
    std::string line = W(u"АБВГДЕЖЗИЙКЛМ,") + std::string(40, 'h');
    for (int i = 0; i < entries; ++i) {
        // Each step changes one letter and keeps the earlier changes. The place runs through the
        // 13 letters and the value through the 32 bytes from 0xC0, the capitals А to Я without Ё.
        // So step 0 puts 0xC0 (А) in the first place and step 13 puts 0xCD (Н) there. The comma at
        // index 13 is never touched.
        line[static_cast<std::size_t>(i % 13)] = static_cast<char>(0xC0 + i % 32);
        bytes += ScrambleText(line) + "\r\n";
    }
    return bytes;
}

TEST_F(ToolTest, OutputThatCannotBeWrittenIsAnError) {
    WriteBytes(Path("d.tvg"), BigFile(2000));
    for (const char* command : {"dump", "check"}) {
        SCOPED_TRACE(command);
        // On Linux each write to /dev/full fails with ENOSPC, which gives the system's text at the
        // end of the message. Losing the output has to end in status 2 even though the dictionary
        // itself was read without a problem.
        const ToolRun run = Raw({command, "d.tvg"}, "/dev/full");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("cannot write to standard output: No space left on device"),
                  std::string::npos)
            << run.err;
    }
}

// A file system that is full before the dump is: standard output into it, and -o into it.
TEST_F(ToolTest, ADumpOntoAFullDiskFailsWholly) {
    // unshare -rm gives a user and a mount namespace of its own, in which an ordinary user may
    // mount a tmpfs. Some systems forbid it, so it is tried on a command that does nothing.
    if (RunShell("unshare -rm true") != 0) {
        GTEST_SKIP() << "unshare -rm is not allowed here";
    }
    WriteBytes(Path("d.tvg"), BigFile(200000));  // 11 MB of text
    QDir(dir_.path()).mkdir(QStringLiteral("small"));
    // "$0" is the tool's path, the word after the script on the sh command line. The script itself
    // stands in single quotes and so can't contain any. The first dump fills the 2 MB and out.txt
    // stays, leaving no room for the second. The statuses, err2 and the listing go outside the
    // small disk, where there is space and where they outlive the mount. Status 77 stands for a
    // failed mount.
    const std::string script =
        "mount -t tmpfs -o size=2m tvgtest small 2>/dev/null || exit 77; "
        "\"$0\" dump d.tvg > small/out.txt; echo $? > status1; "
        "\"$0\" dump d.tvg -o small/safe.txt 2> err2; echo $? > status2; ls -A small > left";
    const int status = RunShell("cd '" + QFile::encodeName(dir_.path()).toStdString() +
                                "' && unshare -rm sh -c '" + script + "' " + TVGTOOL);
    if (status == 77) {
        GTEST_SKIP() << "tmpfs can't be mounted here";
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(Path("status1")), "2\n");
    EXPECT_EQ(ReadBytes(Path("status2")), "2\n");
    EXPECT_NE(ReadBytes(Path("err2")).find("cannot write 'small/safe.txt'"), std::string::npos);
    // ls -A shows hidden names too, so a temporary file left by the failed -o run would be seen as
    // well as a partial safe.txt. The partial out.txt is expected, because the shell created it
    // and dump only wrote to its standard output.
    EXPECT_EQ(ReadBytes(Path("left")), "out.txt\n") << "the safe writer left something";
}

TEST_F(ToolTest, DumpReplacesOnlyWithForceAndNeverItsInput) {
    WriteBytes(Path("d.tvg"), ScrambleText("OK") + "\r\n" + Scrambled(u"КОТ,зверь"));
    const std::string dictionary = ReadBytes(Path("d.tvg"));
    WriteBytes(Path("out.txt"), "old");
    ToolRun run = Raw({"dump", "d.tvg", "-o", "out.txt"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("'out.txt' exists; give --force"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old");
    run = Raw({"dump", "d.tvg", "-o", "out.txt", "--force"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(Path("out.txt")), U(u"КОТ,зверь\n"));
    // The input itself, by its name, through a symbolic link and through a second hard link.
    ASSERT_EQ(symlink("d.tvg", RawPath("soft.tvg").c_str()), 0);
    ASSERT_EQ(link(RawPath("d.tvg").c_str(), RawPath("hard.tvg").c_str()), 0);
    for (const char* name : {"d.tvg", "soft.tvg", "hard.tvg"}) {
        SCOPED_TRACE(name);
        for (const char* command : {"dump", "pack"}) {
            run = Raw({command, "d.tvg", "-o", name, "--force"});
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find("is the input file"), std::string::npos) << run.err;
            EXPECT_EQ(ReadBytes(Path("d.tvg")), dictionary);
        }
    }
}

TEST_F(ToolTest, OnlyRegularFilesAreReplaced) {
    WriteBytes(Path("d.tvg"), ScrambleText("OK") + "\r\n" + Scrambled(u"КОТ,зверь"));
    WriteBytes(Path("in.txt"), U(u"кот,зверь\n"));
    ASSERT_EQ(mkfifo(RawPath("fifo").c_str(), 0644), 0);
    // The two links point at each other, so following either never reaches a file.
    ASSERT_EQ(symlink("loop2", RawPath("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", RawPath("loop2").c_str()), 0);
    std::vector<const char*> targets = {"fifo", "loop1"};
    if (mknod(RawPath("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        targets.push_back("null");  // a /dev/null of our own (mknod needs root)
    }
    for (const char* target : targets) {
        struct stat before {};
        // lstat() looks at the name itself; stat() would fail on the looping links. The same mode
        // and inode afterwards show that the object wasn't replaced by a new file of the same
        // name. Raw() waits without a time limit, so a command that blocked on opening the fifo,
        // which has no reader, would hang the test.
        ASSERT_EQ(lstat(RawPath(target).c_str(), &before), 0);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"dump", "d.tvg", "-o", target, "--force"},
              std::vector<std::string>{"pack", "in.txt", "-o", target, "--force"}}) {
            SCOPED_TRACE(args[0] + " -o " + target);
            const ToolRun run = Raw(args);
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find(std::string("cannot write '") + target + "'"), std::string::npos)
                << run.err;
            struct stat after {};
            ASSERT_EQ(lstat(RawPath(target).c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
    }
}

TEST_F(ToolTest, WithoutForceARaceReplacesNothing) {
    WriteBytes(Path("a.txt"), U(u"кот,первый\n"));
    WriteBytes(Path("b.txt"), U(u"кот,второй\n"));
    const std::string a = Saved(ThreeLetters(W(u"КОТ;первый")));
    const std::string b = Saved(ThreeLetters(W(u"КОТ;второй")));
    const std::string tool = TVGTOOL;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(Path("new.tvg"));
        // Both packs run in the background and each stores its own status in a file, because a
        // plain wait returns 0 whatever they returned. The new.tvg of the round before is removed
        // first, or both would refuse.
        const int status =
            RunShell("cd '" + QFile::encodeName(dir_.path()).toStdString() + "' || exit 1; { '" +
                     tool + "' pack a.txt -o new.tvg 2>/dev/null; echo $? > sa; } & { '" + tool +
                     "' pack b.txt -o new.tvg 2>/dev/null; echo $? > sb; } & wait");
        ASSERT_EQ(status, 0);
        const std::string sa = ReadBytes(Path("sa")), sb = ReadBytes(Path("sb"));
        // Exactly one may win. A tool that looked for the file first and then replaced it in a
        // separate step could let both report success, the later one wiping out the earlier. The
        // content is then checked against the winner's, and the rounds are repeated because the
        // timing varies.
        ASSERT_TRUE((sa == "0\n" && sb == "2\n") || (sa == "2\n" && sb == "0\n"))
            << "statuses " << sa << " and " << sb;
        EXPECT_EQ(ReadBytes(Path("new.tvg")), sa == "0\n" ? a : b);
    }
}

TEST_F(ToolTest, FileNamesAreBytes) {
    // A name that is no valid UTF-8, beside the name its lossy decoding would give.
    WriteBytes(Path("in.txt"), U(u"кот,зверь\n"));
    // E8 followed by a dot isn't valid UTF-8, and a lossy decoding turns it into U+FFFD, whose
    // bytes are EF BF BD. A file of that second name is put there as a trap: --force lets a
    // wrongly decoded name overwrite it, so the mistake shows in its contents.
    const std::string odd = "\xE8.tvg";
    const std::string replacement = "\xEF\xBF\xBD.tvg";
    const std::string dir = QFile::encodeName(dir_.path()).toStdString();
    { std::ofstream(dir + "/" + replacement) << "unrelated"; }
    ToolRun run = Raw({"pack", "in.txt", "-o", odd, "--force"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::ifstream unrelated(dir + "/" + replacement);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(unrelated), {}), "unrelated");
    std::ifstream written(dir + "/" + odd, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}),
              Saved(ThreeLetters(W(u"КОТ;зверь"))));
    run = Raw({"dump", odd});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, U(u"КОТ,зверь\n"));
    // The name has to come back in the message as the same single byte, neither replaced nor
    // escaped.
    run = Raw({"check", "\xE9.tvg"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot open '\xE9.tvg'"), std::string::npos) << run.err;
}

TEST_F(ToolTest, EndlessOrHugeInputEndsInAMessage) {
    // A line of 100 MB in a dictionary: more than 100 MB of address space can hold.
    {
        std::ofstream out(RawPath("long.tvg"), std::ios::binary);
        out << ScrambleText("OK") << "\r\n" << ScrambleText(W(u"КОТ,"));
        // Scrambling works on each byte by itself, so a block of scrambled 'h' can be written
        // again and again to make one hint of 100 MiB without building it in memory. The line has
        // no end; the file simply stops.
        const std::string piece(1 << 20, static_cast<char>('h' ^ ScrambleKey));
        for (int i = 0; i < 100; ++i) {
            out << piece;
        }
    }
    // /dev/zero never ends and has no line end. Dump and check have to give up on it because it
    // can't begin with the header. Pack collects the line up to its limit of 268435456 bytes, 256
    // MiB: with 1 GiB of address space it gets there and refuses the line, with 100 MiB it runs
    // out of memory first and must still say so.
    const struct {
        std::vector<std::string> args;
        rlim_t memoryLimit;
        int status;
        const char* message;
    } cases[] = {
        {{"dump", "/dev/zero"}, rlim_t{1} << 30, 1, "/dev/zero:1: the first line is not"},
        {{"check", "/dev/zero"}, rlim_t{1} << 30, 1, "/dev/zero:1: the first line is not"},
        {{"pack", "/dev/zero", "-o", "z.tvg"},
         rlim_t{1} << 30,
         1,
         "/dev/zero:1: the line is longer than 268435456 bytes"},
        {{"check", "long.tvg"}, rlim_t{100} << 20, 2, "tvgtool: out of memory"},
        {{"pack", "/dev/zero", "-o", "z.tvg"}, rlim_t{100} << 20, 2, "tvgtool: out of memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " in " + std::to_string(c.memoryLimit >> 20) +
                     " MB");
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer reserves more address space than any limit here allows.
        if (c.status == 2) {
            // The cases that expect 2 depend on the memory limit, so they are left out. The others
            // end by themselves and run without it.
            continue;
        }
        const ToolRun run = Raw(c.args);
#else
        const ToolRun run = Raw(c.args, nullptr, c.memoryLimit);
#endif
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(QFileInfo::exists(Path("z.tvg")));
    }
}

// A generated file with repeats on every page (a small alphabet), malformed lines and mixed
// page order: check and dump print what a plain reading of the file says, byte for byte.
TEST_F(ToolTest, CheckAndDumpMatchAPlainReadingOfAGeneratedFile) {
    // The seed is fixed and the numbers are taken with %, not through a standard distribution,
    // whose results may differ between libraries. The file is therefore the same in each run.
    std::mt19937 random(11);
    std::string file = ScrambleText("OK") + "\r\n";
    for (int i = 0; i < 30000; ++i) {
        const int lengths[] = {13, 11, 9, 7, 5, 3};
        std::string line;
        for (int k = lengths[random() % 6]; k > 0; --k) {
            line.push_back(static_cast<char>(0xC0 + random() % 3));  // А, Б, В: many repeats
        }
        line += random() % 50 == 0 ? ";" : ",";  // now and then a line without a comma
        // The hint ends in two Cyrillic letters in Windows-1251, so dump has to convert the hint
        // as well as the word.
        line += "hint " + std::to_string(random() % 1000) + "\xE0\xFF";
        file += ScrambleText(line) + "\r\n";
    }
    WriteBytes(Path("gen.tvg"), file);
    // The plain reading: the editor's reader, then a map from word to lines.
    Dictionary dictionary;
    Messages messages;
    ReadDictionaryFile(Path("gen.tvg"), dictionary, messages.fn());
    std::string counts, repeats, dumped;
    std::vector<std::int64_t> lineOf[kPageCount];
    {
        // The lines of each page's entries, in file order.
        std::int64_t number = 1;
        std::size_t start = file.find("\r\n") + 2;
        while (start < file.size()) {
            const std::size_t end = file.find("\r\n", start);
            ++number;
            const std::string line = ScrambleText(file.substr(start, end - start));
            const std::size_t comma = line.find(',');
            if (comma != std::string::npos) {
                // The word has one byte per letter, so the position of the comma is its length.
                // The result is used unchecked because the generator makes only the six lengths
                // that have a page. Lines without a comma add no number, which keeps these lists
                // in step with the rows of the dictionary.
                lineOf[*PageIndexForWordLength(comma)].push_back(number);
            }
            start = end + 2;
        }
    }
    for (PageIndex page = 0; page < kPageCount; ++page) {
        counts += std::to_string(WordLength(page)) +
                  " letters: " + std::to_string(dictionary.Count(page)) + "\n";
        std::map<std::string, std::vector<std::int64_t>> lines;
        std::vector<std::string> order;
        for (int row = 0; row < dictionary.Count(page); ++row) {
            const std::string entry(dictionary.Get(page, row));
            const std::string word = entry.substr(0, entry.find(';'));
            // Looking the word up creates an empty list, so an empty one means the word is new.
            // The order is kept apart because the map sorts its keys, while check names repeated
            // words by first appearance.
            if (lines[word].empty()) {
                order.push_back(word);
            }
            lines[word].push_back(lineOf[page][static_cast<std::size_t>(row)]);
            std::string record = entry;
            // The first ';' is the separator held in memory, and dump writes a comma in its place.
            // Any later one would belong to the hint.
            record[record.find(';')] = ',';
            dumped += DecodeCp1251(record).toUtf8().toStdString() + "\n";
        }
        for (const std::string& word : order) {
            if (lines[word].size() > 1) {
                repeats += DecodeCp1251(word).toUtf8().toStdString() + ": lines ";
                for (std::size_t k = 0; k < lines[word].size(); ++k) {
                    repeats += (k ? ", " : "") + std::to_string(lines[word][k]);
                }
                repeats += "\n";
            }
        }
    }
    // Check prints the counts of all pages before the repeated words, so the two texts are
    // gathered separately in the loop and joined here. Status 1 comes from the lines without a
    // comma. Comparing inside EXPECT_TRUE keeps a failure from printing both long texts.
    ToolRun run = Raw({"check", "gen.tvg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out == counts + repeats) << "check differs";
    run = Raw({"dump", "gen.tvg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out == dumped) << "dump differs";
}

}  // namespace
