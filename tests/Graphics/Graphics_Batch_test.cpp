// The vertex batcher, the render-state cache and the frame cycle.
#include "Graphics_Fixture.h"
#include "Graphics_Golden.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_3D.h"
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>

namespace {
int64_t DrawCalls() { return DebugOverlay_DrawCallCount; }
// The back buffer's pixels after every pending draw.
std::vector<uint32_t> Pixels() {
    int w, h;
    return golden::BackBuffer(&w, &h);
}
struct ColouredPoint {
    float x, y;
    int colour;
};
// Draws the points twice over the same clear: with GR_Draw_Point (joined into batches inline, drawn on the
// single-pixel path) and with GR_Draw_PointColour under an alpha test that passes everything (the general pixel
// path). `before` sets the states each drawing starts with, `halfway` (when given) runs before the middle point;
// every state either may change is put back after each drawing. Expects the two pictures to be the same and
// returns the first.
std::vector<uint32_t> DrawPointsBothWays(const char* name, const std::vector<ColouredPoint>& pts, float alpha,
                                         void (*before)(), void (*halfway)() = nullptr) {
    const int W = g_GR.backBufferWidth, H = g_GR.backBufferHeight;
    std::vector<uint32_t> pictures[2];
    for (int general = 0; general < 2; general++) {
        GR_Draw_ClearAlpha(0x336699, 0.5f);
        before();
        GR_State_SetAlphaTest(general != 0);
        g_States.SetRenderState(11, 7); // the alpha test: alpha >= 0
        GR_State_SetAlphaTestRef(0);
        GR_Draw_SetAlpha(alpha);
        for (size_t i = 0; i < pts.size(); i++) {
            if (halfway && i == pts.size() / 2) halfway();
            if (general) {
                GR_Draw_PointColour(pts[i].x, pts[i].y, pts[i].colour);
            } else {
                GR_Draw_SetColour(pts[i].colour);
                GR_Draw_Point(pts[i].x, pts[i].y);
            }
        }
        pictures[general] = Pixels();
        GR_State_SetBlendMode(0);
        GR_State_SetColourWriteEnable(true, true, true, true);
        g_States.SetRenderState(12, 1);
        GR_State_SetAlphaTest(false);
        GR_3D_SetMode(false);
        GR_D3D_SetViewport(0, 0, W, H);
        GR_Transform_SetView2D(0, 0, (float)W, (float)H, 0);
    }
    GR_Draw_SetAlpha(1.0f);
    int differ = 0, first = -1;
    for (size_t k = 0; k < pictures[0].size(); k++)
        if (pictures[0][k] != pictures[1][k] && differ++ == 0) first = (int)k;
    EXPECT_EQ(differ, 0) << name << ": first at (" << first % W << ", " << first / W << ") " << std::hex
                         << pictures[0][first < 0 ? 0 : first] << " against " << pictures[1][first < 0 ? 0 : first];
    return pictures[0];
}
void Six(TextureObject* t) {
    VertexPosColourTex* v = (VertexPosColourTex*)GR_Batch_AllocVertices(4, t, 24, 6);
    for (int i = 0; i < 6; i++) v[i] = {0, 0, 0, 0, 0, 0};
}
} // namespace

