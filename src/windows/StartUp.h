#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

// What the command line asks of the editor at its start.
struct StartUp {
    QString file;          // a dictionary to open once the window is shown; empty: none
    bool quit = false;     // the command line was answered on the terminal (help, version, error)
    int exitCode = 0;      // the status to end with when `quit`
    bool helpAll = false;  // --help-all: Qt's options too, which only its window classes know
};

// Reads the editor's command line (the program's name first, Qt's own options taken out):
// "tvgedit [FILE]", --help and --version. Help and version go to standard output, mistakes to
// standard error, in Russian once InstallRussian has run.
StartUp ParseCommandLine(const QStringList& arguments);

// The command line read before any window class exists, so that --help, --help-all, --version
// and a mistake are answered without a display: the status to end with, or nothing when the
// editor is to start. Qt's own options ("-platform xcb") pass.
std::optional<int> AnswerCommandLine(int argc, char* argv[]);

class QIcon;
class QTranslator;
class TForm1;

// Opens the command line's file, if any, once the shown window's event loop runs, so that any
// message of the reading shows over the window.
void OpenAtStart(TForm1& window, const StartUp& startUp);

// Qt's own Russian translation (Debian's qt6-translations-l10n), to install so that what Qt
// draws itself (the file dialogs, the fields' context menus) speaks the interface's language;
// nothing when it is not installed, and Qt's English stays.
std::unique_ptr<QTranslator> QtTranslation();

// Makes the running application Russian: the default locale and Qt's translation (kept by the
// application object).
void InstallRussian();

// The program's icon: the desktop theme's "tvgedit" (the one the package installs, or the
// theme's own), else the one built into the program.
QIcon ProgramIcon();
