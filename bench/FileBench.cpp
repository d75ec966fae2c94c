// Reading and writing dictionary files against what the machine itself needs for the same bytes.
// Reading has two floors: streaming (the file through one reused buffer, XOR-ed) and in memory
// (the file read into memory allocated for it, XOR-ed); writing has two: a plain write and a
// flush to disk, and the whole safe save (a new file, flushed, renamed over, the folder synced).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BenchData.h"
#include "BenchMain.h"

namespace {

QTemporaryDir& Folder() {
    static QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/tvgbench-XXXXXX"));
    return folder;
}

QString FilePath(std::int64_t entries) {
    return Folder().filePath(QStringLiteral("dict-%1.tvg").arg(entries));
}

// The dictionary of a size, made once.
const Dictionary& DictionaryOf(std::int64_t entries) {
    static std::map<std::int64_t, std::unique_ptr<Dictionary>> made;
    auto& slot = made[entries];
    if (!slot) {
        slot = std::make_unique<Dictionary>();
        MakeDictionary(*slot, entries);
        WriteDictionaryFile(FilePath(entries), *slot, [](const QString&) {});
    }
    return *slot;
}

std::string Bytes(std::int64_t entries) {
    DictionaryOf(entries);
    std::ifstream in(QFile::encodeName(FilePath(entries)).toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Count(benchmark::State& state, std::int64_t bytes) {
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadDictionaryFile(benchmark::State& state) {
    const QString path = FilePath(state.range(0));
    DictionaryOf(state.range(0));
    for (auto _ : state) {
        auto dictionary = std::make_unique<Dictionary>();
        ReadDictionaryFile(path, *dictionary, [](const QString&) {});
        benchmark::DoNotOptimize(dictionary->Count(0));
        state.PauseTiming();
        dictionary.reset();
        state.ResumeTiming();
    }
    Count(state, QFileInfo(path).size());
}

// Reads a whole file through `read` calls of at most `piece` bytes into `into`, which grows
// the read position when `advance` is set (the whole file in memory) or starts over at each
// piece (one reused buffer); XORs what it read as the reader must. The bytes read.
std::size_t ReadAndUnscramble(const QByteArray& path, char* into, std::size_t size,
                              std::size_t piece, bool advance) {
    const int fd = ::open(path.constData(), O_RDONLY);
    std::size_t got = 0;
    for (;;) {
        char* at = advance ? into + got : into;
        const std::size_t want = advance ? std::min(piece, size - got) : piece;
        if (want == 0) {
            break;
        }
        const ssize_t n = ::read(fd, at, want);
        if (n <= 0) {
            break;
        }
        ScrambleText(at, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return got;
}

constexpr std::size_t kPiece = std::size_t{256} << 10;

// The streaming floor: the file in pieces of 256 KiB through one buffer, XOR-ed: what memory
// bandwidth and the system's reads allow.
void BM_ReadFloorStreaming(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(FilePath(state.range(0)));
    DictionaryOf(state.range(0));
    std::vector<char> buffer(kPiece);
    std::size_t size = 0;
    for (auto _ : state) {
        size = ReadAndUnscramble(path, buffer.data(), 0, kPiece, false);
        benchmark::DoNotOptimize(buffer.data());
    }
    Count(state, static_cast<std::int64_t>(size));
}

// The in-memory floor: the whole file read into memory allocated for it, and XOR-ed: what
// building any copy of it in memory costs (the fresh pages included, as for the reader).
void BM_ReadFloorInMemory(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(FilePath(state.range(0)));
    DictionaryOf(state.range(0));
    const auto size = static_cast<std::size_t>(QFileInfo(FilePath(state.range(0))).size());
    for (auto _ : state) {
        std::unique_ptr<char[]> bytes(new char[size]);
        ReadAndUnscramble(path, bytes.get(), size, kPiece, true);
        benchmark::DoNotOptimize(bytes.get());
        state.PauseTiming();
        bytes.reset();
        state.ResumeTiming();
    }
    Count(state, static_cast<std::int64_t>(size));
}

void BM_WriteDictionaryFile(benchmark::State& state) {
    const Dictionary& dictionary = DictionaryOf(state.range(0));
    const QString path = Folder().filePath(QStringLiteral("out.tvg"));
    for (auto _ : state) {
        if (!WriteDictionaryFile(path, dictionary, [](const QString&) {})) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    Count(state, QFileInfo(path).size());
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The plain floor: the same bytes written over a file and flushed to disk.
void BM_WriteFloorPlain(benchmark::State& state) {
    const std::string bytes = Bytes(state.range(0));
    const QByteArray path = QFile::encodeName(Folder().filePath(QStringLiteral("floor.tvg")));
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        WriteAll(fd, bytes);
        ::fdatasync(fd);
        ::close(fd);
    }
    Count(state, static_cast<std::int64_t>(bytes.size()));
}

// The safe-save floor: the same bytes into a new file beside the old one, flushed, renamed over
// it, and the folder synced: what any save that can't lose the old file costs.
void BM_WriteFloorSafeSave(benchmark::State& state) {
    const std::string bytes = Bytes(state.range(0));
    const QByteArray path = QFile::encodeName(Folder().filePath(QStringLiteral("safe.tvg")));
    const QByteArray temporary = path + ".new";
    const QByteArray folder = QFile::encodeName(Folder().path());
    for (auto _ : state) {
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        WriteAll(fd, bytes);
        ::fdatasync(fd);
        ::close(fd);
        ::rename(temporary.constData(), path.constData());
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
        ::fsync(dir);
        ::close(dir);
    }
    Count(state, static_cast<std::int64_t>(bytes.size()));
}

constexpr int kSizes[] = {10000, 100000, 1000000, 10000000};

// Prints each goal's ratio from the medians once all runs are done.
class RatioReporter : public MedianReporter {
    void Summary() override {
        const auto at = [this](const char* name, int entries) {
            return Median(std::string(name) + "/" + std::to_string(entries));
        };
        for (const int n : kSizes) {
            std::printf(
                "  read  %8d entries: %8.2f ms, %.2fx the in-memory floor, %.2fx the streaming "
                "floor\n",
                n, at("BM_ReadDictionaryFile", n),
                at("BM_ReadDictionaryFile", n) / at("BM_ReadFloorInMemory", n),
                at("BM_ReadDictionaryFile", n) / at("BM_ReadFloorStreaming", n));
        }
        for (const int n : kSizes) {
            std::printf(
                "  write %8d entries: %8.2f ms, %.2fx the safe-save floor, %.2fx the plain "
                "write and sync\n",
                n, at("BM_WriteDictionaryFile", n),
                at("BM_WriteDictionaryFile", n) / at("BM_WriteFloorSafeSave", n),
                at("BM_WriteDictionaryFile", n) / at("BM_WriteFloorPlain", n));
        }
        for (const char* name : {"BM_ReadDictionaryFile", "BM_WriteDictionaryFile"}) {
            std::printf("  %s per entry, 10,000,000 against 10,000: %.2fx\n", name,
                        (at(name, 10000000) / 1e7) / (at(name, 10000) / 1e4));
        }
    }
};

void Sizes(benchmark::internal::Benchmark* benchmark) {
    for (const int n : kSizes) {
        benchmark->Arg(n);
    }
    benchmark->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ReadDictionaryFile)->Apply(Sizes);
BENCHMARK(BM_ReadFloorInMemory)->Apply(Sizes);
BENCHMARK(BM_ReadFloorStreaming)->Apply(Sizes);
BENCHMARK(BM_WriteDictionaryFile)->Apply(Sizes);
BENCHMARK(BM_WriteFloorSafeSave)->Apply(Sizes);
BENCHMARK(BM_WriteFloorPlain)->Apply(Sizes);

int main(int argc, char** argv) {
    RatioReporter reporter;
    RunBenchmarks(std::vector<char*>(argv, argv + argc), reporter);
    return 0;
}
