/*
 * Turns a game data file into a loaded game: a FORM container is copied into memory, checked,
 * linked and handed to the modules that own its parts. RunnerLoadGame finds the bytes and
 * pre-scans the header, code, strings and variables; Runner_PrepareGame then walks the chunks with
 * their readers and runs the prepare steps. The stages share g_Load, which mostly holds offsets
 * into the owned copy, and g_DataFileError, which holds the reason for a refusal. The pre-scan
 * must come first, because the version it finds decides how later chunks are laid out.
 * FreeLoadedGame undoes it all.
 */
#include "Runner/Runner_Load.h"
#include "Base/Base_Console.h"
#include "IO/IniFile.h"
#include "IO/IO_Services.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/Code_Constant.h"
#include "Javascript/Javascript_Object.h"
#include "Code/VM_Bytecode.h"
#include "Extension/Extension_Main.h"
#include "Language/Language_Manager.h"
#include "Option/Option_Main.h"
#include "Code/Code_Object.h"
#include "Object/Object_Class.h"
#include "Background/Background_Main.h"
#include "Font/Font_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Variable/Variable_BuiltIn.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Path/Path_Main.h"
#include "Code/Code_Script.h"
#include "Timeline/Timeline_Main.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Particle/Particle_Main.h"
#include "os/OS_Files.h"
#include "os/OS_System.h"
#include "Debug/Debug_Overlay.h"
#include "Physics/Physics_World.h"
#include "Run/Run_Error.h"
#include "Graphics/Graphics_Window.h"
#include "Object/Object_Main.h"
#include "Run/Run_Loop.h"
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

// Filled by ReadOptionsIni and put into effect by ApplyOptionsIni. A key that is missing from the
// ini leaves its field as it was.
GameIniOptions g_IniOptions;
// Owned here: RunnerLoadGame creates it, and FreeLoadedGame deletes it and sets it back to null.
IniFile* g_pOptionsIni = nullptr;

