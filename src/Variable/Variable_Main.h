// Reading and writing variables on the instances a target denotes (all, an object's with its descendants, an
// instance id). Variables by scope and the builtin variables' registry are the value layer's
// (Code/Code_VariableAccess.h, Code/Code_BuiltinVariable.h); the interpreter reaches these through the hooks this
// module installs there.
#pragma once
#include "Code/Code_VariableAccess.h"
#include <cstdint>

bool Variable_GetValueByTarget(int32_t target, int32_t id, int32_t index, QNValue* out);
bool Variable_SetValueByTarget(int32_t target, int32_t id, int32_t index, const QNValue* value);
bool Variable_GetSlotByTarget(int32_t target, int32_t slot, int32_t index, QNValue* out);
bool Variable_SetSlotByTarget(int32_t target, int32_t slot, int32_t index, const QNValue* value);
const char* Variable_TargetObjectName(int32_t target);
