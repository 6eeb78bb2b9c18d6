// Shaded drawing against the fixed-function path: a 1024 x 768 textured quad (a page-sized texture with shaded
// colour and alpha, blended over the target) drawn through a pass-through HLSL pixel shader (the texel times the
// vertex colour, positions through the matrices), the same quad with no shader, through a palette swap that
// indexes a uniform array by a value computed from each texel, and through an edge found with fwidth (pixels
// shaded in quads); then post-process passes as games ship them (a CRT look, an edge-directed 2x scaler, a nine-tap
// blur) at 256 x 256 beside the fixed path at that size, and over the whole target.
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

namespace {
// Post-process passes as games ship them, written here: each reads its texels itself (several a pixel, at computed
// places) and does its own filtering. Each is drawn over a square of 256 x 256 pixels (the size at which such
// passes are usually compared) and over the whole 1024 x 768 target (the size at which the helper threads pay).

// A CRT look: the picture bent as on a curved tube, each output pixel made from the two source rows about it
// (three texels each, weighted by their distance across), bright scanlines that widen with the colour, an
// aperture mask of red, green and blue stripes, the tube's gamma out and in, and dark corners.
const char* kCRT = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;  // texels of the picture
float4 source_rect;  // where the picture is in the texture: left, top, width, height (texture coordinates)
float curvature;     // how far the tube bends
float mask_strength; // how dark the stripes of the aperture mask are
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; float2 Screen : VPOS; };

float3 from_tube(float3 c) { return pow(max(c, 0.0001), 2.4); }
float3 to_screen(float3 c) { return pow(max(c, 0.0), 1.0 / 2.2); }

// The beam's brightness at distance d (in rows) from a scanline's centre, for a colour c: a bright beam is wider.
float3 beam(float d, float3 c) {
    float3 width = 0.3 + 0.1 * pow(c, 3.0);
    float3 x = d / width;
    return 1.4 * exp(-x * x) / (0.6 + 0.2 * width);
}

float3 row_at(float2 at, float dx) {
    float3 left = from_tube(tex2D(kx_BaseTexture, at - float2(1.0 / source_size.x, 0.0)).rgb);
    float3 mid = from_tube(tex2D(kx_BaseTexture, at).rgb);
    float3 right = from_tube(tex2D(kx_BaseTexture, at + float2(1.0 / source_size.x, 0.0)).rgb);
    float wl = exp(-2.0 * (dx + 1.0) * (dx + 1.0));
    float wm = exp(-2.0 * dx * dx);
    float wr = exp(-2.0 * (dx - 1.0) * (dx - 1.0));
    return (left * wl + mid * wm + right * wr) / (wl + wm + wr);
}

float4 main(PS_INPUT In) : COLOR0 {
    // Where on the tube: the picture's own place from -1 to 1, bent outwards.
    float2 q = (In.Tex - source_rect.xy) / source_rect.zw * 2.0 - 1.0;
    float2 bent = q * (1.0 + curvature * dot(q, q) * q.yx * q.yx);
    float2 uv = source_rect.xy + (bent * 0.5 + 0.5) * source_rect.zw;
    float2 inside = step(abs(bent), float2(1.0, 1.0));

    float2 pos = uv * source_size - 0.5;
    float2 cell = floor(pos);
    float2 f = pos - cell;
    float2 top = (cell + 0.5) / source_size;
    float2 below = top + float2(0.0, 1.0 / source_size.y);
    float3 upper = row_at(top, f.x);
    float3 lower = row_at(below, f.x);
    float3 colour = upper * beam(f.y, upper) + lower * beam(1.0 - f.y, lower);

    // The aperture mask: stripes of red, green and blue across the output's columns.
    float column = fmod(floor(In.Screen.x), 3.0);
    float3 mask = float3(1.0 - mask_strength, 1.0 - mask_strength, 1.0 - mask_strength);
    mask.r = column < 0.5 ? 1.0 : mask.r;
    mask.g = column >= 0.5 && column < 1.5 ? 1.0 : mask.g;
    mask.b = column >= 1.5 ? 1.0 : mask.b;
    colour *= mask;

    // Dark corners, and nothing outside the bent picture.
    float2 edge = saturate((1.0 - abs(bent)) * 24.0);
    float vignette = edge.x * edge.y * inside.x * inside.y;
    return float4(to_screen(colour) * vignette, 1.0) * In.Colour;
}
)";

