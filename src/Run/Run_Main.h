// The run globals that the builtin variables, the frame and the game save read, their initial values and their
// release at the end of each pass; and the growable table of running rooms.
#pragma once
#include "Base/Base_Common.h"
#include <cstdint>
#include <string>

struct QNString;
class CGameRoom;

// The captions, score, lives, health, cursor sprite, transition kind and current view live with the builtin
// variables that read them (g_RunVars); Run_Init gives them their initial values and Run_Free releases the captions.
struct RunGlobals {
    uint8_t waitingForDebugger = 0;
    uint8_t quitFlag = 0;
    int64_t stepCount = 0;
    bool automaticDrawing = true;
    int32_t game_id = 0;
    uint32_t application_surface = (uint32_t)APPLICATION_SURFACE_NONE;
    bool applicationSurfaceDrawing = true;
    int32_t windowWidth = -1, windowHeight = -1; // default window size from the header
    int32_t windowValues[3] = {-1, -1, -1};
    int32_t surfaceState[2] = {0, 0};
    // Texts the pass owns and Run_Free releases.
    std::string saveFileName;
    std::string workingDirectory;
    std::string gameDirectory;
};
extern RunGlobals g_Run;
extern uint8_t RunningFlag;

void Run_Init();
void Run_Free();
void Run_SetCurrentRoom(CGameRoom* room);
