#include "Cp1251.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Characters of the codes 0x80..0xBF; 0 marks 0x98, which has none. 0xC0..0xFF are
// U+0410..U+044F in order and 0x00..0x7F are ASCII.
constexpr std::array<char16_t, 64> kUpperCodes = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
};

constexpr unsigned char kNoCharacterCode = 0x98;
constexpr char16_t kNoCharacterCarrier = 0x0098;

}  // namespace

std::optional<char16_t> Cp1251ToUnicode(unsigned char code) {
    if (code < 0x80) {
        return static_cast<char16_t>(code);
    }
    if (code >= 0xC0) {
        return static_cast<char16_t>(0x0410 + (code - 0xC0));
    }
    const char16_t ch = kUpperCodes[code - 0x80];
    if (ch == 0) {
        return std::nullopt;
    }
    return ch;
}

std::optional<unsigned char> UnicodeToCp1251(char16_t ch) {
    if (ch < 0x80) {
        return static_cast<unsigned char>(ch);
    }
    if (ch >= 0x0410 && ch <= 0x044F) {
        return static_cast<unsigned char>(0xC0 + (ch - 0x0410));
    }
    for (std::size_t i = 0; i < kUpperCodes.size(); ++i) {
        if (kUpperCodes[i] == ch && ch != 0) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return std::nullopt;
}

QString DecodeCp1251(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        *out++ = QChar(Cp1251ToUnicode(code).value_or(kNoCharacterCarrier));
    }
    return text;
}

std::optional<std::string> EncodeCp1251(QStringView text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar ch : text) {
        if (ch.unicode() == kNoCharacterCarrier) {
            bytes.push_back(static_cast<char>(kNoCharacterCode));
            continue;
        }
        const std::optional<unsigned char> code = UnicodeToCp1251(ch.unicode());
        if (!code) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(*code));
    }
    return bytes;
}

void AppendCp1251AsUtf8(std::string_view bytes, std::string& utf8) {
    // The UTF-8 bytes of each code, worked out once from the table above.
    struct Utf8Table {
        std::array<std::array<char, 4>, 256> bytes{};  // [0] holds the length
        Utf8Table() {
            for (int code = 0; code < 256; ++code) {
                const char16_t ch =
                    Cp1251ToUnicode(static_cast<unsigned char>(code)).value_or(kNoCharacterCarrier);
                auto& out = bytes[static_cast<std::size_t>(code)];
                if (ch < 0x80) {
                    out = {1, static_cast<char>(ch)};
                } else if (ch < 0x800) {
                    out = {2, static_cast<char>(0xC0 | (ch >> 6)),
                           static_cast<char>(0x80 | (ch & 0x3F))};
                } else {
                    out = {3, static_cast<char>(0xE0 | (ch >> 12)),
                           static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (ch & 0x3F))};
                }
            }
        }
    };
    static const Utf8Table table;
    // Through a small buffer on the stack: every byte's three bytes are copied and the output
    // moves on by the code's length, with no branch and no zero-filling of the string.
    constexpr std::size_t kPiece = 256;
    char buffer[kPiece * 3 + 4];
    while (!bytes.empty()) {
        const std::size_t count = std::min(bytes.size(), kPiece);
        char* out = buffer;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& code = table.bytes[static_cast<unsigned char>(bytes[i])];
            std::memcpy(out, &code[1], 3);
            out += code[0];
        }
        utf8.append(buffer, static_cast<std::size_t>(out - buffer));
        bytes.remove_prefix(count);
    }
}

bool Utf8ToCp1251(std::string_view utf8, std::string& bytes) {
    // The code of each character below U+2200 (every character of the encoding is), 0 where
    // there is none: one look-up a character.
    struct CodeTable {
        std::array<unsigned char, 0x2200> codes{};
        CodeTable() {
            for (int code = 0x80; code < 256; ++code) {
                if (const auto ch = Cp1251ToUnicode(static_cast<unsigned char>(code))) {
                    codes[*ch] = static_cast<unsigned char>(code);
                }
            }
        }
    };
    static const CodeTable table;
    const std::size_t start = bytes.size();
    bytes.resize(start + utf8.size());  // never more bytes than the text has
    char* out = bytes.data() + start;
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const unsigned char* end = in + utf8.size();
    while (in < end) {
        const unsigned char lead = *in;
        if (lead < 0x80) {
            *out++ = static_cast<char>(lead);
            ++in;
            continue;
        }
        char32_t ch;
        std::size_t length;
        char32_t least;
        if (lead >= 0xC2 && lead <= 0xDF) {
            ch = lead & 0x1F;
            length = 2;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            ch = lead & 0x0F;
            length = 3;
            least = 0x800;
        } else {
            return false;  // a stray continuation byte, an overlong lead, or beyond U+FFFF
        }
        if (static_cast<std::size_t>(end - in) < length) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((in[i] & 0xC0) != 0x80) {
                return false;
            }
            ch = (ch << 6) | (in[i] & 0x3F);
        }
        if (ch < least || ch >= table.codes.size()) {
            return false;  // overlong, or no character of the encoding (surrogates included)
        }
        const unsigned char code = table.codes[ch];
        if (code == 0) {
            return false;
        }
        *out++ = static_cast<char>(code);
        in += length;
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return true;
}
