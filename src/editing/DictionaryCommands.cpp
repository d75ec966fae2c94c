/*
 * Carries out the editor's commands on a dictionary, asking the window for choices and answers and
 * telling it what to show. Edits and imports travel through Record(): the undo history runs the
 * step's redo(), which changes the lists, and then the step is written to the journal if there is
 * one. Commands that replace the whole dictionary first settle unsaved work with SavePrompt(),
 * then empty the lists and the history and give the journal a new base. Lost work comes back the
 * same way: RecoverLostWork() feeds a journal's steps through Record(), UndoStep() and RedoStep(),
 * so what is recovered lands in the history and in the current journal. The order throughout is
 * contents, then history and journal base, then the path.
 */
#include "DictionaryCommands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "DictionaryFile.h"
#include "Import.h"
#include "Journal.h"
#include "PackedWordTable.h"
#include "RepeatCounter.h"
#include "SafeFile.h"
#include "WorkJournal.h"

QString DictionaryCommands::DeleteQuestion() {
    return QStringLiteral("Действительно удалять это слово?");
}
QString DictionaryCommands::SaveQuestion() {
    return QStringLiteral("Сохранить созданный словарь?");
}
QString DictionaryCommands::OverwriteQuestion() {
    return QStringLiteral("Файл существует! Переписать?");
}
QString DictionaryCommands::NoWordSelected() {
    return QStringLiteral("Не выбрано слово!");
}
QString DictionaryCommands::ReopenQuestion(const QString& path) {
    return QStringLiteral("Файл ") + QFileInfo(path).fileName() +
           QStringLiteral(" изменён другой программой. Открыть его заново?");
}
QString DictionaryCommands::DeletedOutside(const QString& path) {
    return QStringLiteral("Файл ") + QFileInfo(path).fileName() +
           QStringLiteral(" удалён другой программой.");
}
QString DictionaryCommands::RestoreQuestion() {
    return QStringLiteral("Вернуть прежнее содержимое?");
}
QString DictionaryCommands::OverwriteChangedQuestion() {
    return QStringLiteral("Файл изменён другой программой! Переписать?");
}

CommandState::CommandState() {
    // The stack reports "clean" while the listeners want "modified", so the flag is turned round.
    // Undoing back to the step that was saved makes the stack clean again, and the dictionary then
    // counts as unmodified.
    connect(&history, &QUndoStack::cleanChanged, this,
            [this](bool clean) { emit modifiedChanged(!clean); });
}

// An empty path and a failed stat() both give the default identity, so a missing file compares
// equal to another missing one. The seconds are widened to 64 bits before they are multiplied: 2 s
// and 5 ns become 2000000005. Times to the nanosecond, with the size, device and inode, tell apart
// two writes within one second and a file swapped for another under the same name.
CommandState::FileIdentity CommandState::IdentityOf(const QString& path) {
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino), static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// The path is set before the signal goes out, so that a slot run by replaced() already works with
// the new one. It touches neither the lists nor the history; callers bring those up to date first.
void CommandState::Replace(const QString& path) {
    path_ = path;
    emit replaced();
}

void DictionaryCommands::FormCreate() {
    StartHistory(QString());
}

// Makes the present contents the unmodified starting point. An empty path stands for a dictionary
// that has no file yet. Call it after the lists hold their new contents, since the steps dropped
// here refer to rows of the old ones.
void DictionaryCommands::StartHistory(const QString& path) {
    // clear() leaves the clean state alone when there is no step to drop.
    state_.history.clear();
    state_.history.setClean();
    if (journal_) {
        journal_->NewBase(path);
    }
}

namespace {

// One change of one entry, as a step of the history. Its first redo is the command itself,
// which leaves the view to the command; taking it back or doing it again shows its row.
// A step of the history, as the journal writes it: done the first time (`how` Add), taken back
// (Undo) or done again (Redo).
class JournaledStep : public QUndoCommand {
public:
    // Called after the step's redo() or undo() has run, never before: ImportStep works out its
    // rows from the list lengths that the change left behind.
    virtual std::vector<JournalStep> JournalSteps(JournalStep::Kind how) const = 0;
};

// The row is fixed when the step is made and is never adjusted. That holds because the history
// takes steps back in reverse order and does them again in the original order, so a step meets the
// list just as it was when the step was made or last done. A change to the lists that bypasses the
// history would leave the stored rows pointing at other entries.
class EntryStep final : public JournaledStep {
public:
    enum class Kind { Add, Change, Delete };

    // The entries are taken as strings of their own, because a view from WordList::Get() is no
    // longer valid once this step changes the list.
    EntryStep(Kind kind, Dictionary& dictionary, WindowOperations& window, PageIndex page, int row,
              WordEntry before, WordEntry after)
        : kind_(kind),
          dictionary_(dictionary),
          window_(window),
          page_(page),
          row_(row),
          before_(std::move(before)),
          after_(std::move(after)) {
        setText(kind == Kind::Add      ? DictionaryCommands::AddStepName()
                : kind == Kind::Change ? DictionaryCommands::ChangeStepName()
                                       : DictionaryCommands::DeleteStepName());
    }

