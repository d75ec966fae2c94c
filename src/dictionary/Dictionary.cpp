#include "Dictionary.h"

namespace {
constexpr std::array<int, kPageCount> kWordLengths = {13, 11, 9, 7, 5, 3};
}  // namespace

int WordLength(PageIndex page) {
    return kWordLengths.at(static_cast<std::size_t>(page));
}

std::optional<PageIndex> PageIndexForWordLength(std::size_t length) {
    // Indexed by length; -1 where no list has that length.
    static constexpr std::array<signed char, 14> kPages = {-1, -1, -1, 5,  -1, 4,  -1,
                                                           3,  -1, 2,  -1, 1,  -1, 0};
    if (length >= kPages.size() || kPages[length] < 0) {
        return std::nullopt;
    }
    return kPages[length];
}

SplitWord SplitEntry(std::string_view entry) {
    const std::size_t semicolon = entry.find(';');
    if (semicolon == std::string_view::npos) {
        return {std::string_view(), entry};
    }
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
