// Repeated frames: a device reusing unchanged frames shows, after every frame and at every read, exactly the
// pixels of a device drawing every frame, and skips the frames whose result cannot differ.
#include "Render_TestVertex.h"
#include "os/OS_Memory.h"
#include "os/Render_Device.h"
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace rdev;

namespace {
constexpr int kSize = 32;

// One device with the images a frame uses: a texture and a render target with its own depth buffer.
struct Rig {
    Device dev;
    Texture* tex = nullptr;
    Texture* target = nullptr;
    DepthSurface* targetDepth = nullptr;
    Surface* back = nullptr;
    DepthSurface* backDepth = nullptr;
    explicit Rig(bool reuse, int size = kSize) : dev(nullptr, size, size) {
        dev.SetFrameReuse(reuse);
        dev.SetFVF(kFVF);
        dev.SetRenderState(RS_CULLMODE, CULL_NONE);
        dev.SetRenderState(RS_LIGHTING, 0);
        dev.SetRenderState(RS_ZENABLE, 0);
        dev.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
        dev.SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
        dev.SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
        tex = dev.CreateTexture(8, 8, FMT_A8R8G8B8, false);
        WriteTexture(0);
        target = dev.CreateTexture(16, 16, FMT_A8R8G8B8, true);
        targetDepth = dev.CreateDepthStencil(16, 16);
        back = dev.GetRenderTarget(0);
        backDepth = dev.GetDepthStencil();
    }
    ~Rig() {
        Device::Release(back);
        Device::Release(backDepth);
        Device::Release(targetDepth);
        dev.SetTexture(0, nullptr);
        dev.ReleaseTexture(tex);
        dev.ReleaseTexture(target);
    }
    // Texture pixels written from outside the device, as an upload does.
    void WriteTexture(uint32_t seed) {
        dev.Touch(tex->level0);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                tex->level0->pixels[(size_t)y * tex->level0->pitch + x] = 0x80000000u | (seed * 977 + (uint32_t)(x * 31 + y * 7) * 0x010305u);
    }
    void Quad(float x0, float y0, float x1, float y1, uint32_t c) {
        TV v[6] = {{x0, y0, 0.5f, 1, c, 0, 0}, {x1, y0, 0.5f, 1, c, 1, 0}, {x1, y1, 0.5f, 1, c, 1, 1},
                   {x1, y1, 0.5f, 1, c, 1, 1}, {x0, y1, 0.5f, 1, c, 0, 1}, {x0, y0, 0.5f, 1, c, 0, 0}};
        dev.DrawPrimitiveUP(PT_TRIANGLELIST, 2, v, sizeof(TV));
    }
    // Untransformed vertices in the pixels of a size x size picture (the batcher's layout).
    void InPixels(int size) {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float pixels[16] = {2.0f / size, 0, 0, 0, 0, -2.0f / size, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        dev.SetTransform(TS_WORLD, identity);
        dev.SetTransform(TS_VIEW, identity);
        dev.SetTransform(TS_PROJECTION, pixels);
        dev.SetFVF(FVF_XYZ | FVF_DIFFUSE | FVF_TEX1);
    }
    void Blend(bool on) {
        dev.SetRenderState(RS_ALPHABLENDENABLE, on);
        dev.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        dev.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    }
    void ToTarget() {
        dev.SetRenderTarget(0, target->level0);
        dev.SetDepthStencil(targetDepth);
    }
    void ToBack() {
        dev.SetRenderTarget(0, back);
        dev.SetDepthStencil(backDepth);
    }
    // Every pixel of the back buffer and the render target, read as the program reads them.
    std::vector<uint32_t> Pixels() {
        std::vector<uint32_t> out;
        Surface* bb = dev.GetBackBuffer();
        for (int y = 0; y < bb->height; y++) out.insert(out.end(), bb->pixels + (size_t)y * bb->pitch, bb->pixels + (size_t)y * bb->pitch + bb->width);
        Device::Release(bb);
        dev.Settle();
        Surface* t = target->level0;
        for (int y = 0; y < t->height; y++) out.insert(out.end(), t->pixels + (size_t)y * t->pitch, t->pixels + (size_t)y * t->pitch + t->width);
        return out;
    }
};

using Frame = std::function<void(Rig&)>;

// The back buffer cleared, then a translucent textured quad and an opaque one at x.
Frame Scene(float x, uint32_t clearColour = 0xFF203040) {
    return [=](Rig& r) {
        r.ToBack();
        r.dev.Clear(CLEAR_TARGET | CLEAR_ZBUFFER, clearColour, 1, 0);
        r.Blend(true);
        r.dev.SetTexture(0, r.tex);
        r.Quad(2, 2, 20, 20, 0xC0FFFFFF);
        r.dev.SetTexture(0, nullptr);
        r.Blend(false);
        r.Quad(x, 10, x + 6, 16, 0xFF00FF00);
    };
}
// A translucent quad over whatever the back buffer holds: every frame changes the picture.
Frame Accumulate() {
    return [](Rig& r) {
        r.ToBack();
        r.Blend(true);
        r.Quad(4, 4, 12, 12, 0x40FF0000);
    };
}
// Opaque quads over a back buffer that is not cleared: each pixel they cover gets the same value every frame.
Frame Opaque(float x) {
    return [=](Rig& r) {
        r.ToBack();
        r.Blend(false);
        r.dev.SetTexture(0, r.tex);
        r.Quad(0, 0, 24, 20, 0xFFFFFFFF);
        r.dev.SetTexture(0, nullptr);
        r.dev.SetViewport(Viewport{4, 4, 8, 8, 0, 1});
        r.dev.Clear(CLEAR_TARGET, 0xFF336699, 1, 0);
        r.dev.SetViewport(Viewport{0, 0, kSize, kSize, 0, 1});
        r.Quad(x, 22, x + 4, 30, 0xFF00FF00);
    };
}
// The render target cleared and drawn into, then drawn on the cleared back buffer.
Frame RenderToTexture(bool clearTargetFirst = true) {
    return [=](Rig& r) {
        r.ToTarget();
        if (clearTargetFirst) r.dev.Clear(CLEAR_TARGET, 0xFF0000FF, 1, 0);
        r.Blend(true);
        r.dev.SetTexture(0, r.tex);
        r.Quad(1, 1, 12, 12, 0xA0FFFFFF);
        r.ToBack();
        r.dev.Clear(CLEAR_TARGET, 0xFF101010, 1, 0);
        r.dev.SetTexture(0, r.target);
        r.Quad(8, 8, 24, 24, 0xFFFFFFFF);
        r.dev.SetTexture(0, nullptr);
    };
}
// The render target drawn on the back buffer first, then cleared and drawn into: the picture shows what the
// last frame left in the target.
Frame ReadThenRedraw(uint32_t c) {
    return [=](Rig& r) {
        r.ToBack();
        r.dev.Clear(CLEAR_TARGET, 0xFF101010, 1, 0);
        r.Blend(false);
        r.dev.SetTexture(0, r.target);
        r.Quad(0, 0, 16, 16, 0xFFFFFFFF);
        r.dev.SetTexture(0, nullptr);
        r.ToTarget();
        r.dev.Clear(CLEAR_TARGET, 0xFF000000, 1, 0);
        r.Quad(2, 2, 10, 10, c);
        r.ToBack();
    };
}
// Depth-tested quads, the depth buffer cleared first or not.
Frame Depth(bool clearDepth) {
    return [=](Rig& r) {
        r.ToBack();
        r.dev.Clear(CLEAR_TARGET | (clearDepth ? CLEAR_ZBUFFER : 0), 0xFF000000, 1, 0);
        r.dev.SetRenderState(RS_ZENABLE, 1);
        r.dev.SetRenderState(RS_ZFUNC, CMP_LESS);
        r.Blend(false);
        r.Quad(0, 0, 10, 10, 0xFFFF0000);
        r.dev.SetRenderState(RS_ZENABLE, 0);
    };
}
// The scene with a long list of points over it, several megabytes of vertices (more than a frame's record takes
// at first).
Frame Crowded(float x) {
    return [=](Rig& r) {
        Scene(x)(r);
        static const std::vector<TV> points = [] {
            std::vector<TV> v;
            for (int i = 0; i < 200000; i++)
                v.push_back({(float)(i * 7 % kSize), (float)(i * 13 % kSize), 0.5f, 1, 0xFF000000u | (uint32_t)i * 2654435761u, 0, 0});
            return v;
        }();
        r.dev.DrawPrimitiveUP(PT_POINTLIST, (int)points.size(), points.data(), sizeof(TV));
    };
}
// One call of textured quads in window pixels (translucent texels blended) over the cleared back buffer: `draw`
// makes the call; the state it needs is set before and put back after.
Frame TexturedInPixels(std::function<void(Rig&)> draw) {
    return [=](Rig& r) {
        r.ToBack();
        r.dev.Clear(CLEAR_TARGET, 0xFF203040, 1, 0);
        r.Blend(true);
        r.InPixels(kSize);
        r.dev.SetTexture(0, r.tex);
        draw(r);
        r.dev.SetTexture(0, nullptr);
        r.dev.SetFVF(kFVF);
    };
}
// A grid of textured cells, the kinds of its cells shifted by `pattern`.
Frame Grid(int pattern) {
    return TexturedInPixels([=](Rig& r) {
        static const float xs[] = {1, 5, 5, 9, 9, 13, 13, 17}, ys[] = {2, 6, 6, 10, 10, 14};
        static const float uv[] = {0, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 1};
        uint32_t cells[12];
        for (int i = 0; i < 12; i++) cells[i] = (uint32_t)((i + pattern) % 3);
        QuadGrid g;
        g.columns = 4, g.rows = 3, g.kinds = 2;
        g.x = xs, g.y = ys, g.uv = uv, g.cells = cells;
        g.z = 0.5f;
        EXPECT_TRUE(r.dev.DrawQuadGrid(g));
    });
}
// Corner quads (some overlapping, one turned by nothing but mirrored), moved right by `dx`.
Frame Corners(float dx) {
    return TexturedInPixels([=](Rig& r) {
        const CornerQuad quads[] = {{1 + dx, 2, 9 + dx, 7.5f, 0.5f, 0xC0FFFFFF},
                                    {5.25f + dx, 4, 14 + dx, 12, 0.5f, 0x80FF8040},
                                    {20 + dx, 3, 12.5f + dx, 9, 0.5f, 0xFFFFFFFF}};
        r.dev.DrawCornerQuads(quads, 3);
    });
}
Frame Then(Frame a, std::function<void(Rig&)> b) {
    return [=](Rig& r) {
        a(r);
        b(r);
    };
}
Frame Before(std::function<void(Rig&)> b, Frame a) {
    return [=](Rig& r) {
        b(r);
        a(r);
    };
}
} // namespace

TEST(RepeatedFrames, ShowExactlyWhatDrawingEveryFrameShows) {
    auto touchTexture = [](Rig& r) { r.WriteTexture(7); };
    auto touchBack = [](Rig& r) {
        r.dev.Touch(r.back);
        r.back->pixels[3 * r.back->pitch + 3] = 0xFFABCDEF;
    };
    auto middleRead = [](Rig& r) {
        Surface* bb = r.dev.GetBackBuffer();
        volatile uint32_t p = bb->pixels[12 * bb->pitch + 12];
        (void)p;
        Device::Release(bb);
    };
    auto otherState = [](Rig& r) { r.dev.SetRenderState(RS_COLORWRITEENABLE, 7); };
    auto copy = [](Rig& r) {
        int rect[4] = {0, 0, 8, 8};
        r.dev.StretchRect(r.tex->level0, rect, r.back, rect, false);
    };
    auto allChannels = [](Rig& r) { r.dev.SetRenderState(RS_COLORWRITEENABLE, 15); };
    auto greenQuad = [](Rig& r) { r.Quad(3, 3, 9, 9, 0xFF00FF00); };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        std::vector<int> reused; // 1 where the frame is not drawn again
    } cases[] = {
        {"the same frame again", {Scene(5), Scene(5), Scene(5)}, {0, 1, 1}},
        {"vertices that move", {Scene(5), Scene(6), Scene(6), Scene(5)}, {0, 0, 1, 0}},
        {"another clear colour", {Scene(5), Scene(5, 0xFF000000), Scene(5, 0xFF000000)}, {0, 0, 1}},
        {"a texture written between frames", {Scene(5), Before(touchTexture, Scene(5)), Scene(5)}, {0, 0, 1}},
        {"a texture written in the middle of a frame", {Scene(5), Then(Scene(5), touchTexture), Scene(5), Scene(5)}, {0, 0, 0, 1}},
        {"the back buffer written between frames", {Scene(5), Scene(5), Before(touchBack, Scene(5)), Scene(5)}, {0, 1, 0, 1}},
        {"the back buffer read in the middle of a frame", {Scene(5), Then(Scene(5), middleRead), Scene(5)}, {0, 0, 1}},
        {"a copy into the back buffer", {Then(Scene(5), copy), Then(Scene(5), copy), Then(Scene(5), copy)}, {0, 0, 0}},
        {"a state the draws read", {Scene(5), Before(otherState, Scene(5)), Before(allChannels, Scene(5))}, {0, 0, 0}},
        {"a picture drawn over the last one", {Scene(5), Accumulate(), Accumulate(), Accumulate()}, {0, 0, 0, 0}},
        {"opaque draws over what the last frame left", {Scene(5), Opaque(3), Opaque(3), Opaque(9), Opaque(9)}, {0, 0, 1, 0, 1}},
        {"a target cleared and drawn into, then drawn", {RenderToTexture(), RenderToTexture(), RenderToTexture()}, {0, 1, 1}},
        {"a target drawn into without a clear", {RenderToTexture(false), RenderToTexture(false), RenderToTexture(false)}, {0, 0, 0}},
        {"a target shown before it is drawn again", {ReadThenRedraw(0xFF00FF00), ReadThenRedraw(0xFF00FF00), ReadThenRedraw(0xFF00FF00)}, {0, 0, 0}},
        {"depth tested after a clear", {Depth(true), Depth(true), Depth(true)}, {0, 1, 1}},
        {"depth tested without a clear", {Depth(false), Depth(false), Depth(false)}, {0, 0, 0}},
        // A frame far larger than the last one is not written down in full; the next one is, and the one after
        // that is found repeated.
        {"a grid the same every frame", {Grid(0), Grid(0), Grid(0)}, {0, 1, 1}},
        {"a grid whose cells change", {Grid(0), Grid(1), Grid(1), Grid(0)}, {0, 0, 1, 0}},
        {"a held grid, then a draw the last frame did not have", {Grid(0), Grid(0), Then(Grid(0), greenQuad), Grid(0)}, {0, 1, 0, 0}},
        {"corner quads the same every frame", {Corners(0), Corners(0), Corners(0)}, {0, 1, 1}},
        {"corner quads that move", {Corners(0), Corners(1), Corners(1), Corners(0)}, {0, 0, 1, 0}},
        {"held corner quads, then a draw the last frame did not have", {Corners(0), Corners(0), Then(Corners(0), greenQuad), Corners(0)}, {0, 1, 0, 0}},
        {"a frame far larger than the last one", {Scene(5), Crowded(5), Crowded(5), Crowded(5), Crowded(6), Crowded(6), Scene(5), Scene(5)},
         {0, 0, 0, 1, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.frames.size(), c.reused.size()) << c.name;
        // Once as the frames come, then with the pixels read at each frame's end before its Present.
        for (bool readEarly : {false, true}) {
            Rig reuse(true), every(false);
            for (size_t f = 0; f < c.frames.size(); ++f) {
                uint64_t before = reuse.dev.framesReused;
                c.frames[f](reuse);
                c.frames[f](every);
                if (readEarly) EXPECT_EQ(reuse.Pixels(), every.Pixels()) << c.name << ", frame " << f << " before its end";
                reuse.dev.Present();
                every.dev.Present();
                EXPECT_EQ(reuse.Pixels(), every.Pixels()) << c.name << ", frame " << f;
                if (!readEarly) EXPECT_EQ(reuse.dev.framesReused - before, (uint64_t)c.reused[f]) << c.name << ", frame " << f;
            }
            EXPECT_EQ(every.dev.framesReused, 0u);
        }
    }
}

// A frame records a draw's states only where they changed since its last draw: a state changed between two draws,
// of any group a draw reads, is noticed (the frame is drawn, and shows what drawing every frame shows), and a frame
// repeating that change is found repeated.
TEST(RepeatedFrames, AStateChangedBetweenTwoDrawsIsNoticed) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float shifted[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 1, 0, 1};
    Light dim, bright;
    bright.diffuse[0] = 0.25f;
    Material plain, glowing;
    glowing.emissive[1] = 1;
    using Step = std::function<void(Rig&)>;
    struct Case {
        const char* name;
        Step base, change; // the state as every frame starts it, and as the changed frames leave it for the last draw
    } cases[] = {
        {"a render state", [](Rig& r) { r.dev.SetRenderState(RS_COLORWRITEENABLE, 15); },
         [](Rig& r) { r.dev.SetRenderState(RS_COLORWRITEENABLE, 1); }},
        {"a sampler state", [](Rig& r) { r.dev.SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT); },
         [](Rig& r) { r.dev.SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR); }},
        {"a texture-stage state", [](Rig& r) { r.dev.SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE); },
         [](Rig& r) { r.dev.SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2); }},
        {"a transform", [=](Rig& r) { r.dev.SetTransform(TS_WORLD, identity); },
         [=](Rig& r) { r.dev.SetTransform(TS_WORLD, shifted); }},
        {"the viewport", [](Rig& r) { r.dev.SetViewport(Viewport{0, 0, kSize, kSize, 0, 1}); },
         [](Rig& r) { r.dev.SetViewport(Viewport{0, 0, 12, 12, 0, 1}); }},
        {"the vertex format", [](Rig& r) { r.dev.SetFVF(kFVF); },
         [](Rig& r) { r.dev.SetFVF(FVF_XYZRHW | FVF_DIFFUSE); }},
        {"a light", [=](Rig& r) { r.dev.SetLight(0, dim); }, [=](Rig& r) { r.dev.SetLight(0, bright); }},
        {"a light switched on", [](Rig& r) { r.dev.LightEnable(0, false); }, [](Rig& r) { r.dev.LightEnable(0, true); }},
        {"the material", [=](Rig& r) { r.dev.SetMaterial(plain); }, [=](Rig& r) { r.dev.SetMaterial(glowing); }},
    };
    for (const Case& c : cases) {
        // Two textured quads on the cleared back buffer, the state changed between them or not.
        auto frame = [&c](bool changed) {
            return Frame([&c, changed](Rig& r) {
                r.ToBack();
                c.base(r);
                r.dev.Clear(CLEAR_TARGET, 0xFF203040, 1, 0);
                r.Blend(false);
                r.dev.SetTexture(0, r.tex);
                r.Quad(2, 2, 14, 14, 0xFFFFFFFF);
                if (changed) c.change(r);
                r.Quad(6, 16, 30, 30, 0xFF80FF80);
                r.dev.SetTexture(0, nullptr);
            });
        };
        const bool changed[] = {false, false, true, true, false, true};
        const int reused[] = {0, 1, 0, 1, 0, 0};
        Rig reuse(true), every(false);
        for (size_t f = 0; f < std::size(changed); ++f) {
            uint64_t before = reuse.dev.framesReused;
            frame(changed[f])(reuse);
            frame(changed[f])(every);
            reuse.dev.Present();
            every.dev.Present();
            EXPECT_EQ(reuse.Pixels(), every.Pixels()) << c.name << ", frame " << f;
            EXPECT_EQ(reuse.dev.framesReused - before, (uint64_t)reused[f]) << c.name << ", frame " << f;
        }
    }
}

