#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include <QUndoCommand>

#include "Dictionary.h"
#include "Journal.h"
#include "WindowOperations.h"
#include "WordList.h"

// The steps of the history: what the commands push onto the undo stack, and how the journal
// writes each.

// A step of the history, as the journal writes it: done the first time (`how` Add), taken back
// (Undo) or done again (Redo).
class JournaledStep : public QUndoCommand {
public:
    virtual std::vector<JournalStep> JournalSteps(JournalStep::Kind how) const = 0;
};

// One change of one entry, as a step of the history. Its first redo is the command itself,
// which leaves the view to the command; taking it back or doing it again shows its row.
class EntryStep final : public JournaledStep {
public:
    enum class Kind { Add, Change, Delete };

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
            window_.ShowEntry(page_, std::min(row_, dictionary_.Count(page_) - 1));
        }
        first_ = false;
    }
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
    bool first_ = true;
};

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
            WordList copy;
            copy.Reserve(static_cast<std::size_t>(entries.Count()), 0);
            entries.ForEach([&copy](int, std::string_view entry) { copy.Append(entry); });
            dictionary_.List(page).AppendAll(std::move(copy));
        }
    }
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
        if (kind == JournalStep::Kind::Undo) {
            std::reverse(steps.begin(), steps.end());
        }
        return steps;
    }

private:
    Dictionary& dictionary_;
    const std::array<WordList, kPageCount> entries_;
};
