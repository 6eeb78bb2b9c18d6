// Many small axis-aligned quads in one draw call (sprites, particles, tiles) take the device's quad path and its
// vector kernels; with the quick paths off the same call takes the general per-vertex and per-pixel path. Both
// must give the same pixels, bit for bit, under every state the quick paths serve and under states they leave to
// the general path.
#include "os/OS_Threads.h"
#include "os/Render_Device.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace rdev;

namespace {
constexpr int kW = 96, kH = 64;

struct WV { // a world-space vertex as the engine's batcher writes it
    float x, y, z;
    uint32_t c;
    float u, v;
};
struct SV { // a screen-space vertex
    float x, y, z, rhw;
    uint32_t c;
    float u, v;
};

struct State {
    const char* name;
    uint32_t blend, src, dst; // blending off when blend is 0
    uint32_t filter;          // TEXF_POINT or TEXF_LINEAR, for both magnification and minification
    uint32_t address;
    uint32_t colorOp, alphaOp; // stage 0, arguments texture and diffuse
    bool textured;
    uint32_t writeMask = 15;
    bool alphaTest = false;
};

// A varied set of quads: 1 to 8 pixels across (and fractions of a pixel), corners anywhere within a pixel, the
// texture flipped either way, the corners given in either order and split along either diagonal, some reaching
// past the target's edges, some rotated (which the quad path hands on), with opaque, white and translucent colours.
template <typename V, typename Make>
std::vector<V> MakeQuads(uint32_t seed, int count, Make make, bool rotated = true) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-6.0f, (float)kW + 2.0f), posY(-6.0f, (float)kH + 2.0f), size(0.3f, 8.6f);
    std::uniform_int_distribution<int> pick(0, 15);
    const uint32_t colours[] = {0xFFFFFFFF, 0xFFFFFFFF, 0x80FFFFFF, 0xE62080FF, 0x7FFF8020, 0x00FFFFFF, 0xFF102030, 0x40C0C0C0};
    std::vector<V> out;
    for (int q = 0; q < count; q++) {
        float x0 = pos(rng), y0 = posY(rng), w = size(rng), h = size(rng);
        if (pick(rng) < 4) { // whole and half pixels, where the fill rule decides
            x0 = std::round(x0 * 2) / 2;
            y0 = std::round(y0 * 2) / 2;
            w = std::round(w * 2) / 2 + 0.5f;
            h = std::round(h * 2) / 2 + 0.5f;
        }
        float x1 = x0 + w, y1 = y0 + h;
        float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
        int shape = pick(rng);
        if (shape & 1) std::swap(u0, u1);
        if (shape & 2) std::swap(v0, v1);
        if (shape == 4) u1 = 2.5f, v1 = -1.25f; // repeated or clamped texture
        if (shape == 5) std::swap(x0, x1);
        if (shape == 6) u0 = 0.25f, u1 = 0.5f, v0 = 0.5f, v1 = 0.625f; // part of the texture, magnified
        uint32_t c = colours[pick(rng) % 8];
        float cx[4] = {x0, x1, x1, x0}, cy[4] = {y0, y0, y1, y1}, cu[4] = {u0, u1, u1, u0}, cv[4] = {v0, v0, v1, v1};
        if (shape == 7 && rotated) { // rotated a little about its centre
            float mx = (x0 + x1) / 2, my = (y0 + y1) / 2, s = std::sin(0.3f), k = std::cos(0.3f);
            for (int i = 0; i < 4; i++) {
                float dx = cx[i] - mx, dy = cy[i] - my;
                cx[i] = mx + dx * k - dy * s;
                cy[i] = my + dx * s + dy * k;
            }
        }
        // The batcher's quad, a tilemap's cell, and two other splits.
        static const int orders[4][6] = {{0, 1, 2, 2, 3, 0}, {0, 1, 3, 3, 1, 2}, {0, 1, 3, 1, 2, 3}, {3, 2, 1, 1, 0, 3}};
        const int* order = orders[pick(rng) % 4];
        for (int k = 0; k < 6; k++) {
            int i = order[k];
            out.push_back(make(cx[i], cy[i], c, cu[i], cv[i]));
        }
    }
    return out;
}

// Sets the device's states as s says, with tex as the texture where s draws textured.
void ApplyState(Device& dev, Texture* tex, const State& s) {
    dev.SetRenderState(RS_ALPHABLENDENABLE, s.blend);
    dev.SetRenderState(RS_SRCBLEND, s.src);
    dev.SetRenderState(RS_DESTBLEND, s.dst);
    dev.SetRenderState(RS_COLORWRITEENABLE, s.writeMask);
    dev.SetRenderState(RS_ALPHATESTENABLE, s.alphaTest);
    dev.SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
    dev.SetRenderState(RS_ALPHAREF, 0x40);
    dev.SetSamplerState(0, SAMP_MAGFILTER, s.filter);
    dev.SetSamplerState(0, SAMP_MINFILTER, s.filter);
    dev.SetSamplerState(0, SAMP_ADDRESSU, s.address);
    dev.SetSamplerState(0, SAMP_ADDRESSV, s.address);
    dev.SetTextureStageState(0, TSS_COLOROP, s.colorOp);
    dev.SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    dev.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    dev.SetTextureStageState(0, TSS_ALPHAOP, s.alphaOp);
    dev.SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    dev.SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    dev.SetTexture(0, s.textured ? tex : nullptr);
}

