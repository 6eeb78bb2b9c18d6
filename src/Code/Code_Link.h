// The link between the compiled game and the runtime.
//
// The game's scripts and object events are C++ functions ("compiled units") under game/ (and, for test games,
// under tests/). Nothing lists them by hand: at build time `kxform` scans the units for the markers below and
// generates one link unit that holds
//   - the function table: every KXL_SCRIPT in script order, then every KXL_EVENT grouped by object;
//   - one BuiltinReference per builtin named with KXL_BUILTIN (its index is filled in at load);
//   - one VariableReference per user variable named with KXL_GLOBAL / KXL_INSTANCE (the game's globals first,
//     then its instance variables; their slot numbers are fixed at build time) and per builtin variable named
//     with KXL_BUILTIN_VAR (id -1 until load);
//   - the data file packed from the game's manifest, and CompiledGame_FillLink, which hands all of it over.
//
// Writing a compiled unit (all definitions at global namespace scope):
//
//   #include "Code/Code_Link.h"
//   KXL_SCRIPT(my_script) {                              // QNValue* kxl_Script_my_script(self, other, result,
//       ...                                               //                               argc, args)
//       VM_CallBuiltin(self, other, &tmp, 1, KXL_BUILTIN(show_debug_message), argv);
//       QNValue& g = global->slots[KXL_GLOBAL(score_total)];
//       return result;
//   }
//   KXL_EVENT(obj_editor, Create, 0) { ... }             // void kxl_Object_obj_editor_Create_0(self, other)
//
// KXL_BUILTIN(name) is the builtin's registry index, KXL_GLOBAL(name) and KXL_INSTANCE(name) the variable's slot,
// KXL_BUILTIN_VAR(name) the builtin variable's id; all are read from the link unit's records, so a unit needs
// no declarations. The scanner ignores comments and string literals, and lines that start with '#': write the
// markers out in the code (a marker made by another macro is not seen, and the link then fails for want of its
// record, naming it).
#pragma once
#include "Code/VM_Error.h"
#include <cstdint>

class CInstance;
struct QNValue;

// A compiled script: (self, other, result, argument count, argument cells) -> result.
typedef QNValue* (*TCompiledScript)(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args);
// A compiled event: (self, other).
typedef void (*TCompiledEvent)(CInstance* self, CInstance* other);
// The generic entry type of the function table; cast to one of the two above by the kind of the name.
typedef void (*TCompiledFunction)();

struct CompiledFunctionEntry {
    const char* name; // "kxl_Script_<script>" or "kxl_Object_<object>_<event>_<subtype>"
    TCompiledFunction f;
};

struct VariableReference {
    const char* name;
    int32_t id;   // user variables: their slot until load; builtin variables: -1 until load
    int32_t slot; // fixed slot of a user variable (-1 for a builtin variable); compiled code reads this
};

struct BuiltinReference {
    const char* name;
    int32_t index; // registry index, filled in at load
};

struct CompiledGameLink {
    const uint8_t* data;                 // the embedded data file, or null to read one from disk
    uint32_t dataSize;
    int32_t globalCount;                 // capacity of the global-variable name table
    int32_t instanceCount;               // capacity of the instance-variable name table
    int32_t functionCount;               // entries of the function table
    VariableReference** variables;       // null-terminated
    BuiltinReference** builtins;         // null-terminated
    CompiledFunctionEntry* functions;    // functionCount entries
    StackTraceFrame** stackTraceHead;
};

// Filled by the program's generated link unit; a program without a compiled game leaves the record empty
// (all zero), so the game data comes from a file.
CompiledGameLink* CompiledGame_FillLink(CompiledGameLink* link);

#define KXL_SCRIPT(name)                                                                                         \
    QNValue* kxl_Script_##name(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args)
#define KXL_EVENT(object, event, subtype) void kxl_Object_##object##_##event##_##subtype(CInstance* self, CInstance* other)

#define KXL_BUILTIN(name)                                                                                        \
    ([]() -> int {                                                                                               \
        extern BuiltinReference kxl_builtin_##name;                                                              \
        return kxl_builtin_##name.index;                                                                         \
    }())
#define KXL_GLOBAL(name)                                                                                         \
    ([]() -> int {                                                                                               \
        extern VariableReference kxl_variable_##name;                                                            \
        return kxl_variable_##name.slot;                                                                         \
    }())
#define KXL_INSTANCE(name) KXL_GLOBAL(name)
#define KXL_BUILTIN_VAR(name)                                                                                    \
    ([]() -> int {                                                                                               \
        extern VariableReference kxl_builtinvar_##name;                                                          \
        return kxl_builtinvar_##name.id;                                                                         \
    }())
