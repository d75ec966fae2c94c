#include "EntryMatcher.h"

#include "Cpus.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <vector>

#include <QChar>

#include "Cp1251.h"
#include "Dictionary.h"
#include "PackedWordTable.h"
#include "WordList.h"
#include "WorkPieces.h"

namespace {

constexpr unsigned char kUpperYe = 0xC5;  // Е
constexpr unsigned char kUpperYo = 0xA8;  // Ё
constexpr unsigned char kLowerYo = 0xB8;  // ё

// Each code's lower-case code, from the characters' own case mapping.
const std::array<unsigned char, 256>& LowerCodes() {
    static const std::array<unsigned char, 256> codes = [] {
        std::array<unsigned char, 256> table{};
        for (int code = 0; code < 256; ++code) {
            table[static_cast<std::size_t>(code)] = static_cast<unsigned char>(code);
            if (const auto ch = Cp1251ToUnicode(static_cast<unsigned char>(code))) {
                const char16_t lower = QChar(*ch).toLower().unicode();
                if (const auto folded = UnicodeToCp1251(lower)) {
                    table[static_cast<std::size_t>(code)] = *folded;
                }
            }
        }
        return table;
    }();
    return codes;
}

// The other code that folds to a folded code (its upper case), or the code itself.
unsigned char UpperOf(unsigned char folded) {
    static const std::array<unsigned char, 256> codes = [] {
        std::array<unsigned char, 256> table{};
        for (int code = 0; code < 256; ++code) {
            table[static_cast<std::size_t>(code)] = static_cast<unsigned char>(code);
        }
        for (int code = 0; code < 256; ++code) {
            const unsigned char lower = LowerCodes()[static_cast<std::size_t>(code)];
            if (lower != code) {
                table[lower] = static_cast<unsigned char>(code);
            }
        }
        return table;
    }();
    return codes[folded];
}

}  // namespace

unsigned char FoldCase(unsigned char code) {
    return LowerCodes()[code];
}

EntryMatcher::EntryMatcher(QStringView text) {
    if (text.isEmpty()) {
        matchesAll_ = true;
        return;
    }
    // A word pattern: Cyrillic letters (Ё as Е) and '?', in upper case.
    std::string pattern;
    bool isPattern = true;
    for (const QChar ch : text) {
        if (ch == u'?') {
            pattern.push_back('?');
            continue;
        }
        const std::optional<unsigned char> code = UnicodeToCp1251(ch.unicode());
        if (!code) {
            isPattern = false;
            break;
        }
        unsigned char letter = *code;
        if (letter == kUpperYo || letter == kLowerYo) {
            letter = kUpperYe;
        } else if (IsLetter(letter) && !IsUpperLetter(letter)) {
            letter = static_cast<unsigned char>(letter - 0x20);
        }
        if (!IsUpperLetter(letter)) {
            isPattern = false;
            break;
        }
        pattern.push_back(static_cast<char>(letter));
    }
    if (isPattern) {
        word_ = std::move(pattern);
    }
    if (std::optional<std::string> bytes = EncodeCp1251(text)) {
        for (char& byte : *bytes) {
            byte = static_cast<char>(FoldCase(static_cast<unsigned char>(byte)));
        }
        hint_ = std::move(bytes);
    }
}

bool EntryMatcher::Matches(std::string_view entry) const {
    if (matchesAll_) {
        return true;
    }
    const SplitWord split = SplitEntry(entry);
    return (word_ && WordMatches(split.word)) || (hint_ && HintMatches(split.hint));
}

bool EntryMatcher::WordMatches(std::string_view word) const {
    const std::string& pattern = *word_;
    if (pattern.size() > word.size()) {
        return false;
    }
    for (std::size_t at = 0; at + pattern.size() <= word.size(); ++at) {
        std::size_t i = 0;
        while (i < pattern.size() && (pattern[i] == '?' || pattern[i] == word[at + i])) {
            ++i;
        }
        if (i == pattern.size()) {
            return true;
        }
    }
    return false;
}

bool EntryMatcher::HintMatches(std::string_view hint) const {
    const std::string& needle = *hint_;
    const auto& lower = LowerCodes();
    if (needle.size() == 1) {
        // One letter: a plain pass costs less than a library call for each of its two cases.
        const auto letter = static_cast<unsigned char>(needle[0]);
        for (const char byte : hint) {
            if (lower[static_cast<unsigned char>(byte)] == letter) {
                return true;
            }
        }
        return false;
    }
    // Candidates by the first byte in either case, found by memchr; the rest compared folded.
    const auto first = static_cast<unsigned char>(needle[0]);
    const unsigned char other = UpperOf(first);
    const char* at = hint.data();
    const char* const end = hint.data() + hint.size();
    while (static_cast<std::size_t>(end - at) >= needle.size()) {
        const auto* a =
            static_cast<const char*>(std::memchr(at, first, static_cast<std::size_t>(end - at)));
        const auto* b = other == first ? nullptr
                                       : static_cast<const char*>(std::memchr(
                                             at, other, static_cast<std::size_t>(end - at)));
        const char* candidate = !a ? b : !b ? a : std::min(a, b);
        if (!candidate || static_cast<std::size_t>(end - candidate) < needle.size()) {
            return false;
        }
        std::size_t i = 1;
        while (i < needle.size() && lower[static_cast<unsigned char>(candidate[i])] ==
                                        static_cast<unsigned char>(needle[i])) {
            ++i;
        }
        if (i == needle.size()) {
            return true;
        }
        at = candidate + 1;
    }
    return false;
}

