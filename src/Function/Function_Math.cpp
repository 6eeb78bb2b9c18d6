// Maths, random, array, type and string builtins.
#include "Function/Function_Math.h"
#include "Function/Function_Builtin.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_StringIndex.h"
#include "Code/VM_Error.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_UTF8.h"
#include "Support/Support_Various.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utf8proc.h>
#include <vector>

// A whole number between 0 and n without n itself, on the side of n's sign: 5 gives 0 to 4, -5
// gives 0 to -4. Two numbers are drawn whatever n is, so the random sequence moves on by the same
// amount for each call.
int64_t Random_NextInt64Below(int64_t n) {
    uint64_t lo = Random_Next();
    uint64_t hi = Random_Next();
    // The first draw fills the low 32 bits and the second, without its top bit, the high ones. The
    // value therefore stays below 2^63 and can be held by a signed 64-bit number.
    uint64_t r = ((hi & 0x7FFFFFFFu) << 32) | lo;
    // Tested after the two draws so that n = 0 advances the sequence as well, and before the
    // remainder, which cannot be taken by 0.
    if (n == 0) return 0;
    // The magnitude is taken in unsigned arithmetic because -n overflows for INT64_MIN, whose
    // magnitude 2^63 fits only in the unsigned type.
    uint64_t m = n < 0 ? (uint64_t)0 - (uint64_t)n : (uint64_t)n;
    int64_t v = (int64_t)(r % m);
    return n < 0 ? -v : v;
}

double abs_direct(double x) { return std::fabs(x); }