// A projection of the W x H target, one unit a pixel, y down, and the vertex layout of the engine's batches.
void ViewTarget(Device& dev, int W, int H) {
    const float proj[16] = {2.0f / W, 0, 0, 0, 0, -2.0f / H, 0, 0, 0, 0, 0.5f, 0, -1, 1, 0.25f, 1};
    dev.SetTransform(TS_PROJECTION, proj);
    dev.SetFVF(FVF_XYZ | FVF_DIFFUSE | FVF_TEX1);
}
// The pixels of the W x H back buffer, row by row.
std::vector<uint32_t> TargetPixels(Device& dev, int W, int H) {
    Surface* s = dev.GetBackBuffer();
    std::vector<uint32_t> out;
    for (int y = 0; y < H; y++) out.insert(out.end(), s->pixels + (size_t)y * s->pitch, s->pixels + (size_t)y * s->pitch + W);
    Device::Release(s);
    return out;
}

class QuadPathTest : public ::testing::Test {
protected:
    Device dev{nullptr, kW, kH};
    Texture* tex = nullptr;

    void SetUp() override {
        dev.SetRenderState(RS_CULLMODE, CULL_NONE);
        dev.SetRenderState(RS_LIGHTING, 0);
        dev.SetRenderState(RS_ZENABLE, 0);
        // A texture of varied colours and alphas, whole rows of fully transparent and opaque texels among them.
        tex = dev.CreateTexture(16, 8, FMT_A8R8G8B8, false);
        std::mt19937 rng(3);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 16; x++) {
                uint32_t p = rng();
                if (y == 2) p &= 0x00FFFFFF;
                if (y == 5) p |= 0xFF000000;
                tex->level0->pixels[(size_t)y * tex->level0->pitch + x] = p;
            }
        // World space to the target as the engine's 2D view does it: x right, y down.
        float proj[16] = {2.0f / kW, 0, 0, 0, 0, -2.0f / kH, 0, 0, 0, 0, 0.5f, 0, -1, 1, 0.25f, 1};
        dev.SetTransform(TS_PROJECTION, proj);
    }
    void TearDown() override {
        dev.SetTexture(0, nullptr);
        dev.ReleaseTexture(tex);
    }
    void Apply(const State& s) { ApplyState(dev, tex, s); }
    std::vector<uint32_t> Pixels() {
        Surface* s = dev.GetBackBuffer();
        std::vector<uint32_t> out;
        for (int y = 0; y < kH; y++) out.insert(out.end(), s->pixels + (size_t)y * s->pitch, s->pixels + (size_t)y * s->pitch + kW);
        Device::Release(s);
        return out;
    }
    // Draws the quads in one call on the quick paths and again on the general per-vertex and per-pixel path over
    // the same background; the pictures must be equal. Returns the number of pixels the quads changed, to show
    // the case drew something.
    template <typename V>
    int Compare(const State& s, const std::vector<V>& quads, uint32_t fvf, const char* what) {
        dev.SetFVF(fvf);
        Apply(s);
        const uint32_t background = 0x80406080;
        std::vector<uint32_t> pictures[2];
        for (int quick = 0; quick < 2; quick++) {
            dev.SetQuickPaths(quick == 1);
            dev.Clear(CLEAR_TARGET, background, 1, 0);
            dev.DrawPrimitiveUP(PT_TRIANGLELIST, (int)quads.size() / 3, quads.data(), sizeof(V));
            pictures[quick] = Pixels();
        }
        dev.SetQuickPaths(true);
        const std::vector<uint32_t>& single = pictures[0];
        const std::vector<uint32_t>& batched = pictures[1];
        int changed = 0, differ = 0;
        for (size_t i = 0; i < batched.size(); i++) {
            changed += batched[i] != background;
            if (batched[i] != single[i] && differ++ < 5)
                ADD_FAILURE() << s.name << " " << what << ": pixel " << i % kW << "," << i / kW << " quick " << std::hex
                              << batched[i] << " general " << single[i];
        }
        EXPECT_EQ(differ, 0) << s.name << " " << what;
        return changed;
    }
};
} // namespace

