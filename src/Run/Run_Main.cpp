/*
 * Sets up the run-wide state for one pass and tears it down again. Run_Init first calls Run_Free,
 * then puts the starting values into g_Run and g_RunVars. Run_Free leaves fields such as stepCount
 * alone; those return to their defaults only in Run_Init.
 */
#include "Run/Run_Main.h"
#include "Code/Code_Main.h"
#include "Code/Code_Object.h"
#include "Room/Room_Class.h"
#include "Base/Base_DataFile.h"
#include "Variable/Variable_BuiltIn.h"

RunGlobals g_Run;
uint8_t RunningFlag = 0;

void Run_Init() {
    // The captions of an earlier pass have to be released here, because the new strings below
    // overwrite their pointers.
    Run_Free();
    g_Run = RunGlobals();
    RunVariables& v = g_RunVars;
    v.captionScore = new QNString("Score: '");
    v.captionLives = new QNString("Lives: ");
    v.captionHealth = new QNString("Health: ");
    v.transitionKind = 0;
    v.score = 0;
    v.lives = -1;
    v.health = 100.0;
    v.showScore = true;
    v.showLives = v.showHealth = false;
    v.captionSet = false;
    v.viewCurrent = 0;
    v.cursorSprite = -1;
    RunningFlag = 0;
}

void Run_Free() {
    g_RunVars.captionScore = QNString_Release(g_RunVars.captionScore);
    g_RunVars.captionLives = QNString_Release(g_RunVars.captionLives);
    g_RunVars.captionHealth = QNString_Release(g_RunVars.captionHealth);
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
    // The shared pointer is cleared before the object is freed, so code reached during the free
    // finds null instead of a half-freed object.
    if (g_pGlobalObject) {
        QNObjectBase* global = g_pGlobalObject;
        g_pGlobalObject = nullptr;
        QNObjectBase_Free(global);
    }
    ScriptObjectPool_FreeAll();
}

void Run_SetCurrentRoom(CGameRoom* room) { Run_CurrentRoom = room; }

