// Digests and base64 shared by buffers, secure files and the network code.
#pragma once
#include <cstddef>
#include <cstdint>

struct MD5_CTX {
    uint32_t state[4];
    uint64_t count; // bytes hashed so far
    uint8_t block[64];
};
void MD5_Init(MD5_CTX* ctx);
void MD5_Update(MD5_CTX* ctx, const void* data, size_t len);
void MD5_Final(uint8_t digest[16], MD5_CTX* ctx);

// After SHA1_Final the first five words of state are the digest words H0..H4.
struct SHA1_CTX {
    uint32_t state[5];
    uint64_t count;
    uint8_t block[64];
};
void SHA1_Init(SHA1_CTX* ctx);
void SHA1_Update(SHA1_CTX* ctx, const void* data, size_t len);
void SHA1_Final(uint8_t digest[20], SHA1_CTX* ctx);

// Standard alphabet with '=' padding; out must hold 4 * ((len + 2) / 3) + 1 bytes. Returns the text length.
size_t Base64_Encode(const void* data, size_t len, char* out);
// Decodes until '=', the end, or a character outside the alphabet; never writes past outSize. Returns the bytes
// decoded.
size_t Base64_Decode(const char* text, size_t outSize, void* out);
