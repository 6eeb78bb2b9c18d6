/*
 * Computes MD5 and SHA-1 digests and converts bytes to and from base64. A digest runs Init, then
 * Update for each piece of the message, then Final; the context carries the chaining words, the
 * byte count and the unfinished block between calls. Both Updates go through Feed, which passes
 * whole 64-byte blocks to Md5Block or Sha1Block. Final pads through Update too and so changes the
 * context, which needs Init before the next message. The base64 pair shares the alphabet kB64.
 */
#include "Support/Support_Hash.h"
#include <cstring>

namespace {
// n must lie in 1..31, since a shift by 32 is undefined; the rotations used here run from 1 to 30.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Md5Block(uint32_t st[4], const uint8_t* p) {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t w[16];
    // MD5 reads its words low byte first, assembled by shifts so that neither the machine's byte
    // order nor the alignment of p matters.
    for (int i = 0; i < 16; ++i)
        w[i] = p[i * 4] | (p[i * 4 + 1] << 8) | (p[i * 4 + 2] << 16) | ((uint32_t)p[i * 4 + 3] << 24);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) { f = (b & c) | (~b & d); g = i; }
        else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) & 15; }
        else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) & 15; }
        else { f = c ^ (b | ~d); g = (7 * i) & 15; }
        // The four words change places each step: the old d becomes a, and the new b is computed
        // while a still holds its old value.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + Rol(a + f + K[i] + w[g], R[i]);
        a = t;
    }
    // Adding to the incoming words, not replacing them, chains each block to those before it.
    st[0] += a; st[1] += b; st[2] += c; st[3] += d;
}

void Sha1Block(uint32_t st[5], const uint8_t* p) {
    uint32_t w[80];
    // High byte first here, the opposite of Md5Block.
    for (int i = 0; i < 16; ++i)
        w[i] = ((uint32_t)p[i * 4] << 24) | (p[i * 4 + 1] << 16) | (p[i * 4 + 2] << 8) | p[i * 4 + 3];
    for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
        else if (i < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
        else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
        else { f = b ^ c ^ d; k = 0xCA62C1D6; }
        uint32_t t = Rol(a, 5) + f + e + k + w[i];
        e = d; d = c; c = Rol(b, 30); b = a; a = t;
    }
    st[0] += a; st[1] += b; st[2] += c; st[3] += d; st[4] += e;
}

// Works for both contexts because each has count, block and state. Between calls, block holds the
// count & 63 bytes not yet hashed, so a message may be cut into pieces anywhere without changing
// the digest.
template <class Ctx, class BlockFn>
void Feed(Ctx* ctx, const void* data, size_t len, BlockFn fn) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Taken before count grows, since it is the fill left by the previous call.
    size_t used = ctx->count & 63;
    ctx->count += len;
    if (used) {
        size_t take = 64 - used < len ? 64 - used : len;
        std::memcpy(ctx->block + used, p, take);
        p += take;
        len -= take;
        // The block is still not full, and all the input has been taken. Going on would copy to
        // the start of block over the bytes waiting there.
        if (used + take < 64) return;
        fn(ctx->state, ctx->block);
    }
    // Whole blocks are hashed straight from the input; only the rest, under 64 bytes, is copied.
    for (; len >= 64; p += 64, len -= 64) fn(ctx->state, p);
    std::memcpy(ctx->block, p, len);
}
} // namespace

void MD5_Init(MD5_CTX* c) {
    c->state[0] = 0x67452301; c->state[1] = 0xefcdab89; c->state[2] = 0x98badcfe; c->state[3] = 0x10325476;
    c->count = 0;
}
void MD5_Update(MD5_CTX* c, const void* data, size_t len) { Feed(c, data, len, Md5Block); }
void MD5_Final(uint8_t digest[16], MD5_CTX* c) {
    // Saved first, because the padding below passes through MD5_Update and raises count.
    uint64_t bits = c->count * 8;
    uint8_t pad[72] = {0x80};
    size_t used = c->count & 63;
    // Pads to 56 bytes modulo 64, leaving 8 for the length, with at least the 0x80 byte added: 55
    // used bytes take 1, while 56 take 64 and spill into another block. The most needed is 64,
    // within pad.
    size_t padLen = used < 56 ? 56 - used : 120 - used;
    MD5_Update(c, pad, padLen);
    uint8_t len8[8];
    for (int i = 0; i < 8; ++i) len8[i] = (uint8_t)(bits >> (8 * i));
    MD5_Update(c, len8, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[i * 4 + j] = (uint8_t)(c->state[i] >> (8 * j));
}

void SHA1_Init(SHA1_CTX* c) {
    c->state[0] = 0x67452301; c->state[1] = 0xEFCDAB89; c->state[2] = 0x98BADCFE; c->state[3] = 0x10325476;
    c->state[4] = 0xC3D2E1F0;
    c->count = 0;
}
void SHA1_Update(SHA1_CTX* c, const void* data, size_t len) { Feed(c, data, len, Sha1Block); }
void SHA1_Final(uint8_t digest[20], SHA1_CTX* c) {
    uint64_t bits = c->count * 8;
    uint8_t pad[72] = {0x80};
    size_t used = c->count & 63;
    size_t padLen = used < 56 ? 56 - used : 120 - used;
    SHA1_Update(c, pad, padLen);
    uint8_t len8[8];
    // The bit length goes in high byte first, unlike MD5, which starts with the low byte.
    for (int i = 0; i < 8; ++i) len8[i] = (uint8_t)(bits >> (56 - 8 * i));
    SHA1_Update(c, len8, 8);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) digest[i * 4 + j] = (uint8_t)(c->state[i] >> (24 - 8 * j));
}

static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each group of up to 3 bytes is packed into 24 bits, missing bytes as zero, and cut into four
// 6-bit indices. The single byte 0x41 gives the indices 16 and 16, so "QQ==". Empty input writes
// just the terminator and returns 0.
size_t Base64_Encode(const void* data, size_t len, char* out) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t o = 0;
    for (size_t i = 0; i < len; i += 3) {
        uint32_t v = (uint32_t)p[i] << 16;
        if (i + 1 < len) v |= (uint32_t)p[i + 1] << 8;
        if (i + 2 < len) v |= p[i + 2];
        out[o++] = kB64[(v >> 18) & 63];
        out[o++] = kB64[(v >> 12) & 63];
        out[o++] = i + 1 < len ? kB64[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < len ? kB64[v & 63] : '=';
    }
    out[o] = 0;
    return o;
}

// Collects 6 bits per character and writes a byte whenever 8 are there. For "QQ==", two times 16
// makes 1040 in 12 bits, and 1040 >> 4 is 65, one byte; the 4 bits left over are dropped. Null
// text gives 0, and no terminator is added to the output.
size_t Base64_Decode(const char* text, size_t outSize, void* out) {
    uint8_t* o = static_cast<uint8_t*>(out);
    size_t n = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (const char* s = text; s && *s && *s != '='; ++s) {
        const char* f = std::strchr(kB64, *s);
        if (!f) break;
        // Old bits run off the top of acc harmlessly, as at most 12 low bits are pending at a
        // time.
        acc = (acc << 6) | (uint32_t)(f - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (n >= outSize) break;
            o[n++] = (uint8_t)(acc >> bits);
        }
    }
    return n;
}
