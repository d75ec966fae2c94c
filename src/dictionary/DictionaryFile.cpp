#include "DictionaryFile.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace {

constexpr char kEndOfData = 0x1A;
constexpr std::size_t kChunkSize = std::size_t{1} << 20;  // written at a time
constexpr std::size_t kReadChunk = std::size_t{1} << 18;  // read at a time; stays in the cache

// Appends the accepted records to six lists of its own and shows the messages of the
// malformed lines as they come.
class ListsSink final : public DictionarySink {
public:
    explicit ListsSink(const ShowInfoFn& showInfo) : showInfo_(showInfo) {}

    void Record(PageIndex page, std::string_view entry, std::int64_t) override {
        lists[static_cast<std::size_t>(page)].Append(entry);
    }
    void Problem(const LineReport& report) override {
        if (report.problem != LineProblem::NoListForLength) {
            showInfo_(BadFormatMessage());
        }
    }

    std::array<WordList, kPageCount> lists;

private:
    const ShowInfoFn& showInfo_;
};

// Makes the written bytes durable before the new file replaces the old one.
bool SyncFile(QSaveFile& file) {
#if defined(Q_OS_UNIX)
    const int fd = file.handle();
    if (fd < 0) {
        return false;
    }
#if defined(Q_OS_LINUX)
    while (::fdatasync(fd) != 0) {
#else
    while (::fsync(fd) != 0) {
#endif
        if (errno == EINTR) {
            continue;
        }
        // A file system without sync support has nothing to lose here.
        return errno == EINVAL || errno == EROFS;
    }
#else
    Q_UNUSED(file);
#endif
    return true;
}

// Makes the rename that installed the file durable.
bool SyncFolder(const QString& path) {
#if defined(Q_OS_UNIX)
    const QByteArray folder = QFile::encodeName(QFileInfo(path).canonicalPath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return true;  // nothing to sync through; the rename itself has succeeded
    }
    int result = 0;
    while ((result = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    const bool ok = result == 0 || errno != EIO;
    ::close(fd);
    return ok;
#else
    Q_UNUSED(path);
    return true;
#endif
}

}  // namespace

void ScrambleText(char* data, std::size_t size) {
    // Eight bytes at a time: this runs over every byte of every file read or written.
    constexpr std::uint64_t kKeys = 0x0101010101010101ULL * ScrambleKey;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        word ^= kKeys;
        std::memcpy(data + i, &word, 8);
    }
    for (; i < size; ++i) {
        data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) ^ ScrambleKey);
    }
}

std::string ScrambleText(std::string_view text) {
    std::string result(text);
    ScrambleText(result.data(), result.size());
    return result;
}

QString CannotCreateFileMessage() {
    return QStringLiteral("Не могу создать файл!");
}
QString CannotOpenFileMessage() {
    return QStringLiteral("Не могу открыть файл!");
}
QString BadFormatMessage() {
    return QStringLiteral("Неверный формат файла!");
}

void DictionaryParser::Feed(char* data, std::size_t size) {
    if (ended_) {
        return;
    }
    // Nothing after an end-of-data mark counts, so the piece ends at the first one.
    const auto* mark = static_cast<const char*>(std::memchr(data, kEndOfData, size));
    const std::size_t limit = mark ? static_cast<std::size_t>(mark - data) : size;
    std::size_t pos = 0;
    if (skipLF_ && limit > 0) {
        skipLF_ = false;
        if (data[0] == '\n') {
            pos = 1;
        }
    }
    while (pos < limit && !ended_) {
        // The line runs to the next CR.
        const auto* cr = static_cast<const char*>(std::memchr(data + pos, '\r', limit - pos));
        if (!cr) {
            carry_.append(data + pos, limit - pos);
            inLine_ = true;
            break;
        }
        const std::size_t end = static_cast<std::size_t>(cr - data);
        if (carry_.empty()) {
            Line(data + pos, end - pos);
        } else {
            carry_.append(data + pos, end - pos);
            Line(carry_.data(), carry_.size());
            carry_.clear();
        }
        inLine_ = false;
        pos = end + 1;
        if (pos == size) {
            skipLF_ = true;
        } else if (pos < limit && data[pos] == '\n') {
            ++pos;
        }
    }
    if (mark && !ended_) {
        // The mark ends a line in progress; where a line would begin, only the header is
        // still read regardless.
        if (inLine_ || !headerSeen_) {
            Line(carry_.data(), carry_.size());
            carry_.clear();
            inLine_ = false;
        }
        ended_ = true;
    }
}

