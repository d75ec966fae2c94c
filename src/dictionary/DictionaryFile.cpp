#include "DictionaryFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include "Cpus.h"
#include "FilePieces.h"
#include "SafeFile.h"

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr char kEndOfData = 0x1A;
constexpr std::size_t kChunkSize = std::size_t{1} << 20;  // written at a time
// Read at a time by one thread: stays in the cache. A small file is read in smaller pieces,
// which cost a fresh process 48 fewer fresh pages; a big one in bigger, which take a quarter of
// the calls (1% of its time on one CPU).
constexpr std::size_t kReadChunk = std::size_t{1} << 18;
constexpr std::size_t kSmallReadChunk = std::size_t{1} << 16;
constexpr std::uint64_t kSmallFile = std::uint64_t{4} << 20;

// Appends the accepted records to six lists of its own and shows the messages of the
// malformed lines as they come, until the user asks for no more.
class ListsSink final : public DictionarySink {
public:
    ListsSink(const ShowInfoFn& showInfo, const ShowLineProblemFn& showLineProblem,
              std::size_t maxRows, const std::function<void(const LineReport&)>& reports)
        : showInfo_(showInfo),
          showLineProblem_(showLineProblem),
          maxRows_(maxRows),
          reports_(reports) {}

    void Record(PageIndex page, std::string_view entry, std::int64_t) override {
        WordList& list = lists[static_cast<std::size_t>(page)];
        if (static_cast<std::size_t>(list.Count()) >= maxRows_) {
            throw TooManyRows();
        }
        // An entry of the text read whole stays there; one that came together from two reads
        // (or from past the text) is copied.
        if (entry.data() >= textBegin_ && entry.data() < textEnd_) {
            list.AppendShared(text_, entry);
        } else {
            list.Append(entry);
        }
    }
    // The entries that lie in `text`, of `size` bytes, stay there.
    void KeepEntriesIn(const WordList::SharedText& text, std::size_t size) {
        text_ = text;
        textBegin_ = text.get();
        textEnd_ = text.get() + size;
    }
    void Problem(const LineReport& report) override {
        if (reports_) {
            reports_(report);
        }
        if (report.problem == LineProblem::NoListForLength) {
            return;
        }
        badHeader = badHeader || report.problem == LineProblem::BadHeader;
        if (report.problem == LineProblem::BadHeader || !showLineProblem_) {
            showInfo_(BadFormatMessage());
        } else if (tellProblems_) {
            tellProblems_ = showLineProblem_(BadFormatMessage());
        }
    }

    std::array<WordList, kPageCount> lists;
    bool badHeader = false;

private:
    const ShowInfoFn& showInfo_;
    const ShowLineProblemFn& showLineProblem_;
    const std::size_t maxRows_;
    const std::function<void(const LineReport&)>& reports_;
    bool tellProblems_ = true;
    WordList::SharedText text_;
    const char* textBegin_ = nullptr;
    const char* textEnd_ = nullptr;
};

struct Split {
    int threads = 1;
    std::size_t pieces = 1;
};

Split SplitFor(std::uint64_t size, const ReadOptions& options) {
    if (options.threads == 1 || (options.pieceSize == 0 && size < 2 * kMinReadPiece)) {
        return {};
    }
    const int threads =
        options.threads > 0 ? options.threads : std::min(UsableCpus(), kMaxReadThreads);
    if (threads <= 1) {
        return {};
    }
    if (options.pieceSize > 0) {
        const std::uint64_t pieces = (size + options.pieceSize - 1) / options.pieceSize;
        if (pieces < 2) {
            return {};
        }
        return {static_cast<int>(std::min<std::uint64_t>(threads, pieces)),
                static_cast<std::size_t>(pieces)};
    }
    const auto pieces = static_cast<int>(std::min<std::uint64_t>(threads, size / kMinReadPiece));
    return {pieces, static_cast<std::size_t>(pieces)};
}

