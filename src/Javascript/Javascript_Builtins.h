// The builtins of the object runtime that compiled code calls (registered under their "@@" names) and the
// runtime's test-harness builtins.
#pragma once
#include "Javascript/Javascript_Object.h"

#define JS_BUILTIN(name) void name(QNValue& out, CInstance* self, CInstance* other, int argc, QNValue* args)

JS_BUILTIN(JS_TypeOf);
JS_BUILTIN(JS_New);
JS_BUILTIN(JS_Delete);
JS_BUILTIN(JS_TryHook);
JS_BUILTIN(JS_TryUnhook);
JS_BUILTIN(JS_ThrowBuiltin);
JS_BUILTIN(JS_FinishCatchBuiltin);
JS_BUILTIN(JS_FinishFinallyBuiltin);
JS_BUILTIN(JS_ScriptRef);
JS_BUILTIN(JS_InstanceOf);
JS_BUILTIN(JS_This);
JS_BUILTIN(JS_Null);
JS_BUILTIN(JS_Other);
JS_BUILTIN(JS_GlobalScope);
JS_BUILTIN(JS_NewKXLArray);
JS_BUILTIN(JS_NewArray);
JS_BUILTIN(JS_NewObject);
JS_BUILTIN(JS_NewProperty);
JS_BUILTIN(JS_ForInIterator);
JS_BUILTIN(JS_ForInIteratorGetNext);
JS_BUILTIN(JS_ForInIteratorDelete);
JS_BUILTIN(JS_Fail);
JS_BUILTIN(JS_Print);
JS_BUILTIN(JS_InitPlainObjectBuiltin);
// Date constructor functions
JS_BUILTIN(JS_Date_parse);
JS_BUILTIN(JS_Date_now);
JS_BUILTIN(JS_Date_UTC);
JS_BUILTIN(JS_Date_construct);
// The numeric global functions
JS_BUILTIN(JS_ParseFloat);
JS_BUILTIN(JS_IsNaN);
JS_BUILTIN(JS_IsFinite);

// The seven error-type entries, in the order of JSErrorType.
extern TJSBuiltin JS_ErrorConstructors[7];
