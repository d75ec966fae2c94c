// libFuzzer target for the journal's reader. Besides not crashing, whatever the bytes, each read
// as given and again with every record's checks made right (so that the payloads' own lengths,
// kinds, pages and rows are what gets tried, not only the checks):
// - what was read is exactly what the writer writes for that base and those steps, byte for
//   byte, through the bytes it says it read; the problem is empty exactly when that is all;
// - any shorter piece of the bytes reads as a prefix of the same steps;
// - written by a JournalWriter, the base and steps give the same bytes again.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Journal.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

std::uint32_t Load32(const std::string& bytes, std::size_t pos) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)]);
    }
    return value;
}

void Store32(std::string& bytes, std::size_t pos, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[pos + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    }
}

// The bytes with the length check and the CRC of every record that fits made right.
std::string WithChecksMadeRight(std::string bytes) {
    for (std::size_t pos = 12; pos + 8 <= bytes.size();) {
        const std::uint32_t length = Load32(bytes, pos);
        Store32(bytes, pos + 4, Crc32c(std::string_view(bytes).substr(pos, 4)));
        if (bytes.size() - pos - 8 < std::uint64_t{length} + 4) {
            break;
        }
        Store32(bytes, pos + 8 + length, Crc32c(std::string_view(bytes).substr(pos + 8, length)));
        pos += 12 + std::size_t{length};
    }
    return bytes;
}

std::string Encoded(const JournalContents& contents) {
    const std::optional<std::string> header = JournalHeaderBytes(contents.base);
    Check(header.has_value(), "a base read can be written");
    std::string bytes = *header;
    for (const JournalStep& step : contents.steps) {
        const std::optional<std::string> record = JournalStepBytes(step);
        Check(record.has_value(), "a step read can be written");
        bytes += *record;
    }
    return bytes;
}

// One writer for the whole run, in a folder of its own on a memory file system where there is
// one (syncing it costs nothing), removed at exit.
struct Scratch {
    Scratch() {
        char name[] = "/dev/shm/fuzz-journal-XXXXXX";
        char fallback[] = "/tmp/fuzz-journal-XXXXXX";
        const char* made = ::mkdtemp(name);
        made = made ? made : ::mkdtemp(fallback);
        Check(made != nullptr, "mkdtemp");
        folder = made;
        writer.emplace(folder);
    }
    ~Scratch() {
        writer->Remove();
        ::rmdir(folder.constData());
    }
    QByteArray folder;
    std::optional<JournalWriter> writer;
};

void CheckReading(const std::string& data) {
    QString problem;
    JournalFault fault = JournalFault::None;
    const std::optional<JournalContents> contents = ReadJournal(data, &problem, &fault);
    if (!contents) {
        Check(fault != JournalFault::None && fault != JournalFault::LastRecordCut &&
                  fault != JournalFault::Damaged && !problem.isEmpty(),
              "a journal not read says why");
        return;
    }
    Check(fault == contents->fault && problem == contents->problem, "one fault, one text");
    Check(
        contents->wholeBytes >= 0 && contents->wholeBytes <= static_cast<std::int64_t>(data.size()),
        "whole bytes within the bytes");
    const std::string read = data.substr(0, static_cast<std::size_t>(contents->wholeBytes));
    Check(Encoded(*contents) == read, "what was read is what the writer writes");
    Check(problem.isEmpty() == (read.size() == data.size()), "a problem exactly when left out");
    Check(problem.isEmpty() == (fault == JournalFault::None), "no fault exactly when all read");

    // A shorter piece, its length from the data itself.
    const std::size_t header = JournalHeaderBytes(contents->base)->size();
    if (data.size() > header) {
        const std::size_t cut = header + HashBytes(data) % (data.size() - header);
        const std::optional<JournalContents> piece =
            ReadJournal(std::string_view(data).substr(0, cut));
        Check(piece && piece->base == contents->base, "a piece has the same base");
        Check(piece->steps.size() <= contents->steps.size() &&
                  std::equal(piece->steps.begin(), piece->steps.end(), contents->steps.begin()),
              "a piece reads as a prefix of the steps");
    }

    // Through the writer.
    static Scratch scratch;
    JournalWriter& writer = *scratch.writer;
    Check(writer.Start(contents->base), "the writer starts from a base read");
    for (const JournalStep& step : contents->steps) {
        Check(writer.Append(step), "the writer appends a step read");
    }
    std::ifstream in(writer.Path().toStdString(), std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Check(written == read, "the writer writes the bytes read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string data(reinterpret_cast<const char*>(bytes), size);
    CheckReading(data);
    const std::string repaired = WithChecksMadeRight(data);
    if (repaired != data) {
        CheckReading(repaired);
    }
    return 0;
}