namespace {
// Cleared by a chunk tag that is neither read nor listed in kKnownTags. The walk goes on, but
// LoadGameChunks then returns false.
bool g_allKnown = true;
// Both header readers take INFO_FULLSCREEN out of the info flags while this is set, so it has to
// be set before the pre-scan to have its effect there.
bool g_inAWindow = false;
bool g_debugOutput = false;
CompiledGameLink* g_link = nullptr;
// True only while g_link was allocated by RunnerLoadGame. A link given through Runner_UseLink
// stays with its giver and is not freed here.
bool g_ownLink = false;
std::string g_gameFile;
// A writable copy of the whole file. It cannot be the caller's constant bytes, because linking
// writes variable and function ids, texture ids and renumbered opcodes into it. g_Load.file and
// the string table point into it, so they must be dropped before it is freed.
uint8_t* g_ownedData = nullptr;
uint32_t g_ownedSize = 0;

// The three hooks may be null. Without a global object maker LoadGameChunks allocates the object
// itself, without a texture maker each texture gets the id -1, and without a registration hook
// that step is left out.
TMakeGlobalObject g_makeGlobal = nullptr;
TTextureMaker g_textureMaker = nullptr;
TLoadHook g_registerBuiltins = nullptr;

// Bytes outside the printable range 32 to 126 become '?', so that a damaged tag can be put in a
// message. The bytes 'T', 'X', 0, 'R' give "TX?R", which then matches no reader.
std::string Tag(const uint8_t* p) {
    std::string t(reinterpret_cast<const char*>(p), 4);
    for (char& c : t)
        if ((unsigned char)c < 32 || (unsigned char)c > 126) c = '?';
    return t;
}

// Tags that belong to the format; those without an installed reader are skipped.
const char* const kKnownTags[] = {"GEN7", "GENL", "GEN8", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND",
                                  "PATH", "SCPT", "GLOB", "SHDR", "FONT", "TMLN", "OBJT", "ROOM", "EMBI", "TPAG",
                                  "TXTR", "CODE", "FUNC", "AUDO", "VARI", "STRG", "DAFL", "HELP", "RASP", "PSPS",
                                  "STAT"};
// Separates a chunk that is merely skipped from one that makes the load fail as unknown.
bool IsKnownTag(const std::string& t) {
    for (const char* k : kKnownTags)
        if (t == k) return true;
    return false;
}

// Walks the chunks of a FORM whose size was checked; calls f(tag, body offset, length) for each.
template <class F> bool WalkChunks(const DataView& file, F f) {
    // The first chunk head follows the 8 bytes of the FORM tag and its length. A head is again 8
    // bytes, a tag and a length, and the length does not count the head.
    uint32_t pos = 8;
    while (pos < file.size) {
        if (file.size - pos < 8)
            return Runner_Damaged("a chunk head at offset %u is cut off by the end of the file", pos);
        uint32_t length;
        file.U32(pos + 4, &length);
        // Compared by subtraction, since pos + 8 + length could wrap around 32 bits. In a file of
        // 150 bytes a chunk at offset 100 may claim at most 42. The callback can therefore rely on
        // its body lying inside the file.
        if (length > file.size - pos - 8)
            return Runner_Damaged("chunk %s at offset %u claims %u bytes but only %u remain", Tag(file.base + pos).c_str(),
                                  pos, length, file.size - pos - 8);
        // A false from the callback ends the walk at once. The walk adds no report of its own, so
        // the callback must have recorded the reason.
        if (!f(Tag(file.base + pos), pos + 8, length)) return false;
        // The next head is expected right behind the body, without any rounding; padding has to be
        // counted in the chunk's length.
        pos += 8 + length;
    }
    return true;
}

// The length in the header leaves out the first 8 bytes, so a file of 1000 bytes must claim
// exactly 992. Trailing bytes are refused just as a cut-off file is.
bool CheckForm(const uint8_t* data, uint32_t size) {
    if (!data || size < 8) return Runner_Damaged("the file is too short to be a game (%u bytes)", size);
    if (std::memcmp(data, "MROF", 4) == 0) return Runner_Damaged("the file is a FORM in big-endian byte order");
    if (std::memcmp(data, "FORM", 4) != 0) return Runner_Damaged("the file does not start with FORM");
    uint32_t length;
    std::memcpy(&length, data + 4, 4);
    // Added in 64 bits: a length near the 32-bit limit would otherwise wrap to a small number and
    // could match the file's size.
    if ((uint64_t)length + 8 != size)
        return Runner_Damaged("its FORM header claims %llu bytes but the file holds %u", (unsigned long long)length + 8,
                              size);
    return true;
}

// ---- chunk readers ----

// Walks the list a chunk starts with (a count, then that many 32-bit words): each(i, word) checks and takes one
// entry, returning false (after its damage report) to stop. A count that does not fit the chunk is damage.
template <class Each>
bool ForEachListWord(const DataView& file, uint32_t body, uint32_t length, const char* countDamage, Each each) {
    int32_t n;
    // List shows that all n words lie inside the chunk, which is why the result of the U32 below
    // needs no test. What a word points at is still unchecked and is the callback's business.
    if (!file.List(body, body + length, &n)) return Runner_Damaged("%s", countDamage);
    for (int32_t i = 0; i < n; ++i) {
        uint32_t word;
        file.U32(body + 4 + 4 * i, &word);
        if (!each(i, word)) return false;
    }
    return true;
}

// Records the file offset of each code entry after checking its head, name and bytecode range. It
// runs in the pre-scan, after the header, because the entry layout depends on g_Load.version. The
// bytecode itself is checked later by CheckBytecode.
bool ReadCodeChunk(const DataView& file, uint32_t body, uint32_t length) {
    g_Load.codePresent = true;
    g_Load.codeEntries.clear();
    return ForEachListWord(file, body, length, "CODE: the entry count does not fit the chunk",
                           [&](int32_t i, uint32_t entry) {
        uint32_t head = g_Load.version >= 15 ? 20 : 8;
        if (!file.In(entry, head)) return Runner_Damaged("CODE: entry %d at offset %u lies outside the file", i, entry);
        uint32_t nameOff, len;
        file.U32(entry, &nameOff);
        file.U32(entry + 4, &len);
        const char* name;
        if (!file.Text(nameOff, &name)) return Runner_Damaged("CODE: entry %d names a text outside the file", i);
        uint64_t start = entry + 8;
        if (g_Load.version >= 15) {
            // From version 15 the bytecode lies apart from its entry, at a signed distance counted
            // from the distance word itself. An entry at 1000 with a distance of -200 has its code
            // at 1000 + 12 - 200 = 812. Older entries have the code right behind their 8-byte
            // head.
            int32_t rel;
            file.I32(entry + 12, &rel);
            start = (int64_t)entry + 12 + rel;
        }
        // The sign is tested first: start is unsigned, so a place before the file would show up as
        // a huge number. With start within the file, the subtraction for the length cannot go
        // below zero.
        if ((int64_t)start < 0 || start > file.size || len > file.size - start)
            return Runner_Damaged("CODE: the bytecode of entry %d lies outside the file", i);
        g_Load.codeEntries.push_back(entry);
        return true;
    });
}

bool ReadStrings(const DataView& file, uint32_t body, uint32_t length) {
    g_Load.strings.clear();
    return ForEachListWord(file, body, length, "STRG: the string count does not fit the chunk",
                           [&](int32_t i, uint32_t off) {
        uint32_t len;
        // The offset points at the length word and the text follows it. A successful U32 means at
        // least 4 bytes lie there, so the subtraction does not wrap, and the test with >= leaves
        // room for the terminating zero. With 100 bytes and an offset of 90, the longest text is 5
        // bytes.
        if (!file.U32(off, &len) || len >= file.size - off - 4 || file.base[off + 4 + len] != 0)
            return Runner_Damaged("STRG: string %d at offset %u runs outside the file", i, off);
        g_Load.strings.push_back(off);
        return true;
    });
}

bool ReadGlobalInit(const DataView& file, uint32_t body, uint32_t length) {
    int32_t n;
    if (!file.List(body, body + length, &n)) return Runner_Damaged("GLOB: the entry count does not fit the chunk");
    // The count is known to be non-negative and to fit the chunk, so a damaged count cannot ask
    // for more memory than the chunk's own size justifies.
    g_Load.globalInit.resize(n);
    for (int32_t i = 0; i < n; ++i) file.I32(body + 4 + 4 * i, &g_Load.globalInit[i]);
    return true;
}

bool ReadTexturePages(const DataView& file, uint32_t body, uint32_t length) {
    g_Load.texturePages.clear();
    return ForEachListWord(file, body, length, "TPAG: the entry count does not fit the chunk",
                           [&](int32_t i, uint32_t off) {
        // An entry is used up to byte 22: its last field is the 16-bit texture index at offset 20,
        // which PrepareTextures checks and rewrites. The list has to be filled before TXTR is read
        // for that to happen.
        if (!file.In(off, 22)) return Runner_Damaged("TPAG: entry %d lies outside the file", i);
        g_Load.texturePages.push_back(off);
        return true;
    });
}

bool ReadTextureEntries(const DataView& file, uint32_t body, uint32_t length) {
    // The image offset is the last word of an entry in both layouts: at 8 of 12 bytes in a version
    // 2 file, at 4 of 8 bytes otherwise. IsVersion2 comes from the pre-scan.
    uint32_t entrySize = IsVersion2 ? 12 : 8;
    g_Load.textures.clear();
    return ForEachListWord(file, body, length, "TXTR: the entry count does not fit the chunk",
                           [&](int32_t i, uint32_t off) {
        uint32_t data;
        if (!file.In(off, entrySize)) return Runner_Damaged("TXTR: entry %d lies outside the file", i);
        file.U32(off + entrySize - 4, &data);
        if (data >= file.size) return Runner_Damaged("TXTR: the image of entry %d lies outside the file", i);
        g_Load.textures.push_back(off);
        return true;
    });
}

bool ReadLanguage(const DataView& file, uint32_t body, uint32_t length) {
    return Language_ReadChunk(file, body, length);
}

// Follows one occurrence chain and writes `value` into each operand word. V >= 15 keeps the top four bits and
// takes 28-bit distances; older files take 29-bit distances. `wholeWord` replaces the whole word (builtins).
// A name the game refers to that nothing defines: the load fails, unless this game was started by another one to
// return to, in which case the error is shown through the error display, the game end is requested and loading
// goes on (the game that started this one then takes over again).
bool UnresolvedName(const char* what, const char* name) {
    // True tells the caller to carry on with the negative id it has, false to give up. Callers
    // therefore test the id first and ask here only when the lookup failed.
    if (ReturnGamePending) {
        char text[512];
        std::snprintf(text, sizeof text, "Error on load\nUnable to find %s %s\n", what, name);
        Error_Display(text, false);
        g_GameEndRequested = true;
        return true;
    }
    return Runner_LoadFailed("Error on load\nUnable to find %s %s\n", what, name);
}

uint32_t g_patchBudget = 0; // occurrences left: every occurrence is a distinct 8-byte instruction of the file

// The occurrences of a name form a linked list inside the bytecode: the operand word, 4 bytes into
// each instruction, holds the distance to the next instruction using the same name. The distance
// has to be read before the id is written over it. With a count of 0 nothing is read, so `first`
// may then hold anything.
bool PatchChain(const DataView& file, uint32_t first, int32_t count, int32_t value, bool wholeWord, int distBits,
                const char* what, const char* name) {
    // The budget is shared by all names and is never refilled during a load, so chains that loop
    // back on themselves still end. A file of 8000 bytes allows 1000 occurrences in total. The
    // cast relies on LinkRecordName having refused negative counts.
    if ((uint32_t)count > g_patchBudget)
        return Runner_Damaged("%s: \"%s\" claims more occurrences (%d) than the file can hold", what, name, count);
    g_patchBudget -= (uint32_t)count;
    int64_t at = first;
    for (int32_t k = 0; k < count; ++k) {
        if (at < 0 || !file.In((uint32_t)at, 8))
            return Runner_Damaged("%s: occurrence %d of \"%s\" lies outside the file", what, k, name);
        uint32_t word;
        file.U32((uint32_t)at + 4, &word);
        // Shifting a 32-bit one by 32 places is undefined in C++, so the full-word case is kept
        // out of the shift here and in the sign extension below.
        uint32_t mask = distBits >= 32 ? 0xFFFFFFFFu : (1u << distBits) - 1;
        int32_t dist = (int32_t)(word & mask);
        if (distBits == 32) dist = (int32_t)word;
        // Extends the sign of a distance narrower than 32 bits, since the next occurrence may lie
        // earlier in the file. With 28 bits, 0x0FFFFFF8 is 268435448; less 268435456 that is -8,
        // one 8-byte instruction back.
        if (distBits < 32 && (dist & (1 << (distBits - 1)))) dist -= (1 << distBits);
        // A variable's operand keeps its top four bits and takes the id in the lower 28. The word
        // 0xA0000010 with the id 100005 becomes 0xA00186A5.
        uint32_t out = wholeWord ? (uint32_t)value : ((word & 0xF0000000u) | ((uint32_t)value & 0x0FFFFFFFu));
        std::memcpy(file.base + at + 4, &out, 4);
        // Distances count from the start of the instruction, not from its operand. After the last
        // occurrence the sum is still made but not looked at.
        at += dist;
    }
    return true;
}

// The name of a link record (a name, its occurrence count, its first occurrence); false after the damage report
// naming the chunk when the name lies outside the file or the count is negative.
bool LinkRecordName(const DataView& file, int32_t nameOff, int32_t count, const char* tag, const char** name) {
    if (!file.Text((uint32_t)nameOff, name) || !*name)
        return Runner_Damaged("%s: a record names a text outside the file", tag);
    if (count < 0) return Runner_Damaged("%s: \"%s\" has a negative occurrence count", tag, *name);
    return true;
}

// Fills in the ids of a compiled game's link record, whose tables each end with a null pointer. It
// runs after the chunk walk, because objects, sprites, rooms and the other resources can be found
// by name only once their chunks are read. A missing table is skipped.
bool ResolveLink() {
    if (!g_link) return true;
    if (g_link->variables)
        for (VariableReference** v = g_link->variables; *v; ++v) (*v)->id = Code_Variable_Find((*v)->name);
    if (g_link->builtins)
        for (BuiltinReference** b = g_link->builtins; *b; ++b) {
            int id;
            // The lookup's return value is not needed, as the id alone is tested: a negative one
            // means not found.
            Code_Function_Find((*b)->name, &id);
            (*b)->index = id;
            if (id < 0 && !UnresolvedName("function", (*b)->name)) return false;
            // Compiled code calls a builtin or an extension function by its index: a script of the game that takes
            // the name would make every such call do nothing.
            if (id >= Code_Function_Count() && id < FUNCTION_ID_EXTENSION_BASE)
                return Runner_LoadFailed("Error on load\nThe script %s has the name of a builtin function the game "
                                         "calls\n", (*b)->name);
        }
    if (g_link->resources)
        for (ResourceReference** r = g_link->resources; *r; ++r) {
            // Indexed by the resource kind, so its order has to follow the RESOURCE_ constants. An
            // unknown kind leaves through the default case before the table is used.
            static const char* const kKinds[] = {"object", "sprite", "font", "room", "script", "background"};
            const char* name = (*r)->name;
            int32_t index = -1;
            switch ((*r)->kind) {
            case RESOURCE_OBJECT: index = Object_Find(name); break;
            case RESOURCE_SPRITE: index = Sprite_Find(name); break;
            case RESOURCE_FONT: index = Font_Find(name); break;
            case RESOURCE_ROOM: index = Room_Find(name); break;
            case RESOURCE_SCRIPT: index = Script_Find(name); break;
            case RESOURCE_BACKGROUND: index = Background_Find(name); break;
            default: return Runner_Damaged("the link record names a resource of unknown kind %d", (*r)->kind);
            }
            (*r)->index = index;
            if (index < 0 && !UnresolvedName(kKinds[(*r)->kind], name)) return false;
        }
    return true;
}

// Sets up the variable tables when no VARI chunk has done so. Negative counts in the link record
// are taken as 0, and without a record the tables start with no globals and no instance variables.
void LinkRecordVariables() {
    int globals = 0, instances = 0;
    if (g_link) {
        globals = g_link->globalCount > 0 ? g_link->globalCount : 0;
        instances = g_link->instanceCount > 0 ? g_link->instanceCount : 0;
    }
    Code_Variable_Init(globals, instances, 0);
    if (!g_link || !g_link->variables) return;
    // The place in the table becomes the instance slot: the first name gets slot 0, the second
    // slot 1. The walk ends at the count or at the table's null, whichever comes first, so a count
    // larger than the table does no harm.
    int k = 0;
    for (VariableReference** v = g_link->variables; *v && k < instances; ++v, ++k)
        Code_Variable_Register((*v)->name, VARIABLE_SCOPE_INSTANCE, k);
    k = 0;
    for (VariableReference** v = g_link->variables; *v && k < globals; ++v, ++k) Code_Variable_AddGlobalName((*v)->name);
    // Only names whose id is still -1 are looked up among the builtin variables.
    for (VariableReference** v = g_link->variables; *v; ++v)
        if ((*v)->id == -1) (*v)->id = Code_Variable_FindBuiltin((*v)->name);
}

std::string Directory(const std::string& path) {
    size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? std::string() : path.substr(0, p);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff n = in.tellg();
    // Sizes are handled as 32-bit numbers from here on, so anything above 2 GB less one byte is
    // turned away as unreadable.
    if (n < 0 || n > 0x7FFFFFFF) return false;
    in.seekg(0);
    out->resize((size_t)n);
    // An empty file counts as read and gives an empty vector; refusing it is left to the checks on
    // the contents.
    return n == 0 || (bool)in.read(reinterpret_cast<char*>(out->data()), n);
}

bool FileExists(const std::string& path) { return Platform_Files::IsReadable(path.c_str()); }

bool LoadIntoMemory(const uint8_t* data, uint32_t size) {
    // Freeing the old copy first would destroy the source when the caller passes that very copy.
    // The comparison uses the old g_ownedSize, which is why Runner_ReadGameData updates the size
    // only after this call.
    if (data == g_ownedData && size == g_ownedSize) return true; // already ours (a reload of the same bytes)
    MemoryManager::Free(g_ownedData);
    // At least one byte is asked for, so that a given but empty file still has a buffer and is
    // reported as not being a FORM instead of as missing.
    g_ownedData = static_cast<uint8_t*>(MemoryManager::Alloc(size ? size : 1, "Runner_Load", __LINE__, false));
    if (size) std::memcpy(g_ownedData, data, size);
    return true;
}
} // namespace

