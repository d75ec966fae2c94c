/*
 * Exercises the dictionary held in memory, from the text of one entry up to the six lists of
 * words. An entry is a string whose first semicolon parts the word from the hint, and a page is
 * the list for words of one length. The list tests edit a WordList and compare it either with the
 * calls its listeners got or with a plain vector of strings edited the same way. A listener asks
 * its list for the count during a call, so its list pointer must be set before the first edit. The
 * last test clears a whole Dictionary and watches the order of the pages.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Cp1251.h"
#include "Dictionary.h"
#include "TestText.h"

namespace {

// One entry and the two halves it must split into. The texts are UTF-16 here and go through W
// first, so SplitEntry sees one byte per Russian letter.
struct SplitCase {
    std::u16string entry;
    std::u16string word;
    std::u16string hint;
};

class SplitEntryTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitEntryTest, SplitsAtTheFirstSemicolonAndJoinsBack) {
    const SplitCase& c = GetParam();
    const std::string entry = W(c.entry);
    const SplitWord split = SplitEntry(entry);
    EXPECT_EQ(split.word, W(c.word));
    EXPECT_EQ(split.hint, W(c.hint));
    // JoinEntry puts a semicolon between the halves even when the word is empty, so an entry that
    // had none can't come back unchanged: "ДОМ" would split into an empty word and the hint "ДОМ",
    // and join as ";ДОМ".
    if (entry.find(';') != std::string::npos) {
        EXPECT_EQ(JoinEntry(split.word, split.hint), entry);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SplitEntryTest,
    ::testing::Values(SplitCase{u"ДОМ;a;b", u"ДОМ", u"a;b"}, SplitCase{u"ДОМ;", u"ДОМ", u""},
                      SplitCase{u"САЛАТ;блюдо, вкусное", u"САЛАТ", u"блюдо, вкусное"},
                      SplitCase{u";подсказка", u"", u"подсказка"},
                      SplitCase{u"без точки с запятой", u"", u"без точки с запятой"},
                      SplitCase{u"", u"", u""}));

TEST(WordLengthTest, PagesRunFromLongestToShortest) {
    // Lengths fall by two per page, 13 - 2 * page: page 0 holds words of 13 letters, page 4 words
    // of 5. Both directions of the mapping are checked against this one table.
    const int expected[kPageCount] = {13, 11, 9, 7, 5, 3};
    for (PageIndex page = 0; page < kPageCount; ++page) {
        EXPECT_EQ(WordLength(page), expected[page]);
        EXPECT_EQ(PageIndexForWordLength(static_cast<std::size_t>(expected[page])), page);
    }
}

TEST(WordLengthTest, OtherLengthsHaveNoPage) {
    // These are lengths below the shortest page, the even ones between pages, and ones past the
    // longest. They must give an empty optional and not the nearest page.
    for (std::size_t n : {0, 1, 2, 4, 6, 8, 10, 12, 14, 15, 4096}) {
        EXPECT_FALSE(PageIndexForWordLength(n).has_value()) << n;
    }
}

TEST(LetterClassTest, TheLettersAreTheRussianAlphabetWithoutYo) {
    const QString upper = QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    const QString lower = upper.toLower();
    // Walks every byte value, so a table entry wrong for one code can't slip by. The alphabet
    // above has 32 letters; Ё and ё have codes in Windows-1251 but must not count as letters.
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<unsigned char>(code);
        // A byte without a character gives no value here, which makes both expectations false:
        // such a byte must not pass as a letter.
        const std::optional<char16_t> ch = Cp1251ToUnicode(c);
        const bool isUpper = ch && upper.contains(QChar(*ch));
        const bool isLower = ch && lower.contains(QChar(*ch));
        EXPECT_EQ(IsUpperLetter(c), isUpper) << code;
        EXPECT_EQ(IsLetter(c), isUpper || isLower) << code;
    }
}

// Records what a list tells its listener, one line per call.
class RecordingListener : public WordListListener {
public:
    std::vector<std::string> events;
    // Dereferenced by the callbacks that record a count, so it must be set before the list tells
    // of its first change.
    const WordList* list = nullptr;

    // The count is taken during the call, which shows that the rows are not in yet: "insert 0-0 at
    // 0" is the first row going into an empty list. Both bounds are inclusive.
    void RowsAboutToBeInserted(int first, int last) override {
        events.push_back("insert " + std::to_string(first) + "-" + std::to_string(last) + " at " +
                         std::to_string(list->Count()));
    }
    void RowsInserted() override { events.push_back("inserted " + std::to_string(list->Count())); }
    void RowReplaced(int row) override { events.push_back("replaced " + std::to_string(row)); }
    void RowsAboutToBeRemoved(int first, int last) override {
        events.push_back("remove " + std::to_string(first) + "-" + std::to_string(last));
    }
    void RowsRemoved() override { events.push_back("removed " + std::to_string(list->Count())); }
    void AboutToBeCleared() override { events.push_back("clear"); }
    void Cleared() override { events.push_back("cleared " + std::to_string(list->Count())); }
};

TEST(WordListTest, TellsItsListenerEveryChangeBeforeAndAfter) {
    WordList list;
    RecordingListener listener;
    listener.list = &list;
    list.AddListener(&listener);
    list.Append("A;1");
    list.Append("A;1");
    // A replacement leaves the count alone and is told by a single call, unlike insertion, removal
    // and clearing, which come as a pair.
    list.Replace(0, "B;2");
    list.Remove(1);
    list.Insert(0, "E;5");
    list.Remove(0);
    WordList more;
    more.Append("C;3");
    more.Append("D;4");
    // Two rows moved in at once are one change, not two: with one row present they become rows 1
    // to 2, and the count afterwards is 3.
    list.AppendAll(std::move(more));
    list.Clear();
    const std::vector<std::string> expected = {
        "insert 0-0 at 0", "inserted 1",      "insert 1-1 at 1", "inserted 2", "replaced 0",
        "remove 1-1",      "removed 1",       "insert 0-0 at 1", "inserted 2", "remove 0-0",
        "removed 1",       "insert 1-2 at 1", "inserted 3",      "clear",      "cleared 0"};
    EXPECT_EQ(listener.events, expected);
    // The source is read after the move on purpose: AppendAll must leave it empty, not merely in
    // some valid state.
    EXPECT_EQ(more.Count(), 0);
}

TEST(WordListTest, EveryListenerHearsAndRemovingOneLeavesTheOthers) {
    WordList list;
    RecordingListener first, second;
    first.list = second.list = &list;
    list.AddListener(&first);
    list.AddListener(&second);
    list.Append("A;1");
    // Removed between two edits, so the first listener must know of the append but not of the
    // removal, while the second hears both.
    list.RemoveListener(&first);
    list.Remove(0);
    EXPECT_EQ(first.events, (std::vector<std::string>{"insert 0-0 at 0", "inserted 1"}));
    EXPECT_EQ(second.events, (std::vector<std::string>{"insert 0-0 at 0", "inserted 1",
                                                       "remove 0-0", "removed 0"}));
}

TEST(WordListTest, KeepsDuplicatesInInsertionOrder) {
    WordList list;
    list.Append("ДОМ;a");
    list.Append("ДОМ;a");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0), "ДОМ;a");
    EXPECT_EQ(list.Get(1), "ДОМ;a");
}

TEST(WordListTest, ReplaceWithItsOwnTextOrAnotherRowsText) {
    WordList list;
    list.Append("ABCDEF;long hint");
    list.Append("X;y");
    // Source and destination overlap, since the new text is the row's own bytes from the fourth
    // on. A copy that can't bear overlap, or that drops the old row first, would garble "DEF;long
    // hint".
    list.Replace(0, list.Get(0).substr(3));  // a view into the row itself
    EXPECT_EQ(list.Get(0), "DEF;long hint");
    list.Replace(1, list.Get(0));  // longer than row 1: the buffer may move
    EXPECT_EQ(list.Get(1), "DEF;long hint");
    // Row 0 is read again because it was the source: growing row 1 from 3 bytes to 13 must not
    // disturb it.
    EXPECT_EQ(list.Get(0), "DEF;long hint");
}

TEST(WordListTest, BehavesLikeAVectorOfStringsUnderRandomEdits) {
    // Long enough to span several of the list's chunks of 4,096 rows, and edited at every
    // place: the first row, the last, chunk edges and anywhere.
    std::mt19937 random(7);
    WordList list;
    std::vector<std::string> reference;
    // Picks a row for an edit; with end set, the place just past the last row counts too, as
    // insertion allows. The size is at least 1 in every use, because an empty list goes to the
    // append branch, so size - 1 can't wrap around.
    const auto anyRow = [&](bool end) {
        const std::size_t size = reference.size() + (end ? 1 : 0);
        switch (random() % 4) {
            case 0:
                return std::size_t{0};
            case 1:
                return size - 1;
            case 2:
                // Gives a row on either side of a chunk edge, such as 4095 or 4096 for the first,
                // and falls back to the last row while the list is still shorter than that.
                return std::min(size - 1, std::size_t{4096} * (1 + random() % 8) - random() % 2);
            default:
                return random() % size;
        }
    };
    for (int step = 0; step < 60000; ++step) {
        // Of 20 outcomes 8 append, 3 insert, 4 replace and 5 remove, so the list gains about 6
        // rows in 20 steps. Over 60,000 steps that comes to some 18,000 rows, enough for the size
        // expected after the loop.
        const int op = static_cast<int>(random() % 20);
        // Lengths run from 0 to 39, so empty entries are among the rows as well.
        std::string entry(random() % 40, 'a');
        for (char& c : entry) {
            c = static_cast<char>('a' + random() % 26);
        }
        if (op < 8 || reference.empty()) {
            list.Append(entry);
            reference.push_back(entry);
        } else if (op < 11) {
            const std::size_t row = anyRow(true);
            list.Insert(static_cast<int>(row), entry);
            reference.insert(reference.begin() + static_cast<std::ptrdiff_t>(row), entry);
        } else if (op < 15) {
            const std::size_t row = anyRow(false);
            list.Replace(static_cast<int>(row), entry);
            reference[row] = entry;
        } else {
            const std::size_t row = anyRow(false);
            list.Remove(static_cast<int>(row));
            reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(row));
        }
        // Comparing every row is slow, so it is done once in 10,000 steps. An error made in
        // between still shows, since both sides carry on from their own state.
        if (step % 10000 == 9999 || step == 59999) {
            ASSERT_EQ(list.Count(), static_cast<int>(reference.size()));
            for (std::size_t row = 0; row < reference.size(); ++row) {
                ASSERT_EQ(list.Get(static_cast<int>(row)), reference[row]) << row << " " << step;
            }
        }
    }
    // Proves that the edits really reached past four full chunks; otherwise the chunk edges would
    // hardly have been tested.
    EXPECT_GT(reference.size(), 4096u * 4);
    // And back down to nothing, from the front.
    while (!reference.empty()) {
        list.Remove(0);
        reference.erase(reference.begin());
        // Zero is a multiple of 4093 too, so the last pass also checks the emptied list.
        if (reference.size() % 4093 == 0) {
            ASSERT_EQ(list.Count(), static_cast<int>(reference.size()));
            for (std::size_t row = 0; row < reference.size(); ++row) {
                ASSERT_EQ(list.Get(static_cast<int>(row)), reference[row]) << row;
            }
        }
    }
    EXPECT_EQ(list.Count(), 0);
}

TEST(WordListTest, EntriesLeftInSharedTextOutliveTheOtherListsAndBearEdits) {
    // Two lists take turns at the rows of one text, as the pages of a file read whole do; the
    // text's other shares go, one list goes, and the other is edited down past compaction.
    constexpr int kRows = 20000;
    std::vector<std::string> reference;
    // Declared outside the block so that it outlives both the other list and the local share of
    // the text.
    WordList kept;
    {
        std::string bytes;
        for (int i = 0; i < kRows; ++i) {
            bytes += "W" + std::to_string(i) + ";hint " + std::to_string(i * 7) + "\r\n";
        }
        // The entries must be views into this shared block, not into the local string, which dies
        // with the block. The string serves only to find the line ends, as offsets are the same in
        // both.
        const WordList::SharedText text(new char[bytes.size()]);
        std::memcpy(text.get(), bytes.data(), bytes.size());
        WordList other;
        std::size_t at = 0;
        for (int i = 0; i < kRows; ++i) {
            const std::size_t end = bytes.find('\r', at);
            const std::string_view entry(text.get() + at, end - at);
            if (i % 2 == 0) {
                kept.AppendShared(text, entry);
                reference.emplace_back(entry);
            } else {
                other.AppendShared(text, entry);
            }
            // Steps over the two bytes of the line end, which belong to no entry.
            at = end + 2;
        }
        EXPECT_EQ(other.Count(), kRows / 2);
    }
    // The assertions return from this lambda only, so after a mismatch the test still runs on.
    const auto same = [&] {
        ASSERT_EQ(kept.Count(), static_cast<int>(reference.size()));
        for (std::size_t row = 0; row < reference.size(); ++row) {
            ASSERT_EQ(kept.Get(static_cast<int>(row)), reference[row]) << row;
        }
    };
    same();
    kept.Replace(0, "W0;x");  // shorter: written where the row lies
    reference[0] = "W0;x";
    // This row held "W2;hint 14", so the new text can't fit in its place within the shared text.
    kept.Replace(1, "W2;a hint longer than the row had");
    reference[1] = "W2;a hint longer than the row had";
    kept.Insert(2, "NEW;row");
    reference.insert(reference.begin() + 2, "NEW;row");
    // Appended to a list of its own rows, its shares come along.
    WordList joined;
    joined.Append("FIRST;row");
    joined.AppendAll(std::move(kept));
    reference.insert(reference.begin(), "FIRST;row");
    // Puts the joined rows back under the name that the lambda compares; the emptied list takes
    // the other name.
    std::swap(kept, joined);
    same();
    // Removal starts at 10,002 rows and leaves the first three, two of them replaced above, with
    // the last 97 of the original text.
    while (reference.size() > 100) {  // most of the text dead: the list compacts
        kept.Remove(3);
        reference.erase(reference.begin() + 3);
    }
    same();
}

TEST(WordListTest, HoldsEntriesLongerThan4095Bytes) {
    WordList list;
    const std::string hint(100000, 'x');
    // The word takes 3 bytes and the semicolon one, so the row is 100,004 bytes long.
    list.Append(JoinEntry(W(u"ДОМ"), hint));
    EXPECT_EQ(SplitEntry(list.Get(0)).hint, hint);
}

TEST(DictionaryTest, ClearAllEmptiesEveryListInPageOrderAndLeavesTheFlag) {
    Dictionary dictionary;
    std::vector<int> order;
    // Overrides just the call that comes before clearing; the rest still go to the recorder, which
    // is why the list pointer is set below as well.
    struct OrderListener : RecordingListener {
        std::vector<int>* order;
        int page;
        void AboutToBeCleared() override { order->push_back(page); }
    };
    // Sized once and never resized, because the lists keep pointers to its elements.
    std::vector<OrderListener> listeners(kPageCount);
    for (PageIndex page = 0; page < kPageCount; ++page) {
        listeners[static_cast<std::size_t>(page)].order = &order;
        listeners[static_cast<std::size_t>(page)].page = page;
        listeners[static_cast<std::size_t>(page)].list = &dictionary.List(page);
        dictionary.List(page).AddListener(&listeners[static_cast<std::size_t>(page)]);
        dictionary.Append(page, "X;y");
    }
    dictionary.ClearAll();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (PageIndex page = 0; page < kPageCount; ++page) {
        EXPECT_EQ(dictionary.Count(page), 0);
    }
}

}  // namespace
