// More post-process passes written as games of the DX9 era write them: the colour looks (grey and sepia, a grading
// matrix, levels, vignette, grain, dither, a palette, a hue rotation), the lens looks (fringes, a bent tube, zoom
// and god rays), the filters (sharpen, edges, a Gaussian read between texels, a Kawase blur, a bloom, a motion
// blur) and the scalers and screens (lanczos, a rule scaler that blends its corners, a colour bleed, scanlines, an
// LCD grid). Each is written in the way such texts were: a struct of inputs or the inputs as parameters, #defines
// and static const tables, helper functions, [unroll] and [loop], half and float mixed, tex2Dlod and tex2Dbias.
// They take the uniforms the corpus takes (source_size, source_rect, strength, sharpness, radius, curvature,
// mask_strength) and read the picture at s0.
#pragma once

namespace bench_shaders {

// Grey by the luminance weights, turned towards sepia by the strength.
inline const char* const kPassSepia = R"(
sampler2D kx_BaseTexture : register(s0);
uniform float strength;
static const float3 LUMA = float3(0.299, 0.587, 0.114);
static const float3 SEPIA = float3(1.07, 0.74, 0.43);
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float grey = dot(c.rgb, LUMA);
    float3 tone = lerp(grey.xxx, grey * SEPIA, strength);
    return float4(saturate(tone), c.a) * In.Colour;
}
)";

// Colour grading: the colour through a 3 x 3 matrix (a warm cross-process), then lift, gamma and gain.
inline const char* const kPassColourMatrix = R"(
sampler2D kx_BaseTexture : register(s0);
float strength;
static const float3x3 GRADE = {
    1.10, -0.05, -0.05,
    0.04,  0.98, -0.02,
   -0.10,  0.10,  0.90
};
static const float3 LIFT = float3(0.02, 0.01, 0.04);
static const float3 GAIN = float3(1.05, 1.0, 0.95);
float3 grade(float3 c) {
    float3 g = mul(c, GRADE);
    g = g * GAIN + LIFT * (1.0 - g);
    return pow(saturate(g), 1.0 / (1.0 + 0.2 * strength));
}
float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, uv);
    return float4(grade(c.rgb), c.a) * colour;
}
)";

// Levels: the input range taken to the output range through a gamma, as a levels dialog sets them.
inline const char* const kPassLevels = R"(
#define IN_BLACK  (16.0 / 255.0)
#define IN_WHITE  (235.0 / 255.0)
#define OUT_BLACK 0.02
#define OUT_WHITE 0.98
sampler2D kx_BaseTexture : register(s0);
float strength;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
half3 levels(half3 c, float gamma) {
    half3 v = saturate((c - IN_BLACK) / (IN_WHITE - IN_BLACK));
    v = pow(v, gamma);
    return lerp(OUT_BLACK, OUT_WHITE, v);
}
float4 main(PS_INPUT In) : COLOR0 {
    half4 c = tex2D(kx_BaseTexture, In.Tex);
    float gamma = 1.0 / (0.8 + 0.6 * strength);
    return float4(levels(c.rgb, gamma), c.a) * In.Colour;
}
)";

// A vignette: the corners of the picture darkened by the distance from its middle, with a round falloff.
inline const char* const kPassVignette = R"(
sampler2D kx_BaseTexture : register(s0);
float4 source_rect;
float strength;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    half4 c = tex2Dbias(kx_BaseTexture, float4(In.Tex, 0.0, -0.5));
    float2 p = (In.Tex - source_rect.xy) / source_rect.zw - 0.5;
    half d = length(p * float2(1.0, 0.85)) * 1.414;
    half v = 1.0 - smoothstep(0.45, 1.05, d) * (0.4 + 0.5 * strength);
    c.rgb *= v;
    return c * In.Colour;
}
)";

