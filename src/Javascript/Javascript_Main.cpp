// The runtime's start: the builtins it registers, the hooks it gives the value layer and the objects, the
// prototype objects, the roots it adds to the collector and the accessor members of instances.
#include "Code/Code_Collector.h"
#include "Code/Code_Function.h"
#include "Code/Code_Hooks.h"
#include "Code/Code_Variable.h"
#include "Javascript/Javascript_Builtins.h"
#include "Javascript/Javascript_Library.h"
#include "Variable/Variable_BuiltIn.h"
#include "Object/Object_GC.h"
#include <cstring>
#include <vector>

// The entry points the interpreter calls (Code/Code_ScriptRuntime.h).
void JS_InstallRuntime() {
    // These are plain pointer assignments, so a second call stores the same values, and no
    // prototype or global object has to exist yet.
    g_ScriptRuntime.throwError = JS_ThrowError;
    g_ScriptRuntime.toPrimitive = F_JS_ToPrimitive;
    g_ScriptRuntime.toObject = F_JS_ToObject;
    g_ScriptRuntime.toString = JS_ToString;
    g_ScriptRuntime.toBoolean = JS_ToBoolean;
    g_ScriptRuntime.toNumber = JS_ToNumber;
    g_ScriptRuntime.toInt32 = JS_ToInt32;
    g_ScriptRuntime.toUint32 = JS_ToUint32;
    g_ScriptRuntime.strictEquals = JS_StrictEquals;
    g_ScriptRuntime.looseEquals = JS_LooseEquals;
    g_ScriptRuntime.relationalCompare = JS_RelationalCompare;
    g_ScriptRuntime.getProperty = JS_Object_GetProperty;
    g_ScriptRuntime.getOwned = JS_Object_GetOwned;
    g_ScriptRuntime.put = JS_Object_Put;
    g_ScriptRuntime.remove = JS_Object_Delete;
    g_ScriptRuntime.getIndexed = JS_GetIndexed;
    g_ScriptRuntime.createArgumentsObject = JS_CreateArgumentsObject;
    g_ScriptRuntime.callGetter = JS_CallGetter;
    g_ScriptRuntime.callSetter = JS_CallSetter;
}

