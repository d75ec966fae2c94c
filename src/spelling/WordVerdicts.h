#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Dictionary.h"
#include "PackedWordTable.h"

// What the spelling check said of each word of one length: a table of the words packed
// (PackedWordTable), 10 bytes a slot, so that a million words cost a million probes and about
// 21 MB.
class WordVerdicts {
public:
    // For words of `length` letters, 1 to 13.
    explicit WordVerdicts(std::size_t length) : length_(length) {}

    // Keeps a word's verdict; a word that is no word of upper-case letters of this length is
    // never kept.
    void Set(std::string_view word, bool known);
    // Looks up `count` words at once: out[i] is kUnknownWord, kKnownWord or kUnjudged (never
    // judged, or not such a word) for words[i]. The look-ups overlap their trips to memory: at
    // a million words several times quicker than one after another.
    static constexpr std::uint8_t kUnknownWord = 0, kKnownWord = 1, kUnjudged = 2;
    void FindBatch(const std::string_view* words, std::size_t count, std::uint8_t* out) const;
    // Room for `more` words more without growing (growing moves every word kept).
    void Reserve(std::size_t more) { verdicts_.Reserve(verdicts_.Size() + more); }
    std::size_t Size() const { return verdicts_.Size(); }

private:
    // The word packed, when it is one of upper-case letters of this table's length.
    std::optional<PackedWord> Pack(std::string_view word) const;

    std::size_t length_;
    PackedWordTable<std::uint8_t> verdicts_;  // kUnknownWord or kKnownWord
};
