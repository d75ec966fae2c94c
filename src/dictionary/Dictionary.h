#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "WordList.h"

// Index of a word list and of the tab page that shows it: 0 (13 letters) to 5 (3 letters).
using PageIndex = int;

inline constexpr int kPageCount = 6;

// The exact number of letters of the words of a page: 13, 11, 9, 7, 5 or 3.
int WordLength(PageIndex page);

// The page whose words have `length` letters, or nothing when no list has that length.
constexpr std::optional<PageIndex> PageIndexForWordLength(std::size_t length) {
    switch (length) {
        case 13:
            return 0;
        case 11:
            return 1;
        case 9:
            return 2;
        case 7:
            return 3;
        case 5:
            return 4;
        case 3:
            return 5;
        default:
            return std::nullopt;
    }
}

// Letter classes over Windows-1251 codes: upper case is 0xC0..0xDF ("А".."Я"),
// lower case 0xE0..0xFF ("а".."я"). "Ё" and "ё" are not letters here.
constexpr bool IsUpperLetter(unsigned char code) {
    return code >= 0xC0 && code <= 0xDF;
}
constexpr bool IsLetter(unsigned char code) {
    return code >= 0xC0;
}
// The codes a hint may hold: any but the control codes (below 0x20, and DEL), which would
// break the saved line or hide in it, and 0x98, which has no character.
constexpr bool IsHintCode(unsigned char code) {
    return code >= 0x20 && code != 0x7F && code != 0x98;
}

// An entry split at its first ";": the word before it and the hint after it. Without any ";"
// the word is empty and the hint is the whole entry.
struct SplitWord {
    std::string_view word;
    std::string_view hint;
};
SplitWord SplitEntry(std::string_view entry);

// word + ";" + hint.
WordEntry JoinEntry(std::string_view word, std::string_view hint);

// Everything the editor edits: six word lists and the unsaved-work flag.
class Dictionary {
public:
    Dictionary() = default;
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    WordList& List(PageIndex page) { return lists_.at(static_cast<std::size_t>(page)); }
    const WordList& List(PageIndex page) const { return lists_.at(static_cast<std::size_t>(page)); }

    int Count(PageIndex page) const { return List(page).Count(); }
    std::string_view Get(PageIndex page, int row) const { return List(page).Get(row); }
    void Append(PageIndex page, std::string_view entry) { List(page).Append(entry); }
    void Replace(PageIndex page, int row, std::string_view entry) {
        List(page).Replace(row, entry);
    }
    void Remove(PageIndex page, int row) { List(page).Remove(row); }

    // Empties the six lists in page order; leaves DictionaryChanged alone.
    void ClearAll();

    // True while there is work that a save has not yet stored.
    bool DictionaryChanged = false;

private:
    std::array<WordList, kPageCount> lists_;
};
