// dump writes what pack takes back: "tvgtool dump F | tvgtool pack - -o -" gives the dictionary
// of F again, less the entries dump names, and those are exactly the ones no line of text
// carries back to pack.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TextLines.h"
#include "ToolHarness.h"

namespace {

// The record of a dictionary file, as its reader hands it on.
struct FileRecord {
    PageIndex page;
    std::string entry;
    std::int64_t line;
};

// A file's records and the lines of its problems, from the reader itself.
struct Reading final : DictionarySink {
    std::vector<FileRecord> records;
    std::set<std::int64_t> problems;
    void Record(PageIndex page, std::string_view entry, std::int64_t line) override {
        records.push_back({page, std::string(entry), line});
    }
    void Problem(const LineReport& report) override { problems.insert(report.line); }
};

Reading Read(std::string bytes) {
    Reading reading;
    DictionaryParser parser(reading);
    parser.Feed(bytes.data(), bytes.size());
    parser.Finish();
    return reading;
}

// Whether a line of text carries the entry to pack: the line AppendTextLine() writes for it is
// one line, no longer than pack holds (256 MiB), that the text reader takes as the same entry.
bool TextCarries(const std::string& entry, TextEncoding encoding) {
    std::string text;
    AppendTextLine(entry, encoding, text);
    if (text.size() > (std::size_t{256} << 20) + 1 ||
        std::count(text.begin(), text.end(), '\n') != 1) {
        return false;
    }
    TextLineReader reader({encoding, false});
    return reader.Read(std::string_view(text).substr(0, text.size() - 1)) ==
               TextLineReader::Outcome::Entry &&
           reader.Entry() == entry;
}

struct Way {
    const char* name;
    std::vector<std::string> dump;  // options of dump
    std::vector<std::string> pack;  // options of pack
    TextEncoding encoding;
};

const Way kWays[] = {
    {"utf-8", {}, {}, TextEncoding::Utf8},
    {"cp1251", {"--encoding", "cp1251"}, {"--encoding=cp1251"}, TextEncoding::Cp1251},
    {"cp1251 found by pack", {"--encoding=cp1251"}, {}, TextEncoding::Cp1251},
};

std::string Joined(const std::vector<std::string>& options) {
    std::string text;
    for (const std::string& option : options) {
        text += ' ' + option;
    }
    return text;
}

class RoundTripTest : public ToolTest {
protected:
    // Runs the pipe over a file that the editor opens without a message and checks what came
    // back; the lines dump named.
    std::set<std::int64_t> RoundTrip(const QString& file, const Way& way) {
        SCOPED_TRACE(QFile::encodeName(file).toStdString() + ", " + way.name);
        Dictionary original;
        Messages messages;
        EXPECT_TRUE(ReadDictionaryFile(file, original, messages.fn()));
        EXPECT_TRUE(messages.shown.empty());
        const std::string bytes = ReadBytes(file);
        const std::string path = QFile::encodeName(file).toStdString();
        const std::string tool = TVGTOOL;
        EXPECT_EQ(RunShell("cd '" + QFile::encodeName(dir_.path()).toStdString() +
                           "' && bash -c '" + "\"$0\" dump \"$1\"" + Joined(way.dump) +
                           " 2> dump.err | \"$0\" pack -" + " -o -" + Joined(way.pack) +
                           " > back.tvg 2> pack.err; echo ${PIPESTATUS[@]} > statuses' '" + tool +
                           "' '" + path + "'"),
                  0);
        // Every line dump said is FILE:LINE: reason.
        std::set<std::int64_t> named;
        const std::string err = ReadBytes(Path("dump.err"));
        for (std::size_t at = 0; at < err.size();) {
            const std::size_t end = err.find('\n', at);
            const std::string line = err.substr(at, end - at);
            EXPECT_EQ(line.rfind(path + ':', 0), 0u) << line;
            named.insert(std::stoll(line.substr(path.size() + 1)));
            at = end == std::string::npos ? err.size() : end + 1;
        }
        const Reading reading = Read(bytes);
        Lists expected;
        std::size_t left = 0;
        for (const FileRecord& record : reading.records) {
            const bool carried = TextCarries(record.entry, way.encoding);
            EXPECT_EQ(named.count(record.line) == 0, carried) << "line " << record.line;
            if (carried) {
                expected[static_cast<std::size_t>(record.page)].push_back(record.entry);
            } else {
                ++left;
            }
        }
        // The rest of what dump named are the lines without a list, which the editor drops too.
        EXPECT_EQ(named.size(), left + reading.problems.size());
        EXPECT_EQ(ReadBytes(Path("statuses")), named.empty() ? "0 0\n" : "1 0\n");
        EXPECT_EQ(ReadBytes(Path("pack.err")), "");
        Dictionary back;
        EXPECT_TRUE(ReadDictionaryFile(Path("back.tvg"), back, messages.fn()));
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_TRUE(ListsOf(back) == expected);
        // A file in the form the editor saves comes back byte for byte.
        if (named.empty() && bytes == Saved(ListsOf(original))) {
            EXPECT_TRUE(ReadBytes(Path("back.tvg")) == bytes);
            ++sameBytes_;
        }
        return named;
    }