TEST_F(QuadPathTest, QuickPathsDrawWhatTheGeneralPathDraws) {
    const State states[] = {
        {"copy point", 0, BLEND_ONE, BLEND_ZERO, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true},
        {"normal point", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true},
        {"normal linear", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_LINEAR, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true},
        {"normal linear clamp", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_LINEAR, TADDRESS_CLAMP, TOP_MODULATE, TOP_MODULATE, true},
        {"additive linear", 1, BLEND_SRCALPHA, BLEND_ONE, TEXF_LINEAR, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true},
        {"additive point mirror", 1, BLEND_SRCALPHA, BLEND_ONE, TEXF_POINT, TADDRESS_MIRROR, TOP_MODULATE, TOP_MODULATE, true},
        {"premultiplied linear", 1, BLEND_ONE, BLEND_INVSRCALPHA, TEXF_LINEAR, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true},
        {"multiply point border", 1, BLEND_DESTCOLOR, BLEND_ZERO, TEXF_POINT, TADDRESS_BORDER, TOP_MODULATE, TOP_MODULATE, true},
        {"texel alpha only", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_LINEAR, TADDRESS_WRAP, TOP_MODULATE, TOP_SELECTARG1, true},
        {"doubled colour", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE2X, TOP_MODULATE, true},
        {"untextured normal", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_LINEAR, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, false},
        {"untextured copy", 0, BLEND_ONE, BLEND_ZERO, TEXF_POINT, TADDRESS_WRAP, TOP_SELECTARG1, TOP_SELECTARG1, false},
        {"masked red and alpha", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_LINEAR, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true, 9},
        {"alpha tested", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true, 15, true},
    };
    auto world = [](float x, float y, uint32_t c, float u, float v) { return WV{x, y, 0.5f, c, u, v}; };
    auto screen = [](float x, float y, uint32_t c, float u, float v) { return SV{x, y, 0.5f, 1.0f, c, u, v}; };
    uint32_t seed = 1;
    for (const State& s : states) {
        EXPECT_GT(Compare(s, MakeQuads<WV>(seed, 300, world), FVF_XYZ | FVF_DIFFUSE | FVF_TEX1, "world"), 200) << s.name;
        EXPECT_GT(Compare(s, MakeQuads<SV>(seed + 100, 300, screen), FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1, "screen"), 200) << s.name;
        seed++;
    }
    // Long lists of rectangles only, as a particle system draws them: set up and filled in parallel parts where
    // the machine has the threads.
    for (int k : {1, 2, 4, 10}) {
        const State& s = states[k];
        EXPECT_GT(Compare(s, MakeQuads<WV>(seed++, 3000, world, false), FVF_XYZ | FVF_DIFFUSE | FVF_TEX1, "long"), 2000) << s.name;
    }
    // Quads magnifying the texture five to twelve times, each target row sampling a texture row that the rows
    // above it sampled too, overlapping so that the later ones blend over the earlier: whole, flipped, a part,
    // from a fraction of a texel on.
    for (int k : {0, 1, 5, 7, 9}) {
        const State& s = states[k];
        const float boxes[][8] = {{-3.5f, -2.0f, 93.25f, 60.0f, 0, 0, 1, 1},          {10.0f, 5.5f, 70.0f, 63.0f, 1, 1, 0, 0},
                                  {30.25f, -1.0f, 95.5f, 40.75f, 0.25f, 0.5f, 0.5f, 0.625f}, {0.5f, 20.0f, 50.0f, 64.0f, 0.03f, 0.9f, 0.97f, 0.1f}};
        const uint32_t colours[] = {0xFFFFFFFF, 0x80FFFFFF, 0xE62080FF, 0xFF102030};
        std::vector<WV> big;
        for (int q = 0; q < 4; q++) {
            const float* b = boxes[q];
            const float cx[4] = {b[0], b[2], b[2], b[0]}, cy[4] = {b[1], b[1], b[3], b[3]};
            const float cu[4] = {b[4], b[6], b[6], b[4]}, cv[4] = {b[5], b[5], b[7], b[7]};
            for (int i : {0, 1, 2, 2, 3, 0}) big.push_back(world(cx[i], cy[i], colours[q], cu[i], cv[i]));
        }
        EXPECT_GT(Compare(s, big, FVF_XYZ | FVF_DIFFUSE | FVF_TEX1, "magnified"), 3000) << s.name;
    }
    // Long lists with rotated quads among the rectangles (runs of rectangles between triangles), and with a lone
    // triangle first, so that every rectangle starts half-way into a group of six; on the screen as well.
    for (int k : {0, 1, 5}) {
        const State& s = states[k];
        std::vector<WV> mixed = MakeQuads<WV>(seed++, 3000, world);
        for (size_t q = 0; q < mixed.size() / 6; q += 97) // a few far outside the view, clipped away
            for (size_t i = q * 6; i < q * 6 + 6; i++) mixed[i].x += 5000;
        EXPECT_GT(Compare(s, mixed, FVF_XYZ | FVF_DIFFUSE | FVF_TEX1, "long mixed"), 2000) << s.name;
        std::vector<WV> shifted = MakeQuads<WV>(seed++, 3000, world, false);
        shifted.insert(shifted.begin(), {WV{10, 10, 0.5f, 0xFF00FF00, 0, 0}, WV{30, 12, 0.5f, 0xFF00FF00, 1, 0}, WV{12, 40, 0.5f, 0xFF00FF00, 0, 1}});
        EXPECT_GT(Compare(s, shifted, FVF_XYZ | FVF_DIFFUSE | FVF_TEX1, "long shifted"), 2000) << s.name;
        EXPECT_GT(Compare(s, MakeQuads<SV>(seed++, 3000, screen), FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1, "long screen"), 2000) << s.name;
    }
}

