/*
 * Tallies the words before the semicolon in a list's entries, in a hash table filled by batches,
 * and answers from it or, when it can't serve, by comparing entry by entry.
 */
#include "RepeatCounter.h"

#include <array>
#include <optional>

#include "Dictionary.h"

void RepeatCounter::Prepare() {
    counts_ = {};
    counts_.Reserve(static_cast<std::size_t>(list_.Count()));
    // The page read in order (ForEach, the quick way through it), its words inserted a batch
    // at a time.
    std::array<std::optional<PackedWord>, 256> words;
    std::size_t held = 0;
    const auto insert = [&] {
        counts_.InsertBatch(
            held, [&](std::size_t i) { return words[i]; }, [](std::size_t) { return 1u; },
            [](std::size_t, auto count, bool inserted) {
                // A new word already starts at 1, so only one met before is raised: three equal
                // entries give 1, 2, 3.
                if (count && !inserted) {
                    count->Set(count->Get() + 1);
                }
            });
        held = 0;
    };
    list_.ForEach([&](int row, std::string_view entry) {
        // The size test comes first, so that the index stays inside the entry; with length 3 the
        // semicolon must be at index 3.
        if (row != exceptRow_ && entry.size() > length_ && entry[length_] == ';') {
            words[held++] = PackWord(entry.substr(0, length_));
            if (held == words.size()) {
                insert();
            }
        }
    });
    // The last batch is seldom full and would otherwise be lost.
    insert();
    preparedRows_ = list_.Count();
}

int RepeatCounter::Count(std::string_view word) const {
    // A word of another length, or one that can't be packed, has no key and takes the scan below.
    const std::optional<PackedWord> packed = word.size() == length_ ? PackWord(word) : std::nullopt;
    if (packed && preparedRows_ == list_.Count()) {
        return static_cast<int>(counts_.Find(*packed).value_or(0));
    }
    int count = 0;
    list_.ForEach([&](int row, std::string_view entry) {
        count += row != exceptRow_ && entry.size() > word.size() && entry[word.size()] == ';' &&
                         entry.substr(0, word.size()) == word
                     ? 1
                     : 0;
    });
    return count;
}
