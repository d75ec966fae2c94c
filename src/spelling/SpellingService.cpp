#include "SpellingService.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>

namespace {

// A piece of a scan is checked for about this long before its verdicts are sent, so that a
// suggestion asked meanwhile waits no longer and the window gets few, small messages.
constexpr auto kPieceTime = std::chrono::milliseconds(8);

}  // namespace

SpellingService::SpellingService(const std::vector<std::string>& folders, QObject* parent)
    : QObject(parent), lookup_(FindRussianDictionary(folders)) {
    if (lookup_.files) {
        thread_ = std::thread([this] { Run(); });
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
}

QString SpellingService::OffNote() const {
    if (Available()) {
        return {};
    }
    return QStringLiteral("Проверка правописания выключена: ") +
           (lookup_.problem.find("converter") != std::string::npos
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
        scan_.done = 0;
        scan_.active = Available() && length > 0;
    }
    if (!Available() || length == 0) {
        Post([this, number = running_] {
            if (running_ == number) {
                running_ = 0;
            }
            emit ScanEnded(number);
        });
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

void SpellingService::Run() {
    std::unique_ptr<Speller> own;
    try {
        std::shared_ptr<Speller> forWindow(Speller::Load(*lookup_.files));
        if (forWindow) {
            Post([this, forWindow] {
                now_ = forWindow;
                emit Ready();
            });
        }
        own = Speller::Load(*lookup_.files);
    } catch (const std::bad_alloc&) {
        own.reset();
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || suggestionWanted_ || scan_.active; });
        if (stop_) {
            return;
        }
        if (!own) {  // nothing can be checked: every request ends unanswered
            suggestionWanted_ = false;
            if (scan_.active) {
                scan_.active = false;
                Post([this, number = scan_.number] {
                    if (running_ == number) {
                        running_ = 0;
                    }
                    emit ScanEnded(number);
                });
            }
            continue;
        }
        if (suggestionWanted_) {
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
        const std::shared_ptr<const std::string> words = scan_.words;
        const quint64 number = scan_.number;
        const std::size_t length = scan_.length;
        const std::size_t total = words->size() / length;
        const std::size_t first = scan_.done;
        lock.unlock();

        std::string known;
        const auto start = std::chrono::steady_clock::now();
        std::size_t next = first;
        while (next < total &&
               (next == first || std::chrono::steady_clock::now() - start < kPieceTime)) {
            known.push_back(
                own->KnowsWord(std::string_view(*words).substr(next * length, length)) ? 1 : 0);
            ++next;
        }
        std::string piece = words->substr(first * length, (next - first) * length);

        lock.lock();
        const bool current = scan_.active && scan_.number == number;
        if (current) {
            scan_.done = next;
            scan_.active = next < total;
        }
        const bool ended = current && next == total;
        Post([this, number, length, piece = std::move(piece), known = std::move(known), next, total,
              ended] {
            emit Checked(number, length, piece, known, next, total);
            if (ended) {
                if (running_ == number) {
                    running_ = 0;
                }
                emit ScanEnded(number);
            }
        });
    }
}
