// Pixel programs run as machine code give the pixels their step-by-step run gives, bit for bit: every shader text
// the tests and benchmarks draw with (the test game's, the fuzzer's corpus, the benchmarks' post-process passes),
// compiled from its HLSL, drawn over scenes that take each of the device's paths (one texel a pixel along rows,
// turned and scaled triangles, perspective, quads for derivatives, both filters and every addressing mode) with
// uniforms of the values whose handling differs (0, 1, negatives, large and small).
#include "Shader_Corpus.h"
#include "../../bench/Bench_ShaderTexts.h"
#include "Graphics_API/Graphics_Shader.h"
#include "os/Render_Device.h"
#include "os/Render_Shader.h"
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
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

// Draws the pair over the scenes with the given filter and addressing (across, and down: the same unless given),
// and returns the target's pixels.
std::vector<uint32_t> DrawScenes(const ShaderProgram& vertex, const ShaderProgram& pixel, bool linear, uint32_t address,
                                 uint32_t seed, uint32_t addressDown = 0) {
    Device dev{nullptr, kCodeW, kCodeH};
    dev.SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    dev.SetRenderState(RS_CULLMODE, CULL_NONE);
    dev.SetRenderState(RS_LIGHTING, 0);
    dev.SetRenderState(RS_ZENABLE, 0);
    dev.Clear(CLEAR_TARGET, 0xFF102030, 1.0f, 0);
    Texture* t = dev.CreateTexture(kCodeTexW, kCodeTexH, FMT_A8R8G8B8, false);
    uint32_t s = 12345;
    for (int y = 0; y < kCodeTexH; y++)
        for (int x = 0; x < kCodeTexW; x++) {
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
    const std::vector<float> vs = Registers(seed), ps = Registers(seed * 7 + 1);
    dev.SetShaderConstants(true, 0, vs.data(), kShaderRegisters);
    dev.SetShaderConstants(false, 0, ps.data(), kShaderRegisters);
    dev.SetShaders(&vertex, &pixel);
    auto v = [](float x, float y, float u, float w, float rhw = 1.0f, uint32_t c = 0xFFFFFFFF) {
        return CodeVertex{x, y, 0, rhw, c, u, w};
    };
    const float tw = 1.0f / kCodeTexW, th = 1.0f / kCodeTexH;
    const std::vector<CodeVertex> tris = {
        // one texel a pixel along rows, the texture repeated (and, past it, addressed)
        v(-0.5f, -0.5f, 0, 0), v(kCodeW - 0.5f, -0.5f, kCodeW * tw, 0), v(-0.5f, 20.5f, 0, 21 * th),
        v(kCodeW - 0.5f, -0.5f, kCodeW * tw, 0), v(kCodeW - 0.5f, 20.5f, kCodeW * tw, 21 * th), v(-0.5f, 20.5f, 0, 21 * th),
        // two pixels a texel, from a texel's centre off the texture's edge
        v(1.5f, 21.5f, -0.3f, 0.1f), v(70.5f, 21.5f, 34.5f * tw - 0.3f, 0.1f), v(1.5f, 35.5f, -0.3f, 0.1f + 7 * th),
        // turned, with shaded colour
        v(3.2f, 36.7f, 0.1f, 0.2f, 1.0f, 0x80FF4020), v(60.4f, 43.1f, 1.7f, 0.5f, 1.0f, 0xFF20C0FF), v(21.9f, 60.3f, 0.4f, 1.9f),
        // in perspective
        v(40.3f, 30.2f, -0.2f, 0.3f, 0.5f), v(82.0f, 35.9f, 2.2f, 0.1f, 2.0f), v(55.1f, 60.9f, 0.6f, 2.4f, 1.0f, 0x40FFFFFF),
        // two pixels a texel along the texture's last rows, from off its left edge to its right edge and past its
        // lower edge
        v(-0.5f, 60.5f, 1 - 41.5f * tw, 1 - 4 * th), v(kCodeW - 0.5f, 60.5f, 1, 1 - 4 * th), v(-0.5f, 68.5f, 1 - 41.5f * tw, 1),
        v(kCodeW - 0.5f, 60.5f, 1, 1 - 4 * th), v(kCodeW - 0.5f, 68.5f, 1, 1), v(-0.5f, 68.5f, 1 - 41.5f * tw, 1),
    };
    dev.DrawPrimitiveUP(PT_TRIANGLELIST, (int)tris.size() / 3, tris.data(), sizeof(CodeVertex));
    dev.SetShaders(nullptr, nullptr);
    for (int stage = 0; stage < 4; stage++) dev.SetTexture(stage, nullptr);
    dev.ReleaseTexture(t);
    Surface* target = dev.GetBackBuffer();
    std::vector<uint32_t> out;
    for (int y = 0; y < kCodeH; y++)
        out.insert(out.end(), target->pixels + (size_t)y * target->pitch, target->pixels + (size_t)y * target->pitch + kCodeW);
    Device::Release(target);
    return out;
}

struct CodePair {
    std::string name, vertex, pixel;
};

std::vector<CodePair> EveryShaderText() {
    std::vector<CodePair> pairs;
    for (const Program& p : kCorpus) pairs.push_back({std::string("corpus ") + p.name, p.vertex, p.pixel});
    using namespace bench_shaders;
    const std::pair<const char*, const char*> benches[] = {{"bench pass-through", kPixel}, {"bench palette", kPalette},
                                                           {"bench derivative", kDeriv},   {"bench CRT", kCRT},
                                                           {"bench edge scaler", kEdgeScaler}, {"bench blur", kBlur9}};
    for (const auto& [name, text] : benches) pairs.push_back({name, kVertex, text});
    const std::pair<const char*, const char*> game[] = {
        {"passthrough.vsh", "invert.psh"}, {"passthrough.vsh", "tint.psh"},    {"wave.vsh", "plain.psh"},
        {"passthrough.vsh", "palette.psh"}, {"passthrough.vsh", "loop.psh"},   {"formatted.vsh", "formatted.psh"},
        {"passthrough.vsh", "outline.psh"}, {"passthrough.vsh", "ramp.psh"}};
    for (const auto& [vsh, psh] : game) pairs.push_back({std::string("game ") + psh, ReadShaderFile(vsh), ReadShaderFile(psh)});
    return pairs;
}

} // namespace

