// The Array prototype's conversion, stack, queue, slicing and search methods. The generic ones work on any
// object through its "length" and numeric names; unshift, indexOf and lastIndexOf read an Array's storage.
#include "Code/Code_Operators.h"
#include "Javascript/Javascript_Library.h"
#include "Platform/MemoryManager.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// An owned cell released on every way out.
struct Name {
    char text[16];
    explicit Name(uint32_t k) { std::snprintf(text, sizeof text, "%u", k); }
};

QNObjectBase* SelfOf(CInstance* self) { return JS_Self(self); }
bool IsArray(const QNObjectBase* o) { return o && o->className && std::strcmp(o->className, "Array") == 0; }

uint32_t LengthOf(QNObjectBase* o) {
    JS_OwnedValue len, n;
    JS_Object_GetOwned(o, &len.v, "length");
    if (JS_IsUnset(len.v)) return 0;
    n.v = QNValue_MakeReal(0);
    JS_ToUint32(&n.v, len.v);
    return JS_Kind(n.v) == VALUE_REAL ? (uint32_t)n.v.val : 0;
}
void SetLength(QNObjectBase* o, double n) {
    QNValue v = QNValue_MakeReal(n);
    JS_Object_Put(o, &v, "length", false);
}
void Element(QNObjectBase* o, uint32_t k, QNValue* out) { JS_Object_GetOwned(o, out, Name(k).text); }
bool Present(QNObjectBase* o, uint32_t k) {
    QNValue v;
    JS_Object_GetProperty(o, &v, Name(k).text);
    return !JS_IsUnset(v);
}
void Put(QNObjectBase* o, uint32_t k, const QNValue& v) { JS_Object_Put(o, &v, Name(k).text, false); }
void Delete(QNObjectBase* o, uint32_t k) {
    QNValue scratch = QNValue_MakeUndefined();
    JS_DefaultDelete(o, &scratch, Name(k).text, true);
    QNValue_Free(&scratch);
}
int32_t IntArg(int argc, QNValue* args, int k) { return k < argc ? ValueToInt32(&args[k]) : 0; }
// A relative start or end: negative counts from the end.
uint32_t Relative(int64_t v, uint32_t n) {
    if (v < 0) return (uint32_t)(n + v > 0 ? n + v : 0);
    return (uint32_t)(v < n ? v : n);
}
void SetObject(QNValue& out, QNObjectBase* o) {
    QNValue_Free(&out);
    out = JS_ObjectValue(o);
}
void AppendText(std::string& s, const QNValue& v) {
    const char* t = QNValue_GetCString(&v);
    if (t) s += t;
}

// The objects whose elements are being joined, outermost first. An object met again inside its own conversion
// joins to the empty text (so an array that holds itself ends); nesting deeper than kMaxJoinDepth throws instead
// of running the native stack out.
std::vector<const QNObjectBase*> g_joining;
constexpr size_t kMaxJoinDepth = 1024;

struct Joining {
    Joining(const QNObjectBase* o) { g_joining.push_back(o); }
    ~Joining() { g_joining.pop_back(); }
};

// join with the given separator; false when the method ends without a result.
bool Join(QNObjectBase* self, const std::string& separator, bool locale, QNValue& out) {
    if (std::find(g_joining.begin(), g_joining.end(), self) != g_joining.end()) {
        QNValue_SetString(&out, "");
        return true;
    }
    if (g_joining.size() >= kMaxJoinDepth) {
        JS_ThrowRangeError("Maximum call stack size exceeded");
        return false;
    }
    Joining joining(self);
    std::string text;
    uint32_t n = LengthOf(self);
    bool previousAbsent = false;
    for (uint32_t k = 0; k < n; ++k) {
        if (k > 0 && !previousAbsent) text += separator;
        JS_OwnedValue e;
        Element(self, k, &e.v);
        previousAbsent = JS_IsUnset(e.v);
        uint32_t kind = JS_Kind(e.v);
        if (previousAbsent || kind == VALUE_UNDEFINED || kind == VALUE_NULL) continue;
        if (!locale) {
            JS_OwnedValue t;
            int r = JS_ToString(&t.v, e.v);
            if (r == JS_NO_RESULT) JS_ThrowTypeError("Array.join : toString on element caused exception");
            if (r != JS_DONE) return false;
            AppendText(text, t.v);
            continue;
        }
        JS_OwnedValue obj;
        obj.v = QNValue_MakeUndefined();
        if (F_JS_ToObject(&obj.v, e.v) != JS_DONE) {
            JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
            return false;
        }
        JS_OwnedValue m;
        JS_Object_GetOwned(obj.v.obj, &m.v, "toLocaleString");
        if (!JS_IsCallable(m.v)) continue;
        JS_OwnedValue r;
        r.v = QNValue_MakeUndefined();
        if (JS_CallFunction(obj.v.obj, &r.v, m.v.obj, 0, nullptr) == JS_THROWN) return false;
        StringBuilder sb;
        StringBuilder_AppendValue(&sb, &r.v);
        if (sb.text) text += sb.text;
        StringBuilder_Free(&sb);
    }
    QNValue_SetString(&out, text.c_str());
    return true;
}