    void redo() override {
        WordList& list = dictionary_.List(page_);
        switch (kind_) {
            case Kind::Add:
                list.Insert(row_, after_);
                break;
            case Kind::Change:
                list.Replace(row_, after_);
                break;
            case Kind::Delete:
                list.Remove(row_);
                break;
        }
        if (!first_) {
            // A Delete shortens the list, so its row can lie past the end: with row 4 of 5
            // deleted, Count() is 4 and row 3 is shown instead. If the page is left empty, the
            // result is -1.
            window_.ShowEntry(page_, std::min(row_, dictionary_.Count(page_) - 1));
        }
        first_ = false;
    }
    // Each kind is reversed by the opposite call at the same row. A deleted entry is inserted
    // where it stood and the rows after it move down again, which is what the steps before this
    // one in the history count on. The view follows every time here, as there is no first run to
    // leave out.
    void undo() override {
        WordList& list = dictionary_.List(page_);
        switch (kind_) {
            case Kind::Add:
                list.Remove(row_);
                break;
            case Kind::Change:
                list.Replace(row_, before_);
                break;
            case Kind::Delete:
                list.Insert(row_, before_);
                break;
        }
        window_.ShowEntry(page_, std::min(row_, dictionary_.Count(page_) - 1));
    }

    // The first time, the journal gets the step's own kind, so `how` Add can come out as Add,
    // Change or Delete. Undo and Redo keep their names, which lets Replay() move along the history
    // instead of adding new steps.
    std::vector<JournalStep> JournalSteps(JournalStep::Kind how) const override {
        return {how == JournalStep::Kind::Undo   ? AsJournalStep(how, true)
                : how == JournalStep::Kind::Redo ? AsJournalStep(how, false)
                                                 : AsJournalStep(JournalKind(), false)};
    }
    JournalStep::Kind JournalKind() const {
        return kind_ == Kind::Add      ? JournalStep::Kind::Add
               : kind_ == Kind::Change ? JournalStep::Kind::Change
                                       : JournalStep::Kind::Delete;
    }
    // The step as the journal writes it, done (or, `undone`, taken back: what that does).
    JournalStep AsJournalStep(JournalStep::Kind as, bool undone) const {
        JournalStep step{as, page_, row_, before_, after_};
        // Taking a step back swaps its two sides. An Add has an empty `before` and the entry in
        // `after`; taken back, it has the entry in `before` and an empty `after`, which reads as a
        // removal. Replay() depends on this when it has to do an undo as a new step.
        if (undone) {
            step.before = after_;
            step.after = before_;
        }
        return step;
    }

private:
    const Kind kind_;
    Dictionary& dictionary_;
    WindowOperations& window_;
    const PageIndex page_;
    const int row_;
    const WordEntry before_;  // Change, Delete: the entry as it was
    const WordEntry after_;   // Add, Change: the entry as it becomes
    // True until the redo() that QUndoStack::push() runs has finished.
    bool first_ = true;
};

}  // namespace

DictionaryCommands::DictionaryCommands(Dictionary& dictionary, CommandState& state,
                                       WindowOperations& window)
    : dictionary_(dictionary), state_(state), window_(window) {}

// The history takes ownership of `step`, and push() runs its redo() at once, so the dictionary is
// changed here and must not be changed by the caller as well. The push also drops steps that were
// undone and not done again. Reading `step` afterwards is valid because the steps of this file set
// no merge id and are not marked obsolete, so the stack keeps them.
void DictionaryCommands::Record(QUndoCommand* step) {
    state_.history.push(step);
    if (const auto* journaled = dynamic_cast<const JournaledStep*>(step)) {
        Journal(journaled->JournalSteps(JournalStep::Kind::Add));
    }
}

void DictionaryCommands::Journal(std::vector<JournalStep>&& steps) {
    if (!journal_) {
        return;
    }
    // While Replay() runs, the steps only gather in replayed_; its scope guard hands them over
    // together.
    if (replaying_) {
        // Written at the replay's end, synced once.
        std::move(steps.begin(), steps.end(), std::back_inserter(replayed_));
    } else {
        journal_->Record(steps);
    }
}

bool DictionaryCommands::UndoStep() {
    if (!state_.history.canUndo()) {
        return false;
    }
    // index() counts the steps in effect, so with 3 done the one to take back is command(2). It
    // has to be fetched before undo() lowers the index, while its journal steps are asked for
    // afterwards, when the lists have their new lengths.
    const auto* step =
        dynamic_cast<const JournaledStep*>(state_.history.command(state_.history.index() - 1));
    state_.history.undo();
    if (step) {
        Journal(step->JournalSteps(JournalStep::Kind::Undo));
    }
    return true;
}

