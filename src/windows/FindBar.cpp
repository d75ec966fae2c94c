/*
 * Builds the bar's child widgets, turns what the user does in them into signals and places them at
 * fixed pixel positions. A key pressed in the field passes eventFilter() twice, first as a
 * ShortcutOverride that decides whether a window shortcut may have it, then as a KeyPress that
 * acts on it; Esc elsewhere in the bar takes the same two steps through event() and
 * keyPressEvent(). Without spelling, the spelling widgets stay null, and the methods that use them
 * test for that first.
 */
#include "FindBar.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kStartWidth = 385;

bool IsKey(const QKeyEvent* event, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    return event->key() == key && event->modifiers() == modifiers;
}

// Down, Enter and Return go to the list; a key of the keypad counts as well.
bool GoesToList(const QKeyEvent* event) {
    // Keypad Enter arrives with KeypadModifier set, so that bit is dropped before the test;
    // Shift+Enter still has Shift left and is refused.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier &&
           (event->key() == Qt::Key_Down || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Return);
}

bool Closes(const QKeyEvent* event) {
    return IsKey(event, Qt::Key_Escape, Qt::NoModifier);
}

// Ctrl+Shift+Z and Ctrl+Y redo in the field whatever the platform's own redo key is, as they
// redo in the dictionary outside it.
bool Redoes(const QKeyEvent* event) {
    return IsKey(event, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier) ||
           IsKey(event, Qt::Key_Y, Qt::ControlModifier);
}

// The command keys a line edit edits or moves with: in the field they are the field's, not
// shortcuts of the window. QLineEdit itself claims typed characters and only some of these
// (Delete and Ctrl+Z, not Ctrl+Backspace).
bool EditsText(const QKeyEvent* event) {
    // matches() looks each of these up in the platform's key bindings, so the table names actions,
    // and the keys may differ from one desktop to another.
    static constexpr QKeySequence::StandardKey kEditing[] = {
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::Cut,
        QKeySequence::Copy,
        QKeySequence::Paste,
        QKeySequence::SelectAll,
        QKeySequence::Delete,
        QKeySequence::Backspace,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteEndOfLine,
        QKeySequence::DeleteCompleteLine,
        QKeySequence::MoveToNextChar,
        QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToStartOfLine,
        QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfBlock,
        QKeySequence::MoveToEndOfBlock,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextChar,
        QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfBlock,
        QKeySequence::SelectEndOfBlock,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
    };
    return Redoes(event) || std::any_of(std::begin(kEditing), std::end(kEditing),
                                        [event](auto key) { return event->matches(key); });
}

}  // namespace

FindBar::FindBar(bool spelling, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FindBar1"));
    setFixedHeight(kHeight);
    FindEdit1 = new QLineEdit(this);
    FindEdit1->setObjectName(QStringLiteral("FindEdit1"));
    FindEdit1->setPlaceholderText(QStringLiteral("Найти"));
    FindEdit1->setMaxLength(1024);
    FindEdit1->installEventFilter(this);
    Repeats1 = new QCheckBox(QStringLiteral("Повторы"), this);
    Repeats1->setObjectName(QStringLiteral("Repeats1"));
    FindCount1 = new QLabel(this);
    FindCount1->setObjectName(QStringLiteral("FindCount1"));
    // textChanged also fires when code alters the text, so clearing_ is what tells Clear() from
    // typing.
    connect(FindEdit1, &QLineEdit::textChanged, this, [this] {
        if (!clearing_) {
            emit CriteriaChanged();
        }
    });
    connect(Repeats1, &QCheckBox::toggled, this, &FindBar::CriteriaChanged);
    if (spelling) {
        Unknown1 = new QCheckBox(QStringLiteral("Незнакомые"), this);
        Unknown1->setObjectName(QStringLiteral("Unknown1"));
        Unknown1->setToolTip(QStringLiteral("Только слова, которых нет в словаре русского языка"));
        SpellProgress1 = new QProgressBar(this);
        SpellProgress1->setObjectName(QStringLiteral("SpellProgress1"));
        SpellProgress1->setRange(0, 100);
        SpellProgress1->setTextVisible(false);
        // A child hidden explicitly stays hidden when the bar itself is shown; ShowProgress()
        // brings it into sight.
        SpellProgress1->hide();
        SpellCancel1 = new QToolButton(this);
        SpellCancel1->setObjectName(QStringLiteral("SpellCancel1"));
        SpellCancel1->setText(QStringLiteral("✕"));
        SpellCancel1->setToolTip(QStringLiteral("Остановить проверку"));
        SpellCancel1->setAccessibleName(SpellCancel1->toolTip());  // not "multiplication x"
        SpellCancel1->hide();
        connect(Unknown1, &QCheckBox::toggled, this, &FindBar::CriteriaChanged);
        connect(SpellCancel1, &QToolButton::clicked, this, [this] {
            // The owner hears of the cancel before the unchecking brings CriteriaChanged through
            // toggled.
            emit ScanCancelRequested();
            Unknown1->setChecked(false);  // the page without it
            FindEdit1->setFocus(Qt::OtherFocusReason);
        });
    }
    resize(kStartWidth, kHeight);
    // A widget not yet shown gets its resize event later, so the children are placed here
    // directly.
    LayOut();
}