// A colour write mask keeps the target's own value in every channel it leaves out: the picture drawn under a mask
// is, channel by channel, the one drawn with every channel written where the mask writes and the background where
// it does not. Rectangles of many widths (the vector paths' whole blocks and their tails) under the blends a mask
// meets: none, the normal blend, the additive one, textured and plain.
TEST_F(QuadPathTest, MaskedChannelsKeepTheTargetsValues) {
    const State states[] = {
        {"copy", 0, BLEND_ONE, BLEND_ZERO, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true},
        {"normal", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true},
        {"plain copy", 0, BLEND_ONE, BLEND_ZERO, TEXF_POINT, TADDRESS_WRAP, TOP_SELECTARG1, TOP_SELECTARG1, false},
        {"plain normal", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, false},
        {"additive", 1, BLEND_SRCALPHA, BLEND_ONE, TEXF_LINEAR, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true},
    };
    const uint32_t background = 0x80406080;
    std::vector<WV> rects;
    const float widths[] = {1, 3, 8, 15, 16, 17, 40, 96};
    for (int k = 0; k < 8; k++) { // one rectangle a row band, colours with alpha 0, part and whole
        const float x0 = 0, y0 = (float)k * 8, x1 = widths[k], y1 = y0 + 6;
        const uint32_t c = k % 3 == 0 ? 0x00FFFFFF : k % 3 == 1 ? 0x9060C0F0 : 0xFF2080FF;
        const WV a{x0, y0, 0.5f, c, 0, 0}, b{x1, y0, 0.5f, c, 1, 0}, d{x0, y1, 0.5f, c, 0, 1}, e{x1, y1, 0.5f, c, 1, 1};
        rects.insert(rects.end(), {a, b, d, b, e, d});
    }
    dev.SetFVF(FVF_XYZ | FVF_DIFFUSE | FVF_TEX1);
    auto draw = [&](State s, uint32_t mask) {
        s.writeMask = mask;
        Apply(s);
        dev.Clear(CLEAR_TARGET, background, 1, 0);
        dev.DrawPrimitiveUP(PT_TRIANGLELIST, (int)rects.size() / 3, rects.data(), sizeof(WV));
        return Pixels();
    };
    for (const State& s : states) {
        const std::vector<uint32_t> whole = draw(s, 15);
        int changed = 0;
        for (uint32_t p : whole) changed += p != background;
        EXPECT_GT(changed, 500) << s.name;
        for (uint32_t mask : {8u, 7u, 1u, 9u, 6u, 0u}) {
            const uint32_t m = (mask & 1 ? 0x00FF0000u : 0) | (mask & 2 ? 0x0000FF00u : 0) | (mask & 4 ? 0x000000FFu : 0) |
                               (mask & 8 ? 0xFF000000u : 0);
            const std::vector<uint32_t> masked = draw(s, mask);
            int differ = 0;
            for (size_t i = 0; i < masked.size(); i++) {
                const uint32_t want = (whole[i] & m) | (background & ~m);
                if (masked[i] != want && differ++ < 3)
                    ADD_FAILURE() << s.name << " mask " << mask << ": pixel " << i % kW << "," << i / kW << " " << std::hex
                                  << masked[i] << " not " << want;
            }
        }
    }
}