// True when the bytes start with the header and its line end, as a file that can be read in
// pieces does.
bool StartsWithHeader(const char* data, std::size_t size) {
    return size >= 3 && static_cast<unsigned char>(data[0]) == ('O' ^ ScrambleKey) &&
           static_cast<unsigned char>(data[1]) == ('K' ^ ScrambleKey) && data[2] == '\r';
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

namespace {

// The file's line end and end-of-data mark are stored as they are, not scrambled; once a piece
// is unscrambled as a whole they read as these. No unscrambled content byte can take either
// value (it would have been stored as the raw CR or mark), so they are found as reliably.
constexpr char kLineEndUnscrambled = '\r' ^ ScrambleKey;
constexpr char kLineFeedUnscrambled = '\n' ^ ScrambleKey;
constexpr char kEndOfDataUnscrambled = kEndOfData ^ ScrambleKey;

// The upper-case letters that the 16 bytes from `data` start with (16 when all are), eight
// bytes at a time: the word of every record, without a branch a letter.
std::size_t LettersAtStart(const char* data) {
    std::uint64_t words[2];
    std::memcpy(words, data, 16);
    for (std::size_t i = 0; i < 2; ++i) {
        // A letter is 110xxxxx: these bits of each byte are 0 for letters alone, and then the
        // high bit of each byte that is no letter is set (no carry crosses a byte).
        constexpr std::uint64_t kHigh3 = 0xE0E0E0E0E0E0E0E0ULL;
        constexpr std::uint64_t kLetter = 0xC0C0C0C0C0C0C0C0ULL;
        constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
        const std::uint64_t other = (words[i] & kHigh3) ^ kLetter;
        const std::uint64_t marks = ((other & kLow7) + kLow7) | other;
        const std::uint64_t high = marks & ~kLow7;
        if (high != 0) {
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                       : std::countl_zero(high);
            return i * 8 + static_cast<std::size_t>(bit) / 8;
        }
    }
    return 16;
}

}  // namespace

void DictionaryParser::Feed(char* data, std::size_t size) {
    if (ended_ || size == 0) {
        return;  // (an empty piece may come as a null pointer, which memchr must not get)
    }
    // The whole piece at once, eight bytes at a time; from here on the line ends and the mark
    // read as their unscrambled values.
    ScrambleText(data, size);
    // Nothing after an end-of-data mark counts, so the piece ends at the first one.
    const auto* mark = static_cast<const char*>(std::memchr(data, kEndOfDataUnscrambled, size));
    const std::size_t limit = mark ? static_cast<std::size_t>(mark - data) : size;
    std::size_t pos = 0;
    if (skipLF_ && limit > 0) {
        skipLF_ = false;
        if (data[0] == kLineFeedUnscrambled) {
            pos = 1;
        }
    }
    while (pos < limit && !ended_) {
        // The line runs to the next line end.
        const auto* cr =
            static_cast<const char*>(std::memchr(data + pos, kLineEndUnscrambled, limit - pos));
        if (!cr) {
            if (!inPlace_) {
                carry_.append(data + pos, limit - pos);
            } else if (begunSize_ == 0) {
                begun_ = data + pos;
                begunSize_ = limit - pos;
            } else {
                begunSize_ += limit - pos;  // the whole piece, right after the line's start
            }
            inLine_ = true;
            if (!headerSeen_ &&
                !CouldBeHeader(inPlace_ ? std::string_view(begun_, begunSize_) : carry_)) {
                // Nothing that follows can make this the header: judge it now rather than
                // hold a first line of any length.
                LineBegun();
            }
            break;
        }
        const std::size_t end = static_cast<std::size_t>(cr - data);
        if (begunSize_ > 0) {
            // The line began in the piece before, which ends right where this one starts.
            Line(begun_, begunSize_ + end, begunSize_ + size);
            begunSize_ = 0;
        } else if (carry_.empty()) {
            Line(data + pos, end - pos, size - pos);
        } else {
            carry_.append(data + pos, end - pos);
            Line(carry_.data(), carry_.size(), carry_.size());
            carry_.clear();
        }
        inLine_ = false;
        pos = end + 1;
        if (pos == size) {
            skipLF_ = true;
        } else if (pos < limit && data[pos] == kLineFeedUnscrambled) {
            ++pos;
        }
    }
    if (mark && !ended_) {
        // The mark ends a line in progress; where a line would begin, only the header is
        // still read regardless.
        if (inLine_ || !headerSeen_) {
            LineBegun();
        }
        ended_ = true;
    }
}

void DictionaryParser::LineBegun() {
    if (begunSize_ > 0) {
        Line(begun_, begunSize_, begunSize_);
        begunSize_ = 0;
    } else {
        Line(carry_.data(), carry_.size(), carry_.size());
        carry_.clear();
    }
    inLine_ = false;
}

void DictionaryParser::SetPiecesInPlace(bool inPlace) {
    if (!inPlace && begunSize_ > 0) {
        carry_.assign(begun_, begunSize_);
        begunSize_ = 0;
    }
    inPlace_ = inPlace;
}

bool DictionaryParser::CouldBeHeader(std::string_view start) {
    return start.size() <= 2 && std::string_view("OK").substr(0, start.size()) == start;
}

void DictionaryParser::Finish() {
    if (ended_) {
        return;
    }
    if (inLine_ || !headerSeen_) {
        LineBegun();
    }
    ended_ = true;
}

void DictionaryParser::Line(char* data, std::size_t size, std::size_t readable) {
    ++lineNumber_;
    if (!headerSeen_) {
        headerSeen_ = true;
        if (std::string_view(data, size) != "OK") {
            ended_ = true;
            sink_.Problem({lineNumber_, LineProblem::BadHeader, 0, 0, 0});
        }
        return;
    }
    const std::string_view line(data, size);
    // The word's letters up to the comma, in one pass; a line whose word ends in anything else
    // is judged by whether it has a comma at all.
    std::size_t comma = readable >= 16 ? LettersAtStart(data) : 0;
    while (comma < size && IsUpperLetter(static_cast<unsigned char>(data[comma]))) {
        ++comma;
    }
    comma = std::min(comma, size);
    if (comma == size || data[comma] != ',') {
        if (line.find(',', comma) == std::string_view::npos) {
            sink_.Problem({lineNumber_, LineProblem::NoComma, 0, 0, 0});
        } else {
            sink_.Problem({lineNumber_, LineProblem::NotUpperLetter, comma,
                           static_cast<unsigned char>(data[comma]), 0});
        }
        return;
    }
    const std::optional<PageIndex> page = PageIndexForWordLength(comma);
    if (!page) {
        sink_.Problem({lineNumber_, LineProblem::NoListForLength, 0, 0, comma});
        return;
    }
    data[comma] = ';';  // the file's separator becomes the entry's
    sink_.Record(*page, line, lineNumber_);
}

int ReadThreadCount(std::uint64_t size, const ReadOptions& options) {
    return SplitFor(size, options).threads;
}

bool ReadDictionaryFile(const QString& path, Dictionary& dictionary, const ShowInfoFn& showInfo,
                        const ShowLineProblemFn& showLineProblem) {
    return ReadDictionaryFile(path, dictionary, showInfo, showLineProblem, ReadOptions());
}

bool ReadDictionaryFile(const QString& path, Dictionary& dictionary, const ShowInfoFn& showInfo,
                        const ShowLineProblemFn& showLineProblem, std::size_t maxRows) {
    ReadOptions options;
    options.maxRows = maxRows;
    return ReadDictionaryFile(path, dictionary, showInfo, showLineProblem, options);
}

bool ReadDictionaryFile(const QString& path, Dictionary& dictionary, const ShowInfoFn& showInfo,
                        const ShowLineProblemFn& showLineProblem, const ReadOptions& options) {
    if (options.fingerprint) {
        options.fingerprint->reset();
    }
#if defined(Q_OS_UNIX)
    // A save in place cut short leaves a file that is neither the old content nor the new:
    // it is never read, and the copy of its old content is named instead.
    const QByteArray name = QFile::encodeName(path);
    if (const std::optional<InterruptedSave> save = FindInterruptedSave(name)) {
        showInfo(InterruptedSaveMessage(*save));
        return false;
    }
    // The file through its descriptor alone: QFile would add nothing here but its own setup.
    const int fd = OpenRegularFile(name.constData());
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        showInfo(CannotOpenFileMessage());
        return false;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto readSome = [fd](char* into, std::size_t most) -> qint64 {
        ssize_t got;
        while ((got = ::read(fd, into, most)) < 0 && errno == EINTR) {
        }
        return got;
    };
    const auto closeFile = [fd] { ::close(fd); };
#else
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        showInfo(CannotOpenFileMessage());
        return false;
    }
    const auto size = static_cast<std::uint64_t>(file.size());
    const auto readSome = [&file](char* into, std::size_t most) {
        return file.read(into, static_cast<qint64>(most));
    };
    const auto closeFile = [&file] { file.close(); };
#endif
    const std::size_t maxRows = std::min(options.maxRows, WordList::kMaxRows);
    ListsSink sink(showInfo, showLineProblem, maxRows, options.reports);
    // The fingerprint of the bytes read, each piece hashed before the parser unscrambles it.
    std::optional<FingerprintBuilder> print;
    if (options.fingerprint) {
        print.emplace();
    }
    bool whole = true;
    try {
        DictionaryParser parser(sink);
        const auto feed = [&](char* data, std::size_t got) {
            if (print) {
                print->Add(std::string_view(data, got));
            }
            parser.Feed(data, got);
        };
        const std::size_t chunk = size < kSmallFile ? kSmallReadChunk : kReadChunk;
        std::unique_ptr<char[]> buffer;
        bool inPieces = false;
        bool atEnd = false;
        const Split split = SplitFor(size, options);
#if defined(Q_OS_UNIX)
        if (split.pieces > 1) {
            buffer.reset(new char[chunk]);
            // The first read decides, as the one reading of a file that does not start with
            // its header: such a file is judged as it comes, on this thread.
            const qint64 got = readSome(buffer.get(), chunk);
            if (got < 0) {
                whole = false;
            } else if (StartsWithHeader(buffer.get(), static_cast<std::size_t>(got))) {
                inPieces = true;
                whole = ReadInPieces(fd, size, split.pieces, split.threads, maxRows, sink.lists,
                                     sink, buffer.get(), print ? &print : nullptr);
            } else {
                feed(buffer.get(), static_cast<std::size_t>(got));
            }
        }
#endif
        if (split.pieces <= 1 && size > 0 && size < kSmallFile) {
            // A small file is read whole into memory of its own, in the same reads as a big
            // one, each fed as it comes; its entries stay where they were read, so the lists
            // copy no text and grow no blocks. One byte more than its size finds its end
            // there, or that it has grown.
            const std::size_t room = static_cast<std::size_t>(size) + 1;
            const WordList::SharedText text(new char[room]);
            sink.KeepEntriesIn(text, room);
            std::size_t used = 0;
            parser.SetPiecesInPlace(true);
            while (whole && !parser.Ended() && used < room) {
                const qint64 got = readSome(
                    text.get() + used,
                    std::min(options.readSize > 0 ? options.readSize : chunk, room - used));
                if (got < 0) {
                    whole = false;  // a part of a file must never stand for the whole
                } else if (got == 0) {
                    atEnd = true;
                } else {
                    feed(text.get() + used, static_cast<std::size_t>(got));
                    used += static_cast<std::size_t>(got);
                    continue;
                }
                break;
            }
            parser.SetPiecesInPlace(false);  // what the file has grown by comes elsewhere
        }
        while (!inPieces && !atEnd && whole && !parser.Ended()) {
            if (!buffer) {
                buffer.reset(new char[chunk]);
            }
            const qint64 got = readSome(buffer.get(), chunk);
            if (got < 0) {
                whole = false;  // a part of a file must never stand for the whole
                break;
            }
            if (got == 0) {
                break;
            }
            feed(buffer.get(), static_cast<std::size_t>(got));
        }
        if (!inPieces && whole && print && parser.Ended() && !sink.badHeader) {
            // The bytes past an end-of-data mark are not judged, but they are the file's.
            if (!buffer) {
                buffer.reset(new char[chunk]);
            }
            qint64 got;
            while ((got = readSome(buffer.get(), chunk)) > 0) {
                print->Add(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
            }
            if (got < 0) {
                print.reset();
            }
        }
        if (!inPieces && whole) {
            parser.Finish();
        }
    } catch (const std::bad_alloc&) {
        // A file too big for the memory there is: load none of it rather than a part that
        // could then be saved over the whole.
        whole = false;
    } catch (const std::length_error&) {
        whole = false;
    } catch (const TooManyRows&) {
        whole = false;
    }
    closeFile();
    if (!whole) {
        for (WordList& list : sink.lists) {
            list.Clear();
        }
        showInfo(CannotOpenFileMessage());
        return false;
    }
    for (PageIndex page = 0; page < kPageCount; ++page) {
        // The caller has emptied the lists; should it not have, no list may grow past its limit.
        const std::size_t rows =
            static_cast<std::size_t>(dictionary.Count(page)) +
            static_cast<std::size_t>(sink.lists[static_cast<std::size_t>(page)].Count());
        if (rows > WordList::kMaxRows) {
            showInfo(CannotOpenFileMessage());
            return false;
        }
    }
    try {
        for (PageIndex page = 0; page < kPageCount; ++page) {
            dictionary.List(page).AppendAll(std::move(sink.lists[static_cast<std::size_t>(page)]));
        }
    } catch (const std::bad_alloc&) {
        dictionary.ClearAll();  // none of the file rather than a part of it
        showInfo(CannotOpenFileMessage());
        return false;
    }
    if (print && !sink.badHeader) {
        *options.fingerprint = print->Value();
    }
    return !sink.badHeader;
}

namespace {

constexpr char kLineEnd[] = {static_cast<char>('\r' ^ ScrambleKey),
                             static_cast<char>('\n' ^ ScrambleKey)};

}  // namespace

void AppendFileHeader(std::string& lines) {
    lines.append("OK");
    lines.append(kLineEnd, 2);
}

void AppendFileRecord(std::string& lines, std::string_view entry) {
    const std::size_t start = lines.size();
    const std::size_t semicolon = entry.find(';');
    if (semicolon == std::string_view::npos) {
        lines.push_back(',');
        lines.append(entry);
    } else {
        lines.append(entry);
        lines[start + semicolon] = ',';
    }
    lines.append(kLineEnd, 2);
}

WriteResult WriteDictionaryFile(const QByteArray& path, const Dictionary& dictionary,
                                SafeFileWriter::Existing existing) {
    SafeFileWriter file(path, existing);
    bool ok = file.Open();
    FingerprintBuilder print;
    if (ok) {
        std::string buffer;
        buffer.reserve(kChunkSize + 4096);
        const auto writeOut = [&] {
            ScrambleText(buffer.data(), buffer.size());
            print.Add(buffer);
            ok = ok && file.Write(buffer);
            buffer.clear();
        };
        AppendFileHeader(buffer);
        for (PageIndex page = 0; page < kPageCount && ok; ++page) {
            const WordList& list = dictionary.List(page);
            for (int row = 0; row < list.Count() && ok; ++row) {
                AppendFileRecord(buffer, list.Get(row));
                if (buffer.size() >= kChunkSize) {
                    writeOut();
                }
            }
        }
        writeOut();
        ok = ok && file.Commit();
    }
    if (!ok) {
        file.Cancel();
        return {false, file.GetFailure(), file.Reason(), file.UserReason(), {}};
    }
    return {true, SafeFileWriter::Failure::None, {}, {}, *print.Value()};
}

bool WriteDictionaryFile(const QString& path, const Dictionary& dictionary,
                         const ShowInfoFn& showInfo, FileFingerprint* written) {
    const WriteResult result =
        WriteDictionaryFile(QFile::encodeName(path), dictionary, SafeFileWriter::Existing::Replace);
    if (!result.ok) {
        showInfo(result.userReason.isEmpty()
                     ? CannotCreateFileMessage()
                     : CannotCreateFileMessage() + u'\n' + result.userReason);
    } else if (written) {
        *written = result.fingerprint;
    }
    return result.ok;
}
