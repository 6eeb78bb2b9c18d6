// The Array prototype's conversion, stack, queue, slicing and search methods. The generic ones work on any
// object through its "length" and numeric names; unshift, indexOf and lastIndexOf read an Array's storage.
#include "Code/Code_Operators.h"
#include "Code/Code_Variable.h"
#include "Javascript/Javascript_Library.h"
#include "Platform/MemoryManager.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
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

// The indices a generic method walks. Up to kDenseWalk indices, and over the elements the storages along the
// receiver's chain really hold, every index is visited. Past that, a receiver whose chain answers index names only
// from its members (plain objects, String objects, arguments objects) is walked at the indices its chain names when
// the walk starts: every other index is absent, and visiting it would change nothing. Any other receiver that long
// (one that inherits from an Array, whose every index past its elements reads undefined) is refused with a
// RangeError: the walk would not end in any useful time.
constexpr uint64_t kDenseWalk = 1u << 16;

class IndexWalk {
public:
    // False, after the RangeError, when the receiver is too long to walk.
    bool Init(QNObjectBase* o, uint64_t n) {
        m_sparse = false;
        m_candidates.clear();
        uint64_t held = 0;
        bool membersOnly = true;
        int depth = 0;
        for (QNObjectBase* p = o; p && depth < 100000; p = p->prototype, ++depth) {
            TObjectOwnPropertyHook hook = nullptr; // the hook that answers for p: its own, or the nearest inherited
            int up = depth;
            for (QNObjectBase* q = p; q && !hook && up < 100000; q = q->prototype, ++up) hook = q->getOwnProperty;
            if (QNObjectBase* s = JS_ElementStorage(p)) held += (uint64_t)s->slotCount;
            const bool plain = hook == nullptr || (hook == JS_DefaultGetOwnProperty && p != g_pGlobalObject) ||
                               hook == JS_StringGetOwnProperty || hook == JS_ArgumentsGetOwnProperty;
            if (!plain) membersOnly = false;
        }
        if (n <= kDenseWalk) return true;
        if (!membersOnly) {
            if (n <= kDenseWalk + held) return true;
            JS_ThrowRangeError("Invalid array length");
            return false;
        }
        m_sparse = true;
        depth = 0;
        for (QNObjectBase* p = o; p && depth < 100000; p = p->prototype, ++depth) {
            if (MemberMap* m = p->members) {
                for (int32_t i = 0; i < m->capacity; ++i) {
                    if (m->entries[i].hash <= 0) continue;
                    const char* name = Code_Variable_GetNameInScope(nullptr, VARIABLE_SCOPE_MEMBER, m->entries[i].key + VARIABLE_ID_USER_BASE);
                    int64_t index;
                    if (CanonicalIndex(name, &index) && (uint64_t)index < n) m_candidates.push_back(index);
                }
            }
            int64_t count = JS_StringIndexCount(p);
            if (QNObjectBase* s = JS_ElementStorage(p)) count = std::max<int64_t>(count, s->slotCount);
            for (int64_t k = 0; k < count && (uint64_t)k < n; ++k) m_candidates.push_back(k);
        }
        std::sort(m_candidates.begin(), m_candidates.end());
        m_candidates.erase(std::unique(m_candidates.begin(), m_candidates.end()), m_candidates.end());
        return true;
    }
    // The smallest index k >= at (below limit) for which k + offset may be present for one of the offsets; limit
    // when there is none. A dense walk visits every index.
    int64_t Up(int64_t at, int64_t limit, std::initializer_list<int64_t> offsets) const {
        if (!m_sparse || at >= limit) return at < limit ? at : limit;
        int64_t best = limit;
        for (int64_t off : offsets) {
            auto it = std::lower_bound(m_candidates.begin(), m_candidates.end(), at + off);
            if (it != m_candidates.end()) best = std::min(best, *it - off);
        }
        return best;
    }
    // The largest index k <= at (above floor) for which k + offset may be present; floor when there is none.
    int64_t Down(int64_t at, int64_t floor, std::initializer_list<int64_t> offsets) const {
        if (!m_sparse || at <= floor) return at > floor ? at : floor;
        int64_t best = floor;
        for (int64_t off : offsets) {
            auto it = std::upper_bound(m_candidates.begin(), m_candidates.end(), at + off);
            if (it != m_candidates.begin()) best = std::max(best, *(it - 1) - off);
        }
        return best;
    }

private:
    // A name that element reads use for an index: decimal digits without a leading zero ("0" itself aside).
    static bool CanonicalIndex(const char* name, int64_t* index) {
        if (!name || !*name || (name[0] == '0' && name[1]) || std::strlen(name) > 10) return false;
        int64_t v = 0;
        for (const char* p = name; *p; ++p) {
            if (*p < '0' || *p > '9') return false;
            v = v * 10 + (*p - '0');
        }
        *index = v;
        return true;
    }
    bool m_sparse = false;
    std::vector<int64_t> m_candidates;
};

