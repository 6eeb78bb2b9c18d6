#include "Run/Run_Main.h"
#include "Code/Code_Main.h"
#include "Code/Code_Object.h"
#include "Room/Room_Class.h"
#include "Base/Base_DataFile.h"

RunGlobals g_Run;
uint8_t RunningFlag = 0;

void Run_Init() {
    Run_Free();
    g_Run = RunGlobals();
    g_Run.caption_score = new QNString("Score: '");
    g_Run.caption_lives = new QNString("Lives: ");
    g_Run.caption_health = new QNString("Health: ");
    RunningFlag = 0;
}

void Run_Free() {
    g_Run.caption_score = QNString_Release(g_Run.caption_score);
    g_Run.caption_lives = QNString_Release(g_Run.caption_lives);
    g_Run.caption_health = QNString_Release(g_Run.caption_health);
    g_Run.saveFileName.clear();
    g_Run.workingDirectory.clear();
    g_Run.gameDirectory.clear();
    g_Load.gamePath.clear();
    g_Run.windowWidth = g_Run.windowHeight = -1;
    for (int32_t& v : g_Run.windowValues) v = -1;
    g_Run.game_id = 0;
    for (int32_t& w : g_Load.headerWords) w = 0;
    g_Run.application_surface = (uint32_t)APPLICATION_SURFACE_NONE;
    g_Run.applicationSurfaceDrawing = true;
    g_Run.surfaceState[0] = g_Run.surfaceState[1] = 0;
    if (g_pGlobalObject) {
        QNObjectBase* global = g_pGlobalObject;
        g_pGlobalObject = nullptr;
        QNObjectBase_Free(global);
    }
    ScriptObjectPool_FreeAll();
}

void Run_SetCurrentRoom(CGameRoom* room) { Run_CurrentRoom = room; }

