/*
 * Maps pages to word lengths, splits and joins entries at the semicolon, and unpacks words packed
 * by PackWord().
 */
#include "Dictionary.h"

namespace {
// Must stay the inverse of PageIndexForWordLength().
constexpr std::array<int, kPageCount> kWordLengths = {13, 11, 9, 7, 5, 3};
}  // namespace

int WordLength(PageIndex page) {
    // at() throws for a page outside 0 to 5.
    return kWordLengths.at(static_cast<std::size_t>(page));
}

SplitWord SplitEntry(std::string_view entry) {
    const std::size_t semicolon = entry.find(';');
    if (semicolon == std::string_view::npos) {
        return {std::string_view(), entry};
    }
    // Later semicolons stay in the hint: "A;b;c" gives "A" and "b;c".
    return {entry.substr(0, semicolon), entry.substr(semicolon + 1)};
}

WordEntry JoinEntry(std::string_view word, std::string_view hint) {
    WordEntry entry;
    entry.reserve(word.size() + 1 + hint.size());
    entry.append(word);
    entry.push_back(';');
    entry.append(hint);
    return entry;
}

void Dictionary::ClearAll() {
    for (WordList& list : lists_) {
        list.Clear();
    }
}

std::string UnpackWord(PackedWord packed, std::size_t length) {
    std::string word(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // Twelve letters fill 60 bits of the key: for i = 1, a key of 96 gives 96 >> 5 = 3, code
        // 0xC3.
        const unsigned letter = i < 12 ? (packed.key >> (5 * i)) & 31 : packed.tail;
        word[i] = static_cast<char>(0xC0 + letter);
    }
    return word;
}
