// The shader table, its SHDR reader, the pending and current shader, the uniform writers and the built-in
// uniforms. A shader whose programs do not compile (or use what the device cannot run) keeps its error text and
// its id; selecting it draws as if no shader were selected.
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Light.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "os/Render_Device.h"
#include "os/Render_Shader.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// Keeps a table of compiled shaders and feeds the selected one its constants. Entries come from a
// data file chunk or from texts given at run time, and both ways end in AddEntry, which compiles
// them. Selection has two steps: a pending shader is noted first, and GR_Shader_Apply then flushes
// what was batched, makes it current, binds its programs and sends the built-in matrices and
// lights. Uniform writers look up an index in the current shader's records and write device
// registers at once, so an index has meaning only for the shader it was found in, once that shader
// is current.
int32_t GR_Shader_BaseSamplerStage = 0;

namespace {
// Owns its entries. An entry's id is its position here, so entries are appended and never removed
// singly.
std::vector<Shader*> s_table;
// Asked for but not yet in force; uniform writes still go to s_current until GR_Shader_Apply.
Shader* s_pending = nullptr;
Shader* s_current = nullptr;
// True while the pending and current shaders differ, so that selecting the current shader again
// costs no flush.
bool s_changed = false;
// Texts of shaders added at run time (tests, tools) live as long as their entries.
std::vector<std::unique_ptr<std::string>> s_ownedTexts;

void UploadMatrices(const Matrix44* five);

void Bind(Shader* s) {
    if (!g_GR.device) return;
    // A shader that failed to compile has no native programs and is bound like no shader at all.
    if (!s || !s->native) g_GR.device->SetShaders(nullptr, nullptr);
    else g_GR.device->SetShaders(&s->native->vertex.program, &s->native->pixel.program);
}

// The bounds check also takes in the -1 of a uniform that was not found, so callers can pass a
// failed lookup straight on and nothing is written.
const ShaderUniform* Record(int index) {
    if (index < 0 || !s_current || !s_current->native) return nullptr;
    const std::vector<ShaderUniform>& u = s_current->native->uniforms;
    if ((size_t)index >= u.size()) return nullptr;
    return &u[(size_t)index];
}

void Write(const ShaderUniform* u, const float* regs, int count) {
    // A sampler's register is its stage number, not a constant register; writing through it would
    // overwrite whatever constant has the same number.
    if (!g_GR.device || count <= 0 || u->paramClass == 4) return;
    g_GR.device->SetShaderConstants(u->vertex, u->reg, regs, count);
}

bool WriteVector(int index, int count, const float v[4]) {
    const ShaderUniform* u = Record(index);
    if (!u) return false;
    // A whole register is sent, with zeros in the components past count: a count of 2 sends x, y,
    // 0, 0.
    float r[4] = {v[0], count > 1 ? v[1] : 0.0f, count > 2 ? v[2] : 0.0f, count > 3 ? v[3] : 0.0f};
    Write(u, r, 1);
    return true;
}

// Spreads tightly packed values over registers of four floats, one row of the uniform to each
// register. Returns false when the index names no uniform or there are no values.
bool WriteArray(int index, int n, const float* values) {
    const ShaderUniform* u = Record(index);
    if (!u || n <= 0 || !values) return false;
    // Four-component vectors already have the layout of registers, so whole ones go out without a
    // copy.
    if (u->columns == 4 && u->rows == 1 && n % 4 == 0) {
        Write(u, values, std::min(n / 4, u->regCount));
        return true;
    }
    int per = std::max(1, u->columns * u->rows);
    // Rounded up, so a partly given last element is filled out with zeros: 7 values for an array
    // of three-component vectors make (7 + 2) / 3 = 3 elements, the last holding one value and two
    // zeros.
    int elements = (n + per - 1) / per;
    int registers = elements * u->rows;
    std::vector<float> buf((size_t)registers * 4, 0.0f);
    for (int i = 0, reg = 0; i < n; i += u->columns, reg++)
        for (int k = 0; k < u->columns && i + k < n; k++) buf[(size_t)reg * 4 + k] = values[i + k];
    // Shaders of kind 1 get square matrices transposed, in place within each element's registers:
    // 1, 2, 3, 4 for a 2 x 2 matrix is sent as rows 1, 3 and 2, 4.
    if (s_current->kind == 1 && u->rows == u->columns && u->rows > 1) {
        for (int e = 0; e < elements; e++) {
            float* b = &buf[(size_t)e * u->rows * 4];
            for (int r = 0; r < u->rows; r++)
                for (int c = r + 1; c < u->rows; c++) std::swap(b[r * 4 + c], b[c * 4 + r]);
        }
    }
    // Held to the registers the uniform has, so that extra values do not run into the constants
    // after it.
    Write(u, buf.data(), std::min(registers, u->regCount));
    return true;
}

void UploadLights() {
    const GR_LightState& L = g_LightState;
    Shader* s = s_current;
    // The ambient colour is unpacked from its lowest byte up: 0x00FF8040 gives 64/255, 128/255, 1
    // and 0, or about 0.25, 0.5, 1, 0.
    float amb[4] = {(float)(L.ambient & 255) / 255.0f, (float)((L.ambient >> 8) & 255) / 255.0f,
                    (float)((L.ambient >> 16) & 255) / 255.0f, (float)((L.ambient >> 24) & 255) / 255.0f};
    GR_Shader_SetUniformFArray(s->uAmbientColour, 4, amb);
    GR_Shader_SetUniformFArray(s->uLightsDirection, 32, &L.direction[0][0]);
    // Each colour is scaled by its light's enabled value, so a light with 0 there is sent as
    // black; the shader needs no switch for each light.
    float colours[8][4];
    for (int i = 0; i < 8; i++)
        for (int k = 0; k < 4; k++) colours[i][k] = L.colour[i][k] * L.enabled[i];
    GR_Shader_SetUniformFArray(s->uLightsColour, 32, &colours[0][0]);
    GR_Shader_SetUniformFArray(s->uLightsPosRange, 32, &L.positionRange[0][0]);
    float on[4] = {L.lighting ? 1.0f : 0.0f, 0, 0, 0};
    GR_Shader_SetUniformB(s->uLightingEnabled, 1, on);
}

void UploadMatrices(const Matrix44* five) {
    if (!s_current || !s_current->native) return;
    // Five matrices of 16 floats, sent as one array.
    float m[80];
    for (int i = 0; i < 5; i++) std::memcpy(m + 16 * i, five[i].m, 64);
    GR_Shader_SetUniformMatrix(s_current->uMatrices, 5, m);
}

// A text of the data file: its offset checked and its end found inside the file.
const char* TextAt(std::span<const uint8_t> file, uint32_t off, bool* ok) {
    // Offset 0 stands for an absent text and is no error. Any other offset must have a terminating
    // zero inside the file, because the texts are later read as C strings.
    if (off == 0) return nullptr;
    if (off >= file.size() || !std::memchr(file.data() + off, 0, file.size() - off)) {
        *ok = false;
        return nullptr;
    }
    return (const char*)file.data() + off;
}
} // namespace

