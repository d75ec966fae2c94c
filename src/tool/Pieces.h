#pragma once

// A command's input cut into pieces of whole lines as it is read, so that threads can work on
// the pieces side by side and their results be taken back in the input's order, each line
// numbered as a reading from the start would number it.
//
// The bytes are read on the calling thread, a chunk at a time, into chunks that are read into
// again once no piece holds them: the work on a piece copies what it must keep.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "DictionaryFile.h"
#include "Parallel.h"
#include "Tool.h"

namespace tvgtool {

struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
};

// Chunks to read into; a chunk of the usual size goes back to be taken again.
class ChunkStore : public std::enable_shared_from_this<ChunkStore> {
public:
    explicit ChunkStore(std::size_t usualBytes) : usualBytes_(usualBytes) {}
    std::size_t UsualBytes() const { return usualBytes_; }
    // A chunk of at least `capacity` bytes.
    std::shared_ptr<Chunk> Take(std::size_t capacity);
    // Keeps no chunk from now on: the reading is over.
    void Drain();

private:
    void Give(Chunk* chunk);

    const std::size_t usualBytes_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Chunk>> free_;
    bool drained_ = false;
};

// Where a thread reads the blocks of a file, one after the other.
struct BlockRoom {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
};

// Whole lines of the input: bytes read, or a block of a regular file that the work on it
// reads for itself (LoadPiece), on its own thread.
struct Piece {
    std::shared_ptr<Chunk> chunk;  // holds the bytes
    char* data = nullptr;
    std::size_t size = 0;
    bool first = false;  // the input's first piece, which holds its first line
    // A block: the file, its bytes from blockBegin to blockEnd, whether it is the last, and
    // the threads' room to read it into.
    int fd = -1;
    PerThread<BlockRoom>* rooms = nullptr;
    std::uint64_t blockBegin = 0, blockEnd = 0;
    bool lastBlock = false;

    std::string_view Bytes() const { return {data, size}; }
};

// What the readers below share: the chunk being read into and the bytes not yet cut.
class ChunkedReader {
public:
    // True once a read failed (and it was said).
    bool Failed() const { return failed_; }

protected:
    // Reads `readBytes` at a time, into chunks of twice that.
    ChunkedReader(Input& input, std::size_t pieceBytes, std::size_t readBytes);

    // Reads up to readBytes_ more bytes after end_, first moving the bytes not yet cut to
    // another chunk where this one has no room; newAt_ is where the new bytes start. False
    // after a read error.
    bool ReadMore();
    // The bytes from pos_ to `end` as the next piece.
    Piece Cut(std::size_t end);
    // Ends the reading: the chunks go once the pieces that hold them are done.
    void Done();
    // At the input's end: the bytes not yet cut as the last piece (nothing when none are left),
    // and the reading ended.
    std::optional<Piece> CutTheRest();
    char* Data() const { return chunk_->bytes.get(); }

    Input& input_;
    const std::size_t pieceBytes_;
    const std::size_t readBytes_;
    std::shared_ptr<ChunkStore> store_;
    std::shared_ptr<Chunk> chunk_;
    std::size_t pos_ = 0;        // the first byte not yet cut
    std::size_t end_ = 0;        // after the last byte read
    std::size_t scan_ = 0;       // searched for a line end up to here
    std::size_t newAt_ = 0;      // the bytes of the last read start here
    std::size_t lineStart_ = 0;  // TextPieces: after the last LF read
    bool eof_ = false;           // no more bytes come
    bool failed_ = false;
    bool done_ = false;
    std::int64_t pieces_ = 0;
};

// A dictionary file in pieces that each end after a line end (CR, and an LF right after it)
// or at the end of the data: its end, or an end-of-data mark (left out of the piece). A file
// that does not start with the header and its CR is one piece, which ends the reading: its
// first line, judged by ParseDictionaryPiece as a plain reading would judge it.
//
// A regular file named comes instead in blocks of `pieceBytes` (LoadPiece), which the threads read
// side by side, so that no one thread copies every byte; the caller takes a piece's end of the
// data (ParseDictionaryPiece) and its read errors (LoadPiece) in order.
class DictionaryPieces : public ChunkedReader {
public:
    // Reads no more than a piece at a time, so that a small file takes little memory (and the
    // tests' pieces of a few bytes come in reads of as many). The blocks are read on the pool's
    // threads.
    DictionaryPieces(Input& input, std::size_t pieceBytes, const WorkerPool& pool);
    // The next piece of at least `pieceBytes` bytes (less at the end); nothing after the last
    // or a read error.
    std::optional<Piece> Next();
    // Pieces that the threads read themselves hold none of the bytes read here: more of them
    // may be at work at once.
    std::size_t AtWorkPerThread() const { return blocks_ > 0 ? 4 : 1; }

private:
    bool Read();
    bool started_ = false;
    bool pendingLF_ = false;    // the last piece ended at a CR that the bytes read so far end in
    std::uint64_t blocks_ = 0;  // of a regular file read in blocks
    PerThread<BlockRoom> rooms_;
};

// Reads a piece that is a block of a file into the calling thread's room (until the thread's
// next LoadPiece): its whole lines, from the first line that starts in the block to the
// first that starts after it, the last block to the file's end; the first block only as far as
// its first line when that is not the header, which ends the reading. The file's line starts
// are found from its bytes alone, so that every line is in exactly one piece. 0, or the errno of
// a read that failed. A piece of bytes is left as it is.
int LoadPiece(Piece& piece);

// Parses a piece of a dictionary file into `sink`: the first as the file's start, any other as
// though a header came first, so that its lines count from 2. Each line after the header is one
// call of the sink (a record or a problem): the number of calls is the number of lines. True
// when the data ends in the piece (an end-of-data mark, a wrong header): no piece after it counts.
bool ParseDictionaryPiece(Piece& piece, DictionarySink& sink);

// The line numbers of a piece, as a reading of the whole file counts them.
struct PieceLines {
    std::int64_t before = 0;  // the lines of the pieces before it
    bool first = false;
    // The file's line number of a line the piece's own parsing numbered `local`.
    std::int64_t Line(std::int64_t local) const { return first ? local : before + local - 1; }
    // The lines before the next piece, given this one's number of sink calls.
    std::int64_t After(std::int64_t calls) const { return before + calls + (first ? 1 : 0); }
};

// A text in pieces that each end after an LF, or at the end. Reading stops, as pack's reading
// always has, when after a read of kReadChunk the line not yet ended is longer than
// kMaxTextLine: the pieces then end at the line before it.
class TextPieces : public ChunkedReader {
public:
    TextPieces(Input& input, std::size_t pieceBytes)
        : ChunkedReader(input, pieceBytes, kReadChunk) {}
    std::optional<Piece> Next();
    // Reading stopped at a line longer than kMaxTextLine.
    bool TooLong() const { return tooLong_; }

private:
    bool tooLong_ = false;
};

}  // namespace tvgtool
