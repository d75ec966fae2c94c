#pragma once

// The one way this program runs work on threads: work in pieces, run on a few threads started
// for it and on the calling thread too, which works whenever it waits. A thread that can't be
// started (a limit on the processes of a user, too little memory for its stack) leaves its
// share to the threads there are, down to the calling thread alone: the work is done all the
// same, and gives the same result.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Runs work(piece, worker) once for every piece in [0, pieces): `worker` 0 is the calling
// thread, 1 and up the threads started for the work, at most threads - 1 (none for one piece).
// A worker's first piece is its own number, so that with as many pieces as threads each thread
// runs the same piece from one run to the next; the pieces after those go to whichever worker
// is free first, in order. Pieces may then be waited for in any order.
class WorkPieces {
public:
    using Work = std::function<void(std::size_t piece, int worker)>;

    WorkPieces(std::size_t pieces, int threads, Work work);
    // No piece starts from now on; waits for the pieces at work.
    ~WorkPieces();
    WorkPieces(const WorkPieces&) = delete;
    WorkPieces& operator=(const WorkPieces&) = delete;

    // The threads at work, the calling thread among them: those that could be started.
    int Threads() const { return static_cast<int>(threads_.size()) + 1; }

    // Waits until `piece` is done, working on pieces not yet taken meanwhile (the calling thread's
    // own first); throws what the piece threw.
    void Wait(std::size_t piece);
    // Waits until every piece is done, working meanwhile; then throws what the first piece that
    // threw threw.
    void WaitAll();

private:
    void Run(std::size_t piece, int worker);
    // Runs the next piece not yet taken: false when none is left.
    bool RunNext(int worker);
    void RunOwn();
    void Help(int worker);

    const std::size_t pieces_;
    const Work work_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    bool ownTaken_ = false;  // the calling thread's
    std::mutex mutex_;
    std::condition_variable changed_;
    bool go_ = false;  // under the lock: every thread that could be started is
    std::size_t doneCount_ = 0;
    std::vector<char> done_;
    std::vector<std::exception_ptr> errors_;
    std::vector<std::thread> threads_;
};

// Runs every piece as WorkPieces does and waits for all; throws what the first piece that threw
// threw. The threads that worked, the calling thread among them.
int RunPieces(std::size_t pieces, int threads, const WorkPieces::Work& work);

// `count` items cut into pieces of `pieceItems` (the last may hold fewer), run as RunPieces
// does: work(begin, end, piece, worker) for the items [begin, end) of each piece.
int RunRanges(std::size_t count, std::size_t pieceItems, int threads,
              const std::function<void(std::size_t begin, std::size_t end, std::size_t piece,
                                       int worker)>& work);

// The pieces of `pieceItems` that `count` items make (none for none).
inline std::size_t PieceCount(std::size_t count, std::size_t pieceItems) {
    return pieceItems == 0 ? (count > 0 ? 1 : 0) : (count + pieceItems - 1) / pieceItems;
}

// A thread running `body`, or nothing when the system can't start one now. Every thread of ours
// that shares out work is started here.
std::optional<std::thread> StartThread(std::function<void()> body);

// For the tests: only `starts` more threads start from now on, the others failing as though the
// system refused them; negative: no limit (as at the start).
void LimitThreadStarts(int starts);
