#pragma once

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// The answers still waiting for their dialog.
inline std::vector<QPointer<QTimer>>& PendingModalAnswers() {
    static std::vector<QPointer<QTimer>> pending;
    return pending;
}

// Runs `act` once a modal window has opened and holds the keyboard focus; for answering a
// dialog that a call about to be made will run with exec(). Gives up after ten seconds, leaving
// the dialog to the test's timeout.
inline void WhenModalActive(std::function<void(QWidget* modal)> act) {
    auto* timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isActiveWindow() && QApplication::focusWidget()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        } else if (++*waited > 2000) {
            timer->stop();
            timer->deleteLater();
        }
    });
    PendingModalAnswers().emplace_back(timer);
    timer->start();
}

// Drops every answer that found no dialog, so that none outlives its test.
inline void CancelModalAnswers() {
    for (const QPointer<QTimer>& timer : PendingModalAnswers()) {
        delete timer.data();
    }
    PendingModalAnswers().clear();
}
