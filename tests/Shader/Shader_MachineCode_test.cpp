// Pixel programs run as machine code give the pixels their step-by-step run gives, bit for bit: every shader text
// the tests and benchmarks draw with (the test game's, the fuzzer's corpus, the benchmarks' post-process passes),
// compiled from its HLSL, drawn over scenes that take each of the device's paths (one texel a pixel along rows,
// turned and scaled triangles, perspective, quads for derivatives, both filters and every addressing mode) with
// uniforms of the values whose handling differs (0, 1, negatives, large and small).
#include "Shader_Corpus.h"
#include "../../bench/Bench_ShaderPasses.h"
#include "../../bench/Bench_ShaderTexts.h"
#include "Graphics_API/Graphics_Shader.h"
#include "os/Render_Device.h"
#include "os/Render_Shader.h"
#include "os/Render_ShaderJit.h"
#include <gtest/gtest.h>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace rdev;

namespace {

constexpr int kCodeW = 83, kCodeH = 69; // odd sizes: spans of every length modulo eight (and sixteen)
constexpr int kCodeTexW = 37, kCodeTexH = 23;

struct CodeVertex {
    float x, y, z, rhw;
    uint32_t c;
    float u, v;
};

std::string ReadShaderFile(const std::string& name) {
    std::ifstream in(std::string(TESSARA_SOURCE_DIR) + "/tests/Shader/game/data/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pass-through vertex program the tests here draw with compiled into `vertex`, and `pixelText` (where given)
// into `pixel`.
testing::AssertionResult CompileStages(CompiledStage* vertex, const char* pixelText = nullptr, CompiledStage* pixel = nullptr) {
    std::string error;
    const std::string vertexText = ReadShaderFile("passthrough.vsh");
    if (!GR_Shader_CompileStage(vertexText.c_str(), vertexText.size(), false, vertex, &error))
        return testing::AssertionFailure() << "passthrough.vsh: " << error;
    if (pixelText && !GR_Shader_CompileStage(pixelText, std::strlen(pixelText), true, pixel, &error))
        return testing::AssertionFailure() << error;
    return testing::AssertionSuccess();
}

// The uniforms' registers: values cycling through those the device treats apart (a shared 0 or 1 is taken as
// it is by additions and products) and ordinary ones.
std::vector<float> Registers(uint32_t seed) {
    static const float kinds[] = {0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 37.0f, 1.0f / 37.0f, -0.0f, 0.125f, 3.7f};
    std::vector<float> r(kShaderRegisters * 4);
    for (size_t i = 0; i < r.size(); i++) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t pick = (seed >> 16) % 14;
        r[i] = pick < 10 ? kinds[pick] : (float)(seed >> 8 & 0xFFFF) / 8192.0f - 2.0f;
    }
    return r;
}

CodeVertex CodeAt(float x, float y, float u, float w, float rhw = 1.0f, uint32_t c = 0xFFFFFFFF) {
    return CodeVertex{x, y, 0, rhw, c, u, w};
}
// Two triangles over the whole target, the whole texture across them.
std::vector<CodeVertex> WholeTarget() {
    return {CodeAt(-0.5f, -0.5f, 0, 0), CodeAt(kCodeW - 0.5f, -0.5f, 1, 0), CodeAt(-0.5f, kCodeH - 0.5f, 0, 1),
            CodeAt(kCodeW - 0.5f, -0.5f, 1, 0), CodeAt(kCodeW - 0.5f, kCodeH - 0.5f, 1, 1), CodeAt(-0.5f, kCodeH - 0.5f, 0, 1)};
}

// The vertex program of the hand-written pixel programs: TEXCOORD0 handed on as it is.
ShaderProgram TexcoordVertex() {
    ShaderProgram vertex;
    vertex.slotCount = 2;
    vertex.inputs = {{"TEXCOORD0", 2, 0}};
    vertex.outputs = {{"TEXCOORD0", 2, 0}};
    return vertex;
}

// One instruction of a hand-written program.
ShaderInstr CodeOp(uint8_t o, int d, int a, int b = 0, int c = 0, int imm = 0) {
    ShaderInstr I;
    I.op = o, I.d = (uint16_t)d, I.a = (uint16_t)a, I.b = (uint16_t)b, I.c = (uint16_t)c, I.imm = (uint8_t)imm;
    return I;
}

// The target's first w x h pixels, row by row.
std::vector<uint32_t> TargetPixels(Device& dev, int w, int h) {
    Surface* target = dev.GetBackBuffer();
    std::vector<uint32_t> out;
    for (int y = 0; y < h; y++)
        out.insert(out.end(), target->pixels + (size_t)y * target->pitch, target->pixels + (size_t)y * target->pitch + w);
    Device::Release(target);
    return out;
}

// The same, once the draw has let go of texture t on every stage.
std::vector<uint32_t> DrawnPixels(Device& dev, Texture* t, int w, int h) {
    dev.SetShaders(nullptr, nullptr);
    for (int stage = 0; stage < 4; stage++) dev.SetTexture(stage, nullptr);
    dev.ReleaseTexture(t);
    return TargetPixels(dev, w, h);
}

// The triangles drawn with the pair and the stages' registers.
void DrawPair(Device& dev, const ShaderProgram& vertex, const ShaderProgram& pixel, const std::vector<float>& vs,
              const std::vector<float>& ps, const std::vector<CodeVertex>& tris) {
    dev.SetShaderConstants(true, 0, vs.data(), kShaderRegisters);
    dev.SetShaderConstants(false, 0, ps.data(), kShaderRegisters);
    dev.SetShaders(&vertex, &pixel);
    dev.DrawPrimitiveUP(PT_TRIANGLELIST, (int)tris.size() / 3, tris.data(), sizeof(CodeVertex));
}

// The two triangles of a quad from (left, top) to (right, bottom), its texture coordinates from (u0, v0) to (u1, v1),
// its upper corners coloured `up` and its lower ones `down`.
std::vector<CodeVertex> QuadOf(float left, float top, float right, float bottom, float u0, float v0, float u1, float v1,
                               uint32_t up, uint32_t down) {
    return {CodeAt(left, top, u0, v0, 1, up),      CodeAt(right, top, u1, v0, 1, up),
            CodeAt(left, bottom, u0, v1, 1, down), CodeAt(right, top, u1, v0, 1, up),
            CodeAt(right, bottom, u1, v1, 1, down), CodeAt(left, bottom, u0, v1, 1, down)};
}

// The device's states for the pair's draws, cleared, and a texture of texW x texH texels of their own colours on its
// first four stages with the given filter and addressing (across, and down: the same unless given).
Texture* SetUpCodeDevice(Device& dev, bool linear, uint32_t address, uint32_t addressDown, int texW, int texH) {
    dev.SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    dev.SetRenderState(RS_CULLMODE, CULL_NONE);
    dev.SetRenderState(RS_LIGHTING, 0);
    dev.SetRenderState(RS_ZENABLE, 0);
    dev.Clear(CLEAR_TARGET, 0xFF102030, 1.0f, 0);
    Texture* t = dev.CreateTexture(texW, texH, FMT_A8R8G8B8, false);
    uint32_t s = 12345;
    for (int y = 0; y < texH; y++)
        for (int x = 0; x < texW; x++) {
            s = s * 1103515245u + 12345u;
            const uint32_t a = ((x / 5 + y / 3) & 1) ? 0xFFu : (s >> 24) & 0x7F;
            t->level0->pixels[(size_t)y * t->level0->pitch + x] = a << 24 | (s >> 8 & 0xFFFFFF);
        }
    for (int stage = 0; stage < 4; stage++) {
        dev.SetTexture(stage, t);
        dev.SetSamplerState(stage, SAMP_ADDRESSU, address);
        dev.SetSamplerState(stage, SAMP_ADDRESSV, addressDown ? addressDown : address);
        dev.SetSamplerState(stage, SAMP_MAGFILTER, linear ? TEXF_LINEAR : TEXF_POINT);
        dev.SetSamplerState(stage, SAMP_MINFILTER, linear ? TEXF_LINEAR : TEXF_POINT);
    }
    return t;
}

// Draws the triangles with the pair, the given filter and addressing (across, and down: the same unless given) and
// the stages' registers, from a texture of the size given, into a target of the size given, and returns the target's
// pixels.
std::vector<uint32_t> DrawWith(const ShaderProgram& vertex, const ShaderProgram& pixel, bool linear, uint32_t address,
                               const std::vector<float>& vs, const std::vector<float>& ps, const std::vector<CodeVertex>& tris,
                               uint32_t addressDown = 0, int texW = kCodeTexW, int texH = kCodeTexH, int targetW = kCodeW,
                               int targetH = kCodeH) {
    Device dev{nullptr, targetW, targetH};
    Texture* t = SetUpCodeDevice(dev, linear, address, addressDown, texW, texH);
    DrawPair(dev, vertex, pixel, vs, ps, tris);
    return DrawnPixels(dev, t, targetW, targetH);
}

// The whole target drawn step by step, then as machine code, with the same registers for both programs: the two
// give the same pixels, the code running a batch a row at least. The step-by-step pixels, for the test's own checks.
std::vector<uint32_t> DrawnBothWays(const ShaderProgram& vertex, const ShaderProgram& pixel, const std::vector<float>& registers) {
    SetShaderMachineCode(kRunStepByStep);
    const std::vector<uint32_t> stepwise = DrawWith(vertex, pixel, false, TADDRESS_WRAP, registers, registers, WholeTarget());
    SetShaderMachineCode(kRunMachineCode);
    const uint64_t before = ShaderMachineCodeRuns();
    EXPECT_EQ(DrawWith(vertex, pixel, false, TADDRESS_WRAP, registers, registers, WholeTarget()), stepwise);
    EXPECT_GE(ShaderMachineCodeRuns() - before, (uint64_t)kCodeH);
    SetShaderMachineCode(kRunQuicker);
    return stepwise;
}

// Draws the pair over the scenes with the given filter and addressing (across, and down: the same unless given),
// and returns the target's pixels.
std::vector<uint32_t> DrawScenes(const ShaderProgram& vertex, const ShaderProgram& pixel, bool linear, uint32_t address,
                                 uint32_t seed, uint32_t addressDown = 0) {
    const float tw = 1.0f / kCodeTexW, th = 1.0f / kCodeTexH;
    const std::vector<CodeVertex> tris = {
        // one texel a pixel along rows, the texture repeated (and, past it, addressed)
        CodeAt(-0.5f, -0.5f, 0, 0), CodeAt(kCodeW - 0.5f, -0.5f, kCodeW * tw, 0), CodeAt(-0.5f, 20.5f, 0, 21 * th),
        CodeAt(kCodeW - 0.5f, -0.5f, kCodeW * tw, 0), CodeAt(kCodeW - 0.5f, 20.5f, kCodeW * tw, 21 * th), CodeAt(-0.5f, 20.5f, 0, 21 * th),
        // two pixels a texel, from a texel's centre off the texture's edge
        CodeAt(1.5f, 21.5f, -0.3f, 0.1f), CodeAt(70.5f, 21.5f, 34.5f * tw - 0.3f, 0.1f), CodeAt(1.5f, 35.5f, -0.3f, 0.1f + 7 * th),
        // turned, with shaded colour
        CodeAt(3.2f, 36.7f, 0.1f, 0.2f, 1.0f, 0x80FF4020), CodeAt(60.4f, 43.1f, 1.7f, 0.5f, 1.0f, 0xFF20C0FF), CodeAt(21.9f, 60.3f, 0.4f, 1.9f),
        // in perspective
        CodeAt(40.3f, 30.2f, -0.2f, 0.3f, 0.5f), CodeAt(82.0f, 35.9f, 2.2f, 0.1f, 2.0f), CodeAt(55.1f, 60.9f, 0.6f, 2.4f, 1.0f, 0x40FFFFFF),
        // two pixels a texel along the texture's last rows, from off its left edge to its right edge and past its
        // lower edge
        CodeAt(-0.5f, 60.5f, 1 - 41.5f * tw, 1 - 4 * th), CodeAt(kCodeW - 0.5f, 60.5f, 1, 1 - 4 * th), CodeAt(-0.5f, 68.5f, 1 - 41.5f * tw, 1),
        CodeAt(kCodeW - 0.5f, 60.5f, 1, 1 - 4 * th), CodeAt(kCodeW - 0.5f, 68.5f, 1, 1), CodeAt(-0.5f, 68.5f, 1 - 41.5f * tw, 1),
    };
    return DrawWith(vertex, pixel, linear, address, Registers(seed), Registers(seed * 7 + 1), tris, addressDown);
}

struct CodePair {
    std::string name, vertex, pixel;
    bool loopsAsCode = false; // its loops, which pixels leave in rounds of their own, run as machine code
};

// Functions of one channel of texels (read from tables the code works out: the same function of many channels, one
// of uniforms that change from draw to draw, one of a channel of filtered texels), remainders (of lanes, by a
// uniform that may be 0, of large quotients, of negative values), whole powers (of negative values too) and exp
// past where it overflows and underflows, each result's low bits brought up into the colour.
const char* const kTablesAndRemainders = R"(
sampler2D kx_BaseTexture : register(s0);
float4 shape;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float3 from_tube(float3 c) { return pow(max(c, 0.0001), 2.4); }
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float4 d = tex2D(kx_BaseTexture, In.Tex * 1.7 + 0.1);
    float3 lit = from_tube(c.rgb) + from_tube(d.bgr) * 0.5;
    float a = exp(c.a * shape.x) / (1.0 + log(d.a + abs(shape.y))) + exp(In.Tex.x * 230.0 - 115.0) * 1.0e-30 +
              exp(log(max(c.b - 0.5, 0.0)) * shape.y);
    float3 g = pow(abs(c.gbr - shape.z), shape.w);
    float r1 = fmod(In.Tex.x * 1000.0 - 300.0, shape.z);
    float r2 = fmod(In.Tex.y * 3.0e9, In.Tex.x - 0.5);
    float r3 = fmod(c.r * 37.0 - 10.0, d.g - 0.5) + fmod(-In.Tex.y * 77.0, 0.375);
    float3 whole = pow(lit - g, 3.0) + pow(g * 3.0, 2.0) + pow(c.rgb * 5.0 - 2.0, 4.0);
    float3 low = frac((lit + g * a) * 4096.0) + frac(whole * 65536.0);
    return float4(low * 0.5, frac((r1 + r2 + r3) * 1024.0)) * In.Colour;
}
)";

// exp2, exp and pow at every 32nd of a power of 2 (each entry of the table of 2^(j/32) their steps read) in every
// lane of a group: the pixel's place along the picture's rows counted in 32nds, at a pixel each along rows of an odd
// length, so that each entry falls in each lane somewhere. The entries' low bits are brought up into the colour.
const char* const kEveryEntryAtEveryLane = R"(
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float k = floor(In.Tex.x * 37.0) + floor(In.Tex.y * 23.0) * 83.0;
    float j = frac(k / 32.0);
    float two = exp2(j);
    float e = exp(j * 0.6931472 + 0.0001);
    float p = pow(1.0 + frac(k / 96.0), 2.4);
    float wide = exp2(frac(k / 64.0) * 16.0 - 8.0);
    return float4(frac(two * 256.0), frac(e * 512.0), frac(p * 64.0), frac(wide * 16.0)) * In.Colour;
}
)";

// exp and exp2 of a value never above 0 (a magnitude times a negative constant, a value times a negative constant
// times the value again) from 0 down past where they give 0,
// through the results below the smallest normal float, beside the same magnitudes times a positive constant, past
// where exp overflows, and times a uniform. The results' low bits are brought up into the colour.
const char* const kExpNeverAbove0 = R"(
sampler2D kx_BaseTexture : register(s0);
float4 shape;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float v = (In.Tex.x - 0.3) * 150.0 + c.r * 3.0;
    float tiny = exp(abs(v) * -1.05) * 1.0e38;
    float tiny2 = exp2(abs(v + c.g) * -1.6) * 1.0e38;
    float big = exp(abs(v) * 1.1) * 1.0e-37;
    float by = exp(abs(c.g - 0.5) * shape.x * 40.0) + exp(abs(c.b - 0.5) * -9.0);
    float squares = exp(-2.0 * (v + 1.0) * (v + 1.0)) * 1.0e38 + exp2(v * (v * -0.75)) * 1.0e38;
    return float4(frac(tiny * 64.0), frac(tiny2 * 64.0), frac(big * 256.0), frac(by * 1024.0 + squares * 64.0)) * In.Colour;
}
)";

// exp and exp2 whose operands are never above 0 only where the uniforms' signs make them so: a uniform's product less
// a sum of squares by a uniform (a bilateral filter's weight), squares by a uniform's negative, a magnitude by a
// uniform less a channel by one. The scenes' uniforms are 0, -0, negative and positive from one sampling to the next,
// so that some operands pass where exp overflows and others where it gives 0 or results below the smallest normal
// float. The results' low bits are brought up into the colour.
const char* const kExpBySigns = R"(
sampler2D kx_BaseTexture : register(s0);
float4 shape;
float4 more;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float3 c = tex2D(kx_BaseTexture, In.Tex).rgb;
    float3 d = c - float3(0.5, 0.4, 0.3);
    float v = (In.Tex.x - 0.3) * 150.0 + c.r * 3.0;
    float w = exp(shape.x * 3.0 - dot(d, d) * 400.0 / shape.y) * 1.0e-30;
    float tiny = exp(v * v * -shape.z) * 1.0e38 + exp(-(d.r * d.r + d.g * d.g) * 900.0 / more.z) * 1.0e30;
    float two = exp2(shape.w * 2.0 - (c.b * c.b) * 600.0 / more.x) * 1.0e-30;
    float by = exp(abs(v) * more.w - c.g / more.y) * 1.0e-20;
    return float4(frac(w * 64.0), frac(tiny * 64.0), frac(two * 256.0), frac(by * 1024.0)) * In.Colour;
}
)";

// Uniform arrays of sixteen elements or fewer (which the code picks from registers it reads before its loop, not
// element by element), of fewer than eight and of more, read at indices below 0, past the last element and from NaN,
// beside one of more than sixteen.
const char* const kSmallArrays = R"(
sampler2D kx_BaseTexture : register(s0);
float4 five[5];
float twelve[12];
float4 twenty[20];
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    int i = (int)(In.Tex.x * 9.0 - 2.0);
    int j = (int)((c.g - 0.25) * 30.0);
    float n = sqrt(c.r - 0.5);
    int k = (int)(n * 11.0);
    float4 picked = five[i] + five[j].wzyx * 0.5 + twenty[j + 4];
    return float4(picked.x + twelve[k], twelve[j] * 0.5 + picked.y, five[k].z - picked.w, c.a) * In.Colour;
}
)";

// The transcendental functions of a colour's channels side by side: channels whose operands are worked out before
// (by a power every pixel shares, by each pixel's own, of either sign), and channels whose operands are worked out
// between them (each weight of a row's three texels from its own distance); five and more of a kind in a row, a
// value known never to be above 0 beside values that may be, and each function of the library. exp and exp2 of
// values never above 0 reach down past 2^-126 (to 0), their results made large enough to be seen.
const char* const kChannelsSideBySide = R"(
sampler2D kx_BaseTexture : register(s0);
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float2 t = In.Tex * 6.0 - 3.0;
    float3 curve = pow(max(c.rgb, 0.0), 1.0 / 2.2);
    float3 own = pow(c.bgr + 0.01, c.gbr * 4.0 - 1.0);
    float dx = frac(t.x * 3.0) - 0.5;
    float3 weights = float3(exp(-2.0 * (dx + 1.0) * (dx + 1.0)), exp(-2.0 * dx * dx), exp(-2.0 * (dx - 1.0) * (dx - 1.0)));
    float4 grown = exp(float4(t.x, -t.y * t.y, c.r * 4.0 - 2.0, -abs(t.x)));
    float3 spread = exp(-(c.rgb * 3.0) * (c.rgb * 3.0));
    float3 twos = exp2(float3(t.x * 5.0, c.g * -20.0, t.y * 9.0));
    float4 wave = sin(float4(t, t.yx) * float4(1.0, 2.0, 3.0, 40.0)) + cos(float4(t.x, c.g, t.y * 300.0, c.b) * 5.0);
    float3 logs = log(c.rgb + 0.001) + log2(abs(c.gbr - 0.25) + 0.01);
    float3 deep = (exp(-(t.xyx * 3.1155) * (t.xyx * 3.1155)) + exp2(-abs(t.yxy) * 41.99)) * 1e37;
    float3 shade = curve * own + weights / (weights.x + weights.y + weights.z) + spread * 0.1 + deep;
    float4 rest = grown * 0.05 + wave * 0.25 + float4(logs, twos.x) * 0.1 + float4(twos.yz, 0.0, 0.0) * 0.01;
    return frac(float4(shade, 0.0) + rest) * In.Colour;
}
)";

// Values of constants and uniforms alone that are the same whatever the uniforms (a kernel's column offsets worked
// out again for each row of its taps, an operation of the same uniforms written again) beside values that differ
// from them only in their operation, in one operand or in their operands' order, the uniforms drawn from a few
// values (so that some hold the same bits as each other and as constants).
const char* const kValuesAlike = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float4 shape;
float4 more;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / (abs(source_size) + 16.0);
    float4 sum = 0;
    [unroll] for (int j = 0; j < 3; j++) {
        [unroll] for (int i = 0; i < 3; i++)
            sum += tex2D(kx_BaseTexture, In.Tex + float2(i - 1, j - 1) * texel * 7.0) * (shape.x * (i + 1) + shape.y * j);
    }
    float2 t = In.Tex * 8.0;
    float4 made = t.x * float4(shape.x * more.x, shape.x + more.x, shape.x / (abs(more.y) + 0.5), shape.x * more.z) +
                  t.y * float4(more.x * shape.x, shape.x * more.x, shape.z / (abs(more.y) + 0.5), more.y / (abs(shape.x) + 0.5));
    return frac(sum * 0.1 + made + float4(shape.w, more.w, 1.0, 0.5)) * In.Colour;
}
)";

// A row's neighbours read at texel steps from a texel's centre, each through the same function of its colour's
// channels, weighed by the pixel's place in its texel, the place bent (so that a row's lanes part between two rows
// where the bend crosses one): scaled up, a group's columns lie within a few texels (the farthest neighbours'
// reaching past eight of them), one a pixel they spread wider; the next row's neighbours, a neighbour through a
// function of another channel and one in rows of its own besides.
const char* const kRowNeighbours = R"(
sampler2D kx_BaseTexture : register(s0);
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float3 lin(float3 c) { return pow(max(c, 0.0001), 2.4); }
float3 row_at(float2 at, float step, float f) {
    float3 mid = lin(tex2D(kx_BaseTexture, at).rgb);
    float3 left = lin(tex2D(kx_BaseTexture, at - float2(step, 0.0)).rgb);
    float3 right = lin(tex2D(kx_BaseTexture, at + float2(step, 0.0)).rgb);
    float3 far = lin(tex2D(kx_BaseTexture, at + float2(3.0 * step, 0.0)).rgb);
    float3 back = lin(tex2D(kx_BaseTexture, at - float2(5.0 * step, 0.0)).rgb);
    return left * f + mid * (1.0 - f) + right * f * f + far * (f - 0.5) + back * (0.25 - f);
}
float4 main(PS_INPUT In) : COLOR0 {
    float2 size = float2(37.0, 23.0);
    float2 p = In.Tex * (1.0 + 0.08 * In.Tex.yx * In.Tex.yx) * size;
    float2 at = (floor(p) + 0.5) / size;
    float f = frac(p.x);
    float3 upper = row_at(at, 1.0 / size.x, f);
    float3 lower = row_at(at + float2(0.0, 1.0 / size.y), 1.0 / size.x, f);
    float other = exp(-3.0 * tex2D(kx_BaseTexture, at + float2(2.0 / size.x, 0.0)).a);
    float3 own = lin(tex2D(kx_BaseTexture, at + float2(1.0 / size.x, In.Tex.x * 0.4)).rgb);
    return float4(frac((upper + lower * 0.75 + own * 0.375) * 64.0), other) * In.Colour;
}
)";

