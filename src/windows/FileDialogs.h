#pragma once

#include <QString>

#include <optional>

class QWidget;

// The open and save dialogs of dictionaries. Each is built when it is used and destroyed
// after, so that nothing of it outlives its use; what they remember from one use to the next
// (the name last chosen, the filter last selected) lasts for the run. A completed dialog makes
// the chosen file's folder the current one.
class FileDialogs {
public:
    explicit FileDialogs(QWidget* parent) : parent_(parent) {}

    // The chosen path, or nothing when cancelled. The save dialog first proposes "slovar.tvg".
    std::optional<QString> ChooseOpenFile() { return Run(false, open_); }
    std::optional<QString> ChooseSaveFile() { return Run(true, save_); }

private:
    struct Memory {
        QString lastPath;  // proposed at the next use; empty: no name
        QString filter;    // the name filter last selected; empty: the first
    };
    // The dialog's object name is OpenDialog1 or SaveDialog1.
    std::optional<QString> Run(bool save, Memory& memory);

    QWidget* parent_;
    Memory open_;
    Memory save_{QStringLiteral("slovar.tvg"), {}};
};
