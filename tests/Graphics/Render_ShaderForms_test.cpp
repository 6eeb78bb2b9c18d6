// The device's own shader programs: forms it runs in fewer steps (a sum of absolute derivatives as one pass, a
// texel channel read by an operation as it is unpacked, the colour's last operations packed as they are made)
// give the pixels the same program gives step by step.
#include "Render_TestVertex.h"
#include "os/Render_Device.h"
#include "os/Render_Shader.h"
#include <gtest/gtest.h>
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
