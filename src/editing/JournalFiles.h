#pragma once

// The journal's own file helpers, shared by its writer and the claiming of orphans.

#include <cstddef>
#include <string>

#include <QByteArray>
#include <QString>

#include "SystemFile.h"

namespace journal_files {

// Makes the folder's names durable (the links on its path followed); true also where the file
// system can't sync.
bool SyncFolder(const QByteArray& folder);
// Makes the folder and any missing parent, each 0700.
bool MakeFolders(const QByteArray& folder);
// Reads a whole file from its start, at most `limit` bytes. On a failure `out` holds the bytes
// read before it.
bool ReadAll(const SystemFile& file, std::string& out, std::size_t limit);

// Why a folder or journal of the state is not to be trusted with the work, as ssh distrusts a
// key file: another user's (its owner may rewrite it, or change its mode), writable by group or
// others, or a symbolic link (`info` as StatusOf() or Status() gives it). Lowercase, naming
// `path`: «папка /x принадлежит другому пользователю», «журнал /x/journal-… доступен для записи
// другим»; empty when it can be trusted. Only the folder itself is judged, not its parents.
QString Distrust(const FileStatus& info, const QByteArray& path, bool folder);
// The folder opened (SystemFile::kFolder, not through a symbolic link) when it can be trusted;
// else none, with errno: ENOENT for a folder that isn't there, EPERM with `refusal` set for one
// that can't be trusted, whatever the system said otherwise.
SystemFile OpenTrustedFolder(const QByteArray& folder, QString& refusal);

}  // namespace journal_files
