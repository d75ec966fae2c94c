#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include <QByteArray>

// The system's files behind one small interface: the safe writer, its copies, their recovery,
// the editor's journal and the claiming of lost ones, and a file's fingerprint use nothing else.
// SystemFileUnix.cpp implements it for Linux; a port to another system replaces that one file.
//
// Errors are told as errno values, on every system: a call that fails returns false (or -1, or
// a closed file) and leaves the reason in errno. Names are the bytes the system sees.

// Calls a system call again for as long as an arriving signal interrupts it (EINTR).
template <typename Call>
auto RetryOnSignal(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// Opens a regular file (or a link to one), named by the bytes the system sees, for reading,
// without ever waiting: a FIFO without a writer would block the open, and a device would be
// read without end. -1 for anything else.
int OpenRegularFile(const char* name);

// What a file is.
struct FileStatus {
    enum class Type { Regular, Folder, Link, Other };
    Type type = Type::Other;
    std::uint64_t device = 0, inode = 0;  // together, which file it is
    std::uint64_t links = 0;              // its names
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;  // its content's last change, in nanoseconds since 1970
    std::uint32_t owner = 0, group = 0;
    std::uint32_t mode = 0;  // the permission bits, numbered as FileMode's

    bool SameFile(const FileStatus& other) const {
        return device == other.device && inode == other.inode;
    }
};

// The bits of FileStatus::mode, as POSIX numbers them.
namespace FileMode {
inline constexpr std::uint32_t kSetIds = 06000;  // set-user-id and set-group-id
inline constexpr std::uint32_t kSticky = 01000;
inline constexpr std::uint32_t kGroupRead = 0040;
inline constexpr std::uint32_t kGroupWrite = 0020;
inline constexpr std::uint32_t kOthersRead = 0004;
inline constexpr std::uint32_t kOthersWrite = 0002;
inline constexpr std::uint32_t kAll = 07777;
}  // namespace FileMode

// An open file or folder, closed with the object. Every file is opened close-on-exec, never as
// a controlling terminal and, unless told, without following a symbolic link at its last name
// (ELOOP then).
class SystemFile {
public:
    // How a file is opened: a sum of these.
    enum Option : unsigned {
        kRead = 0,
        kReadWrite = 1u << 0,
        kCreateNew = 1u << 1,   // made with the mode given; EEXIST where the name is taken
        kFollowLink = 1u << 2,  // a symbolic link at the last name is followed
        kNoWait = 1u << 3,      // the open never waits (a FIFO without a writer, a device)
        // A folder (ENOTDIR for anything else), opened to list and sync its names through this
        // very file, and to make, open and ask about names in it as OpenFolder's.
        kFolder = 1u << 4,
    };
    // The locks, all taken without waiting: false with EAGAIN while another open file holds one
    // in the way (another errno where the system has no such locks). Each lasts while this
    // object is open, and the system drops it when the process ends, however it ends.
    enum class Lock {
        // One saver of the file at a time; readers don't see it. Exclusive where the file is
        // open for writing; on a file open for reading only, shared: it keeps out a change and
        // a saver that writes, not another saver that can't write it either.
        Save,
        // Exclusive: the file's bytes are changing (a save in place, a restoring). Takes the
        // place of Save; ChangeUnderWay() sees it.
        Change,
        // Shared: no change while the file is looked at (against its copy).
        Look,
        // Exclusive, of a file that no saver writes (the journal's): one process holds it
        // while it lives. It meets none of the locks above.
        Claim,
    };

    SystemFile() = default;
    ~SystemFile();
    SystemFile(SystemFile&& other) noexcept;
    SystemFile& operator=(SystemFile&& other) noexcept;
    SystemFile(const SystemFile&) = delete;
    SystemFile& operator=(const SystemFile&) = delete;

    // A file by its path; `mode` is a new file's (the process's mask applied), with kCreateNew.
    static SystemFile Open(const QByteArray& path, unsigned options, std::uint32_t mode = 0600);
    // A file by its name in `folder`.
    static SystemFile OpenIn(const SystemFile& folder, const QByteArray& name, unsigned options,
                             std::uint32_t mode = 0600);
    // A folder to find, make and sync names in, to list and to ask about; the links on its
    // path followed. It is not read or written.
    static SystemFile OpenFolder(const QByteArray& path);
    // A regular file (or a link to one) for reading, as OpenRegularFile opens it; none for
    // anything else.
    static SystemFile OpenRegular(const QByteArray& path);
    // A new file in `folder` without a name, read and written; none (EOPNOTSUPP or another
    // errno) where the system can't make one or give it a name later (GiveName).
    static SystemFile CreateUnnamed(const SystemFile& folder, std::uint32_t mode);
    // A new file in `folder` under a name no file there had: `prefix` and six random letters,
    // told in `name` (empty when none was made).
    static SystemFile CreateTemporary(const SystemFile& folder, const QByteArray& prefix,
                                      std::uint32_t mode, QByteArray& name);

    bool IsOpen() const { return fd_ >= 0; }
    bool Writable() const { return writable_; }
    void Close();  // errno left as it was

    // The files the process held open when this one was opened, this one among them, at the
    // least: on a system that gives each new file the lowest free number, its number and one.
    // -1 where the system can't tell.
    std::int64_t OpenFilesAtLeast() const;

    // --- A file's content ---

    // Reads up to `size` bytes at `offset`; fewer only at the end of the file. -1 on failure.
    std::int64_t ReadAt(char* data, std::size_t size, std::int64_t offset) const;
    // Writes all the bytes at `offset` (ENOSPC where the system takes none). Appending is
    // writing at the end the caller keeps.
    bool WriteAt(std::string_view bytes, std::int64_t offset);
    // Makes the content durable (and the size; not necessarily the times). A file system that
    // can't sync (EINVAL, EROFS) has nothing to lose: true.
    bool SyncData();
    bool Truncate(std::int64_t size);

    // --- What a file or folder is ---

    bool Status(FileStatus& out) const;
    bool SetMode(std::uint32_t mode);
    static constexpr std::uint32_t kUnchanged = 0xFFFFFFFFu;
    bool SetOwner(std::uint32_t owner, std::uint32_t group);  // either may be kUnchanged

    bool TryLock(Lock lock);
    // Another open file holds Lock::Change on this one.
    bool ChangeUnderWay() const;

    // --- Names in a folder, this being one ---

    // What the name is, a symbolic link itself rather than what it names.
    bool StatusOf(const QByteArray& name, FileStatus& out) const;
    // The target of the symbolic link `name`.
    bool ReadLink(const QByteArray& name, QByteArray& target) const;
    bool Remove(const QByteArray& name) const;
    // Gives the file `from` the name `to`, replacing a file of that name.
    bool Rename(const QByteArray& from, const QByteArray& to) const;
    // The same where `to` is free, EEXIST where it is taken, also on a file system that can
    // only tell so by a hard link (the name `from` goes then after).
    bool RenameNoReplace(const QByteArray& from, const QByteArray& to) const;
    // Gives an unnamed file made here (CreateUnnamed) the name `name`; EEXIST where it is taken.
    bool GiveName(const SystemFile& unnamed, const QByteArray& name) const;
    // Makes the folder's names durable; true also where the file system can't sync.
    bool SyncNames() const;
    // The names in the folder, "." and ".." left out; false when it can't be read.
    bool List(std::vector<QByteArray>& names) const;
    // The folder's path, as the system resolves it now; empty for the root and where unknown.
    QByteArray Path() const;

    // --- The process, and files by their paths ---

    // What the file of this path is; a symbolic link at its last name itself, or with
    // kFollowLink (the only option it heeds) what the link names.
    static bool StatusOfPath(const QByteArray& path, FileStatus& out, unsigned options = kRead);

    // Makes a folder with the mode given (the process's mask applied); EEXIST where the name
    // is taken.
    static bool MakeFolder(const QByteArray& path, std::uint32_t mode);
    // Removes the file of this path (a symbolic link itself).
    static bool RemoveFile(const QByteArray& path);
    // The user the process acts as, and whether it is in a group.
    static std::uint32_t EffectiveUser();
    static bool InMyGroups(std::uint32_t group);
    static bool IsSuperUser();
    // The home folder the user database gives the process's user; empty where it gives none.
    static QByteArray HomeFolderOfUser();
    // The process's current folder, as an absolute path; empty where it can't be told.
    static QByteArray CurrentFolder();
    // How many files the process may hold open at once, raised first (as far as the system lets
    // it) where that is below `wanted`; -1 where there is no such limit or it can't be told.
    static std::int64_t OpenFileLimit(std::int64_t wanted);

    // `prefix` and six random letters: a name that no file of a folder is likely to have.
    static QByteArray RandomName(const QByteArray& prefix) {
        static constexpr char kLetters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QByteArray name = prefix;
        for (int i = 0; i < 6; ++i) {
            name.append(kLetters[Random()() % (sizeof(kLetters) - 1)]);
        }
        return name;
    }
    // A random number that is never 0.
    static std::uint64_t RandomToken() { return Random()() | 1; }

private:
    static std::mt19937_64& Random() {
        static thread_local std::mt19937_64 random{std::random_device{}()};
        return random;
    }

    explicit SystemFile(int fd, bool writable, bool folder = false)
        : fd_(fd), writable_(writable), folder_(fd >= 0 && folder) {}

    int fd_ = -1;
    bool writable_ = false;
    bool folder_ = false;  // opened with kFolder: listed and synced through itself
};
