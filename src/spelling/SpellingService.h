#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Speller.h"

// The spelling check of a running editor. It looks for the Russian dictionary at once and, when
// there is one, loads it (a tenth of a second after the event loop has started, so as not to
// slow the window's first paint) on a thread of its own, twice: one Speller for the window's
// thread, for checks that take microseconds, and one that stays on the service's thread for what
// takes longer (suggestions, whole pages), so that the window never waits for them. A scan of many
// words also runs on up to three more threads, one for each further core, each with a Speller
// of its own (about 17 MB) loaded at the first scan. What the threads find comes back as
// signals on the window's thread.
class SpellingService : public QObject {
    Q_OBJECT
public:
    explicit SpellingService(const std::vector<std::string>& folders, QObject* parent = nullptr);
    ~SpellingService() override;

    // A dictionary was found: it is loading or loaded.
    bool Available() const { return lookup_.files.has_value(); }
    const SpellingLookup& Lookup() const { return lookup_; }
    // The window thread's speller once loaded (Ready has come); null before, and without one.
    Speller* Now() const { return now_.get(); }
    // What the window says once when there is no spelling check; empty when there is.
    QString OffNote() const;

    // Asks for up to three suggestions for an upper-case word; Suggested brings them. Only the
    // latest word asked is answered: asking again drops a request not yet started.
    void RequestSuggestions(const std::string& upperWord);

    // Checks upper-case words of `length` letters, given one after the other in `words`, on
    // the service's thread, piece by piece: Checked brings each piece's verdicts, and
    // ScanEnded follows the last. Starting another scan or CancelScan ends this one after the
    // piece being checked. Suggestions asked meanwhile go first. Returns the scan's number.
    quint64 StartScan(std::string words, std::size_t length);
    void CancelScan();
    // The running scan's number, or 0.
    quint64 RunningScan() const { return running_; }

signals:
    void Ready();
    void Suggested(const std::string& upperWord, const std::vector<std::string>& suggestions);
    // `known` holds a byte for each word of `words` (one after the other, `length` bytes
    // each), the scan's words from `first` on: 1 known, 0 not. `done` of `total` words of
    // the scan are checked; from several threads the pieces may come out of order.
    void Checked(quint64 scan, std::size_t length, std::size_t first, const std::string& words,
                 const std::string& known, std::size_t done, std::size_t total);
    void ScanEnded(quint64 scan);

private:
    struct Scan {
        quint64 number = 0;
        std::shared_ptr<const std::string> words;
        std::size_t length = 0;
        std::size_t total = 0;
        std::size_t claimed = 0;  // words given to a thread
        std::size_t done = 0;     // words checked
        bool active = false;
    };

    // The most threads that check the words of a scan.
    static constexpr unsigned kMostScanThreads = 4;

    // The service's first thread (`first`: it also loads the window's speller and answers
    // suggestions) and the others, which only scan.
    void Run(bool first);
    // On the window's thread: the scan `number` has ended.
    void EndScan(quint64 number);
    // Checks the next piece of the scan; called and returning with `lock` held.
    void ScanPiece(Speller& speller, std::unique_lock<std::mutex>& lock);
    template <class F>
    void Post(F&& f);

    SpellingLookup lookup_;
    std::shared_ptr<Speller> now_;
    quint64 running_ = 0;  // the window thread's view of the scan
    quint64 lastScan_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool suggestionWanted_ = false;
    std::string suggestionWord_;
    Scan scan_;
    std::thread thread_;
    std::vector<std::thread> helpers_;
};
