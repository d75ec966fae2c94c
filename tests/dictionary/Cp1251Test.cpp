/*
 * Checks the CP1251 conversions against independent references. The two single-character functions
 * are compared with glibc's iconv over their whole input range, including which inputs they
 * refuse. The string functions are then checked by round trips and fixed bytes, and the direct
 * UTF-8 route against the one through QString.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>

#include "Cp1251.h"

namespace {

// One conversion through glibc's iconv; nothing when iconv refuses the input.
class Iconv {
public:
    // iconv_open takes the target encoding first. On failure it returns -1 rather than null, so
    // callers check ok() before Convert.
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd_);
        }
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> Convert(std::string input) {
        // Null buffers put the descriptor back into its initial state, so a refused input leaves
        // nothing behind for the next call.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Ample for the single character each call converts, so running out of room cannot pass
        // for a refusal.
        char out[16];
        char* in = input.data();
        std::size_t inLeft = input.size();
        char* outPtr = out;
        std::size_t outLeft = sizeof out;
        if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        // iconv has moved outPtr past the last byte written; the distance from `out` is the
        // length.
        return std::string(out, static_cast<std::size_t>(outPtr - out));
    }

private:
    iconv_t cd_;
};

// Low byte first, whatever the machine's own order: U+0410 becomes 10 04.
std::string Utf16le(char16_t ch) {
    return {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
}

TEST(Cp1251Test, DecodesEveryCodeAsIconvDoes) {
    Iconv iconv("UTF-16LE", "CP1251");
    ASSERT_TRUE(iconv.ok());
    for (int code = 0; code < 256; ++code) {
        const std::optional<std::string> expected =
            iconv.Convert(std::string(1, static_cast<char>(code)));
        const std::optional<char16_t> ours = Cp1251ToUnicode(static_cast<unsigned char>(code));
        // An ASSERT, because `*expected` below may be read only when both sides agree that there
        // is a value.
        ASSERT_EQ(ours.has_value(), expected.has_value()) << "code " << code;
        if (ours) {
            EXPECT_EQ(Utf16le(*ours), *expected) << "code " << code;
        }
    }
    EXPECT_FALSE(Cp1251ToUnicode(0x98).has_value());
}

TEST(Cp1251Test, EncodesEveryCharacterAsIconvDoes) {
    Iconv iconv("CP1251", "UTF-16LE");
    ASSERT_TRUE(iconv.ok());
    int encodable = 0;
    for (int ch = 0; ch < 0x10000; ++ch) {
        if (ch >= 0xD800 && ch <= 0xDFFF) {
            continue;  // surrogates are no characters of their own
        }
        const std::optional<std::string> expected =
            iconv.Convert(Utf16le(static_cast<char16_t>(ch)));
        const std::optional<unsigned char> ours = UnicodeToCp1251(static_cast<char16_t>(ch));
        ASSERT_EQ(ours.has_value(), expected.has_value()) << "U+" << std::hex << ch;
        if (ours) {
            ++encodable;
            EXPECT_EQ(std::string(1, static_cast<char>(*ours)), *expected)
                << "U+" << std::hex << ch;
        }
    }
    // The 256 codes less 0x98. The count also rules out a run where both sides refuse everything
    // and so agree.
    EXPECT_EQ(encodable, 255);
}

TEST(Cp1251Test, AnyBytesSurviveDecodingAndEncoding) {
    std::string all;
    for (int code = 0; code < 256; ++code) {
        all.push_back(static_cast<char>(code));
    }
    // Includes 0x98, for which Cp1251ToUnicode has no value: it must still take one QChar and come
    // back as the same byte.
    const QString text = DecodeCp1251(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0xC0), QChar(0x0410));
    EXPECT_EQ(EncodeCp1251(text), all);
}

TEST(Cp1251Test, TextWithoutACodeIsRefused) {
    // One character without a code refuses the whole string, though "Слово" alone would encode.
    EXPECT_FALSE(EncodeCp1251(u"Слово \u4E2D").has_value());
    EXPECT_FALSE(EncodeCp1251(u"\U0001F600").has_value());
    EXPECT_EQ(EncodeCp1251(u"ЁЖ№"), std::string("\xA8\xC6\xB9"));
}

TEST(Cp1251Test, Utf8AndBackAgreeWithTheQStringWay) {
    // Every code but 0x98, as UTF-8 and back; then the UTF-8 tables straight.
    std::string all;
    for (int code = 0; code < 256; ++code) {
        if (code != 0x98) {
            all.push_back(static_cast<char>(code));
        }
    }
    std::string utf8;
    AppendCp1251AsUtf8(all, utf8);
    EXPECT_EQ(utf8, DecodeCp1251(all).toUtf8().toStdString());
    std::string back;
    ASSERT_TRUE(Utf8ToCp1251(utf8, back));
    EXPECT_EQ(back, all);
    // The refused rows are of two kinds: well-formed characters without a code, and malformed
    // UTF-8. The overlong E0 81 81 would decode to 0x41, "A", which has a code, so only a check of
    // the form itself can refuse it.
    const struct {
        const char* name;
        std::string utf8;
        bool ok;
    } cases[] = {
        {"ascii and Cyrillic", "ab \xD0\x90\xD1\x8F\xD1\x91\xD0\x81", true},
        {"euro and numero", "\xE2\x82\xAC\xE2\x84\x96", true},
        {"no code (CJK)", "\xE4\xB8\xAD", false},
        {"U+0098", "\xC2\x98", false},
        {"overlong", "\xC0\x80", false},
        {"overlong three bytes", "\xE0\x81\x81", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"four bytes", "\xF0\x9F\x98\x80", false},
        {"cut short", "\xD0", false},
        {"stray continuation", "\x80", false},
    };
    for (const auto& c : cases) {
        std::string bytes;
        EXPECT_EQ(Utf8ToCp1251(c.utf8, bytes), c.ok) << c.name;
        const std::optional<std::string> expected =
            EncodeCp1251(QString::fromUtf8(c.utf8.data(), static_cast<qsizetype>(c.utf8.size())));
        // Refused rows are not compared: QString::fromUtf8 replaces malformed bytes instead of
        // failing. In accepted rows "?" turns a missing value into a mismatch.
        if (c.ok) {
            EXPECT_EQ(bytes, expected.value_or("?")) << c.name;
        }
    }
}

}  // namespace
