/*
 * Computes a 64-bit hash of bytes that may arrive in pieces, with the same result however they are
 * cut. Add() runs full 32-byte stripes through four lanes and holds the remainder in the buffer
 * for the next call. Value() folds the lanes, the total length and the held bytes into one number.
 * It works on copies and changes no state, so more bytes may be added after it.
 */
#include "ByteHash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kP3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kP4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kP5 = 0x27D4EB2F165667C5ULL;

constexpr std::uint64_t Rotl(std::uint64_t x, int r) {
    // r must be 1 to 63: at 0 the right shift would be by 64, which is undefined.
    return (x << r) | (x >> (64 - r));
}

// Little-endian loads; one instruction each where the machine is little-endian (GCC at -O2
// does not see that in a loop over the bytes, which hashed at a sixth of the speed).
std::uint64_t Load64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
    }
    return v;
}
std::uint32_t Load32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::uint64_t XxhRound(std::uint64_t acc, std::uint64_t input) {
    return Rotl(acc + input * kP2, 31) * kP1;
}
constexpr std::uint64_t XxhMerge(std::uint64_t acc, std::uint64_t value) {
    return (acc ^ XxhRound(0, value)) * kP1 + kP4;
}

}  // namespace

void ByteHash::Add(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();
    total_ += size;
    if (buffered_ > 0) {
        const std::size_t take = std::min(size, sizeof buffer_ - buffered_);
        std::memcpy(buffer_ + buffered_, p, take);
        buffered_ += take;
        p += take;
        size -= take;
        // Still no full stripe, and the piece is used up. With 10 bytes held, a piece of 30 gives
        // 22 to fill the buffer and leaves 8 for below.
        if (buffered_ < sizeof buffer_) {
            return;
        }
        Stripe(buffer_);
        buffered_ = 0;
    }
    // The lanes in locals: through `p`, which may alias any byte, the compiler would store and
    // load them at every stripe (half the speed).
    std::uint64_t v1 = lanes_[0], v2 = lanes_[1], v3 = lanes_[2], v4 = lanes_[3];
    for (; size >= 32; p += 32, size -= 32) {
        v1 = XxhRound(v1, Load64(p));
        v2 = XxhRound(v2, Load64(p + 8));
        v3 = XxhRound(v3, Load64(p + 16));
        v4 = XxhRound(v4, Load64(p + 24));
    }
    lanes_[0] = v1;
    lanes_[1] = v2;
    lanes_[2] = v3;
    lanes_[3] = v4;
    if (size > 0) {
        std::memcpy(buffer_, p, size);
    }
    // Set, not added to: whatever was held before has been hashed by now. Fewer than 32 bytes are
    // left.
    buffered_ = size;
}

// Must do the same step as the loop in Add(), or the hash would depend on how the bytes were cut.
void ByteHash::Stripe(const unsigned char* p) {
    for (int lane = 0; lane < 4; ++lane) {
        lanes_[lane] = XxhRound(lanes_[lane], Load64(p + 8 * lane));
    }
}

std::uint64_t ByteHash::Value() const {
    std::uint64_t h;
    // Below 32 bytes no stripe has run, so the lanes still hold their starting values and are left
    // out.
    if (total_ >= 32) {
        h = Rotl(lanes_[0], 1) + Rotl(lanes_[1], 7) + Rotl(lanes_[2], 12) + Rotl(lanes_[3], 18);
        for (const std::uint64_t lane : lanes_) {
            h = XxhMerge(h, lane);
        }
    } else {
        h = kP5;
    }
    h += total_;
    const unsigned char* p = buffer_;
    std::size_t size = buffered_;
    // The held bytes go in by eights, then a four, then singly: 15 are taken as 8, 4 and three
    // single bytes.
    for (; size >= 8; p += 8, size -= 8) {
        h = Rotl(h ^ XxhRound(0, Load64(p)), 27) * kP1 + kP4;
    }
    if (size >= 4) {
        h = Rotl(h ^ (Load32(p) * kP1), 23) * kP2 + kP3;
        p += 4;
        size -= 4;
    }
    for (; size > 0; ++p, --size) {
        h = Rotl(h ^ (*p * kP5), 11) * kP1;
    }
    // Multiplying carries changes only towards the high bits; the shifts bring them back down to
    // the low ones.
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

std::uint64_t HashBytes(std::string_view bytes) {
    ByteHash hash;
    hash.Add(bytes);
    return hash.Value();
}
