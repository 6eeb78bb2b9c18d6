/*
 * Computes CRC-32, MD5 and SHA-1 checksums and converts bytes to and from Base64. The CRC keeps
 * its whole state in the register that the caller passes in and gets back. MD5 and SHA-1 keep
 * theirs in a context: Init comes first, Update may follow in pieces of any size, Final pads the
 * message, and only then does DigestToHex give the finished digest. Both gather input into 64-byte
 * blocks and fold each full block into the state.
 */
#include "Support/Support_Digest.h"
#include <cmath>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------------------------------------
// CRC-32

namespace {

// Each entry is the result of shifting one byte value through eight steps of the bit-reversed
// polynomial. Entry 128 shifts down to 1 in seven steps, and the eighth gives 0xEDB88320.
struct CRC32Table {
    uint32_t entry[256];
    constexpr CRC32Table() : entry() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[i] = c;
        }
    }
};
// Built at compile time, so it is ready before any caller and shared safely between threads.
constexpr CRC32Table kCRC32;

} // namespace

// Does nothing, since the table is a compile-time constant; calling it or leaving it out makes no
// difference.
void CRC32_InitTable() {}

// Returns the raw register with no final inversion, so the result of one piece can be passed as
// reg for the next. A length of 0 gives reg back unchanged.
uint32_t CRC32_Update(const void* bytes, size_t length, uint32_t reg) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i)
        reg = (reg >> 8) ^ kCRC32.entry[(reg ^ p[i]) & 0xFF];
    return reg;
}

// Starts from all ones and does not invert at the end, so the result is the bitwise complement of
// the usual CRC-32. Empty input gives 0xFFFFFFFF.
uint32_t CRC32_Buffer(const void* bytes, size_t length) {
    return CRC32_Update(bytes, length, 0xFFFFFFFFu);
}

