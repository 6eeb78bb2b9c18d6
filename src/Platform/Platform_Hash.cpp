#include "Platform/Platform_Hash.h"

namespace {
inline uint32_t Rotl32(uint32_t x, int r) {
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
    h ^= (uint32_t)length;
    return FinalMix(h);
}

uint32_t MurmurHash3_Text(const char* text) {
    if (!text) return 0;
    return MurmurHash3(text, std::strlen(text), 0);
}
