#include "SpellingService.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <thread>

#include "Cpus.h"

namespace {

// A thread takes this many words of a scan at a time: a few milliseconds of work, so that a
// suggestion asked meanwhile waits no longer and the window gets few, small messages.
constexpr std::size_t kPieceWords = 256;

constexpr std::chrono::milliseconds kLoadDelay(100);

}  // namespace

struct SpellingService::Shared {
    Shared(std::optional<SpellingFiles> dictionary, int descriptor)
        : files(std::move(dictionary)), wakeFd(descriptor) {}
    ~Shared() {
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    struct Scan {
        quint64 number = 0;
        std::shared_ptr<const std::string> words;
        std::size_t length = 0;
        std::size_t total = 0;
        std::size_t claimed = 0;  // words given to a thread
        std::size_t done = 0;     // words checked
        bool active = false;
    };

    const std::optional<SpellingFiles> files;
    const int wakeFd;  // an eventfd the window's thread watches

    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;  // the service is gone
    // The number of the scan being checked, or 0. Written with the lock held; the threads also
    // read it without, after each word, so that a scan cancelled or left stops at once.
    std::atomic<quint64> scanWanted{0};
    bool suggestionWanted = false;
    std::string suggestionWord;
    Scan scan;
    int scanners = 0;  // threads that have a speller for scans, or are loading one
    std::unique_ptr<Speller> forWindow;  // made by the first thread, and freed by it
    std::vector<Message> outbox;
    bool woken = false;  // a wake-up is on its way to the window's thread
};

SpellingService::SpellingService(const std::vector<std::string>& folders, QObject* parent)
    : QObject(parent), lookup_(FindRussianDictionary(folders)) {
    const int descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0 && lookup_.files) {
        lookup_.files.reset();
        lookup_.problem =
            std::string("can't wake the window from a thread: ") + std::strerror(errno);
    }
    shared_ = std::make_shared<Shared>(lookup_.files, descriptor);
    if (descriptor >= 0) {
        wakeUps_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(wakeUps_.get(), &QSocketNotifier::activated, this, &SpellingService::Deliver);
    }
    if (lookup_.files) {
        // Loading a dictionary allocates some 17 MB in small pieces; begun at once it slows
        // the window's first paint by a third, so it begins once the window is up.
        QTimer::singleShot(kLoadDelay, this, [this] { StartThread(shared_, true); });
    }
}

SpellingService::~SpellingService() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
        shared_->scanWanted.store(0, std::memory_order_relaxed);
    }
    shared_->wake.notify_all();
}

QString SpellingService::OffNote() const {
    if (Available()) {
        return {};
    }
    return QStringLiteral("Проверка правописания выключена: ") +
           (lookup_.encodingUnsupported
                ? QStringLiteral("кодировка словаря русского языка не поддерживается")
                : QStringLiteral("нет словаря русского языка (ru_RU)"));
}

void SpellingService::StartThread(const std::shared_ptr<Shared>& shared, bool first) {
    {
        const std::lock_guard lock(shared->mutex);
        ++shared->scanners;
    }
    std::thread([shared, first] { Run(shared, first); }).detach();
}

void SpellingService::Send(Shared& shared, Message message) {
    if (shared.stop) {
        return;  // nobody is left to tell
    }
    shared.outbox.push_back(std::move(message));
    if (!shared.woken) {
        shared.woken = true;
        const std::uint64_t one = 1;
        // Fails only when the count would pass 2^64 - 2.
        [[maybe_unused]] const ssize_t written = ::write(shared.wakeFd, &one, sizeof one);
    }
}

void SpellingService::Deliver() {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->wakeFd >= 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(shared_->wakeFd, &count, sizeof count);
        }
        shared_->woken = false;
        std::move(shared_->outbox.begin(), shared_->outbox.end(), std::back_inserter(inbox_));
        shared_->outbox.clear();
    }
    // One at a time from a queue of the service's own, so that a slot that runs an event loop
    // (and so comes back here) keeps the order.
    const QPointer<SpellingService> alive(this);
    while (!inbox_.empty()) {
        Message message = std::move(inbox_.front());
        inbox_.pop_front();
        Emit(message);
        if (!alive) {
            return;  // a slot destroyed the service
        }
    }
}

void SpellingService::Emit(Message& message) {
    switch (message.kind) {
        case Message::Kind::Ready:
            now_ = message.speller;
            emit Ready();
            break;
        case Message::Kind::Suggested:
            emit Suggested(message.words, message.suggestions);
            break;
        case Message::Kind::Checked:
            emit Checked(message.scan, message.length, message.first, message.words, message.known,
                         message.done, message.total);
            break;
        case Message::Kind::Ended:
            if (running_ == message.scan) {
                running_ = 0;
            }
            emit ScanEnded(message.scan);
            break;
    }
}

void SpellingService::RequestSuggestions(const std::string& upperWord) {
    if (!Available()) {
        return;
    }
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->suggestionWord = upperWord;
        shared_->suggestionWanted = true;
    }
    shared_->wake.notify_all();
}