// Null gives the same value as an empty string; the terminating zero is not part of the sum.
uint32_t CRC32_String(const char* text) {
    if (!text) return 0xFFFFFFFFu;
    return CRC32_Update(text, std::strlen(text), 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------------------------------------
// MD5

namespace {

// n must stay within 1 to 31, because a shift by 32 bits is undefined.
inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Derives the 64 MD5 constants as the whole part of |sin(i + 1)| * 2^32, with the angle in
// radians.
struct MD5Constants {
    uint32_t k[64];
    MD5Constants() {
        for (int i = 0; i < 64; ++i)
            k[i] = (uint32_t)std::floor(std::fabs(std::sin((double)(i + 1))) * 4294967296.0);
    }
};

const uint32_t* MD5_K() {
    // Built on the first call; the language makes this initialization happen once even when
    // threads race to it.
    static const MD5Constants constants;
    return constants.k;
}

void MD5_Transform(uint32_t state[4], const uint8_t block[64]) {
    static const int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    const uint32_t* K = MD5_K();
    uint32_t x[16];
    // Words are assembled byte by byte as little-endian, so the digest does not depend on the byte
    // order of the machine.
    for (int i = 0; i < 16; ++i)
        x[i] = (uint32_t)block[i * 4] | ((uint32_t)block[i * 4 + 1] << 8) |
               ((uint32_t)block[i * 4 + 2] << 16) | ((uint32_t)block[i * 4 + 3] << 24);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        int round = i >> 4;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            // Each round visits all 16 words in its own order: here i = 16 takes word 1, i = 17
            // word 6, i = 18 word 11.
            g = (5 * i + 1) & 15;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
            break;
        }
        uint32_t t = d;
        d = c;
        c = b;
        // b still holds its old value here, as c has only copied it; a must be replaced after this
        // line because the sum uses it.
        b = b + Rotl(a + f + K[i] + x[g], shifts[round][i & 3]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void MD5_Init(MD5Context* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xEFCDAB89u;
    ctx->state[2] = 0x98BADCFEu;
    ctx->state[3] = 0x10325476u;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
    std::memset(ctx->digest, 0, sizeof ctx->digest);
}

// Leaves fewer than 64 bytes in the buffer. With 10 bytes waiting and 100 arriving, 54 complete
// the block and the last 46 are copied to the start of the buffer.
void MD5_Update(MD5Context* ctx, const void* bytes, size_t length) {
    if (length == 0) return;
    const auto* input = static_cast<const uint8_t*>(bytes);
    // The count is in bits, so dividing by 8 and keeping six bits gives the bytes already waiting.
    size_t index = (ctx->count[0] >> 3) & 0x3F;
    uint64_t bits = ((uint64_t)ctx->count[1] << 32 | ctx->count[0]) + ((uint64_t)length << 3);
    ctx->count[0] = (uint32_t)bits;
    ctx->count[1] = (uint32_t)(bits >> 32);
    size_t i = 0;
    size_t partLength = 64 - index;
    if (length >= partLength) {
        std::memcpy(ctx->buffer + index, input, partLength);
        MD5_Transform(ctx->state, ctx->buffer);
        for (i = partLength; i + 63 < length; i += 64)
            MD5_Transform(ctx->state, input + i);
        index = 0;
    }
    std::memcpy(ctx->buffer + index, input + i, length - i);
}

// The length is saved before padding, because MD5_Update also counts the padding bytes.
void MD5_Final(MD5Context* ctx) {
    uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = (uint8_t)(ctx->count[0] >> (8 * i));
        bits[i + 4] = (uint8_t)(ctx->count[1] >> (8 * i));
    }
    static const uint8_t padding[64] = {0x80};
    size_t index = (ctx->count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving 8 for the length. At least one byte is always added:
    // index 55 needs 1, index 56 needs 64.
    size_t padLength = index < 56 ? 56 - index : 120 - index;
    MD5_Update(ctx, padding, padLength);
    MD5_Update(ctx, bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            ctx->digest[i * 4 + k] = (uint8_t)(ctx->state[i] >> (8 * k));
}

// Each snprintf writes two digits and a zero that the next pair overwrites; the last zero lands in
// out[32].
void MD5_DigestToHex(const MD5Context* ctx, char out[33]) {
    for (int i = 0; i < 16; ++i)
        std::snprintf(out + i * 2, 3, "%02x", ctx->digest[i]);
}

// ---------------------------------------------------------------------------------------------------------
// SHA-1

namespace {

void SHA1_ProcessBlock(SHA1Context* ctx) {
    static const uint32_t K[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = ((uint32_t)ctx->block[t * 4] << 24) | ((uint32_t)ctx->block[t * 4 + 1] << 16) |
               ((uint32_t)ctx->block[t * 4 + 2] << 8) | (uint32_t)ctx->block[t * 4 + 3];
    // Expands the 16 big-endian message words to 80, each depending on earlier ones, so the order
    // matters.
    for (int t = 16; t < 80; ++t)
        w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3], e = ctx->state[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20)
            f = (b & c) | (~b & d);
        else if (t < 40)
            f = b ^ c ^ d;
        else if (t < 60)
            f = (b & c) | (b & d) | (c & d);
        else
            f = b ^ c ^ d;
        uint32_t temp = Rotl(a, 5) + f + e + w[t] + K[t / 20];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
    // Update and the padding both rely on this reset to fill the next block from its start.
    ctx->blockIndex = 0;
}

void SHA1_PadMessage(SHA1Context* ctx) {
    // The 0x80 byte at position 56 or later leaves no room for the length: an extra block follows.
    ctx->block[ctx->blockIndex++] = 0x80;
    // The index already counts the 0x80 byte: 55 message bytes make it 56 and still fit, 56 make
    // it 57 and need the extra block.
    if (ctx->blockIndex > 56) {
        while (ctx->blockIndex < 64)
            ctx->block[ctx->blockIndex++] = 0;
        SHA1_ProcessBlock(ctx);
    }
    while (ctx->blockIndex < 56)
        ctx->block[ctx->blockIndex++] = 0;
    // The bit length is stored big-endian, high word first, unlike in MD5.
    for (int i = 0; i < 4; ++i) {
        ctx->block[56 + i] = (uint8_t)(ctx->lengthHigh >> (24 - 8 * i));
        ctx->block[60 + i] = (uint8_t)(ctx->lengthLow >> (24 - 8 * i));
    }
    SHA1_ProcessBlock(ctx);
}

} // namespace

void SHA1_Init(SHA1Context* ctx) {
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xEFCDAB89u;
    ctx->state[2] = 0x98BADCFEu;
    ctx->state[3] = 0x10325476u;
    ctx->state[4] = 0xC3D2E1F0u;
    ctx->lengthLow = ctx->lengthHigh = 0;
    ctx->blockIndex = 0;
    ctx->computed = false;
    ctx->corrupted = false;
    std::memset(ctx->block, 0, sizeof ctx->block);
}

// Data added after SHA1_Final marks the context corrupted, which makes later SHA1_Final calls fail
// until SHA1_Init. A zero length is ignored before that check.
void SHA1_Update(SHA1Context* ctx, const void* bytes, size_t length) {
    if (length == 0) return;
    if (ctx->computed || ctx->corrupted) {
        ctx->corrupted = true;
        return;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length && !ctx->corrupted; ++i) {
        ctx->block[ctx->blockIndex++] = p[i];
        ctx->lengthLow += 8;
        // The low word grows in steps of 8, so it wraps to exactly 0, and that is the moment to
        // carry.
        if (ctx->lengthLow == 0) {
            ++ctx->lengthHigh;
            if (ctx->lengthHigh == 0) ctx->corrupted = true; // the message is too long
        }
        if (ctx->blockIndex == 64) SHA1_ProcessBlock(ctx);
    }
}

// Pads only once: a repeated call returns true and leaves the digest in state unchanged.
bool SHA1_Final(SHA1Context* ctx) {
    if (ctx->corrupted) return false;
    if (!ctx->computed) {
        SHA1_PadMessage(ctx);
        std::memset(ctx->block, 0, sizeof ctx->block);
        ctx->lengthLow = ctx->lengthHigh = 0;
        ctx->computed = true;
    }
    return true;
}

void SHA1_DigestToHex(const SHA1Context* ctx, char out[41]) {
    for (int i = 0; i < 5; ++i)
        std::snprintf(out + i * 8, 9, "%08x", ctx->state[i]);
}

// ---------------------------------------------------------------------------------------------------------
// Base64

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the 6-bit value of a character, or -1 for anything else, '=' included.
int Base64_Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

// output needs 4 characters for every started group of 3 bytes, plus the terminator, which the
// returned length leaves out. The single byte 0x4D becomes "TQ==".
size_t Base64_Encode(const void* bytes, size_t length, char* output) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    size_t o = 0;
    for (size_t i = 0; i < length; i += 3) {
        uint32_t group = (uint32_t)in[i] << 16;
        size_t n = length - i;
        if (n > 1) group |= (uint32_t)in[i + 1] << 8;
        if (n > 2) group |= in[i + 2];
        output[o++] = kBase64Alphabet[(group >> 18) & 63];
        output[o++] = kBase64Alphabet[(group >> 12) & 63];
        output[o++] = n > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
        output[o++] = n > 2 ? kBase64Alphabet[group & 63] : '=';
    }
    output[o] = '\0';
    return o;
}

// Returns the number of bytes stored, not the full decoded size: bytes that do not fit are
// dropped. A capacity of 1 or 0 stores nothing.
int Base64_Decode(const char* text, int capacity, void* output, bool terminate) {
    auto* out = static_cast<uint8_t*>(output);
    const int limit = capacity - 1; // bytes go only below this position
    int written = 0;
    auto put = [&](uint8_t b) {
        if (written < limit) out[written++] = b;
    };
    if (!text) text = "";
    uint32_t group = 0;
    int have = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        int v = Base64_Value(*p);
        if (v < 0) break; // '=' or a character outside the alphabet
        group = (group << 6) | (uint32_t)v;
        if (++have == 4) {
            put((uint8_t)(group >> 16));
            put((uint8_t)(group >> 8));
            put((uint8_t)group);
            group = 0;
            have = 0;
        }
    }
    // Two leftover characters hold 12 bits, of which the top 8 are data: "TQ" gives 19 * 64 + 16 =
    // 1232, and 1232 >> 4 is 0x4D. Three give two bytes; a single one holds only 6 bits and is
    // dropped.
    if (have == 2) {
        put((uint8_t)(group >> 4));
    } else if (have == 3) {
        put((uint8_t)(group >> 10));
        put((uint8_t)(group >> 2));
    }
    if (terminate && written < limit) out[written] = 0;
    return written;
}
