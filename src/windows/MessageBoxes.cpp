#include "MessageBoxes.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>

QString ApplicationTitle() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) {
        name.truncate(dot);
    }
    return name.left(1) + name.mid(1).toLower();
}

void ShowInfoBox(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ShowInfo"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

ConfirmBox::ConfirmBox(const QString& text)
    : QMessageBox(QMessageBox::Question, QStringLiteral("Confirm"), text,
                  QMessageBox::Yes | QMessageBox::No) {
    setObjectName(QStringLiteral("AskYesNo"));
    setDefaultButton(QMessageBox::Yes);
    setEscapeButton(QMessageBox::No);
    setWindowModality(Qt::ApplicationModal);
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

Answer AskYesNoBox(const QString& text) {
    ConfirmBox box(text);
    box.exec();
    return box.Result();
}
