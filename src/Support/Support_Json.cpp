#include "Support/Support_Json.h"
#include "Code/Code_Main.h"
#include "Support/Support_Data_Structures.h"
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <json-c/json.h>
#include <vector>

namespace {
constexpr int kMaxDepth = 200;
TJsonObjectMembers g_objectMembers = nullptr;

// Doubles are written in their shortest form that reads back exactly: the text and its length.
int DoubleText(double d, char (&buf)[64]) {
    if (std::isnan(d) || std::isinf(d)) {
        const char* name = std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity";
        std::strcpy(buf, name);
        return (int)std::strlen(name);
    }
    auto r = std::to_chars(buf, buf + sizeof buf - 3, d);
    char* end = r.ptr;
    if (!std::memchr(buf, '.', (size_t)(end - buf)) && !std::memchr(buf, 'e', (size_t)(end - buf))) {
        *end++ = '.';
        *end++ = '0';
    }
    return (int)(end - buf);
}

int WriteDouble(json_object* o, printbuf* pb, int, int) {
    char buf[64];
    return printbuf_memappend(pb, buf, DoubleText(json_object_get_double(o), buf));
}

json_object* NewDouble(double d) {
    json_object* o = json_object_new_double(d);
    json_object_set_serializer(o, WriteDouble, nullptr, nullptr);
    return o;
}

// The bytes a string takes inside the quotes of a JSON text as json-c writes it: '"', '\\', '/' and the control
// characters with a short escape (\b \f \n \r \t) two each, the other control characters six (\u00XX).
size_t EscapedBytes(const char* t) {
    static const struct Widths {
        uint8_t w[256];
        Widths() {
            for (int c = 0; c < 256; ++c) w[c] = c < 0x20 ? 6 : 1;
            for (unsigned char c : {'"', '\\', '/', '\b', '\f', '\n', '\r', '\t'}) w[c] = 2;
        }
    } widths;
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(t); p && *p; ++p) n += widths.w[*p];
    return n;
}

// One encoding's walk: the structures being written (a structure met again inside itself is written as null),
// the values written so far (past kMaxNodes the rest are null, so shared structures cannot multiply the work
// without end) and the length of the text. The text is counted as json-c writes it spaced ("{ "a": [ 1.0, null ] }")
// and never passes the longest text the runtime makes: a value that would take it past is written as null, and
// once not even a null fits, the structures open are closed where they stand. (Each element is given a null's
// room before its value is made: a last value shorter than a null, such as 1.0, may miss the end by a byte.)
constexpr int64_t kMaxNodes = 1 << 20;
constexpr int64_t kMaxTextBytes = (int64_t)QN_MAX_STRING_BYTES;
constexpr int64_t kNullBytes = 4;
struct Walk {
    std::vector<const void*> open;
    int64_t nodes = 0;
    // The text so far, with the closing brackets of the structures open and a null for the value being made.
    int64_t bytes = kNullBytes;
    bool tooDeep = false;  // a value lay deeper than kMaxDepth (and was written as null)
    bool tooLarge = false; // the values past kMaxNodes were written as null
    bool tooLong = false;  // a value did not fit in the text (written as null, or left out with what followed)
    bool nonNumbersAsNull = false; // NaN and the infinities are written as null
    bool Enter(const void* structure) {
        for (const void* p : open)
            if (p == structure) return false;
        open.push_back(structure);
        return true;
    }
    void Leave() { open.pop_back(); }
    // The value being made takes n bytes in place of its null; false, with tooLong set, when they do not fit.
    bool Value(int64_t n) {
        if (bytes + n - kNullBytes > kMaxTextBytes) {
            tooLong = true;
            return false;
        }
        bytes += n - kNullBytes;
        return true;
    }
    // Room for a structure's next element after `written` others (its separator and, for an object, its name)
    // with a null for its value; false, with tooLong set, when there is none.
    bool Element(int64_t written, const std::string* name) {
        int64_t n = (written > 0 ? 1 : 0) + 1 + (name ? 1 + (int64_t)EscapedBytes(name->c_str()) + 3 : 0);
        if (bytes + n + kNullBytes > kMaxTextBytes) {
            tooLong = true;
            return false;
        }
        bytes += n + kNullBytes;
        return true;
    }
};
// An empty structure, "[ ]" or "{ }": shorter than the null kept for it, it always fits.
constexpr int64_t kEmptyStructureBytes = 3;

json_object* ValueToObject(const QNValue* v, int depth, Walk& walk);

