// String objects and the String prototype: the character codes over the UTF-16 view of texts, the text methods
// (positions and lengths in UTF-16 code units) and the pattern methods match, replace, search and split (byte
// positions), with plain texts and RegExp objects.
#include "Javascript/Javascript_Library.h"
#include "Javascript/Javascript_Text.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utf8proc.h>
#include <vector>

namespace {
constexpr uint32_t C = PROPERTY_CONFIGURABLE, W = PROPERTY_WRITABLE;

// A cell released on every way out.

// Converts a value to text; false when there is none (after TypeError "NoMessage", or with an exception
// travelling).
bool TextOf(const QNValue& v, JS_OwnedValue& text) {
    int r = JS_ToString(&text.v, v);
    if (r == JS_NO_RESULT) JS_ThrowTypeError("NoMessage");
    return r == JS_DONE;
}
bool ReceiverText(CInstance* self, JS_OwnedValue& text) { return TextOf(JS_ObjectValue(JS_Self(self)), text); }

// A position argument as an integer; infinities and values past the 32-bit range stay on their side of it (a
// position of Infinity is past every text's end).
int32_t IntegerArg(int argc, QNValue* args, int k) {
    double d = JS_ToInteger(JS_Arg(argc, args, k));
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return d == d ? (int32_t)d : 0;
}

// Every text a String method makes passes here: one past the longest string throws RangeError instead.
void SetText(QNValue& out, const std::string& text) {
    if (JS_StringFits(text.size())) QNValue_SetString(&out, text.c_str());
}
// Appends n bytes when the text stays within the longest string; false after the RangeError.
bool Append(std::string& text, const char* p, size_t n) {
    const size_t need = text.size() + n;
    if (!JS_StringFits(need)) return false;
    if (need > text.capacity()) text.reserve(std::min(std::max(need, 2 * text.capacity()), JS_MAX_STRING_BYTES));
    text.append(p, n);
    return true;
}
bool Append(std::string& text, const char* p) { return Append(text, p, std::strlen(p)); }

// The one-unit strings index reads give, made once per unit and shared (reads hand out cells they do not own).
std::vector<QNValue> g_unitStrings;

const QNValue& UnitString(uint16_t u) {
    if (g_unitStrings.empty()) g_unitStrings.assign(65536, QNValue_MakeUnset());
    QNValue& cell = g_unitStrings[u];
    if (JS_IsUnset(cell)) {
        std::string text;
        JS_AppendCodePoint(text, u);
        cell = QNValue_MakeUndefined();
        QNValue_MakeString(&cell, text.c_str());
    }
    return cell;
}

// The UTF-16 view a String object holds, or null.
const C_UTF16String* ViewOf(QNObjectBase* o) {
    QNValue* v = o ? o->FindMember("[[PrimitiveValue_UTF16]]") : nullptr;
    return (v && JS_Kind(*v) == VALUE_PTR && v->ptr) ? static_cast<const C_UTF16String*>(static_cast<QNOwnedObject*>(v->ptr)) : nullptr;
}
} // namespace

void JS_ForgetUnitStrings() {
    for (QNValue& c : g_unitStrings) QNValue_Free(&c);
    g_unitStrings.clear();
}

int32_t JS_StringIndexCount(QNObjectBase* o) {
    if (!JS_IsClass(o, "String")) return -1;
    const C_UTF16String* view = ViewOf(o);
    return view ? view->length : -1;
}

// ---------------------------------------------------------------------------------------------------------
// Character codes

