// Compiled test unit: scripts that use builtin and variable references.
#include "Code/Code_Link.h"
#include "Code/Code_Main.h"

int g_testSeenBuiltin = -1;
int g_testSeenSlot = -1;
int g_testSeenBuiltinVar = -2;

// KXL_SCRIPT(commented_out) is not a script: the scanner skips comments.
KXL_SCRIPT(add_one) {
    result->kind = VALUE_REAL;
    result->val = (argc > 0 ? args[0]->val : 0.0) + 1.0;
    g_testSeenBuiltin = KXL_BUILTIN(test_builtin_b);
    g_testSeenSlot = KXL_INSTANCE(hp);
    g_testSeenBuiltinVar = KXL_BUILTIN_VAR(x);
    return result;
}

KXL_EVENT(obj_b, Create, 0) { g_testSeenSlot = KXL_GLOBAL(score_total); }
KXL_EVENT(obj_a, Step, 0) { g_testSeenSlot = KXL_GLOBAL(lives_left); }
