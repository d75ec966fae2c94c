#pragma once

#include <string>

#include "Dictionary.h"

// The dictionaries the save helper saves: `entries` entries on the 13-letter page. Variant 1
// has hints a byte longer than variant 0's, so that no entry and no file size is shared.
inline WordEntry HelperEntry(long i, int variant) {
    std::string word(13, '\xC0');
    word[static_cast<std::size_t>(i % 13)] = static_cast<char>(0xC0 + i % 32);
    return JoinEntry(word, std::string(static_cast<std::size_t>(40 + variant), "hi"[variant % 2]));
}

inline void FillHelperDictionary(Dictionary& dictionary, long entries, int variant) {
    for (long i = 0; i < entries; ++i) {
        dictionary.Append(0, HelperEntry(i, variant));
    }
}
