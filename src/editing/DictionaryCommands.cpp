#include "DictionaryCommands.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "DictionaryFile.h"
#include "RepeatCounter.h"

QString DictionaryCommands::DeleteQuestion() {
    return QStringLiteral("Действительно удалять это слово?");
}
QString DictionaryCommands::SaveQuestion() {
    return QStringLiteral("Сохранить созданный словарь?");
}
QString DictionaryCommands::OverwriteQuestion() {
    return QStringLiteral("Файл существует! Переписать?");
}
QString DictionaryCommands::NoWordSelected() {
    return QStringLiteral("Не выбрано слово!");
}

void DictionaryCommands::FormCreate() {
    dictionary_.DictionaryChanged = false;
}

namespace {

// One change of one entry, as a step of the history. Its first redo is the command itself,
// which leaves the view to the command; taking it back or doing it again shows its row.
class EntryStep final : public QUndoCommand {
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

}  // namespace

DictionaryCommands::DictionaryCommands(Dictionary& dictionary, CommandState& state,
                                       WindowOperations& window)
    : dictionary_(dictionary), state_(state), window_(window) {}

void DictionaryCommands::Record(QUndoCommand* step) {
    state_.history.push(step);
    FollowHistory();
}

void DictionaryCommands::FollowHistory() {
    // Unsaved work is any difference from the state last started, opened or saved.
    dictionary_.DictionaryChanged = !state_.history.isClean();
}

QString DictionaryCommands::AddStepName() {
    return QStringLiteral("добавление слова");
}
QString DictionaryCommands::ChangeStepName() {
    return QStringLiteral("изменение слова");
}
QString DictionaryCommands::DeleteStepName() {
    return QStringLiteral("удаление слова");
}

WordFields DictionaryCommands::Fields(PageIndex page, std::string word, std::string hint,
                                      int exceptRow) const {
    auto counter = std::make_shared<RepeatCounter>(
        dictionary_.List(page), static_cast<std::size_t>(WordLength(page)), exceptRow);
    return {std::move(word), std::move(hint), WordLength(page),
            [counter](std::string_view typed) { return counter->Count(typed); },
            [counter] { counter->Prepare(); }};
}

void DictionaryCommands::Undo1Click() {
    if (state_.history.canUndo()) {
        state_.history.undo();
        FollowHistory();
    }
    RefreshCommands();
}

void DictionaryCommands::Redo1Click() {
    if (state_.history.canRedo()) {
        state_.history.redo();
        FollowHistory();
    }
    RefreshCommands();
}

void DictionaryCommands::RefreshCommands() {
    const PageIndex page = window_.CurrentPageIndex();
    window_.FocusList(page);
    const bool selected = window_.SelectedRow(page) >= 0;
    for (const CommandControl control : kSelectionControls) {
        window_.SetCommandEnabled(control, selected);
    }
    window_.ShowDocument(state_.path, dictionary_.DictionaryChanged);
}

int DictionaryCommands::SelectedEntryRow() const {
    const PageIndex page = window_.CurrentPageIndex();
    const int row = window_.SelectedRow(page);
    return row >= 0 && row < dictionary_.Count(page) ? row : -1;
}

void DictionaryCommands::Add1Click() {
    const PageIndex page = window_.CurrentPageIndex();
    WordFields fields = Fields(page, {}, {}, -1);
    if (window_.RunWordDialog(fields)) {
        Record(new EntryStep(EntryStep::Kind::Add, dictionary_, window_, page,
                             dictionary_.Count(page), {}, JoinEntry(fields.word, fields.hint)));
    }
    RefreshCommands();
}

void DictionaryCommands::Change1Click() {
    const PageIndex page = window_.CurrentPageIndex();
    const int row = SelectedEntryRow();
    if (row < 0) {
        window_.ShowInfo(NoWordSelected());
        RefreshCommands();
        return;
    }
    const SplitWord split = SplitEntry(dictionary_.Get(page, row));
    WordFields fields = Fields(page, std::string(split.word), std::string(split.hint), row);
    if (window_.RunWordDialog(fields)) {
        // The dialog is modal, so this is still the row it was opened for.
        const int now = SelectedEntryRow();
        if (now >= 0) {
            Record(new EntryStep(EntryStep::Kind::Change, dictionary_, window_, page, now,
                                 WordEntry(dictionary_.Get(page, now)),
                                 JoinEntry(fields.word, fields.hint)));
        }
    }
    RefreshCommands();
}

void DictionaryCommands::Del1Click() {
    if (window_.AskYesNo(DeleteQuestion()) == Answer::Yes) {
        const int row = SelectedEntryRow();
        if (row >= 0) {
            const PageIndex page = window_.CurrentPageIndex();
            Record(new EntryStep(EntryStep::Kind::Delete, dictionary_, window_, page, row,
                                 WordEntry(dictionary_.Get(page, row)), {}));
        }
    }
    RefreshCommands();
}

bool DictionaryCommands::SavePrompt() {
    if (!dictionary_.DictionaryChanged) {
        return true;
    }
    switch (window_.AskYesNo(SaveQuestion())) {
        case Answer::Yes:
            return Save();
        case Answer::No:
            return true;
        case Answer::None:
            break;
    }
    return false;
}

void DictionaryCommands::New1Click() {
    if (SavePrompt()) {
        dictionary_.DictionaryChanged = false;
        dictionary_.ClearAll();
        state_.path.clear();
        state_.history.clear();
    }
    RefreshCommands();
}

void DictionaryCommands::Read(const QString& path) {
    dictionary_.DictionaryChanged = false;
    dictionary_.ClearAll();
    const bool read = ReadDictionaryFile(
        path, dictionary_, [this](const QString& text) { window_.ShowInfo(text); },
        [this](const QString& text) { return window_.ShowLineProblem(text); });
    state_.path = read ? path : QString();
    state_.history.clear();  // a new history, clean
}

void DictionaryCommands::Open1Click() {
    if (SavePrompt()) {
        if (const std::optional<QString> path = window_.ChooseOpenFile()) {
            Read(*path);
        }
    }
    RefreshCommands();
}

void DictionaryCommands::OpenFile(const QString& path) {
    if (SavePrompt()) {
        Read(path);
    }
    RefreshCommands();
}

bool DictionaryCommands::Save() {
    const std::optional<QString> path = window_.ChooseSaveFile();
    if (!path) {
        return false;
    }
    // Only Yes overwrites: a box closed without an answer stops the save, as No does.
    if (window_.FileExists(*path) && window_.AskYesNo(OverwriteQuestion()) != Answer::Yes) {
        return false;
    }
    if (!WriteDictionaryFile(*path, dictionary_,
                             [this](const QString& text) { window_.ShowInfo(text); })) {
        return false;
    }
    dictionary_.DictionaryChanged = false;
    state_.path = *path;
    state_.history.setClean();
    return true;
}

bool DictionaryCommands::Save1Click() {
    const bool saved = Save();
    RefreshCommands();
    return saved;
}

void DictionaryCommands::Exit1Click() {
    window_.CloseMainWindow();
    RefreshCommands();  // for a window that stays open; a closed one takes no focus
}

bool DictionaryCommands::FormClose() {
    if (SavePrompt()) {
        return true;
    }
    RefreshCommands();
    return false;
}

void DictionaryCommands::About1Click() {
    window_.ShowAboutBox();
    RefreshCommands();
}