// Images a held frame refers to stay alive until its draws are carried out or dropped, even when the program
// releases them in between.
TEST(RepeatedFrames, ImagesReleasedWhileHeldStayUntilTheFrameEnds) {
    for (bool changeAfterRelease : {false, true}) {
        Rig reuse(true), every(false);
        for (Rig* r : {&reuse, &every}) {
            Scene(5)(*r);
            r->dev.Present();
            Scene(5)(*r);
            // The texture goes while the frame's draws from it are held.
            r->dev.SetTexture(0, nullptr);
            r->dev.ReleaseTexture(r->tex);
            r->tex = r->dev.CreateTexture(8, 8, FMT_A8R8G8B8, false);
            r->WriteTexture(3);
            if (changeAfterRelease) r->Quad(0, 0, 3, 3, 0xFFFFFFFF); // departs from the last frame: carried out
            r->dev.Present();
        }
        EXPECT_EQ(reuse.Pixels(), every.Pixels());
        EXPECT_EQ(reuse.dev.framesReused, changeAfterRelease ? 0u : 1u);
    }
}

// A device resized in the middle of a held frame carries out what it held and compares the next frame with
// nothing.
TEST(RepeatedFrames, AResetEndsTheComparison) {
    Rig reuse(true), every(false);
    for (Rig* r : {&reuse, &every}) {
        Scene(5)(*r);
        r->dev.Present();
        Scene(5)(*r);
        Device::Release(r->back);
        Device::Release(r->backDepth);
        ASSERT_TRUE(r->dev.Reset(kSize, kSize));
        r->back = r->dev.GetRenderTarget(0);
        r->backDepth = r->dev.GetDepthStencil();
        Scene(5)(*r);
        r->dev.Present();
        Scene(5)(*r);
        r->dev.Present();
    }
    EXPECT_EQ(reuse.Pixels(), every.Pixels());
    EXPECT_EQ(reuse.dev.framesReused, 1u); // the last frame only
}

