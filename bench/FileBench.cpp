// Reading and writing dictionary files against what the machine itself needs for the same bytes.
// Reading has two floors: streaming (the file through one reused buffer, XOR-ed) and in memory
// (the file read into memory allocated for it, XOR-ed); writing has two: a plain write and a
// flush to disk, and the whole safe save (a new file, flushed, renamed over, the folder synced).
//
// At 10,000 and 100,000 entries the in-memory floor, run again and again in one process, gets
// back the warm pages it has just freed, which no reading of a file in a fresh program has:
// there the reader and the floor also run in fresh processes of their own (alternated, medians),
// each timing its own work.
//
// The reader splits a big file among the CPUs it may run on: each figure names its threads, and
// the reader also runs pinned to one CPU (as under taskset -c 0), where it reads on one thread.
// It takes the fingerprint of the bytes it reads, as the editor has it do. FingerprintOfFile,
// the same fingerprint taken from the disk on the CPUs, is held against the in-memory floor.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

std::int64_t Size(std::int64_t entries) {
    return QFileInfo(FilePath(entries)).size();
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

// Reads the file as the editor does, its fingerprint taken.
void ReadAsTheEditor(const QString& path, Dictionary& dictionary) {
    std::optional<FileFingerprint> print;
    ReadOptions options;
    options.fingerprint = &print;
    ReadDictionaryFile(
        path, dictionary, [](const QString&) {}, {}, options);
    benchmark::DoNotOptimize(print);
}

void BM_ReadDictionaryFile(benchmark::State& state) {
    const QString path = FilePath(state.range(0));
    DictionaryOf(state.range(0));
    for (auto _ : state) {
        auto dictionary = std::make_unique<Dictionary>();
        ReadAsTheEditor(path, *dictionary);
        benchmark::DoNotOptimize(dictionary->Count(0));
        state.PauseTiming();
        dictionary.reset();
        state.ResumeTiming();
    }
    Count(state, QFileInfo(path).size());
}

// Lets the calling thread run on the first of its CPUs alone; the CPUs it had.
cpu_set_t PinToOneCpu() {
    cpu_set_t had;
    CPU_ZERO(&had);
    ::sched_getaffinity(0, sizeof had, &had);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &had)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ::sched_setaffinity(0, sizeof one, &one);
    return had;
}

// The reader as under taskset -c 0.
void BM_ReadDictionaryFileOnOneCpu(benchmark::State& state) {
    const cpu_set_t had = PinToOneCpu();
    BM_ReadDictionaryFile(state);
    ::sched_setaffinity(0, sizeof had, &had);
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

// The fingerprint of the file from the disk, on as many threads as FingerprintOfFile takes.
void BM_FingerprintOfFile(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(FilePath(state.range(0)));
    DictionaryOf(state.range(0));
    for (auto _ : state) {
        if (!FingerprintOfFile(path)) {
            state.SkipWithError("no fingerprint");
            break;
        }
    }
    Count(state, Size(state.range(0)));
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

// A child of the fresh-process figures: reads `path` once as `kind` says ("read", the reader;
// "read-one-cpu", the reader pinned to one CPU; "floor", the in-memory floor), prints its
// milliseconds and ends without tidying up.
[[noreturn]] void FreshChild(const char* kind, const char* path) {
    const QString file = QString::fromLocal8Bit(path);
    if (std::string_view(kind) == "read-one-cpu") {
        PinToOneCpu();
    }
    const auto start = std::chrono::steady_clock::now();
    if (std::string_view(kind) == "floor") {
        struct stat info {};
        ::stat(path, &info);
        const auto size = static_cast<std::size_t>(info.st_size);
        std::unique_ptr<char[]> bytes(new char[size]);
        ReadAndUnscramble(QByteArray(path), bytes.get(), size, kPiece, true);
        benchmark::DoNotOptimize(bytes.get());
        bytes.release();  // freed by the end of the process, not timed
    } else {
        auto* dictionary = new Dictionary;
        ReadAsTheEditor(file, *dictionary);
        benchmark::DoNotOptimize(dictionary->Count(0));
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", took.count());
    std::fflush(stdout);
    std::_Exit(0);
}

// Milliseconds of one fresh child of this program reading `path` as `kind`.
double RunFreshChild(const char* kind, const QString& path) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return -1;
    }
    const QByteArray file = QFile::encodeName(path);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe[1], STDOUT_FILENO);
        ::close(pipe[0]);
        ::close(pipe[1]);
        const char* args[] = {"/proc/self/exe", "--fresh", kind, file.constData(), nullptr};
        ::execv(args[0], const_cast<char* const*>(args));
        std::_Exit(127);
    }
    ::close(pipe[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out.empty() ? -1 : std::atof(out.c_str());
}

// The medians of `runs` fresh children of each kind, the kinds in turn.
std::vector<double> FreshMedians(const std::vector<const char*>& kinds, const QString& path,
                                 int runs) {
    std::vector<std::vector<double>> times(kinds.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            times[k].push_back(RunFreshChild(kinds[k], path));
        }
    }
    std::vector<double> medians;
    for (auto& values : times) {
        std::sort(values.begin(), values.end());
        medians.push_back(values[values.size() / 2]);
    }
    return medians;
}

