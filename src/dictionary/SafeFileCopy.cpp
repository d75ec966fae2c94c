/*
 * Turns the header of a backup copy and the 16-byte mark into bytes and back, and moves file
 * content between a target and its copy. CopyHeaderBytes and ParseCopyHeader mirror each other
 * field by field, so a change to one needs the same change in the other. ReadCopyHeader yields the
 * offset and size that ChecksumOf and WriteBack then work with, so a header has to pass parsing
 * first. WriteBack does not check the old content's checksum itself; its caller compares
 * ChecksumOf with the header before the target is touched. Nothing is kept between calls.
 */
#include "SafeFileCopy.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Content goes through memory in pieces of 1 MiB, so the size of a file does not set the memory
// used.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// Eight bytes without a terminator; the 8-byte token after them fills the 16 bytes of kMarkSize.
constexpr char kMarkMagic[8] = {'\0', 'T', 'V', 'G', 'S', 'A', 'V', 'E'};

// A copy's name is given only once it is whole and synced, so a copy by its name always is.
constexpr char kCopyMagic[16] = {'T', 'V', 'G', 'E', 'D', 'I', 'T', ' ',
                                 'C', 'O', 'P', 'Y', ' ', 'v', '1', '\n'};

// The magic, the header's size and the target's mode, device, inode, the old content's size,
// checksum and token, the path's size; then the path and the header's own checksum.
constexpr std::size_t kHeaderFixed = sizeof(kCopyMagic) + 4 + 4 + 8 * 5 + 4;
// With the 68 fixed bytes the smallest header is 76 bytes; a path of 20 bytes makes it 96, which
// is then the offset of the old content.
constexpr std::size_t kHeaderChecksum = 8;

template <typename T>
void Put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Moves the pointer on without checking any bound: the caller makes sure beforehand that enough
// bytes are left. Copying with memcpy allows fields at unaligned addresses.
template <typename T>
T Take(const char*& in) {
    T value;
    std::memcpy(&value, in, sizeof(value));
    in += sizeof(value);
    return value;
}

}  // namespace

std::array<char, kMarkSize> MarkBytes(std::uint64_t token) {
    std::array<char, kMarkSize> mark{};
    std::memcpy(mark.data(), kMarkMagic, sizeof(kMarkMagic));
    std::memcpy(mark.data() + sizeof(kMarkMagic), &token, sizeof(token));
    return mark;
}

// A token of 0 can't be told from no mark at all, so callers take 0 as "no mark".
std::uint64_t ParseMarkToken(std::string_view start) {
    if (start.size() < kMarkSize ||
        std::memcmp(start.data(), kMarkMagic, sizeof(kMarkMagic)) != 0) {
        return 0;
    }
    std::uint64_t token;
    std::memcpy(&token, start.data() + sizeof(kMarkMagic), sizeof(token));
    return token;
}

std::uint64_t MarkToken(const SystemFile& file) {
    char start[kMarkSize];
    if (!file.IsOpen() ||
        file.ReadAt(start, kMarkSize, 0) != static_cast<std::int64_t>(kMarkSize)) {
        return 0;
    }
    return ParseMarkToken(std::string_view(start, kMarkSize));
}

bool StartsMarked(const SystemFile& file, std::int64_t size) {
    char start[sizeof(kMarkMagic)];
    // A file of 3 bytes is compared with the first 3 bytes of the magic. An empty file never
    // counts as marked.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(size, static_cast<std::int64_t>(sizeof(start))));
    return size > 0 && file.ReadAt(start, want, 0) == static_cast<std::int64_t>(want) &&
           std::memcmp(start, kMarkMagic, want) == 0;
}

QByteArray StateName(std::uint64_t device, std::uint64_t inode) {
    return QByteArray::number(device) + '-' + QByteArray::number(inode) + kStateSuffix;
}

std::size_t CopyHeaderSize(const CopyHeader& header) {
    return kHeaderFixed + static_cast<std::size_t>(header.path.size()) + kHeaderChecksum;
}

// The fields go out in the order ParseCopyHeader takes them. The checksum covers everything before
// it, including the size field and the path.
std::string CopyHeaderBytes(const CopyHeader& header) {
    std::string out(kCopyMagic, sizeof(kCopyMagic));
    Put(out, static_cast<std::uint32_t>(CopyHeaderSize(header)));
    Put(out, header.mode);
    Put(out, header.device);
    Put(out, header.inode);
    Put(out, header.size);
    Put(out, header.checksum);
    Put(out, header.token);
    Put(out, static_cast<std::uint32_t>(header.path.size()));
    out.append(header.path.constData(), static_cast<std::size_t>(header.path.size()));
    CopyChecksum sum;
    sum.Add(out);
    Put(out, sum.Value());
    return out;
}

