#pragma once

#include <functional>
#include <future>
#include <optional>

#include <QByteArray>
#include <QString>

#include "Journal.h"

// The journal of this editor's work since the last save, kept as the commands finish: its base,
// the file opened or last saved (or a new dictionary), then each step, written and synced before
// the command returns. Nothing is written until the first step after a base, and the file goes
// at each new base and when the editor ends normally: an editor with nothing unsaved leaves no
// journal behind.
class WorkJournal {
public:
    // `problem` tells the user, once, that the journal can't be written (a full disk): editing
    // goes on, and what the journal holds until then can still be recovered.
    WorkJournal(QByteArray folder, std::function<void(const QString&)> problem);
    ~WorkJournal();  // Close()
    WorkJournal(const WorkJournal&) = delete;
    WorkJournal& operator=(const WorkJournal&) = delete;

    // The dictionary is now the file at `path` as it is on disk (empty: a new dictionary). The
    // file's checksum is taken on a thread of its own (a tenth of a second for 300 MB), so that
    // an Open or a Save doesn't wait for it; the first step waits, if it comes sooner.
    void NewBase(const QString& path);
    void Record(const JournalStep& step);
    // Several steps, synced once.
    void Record(const std::vector<JournalStep>& steps);
    // The editor ends normally: the journal goes.
    void Close();
    // The journal's file; empty while there is none.
    const QByteArray& Path() const { return writer_.Path(); }

    // «Не удаётся записать журнал несохранённой работы (REASON); изменения с этого места не
    // будут восстановлены после сбоя.»
    static QString ProblemText(int error);

private:
    // Waits for the checksum being taken, if any, and makes it the base.
    void TakeBase();

    JournalWriter writer_;
    std::function<void(const QString&)> problem_;
    JournalBase base_;
    std::future<std::optional<JournalBase>> pendingBase_;  // valid while being taken
    bool started_ = false;
    // A step could not be written: the journal holds the steps before it, and takes no more
    // until the next base (later steps would not fit without it).
    bool broken_ = false;
};
