#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "WordList.h"

// Allocations that fail on demand: a list that runs out of memory stays whole, and its listener
// never hears of a row that does not come.
namespace {
thread_local bool failAllocations = false;
}

void* operator new(std::size_t size) {
    if (failAllocations) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Checks that every announcement is followed by its change.
class PairedListener final : public WordListListener {
public:
    int open = 0;  // announcements without their change yet
    int inserted = 0;
    void RowsAboutToBeInserted(int, int) override { ++open; }
    void RowsInserted() override {
        --open;
        ++inserted;
    }
    void RowReplaced(int) override {}
    void RowsAboutToBeRemoved(int, int) override { ++open; }
    void RowsRemoved() override { --open; }
    void AboutToBeCleared() override { ++open; }
    void Cleared() override { --open; }
};

TEST(WordListAllocationTest, RunningOutOfMemoryLeavesTheListAndItsListenerWhole) {
    // Rows enough that the next append needs both a new block and a bigger row table.
    for (const int rows : {0, 1, 16, 1000}) {
        WordList list;
        PairedListener listener;
        list.AddListener(&listener);
        const std::string entry(300, 'x');
        for (int i = 0; i < rows; ++i) {
            list.Append(entry);
        }
        // Fill the last block and the row table up to the point where both must grow.
        int grown = 0;
        bool threw = false;
        while (!threw && grown < 100000) {
            failAllocations = true;
            try {
                list.Append(entry);
                ++grown;
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            failAllocations = false;
        }
        ASSERT_TRUE(threw) << rows;
        EXPECT_EQ(listener.open, 0) << rows;
        EXPECT_EQ(list.Count(), rows + grown) << rows;
        EXPECT_EQ(listener.inserted, rows + grown) << rows;

        WordList other;
        other.Append("a;b");
        failAllocations = true;
        try {
            list.AppendAll(std::move(other));
        } catch (const std::bad_alloc&) {
        }
        failAllocations = false;
        EXPECT_EQ(listener.open, 0) << rows;
        EXPECT_EQ(list.Count(), listener.inserted) << rows;

        list.Append("y");  // and it still works
        EXPECT_EQ(list.Get(list.Count() - 1), "y");
        EXPECT_EQ(listener.open, 0);
    }
}

}  // namespace
