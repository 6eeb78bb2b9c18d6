// A large shaded draw is spread over the helper threads, each taking bands of rows in turn as it finishes one. Its
// pixels are those of the same triangles drawn one draw each (each too small to be spread, so drawn by the calling
// thread alone), bit for bit: triangles overlapping across bands and blended in their order, long thin ones
// crossing every band, one in perspective, inside a viewport that starts on an odd row; for a program shaded in
// quads, one of many operations, and one colouring pixels with their texels; as machine code and step by step.
#include "../../bench/Bench_ShaderTexts.h"
#include "Graphics_API/Graphics_Shader.h"
#include "os/OS_Threads.h"
#include "os/Render_Device.h"
#include "os/Render_Shader.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using namespace rdev;

namespace {

constexpr int kBandW = 320, kBandH = 240;
constexpr int kBandTexW = 64, kBandTexH = 48;

struct BandVertex {
    float x, y, z, rhw;
    uint32_t c;
    float u, v;
};

std::vector<BandVertex> BandScene() {
    std::vector<BandVertex> tris;
    auto quad = [&](float x0, float y0, float x1, float y1, uint32_t c) {
        const BandVertex a{x0, y0, 0, 1, c, 0.1f, 0.2f}, b{x1, y0, 0, 1, c, 0.9f, 0.1f};
        const BandVertex d{x0, y1, 0, 1, c, 0.2f, 0.8f}, e{x1, y1, 0, 1, c, 0.8f, 0.9f};
        tris.insert(tris.end(), {a, b, d, b, e, d});
    };
    // Overlapping quads, translucent, each a little over a band's height and more.
    for (int row = 0; row < 5; row++)
        for (int col = 0; col < 6; col++) {
            const float x = -10.3f + 52.7f * (float)col, y = -7.6f + 47.3f * (float)row;
            quad(x, y, x + 80.0f, y + 64.0f, (uint32_t)(0x60 + 0x20 * ((row + col) % 5)) << 24 | (uint32_t)(col * 40) << 16 | (uint32_t)(row * 50) << 8 | 0x80);
        }
    // Thin slants crossing every row.
    tris.insert(tris.end(), {BandVertex{3.5f, -20.0f, 0, 1, 0xC0FF8040u, 0.0f, 0.0f}, BandVertex{11.0f, -20.0f, 0, 1, 0xC0FF8040u, 0.3f, 0.0f},
                             BandVertex{300.2f, 260.0f, 0, 1, 0xC020C0FFu, 1.0f, 1.0f}});
    tris.insert(tris.end(), {BandVertex{318.0f, 1.0f, 0, 1, 0xFFFFFFFFu, 1.0f, 0.0f}, BandVertex{2.0f, 237.5f, 0, 1, 0x80FFFFFFu, 0.0f, 1.0f},
                             BandVertex{9.0f, 238.0f, 0, 1, 0x80FFFFFFu, 0.1f, 1.0f}});
    // In perspective.
    tris.insert(tris.end(), {BandVertex{40.3f, 30.2f, 0, 0.5f, 0xFFFFFFFFu, -0.2f, 0.3f}, BandVertex{290.0f, 90.9f, 0, 2.0f, 0xFF40FF40u, 2.2f, 0.1f},
                             BandVertex{120.1f, 230.9f, 0, 1.0f, 0x40FFFFFFu, 0.6f, 2.4f}});
    return tris;
}

// The scene drawn with the pair, in one draw or one draw a triangle; the target's pixels.
std::vector<uint32_t> DrawBands(const ShaderProgram& vertex, const ShaderProgram& pixel, bool whole) {
    Device dev{nullptr, kBandW, kBandH};
    dev.SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    dev.SetRenderState(RS_CULLMODE, CULL_NONE);
    dev.SetRenderState(RS_LIGHTING, 0);
    dev.SetRenderState(RS_ZENABLE, 0);
    dev.Clear(CLEAR_TARGET, 0xFF203040, 1.0f, 0);
    dev.SetRenderState(RS_ALPHABLENDENABLE, 1);
    dev.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    dev.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    Viewport view;
    view.x = 0, view.y = 3, view.width = kBandW, view.height = kBandH - 8;
    dev.SetViewport(view);
    Texture* t = dev.CreateTexture(kBandTexW, kBandTexH, FMT_A8R8G8B8, false);
    uint32_t s = 777;
    for (int y = 0; y < kBandTexH; y++)
        for (int x = 0; x < kBandTexW; x++) {
            s = s * 1103515245u + 12345u;
            t->level0->pixels[(size_t)y * t->level0->pitch + x] = (((x / 4 + y / 4) & 1) ? 0xFFu : 0xA0u) << 24 | (s >> 8 & 0xFFFFFF);
        }
    dev.SetTexture(0, t);
    dev.SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    dev.SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    std::vector<float> ps(kShaderRegisters * 4);
    for (size_t i = 0; i < ps.size(); i++) ps[i] = 0.25f + 0.125f * (float)(i % 7);
    ps[0] = (float)kBandTexW, ps[1] = (float)kBandTexH; // sizes, where a program reads them
    dev.SetShaderConstants(false, 0, ps.data(), kShaderRegisters);
    dev.SetShaders(&vertex, &pixel);
    const std::vector<BandVertex> tris = BandScene();
    if (whole) dev.DrawPrimitiveUP(PT_TRIANGLELIST, (int)tris.size() / 3, tris.data(), sizeof(BandVertex));
    else
        for (size_t k = 0; k + 2 < tris.size(); k += 3) dev.DrawPrimitiveUP(PT_TRIANGLELIST, 1, &tris[k], sizeof(BandVertex));
    dev.SetShaders(nullptr, nullptr);
    dev.SetTexture(0, nullptr);
    dev.ReleaseTexture(t);
    Surface* target = dev.GetBackBuffer();
    std::vector<uint32_t> out;
    for (int y = 0; y < kBandH; y++)
        out.insert(out.end(), target->pixels + (size_t)y * target->pitch, target->pixels + (size_t)y * target->pitch + kBandW);
    Device::Release(target);
    return out;
}

} // namespace

