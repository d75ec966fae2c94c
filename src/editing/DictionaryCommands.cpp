/*
 * Runs the dictionary editor's commands. A handler asks its questions through window_, then either
 * records one step on state_.history or replaces the whole content and starts a new history. The
 * journal, when set, follows the history: Record, UndoStep and RedoStep report a step once the
 * stack has run it, and StartHistory and Save give it a new base. SavePrompt stands before
 * whatever drops the current content, and its false return stops the command. Most handlers end in
 * RefreshCommands, so focus and the enabled controls match the list again after a dialog.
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
#include "HistorySteps.h"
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
    connect(&history, &QUndoStack::cleanChanged, this,
            [this](bool clean) { emit modifiedChanged(!clean); });
}

// An empty path and a failed status query both give the default identity, with `exists` false. Two
// such results compare equal, so a file that stays missing counts as unchanged.
CommandState::FileIdentity CommandState::IdentityOf(const QString& path) {
    FileStatus status;
    if (path.isEmpty() ||
        !SystemFile::StatusOfPath(QFile::encodeName(path), status, SystemFile::kFollowLink)) {
        return {};
    }
    return {true, status.device, status.inode, status.size, status.mtimeNs};
}

// The path is stored before the signal, so a slot that calls Path() gets the new one. The signal
// goes out even when the path stays the same, as with New on a dictionary that has no file: the
// content was still replaced.
void CommandState::Replace(const QString& path) {
    path_ = path;
    emit replaced();
}

void DictionaryCommands::FormCreate() {
    StartHistory(QString());
}

void DictionaryCommands::StartHistory(const QString& path,
                                      const std::optional<FileFingerprint>& bytes) {
    // clear() leaves the clean state alone when there is no step to drop.
    state_.history.clear();
    state_.history.setClean();
    if (journal_) {
        journal_->NewBase(path, bytes);
    }
}

DictionaryCommands::DictionaryCommands(Dictionary& dictionary, CommandState& state,
                                       WindowOperations& window)
    : dictionary_(dictionary), state_(state), window_(window) {}

void DictionaryCommands::Record(QUndoCommand* step) {
    // push() takes ownership and calls redo() at once, so the dictionary is already changed when
    // the journal hears of the step. Reading `step` afterwards relies on the stack not having
    // deleted it, which holds while steps neither merge (none overrides QUndoCommand::id()) nor
    // mark themselves obsolete.
    state_.history.push(step);
    if (const auto* journaled = dynamic_cast<const JournaledStep*>(step); journaled && journal_) {
        journal_->Done(journaled->Id(), journaled->Journaled());
    }
    JournalAtBase();
}

void DictionaryCommands::JournalAtBase() {
    if (journal_ && state_.history.isClean()) {
        journal_->BackAtBase();  // nothing unsaved: nothing to recover
    }
}

bool DictionaryCommands::UndoStep() {
    if (!state_.history.canUndo()) {
        return false;
    }
    // index() counts the steps done, so with three done the one to take back is command(2). It
    // must be fetched before undo(), which lowers the index.
    const auto* step =
        dynamic_cast<const JournaledStep*>(state_.history.command(state_.history.index() - 1));
    state_.history.undo();
    if (step && journal_) {
        // The effect goes as a callable, so the entries in it are copied only if the journal calls
        // it. The step is still owned by the stack here: undoing moves the index and deletes
        // nothing.
        journal_->Undone(step->Id(), [step] { return step->UndoEffect(); });
    }
    JournalAtBase();
    return true;
}

bool DictionaryCommands::RedoStep() {
    if (!state_.history.canRedo()) {
        return false;
    }
    // The next step to redo sits at index() itself: with three steps and one taken back, index()
    // is 2 and command(2) is done again. After redo() the same expression would name the step
    // after it.
    const auto* step =
        dynamic_cast<const JournaledStep*>(state_.history.command(state_.history.index()));
    state_.history.redo();
    if (step && journal_) {
        journal_->Redone(step->Id(), [step] { return step->RedoEffect(); });
    }
    JournalAtBase();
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
    // Both callbacks hold the one counter, so Prepare and Count work on the same object, and it
    // lives as long as a copy of either callback. Change passes its own row as `exceptRow`, so
    // that the entry being edited is not counted as a repeat of itself; Add passes -1, which is no
    // row.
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

void DictionaryCommands::RefreshCommands() {
    const PageIndex page = window_.CurrentPageIndex();
    window_.FocusList(page);
    const bool selected = window_.SelectedRow(page) >= 0;
    for (const CommandControl control : kSelectionControls) {
        window_.SetCommandEnabled(control, selected);
    }
}

// Callers use the result as an index into the dictionary, hence the upper bound too: with 5
// entries, rows 0 to 4 pass and 5 gives -1.
int DictionaryCommands::SelectedEntryRow() const {
    const PageIndex page = window_.CurrentPageIndex();
    const int row = window_.SelectedRow(page);
    return row >= 0 && row < dictionary_.Count(page) ? row : -1;
}

void DictionaryCommands::Add1Click() {
    const PageIndex page = window_.CurrentPageIndex();
    WordFields fields = Fields(page, {}, {}, -1);
    if (window_.RunWordDialog(fields)) {
        // A new entry goes after the last one: with 5 entries its row is 5. The count is taken
        // after the dialog closes, and `before` stays empty because an added entry has no earlier
        // form.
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
    const SplitWord split = SplitEntry(dictionary_.Get(page, row));
    WordFields fields = Fields(page, std::string(split.word), std::string(split.hint), row);
    // The entry chosen is the one changed, whatever the list shows by the time the dialog
    // closes (a filter applied anew moves or hides rows, never entries: nothing else changes
    // the dictionary while the dialog is open).
    if (window_.RunWordDialog(fields)) {
        // The old entry is copied into the step while it is built, before Record runs its redo()
        // and replaces it. Undo has nothing but this copy to put back.
        Record(new EntryStep(EntryStep::Kind::Change, dictionary_, window_, page, row,
                             WordEntry(dictionary_.Get(page, row)),
                             JoinEntry(fields.word, fields.hint)));
    }
    RefreshCommands();
}

void DictionaryCommands::Del1Click() {
    // The entry selected when asked is the one removed, as with Change.
    const PageIndex page = window_.CurrentPageIndex();
    const int row = SelectedEntryRow();
    // The question comes even when no entry is selected; a Yes then records nothing, since `row`
    // is -1.
    if (window_.AskYesNo(DeleteQuestion()) == Answer::Yes && row >= 0) {
        Record(new EntryStep(EntryStep::Kind::Delete, dictionary_, window_, page, row,
                             WordEntry(dictionary_.Get(page, row)), {}));
    }
    RefreshCommands();
}

bool DictionaryCommands::SavePrompt() {
    if (!state_.Modified()) {
        return true;
    }
    switch (window_.AskToSave(SaveQuestion())) {
        case Answer::Yes:
            // Yes counts only if the save completes: a cancelled file dialog, a refused overwrite
            // or a failed write returns false, and the calling command leaves the dictionary as it
            // is.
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
        // Clearing is not a step and can't be undone. The history has to go with the content,
        // because its steps address rows that no longer exist. Replace comes last, so slots of
        // replaced() find an empty dictionary and a clean history.
        dictionary_.ClearAll();
        StartHistory(QString());
        state_.Replace(QString());
    }
    RefreshCommands();
}

// Runs before the file is read, because a restore changes the content that Read is about to load.
// Whatever the outcome, Read goes on afterwards.
void DictionaryCommands::OfferInterruptedSave(const QString& path) {
    const std::optional<InterruptedSave> save = FindInterruptedSave(QFile::encodeName(path));
    if (!save || save->running || save->copy.isEmpty()) {
        return;  // nothing to put back here: the reader says what it finds
    }
    const Answer answer =
        window_.AskYesNo(InterruptedSaveMessage(*save) + u' ' + RestoreQuestion());
    // A box closed without an answer touches neither the file nor the copy.
    if (answer == Answer::None) {
        return;
    }
    // Yes puts the copy back. No drops the copy, except when the file's contents are Unfinished:
    // then nothing is done and the result counts as a success, so no message follows.
    const RecoveryResult result = answer == Answer::Yes ? RestoreInterruptedSave(*save)
                                  : save->contents == InterruptedSave::Contents::Unfinished
                                      ? RecoveryResult{true}  // kept: the copy is all there is
                                      : DiscardInterruptedSave(*save);
    if (!result.ok) {
        window_.ShowInfo(RecoveryMessage(result));
    }
}

void DictionaryCommands::Read(const QString& path) {
    OfferInterruptedSave(path);
    dictionary_.ClearAll();
    // The old steps address rows just cleared, so they go now and not only in StartHistory below,
    // which runs after the reader may have shown messages.
    state_.history.clear();
    // As it was before it was read: a change while it is read is a change since.
    state_.seen = CommandState::IdentityOf(path);
    state_.kept.reset();
    // The journal's work applies to the bytes read, whatever the file holds by the time.
    std::optional<FileFingerprint> bytes;
    ReadOptions options;
    options.fingerprint = &bytes;
    const bool read = ReadDictionaryFile(
        path, dictionary_, [this](const QString& text) { window_.ShowInfo(text); },
        [this](const QString& text) { return window_.ShowLineProblem(text); }, options);
    // After a failed read the editor is left with a dictionary that belongs to no file: with an
    // empty Path(), CheckFileOutside returns at once and does not use `seen`.
    StartHistory(read ? path : QString(), bytes);
    state_.Replace(read ? path : QString());
}

void DictionaryCommands::Open1Click() {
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

bool DictionaryCommands::Save() {
    const std::optional<QString> path = window_.ChooseSaveFile();
    if (!path) {
        return false;
    }
    // Only Yes overwrites: a box closed without an answer stops the save, as No does. The open
    // file, changed by another program since it was opened or saved, is named so.
    const CommandState::FileIdentity now = CommandState::IdentityOf(*path);
    // `seen` describes the open file only, so another existing file chosen as the target gets the
    // plain overwrite question.
    const bool changedOutside = *path == state_.Path() && now.exists && now != state_.seen;
    if (window_.FileExists(*path) &&
        window_.AskYesNo(changedOutside ? OverwriteChangedQuestion() : OverwriteQuestion()) !=
            Answer::Yes) {
        return false;
    }
    FileFingerprint written;
    if (!WriteDictionaryFile(
            *path, dictionary_, [this](const QString& text) { window_.ShowInfo(text); },
            &written)) {
        return false;
    }
    // Set only once the write has succeeded, so a failed save still counts as unsaved work. The
    // steps stay on the stack: undoing past this point makes the dictionary modified again.
    state_.history.setClean();
    if (journal_) {
        journal_->NewBase(*path, written);  // the work so far is in the file
    }
    // Taken after the write, which changes size or time; with the old identity, CheckFileOutside
    // would report the editor's own save as another program's change.
    state_.seen = CommandState::IdentityOf(*path);
    state_.kept.reset();
    // Saving under the same name emits no replaced(), since neither the content nor its file is a
    // different one.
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
    // An empty `kept` equals no identity, so until the user has been asked about a change only
    // `seen` can end the check here.
    if (now == state_.seen || now == state_.kept) {
        return;
    }
    // Set before the box opens, because closing the box can activate the window and bring control
    // back here. A later change gives another identity and is asked about anew.
    state_.kept = now;  // asked once for this change
    if (!now.exists) {
        window_.ShowInfo(DeletedOutside(path));  // Save writes it anew
    } else if (window_.AskYesNo(ReopenQuestion(path)) == Answer::Yes) {
        // Read, if the save prompt lets it run, resets `seen` and `kept`. If the prompt is
        // cancelled, `kept` still holds this change, so it is not raised again. OpenFile refreshes
        // the commands itself.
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