void Array_join(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    std::string separator = ",";
    if (argc > 0) {
        JS_OwnedValue s;
        int r = JS_ToString(&s.v, args[0]);
        if (r == JS_NO_RESULT) return JS_ThrowTypeError("Array.join : toString on seperator caused exception");
        if (r != JS_DONE) return;
        separator.clear();
        AppendText(separator, s.v);
    }
    if (QNObjectBase* o = SelfOf(self)) Join(o, separator, false, out);
}

void Array_toLocaleString(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    if (QNObjectBase* o = SelfOf(self)) Join(o, ",", true, out);
}

void Array_toString(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* o = SelfOf(self);
    if (!o) return;
    JS_OwnedValue f;
    JS_Object_GetOwned(o, &f.v, "join");
    if (JS_IsCallable(f.v)) {
        JS_CallFunction(o, &out, f.v.obj, 0, nullptr);
        return;
    }
    std::string text = std::string("[object ") + (o->className ? o->className : "") + "]";
    QNValue_SetString(&out, text.c_str());
}

void Array_push(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* o = SelfOf(self);
    if (!o) return;
    if (IsArray(o) && argc == 1) {
        QNObjectBase* s = JS_ElementStorage(o);
        if (s && JS_ArrayStoreSetElement(s, (uint32_t)s->slotCount, args[0])) QNValue_SetReal(&out, s->slotCount);
        return;
    }
    double n = LengthOf(o);
    for (int i = 0; i < argc; ++i, n += 1) {
        QNValue v = args[i];
        JS_Object_Put(o, &v, Name((uint32_t)n).text, false);
    }
    SetLength(o, n);
    QNValue_SetReal(&out, n);
}

void Array_pop(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* o = SelfOf(self);
    if (!o) return;
    uint32_t n = LengthOf(o);
    if (n == 0) return;
    JS_OwnedValue e;
    Element(o, n - 1, &e.v);
    QNValue_Free(&out);
    out = e.v;
    e.v = QNValue_MakeUnset();
    Delete(o, n - 1);
    SetLength(o, n - 1);
}

void Array_shift(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* o = SelfOf(self);
    if (!o) return;
    uint32_t n = LengthOf(o);
    if (n == 0) return SetLength(o, 0);
    JS_OwnedValue first;
    Element(o, 0, &first.v);
    for (uint32_t k = 1; k < n; ++k) {
        if (Present(o, k)) {
            JS_OwnedValue e;
            Element(o, k, &e.v);
            Put(o, k - 1, e.v);
        } else {
            Delete(o, k - 1);
        }
    }
    Delete(o, n - 1);
    SetLength(o, n - 1);
    QNValue_Free(&out);
    out = first.v;
    first.v = QNValue_MakeUnset();
}