// Empties the table and returns selection to its starting state. Shader pointers handed out
// earlier are dead after this.
void GR_Shader_FreeAll() {
    for (Shader* s : s_table) delete s;
    s_table.clear();
    s_ownedTexts.clear();
    s_pending = s_current = nullptr;
    s_changed = false;
    GR_Shader_BaseSamplerStage = 0;
    if (g_GR.device) g_GR.device->SetShaders(nullptr, nullptr);
    GR_SetShaderMatrixUpload(nullptr);
}

int GR_Shader_Count() { return (int)s_table.size(); }
Shader* GR_Shader_Get(int id) { return id >= 0 && id < (int)s_table.size() ? s_table[(size_t)id] : nullptr; }
bool GR_Shader_Exists(int id) { return GR_Shader_Get(id) != nullptr; }
int GR_Shader_FindByName(const char* name) {
    if (!name) return -1;
    for (Shader* s : s_table)
        if (s && s->name == name) return s->id;
    return -1;
}

static void AddEntry(Shader* s) {
    s->id = (int32_t)s_table.size();
    s_table.push_back(s);
    // Compile returns false without setting failed when a vertex or pixel text is missing or
    // empty; only that case gets the general message here, as a compile error has already reported
    // its own. The entry keeps its id either way.
    if (!GR_Shader_Compile(s) && !s->failed) {
        GR_ConsoleOutput("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n", s->name.c_str());
        s->error = "Invalid shader";
        s->failed = true;
    }
}

