#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "Dictionary.h"
#include "DictionaryFile.h"
#include "TextLines.h"
#include "WordList.h"

// The editor's Import and Export: a whole file read into lists, a dictionary written as text.
// Nothing here shows anything; the texts it returns are the editor's, in Russian.

// What an import found. When `failure` is not empty nothing was imported: the lists are empty.
struct FileImport {
    std::array<WordList, kPageCount> pages;  // the accepted entries of each page, in file order
    bool dictionaryFile = false;             // the file was a dictionary, known by its header
    std::optional<TextEncoding> encoding;    // a text's encoding, as found
    std::vector<TextLineProblem> refused;    // a text's refused lines, in order
    std::vector<LineReport> malformed;       // a dictionary's malformed lines, as Open finds them
    bool cancelled = false;                  // stopped by the caller: nothing imported
    QString failure;                         // why nothing was imported
};

struct ImportControl {
    // Asked now and then; true stops the reading, and nothing is imported.
    std::function<bool()> cancelled;
    // Told the fraction of the work done, from 0 to 1: reading the file is the first half,
    // judging its lines the second.
    std::function<void(double fraction)> progress;
};

// Reads a whole file for an import. It must be a regular file (or a link to one), opened as Open
// opens it. A file whose first line is a dictionary's scrambled header "OK" is a dictionary,
// whatever its name, and is read as Open reads it: its malformed lines go to `malformed`, and
// its records whose word length has no list are dropped. Any other file is text "WORD,hint",
// its encoding found by DetectTextEncoding() unless `encoding` names one (`yoAsYe` as in
// TextLineOptions); its refused lines go to `refused`. Fails, importing nothing, when the file
// can't be opened or read whole or its lists don't fit the memory or a list
// (CannotOpenFileMessage()), and when a text is neither UTF-8 nor Windows-1251 (NotTextMessage()).
FileImport ImportDictionaryFile(const QString& path, const ImportControl& control = {},
                                std::optional<TextEncoding> encoding = std::nullopt,
                                bool yoAsYe = false);

// "Файл «list.txt» — не текст в UTF-8 и не текст в Windows-1251."
QString NotTextMessage(const QString& fileName);
// The editor's message of a dictionary's malformed line: "words.tvg:3: нет запятой между
// словом и подсказкой".
QString LineReportMessageRu(const QString& fileName, const LineReport& report);

// Writes the dictionary as text, the bytes tvgtool's dump writes for it (ExportText()), through
// SafeFileWriter, replacing a file that exists. Empty when written; else the reason,
// "Не могу создать файл!", and the old file (or none) stays.
QString ExportDictionaryText(const QString& path, const Dictionary& dictionary,
                             TextEncoding encoding);
