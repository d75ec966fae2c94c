// tvgtool shares its work out among threads in pieces of its input: whatever the pieces and
// the threads, every command prints, writes and says the same as one thread reading the input
// as one piece. The pieces and threads are forced through the environment (TVGTOOL_THREADS,
// TVGTOOL_PIECE_BYTES), down to a byte, so that every line end, CR LF and end-of-data mark falls
// on a piece's edge somewhere; a regular file is read in blocks by the threads themselves, a
// pipe by one reader. These tests also run under ThreadSanitizer (the label tsan).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "DictionaryFile.h"
#include "DictionaryFiles.h"
#include "TestText.h"
#include "TextLines.h"

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& run, std::ostream* os) {
    *os << "status " << run.status << ", " << run.out.size() << " bytes out, error:\n" << run.err;
}

// The input as a file named on the command line, through a pipe, or as standard input opened
// on the file and read up to `skip` bytes already, by whoever started tvgtool.
enum class Feed { File, Pipe, OpenFile };

// How the work is shared out.
struct Sharing {
    int threads;
    std::size_t pieceBytes;
};
// One thread, the whole input one piece: what every other way must give.
constexpr Sharing kWhole{1, std::size_t{1} << 30};

class ParallelTest : public ::testing::Test {
protected:
    // A pipe whose reader stopped early (at a wrong header) refuses the rest without a signal.
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

    // tvgtool on `input` (a file of the folder), named ("IN" among the arguments) or through a
    // pipe on standard input, its standard output and error into files. The messages name
    // standard input as they would the file, so that the two can be compared.
    Outcome Tool(std::vector<std::string> args, const std::string& input, Feed feed,
                 Sharing sharing, const char* dicpath = nullptr, off_t skip = 0) {
        const std::string dir = QFile::encodeName(dir_.path()).toStdString();
        const std::string inPath = dir + "/" + input;
        for (std::string& arg : args) {
            if (arg == "IN") {
                arg = feed == Feed::File ? input : "-";
            }
        }
        const std::string outFile = dir + "/.out", errFile = dir + "/.err";
        int pipeEnds[2] = {-1, -1};
        if (feed == Feed::Pipe && pipe(pipeEnds) != 0) {
            ADD_FAILURE() << "no pipe";
            return {};
        }
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) {
                _exit(126);
            }
            const int in = feed == Feed::Pipe       ? pipeEnds[0]
                           : feed == Feed::OpenFile ? open(inPath.c_str(), O_RDONLY)
                                                    : open("/dev/null", O_RDONLY);
            lseek(in, skip, SEEK_SET);
            const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (feed == Feed::Pipe) {
                close(pipeEnds[1]);
            }
            setenv("TVGTOOL_THREADS", std::to_string(sharing.threads).c_str(), 1);
            setenv("TVGTOOL_PIECE_BYTES", std::to_string(sharing.pieceBytes).c_str(), 1);
            if (dicpath) {
                setenv("DICPATH", dicpath, 1);
            }
            std::vector<std::string> limited;
            if (nproc_ > 0) {
                // As another user, whose processes and threads are held to `nproc_` (root's are
                // not); no leak check, whose thread could not start either.
                limited = {"prlimit",
                           "--nproc=" + std::to_string(nproc_),
                           "setpriv",
                           "--reuid=" + std::to_string(uid_),
                           "--regid=" + std::to_string(uid_),
                           "--clear-groups"};
                setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
            }
            std::vector<char*> argv;
            for (std::string& arg : limited) {
                argv.push_back(arg.data());
            }
            argv.push_back(const_cast<char*>(TVGTOOL));
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (feed == Feed::Pipe) {
            close(pipeEnds[0]);
            const std::string bytes = ReadBytes(QFile::decodeName(inPath.c_str()));
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t done = write(pipeEnds[1], bytes.data() + at, bytes.size() - at);
                if (done <= 0) {
                    break;  // the reading ended early, as at a wrong header
                }
                at += static_cast<std::size_t>(done);
            }
            close(pipeEnds[1]);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        std::string err = ReadBytes(QFile::decodeName(errFile.c_str()));
        if (feed == Feed::File) {
            err = Replaced(Replaced(err, "'" + input + "'", "standard input"), input + ":", "-:");
        }
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                ReadBytes(QFile::decodeName(outFile.c_str())), err};
    }

    static std::string Replaced(std::string text, const std::string& what,
                                const std::string& with) {
        for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos;
             at += with.size()) {
            text.replace(at, what.size(), with);
        }
        return text;
    }

    // Runs the command every way there is and compares each with one thread on one piece.
    void Compare(const std::vector<std::string>& args, const std::string& input,
                 const std::vector<Sharing>& sharings, const char* dicpath = nullptr) {
        const Outcome whole = Tool(args, input, Feed::File, kWhole, dicpath);
        for (const Feed feed : {Feed::File, Feed::Pipe}) {
            for (const Sharing& sharing : sharings) {
                SCOPED_TRACE(input + (feed == Feed::File ? ", a file" : ", a pipe") + ", " +
                             std::to_string(sharing.threads) + " threads, pieces of " +
                             std::to_string(sharing.pieceBytes) + " bytes");
                EXPECT_EQ(Tool(args, input, feed, sharing, dicpath), whole);
            }
        }
    }

    QString Path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name));
    }

    // Where another user may read the folder and its files, and run tvgtool as that user with
    // its threads held to `nproc` - 1 (0: no limit, as root).
    void LimitThreads(int nproc) {
        nproc_ = nproc;
        const std::string dir = QFile::encodeName(dir_.path()).toStdString();
        chmod(dir.c_str(), 0755);
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files)) {
            chmod(QFile::encodeName(dir_.filePath(name)).constData(), 0644);
        }
    }

    QTemporaryDir dir_;
    int nproc_ = 0;
    // A user of this run's own, whom no other process counts against the limit.
    const int uid_ = 60000 + static_cast<int>(getpid() % 5000);
};

