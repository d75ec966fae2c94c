// The states a crash can leave, on ext4 mounted with data=ordered (its default), as the ALICE
// study models it (Pillai et al., "All File Systems Are Not Created Equal", OSDI 2014): its
// abstract file system, with ext4-ordered's rows of its table of persistence properties.
//
// The log is cut into operations: on names (create, mkdir, link, unlink, rename), on a file's
// size (truncate, and the size an append sets), on its bytes (write), and syncs (fsync and
// fdatasync, alike: either makes a file's bytes and size durable; sync_file_range makes
// nothing durable). A kill stops the program between two operations: every operation before
// it took effect. A power cut also loses what the kernel had not yet put on disk:
//
// 1. Crash point: any prefix of the operations, from none to all of them.
// 2. Names and sizes (the metadata, which ext4 journals): lost only from some point on, never
//    one without those before it; data=ordered commits the journal in order. A crash keeps the
//    first `m` of them for every m that the syncs before the crash allow:
//    - fsync of a folder makes durable every name operation in it before the fsync (and, the
//      journal being in order, all metadata before those);
//    - fsync or fdatasync of a file makes durable its truncates and appended sizes before it.
//    No other call does: a file's fsync does not make its name durable (a rule of POSIX, if
//    not of ext4, which commits the whole journal), nor a rename the folder's.
// 3. Bytes: a write not followed by a sync of its file before the crash may be lost whole or in
//    part, at 4096-byte block bounds (a single write within one block is whole or lost, as
//    ALICE takes a sector's); each such write independently of the others, in any order
//    ("append -> any op" and "overwrite -> any op" are not ordered on ext4-ordered: delayed
//    allocation writes data back whenever).
//    - The blocks of a write past the file's size then (an append) come with the size, which
//      ext4 journals when it allocates them, never before the metadata that came before the
//      write: an append is kept only where every metadata operation before it is.
//    - The bytes over a file's existing blocks (an overwrite) reach the disk whenever,
//      journal or not (data=ordered orders only the data of new blocks).
//    - A rename that replaces a name makes the renamed file's bytes written before it durable
//      with it ("append -> rename" is ordered on ext4-ordered: auto_da_alloc flushes them).
//    Where this is wider than ALICE's table (it orders directory operations before any later
//    one), the wider is taken: more states, none that ext4 can't leave.
//
// How much of the bytes' choices is explored: a write that may be lost, of up to 4 blocks, may
// have reached the disk as any subset of its blocks (16 ways for 4); a longer one is kept
// whole, lost whole, or torn at one block bound, keeping the blocks before it or those after
// it (2 + 2 (B - 1) ways). A reader that judges a file by its start, its end or a checksum meets
// in these every kind of tear: a start without its end, an end without its start (the blocks
// before it zeros), a middle without either, nothing. The writes of one crash point are
// combined in every way while that is at most `combinationLimit` states; past it, each write is
// varied alone while the others are all kept or all lost (counted as bounded).

#include "CrashStates.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

