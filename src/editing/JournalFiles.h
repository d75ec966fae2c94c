#pragma once

// The journal's own file helpers, shared by its writer and the claiming of orphans.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

namespace journal_files {

bool WriteAll(int fd, std::string_view bytes, std::int64_t offset);
// Durable content; a file system that can't sync has nothing to lose here.
bool SyncData(int fd);
bool SyncFolder(const QByteArray& folder);
bool SyncFolder(int fd);
// Makes the folder and any missing parent, each 0700.
bool MakeFolders(const QByteArray& folder);
std::int64_t Nanoseconds(const struct timespec& time);
// Reads a whole file from its start, at most `limit` bytes. On a failure `out` holds the bytes
// read before it.
bool ReadAll(int fd, std::string& out, std::size_t limit);

// Why a folder or journal of the state is not to be trusted with the work, as ssh distrusts a
// key file: another user's (its owner may rewrite it, or change its mode), writable by group or
// others, or a symbolic link (`info` as lstat() or fstat() gives it). Lowercase, naming `path`:
// «папка /x принадлежит другому пользователю», «журнал /x/journal-… доступен для записи
// другим»; empty when it can be trusted. Only the folder itself is judged, not its parents.
QString Distrust(const struct stat& info, const QByteArray& path, bool folder);
// The folder opened (O_DIRECTORY, not through a symbolic link) when it can be trusted; else -1
// with errno: ENOENT for a folder that isn't there, EPERM with `refusal` set for one that can't be
// trusted, whatever the system said otherwise.
int OpenTrustedFolder(const QByteArray& folder, QString& refusal);

}  // namespace journal_files
