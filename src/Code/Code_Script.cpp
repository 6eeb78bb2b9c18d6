/*
 * Builds code objects from the loaded game data or from linked compiled functions, keeps the
 * script table, and runs both sorts of code. Script_Load fills the table with names and code
 * indexes, or source texts when there is no code; Script_Prepare then attaches code to the
 * scripts, runs the global start-up code and finally the top-level scripts. Code_Execute runs one
 * code object, and Script_Perform runs a script with arguments. The compiled mode, link table and
 * interpreter hooks are file-level state that these steps read, so they must be set beforehand.
 */
#include "Code/Code_Script.h"
#include "Base/Base_Profile.h"
#include "Code/Code_Function.h"
#include "Code/VM_Bytecode.h"
#include "Code/VM_Error.h"
#include "Platform/MemoryManager.h"
#include "Base/Base_DataFile.h"
#include <cstring>
#include <vector>

// While set, Code_Execute returns true without running anything, and Script_Perform sends bytecode
// that way too, skipping it as well.
bool g_CodeExecutionOff = false;

namespace {
// g_scripts and g_names run in parallel by script index. An unused index holds null in both.
std::vector<CScript*> g_scripts;
std::vector<char*> g_names;
bool g_compiled = false;
const CompiledGameLink* g_link = nullptr;
TVMExec g_exec = nullptr;
TVMPerform g_perform = nullptr;
TGlobalInstance g_globalInstance = nullptr;
TScriptPrepareHold g_debuggerHold = nullptr;

// Linked through m_pNext with the newest first. The list does not own its objects; g_codeObjects,
// the scripts and local variables do.
CCode* g_codeHead = nullptr;
int g_codeCount = 0;
std::vector<CCode*> g_codeObjects;

// The result belongs to the caller, who frees it with MemoryManager::Free. Null is copied as an
// empty text.
char* CopyText(const char* s, int line) {
    if (!s) s = "";
    size_t n = std::strlen(s) + 1;
    char* p = static_cast<char*>(MemoryManager::Alloc(n, "Code_Script", line, false));
    std::memcpy(p, s, n);
    return p;
}

void Release(QNValue* v) {
    if (QNValue_NeedsRelease(v)) QNValue_Release(v);
}
// Overwrites without releasing, so a cell that holds a reference has to go through Release first.
void SetUndefined(QNValue* v) {
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}
void SetReal(QNValue* v, double d) {
    v->val = d;
    v->flags = 0;
    v->kind = VALUE_REAL;
}

const CompiledFunctionEntry* LinkEntry(int index) {
    if (!g_link || !g_link->functions || index < 0 || index >= g_link->functionCount) return nullptr;
    return &g_link->functions[index];
}

int FindScriptForLookup(const char* name) { return Script_Find(name); }

// The debug side file's tables for one code index: its SCPT chunk lists the source texts, its DBGI chunk the line
// tables (a count then that many words), both by code index with offsets from the side file's start. Anything that
// does not lie inside the side file is ignored.
void DebugCompanion(int index, CCode* code) {
    if (g_Load.debugData.empty()) return;
    DataView debug{g_Load.debugData.data(), (uint32_t)g_Load.debugData.size()};
    // A chunk offset points at the chunk's body, with its length in the word before. After the
    // count come the offsets, so index 3 is read at chunk + 16. An offset of zero means there is
    // no entry.
    auto entry = [&](uint32_t chunk, uint32_t* out) {
        int32_t n;
        uint32_t length;
        if (!chunk || !debug.U32(chunk - 4, &length) || !debug.List(chunk, chunk + length, &n) || index >= n) return false;
        return debug.U32(chunk + 4 + 4 * (uint32_t)index, out) && *out != 0;
    };
    uint32_t at;
    const char* text;
    // Text and line table are borrowed pointers into g_Load.debugData, which has to stay in place
    // as long as the code object uses them.
    if (entry(g_Load.debugScripts, &at) && debug.Text(at, &text) && text) code->m_pText = text;
    uint32_t count;
    // Dividing the remaining space avoids overflow from multiplying a huge count by 4. With size
    // 100 and at 40, (100 - 44) / 4 allows 14 words.
    if (entry(g_Load.debugInfo, &at) && debug.U32(at, &count) && count <= (debug.size - at - 4) / 4) {
        code->m_pLineTable = debug.base + at + 4;
        code->m_LineCount = count;
    }
}
} // namespace

