/*
 * Gives the journal code its file-system steps: making and syncing a folder, reading a file up to
 * a limit, and judging whether a folder or journal may be used. OpenTrustedFolder takes its
 * verdict from Distrust, which works only on a status already taken. MakeFolders and
 * OpenTrustedFolder tell why they failed through errno, so it must be read before another call
 * changes it.
 */
#include "JournalFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include <QFile>

namespace journal_files {

bool SyncFolder(const QByteArray& folder) {
    const SystemFile file = SystemFile::Open(folder, SystemFile::kFolder | SystemFile::kFollowLink);
    return file.IsOpen() && file.SyncNames();
}

// Makes the folder and any missing parent, each 0700.
bool MakeFolders(const QByteArray& folder) {
    FileStatus info;
    if (SystemFile::StatusOfPath(folder, info, SystemFile::kFollowLink)) {
        if (info.type == FileStatus::Type::Folder) {
            return true;
        }
        errno = ENOTDIR;
        return false;
    }
    // Each pass makes one more level, the last one the folder itself: /a/b gives /a, then /a/b.
    // The search starts at 1 so that an absolute path's leading slash makes no empty part; EEXIST
    // passes, since a parent may be there already.
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        if (!part.isEmpty() && !SystemFile::MakeFolder(part, 0700) && errno != EEXIST) {
            return false;
        }
        if (slash < 0) {
            break;
        }
    }
    // EEXIST also comes when a plain file has the name, so the path is looked at again before
    // success is reported.
    if (!SystemFile::StatusOfPath(folder, info, SystemFile::kFollowLink)) {
        return false;
    }
    if (info.type != FileStatus::Type::Folder) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Reads a whole file from its start, at most `limit` bytes.
bool ReadAll(const SystemFile& file, std::string& out, std::size_t limit) {
    out.clear();
    FileStatus info;
    if (file.Status(info) && info.size > 0) {
        out.reserve(std::min(static_cast<std::size_t>(info.size), limit));
    }
    std::array<char, 65536> buffer;
    for (std::int64_t offset = 0; out.size() < limit;) {
        const std::size_t want = std::min(buffer.size(), limit - out.size());
        const std::int64_t done = file.ReadAt(buffer.data(), want, offset);
        if (done < 0) {
            return false;
        }
        out.append(buffer.data(), static_cast<std::size_t>(done));
        offset += done;
        // A short read is taken as the end. With a larger limit, a file of exactly 65536 bytes
        // needs a second read, which gives 0.
        if (static_cast<std::size_t>(done) < want) {
            break;  // the end of the file
        }
    }
    return true;
}

QString Distrust(const FileStatus& info, const QByteArray& path, bool folder) {
    const QString name =
        (folder ? QStringLiteral("папка ") : QStringLiteral("журнал ")) + QFile::decodeName(path);
    if (info.type == FileStatus::Type::Link) {
        return name + QStringLiteral(" — символическая ссылка");
    }
    if (info.owner != SystemFile::EffectiveUser()) {
        return name + QStringLiteral(" принадлежит другому пользователю");
    }
    if ((info.mode & (FileMode::kGroupWrite | FileMode::kOthersWrite)) != 0) {
        return name + (folder ? QStringLiteral(" доступна для записи другим")
                              : QStringLiteral(" доступен для записи другим"));
    }
    return {};
}

SystemFile OpenTrustedFolder(const QByteArray& folder, QString& refusal) {
    refusal.clear();
    FileStatus named;
    if (!SystemFile::StatusOfPath(folder, named)) {
        return {};
    }
    // A link is refused here, by its own status, so that the user gets a sentence about it and not
    // just the errno of a failed open.
    if (named.type == FileStatus::Type::Link) {
        refusal = Distrust(named, folder, true);
        errno = EPERM;
        return {};
    }
    SystemFile file = SystemFile::Open(folder, SystemFile::kFolder);
    FileStatus info;
    if (!file.IsOpen() || !file.Status(info)) {
        return {};  // the errno of the open or of the status: closing keeps it
    }
    // Judged as opened: what a rename puts there after the first look is what is judged.
    refusal = Distrust(info, folder, true);
    if (!refusal.isEmpty()) {
        errno = EPERM;
        return {};
    }
    return file;
}

}  // namespace journal_files
