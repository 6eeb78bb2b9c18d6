// The corpus of DX9 shader texts written here (a pass-through, a 9-tap blur, a CRT pass with scanlines and
// curvature, a palette swap, an edge-detecting scaler twice, once written with matrices of one row or column, of
// truths and of integers, and their vertex programs), which the fuzzer mutates and the machine-code tests run.
#pragma once
#include "../../bench/Bench_ShaderTexts.h"

namespace {
// Shader source held as plain strings: the C++ compiler checks none of it, so a slip in a text
// shows only when a test compiles it at run time. Each pixel text is paired with a vertex text in
// kCorpus, and the two halves meet on their semantics. The fuzz test first compiles and draws
// every pair as written, then mutates one half of a pair and, when it draws the result, keeps the
// other half intact. The unnamed namespace gives each source file that includes this its own copy.
const char* const kVertexPassThrough = bench_shaders::kVertex; // the benchmarks' own

// A vertex program that hands on the neighbouring texels' coordinates, as scalers do.
const char* const kVertexNeighbours = R"(
float4x4 kx_Matrices[5];
float2 texel_size;
struct VO {
    float4 pos : POSITION;
    float4 col : COLOR0;
    float2 uv : TEXCOORD0;
    float4 t1 : TEXCOORD1;
    float4 t2 : TEXCOORD2;
};
VO main(float4 pos : POSITION, float4 col : COLOR0, float2 uv : TEXCOORD0) {
    VO o;
    o.pos = mul(kx_Matrices[4], float4(pos.xyz, 1.0));
    o.col = col;
    o.uv = uv;
    float2 dx = float2(texel_size.x, 0.0);
    float2 dy = float2(0.0, texel_size.y);
    o.t1 = float4(uv - dx, uv + dx);
    o.t2 = float4(uv - dy, uv + dy);
    return o;
}
)";

// The vertex colour scales alpha as well as red, green and blue: a texel alpha of 0.5 under a
// vertex alpha of 0.5 gives 0.25.
const char* const kPixelPassThrough = R"(
sampler2D kx_BaseTexture : register(s0);
float4 main(float4 colour : COLOR0, float2 tex : TEXCOORD0) : COLOR0 {
    return tex2D(kx_BaseTexture, tex) * colour;
}
)";

// One centre tap and four mirrored pairs along x make the nine. The side weights count twice, so
// 0.227 + 2 * (0.1946 + 0.1216 + 0.0541 + 0.0162) comes to 1 and a flat area keeps its brightness;
// a changed weight must keep that sum. With the default texel size the farthest tap lies 4/256
// from the centre.
const char* const kPixelBlur = R"(
sampler2D kx_BaseTexture : register(s0);
float2 texel_size = float2(1.0 / 256.0, 1.0 / 256.0);
static const float weights[5] = { 0.2270270270, 0.1945945946, 0.1216216216, 0.0540540541, 0.0162162162 };
float4 main(float2 uv : TEXCOORD0) : COLOR0 {
    float4 sum = tex2D(kx_BaseTexture, uv) * weights[0];
    for (int i = 1; i < 5; i++) {
        float2 off = float2(texel_size.x * i, 0.0);
        sum += tex2D(kx_BaseTexture, uv + off) * weights[i];
        sum += tex2D(kx_BaseTexture, uv - off) * weights[i];
    }
    return sum;
}
)";

// Warp pushes coordinates outwards from the centre: at the corner (1, 1) dot(c, c) is 2, the
// factors are 1.05 and 1.066, and the result (1.025, 1.033) falls outside, so the pixel returns
// opaque black. The taps weigh 1 + 0.25 + 0.25, hence the division by 1.5. The squared sine is 0
// at a line's edges and 1 at its middle, where the default strength leaves 0.65 of the light. The
// mask runs 0, 1, 2 across each screen pixel, lifting red, green, then blue. saturate keeps the
// last pow's base within 0 to 1.
const char* const kPixelCrt = R"(
sampler2D kx_BaseTexture : register(s0);
float2 screen_size = float2(320.0, 240.0);
float curvature = 0.1;
float scanline_strength = 0.35;
float3 gamma = float3(2.4, 2.4, 2.4);

float2 Warp(float2 uv) {
    float2 c = uv * 2.0 - 1.0;
    c *= 1.0 + curvature * dot(c, c) * float2(0.25, 0.33);
    return c * 0.5 + 0.5;
}

