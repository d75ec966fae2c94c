/*
 * Plays whole user sessions against DictionaryCommands with a window that is a script instead of a
 * screen. Each test fills queues with the answers, paths and dialog results the user will give,
 * calls a command's click method, then checks the dictionary, the unsaved state and the window's
 * record of what was asked and shown. The queues are used up from the front, so answers must be
 * queued in the order the command will ask. A question, file choice or word dialog that finds its
 * queue empty fails the test, which makes an unexpected prompt show up even where no line checks
 * for it. Files are real ones in a temporary folder, so the overwrite and outside-change tests
 * depend on what is truly on disk.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "DictionaryCommands.h"
#include "DictionaryFiles.h"
#include "TestText.h"

namespace {

// A window that plays the user's scripted answers and records what the commands did.
class FakeWindow : public WindowOperations {
public:
    // The tests choose words to fit the page: page 3 asks for 7 letters and page 5 for 3, and the
    // thirteen-letter words go to page 0, where each test starts.
    PageIndex page = 0;
    // A page without a key here has no selection. The fake leaves the map alone when rows come and
    // go, so a test sets the selection itself, and it stays put after a delete.
    std::map<PageIndex, int> selected;
    std::deque<Answer> answers;
    std::deque<std::optional<QString>> openPaths;
    std::deque<std::optional<QString>> savePaths;
    std::deque<std::optional<WordFields>> dialogResults;  // nothing: the user cancels

    std::vector<QString> questions;
    std::vector<QString> infos;
    std::vector<WordFields> dialogShown;
    std::map<CommandControl, bool> enabled;
    int refreshes = 0;  // counted at the FocusList that starts every refresh
    int aboutShown = 0;
    int closeRequests = 0;
    // Must be set before any command closes the window, because CloseMainWindow calls through it.
    // The commands need the window to be built, so the window learns of them afterwards.
    DictionaryCommands* commands = nullptr;
    bool closed = false;

    std::deque<bool> lineProblemAnswers;  // true: OK, false: skip the rest; OK when empty
    std::vector<const char*> calls;       // the operations that act, in order

    PageIndex CurrentPageIndex() const override { return page; }
    int SelectedRow(PageIndex p) const override {
        const auto it = selected.find(p);
        return it == selected.end() ? -1 : it->second;
    }
    void FocusList(PageIndex) override {
        ++refreshes;
        calls.push_back("FocusList");
    }
    // Keeps the last state told for each control. Setting one control twice still leaves one key,
    // so the size of the map is the number of different controls that were set.
    void SetCommandEnabled(CommandControl control, bool on) override {
        enabled[control] = on;
        calls.push_back("SetCommandEnabled");
    }
    std::optional<QString> ChooseOpenFile() override {
        calls.push_back("ChooseOpenFile");
        return Next(openPaths);
    }
    std::optional<QString> ChooseSaveFile() override {
        calls.push_back("ChooseSaveFile");
        return Next(savePaths);
    }
    // Looks at the real disk, so a test gets an overwrite question by writing the file beforehand,
    // not by scripting anything here.
    bool FileExists(const QString& path) const override { return QFileInfo::exists(path); }
    // Runs while a dialog or question is open, as the window's timers and threads may.
    std::function<void()> whileModal;

    // The hook runs first, while the command is waiting, then the fields are recorded as the
    // command filled them in, before any answer overwrites them. Only the word and the hint come
    // back from the script; the required length and the repeat counter stay the command's own,
    // which is why scripted results can carry 0 as the length. The length of the word is not
    // checked here. On cancel the fields stay untouched.
    bool RunWordDialog(WordFields& fields) override {
        calls.push_back("RunWordDialog");
        if (whileModal) {
            whileModal();
        }
        dialogShown.push_back(fields);
        const std::optional<WordFields> result = Next(dialogResults);
        if (!result) {
            return false;
        }
        fields.word = result->word;
        fields.hint = result->hint;
        return true;
    }
    // Closing calls straight back into FormClose, so the save prompt and its answers are played
    // before this returns. The result tells whether the window may close.
    void CloseMainWindow() override {
        calls.push_back("CloseMainWindow");
        ++closeRequests;
        closed = commands->FormClose();
    }
    void ShowAboutBox() override {
        calls.push_back("ShowAboutBox");
        ++aboutShown;
    }
    void ShowInfo(const QString& text) override {
        calls.push_back("ShowInfo");
        infos.push_back(text);
    }
    // Unlike the other scripted answers, an empty queue here means OK and is no failure, so a test
    // that doesn't care about malformed lines scripts nothing. The text goes to the same record as
    // ShowInfo.
    bool ShowLineProblem(const QString& text) override {
        calls.push_back("ShowLineProblem");
        infos.push_back(text);
        if (lineProblemAnswers.empty()) {
            return true;
        }
        const bool more = lineProblemAnswers.front();
        lineProblemAnswers.pop_front();
        return more;
    }
    void ShowEntry(PageIndex page, int row) override {
        calls.push_back("ShowEntry");
        shownPage = page;
        shownRow = row;
    }
    PageIndex shownPage = -1;
    int shownRow = -2;

    // The question is recorded even when no answer is left. ADD_FAILURE doesn't end the test, so
    // the command still needs an answer, and None is the one that, at the save, delete and
    // overwrite prompts, leaves things as they are.
    Answer AskYesNo(const QString& text) override {
        calls.push_back("AskYesNo");
        if (whileModal) {
            whileModal();
        }
        questions.push_back(text);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question " << text.toStdString();
            return Answer::None;
        }
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // Every control follows the selection of the current list.
    bool ControlsFollowSelection() const {
        // Without this check a refresh that forgot a control would pass, since the loop below sees
        // only the controls that were set.
        if (enabled.size() != std::size(kSelectionControls)) {
            return false;
        }
        for (const auto& [control, on] : enabled) {
            if (on != (SelectedRow(page) >= 0)) {
                return false;
            }
        }
        return true;
    }

private:
    // Every queue read through here holds optionals, so T{} is an empty one: after reporting the
    // failure, a script that ran out acts as if the user cancelled.
    template <typename T>
    T Next(std::deque<T>& queue) {
        if (queue.empty()) {
            ADD_FAILURE() << "the script has no answer left";
            return T{};
        }
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};

// Gives each test a fresh dictionary, history, window and temporary folder, with FormCreate
// already run.
class CommandsTest : public ::testing::Test {
protected:
    // The window gets its pointer before FormCreate runs, so that a command may call back from the
    // start.
    CommandsTest() : commands_(dictionary_, state_, window_) {
        window_.commands = &commands_;
        commands_.FormCreate();
    }

    // The folder is removed with the fixture, so files of one test never meet those of another.
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // Adds one word on the current page through the dialog.
    void AddWord(std::u16string_view word, std::u16string_view hint) {
        // Goes through the real Add command, so each call also leaves a dialog in dialogShown, a
        // refresh in the count and unsaved work in the history. Tests that look at a later command
        // alone call setClean after it.
        window_.dialogResults.push_back(WordFields{W(word), W(hint), 0});
        commands_.Add1Click();
    }

    int Total() const {
        int total = 0;
        for (PageIndex page = 0; page < kPageCount; ++page) {
            total += dictionary_.Count(page);
        }
        return total;
    }

    // The order of these members matters: commands_ is built from references to the three above
    // it, so it must come after them, and it is destroyed before them.
    QTemporaryDir dir_;
    Dictionary dictionary_;
    CommandState state_;
    FakeWindow window_;
    DictionaryCommands commands_;
};

// A filter applied anew while the dialog or the question is open (the spelling check's verdicts
// arriving) moves or hides the row: the command still acts on the entry the user chose.
TEST_F(CommandsTest, ChangeAndDeleteActOnTheEntryChosenWhateverTheListShowsMeanwhile) {
    window_.page = 5;
    AddWord(u"КОТ", u"зверь");
    AddWord(u"ДОМ", u"жильё");
    AddWord(u"ЛЕС", u"деревья");
    window_.selected[5] = 1;
    // The selection vanishes while the dialog is open. A command that read the selected row again
    // after the dialog would find -1 and change nothing; ДОМ at row 1 must still become ДЫМ.
    window_.whileModal = [this] { window_.selected.erase(5); };
    window_.dialogResults.push_back(WordFields{W(u"ДЫМ"), W(u"от огня"), 0});
    commands_.Change1Click();
    EXPECT_EQ(ListsOf(dictionary_)[5],
              (std::vector<std::string>{W(u"КОТ;зверь"), W(u"ДЫМ;от огня"), W(u"ЛЕС;деревья")}));
    window_.selected[5] = 2;
    // Now the selection moves from row 2 to row 0 during the question. ЛЕС must go, and a command
    // that asked for the row too late would delete КОТ instead.
    window_.whileModal = [this] { window_.selected[5] = 0; };  // another row now in its place
    window_.answers.push_back(Answer::Yes);
    commands_.Del1Click();
    EXPECT_EQ(ListsOf(dictionary_)[5],
              (std::vector<std::string>{W(u"КОТ;зверь"), W(u"ДЫМ;от огня")}));
    // No message means neither command took the lost selection for a missing one.
    EXPECT_TRUE(window_.infos.empty());
}

TEST_F(CommandsTest, TheHistorySaysWhenWorkIsUnsavedAndWhenTheFileIsReplaced) {
    std::vector<bool> modified;
    int replaced = 0;
    QObject::connect(&state_, &CommandState::modifiedChanged,
                     [&](bool on) { modified.push_back(on); });
    QObject::connect(&state_, &CommandState::replaced, [&] { ++replaced; });
    AddWord(u"АБВГДЕЖЗИЙКЛМ", u"x");
    commands_.Undo1Click();
    commands_.Redo1Click();
    // Adding makes the work unsaved, undoing it returns to the clean state, and redoing it leaves
    // that state again.
    EXPECT_EQ(modified, (std::vector<bool>{true, false, true}));
    window_.savePaths.push_back(Path("a.tvg"));
    ASSERT_TRUE(commands_.Save1Click());
    EXPECT_EQ(state_.Path(), Path("a.tvg"));
    // The first save gives the dictionary a path it didn't have, which counts as another file.
    EXPECT_EQ(replaced, 1);
    window_.savePaths.push_back(Path("a.tvg"));
    window_.answers.push_back(Answer::Yes);  // overwrite
    AddWord(u"АБВГДЕЖЗИЙКЛМ", u"y");
    ASSERT_TRUE(commands_.Save1Click());
    EXPECT_EQ(replaced, 1);  // the same file
    commands_.New1Click();
    EXPECT_EQ(replaced, 2);
    EXPECT_TRUE(state_.Path().isEmpty());
    // After the first three, Save adds false, the second word true and the second Save false. New
    // finds nothing unsaved, so it asks nothing and the state doesn't change once more.
    EXPECT_EQ(modified, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(CommandsTest, FormCreateStartsWithNothingUnsaved) {
    // Makes the history count as unsaved without any edit, so the check below passes only if
    // FormCreate itself marks it clean.
    state_.history.resetClean();
    commands_.FormCreate();
    EXPECT_FALSE(state_.Modified());
}

TEST_F(CommandsTest, RefreshEnablesTheSixControlsOnlyWithASelection) {
    window_.page = 2;
    commands_.FormActivate();
    EXPECT_TRUE(window_.ControlsFollowSelection());
    EXPECT_FALSE(window_.enabled[CommandControl::del2]);
    window_.selected[2] = 0;
    commands_.FormActivate();
    EXPECT_TRUE(window_.ControlsFollowSelection());
    EXPECT_TRUE(window_.enabled[CommandControl::SpeedButton2]);
    // Row 0 of page 2 is still selected, so the controls go off only if the refresh asks about the
    // current page.
    window_.page = 3;  // another page, nothing selected there
    commands_.FormActivate();
    EXPECT_FALSE(window_.enabled[CommandControl::Change1]);
}

TEST_F(CommandsTest, AddAppendsAtTheEndOfTheCurrentPageWithItsLength) {
    window_.page = 3;
    AddWord(u"АБВГДЕЖ", u"первое");
    AddWord(u"ЖЕДГВБА", u"второе");
    ASSERT_EQ(window_.dialogShown.size(), 2u);
    // The length comes from the page, not from the scripted result, which holds 0.
    EXPECT_EQ(window_.dialogShown[0].requiredLength, 7);
    EXPECT_EQ(window_.dialogShown[0].word, "");
    EXPECT_EQ(window_.dialogShown[0].hint, "");
    EXPECT_EQ(ListsOf(dictionary_)[3],
              (std::vector<std::string>{W(u"АБВГДЕЖ;первое"), W(u"ЖЕДГВБА;второе")}));
    EXPECT_TRUE(state_.Modified());
    // One refresh for each Add; creating the form in the fixture adds none.
    EXPECT_EQ(window_.refreshes, 2);
}

TEST_F(CommandsTest, CancelledAddChangesNothing) {
    window_.dialogResults.push_back(std::nullopt);
    commands_.Add1Click();
    EXPECT_EQ(Total(), 0);
    EXPECT_FALSE(state_.Modified());
    EXPECT_EQ(window_.refreshes, 1);
}

TEST_F(CommandsTest, TheDialogCountsTheWordOnItsPageButTheEntryChanged) {
    window_.page = 5;
    AddWord(u"КОТ", u"зверь");
    AddWord(u"ДОМ", u"жильё");
    AddWord(u"КОТ", u"в сапогах");
    window_.page = 0;
    AddWord(u"АБВГДЕЖЗИЙКЛМ", u"x");
    window_.page = 5;
    window_.dialogResults.push_back(std::nullopt);  // cancelled
    commands_.Add1Click();
    // This refers to an element of a vector that the next dialog appends to, which may move it, so
    // it must not be used after Change1Click below.
    const WordFields& added = window_.dialogShown.back();
    ASSERT_TRUE(added.repeats);
    // The counter is called here after Add1Click has returned, through the copy the window kept,
    // so it must not hold references to the command's local variables. КОТ stands in rows 0 and 2,
    // which makes 2.
    EXPECT_EQ(added.repeats(W(u"КОТ")), 2);
    EXPECT_EQ(added.repeats(W(u"ДОМ")), 1);
    EXPECT_EQ(added.repeats(W(u"ЛЕС")), 0);
    EXPECT_EQ(added.repeats(W(u"КО")), 0);  // a part of a word is no word
    // Selects the second КОТ. Leaving that row out turns the count from 2 to 1, while ДОМ keeps
    // its 1.
    window_.selected[5] = 2;
    window_.dialogResults.push_back(std::nullopt);
    commands_.Change1Click();
    const WordFields& changed = window_.dialogShown.back();
    EXPECT_EQ(changed.repeats(W(u"КОТ")), 1);  // the entry being changed does not count
    EXPECT_EQ(changed.repeats(W(u"ДОМ")), 1);
    // Prepared as the dialog prepares it, the counts are the same.
    changed.prepareRepeats();
    EXPECT_EQ(changed.repeats(W(u"КОТ")), 1);
    EXPECT_EQ(changed.repeats(W(u"ДОМ")), 1);
    EXPECT_EQ(changed.repeats(W(u"ЛЕС")), 0);
    EXPECT_EQ(changed.repeats(W(u"КО")), 0);
}

TEST_F(CommandsTest, ThePreparedCountIsThePlainCount) {
    // Thirteen-letter words that differ in their last letter only, or their first.
    window_.page = 0;
    for (const char16_t* word :
         {u"АБВГДЕЖЗИЙКЛМ", u"АБВГДЕЖЗИЙКЛЯ", u"ЯБВГДЕЖЗИЙКЛМ", u"АБВГДЕЖЗИЙКЛМ"}) {
        AddWord(word, u"x");
    }
    window_.dialogResults.push_back(std::nullopt);
    commands_.Add1Click();
    // Copied rather than referred to, so it stays valid whatever is added to dialogShown later.
    const WordFields fields = window_.dialogShown.back();
    // The twelve-letter start of a word and a word that differs in its last letter must both give
    // 0, so a count that compares only part of the word is caught.
    const std::vector<std::pair<const char16_t*, int>> counts = {{u"АБВГДЕЖЗИЙКЛМ", 2},
                                                                 {u"АБВГДЕЖЗИЙКЛЯ", 1},
                                                                 {u"ЯБВГДЕЖЗИЙКЛМ", 1},
                                                                 {u"АБВГДЕЖЗИЙКЛА", 0},
                                                                 {u"АБВГДЕЖЗИЙКЛ", 0}};
    // The first pass counts without preparation and the second after it; both must match the same
    // table.
    for (const bool prepared : {false, true}) {
        if (prepared) {
            fields.prepareRepeats();
        }
        for (const auto& [word, count] : counts) {
            EXPECT_EQ(fields.repeats(W(word)), count) << prepared;
        }
    }
    // A list that changed after all is counted as it is.
    dictionary_.Append(0, W(u"АБВГДЕЖЗИЙКЛЯ;y"));
    // The row was appended straight to the dictionary, past the commands and after the
    // preparation. An answer from what was prepared would still be 1.
    EXPECT_EQ(fields.repeats(W(u"АБВГДЕЖЗИЙКЛЯ")), 2);
}

TEST_F(CommandsTest, ChangeEditsTheSelectedRowInPlaceAndCountsAsUnsaved) {
    window_.page = 5;
    AddWord(u"КОТ", u"зверь;домашний");
    AddWord(u"ДОМ", u"жильё");
    AddWord(u"ЛЕС", u"деревья");
    // The three adds made the history unsaved. Cleared here, the flag below can come only from the
    // change.
    state_.history.setClean();
    window_.selected[5] = 1;
    window_.dialogResults.push_back(WordFields{W(u"РОМ"), W(u"напиток"), 0});
    commands_.Change1Click();
    EXPECT_EQ(window_.dialogShown.back().word, W(u"ДОМ"));
    EXPECT_EQ(window_.dialogShown.back().hint, W(u"жильё"));
    EXPECT_EQ(window_.dialogShown.back().requiredLength, 3);
    // Only row 1 differs; its neighbours keep their places and texts, including the semicolon
    // inside the first hint.
    EXPECT_EQ(
        ListsOf(dictionary_)[5],
        (std::vector<std::string>{W(u"КОТ;зверь;домашний"), W(u"РОМ;напиток"), W(u"ЛЕС;деревья")}));
    EXPECT_TRUE(state_.Modified());
    EXPECT_TRUE(window_.ControlsFollowSelection());
}

TEST_F(CommandsTest, ChangeSplitsAHintWithSemicolonsAtTheFirstOne) {
    window_.page = 5;
    AddWord(u"КОТ", u"зверь;домашний");
    window_.selected[5] = 0;
    window_.dialogResults.push_back(std::nullopt);
    commands_.Change1Click();
    // The entry is kept as КОТ;зверь;домашний. Cutting at the last semicolon would make the word
    // КОТ;зверь and lose half of the hint.
    EXPECT_EQ(window_.dialogShown.back().hint, W(u"зверь;домашний"));
}

TEST_F(CommandsTest, CancelledChangeKeepsEntryAndFlag) {
    window_.page = 5;
    AddWord(u"КОТ", u"x");
    state_.history.setClean();
    window_.selected[5] = 0;
    window_.dialogResults.push_back(std::nullopt);
    commands_.Change1Click();
    EXPECT_EQ(ListsOf(dictionary_)[5], std::vector<std::string>{W(u"КОТ;x")});
    EXPECT_FALSE(state_.Modified());
}

TEST_F(CommandsTest, ChangeWithoutSelectionSaysSoAndChangesNothing) {
    window_.page = 5;
    AddWord(u"КОТ", u"x");
    // The setup's own Add has already shown one dialog, so the check below compares with this
    // number instead of zero.
    const int shown = static_cast<int>(window_.dialogShown.size());
    // The list has one entry, so row 0 is the only valid one. The order matters for the last
    // check: the pass with -1 comes second, and its refresh must leave the controls off.
    for (const int row : {1, -1}) {  // a row the list doesn't have, and none
        window_.selected[5] = row;
        commands_.Change1Click();
    }
    EXPECT_EQ(window_.infos, (std::vector<QString>{DictionaryCommands::NoWordSelected(),
                                                   DictionaryCommands::NoWordSelected()}));
    EXPECT_EQ(static_cast<int>(window_.dialogShown.size()), shown);
    EXPECT_EQ(ListsOf(dictionary_)[5], std::vector<std::string>{W(u"КОТ;x")});
    EXPECT_FALSE(window_.enabled[CommandControl::Change2]);
}

// One answer to the delete question over a list of two rows, with the rows left and whether the
// work then counts as unsaved.
struct DeleteCase {
    const char* name;
    int selected;
    Answer answer;
    int rowsLeft;
    bool changed;
};

class DeleteTest : public CommandsTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTest, AsksThenRemovesTheSelectedRowOnYesOnly) {
    const DeleteCase& c = GetParam();
    window_.page = 5;
    AddWord(u"КОТ", u"x");
    AddWord(u"ДОМ", u"y");
    state_.history.setClean();
    window_.selected[5] = c.selected;
    window_.answers.push_back(c.answer);
    commands_.Del1Click();
    // The question comes in every case, even with no row selected; there a Yes simply removes
    // nothing.
    EXPECT_EQ(window_.questions, std::vector<QString>{DictionaryCommands::DeleteQuestion()});
    EXPECT_EQ(dictionary_.Count(5), c.rowsLeft);
    EXPECT_EQ(state_.Modified(), c.changed);
    EXPECT_TRUE(window_.ControlsFollowSelection());
    // One row left isn't enough: it must be the other one. Deleting row 0 leaves ДОМ, deleting row
    // 1 leaves КОТ.
    if (c.rowsLeft == 1) {
        EXPECT_EQ(dictionary_.Get(5, 0), W(c.selected == 0 ? u"ДОМ;y" : u"КОТ;x"));
    }
}

// The last argument turns each case's name into part of the test's name, so the names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Answers, DeleteTest,
                         ::testing::Values(DeleteCase{"Yes", 0, Answer::Yes, 1, true},
                                           DeleteCase{"YesSecondRow", 1, Answer::Yes, 1, true},
                                           DeleteCase{"No", 0, Answer::No, 2, false},
                                           DeleteCase{"Closed", 0, Answer::None, 2, false},
                                           DeleteCase{"YesWithoutSelection", -1, Answer::Yes, 2,
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, NewWithoutUnsavedWorkClearsWithoutAQuestion) {
    AddWord(u"АБВГДЕЖЗИЙКЛМ", u"x");
    // Words on two pages show that New empties the whole dictionary, not just the page in view.
    window_.page = 4;
    AddWord(u"САЛАТ", u"x");
    state_.history.setClean();
    commands_.New1Click();
    EXPECT_TRUE(window_.questions.empty());
    EXPECT_EQ(Total(), 0);
}

TEST_F(CommandsTest, NewAfterAddAsksAndNoDiscards) {
    AddWord(u"АБВГДЕЖЗИЙКЛМ", u"x");
    window_.answers.push_back(Answer::No);
    commands_.New1Click();
    EXPECT_EQ(window_.questions, std::vector<QString>{DictionaryCommands::SaveQuestion()});
    EXPECT_EQ(Total(), 0);
    EXPECT_FALSE(state_.Modified());
}

TEST_F(CommandsTest, NewAfterChangeOrDeleteAsksToo) {
    window_.page = 5;
    AddWord(u"КОТ", u"x");
    AddWord(u"ДОМ", u"y");
    window_.selected[5] = 0;
    for (int round = 0; round < 2; ++round) {
        // Cleared in each round, so the prompt below is due to this round's command alone: first
        // the change, then the delete.
        state_.history.setClean();
        if (round == 0) {
            window_.dialogResults.push_back(WordFields{W(u"РОМ"), W(u"z"), 0});
            commands_.Change1Click();
        } else {
            window_.answers.push_back(Answer::Yes);
            commands_.Del1Click();
        }
        // Del1Click asks its own question in the second round, which would otherwise stand before
        // the save prompt in the record.
        window_.questions.clear();
        window_.answers.push_back(Answer::None);  // closing the prompt keeps everything
        commands_.New1Click();
        EXPECT_EQ(window_.questions, std::vector<QString>{DictionaryCommands::SaveQuestion()});
        // The delete in the second round leaves ДОМ, so the total is above zero unless New wrongly
        // cleared the list.
        EXPECT_GT(Total(), 0);
    }
}

// What the user does at the save prompt of New, Open and closing, and what must follow.
struct PromptCase {
    const char* name;
    Answer answer;
    bool saveChosen;  // on Yes: a path is chosen in the save dialog
    // Whether the command goes on to its own work: it does after a finished save or a No, but not
    // after a cancelled save or a closed prompt.
    bool goesOn;
};

class SavePromptTest : public CommandsTest, public ::testing::WithParamInterface<PromptCase> {
protected:
    void SetUp() override {
        AddWord(u"АБВГДЕЖЗИЙКЛМ", u"x");
        window_.answers.push_back(GetParam().answer);
        if (GetParam().answer == Answer::Yes) {
            // A path is queued for Yes only. A save dialog opened after No or a closed prompt
            // would find the queue empty and fail the test.
            window_.savePaths.push_back(
                GetParam().saveChosen ? std::optional<QString>(Path("saved.tvg")) : std::nullopt);
        }
    }
    void ExpectSavedIfChosen() {
        const PromptCase& c = GetParam();
        EXPECT_EQ(QFileInfo::exists(Path("saved.tvg")), c.answer == Answer::Yes && c.saveChosen);
        EXPECT_EQ(window_.questions.front(), DictionaryCommands::SaveQuestion());
    }
};

TEST_P(SavePromptTest, New) {
    commands_.New1Click();
    ExpectSavedIfChosen();
    EXPECT_EQ(Total(), GetParam().goesOn ? 0 : 1);
    EXPECT_EQ(state_.Modified(), !GetParam().goesOn);
}

TEST_P(SavePromptTest, Open) {
    const QString other = Path("other.tvg");
    Dictionary one;
    one.Append(5, W(u"КОТ;x"));
    Messages messages;
    ASSERT_TRUE(WriteDictionaryFile(other, one, messages.fn()));
    // Where the prompt stops the command no path is queued, so showing the open dialog all the
    // same fails the test.
    if (GetParam().goesOn) {
        window_.openPaths.push_back(other);
    }
    commands_.Open1Click();
    ExpectSavedIfChosen();
    // The word moves between pages to tell the two dictionaries apart: the opened file has one
    // entry on page 5, the unsaved work one on page 0.
    EXPECT_EQ(ListsOf(dictionary_)[5].size(), GetParam().goesOn ? 1u : 0u);
    EXPECT_EQ(ListsOf(dictionary_)[0].size(), GetParam().goesOn ? 0u : 1u);
    EXPECT_EQ(state_.Modified(), !GetParam().goesOn);
}

TEST_P(SavePromptTest, Closing) {
    commands_.Exit1Click();
    ExpectSavedIfChosen();
    // The request reaches the window even when the prompt stops it; the refusal is FormClose
    // returning false.
    EXPECT_EQ(window_.closeRequests, 1);
    EXPECT_EQ(window_.closed, GetParam().goesOn);
    // Closing never empties the dictionary, whatever the answer.
    EXPECT_EQ(Total(), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, SavePromptTest,
                         ::testing::Values(PromptCase{"YesAndSaved", Answer::Yes, true, true},
                                           PromptCase{"YesButSaveCancelled", Answer::Yes, false,
                                                      false},
                                           PromptCase{"No", Answer::No, false, true},
                                           PromptCase{"Closed", Answer::None, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, PromptStopsWhenTheSaveFails) {
    AddWord(u"АБВГДЕЖЗИЙКЛМ", u"x");
    window_.answers.push_back(Answer::Yes);
    // The folder doesn't exist, so the file can't be created. New must treat this like a cancelled
    // save and keep the word, or the work would be lost.
    window_.savePaths.push_back(Path("no-such-folder/saved.tvg"));
    commands_.New1Click();
    EXPECT_EQ(window_.infos, std::vector<QString>{CannotCreateFileMessage()});
    EXPECT_EQ(Total(), 1);
    EXPECT_TRUE(state_.Modified());
}

TEST_F(CommandsTest, PromptStopsWhenTheOverwriteIsRefused) {
    WriteBytes(Path("saved.tvg"), "old");
    AddWord(u"АБВГДЕЖЗИЙКЛМ", u"x");
    // The first answer is for the save prompt, the second for the overwrite question that the
    // chosen path brings up.
    window_.answers = {Answer::Yes, Answer::No};
    window_.savePaths.push_back(Path("saved.tvg"));
    commands_.Exit1Click();
    EXPECT_FALSE(window_.closed);
    EXPECT_EQ(window_.questions, (std::vector<QString>{DictionaryCommands::SaveQuestion(),
                                                       DictionaryCommands::OverwriteQuestion()}));
    EXPECT_EQ(ReadBytes(Path("saved.tvg")), "old");
}

TEST_F(CommandsTest, ClosingWithoutUnsavedWorkAsksNothing) {
    commands_.Exit1Click();
    EXPECT_TRUE(window_.closed);
    EXPECT_TRUE(window_.questions.empty());
}

struct OverwriteCase {
    const char* name;
    Answer answer;
    bool written;
};

class OverwriteTest : public CommandsTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteTest, ExistingFileIsOverwrittenUnlessTheAnswerIsNo) {
    const QString path = Path("dict.tvg");
    WriteBytes(path, "old");
    AddWord(u"АБВГДЕЖЗИЙКЛМ", u"x");
    window_.savePaths.push_back(path);
    window_.answers.push_back(GetParam().answer);
    EXPECT_EQ(commands_.Save1Click(), GetParam().written);
    EXPECT_EQ(window_.questions, std::vector<QString>{DictionaryCommands::OverwriteQuestion()});
    EXPECT_EQ(ReadBytes(path) != "old", GetParam().written);
    EXPECT_EQ(state_.Modified(), !GetParam().written);
}

// A closed question counts as No, so only an explicit Yes writes over the file.
INSTANTIATE_TEST_SUITE_P(Answers, OverwriteTest,
                         ::testing::Values(OverwriteCase{"Yes", Answer::Yes, true},
                                           OverwriteCase{"No", Answer::No, false},
                                           OverwriteCase{"Closed", Answer::None, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, SaveToANewFileAsksNothingAndClearsTheFlag) {
    window_.page = 5;
    AddWord(u"КОТ", u"x");
    window_.savePaths.push_back(Path("new.tvg"));
    EXPECT_TRUE(commands_.Save1Click());
    EXPECT_TRUE(window_.questions.empty());
    EXPECT_FALSE(state_.Modified());
    // Reading the file into a second dictionary shows that the save wrote every page as it stands
    // in memory.
    Dictionary back;
    Messages messages;
    ReadDictionaryFile(Path("new.tvg"), back, messages.fn());
    EXPECT_EQ(ListsOf(back), ListsOf(dictionary_));
}

TEST_F(CommandsTest, CancelledSaveKeepsTheFlag) {
    AddWord(u"АБВГДЕЖЗИЙКЛМ", u"x");
    window_.savePaths.push_back(std::nullopt);
    EXPECT_FALSE(commands_.Save1Click());
    EXPECT_TRUE(state_.Modified());
}

TEST_F(CommandsTest, CancelledOpenChangesNothing) {
    AddWord(u"АБВГДЕЖЗИЙКЛМ", u"x");
    state_.history.setClean();
    window_.openPaths.push_back(std::nullopt);
    commands_.Open1Click();
    EXPECT_EQ(Total(), 1);
}

TEST_F(CommandsTest, OpeningAMissingFileEmptiesTheDictionaryFirst) {
    AddWord(u"АБВГДЕЖЗИЙКЛМ", u"x");
    // Nothing unsaved, so Open goes straight to the file dialog without a prompt.
    state_.history.setClean();
    window_.openPaths.push_back(Path("missing.tvg"));
    commands_.Open1Click();
    EXPECT_EQ(window_.infos, std::vector<QString>{CannotOpenFileMessage()});
    EXPECT_EQ(Total(), 0);
}

TEST_F(CommandsTest, WrongHeaderLeavesAnEmptyDictionaryWithNothingUnsaved) {
    // The header differs from the accepted one only in its letter case. The good record after it
    // must not be read either, as the total of 0 shows.
    WriteBytes(Path("bad.tvg"), ScrambleText("ok") + "\r\n" + ScrambleText(W(u"КОТ,x")));
    AddWord(u"АБВГДЕЖЗИЙКЛМ", u"x");
    window_.answers.push_back(Answer::No);
    window_.openPaths.push_back(Path("bad.tvg"));
    commands_.Open1Click();
    EXPECT_EQ(window_.infos, std::vector<QString>{BadFormatMessage()});
    EXPECT_EQ(Total(), 0);
    // Open asked to save the first word. Emptied here, the record shows whether New asks again
    // after the failed open.
    window_.questions.clear();
    commands_.New1Click();
    EXPECT_TRUE(window_.questions.empty());
}

TEST_F(CommandsTest, OpenLetsTheUserSkipTheRestOfTheMalformedLines) {
    std::string bytes = ScrambleText("OK") + "\r\n";
    for (int i = 0; i < 5; ++i) {
        bytes += ScrambleText("no record") + "\r\n";
    }
    bytes += ScrambleText(W(u"КОТ,x")) + "\r\n";
    WriteBytes(Path("text.tvg"), bytes);
    window_.openPaths.push_back(Path("text.tvg"));
    // Of the five bad lines the first is shown and answered OK, the second is answered with skip,
    // and the other three stay silent. Skipping hides messages, not records: КОТ after them is
    // still loaded.
    window_.lineProblemAnswers = {true, false};  // OK once, then skip the rest
    commands_.Open1Click();
    EXPECT_EQ(window_.infos, (std::vector<QString>{BadFormatMessage(), BadFormatMessage()}));
    EXPECT_EQ(dictionary_.Count(5), 1);
}

TEST_F(CommandsTest, AboutShowsTheBox) {
    commands_.About1Click();
    EXPECT_EQ(window_.aboutShown, 1);
}

// Every command, each with the answers its questions need, ends with a refresh: the focus goes
// to the list, then the six controls follow its selection, and nothing comes after.
TEST_F(CommandsTest, EveryCommandEndsWithARefresh) {
    window_.page = 5;
    AddWord(u"КОТ", u"x");
    state_.history.setClean();
    window_.selected[5] = 0;
    // The steps share one dictionary and run in this order. Delete removes the only entry, so
    // Change has to come before it.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"Add",
         [&] {
             window_.dialogResults.push_back(std::nullopt);
             commands_.Add1Click();
         }},
        {"Change",
         [&] {
             window_.dialogResults.push_back(std::nullopt);
             commands_.Change1Click();
         }},
        {"Save",
         [&] {
             window_.savePaths.push_back(std::nullopt);
             commands_.Save1Click();
         }},
        {"Open",
         [&] {
             window_.openPaths.push_back(std::nullopt);
             commands_.Open1Click();
         }},
        {"About", [&] { commands_.About1Click(); }},
        {"Delete",
         [&] {
             window_.answers.push_back(Answer::Yes);
             commands_.Del1Click();
         }},
        {"Exit that the save prompt stops",
         [&] {
             // Forces the save prompt without an edit. Marking the history clean afterwards lets
             // the next step, a plain Exit, close without a question.
             state_.history.resetClean();
             window_.answers.push_back(Answer::None);
             commands_.Exit1Click();
             state_.history.setClean();
         }},
        {"Exit", [&] { commands_.Exit1Click(); }},
        {"New", [&] {
             state_.history.resetClean();
             window_.answers.push_back(Answer::No);
             commands_.New1Click();
         }}};
    std::vector<const char*> refresh = {"FocusList"};
    // One call for each control that follows the selection, so the expected tail grows with that
    // list.
    refresh.insert(refresh.end(), std::size(kSelectionControls), "SetCommandEnabled");
    for (const auto& [name, run] : steps) {
        // Emptied before each step, so the checks see what this command set and not what an
        // earlier refresh left.
        window_.enabled.clear();
        window_.calls.clear();
        run();
        ASSERT_GE(window_.calls.size(), refresh.size()) << name;
        // Compares the end of the record, as the calls before the refresh differ by command. The
        // names are compared as text because equal literals need not share an address.
        EXPECT_TRUE(
            std::equal(refresh.begin(), refresh.end(),
                       window_.calls.end() - static_cast<std::ptrdiff_t>(refresh.size()),
                       [](const char* a, const char* b) { return std::string_view(a) == b; }))
            << name;
        EXPECT_TRUE(window_.ControlsFollowSelection()) << name;
        // An answer left over would mean that the command didn't ask what the step expected.
        EXPECT_TRUE(window_.answers.empty()) << name;
    }
}

}  // namespace

namespace {

// Builds the bytes of a dictionary file: the header line, then one line for each record, each
// scrambled by itself and ended by CR LF. Records here have a comma between word and hint, where
// the lists in memory have a semicolon.
std::string FileOf(std::initializer_list<std::u16string_view> lines) {
    std::string bytes = ScrambleText("OK") + "\r\n";
    for (const std::u16string_view line : lines) {
        bytes += ScrambleText(W(line)) + "\r\n";
    }
    return bytes;
}

}  // namespace

// Another program writes the open file: asked once a change whether to open it anew; Save
// onto it asks first; a deleted file is said so and written anew by Save.
TEST_F(CommandsTest, AnotherProgramsChangesAreNoticed) {
    const QString path = Path("shared.tvg");
    WriteBytes(path, FileOf({u"КОТ,зверь"}));
    commands_.OpenFile(path);
    commands_.CheckFileOutside();
    EXPECT_TRUE(window_.questions.empty());  // unchanged: nothing asked
    WriteBytes(path + u"~"_qs, FileOf({u"КОТ,зверь", u"ДОМ,жильё"}));
    // QFile::rename doesn't replace an existing file, so the old one is removed first. The path
    // then leads to a new file, as when a program saves by swapping files.
    ASSERT_TRUE(QFile::remove(path) && QFile::rename(path + u"~"_qs, path));  // replaced
    window_.answers.push_back(Answer::No);
    commands_.CheckFileOutside();
    EXPECT_EQ(window_.questions, std::vector<QString>{DictionaryCommands::ReopenQuestion(path)});
    EXPECT_EQ(DictionaryCommands::ReopenQuestion(path),
              u"Файл shared.tvg изменён другой программой. Открыть его заново?"_qs);
    EXPECT_EQ(Total(), 1);  // the editor's version kept
    commands_.CheckFileOutside();
    // A second question would also have found the answers empty and failed the test.
    EXPECT_EQ(window_.questions.size(), 1u);  // not asked again for the same change
    // Save onto it: asked, and No leaves both as they are.
    AddWord(u"ЛЕС", u"деревья");
    window_.savePaths.push_back(path);
    window_.answers.push_back(Answer::No);
    EXPECT_FALSE(commands_.Save1Click());
    // Because the file changed since it was opened, Save asks this instead of the plain overwrite
    // question.
    EXPECT_EQ(window_.questions.back(), DictionaryCommands::OverwriteChangedQuestion());
    EXPECT_EQ(ReadBytes(path), FileOf({u"КОТ,зверь", u"ДОМ,жильё"}));
    // Changed again: asked again; Yes opens it anew through the save prompt.
    WriteBytes(path, FileOf({u"СОМ,рыба", u"ДОМ,жильё", u"РОТ,рот"}));
    window_.answers.push_back(Answer::Yes);  // open anew
    // ЛЕС is still unsaved, so opening anew brings up the save prompt second, and this No lets the
    // word go.
    window_.answers.push_back(Answer::No);   // don't save the work
    commands_.CheckFileOutside();
    EXPECT_EQ(window_.questions.at(window_.questions.size() - 2),
              DictionaryCommands::ReopenQuestion(path));
    EXPECT_EQ(window_.questions.back(), DictionaryCommands::SaveQuestion());
    // The three records of the file on disk, with nothing left of the editor's two words.
    EXPECT_EQ(Total(), 3);
    EXPECT_FALSE(state_.Modified());
    // Saved by us: no question; deleted: said so once, and Save writes it anew.
    AddWord(u"ЖУК", u"x");
    window_.savePaths.push_back(path);
    window_.answers.push_back(Answer::Yes);
    ASSERT_TRUE(commands_.Save1Click());
    // Opening anew made the file's present state the known one, so Save is back to the plain
    // question.
    EXPECT_EQ(window_.questions.back(), DictionaryCommands::OverwriteQuestion());
    const std::size_t asked = window_.questions.size();
    commands_.CheckFileOutside();
    // The editor's own write must not be taken for another program's change.
    EXPECT_EQ(window_.questions.size(), asked);
    ASSERT_TRUE(QFile::remove(path));
    commands_.CheckFileOutside();
    commands_.CheckFileOutside();
    EXPECT_EQ(window_.infos, std::vector<QString>{DictionaryCommands::DeletedOutside(path)});
    window_.savePaths.push_back(path);
    ASSERT_TRUE(commands_.Save1Click());
    // Nothing stands at the path any more, so Save has nothing to overwrite and no question to
    // ask.
    EXPECT_EQ(window_.questions.size(), asked);
    EXPECT_TRUE(QFileInfo::exists(path));
}
