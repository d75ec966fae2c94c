#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One entry of a word list: the word, ";", then the hint, as Windows-1251 bytes.
using WordEntry = std::string;

// Told about every change of a WordList, so that a view can follow it row by row.
// The "About" calls come before the list changes, the others after it.
class WordListListener {
public:
    virtual ~WordListListener() = default;
    virtual void RowsAboutToBeInserted(int first, int last) = 0;
    virtual void RowsInserted() = 0;
    virtual void RowReplaced(int row) = 0;
    virtual void RowsAboutToBeRemoved(int first, int last) = 0;
    virtual void RowsRemoved() = 0;
    virtual void AboutToBeCleared() = 0;
    virtual void Cleared() = 0;
};

// An ordered list of entries in insertion order; duplicates are allowed.
//
// The entries' bytes live in a few large blocks that never move, so that a list of a million
// entries costs little more than its text, appending allocates only now and then, and no
// growth ever copies text; those of a file read whole stay in its text, which the lists share
// (AppendShared). A view returned by Get() is valid until the list is next changed.
class WordList {
public:
    WordList() = default;
    WordList(const WordList&) = delete;
    WordList& operator=(const WordList&) = delete;
    WordList(WordList&& other) noexcept { *this = std::move(other); }
    WordList& operator=(WordList&& other) noexcept;

    // The most rows a list holds: views and models address rows as int.
    static constexpr std::size_t kMaxRows = INT_MAX;

    // Number of rows; never more than kMaxRows, so it always fits.
    int Count() const { return static_cast<int>(spans_.size()); }
    // The entry at a row, 0 <= row < Count().
    std::string_view Get(int row) const;
    // Calls f(row, entry) for every row in order: the quick way through a whole list, a
    // chunk of rows at a time.
    template <class F>
    void ForEach(F&& f) const {
        spans_.ForEach([&f](std::size_t row, const Span& span) {
            f(static_cast<int>(row), std::string_view(span.data, span.size));
        });
    }
    // Appends an entry at the end; amortised O(length of the entry). Throws std::bad_alloc
    // when memory runs out and std::length_error when the list holds kMaxRows already; the
    // list and its listener are then as they were.
    void Append(std::string_view entry);
    // Text that lists hold entries in where it lies, shared among them and freed with the last
    // share: a small file read whole keeps its entries in the bytes it was read into.
    using SharedText = std::shared_ptr<char[]>;
    // Appends an entry whose bytes lie in `text`, which they stay in: the list keeps a share of
    // `text` and never writes outside the entry's own bytes. Throws as Append() does, and then
    // changes nothing.
    void AppendShared(const SharedText& text, std::string_view entry) {
        // Inline for the common case, a row of a file being read: no listener, room for its
        // span, the same text as the row before.
        if (listeners_.empty() && spans_.HasRoom() && spans_.size() < kMaxRows &&
            !shared_.empty() && shared_.back() == text) {
            spans_.push_back({const_cast<char*>(entry.data()), entry.size()});
            live_ += entry.size();
            return;
        }
        AppendSharedAnew(text, entry);
    }
    // Moves every entry of `other` to the end of this list, leaving `other` empty;
    // the listener hears of them as one inserted range. Throws as Append() does, and then
    // changes neither list.
    void AppendAll(WordList&& other);
    // Inserts an entry so that it is at `row`, 0 <= row <= Count(); the rows from there on
    // move down by one. Throws as Append() does, and then changes nothing.
    void Insert(int row, std::string_view entry);
    // Replaces the entry at a row; the row keeps its place.
    void Replace(int row, std::string_view entry);
    // Removes the entry at a row; the rows after it move up by one. Costs about the same at
    // any row of any list: a few thousand steps at most.
    void Remove(int row);
    // Removes the last `count` rows, 0 <= count <= Count(); the listeners hear of them as one
    // removed range.
    void RemoveLast(int count);
    // Removes every entry.
    void Clear();

    // Reserves room for `entries` entries holding `bytes` bytes in all.
    void Reserve(std::size_t entries, std::size_t bytes);

    // Every listener hears of every change, in the order they were added; the list does not
    // own them. Removing one leaves the others listening.
    // Listening changes nothing of the list, so a const list takes listeners too.
    void AddListener(WordListListener* listener) const;
    void RemoveListener(WordListListener* listener) const;

private:
    struct Span {
        char* data;
        std::size_t size;
    };
    // The rows' spans in chunks of a fixed size, each a ring: reaching a row costs a shift and
    // a mask, and an insert or removal anywhere moves at most one chunk's spans and one span
    // of each later chunk (a tiered vector), never the whole list.
    class SpanTable {
    public:
        static constexpr std::size_t kChunkBits = 12;
        static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;
        static constexpr std::size_t kMask = kChunk - 1;

        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        Span& operator[](std::size_t row) {
            const std::size_t chunk = row >> kChunkBits;
            return chunks_[chunk][(heads_[chunk] + row) & kMask];
        }
        const Span& operator[](std::size_t row) const {
            const std::size_t chunk = row >> kChunkBits;
            return chunks_[chunk][(heads_[chunk] + row) & kMask];
        }
        template <class F>
        void ForEach(F&& f) const {
            for (std::size_t chunk = 0, row = 0; row < size_; ++chunk) {
                const Span* spans = chunks_[chunk].get();
                const std::size_t head = heads_[chunk];
                const std::size_t end = std::min(size_, row + kChunk);
                for (std::size_t i = 0; row < end; ++i, ++row) {
                    f(row, spans[(head + i) & kMask]);
                }
            }
        }
        // True when the next push_back() or insert() has room without Grow().
        bool HasRoom() const { return size_ < chunks_.size() * kChunk; }
        // Makes room for one more span, so that the next push_back() or insert() can't fail.
        void Grow();
        // Room for `count` spans in all, allocated now.
        void Reserve(std::size_t count);
        void push_back(Span span) {  // into room made by Grow() or Reserve()
            (*this)[size_] = span;
            ++size_;
        }
        void insert(std::size_t row, Span span);  // the same
        void erase(std::size_t row);
        void clear();

    private:
        std::vector<std::unique_ptr<Span[]>> chunks_;
        std::vector<std::size_t> heads_;  // the ring position of each chunk's first span
        std::size_t size_ = 0;
    };

    void AppendSharedAnew(const SharedText& text, std::string_view entry);
    // Room for `size` bytes that stays where it is.
    char* Allocate(std::size_t size);
    void CompactIfWasteful();

    struct FreeBlock {
        void operator()(char* block) const;
    };
    using Block = std::unique_ptr<char, FreeBlock>;
    std::vector<Block> blocks_;
    std::vector<SharedText> shared_;  // the shared text that spans may lie in
    char* free_ = nullptr;            // the unused end of the newest block
    std::size_t freeSize_ = 0;
    std::size_t nextBlock_ = 4096;
    SpanTable spans_;
    std::size_t live_ = 0;     // bytes that spans refer to
    std::size_t garbage_ = 0;  // bytes of blocks that no span refers to any more
    mutable std::vector<WordListListener*> listeners_;
};