std::string U8(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()))
        .toUtf8()
        .toStdString();
}

// A dictionary file as any program might write it: repeated words on every page (a small
// alphabet), malformed lines of each kind, lines without a list, hints dump leaves out, long
// lines, and every line end: CR LF, a lone CR, CR LF then an LF that starts the next line.
std::string GeneratedDictionary(unsigned seed, int lines, bool endOfDataMark) {
    std::mt19937 random(seed);
    const int lengths[] = {13, 11, 9, 7, 5, 3, 4};
    std::string file = ScrambleText("OK") + "\r\n";
    for (int i = 0; i < lines; ++i) {
        std::string line;
        for (int k = lengths[random() % 7]; k > 0; --k) {
            line.push_back(static_cast<char>(0xC0 + random() % 3));
        }
        switch (random() % 20) {
            case 0:
                line[0] = 'x';  // not an upper-case letter
                break;
            case 1:
                line += ";no comma";
                break;
            case 2:
                line.clear();  // an empty line
                break;
            default:
                line += ',';
                break;
        }
        const unsigned hint = random() % 12;
        if (!line.empty() && line.back() == ',') {
            if (hint == 0) {
                line += "tab\there";  // dump leaves it out
            } else if (hint == 1) {
                line += std::string(3000 + random() % 3000, 'h');  // longer than many pieces
            } else if (hint != 2) {                                // 2: an empty hint
                line += "hint " + std::to_string(random() % 100) + "\xE0\xFF,;";
            }
        }
        file += ScrambleText(line);
        switch (random() % 8) {
            case 0:
                file += "\r";
                break;
            case 1:
                file += "\r\n" + ScrambleText("\n");  // an LF that starts the next line
                break;
            default:
                file += "\r\n";
                break;
        }
        if (endOfDataMark && i == lines * 3 / 4) {
            file += "\x1A" + ScrambleText(W(u"КОТ,после конца")) + "\r\n";
        }
    }
    return file;
}

