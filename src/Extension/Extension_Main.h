// Extension packages of the game data ("EXTN"): read with the data file, prepared before the game starts (every
// function becomes a DLL function), called by function id, and the files' initialisation and finalisation
// functions run at game start and end.
#pragma once
#include "Base/Base_DataFile.h"
#include <cstdint>

struct QNValue;
class CExtensionPackage;

// Reads the chunk body into the package table (replacing any earlier one). A record outside the file, a
// negative count or an id out of range refuses the file.
bool Extension_Load(const DataView& file, uint32_t body, uint32_t length);
// Defines the constants and the DLL functions of every package and builds the dispatch tables. Always true.
bool Extension_Prepare();
// The id of the first function with exactly this name (packages in table order, files in order); -1 if none.
int Extension_FindFunctionId(const char* name);
// Calls by script function id (500000 + the function's id).
bool Extension_CallById(int functionId, int argc, QNValue* args, QNValue* result);
// Calls by the function's id; false (result untouched) outside 0 .. the largest id or for an id no function has.
bool Extension_Call(int index, int argc, QNValue* args, QNValue* result);
// The files' initialisation / finalisation functions (a script of that name, else an extension function of the
// same package); false after a fatal error.
bool Extension_RunInitFunctions();
bool Extension_RunFinalFunctions();
// Forgets the package table and the dispatch tables.
void Extension_Free();

// The table, for tests and diagnostics.
int Extension_PackageCount();
CExtensionPackage* Extension_Package(int slot);
int Extension_LargestId();
// The DLL function id stored for a function id (-1 when none).
int Extension_DllFunctionId(int index);

// Installs the chunk reader, the preparation step, the name lookup of compiled code, the call path of compiled
// code and the library hooks of the external_* builtins.
void Extension_Install();