// ---- public ----

const std::string& Runner_LoadError() { return g_DataFileError.text; }
bool Runner_LoadWasDamaged() { return g_DataFileError.damaged; }
bool Runner_AllChunksKnown() { return g_allKnown; }

void Runner_SetGlobalObjectMaker(TMakeGlobalObject f) { g_makeGlobal = f; }
void Runner_SetBuiltinRegistration(TLoadHook f) { g_registerBuiltins = f; }
void Runner_SetTextureMaker(TTextureMaker f) { g_textureMaker = f; }

// Makes a texture of each TXTR entry and then turns the texture-page entries from places in this
// chunk into texture ids. textureIds runs parallel to g_Load.textures, so it gets an element even
// where no texture was made.
bool PrepareTextures(const DataView& file, uint32_t body, uint32_t length) {
    if (!ReadTextureEntries(file, body, length)) return false;
    g_Load.textureIds.clear();
    for (uint32_t entry : g_Load.textures) {
        uint32_t flags = 0, data = 0;
        int32_t scale = 0;
        file.U32(entry, &flags);
        if (IsVersion2) {
            file.I32(entry + 4, &scale);
            file.U32(entry + 8, &data);
        } else {
            file.U32(entry + 4, &data);
        }
        // An entry gives no length for its image, so the maker is handed everything from the
        // image's start to the end of the file and has to find the end itself.
        int id = g_textureMaker ? g_textureMaker(file.base + data, file.size - data, flags & 1, scale) : -1;
        g_Load.textureIds.push_back(id);
    }
    // Texture-page entries name textures by their place in this chunk; they get the texture ids. An entry naming
    // a texture the file does not hold makes the file damaged.
    for (size_t k = 0; k < g_Load.texturePages.size(); ++k) {
        int16_t index;
        std::memcpy(&index, file.base + g_Load.texturePages[k] + 20, 2);
        if (index < 0 || (size_t)index >= g_Load.textureIds.size())
            return Runner_Damaged("TXTR: texture-page entry %zu names texture %d, but the file holds %zu", k, (int)index,
                                  g_Load.textureIds.size());
    }
    // Without a maker the ids are all -1; the page entries then keep their places in the chunk.
    if (!g_textureMaker) return true;
    for (uint32_t page : g_Load.texturePages) {
        int16_t index;
        std::memcpy(&index, file.base + page + 20, 2);
        // With the ids 10, 11 and 12, an entry naming texture 2 is rewritten to 12. The field no
        // longer holds a place afterwards, so a second pass over the same bytes would misread it.
        int16_t id = (int16_t)g_Load.textureIds[index];
        std::memcpy(file.base + page + 20, &id, 2);
    }
    return true;
}

// The texture pages' images start decoding on threads of their own while the window and the graphics device are
// made; PrepareTextures makes the textures from the same bytes. Only entries that lie whole inside the file are
// started; the chunk's checks and its damage reports stay with PrepareTextures.
static void DecodeTexturePagesAhead(uint8_t* data, uint32_t size) {
    // The decoders read straight from `data`, so it must be the copy that stays in memory.
    // FreeLoadedGame calls GR_Texture_DropDecodedAhead before freeing it.
    DataView file{data, size};
    uint32_t entrySize = IsVersion2 ? 12 : 8;
    for (uint32_t pos = 8; file.In(pos, 8);) {
        uint32_t length;
        file.U32(pos + 4, &length);
        // A chunk that does not fit simply ends the search without a report, since decoding ahead
        // is optional.
        if (!file.In(pos + 8, length)) return;
        int32_t n;
        if (std::memcmp(data + pos, "TXTR", 4) == 0 && length > 0 && file.List(pos + 8, pos + 8 + length, &n)) {
            for (int32_t i = 0; i < n; ++i) {
                uint32_t entry, at;
                // The words begin 12 bytes after the chunk's tag: 8 for the chunk head and 4 for
                // the entry count.
                file.U32(pos + 12 + 4 * (uint32_t)i, &entry);
                if (!file.In(entry, entrySize)) continue;
                file.U32(entry + entrySize - 4, &at);
                if (at < size) GR_Texture_DecodeAhead(data + at, size - at);
            }
        }
        pos += 8 + length;
    }
}

