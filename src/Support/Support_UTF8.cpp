/*
 * Walks, compares and cuts zero-terminated UTF-8 texts by character, and builds new texts from the
 * results. LeadLength fixes how many bytes a character takes, and the decoder, the length count
 * and the start table all rely on it, so they agree on where characters begin. Searches are made
 * of UTF8_CompareN at successive characters, while cutting turns character indexes into byte
 * offsets through the start table.
 */
#include "Support/Support_UTF8.h"
#include "Code/Code_Main.h"
#include "Platform/MemoryManager.h"
#include <cstdlib>
#include <cstring>

namespace {
// Sequence length by the lead byte alone.
int LeadLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // Bit 0x20 tells E2 (three bytes) from C3 (two). An F0 lead has the bit as well and counts as
    // three.
    return (lead & 0x20) ? 3 : 2;
}
} // namespace

uint16_t UTF8_DecodeChar(const char** cursor) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    unsigned char lead = p[0];
    if (lead == 0) return 0;
    int n = LeadLength(lead);
    // Looks for the terminator before using the continuation bytes, so a cut sequence moves the
    // cursor onto the terminator and no further.
    for (int i = 1; i < n; ++i)
        if (p[i] == 0) {
            *cursor += i;
            return 0;
        }
    *cursor += n;
    if (n == 1) return lead;
    if (n == 2) return (uint16_t)(((lead & 0x1F) << 6) | (p[1] & 0x3F));
    // E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC.
    return (uint16_t)(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
}

int UTF8_EncodedSize(uint32_t cp) {
    // The same mask as in UTF8_EncodeChar, so that a buffer sized here fits what is written there:
    // 0x1F600 becomes 0xF600 and takes three bytes in both.
    cp &= 0xFFFF;
    return cp < 0x80 ? 1 : (cp < 0x800 ? 2 : 3);
}

