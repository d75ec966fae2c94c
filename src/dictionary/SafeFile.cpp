#include "SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// Retries a call that an arriving signal interrupted.
template <typename Call>
auto Retry(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool WriteAll(int fd, const char* data, std::size_t size, std::int64_t offset) {
    while (size > 0) {
        const ssize_t done = Retry([&] { return ::pwrite(fd, data, size, offset); });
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

// Durable file content; a file system that can't sync has nothing to lose here.
bool SyncData(int fd) {
    if (Retry([&] { return ::fdatasync(fd); }) == 0) {
        return true;
    }
    return errno == EINVAL || errno == EROFS;
}

// Copies `size` bytes from the start of one file to the start of another.
bool CopyBytes(int from, int to, std::int64_t size) {
    std::vector<char> buffer(kCopyChunk);
    for (std::int64_t offset = 0; offset < size;) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(size - offset, static_cast<std::int64_t>(buffer.size())));
        const ssize_t got = Retry([&] { return ::pread(from, buffer.data(), want, offset); });
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            errno = EIO;  // the file shrank under us
            return false;
        }
        if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got), offset)) {
            return false;
        }
        offset += got;
    }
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

// A name that no file of the folder is likely to have: `base` + `tag` + six random letters.
QByteArray RandomName(const QByteArray& base, const char* tag) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = base + tag;
    for (int i = 0; i < 6; ++i) {
        name.append(kLetters[random() % (sizeof(kLetters) - 1)]);
    }
    return name;
}

// Creates a new named file in a folder; -1 with errno set.
int CreateNamed(int folder, const QByteArray& base, const char* tag, mode_t mode,
                QByteArray& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = RandomName(base, tag);
        const int fd = Retry([&] {
            return ::openat(folder, name.constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        });
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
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
        case Failure::System:
            return QString::fromLocal8Bit(std::strerror(error_));
    }
    return {};
}