// The setting is kept for the header flags and passed on to the options as well. Call it before
// the game is read; flags already stored are not changed.
void Runner_SetInAWindow(bool on) {
    g_inAWindow = on;
    Options_SetInAWindow(on);
}
void Runner_SetDebugOutput(bool on) { g_debugOutput = on; }
// Loader traces go through the debug console, so that they reach the "-output" file and stay off standard output
// in a headless run, as every other console line does.
void Runner_DebugLine(const char* fmt, ...) {
    if (!g_debugOutput) return;
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // Passed as an argument of "%s" so that a percent sign in a path or name is not taken for a
    // format. The buffer cuts a trace off at 4095 characters.
    g_DebugConsole.Output("%s", text);
}

// A game that cannot run is shown to the user in a message box (which writes to standard output where no display
// can show one). Headless runs have nobody to click it: the text goes to standard output alone.
static void ShowRefusal(const char* text) {
    if (Platform_System::Headless()) {
        std::printf("%s\n", text);
        std::fflush(stdout);
        return;
    }
    Platform_ShowMessage(text);
}

// The "DEFAULT" section's Debug and Trace reach what "-debug" and "-trace" set: the debug overlay and the physics
// assertion hook, and the script-call trace (the interpreter takes it when it starts).
static void ApplyOptionsIni() {
    // The ini can only switch tracing and debugging on. A false or missing key leaves a switch
    // that is already set as it was.
    if (g_IniOptions.trace) g_Switches.trace = true;
    if (g_IniOptions.debug) {
        g_Switches.debug = true;
        g_Switches.debugOutputFlags = g_IniOptions.debugOutputFlags;
        g_DebugOverlayFlags = (uint32_t)g_IniOptions.debugOutputFlags;
        Physics_InstallAssertHandler();
    }
}

CompiledGameLink* Runner_Link() { return g_link; }
// Replaces the link record, freeing the old one only when the loader allocated it. The new record
// has to outlive its use here, as just the pointer is kept. Null takes the game's link away, and
// the scripts then no longer count as compiled.
void Runner_UseLink(CompiledGameLink* link) {
    if (g_ownLink) MemoryManager::Free(g_link);
    g_ownLink = false;
    g_link = link;
    Script_SetLink(link);
    Script_SetCompiledGame(link && link->functions);
}

// The offset of the room count, which moves back as versions add fields in front of it: a word at
// 100 from version 10, 8 bytes each at 104 and 112 from 11 and 12, a word at 120 from 13 and one
// at 124 from 14. A version 9 header has its rooms at 100, a version 14 header at 128.
uint32_t Runner_RoomOrderOffset(int v) {
    return v < 8 ? 36 : v <= 9 ? 100 : v == 10 ? 104 : v == 11 ? 112 : v == 12 ? 120 : v == 13 ? 124 : 128;
}

// The second reading of the header, during the chunk walk. PreScanGeneral has already taken the
// names and format switches; this one adds the id counters, the room order and the game speed.
bool ReadGameHeader(const DataView& file, uint32_t body, uint32_t length) {
    if (length < 2) return Runner_Damaged("the game header is too short (%u bytes)", length);
    int version = file.base[body + 1];
    uint32_t at = Runner_RoomOrderOffset(version);
    // Up to version 7 the room count ends at byte 40, but the fixed words reach byte 48, hence the
    // larger of the two. From version 8 the minimum is at least 104, which covers the words up to
    // byte 100 read below.
    if (length < std::max<uint32_t>(at + 4, 48)) return Runner_Damaged("the game header is too short (%u bytes)", length);
    auto word = [&](uint32_t rel) {
        int32_t v = 0;
        file.I32(body + rel, &v);
        return v;
    };
    g_Load.header = body;
    g_Load.version = version;
    g_Load.lastInstanceId = word(12);
    g_Load.lastTileId = word(16);
    g_InstanceIdCounter = g_Load.lastInstanceId; // new instances and tiles take ids above the stored ones
    g_TileIdCounter = g_Load.lastTileId;
    g_Load.gameId = word(20);
    for (int i = 0; i < 4; ++i) g_Load.headerWords[i] = word(24 + 4 * i);
    if (g_Load.version > 7) {
        g_Load.defaultWidth = word(60);
        g_Load.defaultHeight = word(64);
        g_Load.infoFlags = (uint32_t)word(68);
        if (g_inAWindow) g_Load.infoFlags &= ~INFO_FULLSCREEN;
        for (int i = 0; i < 7; ++i) g_Load.words72[i] = word(72 + 4 * i);
    }
    // The room order: a count then that many room indices.
    int32_t rooms = word(at);
    // The length check above keeps the subtraction from wrapping. With version 14 and a header of
    // 200 bytes, 200 - 128 - 4 leaves 68 bytes, so at most 17 rooms.
    if (rooms < 0 || (uint32_t)rooms > (length - at - 4) / 4)
        return Runner_Damaged("the header's room order (%d rooms) does not fit the header", rooms);
    g_Load.roomOrder.resize(rooms);
    for (int32_t i = 0; i < rooms; ++i) g_Load.roomOrder[i] = word(at + 4 + 4 * i);
    Room_LoadOrder(file.base + body, length);
    g_Load.headerRead = true;
    uint32_t after = at + 4 + 4 * (uint32_t)rooms;
    g_Load.hasGameSpeed = false;
    // The speed lies 40 bytes behind the room order. With version 14 and 3 rooms the order ends at
    // 128 + 4 + 12 = 144, so the speed is at 184 and the header needs 188 bytes. A shorter header
    // just has no speed. A stored value that is not finite sets the timer to 0, as FreeLoadedGame
    // does.
    if (IsVersion2 && g_Load.version >= 14 && length >= after + 44) {
        std::memcpy(&g_Load.gameSpeed, file.base + body + after + 40, 4);
        g_Load.hasGameSpeed = true;
        // The game speed paces a layer-format game's frames (and is what room_speed reads and sets there).
        FrameRateTimer_SetTarget(std::isfinite(g_Load.gameSpeed) ? (double)g_Load.gameSpeed : 0.0);
    }
    return true;
}

static bool PreScanGeneral(const DataView& file, uint32_t body, uint32_t length, bool gen7) {
    Runner_DebugLine("Get Header Information\n");
    // The version byte decides how long the header must be, so it is read before the length is
    // checked. A one-byte chunk counts as version 0 and is then refused for being shorter than 48
    // bytes.
    int version = length >= 2 ? file.base[body + 1] : 0;
    // The fields this version carries: up to its room order (at least the words through the major version).
    uint32_t need = std::max<uint32_t>(Runner_RoomOrderOffset(version) + 4, 48);
    if (length < need) return Runner_Damaged("the game header is too short (%u bytes)", length);
    auto word = [&](uint32_t rel) {
        int32_t v = 0;
        file.I32(body + rel, &v);
        return v;
    };
    g_Load.header = body;
    g_Load.debuggerDisabled = file.base[body] != 0;
    g_Load.version = file.base[body + 1];
    const char *config, *project, *display = nullptr;
    if (!file.Text((uint32_t)word(8), &config) || !file.Text((uint32_t)word(40), &project))
        return Runner_Damaged("the game header names a text outside the file");
    g_Load.configName = config ? config : "";
    g_Load.projectName = project ? project : "";
    g_Load.gameId = word(20);
    g_Load.majorVersion = word(44);
    g_Load.steamSupport = (word(68) & INFO_STEAM) != 0 || ReturnGamePending;
    if (g_Load.version >= 10 && !file.Text((uint32_t)word(100), &display))
        return Runner_Damaged("the game header names a text outside the file");
    g_Load.displayName = display;
    // Versions that do not carry these 64-bit fields get -1, which has all bits set.
    int64_t v104 = -1, mask = -1;
    if (g_Load.version >= 11) std::memcpy(&v104, file.base + body + 104, 8);
    if (g_Load.version >= 12) std::memcpy(&mask, file.base + body + 112, 8);
    g_Load.value104 = v104;
    g_Load.featureMask = mask;
    if (g_Load.version >= 13) g_Load.steamId = word(120);
    if (g_Load.version >= 14) g_Load.debuggerPort = word(124);
    if (g_Load.version > 7) {
        g_Load.defaultWidth = word(60);
        g_Load.defaultHeight = word(64);
        g_Load.infoFlags = (uint32_t)word(68);
        if (g_inAWindow) g_Load.infoFlags &= ~INFO_FULLSCREEN;
        // The runtime switch is taken here because LoadGameChunks and the bytecode limits depend
        // on it later. It follows the info flags only from version 8 on; older headers leave it
        // unchanged.
        ObjectRuntimeEnabled = (g_Load.infoFlags & INFO_OBJECT_RUNTIME) != 0;
    }
    // Has to be known before the VARI chunk is linked, which happens in a later walk of the same
    // pre-scan.
    g_Load.scopedVariables = g_Load.version >= 15;
    Code_Variable_SetScopedFormat(g_Load.scopedVariables);
    g_Load.formatId = gen7 ? 700 : 800;
    Runner_DebugLine("InitKXLFunctions\n");
    IsVersion2 = g_Load.majorVersion >= 2;
    // Registration comes after IsVersion2 and the object runtime switch are set, and before
    // variables and functions are looked up by name.
    if (g_registerBuiltins) g_registerBuiltins();
    return true;
}

