// The one way work runs on threads: every piece runs exactly once and the result is the same on
// one thread or many, whichever of the threads could not be started; the calling thread works
// too; what a piece throws reaches the caller. Run under ThreadSanitizer too (the label tsan).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "WorkPieces.h"

namespace {

// Lets every thread start again, whatever a test did.
class WorkPiecesTest : public ::testing::Test {
protected:
    void TearDown() override { LimitThreadStarts(-1); }
};

// A piece's result: something of its own that takes a while to make.
std::uint64_t Make(std::size_t piece) {
    std::uint64_t value = piece + 1;
    for (int i = 0; i < 2000; ++i) {
        value = value * 6364136223846793005ULL + 1442695040888963407ULL;
    }
    return value;
}

struct Outcome {
    std::vector<std::uint64_t> results;
    std::vector<int> runs;  // of each piece
    std::set<int> workers;
    int threads = 0;
};

Outcome RunAll(std::size_t pieces, int threads) {
    Outcome run;
    run.results.assign(pieces, 0);
    std::vector<std::atomic<int>> runs(pieces);
    std::vector<std::atomic<bool>> byWorker(static_cast<std::size_t>(threads) + 1);
    run.threads = RunPieces(pieces, threads, [&](std::size_t piece, int worker) {
        run.results[piece] = Make(piece);
        ++runs[piece];
        byWorker[static_cast<std::size_t>(worker)] = true;
    });
    for (const std::atomic<int>& n : runs) {
        run.runs.push_back(n.load());
    }
    for (std::size_t w = 0; w < byWorker.size(); ++w) {
        if (byWorker[w]) {
            run.workers.insert(static_cast<int>(w));
        }
    }
    return run;
}

// For 1 to 8 threads, and every count of threads that start before the others fail: each
// piece once, the same results, no more threads than started, and the calling thread among
// them.
TEST_F(WorkPiecesTest, TheSameWorkWhicheverThreadsCouldStart) {
    constexpr std::size_t kPieces = 64;
    std::vector<std::uint64_t> expected;
    for (std::size_t piece = 0; piece < kPieces; ++piece) {
        expected.push_back(Make(piece));
    }
    for (int threads = 1; threads <= 8; ++threads) {
        for (int starts = 0; starts < threads; ++starts) {
            LimitThreadStarts(starts);
            const Outcome run = RunAll(kPieces, threads);
            EXPECT_EQ(run.threads, starts + 1) << threads << " threads, " << starts << " start";
            EXPECT_EQ(run.results, expected) << threads << " threads, " << starts << " start";
            EXPECT_EQ(run.runs, std::vector<int>(kPieces, 1));
            EXPECT_TRUE(run.workers.count(0)) << "the calling thread works too";
            EXPECT_LE(run.workers.size(), static_cast<std::size_t>(starts + 1));
        }
    }
    LimitThreadStarts(-1);
    EXPECT_EQ(RunAll(kPieces, 4).threads, 4);
    EXPECT_EQ(RunAll(3, 8).threads, 3) << "no more threads than pieces";
    EXPECT_EQ(RunAll(0, 8).threads, 1);
}

// With as many pieces as threads, each worker runs its own piece: the same piece on the same
// thread from one run to the next.
TEST_F(WorkPiecesTest, AsManyPiecesAsThreadsRunOneOnEach) {
    for (int round = 0; round < 20; ++round) {
        std::vector<int> workerOf(6, -1);
        std::vector<std::thread::id> threadOf(6);
        RunPieces(6, 6, [&](std::size_t piece, int worker) {
            workerOf[piece] = worker;
            threadOf[piece] = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        EXPECT_EQ(workerOf, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(threadOf[0], std::this_thread::get_id());
        EXPECT_EQ(std::set<std::thread::id>(threadOf.begin(), threadOf.end()).size(), 6u);
    }
}

// Waited for in order, the pieces come done in order, the calling thread working meanwhile;
// a piece that throws throws at its wait and leaves the others done.
TEST_F(WorkPiecesTest, WaitsInOrderAndAPiecesExceptionReachesItsWait) {
    for (const int starts : {-1, 0, 1}) {
        LimitThreadStarts(starts);
        std::vector<std::uint64_t> results(40, 0);
        std::atomic<int> callerPieces{0};
        const std::thread::id caller = std::this_thread::get_id();
        WorkPieces work(40, 4, [&](std::size_t piece, int worker) {
            if ((worker == 0) != (std::this_thread::get_id() == caller)) {
                throw std::logic_error("worker 0 is not the calling thread");
            }
            callerPieces += worker == 0 ? 1 : 0;
            if (piece == 13) {
                throw std::runtime_error("piece 13");
            }
            results[piece] = Make(piece);
        });
        for (std::size_t piece = 0; piece < 40; ++piece) {
            if (piece == 13) {
                EXPECT_THROW(work.Wait(piece), std::runtime_error);
                continue;
            }
            work.Wait(piece);
            EXPECT_EQ(results[piece], Make(piece)) << piece;
        }
        EXPECT_GT(callerPieces.load(), 0);
        EXPECT_THROW(work.WaitAll(), std::runtime_error);
    }
}

// Left before its pieces are done, the work starts no piece more and waits for those at work.
TEST_F(WorkPiecesTest, LeftEarlyItWaitsForThePiecesAtWork) {
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    {
        WorkPieces work(1000, 4, [&](std::size_t, int) {
            ++started;
            ++running;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            --running;
        });
        work.Wait(0);
    }
    EXPECT_EQ(running.load(), 0);
    EXPECT_LT(started.load(), 1000);
}

// Ranges: every item in exactly one piece, the pieces in order.
TEST_F(WorkPiecesTest, RangesCoverEveryItemOnce) {
    for (const std::size_t count : {0, 1, 99, 100, 101, 1000}) {
        std::vector<std::atomic<int>> seen(count);
        std::vector<std::size_t> begins(PieceCount(count, 100), SIZE_MAX);
        RunRanges(count, 100, 3, [&](std::size_t begin, std::size_t end, std::size_t piece, int) {
            begins[piece] = begin;
            for (std::size_t i = begin; i < end; ++i) {
                ++seen[i];
            }
        });
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(seen[i].load(), 1) << count << " items, item " << i;
        }
        for (std::size_t piece = 0; piece < begins.size(); ++piece) {
            EXPECT_EQ(begins[piece], piece * 100);
        }
    }
}

// A thread started outside a run: none once the starts are used up, and again after.
TEST_F(WorkPiecesTest, StartThreadGivesNothingWhenNoThreadCanStart) {
    LimitThreadStarts(1);
    std::atomic<int> ran{0};
    std::optional<std::thread> first = StartThread([&] { ++ran; });
    ASSERT_TRUE(first);
    first->join();
    EXPECT_FALSE(StartThread([&] { ++ran; }));
    LimitThreadStarts(-1);
    std::optional<std::thread> again = StartThread([&] { ++ran; });
    ASSERT_TRUE(again);
    again->join();
    EXPECT_EQ(ran.load(), 2);
}

}  // namespace
