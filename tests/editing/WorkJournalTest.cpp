// The work journal's own thread: a big record is made and written off the caller's thread, in
// order with the records around it, and a recovery's lost journal goes only once its group is on
// disk.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DictionaryFiles.h"
#include "Journal.h"
#include "WorkJournal.h"

namespace {

JournalStep Added(std::int64_t row, std::size_t hintBytes) {
    JournalStep step;
    step.kind = JournalStep::Kind::Add;
    step.page = 5;
    step.row = row;
    step.after = "\xCA\xCE\xD2;" + std::string(hintBytes, static_cast<char>('a' + row % 26));
    return step;
}

class WorkJournalTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    QByteArray Folder(const char* name) const {
        return QFile::encodeName(dir_.filePath(QString::fromLatin1(name)));
    }
    static std::vector<JournalStep> StepsIn(const QByteArray& path) {
        const std::optional<JournalContents> contents =
            ReadJournal(ReadBytes(QFile::decodeName(path)));
        return contents && contents->problem.isEmpty() ? contents->steps
                                                       : std::vector<JournalStep>{};
    }
    // A journal left by an editor that is gone, claimed.
    OrphanJournal Lost() const {
        {
            JournalWriter writer(Folder("lost"));
            EXPECT_TRUE(writer.Start(JournalBase{}));
            EXPECT_TRUE(writer.Append(Added(0, 10)));
        }
        std::vector<OrphanJournal> lost = ClaimOrphanJournals(Folder("lost"));
        EXPECT_EQ(lost.size(), 1u);
        return std::move(lost.front());
    }
    QStringList LostFiles() const {
        return QDir(QFile::decodeName(Folder("lost"))).entryList(QDir::Files);
    }
};

TEST_F(WorkJournalTest, BigRecordsGoOnTheirThreadInOrderWithTheOthers) {
    std::vector<QString> problems;
    WorkJournal journal(Folder("state"), [&](const QString& text) { problems.push_back(text); });
    journal.NewBase(QString());
    std::vector<JournalStep> expected;
    for (std::int64_t i = 0; i < 8; ++i) {
        // Big and small by turns, the big ones past the size written on the journal's thread.
        expected.push_back(Added(i, i % 2 == 0 ? WorkJournal::kBackgroundBytes + 100 : 10));
        journal.Done(static_cast<std::uint64_t>(i + 1), expected.back());
    }
    journal.Undone(8, [] { return JournalStep{}; });
    JournalStep undo;
    undo.kind = JournalStep::Kind::UndoLast;
    expected.push_back(undo);
    EXPECT_EQ(StepsIn(journal.Path()), expected);
    EXPECT_TRUE(problems.empty());
}

TEST_F(WorkJournalTest, TheLostJournalGoesOnceItsGroupIsOnDisk) {
    WorkJournal journal(Folder("state"), {});
    journal.NewBase(QString());
    journal.BeginGroup("journal-0123456789abcdef");
    journal.Done(1, Added(0, WorkJournal::kBackgroundBytes));
    journal.Done(2, Added(1, 10));
    ASSERT_TRUE(journal.EndGroup(Lost()));
    journal.Done(3, Added(2, 10));  // waits for the group
    EXPECT_TRUE(LostFiles().isEmpty());
    const std::vector<JournalStep> steps = StepsIn(journal.Path());
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, JournalStep::Kind::Group);
    EXPECT_EQ(steps[0].recoveredFrom, "journal-0123456789abcdef");
    EXPECT_EQ(steps[0].group,
              (std::vector<JournalStep>{Added(0, WorkJournal::kBackgroundBytes), Added(1, 10)}));
    EXPECT_EQ(steps[1], Added(2, 10));
}

// Small or big, a group that can't be written keeps the lost journal, claimed, until the work is
// let go.
TEST_F(WorkJournalTest, AGroupThatCanNotBeWrittenKeepsTheLostJournal) {
    for (const std::size_t bytes : {std::size_t{10}, WorkJournal::kBackgroundBytes}) {
        WriteBytes(dir_.filePath(u"file"_qs), "x");
        std::vector<QString> problems;
        WorkJournal journal(Folder("file/state"),
                            [&](const QString& text) { problems.push_back(text); });
        journal.NewBase(QString());
        journal.BeginGroup("journal-0123456789abcdef");
        journal.Done(1, Added(0, bytes));
        EXPECT_FALSE(journal.EndGroup(Lost()));
        journal.Done(2, Added(1, 10));
        EXPECT_EQ(LostFiles().size(), 1) << bytes;
        EXPECT_TRUE(ClaimOrphanJournals(Folder("lost")).empty()) << "claimed while kept";
        EXPECT_EQ(problems.size(), 1u);
        journal.NewBase(QString());  // the work saved, or let go
        EXPECT_TRUE(LostFiles().isEmpty()) << bytes;
    }
}

}  // namespace
