// The form of a builtin's handler, written once for every module that registers builtins: F_name, given the result
// cell, the calling instance (self), the other instance, the argument count and the argument cells.
#pragma once
#include "Code/Code_Function.h"

#define BUILTIN(name) static void F_##name(QNValue& result, CInstance* self, CInstance*, int argc, QNValue* args)
// The form for builtins that also use the other instance (targets, instance arguments).
#define BUILTIN_OTHER(name)                                                                                         \
    static void F_##name(QNValue& result, CInstance* self, CInstance* other, int argc, QNValue* args)
