// The hooks through which lower modules reach those above them are put in place by the runtime's start-up itself
// (Subsystem::InstallModuleHooks, which the test programs' and benchmarks' main calls too): nothing installs them
// when a module's file is loaded. Each hook is cleared here and the start-up must bring it back.
#include "Base/Base_AsyncEvent.h"
#include "Code/Code_BuiltinVariable.h"
#include "Code/Code_Instance.h"
#include "Code/Code_ScriptRuntime.h"
#include "Code/Code_VariableAccess.h"
#include "Code/VM_With.h"
#include "Debug/Debug_Remote.h"
#include "Function/Function_Maker.h"
#include "Graphics/Graphics_Window.h"
#include "Javascript/Javascript_Object.h"
#include "Motion/Motion_Main.h"
#include "Object/Object_Main.h"
#include "Room/Room_Draw.h"
#include "Room/Room_With.h"
#include "Run/Run_Main.h"
#include "Run/Run_Program.h"
#include "Runner/Runner_Main.h"
#include "Sprite/Sprite_Skeleton.h"
#include "Support/Support_Async.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Main.h"
#include <gtest/gtest.h>
#include <cstdlib>

TEST(ModuleStartUp, PutsEveryHookOfTheModulesAboveInPlace) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_WithGather = nullptr;
    g_InstanceFinalizer = nullptr;
    g_VariableTargetHooks = {};
    g_ScriptRuntime = g_ScriptRuntimeAbsent;
    g_AsyncEventHooks = {};
    g_AsyncListHooks = {};
    g_WindowMouse = {};
    g_MotionPlaceTests = {};
    g_SkeletonSpriteServices = {};
    g_RoomParticleDraw = {};
    g_InstanceServices.relinkLayerElement = nullptr;
    g_DebugRunHooks = {};
    g_MakerProgram = {};
    const auto fatalEnding = g_RunProgramHooks.fatalEnding; // the program's entry sets it, around the start-up
    g_RunProgramHooks = {};
    g_RunProgramHooks.fatalEnding = fatalEnding;
    CommandLine_Parse("tessara -noaudio");
    ASSERT_TRUE(Modules_Init());
    EXPECT_EQ(g_WithGather, &Room_WithGather) << "with-statements gather the room's instances";
    EXPECT_NE(g_InstanceFinalizer, nullptr) << "an instance's destructor finishes it";
    EXPECT_EQ(g_VariableTargetHooks.getValue, &Variable_GetValueByTarget) << "variables of a target's instances";
    EXPECT_EQ(g_VariableTargetHooks.setSlot, &Variable_SetSlotByTarget);
    EXPECT_EQ(g_ScriptRuntime.toString, &JS_ToString) << "the script-object runtime";
    EXPECT_EQ(g_AsyncEventHooks.loadMap, &g_RunVars.asyncLoad) << "asynchronous events";
    EXPECT_NE(g_AsyncEventHooks.performAll, nullptr);
    // The variables the modules above give keep their getters (the names are registered even without them).
    for (const char* name : {"room_width", "phy_speed_x"}) {
        const BuiltinVariableEntry* v = BuiltinVariable_Get(FindBuiltinVariable(name));
        ASSERT_NE(v, nullptr) << name;
        EXPECT_NE(v->getter, nullptr) << name;
    }
    EXPECT_NE(g_AsyncListHooks.deleteBuffer, nullptr) << "a delivered event's buffer is deleted";
    EXPECT_NE(g_AsyncListHooks.reapTransfers, nullptr) << "HTTP transfers are reaped";
    EXPECT_NE(g_AsyncListHooks.endTransfers, nullptr);
    EXPECT_NE(g_WindowMouse.rawX, nullptr) << "the window maps the input devices' mouse";
    EXPECT_GT(g_WindowMouse.devices, 0);
    EXPECT_NE(g_MotionPlaceTests.meeting, nullptr) << "motion tests places through the collision layer";
    EXPECT_NE(g_MotionPlaceTests.free, nullptr);
    EXPECT_NE(g_SkeletonSpriteServices.fromBlocks, nullptr) << "skeleton sprites";
    EXPECT_NE(g_SkeletonSpriteServices.draw, nullptr);
    EXPECT_NE(g_RoomParticleDraw.drawAtDepth, nullptr) << "the room draws particle systems";
    EXPECT_NE(g_InstanceServices.relinkLayerElement, nullptr) << "an instance's layer element follows activation";
    EXPECT_NE(g_DebugRunHooks.startHeldGame, nullptr) << "the debugger reaches the run";
    EXPECT_EQ(g_DebugRunHooks.quit, &g_QuitFlag) << "and the program";
    EXPECT_EQ(g_MakerProgram.gameFile, &g_GameFilePath) << "the player builtins reach the program";
    EXPECT_EQ(g_RunProgramHooks.exitCode, &g_ExitCode) << "the run reaches the program";
    EXPECT_NE(g_RunProgramHooks.extensionsInit, nullptr);
    Runner_StopServices();
    Shutdown_Modules();
    // The shut-down empties the builtin variables: no name finds an entry any more (the next start registers them
    // again).
    for (const char* name : {"x", "room_width", "phy_speed_x"}) EXPECT_EQ(FindBuiltinVariable(name), -1) << name;
    EXPECT_EQ(BuiltinVariable_Count(), 0);
    Run_Free();
    CommandLine_Free();
}
