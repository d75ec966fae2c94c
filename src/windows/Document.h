#pragma once

#include <QObject>

#include <array>
#include <memory>

#include "Dictionary.h"
#include "DictionaryCommands.h"

class WordListModel;

// What the editor edits, apart from any window (after the document of Qt's Application example):
// the dictionary, the six models that show its lists, the history of its changes and the file
// it belongs to. The main window shows it and runs the commands on it; it reads the file's name
// and the unsaved state from here and writes neither.
class Document : public QObject {
    Q_OBJECT
public:
    Document();
    ~Document() override;

    Dictionary& Words() { return dictionary_; }
    const Dictionary& Words() const { return dictionary_; }
    // For the commands, which replace the dictionary and keep its history.
    CommandState& State() { return state_; }
    QUndoStack& History() { return state_.history; }
    WordListModel* Model(PageIndex page) const {
        return models_[static_cast<std::size_t>(page)].get();
    }

    // The file the dictionary belongs to; empty when there is none.
    const QString& Path() const { return state_.Path(); }
    // There is work that no save has stored: the history is away from its clean state.
    bool Modified() const { return state_.Modified(); }

signals:
    // The dictionary was replaced by another (New, Open), or belongs to another file now.
    void replaced();
    void modifiedChanged(bool modified);

private:
    Dictionary dictionary_;
    CommandState state_;
    // After the dictionary, so that the models stop listening before its lists go.
    std::array<std::unique_ptr<WordListModel>, kPageCount> models_;
};