// Set this before loading: CScript::Load and the CCode constructor choose their path by it.
void Script_SetCompiledGame(bool compiled) {
    g_compiled = compiled;
    Code_Function_SetCompiledGame(compiled);
}
bool Script_IsCompiledGame() { return g_compiled; }
// Only the pointer is kept, and code objects and scripts point into the table, so it has to
// outlive them.
void Script_SetLink(const CompiledGameLink* link) { g_link = link; }
void Script_SetInterpreter(TVMExec exec) { g_exec = exec; }
void Script_SetInterpreterPerform(TVMPerform perform) { g_perform = perform; }
void Script_SetGlobalInstance(TGlobalInstance f) { g_globalInstance = f; }
void Script_SetDebuggerHold(TScriptPrepareHold hold) { g_debuggerHold = hold; }

// ---- code objects ----

CCode::CCode(int index, int flag) {
    m_Index = index;
    SetReal(&m_Value, 0.0);
    if (g_compiled) {
        m_pFunction = LinkEntry(index);
        m_pName = m_pFunction ? m_pFunction->name : nullptr;
        m_pText = "";
    } else if (index < 0 || (size_t)index >= g_Load.codeEntries.size()) {
        m_pName = nullptr;
        m_pText = "";
    } else {
        // The entry was checked when the CODE chunk was read.
        const DataView& f = g_Load.file;
        uint32_t entry = g_Load.codeEntries[index];
        uint32_t nameOff = 0, length = 0;
        f.U32(entry, &nameOff);
        f.U32(entry + 4, &length);
        f.Text(nameOff, &m_pName);
        m_pText = "";
        m_BytecodeLength = length;
        // From version 15 an entry also holds the locals count, a packed argument word, a relative
        // bytecode position and a code offset. The packed word has the argument count in its low
        // 13 bits and flags above: 0x6002 means 2 arguments and flags 3.
        if (g_Load.version >= 15) {
            int32_t rel = 0, codeOffset = 0;
            std::memcpy(&m_Word8, f.base + entry + 8, 2);
            std::memcpy(&m_Word10, f.base + entry + 10, 2);
            f.I32(entry + 12, &rel);
            f.I32(entry + 16, &codeOffset);
            // rel counts from its own field at entry + 12 and may be negative: entry 1000 with rel
            // -200 gives 812. The unsigned addition wraps to the right offset.
            m_pBytecode = f.base + (entry + 12 + rel);
            m_LocalsCount = m_Word8;
            m_ArgCount = m_Word10 & 0x1FFF;
            m_Flags = m_Word10 >> 13;
            m_CodeOffset = codeOffset;
        } else {
            // In the older layout the bytecode directly follows the name and length words.
            m_pBytecode = f.base + entry + 8;
        }
        DebugCompanion(index, this);
    }
    // Comes after DebugCompanion, which may have replaced the empty text.
    m_pTextCopy = m_pText;
    m_State = 1;
    // Kinds 1 and 2 both run as code in Code_Execute; kind 3 just hands out m_Value.
    m_Kind = flag == 1 ? 2 : 1;
    if (index >= 0) {
        m_pNext = g_codeHead;
        g_codeHead = this;
        ++g_codeCount;
    } else {
        m_NotListed = 1;
    }
}

CCode::~CCode() {
    if (!m_NotListed) {
        // Walking the links themselves rather than the nodes lets the head be removed like any
        // other entry.
        for (CCode** p = &g_codeHead; *p; p = &(*p)->m_pNext)
            if (*p == this) {
                *p = m_pNext;
                --g_codeCount;
                break;
            }
    }
    if (m_Kind == 3) Release(&m_Value);
    delete m_pVM;
    delete m_pLineVM;
}

CCode* Code_ListHead() { return g_codeHead; }
int Code_ListCount() { return g_codeCount; }

// A position is used up even when no object is made, so later positions do not shift;
// Code_GetCodeObject then returns null for it.
int Code_AddCodeObject(int index, int flag) {
    CCode* code = nullptr;
    if ((g_Load.codePresent || g_compiled) && index != -1) code = new CCode(index, flag);
    g_codeObjects.push_back(code);
    return (int)g_codeObjects.size() - 1;
}
CCode* Code_GetCodeObject(int position) {
    return (position >= 0 && (size_t)position < g_codeObjects.size()) ? g_codeObjects[position] : nullptr;
}

