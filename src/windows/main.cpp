#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "About.h"
#include "Document.h"
#include "LazyIcon.h"
#include "MessageBoxes.h"
#include "ProgramFont.h"
#include "SpellingService.h"
#include "StartUp.h"
#include "Unit1.h"
#include "Unit2.h"

int main(int argc, char* argv[]) {
    if (const std::optional<int> answered = AnswerCommandLine(argc, argv)) {
        return *answered;
    }
    QApplication application(argc, argv);
    QApplication::setStyle(new LazyIconStyle);
    QApplication::setApplicationName(QStringLiteral("tvgedit"));
    QApplication::setApplicationVersion(QStringLiteral(TVG_VERSION));
    // The shell ties the window to its desktop entry and shows the program's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("net.tivonga.tvgedit"));
    QApplication::setWindowIcon(ProgramIcon());
    InstallRussian();
    const StartUp startUp = ParseCommandLine(QApplication::arguments());
    if (startUp.quit) {
        return startUp.exitCode;
    }
    QApplication::setFont(ProgramFont());
    // The Russian dictionary loads on a thread of its own while the window is made.
    SpellingService spelling(SpellingSearchPath());
    Document document;
    TForm1 Form1(document, &spelling);
    // The dialog's messages go where the commands' go.
    TForm2 Form2([&Form1](const QString& text) { Form1.ShowInfo(text); }, &Form1);
    Form2.SetSpelling(&spelling);
    TAboutForm AboutForm(&Form1);
    Form1.SetDialogs(&Form2, &AboutForm);
    Form1.show();
    // The work lost by an editor gone without a normal end is offered first, then the file
    // named on the command line opened.
    QTimer::singleShot(0, &Form1, [&Form1] { Form1.RecoverLostWork(); });
    OpenAtStart(Form1, startUp);
    return application.exec();
}