void DictionaryParser::Finish() {
    if (ended_) {
        return;
    }
    if (inLine_ || !headerSeen_) {
        Line(carry_.data(), carry_.size());
        carry_.clear();
        inLine_ = false;
    }
    ended_ = true;
}

void DictionaryParser::Line(char* data, std::size_t size) {
    ++lineNumber_;
    ScrambleText(data, size);
    if (!headerSeen_) {
        headerSeen_ = true;
        if (std::string_view(data, size) != "OK") {
            ended_ = true;
            sink_.Problem({lineNumber_, LineProblem::BadHeader, 0, 0, 0});
        }
        return;
    }
    const std::string_view line(data, size);
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
        sink_.Problem({lineNumber_, LineProblem::NoComma, 0, 0, 0});
        return;
    }
    for (std::size_t i = 0; i < comma; ++i) {
        const auto code = static_cast<unsigned char>(data[i]);
        if (!IsUpperLetter(code)) {
            sink_.Problem({lineNumber_, LineProblem::NotUpperLetter, i, code, 0});
            return;
        }
    }
    const std::optional<PageIndex> page = PageIndexForWordLength(comma);
    if (!page) {
        sink_.Problem({lineNumber_, LineProblem::NoListForLength, 0, 0, comma});
        return;
    }
    data[comma] = ';';  // the file's separator becomes the entry's
    sink_.Record(*page, line, lineNumber_);
}

void ReadDictionaryFile(const QString& path, Dictionary& dictionary, const ShowInfoFn& showInfo) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        showInfo(CannotOpenFileMessage());
        return;
    }
    ListsSink sink(showInfo);
    try {
        DictionaryParser parser(sink);
        const std::unique_ptr<char[]> buffer(new char[kReadChunk]);
        while (!parser.Ended()) {
            const qint64 got = file.read(buffer.get(), static_cast<qint64>(kReadChunk));
            if (got <= 0) {
                break;  // the end, or a read error, which ends the data the same way
            }
            parser.Feed(buffer.get(), static_cast<std::size_t>(got));
        }
        parser.Finish();
    } catch (const std::bad_alloc&) {
        // A file too big for the memory there is: load none of it rather than a part that
        // could then be saved over the whole.
        for (WordList& list : sink.lists) {
            list.Clear();
        }
        showInfo(CannotOpenFileMessage());
        return;
    }
    file.close();
    for (PageIndex page = 0; page < kPageCount; ++page) {
        dictionary.List(page).AppendAll(std::move(sink.lists[static_cast<std::size_t>(page)]));
    }
}

bool WriteDictionaryFile(const QString& path, const Dictionary& dictionary,
                         const ShowInfoFn& showInfo) {
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    // Unbuffered: every byte goes through our checked write() calls, none through a flush
    // inside commit() whose failure it would not report.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (ok) {
        std::string buffer;
        buffer.reserve(kChunkSize + 4096);
        // Lines are gathered with their line ends stored pre-scrambled, so that one pass of
        // ScrambleText over the whole chunk scrambles the text and restores CR LF.
        const char lineEnd[] = {static_cast<char>('\r' ^ ScrambleKey),
                                static_cast<char>('\n' ^ ScrambleKey)};
        const auto writeOut = [&] {
            ScrambleText(buffer.data(), buffer.size());
            if (ok && !buffer.empty()) {
                const auto size = static_cast<qint64>(buffer.size());
                ok = file.write(buffer.data(), size) == size;
            }
            buffer.clear();
        };
        buffer.append("OK");
        buffer.append(lineEnd, 2);
        for (PageIndex page = 0; page < kPageCount && ok; ++page) {
            const WordList& list = dictionary.List(page);
            for (int row = 0; row < list.Count() && ok; ++row) {
                // The record is the entry with its first ";" turned into ","; an entry without
                // one is an empty word and a hint.
                const std::string_view entry = list.Get(row);
                const std::size_t start = buffer.size();
                const std::size_t semicolon = entry.find(';');
                if (semicolon == std::string_view::npos) {
                    buffer.push_back(',');
                    buffer.append(entry);
                } else {
                    buffer.append(entry);
                    buffer[start + semicolon] = ',';
                }
                buffer.append(lineEnd, 2);
                if (buffer.size() >= kChunkSize) {
                    writeOut();
                }
            }
        }
        writeOut();
        ok = ok && SyncFile(file);
        if (!ok) {
            file.cancelWriting();
        }
        ok = file.commit() && ok;
        ok = ok && file.error() == QFileDevice::NoError;
        ok = ok && SyncFolder(path);
    }
    if (!ok) {
        showInfo(CannotCreateFileMessage());
    }
    return ok;
}
