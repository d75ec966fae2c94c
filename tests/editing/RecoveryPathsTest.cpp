// Recovery off its main road: a recovered session killed again, imports, work taken back, a
// replay that doesn't fit, a journal that can't take the work, a kill during the replay.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <thread>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DictionaryFiles.h"
#include "Journal.h"
#include "RecoveryEditor.h"

namespace {

class RecoveryPathsTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    QByteArray Folder() const { return QFile::encodeName(dir_.filePath(u"state"_qs)); }
    QString File() const { return dir_.filePath(u"slovar.tvg"_qs); }
    QString List() const { return dir_.filePath(u"list.txt"_qs); }

    void SetUp() override {
        WriteBytes(File(), ScrambleText("OK") + "\r\n" + ScrambleText(W(u"КОТ,зверь")) + "\r\n" +
                               ScrambleText(W(u"ДОМ,жильё")) + "\r\n");
        WriteBytes(List(), W(u"сом,рыба\nрот,часть лица\nсалат,блюдо\nжук,насекомое\n"));
    }

    // Runs `work` in an editor of a child process that is then killed.
    void InAKilledEditor(const std::function<void(Editor&)>& work) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Editor editor(Folder());
            work(editor);
            ::kill(::getpid(), SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    // Recovers with Yes in `editor`: the one question asked.
    static QString Recover(Editor& editor, const QByteArray& folder) {
        editor.window.answers.push_back(Answer::Yes);
        editor.commands.RecoverLostWork(folder);
        EXPECT_EQ(editor.window.questions.size(), 1u);
        return editor.window.questions.empty() ? QString() : editor.window.questions.back();
    }
    QStringList Journals() const {
        return QDir(QFile::decodeName(Folder())).entryList({u"journal-*"_qs}, QDir::Files);
    }
    static std::int64_t Size(const QString& path) { return QFileInfo(path).size(); }
};

// A recovered session that redoes an import and is killed, with the file then replaced by
// another program: every word present at the kill comes back, in a new dictionary.
TEST_F(RecoveryPathsTest, ARecoveredSessionsRedoneImportComesBackWholeOntoAReplacedFile) {
    InAKilledEditor([&](Editor& editor) {
        editor.commands.OpenFile(File());
        editor.Add(u"ЛЕС;деревья");
        editor.Change(0, u"ДЫМ;от огня");
        editor.Delete(1);
    });
    InAKilledEditor([&](Editor& editor) {
        Recover(editor, Folder());
        editor.commands.Undo1Click();
        editor.commands.Undo1Click();  // the Add stays
        editor.commands.ImportFile(List());
        editor.commands.Undo1Click();
    });
    InAKilledEditor([&](Editor& editor) {
        Recover(editor, Folder());
        editor.commands.Redo1Click();  // the import is back
    });
    ASSERT_EQ(Journals().size(), 1);  // each recovered session's journal went with its recovery
    WriteBytes(File(), ScrambleText("OK") + "\r\n" + ScrambleText(W(u"ЁЖ,другой")) + "\r\n");

    Editor next(Folder());
    EXPECT_TRUE(Recover(next, Folder()).contains(u"Файл с тех пор изменён"_qs));
    EXPECT_EQ(ListsOf(next.dictionary)[5],
              (std::vector<std::string>{W(u"ЛЕС;деревья"), W(u"СОМ;рыба"), W(u"РОТ;часть лица"),
                                        W(u"ЖУК;насекомое")}));
    EXPECT_EQ(ListsOf(next.dictionary)[4], (std::vector<std::string>{W(u"САЛАТ;блюдо")}));
    EXPECT_TRUE(next.window.infos.empty());
    // One step, written once: one Ctrl+Z takes all of it back.
    EXPECT_EQ(next.state.history.count(), 1);
    next.commands.Undo1Click();
    EXPECT_EQ(next.dictionary.Count(5) + next.dictionary.Count(4), 0);
}

// An import is one record about the size of its text, comes back as one step, and an undo is a
// few bytes.
TEST_F(RecoveryPathsTest, AnImportIsOneRecordAndComesBackAsOneStep) {
    constexpr int kLines = 2000;
    std::string text;
    for (int i = 0; i < kLines; ++i) {
        std::string word;
        for (int n = i, letter = 0; letter < 5; ++letter, n /= 32) {
            word += static_cast<char>(0xE0 + n % 32);
        }
        text += word + W(u",подсказка номер ") + std::to_string(i) + '\n';
    }
    WriteBytes(List(), text);
    InAKilledEditor([&](Editor& editor) {
        editor.commands.OpenFile(File());
        editor.commands.ImportFile(List());
        editor.Add(u"ЛЕС;деревья");
        editor.commands.Undo1Click();
    });
    ASSERT_EQ(Journals().size(), 1);
    // The header, one record of the entries (with 4 bytes of length each), two small ones.
    const std::int64_t journal = Size(QFile::decodeName(Folder()) + u'/' + Journals().first());
    const auto textBytes = static_cast<std::int64_t>(text.size());
    EXPECT_LT(journal, textBytes + kLines * 4 + 1024);
    EXPECT_GT(journal, textBytes);

    Editor next(Folder());
    EXPECT_TRUE(Recover(next, Folder()).contains(u"(3 изменения в slovar.tvg"_qs));
    EXPECT_EQ(next.dictionary.Count(4), kLines);
    EXPECT_EQ(next.state.history.index(), 1);  // the import; the Add waits to be done again
    next.commands.Undo1Click();
    EXPECT_EQ(next.dictionary.Count(4), 0);
    EXPECT_EQ(next.dictionary.Count(5), 2);
    EXPECT_FALSE(next.state.Modified());
}

// Work that is all taken back changes nothing: it is never offered, and leaves no journal.
TEST_F(RecoveryPathsTest, WorkAllTakenBackIsNotOffered) {
    InAKilledEditor([&](Editor& editor) {
        editor.commands.OpenFile(File());
        editor.commands.ImportFile(List());
        editor.commands.Undo1Click();
    });
    InAKilledEditor([&](Editor& editor) {
        editor.commands.OpenFile(File());
        editor.Add(u"ЛЕС;деревья");
        editor.Change(0, u"ДЫМ;от огня");
        editor.commands.Undo1Click();
        editor.commands.Undo1Click();
        editor.commands.Redo1Click();
        editor.commands.Undo1Click();
    });
    EXPECT_TRUE(Journals().isEmpty());
    Editor next(Folder());
    next.commands.RecoverLostWork(Folder());
    EXPECT_TRUE(next.window.questions.empty());
    EXPECT_TRUE(next.window.infos.empty());
}

// A journal made by hand whose second step doesn't fit the file: nothing is replayed onto it,
// all the work's words go into a new dictionary, and the message says so.
TEST_F(RecoveryPathsTest, AReplayThatStopsPartWayPutsTheWorkIntoANewDictionary) {
    std::optional<JournalBase> base = BaseOfFile(QFile::encodeName(File()));
    ASSERT_TRUE(base);
    JournalStep add;
    add.kind = JournalStep::Kind::Add;
    add.page = 5;
    add.row = 2;
    add.after = W(u"ЛЕС;деревья");
    JournalStep change;
    change.kind = JournalStep::Kind::Change;
    change.page = 5;
    change.row = 0;
    change.before = W(u"ЖУК;не тот");
    change.after = W(u"ДЫМ;от огня");
    {
        JournalWriter writer(Folder());
        ASSERT_TRUE(writer.Start(*base));
        ASSERT_TRUE(writer.Append(add));
        ASSERT_TRUE(writer.Append(change));
    }  // left as a killed editor leaves it

    Editor next(Folder());
    EXPECT_FALSE(Recover(next, Folder()).contains(u"изменён"_qs));
    ASSERT_EQ(next.window.infos.size(), 1u);
    EXPECT_TRUE(next.window.infos[0].contains(u"шаги с 2 по 2 не подходят к словарю"_qs))
        << next.window.infos[0].toStdString();
    EXPECT_TRUE(next.window.infos[0].contains(u"в новый словарь"_qs));
    EXPECT_EQ(ListsOf(next.dictionary)[5],
              (std::vector<std::string>{W(u"ЛЕС;деревья"), W(u"ДЫМ;от огня")}));
    EXPECT_TRUE(next.state.Path().isEmpty());
    EXPECT_EQ(Journals(), QStringList{QFile::decodeName(JournalFileName(next.journal.Path()))});
}

// The lost journal stays while the running editor's journal can't take its work, claimed so that
// no other editor offers it meanwhile, and goes once the work is saved.
TEST_F(RecoveryPathsTest, TheLostJournalStaysUntilItsWorkIsSafe) {
    InAKilledEditor([&](Editor& editor) {
        editor.commands.OpenFile(File());
        editor.Add(u"ЛЕС;деревья");
    });
    WriteBytes(dir_.filePath(u"file"_qs), "x");
    // Its own journal can't be written: a file stands where its folder would be.
    Editor next(QFile::encodeName(dir_.filePath(u"file/state"_qs)));
    Recover(next, Folder());
    EXPECT_EQ(next.dictionary.Count(5), 3);
    ASSERT_EQ(next.window.infos.size(), 1u);
    EXPECT_TRUE(next.window.infos[0].startsWith(u"Работа восстановлена, но журнал"_qs));
    EXPECT_EQ(next.problems.size(), 1u);
    ASSERT_EQ(Journals().size(), 1);
    Editor third(Folder());
    third.commands.RecoverLostWork(Folder());
    EXPECT_TRUE(third.window.questions.empty());  // claimed by the editor that holds its work
    next.window.savePaths.push_back(dir_.filePath(u"saved.tvg"_qs));
    ASSERT_TRUE(next.commands.Save1Click());
    EXPECT_TRUE(Journals().isEmpty());
}

// The lost journal goes once its work is in the running editor's: a kill at any moment of a
// recovery leaves the work offered once, whole, at the next start.
TEST_F(RecoveryPathsTest, AKillDuringARecoveryLeavesTheWorkOfferedOnceWhole) {
    constexpr int kAdds = 3000;
    InAKilledEditor([&](Editor& editor) {
        editor.commands.OpenFile(File());
        for (int i = 0; i < kAdds; ++i) {
            editor.Add(u"ЛЕС;деревья");
        }
        editor.commands.Undo1Click();
    });
    const QString lost = QFile::decodeName(Folder()) + u'/' + Journals().first();
    const std::string lostBytes = ReadBytes(lost);
    // How long a recovery takes here, for the moments of the kills.
    std::chrono::nanoseconds whole{};
    {
        Editor timing(QFile::encodeName(dir_.filePath(u"timing"_qs)));
        const auto start = std::chrono::steady_clock::now();
        Recover(timing, Folder());
        whole = std::chrono::steady_clock::now() - start;
    }
    std::mt19937 random(20270103);
    for (int round = 0; round < 10; ++round) {
        // A fresh state folder holding the lost journal alone.
        const QString state = dir_.filePath(u"state"_qs + QString::number(round));
        ASSERT_TRUE(QDir().mkpath(state));
        ::chmod(QFile::encodeName(state).constData(), 0700);
        const QString copy = state + u'/' + QFileInfo(lost).fileName();
        WriteBytes(copy, lostBytes);
        ::chmod(QFile::encodeName(copy).constData(), 0600);
        const QByteArray folder = QFile::encodeName(state);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Editor editor(folder);
            editor.window.answers.push_back(Answer::Yes);
            editor.commands.RecoverLostWork(folder);
            ::pause();  // killed after the recovery at the latest
        }
        const auto wait = static_cast<std::uint64_t>(whole.count()) * 3 / 2 + 1;
        std::this_thread::sleep_for(std::chrono::nanoseconds(random() % wait));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        Editor next(QFile::encodeName(dir_.filePath(u"own"_qs) + QString::number(round)));
        EXPECT_TRUE(Recover(next, folder).contains(QString::number(kAdds + 1) + u" изменени"_qs))
            << "round " << round;
        EXPECT_EQ(next.dictionary.Count(5), 2 + kAdds - 1) << "round " << round;
        EXPECT_TRUE(next.window.infos.empty())
            << "round " << round << ": " << next.window.infos.front().toStdString();
        EXPECT_TRUE(QDir(state).entryList({u"journal-*"_qs}, QDir::Files).isEmpty());
    }
}

