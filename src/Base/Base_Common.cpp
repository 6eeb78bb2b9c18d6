/*
 * Copies and compares text, packs and blends colours and scales vectors; the functions need no set
 * order of calls. Both text comparisons go through LowerAscii, so only A to Z are folded. The one
 * variable kept here is IsVersion2, false until other code sets it.
 */
#include "Base/Base_Common.h"
#include "Base/Base_Console.h"
#include "Platform/MemoryManager.h"
#include <cmath>
#include <cstdio>

bool IsVersion2 = false;

char* WideToNarrow(const char16_t* text) {
    if (!text) return nullptr;
    size_t n = 0;
    while (text[n])
        ++n;
    // The extra byte, already cleared, ends the text. The caller owns the block.
    auto* out = static_cast<char*>(MemoryManager::Alloc(n + 1, "Files/Base/Common", __LINE__, true));
    for (size_t i = 0; i < n; ++i)
        out[i] = (char)(uint8_t)(text[i] & 0xFF);
    return out;
}

void Skeleton_ReportError(const char* message) {
    g_MainConsole.Output("Skeleton Error:%s\n", message ? message : "");
}

namespace {
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }
} // namespace

bool Text_EqualNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    // The loop stops when either text ends, so this is true only if both end together.
    return *a == *b;
}

bool Text_StartsWithNoCase(const char* text, const char* prefix) {
    if (!text || !prefix) return false;
    // An empty prefix matches any text, and a text shorter than the prefix fails at its end.
    for (; *prefix; ++text, ++prefix)
        if (!*text || LowerAscii(*text) != LowerAscii(*prefix)) return false;
    return true;
}

uint8_t Colour_FloatToByte(float x) {
    if (x > 1.0f) return 255;
    // Written as a negation so that NaN, which fails every comparison, lands here too.
    if (!(x >= 0.0f)) return 0;
    return (uint8_t)(int)(x * 255.0f);
}

uint32_t Colour_ToARGB(uint32_t colour, uint8_t alpha) {
    // Swaps the outer channels: 0x112233 with alpha 0xFF gives 0xFF332211.
    return ((uint32_t)alpha << 24) | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

uint32_t Colour_WithAlpha(uint32_t colour, uint8_t alpha) {
    return (colour & 0xFFFFFF) | ((uint32_t)alpha << 24);
}

uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, float t) {
    const double tt = (double)t;
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        double c1 = (double)((colour1 >> shift) & 0xFF);
        double c2 = (double)((colour2 >> shift) & 0xFF);
        double mixed = std::nearbyint(c2 * tt + c1 * (1.0 - tt)); // the default rounding: half to even
        // The channel keeps the low byte of the whole number, taken without an integer conversion of any size.
        mixed = std::isfinite(mixed) ? std::fmod(mixed, 256.0) : 0.0;
        // Mixing 0 and 200 with t = 2 gives 400, kept as 144; a mix of -10 is kept as 246.
        result |= ((uint32_t)(int64_t)mixed & 0xFF) << shift;
    }
    return result;
}

void Vec3_Normalise(float v[3]) {
    float sum = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    float length = std::sqrt(sum);
    if (length == 0.0f) return;
    float inverse = 1.0f / length;
    v[0] *= inverse;
    v[1] *= inverse;
    v[2] *= inverse;
}
