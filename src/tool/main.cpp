// tvgtool: builds, inspects and checks dictionary files from the command line. This file only
// picks the command; each lives in a file of its own (Check.cpp, Dump.cpp, Pack.cpp).

#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include <QByteArray>

#include "Tool.h"

namespace {

using namespace tvgtool;

const char kUsageText[] =
    "Usage: tvgtool COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  dump FILE.tvg [-o OUT.txt] [--encoding utf-8|cp1251] [--force]\n"
    "        Write the dictionary as plain text, one \"word,hint\" a line.\n"
    "  pack IN.txt -o OUT.tvg [--encoding utf-8|cp1251] [--yo] [--force]\n"
    "        Build a dictionary file from a plain-text list of \"word,hint\" lines.\n"
    "  check FILE.tvg [--spelling]\n"
    "        Report malformed lines, the number of words of each length and repeated words,\n"
    "        and with --spelling the words that the Russian dictionary does not know.\n"
    "\n"
    "  tvgtool --help, tvgtool COMMAND --help, tvgtool --version\n"
    "\n"
    "Exit status: 0 when all is well, 1 when lines were rejected, 2 for usage and file errors\n"
    "(a file that can't be read or written, output that can't be written, too little memory).\n";

int Run(int argc, char* argv[]) {
    std::vector<QByteArray> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    if (args.empty()) {
        WriteAll(STDERR_FILENO, kUsageText, std::strlen(kUsageText));
        return kUsage;
    }
    const QByteArray command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h") {
        return WriteHelp(kUsageText);
    }
    if (command == "--version") {
        return WriteHelp("tvgtool " TVG_VERSION "\n");
    }
    if (command == "dump") {
        return Dump(args);
    }
    if (command == "pack") {
        return Pack(args);
    }
    if (command == "check") {
        return Check(args);
    }
    return Fail((command.startsWith('-') ? "unknown option " : "unknown command ") +
                Quoted(command) + " (see 'tvgtool --help')");
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::length_error&) {
        return Fail("a list would hold more entries than it can");
    }
}