// A journal whose work another journal recovered (a kill after the work was in the second, before
// the first could go) is offered in the second alone.
TEST_F(RecoveryPathsTest, AJournalRecoveredIntoAnotherIsNotOfferedAgain) {
    InAKilledEditor([&](Editor& editor) {
        editor.commands.OpenFile(File());
        editor.Add(u"ЛЕС;деревья");
    });
    const QString lost = QFile::decodeName(Folder()) + u'/' + Journals().first();
    const std::string lostBytes = ReadBytes(lost);
    InAKilledEditor([&](Editor& editor) {
        Recover(editor, Folder());
        editor.Add(u"СОМ;рыба");
    });
    WriteBytes(lost, lostBytes);  // as if the kill came before it was removed
    ASSERT_EQ(Journals().size(), 2);
    // While the group is cut short (killed as it was written) the work is not in the second: the
    // first is offered, the second goes without a word.
    QString second;
    for (const QString& name : Journals()) {
        second = name != QFileInfo(lost).fileName() ? name : second;
    }
    second = QFile::decodeName(Folder()) + u'/' + second;
    const std::string secondBytes = ReadBytes(second);
    const std::optional<std::size_t> groupEnd = JournalFirstRecordEnd(secondBytes);
    ASSERT_TRUE(groupEnd);
    WriteBytes(second, secondBytes.substr(0, *groupEnd - 3));
    {
        Editor cut(QFile::encodeName(dir_.filePath(u"cut"_qs)));
        cut.window.answers.push_back(Answer::No);
        cut.commands.RecoverLostWork(Folder());
        ASSERT_EQ(cut.window.questions.size(), 1u);
        EXPECT_TRUE(cut.window.questions[0].contains(u"(1 изменение"_qs));
        EXPECT_TRUE(cut.window.infos.empty());
        EXPECT_TRUE(Journals().isEmpty());
    }
    WriteBytes(lost, lostBytes);
    WriteBytes(second, secondBytes);
    ::chmod(QFile::encodeName(lost).constData(), 0600);
    ::chmod(QFile::encodeName(second).constData(), 0600);
    Editor next(Folder());
    EXPECT_TRUE(Recover(next, Folder()).contains(u"(2 изменения"_qs));
    EXPECT_EQ(ListsOf(next.dictionary)[5],
              (std::vector<std::string>{W(u"КОТ;зверь"), W(u"ДОМ;жильё"), W(u"ЛЕС;деревья"),
                                        W(u"СОМ;рыба")}));
    EXPECT_EQ(Journals().size(), 1);  // the running editor's own
}