// The row's neighbours as above, the middle one's texels read as they are too (its channels then not read
// through their functions' tables alone), beside neighbours read only through the tables: over rows whose lanes
// part across more than two rows (a steeper bend) and columns past eight texels of the group's first (several
// texels a pixel, in the lower half), where each sample reads its own texels, and within them.
const char* const kRowNeighboursRead = R"(
sampler2D kx_BaseTexture : register(s0);
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float3 lin(float3 c) { return pow(max(c, 0.0001), 2.4); }
float4 main(PS_INPUT In) : COLOR0 {
    float2 size = float2(29.0, 19.0);
    float2 p = In.Tex * (1.0 + 0.3 * In.Tex.yx * In.Tex.yx) * size * (In.Tex.y < 0.5 ? 1.0 : 8.0);
    float2 at = (floor(p) + 0.5) / size;
    float f = frac(p.x);
    float4 mid = tex2D(kx_BaseTexture, at);
    float3 left = lin(tex2D(kx_BaseTexture, at - float2(1.0 / size.x, 0.0)).rgb);
    float3 right = lin(tex2D(kx_BaseTexture, at + float2(1.0 / size.x, 0.0)).rgb);
    float3 below = lin(tex2D(kx_BaseTexture, at + float2(0.0, 1.0 / size.y)).rgb);
    float3 c = lin(mid.rgb) * (1.0 - f) + left * f + right * f * f + below * 0.5 + mid.bgr * 0.25;
    return float4(frac(c * 64.0), mid.a) * In.Colour;
}
)";

// The same functions of neighbours worked out for each and for the one a pixel's quarter picks (an edge-aware
// scaler's lumas of the neighbour across, and of the one diagonal, a choice between choices), beside choices on
// two conditions in one operation, and functions that give NaN or infinity on one side of a choice: the code may
// take the choice after the function, which must give each lane the same bits.
const char* const kChoicesOfNeighbours = R"(
sampler2D kx_BaseTexture : register(s0);
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float luma(float3 c) { return dot(c, float3(0.299, 0.587, 0.114)); }
float4 main(PS_INPUT In) : COLOR0 {
    float2 size = float2(23.0, 17.0);
    float2 p = In.Tex * size;
    float2 at = (floor(p) + 0.5) / size, q = sign(frac(p) - 0.5);
    float4 a = tex2D(kx_BaseTexture, at - 1.0 / size), b = tex2D(kx_BaseTexture, at + float2(0.0, -1.0) / size);
    float4 c = tex2D(kx_BaseTexture, at + float2(1.0, -1.0) / size), d = tex2D(kx_BaseTexture, at + float2(-1.0, 0.0) / size);
    float4 e = tex2D(kx_BaseTexture, at), f = tex2D(kx_BaseTexture, at + float2(1.0, 0.0) / size);
    float la = luma(a.rgb), lb = luma(b.rgb), lc = luma(c.rgb), ld = luma(d.rgb), le = luma(e.rgb), lf = luma(f.rgb);
    float ga = log2(a.g - 0.5), gf = log2(f.g - 0.5), sa = sqrt(a.b - e.b), sf = sqrt(f.b - e.b);
    float4 across = q.x > 0.0 ? f : d, diagonal = q.y > 0.0 ? (q.x > 0.0 ? c : a) : (q.x > 0.0 ? b : e);
    float4 side = q.x > 0.0 ? f : a, mixed = q.y > 0.0 ? e : b;
    float lx = luma(across.rgb), ly = luma(diagonal.rgb);
    float g = log2(side.g - 0.5), s = sqrt(side.b - e.b);
    float m = lerp(side.r, mixed.r, e.a) + side.g * mixed.b;
    float edge = abs(lx - le) + abs(ly - le) + (la + lb + lc + ld + lf) * 0.1;
    return float4(frac(edge * 8.0), frac(m * 3.0), frac(g + ga * 0.5 + gf * 0.25), frac(s + sa + sf)) * In.Colour;
}
)";

// Powers of a colour's channels by exponents every pixel shares, each channel's its own (an odd and an even whole
// one and a half, which take a negative base three ways: negative, positive, NaN), worked out side by side, beside
// a colour's powers by one exponent; the bases moved along the pixel's place, so that they are no functions of a
// texel's channel alone (read from tables).
const char* const kPowersByTheirOwn = R"(
sampler2D kx_BaseTexture : register(s0);
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float3 x = c.rgb * 4.0 - 2.0 + In.Tex.x * 0.25;
    float3 own = pow(x, float3(5.0, 6.0, 0.5));
    float3 one = pow(abs(x.gbr), 2.4);
    float nan = own.b != own.b ? 1.0 : 0.0;
    return float4(frac(own * 0.1 + one * 0.05), nan) * In.Colour;
}
)";

// Samples whose rows every pixel of a row shares, each row worked out again for each sample (a texel's centre plus
// an offset of a float2, whose down parts repeat), beside rows alike but for one operand (another offset, another
// array element, the texel's centre taken from a uniform of its own) and a row chosen by a decision on a shared
// value: the batch works each out once, and each sample must still read its own row.
const char* const kRowsWorkedOutAgain = R"(
sampler2D kx_BaseTexture : register(s0);
float4 reach;
float4 steps[3];
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 size = float2(37.0, 23.0) + reach.zw;
    float2 texel = 1.0 / size;
    float2 centre = (floor(In.Tex * size) + 0.5) * texel;
    float4 a = tex2D(kx_BaseTexture, centre + float2(-texel.x, -texel.y));
    float4 b = tex2D(kx_BaseTexture, centre + float2(0.0, -texel.y));
    float4 c = tex2D(kx_BaseTexture, centre + float2(texel.x, -texel.y));
    float4 d = tex2D(kx_BaseTexture, centre + float2(texel.x, texel.y * steps[0].x));
    float4 e = tex2D(kx_BaseTexture, centre + float2(-texel.x, texel.y * steps[1].x));
    float4 f = tex2D(kx_BaseTexture, centre + float2(texel.x * 2.0, reach.y > 0.5 ? texel.y : -texel.y));
    float4 g = tex2D(kx_BaseTexture, (floor(In.Tex * size) + reach.x) * texel);
    return float4(a.r + b.g * 0.5 + c.b * 0.25, d.r - e.g, f.b * 0.75 + g.r * 0.125, a.a * e.a) * In.Colour;
}
)";

// Palettes chosen by a texel's channels (the indices worked out as the colour is packed), their elements also read
// as lanes (by a sum with a texel's channel, by a discard) and chosen by two indices at once.
const char* const kPalettesAsLanes = R"(
sampler2D kx_BaseTexture : register(s0);
float4 palette[16];
float4 shade[8];
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    int entry = (int)(c.r * 15.99);
    int dim = (int)(c.b * 7.5 + 0.25);
    float4 p = palette[entry];
    clip(p.a - 0.3);
    return float4(p.r + c.g * 0.25, p.g * shade[dim].x, shade[dim].y, c.a) * In.Colour;
}
)";

// Loops that pixels leave in rounds of their own, each round reading the texture at a place of the round's own
// (past the texture, and at NaN and infinite places where a uniform is 0): a search that returns from within the
// loop, skips rounds and breaks out of it, counted by a uniform; searches within a branch some pixels take, one
// around another whose own pixels leave it.
const char* const kLaneLoopReturns = R"(
sampler2D kx_BaseTexture : register(s0);
float4 reach;
int rounds;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float sum = 0.0;
    for (int k = 1; k <= rounds; k++) {
        float4 t = tex2D(kx_BaseTexture, In.Tex + float2(k * 0.031, k * reach.x * 0.02));
        if (t.g > 0.9 - reach.y * 0.01) return float4(t.rgb * (1.0 - k / 40.0), frac(sum)) * In.Colour;
        if (t.r < 0.35) continue;
        sum += t.b * k + reach.z;
        if (sum > 3.0) break;
    }
    return float4(c.rgb * 0.5 + frac(sum * 0.37), c.a) * In.Colour;
}
)";
const char* const kLaneLoopsNested = R"(
sampler2D kx_BaseTexture : register(s0);
float4 reach;
int rounds;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float best = 0.0;
    if (c.b > 0.4) {
        for (int y = 1; y <= min(rounds, 4); y++) {
            for (int x = 1; x <= min(rounds, 5); x++) {
                float4 t = tex2D(kx_BaseTexture, In.Tex + float2(x, y) * reach.xy * 0.05);
                if (t.a > 0.95) break;
                best = max(best, t.g * x - y * 0.1);
            }
            if (best > 1.5 + reach.z) break;
        }
    }
    return float4(c.rgb, frac(best)) * In.Colour;
}
)";
// Loops whose rounds are counted by a texel: a count read from it, and a walk along the texture until a texel
// of full alpha (or a uniform's count of rounds); and one that pixels of bright texels go round until it is
// stopped.
const char* const kLaneLoopTexelCounts = R"(
sampler2D kx_BaseTexture : register(s0);
float4 reach;
int rounds;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    int count = (int)(c.r * 12.0);
    float2 at = In.Tex;
    float3 sum = 0.0;
    for (int k = 0; k < count; k++) {
        at += float2(0.023, reach.x * 0.013);
        sum += tex2D(kx_BaseTexture, at).rgb;
    }
    float4 t = c;
    int steps = 0;
    while (t.a < 0.9 && steps < rounds) {
        steps++;
        t = tex2D(kx_BaseTexture, In.Tex + float2(steps * 0.027, reach.y * 0.01));
    }
    return float4(frac(sum * 0.21), frac(steps / 7.0)) * In.Colour;
}
)";
const char* const kLaneLoopStopped = R"(
sampler2D kx_BaseTexture : register(s0);
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float x = 0.0;
    int rounds = 0;
    while (x < c.r * 600.0) {
        x += 1.0 + c.g;
        rounds++;
    }
    return float4(frac(x / 64.0), rounds / 255.0, c.b, c.a) * In.Colour;
}
)";

std::vector<CodePair> EveryShaderText() {
    std::vector<CodePair> pairs;
    for (const Program& p : kCorpus) pairs.push_back({std::string("corpus ") + p.name, p.vertex, p.pixel});
    using namespace bench_shaders;
    const std::pair<const char*, const char*> benches[] = {{"bench pass-through", kPixel}, {"bench palette", kPalette},
                                                           {"bench derivative", kDeriv},   {"bench CRT", kCRT},
                                                           {"bench edge scaler", kEdgeScaler}, {"bench blur", kBlur9}};
    for (const auto& [name, text] : benches) pairs.push_back({name, bench_shaders::kVertex, text});
    pairs.push_back({"tables and remainders", bench_shaders::kVertex, kTablesAndRemainders});
    pairs.push_back({"every entry at every lane", bench_shaders::kVertex, kEveryEntryAtEveryLane});
    pairs.push_back({"exp never above 0", bench_shaders::kVertex, kExpNeverAbove0});
    pairs.push_back({"exp by uniforms' signs", bench_shaders::kVertex, kExpBySigns});
    pairs.push_back({"small arrays", bench_shaders::kVertex, kSmallArrays});
    pairs.push_back({"palettes as lanes", bench_shaders::kVertex, kPalettesAsLanes});
    pairs.push_back({"rows worked out again", bench_shaders::kVertex, kRowsWorkedOutAgain});
    pairs.push_back({"channels side by side", bench_shaders::kVertex, kChannelsSideBySide});
    pairs.push_back({"powers by their own exponents", bench_shaders::kVertex, kPowersByTheirOwn});
    pairs.push_back({"values alike", bench_shaders::kVertex, kValuesAlike});
    pairs.push_back({"row neighbours", bench_shaders::kVertex, kRowNeighbours});
    pairs.push_back({"row neighbours read as they are", bench_shaders::kVertex, kRowNeighboursRead});
    pairs.push_back({"choices of neighbours", bench_shaders::kVertex, kChoicesOfNeighbours});
    const std::pair<const char*, const char*> laneLoops[] = {{"glow search", bench_shaders::kPassGlowSearch},
                                                             {"lane loop returns", kLaneLoopReturns},
                                                             {"lane loops nested", kLaneLoopsNested}};
    for (const auto& [name, text] : laneLoops) pairs.push_back({name, bench_shaders::kVertex, text, true});
    // Loops no round of which every pixel leaves together (the walk cannot tell where they end): step by step.
    pairs.push_back({"lane loop texel counts", bench_shaders::kVertex, kLaneLoopTexelCounts});
    pairs.push_back({"lane loop stopped", bench_shaders::kVertex, kLaneLoopStopped});
    const std::pair<const char*, const char*> game[] = {
        {"passthrough.vsh", "invert.psh"}, {"passthrough.vsh", "tint.psh"},    {"wave.vsh", "plain.psh"},
        {"passthrough.vsh", "palette.psh"}, {"passthrough.vsh", "loop.psh"},   {"formatted.vsh", "formatted.psh"},
        {"passthrough.vsh", "outline.psh"}, {"passthrough.vsh", "ramp.psh"}};
    for (const auto& [vsh, psh] : game) pairs.push_back({std::string("game ") + psh, ReadShaderFile(vsh), ReadShaderFile(psh)});
    return pairs;
}

} // namespace

// Each shader text is a test of its own (a ctest entry: the texts together take minutes under the sanitizers).
class ShaderMachineCodeTexts : public testing::TestWithParam<size_t> {};

TEST_P(ShaderMachineCodeTexts, GivesThePixelsOfTheStepByStepRun) {
    const bool available = ShaderMachineCodeAvailable();
    if (!available) GTEST_SKIP() << "the code generator cannot be opened here";
    const uint64_t before = ShaderMachineCodeRuns();
    const std::vector<CodePair> pairs = EveryShaderText();
    ASSERT_LT(GetParam(), pairs.size());
    const CodePair& pair = pairs[GetParam()];
    SCOPED_TRACE(pair.name);
    CompiledStage vertex, pixel;
    std::string error;
    ASSERT_TRUE(GR_Shader_CompileStage(pair.vertex.c_str(), pair.vertex.size(), false, &vertex, &error)) << error;
    ASSERT_TRUE(GR_Shader_CompileStage(pair.pixel.c_str(), pair.pixel.size(), true, &pixel, &error)) << error;
    const struct {
        bool linear;
        uint32_t address, addressDown;
    } samplings[] = {{false, TADDRESS_WRAP, 0},   {true, TADDRESS_WRAP, 0},   {false, TADDRESS_CLAMP, 0},
                     {true, TADDRESS_MIRROR, 0},  {false, TADDRESS_BORDER, 0}, {true, TADDRESS_BORDER, 0},
                     // across and down addressed apart
                     {true, TADDRESS_CLAMP, TADDRESS_WRAP}, {true, TADDRESS_BORDER, TADDRESS_MIRROR},
                     {false, TADDRESS_MIRROR, TADDRESS_CLAMP}};
    // The batches run as machine code: a program without loops in every sampling; one with a loop that pixels
    // leave in rounds of their own, only where some round is one they all leave together (loopsAsCode), in some.
    bool loops = false;
    for (const ShaderInstr& I : pixel.program.code) loops = loops || I.op == SHOP_LOOP;
    for (size_t k = 0; k < sizeof samplings / sizeof samplings[0]; k++) {
        SCOPED_TRACE("sampling " + std::to_string(k));
        const uint32_t seed = 17u + 31u * (uint32_t)k;
        SetShaderMachineCode(kRunStepByStep);
        const std::vector<uint32_t> stepwise =
            DrawScenes(vertex.program, pixel.program, samplings[k].linear, samplings[k].address, seed, samplings[k].addressDown);
        SetShaderMachineCode(kRunMachineCode);
        const uint64_t runsBefore = ShaderMachineCodeRuns();
        const std::vector<uint32_t> code =
            DrawScenes(vertex.program, pixel.program, samplings[k].linear, samplings[k].address, seed, samplings[k].addressDown);
        if (!loops) EXPECT_GT(ShaderMachineCodeRuns() - runsBefore, 0u) << "no batch ran as machine code";
        int differ = 0, first = -1, cleared = 0;
        for (size_t i = 0; i < code.size(); i++) {
            if (code[i] != stepwise[i] && differ++ == 0) first = (int)i;
            cleared += code[i] == 0xFF102030u;
        }
        EXPECT_EQ(differ, 0) << "first at (" << first % kCodeW << ", " << first / kCodeW << "): " << std::hex
                             << (first >= 0 ? code[first] : 0) << " as machine code, " << (first >= 0 ? stepwise[first] : 0)
                             << " step by step";
        EXPECT_LT(cleared, kCodeW * kCodeH); // the scenes were drawn
    }
    SetShaderMachineCode(kRunQuicker);
    if (!loops || pair.loopsAsCode) EXPECT_GT(ShaderMachineCodeRuns() - before, 50u);
}

INSTANTIATE_TEST_SUITE_P(EveryText, ShaderMachineCodeTexts, testing::Range<size_t>(0, EveryShaderText().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             const std::vector<CodePair> pairs = EveryShaderText();
                             std::string name;
                             for (char c : pairs[info.param].name) name += std::isalnum((unsigned char)c) ? c : '_';
                             return name;
                         });

TEST(ShaderMachineCode, ProgramsItCannotTakeRunStepByStep) {
    // A program reading a slot nothing wrote, and one with a loop: both draw as their step-by-step run draws.
    const ShaderProgram vertex = TexcoordVertex();
    ShaderProgram unwritten;
    unwritten.pixel = true;
    unwritten.constants = {0.5f, 1.0f};
    unwritten.slotCount = 12;
    unwritten.inputs = {{"TEXCOORD0", 2, 2}};
    unwritten.outputs = {{"COLOR0", 4, 4}};
    unwritten.code = {CodeOp(SHOP_MUL, 4, 2, 9), CodeOp(SHOP_ADD, 5, 3, 0), CodeOp(SHOP_MOV, 6, 0), CodeOp(SHOP_MOV, 7, 1)};
    ShaderProgram loop = unwritten;
    loop.code = {CodeOp(SHOP_MOV, 8, 1),  CodeOp(SHOP_LOOP, 0, 8),   CodeOp(SHOP_MUL, 4, 2, 0), CodeOp(SHOP_LT, 8, 1, 0),
                 CodeOp(SHOP_ENDLOOP, 0, 8), CodeOp(SHOP_ADD, 5, 3, 0), CodeOp(SHOP_MOV, 6, 0),   CodeOp(SHOP_MOV, 7, 1)};
    for (const ShaderProgram* p : {&unwritten, &loop}) {
        SetShaderMachineCode(kRunStepByStep);
        const std::vector<uint32_t> stepwise = DrawScenes(vertex, *p, false, TADDRESS_WRAP, 3);
        SetShaderMachineCode(kRunMachineCode);
        const std::vector<uint32_t> code = DrawScenes(vertex, *p, false, TADDRESS_WRAP, 3);
        EXPECT_EQ(code, stepwise);
    }
    SetShaderMachineCode(kRunQuicker);
}

TEST(ShaderMachineCode, EachBatchTakesItsOwnDecisionsOnSharedValues) {
    // Over a rectangle whose v is one value a row (each row a batch), a program deciding on values worked out from
    // v: a product by a shared 1 or 0 and a sum with a shared 0 (taken as they are on some rows only), a choice
    // between lanes and a shared value by a shared condition, a uniform array read at a row's own index, a sum of
    // u and v kept interpolated, and a row of texels read in place where v lies on the texture (past it, with
    // border addressing, texel by texel). Drawn again with other uniforms (a factor of 1 taken as it is, then
    // not), each draw as machine code gives the pixels of the step-by-step run.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const ShaderProgram vertex = TexcoordVertex();
    enum { kHalf, kOne, kOneAndHalf, kQuarter, kFour, kLarge, kFactor, kU, kV };
    ShaderProgram pixel;
    pixel.pixel = true;
    pixel.constants = {0.5f, 1.0f, 1.5f, 0.25f, 4.0f, 1048576.0f};
    pixel.uniformBase = kFactor;
    pixel.uniforms = {40 * 4}; // c40.x
    pixel.inputs = {{"TEXCOORD0", 2, kU}};
    pixel.outputs = {{"COLOR0", 4, 28}};
    pixel.slotCount = 32;
    // Each decision changes at a row of its own: the sample's row leaves the texture (border addressing) above
    // v = 0.25 and past v = 1.25, the choice at v = 0.5, the sum at v = 1, the product at v = 1.5.
    pixel.code = {
        CodeOp(SHOP_SUB, 9, kV, kQuarter),
        CodeOp(SHOP_SAMPLE, 10, kU, 9, 0, 0), // read in place, u left interpolated; or texel by texel
        CodeOp(SHOP_ADD, 14, kU, kV),         // interpolated where u is (rounded otherwise: the large product shows it)
        CodeOp(SHOP_MUL, 15, 14, kLarge),
        CodeOp(SHOP_FRACT, 16, 15),
        CodeOp(SHOP_MUL, 17, kU, kU), // lanes
        CodeOp(SHOP_LT, 18, kV, kOneAndHalf),
        CodeOp(SHOP_MUL, 19, 17, 18), // by a shared 1, or 0
        CodeOp(SHOP_LT, 20, kV, kOne),
        CodeOp(SHOP_SUB, 21, 20, kOne),
        CodeOp(SHOP_ADD, 22, 19, 21),      // with a shared 0, or -1
        CodeOp(SHOP_MUL, 23, 22, kFactor), // by the uniform
        CodeOp(SHOP_LT, 24, kV, kHalf),
        CodeOp(SHOP_MUL, 25, kV, kFour),
        CodeOp(SHOP_GATHER, 26, 25, 50 * 4, 4, 4), // c50.x .. c53.x by the row
        CodeOp(SHOP_SELECT, 27, 24, 17, 26),       // lanes, or the shared value read
        CodeOp(SHOP_MOV, 28, 23),
        CodeOp(SHOP_MOV, 29, 27),
        CodeOp(SHOP_MOV, 30, 12),
        CodeOp(SHOP_MOV, 31, 16),
    };
    // 37 columns (one texel a pixel) and 61 rows, v from 0 to 2.
    const std::vector<CodeVertex> rectangle = {
        CodeAt(-0.5f, -0.5f, 0, 0), CodeAt(36.5f, -0.5f, 1, 0), CodeAt(-0.5f, 60.5f, 0, 2),
        CodeAt(36.5f, -0.5f, 1, 0), CodeAt(36.5f, 60.5f, 1, 2), CodeAt(-0.5f, 60.5f, 0, 2),
    };
    const std::vector<float> vs(kShaderRegisters * 4, 0.0f);
    std::vector<std::vector<float>> uniforms;
    for (const float factor : {1.0f, 0.5f, 1.0f}) {
        std::vector<float> ps(kShaderRegisters * 4, 0.0f);
        ps[40 * 4] = factor;
        for (int k = 0; k < 4; k++) ps[(50 + k) * 4] = factor * 0.2f * (float)(k + 1);
        uniforms.push_back(ps);
    }
    // Drawn one after another as machine code: the same uniforms with each filter and addressing in turn.
    const struct {
        bool linear;
        uint32_t address;
    } samplings[] = {{false, TADDRESS_WRAP}, {false, TADDRESS_BORDER}, {true, TADDRESS_BORDER}};
    std::vector<std::vector<uint32_t>> stepwise;
    SetShaderMachineCode(kRunStepByStep);
    for (const std::vector<float>& ps : uniforms)
        for (const auto& sampling : samplings)
            stepwise.push_back(DrawWith(vertex, pixel, sampling.linear, sampling.address, vs, ps, rectangle));
    SetShaderMachineCode(kRunMachineCode);
    const uint64_t before = ShaderMachineCodeRuns();
    size_t at = 0;
    for (size_t k = 0; k < uniforms.size(); k++)
        for (size_t j = 0; j < sizeof samplings / sizeof samplings[0]; j++, at++) {
            SCOPED_TRACE("uniforms " + std::to_string(k) + ", sampling " + std::to_string(j));
            EXPECT_EQ(DrawWith(vertex, pixel, samplings[j].linear, samplings[j].address, vs, uniforms[k], rectangle), stepwise[at]);
        }
    EXPECT_GE(ShaderMachineCodeRuns() - before, at * 61u); // every row ran as machine code
    // The drawing differs from row to row as the decisions do, and with the uniforms.
    EXPECT_NE(stepwise[0][5 * kCodeW + 3], stepwise[0][50 * kCodeW + 3]);
    EXPECT_NE(stepwise[0], stepwise[3]);
    SetShaderMachineCode(kRunQuicker);
}