// Returns true on every path, so the result does not tell whether anything ran.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, QNValue* result, int flag) {
    if (g_CodeExecutionOff) return true;
    // Each run starts with no error pending: an error of earlier code must not hold back later clean-up events.
    g_VMErrorOccurred = false;
    if (!code || code->m_Kind <= 0) return true;
    if (code->m_Kind == 1 || code->m_Kind == 2) {
        if (ProfilerActive) Profiler_BeginMarker(eProfiler_Code, code->m_Index);
        // A linked function comes before bytecode. It receives only the two instances, so result
        // stays untouched.
        if (code->m_pFunction) {
            if (code->m_pFunction->f) reinterpret_cast<TCompiledEvent>(code->m_pFunction->f)(self, other);
        } else if (code->m_pBytecode && code->m_BytecodeLength > 0 && g_exec) {
            g_exec(code, self, other, result, flag);
        }
        Profiler_EndIfActive();
    } else if (code->m_Kind == 3 && result) {
        Release(result);
        QNValue_Copy(result, &code->m_Value);
    }
    return true;
}

// ---- scripts ----

CScript::~CScript() {
    // The script owns its code object and source copy. m_pName is borrowed from the file data and
    // m_pFunction from the link table.
    delete m_pCode;
    MemoryManager::Free(m_pSource);
}

// The record's second word is a code index when the game has code or is compiled, otherwise the
// offset of the source text.
bool CScript::Load(const DataView& file, uint32_t record) {
    int32_t nameOff, second;
    if (!file.I32(record, &nameOff) || !file.I32(record + 4, &second))
        return Runner_Damaged("script record at %u lies outside the file", record);
    if (!file.Text((uint32_t)nameOff, &m_pName))
        return Runner_Damaged("script record at %u names a text outside the file", record);
    ++g_ScriptTableStamp;
    // Clears what an earlier load left behind, so the same object can be loaded again without
    // leaking.
    delete m_pCode;
    m_pCode = nullptr;
    m_pStream = nullptr;
    MemoryManager::Free(m_pSource);
    m_pSource = nullptr;
    m_CodeIndex = -1;
    m_Spare = 0;
    if (g_Load.codePresent || g_compiled) {
        m_CodeIndex = second;
    } else {
        const char* text;
        if (!file.Text((uint32_t)second, &text))
            return Runner_Damaged("script record at %u has its source outside the file", record);
        m_pSource = CopyText(text, __LINE__);
    }
    return true;
}

// In compiled mode a script gets only a link entry and no CCode. False means there is nothing to
// run it with, which Script_Prepare reports as a failed load.
bool CScript::Prepare() {
    if (g_compiled) {
        m_pFunction = LinkEntry(m_CodeIndex);
        return m_pFunction != nullptr;
    }
    if (!g_Load.codePresent) return false;
    ++g_ScriptTableStamp;
    delete m_pCode;
    m_pCode = new CCode(m_CodeIndex, 0);
    return true;
}

char* CScript::GetText() const {
    if (m_pSource) return CopyText(m_pSource, __LINE__);
    return CopyText("", __LINE__);
}

// Raised by CScript::Load, the bytecode path of Prepare and Script_Free before they delete
// anything, so a changed stamp tells that script or code pointers kept from earlier may be stale.
uint32_t g_ScriptTableStamp = 0;

void Script_Free() {
    ++g_ScriptTableStamp;
    for (CScript* s : g_scripts) delete s;
    for (char* n : g_names) MemoryManager::Free(n);
    g_scripts.clear();
    g_names.clear();
}

void Script_ClearForLoad() {
    Script_Free();
    for (CCode* c : g_codeObjects) delete c;
    g_codeObjects.clear();
}

bool Script_Load(const DataView& file, uint32_t body, uint32_t length) {
    Code_Function_SetScriptLookup(FindScriptForLookup);
    int32_t n;
    if (!file.List(body, body + length, &n)) return Runner_Damaged("SCPT: the script count does not fit the chunk");
    // Happens only once the count has been accepted, so a damaged count leaves the old table
    // standing.
    Script_Free();
    g_scripts.assign(n, nullptr);
    g_names.assign(n, nullptr);
    for (int32_t i = 0; i < n; ++i) {
        uint32_t off;
        file.U32(body + 4 + 4 * (uint32_t)i, &off);
        // The slot stays null and later scripts keep their numbers.
        if (off == 0) continue;
        CScript* s = new CScript();
        if (!s->Load(file, off)) {
            delete s;
            return false;
        }
        g_scripts[i] = s;
        g_names[i] = CopyText(s->m_pName, __LINE__);
    }
    return true;
}

