// Git itself driving tvgtool, in a repository of the test's own with a home and a global
// configuration of its own: git-setup, then merges, rebases, cherry-picks, logs and diffs of a
// dictionary as a user makes them.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <string>

#include "ToolHarness.h"

namespace {

// Real git processes run in a temporary repository, and the tests judge the results through exit
// statuses, captured output and the dictionary left in the work tree. SetUp builds one environment
// that Run hands to each process, so Git and the merge driver and textconv it starts see the same
// settings. Tests commit whole dictionaries as words.tvg, after git-setup has registered the
// driver, and then read the file back as entry lists. The order matters: setup first, then a base
// commit, then the branches, since a three-way merge needs that common ancestor.
const E kSalad{u"САЛАТ", u"блюдо"}, kCat{u"КОТ", u"зверь"}, kDog{u"ПЕС", u"друг"},
    kHouse{u"ДОМ", u"жилище"}, kWood{u"ЛЕС", u"деревья"}, kWhale{u"КИТ", u"в море"},
    kBeetle{u"ЖУК", u"насекомое"};

class GitRepoTest : public ToolTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("home")));
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("repo")));
        env_ = QProcessEnvironment::systemEnvironment();
        // keys() returns a list of its own, so removing entries inside the loop is fine. An
        // inherited GIT_DIR, for example, would send the commands to another repository. The loop
        // must stay above the inserts below, or it would remove those GIT_ settings too.
        for (const QString& name : env_.keys()) {
            if (name.startsWith(QStringLiteral("GIT_"))) {
                env_.remove(name);
            }
        }
        env_.insert(QStringLiteral("HOME"), Path("home"));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("home"));
        env_.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), Path("home/gitconfig"));
        env_.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
        // Stops Git's upward search for a repository below the temporary folder, so "home" counts
        // as outside a work tree even if the temporary folder lies inside one.
        env_.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"), dir_.path());
        env_.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Test"));
        env_.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("test@example.com"));
        env_.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Test"));
        env_.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("test@example.com"));
        // The command true succeeds without touching the message file, so a step that opens an
        // editor takes the message as it is instead of waiting.
        env_.insert(QStringLiteral("GIT_EDITOR"), QStringLiteral("true"));
        env_.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        ASSERT_EQ(Git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"),
                       QStringLiteral("main")})
                      .status,
                  0);
    }

    ToolRun Run(const QString& program, const QStringList& args, const QString& in) {
        QProcess process;
        process.setWorkingDirectory(in);
        process.setProcessEnvironment(env_);
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(60000));
        // A crash becomes -1, which cannot be mistaken for the statuses 0, 1 and 2 that the tests
        // expect.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }
    // The status is returned unchecked, because some tests expect Git to fail, as with a
    // conflicting merge.
    ToolRun Git(const QStringList& args) {
        return Run(QStringLiteral("git"), QStringList{QStringLiteral("--no-pager")} + args,
                   Path("repo"));
    }
    ToolRun Setup(const QString& in) {
        return Run(QStringLiteral(TVGTOOL), {QStringLiteral("git-setup")}, in);
    }
    // Replaces words.tvg as a whole and stages everything, so the first commit after Setup also
    // carries .gitattributes. The lists must differ from the last commit's, since Git refuses a
    // commit without changes. It returns void because ASSERT leaves the function without a value.
    void Commit(const Lists& lists, const char* message) {
        WriteBytes(Path("repo/words.tvg"), Saved(lists));
        ASSERT_EQ(Git({QStringLiteral("add"), QStringLiteral("-A")}).status, 0);
        const ToolRun run = Git({QStringLiteral("commit"), QStringLiteral("-q"),
                                 QStringLiteral("-m"), QString::fromUtf8(message)});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    // Starts the branch at the current commit, so whatever both sides are to share must be
    // committed before this call.
    void Branch(const char* name) {
        ASSERT_EQ(Git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"),
                       QString::fromUtf8(name)})
                      .status,
                  0);
    }
    void Checkout(const char* name) {
        ASSERT_EQ(
            Git({QStringLiteral("checkout"), QStringLiteral("-q"), QString::fromUtf8(name)}).status,
            0);
    }
    // Reads the work tree's file, not the index, so it also shows what the driver left after a
    // conflict. Any message from the reader fails the test.
    Lists Opened() {
        Dictionary dictionary;
        Messages messages;
        EXPECT_TRUE(ReadDictionaryFile(Path("repo/words.tvg"), dictionary, messages.fn()));
        EXPECT_TRUE(messages.shown.empty());
        return ListsOf(dictionary);
    }
    // Two branches from one dictionary: "other" adds, removes and changes entries next to those
    // that main adds, removes and changes, so that a merge of the scrambled lines would conflict.
    void TwoBranches() {
        ASSERT_EQ(Setup(Path("repo")).status, 0);
        Commit(Of({kSalad, kCat, kDog, kHouse}), "base");
        Branch("other");
        Commit(Of({{u"САЛАТ", u"блюдо из овощей"}, kCat, kWhale, kHouse, kBeetle}), "other");
        Checkout("main");
        Commit(Of({kSalad, {u"КОТ", u"мурлыка"}, kDog, kWood}), "main");
    }
    // The beetle follows the whale, the entry before it in "other" that is kept.
    const Lists kUnion =
        Of({{u"САЛАТ", u"блюдо из овощей"}, {u"КОТ", u"мурлыка"}, kWhale, kBeetle, kWood});

    // Filled by SetUp before the first process starts; the test program's own environment stays as
    // it was.
    QProcessEnvironment env_;
};

