// The Array prototype's methods called on arrays whose callbacks, element conversions (toString, valueOf) and
// comparators change the receiver while the method walks it: they grow it, shrink it, empty it, overwrite and
// delete its elements, write into their own arguments, change its prototype, call another method on it, or throw.
// Nothing freed or moved may be read (the sanitizer build watches), every method ends, and an array left alone by
// its callbacks gets the method's plain result. The run is bounded by time and prints its seed.
#include "JavascriptTestSupport.h"
#include "../TestSupport/TimedFuzz.h"
#include "Code/Code_ScriptRuntime.h"
#include "Javascript/Javascript_Library.h"
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The state the callbacks reach: the run's random numbers, the receiver, and whether they may change it.
TimedFuzz* g_fuzz = nullptr;
QNObjectBase* g_receiver = nullptr;
bool g_quiet = false; // callbacks only answer (the checks' own conversions, and cases left alone)
int g_depth = 0;

const char* const kMethods[] = {"sort",    "every",   "some",     "forEach", "map",      "filter",      "reduce",
                                "reduceRight", "join", "toString", "concat", "slice",    "splice",      "indexOf",
                                "lastIndexOf", "push", "pop",      "shift",   "unshift", "reverse",     "toLocaleString",
                                "apply"}; // Function.prototype.apply with the receiver as its array-like
constexpr int kMethodCount = sizeof kMethods / sizeof kMethods[0];

// A fresh text (its own heap string, held only by what it is stored in).
Cell FreshText(TimedFuzz& f) { return Cell(("text-" + std::to_string(f.Below(1000)) + std::string(f.Below(24), 'x')).c_str()); }

void CallMethodOn(QNObjectBase* self, const char* name, std::vector<Cell> args, Cell* result = nullptr);
Cell Callback();

// One change to the receiver, drawn at random.
void ChangeReceiver(TimedFuzz& f, int argc, QNValue* args) {
    QNObjectBase* a = g_receiver;
    QNObjectBase* s = JS_ElementStorage(a);
    switch (f.Below(13)) {
    case 0: // grow (to a bound, so that the walks of later calls stay short)
        for (int i = 0, n = (int)f.Below(64); i < n && s->slotCount < 1000; ++i)
            JS_ArrayStoreSetElement(s, (uint32_t)s->slotCount, f.OneIn(2) ? QNValue_MakeReal(i) : FreshText(f).v);
        break;
    case 1: { // shrink or lengthen through "length"
        Cell n((double)f.Below((uint64_t)s->slotCount + 8));
        JS_Object_Put(a, &n.v, "length", false);
        break;
    }
    case 2: // overwrite
        for (int32_t i = 0; i < s->slotCount; ++i)
            if (f.OneIn(2)) JS_ArraySetIndexed(JS_ObjectValue(a), QNValue_MakeReal(i), f.OneIn(2) ? FreshText(f).v : QNValue_MakeReal(0));
        break;
    case 3: { // delete an element
        if (s->slotCount == 0) break;
        Cell scratch;
        JS_DefaultDelete(a, &scratch.v, std::to_string(f.Below((uint64_t)s->slotCount)).c_str(), false);
        break;
    }
    case 4: { // change the prototype
        QNObjectBase* protos[] = {nullptr, JS_Prototypes.object, JS_Prototypes.array, JS_NewPlainObject()};
        a->prototype = protos[f.Below(4)];
        break;
    }
    case 5: // write into the callback's own arguments, as a script assigning to its parameters does
        for (int i = 0; i < argc; ++i)
            if (f.OneIn(2)) QNValue_SetString(&args[i], "assigned");
        break;
    case 6: // another method on the receiver, whose callbacks call no further one
        if (g_depth <= 1) {
            const char* m = kMethods[f.Below(kMethodCount)];
            std::vector<Cell> margs;
            if (f.OneIn(3)) margs.push_back(Callback());
            else margs.push_back(Cell((double)f.Below(4)));
            CallMethodOn(a, m, margs);
        }
        break;
    case 7: JS_ThrowTypeError("thrown by the callback"); break;
    case 8: { // empty the array
        Cell zero(0);
        JS_Object_Put(a, &zero.v, "length", false);
        break;
    }
    case 9: { // use it as a queue: unshift, then splice, shift or write at the front
        std::vector<Cell> items;
        for (int i = 0, n = 1 + (int)f.Below(3); i < n; ++i) items.push_back(f.OneIn(2) ? FreshText(f) : Cell((double)f.Below(10)));
        CallMethodOn(a, "unshift", items);
        if (JS_Unwinding) break;
        switch (f.Below(3)) {
        case 0: CallMethodOn(a, "splice", {Cell((double)f.Below(3)), Cell((double)f.Below(3)), FreshText(f)}); break;
        case 1: CallMethodOn(a, "shift", {}); break;
        default: {
            // An element unshift made takes a write as any element does.
            Cell w = FreshText(f);
            JS_Object_Put(a, &w.v, "0", false);
            QNObjectBase* now = JS_ElementStorage(a);
            if (now->slotCount < 1 || !JS_StrictEquals(now->slots[0], w.v)) ADD_FAILURE() << "a write to an unshifted element was dropped";
            break;
        }
        }
        break;
    }
    case 10: { // unshift, then shift every element out (texts released one by one)
        CallMethodOn(a, "unshift", {FreshText(f), FreshText(f)});
        for (int i = 0, n = (int)f.Below(4); i < n && !JS_Unwinding && JS_ElementStorage(a)->slotCount > 0; ++i)
            CallMethodOn(a, "shift", {});
        break;
    }
    default: break; // left alone
    }
}