QString FindBar::Text() const {
    return FindEdit1->text();
}

bool FindBar::Repeats() const {
    return Repeats1->isChecked();
}

bool FindBar::Unknown() const {
    return Unknown1 && Unknown1->isChecked();
}

void FindBar::SetCount(const QString& text) {
    FindCount1->setText(text);
    FindCount1->setToolTip(text);
}

void FindBar::ShowProgress(int percent) {
    if (!SpellProgress1) {
        return;
    }
    SpellProgress1->setValue(std::clamp(percent, 0, 100));
    // The count and the progress bar start at the same x in LayOut(), so one has to go before the
    // other shows.
    FindCount1->hide();
    SpellProgress1->show();
    SpellCancel1->show();
}

void FindBar::HideProgress() {
    if (SpellProgress1) {
        SpellProgress1->hide();
        SpellCancel1->hide();
    }
    FindCount1->show();
}

void FindBar::Activate() {
    FindEdit1->setFocus(Qt::ShortcutFocusReason);
    FindEdit1->selectAll();
}

void FindBar::Clear() {
    // textChanged comes while clear() is still running, so the flag can drop right after; a later
    // Ctrl+Z finds it false and does emit CriteriaChanged.
    clearing_ = true;
    FindEdit1->clear();  // undoable, unlike setText()
    clearing_ = false;
}

QSize FindBar::sizeHint() const {
    return {kStartWidth, kHeight};
}

bool FindBar::event(QEvent* event) {
    // Esc on a check box or on ✕ closes the bar too, not the window.
    if (event->type() == QEvent::ShortcutOverride && Closes(static_cast<QKeyEvent*>(event))) {
        // Accepting only claims the key: it then comes as a key press, which a check box or button
        // with no use for it passes up to keyPressEvent().
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != FindEdit1 ||
        (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ours = Closes(key) || GoesToList(key) || Redoes(key);
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepted here, the key comes to the field as a key press instead of triggering a
        // window shortcut.
        if (ours || EditsText(key)) {
            key->accept();
        }
        // An editing key is accepted yet false is returned, so the field still sees the event;
        // keys handled here stop at the filter in both steps.
        return ours;
    }
    if (!ours) {
        return false;
    }
    if (Closes(key)) {
        emit CloseRequested();
    } else if (GoesToList(key)) {
        emit ListRequested();
    } else {
        // Of the three kinds of key in `ours`, a redo is what remains. Returning true afterwards
        // keeps the field from redoing a second time where the platform has the same key.
        FindEdit1->redo();
    }
    return true;
}

void FindBar::keyPressEvent(QKeyEvent* event) {
    if (Closes(event)) {
        // Esc in the field was consumed by eventFilter() and does not come here, so one press
        // gives one signal.
        emit CloseRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FindBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void FindBar::LayOut() {
    const int width = this->width() > 0 ? this->width() : kStartWidth;
    if (!Unknown1) {
        FindEdit1->setGeometry(0, 2, 200, 22);
        Repeats1->setGeometry(206, 2, 80, 22);
        // max() keeps the width from going negative in a narrow bar: at 385 the label gets 95
        // pixels, at 250 none.
        FindCount1->setGeometry(290, 2, std::max(0, width - 290), 22);
        return;
    }
    FindEdit1->setGeometry(0, 2, 110, 22);
    Repeats1->setGeometry(114, 2, 66, 22);
    Unknown1->setGeometry(182, 2, 88, 22);
    FindCount1->setGeometry(272, 2, std::max(0, width - 272), 22);
    // Shares the count's place but leaves 24 pixels for ✕: at a width of 385 it spans 272 to 361
    // and the button starts at 363.
    SpellProgress1->setGeometry(272, 5, std::max(0, width - 272 - 24), 16);
    SpellCancel1->setGeometry(width - 22, 2, 22, 22);
}