TEST_F(GraphicsTest, ReservationsJoinOneBatchUntilSomethingChanges) {
    GraphicsFlush();
    int64_t before = DrawCalls();
    Six(g_GR.whiteTexture);
    Six(g_GR.whiteTexture);
    GraphicsFlush();
    EXPECT_EQ(DrawCalls() - before, 1); // one draw call of four triangles

    before = DrawCalls();
    Six(g_GR.whiteTexture);
    g_States.SetRenderState(6, g_States.appliedRender[6]); // the applied value: no change pending
    EXPECT_EQ(g_States.combinedChanged, 0u);
    Six(g_GR.whiteTexture);
    g_States.SetRenderState(6, 2); // a real change closes the batch
    Six(g_GR.whiteTexture);
    Six(nullptr); // another texture
    GraphicsFlush();
    EXPECT_EQ(DrawCalls() - before, 3);

    before = DrawCalls();
    for (int i = 0; i < 2; i++) {
        VertexPosColour* v = (VertexPosColour*)GR_Batch_AllocVertices(5, nullptr, 16, 4);
        for (int k = 0; k < 4; k++) v[k] = {0, 0, 0, 0};
    }
    GraphicsFlush();
    EXPECT_EQ(DrawCalls() - before, 2); // strips are never appended to

    // A reservation larger than the ring buffer grows it by doubling from 294,912 bytes, all of it room for this
    // batch: 37,748,736 bytes for 1,000,000 vertices of 24 bytes (far more than any other test reserves, so the
    // ring cannot already be that large whatever ran before).
    auto* big = (uint8_t*)GR_Batch_AllocVertices(4, g_GR.whiteTexture, 24, 1000000);
    const int64_t room = g_BatchRoom.end - big;
    EXPECT_EQ(room, 294912 * 128);
    GR_Batch_ReturnVertices(1000000);
    GraphicsFlush();
}

TEST_F(GraphicsTest, EveryVertexMethodDrawsTheSamePicture) {
    std::string pictures[3];
    for (int method = 0; method < 3; method++) {
        GR_Batch_SetMethod(method);
        GR_Draw_ClearAlpha(0, 0);
        GR_Draw_SetColour(0xFFFFFF);
        GR_Draw_Rectangle(2, 2, 5, 4, false);
        GR_Draw_Line(0, 8, 9, 8);
        GR_Draw_Point(12, 1);
        // A batch larger than the first ring buffer and the first system-memory block.
        VertexPosColour* v = (VertexPosColour*)GR_Batch_AllocVertices(1, g_GR.whiteTexture, 16, 60000);
        for (int i = 0; i < 60000; i++) v[i] = {20.5f, 20.5f, 0, 0xFFFFFFFF};
        pictures[method] = Picture(0, 0, 24, 24);
        GR_Batch_EndFrame();
    }
    GR_Batch_SetMethod(0);
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(pictures[0], pictures[2]);
    EXPECT_EQ(pictures[0].substr(0, 25 * 6),
              "........................\n"
              "............#...........\n"
              "..####..................\n"
              "..####..................\n"
              "..####..................\n"
              "........................\n");
}

TEST_F(GraphicsTest, InlineReservationsDrawEveryVertexTakenAndNoneHandedBack) {
    // Single points reserved inline one by one, far more than one ring buffer or system-memory block holds, with a
    // reservation handed back part way (its vertices aim at a pixel nothing else draws): under every method the
    // picture is that of drawing only each pixel's last point.
    constexpr int kPoints = 45000, kRows = 40;
    for (int method = 0; method < 3; method++) {
        GR_Batch_SetMethod(method);
        GR_Draw_ClearAlpha(0, 0);
        for (int i = 0; i < kPoints; i++) {
            GR_Draw_PointColour((float)(i % W), (float)(i / W % kRows), i * 2654435761u >> 8);
            if (i == 30001) {
                VertexPosColour* v = (VertexPosColour*)GR_Batch_AllocVertices(1, g_GR.whiteTexture, 16, 8);
                for (int k = 0; k < 8; k++) v[k] = {5.5f, 45.5f, 0, 0xFFFFFFFF};
                GR_Batch_ReturnVertices(8);
            }
        }
        const std::vector<uint32_t> drawn = Pixels();
        GR_Draw_ClearAlpha(0, 0);
        for (int i = kPoints - W * kRows; i < kPoints; i++)
            GR_Draw_PointColour((float)(i % W), (float)(i / W % kRows), i * 2654435761u >> 8);
        EXPECT_EQ(drawn, Pixels()) << "method " << method;
        EXPECT_EQ(drawn[45 * W + 5], 0u) << "method " << method;
        GR_Batch_EndFrame();
    }
    GR_Batch_SetMethod(0);
}

