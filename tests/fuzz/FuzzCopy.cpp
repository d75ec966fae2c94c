// libFuzzer target for what a save in place leaves: the copy's header and the mark. Besides not
// crashing (nor overflowing: the sanitizers run), whatever the bytes, each taken as a whole copy
// as given and again with its header's magic, size and checksum made right (so that the sizes
// and fields are what gets tried, not only the checks), read as a copy of its own length and of
// the greatest one:
// - a header read is the one the writer writes for those fields, byte for byte, and the old
//   content it tells of is exactly the rest of the copy;
// - a mark read is the one the writer writes for that token.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "SafeFileCopy.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// Where the header keeps its own size, the path's size and the path.
constexpr std::size_t kSizeAt = 16;
constexpr std::size_t kPathSizeAt = 64;
constexpr std::size_t kPathAt = 68;

constexpr char kCopyMagic[] = "TVGEDIT COPY v1\n";

// The bytes with the magic, the header's size (from the path's) and its checksum made right,
// where the bytes are long enough for them.
std::string WithHeaderMadeRight(std::string bytes) {
    if (bytes.size() < kPathAt) {
        return bytes;
    }
    std::memcpy(bytes.data(), kCopyMagic, 16);
    std::uint32_t pathSize;
    std::memcpy(&pathSize, bytes.data() + kPathSizeAt, sizeof(pathSize));
    const std::uint64_t size = std::uint64_t{kPathAt} + pathSize + 8;
    if (size > bytes.size()) {
        return bytes;
    }
    const auto size32 = static_cast<std::uint32_t>(size);
    std::memcpy(bytes.data() + kSizeAt, &size32, sizeof(size32));
    CopyChecksum sum;
    sum.Add(std::string_view(bytes).substr(0, size - 8));
    const std::uint64_t value = sum.Value();
    std::memcpy(bytes.data() + size - 8, &value, sizeof(value));
    return bytes;
}

void CheckCopy(const std::string& bytes, std::int64_t fileSize) {
    const std::string_view start = std::string_view(bytes).substr(0, kMaxCopyHeader);
    const std::optional<CopyHeader> header = ParseCopyHeader(start, fileSize);
    if (!header) {
        return;
    }
    Check(header->offset == static_cast<std::int64_t>(CopyHeaderSize(*header)),
          "the old content starts where the header ends");
    Check(header->offset <= static_cast<std::int64_t>(start.size()),
          "the header lies within the bytes read");
    Check(header->size >= 0 && header->size == fileSize - header->offset,
          "the old content is the rest of the copy");
    Check(CopyHeaderBytes(*header) == start.substr(0, static_cast<std::size_t>(header->offset)),
          "the header is the writer's for its fields");
}

void CheckMark(const std::string& bytes) {
    const std::uint64_t token = ParseMarkToken(bytes);
    if (token == 0) {
        return;
    }
    const std::array<char, kMarkSize> mark = MarkBytes(token);
    Check(bytes.compare(0, kMarkSize, mark.data(), mark.size()) == 0,
          "the mark is the writer's for its token");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string given(reinterpret_cast<const char*>(data), size);
    for (const std::string& bytes : {given, WithHeaderMadeRight(given)}) {
        CheckCopy(bytes, static_cast<std::int64_t>(bytes.size()));
        CheckCopy(bytes, std::numeric_limits<std::int64_t>::max());
        CheckMark(bytes);
    }
    return 0;
}
