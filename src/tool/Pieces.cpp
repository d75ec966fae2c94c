#include "Pieces.h"

#include <algorithm>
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
        free_.push_back(std::move(owned));
    }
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

DictionaryPieces::DictionaryPieces(Input& input, std::size_t pieceBytes)
    : ChunkedReader(input, pieceBytes, std::clamp(pieceBytes, std::size_t{64} << 10, kReadChunk)) {}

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
    if (!started_) {
        started_ = true;
        while (end_ < sizeof kHeader && !eof_) {
            if (!Read()) {
                done_ = true;
                return std::nullopt;
            }
        }
        if (end_ < sizeof kHeader || std::memcmp(Data(), kHeader, sizeof kHeader) != 0) {
            // The first line is not the header, or the data ends with it: nothing after it
            // counts, and nothing more is read.
            done_ = true;
            return Cut(end_);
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
            done_ = true;
            if (pos_ == end_) {
                return std::nullopt;
            }
            return Cut(end_);
        }
        if (!Read()) {
            done_ = true;
            return std::nullopt;
        }
    }
}

void ParseDictionaryPiece(Piece& piece, DictionarySink& sink) {
    DictionaryParser parser(sink);
    if (!piece.first) {
        char header[] = {kHeader[0], kHeader[1], '\r', '\n'};
        parser.Feed(header, sizeof header);
    }
    parser.Feed(piece.data, piece.size);
    parser.Finish();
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
            done_ = true;
            if (pos_ == end_) {
                return std::nullopt;
            }
            return Cut(end_);
        }
        if (!ReadMore()) {
            done_ = true;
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
