#include "WordList.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kLargestBlock = std::size_t{2} << 20;

// A block of text. The largest blocks are aligned to the size of a huge page and marked for
// huge pages where the system has them: a million entries then cost tens of page faults
// instead of tens of thousands.
char* NewBlock(std::size_t size) {
#if defined(__linux__)
    if (size >= kLargestBlock && size % kLargestBlock == 0) {
        void* block = std::aligned_alloc(kLargestBlock, size);
        if (block) {
            ::madvise(block, size, MADV_HUGEPAGE);
            return static_cast<char*>(block);
        }
    }
#endif
    return static_cast<char*>(std::malloc(std::max<std::size_t>(size, 1)));
}

}  // namespace

void WordList::SpanTable::Grow() {
    if (size_ == chunks_.size() * kChunk) {
        std::unique_ptr<Span[]> chunk(new Span[kChunk]);
        heads_.reserve(chunks_.size() + 1);
        chunks_.reserve(chunks_.size() + 1);
        heads_.push_back(0);
        chunks_.push_back(std::move(chunk));
    }
}

void WordList::SpanTable::Reserve(std::size_t count) {
    const std::size_t chunks = (count + kChunk - 1) / kChunk;
    chunks_.reserve(chunks);
    heads_.reserve(chunks);
    while (chunks_.size() < chunks) {
        chunks_.emplace_back(new Span[kChunk]);
        heads_.push_back(0);
    }
}

void WordList::SpanTable::insert(std::size_t row, Span span) {
    // From the last chunk back: each gives its last span to the front of the next, and the
    // chunk of `row` makes room there by moving its later spans one place on.
    const std::size_t first = row >> kChunkBits;
    std::size_t last = size_ >> kChunkBits;  // the chunk that gets the new last span
    ++size_;
    for (std::size_t chunk = last; chunk > first; --chunk) {
        heads_[chunk] = (heads_[chunk] - 1) & kMask;
        Span* ring = chunks_[chunk].get();
        ring[heads_[chunk]] = (*this)[chunk * kChunk - 1];
    }
    const std::size_t end = std::min(size_, (first + 1) * kChunk) - 1;
    for (std::size_t at = end; at > row; --at) {
        (*this)[at] = (*this)[at - 1];
    }
    (*this)[row] = span;
}

void WordList::SpanTable::erase(std::size_t row) {
    const std::size_t first = row >> kChunkBits;
    const std::size_t end = std::min(size_, (first + 1) * kChunk);
    for (std::size_t at = row; at + 1 < end; ++at) {
        (*this)[at] = (*this)[at + 1];
    }
    // Each later chunk gives its first span to the end of the one before it.
    const std::size_t chunks = (size_ + kChunk - 1) >> kChunkBits;
    for (std::size_t chunk = first + 1; chunk < chunks; ++chunk) {
        Span* ring = chunks_[chunk].get();
        (*this)[chunk * kChunk - 1] = ring[heads_[chunk]];
        heads_[chunk] = (heads_[chunk] + 1) & kMask;
    }
    --size_;
    // Keep one empty chunk at most, so that a list that shrinks and grows at a chunk's edge
    // doesn't allocate each time.
    while (chunks_.size() > (size_ + kChunk - 1) / kChunk + 1) {
        chunks_.pop_back();
        heads_.pop_back();
    }
}

void WordList::SpanTable::clear() {
    chunks_.clear();
    heads_.clear();
    size_ = 0;
}

void WordList::AddListener(WordListListener* listener) const {
    listeners_.push_back(listener);
}