// A text as pack reads it: lower and upper case, Ё, blank lines and lines of spaces, CR LF, a
// byte-order mark at the start (two) and at the start of a later line, and refused lines of each
// kind; in UTF-8 or, with `cp1251`, in Windows-1251 with a line that is no UTF-8 far into it and
// lines that are UTF-8 too (a piece of them alone is judged as UTF-8 until the text proves not).
std::string GeneratedText(unsigned seed, int lines, bool cp1251) {
    std::mt19937 random(seed);
    const std::u16string kinds[] = {
        u"кот,зверь",   u"САЛАТ,блюдо; из овощей",
        u"ёжик,зверь",  u"КОТ",
        u"кот1,x",      u"коты,x",
        u"кот,",        u"кот,a\tb",
        u"   ",         u"",
        u"кот,x\r",     u"абвгдежзийклм,длинная",
        u"кот,€ и ‰",   u"кот,\u4e2d",
        u"ёлка,дерево", u"ДОМ,x",
    };
    std::string text = cp1251 ? "" : "\xEF\xBB\xBF\xEF\xBB\xBF";
    for (int i = 0; i < lines; ++i) {
        std::u16string line = kinds[random() % std::size(kinds)];
        if (cp1251 && line.find(u'\u4e2d') != std::u16string::npos) {
            line = u"кот,без кода";
        }
        if (random() % 10 == 0) {
            line += std::u16string(2000 + random() % 2000, u'д');
        }
        std::string bytes = cp1251 ? W(line) : U8(line);
        if (!cp1251 && random() % 50 == 0) {
            bytes = "\xEF\xBB\xBF" + bytes;  // a mark at a line's start, taken away
        }
        text += bytes + "\n";
        if (cp1251 && i == lines * 4 / 5) {
            text += W(u"кот,") + "\xC0\xC0\n";  // no UTF-8: the whole text is Windows-1251
        }
        if (cp1251 && random() % 20 == 0) {
            // "Р°,x", and in UTF-8 "а,x": refused either way, but not for the same reason.
            text += "\xD0\xB0,x\n";
        }
    }
    return text;
}

const std::vector<Sharing> kTinyPieces = {{4, 1}, {3, 2}, {2, 3}, {4, 5}};
const std::vector<Sharing> kSmallPieces = {{4, 7}, {3, 100}, {8, 4096}, {1, 64}};

// Standard input is read from where it stands, as whoever opened it left it, even where it is a
// file: not from the file's start.
TEST_F(ParallelTest, StandardInputIsReadFromWhereItStands) {
    const std::string file = GeneratedDictionary(12, 300, false);
    const std::string before = GeneratedDictionary(13, 100, false);
    WriteBytes(Path("d.tvg"), file);
    WriteBytes(Path("more.tvg"), before + file);
    for (const char* command : {"check", "dump"}) {
        const Outcome whole = Tool({command, "IN"}, "d.tvg", Feed::File, kWhole);
        EXPECT_EQ(Tool({command, "-"}, "more.tvg", Feed::OpenFile, {4, 100}, nullptr,
                       static_cast<off_t>(before.size())),
                  whole)
            << command;
    }
}

// Each file of the fuzz corpus, in pieces down to a byte.
TEST_F(ParallelTest, FuzzCorpusTheSameInAnyPieces) {
    int files = 0;
    for (const QFileInfo& seed : QDir(QStringLiteral(TVG_FUZZ_SEEDS)).entryInfoList(QDir::Files)) {
        const std::string name = QFile::encodeName(seed.fileName()).toStdString();
        WriteBytes(Path(name), ReadBytes(seed.filePath()));
        Compare({"check", "IN"}, name, kTinyPieces);
        Compare({"dump", "IN"}, name, kTinyPieces);
        Compare({"dump", "IN", "--encoding", "cp1251"}, name, kTinyPieces);
        ++files;
    }
    EXPECT_GE(files, 10);
}

struct Generated {
    const char* name;
    unsigned seed;
    bool endOfDataMark;
};

class ParallelDictionaryTest : public ParallelTest,
                               public ::testing::WithParamInterface<Generated> {};

TEST_P(ParallelDictionaryTest, CheckAndDumpTheSameInAnyPieces) {
    const Generated& g = GetParam();
    const std::string file = GeneratedDictionary(g.seed, 3000, g.endOfDataMark);
    WriteBytes(Path("gen.tvg"), file);
    Compare({"check", "IN"}, "gen.tvg", kSmallPieces);
    Compare({"dump", "IN"}, "gen.tvg", kSmallPieces);
    Compare({"dump", "IN", "--encoding", "cp1251"}, "gen.tvg", kSmallPieces);
    Compare({"textconv", "IN"}, "gen.tvg", kSmallPieces);
    WriteBytes(Path("other.tvg"), GeneratedDictionary(g.seed + 10, 3000, false));
    Compare({"diff", "IN", "other.tvg"}, "gen.tvg", {{4, 7}, {8, 4096}});
    // The reports say what they should: nothing here is left unread.
    const Outcome whole = Tool({"check", "IN"}, "gen.tvg", Feed::File, kWhole);
    EXPECT_EQ(whole.status, 1);
    EXPECT_NE(whole.out.find(": lines "), std::string::npos);
    EXPECT_NE(whole.err.find("-:3"), std::string::npos) << whole.err;
}

