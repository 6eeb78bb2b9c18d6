/*
 * Holds the load state, the first recorded load error and the tables that modules install their
 * hooks into. Both reporting functions format their text and hand it to SetError, while the
 * setters and the DataFile_ accessors reach the same tables.
 */
#include "Base/Base_DataFile.h"
#include <cstdarg>
#include <cstdio>

GameLoadState g_Load;
DataFileError g_DataFileError;
bool ObjectRuntimeEnabled = false;

namespace {
// A static inside the function is built on first use, so a module may register during static
// initialisation whatever the order.
std::map<std::string, TChunkReader>& Readers() {
    static std::map<std::string, TChunkReader> readers;
    return readers;
}
std::vector<TLoadHook>& ResetHooks() {
    static std::vector<TLoadHook> hooks;
    return hooks;
}
TPrepareStep g_prepare[PREPARE_STEP_COUNT] = {};

void SetError(const std::string& text) {
    // Later reports leave the text alone, so the root cause survives its follow-on failures.
    if (!g_DataFileError.damaged) g_DataFileError.text = text;
    g_DataFileError.damaged = true;
}

void SetErrorV(const char* prefix, const char* fmt, va_list ap) {
    char text[768];
    std::vsnprintf(text, sizeof text, fmt, ap);
    SetError(std::string(prefix) + text);
}
} // namespace

bool Runner_Damaged(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    SetErrorV("The game file is damaged: ", fmt, ap);
    va_end(ap);
    return false;
}

bool Runner_LoadFailed(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    SetErrorV("", fmt, ap);
    va_end(ap);
    return false;
}

// Takes exactly four characters of tag; installing a tag again replaces its reader.
void Runner_SetChunkReader(const char* tag, TChunkReader reader) { Readers()[std::string(tag, 4)] = reader; }
void Runner_AddResetHook(TLoadHook hook) { ResetHooks().push_back(hook); }
void Runner_SetPrepareStep(PrepareStep step, TPrepareStep f) {
    if (step >= 0 && step < PREPARE_STEP_COUNT) g_prepare[step] = f;
}

std::map<std::string, TChunkReader>& DataFile_Readers() { return Readers(); }
std::vector<TLoadHook>& DataFile_ResetHooks() { return ResetHooks(); }
TPrepareStep DataFile_PrepareStep(PrepareStep step) { return g_prepare[step]; }