json_object* MapToObject(CDS_Map* m, int depth, Walk& walk) {
    if (m && !walk.Enter(m)) return nullptr;
    walk.Value(kEmptyStructureBytes);
    if (!m) return json_object_new_object();
    json_object* obj = json_object_new_object();
    int64_t written = 0;
    for (DsMapNode* n = m->FindFirst(); n; n = m->NextInOrder(n)) {
        std::string name;
        uint32_t k = n->key.kind & KIND_MASK;
        if (k == VALUE_STRING) {
            const char* t = QNValue_GetCString(&n->key);
            name = t ? t : "";
        } else if (k == VALUE_REAL && !Ds_EntryMark(&n->key)) {
            double d = n->key.val;
            if (!std::isfinite(d)) continue;
            // Truncated; a key past the integer range is named by the nearest end of it.
            constexpr double kEnd = 9223372036854775808.0; // 2^63
            name = d >= kEnd    ? std::to_string(INT64_MAX)
                   : d <= -kEnd ? std::to_string(INT64_MIN)
                                : std::to_string((long long)std::trunc(d));
        } else if ((k == VALUE_INT32 || k == VALUE_INT64) && !Ds_EntryMark(&n->key)) {
            name = std::to_string((long long)n->key.v64);
        } else {
            continue; // a key with no name
        }
        if (!walk.Element(written++, &name)) break;
        json_object_object_add(obj, name.c_str(), ValueToObject(&n->value, depth + 1, walk));
    }
    walk.Leave();
    return obj;
}

json_object* ValueToObject(const QNValue* v, int depth, Walk& walk) {
    if (depth > kMaxDepth) {
        walk.tooDeep = true;
        return nullptr;
    }
    if (++walk.nodes > kMaxNodes) {
        walk.tooLarge = true;
        return nullptr;
    }
    uint32_t mark = Ds_EntryMark(v);
    if (mark == DS_MARK_MAP) {
        CDS_Map* m = g_DsMaps.Get(TruncToInt32(v->val));
        return m ? MapToObject(m, depth, walk) : nullptr;
    }
    if (mark == DS_MARK_LIST) {
        CDS_List* l = g_DsLists.Get(TruncToInt32(v->val));
        if (!l || !walk.Enter(l)) return nullptr;
        walk.Value(kEmptyStructureBytes);
        json_object* a = json_object_new_array();
        for (int i = 0; i < l->Size() && walk.Element(i, nullptr); ++i)
            json_object_array_add(a, ValueToObject(l->GetEntry(i), depth + 1, walk));
        walk.Leave();
        return a;
    }
    char buf[64];
    auto integer = [&](int64_t i) { return walk.Value(std::to_chars(buf, buf + sizeof buf, i).ptr - buf); };
    switch (v->kind & KIND_MASK) {
    case VALUE_REAL:
        if (walk.nonNumbersAsNull && !std::isfinite(v->val)) return nullptr;
        return walk.Value(DoubleText(v->val, buf)) ? NewDouble(v->val) : nullptr;
    case VALUE_INT32: return integer(v->v32) ? json_object_new_int(v->v32) : nullptr;
    case VALUE_INT64: {
        int32_t low = (int32_t)(uint32_t)(uint64_t)v->v64;
        return integer(low) ? json_object_new_int(low) : nullptr;
    }
    case VALUE_BOOL: return walk.Value(v->val != 0 ? 4 : 5) ? json_object_new_boolean(v->val != 0) : nullptr;
    case VALUE_STRING: {
        const char* t = QNValue_GetCString(v);
        t = t ? t : "";
        // The zero character is held in its two-byte form C0 80; the text has it as \u0000 (four bytes more).
        std::string zeros;
        for (const char* z = std::strstr(t, "\xC0\x80"); z; z = std::strstr(z + 2, "\xC0\x80")) zeros += '\0';
        if (!walk.Value(2 + (int64_t)EscapedBytes(t) + 4 * (int64_t)zeros.size())) return nullptr;
        if (zeros.empty()) return json_object_new_string(t);
        std::string whole;
        for (const char* p = t; *p; ++p) {
            if (static_cast<unsigned char>(p[0]) == 0xC0 && static_cast<unsigned char>(p[1]) == 0x80) {
                whole += '\0';
                ++p;
            } else {
                whole += *p;
            }
        }
        return json_object_new_string_len(whole.data(), (int)whole.size());
    }
    case VALUE_ARRAY: {
        QNArray* arr = v->arr;
        if (arr && !walk.Enter(arr)) return nullptr;
        walk.Value(kEmptyStructureBytes);
        json_object* a = json_object_new_array();
        if (arr) {
            int64_t written = 0;
            for (int r = 0; r < arr->m_rowCount; ++r)
                for (int c = 0; c < arr->m_pRows[r].length && walk.Element(written, nullptr); ++c, ++written)
                    json_object_array_add(a, ValueToObject(&arr->m_pRows[r].values[c], depth + 1, walk));
            walk.Leave();
        }
        return a;
    }
    case VALUE_OBJECT: {
        if (!g_objectMembers || !v->obj || !walk.Enter(v->obj)) return nullptr;
        walk.Value(kEmptyStructureBytes);
        JsonObjectMembers m;
        g_objectMembers(v->obj, m);
        json_object* o = m.isArray ? json_object_new_array() : json_object_new_object();
        int64_t written = 0;
        for (const auto& member : m.members) {
            if (!walk.Element(written++, m.isArray ? nullptr : &member.first)) break;
            json_object* value = ValueToObject(member.second, depth + 1, walk);
            if (m.isArray) json_object_array_add(o, value);
            else json_object_object_add(o, member.first.c_str(), value);
        }
        walk.Leave();
        return o;
    }
    case VALUE_PTR: {
        QNValue_PointerText(v, buf);
        return walk.Value(2 + (int64_t)EscapedBytes(buf)) ? json_object_new_string(buf) : nullptr;
    }
    default: return nullptr; // undefined, null and kinds without a JSON form
    }
}

