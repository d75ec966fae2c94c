/*
 * Finds a Russian Hunspell dictionary in a list of folders, loads it, and judges or suggests words
 * held as Windows-1251 bytes. FindRussianDictionary reads the encoding and case rules from the
 * affix file, and Speller::Load turns that result into a Speller with two iconv descriptors, or
 * none for UTF-8. Text goes to Hunspell through ToDictionary, and suggestions come back through
 * FromDictionary. The lookups share buffer_ and the descriptors' conversion state, so two threads
 * must not use one Speller at once.
 */
#include "Speller.h"

#include <iconv.h>
#include <unistd.h>

#include <hunspell.hxx>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "Cp1251.h"
#include "Dictionary.h"
#include "SafeFile.h"

namespace {

// 64 MiB. A larger affix file counts as unreadable, and its folder is passed over.
constexpr std::size_t kMaxAffixFile = std::size_t{64} << 20;

// Hunspell keeps a table for UTF-8 dictionaries that its objects share, counted and freed by
// them without a lock: two of them made or destroyed at once would both allocate it (or free
// it under the other). Only one at a time is made or destroyed; using them is safe. Never
// destroyed: the spelling service's threads may still free theirs while the program ends.
std::mutex& HunspellLifetime() {
    static std::mutex& lifetime = *new std::mutex;
    return lifetime;
}
// What iconv_open returns on failure. It is not a null pointer, so null stays free to mean that no
// converter is needed.
const auto kNoConverter = reinterpret_cast<iconv_t>(-1);

// The whole of a regular file that can be read, or nothing.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit) {
    const int fd = OpenRegularFile(path.c_str());
    if (fd < 0) {
        return std::nullopt;
    }
    // Engaged from the start, so an empty file gives an empty string and not nothing.
    std::optional<std::string> text(std::in_place);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The sign is tested before the cast, since -1 would become a huge size. A file of exactly
        // `limit` bytes still passes.
        if (got < 0 || text->size() + static_cast<std::size_t>(got) > limit) {
            text.reset();
            break;
        }
        if (got == 0) {
            break;
        }
        text->append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

bool IsReadableRegularFile(const std::string& path) {
    const int fd = OpenRegularFile(path.c_str());
    if (fd >= 0) {
        ::close(fd);
    }
    return fd >= 0;
}

// Changes ASCII letters only, so the result doesn't depend on the locale.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return text;
}

// The system converter's name for an encoding as Hunspell names it.
std::string ConverterName(const std::string& encoding) {
    std::string name = Upper(encoding);
    if (name.rfind("MICROSOFT-", 0) == 0) {
        name.erase(0, 10);  // microsoft-cp1251 is CP1251
    }
    if (name == "TIS620-2533") {
        name = "TIS-620";
    }
    if (name == "UTF8") {
        name = "UTF-8";
    }
    return name;
}

// Reads what the program needs of an affix file: its encoding and whether case rules apply.
void ReadAffixFile(const std::string& text, SpellingFiles& files) {
    files.encoding = "ISO8859-1";  // Hunspell's own choice without SET
    files.lowerCaseImpliesUpper = true;
    // A UTF-8 byte order mark is stepped over, or a keyword on the first line would not match.
    std::size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line(text.data() + at, end - at);
        // After a last line without a newline this is one past the size, which ends the loop.
        at = end + 1;
        // The carriage return counts as an end too, so "KEEPCASE\r" from a file with CRLF lines
        // still gives the key KEEPCASE.
        const std::size_t keyEnd = line.find_first_of(" \t\r");
        const std::string_view key = line.substr(0, keyEnd);
        // One such line anywhere in the file turns the lower case shortcut of KnowsWord off for
        // the whole dictionary.
        if (key == "KEEPCASE" || key == "FORBIDDENWORD" || key == "CHECKSHARPS") {
            files.lowerCaseImpliesUpper = false;
        } else if (key == "SET" && keyEnd != std::string_view::npos) {
            std::string_view value = line.substr(keyEnd);
            // "SET  KOI8-R\r" gives KOI8-R: blanks before the name and everything after it are
            // dropped. A SET without a name changes nothing, and of several the last one counts.
            const std::size_t first = value.find_first_not_of(" \t");
            value = first == std::string_view::npos ? std::string_view() : value.substr(first);
            value = value.substr(0, value.find_first_of(" \t\r"));
            if (!value.empty()) {
                files.encoding = std::string(value);
            }
        }
    }
    files.converterName = ConverterName(files.encoding);
}

bool Convert(void* descriptor, std::string_view in, std::string& out) {
    auto* converter = static_cast<iconv_t>(descriptor);
    // Four bytes for each input byte, and 8 for a closing sequence. Output that doesn't fit makes
    // iconv fail, so the buffer is never overrun.
    out.resize(in.size() * 4 + 8);
    char* input = const_cast<char*>(in.data());
    std::size_t inputLeft = in.size();
    char* output = out.data();
    std::size_t outputLeft = out.size();
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // The call before this one puts the descriptor back in its initial state, which an earlier
    // failed conversion may have left changed. The second call here, without input, writes
    // whatever a stateful encoding needs at the end. On failure `out` holds no usable text.
    if (::iconv(converter, &input, &inputLeft, &output, &outputLeft) ==
            static_cast<std::size_t>(-1) ||
        ::iconv(converter, nullptr, nullptr, &output, &outputLeft) ==
            static_cast<std::size_t>(-1)) {
        return false;
    }
    out.resize(out.size() - outputLeft);
    return true;
}

