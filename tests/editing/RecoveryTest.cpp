// The journal of the work since the last save, through the commands: what a killed editor did is
// offered at the next start and comes back as it was.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <deque>
#include <functional>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The state folder holding what an editor killed long ago, and a few other things, left: a
// journal of one step on a new dictionary (or on `file`).
std::string OneStepJournal(const JournalBase& base = JournalBase{}) {
    JournalStep step;
    step.page = 5;
    step.after = W(u"ЛЕС;деревья");
    return *JournalHeaderBytes(base) + *JournalStepBytes(step);
}

// Thousands of journals, most of them unreadable for reasons of every kind: one message names
// them, before the questions, and each readable one is asked about.
TEST_F(RecoveryTest, ThousandsOfUnreadableJournalsAreNamedInOneMessage) {
    const QString folder = QFile::decodeName(Folder());
    ASSERT_EQ(::mkdir(Folder().constData(), 0700), 0);
    const auto name = [&](int i) {
        return folder + u"/journal-"_qs + QString::number(i, 16).rightJustified(16, u'0');
    };
    const std::string good = OneStepJournal();
    std::string damaged = good;
    damaged[30] ^= 0x01;  // in the base's payload
    std::string otherVersion = good;
    otherVersion[8] = static_cast<char>(kJournalVersion + 1);
    constexpr int kGood = 1500;
    constexpr int kUnreadable = 1800;
    int i = 0;
    for (; i < kGood; ++i) {
        WriteBytes(name(i), good);
    }
    for (int bad = 0; bad < kUnreadable; ++bad, ++i) {
        const QByteArray path = QFile::encodeName(name(i));
        switch (bad % 5) {
            case 0:
                WriteBytes(name(i), "garbage");
                break;
            case 1:
                WriteBytes(name(i), good.substr(0, 20));  // cut inside the base
                break;
            case 2:
                WriteBytes(name(i), damaged);
                break;
            case 3:
                ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
                break;
            case 4:
                ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
                break;
        }
    }
    // Neither named nor offered: one of another version is left for its editor, an empty one
    // goes.
    const QString other = name(i++);
    WriteBytes(other, otherVersion);
    WriteBytes(name(i++), "");

    Editor next(Folder());
    next.window.answers.assign(kGood, Answer::No);
    next.commands.RecoverLostWork(Folder());
    ASSERT_EQ(next.window.infos.size(), 1u);
    const QString message = next.window.infos[0];
    EXPECT_EQ(next.window.shown.front(), message);  // before the first question
    const QStringList lines = message.split(u'\n');
    ASSERT_EQ(lines.size(), 12) << message.toStdString();
    EXPECT_EQ(lines[0], u"Журналы несохранённой работы не читаются (всего 1800):"_qs);
    EXPECT_EQ(lines[11], u"и ещё 1790."_qs);
    EXPECT_EQ(lines[1], name(kGood) + u": это не журнал tvgedit"_qs);
    EXPECT_EQ(lines[2], name(kGood + 1) + u": заголовок журнала оборван"_qs);
    EXPECT_EQ(lines[3], name(kGood + 2) + u": заголовок журнала повреждён"_qs);
    EXPECT_EQ(lines[4], name(kGood + 3) + u": не обычный файл"_qs);
    EXPECT_EQ(lines[5], name(kGood + 4) + u": не обычный файл"_qs);
    ASSERT_EQ(next.window.questions.size(), static_cast<std::size_t>(kGood));
    for (const QString& question : next.window.questions) {
        ASSERT_TRUE(question.startsWith(
            u"Найдена несохранённая работа (1 изменение в новом словаре от "_qs))
            << question.toStdString();
    }
    // Declined and unreadable journals went; the other version's, the FIFOs and the folders
    // stay.
    EXPECT_EQ(Journals(), QStringList{QFileInfo(other).fileName()});
    EXPECT_EQ(
        QDir(folder)
            .entryList({u"journal-*"_qs}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
            .size(),
        1 + 2 * kUnreadable / 5);
}

// A state folder, or a journal in it, that someone else could have written is not trusted with
// the work, as ssh refuses a key file that others can write: nothing of it is offered, and the
// editor says why, once.
struct UntrustedCase {
    const char* name;
    bool folder;     // the folder is refused (else one journal in it)
    bool needsRoot;  // to make a file another user's
    // Makes the folder at `folder` (its parent exists) holding the journal at `journal`.
    std::function<void(const QByteArray& folder, const QByteArray& journal,
                       const std::string& bytes)>
        make;
    const char16_t* why;  // how the message ends
};

constexpr uid_t kNobody = 65534;

void MakeFolder(const QByteArray& folder, mode_t mode) {
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    ASSERT_EQ(::chmod(folder.constData(), mode), 0);
}

void MakeJournal(const QByteArray& journal, const std::string& bytes, mode_t mode) {
    WriteBytes(QFile::decodeName(journal), bytes);
    ASSERT_EQ(::chmod(journal.constData(), mode), 0);
}

const UntrustedCase kUntrustedCases[] = {
    {"AnotherUsersFolderOpenToAll", true, true,
     [](const QByteArray& folder, const QByteArray& journal, const std::string& bytes) {
         MakeFolder(folder, 0777);
         MakeJournal(journal, bytes, 0600);
         ASSERT_EQ(::chown(journal.constData(), kNobody, kNobody), 0);
         ASSERT_EQ(::chown(folder.constData(), kNobody, kNobody), 0);
     },
     u" принадлежит другому пользователю: журналы несохранённой работы в ней не читаются и не "
     u"пишутся."},
    {"AnotherUsersFolder", true, true,
     [](const QByteArray& folder, const QByteArray& journal, const std::string& bytes) {
         MakeFolder(folder, 0700);
         MakeJournal(journal, bytes, 0600);
         ASSERT_EQ(::chown(folder.constData(), kNobody, kNobody), 0);
     },
     u" принадлежит другому пользователю: журналы несохранённой работы в ней не читаются и не "
     u"пишутся."},
    {"AFolderOpenToAll", true, false,
     [](const QByteArray& folder, const QByteArray& journal, const std::string& bytes) {
         MakeFolder(folder, 0777);
         MakeJournal(journal, bytes, 0600);
     },
     u" доступна для записи другим: журналы несохранённой работы в ней не читаются и не "
     u"пишутся."},
    {"AFolderTheGroupCanWrite", true, false,
     [](const QByteArray& folder, const QByteArray& journal, const std::string& bytes) {
         MakeFolder(folder, 0770);
         MakeJournal(journal, bytes, 0600);
     },
     u" доступна для записи другим: журналы несохранённой работы в ней не читаются и не "
     u"пишутся."},
    {"ALinkInPlaceOfTheFolder", true, false,
     [](const QByteArray& folder, const QByteArray& journal, const std::string& bytes) {
         const QByteArray real = folder + "-real";
         MakeFolder(real, 0700);
         MakeJournal(real + journal.mid(folder.size()), bytes, 0600);
         ASSERT_EQ(::symlink(real.constData(), folder.constData()), 0);
     },
     u" — символическая ссылка: журналы несохранённой работы в ней не читаются и не пишутся."},
    {"AJournalOpenToAll", false, false,
     [](const QByteArray& folder, const QByteArray& journal, const std::string& bytes) {
         MakeFolder(folder, 0700);
         MakeJournal(journal, bytes, 0666);
     },
     u" доступен для записи другим: он не предлагается для восстановления."},
    {"AnotherUsersJournal", false, true,
     [](const QByteArray& folder, const QByteArray& journal, const std::string& bytes) {
         MakeFolder(folder, 0700);
         MakeJournal(journal, bytes, 0600);
         ASSERT_EQ(::chown(journal.constData(), kNobody, kNobody), 0);
     },
     u" принадлежит другому пользователю: он не предлагается для восстановления."},
    {"ALinkInPlaceOfAJournal", false, false,
     [](const QByteArray& folder, const QByteArray& journal, const std::string& bytes) {
         MakeFolder(folder, 0700);
         MakeJournal(folder + "-elsewhere", bytes, 0600);
         ASSERT_EQ(::symlink((folder + "-elsewhere").constData(), journal.constData()), 0);
     },
     u" — символическая ссылка: он не предлагается для восстановления."},
};

void PrintTo(const UntrustedCase& c, std::ostream* out) {
    *out << c.name;
}

class UntrustedStateTest : public RecoveryTest,
                           public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(UntrustedStateTest, IsNeitherReadNorWrittenAndTheUserIsToldWhyOnce) {
    const UntrustedCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a file another user's";
    }
    const QByteArray journal = Folder() + "/journal-00000000000000aa";
    WriteBytes(dir_.filePath(u"victim.tvg"_qs), ScrambleText("OK") + "\r\n");
    const std::string bytes =
        OneStepJournal(*BaseOfFile(QFile::encodeName(dir_.filePath(u"victim.tvg"_qs))));
    ASSERT_NO_FATAL_FAILURE(c.make(Folder(), journal, bytes));
    struct stat planted {};
    ASSERT_EQ(::lstat(journal.constData(), &planted), 0);

    Editor next(Folder());
    next.window.answers.push_back(Answer::Yes);
    next.commands.RecoverLostWork(Folder());
    EXPECT_TRUE(next.window.questions.empty());  // not «1 изменение в victim.tvg»
    const QString named = QFile::decodeName(c.folder ? Folder() : journal);
    EXPECT_EQ(next.window.infos, std::vector<QString>{(c.folder ? u"Папка "_qs : u"Журнал "_qs) +
                                                      named + QString::fromUtf16(c.why)});
    EXPECT_EQ(next.dictionary.Count(5), 0);

    next.Add(u"ДОМ;жильё");
    next.Add(u"СОМ;рыба");
    EXPECT_EQ(next.dictionary.Count(5), 2);
    if (c.folder) {
        // Its own journal is not made there either: said once, in the status bar.
        ASSERT_EQ(next.problems.size(), 1u);
        EXPECT_EQ(next.problems[0],
                  WorkJournal::ProblemText(
                      EPERM, u"папка "_qs + named + QString::fromUtf16(c.why).section(u':', 0, 0)));
        EXPECT_TRUE(next.journal.Path().isEmpty());
        EXPECT_EQ(Journals(), QStringList{u"journal-00000000000000aa"_qs});
    } else {
        EXPECT_TRUE(next.problems.empty());
        EXPECT_EQ(Journals().size(), 2);  // its own, and that one
        EXPECT_EQ(QFileInfo(QFile::decodeName(next.journal.Path())).path(),
                  QFile::decodeName(Folder()));
    }
    // The untrusted journal is left as it was.
    struct stat after {};
    ASSERT_EQ(::lstat(journal.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    EXPECT_EQ(ReadBytes(QFile::decodeName(journal)), bytes);
}

INSTANTIATE_TEST_SUITE_P(States, UntrustedStateTest, ::testing::ValuesIn(kUntrustedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// More journals than the editor may hold open at once: the oldest are offered, with descriptors
// left to open the file recovered, and the rest wait for the next start, said so.
TEST_F(RecoveryTest, MoreJournalsThanDescriptorsLeaveTheRestForTheNextStart) {
    ASSERT_EQ(::mkdir(Folder().constData(), 0700), 0);
    const std::string bytes = OneStepJournal(*BaseOfFile(QFile::encodeName(File())));
    constexpr int kJournals = 400;
    for (int i = 0; i < kJournals; ++i) {
        WriteBytes(QFile::decodeName(Folder()) + u"/journal-"_qs +
                       QString::number(i, 16).rightJustified(16, u'0'),
                   bytes);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit limit = {256, 256};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ::_exit(10);
        }
        Editor first(Folder());
        first.window.answers.push_back(Answer::Yes);  // the rest are dropped
        first.commands.RecoverLostWork(Folder());
        const std::size_t asked = first.window.questions.size();
        const bool toldOnce =
            first.window.infos.size() == 1 &&
            first.window.infos[0].endsWith(QString::number(kJournals - asked) +
                                           u" из них будут предложены при следующем запуске."_qs);
        const bool recovered =
            first.state.Path() == File() &&
            ListsOf(first.dictionary)[5] ==
                std::vector<std::string>{W(u"ЛЕС;деревья"), W(u"КОТ;зверь"), W(u"ДОМ;жильё")};
        ::_exit(asked == 0 || asked >= kJournals ? 11 : !toldOnce ? 12 : !recovered ? 13 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const qsizetype left = Journals().size();
    EXPECT_GT(left, 0);
    Editor next(Folder());
    next.commands.RecoverLostWork(Folder());
    EXPECT_TRUE(next.window.infos.empty());
    EXPECT_EQ(next.window.questions.size(), static_cast<std::size_t>(left));
}
