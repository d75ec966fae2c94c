// tvgtool: builds, inspects and checks dictionary files from the command line. This file only
// parses the command line and picks the command; each lives in a file of its own (Check.cpp,
// Dump.cpp, Pack.cpp, Textconv.cpp, Diff.cpp, Merge.cpp, GitSetup.cpp).

#include <unistd.h>

#include <new>
#include <stdexcept>

#include <QByteArray>
#include <QCommandLineParser>
#include <QStringList>

#include "Tool.h"

namespace {

using namespace tvgtool;

// The order here is the order in the help, and Find() looks only here: a command missing from the
// list can be neither run nor shown.
const Command* const kCommands[] = {&kDumpCommand,     &kPackCommand, &kCheckCommand,
                                    &kTextconvCommand, &kDiffCommand, &kMergeCommand,
                                    &kGitSetupCommand};

QByteArray UsageText() {
    QByteArray text = "Usage: tvgtool COMMAND [OPTIONS] FILE...\n\nCommands:\n";
    for (const Command* command : kCommands) {
        // The space is left out where a command has no synopsis, so that its line doesn't end in
        // one. Each "\n" in the summary gets the eight spaces of the first line.
        text += QByteArray("  ") + command->name + (*command->synopsis ? " " : "") +
                command->synopsis + "\n        " +
                QByteArray(command->summary).replace("\n", "\n        ") + '\n';
    }
    text +=
        "  help COMMAND\n"
        "        Show the help of a command, as 'tvgtool COMMAND --help' does.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help\n"
        "  -V, --version  print the version\n"
        "\n"
        "An option's value follows it as '--encoding cp1251' or '--encoding=cp1251'. The file\n"
        "name '-' is standard input, and '-o -' standard output (for pack only when it is not a\n"
        "terminal); '--' ends the options, so 'tvgtool dump -- -x.tvg' reads the file '-x.tvg'.\n"
        "\n"
        "Exit status: 0 when all is well, 1 when lines were rejected (diff: the dictionaries\n"
        "differ; merge: conflicts), 2 for usage and file errors (a file that can't be read or\n"
        "written, output that can't be written, too little memory).\n"
        "\n"
        "In a Git repository, 'tvgtool git-setup' makes Git diff dictionaries as words\n"
        "(textconv) and merge them entry by entry (merge).\n";
    return text;
}

// Only the exact name matches, with no short forms and no other case; nullptr when there is none.
const Command* Find(const QString& name) {
    for (const Command* command : kCommands) {
        if (name == QString::fromLatin1(command->name)) {
            return command;
        }
    }
    return nullptr;
}

int UnknownCommand(const QString& name) {
    return Fail("unknown command " + Quoted(name.toLatin1()) + " (see 'tvgtool --help')");
}

// Reads the command line in two steps: the options before the command here, those after it in
// ParseCommand. The first word that is no option is the command, or "help".
int Run(int argc, char* argv[]) {
    // The arguments as the bytes they are, one Latin-1 character a byte: file names that are
    // no valid text in any encoding come back unchanged through toLatin1().
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(QString::fromLatin1(argv[i]));
    }
    // Nothing was asked for, so the usage is an error: on standard error with status 2, while
    // --help prints the same text to standard output with status 0.
    if (args.isEmpty()) {
        const QByteArray usage = UsageText();
        WriteAll(STDERR_FILENO, usage.constData(), static_cast<std::size_t>(usage.size()));
        return kUsage;
    }
    // The options before the command are tvgtool's own; the command's follow its name.
    QCommandLineParser parser;
    // Without this mode the parser would also look for options after the command's name and refuse
    // "-o" in "tvgtool dump -o words.txt x.tvg" as unknown.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("show this help")));
    parser.addOption(QCommandLineOption({QStringLiteral("V"), QStringLiteral("version")},
                                        QStringLiteral("print the version")));
    if (!parser.parse(QStringList{QStringLiteral("tvgtool")} + args)) {
        return Fail(ParseProblem(parser, args) + " (see 'tvgtool --help')");
    }
    // Help goes before the version when both are given, and both go before the command, which is
    // then not run.
    if (parser.isSet(QStringLiteral("help"))) {
        return WriteHelp(UsageText());
    }
    if (parser.isSet(QStringLiteral("version"))) {
        return WriteHelp("tvgtool " TVG_VERSION "\n");
    }
    QStringList rest = parser.positionalArguments();
    if (rest.isEmpty()) {
        return Fail("no command (see 'tvgtool --help')");
    }
    const QString name = rest.takeFirst();
    if (name == QStringLiteral("help")) {
        // Lets "tvgtool help -- dump" work like "tvgtool help dump"; a "--" is never a command's
        // name.
        rest.removeAll(QStringLiteral("--"));
        if (rest.isEmpty()) {
            return WriteHelp(UsageText());
        }
        if (rest.size() > 1) {
            return Fail("help: unexpected argument " + Quoted(rest[1].toLatin1()) +
                        " (see 'tvgtool --help')");
        }
        const Command* command = Find(rest.front());
        return command ? WriteHelp(HelpText(*command)) : UnknownCommand(rest.front());
    }
    const Command* command = Find(name);
    if (!command) {
        return UnknownCommand(name);
    }
    // A "--" before the command ends the command's options too.
    const qsizetype doubleDash = args.indexOf(QStringLiteral("--"));
    // The parser above drops a "--" that stands before the command, so it is put back for
    // ParseCommand. In "-- dump -x.tvg" it is at 0 and "dump" at 1, and "-x.tvg" stays a file
    // name. In "dump -- -x.tvg" it comes after the name and is still in `rest`, so nothing is
    // added.
    if (doubleDash >= 0 && doubleDash < args.indexOf(name)) {
        rest.prepend(QStringLiteral("--"));
    }
    Arguments a;
    // A program can be started with an empty argument list, and argv[0] is then a null pointer.
    a.program = argc > 0 ? QByteArray(argv[0]) : QByteArray("tvgtool");
    // A status here means that the help was printed or an error told, and the command must not
    // run.
    if (const std::optional<int> status = ParseCommand(*command, rest, a)) {
        return *status;
    }
    return command->run(a);
}

}  // namespace

// Running out of memory or past a container's greatest length ends with a message and kUsage, like
// other failures, instead of std::terminate. The exceptions are caught outside Run(), so its
// objects, an opened Input among them, are destroyed before the message is made. Exceptions of
// other types are not caught here.
int main(int argc, char* argv[]) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::length_error&) {
        return Fail("a list would hold more entries than it can");
    }
}
