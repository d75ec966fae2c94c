#pragma once

// A file's fingerprint: its size and one 64-bit hash of its bytes, the same however the bytes
// were split among the threads that read them.
//
// The bytes are cut into blocks of kFingerprintBlock at fixed offsets from the start of the
// file (the last one shorter); each block is hashed alone (HashBytes, XXH64), and the hash is
// HashBytes of the blocks' hashes, each as 8 little-endian bytes, in file order, followed by
// the size as 8 more. Any reader of a range of the file can hash the blocks it holds whole and
// keep the ends of the two blocks it shares with its neighbours; joined in file order, the
// ranges give the fingerprint of the whole.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>

#include "ByteHash.h"

inline constexpr std::size_t kFingerprintBlock = std::size_t{1} << 20;

struct FileFingerprint {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;
};

// The fingerprint of the bytes of one contiguous range of a file, taken as they are read, in
// pieces of any size. The range may start at any byte.
class FingerprintBuilder {
public:
    // An empty range at byte `start` of the file.
    explicit FingerprintBuilder(std::uint64_t start = 0);

    // The bytes that follow the range so far.
    void Add(std::string_view bytes);
    // Appends the range that starts where this one ends (next.Start() == End()): the block
    // the two share is finished from this range's end and the other's start. False, and
    // nothing changed, when the other starts anywhere else.
    bool Join(FingerprintBuilder&& next);

    std::uint64_t Start() const { return start_; }
    std::uint64_t End() const { return end_; }
    // The fingerprint of the bytes of the range as those of a whole file; nothing unless the
    // range starts at byte 0.
    std::optional<FileFingerprint> Value() const;

private:
    std::uint64_t start_;
    std::uint64_t end_;
    // The range's bytes before the first block start in it, kept until the range before is
    // joined (less than one block); all of them while the range has reached no block start.
    std::string head_;
    bool reachedBlock_;  // a block starts in [start_, end_]: bytes after it go below
    // The hashes of the blocks it holds whole, in order, and the block it has begun.
    std::vector<std::uint64_t> blocks_;
    ByteHash tail_;
    std::size_t tailSize_ = 0;
};

// The fingerprint of bytes that make up a whole file.
FileFingerprint FingerprintOf(std::string_view bytes);

// Told now and then how much of the work is done (0 to 1); true from `cancelled` stops it.
using FingerprintProgressFn = std::function<void(double fraction)>;
using FingerprintCancelledFn = std::function<bool()>;

// The fingerprint of the file named `path` (in the system's bytes; a regular file or a link to
// one) as it is on disk now. A big file is read in pieces, one thread a piece on as many of
// the CPUs this process may run on as its size calls for; a thread that can't be started
// leaves its pieces to the others and to the calling thread. On the calling thread alone, once
// before the reading and then every few hundredths of a second, `progress` hears how far the
// reading has come (and 1 at its end) and `cancelled` is asked whether to stop; either may be
// empty. Nothing when the file can't be opened or read, when it changes while it is read (its
// size or time of change differs after from before), or when cancelled.
std::optional<FileFingerprint> FingerprintOfFile(const QByteArray& path,
                                                 const FingerprintProgressFn& progress = {},
                                                 const FingerprintCancelledFn& cancelled = {});
// The threads FingerprintOfFile reads a file of `size` bytes on, the calling one among them.
int FingerprintThreadCount(std::uint64_t size);
