// Scripts and code objects: the script table read from the SCPT chunk, the code object every runnable piece of code
// is wrapped in, and the running of code objects and scripts.
#pragma once
#include "Code/Code_Link.h"
#include "Code/Code_Main.h"
#include "Base/Base_DataFile.h"
#include <cstdint>

class CInstance;
class VMBuffer;

class CCode {
public:
    CCode(int index, int flag);
    virtual ~CCode();

    CCode* m_pNext = nullptr;
    int32_t m_Kind = 1;  // 1, or 2 when made with flag 1; 3: stands for the fixed value m_Value
    int32_t m_State = 0;
    const char* m_pText = "";
    uint8_t m_Reserved[44] = {};
    QNValue m_Value;
    VMBuffer* m_pVM = nullptr;      // bytecode for the interpreter (made by the interpreter from the span below)
    VMBuffer* m_pLineVM = nullptr;
    const char* m_pTextCopy = "";
    const char* m_pName = nullptr;
    int32_t m_Index = -1;
    const CompiledFunctionEntry* m_pFunction = nullptr; // compiled code
    int32_t m_NotListed = 0;
    int32_t m_CodeOffset = 0;
    int32_t m_LocalsCount = 0;
    int32_t m_ArgCount = 0;
    int32_t m_Flags = 0;
    // The code's bytecode inside the data file (checked at load), or null.
    const uint8_t* m_pBytecode = nullptr;
    uint32_t m_BytecodeLength = 0;
    uint16_t m_Word8 = 0, m_Word10 = 0;
    // The line table from the debug companion file, or null.
    const uint8_t* m_pLineTable = nullptr;
    uint32_t m_LineCount = 0;
};

class CScript {
public:
    CScript() = default;
    virtual ~CScript();
    bool Load(const DataView& file, uint32_t record);
    bool Prepare();
    CCode* GetCode() const { return m_pCode; }
    // The script's source text: a new owned text (free with MEM_FREE); empty for a script that holds a code index.
    char* GetText() const;

    void* m_pStream = nullptr; // legacy encoded source; never present in current games
    CCode* m_pCode = nullptr;
    const CompiledFunctionEntry* m_pFunction = nullptr;
    int32_t m_CodeIndex = -1;
    char* m_pSource = nullptr; // legacy games: owned copy of the source text
    const char* m_pName = nullptr;
    int32_t m_Spare = 0;
};

bool Script_Load(const DataView& file, uint32_t body, uint32_t length);
// Changes whenever a script or its code object may have gone (what callers remember of the table is then stale).
extern uint32_t g_ScriptTableStamp;
void Script_Free();
void Script_ClearForLoad();
int Script_Count();
bool Script_Exists(int index);
const char* Script_GetName(int index);
int Script_Find(const char* name);
CScript* Script_Get(int index);
CScript* Script_FindTopLevel(const char* name);
// holder: the argument cells (argc of them) are consumed: released and set undefined afterwards.
bool Script_Perform(int index, CInstance* self, CInstance* other, int argc, QNValue* result, QNValue* args);
bool Script_Prepare();

int Code_AddCodeObject(int index, int flag);
CCode* Code_GetCodeObject(int position);
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, QNValue* result, int flag);
CCode* Code_ListHead();
int Code_ListCount();

// The compiled-game flag: set when the program carries a compiled game; then code comes from the link's function
// table and no bytecode is loaded. Set at start-up from the link record.
void Script_SetCompiledGame(bool compiled);
bool Script_IsCompiledGame();
// The link whose function table compiled scripts and code objects use.
void Script_SetLink(const CompiledGameLink* link);
// When set, Code_Execute returns at once ("-oldexec").
extern bool g_CodeExecutionOff;

// The interpreter's entry for bytecode; installed by the interpreter.
typedef void (*TVMExec)(CCode* code, CInstance* self, CInstance* other, QNValue* result, int flag);
void Script_SetInterpreter(TVMExec exec);
// The interpreter's entry for a script run with arguments (Script_Perform); the arguments are copied in.
typedef void (*TVMPerform)(CCode* code, CInstance* self, CInstance* other, QNValue* result, int argc, QNValue* args);
void Script_SetInterpreterPerform(TVMPerform perform);
// The global object the global initialisers run with; installed by the object layer.
typedef CInstance* (*TGlobalInstance)();
void Script_SetGlobalInstance(TGlobalInstance f);
// With the object runtime on, the preparation calls this with true before the scripts define their functions and
// with false after: the debugger installs it while it listens, holds the game at the first call until it has
// connected and sent its breakpoints ("-debuggerwait"; at once when the game is not held), and may stop at a
// breakpoint in the scripts in between, before the run has started.
typedef void (*TScriptPrepareHold)(bool before);
void Script_SetDebuggerHold(TScriptPrepareHold hold);
