#pragma once

// The tool tests' harness: tvgtool run in a folder of the test's own, its exit status and what
// it printed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "DictionaryFile.h"
#include "DictionaryFiles.h"
#include "TestText.h"

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Bytes of a UTF-8 text written in the test's source.
inline std::string U(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()))
        .toUtf8()
        .toStdString();
}

// The exit status of a shell command line.
inline int RunShell(const std::string& line) {
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ToolTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    ToolRun Tool(const QStringList& args) {
        QProcess process;
        process.setWorkingDirectory(dir_.path());
        process.start(QStringLiteral(TVGTOOL), args);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // tvgtool with arguments as raw bytes, in the test's folder; standard output to `out`
    // (a file name) or captured; the address space limited to `memoryLimit` bytes if given.
    ToolRun Raw(const std::vector<std::string>& args, const char* out = nullptr,
                rlim_t memoryLimit = 0) {
        const std::string dir = QFile::encodeName(dir_.path()).toStdString();
        const std::string outFile = dir + "/.stdout", errFile = dir + "/.stderr";
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) {
                _exit(126);
            }
            const int o = open(out ? out : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            if (memoryLimit) {
                const rlimit limit{memoryLimit, memoryLimit};
                setrlimit(RLIMIT_AS, &limit);
            }
            std::vector<char*> argv{const_cast<char*>(TVGTOOL)};
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(TVGTOOL, argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                    out ? std::string() : ReadBytes(QFile::decodeName(outFile.c_str())),
                    ReadBytes(QFile::decodeName(errFile.c_str()))};
        unlink(outFile.c_str());
        unlink(errFile.c_str());
        return run;
    }
    std::string RawPath(const char* name) const {
        return QFile::encodeName(Path(name)).toStdString();
    }

    // The bytes the editor would save for these lists.
    std::string Saved(const Lists& lists) {
        Dictionary dictionary;
        Fill(dictionary, lists);
        Messages messages;
        const QString path = Path("expected.tvg");
        EXPECT_TRUE(WriteDictionaryFile(path, dictionary, messages.fn()));
        const std::string bytes = ReadBytes(path);
        QFile::remove(path);
        return bytes;
    }

    QTemporaryDir dir_;
};

// An entry "WORD;hint" of the page of its word's length, and the lists of such entries.
struct E {
    std::u16string_view word;
    std::u16string_view hint;
};
inline Lists Of(std::initializer_list<E> entries) {
    Lists lists;
    for (const E& e : entries) {
        const PageIndex page = *PageIndexForWordLength(e.word.size());
        lists[static_cast<std::size_t>(page)].push_back(W(e.word) + ';' + W(e.hint));
    }
    return lists;
}

inline std::string Scrambled(std::u16string_view line) {
    return ScrambleText(W(line)) + "\r\n";
}
