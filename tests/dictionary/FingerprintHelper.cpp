// Prints FingerprintOfFile(PATH) as "SIZE HASH" (the hash in hex), or "none", for the
// fingerprint tests to run under a fault of their choosing. Exit status 0 whenever it returned.

#include <cinttypes>
#include <cstdio>

#include "FileFingerprint.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        return 2;
    }
    if (const std::optional<FileFingerprint> print = FingerprintOfFile(argv[1])) {
        std::printf("%" PRIu64 " %" PRIx64 "\n", print->size, print->hash);
    } else {
        std::printf("none\n");
    }
    return 0;
}
