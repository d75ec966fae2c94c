#include "SafeFile.h"

#include "ByteHash.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <QFile>

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// The mark of an unfinished save in place: these 8 bytes, then the save's token. The NUL
// first: no dictionary file, no text file starts so.
constexpr std::size_t kMarkSize = 16;
constexpr char kMarkMagic[8] = {'\0', 'T', 'V', 'G', 'S', 'A', 'V', 'E'};

// The copy of the old bytes: a header, then the bytes. Its name is given only once it is whole
// and synced, so a copy by its name always is.
constexpr char kCopyMagic[16] = {'T', 'V', 'G', 'E', 'D', 'I', 'T', ' ',
                                 'C', 'O', 'P', 'Y', ' ', 'v', '1', '\n'};
constexpr char kBesideSuffix[] = ".tvgedit-backup";  // beside the target: NAME + this
constexpr char kStateSuffix[] = ".backup";           // in the state folder: DEVICE-INODE + this
constexpr std::size_t kMaxHeader = 8192;

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool WriteAll(int fd, const char* data, std::size_t size, std::int64_t offset) {
    while (size > 0) {
        const ssize_t done = RetryOnSignal([&] { return ::pwrite(fd, data, size, offset); });
        if (done < 0) {
            return false;
        }
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

// Reads up to `size` bytes at `offset`; fewer only at the end of the file. -1 on failure.
ssize_t ReadAt(int fd, char* data, std::size_t size, std::int64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t done = RetryOnSignal([&] {
            return ::pread(fd, data + got, size - got, offset + static_cast<std::int64_t>(got));
        });
        if (done < 0) {
            return -1;
        }
        if (done == 0) {
            break;
        }
        got += static_cast<std::size_t>(done);
    }
    return static_cast<ssize_t>(got);
}

// Durable file content; a file system that can't sync has nothing to lose here.
bool SyncData(int fd) {
    if (RetryOnSignal([&] { return ::fdatasync(fd); }) == 0) {
        return true;
    }
    return errno == EINVAL || errno == EROFS;
}

// Makes a folder's names durable; false only on an I/O error. A folder we may not read can't
// be synced, and its names are then as durable as the system makes them.
bool SyncFolderOf(int folder) {
    if (folder < 0) {
        return true;
    }
    const int fd =
        RetryOnSignal([&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        return true;
    }
    const bool ok = RetryOnSignal([&] { return ::fsync(fd); }) == 0 || errno != EIO;
    ::close(fd);
    return ok;
}

// The copy's checksum: XXH64 (seed 0) of its bytes, taken in pieces of any size.
class Checksum {
public:
    void Add(const char* data, std::size_t size) { hash_.Add(std::string_view(data, size)); }
    std::uint64_t Value() const { return hash_.Value(); }

private:
    ByteHash hash_;
};

// Copies `size` bytes from one file to another, each at its offset, adding them to `sum`.
bool CopyBytes(int from, std::int64_t fromOffset, int to, std::int64_t toOffset, std::int64_t size,
               Checksum* sum) {
    std::vector<char> buffer(kCopyChunk);
    for (std::int64_t done = 0; done < size;) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(size - done, static_cast<std::int64_t>(buffer.size())));
        const ssize_t got = ReadAt(from, buffer.data(), want, fromOffset + done);
        if (got < 0) {
            return false;
        }
        if (static_cast<std::size_t>(got) < want) {
            errno = EIO;  // the file shrank under us
            return false;
        }
        if (sum) {
            sum->Add(buffer.data(), want);
        }
        if (!WriteAll(to, buffer.data(), want, toOffset + done)) {
            return false;
        }
        done += got;
    }
    return true;
}

// The checksum of `size` bytes of a file from `offset`; false when they can't all be read.
bool ChecksumOf(int fd, std::int64_t offset, std::int64_t size, std::uint64_t& value) {
    std::vector<char> buffer(kCopyChunk);
    Checksum sum;
    for (std::int64_t done = 0; done < size;) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(size - done, static_cast<std::int64_t>(buffer.size())));
        const ssize_t got = ReadAt(fd, buffer.data(), want, offset + done);
        if (got < 0 || static_cast<std::size_t>(got) < want) {
            return false;
        }
        sum.Add(buffer.data(), want);
        done += got;
    }
    value = sum.Value();
    return true;
}

bool InMyGroups(gid_t group) {
    if (group == ::getegid()) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == group) {
            return true;
        }
    }
    return false;
}

std::mt19937_64& Random() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return random;
}

// A name that no file of the folder is likely to have: `base` + `tag` + six random letters.
QByteArray RandomName(const QByteArray& base, const char* tag) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = base + tag;
    for (int i = 0; i < 6; ++i) {
        name.append(kLetters[Random()() % (sizeof(kLetters) - 1)]);
    }
    return name;
}

