#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Dictionary.h"

// What the spelling check said of each word of one length: a flat hash table of words of
// upper-case letters packed 5 bits a letter, 9 bytes a word, so that a million words cost a
// million probes and about 18 MB.
class WordVerdicts {
public:
    // For words of `length` letters, 1 to 13.
    explicit WordVerdicts(std::size_t length);

    // Keeps a word's verdict; a word that is no word of upper-case letters of this length is
    // never kept.
    void Set(std::string_view word, bool known);
    // Looks up `count` words at once: out[i] is kUnknownWord, kKnownWord or kUnjudged (never
    // judged, or not such a word) for words[i]. The look-ups overlap their trips to memory: at
    // a million words several times quicker than one after another.
    static constexpr std::uint8_t kUnknownWord = 0, kKnownWord = 1, kUnjudged = 2;
    void FindBatch(const std::string_view* words, std::size_t count, std::uint8_t* out) const;
    // Room for `more` words more without growing (growing moves every word kept).
    void Reserve(std::size_t more);
    std::size_t Size() const { return used_; }

private:
    static constexpr std::size_t kNoSlot = ~std::size_t{0};
    // The word packed, when it is one of upper-case letters of this table's length.
    std::optional<PackedWord> Pack(std::string_view word) const;
    // The word's home slot, and the slot that holds it or the empty one where it would go.
    std::size_t Start(const PackedWord& packed) const;
    std::size_t Probe(const PackedWord& packed, std::size_t at) const;
    std::size_t Slot(const PackedWord& packed) const { return Probe(packed, Start(packed)); }
    void Rehash(std::size_t slots);

    // A slot's tag: 0 empty, else kUsed | known << 5 | the 13th letter.
    static constexpr std::uint8_t kUsed = 0x80;
    static constexpr std::uint8_t kKnown = 0x20;

    std::size_t length_;
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint8_t> tags_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
};
