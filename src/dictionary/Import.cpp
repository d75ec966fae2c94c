/*
 * Turns a file on disk into word lists, one per page, and writes a dictionary's lists back out as
 * text. ImportDictionaryFile loads all the bytes first, then looks at how they start to choose
 * between the dictionary parser, whose records reach the result through a sink, and the text
 * reader. A cancel or an overflow ends as an exception caught there, and an empty result replaces
 * the half-filled one. Export passes page after page through one buffer to a SafeFileWriter, and
 * Commit must follow the last write.
 */
#include "Import.h"

#include <cstring>
#include <new>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include "SafeFile.h"

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

// Also the size of the pieces fed to the parser, so it sets how often `cancelled` is asked in both
// loops.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

// The reading stopped: by the caller, or for the memory or a list.
struct Cancelled {};
struct TooBig {};

// A dictionary's records into lists, its malformed lines as Open tells them.
class ImportSink final : public DictionarySink {
public:
    // Holds a reference and fills the result while the parser runs, so the result must outlive the
    // sink.
    explicit ImportSink(FileImport& result) : result_(result) {}
    void Record(PageIndex page, std::string_view entry, std::int64_t) override {
        WordList& list = result_.pages[static_cast<std::size_t>(page)];
        // Tested before the append, so a list may reach kMaxRows rows but not pass it. Rows
        // already added go away with the discarded result.
        if (static_cast<std::size_t>(list.Count()) >= WordList::kMaxRows) {
            throw TooBig();
        }
        list.Append(entry);
    }
    void Problem(const LineReport& report) override {
        if (report.problem != LineProblem::NoListForLength) {
            result_.malformed.push_back(report);
        }
    }

private:
    FileImport& result_;
};

// The first line of a dictionary is "OK" scrambled, ended by CR, the end-of-data mark or the
// file's end: what DictionaryParser takes for the header.
bool IsDictionaryFile(std::string_view bytes) {
    const std::string header = ScrambleText("OK");
    // substr clips to what is there, so an empty or one-byte file compares unequal, and bytes[2]
    // is read only when a third byte exists. The header followed directly by '\n' doesn't match,
    // and such a file is taken for text.
    return bytes.substr(0, 2) == header &&
           (bytes.size() == 2 || bytes[2] == '\r' || bytes[2] == '\x1A');
}

// The whole file, or nothing when it can't be opened or read (or the caller stopped it).
std::optional<std::string> ReadWholeFile(const QString& path, const ImportControl& control) {
    QFile file;
#if defined(Q_OS_UNIX)
    const int fd = OpenRegularFile(QFile::encodeName(path).constData());
    if (fd < 0 ||
        !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        // The descriptor becomes the QFile's to close only through a successful open; after a
        // failed one it is still ours and would leak.
        if (fd >= 0 && !file.isOpen()) {
            ::close(fd);
        }
        return std::nullopt;
    }
#else
    file.setFileName(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return std::nullopt;
    }
#endif
    // A first guess, used to reserve memory and scale the progress; the loop ends on a read of 0
    // bytes, not on reaching this size.
    const qint64 expected = file.size();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::max<qint64>(expected, 0)));
    for (;;) {
        if (control.cancelled && control.cancelled()) {
            // Thrown rather than returned as nothing, which already means a failed read: that gets
            // a message, a cancel gets none.
            throw Cancelled();
        }
        const std::size_t at = bytes.size();
        // A file that grows as it is read is read to its end all the same.
        bytes.resize(at + kReadChunk);
        const qint64 got = file.read(bytes.data() + at, static_cast<qint64>(kReadChunk));
        if (got < 0) {
            return std::nullopt;  // a part of a file must never stand for the whole
        }
        // Cut back to the bytes that came, or a short read would leave zero bytes in the middle.
        bytes.resize(at + static_cast<std::size_t>(got));
        if (got == 0) {
            break;
        }
        if (control.progress && expected > 0) {
            // Capped for a file that grew: 3 MiB read of an expected 4 gives 0.375, and 5 MiB
            // still gives 0.5.
            control.progress(0.5 * std::min(1.0, static_cast<double>(bytes.size()) /
                                                     static_cast<double>(expected)));
        }
    }
    return bytes;
}

void ReadDictionary(std::string& bytes, const ImportControl& control, FileImport& result) {
    ImportSink sink(result);
    DictionaryParser parser(sink);
    for (std::size_t at = 0; at < bytes.size() && !parser.Ended(); at += kReadChunk) {
        if (control.cancelled && control.cancelled()) {
            throw Cancelled();
        }
        parser.Feed(bytes.data() + at, std::min(kReadChunk, bytes.size() - at));
        if (control.progress) {
            // `at` is where the piece just fed began: 2.5 MiB gives 0.5, 0.7 and 0.9, and
            // ImportDictionaryFile reports the closing 1.0.
            control.progress(0.5 +
                             0.5 * static_cast<double>(at) / static_cast<double>(bytes.size()));
        }
    }
    parser.Finish();
}

