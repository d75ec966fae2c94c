#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "Dictionary.h"

// A flat hash table of packed words (PackWord), each with a small value: open addressing,
// linear probing, never more than half full. Each slot has a tag byte, in an array of its own,
// and a record of eight bytes of word and the value's bytes, without padding: a word with a
// one-byte value costs 10 bytes a slot, so a million words about 21 MB. The tags hold a few
// bits of each word's hash, so that most probes of other words, and of empty slots, read the
// small array of tags only; a word found costs one trip to its record. Words of different
// lengths may pack alike: a table holds words of one length.
//
// `Value` is any trivially copyable type; values are read and written by copy, as a record
// holds them unaligned. Header only: every user has a value type of its own.
template <typename Value>
class PackedWordTable {
    static_assert(std::is_trivially_copyable_v<Value>);

public:
    // A kept word's value, read and written in place; good until the table next grows.
    class ValueRef {
    public:
        Value Get() const {
            Value value;
            std::memcpy(&value, at_, sizeof(Value));
            return value;
        }
        void Set(const Value& value) const { std::memcpy(at_, &value, sizeof(Value)); }

    private:
        friend class PackedWordTable;
        explicit ValueRef(unsigned char* at) : at_(at) {}
        unsigned char* at_;
    };
    struct Inserted {
        ValueRef value;
        bool inserted;  // the word was not kept before
    };

    // The number of words kept.
    std::size_t Size() const { return size_; }

    // Room for `words` words in all without growing (growing moves every word kept).
    void Reserve(std::size_t words) {
        const std::size_t slotCount = SlotsFor(words);
        if (slotCount > tags_.size()) {
            Rehash(slotCount);
        }
    }

    // The value kept for `word`, or nothing.
    std::optional<Value> Find(PackedWord word) const {
        if (size_ == 0) {
            return std::nullopt;
        }
        const Key key = KeyOf(word);
        return ValueAt(Probe(key, key.hash & mask_));
    }

    // Keeps `word` with `value` unless it is kept already; either way the value it now has,
    // in place. `word` is one that PackWord made (60 bits of key, a tail below 32).
    Inserted Insert(PackedWord word, const Value& value) {
        assert(word.key >> 60 == 0 && word.tail < 32);
        if (tags_.empty()) {
            Rehash(SlotsFor(1));
        }
        const Key key = KeyOf(word);
        std::size_t at = Probe(key, key.hash & mask_);
        const bool inserted = tags_[at] == 0;
        if (inserted) {
            if ((size_ + 1) * 2 > tags_.size()) {
                Rehash(tags_.size() * 2);
                at = Probe(key, key.hash & mask_);
            }
            ++size_;
            tags_[at] = key.tag;
            std::memcpy(Record(at), &key.bits, sizeof key.bits);
            std::memcpy(Record(at) + kValueAt, &value, sizeof(Value));
        }
        return {ValueRef(Record(at) + kValueAt), inserted};
    }

    // Looks up `count` words: `wordAt(i)` gives the i-th as a std::optional<PackedWord> (a word
    // that is nothing is never found), and `found(i, std::optional<Value>)` takes what is kept
    // for it, i in order. The home slots of a group of words are all asked of memory before
    // any is read, so that their trips overlap: at a million words about twice as quick as
    // Find after Find, more where getting each word costs more.
    template <typename WordAt, typename Found>
    void FindBatch(std::size_t count, WordAt&& wordAt, Found&& found) const {
        Key keys[kGroup];
        bool asked[kGroup];
        for (std::size_t base = 0; base < count; base += kGroup) {
            const std::size_t n = std::min(kGroup, count - base);
            for (std::size_t i = 0; i < n; ++i) {
                const std::optional<PackedWord> word = wordAt(base + i);
                asked[i] = word && size_ != 0;
                if (asked[i]) {
                    keys[i] = KeyOf(*word);
                    Prefetch(keys[i].hash & mask_);
                }
            }
            for (std::size_t i = 0; i < n; ++i) {
                found(base + i, asked[i] ? ValueAt(Probe(keys[i], keys[i].hash & mask_))
                                         : std::optional<Value>());
            }
        }
    }

    // Insert for `count` words, their trips to memory overlapped as FindBatch's: `wordAt(i)`
    // gives the i-th as a std::optional<PackedWord>, `valueAt(i)` the value it is kept with if
    // it is new, and `done(i, std::optional<ValueRef>, inserted)` takes what Insert gives (for
    // a word that is nothing: nothing, false), i in order. A ValueRef is good only during its
    // call to `done`.
    template <typename WordAt, typename ValueAt, typename Done>
    void InsertBatch(std::size_t count, WordAt&& wordAt, ValueAt&& valueAt, Done&& done) {
        std::optional<PackedWord> words[kGroup];
        for (std::size_t base = 0; base < count; base += kGroup) {
            const std::size_t n = std::min(kGroup, count - base);
            for (std::size_t i = 0; i < n; ++i) {
                words[i] = wordAt(base + i);
                if (words[i] && !tags_.empty()) {
                    Prefetch(HashPackedWord(*words[i]) & mask_);
                }
            }
            // Should the table grow on the way, the rest of the group costs a trip each.
            for (std::size_t i = 0; i < n; ++i) {
                if (words[i]) {
                    const Inserted kept = Insert(*words[i], valueAt(base + i));
                    done(base + i, std::optional<ValueRef>(kept.value), kept.inserted);
                } else {
                    done(base + i, std::optional<ValueRef>(), false);
                }
            }
        }
    }

