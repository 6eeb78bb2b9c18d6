// The device's own shader programs: forms it runs in fewer steps (a sum of absolute derivatives as one pass, a
// texel channel read by an operation as it is unpacked, the colour's last operations packed as they are made)
// give the pixels the same program gives step by step.
#include "Render_TestVertex.h"
#include "os/Render_Device.h"
#include "os/Render_Shader.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace rdev;

namespace {

constexpr int kFormW = 67, kFormH = 45; // odd sizes: spans of every length modulo eight
constexpr int kTexW = 37, kTexH = 23;

ShaderInstr Op(uint8_t op, int d, int a, int b = 0, int c = 0, int imm = 0) {
    ShaderInstr I;
    I.op = op;
    I.d = (uint16_t)d, I.a = (uint16_t)a, I.b = (uint16_t)b, I.c = (uint16_t)c;
    I.imm = (uint8_t)imm;
    return I;
}

// Pixel programs' slots: constants 0, 1, 4 and 0.3 in 0 .. 3; texture coordinates in 4, 5; the texel in 6 .. 9;
// the colour written from 20 .. 23; temporaries between and from 24.
enum { K0 = 0, K1 = 1, K4 = 2, K03 = 3, U = 4, V = 5, R = 6, G = 7, B = 8, A = 9, OUT = 20 };

ShaderProgram PixelProgram(const std::vector<ShaderInstr>& body, bool quads) {
    ShaderProgram p;
    p.pixel = true;
    p.quads = quads;
    p.constants = {0.0f, 1.0f, 4.0f, 0.3f};
    p.uniformBase = 4;
    p.slotCount = 32;
    p.inputs = {{"TEXCOORD0", 2, U}};
    p.outputs = {{"COLOR0", 4, OUT}};
    p.code.push_back(Op(SHOP_SAMPLE, R, U, V));
    p.code.insert(p.code.end(), body.begin(), body.end());
    return p;
}

struct Case {
    const char* name;
    bool quads;
    std::vector<ShaderInstr> formed;   // a form the device may run in fewer steps
    std::vector<ShaderInstr> stepwise; // the same values through a program where the form is broken up
};

// Temporaries from 10; slot 19 is read only to keep a form from being made.
const std::vector<Case> kCases = {
    {"|ddx| + |ddy| of the alpha, the sum in that order",
     true,
     {Op(SHOP_DDX, 10, A), Op(SHOP_ABS, 11, 10), Op(SHOP_DDY, 12, A), Op(SHOP_ABS, 13, 12), Op(SHOP_ADD, 14, 11, 13),
      Op(SHOP_MUL, 15, 14, K4), Op(SHOP_SATURATE, OUT, 15), Op(SHOP_MOV, OUT + 1, G), Op(SHOP_MOV, OUT + 2, B), Op(SHOP_MOV, OUT + 3, K1)},
     {Op(SHOP_DDX, 10, A), Op(SHOP_ABS, 11, 10), Op(SHOP_DDY, 12, A), Op(SHOP_ABS, 13, 12), Op(SHOP_MAX, 19, 11, 13),
      Op(SHOP_ADD, 14, 11, 13), Op(SHOP_MUL, 15, 14, K4), Op(SHOP_SATURATE, OUT, 15), Op(SHOP_MOV, OUT + 1, G),
      Op(SHOP_MOV, OUT + 2, B), Op(SHOP_MOV, OUT + 3, K1)}},
    {"|ddy| + |ddx| of the red, in the other order, the derivatives taken after other work",
     true,
     {Op(SHOP_MUL, 16, G, K03), Op(SHOP_DDY, 10, R), Op(SHOP_ABS, 11, 10), Op(SHOP_MUL, 17, B, K03), Op(SHOP_DDX, 12, R),
      Op(SHOP_ABS, 13, 12), Op(SHOP_ADD, 14, 11, 13), Op(SHOP_LERP, OUT, 16, K1, 14), Op(SHOP_MOV, OUT + 1, 17),
      Op(SHOP_MOV, OUT + 2, 14), Op(SHOP_MOV, OUT + 3, A)},
     {Op(SHOP_MUL, 16, G, K03), Op(SHOP_DDY, 10, R), Op(SHOP_ABS, 11, 10), Op(SHOP_MUL, 17, B, K03), Op(SHOP_DDX, 12, R),
      Op(SHOP_ABS, 13, 12), Op(SHOP_MAX, 19, 10, 12), Op(SHOP_ADD, 14, 11, 13), Op(SHOP_LERP, OUT, 16, K1, 14),
      Op(SHOP_MOV, OUT + 1, 17), Op(SHOP_MOV, OUT + 2, 14), Op(SHOP_MOV, OUT + 3, A)}},
    {"texel channels read by operations of two and three operands",
     false,
     {Op(SHOP_MUL, 10, R, K03), Op(SHOP_LERP, 11, G, K1, A), Op(SHOP_MAD, 12, B, R, G), Op(SHOP_SUB, 13, K1, A),
      Op(SHOP_MOV, OUT, 10), Op(SHOP_MOV, OUT + 1, 11), Op(SHOP_MOV, OUT + 2, 12), Op(SHOP_MOV, OUT + 3, 13)},
     // A comparison (which has no wide form) unpacks each channel into lanes first.
     {Op(SHOP_LE, 19, R, G), Op(SHOP_LE, 19, B, A), Op(SHOP_MUL, 10, R, K03), Op(SHOP_LERP, 11, G, K1, A),
      Op(SHOP_MAD, 12, B, R, G), Op(SHOP_SUB, 13, K1, A), Op(SHOP_MOV, OUT, 10), Op(SHOP_MOV, OUT + 1, 11),
      Op(SHOP_MOV, OUT + 2, 12), Op(SHOP_MOV, OUT + 3, 13)}},
    {"the same quads, texel channels read as they are unpacked",
     true,
     {Op(SHOP_MUL, 10, R, K03), Op(SHOP_LERP, 11, G, K1, A), Op(SHOP_DDX, 12, B), Op(SHOP_SUB, 13, K1, A),
      Op(SHOP_MOV, OUT, 10), Op(SHOP_MOV, OUT + 1, 11), Op(SHOP_MOV, OUT + 2, 12), Op(SHOP_MOV, OUT + 3, 13)},
     {Op(SHOP_LE, 19, R, G), Op(SHOP_LE, 19, B, A), Op(SHOP_MUL, 10, R, K03), Op(SHOP_LERP, 11, G, K1, A),
      Op(SHOP_DDX, 12, B), Op(SHOP_SUB, 13, K1, A), Op(SHOP_MOV, OUT, 10), Op(SHOP_MOV, OUT + 1, 11),
      Op(SHOP_MOV, OUT + 2, 12), Op(SHOP_MOV, OUT + 3, 13)}},
    {"derivatives of texel channels taken as they are unpacked, and their sum as one pass",
     true,
     {Op(SHOP_DDX, 10, A), Op(SHOP_DDY, 11, R), Op(SHOP_DDX, 13, B), Op(SHOP_ABS, 14, 13), Op(SHOP_DDY, 15, B),
      Op(SHOP_ABS, 16, 15), Op(SHOP_ADD, 17, 16, 14), Op(SHOP_MAD, 18, 10, K4, K03), Op(SHOP_MOV, OUT, 18),
      Op(SHOP_MOV, OUT + 1, 11), Op(SHOP_MOV, OUT + 2, 17), Op(SHOP_MOV, OUT + 3, K1)},
     // The comparisons unpack the four channels into lanes before the derivatives read them.
     {Op(SHOP_LE, 19, A, R), Op(SHOP_LE, 19, G, B), Op(SHOP_DDX, 10, A), Op(SHOP_DDY, 11, R), Op(SHOP_DDX, 13, B),
      Op(SHOP_ABS, 14, 13), Op(SHOP_DDY, 15, B), Op(SHOP_ABS, 16, 15), Op(SHOP_ADD, 17, 16, 14),
      Op(SHOP_MAD, 18, 10, K4, K03), Op(SHOP_MOV, OUT, 18), Op(SHOP_MOV, OUT + 1, 11), Op(SHOP_MOV, OUT + 2, 17),
      Op(SHOP_MOV, OUT + 3, K1)}},
    // The colour's last operations are packed as their values are made; where anything else reads them (slot 19)
    // they are worked out into lanes first.
    {"the colour's lerps packed as they are made, one through a multiplication by a shared 1",
     true,
     {Op(SHOP_DDX, 24, A), Op(SHOP_ABS, 25, 24), Op(SHOP_DDY, 26, A), Op(SHOP_ABS, 27, 26), Op(SHOP_ADD, 28, 25, 27),
      Op(SHOP_MUL, 29, 28, K4), Op(SHOP_SATURATE, 15, 29), Op(SHOP_LERP, 10, R, K1, 15), Op(SHOP_LERP, 11, G, K1, 15),
      Op(SHOP_LERP, 12, B, K0, 15), Op(SHOP_LERP, 13, A, K1, 15), Op(SHOP_MUL, 16, 10, K1), Op(SHOP_MOV, OUT, 16),
      Op(SHOP_MOV, OUT + 1, 11), Op(SHOP_MOV, OUT + 2, 12), Op(SHOP_MOV, OUT + 3, 13)},
     {Op(SHOP_DDX, 24, A), Op(SHOP_ABS, 25, 24), Op(SHOP_DDY, 26, A), Op(SHOP_ABS, 27, 26), Op(SHOP_ADD, 28, 25, 27),
      Op(SHOP_MUL, 29, 28, K4), Op(SHOP_SATURATE, 15, 29), Op(SHOP_LERP, 10, R, K1, 15), Op(SHOP_LERP, 11, G, K1, 15),
      Op(SHOP_LERP, 12, B, K0, 15), Op(SHOP_LERP, 13, A, K1, 15), Op(SHOP_MUL, 16, 10, K1), Op(SHOP_LE, 19, 16, 11),
      Op(SHOP_LE, 19, 12, 13), Op(SHOP_MOV, OUT, 16), Op(SHOP_MOV, OUT + 1, 11), Op(SHOP_MOV, OUT + 2, 12),
      Op(SHOP_MOV, OUT + 3, 13)}},
    {"a texel times values along the span, and a sum of lanes and texels, packed as they are made",
     false,
     {Op(SHOP_MUL, 10, R, U), Op(SHOP_MUL, 11, G, U), Op(SHOP_MUL, 12, B, U), Op(SHOP_MUL, 13, A, U),
      Op(SHOP_MUL, 24, V, K03), Op(SHOP_ADD, 14, 24, R), Op(SHOP_ADD, 15, 24, G), Op(SHOP_ADD, 16, 24, B),
      Op(SHOP_ADD, 17, 24, A), Op(SHOP_MUL, OUT, 10, 14), Op(SHOP_MUL, OUT + 1, 11, 15), Op(SHOP_MUL, OUT + 2, 12, 16),
      Op(SHOP_MUL, OUT + 3, 13, 17)},
     {Op(SHOP_MUL, 10, R, U), Op(SHOP_MUL, 11, G, U), Op(SHOP_MUL, 12, B, U), Op(SHOP_MUL, 13, A, U),
      Op(SHOP_MUL, 24, V, K03), Op(SHOP_ADD, 14, 24, R), Op(SHOP_ADD, 15, 24, G), Op(SHOP_ADD, 16, 24, B),
      Op(SHOP_ADD, 17, 24, A), Op(SHOP_MUL, OUT, 10, 14), Op(SHOP_MUL, OUT + 1, 11, 15), Op(SHOP_MUL, OUT + 2, 12, 16),
      Op(SHOP_MUL, OUT + 3, 13, 17), Op(SHOP_LE, 19, OUT, OUT + 1), Op(SHOP_LE, 19, OUT + 2, OUT + 3)}},
    {"texel channels plus values along the span, packed as they are made",
     false,
     {Op(SHOP_MUL, 24, U, K03), Op(SHOP_ADD, 10, R, 24), Op(SHOP_ADD, 11, G, 24), Op(SHOP_ADD, 12, B, 24),
      Op(SHOP_ADD, 13, A, 24), Op(SHOP_MOV, OUT, 10), Op(SHOP_MOV, OUT + 1, 11), Op(SHOP_MOV, OUT + 2, 12),
      Op(SHOP_MOV, OUT + 3, 13)},
     {Op(SHOP_MUL, 24, U, K03), Op(SHOP_ADD, 10, R, 24), Op(SHOP_ADD, 11, G, 24), Op(SHOP_ADD, 12, B, 24),
      Op(SHOP_ADD, 13, A, 24), Op(SHOP_LE, 19, 10, 11), Op(SHOP_LE, 19, 12, 13), Op(SHOP_MOV, OUT, 10),
      Op(SHOP_MOV, OUT + 1, 11), Op(SHOP_MOV, OUT + 2, 12), Op(SHOP_MOV, OUT + 3, 13)}},
    {"channels of every kind packed together: shared, waiting on lanes whose slot is free after it, texels, a sum",
     false,
     {Op(SHOP_MUL, 10, G, K03), Op(SHOP_LERP, 11, B, K1, 10), Op(SHOP_MUL, 12, R, K4), Op(SHOP_SATURATE, 13, 12),
      Op(SHOP_ADD, 14, 13, A), Op(SHOP_MOV, OUT, K03), Op(SHOP_MOV, OUT + 1, 11), Op(SHOP_MOV, OUT + 2, G),
      Op(SHOP_MOV, OUT + 3, 14)},
     {Op(SHOP_MUL, 10, G, K03), Op(SHOP_LERP, 11, B, K1, 10), Op(SHOP_LE, 19, 11, K0), Op(SHOP_MUL, 12, R, K4),
      Op(SHOP_SATURATE, 13, 12), Op(SHOP_ADD, 14, 13, A), Op(SHOP_LE, 19, 14, K0), Op(SHOP_MOV, OUT, K03),
      Op(SHOP_MOV, OUT + 1, 11), Op(SHOP_MOV, OUT + 2, G), Op(SHOP_MOV, OUT + 3, 14)}},
};

// Draws the program over triangles whose texture coordinates step one texel a pixel (texels read straight from
// the texture's rows) and over a turned one, and returns the target's pixels.
std::vector<uint32_t> Drawn(const ShaderProgram& pixel) {
    Device dev{nullptr, kFormW, kFormH};
    dev.SetFVF(kFVF);
    dev.SetRenderState(RS_CULLMODE, CULL_NONE);
    dev.SetRenderState(RS_LIGHTING, 0);
    dev.SetRenderState(RS_ZENABLE, 0);
    dev.Clear(CLEAR_TARGET, 0xFF102030, 1.0f, 0);
    Texture* t = dev.CreateTexture(kTexW, kTexH, FMT_A8R8G8B8, false);
    uint32_t seed = 12345;
    for (int y = 0; y < kTexH; y++)
        for (int x = 0; x < kTexW; x++) {
            seed = seed * 1103515245u + 12345u;
            // Alpha in steps, so that derivatives have edges to find; colours varied.
            uint32_t a = ((x / 5 + y / 3) & 1) ? 0xFFu : (seed >> 24) & 0x7F;
            t->level0->pixels[(size_t)y * t->level0->pitch + x] = a << 24 | (seed >> 8 & 0xFFFFFF);
        }
    dev.SetTexture(0, t);
    ShaderProgram vertex;
    vertex.slotCount = 2;
    vertex.inputs = {{"TEXCOORD0", 2, 0}};
    vertex.outputs = {{"TEXCOORD0", 2, 0}};
    dev.SetShaders(&vertex, &pixel);
    auto v = [](float x, float y, float u, float w) { return TV{x, y, 0, 1, 0xFFFFFFFF, u, w}; };
    const float tw = 1.0f / kTexW, th = 1.0f / kTexH;
    std::vector<TV> tris = {
        // one texel a pixel, the texture repeated across the target
        v(-0.5f, -0.5f, 0, 0), v(kFormW - 0.5f, -0.5f, kFormW * tw, 0), v(-0.5f, kFormH * 0.6f, 0, kFormH * 0.6f * th),
        v(kFormW - 0.5f, -0.5f, kFormW * tw, 0), v(kFormW - 0.5f, kFormH * 0.6f, kFormW * tw, kFormH * 0.6f * th), v(-0.5f, kFormH * 0.6f, 0, kFormH * 0.6f * th),
        // turned
        v(3.2f, 20.7f, 0.1f, 0.2f), v(60.4f, 27.1f, 1.7f, 0.5f), v(21.9f, 44.3f, 0.4f, 1.9f),
    };
    dev.DrawPrimitiveUP(PT_TRIANGLELIST, (int)tris.size() / 3, tris.data(), sizeof(TV));
    dev.SetShaders(nullptr, nullptr);
    dev.SetTexture(0, nullptr);
    dev.ReleaseTexture(t);
    Surface* s = dev.GetBackBuffer();
    std::vector<uint32_t> out;
    for (int y = 0; y < kFormH; y++) out.insert(out.end(), s->pixels + (size_t)y * s->pitch, s->pixels + (size_t)y * s->pitch + kFormW);
    Device::Release(s);
    return out;
}

} // namespace

