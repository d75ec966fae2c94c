// The help (F1) and what it says of the keys, the status bar's long messages, and the message of
// a journal that can't be written.

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>

#include <sys/stat.h>

#include "HelpBox.h"
#include "Journal.h"
#include "MainWindowFixture.h"
#include "StatusCounts.h"
#include "WorkJournal.h"

namespace {

// The first column of the first Markdown table under the heading `heading`: one list of keys a
// row, as written («Ctrl+Shift+Z, Ctrl+Y»).
QList<QStringList> KeysTable(const QString& markdown, const QString& heading) {
    QList<QStringList> rows;
    const QStringList lines = markdown.split(u'\n');
    qsizetype at = lines.indexOf(heading);
    if (at < 0) {
        return rows;
    }
    while (++at < lines.size() && !lines[at].startsWith(u'|')) {
    }
    for (at += 2; at < lines.size() && lines[at].startsWith(u'|'); ++at) {
        const QString keys = lines[at].section(u'|', 1, 1).trimmed();
        rows << keys.split(QStringLiteral(", "));
    }
    return rows;
}

}  // namespace

class HelpAndStatusTest : public MainWindowFixture {
    Q_OBJECT

private slots:
    // F1 shows the help beside the window, painted; Esc closes it and the keys are the window's
    // again.
    void f1ShowsTheHelp() {
        Press("{F1}");
        QTRY_VERIFY(Form().Help() && Form().Help()->isActiveWindow());
        auto* text = Form().Help()->findChild<QTextBrowser*>(u"HelpText1"_qs);
        const QString plain = text->toPlainText();
        QVERIFY(plain.contains(u"Клавиши"_qs));
        QVERIFY(plain.contains(u"Восстановить?"_qs));
        // Where this editor's journal is, named as it is.
        QVERIFY2(plain.contains(QFile::decodeName(JournalFolder())), qPrintable(plain));
        QVERIFY(!plain.contains(u"%JOURNAL%"_qs));
        QTest::qWait(20);
        const QImage painted = OnScreen(text->viewport());
        QCOMPARE(painted, PaintedNow(text->viewport()));
        int ink = 0;  // the text's dark pixels
        for (int y = 0; y < painted.height(); ++y) {
            for (int x = 0; x < painted.width(); ++x) {
                ink += qGray(painted.pixel(x, y)) < 100;
            }
        }
        QVERIFY2(ink > 1000, qPrintable(QString::number(ink)));
        // From the menu too: the same window.
        HelpBox* shown = Form().Help();
        Press("{ESC}");
        QTRY_VERIFY(!shown->isVisible());
        QTRY_VERIFY(Form().isActiveWindow());
        Action("Help1")->trigger();
        QTRY_VERIFY(shown->isVisible());
        QCOMPARE(Form().Help(), shown);
        Find<QPushButton>("HelpClose1")->click();
        QTRY_VERIFY(Form().isActiveWindow());
        Press("{CTRL+F}");
        QCOMPARE(Focused(), u"FindEdit1"_qs);
    }

    // The keys the help names are the keys the window's actions have, each row the keys of one
    // action whose name the row says, and the README's table of keys has the same rows: none
    // can drift from the others.
    void theHelpNamesTheKeysTheActionsHave() {
        const QList<QStringList> help = KeysTable(HelpBox::Markdown(), u"## Клавиши"_qs);
        QFile readmeFile(QStringLiteral(TVG_SOURCE_DIR "/README.md"));
        QVERIFY(readmeFile.open(QIODevice::ReadOnly));
        const QString readme = QString::fromUtf8(readmeFile.readAll());
        const QString using_ = readme.section(u"\n## Using it\n"_qs, 1).section(u"\n## "_qs, 0, 0);
        const QList<QStringList> readmeKeys = KeysTable(using_, u"### Keys"_qs);
        QVERIFY(help.size() > 10);
        QCOMPARE(readmeKeys, help);

        // The help's rows, their text too.
        QStringList rowTexts;
        for (const QString& line : HelpBox::Markdown().split(u'\n')) {
            if (line.startsWith(u"| ") && line.count(u'|') == 4) {
                rowTexts << line.toLower();
            }
        }
        const auto rowOf = [&](const QKeySequence& key) -> qsizetype {
            for (qsizetype row = 0; row < help.size(); ++row) {
                for (const QString& name : help[row]) {
                    if (QKeySequence::fromString(name, QKeySequence::PortableText) == key) {
                        return row;
                    }
                }
            }
            return -1;
        };
        QList<QKeySequence> named;  // every key an action or a menu has
        for (const QAction* action : Form().actions()) {
            QList<QKeySequence> keys = action->shortcuts();
            // The keypad's Enter and the main Return are one key to the user: "Enter".
            keys.removeAll(QKeySequence(Qt::Key_Return));
            if (keys.isEmpty()) {
                continue;
            }
            const qsizetype row = rowOf(keys.first());
            QVERIFY2(row >= 0, qPrintable(action->objectName()));
            QStringList written;
            for (const QKeySequence& key : keys) {
                written << key.toString(QKeySequence::PortableText);
                named << key;
            }
            QCOMPARE(help[row], written);
            QString name = action->text().remove(u'&').remove(u'…').toLower();
            QVERIFY2(rowTexts.value(row + 1).contains(name),
                     qPrintable(action->objectName() + u": "_qs + name));
        }
        for (const QAction* menu : Form().menuBar()->actions()) {
            const QKeySequence key = QKeySequence::mnemonic(menu->text());
            QVERIFY2(rowOf(key) >= 0, qPrintable(menu->text()));
            named << key;
        }
        // What the help names besides: the lists' own keys, which move the selection.
        const QStringList moves = {u"Down"_qs, u"Up"_qs,     u"Home"_qs,
                                   u"End"_qs,  u"PgDown"_qs, u"PgUp"_qs};
        for (const QStringList& row : help) {
            for (const QString& name : row) {
                const QKeySequence key = QKeySequence::fromString(name, QKeySequence::PortableText);
                QVERIFY2(named.contains(key) || moves.contains(name), qPrintable(name));
            }
        }
    }

