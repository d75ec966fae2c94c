#include "Journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "JournalFiles.h"
#include "SafeFile.h"

using namespace journal_files;

namespace {

constexpr std::string_view kFilePrefix = "journal-";

}  // namespace

// --- Orphans ---

OrphanJournal::OrphanJournal(OrphanJournal&& other) noexcept {
    *this = std::move(other);
}

OrphanJournal& OrphanJournal::operator=(OrphanJournal&& other) noexcept {
    if (this != &other) {
        Release();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        bytes_ = std::move(other.bytes_);
        contents_ = std::move(other.contents_);
        problem_ = std::move(other.problem_);
        fault_ = other.fault_;
        lastWriteNs_ = other.lastWriteNs_;
        error_ = other.error_;
    }
    return *this;
}

OrphanJournal::~OrphanJournal() {
    Release();
}

bool OrphanJournal::Remove() {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    if (::unlink(path_.constData()) != 0 && errno != ENOENT) {
        error_ = errno;
        return false;
    }
    Release();
    return true;
}

void OrphanJournal::Release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::vector<OrphanJournal> ClaimOrphanJournals(const QByteArray& folder) {
    std::vector<OrphanJournal> journals;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        return journals;
    }
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(kFilePrefix)) {
            continue;
        }
        const int fd = RetryOnSignal([&] {
            return ::openat(dirFd, entry->d_name,
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        });
        if (fd < 0) {
            continue;
        }
        OrphanJournal journal;
        journal.fd_ = fd;
        journal.path_ = folder + '/' + QByteArray(name.data(), static_cast<qsizetype>(name.size()));
        struct stat info {};
        struct stat named {};
        // Held by a live editor or another claimer, or removed (or replaced) after it was listed.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
            RetryOnSignal([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0 ||
            ::fstat(fd, &info) != 0 || info.st_nlink == 0 ||
            ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != info.st_dev || named.st_ino != info.st_ino) {
            continue;
        }
        if (!ReadAll(fd, journal.bytes_, OrphanJournal::kMaxJournalFileBytes)) {
            continue;
        }
        journal.lastWriteNs_ = Nanoseconds(info.st_mtim);
        journal.contents_ = ReadJournal(journal.bytes_, &journal.problem_, &journal.fault_);
        if (journal.contents_) {
            journal.contents_->lastWriteNs = journal.lastWriteNs_;
        }
        journals.push_back(std::move(journal));
    }
    ::closedir(dir);
    std::sort(journals.begin(), journals.end(), [](const OrphanJournal& a, const OrphanJournal& b) {
        return std::pair(a.lastWriteNs_, a.path_) < std::pair(b.lastWriteNs_, b.path_);
    });
    return journals;
}