bool IsRussianLetter(unsigned char code) {
    return IsLetter(code) || code == 0xA8 || code == 0xB8;  // "А".."я", "Ё", "ё"
}

// The upper case of a Russian letter, "Ё" and "ё" as "Е"; 0 for any other code.
unsigned char UpperWordLetter(unsigned char code) {
    if (code == 0xA8 || code == 0xB8) {
        return 0xC5;
    }
    if (IsUpperLetter(code)) {
        return code;
    }
    // In Windows-1251 "а".."я" lie 0x20 above "А".."Я": 0xE0 becomes 0xC0.
    return IsLetter(code) ? static_cast<unsigned char>(code - 0x20) : 0;
}

}  // namespace

// An unset DICPATH means the system folder, but one set to nothing gives no folders at all. Empty
// parts are skipped: "/a::/b" gives /a and /b.
std::vector<std::string> SpellingSearchPath() {
    const char* path = std::getenv("DICPATH");
    if (!path) {
        return {"/usr/share/hunspell"};
    }
    std::vector<std::string> folders;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            folders.emplace_back(folder);
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return folders;
}

// The first folder with both files readable decides, so the order of `folders` is the order of
// preference. On success `problem` stays empty.
SpellingLookup FindRussianDictionary(const std::vector<std::string>& folders) {
    SpellingLookup lookup;
    for (const std::string& folder : folders) {
        SpellingFiles files;
        files.folder = folder;
        files.aff = folder + "/ru_RU.aff";
        files.dic = folder + "/ru_RU.dic";
        // Tried first because it only opens the file, while the affix file is read whole.
        if (!IsReadableRegularFile(files.dic)) {
            continue;
        }
        const std::optional<std::string> affix = ReadRegularFile(files.aff, kMaxAffixFile);
        if (!affix) {
            continue;
        }
        ReadAffixFile(*affix, files);
        if (files.converterName != "UTF-8") {
            // Opened only to learn whether the conversion exists. If it doesn't, the search ends
            // here with the problem, and later folders are not tried.
            const iconv_t converter = ::iconv_open(files.converterName.c_str(), "CP1251");
            if (converter == kNoConverter) {
                lookup.problem = "the Russian dictionary in " + folder + " is in " +
                                 files.encoding + ", which has no converter here";
                lookup.encodingUnsupported = true;
                return lookup;
            }
            ::iconv_close(converter);
        }
        lookup.files = std::move(files);
        return lookup;
    }
    std::string names;
    for (const std::string& folder : folders) {
        names += (names.empty() ? "" : ", ") + folder;
    }
    lookup.problem = folders.empty()
                         ? "no Russian dictionary: DICPATH names no folder"
                         : "no Russian dictionary (ru_RU.aff and ru_RU.dic) in " + names;
    return lookup;
}

// Gives null when either direction has no converter, after closing the one that did open.
// Otherwise the new Speller owns both descriptors and closes them in its destructor.
std::unique_ptr<Speller> Speller::Load(const SpellingFiles& files) {
    void* to = nullptr;
    void* from = nullptr;
    if (files.converterName != "UTF-8") {
        const iconv_t there = ::iconv_open(files.converterName.c_str(), "CP1251");
        const iconv_t back = ::iconv_open("CP1251", files.converterName.c_str());
        if (there == kNoConverter || back == kNoConverter) {
            if (there != kNoConverter) {
                ::iconv_close(there);
            }
            if (back != kNoConverter) {
                ::iconv_close(back);
            }
            return nullptr;
        }
        to = there;
        from = back;
    }
    std::unique_ptr<Hunspell> hunspell;
    {
        // The lock covers only the making of the object, the part that touches Hunspell's shared
        // table.
        const std::lock_guard lock(HunspellLifetime());
        hunspell = std::make_unique<Hunspell>(files.aff.c_str(), files.dic.c_str());
    }
    return std::unique_ptr<Speller>(new Speller(files, std::move(hunspell), to, from));
}

Speller::Speller(const SpellingFiles& files, std::unique_ptr<Hunspell> hunspell, void* toDictionary,
                 void* fromDictionary)
    : hunspell_(std::move(hunspell)),
      utf8_(files.converterName == "UTF-8"),
      lowerCaseImpliesUpper_(files.lowerCaseImpliesUpper),
      toDictionary_(toDictionary),
      fromDictionary_(fromDictionary) {}

