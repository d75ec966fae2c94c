// tvgtool's command line as command-line tools take one: options with their values joined or
// apart, "--" ending the options, "-" for standard input and output, help and version.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ToolHarness.h"

namespace {

// Forks and runs the tvgtool program once for each entry of a table of command lines, and compares
// its exit status, output and error text with what the entry expects. An entry chooses its
// arguments and what standard input and output are connected to. The test body first lays out the
// same few files in the fixture's folder, then Run wires the descriptors, starts the program there
// and collects what it wrote. The expected texts all come from one small dictionary, kEntries, so
// the constants derived from it must change together. A separate test at the end compares the
// different spellings of help and version with one another.
enum class In { Nothing, Pipe, WriteOnly };  // /dev/null; a pipe; a descriptor not for reading
enum class Out { File, Pipe, Terminal, InputFile };  // InputFile: appended to d.tvg

// Index 4 holds the five-letter words and index 5 the three-letter ones, which is why kCheckCounts
// has a 1 in just those two rows. An entry joins word and hint with ';', where dump prints a ','.
const Lists kEntries = [] {
    Lists lists;
    lists[4] = {W(u"САЛАТ;блюдо")};
    lists[5] = {W(u"КОТ;зверь")};
    return lists;
}();
// Lower case and with the shorter word first, while kDumped is in upper case with the longer one
// first. Packing this text must nevertheless give the bytes of kEntries, so the pack cases also
// cover the change of case and the sorting by word length.
const std::string kText = U(u"кот,зверь\nсалат,блюдо\n");
const std::string kDumped = U(u"САЛАТ,блюдо\nКОТ,зверь\n");
// A marker, not real content: the test body puts the saved dictionary's bytes in its place before
// comparing.
const std::string kPacked = "<the dictionary file of kEntries>";
const std::string kCheckCounts =
    "13 letters: 0\n11 letters: 0\n9 letters: 0\n7 letters: 0\n5 letters: 1\n3 letters: 1\n";

// The table fills this by position, so a new field belongs at the end with a default, as `file`
// has, or every entry must be changed.
struct Convention {
    const char* name;
    std::vector<std::string> args;
    In in;
    std::string input;  // what a pipe on standard input carries: "d.tvg" stands for its bytes
    Out out;
    // In the table: 0 when the command did its work, 1 when check met a malformed line, 2 when the
    // arguments, the input or the output were refused.
    int status;
    // An empty string demands that nothing was printed, while nullopt leaves the output unchecked,
    // as for help text or when the output goes to d.tvg and is not collected.
    std::optional<std::string> stdout_;  // exactly; kPacked for the dictionary file of kEntries
    const char* err;                     // a piece of the one line on standard error, if any
    const char* file = nullptr;          // a file that must then hold kDumped
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const Convention& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTest : public ToolTest, public ::testing::WithParamInterface<Convention> {
protected:
    // tvgtool with standard input and output as told, standard error into a file.
    ToolRun Run(const std::vector<std::string>& args, In in, const std::string& input, Out out) {
        // These paths start from the fixture's folder, so that the child, which changes directory,
        // and the parent, which does not, mean the same files.
        const std::string dir = QFile::encodeName(dir_.path()).toStdString();
        const std::string outFile = dir + "/.stdout", errFile = dir + "/.stderr";
        // -1 marks an end that was never opened; the closing loop after the fork relies on it.
        int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, master = -1, slave = -1;
        if (in == In::Pipe) {
            // Nobody reads the pipe yet, so a write larger than its capacity would block here for
            // good.
            EXPECT_LT(input.size(), 4096u);  // all of it fits into the pipe before tvgtool runs
            EXPECT_EQ(pipe(inPipe), 0);
            EXPECT_EQ(write(inPipe[1], input.data(), input.size()),
                      static_cast<ssize_t>(input.size()));
            // Closed before the fork, so the child inherits no writing end and tvgtool sees the
            // end of its input after these bytes.
            close(inPipe[1]);
        }
        if (out == Out::Pipe) {
            EXPECT_EQ(pipe(outPipe), 0);
        }
        if (out == Out::Terminal) {
            // The null arguments ask for default terminal settings; the output then passes through
            // the terminal's line handling, which OnTerminal allows for.
            EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        }
        const pid_t pid = fork();
        if (pid == 0) {
            // Relative names among the arguments, such as "d.tvg" or "o.txt", are looked up in the
            // fixture's folder. The child leaves through _exit on failure, so that it neither goes
            // on running the parent's tests nor flushes its copy of the parent's buffers; 126 and
            // 127 match no status the table expects.
            if (chdir(dir.c_str()) != 0) {
                _exit(126);
            }
            // A descriptor opened with O_WRONLY is valid but makes read() fail with EBADF, which
            // is the "Bad file descriptor" of StandardInputThatCannotBeRead.
            const int i = in == In::Pipe        ? inPipe[0]
                          : in == In::WriteOnly ? open(".stdin", O_WRONLY | O_CREAT, 0600)
                                                : open("/dev/null", O_RDONLY);
            // d.tvg is opened without O_TRUNC, so opening it leaves the input whole, and anything
            // tvgtool did write would be appended and show up in the test's final comparison.
            const int o = out == Out::Pipe       ? outPipe[1]
                          : out == Out::Terminal ? slave
                          : out == Out::File
                              ? open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                              : open("d.tvg", O_WRONLY | O_APPEND);
            const int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(i, 0);
            dup2(o, 1);
            dup2(e, 2);
            // execv wants pointers to non-const char but does not change the strings. They point
            // into `args`, which lives on in the child until the program is replaced, and the list
            // must end with a null pointer.
            std::vector<char*> argv{const_cast<char*>(TVGTOOL)};
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(TVGTOOL, argv.data());
            _exit(127);
        }
        // The parent has to give up its copies: while it held the pipe's writing end, its own read
        // below would never see the end, and while it held the slave, reading the master would
        // wait instead of failing with EIO.
        for (const int fd : {inPipe[0], outPipe[1], slave}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        std::string printed;
        char buffer[4096];
        // Read to the end before waiting for the child: if the output filled the pipe, tvgtool
        // would block in its write while the parent blocked in waitpid.
        if (out == Out::Pipe) {
            for (ssize_t got; (got = read(outPipe[0], buffer, sizeof buffer)) > 0;) {
                printed.append(buffer, static_cast<std::size_t>(got));
            }
            close(outPipe[0]);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Read only after the exit, the other way round from the pipe, so this suits only output
        // short enough for the terminal to hold, such as the two lines of kDumped.
        if (out == Out::Terminal) {
            // What reached the terminal; then EIO, the other side being closed.
            for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) {
                printed.append(buffer, static_cast<std::size_t>(got));
            }
            close(master);
        }
        // Read after waitpid, when tvgtool can write no more. With Out::InputFile no branch
        // applies and `printed` stays empty.
        if (out == Out::File) {
            printed = ReadBytes(QFile::decodeName(outFile.c_str()));
        }
        // A death by signal is reported as shells do, 128 plus its number: signal 11 gives 139,
        // which cannot be mistaken for a status tvgtool is expected to return.
        ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), printed,
                    ReadBytes(QFile::decodeName(errFile.c_str()))};
        unlink(outFile.c_str());
        unlink(errFile.c_str());
        return run;
    }
};

TEST_P(CommandLineTest, TakesItAsToolsDo) {
    const Convention& c = GetParam();
    const std::string dictionary = Saved(kEntries);
    WriteBytes(Path("d.tvg"), dictionary);
    // Another word than in d.tvg, so that the output proves which file was read when a name begins
    // with a dash.
    Lists other;
    other[5] = {W(u"ДОМ;жильё")};
    WriteBytes(Path("-x.tvg"), Saved(other));
    WriteBytes(Path("in.txt"), kText);
    // An entry that pipes "d.tvg" gets the dictionary's bytes, not the name; other text is piped
    // as it stands.
    const ToolRun run = Run(c.args, c.in, c.input == "d.tvg" ? dictionary : c.input, c.out);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.stdout_) {
        // Compared inside EXPECT_TRUE, so a mismatch prints the output received but not the
        // expected bytes.
        EXPECT_TRUE(run.out == (*c.stdout_ == kPacked ? dictionary : *c.stdout_)) << run.out;
    }
    if (c.err) {
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // Finding the piece is not enough: exactly one line end means that no second message and
        // no usage text follows. Pieces in the table that end in '\n' also fix how the line ends.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    } else {
        EXPECT_EQ(run.err, "");
    }
    if (c.file) {
        EXPECT_EQ(ReadBytes(Path(c.file)), kDumped);
    }
    // Holds for every case: no command may alter its input, even when standard output is opened on
    // that same file.
    EXPECT_EQ(ReadBytes(Path("d.tvg")), dictionary);
    // A dash has to mean standard input or output, so a file of that name would show it was taken
    // literally.
    EXPECT_FALSE(QFileInfo::exists(Path("-"))) << "a file named '-' was made";
}

