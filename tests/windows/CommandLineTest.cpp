// The editor's command line: a file to open at start, --help and --version, and what it refuses.

#include <QLabel>
#include <QProcess>

#include "MainWindowFixture.h"
#include "StartUp.h"

class CommandLineTest : public MainWindowFixture {
    Q_OBJECT

private slots:
    void theCommandLineIsRead_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("quit");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("nothing") << QStringList{u"tvgedit"_qs} << QString() << false << 0;
        QTest::newRow("a file") << QStringList{u"tvgedit"_qs, u"слова.tvg"_qs} << u"слова.tvg"_qs
                                << false << 0;
        QTest::newRow("a file after --")
            << QStringList{u"tvgedit"_qs, u"--"_qs, u"-x.tvg"_qs} << u"-x.tvg"_qs << false << 0;
        QTest::newRow("two files")
            << QStringList{u"tvgedit"_qs, u"a.tvg"_qs, u"b.tvg"_qs} << QString() << true << 2;
        QTest::newRow("an unknown option")
            << QStringList{u"tvgedit"_qs, u"--frob"_qs} << QString() << true << 2;
    }

    void theCommandLineIsRead() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        QFETCH(bool, quit);
        QFETCH(int, exitCode);
        const StartUp startUp = ParseCommandLine(arguments);
        QCOMPARE(startUp.file, file);
        QCOMPARE(startUp.quit, quit);
        QCOMPARE(startUp.exitCode, exitCode);
    }

    void helpAndVersionAnswerOnTheTerminal() {
        for (const auto& [option, expected] :
             {std::pair{u"--help"_qs, QByteArray("[файл]")},
              std::pair{u"--version"_qs, QByteArray("tvgedit " TVG_VERSION "\n")}}) {
            QProcess editor;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
            editor.setProcessEnvironment(environment);
            editor.start(QStringLiteral(TVGEDIT), {option});
            QVERIFY(editor.waitForFinished(20000));
            QCOMPARE(editor.exitCode(), 0);
            QVERIFY2(editor.readAllStandardOutput().contains(expected), qPrintable(option));
        }
    }

    void aFileNamedOnTheCommandLineOpensAtStart() {
        const QString path = Path("start.tvg");
        WriteBytes(path, ScrambleText("OK") + "\r\n" + ScrambleText(W(u"КОТ,зверь")) + "\r\n" +
                             ScrambleText(W(u"ДОМ,жильё")) + "\r\n");
        OpenAtStart(Form(), ParseCommandLine({u"tvgedit"_qs, path}));
        QTRY_COMPARE(Doc().Words().Count(5), 2);
        QCOMPARE(Form().windowTitle(), u"start.tvg[*] — "_qs + TForm1::Caption());
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        CheckListOnScreen(5);
        // One that can't be read: its message, then an empty editor that works.
        QString seen, message;
        AnswerModal(
            u"ShowInfo"_qs,
            [&message](QWidget* modal) {
                message = modal->findChild<QLabel*>(u"qt_msgbox_label"_qs)->text();
                Press("{ENTER}");
            },
            &seen);
        OpenAtStart(Form(), ParseCommandLine({u"tvgedit"_qs, Path("missing.tvg")}));
        QTRY_COMPARE(seen, u"ShowInfo"_qs);
        QCOMPARE(message, u"Не могу открыть файл!"_qs);
        ReturnToMainWindow();
        QCOMPARE(Doc().Words().Count(5), 0);
        QCOMPARE(Form().windowHandle()->title(), TForm1::Caption());
        AddByKeys("кот{ENTER}зверь{ENTER}{ENTER}");
        QCOMPARE(Doc().Words().Count(5), 1);
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<CommandLineTest>(argc, argv);
}

#include "CommandLineTest.moc"
