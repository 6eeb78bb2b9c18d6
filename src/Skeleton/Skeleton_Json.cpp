/*
 * Turns JSON text into a linked tree of nodes by recursive descent, and supplies the heap
 * functions used by the runtime. JsonCreate starts at ParseValue, which picks a parser by the
 * first byte; arrays and objects call back into it for their children. Each parser returns the
 * position after what it consumed, or null once Fail has recorded where it stopped, and that null
 * passes up through Skip and ParseValue untouched. Nodes are linked to their parent before their
 * content is parsed, so a failed parse can be cleaned up from the root. Lookups then walk the
 * sibling lists.
 */
#include "Skeleton/Skeleton_Json.h"
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Skeleton {

// A request for zero bytes still asks for one, so a null result means exhausted memory and not an
// empty request.
void* Allocate(std::size_t bytes, const char*, int) { return std::malloc(bytes ? bytes : 1); }
void* AllocateZeroed(std::size_t count, std::size_t size, const char*, int) {
    return std::calloc(count ? count : 1, size ? size : 1);
}
void Free(void* p) { std::free(p); }

namespace {

// Parsing happens on the main thread only, so one position serves the whole runtime.
const char* g_errorPosition = nullptr;

// Zeroed links and strings let JsonDispose run on a node at whatever stage its parsing stopped.
Json* NewNode() { return static_cast<Json*>(AllocateZeroed(1, sizeof(Json), __FILE__, __LINE__)); }

// Treats space and every control byte below it as blank. The unsigned cast matters where char is
// signed: UTF-8 bytes from 0x80 up would be negative and count as blanks. Null passes through, so
// a failed parser's result can be given straight to it.
const char* Skip(const char* p) {
    while (p && *p && static_cast<unsigned char>(*p) <= 32) ++p;
    return p;
}

const char* Fail(const char* at) {
    g_errorPosition = at;
    return nullptr;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads four hex digits at p; false when any is missing.
bool ReadHex4(const char* p, unsigned& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        // The terminating NUL is not a hex digit, so a text that ends early stops the loop before
        // anything past it is read.
        int d = HexDigit(p[i]);
        if (d < 0) return false;
        out = out << 4 | static_cast<unsigned>(d);
    }
    return true;
}

// Writes one code point as one to four bytes and advances o. For example 0x20AC takes the
// three-byte branch and becomes E2 82 AC.
void PutUtf8(char*& o, unsigned cp) {
    if (cp < 0x80) {
        *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *o++ = static_cast<char>(0xC0 | cp >> 6);
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = static_cast<char>(0xE0 | cp >> 12);
        *o++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *o++ = static_cast<char>(0xF0 | cp >> 18);
        *o++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// p points at the opening quote. Decoded text never grows beyond the escaped text.
const char* ParseString(Json* item, const char* p, char** target) {
    const char* q = p + 1;
    std::size_t len = 0;
    // Measures the raw text first. A backslash takes the next byte with it, so an escaped quote
    // does not end the string, but a backslash right before the NUL must not step over the
    // terminator.
    while (q[len] && q[len] != '"') {
        if (q[len] == '\\' && q[len + 1]) ++len;
        ++len;
    }
    char* out = static_cast<char*>(Allocate(len + 1, __FILE__, __LINE__));
    if (!out) return Fail(p);
    char* o = out;
    while (*q && *q != '"') {
        if (*q != '\\') { *o++ = *q++; continue; }
        ++q;
        switch (*q) {
        // Resumes the while loop with q on the NUL, which ends it.
        case '\0': continue;
        case 'b': *o++ = '\b'; ++q; break;
        case 'f': *o++ = '\f'; ++q; break;
        case 'n': *o++ = '\n'; ++q; break;
        case 'r': *o++ = '\r'; ++q; break;
        case 't': *o++ = '\t'; ++q; break;
        case 'u': {
            unsigned unit;
            if (!ReadHex4(q + 1, unit)) { ++q; break; }  // not a code unit: the u stands as nothing
            q += 5;
            // A zero unit would cut the C string short, and a low surrogate without a high one
            // before it is no character; both are dropped.
            if (unit == 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) break;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                unsigned low;
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) =
                // 0x1F600. A high half without its partner is dropped, and q stays put so that the
                // next escape is read on its own.
                if (q[0] == '\\' && q[1] == 'u' && ReadHex4(q + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
                    q += 6;
                    PutUtf8(o, 0x10000 + ((unit & 0x3FF) << 10 | (low & 0x3FF)));
                }
                break;
            }
            PutUtf8(o, unit);
            break;
        }
        default: *o++ = *q++; break;
        }
    }
    *o = '\0';
    *target = out;
    if (*q == '"') ++q;
    return q;
}

// Signs, digits, point, exponent, and the letters and brackets of the infinity and not-a-number spellings.
bool NumberByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
           c == '.' || c == '_' || c == '(' || c == ')';
}

// Decimal conversion that never depends on the process locale.
const char* ParseNumber(Json* item, const char* p) {
    const char* first = p;
    // The conversion sees only the bytes a number can be made of: the rest of a long text is never walked for
    // each of its numbers.
    const char* end = p;
    while (NumberByte(*end)) ++end;
    double value = 0;
    const char* digits = first;
    if (*digits == '+') ++digits;  // from_chars takes no plus sign
    auto result = std::from_chars(digits, end, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument || result.ptr == digits) return Fail(p);
    // A number runs on into bytes the decimal conversion does not take ("0x10", "12px"): an error there, where the
    // value would otherwise be read as its first digits.
    if (result.ptr != end) return Fail(result.ptr);
    // from_chars leaves value unchanged when out of range, so the result is chosen here: 1e999
    // becomes HUGE_VAL and -1e-999 becomes -0.0.
    if (result.ec == std::errc::result_out_of_range) {
        // Keep the overflow/underflow the C conversion would give.
        bool negative = *digits == '-';
        const char* e = result.ptr;
        bool tiny = false;
        for (const char* c = digits; c < e; ++c)
            if (*c == 'e' || *c == 'E') { tiny = c[1] == '-'; break; }
        value = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    item->type = JsonNumber;
    item->valueFloat = static_cast<float>(value);
    float f = item->valueFloat;
    // Converting an out-of-range float to int is undefined, hence the clamp: 3e9 gives INT32_MAX.
    // The upper test is strict because 2147483648 is already one too many.
    item->valueInt = (f >= -2147483648.0f && f < 2147483648.0f) ? static_cast<int>(f) : (f < 0 ? INT32_MIN : INT32_MAX);
    return result.ptr;
}

const char* ParseValue(Json* item, const char* p, int depth);

const char* ParseArray(Json* item, const char* p, int depth) {
    item->type = JsonArray;
    p = Skip(p + 1);
    if (*p == ']') return p + 1;
    Json* last = nullptr;
    for (;;) {
        Json* child = NewNode();
        if (!child) return Fail(p);
        // Linked before it is parsed, so that on failure JsonDispose reaches it from the root.
        // After a trailing comma this node meets the closing bracket and ParseValue fails.
        if (last) last->next = child; else item->child = child;
        last = child;
        ++item->size;
        p = Skip(ParseValue(child, Skip(p), depth + 1));
        if (!p) return nullptr;
        if (*p != ',') break;
        ++p;
    }
    if (*p == ']') return p + 1;
    return Fail(p);
}

// A member is its value node with the key stored in name. Duplicate keys are all kept and counted
// in size, and JsonGetItem finds the first.
const char* ParseObject(Json* item, const char* p, int depth) {
    item->type = JsonObject;
    p = Skip(p + 1);
    if (*p == '}') return p + 1;
    Json* last = nullptr;
    for (;;) {
        p = Skip(p);
        if (*p != '"') return Fail(p);
        Json* child = NewNode();
        if (!child) return Fail(p);
        if (last) last->next = child; else item->child = child;
        last = child;
        ++item->size;
        p = Skip(ParseString(child, p, &child->name));
        if (!p) return nullptr;
        if (*p != ':') return Fail(p);
        p = Skip(ParseValue(child, Skip(p + 1), depth + 1));
        if (!p) return nullptr;
        if (*p != ',') break;
        ++p;
    }
    if (*p == '}') return p + 1;
    return Fail(p);
}

// Nesting is bounded so a damaged file cannot exhaust the stack.
constexpr int kMaxDepth = 512;

const char* ParseValue(Json* item, const char* p, int depth) {
    if (!p) return nullptr;
    if (depth > kMaxDepth) return Fail(p);
    switch (*p) {
    case '"': item->type = JsonString; return ParseString(item, p, &item->valueString);
    case '[': return ParseArray(item, p, depth);
    case '{': return ParseObject(item, p, depth);
    case 'f': if (!std::strncmp(p, "false", 5)) { item->type = JsonFalse; return p + 5; } break;
    case 'n': if (!std::strncmp(p, "null", 4)) { item->type = JsonNull; return p + 4; } break;
    // valueInt is 1 here and 0 for false and null, so JsonGetInt can read a flag; valueFloat stays
    // 0.
    case 't': if (!std::strncmp(p, "true", 4)) { item->type = JsonTrue; item->valueInt = 1; return p + 4; } break;
    default:
        if (*p == '-' || (*p >= '0' && *p <= '9')) return ParseNumber(item, p);
        break;
    }
    return Fail(p);
}

// Folds ASCII letters only. The last comparison is true just when both strings ended together, so
// a prefix does not match.
bool SameNameIgnoringCase(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

} // namespace

// Reads one value and does not look at text after it. Null text returns null with no error
// position.
Json* JsonCreate(const char* text) {
    g_errorPosition = nullptr;
    if (!text) return nullptr;
    Json* root = NewNode();
    if (!root) return nullptr;
    if (!ParseValue(root, Skip(text), 0)) {
        JsonDispose(root);
        return nullptr;
    }
    return root;
}

const char* JsonErrorPosition() { return g_errorPosition; }

// Loops over siblings and recurses into children, so the stack depth follows the nesting, which
// kMaxDepth bounds for parsed trees, and not the length of a list. Pass the root: a node freed
// from inside a tree stays linked to its parent.
void JsonDispose(Json* node) {
    while (node) {
        Json* next = node->next;
        JsonDispose(node->child);
        Free(node->valueString);
        Free(node->name);
        Free(node);
        node = next;
    }
}

Json* JsonGetItem(Json* object, const char* name) {
    if (!object) return nullptr;
    for (Json* c = object->child; c; c = c->next)
        if (SameNameIgnoringCase(c->name, name)) return c;
    return nullptr;
}

// The default covers a missing member only. One that is present but not a string returns its null
// valueString; likewise JsonGetFloat and JsonGetInt return 0 for a string.
const char* JsonGetString(Json* object, const char* name, const char* defaultValue) {
    Json* item = JsonGetItem(object, name);
    return item ? item->valueString : defaultValue;
}

float JsonGetFloat(Json* object, const char* name, float defaultValue) {
    Json* item = JsonGetItem(object, name);
    return item ? item->valueFloat : defaultValue;
}

int JsonGetInt(Json* object, const char* name, int defaultValue) {
    Json* item = JsonGetItem(object, name);
    return item ? item->valueInt : defaultValue;
}

} // namespace Skeleton
