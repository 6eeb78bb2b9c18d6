// Post-process passes written as games of the DX9 era write them (scalers, CRT looks, blurs, sharpening with loops,
// a bilateral filter), written here: the benchmarks time each at 256 x 256 and the device's tests draw each as
// machine code against its step-by-step run. Every pass reads the picture at kx_BaseTexture and takes the uniforms
// source_size (texels of the picture), strength (0 .. 1) and radius (a whole number of texels, 4 as drawn here)
// where it uses them. Loops of a fixed count the compiler unrolls; those counted by a uniform stay loops.
#pragma once
#include "Bench_ShaderTexts.h"
#include "Bench_ShaderPassesGame.h"

namespace bench_shaders {

struct PostPassText {
    const char* name;
    const char* pixel;
    bool linear; // read with the texture's filtering on
    int scale;   // output pixels a texel across and down: 2 for the scalers and CRT looks, 1 for the filters
};

// A sharp bilinear scaler: each texel kept flat but for a band of one output pixel at its edges, blended there.
inline const char* const kPassSharpBilinear = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float strength;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 pos = In.Tex * source_size;
    float2 cell = floor(pos - 0.5) + 0.5;
    float2 f = pos - cell;
    float2 scale = 2.0 + 2.0 * strength;
    float2 g = saturate((f - 0.5) * scale + 0.5);
    return tex2D(kx_BaseTexture, (cell + g) / source_size) * In.Colour;
}
)";

// A bicubic (Catmull-Rom) scaler: sixteen texels about the place, their weights from the distance across and down,
// read in two nested loops.
inline const char* const kPassBicubic = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float cubic(float x) {
    x = abs(x);
    if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}
float4 main(PS_INPUT In) : COLOR0 {
    float2 pos = In.Tex * source_size - 0.5;
    float2 base = floor(pos);
    float2 f = pos - base;
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    float total = 0.0;
    for (int j = -1; j <= 2; j++) {
        for (int i = -1; i <= 2; i++) {
            float w = cubic(i - f.x) * cubic(j - f.y);
            sum += tex2D(kx_BaseTexture, (base + float2(i, j) + 0.5) / source_size) * w;
            total += w;
        }
    }
    return saturate(sum / total) * In.Colour;
}
)";

// A rule scaler of the pixel-art kind: each texel's four output pixels take a neighbour's colour where the
// neighbours about that corner agree with each other and not with the texel.
inline const char* const kPassRuleScaler = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
bool same(float4 a, float4 b) { return dot(abs(a - b), float4(1.0, 1.0, 1.0, 1.0)) < 0.1; }
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float2 pos = In.Tex * source_size;
    float2 centre = (floor(pos) + 0.5) * texel;
    float2 q = frac(pos);
    float4 e = tex2D(kx_BaseTexture, centre);
    float4 b = tex2D(kx_BaseTexture, centre - float2(0.0, texel.y));
    float4 h = tex2D(kx_BaseTexture, centre + float2(0.0, texel.y));
    float4 d = tex2D(kx_BaseTexture, centre - float2(texel.x, 0.0));
    float4 f = tex2D(kx_BaseTexture, centre + float2(texel.x, 0.0));
    float4 vertical = q.y < 0.5 ? b : h;
    float4 across = q.x < 0.5 ? d : f;
    float4 other = q.y < 0.5 ? h : b;
    float4 otherAcross = q.x < 0.5 ? f : d;
    bool take = same(vertical, across) && !same(vertical, other) && !same(across, otherAcross);
    return (take ? vertical : e) * In.Colour;
}
)";

// A CRT look of scanlines and a shadow mask, the beam spread across five texels of its row in a loop and a little
// glow from the rows above and below.
inline const char* const kPassScanlines = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float strength;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; float2 Screen : VPOS; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float2 pos = In.Tex * source_size - 0.5;
    float2 cell = floor(pos);
    float2 f = pos - cell;
    float2 row = (cell + 0.5) * texel;
    float3 beam = float3(0.0, 0.0, 0.0);
    float total = 0.0;
    for (int k = -2; k <= 2; k++) {
        float d = k - f.x;
        float w = exp(-1.5 * d * d);
        float3 c = tex2D(kx_BaseTexture, row + float2(k * texel.x, 0.0)).rgb;
        beam += c * c * w;
        total += w;
    }
    beam /= total;
    float3 glow = tex2D(kx_BaseTexture, row - float2(0.0, texel.y)).rgb + tex2D(kx_BaseTexture, row + float2(0.0, texel.y)).rgb;
    float scan = exp(-8.0 * (f.y - 0.5) * (f.y - 0.5) * (1.0 + strength));
    float3 colour = beam * scan * 1.6 + glow * glow * 0.08;
    float column = fmod(floor(In.Screen.x), 3.0);
    float3 mask = float3(column < 0.5 ? 1.0 : 0.7, column >= 0.5 && column < 1.5 ? 1.0 : 0.7, column >= 1.5 ? 1.0 : 0.7);
    return float4(sqrt(saturate(colour * mask)), 1.0) * In.Colour;
}
)";

