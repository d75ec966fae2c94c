// SystemFile on Linux: descriptors, the *at() calls relative to a folder, O_TMPFILE files
// named through /proc/self/fd, and open file description locks.

#include "SystemFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

// Lock::Save is a lock of this one byte, far past the end of any file: it meets a lock of the
// whole file (Change, Look) and another lock of its own, never the probe of ChangeUnderWay,
// which looks only below it.
constexpr off_t kSaveByte = off_t{1} << 62;

// Without kFollowLink, O_NOFOLLOW is added, so a link at the last name fails with ELOOP.
// kCreateNew pairs O_CREAT with O_EXCL: the making and the test for a taken name are one step, and
// an existing file is never opened by it.
int Flags(unsigned options) {
    int flags = O_CLOEXEC | O_NOCTTY;
    flags |= (options & SystemFile::kReadWrite) ? O_RDWR : O_RDONLY;
    if (options & SystemFile::kCreateNew) {
        flags |= O_CREAT | O_EXCL;
    }
    if (!(options & SystemFile::kFollowLink)) {
        flags |= O_NOFOLLOW;
    }
    if (options & SystemFile::kNoWait) {
        flags |= O_NONBLOCK;
    }
    if (options & SystemFile::kFolder) {
        flags |= O_DIRECTORY;
    }
    return flags;
}

// 2 s and 5 ns give 2000000005. The seconds are widened to 64 bits before the multiplication,
// which would overflow a 32-bit number after about two seconds.
std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

void ToStatus(const struct stat& info, FileStatus& out) {
    using Type = FileStatus::Type;
    out.type = S_ISREG(info.st_mode)   ? Type::Regular
               : S_ISDIR(info.st_mode) ? Type::Folder
               : S_ISLNK(info.st_mode) ? Type::Link
                                       : Type::Other;
    out.device = info.st_dev;
    out.inode = info.st_ino;
    out.links = info.st_nlink;
    out.size = info.st_size;
    out.mtimeNs = Nanoseconds(info.st_mtim);
    out.owner = info.st_uid;
    out.group = info.st_gid;
    // st_mode also holds the file type, told in `type` already: a regular file's 0100644 becomes
    // 0644.
    out.mode = info.st_mode & 07777;
}

QByteArray SelfPath(int fd) {
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// Unnamed files can be made only where they can be given a name after: through /proc.
bool CanNameUnnamed() {
    return ::access("/proc/self/fd", X_OK) == 0;
}

// The type is asked of the open descriptor, not of the name, so the file checked is the file
// returned even when the name is given to another meanwhile. O_NONBLOCK keeps the open from
// waiting on a FIFO before that check can be made.
int OpenRegularDescriptor(const char* name) {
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
    // The flag was needed for the open alone; it is taken off again so that the caller gets an
    // ordinary blocking descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

// The names in the folder open as `fd`, which the listing takes and closes; from its start where
// `rewind` (a copy of a descriptor that a listing before may have moved on).
bool ListAndClose(int fd, bool rewind, std::vector<QByteArray>& names) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // fdopendir takes the descriptor over only when it succeeds; after a failure it is still
        // ours to close, with the errno of the failure kept across the close.
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    if (rewind) {
        ::rewinddir(dir);
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return true;
}

}  // namespace

SystemFile::~SystemFile() {
    Close();
}

// The source is left closed (-1), so its destructor doesn't close the descriptor that now belongs
// here.
SystemFile::SystemFile(SystemFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      writable_(std::exchange(other.writable_, false)),
      folder_(std::exchange(other.folder_, false)) {}

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
    // A move onto itself would otherwise close the descriptor it is about to keep.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        writable_ = std::exchange(other.writable_, false);
        folder_ = std::exchange(other.folder_, false);
    }
    return *this;
}

void SystemFile::Close() {
    if (fd_ >= 0) {
        // The destructor comes here too, often between a failed call and the caller's look at
        // errno, so a close must not change it.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        errno = error;
    }
    writable_ = false;
    folder_ = false;
}

std::int64_t SystemFile::OpenFilesAtLeast() const {
    return fd_ >= 0 ? std::int64_t{fd_} + 1 : -1;
}

SystemFile SystemFile::Open(const QByteArray& path, unsigned options, std::uint32_t mode) {
    const int fd = RetryOnSignal([&] { return ::open(path.constData(), Flags(options), mode); });
    return SystemFile(fd, fd >= 0 && (options & kReadWrite), options & kFolder);
}