// Corner quads (a particle system's unturned quads) drawn straight from their corners give the pixels of their
// six vertices through the quad path and through the general path, under the blends and stages particles use and
// others, with sub-pixel, mirrored, empty and clipped quads, in short and long lists, and where the view turns them
// (drawn from their vertices then).
TEST_F(QuadPathTest, CornerQuadsDrawWhatTheirVerticesDraw) {
    struct Case {
        const char* name;
        int state;   // into states below
        int count;   // quads
        float angle; // of the view about the target's centre, degrees
        bool quick;  // the quick paths on
        bool far;    // a few quads far outside the view (clipped away: drawn from their vertices)
    };
    const State states[] = {
        {"copy point", 0, BLEND_ONE, BLEND_ZERO, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true},
        {"normal point", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true},
        {"normal linear", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_LINEAR, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true},
        {"additive point", 1, BLEND_SRCALPHA, BLEND_ONE, TEXF_POINT, TADDRESS_CLAMP, TOP_MODULATE, TOP_MODULATE, true},
        {"premultiplied linear", 1, BLEND_ONE, BLEND_INVSRCALPHA, TEXF_LINEAR, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true},
        {"multiply point", 1, BLEND_DESTCOLOR, BLEND_ZERO, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true},
        {"untextured normal", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, false},
        {"masked red and alpha", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true, 9},
        {"alpha tested", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true, 15, true},
    };
    const Case cases[] = {
        {"copy", 0, 300, 0, true, false},
        {"normal", 1, 300, 0, true, false},
        {"normal linear", 2, 300, 0, true, false},
        {"additive", 3, 300, 0, true, false},
        {"premultiplied", 4, 300, 0, true, false},
        {"multiply", 5, 300, 0, true, false},
        {"untextured", 6, 300, 0, true, false},
        {"masked", 7, 300, 0, true, false},
        {"alpha tested", 8, 300, 0, true, false},
        {"few normal", 1, 40, 0, true, false},
        {"few additive", 3, 40, 0, true, false},
        {"long normal", 1, 3000, 0, true, false},
        {"long additive", 3, 3000, 0, true, false},
        {"long copy", 0, 3000, 0, true, false},
        {"some far outside", 1, 300, 0, true, true},
        {"long, some far outside", 3, 3000, 0, true, true},
        {"turned view", 1, 300, 30, true, false},
        {"upside-down view", 1, 300, 180, true, false},
        {"general path", 1, 300, 0, false, false},
        {"long general path", 3, 3000, 0, false, false},
    };
    const uint32_t colours[] = {0xFFFFFFFF, 0xE62080FF, 0x7FFF8020, 0x00FFFFFF, 0xFF102030, 0x40C0C0C0, 0x01FFFFFF};
    uint32_t seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Quads 0.3 to 8.6 pixels across anywhere on the target and past its edges (or on whole and half pixels,
        // where the fill rule decides), some mirrored, some empty, a few far outside the view.
        std::mt19937 rng(seed++);
        std::uniform_real_distribution<float> pos(-6.0f, (float)kW + 2.0f), posY(-6.0f, (float)kH + 2.0f), size(0.3f, 8.6f);
        std::uniform_int_distribution<int> pick(0, 15);
        std::vector<CornerQuad> quads;
        for (int q = 0; q < c.count; q++) {
            float x0 = pos(rng), y0 = posY(rng), w = size(rng), h = size(rng);
            const int shape = pick(rng);
            if (shape < 4) {
                x0 = std::round(x0 * 2) / 2;
                y0 = std::round(y0 * 2) / 2;
                w = std::round(w * 2) / 2 + 0.5f;
                h = std::round(h * 2) / 2 + 0.5f;
            }
            if (shape == 4) w = 0;
            if (shape == 5) w = -w;
            if (shape == 6) h = -h;
            if (shape == 7 && c.far) x0 += 5000;
            quads.push_back({x0, y0, x0 + w, y0 + h, 0.5f, colours[pick(rng) % 7]});
        }
        std::vector<WV> vertices;
        for (const CornerQuad& q : quads) {
            const WV v[6] = {{q.x0, q.y0, q.z, q.colour, 0, 0}, {q.x1, q.y0, q.z, q.colour, 1, 0}, {q.x1, q.y1, q.z, q.colour, 1, 1},
                             {q.x1, q.y1, q.z, q.colour, 1, 1}, {q.x0, q.y1, q.z, q.colour, 0, 1}, {q.x0, q.y0, q.z, q.colour, 0, 0}};
            vertices.insert(vertices.end(), v, v + 6);
        }
        const float a = c.angle * 3.14159265f / 180, cs = std::cos(a), sn = std::sin(a), mx = kW / 2.0f, my = kH / 2.0f;
        const float world[16] = {cs, sn, 0, 0, -sn, cs, 0, 0, 0, 0, 1, 0, mx - mx * cs + my * sn, my - mx * sn - my * cs, 0, 1};
        dev.SetTransform(TS_WORLD, world);
        dev.SetFVF(FVF_XYZ | FVF_DIFFUSE | FVF_TEX1);
        Apply(states[c.state]);
        const uint32_t background = 0x80406080;
        // 0: the corners; 1: their vertices on the same paths; 2: their vertices on the general path.
        std::vector<uint32_t> pictures[3];
        for (int way = 0; way < 3; way++) {
            dev.SetQuickPaths(way < 2 && c.quick);
            dev.Clear(CLEAR_TARGET, background, 1, 0);
            if (way == 0) dev.DrawCornerQuads(quads.data(), (int)quads.size());
            else dev.DrawPrimitiveUP(PT_TRIANGLELIST, (int)vertices.size() / 3, vertices.data(), sizeof(WV));
            pictures[way] = Pixels();
        }
        dev.SetQuickPaths(true);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        dev.SetTransform(TS_WORLD, identity);
        int changed = 0;
        for (int way = 1; way < 3; way++) {
            int differ = 0;
            for (size_t i = 0; i < pictures[0].size(); i++)
                if (pictures[0][i] != pictures[way][i] && differ++ < 5)
                    ADD_FAILURE() << "pixel " << i % kW << "," << i / kW << " corners " << std::hex << pictures[0][i]
                                  << (way == 1 ? " vertices " : " general ") << pictures[way][i];
            EXPECT_EQ(differ, 0) << (way == 1 ? "against the vertices" : "against the general path");
        }
        for (uint32_t p : pictures[0]) changed += p != background;
        EXPECT_GT(changed, std::min(2 * c.count, 3000));
    }
}