namespace {
// One accessor pair per builtin instance variable, shared by every instance (pairs are never changed in place:
// a redefinition replaces the member's pair).
std::vector<QNObjectBase*> g_instanceAccessors;
// Outlives ForgetRoots: the marker stays registered across a reset, and JS_InstallHooks must not
// register it again.
bool g_rootsAdded = false;

// Reports the objects held by this runtime's own globals. A field added to JSConstructors needs a
// line here too, or the collector won't learn of that reference.
void MarkRoots(uint32_t* bits, int32_t capacity) {
    // Null is normal here: the fields are null before set-up and after ForgetRoots, and
    // g_instanceAccessors holds null for ids that get no accessor pair.
    auto mark = [&](QNObjectBase* o) {
        if (o) o->Mark(bits, capacity);
    };
    mark(JS_Prototypes.object);
    mark(JS_Prototypes.function);
    mark(JS_Prototypes.array);
    mark(JS_Prototypes.date);
    mark(JS_Prototypes.number);
    mark(JS_Prototypes.string);
    mark(JS_Prototypes.boolean);
    mark(JS_Prototypes.regexp);
    mark(JS_Prototypes.arrayLength);
    for (QNObjectBase* e : JS_Prototypes.error) mark(e);
    mark(JS_Constructors.function);
    mark(JS_Constructors.object);
    mark(JS_Constructors.array);
    mark(JS_Constructors.boolean);
    mark(JS_Constructors.string);
    mark(JS_Constructors.number);
    mark(JS_Constructors.date);
    mark(JS_Constructors.regexp);
    for (QNObjectBase* e : JS_Constructors.error) mark(e);
    for (QNObjectBase* p : g_instanceAccessors) mark(p);
    // The exception is a QNValue rather than an object pointer, so it is marked through the value
    // layer.
    QNValue_GCMark(&JS_ExceptionValue, bits, capacity);
}

// The runtime's references die with the objects at shut-down.
void ForgetRoots() {
    // Drops the pointers without freeing the objects. Fresh structs leave the constructors null,
    // so a later MarkRoots skips them; only the exception value is freed as a value.
    JS_ForgetMemberKeys();
    JS_Prototypes = JSPrototypes{};
    JS_Constructors = JSConstructors{};
    g_instanceAccessors.clear();
    QNValue_Free(&JS_ExceptionValue);
    JS_ForgetUnitStrings();
}

// Leaves *result untouched when the object has no callable "toString", so the caller's earlier
// value stands. The looked-up member is held in m until the call is over.
void ObjectToString(QNObjectBase* obj, QNValue* result) {
    QNValue m = QNValue_MakeUnset();
    JS_Object_GetOwned(obj, &m, "toString");
    if (JS_IsCallable(m)) {
        *result = QNValue_MakeUndefined();
        JS_CallFunction(obj, result, m.obj, 0, nullptr);
    }
    QNValue_Free(&m);
}

// The status of JS_ToNumber is not passed on: a result of any kind but real gives 0.0, unlike the
// Math functions, which use NaN there.
double ValueToNumber(const QNValue* v) {
    QNValue n = QNValue_MakeReal(0);
    JS_ToNumber(&n, *v);
    double d = JS_Kind(n) == VALUE_REAL ? n.val : 0.0;
    QNValue_Free(&n);
    return d;
}

// Expects member to hold an object to call, as its kind is not tested here. The call's result is
// discarded, but still freed because it may be a value that owns something.
void CallDispose(QNObjectBase* obj, QNValue* member) {
    QNValue scratch = QNValue_MakeUndefined();
    JS_CallFunction(obj, &scratch, member->obj, 0, nullptr);
    QNValue_Free(&scratch);
}

int32_t MemberName(const char* name, bool add) {
    return add ? Code_Variable_FindOrAddSlot(nullptr, name) : Code_Variable_FindSlot(nullptr, name);
}
} // namespace

// Runs from both JS_RegisterBuiltins and JS_InitPrototypes, so everything in it has to bear
// repeating; the root marker needs the flag for that.
void JS_InstallHooks() {
    g_ValueObjectHooks.toString = ObjectToString;
    g_ValueObjectHooks.toNumber = ValueToNumber;
    Object_SetMemberNameLookup(MemberName);
    Object_SetDisposeCall(CallDispose);
    Object_SetInstanceMembersHook(JS_AddInstanceAccessors);
    Object_SetRuntimeRootsReset(ForgetRoots);
    GC_SetIteratorObjects(JS_ForInIteratorObjects);
    if (!g_rootsAdded) {
        GC_AddRootMarker(MarkRoots);
        g_rootsAdded = true;
    }
}

