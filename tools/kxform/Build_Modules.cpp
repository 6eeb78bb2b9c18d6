#include "Build.h"

// The modules of the builder, one per chunk. A chunk whose module is not listed is written empty.
std::unique_ptr<ChunkModule> MakeGeneralModule();
std::unique_ptr<ChunkModule> MakeOptionsModule();
std::unique_ptr<ChunkModule> MakeLanguageModule();
std::unique_ptr<ChunkModule> MakeScriptModule();
std::unique_ptr<ChunkModule> MakeGlobalInitModule();
std::unique_ptr<ChunkModule> MakeCodeModule();
std::unique_ptr<ChunkModule> MakeVariableModule();
std::unique_ptr<ChunkModule> MakeFunctionModule();
std::unique_ptr<ChunkModule> MakeTextureModule();
std::unique_ptr<ChunkModule> MakePageModule();

const char* const kChunkOrder[] = {"GEN8", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND",
                                   "PATH", "SCPT", "GLOB", "SHDR", "FONT", "TMLN", "OBJT", "ROOM",
                                   "DAFL", "TPAG", "CODE", "VARI", "FUNC", "TXTR", "AUDO", "STRG"};
const size_t kChunkOrderCount = sizeof kChunkOrder / sizeof kChunkOrder[0];

std::vector<std::unique_ptr<ChunkModule>> MakeChunkModules() {
    std::vector<std::unique_ptr<ChunkModule>> m;
    m.push_back(MakeGeneralModule());
    m.push_back(MakeOptionsModule());
    m.push_back(MakeLanguageModule());
    m.push_back(MakeScriptModule());
    m.push_back(MakeGlobalInitModule());
    m.push_back(MakeCodeModule());
    m.push_back(MakeVariableModule());
    m.push_back(MakeFunctionModule());
    m.push_back(MakeTextureModule()); // before the pages, which check their texture numbers
    m.push_back(MakePageModule());
    return m;
}
