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

struct BuildContext {
    ScanResult units;
    int version = 16;        // format version V of the header
    int32_t majorVersion = 1;
    // The function table of the compiled game: scripts in script order, then events grouped by object.
    std::vector<std::string> functions;
    struct ScriptEntry {
        std::string name;
        std::string code; // bytecode games: the CODE entry; empty for a compiled script
    };
    std::vector<ScriptEntry> scripts;       // every script of the game, in SCPT order (set by the script module)
    std::vector<std::string> objectOrder;   // objects in resource order (filled by the objects module)
    std::vector<std::unique_ptr<ChunkModule>> modules;

    bool Compiled() const { return !functions.empty(); }
    int FunctionIndex(const std::string& name) const;
    ChunkModule* Module(const std::string& tag) const;
};

// Builds the data file. Throws BuildError with the place of the fault.
std::vector<uint8_t> BuildGame(const std::vector<Directive>& manifest, const ScanResult& units, BuildContext* out = nullptr);
// The C++ link unit for a build: declarations, reference records, function table, the embedded data file and
// CompiledGame_FillLink (with `fillName` as its function name, so that test games can carry several).
std::string GenerateLinkUnit(const BuildContext& ctx, const std::vector<uint8_t>& data,
                             const std::string& fillName = "CompiledGame_FillLink");
// Writes a file through a temporary name renamed into place; false on failure.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
