#pragma once

#include <cstdint>
#include <random>
#include <string>

#include <QFileInfo>
#include <QString>

#include "Dictionary.h"
#include "DictionaryFile.h"

// A dictionary of `entries` words of all six lengths, with hints of 10 to 60 bytes that hold
// "," and ";", always the same for the same count.
inline void MakeDictionary(Dictionary& dictionary, std::int64_t entries) {
    std::mt19937_64 random(20021);
    static const std::string hintBytes = [] {
        std::string bytes = ",;,; .-!?0123456789abcxyz";
        for (int code = 0xC0; code <= 0xFF; ++code) {
            bytes.push_back(static_cast<char>(code));
        }
        return bytes;
    }();
    std::string entry;
    for (std::int64_t i = 0; i < entries; ++i) {
        const PageIndex page = static_cast<PageIndex>(random() % kPageCount);
        entry.clear();
        for (int k = 0; k < WordLength(page); ++k) {
            entry.push_back(static_cast<char>(0xC0 + random() % 32));
        }
        entry.push_back(';');
        for (std::uint64_t k = 10 + random() % 51; k > 0; --k) {
            entry.push_back(hintBytes[random() % hintBytes.size()]);
        }
        dictionary.Append(page, entry);
    }
}

// Writes such a dictionary to a file; its size in bytes.
inline std::int64_t MakeDictionaryFile(const QString& path, std::int64_t entries) {
    Dictionary dictionary;
    MakeDictionary(dictionary, entries);
    WriteDictionaryFile(path, dictionary, [](const QString&) {});
    return QFileInfo(path).size();
}