// Film grain: noise from a hash of the pixel's place on the screen, stronger in the mid tones.
inline const char* const kPassGrain = R"(
sampler2D kx_BaseTexture : register(s0);
float strength;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; float2 Screen : VPOS; };
float hash(float2 p) {
    return frac(sin(dot(p, float2(12.9898, 78.233))) * 43758.5453);
}
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float n = hash(In.Screen + strength * 17.0) - 0.5;
    float luma = dot(c.rgb, float3(0.2126, 0.7152, 0.0722));
    float amount = 0.12 * strength * (1.0 - abs(luma * 2.0 - 1.0));
    return float4(saturate(c.rgb + n * amount), c.a) * In.Colour;
}
)";

// Chromatic aberration: red and blue read a little apart, outwards from the middle by the distance from it.
inline const char* const kPassChromatic = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float4 source_rect;
float strength;
float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
    float2 centre = source_rect.xy + source_rect.zw * 0.5;
    float2 dir = uv - centre;
    float2 shift = dir * (2.0 + 4.0 * strength) / (source_size * source_rect.zw) * length(dir / source_rect.zw);
    float r = tex2D(kx_BaseTexture, uv + shift).r;
    float4 g = tex2D(kx_BaseTexture, uv);
    float b = tex2D(kx_BaseTexture, uv - shift).b;
    return float4(r, g.g, b, g.a) * colour;
}
)";

// Barrel distortion: the picture bent as through a wide lens, black outside it.
inline const char* const kPassBarrel = R"(
sampler2D kx_BaseTexture : register(s0);
float4 source_rect;
float curvature;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float2 barrel(float2 p) {
    float r2 = dot(p, p);
    return p * (1.0 + curvature * r2 + curvature * 0.5 * r2 * r2);
}
float4 main(PS_INPUT In) : COLOR0 {
    float2 p = (In.Tex - source_rect.xy) / source_rect.zw * 2.0 - 1.0;
    p = barrel(p) / (1.0 + 1.5 * curvature);
    if (abs(p.x) > 1.0 || abs(p.y) > 1.0)
        return float4(0.0, 0.0, 0.0, 1.0);
    float2 uv = source_rect.xy + (p * 0.5 + 0.5) * source_rect.zw;
    return tex2D(kx_BaseTexture, uv) * In.Colour;
}
)";

// Pixelate: blocks of texels, each one colour, their size from the strength; every other block a shade darker
// along a checker for a screen-door look.
inline const char* const kPassPixelate = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float strength;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float block = floor(2.0 + 4.0 * strength);
    float2 cell = floor(In.Tex * source_size / block);
    float2 uv = (cell * block + block * 0.5) / source_size;
    float4 c = tex2D(kx_BaseTexture, uv);
    float checker = fmod(cell.x + cell.y, 2.0);
    c.rgb *= checker > 0.5 ? 0.94 : 1.0;
    return c * In.Colour;
}
)";

// Ordered dither: the colour cut to a few levels a channel, the threshold from a 4 x 4 Bayer table by the pixel's
// place on the screen.
inline const char* const kPassBayer = R"(
#define LEVELS 4.0
sampler2D kx_BaseTexture : register(s0);
float strength;
static const float bayer[16] = {
     0.0,  8.0,  2.0, 10.0,
    12.0,  4.0, 14.0,  6.0,
     3.0, 11.0,  1.0,  9.0,
    15.0,  7.0, 13.0,  5.0
};
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; float2 Screen : VPOS; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    int x = (int)fmod(In.Screen.x, 4.0);
    int y = (int)fmod(In.Screen.y, 4.0);
    float threshold = (bayer[y * 4 + x] + 0.5) / 16.0 - 0.5;
    float3 q = floor(c.rgb * (LEVELS - 1.0) + 0.5 + threshold * (0.5 + strength)) / (LEVELS - 1.0);
    return float4(saturate(q), c.a) * In.Colour;
}
)";

