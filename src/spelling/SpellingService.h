#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Speller.h"

class QSocketNotifier;

// The spelling check of a running editor. It looks for the Russian dictionary at once and, when
// there is one, loads it (a tenth of a second after the event loop has started, so as not to
// slow the window's first paint) on a thread of its own, twice: one Speller for the window's
// thread, for checks that take microseconds, and one that stays on the service's thread for what
// takes longer (suggestions, whole pages), so that the window never waits for them. A scan of many
// words also runs on up to seven more threads, one for each further CPU the process may use,
// each with a Speller of its own (about 17 MB) loaded at the first scan. What the threads find
// comes back as signals on the window's thread.
//
// The threads never call Qt: they leave what they found under the service's lock and wake the
// window's thread through a file descriptor. So they can be left to end on their own: the
// service's end waits for none of them (a dictionary takes a tenth of a second to load and
// almost as long to free, one at a time), and at the program's end they simply stop with it.
class SpellingService : public QObject {
    Q_OBJECT
public:
    explicit SpellingService(const std::vector<std::string>& folders, QObject* parent = nullptr);
    // Returns at once: a scan stops within the word being checked, nothing is emitted after,
    // and the threads free their dictionaries afterwards.
    ~SpellingService() override;

    // A dictionary was found: it is loading or loaded.
    bool Available() const { return lookup_.files.has_value(); }
    const SpellingLookup& Lookup() const { return lookup_; }
    // The window thread's speller once loaded (Ready has come); null before, and without one.
    // It lives as long as the service.
    Speller* Now() const { return now_; }
    // What the window says once when there is no spelling check; empty when there is.
    QString OffNote() const;

    // Asks for up to three suggestions for an upper-case word; Suggested brings them. Only the
    // latest word asked is answered: asking again drops a request not yet started.
    void RequestSuggestions(const std::string& upperWord);

    // Checks upper-case words of `length` letters, given one after the other in `words`, on
    // the service's threads, piece by piece: Checked brings each piece's verdicts, and
    // ScanEnded follows the last. Starting another scan or CancelScan ends this one within
    // the word being checked; what was checked of it still comes. Suggestions asked meanwhile
    // go first. Returns the scan's number.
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
    // What the threads share with the window's thread; it lives until the last of them ends.
    struct Shared;
    // What a thread found, for the window's thread to emit.
    struct Message {
        enum class Kind { Ready, Suggested, Checked, Ended } kind;
        quint64 scan = 0;
        std::size_t length = 0;
        std::size_t first = 0;
        std::size_t done = 0;
        std::size_t total = 0;
        std::string words{};  // the piece's words, or the word suggestions are for
        std::string known{};
        std::vector<std::string> suggestions{};
        Speller* speller = nullptr;
    };

    // The service's first thread (`first`: it also loads the window's speller and answers
    // suggestions) and the others, which only scan.
    static void Run(const std::shared_ptr<Shared>& shared, bool first);
    static void StartThread(const std::shared_ptr<Shared>& shared, bool first);
    // Checks the next piece of the scan; called and returning with `lock` held.
    static void ScanPiece(Shared& shared, Speller& speller, std::unique_lock<std::mutex>& lock);
    // With the lock held: leaves a message for the window's thread and wakes it.
    static void Send(Shared& shared, Message message);
    // On the window's thread: emits what the threads have left, in the order they left it.
    void Deliver();
    void Emit(Message& message);

    SpellingLookup lookup_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QSocketNotifier> wakeUps_;  // destroyed before its descriptor is closed
    // Only the window's thread touches these.
    Speller* now_ = nullptr;
    quint64 running_ = 0;
    quint64 lastScan_ = 0;
    bool helpersStarted_ = false;
    std::deque<Message> inbox_;
};
