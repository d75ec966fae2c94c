#pragma once

#include <cstddef>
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
// The entries share one byte buffer, so that a list of a million entries costs little more
// than its text and appending never allocates per entry. A view returned by Get() is valid
// until the list is next changed.
class WordList {
public:
    WordList() = default;
    WordList(const WordList&) = delete;
    WordList& operator=(const WordList&) = delete;
    WordList(WordList&&) noexcept;
    WordList& operator=(WordList&&) noexcept;

    // Number of rows.
    int Count() const { return static_cast<int>(spans_.size()); }
    // The entry at a row, 0 <= row < Count().
    std::string_view Get(int row) const;
    // Appends an entry at the end; amortised O(length of the entry).
    void Append(std::string_view entry);
    // Moves every entry of `other` to the end of this list, leaving `other` empty;
    // the listener hears of them as one inserted range.
    void AppendAll(WordList&& other);
    // Replaces the entry at a row; the row keeps its place.
    void Replace(int row, std::string_view entry);
    // Removes the entry at a row; the rows after it move up by one.
    void Remove(int row);
    // Removes every entry.
    void Clear();

    // Reserves room for `entries` entries holding `bytes` bytes in all.
    void Reserve(std::size_t entries, std::size_t bytes);

    // The one listener of this list, or nullptr; the list does not own it.
    void SetListener(WordListListener* listener) { listener_ = listener; }

private:
    struct Span {
        std::size_t offset;
        std::size_t size;
    };
    void AppendBytes(std::string_view entry);
    void CompactIfWasteful();

    std::vector<char> bytes_;
    std::vector<Span> spans_;
    std::size_t garbage_ = 0;  // bytes of bytes_ that no span refers to any more
    WordListListener* listener_ = nullptr;
};