// Registers or finds each variable the bytecode names and writes its id into all places that use
// it. From version 15 the chunk starts with three counts followed by records of 20 bytes with
// scope and id; older chunks are plain 12-byte records that have just a name and its occurrences.
bool LinkVariables(const DataView& file, uint32_t body, uint32_t length) {
    uint32_t end = body + length;
    if (g_Load.version >= 15) {
        if (length < 12) return Runner_Damaged("VARI: the chunk is too short");
        int32_t globals, instances, locals;
        file.I32(body, &globals);
        file.I32(body + 4, &instances);
        file.I32(body + 8, &locals);
        if (globals < 0 || instances < 0 || locals < 0 || globals > 0x100000 || instances > 0x100000)
            return Runner_Damaged("VARI: variable counts out of range");
        if (instances == 0) instances = 2;
        Code_Variable_Init(globals, instances, locals);
        Runner_DebugLine("got %d global variables\n", globals);
        Runner_DebugLine("got %d instance variables\n", instances);
        Runner_DebugLine("got %d local variables\n", locals);
        Code_Variable_Register("arguments", VARIABLE_SCOPE_INSTANCE, VARIABLE_SLOT_ARGUMENTS);
        // The remainder has to be zero, or the last record would be read beyond the chunk. A
        // length of 72 gives 60 / 20 = 3 records.
        if ((length - 12) % 20) return Runner_Damaged("VARI: the records do not fill the chunk");
        for (uint32_t at = body + 12; at < end; at += 20) {
            int32_t nameOff, kind, id, count, first;
            file.I32(at, &nameOff);
            file.I32(at + 4, &kind);
            file.I32(at + 8, &id);
            file.I32(at + 12, &count);
            file.I32(at + 16, &first);
            const char* name;
            if (!LinkRecordName(file, nameOff, count, "VARI", &name)) return false;
            int32_t var;
            // Handled before the range checks, which would refuse the negative id. "arguments"
            // gets its reserved slot again; other such names are registered for any scope.
            if (id == -6) {
                if (std::strcmp(name, "arguments") == 0)
                    var = Code_Variable_Register(name, VARIABLE_SCOPE_INSTANCE, VARIABLE_SLOT_ARGUMENTS);
                else
                    var = Code_Variable_Register(name, VARIABLE_SCOPE_ANY, VARIABLE_SCOPE_ANY);
            } else {
                // Globals and instance variables are held to the same limit as the counts above,
                // with the reserved arguments slot as the one exception. The last check applies to
                // the remaining kinds too.
                if (kind == VARIABLE_SCOPE_GLOBAL && (id < 0 || id >= 0x100000))
                    return Runner_Damaged("VARI: global \"%s\" has the index %d", name, id);
                if (kind == VARIABLE_SCOPE_INSTANCE && (id < 0 || id >= 0x100000) && id != VARIABLE_SLOT_ARGUMENTS)
                    return Runner_Damaged("VARI: instance variable \"%s\" has the slot %d", name, id);
                // Every id must fit the 28 bits of an operand once 100000 is added.
                if (id < 0 || id > VARIABLE_SLOT_ARGUMENTS)
                    return Runner_Damaged("VARI: \"%s\" has the id %d", name, id);
                var = Code_Variable_Register(name, kind, id);
            }
            if (var < 0 && !UnresolvedName("variable", name)) return false;
            if (!PatchChain(file, (uint32_t)first, count, var, false, 28, "VARI", name)) return false;
        }
    } else {
        if (length % 12) return Runner_Damaged("VARI: the records do not fill the chunk");
        for (uint32_t at = body; at < end; at += 12) {
            int32_t nameOff, count, first;
            file.I32(at, &nameOff);
            file.I32(at + 4, &count);
            file.I32(at + 8, &first);
            const char* name;
            if (!LinkRecordName(file, nameOff, count, "VARI", &name)) return false;
            // These records carry no scope or id, so the name is all there is to go by.
            int var = Code_Variable_Find(name);
            if (var < 0 && !UnresolvedName("variable", name)) return false;
            if (!PatchChain(file, (uint32_t)first, count, var, false, 29, "VARI", name)) return false;
        }
    }
    return true;
}

// Writes the index of each function into the calls that name it. The whole 32-bit operand is
// replaced, and for that reason the chain distances here use all 32 bits too.
bool LinkBuiltins(const DataView& file, uint32_t body, uint32_t length) {
    uint32_t end = body + length;
    uint32_t at = body, recordsEnd = end;
    if (g_Load.version >= 15) {
        int32_t n;
        // I32 sets n to 0 when the word is outside the file, and the length is tested before 4 is
        // taken from it, so the division works on a true remainder.
        if (!file.I32(body, &n) || length < 4 || n < 0 || (uint32_t)n > (length - 4) / 12)
            return Runner_Damaged("FUNC: the record count does not fit the chunk");
        at = body + 4;
        // What lies behind the counted records belongs to the local-variable tables. With 3
        // records in a chunk of 60 bytes the records end at 4 + 36 = 40, and 20 bytes of tables
        // remain.
        recordsEnd = at + 12 * (uint32_t)n;
    } else if (length % 12) {
        return Runner_Damaged("FUNC: the records do not fill the chunk");
    }
    for (; at < recordsEnd; at += 12) {
        int32_t nameOff, count, first;
        file.I32(at, &nameOff);
        file.I32(at + 4, &count);
        file.I32(at + 8, &first);
        const char* name;
        if (!LinkRecordName(file, nameOff, count, "FUNC", &name)) return false;
        int id;
        if ((!Code_Function_Find(name, &id) || id < 0) && !UnresolvedName("function", name)) return false;
        if (!PatchChain(file, (uint32_t)first, count, id, true, 32, "FUNC", name)) return false;
    }
    if (g_Load.version >= 15 && recordsEnd < end) {
        if (!Code_Variable_LoadLocals(file.base, file.size, recordsEnd, end))
            return Runner_Damaged("FUNC: the local-variable tables run outside the chunk");
    }
    return true;
}

bool FixUpCode(const DataView& file, uint32_t, uint32_t) {
    // Older bytecode uses the older opcode numbering: every entry is renumbered once, in place.
    if (g_Load.version >= 15) return true;
    // Uses the entry list made by the pre-scan. In these versions the bytecode begins right behind
    // the 8-byte entry head.
    for (size_t i = 0; i < g_Load.codeEntries.size(); ++i) {
        uint32_t entry = g_Load.codeEntries[i], len;
        file.U32(entry + 4, &len);
        if (!VM_RenumberOldCode(file.base + entry + 8, (int32_t)len))
            return Runner_Damaged("CODE: the bytecode of entry %d does not end on an instruction", (int)i);
    }
    return true;
}

