/*
 * Builds the whole program anew for each test function and drives it through typed keys, modal
 * boxes and direct edits of the document. init() points the settings at a fresh folder before it
 * builds and shows a Program; cleanup() withdraws answers still waiting, closes a modal left open
 * and takes the program down before the spelling service it uses. A modal's answer is registered
 * before the key or action that opens it, because the triggering call can stay inside the modal's
 * event loop.
 */
#include "MainWindowFixture.h"

#include "WordListModel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>

#include <map>

std::optional<QString> TestForm1::ChooseOpenFile() {
    return chooseOpenFile ? chooseOpenFile() : TForm1::ChooseOpenFile();
}

// An engaged but empty list already collects, so a test turns this on with an empty QStringList;
// the text then goes to the list and no box has to be answered.
void TestForm1::ShowInfo(const QString& text) {
    if (infos) {
        infos->append(text);
    } else {
        TForm1::ShowInfo(text);
    }
}

// Members are built in the order declared, so Form2 and AboutForm exist when their addresses are
// handed over here. The testers come last in the struct and so are destroyed first, before the
// models they watch.
Program::Program(SpellingService* spelling, bool watchModels) : Form1(document, spelling) {
    Form1.SetDialogs(&Form2, &AboutForm);
    Form2.SetSpelling(spelling);
    // Every model and proxy keeps Qt's contract through whatever the test does.
    for (PageIndex page = 0; watchModels && page < kPageCount; ++page) {
        const QString name = QStringLiteral("LMDListBox") + QString::number(page + 1);
        for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(document.Model(page)),
                                          Form1.findChild<QAbstractItemView*>(name)->model()}) {
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::Fatal));
        }
    }
}

void AnswerModal(const QString& expected, std::function<void(QWidget*)> act, QString* seen) {
    WhenModalActive([expected, act = std::move(act), seen](QWidget* modal) {
        // Written before the name is checked, so the caller also learns the name of a box it did
        // not expect; the string must outlive the pending answer.
        if (seen) {
            *seen = modal->objectName();
        }
        // A wrong box is closed without running the action. This alone does not fail the test, but
        // it lets a blocked caller go on to its own comparisons.
        if (modal->objectName() != expected) {
            qWarning("expected %s, got %s", qPrintable(expected), qPrintable(modal->objectName()));
            modal->close();
            return;
        }
        act(modal);
    });
}

void ChoosePath(QWidget* modal, const QString& path) {
    // This child belongs to Qt's own file dialog; a native one has no such line edit.
    auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    edit->setText(path);
    // Queued, so that the answer that called this returns before the dialog closes and whatever
    // follows it starts.
    QMetaObject::invokeMethod(modal, "accept", Qt::QueuedConnection);
}

int ExecWindowTests(QObject& test, int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const QString exceptOption = QStringLiteral("--except=");
    // Only the first argument is looked at, and it is taken out because QtTest would not know it.
    // "--except=a,b" leaves the names a and b.
    if (arguments.size() > 1 && arguments.at(1).startsWith(exceptOption)) {
        const QStringList except = arguments.takeAt(1).mid(exceptOption.size()).split(u',');
        // The test functions as QtTest finds them: private slots without arguments.
        const QStringList special = {u"initTestCase"_qs, u"cleanupTestCase"_qs, u"init"_qs,
                                     u"cleanup"_qs};
        // Naming functions makes qExec run just those, so the rest are listed one by one.
        // methodCount() includes inherited slots, hence the fixture's own init and cleanup are
        // kept out by name.
        const QMetaObject* meta = test.metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            const QString name = QString::fromLatin1(method.name());
            if (method.methodType() == QMetaMethod::Slot &&
                method.access() == QMetaMethod::Private && method.parameterCount() == 0 &&
                !name.endsWith(u"_data") && !special.contains(name) && !except.contains(name)) {
                arguments << name;
            }
        }
    }
    return QTest::qExec(&test, arguments);
}

WordListView* MainWindowFixture::List(PageIndex page) {
    return Form().findChild<WordListView*>(u"LMDListBox"_qs + QString::number(page + 1));
}

