#include "signing/Keccak256.h"

#include <cstring>

namespace veltrane::Keccak256 {

namespace {

constexpr std::size_t kRate = 136; // bytes absorbed per permutation (1088 bits; capacity 512)

constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL,
    0x000000000000808BULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008AULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// Rotation offsets of the rho step, lane index x + 5y.
constexpr unsigned kRotations[25] = {
    0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14,
};

constexpr std::uint64_t rotl(std::uint64_t v, unsigned n) {
    return n == 0 ? v : (v << n) | (v >> (64 - n));
}

// Keccak-f[1600]: 24 rounds of theta, rho, pi, chi and iota.
void permute(std::uint64_t a[25]) {
    for (int round = 0; round < 24; ++round) {
        // theta
        std::uint64_t c[5];
        for (int x = 0; x < 5; ++x) {
            c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        }
        for (int x = 0; x < 5; ++x) {
            const std::uint64_t d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5) {
                a[y + x] ^= d;
            }
        }
        // rho and pi: lane (x, y) moves to (y, 2x + 3y)
        std::uint64_t b[25];
        for (int x = 0; x < 5; ++x) {
            for (int y = 0; y < 5; ++y) {
                b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl(a[x + 5 * y], kRotations[x + 5 * y]);
            }
        }
        // chi
        for (int y = 0; y < 25; y += 5) {
            for (int x = 0; x < 5; ++x) {
                a[y + x] = b[y + x] ^ (~b[y + (x + 1) % 5] & b[y + (x + 2) % 5]);
            }
        }
        // iota
        a[0] ^= kRoundConstants[round];
    }
}

std::uint64_t loadLittleEndian(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

void absorb(std::uint64_t state[25], const std::uint8_t* block) {
    for (std::size_t lane = 0; lane < kRate / 8; ++lane) {
        state[lane] ^= loadLittleEndian(block + lane * 8);
    }
    permute(state);
}

} // namespace

Digest hash(std::span<const std::uint8_t> data) {
    std::uint64_t state[25] = {};
    const std::uint8_t* p = data.data();
    std::size_t remaining = data.size();
    while (remaining >= kRate) {
        absorb(state, p);
        p += kRate;
        remaining -= kRate;
    }
    // The last, padded block: the tail, then 0x01, zeros, and the top bit of the block's last byte.
    // A tail of 135 bytes gets the single pad byte 0x81; an empty tail gets a whole pad block.
    std::uint8_t last[kRate] = {};
    if (remaining > 0) {
        std::memcpy(last, p, remaining);
    }
    last[remaining] ^= 0x01;
    last[kRate - 1] ^= 0x80;
    absorb(state, last);

    Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<std::uint8_t>(state[i / 8] >> (8 * (i % 8)));
    }
    return digest;
}

} // namespace veltrane::Keccak256
