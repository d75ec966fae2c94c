/*
 * Checks the way from the bytes of a word list to the dictionary's pages and back to text. The
 * tests in memory come first: strings go straight to the encoding detector, the line parser and
 * the makers of Russian messages. The tests on files then write bytes into a temporary folder,
 * import or export there, and compare the pages, the refused lines or the bytes with what is
 * expected. Expected strings are built as UTF-8 by U and as Windows-1251 by W; imported entries
 * are compared in Windows-1251, as an upper-case word, a semicolon and the hint.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QTemporaryDir>

#include "DictionaryFiles.h"
#include "Import.h"
#include "TestText.h"
#include "TextLines.h"

namespace {

// Gives the UTF-8 bytes of a UTF-16 literal. The length is passed along, so the text need not end
// in a NUL, and a surrogate pair such as that of U+1F600 comes out as one sequence of four bytes.
std::string U(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()))
        .toUtf8()
        .toStdString();
}

// Copies the pages into plain lists of strings, in the order ForEach visits them, so that a whole
// import can be compared with == and printed on failure. The entries are copied because ForEach
// hands out only views. An import that must yield nothing is compared with Lists{}, which checks
// that every page is empty.
Lists ListsOf(const std::array<WordList, kPageCount>& pages) {
    Lists lists;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        pages[static_cast<std::size_t>(page)].ForEach([&](int, std::string_view entry) {
            lists[static_cast<std::size_t>(page)].emplace_back(entry);
        });
    }
    return lists;
}

// --- Encoding detection

struct EncodingCase {
    const char* name;
    std::string bytes;
    // nullopt when the bytes can be read in neither encoding.
    std::optional<TextEncoding> expected;
};

class DetectTextEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(DetectTextEncodingTest, FindsTheEncodingOfTheWholeText) {
    EXPECT_EQ(DetectTextEncoding(GetParam().bytes), GetParam().expected);
}

// UTF-8 is preferred whenever the whole text is valid in it, and one bad sequence anywhere turns
// the choice to Windows-1251, even after a good UTF-8 line. That fails in turn on 0x98, which has
// no character there, and on control bytes such as NUL, escape and DEL, though a tab passes. A NUL
// in valid UTF-8 is accepted; that case gives its length, 8, since a string made from the bare
// literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, DetectTextEncodingTest,
    ::testing::Values(
        EncodingCase{"Empty", "", TextEncoding::Utf8},
        EncodingCase{"Ascii", "cat,x\nlong enough to take the eight-byte path\n",
                     TextEncoding::Utf8},
        EncodingCase{"Utf8Bom", "\xEF\xBB\xBF" + U(u"кот,зверь\n"), TextEncoding::Utf8},
        EncodingCase{"Utf8NoBom", U(u"кот,зверь\nдом,жильё\n"), TextEncoding::Utf8},
        EncodingCase{"Utf8Crlf", U(u"кот,зверь\r\nдом,жильё\r\n"), TextEncoding::Utf8},
        EncodingCase{"Utf8FourBytes", U(u"кот,\U0001F600\n"), TextEncoding::Utf8},
        EncodingCase{"Utf8WithNul", std::string("cat,a\0b\n", 8), TextEncoding::Utf8},
        EncodingCase{"Cp1251", W(u"кот,зверь\nдом,жильё\n"), TextEncoding::Cp1251},
        EncodingCase{"Cp1251Crlf", W(u"кот,зверь\r\nдом,жильё\r\n"), TextEncoding::Cp1251},
        EncodingCase{"Cp1251Tab", W(u"кот,a\tb\n"), TextEncoding::Cp1251},
        // Windows-1251 bytes that happen to form valid UTF-8 ("Рђ" is U+0410) count as UTF-8.
        EncodingCase{"Cp1251LookingLikeUtf8", "\xD0\x90", TextEncoding::Utf8},
        EncodingCase{"Lone98", W(u"кот,") + "\x98\n", std::nullopt},
        EncodingCase{"NulInCp1251", W(u"кот,") + std::string(1, '\0') + "\n", std::nullopt},
        EncodingCase{"EscapeInCp1251", W(u"кот,") + "\x1B\n", std::nullopt},
        EncodingCase{"DelInCp1251", W(u"кот,") + "\x7F\n", std::nullopt},
        EncodingCase{"MixedUtf8AndCp1251", U(u"кот,зверь\n") + W(u"дом,жильё\n"),
                     TextEncoding::Cp1251},
        EncodingCase{"Overlong", "\xC0\xAF", TextEncoding::Cp1251},
        EncodingCase{"Surrogate", "\xED\xA0\x80", TextEncoding::Cp1251},
        EncodingCase{"PastU10FFFF", "\xF4\x90\x80\x80", TextEncoding::Cp1251},
        EncodingCase{"CutSequence", U(u"кот,") + "\xD0", TextEncoding::Cp1251},
        EncodingCase{"CutSequenceAnd98", U(u"кот,") + "\x98\xD0", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Russian texts

struct RuCase {
    const char* name;
    std::string text;  // one UTF-8 line
    // Kept in UTF-16 and turned into UTF-8 by U for the comparison, so that a failure prints
    // readable text.
    std::u16string_view expected;
};

class RussianTextTest : public ::testing::TestWithParam<RuCase> {};

// The text must give exactly one refused line. The ASSERT guards refused[0], which would be out of
// bounds if the line had been accepted.
TEST_P(RussianTextTest, TellsTheEditorWhyInRussian) {
    const TextImport result = ImportText(GetParam().text);
    ASSERT_EQ(result.refused.size(), 1U);
    EXPECT_EQ(TextLineMessageRu(QStringLiteral("list.txt"), result.refused[0]).toStdString(),
              U(GetParam().expected));
}

// Positions count characters from 1, not bytes: the «1» in «ко1» is character 3 although four
// bytes precede it. The code in brackets is the Windows-1251 one, so «ё» shows 0xb8; a character
// without such a code is shown as U+4e2d instead. A control character is named by its byte alone.
// The blank line before «кот зверь» is not refused but is counted, hence list.txt:2.
INSTANTIATE_TEST_SUITE_P(
    Reasons, RussianTextTest,
    ::testing::Values(
        RuCase{"NotUtf8", "\xD0\xBA\xFF,x", u"list.txt:1: строка — не текст в UTF-8"},
        RuCase{"NoComma", U(u"\nкот зверь"), u"list.txt:2: нет запятой между словом и подсказкой"},
        RuCase{"WordNotLetter", U(u"ко1,x"),
               u"list.txt:1: символ 3 слова, «1» (0x31), — не буква кириллицы"},
        RuCase{"WordControl", U(u"к\x1B,x"),
               u"list.txt:1: символ 2 слова, байт 0x1b, — не буква кириллицы"},
        RuCase{"WordYo", U(u"ёж,x"),
               u"list.txt:1: символ 1 слова, «ё» (0xb8), — буква «Ё», которой в словах словаря "
               u"нет: замените её в файле на «Е» и импортируйте файл снова"},
        RuCase{"Length4", U(u"дома,x"),
               u"list.txt:1: слово из 4 букв; нет списка слов такой длины"},
        RuCase{"Length1", U(u"д,x"), u"list.txt:1: слово из 1 буквы; нет списка слов такой длины"},
        RuCase{"Length11Letters", U(u"абвгдежзийкл,x"),
               u"list.txt:1: слово из 12 букв; нет списка слов такой длины"},
        RuCase{"EmptyHint", U(u"кот,"), u"list.txt:1: подсказка пуста"},
        RuCase{"HintControl", U(u"кот,a\tb"),
               u"list.txt:1: символ 2 подсказки, байт 0x09, — управляющий символ, которого в "
               u"подсказке быть не может"},
        RuCase{"HintWithoutCode", U(u"кот,a\u4E2D"),
               u"list.txt:1: у символа 2 подсказки, U+4e2d, нет кода в Windows-1251"}),
    [](const auto& info) { return std::string(info.param.name); });

// The noun follows the number: one that ends in 1 takes «буквы», unless it ends in 11. So 21 gives
// «21 буквы», while 111 gives «111 букв», which a check of the last digit alone would get wrong.
// The problem is filled in by hand, with just the fields this message needs.
TEST(RussianText, NamesAWordOfElevenAndTwentyOneLetters) {
    TextLineProblem problem;
    problem.reason = TextLineReason::WordLengthWithoutList;
    problem.length = 11 + 10;
    EXPECT_EQ(TextLineProblemTextRu(problem).toStdString(),
              U(u"слово из 21 буквы; нет списка слов такой длины"));
    problem.length = 111;
    EXPECT_EQ(TextLineProblemTextRu(problem).toStdString(),
              U(u"слово из 111 букв; нет списка слов такой длины"));
}

// --- Import of files

class ImportFileTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    // GoogleTest makes a new fixture for each test, so the tests share no files, and the folder is
    // removed with the fixture.
    QTemporaryDir dir_;
};

struct FileCase {
    const char* name;
    // The name on disk, which may disagree with the contents: the kind of file must be told from
    // its bytes.
    const char* file;
    std::string bytes;
    Lists entries;
    // Line numbers from 1 with the reasons, in file order, for files read as text.
    std::vector<std::pair<std::int64_t, TextLineReason>> refused;
    // The same for files read as dictionaries. The test also takes a non-empty list here as the
    // sign that the file is a dictionary, so a dictionary case needs at least one malformed line.
    std::vector<std::pair<std::int64_t, LineProblem>> malformed;
    // nullopt for a dictionary file, for which no text encoding is reported.
    std::optional<TextEncoding> encoding;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside that of ImportFileTest.
class ImportFilesTest : public ImportFileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ImportFilesTest, ReadsTheEntriesAndNamesTheRefusedLines) {
    const FileCase& c = GetParam();
    WriteBytes(Path(c.file), c.bytes);
    std::vector<double> fractions;
    // The first callback, the question whether to cancel, is left empty: an import must run
    // without one.
    const FileImport result =
        ImportDictionaryFile(Path(c.file), {{}, [&](double f) { fractions.push_back(f); }});
    EXPECT_EQ(result.failure.toStdString(), "");
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.dictionaryFile, !c.malformed.empty());
    EXPECT_EQ(result.encoding, c.encoding);
    EXPECT_EQ(ListsOf(result.pages), c.entries);
    std::vector<std::pair<std::int64_t, TextLineReason>> refused;
    for (const TextLineProblem& p : result.refused) {
        refused.emplace_back(p.line, p.reason);
    }
    EXPECT_EQ(refused, c.refused);
    std::vector<std::pair<std::int64_t, LineProblem>> malformed;
    for (const LineReport& r : result.malformed) {
        malformed.emplace_back(r.line, r.problem);
    }
    EXPECT_EQ(malformed, c.malformed);
    // An ASSERT, because back() on an empty vector is undefined. Progress may repeat a value but
    // must not go back, and must end at exactly 1.
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
}

// Pages go from the longest words to the shortest, 13 - 2 * page letters: page 4 holds words of 13
// - 8 = 5 letters and page 5 those of 13 - 10 = 3. The other pages stay empty, so an entry put on
// a wrong page fails the comparison.
Lists Entries(std::vector<std::string> five, std::vector<std::string> three) {
    Lists lists;
    lists[4] = std::move(five);
    lists[5] = std::move(three);
    return lists;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImportFilesTest,
    ::testing::Values(
        FileCase{"Cp1251WithABadLine",
                 "list.txt",
                 W(u"кот,зверь\r\nдома,x\nсалат,блюдо\n"),
                 Entries({W(u"САЛАТ;блюдо")}, {W(u"КОТ;зверь")}),
                 {{2, TextLineReason::WordLengthWithoutList}},
                 {},
                 TextEncoding::Cp1251},
        FileCase{"Utf8WithBomAndCrlf",
                 "list.txt",
                 "\xEF\xBB\xBF" + U(u"кот,зверь\r\n\r\nсалат,блюдо, холодное\r\nдом,\r\n"),
                 Entries({W(u"САЛАТ;блюдо, холодное")}, {W(u"КОТ;зверь")}),
                 {{4, TextLineReason::EmptyHint}},
                 {},
                 TextEncoding::Utf8},
        // Known by its header, not by its name; the malformed line is told as Open finds it,
        // the word of four letters dropped as Open drops it.
        FileCase{"DictionaryNamedTxt",
                 "list.txt",
                 ScrambleText("OK") + "\r\n" + ScrambleText(W(u"САЛАТ,блюдо")) + "\r\n" +
                     ScrambleText(W(u"КОТ зверь")) + "\r\n" + ScrambleText(W(u"ДОМА,x")) + "\r\n" +
                     ScrambleText(W(u"КОТ,зверь")),
                 Entries({W(u"САЛАТ;блюдо")}, {W(u"КОТ;зверь")}),
                 {},
                 {{3, LineProblem::NoComma}},
                 std::nullopt},
        // Text that starts with the header's two bytes but goes on is text.
        FileCase{"HeaderBytesThenMore",
                 "list.tvg",
                 ScrambleText("OK") + "x\n" + U(u"кот,зверь\n"),
                 Entries({}, {W(u"КОТ;зверь")}),
                 {{1, TextLineReason::NoComma}},
                 {},
                 TextEncoding::Utf8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportFileTest, RefusesEveryBadLineOfABigListInOrder) {
    std::string text;
    for (int i = 0; i < 10000; ++i) {
        // Even i gives a word of four letters, odd i a line without a comma, so line i + 1 has a
        // known reason and a lost or swapped report shows.
        text += U(i % 2 ? u"кот зверь\n" : u"дома,x\n");
    }
    WriteBytes(Path("bad.txt"), text);
    const FileImport result = ImportDictionaryFile(Path("bad.txt"));
    EXPECT_EQ(result.failure.toStdString(), "");
    EXPECT_EQ(ListsOf(result.pages), Lists{});
    ASSERT_EQ(result.refused.size(), 10000U);
    // ASSERT in the loop stops at the first difference instead of printing thousands.
    for (std::size_t i = 0; i < result.refused.size(); ++i) {
        ASSERT_EQ(result.refused[i].line, static_cast<std::int64_t>(i + 1));
        ASSERT_EQ(result.refused[i].reason,
                  i % 2 ? TextLineReason::NoComma : TextLineReason::WordLengthWithoutList);
    }
}

// The byte 0x98 on the second line condemns the whole file: the good first line is not imported,
// and no single line is blamed.
TEST_F(ImportFileTest, ImportsNothingOfATextThatIsNeitherEncoding) {
    WriteBytes(Path("list.txt"), W(u"кот,зверь\nдом,") + "\x98\n");
    const FileImport result = ImportDictionaryFile(Path("list.txt"));
    EXPECT_EQ(result.failure.toStdString(),
              U(u"Файл «list.txt» — не текст в UTF-8 и не текст в Windows-1251."));
    EXPECT_EQ(ListsOf(result.pages), Lists{});
    EXPECT_TRUE(result.refused.empty());
}

TEST_F(ImportFileTest, ImportsNothingOfWhatIsNoRegularFileOrCannotBeRead) {
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so
    // an import that simply opened it would hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.txt")));
    for (const char* name : {"fifo", "folder.txt", "missing.txt"}) {
        const FileImport result = ImportDictionaryFile(Path(name));  // never waits on the FIFO
        EXPECT_EQ(result.failure, CannotOpenFileMessage()) << name;
        EXPECT_EQ(ListsOf(result.pages), Lists{}) << name;
    }
}

TEST_F(ImportFileTest, ACancelMidwayReturnsNothing) {
    std::string text;
    // Several import steps long, so that progress is told somewhere between 0.6 and the end.
    while (text.size() < 4 * kImportStep) {
        text += U(u"кот,зверь\nдома,x\n");
    }
    for (const char* name : {"list.txt", "list.tvg"}) {
        // The same lines go through both readers, as text and, behind the header, as a dictionary.
        // The contents decide which reader runs; the name only picks the contents here.
        WriteBytes(Path(name), std::string(name) == "list.txt"
                                   ? text
                                   : ScrambleText("OK") + "\r\n" + ScrambleText(text));
        // Shared by the two callbacks and set anew for each file: the progress callback raises the
        // flag, and the importer sees it when it next asks.
        bool cancel = false;
        double last = 0;
        const FileImport result = ImportDictionaryFile(
            Path(name), {[&] { return cancel; },
                         [&](double fraction) {
                             last = fraction;
                             cancel = fraction > 0.6;  // midway through the lines
                         }});
        EXPECT_TRUE(result.cancelled) << name;
        EXPECT_GT(last, 0.6) << name;
        // The importer must stop before it tells 1.0; finishing first and then calling itself
        // cancelled would fail here.
        EXPECT_LT(last, 1.0) << name;
        EXPECT_EQ(ListsOf(result.pages), Lists{}) << name;
        EXPECT_TRUE(result.refused.empty()) << name;
        EXPECT_TRUE(result.malformed.empty()) << name;
    }
}

// --- Export

TEST_F(ImportFileTest, ExportWritesWhatDumpWrites) {
    Dictionary dictionary;
    Lists lists;
    lists[0] = {W(u"АБВГДЕЖЗИЙКЛМ;а,б")};
    // On export the first semicolon becomes the comma and later ones stay, as in «КОТ,зверь;
    // домашний». An entry with an empty word starts with the comma, and one with no semicolon at
    // all, «ДОМ», is written as a hint without a word.
    lists[5] = {W(u"КОТ;зверь; домашний"), W(u";пустое слово"), W(u"ДОМ")};
    Fill(dictionary, lists);
    const struct {
        TextEncoding encoding;
        std::string bytes;
    } cases[] = {
        {TextEncoding::Utf8, U(u"АБВГДЕЖЗИЙКЛМ,а,б\nКОТ,зверь; домашний\n,пустое слово\n,ДОМ\n")},
        {TextEncoding::Cp1251, W(u"АБВГДЕЖЗИЙКЛМ,а,б\nКОТ,зверь; домашний\n,пустое слово\n,ДОМ\n")},
    };
    // Longer than either export, so a file overwritten without being cut short would keep a tail
    // of the old bytes. The second export, in one byte a letter, is again shorter than the first.
    WriteBytes(Path("out.txt"), "old, longer than what replaces it: " + std::string(200, 'x'));
    for (const auto& c : cases) {
        EXPECT_EQ(ExportDictionaryText(Path("out.txt"), dictionary, c.encoding).toStdString(), "");
        EXPECT_EQ(ReadBytes(Path("out.txt")), c.bytes);
        EXPECT_EQ(ReadBytes(Path("out.txt")), ExportText(dictionary, c.encoding));
    }
}

TEST_F(ImportFileTest, ExportOfABigDictionaryIsWrittenWhole) {
    Dictionary dictionary;
    for (int i = 0; i < 200000; ++i) {
        // The word has the length its page calls for: i = 7 goes to page 1 with 13 - 2 = 11
        // letters. The number as hint makes every entry different, so a part lost, repeated or out
        // of order in the file shows.
        dictionary.Append(static_cast<PageIndex>(i % kPageCount),
                          std::string(13 - 2 * static_cast<std::size_t>(i % kPageCount), '\xC0') +
                              ";" + std::to_string(i));
    }
    ASSERT_EQ(ExportDictionaryText(Path("big.txt"), dictionary, TextEncoding::Utf8), QString());
    EXPECT_EQ(ReadBytes(Path("big.txt")), ExportText(dictionary, TextEncoding::Utf8));
}

TEST_F(ImportFileTest, ExportThatCannotWriteSaysSoAndLeavesTheFolder) {
    Dictionary dictionary;
    dictionary.Append(5, W(u"КОТ;зверь"));
    // Two ways to fail: the target is itself a folder, or the folder it should go in does not
    // exist. Both give the same message.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.txt")));
    EXPECT_EQ(ExportDictionaryText(Path("folder.txt"), dictionary, TextEncoding::Utf8),
              CannotCreateFileMessage());
    EXPECT_EQ(ExportDictionaryText(Path("no/such/out.txt"), dictionary, TextEncoding::Utf8),
              CannotCreateFileMessage());
    // The failed export must not have removed the folder or put a file in its place.
    EXPECT_TRUE(QFileInfo(Path("folder.txt")).isDir());
}

}  // namespace
