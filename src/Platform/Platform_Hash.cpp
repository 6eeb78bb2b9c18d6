/*
 * Hashes a byte range to 32 bits in one call, or a byte stream to 64 bits piece by piece. The
 * streaming side keeps four lanes and a buffer for an unfinished 32-byte stripe: Add feeds full
 * stripes to the lanes and keeps the rest, and Value folds lanes, total length and rest into a
 * local result. Reading a digest therefore leaves the stream ready for more bytes.
 */
#include "Platform/Platform_Hash.h"
#include <algorithm>

namespace {
inline uint32_t Rotl32(uint32_t x, int r) {
    // r must stay within 1 to 31, since shifting a 32-bit value by 32 is undefined.
    return (x << r) | (x >> (32 - r));
}
// One block's word as it enters the hash.
inline uint32_t ScrambleBlock(uint32_t k) {
    k *= 0xCC9E2D51u;
    k = Rotl32(k, 15);
    return k * 0x1B873593u;
}
inline uint32_t FinalMix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

constexpr uint64_t kPrime64[5] = {0x9E3779B185EBCA87ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                                  0x85EBCA77C2B2AE63ull, 0x27D4EB2F165667C5ull};
inline uint64_t Rotl64(uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}
inline uint64_t Read64(const uint8_t* p) {
    uint64_t v;
    // Copied rather than cast, because p may have any alignment.
    std::memcpy(&v, p, 8);
    return v; // the machine is little-endian, as the function's words are
}
inline uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t DigestRound(uint64_t lane, uint64_t word) {
    return Rotl64(lane + word * kPrime64[1], 31) * kPrime64[0];
}
inline uint64_t DigestMerge(uint64_t h, uint64_t lane) {
    return (h ^ DigestRound(0, lane)) * kPrime64[0] + kPrime64[3];
}
// Four 8-byte words into the four lanes.
inline void DigestStripe(uint64_t* lanes, const uint8_t* p) {
    for (int i = 0; i < 4; ++i) lanes[i] = DigestRound(lanes[i], Read64(p + 8 * i));
}
} // namespace

uint32_t MurmurHash3(const void* bytes, size_t length, uint32_t seed) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    const size_t blocks = length / 4;
    uint32_t h = seed;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k;
        std::memcpy(&k, data + i * 4, 4); // little-endian on this platform
        h ^= ScrambleBlock(k);
        h = Rotl32(h, 13);
        h = h * 5 + 0xE6546B64u;
    }
    const uint8_t* tail = data + blocks * 4;
    uint32_t k = 0;
    // With length 7 the loop took bytes 0 to 3, and bytes 4, 5 and 6 land in bits 0, 8 and 16 of
    // k.
    switch (length & 3) {
    case 3:
        k ^= (uint32_t)tail[2] << 16;
        [[fallthrough]];
    case 2:
        k ^= (uint32_t)tail[1] << 8;
        [[fallthrough]];
    case 1:
        k ^= tail[0];
        h ^= ScrambleBlock(k);
    }
    // One and two zero bytes leave the same h up to here; only the length separates them.
    h ^= (uint32_t)length;
    return FinalMix(h);
}

uint32_t MurmurHash3_Text(const char* text) {
    if (!text) return 0;
    return MurmurHash3(text, std::strlen(text), 0);
}

void StreamDigest::Add(const void* bytes, size_t size) {
    if (size == 0) return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    m_total += size;
    if (m_pendingSize) { // a stripe begun by an earlier piece
        // With 20 bytes pending and 50 arriving, 12 complete the stripe, 32 go straight to the
        // lanes and 6 stay pending.
        size_t n = std::min(size, sizeof m_pending - m_pendingSize);
        std::memcpy(m_pending + m_pendingSize, p, n);
        m_pendingSize += n;
        p += n;
        size -= n;
        if (m_pendingSize < sizeof m_pending) return;
        DigestStripe(m_lanes, m_pending);
        m_pendingSize = 0;
    }
    for (; size >= 32; p += 32, size -= 32) DigestStripe(m_lanes, p);
    // Fewer than 32 bytes remain and the buffer is empty, so they start at its front.
    std::memcpy(m_pending, p, size);
    m_pendingSize = size;
}

uint64_t StreamDigest::Value() const {
    const uint64_t* v = m_lanes;
    uint64_t h = kPrime64[4];
    // Below 32 bytes no stripe has reached the lanes, so they are left out.
    if (m_total >= 32) {
        h = Rotl64(v[0], 1) + Rotl64(v[1], 7) + Rotl64(v[2], 12) + Rotl64(v[3], 18);
        for (int i = 0; i < 4; ++i) h = DigestMerge(h, v[i]);
    }
    h += m_total;
    const uint8_t* p = m_pending;
    size_t n = m_pendingSize;
    // A rest of 31 bytes is taken as three 8-byte words, one 4-byte word and three single bytes.
    for (; n >= 8; p += 8, n -= 8) h = Rotl64(h ^ DigestRound(0, Read64(p)), 27) * kPrime64[0] + kPrime64[3];
    if (n >= 4) {
        h = Rotl64(h ^ (uint64_t)Read32(p) * kPrime64[0], 23) * kPrime64[1] + kPrime64[2];
        p += 4;
        n -= 4;
    }
    for (; n > 0; ++p, --n) h = Rotl64(h ^ *p * kPrime64[4], 11) * kPrime64[0];
    h ^= h >> 33;
    h *= kPrime64[1];
    h ^= h >> 29;
    h *= kPrime64[2];
    return h ^ (h >> 32);
}