// An edge-directed 2x scaler: each source texel becomes four output pixels. The texel's 3 x 3 neighbourhood gives
// the direction of the edge through it (from the differences of brightness across it); each output pixel takes the
// neighbours towards its corner of the texel, blended in along the edge and not across it, so that stairs become
// slopes and flat areas stay as they are.
const char* kEdgeScaler = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };

float luma(float3 c) { return dot(c, float3(0.299, 0.587, 0.114)); }

float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float2 pos = In.Tex * source_size;
    float2 centre = (floor(pos) + 0.5) * texel;
    float2 corner = sign(frac(pos) - 0.5); // which quarter of the texel: -1 or 1 across and down

    float4 a = tex2D(kx_BaseTexture, centre + float2(-texel.x, -texel.y));
    float4 b = tex2D(kx_BaseTexture, centre + float2(0.0, -texel.y));
    float4 c = tex2D(kx_BaseTexture, centre + float2(texel.x, -texel.y));
    float4 d = tex2D(kx_BaseTexture, centre + float2(-texel.x, 0.0));
    float4 e = tex2D(kx_BaseTexture, centre);
    float4 f = tex2D(kx_BaseTexture, centre + float2(texel.x, 0.0));
    float4 g = tex2D(kx_BaseTexture, centre + float2(-texel.x, texel.y));
    float4 h = tex2D(kx_BaseTexture, centre + float2(0.0, texel.y));
    float4 i = tex2D(kx_BaseTexture, centre + float2(texel.x, texel.y));

    float la = luma(a.rgb), lb = luma(b.rgb), lc = luma(c.rgb);
    float ld = luma(d.rgb), le = luma(e.rgb), lf = luma(f.rgb);
    float lg = luma(g.rgb), lh = luma(h.rgb), li = luma(i.rgb);

    // Brightness gradient across the neighbourhood, and the two diagonals' contrasts.
    float gx = (lc + 2.0 * lf + li) - (la + 2.0 * ld + lg);
    float gy = (lg + 2.0 * lh + li) - (la + 2.0 * lb + lc);
    float strength = sqrt(gx * gx + gy * gy);
    float diag1 = abs(la - le) + abs(le - li);
    float diag2 = abs(lc - le) + abs(le - lg);

    // The neighbours towards this pixel's corner: across, down and diagonal.
    float4 across = corner.x > 0.0 ? f : d;
    float4 down = corner.y > 0.0 ? h : b;
    float4 diagonal = corner.y > 0.0 ? (corner.x > 0.0 ? i : g) : (corner.x > 0.0 ? c : a);
    float lacross = luma(across.rgb), ldown = luma(down.rgb), ldiag = luma(diagonal.rgb);

    // A corner is cut where the neighbours across and down match each other but not this texel, and the edge
    // runs along the diagonal that does not pass through the corner.
    float match = saturate(1.0 - 6.0 * abs(lacross - ldown));
    float differs = saturate(6.0 * (min(abs(le - lacross), abs(le - ldown)) - 0.04));
    float along = corner.x * corner.y > 0.0 ? diag2 - diag1 : diag1 - diag2;
    float cut = match * differs * saturate(0.5 + 4.0 * along);
    float4 slope = (across + down) * 0.5;
    float4 colour = lerp(e, slope, cut * 0.75);

    // Elsewhere on a strong edge, a little of the neighbours along the edge (not across it).
    float2 dir = strength > 0.001 ? float2(-gy, gx) / strength : float2(0.0, 0.0);
    float4 side = abs(dir.x) > abs(dir.y) ? (across + e) * 0.5 : (down + e) * 0.5;
    float soften = saturate(strength * 2.0) * (1.0 - cut) * 0.25;
    colour = lerp(colour, side, soften * saturate(1.0 - abs(ldiag - le) * 4.0));
    return colour * In.Colour;
}
)";

// One pass of a separable Gaussian blur: nine taps along the direction given (the other pass runs across), read
// with the texture's filtering on.
const char* kBlur9 = R"(
sampler2D kx_BaseTexture : register(s0);
float2 blur_step; // one texel along the blur's direction, in texture coordinates
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
static const float weights[5] = { 0.2270270270, 0.1945945946, 0.1216216216, 0.0540540541, 0.0162162162 };