std::optional<CopyHeader> ParseCopyHeader(std::string_view start, std::int64_t fileSize) {
    // Guarantees that the fixed fields can be taken without running past the end of the input.
    if (start.size() < kHeaderFixed + kHeaderChecksum ||
        std::memcmp(start.data(), kCopyMagic, sizeof(kCopyMagic)) != 0) {
        return std::nullopt;
    }
    const char* in = start.data() + sizeof(kCopyMagic);
    CopyHeader header;
    const auto size = Take<std::uint32_t>(in);
    header.mode = Take<std::uint32_t>(in);
    header.device = Take<std::uint64_t>(in);
    header.inode = Take<std::uint64_t>(in);
    header.size = Take<std::int64_t>(in);
    header.checksum = Take<std::uint64_t>(in);
    header.token = Take<std::uint64_t>(in);
    const auto pathSize = Take<std::uint32_t>(in);
    // The sizes come from the file, so they are held against the bytes at hand and the limit
    // before the path is read. The exact sum then ties them together: a path size of 20 is
    // accepted only with a header size of 96.
    if (size > start.size() || size > kMaxCopyHeader || pathSize > kMaxCopyHeader ||
        size != kHeaderFixed + pathSize + kHeaderChecksum) {
        return std::nullopt;
    }
    header.path = QByteArray(in, static_cast<qsizetype>(pathSize));
    in += pathSize;
    CopyChecksum sum;
    // Leaves out the stored checksum itself, just as CopyHeaderBytes summed the bytes before
    // appending it.
    sum.Add(start.substr(0, size - kHeaderChecksum));
    if (Take<std::uint64_t>(in) != sum.Value()) {
        return std::nullopt;
    }
    // The old content is all the rest of the copy: compared so that no untrusted size is added
    // to another.
    if (fileSize < static_cast<std::int64_t>(size) || header.size < 0 ||
        header.size != fileSize - static_cast<std::int64_t>(size)) {
        // A copy that was cut short or grew is refused here: header 96 and old content 1000 need a
        // file of exactly 1096 bytes.
        return std::nullopt;
    }
    header.offset = size;
    return header;
}

std::optional<CopyHeader> ReadCopyHeader(const SystemFile& copy) {
    char bytes[kMaxCopyHeader];
    const std::int64_t got = copy.ReadAt(bytes, sizeof(bytes), 0);
    FileStatus status;
    if (got < 0 || !copy.Status(status)) {
        return std::nullopt;
    }
    return ParseCopyHeader(std::string_view(bytes, static_cast<std::size_t>(got)), status.size);
}

bool CopyBytes(const SystemFile& from, std::int64_t fromOffset, SystemFile& to,
               std::int64_t toOffset, std::int64_t size, CopyChecksum* sum) {
    std::vector<char> buffer(kCopyChunk);
    for (std::int64_t done = 0; done < size;) {
        // For 2.5 MiB the pieces are 1 MiB, 1 MiB and 0.5 MiB; for a size of 0 the loop doesn't
        // run and the copying succeeds.
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(size - done, static_cast<std::int64_t>(buffer.size())));
        const std::int64_t got = from.ReadAt(buffer.data(), want, fromOffset + done);
        if (got < 0) {
            return false;
        }
        if (static_cast<std::size_t>(got) < want) {
            errno = EIO;  // the file shrank under us
            return false;
        }
        const std::string_view piece(buffer.data(), want);
        if (sum) {
            sum->Add(piece);
        }
        if (!to.WriteAt(piece, toOffset + done)) {
            return false;
        }
        done += got;
    }
    return true;
}

bool ChecksumOf(const SystemFile& file, std::int64_t offset, std::int64_t size,
                std::uint64_t& value) {
    std::vector<char> buffer(kCopyChunk);
    CopyChecksum sum;
    for (std::int64_t done = 0; done < size;) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(size - done, static_cast<std::int64_t>(buffer.size())));
        const std::int64_t got = file.ReadAt(buffer.data(), want, offset + done);
        if (got < 0 || static_cast<std::size_t>(got) < want) {
            return false;
        }
        sum.Add(std::string_view(buffer.data(), want));
        done += got;
    }
    // Set only on success; after a failure the caller's value is as it was.
    value = sum.Value();
    return true;
}

bool WriteBack(SystemFile& target, const SystemFile& copy, const CopyHeader& header) {
    const std::array<char, kMarkSize> mark = MarkBytes(header.token);
    char head[kMarkSize];
    const auto headSize = static_cast<std::size_t>(
        std::min<std::int64_t>(header.size, static_cast<std::int64_t>(kMarkSize)));
    // The first bytes are read before the target is touched, so a copy that can't be read here
    // leaves the target unchanged.
    if (copy.ReadAt(head, headSize, header.offset) != static_cast<std::int64_t>(headSize)) {
        errno = EIO;
        return false;
    }
    const auto rest = static_cast<std::int64_t>(headSize);
    // The order carries the guarantee: each sync puts one stage on disk before the next begins,
    // and the first failure stops the chain with the mark still in place if it was written. Old
    // content of 100 bytes has bytes 16 to 99 copied, the file cut to 100, then bytes 0 to 15 put
    // over the mark. Old content of 5 bytes has nothing to copy; the cut leaves 5 bytes of the
    // mark, which StartsMarked still recognises, until the real 5 replace them.
    return target.WriteAt(std::string_view(mark.data(), mark.size()), 0) && target.SyncData() &&
           CopyBytes(copy, header.offset + rest, target, rest, header.size - rest, nullptr) &&
           target.Truncate(header.size) && target.SyncData() &&
           target.WriteAt(std::string_view(head, headSize), 0) && target.SyncData();
}

bool SyncFolderNames(const SystemFile& folder) {
    return !folder.IsOpen() || folder.SyncNames() || errno != EIO;
}
