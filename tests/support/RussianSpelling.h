#pragma once

#include <QSignalSpy>
#include <QtGlobal>

#include "SpellingService.h"

// The real Russian dictionary (Debian's hunspell-ru), loaded once for the tests that use it and
// kept for the whole run.
inline SpellingService& RussianSpelling() {
    static SpellingService* service = [] {
        auto* loading = new SpellingService({"/usr/share/hunspell"});
        QSignalSpy ready(loading, &SpellingService::Ready);
        if (!loading->Now() && !ready.wait(20000)) {
            qFatal("the Russian dictionary did not load");
        }
        return loading;
    }();
    return *service;
}