// An answer of any kind: numbers at the limits, texts, booleans, undefined, an object.
void Answer(TimedFuzz& f, QNValue& out) {
    switch (f.Below(7)) {
    case 0: QNValue_SetReal(&out, (double)f.Below(3) - 1); break;
    case 1: {
        const double edges[] = {NAN, INFINITY, -INFINITY, 1e10, -1e10, 0.5, -0.5, 2147483648.0};
        QNValue_SetReal(&out, edges[f.Below(8)]);
        break;
    }
    case 2: QNValue_SetString(&out, f.OneIn(2) ? "" : "answer"); break;
    case 3: QNValue_SetBool(&out, f.OneIn(2)); break;
    case 4: QNValue_Free(&out); break;
    case 5: QNValue_Free(&out), out = JS_ObjectValue(JS_NewPlainObject()); break;
    default: QNValue_SetReal(&out, f.Unit() * 10 - 5); break;
    }
}

// A callback (comparator, iteration callback, toString or valueOf): in a quiet run a consistent answer (the
// difference of two numbers, the element's key); otherwise a change to the receiver, then any answer.
void Hostile(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    if (g_quiet) {
        QNObjectBase* me = JS_Self(self);
        if (me && me->HasMember("key")) return JS_Object_GetOwned(me, &out, "key");
        double a = argc > 0 && JS_Kind(args[0]) == VALUE_REAL ? args[0].val : 0;
        double b = argc > 1 && JS_Kind(args[1]) == VALUE_REAL ? args[1].val : 0;
        return QNValue_SetReal(&out, a - b);
    }
    TimedFuzz& f = *g_fuzz;
    ++g_depth;
    for (int i = 0, n = 1 + (int)f.Below(2); i < n && !JS_Unwinding; ++i) ChangeReceiver(f, argc, args);
    --g_depth;
    if (!JS_Unwinding) Answer(f, out);
}

Cell Callback() { return Obj(JS_MakeBuiltinFunction(Hostile, 2, false)); }

void CallMethodOn(QNObjectBase* self, const char* name, std::vector<Cell> args, Cell* result) {
    Cell m;
    const bool apply = std::string(name) == "apply";
    JS_Object_GetOwned(apply ? JS_Prototypes.function : JS_Prototypes.array, &m.v, name);
    std::vector<QNValue> argv;
    if (apply) argv = {QNValue_MakeUndefined(), JS_ObjectValue(self)};
    for (Cell& a : args)
        if (!apply) argv.push_back(a.v);
    Cell target = Callback();
    Cell r;
    if (JS_IsCallable(m.v))
        JS_CallFunction(apply ? target.v.obj : self, &r.v, m.v.obj, (int)argv.size(), argv.data());
    if (result) QNValue_Copy(&result->v, &r.v);
}