// Dump's lines on a terminal end as the terminal shows them.
std::string OnTerminal(std::string text) {
    // After the insertion `at` is on the '\r' and the old '\n' is one further, so stepping by 2
    // passes both and no line end is found twice. "a\nb\n" is hit at 1, goes on from 3, is hit at
    // 4 and becomes "a\r\nb\r\n".
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
        text.insert(at, 1, '\r');
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        Convention{"EncodingAfterEquals",
                   {"dump", "d.tvg", "--encoding=cp1251"},
                   In::Nothing,
                   "",
                   Out::File,
                   0,
                   W(u"САЛАТ,блюдо\nКОТ,зверь\n"),
                   nullptr},
        Convention{"EncodingAsTheNextArgument",
                   {"dump", "d.tvg", "--encoding", "cp1251"},
                   In::Nothing,
                   "",
                   Out::File,
                   0,
                   W(u"САЛАТ,блюдо\nКОТ,зверь\n"),
                   nullptr},
        Convention{"OutputAfterEquals",
                   {"dump", "--output=o.txt", "d.tvg"},
                   In::Nothing,
                   "",
                   Out::File,
                   0,
                   "",
                   nullptr,
                   "o.txt"},
        Convention{"OutputJoinedToItsLetter",
                   {"dump", "d.tvg", "-oo.txt"},
                   In::Nothing,
                   "",
                   Out::File,
                   0,
                   "",
                   nullptr,
                   "o.txt"},
        Convention{"DoubleDashBeforeAFileNamedLikeAnOption",
                   {"dump", "--", "-x.tvg"},
                   In::Nothing,
                   "",
                   Out::File,
                   0,
                   U(u"ДОМ,жильё\n"),
                   nullptr},
        Convention{"DoubleDashBeforeTheCommand",
                   {"--", "dump", "-x.tvg"},
                   In::Nothing,
                   "",
                   Out::File,
                   0,
                   U(u"ДОМ,жильё\n"),
                   nullptr},
        Convention{"AFileNamedLikeAnOptionWithoutDoubleDash",
                   {"dump", "-x.tvg"},
                   In::Nothing,
                   "",
                   Out::File,
                   2,
                   "",
                   "tvgtool: dump: unknown option '-x' (see 'tvgtool dump --help')\n"},
        Convention{"NoOptionsAfterDoubleDash",
                   {"dump", "--", "d.tvg", "--force"},
                   In::Nothing,
                   "",
                   Out::File,
                   2,
                   "",
                   "dump: unexpected argument '--force'"},
        Convention{"DumpOfStandardInput",
                   {"dump", "-"},
                   In::Pipe,
                   "d.tvg",
                   Out::File,
                   0,
                   kDumped,
                   nullptr},
        Convention{"DashAfterDoubleDashIsStillStandardInput",
                   {"dump", "--", "-"},
                   In::Pipe,
                   "d.tvg",
                   Out::File,
                   0,
                   kDumped,
                   nullptr},
        Convention{"CheckOfStandardInput",
                   {"check", "-"},
                   In::Pipe,
                   "d.tvg",
                   Out::File,
                   0,
                   kCheckCounts,
                   nullptr},
        Convention{"LinesOfStandardInputAreNamedByDash",
                   {"check", "-"},
                   In::Pipe,
                   ScrambleText("OK") + "\r\n" + Scrambled(u"КОТ"),
                   Out::File,
                   1,
                   "13 letters: 0\n11 letters: 0\n9 letters: 0\n7 letters: 0\n5 letters: 0\n"
                   "3 letters: 0\n",
                   "-:2: no comma between word and hint\n"},
        Convention{"PackOfStandardInputFindsItsEncoding",
                   {"pack", "-", "-o", "-"},
                   In::Pipe,
                   W(u"кот,зверь\nсалат,блюдо\n"),
                   Out::Pipe,
                   0,
                   kPacked,
                   nullptr},
        Convention{"PackOfStandardInputInNoEncoding",
                   {"pack", "-", "-o", "p.tvg"},
                   In::Pipe,
                   U(u"кот,зверь\n") + "\xEA\xEE\xF2,\x98\n",
                   Out::File,
                   2,
                   "",
                   "tvgtool: standard input is neither UTF-8 nor Windows-1251 text"},
        Convention{"StandardInputThatCannotBeRead",
                   {"dump", "-"},
                   In::WriteOnly,
                   "",
                   Out::File,
                   2,
                   "",
                   "tvgtool: cannot read standard input: Bad file descriptor\n"},
        Convention{"PackToAPipe",
                   {"pack", "in.txt", "-o", "-"},
                   In::Nothing,
                   "",
                   Out::Pipe,
                   0,
                   kPacked,
                   nullptr},
        Convention{"PackToStandardOutputInAFile",
                   {"pack", "in.txt", "-o", "-"},
                   In::Nothing,
                   "",
                   Out::File,
                   0,
                   kPacked,
                   nullptr},
        Convention{"PackRefusesATerminal",
                   {"pack", "in.txt", "-o", "-"},
                   In::Nothing,
                   "",
                   Out::Terminal,
                   2,
                   "",
                   "tvgtool: pack: standard output is a terminal"},
        Convention{"DumpToATerminal",
                   {"dump", "d.tvg", "-o", "-"},
                   In::Nothing,
                   "",
                   Out::Terminal,
                   0,
                   OnTerminal(kDumped),
                   nullptr},
        Convention{"StandardOutputOntoTheInput",
                   {"dump", "d.tvg"},
                   In::Nothing,
                   "",
                   Out::InputFile,
                   2,
                   std::nullopt,
                   "tvgtool: standard output is the input file"},
        Convention{"HelpOfACommand",
                   {"help", "dump"},
                   In::Nothing,
                   "",
                   Out::File,
                   0,
                   std::nullopt,
                   nullptr},
        Convention{"ShortVersion",
                   {"-V"},
                   In::Nothing,
                   "",
                   Out::File,
                   0,
                   "tvgtool " TVG_VERSION "\n",
                   nullptr},
        Convention{"UnknownOption",
                   {"dump", "d.tvg", "--frob"},
                   In::Nothing,
                   "",
                   Out::File,
                   2,
                   "",
                   "tvgtool: dump: unknown option '--frob' (see 'tvgtool dump --help')\n"},
        Convention{"UnknownOptionBeforeTheCommand",
                   {"--frob", "dump", "d.tvg"},
                   In::Nothing,
                   "",
                   Out::File,
                   2,
                   "",
                   "tvgtool: unknown option '--frob' (see 'tvgtool --help')\n"},
        Convention{"UnknownCommandToHelp",
                   {"help", "frob"},
                   In::Nothing,
                   "",
                   Out::File,
                   2,
                   "",
                   "tvgtool: unknown command 'frob' (see 'tvgtool --help')\n"},
        Convention{"OptionWithoutItsValue",
                   {"dump", "d.tvg", "-o"},
                   In::Nothing,
                   "",
                   Out::File,
                   2,
                   "",
                   "tvgtool: dump: option '-o' needs a file name"},
        Convention{"ValueOfAnOptionThatTakesNone",
                   {"dump", "d.tvg", "-o", "o.txt", "--force=yes"},
                   In::Nothing,
                   "",
                   Out::File,
                   2,
                   "",
                   "tvgtool: dump: option '--force' takes no value"}),
    [](const auto& info) { return std::string(info.param.name); });