void UTF8_EncodeChar(char** cursor, uint32_t cp) {
    cp &= 0xFFFF;
    unsigned char* p = reinterpret_cast<unsigned char*>(*cursor);
    if (cp < 0x80) {
        p[0] = (unsigned char)cp;
        *cursor += 1;
    } else if (cp < 0x800) {
        p[0] = (unsigned char)(0xC0 | ((cp >> 6) & 0x1F));
        p[1] = (unsigned char)(0x80 | (cp & 0x3F));
        *cursor += 2;
    } else {
        p[0] = (unsigned char)(0xE0 | ((cp >> 12) & 0x0F));
        p[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        p[2] = (unsigned char)(0x80 | (cp & 0x3F));
        *cursor += 3;
    }
}

// The list holds one entry more than there are characters and is never empty; a null text gives
// just 0. UTF8_CharSpan and UTF8_FindLastOf depend on that last entry.
void UTF8_CharStarts(const char* text, std::vector<int>* starts) {
    starts->clear();
    if (!text) {
        starts->push_back(0);
        return;
    }
    const char* p = text;
    while (*p) {
        const char* at = p;
        UTF8_DecodeChar(&p);
        // A cut tail gets no start of its own, but the end offset lies behind it: 'A' followed by
        // E2 82 gives 0 and 3.
        if (*p == 0 && p - at < LeadLength((unsigned char)*at)) {
            // cut short by the terminator: the text ends here
            break;
        }
        starts->push_back((int)(at - text));
    }
    starts->push_back((int)(p - text));
}

// Counts without decoding and leaves out a cut tail, so the result matches the number of starts
// from UTF8_CharStarts.
int UTF8_Length(const char* text) {
    if (!text) return 0;
    int n = 0;
    const char* p = text;
    while (*p) {
        int len = LeadLength((unsigned char)*p);
        int i = 1;
        while (i < len && p[i]) ++i;
        if (i < len) break;
        p += len;
        ++n;
    }
    return n;
}

// Takes the pointer by value, so the caller's position does not move.
static uint16_t Peek(const char* p) { return UTF8_DecodeChar(&p); }

int UTF8_CompareN(const char* a, const char* b, int n) {
    while (*a && *b && n > 0) {
        uint16_t ca = UTF8_DecodeChar(&a), cb = UTF8_DecodeChar(&b);
        if (ca != cb) return (int)ca - (int)cb;
        --n;
    }
    if (n <= 0) return 0;
    // At least one text has ended here and peeks as 0, so the longer one is greater: "ab" against
    // "abc" with n = 3 gives 0 - 99 = -99.
    return (int)Peek(a) - (int)Peek(b);
}

int UTF8_CompareNoCase(const char* a, const char* b) {
    auto lower = [](uint16_t c) -> uint16_t { return (c >= 'A' && c <= 'Z') ? (uint16_t)(c + 32) : c; };
    while (*a && *b) {
        uint16_t ca = UTF8_DecodeChar(&a), cb = UTF8_DecodeChar(&b);
        // Case is folded for the equality test only, and only for A to Z. The difference returned
        // is that of the characters as written: 'a' against 'B' gives 31.
        if (lower(ca) != lower(cb)) return (int)ca - (int)cb;
    }
    return (int)Peek(a) - (int)Peek(b);
}

const char* UTF8_FindFirst(const char* text, const char* pattern) {
    if (!text || !pattern || !*text) return nullptr;
    int plen = UTF8_Length(pattern);
    if (plen == 0 && *pattern) return nullptr; // a lone broken sequence: no whole character to find
    int tlen = UTF8_Length(text);
    const char* p = text;
    for (int i = 0; i < tlen; ++i) {
        // An empty pattern has plen 0, which compares equal at once, so the start of the text is
        // returned.
        if (UTF8_CompareN(p, pattern, plen) == 0) return p;
        UTF8_DecodeChar(&p);
    }
    return nullptr;
}

// Takes the pattern first, the reverse of UTF8_FindFirst, and counts characters rather than bytes:
// "b" in "aéb" is at 2, though its byte offset is 3.
int UTF8_IndexOf(const char* pattern, const char* text) {
    if (!pattern || !text || !*pattern || !*text) return -1;
    int plen = UTF8_Length(pattern);
    if (plen == 0) return -1; // no whole character to find
    int i = 0;
    const char* p = text;
    while (*p) {
        if (UTF8_CompareN(p, pattern, plen) == 0) return i;
        const char* before = p;
        UTF8_DecodeChar(&p);
        if (p == before) break;
        ++i;
    }
    return -1;
}

const char* UTF8_FindLastOf(const char* text, uint16_t a, uint16_t b) {
    if (!text) return nullptr;
    std::vector<int> starts;
    UTF8_CharStarts(text, &starts);
    // Starts below the end entry and walks backwards, so the first hit is the last occurrence.
    for (size_t i = starts.size() - 1; i-- > 0;) {
        const char* p = text + starts[i];
        uint16_t c = Peek(p);
        if (c == a || c == b) return p;
    }
    return nullptr;
}

void UTF8_CharSpan(const std::vector<int>& starts, int first, int count, int* a, int* b) {
    int length = (int)starts.size() - 1;
    // A negative start moves to 0 without shortening count: first -2 with count 3 gives characters
    // 0 to 2.
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    if (first > length) first = length;
    // Comparing with the remainder avoids adding a large count to first, which could overflow.
    // With 5 characters, first 3 and count 10, count becomes 2.
    if (count > length - first) count = length - first;
    *a = starts[(size_t)first];
    *b = starts[(size_t)(first + count)];
}

void String_Substring(char** out, const char* source, int first, int count) {
    // The old text is freed before source is read, so source must not point into *out.
    MEM_FREE(*out);
    std::vector<int> starts;
    UTF8_CharStarts(source, &starts);
    int a, b;
    UTF8_CharSpan(starts, first, count, &a, &b);
    char* r = static_cast<char*>(MEM_ALLOC((size_t)(b - a) + 1, true));
    if (b > a) std::memcpy(r, source + a, (size_t)(b - a));
    *out = r;
}

void String_Append(char** inout, const char* text) {
    // Joined before the old buffer is freed, because the concatenation still reads it; text may
    // therefore point into *inout.
    char* joined = QNStrConcat(*inout, text);
    MEM_FREE(*inout);
    *inout = joined;
}

char* QNValue_ToNewText(const QNValue* v) {
    size_t cap = 256;
    char* buf = static_cast<char*>(MEM_ALLOC(cap, true));
    char* cur = buf;
    *cur = 0;
    // The buffer, cursor and capacity go in by address so the call can replace the buffer as it
    // grows; the length is therefore taken from the updated pointers afterwards.
    QNValue_AppendText(&cur, &buf, &cap, v);
    size_t n = (size_t)(cur - buf);
    char* out = static_cast<char*>(MEM_ALLOC(n + 1, false));
    std::memcpy(out, buf, n);
    out[n] = 0;
    MEM_FREE(buf);
    return out;
}