TEST_F(GraphicsTest, PointsTakeTheirVertexFromTheDrawPositionDepthAndColour) {
    // A point's vertex, read back from the batch: x and y moved by the primitive offset, the draw depth, and the
    // draw colour's bits as they are (bits that read as a signalling NaN or a tiny number included). The first
    // point of each case opens a new batch, the second joins it.
    struct Case {
        const char* name;
        bool threeD;
        float depth;
        int colour;
        float alpha;
        float x, y;
        uint32_t argb;
        float z;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"plain", false, 0, 0x00FF00, 1.0f, 10, 20, 0xFF00FF00u, 0},
        {"depth in 3D", true, 250.5f, 0x563412, 1.0f, -3.25f, 7.5f, 0xFF123456u, 250.5f},
        {"depth clamped", true, -20000.0f, 0xFFFFFF, 0.5f, 1e9f, -0.0f, 0x7FFFFFFFu, -16000.0f},
        {"depth outside 3D", false, 99.0f, 0x000000, 1.0f, 0.5f, 0.5f, 0xFF000000u, 0},
        {"colour of a tiny number", false, 0, 0x030201, 0.0f, 4, 4, 0x00010203u, 0},
        {"colour of a signalling NaN", false, 0, 0x010080, 1.0f, 4, 4, 0xFF800001u, 0},
        {"position not a number", false, 0, 0x0000FF, 1.0f, nan, inf, 0xFFFF0000u, 0},
    };
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    for (const Case& c : cases) {
        GR_3D_SetMode(c.threeD);
        GR_Draw_SetDepth(c.depth);
        GR_Draw_SetColour(c.colour);
        GR_Draw_SetAlpha(c.alpha);
        GraphicsFlush();
        const uint8_t* last = nullptr;
        for (int second = 0; second < 2; second++) {
            GR_Draw_Point(c.x, c.y);
            ASSERT_EQ(g_BatchRoom.kind, 1) << c.name;
            if (second) ASSERT_EQ(g_BatchRoom.next, last + sizeof(VertexPosColour)) << c.name << ": not joined";
            last = g_BatchRoom.next;
            VertexPosColour v;
            std::memcpy(&v, g_BatchRoom.next - sizeof v, sizeof v);
            const std::string at = std::string(c.name) + (second ? " (joined)" : " (new batch)");
            EXPECT_EQ(bits(v.x), bits(c.x + 1.0f)) << at;
            EXPECT_EQ(bits(v.y), bits(c.y + 1.0f)) << at;
            EXPECT_EQ(bits(v.z), bits(c.z)) << at;
            EXPECT_EQ(v.colour, c.argb) << at << std::hex << " got " << v.colour;
        }
        GraphicsFlush();
    }
    GR_3D_SetMode(false);
    GR_Draw_SetDepth(0);
}

