#include "Pieces.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tvgtool {

std::shared_ptr<Chunk> ChunkStore::Take(std::size_t capacity) {
    std::unique_ptr<Chunk> chunk;
    if (capacity <= usualBytes_) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!free_.empty()) {
            chunk = std::move(free_.back());
            free_.pop_back();
        }
        capacity = usualBytes_;
    }
    if (!chunk) {
        chunk = std::make_unique<Chunk>();
        chunk->bytes = std::make_unique_for_overwrite<char[]>(capacity);
        chunk->capacity = capacity;
    }
    std::shared_ptr<Chunk> shared(chunk.get(),
                                  [store = shared_from_this()](Chunk* c) { store->Give(c); });
    chunk.release();
    return shared;
}

void ChunkStore::Give(Chunk* chunk) {
    std::unique_ptr<Chunk> owned(chunk);
    if (chunk->capacity == usualBytes_) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!drained_) {
            free_.push_back(std::move(owned));
        }
    }
}

void ChunkStore::Drain() {
    std::vector<std::unique_ptr<Chunk>> chunks;
    const std::lock_guard<std::mutex> lock(mutex_);
    drained_ = true;
    chunks.swap(free_);
}

ChunkedReader::ChunkedReader(Input& input, std::size_t pieceBytes, std::size_t readBytes)
    : input_(input),
      pieceBytes_(std::max<std::size_t>(pieceBytes, 1)),
      readBytes_(readBytes),
      store_(std::make_shared<ChunkStore>(2 * readBytes)) {}

bool ChunkedReader::ReadMore() {
    if (!chunk_ || chunk_->capacity - end_ < readBytes_) {
        // The bytes not yet cut move to the start of another chunk; a line longer than a
        // chunk makes room for twice its length, so that it is copied only so often.
        const std::size_t carry = end_ - pos_;
        const std::size_t wanted = carry + readBytes_;
        std::shared_ptr<Chunk> next =
            store_->Take(wanted <= store_->UsualBytes() ? wanted : 2 * carry + readBytes_);
        if (carry > 0) {
            std::memcpy(next->bytes.get(), Data() + pos_, carry);
        }
        scan_ -= pos_;
        lineStart_ -= std::min(lineStart_, pos_);
        pos_ = 0;
        end_ = carry;
        chunk_ = std::move(next);
    }
    const ssize_t got = input_.Read(Data() + end_, readBytes_);
    if (got < 0) {
        failed_ = true;
        return false;
    }
    newAt_ = end_;
    end_ += static_cast<std::size_t>(got);
    eof_ = got == 0;
    return true;
}

void ChunkedReader::Done() {
    done_ = true;
    chunk_.reset();
    store_->Drain();
}

std::optional<Piece> ChunkedReader::CutTheRest() {
    std::optional<Piece> piece;
    if (pos_ < end_) {
        piece = Cut(end_);
    }
    Done();
    return piece;
}

Piece ChunkedReader::Cut(std::size_t end) {
    Piece piece{chunk_, Data() + pos_, end - pos_, pieces_ == 0};
    ++pieces_;
    pos_ = end;
    scan_ = std::max(scan_, end);
    return piece;
}

namespace {

constexpr char kEndOfData = 0x1A;
// The header's bytes as the file holds them.
constexpr char kHeader[] = {'O' ^ ScrambleKey, 'K' ^ ScrambleKey, '\r'};

}  // namespace

DictionaryPieces::DictionaryPieces(Input& input, std::size_t pieceBytes, const WorkerPool& pool)
    : ChunkedReader(input, pieceBytes, std::clamp<std::size_t>(pieceBytes, 1, kReadChunk)),
      rooms_(pool) {
    // Standard input is read from where it stands, and read on as ever, whatever it is.
    const std::optional<std::size_t> size = input.RegularSize();
    if (size && !IsStandardStream(input.Name())) {
        blocks_ = std::max<std::uint64_t>(1, (*size + pieceBytes_ - 1) / pieceBytes_);
    }
}

bool DictionaryPieces::Read() {
    if (!ReadMore()) {
        return false;
    }
    // Nothing after an end-of-data mark is data, and nothing after it is read.
    if (const void* mark = std::memchr(Data() + newAt_, kEndOfData, end_ - newAt_)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(mark) - Data());
        eof_ = true;
    }
    // An LF right after the CR that ended the last piece ends the same line.
    if (pendingLF_ && (end_ > newAt_ || eof_)) {
        pendingLF_ = false;
        if (end_ > pos_ && Data()[pos_] == '\n') {
            ++pos_;
            scan_ = std::max(scan_, pos_);
        }
    }
    return true;
}

