#pragma once

// The crash-state explorer's builder: from a folder's starting snapshot and the recorder's log
// (Recorder.c) of what a workload did in it, every state a crash could leave there, on ext4
// with data=ordered as CrashStates.cpp's opening comment models it.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace crash {

// One file or folder of a state; `bytes` of a file.
struct Inode {
    bool folder = false;
    std::string bytes;
    std::int64_t mtimeNs = 0;  // modification time: a journal's tells the oldest
    ino_t realInode = 0;  // the inode it had in the recorded folder, when it was there at the start
};

// A folder's tree: names relative to it ("" is the folder itself, "a/b" a name in its folder
// "a"), each naming an inode; several names may share one (hard links).
struct Tree {
    std::map<std::string, int> names;
    std::vector<Inode> inodes;

    // The same names, kinds, contents and links, as one string to compare states by.
    std::string Key() const;
    // The file's bytes, or nothing where the name holds no file.
    std::optional<std::string> File(const std::string& name) const;
};

// The folder as it is now; its files' inode numbers kept.
Tree TakeSnapshot(const std::string& root);

// Writes a state into `root` (which is emptied first): a name of an inode of the starting
// snapshot that still lives in `keep` (KEEP/INODE) gets that inode back, its bytes rewritten,
// so that what names a file by device and inode still finds it; every other file is new.
bool Materialize(const Tree& tree, const std::string& root, const std::string& keep,
                 std::string& error);
// Links into `keep` every file of the snapshot that the recorded run left alive at the same
// inode, for Materialize to give back.
void KeepInodes(const Tree& snapshot, const std::string& root, const std::string& keep);

struct Piece {
    std::int64_t begin = 0, end = 0;
    bool append = false;  // past the file's size when written
};

struct Op {
    enum class Kind { Create, Mkdir, Tmpfile, Link, Unlink, Rename, Truncate, Write, Sync };
    Kind kind = Kind::Write;
    int inode = -1;
    std::string path, to;
    unsigned flags = 0;
    std::int64_t offset = 0, size = 0;
    std::int64_t timeNs = 0;  // when it was called (a write, a truncate, a creation)
    std::string bytes;
    int meta = -1;       // its place among the operations on metadata, or -1 for none
    int metaBefore = 0;  // how many operations on metadata came before it
    std::vector<Piece> pieces;
    std::vector<int> folders;  // the folders whose names a name operation changes
    bool replaces = false;     // a rename over a name that existed
};

// What the log holds: the operations in order, and where each mark fell (the number of
// operations done before it).
struct Recording {
    std::vector<Op> ops;
    std::vector<int> marks;
    std::vector<std::string> markLabels;
    int metaCount = 0;
    std::vector<Inode> created;  // the inodes the run made (with no bytes)
};

// Reads a log against the snapshot taken before the run; nothing on a line it can't model,
// with the reason in `error`.
std::optional<Recording> ParseLog(const std::string& log, const std::string& root,
                                  const Tree& snapshot, std::string& error);

// One crash state, as built.
struct State {
    Tree tree;
    int point = 0;        // operations done before the crash
    int marksBefore = 0;  // marks at or before it: the moments the user had seen
    bool byKill = false;  // what a kill at that point leaves (no write lost)
    std::string how;      // what was lost, for a message
};

struct Counts {
    long long built = 0;    // states built, before duplicates were dropped
    long long bounded = 0;  // (point, metadata) pairs whose writes were varied one at a time
};

// Calls `each` for every state; false from it stops. Combinations of the writes of one crash
// point past `combinationLimit` are varied one write at a time instead.
Counts EnumerateStates(const Tree& snapshot, const Recording& recording,
                       const std::function<bool(State&&)>& each, long long combinationLimit = 4096);

// The distinct states, each with every range of marks it was reached with.
struct DistinctState {
    Tree tree;
    std::vector<int> marksBefore;  // sorted, unique
    bool byKill = false;
    std::string how;  // of the first reaching
};
std::vector<DistinctState> DistinctStates(const Tree& snapshot, const Recording& recording,
                                          Counts* counts = nullptr);

}  // namespace crash
