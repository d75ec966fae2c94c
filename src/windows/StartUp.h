#pragma once

#include <memory>

#include <QString>
#include <QStringList>

// What the command line asks of the editor at its start.
struct StartUp {
    QString file;       // a dictionary to open once the window is shown; empty: none
    bool quit = false;  // the command line was answered on the terminal (help, version, error)
    int exitCode = 0;   // the status to end with when `quit`
};

// Reads the editor's command line (the program's name first): "tvgedit [FILE]", --help and
// --version. Help and version go to standard output, mistakes to standard error.
StartUp ParseCommandLine(const QStringList& arguments);

class QTranslator;
class TForm1;

// Opens the command line's file, if any, once the shown window's event loop runs, so that any
// message of the reading shows over the window.
void OpenAtStart(TForm1& window, const StartUp& startUp);

// Qt's own Russian translation (Debian's qt6-translations-l10n), to install so that what Qt
// draws itself (the file dialogs, the fields' context menus) speaks the interface's language;
// nothing when it is not installed, and Qt's English stays.
std::unique_ptr<QTranslator> QtTranslation();
