/*
 * Formats console text and sends it to standard output, a connected debugger and the output files,
 * and turns run errors into framed reports. Error_Install hooks up the two error entries; both
 * lead to Error_ReportFramed, which builds the text from the current event and the stack trace and
 * hands it to Error_Display. That one asks the user through Error_ShowDialog, records the error
 * and, when it is fatal, requests the end of the run. QuittingAfterFatal ties these together: once
 * it is set, further errors are dropped until Error_ResetState clears it.
 */
#include "Run/Run_Console.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Debug/Debug_ErrorForm.h"
#include "IO/LoadSave.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Subsystems.h"
#include "Variable/Variable_BuiltIn.h"
#include "Runner/Runner_Main.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

extern bool IsVersion2;

TConsole g_MainConsole(true);
TConsole g_ErrorConsole(false);
DummyConsole g_DebugConsole;

bool QuittingAfterFatal = false;
bool g_ErrorOccurred = false;
bool g_AllErrorsFatal = false;
const char* g_TimelineName = nullptr;

namespace {
std::string g_outputFile, g_debugOutputFile;
bool g_headless = false;
std::string g_lastError;

// Opens and closes the file on each call, so a line has left the program's buffers before the next
// one is written. An empty path means this output is off.
void AppendToFile(const std::string& path, const char* text) {
    if (path.empty()) return;
    FILE* f = LoadSave_OpenFileUtf8(path.c_str(), "a+");
    if (!f) return;
    std::fputs(text, f);
    std::fclose(f);
}

void RouteLine(bool flagged, const char* fmt, va_list args) {
    if (!fmt) return;
    char text[4096];
    va_list copy;
    // vsnprintf uses up the list it is given, and vprintf below may still need args, so the first
    // formatting works on a copy.
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, fmt, copy);
    va_end(copy);
    // Printed from the format itself, so standard output gets the full length here, while the
    // debugger and the files get at most 4095 characters.
    if (!IsVersion2 && !g_headless) std::vprintf(fmt, args);
    if (Subsystem::Debug_IsConnected()) Subsystem::Debug_SendText(text);
    if (flagged) AppendToFile(g_debugOutputFile, text);
    else AppendToFile(g_outputFile, text);
    if (IsVersion2 && !g_headless) {
        // Line ends of the other platform: "\r\n" becomes "\n", "\n\r" becomes "\r".
        char out[4096];
        size_t o = 0;
        // Looking at text[i + 1] stays in bounds: text[i] is not the terminator, so the next
        // character is at worst the terminator.
        for (size_t i = 0; text[i] && o < sizeof out - 1; ++i) {
            if (text[i] == '\r' && text[i + 1] == '\n') { out[o++] = '\n'; ++i; }
            else if (text[i] == '\n' && text[i + 1] == '\r') { out[o++] = '\r'; ++i; }
            else out[o++] = text[i];
        }
        out[o] = 0;
        std::fputs(out, stdout);
    }
    std::fflush(stdout);
}
} // namespace

// A null file name turns that file off. The debug console speaks only while a debug file is named.
void Console_Configure(const char* outputFile, const char* debugOutputFile, bool headless) {
    g_outputFile = outputFile ? outputFile : "";
    g_debugOutputFile = debugOutputFile ? debugOutputFile : "";
    g_headless = headless;
    g_DebugConsole.live = !g_debugOutputFile.empty();
}

void TConsole::Output(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    RouteLine(routesToDebugOutput, fmt, ap);
    va_end(ap);
}

void DummyConsole::Output(const char* fmt, ...) {
    if (!live) return;
    va_list ap;
    va_start(ap, fmt);
    RouteLine(false, fmt, ap);
    va_end(ap);
}

TErrStreamConsole::TErrStreamConsole() {
    text = static_cast<char*>(MemoryManager::Alloc((size_t)capacity, __FILE__, __LINE__, true));
}

