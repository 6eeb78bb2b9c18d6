// Shared pieces of the maker family's source files: the builtin signature, argument checks and the console.
#pragma once
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Function/Function_Maker.h"
#include "Platform/Platform_Mutex.h"

#define MAKER_FN(name) void name(QNValue& result, CInstance* self, CInstance* other, int argc, QNValue* args)

namespace maker {
// A console line of the family (main console unless a test captures them).
void Console(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A non-fatal runtime error.
inline void Error(const char* text) { Error_Report(text, false); }
inline bool IsString(const QNValue& v) { return (v.kind & KIND_MASK) == VALUE_STRING; }
inline bool IsNumber(const QNValue& v) {
    uint32_t k = v.kind & KIND_MASK;
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}
inline void SetReal(QNValue& r, double d) { QNValue_SetReal(&r, d); }
inline void SetText(QNValue& r, const char* t) { QNValue_SetString(&r, t ? t : ""); }
// An argument read as int32 / text, or the neutral value when it was not passed.
int32_t Int(int argc, const QNValue* args, int i);
const char* Text(int argc, const QNValue* args, int i);

// The registration of each source file's builtins, in the family's group order.
void RegisterVirtualKeys();
void RegisterAchievements();
void RegisterCloud();
void RegisterUrls();
void RegisterAdsAndRatings();
void RegisterSystemInfo();
void RegisterConfigAndLocale();
void RegisterDisplay();
void RegisterAchievementMapping();
void RegisterMouseTiltKeypad();
void RegisterSocial();
void RegisterPauseAndFocus();
void RegisterEncodings();
void RegisterNetworkPowerOrientation();
void RegisterAnalytics();
void RegisterWindowsPhone();
void RegisterReleaseMode();
void RegisterApplicationSurface();
void RegisterPlayer();
void RegisterExtensionPlaceholders();
void RegisterSharedStubs();
// The locks of the family: "comsachievementcache" (the achievement cache) and "comskxlcallbacks" (the
// script-call queue).
void CreateLocks();
Mutex& AchievementLock();
Mutex& CallbackLock();
} // namespace maker
