// The Array prototype's sort and its callback methods (every, some, forEach, map, filter, reduce, reduceRight):
// they work on an Array's element storage directly.
#include "Javascript/Javascript_Library.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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
    QNValue a = QNValue_MakeUnset(), b = QNValue_MakeUnset();
    int result;
    int ra = JS_ToString(&a, x);
    int rb = ra == JS_DONE ? JS_ToString(&b, y) : ra;
    if (ra == JS_THROWN || rb == JS_THROWN) result = kThrown;
    else if (ra == JS_NO_RESULT || rb == JS_NO_RESULT) result = kNoConversion;
    else {
        const char* ta = QNValue_GetCString(&a);
        const char* tb = QNValue_GetCString(&b);
        int c = std::strcmp(ta ? ta : "", tb ? tb : ""); // unsigned bytes, a prefix first
        result = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    QNValue_Free(&a);
    QNValue_Free(&b);
    return result;
}

struct Sorter {
    QNObjectBase* storage;
    QNValue* cells;
    int32_t count;
    QNObjectBase* comparator; // null: the default comparison
    int abort = 0;
    bool changed = false; // the comparator resized the array: the sort stops where it is

    int Compare(const QNValue& x, const QNValue& y) {
        if (!comparator) return DefaultCompare(x, y);
        QNValue args[2] = {x, y};
        QNValue r = QNValue_MakeUndefined();
        int status = JS_CallFunction(nullptr, &r, comparator, 2, args);
        double d = r.val;
        QNValue_Free(&r);
        if (status == JS_THROWN) return kThrown;
        if (status == JS_NO_RESULT) return kNoConversion;
        int32_t n = TruncToInt32(d);
        return n < 0 ? -1 : n > 0 ? 1 : 0;
    }

    // A quicksort in three parts (below, equal to and above the pivot), so that equal keys end a range at once
    // instead of making every partition lopsided. Each element is compared with the pivot (the middle cell, moved
    // to the front), as (element, pivot); the cell the pivot run starts at always holds an element equal to it.
    // The ranges wait on a work list of their own (the lower part before the upper part, as a recursive sort
    // takes them), so an unbalanced partition never deepens the native stack.
    void Sort(int64_t first, int64_t lastIndex) {
        std::vector<std::pair<int64_t, int64_t>> ranges{{first, lastIndex}};
        while (!abort && !ranges.empty()) {
            auto [left, right] = ranges.back();
            ranges.pop_back();
            if (left >= right) continue;
            std::swap(cells[left], cells[(left + right) / 2]);
            int64_t lt = left, i = left + 1, gt = right;
            while (i <= gt) {
                int r = Compare(cells[i], cells[lt]);
                if (r == kThrown || r == kNoConversion) {
                    abort = r;
                    return;
                }
                if (storage->slots != cells || storage->slotCount != count) {
                    changed = abort = 1;
                    return;
                }
                if (r < 0) std::swap(cells[lt++], cells[i++]);
                else if (r > 0) std::swap(cells[i], cells[gt--]);
                else ++i;
            }
            ranges.emplace_back(gt + 1, right);
            ranges.emplace_back(left, lt - 1);
        }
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
    GCContextHold hold(s);
    Sorter sorter{s, s->slots, s->slotCount, comparator};
    sorter.Sort(0, (int64_t)s->slotCount - 1);
    if (sorter.abort == kThrown) return;
    if (sorter.abort == kNoConversion)
        return JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
    QNValue_Free(&out);
    out = JS_ObjectValue(JS_Self(self));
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
    for (int32_t i = 0; i < c && i < s->slotCount; ++i) {
        QNValue cell = s->slots[i];
        if (JS_IsUnset(cell)) {
            if (W == Walk::Map) JS_ArrayPut(made, cell, std::to_string(i).c_str());
            continue;
        }
        if (!JS_IsCallable(args[0])) return JS_ThrowTypeError(callFailed);
        QNValue callArgs[3] = {cell, QNValue_MakeReal(i), JS_ObjectValue(array)};
        QNValue r = QNValue_MakeUndefined();
        int status = JS_CallFunction(thisObj, &r, args[0].obj, 3, callArgs);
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
        // Without an initial value an empty array has nothing to start from.
        if (c == 0) return JS_ThrowTypeError("NoMessage");
        QNValue_Copy(&acc, &s->slots[i]);
        i += step;
    }
    QNObjectBase* array = JS_Self(self);
    GCContextHold hold(array);
    for (; i >= 0 && i < c && i < s->slotCount; i += step) {
        QNValue cell = s->slots[i];
        if (JS_IsUnset(cell)) continue;
        if (!JS_IsCallable(args[0])) {
            QNValue_Free(&acc);
            return JS_ThrowTypeError(callFailed);
        }
        QNValue callArgs[4] = {acc, cell, QNValue_MakeReal(i), JS_ObjectValue(array)};
        QNValue r = QNValue_MakeUndefined();
        int status = JS_CallFunction(nullptr, &r, args[0].obj, 4, callArgs);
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
