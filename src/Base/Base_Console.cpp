/*
 * Formats messages and passes them on. TConsole and a live DummyConsole hand their arguments to
 * RouteLine, which serves standard output, the tap and one of two files, while TErrStreamConsole
 * gathers its text in memory. Until Console_Configure runs, both file paths are empty and no file
 * is written. The tap is held by pointer, so it must stay alive while installed.
 */
#include "Base/Base_Console.h"
#include "Base/Base_Common.h"
#include "Platform/MemoryManager.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

TConsole g_MainConsole(true);
TConsole g_ErrorConsole(false);
DummyConsole g_DebugConsole;

namespace {
std::string g_outputFile, g_debugOutputFile;
bool g_headless = false;
const ConsoleTap* g_tap = nullptr;

void AppendToFile(const std::string& path, const char* text) {
    if (path.empty()) return;
    // Opened and closed for every line, so each is handed to the system before the program goes
    // on.
    FILE* f = std::fopen(path.c_str(), "a+");
    if (!f) return;
    std::fputs(text, f);
    std::fclose(f);
}

void RouteLine(bool flagged, const char* fmt, va_list args) {
    if (!fmt) return;
    char text[4096];
    va_list copy;
    // Formatting uses up an argument list, and vprintf may still need args below, so the buffer is
    // filled from a copy.
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, fmt, copy);
    va_end(copy);
    if (!IsVersion2 && !g_headless) std::vprintf(fmt, args);
    if (g_tap && g_tap->connected()) g_tap->send(text);
    if (flagged) AppendToFile(g_debugOutputFile, text);
    else AppendToFile(g_outputFile, text);
    if (IsVersion2 && !g_headless) {
        // Line ends of the other platform: "\r\n" becomes "\n", "\n\r" becomes "\r".
        char out[4096];
        size_t o = 0;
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

void Console_Configure(const char* outputFile, const char* debugOutputFile, bool headless) {
    g_outputFile = outputFile ? outputFile : "";
    g_debugOutputFile = debugOutputFile ? debugOutputFile : "";
    g_headless = headless;
    g_DebugConsole.live = !g_debugOutputFile.empty();
}

void Console_SetTap(const ConsoleTap* tap) { g_tap = tap; }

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
    // vsnprintf returns the full length even when it cut the text, so n is brought back to the
    // 16383 characters held.
    if (n >= (int)sizeof scratch) n = (int)sizeof scratch - 1;
    int32_t len = (int32_t)std::strlen(text);
    if (n + len + 2 >= capacity) {
        // With capacity 102400, 102000 characters stored and 500 to add, the buffer grows to
        // 103924.
        capacity = n + capacity + 1024;
        text = static_cast<char*>(MemoryManager::Realloc(text, (size_t)capacity, __FILE__, __LINE__));
    }
    // The extra byte copies the terminator, which the next call's strlen needs.
    std::memcpy(text + len, scratch, (size_t)n + 1);
}
