// Every state a crash (a kill or a power cut) can leave of the project's saves and of its work
// journal, built from what the real programs did (recorded through Recorder.c) and opened as
// the user would: tvgtool dump, the restore of an interrupted save, the editor's recovery.
// Each case prints "N states explored: …", the distinct states it opened.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CrashStates.h"

namespace {

using crash::DistinctState;

struct Ran {  // a program run: its exit status and what it printed
    int status = -1;
    std::string out, err;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A UTF-8 word list for tvgtool pack: `lines` lines of three-letter words, each hint `hintLength`
// letters of `letter` (ASCII), so that two lists of one length differ only in their bytes.
std::string WordList(int lines, int hintLength, char letter) {
    static const char* const words[] = {"КОТ", "ДОМ", "СОК", "МИР", "ЛЕС", "ЧАЙ", "РОТ", "НОС"};
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += words[i % 8];
        text += ',';
        text += std::to_string(1000 + i);
        text += std::string(static_cast<std::size_t>(hintLength), letter);
        text += '\n';
    }
    return text;
}

// One workload's folder and the programs run in it.
class Explorer {
public:
    Explorer() {
        char scratch[] = "/tmp/crashstates-XXXXXX";
        work_ = ::mkdtemp(scratch);
        root_ = work_ + "/root";
        keep_ = work_ + "/keep";
        ::mkdir(root_.c_str(), 0700);
        ::mkdir((work_ + "/home").c_str(), 0700);
    }
    ~Explorer() {
        const std::string command = "rm -rf '" + work_ + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "could not remove %s\n", work_.c_str());
        }
    }
    Explorer(const Explorer&) = delete;
    Explorer& operator=(const Explorer&) = delete;

    const std::string& Root() const { return root_; }
    const std::string& Work() const { return work_; }
    std::string InRoot(const std::string& name) const { return root_ + '/' + name; }

    // Runs a program; recorded into `log` when given.
    Ran Start(const std::vector<std::string>& argv, const std::string& log = {}) {
        const std::string out = work_ + "/out", err = work_ + "/err";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, STDOUT_FILENO);
            ::dup2(e, STDERR_FILENO);
            ::setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
            ::setenv("HOME", (work_ + "/home").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            if (!log.empty()) {
                ::setenv("LD_PRELOAD", CRASH_RECORDER, 1);
                ::setenv("TVGCRASH_ROOT", root_.c_str(), 1);
                ::setenv("TVGCRASH_LOG", log.c_str(), 1);
                ::setenv("TVGCRASH_MARK", (work_ + "/marks").c_str(), 1);
                // A sanitizer's runtime need not come first: the recorder calls through to it.
                const char* asan = std::getenv("ASAN_OPTIONS");
                const std::string options = std::string(asan ? asan : "") +
                                            (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
                ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            }
            std::vector<char*> args;
            for (const std::string& arg : argv) {
                args.push_back(const_cast<char*>(arg.c_str()));
            }
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        Ran run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadText(out);
        run.err = ReadText(err);
        return run;
    }

    // Records `argv` run in the folder as it is now: the snapshot before, and the log.
    bool Record(const std::vector<std::string>& argv, crash::Tree& snapshot,
                crash::Recording& recording, Ran& run) {
        snapshot = crash::TakeSnapshot(root_);
        const std::string log = work_ + "/log";
        ::unlink(log.c_str());
        ::unlink((work_ + "/marks").c_str());
        run = Start(argv, log);
        if (run.status != 0) {
            ADD_FAILURE() << argv[0] << " " << argv[1] << " exited " << run.status << ": "
                          << run.err;
            return false;
        }
        std::string error;
        const std::optional<crash::Recording> parsed =
            crash::ParseLog(ReadText(log), root_, snapshot, error);
        if (!parsed) {
            ADD_FAILURE() << error;
            return false;
        }
        recording = *parsed;
        if (recording.marks.empty()) {
            // A program that marks nothing has returned once it exits.
            recording.marks.push_back(static_cast<int>(recording.ops.size()));
            recording.markLabels.push_back("returned");
        }
        crash::KeepInodes(snapshot, root_, keep_);
        return true;
    }

    bool Put(const crash::Tree& tree) {
        std::string error;
        if (!crash::Materialize(tree, root_, keep_, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return true;
    }

private:
    std::string work_, root_, keep_;
};

// What a file of a state reads as: "absent", "refused" (an interrupted save, naming its copy),
// "unreadable", or its dump.
std::string Outcome(Explorer& explorer, const std::string& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        return "absent";
    }
    const Ran dump = explorer.Start({TVGTOOL, "dump", file});
    if (dump.status == 0) {
        return "dump\n" + dump.out;
    }
    const std::string named = "its former content is kept in the copy '";
    const std::size_t at = dump.err.find(named);
    if (at != std::string::npos) {
        const std::size_t end = dump.err.find('\'', at + named.size());
        const std::string copy = dump.err.substr(at + named.size(), end - at - named.size());
        if (::lstat(copy.c_str(), &info) == 0) {
            return "refused";
        }
        return "refused naming a copy that is not there: " + dump.err;
    }
    return "unreadable: " + dump.err;
}

std::string Short(const std::string& outcome, const std::vector<std::string>& known) {
    for (std::size_t i = 0; i < known.size(); ++i) {
        if (outcome == known[i]) {
            return "D" + std::to_string(i);
        }
    }
    // Neither: its first lines, on one.
    std::string text = outcome.substr(0, 160);
    std::replace(text.begin(), text.end(), '\n', '|');
    return text;
}

struct Tally {
    long long distinct = 0, beyondKills = 0, built = 0, bounded = 0, refused = 0, failed = 0;
    std::vector<std::string> failures;

    void Fail(const DistinctState& state, int marks, const std::string& what) {
        ++failed;
        if (failures.size() < 8) {
            failures.push_back(what + " (" + std::to_string(marks) + " marks seen; " +
                               (state.byKill ? "a kill finds it too" : "only a power cut") + "; " +
                               state.how + ")");
        }
    }
    std::string Line(const std::string& path) const {
        return std::to_string(distinct) + " states explored: " + path + " (" +
               std::to_string(beyondKills) + " beyond kills, " + std::to_string(built) + " built" +
               (refused ? ", " + std::to_string(refused) + " refused and restored"
                        : std::string()) +
               (bounded
                    ? ", " + std::to_string(bounded) + " crash points varied one write at a time"
                    : std::string()) +
               ", " + std::to_string(failed) + " failed)";
    }
    // `found` names what a failing state is: "FAIL", or "found" where failing states are
    // what the case looks for.
    void Report(const std::string& path, const char* found = "FAIL") const {
        std::printf("%s\n", Line(path).c_str());
        for (const std::string& failure : failures) {
            std::printf("  %s %s\n", found, failure.c_str());
        }
        std::fflush(stdout);
    }
};

// The states of a save of `file`: before the save returned (no mark seen) the file is wholly
// `expected[0]` or `expected[1]`, or refused naming its copy, after which the restore gives
// `restoredTo` whole; once it returned, only `expected[1]`. A refused state's restore is also
// recorded and its own crash states explored (`nested`), up to `nestedLimit` of them.
void CheckSaveStates(Explorer& explorer, const crash::Tree& snapshot,
                     const crash::Recording& recording, const std::string& file,
                     const std::vector<std::string>& expected, const std::string& restoredTo,
                     Tally& tally, Tally* nested, int nestedLimit) {
    crash::Counts counts;
    const std::vector<DistinctState> states = crash::DistinctStates(snapshot, recording, &counts);
    tally.built += counts.built;
    tally.bounded += counts.bounded;
    const int marks = static_cast<int>(recording.marks.size());
    for (const DistinctState& state : states) {
        ++tally.distinct;
        tally.beyondKills += state.byKill ? 0 : 1;
        if (!explorer.Put(state.tree)) {
            return;
        }
        const std::string outcome = Outcome(explorer, file);
        std::string restored;
        if (outcome == "refused") {
            ++tally.refused;
            if (nested && nestedLimit-- > 0) {
                crash::Tree inner;
                crash::Recording restore;
                Ran run;
                if (!explorer.Record({CRASH_DRIVER, "restore", file}, inner, restore, run)) {
                    return;
                }
                CheckSaveStates(explorer, inner, restore, file, {"refused", restoredTo}, restoredTo,
                                *nested, nullptr, 0);
                if (!explorer.Put(state.tree)) {
                    return;
                }
            }
            const Ran run = explorer.Start({CRASH_DRIVER, "restore", file});
            restored = run.status == 0 ? Outcome(explorer, file) : "restore failed: " + run.err;
        }
        for (const int seen : state.marksBefore) {
            const int last = std::min(seen + 1, marks);
            bool fits = false;
            for (int k = seen; k <= last && !fits; ++k) {
                fits = outcome == expected[static_cast<std::size_t>(k)];
            }
            if (outcome == "refused" && seen < marks) {
                fits = restored == restoredTo;
                if (!fits) {
                    tally.Fail(state, seen,
                               "refused, and the restore gives " + Short(restored, expected));
                    continue;
                }
            }
            if (!fits) {
                tally.Fail(state, seen, "the file reads as " + Short(outcome, expected));
            }
        }
    }
}

struct SaveCase {
    const char* id;
    const char* name;
    bool tool;        // tvgtool pack, else the editor's Save
    bool oldFile;     // a file to replace
    bool secondLink;  // which has a second name: saved in place
};

class SaveStates : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveStates, FileIsWholeOldOrNewOrRestoredWhole) {
    const SaveCase& c = GetParam();
    Explorer explorer;
    const std::string file = explorer.InRoot("dict.tvg");
    const std::string oldText = explorer.Work() + "/old.txt",
                      newText = explorer.Work() + "/new.txt";
    // Three blocks and a piece each: room for every kind of tear.
    WriteText(oldText, WordList(240, 40, 'a'));
    WriteText(newText, WordList(250, 40, 'b'));
    if (c.oldFile) {
        const Ran made = c.tool ? explorer.Start({TVGTOOL, "pack", oldText, "-o", file})
                                : explorer.Start({CRASH_DRIVER, "save", file, "240", "0"});
        ASSERT_EQ(made.status, 0) << made.err;
        if (c.secondLink) {
            ASSERT_EQ(::link(file.c_str(), explorer.InRoot("other-name.tvg").c_str()), 0);
        }
    }
    const std::string old = Outcome(explorer, file);
    crash::Tree snapshot;
    crash::Recording recording;
    Ran run;
    const std::vector<std::string> save =
        c.tool ? std::vector<std::string>{TVGTOOL, "pack", "--force", newText, "-o", file}
               : std::vector<std::string>{CRASH_DRIVER, "save", file, "250", "1"};
    ASSERT_TRUE(explorer.Record(save, snapshot, recording, run));
    const std::string saved = Outcome(explorer, file);
    ASSERT_EQ(saved.rfind("dump\n", 0), 0u) << saved;
    ASSERT_NE(saved, old);

