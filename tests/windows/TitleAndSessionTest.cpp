// The title (the file, unsaved work), the saved state as the history moves, and closing or a
// session's end with unsaved work.

#include <QRegularExpression>
#include <QTimer>

#include "MainWindowFixture.h"

class TitleAndSessionTest : public MainWindowFixture {
    Q_OBJECT

private slots:
    void theTitleShowsTheFileAndUnsavedWork() {
        // Every change of the mark finds its place in the title, a new dictionary's too.
        QTest::failOnWarning(QRegularExpression(u"placeholder"_qs));
        QCOMPARE(Form().windowHandle()->title(), TForm1::Caption());
        Pages()->setCurrentIndex(5);
        AddByKeys("сом{ENTER}рыба{ENTER}{ENTER}");
        QVERIFY(Form().isWindowModified());
        QCOMPARE(Form().windowHandle()->title(), TForm1::Caption() + u'*');
        Press("{CTRL+Z}");
        QCOMPARE(Form().windowHandle()->title(), TForm1::Caption());
        QVERIFY(Form().windowFilePath().isEmpty());
        const QString path = Path("slovar.tvg");
        WriteBytes(path, ScrambleText("OK") + "\r\n");
        Form().OpenFile(path);
        QCOMPARE(Form().windowFilePath(), path);
        Pages()->setCurrentIndex(5);
        QCOMPARE(Form().windowHandle()->title(), u"slovar.tvg — "_qs + TForm1::Caption());
        AddByKeys("кот{ENTER}зверь{ENTER}{ENTER}");
        QVERIFY(Form().isWindowModified());
        QCOMPARE(Form().windowHandle()->title(), u"slovar.tvg* — "_qs + TForm1::Caption());
        // Saved under another name: that name, and nothing unsaved.
        AnswerModal(u"SaveDialog1"_qs,
                    [this](QWidget* modal) { ChoosePath(modal, Path("other.tvg")); });
        Press("{CTRL+S}");
        ReturnToMainWindow();
        QCOMPARE(Form().windowHandle()->title(), u"other.tvg — "_qs + TForm1::Caption());
        Press("{CTRL+N}");
        QCOMPARE(Form().windowHandle()->title(), TForm1::Caption());
        QVERIFY(!Form().isWindowModified());
    }

    void theSavedStateFollowsTheHistory() {
        AddWord(5, u"КОТ;зверь");
        Pages()->setCurrentIndex(5);
        ReturnToMainWindow();
        AddByKeys("дом{ENTER}жильё{ENTER}{ENTER}");
        QVERIFY(Doc().Modified());
        AnswerModal(u"SaveDialog1"_qs,
                    [this](QWidget* modal) { ChoosePath(modal, Path("history.tvg")); });
        Press("{CTRL+S}");
        ReturnToMainWindow();
        QVERIFY(!Doc().Modified());
        QVERIFY(Action("Undo1")->isEnabled());  // saving keeps the history
        Press("{CTRL+Z}");                      // past the save: unsaved again
        QVERIFY(Doc().Modified());
        QVERIFY(Form().isWindowModified());
        Press("{CTRL+Y}");  // back to what was saved: New asks nothing
        QVERIFY(!Doc().Modified());
        QVERIFY(!Form().isWindowModified());
        Press("{CTRL+Z}");
        // Away from the saved state again, New asks; and New starts a new history.
        QString seen;
        AnswerModal(
            u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::No); }, &seen);
        Press("{CTRL+N}");
        ReturnToMainWindow();
        QCOMPARE(seen, u"AskYesNo"_qs);
        QVERIFY(!Action("Undo1")->isEnabled() && !Action("Redo1")->isEnabled());
        QVERIFY(!Doc().Modified());
        // Open, too.
        AddByKeys("сок{ENTER}питьё{ENTER}{ENTER}");
        AnswerModal(u"AskYesNo"_qs, [](QWidget* modal) { Click(modal, QMessageBox::No); });
        Form().OpenFile(Path("history.tvg"));
        ReturnToMainWindow();
        QVERIFY(!Action("Undo1")->isEnabled());
        QCOMPARE(Shown(5), (QStringList{u"КОТ;зверь"_qs, u"ДОМ;жильё"_qs}));
        // Closing after undoing back to the opened state asks nothing.
        AddByKeys("лес{ENTER}деревья{ENTER}{ENTER}");
        Press("{CTRL+Z}");
        Press("{ESC}");
        QVERIFY(!Form().isVisible());
    }

    void closingAsksAndStaysOpenUnlessTheAnswerLetsItGo_data() { SavePromptAnswers(); }

    void closingAsksAndStaysOpenUnlessTheAnswerLetsItGo() {
        QFETCH(QString, answer);
        QFETCH(bool, goesOn);
        AnswerSavePromptOfUnsavedWork(answer);
        Form().close();
        QCOMPARE(Form().isVisible(), !goesOn);
    }

    void sessionEndAsksAsClosingDoes_data() { SavePromptAnswers(); }

    void sessionEndAsksAsClosingDoes() {
        QFETCH(QString, answer);
        QFETCH(bool, goesOn);
        QString seen;
        AnswerSavePromptOfUnsavedWork(answer, &seen);
        QCOMPARE(Form().SessionEnding(true), goesOn);
        QCOMPARE(seen, u"AskYesNo"_qs);
        ReturnToMainWindow();
        // After No the window closes as the session ends, without asking a second time.
        QObject guard;  // the timer goes with this test
        QTimer::singleShot(300, &guard, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        Form().close();
        QCOMPARE(Form().isVisible(), !goesOn);
    }

    void sessionEndThatMayNotAskEndsAtOnce() {
        AddWord(0, u"АБВГДЕЖЗИЙКЛМ;x");
        Doc().History().resetClean();
        QVERIFY(Form().SessionEnding(false));
        QVERIFY(!QApplication::activeModalWidget());
    }

    void theSessionsApprovalLapsesAtTheNextChange() {
        AnswerSavePromptOfUnsavedWork(u"no"_qs);
        QVERIFY(Form().SessionEnding(true));
        ReturnToMainWindow();
        // The logout did not happen; the user goes on working, then closes.
        AddByKeys("абвгдежзийклм{ENTER}x{ENTER}{ENTER}");
        QString seen;
        AnswerModal(
            u"AskYesNo"_qs, [](QWidget* modal) { modal->close(); }, &seen);
        Press("{ESC}");
        QTRY_COMPARE(seen, u"AskYesNo"_qs);
        QVERIFY(Form().isVisible());
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<TitleAndSessionTest>(argc, argv);
}

#include "TitleAndSessionTest.moc"
