#pragma once

// What a save in place leaves on disk while it works: the copy of the target's old bytes (a
// header, then the bytes) and the mark at the target's start. Shared by the writer, the search
// for an interrupted save and its restoring.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>

#include "ByteHash.h"
#include "SystemFile.h"

// The mark of an unfinished save in place: a NUL and "TVGSAVE", then the save's token. The NUL
// first: no dictionary file, no text file starts so.
inline constexpr std::size_t kMarkSize = 16;
std::array<char, kMarkSize> MarkBytes(std::uint64_t token);
// The token of the mark these bytes (a file's first) start with; 0 when they hold no whole
// mark.
std::uint64_t ParseMarkToken(std::string_view start);
// The token of a file's mark; 0 when the file has no whole mark (or can't be read).
std::uint64_t MarkToken(const SystemFile& file);
// The file of `size` bytes starts as a mark does: also a mark cut short by a save smaller than
// the mark.
bool StartsMarked(const SystemFile& file, std::int64_t size);

// The copy's name beside its target (NAME + this) and in the state folder (DEVICE-INODE +
// this).
inline constexpr char kBesideSuffix[] = ".tvgedit-backup";
inline constexpr char kStateSuffix[] = ".backup";
QByteArray StateName(std::uint64_t device, std::uint64_t inode);

// The header of a copy. All numbers are in the machine's own byte order: a copy is read where
// it was written.
struct CopyHeader {
    std::uint64_t device = 0, inode = 0;  // the target's
    std::int64_t size = 0;                // of the old content
    std::uint64_t checksum = 0;           // of the old content (CopyChecksum)
    std::uint64_t token = 0;              // the save's, which its mark holds
    std::uint32_t mode = 0;               // the target's permission bits
    QByteArray path;                      // the target's path when the copy was made
    std::int64_t offset = 0;              // where the old content starts in the copy
};
inline constexpr std::size_t kMaxCopyHeader = 8192;

// The header's size in the copy: where the old content starts.
std::size_t CopyHeaderSize(const CopyHeader& header);
std::string CopyHeaderBytes(const CopyHeader& header);
// The header that a copy of `fileSize` bytes starting with `start` (its first kMaxCopyHeader
// bytes, or all of a smaller copy) holds, when it is one, whole, and its size is that of the
// header and the old content together.
std::optional<CopyHeader> ParseCopyHeader(std::string_view start, std::int64_t fileSize);
std::optional<CopyHeader> ReadCopyHeader(const SystemFile& copy);

// The checksum of the old content in a copy: XXH64 (seed 0), taken in pieces of any size.
class CopyChecksum {
public:
    void Add(std::string_view bytes) { hash_.Add(bytes); }
    std::uint64_t Value() const { return hash_.Value(); }

private:
    ByteHash hash_;
};

// Copies `size` bytes from one file to another, each at its offset, adding them to `sum`
// where given; false with errno set (EIO where the source is shorter).
bool CopyBytes(const SystemFile& from, std::int64_t fromOffset, SystemFile& to,
               std::int64_t toOffset, std::int64_t size, CopyChecksum* sum);
// The checksum of `size` bytes of a file from `offset`; false when they can't all be read.
bool ChecksumOf(const SystemFile& file, std::int64_t offset, std::int64_t size,
                std::uint64_t& value);
// Writes the old content back from a copy as a save in place writes: the mark first, the
// first bytes last, synced between; false with errno set.
bool WriteBack(SystemFile& target, const SystemFile& copy, const CopyHeader& header);

// Makes a folder's names durable; false only on an I/O error. A folder that can't be read
// can't be synced, and its names are then as durable as the system makes them; so are those
// of no folder.
bool SyncFolderNames(const SystemFile& folder);
