#include "WorkJournal.h"

#include <cstring>

#include <QFile>
#include <QFileInfo>

WorkJournal::WorkJournal(QByteArray folder, std::function<void(const QString&)> problem)
    : writer_(std::move(folder)), problem_(std::move(problem)) {}

WorkJournal::~WorkJournal() {
    Close();
}

QString WorkJournal::ProblemText(int error) {
    return QStringLiteral("Не удаётся записать журнал несохранённой работы (") +
           QString::fromLocal8Bit(std::strerror(error)) +
           QStringLiteral("); изменения с этого места не будут восстановлены после сбоя.");
}

void WorkJournal::NewBase(const QString& path) {
    writer_.Remove();
    started_ = false;
    broken_ = false;
    if (path.isEmpty()) {
        base_ = JournalBase{};
        return;
    }
    const QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // A file that can't be read now is named all the same: at recovery it won't be found as it
    // was, and the recovered words go into a new dictionary.
    base_ = BaseOfFile(name).value_or(JournalBase{false, name, -1, 0, 0});
    base_.path = name;
}

void WorkJournal::Record(const JournalStep& step) {
    Record(std::vector<JournalStep>{step});
}

void WorkJournal::Record(const std::vector<JournalStep>& steps) {
    if (broken_ || steps.empty()) {
        return;
    }
    if ((!started_ && !(started_ = writer_.Start(base_))) || !writer_.Append(steps)) {
        broken_ = true;
        if (problem_) {
            problem_(ProblemText(writer_.Error()));
        }
    }
}

void WorkJournal::Close() {
    writer_.Remove();
    started_ = false;
}