// A Gaussian blur along one direction, its taps counted by a uniform radius (a loop whose rounds the program does
// not know when it is compiled).
inline const char* const kPassRadiusBlur = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
int radius;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 step = float2(1.0 / source_size.x, 0.0);
    float spread = max(radius, 1) * 0.5;
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    float total = 0.0;
    for (int k = -radius; k <= radius; k++) {
        float w = exp(-(k * k) / (2.0 * spread * spread));
        sum += tex2D(kx_BaseTexture, In.Tex + step * k) * w;
        total += w;
    }
    return sum / max(total, 1.0e-4) * In.Colour;
}
)";

// Unsharp masking: the picture less a 5 x 5 blur of it (read in two loops of fixed counts), added back by the strength and held
// to the neighbourhood's range.
inline const char* const kPassUnsharp = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float strength;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float4 centre = tex2D(kx_BaseTexture, In.Tex);
    float4 blur = float4(0.0, 0.0, 0.0, 0.0);
    float4 low = centre, high = centre;
    for (int y = -2; y <= 2; y++) {
        for (int x = -2; x <= 2; x++) {
            float4 c = tex2D(kx_BaseTexture, In.Tex + float2(x, y) * texel);
            float w = (3.0 - abs(x)) * (3.0 - abs(y));
            blur += c * w;
            low = min(low, c);
            high = max(high, c);
        }
    }
    blur /= 81.0;
    float4 sharp = centre + (centre - blur) * (1.0 + 3.0 * strength);
    return clamp(sharp, low, high) * In.Colour;
}
)";

// A bilateral filter: a neighbourhood reaching `radius` texels (in two loops) weighted by distance and by likeness
// of colour, so that flat areas are smoothed and edges kept.
inline const char* const kPassBilateral = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float strength;
int radius;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float3 centre = tex2D(kx_BaseTexture, In.Tex).rgb;
    float range = 0.02 + 0.2 * strength;
    float3 sum = float3(0.0, 0.0, 0.0);
    float total = 0.0;
    for (int y = -radius; y <= radius; y++) {
        for (int x = -radius; x <= radius; x++) {
            float3 c = tex2D(kx_BaseTexture, In.Tex + float2(x, y) * texel).rgb;
            float3 d = c - centre;
            float w = exp(-(x * x + y * y) / 8.0 - dot(d, d) / range);
            sum += c * w;
            total += w;
        }
    }
    return float4(sum / total, 1.0) * In.Colour;
}
)";

// A glow that looks up its row for the first bright texel and stops there: a loop each pixel leaves in a round of
// its own.
inline const char* const kPassGlowSearch = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float strength;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float found = 0.0;
    int k = 1;
    while (k <= 6) {
        float3 up = tex2D(kx_BaseTexture, In.Tex - float2(0.0, k * texel.y)).rgb;
        if (dot(up, float3(0.3, 0.6, 0.1)) > 0.8 - 0.3 * strength) {
            found = 1.0 - k / 7.0;
            break;
        }
        k++;
    }
    return float4(c.rgb + found * 0.3, c.a) * In.Colour;
}
)";

inline const PostPassText kPostPasses[] = {
    {"sharp bilinear", kPassSharpBilinear, true, 2}, {"bicubic", kPassBicubic, false, 2},
    {"rule scaler", kPassRuleScaler, false, 2},      {"scanlines", kPassScanlines, false, 2},
    {"CRT", kCRT, false, 2},                         {"edge scaler", kEdgeScaler, false, 2},
    {"radius blur", kPassRadiusBlur, true, 1},       {"blur", kBlur9, true, 1},
    {"unsharp", kPassUnsharp, false, 1},             {"bilateral", kPassBilateral, false, 1},
    {"glow search", kPassGlowSearch, false, 1},      {"loop 9x9", kLoop9x9, false, 1},
    {"large sharpen", kLargeSharpen, false, 1},
    // The everyday passes games ship beside the hard ones above.
    {"sepia", kPassSepia, false, 1},                 {"colour matrix", kPassColourMatrix, false, 1},
    {"levels", kPassLevels, false, 1},               {"vignette", kPassVignette, true, 1},
    {"grain", kPassGrain, false, 1},                 {"chromatic", kPassChromatic, true, 1},
    {"barrel", kPassBarrel, true, 1},                {"pixelate", kPassPixelate, false, 1},
    {"bayer dither", kPassBayer, false, 1},          {"palette quantise", kPassPaletteQuantise, false, 1},
    {"bloom", kPassBloom, false, 1},                 {"sharpen 3x3", kPassSharpen3, false, 1},
    {"sobel", kPassSobel, false, 1},                 {"hue rotate", kPassHueRotate, false, 1},
    {"gaussian linear", kPassGaussianLinear, true, 1}, {"kawase", kPassKawase, true, 1},
    {"zoom blur", kPassZoomBlur, true, 1},           {"god rays", kPassGodRays, true, 1},
    {"lanczos2", kPassLanczos2, false, 2},           {"corner cut", kPassCornerCut, false, 2},
    {"colour bleed", kPassColourBleed, false, 2},    {"slot mask", kPassSlotMask, false, 2},
    {"lcd grid", kPassLcdGrid, false, 3},            {"motion blur", kPassMotionBlur, true, 1},
    {"contrast sharpen", kPassContrastSharpen, false, 1},
};

} // namespace bench_shaders
