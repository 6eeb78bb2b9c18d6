// The engine's general runtime error. Reported errors are fatal unless errors are suppressed; the runtime
// error path installs the reporter at start-up, tests install their own to capture the texts.
#pragma once
#include <string>

void VM_Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

typedef void (*TVMErrorReporter)(const char* text);
// Installs the reporter called with each formatted error text; returns the previous one. Null restores the
// default, which prints the text and ends the process with exit code -1.
TVMErrorReporter VM_SetErrorReporter(TVMErrorReporter reporter);

extern bool g_VMErrorOccurred;
extern bool g_VMErrorsSuppressed;