bool DictionaryCommands::RedoStep() {
    if (!state_.history.canRedo()) {
        return false;
    }
    // The step to do again sits at index() itself, one place further than the one UndoStep() looks
    // up. The pointer stays valid through redo(), which moves the index and leaves the step in the
    // stack.
    const auto* step =
        dynamic_cast<const JournaledStep*>(state_.history.command(state_.history.index()));
    state_.history.redo();
    if (step) {
        Journal(step->JournalSteps(JournalStep::Kind::Redo));
    }
    return true;
}

QString DictionaryCommands::AddStepName() {
    return QStringLiteral("добавление слова");
}
QString DictionaryCommands::ChangeStepName() {
    return QStringLiteral("изменение слова");
}
QString DictionaryCommands::DeleteStepName() {
    return QStringLiteral("удаление слова");
}

WordFields DictionaryCommands::Fields(PageIndex page, std::string word, std::string hint,
                                      int exceptRow) const {
    // Both callbacks share one counter, which lives as long as the last copy of either of them, so
    // the returned fields can be copied and outlive this call. `exceptRow` is the row being
    // changed, or -1 for a new entry, which has no row to leave out.
    auto counter = std::make_shared<RepeatCounter>(
        dictionary_.List(page), static_cast<std::size_t>(WordLength(page)), exceptRow);
    return {std::move(word), std::move(hint), WordLength(page),
            [counter](std::string_view typed) { return counter->Count(typed); },
            [counter] { counter->Prepare(); }};
}

void DictionaryCommands::Undo1Click() {
    UndoStep();
    RefreshCommands();
}

void DictionaryCommands::Redo1Click() {
    RedoStep();
    RefreshCommands();
}

// Command handlers end with this, also after a refusal or a cancelled dialog, so that the keyboard
// goes back to the list and the controls match its selection. A row below zero means that nothing
// is selected, and the controls in kSelectionControls are then switched off.
void DictionaryCommands::RefreshCommands() {
    const PageIndex page = window_.CurrentPageIndex();
    window_.FocusList(page);
    const bool selected = window_.SelectedRow(page) >= 0;
    for (const CommandControl control : kSelectionControls) {
        window_.SetCommandEnabled(control, selected);
    }
}

// Gives a row that can be passed to Get() as it is, or -1. A row the window reports beyond the
// list counts as no selection: on a page of 3 entries, row 3 gives -1.
int DictionaryCommands::SelectedEntryRow() const {
    const PageIndex page = window_.CurrentPageIndex();
    const int row = window_.SelectedRow(page);
    return row >= 0 && row < dictionary_.Count(page) ? row : -1;
}

void DictionaryCommands::Add1Click() {
    const PageIndex page = window_.CurrentPageIndex();
    WordFields fields = Fields(page, {}, {}, -1);
    if (window_.RunWordDialog(fields)) {
        // The new entry goes to row Count(), which is the end of the page. The count is read after
        // the dialog has closed, and the page before it opened, so the entry lands on the page
        // whose word length the dialog was given.
        Record(new EntryStep(EntryStep::Kind::Add, dictionary_, window_, page,
                             dictionary_.Count(page), {}, JoinEntry(fields.word, fields.hint)));
    }
    RefreshCommands();
}

void DictionaryCommands::Change1Click() {
    const PageIndex page = window_.CurrentPageIndex();
    const int row = SelectedEntryRow();
    if (row < 0) {
        window_.ShowInfo(NoWordSelected());
        RefreshCommands();
        return;
    }
    // The word and hint are copied into strings, so the dialog edits text of its own and not the
    // list's bytes. Nothing changes in the dictionary until the step is recorded.
    const SplitWord split = SplitEntry(dictionary_.Get(page, row));
    WordFields fields = Fields(page, std::string(split.word), std::string(split.hint), row);
    // The entry chosen is the one changed, whatever the list shows by the time the dialog
    // closes (a filter applied anew moves or hides rows, never entries: nothing else changes
    // the dictionary while the dialog is open).
    if (window_.RunWordDialog(fields)) {
        Record(new EntryStep(EntryStep::Kind::Change, dictionary_, window_, page, row,
                             WordEntry(dictionary_.Get(page, row)),
                             JoinEntry(fields.word, fields.hint)));
    }
    RefreshCommands();
}

void DictionaryCommands::Del1Click() {
    // The entry selected when asked is the one removed, as with Change.
    const PageIndex page = window_.CurrentPageIndex();
    // May be -1; the test after the question keeps that from reaching Get(), which needs a row
    // inside the list.
    const int row = SelectedEntryRow();
    if (window_.AskYesNo(DeleteQuestion()) == Answer::Yes && row >= 0) {
        Record(new EntryStep(EntryStep::Kind::Delete, dictionary_, window_, page, row,
                             WordEntry(dictionary_.Get(page, row)), {}));
    }
    RefreshCommands();
}

