// Shaded drawing against the fixed-function path: a 1024 x 768 textured quad (a page-sized texture with shaded
// colour and alpha, blended over the target) drawn through a pass-through HLSL pixel shader (the texel times the
// vertex colour, positions through the matrices), and the same quad with no shader.
#include "Bench_Device.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics_API/Graphics_API.h"
#include "Graphics_API/Graphics_Shader.h"
#include <benchmark/benchmark.h>
#include <cstdlib>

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

constexpr int kWidth = 1024, kHeight = 768;

struct QuadEngine {
    BenchDevice device{kWidth, kHeight};
    int surface = -1, texture = -1, shader = -1;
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
    }
    ~QuadEngine() {
        GR_Shader_Select(-1);
        GR_Shader_FreeAll();
        GR_Surface_ResetTarget();
    }
};

void DrawQuads(benchmark::State& state, bool shaded) {
    QuadEngine e;
    if (shaded && !GR_Shader_Get(e.shader)->native) {
        state.SkipWithError(GR_Shader_Get(e.shader)->error.c_str());
        return;
    }
    GR_Shader_Select(shaded ? e.shader : -1);
    for (auto _ : state) {
        GR_Texture_Draw(e.texture, 0, 0);
        GraphicsFlush();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
} // namespace

static void BM_ShaderQuad(benchmark::State& state) { DrawQuads(state, true); }
BENCHMARK(BM_ShaderQuad)->Unit(benchmark::kMillisecond);

static void BM_FixedQuad(benchmark::State& state) { DrawQuads(state, false); }
BENCHMARK(BM_FixedQuad)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
