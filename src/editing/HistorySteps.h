#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <QUndoCommand>

#include "Dictionary.h"
#include "DictionaryCommands.h"
#include "Journal.h"
#include "WindowOperations.h"
#include "WordList.h"

// The steps of the history: what the commands push onto the undo stack, and how the journal
// writes each.

// A step of the history, as the journal writes it: done the first time, and what taking it back
// or doing it again does to the dictionary. Each has an id of its own (QUndoStack deletes the
// steps it drops, and a new one may come at the same address).
class JournaledStep : public QUndoCommand {
public:
    JournaledStep() : id_(++lastId_) {}
    std::uint64_t Id() const { return id_; }
    virtual JournalStep Journaled() const = 0;
    virtual JournalStep UndoEffect() const = 0;
    virtual JournalStep RedoEffect() const = 0;

private:
    inline static std::uint64_t lastId_ = 0;  // the window's thread alone makes steps
    const std::uint64_t id_;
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

    JournalStep Journaled() const override { return AsJournalStep(JournalKind(), false); }
    JournalStep UndoEffect() const override { return AsJournalStep(JournalStep::Kind::Undo, true); }
    JournalStep RedoEffect() const override {
        return AsJournalStep(JournalStep::Kind::Redo, false);
    }
    JournalStep::Kind JournalKind() const {
        return kind_ == Kind::Add      ? JournalStep::Kind::Add
               : kind_ == Kind::Change ? JournalStep::Kind::Change
                                       : JournalStep::Kind::Delete;
    }
    // The step as the journal writes it, done (or, `undone`, taken back: what that does).
    JournalStep AsJournalStep(JournalStep::Kind as, bool undone) const {
        JournalStep step;
        step.kind = as;
        step.page = page_;
        step.row = row_;
        step.before = before_;
        step.after = after_;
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
// all at once; or (`adds` false, a replay of an import taken back before the journal's base)
// the same entries taken back from the pages' ends, and put back all at once.
class ImportStep final : public JournaledStep {
public:
    ImportStep(Dictionary& dictionary, std::shared_ptr<const ImportedEntries> entries,
               bool adds = true)
        : dictionary_(dictionary), entries_(std::move(entries)), adds_(adds) {
        setText(DictionaryCommands::ImportStepName());
    }

    void redo() override { adds_ ? Add() : Remove(); }
    void undo() override { adds_ ? Remove() : Add(); }

    const ImportedEntries& Entries() const { return *entries_; }

    JournalStep Journaled() const override { return AsJournalStep(adds_); }
    JournalStep UndoEffect() const override { return AsJournalStep(!adds_); }
    JournalStep RedoEffect() const override { return AsJournalStep(adds_); }

private:
    void Add() {
        for (PageIndex page = 0; page < kPageCount; ++page) {
            const WordList& entries = (*entries_)[static_cast<std::size_t>(page)];
            if (entries.Count() == 0) {
                continue;
            }
            std::size_t bytes = 0;
            entries.ForEach([&bytes](int, std::string_view entry) { bytes += entry.size(); });
            WordList copy;
            copy.Reserve(static_cast<std::size_t>(entries.Count()), bytes);
            entries.ForEach([&copy](int, std::string_view entry) { copy.Append(entry); });
            dictionary_.List(page).AppendAll(std::move(copy));
        }
    }
    void Remove() {
        for (PageIndex page = 0; page < kPageCount; ++page) {
            dictionary_.List(page).RemoveLast((*entries_)[static_cast<std::size_t>(page)].Count());
        }
    }
    JournalStep AsJournalStep(bool adding) const {
        JournalStep step;
        step.kind = adding ? JournalStep::Kind::Import : JournalStep::Kind::ImportUndone;
        step.entries = entries_;
        return step;
    }

    Dictionary& dictionary_;
    const std::shared_ptr<const ImportedEntries> entries_;
    const bool adds_;
};