TEST_F(GraphicsTest, PointsInTheDrawColourDrawAsThroughTheGeneralPixelPath) {
    // Each case draws one list of points with GR_Draw_Point (joined into batches inline, drawn on the single-pixel
    // path) and again with GR_Draw_PointColour under an alpha test that passes everything (the general pixel path):
    // the back buffers must be the same. The points sit on and beside pixel edges, on the target's borders and off
    // it (not numbers included), in runs of one colour and of changing colours; halfway a render state changes,
    // which the points after it must be drawn with.
    struct Case {
        const char* name;
        float alpha;
        void (*states)(); // before the first point
        void (*halfway)();
        int count;
    };
    const Case cases[] = {
        {"blended, opaque", 1.0f, [] {}, [] { GR_State_SetBlendMode(1); }, 600},
        {"blended, half alpha", 0.5f, [] {}, [] { GR_State_SetBlendMode(3); }, 600},
        {"blending off, alpha 0.3", 0.3f, [] { g_States.SetRenderState(12, 0); }, [] { g_States.SetRenderState(12, 1); }, 600},
        {"copy (one, zero), alpha 0", 0.0f, [] { GR_State_SetBlendModeExt(2, 1); }, [] { GR_State_SetBlendMode(0); }, 600},
        {"additive, then colour only", 0.75f, [] { GR_State_SetBlendMode(1); },
         [] { GR_State_SetColourWriteEnable(true, true, true, false); }, 600},
        {"opaque, longer than a batch", 1.0f, [] {}, [] { GR_State_SetBlendModeExt(2, 1); }, 50000},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Pixel x covers positions from x - 0.5 up to just below x + 0.5 (the primitive offset moves a point by one).
    const float edges[] = {-1.5f, -1.49f, -1.0f, -0.51f, -0.5f, 0.0f, 0.49f, 0.5f, 7.4999f, 7.5f, W - 1.51f, W - 1.5f, W - 1.0f,
                           W - 0.5f, H - 1.51f, H - 1.5f, H - 0.5f, -1e9f, 1e9f, nan, inf, -inf};
    auto pointsOf = [&](int count) {
        std::vector<ColouredPoint> pts;
        uint32_t seed = 4242;
        auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        int colour = 0x3060C0;
        for (float x : edges)
            for (float y : edges) pts.push_back({x, y, colour});
        for (int i = 0; (int)pts.size() < count; i++) {
            if (i % 37 == 0) colour = (int)(next() & 0xFFFFFF); // runs of one colour, some shorter than a group
            if (i % 200 > 150) colour = (int)(next() & 0xFFFFFF); // and a stretch of a new colour each point
            const float x = (float)(next() % ((W + 6) * 64)) / 64.0f - 3.5f, y = (float)(next() % ((H + 6) * 64)) / 64.0f - 3.5f;
            pts.push_back({x, y, colour});
        }
        return pts;
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> picture = DrawPointsBothWays(c.name, pointsOf(c.count), c.alpha, c.states, c.halfway);
        EXPECT_NE(picture, std::vector<uint32_t>((size_t)W * H, picture[0])) << c.name << ": nothing drawn";
    }
}

TEST_F(GraphicsTest, PointsUnderAnyViewAndFromAnyPlaceInTheBatchDrawAsThroughTheGeneralPixelPath) {
    // As the test above, under views and viewports that move, scale and turn the points on their way to the screen
    // (the single-pixel path maps them with arithmetic of its own, sixteen at a time), at every fraction of a
    // pixel and beside each half of one, and from batches begun part way into a vertex (a vertex of another size
    // taken first), whose last room is then too small for a point.
    struct Case {
        const char* name;
        float alpha;
        void (*setUp)(); // before each drawing
        int count;
    };
    const Case cases[] = {
        {"viewport moved, view scaled", 1.0f, [] {
             GR_D3D_SetViewport(5, 3, 50, 40);
             GR_Transform_SetView2D(-2.5f, 1.25f, 37, 29, 0);
         }, 4000},
        {"view turned, half alpha", 0.5f, [] { GR_Transform_SetView2D(3, -2, W, H, 30); }, 4000},
        {"3D, perspective", 1.0f, [] {
             GR_3D_SetMode(true);
             GR_3D_SetPerspective(true);
             GR_Transform_SetView2D(0, 0, W, H, 0);
         }, 4000},
        {"batches begun 8 bytes into a vertex", 1.0f, [] {
             auto* v = (VertexPosColourTex*)GR_Batch_AllocVertices(4, g_GR.whiteTexture, (int)sizeof(VertexPosColourTex), 1);
             *v = {-9, -9, 0, 0, 0, 0};
         }, 45000},
    };
    auto pointsOf = [&](int count) {
        std::vector<ColouredPoint> pts;
        uint32_t seed = 777;
        auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        // Whole and half pixels (the primitive offset adds one) and the floats either side of them.
        for (float at : {-0.5f, 0.0f, 0.5f, 7.5f, 20.25f, W - 1.5f, H - 0.5f})
            for (float x : {std::nextafter(at, -1e9f), at, std::nextafter(at, 1e9f)}) pts.push_back({x, 0.5f * x + 3.0f, 0});
        while ((int)pts.size() < count) {
            // Positions on a grid of 1/4096 pixel, then of every bit a float below 64 holds.
            const bool fine = pts.size() % 2;
            auto coordinate = [&](int extent) {
                return fine ? std::ldexp((float)(next() & 0xFFFFFF), -18) * (extent + 8) / 64.0f - 4.0f
                            : (float)(next() % ((extent + 8) << 12)) / 4096.0f - 4.0f;
            };
            const float x = coordinate(W);
            pts.push_back({x, coordinate(H), 0});
        }
        for (size_t i = 0; i < pts.size(); i++) pts[i].colour = (int)(i / 5 * 2654435761u >> 8 & 0xFFFFFF); // runs of five
        return pts;
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> picture = DrawPointsBothWays(c.name, pointsOf(c.count), c.alpha, c.setUp);
        int kept = 0;
        for (uint32_t p : picture) kept += p == picture[0];
        EXPECT_GT(W * H - kept, W * H / 8) << c.name << ": little drawn";
    }
}

TEST_F(GraphicsTest, OddPrimitiveKindsDrawAsPointsAndShortListsDrawNothing) {
    VertexPosColour* v = (VertexPosColour*)GR_Batch_AllocVertices(9, g_GR.whiteTexture, 16, 2);
    v[0] = {3.5f, 3.5f, 0, 0xFFFFFFFF};
    v[1] = {5.5f, 3.5f, 0, 0xFFFFFFFF};
    v = (VertexPosColour*)GR_Batch_AllocVertices(2, g_GR.whiteTexture, 16, 1);
    v[0] = {7.5f, 3.5f, 0, 0xFFFFFFFF};
    EXPECT_EQ(Picture(0, 3, 10, 1), "...#.#....\n");
}

TEST_F(GraphicsTest, RenderStateRequestsOnlyReachTheDeviceWhenTheyChange) {
    GraphicsFlush();
    uint32_t src = g_GR.device->GetRenderState(rdev::RS_SRCBLEND);
    g_States.SetRenderState(6, 2);
    g_States.SetRenderState(6, 5); // back to the applied value
    EXPECT_EQ(g_States.combinedChanged, 0u);
    GraphicsFlush();
    EXPECT_EQ(g_GR.device->GetRenderState(rdev::RS_SRCBLEND), src);

    GR_State_SetBlendMode(3);
    EXPECT_NE(g_States.combinedChanged, 0u);
    GraphicsFlush();
    EXPECT_EQ(g_GR.device->GetRenderState(rdev::RS_SRCBLEND), 1u);
    EXPECT_EQ(g_GR.device->GetRenderState(rdev::RS_DESTBLEND), 4u);

    g_States.SetSamplerState(7, 0, 0);
    GraphicsFlush();
    EXPECT_EQ(g_GR.device->GetSamplerState(7, rdev::SAMP_MAGFILTER), (uint32_t)rdev::TEXF_POINT);

    g_States.SetDefaults();
    GraphicsFlush();
    GR_Texture_SetInterpolation(true); // the defaults are already linear
    EXPECT_EQ(g_States.combinedChanged, 0u);
    EXPECT_EQ(g_States.GetRenderState(36), 0u);
    EXPECT_EQ(g_States.GetSamplerState(8, 0), 0u);
}

// Reapplying every state puts back what was set on the device behind the cache (as the application surface's draw
// does), whether or not the cache sent changes of its own since.
TEST_F(GraphicsTest, ReapplyingStatesPutsBackWhatWasSetBehindTheCache) {
    g_States.ReapplyAll();
    const uint32_t blend = g_GR.device->GetRenderState(rdev::RS_ALPHABLENDENABLE);
    const uint32_t cull = g_GR.device->GetRenderState(rdev::RS_CULLMODE);
    const uint32_t filter = g_GR.device->GetSamplerState(0, rdev::SAMP_MAGFILTER);
    struct Case {
        const char* name;
        std::function<void()> behind;
        bool cacheChangeSince; // the cache sends a change of its own after the state is set behind it
    } cases[] = {
        {"a render state", [=] { GR_D3D_ApplyRenderState(12, blend ? 0 : 1); }, false},
        {"a render state, then a change of the cache's", [] { GR_D3D_ApplyRenderState(8, 2); }, true},
        {"a sampler state", [] { GR_D3D_ApplySamplerState(0, 0, g_States.GetSamplerState(0, 0) ? 0 : 1); }, false},
        {"a device state, then a change of the cache's", [] { g_GR.device->SetRenderState(rdev::RS_ALPHABLENDENABLE, 7); }, true},
    };
    for (const Case& c : cases) {
        c.behind();
        if (c.cacheChangeSince) {
            GR_State_SetAlphaTestRef(77);
            GraphicsFlush();
        }
        g_States.ReapplyAll();
        EXPECT_EQ(g_GR.device->GetRenderState(rdev::RS_ALPHABLENDENABLE), blend) << c.name;
        EXPECT_EQ(g_GR.device->GetRenderState(rdev::RS_CULLMODE), cull) << c.name;
        EXPECT_EQ(g_GR.device->GetSamplerState(0, rdev::SAMP_MAGFILTER), filter) << c.name;
        EXPECT_EQ(g_GR.device->GetRenderState(rdev::RS_ALPHAREF), c.cacheChangeSince ? 77u : 0u) << c.name;
        GR_State_SetAlphaTestRef(0);
        GraphicsFlush();
    }
}

TEST_F(GraphicsTest, StateStackOverflowAndUnderflow) {
    g_States.SetDefaults();
    for (int i = 1; i <= 33; i++) {
        g_States.SetRenderState(10, (uint32_t)i);
        g_States.Push();
    }
    EXPECT_EQ(console.back(), "GPU state stack has run out of space\n");
    EXPECT_EQ(g_States.depth, 32);
    g_States.Pop();
    EXPECT_EQ(g_States.GetRenderState(10), 32u); // the state saved by the 32nd push

    // Popping the empty stack says so and leaves every state as it was (nothing is restored from a stale entry).
    g_States.SetDefaults();
    while (g_States.depth > 0) g_States.Pop();
    g_States.SetRenderState(10, 77);
    uint32_t before[RenderStateManager::kRenderStates + RenderStateManager::kSamplerStates];
    for (int i = 0; i < RenderStateManager::kRenderStates; i++) before[i] = g_States.GetRenderState(i);
    for (int w = 0; w < RenderStateManager::kSamplerStates; w++)
        before[RenderStateManager::kRenderStates + w] = g_States.GetSamplerState(w / 10, w % 10);
    console.clear();
    g_States.Pop();
    EXPECT_EQ(console.back(), "Attempting to drop below bottom of GPU state stack\n");
    EXPECT_EQ(g_States.depth, 0);
    for (int i = 0; i < RenderStateManager::kRenderStates; i++) EXPECT_EQ(g_States.GetRenderState(i), before[i]) << i;
    for (int w = 0; w < RenderStateManager::kSamplerStates; w++)
        EXPECT_EQ(g_States.GetSamplerState(w / 10, w % 10), before[RenderStateManager::kRenderStates + w]) << w;
    g_States.SetDefaults();
}

TEST_F(GraphicsTest, FrameCycleAndClears) {
    EXPECT_TRUE(Start_Frame()); // already open: begins nothing new
    EXPECT_EQ(g_GR.sceneCount, 1);
    GR_Draw_Clear(0xFF0000FF); // 0xAABBGGRR: red
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
    GR_D3D_Clear(0xFF00FF00, 0); // no flags: nothing
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(GR_Screen_GetPixel(5, 5), 0xFF0000FFu); // red in the low byte

    g_GR.manualClears = true; // the clear drawn as a quad gives the same result
    const int depth = GR_RenderTarget_Depth();
    GraphicsFlush();
    const int64_t calls = DrawCalls();
    GR_Draw_ClearAlpha(0x00FF00, 0.5f);
    EXPECT_EQ(DrawCalls() - calls, 1); // one quad for the one colour target
    EXPECT_EQ(GR_RenderTarget_Depth(), depth);
    g_GR.manualClears = false;
    EXPECT_EQ(Pixel(0, 0), 0x7F00FF00u);
    EXPECT_EQ(Pixel(W - 1, H - 1), 0x7F00FF00u);

    EXPECT_TRUE(End_Frame(false));
    GR_Draw_Clear(0xFFFFFFFF); // outside a frame: lost
    EXPECT_EQ(Pixel(0, 0), 0x7F00FF00u);
    EXPECT_TRUE(Start_Frame());
}

TEST_F(GraphicsTest, DrawnPointReadsBackUnchangedForEveryAlpha) {
    // With blending off and with the (one, zero) copy the toolkit uses, on the back buffer and on a surface.
    int surface = GR_Surface_Create(16, 16, -1);
    for (int mode = 0; mode < 4; mode++) {
        if (mode & 1) GR_State_SetBlendModeExt(2, 1);
        else g_States.SetRenderState(12, 0);
        if (mode & 2) {
            ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
        }
        for (uint32_t a = 0; a < 256; a++) {
            uint32_t argb = a << 24 | 0x00123456u;
            VertexPosColour* v = (VertexPosColour*)GR_Batch_AllocVertices(1, g_GR.whiteTexture, 16, 1);
            v[0] = {7 + 1.0f, 9 + 1.0f, 0, argb}; // the primitive offset of the point draw
            ASSERT_EQ(GR_Screen_GetPixel(7, 9), a << 24 | 0x00563412u) << "alpha " << a << " mode " << mode;
        }
        if (mode & 2) {
            ASSERT_TRUE(GR_Surface_ResetTarget());
        }
        g_States.SetRenderState(12, 1);
        GR_State_SetBlendMode(0);
    }
}

TEST_F(GraphicsTest, BlendModesAsScriptsSetThemReachThePixels) {
    // Background 0xBF204080, source 0x7FFF8000 (draw colour 0x0080FF at alpha 0.5); alpha is blended with the
    // colour factors. Each mode is checked on a filled rectangle and on a single point.
    const uint32_t background = 0xBF204080u, source = 0x7FFF8000u;
    struct Case {
        const char* name;
        void (*set)();
        uint32_t expect;
    } cases[] = {
        {"normal", [] { GR_State_SetBlendMode(0); }, 0x9F8F6040u},
        {"additive", [] { GR_State_SetBlendMode(1); }, 0xFE9F8080u},
        {"max", [] { GR_State_SetBlendMode(2); }, 0x9F7F6080u},
        {"subtract", [] { GR_State_SetBlendMode(3); }, 0x60002080u},
        {"copy (one, zero)", [] { GR_State_SetBlendModeExt(2, 1); }, source},
        {"clear (zero, zero)", [] { GR_State_SetBlendModeExt(1, 1); }, 0u},
        {"alpha clear (zero, zero) through the alpha mask",
         [] {
             GR_State_SetBlendModeExt(1, 1);
             GR_State_SetColourWriteEnable(false, false, false, true);
         },
         0x00204080u},
        {"colour copy keeping alpha",
         [] {
             GR_State_SetBlendModeExt(2, 1);
             GR_State_SetColourWriteEnable(true, true, true, false);
         },
         0xBFFF8000u},
        {"blending off", [] { g_States.SetRenderState(12, 0); }, source},
    };
    for (const Case& c : cases) {
        GR_Draw_ClearAlpha(0x804020, 0.75f);
        ASSERT_EQ(Pixel(3, 3), background);
        c.set();
        GR_Draw_SetColour(0x0080FF);
        GR_Draw_SetAlpha(0.5f);
        GR_Draw_Rectangle(2, 2, 5, 5, false);
        GR_Draw_Point(10, 10);
        EXPECT_EQ(Pixel(3, 3), c.expect) << c.name << std::hex << " got " << Pixel(3, 3);
        EXPECT_EQ(Pixel(10, 10), c.expect) << c.name;
        EXPECT_EQ(Pixel(6, 6), background) << c.name;
        GR_State_SetBlendMode(0);
        GR_State_SetColourWriteEnable(true, true, true, true);
        g_States.SetRenderState(12, 1);
    }
}