TEST(ShaderBands, ADrawSpreadOverThreadsGivesThePixelsOfItsTrianglesDrawnOneByOne) {
    if (Platform_WorkerCount() < 2) std::printf("one thread here: the draws are not spread\n");
    using namespace bench_shaders;
    const std::pair<const char*, const char*> programs[] = {
        {"derivative (quads)", kDeriv}, {"edge scaler", kEdgeScaler}, {"pass-through", kPixel}};
    CompiledStage vertex;
    std::string error;
    ASSERT_TRUE(GR_Shader_CompileStage(kVertex, std::strlen(kVertex), false, &vertex, &error)) << error;
    for (const auto& [name, text] : programs) {
        SCOPED_TRACE(name);
        CompiledStage pixel;
        ASSERT_TRUE(GR_Shader_CompileStage(text, std::strlen(text), true, &pixel, &error)) << error;
        for (const ShaderRunMode mode : {kRunMachineCode, kRunStepByStep}) {
            SCOPED_TRACE(mode == kRunMachineCode ? "machine code" : "step by step");
            SetShaderMachineCode(mode);
            const std::vector<uint32_t> one = DrawBands(vertex.program, pixel.program, false);
            const std::vector<uint32_t> spread = DrawBands(vertex.program, pixel.program, true);
            int differ = 0, first = -1;
            for (size_t i = 0; i < one.size(); i++)
                if (one[i] != spread[i] && differ++ == 0) first = (int)i;
            EXPECT_EQ(differ, 0) << "first at (" << first % kBandW << ", " << first / kBandW << ")";
            // The scene reaches the viewport's first and last rows, and not the rows outside it.
            EXPECT_NE(spread[3 * kBandW + 100], 0xFF203040u);
            EXPECT_NE(spread[(kBandH - 6) * kBandW + 100], 0xFF203040u);
            EXPECT_EQ(spread[2 * kBandW + 100], 0xFF203040u);
        }
    }
    SetShaderMachineCode(kRunQuicker);
}