// True means that the caller may drop the present contents: nothing was modified, the user chose
// not to save, or the save went through. A failed or cancelled save and a box closed without an
// answer give false, and the caller must then leave the dictionary alone.
bool DictionaryCommands::SavePrompt() {
    if (!state_.Modified()) {
        return true;
    }
    switch (window_.AskYesNo(SaveQuestion())) {
        case Answer::Yes:
            return Save();
        case Answer::No:
            return true;
        case Answer::None:
            break;
    }
    return false;
}

void DictionaryCommands::New1Click() {
    if (SavePrompt()) {
        dictionary_.ClearAll();
        StartHistory(QString());
        // Comes last, so that those who hear of replaced() find the lists already empty and the
        // history clean.
        state_.Replace(QString());
    }
    RefreshCommands();
}

void DictionaryCommands::OfferInterruptedSave(const QString& path) {
    const std::optional<InterruptedSave> save = FindInterruptedSave(QFile::encodeName(path));
    if (!save || save->running || save->copy.isEmpty()) {
        return;  // nothing to put back here: the reader says what it finds
    }
    // A box closed without an answer leaves the file and its copy as they are, so the next reading
    // of the file can ask again.
    const Answer answer =
        window_.AskYesNo(InterruptedSaveMessage(*save) + u' ' + RestoreQuestion());
    if (answer == Answer::None) {
        return;
    }
    // Yes puts the copy back. No discards it, unless the contents are marked Unfinished; in that
    // case nothing is touched, and the ready-made success keeps the message below from appearing.
    const RecoveryResult result = answer == Answer::Yes ? RestoreInterruptedSave(*save)
                                  : save->contents == InterruptedSave::Contents::Unfinished
                                      ? RecoveryResult{true}  // kept: the copy is all there is
                                      : DiscardInterruptedSave(*save);
    if (!result.ok) {
        window_.ShowInfo(RecoveryMessage(result));
    }
}

// Replaces the dictionary without asking about unsaved work; callers go through SavePrompt()
// first. The interrupted save is dealt with before anything else because restoring it can change
// the very file that is about to be identified and read.
void DictionaryCommands::Read(const QString& path) {
    OfferInterruptedSave(path);
    dictionary_.ClearAll();
    // The steps refer to rows that ClearAll() has just removed, so they go before new entries
    // arrive.
    state_.history.clear();
    // As it was before it was read: a change while it is read is a change since.
    state_.seen = CommandState::IdentityOf(path);
    state_.kept.reset();
    const bool read = ReadDictionaryFile(
        path, dictionary_, [this](const QString& text) { window_.ShowInfo(text); },
        [this](const QString& text) { return window_.ShowLineProblem(text); });
    // A file that could not be read does not become the open one: the history, the journal and the
    // state all get an empty path, as for a new dictionary.
    StartHistory(read ? path : QString());
    state_.Replace(read ? path : QString());
}

void DictionaryCommands::Open1Click() {
    // Unsaved work is settled before a file is chosen, and closing the file chooser leaves the
    // dictionary as it was. Read() is called directly, since OpenFile() would ask about saving a
    // second time.
    if (SavePrompt()) {
        if (const std::optional<QString> path = window_.ChooseOpenFile()) {
            Read(*path);
        }
    }
    RefreshCommands();
}

void DictionaryCommands::OpenFile(const QString& path) {
    if (SavePrompt()) {
        Read(path);
    }
    RefreshCommands();
}

// True only when the file has been written. Each way out before that leaves the history, the
// journal and the path untouched, so the work still counts as unsaved and SavePrompt() stops its
// caller.
bool DictionaryCommands::Save() {
    const std::optional<QString> path = window_.ChooseSaveFile();
    if (!path) {
        return false;
    }
    // Only Yes overwrites: a box closed without an answer stops the save, as No does. The open
    // file, changed by another program since it was opened or saved, is named so.
    const CommandState::FileIdentity now = CommandState::IdentityOf(*path);
    // `seen` describes the open file, so another path has nothing to be compared with and gets the
    // plain question. A file deleted meanwhile is no change here, because there is nothing left to
    // overwrite.
    const bool changedOutside = *path == state_.Path() && now.exists && now != state_.seen;
    if (window_.FileExists(*path) &&
        window_.AskYesNo(changedOutside ? OverwriteChangedQuestion() : OverwriteQuestion()) !=
            Answer::Yes) {
        return false;
    }
    if (!WriteDictionaryFile(*path, dictionary_,
                             [this](const QString& text) { window_.ShowInfo(text); })) {
        return false;
    }
    // Marks this step as the saved one. The steps stay in the history, so undoing past this point
    // is possible and makes the dictionary modified again.
    state_.history.setClean();
    if (journal_) {
        journal_->NewBase(*path);  // the work so far is in the file
    }
    // Taken after the write; with the earlier identity, CheckFileOutside() would take the editor's
    // own save for a change by another program.
    state_.seen = CommandState::IdentityOf(*path);
    state_.kept.reset();
    // Saving under the same path sends no replaced(), as nothing was replaced.
    if (*path != state_.Path()) {
        state_.Replace(*path);
    }
    return true;
}