void JS_String_fromCharCode(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    std::string text;
    bool pending = false;
    uint32_t high = 0;
    for (int k = 0; k < argc; ++k) {
        QNValue unit = QNValue_MakeReal(0);
        JS_ToUint16(&unit, args[k]);
        if (JS_Unwinding) return;
        uint32_t u = (uint32_t)unit.val;
        bool isHigh = u >= 0xD800 && u <= 0xDBFF, isLow = u >= 0xDC00 && u <= 0xDFFF;
        if (pending) {
            pending = false;
            if (isLow) {
                JS_AppendCodePoint(text, 0x10000 + (high - 0xD800) * 1024 + (u - 0xDC00));
                continue;
            }
            // Another high surrogate replaces the pending one; any other unit stands alone.
        }
        if (isHigh && k + 1 < argc) {
            pending = true;
            high = u;
            continue;
        }
        // A unit 0 ends the text there (a text read from JSON keeps its zero characters; this one does not).
        if (u == 0) break;
        JS_AppendCodePoint(text, u);
    }
    QNValue_SetString(&out, text.c_str());
}

namespace {
// The code unit at the position the argument gives (0 outside the text); false when the receiver has no text.
bool UnitAt(CInstance* self, int argc, QNValue* args, uint16_t* unit) {
    JS_OwnedValue text;
    if (!ReceiverText(self, text)) return false;
    int32_t p = IntegerArg(argc, args, 0);
    if (JS_Unwinding) return false;
    *unit = p < 0 ? 0 : JS_CharCodeAt(text.v, p);
    return true;
}

void String_charAt(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    uint16_t u;
    if (!UnitAt(self, argc, args, &u)) return;
    if (u == 0) return (void)QNValue_SetString(&out, "");
    QNValue_Free(&out);
    QNValue_Copy(&out, &UnitString(u));
}

void String_charCodeAt(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    uint16_t u;
    if (UnitAt(self, argc, args, &u)) QNValue_SetReal(&out, u);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// String objects

bool JS_StringGetOwnProperty(QNObjectBase* obj, QNValue* out, const char* name) {
    JS_DefaultGetOwnProperty(obj, out, name);
    if (JS_Kind(*out) != VALUE_UNSET && JS_Kind(*out) != VALUE_UNDEFINED) return true;
    *out = QNValue_MakeUnset();
    // Only the canonical decimal names of positions are index names ("01" and "-1" are not).
    if (!name || !*name || (name[0] == '0' && name[1]) || std::strlen(name) > 10) return true;
    int64_t i = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return true;
        i = i * 10 + (*p - '0');
    }
    // A position past the text is no property (it reads undefined).
    const C_UTF16String* view = ViewOf(obj);
    if (view && i < view->length) {
        *out = UnitString(view->units[i]);
        out->flags = PROPERTY_ENUMERABLE;
    }
    return true;
}

namespace {
// A String object over the text: its primitive value, its UTF-16 view and its length. Its index names are answered
// from the view by its GetOwnProperty hook.
QNObjectBase* NewStringObject(const char* text) {
    QNObjectBase* o = JS_NewPlainObject();
    GCContextHold hold(o);
    o->prototype = JS_Prototypes.string;
    o->className = "String";
    o->getOwnProperty = JS_StringGetOwnProperty;
    o->AddString("[[PrimitiveValue]]", text, 0);
    C_UTF16String* view = new C_UTF16String(text);
    int32_t n = view->length;
    o->AddPtr("[[PrimitiveValue_UTF16]]", static_cast<QNOwnedObject*>(view), PROPERTY_OWNED);
    o->AddReal("length", n, 0);
    return o;
}
} // namespace

void JS_String_construct(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    if (argc < 1) {
        QNObjectBase* o = NewStringObject("");
        QNValue_Free(&out);
        out = JS_ObjectValue(o);
        return;
    }
    JS_OwnedValue text;
    int r = JS_ToString(&text.v, args[0]);
    if (r == JS_THROWN) return;
    if (r == JS_NO_RESULT) return JS_ThrowTypeError("Could not convert argument to a string in new String");
    QNObjectBase* o = NewStringObject(text.Text());
    QNValue_Free(&out);
    out = JS_ObjectValue(o);
}

namespace {
void JS_String_call(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    if (argc < 1 || JS_IsUnset(args[0])) return (void)QNValue_SetString(&out, "");
    JS_OwnedValue text;
    if (TextOf(args[0], text)) QNValue_SetString(&out, text.Text());
}

void String_toString(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* o = JS_Self(self);
    if (!JS_IsClass(o, "String")) return JS_ThrowTypeError("NoMessage");
    QNValue* p = o->FindMember("[[PrimitiveValue]]");
    const char* t = p ? QNValue_GetCString(p) : nullptr;
    QNValue_SetString(&out, t ? t : "");
}

void String_concat(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    JS_OwnedValue s;
    if (!ReceiverText(self, s)) return;
    // Every part is converted and measured before the text is made.
    std::vector<JS_OwnedValue> parts((size_t)(argc > 0 ? argc : 0));
    size_t total = std::strlen(s.Text());
    for (int k = 0; k < argc; ++k) {
        if (!TextOf(args[k], parts[(size_t)k])) return;
        total += std::strlen(parts[(size_t)k].Text());
    }
    if (!JS_StringFits(total)) return;
    std::string text;
    text.reserve(total);
    text += s.Text();
    for (const JS_OwnedValue& t : parts) text += t.Text();
    SetText(out, text);
}

void String_localeCompare(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    JS_OwnedValue s, t;
    if (!ReceiverText(self, s) || !TextOf(JS_Arg(argc, args, 0), t)) return;
    int c = std::strcmp(s.Text(), t.Text()); // strcmp compares as unsigned bytes
    QNValue_SetReal(&out, c < 0 ? -1 : c > 0 ? 1 : 0);
}

void String_indexOf(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    JS_OwnedValue s, t;
    if (!ReceiverText(self, s) || !TextOf(JS_Arg(argc, args, 0), t)) return;
    C_UTF16String S(s.Text()), T(t.Text());
    int32_t p = argc >= 2 ? IntegerArg(argc, args, 1) : 0;
    if (JS_Unwinding) return;
    int32_t start = p < 0 ? 0 : p > S.length ? S.length : p;
    QNValue_SetReal(&out, S.IndexOf(T, start));
}

void String_lastIndexOf(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    JS_OwnedValue s, t;
    if (!ReceiverText(self, s) || !TextOf(JS_Arg(argc, args, 0), t)) return;
    C_UTF16String S(s.Text()), T(t.Text());
    int32_t p = argc >= 2 ? IntegerArg(argc, args, 1) : S.length;
    if (JS_Unwinding) return;
    int32_t start = p < S.length - T.length ? p : S.length - T.length;
    for (int32_t k = start; k >= 0; --k)
        if (std::memcmp(S.units + k, T.units, sizeof(uint16_t) * (size_t)T.length) == 0) return QNValue_SetReal(&out, k);
    QNValue_SetReal(&out, -1);
}

// The start and end of slice and substring: the end is the length when its argument is undefined.
bool Range(int argc, QNValue* args, int32_t* a, int32_t* b, int32_t length) {
    *a = IntegerArg(argc, args, 0);
    *b = JS_Kind(JS_Arg(argc, args, 1)) == VALUE_UNDEFINED ? length : IntegerArg(argc, args, 1);
    return !JS_Unwinding;
}

void String_slice(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    JS_OwnedValue s;
    if (!ReceiverText(self, s)) return;
    C_UTF16String S(s.Text());
    int32_t L = S.length, a, b;
    if (!Range(argc, args, &a, &b, L)) return;
    auto place = [L](int32_t v) {
        if (v < 0) return (int32_t)((int64_t)L + v > 0 ? L + v : 0);
        return v < L ? v : L;
    };
    a = place(a);
    b = place(b);
    S.ToUTF8(&out, a, b > a ? b - a : 0);
}

void String_substring(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    JS_OwnedValue s;
    if (!ReceiverText(self, s)) return;
    C_UTF16String S(s.Text());
    int32_t L = S.length, a, b;
    if (!Range(argc, args, &a, &b, L)) return;
    auto place = [L](int32_t v) { return v < 0 ? 0 : v > L ? L : v; };
    a = place(a);
    b = place(b);
    if (a > b) std::swap(a, b);
    S.ToUTF8(&out, a, b - a);
}

template <bool Upper> void ChangeCase(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    JS_OwnedValue s;
    if (!ReceiverText(self, s)) return;
    UTF8Reader r;
    r.Init(s.Text());
    std::string text;
    text.reserve((size_t)r.length);
    for (uint32_t c; r.Read(&c);) {
        if (c > 0x10FFFF) continue;
        uint32_t m = (uint32_t)(Upper ? utf8proc_toupper((utf8proc_int32_t)c) : utf8proc_tolower((utf8proc_int32_t)c));
        JS_AppendCodePoint(text, m);
    }
    SetText(out, text);
}

bool TrimSpace(uint32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20 || c == 0xA0 || c == 0x2028 || c == 0x2029;
}

void String_trim(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    JS_OwnedValue s;
    if (!ReceiverText(self, s)) return;
    UTF8Reader r;
    r.Init(s.Text());
    std::string text;
    size_t keep = 0;
    bool started = false;
    for (uint32_t c; r.Read(&c);) {
        bool space = TrimSpace(c);
        if (!started && space) continue;
        started = true;
        if (c <= 0x10FFFF) JS_AppendCodePoint(text, c);
        if (!space) keep = text.size();
    }
    text.resize(keep);
    SetText(out, text);
}

// ---------------------------------------------------------------------------------------------------------
// Pattern methods

// The first occurrence of search in text, tried at each character start; -1 when there is none.
int32_t FindText(const char* text, const char* search) {
    size_t n = std::strlen(search), L = std::strlen(text);
    for (size_t p = 0; p + n <= L;) {
        if (std::memcmp(text + p, search, n) == 0) return (int32_t)p;
        unsigned char c = (unsigned char)text[p];
        p += c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    }
    return -1;
}

// The pattern argument of match and search as a RegExp object (a new one made from it when it is none).
bool PatternArgument(int argc, QNValue* args, JS_OwnedValue& rx) {
    const QNValue& p = JS_Arg(argc, args, 0);
    if (JS_IsRegExp(p)) {
        QNValue_Copy(&rx.v, &p);
        return true;
    }
    rx.v = QNValue_MakeUndefined();
    JS_RegExp_construct(rx.v, nullptr, nullptr, 1, const_cast<QNValue*>(&p));
    return !JS_Unwinding && JS_IsRegExp(rx.v);
}

void String_match(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    JS_OwnedValue s, rx;
    if (!ReceiverText(self, s) || !PatternArgument(argc, args, rx)) return;
    QNObjectBase* r = rx.v.obj;
    JS_OwnedValue global;
    JS_Object_GetOwned(r, &global.v, "global");
    if (!JS_ToBoolean(global.v)) return JS_RegExpExec(out, r, s.v);
    QNValue zero = QNValue_MakeReal(0);
    JS_Object_Put(r, &zero, "lastIndex", false);
    JS_OwnedValue list;
    JS_NewArrayObject(&list.v, 0);
    int32_t n = 0, previous = 0;
    for (;;) {
        JS_OwnedValue m;
        m.v = QNValue_MakeUndefined();
        JS_RegExpExec(m.v, r, s.v);
        if (JS_Unwinding || JS_Kind(m.v) != VALUE_OBJECT) break;
        auto lastIndex = [r] {
            JS_OwnedValue last;
            JS_Object_GetOwned(r, &last.v, "lastIndex");
            return ValueToInt32(&last.v);
        };
        int32_t at = lastIndex();
        // An empty match moves lastIndex on by one; when it cannot move (made read-only), the search ends here.
        bool stuck = false;
        if (at == previous) {
            QNValue next = QNValue_MakeReal((double)at + 1);
            JS_Object_Put(r, &next, "lastIndex", false);
            stuck = lastIndex() == at;
            ++at;
        }
        JS_OwnedValue whole;
        JS_Object_GetOwned(m.v.obj, &whole.v, "0");
        if (!JS_ArrayStoreSetElement(JS_ElementStorage(list.v.obj), (uint32_t)n, whole.v)) return;
        JS_ElementStorage(list.v.obj)->slots[n].flags = 7;
        ++n;
        previous = at;
        if (stuck) break;
    }
    if (JS_Unwinding) return;
    if (n == 0) return QNValue_Reset(&out, VALUE_NULL);
    QNValue_Free(&out);
    out = list.v;
    list.v = QNValue_MakeUnset();
}

void String_search(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    JS_OwnedValue s, rx;
    if (!ReceiverText(self, s) || !PatternArgument(argc, args, rx)) return;
    QNValue_SetReal(&out, JS_RegExpSearch(rx.v.obj, s.Text()));
}

// The replacement of a text search: $$, $&, $' and $` are expanded; a dollar sign before anything else stays.
// False after the RangeError when the text would pass the longest string.
bool ExpandTextReplacement(std::string& out, const char* pattern, const char* subject, int32_t k, int32_t n) {
    for (const char* p = pattern; *p; ++p) {
        bool fits = true;
        if (*p != '$' || !p[1]) {
            fits = Append(out, p, 1);
        } else {
            switch (p[1]) {
            case '$': fits = Append(out, "$"); break;
            case '&': fits = Append(out, subject + k, (size_t)n); break;
            case '\'': fits = Append(out, subject + k + n); break;
            case '`': fits = Append(out, subject, (size_t)k); break;
            default: fits = Append(out, p, 2); break;
            }
            ++p;
        }
        if (!fits) return false;
    }
    return true;
}

void String_replace(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    JS_OwnedValue s;
    if (!ReceiverText(self, s)) return;
    const QNValue& search = JS_Arg(argc, args, 0);
    const QNValue& replacement = JS_Arg(argc, args, 1);
    if (JS_IsRegExp(search)) return JS_RegExpReplace(out, search.obj, s.v, replacement);
    JS_OwnedValue t;
    if (!TextOf(search, t)) return;
    const char* S = s.Text();
    int32_t k = FindText(S, t.Text());
    if (k < 0) return (void)QNValue_SetString(&out, S);
    int32_t n = (int32_t)std::strlen(t.Text());
    std::string text(S, (size_t)k);
    if (JS_IsCallable(replacement)) {
        QNValue fargs[3] = {QNValue_MakeUndefined(), QNValue_MakeReal(k), QNValue_MakeUndefined()};
        QNValue_Copy(&fargs[0], &t.v);
        QNValue_Copy(&fargs[2], &s.v);
        JS_OwnedValue result, r;
        result.v = QNValue_MakeUndefined();
        int status = JS_CallIfFunction(g_pGlobalObject, &result.v, replacement, 3, fargs);
        QNValue_Free(&fargs[0]);
        QNValue_Free(&fargs[2]);
        if (status == JS_THROWN || !TextOf(result.v, r) || !Append(text, r.Text())) return;
    } else {
        JS_OwnedValue p;
        if (!TextOf(replacement, p) || !ExpandTextReplacement(text, p.Text(), S, k, n)) return;
    }
    if (Append(text, S + k + n)) SetText(out, text);
}

// The limit of split: none (UINT32_MAX) without a second argument or with an undefined one.
bool SplitLimit(int argc, QNValue* args, uint32_t* limit) {
    *limit = UINT32_MAX;
    if (argc <= 1 || JS_Kind(args[1]) == VALUE_UNDEFINED) return true;
    QNValue n = QNValue_MakeReal(0);
    if (JS_ToUint32(&n, args[1]) != JS_DONE) return false;
    *limit = (uint32_t)n.val;
    return true;
}

void String_split(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    JS_OwnedValue s;
    if (!ReceiverText(self, s)) return;
    JS_OwnedValue list;
    JS_NewArrayObject(&list.v, 0);
    QNObjectBase* A = list.v.obj;
    uint32_t limit;
    if (!SplitLimit(argc, args, &limit)) return;
    auto done = [&] {
        QNValue_Free(&out);
        out = list.v;
        list.v = QNValue_MakeUnset();
    };
    const char* S = s.Text();
    int32_t L = (int32_t)std::strlen(S);
    if (argc < 1 || JS_Kind(args[0]) == VALUE_UNDEFINED) {
        JS_ArrayPut(A, s.v, "0");
        return done();
    }
    if (JS_IsRegExp(args[0])) {
        if (limit > 0) JS_RegExpSplit(A, args[0].obj, S, limit, L, s.v);
        if (!JS_Unwinding) done();
        return;
    }
    JS_OwnedValue r;
    if (!TextOf(args[0], r)) return;
    if (limit == 0) return done();
    const char* R = r.Text();
    int32_t n = (int32_t)std::strlen(R);
    uint32_t count = 0;
    auto append = [&](int32_t from, int32_t to) {
        JS_OwnedValue piece;
        piece.v = QNValue_MakeUndefined();
        std::string part(S + from, (size_t)(to - from));
        QNValue_MakeString(&piece.v, part.c_str());
        JS_ArraySetIndexed(list.v, QNValue_MakeReal(count++), piece.v);
    };
    if (L == 0) {
        if (n != 0) JS_ArrayPut(A, s.v, "0");
        return done();
    }
    int32_t p = 0, q = 0;
    while (q != L) {
        bool match = q + n <= L && std::memcmp(S + q, R, (size_t)n) == 0;
        int32_t e = q + n;
        if (!match || e == p) {
            ++q;
            continue;
        }
        append(p, q);
        if (count == limit) return done();
        p = e;
        q = p;
    }
    append(p, L);
    done();
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Set-up

void JS_InitStringPrototype() {
    QNObjectBase* proto = JS_NewPlainObject();
    GCContextHold hold(proto);
    proto->className = "[[String]]";
    proto->AddString("[[PrimitiveValue]]", "", 0);
    proto->AddReal("length", 0, 0);
    JS_Prototypes.string = proto;
    const struct {
        const char* name;
        TJSBuiltin f;
        int32_t length;
    } methods[] = {
        {"toString", String_toString, 0},        {"valueOf", nullptr, 0},
        {"charAt", String_charAt, 1},            {"charCodeAt", String_charCodeAt, 1},
        {"concat", String_concat, 1},            {"indexOf", String_indexOf, 1},
        {"lastIndexOf", String_lastIndexOf, 1},  {"localeCompare", String_localeCompare, 1},
        {"match", String_match, 1},              {"replace", String_replace, 2},
        {"search", String_search, 1},            {"slice", String_slice, 2},
        {"split", String_split, 2},              {"substring", String_substring, 2},
        {"toLowerCase", ChangeCase<false>, 0},   {"toLocaleLowerCase", JS_Unimplemented, 0},
        {"toUpperCase", ChangeCase<true>, 0},    {"toLocaleUpperCase", JS_Unimplemented, 0},
        {"trim", String_trim, 0},
    };
    CScriptRef* toString = nullptr;
    for (const auto& m : methods) {
        CScriptRef* f = m.f ? JS_MakeBuiltinFunction(m.f, m.length, false) : toString; // valueOf is toString
        if (!toString) toString = f;
        proto->AddObject(m.name, f, W | C);
    }
    CScriptRef* ctor = JS_MakeBuiltinFunction(JS_String_call, 1, false);
    GCContextHold holdCtor(ctor);
    ctor->nativeConstruct = reinterpret_cast<void*>(&JS_String_construct);
    ctor->slots[0] = JS_ObjectValue(proto, 0);
    ctor->AddObject("fromCharCode", JS_MakeBuiltinFunction(JS_String_fromCharCode, 1, false), 0);
    proto->AddObject("constructor", ctor, 0);
    JS_Constructors.string = ctor;
}