TEST(ShaderMachineCode, RemaindersAreThoseOfTheStepByStepRun) {
    // fmod (exact in the code where the quotient is small enough, the library's past that) and a - b floor(a / b),
    // of lanes by lanes crossing 0, by a shared 0, of quotients near 2^29 and past it, of negative values and of
    // exact multiples (a signed zero), each result's low bits brought up into the colour.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const ShaderProgram vertex = TexcoordVertex();
    enum { kZero, kThousand, kThree, kHalf, kHuge, kSmall, kScale, kU, kV };
    ShaderProgram pixel;
    pixel.pixel = true;
    pixel.constants = {0.0f, 1000.0f, 3.0f, 0.5f, 5.0e8f, 0.0625f, 1024.0f};
    pixel.inputs = {{"TEXCOORD0", 2, kU}};
    pixel.outputs = {{"COLOR0", 4, 28}};
    pixel.slotCount = 32;
    pixel.code = {
        CodeOp(SHOP_MUL, 9, kU, kThousand),  CodeOp(SHOP_SUB, 9, 9, kThousand), // -1000 .. 1000 along u
        CodeOp(SHOP_SUB, 10, kV, kHalf),     CodeOp(SHOP_MUL, 10, 10, kThree),  // -1.5 .. 1.5 along v
        CodeOp(SHOP_FMOD, 11, 9, 10),        CodeOp(SHOP_MODF, 12, 9, 10),
        CodeOp(SHOP_FMOD, 13, 9, kZero),     CodeOp(SHOP_MUL, 14, kU, kHuge),   // 0 .. 5e8: quotients past 2^29
        CodeOp(SHOP_MUL, 15, kV, kSmall),    CodeOp(SHOP_FMOD, 16, 14, 15),
        CodeOp(SHOP_FMOD, 17, 10, kHalf),    CodeOp(SHOP_MODF, 18, 14, 9),
        CodeOp(SHOP_ADD, 19, 11, 12),        CodeOp(SHOP_ADD, 19, 19, 16),
        CodeOp(SHOP_ADD, 20, 13, 17),        CodeOp(SHOP_ADD, 20, 20, 18),
        CodeOp(SHOP_MUL, 21, 19, kScale),    CodeOp(SHOP_FRACT, 28, 21),
        CodeOp(SHOP_MUL, 22, 20, kScale),    CodeOp(SHOP_FRACT, 29, 22),
        CodeOp(SHOP_NOT, 30, 13),            CodeOp(SHOP_FRACT, 31, 17),
    };
    const std::vector<CodeVertex> rectangle = {
        CodeAt(-0.5f, -0.5f, 0, 0), CodeAt(82.5f, -0.5f, 2, 0), CodeAt(-0.5f, 68.5f, 0, 1),
        CodeAt(82.5f, -0.5f, 2, 0), CodeAt(82.5f, 68.5f, 2, 1), CodeAt(-0.5f, 68.5f, 0, 1),
    };
    const std::vector<float> registers(kShaderRegisters * 4, 0.0f);
    SetShaderMachineCode(kRunStepByStep);
    const std::vector<uint32_t> stepwise = DrawWith(vertex, pixel, false, TADDRESS_WRAP, registers, registers, rectangle);
    SetShaderMachineCode(kRunMachineCode);
    const uint64_t before = ShaderMachineCodeRuns();
    EXPECT_EQ(DrawWith(vertex, pixel, false, TADDRESS_WRAP, registers, registers, rectangle), stepwise);
    EXPECT_GE(ShaderMachineCodeRuns() - before, 69u);
    SetShaderMachineCode(kRunQuicker);
    // The remainders vary over the rectangle.
    EXPECT_NE(stepwise[10 * kCodeW + 10], stepwise[50 * kCodeW + 60]);
}

TEST(ShaderMachineCode, PowersByASharedExponentAreThoseOfTheStepByStepRun) {
    // pow of lanes by an exponent every lane of a row shares (what the exponent alone decides is worked out once, before
    // the code's loop), a row for each exponent of a table of them: 0 and -0, whole ones (odd, even, negative, 2^24 and
    // past it), others, the infinities, NaN and a subnormal. The bases: values from -3 to 3, the whole numbers from -6
    // to 6 (0, 1 and -1 among them), their reciprocals (+infinity at 0) and their quotients by themselves (NaN at 0).
    // Each result's low bits, its size and whether it is NaN brought into the colour.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const ShaderProgram vertex = TexcoordVertex();
    enum { kHalf, kSix, kTwelve, kEight, kLow, kMiddle, kEighth, kOne, kU, kV };
    ShaderProgram pixel;
    pixel.pixel = true;
    pixel.constants = {0.5f, 6.0f, 12.0f, 8.0f, 256.0f, 64.0f, 0.125f, 1.0f};
    pixel.inputs = {{"TEXCOORD0", 2, kU}};
    pixel.outputs = {{"COLOR0", 4, 28}};
    pixel.slotCount = 32;
    pixel.code = {
        CodeOp(SHOP_MUL, 12, kV, kEight),
        CodeOp(SHOP_GATHER, 13, 12, 50 * 4, 16, 4), // the row's exponent: c50.x .. c65.x
        CodeOp(SHOP_SUB, 14, kU, kHalf),   CodeOp(SHOP_MUL, 14, 14, kSix),     // -3 .. 3
        CodeOp(SHOP_MUL, 15, kU, kTwelve), CodeOp(SHOP_FLOOR, 15, 15),         // 0 .. 12
        CodeOp(SHOP_SUB, 15, 15, kSix),    CodeOp(SHOP_DIV, 16, kOne, 15),     // -6 .. 6, and 1 / that
        CodeOp(SHOP_DIV, 17, 15, 15),                                      // 1, NaN at 0
        CodeOp(SHOP_POW, 18, 14, 13),      CodeOp(SHOP_MUL, 18, 18, kLow),      CodeOp(SHOP_FRACT, 28, 18),
        CodeOp(SHOP_POW, 19, 15, 13),      CodeOp(SHOP_MUL, 19, 19, kMiddle),   CodeOp(SHOP_FRACT, 29, 19),
        CodeOp(SHOP_POW, 20, 16, 13),      CodeOp(SHOP_MUL, 30, 20, kEighth),
        CodeOp(SHOP_POW, 21, 17, 13),      CodeOp(SHOP_NE, 22, 21, 21),         CodeOp(SHOP_MUL, 23, 21, kEighth),
        CodeOp(SHOP_SELECT, 31, 22, kHalf, 23),
    };
    // 49 columns and 64 rows, u from 0 to 1, v from 0 to 2 (four rows an exponent).
    const std::vector<CodeVertex> rectangle = {
        CodeAt(-0.5f, -0.5f, 0, 0), CodeAt(48.5f, -0.5f, 1, 0), CodeAt(-0.5f, 63.5f, 0, 2),
        CodeAt(48.5f, -0.5f, 1, 0), CodeAt(48.5f, 63.5f, 1, 2), CodeAt(-0.5f, 63.5f, 0, 2),
    };
    const float exponents[16] = {0.0f, -0.0f, 1.0f, 2.0f,      3.0f,      -3.0f,     2.4f,  1.0f / 2.2f,
                                 0.5f, -0.5f, 0x1p24f, 3.0e7f, INFINITY, -INFINITY, NAN, 1.0e-40f};
    const std::vector<float> vs(kShaderRegisters * 4, 0.0f);
    std::vector<float> ps(kShaderRegisters * 4, 0.0f);
    for (int k = 0; k < 16; k++) ps[(50 + k) * 4] = exponents[k];
    SetShaderMachineCode(kRunStepByStep);
    const std::vector<uint32_t> stepwise = DrawWith(vertex, pixel, false, TADDRESS_WRAP, vs, ps, rectangle);
    SetShaderMachineCode(kRunMachineCode);
    const uint64_t before = ShaderMachineCodeRuns();
    EXPECT_EQ(DrawWith(vertex, pixel, false, TADDRESS_WRAP, vs, ps, rectangle), stepwise);
    EXPECT_GE(ShaderMachineCodeRuns() - before, 64u); // every row ran as machine code
    SetShaderMachineCode(kRunQuicker);
    // The powers differ from exponent to exponent.
    EXPECT_NE(stepwise[2 * kCodeW + 10], stepwise[14 * kCodeW + 10]);
    EXPECT_NE(stepwise[22 * kCodeW + 10], stepwise[58 * kCodeW + 10]);
}

TEST(ShaderMachineCode, DividesByOneDivisorGiveTheQuotients) {
    // Divides sharing a divisor (worked out as one reciprocal and products): two by a value of the lanes, and two
    // in each round of a loop by a divisor the round then changes, so that each round must take its own. Both
    // runs give the same pixels, each within a step of the quotients' own.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    CompiledStage vertex, pixel;
    std::string error;
    ASSERT_TRUE(CompileStages(&vertex));
    const std::string psh = "float rounds;\n"
                            "struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };\n"
                            "float4 main(PS_INPUT In) : COLOR0 {\n"
                            "    float d = 1.0 + In.Tex.x, s = 1.0 + In.Tex.y, sum = 0.0;\n"
                            "    for (int i = 0; i < (int)rounds; i++) {\n"
                            "        sum += In.Tex.y / s + 0.25 / s;\n"
                            "        s = s * 2.0 + 0.5;\n"
                            "    }\n"
                            "    return float4(In.Tex.y / d, 0.5 / d, sum / 2.0, 1.0);\n"
                            "}\n";
    ASSERT_TRUE(GR_Shader_CompileStage(psh.c_str(), psh.size(), true, &pixel, &error)) << error;
    std::vector<float> registers(kShaderRegisters * 4, 0.0f);
    ASSERT_EQ(pixel.constants.size(), 1u);
    registers[(size_t)pixel.constants[0].reg * 4] = 3.0f;
    const std::vector<uint32_t> stepwise = DrawnBothWays(vertex.program, pixel.program, registers);
    int wrong = 0;
    for (int y = 0; y < kCodeH; y++)
        for (int x = 0; x < kCodeW; x++) {
            const double u = (x + 0.5) / kCodeW, v = (y + 0.5) / kCodeH, d = 1.0 + u;
            double s = 1.0 + v, sum = 0.0;
            for (int i = 0; i < 3; i++) sum += (v + 0.25) / s, s = s * 2.0 + 0.5;
            const double want[3] = {v / d, 0.5 / d, sum / 2.0};
            const uint32_t p = stepwise[(size_t)y * kCodeW + x];
            for (int c = 0; c < 3; c++) {
                const int got = (int)(p >> (16 - 8 * c) & 255);
                if (std::abs(got - want[c] * 255.0) > 1.0 && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << got << ", "
                                  << want[c] * 255.0 << " wanted";
            }
        }
}

TEST(ShaderMachineCode, DividesByAUniformOnlyAnExpReadsBecomeProducts) {
    // A divide by a uniform whose quotient only an exp reads (through a negation and a sum, in a loop's rounds)
    // becomes a product by the uniform's reciprocal; one whose quotient the colour reads, or that an exp and a
    // product both read, stays a divide. Each case is a pixel program and whether a divide of something other than
    // 1 is left in it.
    struct Case {
        const char* body;
        bool divides;
    };
    const Case cases[] = {
        {"float s = 0.0;\n"
         "for (int i = 0; i < (int)rounds; i++) s += exp(-(i * 0.5) - In.Tex.x * In.Tex.x / range);\n"
         "return float4(s * 0.25, 0.0, 0.0, 1.0);\n",
         false},
        {"return float4(In.Tex.x / range, 0.0, 0.0, 1.0);\n", true},
        {"float q = In.Tex.x / range;\n"
         "return float4(exp(-q) * q, 0.0, 0.0, 1.0);\n",
         true},
    };
    CompiledStage vertex;
    ASSERT_TRUE(CompileStages(&vertex));
    for (const Case& c : cases) {
        const std::string psh = std::string("float rounds;\nfloat range;\n"
                                            "struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };\n"
                                            "float4 main(PS_INPUT In) : COLOR0 {\n") +
                                c.body + "}\n";
        CompiledStage pixel;
        std::string error;
        ASSERT_TRUE(GR_Shader_CompileStage(psh.c_str(), psh.size(), true, &pixel, &error)) << error;
        const ShaderProgram& P = pixel.program;
        bool divides = false;
        for (const ShaderInstr& I : P.code)
            divides = divides || (I.op == SHOP_DIV && !(I.a < P.constants.size() && P.constants[I.a] == 1.0f));
        EXPECT_EQ(divides, c.divides) << c.body;
    }
    // The first case drawn: both runs give the same pixels, each within a step of the sum's own.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    CompiledStage pixel;
    std::string error;
    const std::string psh = std::string("float rounds;\nfloat range;\n"
                                        "struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };\n"
                                        "float4 main(PS_INPUT In) : COLOR0 {\n") +
                            cases[0].body + "}\n";
    ASSERT_TRUE(GR_Shader_CompileStage(psh.c_str(), psh.size(), true, &pixel, &error)) << error;
    std::vector<float> registers(kShaderRegisters * 4, 0.0f);
    for (const ShaderUniform& u : pixel.constants) registers[(size_t)u.reg * 4] = u.name == "rounds" ? 3.0f : 0.07f;
    const std::vector<uint32_t> stepwise = DrawnBothWays(vertex.program, pixel.program, registers);
    int wrong = 0;
    for (int y = 0; y < kCodeH; y++)
        for (int x = 0; x < kCodeW; x++) {
            const double u = (x + 0.5) / kCodeW;
            double sum = 0.0;
            for (int i = 0; i < 3; i++) sum += std::exp(-(i * 0.5) - u * u / (double)0.07f);
            const int got = (int)(stepwise[(size_t)y * kCodeW + x] >> 16 & 255);
            if (std::abs(got - sum * 0.25 * 255.0) > 1.0 && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << got << ", " << sum * 0.25 * 255.0 << " wanted";
        }
}

namespace {

// The benchmarks' 9 x 9 loop pass with the texture's size and the loop's reach in its registers; false (with the
// reason) where it does not compile or lacks one of the two uniforms.
bool CompileLoopPass(float radius, CompiledStage* pixel, std::vector<float>* registers, std::string* error) {
    if (!GR_Shader_CompileStage(bench_shaders::kLoop9x9, std::strlen(bench_shaders::kLoop9x9), true, pixel, error)) return false;
    registers->assign(kShaderRegisters * 4, 0.0f);
    bool set[2] = {false, false};
    for (const ShaderUniform& u : pixel->constants) {
        if (u.name == "source_size") (*registers)[(size_t)u.reg * 4] = kCodeTexW, (*registers)[(size_t)u.reg * 4 + 1] = kCodeTexH, set[0] = true;
        if (u.name == "radius") (*registers)[(size_t)u.reg * 4] = radius, set[1] = true;
    }
    if (!(set[0] && set[1])) *error = "the loop pass has no source_size or radius uniform";
    return set[0] && set[1];
}

} // namespace

TEST(ShaderMachineCode, ALoopsOwnChoicesGiveTheStepByStepPixels) {
    // A 3 x 3 neighbourhood read in two nested loops of a uniform reach: each round keeps its sums by the loop's own
    // condition (taken as the walk meets it, not lane by lane in the code). One texel a pixel over a picture larger
    // than the texture, so that the offsets reach past every edge, with each filter and address mode, against the
    // step-by-step run. Each way has a program of its own: the lists of one program's ways would pass the variants
    // one program keeps, and the last ways would then run step by step.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    CompiledStage vertex;
    std::string error;
    ASSERT_TRUE(CompileStages(&vertex));
    const float tw = 1.0f / kCodeTexW, th = 1.0f / kCodeTexH;
    // Texel centres from four texels before the texture's left and upper edges to past its right and lower ones.
    const float u0 = -4 * tw, v0 = -3 * th, u1 = u0 + kCodeW * tw, v1 = v0 + 40 * th;
    const std::vector<CodeVertex> rectangle = {
        CodeAt(-0.5f, -0.5f, u0, v0), CodeAt(kCodeW - 0.5f, -0.5f, u1, v0), CodeAt(-0.5f, 39.5f, u0, v1),
        CodeAt(kCodeW - 0.5f, -0.5f, u1, v0), CodeAt(kCodeW - 0.5f, 39.5f, u1, v1), CodeAt(-0.5f, 39.5f, u0, v1),
    };
    const struct {
        bool linear;
        uint32_t address;
    } ways[] = {{false, TADDRESS_WRAP}, {false, TADDRESS_MIRROR}, {true, TADDRESS_CLAMP}, {true, TADDRESS_BORDER}};
    for (const auto& way : ways) {
        SCOPED_TRACE(std::string(way.linear ? "linear" : "point") + ", address mode " + std::to_string(way.address));
        CompiledStage pixel;
        std::vector<float> registers;
        ASSERT_TRUE(CompileLoopPass(1.0f, &pixel, &registers, &error)) << error;
        SetShaderMachineCode(kRunStepByStep);
        const std::vector<uint32_t> stepwise = DrawWith(vertex.program, pixel.program, way.linear, way.address, registers, registers, rectangle);
        SetShaderMachineCode(kRunMachineCode);
        const uint64_t before = ShaderMachineCodeRuns();
        EXPECT_EQ(DrawWith(vertex.program, pixel.program, way.linear, way.address, registers, registers, rectangle), stepwise);
        EXPECT_GE(ShaderMachineCodeRuns() - before, 40u);
        // The picture is not flat: the loop read texels that differ.
        EXPECT_NE(stepwise[10 * kCodeW + 10], stepwise[20 * kCodeW + 30]);
    }
    SetShaderMachineCode(kRunQuicker);
}

// Four taps along a row a fraction of a texel past texel centres, as a motion blur takes them: the first tap
// `taps.x` texels across and `taps.z` down from the pixel's, the others `taps.y` apart; the sum's low bits brought
// up into the colour, so that a weight a 256th off shows.
const char* const kTapsBetweenCentres = R"(
sampler2D kx_BaseTexture : register(s0);
float4 taps;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = float2(1.0 / 64.0, 1.0 / 32.0);
    float4 sum = 0;
    [unroll] for (int k = 0; k < 4; k++)
        sum += tex2D(kx_BaseTexture, In.Tex + float2(taps.x + k * taps.y, taps.z) * texel);
    return frac(sum * 16.0) * In.Colour;
}
)";

TEST(ShaderMachineCode, FilteredTapsBetweenTexelCentresGiveTheStepByStepPixels) {
    // One texel a pixel over a texture 64 texels wide (the columns' step a texel exactly), rows past its edges, each
    // filter of taps at offsets a table gives: a quarter, an odd fraction, texel centres, offsets reaching past the
    // left edge, and offsets whose weight the floats of lanes past 32 texels round up a 256th (the lanes before keep
    // it), so that the batch's weight is not one for every lane.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    CompiledStage vertex, pixel;
    ASSERT_TRUE(CompileStages(&vertex, kTapsBetweenCentres, &pixel));
    int reg = -1;
    for (const ShaderUniform& u : pixel.constants)
        if (u.name == "taps") reg = u.reg;
    ASSERT_GE(reg, 0);
    // u from 0 to 2 over 128 columns and v from 0 to 2 over 64 rows: a texel a pixel, the picture cut at 83 x 69.
    const std::vector<CodeVertex> rectangle = {
        CodeAt(-0.5f, -0.5f, 0, 0), CodeAt(127.5f, -0.5f, 2, 0), CodeAt(-0.5f, 63.5f, 0, 2),
        CodeAt(127.5f, -0.5f, 2, 0), CodeAt(127.5f, 63.5f, 2, 2), CodeAt(-0.5f, 63.5f, 0, 2),
    };
    const float kHalfSpacing = 1.0f / 524288; // half the spacing of the floats from 32 to 64
    const struct {
        float across, apart, down;
    } offsets[] = {{0.25f, 1.0f, 0.5f},   {-3.3f, 0.7f, 0.3f},  {2.0f, 1.0f, 0.0f},         {-6.6f, 2.2f, -0.45f},
                   {3.0f / 256 - kHalfSpacing, 1.0f, 0.75f}, {5.0f / 256 - kHalfSpacing, 2.0f, 0.125f}};
    const bool filters[] = {false, true};
    for (const auto& o : offsets)
        for (bool linear : filters) {
            SCOPED_TRACE("taps from " + std::to_string(o.across) + " a " + std::to_string(o.apart) + " apart, " +
                         std::to_string(o.down) + " down" + (linear ? ", filtered" : ""));
            std::vector<float> registers(kShaderRegisters * 4, 0.0f);
            registers[(size_t)reg * 4] = o.across, registers[(size_t)reg * 4 + 1] = o.apart, registers[(size_t)reg * 4 + 2] = o.down;
            SetShaderMachineCode(kRunStepByStep);
            const std::vector<uint32_t> stepwise =
                DrawWith(vertex.program, pixel.program, linear, TADDRESS_WRAP, registers, registers, rectangle, 0, 64, 32);
            SetShaderMachineCode(kRunMachineCode);
            const uint64_t before = ShaderMachineCodeRuns();
            const std::vector<uint32_t> code =
                DrawWith(vertex.program, pixel.program, linear, TADDRESS_WRAP, registers, registers, rectangle, 0, 64, 32);
            EXPECT_GE(ShaderMachineCodeRuns() - before, 60u);
            int differ = 0, first = -1;
            for (size_t i = 0; i < code.size(); i++)
                if (code[i] != stepwise[i] && differ++ == 0) first = (int)i;
            EXPECT_EQ(differ, 0) << "first at (" << first % kCodeW << ", " << first / kCodeW << ")";
            EXPECT_NE(stepwise[10 * kCodeW + 10], stepwise[20 * kCodeW + 30]);
        }
    SetShaderMachineCode(kRunQuicker);
}