// Replaces the whole table. A damaged chunk leaves it empty, while a shader that merely fails to
// compile does not fail the load. Entries keep pointers into the file's bytes, so the file must
// stay in memory as long as the table does.
bool GR_Shader_LoadChunk(std::span<const uint8_t> file, size_t body, size_t length, std::string* error) {
    GR_Shader_FreeAll();
    auto fail = [&](const char* why) {
        *error = std::string("SHDR: ") + why;
        GR_Shader_FreeAll();
        return false;
    };
    auto u32 = [&](size_t at, uint32_t* v) {
        if (at > file.size() || file.size() - at < 4) return false;
        std::memcpy(v, file.data() + at, 4);
        return true;
    };
    uint32_t n;
    // The body is compared with the file size before the subtraction, which would otherwise wrap
    // round.
    if (length < 4 || body > file.size() || file.size() - body < length || !u32(body, &n)) return fail("the chunk is too short");
    // Dividing the length avoids overflow in 4 * n: a chunk of 16 bytes has room for (16 - 4) / 4
    // = 3 offsets.
    if (n > (length - 4) / 4) return fail("more records than the chunk holds");
    for (uint32_t i = 0; i < n; i++) {
        uint32_t off;
        u32(body + 4 + 4 * (size_t)i, &off);
        if (off == 0) continue;
        // The fixed part of a record is 11 words, 44 bytes: name, kind, eight texts and the number
        // of attribute names, whose offsets follow it.
        uint32_t w[11];
        for (int k = 0; k < 11; k++)
            if (!u32((size_t)off + 4 * k, &w[k])) return fail("a record outside the file");
        bool ok = true;
        auto s = std::make_unique<Shader>();
        const char* name = TextAt(file, w[0], &ok);
        s->name = name ? name : "";
        s->kind = (int32_t)(w[1] & 0x7FFFFFFF);
        for (int k = 0; k < 8; k++) s->texts[k] = TextAt(file, w[2 + k], &ok);
        uint32_t attrs = w[10];
        // Bounds the count before the loop, so a damaged record cannot make the attribute list
        // grow without limit.
        if (attrs > (file.size() - off) / 4) return fail("more attribute names than the file holds");
        for (uint32_t a = 0; a < attrs; a++) {
            uint32_t ao;
            if (!u32((size_t)off + 44 + 4 * (size_t)a, &ao)) return fail("an attribute name outside the file");
            s->attributes.push_back(TextAt(file, ao, &ok));
        }
        // The top bit of the kind word marks an extension block placed after the attribute
        // offsets; with 3 attributes it starts at 44 + 12 = 56 bytes into the record.
        if (w[1] & 0x80000000u) {
            size_t ext = (size_t)off + 44 + 4 * (size_t)attrs;
            uint32_t v, e[11] = {};
            if (!u32(ext, &v)) return fail("an extension block outside the file");
            // The block's first word decides how many follow: 11 from 2 upwards, 8 for 1, none for
            // 0.
            int words = v >= 2 ? 11 : v >= 1 ? 8 : 0;
            for (int k = 0; k < words; k++)
                if (!u32(ext + 4 + 4 * (size_t)k, &e[k])) return fail("an extension block outside the file");
            // The blocks' offsets, like every other offset of the chunk, count from the start of the file.
            auto block = [&](uint32_t at, uint32_t size) -> const uint8_t* {
                if (!at) return nullptr;
                if (at > file.size() || file.size() - at < size) {
                    ok = false;
                    return nullptr;
                }
                return file.data() + at;
            };
            for (int k = 0; k < 4 && words >= 8; k++) {
                s->blocks[k] = block(e[2 * k], e[2 * k + 1]);
                s->blockSizes[k] = (int32_t)e[2 * k + 1];
            }
            if (words >= 11) {
                s->blocks[4] = block(e[8], 0);
                s->blocks[5] = block(e[10], 0);
            }
        }
        // Checked once for every text and block of the record, before the entry can reach the
        // compiler with a missing pointer.
        if (!ok) return fail("a text or block outside the file");
        AddEntry(s.release());
    }
    return true;
}