INSTANTIATE_TEST_SUITE_P(Files, ParallelDictionaryTest,
                         ::testing::Values(Generated{"Plain", 1, false},
                                           Generated{"EndOfDataMark", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three versions of a dictionary of three-letter words, many of them repeated (words of every
// number of entries), merged on any threads in any pieces as on one thread in one.
TEST_F(ParallelTest, MergeTheSameInAnyPieces) {
    Lists base, ours, theirs;
    for (int i = 0; i < 3000; ++i) {
        const std::string word = {static_cast<char>(0xC0 + i % 32),
                                  static_cast<char>(0xC0 + (i / 32) % 8), '\xD2'};
        const std::string entry = word + ';' + std::to_string(i % 7);
        base[5].push_back(entry);
        if (i % 11 != 0) {
            ours[5].push_back(i % 13 == 0 ? entry + "o" : entry);
        }
        if (i % 17 != 0) {
            theirs[5].push_back(i % 19 == 0 ? entry + "t" : entry);
        }
        if (i % 23 == 0) {
            ours[5].push_back(word + ";new");
            theirs[5].push_back(word + ";new" + std::to_string(i % 3));
        }
    }
    const auto write = [&](const char* name, const Lists& lists) {
        Dictionary dictionary;
        Fill(dictionary, lists);
        ASSERT_TRUE(WriteDictionaryFile(Path(name), dictionary, [](const QString&) {}));
    };
    write("base.tvg", base);
    write("theirs.tvg", theirs);
    const auto merge = [&](Sharing sharing) {
        write("ours.tvg", ours);
        Outcome outcome =
            Tool({"merge", "base.tvg", "ours.tvg", "theirs.tvg"}, "base.tvg", Feed::File, sharing);
        outcome.out = ReadBytes(Path("ours.tvg"));
        return outcome;
    };
    const Outcome whole = merge(kWhole);
    EXPECT_EQ(whole.status, 1);
    EXPECT_GT(std::count(whole.err.begin(), whole.err.end(), '\n'), 10) << whole.err;
    for (const Sharing& sharing : kSmallPieces) {
        SCOPED_TRACE(std::to_string(sharing.threads) + " threads, pieces of " +
                     std::to_string(sharing.pieceBytes) + " bytes");
        EXPECT_EQ(merge(sharing), whole);
    }
}

// The repeated words of a file in the editor's form, a few lists long: as many as the tables
// of a big file hold, and the spelling report over them.
TEST_F(ParallelTest, CheckOfASavedFileTheSameInAnyPieces) {
    std::mt19937 random(3);
    Lists lists;
    for (int i = 0; i < 40000; ++i) {
        const std::size_t page = random() % kPageCount;
        std::string entry;
        for (int k = WordLength(static_cast<PageIndex>(page)); k > 0; --k) {
            entry.push_back(static_cast<char>(0xC0 + random() % (page == 5 ? 32 : 4)));
        }
        lists[page].push_back(entry + ";x");
    }
    Dictionary dictionary;
    Fill(dictionary, lists);
    ASSERT_TRUE(WriteDictionaryFile(Path("saved.tvg"), dictionary, [](const QString&) {}));
    Compare({"check", "IN"}, "saved.tvg", {{4, 4096}, {16, 65536}});
    Compare({"check", "IN", "--spelling"}, "saved.tvg", {{4, 4096}}, "/usr/share/hunspell");
}

struct Text {
    const char* name;
    unsigned seed;
    bool cp1251;
    std::vector<std::string> options;
};

class ParallelPackTest : public ParallelTest, public ::testing::WithParamInterface<Text> {};

TEST_P(ParallelPackTest, PackTheSameInAnyPieces) {
    const Text& t = GetParam();
    WriteBytes(Path("in.txt"), GeneratedText(t.seed, 2000, t.cp1251));
    std::vector<std::string> args = {"pack", "IN", "-o", "-"};
    args.insert(args.end(), t.options.begin(), t.options.end());
    Compare(args, "in.txt", kSmallPieces);
    // Without the refused lines, a dictionary comes out, the same too.
    std::string text;
    TextLineReader reader({t.cp1251 ? TextEncoding::Cp1251 : TextEncoding::Utf8, true});
    const std::string all = ReadBytes(Path("in.txt"));
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\n', at);
        const std::string line = all.substr(at, end - at);
        if (reader.Read(line) != TextLineReader::Outcome::Refused) {
            text += line + '\n';
        }
        at = end + 1;
    }
    WriteBytes(Path("good.txt"), text);
    args.push_back("--yo");
    Compare(args, "good.txt", kSmallPieces);
    const Outcome whole = Tool(args, "good.txt", Feed::File, kWhole);
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out.substr(0, 4), ScrambleText("OK") + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Texts, ParallelPackTest,
                         ::testing::Values(Text{"Utf8", 4, false, {}},
                                           Text{"Utf8Given", 5, false, {"--encoding=utf-8"}},
                                           Text{"Cp1251Found", 6, true, {}},
                                           Text{"Cp1251Given", 7, true, {"--encoding", "cp1251"}},
                                           Text{"Yo", 8, false, {"--yo"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A text that is neither encoding is refused as a whole, however it is cut: here its UTF-8
// holds the byte 0x98, which no Windows-1251 text does ("ј"), and a later line is no UTF-8.
TEST_F(ParallelTest, PackRefusesTheSameInAnyPieces) {
    WriteBytes(Path("neither.txt"), GeneratedText(9, 500, false) + U8(u"кот,ј\n") +
                                        GeneratedText(10, 500, false) + W(u"кот,ы\n") +
                                        GeneratedText(11, 500, false));
    Compare({"pack", "IN", "-o", "-"}, "neither.txt", kSmallPieces);
    EXPECT_EQ(Tool({"pack", "IN", "-o", "-"}, "neither.txt", Feed::File, kWhole).status, 2);
}

}  // namespace

// Where the system refuses threads (a limit on the user's processes, real: tvgtool runs as a
// user that the limit holds), check, dump and pack work on the threads they could start, down
// to the main thread alone, and print, write and say the same as one thread unlimited.
TEST_F(ParallelTest, ThreadsTheSystemRefusesChangeNothing) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "another user's limits need root";
    }
    WriteBytes(Path("in.tvg"), GeneratedDictionary(11, 20000, false));
    const Outcome text = Tool({"dump", "IN"}, "in.tvg", Feed::File, kWhole);
    ASSERT_FALSE(text.out.empty());
    WriteBytes(Path("in.txt"), text.out);
    LimitThreads(0);
    const struct {
        std::vector<std::string> args;
        std::string input;
        const char* dicpath;
    } commands[] = {
        {{"check", "IN"}, "in.tvg", nullptr},
        {{"check", "IN", "--spelling"}, "in.tvg", "/usr/share/hunspell"},
        {{"dump", "IN"}, "in.tvg", nullptr},
        {{"pack", "IN", "-o", "-"}, "in.txt", nullptr},
    };
    const Sharing eight{8, 4096};
    for (const auto& c : commands) {
        nproc_ = 0;
        const Outcome whole = Tool(c.args, c.input, Feed::File, kWhole, c.dicpath);
        ASSERT_FALSE(whole.out.empty()) << c.args[0];
        // 1: no thread but the main one; 2 and 4: one and three more.
        for (const int nproc : {1, 2, 4}) {
            nproc_ = nproc;
            SCOPED_TRACE(c.args.back() + ", " + std::to_string(nproc - 1) +
                         " threads more at most");
            EXPECT_EQ(Tool(c.args, c.input, Feed::File, eight, c.dicpath), whole);
        }
    }
    // The limit is real: under it, the user's shell can start no process.
    const std::string user = std::to_string(uid_);
    const int status =
        std::system(("prlimit --nproc=1 setpriv --reuid=" + user + " --regid=" + user +
                     " --clear-groups sh -c /bin/true 2>/dev/null")
                        .c_str());
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
