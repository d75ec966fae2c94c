#include <gtest/gtest.h>

#include <hunspell.hxx>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "Cp1251.h"
#include "Dictionary.h"
#include "Speller.h"
#include "TestText.h"
#include "WordVerdicts.h"

namespace {

const std::string kSystemFolder = "/usr/share/hunspell";
const std::string kFixtures = TVG_SPELLING_FIXTURES;

SpellingFiles RussianFiles() {
    const SpellingLookup lookup = FindRussianDictionary({kSystemFolder});
    if (!lookup.files) {
        throw std::runtime_error("the Russian dictionary (hunspell-ru) is not installed: " +
                                 lookup.problem);
    }
    return *lookup.files;
}

std::unique_ptr<Speller> LoadFixture(const std::string& name) {
    const SpellingLookup lookup = FindRussianDictionary({kFixtures + "/" + name});
    if (!lookup.files) {
        throw std::runtime_error(lookup.problem);
    }
    return Speller::Load(*lookup.files);
}

// The real dictionary, loaded once for the tests that only ask it.
Speller& Russian() {
    static const std::unique_ptr<Speller> speller = Speller::Load(RussianFiles());
    return *speller;
}

struct WordCase {
    const char16_t* word;
    bool known;
};

class RussianWords : public testing::TestWithParam<WordCase> {};

TEST_P(RussianWords, AreJudgedInUpperCase) {
    EXPECT_EQ(Russian().KnowsWord(W(GetParam().word)), GetParam().known);
}

INSTANTIATE_TEST_SUITE_P(Table, RussianWords,
                         testing::Values(WordCase{u"ПРЕДПРИЯТИЕ", true},
                                         WordCase{u"ПРЕДПРЕЯТИЕ", false}, WordCase{u"КОТ", true},
                                         WordCase{u"КИЦ", false},
                                         WordCase{u"МОСКВА", true},  // known only capitalised
                                         WordCase{u"ЧПУ", true},     // known only in upper case
                                         WordCase{u"МОСВА", false}, WordCase{u"ЫЫЫЫЫ", false},
                                         WordCase{u"ДОСТОПРИМЕЧАТЕЛЬНОСТЬ", true}));

// The lower-case shortcut must give Hunspell's own answer for the upper-case word, whichever way
// is asked first: checked on stems of the real dictionary in every case they are written in
// (lower, capitalised, upper) and on a typo of each.
TEST(SpellerTest, TheShortcutAgreesWithHunspellOnTheUpperCaseWord) {
    const SpellingFiles files = RussianFiles();
    Hunspell plain(files.aff.c_str(), files.dic.c_str());
    std::ifstream dic(files.dic);
    std::string line;
    std::getline(dic, line);
    std::mt19937 random(5);
    int compared = 0;
    int known = 0;
    int unknown = 0;
    for (int n = 0; std::getline(dic, line); ++n) {
        const std::string stem = line.substr(0, line.find('/'));
        std::string bytes;
        if (!Utf8ToCp1251(stem, bytes)) {
            continue;
        }
        std::string word;
        for (const char c : bytes) {
            const auto code = static_cast<unsigned char>(c);
            if (code < 0xC0) {
                word.clear();
                break;
            }
            word.push_back(static_cast<char>(code >= 0xE0 ? code - 0x20 : code));
        }
        const bool lower = static_cast<unsigned char>(bytes[0]) >= 0xE0;
        if (word.empty() || (lower && n % 40 != 0)) {
            continue;  // every stem in upper or capitalised form, every 40th of the others
        }
        std::string typo = word;
        typo[random() % typo.size()] = static_cast<char>(0xC0 + random() % 32);
        for (const std::string& candidate : {word, typo}) {
            std::string utf8;
            AppendCp1251AsUtf8(candidate, utf8);
            const bool expected = plain.spell(utf8);
            ASSERT_EQ(Russian().KnowsWord(candidate), expected) << utf8;
            for (const bool lowerCaseFirst : {true, false}) {
                ASSERT_EQ(Russian().KnowsWord(candidate, lowerCaseFirst), expected)
                    << utf8 << (lowerCaseFirst ? " lower case first" : " as written");
            }
            ++compared;
            (expected ? known : unknown) += 1;
        }
    }
    EXPECT_GT(compared, 5000);
    EXPECT_GT(known, 2000);
    EXPECT_GT(unknown, 1000);
}

// The lists write Ё as Е. Every word the dictionary writes with Ё must be known so written,
// or the word dialog says «нет в словаре» of a right word (ЕЖ, ЕЛКА).
TEST(SpellerTest, WordsTheDictionaryWritesWithYoAreKnownWithYe) {
    std::ifstream dic(RussianFiles().dic);
    std::string line;
    std::getline(dic, line);
    int checked = 0;
    while (std::getline(dic, line)) {
        const std::string stem = line.substr(0, line.find('/'));
        std::string bytes;
        if (!Utf8ToCp1251(stem, bytes) || bytes.find_first_of("\xA8\xB8") == std::string::npos) {
            continue;
        }
        std::string word;
        for (const char c : bytes) {
            const auto code = static_cast<unsigned char>(c);
            if (code == 0xA8 || code == 0xB8) {
                word.push_back('\xC5');
            } else if (code >= 0xC0) {
                word.push_back(static_cast<char>(code >= 0xE0 ? code - 0x20 : code));
            } else {
                word.clear();  // not a word of letters alone
                break;
            }
        }
        if (!word.empty()) {
            ASSERT_TRUE(Russian().KnowsWord(word)) << stem;
            ++checked;
        }
    }
    EXPECT_GT(checked, 5000);
}

TEST(SpellerTest, SuggestionsAreWordsOfTheSameLength) {
    const std::vector<std::string> suggestions = Russian().Suggest(W(u"ПРЕДПРЕЯТИЕ"), 3);
    ASSERT_FALSE(suggestions.empty());
    EXPECT_LE(suggestions.size(), 3u);
    EXPECT_EQ(suggestions.front(), W(u"ПРЕДПРИЯТИЕ"));
    for (const std::string& suggestion : suggestions) {
        EXPECT_EQ(suggestion.size(), 11u);
        for (const char c : suggestion) {
            EXPECT_TRUE(IsUpperLetter(static_cast<unsigned char>(c))) << suggestion;
        }
    }
    EXPECT_TRUE(Russian().Suggest(W(u"КОТ"), 0).empty());
}

struct YoSuggestionCase {
    const char* name;
    const char16_t* typo;
    const char* offered;      // what Hunspell offers, in UTF-8
    const char16_t* written;  // as the list can hold it
};

class YoSuggestions : public testing::TestWithParam<YoSuggestionCase> {};

// Hunspell offers words with Ё, often beside the same word with Е. The dialog shows each as
// the list can hold it, once: not ВЕСЁЛЫЙ, which can't be taken, nor ВЕСЕЛЫЙ twice, nor a
// suggestion lost.
TEST_P(YoSuggestions, ComeWithYeOnce) {
    const SpellingFiles files = RussianFiles();
    Hunspell plain(files.aff.c_str(), files.dic.c_str());
    std::string typo;
    AppendCp1251AsUtf8(W(GetParam().typo), typo);
    const std::vector<std::string> offered = plain.suggest(typo);
    ASSERT_NE(std::find(offered.begin(), offered.end(), GetParam().offered), offered.end())
        << "Hunspell no longer offers " << GetParam().offered << " for " << typo;

    const std::vector<std::string> shown = Russian().Suggest(W(GetParam().typo), 3);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), W(GetParam().written)), 1);
    for (const std::string& suggestion : shown) {
        EXPECT_EQ(suggestion.find_first_of("\xA8\xB8"), std::string::npos) << suggestion;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), suggestion), 1) << suggestion;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, YoSuggestions,
    testing::Values(YoSuggestionCase{"AfterTheSameWordWithYe", u"ВЕСВЛЫЙ", "ВЕСЁЛЫЙ", u"ВЕСЕЛЫЙ"},
                    // Without the same word with Е: only Е shows it.
                    YoSuggestionCase{"Alone", u"ПРОТРТТСЯ", "ПРОТРЁМСЯ", u"ПРОТРЕМСЯ"}),
    [](const testing::TestParamInfo<YoSuggestionCase>& info) { return info.param.name; });

