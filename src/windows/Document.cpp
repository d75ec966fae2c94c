/*
 * Makes one list model for each dictionary page and passes the command state's signals on as the
 * document's own.
 */
#include "Document.h"

#include "WordListModel.h"

Document::Document() {
    for (PageIndex page = 0; page < kPageCount; ++page) {
        models_[static_cast<std::size_t>(page)] =
            std::make_unique<WordListModel>(dictionary_.List(page));
    }
    connect(&state_, &CommandState::replaced, this, &Document::replaced);
    connect(&state_, &CommandState::modifiedChanged, this, &Document::modifiedChanged);
}

// Defined here because unique_ptr needs the complete WordListModel to delete it.
Document::~Document() = default;
