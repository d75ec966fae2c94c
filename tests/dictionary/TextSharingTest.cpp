#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Cp1251.h"
#include "TextLines.h"

// A text judged in pieces on several threads gives what one thread reading it all gives: the
// same entries in the same order on every page, the same refused lines with the same numbers,
// the same progress told at the same bytes, and the same stop. Run under ThreadSanitizer too.
namespace {

struct Judged {
    std::optional<std::string> result;  // every entry and refused line, or nothing when stopped
    std::vector<std::size_t> asked;     // the bytes told to keepGoing, in order
    bool operator==(const Judged&) const = default;
};

void PrintTo(const Judged& j, std::ostream* out) {
    *out << (j.result ? std::to_string(j.result->size()) + " bytes of result" : "stopped")
         << ", asked " << j.asked.size() << " times";
}

std::string Describe(const TextImport& text) {
    std::string out;
    for (std::size_t page = 0; page < kPageCount; ++page) {
        out += "page " + std::to_string(page) + "\n";
        text.pages[page].ForEach([&](int, std::string_view entry) {
            out.append(entry);
            out += '\n';
        });
    }
    for (const TextLineProblem& p : text.refused) {
        out += std::to_string(p.line) + " " + std::to_string(static_cast<int>(p.reason)) + " " +
               std::to_string(p.position) + " " + std::to_string(p.character) + " " +
               (p.code ? std::to_string(*p.code) : std::string("-")) + " " +
               std::to_string(p.length) + "\n";
    }
    return out;
}

// Judges `text`; keepGoing says stop at its `stopAt`-th call (never when 0).
Judged Judge(const std::string& text, TextLineOptions options, TextSharing sharing, int stopAt) {
    Judged judged;
    const std::optional<TextImport> result = ImportText(
        text, options,
        [&](std::size_t done) {
            judged.asked.push_back(done);
            return static_cast<int>(judged.asked.size()) != stopAt;
        },
        sharing);
    if (result) {
        judged.result = Describe(*result);
    }
    return judged;
}

// Lines of every kind, in UTF-8: entries of each length, lower case, Ё, blank and white lines,
// CR LF, a byte-order mark first and in the middle, no comma, empty hints, control bytes,
// bytes that are not UTF-8, a last line without LF.
std::string Generated(unsigned seed) {
    const char* const kLines[] = {
        "КОТ,зверь",    "котенок,малыш",    "ЁЖ1,нет",
        "ёлка,дерево",  "АБВГДЕЖЗИ,девять", "",
        "   ",          "ДОМ,\t",           "ДОМ,",
        "ДОМИК",        "СЛОВО,ok\r",       "\xEF\xBB\xBFКОТ,метка",
        "КОТ,\xFF\xFE", "АБВГДЕЖЗИКЛМ,13",  "КОТ,a,b;c",
        "кот,€ евро",   "КОТ,\xC3\x28",     "ЖУК,жук\r\r",
        "\r",           "ЁЁЁ,ёж",
    };
    std::mt19937 random(seed);
    std::string text = seed % 2 ? "\xEF\xBB\xBF" : "";
    const int lines = 200 + static_cast<int>(random() % 200);
    for (int i = 0; i < lines; ++i) {
        text += kLines[random() % std::size(kLines)];
        text += '\n';
    }
    text += seed % 3 ? "КОТ,последняя" : "";
    return text;
}

// The same text in Windows-1251: each line that has a form there in it, any other as it is.
std::string AsCp1251(std::string_view utf8) {
    std::string out;
    for (std::size_t begin = 0; begin <= utf8.size();) {
        const std::size_t lf = std::min(utf8.find('\n', begin), utf8.size());
        const std::string_view line = utf8.substr(begin, lf - begin);
        std::string bytes;
        out += Utf8ToCp1251(line, bytes) ? bytes : std::string(line);
        if (lf < utf8.size()) {
            out += '\n';
        }
        begin = lf + 1;
    }
    return out;
}

struct SharingCase {
    std::string name;
    std::string text;
};

void PrintTo(const SharingCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<SharingCase> Cases() {
    std::vector<SharingCase> cases;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const std::string text = Generated(seed);
        cases.push_back({"generated" + std::to_string(seed), text});
        cases.push_back({"generated" + std::to_string(seed) + "cp1251", AsCp1251(text)});
    }
    const QDir seeds(QStringLiteral(TVG_FUZZ_SEEDS));
    for (const QString& name : seeds.entryList(QDir::Files, QDir::Name)) {
        QFile file(seeds.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const std::string bytes = file.readAll().toStdString();
        // Four times over, so that borders fall in many places of it.
        std::string text;
        for (int i = 0; i < 4; ++i) {
            text += bytes;
        }
        std::string id = name.toStdString();
        for (char& c : id) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        cases.push_back({"seed_" + id, text});
    }
    return cases;
}

class TextSharingTest : public ::testing::TestWithParam<SharingCase> {};

TEST_P(TextSharingTest, PiecesOnThreadsJudgeAsOneThread) {
    const std::string& text = GetParam().text;
    for (const TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Cp1251}) {
        for (const bool yo : {false, true}) {
            const TextLineOptions options{encoding, yo};
            for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{300}}) {
                const Judged alone = Judge(text, options, {1, 0, step}, 0);
                ASSERT_TRUE(alone.result);
                for (const int threads : {2, 3, 8}) {
                    for (const std::size_t piece : {1, 2, 3, 5, 8, 13, 64, 1000}) {
                        SCOPED_TRACE(::testing::Message()
                                     << "utf8 " << (encoding == TextEncoding::Utf8) << " yo " << yo
                                     << " step " << step << " threads " << threads << " piece "
                                     << piece);
                        ASSERT_EQ(Judge(text, options, {threads, piece, step}, 0), alone);
                    }
                }
            }
        }
    }
}

TEST_P(TextSharingTest, StopsAtTheSameCallAsOneThread) {
    const std::string& text = GetParam().text;
    const TextLineOptions options{TextEncoding::Utf8, false};
    const std::size_t step = 5;
    const std::size_t calls = Judge(text, options, {1, 0, step}, 0).asked.size();
    for (const std::size_t stopAt : {std::size_t{1}, calls / 2 + 1, calls}) {
        if (stopAt == 0 || stopAt > calls) {
            continue;
        }
        const Judged alone = Judge(text, options, {1, 0, step}, static_cast<int>(stopAt));
        ASSERT_FALSE(alone.result);
        for (const std::size_t piece : {1, 7, 100}) {
            SCOPED_TRACE(::testing::Message() << "stop at " << stopAt << " piece " << piece);
            ASSERT_EQ(Judge(text, options, {4, piece, step}, static_cast<int>(stopAt)), alone);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, TextSharingTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
