/*
 * Pins down the dictionary file format from both sides. File tests put exact bytes into a
 * temporary folder, read them into a Dictionary and compare the lists and the messages shown, or
 * save a Dictionary and compare the bytes. Parser tests skip the file and feed bytes to
 * DictionaryParser, recording what reaches its sink. The table from LineCases serves both: once
 * through real files, and once to show that the size of the pieces fed makes no difference.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Dictionary.h"
#include "DictionaryFile.h"
#include "DictionaryFiles.h"
#include "TestText.h"

namespace {

// A scrambled line content, without its line end.
std::string S(std::u16string_view text) {
    return ScrambleText(W(text));
}

// Added outside S(), because line ends stand in the file unscrambled; scrambled along with the
// text they would no longer end the line.
const std::string kCrLf = "\r\n";

class DictionaryFileTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // Reads the given file bytes; returns the lists and counts the messages.
    Lists Read(const std::string& bytes, Messages& messages) {
        // Every call overwrites the same file and fills a new Dictionary, so lists never carry
        // over. `messages` belongs to the caller and keeps adding up over several calls.
        const QString path = Path(QStringLiteral("in.tvg"));
        WriteBytes(path, bytes);
        Dictionary dictionary;
        ReadDictionaryFile(path, dictionary, messages.fn());
        return ListsOf(dictionary);
    }

    QTemporaryDir dir_;
};

TEST_F(DictionaryFileTest, EmptyDictionaryIsTheHeaderAloneAndReadsBackSilently) {
    Dictionary empty;
    Messages messages;
    const QString path = Path(QStringLiteral("empty.tvg"));
    ASSERT_TRUE(WriteDictionaryFile(path, empty, messages.fn()));
    EXPECT_EQ(ReadBytes(path), ScrambleText("OK") + kCrLf);
    // Two scrambled letters and the line end: scrambling does not change the length.
    EXPECT_EQ(ReadBytes(path).size(), 4u);
    EXPECT_EQ(Read(ReadBytes(path), messages), Lists{});
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(DictionaryFileTest, WritesHeaderThenRecordsLongestWordsFirst) {
    Dictionary dictionary;
    // Appended to lists 5, 0 and 4, but expected in the file as 0, 4, 5, that is 13, 5 and 3
    // letters. In memory a semicolon parts word and hint, in the file a comma. Only the first
    // semicolon is exchanged: "КОТ;зверь; домашний" is saved as "КОТ,зверь; домашний".
    dictionary.Append(5, W(u"КОТ;зверь; домашний"));
    dictionary.Append(0, W(u"АБВГДЕЖЗИЙКЛМ;первый,второй"));
    dictionary.Append(4, W(u"САЛАТ;"));
    Messages messages;
    const QString path = Path(QStringLiteral("order.tvg"));
    ASSERT_TRUE(WriteDictionaryFile(path, dictionary, messages.fn()));
    EXPECT_EQ(ReadBytes(path), S(u"OK") + kCrLf + S(u"АБВГДЕЖЗИЙКЛМ,первый,второй") + kCrLf +
                                   S(u"САЛАТ,") + kCrLf + S(u"КОТ,зверь; домашний") + kCrLf);
}

TEST_F(DictionaryFileTest, RandomDictionaryRoundTripsByteForByte) {
    // A fixed seed, so a failure repeats with the same entries.
    std::mt19937 random(2024);
    const std::string hintChars = W(u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя ,;.!?-0123456789ABCxyz");
    Dictionary original;
    for (int i = 0; i < 3000; ++i) {
        const PageIndex page = static_cast<PageIndex>(random() % kPageCount);
        std::string word;
        for (int k = 0; k < WordLength(page); ++k) {
            // 0xC0 to 0xDF are the capitals А to Я in CP1251. Ё lies outside that range and would
            // make the reader refuse the word.
            word.push_back(static_cast<char>(0xC0 + random() % 32));
        }
        std::string hint;
        // 0 to 79 characters, so empty hints occur too. The characters include commas and
        // semicolons, which must survive although both also serve as separators.
        for (std::size_t k = random() % 80; k > 0; --k) {
            hint.push_back(hintChars[random() % hintChars.size()]);
        }
        original.Append(page, JoinEntry(word, hint));
    }
    Messages messages;
    const QString first = Path(QStringLiteral("first.tvg"));
    const QString second = Path(QStringLiteral("second.tvg"));
    ASSERT_TRUE(WriteDictionaryFile(first, original, messages.fn()));
    Dictionary loaded;
    ReadDictionaryFile(first, loaded, messages.fn());
    EXPECT_EQ(ListsOf(loaded), ListsOf(original));
    ASSERT_TRUE(WriteDictionaryFile(second, loaded, messages.fn()));
    // Saving what was loaded must give the same file again, so neither direction may reorder or
    // tidy anything.
    EXPECT_EQ(ReadBytes(second), ReadBytes(first));
    EXPECT_TRUE(messages.shown.empty());
}

// `name` becomes part of a test's name, so it must be unique and hold only letters, digits and
// underscores. `messages` is how many times the reader complains, not which line it complains
// about.
struct LineCase {
    const char* name;
    std::string bytes;
    Lists expected;
    int messages;
};

// The given entries in one list, with the others empty; comparing whole Lists thus also catches an
// entry that went to the wrong page.
Lists Only(PageIndex page, std::vector<std::string> entries) {
    Lists lists;
    lists[static_cast<std::size_t>(page)] = std::move(entries);
    return lists;
}

std::vector<LineCase> LineCases() {
    const std::string header = S(u"OK") + kCrLf;
    const char key = static_cast<char>(ScrambleKey);
    // A first line other than exactly "OK" costs one message and ends the reading. After it each
    // line is judged alone, so a bad one does not stop those that follow. Letters are checked
    // before length: ДОМА, with four letters and no list, goes silently, while ЁЛКА, also four,
    // gets a message for its Ё. A line end at the very end of the file starts no further empty
    // line: three CR LF pairs after the header give three messages, not four.
    return {
        {"EmptyFile", "", {}, 1},
        {"HeaderAloneWithoutLineEnd", S(u"OK"), {}, 0},
        {"HeaderInLowerCase", S(u"ok") + kCrLf, {}, 1},
        {"HeaderWithTrailingSpace", S(u"OK ") + kCrLf, {}, 1},
        {"WrongHeaderReadsNothingElse", S(u"KO") + kCrLf + S(u"САЛАТ,блюдо") + kCrLf, {}, 1},
        {"RecordWithHint", header + S(u"САЛАТ,блюдо") + kCrLf, Only(4, {W(u"САЛАТ;блюдо")}), 0},
        {"EmptyHintIsAccepted", header + S(u"САЛАТ,") + kCrLf, Only(4, {W(u"САЛАТ;")}), 0},
        {"HintKeepsCommasAndSemicolons", header + S(u"КОТ,а,б;в") + kCrLf,
         Only(5, {W(u"КОТ;а,б;в")}), 0},
        {"LeadingCommaIsDroppedSilently", header + S(u",подсказка") + kCrLf, {}, 0},
        {"LengthsWithoutListAreDroppedSilently",
         header + S(u"ДОМА,x") + kCrLf + S(u"АААААААААААААББ,x") + kCrLf,
         {},
         0},
        {"LowerCaseLetterInWord", header + S(u"САЛаТ,x") + kCrLf + S(u"ТОРТЫ,y") + kCrLf,
         Only(4, {W(u"ТОРТЫ;y")}), 1},
        {"YoInWord", header + S(u"ЁЛКА,x") + kCrLf + S(u"ЁЖИКИ,x") + kCrLf + S(u"КОТ,z"),
         Only(5, {W(u"КОТ;z")}), 2},
        {"LatinDigitOrSpaceInWord",
         header + S(u"CАЛАТ,x") + kCrLf + S(u"САЛА1,x") + kCrLf + S(u"СА ЛА,x") + kCrLf,
         {},
         3},
        {"NoCommaIsMalformed", header + S(u"САЛАТ") + kCrLf, {}, 1},
        {"EmptyLineAmongRecords", header + kCrLf + S(u"САЛАТ,x") + kCrLf, Only(4, {W(u"САЛАТ;x")}),
         1},
        {"MixedLengthsKeepFileOrderWithinEachList",
         header + S(u"КОТ,1") + kCrLf + S(u"САЛАТ,2") + kCrLf + S(u"ДОМ,3") + kCrLf +
             S(u"ТОРТЫ,4") + kCrLf,
         [] {
             // Two lists are filled here, which Only() cannot do. КОТ and ДОМ stay in file order
             // although САЛАТ stood between them.
             Lists lists;
             lists[5] = {W(u"КОТ;1"), W(u"ДОМ;3")};
             lists[4] = {W(u"САЛАТ;2"), W(u"ТОРТЫ;4")};
             return lists;
         }(),
         0},
        {"LastLineWithoutLineEnd", header + S(u"КОТ,x"), Only(5, {W(u"КОТ;x")}), 0},
        {"LoneCrEndsALine", S(u"OK") + "\r" + S(u"КОТ,x") + "\r" + S(u"ДОМ,y"),
         Only(5, {W(u"КОТ;x"), W(u"ДОМ;y")}), 0},
        // A lone LF is a byte of the line, and unscrambles like any other.
        {"LoneLfIsPartOfTheLine", header + S(u"КОТ,a") + "\n" + S(u"b") + kCrLf,
         Only(5, {W(u"КОТ;a") + static_cast<char>('\n' ^ key) + "b"}), 0},
        {"SecondLfStartsTheNextLine", header + S(u"КОТ,a") + "\r\n\n" + S(u"ДОМ,b") + kCrLf,
         Only(5, {W(u"КОТ;a")}), 1},
        {"EndOfDataMarkEndsTheLineAndTheData", header + S(u"КОТ,a") + "\x1A" + S(u"ДОМ,b") + kCrLf,
         Only(5, {W(u"КОТ;a")}), 0},
        {"EndOfDataMarkAtALineStart", header + "\x1A" + S(u"ДОМ,b") + kCrLf, {}, 0},
        {"OnlyEndOfDataMarks", std::string(10, '\x1A'), {}, 1},
        {"HeaderEndedByEndOfDataMark", S(u"OK") + "\x1A" + S(u"ДОМ,b"), {}, 0},
        {"OnlyCrs", std::string(1000, '\r'), {}, 1},
        {"OnlyLfs", std::string(1000, '\n'), {}, 1},
        {"CrLfsAfterHeaderAreEmptyLines", header + "\r\n\r\n\r\n", {}, 3},
    };
}

class LineRulesTest : public DictionaryFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineRulesTest, ReadsByTheLineRules) {
    const LineCase& c = GetParam();
    Messages messages;
    EXPECT_EQ(Read(c.bytes, messages), c.expected);
    EXPECT_EQ(static_cast<int>(messages.shown.size()), c.messages);
    // A wrong header and a bad record show the same text, so the count is what tells the cases
    // apart.
    for (const QString& text : messages.shown) {
        EXPECT_EQ(text, BadFormatMessage());
    }
}

// Names each test after its case instead of its index, so a failure shows which rule broke.
INSTANTIATE_TEST_SUITE_P(Files, LineRulesTest, ::testing::ValuesIn(LineCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Collects what the parser reports, to compare feeding in pieces with feeding at once.
class RecordingSink : public DictionarySink {
public:
    // One string per call, in the order of the calls: "line:page:entry" for a record, and
    // "line:problem" with the kind, position, byte and length for a problem. Comparing two vectors
    // therefore compares order as well as content.
    std::vector<std::string> events;
    void Record(PageIndex page, std::string_view entry, std::int64_t line) override {
        // Copies the entry, so an event does not depend on how long the bytes behind the view
        // last.
        events.push_back(std::to_string(line) + ":" + std::to_string(page) + ":" +
                         std::string(entry));
    }
    void Problem(const LineReport& r) override {
        events.push_back(std::to_string(r.line) + ":problem " +
                         std::to_string(static_cast<int>(r.problem)) + " " +
                         std::to_string(r.position) + " " + std::to_string(r.byte) + " " +
                         std::to_string(r.length));
    }
};

// Feeds `bytes` in pieces of 1 to 7 bytes drawn from `pieces`, or in one go when it is null. Such
// small pieces cut through the header, words and CR LF pairs, so the parser has to carry its state
// from one Feed to the next.
std::vector<std::string> Parse(std::string bytes, std::mt19937* pieces) {
    RecordingSink sink;
    DictionaryParser parser(sink);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Limited to what is left, so the last piece does not run past the end. Empty input skips
        // the loop and reaches the parser as Finish alone.
        const std::size_t size =
            pieces ? std::min<std::size_t>(1 + (*pieces)() % 7, bytes.size() - pos) : bytes.size();
        parser.Feed(bytes.data() + pos, size);
        pos += size;
    }
    // Without it a last line that has no line end, such as "КОТ,x" at the end of a file, would
    // still be waiting for more bytes.
    parser.Finish();
    return sink.events;
}

TEST(DictionaryParserTest, PiecesOfAnySizeReadAsTheWholeFile) {
    std::mt19937 random(99);
    // Bytes biased towards the ones that matter to the line rules.
    const std::string alphabet =
        std::string("\r\n\x1A,,") + ScrambleText("OK,") + ScrambleText(W(u"АБВГабв"));
    for (const LineCase& c : LineCases()) {
        EXPECT_EQ(Parse(c.bytes, &random), Parse(c.bytes, nullptr)) << c.name;
    }
    for (int round = 0; round < 500; ++round) {
        // A good header goes first, since after a wrong one the rest would not be read and the
        // random bytes would test nothing.
        std::string bytes = ScrambleText("OK") + "\r\n";
        for (std::size_t n = random() % 200; n > 0; --n) {
            bytes.push_back(alphabet[random() % alphabet.size()]);
        }
        EXPECT_EQ(Parse(bytes, &random), Parse(bytes, nullptr)) << round;
    }
}

TEST(DictionaryParserTest, ReportsLineNumbersAndReasons) {
    const std::string bytes = S(u"OK") + kCrLf + S(u"КОТ") + kCrLf + S(u"КОt,x") + kCrLf +
                              S(u"ДОМА,x") + kCrLf + S(u"ДОМ,x") + kCrLf;
    const std::vector<std::string> expected = {"2:problem 1 0 0 0", "3:problem 2 2 116 0",
                                               "4:problem 3 0 0 4", "5:5:" + W(u"ДОМ;x")};
    EXPECT_EQ(Parse(bytes, nullptr), expected);
}

TEST_F(DictionaryFileTest, ReadsLinesLongerThanItsBuffer) {
    // The short record after the long one shows that reading goes on at the right byte. That
    // record ends in a CR with nothing behind it, which must neither wait for an LF nor count as
    // an extra empty line.
    const std::string hint(3'000'000, 'h');
    Messages messages;
    const Lists lists = Read(
        S(u"OK") + kCrLf + S(u"КОТ,") + ScrambleText(hint) + kCrLf + S(u"ДОМ,y") + "\r", messages);
    EXPECT_EQ(lists, Only(5, {W(u"КОТ;") + hint, W(u"ДОМ;y")}));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(DictionaryFileTest, HostileShapesNeverBreakTheReader) {
    struct Shape {
        const char* name;
        std::string bytes;
        // -1 leaves the number of messages unchecked, as for the random bytes, where only the
        // state of the lists is tested.
        int messages;
    };
    std::mt19937 random(5);
    std::vector<Shape> shapes = {
        {"single 100 MB line", std::string(100'000'000, 'Z'), 1},
        {"100 MB record", S(u"OK") + kCrLf + S(u"КОТ,") + std::string(100'000'000, 'q'), 0},
        {"only end-of-data marks", std::string(1'000'000, '\x1A'), 1},
        {"only CRs", std::string(1'000'000, '\r'), 1},
        {"only LFs", std::string(1'000'000, '\n'), 1},
        {"empty", "", 1},
    };
    // Random bytes come twice: bare, where the header check meets them, and behind a good header,
    // where they reach the rules for records.
    for (int seed = 0; seed < 5; ++seed) {
        std::string binary(200'000, '\0');
        for (char& c : binary) {
            c = static_cast<char>(random());
        }
        shapes.push_back({"binary", binary, -1});
        shapes.push_back({"binary after a header", S(u"OK") + kCrLf + binary, -1});
    }
    for (const Shape& shape : shapes) {
        Messages messages;
        const Lists lists = Read(shape.bytes, messages);
        if (shape.messages >= 0) {
            EXPECT_EQ(static_cast<int>(messages.shown.size()), shape.messages) << shape.name;
        }
        // Holds for any input, however broken: an entry in a list has a word of exactly that
        // list's length, in capitals only.
        for (PageIndex page = 0; page < kPageCount; ++page) {
            for (const std::string& entry : lists[static_cast<std::size_t>(page)]) {
                const std::string_view word = SplitEntry(entry).word;
                ASSERT_EQ(word.size(), static_cast<std::size_t>(WordLength(page))) << shape.name;
                for (const char c : word) {
                    // CP1251 capitals are 0xC0 and up, negative where plain char is signed; the
                    // cast keeps them in the range of a byte.
                    ASSERT_TRUE(IsUpperLetter(static_cast<unsigned char>(c))) << shape.name;
                }
            }
        }
    }
}

TEST_F(DictionaryFileTest, MissingFileCannotBeOpened) {
    Dictionary dictionary;
    Messages messages;
    ReadDictionaryFile(Path(QStringLiteral("missing.tvg")), dictionary, messages.fn());
    // Opening a folder must end in the same message as a missing file, not in an empty dictionary
    // read without a word.
    ReadDictionaryFile(dir_.path(), dictionary, messages.fn());  // a folder
    EXPECT_EQ(messages.shown,
              (std::vector<QString>{CannotOpenFileMessage(), CannotOpenFileMessage()}));
    EXPECT_EQ(ListsOf(dictionary), Lists{});
}

TEST_F(DictionaryFileTest, FailedSaveLeavesEverythingAsItWas) {
    Dictionary dictionary;
    dictionary.Append(5, W(u"КОТ;x"));
    const QString plain = Path(QStringLiteral("plain"));
    WriteBytes(plain, "old");
    const QString folder = Path(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    WriteBytes(folder + QStringLiteral("/inside"), "kept");
    // Two targets that cannot be created: a path that treats the file "plain" as a folder, and a
    // folder that already stands under the name and is not empty.
    for (const QString& target : {plain + QStringLiteral("/below-a-file.tvg"), folder}) {
        Messages messages;
        EXPECT_FALSE(WriteDictionaryFile(target, dictionary, messages.fn()))
            << target.toStdString();
        EXPECT_EQ(messages.shown, std::vector<QString>{CannotCreateFileMessage()});
    }
    EXPECT_EQ(ReadBytes(plain), "old");
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("/inside")), "kept");
    // Lists hidden entries too, so a temporary file left by the failed save would show up even
    // with a leading dot.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("folder"), QStringLiteral("plain")}));
}

TEST_F(DictionaryFileTest, SaveReplacesAnExistingFileWhole) {
    const QString path = Path(QStringLiteral("dict.tvg"));
    // Much longer than the new contents of 11 bytes, so writing over the old file without cutting
    // it would leave a tail of x.
    WriteBytes(path, std::string(10000, 'x'));
    Dictionary dictionary;
    dictionary.Append(5, W(u"КОТ;x"));
    Messages messages;
    ASSERT_TRUE(WriteDictionaryFile(path, dictionary, messages.fn()));
    EXPECT_EQ(ReadBytes(path), S(u"OK") + kCrLf + S(u"КОТ,x") + kCrLf);
}

}  // namespace
