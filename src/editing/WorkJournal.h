#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

#include "FileFingerprint.h"
#include "Journal.h"

// The journal of this editor's work since the last save, kept as the commands finish: its base,
// the file opened or last saved (or a new dictionary), then each command, one record each,
// written and synced before the command returns (a big one, past kBackgroundBytes, on a thread
// of its own, so that the window goes on; the next command waits for it). Nothing is written
// until the first command after a base, and the file goes at each new base, whenever the work
// is back at the base (all of it taken back) and when the editor ends normally: an editor with
// nothing unsaved leaves no journal behind.
//
// An Undo or a Redo is written as two bytes when the journal holds the step it takes back or
// does again where a replay of the journal would find it; otherwise (a step from before the
// base, a save ago) as what it does to the dictionary.
class WorkJournal {
public:
    // `problem` tells the user, once, that the journal can't be written (a full disk): editing
    // goes on, and what the journal holds until then can still be recovered.
    WorkJournal(QByteArray folder, std::function<void(const QString&)> problem);
    ~WorkJournal();  // Close()
    WorkJournal(const WorkJournal&) = delete;
    WorkJournal& operator=(const WorkJournal&) = delete;

    // The dictionary is now the file at `path` (empty: a new dictionary), whose bytes as read or
    // written have the fingerprint `bytes`: the journal's steps apply to those bytes, whatever
    // another program writes there meanwhile. Without a fingerprint no file will match it, and a
    // recovery puts the work into a new dictionary.
    void NewBase(const QString& path, const std::optional<FileFingerprint>& bytes = std::nullopt);

    // A new step of the history, `id` its own (for the undo and redo of it), done: `step` says
    // what it did.
    void Done(std::uint64_t id, JournalStep step);
    // The history's step `id` taken back, or done again; `effect` gives what that did to the
    // dictionary, for when the journal can't say it in short.
    void Undone(std::uint64_t id, const std::function<JournalStep()>& effect);
    void Redone(std::uint64_t id, const std::function<JournalStep()>& effect);
    // The work is back at the base (its history at its clean state): the journal goes.
    void BackAtBase();

    // From here to EndGroup() the steps are gathered and then written as one group, recovered
    // whole or not at all; `from` names the journal whose work they bring back. EndGroup writes
    // them (a big group on the journal's thread) and removes `lost`, the journal they came from,
    // once they are on disk; where they can't be written, `lost` is kept, claimed, until the work
    // is saved or let go (the next base, the work all taken back, or Close), and EndGroup is false
    // when that is known at once. DropGroup forgets the steps gathered, and what they did to the
    // journal's own history.
    void BeginGroup(QByteArray from);
    bool EndGroup(OrphanJournal lost);
    void DropGroup();

    // The editor ends normally: the journal goes.
    void Close();
    // The journal's file; empty while there is none.
    const QByteArray& Path() const { return writer_.Path(); }

    // The payload from which a record is written on the journal's own thread.
    static constexpr std::size_t kBackgroundBytes = std::size_t{1} << 20;

    // «Не удаётся записать журнал несохранённой работы (REASON); изменения с этого места не
    // будут восстановлены после сбоя.» REASON: `reason` (why the folder was refused), or the
    // system's text for `error`.
    static QString ProblemText(int error, const QString& reason = {});

private:
    // Writes a step (or gathers it into the group being made); true unless it failed. `from`,
    // when given, is removed once the step is on disk.
    bool Write(JournalStep&& step, std::optional<OrphanJournal> from = std::nullopt);
    // Waits for a record being written on the journal's thread, and says if it failed.
    void Finish();
    void Failed(int error);
    // The journal's history starts again (a new file, or none).
    void ForgetHistory();

    JournalWriter writer_;
    std::function<void(const QString&)> problem_;
    JournalBase base_;
    bool started_ = false;
    // A step could not be written: the journal holds the steps before it, and takes no more
    // until the next base (later steps would not fit without it).
    bool broken_ = false;

    // The journal's own history, as a replay of it builds one: the steps of the editor's
    // history it holds (by id, and whether as taken back), and how many of them are in effect.
    std::vector<std::pair<std::uint64_t, bool>> history_;
    std::size_t at_ = 0;

    // The group being gathered, and the history as it was when it began.
    bool grouping_ = false;
    JournalStep group_;
    std::vector<std::pair<std::uint64_t, bool>> historyBeforeGroup_;
    std::size_t atBeforeGroup_ = 0;

    // A big record on its way: its thread, and errno when it failed (0 when it didn't).
    std::thread writing_;
    int writingError_ = 0;
    // The lost journal whose work the record on its way brings back: removed on the thread once
    // the record is on disk, else kept.
    std::optional<OrphanJournal> writingFrom_;
    // Lost journals whose work is in the dictionary but not in this journal.
    std::vector<OrphanJournal> kept_;
    void DropKept();
};
