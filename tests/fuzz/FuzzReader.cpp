// libFuzzer target for the dictionary reader. Besides not crashing, whatever the bytes:
// - it shows exactly one message per malformed line, as a plain reading of the line rules says;
// - it loads exactly the records that reading says, each a word of its list's length in upper
//   case letters, whether the bytes come from a file or in pieces of any size;
// - a file read in pieces on threads (pieces of a few bytes, so that any input is split) gives
//   the same lists, the same reports in the same order, the same messages and the same result
//   as on one thread, which reads it whole in reads of a few bytes;
// - what it loaded, written and read back, gives the same lists and no message.

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <QString>

#include "Dictionary.h"
#include "DictionaryFile.h"

namespace {

using Lists = std::array<std::vector<std::string>, kPageCount>;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// The line rules read as literally as they are written, over the whole file at once.
struct Reference {
    Lists lists;
    int messages = 0;

    explicit Reference(const std::string& data) {
        std::size_t pos = 0;
        const auto endOfData = [&] { return pos >= data.size() || data[pos] == '\x1A'; };
        const auto readLine = [&] {
            std::string line;
            while (pos < data.size() && data[pos] != '\r' && data[pos] != '\x1A') {
                line.push_back(data[pos++]);
            }
            if (pos < data.size() && data[pos] == '\r') {
                ++pos;
                if (pos < data.size() && data[pos] == '\n') {
                    ++pos;
                }
            }
            return ScrambleText(line);
        };
        if (readLine() != "OK") {
            messages = 1;
            return;
        }
        while (!endOfData()) {
            std::string line = readLine();
            const std::size_t comma = line.find(',');
            if (comma == std::string::npos) {
                ++messages;
                continue;
            }
            bool letters = true;
            for (std::size_t i = 0; i < comma; ++i) {
                letters = letters && IsUpperLetter(static_cast<unsigned char>(line[i]));
            }
            if (!letters) {
                ++messages;
                continue;
            }
            if (const auto page = PageIndexForWordLength(comma)) {
                line[comma] = ';';
                lists[static_cast<std::size_t>(*page)].push_back(line);
            }
        }
    }
};

Lists ListsOf(const Dictionary& dictionary) {
    Lists lists;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        for (int row = 0; row < dictionary.Count(page); ++row) {
            lists[static_cast<std::size_t>(page)].emplace_back(dictionary.Get(page, row));
        }
    }
    return lists;
}

// A file in memory that the reader opens by name, as it opens any file.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("fuzz", 0)) {
        Check(fd_ >= 0, "memfd_create");
        path_ = QStringLiteral("/proc/self/fd/%1").arg(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    void Set(const std::string& bytes) {
        Check(::ftruncate(fd_, 0) == 0, "ftruncate");
        Check(::pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
              "pwrite");
    }
    const QString& Path() const { return path_; }

private:
    int fd_;
    QString path_;
};

class CountingSink : public DictionarySink {
public:
    Lists lists;
    int messages = 0;
    void Record(PageIndex page, std::string_view entry, std::int64_t) override {
        lists[static_cast<std::size_t>(page)].emplace_back(entry);
    }
    void Problem(const LineReport& report) override {
        messages += report.problem == LineProblem::NoListForLength ? 0 : 1;
    }
};

// All that a reading gives: the lists, the reports, the messages, the result.
struct Reading {
    Lists lists;
    std::vector<std::tuple<std::int64_t, int, std::size_t, int, std::size_t>> reports;
    std::vector<QString> shown;
    bool read = false;
    bool operator==(const Reading&) const = default;
};

// Reads `path` as `options` say, the user asking for no more line messages at the
// `stopAt`-th.
Reading ReadWith(const QString& path, ReadOptions options, int stopAt) {
    Reading reading;
    options.reports = [&](const LineReport& r) {
        reading.reports.emplace_back(r.line, static_cast<int>(r.problem), r.position, r.byte,
                                     r.length);
    };
    Dictionary dictionary;
    int asked = 0;
    reading.read = ReadDictionaryFile(
        path, dictionary, [&](const QString& text) { reading.shown.push_back(text); },
        [&](const QString& text) {
            reading.shown.push_back(u"line "_qs + text);
            return ++asked != stopAt;
        },
        options);
    reading.lists = ListsOf(dictionary);
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static MemoryFile file;
    const std::string data(reinterpret_cast<const char*>(bytes), size);
    const Reference expected(data);

    // Through the file, as the editor reads it.
    file.Set(data);
    Dictionary dictionary;
    int messages = 0;
    ReadDictionaryFile(file.Path(), dictionary, [&](const QString& text) {
        Check(text == BadFormatMessage(), "only the format message");
        ++messages;
    });
    Check(messages == expected.messages, "one message per malformed line");
    const Lists loaded = ListsOf(dictionary);
    Check(loaded == expected.lists, "the records the line rules give");
    for (PageIndex page = 0; page < kPageCount; ++page) {
        for (const std::string& entry : loaded[static_cast<std::size_t>(page)]) {
            const std::string_view word = SplitEntry(entry).word;
            Check(word.size() == static_cast<std::size_t>(WordLength(page)), "word length");
            for (const char c : word) {
                Check(IsUpperLetter(static_cast<unsigned char>(c)), "upper-case word");
            }
        }
    }

    // In pieces on threads, against the reading on one.
    {
        const unsigned char last = size > 0 ? bytes[size - 1] : 0;
        ReadOptions one;
        one.threads = 1;
        one.readSize = 1 + (size > 1 ? bytes[size - 2] : 0) % 23;  // lines across many reads
        ReadOptions pieces;
        pieces.threads = 2 + last % 3;
        pieces.pieceSize = 1 + last % 17;
        const int stopAt = last % 5;
        if (last & 0x80) {
            one.maxRows = pieces.maxRows = last % 4;  // a row limit that lists reach
        }
        Check(ReadWith(file.Path(), pieces, stopAt) == ReadWith(file.Path(), one, stopAt),
              "pieces on threads read as on one thread");
    }

    // In pieces whose sizes come from the data itself.
    CountingSink sink;
    DictionaryParser parser(sink);
    std::string copy = data;
    std::size_t pos = 0;
    for (std::size_t k = 0; pos < copy.size(); ++k) {
        const std::size_t piece = std::min<std::size_t>(
            1 + static_cast<unsigned char>(data[k % data.size()]) % 13, copy.size() - pos);
        parser.Feed(copy.data() + pos, piece);
        pos += piece;
    }
    parser.Finish();
    Check(sink.messages == expected.messages && sink.lists == expected.lists,
          "pieces read as the whole");

    // Written and read back.
    // On a memory file system where there is one: syncing it costs nothing.
    char name[] = "/dev/shm/fuzz-reader-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) {
        std::snprintf(name, sizeof name, "/tmp/fuzz-reader-XXXXXX");
        fd = mkstemp(name);
    }
    Check(fd >= 0, "mkstemp");
    ::close(fd);
    const QString path = QString::fromLocal8Bit(name);
    bool failed = false;
    Check(WriteDictionaryFile(path, dictionary, [&](const QString&) { failed = true; }) && !failed,
          "the loaded dictionary saves");
    Dictionary back;
    int backMessages = 0;
    ReadDictionaryFile(path, back, [&](const QString&) { ++backMessages; });
    ::unlink(name);
    Check(backMessages == 0 && ListsOf(back) == loaded, "what was loaded reads back the same");
    return 0;
}