TEST(DeviceShaderForms, FormsRunInFewerStepsGiveWhatTheirStepsGive) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> formed = Drawn(PixelProgram(c.formed, c.quads));
        std::vector<uint32_t> stepwise = Drawn(PixelProgram(c.stepwise, c.quads));
        int differ = 0, first = -1, cleared = 0;
        for (size_t i = 0; i < formed.size(); i++) {
            if (formed[i] != stepwise[i] && differ++ == 0) first = (int)i;
            cleared += formed[i] == 0xFF102030u;
        }
        EXPECT_EQ(differ, 0) << "first at (" << first % kFormW << ", " << first / kFormW << "): " << std::hex << formed[first] << " formed, " << stepwise[first] << " step by step";
        EXPECT_LT(cleared, kFormW * kFormH / 2); // the triangles were drawn
    }
}

namespace {

// A picture of pseudo-random texels (kPicW x kPicH) drawn by the pixel program over rectangles of kSpan x kPicH
// pixels, one texel a pixel from texture coordinates (u, 0) at column x, or half a texel a pixel across and down
// from (u, 1/8) with the texture filtered; returns the target's pixels (kPicTargetW wide).
constexpr int kPicW = 32, kPicH = 16, kSpan = 21, kPicTargetW = 64;
std::vector<uint32_t> DrawnRects(const ShaderProgram& pixel, bool filtered, const std::vector<std::pair<float, float>>& rects) {
    Device dev{nullptr, kPicTargetW, kPicH};
    dev.SetFVF(kFVF);
    dev.SetRenderState(RS_CULLMODE, CULL_NONE);
    dev.SetRenderState(RS_LIGHTING, 0);
    dev.SetRenderState(RS_ZENABLE, 0);
    dev.Clear(CLEAR_TARGET, 0xFF102030, 1.0f, 0);
    Texture* t = dev.CreateTexture(kPicW, kPicH, FMT_A8R8G8B8, false);
    uint32_t seed = 777;
    for (int y = 0; y < kPicH; y++)
        for (int x = 0; x < kPicW; x++) {
            seed = seed * 1103515245u + 12345u;
            t->level0->pixels[(size_t)y * t->level0->pitch + x] = seed ^ (seed >> 13);
        }
    dev.SetTexture(0, t);
    dev.SetSamplerState(0, SAMP_MAGFILTER, filtered ? TEXF_LINEAR : TEXF_POINT);
    dev.SetSamplerState(0, SAMP_MINFILTER, filtered ? TEXF_LINEAR : TEXF_POINT);
    dev.SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    dev.SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    ShaderProgram vertex;
    vertex.slotCount = 2;
    vertex.inputs = {{"TEXCOORD0", 2, 0}};
    vertex.outputs = {{"TEXCOORD0", 2, 0}};
    dev.SetShaders(&vertex, &pixel);
    std::vector<TV> tris;
    for (auto [x, u] : rects) {
        const float scale = filtered ? 0.5f : 1.0f, x1 = x + kSpan, u1 = u + kSpan * scale / kPicW;
        const float v0 = filtered ? 0.125f : 0.0f, v1 = v0 + kPicH * scale / kPicH;
        auto v = [](float px, float py, float pu, float pv) { return TV{px, py, 0, 1, 0xFFFFFFFF, pu, pv}; };
        TV a = v(x - 0.5f, -0.5f, u, v0), b = v(x1 - 0.5f, -0.5f, u1, v0), c = v(x1 - 0.5f, kPicH - 0.5f, u1, v1),
           d = v(x - 0.5f, kPicH - 0.5f, u, v1);
        tris.insert(tris.end(), {a, b, c, a, c, d});
    }
    dev.DrawPrimitiveUP(PT_TRIANGLELIST, (int)tris.size() / 3, tris.data(), sizeof(TV));
    dev.SetShaders(nullptr, nullptr);
    dev.SetTexture(0, nullptr);
    std::vector<uint32_t> texels;
    for (int y = 0; y < kPicH; y++) texels.insert(texels.end(), t->level0->pixels + (size_t)y * t->level0->pitch, t->level0->pixels + (size_t)y * t->level0->pitch + kPicW);
    dev.ReleaseTexture(t);
    Surface* s = dev.GetBackBuffer();
    std::vector<uint32_t> out;
    for (int y = 0; y < kPicH; y++) out.insert(out.end(), s->pixels + (size_t)y * s->pitch, s->pixels + (size_t)y * s->pitch + kPicTargetW);
    Device::Release(s);
    out.insert(out.end(), texels.begin(), texels.end()); // the picture itself after the target's rows
    return out;
}

} // namespace