// The objects whose elements are being joined, outermost first. An object met again inside its own conversion
// joins to the empty text (so an array that holds itself ends); nesting deeper than kMaxJoinDepth throws instead
// of running the native stack out.
std::vector<const QNObjectBase*> g_joining;
constexpr size_t kMaxJoinDepth = 1024;
// The longest text a join makes (a long separator repeats once per element). Arrays that hold one array several
// times (a = [a, a] repeated) would join each copy in full, 2^n of them: one conversion joins an array it has joined
// already at most kMaxRepeatedJoins times.
constexpr size_t kMaxJoinBytes = JS_MAX_STRING_BYTES;
constexpr size_t kMaxRepeatedJoins = size_t(1) << 16;
std::unordered_set<const QNObjectBase*> g_joined; // the arrays the current conversion has joined
size_t g_repeatedJoins = 0;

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
    const char* tooLarge = locale ? "Array.toLocaleString - value too large" : "Array.join - value too large";
    if (g_joining.empty()) {
        g_joined.clear();
        g_repeatedJoins = 0;
    }
    if (!g_joined.insert(self).second && ++g_repeatedJoins > kMaxRepeatedJoins) {
        JS_ThrowRangeError(tooLarge);
        return false;
    }
    Joining joining(self);
    std::string text;
    // False, after the RangeError, once the text passes its bound.
    auto withinBounds = [&] {
        if (text.size() <= kMaxJoinBytes) return true;
        JS_ThrowRangeError(tooLarge);
        return false;
    };
    const int64_t n = LengthOf(self);
    IndexWalk walk;
    if (!walk.Init(self, (uint64_t)n)) return false;
    bool previousAbsent = false;
    // An index is visited when it or the one before it may be present (the one before decides its separator).
    for (int64_t k = walk.Up(0, n, {0, -1}), last = -1; k < n; last = k, k = walk.Up(k + 1, n, {0, -1})) {
        if (!withinBounds()) return false;
        if (last != k - 1) previousAbsent = true;
        if (k > 0 && !previousAbsent) text += separator;
        JS_OwnedValue e;
        Element(self, (uint32_t)k, &e.v);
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
    if (!withinBounds()) return false;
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
    // An Array that would pass its cell bound takes none of the elements.
    if (IsArray(o) && n + argc > (double)kJSMaxArrayCells) return JS_ThrowRangeError("Unable to resize array");
    for (int i = 0; i < argc; ++i, n += 1) {
        // Past 2^32 - 1 the names go on counting (4294967296, ...) rather than wrapping to 0.
        char name[24];
        std::snprintf(name, sizeof name, "%.0f", n);
        QNValue v = args[i];
        JS_Object_Put(o, &v, name, false);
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
    // An absent element is given as undefined: an unset value would stop the script that reads it.
    out = JS_IsUnset(e.v) ? QNValue_MakeUndefined() : e.v;
    e.v = QNValue_MakeUnset();
    Delete(o, n - 1);
    SetLength(o, n - 1);
}

void Array_shift(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* o = SelfOf(self);
    if (!o) return;
    uint32_t n = LengthOf(o);
    if (n == 0) return SetLength(o, 0);
    IndexWalk walk;
    if (!walk.Init(o, n)) return;
    JS_OwnedValue first;
    Element(o, 0, &first.v);
    // Element k moves to k - 1: an index matters when it or the one below it may be present.
    for (int64_t k = walk.Up(1, n, {0, -1}); k < n; k = walk.Up(k + 1, n, {0, -1})) {
        if (Present(o, (uint32_t)k)) {
            JS_OwnedValue e;
            Element(o, (uint32_t)k, &e.v);
            Put(o, (uint32_t)k - 1, e.v);
        } else {
            Delete(o, (uint32_t)k - 1);
        }
    }
    Delete(o, n - 1);
    SetLength(o, n - 1);
    QNValue_Free(&out);
    out = JS_IsUnset(first.v) ? QNValue_MakeUndefined() : first.v; // absent: undefined, as for pop
    first.v = QNValue_MakeUnset();
}

void Array_unshift(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* o = SelfOf(self);
    QNObjectBase* s = IsArray(o) ? JS_ElementStorage(o) : nullptr;
    if (!s) return JS_ThrowTypeError("NoMessage");
    int64_t c = s->slotCount, total = c + argc;
    if (argc > 0) {
        if (total > kJSMaxArrayCells) return JS_ThrowRangeError("Unable to resize array");
        GCContextHold hold(s);
        // The cells grow by half when full (a run of unshifts moves the elements, but allocates rarely); the
        // cells past the count hold nothing.
        if (total > s->slotCapacity) {
            int64_t capacity = std::min<int64_t>(kJSMaxArrayCells, std::max<int64_t>(total, (int64_t)s->slotCapacity * 3 / 2));
            QNValue* cells = static_cast<QNValue*>(
                MemoryManager::Realloc(s->slots, sizeof(QNValue) * (size_t)capacity, __FILE__, __LINE__));
            if (!cells) return JS_ThrowRangeError("Unable to resize array");
            for (int64_t i = s->slotCapacity; i < capacity; ++i) cells[i] = QNValue_MakeCleared(VALUE_UNSET);
            s->slots = cells;
            s->slotCapacity = (int32_t)capacity;
        }
        std::memmove(s->slots + argc, s->slots, sizeof(QNValue) * (size_t)c);
        // The new cells take the attributes of any written element (writable, configurable), not the argument's.
        for (int i = 0; i < argc; ++i) {
            s->slots[i] = QNValue_MakeUndefined();
            QNValue_Copy(&s->slots[i], &args[i]);
            s->slots[i].flags = PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE;
        }
        s->slotCount = (int32_t)total;
    }
    QNValue_SetReal(&out, (double)total);
}

void Array_reverse(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* o = SelfOf(self);
    if (!o) return;
    const int64_t n = LengthOf(o);
    IndexWalk walk;
    if (!walk.Init(o, (uint64_t)n)) return;
    // A pair matters when either of its elements may be present; upper = n - 1 - lower.
    const int64_t half = n / 2;
    auto nextPair = [&](int64_t from) {
        int64_t viaLower = walk.Up(from, half, {0});
        int64_t viaUpper = n - 1 - walk.Down(n - 1 - from, n - 1 - half, {0});
        return std::min(viaLower, viaUpper);
    };
    for (int64_t lower = nextPair(0); lower < half; lower = nextPair(lower + 1)) {
        const uint32_t upper = (uint32_t)(n - 1 - lower);
        JS_OwnedValue lv, uv;
        Element(o, (uint32_t)lower, &lv.v);
        Element(o, upper, &uv.v);
        bool lp = Present(o, (uint32_t)lower), up = Present(o, upper);
        if (lp) {
            Put(o, upper, lv.v);
            if (!up) Delete(o, (uint32_t)lower);
            else Put(o, (uint32_t)lower, uv.v);
        } else if (up) {
            Put(o, (uint32_t)lower, uv.v);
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
    // A result past the cell bound is refused before any element is copied.
    int64_t total = 0;
    for (int i = -1; i < argc; ++i) {
        QNValue item = i < 0 ? JS_ObjectValue(SelfOf(self)) : args[i];
        QNObjectBase* s = JS_Kind(item) == VALUE_OBJECT && IsArray(item.obj) ? JS_ElementStorage(item.obj) : nullptr;
        for (int32_t k = 0; s && k < s->slotCount; ++k) total += !JS_IsUnset(s->slots[k]);
        if (!s) total += 1;
    }
    if (total > kJSMaxArrayCells) return JS_ThrowRangeError("Unable to resize array");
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
    IndexWalk walk;
    if (!walk.Init(o, n)) return;
    const int64_t first = argc > 0 ? Relative(IntArg(argc, args, 0), n) : 0;
    const int64_t final = argc > 1 ? Relative(IntArg(argc, args, 1), n) : n;
    for (int64_t k = walk.Up(first, final, {0}); k < final; k = walk.Up(k + 1, final, {0}))
        CopyInto(o, (uint32_t)k, result.v.obj, (uint32_t)(k - first));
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
    IndexWalk walk;
    if (!walk.Init(o, (uint64_t)n)) return;
    int64_t s = Relative(IntArg(argc, args, 0), (uint32_t)n);
    int64_t d = IntArg(argc, args, 1);
    if (d < 0) d = 0;
    if (d > n - s) d = n - s;
    int64_t m = argc >= 3 ? argc - 2 : 0;
    // An Array that would pass its cell bound is refused before anything moves (every element would move first).
    if (IsArray(o) && n - d + m > kJSMaxArrayCells) return JS_ThrowRangeError("Unable to resize array");
    // Each loop visits only the indices whose source or target element may be present.
    for (int64_t i = walk.Up(s, s + d, {0}); i < s + d; i = walk.Up(i + 1, s + d, {0}))
        CopyInto(o, (uint32_t)i, result.v.obj, (uint32_t)(i - s));
    if (m < d) {
        for (int64_t k = walk.Up(s, n - d, {d, m}); k < n - d; k = walk.Up(k + 1, n - d, {d, m})) {
            if (Present(o, (uint32_t)(k + d))) {
                JS_OwnedValue e;
                Element(o, (uint32_t)(k + d), &e.v);
                Put(o, (uint32_t)(k + m), e.v);
            } else {
                Delete(o, (uint32_t)(k + m));
            }
        }
        for (int64_t k = walk.Down(n - 1, n - d + m - 1, {0}); k > n - d + m - 1; k = walk.Down(k - 1, n - d + m - 1, {0}))
            Delete(o, (uint32_t)k);
    } else if (m > d) {
        for (int64_t k = walk.Down(n - d, s, {d - 1, m - 1}); k > s; k = walk.Down(k - 1, s, {d - 1, m - 1})) {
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