QString MainWindowFixture::Focused() {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}

void MainWindowFixture::ReturnToMainWindow() {
    // A failed check here returns from this helper only; the test function that called it runs on.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    Form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Form()));
}

void MainWindowFixture::CheckListOnScreen(PageIndex page) {
    WordListView* list = List(page);
    QTest::qWait(20);  // the repaints that were asked for
    QCOMPARE(OnScreen(list), PaintedNow(list));
    const int rows = list->model()->rowCount();
    QScrollBar* bar = list->verticalScrollBar();
    // The bar counts in rows: with 40 rows and a page step of 10, a maximum from 30 to 39 passes.
    // Less would leave rows out of reach, more would scroll past the last one.
    QVERIFY(bar->maximum() + bar->pageStep() >= rows);
    QVERIFY(bar->maximum() <= std::max(0, rows - 1));
    if (rows > 0) {
        list->setFocus();
        Press("{END}");
        QCOMPARE(list->SelectedRow(), rows - 1);
        const QRect last = list->visualRect(list->model()->index(rows - 1, 0));
        QVERIFY(list->viewport()->rect().contains(last));
        QTest::qWait(20);
        QCOMPARE(OnScreen(list), PaintedNow(list));
    }
}

void MainWindowFixture::AddByKeys(const char* keys) {
    AnswerModal(u"Form2"_qs, [keys](QWidget*) { Press(keys); });
    Press("{INS}");
    ReturnToMainWindow();
}

void MainWindowFixture::AddWord(PageIndex page, std::u16string_view entry) {
    Doc().Words().Append(page, W(entry));
}

void MainWindowFixture::Select(PageIndex page, int row) {
    Pages()->setCurrentIndex(page);
    List(page)->selectRow(row);
}

QStringList MainWindowFixture::Shown(PageIndex page) {
    QStringList rows;
    QAbstractItemModel* model = List(page)->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        rows << model->index(row, 0).data().toString() + u';' +
                    model->index(row, 1).data().toString();
    }
    return rows;
}

void MainWindowFixture::TypeFind(const QString& text) {
    auto* edit = Find<QLineEdit>("FindEdit1");
    edit->selectAll();
    edit->insert(text);
}

void MainWindowFixture::SavePromptAnswers() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("No") << u"no"_qs << true;
    QTest::newRow("closed without an answer") << u"close"_qs << false;
    QTest::newRow("Yes, then the save is cancelled") << u"yes"_qs << false;
}

void MainWindowFixture::AnswerSavePromptOfUnsavedWork(const QString& answer, QString* seen) {
    AddWord(0, u"АБВГДЕЖЗИЙКЛМ;x");
    // No state of the history counts as clean any more, so the directly added word is unsaved
    // work.
    Doc().History().resetClean();
    AnswerModal(
        u"AskYesNo"_qs,
        [answer](QWidget* modal) {
            if (answer == u"close") {
                modal->close();
                return;
            }
            if (answer == u"yes") {
                AnswerModal(u"SaveDialog1"_qs, [](QWidget* dialog) { dialog->close(); });
            }
            Click(modal, answer == u"yes" ? QMessageBox::Yes : QMessageBox::No);
        },
        seen);
}