// A long list of small quads (particles 0.3 to 8.6 pixels across, at fractional positions, many reaching past the
// edges) over a target several times the size of a band of rows: on one thread it is filled band by band, as the
// helpers fill it, and must give what it gives in the list's own order and what the general path gives, as corner
// quads and as vertices, under the blends and stages particles and sprites use.
TEST(LongQuadLists, OneThreadFillsInBandsWhatTheGeneralPathDraws) {
    constexpr int W = 640, H = 480, kQuads = 6000;
    struct Case {
        const char* name;
        State state;
        bool corners; // drawn as corner quads, else as six vertices each
    };
    const Case cases[] = {
        {"normal corners", {"", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true}, true},
        {"additive corners", {"", 1, BLEND_SRCALPHA, BLEND_ONE, TEXF_POINT, TADDRESS_CLAMP, TOP_MODULATE, TOP_MODULATE, true}, true},
        {"copy corners", {"", 0, BLEND_ONE, BLEND_ZERO, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true}, true},
        {"linear corners", {"", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_LINEAR, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true}, true},
        {"untextured corners", {"", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, false}, true},
        {"masked corners", {"", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true, 9}, true},
        {"normal vertices", {"", 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEXF_POINT, TADDRESS_MIRROR, TOP_MODULATE, TOP_MODULATE, true}, false},
        {"multiply vertices", {"", 1, BLEND_DESTCOLOR, BLEND_ZERO, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE, TOP_MODULATE, true}, false},
    };
    Device dev{nullptr, W, H};
    dev.SetRenderState(RS_CULLMODE, CULL_NONE);
    dev.SetRenderState(RS_LIGHTING, 0);
    dev.SetRenderState(RS_ZENABLE, 0);
    // A small disk: opaque within, fading at its rim, clear outside.
    Texture* tex = dev.CreateTexture(64, 64, FMT_A8R8G8B8, false);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const float d = std::hypot(x + 0.5f - 32, y + 0.5f - 32);
            const uint32_t a = (uint32_t)std::lround(std::clamp((32 - d) / 6, 0.0f, 1.0f) * 255);
            tex->level0->pixels[(size_t)y * tex->level0->pitch + x] = a << 24 | (uint32_t)(x * 4) << 16 | (uint32_t)(y * 4) << 8 | 0x80;
        }
    ViewTarget(dev, W, H);
    auto pixels = [&] { return TargetPixels(dev, W, H); };
    const uint32_t colours[] = {0xFFFFFFFF, 0xE62080FF, 0x7FFF8020, 0x00FFFFFF, 0xFF102030, 0x40C0C0C0};
    uint32_t seed = 41;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(seed++);
        std::uniform_real_distribution<float> pos(-8.0f, (float)W + 2.0f), posY(-8.0f, (float)H + 2.0f), size(0.3f, 8.6f);
        std::uniform_int_distribution<int> pick(0, 15);
        std::vector<CornerQuad> quads;
        for (int q = 0; q < kQuads; q++) {
            float x0 = pos(rng), y0 = posY(rng), w = size(rng);
            if (pick(rng) < 3) x0 = std::round(x0 * 2) / 2, y0 = std::round(y0 * 2) / 2, w = std::round(w * 2) / 2 + 0.5f;
            quads.push_back({x0, y0, x0 + w, y0 + w, 0.5f, colours[pick(rng) % 6]});
        }
        // Some quads in the same place, so that the order of the draws reaching a pixel shows.
        for (int q = 0; q < kQuads; q += 7) quads[q + 1 < kQuads ? q + 1 : q] = {quads[q].x0, quads[q].y0, quads[q].x1, quads[q].y1, 0.5f, 0xC0FF0000};
        std::vector<WV> vertices;
        for (const CornerQuad& q : quads) {
            const WV v[6] = {{q.x0, q.y0, q.z, q.colour, 0, 0}, {q.x1, q.y0, q.z, q.colour, 1, 0}, {q.x1, q.y1, q.z, q.colour, 1, 1},
                             {q.x1, q.y1, q.z, q.colour, 1, 1}, {q.x0, q.y1, q.z, q.colour, 0, 1}, {q.x0, q.y0, q.z, q.colour, 0, 0}};
            vertices.insert(vertices.end(), v, v + 6);
        }
        ApplyState(dev, tex, c.state);
        const uint32_t background = 0x80406080;
        // 0: quick paths on one thread; 1: quick paths with the helpers; 2: the general path.
        std::vector<uint32_t> pictures[3];
        for (int way = 0; way < 3; way++) {
            Platform_SetHelpers(way != 0);
            dev.SetQuickPaths(way < 2);
            dev.Clear(CLEAR_TARGET, background, 1, 0);
            if (c.corners) dev.DrawCornerQuads(quads.data(), (int)quads.size());
            else dev.DrawPrimitiveUP(PT_TRIANGLELIST, (int)vertices.size() / 3, vertices.data(), sizeof(WV));
            pictures[way] = pixels();
        }
        Platform_SetHelpers(true);
        dev.SetQuickPaths(true);
        for (int way = 1; way < 3; way++) {
            int differ = 0;
            for (size_t i = 0; i < pictures[0].size(); i++)
                if (pictures[0][i] != pictures[way][i] && differ++ < 5)
                    ADD_FAILURE() << "pixel " << i % W << "," << i / W << " one thread " << std::hex << pictures[0][i]
                                  << (way == 1 ? " helpers " : " general ") << pictures[way][i];
            EXPECT_EQ(differ, 0) << (way == 1 ? "against the helpers" : "against the general path");
        }
        int changed = 0;
        for (uint32_t p : pictures[0]) changed += p != background;
        EXPECT_GT(changed, 40000);
    }
    dev.SetTexture(0, nullptr);
    dev.ReleaseTexture(tex);
}

