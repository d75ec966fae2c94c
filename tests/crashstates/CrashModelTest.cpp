// The builder's rules of ext4-ordered, each on a small log of its own: what a crash can and
// can't leave of a file "f" (holding OLD at the start) in a folder "/r".

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CrashStates.h"

namespace {

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

const std::string kOld(6000, 'o');
const std::string kNew(9000, 'n');  // three blocks

// The folder (inode 1) holding f (inode 2).
crash::Tree Snapshot() {
    crash::Tree tree;
    crash::Inode folder;
    folder.folder = true;
    folder.realInode = 1;
    crash::Inode file;
    file.bytes = kOld;
    file.realInode = 2;
    tree.inodes = {folder, file};
    tree.names = {{"", 0}, {"f", 1}};
    return tree;
}

// What one name holds in a state: "absent" or its bytes.
std::string Holds(const crash::State& state, const std::string& name) {
    return state.tree.File(name).value_or("absent");
}

bool MadeOf(const std::string& bytes, char letter) {
    return bytes.find_first_not_of(std::string(1, letter) + '\0') == std::string::npos;
}

struct RuleCase {
    const char* name;
    std::vector<std::string> log;
    // Checks every state; false names the state that breaks the rule.
    std::function<bool(const crash::State&, int total)> holds;
    // Some state must pass this, to show that the rule is not trivially kept.
    std::function<bool(const crash::State&)> seen;
};

const std::string kT = Hex("/r/t"), kF = Hex("/r/f"), kG = Hex("/r/g");

class ModelRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ModelRules, EveryStateKeepsTheRuleAndSomeShowIt) {
    const RuleCase& c = GetParam();
    std::string log;
    for (const std::string& line : c.log) {
        log += line + '\n';
    }
    std::string error;
    const std::optional<crash::Recording> recording = crash::ParseLog(log, "/r", Snapshot(), error);
    ASSERT_TRUE(recording) << error;
    const int total = static_cast<int>(recording->ops.size());
    bool seen = false;
    long long states = 0;
    crash::EnumerateStates(Snapshot(), *recording, [&](crash::State&& state) {
        ++states;
        EXPECT_TRUE(c.holds(state, total)) << state.how;
        seen = seen || c.seen(state);
        return true;
    });
    EXPECT_TRUE(seen) << states << " states";
}

INSTANTIATE_TEST_SUITE_P(
    Ext4Ordered, ModelRules,
    ::testing::Values(
        // A rename over a name makes the renamed file's bytes durable with it (auto_da_alloc):
        // f is OLD or NEW, never torn; yet before the rename, t may be torn.
        RuleCase{"RenameOverANameBringsTheBytes",
                 {"open 3 0 1 " + kT + " 1", "write 3 0 " + Hex(kNew) + " 2",
                  "rename " + kT + " " + kF + " 0"},
                 [](const crash::State& s, int) {
                     const std::string f = Holds(s, "f");
                     return f == kOld || f == kNew;
                 },
                 [](const crash::State& s) {
                     const std::string t = Holds(s, "t");
                     return t != "absent" && t != kNew && !t.empty();
                 }},
        // A rename to a free name does not: g may be there with its bytes lost or torn.
        RuleCase{"RenameToAFreeNameDoesNot",
                 {"open 3 0 1 " + kT + " 1", "write 3 0 " + Hex(kNew) + " 2",
                  "rename " + kT + " " + kG + " 0"},
                 [](const crash::State& s, int) {
                     const std::string g = Holds(s, "g");
                     return g == "absent" || MadeOf(g, 'n');
                 },
                 [](const crash::State& s) {
                     const std::string g = Holds(s, "g");
                     return g != "absent" && g != kNew;
                 }},
        // An overwrite in place, unsynced, tears at a block bound: old and new blocks mixed.
        RuleCase{"AnOverwriteTears",
                 {"write 2 0 " + Hex(std::string(6000, 'n')) + " 1"},
                 [](const crash::State& s, int) { return Holds(s, "f").size() == kOld.size(); },
                 [](const crash::State& s) {
                     const std::string f = Holds(s, "f");
                     return f[0] != f[5999];
                 }},
        // An append never lands before the metadata before it: after a truncate to nothing,
        // the new bytes are never seen over the old ones.
        RuleCase{"AnAppendComesAfterTheTruncateBeforeIt",
                 {"trunc 2 0 1", "write 2 0 " + Hex(kNew) + " 2"},
                 [](const crash::State& s, int) {
                     const std::string f = Holds(s, "f");
                     return f == kOld || MadeOf(f, 'n');
                 },
                 [](const crash::State& s) {
                     const std::string f = Holds(s, "f");
                     return !f.empty() && f != kOld && f != kNew;
                 }},
        // A name is durable once its folder is synced, and not before: a file synced alone
        // may still lose its new name.
        RuleCase{"AFolderSyncMakesANameDurable",
                 {"open 3 0 1 " + kT + " 1", "write 3 0 " + Hex(kNew) + " 2", "sync 3",
                  "link 3 " + kG, "sync 1"},
                 [](const crash::State& s, int total) {
                     return s.point < total || Holds(s, "g") == kNew;
                 },
                 [](const crash::State& s) { return s.point == 4 && Holds(s, "g") == "absent"; }},
        // A sync makes the file's bytes durable: after it, nothing of them is lost.
        RuleCase{"ASyncMakesTheBytesDurable",
                 {"write 2 0 " + Hex(std::string(6000, 'n')) + " 1", "sync 2"},
                 [](const crash::State& s, int total) {
                     return s.point < total || Holds(s, "f") == std::string(6000, 'n');
                 },
                 [](const crash::State& s) { return s.point == 1 && !s.byKill; }}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

}  // namespace