namespace {
// A window's picture of 160 x 160 pixels as an editor draws it: a cleared back buffer, an image stretched over
// most of it with linear filtering (one copy turned a little), rows of small textured quads (text), a grid of
// cells, lines and points, a caret (a thin opaque bar) when `caret` is on, at (cx, cy), and a translucent panel
// drawn over everything after it.
constexpr int kWindow = 160;
Frame Window(bool caret, float cx, float cy, bool panel = true) {
    return [=](Rig& r) {
        // (Every frame starts from the same states.)
        r.InPixels(kWindow);
        r.dev.SetFVF(kFVF);
        r.ToBack();
        r.dev.SetViewport(Viewport{0, 0, kWindow, kWindow, 0, 1});
        r.dev.Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF303030, 1, 0);
        r.dev.SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
        r.dev.SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
        r.Blend(true);
        r.dev.SetTexture(0, r.tex);
        r.Quad(3.3f, 4.7f, 150.2f, 139.9f, 0xE0FFFFFF);
        TV turned[3] = {{10.5f, 150, 0.5f, 1, 0xC0FFFFFF, 0, 1}, {120.25f, 130.5f, 0.5f, 1, 0xC0FFFFFF, 1, 1},
                        {40.75f, 20.125f, 0.5f, 1, 0xC0FFFFFF, 0.5f, 0}};
        r.dev.DrawPrimitiveUP(PT_TRIANGLELIST, 1, turned, sizeof(TV));
        r.dev.SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
        r.dev.SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
        TV line[4] = {{0, 0, 0.5f, 1, 0xFFFF8000, 0, 0}, {159, 159, 0.5f, 1, 0xFF00FF80, 1, 1},
                      {5, 150, 0.5f, 1, 0xFF8080FF, 0, 0}, {150, 5, 0.5f, 1, 0xFF8080FF, 1, 1}};
        r.dev.SetTexture(0, nullptr);
        r.dev.DrawPrimitiveUP(PT_LINELIST, 2, line, sizeof(TV));
        TV points[3] = {{80, 81, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {159, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {0, 159, 0.5f, 1, 0xFF00FF00, 0, 0}};
        r.dev.DrawPrimitiveUP(PT_POINTLIST, 3, points, sizeof(TV));
        r.dev.SetTexture(0, r.tex);
        r.InPixels(kWindow);
        std::vector<CornerQuad> text;
        for (int i = 0; i < 40; i++)
            text.push_back({4.0f + (float)(i % 20) * 7.5f, 100.0f + (float)(i / 20) * 11, 10.5f + (float)(i % 20) * 7.5f,
                            109.0f + (float)(i / 20) * 11, 0.5f, 0xFF000000u | (uint32_t)i * 0x050301u});
        r.dev.DrawCornerQuads(text.data(), (int)text.size());
        static const float xs[] = {20, 30, 30, 40, 40, 50}, ys[] = {60, 70, 70, 80};
        static const float uv[] = {0, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 1};
        static const uint32_t cells[] = {0, 1, 0, 1, 0, 1};
        QuadGrid g;
        g.columns = 3, g.rows = 2, g.kinds = 2;
        g.x = xs, g.y = ys, g.uv = uv, g.cells = cells;
        g.z = 0.5f;
        EXPECT_TRUE(r.dev.DrawQuadGrid(g));
        r.dev.SetFVF(kFVF);
        r.dev.SetTexture(0, nullptr);
        if (caret) {
            r.Blend(false);
            r.Quad(cx, cy, cx + 1, cy + 14, 0xFF000000);
            r.Blend(true);
        }
        if (panel) r.Quad(60, 40, 159.5f, 159.5f, 0x40FFFFFF);
    };
}
// A dialog drawn into the render target (its own picture, cleared and drawn again, the caret in it when `caret` is
// on; unless `redraw` is off: the picture kept from before), then shown on the window's picture stretched, filtered
// or not, and turned or not. Unless `cleared`: its picture is not cleared but gets a translucent background
// stretched and blended over what it held (each frame's picture depends on the last one's).
Frame Dialog(bool caret, float cx, float cy, bool linear, bool turned = false, bool redraw = true, bool cleared = true) {
    return [=](Rig& r) {
        if (redraw) {
            r.InPixels(kWindow);
            r.dev.SetFVF(kFVF);
            r.ToTarget();
            r.Blend(true);
            r.dev.SetTexture(0, r.tex);
            if (cleared) {
                r.dev.Clear(CLEAR_TARGET, 0xFFE0E0E0, 1, 0);
            } else {
                r.dev.SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
                r.dev.SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
                r.Quad(0, 0, 16, 16, 0x90E0E0E0);
            }
            r.dev.SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
            r.dev.SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
            r.Quad(1, 1, 15, 6, 0xC0FFFFFF);
            r.dev.SetTexture(0, nullptr);
            if (caret) r.Quad(cx, cy, cx + 1, cy + 5, 0xFF000000);
        }
        Window(false, 0, 0, false)(r);
        r.dev.SetSamplerState(0, SAMP_MAGFILTER, linear ? TEXF_LINEAR : TEXF_POINT);
        r.dev.SetTexture(0, r.target);
        if (turned) {
            TV v[3] = {{20, 140, 0.5f, 1, 0xFFFFFFFF, 0, 1}, {140, 120, 0.5f, 1, 0xFFFFFFFF, 1, 1}, {30, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
            r.dev.DrawPrimitiveUP(PT_TRIANGLELIST, 1, v, sizeof(TV));
        } else {
            r.Quad(20, 12, 148, 140, 0xFFFFFFFF);
        }
        r.dev.SetTexture(0, nullptr);
        r.Quad(60, 40, 159.5f, 159.5f, 0x40FFFFFF);
    };
}
} // namespace

// A frame that differs from the last one in a small part (a caret turned on or off, moved, at the window's edge) is
// drawn only there, and the picture is exactly the one drawing every frame in full gives; a frame that differs
// over much of the picture, and the first after a resize, are drawn in full.
TEST(RepeatedFrames, AFrameThatDiffersInASmallPartIsDrawnOnlyThere) {
    auto resize = [](Rig& r) {
        Device::Release(r.back);
        Device::Release(r.backDepth);
        ASSERT_TRUE(r.dev.Reset(kWindow, kWindow));
        r.back = r.dev.GetRenderTarget(0);
        r.backDepth = r.dev.GetDepthStencil();
    };
    auto moveText = [](Rig& r) { r.Quad(0, 0, 159, 100, 0x80FF0000); };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        std::vector<int> inPart; // 1 where the frame is drawn only where it differs
    } cases[] = {
        {"a caret blinking", {Window(true, 70, 50), Window(false, 70, 50), Window(true, 70, 50), Window(true, 70, 50), Window(false, 70, 50)},
         {0, 1, 1, 0, 1}},
        {"a caret moved", {Window(true, 70, 50), Window(true, 77.5f, 50), Window(true, 84.25f, 50.5f)}, {0, 1, 1}},
        {"a caret on the right and bottom edges", {Window(true, 159, 146), Window(false, 159, 146), Window(true, 159, 146)}, {0, 1, 1}},
        {"a caret half out of the window", {Window(true, 159.5f, 150), Window(false, 159.5f, 150), Window(true, 159.5f, 150)}, {0, 1, 1}},
        {"a caret at the top-left corner", {Window(true, 0, 0), Window(false, 0, 0), Window(true, 0, 0)}, {0, 1, 1}},
        {"a caret without the panel over it", {Window(true, 30, 20, false), Window(false, 30, 20, false), Window(true, 30, 20, false)}, {0, 1, 1}},
        {"a caret in a dialog's own picture", {Dialog(true, 7, 8, false), Dialog(false, 7, 8, false), Dialog(true, 7, 8, false)}, {0, 1, 1}},
        {"a caret in a dialog shown filtered", {Dialog(true, 7, 8, true), Dialog(false, 7, 8, true), Dialog(true, 9, 8, true)}, {0, 1, 1}},
        // (Texels next to an edge may be read across it: all the dialog is shown again.)
        {"a caret on a dialog's edge", {Dialog(true, 15, 11, true), Dialog(false, 15, 11, true), Dialog(true, 0, 0, true)}, {0, 1, 1}},
        {"a caret in a dialog shown turned", {Dialog(true, 7, 8, true, true), Dialog(false, 7, 8, true, true)}, {0, 1}},
        {"a dialog's picture drawn again only when its caret turns",
         {Dialog(true, 7, 8, true), Dialog(false, 0, 0, true, false, false), Dialog(false, 0, 0, true, false, false), Dialog(false, 7, 8, true),
          Dialog(false, 0, 0, true, false, false), Dialog(true, 7, 8, true)},
         {0, 1, 0, 1, 1, 1}},
        // (Its whole picture drawn again every frame, a repeated frame too, and the window only where that changed;
        // the window's picture shown differently is a large change.)
        {"a caret in a dialog's picture blended over without a clear",
         {Dialog(true, 7, 8, true, false, true, false), Dialog(false, 7, 8, true, false, true, false),
          Dialog(true, 7, 8, true, false, true, false), Dialog(true, 7, 8, true, false, true, false),
          Dialog(true, 7, 8, true, false, true, false), Dialog(false, 7, 8, true, false, true, false),
          Dialog(false, 7, 8, false, false, true, false), Dialog(true, 7, 8, false, false, true, false),
          Dialog(true, 9, 8, true, true, true, false), Dialog(false, 9, 8, true, true, true, false)},
         {0, 1, 1, 1, 1, 1, 0, 1, 0, 1}},
        {"a change over much of the picture", {Window(true, 70, 50), Then(Window(false, 70, 50), moveText), Window(true, 70, 50)}, {0, 0, 0}},
        {"a resize", {Window(true, 70, 50), Before(resize, Window(false, 70, 50)), Window(true, 70, 50)}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.frames.size(), c.inPart.size()) << c.name;
        Rig part(true, kWindow), every(false, kWindow);
        for (size_t f = 0; f < c.frames.size(); ++f) {
            uint64_t before = part.dev.framesDrawnInPart;
            c.frames[f](part);
            c.frames[f](every);
            part.dev.Present();
            every.dev.Present();
            EXPECT_EQ(part.Pixels(), every.Pixels()) << c.name << ", frame " << f;
            EXPECT_EQ(part.dev.framesDrawnInPart - before, (uint64_t)c.inPart[f]) << c.name << ", frame " << f;
        }
        EXPECT_EQ(every.dev.framesDrawnInPart, 0u);
    }
}

// A render target the program lets go of in the frame that wrote it gives its memory back at once, so that an
// image made next in the same frame (the editor's canvas after its temporary image) reuses it, unless a draw the
// frame holds still reads it; the pictures are those of a device drawing every frame.
TEST(RepeatedFrames, ATargetReleasedInTheFrameThatWroteItGoesAtOnce) {
    // The target (large enough to lie on pages of its own) cleared, drawn into and drawn on the back buffer.
    auto useTarget = [](Rig& r, Texture* big) {
        r.dev.SetRenderTarget(0, big->level0);
        r.dev.SetDepthStencil(nullptr);
        r.dev.Clear(CLEAR_TARGET, 0xFF0000FF, 1, 0);
        r.Blend(false);
        r.Quad(1, 1, 9, 9, 0xFFFF8000);
        r.ToBack();
        r.dev.SetTexture(0, big);
        r.Quad(0, 0, 16, 16, 0xFFFFFFFF);
        r.dev.SetTexture(0, nullptr);
    };
    struct Case {
        const char* name;
        bool sameAsLastFrame; // the frame repeats the last one up to the release: its draws are held
        bool goesAtOnce;
    } cases[] = {
        {"a frame that departs from the last one", false, true},
        {"a frame whose draws from the target are held", true, false},
    };
    const uint64_t bytes = (uint64_t)512 * 512 * 4;
    for (const Case& c : cases) {
        Rig reuse(true), every(false);
        for (Rig* r : {&reuse, &every}) {
            Texture* big = r->dev.CreateTexture(512, 512, FMT_A8R8G8B8, true);
            ASSERT_NE(big, nullptr);
            Scene(5)(*r);
            if (c.sameAsLastFrame) useTarget(*r, big);
            r->dev.Present();
            Scene(5)(*r);
            useTarget(*r, big);
            uint64_t before = Platform_Memory::LargeBlockBytesInUse();
            r->dev.ReleaseTexture(big);
            uint64_t after = Platform_Memory::LargeBlockBytesInUse();
            if (r == &reuse) {
                EXPECT_EQ(before - after >= bytes, c.goesAtOnce) << c.name;
            }
            r->dev.Present();
            EXPECT_LE(Platform_Memory::LargeBlockBytesInUse() + bytes, before) << c.name << ": gone after the frame";
        }
        EXPECT_EQ(reuse.Pixels(), every.Pixels()) << c.name;
    }
}
