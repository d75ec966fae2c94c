#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// What the spelling check said of each word of one length: a flat hash table of words of
// upper-case letters packed 5 bits a letter, 9 bytes a word, so that a million words cost a
// million probes and about 18 MB.
class WordVerdicts {
public:
    // For words of `length` letters, 1 to 13.
    explicit WordVerdicts(std::size_t length);

    // Whether the word is known; nothing when it was never judged, or is no word of upper-case
    // letters of this length (such a word is never kept).
    std::optional<bool> Find(std::string_view word) const;
    void Set(std::string_view word, bool known);
    std::size_t Size() const { return used_; }
    std::size_t Length() const { return length_; }

private:
    struct Packed {
        std::uint64_t key;  // the first 12 letters
        std::uint8_t tail;  // the 13th letter
    };
    std::optional<Packed> Pack(std::string_view word) const;
    std::size_t Slot(const Packed& packed) const;
    void Grow();

    // A slot's tag: 0 empty, else kUsed | known << 5 | the 13th letter.
    static constexpr std::uint8_t kUsed = 0x80;
    static constexpr std::uint8_t kKnown = 0x20;

    std::size_t length_;
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint8_t> tags_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
};
