// tvgtool check: counts a dictionary file's words, names the repeated ones and, with
// --spelling, the ones the Russian dictionary does not know.

#include <algorithm>
#include <new>
#include <thread>

#include <QScopeGuard>

#include "Cp1251.h"
#include "PackedWordTable.h"
#include "Speller.h"
#include "Tool.h"

namespace tvgtool {

namespace {

const OptionSpec kCheckOptions[] = {
    {"spelling", nullptr, "also name the words that the Russian dictionary does not know"},
};

const char kCheckAbout[] =
    "Reports every malformed line as FILE.tvg:LINE: reason on standard error, then prints the\n"
    "number of words of each length and every word that stands more than once in its list.\n"
    "With --spelling it then prints how many words Hunspell's Russian dictionary (ru_RU, looked\n"
    "for in the folders of DICPATH, else in /usr/share/hunspell) does not know, and each of them\n"
    "as WORD: line N. The exit status is 1 when the file has malformed lines (words the\n"
    "dictionary does not know change nothing), 2 when --spelling finds no dictionary.\n"
    "FILE.tvg '-' is standard input.\n";

// The words of one list as they come, and the lines of each word that comes more than once:
// a flat hash table of the words packed (PackWord; the reader lets only upper-case letters
// through), so that a million words cost a million probes and little memory.
class RepeatFinder {
public:
    explicit RepeatFinder(std::size_t length) : length_(length) {}

    void Add(std::string_view word, std::int64_t line) {
        ++count_;
        const PackedWord packed = PackWord(word).value_or(PackedWord{});
        const auto [value, inserted] = words_.Insert(packed, First{line, 0});
        if (inserted) {
            return;
        }
        First first = value.Get();
        if (first.group == 0) {
            groups_.push_back({first.line, packed, {}});
            first.group = static_cast<std::uint32_t>(groups_.size());
            value.Set(first);
        }
        groups_[first.group - 1].lines.push_back(line);
    }

    std::int64_t Count() const { return count_; }

    // Calls f(word, first line, later lines or null) for each word once.
    template <class F>
    void ForEachWord(F&& f) const {
        words_.ForEach([&](PackedWord word, const First& first) {
            f(UnpackWord(word, length_), first.line,
              first.group ? &groups_[first.group - 1].lines : nullptr);
        });
    }

    // Appends "WORD: lines A, B…" for each repeated word, in the order of their first lines.
    bool Report(Output& out) const;

private:
    struct First {
        std::int64_t line;        // the word's first line
        std::uint32_t group = 0;  // 1 + the index of its group once the word repeats
    };
    struct Group {
        std::int64_t firstLine;
        PackedWord word;
        std::vector<std::int64_t> lines;  // after the first
    };

