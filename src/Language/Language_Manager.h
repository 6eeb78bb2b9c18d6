// The language table of the LANG chunk: entry names and, per language, its name, region and entry texts.
#pragma once
#include "Base/Base_DataFile.h"
#include <cstdint>
#include <vector>

struct LanguageEntry {
    const char* name = nullptr;
    const char* region = nullptr;
    std::vector<const char*> texts; // one per entry name (null for offset 0)
};

struct LanguageTable {
    std::vector<const char*> entryNames;
    std::vector<LanguageEntry> languages;
    int current = -1;
};
extern LanguageTable g_Languages;

void Language_Reset();
bool Language_ReadChunk(const DataView& file, uint32_t body, uint32_t length);
