#include "Journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include <QRandomGenerator>

#include "FileFingerprint.h"
#include "JournalFiles.h"
#include "SafeFile.h"

using namespace journal_files;

namespace {

constexpr std::string_view kFilePrefix = "journal-";
constexpr int kCreateAttempts = 16;

}  // namespace

std::optional<JournalBase> BaseOfFile(const QByteArray& path,
                                      const std::function<void(double)>& progress,
                                      const std::function<bool()>& cancelled) {
    JournalBase base;
    base.newDictionary = false;
    base.path = path;
    if (!path.startsWith('/')) {
        char* folder = ::getcwd(nullptr, 0);
        if (!folder) {
            return std::nullopt;
        }
        base.path = QByteArray(folder) + '/' + path;
        std::free(folder);
    }
    const std::optional<FileFingerprint> bytes = FingerprintOfFile(path, progress, cancelled);
    struct stat info {};
    if (!bytes || ::stat(path.constData(), &info) != 0) {
        return std::nullopt;
    }
    base.size = static_cast<std::int64_t>(bytes->size);
    base.hash = bytes->hash;
    base.mtimeNs = Nanoseconds(info.st_mtim);
    return base;
}

QByteArray JournalFileName(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray JournalFolder() {
    return InterruptedSaveFolder();  // the one folder of the program's state
}

// --- The writer ---

JournalWriter::JournalWriter(QByteArray folder) : folder_(std::move(folder)) {}

JournalWriter::~JournalWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool JournalWriter::Fail(int error) {
    error_ = error;
    return false;
}

// A fresh file of a name no other has, locked before anything is written to it. A claimer that
// opens it in the moment before the lock is taken gets an empty file, and the writer another.
// Made only in a folder that can be trusted, through the folder as judged, so that no rename of
// it in the meantime puts the work elsewhere.
bool JournalWriter::Create() {
    refusal_.clear();
    if (!MakeFolders(folder_)) {
        return Fail(errno);
    }
    const int dirFd = OpenTrustedFolder(folder_, refusal_);
    if (dirFd < 0) {
        return Fail(errno);
    }
    const auto fail = [&](int error) {
        ::close(dirFd);
        return Fail(error);
    };
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const QByteArray name = QByteArray(kFilePrefix.data(), kFilePrefix.size()) +
                                QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                                    .rightJustified(16, '0');
        const int fd = RetryOnSignal([&] {
            return ::openat(dirFd, name.constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        });
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return fail(errno);
        }
        if (RetryOnSignal([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                continue;
            }
            return fail(error);
        }
        // A claimer that took the lock first may have removed it as empty.
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            ::close(fd);
            return fail(error);
        }
        if (info.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        // Exactly 0600, whatever the umask.
        if (::fchmod(fd, 0600) != 0 || !SyncFolder(dirFd)) {
            const int error = errno;
            ::unlinkat(dirFd, name.constData(), 0);
            ::close(fd);
            return fail(error);
        }
        ::close(dirFd);
        fd_ = fd;
        path_ = folder_ + '/' + name;
        return true;
    }
    return fail(EEXIST);
}

bool JournalWriter::Start(const JournalBase& base) {
    started_ = false;
    const std::optional<std::string> header = JournalHeaderBytes(base);
    if (!header) {
        return Fail(EINVAL);
    }
    struct stat info {};
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || info.st_nlink == 0)) {
        ::close(fd_);
        fd_ = -1;
        path_.clear();
    }
    if (fd_ < 0 && !Create()) {
        return false;
    }
    if (RetryOnSignal([&] { return ::ftruncate(fd_, 0); }) != 0 || !WriteAll(fd_, *header, 0) ||
        !SyncData(fd_)) {
        const int error = errno;
        // Better empty than a header that might read as another's.
        RetryOnSignal([&] { return ::ftruncate(fd_, 0); });
        return Fail(error);
    }
    end_ = static_cast<std::int64_t>(header->size());
    torn_ = false;
    started_ = true;
    return true;
}

bool JournalWriter::Append(const JournalStep& step) {
    if (!started_) {
        return Fail(EBADF);
    }
    const std::optional<std::string> record = JournalStepBytes(step);
    if (!record) {
        return Fail(EINVAL);
    }
    return AppendRecord(*record);
}

bool JournalWriter::AppendRecord(std::string_view record) {
    if (!started_) {
        return Fail(EBADF);
    }
    // Whatever part of a failed record got in goes, so that this one follows whole ones.
    if (torn_ && RetryOnSignal([&] { return ::ftruncate(fd_, end_); }) != 0) {
        return Fail(errno);
    }
    torn_ = false;
    if (!WriteAll(fd_, record, end_) || !SyncData(fd_)) {
        const int error = errno;
        torn_ = RetryOnSignal([&] { return ::ftruncate(fd_, end_); }) != 0;
        return Fail(error);
    }
    end_ += static_cast<std::int64_t>(record.size());
    return true;
}

void JournalWriter::Remove() {
    if (fd_ >= 0) {
        // Unlinked before the lock goes, so that no claimer takes the lock of a file still named;
        // the folder synced, so that a power cut can't bring back work already saved.
        ::unlink(path_.constData());
        ::close(fd_);
        fd_ = -1;
        SyncFolder(folder_);
    }
    path_.clear();
    started_ = false;
}
