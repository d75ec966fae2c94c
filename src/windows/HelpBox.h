#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

// The program's help (F1): the keys, the find bar, the files, what the recovery's questions mean
// and where the journal is kept, from the resource help.ru.md. A window of its own beside the
// main window, not modal, so that the keys can be tried while it shows; Esc or «Закрыть» closes
// it.
class HelpBox : public QDialog {
    Q_OBJECT
public:
    // `journalFolder` is named where the text says where the journal is kept.
    HelpBox(const QString& journalFolder, QWidget* parent);

    // The help's text as the resource holds it (Markdown), the journal's folder not yet put in.
    static QString Markdown();

private:
    QTextBrowser* text_;
};