void JS_RegisterBuiltins() {
    struct Entry {
        const char* name;
        TJSBuiltin f;
        int argc;
    };
    // Four names lead to JS_Fail, so a change to it reaches all of them.
    const Entry entries[] = {
        {"$PRINT", JS_Print, 1},
        {"$FAIL", JS_Fail, 1},
        {"$ERROR", JS_Fail, 1},
        {"ERROR", JS_Fail, 1},
        {"testFailed", JS_Fail, 1},
        {"@@typeof@@", JS_TypeOf, 1},
        {"@@new@@", JS_New, 1},
        {"@@delete@@", JS_Delete, 1},
        {"@@try_hook@@", JS_TryHook, 2},
        {"@@try_unhook@@", JS_TryUnhook, 0},
        {"@@throw@@", JS_ThrowBuiltin, 1},
        {"@@finish_catch@@", JS_FinishCatchBuiltin, 0},
        {"@@finish_finally@@", JS_FinishFinallyBuiltin, 0},
        {"@@script_ref@@", JS_ScriptRef, 0},
        {"@@instanceof@@", JS_InstanceOf, 2},
        {"@@This@@", JS_This, 0},
        {"@@Null@@", JS_Null, 0},
        {"@@Other@@", JS_Other, 0},
        {"@@GlobalScope@@", JS_GlobalScope, 0},
        {"@@NewKXLArray@@", JS_NewKXLArray, 0},
        {"@@NewArray@@", JS_NewArray, 0},
        {"@@NewObject@@", JS_NewObject, 0},
        {"@@NewProperty@@", JS_NewProperty, 0},
        {"@@ForInIterator@@", JS_ForInIterator, 0},
        {"@@ForInIteratorGetNext@@", JS_ForInIteratorGetNext, 0},
        {"@@ForInIteratorDelete@@", JS_ForInIteratorDelete, 0},
    };
    for (const Entry& e : entries) Code_Function_RegisterTakingObjects(e.name, e.f, e.argc, 1);
    JS_InstallHooks();
}

// Old state is cleared before JS_InitStandardLibrary builds the new one. Resetting the two structs
// after it would throw away the constructors it has just stored.
void JS_InitPrototypes() {
    JS_InstallHooks();
    JS_ResetExceptions();
    JS_ForgetMemberKeys();
    g_instanceAccessors.clear();
    double nan = JS_NaN();
    JS_GlobalNaN = QNValue_MakeReal(nan);
    JS_Prototypes = JSPrototypes{};
    JS_Constructors = JSConstructors{};
    JS_InitStandardLibrary();
}

// Needs JS_InitPrototypes to have run, since the constructors put on the global object come from
// JS_Constructors. Without a global object it does nothing.
void JS_InitGlobalObject() {
    // The loader makes the global object after the header is read, then calls this.
    if (QNObjectBase* g = g_pGlobalObject) JS_InitGlobalMembers(g);
}

// The hooks and the root marker stay installed; JS_InitPrototypes has to run again before the
// standard objects can be used.
void JS_ResetRuntime() {
    ForgetRoots();
    JS_ResetExceptions();
    JS_GlobalNaN = QNValue_MakeReal(0.0);
}

// Gives an instance the default property hooks, then one enumerable accessor member for each
// builtin variable that has a pair.
void JS_AddInstanceAccessors(QNObjectBase* inst) {
    inst->getOwnProperty = JS_DefaultGetOwnProperty;
    inst->deleteHook = JS_DefaultDelete;
    inst->defineHook = JS_DefaultDefineOwnProperty;
    int32_t first = BuiltinVariable_FirstGlobal();
    // Built on the first instance after a reset, then shared. The index is the id: with first = 3
    // and id 1 a global variable, the table is pair, null, pair, and each instance gets two
    // members.
    if (g_instanceAccessors.empty()) {
        for (int32_t id = 0; id < first; ++id) {
            const BuiltinVariableEntry* e = BuiltinVariable_Get(id);
            QNObjectBase* pair = nullptr;
            if (e && e->name && !JS_IsGlobalBuiltinVariable(e->name))
                pair = JS_MakeAccessorPair(reinterpret_cast<void*>(e->getter), reinterpret_cast<void*>(e->setter));
            // Null is pushed as well, to keep later ids at their own index.
            g_instanceAccessors.push_back(pair);
        }
    }
    // The table keeps the length it had when built, while first is read anew on every call, so
    // both bounds are tested. A non-null pair means the entry had a name when the table was built.
    for (int32_t id = 0; id < first && id < (int32_t)g_instanceAccessors.size(); ++id)
        if (QNObjectBase* pair = g_instanceAccessors[(size_t)id])
            inst->AddObject(BuiltinVariable_Get(id)->name, pair, PROPERTY_ENUMERABLE);
}
