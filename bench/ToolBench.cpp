// tvgtool as a user runs it, whole processes, against floors run the same way: fresh processes,
// alternated, medians of seven runs, at 10,000 to 10,000,000 entries.
//
//   check   against reading the file (256 KiB pieces, XOR-ed)
//   dump    against reading the file and writing the same bytes that dump writes
//   pack    against reading its input and writing the same file, flushed to disk
//   memory  peak resident memory above that of `tvgtool --version`, against the file's size
//
// A second table, for dictionaries kept in Git, in the same run:
//   textconv  against dump of the same file (both tvgtool, alternated)
//   merge     of two versions that each change a thousandth of the entries (hints changed,
//             entries removed, entries added) against reading the three files as check's floor
//             reads one; up to 1,000,000 entries
//
// Each figure comes with the threads tvgtool works on (as many as the CPUs it may run on, fewer
// for a small input: ForInput, the tool's own rule); two last rows run everything on one CPU, the
// first this program may run on, and on two, the first two, for the largest size, and the
// speed-up of two CPUs over one follows.
//
// Usage: tool_bench TVGTOOL [--sizes N,N,...]

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BenchData.h"
#include "Parallel.h"

namespace {

constexpr std::size_t kPiece = std::size_t{256} << 10;
constexpr int kRuns = 7;

struct Result {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

// The CPUs of the rows on few CPUs, or none: every CPU this program may run on.
std::vector<int> fewCpus;

// Runs a command with standard output into `out`; its time and peak memory.
Result Run(const std::vector<std::string>& command, const std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!fewCpus.empty()) {
            cpu_set_t few;
            CPU_ZERO(&few);
            for (const int cpu : fewCpus) {
                CPU_SET(cpu, &few);
            }
            ::sched_setaffinity(0, sizeof few, &few);
        }
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        std::vector<char*> argv;
        for (const std::string& arg : command) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Result result;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKb = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The floors, run as children of this program.
// Reads a file in pieces and XORs them.
int FloorRead(const char* path) {
    std::vector<char> buffer(kPiece);
    const int fd = ::open(path, O_RDONLY);
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
        ScrambleText(buffer.data(), static_cast<std::size_t>(n));
    }
    return 0;
}

// Writes the bytes of a file (mapped, so reading them costs next to nothing) to `fd`.
int CopyOut(const char* path, int fd, bool sync) {
    const int in = ::open(path, O_RDONLY);
    struct stat info {};
    ::fstat(in, &info);
    const auto size = static_cast<std::size_t>(info.st_size);
    void* bytes = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0) : nullptr;
    for (std::size_t at = 0; at < size; at += kPiece) {
        WriteAll(fd, static_cast<const char*>(bytes) + at, std::min(kPiece, size - at));
    }
    if (sync) {
        ::fdatasync(fd);
    }
    return 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long MedianLong(std::vector<long> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long FileKb(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return static_cast<long>(info.st_size / 1024);
}

// Copies a file, for a merge to write into afresh at each run.
void CopyFile(const std::string& from, const std::string& to) {
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CopyOut(from.c_str(), out, false);
    ::close(out);
}

// A version of the dictionary in `base` that changes the hint of one entry in a thousand from
// `offset` on, removes the entry after it and adds one of its own for each: what a branch of a
// dictionary kept in Git might hold.
void MakeVersion(const std::string& base, const std::string& path, int offset) {
    Dictionary dictionary;
    ReadDictionaryFile(QString::fromStdString(base), dictionary, [](const QString&) {});
    Dictionary version;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        for (int row = 0; row < dictionary.Count(page); ++row) {
            std::string entry(dictionary.Get(page, row));
            if (row % 1000 == offset) {
                entry += "+";
            } else if (row % 1000 == offset + 1) {
                continue;
            }
            version.Append(page, entry);
            if (row % 1000 == offset + 2) {
                entry[0] = static_cast<char>(0xC0 + (offset % 32));
                version.Append(page, entry + " (new)");
            }
        }
    }
    WriteDictionaryFile(QString::fromStdString(path), version, [](const QString&) {});
}

// The Git table's rows, at each size.
void GitRows(const std::string& tool, const std::string& self, const std::string& dir,
             const std::vector<long>& sizes) {
    std::printf("\n%10s | %10s %8s %6s | %7s %8s %6s\n", "entries", "textconv s", "dump s", "ratio",
                "merge s", "floor s", "ratio");
    const std::string base = dir + "/base.tvg", ours = dir + "/ours.tvg",
                      theirs = dir + "/theirs.tvg", merged = dir + "/merged.tvg",
                      out = dir + "/out";
    for (const long entries : sizes) {
        MakeDictionaryFile(QString::fromStdString(base), entries);
        const bool merging = entries <= 1000000;
        if (merging) {
            MakeVersion(base, ours, 100);
            MakeVersion(base, theirs, 600);
        }
        std::vector<double> textconv, dump, merge, floor;
        bool same = true;
        for (int run = 0; run < kRuns; ++run) {
            Result r = Run({tool, "textconv", base}, out);
            textconv.push_back(r.seconds);
            same = same && r.status == 0;
            dump.push_back(Run({tool, "dump", base}, out).seconds);
            if (merging) {
                CopyFile(ours, merged);
                r = Run({tool, "merge", base, merged, theirs}, "/dev/null");
                merge.push_back(r.seconds);
                same = same && r.status == 0;
                floor.push_back(
                    Run({self, "--floor-read3", base, ours, theirs}, "/dev/null").seconds);
            }
        }
        if (merging) {
            std::printf("%10ld | %10.3f %8.3f %5.2fx | %7.3f %8.3f %5.2fx%s\n", entries,
                        Median(textconv), Median(dump), Median(textconv) / Median(dump),
                        Median(merge), Median(floor), Median(merge) / Median(floor),
                        same ? "" : "  (a run failed)");
        } else {
            std::printf("%10ld | %10.3f %8.3f %5.2fx | %7s %8s %6s%s\n", entries, Median(textconv),
                        Median(dump), Median(textconv) / Median(dump), "-", "-", "-",
                        same ? "" : "  (a run failed)");
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--floor-read") == 0) {
        return FloorRead(argv[2]);
    }
    if (argc == 5 && std::strcmp(argv[1], "--floor-read3") == 0) {
        FloorRead(argv[2]);
        FloorRead(argv[3]);
        return FloorRead(argv[4]);
    }
    if (argc == 4 && std::strcmp(argv[1], "--floor-dump") == 0) {
        FloorRead(argv[2]);
        return CopyOut(argv[3], 1, false);
    }
    if (argc == 5 && std::strcmp(argv[1], "--floor-pack") == 0) {
        FloorRead(argv[2]);
        const int out = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return CopyOut(argv[3], out, true);
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: tool_bench TVGTOOL [--sizes N,N,...]\n");
        return 2;
    }
    const std::string tool = argv[1];
    std::vector<long> sizes = {10000, 100000, 1000000, 10000000};
    if (argc == 4 && std::strcmp(argv[2], "--sizes") == 0) {
        sizes.clear();
        for (const QByteArray& n : QByteArray(argv[3]).split(',')) {
            sizes.push_back(n.toLong());
        }
    }
    const std::string self =
        QFile::encodeName(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[0])))
            .toStdString();
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/tvgbench-XXXXXX"));
    const std::string dir = QFile::encodeName(folder.path()).toStdString();
    const std::string null = "/dev/null";
    const long baseKb = Run({tool, "--version"}, null).peakKb;

