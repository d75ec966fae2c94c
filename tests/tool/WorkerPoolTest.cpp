// The threads tvgtool shares its work among: as many as the CPUs it may run on, results taken
// back in order, and no job left running when the caller stops or a job throws. Also run under
// ThreadSanitizer (the label tsan).

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Parallel.h"

namespace {

using namespace tvgtool;

// The CPUs this process may run on, and the first of them.
std::vector<int> MyCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

void RunOn(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus) {
        CPU_SET(cpu, &set);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
}

TEST(WorkerPoolTest, UsesTheCpusTheProcessMayRunOn) {
    const std::vector<int> all = MyCpus();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(UsableCpus(), static_cast<int>(all.size()));
    RunOn({all[0]});
    EXPECT_EQ(UsableCpus(), 1);
    if (all.size() >= 2) {
        RunOn({all[0], all[1]});
        EXPECT_EQ(UsableCpus(), 2);
    }
    RunOn(all);
}

// Jobs of any length on eight threads: the results come back in the items' order, and when the
// taker stops early every job started has ended by the time InOrder returns.
TEST(WorkerPoolTest, ResultsComeInOrderAndNoJobOutlivesTheCall) {
    WorkerPool pool(8);
    std::mt19937 random(1);
    std::vector<int> pause(400);
    for (int& microseconds : pause) {
        microseconds = static_cast<int>(random() % 300);
    }
    for (const int stopAt : {-1, 57}) {
        std::atomic<int> running{0};
        int next = 0;
        std::vector<int> taken;
        const bool whole = InOrder<int, int>(
            pool, Window(pool) * 2,
            [&]() -> std::optional<int> {
                return next < static_cast<int>(pause.size()) ? std::optional<int>(next++)
                                                             : std::nullopt;
            },
            [&](int& item) {
                ++running;
                std::this_thread::sleep_for(std::chrono::microseconds(pause[item]));
                --running;
                return item * 3;
            },
            [&](int& result) {
                taken.push_back(result);
                return result / 3 != stopAt;
            });
        EXPECT_EQ(running.load(), 0);
        EXPECT_EQ(whole, stopAt < 0);
        const int count = stopAt < 0 ? static_cast<int>(pause.size()) : stopAt + 1;
        ASSERT_EQ(taken.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(taken[static_cast<std::size_t>(i)], 3 * i);
        }
    }
}

// A job that throws: its caller gets the exception once every other job is done, and the pool
// goes on working.
TEST(WorkerPoolTest, AJobsExceptionReachesTheCallerAfterTheOthers) {
    WorkerPool pool(4);
    std::atomic<int> done{0};
    std::vector<WorkerPool::Job> jobs;
    for (int i = 0; i < 40; ++i) {
        jobs.push_back(pool.Submit([i, &done] {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++done;
            if (i == 3) {
                throw std::runtime_error("job 3");
            }
        }));
    }
    EXPECT_THROW(WaitAll(pool, jobs), std::runtime_error);
    EXPECT_EQ(done.load(), 40);
    int after = 0;
    WaitAll(pool, {pool.Submit([&after] { after = 1; })});
    EXPECT_EQ(after, 1);
}

// One thread: the jobs run on the caller's thread, in their order, as it waits.
TEST(WorkerPoolTest, OneThreadRunsTheJobsInOrderOnTheCaller) {
    WorkerPool pool(1);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> order;
    std::vector<WorkerPool::Job> jobs;
    for (int i = 0; i < 5; ++i) {
        jobs.push_back(pool.Submit([i, &order, caller] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            order.push_back(i);
        }));
    }
    EXPECT_TRUE(order.empty());
    WaitAll(pool, {jobs.back()});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
