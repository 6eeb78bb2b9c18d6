// The consoles every message of the program goes through. They sit below everything that prints: a line goes to
// standard output (unless headless), to the debugger's tap when one is installed, and to the "-debugoutput" file
// (flagged console) or the "-output" file (unflagged console). The runtime error report lives above, in Run.
#pragma once
#include <cstddef>
#include <cstdint>

class tagIConsole {
public:
    virtual ~tagIConsole() = default;
    virtual bool Init(int32_t a, int32_t b) = 0;
    virtual void Output(const char* fmt, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Formats and routes a line.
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

// The debugger's tap: told every line while it reports itself connected. Installed at start-up; null removes it.
struct ConsoleTap {
    bool (*connected)();
    void (*send)(const char* text);
};
void Console_SetTap(const ConsoleTap* tap);
