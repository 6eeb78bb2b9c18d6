#include "Code/VM_Error.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

bool g_VMErrorOccurred = false;
bool g_VMErrorsSuppressed = false;

namespace {
void DefaultReporter(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    std::exit(-1);
}
TVMErrorReporter g_reporter = DefaultReporter;
} // namespace

TVMErrorReporter VM_SetErrorReporter(TVMErrorReporter reporter) {
    TVMErrorReporter old = g_reporter;
    g_reporter = reporter ? reporter : DefaultReporter;
    return old;
}

void VM_Error(const char* fmt, ...) {
    if (g_VMErrorsSuppressed) {
        g_VMErrorOccurred = true;
        return;
    }
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    g_reporter(text);
}
