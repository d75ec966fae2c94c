/*
 * Builds the help dialog: the Markdown resource is read as UTF-8, each %JOURNAL% in it gives way
 * to the journal folder, and a text browser shows the result above the closing button.
 */
#include "HelpBox.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

QString HelpBox::Markdown() {
    QFile file(QStringLiteral(":/help.ru.md"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};  // not reached: the resource is built in
    }
    return QString::fromUtf8(file.readAll());
}

HelpBox::HelpBox(const QString& journalFolder, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Справка"));
    text_ = new QTextBrowser(this);
    text_->setObjectName(QStringLiteral("HelpText1"));
    // A click on a link must not make the browser load its target, which would replace the help
    // text.
    text_->setOpenLinks(false);
    text_->setMarkdown(Markdown().replace(QStringLiteral("%JOURNAL%"), journalFolder));
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close =
        buttons->addButton(QStringLiteral("&Закрыть"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("HelpClose1"));
    // The button has the reject role, so it closes the dialog through reject(), as Esc does, and
    // finished follows either way.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The keyboard goes back to the main window, also where no window manager gives it back.
    connect(this, &QDialog::finished, this, [this] {
        if (parentWidget()) {
            parentWidget()->activateWindow();
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(buttons);
    resize(760, 600);
}