namespace {

// The rows among `count` (row i being rowAt(i)) whose entry matches, in their order. A big list
// is searched in pieces on a few threads at once (a keystroke in the find field waits for it):
// each piece's rows in a vector of its own, joined in order.
template <class RowAt>
std::vector<int> MatchingRows(const WordList& list, const EntryMatcher& matcher, std::size_t count,
                              RowAt rowAt) {
    constexpr std::size_t kPieceRows = 1 << 16;
    const auto search = [&](std::size_t from, std::size_t to, std::vector<int>& rows) {
        for (std::size_t i = from; i < to; ++i) {
            const int row = rowAt(i);
            if (matcher.Matches(list.Get(row))) {
                rows.push_back(row);
            }
        }
    };
    std::vector<int> rows;
    if (count <= kPieceRows) {
        search(0, count, rows);
        return rows;
    }
    std::vector<std::vector<int>> pieces(PieceCount(count, kPieceRows));
    RunRanges(count, kPieceRows, std::min(UsableCpus(), 8),
              [&](std::size_t from, std::size_t to, std::size_t piece, int) {
                  search(from, to, pieces[piece]);
              });
    std::size_t total = 0;
    for (const std::vector<int>& piece : pieces) {
        total += piece.size();
    }
    rows.reserve(total);
    for (const std::vector<int>& piece : pieces) {
        rows.insert(rows.end(), piece.begin(), piece.end());
    }
    return rows;
}

}  // namespace

std::vector<int> FindRows(const WordList& list, const EntryMatcher& matcher, bool repeats) {
    std::vector<int> rows;
    if (!repeats) {
        return MatchingRows(list, matcher, static_cast<std::size_t>(list.Count()),
                            [](std::size_t i) { return static_cast<int>(i); });
    }
    // Each word's first row and the chain of its later ones, then the words of more than one
    // row, in the order of their first rows. The words are found again through a table of
    // first rows by their packed bytes; a word that doesn't pack, or has another length than
    // the first that does (and might pack alike), through a map of its bytes.
    const std::vector<int> matching =
        MatchingRows(list, matcher, static_cast<std::size_t>(list.Count()),
                     [](std::size_t i) { return static_cast<int>(i); });
    const auto wordOf = [&list](int row) { return SplitEntry(list.Get(row)).word; };
    std::size_t length = 0;
    for (const int row : matching) {
        if (const std::string_view word = wordOf(row); !word.empty() && PackWord(word)) {
            length = word.size();
            break;
        }
    }
    std::vector<int> next(static_cast<std::size_t>(list.Count()), -1);
    std::vector<int> last(static_cast<std::size_t>(list.Count()), -1);  // set for first rows
    PackedWordTable<int> firstRows;
    firstRows.Reserve(matching.size());
    std::unordered_map<std::string_view, int> otherFirstRows;
    firstRows.InsertBatch(
        matching.size(),
        [&](std::size_t i) {
            const std::string_view word = wordOf(matching[i]);
            return word.size() == length && length > 0 ? PackWord(word) : std::nullopt;
        },
        [&](std::size_t i) { return matching[i]; },
        [&](std::size_t i, auto firstRow, bool) {
            const int row = matching[i];
            const int head = firstRow ? firstRow->Get()
                                      : otherFirstRows.try_emplace(wordOf(row), row).first->second;
            if (head != row) {
                next[static_cast<std::size_t>(last[static_cast<std::size_t>(head)])] = row;
            }
            last[static_cast<std::size_t>(head)] = row;
        });
    for (const int head : matching) {
        if (last[static_cast<std::size_t>(head)] < 0 || next[static_cast<std::size_t>(head)] < 0) {
            continue;  // not a first row, or one row only
        }
        for (int row = head; row >= 0; row = next[static_cast<std::size_t>(row)]) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::vector<int> FindRowsAmong(const WordList& list, const EntryMatcher& matcher,
                               const std::vector<int>& among) {
    std::vector<int> valid;
    const bool allValid = std::all_of(among.begin(), among.end(),
                                      [&](int row) { return row >= 0 && row < list.Count(); });
    if (!allValid) {
        std::copy_if(among.begin(), among.end(), std::back_inserter(valid),
                     [&](int row) { return row >= 0 && row < list.Count(); });
    }
    const std::vector<int>& rows = allValid ? among : valid;
    return MatchingRows(list, matcher, rows.size(), [&rows](std::size_t i) { return rows[i]; });
}
