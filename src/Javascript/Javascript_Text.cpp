/*
 * Decodes, stores and builds the text of the script engine, which is kept as zero-terminated UTF-8
 * and seen by string positions as UTF-16 code units. UTF8Reader turns bytes into code points, and
 * both C_UTF16String and JS_CharCodeAt build their unit positions on it. JS_AppendCodePoint goes
 * the other way and writes a zero character as two bytes, so that the terminator stays the only
 * zero byte. Match records and replacements, by contrast, work in byte offsets, so the two kinds
 * of position must not be mixed.
 */
#include "Javascript/Javascript_Text.h"
#include "Code/Code_Operators.h"
#include "Javascript/Javascript_Object.h"
#include "Platform/MemoryManager.h"
#include <cstring>
#include <string>
#include <utf8proc.h>
#include <vector>

// A null text reads as an empty one. The length is in bytes, not characters.
void UTF8Reader::Init(const char* text) {
    start = cursor = text ? text : "";
    length = (int32_t)std::strlen(start);
}

uint32_t UTF8Reader::Next() {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(cursor);
    uint32_t c = p[0];
    if (c == 0) return 0;
    // The lead byte gives the sequence length. A stray continuation byte, or one from F8 up,
    // counts as a single unit and is returned with its own value.
    int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (n == 1) {
        ++cursor;
        return c;
    }
    // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    uint32_t cp = c & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
        if (p[k] == 0) { // cut short by the terminator: the text ends here
            cursor += k;
            return 0;
        }
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    cursor += n;
    return cp;
}

// At the end of the text this gives false and leaves *c as it was, so callers must not use it
// after a false result.
bool UTF8Reader::Read(uint32_t* c) {
    if (*cursor == 0) return false;
    // The distance moved tells the two zero results apart: C0 80 moves the cursor by two bytes, a
    // lone C0 before the terminator by one.
    const char* before = cursor;
    *c = Next();
    // Next gives 0 for a sequence the terminator cuts short (the text ends there) and for C0 80, the zero
    // character's two-byte form.
    return *c != 0 || (static_cast<unsigned char>(*before) == 0xC0 && cursor - before == 2);
}

C_UTF16String::C_UTF16String(const char* text) {
    UTF8Reader r;
    r.Init(text);
    int32_t n = 0;
    // The first pass only counts units. Its rule must agree with the filling pass below, or the
    // writes would run past the allocation.
    for (uint32_t c; r.Read(&c);) n += c > 0xFFFF ? 2 : 1;
    units = static_cast<uint16_t*>(MemoryManager::Alloc(sizeof(uint16_t) * (size_t)(n + 1), __FILE__, __LINE__, true));
    length = n;
    r.Init(text);
    int32_t i = 0;
    for (uint32_t c; r.Read(&c);) {
        if (c < 0x10000) {
            units[i++] = (uint16_t)c;
        } else {
            // 0x1F600 becomes D83D and DE00. The low half can skip the subtraction because 0x10000
            // has no bits in the lowest ten.
            units[i++] = (uint16_t)(0xD800 + ((c - 0x10000) >> 10));
            units[i++] = (uint16_t)(0xDC00 + (c & 0x3FF));
        }
    }
}

C_UTF16String::~C_UTF16String() { MemoryManager::Free(units); }

