/*
 * Test helpers that move dictionary contents between a Dictionary, plain per-page lists and raw
 * file bytes, so a test can fill one, save it and compare the result entry by entry or byte by
 * byte.
 */
#pragma once

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QDir>
#include <QString>

#include "Dictionary.h"
#include "DictionaryFile.h"

using Lists = std::array<std::vector<std::string>, kPageCount>;

inline Lists ListsOf(const Dictionary& dictionary) {
    Lists lists;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        for (int row = 0; row < dictionary.Count(page); ++row) {
            lists[static_cast<std::size_t>(page)].emplace_back(dictionary.Get(page, row));
        }
    }
    return lists;
}

// Appends after whatever the dictionary already holds, so ListsOf gives the same lists back only
// if it started empty.
inline void Fill(Dictionary& dictionary, const Lists& lists) {
    for (PageIndex page = 0; page < kPageCount; ++page) {
        for (const std::string& entry : lists[static_cast<std::size_t>(page)]) {
            dictionary.Append(page, entry);
        }
    }
}

inline std::string ReadBytes(const QString& path) {
    // Binary mode keeps line endings and every other byte as stored.
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const QString& path, const std::string& bytes) {
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Collects the messages that a file operation shows.
struct Messages {
    std::vector<QString> shown;
    // The callback holds a pointer to this object, which must outlive it and stay where it is.
    ShowInfoFn fn() {
        return [this](const QString& text) { shown.push_back(text); };
    }
};
