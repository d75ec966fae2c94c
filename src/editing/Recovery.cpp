#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>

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

QString DictionaryCommands::KeptJournalNote(const QByteArray& journal) {
    return QStringLiteral(
               "Работа восстановлена, но журнал несохранённой работы не "
               "записывается; журнал ") +
           QFile::decodeName(journal) +
           QStringLiteral(" останется, пока работа не будет сохранена или отброшена.");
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
    // A step done as a new one: an Add, Change or Delete, or what an undo or redo did to a step
    // the journal doesn't hold (one from before its base).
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
    // An import taken back: its entries are the last of each page.
    const auto lastAre = [this](const ImportedEntries& entries) {
        for (PageIndex page = 0; page < kPageCount; ++page) {
            const WordList& list = entries[static_cast<std::size_t>(page)];
            const int first = dictionary_.Count(page) - list.Count();
            if (first < 0) {
                return false;
            }
            for (int row = 0; row < list.Count(); ++row) {
                if (dictionary_.Get(page, first + row) != list.Get(row)) {
                    return false;
                }
            }
        }
        return true;
    };
    const auto replay = [&](const JournalStep& step) {
        switch (step.kind) {
            case JournalStep::Kind::Add:
                return step.before.empty() && apply(step);
            case JournalStep::Kind::Change:
                return !step.before.empty() && apply(step);
            case JournalStep::Kind::Delete:
                return step.after.empty() && apply(step);
            case JournalStep::Kind::Undo:
            case JournalStep::Kind::Redo:
                return apply(step);
            case JournalStep::Kind::UndoLast:
                return UndoStep();
            case JournalStep::Kind::RedoNext:
                return RedoStep();
            case JournalStep::Kind::Import:
                Record(new ImportStep(dictionary_, step.entries));
                return true;
            case JournalStep::Kind::ImportUndone:
                if (!lastAre(*step.entries)) {
                    return false;
                }
                Record(new ImportStep(dictionary_, step.entries, false));
                return true;
            case JournalStep::Kind::Group:
                break;
        }
        return false;
    };
    applied = 0;
    for (const JournalStep& step : steps) {
        if (step.kind == JournalStep::Kind::Group) {
            for (const JournalStep& command : step.group) {
                if (!replay(command)) {
                    return false;
                }
                ++applied;
            }
        } else {
            if (!replay(step)) {
                return false;
            }
            ++applied;
        }
    }
    return true;
}

void DictionaryCommands::PutRecoveredEntries(const std::vector<JournalStep>& steps) {
    // The entries the work added, in the order it added them, less those it took away again.
    std::vector<std::string> added;
    std::unordered_map<std::string, std::vector<std::size_t>> live;
    const auto add = [&](std::string_view entry) {
        live[std::string(entry)].push_back(added.size());
        added.emplace_back(entry);
    };
    const auto remove = [&](std::string_view entry) {
        const auto found = live.find(std::string(entry));
        if (found != live.end() && !found->second.empty()) {
            added[found->second.back()].clear();
            found->second.pop_back();
        }
    };
    for (const JournalStep* step : JournalStepsInEffect(steps)) {
        if (step->kind == JournalStep::Kind::Import) {
            for (const WordList& list : *step->entries) {
                list.ForEach([&](int, std::string_view entry) { add(entry); });
            }
        } else if (step->kind == JournalStep::Kind::ImportUndone) {
            for (const WordList& list : *step->entries) {
                list.ForEach([&](int, std::string_view entry) { remove(entry); });
            }
        } else {
            if (!step->before.empty()) {
                remove(step->before);
            }
            if (!step->after.empty()) {
                add(step->after);
            }
        }
    }
    auto entries = std::make_shared<ImportedEntries>();
    bool any = false;
    for (const std::string& entry : added) {
        const std::optional<PageIndex> page = PageIndexForWordLength(SplitEntry(entry).word.size());
        if (!entry.empty() && page) {
            (*entries)[static_cast<std::size_t>(*page)].Append(entry);
            any = true;
        }
    }
    if (any) {
        Record(new ImportStep(dictionary_, std::move(entries)));  // one step, one record
    }
}