    Tally tally, nested;
    CheckSaveStates(explorer, snapshot, recording, file, {old, saved}, old, tally,
                    c.secondLink ? &nested : nullptr, 1000);
    tally.Report(c.name);
    if (c.secondLink) {
        nested.Report(std::string("restore after ") + c.name);
        EXPECT_GT(tally.refused, 0) << "a save in place is cut short between its mark and its end";
        EXPECT_GT(nested.distinct, 0);
    }
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(nested.failed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SaveStates,
    ::testing::Values(SaveCase{"PackNew", "tvgtool pack, a new file", true, false, false},
                      SaveCase{"PackReplace", "tvgtool pack --force, replaced", true, true, false},
                      SaveCase{"PackInPlace", "tvgtool pack --force, in place", true, true, true},
                      SaveCase{"SaveReplace", "editor Save, replaced", false, true, false},
                      SaveCase{"SaveInPlace", "editor Save, in place", false, true, true}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.id); });

// The explorer itself: a save that writes a file over in place with one pwrite and an fsync
// is whole under every kill, but a power cut tears it at a block bound. The explorer must find
// such states, and only beyond the kills'.
TEST(CrashStatesExplorer, FindsTheTearOfAnUnsafeSaveThatNoKillFinds) {
    Explorer explorer;
    const std::string file = explorer.InRoot("dict.tvg");
    const std::string oldText = explorer.Work() + "/old.txt",
                      newText = explorer.Work() + "/new.txt";
    const std::string packed = explorer.Work() + "/new.tvg";
    WriteText(oldText, WordList(100, 40, 'a'));
    WriteText(newText, WordList(100, 40, 'b'));  // the same size, other bytes
    ASSERT_EQ(explorer.Start({TVGTOOL, "pack", oldText, "-o", file}).status, 0);
    ASSERT_EQ(explorer.Start({TVGTOOL, "pack", newText, "-o", packed}).status, 0);
    const std::string old = Outcome(explorer, file);
    crash::Tree snapshot;
    crash::Recording recording;
    Ran run;
    ASSERT_TRUE(
        explorer.Record({CRASH_DRIVER, "overwrite", file, packed}, snapshot, recording, run));
    const std::string saved = Outcome(explorer, file);
    Tally tally;
    CheckSaveStates(explorer, snapshot, recording, file, {old, saved}, old, tally, nullptr, 0);
    tally.Report("an unsafe overwrite in place", "found");
    EXPECT_GT(tally.failed, 0);
    for (const std::string& failure : tally.failures) {
        EXPECT_NE(failure.find("only a power cut"), std::string::npos) << failure;
    }
}