quint64 SpellingService::StartScan(std::string words, std::size_t length) {
    running_ = ++lastScan_;
    const std::size_t total = length > 0 ? words.size() / length : 0;
    const bool active = Available() && total > 0;
    auto shared = std::make_shared<const std::string>(std::move(words));
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->scan = {running_, std::move(shared), length, total, 0, 0, active};
        shared_->scanWanted.store(active ? running_ : 0, std::memory_order_relaxed);
        if (!active) {
            // Nothing to check: it ends at once, after what the threads have left before.
            shared_->outbox.push_back({.kind = Message::Kind::Ended, .scan = running_});
        }
    }
    if (!active) {
        QMetaObject::invokeMethod(this, &SpellingService::Deliver, Qt::QueuedConnection);
        return running_;
    }
    if (!helpersStarted_) {
        helpersStarted_ = true;
        const unsigned threads =
            std::clamp(static_cast<unsigned>(UsableCpus()), 1u, kMostSpellingThreads);
        for (unsigned i = 1; i < threads; ++i) {
            StartThread(shared_, false);
        }
    }
    shared_->wake.notify_all();
    return running_;
}

void SpellingService::CancelScan() {
    running_ = 0;
    const std::lock_guard lock(shared_->mutex);
    shared_->scan.active = false;
    shared_->scan.words.reset();
    shared_->scanWanted.store(0, std::memory_order_relaxed);
}

void SpellingService::Run(const std::shared_ptr<Shared>& shared, bool first) {
    Shared& s = *shared;
    const auto stopped = [&s] {
        const std::lock_guard lock(s.mutex);
        return s.stop;
    };
    std::unique_ptr<Speller> own;
    try {
        // Once the service is gone, no dictionary is loaded any more.
        if (first && !stopped()) {
            std::unique_ptr<Speller> forWindow = Speller::Load(*s.files);
            const std::lock_guard lock(s.mutex);
            if (forWindow && !s.stop) {
                s.forWindow = std::move(forWindow);
                Send(s, {.kind = Message::Kind::Ready, .speller = s.forWindow.get()});
            }
        }
        if (!stopped()) {
            own = Speller::Load(*s.files);
        }
    } catch (const std::bad_alloc&) {
        own.reset();
    }
    std::unique_lock lock(s.mutex);
    if (!own) {
        --s.scanners;
        s.wake.notify_all();  // the first thread may have to end a scan nobody can check
        if (!first) {
            return;
        }
    }
    for (;;) {
        s.wake.wait(lock, [&] {
            return s.stop || (first && s.suggestionWanted) ||
                   (s.scan.active && (own ? s.scan.claimed < s.scan.total : s.scanners == 0));
        });
        if (s.stop) {
            break;
        }
        if (first && s.suggestionWanted) {
            std::string word = std::move(s.suggestionWord);
            s.suggestionWanted = false;
            if (!own) {
                continue;  // nothing can be checked: it goes unanswered
            }
            lock.unlock();
            std::vector<std::string> suggestions = own->Suggest(word, 3);
            lock.lock();
            Send(s, {.kind = Message::Kind::Suggested,
                     .words = std::move(word),
                     .suggestions = std::move(suggestions)});
        } else if (own) {
            ScanPiece(s, *own, lock);
        } else {  // no thread can check words: the scan ends unanswered
            s.scan.active = false;
            s.scanWanted.store(0, std::memory_order_relaxed);
            Send(s, {.kind = Message::Kind::Ended, .scan = s.scan.number});
        }
    }
    std::unique_ptr<Speller> forWindow = first ? std::move(s.forWindow) : nullptr;
    lock.unlock();
    // Freed here, some 80 ms each, after the service has gone: nobody waits for it.
    forWindow.reset();
    own.reset();
}

void SpellingService::ScanPiece(Shared& s, Speller& speller, std::unique_lock<std::mutex>& lock) {
    Shared::Scan& scan = s.scan;
    const std::shared_ptr<const std::string> words = scan.words;
    const quint64 number = scan.number;
    const std::size_t length = scan.length;
    const std::size_t total = scan.total;
    const std::size_t first = scan.claimed;
    const std::size_t end = std::min(total, first + kPieceWords);
    scan.claimed = end;
    lock.unlock();

    const std::string_view all(*words);
    std::string known;
    known.reserve(end - first);
    for (std::size_t i = first; i < end && s.scanWanted.load(std::memory_order_relaxed) == number;
         ++i) {
        known.push_back(speller.KnowsWord(all.substr(i * length, length)) ? 1 : 0);
    }
    std::string piece(all.substr(first * length, known.size() * length));

    lock.lock();
    if (known.empty()) {
        return;
    }
    // A piece cut short belongs to a scan that is no longer current; what it checked still
    // goes to the window, which keeps every verdict.
    const bool current = scan.active && scan.number == number;
    std::size_t done = first + known.size();
    bool ended = false;
    if (current) {
        scan.done += known.size();
        done = scan.done;
        ended = scan.done == total;
        if (ended) {
            scan.active = false;
            s.scanWanted.store(0, std::memory_order_relaxed);
        }
    }
    Send(s, {.kind = Message::Kind::Checked,
             .scan = number,
             .length = length,
             .first = first,
             .done = done,
             .total = total,
             .words = std::move(piece),
             .known = std::move(known)});
    if (ended) {
        Send(s, {.kind = Message::Kind::Ended, .scan = number});
    }
}
