#pragma once

#include <QMessageBox>
#include <QString>

#include "WindowOperations.h"

// The application's title: the program file's name without its folder, cut at its first dot,
// every letter after the first in lower case.
QString ApplicationTitle();

// A modal message centred on the screen: no icon, the text, one OK button that Enter and Esc
// press. Titled with ApplicationTitle().
void ShowInfoBox(const QString& text);

// ShowInfoBox() with a second button, "Пропустить остальные", for the message of one malformed
// line of a file: false when the user chose to skip the messages of the rest of the file.
bool ShowLineProblemBox(const QString& text);

// The text of that button.
QString SkipTheRestCaption();

// A modal Yes/No question centred on the screen, titled «Подтверждение», with the question icon.
// Yes is the default and has the focus; Esc answers No; closing the box answers neither.
// Esc answers No, or (`escapeAnswersNo` false) neither, as closing the box does.
Answer AskYesNoBox(const QString& text, bool escapeAnswersNo = true);

// The box behind AskYesNoBox(), which tells an Esc (No) from a close by the title bar (None).
class ConfirmBox : public QMessageBox {
    Q_OBJECT
public:
    explicit ConfirmBox(const QString& text, bool escapeAnswersNo = true);
    // The answer once the box has closed.
    Answer Result() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool closedWithoutAnswer_ = false;
};
