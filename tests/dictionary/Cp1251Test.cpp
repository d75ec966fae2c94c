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
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd_);
        }
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> Convert(std::string input) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char out[16];
        char* in = input.data();
        std::size_t inLeft = input.size();
        char* outPtr = out;
        std::size_t outLeft = sizeof out;
        if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        return std::string(out, static_cast<std::size_t>(outPtr - out));
    }

private:
    iconv_t cd_;
};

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
    EXPECT_EQ(encodable, 255);
}

TEST(Cp1251Test, AnyBytesSurviveDecodingAndEncoding) {
    std::string all;
    for (int code = 0; code < 256; ++code) {
        all.push_back(static_cast<char>(code));
    }
    const QString text = DecodeCp1251(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0xC0), QChar(0x0410));
    EXPECT_EQ(EncodeCp1251(text), all);
}

TEST(Cp1251Test, TextWithoutACodeIsRefused) {
    EXPECT_FALSE(EncodeCp1251(u"Слово \u4E2D").has_value());
    EXPECT_FALSE(EncodeCp1251(u"\U0001F600").has_value());
    EXPECT_EQ(EncodeCp1251(u"ЁЖ№"), std::string("\xA8\xC6\xB9"));
}

}  // namespace