// Starts from a fresh FileImport, so no partial lists get out. A cancelled import has an empty
// `failure`, so callers must look at `cancelled` too.
FileImport Failed(QString failure, bool cancelled = false) {
    FileImport result;
    result.failure = std::move(failure);
    result.cancelled = cancelled;
    return result;
}

}  // namespace

QString NotTextMessage(const QString& fileName) {
    return QStringLiteral("Файл «%1» — не текст в UTF-8 и не текст в Windows-1251.").arg(fileName);
}

QString LineReportMessageRu(const QString& fileName, const LineReport& report) {
    QString text;
    switch (report.problem) {
        case LineProblem::BadHeader:
            text = QStringLiteral("первая строка — не заголовок «OK»; дальше ничего не прочитано");
            break;
        case LineProblem::NoComma:
            text = QStringLiteral("нет запятой между словом и подсказкой");
            break;
        case LineProblem::NotUpperLetter:
            text =
                QStringLiteral("символ %1 слова, %2, — не прописная буква")
                    .arg(QString::number(report.position + 1), DescribeCp1251CodeRu(report.byte));
            break;
        case LineProblem::NoListForLength: {
            TextLineProblem problem;
            problem.reason = TextLineReason::WordLengthWithoutList;
            problem.length = report.length;
            text = TextLineProblemTextRu(problem);
            break;
        }
    }
    return fileName + u':' + QString::number(report.line) + QStringLiteral(": ") + text;
}

FileImport ImportDictionaryFile(const QString& path, const ImportControl& control,
                                std::optional<TextEncoding> encoding, bool yoAsYe) {
    try {
        std::optional<std::string> bytes = ReadWholeFile(path, control);
        if (!bytes) {
            return Failed(CannotOpenFileMessage());
        }
        FileImport result;
        if (IsDictionaryFile(*bytes)) {
            result.dictionaryFile = true;
            ReadDictionary(*bytes, control, result);
        } else {
            // A named encoding skips detection, so the "not text" failure arises only when the
            // caller named none.
            result.encoding = encoding ? encoding : DetectTextEncoding(*bytes);
            if (!result.encoding) {
                return Failed(NotTextMessage(QFileInfo(path).fileName()));
            }
            const double size = static_cast<double>(bytes->size());
            std::optional<TextImport> text =
                ImportText(*bytes, {*result.encoding, yoAsYe}, [&](std::size_t done) {
                    if (control.cancelled && control.cancelled()) {
                        return false;
                    }
                    if (control.progress) {
                        control.progress(0.5 + 0.5 * static_cast<double>(done) / size);
                    }
                    return true;
                });
            if (!text) {
                // The callback's false makes ImportText return nothing, which becomes the same
                // exception as a cancel while reading.
                throw Cancelled();
            }
            result.pages = std::move(text->pages);
            result.refused = std::move(text->refused);
        }
        if (control.progress) {
            control.progress(1.0);
        }
        return result;
    } catch (const Cancelled&) {
        return Failed({}, true);
    } catch (const TooBig&) {
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Too much for the memory or a list: none of it rather than a part.
    return Failed(CannotOpenFileMessage());
}

QString ExportDictionaryText(const QString& path, const Dictionary& dictionary,
                             TextEncoding encoding) {
    SafeFileWriter file(QFile::encodeName(path), SafeFileWriter::Existing::Replace);
    bool ok = file.Open();
    try {
        // A chunk at a time, as tvgtool's dump writes: a big dictionary is never held twice.
        std::string buffer;
        for (PageIndex page = 0; page < kPageCount && ok; ++page) {
            // The callback can't stop ForEach, so after a failed write the page's other entries
            // are visited but skipped.
            dictionary.List(page).ForEach([&](int, std::string_view entry) {
                if (ok) {
                    AppendTextLine(entry, encoding, buffer);
                    // Checked after the append, so the buffer can pass kWriteChunk by part of a
                    // line.
                    if (buffer.size() >= kWriteChunk) {
                        ok = file.Write(buffer);
                        buffer.clear();
                    }
                }
            });
        }
        // Writes what is left below a full chunk; an empty dictionary writes nothing and still
        // commits an empty file. After any failed write Commit is not reached.
        ok = ok && file.Write(buffer) && file.Commit();
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        file.Cancel();
        return CannotCreateFileMessage();
    }
    return {};
}