// An element: a number, a fresh text, undefined, a hole, or an object with a key and a toString and/or valueOf
// that run the callback.
void AddElement(TimedFuzz& f, QNObjectBase* storage, int32_t i, const Cell& callback) {
    switch (f.Below(6)) {
    case 0: JS_ArrayStoreSetElement(storage, (uint32_t)i, QNValue_MakeReal((double)f.Below(100))); break;
    case 1: JS_ArrayStoreSetElement(storage, (uint32_t)i, FreshText(f).v); break;
    case 2: JS_ArrayStoreSetElement(storage, (uint32_t)i, QNValue_MakeUndefined()); break;
    case 3: break; // a hole, when a later element is set
    default: {
        QNObjectBase* o = JS_NewPlainObject();
        GCContextHold hold(o);
        o->AddString("key", ("key" + std::to_string(f.Below(50))).c_str(), E | C | W);
        if (!f.OneIn(4)) o->AddValue("toString", &callback.v, C | W);
        if (f.OneIn(2)) o->AddValue("valueOf", &callback.v, C | W);
        JS_ArrayStoreSetElement(storage, (uint32_t)i, JS_ObjectValue(o));
        break;
    }
    }
}

// The element texts of an array (in a quiet run: callbacks only answer).
std::vector<std::string> Texts(QNObjectBase* a) {
    std::vector<std::string> texts;
    QNObjectBase* s = JS_ElementStorage(a);
    for (int32_t i = 0; s && i < s->slotCount; ++i) {
        Cell t;
        if (!JS_IsUnset(s->slots[i])) JS_ToString(&t.v, s->slots[i]);
        texts.push_back(JS_IsUnset(s->slots[i]) ? "<hole>" : t.Text());
    }
    return texts;
}

class JSCallbackFuzz : public JSTest {};

TEST_F(JSCallbackFuzz, MethodsWhoseCallbacksChangeTheReceiverReadNothingFreed) {
    TimedFuzz f("array callbacks", 10);
    g_fuzz = &f;
    int sinceReset = 0;
    while (f.More()) {
        SCOPED_TRACE(f.Where());
        // The runtime starts afresh now and then: nothing collects the objects of earlier cases meanwhile.
        if (++sinceReset == 200) {
            ScriptObjectRuntime_Reset();
            ScriptObjectRuntime_Start();
            sinceReset = 0;
        }
        const bool quiet = f.OneIn(4);
        Cell callback = Callback();
        Cell receiver;
        JS_NewArrayObject(&receiver.v, 0);
        g_receiver = receiver.v.obj;
        GCContextHold hold(g_receiver);
        QNObjectBase* storage = JS_ElementStorage(g_receiver);
        const int32_t n = (int32_t)f.Below(f.OneIn(16) ? 200 : 24);
        g_quiet = true; // the set-up runs no callback, but keep it so
        for (int32_t i = 0; i < n; ++i) AddElement(f, storage, i, callback);
        const std::vector<std::string> before = Texts(g_receiver);
        const char* method = kMethods[f.Below(kMethodCount)];
        std::vector<Cell> args;
        if (!f.OneIn(6)) args.push_back(f.OneIn(6) ? Cell((double)f.Below(5)) : Callback());
        if (f.OneIn(2)) args.push_back(f.OneIn(2) ? Callback() : Cell((double)f.Below(5)));
        g_quiet = quiet;
        g_depth = 0;
        Cell result;
        CallMethodOn(g_receiver, method, args, &result);
        g_quiet = true;
        const bool thrown = JS_Unwinding;
        JS_ResetExceptions();
        // The storage is whole, and every element reads back.
        storage = JS_ElementStorage(g_receiver);
        ASSERT_LE(storage->slotCount, storage->slotCapacity) << method;
        std::vector<std::string> after = Texts(g_receiver);
        if (JS_Kind(result.v) == VALUE_OBJECT && JS_IsClass(result.v.obj, "Array")) Texts(result.v.obj);
        JS_ResetExceptions();
        // Left alone, a sort with the default comparison or a consistent comparator is a sorted permutation.
        if (quiet && !thrown && std::string(method) == "sort" && (args.empty() || JS_IsCallable(args[0].v))) {
            ASSERT_EQ(after.size(), before.size()) << method;
            std::vector<std::string> a = before, b = after;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b) << "a sort keeps every element";
            if (args.empty()) {
                // Text order (undefined and holes aside).
                std::vector<std::string> defined;
                for (const std::string& t : after)
                    if (t != "undefined" && t != "<hole>") defined.push_back(t);
                EXPECT_TRUE(std::is_sorted(defined.begin(), defined.end())) << "the default sort orders by text";
            }
        }
    }
    g_fuzz = nullptr;
    g_receiver = nullptr;
    g_quiet = false;
    std::printf("[fuzz array callbacks] %d cases\n", f.Cases());
}

} // namespace
