#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;

// The find bar below the pages: the find field, «Повторы», and with spelling «Незнакомые» and
// the scan's progress bar with ✕. It knows nothing of the document: it says what the user asks
// for through its signals and shows what it is told. Its owner places it (kHeight high) and
// shows or hides it.
//
// Keys in the field: the keys that edit text edit the field and never reach the window's
// shortcuts (Ctrl+Z undoes the field, Ctrl+Shift+Z and Ctrl+Y redo it, Delete deletes in it);
// Down, Enter and Return ask for the list; Esc anywhere in the bar asks to close it; every
// other command key (Insert, Ctrl+S, F-keys…) still reaches the window.
class FindBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 26;

    // With `spelling`, the bar has «Незнакомые» and the scan's progress bar and ✕.
    explicit FindBar(bool spelling, QWidget* parent = nullptr);

    // The find field's text.
    QString Text() const;
    // «Повторы» checked.
    bool Repeats() const;
    // «Незнакомые» checked (false without spelling).
    bool Unknown() const;

    // The count of shown rows ("12 из 340"); its tooltip holds the whole text, which the bar
    // may be too narrow for.
    void SetCount(const QString& text);
    // A scan runs: its progress bar (percent, 0 to 100) and ✕ in place of the count. Nothing
    // without spelling.
    void ShowProgress(int percent);
    // The count again.
    void HideProgress();
    // Ctrl+F: the field gets the focus, its text selected, so that typing replaces it. The bar
    // must be shown.
    void Activate();
    // The field emptied, without CriteriaChanged (Ctrl+Z in the field brings the text back);
    // «Повторы» and «Незнакомые» stay as they are, as a desktop find bar keeps its options.
    void Clear();

    QSize sizeHint() const override;

signals:
    // The text, «Повторы» or «Незнакомые» changed.
    void CriteriaChanged();
    // Esc in the bar.
    void CloseRequested();
    // Down, Enter or Return in the field: the user goes on to the list.
    void ListRequested();
    // ✕ pressed. The bar then unchecks «Незнакомые» (emitting CriteriaChanged) and gives the
    // field the focus; the progress stays until HideProgress.
    void ScanCancelRequested();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();

    QLineEdit* FindEdit1 = nullptr;
    QCheckBox* Repeats1 = nullptr;
    QCheckBox* Unknown1 = nullptr;
    QProgressBar* SpellProgress1 = nullptr;
    QToolButton* SpellCancel1 = nullptr;
    QLabel* FindCount1 = nullptr;
    bool clearing_ = false;  // Clear() empties the field without a word to the owner
};
