#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DictionaryFiles.h"
#include "TestText.h"
#include "TextLines.h"

namespace {

// UTF-8 bytes of a text written in the test's source.
std::string U(std::u16string_view text) {
    // The length is passed because a view need not end in a zero, which fromUtf16 would otherwise
    // look for.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()))
        .toUtf8()
        .toStdString();
}

struct Refusal {
    std::int64_t line;
    TextLineReason reason;
    std::u16string_view text;  // TextLineProblemText()
};

struct ImportCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    TextLineOptions options;
    std::string text;
    // Indexed by page; the order within a page matters, since whole vectors are compared. A page
    // left empty here must come out empty.
    Lists entries;  // Windows-1251 "WORD;hint" of each page
    // In the order of the lines in the text; empty when the whole text is good.
    std::vector<Refusal> refused;
};

class TextLinesImportTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(TextLinesImportTest, TakesTheGoodLinesAndTellsWhyTheOthersAreRefused) {
    const ImportCase& c = GetParam();
    // A bad line does not stop the import: good lines around it still reach their pages, and the
    // refused ones are gathered apart.
    const TextImport result = ImportText(c.text, c.options);
    for (PageIndex page = 0; page < kPageCount; ++page) {
        const WordList& list = result.pages[static_cast<std::size_t>(page)];
        std::vector<std::string> entries;
        list.ForEach([&](int, std::string_view entry) { entries.emplace_back(entry); });
        // Pages without expected entries are compared too, so an entry that lands on a wrong page
        // fails there as well as on its own.
        EXPECT_EQ(entries, c.entries[static_cast<std::size_t>(page)]) << "page " << page;
    }
    // Must be an ASSERT: the loop below indexes result.refused by the expected count, and a
    // shorter result would be read past its end.
    ASSERT_EQ(result.refused.size(), c.refused.size());
    for (std::size_t i = 0; i < c.refused.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.refused[i].line, c.refused[i].line);
        EXPECT_EQ(result.refused[i].reason, c.refused[i].reason);
        // The message is a QString and toStdString gives UTF-8, so the expected text goes through
        // U() even in the Windows-1251 cases.
        EXPECT_EQ(TextLineProblemText(result.refused[i]).toStdString(), U(c.refused[i].text));
    }
}

// Relies on the defaults of TextLineOptions being UTF-8 with Ё refused; the Yo case fails if the
// second default changes.
constexpr TextLineOptions kUtf8{};
constexpr TextLineOptions kCp1251{TextEncoding::Cp1251, false};
constexpr TextLineOptions kUtf8Yo{TextEncoding::Utf8, true};
// The second field turns Ё into Е in the word only: "ёжики,ёж" becomes "ЕЖИКИ;ёж".
constexpr TextLineOptions kCp1251Yo{TextEncoding::Cp1251, true};

// Lists with entries on the pages of five and three letters.
Lists FiveThree(std::vector<std::string> five, std::vector<std::string> three) {
    // Pages run from long words to short: those used here fit (13 - length) / 2, so five letters
    // give page 4 and three letters page 5.
    Lists lists;
    lists[4] = std::move(five);
    lists[5] = std::move(three);
    return lists;
}

using R = TextLineReason;

