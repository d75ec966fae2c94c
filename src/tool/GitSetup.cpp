// tvgtool git-setup: makes the Git repository it is run in show dictionaries as words in its
// diffs and merge them entry by entry: the attributes of *.tvg, and the repository's own
// configuration of the diff and the merge driver they name.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QByteArrayList>

#include "SafeFile.h"
#include "Tool.h"

namespace tvgtool {

namespace {

// GitSetup goes straight through its steps: it asks git for the top of the work tree, settles the
// command by which Git is to call this program, brings the attributes file up to date and then
// sets the configuration keys one by one. Each git call goes through RunGit, and each outcome is
// told through Tell. Before it writes, a step compares what stands there with what is wanted. A
// failure returns through Fail at once, and what earlier steps wrote stays in place.
const char kGitSetupAbout[] =
    "Sets up the Git repository that the current folder is in for dictionaries:\n"
    "  - .gitattributes at the top of its work tree gets the line \"*.tvg diff=tvg merge=tvg\";\n"
    "  - the repository's own configuration (git config --local) gets\n"
    "      diff.tvg.textconv  TVGTOOL textconv\n"
    "      merge.tvg.name     the driver's name\n"
    "      merge.tvg.driver   TVGTOOL merge %O %A %B\n"
    "TVGTOOL is 'tvgtool' when the tvgtool found on PATH is this very program, else the path it\n"
    "was run as, made absolute; which one is said. Running it again changes nothing that is set\n"
    "already; each line of output names what was changed or found. Outside a repository (or in\n"
    "one without a work tree) it changes nothing, with exit status 2.\n";

constexpr char kAttributes[] = "*.tvg diff=tvg merge=tvg";
constexpr char kDriverName[] = "tvgtool merge: dictionaries entry by entry";

struct GitRun {
    int status = -1;  // -1: git could not be run
    QByteArray out;
};

// Runs git with `args`, its standard output captured and, unless `showErrors`, its errors too.
GitRun RunGit(const QByteArrayList& args, bool showErrors) {
    GitRun run;
    int out[2];
    // Both ends close by themselves when git is executed. The copy that dup2 makes on standard
    // output doesn't inherit the flag, so that one stays open for git.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return run;
    }
    // The array is built before the fork and points into the bytes of `args`, which must stay
    // unchanged until execvp has read them.
    std::vector<char*> argv{const_cast<char*>("git")};
    for (const QByteArray& arg : args) {
        argv.push_back(const_cast<char*>(arg.constData()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        if (!showErrors) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
        }
        ::execvp("git", argv.data());
        // Reached only when execvp fails. _exit leaves without running the exit handlers or
        // flushing the stdio buffers copied from the parent, which would otherwise be written
        // twice.
        _exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return run;
    }
    char buffer[4096];
    // Reading ends when no writer is left, which is why the parent closed its own copy of the
    // write end first. The output is drained before waitpid, since git would block on a full pipe
    // and never exit.
    for (ssize_t got;
         (got = RetryOnSignal([&] { return ::read(out[0], buffer, sizeof buffer); })) > 0;) {
        run.out.append(buffer, got);
    }
    ::close(out[0]);
    int status = 0;
    if (RetryOnSignal([&] { return ::waitpid(pid, &status, 0); }) == pid && WIFEXITED(status)) {
        // 127 is what the child exits with when execvp fails, so it counts as git not run. A git
        // ended by a signal fails WIFEXITED and leaves -1 as well.
        run.status = WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
    }
    return run;
}

// A line of what was done, on standard output.
void Tell(const QByteArray& line) {
    const QByteArray text = line + '\n';
    WriteAll(STDOUT_FILENO, text.constData(), static_cast<std::size_t>(text.size()));
}

QByteArray WithoutLineEnd(QByteArray text) {
    while (text.endsWith('\n')) {
        text.chop(1);
    }
    return text;
}

// A word for sh: as it is when it holds nothing the shell reads otherwise, else in quotes.
QByteArray ForShell(const QByteArray& word) {
    // Any character outside this list brings on the quotes, and so does an empty word. A quote
    // inside the word closes the quoted part, stands escaped and opens it again: it's becomes
    // 'it'\''s'.
    static constexpr char kPlain[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@%";
    bool plain = !word.isEmpty();
    for (const char c : word) {
        plain = plain && std::string_view(kPlain).find(c) != std::string_view::npos;
    }
    return plain ? word : '\'' + QByteArray(word).replace('\'', "'\\''") + '\'';
}

// The file this process runs, its links followed.
std::optional<QByteArray> RealPath(const QByteArray& path) {
    // Given a null buffer, realpath allocates the result itself, so it is freed here once copied.
    char* real = ::realpath(path.constData(), nullptr);
    if (!real) {
        return std::nullopt;
    }
    QByteArray result(real);
    std::free(real);
    return result;
}

// The tvgtool that a shell finds on PATH, or nothing.
std::optional<QByteArray> OnPath() {
    const char* path = std::getenv("PATH");
    if (!path) {
        return std::nullopt;
    }
    for (const QByteArray& folder : QByteArray(path).split(':')) {
        // An empty item in PATH means the current folder: "/usr/bin::/bin" tries ./tvgtool second.
        // The first executable regular file wins, as in a shell.
        const QByteArray candidate = (folder.isEmpty() ? QByteArray(".") : folder) + "/tvgtool";
        struct stat info {};
        if (::stat(candidate.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.constData(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

int GitSetup(Arguments& a) {
    const GitRun top = RunGit({"rev-parse", "--show-toplevel"}, false);
    if (top.status < 0) {
        return Fail("git-setup: git can't be run (is it installed?)");
    }
    // An empty answer must stop here too, since the attributes path built from it would be
    // /.gitattributes, at the root of the file system.
    if (top.status != 0 || WithoutLineEnd(top.out).isEmpty()) {
        return Fail("git-setup: not in a Git repository with a work tree; nothing is changed");
    }
    const QByteArray root = WithoutLineEnd(top.out);

    // How Git is to call tvgtool.
    const std::optional<QByteArray> self = RealPath("/proc/self/exe");
    const std::optional<QByteArray> found = OnPath();
    const std::optional<QByteArray> foundReal = found ? RealPath(*found) : std::nullopt;
    QByteArray tool;
    QByteArray how;
    // Both paths have their links followed, so a link on PATH that leads to this program counts as
    // the same. If either can't be resolved, the path is used instead of the name.
    if (self && foundReal && *self == *foundReal) {
        tool = "tvgtool";
        how = "Git calls tvgtool by name: the tvgtool on PATH (" + *found + ") is this one";
    } else {
        QByteArray path = a.program;
        if (!path.contains('/')) {
            path = self.value_or(path);  // run by name, yet not from PATH's first tvgtool
        } else if (!path.startsWith('/')) {
            // A relative path such as ./build/tvgtool holds only for the current folder, and Git
            // may call the tool from another one. A path that is absolute already keeps its links.
            path = RealPath(path).value_or(path);
        }
        tool = ForShell(path);
        how = "Git calls tvgtool as " + path +
              (found ? ", not by name: the tvgtool on PATH (" + *found + ") is another"
                     : ", not by name: no tvgtool is on PATH");
    }
    Tell(how);

    // The attributes.
    const QByteArray attributesPath = root + "/.gitattributes";
    QByteArray attributes;
    bool exists = false;
    {
        const int fd = RetryOnSignal(
            [&] { return ::open(attributesPath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
        if (fd >= 0) {
            exists = true;
            char buffer[65536];
            ssize_t got;
            while ((got = RetryOnSignal([&] { return ::read(fd, buffer, sizeof buffer); })) > 0) {
                attributes.append(buffer, got);
            }
            // Kept before close, which may overwrite errno.
            const int error = errno;
            ::close(fd);
            if (got < 0) {
                return Fail("git-setup: cannot read " + Quoted(attributesPath) + ": " +
                            SystemError(error));
            }
        } else if (errno != ENOENT) {
            // Only a file that doesn't exist counts as empty. After any other error the command
            // stops, because the write below would replace contents it never saw.
            return Fail("git-setup: cannot read " + Quoted(attributesPath) + ": " +
                        SystemError(errno));
        }
    }
    bool present = false;
    for (const QByteArray& line : attributes.split('\n')) {
        // simplified() trims the line and makes each run of white space one space, so extra
        // blanks, tabs or a CR at the end don't matter. The same attributes in another order don't
        // match, and the line is then added.
        present = present || line.simplified() == kAttributes;
    }
    if (present) {
        Tell(Quoted(attributesPath) + " holds '" + kAttributes + "' already");
    } else {
        // Without this LF the new line would run on from an unfinished last one, as in "*.png
        // binary*.tvg diff=tvg merge=tvg".
        if (!attributes.isEmpty() && !attributes.endsWith('\n')) {
            attributes += '\n';
        }
        attributes += QByteArray(kAttributes) + '\n';
        // The whole text is written, old lines first and the new one last.
        SafeFileWriter writer(attributesPath, SafeFileWriter::Existing::Replace);
        if (!writer.Open() || !writer.Write(attributes.toStdString()) || !writer.Commit()) {
            return Fail("git-setup: cannot write " + Quoted(attributesPath) + ": " +
                        L(writer.Reason()));
        }
        Tell((exists ? "added '" : "wrote '") + QByteArray(kAttributes) + "' to " +
             Quoted(attributesPath));
    }

    // The repository's configuration.
    const std::pair<QByteArray, QByteArray> settings[] = {
        {"diff.tvg.textconv", tool + " textconv"},
        {"merge.tvg.name", kDriverName},
        {"merge.tvg.driver", tool + " merge %O %A %B"},
    };
    for (const auto& [key, value] : settings) {
        const GitRun now = RunGit({"config", "--local", "--get", key}, false);
        const QByteArray was = WithoutLineEnd(now.out);
        // The status is checked as well as the text, since a key that isn't set gives empty output
        // with a nonzero status.
        if (now.status == 0 && was == value) {
            Tell(key + " is '" + value + "' already");
            continue;
        }
        // Git's own errors are shown here, so its reason appears along with the message below.
        if (RunGit({"config", "--local", key, value}, true).status != 0) {
            return Fail("git-setup: git config could not set " + key);
        }
        Tell(now.status == 0 ? "changed " + key + " from '" + was + "' to '" + value + "'"
                             : "set " + key + " to '" + value + "'");
    }
    return kOk;
}

}  // namespace

const Command kGitSetupCommand{
    "git-setup",
    "",
    "Set up the Git repository the current folder is in to diff and merge dictionaries.",
    kGitSetupAbout,
    {},
    GitSetup,
    0,
    "no file",
};

}  // namespace tvgtool
