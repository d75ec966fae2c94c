/*
 * Set and FindBatch both pass words through Pack, so one it refuses is never stored and reads back
 * as kUnjudged.
 */
#include "WordVerdicts.h"

std::optional<PackedWord> WordVerdicts::Pack(std::string_view word) const {
    // The size test alone would let an empty word through when length_ is 0.
    if (word.size() != length_ || length_ == 0) {
        return std::nullopt;
    }
    return PackWord(word);
}

void WordVerdicts::FindBatch(const std::string_view* words, std::size_t count,
                             std::uint8_t* out) const {
    verdicts_.FindBatch(
        count, [&](std::size_t i) { return Pack(words[i]); },
        [&](std::size_t i, std::optional<std::uint8_t> verdict) {
            out[i] = verdict.value_or(kUnjudged);
        });
}

void WordVerdicts::Set(std::string_view word, bool known) {
    if (const std::optional<PackedWord> packed = Pack(word)) {
        const std::uint8_t verdict = known ? kKnownWord : kUnknownWord;
        const auto [kept, inserted] = verdicts_.Insert(*packed, verdict);
        // A word judged before keeps its slot, and the latest verdict replaces the old.
        if (!inserted) {
            kept.Set(verdict);
        }
    }
}
