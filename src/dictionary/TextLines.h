#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "Dictionary.h"
#include "WordList.h"

// Dictionaries as plain text: one line "WORD,hint" an entry. tvgtool's pack reads such text
// and its dump writes it; an Import and an Export of the editor do the same through here.

enum class TextEncoding { Utf8, Cp1251 };

// The encoding of a whole text: UTF-8 (with or without a byte-order mark, and so pure ASCII)
// when its bytes are valid UTF-8; else Windows-1251 when every byte has a character there and
// the only control bytes are tab, CR and LF (so no 0x98 and no NUL); else nothing, for a text
// that is neither.
std::optional<TextEncoding> DetectTextEncoding(std::string_view bytes);
// True when every byte is a character of Windows-1251 text as DetectTextEncoding() takes it:
// no 0x98, and no control bytes but tab, CR and LF.
bool IsCp1251Text(std::string_view bytes);

struct TextLineOptions {
    TextEncoding encoding = TextEncoding::Utf8;
    bool yoAsYe = false;  // Ё and ё in a word become Е instead of refusing the line
};

// Why a line of text is refused. The checks come in this order; the first that fails is told.
enum class TextLineReason {
    NotUtf8,                   // UTF-8 text only: the line's bytes are not valid UTF-8
    NoComma,                   // no comma between word and hint
    WordNotLetter,             // a character of the word is not a Cyrillic letter
    WordYo,                    // the same for Ё or ё, without yoAsYe
    WordLengthWithoutList,     // the word's length is not 13, 11, 9, 7, 5 or 3
    EmptyHint,                 // nothing after the comma
    HintControlCharacter,      // a character of the hint is a control character (tab, DEL…)
    HintCharacterWithoutCode,  // a character of the hint has no Windows-1251 code
};

// One refused line.
struct TextLineProblem {
    std::int64_t line = 0;  // 1-based
    TextLineReason reason = TextLineReason::NoComma;
    // The reasons about one character: its 0-based place in the word or in the hint (in UTF-16
    // units), the character as read, and its Windows-1251 code when it has one (in Windows-1251
    // text: the byte itself, so 0x98, which has no character, is named by its byte).
    std::size_t position = 0;
    char16_t character = 0;
    std::optional<unsigned char> code;
    std::size_t length = 0;  // WordLengthWithoutList: the word's letters
};

// The English text tvgtool prints for a refused line after "FILE:LINE: ", such as "the hint is
// empty" or "character 3 of the word, '1' (0x31), is not a Cyrillic letter". An interface in
// another language builds its own text from the reason and the problem's fields.
QString TextLineProblemText(const TextLineProblem& problem);

// The same in Russian, for the editor: "подсказка пуста", "символ 3 слова, «1» (0x31), — не
// буква кириллицы". Every Russian text of a refused line is made here; they speak of what the
// editor lets the user do (it has no --yo).
QString TextLineProblemTextRu(const TextLineProblem& problem);
// The editor's whole message of a refused line: "list.txt:7: подсказка пуста".
QString TextLineMessageRu(const QString& fileName, const TextLineProblem& problem);

// A Windows-1251 code as the English texts name it: "'а' (0xe0)", or "byte 0x1b" for a control
// code and for 0x98, which has no character.
QString DescribeCp1251Code(unsigned char code);
// The same in Russian: "«а» (0xe0)", "байт 0x1b".
QString DescribeCp1251CodeRu(unsigned char code);

// Reads the lines of a text one by one, counting them. In UTF-8 text a byte-order mark that
// starts a line is dropped (the first line, where a text's mark stands, may even hold two); a
// CR before the line's end is dropped; a line of white space only is skipped. The word's lower-case
// letters become upper case; the hint may hold what the editor's hint field takes (IsHintCode()).
class TextLineReader {
public:
    enum class Outcome { Entry, Blank, Refused };

    explicit TextLineReader(TextLineOptions options = {}) : options_(options) {}

    // Judges the next line, given without the LF that ended it.
    Outcome Read(std::string_view line);

    // After Entry: the entry "WORD;hint" in Windows-1251 and its page, valid until the next
    // Read().
    std::string_view Entry() const { return entry_; }
    PageIndex Page() const { return page_; }
    // After Refused: why.
    const TextLineProblem& Problem() const { return problem_; }
    // The number of lines read so far.
    std::int64_t Lines() const { return lines_; }

private:
    TextLineOptions options_;
    std::int64_t lines_ = 0;
    std::string bytes_;  // the line in Windows-1251, for the quick path
    WordEntry entry_;
    PageIndex page_ = 0;
    TextLineProblem problem_;
};

// Reads each line of `text` (each ended by LF but maybe the last) with `reader`: `onLine(at)` is
// asked at the start of every line, `at` bytes into the text, and false stops the reading (false
// is given back); `onEntry(page, entry)` takes each accepted entry, `onRefused(problem)` each
// refused line.
template <class OnLine, class OnEntry, class OnRefused>
bool ReadTextLines(std::string_view text, TextLineReader& reader, OnLine&& onLine,
                   OnEntry&& onEntry, OnRefused&& onRefused) {
    const std::size_t size = text.size();
    while (!text.empty()) {
        if (!onLine(size - text.size())) {
            return false;
        }
        const std::size_t end = text.find('\n');
        switch (reader.Read(text.substr(0, end))) {
            case TextLineReader::Outcome::Entry:
                onEntry(reader.Page(), reader.Entry());
                break;
            case TextLineReader::Outcome::Refused:
                onRefused(reader.Problem());
                break;
            case TextLineReader::Outcome::Blank:
                break;
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return true;
}

// What a whole text gave: the accepted entries of each page in the text's order, and the
// refused lines in order.
struct TextImport {
    std::array<WordList, kPageCount> pages;
    std::vector<TextLineProblem> refused;
};

// Reads a whole text through a TextLineReader, its lines ended by LF; a last line without one
// counts like any other. Throws std::bad_alloc and std::length_error as WordList::Append().
TextImport ImportText(std::string_view text, TextLineOptions options = {});

// Told the bytes of the text read so far, about every kImportStep bytes; false stops the reading.
using ImportStepFn = std::function<bool(std::size_t done)>;
inline constexpr std::size_t kImportStep = std::size_t{1} << 20;
// The same, asking `keepGoing` (when given) as it goes: nothing when it said stop.
std::optional<TextImport> ImportText(std::string_view text, TextLineOptions options,
                                     const ImportStepFn& keepGoing);

// How ImportText() shares out a text: its lines judged in pieces on several threads, the
// pieces joined in the text's order, so that the result, and every call of `keepGoing` (the
// same bytes told, in the same order), are those of one thread reading it all.
struct TextSharing {
    int threads = 0;             // 0: UsableCpus(); 1: the calling thread alone
    std::size_t pieceBytes = 0;  // a piece's bytes at least (it ends at a line's end); 0: by size
    std::size_t stepBytes = kImportStep;  // how often `keepGoing` is asked
};
std::optional<TextImport> ImportText(std::string_view text, TextLineOptions options,
                                     const ImportStepFn& keepGoing, const TextSharing& sharing);

// Appends the line of an entry "WORD;hint" (Windows-1251): "WORD,hint" and LF, in the
// encoding. An entry without ";" is an empty word and a hint, as in the dictionary file.
void AppendTextLine(std::string_view entry, TextEncoding encoding, std::string& text);

// The whole dictionary as text, page by page in the lists' order: the bytes tvgtool's dump
// writes for the file the dictionary was read from.
std::string ExportText(const Dictionary& dictionary, TextEncoding encoding);
