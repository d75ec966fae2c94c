#include <cstdint>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "DictionaryCommands.h"
#include "HistorySteps.h"
#include "Journal.h"
#include "WorkJournal.h"

QString DictionaryCommands::RecoveryQuestion(std::size_t steps, const QString& file, qint64 whenMs,
                                             bool fileChanged) {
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

bool DictionaryCommands::Replay(const std::vector<JournalStep>& steps, std::size_t& applied) {
    // Whether the entry of a step's row is what the step says it was.
    const auto fits = [this](const JournalStep& step, bool inserting) {
        if (step.page < 0 || step.page >= kPageCount || step.row < 0) {
            return false;
        }
        const std::int64_t count = dictionary_.Count(step.page);
        if (inserting) {
            return step.row <= count && !step.after.empty();
        }
        return step.row < count &&
               dictionary_.Get(step.page, static_cast<int>(step.row)) == step.before;
    };
    // A step done as a new one: an Add, Change or Delete, or what an undo or redo did that
    // the history here can't take back or do again (it goes back past a save).
    const auto apply = [&](const JournalStep& step) {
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
        const auto* entry = at >= 0 && at < state_.history.count()
                                ? dynamic_cast<const EntryStep*>(state_.history.command(at))
                                : nullptr;
        if (!entry) {
            return false;
        }
        JournalStep done = entry->AsJournalStep(step.kind, undone);
        return done == step;
    };
    replaying_ = true;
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
                const bool kindFits = step.kind == JournalStep::Kind::Add ? step.before.empty()
                                      : step.kind == JournalStep::Kind::Delete
                                          ? step.after.empty()
                                          : !step.before.empty();
                ok = kindFits && apply(step);
                break;
            }
            case JournalStep::Kind::Undo:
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

void DictionaryCommands::PutRecoveredEntries(const std::vector<JournalStep>& steps) {
    // The steps in effect at the end, as a history would hold them: undo and redo move along it.
    std::vector<const JournalStep*> done;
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
    done.resize(at);
    for (const JournalStep* step : done) {
        const SplitWord split = SplitEntry(step->after);
        const std::optional<PageIndex> page = PageIndexForWordLength(split.word.size());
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
        const bool baseHere = now && now->size == base.size && now->hash == base.hash;
        const Answer answer = window_.AskYesNo(RecoveryQuestion(
            contents->steps.size(), path.isEmpty() ? QString() : QFileInfo(path).fileName(),
            orphan.LastWriteNs() / 1000000, !baseHere));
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
            if (baseHere) {
                whole = Replay(contents->steps, applied);
            } else {
                PutRecoveredEntries(contents->steps);
            }
            QString problem = contents->problem;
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
