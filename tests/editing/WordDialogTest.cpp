/*
 * Drives the word dialog TForm2 by typed keys, mouse clicks, pastes and drops, and checks its
 * fields, labels, focus, messages and result. Most tests call Open, which shows the dialog
 * non-modally, and then type straight into it. Tests of what goes back to the caller use
 * RunWordDialog, which blocks, so they first queue their keys with WhenModalActive and check the
 * outcome after it returns. Texts the dialog would tell the user land in messages_ through the
 * callback given to its constructor. The dialog and that list are shared state, cleared around
 * each test.
 */
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "Cp1251.h"
#include "KeyTyping.h"
#include "ModalHelper.h"
#include "OnScreen.h"
#include "RussianSpelling.h"
#include "SpellingService.h"
#include "Unit2.h"

namespace {
// WordFields carries the word and hint as Windows-1251 bytes while the widgets hold QString, so
// expected values are converted here. Pass only text that has a Windows-1251 form: value() needs a
// result to unwrap.
std::string Bytes(const QString& text) {
    return EncodeCp1251(text).value();
}
}  // namespace

// Qt Test runs a slot once per row of the slot of the same name ending in _data, with init()
// before and cleanup() after each row. Rows therefore share no dialog and no messages.
class WordDialogTest : public QObject {
    Q_OBJECT

private:
    // Owned here, and replaced whenever a test makes a new dialog. Widgets are looked up afresh by
    // the accessors below, so no pointer to a child of an earlier dialog is kept.
    std::unique_ptr<TForm2> form_;
    // The lookup goes by object name, so renaming a widget in the dialog makes this return null.
    QLineEdit* Edit1() const { return form_->findChild<QLineEdit*>(u"Edit1"_qs); }
    QLineEdit* Edit2() const { return form_->findChild<QLineEdit*>(u"Edit2"_qs); }
    QLabel* Label3() const { return form_->findChild<QLabel*>(u"Label3"_qs); }
    QLabel* Label4() const { return form_->findChild<QLabel*>(u"Label4"_qs); }
    // May be null: the dialog has no such label when there is no dictionary, as
    // withoutADictionaryTheDialogIsAsBefore checks.
    QLabel* Label5() const { return form_->findChild<QLabel*>(u"Label5"_qs); }
    // The spelling lines as the dialog shows them (each cut to the line), or "" when hidden.
    QString SpellingShown() const {
        // The tooltip is read because it holds the whole lines, while the label's own text may be
        // cut. A missing label counts as hidden.
        return Label5() && Label5()->isVisible() ? Label5()->toolTip() : QString();
    }
    QPushButton* Button(const char* name) const {
        return form_->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Texts the dialog reported, in order. An empty list after a test means that whatever was
    // refused was refused silently.
    QStringList messages_;

    // Shows the dialog as the commands would, non-modally so the test can type into it.
    void Open(int required, const QString& word = {}, const QString& hint = {}) {
        form_ = std::make_unique<TForm2>([this](const QString& text) { messages_ << text; });
        // The fields go in before show(), so the dialog comes up with the word, hint and required
        // length already in place.
        form_->SetFields({Bytes(word), Bytes(hint), required});
        form_->show();
        // Focus is given only to an active window, so keys typed earlier could miss the fields.
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }
    // Gives an empty string when no widget has the focus, so a comparison fails instead of
    // crashing.
    QString Focused() const {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }

private slots:
    void init() { messages_.clear(); }
    // Runs after a failed row too. Queued keys are dropped before the dialog goes, so that they
    // cannot reach the dialog of the next test.
    void cleanup() {
        CancelModalAnswers();
        form_.reset();
    }

    void layout() {
        Open(5);
        QCOMPARE(form_->windowTitle(), QStringLiteral("Добавление слова"));
        QCOMPARE(form_->size(), QSize(265, 143));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(form_->minimumSize(), form_->maximumSize());
        QVERIFY(!(form_->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(form_->windowFlags() & Qt::WindowMinMaxButtonsHint));
        // A width of -1 marks a label, whose position is checked but not its size. A null text
        // marks a line edit, which takes neither of the text branches in the loop.
        const struct {
            const char* name;
            QRect geometry;
            const char16_t* text;
        } controls[] = {
            {"Edit1", {80, 24, 176, 21}, nullptr},
            {"Edit2", {80, 72, 176, 21}, nullptr},
            {"Button1", {6, 112, 75, 25}, u"&Ок"},
            {"Button2", {184, 112, 75, 25}, u"О&тмена"},
            {"Label1", {8, 29, -1, -1}, u"Слово:"},
            {"Label2", {8, 77, -1, -1}, u"Подсказка:"},
            {"Label3", {96, 116, -1, -1}, u"0 символов"},
        };
        for (const auto& c : controls) {
            auto* widget = form_->findChild<QWidget*>(QString::fromLatin1(c.name));
            QVERIFY2(widget, c.name);
            QCOMPARE(widget->pos(), c.geometry.topLeft());
            if (c.geometry.width() > 0) {
                QCOMPARE(widget->size(), c.geometry.size());
            }
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                QCOMPARE(button->text(), QString::fromUtf16(c.text));
                // QDialog clicks a default button when Enter is pressed in a field. With neither
                // button default, Enter can follow the dialog's own rules, tested in enterRules.
                QVERIFY(!button->autoDefault() && !button->isDefault());
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                QCOMPARE(label->text(), QString::fromUtf16(c.text));
            }
        }
        // Tab order: word, hint, OK, Cancel, and round again.
        QCOMPARE(Focused(), QStringLiteral("Edit1"));
        // Four Tabs starting from Edit1 visit the other three controls and end on Edit1 again.
        for (const char* next : {"Edit2", "Button1", "Button2", "Edit1"}) {
            TypeKeys(QStringLiteral("{TAB}"));
            QCOMPARE(Focused(), QString::fromLatin1(next));
        }
    }

    // The word field takes Russian letters except Ё, up to the required length, and turns them
    // into upper case; other keys leave no trace.
    void typing_data() {
        QTest::addColumn<int>("required");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("word");
        QTest::newRow("lower case becomes upper case") << 3 << u"абв"_qs << u"АБВ"_qs;
        QTest::newRow("a letter past the length is refused") << 3 << u"абвг"_qs << u"АБВ"_qs;
        QTest::newRow("backspace removes one") << 3 << u"абв{BS}"_qs << u"АБ"_qs;
        QTest::newRow("latin, digit, space, yo refused") << 5 << u"a1 ёЁZ"_qs << QString();
        QTest::newRow("signs between letters refused") << 5 << u"А-б,в;"_qs << u"АБВ"_qs;
        // Fourteen letters are typed for a length of 13, so the last one, н, is refused.
        QTest::newRow("thirteen letters") << 13 << u"абвгдежзийклмн"_qs << u"АБВГДЕЖЗИЙКЛМ"_qs;
        // абв gives АБВ, Home and Delete leave БВ, and End with г makes БВГ. The length limit of 5
        // is not reached.
        QTest::newRow("delete and cursor keys are the field's")
            << 5 << u"абв{HOME}{DEL}{END}г"_qs << u"БВГ"_qs;
    }
    void typing() {
        QFETCH(int, required);
        QFETCH(QString, keys);
        QFETCH(QString, word);
        Open(required);
        TypeKeys(keys);
        QCOMPARE(Edit1()->text(), word);
        // The counter uses the same word form for any number: the backspace row leaves two letters
        // and expects "2 символов".
        QCOMPARE(Label3()->text(), QString::number(word.size()) + u" символов"_qs);
        QVERIFY(messages_.isEmpty());
    }

    // Enter acts by where the focus is: in the word it moves on only if the length is right, in
    // the hint it moves to OK without looking at the word, and on a button it clicks.
    void enterRules_data() {
        QTest::addColumn<int>("required");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("okClicks");
        QTest::addColumn<int>("result");  // -1: still open
        QTest::newRow("short word: Enter stays") << 5 << u"абв{ENTER}"_qs << u"Edit1"_qs << 0 << -1;
        QTest::newRow("full word: Enter moves to the hint")
            << 3 << u"абв{ENTER}"_qs << u"Edit2"_qs << 0 << -1;
        QTest::newRow("Enter in the hint moves to OK")
            << 3 << u"абв{ENTER}подсказка{ENTER}"_qs << u"Button1"_qs << 0 << -1;
        QTest::newRow("Enter in the hint of a short word clicks nothing")
            << 5 << u"аб{TAB}п{ENTER}"_qs << u"Button1"_qs << 0 << -1;
        // Three Enters in all: word to hint, hint to OK, and the last one clicks OK.
        QTest::newRow("second Enter confirms")
            << 3 << u"абв{ENTER}п{ENTER}{ENTER}"_qs << QString() << 1 << int(QDialog::Accepted);
        // Tab leads from the word to the hint, then to OK, then to Cancel. Enter there rejects,
        // and OK must count no click.
        QTest::newRow("Enter on the focused Cancel button")
            << 3 << u"абв{TAB}п{TAB}{TAB}{ENTER}"_qs << QString() << 0 << int(QDialog::Rejected);
    }
    void enterRules() {
        QFETCH(int, required);
        QFETCH(QString, keys);
        QFETCH(QString, focus);
        QFETCH(int, okClicks);
        QFETCH(int, result);
        Open(required);
        QSignalSpy clicks(Button("Button1"), &QPushButton::clicked);
        TypeKeys(keys);
        QCOMPARE(clicks.count(), okClicks);
        // Visibility tells whether the dialog is still open; result() cannot, since it is 0 before
        // the dialog closes and QDialog::Rejected is 0 as well.
        QCOMPARE(form_->isVisible(), result < 0);
        if (result >= 0) {
            QCOMPARE(form_->result(), result);
        } else {
            QCOMPARE(Focused(), focus);
        }
        QVERIFY(messages_.isEmpty());
    }

    void hintIsSelectedWhenEnteredByEnter() {
        Open(3, u"АБВ"_qs, u"старая"_qs);
        // Enter moves to the hint and selects it, so the typed text replaces the old hint instead
        // of being added to it.
        TypeKeys(u"{ENTER}новая"_qs);
        QCOMPARE(Edit2()->text(), u"новая"_qs);
    }

    // The keys of each row must leave the focus in the hint field, because okChecks then presses
    // one Tab to reach OK. An empty message column means that OK accepts.
    void okChecks_data() {
        QTest::addColumn<int>("required");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty word") << 5 << QString() << u"{TAB}п"_qs << TForm2::NoWordMessage();
        QTest::newRow("short word")
            << 5 << QString() << u"абв{TAB}п"_qs << TForm2::ShortWordMessage();
        // A preset word is not cut to the required length: five letters stay where three are
        // wanted, and OK reports them with the same message as a short word.
        QTest::newRow("long word")
            << 3 << u"АБВГД"_qs << u"{TAB}п"_qs << TForm2::ShortWordMessage();
        QTest::newRow("empty word comes first")
            << 5 << QString() << u"{TAB}"_qs << TForm2::NoWordMessage();
        QTest::newRow("empty hint") << 3 << QString() << u"абв{TAB}"_qs << TForm2::NoHintMessage();
        // The hint is not trimmed before the check, so a single space passes.
        QTest::newRow("a hint of one space is a hint")
            << 3 << QString() << u"абв{TAB} "_qs << QString();
    }
    void okChecks() {
        QFETCH(int, required);
        QFETCH(QString, preset);
        QFETCH(QString, keys);
        QFETCH(QString, message);
        Open(required, preset);
        if (!preset.isEmpty()) {
            // A preset word opens selected; this puts the cursor after it and drops the selection.
            Edit1()->end(false);
        }
        TypeKeys(keys);
        // The fields are noted just before OK is pressed, to show below that a refusal changes
        // neither them nor the counter and leaves the focus on OK.
        const QString word = Edit1()->text();
        const QString hint = Edit2()->text();
        const QString counter = Label3()->text();
        TypeKeys(u"{TAB}{ENTER}"_qs);  // to OK, and press it
        if (message.isEmpty()) {
            QVERIFY(messages_.isEmpty());
            QCOMPARE(form_->result(), int(QDialog::Accepted));
            QVERIFY(!form_->isVisible());
            return;
        }
        QCOMPARE(messages_, QStringList{message});
        QVERIFY(form_->isVisible());
        QCOMPARE(Edit1()->text(), word);
        QCOMPARE(Edit2()->text(), hint);
        QCOMPARE(Label3()->text(), counter);
        QCOMPARE(Focused(), u"Button1"_qs);
    }

    void escapeCancels_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("from the word") << u"аб{ESC}"_qs;
        QTest::newRow("from the hint") << u"аб{TAB}п{ESC}"_qs;
        QTest::newRow("from OK") << u"{TAB}{TAB}{ESC}"_qs;
    }
    // Cancelling checks nothing: two letters of a required five close the dialog without a
    // message.
    void escapeCancels() {
        QFETCH(QString, keys);
        Open(5);
        TypeKeys(keys);
        QVERIFY(!form_->isVisible());
        QCOMPARE(form_->result(), int(QDialog::Rejected));
        QVERIFY(messages_.isEmpty());
    }

