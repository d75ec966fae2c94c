#pragma once

#include <array>
#include <memory>

#include "Dictionary.h"
#include "DictionaryCommands.h"

class WordListModel;

// What the editor edits, apart from any window (after the document of Qt's Application example):
// the dictionary, the six models that show its lists, the history of its changes and the file
// it belongs to. The main window shows it and runs the commands on it.
class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    Dictionary& Words() { return dictionary_; }
    const Dictionary& Words() const { return dictionary_; }
    CommandState& State() { return state_; }
    QUndoStack& History() { return state_.history; }
    WordListModel* Model(PageIndex page) const {
        return models_[static_cast<std::size_t>(page)].get();
    }

private:
    Dictionary dictionary_;
    CommandState state_;
    // After the dictionary, so that the models stop listening before its lists go.
    std::array<std::unique_ptr<WordListModel>, kPageCount> models_;
};
