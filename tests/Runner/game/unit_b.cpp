// Compiled test unit: a second script and a second event of an object seen before.
#include "Code/Code_Link.h"
#include "Code/Code_Main.h"

extern int g_testSeenBuiltin;

KXL_SCRIPT(first_script) {
    const char* text = "KXL_SCRIPT(in_a_string) is no script either";
    (void)text;
    g_testSeenBuiltin = KXL_BUILTIN(test_builtin_a);
    result->kind = VALUE_REAL;
    result->val = 7.0;
    return result;
}

KXL_EVENT(obj_b, Draw, 64) { (void)KXL_GLOBAL(score_total); }
