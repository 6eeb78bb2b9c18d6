// 3D models: script-built lists of drawing records, saved and loaded as text, drawn through recorders that keep
// the vertices the records produced for one texture in device buffers.
#pragma once
#include <cstdint>
#include <string>

struct D3DModelRecord {
    int32_t kind;
    float values[10];
};

int D3DModel_Create();
bool D3DModel_Exists(int id);
void D3DModel_Destroy(int id);
void D3DModel_Clear(int id);
void D3DModel_AddRecord(int id, int kind, const float values[10]);
int D3DModel_RecordCount(int id);
const D3DModelRecord* D3DModel_GetRecord(int id, int index);
// Saving and loading; true on success. A load clears the model first (a file that is not found excepted).
bool D3DModel_SaveFile(int id, const char* name);
bool D3DModel_SaveBuffer(int id, int buffer);
// False (with a console line) when the file is not found, and false for an id without a model; true when the
// file was found, parsed or not.
bool D3DModel_LoadFile(int id, const char* name);
bool D3DModel_LoadBuffer(int id, int buffer);
// Parses the text form into the (cleared) model; false when the text is not a model.
bool D3DModel_Parse(int id, const uint8_t* data, size_t size);
std::string D3DModel_Text(int id, bool bufferForm);
void D3DModel_Draw(int id, float x, float y, float z, int64_t texture);
void D3DModel_DestroyAll();