// Quantising to a palette: the nearest of eight colours of a fixed table, by a weighted distance.
inline const char* const kPassPaletteQuantise = R"(
sampler2D kx_BaseTexture : register(s0);
float strength;
static const float3 palette[8] = {
    float3(0.08, 0.06, 0.10), float3(0.33, 0.20, 0.28), float3(0.25, 0.36, 0.55), float3(0.30, 0.55, 0.30),
    float3(0.75, 0.35, 0.25), float3(0.85, 0.70, 0.35), float3(0.55, 0.75, 0.85), float3(0.95, 0.93, 0.88)
};
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float3 best = palette[0];
    float bestDist = 1.0e9;
    [unroll] for (int i = 0; i < 8; i++) {
        float3 d = (c.rgb - palette[i]) * float3(0.30, 0.59, 0.11);
        float dist = dot(d, d);
        if (dist < bestDist) {
            bestDist = dist;
            best = palette[i];
        }
    }
    return float4(lerp(c.rgb, best, 0.5 + 0.5 * strength), c.a) * In.Colour;
}
)";

// A bloom in one pass: the bright part of a cross of nine texels (each over the threshold, softly) blurred and
// added to the picture.
inline const char* const kPassBloom = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float strength;
#define THRESHOLD 0.6
static const float2 offsets[8] = {
    float2(-2.0, 0.0), float2(-1.0, 0.0), float2(1.0, 0.0), float2(2.0, 0.0),
    float2(0.0, -2.0), float2(0.0, -1.0), float2(0.0, 1.0), float2(0.0, 2.0)
};
static const float weights[8] = { 0.06, 0.12, 0.12, 0.06, 0.06, 0.12, 0.12, 0.06 };
float3 bright(float3 c) {
    float luma = dot(c, float3(0.2126, 0.7152, 0.0722));
    float k = saturate((luma - THRESHOLD) / (1.0 - THRESHOLD));
    return c * k * k;
}
float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float4 base = tex2D(kx_BaseTexture, uv);
    float3 glow = bright(base.rgb) * 0.28;
    [unroll] for (int i = 0; i < 8; i++)
        glow += bright(tex2D(kx_BaseTexture, uv + offsets[i] * texel).rgb) * weights[i];
    float3 result = base.rgb + glow * (0.8 + strength);
    return float4(1.0 - (1.0 - saturate(result)) * (1.0 - glow * 0.2), base.a) * colour;
}
)";

// Sharpening by a 3 x 3 kernel from a table, read in two loops the compiler unrolls.
inline const char* const kPassSharpen3 = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float strength;
static const float kernel[9] = {
     0.0, -1.0,  0.0,
    -1.0,  4.0, -1.0,
     0.0, -1.0,  0.0
};
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float4 centre = tex2D(kx_BaseTexture, In.Tex);
    float3 edge = 0.0;
    [unroll] for (int y = 0; y < 3; y++) {
        [unroll] for (int x = 0; x < 3; x++) {
            edge += tex2D(kx_BaseTexture, In.Tex + float2(x - 1, y - 1) * texel).rgb * kernel[y * 3 + x];
        }
    }
    return float4(saturate(centre.rgb + edge * (0.3 + strength)), centre.a) * In.Colour;
}
)";

// Sobel edges: the gradient across and down from the eight neighbours' luminance, drawn as dark outlines.
inline const char* const kPassSobel = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float strength;
float lum(float2 uv) { return dot(tex2D(kx_BaseTexture, uv).rgb, float3(0.299, 0.587, 0.114)); }
float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
    float2 t = 1.0 / source_size;
    float tl = lum(uv + float2(-t.x, -t.y)), tc = lum(uv + float2(0, -t.y)), tr = lum(uv + float2(t.x, -t.y));
    float ml = lum(uv + float2(-t.x, 0)), mr = lum(uv + float2(t.x, 0));
    float bl = lum(uv + float2(-t.x, t.y)), bc = lum(uv + float2(0, t.y)), br = lum(uv + float2(t.x, t.y));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (bl + 2.0 * bc + br) - (tl + 2.0 * tc + tr);
    float edge = sqrt(gx * gx + gy * gy);
    float4 c = tex2D(kx_BaseTexture, uv);
    float ink = step(0.35 - 0.25 * strength, edge);
    return float4(c.rgb * (1.0 - ink * 0.85), c.a) * colour;
}
)";