// Surrogate values are written as ordinary three-byte sequences, so a lone one survives a round
// trip through UTF8Reader. 0xE9 gives C3 A9; a value of 0x200000 or more appends nothing.
void JS_AppendCodePoint(std::string& s, uint32_t c) {
    if (c == 0) {
        s += "\xC0\x80"; // the zero character's two-byte form, which does not end the text
    } else if (c < 0x80) {
        s += (char)c;
    } else if (c < 0x800) {
        s += (char)(0xC0 | (c >> 6));
        s += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += (char)(0xE0 | (c >> 12));
        s += (char)(0x80 | ((c >> 6) & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x200000) {
        s += (char)(0xF0 | ((c >> 18) & 7));
        s += (char)(0x80 | ((c >> 12) & 0x3F));
        s += (char)(0x80 | ((c >> 6) & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    }
}

void C_UTF16String::ToUTF8(QNValue* out, int32_t first, int32_t count) const {
    std::string s;
    if (first < 0) first = 0;
    // Comparing count with length - first avoids overflow in first + count. A negative count, or a
    // first past the end, gives an empty text.
    int32_t end = count < 0 ? first : (count > length - first ? length : first + count);
    for (int32_t i = first; i < end; ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < end) {
            // D83D DE00 starts as 0x1F400 and gains 0x200 from the low half, giving 0x1F600. A
            // high surrogate in the last place of the range skips this branch and is written
            // alone.
            uint32_t cp = ((u - 0xD800) << 10) + 0x10000;
            // The high surrogate looks for its low partner; another unit replaces it, and a further high
            // surrogate starts again.
            for (;;) {
                // The i + 1 < end test before each entry or repeat keeps this read inside the
                // range.
                uint32_t next = units[++i];
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    cp += next - 0xDC00;
                    break;
                }
                if (next >= 0xD800 && next <= 0xDBFF && i + 1 < end) {
                    cp = ((next - 0xD800) << 10) + 0x10000;
                    continue;
                }
                cp = next;
                break;
            }
            JS_AppendCodePoint(s, cp);
            continue;
        }
        JS_AppendCodePoint(s, u);
    }
    QNValue_SetString(out, s.c_str());
}

int32_t C_UTF16String::IndexOf(const C_UTF16String& needle, int32_t start) const {
    if (start < 0) start = 0;
    // An empty needle is found at once at start, held to the length: in a text of 3 units, start 5
    // gives 3.
    if (needle.length == 0) return start < length ? start : length;
    if (start >= length) return -1;
    for (int32_t p = start; p + needle.length <= length; ++p)
        if (std::memcmp(units + p, needle.units, sizeof(uint16_t) * (size_t)needle.length) == 0) return p;
    return -1;
}

// Decodes from the beginning on each call, so the cost grows with the index. A code point above
// 0xFFFF answers for two indexes, its high and low half. A negative index or one past the end
// gives 0, the same as a real zero character.
uint16_t JS_CharCodeAt(const QNValue& s, int32_t index) {
    UTF8Reader r;
    r.Init(QNValue_GetCString(&s));
    int32_t i = 0;
    for (uint32_t c; r.Read(&c);) {
        if (c > 0xFFFF) {
            if (i == index) return (uint16_t)(0xD800 + ((c - 0x10000) >> 10));
            if (i + 1 == index) return (uint16_t)(0xDC00 + (c & 0x3FF));
            i += 2;
        } else {
            if (i == index) return (uint16_t)c;
            ++i;
        }
    }
    return 0;
}

MatchRecord* JS_SplitMatch(const char* text, int32_t pos, const char* separator) {
    size_t n = std::strlen(separator);
    // The length test comes first so that memcmp cannot read beyond the text.
    if (pos < 0 || std::strlen(text) < (size_t)pos + n) return nullptr;
    if (std::memcmp(text + pos, separator, n) != 0) return nullptr;
    MatchRecord* m = new MatchRecord{0, nullptr};
    // The one capture holds the byte range and no text: "," at position 1 of "a,b" gives 1 to 2.
    // With a count of 0, JS_FreeMatchRecord visits no capture text but still deletes the array.
    m->captureCount = 0;
    m->captures = new MatchCapture[1]{{pos, (int32_t)(pos + n), nullptr}};
    return m;
}

// Capture texts belong to MemoryManager, while the array and the record come from new, so each is
// released its own way. Null is accepted.
void JS_FreeMatchRecord(MatchRecord* m) {
    if (!m) return;
    if (m->captures)
        for (int32_t k = 0; k < m->captureCount; ++k) MemoryManager::Free(m->captures[k].text);
    delete[] m->captures;
    delete m;
}

bool JS_IsWhiteSpace(uint32_t c) {
    switch (c) {
    case 0x20: case 0x09: case 0x0A: case 0x0D: case 0x0B: case 0xA0: case 0x0C: case 0x2028:
        return true;
    default:
        break;
    }
    // Characters such as 0x01 and 0x85 stop here; their category is CC, which the switch below
    // would accept.
    if (c <= 0xA0) return false;
    if (c > 0x10FFFF) return false;
    switch (utf8proc_category((utf8proc_int32_t)c)) {
    case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ZS: case UTF8PROC_CATEGORY_ZL: case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC: case UTF8PROC_CATEGORY_CF: case UTF8PROC_CATEGORY_CS: case UTF8PROC_CATEGORY_CO:
        return true;
    default:
        return false;
    }
}

int JS_RadixDigitIndex(uint32_t ch, int radix) {
    static const char kLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static const char kUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The bound of 36 keeps a larger radix inside the tables. With radix 16, 'f' gives 15 and 'g'
    // gives -1.
    for (int i = 0; i < radix && i < 36; ++i)
        if (ch == (uint32_t)kLower[i] || ch == (uint32_t)kUpper[i]) return i;
    return -1;
}

bool JS_IsRadixDigit(uint32_t ch, int radix) { return JS_RadixDigitIndex(ch, radix) >= 0; }

namespace {
// The appends of a replacement: each asks JS_StringFits before it grows the text and gives false when it threw.
bool AppendRange(StringBuilder* sb, const char* text, int32_t from, int32_t to) {
    // An empty or reversed range counts as success, so callers need not test for it.
    if (to <= from) return true;
    if (!JS_StringFits((size_t)sb->length + (size_t)(to - from))) return false;
    // One byte more than the range is reserved for the terminator, which sb->length does not
    // count.
    char* end = StringBuilder_Reserve(sb, to - from + 1);
    std::memcpy(end, text + from, (size_t)(to - from));
    end[to - from] = 0;
    sb->length += to - from;
    return true;
}
bool AppendText(StringBuilder* sb, const char* text) {
    return AppendRange(sb, text, 0, (int32_t)std::strlen(text));
}
// A capture that does not exist or took no part in the match adds nothing and is no failure.
bool AppendCapture(StringBuilder* sb, const MatchRecord& m, int32_t n) {
    return n >= m.captureCount || !m.captures[n].text || AppendText(sb, m.captures[n].text);
}
} // namespace

// Appends the subject from start to its end with each match replaced; matches must be in ascending
// order. For "a1b2" with matches 1 to 2 and 3 to 4 and replacement "x", the first round adds "a",
// "x", "b" and the second "x". With count 0 nothing is appended. Returns 0, or 2 when an append
// failed or the called function threw.
int JS_ExpandReplacement(StringBuilder* out, bool functionFlag, const QNValue& replacement, const QNValue& subject,
                         int32_t start, MatchRecord* matches, int32_t count) {
    const char* text = QNValue_GetCString(&subject);
    if (!text) text = "";
    int32_t L = (int32_t)std::strlen(text);
    int status = 0;
    StringBuilder pattern;
    if (!functionFlag) StringBuilder_AppendValue(&pattern, &replacement);
    const char* p0 = pattern.text ? pattern.text : "";
    for (int32_t k = 0; k < count && status == 0; ++k) {
        const MatchRecord& m = matches[k];
        int32_t s = m.captures[0].start, e = m.captures[0].end;
        int32_t next = k + 1 < count ? matches[k + 1].captures[0].start : L;
        bool fits = k != 0 || AppendRange(out, text, start, s);
        if (!functionFlag) {
            for (const char* p = p0; *p && fits; ++p) {
                if (*p != '$') {
                    fits = AppendRange(out, p, 0, 1);
                    continue;
                }
                char c = p[1];
                if (c == '$') { fits = AppendText(out, "$"); ++p; }
                else if (c == '&') { fits = AppendCapture(out, m, 0); ++p; }
                else if (c == '\'') { fits = AppendRange(out, text, e, L); ++p; }
                else if (c == '`') { fits = AppendRange(out, text, start, s); ++p; }
                else if (c >= '0' && c <= '9') {
                    int32_t n = c - '0';
                    ++p;
                    // A second digit is taken only when there are at least ten captures, the whole
                    // match included. With five, $12 is capture 1 followed by a plain "2".
                    if (m.captureCount >= 10 && p[1] >= '0' && p[1] <= '9') {
                        n = n * 10 + (p[1] - '0');
                        ++p;
                    }
                    fits = AppendCapture(out, m, n);
                } else {
                    // p stays on the dollar sign, so the next round copies the following
                    // character, if there is one, as usual.
                    fits = AppendText(out, "$");
                }
            }
        } else if (fits) {
            // The function gets the captures with the whole match first, then the match's byte
            // offset and the subject. Captures without text are passed as empty strings.
            std::vector<QNValue> fargs((size_t)m.captureCount + 2, QNValue_MakeUndefined());
            for (int32_t c = 0; c < m.captureCount; ++c) QNValue_MakeString(&fargs[(size_t)c], m.captures[c].text ? m.captures[c].text : "");
            fargs[(size_t)m.captureCount] = QNValue_MakeReal(s);
            QNValue_Copy(&fargs[(size_t)m.captureCount + 1], &subject);
            if (JS_IsCallable(replacement)) {
                QNValue r = QNValue_MakeUndefined();
                if (JS_CallFunction(g_pGlobalObject, &r, replacement.obj, (int)fargs.size(), fargs.data()) == JS_THROWN)
                    status = 2;
                else if (JS_Kind(r) == VALUE_STRING)
                    fits = AppendText(out, QNValue_GetCString(&r) ? QNValue_GetCString(&r) : "");
                else
                    StringBuilder_AppendValue(out, &r);
                QNValue_Free(&r);
            }
            for (QNValue& a : fargs) QNValue_Free(&a);
        }
        if (fits && status == 0) fits = AppendRange(out, text, e, next);
        if (!fits) status = 2;
    }
    // Failures end the loop above through status instead of returning, so this release also runs
    // for matches never reached. Clearing the pointers keeps a later release of the records from
    // freeing the texts twice.
    for (int32_t k = 0; k < count; ++k)
        for (int32_t c = 0; c < matches[k].captureCount; ++c) {
            MemoryManager::Free(matches[k].captures[c].text);
            matches[k].captures[c].text = nullptr;
        }
    StringBuilder_Free(&pattern);
    return status;
}
