// The game data file and its loader: an IFF "FORM" container of tagged chunks, found (embedded in the program
// through the link record, else on disk), pre-scanned for its header, read chunk by chunk through the reader of
// the module that owns each resource, and linked (names to indices) once.
#pragma once
#include "Code/Code_Link.h"
#include "Base/Base_DataFile.h"
#include "Support/Support_Various.h"
#include <cstdint>
#include <string>
#include <vector>

// The global object: made with the given number of slots before the chunks are read; installed by the object layer.
typedef void (*TMakeGlobalObject)(int slots);
void Runner_SetGlobalObjectMaker(TMakeGlobalObject f);
// The registration of every builtin family, called when the header is met.
void Runner_SetBuiltinRegistration(TLoadHook f);
// Where the header's room order starts, by format version (earlier headers are shorter).
uint32_t Runner_RoomOrderOffset(int version);
// Installs the readers, code factories and preparation steps of the object and room layers and the script
// resolver of calls by index (done once by the first load; tests that replace one call it first).
void Runner_InstallDefaultReaders();

// "options.ini" beside the game file, section "DEFAULT".
class IniFile;
struct GameIniOptions {
    bool orientLandscape = false, orientLandscapeFlipped = false, orientPortrait = false, orientPortraitFlipped = false;
    bool debug = false;
    int debugOutputFlags = 0;
    bool trace = false;
};
extern GameIniOptions g_IniOptions;
// The options file of the game (null when none was found).
extern IniFile* g_pOptionsIni;
void ReadOptionsIni(const IniFile& ini);

// Makes a texture from an image in the data file (a PNG; `maxSize` bytes are available from `data`) with bit 0
// of its entry's flags and its scale value (0: none); returns the texture id or -1. Installed by the graphics
// layer; without it the texture entries are only checked and kept.
typedef int (*TTextureMaker)(const uint8_t* data, uint32_t maxSize, uint32_t flags, int32_t scale);
void Runner_SetTextureMaker(TTextureMaker f);
bool PrepareTextures(const DataView& file, uint32_t body, uint32_t length);

// The load itself.
bool PreScanHeader(uint8_t* data, uint32_t size);
bool LoadGameChunks(uint8_t* data, uint32_t size);
bool ReadGameHeader(const DataView& file, uint32_t body, uint32_t length);
bool LinkVariables(const DataView& file, uint32_t body, uint32_t length);
bool LinkBuiltins(const DataView& file, uint32_t body, uint32_t length);
bool FixUpCode(const DataView& file, uint32_t body, uint32_t length);
bool ReadDebugFile(const uint8_t* data, uint32_t size);
bool PrepareLoadedGame();
void FreeLoadedGame();

// The link record of this load (null before RunnerLoadGame or Runner_UseLink).
CompiledGameLink* Runner_Link();
// Uses a given link record instead of the program's (tests, tools). Null: none.
void Runner_UseLink(CompiledGameLink* link);

// The load in its start-up steps. Runner_ReadGameData copies the bytes into writable memory (the loaded data is
// patched in place); Runner_PreScan reads the header, code, strings and variables; Runner_LoadChunks reads every
// chunk and resolves the link; Runner_PrepareGame is the chunk read plus the preparation steps. Each returns false
// with the reason in Runner_LoadError when the data is refused.
bool Runner_ReadGameData(const uint8_t* data, uint32_t size);
// Whether a pointer lies inside the loaded data image (texts and blocks there are never freed on their own).
bool GameData_Contains(const void* p);
bool Runner_PreScan();
bool Runner_LoadChunks();
bool Runner_PrepareGame();
// All of the load but the preparation, from memory.
bool Runner_LoadFromMemory(const uint8_t* data, uint32_t size);
const std::string& Runner_LoadError();
bool Runner_LoadWasDamaged();
// True when every chunk tag was known (the chunk read's result).
bool Runner_AllChunksKnown();

// The game file path: "-game FILE", or "data.win" beside the program (Runner_DefaultGameFile gives that path when
// the file exists, else an empty text).
void Runner_SetGameFile(const std::string& path);
std::string Runner_DefaultGameFile();
// The program's own path (GetRunnerPath) is in Support/Support_Various.h.
// "-inawindow": clears the full-screen bits when read.
void Runner_SetInAWindow(bool on);

// Finds and reads the game (embedded data, else the game file: "-game FILE" or "data.win" beside the program, as
// set with Runner_SetGameFile), reads "options.ini" and the debug side file beside it, and pre-scans it. True when
// the game is loaded (its effects are in the load state); on refusal the reason has been printed, the partial
// load freed, and the start-up returns to the program's entry, which shuts down in order with exit code 1.
bool RunnerLoadGame();
// Prints the load error and frees what the load made (used by start-up after a failed step).
void Runner_ReportLoadError();
// Tells the user the game at `path` cannot be found: "Unable to find game!!: <path>" as a message (a box on a
// display, a line on standard output without one or in a headless run).
void Runner_TellGameNotFound(const std::string& path);

// Console lines of the loader (start-up steps); quiet unless enabled.
void Runner_SetDebugOutput(bool on);
void Runner_DebugLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
