// The game data file as the modules that read it see it: the checked view of the file, the record of why a file is
// refused, the load state the header fills in, and the registry of each module's chunk reader, reset hook and
// preparation step. The loader (Runner/Runner_Load.h) fills and runs them; the modules below it install into them.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Checked access to a loaded game data file. Every offset, count and length read from the file goes through these
// before it is used; nothing read from the file is ever used as an address without being checked against it.
struct DataView {
    uint8_t* base = nullptr;
    uint32_t size = 0;

    // [off, off + len) lies inside the file.
    bool In(uint32_t off, uint32_t len) const { return off <= size && len <= size - off; }
    // Reads give 0 when the word does not lie inside the file.
    bool I32(uint32_t off, int32_t* v) const {
        *v = 0;
        if (!In(off, 4)) return false;
        std::memcpy(v, base + off, 4);
        return true;
    }
    bool U32(uint32_t off, uint32_t* v) const {
        *v = 0;
        if (!In(off, 4)) return false;
        std::memcpy(v, base + off, 4);
        return true;
    }
    // A text by its file offset: 0 gives null; otherwise it must be zero-terminated inside the file.
    bool Text(uint32_t off, const char** out) const {
        if (off == 0) {
            *out = nullptr;
            return true;
        }
        if (off >= size || !std::memchr(base + off, 0, size - off)) return false;
        *out = reinterpret_cast<const char*>(base + off);
        return true;
    }
    // A list head at `off` that must end by `end`: a count followed by count 32-bit words.
    bool List(uint32_t off, uint32_t end, int32_t* count) const {
        *count = 0;
        if (end > size || off > end || end - off < 4) return false;
        std::memcpy(count, base + off, 4);
        return *count >= 0 && (uint32_t)*count <= (end - off - 4) / 4;
    }
};

// Records the first reason a data file is refused; always returns false so readers can `return Runner_Damaged(...)`.
bool Runner_Damaged(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Records a load failure with the text as given (unresolved names, failed preparation); returns false.
bool Runner_LoadFailed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The first reason the file being read was refused, and whether one was recorded (the loader clears both before a
// read).
struct DataFileError {
    std::string text;
    bool damaged = false;
};
extern DataFileError g_DataFileError;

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
// A preparation step run by PrepareLoadedGame (in this order: extension, time lines, objects, sounds).
enum PrepareStep { PREPARE_EXTENSIONS, PREPARE_TIMELINES, PREPARE_OBJECTS, PREPARE_SOUNDS, PREPARE_STEP_COUNT };
typedef bool (*TPrepareStep)();
void Runner_SetPrepareStep(PrepareStep step, TPrepareStep f);

// The installed readers by tag, the reset hooks in the order they were added, and a preparation step (null: none),
// as the loader runs them.
std::map<std::string, TChunkReader>& DataFile_Readers();
std::vector<TLoadHook>& DataFile_ResetHooks();
TPrepareStep DataFile_PrepareStep(PrepareStep step);
