// The journal of the work since the last save, through the commands: what a killed editor did is
// offered at the next start and comes back as it was.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <deque>
#include <optional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DictionaryCommands.h"
#include "DictionaryFiles.h"
#include "SafeFile.h"
#include "TestText.h"
#include "WorkJournal.h"

#include "RecoveryEditor.h"

namespace {

// The work every test does on a file of two entries: each kind of step, an undo past the save
// made before it, and a step taken back last so that a redo waits.
void Work(Editor& editor, const QString& saveAs) {
    editor.Add(u"ЛЕС;деревья");
    editor.Delete(0);
    if (!saveAs.isEmpty()) {
        editor.window.savePaths.push_back(saveAs);
        editor.window.answers.push_back(Answer::Yes);
        ASSERT_TRUE(editor.commands.Save1Click());
    }
    editor.Change(0, u"ДЫМ;от огня");
    editor.commands.Undo1Click();
    editor.commands.Redo1Click();
    editor.commands.Undo1Click();
    editor.commands.Undo1Click();  // past the save, when there was one
    editor.Add(u"СОМ;рыба");
    editor.Add(u"РОТ;часть лица");
    editor.commands.Undo1Click();
}

class RecoveryTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    QByteArray Folder() const { return QFile::encodeName(dir_.filePath(u"state"_qs)); }
    QString File() const { return dir_.filePath(u"slovar.tvg"_qs); }

    void SetUp() override {
        WriteBytes(File(), ScrambleText("OK") + "\r\n" + ScrambleText(W(u"КОТ,зверь")) + "\r\n" +
                               ScrambleText(W(u"ДОМ,жильё")) + "\r\n");
    }

    // An editor that opens the file, works, and is killed before it can end normally.
    void WorkAndDie(const QString& saveAs = QString()) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Editor editor(Folder());
            editor.commands.OpenFile(File());
            Work(editor, saveAs);
            ::kill(::getpid(), SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }

    QStringList Journals() const {
        return QDir(QFile::decodeName(Folder())).entryList({u"journal-*"_qs}, QDir::Files);
    }
};

}  // namespace

TEST_F(RecoveryTest, AKilledEditorsWorkComesBackWithItsHistory) {
    WorkAndDie();
    ASSERT_EQ(Journals().size(), 1);
    // The same work by an editor that lives: what recovery must give back.
    Editor alive(QFile::encodeName(dir_.filePath(u"other"_qs)));
    alive.commands.OpenFile(File());
    Work(alive, QString());

    Editor next(Folder());
    next.window.answers.push_back(Answer::Yes);
    next.commands.RecoverLostWork(Folder());
    ASSERT_EQ(next.window.questions.size(), 1u);
    EXPECT_TRUE(next.window.questions[0].startsWith(
        u"Найдена несохранённая работа (10 изменений в slovar.tvg от "_qs))
        << next.window.questions[0].toStdString();
    EXPECT_TRUE(next.window.questions[0].endsWith(u"). Восстановить?"_qs));
    EXPECT_TRUE(next.window.infos.empty());
    EXPECT_EQ(ListsOf(next.dictionary), ListsOf(alive.dictionary));
    EXPECT_TRUE(next.state.Modified());
    EXPECT_EQ(next.state.Path(), File());
    EXPECT_EQ(next.state.history.count(), alive.state.history.count());
    EXPECT_EQ(next.state.history.index(), alive.state.history.index());
    next.commands.Redo1Click();  // the step taken back last comes again
    alive.commands.Redo1Click();
    EXPECT_EQ(ListsOf(next.dictionary), ListsOf(alive.dictionary));
    // Answered: offered no more; the running editor's journal holds the work now.
    EXPECT_EQ(Journals().size(), 1);
    Editor third(Folder());
    third.commands.RecoverLostWork(Folder());
    EXPECT_TRUE(third.window.questions.empty());  // the second editor's is held
}

TEST_F(RecoveryTest, WorkOnAFileChangedSinceGoesIntoANewDictionary) {
    WorkAndDie();
    WriteBytes(File(), ScrambleText("OK") + "\r\n" + ScrambleText(W(u"ЖУК,x")) + "\r\n");
    Editor next(Folder());
    next.window.answers.push_back(Answer::Yes);
    next.commands.RecoverLostWork(Folder());
    ASSERT_EQ(next.window.questions.size(), 1u);
    EXPECT_TRUE(next.window.questions[0].contains(u"Файл с тех пор изменён"_qs));
    // The entries the work added or changed and did not take back, nothing replayed onto the
    // file's new bytes.
    EXPECT_EQ(ListsOf(next.dictionary)[5],
              (std::vector<std::string>{W(u"ЛЕС;деревья"), W(u"СОМ;рыба")}));
    EXPECT_TRUE(next.state.Path().isEmpty());
    EXPECT_TRUE(next.state.Modified());
    EXPECT_EQ(ReadBytes(File()), ScrambleText("OK") + "\r\n" + ScrambleText(W(u"ЖУК,x")) + "\r\n");
}

