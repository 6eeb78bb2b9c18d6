// The builtin variables: names backed by engine state (x, room_speed, view_xview, argument0, ...), each with a
// getter and, when writable, a setter, registered in the builtin-variable registry (Code/Code_BuiltinVariable.h).
#pragma once
#include "Code/Code_BuiltinVariable.h"
#include "Code/Code_Main.h"
#include "Variable/Variable_Main.h"
#include <cstdint>
#include <string>

void RegisterInstanceVariables();
void RegisterGlobalVariables();
void RegisterPlatformVariables();

class QNObjectBase;
class CInstance;

// Installs the hooks through which the modules below reach this one (asynchronous events, the input variables, the
// variables of a target's instances); the runtime's start-up calls it first.
void Variable_InstallHooks();
// Empties the registry and registers the instance and global variables.
void InitBuiltinVariables();
// A builtin variable of a module above this one (the room's variables, Room/Room_Variables.cpp): its getter and
// setter, given when the runtime's start-up installs the modules' hooks. The registry takes each in its own place
// of the order, so every variable keeps its id.
void BuiltinVariable_Provide(const char* name, TBuiltinGetter getter, TBuiltinSetter setter);
// The phy_* instance variables' names in their registration order; Physics gives their getters and setters.
extern const char* const kPhysicsVariableNames[28];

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
    int32_t asyncLoad = -1;
    int32_t eventData = -1;
    int32_t displayAA = 0;
    int64_t deltaTime = 0;
    int32_t browserWidth = 0, browserHeight = 0;
};
extern RunVariables g_RunVars;
// Back to the values of a new run, releasing the texts the variables hold.
void RunVariables_Reset();

// Sizes of background resources (the sprite and background subsystem installs it).
extern bool (*g_pfnBackgroundSize)(int32_t index, int32_t* width, int32_t* height);
// The instance-variable slot count for new instances (the variable-name registry sets it).
extern int32_t g_InstanceVariableSlots;
