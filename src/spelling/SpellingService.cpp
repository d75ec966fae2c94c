#include "SpellingService.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

// A thread takes this many words of a scan at a time: a few milliseconds of work, so that a
// suggestion asked meanwhile waits no longer and the window gets few, small messages.
constexpr std::size_t kPieceWords = 256;

constexpr std::chrono::milliseconds kLoadDelay(100);

}  // namespace

SpellingService::SpellingService(const std::vector<std::string>& folders, QObject* parent)
    : QObject(parent), lookup_(FindRussianDictionary(folders)) {
    if (lookup_.files) {
        // Loading a dictionary allocates some 17 MB in small pieces; begun at once it slows
        // the window's first paint by a third, so it begins once the window is up.
        QTimer::singleShot(kLoadDelay, this,
                           [this] { thread_ = std::thread([this] { Run(true); }); });
    }
}

SpellingService::~SpellingService() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    for (std::thread& helper : helpers_) {
        helper.join();
    }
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

template <class F>
void SpellingService::Post(F&& f) {
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

void SpellingService::RequestSuggestions(const std::string& upperWord) {
    if (!Available()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        suggestionWord_ = upperWord;
        suggestionWanted_ = true;
    }
    wake_.notify_all();
}

quint64 SpellingService::StartScan(std::string words, std::size_t length) {
    running_ = ++lastScan_;
    {
        const std::lock_guard lock(mutex_);
        scan_.number = running_;
        scan_.words = std::make_shared<const std::string>(std::move(words));
        scan_.length = length;
        scan_.total = length > 0 ? scan_.words->size() / length : 0;
        scan_.claimed = 0;
        scan_.done = 0;
        scan_.active = Available() && scan_.total > 0;
    }
    if (scan_.active && helpers_.empty()) {
        const unsigned threads =
            std::clamp(std::thread::hardware_concurrency(), 1u, kMostScanThreads);
        for (unsigned i = 1; i < threads; ++i) {
            helpers_.emplace_back([this] { Run(false); });
        }
    }
    if (!scan_.active) {  // nothing to check
        Post([this, number = running_] { EndScan(number); });
    }
    wake_.notify_all();
    return running_;
}

void SpellingService::CancelScan() {
    running_ = 0;
    const std::lock_guard lock(mutex_);
    scan_.active = false;
    scan_.words.reset();
}

void SpellingService::Run(bool first) {
    std::unique_ptr<Speller> own;
    try {
        if (first) {
            std::shared_ptr<Speller> forWindow(Speller::Load(*lookup_.files));
            if (forWindow) {
                Post([this, forWindow] {
                    now_ = forWindow;
                    emit Ready();
                });
            }
        }
        own = Speller::Load(*lookup_.files);
    } catch (const std::bad_alloc&) {
        own.reset();
    }
    std::unique_lock lock(mutex_);
    if (!own && !first) {
        return;  // the first thread does all
    }
    const auto work = [this, first] {
        return (first && suggestionWanted_) || (scan_.active && scan_.claimed < scan_.total);
    };
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || work() || (first && scan_.active); });
        if (stop_) {
            return;
        }
        if (!own) {  // nothing can be checked: every request ends unanswered
            suggestionWanted_ = false;
            if (scan_.active) {
                scan_.active = false;
                Post([this, number = scan_.number] { EndScan(number); });
            }
            continue;
        }
        if (first && suggestionWanted_) {
            std::string word = std::move(suggestionWord_);
            suggestionWanted_ = false;
            lock.unlock();
            std::vector<std::string> suggestions = own->Suggest(word, 3);
            Post([this, word = std::move(word), suggestions = std::move(suggestions)] {
                emit Suggested(word, suggestions);
            });
            lock.lock();
            continue;
        }
        if (scan_.active && scan_.claimed < scan_.total) {
            ScanPiece(*own, lock);
        } else if (first) {
            // Other threads hold the last pieces; wait for news.
            wake_.wait(lock);
        }
    }
}

void SpellingService::EndScan(quint64 number) {
    if (running_ == number) {
        running_ = 0;
    }
    emit ScanEnded(number);
}

void SpellingService::ScanPiece(Speller& speller, std::unique_lock<std::mutex>& lock) {
    const std::shared_ptr<const std::string> words = scan_.words;
    const quint64 number = scan_.number;
    const std::size_t length = scan_.length;
    const std::size_t total = scan_.total;
    const std::size_t first = scan_.claimed;
    const std::size_t end = std::min(total, first + kPieceWords);
    scan_.claimed = end;
    lock.unlock();

    std::string known(end - first, '\0');
    for (std::size_t i = first; i < end; ++i) {
        known[i - first] =
            speller.KnowsWord(std::string_view(*words).substr(i * length, length)) ? 1 : 0;
    }
    std::string piece = words->substr(first * length, (end - first) * length);

    lock.lock();
    const bool current = scan_.active && scan_.number == number;
    std::size_t done = end;
    bool ended = false;
    if (current) {
        scan_.done += end - first;
        done = scan_.done;
        ended = scan_.done == total;
        scan_.active = !ended;
    }
    Post([this, number, length, first, piece = std::move(piece), known = std::move(known), done,
          total, ended] {
        emit Checked(number, length, first, piece, known, done, total);
        if (ended) {
            EndScan(number);
        }
    });
    if (ended) {
        wake_.notify_all();
    }
}