Speller::~Speller() {
    {
        const std::lock_guard lock(HunspellLifetime());
        // Freed by hand while the lock is held: left to the member's own destruction, it would go
        // after this body, with the lock already released.
        hunspell_.reset();
    }
    if (toDictionary_) {
        ::iconv_close(static_cast<iconv_t>(toDictionary_));
    }
    if (fromDictionary_) {
        ::iconv_close(static_cast<iconv_t>(fromDictionary_));
    }
}

bool Speller::ToDictionary(std::string_view text, std::string& out) const {
    if (utf8_) {
        // AppendCp1251AsUtf8 adds to what is there, and buffer_ still holds the word before.
        out.clear();
        AppendCp1251AsUtf8(text, out);
        return true;
    }
    return Convert(toDictionary_, text, out);
}

bool Speller::FromDictionary(std::string_view text, std::string& out) const {
    if (utf8_) {
        out.clear();
        return Utf8ToCp1251(text, out);
    }
    return Convert(fromDictionary_, text, out);
}

// Chooses which form to try first from the recent share of unknown words. The order affects the
// time taken, not the answer.
bool Speller::KnowsWord(std::string_view upperWord) {
    // Lower case first costs 0.5-5 µs a known word and 11 an unknown one, the word as it stands
    // 5-13 and 7: the break-even lies between half and two thirds of the words unknown.
    constexpr std::uint32_t kUnknownShareForAsWritten = 65536 * 3 / 5;
    const bool known = KnowsWord(upperWord, unknownShare_ < kUnknownShareForAsWritten);
    const std::uint32_t target = known ? 0 : 65536;
    // A running average scaled to 65536, where each word weighs 1/64. From 32768, an unknown word
    // gives 32768 - 512 + 1024 = 33280 and a known one 32256. Above 39321 words are tried as
    // written first.
    unknownShare_ = unknownShare_ - unknownShare_ / 64 + target / 64;
    return known;
}

bool Speller::KnowsWord(std::string_view upperWord, bool lowerCaseFirst) {
    // The test for "А".."Я" also keeps "Ё" out: adding 0x20 to its code 0xA8 would give 0xC8, the
    // letter "И".
    if (lowerCaseFirst && lowerCaseImpliesUpper_ &&
        std::all_of(upperWord.begin(), upperWord.end(),
                    [](char c) { return IsUpperLetter(static_cast<unsigned char>(c)); })) {
        // Without rules that make case matter, a word known in lower case is known in upper case.
        std::string lower(upperWord);
        for (char& c : lower) {
            c = static_cast<char>(c + 0x20);
        }
        if (ToDictionary(lower, buffer_) && hunspell_->spell(buffer_)) {
            return true;
        }
    }
    // Still needed after a miss in lower case: a name that the dictionary holds with a capital is
    // refused in lower case but accepted in capitals.
    return ToDictionary(upperWord, buffer_) && hunspell_->spell(buffer_);
}

// The word is judged in the case it was written in, unlike in KnowsWord.
bool Speller::KnowsTextWord(std::string_view word) {
    return ToDictionary(word, buffer_) && hunspell_->spell(buffer_);
}

// Gives at most `count` different words in Hunspell's order, each in upper case, as long as
// `upperWord` and not equal to it.
std::vector<std::string> Speller::Suggest(std::string_view upperWord, std::size_t count) {
    std::vector<std::string> chosen;
    if (count == 0 || !ToDictionary(upperWord, buffer_)) {
        return chosen;
    }
    std::string word;
    for (const std::string& suggestion : hunspell_->suggest(buffer_)) {
        // Lengths are compared after conversion, when a letter is one byte; in UTF-8 a Cyrillic
        // letter takes two.
        if (!FromDictionary(suggestion, word) || word.size() != upperWord.size()) {
            continue;
        }
        bool letters = true;
        for (char& c : word) {
            const unsigned char upper = UpperWordLetter(static_cast<unsigned char>(c));
            // A space or hyphen gives 0 and rules the suggestion out, even when its length fits.
            letters = letters && upper != 0;
            c = static_cast<char>(upper);
        }
        // Folding can make suggestions equal: "все" and "всё" both become "ВСЕ", and the second is
        // dropped.
        if (letters && word != upperWord &&
            std::find(chosen.begin(), chosen.end(), word) == chosen.end()) {
            chosen.push_back(word);
            if (chosen.size() == count) {
                break;
            }
        }
    }
    return chosen;
}

// The views point into `text`, which must outlive them.
std::vector<std::string_view> TextWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!IsRussianLetter(static_cast<unsigned char>(text[at]))) {
            ++at;
            continue;
        }
        std::size_t end = at + 1;
        // A hyphen belongs to a word only between two letters: "кто-то, да-" gives "кто-то" and
        // "да", and "а--б" gives two words. The bound on end + 1 comes before the look at the next
        // character.
        while (end < text.size() &&
               (IsRussianLetter(static_cast<unsigned char>(text[end])) ||
                (text[end] == '-' && end + 1 < text.size() &&
                 IsRussianLetter(static_cast<unsigned char>(text[end + 1]))))) {
            ++end;
        }
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}
