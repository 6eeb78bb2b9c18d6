#include "Build.h"

// The modules of the builder, one per chunk. A chunk whose module is not listed is written empty.
//
// Adding a chunk: write a ChunkModule (Chunk_<Topic>.cpp) whose Directive() takes the manifest lines it owns
// (document them at the top of its file, as the others do), whose Finish() checks them against each other and
// fills what other modules need from the BuildContext (the objects module sets objectOrder, which orders the
// events of the function table), and whose Write() emits the body with FormWriter: texts through Str() (they land
// in STRG and their offsets are patched in), offsets of the module's own records through Reserve32()/Patch32().
// Then list its factory below and add the file to tools/CMakeLists.txt. Output must depend only on the inputs:
// no clocks, no unordered containers iterated, files in sorted order.
std::unique_ptr<ChunkModule> MakeGeneralModule();
std::unique_ptr<ChunkModule> MakeOptionsModule();
std::unique_ptr<ChunkModule> MakeLanguageModule();
std::unique_ptr<ChunkModule> MakeExtensionModule();
std::unique_ptr<ChunkModule> MakeScriptModule();
std::unique_ptr<ChunkModule> MakeGlobalInitModule();
std::unique_ptr<ChunkModule> MakeCodeModule();
std::unique_ptr<ChunkModule> MakeVariableModule();
std::unique_ptr<ChunkModule> MakeFunctionModule();
std::unique_ptr<ChunkModule> MakeSpriteModule();
std::unique_ptr<ChunkModule> MakeBackgroundModule();
std::unique_ptr<ChunkModule> MakeTextureModule();
std::unique_ptr<ChunkModule> MakePageModule();
std::unique_ptr<ChunkModule> MakeFontModule();
std::unique_ptr<ChunkModule> MakeObjectModule();
std::unique_ptr<ChunkModule> MakePathModule();
std::unique_ptr<ChunkModule> MakeTimelineModule();
std::unique_ptr<ChunkModule> MakeRoomModule();
std::unique_ptr<ChunkModule> MakeSoundModule();
std::unique_ptr<ChunkModule> MakeAudioGroupModule();
std::unique_ptr<ChunkModule> MakeAudioDataModule();
std::unique_ptr<ChunkModule> MakeShaderModule();

const char* const kChunkOrder[] = {"GEN8", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND",
                                   "PATH", "SCPT", "GLOB", "SHDR", "FONT", "TMLN", "OBJT", "ROOM",
                                   "DAFL", "TPAG", "CODE", "VARI", "FUNC", "TXTR", "AUDO", "STRG"};
const size_t kChunkOrderCount = sizeof kChunkOrder / sizeof kChunkOrder[0];

std::vector<std::unique_ptr<ChunkModule>> MakeChunkModules() {
    std::vector<std::unique_ptr<ChunkModule>> m;
    m.push_back(MakeGeneralModule());
    m.push_back(MakeOptionsModule());
    m.push_back(MakeLanguageModule());
    m.push_back(MakeExtensionModule());
    m.push_back(MakeScriptModule());
    m.push_back(MakeGlobalInitModule());
    m.push_back(MakeCodeModule());
    m.push_back(MakeVariableModule());
    m.push_back(MakeFunctionModule());
    // Modules that hand images to the packer come before the pages, whose Finish() packs them.
    m.push_back(MakeSpriteModule());
    m.push_back(MakeBackgroundModule());
    m.push_back(MakeFontModule());
    m.push_back(MakeTextureModule()); // before the pages, which check their texture numbers
    m.push_back(MakePageModule());
    m.push_back(MakePathModule());
    m.push_back(MakeObjectModule()); // before the rooms, which name its objects
    m.push_back(MakeTimelineModule());
    m.push_back(MakeRoomModule());
    m.push_back(MakeAudioGroupModule()); // before the sounds, which name their groups
    m.push_back(MakeSoundModule());
    m.push_back(MakeAudioDataModule());
    m.push_back(MakeShaderModule());
    return m;
}
