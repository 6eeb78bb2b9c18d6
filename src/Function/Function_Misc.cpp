// Event, extension-call, debug, variable, date, alarm and game-speed builtins.
#include "Function/Function_Misc.h"
#include "Base/Base_Console.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Error.h"
#include "Debug/Debug_Overlay.h"
#include "Debug/Debug_Remote.h"
#include "Function/Function_Builtin.h"
#include "Code/Code_Object.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Support/Support_UTF8.h"
#include "Support/Support_Various.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Main.h"
#include "os/OS_System.h"
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// From the variable-name registry (its header and the variable layer's both define the user-id base).
const char* Code_Variable_InstanceName(int slot);


// Implements the builtins through which game code writes debug text, fires events, calls external
// libraries, reaches variables by name, handles dates and sets alarms and game speed.
// InitFunctions_Misc registers the handlers by name, and a handler usually checks its argument
// count, converts its arguments and writes its answer into result. Library calls go through
// g_DllHooks, and debug text goes through a replaceable sink. Dates are doubles counting days,
// turned into calendar fields by way of epoch seconds under the shared g_DateTimezoneUTC setting.
// g_ExtensionsRestricted is read at registration, so it has to be set before InitFunctions_Misc
// runs.
bool g_ExtensionsRestricted = false;
// Each hook may stay null: a define then fails with -1, a call answers 0 and a free does nothing.
DllHooks g_DllHooks = {nullptr, nullptr, nullptr};
bool g_MultithreadGC = false;

namespace {
// Null means that debug text goes to g_MainConsole.
TMiscConsole g_console = nullptr;

// The fallback passes the text as an argument to "%s", so percent signs in a game's message are
// printed and not read as format codes.
void ConsoleWrite(const char* text) {
    if (g_console) g_console(text);
    else g_MainConsole.Output("%s", text);
}

void SetReal(QNValue& r, double d) { QNValue_SetReal(&r, d); }
} // namespace

// Returns the previous sink so that a caller can put it back later; passing null returns output to
// the main console.
TMiscConsole Misc_SetConsole(TMiscConsole console) {
    TMiscConsole old = g_console;
    g_console = console;
    return old;
}

// ---------------------------------------------------------------------------------------------------------------
// Debug

void Misc_ShowDebugMessage(const QNValue* value) {
    // The converted text belongs to this function and is released at the end, after the event tag
    // has used it.
    char* text = QNValue_ToNewText(value);
    size_t len = std::strlen(text);
    if (len <= 1024) {
        std::string line = std::string(text) + "\n";
        ConsoleWrite(line.c_str());
    } else {
        // Long text goes out in pieces of 1023 characters without a newline, and the remainder
        // gets the newline. Subtracting 1 keeps the remainder from being empty: 2046 characters
        // give one piece and a last part of 1023, while 2047 give two pieces and a last part of 1.
        size_t pieces = (len - 1) / 1023;
        for (size_t i = 0; i < pieces; ++i) ConsoleWrite(std::string(text + i * 1023, 1023).c_str());
        std::string last = std::string(text + pieces * 1023) + "\n";
        ConsoleWrite(last.c_str());
    }
    // The tag receives the whole text, not the pieces written to the console.
    if (IsVersion2 && !g_DebuggerDisabled) Debug_AddEventTag(1, "%s", text);
    MEM_FREE(text);
}