namespace {
// Skips the length word in front of the text. The index is not checked here: it has to be below
// the count given to VM_SetStringTable along with this function. The pointer lasts only as long as
// the loaded data.
const char* LoadedString(int32_t index) {
    return reinterpret_cast<const char*>(g_Load.file.base + g_Load.strings[(size_t)index] + 4);
}

// Every piece of bytecode is checked before the game runs: entries sharing one bytecode are checked together,
// entered at each of their code offsets.
bool CheckBytecode() {
    // The limits are taken from the finished tables, so this has to run after all chunks are read
    // and the builtins and extensions are registered. The extension limit is the largest id plus
    // one, an exclusive bound like the counts.
    VMLimits limits;
    limits.strings = (int32_t)g_Load.strings.size();
    limits.builtins = Code_Function_Count();
    limits.builtinVariables = BuiltinVariable_Count();
    limits.scripts = Script_Count();
    limits.extensionIds = Extension_LargestId() + 1;
    limits.objectRuntime = ObjectRuntimeEnabled;
    VM_SetLimits(limits);
    const DataView& file = g_Load.file;
    // One stretch of bytecode with the entries that start somewhere inside it. `first` is the
    // number of the first code entry that uses it, kept so that an error can name it.
    struct Blob {
        uint32_t start, length;
        uint16_t locals;
        std::vector<int32_t> entries;
        int first;
    };
    std::vector<Blob> blobs;
    for (size_t i = 0; i < g_Load.codeEntries.size(); ++i) {
        uint32_t entry = g_Load.codeEntries[i], length;
        file.U32(entry + 4, &length);
        uint32_t start = entry + 8;
        int32_t offset = 0;
        uint16_t locals = 0;
        if (g_Load.version >= 15) {
            int32_t rel;
            file.I32(entry + 12, &rel);
            file.I32(entry + 16, &offset);
            std::memcpy(&locals, file.base + entry + 8, 2);
            int64_t at = (int64_t)entry + 12 + rel;
            if (at < 0 || at > file.size) return Runner_Damaged("CODE: the bytecode of entry %d lies outside the file", (int)i);
            start = (uint32_t)at;
        }
        // The header read with the chunks decides the entry layout: check the bytecode again against it.
        if (!file.In(entry, g_Load.version >= 15 ? 20 : 8) || start > file.size || length > file.size - start)
            return Runner_Damaged("CODE: the bytecode of entry %d lies outside the file", (int)i);
        Blob* b = nullptr;
        // Entries share a stretch only if both start and length agree. Two entries at 5000 with
        // length 400, offsets 0 and 120 and 2 and 5 locals become one stretch, entered at 0 and
        // 120 and checked with 5 locals.
        for (Blob& x : blobs)
            if (x.start == start && x.length == length) b = &x;
        if (!b) {
            blobs.push_back(Blob{start, length, locals, {}, (int)i});
            b = &blobs.back();
        }
        // The largest local count among the sharing entries is used, since the stretch is checked
        // just once for all of them.
        b->locals = std::max(b->locals, locals);
        b->entries.push_back(offset);
    }
    for (const Blob& b : blobs) {
        VMBuffer check(file.base + b.start, (int32_t)b.length, b.locals, 0);
        if (!check.Predecode(b.entries.data(), (int)b.entries.size())) {
            uint32_t nameOff;
            const char* name = nullptr;
            file.U32(g_Load.codeEntries[(size_t)b.first] + 0, &nameOff);
            file.Text(nameOff, &name);
            return Runner_Damaged("CODE: the bytecode of %s is malformed %s", name ? name : "?", check.Error().c_str());
        }
    }
    return true;
}
} // namespace

// Walks the file three times, because chunks may come in any order: first the header for the
// version, then code and strings, and last the variables, whose linking needs the version and the
// registered builtins. It changes the data, as linking writes ids into the bytecode. Empty chunks
// are passed over, so an empty CODE chunk leaves codePresent false.
bool PreScanHeader(uint8_t* data, uint32_t size) {
    if (!CheckForm(data, size)) return false;
    g_Load.file.base = data;
    g_Load.file.size = size;
    g_Load.loadSize = size + 128;
    g_Load.codePresent = false;
    g_Load.codeEntries.clear();
    g_Load.strings.clear();
    g_patchBudget = size / 8;
    bool sawHeader = false;
    // Headers first: the version decides how the other chunks are read.
    bool ok = WalkChunks(g_Load.file, [&](const std::string& tag, uint32_t body, uint32_t length) {
        if (length == 0) return true;
        if (tag == "GEN7" || tag == "GEN8" || tag == "GENL") {
            sawHeader = true;
            return PreScanGeneral(g_Load.file, body, length, tag != "GEN8");
        }
        return true;
    });
    if (!ok) return false;
    if (!sawHeader) return Runner_Damaged("the file has no game header");
    return WalkChunks(g_Load.file, [&](const std::string& tag, uint32_t body, uint32_t length) {
        if (length == 0) return true;
        if (tag == "CODE") {
            Runner_DebugLine("Code_Load()\n");
            return ReadCodeChunk(g_Load.file, body, length);
        }
        if (tag == "STRG") {
            Runner_DebugLine("ID_STRG\n");
            return ReadStrings(g_Load.file, body, length);
        }
        return true;
    }) && WalkChunks(g_Load.file, [&](const std::string& tag, uint32_t body, uint32_t length) {
        if (length == 0 || tag != "VARI") return true;
        Runner_DebugLine("VARI_Load()\n");
        // A non-zero offset also tells LoadGameChunks that the variables are registered already
        // and must not be set up again.
        g_Load.variables = body;
        g_Load.variablesLength = length;
        g_Load.variableRecordCount = (int)(length / 4);
        return LinkVariables(g_Load.file, body, length);
    });
}

// What the game's options (its OPTN chunk, or their defaults without one) set for the run: the instance collision
// tree and how boxes round while it is used, every runtime error fatal, and the window's colour.
static void ApplyGameOptions() {
    g_GameOptionFlags = (g_Options.collisionTree ? OPTION_COLLISION_TREE : 0u) |
                        (g_Options.roundBoundingBoxes ? OPTION_BOX_ROUND : 0u);
    g_AllErrorsFatal = g_Options.fatalErrors;
    GR_Window_SetColour(g_Options.windowColour);
}

// Reads all chunks into their modules and then settles what needs more than one of them. The
// resets and the global object come before the test for null data, so a call without data still
// leaves a clean state behind, though it returns false.
bool LoadGameChunks(uint8_t* data, uint32_t size) {
    Runner_InstallDefaultReaders();
    Runner_DebugLine("initialise everything!\n");
    Script_ClearForLoad();
    Options_Reset();
    Language_Reset();
    g_Load.globalInit.clear();
    g_Load.texturePages.clear();
    g_Load.textures.clear();
    g_Load.textureIds.clear();
    for (TLoadHook h : DataFile_ResetHooks()) h();
    // The compiled game's variables come from its link record; a bytecode game's from the VARI chunk (pre-scan).
    bool prescannedVariables = g_Load.variables != 0 && data == g_Load.file.base;
    if ((g_link && g_link->variables) || !prescannedVariables) LinkRecordVariables();
    // The object must have room for whichever numbering is larger. With 120 globals, 80 instance
    // variables and a link record of 100 and 150, it gets 150 slots.
    int slots = std::max(Code_Variable_GlobalCount(), Code_Variable_InstanceCount());
    if (g_link) slots = std::max(slots, std::max(g_link->globalCount, g_link->instanceCount));
    g_DefaultObjectSlotCount = slots;
    g_InstanceVariableSlots = slots; // instance variables are numbered after the globals
    if (g_makeGlobal) g_makeGlobal(slots);
    else if (!g_pGlobalObject) g_pGlobalObject = QNObjectBase_Alloc(slots, VALUE_UNSET, true);
    if (!data) return false;
    if (!CheckForm(data, size)) return false;
    DataView file{data, size};
    g_allKnown = true;
    bool ok = WalkChunks(file, [&](const std::string& tag, uint32_t body, uint32_t length) {
        Runner_DebugLine("Process Chunk: %s   %u\n", tag.c_str(), length);
        if (length == 0) return true;
        // An installed reader goes before the ones built in below, so a module can take over a
        // chunk by registering its tag.
        auto it = DataFile_Readers().find(tag);
        if (it != DataFile_Readers().end()) return it->second(file, body, length);
        if (tag == "GEN7" || tag == "GEN8" || tag == "GENL") return ReadGameHeader(file, body, length);
        if (tag == "OPTN") return Options_ChunkReader(file, body, length);
        if (tag == "LANG") return ReadLanguage(file, body, length);
        if (tag == "SCPT") return Script_Load(file, body, length);
        if (tag == "GLOB") return ReadGlobalInit(file, body, length);
        if (tag == "TPAG") return ReadTexturePages(file, body, length);
        if (tag == "TXTR") return PrepareTextures(file, body, length);
        if (tag == "CODE") return FixUpCode(file, body, length);
        if (tag == "FUNC") return LinkBuiltins(file, body, length);
        if (IsKnownTag(tag)) return true;
        // The body starts 8 bytes after the tag, so body - 8 is the tag itself.
        int32_t number; // the tag read as a little-endian number, signed
        std::memcpy(&number, file.base + body - 8, 4);
        g_MainConsole.Output("unknown Chunk %s:%d\n", tag.c_str(), number);
        // Reading goes on after an unknown chunk, so that one load lists all of them on the
        // console; the result is still false at the end.
        g_allKnown = false;
        return true;
    });
    if (!ok) return false;
    ApplyGameOptions();
    // Every script's code index must name code that exists.
    for (int i = 0; i < Script_Count(); ++i) {
        CScript* s = Script_Get(i);
        if (!s) continue;
        if (Script_IsCompiledGame() && (s->m_CodeIndex < 0 || !g_link || s->m_CodeIndex >= g_link->functionCount))
            return Runner_Damaged("script \"%s\" names function %d of %d", s->m_pName ? s->m_pName : "",
                                  s->m_CodeIndex, g_link ? g_link->functionCount : 0);
    }
    if (!ResolveLink()) return false;
    if (ObjectRuntimeEnabled) {
        // The prototypes' members take their keys from the member names, which are registered with the
        // game's variables: they are made once those are known.
        JS_InitPrototypes();
        JS_InitGlobalObject();
        JS_CreateResourceObject();
    }
    VM_SetStringTable(LoadedString, (int32_t)g_Load.strings.size());
    // Comes last because it needs the complete tables and the patched operands. A compiled game
    // calls its functions through the link record, so its bytecode is not checked.
    if (g_Load.codePresent && !Script_IsCompiledGame() && !CheckBytecode()) return false;
    return g_allKnown;
}

