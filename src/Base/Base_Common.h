// Small shared helpers: narrow copies of UTF-16 text, colour packing and blending, vector normalising,
// the skeleton runtime's error hook, the id that marks no application surface, and the data file's version flag.
#pragma once
#include <cstdint>

// A new text (memory manager, cleared) holding the low byte of every UTF-16 unit; null for null.
char* WideToNarrow(const char16_t* text);

// The skeleton runtime's error hook: "Skeleton Error:%s\n" on the console.
void Skeleton_ReportError(const char* message);

// 255 above 1, 0 below 0 (and for NaN), else x * 255 truncated.
uint8_t Colour_FloatToByte(float x);
// 0x00BBGGRR and an alpha byte to 0xAARRGGBB.
uint32_t Colour_ToARGB(uint32_t colour, uint8_t alpha);
// The colour's low 24 bits with the alpha byte on top.
uint32_t Colour_WithAlpha(uint32_t colour, uint8_t alpha);
// Per channel colour2 * t + colour1 * (1 - t), rounded half to even, kept to 8 bits; 0x00BBGGRR.
uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, float t);

// x truncated toward zero and held to the integer range (NaN gives 0): for every number from a script, a file or a
// peer that may lie far outside it, where a plain conversion would be undefined. A number beyond the range,
// infinities included, is held to its nearest end (a position of +inf is past the end of any text, an alarm of +inf
// is as far away as an alarm can be). The integer getters of the builtins and the integer setters of builtin
// variables use them.
inline int32_t Int32Saturated(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return (int32_t)x;
}
inline int64_t Int64Saturated(double x) {
    if (!(x == x)) return 0;
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return (int64_t)x;
}

// ASCII letters compared without case: whole texts, and a text's start against a prefix. Null is never equal.
bool Text_EqualNoCase(const char* a, const char* b);
bool Text_StartsWithNoCase(const char* text, const char* prefix);

// Scales the vector to length 1 in single precision; the zero vector is left unchanged.
void Vec3_Normalise(float v[3]);

// The application surface's id while there is none (surface ids are ints; stores kept as uint32_t hold the
// same bits).
constexpr int32_t APPLICATION_SURFACE_NONE = (int32_t)0xFEEEDEAD;

// Set when the game file's header is of major version 2 or more: the consoles, objects and loader then behave
// the newer way.
extern bool IsVersion2;
