// The work of an editor killed mid-session, offered by the next one as it starts.

#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTimer>

#include "Journal.h"
#include "MainWindowFixture.h"

class RecoveryTest : public MainWindowFixture {
    Q_OBJECT

private:
    // An editor of its own that adds these words (UTF-8 "WORD;hint") and runs until killed.
    static std::unique_ptr<QProcess> StartEditor(const QStringList& entries) {
        auto editor = std::make_unique<QProcess>();
        QStringList arguments;
        for (const QString& entry : entries) {
            arguments << QString::fromLatin1(entry.toUtf8().toHex());
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        editor->setProcessEnvironment(environment);
        editor->start(QString::fromUtf8(JOURNAL_EDITOR), arguments);
        if (!editor->waitForReadyRead(20000) || !editor->readAll().startsWith("ready")) {
            qFatal("the editor did not start");
        }
        return editor;
    }

private slots:
    void aKilledEditorsWordsComeBack() {
        const auto editor =
            StartEditor({u"КОТ;зверь"_qs, u"ДОМ;жильё"_qs, u"САЛАТ;блюдо из овощей"_qs});
        // Its journal is held while it runs: not offered.
        Form().RecoverLostWork();
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());
        editor->kill();  // SIGKILL
        QVERIFY(editor->waitForFinished(5000));
        QString question;
        AnswerModal(u"AskYesNo"_qs, [&question](QWidget* modal) {
            question = static_cast<QMessageBox*>(modal)->text();
            Click(modal, QMessageBox::Yes);
        });
        Form().RecoverLostWork();
        ReturnToMainWindow();
        QVERIFY2(question.startsWith(
                     u"Найдена несохранённая работа (3 изменения в новом словаре от "_qs),
                 qPrintable(question));
        Pages()->setCurrentIndex(5);
        QCOMPARE(Shown(5), (QStringList{u"КОТ;зверь"_qs, u"ДОМ;жильё"_qs}));
        CheckListOnScreen(5);
        QCOMPARE(Shown(4), (QStringList{u"САЛАТ;блюдо из овощей"_qs}));
        QVERIFY(Form().isWindowModified());
        QCOMPARE(Form().windowHandle()->title(), TForm1::Caption() + u'*');
        // The steps are on the history.
        List(5)->setFocus();
        Press("{CTRL+Z}{CTRL+Z}{CTRL+Z}");
        QCOMPARE(Doc().Words().Count(5) + Doc().Words().Count(4), 0);
        QVERIFY(!Form().isWindowModified());
        // Answered: not offered again.
        Form().RecoverLostWork();
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A lost journal whose file is huge (8 GB, sparse): the window answers while the file is
    // checked, its progress named, and the question comes once the check is done.
    void aHugeFileIsCheckedWhileTheWindowAnswers() {
        QTemporaryDir dir;
        const QByteArray big = QFile::encodeName(dir.filePath(u"big.tvg"_qs));
        const int fd = ::open(big.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::ftruncate(fd, std::int64_t{8} << 30), 0);
        ::close(fd);
        JournalBase base;
        base.newDictionary = false;
        base.path = big;
        base.size = std::int64_t{8} << 30;
        base.hash = 1;  // not the file's: what the work added goes into a new dictionary
        JournalStep add;
        add.page = 5;
        add.after = W(u"КОТ;зверь");
        {
            JournalWriter writer(JournalFolder());
            QVERIFY(writer.Start(base));
            QVERIFY(writer.Append(add));
        }  // left as a killed editor leaves it
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QString progress;
        QString question;
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, this, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
            if (auto* dialog = Form().findChild<QProgressDialog*>(); dialog && progress.isEmpty()) {
                progress = dialog->labelText();
            }
            // The question, once the check is done (the progress is modal too).
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                question = box->text();
                ticks.stop();
                Click(box, QMessageBox::Yes);
            }
        });
        clock.start();
        ticks.start(10);
        Form().RecoverLostWork();
        ReturnToMainWindow();
        QVERIFY2(question.contains(u"Файл с тех пор изменён"_qs), qPrintable(question));
        // Half a second before the progress shows, then the window's events all along.
        QVERIFY2(longest < 800, qPrintable(QString::number(longest)));
        if (clock.elapsed() > 1000) {
            QCOMPARE(progress, u"Проверка файла big.tvg…"_qs);
        }
        Pages()->setCurrentIndex(5);
        QCOMPARE(Shown(5), (QStringList{u"КОТ;зверь"_qs}));
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<RecoveryTest>(argc, argv);
}

#include "RecoveryTest.moc"
