// Starting and resetting the script-object runtime (objects, prototypes, exceptions) around a test.
#pragma once
#include "Code/Code_Hooks.h"
#include "Code/Code_Variable.h"
#include "Javascript/Javascript_Object.h"
#include "Code/Code_Object.h"
#include "Object/Object_GC.h"

// Script objects on, with four slots an object to start with, and the built-in prototypes made.
inline void ScriptObjectRuntime_Start() {
    ObjectRuntimeEnabled = true;
    g_DefaultObjectSlotCount = 4;
    JS_InitPrototypes();
}

// Every object, exception and hook a test left behind dropped, and the runtime off again.
inline void ScriptObjectRuntime_Reset() {
    JS_ResetExceptions();
    VM_FreeAllObjects();
    ScriptObjectPool_FreeAll();
    ObjectRuntimeEnabled = false;
    JS_ResetRuntime();
    ValueObjectHooks_Reset();
    Object_SetMemberNameLookup(nullptr);
    Object_SetInstanceMembersHook(nullptr);
    Code_Variable_Reset();
}
