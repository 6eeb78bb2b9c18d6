// Conversions between UTF-8 and UTF-16 texts. Malformed input never fails a conversion: each ill-formed part
// (a stray or missing continuation byte, an overlong form, an encoded surrogate, a value past U+10FFFF, an
// unpaired surrogate unit) becomes U+FFFD.
#pragma once
#include <cstdint>

constexpr uint32_t UNICODE_REPLACEMENT = 0xFFFD;

// A new zero-terminated UTF-16 text from the memory manager; length -1 reads up to the terminating zero.
// *outLength (optional) gets the number of units without the terminator. Null for a null text.
uint16_t* Support_UTF8ToUTF16(const char* text, int64_t length = -1, int32_t* outLength = nullptr);
// A new zero-terminated UTF-8 text from the memory manager; length -1 reads up to the terminating zero.
char* Support_UTF16ToUTF8(const uint16_t* text, int64_t length = -1, int32_t* outLength = nullptr);
// Decodes one character of UTF-8 at *p (before end), advancing *p past it; ill-formed parts give U+FFFD.
uint32_t Support_UTF8Next(const unsigned char** p, const unsigned char* end);