    std::printf("%10s %8s | %7s %3s %7s %6s | %7s %3s %7s %6s %6s | %7s %3s %7s %6s %6s\n",
                "entries", "file MB", "check s", "thr", "floor s", "ratio", "dump s", "thr",
                "floor s", "ratio", "memory", "pack s", "thr", "floor s", "ratio", "memory");
    // The medians of a row: check, dump, pack.
    struct Medians {
        double check = 0, dump = 0, pack = 0;
    };
    const auto row = [&](long entries, bool generate) {
        const std::string tvg = dir + "/dict.tvg";
        const std::string text = dir + "/dict.txt";
        const std::string packed = dir + "/packed.tvg";
        const std::string out = dir + "/out";
        if (generate) {
            MakeDictionaryFile(QString::fromStdString(tvg), entries);
            // What dump writes, and what pack makes of it: the floors write the same bytes.
            Run({tool, "dump", tvg}, text);
            Run({tool, "pack", text, "-o", packed, "--force"}, null);
        }

        std::vector<double> check, checkFloor, dump, dumpFloor, pack, packFloor;
        std::vector<long> dumpPeak, packPeak;
        bool same = true;
        for (int run = 0; run < kRuns; ++run) {
            Result r = Run({tool, "check", tvg}, null);
            check.push_back(r.seconds);
            checkFloor.push_back(Run({self, "--floor-read", tvg}, null).seconds);

            r = Run({tool, "dump", tvg}, out);
            dump.push_back(r.seconds);
            dumpPeak.push_back(r.peakKb - baseKb);
            same = same && r.status == 0;
            dumpFloor.push_back(Run({self, "--floor-dump", tvg, text}, out).seconds);

            r = Run({tool, "pack", text, "-o", out + ".tvg", "--force"}, null);
            pack.push_back(r.seconds);
            packPeak.push_back(r.peakKb - baseKb);
            same = same && r.status == 0;
            packFloor.push_back(
                Run({self, "--floor-pack", text, packed, out + ".tvg"}, null).seconds);
        }
        // The threads tvgtool takes for each input, by its own rule; no more than the CPUs of a
        // row on few.
        const auto threads = [](const std::string& path) {
            const int rule =
                tvgtool::ForInput(static_cast<std::size_t>(FileKb(path)) * 1024).threads;
            return fewCpus.empty() ? rule : std::min(rule, static_cast<int>(fewCpus.size()));
        };
        const double fileMb = static_cast<double>(FileKb(tvg)) / 1024.0;
        std::printf(
            "%10ld %8.1f | %7.3f %3d %7.3f %5.2fx | %7.3f %3d %7.3f %5.2fx %5.2fx | %7.3f %3d "
            "%7.3f %5.2fx %5.2fx%s%s\n",
            entries, fileMb, Median(check), threads(tvg), Median(checkFloor),
            Median(check) / Median(checkFloor), Median(dump), threads(tvg), Median(dumpFloor),
            Median(dump) / Median(dumpFloor),
            static_cast<double>(MedianLong(dumpPeak)) / static_cast<double>(FileKb(tvg)),
            Median(pack), threads(text), Median(packFloor), Median(pack) / Median(packFloor),
            static_cast<double>(MedianLong(packPeak)) / static_cast<double>(FileKb(text)),
            fewCpus.empty()       ? ""
            : fewCpus.size() == 1 ? "  (one CPU)"
                                  : "  (two CPUs)",
            same ? "" : "  (a run failed)");
        std::fflush(stdout);
        return Medians{Median(check), Median(dump), Median(pack)};
    };
    for (const long entries : sizes) {
        row(entries, true);
    }
    // The largest size again, everything (the floors too) on the first CPU this program has,
    // then on the first two.
    cpu_set_t mine;
    CPU_ZERO(&mine);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof mine, &mine) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
            if (CPU_ISSET(cpu, &mine)) {
                cpus.push_back(cpu);
            }
        }
    }
    if (!cpus.empty()) {
        fewCpus = {cpus[0]};
        const Medians one = row(sizes.back(), false);
        if (cpus.size() == 2) {
            fewCpus = cpus;
            const Medians two = row(sizes.back(), false);
            std::printf(
                "\ntwo CPUs against one, %ld entries: check %.2fx, dump %.2fx, pack %.2fx\n",
                sizes.back(), one.check / two.check, one.dump / two.dump, one.pack / two.pack);
        }
    }
    fewCpus.clear();
    GitRows(tool, self, dir, sizes);
    std::printf(
        "\nthr: the threads tvgtool works on; memory: peak resident memory above tvgtool "
        "--version, against the .tvg file (dump) and the text input (pack)\n");
    return 0;
}
