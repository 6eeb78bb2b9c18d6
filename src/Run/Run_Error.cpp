/*
 * Turns a runtime error into a framed text, shows it in a dialog or sends it to the debugger,
 * records it as the last error and, when it is fatal, starts the end of the run. Control goes from
 * Error_ReportFramed, which builds the text from the current event and the call stack, to
 * Error_Display, which shows and records it. Error_Install connects this path to the general
 * reporter, the VM and the console tap, so it has to run before errors can arrive here.
 * QuittingAfterFatal is the shared latch: once set, later reports are dropped until
 * Error_ResetState clears it.
 */
#include "Run/Run_Error.h"
#include "Graphics_API/Graphics_Display.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Code/VM_Bytecode.h"
#include "Debug/Debug_ErrorForm.h"
#include "Support/LoadSave.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Program.h"
#include "Run/Run_Subsystems.h"
#include "Variable/Variable_BuiltIn.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

bool QuittingAfterFatal = false;
bool g_ErrorOccurred = false;
bool g_AllErrorsFatal = false;
const char* g_TimelineName = nullptr;

namespace {
// Holds the whole framed report, not the bare message, because Error_Display stores the text it
// was given. The pointer from Error_LastText is good until the next error or reset changes this
// string.
std::string g_lastError;

// The debugger hears every console line while it is connected.
bool DebuggerConnected() { return Subsystem::Debug_IsConnected(); }
void DebuggerSend(const char* text) { Subsystem::Debug_SendText(text); }
const ConsoleTap g_debuggerTap{DebuggerConnected, DebuggerSend};
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Runtime errors

namespace {
// Where the running code stands: its name, and its source line (with the line's text for bytecode) when it
// has one. Bytecode innermost is placed through its line table; compiled code through the line its stack-trace
// frame carries.
struct RunningSource {
    bool running = false; // some code is running
    bool hasLine = false;
    std::string name;
    int line = -1;
    std::string text;
};

// Walks outward from the innermost frame and stops at the first one it can place: the frame of the
// current bytecode, or a frame with a line of its own. If neither turns up, the result keeps the
// innermost name and has no line.
RunningSource FindRunningSource() {
    RunningSource s;
    StackTraceFrame* head = g_pStackTraceHead;
    if (!head) return s;
    s.running = true;
    s.name = head->name ? head->name : "";
    // The innermost frame that is code: a builtin's own frame (no line) is passed over.
    const VMFrame* f = g_pCurrentVMFrame;
    int guard = 0;
    for (StackTraceFrame* t = head; t && guard < 10000; t = t->previous, ++guard) {
        if (f && t->name == f->name) {
            s.name = f->name ? f->name : "";
            // Without a line table the search ends with the name alone; going on outward would
            // blame a caller's line for the inner code.
            if (!f->lineTable || f->lineCount == 0) return s;
            const VMLineEntry* e = VMBuffer_FindLineEntry(reinterpret_cast<const VMLineEntry*>(f->lineTable),
                                                          (int32_t)f->lineCount, (int32_t)f->current);
            char* file = nullptr;
            int line = Code_GetSourceLine(e, f->text, &file);
            if (line >= 0) {
                s.hasLine = true;
                s.line = line;
                if (file) s.name = file;
                s.text = Code_GetSourceLineText(e, f->text);
            }
            // Reached with or without a usable line; the name was copied into s.name before this,
            // and freeing null does nothing.
            std::free(file);
            return s;
        }
        if (t->line >= 0) {
            s.name = t->name ? t->name : "";
            s.hasLine = true;
            s.line = t->line;
            return s;
        }
    }
    return s;
}
} // namespace

void Error_ReportFramed(const char* message, bool fatal) {
    if (!message) message = "";
    const char* prefix = fatal ? "FATAL " : "";
    int action = g_RunVars.eventAction + 1;
    const RunningSource source = FindRunningSource();
    if (source.running && source.name.compare(0, 10, "kxl_Object") == 0) {
        // Compiled events carry their action number at the end of their name.
        const char* begin = source.name.c_str();
        const char* end = begin + source.name.size();
        // Steps back over the trailing digits: a name ending in "_12" gives action 12. With no
        // digit at the end p stays at end, and the number from eventAction stands.
        const char* p = end;
        while (p > begin && p[-1] >= '0' && p[-1] <= '9') --p;
        if (p < end) action = std::atoi(p);
    }

    TErrStreamConsole stack;
    stack.Output("%s\n", std::string(92, '-').c_str());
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
    // For this event type the subtype is printed as the time step, and the timeline is named
    // instead of an object.
    if (g_CurrentEventType == 100000) {
        n = std::snprintf(body.data(), body.size(), "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                          prefix, action, g_CurrentEventSubtype, g_TimelineName ? g_TimelineName : "", message);
    } else {
        n = std::snprintf(body.data(), body.size(), "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s",
                          prefix, action, eventName.c_str(), Object_GetName(g_CurrentEventObject), message);
    }
    // snprintf returns the length the full text would have had, so a cut text needs this limit. A
    // fatal report that would take 40000 characters ends at 32767 + 6 = 32773, which the buffer of
    // 32831 bytes has room for.
    body.resize(n < 0 ? 0 : std::min<size_t>((size_t)n, 32767 + std::strlen(prefix)));

    TErrStreamConsole whole;
    std::string hashes(92, '#');
    whole.Output("%s\n", hashes.c_str());
    whole.Output("%s\n", body.c_str());
    if (source.hasLine) whole.Output(" at %s (line %d) - %s\n", source.name.c_str(), source.line, source.text.c_str());
    else if (source.running) whole.Output("at %s\n", source.name.c_str());
    whole.Output("%s\n", hashes.c_str());
    whole.Output("%s", stack.Text());
    if (!QuittingAfterFatal) Error_Display(whole.Text(), fatal);
}

void Error_Display(const char* text, bool fatal) {
    if (QuittingAfterFatal) return;
    // Done before the dialog, so that a raised error is also shown without the choice to ignore
    // it.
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
    if (!g_VMErrorsSuppressed) g_ErrorConsole.Output("ERROR!!! :: %s\n", text ? text : "");
    g_ErrorOccurred = true;
    g_VMErrorOccurred = true; // error_occurred
    if (fatal) {
        // Set before the hooks run, so an error raised while the game is ending returns at the top
        // instead of starting the ending again.
        QuittingAfterFatal = true;
        Run_RoomChangeRequest = -400;
        g_RunProgramHooks.postQuit();
        if (g_RunProgramHooks.fatalEnding) g_RunProgramHooks.fatalEnding();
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
            // Two line-break characters in a row count as one break: "a\r\nb" gives two lines, and
            // so does "a\n\nb".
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

bool Error_ShowDialog(const char* text, bool canIgnore) {
    Subsystem::GR_D3D_LeaveFullscreen();
    size_t len = text ? std::strlen(text) : 0;
    // Ten bytes for each character plus 256. The worst growth is a tab, one character to seven,
    // and the heading takes 47, so the formatted text is not cut.
    std::string buffer(len * 2 + 256 + 8 * len, '\0');
    Error_FormatDialogText(text, buffer.data(), (int)buffer.size());
    // A connected debugger takes the place of the dialog. The false returned here means no abort,
    // so an ordinary error stays ordinary.
    if (Subsystem::Debug_IsConnected()) {
        Subsystem::Debug_SendText(buffer.c_str());
        Subsystem::Debug_WaitWhilePaused();
        return false;
    }
    return Subsystem::ErrorDialog_Show(buffer.c_str(), canIgnore);
}

const char* Error_LastText() { return g_lastError.c_str(); }

// Clears the latch, the flag and the text held here; g_VMErrorOccurred and g_RunVars.errorLast,
// which Error_Display sets along with them, keep their values.
void Error_ResetState() {
    QuittingAfterFatal = false;
    g_ErrorOccurred = false;
    g_lastError.clear();
}

namespace {
// A fatal error ends the game at the end of the frame (the framed report asks for it); the run then returns to
// the program's entry, which shuts down in order and ends the process with exit code 1 (-1 after a bytecode handler's
// error).
void VMErrorToReport(const char* text) {
    Error_ReportFramed(text, true);
    if (ReturnGamePending) {
        Run_RequestGameEnd();
        return;
    }
    std::fflush(stdout);
    *g_RunProgramHooks.exitCode = VM_ErrorExitCode();
}
} // namespace

void Error_Install() {
    Console_SetTap(&g_debuggerTap);
    Error_SetReportHook(Error_ReportFramed);
    VM_SetErrorReporter(VMErrorToReport);
}