TEST(ShaderMachineCode, ALargeProgramOverRowsLongerThanItsPartsGivesTheStepByStepPixels) {
    // The benchmarks' large program (its code made in pieces that hand values on) over rows of 563 pixels: each row
    // a batch the pieces run part by part, the last part ending in a group of eight lanes. One texel a pixel from
    // off the texture's left edge, wrapped, against the step-by-step run.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    constexpr int kWideW = 600, kWideH = 5, kRow = 563;
    CompiledStage vertex, pixel;
    ASSERT_TRUE(CompileStages(&vertex, bench_shaders::kLargeSharpen, &pixel));
    std::vector<float> registers(kShaderRegisters * 4, 0.0f);
    bool set[2] = {false, false};
    for (const ShaderUniform& u : pixel.constants) {
        if (u.name == "source_size") registers[(size_t)u.reg * 4] = kCodeTexW, registers[(size_t)u.reg * 4 + 1] = kCodeTexH, set[0] = true;
        if (u.name == "sharpness") registers[(size_t)u.reg * 4] = 0.8f, set[1] = true;
    }
    ASSERT_TRUE(set[0] && set[1]) << "the large program has no source_size or sharpness uniform";
    const float tw = 1.0f / kCodeTexW, th = 1.0f / kCodeTexH;
    const float u0 = -3 * tw, v0 = 2 * th, u1 = u0 + kRow * tw, v1 = v0 + kWideH * th;
    const std::vector<CodeVertex> rows = {
        CodeAt(-0.5f, -0.5f, u0, v0), CodeAt(kRow - 0.5f, -0.5f, u1, v0), CodeAt(-0.5f, kWideH - 0.5f, u0, v1),
        CodeAt(kRow - 0.5f, -0.5f, u1, v0), CodeAt(kRow - 0.5f, kWideH - 0.5f, u1, v1), CodeAt(-0.5f, kWideH - 0.5f, u0, v1),
    };
    auto draw = [&]() {
        return DrawWith(vertex.program, pixel.program, false, TADDRESS_WRAP, registers, registers, rows, 0, kCodeTexW, kCodeTexH,
                        kWideW, kWideH);
    };
    SetShaderMachineCode(kRunStepByStep);
    const std::vector<uint32_t> stepwise = draw();
    SetShaderMachineCode(kRunMachineCode);
    const uint64_t before = ShaderMachineCodeRuns();
    const std::vector<uint32_t> code = draw();
    SetShaderMachineCode(kRunQuicker);
    EXPECT_GE(ShaderMachineCodeRuns() - before, (uint64_t)kWideH); // every row ran as machine code
    int differ = 0, first = -1;
    for (size_t i = 0; i < code.size(); i++)
        if (code[i] != stepwise[i] && differ++ == 0) first = (int)i;
    EXPECT_EQ(differ, 0) << "first at (" << first % kWideW << ", " << first / kWideW << "): " << std::hex
                         << (first >= 0 ? code[first] : 0) << " as machine code, " << (first >= 0 ? stepwise[first] : 0)
                         << " step by step";
    // The rows were drawn to their end, and not in one colour.
    EXPECT_NE(stepwise[2 * kWideW + kRow - 1], 0xFF102030u);
    int colours = 0;
    for (int x = 500; x < 540; x++) colours += stepwise[2 * kWideW + x] != stepwise[2 * kWideW + x + 1];
    EXPECT_GT(colours, 10);
}

TEST(ShaderMachineCode, NeighbourhoodsAlongRowsToTheLastTexelGiveTheStepByStepPixels) {
    // A 5 x 5 neighbourhood read in two nested loops, unfiltered, one texel a pixel: each round's texels along a
    // span are a run of one row. Over a picture inside the texture (every read a run inside it), and over one ending
    // at the texture's right and lower edges (the spans' last texels the row's last, the last row's the texture's
    // very last, so that a group's lanes past the live ones would run past it; the rows below the edge addressed),
    // with each address mode that keeps a row, against the step-by-step run.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    CompiledStage vertex;
    std::string error;
    ASSERT_TRUE(CompileStages(&vertex));
    const float tw = 1.0f / kCodeTexW, th = 1.0f / kCodeTexH;
    // Pixels (x, y) from (x0, y0), w x h of them, reading texels from column c0 and row r0.
    auto rectangle = [&](float x0, float y0, float w, float h, float c0, float r0) {
        const float x1 = x0 + w, y1 = y0 + h, u0 = c0 * tw, v0 = r0 * th, u1 = (c0 + w) * tw, v1 = (r0 + h) * th;
        return std::vector<CodeVertex>{CodeAt(x0 - 0.5f, y0 - 0.5f, u0, v0), CodeAt(x1 - 0.5f, y0 - 0.5f, u1, v0),
                                       CodeAt(x0 - 0.5f, y1 - 0.5f, u0, v1), CodeAt(x1 - 0.5f, y0 - 0.5f, u1, v0),
                                       CodeAt(x1 - 0.5f, y1 - 0.5f, u1, v1), CodeAt(x0 - 0.5f, y1 - 0.5f, u0, v1)};
    };
    const struct {
        const char* name;
        std::vector<CodeVertex> tris;
    } pictures[] = {{"inside", rectangle(3, 2, 20, 12, 8, 5)},
                    {"at the last texel", rectangle(40, 40, 17, 12, kCodeTexW - 17, kCodeTexH - 12)}};
    const uint32_t modes[] = {TADDRESS_WRAP, TADDRESS_MIRROR, TADDRESS_CLAMP};
    for (const auto& picture : pictures)
        for (uint32_t mode : modes) {
            SCOPED_TRACE(std::string(picture.name) + ", address mode " + std::to_string(mode));
            CompiledStage pixel;
            std::vector<float> registers;
            ASSERT_TRUE(CompileLoopPass(2.0f, &pixel, &registers, &error)) << error;
            SetShaderMachineCode(kRunStepByStep);
            const std::vector<uint32_t> stepwise = DrawWith(vertex.program, pixel.program, false, mode, registers, registers, picture.tris);
            SetShaderMachineCode(kRunMachineCode);
            const uint64_t before = ShaderMachineCodeRuns();
            EXPECT_EQ(DrawWith(vertex.program, pixel.program, false, mode, registers, registers, picture.tris), stepwise);
            EXPECT_GE(ShaderMachineCodeRuns() - before, 12u); // every row ran as machine code
            int drawn = 0;
            for (uint32_t c : stepwise) drawn += c != 0xFF102030u;
            EXPECT_GE(drawn, 12 * 17);
        }
    SetShaderMachineCode(kRunQuicker);
}

// The 9 x 9 loop pass, unfiltered, from a texture of 64 x 32 (one texel a pixel steps exactly): the code reads each
// row's columns (two groups' worth) once a group and takes each round's channels from them at the round's distance,
// a round that lies apart (its row the border's, its columns not one a lane) sampled as the device samples each
// lane. Against the step-by-step run: groups reaching past the texture's left, right, upper and lower edges with each
// address mode (the rounds' rows past an edge addressed before the loop and read from windows as the rows inside are,
// the border's sampled apart in a batch whose other rows read windows), a last group of fewer lanes than eight and
// sixteen, rows of one group (every half of its windows read at once), of two groups (without 512-bit registers, one
// round of a loop taking two groups a round) and of three (that round and a group alone after it, its windows
// planned and read anew; past the border the round not entered, its row sampled apart by groups alone), reaches 0,
// 1, 4 and 5 (one round, nine: fewer
// than the sixteen the plan works out at once, and eighty-one: several sixteens and a part; eleven a row, more than a
// window of eight lanes holds; the list of eighty-one made in one piece, that of 121 in two), rounds two and four
// columns apart (four apart: a row's rounds need two windows, more windows than the rows kept for the next rows of
// pixels have rooms), sixteen apart with a reach of 2 (a group alone a round, each round a window of its own: more than
// the rooms, every round sampled apart), two pixels a texel (no round steps one texel a lane), and the lower left
// triangle of a quad (each row of pixels longer than the rows kept from the row above hold). The corpus's unsharp
// pass, its 5 x 5 neighbourhood written out at fixed offsets (two loops the compiler unrolls), reads its rows' texels
// from windows the same way, over the same edges and down a triangle. The corpus's bilateral pass, a
// loop of the same form whose rounds read each channel of their texel twice, an exp between the two reads, over
// reaches of 2, 3 and 4 and the edges. One test a case: each makes the
// pass's code anew.
namespace {

constexpr int kLoopWindowTexW = 64, kLoopWindowTexH = 32, kLoopWindowTargetW = 100, kLoopWindowTargetH = 24;

struct LoopWindowCase {
    const char* name;
    float radius, apart;    // the loop's reach; the columns (and rows) between its rounds
    float x0, y0, w, h;     // the pixels drawn
    float c0, r0, scale;    // the texel column and row they start at, texels a pixel
    uint32_t address;
    const char* pass = nullptr; // the pass drawn: the 9 x 9 loop pass where none is named
    bool lowerLeft = false;     // the quad's lower left triangle alone: each row of pixels longer than the one above
};

const LoopWindowCase kLoopWindowCases[] = {
    {"past_the_left_and_upper_edges_wrap", 4, 1, 0, 0, 80, 10, -6, -5, 1, TADDRESS_WRAP},
    {"past_the_right_and_lower_edges_mirror", 4, 1, 3, 2, 61, 12, kLoopWindowTexW - 50, kLoopWindowTexH - 8, 1, TADDRESS_MIRROR},
    {"past_both_sides_clamp", 2, 1, 0, 4, 96, 8, -14, 6, 1, TADDRESS_CLAMP},
    {"past_both_sides_border", 3, 1, 1, 0, 90, 9, -10, 20, 1, TADDRESS_BORDER},
    {"reach_0", 0, 1, 2, 3, 37, 6, 4, 4, 1, TADDRESS_WRAP},
    {"rows_of_one_group_past_the_upper_edge_clamp", 4, 1, 0, 0, 8, 24, -3, -6, 1, TADDRESS_CLAMP},
    {"rows_of_two_groups_past_the_lower_edge_wrap", 4, 1, 5, 0, 16, 20, 30, kLoopWindowTexH - 12, 1, TADDRESS_WRAP},
    {"rows_of_two_groups_and_one_past_the_right_edge_mirror", 4, 1, 0, 0, 24, 16, kLoopWindowTexW - 20, 2, 1, TADDRESS_MIRROR},
    {"rows_of_two_groups_and_one_past_the_left_edge_border", 4, 1, 2, 0, 24, 16, -2, 2, 1, TADDRESS_BORDER},
    {"reach_1_past_the_left_edge_clamp", 1, 1, 0, 1, 50, 6, -3, 2, 1, TADDRESS_CLAMP},
    {"reach_5_past_the_left_and_right_edges_clamp", 5, 1, 0, 2, 75, 7, -7, 3, 1, TADDRESS_CLAMP},
    {"rounds_two_columns_apart", 4, 2, 0, 0, 70, 8, 5, 9, 1, TADDRESS_WRAP},
    {"rounds_four_columns_apart", 4, 4, 0, 0, 70, 8, 5, 9, 1, TADDRESS_MIRROR},
    {"two_pixels_a_texel", 4, 1, 0, 0, 80, 10, 3, 3, 0.5f, TADDRESS_WRAP},
    {"rows_longer_down_a_triangle", 4, 1, 0, 0, 80, 24, 2, 1, 1, TADDRESS_WRAP, nullptr, true},
    {"reach_2_rounds_sixteen_columns_apart", 2, 16, 0, 0, 70, 8, 5, 9, 1, TADDRESS_WRAP},
    {"unsharp_past_the_left_and_upper_edges_wrap", 0, 1, 0, 0, 80, 10, -6, -5, 1, TADDRESS_WRAP, bench_shaders::kPassUnsharp},
    {"unsharp_past_the_right_and_lower_edges_mirror", 0, 1, 3, 2, 61, 12, kLoopWindowTexW - 50, kLoopWindowTexH - 8, 1,
     TADDRESS_MIRROR, bench_shaders::kPassUnsharp},
    {"unsharp_past_both_sides_clamp", 0, 1, 0, 4, 96, 8, -14, 6, 1, TADDRESS_CLAMP, bench_shaders::kPassUnsharp},
    {"unsharp_past_both_sides_border", 0, 1, 1, 0, 90, 9, -10, 20, 1, TADDRESS_BORDER, bench_shaders::kPassUnsharp},
    {"unsharp_two_pixels_a_texel", 0, 1, 0, 0, 80, 10, 3, 3, 0.5f, TADDRESS_WRAP, bench_shaders::kPassUnsharp},
    {"unsharp_rows_longer_down_a_triangle", 0, 1, 0, 0, 80, 24, 2, 1, 1, TADDRESS_MIRROR, bench_shaders::kPassUnsharp, true},
    {"bilateral_past_the_left_and_upper_edges_wrap", 4, 1, 0, 0, 80, 10, -6, -5, 1, TADDRESS_WRAP,
     bench_shaders::kPassBilateral},
    {"bilateral_past_both_sides_clamp", 2, 1, 0, 4, 96, 8, -14, 6, 1, TADDRESS_CLAMP, bench_shaders::kPassBilateral},
    {"bilateral_past_the_right_and_lower_edges_border", 3, 1, 3, 2, 61, 12, kLoopWindowTexW - 50, kLoopWindowTexH - 8, 1,
     TADDRESS_BORDER, bench_shaders::kPassBilateral},
};

// The case's pass compiled with its registers: the texture's size over the columns between reads, the loop's reach
// and a strength of 0.5 where the pass takes them.
bool CompileLoopWindowPass(const LoopWindowCase& c, CompiledStage* pixel, std::vector<float>* registers, std::string* error) {
    if (!c.pass) {
        if (!CompileLoopPass(c.radius, pixel, registers, error)) return false;
    } else {
        if (!GR_Shader_CompileStage(c.pass, std::strlen(c.pass), true, pixel, error)) return false;
        registers->assign(kShaderRegisters * 4, 0.0f);
    }
    for (const ShaderUniform& u : pixel->constants) {
        float* r = registers->data() + (size_t)u.reg * 4;
        if (u.name == "source_size") r[0] = kLoopWindowTexW / c.apart, r[1] = kLoopWindowTexH / c.apart;
        if (u.name == "strength") r[0] = 0.5f;
        if (u.name == "radius") r[0] = c.radius;
    }
    return true;
}

// The case's quad (or its lower left triangle).
std::vector<CodeVertex> LoopWindowTriangles(const LoopWindowCase& c) {
    const float tw = 1.0f / kLoopWindowTexW, th = 1.0f / kLoopWindowTexH;
    const float x1 = c.x0 + c.w, y1 = c.y0 + c.h, u0 = c.c0 * tw, v0 = c.r0 * th, u1 = (c.c0 + c.w * c.scale) * tw,
                v1 = (c.r0 + c.h * c.scale) * th;
    if (c.lowerLeft)
        return {CodeAt(c.x0 - 0.5f, c.y0 - 0.5f, u0, v0), CodeAt(x1 - 0.5f, y1 - 0.5f, u1, v1), CodeAt(c.x0 - 0.5f, y1 - 0.5f, u0, v1)};
    return {CodeAt(c.x0 - 0.5f, c.y0 - 0.5f, u0, v0), CodeAt(x1 - 0.5f, c.y0 - 0.5f, u1, v0),
            CodeAt(c.x0 - 0.5f, y1 - 0.5f, u0, v1),   CodeAt(x1 - 0.5f, c.y0 - 0.5f, u1, v0),
            CodeAt(x1 - 0.5f, y1 - 0.5f, u1, v1),     CodeAt(c.x0 - 0.5f, y1 - 0.5f, u0, v1)};
}

class ShaderMachineCodeLoopWindows : public testing::TestWithParam<size_t> {};

} // namespace

TEST_P(ShaderMachineCodeLoopWindows, GiveTheStepByStepPixels) {
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const LoopWindowCase& c = kLoopWindowCases[GetParam()];
    CompiledStage vertex;
    std::string error;
    ASSERT_TRUE(CompileStages(&vertex));
    const std::vector<CodeVertex> tris = LoopWindowTriangles(c);
    CompiledStage pixel;
    std::vector<float> registers;
    ASSERT_TRUE(CompileLoopWindowPass(c, &pixel, &registers, &error)) << error;
    auto draw = [&]() {
        return DrawWith(vertex.program, pixel.program, false, c.address, registers, registers, tris, 0, kLoopWindowTexW,
                        kLoopWindowTexH, kLoopWindowTargetW, kLoopWindowTargetH);
    };
    SetShaderMachineCode(kRunStepByStep);
    const std::vector<uint32_t> stepwise = draw();
    SetShaderMachineCode(kRunMachineCode);
    const uint64_t before = ShaderMachineCodeRuns();
    const std::vector<uint32_t> code = draw();
    SetShaderMachineCode(kRunQuicker);
    EXPECT_GE(ShaderMachineCodeRuns() - before, (uint64_t)c.h); // every row ran as machine code
    int differ = 0, first = -1;
    for (size_t i = 0; i < code.size(); i++)
        if (code[i] != stepwise[i] && differ++ == 0) first = (int)i;
    EXPECT_EQ(differ, 0) << "first at (" << first % kLoopWindowTargetW << ", " << first / kLoopWindowTargetW << ")";
    std::set<uint32_t> colours(stepwise.begin(), stepwise.end());
    EXPECT_GE(colours.size(), 100u); // the loop read texels that differ
}

