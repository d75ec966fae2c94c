#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Dictionary.h"
#include "PackedWordTable.h"

namespace {

// A value of the kind tvgtool's repeat finder keeps: padded, twelve bytes of it used.
struct Lines {
    std::int64_t firstLine;
    std::uint32_t group;
    bool operator==(const Lines&) const = default;
};

template <typename Value>
Value MakeValue(std::uint64_t n) {
    if constexpr (std::is_same_v<Value, Lines>) {
        return {static_cast<std::int64_t>(n) - (1LL << 40), static_cast<std::uint32_t>(n * 7)};
    } else {
        return static_cast<Value>(n);
    }
}

std::string RandomWord(std::mt19937_64& random, std::size_t length, unsigned letters) {
    std::string word(length, '\0');
    for (char& letter : word) {
        letter = static_cast<char>(0xC0 + random() % letters);
    }
    return word;
}

// A table and a std::map of the same words side by side, the table checked against the map.
template <typename Value>
class Twin {
public:
    explicit Twin(std::size_t length) : length_(length) {}

    // Insert-or-get, and with `replace` a new value through the reference it gives.
    void Insert(const std::string& word, Value value, bool replace = false) {
        const auto [ref, inserted] = table.Insert(*PackWord(word), value);
        const auto [at, mapInserted] = map.try_emplace(word, value);
        ASSERT_EQ(inserted, mapInserted) << Hex(word);
        ASSERT_EQ(ref.Get(), at->second) << Hex(word);
        if (replace) {
            const Value other = MakeValue<Value>(map.size() * 31 + 5);
            ref.Set(other);
            at->second = other;
        }
    }

    // Size, every word by Find, nothing more by ForEach, and `absent` words not found; then
    // all of them again, and words that are nothing, by FindBatch.
    void Check(const std::vector<std::string>& absent) const {
        ASSERT_EQ(table.Size(), map.size());
        std::map<std::string, Value> listed;
        table.ForEach([&](PackedWord word, Value value) {
            EXPECT_TRUE(listed.emplace(UnpackWord(word, length_), value).second);
        });
        ASSERT_EQ(listed, map);
        std::vector<std::optional<PackedWord>> asked;
        std::vector<std::optional<Value>> expected;
        for (const auto& [word, value] : map) {
            ASSERT_EQ(table.Find(*PackWord(word)), value) << Hex(word);
            asked.push_back(PackWord(word));
            expected.push_back(value);
        }
        for (const std::string& word : absent) {
            if (!map.count(word)) {
                ASSERT_EQ(table.Find(*PackWord(word)), std::nullopt) << Hex(word);
                asked.push_back(PackWord(word));
                expected.push_back(std::nullopt);
            }
        }
        // Interleaved, and an odd count: groups end part way.
        std::mt19937_64 random(asked.size());
        for (std::size_t i = 0; i < asked.size(); i += 1 + random() % 40) {
            asked.insert(asked.begin() + static_cast<std::ptrdiff_t>(i), std::nullopt);
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(i), std::nullopt);
        }
        std::vector<std::optional<Value>> found;
        std::size_t next = 0;
        table.FindBatch(
            asked.size(), [&](std::size_t i) { return asked[i]; },
            [&](std::size_t i, std::optional<Value> value) {
                EXPECT_EQ(i, next++);
                found.push_back(value);
            });
        ASSERT_EQ(found, expected);
    }

    PackedWordTable<Value> table;
    std::map<std::string, Value> map;

private:
    static std::string Hex(const std::string& word) {
        std::string hex;
        for (const char byte : word) {
            hex += "0123456789ABCDEF"[(byte >> 4) & 15];
            hex += "0123456789ABCDEF"[byte & 15];
        }
        return hex;
    }
    std::size_t length_;
};

template <typename Value>
class PackedWordTableTest : public ::testing::Test {};
using ValueTypes = ::testing::Types<std::uint8_t, std::uint32_t, Lines>;
TYPED_TEST_SUITE(PackedWordTableTest, ValueTypes);

