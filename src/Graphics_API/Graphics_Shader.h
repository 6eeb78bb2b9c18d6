// Shaders: the table read from the data file's SHDR chunk, compilation of each entry's HLSL vertex and pixel
// texts into programs the rendering device runs, uniform records and their uploads, the pending and current
// shader, and the built-in uniforms (matrices, lights, the base texture's sampler stage).
#pragma once
#include "os/Render_Shader.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// One top-level constant of a program: a uniform or a sampler.
struct ShaderUniform {
    std::string name;
    bool vertex = false;       // a constant of the vertex program
    int reg = 0, regCount = 0; // registers of the stage; a sampler's stage
    int paramClass = 0;        // 0 scalar, 1 vector, 2 matrix, 4 sampler
    int paramType = 0;         // 1 bool, 2 int, 3 float, 12 sampler 2D
    int bytes = 0;
    int columns = 1, rows = 1, comps = 1;
    int elements = 1;
};

// One compiled stage.
struct CompiledStage {
    rdev::ShaderProgram program;
    std::vector<ShaderUniform> constants;
};

// Compiles the HLSL text of one stage (entry point "main"): true with the program and its constants; false with
// the compiler's message, or the reason the device cannot run it, in *error.
bool GR_Shader_CompileStage(const char* text, size_t length, bool pixel, CompiledStage* out, std::string* error);

struct NativeShader {
    CompiledStage vertex, pixel;
    std::vector<ShaderUniform> uniforms; // the vertex program's constants, then the pixel program's
};

struct Shader {
    int32_t id = -1;
    std::string name;
    int32_t kind = 0;
    const char* texts[8] = {};
    const uint8_t* blocks[6] = {};
    int32_t blockSizes[4] = {};
    std::string error; // empty when compiled
    bool failed = false;
    bool loopStopped = false; // a loop of its programs was stopped (said once on the console)
    uint8_t errorStage = 0;
    std::vector<const char*> attributes;
    std::unique_ptr<NativeShader> native;
    int32_t baseSampler = -1;
    int32_t uMatrices = -1, uLightsDirection = -1, uLightsPosRange = -1, uLightsColour = -1, uAmbientColour = -1,
            uLightingEnabled = -1;
};

// The sampler stage drawing binds its texture to: the current shader's base sampler, 0 without a shader.
extern int32_t GR_Shader_BaseSamplerStage;

// Reads the SHDR chunk (offsets count from the start of the file; every offset, count and text is checked).
bool GR_Shader_LoadChunk(std::span<const uint8_t> file, size_t body, size_t length, std::string* error);
void GR_Shader_FreeAll();
int GR_Shader_Count();
Shader* GR_Shader_Get(int id);
bool GR_Shader_Exists(int id);
int GR_Shader_FindByName(const char* name);
// Adds an entry from its texts (vertex text 5, pixel text 6) and compiles it; returns its id.
int GR_Shader_AddFromTexts(const char* name, int kind, const char* vertexText, const char* pixelText);
bool GR_Shader_Compile(Shader* s);
int GR_Shader_FindUniform(const Shader* s, const char* name);
int GR_Shader_FindSampler(const Shader* s, const char* name);

void GR_Shader_SetPending(Shader* s);
Shader* GR_Shader_Pending();
Shader* GR_Shader_Current();
bool GR_Shader_Changed();
void GR_Shader_Apply();
// Writes a console line when the device has stopped a loop of the current shader that did not end (once for
// each shader).
void GR_Shader_NoteStoppedLoops();
// shader_set: -1 selects none; false (nothing changes) for an id outside the table, which the caller reports as
// "Illegal shader handle".
bool GR_Shader_Select(int id);
// shader_reset: flushes the batch and selects no shader.
void GR_Shader_Reset();

bool GR_Shader_SetUniformF(int index, int count, const float values[4]);
bool GR_Shader_SetUniformI(int index, int count, const float values[4]);
bool GR_Shader_SetUniformB(int index, int count, const float values[4]);
bool GR_Shader_SetUniformFArray(int index, int n, const float* values);
bool GR_Shader_SetUniformIArray(int index, int n, const int32_t* values);
bool GR_Shader_SetUniformMatrix(int index, int n, const float* matrices);

