// The runtime error path: the framed error report with its event context and script call stack, and the error
// dialog. (The consoles are below, in Base; running out of memory is the memory manager's own fatal report.)
#pragma once
#include "Base/Base_Console.h"
#include <cstdint>

// ---- runtime errors -----------------------------------------------------------------------------------------
// The framed runtime error of the whole system (installed as the report path of Error_Report).
void Error_ReportFramed(const char* message, bool fatal);
void Error_Display(const char* text, bool fatal);
bool Error_ShowDialog(const char* text, bool canIgnore);
// The dialog's text: a line of underscores, then the text with its line breaks made CR LF and tabs widened.
void Error_FormatDialogText(const char* text, char* out, int size);
// Installs the framed report as Error_Report's path and as the fatal path of VM_Error.
void Error_Install();
// Per-run error state.
extern bool QuittingAfterFatal;
extern bool g_ErrorOccurred;
// The last error text (the builtin error_last); empty when none.
const char* Error_LastText();
void Error_ResetState();
// Makes every error fatal (the game option).
extern bool g_AllErrorsFatal;
// The timeline being run (its moments report errors by time step).
extern const char* g_TimelineName;

