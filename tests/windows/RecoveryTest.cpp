// The work of an editor killed mid-session, offered by the next one as it starts.

#include <QLabel>
#include <QProcess>
#include <QStatusBar>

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
};

int main(int argc, char* argv[]) {
    return RunWindowTests<RecoveryTest>(argc, argv);
}

#include "RecoveryTest.moc"
