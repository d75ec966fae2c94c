#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <QString>

#include "Dictionary.h"
#include "TextLines.h"

// The answer to a Yes/No question; None when the box was closed without either.
enum class Answer { Yes, No, None };

// The six controls that act on the selected word and follow the selection.
enum class CommandControl { Change1, SpeedButton2, Del1, SpeedButton3, Change2, del2 };

inline constexpr CommandControl kSelectionControls[] = {
    CommandControl::Change1,      CommandControl::SpeedButton2, CommandControl::Del1,
    CommandControl::SpeedButton3, CommandControl::Change2,      CommandControl::del2,
};

// The word entry dialog's fields, as Windows-1251 bytes, and the word length it demands.
struct WordFields {
    std::string word;
    std::string hint;
    int requiredLength = 0;
    // How many entries of the page already hold a word (the entry being changed not counted),
    // for the dialog to say so while the word is typed; none: the dialog says nothing.
    std::function<int(std::string_view word)> repeats = {};
    // Readies `repeats` to answer in a fraction of the time (one pass over the page, which
    // doesn't change while the dialog is open); the dialog calls it once it shows.
    std::function<void()> prepareRepeats = {};
};

// Everything the commands need of the windows. The main window implements it; tests use a
// scripted fake.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    // The active tab page.
    virtual PageIndex CurrentPageIndex() const = 0;
    // The selected row of a page's list, or -1.
    virtual int SelectedRow(PageIndex page) const = 0;
    // Gives the keyboard focus to a page's list.
    virtual void FocusList(PageIndex page) = 0;
    // Enables or disables one control; the window changes nothing when the state is the same.
    virtual void SetCommandEnabled(CommandControl control, bool enabled) = 0;

    // The open and save dialogs: the chosen path, or nothing when cancelled.
    virtual std::optional<QString> ChooseOpenFile() = 0;
    virtual std::optional<QString> ChooseSaveFile() = 0;
    virtual bool FileExists(const QString& path) const = 0;

    // Shows the word entry dialog filled with `fields`; on OK (true) `fields` holds what the
    // user entered, on Cancel (false) it is left alone.
    virtual bool RunWordDialog(WordFields& fields) = 0;

    // Asks the main window to close, which runs its closing step.
    virtual void CloseMainWindow() = 0;
    virtual void ShowAboutBox() = 0;

    // A modal message with a single OK button.
    virtual void ShowInfo(const QString& text) = 0;
    // The message of one malformed line of a file being read: ShowInfo's box with a second
    // button that skips the messages of the rest of the file. False when that was chosen.
    virtual bool ShowLineProblem(const QString& text) = 0;
    // A modal Yes/No question.
    virtual Answer AskYesNo(const QString& text) = 0;
    // The question about unsaved work: as AskYesNo, but an Esc answers neither (the work stays
    // and the command stops), as closing the box does; only No drops the work.
    virtual Answer AskToSave(const QString& text) { return AskYesNo(text); }
    // Makes a page the current one with a row of its list selected and in view (none when -1).
    virtual void ShowEntry(PageIndex page, int row) = 0;

    // The import and export dialogs: the file chosen (and the text's encoding for an export),
    // or nothing when cancelled.
    virtual std::optional<QString> ChooseImportFile() { return std::nullopt; }
    virtual std::optional<std::pair<QString, TextEncoding>> ChooseExportFile() {
        return std::nullopt;
    }
    // How many of a page's list rows from `first` on it does not show, the find bar leaving
    // them out of sight.
    virtual int RowsOutOfSight(PageIndex, int) const { return 0; }
    // A short note in the status bar («Добавлено: 12, пропущено: 1»).
    virtual void ShowStatus(const QString&) {}
    // Long work: how far it is (0 to 1), shown with a way to stop it once it has taken half a
    // second; whether the user stopped it; its end.
    virtual void ShowProgress(double) {}
    virtual bool ProgressStopped() { return false; }
    virtual void EndProgress() {}
    // What the long work to come is called, for its progress («Импорт слов…» unless told).
    virtual void NameProgress(const QString&) {}
};