void Array_unshift(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* o = SelfOf(self);
    QNObjectBase* s = IsArray(o) ? JS_ElementStorage(o) : nullptr;
    if (!s) return JS_ThrowTypeError("NoMessage");
    int64_t c = s->slotCount, total = c + argc;
    if (argc > 0) {
        if (total > 0x7FFFFFF) return JS_ThrowRangeError("Unable to resize array");
        GCContextHold hold(s);
        // The cells grow by half when full (a run of unshifts moves the elements, but allocates rarely); the
        // cells past the count hold nothing.
        if (total > s->slotCapacity) {
            int64_t capacity = std::min<int64_t>(0x7FFFFFF, std::max<int64_t>(total, (int64_t)s->slotCapacity * 3 / 2));
            QNValue* cells = static_cast<QNValue*>(
                MemoryManager::Realloc(s->slots, sizeof(QNValue) * (size_t)capacity, __FILE__, __LINE__));
            if (!cells) return JS_ThrowRangeError("Unable to resize array");
            for (int64_t i = s->slotCapacity; i < capacity; ++i) cells[i] = QNValue_MakeCleared(VALUE_UNSET);
            s->slots = cells;
            s->slotCapacity = (int32_t)capacity;
        }
        std::memmove(s->slots + argc, s->slots, sizeof(QNValue) * (size_t)c);
        for (int i = 0; i < argc; ++i) {
            s->slots[i] = QNValue_MakeUndefined();
            QNValue_Copy(&s->slots[i], &args[i]);
        }
        s->slotCount = (int32_t)total;
    }
    QNValue_SetReal(&out, (double)total);
}

void Array_reverse(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* o = SelfOf(self);
    if (!o) return;
    uint32_t n = LengthOf(o);
    for (uint32_t lower = 0; lower < n / 2; ++lower) {
        uint32_t upper = n - 1 - lower;
        JS_OwnedValue lv, uv;
        Element(o, lower, &lv.v);
        Element(o, upper, &uv.v);
        bool lp = Present(o, lower), up = Present(o, upper);
        if (lp) {
            Put(o, upper, lv.v);
            if (!up) Delete(o, lower);
            else Put(o, lower, uv.v);
        } else if (up) {
            Put(o, lower, uv.v);
            Delete(o, upper);
        }
    }
    SetObject(out, o);
}

void Array_concat(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    JS_OwnedValue result;
    result.v = QNValue_MakeUndefined();
    JS_NewArrayObject(&result.v, 0);
    QNObjectBase* storage = JS_ElementStorage(result.v.obj);
    GCContextHold hold(result.v.obj);
    uint32_t p = 0;
    for (int i = -1; i < argc; ++i) {
        QNValue item = i < 0 ? JS_ObjectValue(SelfOf(self)) : args[i];
        if (JS_Kind(item) == VALUE_OBJECT && IsArray(item.obj)) {
            QNObjectBase* s = JS_ElementStorage(item.obj);
            for (int32_t k = 0; s && k < s->slotCount; ++k)
                if (!JS_IsUnset(s->slots[k]) && !JS_ArrayStoreSetElement(storage, p++, s->slots[k])) return;
            continue;
        }
        JS_OwnedValue t;
        int r = JS_ToString(&t.v, item);
        if (r == JS_NO_RESULT) return JS_ThrowTypeError("Array.concat : toString on element caused exception");
        if (r != JS_DONE) return;
        if (!JS_ArrayStoreSetElement(storage, p++, t.v)) return;
    }
    QNValue_Free(&out);
    out = result.v;
    result.v = QNValue_MakeUnset();
}

// Copies element k of self, when present, to name t of the result (attributes 7).
void CopyInto(QNObjectBase* self, uint32_t k, QNObjectBase* result, uint32_t t) {
    if (!Present(self, k)) return;
    JS_OwnedValue e;
    Element(self, k, &e.v);
    QNValue d = e.v;
    d.flags = 7;
    JS_Object_DefineOwnProperty(result, Name(t).text, &d, false);
}

void Array_slice(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* o = SelfOf(self);
    if (!o) return;
    JS_OwnedValue result;
    result.v = QNValue_MakeUndefined();
    JS_NewArrayObject(&result.v, 0);
    GCContextHold hold(result.v.obj);
    uint32_t n = LengthOf(o);
    uint32_t first = argc > 0 ? Relative(IntArg(argc, args, 0), n) : 0;
    uint32_t final = argc > 1 ? Relative(IntArg(argc, args, 1), n) : n;
    for (uint32_t k = first, t = 0; k < final; ++k, ++t) CopyInto(o, k, result.v.obj, t);
    QNValue_Free(&out);
    out = result.v;
    result.v = QNValue_MakeUnset();
}

