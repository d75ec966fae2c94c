// The journal tests' other process:
//   journal_helper hold FOLDER     starts a journal of three steps, prints its name, and waits
//                                  to be killed
//   journal_helper append FOLDER   starts a journal, prints its name, then appends
//                                  NumberedStep(0, 16), (1, 16)… and prints how many are in
//                                  after each, until killed
//   journal_helper full FOLDER     on a small file system: appends until the disk is full and
//                                  checks that the journal still reads whole; exit status 0 when
//                                  it does, else the number of the check that failed
//   journal_helper seeds FOLDER    writes the fuzz target's seeds there
// Output is written unbuffered, so that what was printed before a kill is all there.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Journal.h"
#include "JournalSteps.h"

namespace {

void Print(const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t done = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (done <= 0) {
            if (done < 0 && errno == EINTR) {
                continue;
            }
            _exit(3);
        }
        rest.remove_prefix(static_cast<std::size_t>(done));
    }
}

std::string ReadFile(const QByteArray& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

int Hold(const QByteArray& folder) {
    JournalWriter writer(folder);
    if (!writer.Start(HelperBase())) {
        return 2;
    }
    for (int i = 0; i < 3; ++i) {
        if (!writer.Append(NumberedStep(i))) {
            return 2;
        }
    }
    Print(writer.Path().toStdString() + '\n');
    for (;;) {
        ::pause();
    }
}

int Append(const QByteArray& folder) {
    JournalWriter writer(folder);
    if (!writer.Start(HelperBase())) {
        return 2;
    }
    Print(writer.Path().toStdString() + '\n');
    for (std::int64_t i = 0;; ++i) {
        if (!writer.Append(NumberedStep(i, 16))) {
            return 2;
        }
        Print(std::to_string(i + 1) + '\n');
    }
}

int Full(const QByteArray& folder) {
    JournalWriter writer(folder + "/state");
    if (!writer.Start(HelperBase())) {
        std::fprintf(stderr, "Start: %s\n", std::strerror(writer.Error()));
        return 10;
    }
    std::vector<JournalStep> appended;
    const auto readsWhole = [&] {
        QString problem;
        const std::optional<JournalContents> contents =
            ReadJournal(ReadFile(writer.Path()), &problem);
        if (!contents || !problem.isEmpty() || contents->steps != appended) {
            std::fprintf(stderr, "read back: %s, %zu steps of %zu\n", problem.toStdString().c_str(),
                         contents ? contents->steps.size() : 0, appended.size());
            return false;
        }
        return true;
    };
    for (std::int64_t i = 0;; ++i) {
        JournalStep step = NumberedStep(i);
        if (step.kind <= JournalStep::Kind::Redo) {
            step.after.append(1000, 'x');
        }
        if (!writer.Append(step)) {
            break;
        }
        appended.push_back(step);
        if (i > 1000) {
            std::fprintf(stderr, "the disk never got full\n");
            return 11;
        }
    }
    if (writer.Error() != ENOSPC) {
        std::fprintf(stderr, "Append: %s\n", std::strerror(writer.Error()));
        return 12;
    }
    if (appended.empty() || !readsWhole()) {
        return 13;
    }
    // A smaller step may still fit in the room left; either way the journal reads whole.
    const JournalStep small = NumberedStep(1);
    if (writer.Append(small)) {
        appended.push_back(small);
    } else if (writer.Error() != ENOSPC) {
        return 14;
    }
    return readsWhole() ? 0 : 15;
}

int Seeds(const QByteArray& folder) {
    const std::string out = folder.toStdString() + '/';
    char scratch[] = "/tmp/journal-seeds-XXXXXX";
    if (!::mkdtemp(scratch)) {
        return 2;
    }
    int status = 0;
    {
        JournalWriter writer(scratch);
        const auto save = [&](const char* name) { WriteFile(out + name, ReadFile(writer.Path())); };
        if (!writer.Start(JournalBase{})) {
            return 2;
        }
        save("new-dictionary");
        if (!writer.Start(HelperBase())) {
            return 2;
        }
        save("base-only");
        std::string header = ReadFile(writer.Path());
        header[8] = 3;
        WriteFile(out + "other-version", header);
        for (int i = 0; i < 10; ++i) {
            status = writer.Append(NumberedStep(i)) ? status : 2;
        }
        save("every-kind");
        JournalStep longer;
        longer.after = "\xC0\xC1\xC2;" + std::string(3000, '\xFF');
        status = writer.Append(longer) ? status : 2;
        const std::string whole = ReadFile(writer.Path());
        WriteFile(out + "last-cut", whole.substr(0, whole.size() - 100));
        std::string damaged = whole;
        damaged[whole.size() / 2] ^= 0x20;
        WriteFile(out + "damaged", damaged);
        writer.Remove();
    }
    ::rmdir(scratch);
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        return 2;
    }
    const std::string mode = argv[1];
    const QByteArray folder = argv[2];
    if (mode == "hold") {
        return Hold(folder);
    }
    if (mode == "append") {
        return Append(folder);
    }
    if (mode == "full") {
        return Full(folder);
    }
    if (mode == "seeds") {
        return Seeds(folder);
    }
    return 2;
}