TEST_F(RecoveryTest, AfterASaveOnlyTheWorkSinceIsJournaledAndAnUndoPastItComesBack) {
    WorkAndDie(File());  // saved midway, then undone past the save
    Editor next(Folder());
    next.window.answers.push_back(Answer::Yes);
    next.commands.RecoverLostWork(Folder());
    ASSERT_EQ(next.window.questions.size(), 1u);
    // The commands since the work was last back at the saved state: the undo past the save, two
    // Adds and an undo.
    EXPECT_TRUE(next.window.questions[0].contains(u"(4 изменения в slovar.tvg"_qs))
        << next.window.questions[0].toStdString();
    EXPECT_TRUE(next.window.infos.empty());
    EXPECT_EQ(ListsOf(next.dictionary)[5],
              (std::vector<std::string>{W(u"КОТ;зверь"), W(u"ДОМ;жильё"), W(u"ЛЕС;деревья"),
                                        W(u"СОМ;рыба")}));
    next.commands.Redo1Click();
    EXPECT_EQ(ListsOf(next.dictionary)[5].back(), W(u"РОТ;часть лица"));
    // Declined: the journal goes, and the file stays as saved.
    WorkAndDie();
    Editor declining(QFile::encodeName(dir_.filePath(u"other"_qs)));
    declining.window.answers.push_back(Answer::No);
    declining.commands.RecoverLostWork(Folder());
    EXPECT_EQ(declining.window.questions.size(), 1u);
    EXPECT_EQ(Journals().size(), 1);  // only the running editor's own
}

TEST_F(RecoveryTest, TheStepsOfADamagedJournalThatCanBeReadComeBack) {
    WorkAndDie();
    const QString journal = QFile::decodeName(Folder()) + u'/' + Journals().first();
    const std::string bytes = ReadBytes(journal);
    WriteBytes(journal, bytes.substr(0, bytes.size() - 3));  // the last record cut
    Editor next(Folder());
    next.window.answers.push_back(Answer::Yes);
    next.commands.RecoverLostWork(Folder());
    ASSERT_EQ(next.window.questions.size(), 1u);
    EXPECT_TRUE(next.window.questions[0].contains(u"(9 изменений"_qs));
    ASSERT_EQ(next.window.infos.size(), 1u);
    EXPECT_TRUE(next.window.infos[0].startsWith(u"Восстановлено не всё: "_qs));
    EXPECT_EQ(
        ListsOf(next.dictionary)[5],
        (std::vector<std::string>{W(u"КОТ;зверь"), W(u"ДОМ;жильё"), W(u"ЛЕС;деревья"),
                                  W(u"СОМ;рыба"), W(u"РОТ;часть лица")}));  // the last Undo was cut
    // A journal that is no journal is named and dropped; the editor goes on.
    WriteBytes(QFile::decodeName(Folder()) + u"/journal-0000000000000000"_qs, "garbage");
    Editor third(Folder());
    third.commands.RecoverLostWork(Folder());
    EXPECT_TRUE(third.window.questions.empty());
    ASSERT_EQ(third.window.infos.size(), 1u);
    EXPECT_TRUE(third.window.infos[0].contains(u"не читается"_qs));
}

TEST_F(RecoveryTest, SaveNewAndOpenLeaveNoJournalAndNoLeaves) {
    Editor editor(Folder());
    editor.Add(u"ЛЕС;деревья");
    EXPECT_EQ(Journals().size(), 1);
    editor.window.savePaths.push_back(dir_.filePath(u"new.tvg"_qs));
    ASSERT_TRUE(editor.commands.Save1Click());
    EXPECT_TRUE(Journals().isEmpty());
    editor.Add(u"СОМ;рыба");
    EXPECT_EQ(Journals().size(), 1);
    editor.window.answers.push_back(Answer::No);
    editor.commands.New1Click();
    EXPECT_TRUE(Journals().isEmpty());
    editor.Add(u"РОТ;рот");
    editor.window.answers.push_back(Answer::No);
    editor.commands.OpenFile(File());
    EXPECT_TRUE(Journals().isEmpty());
    editor.Add(u"ЖУК;x");
    editor.journal.Close();  // the normal end
    EXPECT_TRUE(Journals().isEmpty());
    EXPECT_TRUE(editor.problems.empty());
}