int GR_Shader_AddFromTexts(const char* name, int kind, const char* vertexText, const char* pixelText) {
    Shader* s = new Shader;
    s->name = name ? name : "";
    s->kind = kind;
    if (vertexText) {
        // The entry holds bare pointers, so the text is copied. Each copy is allocated on its own
        // because growing the vector would move short strings, and their characters with them.
        s_ownedTexts.push_back(std::make_unique<std::string>(vertexText));
        s->texts[4] = s_ownedTexts.back()->c_str();
    }
    if (pixelText) {
        s_ownedTexts.push_back(std::make_unique<std::string>(pixelText));
        s->texts[5] = s_ownedTexts.back()->c_str();
    }
    AddEntry(s);
    return s->id;
}

// Compiles texts 4 (vertex) and 5 (pixel). The native programs are attached only when both stages
// succeed, so a non-null native means the shader can be bound.
bool GR_Shader_Compile(Shader* s) {
    const char* vt = s->texts[4];
    const char* pt = s->texts[5];
    if (!vt || !*vt || !pt || !*pt) return false;
    auto native = std::make_unique<NativeShader>();
    std::string err;
    if (!GR_Shader_CompileStage(vt, std::strlen(vt), false, &native->vertex, &err)) {
        GR_ConsoleOutput("Error in vertex shader \"%s\":\n\n %s\n", s->name.c_str(), err.c_str());
        s->error = err;
        s->failed = true;
        s->errorStage = 0;
        return false;
    }
    if (!GR_Shader_CompileStage(pt, std::strlen(pt), true, &native->pixel, &err)) {
        GR_ConsoleOutput("Error in fragment shader \"%s\"\n\n %s\n", s->name.c_str(), err.c_str());
        s->error = err;
        s->failed = true;
        s->errorStage = 1;
        return false;
    }
    // An index into this joined list is the uniform's handle: after 3 vertex constants, the first
    // pixel constant is 3.
    native->uniforms = native->vertex.constants;
    native->uniforms.insert(native->uniforms.end(), native->pixel.constants.begin(), native->pixel.constants.end());
    s->native = std::move(native);
    // Looked up once here; names the programs do not have stay -1, and uploads to them do nothing.
    s->baseSampler = GR_Shader_FindSampler(s, "kx_BaseTexture");
    s->uMatrices = GR_Shader_FindUniform(s, "kx_Matrices");
    s->uLightsDirection = GR_Shader_FindUniform(s, "kx_Lights_Direction");
    s->uLightsPosRange = GR_Shader_FindUniform(s, "kx_Lights_PosRange");
    s->uLightsColour = GR_Shader_FindUniform(s, "kx_Lights_Colour");
    s->uAmbientColour = GR_Shader_FindUniform(s, "kx_AmbientColour");
    s->uLightingEnabled = GR_Shader_FindUniform(s, "kx_LightingEnabled");
    // The pixel program's machine code is made from here on, over the processors, while the game goes on loading.
    rdev::PrepareShaderCode(s->native->vertex.program, s->native->pixel.program, GR_Texture_GetInterpolation());
    return true;
}

// The record of "_" + name first, then of the name itself.
static int Find(const Shader* s, const char* name) {
    if (!s || !s->native || !name) return -1;
    size_t len = std::strlen(name);
    if (len > 1022) return -1;
    const std::vector<ShaderUniform>& u = s->native->uniforms;
    // The prefixed name is searched over both stages before the plain one. Within each search the
    // vertex program's record wins when both stages have the name.
    std::string prefixed = std::string("_") + name;
    for (size_t i = 0; i < u.size(); i++)
        if (u[i].name == prefixed) return (int)i;
    for (size_t i = 0; i < u.size(); i++)
        if (u[i].name == name) return (int)i;
    return -1;
}
int GR_Shader_FindUniform(const Shader* s, const char* name) { return Find(s, name); }
int GR_Shader_FindSampler(const Shader* s, const char* name) {
    int i = Find(s, name);
    return i < 0 ? -1 : s->native->uniforms[(size_t)i].reg;
}

void GR_Shader_SetPending(Shader* s) {
    if (s == s_pending) return;
    s_pending = s;
    // Compared with the current shader, not the previous pending one: going from A to B and back
    // to A before an apply leaves nothing to do.
    s_changed = s_pending != s_current;
}
Shader* GR_Shader_Pending() { return s_pending; }
Shader* GR_Shader_Current() { return s_current; }
bool GR_Shader_Changed() { return s_changed; }