// The "help" form serves as the reference and the option forms are compared with it, so the
// wording may change without touching this test as long as the usage line keeps its beginning.
TEST_F(ToolTest, EveryWayToAskForHelpOrTheVersionSaysTheSame) {
    for (const char* command : {"dump", "pack", "check"}) {
        SCOPED_TRACE(command);
        const ToolRun help = Raw({"help", command});
        EXPECT_EQ(help.status, 0);
        // rfind with position 0 can only match at the very start, so this checks a prefix without
        // searching the rest. The space after the command keeps a longer name from passing.
        EXPECT_EQ(help.out.rfind(std::string("Usage: tvgtool ") + command + " ", 0), 0u);
        for (const char* option : {"--help", "-h"}) {
            const ToolRun run = Raw({command, option});
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(run.out == help.out) << option;
        }
    }
    // The same for the general help, with "--help" as the reference here.
    const ToolRun all = Raw({"--help"});
    EXPECT_EQ(all.status, 0);
    EXPECT_TRUE(Raw({"-h"}).out == all.out);
    EXPECT_TRUE(Raw({"help"}).out == all.out);
    // TVG_VERSION is a string literal joined to its neighbours when compiled. The short "-V" is
    // expected to print the same text in the ShortVersion case of the table.
    EXPECT_EQ(Raw({"--version"}).out, "tvgtool " TVG_VERSION "\n");
}

}  // namespace
