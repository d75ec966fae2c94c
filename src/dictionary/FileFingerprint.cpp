/*
 * Hashes each 1 MiB block of a file alone and then hashes those hashes together with the size, so
 * that ranges read on different threads can be combined afterwards. FingerprintOfFile opens the
 * file, notes its status and has RunPieces hand out parts of 8 MiB, each with a FingerprintBuilder
 * that only the thread reading that part touches. The progress count and the stop and failure
 * flags, which the threads share, are atomic. When the threads are done and the status is
 * unchanged, the builders are joined in file order to give the result.
 */
#include "FileFingerprint.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>

#include "Cpus.h"
#include "SafeFile.h"
#include "WorkPieces.h"

namespace {

constexpr std::uint64_t kBlock = kFingerprintBlock;

// Takes the lowest byte first by shifting, so the hash does not depend on the byte order of the
// CPU: 0x0102 goes in as 02, 01 and six zero bytes.
void AddNumber(ByteHash& hash, std::uint64_t value) {
    char bytes[8];
    for (char& byte : bytes) {
        byte = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    hash.Add(std::string_view(bytes, sizeof bytes));
}

}  // namespace

FingerprintBuilder::FingerprintBuilder(std::uint64_t start)
    : start_(start), end_(start), reachedBlock_(start % kBlock == 0) {}

void FingerprintBuilder::Add(std::string_view bytes) {
    while (!bytes.empty()) {
        // Bytes before the first block start can't be hashed yet, since their block begins in an
        // earlier range. A range that starts at 1.5 MiB keeps its first 0.5 MiB in head_, and the
        // limit on `take` stops it exactly at 2 MiB.
        if (!reachedBlock_) {
            const std::size_t take = std::min<std::size_t>(
                bytes.size(), static_cast<std::size_t>(kBlock - end_ % kBlock));
            head_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            end_ += take;
            reachedBlock_ = end_ % kBlock == 0;
            continue;
        }
        // A whole block at hand is hashed in place, but only when no block is begun, or the bytes
        // would span two blocks. This needs HashBytes to give the same value as a ByteHash fed in
        // pieces.
        if (tailSize_ == 0 && bytes.size() >= kBlock) {
            blocks_.push_back(HashBytes(bytes.substr(0, kBlock)));
            bytes.remove_prefix(kBlock);
            end_ += kBlock;
            continue;
        }
        const std::size_t take = std::min<std::size_t>(bytes.size(), kBlock - tailSize_);
        tail_.Add(bytes.substr(0, take));
        bytes.remove_prefix(take);
        tailSize_ += take;
        end_ += take;
        // A full block is closed at once, so between calls tailSize_ stays below kBlock, and
        // Value() never adds a hash for an empty last block.
        if (tailSize_ == kBlock) {
            blocks_.push_back(tail_.Value());
            tail_ = ByteHash();
            tailSize_ = 0;
        }
    }
}

bool FingerprintBuilder::Join(FingerprintBuilder&& next) {
    if (next.start_ != end_) {
        return false;
    }
    if (!reachedBlock_) {
        // Both heads lie in the block that this range began in, one after the other.
        head_.append(next.head_);
        // If the other range reached no block start either, its blocks_ and tail_ are empty, and
        // the joined range goes on collecting in head_.
        reachedBlock_ = next.reachedBlock_;
        blocks_ = std::move(next.blocks_);
        tail_ = next.tail_;
        tailSize_ = next.tailSize_;
    } else {
        // When end_ is at a block start, the other head is empty and this adds nothing; otherwise
        // the head continues the block begun here, such as 0.25 MiB of tail followed by up to 0.75
        // MiB of head.
        tail_.Add(next.head_);
        tailSize_ += next.head_.size();
        if (next.reachedBlock_) {
            // The block begun here is whole (or, ending at a block start, was never begun).
            if (tailSize_ > 0) {
                blocks_.push_back(tail_.Value());
            }
            blocks_.insert(blocks_.end(), next.blocks_.begin(), next.blocks_.end());
            tail_ = next.tail_;
            tailSize_ = next.tailSize_;
        }
    }
    end_ = next.end_;
    return true;
}

std::optional<FileFingerprint> FingerprintBuilder::Value() const {
    if (start_ != 0) {
        return std::nullopt;
    }
    // A range from byte 0 has no head, so blocks and tail cover all of it. 2.5 MiB give two block
    // hashes, the tail's hash and the size, 32 bytes in all; an empty file gives the size alone.
    ByteHash hash;
    for (const std::uint64_t block : blocks_) {
        AddNumber(hash, block);
    }
    if (tailSize_ > 0) {
        AddNumber(hash, tail_.Value());
    }
    AddNumber(hash, end_);
    return FileFingerprint{end_, hash.Value()};
}

FileFingerprint FingerprintOf(std::string_view bytes) {
    FingerprintBuilder builder;
    builder.Add(bytes);
    return *builder.Value();
}

namespace {

// Taken by one thread at a time: a millisecond or two of reading, blocks whole.
constexpr std::uint64_t kPart = std::uint64_t{8} << 20;
// With parts starting at block starts, no part keeps a head, and joining them only gathers block
// hashes.
static_assert(kPart % kBlock == 0);
// A file below this is read on the calling thread alone.
constexpr std::uint64_t kOneThread = std::uint64_t{16} << 20;
constexpr int kMaxThreads = 16;
constexpr auto kTellEvery = std::chrono::milliseconds(20);

bool SameFile(const FileStatus& a, const FileStatus& b) {
    return a.size == b.size && a.mtimeNs == b.mtimeNs;
}

// The reading of one file in parts of kPart, each thread taking the next part not yet taken.
class PartsReading {
public:
    PartsReading(const SystemFile& file, std::uint64_t size) : file_(file), size_(size) {
        // Rounds up, so 20 MiB make three parts. An empty file still gets one, because Value()
        // uses parts_[0].
        const std::uint64_t count = std::max<std::uint64_t>(1, (size + kPart - 1) / kPart);
        parts_.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t k = 0; k < count; ++k) {
            parts_.emplace_back(k * kPart);
        }
    }

