// The game data file and its loader: an IFF "FORM" container of tagged chunks, found (embedded in the program
// through the link record, else on disk), pre-scanned for its header, read chunk by chunk through the reader of
// the module that owns each resource, and linked (names to indices) once.
#pragma once
#include "Code/Code_Link.h"
#include "Runner/Runner_Data.h"
#include <cstdint>
#include <string>
#include <vector>

// Process-wide flags set by the header reader.
extern bool IsVersion2;           // header major version 2 or more
extern bool ObjectRuntimeEnabled; // header info flag bit 15

constexpr uint32_t INFO_FULLSCREEN = 0x1;
constexpr uint32_t INFO_STEAM = 0x1000;
constexpr uint32_t INFO_ROAMING_SAVE = 0x2000;
constexpr uint32_t INFO_OBJECT_RUNTIME = 0x8000;
constexpr uint32_t INFO_SPLASH = 0x10000;

struct GameLoadState {
    DataView file;                 // the data in writable memory
    bool embedded = false;         // the data belongs to the program image (never freed)
    uint32_t loadSize = 0;         // size + 128
    uint32_t header = 0;           // file offset of the header body (0: none)
    bool headerRead = false;
    int version = 0;               // format version V
    int formatId = 0;              // 700 or 800
    bool debuggerDisabled = false;
    bool scopedVariables = false;  // V >= 15
    std::string configName, projectName;
    const char* displayName = nullptr;
    int32_t lastInstanceId = 0, lastTileId = 0, gameId = 0;
    int32_t headerWords[4] = {};
    int32_t majorVersion = 0;
    int32_t defaultWidth = -1, defaultHeight = -1;
    uint32_t infoFlags = 0;
    int32_t words72[7] = {};
    int64_t value104 = -1;
    int64_t featureMask = -1;
    int32_t steamId = 0, debuggerPort = 0;
    bool steamSupport = false;
    std::vector<int32_t> roomOrder;
    float gameSpeed = 0.0f;
    bool hasGameSpeed = false;
    // Chunk tables (file offsets of entries, all checked).
    bool codePresent = false;
    std::vector<uint32_t> codeEntries;
    std::vector<uint32_t> strings;       // STRG entries: offset of each length word
    uint32_t variables = 0, variablesLength = 0;
    int variableRecordCount = 0;
    std::vector<int32_t> globalInit;     // GLOB code indices
    std::vector<uint32_t> texturePages;  // TPAG entries (22 bytes each)
    std::vector<uint32_t> textures;      // TXTR entries
    std::vector<int32_t> textureIds;
    // Debug companion file.
    std::vector<uint8_t> debugData;
    uint32_t debugInfo = 0, debugScripts = 0, debugInstances = 0;
    // Paths.
    std::string gamePath, gameDir, optionsPath, debugPath;
};
extern GameLoadState g_Load;

// Reader of one chunk: the file, the body's file offset and its length. False refuses the file (after a
// Runner_Damaged or an unresolved-name report).
typedef bool (*TChunkReader)(const DataView& file, uint32_t body, uint32_t length);
// Installs the reader of a tag ("SPRT", "OBJT", ...). Tags known to the format but without a reader are skipped.
void Runner_SetChunkReader(const char* tag, TChunkReader reader);
// Hooks run at the start of every chunk read, to reset a module's resource tables.
typedef void (*TLoadHook)();
void Runner_AddResetHook(TLoadHook hook);
// The global object: made with the given number of slots before the chunks are read; installed by the object layer.
typedef void (*TMakeGlobalObject)(int slots);
void Runner_SetGlobalObjectMaker(TMakeGlobalObject f);
// The registration of every builtin family, called when the header is met.
void Runner_SetBuiltinRegistration(TLoadHook f);
// A preparation step run by PrepareLoadedGame (in this order: extension, time lines, objects, sounds).
enum PrepareStep { PREPARE_EXTENSIONS, PREPARE_TIMELINES, PREPARE_OBJECTS, PREPARE_SOUNDS, PREPARE_STEP_COUNT };
typedef bool (*TPrepareStep)();
void Runner_SetPrepareStep(PrepareStep step, TPrepareStep f);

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
std::string GetRunnerPath();
// "-inawindow": clears the full-screen bits when read.
void Runner_SetInAWindow(bool on);

// Finds and reads the game (embedded data, else the game file: "-game FILE" or "data.win" beside the program, as
// set with Runner_SetGameFile), reads "options.ini" and the debug side file beside it, and pre-scans it. True when
// the game is loaded (its effects are in the load state); on refusal the reason has been printed, the partial
// load freed, and the start-up returns to the program's entry, which shuts down in order with exit code 1.
bool RunnerLoadGame();
// Prints the load error and frees what the load made (used by start-up after a failed step).
void Runner_ReportLoadError();

// Console lines of the loader (start-up steps); quiet unless enabled.
void Runner_SetDebugOutput(bool on);
void Runner_DebugLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
