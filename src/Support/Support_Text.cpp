// UTF-8 <-> UTF-16 conversion.
#include "Support/Support_Text.h"
#include "Platform/MemoryManager.h"
#include <climits>

// Needs at least one byte before end, since the lead byte is read unchecked. The lead sets the
// number of continuation bytes, and each adds six bits: E2 82 AC goes from 2 over 0x82 to 0x20AC.
uint32_t Support_UTF8Next(const unsigned char** pp, const unsigned char* end) {
    const unsigned char* p = *pp;
    unsigned char b = *p++;
    if (b < 0x80) {
        *pp = p;
        return b;
    }
    int more;
    uint32_t cp;
    // Only the second byte has a narrowed range; that alone rules out overlong forms, surrogates
    // and values that are too large.
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) { more = 1; cp = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) {
        more = 2; cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;      // no overlong forms
        else if (b == 0xED) hi = 0x9F; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3; cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        else if (b == 0xF4) hi = 0x8F; // nothing past U+10FFFF
    } else {
        *pp = p;
        // Stray continuation bytes and the leads C0, C1 and F5 to FF use up one byte each, so the
        // caller's loop still advances.
        return UNICODE_REPLACEMENT;
    }
    for (int i = 0; i < more; ++i) {
        unsigned char c = p < end ? *p : 0;
        unsigned char l = i == 0 ? lo : 0x80, h = i == 0 ? hi : 0xBF;
        // For E2 82 41 the first two bytes give one replacement and 41 is then decoded as 'A'.
        if (p >= end || c < l || c > h) {
            // The well-formed prefix is consumed as one replacement; the offending byte starts the next.
            *pp = p;
            return UNICODE_REPLACEMENT;
        }
        cp = cp << 6 | (c & 0x3F);
        ++p;
    }
    *pp = p;
    return cp;
}

// With an explicit length, zero bytes inside the text are converted like other characters, so
// *outLength can exceed what a scan for the terminator finds.
uint16_t* Support_UTF8ToUTF16(const char* text, int64_t length, int32_t* outLength) {
    if (outLength) *outLength = 0;
    if (!text) return nullptr;
    const unsigned char* p = (const unsigned char*)text;
    const unsigned char* end = p;
    if (length < 0) while (*end) ++end;
    else end = p + length;
    // Never more units than bytes.
    int64_t cap = (end - p) + 1;
    // Keeps the unit count within the int32 of *outLength.
    if (cap > INT_MAX) return nullptr;
    uint16_t* out = (uint16_t*)MEM_ALLOC((size_t)cap * 2, false);
    if (!out) return nullptr;
    int64_t n = 0;
    while (p < end) {
        uint32_t cp = Support_UTF8Next(&p, end);
        if (cp >= 0x10000) {
            // A surrogate pair carries 20 bits, ten in each unit: 0x1F600 less 0x10000 is 0xF600,
            // which gives D83D and DE00.
            cp -= 0x10000;
            out[n++] = (uint16_t)(0xD800 | cp >> 10);
            out[n++] = (uint16_t)(0xDC00 | (cp & 0x3FF));
        } else {
            out[n++] = (uint16_t)cp;
        }
    }
    out[n] = 0;
    if (outLength) *outLength = (int32_t)n;
    return out;
}

char* Support_UTF16ToUTF8(const uint16_t* text, int64_t length, int32_t* outLength) {
    if (outLength) *outLength = 0;
    if (!text) return nullptr;
    if (length < 0) {
        length = 0;
        while (text[length]) ++length;
    }
    // At most three bytes per unit (a pair of units gives four).
    if (length * 3 + 1 > INT_MAX) return nullptr;
    // The bound also holds for unpaired surrogates, as U+FFFD takes three bytes.
    char* out = (char*)MEM_ALLOC((size_t)length * 3 + 1, false);
    if (!out) return nullptr;
    int64_t n = 0;
    for (int64_t i = 0; i < length; ++i) {
        uint32_t cp = text[i];
        // A high surrogate in the last place has no partner within length, so it falls through to
        // the replacement instead of reading the unit behind the text.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Reverses the split above: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = UNICODE_REPLACEMENT;
        }
        if (cp < 0x80) {
            out[n++] = (char)cp;
        } else if (cp < 0x800) {
            out[n++] = (char)(0xC0 | cp >> 6);
            out[n++] = (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // 0x20AC splits into 2, 02 and 2C, giving E2 82 AC.
            out[n++] = (char)(0xE0 | cp >> 12);
            out[n++] = (char)(0x80 | (cp >> 6 & 0x3F));
            out[n++] = (char)(0x80 | (cp & 0x3F));
        } else {
            // 0x1F600 gives F0 9F 98 80.
            out[n++] = (char)(0xF0 | cp >> 18);
            out[n++] = (char)(0x80 | (cp >> 12 & 0x3F));
            out[n++] = (char)(0x80 | (cp >> 6 & 0x3F));
            out[n++] = (char)(0x80 | (cp & 0x3F));
        }
    }
    out[n] = 0;
    if (outLength) *outLength = (int32_t)n;
    return out;
}