// Walks the symbolic links of the last name in the path as the kernel would, applying the
// protected_symlinks rule (the folders on the way are the kernel's to resolve), and keeps the
// folder and name of the file that is to be written.
bool SafeFileWriter::FindTarget() {
    QByteArray path = path_;
    for (int links = 0;; ++links) {
        const qsizetype slash = path.lastIndexOf('/');
        QByteArray folder = slash < 0 ? QByteArray(".") : path.left(slash);
        if (slash == 0) {
            folder = "/";
        }
        QByteArray name = slash < 0 ? path : path.mid(slash + 1);
        if (name.isEmpty() || name == "." || name == "..") {
            return Fail(Failure::NotRegular, EISDIR);
        }
        CloseFd(folder_);
        folder_ =
            Retry([&] { return ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
        if (folder_ < 0) {
            return Fail(Failure::System, errno);
        }
        struct stat info {};
        if (::fstatat(folder_, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                return Fail(Failure::System, errno);
            }
            name_ = name;
            exists_ = false;
            return true;
        }
        if (S_ISLNK(info.st_mode)) {
            if (existing_ == Existing::Keep) {
                return Fail(Failure::Exists, EEXIST);
            }
            if (links == kMaxLinks) {
                return Fail(Failure::LinkLoop, ELOOP);
            }
            struct stat folderInfo {};
            if (::fstat(folder_, &folderInfo) != 0) {
                return Fail(Failure::System, errno);
            }
            const bool shared = (folderInfo.st_mode & S_ISVTX) && (folderInfo.st_mode & S_IWOTH);
            if (shared && info.st_uid != ::geteuid() && info.st_uid != folderInfo.st_uid) {
                return Fail(Failure::UnsafeLink, EACCES);
            }
            QByteArray target(static_cast<qsizetype>(info.st_size > 0 ? info.st_size : 256) + 1,
                              Qt::Uninitialized);
            const ssize_t size = ::readlinkat(folder_, name.constData(), target.data(),
                                              static_cast<std::size_t>(target.size()));
            if (size < 0) {
                return Fail(Failure::System, errno);
            }
            if (size >= target.size()) {
                return Fail(Failure::System, ENAMETOOLONG);  // the link changed under us
            }
            target.truncate(size);
            path = target.startsWith('/') ? target : folder + '/' + target;
            continue;
        }
        if (existing_ == Existing::Keep) {
            return Fail(Failure::Exists, EEXIST);
        }
        if (!S_ISREG(info.st_mode)) {
            return Fail(Failure::NotRegular, 0);
        }
        name_ = name;
        exists_ = true;
        device_ = info.st_dev;
        inode_ = info.st_ino;
        mode_ = info.st_mode & 07777;
        owner_ = info.st_uid;
        group_ = info.st_gid;
        // A file of several names is written in place so that every name keeps it, and so is
        // one whose owner or group no fresh file of ours could get.
        const bool root = ::geteuid() == 0;
        inPlace_ = info.st_nlink > 1 ||
                   (!root && (info.st_uid != ::geteuid() || !InMyGroups(info.st_gid)));
        return true;
    }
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
        inPlace_ = true;  // the fresh file could not take the target's attributes
    }
    return OpenInPlace();
}

// A new file in the target's folder: unnamed where the system allows it, so that a process
// that dies leaves nothing behind. False without a failure when it can't take the target's
// owner, group and mode: the caller then writes in place.
bool SafeFileWriter::OpenFresh() {
    // A new file gets the mode any new file would (umask applied); a replacement starts
    // private and gets the target's mode below.
    const mode_t mode = exists_ ? 0600 : 0666;
    anonymous_ = false;
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = Retry([&] { return ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
        anonymous_ = fd_ >= 0;
    }
    if (fd_ < 0) {
        fd_ = CreateNamed(folder_, "." + name_, ".tmp-", mode, freshName_);
        if (fd_ < 0) {
            return Fail(Failure::System, errno);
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
    fd_ = Retry([&] {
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
    oldSize_ = info.st_size;
    backup_ = CreateNamed(folder_, name_, ".backup-", 0600, backupName_);
    if (backup_ < 0) {
        return Fail(Failure::System, errno);
    }
    if (!CopyBytes(fd_, backup_, oldSize_) || !SyncData(backup_)) {
        return Fail(Failure::System, errno);
    }
    SyncFolder();  // the copy's name, too, must outlive a crash
    return true;
}

bool SafeFileWriter::Write(std::string_view bytes) {
    if (failure_ != Failure::None || fd_ < 0 || committed_) {
        return false;
    }
    touched_ = touched_ || (inPlace_ && !bytes.empty());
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
        touched_ = true;
        if (Retry([&] { return ::ftruncate(fd_, written_); }) != 0 || !SyncData(fd_)) {
            Fail(Failure::System, errno);
            Cancel();
            return false;
        }
        // A write by another than root may have cleared set-id bits; put them back if we may.
        struct stat info {};
        if (::fstat(fd_, &info) == 0 && (info.st_mode & 07777) != mode_) {
            ::fchmod(fd_, mode_);
        }
        CloseFd(fd_);
        CloseFd(backup_);
        ::unlinkat(folder_, backupName_.constData(), 0);
        SyncFolder();
        committed_ = true;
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

// In place: the old bytes back from the copy; the copy goes only once they are back.
bool SafeFileWriter::RestoreInPlace() {
    if (fd_ < 0 || backup_ < 0) {
        return false;
    }
    if (!CopyBytes(backup_, fd_, oldSize_) ||
        Retry([&] { return ::ftruncate(fd_, oldSize_); }) != 0 || !SyncData(fd_)) {
        return false;
    }
    return true;
}

void SafeFileWriter::Cancel() {
    if (committed_) {
        CloseFd(folder_);
        return;
    }
    if (inPlace_ && backup_ >= 0) {
        if (!touched_ || RestoreInPlace()) {
            CloseFd(backup_);
            ::unlinkat(folder_, backupName_.constData(), 0);
            SyncFolder();
        } else {
            CloseFd(backup_);  // the copy stays: it holds the old content
        }
    }
    CloseFd(fd_);
    if (!freshName_.isEmpty() && folder_ >= 0) {
        ::unlinkat(folder_, freshName_.constData(), 0);
        freshName_.clear();
    }
    CloseFd(folder_);
    if (failure_ == Failure::None) {
        failure_ = Failure::System;
        error_ = ECANCELED;
    }
}

// Makes the folder's names durable; false only on an I/O error. A folder we may not read
// can't be synced, and its names are then as durable as the system makes them.
bool SafeFileWriter::SyncFolder() {
    if (folder_ < 0) {
        return true;
    }
    const int fd =
        Retry([&] { return ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        return true;
    }
    const bool ok = Retry([&] { return ::fsync(fd); }) == 0 || errno != EIO;
    ::close(fd);
    return ok;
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
