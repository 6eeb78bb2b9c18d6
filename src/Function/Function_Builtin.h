// Helpers of the builtin families: the handler signature, argument reading by position and result setting.
#pragma once
#include "Code/Code_BuiltinHandler.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include <cstdio>

// A builtin reads only the arguments it was given: fewer is a runtime error and the builtin does nothing.
#define ARGS(n)                                                                                                     \
    do {                                                                                                            \
        if (!Builtin_EnoughArgs(argc, n)) return;                                                                   \
    } while (0)

inline bool Builtin_EnoughArgs(int argc, int n) {
    if (argc >= n) return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s() - wrong number of arguments",
                  g_pCurrentBuiltin ? g_pCurrentBuiltin->name : "builtin");
    Error_Report(text, false);
    return false;
}

// Arguments 0 to N-1 as the getters read them as integers (QNGetInt32), when each is a number they read without a
// report (a real from -2^31 to 2^31, truncated): true, with out filled; false for anything else, which the getters
// then read with their messages. For builtins that scripts call millions of times with plain numbers (a pixel, a
// grid cell).
template <int N> inline bool Builtin_PlainInt32Args(const QNValue* args, int32_t (&out)[N]) {
    if (!args || (unsigned)(N - 1) >= (unsigned)g_CurrentBuiltinArgCount) return false;
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        if (args[i].kind != VALUE_REAL || !TruncFitsInt32(args[i].val, &out[i])) return false;
    }
    return true;
}

namespace builtin {
inline float F(QNValue* a, int i) { return QNGetFloat(a, i); }
inline int32_t I(QNValue* a, int i) { return QNGetInt32(a, i); }
// An unsigned 32-bit argument (a colour with its alpha, a bit mask, a render-state word): the low 32 bits of the
// integer, so -1 reads as 0xFFFFFFFF and 2^31 as bit 31.
inline uint32_t U(QNValue* a, int i) { return QNGetUint32(a, i); }
inline bool B(QNValue* a, int i) { return QNGetBool(a, i); }
// A flag argument: on when the integer is above 0.
inline bool Flag(QNValue* a, int i) { return QNGetInt32(a, i) > 0; }
inline const char* S(QNValue* a, int i) { return QNGetString(a, i); }
inline void Real(QNValue& r, double d) { QNValue_SetReal(&r, d); }
inline void Text(QNValue& r, const char* t) {
    QNValue_Free(&r);
    QNValue_MakeString(&r, t ? t : "");
}
// True when `present`; otherwise raises `error`, gives `fallback` back to the script and returns false.
inline bool Present(bool present, const char* error, QNValue& r, double fallback) {
    if (present) return true;
    Error_Report(error, false);
    Real(r, fallback);
    return false;
}
} // namespace builtin