float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
    float2 w = Warp(uv);
    if (w.x < 0.0 || w.x > 1.0 || w.y < 0.0 || w.y > 1.0) return float4(0.0, 0.0, 0.0, 1.0);
    float3 col = pow(abs(tex2D(kx_BaseTexture, w).rgb), gamma);
    float2 px = float2(1.0 / screen_size.x, 0.0);
    col += 0.25 * pow(abs(tex2D(kx_BaseTexture, w + px).rgb), gamma);
    col += 0.25 * pow(abs(tex2D(kx_BaseTexture, w - px).rgb), gamma);
    col /= 1.5;
    float scan = sin(w.y * screen_size.y * 3.14159265);
    col *= 1.0 - scanline_strength * scan * scan;
    float mask = fmod(floor(w.x * screen_size.x * 3.0), 3.0);
    float3 aperture = mask < 1.0 ? float3(1.1, 0.9, 0.9) : mask < 2.0 ? float3(0.9, 1.1, 0.9) : float3(0.9, 0.9, 1.1);
    col *= aperture;
    return float4(pow(saturate(col), 1.0 / gamma), 1.0) * colour;
}
)";

// Scaling by 7.99 rather than 8 keeps full white at level 7, inside the palette. The mask wraps
// the shifted level: 7 + 3 = 10 becomes entry 2, whose half picks weight 0.75, and a strength of
// 0.5 then scales the colour by 0.875. Strength 0 leaves palette colours unweighted. Texels with
// alpha under 0.5 take the edge colour but keep their own alpha.
const char* const kPixelPalette = R"(
sampler2D kx_BaseTexture : register(s0);
float4 palette[8];
int shift;
struct Look { float4 edge; float strength; };
Look look;
float4 main(float4 colour : COLOR0, float2 tex : TEXCOORD0) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, tex) * colour;
    float grey = dot(c.rgb, float3(0.299, 0.587, 0.114));
    int level = (int)(grey * 7.99);
    int entry = (level + shift) & 7;
    float weights[4] = {1.0, 0.75, 0.5, 0.25};
    float3 swapped = palette[entry].rgb * lerp(1.0, weights[entry >> 1], look.strength);
    if (c.a < 0.5) return float4(look.edge.rgb, c.a);
    return float4(swapped, c.a);
}
)";

// The inputs must match what kVertexNeighbours writes: t1 holds left in xy and right in zw, t2 up
// and down likewise. f is the place within the texel, so (0.25, 0.25) is its upper left quarter;
// there, if up and left differ by less than 0.05 in brightness, the pixel moves halfway to the
// upper texel. Unless both opposite pairs differ by more than 0.1, the texel stays as it is.
const char* const kPixelEdgeScaler = R"(
sampler2D kx_BaseTexture : register(s0);
float2 texel_size;
struct VO {
    float4 col : COLOR0;
    float2 uv : TEXCOORD0;
    float4 t1 : TEXCOORD1;
    float4 t2 : TEXCOORD2;
};
static const float3 luma = float3(0.299, 0.587, 0.114);
float Diff(float3 a, float3 b) { return abs(dot(a - b, luma)); }
float4 main(VO i) : COLOR0 {
    float3 e = tex2D(kx_BaseTexture, i.uv).rgb;
    float3 l = tex2D(kx_BaseTexture, i.t1.xy).rgb;
    float3 r = tex2D(kx_BaseTexture, i.t1.zw).rgb;
    float3 u = tex2D(kx_BaseTexture, i.t2.xy).rgb;
    float3 d = tex2D(kx_BaseTexture, i.t2.zw).rgb;
    float2 f = frac(i.uv / texel_size);
    float3 o = e;
    if (Diff(u, d) > 0.1 && Diff(l, r) > 0.1) {
        if (f.x < 0.5 && f.y < 0.5 && Diff(u, l) < 0.05) o = lerp(e, u, 0.5);
        else if (f.x >= 0.5 && f.y < 0.5 && Diff(u, r) < 0.05) o = lerp(e, r, 0.5);
        else if (f.x < 0.5 && f.y >= 0.5 && Diff(d, l) < 0.05) o = lerp(e, l, 0.5);
        else if (Diff(d, r) < 0.05) o = lerp(e, d, 0.5);
    }
    return float4(o, 1.0) * i.col;
}
)";

