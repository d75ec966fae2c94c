#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QString>
#include <QStringView>

// Windows-1251, the one text encoding of dictionaries and of everything the editor shows.
// The conversion is a fixed table, so it is the same on every platform.

// The character of a Windows-1251 code; nothing for 0x98, the one code without a character.
std::optional<char16_t> Cp1251ToUnicode(unsigned char code);

// The Windows-1251 code of a character, or nothing when the encoding has no such character.
std::optional<unsigned char> UnicodeToCp1251(char16_t ch);

// Bytes to text. The byte 0x98 is carried as U+0098 so that any bytes survive a round trip
// through EncodeCp1251().
QString DecodeCp1251(std::string_view bytes);

// Text to bytes, or nothing if some character has no code (U+0098 stands for the byte 0x98).
std::optional<std::string> EncodeCp1251(QStringView text);

// Appends the UTF-8 form of Windows-1251 bytes (0x98 as U+0098, as DecodeCp1251() carries it),
// without building a QString on the way: for writing long texts quickly.
void AppendCp1251AsUtf8(std::string_view bytes, std::string& utf8);

// UTF-8 text to Windows-1251 bytes, appended to `bytes`; false (with `bytes` in any state)
// when the text is not valid UTF-8 or holds a character that has no code.
bool Utf8ToCp1251(std::string_view utf8, std::string& bytes);