void DictionaryCommands::CheckFileOutside() {
    const QString path = state_.Path();
    if (path.isEmpty()) {
        return;
    }
    const CommandState::FileIdentity now = CommandState::IdentityOf(path);
    // `seen` is the file as last read or written here, `kept` the state the user has already been
    // told about. If the file grows from 100 to 120 bytes, the question comes once; after No the
    // 120-byte state is in `kept` and further checks are silent. A later change to 130 bytes
    // matches neither and is asked about anew.
    if (now == state_.seen || now == state_.kept) {
        return;
    }
    // Set before the box opens, so a check that comes while it is open finds the change known and
    // returns.
    state_.kept = now;  // asked once for this change
    if (!now.exists) {
        window_.ShowInfo(DeletedOutside(path));  // Save writes it anew
    } else if (window_.AskYesNo(ReopenQuestion(path)) == Answer::Yes) {
        // OpenFile() still asks about unsaved work, and it refreshes the commands itself.
        OpenFile(path);
        return;
    }
    RefreshCommands();
}

bool DictionaryCommands::Save1Click() {
    const bool saved = Save();
    RefreshCommands();
    return saved;
}

void DictionaryCommands::Exit1Click() {
    window_.CloseMainWindow();
    RefreshCommands();  // for a window that stays open; a closed one takes no focus
}

// True lets the window close. When it stays open, the focus and the controls are put right first.
bool DictionaryCommands::FormClose() {
    if (SavePrompt()) {
        return true;
    }
    RefreshCommands();
    return false;
}

void DictionaryCommands::About1Click() {
    window_.ShowAboutBox();
    RefreshCommands();
}

// `file` is empty for a dictionary that was never saved; `whenMs` counts milliseconds since the
// epoch and is shown in local time.
QString DictionaryCommands::RecoveryQuestion(std::size_t steps, const QString& file, qint64 whenMs,
                                             bool fileChanged) {
    // Holds the last two digits, because 11 to 14 take the same form as 5 while other numbers go
    // by their last digit: 1 and 21 give "изменение", 3 and 23 "изменения", 5, 12 and 112
    // "изменений".
    const std::size_t tens = steps % 100;
    const std::size_t ones = steps % 10;
    const QString changes = tens >= 11 && tens <= 14 ? QStringLiteral("изменений")
                            : ones == 1              ? QStringLiteral("изменение")
                            : ones >= 2 && ones <= 4 ? QStringLiteral("изменения")
                                                     : QStringLiteral("изменений");
    const QString when =
        QDateTime::fromMSecsSinceEpoch(whenMs).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    QString text = QStringLiteral("Найдена несохранённая работа (") + QString::number(steps) +
                   u' ' + changes +
                   (file.isEmpty() ? QStringLiteral(" в новом словаре") : u" в "_qs + file) +
                   QStringLiteral(" от ") + when + QStringLiteral(").");
    if (fileChanged) {
        text += QStringLiteral(
            " Файл с тех пор изменён: добавленные и изменённые слова будут "
            "восстановлены в новый словарь.");
    }
    return text + QStringLiteral(" Восстановить?");
}