TEST(SpellerTest, TextWordsAreJudgedAsWritten) {
    EXPECT_TRUE(Russian().KnowsTextWord(W(u"домашний")));
    EXPECT_TRUE(Russian().KnowsTextWord(W(u"Домашний")));
    EXPECT_TRUE(Russian().KnowsTextWord(W(u"кто-то")));
    // A hint's Ё is its own letter, in either case: not read as Е, where «ёще» would pass.
    EXPECT_TRUE(Russian().KnowsTextWord(W(u"ёлка")));
    EXPECT_TRUE(Russian().KnowsTextWord(W(u"Ёлка")));
    EXPECT_TRUE(Russian().KnowsTextWord(W(u"ещё")));
    EXPECT_FALSE(Russian().KnowsTextWord(W(u"ёще")));
    EXPECT_FALSE(Russian().KnowsTextWord(W(u"зделать")));
    EXPECT_FALSE(Russian().KnowsTextWord(W(u"москва")));  // a name wants its capital
}

// Each encoding that a dictionary may declare: the words reach it and come back.
class DictionaryEncodings : public testing::TestWithParam<const char*> {};

TEST_P(DictionaryEncodings, CarryWordsBothWays) {
    const std::unique_ptr<Speller> speller = LoadFixture(GetParam());
    ASSERT_TRUE(speller);
    EXPECT_TRUE(speller->KnowsWord(W(u"КОТ")));
    EXPECT_TRUE(speller->KnowsWord(W(u"ДОМ")));
    EXPECT_TRUE(speller->KnowsWord(W(u"МОСКВА")));
    EXPECT_FALSE(speller->KnowsWord(W(u"КИТ")));
    EXPECT_TRUE(speller->KnowsTextWord(W(u"кот")));
    EXPECT_FALSE(speller->KnowsTextWord(W(u"москва")));
    // Ё has a code of its own in each: a hint's «ёж» must not be named as unknown.
    EXPECT_TRUE(speller->KnowsTextWord(W(u"ёж")));
    EXPECT_TRUE(speller->KnowsTextWord(W(u"Ёж")));
    EXPECT_TRUE(speller->KnowsTextWord(W(u"ЁЖ")));
    const std::vector<std::string> suggestions = speller->Suggest(W(u"КИТ"), 3);
    EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), W(u"КОТ")), suggestions.end());
}