// The rows of texels a draw's code kept as channels for its next rows of pixels are not read by the next draw where the
// texture's texels changed in place between them: the 9 x 9 loop pass (two groups a round) and the unsharp pass (a
// group alone a round), drawn as machine code again once every texel changed, against the step-by-step run.
TEST(ShaderMachineCode, LoopReadsOfATextureChangedSinceTheLastDrawTakeItsNewTexels) {
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const LoopWindowCase cases[] = {{"loop_9x9", 4, 1, 0, 0, 80, 10, 3, 3, 1, TADDRESS_CLAMP},
                                    {"unsharp", 0, 1, 0, 0, 80, 10, 3, 3, 1, TADDRESS_CLAMP, bench_shaders::kPassUnsharp}};
    CompiledStage vertex;
    ASSERT_TRUE(CompileStages(&vertex));
    for (const LoopWindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        CompiledStage pixel;
        std::vector<float> registers;
        std::string error;
        ASSERT_TRUE(CompileLoopWindowPass(c, &pixel, &registers, &error)) << error;
        const std::vector<CodeVertex> tris = LoopWindowTriangles(c);
        Device dev{nullptr, kLoopWindowTargetW, kLoopWindowTargetH};
        Texture* t = SetUpCodeDevice(dev, false, c.address, 0, kLoopWindowTexW, kLoopWindowTexH);
        SetShaderMachineCode(kRunMachineCode);
        DrawPair(dev, vertex.program, pixel.program, registers, registers, tris);
        const std::vector<uint32_t> before = TargetPixels(dev, kLoopWindowTargetW, kLoopWindowTargetH);
        Surface* texels = t->level0;
        for (int y = 0; y < kLoopWindowTexH; y++)
            for (int x = 0; x < kLoopWindowTexW; x++) texels->pixels[(size_t)y * texels->pitch + x] ^= 0x00FFFFFFu;
        std::vector<uint32_t> drawn[2];
        for (int k = 0; k < 2; k++) {
            SetShaderMachineCode(k == 0 ? kRunMachineCode : kRunStepByStep);
            dev.Clear(CLEAR_TARGET, 0xFF102030, 1.0f, 0);
            DrawPair(dev, vertex.program, pixel.program, registers, registers, tris);
            drawn[k] = TargetPixels(dev, kLoopWindowTargetW, kLoopWindowTargetH);
        }
        SetShaderMachineCode(kRunQuicker);
        EXPECT_NE(drawn[1], before); // the texels' change shows
        EXPECT_EQ(drawn[0], drawn[1]);
        DrawnPixels(dev, t, 1, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(LoopReads, ShaderMachineCodeLoopWindows,
                         testing::Range<size_t>(0, sizeof kLoopWindowCases / sizeof kLoopWindowCases[0]),
                         [](const testing::TestParamInfo<size_t>& info) { return std::string(kLoopWindowCases[info.param].name); });

TEST(ShaderMachineCode, FilteredReadsAtTexelCentresOffEveryEdgeGiveTheFiltersTexels) {
    // A blur's taps, filtered, one texel a pixel at texel centres (the filter's weights all 0) over a picture
    // reaching eight texels past each edge of its texture, with each addressing: the lanes past an edge take the
    // texel the addressing gives, as the step-by-step run's filter takes it.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    constexpr int kTexW = 32, kTexH = 16;
    const ShaderProgram vertex = TexcoordVertex();
    enum { kAcross, kDown, kTwoAcross, kQuarter, kU, kV };
    ShaderProgram pixel;
    pixel.pixel = true;
    pixel.constants = {1.0f / kTexW, 1.0f / kTexH, 2.0f / kTexW, 0.25f};
    pixel.inputs = {{"TEXCOORD0", 2, kU}};
    pixel.outputs = {{"COLOR0", 4, 40}};
    pixel.slotCount = 44;
    pixel.code = {CodeOp(SHOP_SAMPLE, 8, kU, kV),          CodeOp(SHOP_SUB, 12, kU, kAcross), CodeOp(SHOP_SAMPLE, 13, 12, kV),
                  CodeOp(SHOP_ADD, 17, kU, kTwoAcross),    CodeOp(SHOP_SAMPLE, 18, 17, kV),   CodeOp(SHOP_ADD, 22, kV, kDown),
                  CodeOp(SHOP_SAMPLE, 23, kU, 22),         CodeOp(SHOP_SUB, 27, kV, kDown),   CodeOp(SHOP_SUB, 28, kU, kAcross),
                  CodeOp(SHOP_SAMPLE, 29, 28, 27)};
    for (int k = 0; k < 4; k++) {
        pixel.code.push_back(CodeOp(SHOP_ADD, 33 + k, 8 + k, 13 + k));
        pixel.code.push_back(CodeOp(SHOP_ADD, 33 + k, 33 + k, 18 + k));
        pixel.code.push_back(CodeOp(SHOP_ADD, 33 + k, 33 + k, 23 + k));
        pixel.code.push_back(CodeOp(SHOP_ADD, 33 + k, 33 + k, 29 + k));
        pixel.code.push_back(CodeOp(SHOP_MUL, 40 + k, 33 + k, kQuarter));
    }
    // 48 x 32 pixels from eight texels before the texture's left and upper edges to eight past its right and lower.
    const float u0 = -8.0f / kTexW, u1 = 40.0f / kTexW, v0 = -8.0f / kTexH, v1 = 24.0f / kTexH;
    const std::vector<CodeVertex> rectangle = {
        CodeAt(-0.5f, -0.5f, u0, v0), CodeAt(47.5f, -0.5f, u1, v0), CodeAt(-0.5f, 31.5f, u0, v1),
        CodeAt(47.5f, -0.5f, u1, v0), CodeAt(47.5f, 31.5f, u1, v1), CodeAt(-0.5f, 31.5f, u0, v1),
    };
    const std::vector<float> registers(kShaderRegisters * 4, 0.0f);
    const struct {
        uint32_t across, down;
    } addressings[] = {{TADDRESS_WRAP, TADDRESS_WRAP},     {TADDRESS_CLAMP, TADDRESS_CLAMP},
                       {TADDRESS_MIRROR, TADDRESS_MIRROR}, {TADDRESS_BORDER, TADDRESS_BORDER},
                       {TADDRESS_CLAMP, TADDRESS_MIRROR},  {TADDRESS_BORDER, TADDRESS_WRAP}};
    std::vector<std::vector<uint32_t>> drawn;
    for (const auto& a : addressings) {
        SCOPED_TRACE("addressing " + std::to_string(a.across) + ", " + std::to_string(a.down));
        SetShaderMachineCode(kRunStepByStep);
        const std::vector<uint32_t> stepwise = DrawWith(vertex, pixel, true, a.across, registers, registers, rectangle, a.down, kTexW, kTexH);
        SetShaderMachineCode(kRunMachineCode);
        const uint64_t before = ShaderMachineCodeRuns();
        EXPECT_EQ(DrawWith(vertex, pixel, true, a.across, registers, registers, rectangle, a.down, kTexW, kTexH), stepwise);
        EXPECT_GE(ShaderMachineCodeRuns() - before, 32u); // every row ran as machine code
        drawn.push_back(stepwise);
    }
    // The addressing shows past the edges (and the picture inside them is the same).
    for (size_t k = 1; k < drawn.size(); k++) {
        EXPECT_NE(drawn[k], drawn[0]);
        EXPECT_EQ(drawn[k][16 * kCodeW + 20], drawn[0][16 * kCodeW + 20]);
    }
    SetShaderMachineCode(kRunQuicker);
}

namespace {
// The pass-through vertex stage and a pixel text of taps along a row compiled, with the register of its
// `step_across` (the distance between its taps).
void CompileRowTaps(const char* text, CompiledStage* vertex, CompiledStage* pixel, size_t* reach) {
    ASSERT_TRUE(CompileStages(vertex, text, pixel));
    *reach = SIZE_MAX;
    for (const ShaderUniform& u : pixel->constants)
        if (u.name == "step_across") *reach = (size_t)u.reg * 4;
    ASSERT_NE(*reach, SIZE_MAX);
}

// A band of rows top to bottom in which pixel x reads column x - 20 (plus `across` of a texel), `scale` texels a
// pixel, its first row `down` texels past row 0's centre; slanted: one triangle whose left edge leans.
void AddRowBand(std::vector<CodeVertex>* tris, int texW, int texH, float top, float bottom, float across, float down,
                float scale = 1.0f, bool slanted = false) {
    const float u0 = (across - 20.0f) / texW, u1 = (across - 20.0f + kCodeW * scale) / texW;
    const float v0 = down / texH, v1 = (down + bottom - top) / texH;
    const CodeVertex a = CodeAt(-0.5f, top - 0.5f, u0, v0), b = CodeAt(kCodeW - 0.5f, top - 0.5f, u1, v0),
                     c = CodeAt(-0.5f, bottom - 0.5f, u0, v1), d = CodeAt(kCodeW - 0.5f, bottom - 0.5f, u1, v1);
    if (slanted) tris->insert(tris->end(), {a, b, d});
    else tris->insert(tris->end(), {a, b, c, b, d, c});
}

// The row taps drawn step by step and as machine code: the same pixels, and every one of the 69 rows as machine code.
void ExpectRowTapsAsStepwise(const CompiledStage& vertex, const CompiledStage& pixel, bool linear, uint32_t address,
                             const std::vector<float>& ps, const std::vector<CodeVertex>& tris, int texW, int texH) {
    const std::vector<float> registers(kShaderRegisters * 4, 0.0f);
    SetShaderMachineCode(kRunStepByStep);
    const std::vector<uint32_t> stepwise = DrawWith(vertex.program, pixel.program, linear, address, registers, ps, tris, 0, texW, texH);
    SetShaderMachineCode(kRunMachineCode);
    const uint64_t before = ShaderMachineCodeRuns();
    EXPECT_EQ(DrawWith(vertex.program, pixel.program, linear, address, registers, ps, tris, 0, texW, texH), stepwise);
    EXPECT_GE(ShaderMachineCodeRuns() - before, 69u);
}
} // namespace

TEST(ShaderMachineCode, FilteredRunsOfTexelCentresAlongARowGiveTheFiltersTexels) {
    // A blur's taps along a row, filtered, one texel a pixel: where a group's places are texel centres one after
    // another inside the texture the code reads the run of texels as it is, elsewhere it works each lane out. Rows
    // at texel centres, rows between two centres (filtered down), columns a quarter of a texel past the centres, and
    // spans starting at every column (the triangles' slanted edges) from past the texture's left edge to past its
    // right, with each addressing (a group's lanes past an edge addressed by the stage's mode, rows inside the
    // texture left as they are): the pixels of the step-by-step run.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    constexpr int kTexW = 40, kTexH = 16;
    const char* const text = R"(
sampler2D kx_BaseTexture : register(s0);
float2 step_across;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 sum = tex2D(kx_BaseTexture, In.Tex) * 0.5;
    sum += tex2D(kx_BaseTexture, In.Tex + step_across) * 0.25;
    sum += tex2D(kx_BaseTexture, In.Tex - step_across * 3.0) * 0.25;
    return sum * In.Colour;
}
)";
    CompiledStage vertex, pixel;
    size_t reach = 0;
    ASSERT_NO_FATAL_FAILURE(CompileRowTaps(text, &vertex, &pixel, &reach));
    std::vector<float> ps(kShaderRegisters * 4, 0.0f);
    ps[reach] = 1.0f / kTexW;
    std::vector<CodeVertex> tris;
    AddRowBand(&tris, kTexW, kTexH, 0, 32, 0, 0);      // centres, down past the lower edge
    AddRowBand(&tris, kTexW, kTexH, 32, 51, 0, 0.3f);  // rows between centres
    AddRowBand(&tris, kTexW, kTexH, 51, 69, 0.25f, 0); // columns past the centres
    for (uint32_t address : {TADDRESS_CLAMP, TADDRESS_WRAP, TADDRESS_MIRROR, TADDRESS_BORDER}) {
        SCOPED_TRACE("addressing " + std::to_string(address));
        ExpectRowTapsAsStepwise(vertex, pixel, true, address, ps, tris, kTexW, kTexH);
    }
    SetShaderMachineCode(kRunQuicker);
}

TEST(ShaderMachineCode, FilteredTapsReadAheadGiveTheStepByStepPixels) {
    // A zoom blur's taps, filtered, along the line from each pixel to a point, eight lanes a group: the code reads
    // a tap's texels before the tap before it is filtered, and a tap whose place follows the taps' colour after them.
    // The first tap at the pixel's own place (at texel centres in the first band: no filtering), the others between
    // centres; the point inside the texture, past its left and upper edges (taps addressed by the stage's mode) and
    // past its lower right corner, and so far off that the taps' places pass a billion texels (and the range of a
    // whole number) or are infinite or NaN (the point infinitely far or NaN: the first tap's place infinity times 0);
    // each addressing: the pixels of the step-by-step run. Six taps, and sixteen: a list sampling that many places
    // apart is made in blocks of a few taps each, the first tap's channels read in the first block and again in the
    // last. And a ray's taps marching in a loop, read only as some of their channels (the colour, alpha alone, blue
    // alone): sixteen lanes a group with byte permutes, each channel filtered straight from the texels.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    constexpr int kTexW = 40, kTexH = 16;
    const struct {
        const char* name;
        const char* text;
    } blurs[] = {{"six taps", R"(
sampler2D kx_BaseTexture : register(s0);
float2 step_across;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 dir = (step_across - In.Tex) * 0.11;
    float4 sum = 0;
    [unroll] for (int i = 0; i < 6; i++) sum += tex2D(kx_BaseTexture, In.Tex + dir * i) * (1.0 - i * 0.1);
    float4 last = tex2D(kx_BaseTexture, In.Tex + sum.rg * 0.05);
    return (sum * 0.2 + last * 0.25) * In.Colour;
}
)"},
                 {"sixteen taps", R"(
sampler2D kx_BaseTexture : register(s0);
float2 step_across;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 dir = (step_across - In.Tex) * 0.045;
    float4 first = tex2D(kx_BaseTexture, In.Tex);
    float4 sum = first;
    [unroll] for (int i = 1; i < 16; i++) sum += tex2D(kx_BaseTexture, In.Tex + dir * i) * (1.0 - i * 0.05);
    float4 last = tex2D(kx_BaseTexture, In.Tex + sum.rg * 0.02);
    return (sum * 0.08 + last * 0.2 + first * first.a * 0.1) * In.Colour;
}
)"},
                 {"a ray's channels", R"(
sampler2D kx_BaseTexture : register(s0);
float2 step_across;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 uv = In.Tex;
    float2 delta = (uv - step_across) * 0.06;
    float3 rays = 0;
    float lit = 0;
    [loop] for (int i = 0; i < 12; i++) {
        uv -= delta;
        float4 s = tex2Dlod(kx_BaseTexture, float4(uv, 0, 0));
        rays += s.rgb * step(0.4, dot(s.rgb, float3(0.3, 0.4, 0.3))) * (1.0 - i * 0.05);
        lit += s.a * 0.08;
    }
    float blue = tex2D(kx_BaseTexture, In.Tex + delta * 2.5).b;
    return float4(rays * 0.2 + blue * 0.3, lit) * In.Colour;
}
)"}};
    for (const auto& blur : blurs) {
        SCOPED_TRACE(blur.name);
        CompiledStage vertex, pixel;
        size_t reach = 0;
        ASSERT_NO_FATAL_FAILURE(CompileRowTaps(blur.text, &vertex, &pixel, &reach));
        std::vector<CodeVertex> tris;
        AddRowBand(&tris, kTexW, kTexH, 0, 32, 0, 0);      // centres, down past the lower edge
        AddRowBand(&tris, kTexW, kTexH, 32, 51, 0, 0.3f);  // rows between centres
        AddRowBand(&tris, kTexW, kTexH, 51, 69, 0.25f, 0); // columns past the centres
        const struct {
            const char* name;
            float x, y;
        } points[] = {{"inside", 0.45f, 0.5f},
                      {"past the upper left", -0.6f, -0.4f},
                      {"past the lower right", 1.7f, 1.5f},
                      {"a billion texels off", 1e8f, -7e8f},
                      {"infinitely far", std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()},
                      {"NaN across", std::numeric_limits<float>::quiet_NaN(), 0.5f}};
        for (const auto& point : points)
            for (uint32_t address : {TADDRESS_CLAMP, TADDRESS_WRAP, TADDRESS_MIRROR, TADDRESS_BORDER}) {
                SCOPED_TRACE(std::string("point ") + point.name + ", addressing " + std::to_string(address));
                std::vector<float> ps(kShaderRegisters * 4, 0.0f);
                ps[reach] = point.x;
                ps[reach + 1] = point.y;
                ExpectRowTapsAsStepwise(vertex, pixel, true, address, ps, tris, kTexW, kTexH);
            }
    }
    SetShaderMachineCode(kRunQuicker);
}

TEST(ShaderMachineCode, FilteredTapsReadAheadFromSharedRowsGiveTheStepByStepPixels) {
    // Taps marching from each pixel towards a point, filtered, read a sample ahead: along a span every tap's row is
    // one the lanes share, and where it and the next lie inside the texture and a group's columns lie within eight
    // texels of its first lane's, that run and the next column's inside the row, the code reads each row's runs from
    // the first lane's column and shuffles them into the lanes, the rows filtered by weights made before the loop.
    // Textures eight, nine and ten texels wide (the first lane's column fitting nowhere, at 0 alone, at 0 and 1) and
    // seventeen, short of and past the rows' last pair; the taps unrolled and in a loop of lod reads whose place is
    // carried from round to round; the point inside, past the right edge and past the lower left corner, clamped and
    // wrapped: the pixels of the step-by-step run.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const struct {
        const char* name;
        const char* text;
    } rays[] = {{"unrolled", R"(
sampler2D kx_BaseTexture : register(s0);
float2 step_across;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 dir = (step_across - In.Tex) * 0.06;
    float4 sum = 0;
    [unroll] for (int i = 1; i < 10; i++) sum += tex2D(kx_BaseTexture, In.Tex + dir * i) * (1.0 - i * 0.07);
    return sum * 0.2 * In.Colour;
}
)"},
                {"carried in a loop", R"(
sampler2D kx_BaseTexture : register(s0);
float2 step_across;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 uv = In.Tex;
    float2 delta = (uv - step_across) * 0.07;
    float3 rays = 0;
    float falloff = 1.0;
    [loop] for (int i = 0; i < 12; i++) {
        uv -= delta;
        float3 s = tex2Dlod(kx_BaseTexture, float4(uv, 0, 0)).rgb;
        s *= step(0.4, dot(s, float3(0.3, 0.4, 0.3)));
        rays += s * falloff * 0.1;
        falloff *= 0.9;
    }
    return float4(rays, 1.0) * In.Colour;
}
)"}};
    const struct {
        int w, h;
    } sizes[] = {{8, 5}, {9, 4}, {10, 6}, {17, 9}};
    const struct {
        const char* name;
        float x, y;
    } points[] = {{"inside", 0.55f, 0.3f}, {"past the right edge", 1.6f, 0.5f}, {"past the lower left", -0.7f, 1.8f}};
    for (const auto& ray : rays) {
        SCOPED_TRACE(ray.name);
        CompiledStage vertex, pixel;
        size_t reach = 0;
        ASSERT_NO_FATAL_FAILURE(CompileRowTaps(ray.text, &vertex, &pixel, &reach));
        for (const auto& size : sizes) {
            std::vector<CodeVertex> tris;
            AddRowBand(&tris, size.w, size.h, 0, 30, 0.25f, 0.3f, 0.9f); // between centres both ways
            AddRowBand(&tris, size.w, size.h, 30, 69, 0, 0, 1.0f, true); // slanted, at the centres
            for (const auto& point : points)
                for (uint32_t address : {TADDRESS_CLAMP, TADDRESS_WRAP}) {
                    SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h) + ", point " + point.name +
                                 ", addressing " + std::to_string(address));
                    std::vector<float> ps(kShaderRegisters * 4, 0.0f);
                    ps[reach] = point.x;
                    ps[reach + 1] = point.y;
                    ExpectRowTapsAsStepwise(vertex, pixel, true, address, ps, tris, size.w, size.h);
                }
        }
    }
    SetShaderMachineCode(kRunQuicker);
}

TEST(ShaderMachineCode, FilteredTapsSteppingOrReadAheadGiveTheStepByStepPixels) {
    // A blur's taps, filtered, a shared step apart along a row, eight lanes a group: the code is made twice, one
    // loop taken where every tap steps one texel a lane over the batch (at texel centres, the step a texel), the
    // other, reading each tap's texels before the tap before it is filtered, taken elsewhere. Bands at texel centres
    // and between them, the step a texel and a texel and a third; each addressing: the pixels of the step-by-step run.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    constexpr int kTexW = 64, kTexH = 16;
    const char* const text = R"(
sampler2D kx_BaseTexture : register(s0);
float2 step_across;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 sum = tex2D(kx_BaseTexture, In.Tex) * 0.25;
    [unroll] for (int k = 1; k < 4; k++) {
        sum += tex2D(kx_BaseTexture, In.Tex + step_across * k) * (0.15 - k * 0.03);
        sum += tex2D(kx_BaseTexture, In.Tex - step_across * k) * (0.15 - k * 0.03);
    }
    return sum * In.Colour;
}
)";
    CompiledStage vertex, pixel;
    size_t reach = 0;
    ASSERT_NO_FATAL_FAILURE(CompileRowTaps(text, &vertex, &pixel, &reach));
    std::vector<CodeVertex> tris;
    AddRowBand(&tris, kTexW, kTexH, 0, 24, 0, 0);              // centres, down past the lower edge
    AddRowBand(&tris, kTexW, kTexH, 24, 40, 0.25f, 0);         // a quarter past the centres across
    AddRowBand(&tris, kTexW, kTexH, 40, 52, 0, 0.3f);          // and down
    AddRowBand(&tris, kTexW, kTexH, 52, 69, 0, 0, 1.0f, true); // slanted, at the centres
    const struct {
        const char* name;
        float value;
    } steps[] = {{"a texel", 1.0f / kTexW}, {"a texel and a third", 4.0f / (3 * kTexW)}};
    for (const auto& step : steps)
        for (uint32_t address : {TADDRESS_CLAMP, TADDRESS_WRAP, TADDRESS_MIRROR, TADDRESS_BORDER}) {
            SCOPED_TRACE(std::string("taps ") + step.name + " apart, addressing " + std::to_string(address));
            std::vector<float> ps(kShaderRegisters * 4, 0.0f);
            ps[reach] = step.value;
            ExpectRowTapsAsStepwise(vertex, pixel, true, address, ps, tris, kTexW, kTexH);
        }
    SetShaderMachineCode(kRunQuicker);
}

TEST(ShaderMachineCode, RowsSteppingOneTexelAPixelGiveTheStepByStepPixels) {
    // Taps along a row of a texture whose width is a power of two (the interpolated places then exact): where over a
    // whole batch each lane's place is exactly the one before it and one texel, the code reads each group's run of
    // texels inside the row at once. Bands of rows at texel centres, past them by a quarter of a texel across
    // (filtered: not whole places) and down, by a 4096th of a texel (exact, not whole) and by a tenth (not exact), at
    // the texels' left edges, at two pixels a texel, and slanted triangles (batches starting at every column), each
    // from past the texture's left edge to past its right, with both filters and each addressing; the taps a texel
    // apart, and a 2^30th of the texture apart (a place the lanes' sums round to a whole texel, where exactly it lies
    // short of it): the step-by-step run's pixels. The last tap's place is a product of two shared values added to
    // the interpolated one in one operation (as a loop's offset times a texel's side is).
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    constexpr int kTexW = 64, kTexH = 16;
    const char* const text = R"(
sampler2D kx_BaseTexture : register(s0);
float2 step_across;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 sum = tex2D(kx_BaseTexture, In.Tex) * 0.375;
    sum += tex2D(kx_BaseTexture, In.Tex + step_across) * 0.25;
    sum += tex2D(kx_BaseTexture, step_across * 2.0 + In.Tex) * 0.125;
    sum += tex2D(kx_BaseTexture, In.Tex - step_across * 3.0) * 0.125;
    sum += tex2D(kx_BaseTexture, mad(step_across, -2.0, In.Tex)) * 0.125;
    return sum * In.Colour;
}
)";
    CompiledStage vertex, pixel;
    size_t reach = 0;
    ASSERT_NO_FATAL_FAILURE(CompileRowTaps(text, &vertex, &pixel, &reach));
    std::vector<CodeVertex> tris;
    AddRowBand(&tris, kTexW, kTexH, 0, 10, 0, 0);                  // centres, down past the lower edge
    AddRowBand(&tris, kTexW, kTexH, 10, 16, 0.25f, 0);             // a quarter past the centres across
    AddRowBand(&tris, kTexW, kTexH, 16, 22, 0, 0.25f);             // and down
    AddRowBand(&tris, kTexW, kTexH, 22, 28, 1.0f / 4096, 0);       // a 4096th past
    AddRowBand(&tris, kTexW, kTexH, 28, 34, 0.1f, 0);              // a tenth past
    AddRowBand(&tris, kTexW, kTexH, 34, 40, -0.5f, 0);             // at the left edges
    AddRowBand(&tris, kTexW, kTexH, 40, 46, 0, 0, 0.5f);           // two pixels a texel
    AddRowBand(&tris, kTexW, kTexH, 46, 69, 0, 0, 1.0f, true);     // slanted, at the centres
    const struct {
        const char* name;
        float value;
    } aparts[] = {{"a texel", 1.0f / kTexW}, {"a 2^30th", 1.0f / 1073741824.0f}};
    for (const auto& apart : aparts)
        for (bool linear : {true, false})
            for (uint32_t address : {TADDRESS_CLAMP, TADDRESS_WRAP, TADDRESS_MIRROR, TADDRESS_BORDER}) {
                SCOPED_TRACE(std::string("taps ") + apart.name + (linear ? " apart, filtered" : " apart, unfiltered") +
                             ", addressing " + std::to_string(address));
                std::vector<float> ps(kShaderRegisters * 4, 0.0f);
                ps[reach] = apart.value;
                ExpectRowTapsAsStepwise(vertex, pixel, linear, address, ps, tris, kTexW, kTexH);
            }
    SetShaderMachineCode(kRunQuicker);
}

namespace {
// A device drawing pre-transformed, coloured and textured triangles over a cleared target, blended over it or not.
void ReadyTexelQuads(Device& dev, bool blend) {
    dev.SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    dev.SetRenderState(RS_CULLMODE, CULL_NONE);
    dev.SetRenderState(RS_LIGHTING, 0);
    dev.SetRenderState(RS_ZENABLE, 0);
    dev.SetRenderState(RS_ALPHABLENDENABLE, blend ? 1 : 0);
    dev.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    dev.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    dev.Clear(CLEAR_TARGET, 0xFF102030, 1.0f, 0);
}
// Texture t sampled at the nearest texel (columns clamped or wrapped, rows clamped), and vertex registers that pass
// the vertices through.
std::vector<float> SampleNearest(Device& dev, Texture* t, uint32_t addressU) {
    dev.SetTexture(0, t);
    dev.SetSamplerState(0, SAMP_ADDRESSU, addressU);
    dev.SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    dev.SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    dev.SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    std::vector<float> vs(kShaderRegisters * 4, 0.0f);
    for (int r = 0; r < kShaderRegisters; r++) vs[(size_t)r * 4 + r % 4] = 1.0f;
    return vs;
}

// A quad one texel a pixel over a picture whose alpha changes inside quads of pixels in its upper rows, is the same
// along each pair of rows in the middle ones and the same over blocks of four columns below (a derivative of it
// is 0 over whole batches there), drawn blended or not, in white or tinted; the pixel program's registers of the
// seed's values, those of `set` (register component, value) as given.
std::vector<uint32_t> DrawTexelsAPixel(const ShaderProgram& vertex, const ShaderProgram& pixel, bool blend, uint32_t colour,
                                       uint32_t seed, const std::vector<std::pair<int, float>>& set = {}) {
    Device dev{nullptr, kCodeW, kCodeH};
    ReadyTexelQuads(dev, blend);
    Texture* t = dev.CreateTexture(kCodeW, kCodeH, FMT_A8R8G8B8, false);
    uint32_t s = 4321;
    for (int y = 0; y < kCodeH; y++)
        for (int x = 0; x < kCodeW; x++) {
            s = s * 1103515245u + 12345u;
            const uint32_t a = y < 24 ? (x % 3 == 1 ? 0xFFu : 0x40u) : y < 48 ? (y / 2 % 2 ? 0xFFu : 0x90u) : (x / 4 % 2 ? 0xFFu : 0x30u);
            t->level0->pixels[(size_t)y * t->level0->pitch + x] = a << 24 | (s >> 8 & 0xFFFFFF);
        }
    const std::vector<float> vs = SampleNearest(dev, t, TADDRESS_CLAMP);
    std::vector<float> ps = Registers(seed);
    for (const auto& v : set) ps[(size_t)v.first] = v.second;
    DrawPair(dev, vertex, pixel, vs, ps, QuadOf(-0.5f, -0.5f, kCodeW - 0.5f, kCodeH - 0.5f, 0, 0, 1, 1, colour, colour));
    return DrawnPixels(dev, t, kCodeW, kCodeH);
}
} // namespace

TEST(ShaderMachineCode, PalettesAndEdgesOfTexelsAPixelGiveTheStepByStepPixels) {
    // Palettes chosen by a texel's channel times a number (the colours packed from the palette's as the indices are
    // made, into the target as they are, blended over it or not) or by a sum, and edges found by fwidth of a
    // texel's alpha (0 over whole batches where nothing changes inside a quad): the step-by-step run's pixels.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const char* const paletteBySum = R"(
sampler2D kx_BaseTexture : register(s0);
float4 palette[12];
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float4 p = palette[(int)(c.g * 9.0 + c.b * 3.0)];
    return float4(p.b, p.r, c.r, p.g) * In.Colour;
}
)";
    const char* const edgeOfAlpha = R"(
