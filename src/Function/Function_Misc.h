// Event, extension-call, debug, variable, date, alarm and game-speed builtins.
#pragma once
#include <cstdint>
#include <ctime>
#include "Support/Support_Various.h"

struct QNValue;

void InitFunctions_Misc();

// Writes a value's text to the debug console (long texts in pieces of 1023 bytes).
void Misc_ShowDebugMessage(const QNValue* value);
// Where debug-console lines go; null restores the runner's main console.
typedef void (*TMiscConsole)(const char* text);
TMiscConsole Misc_SetConsole(TMiscConsole console);

// Set while the data file restricts extensions: the external_* builtins are then not registered.
extern bool g_ExtensionsRestricted;

// The extension-library layer installs these (Extension_Install); without them every definition fails and every
// call gives 0.
struct DllHooks {
    // -1 when the function cannot be defined.
    int (*define)(const char* dll, const char* name, int callType, int argCount, const int* argIsString,
                  bool resultIsString);
    // Fills result; false (result untouched) for an unknown id, a wrong count or a freed library.
    bool (*call)(int id, int argCount, QNValue* args, QNValue* result);
    void (*freeLibrary)(const char* dll);
};
extern DllHooks g_DllHooks;

extern bool g_VMBadRefsIgnore;
extern bool g_MultithreadGC;

// Dates: days since 30 December 1899 with the time of day as the fraction. The date time zone and the current
// broken-down time are Support_Various's (g_DateTimezoneUTC, Date_GetCurrentTm).
double Date_FromEpochSeconds(int64_t seconds);
int64_t Date_ToEpochSeconds(double datetime);
bool Date_IsLeapYear(int year);
bool Date_IsValidDate(int day, int month, int year);