// A hue rotation about the grey axis: its matrix built in the program from the sine and cosine of the angle, and
// the saturation raised about the luminance.
inline const char* const kPassHueRotate = R"(
sampler2D kx_BaseTexture : register(s0);
float strength;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float3x3 hueMatrix(float angle) {
    float c = cos(angle), s = sin(angle);
    const float k = 0.57735;
    float t = (1.0 - c) / 3.0;
    return float3x3(c + t, t - s * k, t + s * k,
                    t + s * k, c + t, t - s * k,
                    t - s * k, t + s * k, c + t);
}
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float3 rotated = mul(hueMatrix(strength * 6.2831853), c.rgb);
    float luma = dot(rotated, float3(0.299, 0.587, 0.114));
    rotated = lerp(luma.xxx, rotated, 1.0 + 0.5 * strength);
    return float4(saturate(rotated), c.a) * In.Colour;
}
)";

// The second pass of a separable Gaussian read with the filtering on: five reads between texels (each two texels
// at once), their places and weights from tables.
inline const char* const kPassGaussianLinear = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
static const float offset[3] = { 0.0, 1.3846153846, 3.2307692308 };
static const float weight[3] = { 0.2270270270, 0.3162162162, 0.0702702703 };
float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
    float2 down = float2(0.0, 1.0 / source_size.y);
    float4 sum = tex2D(kx_BaseTexture, uv) * weight[0];
    for (int i = 1; i < 3; i++) {
        sum += tex2D(kx_BaseTexture, uv + down * offset[i]) * weight[i];
        sum += tex2D(kx_BaseTexture, uv - down * offset[i]) * weight[i];
    }
    return sum * colour;
}
)";

// A Kawase blur's pass: four reads with the filtering on at the corners half a texel past the distance, and the
// middle.
inline const char* const kPassKawase = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float strength;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float2 d = (floor(strength * 3.0) + 0.5) * texel;
    float4 sum = tex2D(kx_BaseTexture, In.Tex) * 2.0;
    sum += tex2D(kx_BaseTexture, In.Tex + float2(-d.x, -d.y));
    sum += tex2D(kx_BaseTexture, In.Tex + float2( d.x, -d.y));
    sum += tex2D(kx_BaseTexture, In.Tex + float2(-d.x,  d.y));
    sum += tex2D(kx_BaseTexture, In.Tex + float2( d.x,  d.y));
    return sum / 6.0 * In.Colour;
}
)";

// A zoom blur: sixteen reads along the line to the picture's middle, nearer ones weighted more.
inline const char* const kPassZoomBlur = R"(
sampler2D kx_BaseTexture : register(s0);
float4 source_rect;
float strength;
#define SAMPLES 16
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 centre = source_rect.xy + source_rect.zw * 0.5;
    float2 dir = (centre - In.Tex) * (0.08 + 0.12 * strength) / SAMPLES;
    float4 sum = 0;
    float total = 0;
    [unroll] for (int i = 0; i < SAMPLES; i++) {
        float w = 1.0 - (float)i / SAMPLES * 0.7;
        sum += tex2D(kx_BaseTexture, In.Tex + dir * i) * w;
        total += w;
    }
    return sum / total * In.Colour;
}
)";

// God rays: thirty-two reads marching towards a light above the picture, each fainter, the bright ones adding
// their light back over the picture.
inline const char* const kPassGodRays = R"(
sampler2D kx_BaseTexture : register(s0);
float4 source_rect;
float strength;
#define NUM_SAMPLES 32
#define DENSITY 0.8
#define DECAY 0.95
#define WEIGHT 0.06
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 light = source_rect.xy + source_rect.zw * float2(0.65, 0.2);
    float2 uv = In.Tex;
    float2 delta = (uv - light) * (DENSITY / NUM_SAMPLES);
    float4 base = tex2D(kx_BaseTexture, uv);
    float3 rays = 0;
    float falloff = 1.0;
    [loop] for (int i = 0; i < NUM_SAMPLES; i++) {
        uv -= delta;
        float3 s = tex2Dlod(kx_BaseTexture, float4(uv, 0, 0)).rgb;
        s *= step(0.5, dot(s, float3(0.33, 0.34, 0.33)));
        rays += s * falloff * WEIGHT;
        falloff *= DECAY;
    }
    return float4(base.rgb + rays * (0.5 + strength), base.a) * In.Colour;
}
)";