// Random words, many of them again; checked each time the table has just grown.
TYPED_TEST(PackedWordTableTest, KeepsWhatAMapKeepsAsItGrows) {
    for (const std::size_t length : {3, 13}) {
        std::mt19937_64 random(length);
        Twin<TypeParam> twin(length);
        std::vector<std::string> absent;
        for (int i = 0; i < 200; ++i) {
            absent.push_back(RandomWord(random, length, 32));
        }
        twin.Check(absent);  // empty
        std::vector<std::string> inserted;
        for (std::uint64_t i = 0; i < 40000; ++i) {
            const bool again = !inserted.empty() && random() % 3 == 0;
            const std::string word =
                again ? inserted[random() % inserted.size()] : RandomWord(random, length, 32);
            ASSERT_NO_FATAL_FAILURE(twin.Insert(word, MakeValue<TypeParam>(i), again && i % 2));
            inserted.push_back(word);
            const std::size_t size = twin.table.Size();
            if ((size & (size - 1)) == 0 && size >= 8) {
                ASSERT_NO_FATAL_FAILURE(twin.Check(absent)) << size;
            }
        }
        ASSERT_NO_FATAL_FAILURE(twin.Check(absent));
    }
}

// Words whose hashes agree in their low ten bits and their highest six, which the tags hold:
// all of one home, the last slot of the table they end in (so that their run wraps round to
// its start), and of one tag. Words like them that are not kept must still be told apart.
TEST(PackedWordTableTest, WordsOfOneHomeAndTagAreToldApart) {
    std::mt19937_64 random(4);
    std::vector<std::string> words;
    while (words.size() < 500) {
        const PackedWord word{random() & ((std::uint64_t{1} << 60) - 1),
                              static_cast<std::uint8_t>(random() % 32)};
        const std::size_t hash = HashPackedWord(word);
        if ((hash & 1023) == 1023 && hash >> 58 == 0) {
            words.push_back(UnpackWord(word, 13));
        }
    }
    const std::vector<std::string> absent(words.begin() + 400, words.end());
    Twin<std::uint32_t> twin(13);
    for (std::size_t i = 0; i < 400; ++i) {
        ASSERT_NO_FATAL_FAILURE(twin.Insert(words[i], static_cast<std::uint32_t>(i)));
    }
    ASSERT_NO_FATAL_FAILURE(twin.Insert(words[0], 9, true));  // found at the end of the run
    ASSERT_NO_FATAL_FAILURE(twin.Check(absent));
}

// Thirteen-letter words that differ in their last letter only (the tail, which the table
// keeps part with the key and part in the tag), or in their twelfth only (the key's highest
// bits), on a few beginnings; the word of all "А" packs to zero bits and is a word like any
// other.
class SimilarWordsTest : public ::testing::TestWithParam<std::u16string> {};

TEST_P(SimilarWordsTest, AreEachKeptApart) {
    std::string stem;
    for (const char16_t letter : GetParam()) {
        stem.push_back(static_cast<char>(0xC0 + (letter - u'А')));
    }
    Twin<std::uint32_t> twin(13);
    std::vector<std::string> absent;
    for (unsigned letter = 0; letter < 32; ++letter) {
        for (const std::size_t changed : {12, 11}) {
            std::string word = stem + stem.substr(0, 1);
            word[changed] = static_cast<char>(0xC0 + letter);
            if (letter % 4 == 3) {
                absent.push_back(word);
            } else {
                ASSERT_NO_FATAL_FAILURE(twin.Insert(word, letter * 100 + changed));
            }
        }
    }
    ASSERT_NO_FATAL_FAILURE(twin.Check(absent));
}

INSTANTIATE_TEST_SUITE_P(Stems, SimilarWordsTest,
                         ::testing::Values(u"АААААААААААА", u"ЯЯЯЯЯЯЯЯЯЯЯЯ", u"ПРЕДПРИЯТИЕП"));

// After Reserve(n) the table takes n words without moving any: a reference to the first
// still writes into the table after all the others came in.
TEST(PackedWordTableTest, ReserveMakesRoomForAllWithoutMovingAny) {
    for (const std::size_t n : {1, 8, 9, 1000, 65536}) {
        std::mt19937_64 random(n);
        Twin<std::uint32_t> twin(11);
        twin.Insert(RandomWord(random, 11, 32), 1);
        twin.table.Reserve(n);
        ASSERT_NO_FATAL_FAILURE(twin.Check({}));
        const std::string first = twin.map.begin()->first;
        const auto ref = twin.table.Insert(*PackWord(first), 0).value;
        while (twin.map.size() < n) {
            twin.Insert(RandomWord(random, 11, 32), static_cast<std::uint32_t>(twin.map.size()));
        }
        ref.Set(77);
        twin.map[first] = 77;
        ASSERT_NO_FATAL_FAILURE(twin.Check({})) << n;
    }
}

}  // namespace
