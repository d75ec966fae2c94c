#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <QString>

#include "Cp1251.h"

// Windows-1251 bytes of a text written in the test's source.
inline std::string W(std::u16string_view text) {
    const auto bytes = EncodeCp1251(QStringView(text.data(), static_cast<qsizetype>(text.size())));
    if (!bytes) {
        throw std::invalid_argument("text without a Windows-1251 form");
    }
    return *bytes;
}
