#pragma once

#include <QString>

#include <optional>
#include <utility>

#include <QStringList>

#include "TextLines.h"

class QWidget;

// The open and save dialogs of dictionaries. Each is built when it is used and destroyed
// after, so that nothing of it outlives its use; what they remember from one use to the next
// (the name last chosen, the filter last selected) lasts for the run. A completed dialog makes
// the chosen file's folder the current one.
class FileDialogs {
public:
    explicit FileDialogs(QWidget* parent) : parent_(parent) {}

    // The chosen path, or nothing when cancelled. The open dialog proposes the name last chosen
    // in it; the save dialog the dictionary's own file, `openFile`, or "slovar.tvg" in the
    // current folder for a new dictionary (empty `openFile`).
    std::optional<QString> ChooseOpenFile() { return Run(false, open_); }
    std::optional<QString> ChooseSaveFile(const QString& openFile);
    // «Импорт слов»: a text or a dictionary to add the words of. «Экспорт всего словаря»: where
    // to write the whole dictionary as text, and in which encoding (the filter chosen); it
    // proposes the dictionary's name with ".txt" beside it ("slovar.txt" in the current folder
    // for a new dictionary).
    std::optional<QString> ChooseImportFile();
    std::optional<std::pair<QString, TextEncoding>> ChooseExportFile(const QString& openFile);

private:
    struct Memory {
        QString lastPath;  // proposed at the next use; empty: no name
        QString filter;    // the name filter last selected; empty: the first
    };
    struct Kind {
        QString title;
        QString objectName;
        bool save;
        QStringList filters;
        QString acceptLabel = {};  // empty: the dialog's own
    };
    // The dialog's object name is OpenDialog1 or SaveDialog1.
    std::optional<QString> Run(bool save, Memory& memory);
    std::optional<QString> Run(const Kind& kind, Memory& memory);

    QWidget* parent_;
    Memory open_;
    Memory save_;
    Memory import_;
    Memory export_;
};
