#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// A word of upper-case letters packed 5 bits a letter, the first 12 in `key` and a 13th in
// `tail`: a word in nine bytes, for tables of many words of one length (words of different
// lengths may pack alike).
struct PackedWord {
    std::uint64_t key = 0;
    std::uint8_t tail = 0;
    bool operator==(const PackedWord&) const = default;
};
// The packed word; nothing for a word longer than 13 letters or holding other codes.
constexpr std::optional<PackedWord> PackWord(std::string_view word) {
    if (word.size() > 13) {
        return std::nullopt;
    }
    PackedWord packed;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const auto code = static_cast<unsigned char>(word[i]);
        if (!IsUpperLetter(code)) {
            return std::nullopt;
        }
        if (i < 12) {
            packed.key |= std::uint64_t{code - 0xC0u} << (5 * i);
        } else {
            packed.tail = static_cast<std::uint8_t>(code - 0xC0u);
        }
    }
    return packed;
}
// The word of `length` letters that packs so.
std::string UnpackWord(PackedWord packed, std::size_t length);
// A hash of a packed word, its bits well mixed, for tables addressed by its low bits.
constexpr std::size_t HashPackedWord(PackedWord packed) {
    const std::uint64_t mixed =
        (packed.key ^ (std::uint64_t{packed.tail} << 59) ^ (packed.key >> 29)) *
        0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mixed ^ (mixed >> 32));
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

// Everything the editor edits: six word lists.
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

    // Empties the six lists in page order.
    void ClearAll();

private:
    std::array<WordList, kPageCount> lists_;
};
