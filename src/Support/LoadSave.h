// The file sandbox: every name a script or the engine gives is mapped here before the system sees it.
// Reads come from the program's folder (callers try the save area first), writes go into the save area
// ${XDG_DATA_HOME:-$HOME/.local/share}/<game project name>/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---- roots ----
// The project name names the save area's folder ("Cobblewick" for the editor). Setting it (or calling
// LoadSave_ResetRoots) recomputes the save root from the environment on next use.
void LoadSave_SetProjectName(const char* name);
// The project name that names the save-area folder.
const char* LoadSave_GetProjectName();
// The folder of the game file (ends with '/'); defaults to the folder of the program.
void LoadSave_SetProgramDirectory(const char* dir);
// The working directory scripts see (the game file's folder, ends with '/'); unset (null) at first.
void LoadSave_SetWorkingDirectory(const char* dir);
const char* LoadSave_GetProgramDirectory();
const char* LoadSave_GetWorkingDirectory(); // null when unset
const char* LoadSave_GetSaveRoot();          // ends with '/', or "" when no home folder can be found
void LoadSave_ResetRoots();                  // forget cached roots and allow-lists (start-up and tests)

// The value an unset LOCALAPPDATA reads as: ${XDG_DATA_HOME:-$HOME/.local/share}.
std::string LoadSave_DataHome();
// The save area lies in the folder that LOCALAPPDATA names (APPDATA when the game asks for the roaming folder),
// when that is an absolute name, else in LoadSave_DataHome(). Setting it recomputes the save root on next use.
void LoadSave_SetRoamingSaveArea(bool roaming);

// ---- allow-lists of names the user chose in file dialogs ----
enum SandboxList { eSandbox_Read = 0, eSandbox_Write = 1 };
void SandboxAllowList_Add(SandboxList list, const char* path, bool prefix);
bool SandboxAllowList_Contains(SandboxList list, const char* fullName);
bool SandboxAllowList_ContainsPrefix(SandboxList list, const char* path);
// Lets writes go below a temporary folder (the asynchronous groups' "temprloc" option); a folder outside the
// system's temporary folder is refused with a console line.
bool LoadSave_AllowTempLocation(const char* dir);

// ---- mapping ----
// The longest name either mapping takes (the system's own limit less its terminator); longer names are refused.
constexpr size_t kMaxFileNameBytes = 4095;
// Both leave the mapped name, or "" for a refused name, in dst (bounded by size) and return true when a name
// was mapped. A refused save name prints "Error! not allowing save with filename '%s'".
bool LoadSave_MapBundlePath(char* dst, size_t size, const char* name);
bool LoadSave_MapSavePath(char* dst, size_t size, const char* name);
std::string LoadSave_MapBundlePath(const char* name);
std::string LoadSave_MapSavePath(const char* name);
// The save-area mapping for a name only read or looked at: a refused name gives "" without the console line (a
// file the user chose to open lies outside the save area and is read from where it is).
std::string LoadSave_MapSavePathForReading(const char* name);
// The absolute form of a name: '\' read as '/', relative names resolved against the current folder, "." and
// ".." folded.
std::string LoadSave_FullName(const char* name);

// ---- whole files (blocks from the memory manager; the caller frees them) ----
// A whole file is at most this long; a caller may ask for less. Longer files, and names that are not regular files
// (folders, devices, pipes), give null without reading.
constexpr size_t kMaxWholeFileBytes = 0x7FFFFFF0;
uint8_t* LoadSave_ReadSaveFile(const char* name, size_t* size, size_t limit = kMaxWholeFileBytes);
uint8_t* LoadSave_ReadBundleFile(const char* name, size_t* size);
// Writes through a temporary name renamed into place; false when refused or when any step failed.
bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t size);
bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_DeleteSaveFile(const char* name);
// Deletes a folder of the save area and everything in it; the save area's own folder is refused.
bool LoadSave_DeleteSaveDirectory(const char* name);
// Renames without replacing an existing destination; makes a folder with the folders above it.
bool LoadSave_RenameSaveFile(const char* from, const char* to);
bool LoadSave_CreateSaveDirectory(const char* name);
// In the save area, writes, deletes, renames and new folders never follow a symbolic link below its root.
uint8_t* LoadSave_ReadWholeFile(const char* osName, size_t* size, size_t limit = kMaxWholeFileBytes);
FILE* LoadSave_OpenFileUtf8(const char* osName, const char* mode);
void LoadSave_OnOptionsLoaded();

// ---- console lines of the file layer ----
// Every console line of the file layer goes through here; a test may install a sink to see them.
void LoadSave_Console(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
typedef void (*TLoadSaveConsoleSink)(const char* text);
TLoadSaveConsoleSink LoadSave_SetConsoleSink(TLoadSaveConsoleSink sink);
