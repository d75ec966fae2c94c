// textconv, diff and merge as Git calls them: whole tvgtool processes on files of the test's
// own. The merge's rules are a table of cases: the three versions, the file merged into OURS
// as the editor opens it, the exit status and the conflicts named.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ToolHarness.h"

namespace {

// Gives the tests a short way to put a dictionary into the test's directory and to read one back
// as lists. Expected results are lists too, so a merge is judged by the entries it leaves and not
// by the exact bytes of the file.
class GitCommandsTest : public ToolTest {
protected:
    void Write(const char* name, const Lists& lists) { WriteBytes(Path(name), Saved(lists)); }
    // What the editor opens of a file, and that it says nothing while it does.
    Lists Opened(const char* name) {
        Dictionary dictionary;
        Messages messages;
        EXPECT_TRUE(ReadDictionaryFile(Path(name), dictionary, messages.fn()));
        // The streamed part runs only when the expectation fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().toStdString();
        return ListsOf(dictionary);
    }
};

// Counts line ends, so a last line without one is not counted; the tests below rely on each
// message ending with a newline.
int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(GitCommandsTest, TextconvShowsEveryEntryPageByPageWithWhatTextCantCarryEscaped) {
    Lists lists = Of({{u"САЛАТ", u"блюдо"}, {u"КОТ", u"зверь"}, {u"ПЕС", u"друг"}});
    // Page 5 holds the three-letter words and page 4 the five-letter ones. Entries are pushed as
    // raw word;hint bytes to get characters in that Of() is not used for. The literal is split
    // after \x1D because a hex escape takes every hex digit that follows, and the "c" would become
    // part of it.
    lists[5].push_back(W(u"ДОМ;") + "a\tb\x1D" + "c\\d");
    lists[5].push_back(W(u"ЛЕС;"));  // an empty hint
    // Byte 0x98 has no character in Windows-1251, and a real line end inside a hint would break
    // the listing into false lines; both must come out as escapes.
    lists[4].push_back(W(u"ВОРОН;") + "\x98" + "\n");
    Write("d.tvg", lists);
    const ToolRun run = Raw({"textconv", "d.tvg"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Pages come in list order, five letters before three, and each entry keeps its place on its
    // page. In "\\x98\\n\n" only the last \n ends the line; the one before it is the hint's own,
    // escaped.
    EXPECT_EQ(run.out, U(u"== 5 букв ==\nСАЛАТ,блюдо\nВОРОН,\\x98\\n\n"
                         u"== 3 буквы ==\nКОТ,зверь\nПЕС,друг\n") +
                           U(u"ДОМ,a\\tb\\x1Dc\\\\d\n") + U(u"ЛЕС,\n"));
}

TEST_F(GitCommandsTest, TextconvSaysWhatIsNoDictionaryAndNamesTheLinesTheEditorRefuses) {
    WriteBytes(Path("text.tvg"), "hello\n");
    ToolRun run = Raw({"textconv", "text.tvg"});
    // Text that is no dictionary still gives status 0 with one line on standard output; only a
    // file that can't be opened, at the end of this test, gives status 2 and a message on standard
    // error.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.out), 1);
    EXPECT_NE(run.out.find(U(u"не словарь")), std::string::npos) << run.out;

    WriteBytes(Path("bad.tvg"), Scrambled(u"OK") + Scrambled(u"КОТ,зверь") + Scrambled(u"нет") +
                                    Scrambled(u"КОТЫ,четыре"));
    run = Raw({"textconv", "bad.tvg"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, U(u"== 3 буквы ==\nКОТ,зверь\n== строки, которых редактор не открывает ==\n"
                         u"строка 3: нет запятой между словом и подсказкой\n"
                         u"строка 4: длина слова 4: страницы для неё нет\n"));

    run = Raw({"textconv", "missing.tvg"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot open 'missing.tvg'"), std::string::npos) << run.err;
}

TEST_F(GitCommandsTest, DiffNamesWhatWasAddedRemovedAndChangedInTheNewOrder) {
    Write("old.tvg",
          Of({{u"САЛАТ", u"блюдо"}, {u"КОТ", u"зверь"}, {u"ПЕС", u"друг"}, {u"ДОМ", u"жилище"}}));
    Write("new.tvg",
          Of({{u"САЛАТ", u"блюдо"}, {u"КИТ", u"в море"}, {u"КОТ", u"a\tb"}, {u"ДОМ", u"жилище"}}));
    ToolRun run = Raw({"diff", "old.tvg", "new.tvg"});
    // Statuses follow the diff convention: 1 for differences, 0 for none, 2 for trouble.
    EXPECT_EQ(run.status, 1) << run.err;
    // The five-letter page is the same in both files and gets no heading, nor is the unchanged ДОМ
    // listed. The removed ПЕС stands after КОТ, the entry it followed in the old file.
    EXPECT_EQ(run.out, U(u"== 3 буквы ==\n+КИТ,в море\n~КОТ,зверь → a\\tb\n-ПЕС,друг\n"));
    run = Raw({"diff", "old.tvg", "old.tvg"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    WriteBytes(Path("text.tvg"), "hello\n");
    run = Raw({"diff", "old.tvg", "text.tvg"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("'text.tvg' is no dictionary"), std::string::npos) << run.err;
}

// One row of the merge table. In every row the status is 1 exactly when conflicts is above zero,
// however many there are.
struct MergeCase {
    const char* name;
    Lists base, ours, theirs;
    Lists merged;
    int status;
    int conflicts;  // lines on standard error naming one
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MergeCase; without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name;
}

class MergeRulesTest : public GitCommandsTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeRulesTest, WritesTheMergeIntoOurs) {
    const MergeCase& c = GetParam();
    Write("base.tvg", c.base);
    Write("ours.tvg", c.ours);
    Write("theirs.tvg", c.theirs);
    // The order is the one in which Git hands files to a merge driver: ancestor, ours, theirs. The
    // result replaces the second file.
    const ToolRun run = Raw({"merge", "base.tvg", "ours.tvg", "theirs.tvg"});
    EXPECT_EQ(run.status, c.status) << run.err;
    // A merge without conflicts must also print no line to standard error.
    EXPECT_EQ(Lines(run.err), c.conflicts) << run.err;
    EXPECT_EQ(Opened("ours.tvg"), c.merged);
}

// kB, kB2 and kB3 are one word with three hints, as are kS and kS2 with two, so swapping one for
// another in a row reads as a changed hint. kS and kT have five letters and fall on a different
// page from the rest.
const E kB{u"БОР", u"лес"}, kB2{u"БОР", u"хвойный лес"}, kB3{u"БОР", u"химический элемент"},
    kC{u"ЖУК", u"насекомое"}, kD{u"ДОМ", u"жилище"}, kE{u"ЕЖИ", u"колючие"}, kF{u"ФЕН", u"ветер"},
    kG{u"ГАЗ", u"не жидкость"}, kS{u"САЛАТ", u"блюдо"}, kS2{u"САЛАТ", u"блюдо из овощей"},
    kT{u"ТЕСТО", u"мука и вода"};

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores. Rows with repeats show that entries of one word are told apart by hint: from
// base kB, kB2, ours changes the first and theirs the second, and both changes survive without a
// conflict. Position follows the neighbour before: theirs puts kG after kC, ours has removed kC,
// so kG lands after kB.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeRulesTest,
    ::testing::Values(
        MergeCase{"Unchanged", Of({kB, kC}), Of({kB, kC}), Of({kB, kC}), Of({kB, kC}), 0, 0},
        MergeCase{"AdditionsOnBothSidesAfterTheirNeighbours", Of({kB, kC}), Of({kB, kC, kD}),
                  Of({kE, kB, kF, kC}), Of({kE, kB, kF, kC, kD}), 0, 0},
        MergeCase{"TheirAdditionsAfterOursThatFollowTheSameEntry", Of({kB, kC}), Of({kB, kC, kD}),
                  Of({kB, kC, kE}), Of({kB, kC, kD, kE}), 0, 0},
        MergeCase{"TheSameAdditionOnBothSidesOnce", Of({kB}), Of({kB, kD}), Of({kB, kD}),
                  Of({kB, kD}), 0, 0},
        MergeCase{"TheSameWordAddedWithOtherHintsBothKept", Of({kC}), Of({kC, kB}), Of({kC, kB2}),
                  Of({kC, kB, kB2}), 0, 0},
        MergeCase{"RemovalOnOneSideRemoves", Of({kB, kC, kD}), Of({kB, kD}), Of({kB, kC, kD}),
                  Of({kB, kD}), 0, 0},
        MergeCase{"RemovalOnTheirSideRemoves", Of({kB, kC, kD}), Of({kB, kC, kD}), Of({kC, kD}),
                  Of({kC, kD}), 0, 0},
        MergeCase{"AHintChangedOnTheirSideTakesTheirs", Of({kS, kB}), Of({kS, kB, kC}),
                  Of({kS2, kB}), Of({kS2, kB, kC}), 0, 0},
        MergeCase{"AHintChangedOnOurSideTakesOurs", Of({kS, kB}), Of({kS2, kB}), Of({kS, kB, kC}),
                  Of({kS2, kB, kC}), 0, 0},
        MergeCase{"BothChangeAlike", Of({kB}), Of({kB2}), Of({kB2}), Of({kB2}), 0, 0},
        MergeCase{"BothChangeDifferentlyKeepsBothSideBySide", Of({kB, kC}), Of({kB2, kC}),
                  Of({kB3, kC}), Of({kB2, kB3, kC}), 1, 1},
        MergeCase{"OurRemovalAgainstTheirChangeKeepsTheChange", Of({kD, kB, kC}), Of({kD, kC}),
                  Of({kD, kB2, kC}), Of({kD, kB2, kC}), 1, 1},
        MergeCase{"OurChangeAgainstTheirRemovalKeepsTheChange", Of({kB, kC}), Of({kB2, kC}),
                  Of({kC}), Of({kB2, kC}), 1, 1},
        MergeCase{"RepeatsChangedOneEachMergeBoth", Of({kB, kB2, kC}), Of({kB3, kB2, kC}),
                  Of({kB, {u"БОР", u"сосны"}, kC}), Of({kB3, {u"БОР", u"сосны"}, kC}), 0, 0},
        MergeCase{"RepeatsRemovedOneEachRemovesBoth", Of({kB, kB2, kC}), Of({kB, kC}),
                  Of({kB2, kC}), Of({kC}), 0, 0},
        MergeCase{"ARepeatAddedBesideAChange", Of({kB, kC}), Of({kB, kC, kB3}), Of({kB2, kC}),
                  Of({kB2, kC, kB3}), 0, 0},
        MergeCase{"TheirEntryAfterOneOursRemovedGoesAfterTheOneBefore", Of({kB, kC, kD}),
                  Of({kB, kD}), Of({kB, kC, kG, kD}), Of({kB, kG, kD}), 0, 0},
        MergeCase{"TheirsFirstEntryGoesFirst", Of({kB}), Of({kB}), Of({kG, kB}), Of({kG, kB}), 0,
                  0},
        MergeCase{"APageOursLacksGetsTheirs", Of({kB}), Of({kB}), Of({kB, kS, kT}),
                  Of({kB, kS, kT}), 0, 0},
        MergeCase{"TwoConflictsNamedEach", Of({kS, kB}), Of({kS2, kB2}),
                  Of({{u"САЛАТ", u"еда"}, kB3}), Of({kS2, {u"САЛАТ", u"еда"}, kB2, kB3}), 1, 2}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST_F(GitCommandsTest, MergeKeepsHintsThatTextCantCarryAndNamesWhatConflicts) {
    Lists base = Of({kC}), ours = Of({kC}), theirs = Of({kC});
    // All three versions differ only after the tab, so this is a conflict over one hint, while ЕЖИ
    // is a plain addition by theirs.
    base[5].push_back(W(u"ДОМ;") + "a\tb");
    ours[5].push_back(W(u"ДОМ;") + "a\tc");
    theirs[5].push_back(W(u"ДОМ;") + "a\td");
    theirs[5].push_back(W(u"ЕЖИ;") + "\x1D");
    Write("base.tvg", base);
    Write("ours.tvg", ours);
    Write("theirs.tvg", theirs);
    const ToolRun run = Raw({"merge", "base.tvg", "ours.tvg", "theirs.tvg"});
    EXPECT_EQ(run.status, 1);
    // The message shows the tab escaped, though the merged file must keep the real byte, as the
    // lists below check.
    EXPECT_NE(run.err.find(U(u"conflict: ДОМ (3 letters), which was «a\\tb»: ours has «a\\tc», "
                             u"theirs has «a\\td»; the result keeps both")),
              std::string::npos)
        << run.err;
    Lists merged = Of({kC});
    merged[5].push_back(W(u"ДОМ;") + "a\tc");
    merged[5].push_back(W(u"ДОМ;") + "a\td");
    merged[5].push_back(W(u"ЕЖИ;") + "\x1D");
    EXPECT_EQ(Opened("ours.tvg"), merged);
}

TEST_F(GitCommandsTest, MergeLeavesOursAsItWasWhenAnInputIsNoDictionary) {
    Write("base.tvg", Of({kB}));
    Write("ours.tvg", Of({kB, kC}));
    const std::string before = ReadBytes(Path("ours.tvg"));
    // Each bad file is tried as theirs and then as base. missing.tvg is never created, so both an
    // unreadable input and one that is no dictionary are covered.
    for (const char* other : {"text.tvg", "missing.tvg"}) {
        WriteBytes(Path("text.tvg"), "<<<<<<< HEAD\n");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"merge", "base.tvg", "ours.tvg", other},
              std::vector<std::string>{"merge", other, "ours.tvg", "base.tvg"}}) {
            const ToolRun run = Raw(args);
            EXPECT_EQ(run.status, 2) << other;
            EXPECT_NE(run.err.find("'ours.tvg' is left as it was"), std::string::npos) << run.err;
            // Bytes are compared here, not lists, since even a rewrite with the same entries would
            // count as a change.
            EXPECT_EQ(ReadBytes(Path("ours.tvg")), before);
        }
    }
    WriteBytes(Path("text.tvg"), "<<<<<<< HEAD\n");
    // Here ours itself is no dictionary, such as a file holding conflict markers, and it too must
    // keep its bytes.
    const ToolRun run = Raw({"merge", "base.tvg", "text.tvg", "ours.tvg"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(ReadBytes(Path("text.tvg")), "<<<<<<< HEAD\n");
}

TEST_F(GitCommandsTest, MergeOfLinesTheEditorRefusesLeavesThemOutAndSaysSo) {
    Write("base.tvg", Of({kB}));
    WriteBytes(Path("ours.tvg"), Scrambled(u"OK") + Scrambled(u"БОР,лес") + Scrambled(u"нет"));
    Write("theirs.tvg", Of({kB, kC}));
    const ToolRun run = Raw({"merge", "base.tvg", "ours.tvg", "theirs.tvg"});
    // No entry conflicts here: ours has the base's БОР and theirs only adds ЖУК. The status is 1
    // because a line of ours was left out, so the merge is not reported as complete.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ours.tvg:3: no comma between word and hint"), std::string::npos)
        << run.err;
    EXPECT_EQ(Opened("ours.tvg"), Of({kB, kC}));
}

}  // namespace
