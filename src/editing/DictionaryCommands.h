#pragma once

#include <QString>

#include "Dictionary.h"
#include "WindowOperations.h"

// The editor's commands, named after the main window's event handlers that run them. They
// change the dictionary and reach the screen only through WindowOperations.
class DictionaryCommands {
public:
    DictionaryCommands(Dictionary& dictionary, WindowOperations& window)
        : dictionary_(dictionary), window_(window) {}
    DictionaryCommands(const DictionaryCommands&) = delete;
    DictionaryCommands& operator=(const DictionaryCommands&) = delete;

    // Start-up of the main window: nothing is unsaved yet.
    void FormCreate();
    // Activation, show, page change and selection change: RefreshCommands().
    void FormActivate() { RefreshCommands(); }
    // Focuses the current list, enables the Change and Delete controls only while one of its
    // rows is selected, and shows which file is open and whether work is unsaved.
    void RefreshCommands();
    // The file last opened or saved; empty when there is none (at start, after New, after a
    // file that could not be opened).
    const QString& FilePath() const { return path_; }

    void Add1Click();
    void Change1Click();
    void Del1Click();
    void New1Click();
    void Open1Click();
    // Opens a file named from outside (the command line, a drop on the window) as Open opens
    // the file chosen in its dialog: after the save prompt, with the same messages.
    void OpenFile(const QString& path);
    // True when the dictionary was written.
    bool Save1Click();
    void Exit1Click();
    // The main window is closing; true when it may close, false when the user's answer (or a
    // save that did not complete) keeps it open.
    bool FormClose();
    void About1Click();

    // The texts of the questions and of the one message of the commands.
    static QString DeleteQuestion();  // "Действительно удалять это слово?"
    static QString SaveQuestion();       // "Сохранить созданный словарь?"
    static QString OverwriteQuestion();  // "Файл существует! Переписать?"
    static QString NoWordSelected();     // "Не выбрано слово!"

private:
    // Asks to save unsaved work; true when the calling command may go on.
    bool SavePrompt();
    bool Save();
    void Read(const QString& path);
    // The selected row of the current page if it is a row of the list, else -1.
    int SelectedEntryRow() const;

    Dictionary& dictionary_;
    WindowOperations& window_;
    QString path_;
};
