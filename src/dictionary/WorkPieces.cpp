/*
 * Shares numbered pieces of work between helper threads and the calling thread. The constructor
 * starts the helpers, sets the counter next_ past the pieces reserved one to a worker, then opens
 * the gate go_. Each helper then runs its reserved piece and draws further numbers from the
 * counter. Outcomes are recorded under mutex_, where Wait and WaitAll look for them.
 */
#include "WorkPieces.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace {

// The starts left before one fails, or negative: as many as the system allows.
std::atomic<int> startsLeft{-1};

}  // namespace

void LimitThreadStarts(int starts) {
    startsLeft.store(starts);
}

std::optional<std::thread> StartThread(std::function<void()> body) {
    for (int left = startsLeft.load(); left >= 0;) {
        if (left == 0) {
            return std::nullopt;
        }
        // A failed exchange reloads left, so two callers can't both take the last start.
        if (startsLeft.compare_exchange_weak(left, left - 1)) {
            break;
        }
    }
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return std::nullopt;
}

WorkPieces::WorkPieces(std::size_t pieces, int threads, Work work)
    : pieces_(pieces), work_(std::move(work)), done_(pieces, 0), errors_(pieces) {
    // At least 1, so wanted - 1 can't wrap, and at most pieces, so a helper's number is a valid
    // piece: 3 pieces and 8 threads give 2 helpers.
    const auto wanted = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)),
                                              std::max<std::size_t>(pieces, 1));
    try {
        // Room comes first: if push_back threw, destroying the running thread would end the
        // program.
        threads_.reserve(wanted - 1);
        for (std::size_t worker = 1; worker < wanted; ++worker) {
            std::optional<std::thread> thread =
                StartThread([this, worker] { Help(static_cast<int>(worker)); });
            if (!thread) {
                break;  // the threads there are do the work
            }
            threads_.push_back(std::move(*thread));
        }
    } catch (const std::bad_alloc&) {
        // No room to hold another thread: as though it could not be started.
    }
    // The pieces after each worker's own go to whoever is free.
    next_.store(threads_.size() + 1);
    {
        // No helper may draw before next_ is set: with 2 helpers it is 3, as 0 to 2 are reserved.
        const std::lock_guard lock(mutex_);
        go_ = true;
    }
    changed_.notify_all();
}

WorkPieces::~WorkPieces() {
    stop_.store(true);
    // The gate is already open, so no helper sleeps through this.
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void WorkPieces::Run(std::size_t piece, int worker) {
    std::exception_ptr error;
    try {
        work_(piece, worker);
    } catch (...) {
        error = std::current_exception();
    }
    {
        // A piece that threw counts as done too, or its waiters would never wake.
        const std::lock_guard lock(mutex_);
        done_[piece] = 1;
        errors_[piece] = error;
        ++doneCount_;
    }
    changed_.notify_all();
}

bool WorkPieces::RunNext(int worker) {
    if (stop_.load(std::memory_order_relaxed)) {
        return false;
    }
    const std::size_t piece = next_.fetch_add(1);
    if (piece >= pieces_) {
        return false;
    }
    Run(piece, worker);
    return true;
}

void WorkPieces::RunOwn() {
    // ownTaken_ has no lock, so Wait and WaitAll belong to one thread.
    if (!ownTaken_) {
        ownTaken_ = true;
        if (pieces_ > 0) {
            Run(0, 0);
        }
    }
}

void WorkPieces::Help(int worker) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return go_; });
    }
    if (!stop_.load()) {
        Run(static_cast<std::size_t>(worker), worker);
    }
    while (RunNext(worker)) {
    }
}

void WorkPieces::Wait(std::size_t piece) {
    RunOwn();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (done_[piece]) {
                if (errors_[piece]) {
                    std::rethrow_exception(errors_[piece]);
                }
                return;
            }
        }
        // Once nothing is left to draw, this piece is finished or running on a helper.
        if (!RunNext(0)) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return done_[piece] != 0; });
        }
    }
}

void WorkPieces::WaitAll() {
    RunOwn();
    while (RunNext(0)) {
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return doneCount_ == pieces_; });
    // In piece order, not by time: if 5 threw before 2, the error of 2 is thrown.
    for (const std::exception_ptr& error : errors_) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
}

int RunPieces(std::size_t pieces, int threads, const WorkPieces::Work& work) {
    WorkPieces run(pieces, threads, work);
    run.WaitAll();
    return run.Threads();
}

int RunRanges(std::size_t count, std::size_t pieceItems, int threads,
              const std::function<void(std::size_t, std::size_t, std::size_t, int)>& work) {
    // 10 items by 4 give [0, 4), [4, 8) and [8, 10).
    const std::size_t size = std::max<std::size_t>(pieceItems, 1);
    return RunPieces(PieceCount(count, size), threads, [&](std::size_t piece, int worker) {
        const std::size_t begin = piece * size;
        work(begin, std::min(count, begin + size), piece, worker);
    });
}