// Lists of small corner quads (particles) on one thread, where a small quad's texels are worked out once for every
// quad that samples the same and blended from there, must give the general path's pictures: under the blends and
// stages particles use and under those the path leaves to the rectangle fill (linear filtering, a texture border,
// a stage passing the texel on, whose white quads sampling runs of texels are copied, a blend of its own), with
// quads of many sub-pixel sizes (more than the path keeps texels for) and of few (as a particle's corners give),
// mirrored, without area, past the target's edges, some large among them, some drawn twice in a place, crowded
// into the top rows; with a texture of one colour whose texels many shapes share; and a texture changed between two
// draws shows in the second.
TEST(SmallCornerQuads, OneThreadDrawsWhatTheGeneralPathDraws) {
    constexpr int W = 512, H = 400;
    struct Case {
        const char* name;
        State state;
        int count;
        float smallest, largest; // half the quads' sizes, pixels
        bool centred;            // about whole pixels, as particles are, else anywhere
        float rows = 1.0f;       // the share of the target's rows, from the top, that the quads are spread over
    };
    const uint32_t normal[] = {1, BLEND_SRCALPHA, BLEND_INVSRCALPHA};
    auto state = [&](const uint32_t* blend, uint32_t filter, uint32_t address, uint32_t op) {
        return State{"", blend[0], blend[1], blend[2], filter, address, op, op, true};
    };
    const uint32_t additive[] = {1, BLEND_SRCALPHA, BLEND_ONE}, copy[] = {0, BLEND_ONE, BLEND_ZERO};
    const uint32_t premultiplied[] = {1, BLEND_ONE, BLEND_INVSRCALPHA};
    const Case cases[] = {
        {"normal, many sizes", state(normal, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE), 20000, 0.2f, 4.2f, false},
        {"normal, particles", state(normal, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE), 20000, 1.6f, 3.2f, true},
        {"normal, short list", state(normal, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE), 600, 0.5f, 3.5f, true},
        {"additive", state(additive, TEXF_POINT, TADDRESS_CLAMP, TOP_MODULATE), 8000, 1.0f, 3.5f, false},
        {"copy", state(copy, TEXF_POINT, TADDRESS_MIRROR, TOP_MODULATE), 8000, 0.5f, 4.5f, true},
        {"texel passed on", state(normal, TEXF_POINT, TADDRESS_WRAP, TOP_SELECTARG1), 8000, 0.3f, 6.0f, false},
        {"texel border", state(normal, TEXF_POINT, TADDRESS_BORDER, TOP_MODULATE), 4000, 0.5f, 4.0f, false},
        {"linear", state(normal, TEXF_LINEAR, TADDRESS_WRAP, TOP_MODULATE), 4000, 0.5f, 4.0f, true},
        {"premultiplied", state(premultiplied, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE), 4000, 0.5f, 4.0f, true},
        // Far more quads in the first band of rows than an even share (the list kept for a band grows).
        {"crowded into the top rows", state(normal, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE), 20000, 1.6f, 3.2f, true, 0.25f},
    };
    Device dev{nullptr, W, H};
    dev.SetRenderState(RS_CULLMODE, CULL_NONE);
    dev.SetRenderState(RS_LIGHTING, 0);
    dev.SetRenderState(RS_ZENABLE, 0);
    // A disk whose every texel differs from its neighbours, so that a texel taken from the wrong place shows (or,
    // plain, a white one as the particle shapes are).
    Texture* tex = dev.CreateTexture(64, 64, FMT_A8R8G8B8, false);
    auto paint = [&](uint32_t salt, bool plain = false) {
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                const float d = std::hypot(x + 0.5f - 32, y + 0.5f - 32);
                const uint32_t a = (uint32_t)std::lround(std::clamp((32 - d) / 6, 0.0f, 1.0f) * 255);
                const uint32_t rgb = plain ? 0xFFFFFF : ((uint32_t)(x * 4) ^ salt) << 16 | (uint32_t)(y * 4) << 8 | salt;
                tex->level0->pixels[(size_t)y * tex->level0->pitch + x] = a << 24 | rgb;
            }
    };
    paint(0x80);
    ViewTarget(dev, W, H);
    auto pixels = [&] { return TargetPixels(dev, W, H); };
    const uint32_t background = 0x80406080;
    // The quads drawn on one thread on the quick paths (0) and on the general path (1).
    auto draw = [&](const std::vector<CornerQuad>& quads, int way) {
        Platform_SetHelpers(way != 0);
        dev.SetQuickPaths(way == 0);
        dev.Clear(CLEAR_TARGET, background, 1, 0);
        dev.DrawCornerQuads(quads.data(), (int)quads.size());
        Platform_SetHelpers(true);
        dev.SetQuickPaths(true);
        return pixels();
    };
    auto expectSame = [&](const std::vector<uint32_t>& one, const std::vector<uint32_t>& general) {
        int differ = 0, changed = 0;
        for (size_t i = 0; i < one.size(); i++) {
            changed += one[i] != background;
            if (one[i] != general[i] && differ++ < 5)
                ADD_FAILURE() << "pixel " << i % W << "," << i / W << " one thread " << std::hex << one[i] << " general " << general[i];
        }
        EXPECT_EQ(differ, 0);
        return changed;
    };
    const uint32_t colours[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xE62080FF, 0x7FFF8020, 0x00FFFFFF, 0xFF102030, 0x40C0C0C0};
    uint32_t seed = 83;
    std::vector<CornerQuad> quads;
    // The quads of a case drawn both ways.
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(seed++);
        std::uniform_real_distribution<float> pos(-8.0f, (float)W + 8.0f), posY(-8.0f, (float)H * c.rows + 8.0f), half(c.smallest, c.largest);
        std::uniform_int_distribution<int> pick(0, 31);
        quads.clear();
        for (int q = 0; q < c.count; q++) {
            float x = pos(rng), y = posY(rng), hx = half(rng), hy = pick(rng) < 24 ? hx : half(rng);
            if (c.centred) x = std::trunc(x), y = std::trunc(y);
            const int shape = pick(rng);
            if (shape == 0) hx = hy = 10.5f; // large: the rectangle fill's
            if (shape == 1) hx = -hx;        // mirrored
            if (shape == 2) x = std::round(x * 2) / 2, hx = std::round(hx * 2) / 2 + 0.5f; // edges on half pixels
            if (shape == 3) (pick(rng) < 16 ? hx : hy) = 0; // no area
            quads.push_back({x - hx, y - hy, x + hx, y + hy, 0.5f, colours[pick(rng) % 7]});
        }
        for (int q = 0; q + 1 < c.count; q += 9) quads[q + 1] = {quads[q].x0, quads[q].y0, quads[q].x1, quads[q].y1, 0.5f, 0xC0FF0000};
        ApplyState(dev, tex, c.state);
        EXPECT_GT(expectSame(draw(quads, 0), draw(quads, 1)), std::min(c.count * 3, 40000));
    };
    for (const Case& c : cases) check(c);
    // A disk of one colour, as the particle shapes are: quads of other sizes and offsets that sample other texels
    // often get the same ones, and share them; white quads of a stage passing the texel on still take the
    // rectangle fill where their columns follow one another, whichever quads' texels they share. Lists whose
    // length leaves quads past the last group of sixteen.
    paint(0, true);
    const Case plain[] = {
        {"plain disk, particles", state(normal, TEXF_POINT, TADDRESS_WRAP, TOP_MODULATE), 20007, 1.6f, 3.2f, true},
        {"plain disk, many sizes", state(normal, TEXF_POINT, TADDRESS_CLAMP, TOP_MODULATE), 8015, 0.2f, 4.2f, false},
        {"plain disk, texel passed on", state(normal, TEXF_POINT, TADDRESS_WRAP, TOP_SELECTARG1), 8001, 0.3f, 4.0f, true},
    };
    for (const Case& c : plain) check(c);
    paint(0x80);
    // The texture changed between two draws of the same quads.
    ApplyState(dev, tex, cases[1].state);
    draw(quads, 0);
    paint(0x3C);
    expectSame(draw(quads, 0), draw(quads, 1));
    dev.SetTexture(0, nullptr);
    dev.ReleaseTexture(tex);
}
