// The loader's side of the object and room layers: their chunk readers, how a code index from their records
// becomes a code object, how those code objects run, their resets and their preparation.
#include "Extension/Extension_Main.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Call.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Animation/SkeletonAnimation_Class.h"
#include "Background/Background_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Font/Font_Main.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Particle/Particle_Main.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include "Sound/Sound_Main.h"
#include "Path/Path_Main.h"
#include "Timeline/Timeline_Main.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Main.h"

namespace {
bool ReadObjects(const DataView& file, uint32_t body, uint32_t length) {
    const char* error = nullptr;
    if (Object_Load(file.base, file.size, body, length, g_Load.version, &error)) return true;
    return Runner_Damaged("%s", error ? error : "OBJT cannot be read");
}

bool ReadRooms(const DataView& file, uint32_t body, uint32_t length) {
    const char* error = nullptr;
    if (Room_Load(file.base, file.size, body, length, g_Load.version, &error)) return true;
    return Runner_Damaged("%s", error ? error : "ROOM cannot be read");
}

// Event and creation code objects live in the code-object table until the next load.
CCode* EventCode(int32_t index) { return Code_GetCodeObject(Code_AddCodeObject(index, 0)); }

bool ReadTimelines(const DataView& file, uint32_t body, uint32_t length) {
    std::string error;
    if (TimeLine_Load(file, body, length, EventCode, &error)) return true;
    return Runner_Damaged("%s", error.c_str());
}
int32_t CodeSlot(int32_t index) { return Code_AddCodeObject(index, 0); }

void RunCode(CInstance* self, CInstance* other, CCode* code) {
    QNValue result = QNValue_MakeUndefined();
    Code_Execute(self, other, code, &result, 0);
    QNValue_Free(&result);
}

bool ReadPaths(const DataView& file, uint32_t body, uint32_t length) {
    std::string error;
    if (Path_Load(file, body, length, &error)) return true;
    return Runner_Damaged("%s", error.c_str());
}

// The embedded images (a table of version 1; another version is passed over), then the particle shapes bound
// from them.
bool ReadEmbeddedImages(const DataView& file, uint32_t body, uint32_t length) {
    std::string error;
    if (!GR_EmbeddedImages_Load(std::span<uint8_t>(file.base, file.size), body, length, &error) && !error.empty())
        return Runner_Damaged("%s", error.c_str());
    Particle_InitShapes();
    return true;
}
// A game freed takes its embedded images with it: the particle shapes fall back to the built-in ones.
void ForgetEmbeddedImages() {
    GR_EmbeddedImages_Clear();
    Particle_InitShapes();
}

bool ReadShaders(const DataView& file, uint32_t body, uint32_t length) {
    std::string error;
    if (GR_Shader_LoadChunk(std::span<const uint8_t>(file.base, file.size), body, length, &error)) return true;
    return Runner_Damaged("%s", error.c_str());
}

bool PrepareObjects() { return Object_Prepare(); }

// Calls by script index go to the compiled function the script holds (none for an empty slot or a script
// without compiled code).
TScriptFunction CompiledScript(int index) {
    CScript* s = Script_Get(index);
    if (!s || !s->m_pFunction || !s->m_pFunction->f) return nullptr;
    return reinterpret_cast<TScriptFunction>(s->m_pFunction->f);
}
const char* GlobalName(int32_t slot) { return Code_Variable_GlobalName(slot); }
void RunScript(int32_t script, CInstance* self, CInstance* other) {
    QNValue result = QNValue_MakeReal(0);
    Script_Perform(script, self, other, 0, &result, nullptr);
    QNValue_Free(&result);
}
} // namespace

void Runner_InstallDefaultReaders() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    Sprite_InstallChunkReaders();
    Background_InstallChunkReader();
    Skeleton_InstallServices();
    Font_InstallChunkReader();
    Sound_InstallChunkReaders();
    Extension_Install();
    Runner_SetChunkReader("OBJT", ReadObjects);
    Runner_SetChunkReader("ROOM", ReadRooms);
    Runner_SetChunkReader("PATH", ReadPaths);
    Runner_AddResetHook(Path_Init);
    Path_InstallInstanceServices();
    Runner_SetChunkReader("TMLN", ReadTimelines);
    Runner_SetChunkReader("SHDR", ReadShaders);
    Runner_SetChunkReader("EMBI", ReadEmbeddedImages);
    Runner_AddResetHook(ForgetEmbeddedImages);
    Runner_AddResetHook(GR_Shader_FreeAll);
    Runner_AddResetHook(TimeLine_Init);
    Runner_SetPrepareStep(PREPARE_TIMELINES, TimeLine_Prepare);
    Event_SetTimelineMomentLookup(TimeLine_MomentLookup);
    Runner_AddResetHook(Object_Init);
    Runner_AddResetHook(Room_Init);
    Runner_SetPrepareStep(PREPARE_OBJECTS, PrepareObjects);
    Object_SetEventCodeFactory(EventCode);
    Event_SetCodeRunner(RunCode);
    Event_SetScriptRunner(RunScript);
    Room_SetCodeSlotFactory(CodeSlot);
    Room_SetCodeSlotLookup(Code_GetCodeObject);
    Room_SetCodeRunner(RunCode);
    VM_SetScriptResolver(CompiledScript);
    Variable_SetGlobalNameLookup(GlobalName);
    Object_InstallValueHooks();
}
