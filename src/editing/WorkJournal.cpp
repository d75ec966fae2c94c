/*
 * Turns finished commands into journal records and keeps a small copy of the history that a replay
 * of those records would build. Done, Undone and Redone first update that copy (history_ and at_),
 * then pass a step to Write, which gathers it into an open group, appends it at once or hands it
 * to a thread. The thread shares writer_, writingError_ and writingFrom_ with the window's side
 * without a lock, so whatever starts, appends to or removes the file calls Finish first to join
 * it.
 */
#include "WorkJournal.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include <QFile>
#include <QFileInfo>

WorkJournal::WorkJournal(QByteArray folder, std::function<void(const QString&)> problem)
    : writer_(std::move(folder)), problem_(std::move(problem)) {}

// Close also joins the writing thread: a std::thread destroyed while still joinable ends the
// program.
WorkJournal::~WorkJournal() {
    Close();
}

QString WorkJournal::ProblemText(int error, const QString& reason) {
    return QStringLiteral("Не удаётся записать журнал несохранённой работы (") +
           (reason.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : reason) +
           QStringLiteral("); изменения с этого места не будут восстановлены после сбоя.");
}

void WorkJournal::NewBase(const QString& path, const std::optional<FileFingerprint>& bytes) {
    // Comes before the resets, since it can still set broken_ and add to kept_, which are cleared
    // below.
    Finish();
    writer_.Remove();
    started_ = false;
    broken_ = false;
    ForgetHistory();
    DropKept();  // their work is saved, or let go
    base_ = JournalBase{};
    if (path.isEmpty()) {
        return;
    }
    base_.newDictionary = false;
    // Made absolute, so that the path still holds in an editor started from another directory.
    base_.path = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // No fingerprint, no match: no file has a hash of 0 with its size.
    base_.size = bytes ? static_cast<std::int64_t>(bytes->size) : 0;
    base_.hash = bytes ? bytes->hash : 0;
    FileStatus info;
    if (SystemFile::StatusOfPath(base_.path, info, SystemFile::kFollowLink)) {
        base_.mtimeNs = info.mtimeNs;
    }
}

void WorkJournal::ForgetHistory() {
    history_.clear();
    at_ = 0;
}

void WorkJournal::Failed(int error) {
    broken_ = true;
    if (problem_) {
        problem_(ProblemText(error, writer_.Refusal()));
    }
}

void WorkJournal::Finish() {
    if (writing_.joinable()) {
        writing_.join();
        // The thread empties writingFrom_ only after a successful append, so a journal still here
        // means the record failed.
        if (writingFrom_) {
            kept_.push_back(std::move(*writingFrom_));  // its work is not in this journal
            writingFrom_.reset();
        }
        if (writingError_ != 0 && !broken_) {
            Failed(writingError_);
        }
        writingError_ = 0;
    }
}

void WorkJournal::DropKept() {
    for (OrphanJournal& lost : kept_) {
        lost.Remove();
    }
    kept_.clear();
}

bool WorkJournal::Write(JournalStep&& step, std::optional<OrphanJournal> from) {
    // Nothing reaches the disk yet, so this is true even when broken_ is set; EndGroup meets the
    // failure.
    if (grouping_) {
        group_.group.push_back(std::move(step));
        return true;
    }
    Finish();
    const auto keep = [&] {
        if (from) {
            kept_.push_back(std::move(*from));
        }
        return false;
    };
    // Tested after Finish, which may only now have learned that the previous record failed.
    if (broken_) {
        return keep();
    }
    if (!started_) {
        if (!(started_ = writer_.Start(base_))) {
            Failed(writer_.Error());
            return keep();
        }
    }
    // A payload of exactly 1,048,576 bytes already goes to the thread.
    if (JournalPayloadBytes(step) >= kBackgroundBytes) {
        // Made and written off the window's thread; the next record waits for it.
        auto owned = std::make_shared<JournalStep>(std::move(step));
        writingFrom_ = std::move(from);
        try {
            writing_ = std::thread([this, owned] {
                try {
                    writingError_ = writer_.Append(*owned) ? 0 : writer_.Error();
                } catch (const std::bad_alloc&) {
                    writingError_ = ENOMEM;
                }
                if (writingError_ == 0 && writingFrom_) {
                    writingFrom_->Remove();  // its work is on disk here now
                    writingFrom_.reset();
                }
            });
            // True here means handed over, not written: a failure shows at the next Finish.
            return true;
        } catch (const std::system_error&) {
            // No thread to be had: written here and now.
            step = std::move(*owned);
            from = std::move(writingFrom_);
            writingFrom_.reset();
        }
    }
    bool written = false;
    try {
        written = writer_.Append(step);
        if (!written) {
            Failed(writer_.Error());
        }
    } catch (const std::bad_alloc&) {
        Failed(ENOMEM);
    }
    if (!written) {
        return keep();
    }
    if (from) {
        from->Remove();
    }
    return true;
}