    // Calls f(word, value) for each word kept, in no particular order.
    template <typename F>
    void ForEach(F&& f) const {
        for (std::size_t at = 0; at < tags_.size(); ++at) {
            if (tags_[at] != 0) {
                Value value;
                std::memcpy(&value, Record(at) + kValueAt, sizeof(Value));
                f(WordOf(Record(at), tags_[at]), value);
            }
        }
    }

private:
    // A word as the table keeps it: its key with the tail's low four bits above the 60 bits
    // of letters, and a tag of kUsed, the tail's fifth bit and six bits of the hash.
    struct Key {
        std::uint64_t bits;
        std::size_t hash;
        unsigned char tag;
    };
    static constexpr unsigned char kUsed = 0x80;
    static constexpr unsigned char kTailBit = 0x40;
    static constexpr std::uint64_t kLetters = (std::uint64_t{1} << 60) - 1;
    static constexpr std::size_t kValueAt = 8;
    static constexpr std::size_t kRecord = 8 + sizeof(Value);
    static constexpr std::size_t kFewestSlots = 16;
    // The words of a batch asked of memory at once: more than the processor's own look-ahead
    // reaches, as measured.
    static constexpr std::size_t kGroup = 64;

    static Key KeyOf(PackedWord word) {
        const std::size_t hash = HashPackedWord(word);
        return {word.key | std::uint64_t{word.tail & 0xFu} << 60, hash,
                static_cast<unsigned char>(kUsed | ((word.tail & 0x10) ? kTailBit : 0) |
                                           ((hash >> 58) & 0x3F))};
    }
    static PackedWord WordOf(const unsigned char* record, unsigned char tag) {
        std::uint64_t bits;
        std::memcpy(&bits, record, sizeof bits);
        return {bits & kLetters,
                static_cast<std::uint8_t>((bits >> 60) | ((tag & kTailBit) ? 0x10 : 0))};
    }
    // The fewest slots, a power of two, that hold `words` words at most half full.
    static std::size_t SlotsFor(std::size_t words) {
        std::size_t slotCount = kFewestSlots;
        while (slotCount / 2 < words) {
            slotCount *= 2;
        }
        return slotCount;
    }

    unsigned char* Record(std::size_t at) { return records_.data() + at * kRecord; }
    const unsigned char* Record(std::size_t at) const { return records_.data() + at * kRecord; }

    // Asks for a slot's tag and record (both its ends: it may straddle two cache lines)
    // without waiting for them, where the compiler can; a hint only.
    void Prefetch(std::size_t at) const {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(&tags_[at]);
        __builtin_prefetch(Record(at));
        __builtin_prefetch(Record(at) + kRecord - 1);
#else
        (void)at;
#endif
    }
    // The slot from `at` on that holds `key`, or the empty one where it would go.
    std::size_t Probe(const Key& key, std::size_t at) const {
        while (tags_[at] != 0) {
            if (tags_[at] == key.tag) {
                std::uint64_t bits;
                std::memcpy(&bits, Record(at), sizeof bits);
                if (bits == key.bits) {
                    break;
                }
            }
            at = (at + 1) & mask_;
        }
        return at;
    }
    std::optional<Value> ValueAt(std::size_t at) const {
        if (tags_[at] == 0) {
            return std::nullopt;
        }
        Value value;
        std::memcpy(&value, Record(at) + kValueAt, sizeof(Value));
        return value;
    }

    void Rehash(std::size_t slotCount) {
        std::vector<unsigned char> tags(slotCount, 0);
        std::vector<unsigned char> records(slotCount * kRecord);
        tags.swap(tags_);
        records.swap(records_);
        mask_ = slotCount - 1;
        for (std::size_t from = 0; from < tags.size(); ++from) {
            if (tags[from] != 0) {
                const PackedWord word = WordOf(records.data() + from * kRecord, tags[from]);
                std::size_t at = HashPackedWord(word) & mask_;
                while (tags_[at] != 0) {
                    at = (at + 1) & mask_;
                }
                tags_[at] = tags[from];
                std::memcpy(Record(at), records.data() + from * kRecord, kRecord);
            }
        }
    }

    std::vector<unsigned char> tags_;     // a slot's tag; 0: empty
    std::vector<unsigned char> records_;  // a slot's key bits, then its value
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};
