// The editor's command line: a file to open at start, --help and --version, and what it refuses.

#include <QLabel>
#include <QProcess>

#include "MainWindowFixture.h"
#include "StartUp.h"

// Checks the editor's start in three ways. Table rows go straight to ParseCommandLine, whose
// StartUp result is compared field by field. Other rows launch the built program as a child
// process and compare its exit code and output. The last test hands parsed arguments to
// OpenAtStart on the fixture's window, first with a readable file and then with a missing one, so
// its second half starts from the state the first half left.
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
        // After "--" nothing counts as an option, so the name keeps its leading dash and is still
        // taken as the file.
        QTest::newRow("a file after --")
            << QStringList{u"tvgedit"_qs, u"--"_qs, u"-x.tvg"_qs} << u"-x.tvg"_qs << false << 0;
        // A refusal leaves file empty even though names were given, and pairs quit with exit code
        // 2.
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
        // The list starts with the program's name, as argv does; the child process below gets its
        // arguments without it, since QProcess supplies the program itself.
        const StartUp startUp = ParseCommandLine(arguments);
        QCOMPARE(startUp.file, file);
        QCOMPARE(startUp.quit, quit);
        QCOMPARE(startUp.exitCode, exitCode);
    }

    // Answered on the terminal, in Russian, before any window class exists: no display, no
    // platform named, and the editor never starts (it would fail without a display).
    void theTerminalIsAnsweredWithoutADisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        const QByteArray usage = QStringLiteral("Использование:").toUtf8();
        const QByteArray version = "tvgedit " TVG_VERSION "\n";
        // The out and err columns hold fragments to be found, not whole outputs. An empty err also
        // marks a row that should succeed.
        QTest::newRow("--help") << QStringList{u"--help"_qs} << 0 << usage << QByteArray();
        QTest::newRow("-h") << QStringList{u"-h"_qs} << 0 << u"[файл]"_qs.toUtf8() << QByteArray();
        QTest::newRow("--version") << QStringList{u"--version"_qs} << 0 << version << QByteArray();
        QTest::newRow("-v") << QStringList{u"-v"_qs} << 0 << version << QByteArray();
        QTest::newRow("--help-all: Qt's options too")
            << QStringList{u"--help-all"_qs} << 0 << QByteArray("--platform <") << QByteArray();
        // -platform takes the next argument as its value, so "offscreen" must not be counted as a
        // file to open.
        QTest::newRow("Qt's own options pass")
            << QStringList{u"-platform"_qs, u"offscreen"_qs, u"-reverse"_qs, u"--version"_qs} << 0
            << version << QByteArray();
        QTest::newRow("an unknown option") << QStringList{u"--frob"_qs} << 2 << QByteArray()
                                           << u"Неизвестный параметр «--frob».\n"_qs.toUtf8();
        // A file whose name starts with a dash, named whole, and how to open it.
        QTest::newRow("a file taken for an option")
            << QStringList{u"-x.tvg"_qs} << 2 << QByteArray()
            << u"tvgedit: Неизвестный параметр «-x.tvg».\nФайл «-x.tvg» открывается так: "
               u"tvgedit -- -x.tvg\n"_qs.toUtf8();
        // No file has this name, so the line after the message begins with «Справка» and not with
        // the advice on opening a file.
        QTest::newRow("an unknown option with its value")
            << QStringList{u"--frob=1"_qs} << 2 << QByteArray()
            << u"Неизвестный параметр «--frob=1».\nСправка"_qs.toUtf8();
        QTest::newRow("two files") << QStringList{u"a.tvg"_qs, u"b.tvg"_qs} << 2 << QByteArray()
                                   << u"только один файл"_qs.toUtf8();
    }

    void theTerminalIsAnsweredWithoutADisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        WriteBytes(Path("-x.tvg"), ScrambleText("OK") + "\r\n");
        QProcess editor;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child would otherwise inherit these from the session running the tests, and a
        // display found there would hide a dependence on one.
        for (const QString& name : {u"DISPLAY"_qs, u"WAYLAND_DISPLAY"_qs, u"QT_QPA_PLATFORM"_qs}) {
            environment.remove(name);
        }
        environment.insert(u"LANG"_qs, u"C.UTF-8"_qs);
        editor.setProcessEnvironment(environment);
        editor.start(QStringLiteral(TVGEDIT), arguments);
        // False if the program could not be started or is still running after 20 seconds.
        QVERIFY(editor.waitForFinished(20000));
        const QByteArray stdOut = editor.readAllStandardOutput();
        const QByteArray stdErr = editor.readAllStandardError();
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
        QVERIFY2(editor.exitCode() == exitCode, stdErr.constData());
        // An empty fragment is found in any output, so for the refusals this passes by itself and
        // the isEmpty check below does the work.
        QVERIFY2(stdOut.contains(out), stdOut.constData());
        QVERIFY2(stdErr.contains(err), stdErr.constData());
        if (err.isEmpty()) {
            QVERIFY2(!stdErr.contains("qt.qpa"), stdErr.constData());
        } else {
            QVERIFY(stdOut.isEmpty());
        }
    }

    void aFileNamedOnTheCommandLineOpensAtStart() {
        const QString path = Path("start.tvg");
        WriteBytes(path, ScrambleText("OK") + "\r\n" + ScrambleText(W(u"КОТ,зверь")) + "\r\n" +
                             ScrambleText(W(u"ДОМ,жильё")) + "\r\n");
        OpenAtStart(Form(), ParseCommandLine({u"tvgedit"_qs, path}));
        // Retries while events are processed, so the entries may arrive after OpenAtStart returns.
        // Both words have three letters and belong to page 5.
        QTRY_COMPARE(Doc().Words().Count(5), 2);
        QCOMPARE(Form().windowTitle(), u"start.tvg[*] — "_qs + TForm1::Caption());
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        CheckListOnScreen(5);
        // One that can't be read: its message, then an empty editor that works.
        QString seen, message;
        // Set up before the file is opened, because the message is modal and has to be answered
        // while it is up.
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
        // The two entries of start.tvg must be gone after the failed open.
        QCOMPARE(Doc().Words().Count(5), 0);
        // The native window's title has Qt's [*] placeholder already resolved, while windowTitle()
        // above returns it literally.
        QCOMPARE(Form().windowHandle()->title(), TForm1::Caption());
        AddByKeys("кот{ENTER}зверь{ENTER}{ENTER}");
        QCOMPARE(Doc().Words().Count(5), 1);
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<CommandLineTest>(argc, argv);
}

#include "CommandLineTest.moc"