void WorkJournal::Done(std::uint64_t id, JournalStep step) {
    // Drops the steps taken back, as a new command ends their redo: with three entries and at_ 1,
    // two remain after the new one.
    history_.resize(at_);
    history_.emplace_back(id, false);
    ++at_;
    Write(std::move(step));
}

// The flag in history_ is false for a step recorded as done, true for one recorded as taken back.
// After Done(7), Undone(7) finds (7, false) just before at_ and writes UndoLast. With an empty
// history, Undone(5) writes the full effect and stores (5, true); a Redone(5) then becomes
// UndoLast, and another Undone(5) RedoNext.
void WorkJournal::Undone(std::uint64_t id, const std::function<JournalStep()>& effect) {
    JournalStep step;
    if (at_ > 0 && history_[at_ - 1] == std::pair(id, false)) {
        step.kind = JournalStep::Kind::UndoLast;
        --at_;
    } else if (at_ < history_.size() && history_[at_] == std::pair(id, true)) {
        // Taking back what was done again of a step from before the base.
        step.kind = JournalStep::Kind::RedoNext;
        ++at_;
    } else {
        step = effect();
        history_.resize(at_);
        history_.emplace_back(id, true);
        ++at_;
    }
    Write(std::move(step));
}

void WorkJournal::Redone(std::uint64_t id, const std::function<JournalStep()>& effect) {
    JournalStep step;
    if (at_ < history_.size() && history_[at_] == std::pair(id, false)) {
        step.kind = JournalStep::Kind::RedoNext;
        ++at_;
    } else if (at_ > 0 && history_[at_ - 1] == std::pair(id, true)) {
        // Doing again a step from before the base that was taken back since the base.
        step.kind = JournalStep::Kind::UndoLast;
        --at_;
    } else {
        step = effect();
        history_.resize(at_);
        history_.emplace_back(id, false);
        ++at_;
    }
    Write(std::move(step));
}

void WorkJournal::BackAtBase() {
    if (grouping_) {
        return;  // the group says where its steps lead
    }
    Finish();
    writer_.Remove();
    started_ = false;
    broken_ = false;  // the base is all there is to recover: nothing was lost
    ForgetHistory();
    DropKept();
}

void WorkJournal::BeginGroup(QByteArray from) {
    grouping_ = true;
    group_ = JournalStep{};
    group_.kind = JournalStep::Kind::Group;
    group_.recoveredFrom = std::move(from);
    // Steps change the history while they are gathered, so DropGroup needs this copy to go back
    // to.
    historyBeforeGroup_ = history_;
    atBeforeGroup_ = at_;
}

bool WorkJournal::EndGroup(OrphanJournal lost) {
    // Cleared before Write, which would otherwise gather the group into itself.
    grouping_ = false;
    JournalStep group = std::move(group_);
    group_ = JournalStep{};
    if (group.group.empty()) {
        lost.Remove();  // nothing of it to keep
        return true;
    }
    return Write(std::move(group), std::move(lost));
}

void WorkJournal::DropGroup() {
    grouping_ = false;
    group_ = JournalStep{};
    history_ = std::move(historyBeforeGroup_);
    at_ = atBeforeGroup_;
}

void WorkJournal::Close() {
    grouping_ = false;
    Finish();
    writer_.Remove();
    started_ = false;
    ForgetHistory();
    DropKept();
}