// A lanczos-2 scaler: sixteen texels about the place weighted by the windowed sinc of their distance, across and
// down, as two vectors of four.
inline const char* const kPassLanczos2 = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
#define PI 3.14159265
float4 lanczos2(float4 x) {
    x = max(abs(x), 1.0e-5);
    float4 px = PI * x;
    return 2.0 * sin(px) * sin(px * 0.5) / (px * px);
}
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float2 pos = In.Tex * source_size - 0.5;
    float2 f = frac(pos);
    float2 base = (pos - f + 0.5) * texel;
    float4 wx = lanczos2(float4(1.0 + f.x, f.x, 1.0 - f.x, 2.0 - f.x));
    float4 wy = lanczos2(float4(1.0 + f.y, f.y, 1.0 - f.y, 2.0 - f.y));
    wx /= dot(wx, 1.0);
    wy /= dot(wy, 1.0);
    float4 sum = 0;
    [unroll] for (int j = 0; j < 4; j++) {
        float4 row = 0;
        [unroll] for (int i = 0; i < 4; i++)
            row += tex2D(kx_BaseTexture, base + float2(i - 1, j - 1) * texel) * wx[i];
        sum += row * wy[j];
    }
    return saturate(sum) * In.Colour;
}
)";

// A pixel-art scaler with edge rules: where two neighbours about a corner of the texel match each other and not
// the texel, the corner is cut along the diagonal between them, blended across a band at the cut.
inline const char* const kPassCornerCut = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float sharpness;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
bool alike(float3 a, float3 b) {
    float3 d = a - b;
    return dot(d, d) < 0.02;
}
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float2 pos = In.Tex * source_size;
    float2 cell = floor(pos);
    float2 f = pos - cell - 0.5;
    float2 centre = (cell + 0.5) * texel;
    float2 side = sign(f + 1.0e-4);
    float4 e = tex2D(kx_BaseTexture, centre);
    float4 h = tex2D(kx_BaseTexture, centre + float2(side.x * texel.x, 0.0));
    float4 v = tex2D(kx_BaseTexture, centre + float2(0.0, side.y * texel.y));
    float4 d = tex2D(kx_BaseTexture, centre + side * texel);
    if (!alike(h.rgb, v.rgb) || alike(e.rgb, h.rgb) || alike(d.rgb, e.rgb))
        return e * In.Colour;
    float dist = abs(f.x) + abs(f.y) - 0.5;
    float band = 0.5 - 0.4 * sharpness;
    float t = smoothstep(-band, band, dist);
    return lerp(e, (h + v) * 0.5, t) * In.Colour;
}
)";

// An NTSC-like colour bleed: the colour taken to luminance and two colour-difference channels by a matrix, the
// difference channels smeared across seven texels of the row and the luminance across three, and taken back.
inline const char* const kPassColourBleed = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float strength;
static const float3x3 RGB_TO_YIQ = float3x3(
    0.299,  0.587,  0.114,
    0.596, -0.274, -0.322,
    0.211, -0.523,  0.312);
static const float3x3 YIQ_TO_RGB = float3x3(
    1.0,  0.956,  0.621,
    1.0, -0.272, -0.647,
    1.0, -1.106,  1.703);
static const float chromaWeights[7] = { 0.05, 0.1, 0.2, 0.3, 0.2, 0.1, 0.05 };
float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
    float dx = 1.0 / source_size.x;
    float3 yiq = 0;
    [unroll] for (int k = -3; k <= 3; k++) {
        float3 s = mul(RGB_TO_YIQ, tex2D(kx_BaseTexture, uv + float2(k * dx, 0.0)).rgb);
        float lumaWeight = k == 0 ? 0.6 : (abs(k) == 1 ? 0.2 : 0.0);
        yiq += s * float3(lumaWeight, chromaWeights[k + 3], chromaWeights[k + 3]);
    }
    yiq.yz *= 1.0 + 0.3 * strength;
    float alpha = tex2D(kx_BaseTexture, uv).a;
    return float4(saturate(mul(YIQ_TO_RGB, yiq)), alpha) * colour;
}
)";

