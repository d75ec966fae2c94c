#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Hunspell;

// The two files of a Hunspell dictionary, and what the program reads of the affix file itself.
struct SpellingFiles {
    std::string folder;
    std::string aff;
    std::string dic;
    // The encoding its words are in (the affix file's SET; ISO8859-1 without one), as Hunspell
    // names it, and as the system's converter names it.
    std::string encoding;
    std::string converterName;
    // Whether a word it knows in lower case is always known in upper case too: true unless the
    // affix file holds rules that make case matter (KEEPCASE, FORBIDDENWORD, CHECKSHARPS).
    bool lowerCaseImpliesUpper = false;
};

// The folders searched for the Russian dictionary: those of the DICPATH environment variable
// (separated by ":") when it is set, even to nothing, else /usr/share/hunspell.
std::vector<std::string> SpellingSearchPath();

// The result of looking for the Russian dictionary (ru_RU.aff and ru_RU.dic) in `folders`.
struct SpellingLookup {
    std::optional<SpellingFiles> files;  // in the first folder that holds both, readable
    std::string problem;                 // without files: why, in English, for tvgtool
    bool encodingUnsupported = false;    // found, but in an encoding without a converter
};
SpellingLookup FindRussianDictionary(const std::vector<std::string>& folders);

// The most threads that judge the words of one check, each with a Speller of its own (about
// 17 MB each).
inline constexpr unsigned kMostSpellingThreads = 8;

// One Hunspell dictionary, spoken to in Windows-1251: every word is converted to the
// dictionary's encoding, and back, in this class alone. Not for two threads at once; each
// thread that checks words has a Speller of its own.
class Speller {
public:
    // Loads the dictionary (a tenth of a second for the Russian one), or nothing when its
    // encoding has no converter here.
    static std::unique_ptr<Speller> Load(const SpellingFiles& files);
    ~Speller();
    Speller(const Speller&) = delete;
    Speller& operator=(const Speller&) = delete;

    // Whether the dictionary knows a word of upper-case letters ("А".."Я"), as Hunspell judges
    // the word in upper case. Hunspell tries an upper-case word as it stands, capitalised, and
    // in lower case, where it finds almost every word; where a word known in lower case is known
    // in upper case too, asking the lower case first finds a known word in a tenth of the time
    // but spends half as long again on an unknown one, which Hunspell then tries in every case
    // anyway. So the lower case is asked first while most of the words judged lately were known.
    bool KnowsWord(std::string_view upperWord);
    // The same answer, the lower case asked first (where it gives the same answer) or not.
    bool KnowsWord(std::string_view upperWord, bool lowerCaseFirst);
    // Whether it knows a word of a text, in the case the text has it.
    bool KnowsTextWord(std::string_view word);
    // Up to `count` of Hunspell's suggestions for an upper-case word that a list of its length
    // could hold: the same number of upper-case letters, "Ё" taken as "Е". About a tenth of a
    // second for an eleven-letter word.
    std::vector<std::string> Suggest(std::string_view upperWord, std::size_t count);

private:
    Speller(const SpellingFiles& files, std::unique_ptr<Hunspell> hunspell, void* toDictionary,
            void* fromDictionary);
    // Windows-1251 to the dictionary's encoding and back; false where a character has no code.
    bool ToDictionary(std::string_view text, std::string& out) const;
    bool FromDictionary(std::string_view text, std::string& out) const;

    std::unique_ptr<Hunspell> hunspell_;
    bool utf8_;
    bool lowerCaseImpliesUpper_;
    void* toDictionary_;  // iconv descriptors where the dictionary is not in UTF-8
    void* fromDictionary_;
    std::string buffer_;
    // The share of unknown words among those judged lately, of 65536: each verdict moves it a
    // 64th of the way.
    std::uint32_t unknownShare_ = 0;
};

// The words of a Windows-1251 text that the spelling check judges: runs of Russian letters,
// "Ё" and "ё" among them, with a hyphen between two letters kept inside the word ("кто-то").
std::vector<std::string_view> TextWords(std::string_view text);
