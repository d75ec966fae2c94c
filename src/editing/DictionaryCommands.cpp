#include "DictionaryCommands.h"

#include "DictionaryFile.h"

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

void DictionaryCommands::RefreshCommands() {
    const PageIndex page = window_.CurrentPageIndex();
    window_.FocusList(page);
    const bool selected = window_.SelectedRow(page) >= 0;
    for (const CommandControl control : kSelectionControls) {
        window_.SetCommandEnabled(control, selected);
    }
    window_.ShowDocument(path_, dictionary_.DictionaryChanged);
}

int DictionaryCommands::SelectedEntryRow() const {
    const PageIndex page = window_.CurrentPageIndex();
    const int row = window_.SelectedRow(page);
    return row >= 0 && row < dictionary_.Count(page) ? row : -1;
}

void DictionaryCommands::Add1Click() {
    const PageIndex page = window_.CurrentPageIndex();
    WordFields fields{{}, {}, WordLength(page)};
    if (window_.RunWordDialog(fields)) {
        dictionary_.Append(page, JoinEntry(fields.word, fields.hint));
        dictionary_.DictionaryChanged = true;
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
    WordFields fields{std::string(split.word), std::string(split.hint), WordLength(page)};
    if (window_.RunWordDialog(fields)) {
        // The dialog is modal, so this is still the row it was opened for.
        const int now = SelectedEntryRow();
        if (now >= 0) {
            dictionary_.Replace(page, now, JoinEntry(fields.word, fields.hint));
            dictionary_.DictionaryChanged = true;
        }
    }
    RefreshCommands();
}

void DictionaryCommands::Del1Click() {
    if (window_.AskYesNo(DeleteQuestion()) == Answer::Yes) {
        const int row = SelectedEntryRow();
        if (row >= 0) {
            dictionary_.Remove(window_.CurrentPageIndex(), row);
            dictionary_.DictionaryChanged = true;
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
        path_.clear();
    }
    RefreshCommands();
}

void DictionaryCommands::Read(const QString& path) {
    dictionary_.DictionaryChanged = false;
    dictionary_.ClearAll();
    const bool read = ReadDictionaryFile(
        path, dictionary_, [this](const QString& text) { window_.ShowInfo(text); },
        [this](const QString& text) { return window_.ShowLineProblem(text); });
    path_ = read ? path : QString();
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
    path_ = *path;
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