// Several cases also fix the order of the checks. The letters of a word are judged before its
// length: ЁЛКАМИ has six letters, which no list holds, yet it is refused for its Ё in the Yo case,
// and for its length only in YoAsYe, where the Ё has become Е. A mark dropped at a line start is
// not counted in positions: the fourth line of Bom starts with two, one goes, and the other is
// reported as character 1.
INSTANTIATE_TEST_SUITE_P(
    Lines, TextLinesImportTest,
    ::testing::Values(
        // Good lines: any case becomes upper case, a hint keeps commas and semicolons.
        ImportCase{"Utf8",
                   kUtf8,
                   U(u"кот,зверь; домашний\nСаЛаТ,блюдо, холодное\nабвгдежзийклм,«а» №1\n"),
                   [] {
                       Lists lists =
                           FiveThree({W(u"САЛАТ;блюдо, холодное")}, {W(u"КОТ;зверь; домашний")});
                       // FiveThree fills pages 4 and 5 only, so the 13-letter word is put on page
                       // 0 by hand.
                       lists[0] = {W(u"АБВГДЕЖЗИЙКЛМ;«а» №1")};
                       return lists;
                   }(),
                   {}},
        ImportCase{"Cp1251",
                   kCp1251,
                   W(u"кот,зверь; домашний\nСаЛаТ,блюдо, холодное\n"),
                   FiveThree({W(u"САЛАТ;блюдо, холодное")}, {W(u"КОТ;зверь; домашний")}),
                   {}},
        // CR LF ends a line as LF does; the last line needs no line end.
        ImportCase{"CrLf",
                   kUtf8,
                   U(u"кот,x\r\nдом,y\r\nсалат,z"),
                   FiveThree({W(u"САЛАТ;z")}, {W(u"КОТ;x"), W(u"ДОМ;y")}),
                   {}},
        ImportCase{"Cp1251CrLf",
                   kCp1251,
                   W(u"кот,x\r\nдом,y"),
                   FiveThree({}, {W(u"КОТ;x"), W(u"ДОМ;y")}),
                   {}},
        // Lines of white space only are skipped, and counted.
        ImportCase{"BlankLines",
                   kUtf8,
                   U(u"\n  \t\r\n\u00A0\nкот\n"),
                   {},
                   {{4, R::NoComma, u"no comma between word and hint"}}},
        // In UTF-8 a byte-order mark that starts a line is dropped (two on the first line, where
        // the text's own comes first), and only there.
        ImportCase{
            "Bom",
            kUtf8,
            "\xEF\xBB\xBF\xEF\xBB\xBF" + U(u"кот,x\n") + "\xEF\xBB\xBF" + U(u"дом,y\nл") +
                "\xEF\xBB\xBF" + U(u"ес,z\n") + "\xEF\xBB\xBF\xEF\xBB\xBF" + U(u"сон,z\n"),
            FiveThree({}, {W(u"КОТ;x"), W(u"ДОМ;y")}),
            {{3, R::WordNotLetter, u"character 2 of the word, U+feff, is not a Cyrillic letter"},
             {4, R::WordNotLetter, u"character 1 of the word, U+feff, is not a Cyrillic letter"}}},
        ImportCase{"Cp1251HasNoBom",
                   kCp1251,
                   "\xEF\xBB\xBF" + W(u"кот,x\n"),
                   {},
                   {{1, R::WordNotLetter,
                     u"character 2 of the word, '»' (0xbb), is not a Cyrillic letter"}}},
        // Ё is refused unless it is to become Е; a hint keeps it either way.
        ImportCase{"Yo",
                   kUtf8,
                   U(u"ёжики,звери\nЁЛКАМИ,x\n"),
                   {},
                   {{1, R::WordYo,
                     u"character 1 of the word, 'ё' (0xb8), is not a Cyrillic letter (--yo "
                     u"turns it into 'Е')"},
                    {2, R::WordYo,
                     u"character 1 of the word, 'Ё' (0xa8), is not a Cyrillic letter (--yo "
                     u"turns it into 'Е')"}}},
        ImportCase{
            "YoAsYe",
            kUtf8Yo,
            // A mark that starts a line takes it past the quick path for Windows-1251 bytes.
            U(u"ёжики,звери, ёлки\nЁЛКАМИ,x\n") + "\xEF\xBB\xBF" + U(u"ЁжИкИ,y\n"),
            FiveThree({W(u"ЕЖИКИ;звери, ёлки"), W(u"ЕЖИКИ;y")}, {}),
            {{2, R::WordLengthWithoutList, u"a word of 6 letters; no list holds that length"}}},
        ImportCase{"Cp1251YoAsYe",
                   kCp1251Yo,
                   W(u"ёжики,ёж\nЁЖИКИ,ёж\n"),
                   FiveThree({W(u"ЕЖИКИ;ёж"), W(u"ЕЖИКИ;ёж")}, {}),
                   {}},
        // Each reason, in UTF-8.
        ImportCase{
            "Refusals",
            kUtf8,
            U(u"кот зверь\nко1,x\nк\x1Bот,x\ncat,x\nдома,x\n,x\nкот,\nкот,a\tb\nкот,"
              u"a\x7F\nкот,a\u4E2D\nкот,a\u0098\n") +
                "\xD0\xBA\xFF,x\n" + U(u"кот,a\uFFFD\n"),
            {},
            {{1, R::NoComma, u"no comma between word and hint"},
             {2, R::WordNotLetter,
              u"character 3 of the word, '1' (0x31), is not a Cyrillic letter"},
             {3, R::WordNotLetter, u"character 2 of the word, byte 0x1b, is not a Cyrillic letter"},
             {4, R::WordNotLetter,
              u"character 1 of the word, 'c' (0x63), is not a Cyrillic letter"},
             {5, R::WordLengthWithoutList, u"a word of 4 letters; no list holds that length"},
             {6, R::WordLengthWithoutList, u"a word of 0 letters; no list holds that length"},
             {7, R::EmptyHint, u"the hint is empty"},
             {8, R::HintControlCharacter,
              u"character 2 of the hint, byte 0x09, is a control character, which a hint "
              u"may not hold"},
             {9, R::HintControlCharacter,
              u"character 2 of the hint, byte 0x7f, is a control character, which a hint "
              u"may not hold"},
             {10, R::HintCharacterWithoutCode,
              u"character 2 of the hint, U+4e2d, has no Windows-1251 code"},
             {11, R::HintCharacterWithoutCode,
              u"character 2 of the hint, U+0098, has no Windows-1251 code"},
             {12, R::NotUtf8, u"the line is not valid UTF-8"},
             // A replacement character the text holds is a character like any other.
             {13, R::HintCharacterWithoutCode,
              u"character 2 of the hint, U+fffd, has no Windows-1251 code"}}},
        // In Windows-1251 a character is named by its byte, 0x98 too.
        ImportCase{
            "Cp1251Refusals",
            kCp1251,
            W(u"к\x1Bот,x\nкот,\nкот,a\x7F\n") + W(u"кот,a") + "\x98\n" + W(u"кот,ab\x01"),
            {},
            {{1, R::WordNotLetter, u"character 2 of the word, byte 0x1b, is not a Cyrillic letter"},
             {2, R::EmptyHint, u"the hint is empty"},
             {3, R::HintControlCharacter,
              u"character 2 of the hint, byte 0x7f, is a control character, which a hint "
              u"may not hold"},
             {4, R::HintCharacterWithoutCode,
              u"character 2 of the hint, byte 0x98, has no Windows-1251 code"},
             {5, R::HintControlCharacter,
              u"character 3 of the hint, byte 0x01, is a control character, which a hint "
              u"may not hold"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The fields an interface in another language builds its own text from.
TEST(TextLinesTest, AProblemNamesTheCharacterItsPlaceAndCode) {
    // One reader serves the whole test, because the line numbers checked below come from its count
    // of Read calls.
    TextLineReader reader;
    ASSERT_EQ(reader.Read(U(u"кот,зверь")), TextLineReader::Outcome::Entry);
    // я is 0xFF, the last byte of Windows-1251, so this word tries the upper edge of the change to
    // upper case.
    ASSERT_EQ(reader.Read(U(u"кОя,x")), TextLineReader::Outcome::Entry);
    EXPECT_EQ(reader.Entry(), W(u"КОЯ;x"));
    EXPECT_EQ(reader.Page(), 5);
    ASSERT_EQ(reader.Read(U(u"ко\u4E2D,x")), TextLineReader::Outcome::Refused);
    TextLineProblem problem = reader.Problem();
    EXPECT_EQ(problem.line, 3);
    EXPECT_EQ(problem.reason, TextLineReason::WordNotLetter);
    // Counted from 0 here, while the message text counts from 1: the third letter is position 2 in
    // the field and "character 3" in words.
    EXPECT_EQ(problem.position, 2u);
    EXPECT_EQ(problem.character, u'\u4E2D');
    // The character has no Windows-1251 byte, so there is no code to give; the tab below has one,
    // 0x09.
    EXPECT_FALSE(problem.code.has_value());
    ASSERT_EQ(reader.Read(U(u"кот,ab«\t")), TextLineReader::Outcome::Refused);
    problem = reader.Problem();
    EXPECT_EQ(problem.reason, TextLineReason::HintControlCharacter);
    // Counted in characters from the start of the hint, not in bytes: « takes two bytes in UTF-8,
    // so a byte offset would give 4.
    EXPECT_EQ(problem.position, 3u);
    EXPECT_EQ(problem.character, u'\t');
    EXPECT_EQ(problem.code, 0x09);
    ASSERT_EQ(reader.Read(U(u"\u00A0 ")), TextLineReader::Outcome::Blank);
    // Fourteen letters, one more than the longest word a list holds.
    ASSERT_EQ(reader.Read(U(u"абвгдежзийклмн,x")), TextLineReader::Outcome::Refused);
    EXPECT_EQ(reader.Problem().reason, TextLineReason::WordLengthWithoutList);
    EXPECT_EQ(reader.Problem().length, 14u);
    EXPECT_EQ(reader.Problem().line, 6);
    EXPECT_EQ(reader.Lines(), 6);
}

// A dictionary whose entries were added in no page order, with hints of every kind.
Lists ExportLists() {
    // Pages 1, 2 and 4 stay empty, so the export has to pass over gaps without writing anything
    // for them.
    Lists lists;
    // The hint has a semicolon and a comma of its own: only the first semicolon of an entry parts
    // word from hint, and on import only the first comma of a line.
    lists[0] = {W(u"АБВГДЕЖЗИЙКЛМ;подсказка; с точкой, запятой")};
    lists[3] = {W(u"АБВГДЕЖ;«кавычки» — №1\u00A0ё"), W(u"ЖЕДГВБА;x")};
    // The same word twice with different hints: both entries must survive, in this order.
    lists[5] = {W(u"КОТ;зверь"), W(u"КОТ;ещё")};
    return lists;
}

TEST(TextLinesTest, ExportWritesALineAnEntryInPageOrder) {
    Dictionary dictionary;
    Fill(dictionary, ExportLists());
    // Added here and not in ExportLists, because its line starts with a comma and an import would
    // refuse it as a word of 0 letters, which would break the round trip below.
    dictionary.Append(5, W(u"без точки с запятой"));  // an empty word and a hint, as the file
    // Every character here has a Windows-1251 code, so one expected text serves both encodings.
    const std::u16string expected =
        u"АБВГДЕЖЗИЙКЛМ,подсказка; с точкой, запятой\nАБВГДЕЖ,«кавычки» — №1\u00A0ё\n"
        u"ЖЕДГВБА,x\nКОТ,зверь\nКОТ,ещё\n,без точки с запятой\n";
    EXPECT_EQ(ExportText(dictionary, TextEncoding::Utf8), U(expected));
    EXPECT_EQ(ExportText(dictionary, TextEncoding::Cp1251), W(expected));
    // An empty dictionary gives no bytes at all, neither a header nor a lone line end.
    EXPECT_EQ(ExportText(Dictionary(), TextEncoding::Utf8), "");
}

TEST(TextLinesTest, WhatIsExportedImportsAsItWas) {
    Dictionary dictionary;
    Fill(dictionary, ExportLists());
    for (const TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Cp1251}) {
        SCOPED_TRACE(encoding == TextEncoding::Utf8 ? "utf-8" : "cp1251");
        // Not const, since its pages are moved out below. Ё may stay refused (false) because the
        // entries hold it only in hints, where it is kept.
        TextImport imported = ImportText(ExportText(dictionary, encoding), {encoding, false});
        EXPECT_TRUE(imported.refused.empty());
        Dictionary again;
        for (PageIndex page = 0; page < kPageCount; ++page) {
            // Each imported list is given up to the new dictionary, so imported.pages must not be
            // read after this loop.
            again.List(page).AppendAll(std::move(imported.pages[static_cast<std::size_t>(page)]));
        }
        // Compares with a fresh ExportLists(), so a lost, added, reordered or misplaced entry
        // fails in either encoding.
        EXPECT_EQ(ListsOf(again), ExportLists());
    }
}

}  // namespace

// A big text is judged UTF-8 in pieces on the CPUs, as a whole: a fault next to any border of the
// pieces (every megabyte) is found, a character across one is no fault.
TEST(TextLinesTest, ABigTextIsUtf8AsAWholeWhateverLiesAtThePiecesBorders) {
    // Letters of two bytes, and runs of ASCII longer than eight bytes across the borders.
    std::string text;
    for (int i = 0; text.size() < (std::size_t{4} << 20) + 7; ++i) {
        text += "\xD0\xBA\xD0\xBE\xD1\x82,\xD0\xB7\xD0\xB2\xD0\xB5\xD1\x80\xD1\x8C " +
                std::to_string(i) + (i % 3 == 0 ? " and some words in ASCII\n" : "\n");
    }
    ASSERT_EQ(DetectTextEncoding(text), TextEncoding::Utf8);
    struct Change {
        const char* name;
        std::string bytes;
        bool utf8;
    };
    const std::vector<Change> changes = {
        {"a lone continuation byte", "\x80", false},
        {"a lead byte before ASCII",
         "\xD0"
         "a",
         false},
        {"a cut three-byte sequence", "\xE2\x82", false},
        {"an overlong form", "\xC0\xAF", false},
        {"an ASCII byte", "a", true},
        {"a two-byte letter", "\xD1\x8F", true},
        {"a four-byte character", "\xF0\x9F\x98\x80", true},
    };
    for (const Change& change : changes) {
        for (std::size_t border = 1; border <= 3; ++border) {
            for (int shift = -4; shift <= 4; ++shift) {
                std::string changed = text;
                std::size_t at = (border << 20) + static_cast<std::size_t>(shift + 4) - 4;
                // At a character's start, so that only the change can break the text.
                while ((static_cast<unsigned char>(changed[at]) & 0xC0) == 0x80) {
                    ++at;
                }
                changed.insert(at, change.bytes);
                EXPECT_EQ(DetectTextEncoding(changed) == TextEncoding::Utf8, change.utf8)
                    << change.name << " at " << at;
            }
        }
    }
    // Cut short inside its last character.
    std::string cut = text + "\xD0\xBA";
    EXPECT_EQ(DetectTextEncoding(cut), TextEncoding::Utf8);
    cut.pop_back();
    EXPECT_NE(DetectTextEncoding(cut), TextEncoding::Utf8);
}
