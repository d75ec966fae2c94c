#include "Parallel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "WorkPieces.h"

namespace tvgtool {

namespace {

constexpr int kMostThreads = 256;
constexpr std::size_t kLeastPiece = std::size_t{64} << 10;
constexpr std::size_t kMostPiece = std::size_t{1} << 20;
constexpr std::size_t kPiecesPerThread = 8;
// Less input than this a thread gains nothing from another thread.
constexpr std::size_t kBytesPerThread = std::size_t{1} << 20;
// A piece's lines are counted in 32 bits.
constexpr std::size_t kMostForcedPiece = std::size_t{1} << 30;

// A positive number from the environment, or nothing.
std::optional<unsigned long long> FromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Text without digits gives 0, "8k" leaves end at the k, and a number too large sets errno;
    // each counts as not given.
    if (errno != 0 || *end != '\0' || value == 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

const Parallelism& ToolParallelism() {
    static const Parallelism parallelism = [] {
        Parallelism p;
        p.threads = std::min(UsableCpus(), kMostThreads);
        if (const auto threads = FromEnvironment("TVGTOOL_THREADS")) {
            // The minimum is taken before the cast, so a huge number can't be cut to a wrong int.
            p.threads = static_cast<int>(std::min<unsigned long long>(*threads, kMostThreads));
            p.forcedThreads = true;
        }
        if (const auto bytes = FromEnvironment("TVGTOOL_PIECE_BYTES")) {
            p.pieceBytes = static_cast<std::size_t>(*bytes);
        }
        return p;
    }();
    return parallelism;
}

Parallelism ForInput(std::optional<std::size_t> size) {
    const Parallelism& most = ToolParallelism();
    Parallelism p = most;
    if (size && !most.forcedThreads) {
        // The division rounds down: 2.5 MiB gives 2 threads, and less than 1 MiB gives 0, which
        // the clamp raises to 1.
        p.threads = static_cast<int>(std::clamp<std::size_t>(
            *size / kBytesPerThread, 1, static_cast<std::size_t>(most.threads)));
    }
    if (most.pieceBytes) {
        // A forced size has no lower bound, so it may be far below kLeastPiece.
        p.pieceBytes = std::min(most.pieceBytes, kMostForcedPiece);
    } else if (!size) {
        p.pieceBytes = kMostPiece;
    } else {
        // 16 MiB on 4 threads is shared out in 32 pieces of 512 KiB; 1 MiB on one thread in 8 of
        // 128 KiB.
        const std::size_t share = *size / (kPiecesPerThread * static_cast<std::size_t>(p.threads));
        p.pieceBytes = std::clamp(share, kLeastPiece, kMostPiece);
    }
    return p;
}

WorkerPool::WorkerPool(int threads) : threads_(std::max(threads, 1)) {}

WorkerPool::~WorkerPool() {
    {
        // Set under the lock, so that no helper can find stop_ false and then sleep through the
        // notification. The lock is released before the joins, as helpers need it to wake and
        // return.
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) {
        helper.join();
    }
}

WorkerPool::Job WorkerPool::Submit(std::function<void()> work, bool background) {
    auto state = std::make_shared<State>();
    state->work = std::move(work);
    state->background = background;
    std::size_t waiting = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(state);
        waiting = queue_.size();
    }
    wake_.notify_one();
    if (waiting > 1) {
        StartHelper();
    }
    return Job(std::move(state));
}

void WorkerPool::StartHelper() {
    if (unstartable_ || helpers_.size() + 1 >= static_cast<std::size_t>(threads_)) {
        return;
    }
    try {
        helpers_.reserve(static_cast<std::size_t>(threads_ - 1));
    } catch (const std::bad_alloc&) {
        unstartable_ = true;
        return;
    }
    std::optional<std::thread> helper =
        StartThread([this, number = helpers_.size() + 1] { Help(number); });
    if (!helper) {
        unstartable_ = true;  // no room for another thread: the ones there are do the work
        return;
    }
    helpers_.push_back(std::move(*helper));
}

void WorkerPool::Run(State& state) {
    std::exception_ptr error;
    try {
        state.work();
    } catch (...) {
        error = std::current_exception();
    }
    state.work = nullptr;  // what it holds goes now, outside the lock
    {
        // Under the lock, a waiter can't miss the change between testing done and going to sleep.
        const std::lock_guard<std::mutex> lock(mutex_);
        state.done = true;
        state.error = error;
    }
    done_.notify_all();
}

std::shared_ptr<WorkerPool::State> WorkerPool::TakeNext() {
    auto at = std::find_if(queue_.begin(), queue_.end(),
                           [](const std::shared_ptr<State>& state) { return !state->background; });
    // Only background jobs are queued, so the oldest of them goes.
    if (at == queue_.end()) {
        at = queue_.begin();
    }
    std::shared_ptr<State> state = std::move(*at);
    queue_.erase(at);
    return state;
}

namespace {

// A plain number (no object that a thread's end must destroy: registering one takes memory,
// and glibc gives up the whole process where it finds none).
thread_local std::size_t threadNumber = 0;

}  // namespace

std::size_t WorkerPool::ThreadNumber() {
    return threadNumber;
}

void WorkerPool::Help(std::size_t number) {
    threadNumber = number;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        --idle_;
        if (stop_) {
            return;
        }
        const std::shared_ptr<State> state = TakeNext();
        lock.unlock();
        Run(*state);
        lock.lock();
    }
}

void WorkerPool::Wait(const Job& job) {
    State& state = *job.state_;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!state.done) {
        // The waiting thread works too: its own job if no helper took it yet, else the next
        // one a helper would take where more wait than the helpers free to take them (without
        // helpers, the jobs in their order). Where helpers are free, it leaves them the jobs and
        // is back sooner to what it does between waits (reading the input, writing the output).
        const auto own =
            helpers_.empty() ? queue_.begin() : std::find(queue_.begin(), queue_.end(), job.state_);
        if (own != queue_.end() || queue_.size() > idle_) {
            std::shared_ptr<State> next;
            if (own != queue_.end()) {
                next = std::move(*own);
                queue_.erase(own);
            } else {
                next = TakeNext();
            }
            lock.unlock();
            Run(*next);
            lock.lock();
        } else {
            done_.wait(lock);
        }
    }
    if (state.error) {
        std::rethrow_exception(state.error);
    }
}

std::string TextBuffers::Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) {
        return {};
    }
    std::string text = std::move(free_.back());
    free_.pop_back();
    return text;
}

void TextBuffers::Give(std::string&& text) {
    // Clearing keeps the string's memory, which the next Take hands out.
    text.clear();
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(text));
}

void WaitAll(WorkerPool& pool, const std::vector<WorkerPool::Job>& jobs) {
    std::exception_ptr error;
    for (const WorkerPool::Job& job : jobs) {
        try {
            pool.Wait(job);
        } catch (...) {
            // The first in the list's order is kept, whichever job failed earliest.
            error = error ? error : std::current_exception();
        }
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace tvgtool