INSTANTIATE_TEST_SUITE_P(Table, DictionaryEncodings,
                         testing::Values("UTF-8", "KOI8-R", "microsoft-cp1251", "ISO8859-5"));

TEST(SpellerTest, WhereCaseMattersTheUpperCaseWordIsAskedItself) {
    // "кот" is kept in its case: Hunspell refuses "КОТ", and so must the shortcut.
    const std::unique_ptr<Speller> speller = LoadFixture("keepcase");
    ASSERT_TRUE(speller);
    EXPECT_TRUE(speller->KnowsTextWord(W(u"кот")));
    EXPECT_FALSE(speller->KnowsWord(W(u"КОТ")));
    EXPECT_TRUE(speller->KnowsWord(W(u"ДОМ")));
}

TEST(SpellingLookupTest, FindsTheFirstFolderThatHoldsTheDictionary) {
    QTemporaryDir empty;
    const std::string emptyFolder = empty.path().toStdString();
    // Folders that hold something else of that name are passed over.
    ASSERT_EQ(::mkdir((emptyFolder + "/ru_RU.dic").c_str(), 0755), 0);
    std::ofstream(emptyFolder + "/ru_RU.aff") << "SET UTF-8\n";

    SpellingLookup lookup = FindRussianDictionary({emptyFolder, kFixtures + "/KOI8-R"});
    ASSERT_TRUE(lookup.files);
    EXPECT_EQ(lookup.files->folder, kFixtures + "/KOI8-R");
    EXPECT_EQ(lookup.files->encoding, "KOI8-R");
    EXPECT_TRUE(lookup.files->lowerCaseImpliesUpper);
    EXPECT_FALSE(FindRussianDictionary({kFixtures + "/keepcase"}).files->lowerCaseImpliesUpper);

    lookup = FindRussianDictionary({emptyFolder});
    EXPECT_FALSE(lookup.files);
    EXPECT_EQ(lookup.problem, "no Russian dictionary (ru_RU.aff and ru_RU.dic) in " + emptyFolder);
    lookup = FindRussianDictionary({});
    EXPECT_FALSE(lookup.files);
    EXPECT_EQ(lookup.problem, "no Russian dictionary: DICPATH names no folder");
    EXPECT_FALSE(lookup.encodingUnsupported);
    lookup = FindRussianDictionary({kFixtures + "/unknown-encoding"});
    EXPECT_FALSE(lookup.files);
    EXPECT_TRUE(lookup.encodingUnsupported);
    EXPECT_NE(lookup.problem.find("X-NO-SUCH-ENCODING, which has no converter"), std::string::npos)
        << lookup.problem;
}

