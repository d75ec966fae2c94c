#pragma once

// The threads tvgtool's commands share out their work on: as many as the CPUs the process may
// run on, a pool of them, and the order in which results are taken back.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Cpus.h"

namespace tvgtool {

// How a command shares out its work.
struct Parallelism {
    int threads = 1;             // the caller's thread included
    std::size_t pieceBytes = 0;  // of input a task takes; 0: by the input's size (ForInput)
    bool forcedThreads = false;
};

// The threads and piece size the commands use at most: UsableCpus() threads and pieces by the
// input's size, unless the environment forces them (TVGTOOL_THREADS, TVGTOOL_PIECE_BYTES): for
// the tests, which compare the work shared out in small pieces with the work of one thread, and
// for the benchmark's single-thread figures.
const Parallelism& ToolParallelism();

// What a command uses for an input of `size` bytes (unknown for a pipe): a thread for every
// MiB of it at most, and a few pieces a thread, between 64 KiB and 1 MiB; as forced, where
// the environment forces them.
Parallelism ForInput(std::optional<std::size_t> size);

// Runs work on its threads: the caller's, whenever it waits, and helpers, one more started
// (StartThread) whenever a job is submitted while another waits to run (so that a small input
// starts few or none). A helper that can't be started (a limit on threads, too little memory
// for its stack) leaves the work to the others, down to the caller's thread alone. Jobs are
// submitted from one thread only.
class WorkerPool {
    struct State {
        std::function<void()> work;
        bool background = false;
        bool done = false;
        std::exception_ptr error;
    };

public:
    // A job submitted, to wait for.
    class Job {
    public:
        Job() = default;

    private:
        friend class WorkerPool;
        explicit Job(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    explicit WorkerPool(int threads);
    // Drops the jobs not started and waits for those at work, so that none outlives what it uses.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int Threads() const { return threads_; }
    // The calling thread's number among the pool's: 1 and up for its helpers, 0 for any other
    // (the one that submits the jobs).
    static std::size_t ThreadNumber();

    // A job; a background job runs once no other waits, as it holds up no one.
    Job Submit(std::function<void()> work, bool background = false);
    // Waits until `job` is done, running jobs meanwhile: `job` itself if no helper has taken it
    // yet, else the next one a helper would take where no helper is free for it (without
    // helpers, the jobs in their order); throws what it threw.
    void Wait(const Job& job);

private:
    // The next job a helper takes, from the queue (not empty), under the lock.
    std::shared_ptr<State> TakeNext();
    void Run(State& state);
    void Help(std::size_t number);
    void StartHelper();

    const int threads_;
    std::mutex mutex_;
    std::condition_variable wake_;  // for helpers: a job to run, or the end
    std::condition_variable done_;  // for waiters: a job is done
    std::deque<std::shared_ptr<State>> queue_;
    std::vector<std::thread> helpers_;
    std::size_t idle_ = 0;  // helpers waiting for a job
    bool unstartable_ = false;
    bool stop_ = false;
};

// Waits for every job, and then throws what the first that threw threw: no job outlives what
// it uses.
void WaitAll(WorkerPool& pool, const std::vector<WorkerPool::Job>& jobs);

// Room of each of a pool's threads, for what a thread's jobs use one after the other (so that
// none makes room of its own anew). A thread's room is its own: no lock, and no cache line
// shared with another's (two threads writing beside each other would take the line from each
// other at every write).
template <class T>
class PerThread {
public:
    explicit PerThread(const WorkerPool& pool) : rooms_(static_cast<std::size_t>(pool.Threads())) {}
    T& Mine() { return rooms_[WorkerPool::ThreadNumber()].room; }

private:
    struct alignas(128) Room {
        T room;
    };
    std::vector<Room> rooms_;
};

// Strings that jobs build text in and the writer gives back once written, so that their memory
// is used again rather than fresh memory taken for each.
class TextBuffers {
public:
    std::string Take();
    void Give(std::string&& text);

private:
    std::mutex mutex_;
    std::vector<std::string> free_;
};

// How many pieces are at work at once: enough to keep every thread busy while the results are
// taken in order, `perThread` a thread where a piece at work holds little memory (a block a
// thread reads itself); one where the caller's thread does all.
inline std::size_t Window(const WorkerPool& pool, std::size_t perThread = 1) {
    return pool.Threads() == 1 ? 1 : static_cast<std::size_t>(pool.Threads()) * perThread + 2;
}

// Runs `work` on every item that `next` gives, on the pool, at most `window` at a time, and
// hands each result to `take` on the calling thread in the items' order, so that whatever
// `take` prints comes in the input's order. `next()` gives std::optional<Item> (nothing: no
// more), `work(Item&)` a Result, `take(Result&)` false to stop early (InOrder then gives false).
// `next` and `take` run on the calling thread; whatever throws, no job outlives the call.
template <class Item, class Result, class Next, class Work, class Take>
bool InOrder(WorkerPool& pool, std::size_t window, Next&& next, Work&& work, Take&& take) {
    struct Slot {
        std::unique_ptr<Item> item;
        std::unique_ptr<Result> result;
        WorkerPool::Job job;
    };
    struct Running : std::deque<Slot> {
        WorkerPool& owner;
        explicit Running(WorkerPool& p) : owner(p) {}
        ~Running() {
            for (const Slot& slot : *this) {
                try {
                    owner.Wait(slot.job);
                } catch (...) {
                    // Stopped already, by what is on its way out.
                }
            }
        }
    };
    Running running{pool};
    bool more = true;
    for (;;) {
        while (more && running.size() < window) {
            std::optional<Item> item = next();
            if (!item) {
                more = false;
                break;
            }
            Slot slot{std::make_unique<Item>(std::move(*item)), std::make_unique<Result>(), {}};
            Item* in = slot.item.get();
            Result* out = slot.result.get();
            slot.job = pool.Submit([in, out, &work] { *out = work(*in); });
            running.push_back(std::move(slot));
        }
        if (running.empty()) {
            return true;
        }
        pool.Wait(running.front().job);
        running.front().item.reset();  // its bytes go back before more are read
        const bool goOn = take(*running.front().result);
        running.pop_front();
        if (!goOn) {
            return false;
        }
    }
}

}  // namespace tvgtool