// The work applies to the bytes the editor read: a file rewritten by another program right after
// the Open, before any step, is no base for it.
TEST_F(RecoveryPathsTest, TheWorkIsOnTheBytesReadNotOnWhatTheFileHoldsLater) {
    const std::string other = ScrambleText("OK") + "\r\n" + ScrambleText(W(u"ЖУК,жучок")) + "\r\n" +
                              ScrambleText(W(u"ДОМ,жильё")) + "\r\n";
    ASSERT_EQ(other.size(), ReadBytes(File()).size());
    InAKilledEditor([&](Editor& editor) {
        editor.commands.OpenFile(File());
        WriteBytes(File(), other);  // the same size, other bytes
        editor.Add(u"ЛЕС;деревья");
    });
    Editor next(Folder());
    EXPECT_TRUE(Recover(next, Folder()).contains(u"Файл с тех пор изменён"_qs));
    EXPECT_EQ(ListsOf(next.dictionary)[5], (std::vector<std::string>{W(u"ЛЕС;деревья")}));
    EXPECT_EQ(ReadBytes(File()), other);
}

// Checking a big file can be stopped: nothing is asked, and the work waits for a later start.
TEST_F(RecoveryPathsTest, ACheckOfTheFileStoppedLeavesTheWorkForLater) {
    InAKilledEditor([&](Editor& editor) {
        editor.commands.OpenFile(File());
        editor.Add(u"ЛЕС;деревья");
    });
    struct StoppingWindow : ScriptedWindow {
        bool ProgressStopped() override { return true; }
    };
    Editor next(Folder());
    StoppingWindow window;
    DictionaryCommands commands(next.dictionary, next.state, window);
    commands.RecoverLostWork(Folder());
    EXPECT_TRUE(window.questions.empty());
    EXPECT_EQ(Journals().size(), 1);
    Editor later(Folder());
    EXPECT_TRUE(Recover(later, Folder()).contains(u"(1 изменение"_qs));
}

}  // namespace
