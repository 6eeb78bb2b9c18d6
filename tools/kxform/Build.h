// The game build: a manifest and the scanned compiled units become the data file (chunk by chunk, each chunk
// written by its module) and the link unit of the program.
#pragma once
#include "Form_Writer.h"
#include "Manifest.h"
#include "Scan.h"
#include <map>
#include <memory>
#include <string>
#include <vector>

struct BuildContext;

// One chunk of the data file. A module reads the manifest directives it owns, then writes its chunk's body.
class ChunkModule {
public:
    virtual ~ChunkModule() = default;
    virtual const char* Tag() const = 0;
    // True when the directive belongs to this module (errors are thrown as BuildError).
    virtual bool Directive(BuildContext& ctx, const ::Directive& d) { return false; }
    // Called once after every directive was read, before any chunk is written.
    virtual void Finish(BuildContext& ctx) {}
    virtual void Write(BuildContext& ctx, FormWriter& w) = 0;
};

// Chunk tags in file order. A tag without a module is written as an empty chunk; STRG (the string pool) is last.
extern const char* const kChunkOrder[];
extern const size_t kChunkOrderCount;
// Every module, one per tag; the list lives in Build_Modules.cpp.
std::vector<std::unique_ptr<ChunkModule>> MakeChunkModules();

// Images placed on texture pages by the packer (sprite frames, backgrounds, font sheets). A module adds its images
// while it reads its directives and keeps the numbers Add returns; when it writes its chunk it refers to an image's
// page entry with WriteEntryRef (patched in when the TPAG chunk is written). Pixels are 0xAARRGGBB words.
struct PackImage {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool trim = true; // transparent borders are left off the page (the entry keeps the frame size)
};
struct TexturePacker {
    std::vector<PackImage> images;
    std::vector<std::pair<uint32_t, int>> refs; // (file position, image)
    int Add(PackImage image) {
        images.push_back(std::move(image));
        return (int)images.size() - 1;
    }
    void WriteEntryRef(FormWriter& w, int image) { refs.push_back({w.Reserve32(), image}); }
};
// Reads a PNG file into 0xAARRGGBB pixels; throws BuildError naming `where` on failure.
PackImage ReadPngImage(const std::string& path, const std::string& where);
// Encodes 0xAARRGGBB pixels as PNG.
std::vector<uint8_t> EncodePng(const std::vector<uint32_t>& pixels, int32_t width, int32_t height);
// Encodes pixels in a PNG_FORMAT_* layout as PNG, a colormap format with its colormapEntries RGBA entries; throws
// BuildError naming `what` on failure.
std::vector<uint8_t> EncodePngImage(int32_t width, int32_t height, uint32_t format, const void* pixels,
                                    const void* colormap, uint32_t colormapEntries, const std::string& what);
// A path of a directive: absolute, or relative to the manifest file that names it.
std::string DirectivePath(const ::Directive& d, const std::string& path);

struct BuildContext {
    ScanResult units;
    int version = 16;        // format version V of the header
    int32_t majorVersion = 1;
    // The function table of the compiled game: scripts in script order, then events grouped by object.
    std::vector<std::string> functions;
    struct ScriptEntry {
        std::string name;
        std::string code; // bytecode games: the CODE entry; empty for a compiled script
        bool present = true; // false: the manifest keeps the slot, but no unit defines the script yet
    };
    std::vector<ScriptEntry> scripts;       // every script of the game, in SCPT order (set by the script module)
    std::vector<std::string> objectOrder;   // objects in resource order (filled by the objects module)
    // The names of the game's resources by kind ("object", "sprite", "font", "room", "background"), in resource
    // order, as the modules read them; the resource markers of the compiled units are checked against them.
    std::map<std::string, std::vector<std::string>> resourceNames;
    std::vector<std::unique_ptr<ChunkModule>> modules;
    TexturePacker packer;
    // Files written beside the data file, by name (the audio groups' "audiogroup%d.dat").
    std::map<std::string, std::vector<uint8_t>> sideFiles;

    bool Compiled() const { return !functions.empty(); }
    int FunctionIndex(const std::string& name) const;
    ChunkModule* Module(const std::string& tag) const;
};

// The index of a bytecode entry of the CODE chunk by its name, or -1 (kept by the code module).
int CodeEntryIndex(const std::string& name);

// Builds the data file. Throws BuildError with the place of the fault.
std::vector<uint8_t> BuildGame(const std::vector<Directive>& manifest, const ScanResult& units, BuildContext* out = nullptr);
// The C++ link unit for a build: declarations, reference records, function table, the embedded data file and
// CompiledGame_FillLink (with `fillName` as its function name, so that test games can carry several).
std::string GenerateLinkUnit(const BuildContext& ctx, const std::vector<uint8_t>& data,
                             const std::string& fillName = "CompiledGame_FillLink");
// Writes a file through a temporary name renamed into place; false on failure.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