void WordList::RemoveListener(WordListListener* listener) const {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void WordList::FreeBlock::operator()(char* block) const {
    std::free(block);
}

WordList& WordList::operator=(WordList&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    shared_ = std::move(other.shared_);
    free_ = std::exchange(other.free_, nullptr);
    freeSize_ = std::exchange(other.freeSize_, 0);
    nextBlock_ = std::exchange(other.nextBlock_, 4096);
    spans_ = std::move(other.spans_);
    live_ = std::exchange(other.live_, 0);
    garbage_ = std::exchange(other.garbage_, 0);
    other.blocks_.clear();
    other.shared_.clear();
    other.spans_.clear();
    return *this;
}

std::string_view WordList::Get(int row) const {
    assert(row >= 0 && row < Count());
    const Span& span = spans_[static_cast<std::size_t>(row)];
    return {span.data, span.size};
}

char* WordList::Allocate(std::size_t size) {
    if (size > freeSize_) {
        // Blocks grow with the list, so a small list stays small and a big one needs few.
        const std::size_t blockSize = std::max(size, nextBlock_);
        Block block(NewBlock(blockSize));
        if (!block) {
            throw std::bad_alloc();
        }
        blocks_.reserve(blocks_.size() + 1);  // may throw; `block` then frees itself
        blocks_.push_back(std::move(block));
        garbage_ += freeSize_;
        nextBlock_ = std::min(nextBlock_ * 2, kLargestBlock);
        free_ = blocks_.back().get();
        freeSize_ = blockSize;
    }
    char* room = free_;
    free_ += size;
    freeSize_ -= size;
    return room;
}

void WordList::Append(std::string_view entry) {
    if (spans_.size() >= kMaxRows) {
        throw std::length_error("a word list holds at most INT_MAX rows");
    }
    // Everything that can fail comes before the listener hears of the row: a view is never
    // told of a row that then does not come.
    spans_.Grow();
    char* room = Allocate(entry.size());
    if (!entry.empty()) {
        std::memcpy(room, entry.data(), entry.size());
    }
    const int row = Count();
    for (WordListListener* listener : listeners_) {
        listener->RowsAboutToBeInserted(row, row);
    }
    spans_.push_back({room, entry.size()});
    live_ += entry.size();
    for (WordListListener* listener : listeners_) {
        listener->RowsInserted();
    }
}

void WordList::AppendSharedAnew(const SharedText& text, std::string_view entry) {
    if (spans_.size() >= kMaxRows) {
        throw std::length_error("a word list holds at most INT_MAX rows");
    }
    spans_.Grow();
    if (shared_.empty() || shared_.back() != text) {
        shared_.push_back(text);  // entries come from one text in runs: one share a run
    }
    const int row = Count();
    for (WordListListener* listener : listeners_) {
        listener->RowsAboutToBeInserted(row, row);
    }
    spans_.push_back({const_cast<char*>(entry.data()), entry.size()});
    live_ += entry.size();
    for (WordListListener* listener : listeners_) {
        listener->RowsInserted();
    }
}

void WordList::Insert(int row, std::string_view entry) {
    assert(row >= 0 && row <= Count());
    if (spans_.size() >= kMaxRows) {
        throw std::length_error("a word list holds at most INT_MAX rows");
    }
    spans_.Grow();
    char* room = Allocate(entry.size());
    if (!entry.empty()) {
        std::memmove(room, entry.data(), entry.size());
    }
    for (WordListListener* listener : listeners_) {
        listener->RowsAboutToBeInserted(row, row);
    }
    spans_.insert(static_cast<std::size_t>(row), {room, entry.size()});
    live_ += entry.size();
    for (WordListListener* listener : listeners_) {
        listener->RowsInserted();
    }
}

void WordList::AppendAll(WordList&& other) {
    if (other.spans_.empty()) {
        return;
    }
    if (other.spans_.size() > kMaxRows - spans_.size()) {
        throw std::length_error("a word list holds at most INT_MAX rows");
    }
    const bool adopt = spans_.empty() && blocks_.empty();
    if (!adopt) {
        spans_.Reserve(spans_.size() + other.spans_.size());
        blocks_.reserve(blocks_.size() + other.blocks_.size());
        shared_.reserve(shared_.size() + other.shared_.size());
    }
    const int first = Count();
    const int last = first + other.Count() - 1;
    for (WordListListener* listener : listeners_) {
        listener->RowsAboutToBeInserted(first, last);
    }
    if (adopt) {
        std::vector<WordListListener*> listeners = std::move(listeners_);
        *this = std::move(other);
        listeners_ = std::move(listeners);
    } else {
        // The blocks come along as they are, so the other list's spans stay valid.
        for (std::size_t row = 0; row < other.spans_.size(); ++row) {
            spans_.push_back(other.spans_[row]);  // into the room reserved above
        }
        for (auto& block : other.blocks_) {
            blocks_.push_back(std::move(block));
        }
        for (auto& text : other.shared_) {
            shared_.push_back(std::move(text));
        }
        live_ += other.live_;
        garbage_ += other.garbage_ + other.freeSize_;
        other = WordList();
    }
    for (WordListListener* listener : listeners_) {
        listener->RowsInserted();
    }
}

void WordList::Replace(int row, std::string_view entry) {
    assert(row >= 0 && row < Count());
    Span& span = spans_[static_cast<std::size_t>(row)];
    char* target = span.data;
    if (entry.size() > span.size) {
        // Blocks never move, so `entry` stays valid even if it is some row's own text.
        target = Allocate(entry.size());
        garbage_ += span.size;
    } else {
        garbage_ += span.size - entry.size();
    }
    if (!entry.empty()) {
        std::memmove(target, entry.data(), entry.size());
    }
    live_ += entry.size();
    live_ -= span.size;
    span = {target, entry.size()};
    CompactIfWasteful();
    for (WordListListener* listener : listeners_) {
        listener->RowReplaced(row);
    }
}

void WordList::Remove(int row) {
    assert(row >= 0 && row < Count());
    for (WordListListener* listener : listeners_) {
        listener->RowsAboutToBeRemoved(row, row);
    }
    const std::size_t size = spans_[static_cast<std::size_t>(row)].size;
    garbage_ += size;
    live_ -= size;
    spans_.erase(static_cast<std::size_t>(row));
    CompactIfWasteful();
    for (WordListListener* listener : listeners_) {
        listener->RowsRemoved();
    }
}

void WordList::RemoveLast(int count) {
    assert(count >= 0 && count <= Count());
    if (count == 0) {
        return;
    }
    const int first = Count() - count;
    for (WordListListener* listener : listeners_) {
        listener->RowsAboutToBeRemoved(first, first + count - 1);
    }
    for (int i = 0; i < count; ++i) {
        const std::size_t last = spans_.size() - 1;
        const std::size_t size = spans_[last].size;
        garbage_ += size;
        live_ -= size;
        spans_.erase(last);
    }
    CompactIfWasteful();
    for (WordListListener* listener : listeners_) {
        listener->RowsRemoved();
    }
}

void WordList::Clear() {
    for (WordListListener* listener : listeners_) {
        listener->AboutToBeCleared();
    }
    std::vector<WordListListener*> listeners = std::move(listeners_);
    *this = WordList();
    listeners_ = std::move(listeners);
    for (WordListListener* listener : listeners_) {
        listener->Cleared();
    }
}

void WordList::Reserve(std::size_t entries, std::size_t bytes) {
    spans_.Reserve(entries);
    if (bytes > freeSize_) {
        Block block(NewBlock(bytes));
        if (!block) {
            throw std::bad_alloc();
        }
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back(std::move(block));
        garbage_ += freeSize_;
        free_ = blocks_.back().get();
        freeSize_ = bytes;
    }
}

void WordList::CompactIfWasteful() {
    // Copy the live text into one block once most of what is held is dead; amortised over the
    // edits that made it dead.
    if (garbage_ < 65536 || garbage_ < live_) {
        return;
    }
    Block packed(NewBlock(live_));
    if (!packed) {
        return;  // no room to compact into: keep the text where it is
    }
    char* out = packed.get();
    for (std::size_t row = 0; row < spans_.size(); ++row) {
        Span& span = spans_[row];
        if (span.size > 0) {
            std::memcpy(out, span.data, span.size);
        }
        span.data = out;
        out += span.size;
    }
    blocks_.clear();
    blocks_.push_back(std::move(packed));
    shared_.clear();
    free_ = nullptr;
    freeSize_ = 0;
    garbage_ = 0;
}