    std::size_t length_;
    PackedWordTable<First> words_;
    std::int64_t count_ = 0;
    std::vector<Group> groups_;
};

// A dictionary file's words by list, for checking.
class Words final : public ReportingSink {
public:
    explicit Words(QByteArray name) : ReportingSink(std::move(name)) {
        for (PageIndex page = 0; page < kPageCount; ++page) {
            words.emplace_back(static_cast<std::size_t>(WordLength(page)));
        }
    }
    void Record(PageIndex page, std::string_view entry, std::int64_t line) override {
        words[static_cast<std::size_t>(page)].Add(
            entry.substr(0, static_cast<std::size_t>(WordLength(page))), line);
    }
    std::vector<RepeatFinder> words;  // of each list
};

// Appends "WORD: line L" or, with more lines, "WORD: lines L, M…"; false when the output
// could not be written.
bool AppendWordLines(std::string_view word, std::int64_t firstLine,
                     const std::vector<std::int64_t>* more, Output& out) {
    std::string& text = out.Buffer();
    AppendCp1251AsUtf8(word, text);
    const bool several = more && !more->empty();
    text += (several ? ": lines " : ": line ") + std::to_string(firstLine);
    if (several) {
        for (const std::int64_t line : *more) {
            text += ", " + std::to_string(line);
        }
    }
    text += '\n';
    return out.FlushIfFull();
}

bool RepeatFinder::Report(Output& out) const {
    std::vector<const Group*> order;
    order.reserve(groups_.size());
    for (const Group& group : groups_) {
        order.push_back(&group);
    }
    std::sort(order.begin(), order.end(),
              [](const Group* a, const Group* b) { return a->firstLine < b->firstLine; });
    for (const Group* group : order) {
        if (!AppendWordLines(UnpackWord(group->word, length_), group->firstLine, &group->lines,
                             out)) {
            return false;
        }
    }
    return true;
}

// The words of a checked file that the Russian dictionary does not know, as
// "not in the Russian dictionary: N" and a line "WORD: line L" (or "lines L, M") each, in the
// order of their first lines. Each word is judged once however often it stands, the words
// shared out among the spellers, one a thread.
bool ReportSpelling(const std::vector<RepeatFinder>& lists,
                    const std::vector<std::unique_ptr<Speller>>& spellers, Output& out) {
    struct Word {
        std::int64_t firstLine;
        std::string word;
        const std::vector<std::int64_t>* more;
    };
    std::vector<Word> words;
    for (const RepeatFinder& list : lists) {
        list.ForEachWord([&](const std::string& word, std::int64_t firstLine,
                             const std::vector<std::int64_t>* more) {
            words.push_back({firstLine, word, more});
        });
    }
    std::vector<char> known(words.size(), 0);
    const auto judge = [&](std::size_t part) {
        const std::size_t begin = words.size() * part / spellers.size();
        const std::size_t end = words.size() * (part + 1) / spellers.size();
        for (std::size_t i = begin; i < end; ++i) {
            known[i] = spellers[part]->KnowsWord(words[i].word) ? 1 : 0;
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t part = 1; part < spellers.size(); ++part) {
        helpers.emplace_back(judge, part);
    }
    judge(0);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    std::vector<const Word*> unknown;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!known[i]) {
            unknown.push_back(&words[i]);
        }
    }
    std::sort(unknown.begin(), unknown.end(),
              [](const Word* a, const Word* b) { return a->firstLine < b->firstLine; });
    out.Append("not in the Russian dictionary: " + std::to_string(unknown.size()) + "\n");
    for (const Word* entry : unknown) {
        if (!AppendWordLines(entry->word, entry->firstLine, entry->more, out)) {
            return false;
        }
    }
    return true;
}

int Check(Arguments& a) {
    // The dictionary loads (a tenth of a second) while the file is read, once for each core
    // (four at most): each thread that judges words needs its own.
    std::vector<std::unique_ptr<Speller>> spellers(
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4));
    std::vector<std::thread> loading;
    const auto joinLoading = [&loading] {
        for (std::thread& thread : loading) {
            thread.join();
        }
        loading.clear();
    };
    const auto joiner = qScopeGuard(joinLoading);
    if (a.spelling) {
        SpellingLookup lookup = FindRussianDictionary(SpellingSearchPath());
        if (!lookup.files) {
            Say("tvgtool: spelling is off: " + QByteArray::fromStdString(lookup.problem));
            return kUsage;
        }
        for (std::unique_ptr<Speller>& speller : spellers) {
            loading.emplace_back([&speller, files = *lookup.files] {
                try {
                    speller = Speller::Load(files);
                } catch (const std::bad_alloc&) {
                    speller.reset();
                }
            });
        }
    }
    Words collect(a.input);
    if (!ReadDictionaryInput(a, collect)) {
        return kUsage;
    }
    Output out({}, false);
    for (PageIndex page = 0; page < kPageCount; ++page) {
        out.Append(std::to_string(WordLength(page)) + " letters: " +
                   std::to_string(collect.words[static_cast<std::size_t>(page)].Count()) + "\n");
    }
    for (const RepeatFinder& words : collect.words) {
        if (!words.Report(out)) {
            return kUsage;
        }
    }
    if (a.spelling) {
        joinLoading();
        if (std::any_of(spellers.begin(), spellers.end(), [](const auto& s) { return !s; })) {
            return Fail("spelling is off: the Russian dictionary could not be loaded");
        }
        if (!ReportSpelling(collect.words, spellers, out)) {
            return kUsage;
        }
    }
    if (!out.Finish()) {
        return kUsage;
    }
    return collect.Rejected() > 0 ? kRejectedLines : kOk;
}

}  // namespace

const Command kCheckCommand{
    "check",
    "FILE.tvg [--spelling]",
    "Report malformed lines, the number of words of each length and repeated words,\n"
    "and with --spelling the words that the Russian dictionary does not know.",
    kCheckAbout,
    kCheckOptions,
    Check,
};

}  // namespace tvgtool