// Does the steps in order and stops at the first that does not fit, leaving those before it done.
// `applied` is then how many were done: if the fourth of 10 fails, it is 3. Going on would be
// wrong, since later rows assume that the earlier steps took place.
bool DictionaryCommands::Replay(const std::vector<JournalStep>& steps, std::size_t& applied) {
    // Whether the entry of a step's row is what the step says it was.
    const auto fits = [this](const JournalStep& step, bool inserting) {
        // The steps come from a file, so page and row are checked before they are used as indexes.
        if (step.page < 0 || step.page >= kPageCount || step.row < 0) {
            return false;
        }
        // Compared in 64 bits before the row is cut down to int; a row that passes is below
        // Count() and so fits.
        const std::int64_t count = dictionary_.Count(step.page);
        if (inserting) {
            // The row may equal the count here, which appends; a change or removal needs a row
            // that exists.
            return step.row <= count && !step.after.empty();
        }
        return step.row < count &&
               dictionary_.Get(step.page, static_cast<int>(step.row)) == step.before;
    };
    // A step done as a new one: an Add, Change or Delete, or what an undo or redo did that
    // the history here can't take back or do again (it goes back past a save).
    const auto apply = [&](const JournalStep& step) {
        // What to do is read from the empty sides and not from the kind: an empty `before`
        // inserts, an empty `after` removes, neither empty replaces. With both empty there is
        // nothing to do, and the step is refused.
        const bool inserting = step.before.empty();
        const bool removing = step.after.empty();
        if ((inserting && removing) || !fits(step, inserting)) {
            return false;
        }
        const auto kind = inserting  ? EntryStep::Kind::Add
                          : removing ? EntryStep::Kind::Delete
                                     : EntryStep::Kind::Change;
        Record(new EntryStep(kind, dictionary_, window_, step.page, static_cast<int>(step.row),
                             step.before, step.after));
        return true;
    };
    // The history's next step to take back (or to do again) is the one the journal's undo (or
    // redo) did.
    const auto matches = [this](const JournalStep& step, int at, bool undone) {
        // With nothing to take back, `at` is -1, and with nothing to do again it equals count();
        // both give no entry, and the caller falls back to apply().
        const auto* entry = at >= 0 && at < state_.history.count()
                                ? dynamic_cast<const EntryStep*>(state_.history.command(at))
                                : nullptr;
        if (!entry) {
            return false;
        }
        // Built with the kind of `step`, so the comparison turns on the page, the row and the two
        // entries.
        JournalStep done = entry->AsJournalStep(step.kind, undone);
        return done == step;
    };
    replaying_ = true;
    // Runs on every way out, so the steps done before a misfit reach the journal too. replaying_
    // is lowered first, and replayed_ is emptied for the next orphan's replay.
    const auto written = qScopeGuard([this] {
        replaying_ = false;
        if (journal_) {
            journal_->Record(replayed_);
        }
        replayed_ = {};
    });
    for (applied = 0; applied < steps.size(); ++applied) {
        const JournalStep& step = steps[applied];
        bool ok = false;
        switch (step.kind) {
            case JournalStep::Kind::Add:
            case JournalStep::Kind::Change:
            case JournalStep::Kind::Delete: {
                // The kind has to agree with the empty side, because apply() looks at the sides
                // alone: an Add that carried a `before` would be done as a Change.
                const bool kindFits = step.kind == JournalStep::Kind::Add ? step.before.empty()
                                      : step.kind == JournalStep::Kind::Delete
                                          ? step.after.empty()
                                          : !step.before.empty();
                ok = kindFits && apply(step);
                break;
            }
            case JournalStep::Kind::Undo:
                // Taking the history's own step back keeps it there for a later redo. When the
                // journal begins with an undo of something done before its base, the history is
                // still empty, and the reverse change is made as a new step.
                ok = matches(step, state_.history.index() - 1, true) ? UndoStep() : apply(step);
                break;
            case JournalStep::Kind::Redo:
                ok = matches(step, state_.history.index(), false) ? RedoStep() : apply(step);
                break;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Used when the file is no longer the one the steps were made on, so their rows mean nothing. What
// can be saved is the text: the entries that the steps put in are appended to an empty dictionary.
void DictionaryCommands::PutRecoveredEntries(const std::vector<JournalStep>& steps) {
    // The steps in effect at the end, as a history would hold them: undo and redo move along it.
    std::vector<const JournalStep*> done;
    // The number of steps in effect. For Add A, Add B, Undo, Add C it goes 1, 2, 1; then C cuts
    // off B, as a push onto a history would, and `done` ends as A, C. An Undo at 0 reaches back
    // before the base and is taken as a step of its own.
    std::size_t at = 0;
    for (const JournalStep& step : steps) {
        if (step.kind == JournalStep::Kind::Undo && at > 0) {
            --at;
        } else if (step.kind == JournalStep::Kind::Redo && at < done.size()) {
            ++at;
        } else {
            done.resize(at);
            done.push_back(&step);
            ++at;
        }
    }
    // Drops the steps that were undone at the end and not done again.
    done.resize(at);
    for (const JournalStep* step : done) {
        const SplitWord split = SplitEntry(step->after);
        const std::optional<PageIndex> page = PageIndexForWordLength(split.word.size());
        // A removal leaves no entry to add, and a word whose length belongs to no page has nowhere
        // to go; both are passed over.
        if (!step->after.empty() && page) {
            Record(new EntryStep(EntryStep::Kind::Add, dictionary_, window_, *page,
                                 dictionary_.Count(*page), {}, step->after));
        }
    }
}

void DictionaryCommands::RecoverLostWork(const QByteArray& folder) {
    std::vector<OrphanJournal> orphans = ClaimOrphanJournals(folder);
    for (OrphanJournal& orphan : orphans) {
        const std::optional<JournalContents>& contents = orphan.Contents();
        if (!contents) {
            if (orphan.Fault() == JournalFault::OtherVersion) {
                orphan.Release();  // for the editor that wrote it
            } else {
                // An empty journal holds no work, so it goes without a message; with other faults
                // the user is told before the file is removed.
                if (orphan.Fault() != JournalFault::Empty) {
                    window_.ShowInfo(QStringLiteral("Журнал несохранённой работы ") +
                                     QFile::decodeName(orphan.Path()) +
                                     QStringLiteral(" не читается: ") + orphan.Problem());
                }
                orphan.Remove();
            }
            continue;
        }
        if (contents->steps.empty()) {
            orphan.Remove();  // nothing was done since the base
            continue;
        }
        const JournalBase& base = contents->base;
        const QString path = base.newDictionary ? QString() : QFile::decodeName(base.path);
        // The steps go onto the file only as the journal knew it: the same bytes.
        const std::optional<JournalBase> now =
            base.newDictionary ? std::optional<JournalBase>(base) : BaseOfFile(base.path);
        // A new dictionary is compared with its own base and so always matches. A file must agree
        // in both size and hash; if no base can be had for it, it counts as changed.
        const bool baseHere = now && now->size == base.size && now->hash == base.hash;
        const Answer answer = window_.AskYesNo(RecoveryQuestion(
            contents->steps.size(), path.isEmpty() ? QString() : QFileInfo(path).fileName(),
            orphan.LastWriteNs() / 1000000, !baseHere));
        // The second question matters when there are several orphans: work recovered from the
        // first is unsaved, and recovering the next would replace it.
        if (answer == Answer::Yes && SavePrompt()) {
            std::size_t applied = contents->steps.size();
            bool whole = true;
            if (baseHere && !path.isEmpty()) {
                Read(path);
            } else {
                dictionary_.ClearAll();
                StartHistory(QString());
                state_.Replace(QString());
            }
            // Three cases meet here. An unchanged file has been read and gets the steps replayed;
            // a dictionary that never had a file starts empty and is replayed too; a changed file
            // is not opened, and the entries go into a new dictionary.
            if (baseHere) {
                whole = Replay(contents->steps, applied);
            } else {
                PutRecoveredEntries(contents->steps);
            }
            QString problem = contents->problem;
            // `applied` counts from zero and the message from one: with 3 of 10 steps done, it
            // names steps 4 to 10. A problem met while reading the journal itself is added after
            // it.
            if (!whole) {
                problem = QStringLiteral("шаги с ") + QString::number(applied + 1) +
                          QStringLiteral(" по ") + QString::number(contents->steps.size()) +
                          QStringLiteral(" не подходят к словарю") +
                          (problem.isEmpty() ? QString() : QStringLiteral("; ") + problem);
            }
            if (!problem.isEmpty()) {
                window_.ShowInfo(QStringLiteral("Восстановлено не всё: ") + problem + u'.');
            }
        }
        orphan.Remove();
    }
    RefreshCommands();
}

QString DictionaryCommands::ImportStepName() {
    return QStringLiteral("импорт слов");
}

QString DictionaryCommands::ImportedNote(std::int64_t added, std::int64_t refused) {
    return QStringLiteral("Добавлено: ") + QString::number(added) +
           QStringLiteral(", пропущено: ") + QString::number(refused);
}

namespace {

// An import, one step of the history: the entries added after each page's own, and taken back
// all at once.
class ImportStep final : public JournaledStep {
public:
    ImportStep(Dictionary& dictionary, std::array<WordList, kPageCount>&& entries)
        : dictionary_(dictionary), entries_(std::move(entries)) {
        setText(DictionaryCommands::ImportStepName());
    }

    void redo() override {
        for (PageIndex page = 0; page < kPageCount; ++page) {
            const WordList& entries = entries_[static_cast<std::size_t>(page)];
            if (entries.Count() == 0) {
                continue;
            }
            // AppendAll() empties the list it is given, while entries_ must last: undo() needs its
            // counts, the journal its text, and a later redo() the entries again. The copy goes in
            // as one range, so a view hears of one insertion per page and not one per word.
            WordList copy;
            copy.Reserve(static_cast<std::size_t>(entries.Count()), 0);
            entries.ForEach([&copy](int, std::string_view entry) { copy.Append(entry); });
            dictionary_.List(page).AppendAll(std::move(copy));
        }
    }
    // Relies on the imported entries being the last on their pages. They are, since steps recorded
    // after the import have been taken back before it.
    void undo() override {
        for (PageIndex page = 0; page < kPageCount; ++page) {
            dictionary_.List(page).RemoveLast(entries_[static_cast<std::size_t>(page)].Count());
        }
    }

    // The steps a journal holds for it: an Add of each entry, at the end of its page, as done
    // (forward) or taken back (the last entry first).
    std::vector<JournalStep> JournalSteps(JournalStep::Kind kind) const override {
        std::vector<JournalStep> steps;
        for (PageIndex page = 0; page < kPageCount; ++page) {
            const WordList& entries = entries_[static_cast<std::size_t>(page)];
            // The count is taken after the change, so an undo has to add the removed entries back
            // in. On a page of 10 with 3 imported, the end is 13 either way: 13 after redo(), 10 +
            // 3 after undo(). The rows are 10, 11 and 12 in both cases.
            const int end =
                dictionary_.Count(page) + (kind == JournalStep::Kind::Undo ? entries.Count() : 0);
            const int first = end - entries.Count();
            entries.ForEach([&](int i, std::string_view entry) {
                steps.push_back(
                    {kind, page, first + i,
                     kind == JournalStep::Kind::Undo ? std::string(entry) : std::string(),
                     kind == JournalStep::Kind::Undo ? std::string() : std::string(entry)});
            });
        }
        // Taken back one at a time, an entry must be the last of its page when its turn comes, so
        // the rows run 12, 11, 10. In Replay() the import has become three single Adds, and in
        // this order each Undo matches the step on top of the history.
        if (kind == JournalStep::Kind::Undo) {
            std::reverse(steps.begin(), steps.end());
        }
        return steps;
    }

private:
    Dictionary& dictionary_;
    const std::array<WordList, kPageCount> entries_;
};

}  // namespace

void DictionaryCommands::Import1Click() {
    if (const std::optional<QString> path = window_.ChooseImportFile()) {
        ImportFile(*path);
    }
    RefreshCommands();
}

void DictionaryCommands::ImportFile(const QString& path) {
    ImportControl control;
    control.cancelled = [this] { return window_.ProgressStopped(); };
    control.progress = [this](double fraction) { window_.ShowProgress(fraction); };
    FileImport imported = ImportDictionaryFile(path, control);
    // Before the results are looked at, so the progress display ends whether the import succeeded,
    // failed or was stopped.
    window_.EndProgress();
    if (imported.cancelled) {
        return;  // stopped: nothing imported
    }
    if (!imported.failure.isEmpty()) {
        window_.ShowInfo(imported.failure);
        return;
    }
    // How many of the words were on their pages already: they are added all the same.
    std::int64_t added = 0;
    // Counted before the import is recorded, as afterwards the page would contain the new words
    // themselves. Only words the page already had count: a word that comes twice in the file adds
    // 2 if the page held it and 0 if it did not.
    std::int64_t repeated = 0;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        const WordList& entries = imported.pages[static_cast<std::size_t>(page)];
        added += entries.Count();
        if (entries.Count() == 0 || dictionary_.Count(page) == 0) {
            continue;
        }
        PackedWordTable<std::uint8_t> words;
        words.Reserve(static_cast<std::size_t>(dictionary_.Count(page)));
        dictionary_.List(page).ForEach([&words](int, std::string_view entry) {
            // A word that cannot be packed is left out of the table, and out of the count below as
            // well.
            if (const std::optional<PackedWord> word = PackWord(SplitEntry(entry).word)) {
                words.Insert(*word, 1);
            }
        });
        entries.ForEach([&](int, std::string_view entry) {
            const std::optional<PackedWord> word = PackWord(SplitEntry(entry).word);
            repeated += word && words.Find(*word) ? 1 : 0;
        });
    }
    const QString name = QFileInfo(path).fileName();
    QStringList refused;
    for (const TextLineProblem& problem : imported.refused) {
        refused << TextLineMessageRu(name, problem);
    }
    for (const LineReport& report : imported.malformed) {
        refused << LineReportMessageRu(name, report);
    }
    // With nothing to add, no step is recorded, so the history gains no empty undo and the
    // dictionary stays unmodified. The lists are moved into the step, so they are not to be read
    // after this.
    if (added > 0) {
        Record(new ImportStep(dictionary_, std::move(imported.pages)));
    }
    window_.ShowStatus(ImportedNote(added, refused.size()));
    if (!refused.isEmpty() || repeated > 0) {
        // One message, whatever the number of lines refused.
        constexpr qsizetype kNamed = 10;
        QString text = ImportedNote(added, refused.size()) + u'.';
        if (!refused.isEmpty()) {
            text += QStringLiteral("\n\nПропущенные строки:\n") +
                    QStringList(refused.mid(0, kNamed)).join(u'\n');
            // With 25 lines refused, the first 10 are listed and the rest appear as "и ещё 15".
            if (refused.size() > kNamed) {
                text += QStringLiteral("\nи ещё ") + QString::number(refused.size() - kNamed);
            }
        }
        if (repeated > 0) {
            text += QStringLiteral("\n\nУже были в словаре: ") + QString::number(repeated) +
                    QStringLiteral(" из добавленных слов.");
        }
        window_.ShowInfo(text);
    }
}

// An export is no save: the path, the history and the journal stay as they are, and modified work
// is still modified afterwards. An existing file is overwritten only on Yes.
void DictionaryCommands::Export1Click() {
    if (const auto chosen = window_.ChooseExportFile()) {
        const auto& [path, encoding] = *chosen;
        if (!window_.FileExists(path) || window_.AskYesNo(OverwriteQuestion()) == Answer::Yes) {
            const QString failure = ExportDictionaryText(path, dictionary_, encoding);
            if (!failure.isEmpty()) {
                window_.ShowInfo(failure);
            }
        }
    }
    RefreshCommands();
}