sampler2D kx_BaseTexture : register(s0);
float4 tint;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float e = fwidth(c.a) * 2.0 + tint.x;
    return float4(c.rgb * (1.0 - saturate(e)), c.a) + float4(ddx(c.a), ddy(c.a), e, 0.0) * In.Colour;
}
)";
    const struct {
        const char* name;
        const char* text;
    } programs[] = {{"bench palette", bench_shaders::kPalette},
                    {"palette by a sum", paletteBySum},
                    {"bench derivative", bench_shaders::kDeriv},
                    {"edge of alpha", edgeOfAlpha}};
    const struct {
        const char* name;
        bool blend;
        uint32_t colour;
    } draws[] = {{"blended", true, 0xFFFFFFFF}, {"unblended", false, 0xFFFFFFFF}, {"tinted, blended", true, 0xC0FF8040}};
    for (const auto& program : programs) {
        SCOPED_TRACE(program.name);
        CompiledStage vertex, pixel;
        ASSERT_TRUE(CompileStages(&vertex, program.text, &pixel));
        for (const auto& draw : draws)
            for (uint32_t seed : {5u, 23u}) {
                SCOPED_TRACE(std::string(draw.name) + ", uniforms " + std::to_string(seed));
                SetShaderMachineCode(kRunStepByStep);
                const std::vector<uint32_t> stepwise = DrawTexelsAPixel(vertex.program, pixel.program, draw.blend, draw.colour, seed);
                SetShaderMachineCode(kRunMachineCode);
                const uint64_t before = ShaderMachineCodeRuns();
                const std::vector<uint32_t> code = DrawTexelsAPixel(vertex.program, pixel.program, draw.blend, draw.colour, seed);
                EXPECT_GT(ShaderMachineCodeRuns(), before);
                int differ = 0, first = -1;
                for (size_t i = 0; i < code.size(); i++)
                    if (code[i] != stepwise[i] && differ++ == 0) first = (int)i;
                EXPECT_EQ(differ, 0) << "first at (" << first % kCodeW << ", " << first / kCodeW << "): " << std::hex
                                     << (first >= 0 ? code[first] : 0) << " as machine code, "
                                     << (first >= 0 ? stepwise[first] : 0) << " step by step";
            }
    }
    SetShaderMachineCode(kRunQuicker);
}

namespace {
// Two quads one above the other, one texel a pixel, `width` pixels wide (the texture's width: two batches a pair of
// rows; fewer: a narrower second batch, or one), over a picture whose texels are the same over each quad of pixels
// but in some batches, where one pixel differs (their derivatives are 0 over whole batches, and then not, from batch
// to batch and row to row). Each quad's upper and lower corners take a colour of their own; the texture's columns
// begin `shift` texels in (its rows then end inside the last batches, which read on past its edge). Drawn `draws`
// times, each draw over the last with pixel constants of its own.
constexpr int kQuadsW = 1024, kQuadsH = 24, kQuadsTexW = 1024;
std::vector<uint32_t> DrawBatchesFlatOrNot(const ShaderProgram& vertex, const ShaderProgram& pixel, bool blend,
                                           const uint32_t (&colours)[4], int shift, int width, int draws = 1) {
    Device dev{nullptr, kQuadsW, kQuadsH};
    ReadyTexelQuads(dev, blend);
    Texture* t = dev.CreateTexture(kQuadsTexW, kQuadsH, FMT_A8R8G8B8, false);
    for (int y = 0; y < kQuadsH; y++)
        for (int x = 0; x < kQuadsTexW; x++) {
            // The same texel over each quad of pixels (whose columns begin at an even one on the screen).
            const int qx = (x - shift) >> 1, qy = y >> 1;
            uint32_t h = (uint32_t)(qx * 7919 + qy * 104729) * 2654435761u;
            h ^= h >> 15;
            uint32_t texel = (h & 0xFFFFFF) | (0x40u + (h >> 26)) << 24;
            // One pixel of some batches apart: its alpha and green differ.
            const int batch = (x - shift) / 512, place = (qy * 37 + batch * 11) % 80;
            if ((qy * 3 + batch) % 4 == 1 && x - shift == batch * 512 + place && y % 2 == qy % 2) texel ^= 0x5A00FF00u;
            t->level0->pixels[(size_t)y * t->level0->pitch + x] = texel;
        }
    const std::vector<float> vs = SampleNearest(dev, t, TADDRESS_WRAP);
    const float w = (float)width, u0 = (float)shift / kQuadsTexW, u1 = u0 + w / kQuadsTexW;
    std::vector<CodeVertex> quads;
    for (int q = 0; q < 2; q++) {
        const float top = (float)(q * kQuadsH / 2) - 0.5f, bottom = top + kQuadsH / 2, v0 = (float)q / 2, v1 = v0 + 0.5f;
        const std::vector<CodeVertex> quad = QuadOf(-0.5f, top, w - 0.5f, bottom, u0, v0, u1, v1, colours[2 * q], colours[2 * q + 1]);
        quads.insert(quads.end(), quad.begin(), quad.end());
    }
    for (int d = 0; d < draws; d++) DrawPair(dev, vertex, pixel, vs, Registers(11u + (uint32_t)d), quads);
    return DrawnPixels(dev, t, kQuadsW, kQuadsH);
}
// A draw of the quads above: its name, its corners' colours, where the texture's columns begin, its width.
struct QuadsDraw {
    const char* name;
    uint32_t colours[4]; // the upper quad's upper and lower corners, then the lower quad's
    int shift, width;
};
// The quads drawn step by step and as machine code (which runs): the same pixels.
void ExpectQuadsAlike(const CompiledStage& vertex, const CompiledStage& pixel, bool blend, const QuadsDraw& draw,
                      int draws = 1) {
    SetShaderMachineCode(kRunStepByStep);
    const std::vector<uint32_t> stepwise =
        DrawBatchesFlatOrNot(vertex.program, pixel.program, blend, draw.colours, draw.shift, draw.width, draws);
    SetShaderMachineCode(kRunMachineCode);
    const uint64_t before = ShaderMachineCodeRuns();
    const std::vector<uint32_t> code =
        DrawBatchesFlatOrNot(vertex.program, pixel.program, blend, draw.colours, draw.shift, draw.width, draws);
    EXPECT_GT(ShaderMachineCodeRuns(), before);
    int differ = 0, first = -1;
    for (size_t i = 0; i < code.size(); i++)
        if (code[i] != stepwise[i] && differ++ == 0) first = (int)i;
    EXPECT_EQ(differ, 0) << "first at (" << first % kQuadsW << ", " << first / kQuadsW << "): " << std::hex
                         << (first >= 0 ? code[first] : 0) << " as machine code, "
                         << (first >= 0 ? stepwise[first] : 0) << " step by step";
}
} // namespace

TEST(ShaderMachineCode, QuadsFlatInSomeBatchesGiveTheMachineCodePixels) {
    // Step by step, a batch of quads whose colour is its texels as they stand (every derivative 0) may run as the
    // batch before it went: from batches whose derivatives are 0 to batches where they are not, from a quad drawn
    // white to one tinted (and back), to colours changing down a quad, to batches reading on past the texture's
    // edge, and the derivatives taken apart or as fwidth: the machine code's pixels.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const char* const apart = R"(
sampler2D kx_BaseTexture : register(s0);
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float e = saturate(abs(ddx(c.a)) * 4.0 + abs(ddy(c.g)) * 2.0);
    return lerp(c, float4(0, 0, 1, 1), e) * In.Colour;
}
)";
    constexpr uint32_t kWhite = 0xFFFFFFFF, kTint = 0xC0FF8040;
    const QuadsDraw draws[] = {{"white", {kWhite, kWhite, kWhite, kWhite}, 0, kQuadsW},
                 {"white over tinted", {kWhite, kWhite, kTint, kTint}, 0, kQuadsW},
                 {"tinted over white", {kTint, kTint, kWhite, kWhite}, 0, kQuadsW},
                 {"white over shaded", {kWhite, kWhite, kWhite, kTint}, 0, kQuadsW},
                 {"white, past the texture's edge", {kWhite, kWhite, kWhite, kWhite}, 48, kQuadsW},
                 {"white, a narrower batch after each", {kWhite, kWhite, kWhite, kWhite}, 0, 600},
                 {"white over tinted, a batch a row pair", {kWhite, kWhite, kTint, kTint}, 0, 480},
                 {"white over shaded, a batch a row pair", {kWhite, kWhite, kWhite, kTint}, 0, 480},
                 {"tinted over white, a batch a row pair", {kTint, kTint, kWhite, kWhite}, 0, 480}};
    const struct {
        const char* name;
        const char* text;
    } programs[] = {{"bench derivative", bench_shaders::kDeriv}, {"derivatives apart", apart}};
    for (const auto& program : programs) {
        SCOPED_TRACE(program.name);
        CompiledStage vertex, pixel;
        ASSERT_TRUE(CompileStages(&vertex, program.text, &pixel));
        for (const auto& draw : draws)
            for (bool blend : {true, false}) {
                SCOPED_TRACE(std::string(draw.name) + (blend ? ", blended" : ", unblended"));
                ExpectQuadsAlike(vertex, pixel, blend, draw);
            }
    }
    SetShaderMachineCode(kRunQuicker);
}

TEST(ShaderMachineCode, PalettesRowAfterRowGiveTheMachineCodePixels) {
    // Step by step, a batch whose colour is a palette's entries by a texel's channel times a shared value may run
    // as the batch before it went, its samples alone again: from row to row of other texels, from a quad drawn white
    // to one tinted or shaded (and back), to rows reading on past the texture's edge, to narrower batches, over a
    // second draw whose palette differs; a palette by a product of two channels and one shaded by a texel's channel
    // run step by step throughout: the machine code's pixels.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const char* const alphaOwn = R"(
sampler2D kx_BaseTexture : register(s0);
float4 palette[16];
float scale;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    return float4(palette[(int)(c.b * scale)].rgb, c.g) * In.Colour;
}
)";
    const char* const byTwo = R"(
sampler2D kx_BaseTexture : register(s0);
float4 palette[16];
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    return float4(palette[(int)(c.r * c.g * 15.99)].rgb, c.a) * In.Colour;
}
)";
    const char* const shadedBy = R"(
sampler2D kx_BaseTexture : register(s0);
float4 palette[16];
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    return float4(palette[(int)(c.r * 15.99)].rgb * c.g, c.a) * In.Colour;
}
)";
    constexpr uint32_t kWhite = 0xFFFFFFFF, kTint = 0xC0FF8040;
    const QuadsDraw draws[] = {{"white", {kWhite, kWhite, kWhite, kWhite}, 0, kQuadsW},
                 {"white over tinted", {kWhite, kWhite, kTint, kTint}, 0, kQuadsW},
                 {"tinted over shaded", {kTint, kTint, kWhite, kTint}, 0, kQuadsW},
                 {"white, past the texture's edge", {kWhite, kWhite, kWhite, kWhite}, 48, kQuadsW},
                 {"white over tinted, narrower", {kWhite, kWhite, kTint, kTint}, 0, 600}};
    const struct {
        const char* name;
        const char* text;
    } programs[] = {{"bench palette", bench_shaders::kPalette}, {"alpha of another channel", alphaOwn},
                    {"palette by two channels", byTwo}, {"palette shaded by a channel", shadedBy}};
    for (const auto& program : programs) {
        SCOPED_TRACE(program.name);
        CompiledStage vertex, pixel;
        ASSERT_TRUE(CompileStages(&vertex, program.text, &pixel));
        for (const auto& draw : draws)
            for (int times : {1, 2}) {
                const bool blend = times == 2;
                SCOPED_TRACE(std::string(draw.name) + (blend ? ", blended, drawn twice" : ", unblended"));
                ExpectQuadsAlike(vertex, pixel, blend, draw, times);
            }
    }
    SetShaderMachineCode(kRunQuicker);
}

TEST(ShaderMachineCode, PalettesByAnyProductOfATexelGiveTheStepByStepPixels) {
    // A palette entry picked by a texel's channel times a uniform: the step-by-step run packs the colours as it makes
    // the indices, each texel's index worked out from its byte in whole numbers where that form gives every byte's
    // index as the product in floats does. Products whose indices step at bytes where the product rounds either way,
    // past the palette's end, all 0, below 0 and not a number: the machine code's pixels, blended and not. The
    // texel's own channels beside the palette's where they stand in the texel, and moved to another place.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const char* const inPlace = R"(
sampler2D kx_BaseTexture : register(s0);
float4 palette[16];
float scale;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    return float4(palette[(int)(c.g * scale)].rgb, c.a) * In.Colour;
}
)";
    const char* const moved = R"(
sampler2D kx_BaseTexture : register(s0);
float4 palette[16];
float scale;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    return float4(c.b, palette[(int)(c.g * scale)].gr, c.a) * In.Colour;
}
)";
    const float scales[] = {15.99f, 16.0f, 15.0f, 3.0f, 5.0f, 7.5f, 255.0f / 17.0f, 0.999f, 100.0f, 0.0f, -4.0f, 1e30f, std::nanf("")};
    for (const auto& program : {std::make_pair("channels in place", inPlace), std::make_pair("a channel moved", moved)}) {
        SCOPED_TRACE(program.first);
        CompiledStage vertex, pixel;
        ASSERT_TRUE(CompileStages(&vertex, program.second, &pixel));
        int reg = -1;
        for (const ShaderUniform& u : pixel.constants)
            if (u.name == "scale") reg = u.reg * 4;
        ASSERT_GE(reg, 0);
        for (const float scale : scales)
            for (bool blend : {true, false}) {
                SCOPED_TRACE("scale " + std::to_string(scale) + (blend ? ", blended" : ", unblended"));
                SetShaderMachineCode(kRunStepByStep);
                const std::vector<uint32_t> stepwise = DrawTexelsAPixel(vertex.program, pixel.program, blend, 0xFFFFFFFF, 7u, {{reg, scale}});
                SetShaderMachineCode(kRunMachineCode);
                const uint64_t before = ShaderMachineCodeRuns();
                const std::vector<uint32_t> code = DrawTexelsAPixel(vertex.program, pixel.program, blend, 0xFFFFFFFF, 7u, {{reg, scale}});
                EXPECT_GT(ShaderMachineCodeRuns(), before);
                int differ = 0, first = -1;
                for (size_t i = 0; i < code.size(); i++)
                    if (code[i] != stepwise[i] && differ++ == 0) first = (int)i;
                EXPECT_EQ(differ, 0) << "first at (" << first % kCodeW << ", " << first / kCodeW << "): " << std::hex
                                     << (first >= 0 ? code[first] : 0) << " as machine code, "
                                     << (first >= 0 ? stepwise[first] : 0) << " step by step";
            }
    }
    SetShaderMachineCode(kRunQuicker);
}

TEST(ShaderMachineCode, PixelsSharingATexelGiveTheStepByStepPixels) {
    // A picture scaled up, each pixel's texel found by the floor of its place (or of its place half a texel back,
    // where a span's pairs begin at its second pixel; or as that place less its fraction; or by unfiltered sampling
    // at the place itself, its column and row the pixel's own): the texel's neighbourhood is worked out once for the
    // two pixels of a texel where they share it, the rest (which quarter of the texel a pixel lies in) for each
    // pixel. Bands at two pixels a texel with the pairs aligned (a span's first pixel the first of its
    // texel, and at the texels' very edges), shifted by half and a quarter of a texel (pairs that straddle texels),
    // at three pixels a texel, at one and a half, at one, and slanted triangles (spans beginning at every column,
    // groups cut short at their ends), each from past the texture's left edge to past its right and down past its
    // lower edge; both filters and each addressing: the step-by-step run's pixels, every row as machine code.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    constexpr int kTexW = 32, kTexH = 16;
    const char* const corners = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 pos = In.Tex * source_size;
    float2 texel = 1.0 / source_size;
    float2 centre = (floor(pos) + 0.5) * texel;
    float4 l = tex2D(kx_BaseTexture, centre - float2(texel.x, 0.0));
    float4 c = tex2D(kx_BaseTexture, centre);
    float4 r = tex2D(kx_BaseTexture, centre + float2(texel.x, 0.0));
    float4 u = tex2D(kx_BaseTexture, centre - float2(0.0, texel.y));
    float edge = sqrt(abs(dot(r.rgb - l.rgb, float3(0.3, 0.6, 0.1))) + abs(dot(u.rgb - c.rgb, float3(0.2, 0.7, 0.1))));
    float4 side = frac(pos.x) > 0.5 ? r : l;
    return lerp(c, side, saturate(edge * 2.0 - 0.1) * frac(pos.x)) * In.Colour;
}
)";
    // Every value of the texel alone, the colour too: the second pixel of each pair takes all of the first's.
    const char* const texelAlone = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float2 centre = (floor(In.Tex * source_size) + 0.5) * texel;
    float4 c = tex2D(kx_BaseTexture, centre);
    float4 r = tex2D(kx_BaseTexture, centre + float2(texel.x, 0.0));
    float4 d = tex2D(kx_BaseTexture, centre + float2(0.0, texel.y));
    float3 edge = abs(r.rgb - c.rgb) + abs(d.rgb - c.rgb);
    float3 soft = lerp(c.rgb, r.rgb * 0.5 + d.rgb * 0.5, saturate(dot(edge, float3(0.3, 0.6, 0.1)) * 3.0));
    return float4(soft, c.a);
}
)";
    // The texel below and to the right of the place half a texel back, and the corner's weights.
    const char* const texelBehind = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float2 pos = In.Tex * source_size - 0.5;
    float2 base = floor(pos);
    float2 f = pos - base;
    float4 a = tex2D(kx_BaseTexture, (base + 0.5) * texel);
    float4 r = tex2D(kx_BaseTexture, (base + float2(1.5, 0.5)) * texel);
    float4 d = tex2D(kx_BaseTexture, (base + float2(0.5, 1.5)) * texel);
    float4 e = tex2D(kx_BaseTexture, (base + 1.5) * texel);
    float3 edge = abs(r.rgb - a.rgb) + abs(d.rgb - e.rgb);
    float4 across = lerp(lerp(a, r, f.x), lerp(d, e, f.x), f.y);
    return lerp(across, a, saturate(dot(edge, float3(0.3, 0.6, 0.1)) * 2.0)) * In.Colour;
}
)";
    // The same texels found as the place less its fraction, across by frac and down by the place less its floor.
    const char* const lessFraction = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float2 pos = In.Tex * source_size - 0.5;
    float2 f = float2(frac(pos.x), pos.y - floor(pos.y));
    float2 base = pos - f;
    float4 a = tex2D(kx_BaseTexture, (base + 0.5) * texel);
    float4 r = tex2D(kx_BaseTexture, (base + float2(1.5, 0.5)) * texel);
    float4 d = tex2D(kx_BaseTexture, (base + float2(0.5, 1.5)) * texel);
    float4 e = tex2D(kx_BaseTexture, (base + 1.5) * texel);
    float3 edge = abs(r.rgb - a.rgb) + abs(d.rgb - e.rgb);
    float4 across = lerp(lerp(a, r, f.x), lerp(d, e, f.x), f.y);
    return lerp(across, e, saturate(dot(edge, float3(0.3, 0.6, 0.1)) * 2.0)) * In.Colour;
}
)";
    // Texels read at the place itself and a texel across, down and back: no floor, the sampling's own.
    const char* const aboutThePlace = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float4 r = tex2D(kx_BaseTexture, In.Tex + float2(texel.x, 0.0));
    float4 d = tex2D(kx_BaseTexture, In.Tex + float2(0.0, texel.y));
    float4 u = tex2D(kx_BaseTexture, In.Tex - texel);
    float3 edge = abs(r.rgb - c.rgb) + abs(d.rgb - u.rgb);
    float3 soft = lerp(c.rgb, (r.rgb + d.rgb + u.rgb) / 3.0, saturate(dot(edge, float3(0.3, 0.6, 0.1)) * 3.0));
    return float4(soft, c.a) * In.Colour;
}
)";
    const struct {
        const char* name;
        const char* text;
        bool linear;
        uint32_t address;
    } cases[] = {{"corners", corners, false, TADDRESS_CLAMP},  {"corners", corners, false, TADDRESS_WRAP},
                 {"corners", corners, false, TADDRESS_MIRROR}, {"corners", corners, false, TADDRESS_BORDER},
                 {"corners", corners, true, TADDRESS_CLAMP},   {"corners", corners, true, TADDRESS_BORDER},
                 {"edge scaler", bench_shaders::kEdgeScaler, false, TADDRESS_CLAMP},
                 {"edge scaler", bench_shaders::kEdgeScaler, true, TADDRESS_MIRROR},
                 {"texel alone", texelAlone, false, TADDRESS_WRAP},
                 {"texel alone", texelAlone, true, TADDRESS_CLAMP},
                 {"texel behind", texelBehind, false, TADDRESS_CLAMP},
                 {"texel behind", texelBehind, true, TADDRESS_MIRROR},
                 {"texel less its fraction", lessFraction, false, TADDRESS_WRAP},
                 {"texel less its fraction", lessFraction, true, TADDRESS_CLAMP},
                 {"about the place", aboutThePlace, false, TADDRESS_CLAMP},
                 {"about the place", aboutThePlace, false, TADDRESS_MIRROR},
                 {"colour bleed", bench_shaders::kPassColourBleed, false, TADDRESS_WRAP}};
    std::vector<CodeVertex> tris;
    AddRowBand(&tris, kTexW, kTexH, 0, 12, 0, 0, 0.5f);                    // two pixels a texel, pairs aligned
    AddRowBand(&tris, kTexW, kTexH, 12, 18, -0.25f, 0, 0.5f);              // at the texels' edges
    AddRowBand(&tris, kTexW, kTexH, 18, 24, 0.5f, 0, 0.5f);                // shifted by half a texel
    AddRowBand(&tris, kTexW, kTexH, 24, 30, 0.25f, 0.25f, 0.5f);           // by a quarter
    AddRowBand(&tris, kTexW, kTexH, 30, 38, 0, 0, 1.0f / 3.0f);            // three pixels a texel
    AddRowBand(&tris, kTexW, kTexH, 38, 44, 0, 0, 2.0f / 3.0f);            // one and a half
    AddRowBand(&tris, kTexW, kTexH, 44, 48, 0, 0, 1.0f);                   // one
    AddRowBand(&tris, kTexW, kTexH, 48, 69, 0, 0, 0.5f, true);             // slanted, two pixels a texel
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.linear ? ", filtered" : ", unfiltered") + ", addressing " +
                     std::to_string(c.address));
        CompiledStage vertex, pixel;
        ASSERT_TRUE(CompileStages(&vertex, c.text, &pixel));
        std::vector<float> ps(kShaderRegisters * 4, 0.0f);
        for (const ShaderUniform& u : pixel.constants)
            if (u.name == "source_size") ps[(size_t)u.reg * 4] = kTexW, ps[(size_t)u.reg * 4 + 1] = kTexH;
        ExpectRowTapsAsStepwise(vertex, pixel, c.linear, c.address, ps, tris, kTexW, kTexH);
    }
    SetShaderMachineCode(kRunQuicker);
}

