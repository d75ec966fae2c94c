// The table of packed words (PackedWordTable) against std::unordered_map of the same keys and
// the same hash, its floor: a million distinct thirteen-letter words inserted one by one into
// an empty table (growing as it goes), then each looked up once in a shuffled order; one by
// one and, for the table, also in batches (InsertBatch, FindBatch).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BenchMain.h"
#include "Dictionary.h"
#include "PackedWordTable.h"

namespace {

// Times inserts and lookups on containers keyed by packed words and prints how they compare.
// Words() is the source of all data: Shuffled(), FilledTable() and FilledMap() derive from it, and
// each keeps its result in a function-local static. The benchmarks fetch these before their timed
// loops, so building them on first use is not measured. Insert benchmarks fill a new container in
// every iteration, while find benchmarks read one shared, already filled container. The reporter
// then looks up the medians by benchmark name and turns them into ratios.
constexpr std::size_t kWords = 1000000;

struct Hash {
    std::size_t operator()(PackedWord word) const { return HashPackedWord(word); }
};
using Map = std::unordered_map<PackedWord, std::uint32_t, Hash>;
using Table = PackedWordTable<std::uint32_t>;

// The words in the order they are inserted, made once.
const std::vector<PackedWord>& Words() {
    // The lambda runs on the first call only. The fixed seed makes every run of the program insert
    // the same words in the same order.
    static const std::vector<PackedWord> words = [] {
        std::mt19937_64 random(13);
        std::unordered_set<PackedWord, Hash> seen;
        std::vector<PackedWord> made;
        std::string word(13, '\0');
        while (made.size() < kWords) {
            for (char& letter : word) {
                // Gives a byte from 0xC0 to 0xDF, 32 equally likely values, so thirteen letters
                // allow 2^65 words and a repeat among a million is very unlikely.
                letter = static_cast<char>(0xC0 + random() % 32);
            }
            // The result is dereferenced unchecked, so the generated words must stay within what
            // PackWord accepts.
            const PackedWord packed = *PackWord(word);
            // A repeated word is dropped and another drawn, so the list ends with exactly kWords
            // distinct keys.
            if (seen.insert(packed).second) {
                made.push_back(packed);
            }
        }
        return made;
    }();
    return words;
}

// The same words in the order they are looked up.
const std::vector<PackedWord>& Shuffled() {
    static const std::vector<PackedWord> words = [] {
        // Shuffles a copy, since Words() must keep the insertion order.
        std::vector<PackedWord> shuffled = Words();
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(7));
        return shuffled;
    }();
    return words;
}

const Table& FilledTable() {
    static const Table table = [] {
        Table filled;
        for (std::size_t i = 0; i < kWords; ++i) {
            // The value is the word's index in Words(), the same as in FilledMap(), so both find
            // benchmarks add up the same numbers.
            filled.Insert(Words()[i], static_cast<std::uint32_t>(i));
        }
        return filled;
    }();
    return table;
}

const Map& FilledMap() {
    static const Map map = [] {
        Map filled;
        for (std::size_t i = 0; i < kWords; ++i) {
            filled.try_emplace(Words()[i], static_cast<std::uint32_t>(i));
        }
        return filled;
    }();
    return map;
}

void BM_TableInsert(benchmark::State& state) {
    const std::vector<PackedWord>& words = Words();
    for (auto _ : state) {
        Table table;
        for (std::size_t i = 0; i < words.size(); ++i) {
            table.Insert(words[i], static_cast<std::uint32_t>(i));
        }
        benchmark::DoNotOptimize(table.Size());
        state.PauseTiming();  // its memory given back untimed
        // Assigning an empty table while the clock is stopped leaves the destructor at the end of
        // the iteration, which is timed, almost nothing to free.
        table = Table();
        state.ResumeTiming();
    }
}

void BM_TableInsertBatch(benchmark::State& state) {
    const std::vector<PackedWord>& words = Words();
    for (auto _ : state) {
        Table table;
        // The callbacks give the key for an index, give the value for an index, and receive each
        // outcome, which is ignored here.
        table.InsertBatch(
            words.size(), [&](std::size_t i) { return std::optional<PackedWord>(words[i]); },
            [](std::size_t i) { return static_cast<std::uint32_t>(i); },
            [](std::size_t, auto, bool) {});
        benchmark::DoNotOptimize(table.Size());
        state.PauseTiming();
        table = Table();
        state.ResumeTiming();
    }
}

void BM_MapInsert(benchmark::State& state) {
    const std::vector<PackedWord>& words = Words();
    for (auto _ : state) {
        Map map;
        for (std::size_t i = 0; i < words.size(); ++i) {
            map.try_emplace(words[i], static_cast<std::uint32_t>(i));
        }
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        map = Map();
        state.ResumeTiming();
    }
}

void BM_TableFind(benchmark::State& state) {
    const Table& table = FilledTable();
    const std::vector<PackedWord>& words = Shuffled();
    for (auto _ : state) {
        // The indices 0 to 999,999 add up to 499,999,500,000, too much for 32 bits.
        std::uint64_t sum = 0;
        for (const PackedWord& word : words) {
            // Dereferenced without a check: every word looked up was inserted by FilledTable().
            sum += *table.Find(word);
        }
        // Using the sum keeps the compiler from dropping the lookups as dead code.
        benchmark::DoNotOptimize(sum);
    }
}

void BM_TableFindBatch(benchmark::State& state) {
    const Table& table = FilledTable();
    const std::vector<PackedWord>& words = Shuffled();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        table.FindBatch(
            words.size(), [&](std::size_t i) { return std::optional<PackedWord>(words[i]); },
            [&](std::size_t, std::optional<std::uint32_t> value) { sum += *value; });
        benchmark::DoNotOptimize(sum);
    }
}

void BM_MapFind(benchmark::State& state) {
    const Map& map = FilledMap();
    const std::vector<PackedWord>& words = Shuffled();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const PackedWord& word : words) {
            sum += map.find(word)->second;
        }
        benchmark::DoNotOptimize(sum);
    }
}

class RatioReporter : public MedianReporter {
    void Summary() override {
        // The strings repeat the benchmark function names, so renaming a function means changing
        // its string here too.
        const double map = Median("BM_MapInsert"), mapFind = Median("BM_MapFind");
        const auto line = [](const char* what, double ms, double floor) {
            std::printf("  %-40s %7.1f ms, %.2fx std::unordered_map (%.1f ms)\n", what, ms,
                        ms / floor, floor);
        };
        // The label spells out the value of kWords, so the two must change together.
        line("insert 1,000,000 words one by one", Median("BM_TableInsert"), map);
        line("insert them in batches", Median("BM_TableInsertBatch"), map);
        line("look them up one by one", Median("BM_TableFind"), mapFind);
        line("look them up in batches", Median("BM_TableFindBatch"), mapFind);
        // Here the one-by-one time is the divisor, so below 1 means that batches are faster.
        std::printf("  batches against one by one: insert %.2fx, look up %.2fx\n",
                    Median("BM_TableInsertBatch") / Median("BM_TableInsert"),
                    Median("BM_TableFindBatch") / Median("BM_TableFind"));
    }
};

}  // namespace

// Wall-clock time is measured, and the unit matches the "ms" printed by the summary.
BENCHMARK(BM_TableInsert)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableInsertBatch)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapInsert)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFind)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFindBatch)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFind)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    RatioReporter reporter;
    RunBenchmarks(std::vector<char*>(argv, argv + argc), reporter);
    return 0;
}