// Filtered texels are worked out eight lanes at a time where all four texels of each lane lie inside the texture,
// one lane at a time where they need addressing: a picture read inside the texture and the same picture read one
// texture over (wrapped) come out the same. Coordinates are fractions of powers of two, so that both are exact,
// and each pixel falls between texels (quarters of a texel apart).
TEST(DeviceShaderForms, FilteredTexelsManyLanesAtATimeAreThoseOfOneLane) {
    const ShaderProgram pixel = PixelProgram({Op(SHOP_MOV, OUT, R), Op(SHOP_MOV, OUT + 1, G), Op(SHOP_MOV, OUT + 2, B), Op(SHOP_MOV, OUT + 3, A)}, false);
    const std::vector<uint32_t> drawn = DrawnRects(pixel, true, {{0.0f, 0.25f}, {32.0f, 1.25f}});
    int differ = 0, cleared = 0;
    for (int y = 0; y < kPicH; y++)
        for (int x = 0; x < kSpan; x++) {
            const uint32_t inside = drawn[(size_t)y * kPicTargetW + x], wrapped = drawn[(size_t)y * kPicTargetW + 32 + x];
            differ += inside != wrapped;
            cleared += inside == 0xFF102030u;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_LT(cleared, kSpan * kPicH / 2);
}

// Comparisons, logic and sign over lanes give 1, 0 (or -1) as each operation's own definition says, NaN included:
// x and y run from -2 to 2 by the texel's red and green, x is NaN where the blue is below 0.3; the colour's red is
// op(x, y) and its green op(y, x), each as 0.5 + 0.25 x the result.
TEST(DeviceShaderForms, ComparisonsOverLanesGiveTheirDefinitions) {
    struct OpCase {
        uint8_t op;
        bool unary;
        float (*f)(float, float);
    };
    const OpCase ops[] = {
        {SHOP_LT, false, [](float a, float b) { return a < b ? 1.0f : 0.0f; }},
        {SHOP_LE, false, [](float a, float b) { return a <= b ? 1.0f : 0.0f; }},
        {SHOP_GT, false, [](float a, float b) { return a > b ? 1.0f : 0.0f; }},
        {SHOP_GE, false, [](float a, float b) { return a >= b ? 1.0f : 0.0f; }},
        {SHOP_EQ, false, [](float a, float b) { return a == b ? 1.0f : 0.0f; }},
        {SHOP_NE, false, [](float a, float b) { return a != b ? 1.0f : 0.0f; }},
        {SHOP_AND, false, [](float a, float b) { return a != 0 && b != 0 ? 1.0f : 0.0f; }},
        {SHOP_OR, false, [](float a, float b) { return a != 0 || b != 0 ? 1.0f : 0.0f; }},
        {SHOP_STEP, false, [](float a, float b) { return b < a ? 0.0f : 1.0f; }},
        {SHOP_SIGN, true, [](float a, float) { return a > 0 ? 1.0f : a < 0 ? -1.0f : 0.0f; }},
        {SHOP_NOT, true, [](float a, float) { return a == 0 ? 1.0f : 0.0f; }},
    };
    enum { QUARTER = 24, HALF, NAN_, X0, X, Y0, Y, LOW, XN, RA, RB };
    for (const OpCase& c : ops) {
        SCOPED_TRACE((int)c.op);
        std::vector<ShaderInstr> body = {
            Op(SHOP_DIV, QUARTER, K1, K4), Op(SHOP_ADD, HALF, QUARTER, QUARTER), Op(SHOP_DIV, NAN_, K0, K0),
            Op(SHOP_SUB, X0, R, HALF), Op(SHOP_MUL, X, X0, K4), Op(SHOP_SUB, Y0, G, HALF), Op(SHOP_MUL, Y, Y0, K4),
            Op(SHOP_LT, LOW, B, K03), Op(SHOP_SELECT, XN, LOW, NAN_, X),
            Op(c.op, RA, XN, Y), Op(c.op, RB, Y, XN),
            Op(SHOP_MAD, OUT, RA, QUARTER, HALF), Op(SHOP_MAD, OUT + 1, RB, QUARTER, HALF), Op(SHOP_MOV, OUT + 2, HALF), Op(SHOP_MOV, OUT + 3, K1)};
        ShaderProgram pixel = PixelProgram(body, false);
        pixel.slotCount = 40;
        const std::vector<uint32_t> drawn = DrawnRects(pixel, false, {{0.0f, 0.0f}});
        const uint32_t* texels = drawn.data() + (size_t)kPicTargetW * kPicH;
        auto byte = [](float r) { return r > 0.5f ? 191u : r < -0.5f ? 64u : 128u; };
        int wrong = 0, nans = 0;
        for (int y = 0; y < kPicH; y++)
            for (int x = 0; x < kSpan; x++) {
                const uint32_t t = texels[(size_t)y * kPicW + x];
                const float half = 1.0f / 4.0f + 1.0f / 4.0f;
                const float xv = ((float)(t >> 16 & 255) * (1.0f / 255.0f) - half) * 4.0f;
                const float yv = ((float)(t >> 8 & 255) * (1.0f / 255.0f) - half) * 4.0f;
                const bool nan = (float)(t & 255) * (1.0f / 255.0f) < 0.3f;
                const float xn = nan ? std::nanf("") : xv;
                nans += nan;
                const uint32_t want = 0xFF000000u | byte(c.f(xn, yv)) << 16 | byte(c.unary ? c.f(yv, 0) : c.f(yv, xn)) << 8 | 128u;
                wrong += drawn[(size_t)y * kPicTargetW + x] != want;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(nans, 0);
    }
}
