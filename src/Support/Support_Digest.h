// Checksums, digests and base64: the CRC-32 register, MD5, SHA-1 and the base64 codec.
#pragma once
#include <cstddef>
#include <cstdint>

// CRC-32 with the reflected polynomial 0xEDB88320. The register starts at 0xFFFFFFFF and is returned
// without the final inversion, so each result is the complement of the usual CRC-32 value.
void CRC32_InitTable();
uint32_t CRC32_Update(const void* bytes, size_t length, uint32_t reg);
uint32_t CRC32_Buffer(const void* bytes, size_t length);
// Over the text's bytes up to its terminator; null gives 0xFFFFFFFF.
uint32_t CRC32_String(const char* text);

struct MD5Context {
    uint32_t count[2]; // bit count, low word first
    uint32_t state[4];
    uint8_t buffer[64];
    uint8_t digest[16];
};
void MD5_Init(MD5Context* ctx);
void MD5_Update(MD5Context* ctx, const void* bytes, size_t length);
// Pads, appends the bit count and leaves the 16-byte digest in ctx->digest.
void MD5_Final(MD5Context* ctx);
// 32 lower-case hexadecimal digits and a terminator.
void MD5_DigestToHex(const MD5Context* ctx, char out[33]);

struct SHA1Context {
    uint32_t state[5];
    uint32_t lengthLow; // message length in bits
    uint32_t lengthHigh;
    uint8_t block[64];
    int32_t blockIndex;
    bool computed;
    bool corrupted;
};
void SHA1_Init(SHA1Context* ctx);
// Ignored (and the context marked corrupted) after the result was taken or once corrupted.
void SHA1_Update(SHA1Context* ctx, const void* bytes, size_t length);
// False when the context is corrupted; otherwise the result is ctx->state[0..4].
bool SHA1_Final(SHA1Context* ctx);
// 40 lower-case hexadecimal digits and a terminator.
void SHA1_DigestToHex(const SHA1Context* ctx, char out[41]);

// Writes 4 characters per 3 bytes ('=' filling the last group) and a terminator; the output must hold
// 4 * ceil(length / 3) + 1 bytes. Returns the number of characters written.
size_t Base64_Encode(const void* bytes, size_t length, char* output);
// Decodes until '=', a character outside the alphabet or the end of the text. Bytes are written only
// below position capacity - 1; with terminate set a zero follows them when such a position remains.
// Returns the number of bytes written.
int Base64_Decode(const char* text, int capacity, void* output, bool terminate = true);