// The same scaler's idea as the hardware class's texts write it: a guarded header pasted in twice, matrices of one
// row or column (also computed by expressions), of truths and of integers (also built from vectors), and a
// structure uniform.
const char* const kPixelMatrixScaler = R"(
// Colour helpers shared by every pass of the set.
#ifndef SCALER_HELPERS
#define SCALER_HELPERS
static const float1x3 luma_row = float1x3(0.299, 0.587, 0.114);
float Luma(float3 c) { float3x1 col = float3x1(c.r, c.g, c.b); float1x1 y = mul(luma_row, col); return y._m00; }
#endif
// Colour helpers shared by every pass of the set.
#ifndef SCALER_HELPERS
#define SCALER_HELPERS
static const float1x3 luma_row = float1x3(0.299, 0.587, 0.114);
float Luma(float3 c) { float3x1 col = float3x1(c.r, c.g, c.b); float1x1 y = mul(luma_row, col); return y._m00; }
#endif
sampler2D kx_BaseTexture : register(s0);
float2 texel_size;
struct Blend { float strength; float4 edge; float2x2 turn; };
Blend blend;
struct VO {
    float4 col : COLOR0;
    float2 uv : TEXCOORD0;
    float4 t1 : TEXCOORD1;
    float4 t2 : TEXCOORD2;
};
float4 main(VO i) : COLOR0 {
    float3 e = tex2D(kx_BaseTexture, i.uv).rgb;
    float3 l = tex2D(kx_BaseTexture, i.t1.xy).rgb;
    float3 r = tex2D(kx_BaseTexture, i.t1.zw).rgb;
    float3 u = tex2D(kx_BaseTexture, i.t2.xy).rgb;
    float3 d = tex2D(kx_BaseTexture, i.t2.zw).rgb;
    float ye = Luma(e);
    bool3x3 near = bool3x3(abs(Luma(l) - ye) < 0.1, abs(Luma(u) - ye) < 0.1, false,
                           abs(Luma(r) - ye) < 0.1, abs(Luma(d) - ye) < 0.1, false, true, true, true);
    float2 f = frac(i.uv / texel_size);
    int2x2 cell = int2x2(f.x * 2, f.y * 2, 1, 0);
    float3 o = e;
    if (near._m00 && near[0][1] && cell[0][0] == 0 && cell._m01 == 0) o = lerp(e, (l + u) * 0.5, blend.strength);
    else if (near[1][0] && near._m11 && cell[0][0] == 1) o = lerp(e, (r + d) * 0.5, blend.strength);
    float2 bent = mul(blend.turn, f - 0.5);
    float1x2 w = float1x2(saturate(1 - length(bent)), 0.5);
    float1x3 toward = float1x3(l - r) * 0.5 + float1x3(u - d) * 0.5;
    float3 along = (toward * blend.strength)[0];
    float3x3 spread = mul(transpose(toward), float1x3(e) + 0.1);
    int2x2 steps = int2x2(f * 2, float2(1, 0));
    bool2x2 edge = bool2x2(abs(along.xy) > 0.05, bool2(near._m00, near._m11));
    o += (spread * 0.01)._m00_m11_m22 * (edge._m00 ? 1 : 0) + mul(toward, float3x1(0.1, 0.1, 0.1))._m00 * steps._m01;
    return float4(lerp(o, blend.edge.rgb, w._m00 * (1 - w[0][1]) * 0.1), 1.0) * i.col;
}
)";

// The pointers own nothing and refer to zero-terminated texts that last as long as the program.
// The vertex text has to write every semantic the pixel text reads.
struct Program {
    const char* name;
    const char* vertex;
    const char* pixel;
};
// The fuzz test takes its count from the array's size, so a new row is picked up by itself. It
// must compile and draw unmutated, or the test stops before any mutation; only running past the
// compile deadline is let through. A pixel text that reads TEXCOORD1 or TEXCOORD2 needs
// kVertexNeighbours beside it.
const Program kCorpus[] = {
    {"pass-through", kVertexPassThrough, kPixelPassThrough}, {"blur", kVertexPassThrough, kPixelBlur},
    {"crt", kVertexPassThrough, kPixelCrt},                   {"palette", kVertexPassThrough, kPixelPalette},
    {"edge scaler", kVertexNeighbours, kPixelEdgeScaler},      {"matrix scaler", kVertexNeighbours, kPixelMatrixScaler},
};
} // namespace