    int sameBytes_ = 0;
};

TEST_F(RoundTripTest, GivesBackEveryValidFileOfTheFuzzCorpus) {
    int valid = 0;
    for (const QFileInfo& seed : QDir(QStringLiteral(TVG_FUZZ_SEEDS)).entryInfoList(QDir::Files)) {
        Dictionary dictionary;
        Messages messages;
        if (!ReadDictionaryFile(seed.filePath(), dictionary, messages.fn()) ||
            !messages.shown.empty()) {
            continue;  // the editor refuses it or some of its lines
        }
        ++valid;
        for (const Way& way : kWays) {
            RoundTrip(seed.filePath(), way);
        }
    }
    EXPECT_GE(valid, 7);
    EXPECT_GE(sameBytes_, 3);  // good.tvg, in the editor's own form, in each of the ways
}

// Every byte a hint can hold in a file (all but the file's line end and end-of-data mark): alone,
// after a Cyrillic letter, and at each place of a hint of 17 bytes; and the empty hint.
TEST_F(RoundTripTest, LeavesOutExactlyTheHintsNoTextCarries) {
    Lists lists;
    std::array<std::vector<int>, kPageCount> bytesOf;  // the byte of each entry; -2: none
    const auto add = [&](std::size_t page, const std::string& entry, int byte) {
        lists[page].push_back(entry);
        bytesOf[page].push_back(byte);
    };
    constexpr int kPlaces = 17;
    for (int b = 0; b < 256; ++b) {
        if (static_cast<char>(b ^ ScrambleKey) == '\r' ||
            static_cast<char>(b ^ ScrambleKey) == 0x1A) {
            continue;
        }
        const char c = static_cast<char>(b);
        add(3, W(u"ЗНАЧЕНИ;") + c, b);
        add(4, W(u"САЛАТ;ю") + c, b);
        for (int place = 0; place < kPlaces; ++place) {
            std::string hint(kPlaces, 'x');
            hint[static_cast<std::size_t>(place)] = c;
            add(5, W(u"КОТ;") + hint, b);
        }
    }
    add(5, W(u"ДОМ;"), -2);
    // The byte of each line, in the order the editor's writer puts the pages.
    std::vector<int> byteOfLine = {-1, -1};  // the header is line 1
    for (const std::vector<int>& page : bytesOf) {
        byteOfLine.insert(byteOfLine.end(), page.begin(), page.end());
    }
    WriteBytes(Path("bytes.tvg"), Saved(lists));
    std::set<int> expected = {0x7F, 0x98, -2};  // -2: the empty hint
    for (int b = 0; b < 0x20; ++b) {
        if (b != '\r' && b != 0x1A) {
            expected.insert(b);
        }
    }
    for (const Way& way : kWays) {
        const std::set<std::int64_t> named = RoundTrip(Path("bytes.tvg"), way);
        std::map<int, int> refusals;  // of each byte
        for (const std::int64_t line : named) {
            ++refusals[byteOfLine[static_cast<std::size_t>(line)]];
        }
        std::set<int> refused;
        for (const auto& [byte, count] : refusals) {
            refused.insert(byte);
            EXPECT_EQ(count, byte == -2 ? 1 : 2 + kPlaces) << "byte " << byte << ", " << way.name;
        }
        EXPECT_EQ(refused, expected) << way.name;
    }
}

TEST_F(RoundTripTest, DumpNamesEachEntryItLeavesOutAsTheEditorsRefusedLines) {
    WriteBytes(Path("d.tvg"), ScrambleText("OK") + "\r\n" + Scrambled(u"КОТ,ab\tc") +
                                  Scrambled(u"ДОМ,") + Scrambled(u"САЛАТ,x") +
                                  ScrambleText(W(u"СОК,строка\nвторая")) + "\r\n" +
                                  ScrambleText(W(u"ЛЕС,a") + "\x98") + "\r\n" +
                                  Scrambled(u"ДОМА,x") + Scrambled(u"ЛУК,x\x7F"));
    const ToolRun run = Raw({"dump", "d.tvg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, U(u"САЛАТ,x\n"));
    EXPECT_EQ(run.err,
              "d.tvg:2: character 3 of the hint, byte 0x09, is a control character; pack would "
              "refuse the line, so the entry is left out\n"
              "d.tvg:3: the hint is empty; pack would refuse the line, so the entry is left out\n"
              "d.tvg:5: character 7 of the hint, byte 0x0a, is a line feed, which would split the "
              "line; the entry is left out\n"
              "d.tvg:6: character 2 of the hint, byte 0x98, has no Windows-1251 character; pack "
              "would refuse the line, so the entry is left out\n"
              "d.tvg:7: a word of 4 letters; no list holds that length\n"
              "d.tvg:8: character 2 of the hint, byte 0x7f, is a control character; pack would "
              "refuse the line, so the entry is left out\n");
}

// Files as other programs may write them: pages in any order, lone CRs, lines without a list,
// hints of any bytes; and one in the editor's form, whose bytes come back.
TEST_F(RoundTripTest, GivesBackGeneratedFiles) {
    std::mt19937 random(5);
    const int lengths[] = {13, 11, 9, 7, 5, 3, 4};
    const auto word = [&](int length) {
        std::string text;
        for (int k = 0; k < length; ++k) {
            text.push_back(static_cast<char>(0xC0 + random() % 32));
        }
        return text;
    };
    const auto hint = [&](bool anyByte) {
        std::string text;
        for (int k = static_cast<int>(random() % 12); k > 0; --k) {
            char c = static_cast<char>(random() % 256);
            while (!anyByte && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
                                static_cast<unsigned char>(c) == 0x98)) {
                c = static_cast<char>(random() % 256);
            }
            if ((c ^ ScrambleKey) == '\r' || (c ^ ScrambleKey) == 0x1A) {
                c = ';';
            }
            text.push_back(c);
        }
        return text;
    };
    std::string file = ScrambleText("OK") + "\r\n";
    for (int i = 0; i < 5000; ++i) {
        const std::string line = word(lengths[random() % 7]) + ',' + hint(random() % 4 == 0);
        file += ScrambleText(line) + (random() % 3 == 0 ? "\r" : "\r\n");
    }
    WriteBytes(Path("any.tvg"), file);
    // Enough entries for more than a chunk (1 MiB) of pack's output to standard output.
    Lists lists;
    for (int i = 0; i < 150000; ++i) {
        const int page = static_cast<int>(random() % 6);
        lists[static_cast<std::size_t>(page)].push_back(word(lengths[page]) + ';' + "x" +
                                                        hint(false));
    }
    WriteBytes(Path("saved.tvg"), Saved(lists));
    ASSERT_GT(QFileInfo(Path("saved.tvg")).size(), 1 << 21);
    for (const Way& way : kWays) {
        EXPECT_FALSE(RoundTrip(Path("any.tvg"), way).empty());
        EXPECT_TRUE(RoundTrip(Path("saved.tvg"), way).empty());
    }
    EXPECT_EQ(sameBytes_, 3);
}

// Pack holds lines of 256 MiB; dump counts a line in the bytes of its encoding.
TEST_F(RoundTripTest, LeavesOutALineLongerThanPackHolds) {
    const std::size_t limit = std::size_t{256} << 20;
    // ДОМ and a hint of a dash (three bytes in UTF-8) and h's that make a line of exactly the
    // limit in UTF-8 (five bytes less in Windows-1251), then one byte longer.
    {
        std::ofstream out(RawPath("long.tvg"), std::ios::binary);
        out << ScrambleText("OK") << "\r\n" << Scrambled(u"КОТ,x") << ScrambleText(W(u"ДОМ,—"));
        const std::string piece(1 << 20, static_cast<char>('h' ^ ScrambleKey));
        for (std::size_t left = limit - 10; left > 0; left -= std::min(left, piece.size())) {
            out.write(piece.data(), static_cast<std::streamsize>(std::min(left, piece.size())));
        }
        out << "\r\n";
    }
    ToolRun run = Raw({"dump", "long.tvg"}, "/dev/null");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const QString path = Path("long.tvg");
    ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() - 2));
    {
        std::ofstream out(RawPath("long.tvg"), std::ios::binary | std::ios::app);
        out << static_cast<char>('h' ^ ScrambleKey) << "\r\n";
    }
    run = Raw({"dump", "long.tvg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, U(u"КОТ,x\n"));
    EXPECT_EQ(run.err,
              "long.tvg:3: the line would be longer than 268435456 bytes, more than pack holds; "
              "the entry is left out\n");
    run = Raw({"dump", "long.tvg", "--encoding", "cp1251"}, "/dev/null");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

}  // namespace
