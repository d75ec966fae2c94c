#include "DictionaryFile.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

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
constexpr std::size_t kChunkSize = std::size_t{1} << 20;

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
    while (::fdatasync(fd) != 0) {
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
    for (std::size_t i = 0; i < size; ++i) {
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
    std::size_t pos = 0;
    while (pos < size && !ended_) {
        if (skipLF_) {
            skipLF_ = false;
            if (data[pos] == '\n') {
                ++pos;
                continue;
            }
        }
        // The line runs to the first CR or end-of-data mark.
        const std::size_t rest = size - pos;
        const auto* cr = static_cast<const char*>(std::memchr(data + pos, '\r', rest));
        const std::size_t scan = cr ? static_cast<std::size_t>(cr - (data + pos)) : rest;
        const auto* eod = static_cast<const char*>(std::memchr(data + pos, kEndOfData, scan));
        const std::size_t length = eod ? static_cast<std::size_t>(eod - (data + pos)) : scan;
        if (!eod && !cr) {
            carry_.append(data + pos, length);
            inLine_ = true;
            return;
        }
        const std::size_t end = pos + length;
        if (eod && length == 0 && !inLine_) {
            // End of data where a line would begin; only the header is read regardless.
            if (!headerSeen_) {
                Line(data + pos, 0);
            }
            ended_ = true;
            return;
        }
        if (carry_.empty()) {
            Line(data + pos, length);
        } else {
            carry_.append(data + pos, length);
            Line(carry_.data(), carry_.size());
            carry_.clear();
        }
        inLine_ = false;
        if (eod) {
            ended_ = true;
            return;
        }
        pos = end + 1;
        if (pos == size) {
            skipLF_ = true;
        } else if (data[pos] == '\n') {
            ++pos;
        }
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
    DictionaryParser parser(sink);
    std::vector<char> buffer(kChunkSize);
    while (!parser.Ended()) {
        const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got <= 0) {
            break;  // the end, or a read error, which ends the data the same way
        }
        parser.Feed(buffer.data(), static_cast<std::size_t>(got));
    }
    parser.Finish();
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
        const auto writeOut = [&] {
            if (ok && !buffer.empty()) {
                const auto size = static_cast<qint64>(buffer.size());
                ok = file.write(buffer.data(), size) == size;
            }
            buffer.clear();
        };
        // Appends one scrambled line made of the given pieces, then CR LF.
        const auto addLine = [&](std::initializer_list<std::string_view> pieces) {
            const std::size_t start = buffer.size();
            for (const std::string_view piece : pieces) {
                buffer.append(piece);
            }
            ScrambleText(buffer.data() + start, buffer.size() - start);
            buffer.append("\r\n");
            if (buffer.size() >= kChunkSize) {
                writeOut();
            }
        };
        addLine({"OK"});
        for (PageIndex page = 0; page < kPageCount && ok; ++page) {
            const WordList& list = dictionary.List(page);
            for (int row = 0; row < list.Count() && ok; ++row) {
                const SplitWord split = SplitEntry(list.Get(row));
                addLine({split.word, ",", split.hint});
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