TEST(RecoveryQuestionTest, CountsInRussian) {
    for (const auto& [steps, word] :
         std::vector<std::pair<std::size_t, QString>>{{1, u"изменение"_qs},
                                                      {3, u"изменения"_qs},
                                                      {5, u"изменений"_qs},
                                                      {11, u"изменений"_qs},
                                                      {21, u"изменение"_qs},
                                                      {104, u"изменения"_qs},
                                                      {112, u"изменений"_qs}}) {
        EXPECT_TRUE(DictionaryCommands::RecoveryQuestion(steps, QString(), 0, false)
                        .contains(QString::number(steps) + u' ' + word + u" в новом словаре"_qs))
            << steps;
    }
}

// A journal that can't be written says so once; editing goes on.
TEST_F(RecoveryTest, AJournalThatCanNotBeWrittenIsSaidOnce) {
    WriteBytes(dir_.filePath(u"file"_qs), "x");
    Editor editor(QFile::encodeName(dir_.filePath(u"file/state"_qs)));  // no folder can be there
    editor.Add(u"ЛЕС;деревья");
    editor.Add(u"СОМ;рыба");
    ASSERT_EQ(editor.problems.size(), 1u);
    EXPECT_TRUE(
        editor.problems[0].startsWith(u"Не удаётся записать журнал несохранённой работы ("_qs));
    EXPECT_EQ(editor.dictionary.Count(5), 2);
    EXPECT_TRUE(editor.state.Modified());
}

// An import is journaled with one sync, and its undo too: what a killed editor imported comes
// back.
TEST_F(RecoveryTest, AnImportAndItsUndoComeBack) {
    WriteBytes(dir_.filePath(u"list.txt"_qs), W(u"сом,рыба\nрот,рот\nсалат,блюдо\n"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Editor editor(Folder());
        editor.commands.OpenFile(File());
        editor.commands.ImportFile(dir_.filePath(u"list.txt"_qs));
        editor.commands.ImportFile(dir_.filePath(u"list.txt"_qs));
        editor.commands.Undo1Click();  // the second import
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    Editor next(Folder());
    next.window.answers.push_back(Answer::Yes);
    next.commands.RecoverLostWork(Folder());
    ASSERT_EQ(next.window.questions.size(), 1u);
    EXPECT_TRUE(next.window.infos.empty());
    EXPECT_EQ(ListsOf(next.dictionary)[5],
              (std::vector<std::string>{W(u"КОТ;зверь"), W(u"ДОМ;жильё"), W(u"СОМ;рыба"),
                                        W(u"РОТ;рот")}));
    EXPECT_EQ(ListsOf(next.dictionary)[4], (std::vector<std::string>{W(u"САЛАТ;блюдо")}));
    next.commands.Redo1Click();  // the second import's words, one step of them at least
    EXPECT_GT(next.dictionary.Count(5) + next.dictionary.Count(4), 5);
}

// A save in place killed half-way: Open says so and offers the old content back.
TEST_F(RecoveryTest, OpenOffersTheOldContentOfASaveCutShort) {
    // Two names of one file: it is saved in place.
    ASSERT_EQ(::link(QFile::encodeName(File()).constData(),
                     QFile::encodeName(dir_.filePath(u"link.tvg"_qs)).constData()),
              0);
    const std::string old = ReadBytes(File());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SafeFileWriter writer(QFile::encodeName(File()), SafeFileWriter::Existing::Replace);
        if (writer.Open() && writer.Write(std::string(100000, 'x'))) {
            ::kill(::getpid(), SIGKILL);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    Editor editor(Folder());
    editor.window.answers.push_back(Answer::Yes);
    editor.commands.OpenFile(File());
    ASSERT_EQ(editor.window.questions.size(), 1u);
    EXPECT_TRUE(editor.window.questions[0].endsWith(DictionaryCommands::RestoreQuestion()));
    EXPECT_TRUE(editor.window.questions[0].startsWith(u"Сохранение файла"_qs))
        << editor.window.questions[0].toStdString();
    EXPECT_TRUE(editor.window.infos.empty());
    EXPECT_EQ(ReadBytes(File()), old);
    EXPECT_EQ(ListsOf(editor.dictionary)[5],
              (std::vector<std::string>{W(u"КОТ;зверь"), W(u"ДОМ;жильё")}));
    EXPECT_EQ(editor.state.Path(), File());
}
