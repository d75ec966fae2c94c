#pragma once

// Finding the copy that a save in place left: what the writer asks before it writes, and
// FindInterruptedSave (SafeFile.h) before a file is read.

#include <cstdint>
#include <optional>

#include <QByteArray>

#include "SafeFileCopy.h"
#include "SystemFile.h"

struct FoundCopy {
    QByteArray path;
    std::optional<CopyHeader> header;  // nothing when the copy can't be read
};

// Where a copy of the file `name` in `folder` (`target`, with the mark's `token` or 0) can be:
// beside it by its name; in the state folder by its device and inode; for a file of several
// names, beside it under another of them; for a marked file, in the state folder by the mark's
// token (a device that got another number since, as after a restart).
std::optional<FoundCopy> FindCopy(const SystemFile& folder, const QByteArray& name,
                                  const FileStatus& target, std::uint64_t token);

// The state folder, made (0700, with the folders above it) when `create`; none with `error`
// set, also when it is another user's.
SystemFile OpenStateFolder(bool create, int& error);
