#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// XXH64 with seed 0 of the bytes (the xxHash project's 64-bit hash, computed here): about as
// fast as the disk's cache gives the bytes, and any change of a file shows.
std::uint64_t HashBytes(std::string_view bytes);
// The same hash of bytes given in pieces of any size, e.g. as a file is read.
class ByteHash {
public:
    void Add(std::string_view bytes);
    std::uint64_t Value() const;  // of all the bytes added so far

private:
    void Stripe(const unsigned char* p);
    std::uint64_t lanes_[4] = {0x60EA27EEADC0B5D6ULL, 0xC2B2AE3D27D4EB4FULL, 0,
                               0x61C8864E7A143579ULL};
    unsigned char buffer_[32] = {};
    std::size_t buffered_ = 0;
    std::uint64_t total_ = 0;
};