// Creates a new named file in a folder; -1 with errno set.
int CreateNamed(int folder, const QByteArray& base, const char* tag, mode_t mode,
                QByteArray& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = RandomName(base, tag);
        const int fd = RetryOnSignal([&] {
            return ::openat(folder, name.constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        });
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Gives a file made in `folder` (O_TMPFILE, or named `temporary`) the name `name`, which must
// be free; false with errno set.
bool InstallName(int fd, int folder, QByteArray& temporary, const QByteArray& name) {
    if (temporary.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        return ::linkat(AT_FDCWD, self.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) ==
               0;
    }
    if (::renameat2(folder, temporary.constData(), folder, name.constData(), RENAME_NOREPLACE) ==
        0) {
        temporary.clear();
        return true;
    }
    if (errno != EINVAL ||
        ::linkat(folder, temporary.constData(), folder, name.constData(), 0) != 0) {
        return false;
    }
    ::unlinkat(folder, temporary.constData(), 0);
    temporary.clear();
    return true;
}

// The path of an open folder, for messages and the copy's header.
QByteArray FolderPath(int folder) {
    QByteArray path(4096, Qt::Uninitialized);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(folder);
    const ssize_t size =
        ::readlink(self.constData(), path.data(), static_cast<std::size_t>(path.size()));
    if (size <= 0 || size >= path.size()) {
        return {};
    }
    path.truncate(size);
    return path == "/" ? QByteArray() : path;
}

std::array<char, kMarkSize> MarkBytes(std::uint64_t token) {
    std::array<char, kMarkSize> mark{};
    std::memcpy(mark.data(), kMarkMagic, sizeof(kMarkMagic));
    std::memcpy(mark.data() + sizeof(kMarkMagic), &token, sizeof(token));
    return mark;
}

// The token of a file's mark; 0 when the file has no whole mark (or can't be read).
std::uint64_t MarkToken(int fd) {
    char start[kMarkSize];
    if (fd < 0 || ReadAt(fd, start, kMarkSize, 0) != static_cast<ssize_t>(kMarkSize) ||
        std::memcmp(start, kMarkMagic, sizeof(kMarkMagic)) != 0) {
        return 0;
    }
    std::uint64_t token;
    std::memcpy(&token, start + sizeof(kMarkMagic), sizeof(token));
    return token;
}

// The file starts as a mark does: also a mark cut short by a save smaller than the mark.
bool StartsMarked(int fd, std::int64_t size) {
    char start[sizeof(kMarkMagic)];
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(size, static_cast<std::int64_t>(sizeof(start))));
    return size > 0 && ReadAt(fd, start, want, 0) == static_cast<ssize_t>(want) &&
           std::memcmp(start, kMarkMagic, want) == 0;
}

// The header of a copy. All numbers are in the machine's own byte order: a copy is read where
// it was written.
struct CopyHeader {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;  // of the old content
    std::uint64_t checksum = 0;
    std::uint64_t token = 0;
    std::uint32_t mode = 0;
    QByteArray path;          // the target's path when the copy was made
    std::int64_t offset = 0;  // where the old content starts in the copy
};

constexpr std::size_t kHeaderFixed = sizeof(kCopyMagic) + 4 + 4 + 8 * 5 + 4;

std::size_t HeaderSize(const CopyHeader& header) {
    return kHeaderFixed + static_cast<std::size_t>(header.path.size()) + 8;
}

template <typename T>
void Put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

template <typename T>
T Take(const char*& in) {
    T value;
    std::memcpy(&value, in, sizeof(value));
    in += sizeof(value);
    return value;
}

std::string HeaderBytes(const CopyHeader& header) {
    std::string out(kCopyMagic, sizeof(kCopyMagic));
    Put(out, static_cast<std::uint32_t>(HeaderSize(header)));
    Put(out, header.mode);
    Put(out, header.device);
    Put(out, header.inode);
    Put(out, header.size);
    Put(out, header.checksum);
    Put(out, header.token);
    Put(out, static_cast<std::uint32_t>(header.path.size()));
    out.append(header.path.constData(), static_cast<std::size_t>(header.path.size()));
    Checksum sum;
    sum.Add(out.data(), out.size());
    Put(out, sum.Value());
    return out;
}

// The header of the copy open as `fd`, when it is one and whole.
std::optional<CopyHeader> ReadHeader(int fd) {
    char bytes[kMaxHeader];
    const ssize_t got = ReadAt(fd, bytes, sizeof(bytes), 0);
    if (got < static_cast<ssize_t>(kHeaderFixed + 8) ||
        std::memcmp(bytes, kCopyMagic, sizeof(kCopyMagic)) != 0) {
        return std::nullopt;
    }
    const char* in = bytes + sizeof(kCopyMagic);
    CopyHeader header;
    const auto size = Take<std::uint32_t>(in);
    header.mode = Take<std::uint32_t>(in);
    header.device = Take<std::uint64_t>(in);
    header.inode = Take<std::uint64_t>(in);
    header.size = Take<std::int64_t>(in);
    header.checksum = Take<std::uint64_t>(in);
    header.token = Take<std::uint64_t>(in);
    const auto pathSize = Take<std::uint32_t>(in);
    if (size > static_cast<std::size_t>(got) || pathSize > kMaxHeader ||
        size != kHeaderFixed + pathSize + 8 || header.size < 0) {
        return std::nullopt;
    }
    header.path = QByteArray(in, static_cast<qsizetype>(pathSize));
    in += pathSize;
    Checksum sum;
    sum.Add(bytes, size - 8);
    if (Take<std::uint64_t>(in) != sum.Value()) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size != static_cast<off_t>(size) + header.size) {
        return std::nullopt;
    }
    header.offset = size;
    return header;
}

