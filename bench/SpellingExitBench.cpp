// How long the program takes to end once its window has closed, as far as the spelling check is
// concerned: a SpellingService on the Russian dictionary scans a page of 1,000,000 words of
// eleven letters (the dictionary's own entries, 5% typos), and is destroyed
//
//   loading   right after the scan starts, while its threads load their dictionaries
//   scanning  once a tenth of the words have come back
//   ended     right after the scan has ended
//   idle      with no scan ever started, once the window's dictionary is loaded
//
// Each run is a fresh process; the cases alternate. Printed: the destructor's time, and the
// whole end (from the destructor's start until the process is gone, as its parent sees it),
// medians and the longest of the runs.
//
// Usage: spelling_exit_bench [--runs N] [--words N]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include "Cp1251.h"
#include "Speller.h"
#include "SpellingService.h"

extern char** environ;

namespace {

constexpr std::size_t kLength = 11;
const char* const kCases[] = {"loading", "scanning", "ended", "idle"};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}
long long Nanoseconds(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// `count` of the dictionary's entries of kLength lower-case letters, upper case, one after the
// other, drawn with repeats, one in twenty with a typo.
std::string PageWords(const SpellingFiles& files, std::size_t count) {
    QFile dic(QString::fromStdString(files.dic));
    if (!dic.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "spelling_exit_bench: can't read %s\n", files.dic.c_str());
        std::exit(2);
    }
    std::vector<std::string> base;
    for (const QByteArray& line : dic.readAll().split('\n')) {
        std::string bytes;
        if (!Utf8ToCp1251(line.left(line.indexOf('/')).trimmed().toStdString(), bytes) ||
            bytes.size() != kLength || !std::all_of(bytes.begin(), bytes.end(), [](char c) {
                return static_cast<unsigned char>(c) >= 0xE0;
            })) {
            continue;
        }
        for (char& c : bytes) {
            c = static_cast<char>(c - 0x20);
        }
        base.push_back(bytes);
    }
    std::mt19937 random(17);
    std::string words;
    words.reserve(count * kLength);
    for (std::size_t i = 0; i < count; ++i) {
        std::string word = base[random() % base.size()];
        if (random() % 20 == 0) {
            word[random() % kLength] = static_cast<char>(0xC0 + random() % 32);
        }
        words += word;
    }
    return words;
}

// One run: prints when the destructor started and how long it took.
int Child(const std::string& which, std::size_t count, int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::vector<std::string> folders = SpellingSearchPath();
    const SpellingLookup lookup = FindRussianDictionary(folders);
    if (!lookup.files) {
        std::fprintf(stderr, "spelling_exit_bench: %s\n", lookup.problem.c_str());
        return 2;
    }
    std::string words = PageWords(*lookup.files, count);
    auto service = std::make_unique<SpellingService>(folders);
    QEventLoop loop;
    QObject::connect(service.get(), &SpellingService::Ready, &loop, &QEventLoop::quit);
    loop.exec();
    if (which != "idle") {
        QObject::connect(service.get(), &SpellingService::Checked, &loop,
                         [&](quint64, std::size_t, std::size_t, const std::string&,
                             const std::string&, std::size_t done, std::size_t total) {
                             if (which == "scanning" && done * 10 >= total) {
                                 loop.quit();
                             }
                         });
        QObject::connect(service.get(), &SpellingService::ScanEnded, &loop, &QEventLoop::quit);
        service->StartScan(std::move(words), kLength);
        if (which != "loading") {
            loop.exec();
        }
    }
    const Clock::time_point start = Clock::now();
    service.reset();
    const double destructor = Seconds(start);
    std::printf("%lld %.9f\n", Nanoseconds(start), destructor);
    std::fflush(stdout);
    return 0;
}

struct Run {
    double destructor = 0;
    double end = 0;  // from the destructor's start until the process is gone
};

Run RunChild(const char* which, std::size_t count) {
    int out[2];
    if (::pipe(out) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string words = std::to_string(count);
    char self[] = "/proc/self/exe";
    char child[] = "--child";
    std::vector<char*> args = {self, child, const_cast<char*>(which),
                               const_cast<char*>(words.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self, &actions, nullptr, args.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const long long gone = Nanoseconds(Clock::now());
    ::close(out[0]);
    long long started = 0;
    Run run;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lld %lf", &started, &run.destructor) != 2) {
        std::fprintf(stderr, "spelling_exit_bench: the %s run failed (status %d)\n", which, status);
        std::exit(1);
    }
    run.end = static_cast<double>(gone - started) * 1e-9;
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t count = 1000000;
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        return Child(argv[2], std::stoul(argv[3]), argc, argv);
    }
    int runs = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--words") == 0) {
            count = std::stoul(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: spelling_exit_bench [--runs N] [--words N]\n");
            return 2;
        }
    }
    constexpr std::size_t kCaseCount = std::size(kCases);
    std::vector<Run> results[kCaseCount];
    for (int run = 0; run < runs; ++run) {
        for (std::size_t c = 0; c < kCaseCount; ++c) {
            results[c].push_back(RunChild(kCases[c], count));
        }
    }
    std::printf("%zu words of %zu letters, %d runs each; medians (longest)\n", count, kLength,
                runs);
    std::printf("%-10s %22s %22s\n", "destroyed", "destructor, ms", "until gone, ms");
    for (std::size_t c = 0; c < kCaseCount; ++c) {
        std::vector<double> destructor;
        std::vector<double> end;
        for (const Run& r : results[c]) {
            destructor.push_back(r.destructor * 1e3);
            end.push_back(r.end * 1e3);
        }
        std::printf("%-10s %13.1f (%6.1f) %13.1f (%6.1f)\n", kCases[c], Median(destructor),
                    *std::max_element(destructor.begin(), destructor.end()), Median(end),
                    *std::max_element(end.begin(), end.end()));
    }
    return 0;
}