    std::size_t Parts() const { return parts_.size(); }

    // Reads part `k` unless the reading stopped, calling `between()` after each block read.
    template <class Between>
    void Work(std::size_t k, char* buffer, Between&& between) {
        if (!stop_.load(std::memory_order_relaxed) && !ReadPart(parts_[k], buffer, between)) {
            failed_ = true;
            stop_ = true;
        }
    }

    void Stop() { stop_ = true; }
    bool Failed() const { return failed_; }
    double Fraction() const {
        return size_ == 0 ? 0.0
                          : static_cast<double>(done_.load(std::memory_order_relaxed)) /
                                static_cast<double>(size_);
    }
    // The fingerprint of all the parts, once all are read.
    std::optional<FileFingerprint> Value() {
        // Join's result can go unchecked only because every part was read to its end, where the
        // next one starts. After a stopped or failed reading this must not be called.
        for (std::size_t k = 1; k < parts_.size(); ++k) {
            parts_[0].Join(std::move(parts_[k]));
        }
        return parts_[0].Value();
    }

private:
    template <class Between>
    bool ReadPart(FingerprintBuilder& part, char* buffer, Between&& between) {
        // The builder's End() doubles as the offset of the next read, and the last part ends at
        // the size noted at the start, even if the file has grown since.
        const std::uint64_t end = std::min(size_, part.Start() + kPart);
        try {
            while (part.End() < end) {
                if (stop_.load(std::memory_order_relaxed)) {
                    return true;  // whoever stopped the reading says why
                }
                const auto want = static_cast<std::size_t>(std::min(kBlock, end - part.End()));
                const std::int64_t got =
                    file_.ReadAt(buffer, want, static_cast<std::int64_t>(part.End()));
                if (got <= 0) {
                    return false;  // a read error, or a file cut short
                }
                part.Add(std::string_view(buffer, static_cast<std::size_t>(got)));
                done_.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
                if (static_cast<std::size_t>(got) < want) {
                    return false;  // cut short: fewer only at the end of the file
                }
                between();
            }
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
        return true;
    }

    const SystemFile& file_;
    const std::uint64_t size_;
    std::vector<FingerprintBuilder> parts_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
};

}  // namespace

int FingerprintThreadCount(std::uint64_t size) {
    if (size < kOneThread) {
        return 1;
    }
    // No more threads than parts: 20 MiB use at most three, however many CPUs there are.
    const std::uint64_t parts = (size + kPart - 1) / kPart;
    return static_cast<int>(std::min<std::uint64_t>(
        parts, static_cast<std::uint64_t>(std::min(UsableCpus(), kMaxThreads))));
}

std::optional<FileFingerprint> FingerprintOfFile(const QByteArray& path,
                                                 const FingerprintProgressFn& progress,
                                                 const FingerprintCancelledFn& cancelled) {
    const SystemFile file = SystemFile::OpenRegular(path);
    FileStatus before;
    if (!file.IsOpen() || !file.Status(before)) {
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(before.size);
    try {
        PartsReading reading(file, size);
        bool stopped = false;
        auto last = std::chrono::steady_clock::now();
        // Runs on the calling thread only, so `last` and `stopped` need no lock. Once cancelled,
        // it calls neither function again.
        const auto tell = [&](bool now = false) {
            const auto time = std::chrono::steady_clock::now();
            if ((!now && time - last < kTellEvery) || stopped) {
                return;
            }
            last = time;
            if (progress) {
                progress(reading.Fraction());
            }
            if (cancelled && cancelled()) {
                stopped = true;
                reading.Stop();
            }
        };
        tell(true);  // once before any reading, however short it is to be
        if (!stopped) {
            // A buffer a worker; the calling thread (worker 0) tells how far the reading is.
            const int threads = FingerprintThreadCount(size);
            std::vector<std::unique_ptr<char[]>> buffers(static_cast<std::size_t>(threads));
            // Allocated before any thread starts, so that running out of memory ends in the catch
            // below.
            for (auto& buffer : buffers) {
                buffer.reset(new char[kBlock]);
            }
            RunPieces(reading.Parts(), threads, [&](std::size_t k, int worker) {
                char* buffer = buffers[static_cast<std::size_t>(worker)].get();
                if (worker == 0) {
                    reading.Work(k, buffer, [&] { tell(); });
                } else {
                    reading.Work(k, buffer, [] {});
                }
            });
        }
        FileStatus after;
        // The status is taken again only after all reading, so a change of size or time during any
        // read shows up here.
        if (stopped || reading.Failed() || !file.Status(after) || !SameFile(before, after)) {
            return std::nullopt;
        }
        if (progress) {
            progress(1.0);
        }
        return reading.Value();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}