// Writes the old content back from a copy as a save in place writes: the mark first, the
// first bytes last, synced between; false with errno set.
bool WriteBack(int target, int copy, const CopyHeader& header) {
    const std::array<char, kMarkSize> mark = MarkBytes(header.token);
    char head[kMarkSize];
    const auto headSize = static_cast<std::size_t>(
        std::min<std::int64_t>(header.size, static_cast<std::int64_t>(kMarkSize)));
    if (ReadAt(copy, head, headSize, header.offset) != static_cast<ssize_t>(headSize)) {
        errno = EIO;
        return false;
    }
    const auto rest = static_cast<std::int64_t>(headSize);
    return WriteAll(target, mark.data(), mark.size(), 0) && SyncData(target) &&
           CopyBytes(copy, header.offset + rest, target, rest, header.size - rest, nullptr) &&
           RetryOnSignal([&] { return ::ftruncate(target, header.size); }) == 0 &&
           SyncData(target) && WriteAll(target, head, headSize, 0) && SyncData(target);
}

// The lock a save in place holds on its target: an open file description's lock, so the kernel
// drops it with the process, whatever kills it. 0, or EAGAIN when another holds it; a system
// without such locks counts as free.
int Lock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    if (RetryOnSignal([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0) {
        return 0;
    }
    return errno == EAGAIN || errno == EACCES ? EAGAIN : 0;
}

bool WriterAtWork(int fd) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    return fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// A copy counts only when its owner could have written the file it names: a user who may not
// write a file can't pass off a copy of their own as its old content.
bool Trusted(const struct stat& copy, const struct stat& target) {
    return copy.st_uid == ::geteuid() || copy.st_uid == 0 || copy.st_uid == target.st_uid ||
           (target.st_mode & S_IWOTH) ||
           ((target.st_mode & S_IWGRP) && copy.st_gid == target.st_gid);
}

bool Names(const CopyHeader& header, const struct stat& target, std::uint64_t token) {
    return (token != 0 && header.token == token) ||
           (header.device == target.st_dev && header.inode == target.st_ino);
}

QByteArray StateName(std::uint64_t device, std::uint64_t inode) {
    return QByteArray::number(device) + '-' + QByteArray::number(inode) + kStateSuffix;
}

// The state folder, made (0700, with the folders above it) when `create`; -1 with `error` set.
int OpenStateFolder(bool create, int& error) {
    const QByteArray path = InterruptedSaveFolder();
    if (create) {
        for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
            const QByteArray part = slash < 0 ? path : path.left(slash);
            if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
                error = errno;
                return -1;
            }
            if (slash < 0) {
                break;
            }
        }
    }
    const int fd =
        RetryOnSignal([&] { return ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(fd);
        error = EPERM;  // a folder of another user's can't hold our copies
        return -1;
    }
    return fd;
}

struct FoundCopy {
    QByteArray path;
    std::optional<CopyHeader> header;  // nothing when the copy can't be read
};

// The copy `name` in `folder`, when it is one of the file `target`: named so beside it and
// trusted (then also unread, where it can't be read), or one whose header names it.
std::optional<FoundCopy> CopyIn(int folder, const QByteArray& name, const struct stat& target,
                                std::uint64_t token, bool byName) {
    const int fd = RetryOnSignal([&] {
        return ::openat(folder, name.constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    });
    struct stat info {};
    if (fd < 0) {
        if (errno != EACCES || !byName ||
            ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || !Trusted(info, target)) {
            return std::nullopt;
        }
        return FoundCopy{FolderPath(folder) + '/' + name, std::nullopt};
    }
    std::optional<CopyHeader> header;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && Trusted(info, target)) {
        header = ReadHeader(fd);
    }
    ::close(fd);
    if (!header || !Names(*header, target, token)) {
        return std::nullopt;
    }
    return FoundCopy{FolderPath(folder) + '/' + name, header};
}

