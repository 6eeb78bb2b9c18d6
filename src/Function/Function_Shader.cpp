// The shader builtins: selecting a shader, reading uniform and sampler handles by name, writing uniform values,
// binding textures to sampler stages and the texel sizes of textures.
#include "Function/Function_Shader.h"
#include "Function/Function_Builtin.h"
#include "Code/Code_Constant.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Shader.h"
#include <cmath>
#include <vector>

using namespace builtin;

namespace {

// Returns void, so a builtin can write "return Report(...)" to end the call early and leave its
// result untouched.
void Report(const char* text) { Error_Report(text, false); }

// The shader of an id argument; "Illegal shader handle" (not fatal) for an id outside the table.
Shader* ShaderArg(QNValue* args, int i, bool* bad) {
    int id = I(args, i);
    Shader* s = GR_Shader_Get(id);
    *bad = !s;
    if (!s) Report("Illegal shader handle");
    return s;
}

// The texture id an argument names: a texture index, or the texture of a texture-page entry handle; -1 for -1
// and other values below the table's size. *unusable: an entry whose texture is gone, or a value that names
// nothing.
int TextureArg(QNValue* args, int i, bool* unusable) {
    *unusable = false;
    // Read at 64 bits because the value may be an entry handle as well as a table index; it is
    // narrowed to int only once the texture table has accepted it.
    int64_t h = (int64_t)QNGetPtrOrInt(args, i);
    if (GR_Texture_IsValid(h)) return (int)h;
    // Must follow the validity test: what is left below the table's size is -1, another negative
    // or an index that is not valid. With a table of 10, an invalid 7 gives -1 and stays usable,
    // while 10 or more goes on to the handle test.
    if (h < GR_Texture_Count()) return -1;
    TexturePageEntry* e = GR_TPE_IsHandle(h) ? GR_TPE_FromHandle(h) : nullptr;
    if (!e || !GR_Texture_IsValid(e->texture)) {
        *unusable = true;
        return -1;
    }
    return e->texture;
}

// Flushes first, so that what is already batched is drawn with the old uniform values, then
// applies a changed shader selection so that the uniform writes that follow go to the new shader.
void FlushAndApply() {
    GraphicsFlush();
    if (GR_Shader_Changed()) GR_Shader_Apply();
}

// Null for a non-array, an array without data or one without rows. The row returned may still be
// empty or lack values, so callers check both.
const QNArrayRow* FirstRow(const QNValue& v) {
    if ((v.kind & KIND_MASK) != VALUE_ARRAY || !v.arr) return nullptr;
    if (v.arr->m_rowCount < 1 || !v.arr->m_pRows) return nullptr;
    return &v.arr->m_pRows[0];
}
bool IsArray(const QNValue& v) { return (v.kind & KIND_MASK) == VALUE_ARRAY && v.arr; }

BUILTIN(shader_set) {
    ARGS(1);
    if (!GR_Shader_Select(I(args, 0))) Report("Illegal shader handle");
}

BUILTIN(shader_reset) {
    if (argc != 0) return Report("shader_set: Illegal argument count");
    GR_Shader_Reset();
}

BUILTIN(shader_current) {
    // Reads the pending selection, so a shader counts as current before FlushAndApply has applied
    // it.
    Shader* s = GR_Shader_Pending();
    Real(result, s ? s->id : -1);
}

BUILTIN(shader_get_uniform) {
    ARGS(2);
    bool bad;
    Shader* s = ShaderArg(args, 0, &bad);
    Real(result, s ? GR_Shader_FindUniform(s, S(args, 1)) : -1);
}

BUILTIN(shader_get_sampler_index) {
    ARGS(2);
    bool bad;
    Shader* s = ShaderArg(args, 0, &bad);
    Real(result, s ? GR_Shader_FindSampler(s, S(args, 1)) : -1);
}

BUILTIN(shader_is_compiled) {
    ARGS(1);
    bool bad;
    Shader* s = ShaderArg(args, 0, &bad);
    // An illegal id is reported by ShaderArg and also answers 0.
    Real(result, s && !s->failed ? 1 : 0);
}

// The first argument is the uniform handle, the rest are components. A call with (h, 0.5, 2) has
// argc 3, fills v with 0.5, 2, 0, 0 and passes a count of 2.
void SetVector(int argc, QNValue* args, bool integers) {
    if (!Builtin_EnoughArgs(argc, 1)) return;
    FlushAndApply();
    int index = I(args, 0);
    float v[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4 && k + 1 < argc; k++) v[k] = (float)QNGetReal(args, k + 1);
    if (integers) GR_Shader_SetUniformI(index, argc - 1, v);
    else GR_Shader_SetUniformF(index, argc - 1, v);
}
BUILTIN(shader_set_uniform_i) { SetVector(argc, args, true); }
BUILTIN(shader_set_uniform_f) { SetVector(argc, args, false); }

void SetArray(int argc, QNValue* args, bool integers) {
    if (!Builtin_EnoughArgs(argc, 2)) return;
    if (!IsArray(args[1])) return Report("Illegal argument type");
    // Runs before the length check, so an empty array has already caused the flush by the time it
    // is reported.
    FlushAndApply();
    const QNArrayRow* row = FirstRow(args[1]);
    int n = row ? row->length : 0;
    // A missing row gives n = 0, which ends the test before row is dereferenced.
    if (n <= 0 || !row->values) return Report("Illegal array count");
    int index = I(args, 0);
    if (integers) {
        std::vector<int32_t> v((size_t)n);
        for (int i = 0; i < n; i++) v[(size_t)i] = ValueToInt32(&row->values[i]);
        GR_Shader_SetUniformIArray(index, n, v.data());
    } else {
        std::vector<float> v((size_t)n);
        for (int i = 0; i < n; i++) v[(size_t)i] = (float)ValueToReal(&row->values[i]);
        GR_Shader_SetUniformFArray(index, n, v.data());
    }
}
BUILTIN(shader_set_uniform_i_array) { SetArray(argc, args, true); }
BUILTIN(shader_set_uniform_f_array) { SetArray(argc, args, false); }

BUILTIN(shader_set_uniform_matrix) {
    ARGS(1);
    FlushAndApply();
    Matrix44 m;
    // The script passes only the handle; the values are those of the world matrix at the time of
    // the call.
    GR_Matrix_Get(MATRIX_WORLD, &m);
    GR_Shader_SetUniformMatrix(I(args, 0), 1, m.m);
}

BUILTIN(shader_set_uniform_matrix_array) {
    ARGS(2);
    if (!IsArray(args[1])) return Report("Illegal argument type");
    FlushAndApply();
    const QNArrayRow* row = FirstRow(args[1]);
    // Rounds down to whole 4x4 matrices: 40 elements give 32, or two matrices, and 15 give 0,
    // which is reported as an illegal count.
    int n = row && row->values ? row->length / 16 * 16 : 0;
    if (n <= 0) return Report("Illegal array count");
    std::vector<float> v((size_t)n);
    for (int i = 0; i < n; i++) v[(size_t)i] = (float)ValueToReal(&row->values[i]);
    GR_Shader_SetUniformMatrix(I(args, 0), n / 16, v.data());
}

BUILTIN(shaders_are_supported) { Real(result, GR_D3D_ShadersSupported() ? 1 : 0); }

BUILTIN(texture_set_stage) {
    ARGS(2);
    int stage = I(args, 0);
    bool unusable;
    int id = TextureArg(args, 1, &unusable);
    // An unusable texture leaves the stage as it was, unlike -1, which goes on to bind null.
    if (unusable) return;
    // What is batched so far must be drawn before the binding changes. Stages outside 0 to 7 are
    // then ignored without a report.
    GraphicsFlush();
    if (stage < 0 || stage >= 8) return;
    GR_Texture_SetStage(stage, id < 0 ? nullptr : GR_Texture_GetObject(id));
}

void TexelSize(QNValue& result, QNValue* args, bool width) {
    bool unusable;
    int id = TextureArg(args, 0, &unusable);
    TextureTableEntry* e = id < 0 ? nullptr : GR_Texture_GetEntry(id);
    // Covers -1 and unusable textures alike, since TextureArg returns -1 for both.
    if (!e) return Real(result, 1.0);
    TextureObject* t = e->object;
    int size = t ? (width ? t->width : t->height) : 0;
    float texel = width ? e->texelWidth : e->texelHeight;
    // The texture object's own size comes first: a width of 256 gives 1/256 = 0.00390625. Without
    // an object or a positive size the entry's stored texel size is used, and 1.0 if that is not
    // positive either.
    Real(result, size > 0 ? 1.0 / size : texel > 0 ? texel : 1.0);
}
BUILTIN(texture_get_texel_width) {
    ARGS(1);
    TexelSize(result, args, true);
}
BUILTIN(texture_get_texel_height) {
    ARGS(1);
    TexelSize(result, args, false);
}

} // namespace

void Function_Shader_Register() {
    // Shader names answer the resource lookups (asset_get_index, asset_get_type, resource constants).
    Code_Constant_SetResourceLookup(CONSTANT_RESOURCE_SHADER, [](const char* n) { return GR_Shader_FindByName(n); });
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 1)
    REG(shader_set, 1);
    REG(shader_reset, 0);
    REG(shader_current, 0);
    REG(shader_get_uniform, 2);
    REG(shader_get_sampler_index, 2);
    // The count of -1 leaves the number of arguments open, as one call can pass a varying number
    // of components; SetVector does its own check for the minimum.
    REG(shader_set_uniform_i, -1);
    REG(shader_set_uniform_f, -1);
    REG(shader_set_uniform_i_array, 2);
    REG(shader_set_uniform_f_array, 2);
    REG(shader_set_uniform_matrix, 1);
    REG(shader_set_uniform_matrix_array, 2);
    REG(shader_is_compiled, 1);
    REG(shaders_are_supported, 0);
    REG(texture_set_stage, 2);
    REG(texture_get_texel_width, 1);
    REG(texture_get_texel_height, 1);
#undef REG
}
