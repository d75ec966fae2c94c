// Reads PATH as the editor's Open does (on THREADS threads when given) and prints what it
// loaded, for the read fault tests to run under a fault of their choosing: "rows=N" on the
// first line, then each message shown, one per line (UTF-8). Exit status 0 whenever the
// reading returned.

#include <cstdio>
#include <cstdlib>

#include <QString>

#include "Dictionary.h"
#include "DictionaryFile.h"

int main(int argc, char* argv[]) {
    if (argc != 2 && argc != 3) {
        return 2;
    }
    ReadOptions options;
    options.threads = argc == 3 ? std::atoi(argv[2]) : 0;
    Dictionary dictionary;
    QString messages;
    ReadDictionaryFile(
        QString::fromLocal8Bit(argv[1]), dictionary,
        [&](const QString& text) { messages += text + u'\n'; }, {}, options);
    long rows = 0;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        rows += dictionary.Count(page);
    }
    std::printf("rows=%ld\n%s", rows, messages.toUtf8().constData());
    return 0;
}