    void changeOpensWithTheWordSelected_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("word");
        // The word is full, and the selection does not make room: a letter typed over it is
        // refused rather than replacing it. Tests that change a word therefore start with {BS}.
        QTest::newRow("a letter is refused") << u"д"_qs << u"САЛАТ"_qs;
        QTest::newRow("backspace clears the word") << u"{BS}"_qs << QString();
        QTest::newRow("delete clears the word") << u"{DEL}"_qs << QString();
        QTest::newRow("then letters go in") << u"{BS}торт"_qs << u"ТОРТ"_qs;
    }
    void changeOpensWithTheWordSelected() {
        QFETCH(QString, keys);
        QFETCH(QString, word);
        Open(5, u"САЛАТ"_qs, u"блюдо"_qs);
        QCOMPARE(Focused(), u"Edit1"_qs);
        QCOMPARE(Edit1()->selectedText(), u"САЛАТ"_qs);
        QCOMPARE(Edit2()->text(), u"блюдо"_qs);
        QCOMPARE(Label3()->text(), u"5 символов"_qs);
        TypeKeys(keys);
        QCOMPARE(Edit1()->text(), word);
    }

    // Reaching a field by keyboard selects its text, as Shift+Tab shows at the end, but a click
    // only places the cursor.
    void mouseFocusDoesNotSelect() {
        Open(3, u"АБВ"_qs, u"подсказка"_qs);
        QTest::mouseClick(Edit2(), Qt::LeftButton, {}, QPoint(5, 10));
        QCOMPARE(Focused(), u"Edit2"_qs);
        QVERIFY(Edit2()->selectedText().isEmpty());
        TypeKeys(u"{BTAB}"_qs);  // back to the word by keyboard
        QCOMPARE(Focused(), u"Edit1"_qs);
        QCOMPARE(Edit1()->selectedText(), u"АБВ"_qs);
    }

    void pasteIntoWord_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("required");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("word");
        // Six letters are left after the Latin ones, the signs and ё are dropped: вгдежз. Five
        // fit, so з is lost.
        QTest::newRow("Ctrl+V drops what is no letter")
            << u"ctrl+v"_qs << 5 << QString() << 0 << u"ab-вгд ё ежз"_qs << u"ВГДЕЖ"_qs;
        // Four letters are in the field and seven are allowed, so three of the pasted вгде fit.
        // The pasted text is cut, not the ЖЗ that follows the cursor.
        QTest::newRow("Shift+Insert in the middle keeps both ends")
            << u"shift+ins"_qs << 7 << u"АБЖЗ"_qs << 2 << u"вгд1е"_qs << u"АБВГДЖЗ"_qs;
        QTest::newRow("menu paste is cut at the length")
            << u"menu"_qs << 3 << QString() << 0 << u"абвгд"_qs << u"АБВ"_qs;
        QTest::newRow("a full word takes nothing")
            << u"ctrl+v"_qs << 3 << u"АБВ"_qs << 3 << u"г"_qs << u"АБВ"_qs;
        QTest::newRow("dropped text")
            << u"drop"_qs << 5 << u"АБ"_qs << 2 << u"xвгд"_qs << u"АБВГД"_qs;
    }
    void pasteIntoWord() {
        QFETCH(QString, how);
        QFETCH(int, required);
        QFETCH(QString, preset);
        QFETCH(int, cursor);
        QFETCH(QString, pasted);
        QFETCH(QString, word);
        Open(required, preset);
        // This also clears the selection the dialog opens with, so the paste goes in at the cursor
        // and does not replace the word.
        Edit1()->setCursorPosition(cursor);
        if (how == u"drop") {
            QMimeData data;
            data.setText(pasted);
            // The drop is aimed at the text cursor, so the text lands at the position the row asks
            // for.
            const QPointF at = Edit1()->inputMethodQuery(Qt::ImCursorRectangle).toRectF().center();
            // A drag is imitated by sending enter, move and drop in their natural order. sendEvent
            // returns after delivery, so the local data object outlives its use.
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(Edit1(), &enter);
            QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(Edit1(), &move);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(Edit1(), &drop);
        } else {
            QApplication::clipboard()->setText(pasted);
            if (how == u"ctrl+v") {
                TypeKeys(u"{CTRL+V}"_qs);
            } else if (how == u"shift+ins") {
                TypeKeys(u"{SHIFT+INS}"_qs);
            } else {
                Edit1()->paste();  // what the context menu's Paste does
            }
        }
        QCOMPARE(Edit1()->text(), word);
        QCOMPARE(Label3()->text(), QString::number(word.size()) + u" символов"_qs);
    }

    void hintKeepsWhatTheFileCanHold_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("hint");
        QTest::newRow("typed comma and semicolon") << u"type"_qs << u"а,б;в"_qs << u"а,б;в"_qs;
        // U+4E2D has no Windows-1251 code, so it is dropped and only я stays.
        QTest::newRow("typed character without a code") << u"type"_qs << u"\u4E2Dя"_qs << u"я"_qs;
        // The literal is split because a hexadecimal escape takes every hex digit that follows:
        // \x01 directly before c would be read as \x01c. The DEL row is split for the same reason.
        QTest::newRow("pasted control characters") << u"paste"_qs
                                                   << u"a\tb\x01"
                                                      u"c\u4E2D;,"_qs
                                                   << u"abc;,"_qs;
        // The emoji is two UTF-16 units, and both must go, leaving no half behind.
        QTest::newRow("pasted emoji") << u"paste"_qs << u"x\U0001F600y"_qs << u"xy"_qs;
        QTest::newRow("pasted DEL") << u"paste"_qs
                                    << u"a\x7f"
                                       u"b"_qs
                                    << u"ab"_qs;
        // Longer than the 32,767 characters a QLineEdit allows by default, so this row fails if
        // the hint field keeps that limit.
        const QString longHint(40000, u'д');
        QTest::newRow("pasted 40,000 characters") << u"paste"_qs << longHint << longHint;
        // Ё and ё are refused in the word but are valid in a hint, since Windows-1251 has codes
        // for them.
        QTest::newRow("pasted Windows-1251 signs")
            << u"paste"_qs << u"Ёё № «»—"_qs << u"Ёё № «»—"_qs;
    }
    void hintKeepsWhatTheFileCanHold() {
        QFETCH(QString, how);
        QFETCH(QString, input);
        QFETCH(QString, hint);
        Open(3);
        TypeKeys(u"{TAB}"_qs);
        if (how == u"type") {
            TypeKeys(input);
        } else {
            QApplication::clipboard()->setText(input);
            TypeKeys(u"{CTRL+V}"_qs);
        }
        QCOMPARE(Edit2()->text(), hint);
    }

    // Moving to OK by Enter must look the same as moving there by Tab, so the button is compared
    // as pictures.
    void enterThatMovesToOkShowsTheFocus() {
        Open(3, u"АБВ"_qs, u"x"_qs);
        QCoreApplication::processEvents();
        const QImage unfocused = OnScreen(Button("Button1"));
        TypeKeys(u"{ENTER}{ENTER}"_qs);
        QCOMPARE(Focused(), u"Button1"_qs);
        QTest::qWait(50);  // the repaint comes with the event loop
        const QImage byEnter = OnScreen(Button("Button1"));

        // A fresh dialog with the same texts, so the two pictures differ only in how the focus
        // reached the button.
        Open(3, u"АБВ"_qs, u"x"_qs);
        TypeKeys(u"{TAB}{TAB}"_qs);
        QCOMPARE(Focused(), u"Button1"_qs);
        QTest::qWait(50);
        const QImage byTab = OnScreen(Button("Button1"));
        // Without this check the next one would also pass if neither way drew the frame.
        QVERIFY(byTab != unfocused);  // Tab shows the focus frame
        QVERIFY(byEnter == byTab);
    }

    void longTextsComeBackWhole() {
        form_ = std::make_unique<TForm2>([this](const QString& text) { messages_ << text; });
        // Change of the word only, the hint being far longer than a line edit holds by default.
        const std::string hint = Bytes(QString(40000, u'я')) + "!";
        WordFields fields{Bytes(u"КОТ"_qs), hint, 3};
        // {BS} clears the selected КОТ, дом is typed, and three Enters go to the hint, to OK and
        // through it. The hint is selected on the way but not typed over.
        WhenModalActive([](QWidget*) { TypeKeys(u"{BS}дом{ENTER}{ENTER}{ENTER}"_qs); });
        QVERIFY(form_->RunWordDialog(fields));
        QCOMPARE(fields.word, Bytes(u"ДОМ"_qs));
        QVERIFY(fields.hint == hint);
        QVERIFY(messages_.isEmpty());
    }

    void ctrlZUndoesTypingInTheFields() {
        form_ = std::make_unique<TForm2>([this](const QString& text) { messages_ << text; });
        // Lower-case letters become upper case as they are typed; the field's own undo still
        // takes them back, as it does in the hint.
        QString wordAfterUndo, hintAfterUndo;
        WordFields fields{{}, {}, 5};
        // The field texts are copied out and compared after RunWordDialog returns, because a
        // failing QCOMPARE inside the lambda would only leave the lambda.
        WhenModalActive([&](QWidget*) {
            // A single Ctrl+Z takes back all three letters, not just the last one.
            TypeKeys(u"сал{CTRL+Z}"_qs);
            wordAfterUndo = form_->findChild<QLineEdit*>(u"Edit1"_qs)->text();
            TypeKeys(u"торты{ENTER}блюдо{CTRL+Z}"_qs);
            hintAfterUndo = form_->findChild<QLineEdit*>(u"Edit2"_qs)->text();
            TypeKeys(u"еда{ENTER}{ENTER}"_qs);
        });
        QVERIFY(form_->RunWordDialog(fields));
        QCOMPARE(wordAfterUndo, QString());
        QCOMPARE(hintAfterUndo, QString());
        QCOMPARE(fields.word, Bytes(u"ТОРТЫ"_qs));
        QCOMPARE(fields.hint, Bytes(u"еда"_qs));
    }

    void aWordAlreadyOnThePageIsSaidSoAndTaken() {
        form_ = std::make_unique<TForm2>([this](const QString& text) { messages_ << text; });
        QStringList counted;
        // The fourth field is asked how often a word is on the page. Here it answers 2 for КОТ and
        // 0 for others, and notes each word it was asked about.
        WordFields fields{{}, {}, 3, [&counted](std::string_view word) {
                              counted << DecodeCp1251(word);
                              return word == Bytes(u"КОТ"_qs) ? 2 : 0;
                          }};
        QString whileTyped, afterBackspace, otherWord;
        // Both start as the opposite of what is expected, so the checks fail if the lambda never
        // runs.
        bool shownTyped = false, shownAfter = true;
        WhenModalActive([&](QWidget*) {
            TypeKeys(u"кот"_qs);
            whileTyped = Label4()->text();
            shownTyped = Label4()->isVisible();
            TypeKeys(u"{BS}"_qs);
            shownAfter = Label4()->isVisible();
            // КОМ is a whole word with a count of 0, so the label stays hidden.
            TypeKeys(u"м"_qs);
            otherWord = Label4()->isVisible() ? Label4()->text() : QString();
            TypeKeys(u"{BS}т{ENTER}зверь{ENTER}{ENTER}"_qs);
        });
        QVERIFY(form_->RunWordDialog(fields));
        QCOMPARE(whileTyped, u"уже есть: 2"_qs);
        QVERIFY(shownTyped);
        QVERIFY(!shownAfter);  // a word not yet whole is not judged
        QCOMPARE(otherWord, QString());
        QCOMPARE(fields.word, Bytes(u"КОТ"_qs));  // taken all the same
        QVERIFY(messages_.isEmpty());
        // Two letters of three are not even passed to the counting function.
        QVERIFY(!counted.contains(u"КО"_qs));
    }

    // What counts the repeats holds the page's words (the commands' table of them): the
    // dialog lets it go as it closes, however it closes, and keeps none of it for the next.
    void theRepeatCountIsLetGoWhenTheDialogCloses_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("OK") << u"кот{ENTER}зверь{ENTER}{ENTER}"_qs << true;
        QTest::newRow("Cancel") << u"кот{TAB}{TAB}{TAB}{ENTER}"_qs << false;
        QTest::newRow("Esc") << u"кот{ESC}"_qs << false;
    }
    void theRepeatCountIsLetGoWhenTheDialogCloses() {
        QFETCH(QString, keys);
        QFETCH(bool, accepted);
        form_ = std::make_unique<TForm2>([this](const QString& text) { messages_ << text; });
        auto counts = std::make_shared<int>(1);  // stands for the table of the page's words
        // A weak pointer sees whether the count is still held without holding it itself.
        const std::weak_ptr<int> held = counts;
        int asked = 0;
        {
            WordFields fields{{},
                              {},
                              3,
                              [counts, &asked](std::string_view) {
                                  ++asked;
                                  return *counts;
                              },
                              [counts] {}};
            // From here only the two lambdas in fields hold the count, along with whatever copies
            // the dialog makes of them.
            counts.reset();
            WhenModalActive([&](QWidget*) { TypeKeys(keys); });
            QCOMPARE(form_->RunWordDialog(fields), accepted);
        }
        // Shows that the dialog did use the function; otherwise letting it go would prove little.
        QVERIFY(asked > 0);
        // fields is gone but form_ is still alive, so a copy kept in the dialog would show here.
        QVERIFY(held.expired());
    }

    void spellingLines_data() {
        QTest::addColumn<int>("required");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("lines");
        const QString unknown = u"нет в словаре русского языка"_qs;
        QTest::newRow("known word and hint") << 11 << u"предприятие{ENTER}фирма"_qs << QString();
        QTest::newRow("unknown word") << 11 << u"предпреятие{ENTER}фирма"_qs << unknown;
        QTest::newRow("a word not yet whole is not judged") << 11 << u"предпре"_qs << QString();
        // The word field refuses ё, so ЕЖИКИ has to pass for ЁЖИКИ.
        QTest::newRow("Е for Ё, upper case") << 5 << u"ежики{ENTER}колючие"_qs << QString();
        QTest::newRow("a name, an abbreviation") << 5 << u"париж{ENTER}город; ЧПУ"_qs << QString();
        QTest::newRow("hint words with punctuation")
            << 3 << u"кот{ENTER}фирмма, каторая (зделала) кто-то ёлку!"_qs
            << u"в подсказке незнакомые: фирмма, каторая, зделала"_qs;
        // The hint has six different unknown words; аа is listed once though typed twice, and
        // after four of them "…" stands for дд and ее.
        QTest::newRow("each unknown word once, four at most")
            << 3 << u"кыт{ENTER}аа бб аа вв гг дд ее"_qs
            << u"нет в словаре русского языка\nв подсказке незнакомые: аа, бб, вв, гг, …"_qs;
    }
    // What the dictionary does not know is said as soon as the key that makes it is typed.
    void spellingLines() {
        QFETCH(int, required);
        QFETCH(QString, keys);
        QFETCH(QString, lines);
        Open(required);
        form_->SetSpelling(&RussianSpelling());
        // The spelling lines take 48 pixels: the height grows from 143 to 191 and the buttons move
        // down from 112 to 160.
        QCOMPARE(form_->size(), QSize(265, 191));
        QCOMPARE(Button("Button1")->pos(), QPoint(6, 160));
        TypeKeys(keys);
        // Only rows with an unknown word can get suggestions, which arrive at a time of their own.
        // The other rows are compared whole.
        if (lines.startsWith(u"нет")) {
            // The suggestions may come meanwhile; the first line is there at once.
            QVERIFY2(SpellingShown().startsWith(lines.section(u'\n', 0, 0)),
                     qPrintable(SpellingShown()));
            QString shown = SpellingShown();
            // The pattern stops at the line end, so the line about the hint survives and the
            // comparison does not depend on whether the suggestions have come.
            shown.remove(QRegularExpression(u"\nможет быть: [^\n]*"_qs));
            QCOMPARE(shown, lines);
        } else {
            QCOMPARE(SpellingShown(), lines);
        }
    }

    void suggestionsComeWhenReadyAndTheWordIsTaken() {
        Open(11);
        form_->SetSpelling(&RussianSpelling());
        TypeKeys(u"предпреятие"_qs);
        QVERIFY(SpellingShown().startsWith(u"нет в словаре русского языка"_qs));
        // The suggestions are not ready with the keystroke, so the test polls for them for up to
        // ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(SpellingShown().contains(u"\nможет быть: ПРЕДПРИЯТИЕ"_qs), 10000);
        // What reached the screen: the lines are on the dialog, under the hint field.
        QTest::qWait(20);  // the repaint that was asked for
        const QRect lines = Label5()->geometry();
        const QImage shot =
            form_->screen()
                ->grabWindow(form_->winId(), lines.x(), lines.y(), lines.width(), lines.height())
                .toImage();
        // Counts dark pixels in a grab of the screen, since a label with the right text may still
        // not have been painted.
        int ink = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                ink += qGray(shot.pixel(x, y)) < 100;
            }
        }
        QVERIFY(ink > 200);
        // A suggestion for a word no longer typed is not shown for the next one.
        TypeKeys(u"{BS}я"_qs);
        QCOMPARE(SpellingShown(), u"нет в словаре русского языка"_qs);
        TypeKeys(u"{BS}е"_qs);  // back to the word they came for: they show again at once
        QVERIFY(SpellingShown().contains(u"\nможет быть: ПРЕДПРИЯТИЕ"_qs));
        // Five backspaces leave ПРЕДПР, and иятие completes ПРЕДПРИЯТИЕ, a known word, so nothing
        // is shown.
        TypeKeys(u"{BS}{BS}{BS}{BS}{BS}иятие"_qs);
        QCOMPARE(SpellingShown(), QString());
        TypeKeys(u"{BS}и{ENTER}фирма{ENTER}{ENTER}"_qs);
        QCOMPARE(form_->result(), int(QDialog::Accepted));  // OK is never refused for it
        QVERIFY(messages_.isEmpty());
    }

    void aLongHintIsJudgedByItsBeginning() {
        // A long hint, read from a file: its first words are judged, at every keystroke.
        QString hint = u"фирмма "_qs;
        // Starts at 7 characters and grows by 6 until it is 200,005 long, which puts зделать far
        // from the beginning.
        while (hint.size() < 200'000) {
            hint += u"12345 "_qs;  // no words: the typo at the end is beyond the characters judged
        }
        hint += u"зделать"_qs;
        Open(3, QString(), hint);
        form_->SetSpelling(&RussianSpelling());
        TypeKeys(u"кот"_qs);
        // Only the typo at the start is named. If the whole hint were judged, зделать would be
        // listed too.
        QCOMPARE(SpellingShown(), u"в подсказке незнакомые: фирмма"_qs);
    }

    void withoutADictionaryTheDialogIsAsBefore() {
        QTemporaryDir empty;
        // The service is given an empty directory, so it has no dictionary, and SetSpelling must
        // leave the size, the buttons and the set of labels as they were.
        SpellingService none({empty.path().toStdString()});
        Open(3);
        form_->SetSpelling(&none);
        QCOMPARE(form_->size(), QSize(265, 143));
        QVERIFY(!Label5());
        TypeKeys(u"кит{ENTER}фирмма"_qs);
        QCOMPARE(Button("Button1")->pos(), QPoint(6, 112));
    }

    void runWordDialogGivesBackBytes() {
        form_ = std::make_unique<TForm2>([this](const QString& text) { messages_ << text; });
        // A hint read from a file may hold bytes the user could not type: they stay.
        WordFields fields{Bytes(u"САЛАТ"_qs), Bytes(u"блюдо;еда"_qs) + "\x1D\x98", 5};
        WhenModalActive([](QWidget*) { TypeKeys(u"{BS}торты{TAB}{TAB}{ENTER}"_qs); });
        QVERIFY(form_->RunWordDialog(fields));
        QCOMPARE(fields.word, Bytes(u"ТОРТЫ"_qs));
        QCOMPARE(fields.hint, Bytes(u"блюдо;еда"_qs) + "\x1D\x98");

        WordFields kept{Bytes(u"КОТ"_qs), Bytes(u"зверь"_qs), 3};
        // Keys are queued anew for the second run of the same dialog. Esc after a changed word
        // must leave the caller's fields as they were.
        WhenModalActive([](QWidget*) { TypeKeys(u"{BS}дом{ESC}"_qs); });
        QVERIFY(!form_->RunWordDialog(kept));
        QCOMPARE(kept.word, Bytes(u"КОТ"_qs));
        QVERIFY(messages_.isEmpty());
    }
};

// Makes the QApplication the widgets need and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(WordDialogTest)
#include "WordDialogTest.moc"
