/*
 * Checks the search behind the find field against slow, plain versions of the same rules.
 * Reference decides for one text and one entry over decoded strings, and EntryMatcher must agree
 * with it on the encoded bytes. The later tests run FindRows and FindRowsAmong over a WordList and
 * compare the row numbers with ones gathered by a simple loop. Random input comes from fixed
 * seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include <QString>

#include "Cp1251.h"
#include "Dictionary.h"
#include "EntryMatcher.h"
#include "TestText.h"
#include "WordList.h"

namespace {

// The find field's rules written the plain way, over QString.
bool Reference(const QString& text, const std::string& entry) {
    // An empty text matches every entry, before any splitting is done.
    if (text.isEmpty()) {
        return true;
    }
    const QString decoded = DecodeCp1251(entry);
    // Every entry passed in has a semicolon, so the index is not -1 and the two halves are cut at
    // the right place.
    const qsizetype semicolon = decoded.indexOf(u';');
    const QString word = decoded.left(semicolon);
    const QString hint = decoded.mid(semicolon + 1);
    QString pattern = text.toUpper();
    // Done after the change to upper case, so ё is covered too. Only the pattern for the word is
    // folded; the hint is searched for the text as typed, so "ёль" finds the word ЕЛЬ but not a
    // hint with "ель".
    pattern.replace(u'Ё', u'Е');
    bool isPattern = true;
    for (const QChar ch : pattern) {
        // One character other than a Russian letter or '?' rules out the word altogether: "кот,"
        // can be found in the hint alone.
        isPattern = isPattern && (ch == u'?' || (ch >= u'А' && ch <= u'Я'));
    }
    if (isPattern) {
        // The pattern may start anywhere in the word, and one longer than the word gives no
        // rounds. In КОТЕНОК, "?ЕН" fits at 2, over Т, Е and Н.
        for (qsizetype at = 0; at + pattern.size() <= word.size(); ++at) {
            bool same = true;
            for (qsizetype i = 0; i < pattern.size() && same; ++i) {
                same = pattern[i] == u'?' || pattern[i] == word[at + i];
            }
            if (same) {
                return true;
            }
        }
    }
    // A question mark is an ordinary character here, not a wildcard.
    return hint.contains(text, Qt::CaseInsensitive);
}

TEST(EntryMatcherTest, AgreesWithThePlainRulesOnGeneratedEntries) {
    // A small alphabet, so that patterns match often: Cyrillic of both cases, Ё and ё, Latin,
    // digits, '?' and signs.
    const QString letters = QStringLiteral("АБВЕЁабвеёDdZz1?, ;");
    std::mt19937 random(5);
    const auto anyText = [&](std::size_t length) {
        QString text;
        for (std::size_t i = 0; i < length; ++i) {
            text.append(letters.at(static_cast<qsizetype>(random() % letters.size())));
        }
        return text;
    };
    std::vector<std::string> entries;
    for (int i = 0; i < 3000; ++i) {
        std::string word;
        for (int k = WordLength(static_cast<PageIndex>(random() % kPageCount)); k > 0; --k) {
            word.push_back(static_cast<char>(0xC0 + random() % 6));  // А..Е
        }
        QString hint = anyText(1 + random() % 12);
        // A further semicolon is taken out of the hint, which may leave it empty; the entry then
        // has exactly one.
        hint.remove(u';');
        entries.push_back(word + ';' + *EncodeCp1251(hint));
    }
    int matched = 0;
    for (int t = 0; t < 400; ++t) {
        // Lengths run from 0 to 3, short enough to hit often, and include the empty text.
        const QString text = anyText(random() % 4);
        const EntryMatcher matcher(text);
        for (const std::string& entry : entries) {
            const bool expected = Reference(text, entry);
            ASSERT_EQ(matcher.Matches(entry), expected)
                << text.toStdString() << " in " << DecodeCp1251(entry).toStdString();
            matched += expected ? 1 : 0;
        }
    }
    EXPECT_GT(matched, 1000);  // the cases are not all misses
}

TEST(EntryMatcherTest, TheRulesByExample) {
    const std::string cat = W(u"КОТЕНОК;Маленький кот, Milk");
    const std::string tree = W(u"ЕЛЬ;дерево");
    const struct {
        const char16_t* text;
        bool cat;
        bool tree;
    } cases[] = {
        {u"", true, true},      {u"кот", true, false},  {u"?ЕН", true, false},
        {u"т?н", true, false},  {u"??л", false, false}, {u"ель", false, true},
        {u"ёль", false, true},  {u"milk", true, false}, {u"ДЕРЕВО", false, true},
        {u"кот,", true, false}, {u"ь", true, true},     {u"中", false, false},
    };
    for (const auto& c : cases) {
        const EntryMatcher matcher(QString::fromUtf16(c.text));
        EXPECT_EQ(matcher.Matches(cat), c.cat) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(matcher.Matches(tree), c.tree) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(EntryMatcherTest, FindRowsAndRepeatsAgreeWithAPlainCount) {
    std::mt19937 random(9);
    WordList list;
    std::vector<std::string> entries;
    for (int i = 0; i < 4000; ++i) {
        std::string entry;
        // Three letters out of five give 5 * 5 * 5 = 125 words, so each turns up about 32 times in
        // 4,000 rows.
        for (int k = 0; k < 3; ++k) {
            entry.push_back(static_cast<char>(0xC0 + random() % 5));  // 125 words: repeats
        }
        entry += ";" + std::to_string(random() % 100);
        entries.push_back(entry);
        list.Append(entry);
    }
    for (const char16_t* text : {u"", u"А", u"?Б", u"7", u"ВВ"}) {
        const EntryMatcher matcher{QString::fromUtf16(text)};
        std::vector<int> matching;
        for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
            if (Reference(QString::fromUtf16(text), entries[static_cast<std::size_t>(row)])) {
                matching.push_back(row);
            }
        }
        EXPECT_EQ(FindRows(list, matcher, false), matching);
        // Repeats, the plain way: words by first row, their rows in order, kept if more than one.
        std::vector<std::string> order;
        // The map sorts by word, so it can't tell which word came first; the separate vector keeps
        // that order.
        std::map<std::string, std::vector<int>> rowsOf;
        for (const int row : matching) {
            const std::string word = entries[static_cast<std::size_t>(row)].substr(0, 3);
            if (rowsOf[word].empty()) {
                order.push_back(word);
            }
            rowsOf[word].push_back(row);
        }
        std::vector<int> repeated;
        for (const std::string& word : order) {
            if (rowsOf[word].size() > 1) {
                repeated.insert(repeated.end(), rowsOf[word].begin(), rowsOf[word].end());
            }
        }
        EXPECT_EQ(FindRows(list, matcher, true), repeated);
        // A longer text, searched among what the shorter one found.
        const QString longer = QString::fromUtf16(text) + u'Б';
        const EntryMatcher longerMatcher{longer};
        EXPECT_EQ(FindRowsAmong(list, longerMatcher, matching),
                  FindRows(list, longerMatcher, false));
    }
}

// Words that pack alike (all "А" pack to zero bits at any length) or don't pack at all (lower
// case) are repeats only of the same bytes.
TEST(EntryMatcherTest, RepeatsAreWordsOfTheSameBytes) {
    WordList list;
    for (const char16_t* entry :
         {u"АА;1", u"А;2", u"ААА;3", u"ба;4", u"АА;5", u"А;6", u"ба;7", u"ААА;8", u"Б;9"}) {
        list.Append(W(entry));
    }
    // Groups come in the order of their first rows, each with its rows ascending: АА at 0 and 4, А
    // at 1 and 5, ААА at 2 and 7, ба at 3 and 6. Row 8 has a word of its own and is left out.
    EXPECT_EQ(FindRows(list, EntryMatcher(QString()), true),
              (std::vector<int>{0, 4, 1, 5, 2, 7, 3, 6}));
}

}  // namespace
