#include "MessageBoxes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>

QString ApplicationTitle() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) {
        name.truncate(dot);
    }
    return name.left(1) + name.mid(1).toLower();
}

namespace {

// A message box sizes itself to its text and buttons, leaving the window manager's title bar
// too narrow for the title ("tv…t"): a spacer makes it as wide as the title with room for the
// title bar's icon and buttons.
void FitTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) {
        return;
    }
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int width = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + 160;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// The box of ShowInfo, with its one OK button that Enter and Esc press.
void PrepareInfoBox(QMessageBox& box) {
    box.setObjectName(QStringLiteral("ShowInfo"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    FitTitle(box);
}

}  // namespace

void ShowInfoBox(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok);
    PrepareInfoBox(box);
    box.exec();
}

QString SkipTheRestCaption() {
    return QStringLiteral("&Пропустить остальные");
}

bool ShowLineProblemBox(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok);
    QPushButton* skip = box.addButton(SkipTheRestCaption(), QMessageBox::RejectRole);
    skip->setObjectName(QStringLiteral("SkipTheRest"));
    PrepareInfoBox(box);
    box.exec();
    return box.clickedButton() != skip;
}

ConfirmBox::ConfirmBox(const QString& text, bool escapeAnswersNo)
    : QMessageBox(QMessageBox::Question, QStringLiteral("Подтверждение"), text,
                  QMessageBox::Yes | QMessageBox::No) {
    // The buttons' labels are Qt's, in the language of its translation («Да», «Нет»).
    setObjectName(QStringLiteral("AskYesNo"));
    setDefaultButton(QMessageBox::Yes);
    if (escapeAnswersNo) {
        setEscapeButton(QMessageBox::No);
    } else {
        // Esc answers neither, as the title bar's close does: a button of its own, never shown.
        QPushButton* neither = addButton(QMessageBox::Cancel);
        neither->hide();
        setEscapeButton(neither);
    }
    setWindowModality(Qt::ApplicationModal);
    FitTitle(*this);
}

void ConfirmBox::closeEvent(QCloseEvent* event) {
    // A button click closes the box without a close event; this is the title bar's close.
    if (!clickedButton()) {
        closedWithoutAnswer_ = true;
    }
    QMessageBox::closeEvent(event);
}

Answer ConfirmBox::Result() const {
    if (closedWithoutAnswer_) {
        return Answer::None;
    }
    switch (standardButton(clickedButton())) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        default:
            return Answer::None;
    }
}

Answer AskYesNoBox(const QString& text, bool escapeAnswersNo) {
    ConfirmBox box(text, escapeAnswersNo);
    box.exec();
    return box.Result();
}