// The dictionaries `crash_driver work` or `recover` printed, in order.
std::vector<std::string> Dictionaries(const std::string& out) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while ((at = out.find("dictionary\n", at)) != std::string::npos) {
        const std::size_t end = out.find("end\n", at);
        found.push_back(out.substr(at, end + 4 - at));
        at = end;
    }
    return found;
}

int Field(const std::string& out, const std::string& name) {
    const std::size_t at = out.find(name + ' ');
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + name.size() + 1);
}

// What the user has after a new editor's start recovered the lost work: the recovered
// dictionary where it went onto the file; else (nothing recovered, or the file changed since and
// the words went into a new dictionary) the file, as the user opens it.
std::string UserHas(Explorer& explorer, const std::string& folder, const std::string& file,
                    int* questions = nullptr) {
    const Ran recovered = explorer.Start({CRASH_DRIVER, "recover", folder, file});
    const std::vector<std::string> shown = Dictionaries(recovered.out);
    if (recovered.status != 0 || shown.size() != 2) {
        return "the recovery failed: " + recovered.err;
    }
    if (questions) {
        *questions = Field(recovered.out, "questions");
    }
    if (Field(recovered.out, "onto-file") == 1) {
        return shown[0];
    }
    return Field(recovered.out, "file-messages") == 0 ? shown[1] : "the file does not open";
}