constexpr int kSizes[] = {10000, 100000, 1000000, 10000000};
// The sizes read in fresh processes too.
constexpr int kFreshSizes[] = {10000, 100000};
constexpr int kFreshRuns = 21;

std::string ThreadsOf(int entries) {
    const int count = ReadThreadCount(static_cast<std::uint64_t>(Size(entries)));
    return std::to_string(count) + (count == 1 ? " thread" : " threads");
}

// The reader and the in-memory floor in fresh processes, `runs` of each, alternated.
void PrintFreshFigures(int runs) {
    for (const int n : kFreshSizes) {
        DictionaryOf(n);
        const std::vector<double> fresh =
            FreshMedians({"read", "floor", "read-one-cpu"}, FilePath(n), runs);
        std::printf(
            "  read  %8d entries, fresh processes: %8.3f ms on %s, %.2fx the in-memory "
            "floor (%.3f ms); on one CPU %.3f ms, %.2fx\n",
            n, fresh[0], ThreadsOf(n).c_str(), fresh[0] / fresh[1], fresh[1], fresh[2],
            fresh[2] / fresh[1]);
    }
}

// Prints each goal's ratio from the medians once all runs are done.
class RatioReporter : public MedianReporter {
    void Summary() override {
        const auto at = [this](const char* name, int entries) {
            return Median(std::string(name) + "/" + std::to_string(entries));
        };
        for (const int n : kSizes) {
            const double floor = at("BM_ReadFloorInMemory", n);
            std::printf(
                "  read  %8d entries: %8.2f ms on %s, %.2fx the in-memory floor, %.2fx the "
                "streaming floor; on one CPU %.2f ms, %.2fx\n",
                n, at("BM_ReadDictionaryFile", n), ThreadsOf(n).c_str(),
                at("BM_ReadDictionaryFile", n) / floor,
                at("BM_ReadDictionaryFile", n) / at("BM_ReadFloorStreaming", n),
                at("BM_ReadDictionaryFileOnOneCpu", n),
                at("BM_ReadDictionaryFileOnOneCpu", n) / floor);
        }
        std::printf(
            "  fingerprint of the file, %d entries: %8.2f ms on %d threads, %.2fx the in-memory "
            "floor\n",
            kSizes[3], at("BM_FingerprintOfFile", kSizes[3]),
            FingerprintThreadCount(static_cast<std::uint64_t>(Size(kSizes[3]))),
            at("BM_FingerprintOfFile", kSizes[3]) / at("BM_ReadFloorInMemory", kSizes[3]));
        PrintFreshFigures(kFreshRuns);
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
BENCHMARK(BM_ReadDictionaryFileOnOneCpu)->Apply(Sizes);
BENCHMARK(BM_ReadFloorInMemory)->Apply(Sizes);
BENCHMARK(BM_ReadFloorStreaming)->Apply(Sizes);
BENCHMARK(BM_FingerprintOfFile)->Arg(kSizes[3])->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDictionaryFile)->Apply(Sizes);
BENCHMARK(BM_WriteFloorSafeSave)->Apply(Sizes);
BENCHMARK(BM_WriteFloorPlain)->Apply(Sizes);

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--fresh") {
        FreshChild(argv[2], argv[3]);
    }
    // The fresh-process figures alone (they take seconds; the whole benchmark, minutes), with
    // as many runs of each as given.
    if (argc >= 2 && std::string_view(argv[1]) == "--fresh-only") {
        PrintFreshFigures(argc >= 3 ? std::max(1, std::atoi(argv[2])) : kFreshRuns);
        return 0;
    }
    RatioReporter reporter;
    RunBenchmarks(std::vector<char*>(argv, argv + argc), reporter);
    return 0;
}
