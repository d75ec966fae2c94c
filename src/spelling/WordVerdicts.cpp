#include "WordVerdicts.h"

#include <algorithm>

WordVerdicts::WordVerdicts(std::size_t length) : length_(length) {
    keys_.assign(64, 0);
    tags_.assign(64, 0);
    mask_ = 63;
}

std::optional<PackedWord> WordVerdicts::Pack(std::string_view word) const {
    if (word.size() != length_ || length_ == 0) {
        return std::nullopt;
    }
    return PackWord(word);
}

std::size_t WordVerdicts::Start(const PackedWord& packed) const {
    return HashPackedWord(packed) & mask_;
}

std::size_t WordVerdicts::Probe(const PackedWord& packed, std::size_t at) const {
    while (tags_[at] != 0 && (keys_[at] != packed.key || (tags_[at] & 0x1F) != packed.tail)) {
        at = (at + 1) & mask_;
    }
    return at;
}

void WordVerdicts::FindBatch(const std::string_view* words, std::size_t count,
                             std::uint8_t* out) const {
    constexpr std::size_t kGroup = 16;
    PackedWord packed[kGroup];
    std::size_t homes[kGroup];
    for (std::size_t base = 0; base < count; base += kGroup) {
        const std::size_t n = std::min(kGroup, count - base);
        for (std::size_t i = 0; i < n; ++i) {
            const std::optional<PackedWord> p = Pack(words[base + i]);
            homes[i] = p ? Start(*p) : kNoSlot;
            if (p) {
                packed[i] = *p;
                __builtin_prefetch(&keys_[homes[i]]);
                __builtin_prefetch(&tags_[homes[i]]);
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t tag = homes[i] == kNoSlot ? 0 : tags_[Probe(packed[i], homes[i])];
            out[base + i] = tag == 0 ? kUnjudged : (tag & kKnown) ? kKnownWord : kUnknownWord;
        }
    }
}

void WordVerdicts::Set(std::string_view word, bool known) {
    const std::optional<PackedWord> packed = Pack(word);
    if (!packed) {
        return;
    }
    std::size_t at = Slot(*packed);
    if (tags_[at] == 0) {
        if ((used_ + 1) * 2 > keys_.size()) {
            Rehash(keys_.size() * 2);
            at = Slot(*packed);
        }
        ++used_;
        keys_[at] = packed->key;
    }
    tags_[at] = static_cast<std::uint8_t>(kUsed | (known ? kKnown : 0) | packed->tail);
}

void WordVerdicts::Reserve(std::size_t more) {
    std::size_t slots = keys_.size();
    while ((used_ + more) * 2 > slots) {
        slots *= 2;
    }
    if (slots != keys_.size()) {
        Rehash(slots);
    }
}

void WordVerdicts::Rehash(std::size_t slots) {
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<std::uint8_t> tags = std::move(tags_);
    keys_.assign(slots, 0);
    tags_.assign(slots, 0);
    mask_ = slots - 1;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (tags[i] != 0) {
            const std::size_t at = Slot({keys[i], static_cast<std::uint8_t>(tags[i] & 0x1F)});
            keys_[at] = keys[i];
            tags_[at] = tags[i];
        }
    }
}
