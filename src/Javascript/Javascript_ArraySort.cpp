// The Array prototype's sort and its callback methods (every, some, forEach, map, filter, reduce, reduceRight):
// they work on an Array's element storage directly.
#include "Javascript/Javascript_Library.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {
constexpr int kThrown = -4, kNoConversion = -5;

bool IsArray(const QNObjectBase* o) { return o && o->className && std::strcmp(o->className, "Array") == 0; }

// The storage of an Array self; other objects are refused with a TypeError.
QNObjectBase* StorageOf(CInstance* self) {
    QNObjectBase* o = JS_Self(self);
    QNObjectBase* s = IsArray(o) ? JS_ElementStorage(o) : nullptr;
    if (!s) JS_ThrowTypeError("NoMessage");
    return s;
}

int DefaultCompare(const QNValue& x, const QNValue& y) {
    if (JS_Kind(x) == VALUE_UNDEFINED) return 1;
    if (JS_Kind(y) == VALUE_UNDEFINED) return -1;
    JS_OwnedValue a, b;
    int ra = JS_ToString(&a.v, x);
    int rb = ra == JS_DONE ? JS_ToString(&b.v, y) : ra;
    if (ra == JS_THROWN || rb == JS_THROWN) return kThrown;
    if (ra == JS_NO_RESULT || rb == JS_NO_RESULT) return kNoConversion;
    int c = std::strcmp(a.Text(), b.Text()); // unsigned bytes, a prefix first
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Arguments handed to a callback: each holds its own reference, so neither the callback overwriting the array nor
// its writing to its own arguments frees a value the other still reads.
template <int N> struct CallArgs {
    QNValue v[N];
    explicit CallArgs(const QNValue (&from)[N]) {
        for (int i = 0; i < N; ++i) {
            v[i] = QNValue_MakeUndefined();
            QNValue_Copy(&v[i], &from[i]);
        }
    }
    ~CallArgs() {
        for (QNValue& a : v) QNValue_Free(&a);
    }
    CallArgs(const CallArgs&) = delete;
    CallArgs& operator=(const CallArgs&) = delete;
};

// The sort works on its own copies of the elements (each with a reference), kept in a storage the collector sees
// and no script reaches: a comparator or a conversion that overwrites, grows or shrinks the array neither frees nor
// moves the values being compared. The storage holds the elements and, after them, as many cells for the merges.
struct Sorter {
    QNValue* from;
    QNValue* to;
    int64_t count;
    QNObjectBase* comparator; // null: the default comparison
    int abort = 0;

    int Compare(const QNValue& x, const QNValue& y) {
        if (!comparator) return DefaultCompare(x, y);
        CallArgs<2> args({x, y});
        JS_OwnedValue r;
        r.v = QNValue_MakeUndefined();
        int status = JS_CallFunction(nullptr, &r.v, comparator, 2, args.v);
        if (status == JS_THROWN) return kThrown;
        if (status == JS_NO_RESULT) return kNoConversion;
        int32_t n = TruncToInt32(r.v.val);
        return n < 0 ? -1 : n > 0 ? 1 : 0;
    }

    // A merge sort from the bottom up: runs of 1, 2, 4, ... cells merged from one half of the storage into the
    // other, so that no input (a comparator that always answers the same, keys in any order) takes more than about
    // n log2 n comparisons. Equal elements keep their order. Two runs already in order are copied after one
    // comparison. An abort leaves the half the pass read from whole, the elements as the last full pass left them:
    // that half is the answer.
    QNValue* Sort() {
        for (int64_t width = 1; width < count; width *= 2) {
            for (int64_t lo = 0; lo < count; lo += 2 * width) {
                int64_t mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
                int64_t i = lo, j = mid, k = lo;
                if (mid < hi) {
                    int r = Compare(from[mid - 1], from[mid]);
                    if (r == kThrown || r == kNoConversion) return abort = r, from;
                    if (r > 0) {
                        while (i < mid && j < hi) {
                            r = Compare(from[i], from[j]);
                            if (r == kThrown || r == kNoConversion) return abort = r, from;
                            to[k++] = r > 0 ? from[j++] : from[i++];
                        }
                    }
                }
                while (i < mid) to[k++] = from[i++];
                while (j < hi) to[k++] = from[j++];
            }
            std::swap(from, to);
        }
        return from;
    }
};

void Array_sort(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* s = StorageOf(self);
    if (!s) return;
    QNObjectBase* comparator = nullptr;
    if (argc > 0) {
        if (!JS_IsCallable(args[0])) return JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
        comparator = args[0].obj;
    }
    QNObjectBase* array = JS_Self(self);
    GCContextHold holdArray(array);
    const int32_t c = s->slotCount;
    QNObjectBase* work = JS_NewElementStorage(2 * c, VALUE_UNDEFINED);
    GCContextHold holdWork(work);
    // Holes (unset cells) are neither compared nor handed to a comparator: they go after every element, in the
    // cells m .. c - 1 of the first half, and only the m elements before them are sorted.
    int32_t m = 0;
    for (int32_t i = 0; i < c; ++i)
        if (!JS_IsUnset(s->slots[i])) QNValue_Copy(&work->slots[m++], &s->slots[i]);
    for (int32_t i = m; i < c; ++i) work->slots[i] = QNValue_MakeUnset();
    Sorter sorter{work->slots, work->slots + c, m, comparator};
    QNValue* sorted = sorter.Sort();
    // The copies go back to the elements 0 .. c - 1, whatever the comparator did to the array meanwhile (an
    // element it added past them stays; one it removed comes back). Cells move whole, their attributes with them.
    for (int32_t i = 0; i < c; ++i) {
        QNValue& v = i < m ? sorted[i] : work->slots[i];
        if (i < s->slotCount) {
            QNValue_Free(&s->slots[i]);
            s->slots[i] = v;
        } else {
            JS_ArrayStoreSetElement(s, (uint32_t)i, v);
            QNValue_Free(&v);
        }
    }
    work->slotCount = 0; // every copy has moved out
    work->ReleaseContents();
    if (sorter.abort == kThrown) return;
    if (sorter.abort == kNoConversion)
        return JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
    QNValue_Free(&out);
    out = JS_ObjectValue(array);
}

enum class Walk { Every, Some, ForEach, Map, Filter };
const char* const kWalkNames[] = {"every", "some", "forEach", "map", "filter"};

template <Walk W> void Iterate(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* s = StorageOf(self);
    if (!s) return;
    char noFunction[96], callFailed[96];
    std::snprintf(noFunction, sizeof noFunction, "Could not call comparison function from Array.prototype.%s", kWalkNames[(int)W]);
    std::snprintf(callFailed, sizeof callFailed, "Type error occurred in function called by Array.prototype.%s", kWalkNames[(int)W]);
    if (argc < 1 || !JS_IsCallable(args[0])) return JS_ThrowTypeError(noFunction);
    QNObjectBase* array = JS_Self(self);
    QNObjectBase* thisObj = (argc > 1 && JS_Kind(args[1]) == VALUE_OBJECT) ? args[1].obj : nullptr;
    int32_t c = s->slotCount;
    QNObjectBase* made = nullptr;
    switch (W) {
    case Walk::Every: QNValue_SetBool(&out, false); break;
    case Walk::Some: QNValue_SetBool(&out, true); break;
    case Walk::ForEach: QNValue_Free(&out); break;
    case Walk::Map:
    case Walk::Filter:
        JS_NewArrayObject(&out, 0);
        made = out.obj;
        break;
    }
    GCContextHold hold(array);
    // A cell the callbacks removed (the array shrank under the walk) counts as unset.
    for (int32_t i = 0; i < c; ++i) {
        if (i >= s->slotCount || JS_IsUnset(s->slots[i])) {
            if (W == Walk::Map) JS_ArrayPut(made, QNValue_MakeUnset(), std::to_string(i).c_str());
            continue;
        }
        if (!JS_IsCallable(args[0])) return JS_ThrowTypeError(callFailed);
        CallArgs<3> callArgs({s->slots[i], QNValue_MakeReal(i), JS_ObjectValue(array)});
        QNValue r = QNValue_MakeUndefined();
        int status = JS_CallFunction(thisObj, &r, args[0].obj, 3, callArgs.v);
        if (status == JS_THROWN) {
            QNValue_Free(&r);
            return;
        }
        if (status == JS_NO_RESULT) {
            QNValue_Free(&r);
            return JS_ThrowTypeError(callFailed);
        }
        bool truth = (W == Walk::Every || W == Walk::Some || W == Walk::Filter) && JS_ToBoolean(r);
        if (W == Walk::Map) JS_ArrayPut(made, r, std::to_string(i).c_str());
        if (W == Walk::Filter && truth && i < s->slotCount) {
            QNObjectBase* target = JS_ElementStorage(made);
            JS_ArrayStoreSetElement(target, (uint32_t)target->slotCount, s->slots[i]);
        }
        QNValue_Free(&r);
        if (W == Walk::Every && !truth) return;
        if (W == Walk::Some && truth) return;
    }
    if (W == Walk::Every) QNValue_SetBool(&out, true);
    if (W == Walk::Some) QNValue_SetBool(&out, false);
}

template <bool Right> void Reduce(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* s = StorageOf(self);
    if (!s) return;
    const char* name = Right ? "reduceRight" : "reduce";
    char noFunction[96], callFailed[96];
    std::snprintf(noFunction, sizeof noFunction, "Could not call comparison function from Array.prototype.%s", name);
    std::snprintf(callFailed, sizeof callFailed, "Type error occurred in function called by Array.prototype.%s", name);
    if (argc < 1 || !JS_IsCallable(args[0])) return JS_ThrowTypeError(noFunction);
    int32_t c = s->slotCount;
    int32_t i = Right ? c - 1 : 0;
    const int32_t step = Right ? -1 : 1;
    QNValue acc = QNValue_MakeUndefined();
    if (argc >= 2) {
        QNValue_Copy(&acc, &args[1]);
    } else {
        // Without an initial value the first element set (from the end for reduceRight) is the start: a hole is
        // never handed to the callback, whose reading an unset parameter would stop the script. An array without
        // any element has nothing to start from.
        while (i >= 0 && i < c && JS_IsUnset(s->slots[i])) i += step;
        if (i < 0 || i >= c) return JS_ThrowTypeError("NoMessage");
        QNValue_Copy(&acc, &s->slots[i]);
        i += step;
    }
    QNObjectBase* array = JS_Self(self);
    GCContextHold hold(array);
    for (; i >= 0 && i < c; i += step) {
        if (i >= s->slotCount || JS_IsUnset(s->slots[i])) continue; // unset, or removed by a callback
        if (!JS_IsCallable(args[0])) {
            QNValue_Free(&acc);
            return JS_ThrowTypeError(callFailed);
        }
        QNValue r = QNValue_MakeUndefined();
        int status;
        {
            CallArgs<4> callArgs({acc, s->slots[i], QNValue_MakeReal(i), JS_ObjectValue(array)});
            status = JS_CallFunction(nullptr, &r, args[0].obj, 4, callArgs.v);
        }
        QNValue_Free(&acc);
        acc = r;
        if (status == JS_THROWN) {
            QNValue_Free(&acc);
            return;
        }
        if (status == JS_NO_RESULT) {
            QNValue_Free(&acc);
            return JS_ThrowTypeError(callFailed);
        }
    }
    QNValue_Free(&out);
    out = acc;
}
} // namespace

void JS_InitArraySortMethods(QNObjectBase* proto) {
    const struct {
        const char* name;
        TJSBuiltin f;
    } methods[] = {{"sort", Array_sort},         {"every", Iterate<Walk::Every>},   {"some", Iterate<Walk::Some>},
                   {"forEach", Iterate<Walk::ForEach>}, {"map", Iterate<Walk::Map>}, {"filter", Iterate<Walk::Filter>},
                   {"reduce", Reduce<false>},    {"reduceRight", Reduce<true>}};
    GCContextStack_Push(proto);
    for (const auto& m : methods)
        proto->AddObject(m.name, JS_MakeBuiltinFunction(m.f, 1, false), PROPERTY_WRITABLE | PROPERTY_CONFIGURABLE);
    GCContextStack_Pop();
}