std::string Entries(const std::string& dictionary) {
    const long lines = std::count(dictionary.begin(), dictionary.end(), '\n');
    return lines >= 2 ? std::to_string(lines - 2) + " entries" : dictionary.substr(0, 160);
}

// The journal: a script of commands, each marked once it returned; for every crash state a new
// editor recovers the lost work, and what the user has then is compared with the dictionary
// after each command. `Judge` sees each state with each number of commands that had returned
// when it was reached, the dictionary the user has, and the commands after which the
// dictionary was that (none: it never was; several: an Undo, a Save, give back one seen before);
// `judgeRecovery`, where given, is called for each crash state of a recovery (by an editor with a
// journal of its own, as the editor keeps) of each state where there was work to recover, with what
// another start gives after it and what the first recovery gave.
struct JournalRun {
    std::vector<std::string> after;  // the dictionary after the Open, and after each command
    std::vector<std::string> labels;
    Tally tally, nested;
};

using JudgeState = std::function<void(JournalRun&, const DistinctState&, int seen,
                                      const std::string& has, const std::vector<int>& commands)>;
using JudgeRecovery = std::function<void(JournalRun&, const DistinctState&,
                                         const std::string& again, const std::string& has)>;

void ExploreJournal(JournalRun& run, const JudgeState& judge,
                    const JudgeRecovery& judgeRecovery = nullptr) {
    Explorer explorer;
    const std::string file = explorer.InRoot("dict.tvg");
    const std::string folder = explorer.InRoot("state/tvgedit");
    const std::string base = explorer.Work() + "/base.txt", text = explorer.Work() + "/import.txt";
    WriteText(base, WordList(3, 10, 'a'));
    // Six entries whose journal records reach over a block bound.
    WriteText(text, WordList(6, 700, 'z'));
    ASSERT_EQ(explorer.Start({TVGTOOL, "pack", base, "-o", file}).status, 0);
    crash::Tree snapshot;
    crash::Recording recording;
    Ran work;
    ASSERT_TRUE(
        explorer.Record({CRASH_DRIVER, "work", folder, file, text}, snapshot, recording, work));
    run.after = Dictionaries(work.out);
    run.labels = recording.markLabels;
    ASSERT_EQ(run.after.size(), recording.marks.size() + 1) << work.out;

    crash::Counts counts;
    const std::vector<DistinctState> states = crash::DistinctStates(snapshot, recording, &counts);
    run.tally.built = counts.built;
    run.tally.bounded = counts.bounded;
    for (const DistinctState& state : states) {
        ++run.tally.distinct;
        run.tally.beyondKills += state.byKill ? 0 : 1;
        ASSERT_TRUE(explorer.Put(state.tree));
        int questions = 0;
        const std::string has = UserHas(explorer, folder, file, &questions);
        std::vector<int> commands;
        for (std::size_t k = 0; k < run.after.size(); ++k) {
            if (run.after[k] == has) {
                commands.push_back(static_cast<int>(k));
            }
        }
        for (const int seen : state.marksBefore) {
            judge(run, state, seen, has, commands);
        }
        if (!judgeRecovery || questions == 0) {
            continue;
        }
        // The state again: the recovery took its journal.
        ASSERT_TRUE(explorer.Put(state.tree));
        crash::Tree inner;
        crash::Recording recovery;
        Ran recovering;
        ASSERT_TRUE(explorer.Record({CRASH_DRIVER, "recover", folder, file, "journal"}, inner,
                                    recovery, recovering));
        crash::Counts innerCounts;
        const std::vector<DistinctState> innerStates =
            crash::DistinctStates(inner, recovery, &innerCounts);
        run.nested.built += innerCounts.built;
        run.nested.bounded += innerCounts.bounded;
        for (const DistinctState& innerState : innerStates) {
            ++run.nested.distinct;
            run.nested.beyondKills += innerState.byKill ? 0 : 1;
            ASSERT_TRUE(explorer.Put(innerState.tree));
            judgeRecovery(run, innerState, UserHas(explorer, folder, file), has);
        }
    }
}