int Script_Count() { return (int)g_scripts.size(); }
bool Script_Exists(int index) { return index >= 0 && (size_t)index < g_scripts.size() && g_scripts[index]; }
const char* Script_GetName(int index) { return Script_Exists(index) ? g_names[index] : "<undefined>"; }
CScript* Script_Get(int index) { return (index >= 0 && (size_t)index < g_scripts.size()) ? g_scripts[index] : nullptr; }

int Script_Find(const char* name) {
    if (!name) return -1;
    // Searches from the end, so the last of several scripts with the same name wins.
    for (size_t i = g_scripts.size(); i-- > 0;)
        if (g_scripts[i] && std::strcmp(g_names[i], name) == 0) return (int)i;
    return -1;
}

// Scripts can share one block of bytecode and differ only in code offset. Given a script at offset
// 64, this returns the one at offset 0 with the same bytecode pointer. Compiled scripts have no
// code object and give null.
CScript* Script_FindTopLevel(const char* name) {
    CScript* s = Script_Get(Script_Find(name));
    if (!s || !s->m_pCode) return nullptr;
    for (size_t i = g_scripts.size(); i-- > 0;) {
        CScript* t = g_scripts[i];
        if (t && t->m_pCode && t->m_pCode->m_CodeOffset == 0 && t->m_pCode->m_pBytecode == s->m_pCode->m_pBytecode)
            return t;
    }
    return nullptr;
}

// False means only that no script has this index. A script with nothing to run still gives true.
bool Script_Perform(int index, CInstance* self, CInstance* other, int argc, QNValue* result, QNValue* args) {
    CScript* s = Script_Get(index);
    if (!s) return false;
    const CompiledFunctionEntry* compiled = s->m_pFunction;
    CCode* code = s->m_pCode;
    if (!compiled && (!code || code->m_pFunction || !code->m_pBytecode || code->m_BytecodeLength == 0)) return true;
    if (compiled) {
        // Compiled scripts take an array of pointers to the arguments, while the interpreter takes
        // the cells themselves.
        std::vector<QNValue*> ptrs(argc > 0 ? argc : 0);
        for (int i = 0; i < argc; ++i) ptrs[i] = &args[i];
        if (compiled->f)
            reinterpret_cast<TCompiledScript>(compiled->f)(self, other, result, argc, argc > 0 ? ptrs.data() : nullptr);
    } else if (g_perform && !g_CodeExecutionOff) {
        g_perform(code, self, other, result, argc, args); // the bytecode gets the arguments
    } else {
        Code_Execute(self, other, code, result, self != nullptr);
    }
    // The call consumes its arguments. Setting each cell to undefined keeps the caller from
    // dropping the same reference twice.
    for (int i = 0; i < argc; ++i) {
        Release(&args[i]);
        SetUndefined(&args[i]);
    }
    return true;
}

bool Script_Prepare() {
    // All scripts get their code before any code runs, since start-up code may call any of them.
    for (size_t i = 0; i < g_scripts.size(); ++i) {
        CScript* s = g_scripts[i];
        if (s && !s->Prepare())
            return Runner_LoadFailed("COMPILATION ERROR in Script: %s\n%s", g_names[i],
                                     g_compiled ? "its code index names no compiled function" : "no code");
    }
    CInstance* global = g_globalInstance ? g_globalInstance() : nullptr;
    for (int32_t index : g_Load.globalInit) {
        // Lives for one turn of the loop; its destructor takes it off the code list again.
        CCode code(index, 0);
        QNValue result;
        SetUndefined(&result);
        Code_Execute(global, global, &code, &result, 0);
        Release(&result);
    }
    if (!ObjectRuntimeEnabled) return true;
    // A debugger the game waits for sets its breakpoints before the scripts define their functions.
    if (g_debuggerHold) g_debuggerHold(true);
    for (size_t i = 0; i < g_scripts.size(); ++i) {
        CScript* s = g_scripts[i];
        // Scripts at other offsets lie inside a shared block and are not run on their own. In
        // compiled mode m_pCode is null, so this loop runs nothing.
        if (!s || !s->m_pCode || s->m_pCode->m_CodeOffset != 0) continue;
        QNValue result;
        result.v64 = 0;
        result.flags = 0;
        result.kind = VALUE_UNSET;
        Script_Perform((int)i, global, global, 0, &result, nullptr);
        Release(&result);
    }
    if (g_debuggerHold) g_debuggerHold(false);
    return true;
}
