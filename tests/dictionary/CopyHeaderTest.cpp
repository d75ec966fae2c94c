#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "DictionaryFiles.h"
#include "SafeFileCopy.h"

// The header of a save in place's copy, as read back: a header the writer wrote whose old
// content is the rest of the copy is read; any other, whatever sizes it claims, is refused
// cleanly (the sanitizer build would stop at an overflow).
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

CopyHeader SomeHeader() {
    CopyHeader header;
    header.device = 2049;
    header.inode = 123456;
    header.size = 100;
    header.checksum = 0x0123456789abcdefu;
    header.token = 0xfedcba9876543211u;
    header.mode = 0644;
    header.path = "/home/u/dict.tvg";
    return header;
}

struct HeaderCase {
    const char* name;
    // Changes the header before it is written, the bytes after, and the copy's size.
    std::function<void(CopyHeader&)> header;
    std::function<void(std::string&)> bytes;
    std::function<std::int64_t(std::int64_t headerSize, std::int64_t oldSize)> fileSize;
    bool read;
};

class CopyHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(CopyHeaderTest, IsReadOnlyWhenWholeAndOfTheCopysSize) {
    CopyHeader header = SomeHeader();
    GetParam().header(header);
    std::string bytes = CopyHeaderBytes(header);
    const auto headerSize = static_cast<std::int64_t>(bytes.size());
    GetParam().bytes(bytes);
    const std::optional<CopyHeader> read =
        ParseCopyHeader(bytes, GetParam().fileSize(headerSize, header.size));
    ASSERT_EQ(read.has_value(), GetParam().read);
    if (read) {
        EXPECT_EQ(read->device, header.device);
        EXPECT_EQ(read->inode, header.inode);
        EXPECT_EQ(read->size, header.size);
        EXPECT_EQ(read->checksum, header.checksum);
        EXPECT_EQ(read->token, header.token);
        EXPECT_EQ(read->mode, header.mode);
        EXPECT_EQ(read->path, header.path);
        EXPECT_EQ(read->offset, headerSize);
    }
}

const auto kAsWritten = [](CopyHeader&) {};
const auto kUntouched = [](std::string&) {};
const auto kWhole = [](std::int64_t headerSize, std::int64_t oldSize) {
    return headerSize + oldSize;
};
const auto kSized = [](std::int64_t size) {
    return [size](CopyHeader& header) { header.size = size; };
};
const auto kFileOf = [](std::int64_t size) {
    return [size](std::int64_t, std::int64_t) { return size; };
};

INSTANTIATE_TEST_SUITE_P(
    Headers, CopyHeaderTest,
    ::testing::Values(
        HeaderCase{"AsWritten", kAsWritten, kUntouched, kWhole, true},
        HeaderCase{"OfAnEmptyFile", kSized(0), kUntouched, kWhole, true},
        HeaderCase{"WithoutAPath", [](CopyHeader& h) { h.path.clear(); }, kUntouched, kWhole, true},
        // Sizes that no copy has, each with a header that is otherwise right: the old content's
        // size added to the header's would overflow.
        HeaderCase{"GreatestSize", kSized(kMax), kUntouched, kFileOf(1000), false},
        HeaderCase{"GreatestSizeInTheGreatestFile", kSized(kMax), kUntouched, kFileOf(kMax), false},
        HeaderCase{"SizeJustOverflowing", kSized(kMax - 60), kUntouched, kFileOf(kMax), false},
        HeaderCase{"NegativeSize", kSized(-1), kUntouched, kWhole, false},
        HeaderCase{"SmallestSize", kSized(std::numeric_limits<std::int64_t>::min()), kUntouched,
                   kFileOf(1000), false},
        HeaderCase{"CopyCutShort", kAsWritten, kUntouched,
                   [](std::int64_t h, std::int64_t s) { return h + s - 1; }, false},
        HeaderCase{"CopyLonger", kAsWritten, kUntouched,
                   [](std::int64_t h, std::int64_t s) { return h + s + 1; }, false},
        HeaderCase{"CopyShorterThanItsHeader", kAsWritten, kUntouched, kFileOf(10), false},
        HeaderCase{"HeaderCutShort", kAsWritten, [](std::string& b) { b.pop_back(); }, kWhole,
                   false},
        HeaderCase{"AByteOfTheHeaderChanged", kAsWritten, [](std::string& b) { b[30] ^= 1; },
                   kWhole, false},
        HeaderCase{"AnotherMagic", kAsWritten, [](std::string& b) { b[14] = '2'; }, kWhole, false},
        HeaderCase{"APathLongerThanAnyHeader",
                   [](CopyHeader& h) { h.path = QByteArray(kMaxCopyHeader, 'p'); }, kUntouched,
                   kWhole, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The seed of the fuzz target that the writer made is a copy it reads.
TEST(CopyHeaderSeedTest, TheWritersCopyIsRead) {
    const std::string bytes = ReadBytes(QStringLiteral(TVG_COPY_SEEDS "/valid-copy"));
    const std::optional<CopyHeader> header =
        ParseCopyHeader(bytes, static_cast<std::int64_t>(bytes.size()));
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->path.endsWith("/dict.tvg"));
    CopyChecksum sum;
    sum.Add(std::string_view(bytes).substr(static_cast<std::size_t>(header->offset)));
    EXPECT_EQ(sum.Value(), header->checksum);
}

}  // namespace