// Runs the preparation steps in a fixed order and stops at the first that fails, with its message
// as the load error. A step without a function, because no module installed one, leaves just its
// trace line.
bool PrepareLoadedGame() {
    Runner_DebugLine("PrepareGame()\n");
    struct Step {
        const char* line;
        TPrepareStep f;
        const char* failure;
    };
    const Step steps[] = {
        {"Extension_Prepare() \n", DataFile_PrepareStep(PREPARE_EXTENSIONS), "Failed to prepare extension packages."},
        {"Code_Constant_Prepare() \n", Code_Constant_Prepare, "Failed to define the constants."},
        {"Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts."},
        {"TimeLine_Prepare() \n", DataFile_PrepareStep(PREPARE_TIMELINES), "Failed to compile the actions in the time lines."},
        {"Object_Prepare() \n", DataFile_PrepareStep(PREPARE_OBJECTS), "Failed to compile the actions in the objects."},
        {"Room_Prepare() \n", nullptr, nullptr},
        {"Sound_Prepare() \n", DataFile_PrepareStep(PREPARE_SOUNDS), "Failed to prepare the sounds."},
    };
    for (const Step& s : steps) {
        Runner_DebugLine("%s", s.line);
        if (s.f && !s.f()) return Runner_LoadFailed("%s", s.failure);
    }
    Runner_DebugLine("InitGraphics() \n");
    Runner_DebugLine("Finished PrepareGame() \n");
    return true;
}

// Returns the loader to its state without a game. Whatever reads or points into the data is
// released or reset first, the data is freed after that, and the link record and debug data
// follow. It may be called after a load that failed halfway.
void FreeLoadedGame() {
    // The game speed its header or its scripts set paces this game alone: the next game starts without one.
    FrameRateTimer_SetTarget(0);
    Script_Free();
    TimeLine_Free();
    Path_Free();
    // From here on GameData_Contains answers false for any pointer.
    g_Load.file = DataView();
    // The entry lists are offsets into the data just freed: code made from now on has no bytecode to read.
    g_Load.codePresent = false;
    g_Load.codeEntries.clear();
    g_Load.strings.clear();
    VM_SetStringTable(nullptr, 0);
    g_Load.texturePages.clear();
    g_Load.textures.clear();
    GR_Texture_DropDecodedAhead(); // they read the data
    // The embedded images lie in the data: the particle shapes go back to the built-in ones.
    GR_EmbeddedImages_Clear();
    Particle_InitShapes();
    MemoryManager::Free(g_ownedData);
    g_ownedData = nullptr;
    g_ownedSize = 0;
    if (g_ownLink) MemoryManager::Free(g_link);
    g_link = nullptr;
    g_ownLink = false;
    Script_SetLink(nullptr);
    g_Load.debugData.clear();
    g_Load.debugInfo = g_Load.debugScripts = g_Load.debugInstances = 0;
    delete g_pOptionsIni;
    g_pOptionsIni = nullptr;
}

// Tells pointers into the loaded file from memory allocated elsewhere. The end is exclusive, and
// without a loaded file the answer is false.
bool GameData_Contains(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    const DataView& f = g_Load.file;
    return f.base && b >= f.base && b < f.base + f.size;
}

// Takes the bytes over and starts a new load state; nothing of the contents is interpreted yet.
// Runner_PreScan has to follow before the chunks can be loaded.
bool Runner_ReadGameData(const uint8_t* data, uint32_t size) {
    g_DataFileError.text.clear();
    g_DataFileError.damaged = false;
    uint8_t* base = nullptr;
    if (data) {
        LoadIntoMemory(data, size);
        base = g_ownedData;
    }
    g_ownedSize = data ? size : 0;
    // A fresh load state; the paths stay (they were chosen before the data was read).
    GameLoadState fresh;
    fresh.gamePath = g_Load.gamePath;
    fresh.gameDir = g_Load.gameDir;
    fresh.optionsPath = g_Load.optionsPath;
    fresh.debugPath = g_Load.debugPath;
    // The debug file is read before the game, so its bytes and chunk offsets have to be carried
    // across. The offsets count from the start of the vector and remain right after the move.
    fresh.debugData = std::move(g_Load.debugData);
    fresh.debugInfo = g_Load.debugInfo;
    fresh.debugScripts = g_Load.debugScripts;
    fresh.debugInstances = g_Load.debugInstances;
    fresh.embedded = g_Load.embedded;
    g_Load = std::move(fresh);
    if (!base) return Runner_LoadFailed("Unable to find game!!: %s", g_Load.gamePath.c_str());
    // Looks at the tag alone. The reversed tag is let through on purpose of the message: CheckForm
    // refuses it in the pre-scan and names the byte order as the reason.
    if (!(size >= 4 && (std::memcmp(base, "FORM", 4) == 0 || std::memcmp(base, "MROF", 4) == 0)))
        return Runner_Damaged("the file does not start with FORM");
    return true;
}

bool Runner_PreScan() {
    if (!g_ownedData) return Runner_LoadFailed("Unable to find game!!: %s", g_Load.gamePath.c_str());
    return PreScanHeader(g_ownedData, g_ownedSize);
}

bool Runner_LoadChunks() {
    if (!g_ownedData) return Runner_LoadFailed("Unable to find game!!: %s", g_Load.gamePath.c_str());
    bool ok = LoadGameChunks(g_ownedData, g_ownedSize);
    // A damage report already says what is wrong and is kept. An unknown chunk records no reason
    // at all, so it gets this general one.
    if (!ok && !g_DataFileError.damaged) return Runner_LoadFailed("Failed to load the game\n");
    return ok;
}

bool Runner_PrepareGame() {
    Runner_DebugLine("LoadGameData()\n");
    return Runner_LoadChunks() && PrepareLoadedGame();
}

// Does the whole load except the prepare steps, which Runner_PrepareGame adds. Each part runs only
// if the one before it succeeded.
bool Runner_LoadFromMemory(const uint8_t* data, uint32_t size) {
    return Runner_ReadGameData(data, size) && Runner_PreScan() && Runner_LoadChunks();
}