namespace crash {

namespace {

constexpr std::int64_t kBlock = 4096;
// A write of up to this many blocks may reach the disk as any subset of them.
constexpr std::size_t kEverySubsetBlocks = 4;

std::string Parent(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

bool Under(const std::string& name, const std::string& folder) {
    return folder.empty()
               ? !name.empty()
               : name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 &&
                     name[folder.size()] == '/';
}

std::optional<std::string> FromHex(const std::string& hex) {
    if (hex == "-") {
        return std::string();
    }
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes(hex.size() / 2, '\0');
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = digit(hex[2 * i]);
        const int low = digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return bytes;
}

bool ReadWhole(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bytes.clear();
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return got == 0;
}

bool WriteWhole(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

void Walk(const std::string& root, const std::string& name, Tree& tree,
          std::map<ino_t, int>& byInode) {
    const std::string path = name.empty() ? root : root + '/' + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    if (const auto found = byInode.find(info.st_ino); found != byInode.end()) {
        tree.names[name] = found->second;
        return;
    }
    Inode inode;
    inode.realInode = info.st_ino;
    inode.mtimeNs =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    inode.folder = S_ISDIR(info.st_mode);
    if (S_ISREG(info.st_mode)) {
        ReadWhole(path, inode.bytes);
    } else if (!inode.folder) {
        return;  // no links, devices or FIFOs in a recorded folder
    }
    const int id = static_cast<int>(tree.inodes.size());
    tree.inodes.push_back(std::move(inode));
    tree.names[name] = id;
    byInode[info.st_ino] = id;
    if (!S_ISDIR(info.st_mode)) {
        return;
    }
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        return;
    }
    std::vector<std::string> children;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            children.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) {
        Walk(root, name.empty() ? child : name + '/' + child, tree, byInode);
    }
}

void RemoveAll(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        if (DIR* dir = ::opendir(path.c_str())) {
            std::vector<std::string> children;
            while (const dirent* entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                    children.emplace_back(entry->d_name);
                }
            }
            ::closedir(dir);
            for (const std::string& child : children) {
                RemoveAll(path + '/' + child);
            }
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// Moves a name and every name under it.
void MoveNames(std::map<std::string, int>& names, const std::string& from, const std::string& to) {
    std::vector<std::pair<std::string, int>> moved;
    for (auto it = names.begin(); it != names.end();) {
        if (it->first == from || Under(it->first, from)) {
            moved.emplace_back(to + it->first.substr(from.size()), it->second);
            it = names.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = names.begin(); it != names.end();) {
        it = it->first == to || Under(it->first, to) ? names.erase(it) : std::next(it);
    }
    for (auto& [name, inode] : moved) {
        names[name] = inode;
    }
}

void EraseNames(std::map<std::string, int>& names, const std::string& name) {
    for (auto it = names.begin(); it != names.end();) {
        it = it->first == name || Under(it->first, name) ? names.erase(it) : std::next(it);
    }
}

void Resize(std::string& bytes, std::int64_t size) {
    bytes.resize(static_cast<std::size_t>(size), '\0');
}

// The blocks of a write, cut at block bounds and at the file's size then.
std::vector<Piece> PiecesOf(std::int64_t offset, std::int64_t length, std::int64_t size) {
    std::vector<Piece> pieces;
    std::int64_t at = offset;
    const std::int64_t end = offset + length;
    while (at < end) {
        std::int64_t next = std::min(end, (at / kBlock + 1) * kBlock);
        if (at < size && size < next) {
            next = size;
        }
        pieces.push_back({at, next, at >= size});
        at = next;
    }
    return pieces;
}

}  // namespace

std::string Tree::Key() const {
    std::ostringstream key;
    std::map<int, std::string> first;
    for (const auto& [name, id] : names) {
        key << name.size() << ':' << name;
        const Inode& inode = inodes[static_cast<std::size_t>(id)];
        if (inode.folder) {
            key << 'D';
        } else if (const auto seen = first.find(id); seen != first.end()) {
            key << 'L' << seen->second.size() << ':' << seen->second;
        } else {
            first[id] = name;
            key << 'F' << inode.mtimeNs << ',' << inode.bytes.size() << ':' << inode.bytes;
        }
    }
    return key.str();
}

std::optional<std::string> Tree::File(const std::string& name) const {
    const auto found = names.find(name);
    if (found == names.end() || inodes[static_cast<std::size_t>(found->second)].folder) {
        return std::nullopt;
    }
    return inodes[static_cast<std::size_t>(found->second)].bytes;
}

Tree TakeSnapshot(const std::string& root) {
    Tree tree;
    std::map<ino_t, int> byInode;
    Walk(root, std::string(), tree, byInode);
    return tree;
}

void KeepInodes(const Tree& snapshot, const std::string& root, const std::string& keep) {
    ::mkdir(keep.c_str(), 0700);
    std::map<int, std::string> first;
    for (const auto& [name, id] : snapshot.names) {
        first.emplace(id, name);
    }
    for (const auto& [id, name] : first) {
        const Inode& inode = snapshot.inodes[static_cast<std::size_t>(id)];
        if (inode.folder) {
            continue;
        }
        const std::string path = root + '/' + name;
        const std::string kept = keep + '/' + std::to_string(inode.realInode);
        struct stat info {};
        struct stat held {};
        if (::lstat(kept.c_str(), &held) == 0 && held.st_ino == inode.realInode) {
            continue;
        }
        if (::lstat(path.c_str(), &info) == 0 && info.st_ino == inode.realInode) {
            ::unlink(kept.c_str());
            if (::link(path.c_str(), kept.c_str()) != 0) {
                continue;  // given anew as a new file, its identity lost
            }
        }
    }
}

bool Materialize(const Tree& tree, const std::string& root, const std::string& keep,
                 std::string& error) {
    if (DIR* dir = ::opendir(root.c_str())) {
        std::vector<std::string> children;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                children.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
        for (const std::string& child : children) {
            RemoveAll(root + '/' + child);
        }
    }
    std::map<int, std::string> made;
    for (const auto& [name, id] : tree.names) {
        if (name.empty()) {
            continue;
        }
        const std::string path = root + '/' + name;
        const Inode& inode = tree.inodes[static_cast<std::size_t>(id)];
        if (inode.folder) {
            if (::mkdir(path.c_str(), 0700) != 0) {
                error = "mkdir " + path + ": " + std::strerror(errno);
                return false;
            }
            continue;
        }
        if (const auto seen = made.find(id); seen != made.end()) {
            if (::link(seen->second.c_str(), path.c_str()) != 0) {
                error = "link " + path + ": " + std::strerror(errno);
                return false;
            }
            continue;
        }
        const std::string kept = keep + '/' + std::to_string(inode.realInode);
        struct stat held {};
        int fd = -1;
        if (inode.realInode != 0 && ::lstat(kept.c_str(), &held) == 0 &&
            held.st_ino == inode.realInode) {
            fd = ::open(kept.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0 || ::link(kept.c_str(), path.c_str()) != 0) {
                error = "the inode of " + path + " not given back: " + std::strerror(errno);
                return false;
            }
        }
        if (fd < 0) {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {inode.mtimeNs / 1000000000, inode.mtimeNs % 1000000000}};
        if (fd < 0 || !WriteWhole(fd, inode.bytes) || ::futimens(fd, times) != 0) {
            error = "write " + path + ": " + std::strerror(errno);
            if (fd >= 0) {
                ::close(fd);
            }
            return false;
        }
        ::close(fd);
        made[id] = path;
    }
    return true;
}

std::optional<Recording> ParseLog(const std::string& log, const std::string& root,
                                  const Tree& snapshot, std::string& error) {
    Recording recording;
    std::map<ino_t, int> byInode;  // the live inode numbers
    for (std::size_t id = 0; id < snapshot.inodes.size(); ++id) {
        byInode[snapshot.inodes[id].realInode] = static_cast<int>(id);
    }
    std::map<std::string, int> names = snapshot.names;
    std::vector<std::int64_t> sizes;  // the live sizes
    for (const Inode& inode : snapshot.inodes) {
        sizes.push_back(static_cast<std::int64_t>(inode.bytes.size()));
    }
    const auto fresh = [&](ino_t real, bool folder, std::int64_t time) {
        const int id = static_cast<int>(snapshot.inodes.size() + recording.created.size());
        Inode inode;
        inode.folder = folder;
        inode.mtimeNs = time;
        recording.created.push_back(inode);
        sizes.push_back(0);
        byInode[real] = id;
        return id;
    };
    const auto relative = [&](const std::string& hex, std::string& name) {
        const std::optional<std::string> path = FromHex(hex);
        if (!path || (*path != root && path->compare(0, root.size() + 1, root + '/') != 0)) {
            return false;
        }
        name = *path == root ? std::string() : path->substr(root.size() + 1);
        return true;
    };
    const auto folderOf = [&](const std::string& name) {
        const auto found = names.find(Parent(name));
        return found == names.end() ? -1 : found->second;
    };
    std::istringstream lines(log);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string word;
        words >> word;
        const auto fail = [&](const std::string& why) {
            error = "log line " + std::to_string(number) + " (" + line.substr(0, 80) + "): " + why;
            return std::nullopt;
        };
        const auto inodeOf = [&](long long real) {
            const auto found = byInode.find(static_cast<ino_t>(real));
            return found == byInode.end() ? -1 : found->second;
        };
        Op op;
        if (word == "open") {
            long long real = 0;
            int folder = 0, created = 0;
            std::string hex, name;
            words >> real >> folder >> created >> hex >> op.timeNs;
            if (!relative(hex, name)) {
                return fail("a path outside the folder");
            }
            if (!created) {
                if (inodeOf(real) < 0) {
                    return fail("a file that was neither there at the start nor made");
                }
                continue;
            }
            op.kind = Op::Kind::Create;
            op.inode = fresh(static_cast<ino_t>(real), folder != 0, op.timeNs);
            op.path = name;
            op.folders = {folderOf(name)};
            names[name] = op.inode;
        } else if (word == "tmpfile") {
            long long real = 0;
            std::string hex;
            words >> real >> hex >> op.timeNs;
            op.kind = Op::Kind::Tmpfile;
            op.inode = fresh(static_cast<ino_t>(real), false, op.timeNs);
        } else if (word == "mkdir") {
            long long real = 0;
            std::string hex, name;
            words >> real >> hex;
            if (!relative(hex, name)) {
                return fail("a path outside the folder");
            }
            op.kind = Op::Kind::Mkdir;
            op.inode = fresh(static_cast<ino_t>(real), true, 0);
            op.path = name;
            op.folders = {folderOf(name)};
            names[name] = op.inode;
        } else if (word == "trunc" || word == "falloc") {
            long long real = 0, size = 0;
            if (word == "trunc") {
                words >> real >> size >> op.timeNs;
            } else {
                long long mode = 0, offset = 0, length = 0;
                words >> real >> mode >> offset >> length >> op.timeNs;
                if (mode != 0) {
                    return fail("fallocate with a mode");
                }
                size = offset + length;
            }
            op.kind = Op::Kind::Truncate;
            op.inode = inodeOf(real);
            if (op.inode < 0) {
                return fail("an unknown inode");
            }
            if (word == "falloc" && size <= sizes[static_cast<std::size_t>(op.inode)]) {
                continue;  // space reserved within the file: nothing a reader sees
            }
            op.size = size;
            sizes[static_cast<std::size_t>(op.inode)] = size;
        } else if (word == "write") {
            long long real = 0, offset = 0;
            std::string hex;
            words >> real >> offset >> hex >> op.timeNs;
            op.kind = Op::Kind::Write;
            op.inode = inodeOf(real);
            const std::optional<std::string> bytes = FromHex(hex);
            if (op.inode < 0 || !bytes || offset < 0) {
                return fail("an unknown inode or bad bytes");
            }
            op.offset = offset;
            op.bytes = *bytes;
            std::int64_t& size = sizes[static_cast<std::size_t>(op.inode)];
            op.pieces = PiecesOf(offset, static_cast<std::int64_t>(bytes->size()), size);
            size = std::max<std::int64_t>(size, offset + static_cast<std::int64_t>(bytes->size()));
        } else if (word == "sync") {
            long long real = 0;
            words >> real;
            op.kind = Op::Kind::Sync;
            op.inode = inodeOf(real);
            if (op.inode < 0) {
                return fail("an unknown inode");
            }
        } else if (word == "range") {
            continue;  // sync_file_range: nothing durable
        } else if (word == "link") {
            long long real = 0;
            std::string hex, name;
            words >> real >> hex;
            if (!relative(hex, name)) {
                return fail("a path outside the folder");
            }
            op.kind = Op::Kind::Link;
            op.inode = inodeOf(real);
            if (op.inode < 0) {
                return fail("an unknown inode");
            }
            op.path = name;
            op.folders = {folderOf(name)};
            names[name] = op.inode;
        } else if (word == "unlink") {
            std::string hex, name;
            words >> hex;
            if (!relative(hex, name)) {
                return fail("a path outside the folder");
            }
            op.kind = Op::Kind::Unlink;
            op.path = name;
            op.folders = {folderOf(name)};
            EraseNames(names, name);
        } else if (word == "rename") {
            std::string fromHex, toHex, from, to;
            unsigned flags = 0;
            words >> fromHex >> toHex >> flags;
            if (!relative(fromHex, from) || !relative(toHex, to) || !names.contains(from)) {
                return fail("a path outside the folder, or unknown");
            }
            op.kind = Op::Kind::Rename;
            op.path = from;
            op.to = to;
            op.flags = flags;
            op.inode = names[from];
            op.replaces = names.contains(to);
            op.folders = {folderOf(from), folderOf(to)};
            if (flags & 2u) {  // RENAME_EXCHANGE
                std::swap(names[from], names[to]);
            } else {
                MoveNames(names, from, to);
            }
        } else if (word == "mark") {
            std::string hex;
            words >> hex;
            recording.marks.push_back(static_cast<int>(recording.ops.size()));
            recording.markLabels.push_back(FromHex(hex).value_or(std::string()));
            continue;
        } else if (word == "unsupported") {
            std::string name;
            words >> name;
            return fail("the workload called " + name + ", which the builder does not model");
        } else {
            return fail("an unknown line");
        }
        if (op.kind != Op::Kind::Write && op.kind != Op::Kind::Sync &&
            op.kind != Op::Kind::Tmpfile) {
            op.meta = recording.metaCount++;
        }
        op.metaBefore = op.meta >= 0 ? op.meta : recording.metaCount;
        recording.ops.push_back(std::move(op));
    }
    return recording;
}

namespace {

// The ways one write may have reached the disk: for each, which of its pieces did.
std::vector<std::vector<bool>> Ways(const Op& op, bool forced, int metaKept) {
    const std::size_t count = op.pieces.size();
    if (forced) {
        return {std::vector<bool>(count, true)};
    }
    std::vector<std::size_t> allowed;
    for (std::size_t i = 0; i < count; ++i) {
        if (!op.pieces[i].append || metaKept >= op.metaBefore) {
            allowed.push_back(i);
        }
    }
    std::set<std::vector<bool>> ways;
    const auto keep = [&](std::size_t from, std::size_t to) {
        std::vector<bool> way(count, false);
        for (std::size_t i = from; i < to; ++i) {
            way[allowed[i]] = true;
        }
        ways.insert(way);
    };
    if (allowed.size() <= kEverySubsetBlocks) {
        for (std::size_t subset = 0; subset < (std::size_t{1} << allowed.size()); ++subset) {
            std::vector<bool> way(count, false);
            for (std::size_t i = 0; i < allowed.size(); ++i) {
                way[allowed[i]] = (subset >> i) & 1;
            }
            ways.insert(way);
        }
    } else {
        keep(0, allowed.size());
        keep(0, 0);
        for (std::size_t cut = 1; cut < allowed.size(); ++cut) {
            keep(0, cut);
            keep(cut, allowed.size());
        }
    }
    // The whole write first, so that the first combination is the kill's.
    std::vector<std::vector<bool>> ordered;
    std::vector<bool> whole(count, false);
    for (const std::size_t i : allowed) {
        whole[i] = true;
    }
    ordered.push_back(whole);
    for (const auto& way : ways) {
        if (way != whole) {
            ordered.push_back(way);
        }
    }
    return ordered;
}

Tree Build(const Tree& snapshot, const Recording& recording, int point, int metaKept,
           const std::vector<const std::vector<bool>*>& kept) {
    Tree tree = snapshot;
    tree.inodes.insert(tree.inodes.end(), recording.created.begin(), recording.created.end());
    for (int i = 0; i < point; ++i) {
        const Op& op = recording.ops[static_cast<std::size_t>(i)];
        if (op.meta >= metaKept) {
            continue;
        }
        switch (op.kind) {
            case Op::Kind::Create:
            case Op::Kind::Mkdir:
            case Op::Kind::Link:
                tree.names[op.path] = op.inode;
                break;
            case Op::Kind::Unlink:
                EraseNames(tree.names, op.path);
                break;
            case Op::Kind::Rename:
                if (!tree.names.contains(op.path)) {
                    break;
                }
                if (op.flags & 2u) {
                    std::swap(tree.names[op.path], tree.names[op.to]);
                } else {
                    MoveNames(tree.names, op.path, op.to);
                }
                break;
            case Op::Kind::Truncate:
                Resize(tree.inodes[static_cast<std::size_t>(op.inode)].bytes, op.size);
                tree.inodes[static_cast<std::size_t>(op.inode)].mtimeNs = op.timeNs;
                break;
            case Op::Kind::Write: {
                const std::vector<bool>& way = *kept[static_cast<std::size_t>(i)];
                std::string& bytes = tree.inodes[static_cast<std::size_t>(op.inode)].bytes;
                for (std::size_t k = 0; k < op.pieces.size(); ++k) {
                    if (!way[k]) {
                        continue;
                    }
                    const Piece& piece = op.pieces[k];
                    if (static_cast<std::int64_t>(bytes.size()) < piece.end) {
                        Resize(bytes, piece.end);
                    }
                    std::memcpy(bytes.data() + piece.begin,
                                op.bytes.data() + (piece.begin - op.offset),
                                static_cast<std::size_t>(piece.end - piece.begin));
                    tree.inodes[static_cast<std::size_t>(op.inode)].mtimeNs = op.timeNs;
                }
                break;
            }
            case Op::Kind::Tmpfile:
            case Op::Kind::Sync:
                break;
        }
    }
    return tree;
}

std::string WayText(const std::vector<bool>& way) {
    std::string text;
    for (const bool piece : way) {
        text += piece ? '+' : '-';
    }
    return text;
}

}  // namespace

Counts EnumerateStates(const Tree& snapshot, const Recording& recording,
                       const std::function<bool(State&&)>& each, long long combinationLimit) {
    Counts counts;
    const std::vector<Op>& ops = recording.ops;
    const int total = static_cast<int>(ops.size());
    const auto isFolder = [&](int id) {
        const std::size_t at = static_cast<std::size_t>(id);
        return at < snapshot.inodes.size() ? snapshot.inodes[at].folder
                                           : recording.created[at - snapshot.inodes.size()].folder;
    };
    int metaDone = 0;
    for (int point = 0; point <= total; ++point) {
        if (point > 0 && ops[static_cast<std::size_t>(point - 1)].meta >= 0) {
            ++metaDone;
        }
        // What the syncs before the crash made durable.
        std::vector<bool> synced(static_cast<std::size_t>(point), false);
        int metaMin = 0;
        for (int s = 0; s < point; ++s) {
            const Op& sync = ops[static_cast<std::size_t>(s)];
            if (sync.kind != Op::Kind::Sync) {
                continue;
            }
            const bool folder = isFolder(sync.inode);
            for (int j = 0; j < s; ++j) {
                const Op& op = ops[static_cast<std::size_t>(j)];
                if (folder) {
                    if (op.meta >= 0 && std::find(op.folders.begin(), op.folders.end(),
                                                  sync.inode) != op.folders.end()) {
                        metaMin = std::max(metaMin, op.meta + 1);
                    }
                    continue;
                }
                if (op.inode != sync.inode) {
                    continue;
                }
                if (op.kind == Op::Kind::Truncate) {
                    metaMin = std::max(metaMin, op.meta + 1);
                } else if (op.kind == Op::Kind::Write) {
                    synced[static_cast<std::size_t>(j)] = true;
                    if (std::any_of(op.pieces.begin(), op.pieces.end(),
                                    [](const Piece& piece) { return piece.append; })) {
                        metaMin = std::max(metaMin, op.metaBefore);
                    }
                }
            }
        }
        int marksBefore = 0;
        for (const int mark : recording.marks) {
            marksBefore += mark <= point ? 1 : 0;
        }
        for (int metaKept = std::max(metaMin, 0); metaKept <= metaDone; ++metaKept) {
            std::vector<bool> forced = synced;
            for (int r = 0; r < point; ++r) {
                const Op& rename = ops[static_cast<std::size_t>(r)];
                if (rename.kind == Op::Kind::Rename && rename.replaces && rename.meta < metaKept) {
                    for (int j = 0; j < r; ++j) {
                        if (ops[static_cast<std::size_t>(j)].kind == Op::Kind::Write &&
                            ops[static_cast<std::size_t>(j)].inode == rename.inode) {
                            forced[static_cast<std::size_t>(j)] = true;
                        }
                    }
                }
            }
            std::vector<std::vector<std::vector<bool>>> ways(static_cast<std::size_t>(point));
            std::vector<int> varied;  // the writes with more than one way
            long long combinations = 1;
            for (int j = 0; j < point; ++j) {
                const Op& op = ops[static_cast<std::size_t>(j)];
                if (op.kind != Op::Kind::Write) {
                    continue;
                }
                ways[static_cast<std::size_t>(j)] =
                    Ways(op, forced[static_cast<std::size_t>(j)], metaKept);
                if (ways[static_cast<std::size_t>(j)].size() > 1) {
                    varied.push_back(j);
                    combinations = std::min<long long>(
                        combinations *
                            static_cast<long long>(ways[static_cast<std::size_t>(j)].size()),
                        combinationLimit + 1);
                }
            }
            // Each combination: which way each varied write took.
            std::vector<std::vector<std::size_t>> choices;
            if (combinations <= combinationLimit) {
                std::vector<std::size_t> choice(varied.size(), 0);
                for (;;) {
                    choices.push_back(choice);
                    std::size_t k = 0;
                    while (k < varied.size() &&
                           ++choice[k] == ways[static_cast<std::size_t>(varied[k])].size()) {
                        choice[k] = 0;
                        ++k;
                    }
                    if (k == varied.size()) {
                        break;
                    }
                }
            } else {
                ++counts.bounded;
                // All kept, all lost, and each write varied alone against both.
                std::vector<std::size_t> whole(varied.size(), 0), none(varied.size(), 0);
                for (std::size_t k = 0; k < varied.size(); ++k) {
                    const auto& list = ways[static_cast<std::size_t>(varied[k])];
                    for (std::size_t w = 0; w < list.size(); ++w) {
                        if (std::none_of(list[w].begin(), list[w].end(),
                                         [](bool b) { return b; })) {
                            none[k] = w;
                        }
                    }
                }
                choices.push_back(whole);
                choices.push_back(none);
                for (std::size_t k = 0; k < varied.size(); ++k) {
                    for (std::size_t w = 0; w < ways[static_cast<std::size_t>(varied[k])].size();
                         ++w) {
                        for (const auto* base : {&whole, &none}) {
                            std::vector<std::size_t> choice = *base;
                            choice[k] = w;
                            choices.push_back(choice);
                        }
                    }
                }
            }
            for (const std::vector<std::size_t>& choice : choices) {
                std::vector<const std::vector<bool>*> kept(static_cast<std::size_t>(point),
                                                           nullptr);
                std::string how = "crash after " + std::to_string(point) + " of " +
                                  std::to_string(total) + " operations, metadata kept " +
                                  std::to_string(metaKept) + " of " + std::to_string(metaDone);
                bool whole = metaKept == metaDone;
                for (int j = 0; j < point; ++j) {
                    if (!ways[static_cast<std::size_t>(j)].empty()) {
                        kept[static_cast<std::size_t>(j)] = &ways[static_cast<std::size_t>(j)][0];
                    }
                }
                for (std::size_t k = 0; k < varied.size(); ++k) {
                    const int j = varied[k];
                    const auto& way = ways[static_cast<std::size_t>(j)][choice[k]];
                    kept[static_cast<std::size_t>(j)] = &way;
                    if (choice[k] != 0) {
                        whole = false;
                        how += "; write " + std::to_string(j) + " blocks " + WayText(way);
                    }
                }
                // A kill keeps every write whole.
                for (int j = 0; j < point && whole; ++j) {
                    if (kept[static_cast<std::size_t>(j)]) {
                        const auto& way = *kept[static_cast<std::size_t>(j)];
                        whole = std::all_of(way.begin(), way.end(), [](bool b) { return b; });
                    }
                }
                State state;
                state.tree = Build(snapshot, recording, point, metaKept, kept);
                state.point = point;
                state.marksBefore = marksBefore;
                state.byKill = whole;
                state.how = std::move(how);
                ++counts.built;
                if (!each(std::move(state))) {
                    return counts;
                }
            }
        }
    }
    return counts;
}

std::vector<DistinctState> DistinctStates(const Tree& snapshot, const Recording& recording,
                                          Counts* counts) {
    std::vector<DistinctState> distinct;
    std::map<std::string, std::size_t> seen;
    const Counts made = EnumerateStates(snapshot, recording, [&](State&& state) {
        std::string key = state.tree.Key();
        auto found = seen.find(key);
        if (found == seen.end()) {
            found = seen.emplace(std::move(key), distinct.size()).first;
            distinct.push_back({std::move(state.tree), {}, false, state.how});
        }
        DistinctState& entry = distinct[found->second];
        if (std::find(entry.marksBefore.begin(), entry.marksBefore.end(), state.marksBefore) ==
            entry.marksBefore.end()) {
            entry.marksBefore.push_back(state.marksBefore);
            std::sort(entry.marksBefore.begin(), entry.marksBefore.end());
        }
        entry.byKill = entry.byKill || state.byKill;
        return true;
    });
    if (counts) {
        *counts = made;
    }
    return distinct;
}

}  // namespace crash
