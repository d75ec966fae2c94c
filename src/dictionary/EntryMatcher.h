#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QStringView>

// What a text typed to find entries matches, the rules of the find field:
// - a text of Cyrillic letters and "?" matches the words that contain it, "?" standing for any
//   one letter, upper or lower case alike, Ё and ё taken as Е (words can't hold Ё);
// - any text also matches the entries whose hint contains it, ignoring case (of the letters of
//   Windows-1251, Cyrillic and Latin);
// - an empty text matches every entry.
class EntryMatcher {
public:
    explicit EntryMatcher(QStringView text);

    // `entry` is "WORD;hint" as the word lists hold it.
    bool Matches(std::string_view entry) const;
    bool MatchesAll() const { return matchesAll_; }

private:
    bool WordMatches(std::string_view word) const;
    bool HintMatches(std::string_view hint) const;

    bool matchesAll_ = false;
    // The word pattern in upper case, '?' for any letter; none when the text is no pattern.
    std::optional<std::string> word_;
    // The text in Windows-1251, case folded; none when some character has no code.
    std::optional<std::string> hint_;
};

// The case folding of the find field: each Windows-1251 code's lower-case code.
unsigned char FoldCase(unsigned char code);

class WordList;

// The rows of a list that the find field shows for `matcher`, in list order; with `repeats`,
// only the rows whose word stands more than once in the list (among the matching rows), each
// word's rows together, the words in the order of their first rows.
std::vector<int> FindRows(const WordList& list, const EntryMatcher& matcher, bool repeats);
// The same, searching only `among` (rows of the list, in list order): what a longer text finds
// is always among what its beginning found.
std::vector<int> FindRowsAmong(const WordList& list, const EntryMatcher& matcher,
                               const std::vector<int>& among);