// Nothing a command finished is lost: where the user has the dictionary of some command, it is
// that of the last command that returned before the crash, or of the one under way.
TEST(JournalStates, RecoveryLosesNoCommandThatReturned) {
    JournalRun run;
    ExploreJournal(run, [](JournalRun& r, const DistinctState& state, int seen,
                           const std::string& has, const std::vector<int>& commands) {
        const bool fits = std::any_of(commands.begin(), commands.end(),
                                      [&](int k) { return k == seen || k == seen + 1; });
        if (!commands.empty() && !fits) {
            r.tally.Fail(state, seen,
                         "the user has the dictionary after command " +
                             std::to_string(commands.back()) + ", not " + std::to_string(seen) +
                             " that returned");
        } else if (commands.empty() && has.rfind("dictionary\n", 0) != 0) {
            r.tally.Fail(state, seen, has.substr(0, 200));  // no dictionary at all
        }
    });
    run.tally.Report("the journal and recovery, no command lost");
    EXPECT_GT(run.tally.beyondKills, 0);
    EXPECT_EQ(run.tally.failed, 0);
}

// No command comes back in part: the user has the dictionary after some command (an Import
// wholly or not at all), never one between two.
TEST(JournalStates, RecoveryBringsBackNoCommandInPart) {
    JournalRun run;
    std::map<std::string, int> failedAt;  // the command under way, by label
    ExploreJournal(run, [&](JournalRun& r, const DistinctState& state, int seen,
                            const std::string& has, const std::vector<int>& commands) {
        const int marks = static_cast<int>(r.labels.size());
        if (!commands.empty() || has.rfind("dictionary\n", 0) != 0) {
            return;  // the other test's
        }
        const std::string during =
            seen < marks ? r.labels[static_cast<std::size_t>(seen)] : std::string("end");
        ++failedAt[during];
        const int last = std::min(seen + 1, marks);
        r.tally.Fail(state, seen,
                     "during command " + std::to_string(seen + 1) + " (" + during +
                         "), the user has a dictionary of no command: " + Entries(has) +
                         ", against " + Entries(r.after[static_cast<std::size_t>(seen)]) +
                         " before it and " + Entries(r.after[static_cast<std::size_t>(last)]) +
                         " after");
    });
    run.tally.Report("the journal and recovery, no command in part");
    for (const auto& [label, count] : failedAt) {
        std::printf("  %d failing states during a command %s\n", count, label.c_str());
    }
    EXPECT_EQ(run.tally.failed, 0);
}

// A crash while the lost work is recovered: another start after it gives what the recovery gave.
TEST(JournalStates, CrashDuringTheRecoveryLosesNothing) {
    JournalRun run;
    ExploreJournal(
        run,
        [](JournalRun&, const DistinctState&, int, const std::string&, const std::vector<int>&) {},
        [](JournalRun& r, const DistinctState& state, const std::string& again,
           const std::string& has) {
            if (again != has) {
                r.nested.Fail(state, state.marksBefore.front(),
                              "recovered again, the user has " + Entries(again) + " instead of " +
                                  Entries(has));
            }
        });
    run.nested.Report("a crash during the recovery");
    EXPECT_GT(run.nested.distinct, 0);
    EXPECT_EQ(run.nested.failed, 0);
}

}  // namespace
