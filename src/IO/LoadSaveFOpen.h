// In-memory files: a file read whole into a buffer (or made empty for writing) and written back through the file
// sandbox when it is closed.
#pragma once
#include <cstddef>

class IBuffer;

struct LoadSaveFile {
    IBuffer* data;
    bool textMode;
    char* writeName; // own copy, or null
    bool written;
};
LoadSaveFile* LoadSave_fopen(const char* name, const char* mode);
// An in-memory file over a copy of the bytes, never written back.
LoadSaveFile* LoadSave_fopenMemory(const void* data, size_t size, bool textMode);
// Writes a written file back through the sandbox; true unless that write failed.
bool LoadSave_fclose(LoadSaveFile* f);
int LoadSave_ftell(LoadSaveFile* f);
int LoadSave_fseek(LoadSaveFile* f, int offset, int origin);
int LoadSave_fread(void* data, int size, int count, LoadSaveFile* f);
int LoadSave_fwrite(const void* data, int size, int count, LoadSaveFile* f);
bool LoadSave_feof(LoadSaveFile* f);
bool LoadSave_feoln(LoadSaveFile* f);
int LoadSave_fgetc(LoadSaveFile* f);
int LoadSave_freadreal(LoadSaveFile* f, double* out);
int LoadSave_fputs(LoadSaveFile* f, const char* text);
int LoadSave_fsize(LoadSaveFile* f);