// A value for a JSON member or element: objects and arrays become nested structures (marked), the rest plain.
void ElementToValue(json_object* o, QNValue* out, bool nullAsZero, int depth);

int NewMap(json_object* obj, int depth) {
    int id = DsMap_NewId();
    if (id < 0) return -1;
    g_DsMaps.slots[id] = new CDS_Map();
    if (depth > kMaxDepth) return id;
    json_object_object_foreach(obj, key, val) {
        if (!val) continue;
        QNValue k = QNValue_MakeUndefined(), v = QNValue_MakeUndefined();
        QNValue_SetString(&k, key);
        ElementToValue(val, &v, false, depth + 1);
        CDS_Map* m = g_DsMaps.Get(id);
        if (!m->Add(&k, &v)) {
            // A name met twice keeps its first value; a nested structure made for the second one goes again.
            if (Ds_EntryMark(&v) == DS_MARK_MAP) DsMap_DestroyId((int)v.val);
            else if (Ds_EntryMark(&v) == DS_MARK_LIST) DsList_DestroyId((int)v.val);
        }
        Ds_Release(&k);
        v.kind &= ~DS_MARK_BITS;
        Ds_Release(&v);
    }
    return id;
}

int NewList(json_object* arr, int depth) {
    int id = DsList_NewId();
    if (id < 0) return -1;
    g_DsLists.slots[id] = new CDS_List();
    if (depth > kMaxDepth) return id;
    size_t n = json_object_array_length(arr);
    for (size_t i = 0; i < n; ++i) {
        QNValue v = QNValue_MakeUndefined();
        ElementToValue(json_object_array_get_idx(arr, i), &v, true, depth + 1);
        g_DsLists.Get(id)->Add(&v);
        v.kind &= ~DS_MARK_BITS;
        Ds_Release(&v);
    }
    return id;
}

void ElementToValue(json_object* o, QNValue* out, bool nullAsZero, int depth) {
    switch (json_object_get_type(o)) {
    case json_type_object:
        out->val = NewMap(o, depth);
        out->flags = 0;
        out->kind = VALUE_REAL | DS_MARK_MAP;
        return;
    case json_type_array:
        out->val = NewList(o, depth);
        out->flags = 0;
        out->kind = VALUE_REAL | DS_MARK_LIST;
        return;
    case json_type_null:
        if (nullAsZero) *out = QNValue_MakeReal(0);
        else *out = QNValue_MakeUndefined();
        return;
    default: JsonConvert_ObjectToValue(o, out);
    }
}

// Only leading and trailing white space is looked past when testing the text's shape.
bool Shape(const char* t, char open, char close) {
    size_t n = std::strlen(t);
    size_t a = 0, b = n;
    while (a < n && std::strchr(" \t\r\n\f\v", t[a])) ++a;
    while (b > a && std::strchr(" \t\r\n\f\v", t[b - 1])) --b;
    return b - a >= 2 && t[a] == open && t[b - 1] == close;
}

