// Reading and writing dictionary files against what the machine itself needs for the same bytes:
// the floor for reading is one read of the whole file and an XOR of it, the floor for writing is
// one write of the same bytes and a flush to disk.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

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

void BM_ReadFloor(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(FilePath(state.range(0)));
    DictionaryOf(state.range(0));
    const auto size = static_cast<std::size_t>(QFileInfo(FilePath(state.range(0))).size());
    for (auto _ : state) {
        std::vector<char> bytes(size);
        const int fd = ::open(path.constData(), O_RDONLY);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd, bytes.data() + got, size - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        ScrambleText(bytes.data(), got);
        benchmark::DoNotOptimize(bytes.data());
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

void BM_WriteFloor(benchmark::State& state) {
    const std::string bytes = Bytes(state.range(0));
    const QByteArray path = QFile::encodeName(Folder().filePath(QStringLiteral("floor.tvg")));
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::fdatasync(fd);
        ::close(fd);
    }
    Count(state, static_cast<std::int64_t>(bytes.size()));
}

// Prints each goal's ratio from the medians once all runs are done.
class RatioReporter : public MedianReporter {
    void Summary() override {
        const auto at = [this](const char* name, int entries) {
            return Median(std::string(name) + "/" + std::to_string(entries));
        };
        for (const int n : {10000, 100000, 1000000}) {
            std::printf("  read  %7d entries: %.2fx its floor\n", n,
                        at("BM_ReadDictionaryFile", n) / at("BM_ReadFloor", n));
            std::printf("  write %7d entries: %.2fx its floor\n", n,
                        at("BM_WriteDictionaryFile", n) / at("BM_WriteFloor", n));
        }
        for (const char* name : {"BM_ReadDictionaryFile", "BM_WriteDictionaryFile"}) {
            std::printf("  %s per entry, 1,000,000 against 10,000: %.2fx\n", name,
                        (at(name, 1000000) / 1e6) / (at(name, 10000) / 1e4));
        }
    }
};

}  // namespace

BENCHMARK(BM_ReadDictionaryFile)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFloor)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDictionaryFile)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFloor)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    RatioReporter reporter;
    RunBenchmarks(std::vector<char*>(argv, argv + argc), reporter);
    return 0;
}