std::optional<Piece> DictionaryPieces::Next() {
    if (done_) {
        return std::nullopt;
    }
    if (blocks_ > 0) {
        Piece piece;
        piece.first = pieces_ == 0;
        piece.fd = input_.Descriptor();
        piece.rooms = &rooms_;
        piece.blockBegin = static_cast<std::uint64_t>(pieces_) * pieceBytes_;
        piece.blockEnd = piece.blockBegin + pieceBytes_;
        piece.lastBlock = static_cast<std::uint64_t>(++pieces_) == blocks_;
        done_ = piece.lastBlock;
        return piece;
    }
    if (!started_) {
        started_ = true;
        while (end_ < sizeof kHeader && !eof_) {
            if (!Read()) {
                Done();
                return std::nullopt;
            }
        }
        if (end_ < sizeof kHeader || std::memcmp(Data(), kHeader, sizeof kHeader) != 0) {
            // The first line is not the header, or the data ends with it: nothing after it
            // counts, and nothing more is read.
            Piece piece = Cut(end_);
            Done();
            return piece;
        }
    }
    for (;;) {
        const std::size_t from = std::max(scan_, pos_ + pieceBytes_ - 1);
        if (from < end_) {
            if (const void* cr = std::memchr(Data() + from, '\r', end_ - from)) {
                std::size_t cut =
                    static_cast<std::size_t>(static_cast<const char*>(cr) - Data()) + 1;
                if (cut < end_) {
                    cut += Data()[cut] == '\n' ? 1 : 0;
                } else if (!eof_) {
                    pendingLF_ = true;
                }
                return Cut(cut);
            }
            scan_ = end_;
        }
        if (eof_) {
            return CutTheRest();
        }
        if (!Read()) {
            Done();
            return std::nullopt;
        }
    }
}

namespace {

// The bytes of a file from `from` on, read as far as they are asked for, into room of the
// thread's own that the next block's reading takes again.
class BlockBytes {
public:
    // Reads `unit` bytes at least at a time into `room`: the first read takes the block and the
    // start of the line after it.
    BlockBytes(BlockRoom& room, int fd, std::uint64_t from, std::size_t unit)
        : room_(room), fd_(fd), from_(from), unit_(unit) {}

    // Whether the byte at `at` is there, reading up to it (and a piece more) where it is not
    // yet; false also after a read error.
    bool Has(std::uint64_t at) {
        while (at >= from_ + have_ && !eof_ && error_ == 0) {
            ReadMore(at + 1 - from_ - have_);
        }
        return at < from_ + have_;
    }
    char At(std::uint64_t at) const { return room_.bytes[at - from_]; }
    // Where the file ended, once a read found its end.
    std::optional<std::uint64_t> End() const {
        return eof_ ? std::optional<std::uint64_t>(from_ + have_) : std::nullopt;
    }
    int Error() const { return error_; }
    // The first CR from `at` on and before `limit`, or nothing.
    std::optional<std::uint64_t> FindCR(std::uint64_t at, std::uint64_t limit) {
        while (at < limit && Has(at)) {
            const std::uint64_t end = std::min(limit, from_ + have_);
            if (const void* cr = std::memchr(room_.bytes.get() + (at - from_), '\r', end - at)) {
                return from_ +
                       static_cast<std::uint64_t>(static_cast<const char*>(cr) - room_.bytes.get());
            }
            at = end;
        }
        return std::nullopt;
    }
    char* Data(std::uint64_t at) const { return room_.bytes.get() + (at - from_); }
    // Reads to the file's end; where that is (where the bytes read end, after a read error).
    std::uint64_t ReadToEnd() {
        while (!eof_ && error_ == 0) {
            ReadMore(std::max(unit_, kReadChunk));
        }
        return from_ + have_;
    }

private:
    void ReadMore(std::uint64_t least) {
        // The first read takes the block, any later one what the last line needs, a bit at a
        // time; the room grows to twice only for a line longer than that.
        constexpr std::size_t kMore = std::size_t{16} << 10;
        const std::size_t want =
            static_cast<std::size_t>(std::max<std::uint64_t>(least, have_ == 0 ? unit_ : kMore));
        if (room_.capacity - have_ < want) {
            const std::size_t capacity =
                have_ == 0 ? want + kMore : std::max(2 * room_.capacity, have_ + want);
            auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
            if (have_ > 0) {
                std::memcpy(bytes.get(), room_.bytes.get(), have_);
            }
            room_.bytes = std::move(bytes);
            room_.capacity = capacity;
        }
        const ssize_t got = RetryOnSignal([&] {
            return ::pread(fd_, room_.bytes.get() + have_, want, static_cast<off_t>(from_ + have_));
        });
        if (got < 0) {
            error_ = errno;
        } else if (got == 0) {
            eof_ = true;
        } else {
            have_ += static_cast<std::size_t>(got);
        }
    }