json_object* Parse(const char* text) {
    int error = 0;
    size_t end = 0;
    size_t n = std::strlen(text);
    json_object* o = JsonConvert_Parse(text, n, &error, &end);
    // Anything but white space after the value makes the text unreadable.
    bool ok = o && error == json_tokener_success;
    for (size_t i = end; ok && i < n; ++i)
        if (!std::strchr(" \t\r\n", text[i])) ok = false;
    if (!ok) {
        json_object_put(o);
        return nullptr;
    }
    return o;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// json-c reads an integer past the 64-bit range as the nearest 64-bit integer. The text with ".0" after each such
// integer (outside strings), so that it is read as a real: the double nearest to its digits. Empty when no
// integer needs it.
std::string WidenLongIntegers(const char* t, size_t n) {
    std::string out;
    size_t copied = 0;
    for (size_t i = 0; i < n;) {
        char c = t[i];
        if (c == '"') {
            for (++i; i < n && t[i] != '"'; ++i)
                if (t[i] == '\\') ++i;
            ++i;
            continue;
        }
        bool startsNumber = (IsDigit(c) || (c == '-' && i + 1 < n && IsDigit(t[i + 1]))) &&
                            (i == 0 || !IsWordChar(t[i - 1]));
        if (!startsNumber) {
            ++i;
            continue;
        }
        size_t start = i;
        if (c == '-') ++i;
        while (i < n && IsDigit(t[i])) ++i;
        if (i < n && (t[i] == '.' || t[i] == 'e' || t[i] == 'E' || IsWordChar(t[i]))) {
            while (i < n && (IsWordChar(t[i]) || t[i] == '.' || ((t[i] == '+' || t[i] == '-') &&
                                                                  (t[i - 1] == 'e' || t[i - 1] == 'E'))))
                ++i;
            continue;
        }
        std::string digits(t + start, i - start);
        errno = 0;
        if (digits[0] == '-') (void)std::strtoll(digits.c_str(), nullptr, 10);
        else (void)std::strtoull(digits.c_str(), nullptr, 10);
        if (errno != ERANGE) continue;
        out.append(t + copied, i - copied);
        out += ".0";
        copied = i;
    }
    if (copied == 0) return std::string();
    out.append(t + copied, n - copied);
    return out;
}

json_object* ParseWith(const char* text, size_t length, int* error, size_t* end) {
    json_tokener* tok = json_tokener_new_ex(JSON_PARSE_DEPTH);
    if (!tok) {
        *error = json_tokener_error_size;
        *end = 0;
        return nullptr;
    }
    json_object* o = json_tokener_parse_ex(tok, text, (int)length);
    *error = json_tokener_get_error(tok);
    *end = json_tokener_get_parse_end(tok);
    json_tokener_free(tok);
    return o;
}
} // namespace

void JsonConvert_SetObjectMembers(TJsonObjectMembers f) { g_objectMembers = f; }

json_object* JsonConvert_Parse(const char* text, size_t length, int* error, size_t* end) {
    if (length > (size_t)INT32_MAX) {
        *error = json_tokener_error_size;
        *end = 0;
        return nullptr;
    }
    std::string widened = WidenLongIntegers(text, length);
    if (widened.empty()) return ParseWith(text, length, error, end);
    // The widened text reads as the original does; where it fails, the original gives the place.
    json_object* o = ParseWith(widened.data(), widened.size(), error, end);
    if (o && *error == json_tokener_success) {
        *end = length;
        return o;
    }
    json_object_put(o);
    return ParseWith(text, length, error, end);
}

json_object* JsonConvert_ValueToObject(const QNValue* v, bool* tooDeep, bool* tooLarge, bool nonNumbersAsNull) {
    DsMutexHold hold;
    Walk walk;
    walk.nonNumbersAsNull = nonNumbersAsNull;
    json_object* o = ValueToObject(v, 0, walk);
    if (tooDeep) *tooDeep = walk.tooDeep;
    if (tooLarge) *tooLarge = walk.tooLarge || walk.tooLong;
    return o;
}

json_object* JsonConvert_MapToObject(int mapId) {
    DsMutexHold hold;
    Walk walk;
    return MapToObject(g_DsMaps.Get(mapId), 0, walk);
}

