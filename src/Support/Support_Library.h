// Functions of extension libraries: defined once (library, exported name, argument and result kinds), then
// called by their DLL function id with script values. The call boundary is the C calling convention of the
// platform: a real crosses as a double, a string as a pointer to its UTF-8 text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct QNValue;

constexpr int DLL_MAX_ARGUMENTS = 16;

struct DLLFunction;

// Defines a function; returns its id (the index of its record), or -1. The call type is accepted and ignored;
// kinds holds one entry per argument, 0 real and anything else string. 0 to 4 arguments may mix reals and
// strings; 5 to 16 must all be real.
int DLL_Define(const char* path, const char* symbol, int callType, int argCount, const int* kinds,
               bool resultIsString);
// Calls a defined function. The result becomes the real 0 first; it stays so for an unknown id, a different
// argument count, a released library, or while extension calls are switched off ("-ext"). False when no call
// was made.
bool DLL_Call(int id, int argCount, QNValue* args, QNValue* result);
// Releases the library loaded under this path (as defined, or resolved); functions defined from it then give 0
// until a new definition loads it again.
void DLL_Free(const char* path);

// What the program tells the library layer at start-up: the folders libraries are looked for in, in order
// (beside the program, then beside the game file), whether extension calls are switched off ("-ext"), and the
// memory a script's pointer value names (a buffer's data for the handle buffer_get_address gave; null for any
// other value, so no number or text a script made reaches a library as an address). Without them no library is
// found, calls are made and pointer values pass as null.
struct DLLHostHooks {
    std::vector<std::string> (*folders)() = nullptr;
    bool (*callsOff)() = nullptr;
    void* (*pointerOf)(int64_t payload) = nullptr;
};
void DLL_SetHostHooks(const DLLHostHooks& hooks);

// Where a library name from the data or a script is loaded from: only its file-name part is used, looked up
// in the host's folders, never in the save area (even when the
// game file lies there) nor at a path the name spells out; "Name.dll" is also looked for as "Name.so" and
// "libName.so". Empty when no such file exists.
std::string DLL_ResolvePath(const char* name);

// The records (for tests and diagnostics).
int DLL_FunctionCount();
const char* DLL_FunctionPath(int id);
bool DLL_FunctionIsStdcall(int id);
// Frees every record (program exit); libraries stay loaded.
void DLL_FreeTable();