    // A message longer than the status bar is painted shortened in its middle, its start and
    // its end in sight; its tooltip, and what a screen reader reads, hold all of it.
    void aLongStatusMessageIsWholeInItsTooltip() {
        const QString message =
            WorkJournal::ProblemText(ENOSPC) + u" Последнее слово сообщения."_qs;
        auto* bar = static_cast<StatusLine*>(Form().statusBar());
        Form().ShowStatus(message);
        QTest::qWait(20);
        const QImage painted = OnScreen(bar);
        const QString shown = bar->ShownMessage();
        QVERIFY2(shown.size() < message.size() && shown.contains(u'…'), qPrintable(shown));
        QVERIFY(shown.startsWith(message.left(20)));
        QVERIFY(shown.endsWith(u"Последнее слово сообщения."_qs));
        // What was painted is the shortened text, as a message that fits paints it.
        Form().ShowStatus(shown);
        QTest::qWait(20);
        QCOMPARE(OnScreen(bar), painted);
        Form().ShowStatus(message);
        QTest::qWait(20);

        const QPoint at = bar->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, bar->mapToGlobal(at));
        QApplication::sendEvent(bar, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), message);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(bar);
        QCOMPARE(reader->text(QAccessible::Description), message);
        QToolTip::hideText();
        // The counts again, once the message has gone; no tooltip left from it.
        bar->clearMessage();
        QTRY_VERIFY(Find<QLabel>("Counts1")->isVisible());
        QCOMPARE(bar->toolTip(), QString());
    }

    // A journal that can't be written leaves the work unprotected: said in the status bar and,
    // once, in a message; editing goes on.
    void aJournalThatCantBeWrittenIsSaidOnceInAMessage() {
        const QByteArray folder = JournalFolder();
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        // Writable by others: the editor won't write its journal there.
        QVERIFY(::chmod(folder.constData(), 0777) == 0);
        const auto restore = qScopeGuard([folder] { ::chmod(folder.constData(), 0700); });
        QString said;
        Pages()->setCurrentIndex(5);
        AnswerModal(u"Form2"_qs, [&said](QWidget*) {
            Press("кот{ENTER}зверь{ENTER}{ENTER}");
            // Then, the word added, the message.
            AnswerModal(u"ShowInfo"_qs, [&said](QWidget* modal) {
                said = static_cast<QMessageBox*>(modal)->text();
                Click(modal, QMessageBox::Ok);
            });
        });
        Press("{INS}");
        QTRY_VERIFY(!said.isEmpty());
        QVERIFY2(said.endsWith(u"изменения с этого места не будут восстановлены после сбоя."_qs),
                 qPrintable(said));
        QCOMPARE(Form().statusBar()->currentMessage(), said);
        ReturnToMainWindow();
        // Once: the next change says nothing more in a box.
        AddByKeys("дом{ENTER}жильё{ENTER}{ENTER}");
        QObject guard;
        QString unexpected;
        QTimer::singleShot(150, &guard, [&unexpected] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                unexpected = modal->objectName();
                modal->close();
            }
        });
        QTest::qWait(300);
        QCOMPARE(unexpected, QString());
        QCOMPARE(Doc().Words().Count(5), 2);
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<HelpAndStatusTest>(argc, argv);
}

#include "HelpAndStatusTest.moc"