TEST(ShaderMachineCode, WeightsOfAFractionAloneGiveTheStepByStepPixels) {
    // Scalers whose weights (transcendental functions, quotients) are worked out from the fraction of a pixel's place
    // and uniforms alone: a group works them out where its fractions hold other bits than the last group's that did,
    // and otherwise reads the values kept. Bands whose fractions repeat group after group (two pixels a texel,
    // aligned and shifted, and one), repeat only every few groups or never (three pixels a texel, one and a half)
    // and slanted triangles (groups cut short, spans beginning at every column); the corpus's scalers and one
    // reading its texels at the floor of the place (the pairs' loop: the two pixels of a texel keep their weights
    // apart): the step-by-step run's pixels, every row as machine code.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    constexpr int kTexW = 32, kTexH = 16;
    const char* const pairWeights = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float strength;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float2 pos = In.Tex * source_size;
    float2 texel = 1.0 / source_size;
    float2 centre = (floor(pos) + 0.5) * texel;
    float4 l = tex2D(kx_BaseTexture, centre - float2(texel.x, 0.0));
    float4 c = tex2D(kx_BaseTexture, centre);
    float4 r = tex2D(kx_BaseTexture, centre + float2(texel.x, 0.0));
    float4 d = tex2D(kx_BaseTexture, centre + float2(0.0, texel.y));
    float f = frac(pos.x);
    float wl = exp(-4.0 * strength * f * f);
    float wr = exp(-4.0 * strength * (1.0 - f) * (1.0 - f));
    float wc = sin(f * 3.0) + 0.5;
    float4 across = (l * wl + c * wc + r * wr) / (wl + wc + wr);
    return lerp(across, d, saturate(abs(dot(d.rgb - c.rgb, float3(0.3, 0.6, 0.1))) * (1.0 - f))) * In.Colour;
}
)";
    const struct {
        const char* name;
        const char* text;
        bool linear;
        uint32_t address;
    } cases[] = {{"lanczos2", bench_shaders::kPassLanczos2, false, TADDRESS_CLAMP},
                 {"bicubic", bench_shaders::kPassBicubic, false, TADDRESS_WRAP},
                 {"scanlines", bench_shaders::kPassScanlines, false, TADDRESS_MIRROR},
                 {"pair weights", pairWeights, false, TADDRESS_CLAMP},
                 {"pair weights", pairWeights, true, TADDRESS_BORDER}};
    std::vector<CodeVertex> tris;
    AddRowBand(&tris, kTexW, kTexH, 0, 12, 0, 0, 0.5f);          // two pixels a texel, pairs aligned
    AddRowBand(&tris, kTexW, kTexH, 12, 18, 0.5f, 0, 0.5f);      // shifted by half a texel
    AddRowBand(&tris, kTexW, kTexH, 18, 24, 0.25f, 0.25f, 0.5f); // by a quarter
    AddRowBand(&tris, kTexW, kTexH, 24, 32, 0, 0, 1.0f / 3.0f);  // three pixels a texel
    AddRowBand(&tris, kTexW, kTexH, 32, 38, 0, 0, 2.0f / 3.0f);  // one and a half
    AddRowBand(&tris, kTexW, kTexH, 38, 44, 0, 0, 1.0f);         // one
    AddRowBand(&tris, kTexW, kTexH, 44, 69, 0, 0, 0.5f, true);   // slanted, two pixels a texel
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.linear ? ", filtered" : ", unfiltered") + ", addressing " +
                     std::to_string(c.address));
        CompiledStage vertex, pixel;
        ASSERT_TRUE(CompileStages(&vertex, c.text, &pixel));
        std::vector<float> ps(kShaderRegisters * 4, 0.0f);
        for (const ShaderUniform& u : pixel.constants) {
            if (u.name == "source_size") ps[(size_t)u.reg * 4] = kTexW, ps[(size_t)u.reg * 4 + 1] = kTexH;
            if (u.name == "strength") ps[(size_t)u.reg * 4] = 0.6f;
        }
        ExpectRowTapsAsStepwise(vertex, pixel, c.linear, c.address, ps, tris, kTexW, kTexH);
    }
    SetShaderMachineCode(kRunQuicker);
}

// A shader loaded as a game loads it (GR_Shader_AddFromTexts, which compiles its programs and starts making the
// pixel program's machine code) and drawn at once, as a pass over the whole of its texture at one texel a pixel:
// the first draw waits for the code still being made and runs it, with the pixels of the step-by-step run. Where
// the code cannot be made, the first draw runs step by step, with the same pixels, and nothing waits for long.
namespace {
// A pass reading its texel and the next four across and down, shaded by its uniforms (each test its own text: code
// made for one text is kept for another with the same operations).
std::string LoadedPass(int variant) {
    return std::string(R"(
sampler2D kx_BaseTexture : register(s0);
float4 texel_size;
float4 tone;
float4 main(float4 Colour : COLOR0, float2 Tex : TEXCOORD0) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, Tex);
    float4 e = tex2D(kx_BaseTexture, Tex + float2(texel_size.x, 0.0));
    float4 s = tex2D(kx_BaseTexture, Tex + float2(0.0, texel_size.y));
    float4 w = tex2D(kx_BaseTexture, Tex - float2(texel_size.x, 0.0));
    float4 n = tex2D(kx_BaseTexture, Tex - float2(0.0, texel_size.y));
    float3 edge = abs(e.rgb - w.rgb) + abs(s.rgb - n.rgb);
    float3 lit = pow(max(c.rgb, 0.001), tone.x) * tone.y + edge * tone.z;
    return float4(lit)") + (variant ? " * 0.5 + 0.25" : "") + R"(, c.a) * Colour;
}
)";
}

std::vector<uint32_t> DrawLoadedPass(const Shader& shader) {
    std::vector<float> ps(kShaderRegisters * 4, 0.0f);
    for (const ShaderUniform& u : shader.native->pixel.constants) {
        float* r = ps.data() + (size_t)u.reg * 4;
        if (u.name == "texel_size") r[0] = 1.0f / kCodeW, r[1] = 1.0f / kCodeH;
        if (u.name == "tone") r[0] = 2.2f, r[1] = 0.9f, r[2] = 0.35f;
    }
    const std::vector<CodeVertex> quad = WholeTarget();
    return DrawWith(shader.native->vertex.program, shader.native->pixel.program, false, TADDRESS_CLAMP,
                    std::vector<float>(kShaderRegisters * 4, 0.0f), ps, quad, 0, kCodeW, kCodeH);
}
} // namespace

TEST(ShaderMachineCode, AShaderLoadedDrawsItsFirstFrameAsMachineCode) {
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const std::string vertex = ReadShaderFile("passthrough.vsh");
    // The code is awaited as long as it takes: on two busy cores under the sanitizers the five seconds a game's
    // first frame waits at most can pass while the one code maker is still at it.
    SetShaderFirstDrawWait(45.0);
    for (int fails = 0; fails < 2; fails++) {
        SCOPED_TRACE(fails ? "the code cannot be made" : "the code is made");
        SetShaderMachineCode(kRunQuicker);
        SetShaderCodeMakingFails(fails != 0);
        const std::string text = LoadedPass(fails);
        const int id = GR_Shader_AddFromTexts(fails ? "sh_loaded_fails" : "sh_loaded", 3, vertex.c_str(), text.c_str());
        const Shader* shader = GR_Shader_Get(id);
        ASSERT_TRUE(shader && shader->native) << (shader ? shader->error : "no shader");
        EXPECT_GE(ShaderCodeMakers(), 1);
        const uint64_t runs = ShaderMachineCodeRuns();
        const std::vector<uint32_t> first = DrawLoadedPass(*shader);
        if (fails) {
            EXPECT_EQ(ShaderMachineCodeRuns(), runs) << "no code, yet batches ran as machine code";
        } else {
            EXPECT_GT(ShaderMachineCodeRuns(), runs) << "the first frame ran step by step";
        }
        SetShaderCodeMakingFails(false);
        SetShaderMachineCode(kRunStepByStep);
        const std::vector<uint32_t> stepwise = DrawLoadedPass(*shader);
        SetShaderMachineCode(kRunQuicker);
        int differ = 0;
        for (size_t i = 0; i < first.size(); i++) differ += first[i] != stepwise[i];
        EXPECT_EQ(differ, 0) << "pixels differ from the step-by-step run's";
    }
    SetShaderFirstDrawWait(5.0);
    GR_Shader_FreeAll();
}

// A shader loaded as a game loads it (point filtering the game's setting then), drawn unlike the draw the load
// foresaw, in the ways a game's draws differ: the vertex colour (tinted, shaded down), the blending, the texture's
// format and scale, a target of another kind, a turn, the filtering (a setting the game may change after it loads).
// Each draw runs the code made at load, with the pixels of the step-by-step run.
namespace {
struct UnforeseenDraw {
    const char* name;
    bool linear;
    uint32_t top, bottom; // vertex colours of the upper and lower edge
    bool blend;
    uint32_t src, dest;
    float scale, turn; // pixels a texel; radians
    int format;
    bool toTexture; // into a render-target texture, not the back buffer
};
const UnforeseenDraw kUnforeseen[] = {
    {"as foreseen", false, 0xFFFFFFFF, 0xFFFFFFFF, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 1, 0, FMT_A8R8G8B8, false},
    {"tinted", false, 0x80FF8040, 0x80FF8040, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 1, 0, FMT_A8R8G8B8, false},
    {"shaded", false, 0xFFFFFFFF, 0x40204080, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 1, 0, FMT_A8R8G8B8, false},
    {"unblended", false, 0xFFFFFFFF, 0xFFFFFFFF, false, BLEND_ONE, BLEND_ZERO, 1, 0, FMT_A8R8G8B8, false},
    {"added", false, 0xFFFFFFFF, 0xFFFFFFFF, true, BLEND_SRCALPHA, BLEND_ONE, 1, 0, FMT_A8R8G8B8, false},
    {"4444 texture", false, 0xFFFFFFFF, 0xFFFFFFFF, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 1, 0, FMT_A4R4G4B4, false},
    {"scaled 3x", false, 0xFFFFFFFF, 0xFFFFFFFF, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 3, 0, FMT_A8R8G8B8, false},
    {"scaled down", false, 0xFFFFFFFF, 0xFFFFFFFF, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0.5f, 0, FMT_A8R8G8B8, false},
    {"into a texture", false, 0xFFFFFFFF, 0xFFFFFFFF, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 1, 0, FMT_A8R8G8B8, true},
    {"turned", false, 0xFFFFFFFF, 0xFFFFFFFF, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 1, 0.26f, FMT_A8R8G8B8, false},
    {"turned the other way, scaled 2x", false, 0xFFFFFFFF, 0xFFFFFFFF, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 2, -0.6f, FMT_A8R8G8B8, false},
    {"filtered", true, 0xFFFFFFFF, 0xFFFFFFFF, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 1, 0, FMT_A8R8G8B8, false},
    {"filtered, scaled 2x", true, 0xFFFFFFFF, 0xFFFFFFFF, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 2, 0, FMT_A8R8G8B8, false},
    {"filtered, turned", true, 0x80FF8040, 0x80FF8040, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 1, 0.26f, FMT_A8R8G8B8, false},
};

std::vector<uint32_t> DrawUnforeseen(const Shader& shader, const UnforeseenDraw& d) {
    Device dev{nullptr, kCodeW, kCodeH};
    dev.SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    dev.SetRenderState(RS_CULLMODE, CULL_NONE);
    dev.SetRenderState(RS_LIGHTING, 0);
    dev.SetRenderState(RS_ZENABLE, 0);
    dev.SetRenderState(RS_ALPHABLENDENABLE, d.blend ? 1 : 0);
    dev.SetRenderState(RS_SRCBLEND, d.src);
    dev.SetRenderState(RS_DESTBLEND, d.dest);
    Texture* target = d.toTexture ? dev.CreateTexture(kCodeW, kCodeH, FMT_A8R8G8B8, true) : nullptr;
    if (target) dev.SetRenderTarget(0, target->level0);
    dev.Clear(CLEAR_TARGET, 0xFF102030, 1.0f, 0);
    Texture* t = dev.CreateTexture(kCodeTexW, kCodeTexH, d.format, false);
    uint32_t s = 777;
    for (int y = 0; y < kCodeTexH; y++)
        for (int x = 0; x < kCodeTexW; x++) {
            s = s * 1103515245u + 12345u;
            t->level0->pixels[(size_t)y * t->level0->pitch + x] = ((x + y) % 3 ? 0xFF000000u : 0x60000000u) | (s >> 8 & 0xFFFFFF);
        }
    dev.SetTexture(0, t);
    dev.SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    dev.SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    dev.SetSamplerState(0, SAMP_MAGFILTER, d.linear ? TEXF_LINEAR : TEXF_POINT);
    dev.SetSamplerState(0, SAMP_MINFILTER, d.linear ? TEXF_LINEAR : TEXF_POINT);
    std::vector<float> vs(kShaderRegisters * 4, 0.0f), ps(kShaderRegisters * 4, 0.0f);
    for (int r = 0; r < kShaderRegisters; r++) vs[(size_t)r * 4 + r % 4] = 1.0f;
    for (const ShaderUniform& u : shader.native->pixel.constants) {
        float* r = ps.data() + (size_t)u.reg * 4;
        if (u.name == "texel_size") r[0] = 1.0f / kCodeTexW, r[1] = 1.0f / kCodeTexH;
        if (u.name == "tone") r[0] = 2.2f, r[1] = 0.9f, r[2] = 0.35f;
    }
    dev.SetShaderConstants(true, 0, vs.data(), kShaderRegisters);
    dev.SetShaderConstants(false, 0, ps.data(), kShaderRegisters);
    dev.SetShaders(&shader.native->vertex.program, &shader.native->pixel.program);
    // The texture's whole, `scale` pixels a texel, turned about the target's corner.
    const float w = kCodeTexW * d.scale, h = kCodeTexH * d.scale, c = std::cos(d.turn), n = std::sin(d.turn);
    auto at = [&](float x, float y, float u, float v, uint32_t colour) {
        return CodeVertex{4.0f + x * c - y * n - 0.5f, 2.0f + x * n + y * c - 0.5f, 0, 1, colour, u, v};
    };
    const std::vector<CodeVertex> quad = {at(0, 0, 0, 0, d.top), at(w, 0, 1, 0, d.top), at(0, h, 0, 1, d.bottom),
                                          at(w, 0, 1, 0, d.top), at(w, h, 1, 1, d.bottom), at(0, h, 0, 1, d.bottom)};
    dev.DrawPrimitiveUP(PT_TRIANGLELIST, 2, quad.data(), sizeof(CodeVertex));
    dev.SetShaders(nullptr, nullptr);
    dev.SetTexture(0, nullptr);
    dev.ReleaseTexture(t);
    Surface* drawn = target ? target->level0 : dev.GetBackBuffer();
    std::vector<uint32_t> out;
    for (int y = 0; y < kCodeH; y++)
        out.insert(out.end(), drawn->pixels + (size_t)y * drawn->pitch, drawn->pixels + (size_t)y * drawn->pitch + kCodeW);
    if (target) {
        dev.SetRenderTarget(0, nullptr);
        dev.ReleaseTexture(target);
    } else {
        Device::Release(drawn);
    }
    return out;
}
} // namespace

namespace {
// A first frame drawn by draw (every batch as machine code): it runs the code, makes no list beyond the `made` the
// load made, and gives the step-by-step run's pixels.
template <class Draw> void ExpectTheLoadsCodeDraws(const ShaderMachineCode& code, size_t made, Draw draw) {
    const uint64_t runs = ShaderMachineCodeRuns();
    const std::vector<uint32_t> first = draw();
    EXPECT_GT(ShaderMachineCodeRuns(), runs) << "the first frame ran step by step";
    EXPECT_EQ(code.variants.size(), made) << "the first frame made a list the load did not";
    SetShaderMachineCode(kRunStepByStep);
    EXPECT_EQ(draw(), first) << "pixels differ from the step-by-step run's";
    SetShaderMachineCode(kRunMachineCode);
}
} // namespace

TEST(ShaderMachineCode, AFirstDrawUnlikeTheLoadsRunsMachineCode) {
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const std::string vertex = ReadShaderFile("passthrough.vsh");
    SetShaderFirstDrawWait(45.0);
    // Every batch as machine code (none timed step by step): a list the load did not make is counted below.
    SetShaderMachineCode(kRunMachineCode);
    ForgetShaderCode();
    const std::string text = LoadedPass(0);
    const int id = GR_Shader_AddFromTexts("sh_unforeseen", 3, vertex.c_str(), text.c_str());
    const Shader* shader = GR_Shader_Get(id);
    ASSERT_TRUE(shader && shader->native) << (shader ? shader->error : "no shader");
    // The lists the load made code for (drawn in advance, on this thread): the draws meet no other.
    const std::shared_ptr<ShaderMachineCode>& code = shader->native->pixel.program.machineCode;
    ASSERT_TRUE(code);
    const size_t made = code->variants.size();
    for (const UnforeseenDraw& d : kUnforeseen) {
        SCOPED_TRACE(d.name);
        ExpectTheLoadsCodeDraws(*code, made, [&] { return DrawUnforeseen(*shader, d); });
    }
    SetShaderMachineCode(kRunQuicker);
    SetShaderFirstDrawWait(5.0);
    GR_Shader_FreeAll();
}

// A shader loaded as a game loads it, drawn with uniforms of values the load's stand-ins never are, each pass with
// its cases. The rectangle pass: uniforms of 0 and 1, a place in a rectangle of the texture less its corner, and
// products by a strength, where the corner is 0 and the strength 1. The cells pass: each pixel the texel at the
// middle of its cell, the cells' sides and the texture's size uniforms, the cells chequered by the sum of the
// column's and the row's (the row's a value the lanes share, which the stand-ins make 0 on every row the load
// draws and the game's draw makes 0 on its first rows alone) and of an offset. The load's code serves each: the
// first frame makes no list of its own, with the pixels of the step-by-step run.
namespace {
const char* const kRectanglePass = R"(
sampler2D kx_BaseTexture : register(s0);
float4 source_rect;
float4 tone;
float4 main(float4 Colour : COLOR0, float2 Tex : TEXCOORD0) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, Tex);
    float2 p = (Tex - source_rect.xy) / source_rect.zw - 0.5;
    float v = 1.0 - dot(p, p) * tone.x;
    return float4(c.rgb * v * tone.y, c.a * tone.z) * Colour;
}
)";
const char* const kCellsPass = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
float4 cells;
float4 main(float4 Colour : COLOR0, float2 Tex : TEXCOORD0) : COLOR0 {
    float2 cell = floor(Tex * source_size / cells.x);
    float4 c = tex2D(kx_BaseTexture, (cell * cells.x + cells.x * 0.5) / source_size);
    float checker = fmod(cell.x + cell.y + cells.y, 2.0);
    return float4(c.rgb * (checker > 0.5 ? 0.75 : 1.0), c.a) * Colour;
}
)";
struct PassUniforms {
    const char* name;
    std::vector<std::pair<const char*, std::array<float, 4>>> values; // each uniform's, by name
};
struct LoadedPassCases {
    const char* name;
    const char* text;
    std::vector<PassUniforms> cases;
};
const LoadedPassCases kUniformsUnlikeTheLoads[] = {
    {"rectangle",
     kRectanglePass,
     {{"ordinary", {{"source_rect", {0.125f, 0.25f, 0.5f, 0.75f}}, {"tone", {0.8f, 0.9f, 0.7f, 0}}}},
      {"from the corner", {{"source_rect", {0, 0, 0.5f, 0.75f}}, {"tone", {0.8f, 0.9f, 0.7f, 0}}}},
      {"the whole texture", {{"source_rect", {0, 0, 1, 1}}, {"tone", {0.8f, 0.9f, 0.7f, 0}}}},
      {"at full strength", {{"source_rect", {0.125f, 0.25f, 0.5f, 0.75f}}, {"tone", {1, 1, 1, 0}}}},
      {"the whole texture at full strength", {{"source_rect", {0, 0, 1, 1}}, {"tone", {1, 1, 1, 0}}}}}},
    {"cells",
     kCellsPass,
     {{"cells of four texels", {{"source_size", {kCodeTexW, kCodeTexH, 0, 0}}, {"cells", {4, 1, 0, 0}}}},
      {"cells of four texels, no offset", {{"source_size", {kCodeTexW, kCodeTexH, 0, 0}}, {"cells", {4, 0, 0, 0}}}},
      {"cells of three texels, no offset", {{"source_size", {kCodeTexW, kCodeTexH, 0, 0}}, {"cells", {3, 0, 0, 0}}}},
      {"one cell", {{"source_size", {0.75f, 0.75f, 0, 0}}, {"cells", {4, 0, 0, 0}}}}}},
};
} // namespace

TEST(ShaderMachineCode, AFirstDrawWithUniformsUnlikeTheLoadsRunsTheLoadsCode) {
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const std::string vertex = ReadShaderFile("passthrough.vsh");
    SetShaderFirstDrawWait(45.0);
    // Every batch as machine code: a list the load did not make would be made here, and counted below.
    SetShaderMachineCode(kRunMachineCode);
    const std::vector<CodeVertex> quad = WholeTarget();
    const std::vector<float> vs(kShaderRegisters * 4, 0.0f);
    for (const LoadedPassCases& pass : kUniformsUnlikeTheLoads) {
        SCOPED_TRACE(pass.name);
        ForgetShaderCode();
        const int id = GR_Shader_AddFromTexts("sh_unlike", 3, vertex.c_str(), pass.text);
        const Shader* shader = GR_Shader_Get(id);
        ASSERT_TRUE(shader && shader->native) << (shader ? shader->error : "no shader");
        const ShaderProgram& pixel = shader->native->pixel.program;
        ASSERT_TRUE(pixel.machineCode);
        const size_t made = pixel.machineCode->variants.size();
        for (const PassUniforms& u : pass.cases) {
            SCOPED_TRACE(u.name);
            std::vector<float> ps(kShaderRegisters * 4, 0.0f);
            for (const ShaderUniform& c : shader->native->pixel.constants)
                for (const auto& [name, value] : u.values)
                    if (c.name == name) std::copy(value.begin(), value.end(), ps.data() + (size_t)c.reg * 4);
            ExpectTheLoadsCodeDraws(*pixel.machineCode, made, [&] {
                return DrawWith(shader->native->vertex.program, pixel, false, TADDRESS_CLAMP, vs, ps, quad);
            });
        }
        GR_Shader_FreeAll();
    }
    SetShaderMachineCode(kRunQuicker);
    SetShaderFirstDrawWait(5.0);
}

// A loop whose rounds follow a uniform (the 9 x 9 loop pass, its reach a uniform) has its list cut into rounds,
// whose code serves every count: the code made at load for the rounds of stand-in values runs the game's first
// frame, while the list of the game's own count is made.
namespace {
// The loop pass over the whole target from the whole texture.
std::vector<uint32_t> DrawLoopRounds(const ShaderProgram& vertex, const ShaderProgram& pixel, const std::vector<float>& ps,
                                     bool linear, uint32_t address) {
    const std::vector<CodeVertex> quad = WholeTarget();
    return DrawWith(vertex, pixel, linear, address, std::vector<float>(kShaderRegisters * 4, 0.0f), ps, quad);
}
} // namespace