float4 main(PS_INPUT In) : COLOR0 {
    float4 sum = tex2D(kx_BaseTexture, In.Tex) * weights[0];
    [unroll] for (int k = 1; k < 5; k++) {
        sum += tex2D(kx_BaseTexture, In.Tex + blur_step * k) * weights[k];
        sum += tex2D(kx_BaseTexture, In.Tex - blur_step * k) * weights[k];
    }
    return sum * In.Colour;
}
)";

enum PostPass { kPassFixed, kPassCRT, kPassEdgeScaler, kPassBlur9 };

// Draws the pass over w x h pixels at the target's corner: the scalers and the CRT from a picture of half that
// size (each texel four pixels), the blur and the fixed path one texel a pixel. The program's length is reported.
void DrawPost(benchmark::State& state, PostPass pass, int w, int h) {
    QuadEngine e;
    const char* text = pass == kPassCRT ? kCRT : pass == kPassEdgeScaler ? kEdgeScaler : pass == kPassBlur9 ? kBlur9 : nullptr;
    int shader = -1;
    if (text) {
        shader = GR_Shader_AddFromTexts("sh_post", 3, kVertex, text);
        if (!GR_Shader_Get(shader)->native) {
            state.SkipWithError(GR_Shader_Get(shader)->error.c_str());
            return;
        }
    }
    GR_Shader_Select(shader);
    const float scale = pass == kPassCRT || pass == kPassEdgeScaler ? 2.0f : 1.0f;
    const float sw = (float)w / scale, sh = (float)h / scale;
    if (shader >= 0) {
        const Shader* s = GR_Shader_Get(shader);
        auto set = [&](const char* name, float x, float y, float z, float v) {
            const float values[4] = {x, y, z, v};
            int u = GR_Shader_FindUniform(s, name);
            if (u >= 0) GR_Shader_SetUniformF(u, 4, values);
        };
        set("source_size", (float)kWidth, (float)kHeight, 0, 0);
        set("source_rect", 0, 0, sw / (float)kWidth, sh / (float)kHeight);
        set("curvature", 0.12f, 0, 0, 0);
        set("mask_strength", 0.3f, 0, 0, 0);
        set("blur_step", 1.0f / (float)kWidth, 0, 0, 0);
        state.counters["ops"] = (double)s->native->pixel.program.code.size();
    }
    GR_Texture_SetInterpolation(pass == kPassBlur9);
    for (auto _ : state) {
        GR_Texture_DrawPart(e.texture, 0, 0, sw, sh, 0, 0, scale, scale, 0, 0xFFFFFF, 1.0f);
        GraphicsFlush();
    }
    GR_Texture_SetInterpolation(false);
    state.SetItemsProcessed(state.iterations() * w * h);
}
} // namespace

// The fixed path over the small square, beside which the passes' small sizes compare.
static void BM_FixedQuad256(benchmark::State& state) { DrawPost(state, kPassFixed, 256, 256); }
BENCHMARK(BM_FixedQuad256)->Unit(benchmark::kMicrosecond);

static void BM_ShaderCRT(benchmark::State& state) { DrawPost(state, kPassCRT, 256, 256); }
BENCHMARK(BM_ShaderCRT)->Unit(benchmark::kMicrosecond);
static void BM_ShaderCRT_1024x768(benchmark::State& state) { DrawPost(state, kPassCRT, kWidth, kHeight); }
BENCHMARK(BM_ShaderCRT_1024x768)->Unit(benchmark::kMillisecond);

static void BM_ShaderEdgeScaler(benchmark::State& state) { DrawPost(state, kPassEdgeScaler, 256, 256); }
BENCHMARK(BM_ShaderEdgeScaler)->Unit(benchmark::kMicrosecond);
static void BM_ShaderEdgeScaler_1024x768(benchmark::State& state) { DrawPost(state, kPassEdgeScaler, kWidth, kHeight); }
BENCHMARK(BM_ShaderEdgeScaler_1024x768)->Unit(benchmark::kMillisecond);

static void BM_ShaderBlur9(benchmark::State& state) { DrawPost(state, kPassBlur9, 256, 256); }
BENCHMARK(BM_ShaderBlur9)->Unit(benchmark::kMicrosecond);
static void BM_ShaderBlur9_1024x768(benchmark::State& state) { DrawPost(state, kPassBlur9, kWidth, kHeight); }
BENCHMARK(BM_ShaderBlur9_1024x768)->Unit(benchmark::kMillisecond);
