// Shaded drawing against the fixed-function path: a 1024 x 768 textured quad (a page-sized texture with shaded
// colour and alpha, blended over the target) drawn through a pass-through HLSL pixel shader (the texel times the
// vertex colour, positions through the matrices), the same quad with no shader, through a palette swap that
// indexes a uniform array by a value computed from each texel, and through an edge found with fwidth (pixels
// shaded in quads).
#include "Bench_Device.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_Shader.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const char* kVertex = R"(
struct VS_INPUT { float4 Position : POSITION; float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
struct VS_OUTPUT { float4 Position : POSITION; float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4x4 kx_Matrices[5];
VS_OUTPUT main(VS_INPUT In) {
    VS_OUTPUT Out;
    Out.Position = mul(kx_Matrices[4], float4(In.Position.xyz, 1.0));
    Out.Colour = In.Colour;
    Out.Tex = In.Tex;
    return Out;
}
)";
const char* kPixel = R"(
sampler2D kx_BaseTexture : register(s0);
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 { return tex2D(kx_BaseTexture, In.Tex) * In.Colour; }
)";

// A palette swap: the texel's red channel picks one of sixteen colours of a uniform array.
const char* kPalette = R"(
sampler2D kx_BaseTexture : register(s0);
float4 palette[16];
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    int entry = (int)(c.r * 15.99);
    return float4(palette[entry].rgb, c.a) * In.Colour;
}
)";

// An edge from derivatives: where the texel's alpha changes between neighbouring pixels the colour turns yellow.
const char* kDeriv = R"(
sampler2D kx_BaseTexture : register(s0);
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float e = saturate(fwidth(c.a) * 4.0);
    return lerp(c, float4(1, 1, 0, 1), e) * In.Colour;
}
)";

constexpr int kWidth = 1024, kHeight = 768;

struct QuadEngine {
    BenchDevice device{kWidth, kHeight};
    int surface = -1, texture = -1, shader = -1, palette = -1, deriv = -1;
    QuadEngine() {
        GR_Draw_Init();
        surface = GR_Surface_Create(kWidth, kHeight, -1);
        GR_Surface_SetTarget(0, surface);
        GR_Draw_ClearAlpha(0x202020, 1.0f);
        // Opaque shaded rows with a translucent band every 64 rows.
        CBitmap32* b = CBitmap32::ConstructFilled(kWidth, kHeight, 0);
        uint32_t* p = b->Pixels();
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                uint32_t a = (y % 64) < 8 ? 0x80u : 0xFFu;
                p[y * kWidth + x] = a << 24 | (uint32_t)(x & 255) << 16 | (uint32_t)(y & 255) << 8 | (uint32_t)((x + y) & 255);
            }
        texture = GR_Texture_CreateFromBitmap32(b);
        delete b;
        shader = GR_Shader_AddFromTexts("sh_pass", 3, kVertex, kPixel);
        palette = GR_Shader_AddFromTexts("sh_palette", 3, kVertex, kPalette);
        deriv = GR_Shader_AddFromTexts("sh_deriv", 3, kVertex, kDeriv);
    }
    ~QuadEngine() {
        GR_Shader_Select(-1);
        GR_Shader_FreeAll();
        GR_Surface_ResetTarget();
    }
};

// Draws the quad with the given shader (-1: none).
void DrawQuads(benchmark::State& state, int which) {
    QuadEngine e;
    int shader = which == 0 ? e.shader : which == 1 ? e.palette : which == 2 ? e.deriv : -1;
    if (shader >= 0 && !GR_Shader_Get(shader)->native) {
        state.SkipWithError(GR_Shader_Get(shader)->error.c_str());
        return;
    }
    GR_Shader_Select(shader);
    if (shader == e.palette) {
        int u = GR_Shader_FindUniform(GR_Shader_Get(shader), "palette");
        float colours[64];
        for (int i = 0; i < 64; i++) colours[i] = (float)((i * 37) % 16) / 15.0f;
        GR_Shader_SetUniformFArray(u, 64, colours);
    }
    for (auto _ : state) {
        GR_Texture_Draw(e.texture, 0, 0);
        GraphicsFlush();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
} // namespace

static void BM_ShaderQuad(benchmark::State& state) { DrawQuads(state, 0); }
BENCHMARK(BM_ShaderQuad)->Unit(benchmark::kMillisecond);

static void BM_FixedQuad(benchmark::State& state) { DrawQuads(state, -1); }
BENCHMARK(BM_FixedQuad)->Unit(benchmark::kMillisecond);

static void BM_ShaderPaletteQuad(benchmark::State& state) { DrawQuads(state, 1); }
BENCHMARK(BM_ShaderPaletteQuad)->Unit(benchmark::kMillisecond);

static void BM_ShaderDerivQuad(benchmark::State& state) { DrawQuads(state, 2); }
BENCHMARK(BM_ShaderDerivQuad)->Unit(benchmark::kMillisecond);

namespace {
// One vertex and one pixel program compiled from their texts, as a game's shaders are at load: the front end runs
// in a child process of its own, so this is the price of that boundary with the compile itself.
void BM_ShaderCompile(benchmark::State& state) {
    for (auto _ : state) {
        CompiledStage vertex, pixel;
        std::string error;
        bool ok = GR_Shader_CompileStage(kVertex, std::strlen(kVertex), false, &vertex, &error) &&
                  GR_Shader_CompileStage(kPixel, std::strlen(kPixel), true, &pixel, &error);
        if (!ok) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
}
BENCHMARK(BM_ShaderCompile)->Unit(benchmark::kMillisecond);
} // namespace
