// The message box and the question: titles, buttons, keys, width; Qt's own texts in Russian; where
// messages go.

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTranslator>

#include "MainWindowFixture.h"
#include "MessageBoxes.h"
#include "StartUp.h"

// Checks the modal boxes from both ends: what a box shows while it is open, and what its call
// returns once it is answered. Each test first arms AnswerModal with the modal's name and a
// handler, then makes the call that opens it. The handler inspects the live widget, leaves its
// findings in locals and closes the widget; the test compares them afterwards. The last test opens
// no message box and reads the message from a list the form keeps.
class MessageBoxesTest : public MainWindowFixture {
    Q_OBJECT

private slots:
    void showInfoBox_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("Enter") << u"{ENTER}"_qs;
        QTest::newRow("Esc") << u"{ESC}"_qs;
    }

    void showInfoBox() {
        QFETCH(QString, keys);
        // The findings go into a flag because QVERIFY returns only from the function it stands in:
        // inside the handler a failure would leave the lambda early, with the box still open and
        // the call below still waiting.
        bool checked = false;
        AnswerModal(u"ShowInfo"_qs, [&](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            checked = box->windowTitle() == ApplicationTitle() && box->text() == u"текст"_qs &&
                      box->icon() == QMessageBox::NoIcon && box->buttons().size() == 1;
            TypeKeys(keys);
        });
        ShowInfoBox(u"текст"_qs);
        QVERIFY(checked);
        QCOMPARE(ApplicationTitle(), u"windows_message_boxes_test"_qs);  // as it was started
    }

    void boxesAreAsWideAsTheirTitleBars() {
        // A window manager's title bar holds an icon and three buttons beside the title.
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        // Bold letters usually run wider than regular ones, which makes this the stricter measure.
        titleFont.setBold(true);
        // The allowance is 4 * 24 = 96 pixels for the icon and three buttons: a title 150 pixels
        // long needs a box at least 246 wide.
        const auto wide = [&titleFont](QWidget* box) {
            return box->width() >=
                   QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + 4 * 24;
        };
        bool infoWide = false;
        AnswerModal(u"ShowInfo"_qs, [&](QWidget* box) {
            infoWide = wide(box);
            Press("{ENTER}");
        });
        // A text of one character can't widen the box by itself, so the width measured has to come
        // from the title.
        ShowInfoBox(u"!"_qs);
        QVERIFY(infoWide);
        bool questionWide = false;
        AnswerModal(u"AskYesNo"_qs, [&](QWidget* box) {
            questionWide = wide(box);
            Press("{ESC}");
        });
        AskYesNoBox(u"?"_qs);
        QVERIFY(questionWide);
    }

    void askYesNoBox_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::newRow("Enter is Yes") << u"{ENTER}"_qs << int(Answer::Yes);
        QTest::newRow("Esc is No") << u"{ESC}"_qs << int(Answer::No);
        // QMessageBox by itself treats a close as its escape button, which would give No here.
        // This row keeps the two apart: Esc answers No, closing answers None.
        QTest::newRow("the title bar's close is neither") << u"close"_qs << int(Answer::None);
        QTest::newRow("the No button") << u"no"_qs << int(Answer::No);
    }

    void askYesNoBox() {
        QFETCH(QString, how);
        QFETCH(int, answer);
        bool checked = false;
        AnswerModal(u"AskYesNo"_qs, [&](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            checked = box->windowTitle() == u"Подтверждение"_qs &&
                      box->icon() == QMessageBox::Question &&
                      box->defaultButton() == box->button(QMessageBox::Yes) &&
                      QApplication::focusWidget() == box->button(QMessageBox::Yes);
            // Two words in the table stand for actions, a close and a click on No; anything else
            // is typed as keys.
            if (how == u"close") {
                box->close();
            } else if (how == u"no") {
                Click(box, QMessageBox::No);
            } else {
                TypeKeys(how);
            }
        });
        QCOMPARE(int(AskYesNoBox(u"вопрос?"_qs)), answer);
        QVERIFY(checked);
    }

    void qtSpeaksRussianInItsDialogsAndBoxes() {
        const std::unique_ptr<QTranslator> translation = QtTranslation();
        QVERIFY2(translation, "qtbase_ru.qm (qt6-translations-l10n) is not installed");
        QVERIFY(QCoreApplication::installTranslator(translation.get()));
        // Declared after the translator's owner, so it runs first: the translator is taken out of
        // the application before it is freed, also when a failed check returns early.
        const auto removeTranslation =
            qScopeGuard([&translation] { QCoreApplication::removeTranslator(translation.get()); });
        // The file dialog's own texts, and a field's context menu.
        QString cancel, lookIn;
        AnswerModal(u"OpenDialog1"_qs, [&](QWidget* modal) {
            auto* dialog = static_cast<QFileDialog*>(modal);
            cancel =
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
            // The label is found by the object name it has in Qt's own widget dialog; a native
            // dialog would have no such child.
            lookIn = dialog->findChild<QLabel*>(u"lookInLabel"_qs)->text();
            dialog->reject();
        });
        // The handler rejects the dialog, and a cancelled choice comes back as nullopt.
        QCOMPARE(Form().ChooseOpenFile(), std::nullopt);
        QCOMPARE(cancel, u"Отмена"_qs);
        QVERIFY2(!lookIn.contains(u"Look"_qs), qPrintable(lookIn));
        QLineEdit edit;
        // The caller owns this menu. Declared after the field, it is destroyed before it.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QVERIFY(menu->actions().first()->text().contains(u"Отменить"_qs));
        // The question's and the message's standard buttons are Qt's, in Russian.
        QString yes, no, ok;
        AnswerModal(u"AskYesNo"_qs, [&](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            yes = box->button(QMessageBox::Yes)->text();
            no = box->button(QMessageBox::No)->text();
            Click(modal, QMessageBox::No);
        });
        QCOMPARE(AskYesNoBox(u"?"_qs), Answer::No);
        // The ampersand is part of the button's text and marks the mnemonic, so it belongs in the
        // comparison.
        QCOMPARE(yes, u"&Да"_qs);
        QCOMPARE(no, u"&Нет"_qs);
        AnswerModal(u"ShowInfo"_qs, [&](QWidget* modal) {
            ok = static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->text();
            Press("{ENTER}");
        });
        ShowInfoBox(u"!"_qs);
        QCOMPARE(ok, u"OK"_qs);
    }

    void theWordDialogsMessagesGoWhereTheCommandsGo() {
        // An empty list, as opposed to no list, makes the form gather its messages there. That is
        // why no answer for a ShowInfo box is armed in this test.
        Form().infos = QStringList();
        AnswerModal(u"Form2"_qs, [](QWidget* modal) {
            modal->findChild<QPushButton*>(u"Button1"_qs)->click();  // OK without a word
            Press("{ESC}");
        });
        Press("{INS}");
        ReturnToMainWindow();
        QCOMPARE(*Form().infos, QStringList{TForm2::NoWordMessage()});
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTests<MessageBoxesTest>(argc, argv);
}

#include "MessageBoxesTest.moc"