// The first copy of `target` among the names of a folder that end in `suffix`.
std::optional<FoundCopy> ScanFolder(int folder, const char* suffix, const QByteArray& skip,
                                    const struct stat& target, std::uint64_t token) {
    const int fd =
        RetryOnSignal([&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        return std::nullopt;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::optional<FoundCopy> found;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.endsWith(suffix) && name != skip &&
            (found = CopyIn(folder, name, target, token, false))) {
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Where a copy of the file `name` in `folder` can be: beside it by its name; in the state
// folder by its device and inode; for a file of several names, beside it under another of
// them; for a marked file, in the state folder by the mark's token (a device that got another
// number since, as after a restart).
std::optional<FoundCopy> FindCopy(int folder, const QByteArray& name, const struct stat& target,
                                  std::uint64_t token) {
    const QByteArray beside = name + kBesideSuffix;
    if (std::optional<FoundCopy> found = CopyIn(folder, beside, target, token, true)) {
        return found;
    }
    int error = 0;
    const int state = OpenStateFolder(false, error);
    std::optional<FoundCopy> found;
    if (state >= 0) {
        found = CopyIn(state, StateName(target.st_dev, target.st_ino), target, token, false);
    }
    if (!found && target.st_nlink > 1) {
        found = ScanFolder(folder, kBesideSuffix, beside, target, 0);
    }
    if (!found && token != 0 && state >= 0) {
        found = ScanFolder(state, kStateSuffix, {}, target, token);
    }
    if (state >= 0) {
        ::close(state);
    }
    return found;
}

struct Resolved {
    int folder = -1;  // O_PATH descriptor, the caller's to close
    QByteArray name;
    bool exists = false;
    struct stat info {};
};

// Walks the symbolic links of the last name in the path as the kernel would, applying the
// protected_symlinks rule (the folders on the way are the kernel's to resolve), to the folder
// and name of the file that is to be written; with `keep`, any existing name is Exists.
SafeFileWriter::Failure Resolve(const QByteArray& original, bool keep, Resolved& out, int& error) {
    using Failure = SafeFileWriter::Failure;
    QByteArray path = original;
    for (int links = 0;; ++links) {
        const qsizetype slash = path.lastIndexOf('/');
        QByteArray folder = slash < 0 ? QByteArray(".") : path.left(slash);
        if (slash == 0) {
            folder = "/";
        }
        QByteArray name = slash < 0 ? path : path.mid(slash + 1);
        if (name.isEmpty() || name == "." || name == "..") {
            error = EISDIR;
            return Failure::NotRegular;
        }
        CloseFd(out.folder);
        out.folder = RetryOnSignal(
            [&] { return ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
        if (out.folder < 0) {
            error = errno;
            return Failure::System;
        }
        struct stat& info = out.info;
        if (::fstatat(out.folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                error = errno;
                return Failure::System;
            }
            out.name = name;
            out.exists = false;
            return Failure::None;
        }
        if (S_ISLNK(info.st_mode)) {
            if (keep) {
                error = EEXIST;
                return Failure::Exists;
            }
            if (links == kMaxLinks) {
                error = ELOOP;
                return Failure::LinkLoop;
            }
            struct stat folderInfo {};
            if (::fstat(out.folder, &folderInfo) != 0) {
                error = errno;
                return Failure::System;
            }
            const bool shared = (folderInfo.st_mode & S_ISVTX) && (folderInfo.st_mode & S_IWOTH);
            if (shared && info.st_uid != ::geteuid() && info.st_uid != folderInfo.st_uid) {
                error = EACCES;
                return Failure::UnsafeLink;
            }
            QByteArray target(static_cast<qsizetype>(info.st_size > 0 ? info.st_size : 256) + 1,
                              Qt::Uninitialized);
            const ssize_t size = ::readlinkat(out.folder, name.constData(), target.data(),
                                              static_cast<std::size_t>(target.size()));
            if (size < 0) {
                error = errno;
                return Failure::System;
            }
            if (size >= target.size()) {
                error = ENAMETOOLONG;  // the link changed under us
                return Failure::System;
            }
            target.truncate(size);
            path = target.startsWith('/') ? target : folder + '/' + target;
            continue;
        }
        if (keep) {
            error = EEXIST;
            return Failure::Exists;
        }
        if (!S_ISREG(info.st_mode)) {
            error = 0;
            return Failure::NotRegular;
        }
        out.name = name;
        out.exists = true;
        return Failure::None;
    }
}

// What the file open as `fd` holds against its copy's header.
InterruptedSave::Contents ContentsOf(int fd, const std::optional<CopyHeader>& header) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        return InterruptedSave::Contents::Other;
    }
    if (StartsMarked(fd, info.st_size)) {
        return InterruptedSave::Contents::Unfinished;
    }
    std::uint64_t sum = 0;
    if (header && info.st_size == header->size && ChecksumOf(fd, 0, info.st_size, sum) &&
        sum == header->checksum) {
        return InterruptedSave::Contents::Old;
    }
    return InterruptedSave::Contents::Other;
}

QString Name(const QByteArray& path) {
    return QFile::decodeName(path);
}

}  // namespace

SafeFileWriter::SafeFileWriter(QByteArray path, Existing existing)
    : path_(std::move(path)), existing_(existing) {}

SafeFileWriter::~SafeFileWriter() {
    Cancel();
}

bool SafeFileWriter::Fail(Failure failure, int error) {
    if (failure_ == Failure::None) {
        failure_ = failure;
        error_ = error;
    }
    return false;
}

QString SafeFileWriter::Reason() const {
    switch (failure_) {
        case Failure::None:
            return {};
        case Failure::Exists:
            return QStringLiteral("the file exists");
        case Failure::NotRegular:
            return QStringLiteral("it exists and is not a regular file");
        case Failure::UnsafeLink:
            return QStringLiteral(
                "it is a symbolic link of another user in a shared sticky folder; not followed");
        case Failure::LinkLoop:
            return QStringLiteral("too many levels of symbolic links");
        case Failure::InterruptedSave:
            return QStringLiteral("an interrupted save left a copy of its former content, '%1'")
                .arg(Name(copyPath_));
        case Failure::Busy:
            return QStringLiteral("another program is saving it right now");
        case Failure::NoPlaceForCopy:
            return QStringLiteral(
                       "it must be written in place, and a copy of its former content can be "
                       "made neither in its folder nor in '%1' (%2)")
                .arg(Name(copyPath_), QString::fromLocal8Bit(std::strerror(error_)));
        case Failure::System:
            return QString::fromLocal8Bit(std::strerror(error_));
    }
    return {};
}

QString SafeFileWriter::UserReason() const {
    switch (failure_) {
        case Failure::InterruptedSave:
            return QStringLiteral(
                       "Прошлое сохранение этого файла было прервано, и его прежнее содержимое "
                       "хранится в копии %1. Сначала верните его или удалите копию.")
                .arg(Name(copyPath_));
        case Failure::Busy:
            return QStringLiteral("Этот файл сейчас сохраняет другая программа.");
        case Failure::NoPlaceForCopy:
            return QStringLiteral(
                       "Файл нужно записать на месте, но копию его прежнего содержимого некуда "
                       "положить: ни в папку файла, ни в папку %1.")
                .arg(Name(copyPath_));
        default:
            return {};
    }
}

bool SafeFileWriter::FindTarget() {
    Resolved found;
    int error = 0;
    const Failure failure = Resolve(path_, existing_ == Existing::Keep, found, error);
    CloseFd(folder_);
    folder_ = found.folder;
    if (failure != Failure::None) {
        return Fail(failure, error);
    }
    name_ = found.name;
    exists_ = found.exists;
    if (!exists_) {
        return true;
    }
    const struct stat& info = found.info;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    mode_ = info.st_mode & 07777;
    owner_ = info.st_uid;
    group_ = info.st_gid;
    // The file's old content must not be written over while an interrupted save's copy of it
    // is pending: the copy would then stand for a content the file no longer had.
    const int probe = RetryOnSignal([&] {
        return ::openat(folder_, name_.constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    });
    const std::uint64_t token = MarkToken(probe);
    const bool busy = WriterAtWork(probe);
    if (probe >= 0) {
        ::close(probe);
    }
    if (busy) {
        return Fail(Failure::Busy, EAGAIN);
    }
    if (const std::optional<FoundCopy> copy = FindCopy(folder_, name_, info, token)) {
        copyPath_ = copy->path;
        return Fail(Failure::InterruptedSave, 0);
    }
    // A file of several names is written in place so that every name keeps it, and so is
    // one whose owner or group no fresh file of ours could get.
    const bool root = ::geteuid() == 0;
    inPlace_ =
        info.st_nlink > 1 || (!root && (info.st_uid != ::geteuid() || !InMyGroups(info.st_gid)));
    return true;
}

bool SafeFileWriter::Open() {
    if (failure_ != Failure::None || fd_ >= 0) {
        return false;
    }
    if (!FindTarget()) {
        return false;
    }
    if (!inPlace_) {
        if (OpenFresh()) {
            return true;
        }
        if (failure_ != Failure::None) {
            return false;
        }
        inPlace_ = true;  // the fresh file could not take the target's attributes or be made
    }
    return OpenInPlace();
}

// A new file in the target's folder: unnamed where the system allows it, so that a process
// that dies leaves nothing behind. False without a failure when it can't take the target's
// owner, group and mode, or the folder won't take a new file: the caller then writes in place.
bool SafeFileWriter::OpenFresh() {
    // A new file gets the mode any new file would (umask applied); a replacement starts
    // private and gets the target's mode below.
    const mode_t mode = exists_ ? 0600 : 0666;
    anonymous_ = false;
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = RetryOnSignal(
            [&] { return ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
        anonymous_ = fd_ >= 0;
    }
    if (fd_ < 0) {
        fd_ = CreateNamed(folder_, "." + name_, ".tmp-", mode, freshName_);
        if (fd_ < 0) {
            // A file that may be written in a folder that may not: only in place.
            return exists_ && (errno == EACCES || errno == EPERM) ? false
                                                                  : Fail(Failure::System, errno);
        }
    }
    if (exists_ && !GiveTargetsAttributes()) {
        CloseFd(fd_);
        if (!freshName_.isEmpty()) {
            ::unlinkat(folder_, freshName_.constData(), 0);
            freshName_.clear();
        }
        anonymous_ = false;
        return false;
    }
    return true;
}

// The target's owner, group and mode on the fresh file; false when they don't all take.
bool SafeFileWriter::GiveTargetsAttributes() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        return false;
    }
    if ((info.st_uid != owner_ || info.st_gid != group_) &&
        ::fchown(fd_, info.st_uid != owner_ ? owner_ : static_cast<uid_t>(-1), group_) != 0) {
        return false;
    }
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(fd_, mode_) != 0 || ::fstat(fd_, &info) != 0) {
        return false;
    }
    return info.st_uid == owner_ && info.st_gid == group_ && (info.st_mode & 07777) == mode_;
}

bool SafeFileWriter::OpenInPlace() {
    fd_ = RetryOnSignal([&] {
        return ::openat(folder_, name_.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    });
    if (fd_ < 0) {
        return Fail(Failure::System, errno);
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        return Fail(Failure::System, errno);
    }
    if (!S_ISREG(info.st_mode) || info.st_dev != device_ || info.st_ino != inode_) {
        return Fail(Failure::System, EAGAIN);  // replaced while we looked
    }
    if (Lock(fd_, F_WRLCK) != 0) {
        return Fail(Failure::Busy, EAGAIN);
    }
    oldSize_ = info.st_size;
    return MakeCopy();
}

// The copy of the old bytes, whole and synced before the target is touched: beside it, or in
// the state folder where its folder can't take it (or the name is taken, by a copy of a file
// that was there before).
bool SafeFileWriter::MakeCopy() {
    token_ = Random()() | 1;  // never 0, which stands for no mark
    const QByteArray beside = name_ + kBesideSuffix;
    struct stat taken {};
    if (::fstatat(folder_, beside.constData(), &taken, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            return Fail(Failure::System, errno);
        }
        if (MakeCopyIn(folder_, beside, false)) {
            return true;
        }
        if (failure_ != Failure::None) {
            return false;
        }
    }
    copyPath_ = InterruptedSaveFolder();
    int error = 0;
    stateFolder_ = OpenStateFolder(true, error);
    if (stateFolder_ < 0) {
        return Fail(Failure::NoPlaceForCopy, error);
    }
    return MakeCopyIn(stateFolder_, StateName(device_, inode_), true);
}

// False without a failure when the folder (not the state folder) won't take a new file.
bool SafeFileWriter::MakeCopyIn(int folder, const QByteArray& name, bool stateFolder) {
    const auto failed = [&](int error) {
        DropCopy();
        if (stateFolder) {
            copyPath_ = InterruptedSaveFolder();
            return Fail(Failure::NoPlaceForCopy, error);
        }
        return Fail(Failure::System, error);
    };
    copyFolder_ = folder;
    copyTemporary_.clear();
    if (::access("/proc/self/fd", X_OK) == 0) {
        copy_ = RetryOnSignal(
            [&] { return ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    }
    if (copy_ < 0) {
        copy_ = CreateNamed(folder, "." + name, ".tmp-", 0600, copyTemporary_);
        if (copy_ < 0) {
            if (!stateFolder && (errno == EACCES || errno == EPERM)) {
                copyFolder_ = -1;
                return false;
            }
            return failed(errno);
        }
    }
    if (!stateFolder) {
        // Readable by those who may read the target, and only by them. A group we may not
        // give keeps the copy private: the mode below looks at the group it really has.
        if (::fchown(copy_, static_cast<uid_t>(-1), group_) != 0) {
            errno = 0;
        }
        struct stat info {};
        mode_t mode = 0600;
        if (mode_ & S_IROTH) {
            mode = 0644;
        } else if ((mode_ & S_IRGRP) && ::fstat(copy_, &info) == 0 && info.st_gid == group_) {
            mode = 0640;
        }
        ::fchmod(copy_, mode);
    }
    CopyHeader header;
    header.device = device_;
    header.inode = inode_;
    header.size = oldSize_;
    header.token = token_;
    header.mode = mode_;
    header.path = FolderPath(folder_) + '/' + name_;
    if (HeaderSize(header) > kMaxHeader) {
        header.path.clear();
    }
    copyOffset_ = static_cast<std::int64_t>(HeaderSize(header));
    Checksum sum;
    if (!CopyBytes(fd_, 0, copy_, copyOffset_, oldSize_, &sum)) {
        return failed(errno);
    }
    header.checksum = sum.Value();
    const std::string bytes = HeaderBytes(header);
    if (!WriteAll(copy_, bytes.data(), bytes.size(), 0) || !SyncData(copy_)) {
        return failed(errno);
    }
    if (!InstallName(copy_, folder, copyTemporary_, name)) {
        return failed(errno);
    }
    copyName_ = name;
    copyNamed_ = true;
    copyPath_ = FolderPath(folder) + '/' + name;
    // The copy's name, too, must outlive a crash before the target is touched.
    if (!SyncFolderOf(folder)) {
        return failed(EIO);
    }
    return true;
}

// In place: the target's first bytes become the mark, durably, before any new byte lands.
bool SafeFileWriter::Mark() {
    touched_ = true;
    const std::array<char, kMarkSize> mark = MarkBytes(token_);
    if (!WriteAll(fd_, mark.data(), mark.size(), 0) || !SyncData(fd_)) {
        return Fail(Failure::System, errno);
    }
    return true;
}

// Closes and removes the copy, or what there is of it.
void SafeFileWriter::DropCopy() {
    CloseFd(copy_);
    if (copyFolder_ >= 0) {
        if (!copyTemporary_.isEmpty()) {
            ::unlinkat(copyFolder_, copyTemporary_.constData(), 0);
            copyTemporary_.clear();
        }
        if (copyNamed_) {
            ::unlinkat(copyFolder_, copyName_.constData(), 0);
            copyNamed_ = false;
            SyncFolderOf(copyFolder_);
        }
    }
    copyFolder_ = -1;
}

bool SafeFileWriter::Write(std::string_view bytes) {
    if (failure_ != Failure::None || fd_ < 0 || committed_) {
        return false;
    }
    if (inPlace_) {
        // The first bytes wait for the commit: until then the mark stands in their place.
        const std::size_t take = std::min(bytes.size(), kMarkSize - head_.size());
        head_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        written_ += static_cast<std::int64_t>(take);
        if (bytes.empty()) {
            return true;
        }
        if (!touched_ && !Mark()) {
            return false;
        }
    }
    if (!WriteAll(fd_, bytes.data(), bytes.size(), written_)) {
        return Fail(Failure::System, errno);
    }
    written_ += static_cast<std::int64_t>(bytes.size());
    return true;
}

bool SafeFileWriter::Commit() {
    if (failure_ != Failure::None || fd_ < 0 || committed_) {
        Cancel();
        return false;
    }
    if (inPlace_) {
        if ((!touched_ && !Mark()) ||
            RetryOnSignal([&] { return ::ftruncate(fd_, written_); }) != 0 || !SyncData(fd_) ||
            !WriteAll(fd_, head_.data(), head_.size(), 0) || !SyncData(fd_)) {
            Fail(Failure::System, errno);
            Cancel();
            return false;
        }
        // A write by another than root may have cleared set-id bits; put them back if we may.
        struct stat info {};
        if (::fstat(fd_, &info) == 0 && (info.st_mode & 07777) != mode_) {
            ::fchmod(fd_, mode_);
        }
        committed_ = true;
        DropCopy();  // while the lock is held: no reader sees the copy without its writer
        CloseFd(fd_);
        CloseFd(stateFolder_);
        CloseFd(folder_);
        return true;
    }
    if (!SyncData(fd_)) {
        Fail(Failure::System, errno);
        Cancel();
        return false;
    }
    if (exists_) {
        // The writing itself may have cleared set-id bits.
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || ((info.st_mode & 07777) != mode_ &&
                                         (::fchmod(fd_, mode_) != 0 || ::fstat(fd_, &info) != 0 ||
                                          (info.st_mode & 07777) != mode_))) {
            Fail(Failure::System, EPERM);
            Cancel();
            return false;
        }
    }
    if (anonymous_) {
        // Only a name can be renamed: link the file in, under a name of its own unless the
        // target's name must be free, where linking to it fails if the name is taken.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        const bool direct = existing_ == Existing::Keep;
        if (direct) {
            freshName_ = name_;
        }
        int linked = -1;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (!direct) {
                freshName_ = RandomName("." + name_, ".tmp-");
            }
            linked = ::linkat(AT_FDCWD, self.constData(), folder_, freshName_.constData(),
                              AT_SYMLINK_FOLLOW);
            if (linked == 0 || errno != EEXIST || direct) {
                break;
            }
        }
        if (linked != 0) {
            const int error = errno;
            freshName_.clear();
            Fail(error == EEXIST ? Failure::Exists : Failure::System, error);
            Cancel();
            return false;
        }
        anonymous_ = false;
        if (direct) {
            freshName_.clear();
            return Installed();
        }
    }
    int renamed;
    if (existing_ == Existing::Keep) {
        renamed = ::renameat2(folder_, freshName_.constData(), folder_, name_.constData(),
                              RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL) {
            // No RENAME_NOREPLACE on this file system: a hard link fails as well on a taken name.
            renamed = ::linkat(folder_, freshName_.constData(), folder_, name_.constData(), 0);
            if (renamed == 0) {
                ::unlinkat(folder_, freshName_.constData(), 0);
            }
        }
    } else {
        renamed = ::renameat(folder_, freshName_.constData(), folder_, name_.constData());
    }
    if (renamed != 0) {
        const int error = errno;
        Fail(error == EEXIST ? Failure::Exists : Failure::System, error);
        Cancel();
        return false;
    }
    freshName_.clear();
    return Installed();
}

// The new file has its name: the rest is making that durable.
bool SafeFileWriter::Installed() {
    CloseFd(fd_);
    committed_ = true;
    const bool synced = SyncFolder();
    CloseFd(folder_);
    return synced || Fail(Failure::System, EIO);
}

void SafeFileWriter::Cancel() {
    if (committed_) {
        CloseFd(folder_);
        return;
    }
    if (inPlace_ && copy_ >= 0) {
        CopyHeader header;
        header.size = oldSize_;
        header.token = token_;
        header.offset = copyOffset_;
        // The old bytes back from the copy; the copy goes only once they are back. Where that
        // fails, the copy stays, by its name, as the way back to the old content.
        if (!touched_ || (copyNamed_ && WriteBack(fd_, copy_, header))) {
            DropCopy();
        } else {
            CloseFd(copy_);
        }
    }
    CloseFd(fd_);
    if (!freshName_.isEmpty() && folder_ >= 0) {
        ::unlinkat(folder_, freshName_.constData(), 0);
        freshName_.clear();
    }
    CloseFd(stateFolder_);
    CloseFd(folder_);
    if (failure_ == Failure::None) {
        failure_ = Failure::System;
        error_ = ECANCELED;
    }
}

bool SafeFileWriter::SyncFolder() {
    return SyncFolderOf(folder_);
}

QByteArray InterruptedSaveFolder() {
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    if (state.startsWith('/')) {
        return state + "/tvgedit";
    }
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty()) {
        std::vector<char> buffer(16384);
        struct passwd entry {};
        struct passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
            home = found->pw_dir;
        }
    }
    if (home.endsWith('/')) {
        home.chop(1);
    }
    return home + "/.local/state/tvgedit";
}

