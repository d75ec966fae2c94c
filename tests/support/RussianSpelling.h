#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QtGlobal>

#include "SpellingService.h"

// The real Russian dictionary (Debian's hunspell-ru), loaded once for the tests that use it and
// kept for the whole run.
inline SpellingService& RussianSpelling() {
    static SpellingService* service = [] {
        auto* loading = new SpellingService({"/usr/share/hunspell"});
        // Until the window's speller is there (a spy's wait may end on another event loop's
        // exit before it, under the sanitizers' timing).
        const QDeadlineTimer deadline(30000);
        while (!loading->Now() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        if (!loading->Now()) {
            qFatal("the Russian dictionary did not load");
        }
        return loading;
    }();
    return *service;
}