void JsonConvert_ObjectToMap(json_object* obj, int mapId) {
    DsMutexHold hold;
    if (!g_DsMaps.Get(mapId) || json_object_get_type(obj) != json_type_object) return;
    json_object_object_foreach(obj, key, val) {
        if (!val) continue;
        QNValue k = QNValue_MakeUndefined(), v = QNValue_MakeUndefined();
        QNValue_SetString(&k, key);
        ElementToValue(val, &v, false, 1);
        if (!g_DsMaps.Get(mapId)->Add(&k, &v)) {
            if (Ds_EntryMark(&v) == DS_MARK_MAP) DsMap_DestroyId((int)v.val);
            else if (Ds_EntryMark(&v) == DS_MARK_LIST) DsList_DestroyId((int)v.val);
        }
        Ds_Release(&k);
        v.kind &= ~DS_MARK_BITS;
        Ds_Release(&v);
    }
}

int JsonConvert_NewMapFromObject(json_object* obj) {
    DsMutexHold hold;
    return NewMap(obj, 0);
}

int JsonConvert_NewListFromArray(json_object* obj, const char* name) {
    DsMutexHold hold;
    json_object* arr = obj;
    if (name && !json_object_object_get_ex(obj, name, &arr)) return -1;
    if (json_object_get_type(arr) != json_type_array) return -1;
    return NewList(arr, 0);
}

void JsonConvert_ObjectToValue(json_object* o, QNValue* out) {
    switch (json_object_get_type(o)) {
    case json_type_boolean: *out = QNValue_MakeReal(json_object_get_boolean(o) ? 1 : 0); break;
    case json_type_double:
    case json_type_int: *out = QNValue_MakeReal(json_object_get_double(o)); break;
    case json_type_string: {
        *out = QNValue_MakeUndefined();
        const char* t = json_object_get_string(o);
        size_t n = (size_t)json_object_get_string_len(o);
        if (std::memchr(t, 0, n) == nullptr) {
            QNValue_SetString(out, t);
            break;
        }
        // A zero character (\u0000) inside the string is kept as its two-byte form, which the text reads as
        // code point 0 and which does not end the text.
        std::string whole;
        for (size_t i = 0; i < n; ++i) {
            if (t[i]) whole += t[i];
            else whole += "\xC0\x80";
        }
        QNValue_SetString(out, whole.c_str());
        break;
    }
    default: *out = QNValue_MakeUndefined(); break;
    }
}

bool JsonConvert_MapToText(int mapId, std::string& out, bool nonNumbersAsNull) {
    DsMutexHold hold;
    CDS_Map* m = g_DsMaps.Get(mapId);
    if (!m) return false;
    Walk walk;
    walk.nonNumbersAsNull = nonNumbersAsNull;
    json_object* o = MapToObject(m, 0, walk);
    if (walk.tooDeep)
        Ds_Console("JSON text: the map nests more than %d levels deep; the values deeper are written as null\n",
                   kMaxDepth);
    if (walk.tooLarge)
        Ds_Console("JSON text: the map holds more than %d values; the rest are written as null\n", (int)kMaxNodes);
    if (walk.tooLong)
        Ds_Console("JSON text: the text would be longer than %d bytes; the values that do not fit are written as "
                   "null, or left out where not even that fits\n", (int)kMaxTextBytes);
    out = json_object_to_json_string_ext(o, JSON_C_TO_STRING_SPACED);
    json_object_put(o);
    return true;
}

int JsonConvert_TextToMap(const char* text, int mapId) {
    if (!text) return -1;
    json_object* o = Parse(text);
    if (!o || json_object_get_type(o) != json_type_object) {
        json_object_put(o);
        return -1;
    }
    int result = -1;
    if (mapId < 0) result = JsonConvert_NewMapFromObject(o);
    else JsonConvert_ObjectToMap(o, mapId);
    json_object_put(o);
    return result;
}

int JsonConvert_Decode(const char* text) {
    if (!text) text = "";
    json_object* root = nullptr;
    if (Shape(text, '{', '}')) {
        root = Parse(text);
        if (root && json_object_get_type(root) != json_type_object) {
            json_object_put(root);
            root = nullptr;
        }
    } else if (Shape(text, '[', ']')) {
        if (json_object* arr = Parse(text)) {
            root = json_object_new_object();
            json_object_object_add(root, "default", arr);
        }
    }
    if (!root) {
        // Text JSON cannot read becomes the value of "default", exactly as given.
        root = json_object_new_object();
        json_object_object_add(root, "default", json_object_new_string(text));
    }
    int id = JsonConvert_NewMapFromObject(root);
    json_object_put(root);
    return id;
}