TEST(ShaderMachineCode, GivesThePixelsOfTheStepByStepRun) {
    const bool available = ShaderMachineCodeAvailable();
    if (!available) GTEST_SKIP() << "the code generator cannot be opened here";
    const uint64_t before = ShaderMachineCodeRuns();
    int compared = 0;
    for (const CodePair& pair : EveryShaderText()) {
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
        for (size_t k = 0; k < sizeof samplings / sizeof samplings[0]; k++) {
            SCOPED_TRACE("sampling " + std::to_string(k));
            const uint32_t seed = 17u + 31u * (uint32_t)k;
            SetShaderMachineCode(kRunStepByStep);
            const std::vector<uint32_t> stepwise =
                DrawScenes(vertex.program, pixel.program, samplings[k].linear, samplings[k].address, seed, samplings[k].addressDown);
            SetShaderMachineCode(kRunMachineCode);
            const std::vector<uint32_t> code =
                DrawScenes(vertex.program, pixel.program, samplings[k].linear, samplings[k].address, seed, samplings[k].addressDown);
            int differ = 0, first = -1, cleared = 0;
            for (size_t i = 0; i < code.size(); i++) {
                if (code[i] != stepwise[i] && differ++ == 0) first = (int)i;
                cleared += code[i] == 0xFF102030u;
            }
            EXPECT_EQ(differ, 0) << "first at (" << first % kCodeW << ", " << first / kCodeW << "): " << std::hex
                                 << (first >= 0 ? code[first] : 0) << " as machine code, " << (first >= 0 ? stepwise[first] : 0)
                                 << " step by step";
            EXPECT_LT(cleared, kCodeW * kCodeH); // the scenes were drawn
            compared++;
        }
    }
    SetShaderMachineCode(kRunQuicker);
    EXPECT_GT(compared, 100);
    // Most of the batches ran as machine code (programs with loops run step by step).
    EXPECT_GT(ShaderMachineCodeRuns() - before, 1000u);
}

TEST(ShaderMachineCode, ProgramsItCannotTakeRunStepByStep) {
    // A program reading a slot nothing wrote, and one with a loop: both draw as their step-by-step run draws.
    ShaderProgram vertex;
    vertex.slotCount = 2;
    vertex.inputs = {{"TEXCOORD0", 2, 0}};
    vertex.outputs = {{"TEXCOORD0", 2, 0}};
    auto op = [](uint8_t o, int d, int a, int b = 0, int c = 0) {
        ShaderInstr I;
        I.op = o, I.d = (uint16_t)d, I.a = (uint16_t)a, I.b = (uint16_t)b, I.c = (uint16_t)c;
        return I;
    };
    ShaderProgram unwritten;
    unwritten.pixel = true;
    unwritten.constants = {0.5f, 1.0f};
    unwritten.slotCount = 12;
    unwritten.inputs = {{"TEXCOORD0", 2, 2}};
    unwritten.outputs = {{"COLOR0", 4, 4}};
    unwritten.code = {op(SHOP_MUL, 4, 2, 9), op(SHOP_ADD, 5, 3, 0), op(SHOP_MOV, 6, 0), op(SHOP_MOV, 7, 1)};
    ShaderProgram loop = unwritten;
    loop.code = {op(SHOP_MOV, 8, 1),  op(SHOP_LOOP, 0, 8),   op(SHOP_MUL, 4, 2, 0), op(SHOP_LT, 8, 1, 0),
                 op(SHOP_ENDLOOP, 0, 8), op(SHOP_ADD, 5, 3, 0), op(SHOP_MOV, 6, 0),   op(SHOP_MOV, 7, 1)};
    for (const ShaderProgram* p : {&unwritten, &loop}) {
        SetShaderMachineCode(kRunStepByStep);
        const std::vector<uint32_t> stepwise = DrawScenes(vertex, *p, false, TADDRESS_WRAP, 3);
        SetShaderMachineCode(kRunMachineCode);
        const std::vector<uint32_t> code = DrawScenes(vertex, *p, false, TADDRESS_WRAP, 3);
        EXPECT_EQ(code, stepwise);
    }
    SetShaderMachineCode(kRunQuicker);
}
