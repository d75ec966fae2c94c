#include "JournalFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <QFile>

#include "SafeFile.h"

namespace journal_files {

bool WriteAll(int fd, std::string_view bytes, std::int64_t offset) {
    while (!bytes.empty()) {
        const ssize_t done =
            RetryOnSignal([&] { return ::pwrite(fd, bytes.data(), bytes.size(), offset); });
        if (done < 0) {
            return false;
        }
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
        offset += done;
    }
    return true;
}

// Durable content; a file system that can't sync has nothing to lose here.
bool SyncData(int fd) {
    return RetryOnSignal([&] { return ::fdatasync(fd); }) == 0 || errno == EINVAL || errno == EROFS;
}

bool SyncFolder(int fd) {
    return RetryOnSignal([&] { return ::fsync(fd); }) == 0 || errno == EINVAL || errno == EROFS;
}

bool SyncFolder(const QByteArray& folder) {
    const int fd = RetryOnSignal(
        [&] { return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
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

// Makes the folder and any missing parent, each 0700.
bool MakeFolders(const QByteArray& folder) {
    struct stat info {};
    if (::stat(folder.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return true;
        }
        errno = ENOTDIR;
        return false;
    }
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        if (!part.isEmpty() && ::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash < 0) {
            break;
        }
    }
    if (::stat(folder.constData(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Reads a whole file from its start, at most `limit` bytes.
bool ReadAll(int fd, std::string& out, std::size_t limit) {
    out.clear();
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        out.reserve(std::min(static_cast<std::size_t>(info.st_size), limit));
    }
    std::array<char, 65536> buffer;
    for (std::int64_t offset = 0; out.size() < limit;) {
        const std::size_t want = std::min(buffer.size(), limit - out.size());
        const ssize_t done =
            RetryOnSignal([&] { return ::pread(fd, buffer.data(), want, offset); });
        if (done < 0) {
            return false;
        }
        if (done == 0) {
            break;
        }
        out.append(buffer.data(), static_cast<std::size_t>(done));
        offset += done;
    }
    return true;
}

QString Distrust(const struct stat& info, const QByteArray& path, bool folder) {
    const QString name =
        (folder ? QStringLiteral("папка ") : QStringLiteral("журнал ")) + QFile::decodeName(path);
    if (S_ISLNK(info.st_mode)) {
        return name + QStringLiteral(" — символическая ссылка");
    }
    if (info.st_uid != ::geteuid()) {
        return name + QStringLiteral(" принадлежит другому пользователю");
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return name + (folder ? QStringLiteral(" доступна для записи другим")
                              : QStringLiteral(" доступен для записи другим"));
    }
    return {};
}

int OpenTrustedFolder(const QByteArray& folder, QString& refusal) {
    refusal.clear();
    struct stat named {};
    if (::lstat(folder.constData(), &named) != 0) {
        return -1;
    }
    if (S_ISLNK(named.st_mode)) {
        refusal = Distrust(named, folder, true);
        errno = EPERM;
        return -1;
    }
    const int fd = RetryOnSignal([&] {
        return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // Judged as opened: what a rename puts there after the lstat is what is judged.
    refusal = Distrust(info, folder, true);
    if (!refusal.isEmpty()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

}  // namespace journal_files
