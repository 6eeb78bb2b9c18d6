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
// Writing a compiled unit (all definitions at global namespace scope; Code/Code_Compiled.h is the layer scripts
// are written in):
//
//   #include "Code/Code_Compiled.h"
//   KXL_SCRIPT(my_script) {                              // kxl_Script_my_script(self, other, result, argc, args):
//       frame.Line(1);                                   // its stack-trace frame is open, named
//       ...                                              // "kxl_Script_my_script", and the result is 0
//       return result;
//   }
//   KXL_EVENT(obj_editor, Create, 0) { ... }             // kxl_Object_obj_editor_Create_0(self, other), its frame
//                                                        // named "kxl_Object_obj_editor_Create_0"
//
// Names reach the runtime only through these markers, each read from a record of the link unit, so a unit needs
// no declarations:
//   KXL_BUILTIN(name)       the builtin's registry index            KXL_BUILTIN_VAR(name)  a builtin variable's id
//   KXL_GLOBAL(name)        a global variable's slot                KXL_INSTANCE(name)     an instance variable's slot
//   KXL_OBJECT(name)        an object's index                       KXL_SPRITE(name)       a sprite's index
//   KXL_FONT(name)          a font's index                          KXL_ROOM(name)         a room's index
//   KXL_BACKGROUND(name)    a background's index                    KXL_SCRIPT_INDEX(name) a script's index
// kxform refuses a resource marker that names nothing of the game's manifest (or a script no unit defines), and
// the load resolves every name again and refuses a game that lacks one. The scanner ignores comments and string
// literals, and lines that start with '#': write the markers out in the code (a marker made by another macro is
// not seen, and the link then fails for want of its record, naming it). Code that uses a marker stays out of
// anonymous namespaces (the record's declaration would get internal linkage): helpers are static functions.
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

// A resource named by a compiled unit: its index, found by name at load.
enum ResourceKind : int32_t {
    RESOURCE_OBJECT = 0,
    RESOURCE_SPRITE = 1,
    RESOURCE_FONT = 2,
    RESOURCE_ROOM = 3,
    RESOURCE_SCRIPT = 4,
    RESOURCE_BACKGROUND = 5,
};
struct ResourceReference {
    const char* name;
    int32_t kind;  // a ResourceKind
    int32_t index; // filled in at load (-1 before)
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
    ResourceReference** resources;       // null-terminated; null when the game names no resource
};

// Filled by the program's generated link unit; a program without a compiled game leaves the record empty
// (all zero), so the game data comes from a file.
CompiledGameLink* CompiledGame_FillLink(CompiledGameLink* link);

namespace kxl {
// The stack-trace frame of a compiled function: pushed on entry, popped on every way out.
class Frame {
public:
    explicit Frame(const char* name) : m_frame{g_pStackTraceHead, name, 0} { g_pStackTraceHead = &m_frame; }
    ~Frame() { g_pStackTraceHead = m_frame.previous; }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    void Line(int32_t line) { m_frame.line = line; }

private:
    StackTraceFrame m_frame;
};
} // namespace kxl

// A compiled script and a compiled event: the function the runtime calls opens the stack-trace frame under the
// function's own name (and sets a script's result to 0), then runs the body that follows the marker, which sees
// self, other, the frame (frame.Line(n) before each statement) and, for a script, result, argc and args.
#define KXL_SCRIPT(name)                                                                                         \
    static QNValue* kxl_ScriptBody_##name(CInstance* self, CInstance* other, QNValue* result, int argc,          \
                                          QNValue** args, ::kxl::Frame& frame);                                  \
    QNValue* kxl_Script_##name(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args) {    \
        ::kxl::Frame frame("kxl_Script_" #name);                                                                 \
        QNValue_SetReal(result, 0);                                                                              \
        return kxl_ScriptBody_##name(self, other, result, argc, args, frame);                                    \
    }                                                                                                            \
    static QNValue* kxl_ScriptBody_##name(CInstance* self, CInstance* other, QNValue* result, int argc,          \
                                          QNValue** args, ::kxl::Frame& frame)
#define KXL_EVENT(object, event, subtype)                                                                        \
    static void kxl_EventBody_##object##_##event##_##subtype(CInstance* self, CInstance* other,                  \
                                                             ::kxl::Frame& frame);                               \
    void kxl_Object_##object##_##event##_##subtype(CInstance* self, CInstance* other) {                          \
        ::kxl::Frame frame("kxl_Object_" #object "_" #event "_" #subtype);                                       \
        kxl_EventBody_##object##_##event##_##subtype(self, other, frame);                                        \
    }                                                                                                            \
    static void kxl_EventBody_##object##_##event##_##subtype(CInstance* self, CInstance* other,                  \
                                                             ::kxl::Frame& frame)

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
#define KXL_RESOURCE_(prefix, name)                                                                             \
    ([]() -> int {                                                                                               \
        extern ResourceReference kxl_##prefix##_##name;                                                          \
        return kxl_##prefix##_##name.index;                                                                      \
    }())
#define KXL_OBJECT(name) KXL_RESOURCE_(object, name)
#define KXL_SPRITE(name) KXL_RESOURCE_(sprite, name)
#define KXL_FONT(name) KXL_RESOURCE_(font, name)
#define KXL_ROOM(name) KXL_RESOURCE_(room, name)
#define KXL_BACKGROUND(name) KXL_RESOURCE_(background, name)
#define KXL_SCRIPT_INDEX(name) KXL_RESOURCE_(script, name)
