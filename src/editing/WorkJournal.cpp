#include "WorkJournal.h"

#include <cstring>
#include <new>
#include <system_error>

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
    if (pendingBase_.valid()) {
        pendingBase_.wait();  // the file's checksum for the base before, no longer wanted
        pendingBase_ = {};
    }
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
    base_ = JournalBase{false, name, -1, 0, 0};
    try {
        pendingBase_ = std::async(std::launch::async, [name] { return BaseOfFile(name); });
    } catch (const std::system_error&) {
        // No thread to be had: taken here and now.
        if (const std::optional<JournalBase> taken = BaseOfFile(name)) {
            base_ = *taken;
            base_.path = name;
        }
    }
}

void WorkJournal::TakeBase() {
    if (pendingBase_.valid()) {
        const QByteArray name = base_.path;
        std::optional<JournalBase> taken;
        try {
            taken = pendingBase_.get();
        } catch (const std::bad_alloc&) {
        }
        if (taken) {
            base_ = *taken;
            base_.path = name;
        }
    }
}

void WorkJournal::Record(const JournalStep& step) {
    Record(std::vector<JournalStep>{step});
}

void WorkJournal::Record(const std::vector<JournalStep>& steps) {
    if (broken_ || steps.empty()) {
        return;
    }
    if (!started_) {
        TakeBase();
    }
    if ((!started_ && !(started_ = writer_.Start(base_))) || !writer_.Append(steps)) {
        broken_ = true;
        if (problem_) {
            problem_(ProblemText(writer_.Error()));
        }
    }
}

void WorkJournal::Close() {
    if (pendingBase_.valid()) {
        pendingBase_.wait();
        pendingBase_ = {};
    }
    writer_.Remove();
    started_ = false;
}
