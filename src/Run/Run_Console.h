// The consoles every message of the runner goes through, and the runtime error path: the framed error report
// with its event context and script call stack, and the error dialog. (Running out of memory is the memory
// manager's own fatal report.)
#pragma once
#include <cstddef>
#include <cstdint>

class tagIConsole {
public:
    virtual ~tagIConsole() = default;
    virtual bool Init(int32_t a, int32_t b) = 0;
    virtual void Output(const char* fmt, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Formats and routes a line: standard output (unless headless), the debugger, and the "-debugoutput" file
// (flagged console) or the "-output" file (unflagged console).
class TConsole : public tagIConsole {
public:
    explicit TConsole(bool routesToDebugOutput) : routesToDebugOutput(routesToDebugOutput) {}
    bool Init(int32_t, int32_t) override { return true; }
    void Output(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
    int32_t word = 0;
    bool routesToDebugOutput;
};

// Discards its lines; "-debugoutput" makes the debug console behave as an unflagged TConsole.
class DummyConsole : public tagIConsole {
public:
    bool Init(int32_t, int32_t) override { return true; }
    void Output(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
    bool live = false;
};

// Gathers its lines in a growing text.
class TErrStreamConsole : public tagIConsole {
public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    bool Init(int32_t, int32_t) override { return true; }
    void Output(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
    const char* Text() const { return text; }
    int32_t capacity = 102400;
    char* text = nullptr;
};

extern TConsole g_MainConsole;
extern TConsole g_ErrorConsole;
extern DummyConsole g_DebugConsole;

// Where consoles write, besides standard output: set from the command line.
void Console_Configure(const char* outputFile, const char* debugOutputFile, bool headless);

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

