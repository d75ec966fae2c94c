/*
 * Turns a path into an open folder and a name in it, one round of the loop for each symbolic link.
 * A round splits the path, opens the folder and asks about the name through that open folder. A
 * link gives a new path for the next round; a free name or a regular file ends the walk, and
 * anything else fails with `error` set. `out` is meaningful as a target only after Failure::None.
 */
#include "SafeFileTarget.h"

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit

}  // namespace

SafeFileWriter::Failure ResolveSaveTarget(const QByteArray& original, bool keep, SaveTarget& out,
                                          int& error) {
    using Failure = SafeFileWriter::Failure;
    QByteArray path = original;
    // `links` counts the links already followed: 40 are followed, and a 41st gives ELOOP.
    for (int links = 0;; ++links) {
        const qsizetype slash = path.lastIndexOf('/');
        QByteArray folder = slash < 0 ? QByteArray(".") : path.left(slash);
        if (slash == 0) {
            folder = "/";
        }
        QByteArray name = slash < 0 ? path : path.mid(slash + 1);
        // A path ending in a slash, as "a/", leaves an empty name: it can only mean a folder.
        if (name.isEmpty() || name == "." || name == "..") {
            error = EISDIR;
            return Failure::NotRegular;
        }
        out.folder = SystemFile::OpenFolder(folder);
        if (!out.folder.IsOpen()) {
            error = errno;
            return Failure::System;
        }
        FileStatus& status = out.status;
        if (!out.folder.StatusOf(name, status)) {
            if (errno != ENOENT) {
                error = errno;
                return Failure::System;
            }
            out.name = name;
            out.exists = false;
            return Failure::None;
        }
        if (status.type == FileStatus::Type::Link) {
            // Tested before the link is followed, so a dangling link counts as a taken name too.
            if (keep) {
                error = EEXIST;
                return Failure::Exists;
            }
            if (links == kMaxLinks) {
                error = ELOOP;
                return Failure::LinkLoop;
            }
            FileStatus folderStatus;
            if (!out.folder.Status(folderStatus)) {
                error = errno;
                return Failure::System;
            }
            // In a sticky folder that others can write, a link is followed only if its owner is
            // this user or the folder's owner.
            const bool shared = (folderStatus.mode & FileMode::kSticky) &&
                                (folderStatus.mode & FileMode::kOthersWrite);
            if (shared && status.owner != SystemFile::EffectiveUser() &&
                status.owner != folderStatus.owner) {
                error = EACCES;
                return Failure::UnsafeLink;
            }
            QByteArray target;
            if (!out.folder.ReadLink(name, target)) {
                error = errno;
                return Failure::System;
            }
            // A relative target starts at the link's folder: "../c/x" found in "a" becomes
            // "a/../c/x".
            path = target.startsWith('/') ? target : folder + '/' + target;
            continue;
        }
        if (keep) {
            error = EEXIST;
            return Failure::Exists;
        }
        if (status.type != FileStatus::Type::Regular) {
            error = 0;
            return Failure::NotRegular;
        }
        out.name = name;
        out.exists = true;
        return Failure::None;
    }
}