namespace {

// The most one call of a text builtin (string_repeat, string_insert, string_replace ...) or array_create may make:
// larger requests are runtime errors.
constexpr int kMaxMadeTextBytes = (int)QN_MAX_STRING_BYTES;
// 16777216 elements. array_create compares the requested size with this before it writes any
// element.
constexpr int kMaxMadeArrayElements = 1 << 24;
constexpr double kPi = 3.1415927410125732; // the single-precision pi of every degree conversion


void SetReal(QNValue& r, double d) { QNValue_SetReal(&r, d); }
void SetText(QNValue& r, const char* t) { QNValue_SetString(&r, t ? t : ""); }
void SetText(QNValue& r, const std::string& t) { QNValue_SetString(&r, t.c_str()); }
// A text argument that is never null: a missing text reads as "", so callers can copy it or walk
// over it without a test.
const char* Text(QNValue* args, int i) {
    const char* t = QNGetString(args, i);
    return t ? t : "";
}
// Whether a text of `bytes` may be made from one of `given` bytes: one no longer than the longest text, or than
// what it was made from, may. If not, the runtime error that says so (the caller gives back the text it was asked
// to change, or nothing, having made nothing longer).
bool TextFits(size_t bytes, size_t given, const char* name) {
    if (bytes <= (size_t)kMaxMadeTextBytes || bytes <= given) return true;
    VM_Error("%s :: the result would be longer than %d bytes", name, kMaxMadeTextBytes);
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Strings

std::vector<int> Starts(const char* t) {
    // The starts of a text that the caller has copied, measured anew each time and returned as its
    // own list. "aé" gives 0, 1, 3: two characters and the end, so the character count is the size
    // less one.
    std::vector<int> s;
    UTF8_CharStarts(t, &s);
    return s;
}

// The byte offsets where the characters of a text argument start, followed by its end (UTF8_CharStarts). Those of
// the last few long string records asked about are kept with them: a script that steps through a long text by
// position (an input box measuring its characters one by one) asks about the same text again and again, and each
// question then costs no pass over the text. Short texts and texts converted from other kinds are measured each
// time.
constexpr size_t kIndexedBytes = 256;
// Entry k belongs to the string record in g_QNStringIndexed[k]. The two arrays have to change
// together, or a text would be cut at the offsets of another.
std::vector<int> s_indexedStarts[QN_STRING_INDEXED];
int s_indexedNext = 0; // the entry taken next, the oldest
// Holds the offsets of the last text that was not kept. The next such call overwrites it.
std::vector<int> s_scratchStarts;
// Returns a reference into the static lists above, not a copy, so the caller has to be done with
// it before asking about another text. The pointer t must be the text read from args[i].
const std::vector<int>& StartsOf(const QNValue* args, int i, const char* t) {
    const QNValue& v = args[i];
    // Only a text that is the record's own, seen by the equal pointer, can be found again by its
    // record. A number turned into text fails this test and goes to the scratch list.
    if ((v.kind & KIND_MASK) == VALUE_STRING && v.str && v.str->m_pText == t && t &&
        (size_t)v.str->m_length >= kIndexedBytes) {
        // The match is by the record's address alone, without comparing texts, so an entry holds
        // only as long as the record's text stays as it was measured.
        for (int k = 0; k < QN_STRING_INDEXED; k++)
            if (g_QNStringIndexed[k] == v.str) return s_indexedStarts[k];
        // The entries are replaced in turn, however recently one was used: after the last entry
        // the next to go is entry 0 again.
        const int k = s_indexedNext;
        s_indexedNext = (k + 1) % QN_STRING_INDEXED;
        // The entry names no record while its offsets are being rewritten and gets the new one
        // only when the list is complete.
        g_QNStringIndexed[k] = nullptr;
        UTF8_CharStarts(t, &s_indexedStarts[k]);
        g_QNStringIndexed[k] = v.str;
        return s_indexedStarts[k];
    }
    UTF8_CharStarts(t, &s_scratchStarts);
    return s_scratchStarts;
}
// Count characters of t from character index first (0-based), both held to the text, as a new string result.
void SetSubstring(QNValue& result, const char* t, const std::vector<int>& s, int first, int count) {
    // The span turns character positions into the byte offsets a and b. In "aéb", first 1 and
    // count 1 give a = 1 and b = 3, so both bytes of the é are copied.
    int a, b;
    UTF8_CharSpan(s, first, count, &a, &b);
    QNString* r = new QNString((int32_t)(b - a));
    if (b > a) std::memcpy(r->m_pText, t + a, (size_t)(b - a));
    r->m_pText[b - a] = 0;
    QNValue_SetStringRecord(&result, r);
    // Drops the reference this function got by creating the record, after the result has been
    // given the record. Doing it earlier could free the text before the result holds it.
    r->DecRef();
}

// In characters: the list of starts also holds the end, hence the one taken off. As in most
// builtins here, a wrong argument count returns before the result is touched.
BUILTIN(string_length) {
    if (!QNHaveArgs(argc, 1, "string_length")) return;
    const char* t = QNGetString(args, 0);
    SetReal(result, t ? (double)StartsOf(args, 0, t).size() - 1 : 0);
}
// In bytes up to the terminator, where string_length counts characters: "é" gives 2 here and 1
// there.
BUILTIN(string_byte_length) {
    if (!QNHaveArgs(argc, 1, "string_byte_length")) return;
    const char* t = QNGetString(args, 0);
    SetReal(result, t ? (double)std::strlen(t) : 0);
}
BUILTIN(string_pos) {
    if (!QNHaveArgs(argc, 2, "string_pos")) return;
    // The first text is copied before the second is read, so the search does not rely on the first
    // pointer staying good. Scripts count positions from 1, hence the one added to the index
    // found.
    std::string sub = Text(args, 0);
    SetReal(result, UTF8_IndexOf(sub.c_str(), Text(args, 1)) + 1);
}
BUILTIN(string_copy) {
    if (!QNHaveArgs(argc, 3, "string_copy")) return;
    const char* t = Text(args, 0);
    int index = QNGetInt32(args, 1), count = QNGetInt32(args, 2);
    // A start before the text is moved to the first character without shortening the count:
    // copying 2 characters of "abcd" from -1 gives "ab".
    if (index <= 0) index = 1;
    if (count < 0) count = 0;
    SetSubstring(result, t, StartsOf(args, 0, t), index - 1, count);
}
BUILTIN(string_char_at) {
    if (!QNHaveArgs(argc, 2, "string_char_at")) return;
    const char* t = Text(args, 0);
    int index = QNGetInt32(args, 1);
    // Positions below 1 read the first character. One past the end gives an empty text, because
    // SetSubstring holds the span to the text.
    if (index <= 1) index = 1;
    SetSubstring(result, t, StartsOf(args, 0, t), index - 1, 1);
}
BUILTIN(string_ord_at) {
    if (!QNHaveArgs(argc, 2, "string_ord_at")) return;
    const char* t = Text(args, 0);
    int index = QNGetInt32(args, 1);
    if (index <= 1) index = 1;
    const std::vector<int>& s = StartsOf(args, 0, t);
    // The list has one entry more than there are characters, so size less one is the last valid
    // position. An empty text has none, and position 1 already gives -1.
    if (index > (int)s.size() - 1) {
        SetReal(result, -1);
        return;
    }
    const char* p = t + s[(size_t)index - 1];
    SetReal(result, UTF8_DecodeChar(&p));
}
// Positions count bytes here, not characters, and are held to the text at both ends; an empty text
// gives 0.
BUILTIN(string_byte_at) {
    if (!QNHaveArgs(argc, 2, "string_byte_at")) return;
    std::string t = Text(args, 0);
    int pos = QNGetInt32(args, 1);
    if (t.empty()) {
        SetReal(result, 0);
        return;
    }
    if (pos < 1) pos = 1;
    if (pos > (int)t.size()) pos = (int)t.size();
    // The byte is read as signed, so values from 128 up come out negative: 195, the first byte of
    // "é", gives -61.
    SetReal(result, (int8_t)t[(size_t)pos - 1]);
}
BUILTIN(string_set_byte_at) {
    if (!QNHaveArgs(argc, 3, "string_set_byte_at")) return;
    std::string t = Text(args, 0);
    int pos = QNGetInt32(args, 1), byte = QNGetInt32(args, 2);
    // A position outside the text is an error that changes nothing, and the text is still returned
    // as it was. Only the low eight bits of the value are stored: 321 writes 65, an "A".
    if (pos < 1 || pos > (int)t.size()) Error_Report("string_set_byte_at : index beyond end of string", false);
    else t[(size_t)pos - 1] = (char)(byte & 0xFF);
    SetText(result, t.c_str()); // a zero byte ends the text there
}
BUILTIN(string_delete) {
    if (!QNHaveArgs(argc, 3, "string_delete")) return;
    std::string t = Text(args, 0);
    int index = QNGetInt32(args, 1), count = QNGetInt32(args, 2);
    std::vector<int> s = Starts(t.c_str());
    int length = (int)s.size() - 1;
    // Nothing to delete, or a start outside the text, gives the text back unchanged. Unlike in
    // string_copy, a start below 1 is not moved to 1.
    if (count <= 0 || index < 1 || index > length) {
        SetText(result, t);
        return;
    }
    // The count is compared with what is left instead of adding it to the index, a sum that could
    // overflow. For "hello" from 4 with count 10, two characters are left: a = 3, b = 5, and "hel"
    // remains.
    if (count > length - (index - 1)) count = length - (index - 1);
    int a = s[(size_t)index - 1], b = s[(size_t)(index - 1 + count)];
    SetText(result, t.substr(0, (size_t)a) + t.substr((size_t)b));
}
BUILTIN(string_insert) {
    if (!QNHaveArgs(argc, 3, "string_insert")) return;
    std::string sub = Text(args, 0);
    std::string t = Text(args, 1);
    int index = QNGetInt32(args, 2);
    std::vector<int> s = Starts(t.c_str());
    int length = (int)s.size() - 1;
    // The position is held to 1 through length + 1, where the last means after the final
    // character: inserting into "abc" at 9 appends. The list of starts has length + 1 entries, so
    // the lookup below stays inside it.
    if (index < 1) index = 1;
    if (index > length + 1) index = length + 1;
    size_t at = (size_t)s[(size_t)index - 1];
    // The limit is measured against the longer of the two texts, so inserting an empty text passes
    // however long the other one is. When it is refused, the target text comes back unchanged.
    if (!TextFits(t.size() + sub.size(), std::max(t.size(), sub.size()), "string_insert")) {
        SetText(result, t);
        return;
    }
    SetText(result, t.substr(0, at) + sub + t.substr(at));
}
// A builtin that is one form of a shared text operation, given its argument count.
#define TEXT_FORM(name, n, call)                                                                                    \
    BUILTIN(name) {                                                                                                 \
        if (QNHaveArgs(argc, n, #name)) call;                                                                       \
    }
// Decodes the text a character at a time, maps each one and encodes it again. The output is built
// apart from the input because the two forms of a character may differ in byte length.
void CaseMap(QNValue& result, QNValue* args, bool upper) {
    std::string t = Text(args, 0);
    std::string out;
    // A character may take more bytes in its other case (and a broken sequence is written as a whole one).
    out.reserve(std::min(t.size(), (size_t)kMaxMadeTextBytes));
    const char* p = t.c_str();
    while (*p) {
        const char* before = p;
        uint16_t c = UTF8_DecodeChar(&p);
        // Ends the walk when the decoder has not moved, which would otherwise loop for ever, or
        // when it gave 0 at the end of the text after more than one byte. Nothing is added for
        // such a tail.
        if (p == before || (c == 0 && *p == 0 && p != before + 1)) break;
        utf8proc_int32_t m = upper ? utf8proc_toupper(c) : utf8proc_tolower(c);
        // A mapped character outside 16 bits is given up and the original one kept. What is
        // encoded therefore needs at most three bytes and fits the buffer.
        if (m < 0 || m > 0xFFFF) m = c;
        char buf[4];
        char* w = buf;
        UTF8_EncodeChar(&w, (uint32_t)m);
        // Checked before each append. On refusal the whole original text is returned, not the part
        // converted so far.
        if (!TextFits(out.size() + (size_t)(w - buf), t.size(), upper ? "string_upper" : "string_lower")) {
            SetText(result, t);
            return;
        }
        out.append(buf, (size_t)(w - buf));
    }
    SetText(result, out);
}
TEXT_FORM(string_lower, 1, CaseMap(result, args, false))
TEXT_FORM(string_upper, 1, CaseMap(result, args, true))
BUILTIN(string_repeat) {
    if (!QNHaveArgs(argc, 2, "string_repeat")) return;
    std::string t = Text(args, 0);
    int count = QNGetInt32(args, 1);
    std::string out;
    // A count of 0 or less, or an empty text, makes an empty result without any work.
    if (count > 0 && !t.empty()) {
        // The final length is worked out in size_t and checked before anything is built. A refused
        // request gives "" here, where the insert and replace builtins give back the text they
        // were to change.
        if (!TextFits(t.size() * (size_t)count, t.size(), "string_repeat")) {
            SetText(result, "");
            return;
        }
        out.reserve(t.size() * (size_t)count);
        for (int i = 0; i < count; ++i) out += t;
    }
    SetText(result, out);
}
// Works byte by byte and knows only the letters A to Z, a to z and the digits 0 to 9. The bytes of
// other characters fall in neither range and are dropped, so the letters of "é1a" are "a".
void Filter(QNValue& result, QNValue* args, bool letters, bool digits) {
    std::string t = Text(args, 0), out;
    for (char c : t) {
        bool l = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool d = c >= '0' && c <= '9';
        if ((letters && l) || (digits && d)) out.push_back(c);
    }
    SetText(result, out);
}
TEXT_FORM(string_letters, 1, Filter(result, args, true, false))
TEXT_FORM(string_digits, 1, Filter(result, args, false, true))
TEXT_FORM(string_lettersdigits, 1, Filter(result, args, true, true))
void Replace(QNValue& result, QNValue* args, bool all) {
    std::string text = Text(args, 0);
    std::string sub = Text(args, 1);
    std::string with = Text(args, 2);
    int subLength = UTF8_Length(sub.c_str());
    // A text to find without one whole character (empty, or a lone broken sequence) is never found.
    if (subLength <= 0) {
        SetText(result, text);
        return;
    }
    // One walk over the text, a character at a time: an occurrence is replaced and the walk goes on after it (a
    // replacement is never searched again); the text after the last replacement is copied as it stands. A
    // replacement longer than what it replaces may make the text too long: the text is then given back as it was.
    std::string out;
    const char* t = text.c_str();
    const char* p = t;
    const char* name = all ? "string_replace_all" : "string_replace";
    while (*p) {
        // Compares as many characters as the searched text has, starting at the current one. p is
        // at the start of a character each time, so a match cannot begin inside one.
        if (UTF8_CompareN(p, sub.c_str(), subLength) == 0) {
            const char* after = p;
            // The end of the occurrence is found by decoding, the way the walk itself moves, so p
            // lands on the start of a character again.
            for (int i = 0; i < subLength && *after; ++i) UTF8_DecodeChar(&after);
            // A longer replacement: the result holds at least what is made, it and the rest of the text.
            size_t made = out.size() + with.size() + (text.size() - (size_t)(after - t));
            if (with.size() > (size_t)(after - p) && !TextFits(made, text.size(), name)) {
                SetText(result, text);
                return;
            }
            out += with;
            p = after;
            // For a single replacement p now stands behind the occurrence, and the append after
            // the loop adds the rest unchanged.
            if (!all) break;
            continue;
        }
        const char* before = p;
        UTF8_DecodeChar(&p);
        // If the decoder makes no progress the walk stops here instead of repeating, and the
        // remaining bytes are added as they stand.
        if (p == before) break;
        out.append(before, (size_t)(p - before));
    }
    // Empty when the walk reached the end, otherwise the part of the text that was not walked
    // over.
    out += p;
    SetText(result, out);
}
TEXT_FORM(string_replace, 3, Replace(result, args, false))
TEXT_FORM(string_replace_all, 3, Replace(result, args, true))
BUILTIN(string_count) {
    if (!QNHaveArgs(argc, 2, "string_count")) return;
    std::string sub = Text(args, 0);
    std::string t = Text(args, 1);
    // Stays 0 when the text to find has no whole character. "aa" is counted twice in "aaa", while
    // string_replace_all replaces it only once there, because that walk goes on behind each
    // occurrence.
    int n = 0;
    int subLength = UTF8_Length(sub.c_str());
    if (subLength > 0) {
        // Every character position of the text is a start: overlapping occurrences count, and the search after
        // an occurrence starts one character on (multi-byte text is never entered in the middle of a character).
        const char* p = t.c_str();
        for (int i = UTF8_Length(p); i > 0; --i) {
            if (UTF8_CompareN(p, sub.c_str(), subLength) == 0) ++n;
            UTF8_DecodeChar(&p);
        }
    }
    SetReal(result, n);
}
// Any value: a string's own text, otherwise the value's text form (undefined, arrays and the rest included).
std::string TextFormOf(const QNValue* v) {
    // A string record without text reads as "". Other kinds are converted into a newly allocated
    // text, which is copied into the returned string and freed here.
    if (v->kind == VALUE_STRING) return v->str && v->str->m_pText ? v->str->m_pText : "";
    char* t = QNValue_ToNewText(v);
    std::string s = t ? t : "";
    MEM_FREE(t);
    return s;
}
// Turns each '#' into a carriage return and line feed. A '#' behind a backslash is left alone, and
// the backslash stays in the text too.
BUILTIN(string_hash_to_newline) {
    if (!QNHaveArgs(argc, 1, "string_hash_to_newline")) return;
    std::string t = TextFormOf(&args[0]), out;
    size_t breaks = 0;
    // Each break puts two bytes in place of one, so the number of breaks is exactly the growth:
    // "a#b" goes from 3 to 4 bytes. The condition must stay the same as in the loop below, or the
    // checked length would be wrong.
    for (size_t i = 0; i < t.size(); ++i) breaks += t[i] == '#' && !(i > 0 && t[i - 1] == '\\');
    if (!TextFits(t.size() + breaks, t.size(), "string_hash_to_newline")) {
        SetText(result, t);
        return;
    }
    out.reserve(t.size() + breaks);
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '#' && !(i > 0 && t[i - 1] == '\\')) out += "\r\n";
        else out.push_back(t[i]);
    }
    SetText(result, out);
}
BUILTIN(string_format) {
    if (!QNHaveArgs(argc, 3, "string_format")) return;
    // A string is returned as it is, without looking at the width or the decimals.
    if (args[0].kind == VALUE_STRING) {
        QNValue_Assign(&result, &args[0]);
        return;
    }
    double v = QNGetReal(args, 0);
    int tot = QNGetInt32(args, 1), dec = QNGetInt32(args, 2);
    // Negative decimals mean none; the field width and the decimals are bounded, the text itself is not cut.
    int precision = std::clamp(dec, 0, 340);
    // The width covers the whole field, so the decimals are added to the requested total: 3.14159
    // with 5 and 2 gives the format %7.2f and the text "   3.14". The sum is taken in 64 bits so
    // that a large total cannot overflow. A negative width becomes a minus sign in the format,
    // which aligns to the left.
    int width = (int)std::clamp<int64_t>((int64_t)tot + precision, -4096, 4096);
    char fmt[32];
    std::snprintf(fmt, sizeof fmt, "%%%d.%df", width, precision);
    // The first call only measures and the second writes into a buffer of that size. The extra
    // byte passed there is for the terminator, which falls on the string's own.
    int n = std::snprintf(nullptr, 0, fmt, v);
    std::string buf(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) std::snprintf(buf.data(), buf.size() + 1, fmt, v);
    SetText(result, buf);
}
BUILTIN(chr) {
    if (!QNHaveArgs(argc, 1, "chr")) return;
    int cp = QNGetInt32(args, 0);
    char buf[4] = {0, 0, 0, 0};
    // Values up to 127 are written as one byte of seven bits. This branch also takes the negative
    // ones, so -1 gives character 127, and 0 gives an empty text.
    if (cp <= 127) buf[0] = (char)(cp & 0x7F);
    else {
        char* w = buf;
        UTF8_EncodeChar(&w, (uint32_t)cp);
    }
    SetText(result, buf);
}
// Writes the low eight bits as one raw byte, without the encoding chr uses above 127: 233 makes
// the single byte E9, where chr makes a two-byte character.
BUILTIN(ansi_char) {
    if (!QNHaveArgs(argc, 1, "ansi_char")) return;
    char buf[2] = {(char)(QNGetInt32(args, 0) & 0xFF), 0};
    SetText(result, buf);
}
// The value of the first character alone; the rest of the text is ignored.
BUILTIN(ord) {
    if (!QNHaveArgs(argc, 1, "ord")) return;
    const char* t = Text(args, 0);
    SetReal(result, UTF8_DecodeChar(&t));
}
BUILTIN(string) {
    if (!QNHaveArgs(argc, 1, "string")) return;
    // The converted text is allocated for this call. It is freed after the result has been set
    // from it, in this order because SetText reads it.
    char* t = QNValue_ToNewText(&args[0]);
    SetText(result, t);
    MEM_FREE(t);
}
BUILTIN(real) {
    if (!QNHaveArgs(argc, 1, "real")) return;
    // A plain real is taken directly and the other kinds go through the conversion.
    SetReal(result, args[0].kind == VALUE_REAL ? args[0].val : ValueToReal(&args[0]));
}
BUILTIN(bool) {
    if (!QNHaveArgs(argc, 1, "bool")) return;
    QNValue_SetBool(&result, ValueToBool(&args[0]));
}
BUILTIN(int64) {
    if (!QNHaveArgs(argc, 1, "int64")) return;
    QNValue_SetInt64(&result, ValueToInt64(&args[0]));
}
// A pointer a script makes holds a number: the runtime follows none but a live handle it gave out itself.
BUILTIN(ptr) {
    if (!QNHaveArgs(argc, 1, "ptr")) return;
    // The argument is read before the old result is freed, and the kind is set last, when the
    // pointer is in place.
    intptr_t p = ValueToPointer(&args[0]);
    QNValue_Free(&result);
    result.ptr = (void*)p;
    result.kind = VALUE_PTR; // never owned
}

// ---------------------------------------------------------------------------------------------------------------
// Kinds

void IsKind(QNValue& result, int argc, QNValue* args, uint32_t kind, const char* name) {
    // The kind must match exactly, with no conversion: an int32, an int64 or a bool is a number to
    // the maths builtins, yet is_real answers 0 for it.
    if (QNHaveArgs(argc, 1, name)) SetReal(result, args[0].kind == kind ? 1 : 0);
}
BUILTIN(is_real) { IsKind(result, argc, args, VALUE_REAL, "is_real"); }
BUILTIN(is_string) { IsKind(result, argc, args, VALUE_STRING, "is_string"); }
BUILTIN(is_array) { IsKind(result, argc, args, VALUE_ARRAY, "is_array"); }
BUILTIN(is_ptr) { IsKind(result, argc, args, VALUE_PTR, "is_ptr"); }
BUILTIN(is_vec3) { IsKind(result, argc, args, VALUE_VEC3, "is_vec3"); }
BUILTIN(is_undefined) { IsKind(result, argc, args, VALUE_UNDEFINED, "is_undefined"); }
BUILTIN(is_int32) { IsKind(result, argc, args, VALUE_INT32, "is_int32"); }
BUILTIN(is_vec4) { IsKind(result, argc, args, VALUE_VEC4, "is_vec4"); }
BUILTIN(is_matrix) { IsKind(result, argc, args, VALUE_VEC44, "is_matrix"); }
BUILTIN(is_int64) { IsKind(result, argc, args, VALUE_INT64, "is_int64"); }
BUILTIN(is_bool) { IsKind(result, argc, args, VALUE_BOOL, "is_bool"); }
BUILTIN(typeof) {
    if (!QNHaveArgs(argc, 1, "typeof")) return;
    SetText(result, QNValueKind(&args[0]));
}

// ---------------------------------------------------------------------------------------------------------------
// Arrays

bool IsArray(const QNValue& v) { return v.kind == VALUE_ARRAY && v.arr; }

// The length of row 0, since a one-dimensional array is the first row of a two-dimensional one. A
// value that is no array, or an array without rows, gives 0.
BUILTIN(array_length_1d) {
    if (!QNHaveArgs(argc, 1, "array_length_1d")) return;
    const QNValue& a = args[0];
    SetReal(result, IsArray(a) && a.arr->m_rowCount > 0 ? a.arr->m_pRows[0].length : 0);
}
BUILTIN(array_length_2d) {
    if (!QNHaveArgs(argc, 2, "array_length_2d")) return;
    const QNValue& a = args[0];
    int n = QNGetInt32(args, 1);
    // The row number is checked on both sides before the row is read; a row that does not exist
    // has length 0.
    SetReal(result, IsArray(a) && n >= 0 && n < a.arr->m_rowCount ? a.arr->m_pRows[n].length : 0);
}
BUILTIN(array_height_2d) {
    // A wrong argument count raises no error here: it is treated like a value that is no array and
    // gives 0.
    const QNValue* a = argc == 1 ? &args[0] : nullptr;
    SetReal(result, a && IsArray(*a) ? a->arr->m_rowCount : 0);
}
// Shared by the one- and two-dimensional reads. The bounds record is global, so it is cleared
// first, or an error left from an earlier access could be reported for this one. It is reported
// only if this read failed and set the record.
void GetElement(QNValue& result, QNValue* a, int32_t index) {
    ArrayBounds_Clear();
    if (!QNValue_GetWithIndex(&result, a, index) && g_ArrayBoundsError.occurred)
        VM_Error("array_get :: Index [%d,%d] out of range [%d,%d]", g_ArrayBoundsError.row,
                 g_ArrayBoundsError.column, g_ArrayBoundsError.rowCount, g_ArrayBoundsError.rowLength);
}
BUILTIN(array_get) {
    if (!QNHaveArgs(argc, 2, "array_get")) return;
    // A value that is no array ends the call without an error and leaves the result as it was.
    if (args[0].kind != VALUE_ARRAY) return;
    GetElement(result, &args[0], QNGetInt32(args, 1));
}
// Shared by the plain and the _pre writes. The false tells the _pre forms that nothing was stored,
// so that they do not hand out a value after an error.
bool SetElement(QNValue* a, const QNValue* v, int32_t index, const char* notArray) {
    if (!IsArray(*a)) {
        VM_Error("%s", notArray);
        return false;
    }
    QNArray_SetElement(a, v, index);
    return true;
}
BUILTIN(array_set) {
    if (argc != 3) {
        VM_Error("array_set :: takes 3 arguments");
        return;
    }
    SetElement(&args[0], &args[2], QNGetInt32(args, 1), "array_set :: argument 0 is not an array");
}
// Stores like array_set and then gives the new value as its result; array_set_post gives the old
// one.
BUILTIN(array_set_pre) {
    if (argc != 3) {
        VM_Error("array_set :: takes 3 arguments");
        return;
    }
    if (SetElement(&args[0], &args[2], QNGetInt32(args, 1), "array_set :: argument 0 is not an array"))
        QNValue_Assign(&result, &args[2]);
}
BUILTIN(array_set_post) {
    if (!QNHaveArgs(argc, 3, "array_set_post")) return;
    int32_t index = QNGetInt32(args, 1);
    if (args[0].kind != VALUE_ARRAY) {
        QNValue_GetWithIndex(&result, &args[0], index); // the indexing error
        return;
    }
    // The old element has to be read before the write, because it is the result. After the write
    // it would be gone.
    QNValue_GetWithIndex(&result, &args[0], index);
    if (args[0].arr) QNArray_SetElement(&args[0], &args[2], index);
}
int32_t FlatIndex(QNValue* args, int r, int c) {
    // Row and column become one index, row times ARRAY_ROW_STRIDE plus column, so row 2 and column
    // 3 give two strides plus 3. It is computed in 64 bits and held to the int32 range, so a huge
    // row number ends at the limit instead of wrapping round to the index of a real element.
    int64_t i = (int64_t)QNGetInt32(args, r) * ARRAY_ROW_STRIDE + QNGetInt32(args, c);
    return (int32_t)std::clamp<int64_t>(i, INT32_MIN + 1, INT32_MAX);
}
BUILTIN(array_get_2D) {
    // A wrong argument count and a value that is no array both return without an error, leaving
    // the result untouched.
    if (argc != 3 || args[0].kind != VALUE_ARRAY) return;
    GetElement(result, &args[0], FlatIndex(args, 1, 2));
}
BUILTIN(array_set_2D) {
    if (argc != 4) {
        VM_Error("array_set_2d :: takes 4 arguments");
        return;
    }
    SetElement(&args[0], &args[3], FlatIndex(args, 1, 2), "array_set_2d :: argument 0 is not an array");
}
BUILTIN(array_set_2D_pre) {
    if (argc != 4) {
        VM_Error("array_set_2d :: takes 4 arguments");
        return;
    }
    // The result becomes the stored value only if the store took place.
    if (SetElement(&args[0], &args[3], FlatIndex(args, 1, 2), "array_set_2d :: argument 0 is not an array"))
        QNValue_Assign(&result, &args[3]);
}
BUILTIN(array_set_2D_post) {
    if (!QNHaveArgs(argc, 4, "array_set_2D_post")) return;
    int32_t index = FlatIndex(args, 1, 2);
    // As in array_set_post, the old element is read before it is overwritten. The read is also
    // tried on a value that is no array, while the write below is not.
    QNValue_GetWithIndex(&result, &args[0], index);
    if (IsArray(args[0])) QNArray_SetElement(&args[0], &args[3], index);
}
BUILTIN(array_equals) {
    if (argc != 2) {
        VM_Error("array_equals :: takes 2 arguments");
        return;
    }
    if (args[0].kind != VALUE_ARRAY) {
        VM_Error("array_equals :: argument 0 is not an array");
        return;
    }
    if (args[1].kind != VALUE_ARRAY) {
        VM_Error("array_equals :: argument 1 is not an array");
        return;
    }
    const QNArray* a = args[0].arr;
    const QNArray* b = args[1].arr;
    // An array value without a block counts as having no rows, so two such values are equal.
    int ra = a ? a->m_rowCount : 0, rb = b ? b->m_rowCount : 0;
    bool eq = ra == rb;
    // Compares the row counts, then each row's length, then its elements, and stops at the first
    // difference. Elements count as equal within g_MathEpsilon, so math_set_epsilon changes what
    // this answers.
    for (int r = 0; eq && r < ra; ++r) {
        const QNArrayRow &x = a->m_pRows[r], &y = b->m_pRows[r];
        eq = x.length == y.length;
        for (int c = 0; eq && c < x.length; ++c) eq = CompareValues(&x.values[c], &y.values[c], g_MathEpsilon) == 0;
    }
    QNValue_SetBool(&result, eq);
}
BUILTIN(array_create) {
    if (!QNHaveArgs(argc, 1, "array_create")) return;
    int size = QNGetInt32(args, 0);
    // The result becomes an empty array before the size is looked at. A size of 0 or less, or one
    // above the limit, therefore still leaves a valid empty array, the latter with an error.
    QNValue_Free(&result);
    QNArray* a = QNArray_Create(&result);
    if (!a) return;
    result.arr = a;
    result.kind = VALUE_ARRAY;
    if (size <= 0) return;
    if (size > kMaxMadeArrayElements) {
        VM_Error("array_create :: size %d is larger than %d", size, kMaxMadeArrayElements);
        return;
    }
    // The optional second argument fills the array; without it the elements are the real number 0.
    QNValue fill = argc >= 2 ? args[1] : QNValue_MakeReal(0);
    // Filled from the highest index down, so that the writes after the first fall below an index
    // already made and need not extend the array one element at a time.
    for (int i = size - 1; i >= 0; --i) QNArray_SetElement(&result, &fill, i);
}
BUILTIN(array_copy) {
    if (argc != 5) {
        VM_Error("array_copy :: takes 5 arguments");
        return;
    }
    if (args[0].kind != VALUE_ARRAY || !args[0].arr) {
        VM_Error("array_copy :: argument 0 is not an array");
        return;
    }
    if (args[2].kind != VALUE_ARRAY) {
        VM_Error("array_copy :: argument 2 is not an array");
        return;
    }
    int di = QNGetInt32(args, 1), si = QNGetInt32(args, 3), len = QNGetInt32(args, 4);
    // Holds each element between reading and writing; its last content is released after the loop.
    QNValue tmp = QNValue_MakeUndefined();
    // Only source elements that exist are copied, so the walk steps over the flat indices that hold none (past
    // a row's end, past the last row): a length far beyond the source costs nothing.
    for (int64_t k = (int64_t)len - 1; k >= 0;) {
        // The walk runs from the last element to the first. When one array is both source and
        // destination and the destination index is the higher one, each element is thus read
        // before it is overwritten.
        const int64_t s = (int64_t)si + k;
        // The source index only falls from here on, so once it is negative no later step can find
        // an element.
        if (s < 0) break;
        // Looked up afresh on each round, because the write below can change the rows when both
        // arguments are the same array.
        const QNArray* sa = args[2].arr;
        const int64_t row = s / ARRAY_ROW_STRIDE;
        if (!sa || sa->m_rowCount <= 0) break;
        if (row >= sa->m_rowCount) {
            // Jumps from an index past the last row to the end of that row. With 2 rows and a
            // stride of S, the next index looked at is 2 * S - 1.
            k = (int64_t)sa->m_rowCount * ARRAY_ROW_STRIDE - 1 - si; // the last index of the last row
            continue;
        }
        const int64_t column = s % ARRAY_ROW_STRIDE, length = sa->m_pRows[row].length;
        if (column >= length) {
            // In row 1 with 3 elements, a column of 3 or more jumps to S + 2, the third element.
            // With an empty row the same sum gives S - 1, the last index of row 0.
            k = row * ARRAY_ROW_STRIDE + length - 1 - si; // the row's last element, or the row before
            continue;
        }
        QNValue* src = QNArray_GetElementPtr(&args[2], (int32_t)s);
        if (src) {
            QNValue_Assign(&tmp, src); // the destination may grow and move the source's block
            // The target index is added in 64 bits and held to INT32_MAX, so that it cannot wrap
            // to a negative index.
            QNArray_SetElement(&args[0], &tmp, (int32_t)std::min<int64_t>((int64_t)di + k, INT32_MAX));
        }
        --k;
    }
    QNValue_Free(&tmp);
}

// ---------------------------------------------------------------------------------------------------------------
// Random

double Unit() { return Random_Next() * (1.0 / 4294967296.0); }

// From 0 up to, but not at, the argument, because Unit stays below 1. A negative argument gives
// values between it and 0.
BUILTIN(random) {
    if (!QNHaveArgs(argc, 1, "random")) return;
    SetReal(result, QNGetReal(args, 0) * Unit());
}
BUILTIN(random_range) {
    if (!QNHaveArgs(argc, 2, "random_range")) return;
    double a = QNGetReal(args, 0), b = QNGetReal(args, 1);
    // The two bounds may come in either order: 5 and 2 give the same range as 2 and 5.
    double lo = std::min(a, b), hi = std::max(a, b);
    SetReal(result, lo + Unit() * (hi - lo));
}
BUILTIN(irandom) {
    if (!QNHaveArgs(argc, 1, "irandom")) return;
    int64_t n = QNGetInt64(args, 0);
    // The argument itself may come up, so the exclusive bound is moved one further from 0: 3
    // becomes 4 and gives 0 to 3, -3 becomes -4 and gives 0 to -3. The two extreme values stay as
    // they are, because one more step would overflow.
    if (n >= 0) n = n == INT64_MAX ? n : n + 1;
    else n = n == INT64_MIN ? n : n - 1;
    SetReal(result, (double)Random_NextInt64Below(n));
}
BUILTIN(irandom_range) {
    if (!QNHaveArgs(argc, 2, "irandom_range")) return;
    int64_t a = QNGetInt64(args, 0), b = QNGetInt64(args, 1);
    int64_t lo = std::min(a, b);
    // How many numbers the range holds, both ends included: 2 and 5 give 4. The subtraction is
    // unsigned because the distance between two int64 values may not fit in an int64.
    uint64_t span = (uint64_t)std::max(a, b) - (uint64_t)lo + 1;
    // The full int64 range has 2^64 numbers, which wraps to 0. That, and any span too large for
    // int64, is held to INT64_MAX.
    int64_t n = span == 0 || span > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)span;
    SetReal(result, (double)(lo + Random_NextInt64Below(n)));
}
BUILTIN(choose) {
    if (argc <= 0) {
        SetReal(result, 0);
        return;
    }
    // One draw whatever the number of arguments. With three arguments a draw of 7 leaves 1 and
    // picks the second; the value is copied with its kind.
    uint32_t n = Random_Next() % (uint32_t)argc;
    QNValue_Assign(&result, &args[n]);
}
BUILTIN(random_set_seed) {
    if (!QNHaveArgs(argc, 1, "random_set_seed")) return;
    Random_SetSeed(QNGetUint32(args, 0));
    SetReal(result, 0);
}
BUILTIN(random_get_seed) { SetReal(result, Random_GetSeed()); }
BUILTIN(randomize) {
    // The engine timer's microseconds since start-up plus the clock's reading at start-up.
    uint64_t t = (uint64_t)Timer_GetMicroseconds() + (uint64_t)Timer_StartReading();
    // Both halves of the time and the two halves of its low word are mixed, so slow and fast bits
    // reach the whole seed. For hi = 1 and lo = 0x00020003 the sum 0x00020004 is combined with 0x2
    // and 0x00030000 and gives 0x00010006.
    uint32_t hi = (uint32_t)(t >> 32), lo = (uint32_t)t;
    uint32_t seed = (hi + lo) ^ (lo >> 16) ^ (lo << 16);
    Random_SetSeed(seed);
    // The seed is the result, so a script can note it and set it again with random_set_seed.
    SetReal(result, seed);
}
BUILTIN(random_use_old_version) {
    if (!QNHaveArgs(argc, 1, "random_use_old_version")) return;
    Random_SetVersion(QNGetReal(args, 0) > 0); // any amount above 0 (0.5 too) selects the old mixing
    SetReal(result, 0);
}

// ---------------------------------------------------------------------------------------------------------------
// Arithmetic

#define UNARY(name, expr)                                                                                          \
    BUILTIN(name) {                                                                                                \
        if (!QNHaveArgs(argc, 1, #name)) return;                                                                   \
        double x = QNGetReal(args, 0);                                                                             \
        SetReal(result, (expr));                                                                                   \
    }
// In the list below, round goes to the nearest whole number with halves to the even one in the
// default rounding mode (2.5 gives 2, 3.5 gives 4), and its + 0.0 turns a negative zero into plain
// 0. frac keeps the sign: -1.25 gives -0.25. The logarithms raise no script error for 0 or
// negative numbers: the result is an infinity or not a number.
UNARY(abs, std::fabs(x))
UNARY(round, std::nearbyint(x) + 0.0)
UNARY(floor, std::floor(x))
UNARY(ceil, std::ceil(x))
UNARY(frac, x - std::trunc(x))
UNARY(sign, x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0))
UNARY(sqr, x * x)
UNARY(exp, std::exp(x))
UNARY(ln, std::log(x))
UNARY(log10, std::log10(x))
UNARY(log2, std::log(x) / std::log(2.0))
UNARY(degtorad, x * kPi / 180)
UNARY(radtodeg, x * 180 / kPi)
BUILTIN(abs_direct) {
    if (QNHaveArgs(argc, 1, "abs_direct")) SetReal(result, abs_direct(QNGetReal(args, 0)));
}
BUILTIN(sqrt) {
    if (!QNHaveArgs(argc, 1, "sqrt")) return;
    double x = QNGetReal(args, 0);
    // A negative number is reported as a non-fatal error and the result is left untouched. A value
    // that is not a number passes this test, and so does its root.
    if (x < 0) {
        Error_Report("Cannot apply sqrt to negative number.", false);
        return;
    }
    SetReal(result, std::sqrt(x));
}
BUILTIN(logn) {
    // The base comes first: 2 and 8 give 3.
    if (QNHaveArgs(argc, 2, "logn"))
        SetReal(result, std::log(QNGetReal(args, 1)) / std::log(QNGetReal(args, 0)));
}
BUILTIN(power) {
    if (QNHaveArgs(argc, 2, "power")) SetReal(result, std::pow(QNGetReal(args, 0), QNGetReal(args, 1)));
}
BUILTIN(clamp) {
    // The lower bound is applied first and the upper one last, so the upper one wins if they are
    // swapped: 5 held between 10 and 3 gives 3.
    if (QNHaveArgs(argc, 3, "clamp"))
        SetReal(result, std::min(std::max(QNGetReal(args, 0), QNGetReal(args, 1)), QNGetReal(args, 2)));
}
BUILTIN(lerp) {
    if (!QNHaveArgs(argc, 3, "lerp")) return;
    double a = QNGetReal(args, 0), b = QNGetReal(args, 1), t = QNGetReal(args, 2);
    // The amount is not held to 0 through 1: between 0 and 10, 0.5 gives 5 and 1.5 gives 15.
    SetReal(result, a + t * (b - a));
}
BUILTIN(mean) {
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += QNGetReal(args, i);
    // No arguments give 0 instead of a division by zero.
    SetReal(result, argc > 0 ? sum / argc : 0);
}
BUILTIN(median) {
    if (argc <= 0) {
        SetReal(result, 0);
        return;
    }
    std::vector<double> v;
    for (int i = 0; i < argc; ++i) v.push_back(QNGetReal(args, i));
    std::stable_sort(v.begin(), v.end(), [](double a, double b) { return a < b; });
    // With an even count the upper of the two middle values is taken, not their average: 1, 2, 3,
    // 4 gives v[2], which is 3.
    SetReal(result, v[(size_t)argc / 2]);
}
} // namespace

namespace {
// The first of the arguments whose value no other beats (smaller for min, larger for max), copied whole.
void PickDirect(QNValue* result, int count, QNValue** args, bool max) {
    if (count <= 0) {
        QNValue_SetReal(result, 0);
        return;
    }
    int best = 0;
    // Each pointer is read as an argument list of one, hence the index 0.
    double bv = QNGetReal(args[0], 0);
    for (int i = 1; i < count; ++i) {
        double v = QNGetReal(args[i], 0);
        // The comparison is strict, so the earliest of equal values stays chosen.
        if (max ? v > bv : v < bv) {
            bv = v;
            best = i;
        }
    }
    // The chosen argument itself is copied and not the double it was compared by, so an int64
    // stays an int64 with all its digits.
    QNValue_Assign(result, args[best]);
}
} // namespace

void min_direct(QNValue* result, int count, QNValue** args) { PickDirect(result, count, args, false); }
void max_direct(QNValue* result, int count, QNValue** args) { PickDirect(result, count, args, true); }

namespace {
// Builds the list of pointers that min_direct and max_direct expect, so scripts and direct callers
// go through the same choice. Without arguments the list is empty and the result is 0.
void MinMax(QNValue& result, int argc, QNValue* args, bool max) {
    std::vector<QNValue*> p;
    for (int i = 0; i < argc; ++i) p.push_back(&args[i]);
    if (max) max_direct(&result, argc, p.data());
    else min_direct(&result, argc, p.data());
}
BUILTIN(min) { MinMax(result, argc, args, false); }
BUILTIN(max) { MinMax(result, argc, args, true); }
BUILTIN(min3) {
    if (QNHaveArgs(argc, 3, "min3")) MinMax(result, 3, args, false);
}
BUILTIN(max3) {
    if (QNHaveArgs(argc, 3, "max3")) MinMax(result, 3, args, true);
}
BUILTIN(math_set_epsilon) {
    if (!QNHaveArgs(argc, 1, "math_set_epsilon")) return;
    double e = QNGetReal(args, 0);
    // Values from 0 up to, but not at, 1 are taken, and 0 is replaced by 1e-11, so the tolerance
    // is never zero. Others are ignored without an error and the old tolerance stays.
    if (e >= 0 && e < 1) g_MathEpsilon = e == 0 ? 1e-11 : e;
}
BUILTIN(math_get_epsilon) { SetReal(result, g_MathEpsilon); }

// ---------------------------------------------------------------------------------------------------------------
// Trigonometry and geometry in single precision

float Snap(float r) { return std::fabs(r) < 0.00001f ? 0.0f : r; }
// Degrees to radians with both steps rounded to float, the multiplication first. Another order or
// a wider type could change the last digits of dsin, dcos and dtan.
float Rad(float degrees) {
    float turned = degrees * 3.1415927f;
    // An angle near the largest float overflows here: whole turns change no angle, so it is taken modulo 360.
    if (std::isinf(turned) && std::isfinite(degrees)) turned = std::fmod(degrees, 360.0f) * 3.1415927f;
    return (float)(turned / 180.0f);
}

// Angle argument i in single precision. A number past the float range reads as infinity, which is no angle: such a
// number is first taken modulo a whole turn (360 degrees, or 2 pi radians), so 1e39 degrees is an angle like any other.
float AngleArg(QNValue* args, int i, double turn) {
    float a = QNGetFloat(args, i);
    // The float has already lost the number, so the remainder is taken from the double behind the
    // argument. A true infinity fails the finite test and stays infinite.
    const QNValue* v = QNPlainNumberArg(args, i);
    if (std::isinf(a) && v && std::isfinite(v->val)) a = (float)std::fmod(v->val, turn);
    return a;
}
constexpr double kDegreeTurn = 360, kRadianTurn = 6.283185307179586;

#define TRIG(name, turn, expr)                                                                                     \
    BUILTIN(name) {                                                                                                \
        if (!QNHaveArgs(argc, 1, #name)) return;                                                                   \
        float x = AngleArg(args, 0, turn);                                                                         \
        SetReal(result, Snap((float)(expr)));                                                                      \
    }
// The angle is narrowed to float, the function runs in double, and the result is narrowed and
// snapped. Snap clears what rounding leaves behind: dcos(90) comes out near -0.00000004 and
// becomes 0.
TRIG(sin, kRadianTurn, std::sin((double)x))
TRIG(cos, kRadianTurn, std::cos((double)x))
TRIG(tan, kRadianTurn, std::tan((double)x))
TRIG(dsin, kDegreeTurn, std::sin((double)Rad(x)))
TRIG(dcos, kDegreeTurn, std::cos((double)Rad(x)))
TRIG(dtan, kDegreeTurn, std::tan((double)Rad(x)))
#undef TRIG
BUILTIN(arctan) {
    if (QNHaveArgs(argc, 1, "arctan")) SetReal(result, Snap((float)std::atan((double)QNGetFloat(args, 0))));
}
BUILTIN(darctan) {
    if (QNHaveArgs(argc, 1, "darctan"))
        SetReal(result, Snap((float)(std::atan((double)QNGetFloat(args, 0)) * 180 / kPi)));
}

void ArcTrig(QNValue& result, int argc, QNValue* args, bool sine, bool degrees, const char* name) {
    if (!QNHaveArgs(argc, 1, name)) return;
    float x = QNGetFloat(args, 0);
    // Outside -1 to 1 there is no angle, which is a non-fatal error. The cosine forms then give 0,
    // while the sine forms leave the result untouched. Both the radian and the degree forms report
    // the radian name.
    if (x < -1 || x > 1) {
        Error_Report(sine ? "Error in function arcsin()." : "Error in function arccos().", false);
        if (!sine) SetReal(result, 0);
        return;
    }
    double r = sine ? std::asin((double)x) : std::acos((double)x);
    // Converted before the snap, so the threshold of 0.00001 applies in the unit that is returned.
    if (degrees) r = r * 180 / kPi;
    SetReal(result, Snap((float)r));
}
BUILTIN(arcsin) { ArcTrig(result, argc, args, true, false, "arcsin"); }
BUILTIN(arccos) { ArcTrig(result, argc, args, false, false, "arccos"); }
BUILTIN(darcsin) { ArcTrig(result, argc, args, true, true, "darcsin"); }
BUILTIN(darccos) { ArcTrig(result, argc, args, false, true, "darccos"); }
BUILTIN(arctan2) {
    if (!QNHaveArgs(argc, 2, "arctan2")) return;
    // The vertical part comes first: 1 and 0 give a quarter turn, about 1.5708. darctan2 takes the
    // same order and gives 90.
    SetReal(result, Snap((float)std::atan2((double)QNGetFloat(args, 0), (double)QNGetFloat(args, 1))));
}
BUILTIN(darctan2) {
    if (!QNHaveArgs(argc, 2, "darctan2")) return;
    SetReal(result,
            Snap((float)(std::atan2((double)QNGetFloat(args, 0), (double)QNGetFloat(args, 1)) * 180 / kPi)));
}
BUILTIN(point_distance) {
    if (!QNHaveArgs(argc, 4, "point_distance")) return;
    // The points are passed as x1, y1, x2, y2. From (1, 2) to (4, 6) the differences are 3 and 4
    // and the distance is 5. The sum of squares stays in float, so this is the precision scripts
    // get.
    float dx = QNGetFloat(args, 2) - QNGetFloat(args, 0), dy = QNGetFloat(args, 3) - QNGetFloat(args, 1);
    float s = dx * dx + dy * dy;
    SetReal(result, (float)std::sqrt(s));
}
BUILTIN(point_distance_3d) {
    if (!QNHaveArgs(argc, 6, "point_distance_3d")) return;
    float dx = QNGetFloat(args, 3) - QNGetFloat(args, 0), dy = QNGetFloat(args, 4) - QNGetFloat(args, 1),
          dz = QNGetFloat(args, 5) - QNGetFloat(args, 2);
    float s = dx * dx + dy * dy + dz * dz;
    SetReal(result, (float)std::sqrt(s));
}
} // namespace

// The direction from the first point to the second in degrees, counted anticlockwise on a screen
// whose y grows downwards: a point straight above, with the smaller y, is at 90.
float PointDirection(float x1, float y1, float x2, float y2) {
    float dx = x2 - x1, dy = y2 - y1;
    // Vertical directions are answered exactly without the arc tangent; two equal points give 0.
    if (dx == 0) return dy > 0 ? 270.0f : (dy < 0 ? 90.0f : 0.0f);
    float a = (float)(std::atan2((double)dy, (double)dx) * 180 / kPi);
    // Turns the -180 to 180 of the arc tangent, whose sign follows the downward y, into 0 to 360.
    // dx = 1, dy = -1 gives -45 and so 45; dx = 1, dy = 1 gives 45 and so 315.
    return a <= 0 ? -a : 360 - a;
}

static float SnapFraction(float r) {
    // The whole number is found by cutting towards zero, so 3.00005 becomes 3 while 2.99995 stays
    // as it is.
    float whole = std::trunc(r);
    return std::fabs(r - whole) < 0.0001f ? whole : r;
}
// The product is formed in double and narrowed before the snap. A length of 10 at 90 degrees
// leaves a tiny remainder of the cosine, which becomes 0.
float LengthDirX(float length, float dir) { return SnapFraction((float)(std::cos(dir * kPi / 180) * length)); }
// Negated because y grows downwards, which matches PointDirection: a length of 10 at 90 degrees
// gives -10, a step up the screen.
float LengthDirY(float length, float dir) { return SnapFraction((float)-(std::sin(dir * kPi / 180) * length)); }

namespace {
BUILTIN(point_direction) {
    if (QNHaveArgs(argc, 4, "point_direction"))
        SetReal(result, PointDirection(QNGetFloat(args, 0), QNGetFloat(args, 1), QNGetFloat(args, 2),
                                       QNGetFloat(args, 3)));
}
// Only the direction goes through AngleArg. The length is no angle and is read as a plain float.
BUILTIN(lengthdir_x) {
    if (QNHaveArgs(argc, 2, "lengthdir_x"))
        SetReal(result, LengthDirX(QNGetFloat(args, 0), AngleArg(args, 1, kDegreeTurn)));
}
BUILTIN(lengthdir_y) {
    if (QNHaveArgs(argc, 2, "lengthdir_y"))
        SetReal(result, LengthDirY(QNGetFloat(args, 0), AngleArg(args, 1, kDegreeTurn)));
}
// Works in doubles, unlike the normalised forms below. The vectors come one after the other: 1, 2
// and 3, 4 give 1 * 3 + 2 * 4 = 11.
BUILTIN(dot_product) {
    if (QNHaveArgs(argc, 4, "dot_product"))
        SetReal(result, QNGetReal(args, 0) * QNGetReal(args, 2) + QNGetReal(args, 1) * QNGetReal(args, 3));
}
BUILTIN(dot_product_3d) {
    if (QNHaveArgs(argc, 6, "dot_product_3d"))
        SetReal(result, QNGetReal(args, 0) * QNGetReal(args, 3) + QNGetReal(args, 1) * QNGetReal(args, 4) +
                            QNGetReal(args, 2) * QNGetReal(args, 5));
}
// The dot product of the two vectors of the arguments and their squared lengths, summed in T.
template <typename T> struct DotSums {
    T dot = 0, la = 0, lb = 0;
};
template <typename T> DotSums<T> SumDots(QNValue* args, int dims) {
    DotSums<T> s;
    for (int i = 0; i < dims; ++i) {
        // The second vector starts at index dims. The components are read as floats even when T is
        // double, so the wider sum changes only the range and precision of the squares, not the
        // input.
        T a = QNGetFloat(args, i), b = QNGetFloat(args, dims + i);
        s.dot += a * b;
        s.la += a * a;
        s.lb += b * b;
    }
    return s;
}
void DotNormalised(QNValue& result, int argc, QNValue* args, int dims, const char* name) {
    if (!QNHaveArgs(argc, 2 * dims, name)) return;
    DotSums<float> f = SumDots<float>(args, dims);
    // The two roots are taken separately, because the product of the squared lengths could
    // overflow where each one alone does not. For (3, 4) and (4, 3) this is 24 / (5 * 5) = 0.96.
    float r = f.dot / (std::sqrt(f.la) * std::sqrt(f.lb));
    if (!std::isfinite(r)) {
        // A zero vector has no direction: 0. Otherwise a square overflowed or vanished in floats (components
        // beyond about 1e19 or below 1e-19), and doubles, which hold every float's square, give the quotient.
        DotSums<double> d = SumDots<double>(args, dims);
        r = d.la == 0 || d.lb == 0 ? 0.0f : (float)(d.dot / (std::sqrt(d.la) * std::sqrt(d.lb)));
    }
    SetReal(result, r);
}
BUILTIN(dot_product_normalised) { DotNormalised(result, argc, args, 2, "dot_product_normalised"); }
BUILTIN(dot_product_normalized) { DotNormalised(result, argc, args, 2, "dot_product_normalized"); }
BUILTIN(dot_product_3d_normalised) { DotNormalised(result, argc, args, 3, "dot_product_3d_normalised"); }
BUILTIN(dot_product_3d_normalized) { DotNormalised(result, argc, args, 3, "dot_product_3d_normalized"); }
BUILTIN(angle_difference) {
    if (!QNHaveArgs(argc, 2, "angle_difference")) return;
    // Each angle is taken modulo 360 first (the same for angles within a turn), so that angles near the largest
    // float do not overflow in the difference.
    float a = std::fmod(AngleArg(args, 0, kDegreeTurn), 360.0f);
    float b = std::fmod(AngleArg(args, 1, kDegreeTurn), 360.0f);
    // The shortest turn from the second angle to the first, from -180 up to just below 180. The
    // 540 makes the inner value positive, since fmod keeps the sign of its input: 10 and 350 give
    // -340, then 200, then 20. Exactly half a turn gives -180.
    SetReal(result, std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f);
}
} // namespace

// Makes the builtins above known under their script names. The number beside each name is its
// argument count and has to agree with the check inside the function; -1 stands at those that take
// a varying number.
void InitFunctions_Math() {
// Makes the script name and the F_ function from one word. The word is only quoted and pasted, so
// C++ keywords such as bool can be used as names.
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 0)
    REG(string_length, 1);
    REG(string_byte_length, 1);
    REG(string_pos, 2);
    REG(string_copy, 3);
    REG(string_char_at, 2);
    REG(string_ord_at, 2);
    REG(string_byte_at, 2);
    REG(string_set_byte_at, 3);
    REG(string_delete, 3);
    REG(string_insert, 3);
    REG(string_lower, 1);
    REG(string_upper, 1);
    REG(string_repeat, 2);
    REG(string_letters, 1);
    REG(string_digits, 1);
    REG(string_lettersdigits, 1);
    REG(string_replace, 3);
    REG(string_replace_all, 3);
    REG(string_count, 2);
    REG(string_hash_to_newline, 1);
    REG(string_format, 3);
    REG(chr, 1);
    REG(ansi_char, 1);
    REG(ord, 1);
    REG(string, 1);
    REG(real, 1);
    REG(bool, 1);
    REG(int64, 1);
    REG(ptr, 1);

    REG(is_real, 1);
    REG(is_string, 1);
    REG(is_array, 1);
    REG(is_ptr, 1);
    REG(is_vec3, 1);
    REG(is_undefined, 1);
    REG(is_int32, 1);
    REG(is_vec4, 1);
    REG(is_matrix, 1);
    REG(is_int64, 1);
    REG(is_bool, 1);
    REG(typeof, 1);

    REG(array_length_1d, 1);
    REG(array_length_2d, 2);
    REG(array_height_2d, 1);
    REG(array_get, 2);
    REG(array_set, 3);
    REG(array_set_pre, 3);
    REG(array_set_post, 3);
    REG(array_get_2D, 3);
    REG(array_set_2D, 4);
    REG(array_set_2D_pre, 4);
    REG(array_set_2D_post, 4);
    REG(array_equals, 2);
    // Registered with -1 because the fill value is optional; the function itself checks that the
    // size is there.
    REG(array_create, -1);
    REG(array_copy, 5);

    REG(random, 1);
    REG(random_range, 2);
    REG(irandom, 1);
    REG(irandom_range, 2);
    REG(choose, -1);
    REG(random_set_seed, 1);
    REG(random_get_seed, 0);
    REG(randomize, 0);
    // A second spelling of the same function, written out because REG takes the script name from
    // the function's name.
    Code_Function_Register("randomise", F_randomize, 0, 0);
    REG(random_use_old_version, 1);

    REG(abs, 1);
    REG(abs_direct, 1);
    REG(round, 1);
    REG(floor, 1);
    REG(ceil, 1);
    REG(frac, 1);
    REG(sign, 1);
    REG(sqr, 1);
    REG(sqrt, 1);
    REG(exp, 1);
    REG(ln, 1);
    REG(log10, 1);
    REG(log2, 1);
    REG(logn, 2);
    REG(power, 2);
    REG(degtorad, 1);
    REG(radtodeg, 1);
    // clamp and lerp are written out because REG passes 0 as the last argument and these two pass
    // 1.
    Code_Function_Register("clamp", F_clamp, 3, 1);
    Code_Function_Register("lerp", F_lerp, 3, 1);
    REG(mean, -1);
    REG(median, -1);
    REG(min, -1);
    REG(max, -1);
    REG(min3, 3);
    REG(max3, 3);
    REG(math_set_epsilon, 1);
    REG(math_get_epsilon, 0);

    REG(sin, 1);
    REG(cos, 1);
    REG(tan, 1);
    REG(dsin, 1);
    REG(dcos, 1);
    REG(dtan, 1);
    REG(arcsin, 1);
    REG(arccos, 1);
    REG(darcsin, 1);
    REG(darccos, 1);
    REG(arctan, 1);
    REG(darctan, 1);
    REG(arctan2, 2);
    REG(darctan2, 2);
    REG(point_distance, 4);
    REG(point_distance_3d, 6);
    REG(point_direction, 4);
    REG(lengthdir_x, 2);
    REG(lengthdir_y, 2);
    REG(dot_product, 4);
    REG(dot_product_3d, 6);
    // Twice the number of dimensions, the same count DotNormalised checks. Each spelling has a
    // function of its own so that an argument error names the one the script used.
    REG(dot_product_normalised, 4);
    REG(dot_product_normalized, 4);
    REG(dot_product_3d_normalised, 6);
    REG(dot_product_3d_normalized, 6);
    REG(angle_difference, 2);
#undef REG
}