SystemFile SystemFile::OpenIn(const SystemFile& folder, const QByteArray& name, unsigned options,
                              std::uint32_t mode) {
    const int fd =
        RetryOnSignal([&] { return ::openat(folder.fd_, name.constData(), Flags(options), mode); });
    return SystemFile(fd, fd >= 0 && (options & kReadWrite), options & kFolder);
}

SystemFile SystemFile::OpenRegular(const QByteArray& path) {
    return SystemFile(OpenRegularDescriptor(path.constData()), false);
}

// O_PATH needs no read permission on the folder itself, and its descriptor serves the *at() calls
// and fstat. It can't be read or synced, which is why SyncNames and List open "." anew for such a
// folder.
SystemFile SystemFile::OpenFolder(const QByteArray& path) {
    return SystemFile(
        RetryOnSignal([&] { return ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); }),
        false);
}

SystemFile SystemFile::CreateUnnamed(const SystemFile& folder, std::uint32_t mode) {
    if (!CanNameUnnamed()) {
        errno = EOPNOTSUPP;
        return {};
    }
    // O_TMPFILE without O_EXCL: with it the kernel would refuse to link the file to a name later,
    // and GiveName would fail. A file closed before it gets a name is gone.
    const int fd = RetryOnSignal(
        [&] { return ::openat(folder.fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
    return SystemFile(fd, fd >= 0);
}

SystemFile SystemFile::CreateTemporary(const SystemFile& folder, const QByteArray& prefix,
                                       std::uint32_t mode, QByteArray& name) {
    // Only a taken name is worth another try; any other error would meet the next name as well.
    // With 62 letters to choose from, six places give about 57 billion names, so a second round is
    // rare.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = RandomName(prefix);
        SystemFile file = OpenIn(folder, name, kReadWrite | kCreateNew, mode);
        if (file.IsOpen()) {
            return file;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    const int error = errno;
    name.clear();  // no name of ours: nothing to remove
    errno = error;
    return {};
}

// pread may return less than asked: of 100 bytes wanted, 60 may come first, and the next round
// asks for 40 at `offset` + 60. A count below `size` therefore means the end of the file. The
// descriptor's own position is neither used nor moved.
std::int64_t SystemFile::ReadAt(char* data, std::size_t size, std::int64_t offset) const {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t done = RetryOnSignal([&] {
            return ::pread(fd_, data + got, size - got, offset + static_cast<std::int64_t>(got));
        });
        if (done < 0) {
            return -1;
        }
        if (done == 0) {
            break;
        }
        got += static_cast<std::size_t>(done);
    }
    return static_cast<std::int64_t>(got);
}

// A failure can come after a part was written: those bytes stay in the file, and the caller isn't
// told how many.
bool SystemFile::WriteAt(std::string_view bytes, std::int64_t offset) {
    while (!bytes.empty()) {
        const ssize_t done =
            RetryOnSignal([&] { return ::pwrite(fd_, bytes.data(), bytes.size(), offset); });
        if (done < 0) {
            return false;
        }
        // Without this a write that takes nothing would be repeated forever.
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
        offset += done;
    }
    return true;
}

bool SystemFile::SyncData() {
    return RetryOnSignal([&] { return ::fdatasync(fd_); }) == 0 || errno == EINVAL ||
           errno == EROFS;
}

// A size beyond the present end lengthens the file with zero bytes.
bool SystemFile::Truncate(std::int64_t size) {
    return RetryOnSignal([&] { return ::ftruncate(fd_, size); }) == 0;
}

bool SystemFile::Status(FileStatus& out) const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        return false;
    }
    ToStatus(info, out);
    return true;
}

// Sets the bits exactly as given; the process's mask, which cuts the mode of a new file, doesn't
// apply here.
bool SystemFile::SetMode(std::uint32_t mode) {
    return ::fchmod(fd_, mode) == 0;
}

// A change of owner can make the kernel clear the set-id bits, so a mode that has them must be set
// after this call.
bool SystemFile::SetOwner(std::uint32_t owner, std::uint32_t group) {
    return ::fchown(fd_, owner == kUnchanged ? static_cast<uid_t>(-1) : owner,
                    group == kUnchanged ? static_cast<gid_t>(-1) : group) == 0;
}

bool SystemFile::TryLock(Lock lock) {
    // Claim uses flock, a kind of lock separate from the record locks below, and belongs to the
    // open file as they do.
    if (lock == Lock::Claim) {
        return RetryOnSignal([&] { return ::flock(fd_, LOCK_EX | LOCK_NB); }) == 0;
    }
    // Open file description locks: the kernel drops them with the last descriptor of the open
    // file, whatever kills the process, and no other open file of the same process shares them.
    struct flock range {};
    // The zeroed fields matter: `l_start` and `l_len` of 0 mean the whole file however far it
    // grows, the save byte included, and the open file description calls demand an `l_pid` of 0.
    range.l_whence = SEEK_SET;
    switch (lock) {
        case Lock::Save:
            // The kernel grants a write lock only to a descriptor open for writing, so a read-only
            // one can take no more than a shared lock.
            range.l_type = writable_ ? F_WRLCK : F_RDLCK;
            range.l_start = kSaveByte;
            range.l_len = 1;
            break;
        // Covers the save byte too, so another open file's Save or Look is in the way. This
        // object's own Save is not: the kernel converts a lock of the same open file instead of
        // refusing it.
        case Lock::Change:
            range.l_type = F_WRLCK;
            break;
        case Lock::Look:
        // Claim has returned above; it stands here to keep the switch complete.
        case Lock::Claim:
            range.l_type = F_RDLCK;
            break;
    }
    if (RetryOnSignal([&] { return ::fcntl(fd_, F_OFD_SETLK, &range); }) == 0) {
        return true;
    }
    // POSIX lets fcntl report a held lock with either errno; callers need to know only EAGAIN.
    if (errno == EACCES) {
        errno = EAGAIN;
    }
    return false;
}

// Asks whether a shared lock of the bytes below kSaveByte could be taken, without taking it. Only
// an exclusive lock there is in its way, so a Look or a Save goes unseen, and so does a Change
// held through this very object. A probe that fails counts as no change.
bool SystemFile::ChangeUnderWay() const {
    struct flock range {};
    range.l_type = F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_len = kSaveByte;
    return fd_ >= 0 && ::fcntl(fd_, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

bool SystemFile::StatusOf(const QByteArray& name, FileStatus& out) const {
    struct stat info {};
    if (::fstatat(fd_, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    ToStatus(info, out);
    return true;
}

bool SystemFile::ReadLink(const QByteArray& name, QByteArray& target) const {
    struct stat info {};
    if (::fstatat(fd_, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    // readlinkat cuts a long target without telling, so the buffer has one byte more than the
    // length expected, and a full buffer means a cut. A target of 10 bytes gets 11; if it has
    // grown to 20 since, 11 come back and the call fails. Some file systems, such as /proc, give a
    // size of 0, hence the 256.
    target = QByteArray(static_cast<qsizetype>(info.st_size > 0 ? info.st_size : 256) + 1,
                        Qt::Uninitialized);
    const ssize_t size =
        ::readlinkat(fd_, name.constData(), target.data(), static_cast<std::size_t>(target.size()));
    if (size < 0) {
        return false;
    }
    if (size >= target.size()) {
        errno = ENAMETOOLONG;  // the link changed under us
        return false;
    }
    target.truncate(size);
    return true;
}

// With flags of 0 a folder is refused, not removed.
bool SystemFile::Remove(const QByteArray& name) const {
    return ::unlinkat(fd_, name.constData(), 0) == 0;
}

// The replacement is atomic: whoever opens `to` meanwhile finds the old file or the new one, never
// a missing name.
bool SystemFile::Rename(const QByteArray& from, const QByteArray& to) const {
    return ::renameat(fd_, from.constData(), fd_, to.constData()) == 0;
}

bool SystemFile::RenameNoReplace(const QByteArray& from, const QByteArray& to) const {
    // Test and rename are one step in the kernel. In the fallback below the file has both names
    // between the link and the unlink, so a process stopped there leaves both; the new name stands
    // even if the old one can't be removed.
    if (::renameat2(fd_, from.constData(), fd_, to.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // No RENAME_NOREPLACE on this file system: a hard link fails as well on a taken name.
    if (errno != EINVAL || ::linkat(fd_, from.constData(), fd_, to.constData(), 0) != 0) {
        return false;
    }
    ::unlinkat(fd_, from.constData(), 0);
    return true;
}

// The /proc entry is a link to the open file, and AT_SYMLINK_FOLLOW makes linkat name that file
// instead of the entry itself. linkat never replaces a name.
bool SystemFile::GiveName(const SystemFile& unnamed, const QByteArray& name) const {
    return ::linkat(AT_FDCWD, SelfPath(unnamed.fd_).constData(), fd_, name.constData(),
                    AT_SYMLINK_FOLLOW) == 0;
}

bool SystemFile::SyncNames() const {
    if (folder_) {
        return RetryOnSignal([&] { return ::fsync(fd_); }) == 0 || errno == EINVAL ||
               errno == EROFS;
    }
    // An O_PATH descriptor can't be synced, so the same folder is opened again for reading through
    // "."; this needs read permission, which OpenFolder did not.
    const int fd =
        RetryOnSignal([&] { return ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        return false;
    }
    const bool synced =
        RetryOnSignal([&] { return ::fsync(fd); }) == 0 || errno == EINVAL || errno == EROFS;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

bool SystemFile::List(std::vector<QByteArray>& names) const {
    names.clear();
    // A folder opened to be read is listed through a copy of its descriptor; another (opened
    // only to find names in) through a new open of it.
    const int fd = folder_ ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : RetryOnSignal([&] {
        return ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    // ListAndClose closes the descriptor it gets, so it is never given this object's own. A copy
    // shares its reading position with the original and must be rewound; a new open starts at the
    // beginning.
    return fd >= 0 && ListAndClose(fd, folder_, names);
}

QByteArray SystemFile::Path() const {
    QByteArray path(4096, Qt::Uninitialized);
    const ssize_t size =
        ::readlink(SelfPath(fd_).constData(), path.data(), static_cast<std::size_t>(path.size()));
    // A full buffer may hold a cut path, so it counts as unknown.
    if (size <= 0 || size >= path.size()) {
        return {};
    }
    path.truncate(size);
    // Empty for the root, so that adding "/" and a name gives "/name" and not "//name".
    return path == "/" ? QByteArray() : path;
}

bool SystemFile::StatusOfPath(const QByteArray& path, FileStatus& out, unsigned options) {
    struct stat info {};
    const int done = (options & kFollowLink) ? ::stat(path.constData(), &info)
                                             : ::lstat(path.constData(), &info);
    if (done != 0) {
        return false;
    }
    ToStatus(info, out);
    return true;
}

bool SystemFile::MakeFolder(const QByteArray& path, std::uint32_t mode) {
    return ::mkdir(path.constData(), mode) == 0;
}

bool SystemFile::RemoveFile(const QByteArray& path) {
    return ::unlink(path.constData()) == 0;
}

std::uint32_t SystemFile::EffectiveUser() {
    return ::geteuid();
}

bool SystemFile::IsSuperUser() {
    return ::geteuid() == 0;
}

// The effective group is asked about separately because getgroups need not list it. The first
// getgroups call gives only the count; if the second fails, `got` is -1, the loop doesn't run and
// the answer is no.
bool SystemFile::InMyGroups(std::uint32_t group) {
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

QByteArray SystemFile::HomeFolderOfUser() {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r returns 0 also for a user it doesn't find, leaving `found` null. `pw_dir` points
    // into `buffer`, so the path must be copied out before returning.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->pw_dir;
    }
    return {};
}

QByteArray SystemFile::CurrentFolder() {
    // With a null buffer and size 0, glibc allocates as much as the path needs; the caller frees
    // it.
    char* folder = ::getcwd(nullptr, 0);
    if (!folder) {
        return {};
    }
    QByteArray path(folder);
    std::free(folder);
    return path;
}

std::int64_t SystemFile::OpenFileLimit(std::int64_t wanted) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return -1;
    }
    // A negative `wanted` counts as 0, which raises nothing and only asks for the limit.
    const auto need = static_cast<rlim_t>(std::max<std::int64_t>(wanted, 0));
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need) {
        struct rlimit raised = limit;
        // Only the soft limit is raised, at most to the hard one: with 1024 and 4096, a wish for
        // 8000 gives 4096, while one for 500 leaves 1024. If the system refuses, the old limit is
        // the answer.
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ||
                   limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<std::int64_t>::max())
               ? -1
               : static_cast<std::int64_t>(limit.rlim_cur);
}

int OpenRegularFile(const char* name) {
    return OpenRegularDescriptor(name);
}
