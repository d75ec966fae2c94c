#include "Parallel.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>

namespace tvgtool {

namespace {

constexpr int kMostThreads = 256;
constexpr std::size_t kLeastPiece = std::size_t{64} << 10;
constexpr std::size_t kMostPiece = std::size_t{1} << 20;
constexpr std::size_t kPiecesPerThread = 8;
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
    if (errno != 0 || *end != '\0' || value == 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

int UsableCpus() {
    // A mask for more CPUs than the default cpu_set_t holds, where the system has more.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) {
            return 1;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        if (::sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return std::max(count, 1);
        }
        CPU_FREE(set);
        if (errno != EINVAL) {
            break;
        }
    }
    return 1;
}

const Parallelism& ToolParallelism() {
    static const Parallelism parallelism = [] {
        Parallelism p;
        p.threads = std::min(UsableCpus(), kMostThreads);
        if (const auto threads = FromEnvironment("TVGTOOL_THREADS")) {
            p.threads = static_cast<int>(std::min<unsigned long long>(*threads, kMostThreads));
        }
        if (const auto bytes = FromEnvironment("TVGTOOL_PIECE_BYTES")) {
            p.pieceBytes = static_cast<std::size_t>(*bytes);
        }
        return p;
    }();
    return parallelism;
}

std::size_t PieceBytes(const Parallelism& parallelism, std::optional<std::size_t> size) {
    if (parallelism.pieceBytes) {
        return std::min(parallelism.pieceBytes, kMostForcedPiece);
    }
    if (!size) {
        return kMostPiece;
    }
    const std::size_t share =
        *size / (kPiecesPerThread * static_cast<std::size_t>(std::max(parallelism.threads, 1)));
    return std::clamp(share, kLeastPiece, kMostPiece);
}

WorkerPool::WorkerPool(int threads) : threads_(std::max(threads, 1)) {}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) {
        helper.join();
    }
}

WorkerPool::Job WorkerPool::Submit(std::function<void()> work) {
    auto state = std::make_shared<State>();
    state->work = std::move(work);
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
        helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
        unstartable_ = true;  // no room for another thread: the ones there are do the work
    } catch (const std::bad_alloc&) {
        unstartable_ = true;
    }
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
        const std::lock_guard<std::mutex> lock(mutex_);
        state.done = true;
        state.error = error;
    }
    done_.notify_all();
}

void WorkerPool::Help() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) {
            return;
        }
        const std::shared_ptr<State> state = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        Run(*state);
        lock.lock();
    }
}

void WorkerPool::Wait(const Job& job) {
    State& state = *job.state_;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!state.done) {
        if (!queue_.empty()) {
            const std::shared_ptr<State> next = std::move(queue_.front());
            queue_.pop_front();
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

}  // namespace tvgtool