// Keeps a copy of the debug file and notes where its three chunks begin. An offset of 0 means the
// chunk is missing; it cannot be a real one, as the first body lies at 16.
bool ReadDebugFile(const uint8_t* data, uint32_t size) {
    g_DataFileError.text.clear();
    g_DataFileError.damaged = false;
    g_Load.debugData.assign(data, data + size);
    g_Load.debugInfo = g_Load.debugScripts = g_Load.debugInstances = 0;
    DataView file{g_Load.debugData.data(), size};
    uint32_t length;
    // The size is tested first, since the tag and the length word need 8 bytes. The sum is 64 bits
    // wide for the same reason as in CheckForm.
    bool ok = size >= 8 && std::memcmp(data, "FORM", 4) == 0 && file.U32(4, &length) && (uint64_t)length + 8 == size;
    if (!ok) return Runner_LoadFailed("The game's debug file is damaged: it is not a whole FORM");
    ok = WalkChunks(file, [&](const std::string& tag, uint32_t body, uint32_t len) {
        if (tag == "DBGI") g_Load.debugInfo = body;
        else if (tag == "SCPT") g_Load.debugScripts = body;
        else if (tag == "INST") g_Load.debugInstances = body;
        else Runner_DebugLine("debug chunk %s\n", tag.c_str());
        return true;
    });
    if (!ok) {
        const std::string prefix = "The game file is damaged: ";
        // WalkChunks reports damage in the words used for the game file. If the text starts with
        // that prefix it is cut off, so the message names the debug file and keeps the detail.
        g_DataFileError.text = "The game's debug file is damaged: " + g_DataFileError.text.substr(g_DataFileError.text.rfind(prefix, 0) == 0 ? prefix.size() : 0);
    }
    return ok;
}

void ReadOptionsIni(const IniFile& ini) {
    // A missing key changes nothing. "True" and "False" must be written exactly so; other text is
    // read as a number, so "1" is true while "yes" and even "true" give 0 and are false.
    auto flag = [&](const char* key, bool* out) {
        const IniFile::Key* k = ini.FindKey("DEFAULT", key);
        if (!k) return;
        if (k->value == "True") *out = true;
        else if (k->value == "False") *out = false;
        else *out = std::strtol(k->value.c_str(), nullptr, 10) != 0;
    };
    flag("OrientLandscape", &g_IniOptions.orientLandscape);
    flag("OrientLandscapeFlipped", &g_IniOptions.orientLandscapeFlipped);
    flag("OrientPortrait", &g_IniOptions.orientPortrait);
    flag("OrientPortraitFlipped", &g_IniOptions.orientPortraitFlipped);
    if (ini.FindKey("DEFAULT", "Debug")) {
        g_IniOptions.debug = ini.ReadInt("DEFAULT", "Debug", 0) != 0;
        // Switching Debug on also selects the output flags; Debug=0 leaves them as they were.
        if (g_IniOptions.debug) g_IniOptions.debugOutputFlags = 2;
    }
    if (ini.FindKey("DEFAULT", "Trace")) g_IniOptions.trace = ini.ReadInt("DEFAULT", "Trace", 0) != 0;
}

void Runner_SetGameFile(const std::string& path) { g_gameFile = path; }

// Looks for data.win beside the runner, or in the current folder if the runner's path names none.
// An empty result means there is no readable file.
std::string Runner_DefaultGameFile() {
    std::string dir = Directory(GetRunnerPath());
    std::string path = (dir.empty() ? std::string(".") : dir) + "/data.win";
    return FileExists(path) ? path : std::string();
}

// Chooses where the game comes from, reads its options and debug file, takes its bytes over and
// pre-scans them. The chunks are left to Runner_PrepareGame, which runs later. On false the reason
// has already been shown to the user.
bool RunnerLoadGame() {
    Runner_DebugLine("RunnerLoadGame: %s\n", g_gameFile.c_str());
    if (!g_link) {
        g_link = static_cast<CompiledGameLink*>(MemoryManager::Alloc(sizeof(CompiledGameLink), "Runner_Load", __LINE__, true));
        g_ownLink = true;
        CompiledGame_FillLink(g_link);
        Script_SetLink(g_link);
        Script_SetCompiledGame(g_link->functions != nullptr);
    }
    std::string path;
    if (g_link->data) {
        // Data built into the program goes before a named file. The runner's own path then stands
        // for the game's, so the options and debug files are looked for beside the program.
        path = GetRunnerPath();
    } else if (!g_gameFile.empty()) {
        path = g_gameFile;
        Runner_DebugLine("RunnerLoadGame() - %s\n", path.c_str());
    } else if (!Platform_System::Headless() && !(path = Platform_PickGameFile()).empty()) {
        // No game named and none built in: the user picks one (a cancelled dialog ends the run).
        g_gameFile = path;
        Runner_DebugLine("RunnerLoadGame() - %s\n", path.c_str());
    } else {
        Runner_TellGameNotFound(g_gameFile);
        return false;
    }
    g_Load.gamePath = path;
    g_Load.gameDir = Directory(path);
    g_MainConsole.Output("QNG Game launching. Game file: %s\n", path.c_str());
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) slash = path.find_last_of('\\');
    g_Load.optionsPath = (slash == std::string::npos ? std::string() : path.substr(0, slash)) + "/options.ini";
    Runner_DebugLine("Checking if INIFile exists at %s\n", g_Load.optionsPath.c_str());
    std::vector<uint8_t> iniText;
    if (FileExists(g_Load.optionsPath) && ReadWholeFile(g_Load.optionsPath, &iniText)) {
        Runner_DebugLine("INIFile %s Exists, loading....\n", g_Load.optionsPath.c_str());
        // While another game waits to be returned to, options that are already loaded stay in
        // force and are applied again; otherwise the new file replaces them.
        if (!(ReturnGamePending && g_pOptionsIni)) {
            delete g_pOptionsIni;
            g_pOptionsIni = new IniFile();
            g_pOptionsIni->OpenFromText(reinterpret_cast<const char*>(iniText.data()), iniText.size());
        }
        ReadOptionsIni(*g_pOptionsIni);
        ApplyOptionsIni();
    }
    size_t dot = path.find_last_of('.');
    // The extension is swapped: "games/demo.win" looks for "games/demo.qndebug".
    g_Load.debugPath = (dot == std::string::npos ? path : path.substr(0, dot)) + ".qndebug";
    if (FileExists(g_Load.debugPath)) {
        std::vector<uint8_t> debug;
        // A debug file is optional, and one that cannot be read is passed over. One that is read
        // but damaged ends the load.
        if (ReadWholeFile(g_Load.debugPath, &debug) && !ReadDebugFile(debug.data(), (uint32_t)debug.size())) {
            Runner_ReportLoadError();
            return false;
        }
    }
    Runner_DebugLine("Reading File %s\n", path.c_str());
    bool ok;
    if (g_link->data) {
        // Set before the call below, which copies it into the fresh load state.
        g_Load.embedded = true;
        ok = Runner_ReadGameData(g_link->data, g_link->dataSize);
    } else {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, &bytes)) {
            g_ErrorConsole.Output("FAILED to load File %s\n", path.c_str());
            Runner_TellGameNotFound(path);
            return false;
        }
        Runner_DebugLine("Loaded File %s(%d)\n", path.c_str(), (int)bytes.size());
        // The vector ends with this block; that is fine because Runner_ReadGameData makes its own
        // copy.
        ok = Runner_ReadGameData(bytes.data(), (uint32_t)bytes.size());
    }
    // The "Get Resolution" step: the header and the tables every later chunk needs. A refused file ends here.
    if (!ok || !Runner_PreScan()) {
        Runner_ReportLoadError();
        return false;
    }
    // Waits for the pre-scan, which sets the entry size through IsVersion2 and turns bad files
    // away. The owned copy is passed, since the decoding goes on after this function has returned.
    DecodeTexturePagesAhead(g_ownedData, g_ownedSize);
    return true;
}

void Runner_TellGameNotFound(const std::string& path) { ShowRefusal(("Unable to find game!!: " + path).c_str()); }

// Shows the reason and then clears away what was loaded, in that order, because `text` points into
// the stored error. After it no game data is held, so loading has to begin again with
// RunnerLoadGame or Runner_ReadGameData.
void Runner_ReportLoadError() {
    // On standard error for scripts and logs, and in a message box for a person (headless runs have none).
    const char* text = g_DataFileError.text.empty() ? "Failed to load the game" : g_DataFileError.text.c_str();
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    if (!Platform_System::Headless()) Platform_ShowMessage(text);
    Script_ClearForLoad();
    FreeLoadedGame();
}