void DictionaryCommands::RecoverLostWork(const QByteArray& folder) {
    OrphanScan scan = ScanOrphanJournals(folder);
    // What can't be read or trusted, in one message before the questions.
    if (const QString text = scan.Message(); !text.isEmpty()) {
        window_.ShowInfo(text);
    }
    std::vector<OrphanJournal>& orphans = scan.journals;
    // A journal whose work another one recovered (an editor killed after writing the work into
    // its own journal, before it could remove the lost one) is offered in that one alone.
    std::unordered_set<std::string> recovered;
    QStringList lostParts;  // of journals with nothing else to recover
    for (const OrphanJournal& orphan : orphans) {
        if (const QByteArray from = orphan.RecoveredFrom(); !from.isEmpty()) {
            recovered.insert(from.toStdString());
        }
    }
    for (OrphanJournal& orphan : orphans) {
        if (recovered.count(JournalFileName(orphan.Path()).toStdString()) > 0) {
            orphan.Remove();
            continue;
        }
        const std::optional<JournalContents>& contents = orphan.Contents();
        if (!contents) {
            if (orphan.Fault() == JournalFault::OtherVersion) {
                orphan.Release();  // for the editor that wrote it
            } else {
                orphan.Remove();  // named, if it was no empty one, before the questions
            }
            continue;
        }
        if (JournalStepsInEffect(contents->steps).empty()) {
            // Nothing done since the base, or all of it taken back: nothing to recover. What a
            // damaged journal left out is lost all the same, and named (a last record cut short
            // is a command that never finished).
            if (contents->fault == JournalFault::Damaged) {
                lostParts << QFile::decodeName(orphan.Path()) + QStringLiteral(": ") +
                                 contents->problem;
            }
            orphan.Remove();
            continue;
        }
        const JournalBase& base = contents->base;
        const QString path = base.newDictionary ? QString() : QFile::decodeName(base.path);
        // The steps go onto the file only as the journal knew it: the same bytes. A big file is
        // read on threads while the window goes on; stopped, the journal waits for a later start.
        std::optional<JournalBase> now = base;
        if (!base.newDictionary) {
            bool stopped = false;
            window_.NameProgress(QStringLiteral("Проверка файла ") + QFileInfo(path).fileName() +
                                 QStringLiteral("…"));
            now = BaseOfFile(
                base.path, [this](double fraction) { window_.ShowProgress(fraction); },
                [this, &stopped] { return stopped = window_.ProgressStopped(); });
            window_.EndProgress();
            if (stopped) {
                orphan.Release();
                continue;
            }
        }
        const bool baseHere = now && now->size == base.size && now->hash == base.hash;
        const std::size_t commands = JournalCommandCount(contents->steps);
        const Answer answer = window_.AskYesNo(
            RecoveryQuestion(commands, path.isEmpty() ? QString() : QFileInfo(path).fileName(),
                             orphan.LastWriteNs() / 1000000, !baseHere));
        if (answer != Answer::Yes) {
            orphan.Remove();  // No or Esc: the work is let go
            continue;
        }
        if (!SavePrompt()) {
            orphan.Release();  // the work on screen stays: the lost one waits for a later start
            continue;
        }
        QString problem = contents->problem;
        bool onFile = false;
        const QByteArray name = JournalFileName(orphan.Path());
        if (baseHere && !path.isEmpty()) {
            Read(path);
            onFile = state_.Path() == path;
        }
        const auto startNew = [this] {
            dictionary_.ClearAll();
            StartHistory(QString());
            state_.Replace(QString());
        };
        if (!onFile) {
            startNew();
        }
        // Onto the file as the journal knew it, or onto a new dictionary as it began.
        const bool replay = baseHere && (onFile || path.isEmpty());
        if (journal_) {
            journal_->BeginGroup(name);
        }
        std::size_t applied = 0;
        if (replay && !Replay(contents->steps, applied)) {
            // A step that doesn't fit: none of them go onto the dictionary, and all the words
            // the work added or changed go into a new one.
            if (journal_) {
                journal_->DropGroup();
            }
            startNew();
            if (journal_) {
                journal_->BeginGroup(name);
            }
            PutRecoveredEntries(contents->steps);
            problem = QStringLiteral("шаги с ") + QString::number(applied + 1) +
                      QStringLiteral(" по ") + QString::number(commands) +
                      QStringLiteral(
                          " не подходят к словарю, и добавленные и изменённые слова "
                          "восстановлены в новый словарь") +
                      (problem.isEmpty() ? QString() : QStringLiteral("; ") + problem);
        } else if (!replay) {
            PutRecoveredEntries(contents->steps);
        }
        if (!problem.isEmpty()) {
            window_.ShowInfo(QStringLiteral("Восстановлено не всё: ") + problem + u'.');
        }
        // The lost journal goes only once its work is in this editor's own.
        const QByteArray lost = orphan.Path();
        if (!journal_) {
            orphan.Remove();
        } else if (!journal_->EndGroup(std::move(orphan))) {
            window_.ShowInfo(KeptJournalNote(lost));
        }
    }
    if (!lostParts.isEmpty()) {
        window_.ShowInfo(QStringLiteral("Не всё читается в журналах несохранённой работы:\n") +
                         lostParts.join(u'\n'));
    }
    RefreshCommands();
}
