// The hooks through which lower modules reach those above them are put in place by the runtime's start-up itself,
// not only by code that runs when a module's file is loaded (which a program linked from the module libraries
// runs only for the files it happens to use): each hook is cleared here and the start-up must bring it back.
#include "Base/Base_AsyncEvent.h"
#include "Code/Code_BuiltinVariable.h"
#include "Code/Code_Instance.h"
#include "Code/Code_ScriptRuntime.h"
#include "Code/Code_VariableAccess.h"
#include "Code/VM_With.h"
#include "Javascript/Javascript_Object.h"
#include "Room/Room_With.h"
#include "Run/Run_Main.h"
#include "Runner/Runner_Main.h"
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
    CommandLine_Parse("tessara -noaudio");
    ASSERT_TRUE(Modules_Init());
    EXPECT_EQ(g_WithGather, &Room_WithGather) << "with-statements gather the room's instances";
    EXPECT_NE(g_InstanceFinalizer, nullptr) << "an instance's destructor finishes it";
    EXPECT_EQ(g_VariableTargetHooks.getValue, &Variable_GetValueByTarget) << "variables of a target's instances";
    EXPECT_EQ(g_VariableTargetHooks.setSlot, &Variable_SetSlotByTarget);
    EXPECT_EQ(g_ScriptRuntime.toString, &JS_ToString) << "the script-object runtime";
    EXPECT_EQ(g_AsyncEventHooks.loadMap, &g_RunVars.asyncLoad) << "asynchronous events";
    EXPECT_NE(g_AsyncEventHooks.performAll, nullptr);
    EXPECT_GE(FindBuiltinVariable("room_width"), 0) << "the room's builtin variables";
    Runner_StopServices();
    Shutdown_Modules();
    Run_Free();
    CommandLine_Free();
}