TEST(ShaderMachineCode, ALoopCutIntoRoundsGivesTheStepByStepPixels) {
    // The rounds' code run in place of the list's own, for reaches of one round (0), of rounds with no middle one
    // (1.5: -1.5 .. 1.5) and of seven rounds each way, with each filter, against the step-by-step run. Each case
    // has a program of its own (see the test above).
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    CompiledStage vertex;
    std::string error;
    ASSERT_TRUE(CompileStages(&vertex));
    const struct {
        float radius;
        bool linear;
        uint32_t address;
    } cases[] = {{0, false, TADDRESS_WRAP}, {1.5f, false, TADDRESS_CLAMP}, {3, false, TADDRESS_MIRROR}, {3, true, TADDRESS_CLAMP}};
    SetShaderRoundsFirst(true);
    for (const auto& c : cases) {
        SCOPED_TRACE("reach " + std::to_string(c.radius) + (c.linear ? ", linear" : ", point"));
        CompiledStage pixel;
        std::vector<float> ps;
        ASSERT_TRUE(CompileLoopPass(c.radius, &pixel, &ps, &error)) << error;
        SetShaderMachineCode(kRunStepByStep);
        const std::vector<uint32_t> stepwise = DrawLoopRounds(vertex.program, pixel.program, ps, c.linear, c.address);
        SetShaderMachineCode(kRunMachineCode);
        const uint64_t before = ShaderMachineCodeRuns(), chained = ShaderRoundChainRuns();
        EXPECT_EQ(DrawLoopRounds(vertex.program, pixel.program, ps, c.linear, c.address), stepwise);
        EXPECT_GE(ShaderMachineCodeRuns() - before, (uint64_t)kCodeH); // every row ran as machine code
        // Seven rounds each way of unfiltered samples: the rounds run as chains of them.
        if (c.radius == 3 && !c.linear) {
            EXPECT_GE(ShaderRoundChainRuns() - chained, (uint64_t)kCodeH);
        }
        const std::shared_ptr<ShaderMachineCode>& code = pixel.program.machineCode;
        ASSERT_TRUE(code && code->rounds) << "the list was not cut into rounds";
        EXPECT_FALSE(code->rounds->variants.empty());
        EXPECT_NE(stepwise[10 * kCodeW + 10], stepwise[30 * kCodeW + 50]);
    }
    SetShaderRoundsFirst(false);
    SetShaderMachineCode(kRunQuicker);
}

TEST(ShaderMachineCode, AShaderLoadedWithALoopOfAUniformCountDrawsItsFirstFrameAsMachineCode) {
    // Loaded as a game loads it (its rounds made at load for stand-in values, the list of those rounds not made),
    // then drawn with reaches the load did not know: the first frame runs the rounds' code. Drawn once the load's
    // code is made, it runs the rounds as chains of them, made at load though the stand-in values ran fewer rounds.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const std::string vertex = ReadShaderFile("passthrough.vsh");
    SetShaderFirstDrawWait(45.0);
    SetShaderMachineCode(kRunQuicker);
    const struct {
        float radius;
        bool made; // drawn once the load's code is made
    } cases[] = {{2.0f, false}, {4.0f, true}};
    for (const auto& [radius, made] : cases) {
        SCOPED_TRACE("reach " + std::to_string(radius) + (made ? ", the load's code made" : ""));
        ForgetShaderCode();
        const int id = GR_Shader_AddFromTexts("sh_loaded_loop", 3, vertex.c_str(), bench_shaders::kLoop9x9);
        const Shader* shader = GR_Shader_Get(id);
        ASSERT_TRUE(shader && shader->native) << (shader ? shader->error : "no shader");
        const ShaderProgram& pixel = shader->native->pixel.program;
        ASSERT_TRUE(pixel.machineCode && pixel.machineCode->rounds) << "the load did not cut the loop into rounds";
        EXPECT_TRUE(pixel.machineCode->variants.empty()) << "the load made the list of its stand-in rounds";
        // Its registers as the text compiled alone has them.
        CompiledStage alone;
        std::vector<float> ps;
        std::string error;
        ASSERT_TRUE(CompileLoopPass(radius, &alone, &ps, &error)) << error;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (made && ShaderCodeBeingMade() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint64_t runs = ShaderMachineCodeRuns(), chained = ShaderRoundChainRuns();
        const std::vector<uint32_t> first = DrawLoopRounds(shader->native->vertex.program, pixel, ps, false, TADDRESS_CLAMP);
        EXPECT_GE(ShaderMachineCodeRuns() - runs, (uint64_t)kCodeH) << "the first frame ran step by step";
        if (made) {
            EXPECT_GE(ShaderRoundChainRuns() - chained, (uint64_t)kCodeH) << "the first frame ran its rounds one at a time";
        }
        SetShaderMachineCode(kRunStepByStep);
        EXPECT_EQ(DrawLoopRounds(shader->native->vertex.program, pixel, ps, false, TADDRESS_CLAMP), first)
            << "pixels differ from the step-by-step run's";
        SetShaderMachineCode(kRunQuicker);
    }
    SetShaderFirstDrawWait(5.0);
    GR_Shader_FreeAll();
}

namespace {
// Values of texels alone at each neighbour of a 3 x 3 neighbourhood (an edge's strength, worked out from five reads
// around the neighbour), which the code works out once for a row of pixels and reads at each neighbour's shift;
// beside them, a value of each neighbour's texel and the pixel's own place, which is no such shifted copy.
const char* const kSharedEdges = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float3 at(float2 tex, float2 texel, float x, float y) { return tex2D(kx_BaseTexture, tex + float2(x, y) * texel).rgb; }
float edge(float2 tex, float2 texel, float x, float y) {
    float3 c = at(tex, texel, x, y);
    float3 d = abs(4.0 * c - at(tex, texel, x - 1.0, y) - at(tex, texel, x + 1.0, y) - at(tex, texel, x, y - 1.0) -
                   at(tex, texel, x, y + 1.0));
    return sqrt(dot(d, float3(0.3, 0.6, 0.1)) + 1.0e-4) / (c.g + 0.05);
}
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float sum = 0.0, mixed = 0.0;
#define NEIGHBOUR(dx, dy) { \
        float e = edge(In.Tex, texel, dx, dy); \
        sum += e / (1.0 + dx * dx + dy * dy); \
        mixed += dot(at(In.Tex, texel, dx, dy), float3(0.0, 0.0, 1.0)) * In.Tex.x * (2.0 + dy); }
    NEIGHBOUR(-1.0, -1.0) NEIGHBOUR(0.0, -1.0) NEIGHBOUR(1.0, -1.0)
    NEIGHBOUR(-1.0, 0.0) NEIGHBOUR(0.0, 0.0) NEIGHBOUR(1.0, 0.0)
    NEIGHBOUR(-1.0, 1.0) NEIGHBOUR(0.0, 1.0) NEIGHBOUR(1.0, 1.0)
    return float4(frac(sum * 0.37), frac(mixed * 3.1), sum * 0.01, 1.0) * In.Colour;
}
)";

// The same with each edge's strength softly limited, as an adaptive sharpening weighs its neighbours: a value of
// texels alone whose tree reads each of its nine texels many times over (each channel's difference from the blur
// scaled by a quotient of itself, the strength's quotient of itself again, by a factor of the texel's own), and
// each neighbour's strength less the centre's, which the program makes a multiply-add of the strength's last
// product.
const char* const kSharedSoftEdges = R"(
sampler2D kx_BaseTexture : register(s0);
float2 source_size;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float3 at(float2 tex, float2 texel, float x, float y) {
    return tex2D(kx_BaseTexture, tex + float2(x + 0.25, y) * texel).rgb;
}
float edge(float2 tex, float2 texel, float x, float y) {
    float3 c = at(tex, texel, x, y);
    float3 sides = at(tex, texel, x - 1.0, y) + at(tex, texel, x + 1.0, y) + at(tex, texel, x, y - 1.0) + at(tex, texel, x, y + 1.0);
    float3 corners = at(tex, texel, x - 1.0, y - 1.0) + at(tex, texel, x + 1.0, y - 1.0) +
                     at(tex, texel, x - 1.0, y + 1.0) + at(tex, texel, x + 1.0, y + 1.0);
    float3 d = abs(c - (4.0 * c + 2.0 * sides + corners) / 16.0);
    d = d * (1.0 + 0.5 * d / (d + 0.02));
    float e = 1.2 * sqrt(dot(d * d, float3(1.0, 1.0, 1.0)) + 1.0e-6);
    return e / (e + 0.05) * (1.0 - 0.25 * saturate(c.g - 0.5));
}
float4 main(PS_INPUT In) : COLOR0 {
    float2 texel = 1.0 / source_size;
    float ec = edge(In.Tex, texel, 0.0, 0.0);
    float sum = 0.0, mixed = 0.0;
#define NEIGHBOUR(dx, dy) { \
        float e = edge(In.Tex, texel, dx, dy); \
        sum += abs(e - ec) / (1.0 + dx * dx + dy * dy); \
        mixed += e * In.Tex.x * (2.0 + dy); }
    NEIGHBOUR(-1.0, -1.0) NEIGHBOUR(0.0, -1.0) NEIGHBOUR(1.0, -1.0)
    NEIGHBOUR(-1.0, 0.0) NEIGHBOUR(1.0, 0.0)
    NEIGHBOUR(-1.0, 1.0) NEIGHBOUR(0.0, 1.0) NEIGHBOUR(1.0, 1.0)
    return float4(frac(sum * 3.7), frac(mixed * 3.1), ec, 1.0) * In.Colour;
}
)";

// The passthrough vertex program and a program of shared edges compiled, with the register of the texel size's
// uniform.
testing::AssertionResult CompileSharedEdges(CompiledStage* vertex, CompiledStage* pixel, int* sizeRegister,
                                            const char* text = kSharedEdges) {
    testing::AssertionResult compiled = CompileStages(vertex, text, pixel);
    if (!compiled) return compiled;
    for (const ShaderUniform& u : pixel->constants)
        if (u.name == "source_size") *sizeRegister = u.reg;
    if (*sizeRegister < 0) return testing::AssertionFailure() << "no source_size";
    return testing::AssertionSuccess();
}
} // namespace

TEST(ShaderMachineCode, ValuesOfTexelsSharedBetweenNeighboursGiveTheStepByStepPixels) {
    // The neighbours' edge strengths shared over each row, against the step-by-step run: over a picture
    // reaching past every edge of its texture with each addressing, in rows whose last group is partial (one
    // texel a pixel, at texel centres unfiltered and filtered, and filtered a quarter of a texel off them,
    // where each tap's filter weighs two texels); and with places that are not whole texels apart (a texture
    // whose size is no power of two), which run the list as it is.
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    for (const char* text : {kSharedEdges, kSharedSoftEdges}) {
        SCOPED_TRACE(text == kSharedEdges ? "edges" : "soft edges");
        CompiledStage vertex, pixel;
        int sizeRegister = -1;
        ASSERT_TRUE(CompileSharedEdges(&vertex, &pixel, &sizeRegister, text));
        const struct {
            const char* name;
            bool linear;
            uint32_t across, down;
            int texW, texH;
            float off; // in texels, from the texel's corner
            bool shares;
        } cases[] = {
            {"unfiltered, wrapped", false, TADDRESS_WRAP, TADDRESS_WRAP, 32, 16, 0.5f, true},
            {"unfiltered, clamped", false, TADDRESS_CLAMP, TADDRESS_CLAMP, 32, 16, 0.5f, true},
            {"unfiltered, mirrored", false, TADDRESS_MIRROR, TADDRESS_MIRROR, 32, 16, 0.5f, true},
            {"unfiltered, bordered and wrapped", false, TADDRESS_BORDER, TADDRESS_WRAP, 32, 16, 0.5f, true},
            {"filtered at centres, clamped and mirrored", true, TADDRESS_CLAMP, TADDRESS_MIRROR, 32, 16, 0.5f,
             true},
            {"filtered off centres, wrapped", true, TADDRESS_WRAP, TADDRESS_WRAP, 32, 16, 0.75f, true},
            {"filtered off centres, bordered", true, TADDRESS_BORDER, TADDRESS_CLAMP, 32, 16, 0.75f, true},
            {"places not whole texels apart", false, TADDRESS_WRAP, TADDRESS_WRAP, 37, 23, 0.5f, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<float> registers(kShaderRegisters * 4, 0.0f);
            registers[(size_t)sizeRegister * 4] = (float)c.texW,
                                             registers[(size_t)sizeRegister * 4 + 1] = (float)c.texH;
            // 45 x 30 pixels (rows of two groups and a part) from 6 texels before the left and upper edges.
            constexpr int kW = 45, kH = 30;
            const float u0 = (c.off - 6.0f) / c.texW, v0 = (0.5f - 6.0f) / c.texH,
                        u1 = u0 + (float)kW / c.texW, v1 = v0 + (float)kH / c.texH;
            const std::vector<CodeVertex> picture = {
                CodeAt(-0.5f, -0.5f, u0 - 0.5f / c.texW, v0 - 0.5f / c.texH),
                CodeAt(kW - 0.5f, -0.5f, u1 - 0.5f / c.texW, v0 - 0.5f / c.texH),
                CodeAt(-0.5f, kH - 0.5f, u0 - 0.5f / c.texW, v1 - 0.5f / c.texH),
                CodeAt(kW - 0.5f, -0.5f, u1 - 0.5f / c.texW, v0 - 0.5f / c.texH),
                CodeAt(kW - 0.5f, kH - 0.5f, u1 - 0.5f / c.texW, v1 - 0.5f / c.texH),
                CodeAt(-0.5f, kH - 0.5f, u0 - 0.5f / c.texW, v1 - 0.5f / c.texH),
            };
            auto draw = [&]() {
                return DrawWith(vertex.program, pixel.program, c.linear, c.across, registers, registers,
                                picture, c.down, c.texW, c.texH);
            };
            SetShaderMachineCode(kRunStepByStep);
            const std::vector<uint32_t> stepwise = draw();
            SetShaderMachineCode(kRunMachineCode);
            const uint64_t runs = ShaderMachineCodeRuns(), shared = ShaderTexelSharingRuns();
            const std::vector<uint32_t> code = draw();
            SetShaderMachineCode(kRunQuicker);
            EXPECT_GE(ShaderMachineCodeRuns() - runs, (uint64_t)kH); // every row ran as machine code
            if (c.shares)
                EXPECT_GE(ShaderTexelSharingRuns() - shared, (uint64_t)kH / 2);
            else
                EXPECT_EQ(ShaderTexelSharingRuns(), shared);
            int differ = 0, first = -1;
            for (size_t i = 0; i < code.size(); i++)
                if (code[i] != stepwise[i] && differ++ == 0) first = (int)i;
            EXPECT_EQ(differ, 0) << "first at (" << first % kCodeW << ", " << first / kCodeW
                                 << "): " << std::hex << (first >= 0 ? code[first] : 0)
                                 << " as machine code, " << (first >= 0 ? stepwise[first] : 0)
                                 << " step by step";
            int colours = 0;
            for (int x = 0; x + 1 < kW; x++)
                colours += stepwise[10 * kCodeW + x] != stepwise[10 * kCodeW + x + 1];
            EXPECT_GT(colours, 10);
        }
    }
}

TEST(ShaderMachineCode, ValuesOfTexelsKeptFromRowToRowFollowEachDrawsTextureAndUniforms) {
    // The edge strengths of a texel row worked out for one row of pixels are read again by the rows below it in the
    // same draw. One device and one texture drawn five times, each as machine code and step by step: as it is,
    // after its texels are changed in place (the same texture, the same uniforms: nothing kept from the draw before
    // may be read), with the texel size changed (other rows and places), with rows a third of a texel apart
    // (rows of other bits that read the same texel row, and rows of other bits that do not), and with a texel of
    // the uniform's height a third more than the texture's (the neighbours' rows one or two texels apart: a window
    // worked out for a row of pixels is read again by another neighbour several rows below, kept meanwhile), and
    // with each row's columns a texel on from the row above's (each row's places other bits: its shifts proven again,
    // and its windows worked out for it, where the other draws prove them once and read windows of rows above).
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    CompiledStage vertex, pixel;
    int sizeRegister = -1;
    ASSERT_TRUE(CompileSharedEdges(&vertex, &pixel, &sizeRegister));
    constexpr int kTexW = 32, kTexH = 16, kW = 45, kH = 30;
    Device dev{nullptr, kCodeW, kCodeH};
    dev.SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    dev.SetRenderState(RS_CULLMODE, CULL_NONE);
    dev.SetRenderState(RS_LIGHTING, 0);
    dev.SetRenderState(RS_ZENABLE, 0);
    Texture* t = dev.CreateTexture(kTexW, kTexH, FMT_A8R8G8B8, false);
    auto fill = [&](uint32_t seed) {
        for (int y = 0; y < kTexH; y++)
            for (int x = 0; x < kTexW; x++) {
                seed = seed * 1103515245u + 12345u;
                t->level0->pixels[(size_t)y * t->level0->pitch + x] = 0xFF000000u | (seed >> 8 & 0xFFFFFF);
            }
    };
    dev.SetTexture(0, t);
    dev.SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    dev.SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    dev.SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    dev.SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    dev.SetShaders(&vertex.program, &pixel.program);
    std::vector<float> registers(kShaderRegisters * 4, 0.0f);
    // One texel a pixel from 3 texels before the left and upper edges (the size as the uniform gives it), each row's
    // columns `shear` texels on from the row above's.
    auto draw = [&](ShaderRunMode mode, float texW, float texH, float shear) {
        registers[(size_t)sizeRegister * 4] = texW, registers[(size_t)sizeRegister * 4 + 1] = texH;
        dev.SetShaderConstants(false, 0, registers.data(), kShaderRegisters);
        const float u0 = -3.0f / texW, v0 = -3.0f / texH, u1 = u0 + kW / texW, v1 = v0 + kH / texH, s = shear * kH / texW;
        const std::vector<CodeVertex> picture = {
            CodeAt(-0.5f, -0.5f, u0, v0), CodeAt(kW - 0.5f, -0.5f, u1, v0), CodeAt(-0.5f, kH - 0.5f, u0 + s, v1),
            CodeAt(kW - 0.5f, -0.5f, u1, v0), CodeAt(kW - 0.5f, kH - 0.5f, u1 + s, v1), CodeAt(-0.5f, kH - 0.5f, u0 + s, v1),
        };
        SetShaderMachineCode(mode);
        dev.Clear(CLEAR_TARGET, 0xFF102030, 1.0f, 0);
        dev.DrawPrimitiveUP(PT_TRIANGLELIST, 2, picture.data(), sizeof(CodeVertex));
        SetShaderMachineCode(kRunQuicker);
        Surface* target = dev.GetBackBuffer();
        std::vector<uint32_t> out;
        for (int y = 0; y < kH; y++) out.insert(out.end(), target->pixels + (size_t)y * target->pitch, target->pixels + (size_t)y * target->pitch + kW);
        Device::Release(target);
        return out;
    };
    const struct {
        const char* name;
        uint32_t seed;
        float texW, texH, shear;
    } draws[] = {{"as it is", 7, 32, 16, 0},
                 {"its texels changed in place", 99, 32, 16, 0},
                 {"another texel size", 99, 64, 32, 0},
                 {"rows a third of a texel apart", 99, 32, 48, 0},
                 {"neighbours a third more than a texel apart", 99, 32, 12, 0},
                 {"each row's columns a texel on", 99, 32, 16, 1}};
    std::vector<uint32_t> before;
    for (const auto& d : draws) {
        SCOPED_TRACE(d.name);
        fill(d.seed);
        const std::vector<uint32_t> stepwise = draw(kRunStepByStep, d.texW, d.texH, d.shear);
        const uint64_t shared = ShaderTexelSharingRuns();
        const std::vector<uint32_t> code = draw(kRunMachineCode, d.texW, d.texH, d.shear);
        EXPECT_GE(ShaderTexelSharingRuns() - shared, (uint64_t)kH / 2);
        size_t differ = 0;
        for (size_t i = 0; i < code.size(); i++) differ += code[i] != stepwise[i];
        EXPECT_EQ(differ, 0u);
        EXPECT_NE(stepwise, before); // each draw's pixels differ from the last one's
        before = stepwise;
    }
    dev.SetShaders(nullptr, nullptr);
    dev.SetTexture(0, nullptr);
    dev.ReleaseTexture(t);
}

TEST(ShaderMachineCode, AKeptProofOfSharedShiftsHoldsOnlyForTheBitsItWasMadeWith) {
    // One member whose samples start two places after its class's first's, the step a texel of a texture 1024 wide:
    // batches in turn with the proof kept from the batch before, each giving what it gives without one (another
    // start: another shift; a start no whole number of steps away, or a step of other bits: none; the first
    // batch's values again).
    JitShare share;
    share.serial = 1;
    share.margin = 8;
    share.columns = {{0, 1, 2}};
    share.members.resize(1);
    share.members[0].columns = {0};
    share.places = {0, 1};
    share.steps = {2};
    const float step = 1.0f / 1024.0f;
    const struct {
        const char* name;
        float start, from, step;
    } batches[] = {
        {"two places on", 0.25f + 2 * step, 0.25f, step},
        {"the same again", 0.25f + 2 * step, 0.25f, step},
        {"three places on", 0.25f + 3 * step, 0.25f, step},
        {"half a place on", 0.25f + 0.5f * step, 0.25f, step},
        {"a step of other bits", 0.25f + 2 * step, 0.25f, 2 * step},
        {"a row on, two places on", 0.5f + 2 * step, 0.5f, step},
        {"two places on again", 0.25f + 2 * step, 0.25f, step},
    };
    JitShareProof proof;
    for (const auto& c : batches) {
        SCOPED_TRACE(c.name);
        const float block[3] = {c.start, c.from, c.step};
        std::vector<int> alone, kept;
        const bool proven = JitShareShifts(share, block, 64, &alone);
        EXPECT_EQ(JitShareShifts(share, block, 64, &kept, &proof), proven);
        if (proven) EXPECT_EQ(kept, alone);
    }
    EXPECT_EQ(proof.serial, share.serial);
}

// A loop each lane leaves in a round of its own, its count a constant of the text (a search up the column that stops
// at the first bright texel, its threshold worked out from a uniform): its rounds are the same whatever the
// uniform's value, so the load makes the list's own code (not the rounds', which run several times slower), and the
// game's first frame runs that list, for each value, with the step-by-step pixels.
TEST(ShaderMachineCode, AShaderLoadedWithASearchLoopDrawsItsFirstFrameWithTheLoadsList) {
    if (!ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const std::string vertex = ReadShaderFile("passthrough.vsh");
    SetShaderFirstDrawWait(45.0);
    // Every batch as machine code: a list the load did not make would be made here, and counted below.
    SetShaderMachineCode(kRunMachineCode);
    ForgetShaderCode();
    const int id = GR_Shader_AddFromTexts("sh_loaded_search", 3, vertex.c_str(), bench_shaders::kPassGlowSearch);
    const Shader* shader = GR_Shader_Get(id);
    ASSERT_TRUE(shader && shader->native) << (shader ? shader->error : "no shader");
    const ShaderProgram& pixel = shader->native->pixel.program;
    ASSERT_TRUE(pixel.machineCode);
    const size_t made = pixel.machineCode->variants.size();
    EXPECT_GT(made, 0u) << "the load made no list of the program's own";
    for (float strength : {0.6f, 0.1f}) {
        SCOPED_TRACE("strength " + std::to_string(strength));
        std::vector<float> ps(kShaderRegisters * 4, 0.0f);
        for (const ShaderUniform& u : shader->native->pixel.constants) {
            float* r = ps.data() + (size_t)u.reg * 4;
            if (u.name == "source_size") r[0] = kCodeTexW, r[1] = kCodeTexH;
            if (u.name == "strength") r[0] = strength;
        }
        const uint64_t runs = ShaderMachineCodeRuns();
        const std::vector<uint32_t> first = DrawLoopRounds(shader->native->vertex.program, pixel, ps, false, TADDRESS_CLAMP);
        EXPECT_GE(ShaderMachineCodeRuns() - runs, (uint64_t)kCodeH) << "the first frame ran step by step";
        EXPECT_EQ(pixel.machineCode->variants.size(), made) << "the first frame made a list the load did not";
        SetShaderMachineCode(kRunStepByStep);
        const std::vector<uint32_t> stepwise = DrawLoopRounds(shader->native->vertex.program, pixel, ps, false, TADDRESS_CLAMP);
        SetShaderMachineCode(kRunMachineCode);
        EXPECT_EQ(first, stepwise) << "pixels differ from the step-by-step run's";
    }
    SetShaderMachineCode(kRunQuicker);
    SetShaderFirstDrawWait(5.0);
    GR_Shader_FreeAll();
}