std::optional<InterruptedSave> FindInterruptedSave(const QByteArray& path) {
    Resolved target;
    int error = 0;
    const SafeFileWriter::Failure failure = Resolve(path, false, target, error);
    if (failure != SafeFileWriter::Failure::None || !target.exists) {
        CloseFd(target.folder);
        return std::nullopt;
    }
    int fd = RetryOnSignal([&] {
        return ::openat(target.folder, target.name.constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    });
    if (fd >= 0 && (::fstat(fd, &target.info) != 0 || !S_ISREG(target.info.st_mode))) {
        CloseFd(fd);
        CloseFd(target.folder);
        return std::nullopt;
    }
    InterruptedSave save;
    save.path = path;
    save.running = WriterAtWork(fd);
    const std::uint64_t token = MarkToken(fd);
    const std::optional<FoundCopy> copy = FindCopy(target.folder, target.name, target.info, token);
    CloseFd(target.folder);
    if (copy) {
        save.copy = copy->path;
        if (copy->header) {
            save.oldSize = copy->header->size;
            save.device = copy->header->device;
            save.inode = copy->header->inode;
            save.token = copy->header->token;
        }
        save.contents = ContentsOf(fd, copy->header);
    } else if (token != 0) {
        save.contents = InterruptedSave::Contents::Unfinished;
        save.token = token;
    } else if (save.running) {
        save.contents = InterruptedSave::Contents::Old;  // its copy is still being made
    } else {
        CloseFd(fd);
        return std::nullopt;
    }
    CloseFd(fd);
    return save;
}

namespace {

// The common part of restoring and discarding: the copy and the file as found, the file locked
// against writers; then `act` on them.
template <typename Act>
RecoveryResult Recover(const InterruptedSave& save, bool write, Act act) {
    using Failure = RecoveryResult::Failure;
    const auto failed = [](Failure failure, int error = 0) {
        return RecoveryResult{false, failure, error};
    };
    if (save.copy.isEmpty() || save.oldSize < 0) {
        return failed(Failure::NoCopy);
    }
    int copy = RetryOnSignal([&] {
        return ::open(save.copy.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    if (copy < 0) {
        return failed(errno == ENOENT ? Failure::Changed : Failure::NoCopy, errno);
    }
    const std::optional<CopyHeader> header = ReadHeader(copy);
    if (!header || header->device != save.device || header->inode != save.inode ||
        header->token != save.token) {
        ::close(copy);
        return failed(header ? Failure::Changed : Failure::Damaged);
    }
    Resolved found;
    int error = 0;
    if (Resolve(save.path, false, found, error) != SafeFileWriter::Failure::None || !found.exists) {
        CloseFd(found.folder);
        ::close(copy);
        return failed(Failure::Changed, error);
    }
    int target = RetryOnSignal([&] {
        return ::openat(
            found.folder, found.name.constData(),
            (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    });
    CloseFd(found.folder);
    struct stat info {};
    RecoveryResult result;
    if (target < 0) {
        result = failed(Failure::System, errno);
    } else if (::fstat(target, &info) != 0 || !S_ISREG(info.st_mode) ||
               !Names(*header, info, MarkToken(target))) {
        result = failed(Failure::Changed);
    } else if (Lock(target, write ? F_WRLCK : F_RDLCK) != 0) {
        result = failed(Failure::Running);
    } else {
        result = act(target, copy, *header);
        if (result.ok) {
            // The copy goes only now, and for good.
            const qsizetype slash = save.copy.lastIndexOf('/');
            const QByteArray folder = slash <= 0 ? QByteArray("/") : save.copy.left(slash);
            if (::unlink(save.copy.constData()) != 0) {
                result = failed(Failure::System, errno);
            } else {
                const int dir =
                    RetryOnSignal([&] { return ::open(folder.constData(), O_PATH | O_DIRECTORY); });
                SyncFolderOf(dir);
                if (dir >= 0) {
                    ::close(dir);
                }
            }
        }
    }
    if (target >= 0) {
        ::close(target);
    }
    ::close(copy);
    return result;
}

}  // namespace

RecoveryResult RestoreInterruptedSave(const InterruptedSave& save) {
    return Recover(save, true, [](int target, int copy, const CopyHeader& header) {
        using Failure = RecoveryResult::Failure;
        std::uint64_t sum = 0;
        if (!ChecksumOf(copy, header.offset, header.size, sum) || sum != header.checksum) {
            return RecoveryResult{false, Failure::Damaged, 0};
        }
        if (ContentsOf(target, header) != InterruptedSave::Contents::Old &&
            !WriteBack(target, copy, header)) {
            return RecoveryResult{false, Failure::System, errno};
        }
        struct stat info {};
        if (::fstat(target, &info) == 0 && (info.st_mode & 07777) != header.mode) {
            ::fchmod(target, header.mode);
        }
        return RecoveryResult{true, Failure::None, 0};
    });
}

RecoveryResult DiscardInterruptedSave(const InterruptedSave& save) {
    return Recover(save, false, [](int target, int, const CopyHeader& header) {
        using Failure = RecoveryResult::Failure;
        if (ContentsOf(target, header) == InterruptedSave::Contents::Unfinished) {
            return RecoveryResult{false, Failure::Unfinished, 0};
        }
        return RecoveryResult{true, Failure::None, 0};
    });
}

QString InterruptedSaveMessage(const InterruptedSave& save) {
    if (save.running) {
        return QStringLiteral(
                   "Файл %1 сейчас сохраняет другая программа; откройте его, когда она закончит.")
            .arg(Name(save.path));
    }
    if (save.copy.isEmpty()) {
        return QStringLiteral(
                   "Сохранение файла %1 было прервано, и файл записан не до конца; копии его "
                   "прежнего содержимого не найдено.")
            .arg(Name(save.path));
    }
    return QStringLiteral(
               "Сохранение файла %1 было прервано; его прежнее содержимое сохранено в копии %2.")
        .arg(Name(save.path), Name(save.copy));
}

QByteArray InterruptedSaveReason(const InterruptedSave& save) {
    const QByteArray file = '\'' + save.path + '\'';
    if (save.running) {
        return file + " is being saved by another program; try again when it is done";
    }
    if (save.copy.isEmpty()) {
        return "saving " + file +
               " was interrupted and it holds an unfinished save; no copy of its former content "
               "was found";
    }
    return "saving " + file + " was interrupted; its former content is kept in the copy '" +
           save.copy + '\'';
}

QString RecoveryMessage(const RecoveryResult& result) {
    using Failure = RecoveryResult::Failure;
    switch (result.failure) {
        case Failure::None:
            return {};
        case Failure::NoCopy:
            return QStringLiteral("Копию прежнего содержимого не удалось прочесть.");
        case Failure::Running:
            return QStringLiteral("Файл сейчас сохраняет другая программа.");
        case Failure::Changed:
            return QStringLiteral("Файл или его копия изменились с тех пор, как копия найдена.");
        case Failure::Damaged:
            return QStringLiteral("Копия прежнего содержимого повреждена; файл оставлен как есть.");
        case Failure::Unfinished:
            return QStringLiteral(
                "Файл записан не до конца: копию можно убрать, только вернув прежнее содержимое.");
        case Failure::System:
            return QStringLiteral("Не удалось: %1")
                .arg(QString::fromLocal8Bit(std::strerror(result.error)));
    }
    return {};
}

int OpenRegularFile(const char* name) {
    int fd;
    while ((fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) < 0 &&
           errno == EINTR) {
    }
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}
