#pragma once

// The journal's own file helpers, shared by its writer and the claiming of orphans.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <QByteArray>

namespace journal_files {

bool WriteAll(int fd, std::string_view bytes, std::int64_t offset);
// Durable content; a file system that can't sync has nothing to lose here.
bool SyncData(int fd);
bool SyncFolder(const QByteArray& folder);
// Makes the folder and any missing parent, each 0700.
bool MakeFolders(const QByteArray& folder);
std::int64_t Nanoseconds(const struct timespec& time);
// Reads a whole file from its start, at most `limit` bytes.
bool ReadAll(int fd, std::string& out, std::size_t limit);

}  // namespace journal_files