TEST(SpellingLookupTest, TheSearchPathIsDicpathWhenSet) {
    const char* saved = std::getenv("DICPATH");
    const std::string keep = saved ? saved : "";
    const struct {
        const char* value;  // null: unset
        std::vector<std::string> folders;
    } cases[] = {
        {nullptr, {"/usr/share/hunspell"}},
        {"", {}},
        {"/a", {"/a"}},
        {"/a::/b:", {"/a", "/b"}},
    };
    for (const auto& c : cases) {
        if (c.value) {
            ::setenv("DICPATH", c.value, 1);
        } else {
            ::unsetenv("DICPATH");
        }
        EXPECT_EQ(SpellingSearchPath(), c.folders) << (c.value ? c.value : "(unset)");
    }
    if (saved) {
        ::setenv("DICPATH", keep.c_str(), 1);
    } else {
        ::unsetenv("DICPATH");
    }
}

TEST(TextWordsTest, AreRunsOfRussianLetters) {
    const struct {
        const char16_t* text;
        std::vector<const char16_t*> words;
    } cases[] = {
        {u"зверь; домашний", {u"зверь", u"домашний"}},
        {u"кто-то, из-за угла", {u"кто-то", u"из-за", u"угла"}},
        {u"-вот- Ёлка ёж", {u"вот", u"Ёлка", u"ёж"}},
        {u"Qt и C++ 2024г.кот", {u"и", u"г", u"кот"}},
        {u"--", {}},
        {u"", {}},
    };
    for (const auto& c : cases) {
        const std::string text = W(c.text);
        std::vector<std::string> expected;
        for (const char16_t* word : c.words) {
            expected.push_back(W(word));
        }
        const std::vector<std::string_view> got = TextWords(text);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), expected);
    }
}

// One word's verdict, looked up alone.
std::uint8_t VerdictOf(const WordVerdicts& verdicts, std::string_view word) {
    std::uint8_t verdict = 9;
    verdicts.FindBatch(&word, 1, &verdict);
    return verdict;
}
std::uint8_t Verdict(bool known) {
    return known ? WordVerdicts::kKnownWord : WordVerdicts::kUnknownWord;
}

TEST(WordVerdictsTest, KeepsEachWordsVerdictAsAMapWould) {
    WordVerdicts verdicts(13);
    std::map<std::string, bool> expected;
    std::mt19937 random(9);
    for (int i = 0; i < 100000; ++i) {
        std::string word(13, '\0');
        for (char& c : word) {
            c = static_cast<char>(0xC0 + random() % 4);  // few letters: many near neighbours
        }
        const bool known = random() % 2 == 0;
        verdicts.Set(word, known);
        expected[word] = known;
    }
    EXPECT_EQ(verdicts.Size(), expected.size());
    for (const auto& [word, known] : expected) {
        ASSERT_EQ(VerdictOf(verdicts, word), Verdict(known));
    }
    // Looked up in a batch, with words never set and words it can't keep among them: the
    // same as one by one.
    std::vector<std::string> asked;
    for (const auto& entry : expected) {
        asked.push_back(entry.first);
        asked.push_back(std::string(13, '\xDF'));
    }
    asked.push_back("short");
    const std::vector<std::string_view> views(asked.begin(), asked.end());
    std::vector<std::uint8_t> found(views.size(), 9);
    verdicts.FindBatch(views.data(), views.size(), found.data());
    for (std::size_t i = 0; i < views.size(); ++i) {
        ASSERT_EQ(found[i], i % 2 == 0 && i + 1 < views.size()
                                ? Verdict(expected.at(std::string(views[i])))
                                : WordVerdicts::kUnjudged);
    }
    // Words that differ only in the 13th letter, or that were never set.
    const std::string a(13, '\xC0');
    std::string b = a;
    b[12] = '\xDF';
    WordVerdicts two(13);
    two.Set(a, true);
    EXPECT_EQ(VerdictOf(two, a), WordVerdicts::kKnownWord);
    EXPECT_EQ(VerdictOf(two, b), WordVerdicts::kUnjudged);
    two.Set(b, false);
    two.Set(a, false);  // judged anew
    EXPECT_EQ(VerdictOf(two, a), WordVerdicts::kUnknownWord);
    EXPECT_EQ(VerdictOf(two, b), WordVerdicts::kUnknownWord);
    EXPECT_EQ(two.Size(), 2u);
}

TEST(WordVerdictsTest, KeepsNothingButUpperCaseWordsOfItsLength) {
    WordVerdicts verdicts(3);
    for (const std::string& word : {W(u"КОТЫ"), W(u"кот"), W(u"КЁТ"), std::string("ABC")}) {
        verdicts.Set(word, true);
        EXPECT_EQ(VerdictOf(verdicts, word), WordVerdicts::kUnjudged);
    }
    EXPECT_EQ(verdicts.Size(), 0u);
}

}  // namespace