void MainWindowFixture::ExpectCommand(const QString& command,
                                      const std::function<void()>& trigger) {
    AddWord(0, u"АБВГДЕЖЗИЙКЛМ;x");
    Doc().History().resetClean();  // New, Open and Exit ask first
    Select(0, 0);
    QString seen;
    const auto answerSavePrompt = [&](QWidget* modal) {
        seen = static_cast<QMessageBox*>(modal)->text();
        Click(modal, QMessageBox::No);
    };
    if (command == u"Add" || command == u"Change") {
        AnswerModal(u"Form2"_qs, [&](QWidget* modal) {
            auto* form2 = static_cast<TForm2*>(modal);
            // Add shows an empty word field, giving "/13"; Change shows the selected word of
            // thirteen letters before the slash.
            seen = form2->findChild<QLineEdit*>(u"Edit1"_qs)->text() + u'/' +
                   QString::number(form2->RequiredLength);
            modal->close();
        });
    } else if (command == u"Delete") {
        AnswerModal(u"AskYesNo"_qs, [&](QWidget* modal) {
            seen = static_cast<QMessageBox*>(modal)->text();
            Click(modal, QMessageBox::Yes);
        });
    } else if (command == u"New" || command == u"Exit") {
        AnswerModal(u"AskYesNo"_qs, answerSavePrompt);
    } else if (command == u"Open") {
        AnswerModal(u"AskYesNo"_qs, [&](QWidget* modal) {
            // The prompt's text is assigned before No is clicked and the open dialog's title is
            // appended after it, which gives "question/title".
            AnswerModal(u"OpenDialog1"_qs, [&](QWidget* dialog) {
                seen += u'/' + dialog->windowTitle();
                dialog->close();
            });
            answerSavePrompt(modal);
        });
    } else if (command == u"Save") {
        AnswerModal(u"SaveDialog1"_qs, [&](QWidget* dialog) {
            seen = dialog->windowTitle();
            dialog->close();
        });
    } else if (command == u"About") {
        AnswerModal(u"AboutForm"_qs, [&](QWidget* modal) {
            seen = modal->windowTitle();
            Press("{ESC}");
        });
    }
    QObject guard;  // the timer goes with this test
    QString unexpected;
    if (command.isEmpty()) {
        // 100 ms is inside the 200 ms waited below, so an unwanted box is caught before the check;
        // if the trigger is blocked in the box, the timer still fires in its event loop.
        QTimer::singleShot(100, &guard, [&unexpected] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                unexpected = modal->objectName();
                modal->close();
            }
        });
    }
    trigger();
    const std::map<QString, QString> shown = {
        {u"Add"_qs, u"/13"_qs},
        {u"Change"_qs, u"АБВГДЕЖЗИЙКЛМ/13"_qs},
        {u"Delete"_qs, u"Действительно удалять это слово?"_qs},
        {u"New"_qs, u"Сохранить созданный словарь?"_qs},
        {u"Exit"_qs, u"Сохранить созданный словарь?"_qs},
        {u"Open"_qs, u"Сохранить созданный словарь?/Открытие словаря"_qs},
        {u"Save"_qs, u"Сохранение словаря"_qs},
        {u"About"_qs, u"О Программе"_qs},
    };
    if (command.isEmpty()) {
        QTest::qWait(200);
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
    } else {
        QTRY_COMPARE(seen, shown.at(command));
    }
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // What the answer led to.
    const bool emptied = command == u"Delete" || command == u"New";
    // Open keeps the word although the prompt was answered No, because its dialog was then closed
    // without a choice.
    QCOMPARE(Doc().Words().Count(0), emptied ? 0 : 1);
    QCOMPARE(Form().isVisible(), command != u"Exit");
}

void MainWindowFixture::RestartWithSpelling(SpellingService* spelling, bool watchModels) {
    // The old window goes before the new one is built; assigning alone would have both alive for a
    // moment.
    program_.reset();
    program_ = std::make_unique<Program>(spelling, watchModels);
    Form().show();
    QVERIFY(QTest::qWaitForWindowActive(&Form()));
}

void MainWindowFixture::initTestCase() {
    startDir_ = QDir::currentPath();
}

void MainWindowFixture::init() {
    QDir::setCurrent(dir_.path());
    settings_ = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_->path());
    program_ = std::make_unique<Program>();
    Form().show();
    QVERIFY(QTest::qWaitForWindowActive(&Form()));
}

void MainWindowFixture::cleanup() {
    // First, so that closing the leftover box cannot set off an answer meant for another.
    CancelModalAnswers();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
    }
    // Nothing counts as unsaved now, so taking the window down has no save to ask about.
    Doc().History().setClean();
    program_.reset();
    ownSpelling_.reset();  // after the window that uses it
    QDir::setCurrent(startDir_);
}