TErrStreamConsole::~TErrStreamConsole() { MemoryManager::Free(text); }

void TErrStreamConsole::Output(const char* fmt, ...) {
    if (!fmt) return;
    char scratch[16384];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(scratch, sizeof scratch, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the length the full text would have had; the copy below must not read past
    // what scratch holds, 16383 characters and the terminator.
    if (n >= (int)sizeof scratch) n = (int)sizeof scratch - 1;
    int32_t len = (int32_t)std::strlen(text);
    // Grows by the new text plus 1024 spare: with capacity 1000, 900 used and 200 to add, 1102 >=
    // 1000, so capacity becomes 2224.
    if (n + len + 2 >= capacity) {
        capacity = n + capacity + 1024;
        text = static_cast<char*>(MemoryManager::Realloc(text, (size_t)capacity, __FILE__, __LINE__));
    }
    std::memcpy(text + len, scratch, (size_t)n + 1);
}

// ---------------------------------------------------------------------------------------------------------
// Runtime errors

namespace {
// The running code's script name and line, when the innermost stack-trace frame carries one.
bool RunningSource(const char** name, int* line) {
    // On false neither output is written, so the caller's defaults stand.
    StackTraceFrame* f = g_pStackTraceHead;
    if (!f || !f->name) return false;
    *name = f->name;
    *line = f->line;
    return true;
}
} // namespace

void Error_ReportFramed(const char* message, bool fatal) {
    if (!message) message = "";
    const char* prefix = fatal ? "FATAL " : "";
    int action = g_RunVars.eventAction + 1;
    const char* srcName = nullptr;
    int srcLine = -1;
    bool haveSource = RunningSource(&srcName, &srcLine);
    if (haveSource && std::strncmp(srcName, "kxl_Object", 10) == 0) {
        // Compiled events carry their action number at the end of their name.
        const char* end = srcName + std::strlen(srcName);
        // Steps back over the trailing digits: a name ending in "_12" gives action 12. Without
        // digits p stays at end and the event's own action number is kept.
        const char* p = end;
        while (p > srcName && p[-1] >= '0' && p[-1] <= '9') --p;
        if (p < end) action = std::atoi(p);
    }

    TErrStreamConsole stack;
    stack.Output("%s\n", std::string(92, '-').c_str());
    // Ends the walk after 10000 frames, however long or circular the chain is.
    int guard = 0;
    for (StackTraceFrame* f = g_pStackTraceHead; f && guard < 10000; f = f->previous, ++guard) {
        if (f->line < 0) stack.Output("called from - %s\n", f->name ? f->name : "");
        else stack.Output("called from - %s (line %d)\n", f->name ? f->name : "", f->line);
    }

    std::string body;
    body.resize(32767 + 64);
    // The event's description from the error dialog's name tables.
    std::string eventName = Event_Describe(g_CurrentEventType, g_CurrentEventSubtype);
    int n;
    if (g_CurrentEventType == 100000) {
        n = std::snprintf(body.data(), body.size(), "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                          prefix, action, g_CurrentEventSubtype, g_TimelineName ? g_TimelineName : "", message);
    } else {
        n = std::snprintf(body.data(), body.size(), "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s",
                          prefix, action, eventName.c_str(), Object_GetName(g_CurrentEventObject), message);
    }
    // snprintf reports the untruncated length, so it is capped: at most 32767 characters plus the
    // prefix, 32773 for a fatal error, which stays inside the 32831 allocated.
    body.resize(n < 0 ? 0 : std::min<size_t>((size_t)n, 32767 + std::strlen(prefix)));

    TErrStreamConsole whole;
    std::string hashes(92, '#');
    whole.Output("%s\n", hashes.c_str());
    whole.Output("%s\n", body.c_str());
    if (haveSource) whole.Output(" at %s (line %d) - %s\n", srcName, srcLine, "");
    whole.Output("%s\n", hashes.c_str());
    whole.Output("%s", stack.Text());
    if (!QuittingAfterFatal) Error_Display(whole.Text(), fatal);
}

// A non-fatal error becomes fatal when g_AllErrorsFatal is set, which also takes the choice to
// ignore it out of the dialog, or when the user aborts there. Without a dialog the error is still
// recorded and flagged.
void Error_Display(const char* text, bool fatal) {
    if (QuittingAfterFatal) return;
    if (g_AllErrorsFatal) fatal = true;
    if (!g_Switches.headless) {
        Subsystem::GR_D3D_LeaveFullscreen();
        if (!g_Switches.noErrors) {
            bool abort = Error_ShowDialog(text, !fatal);
            if (!fatal && abort) fatal = true;
        }
    }
    Subsystem::IO_Clear();
    g_lastError = text ? text : "";
    g_RunVars.errorLast = QNString_Release(g_RunVars.errorLast);
    g_RunVars.errorLast = new QNString(g_lastError.c_str());
    // Suppression silences only this console line; the flags and the last error text are set
    // regardless.
    if (!g_VMErrorsSuppressed) g_ErrorConsole.Output("ERROR!!! :: %s\n", text ? text : "");
    g_ErrorOccurred = true;
    g_VMErrorOccurred = true; // error_occurred
    if (fatal) {
        QuittingAfterFatal = true;
        Run_RoomChangeRequest = -400;
        Main_PostQuit();
    }
}

void Error_FormatDialogText(const char* text, char* out, int size) {
    if (size <= 0) return;
    std::string r = "\r\n" + std::string(43, '_') + "\r\n";
    std::string line;
    for (const char* p = text ? text : ""; *p; ++p) {
        char c = *p;
        if (c == '\r' || c == '\n') {
            r += line;
            r += "\r\n";
            line.clear();
            // Two line-end characters in a row count as one break, so "\r\n" is not doubled; three
            // in a row give two breaks.
            if ((p[1] == '\r' || p[1] == '\n')) ++p;
        } else if (c == '\t') {
            line += "       ";
        } else {
            line += c;
        }
    }
    r += line;
    std::snprintf(out, (size_t)size, "%s", r.c_str());
}

// Returns true when the run should be aborted. With a debugger connected the text goes there
// instead, and the answer is false once the wait is over.
bool Error_ShowDialog(const char* text, bool canIgnore) {
    Subsystem::GR_D3D_LeaveFullscreen();
    size_t len = text ? std::strlen(text) : 0;
    // Ten bytes per character plus 256 covers the worst case: a tab takes 7, and the heading 47
    // and a terminator. For 100 tabs that is 748 of 1256.
    std::string buffer(len * 2 + 256 + 8 * len, '\0');
    Error_FormatDialogText(text, buffer.data(), (int)buffer.size());
    if (Subsystem::Debug_IsConnected()) {
        Subsystem::Debug_SendText(buffer.c_str());
        Subsystem::Debug_WaitWhilePaused();
        return false;
    }
    return Subsystem::ErrorDialog_Run(buffer.c_str(), canIgnore);
}

// The pointer leads into g_lastError, so it holds only until the next error or reset changes that
// string.
const char* Error_LastText() { return g_lastError.c_str(); }

void Error_ResetState() {
    QuittingAfterFatal = false;
    g_ErrorOccurred = false;
    g_lastError.clear();
}

namespace {
// VM errors are reported as fatal. With ReturnGamePending set, the game end is requested and
// control returns to the caller; otherwise the process exits with status 1.
void VMErrorToReport(const char* text) {
    Error_ReportFramed(text, true);
    if (ReturnGamePending) {
        Run_RequestGameEnd();
        return;
    }
    std::fflush(stdout);
    std::exit(1);
}
} // namespace

void Error_Install() {
    Error_SetReportHook(Error_ReportFramed);
    VM_SetErrorReporter(VMErrorToReport);
}