void Array_splice(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* o = SelfOf(self);
    if (!o) return;
    JS_OwnedValue result;
    result.v = QNValue_MakeUndefined();
    JS_NewArrayObject(&result.v, 0);
    GCContextHold hold(result.v.obj);
    int64_t n = LengthOf(o);
    int64_t s = Relative(IntArg(argc, args, 0), (uint32_t)n);
    int64_t d = IntArg(argc, args, 1);
    if (d < 0) d = 0;
    if (d > n - s) d = n - s;
    int64_t m = argc >= 3 ? argc - 2 : 0;
    for (int64_t i = 0; i < d; ++i) CopyInto(o, (uint32_t)(s + i), result.v.obj, (uint32_t)i);
    if (m < d) {
        for (int64_t k = s; k < n - d; ++k) {
            if (Present(o, (uint32_t)(k + d))) {
                JS_OwnedValue e;
                Element(o, (uint32_t)(k + d), &e.v);
                Put(o, (uint32_t)(k + m), e.v);
            } else {
                Delete(o, (uint32_t)(k + m));
            }
        }
        for (int64_t k = n - 1; k >= n - d + m; --k) Delete(o, (uint32_t)k);
    } else if (m > d) {
        for (int64_t k = n - d; k > s; --k) {
            if (Present(o, (uint32_t)(k + d - 1))) {
                JS_OwnedValue e;
                Element(o, (uint32_t)(k + d - 1), &e.v);
                Put(o, (uint32_t)(k + m - 1), e.v);
            } else {
                Delete(o, (uint32_t)(k + m - 1));
            }
        }
    }
    for (int64_t i = 0; i < m; ++i) Put(o, (uint32_t)(s + i), args[i + 2]);
    SetLength(o, (double)(n - d + m));
    QNValue_Free(&out);
    out = result.v;
    result.v = QNValue_MakeUnset();
}

template <bool Last> void Search(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* o = SelfOf(self);
    QNObjectBase* s = IsArray(o) ? JS_ElementStorage(o) : nullptr;
    if (!s) return JS_ThrowTypeError("NoMessage");
    QNValue_SetReal(&out, -1);
    int64_t c = s->slotCount;
    if (c == 0) return;
    QNValue search = argc > 0 ? args[0] : QNValue_MakeReal(0);
    int64_t start = Last ? c - 1 : 0;
    if (argc >= 2) start = IntArg(argc, args, 1);
    if (start < 0) return;
    if (Last) {
        if (start > c - 1) start = c - 1;
        for (int64_t k = start; k >= 0; --k)
            if (JS_StrictEquals(search, s->slots[k])) return QNValue_SetReal(&out, (double)k);
    } else {
        for (int64_t k = start; k < c; ++k)
            if (JS_StrictEquals(search, s->slots[k])) return QNValue_SetReal(&out, (double)k);
    }
}
} // namespace

void JS_InitArrayPrototypeMethods(QNObjectBase* proto) {
    const struct {
        const char* name;
        TJSBuiltin f;
        int32_t length;
    } methods[] = {
        {"toString", Array_toString, 0}, {"toLocaleString", Array_toLocaleString, 0}, {"concat", Array_concat, 1},
        {"join", Array_join, 0},         {"pop", Array_pop, 0},                      {"push", Array_push, 1},
        {"reverse", Array_reverse, 0},   {"shift", Array_shift, 0},                  {"slice", Array_slice, 2},
        {"sort", JS_Unimplemented, 1},   {"splice", Array_splice, 2},                {"unshift", Array_unshift, 1},
        {"indexOf", Search<false>, 1},   {"lastIndexOf", Search<true>, 1},           {"every", JS_Unimplemented, 1},
        {"some", JS_Unimplemented, 1},   {"forEach", JS_Unimplemented, 1},           {"map", JS_Unimplemented, 1},
        {"filter", JS_Unimplemented, 1}, {"reduce", JS_Unimplemented, 1},            {"reduceRight", JS_Unimplemented, 1},
    };
    GCContextHold hold(proto);
    for (const auto& m : methods)
        proto->AddObject(m.name, JS_MakeBuiltinFunction(m.f, m.length, false), PROPERTY_WRITABLE | PROPERTY_CONFIGURABLE);
    JS_InitArraySortMethods(proto);
}