namespace {
BUILTIN_OTHER(show_debug_message) {
    if (QNHaveArgs(argc, 1, "show_debug_message")) Misc_ShowDebugMessage(&args[0]);
}
BUILTIN_OTHER(show_debug_overlay) {
    if (!QNHaveArgs(argc, 1, "show_debug_overlay")) return;
    // The overlay switch is the bit with value 2; the other bits of g_DebugOverlayFlags keep their
    // state.
    if (QNGetBool(args, 0)) g_DebugOverlayFlags |= 2;
    else g_DebugOverlayFlags &= ~2u;
}
BUILTIN_OTHER(debug_event) {
    if (!QNHaveArgs(argc, 1, "debug_event")) return;
    const char* t = QNGetString(args, 0);
    if (!t) return;
    // Adds the tag from a destructor, so it is recorded after the command has taken effect, on the
    // matching return as well as when no command matches. It holds a bare pointer into the
    // argument's text, which must stay valid until the handler ends.
    struct TagAfterwards {
        const char* text;
        ~TagAfterwards() {
            if (IsVersion2 && !g_DebuggerDisabled) Debug_AddEventTag(1, "%s", text);
        }
    } tag{t};
    // The number is how many leading characters are compared, so it must not exceed the name's
    // length and must still tell the commands apart. "DumpMe" is enough for the first entry, and
    // 15 characters separate "MultithreadGCOn" from "MultithreadGCOf".
    struct Command {
        const char* name;
        size_t n;
        int what;
    } commands[] = {{"DumpMemory", 6, 0},       {"VMTraceOn", 9, 1},       {"VMTraceOff", 10, 2},
                    {"VMBadRefsIgnore", 15, 3}, {"VMBadRefsCrash", 14, 4}, {"MultithreadGCOn", 15, 5},
                    {"MultithreadGCOff", 15, 6}};
    // The first entry whose prefix matches wins and ends the search; text after the compared
    // prefix is ignored.
    for (auto& c : commands) {
        if (std::strncmp(t, c.name, c.n) != 0) continue;
        switch (c.what) {
        case 0: MemoryManager::DumpTotal(); break;
        case 1: g_VMTraceEnabled = true; break;
        case 2: g_VMTraceEnabled = false; break;
        case 3: g_VMBadRefsIgnore = true; break;
        case 4: g_VMBadRefsIgnore = false; break;
        case 5: g_MultithreadGC = true; break;
        case 6: g_MultithreadGC = false; break;
        }
        return;
    }
}

// The script call stack, innermost first: "name" or "name:line" (lines counted from 1) per record, then the
// number 0.
BUILTIN_OTHER(debug_get_callstack) {
    // The old value has to be released before the array takes over result.
    QNValue_Free(&result);
    QNArray* a = QNArray_Create(&result);
    if (!a) return;
    result.arr = a;
    result.kind = VALUE_ARRAY;
    int32_t n = 0;
    // The cap ends the walk even if the chain of records is damaged or loops back on itself.
    for (StackTraceFrame* f = g_pStackTraceHead; f && n < 100000; f = f->previous) {
        std::string entry = f->name ? f->name : "";
        // Stored lines count from 0, so 11 is shown as ":12"; a negative line means none is known
        // and adds no suffix. The 64-bit sum keeps the largest int from overflowing.
        if (f->line >= 0) entry += ":" + std::to_string((int64_t)f->line + 1);
        QNValue s = QNValue_MakeUndefined();
        QNValue_MakeString(&s, entry.c_str());
        QNArray_SetElement(&result, &s, n++);
        QNValue_Free(&s);
    }
    // The closing 0 goes one past the last record: two records put it at index 2, and an empty
    // stack gives an array holding just the 0.
    QNValue zero = QNValue_MakeReal(0);
    QNArray_SetElement(&result, &zero, n);
}

// ---------------------------------------------------------------------------------------------------------------
// Events

BUILTIN_OTHER(event_perform) {
    if (QNHaveArgs(argc, 2, "event_perform"))
        PerformEvent_Instance(self, other, QNGetInt32(args, 0), QNGetInt32(args, 1));
}
BUILTIN_OTHER(event_user) {
    // User events are subtypes of event type 7 that start at 10, so event_user(3) performs subtype
    // 13. The sum is made in 64 bits and clamped, since a huge argument would overflow an int.
    if (QNHaveArgs(argc, 1, "event_user")) PerformEvent_Instance(self, other, 7, (int)std::clamp<int64_t>(QNGetInt32(args, 0) + 10LL, INT32_MIN, INT32_MAX));
}
// Arguments are the object, then the event type and subtype; self stays the instance on which the
// event runs.
BUILTIN_OTHER(event_perform_object) {
    if (QNHaveArgs(argc, 3, "event_perform_object"))
        PerformEvent_Filtered(self, other, QNGetInt32(args, 0), QNGetInt32(args, 1), QNGetInt32(args, 2));
}
BUILTIN_OTHER(event_inherited) {
    // The parent is taken from the object whose event is running, not from self's own object.
    // Starting from self's object would be wrong when the running code was itself inherited from
    // further up.
    CGameObject* obj = Object_Get(g_CurrentEventObject);
    if (!obj || obj->parentIndex < 0 || !Object_Exists(obj->parentIndex)) return;
    // The parent's event runs with the same type and subtype as the current one, still on self and
    // other.
    PerformEvent_Filtered(self, other, obj->parentIndex, g_CurrentEventType, g_CurrentEventSubtype);
}

// ---------------------------------------------------------------------------------------------------------------
// Extension calls

int DefineExternal(const char* dll, const char* name, int callType, int argCount, const int* kinds, bool resString) {
    // An unset define hook counts as a failure, just like a negative id from the hook; both are
    // reported here, so callers need not report again.
    int id = g_DllHooks.define ? g_DllHooks.define(dll, name, callType, argCount, kinds, resString) : -1;
    if (id < 0) Error_Report("Error defining an external function.", false);
    return id;
}

// Arguments are the library, function name, call type, result kind and argument count, followed by
// one kind for each declared argument. The result is set to -1 first so that every early return
// reports failure.
BUILTIN_OTHER(external_define) {
    SetReal(result, -1);
    if (argc <= 4) {
        Error_Report("Wrong number of arguments to external_define()", false);
        return;
    }
    // The count first: the arguments given must be the declared ones; only then is the declared count too large.
    int n = QNGetInt32(args, 4);
    // With three declared arguments argc must be 8. The sum is 64-bit because the declared count
    // comes from the game and could overflow. As argc is at least 5 here, this test also rules out
    // a negative count.
    if ((int64_t)argc != (int64_t)n + 5) {
        Error_Report("Wrong number of arguments to external_define()", false);
        return;
    }
    // Must come before the loop below, which fills an array of 16 kinds.
    if (n > 16) {
        Error_Report("DLL functions can have at most 16 arguments", false);
        return;
    }
    int kinds[16] = {0};
    for (int i = 0; i < n; ++i) {
        int k = QNGetInt32(args, 5 + i);
        // Up to four arguments may mix strings and reals; with more than four, a single nonzero
        // kind rejects the whole definition.
        if (n > 4 && k != 0) {
            Error_Report("DLL functions with more than 4 arguments cannot have string arguments", false);
            return;
        }
        // Kind 1 marks a string; any other value is stored as 0.
        kinds[i] = k == 1;
    }
    // A null string becomes empty, and the local copy keeps the text independent of the argument
    // conversions that follow.
    std::string dll = QNGetString(args, 0) ? QNGetString(args, 0) : "";
    std::string name = QNGetString(args, 1) ? QNGetString(args, 1) : "";
    SetReal(result, DefineExternal(dll.c_str(), name.c_str(), QNGetInt32(args, 2), n, kinds, QNGetInt32(args, 3) == 1));
}

// external_define0 .. 4: dll, name, argument kinds ..., result kind. 5 .. 8: dll, name, result kind (all real).
void DefineNumbered(QNValue& result, int argc, QNValue* args, int n, const char* name) {
    // Failure is the default answer, so a call with too few arguments also leaves -1.
    SetReal(result, -1);
    // The result kind sits in the last expected argument. For n = 2 that is five arguments with
    // the result kind at index 4; for n = 7 it is three arguments with the result kind at index 2.
    int given = n <= 4 ? n + 3 : 3;
    if (!QNHaveArgs(argc, given, name)) return;
    int kinds[16] = {0};
    if (n <= 4)
        for (int i = 0; i < n; ++i) kinds[i] = QNGetInt32(args, 2 + i) == 1;
    std::string dll = QNGetString(args, 0) ? QNGetString(args, 0) : "";
    std::string fn = QNGetString(args, 1) ? QNGetString(args, 1) : "";
    // The numbered forms have no call type argument and pass 0.
    SetReal(result, DefineExternal(dll.c_str(), fn.c_str(), 0, n, kinds, QNGetInt32(args, given - 1) == 1));
}
// The number is pasted into the handler's name and into the name used for the argument check, so
// the two cannot drift apart.
#define DEFINE_N(k)                                                                                                \
    BUILTIN_OTHER(external_define##k) { DefineNumbered(result, argc, args, k, "external_define" #k); }
DEFINE_N(0)
DEFINE_N(1)
DEFINE_N(2)
DEFINE_N(3)
DEFINE_N(4)
DEFINE_N(5)
DEFINE_N(6)
DEFINE_N(7)
DEFINE_N(8)

void CallExternal(QNValue& result, int id, int n, QNValue* args) {
    // 0 stands as the answer when no call hook is set or there are more than 16 arguments, the
    // same limit that external_define applies. Otherwise the hook may overwrite it.
    SetReal(result, 0);
    if (n > 16 || !g_DllHooks.call) return;
    g_DllHooks.call(id, n, args, &result);
}
BUILTIN_OTHER(external_call) {
    if (!QNHaveArgs(argc, 1, "external_call")) return;
    int id = QNGetInt32(args, 0);
    // A negative id is what a failed define returns, so it is answered with -1 and does not reach
    // the hook.
    if (id < 0) {
        SetReal(result, -1);
        return;
    }
    // The first argument is the id, so the library function receives the ones after it.
    CallExternal(result, id, argc - 1, args + 1);
}
// Needs k + 1 arguments, the id and k values. Exactly k values are passed on, whatever argc is.
#define CALL_N(k)                                                                                                  \
    BUILTIN_OTHER(external_call##k) {                                                                                    \
        if (!QNHaveArgs(argc, k + 1, "external_call" #k)) return;                                                  \
        CallExternal(result, QNGetInt32(args, 0), k, args + 1);                                                    \
    }
CALL_N(0)
CALL_N(1)
CALL_N(2)
CALL_N(3)
CALL_N(4)
CALL_N(5)
CALL_N(6)
CALL_N(7)
CALL_N(8)
BUILTIN_OTHER(external_free) {
    if (!QNHaveArgs(argc, 1, "external_free")) return;
    const char* dll = QNGetString(args, 0);
    if (dll && g_DllHooks.freeLibrary) g_DllHooks.freeLibrary(dll);
}

// ---------------------------------------------------------------------------------------------------------------
// Variables by name

int BuiltinIndex(const char* name) { return name && *name ? FindBuiltinVariable(name) : -1; }
// Builtin indexes are split in two: those below the first global one belong to instances, the rest
// to the global object.
bool BuiltinIsGlobal(int i) { return i >= BuiltinVariable_FirstGlobal(); }
// A builtin variable read or written without an array index; an unset read stays unset.
void BuiltinGet(QNObjectBase* obj, int i, QNValue* out) { Variable_GetValue(obj, i, ARRAY_INDEX_NO_INDEX, out); }
void BuiltinSet(QNObjectBase* obj, int i, const QNValue* v) { Variable_SetValue(obj, i, ARRAY_INDEX_NO_INDEX, v); }

// A member's value, null when absent or unset.
const QNValue* MemberValue(QNObjectBase* obj, const char* name) {
    // Unset counts as absent here, so callers get one test for both cases.
    if (!obj || !name) return nullptr;
    QNValue* v = obj->FindMember(name);
    return v && v->kind != VALUE_UNSET ? v : nullptr;
}

// The cell of a global variable by name: the global's own slot when the game's code names it (where compiled
// and interpreted code read and write it), else a member of the global object (a name only set by name); null
// when there is none and add is false.
QNValue* GlobalCell(const char* name, bool add) {
    if (!g_pGlobalObject || !name || !*name) return nullptr;
    int slot = Code_Variable_FindGlobalName(name);
    // The slot is used when it lies within the allocated slots; otherwise the name is handled as a
    // plain member. A slot can be returned while it still holds an unset value, so readers have to
    // test the kind as well as the pointer.
    if (slot >= 0 && g_pGlobalObject->slots && slot < g_pGlobalObject->slotCount) return g_pGlobalObject->GetSlot(slot);
    if (!add) return g_pGlobalObject->HasMember(name) ? g_pGlobalObject->FindMember(name) : nullptr;
    // Adds the member when it is missing, so it belongs to the writing path; a lookup must pass
    // add as false or it would create the variable it asks about.
    return g_pGlobalObject->GetOrAddMember(name);
}

BUILTIN_OTHER(variable_global_get) {
    if (!QNHaveArgs(argc, 1, "variable_global_get")) return;
    std::string name = QNGetString(args, 0) ? QNGetString(args, 0) : "";
    // Builtin names are resolved first, so they take precedence over a game variable of the same
    // name.
    int b = BuiltinIndex(name.c_str());
    if (b >= 0) {
        // A builtin that belongs to instances is not read through the global object.
        if (BuiltinIsGlobal(b)) BuiltinGet(g_pGlobalObject, b, &result);
        if (result.kind == VALUE_UNSET) QNValue_SetUndefined(&result);
        return;
    }
    const QNValue* v = GlobalCell(name.c_str(), false);
    // For a missing or unset variable, result is left as it was on entry.
    if (v && v->kind != VALUE_UNSET) QNValue_Assign(&result, v);
}
BUILTIN_OTHER(variable_global_set) {
    if (!QNHaveArgs(argc, 2, "variable_global_set")) return;
    std::string name = QNGetString(args, 0) ? QNGetString(args, 0) : "";
    int b = BuiltinIndex(name.c_str());
    if (b >= 0) {
        // Writing an instance builtin by this route has no effect; in particular it does not
        // create a global of that name.
        if (BuiltinIsGlobal(b)) BuiltinSet(g_pGlobalObject, b, &args[1]);
        return;
    }
    if (QNValue* cell = GlobalCell(name.c_str(), true)) QNValue_Assign(cell, &args[1]);
}
BUILTIN_OTHER(variable_global_exists) {
    if (!QNHaveArgs(argc, 1, "variable_global_exists")) return;
    std::string name = QNGetString(args, 0) ? QNGetString(args, 0) : "";
    const QNValue* v = GlobalCell(name.c_str(), false);
    // Any builtin name counts as existing, even one that belongs to instances. Other names need a
    // value that is set.
    QNValue_SetBool(&result, BuiltinIndex(name.c_str()) >= 0 || (v && v->kind != VALUE_UNSET));
}
// A builtin is tested by reading it: one that stays unset does not exist for this instance. The
// value read is a temporary and must be released.
bool Variable_InstanceHasVariable(CInstance* inst, const char* name) {
    int b = BuiltinIndex(name);
    if (b >= 0) {
        QNValue v = QNValue_MakeUnset();
        BuiltinGet(inst, b, &v);
        bool set = v.kind != VALUE_UNSET;
        QNValue_Free(&v);
        return set;
    }
    return MemberValue(inst, name) != nullptr;
}
BUILTIN_OTHER(variable_instance_exists) {
    if (!QNHaveArgs(argc, 2, "variable_instance_exists")) return;
    int target = QNGetInt32(args, 0);
    std::string name = QNGetString(args, 1) ? QNGetString(args, 1) : "";
    bool found = false;
    // The target may cover several instances, and one of them having the variable is enough.
    // Instances marked for deletion or deactivated are passed over.
    TargetIterator it;
    TargetIterator_Init(&it, target, self, other, false);
    for (CInstance* inst; !found && (inst = TargetIterator_Current(&it)); TargetIterator_Next(&it))
        if (!inst->markedForDeletion && !inst->deactivated) found = Variable_InstanceHasVariable(inst, name.c_str());
    QNValue_SetBool(&result, found);
}
// Negative ids yield null and are not looked up, so the get, set and names builtins work on one
// instance by id, while variable_instance_exists hands its target to the iterator.
CInstance* InstanceById(QNValue* args) {
    int id = QNGetInt32(args, 0);
    return id < 0 ? nullptr : Instance_Find(id);
}
BUILTIN_OTHER(variable_instance_get) {
    if (!QNHaveArgs(argc, 2, "variable_instance_get")) return;
    CInstance* inst = InstanceById(args);
    std::string name = QNGetString(args, 1) ? QNGetString(args, 1) : "";
    if (!inst) return;
    int b = BuiltinIndex(name.c_str());
    if (b >= 0) {
        BuiltinGet(inst, b, &result);
        // An unset builtin is handed to the game as undefined, so that the internal unset kind
        // does not escape.
        if (result.kind == VALUE_UNSET) QNValue_SetUndefined(&result);
        return;
    }
    if (const QNValue* v = MemberValue(inst, name.c_str())) QNValue_Assign(&result, v);
}
BUILTIN_OTHER(variable_instance_set) {
    if (!QNHaveArgs(argc, 3, "variable_instance_set")) return;
    CInstance* inst = InstanceById(args);
    std::string name = QNGetString(args, 1) ? QNGetString(args, 1) : "";
    // The empty name is refused before GetOrAddMember could add a member for it.
    if (!inst || name.empty()) return;
    int b = BuiltinIndex(name.c_str());
    if (b >= 0) {
        BuiltinSet(inst, b, &args[2]);
        return;
    }
    if (QNValue* cell = inst->GetOrAddMember(name.c_str())) QNValue_Assign(cell, &args[2]);
}
BUILTIN_OTHER(variable_instance_get_names) {
    if (!QNHaveArgs(argc, 1, "variable_instance_get_names")) return;
    CInstance* inst = InstanceById(args);
    // The result becomes an array before the instance is checked, so an unknown instance or one
    // without members gives an empty array.
    QNValue_Free(&result);
    QNArray* a = QNArray_Create(&result);
    if (!a) return;
    result.arr = a;
    result.kind = VALUE_ARRAY;
    if (!inst || !inst->members) return;
    int32_t n = 0;
    for (int32_t i = 0;; ++i) {
        int32_t key;
        // A null cell pointer marks the end of the map and stops the loop, whereas a cell that is
        // empty or unset is merely skipped. Mixing up the two would cut the list short.
        QNValue** cell = MemberMap_EntryAt(inst->members, i, &key);
        if (!cell) break;
        if (!*cell || (*cell)->kind == VALUE_UNSET) continue;
        const char* name = Code_Variable_InstanceName(key);
        if (!name) continue;
        QNValue s = QNValue_MakeUndefined();
        QNValue_MakeString(&s, name);
        // n advances when a name is stored, not with i, so skipped entries leave no gaps in the
        // array.
        QNArray_SetElement(&result, &s, n++);
        QNValue_Free(&s);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Alarms and game speed

BUILTIN_OTHER(alarm_set) {
    if (!QNHaveArgs(argc, 2, "alarm_set")) return;
    int index = QNGetInt32(args, 0), value = QNGetInt32(args, 1);
    // Alarms run from 0 to 11; another index, or a call without a self, is ignored here and
    // answered with -1 by alarm_get.
    if (self && index >= 0 && index < 12) self->SetAlarm(index, value);
}
BUILTIN_OTHER(alarm_get) {
    if (!QNHaveArgs(argc, 1, "alarm_get")) return;
    int index = QNGetInt32(args, 0);
    SetReal(result, self && index >= 0 && index < 12 ? self->GetAlarm(index) : -1);
}
// Type 0 gives the speed in frames per second, type 1 in microseconds per frame; the timer itself
// holds frames per second. Other types change nothing.
BUILTIN_OTHER(game_set_speed) {
    if (!QNHaveArgs(argc, 2, "game_set_speed")) return;
    double value = QNGetReal(args, 0);
    int type = QNGetInt32(args, 1);
    if (value < 0) {
        Error_Display("game_set_speed() - game time can't run backwards", false);
        return;
    }
    // Zero is handled before the type so that the division for type 1 cannot divide by it.
    if (value == 0) FrameRateTimer_SetTarget(0);
    else if (type == 0) FrameRateTimer_SetTarget(value);
    else if (type == 1) FrameRateTimer_SetTarget(1000000.0 / value);
}
BUILTIN_OTHER(game_get_speed) {
    if (!QNHaveArgs(argc, 1, "game_get_speed")) return;
    double fps = FrameRateTimer_GetTarget();
    // A target of zero or less answers 0 in either unit, which also avoids dividing by it. At 50
    // frames per second, type 0 gives 50 and any other type gives 20000.
    if (fps <= 0) SetReal(result, 0);
    else SetReal(result, QNGetInt32(args, 0) == 0 ? fps : 1000000.0 / fps);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Dates

namespace {
constexpr int64_t kLastEpochSecond = 32535215999LL; // 3000-12-31 23:59:59 UTC
// February has its common-year length here; MonthLength adds the leap day.
const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Months count from 1. A month outside 1 to 12 has length 0, so the result can be summed or
// compared without a separate check.
int MonthLength(int month1, int year) {
    if (month1 < 1 || month1 > 12) return 0;
    return kMonthDays[month1 - 1] + (month1 == 2 && Date_IsLeapYear(year) ? 1 : 0);
}

// Epoch seconds of a broken-down time; -1 for times before 1970 or past the year 3000.
int64_t MakeEpoch(struct tm* t, bool utc) {
    int64_t s = Platform_System::EpochSecondsOf(t, utc);
    if (s < 0 || s > kLastEpochSecond) return -1;
    return s;
}

// Applies the same range as MakeEpoch. The -1 that Date_ToEpochSeconds gives for unusable input
// therefore fails here, and out is not filled.
bool BreakDown(int64_t s, bool utc, struct tm* out) {
    if (s < 0 || s > kLastEpochSecond) return false;
    return Platform_System::BreakDownEpochSeconds(s, utc, out);
}

// Reads the date under the game's chosen time zone; Increase deliberately does not use it.
bool BreakArg(QNValue* args, struct tm* out) { return BreakDown(Date_ToEpochSeconds(QNGetReal(args, 0)), g_DateTimezoneUTC, out); }

// Adds up whole months, then the day, hour, minute and second. The start of 1 March in a leap year
// gives 31 + 29 + 1 - 1 = 60 days, or 5184000 seconds. The day may run past the month's end, which
// kDayOfYear relies on.
int64_t Date_SecondsIntoYear(int year, int month1, int day, int hour, int minute, int second) {
    int64_t days = 0;
    for (int m = 1; m < month1; ++m) days += MonthLength(m, year);
    return ((days + day - 1) * 24 + hour) * 3600LL + minute * 60 + second;
}

void CreateDate(QNValue& result, int year, int month, int day, int hour, int minute, int second, bool clampYear) {
    // Fields far outside any calendar are held where the arithmetic below cannot overflow.
    for (int* field : {&year, &month, &day, &hour, &minute, &second}) *field = std::clamp(*field, -10000000, 10000000);
    struct tm t {};
    t.tm_year = year - 1900;
    // date_create_datetime raises years before 1900 to 1900, while date_create_date passes them on
    // as they are.
    if (clampYear && t.tm_year < 0) t.tm_year = 0;
    // struct tm counts months from 0 and years from 1900, whereas the builtins use calendar
    // numbers.
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    int64_t s = MakeEpoch(&t, g_DateTimezoneUTC);
    if (s < 0) {
        // On this path result is not written.
        VM_Error("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        return;
    }
    SetReal(result, Date_FromEpochSeconds(s));
}

BUILTIN_OTHER(date_current_datetime) { SetReal(result, Date_FromEpochSeconds(Platform_System::EpochSecondsNow())); }
BUILTIN_OTHER(date_create_datetime) {
    if (QNHaveArgs(argc, 6, "date_create_datetime"))
        CreateDate(result, QNGetInt32(args, 0), QNGetInt32(args, 1), QNGetInt32(args, 2), QNGetInt32(args, 3),
                   QNGetInt32(args, 4), QNGetInt32(args, 5), true);
}
BUILTIN_OTHER(date_create_date) {
    if (QNHaveArgs(argc, 3, "date_create_date"))
        CreateDate(result, QNGetInt32(args, 0), QNGetInt32(args, 1), QNGetInt32(args, 2), 0, 0, 0, false);
}
// A time of day alone: the fraction of a day, which date_time_of and date_compare_time read.
BUILTIN_OTHER(date_create_time) {
    if (!QNHaveArgs(argc, 3, "date_create_time")) return;
    // 6:00:00 gives 21600 / 86400 = 0.25. The sum is made in doubles, so large arguments cannot
    // overflow, and the parts are not range-checked.
    SetReal(result, (QNGetInt32(args, 0) * 3600.0 + QNGetInt32(args, 1) * 60.0 + QNGetInt32(args, 2)) / 86400.0);
}
bool ValidTime(int h, int m, int s) { return h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59; }
BUILTIN_OTHER(date_valid_datetime) {
    if (!QNHaveArgs(argc, 6, "date_valid_datetime")) return;
    // The builtin takes year, month, day, but Date_IsValidDate takes day, month, year, hence the
    // reversed indexes.
    bool ok = Date_IsValidDate(QNGetInt32(args, 2), QNGetInt32(args, 1), QNGetInt32(args, 0)) &&
              ValidTime(QNGetInt32(args, 3), QNGetInt32(args, 4), QNGetInt32(args, 5));
    SetReal(result, ok ? 1 : 0);
}
BUILTIN_OTHER(date_valid_date) {
    if (QNHaveArgs(argc, 3, "date_valid_date"))
        SetReal(result, Date_IsValidDate(QNGetInt32(args, 2), QNGetInt32(args, 1), QNGetInt32(args, 0)) ? 1 : 0);
}
BUILTIN_OTHER(date_valid_time) {
    if (QNHaveArgs(argc, 3, "date_valid_time"))
        SetReal(result, ValidTime(QNGetInt32(args, 0), QNGetInt32(args, 1), QNGetInt32(args, 2)) ? 1 : 0);
}

// Adds the second argument times factor to one field: 0 is the year, then month, day, hour,
// minute, and 5 the second. Weeks are the day field with factor 7, so adding 2 weeks adds 14 days.
// Carrying an overfull field into the next is left to the conversion back to epoch seconds.
void Increase(QNValue& result, int argc, QNValue* args, int field, int factor, const char* name) {
    if (!QNHaveArgs(argc, 2, name)) return;
    struct tm t {};
    // Both conversions use UTC whatever the time zone setting, so a daylight saving change cannot
    // shift the sum. Switching just one of them would move the result by the zone offset.
    if (!BreakDown(Date_ToEpochSeconds(QNGetReal(args, 0)), true, &t)) {
        SetReal(result, -1);
        return;
    }
    // A count at the ends of the integer range moves the field as far as an int goes, never past it.
    int* parts[] = {&t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec};
    int* part = parts[field < 5 ? field : 5];
    *part = (int)std::clamp<int64_t>(*part + (int64_t)QNGetInt32(args, 1) * factor, INT32_MIN, INT32_MAX);
    SetReal(result, Date_FromEpochSeconds(MakeEpoch(&t, true)));
}
BUILTIN_OTHER(date_inc_year) { Increase(result, argc, args, 0, 1, "date_inc_year"); }
BUILTIN_OTHER(date_inc_month) { Increase(result, argc, args, 1, 1, "date_inc_month"); }
BUILTIN_OTHER(date_inc_week) { Increase(result, argc, args, 2, 7, "date_inc_week"); }
BUILTIN_OTHER(date_inc_day) { Increase(result, argc, args, 2, 1, "date_inc_day"); }
BUILTIN_OTHER(date_inc_hour) { Increase(result, argc, args, 3, 1, "date_inc_hour"); }
BUILTIN_OTHER(date_inc_minute) { Increase(result, argc, args, 4, 1, "date_inc_minute"); }
BUILTIN_OTHER(date_inc_second) { Increase(result, argc, args, 5, 1, "date_inc_second"); }

enum Part { kYear, kMonth, kDay, kHour, kMinute, kSecond, kWeekday, kWeek, kDayOfYear, kHourOfYear, kMinuteOfYear,
            kSecondOfYear, kDaysInMonth, kDaysInYear, kLeapYear };
// Expects fields that BreakDown has filled; it does no range checks itself.
double PartOf(const struct tm& t, Part p) {
    int year = t.tm_year + 1900, month = t.tm_mon + 1;
    switch (p) {
    case kYear: return year;
    case kMonth: return month;
    case kDay: return t.tm_mday;
    case kHour: return t.tm_hour;
    case kMinute: return t.tm_min;
    case kSecond: return t.tm_sec;
    case kWeekday: return t.tm_wday;
    // Counts completed blocks of seven days from 1 January, not calendar weeks: 1 to 6 January
    // give 0 and 7 January gives 1.
    case kWeek: return (t.tm_yday + 1) / 7;
    // Passing the next day makes the count start at 1: 1 January 15:00 becomes 39 hours, and
    // dividing by 24 leaves 1. The hour, minute and second counts below start from 0 instead.
    case kDayOfYear: return (double)(Date_SecondsIntoYear(year, month, t.tm_mday + 1, t.tm_hour, t.tm_min, t.tm_sec) / 86400);
    // Complete hours since the year began, so 2 January 05:30 gives 29.
    case kHourOfYear: return (double)(Date_SecondsIntoYear(year, month, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) / 3600);
    case kMinuteOfYear: return (double)(Date_SecondsIntoYear(year, month, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) / 60);
    case kSecondOfYear: return (double)Date_SecondsIntoYear(year, month, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    case kDaysInMonth: return MonthLength(month, year);
    case kDaysInYear: return Date_IsLeapYear(year) ? 366 : 365;
    case kLeapYear: return Date_IsLeapYear(year) ? 1 : 0;
    }
    return 0;
}
void GetPart(QNValue& result, int argc, QNValue* args, Part p, double failure, const char* name) {
    if (!QNHaveArgs(argc, 1, name)) return;
    struct tm t {};
    // The answer for an unreadable date is chosen by each builtin, as the table of DATE_PART lines
    // shows.
    SetReal(result, BreakArg(args, &t) ? PartOf(t, p) : failure);
}
#define DATE_PART(name, part, failure)                                                                             \
    BUILTIN_OTHER(name) { GetPart(result, argc, args, part, failure, #name); }
// Plain fields fail with -1, since 0 is a valid hour, minute, second or weekday. The derived
// counts fail with 0, and the days in a year with the common 365.
DATE_PART(date_get_year, kYear, -1)
DATE_PART(date_get_month, kMonth, -1)
DATE_PART(date_get_day, kDay, -1)
DATE_PART(date_get_hour, kHour, -1)
DATE_PART(date_get_minute, kMinute, -1)
DATE_PART(date_get_second, kSecond, -1)
DATE_PART(date_get_weekday, kWeekday, -1)
DATE_PART(date_get_week, kWeek, -1)
DATE_PART(date_get_day_of_year, kDayOfYear, 0)
DATE_PART(date_get_hour_of_year, kHourOfYear, 0)
DATE_PART(date_get_minute_of_year, kMinuteOfYear, 0)
DATE_PART(date_get_second_of_year, kSecondOfYear, 0)
DATE_PART(date_days_in_month, kDaysInMonth, 0)
DATE_PART(date_days_in_year, kDaysInYear, 365)
DATE_PART(date_leap_year, kLeapYear, 0)
BUILTIN_OTHER(date_is_today) {
    if (!QNHaveArgs(argc, 1, "date_is_today")) return;
    struct tm t {}, now {};
    bool ok = BreakArg(args, &t) && Date_GetCurrentTm(&now);
    // The conditional binds more loosely than &&, so the whole chain of tests chooses between 1
    // and 0. An unreadable date gives 0.
    SetReal(result, ok && t.tm_year == now.tm_year && t.tm_mon == now.tm_mon && t.tm_mday == now.tm_mday ? 1 : 0);
}

// The expression is evaluated inside the handler and refers to its locals a and b, the two dates
// as day counts.
#define SPAN(name, expr)                                                                                           \
    BUILTIN_OTHER(name) {                                                                                                \
        if (!QNHaveArgs(argc, 2, #name)) return;                                                                   \
        double a = QNGetReal(args, 0), b = QNGetReal(args, 1);                                                     \
        SetReal(result, (expr));                                                                                   \
    }
// A span is the distance in days times a factor, with fractions kept and the order of the dates
// ignored. Years use 1 / 365.25 and months 12 / 365.25, which are averages and not calendar steps:
// 31 days come to about 1.02 months.
SPAN(date_year_span, std::fabs(a - b) * 0.0027378507871321013)
SPAN(date_month_span, std::fabs(a - b) * 0.03285420944558522)
SPAN(date_week_span, std::fabs(a - b) * 0.14285714285714285)
SPAN(date_day_span, std::fmax(a, b) - std::fmin(a, b))
SPAN(date_hour_span, std::fabs(a - b) * 24)
SPAN(date_minute_span, std::fabs(a - b) * 1440)
SPAN(date_second_span, std::fabs(a - b) * 86400)
int Order(double a, double b) { return a == b ? 0 : (a > b ? 1 : -1); }
// Answers 1 when the first is later, -1 when it is earlier and 0 when they are equal. The date
// form compares whole day numbers and the time form the fractions, so 45000.25 and 45001.25 differ
// as dates but match as times.
SPAN(date_compare_datetime, Order(a, b))
SPAN(date_compare_date, Order(TruncToInt32(a), TruncToInt32(b)))
SPAN(date_compare_time, Order(a - std::trunc(a), b - std::trunc(b)))
BUILTIN_OTHER(date_date_of) {
    // Drops the fraction, so 45000.75 becomes 45000. Whole numbers fall on midnight UTC, and the
    // time zone setting plays no part.
    if (QNHaveArgs(argc, 1, "date_date_of")) SetReal(result, TruncToInt32(QNGetReal(args, 0)));
}
BUILTIN_OTHER(date_time_of) {
    if (!QNHaveArgs(argc, 1, "date_time_of")) return;
    double v = QNGetReal(args, 0);
    // The counterpart of date_date_of: 45000.75 leaves 0.75, which stands for 18:00.
    SetReal(result, v - std::trunc(v));
}
// Gives the game readable text even for a date that cannot be broken down, so the result is a
// string on both paths.
void DateText(QNValue& result, int argc, QNValue* args, const char* format, const char* name) {
    if (!QNHaveArgs(argc, 1, name)) return;
    struct tm t {};
    if (!BreakArg(args, &t)) {
        QNValue_SetString(&result, "invalid time");
        return;
    }
    char buf[1024];
    Platform_System::FormatTimeInUserLocale(buf, sizeof buf, format, &t);
    QNValue_SetString(&result, buf);
}
// The formats are the strftime ones for the locale's own style: %c for date and time, %x for the
// date, %X for the time.
BUILTIN_OTHER(date_datetime_string) { DateText(result, argc, args, "%c", "date_datetime_string"); }
BUILTIN_OTHER(date_date_string) { DateText(result, argc, args, "%x", "date_date_string"); }
BUILTIN_OTHER(date_time_string) { DateText(result, argc, args, "%X", "date_time_string"); }
BUILTIN_OTHER(date_set_timezone) {
    if (!QNHaveArgs(argc, 1, "date_set_timezone")) return;
    // Zero selects local time and any other value UTC. Stored dates do not change; the setting
    // affects how later calls build them from fields and take them apart.
    g_DateTimezoneUTC = QNGetInt32(args, 0) != 0;
    SetReal(result, 0);
}
BUILTIN_OTHER(date_get_timezone) { SetReal(result, g_DateTimezoneUTC ? 1 : 0); }
} // namespace

// Day 25569 is 1 January 1970. The extra half second keeps rounding from dropping a second on the
// way back: 86400 seconds become just over 25570, which Date_ToEpochSeconds turns into about
// 86400.5 and truncates to 86400.
double Date_FromEpochSeconds(int64_t seconds) { return ((double)seconds + 0.5) / 86400.0 + 25569.0; }

int64_t Date_ToEpochSeconds(double datetime) {
    double v = datetime - 25569.0;
    // Anything within 0.0001 day, about 8.6 seconds, of the start of 1970 on either side counts as
    // second 0.
    if (std::fabs(v) <= 0.0001) return 0;
    double s = v * 86400.0;
    // Converting a double that does not fit into int64_t is undefined, so such values give -1. The
    // test is written as a negation so that NaN, which fails both comparisons, is caught too.
    if (!(s > -9.2e18 && s < 9.2e18)) return -1;
    return (int64_t)s;
}

// Century years are leap years when divisible by 400: 2000 is one and 1900 is not.
bool Date_IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool Date_IsValidDate(int day, int month, int year) {
    if (year < 0) return false;
    // Years before 1970 are refused, in line with the range MakeEpoch can express. 29 February
    // passes in 2024 and fails in 2023.
    return month >= 1 && month <= 12 && day >= 1 && day <= MonthLength(month, year) && year >= 1970;
}

void InitFunctions_Misc() {
// One name supplies both the registered text and the F_ handler, so they cannot disagree. The
// number is the argument count, with -1 for the builtins that take a varying number. REG and REG1
// differ in the final flag.
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 0)
#define REG1(name, n) Code_Function_Register(#name, F_##name, n, 1)
    REG(event_perform, 2);
    REG(event_user, 1);
    REG(event_perform_object, 3);
    REG(event_inherited, 0);
    // The restriction works by leaving these names unregistered; the handlers themselves do not
    // test the flag.
    if (!g_ExtensionsRestricted) {
        REG1(external_define, -1);
        REG1(external_define0, 3);
        REG1(external_define1, 4);
        REG1(external_define2, 5);
        REG1(external_define3, 6);
        REG1(external_define4, 7);
        // From here to external_define8 the count stays 3, because these forms take no argument
        // kinds; it has to agree with DefineNumbered.
        REG1(external_define5, 3);
        REG1(external_define6, 3);
        REG1(external_define7, 3);
        REG1(external_define8, 3);
        REG1(external_call, -1);
        REG1(external_call0, 1);
        REG1(external_call1, 2);
        REG1(external_call2, 3);
        REG1(external_call3, 4);
        REG1(external_call4, 5);
        REG1(external_call5, 6);
        REG1(external_call6, 7);
        REG1(external_call7, 8);
        REG1(external_call8, 9);
        REG1(external_free, 1);
    }
    REG(show_debug_message, 1);
    REG(show_debug_overlay, 1);
    REG(debug_event, 1);
    REG(debug_get_callstack, 0);
    REG(variable_global_get, 1);
    REG(variable_global_set, 2);
    REG(variable_global_exists, 1);
    REG(variable_instance_exists, 2);
    REG(variable_instance_get, 2);
    REG(variable_instance_set, 3);
    REG(variable_instance_get_names, 1);

    REG(date_current_datetime, 0);
    // The current date and current time share the datetime handler, so both return the full value
    // with its day and its fraction.
    Code_Function_Register("date_current_date", F_date_current_datetime, 0, 0);
    Code_Function_Register("date_current_time", F_date_current_datetime, 0, 0);
    REG(date_create_datetime, 6);
    REG(date_create_date, 3);
    REG(date_create_time, 3);
    REG(date_valid_datetime, 6);
    REG(date_valid_date, 3);
    REG(date_valid_time, 3);
    REG(date_inc_year, 2);
    REG(date_inc_month, 2);
    REG(date_inc_week, 2);
    REG(date_inc_day, 2);
    REG(date_inc_hour, 2);
    REG(date_inc_minute, 2);
    REG(date_inc_second, 2);
    REG(date_get_year, 1);
    REG(date_get_month, 1);
    REG(date_get_day, 1);
    REG(date_get_hour, 1);
    REG(date_get_minute, 1);
    REG(date_get_second, 1);
    REG(date_get_weekday, 1);
    REG(date_get_week, 1);
    REG(date_get_day_of_year, 1);
    REG(date_get_hour_of_year, 1);
    REG(date_get_minute_of_year, 1);
    REG(date_get_second_of_year, 1);
    REG(date_days_in_month, 1);
    REG(date_days_in_year, 1);
    REG(date_leap_year, 1);
    REG(date_is_today, 1);
    REG(date_year_span, 2);
    REG(date_month_span, 2);
    REG(date_week_span, 2);
    REG(date_day_span, 2);
    REG(date_hour_span, 2);
    REG(date_minute_span, 2);
    REG(date_second_span, 2);
    REG(date_compare_datetime, 2);
    REG(date_compare_date, 2);
    REG(date_compare_time, 2);
    REG(date_date_of, 1);
    REG(date_time_of, 1);
    REG(date_datetime_string, 1);
    REG(date_date_string, 1);
    REG(date_time_string, 1);
    REG(date_set_timezone, 1);
    REG(date_get_timezone, 0);

    REG(alarm_set, 2);
    REG(alarm_get, 1);
    REG1(game_set_speed, 2);
    REG1(game_get_speed, 1);
#undef REG
#undef REG1
}