void GR_Shader_NoteStoppedLoops() {
    // Said once for each shader: a loop that does not end on one frame usually does not end on any.
    if (!g_GR.device || !g_GR.device->TakeStoppedLoop() || !s_current || s_current->loopStopped) return;
    s_current->loopStopped = true;
    GR_ConsoleOutput("Shader \"%s\": a loop ran %d rounds without ending and was stopped\n", s_current->name.c_str(),
                     rdev::kShaderLoopRounds);
}

void GR_Shader_Apply() {
    // What is batched belongs to the old shader and must go out before the switch. The
    // stopped-loop check comes next, while s_current still names the shader that drew it.
    GraphicsFlush();
    GR_Shader_NoteStoppedLoops();
    s_current = s_pending;
    s_changed = false;
    Bind(s_current);
    if (!s_current || !s_current->native) {
        // No shader, or one that did not compile: drawing goes on with the fixed stages.
        GR_Shader_BaseSamplerStage = 0;
        GR_SetShaderMatrixUpload(nullptr);
        return;
    }
    // The uploads below write through s_current, so they must follow its assignment. Matrices and
    // lights are sent in full, as this shader may not have been current when they last changed.
    GR_SetShaderMatrixUpload(UploadMatrices);
    UploadMatrices(g_Transform.matrices);
    // This is -1 for a shader without a kx_BaseTexture sampler.
    GR_Shader_BaseSamplerStage = s_current->baseSampler;
    UploadLights();
}

bool GR_Shader_Select(int id) {
    Shader* s = nullptr;
    if (id != -1) {
        s = GR_Shader_Get(id);
        if (!s) return false;
    }
    GR_Shader_SetPending(s);
    // Selecting a shader that failed to compile still succeeds; Apply then falls back to the fixed
    // stages.
    if (s_changed) GR_Shader_Apply();
    return true;
}

void GR_Shader_Reset() {
    // Needed here as well as in Apply, which is skipped when no shader was selected.
    GraphicsFlush();
    GR_Shader_SetPending(nullptr);
    if (s_changed) GR_Shader_Apply();
}

bool GR_Shader_SetUniformF(int index, int count, const float v[4]) { return WriteVector(index, count, v); }
bool GR_Shader_SetUniformI(int index, int count, const float v[4]) {
    float t[4];
    // Fractions are dropped towards zero (2.7 gives 2, -2.7 gives -2), and infinities and NaN
    // become 0. All four values are read whatever the count, so callers must supply four.
    for (int k = 0; k < 4; k++) t[k] = std::isfinite(v[k]) ? std::trunc(v[k]) : 0.0f;
    return WriteVector(index, count, t);
}
bool GR_Shader_SetUniformB(int index, int count, const float v[4]) { return GR_Shader_SetUniformI(index, count, v); }
bool GR_Shader_SetUniformFArray(int index, int n, const float* values) { return WriteArray(index, n, values); }
bool GR_Shader_SetUniformIArray(int index, int n, const int32_t* values) {
    if (n <= 0 || !values) return false;
    std::vector<float> f((size_t)n);
    // Registers hold floats, so whole numbers beyond 2^24 may be rounded: 16777217 becomes
    // 16777216.
    for (int i = 0; i < n; i++) f[(size_t)i] = (float)values[i];
    return WriteArray(index, n, f.data());
}
bool GR_Shader_SetUniformMatrix(int index, int n, const float* matrices) {
    const ShaderUniform* u = Record(index);
    if (!u || n <= 0 || !matrices) return false;
    // Reads 16 floats for each of the n matrices, then works on a copy so that the caller's data
    // is not transposed.
    std::vector<float> m(matrices, matrices + (size_t)16 * n);
    // The same transposition for kind 1 as in WriteArray, here for 4 x 4 uniforms: elements 1 and
    // 4 of each matrix change places, and so on across the diagonal.
    if (s_current->kind == 1 && u->rows == 4 && u->columns == 4)
        for (int k = 0; k < n; k++)
            for (int r = 0; r < 4; r++)
                for (int c = r + 1; c < 4; c++) std::swap(m[(size_t)k * 16 + r * 4 + c], m[(size_t)k * 16 + c * 4 + r]);
    // Four registers to a matrix, held to the uniform's size: 5 matrices sent to an array of 3
    // write 12 registers, not 20.
    Write(u, m.data(), std::min(4 * n, u->regCount));
    return true;
}
