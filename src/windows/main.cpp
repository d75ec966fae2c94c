#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include "About.h"
#include "Document.h"
#include "MessageBoxes.h"
#include "ProgramFont.h"
#include "SpellingService.h"
#include "StartUp.h"
#include "Unit1.h"
#include "Unit2.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tvgedit"));
    QApplication::setApplicationVersion(QStringLiteral(TVG_VERSION));
    const StartUp startUp = ParseCommandLine(QApplication::arguments());
    if (startUp.quit) {
        return startUp.exitCode;
    }
    // Russian throughout, whatever the system's locale: what Qt writes itself (file sizes and
    // dates in the file dialogs, the type names of files) and what it translates.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const std::unique_ptr<QTranslator> translation = QtTranslation();
    if (translation) {
        QApplication::installTranslator(translation.get());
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