TEST_F(GitRepoTest, GitSetupWritesTheAttributesAndTheConfigurationOnce) {
    WriteBytes(Path("repo/.gitattributes"), "*.txt text");  // no line end
    ToolRun run = Setup(Path("repo"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("no tvgtool is on PATH"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("added '*.tvg diff=tvg merge=tvg'"), std::string::npos) << run.out;
    // The old last line had no line end, so one has to be put in first; otherwise both rules would
    // run together into one.
    EXPECT_EQ(ReadBytes(Path("repo/.gitattributes")), "*.txt text\n*.tvg diff=tvg merge=tvg\n");
    // The settings hold this build's path, so Git runs this tool whatever PATH offers. Git
    // replaces %O, %A and %B with the files of the ancestor, our side and their side.
    const std::string tool = TVGTOOL;
    for (const auto& [key, value] : {std::pair{"diff.tvg.textconv", tool + " textconv"},
                                     std::pair{"merge.tvg.driver", tool + " merge %O %A %B"}}) {
        const ToolRun got = Git({QStringLiteral("config"), QStringLiteral("--local"),
                                 QStringLiteral("--get"), QString::fromUtf8(key)});
        EXPECT_EQ(got.out, value + "\n") << key;
        EXPECT_NE(run.out.find(std::string("set ") + key), std::string::npos) << run.out;
    }
    // Only the status counts here: --get fails for a key that is not set, and the wording of the
    // name is left free.
    EXPECT_EQ(
        Git({QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("merge.tvg.name")})
            .status,
        0);

    run = Setup(Path("repo"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 5) << run.out;
    // A plain substring search, so no message of the second run may contain "set " even at the end
    // of a longer word.
    EXPECT_EQ(run.out.find("set "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("added"), std::string::npos) << run.out;
    EXPECT_EQ(ReadBytes(Path("repo/.gitattributes")), "*.txt text\n*.tvg diff=tvg merge=tvg\n");

    // From a folder of the work tree too, and never outside one.
    ASSERT_TRUE(QDir(Path("repo")).mkpath(QStringLiteral("sub")));
    EXPECT_EQ(Setup(Path("repo/sub")).status, 0);
    EXPECT_FALSE(QFile::exists(Path("repo/sub/.gitattributes")));
    run = Setup(Path("home"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("not in a Git repository"), std::string::npos) << run.err;
    EXPECT_FALSE(QFile::exists(Path("home/.gitattributes")));
}

// Each entry is changed on one side at most: "other" rewrites САЛАТ, swaps ПЕС for КИТ and adds
// ЖУК, while main rewrites КОТ and swaps ДОМ for ЛЕС. An empty status shows that the merge was
// committed and left no stray files behind.
TEST_F(GitRepoTest, BranchesThatChangeNeighbouringEntriesMergeIntoTheirUnion) {
    TwoBranches();
    const ToolRun run = Git({QStringLiteral("merge"), QStringLiteral("-m"),
                             QStringLiteral("merged"), QStringLiteral("other")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Opened(), kUnion);
    EXPECT_EQ(Git({QStringLiteral("status"), QStringLiteral("--porcelain")}).out, "");
}

TEST_F(GitRepoTest, RebaseAndCherryPickGoThroughTheSameDriver) {
    TwoBranches();
    Checkout("other");
    // Replays the commit of "other" on top of main, so main is "ours" as in the merge, and the
    // same order of entries is expected.
    ToolRun run = Git({QStringLiteral("rebase"), QStringLiteral("main")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Opened(), kUnion);

    Checkout("main");
    Branch("picked");
    Commit(Of({kSalad, {u"КОТ", u"мурлыка"}, kDog, kWood, kHouse}), "a house");
    Checkout("main");
    Commit(Of({kSalad, {u"КОТ", u"мурлыка"}, kWood}), "no dog");
    // The ancestor here is the picked commit's parent, which still has ПЕС. Against it the pick
    // adds ДОМ and main drops ПЕС, so both changes must survive.
    run = Git({QStringLiteral("cherry-pick"), QStringLiteral("picked")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Opened(), Of({kSalad, {u"КОТ", u"мурлыка"}, kWood, kHouse}));
}

TEST_F(GitRepoTest, TheSameEntryChangedDifferentlyIsAConflictThatKeepsBoth) {
    ASSERT_EQ(Setup(Path("repo")).status, 0);
    Commit(Of({kSalad, kCat, kDog}), "base");
    Branch("other");
    Commit(Of({kSalad, {u"КОТ", u"хищник"}, kDog}), "other");
    Checkout("main");
    Commit(Of({kSalad, {u"КОТ", u"мурлыка"}, kDog}), "main");
    const ToolRun run = Git({QStringLiteral("merge"), QStringLiteral("-m"),
                             QStringLiteral("merged"), QStringLiteral("other")});
    // Git's merge exits with 1 when it stops at a conflict.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(U(u"conflict: КОТ (3 letters), which was «зверь»: ours has «мурлыка», "
                             u"theirs has «хищник»")),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Opened(), Of({kSalad, {u"КОТ", u"мурлыка"}, {u"КОТ", u"хищник"}, kDog}));
    // UU means both sides modified the file and it is still unmerged, so the user has to settle it
    // before committing.
    EXPECT_EQ(Git({QStringLiteral("status"), QStringLiteral("--porcelain")}).out, "UU words.tvg\n");
    const std::string diff = Git({QStringLiteral("diff")}).out;
    EXPECT_NE(diff.find(U(u"КОТ,хищник")), std::string::npos) << diff;
    // Git says "Binary" when it compares raw bytes it does not take for text; readable words show
    // that textconv was applied even to an unmerged file.
    EXPECT_EQ(diff.find("Binary"), std::string::npos) << diff;
}

TEST_F(GitRepoTest, LogAndDiffShowWordsAlsoOfAHintWithATab) {
    ASSERT_EQ(Setup(Path("repo")).status, 0);
    Commit(Of({kSalad, kCat}), "base");
    Lists tabbed = Of({kSalad, kCat});
    // Page 5 holds the three-letter words, each entry being word, semicolon and hint, here with a
    // real tab in the hint.
    tabbed[5].push_back(W(u"ДОМ;") + "a\tb");
    Commit(tabbed, "a tab");
    ToolRun run = Git({QStringLiteral("log"), QStringLiteral("-p")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The expected text has a backslash and the letter t, not a tab, so the entry stays visible on
    // one line.
    EXPECT_NE(run.out.find(U(u"+ДОМ,a\\tb\n")), std::string::npos) << run.out;
    // The first commit has no parent, so its whole text appears as added, heading included.
    EXPECT_NE(run.out.find(U(u"+== 5 букв ==\n+САЛАТ,блюдо\n")), std::string::npos) << run.out;
    // Left uncommitted, so that the diff compares the work tree with the tabbed version: КОТ
    // changes its hint and ДОМ disappears.
    WriteBytes(Path("repo/words.tvg"), Saved(Of({kSalad, {u"КОТ", u"мурлыка"}})));
    run = Git({QStringLiteral("diff")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The leading line end pins each sign to the start of a line, where it is the diff's own mark.
    for (const char16_t* line : {u"\n-КОТ,зверь\n", u"\n-ДОМ,a\\tb\n", u"\n+КОТ,мурлыка\n"}) {
        EXPECT_NE(run.out.find(U(line)), std::string::npos) << run.out;
    }
}

}  // namespace
