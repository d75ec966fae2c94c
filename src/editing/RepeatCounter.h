#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "PackedWordTable.h"
#include "WordList.h"

// Counts a page's entries that hold a word, but the one at `exceptRow`, for the word dialog's
// note «уже есть: N». Until prepared each count reads the whole page; once prepared it is a
// look-up in a table of the page's words and their counts, built in one pass.
class RepeatCounter {
public:
    // `list` is the page, whose words have `length` letters; it must outlive the counter.
    RepeatCounter(const WordList& list, std::size_t length, int exceptRow)
        : list_(list), length_(length), exceptRow_(exceptRow) {}
    RepeatCounter(const RepeatCounter&) = delete;
    RepeatCounter& operator=(const RepeatCounter&) = delete;

    // Reads the page into the table. A page that changes later is counted the slow way again,
    // whenever its number of rows tells so.
    void Prepare();
    int Count(std::string_view word) const;

private:
    const WordList& list_;
    std::size_t length_;
    int exceptRow_;
    int preparedRows_ = -1;  // the page's rows when prepared; -1: not prepared
    PackedWordTable<std::uint32_t> counts_;
};