    BlockRoom& room_;
    int fd_;
    std::uint64_t from_;
    std::size_t unit_;
    std::size_t have_ = 0;
    bool eof_ = false;
    int error_ = 0;
};

// The first line start from `at` on and no later than `limit` (a line starts after a CR, and
// after the LF right after it; the file's end counts as one), or nothing. `bytes` holds the
// two bytes before `at`, where there are such.
std::optional<std::uint64_t> FirstLineStart(BlockBytes& bytes, std::uint64_t at,
                                            std::uint64_t limit) {
    for (std::uint64_t from = at >= 2 ? at - 2 : 0;;) {
        const std::optional<std::uint64_t> cr = bytes.FindCR(from, limit);
        if (!cr) {
            const std::optional<std::uint64_t> end = bytes.End();
            if (bytes.Error() == 0 && end && *end >= at && *end <= limit) {
                return end;
            }
            return std::nullopt;
        }
        std::uint64_t start = *cr + 1;
        if (bytes.Has(start) && bytes.At(start) == '\n') {
            ++start;
        }
        if (bytes.Error() != 0) {
            return std::nullopt;
        }
        if (start >= at) {
            return start <= limit ? std::optional<std::uint64_t>(start) : std::nullopt;
        }
        from = *cr + 1;
    }
}

}  // namespace

int LoadPiece(Piece& piece) {
    if (piece.fd < 0) {
        return 0;
    }
    const std::uint64_t begin = piece.blockBegin;
    const std::uint64_t from = begin >= 2 ? begin - 2 : 0;
    BlockBytes bytes(piece.rooms->Mine(), piece.fd, from,
                     static_cast<std::size_t>(
                         std::min<std::uint64_t>(piece.blockEnd - from + 4096, kReadChunk)));
    constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};
    std::uint64_t start = begin, end = begin;
    if (piece.first && !(bytes.Has(sizeof kHeader - 1) &&
                         std::memcmp(bytes.Data(0), kHeader, sizeof kHeader) == 0)) {
        // No header and its CR: those bytes judge the first line as a reading from the start
        // would, and nothing after it is read.
        end = std::min<std::uint64_t>(sizeof kHeader, bytes.End().value_or(kNoLimit));
    } else if (const std::optional<std::uint64_t> first =
                   piece.first ? begin : FirstLineStart(bytes, begin, piece.blockEnd)) {
        start = *first;
        end = piece.lastBlock ? bytes.ReadToEnd()
                              : FirstLineStart(bytes, piece.blockEnd, kNoLimit).value_or(start);
        end = std::max(start, end);
    }
    if (bytes.Error() != 0) {
        return bytes.Error();
    }
    piece.data = end > start ? bytes.Data(start) : nullptr;
    piece.size = static_cast<std::size_t>(end - start);
    return 0;
}

bool ParseDictionaryPiece(Piece& piece, DictionarySink& sink) {
    DictionaryParser parser(sink);
    if (!piece.first) {
        char header[] = {kHeader[0], kHeader[1], '\r', '\n'};
        parser.Feed(header, sizeof header);
    }
    if (piece.size > 0) {
        parser.Feed(piece.data, piece.size);
    }
    const bool ended = parser.Ended();
    parser.Finish();
    return ended;
}

std::optional<Piece> TextPieces::Next() {
    for (;;) {
        if (done_) {
            return std::nullopt;
        }
        const std::size_t from = std::max(scan_, pos_ + pieceBytes_ - 1);
        if (from < end_) {
            if (const void* lf = std::memchr(Data() + from, '\n', end_ - from)) {
                return Cut(static_cast<std::size_t>(static_cast<const char*>(lf) - Data()) + 1);
            }
            scan_ = end_;
        }
        if (eof_) {
            return CutTheRest();
        }
        if (!ReadMore()) {
            Done();
            return std::nullopt;
        }
        // Only the new bytes are searched: a long line is not scanned again at each read.
        if (const void* lf = ::memrchr(Data() + newAt_, '\n', end_ - newAt_)) {
            lineStart_ = static_cast<std::size_t>(static_cast<const char*>(lf) - Data()) + 1;
        }
        if (end_ - lineStart_ > kMaxTextLine) {
            // The lines before it are read; the line's start is judged no more than the rest.
            tooLong_ = true;
            end_ = lineStart_;
            scan_ = std::min(scan_, end_);
            eof_ = true;
        }
    }
}

}  // namespace tvgtool