// Scanlines and a slot mask as a ps_3_0 screen writes them: each texel's row a beam brighter in its middle, the
// columns a mask of three stripes by the pixel's place, the rows of the mask offset every other slot.
inline const char* const kPassSlotMask = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float mask_strength;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; float2 Screen : VPOS; };
float3 mask(float2 screen) {
    float slot = floor(screen.x / 3.0);
    float y = fmod(screen.y + (fmod(slot, 2.0) >= 1.0 ? 2.0 : 0.0), 4.0);
    float x = fmod(screen.x, 3.0);
    float3 m = float3(x < 1.0, x >= 1.0 && x < 2.0, x >= 2.0);
    m = lerp(1.0 - mask_strength, 1.0, m);
    return y < 1.0 ? (1.0 - mask_strength).xxx : m;
}
float4 main(PS_INPUT In) : COLOR0 {
    float2 pos = In.Tex * source_size;
    float2 uv = (floor(pos) + 0.5) / source_size;
    float3 c = tex2Dlod(kx_BaseTexture, float4(uv, 0.0, 0.0)).rgb;
    c = c * c;
    float fy = frac(pos.y) - 0.5;
    float beam = lerp(0.55, 1.25, 1.0 - 4.0 * fy * fy);
    c *= beam * mask(In.Screen);
    return float4(sqrt(saturate(c * 1.2)), 1.0) * In.Colour;
}
)";

// An LCD grid: each texel a cell of three upright sub-pixels with a dark gap about it, the gap softened by how
// bright the cell is.
inline const char* const kPassLcdGrid = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float strength;
#define GAP 0.15
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 pos = In.Tex * source_size;
    float2 f = frac(pos);
    float4 c = tex2D(kx_BaseTexture, (floor(pos) + 0.5) / source_size);
    half edge = step(GAP, f.x) * step(GAP, f.y);
    float third = f.x * 3.0;
    float3 sub = third < 1.0 ? float3(1.0, 0.4, 0.4) : third < 2.0 ? float3(0.4, 1.0, 0.4) : float3(0.4, 0.4, 1.0);
    float3 lit = c.rgb * lerp(1.0, sub, 0.5 * strength);
    float bright = dot(c.rgb, 0.333);
    lit *= lerp(0.35 + 0.4 * bright, 1.0, edge);
    return float4(lit, c.a) * In.Colour;
}
)";

// A motion blur along a direction, its reads counted by the uniform radius (a loop the compiler keeps).
inline const char* const kPassMotionBlur = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
int radius;
float strength;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 dir = normalize(float2(1.0, 0.35 + strength)) / source_size;
    int taps = radius * 2 + 1;
    float4 sum = 0;
    [loop] for (int i = 0; i < taps; i++) {
        sum += tex2D(kx_BaseTexture, In.Tex + dir * (i - radius));
    }
    return sum / taps * In.Colour;
}
)";

// Sharpening that adapts to contrast as a ps_2_0 pass writes it: a cross of five texels, the sharpening weaker where
// the neighbourhood's range is wide, the result held to that range.
inline const char* const kPassContrastSharpen = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float sharpness;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 t = 1.0 / source_size;
    float3 a = tex2D(kx_BaseTexture, In.Tex + float2(0, -t.y)).rgb;
    float3 b = tex2D(kx_BaseTexture, In.Tex + float2(-t.x, 0)).rgb;
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float3 d = tex2D(kx_BaseTexture, In.Tex + float2(t.x, 0)).rgb;
    float3 e = tex2D(kx_BaseTexture, In.Tex + float2(0, t.y)).rgb;
    float3 lo = min(min(min(a, b), min(d, e)), c.rgb);
    float3 hi = max(max(max(a, b), max(d, e)), c.rgb);
    float3 amp = saturate(min(lo, 1.0 - hi) / max(hi, 1.0e-4));
    amp = sqrt(amp);
    float3 w = -amp * lerp(0.125, 0.2, sharpness);
    float3 result = (c.rgb + (a + b + d + e) * w) / (1.0 + 4.0 * w);
    return float4(clamp(result, lo, hi), c.a) * In.Colour;
}
)";

} // namespace bench_shaders
