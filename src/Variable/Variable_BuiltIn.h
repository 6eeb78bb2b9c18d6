// The builtin-variable registry and the builtin variables: names backed by engine state (x, room_speed,
// view_xview, argument0, ...), each with a getter and, when writable, a setter. A builtin variable's id is
// its index in the registry.
#pragma once
#include "Code/Code_Main.h"
#include "Variable/Variable_Main.h"
#include <cstdint>
#include <string>

void RegisterInstanceVariables();
void RegisterGlobalVariables();
void RegisterPlatformVariables();

class QNObjectBase;
class CInstance;

// Getter: (object read on, array index, out value) -> false when nothing was read.
typedef bool (*TBuiltinGetter)(QNObjectBase* obj, int32_t index, QNValue* out);
// Setter: (object written on, array index, value) -> false when the value was refused.
typedef bool (*TBuiltinSetter)(QNObjectBase* obj, int32_t index, const QNValue* value);

struct BuiltinVariableEntry {
    char* name;
    TBuiltinGetter getter;
    TBuiltinSetter setter;
    uint8_t canSet;
};

constexpr int32_t kMaxBuiltinVariables = 500;

void InitBuiltinVariables();
void RegisterBuiltinVariable(const char* name, TBuiltinGetter getter, TBuiltinSetter setter);
// A builtin variable of a module above this one (the room's variables, Room/Room_Variables.cpp): its getter and
// setter, given when the runtime library loads. The registry takes each in its own place of the order, so every
// variable keeps its id.
void BuiltinVariable_Provide(const char* name, TBuiltinGetter getter, TBuiltinSetter setter);
// The phy_* instance variables' names in their registration order; Physics gives their getters and setters.
extern const char* const kPhysicsVariableNames[28];
int32_t FindBuiltinVariable(const char* name);
const char* BuiltinVariable_GetName(int32_t id);
const BuiltinVariableEntry* BuiltinVariable_Get(int32_t id);
int32_t BuiltinVariable_Count();
// Ids below it are instance variables; from it on global and platform variables.
int32_t BuiltinVariable_FirstGlobal();
// Lets the owning subsystem put in its own getter and setter for a registered name; false when unknown.
bool BuiltinVariable_Replace(const char* name, TBuiltinGetter getter, TBuiltinSetter setter);
void ClearBuiltinVariables();
// How the "too many variables" message is shown (the message box installs itself).
void BuiltinVariable_SetMessageOutput(void (*f)(const char* text));

// Engine state the global builtin variables read and write whose owning subsystems keep it here: they
// update these fields (input, timing, the loader) and read them back.
struct RunVariables {
    int32_t roomIndex = -1;
    int32_t transitionKind = 0;
    int32_t score = 0;
    int32_t lives = 0;
    double health = 100;
    int32_t gameId = 0;
    bool debugMode = false;
    std::string displayName;
    std::string projectName;
    std::string saveId;
    std::string workingDirectory;
    std::string tempDirectory;
    std::string programDirectory;
    int32_t viewCurrent = 0;
    double mouseX = 0, mouseY = 0;
    int32_t mouseButton = 0, mouseLastButton = 0;
    int32_t keyboardKey = 0, keyboardLastKey = 0;
    uint16_t keyboardLastChar = 0;
    std::string keyboardString; // UTF-8, at most 1024 characters
    int32_t cursorSprite = -1;
    bool showScore = true, showLives = false, showHealth = false;
    bool captionSet = false;
    QNString* captionScore = nullptr;
    QNString* captionLives = nullptr;
    QNString* captionHealth = nullptr;
    QNString* errorLast = nullptr;
    int32_t fps = 0;
    float fpsReal = 0;
    int32_t eventAction = 0;
    int32_t applicationSurface = -1;
    int32_t fontTexturePageSize = 1024;
    bool layerFormat = false;       // the data is in layer format (game speed from the frame timer)
    double gameSpeed = 60;          // the frame timer's rate with layer-format data
    int32_t asyncLoad = -1;
    int32_t eventData = -1;
    int32_t displayAA = 0;
    int64_t deltaTime = 0;
    int32_t browserWidth = 0, browserHeight = 0;
};
extern RunVariables g_RunVars;

// Arguments of the running script call: the argument variables read and write them.
struct ScriptArguments {
    QNValue** args = nullptr;
    int32_t count = 0;
    QNValue* cells = nullptr; // the interpreter's arguments lie side by side on its stack (args is then null)
    QNValue* Arg(int32_t k) const { return cells ? &cells[k] : args[k]; }
};
extern ScriptArguments g_CurrentArguments;

// Sizes of background resources (the sprite and background subsystem installs it).
extern bool (*g_pfnBackgroundSize)(int32_t index, int32_t* width, int32_t* height);
// The instance-variable slot count for new instances (the variable-name registry sets it).
extern int32_t g_InstanceVariableSlots;
