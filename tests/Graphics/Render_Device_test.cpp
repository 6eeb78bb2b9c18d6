// The software device's pixel rules, exercised with screen-space vertices (pixel centres on integers).
#include "Render_TestVertex.h"
#include "os/Render_Device.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>

using namespace rdev;

namespace {

class DeviceTest : public ::testing::Test {
protected:
    Device dev{nullptr, 16, 16};
    void SetUp() override {
        dev.SetFVF(kFVF);
        dev.SetRenderState(RS_CULLMODE, CULL_NONE);
        dev.SetRenderState(RS_LIGHTING, 0);
        dev.SetRenderState(RS_ZENABLE, 0);
        // Texture times vertex colour for colour and alpha, as the engine sets the stage.
        dev.SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
        dev.SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        dev.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
        dev.SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
        dev.SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
        dev.SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
        dev.Clear(CLEAR_TARGET, 0, 1.0f, 0);
    }
    uint32_t At(int x, int y) {
        Surface* s = dev.GetBackBuffer();
        uint32_t p = s->pixels[(size_t)y * s->pitch + x];
        Device::Release(s);
        return p;
    }
    std::string Picture(int w, int h) {
        std::string s;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) s += At(x, y) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    void Draw(int kind, std::vector<TV> v) {
        int prims = kind == PT_POINTLIST ? (int)v.size() : kind == PT_LINELIST ? (int)v.size() / 2 : kind == PT_LINESTRIP ? (int)v.size() - 1
                  : kind == PT_TRIANGLELIST ? (int)v.size() / 3 : (int)v.size() - 2;
        dev.DrawPrimitiveUP(kind, prims, v.data(), sizeof(TV));
    }
    static TV P(float x, float y, uint32_t c = 0xFFFFFFFF, float u = 0, float v = 0) { return {x, y, 0, 1, c, u, v}; }
    Texture* MakeTexture(int w, int h, const std::vector<uint32_t>& px) {
        Texture* t = dev.CreateTexture(w, h, FMT_A8R8G8B8, false);
        for (int y = 0; y < h; y++) std::memcpy(t->level0->pixels + (size_t)y * t->level0->pitch, px.data() + (size_t)y * w, (size_t)w * 4);
        return t;
    }
    // A quad as two triangles: (x0, y0)-(x1, y1) with texture coordinates (u0, v0)-(u1, v1).
    void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t c = 0xFFFFFFFF) {
        Draw(PT_TRIANGLELIST, {P(x0, y0, c, u0, v0), P(x1, y0, c, u1, v0), P(x1, y1, c, u1, v1), P(x1, y1, c, u1, v1),
                               P(x0, y1, c, u0, v1), P(x0, y0, c, u0, v0)});
    }
};
} // namespace

TEST_F(DeviceTest, PointCoversThePixelWhoseCentreLiesInItsSquare) {
    struct Case {
        float x, y;
        int px, py;
    } cases[] = {{2.0f, 3.0f, 2, 3}, {2.5f, 3.5f, 2, 3}, {2.49f, 3.49f, 2, 3}, {2.51f, 3.51f, 3, 4}, {0.0f, 0.0f, 0, 0}, {1.999f, 0.7f, 2, 1}};
    for (const Case& c : cases) {
        dev.Clear(CLEAR_TARGET, 0, 1, 0);
        Draw(PT_POINTLIST, {P(c.x, c.y, 0xFF112233)});
        EXPECT_EQ(At(c.px, c.py), 0xFF112233u) << c.x << "," << c.y;
        int lit = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) lit += At(x, y) != 0;
        EXPECT_EQ(lit, 1) << c.x << "," << c.y;
    }
    Draw(PT_POINTLIST, {P(-0.6f, 3.0f), P(16.5f, 3.0f)}); // outside the target: nothing, no crash
}

TEST_F(DeviceTest, PointAlphaSurvivesUnchangedForEveryAlpha) {
    for (uint32_t blend : {0u, 1u}) {
        dev.SetRenderState(RS_ALPHABLENDENABLE, blend);
        dev.SetRenderState(RS_SRCBLEND, BLEND_ONE);
        dev.SetRenderState(RS_DESTBLEND, BLEND_ZERO);
        for (uint32_t a = 0; a < 256; a++) {
            uint32_t c = a << 24 | 0x00A1B2C3u;
            Draw(PT_POINTLIST, {P(5, 6, c)});
            ASSERT_EQ(At(5, 6), c) << "alpha " << a;
        }
    }
}

TEST_F(DeviceTest, TrianglesFollowTheTopLeftRule) {
    // Eight triangles around a shared centre, all corners on pixel centres: with additive blending every pixel
    // inside is written exactly once, the shared edges included.
    dev.SetRenderState(RS_ALPHABLENDENABLE, 1);
    dev.SetRenderState(RS_SRCBLEND, BLEND_ONE);
    dev.SetRenderState(RS_DESTBLEND, BLEND_ONE);
    const float ring[9][2] = {{2, 2}, {8, 2}, {14, 2}, {14, 8}, {14, 14}, {8, 14}, {2, 14}, {2, 8}, {2, 2}};
    std::vector<TV> v;
    for (int i = 0; i < 8; i++) {
        v.push_back(P(8, 8, 0x01010101));
        v.push_back(P(ring[i][0], ring[i][1], 0x01010101));
        v.push_back(P(ring[i + 1][0], ring[i + 1][1], 0x01010101));
    }
    Draw(PT_TRIANGLELIST, v);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            bool inside = x >= 2 && x < 14 && y >= 2 && y < 14;
            EXPECT_EQ(At(x, y), inside ? 0x01010101u : 0u) << x << "," << y;
        }
}

TEST_F(DeviceTest, QuadsCoverPixelCentresInsideHalfOpenBounds) {
    struct Case {
        float x0, y0, x1, y1;
        const char* picture;
    } cases[] = {
        {0.5f, 0.5f, 3.5f, 2.5f, "......\n.###..\n.###..\n......\n"},
        {0.0f, 0.0f, 3.0f, 2.0f, "###...\n###...\n......\n......\n"},
        {0.6f, 0.4f, 2.4f, 2.6f, "......\n.##...\n.##...\n......\n"},
        {3.0f, 2.0f, 0.0f, 0.0f, "###...\n###...\n......\n......\n"}, // reversed corners
    };
    for (const Case& c : cases) {
        dev.Clear(CLEAR_TARGET, 0, 1, 0);
        Quad(c.x0, c.y0, c.x1, c.y1, 0, 0, 1, 1);
        EXPECT_EQ(Picture(6, 4), c.picture) << c.x0 << "," << c.y0;
        // The same quad as a strip (not the rectangle path) covers the same pixels.
        dev.Clear(CLEAR_TARGET, 0, 1, 0);
        Draw(PT_TRIANGLESTRIP, {P(c.x0, c.y0), P(c.x1, c.y0), P(c.x0, c.y1), P(c.x1, c.y1)});
        EXPECT_EQ(Picture(6, 4), c.picture) << "strip " << c.x0 << "," << c.y0;
    }
}

TEST_F(DeviceTest, LinesLightThePixelsWhoseDiamondTheyLeave) {
    // Pixel centres lie at whole coordinates; a pixel is lit when the line leaves the diamond round its centre.
    // A line along the boundary of two rows belongs to the upper one, along that of two columns to the left one.
    struct Case {
        float x0, y0, x1, y1;
        const char* picture;
    } cases[] = {
        {0.5f, 0.5f, 4.5f, 0.5f, ".####.\n......\n......\n......\n"},
        {4.5f, 0.5f, 0.5f, 0.5f, ".####.\n......\n......\n......\n"}, // drawn backwards: the same pixels
        {1.5f, 0.5f, 1.5f, 3.5f, "......\n.#....\n.#....\n.#....\n"},
        {0.5f, 0.5f, 3.5f, 3.5f, "......\n.#....\n..#...\n...#..\n"},
        {0.5f, 0.5f, 0.5f, 0.5f, "......\n......\n......\n......\n"}, // zero length: nothing
        {0.5f, 0.5f, 6.5f, 2.5f, "......\n.###..\n....##\n......\n"},
        {1.0f, 1.0f, 4.0f, 1.0f, "......\n.###..\n......\n......\n"}, // centre to centre: the first, not the last
        {1.1f, 1.0f, 1.2f, 1.1f, "......\n......\n......\n......\n"}, // inside one diamond: never leaves it
    };
    for (const Case& c : cases) {
        dev.Clear(CLEAR_TARGET, 0, 1, 0);
        Draw(PT_LINELIST, {P(c.x0, c.y0), P(c.x1, c.y1)});
        EXPECT_EQ(Picture(6, 4), c.picture) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
}

TEST_F(DeviceTest, PointSamplingMapsTexelCentresOneToOneAndWrapsOrClamps) {
    std::vector<uint32_t> px = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    Texture* t = MakeTexture(2, 2, px);
    dev.SetTexture(0, t);
    Quad(0, 0, 2, 2, 0, 0, 1, 1);
    EXPECT_EQ(At(0, 0), 0xFF000001u);
    EXPECT_EQ(At(1, 0), 0xFF000002u);
    EXPECT_EQ(At(0, 1), 0xFF000003u);
    EXPECT_EQ(At(1, 1), 0xFF000004u);
    // u from -1 to 1 over four pixels: wrap repeats the texture, clamp repeats the edge texel.
    struct Case {
        uint32_t mode;
        uint32_t row[4];
    } cases[] = {{TADDRESS_WRAP, {1, 2, 1, 2}}, {TADDRESS_CLAMP, {1, 1, 1, 2}}, {TADDRESS_MIRROR, {2, 1, 1, 2}}};
    for (const Case& c : cases) {
        dev.SetSamplerState(0, SAMP_ADDRESSU, c.mode);
        dev.Clear(CLEAR_TARGET, 0, 1, 0);
        Quad(0, 0, 4, 1, -1, 0, 1, 0.5f);
        for (int x = 0; x < 4; x++) EXPECT_EQ(At(x, 0), 0xFF000000u | c.row[x]) << "mode " << c.mode << " x " << x;
    }
    dev.SetTexture(0, nullptr);
    dev.ReleaseTexture(t);
}

TEST_F(DeviceTest, LinearSamplingInterpolatesBetweenTexelCentres) {
    Texture* t = MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
    dev.SetTexture(0, t);
    dev.SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    dev.SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    struct Case {
        uint32_t mode;
        int blue[4];
    } cases[] = {{TADDRESS_CLAMP, {0, 64, 191, 255}}, {TADDRESS_WRAP, {64, 64, 191, 191}}};
    for (const Case& c : cases) {
        dev.SetSamplerState(0, SAMP_ADDRESSU, c.mode);
        dev.SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
        for (int strip = 0; strip < 2; strip++) {
            dev.Clear(CLEAR_TARGET, 0, 1, 0);
            // Half a pixel up and left, so that texel centres line up with pixel centres.
            if (strip) Draw(PT_TRIANGLESTRIP, {P(-0.5f, -0.5f, ~0u, 0, 0), P(3.5f, -0.5f, ~0u, 1, 0), P(-0.5f, 0.5f, ~0u, 0, 1), P(3.5f, 0.5f, ~0u, 1, 1)});
            else Quad(-0.5f, -0.5f, 3.5f, 0.5f, 0, 0, 1, 1);
            for (int x = 0; x < 4; x++) EXPECT_EQ((int)(At(x, 0) & 255), c.blue[x]) << "mode " << c.mode << " strip " << strip << " x " << x;
        }
    }
    // A one-to-one mapping gives the texels exactly under linear filtering too.
    dev.Clear(CLEAR_TARGET, 0, 1, 0);
    Quad(2.5f, 2.5f, 4.5f, 3.5f, 0, 0, 1, 1);
    EXPECT_EQ(At(3, 3), 0xFF000000u);
    EXPECT_EQ(At(4, 3), 0xFFFFFFFFu);
    dev.SetTexture(0, nullptr);
    dev.ReleaseTexture(t);
}

TEST_F(DeviceTest, TextureIsModulatedByTheVertexColour) {
    Texture* t = MakeTexture(1, 1, {0x80FF8040});
    dev.SetTexture(0, t);
    Quad(0, 0, 2, 2, 0, 0, 1, 1, 0x80808080);
    // Each channel: round(t * c / 255).
    EXPECT_EQ(At(0, 0), 0x40804020u);
    EXPECT_EQ(At(1, 1), 0x40804020u);
    dev.SetTexture(0, nullptr);
    dev.ReleaseTexture(t);
}

TEST_F(DeviceTest, BlendFactorPairs) {
    const uint32_t D = 0xFF2040C0, S = 0x80FF8000;
    struct Case {
        uint32_t src, dst;
        uint32_t expect;
    } cases[] = {
        {BLEND_ZERO, BLEND_ZERO, 0x00000000},            // clear, alpha included
        {BLEND_ONE, BLEND_ZERO, S},                       // copy
        {BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0xBF906060},  // normal: a = round(128*128/255 + 255*127/255)
        {BLEND_SRCALPHA, BLEND_ONE, 0xFFA080C0},          // additive, saturating
        {BLEND_SRCALPHA, BLEND_INVSRCCOLOR, 0xBF8060C0},  // max
        {BLEND_ZERO, BLEND_INVSRCCOLOR, 0x7F0020C0},      // subtract
        {BLEND_DESTCOLOR, BLEND_ZERO, 0x80202000},        // multiply
        {BLEND_ONE, BLEND_ONE, 0xFFFFC0C0},
        {BLEND_INVDESTALPHA, BLEND_DESTALPHA, D},
        {BLEND_SRCALPHASAT, BLEND_ONE, 0xFF2040C0},
    };
    dev.SetRenderState(RS_ALPHABLENDENABLE, 1);
    for (const Case& c : cases) {
        dev.SetRenderState(RS_SRCBLEND, c.src);
        dev.SetRenderState(RS_DESTBLEND, c.dst);
        dev.Clear(CLEAR_TARGET, D, 1, 0);
        Draw(PT_POINTLIST, {P(1, 1, S)});
        Quad(3, 3, 11, 5, 0, 0, 1, 1, S); // the rectangle path
        EXPECT_EQ(At(1, 1), c.expect) << std::hex << "pair " << c.src << "," << c.dst << " got " << At(1, 1);
        for (int x = 3; x < 11; x++) EXPECT_EQ(At(x, 4), c.expect) << "rect pair " << c.src << "," << c.dst;
    }
    // Separate alpha factors apply to alpha only.
    dev.SetRenderState(RS_SRCBLEND, BLEND_ONE);
    dev.SetRenderState(RS_DESTBLEND, BLEND_ZERO);
    dev.SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
    dev.SetRenderState(RS_SRCBLENDALPHA, BLEND_ZERO);
    dev.SetRenderState(RS_DESTBLENDALPHA, BLEND_ONE);
    dev.Clear(CLEAR_TARGET, D, 1, 0);
    Draw(PT_POINTLIST, {P(1, 1, S)});
    EXPECT_EQ(At(1, 1), 0xFFFF8000u);
}

TEST_F(DeviceTest, SourceAlphaSpanMatchesTheFormulaForEveryAlpha) {
    // The vector span and the scalar definition agree: round((s * a + d * (255 - a)) / 255) per channel.
    std::vector<uint32_t> src(256 * 3), dst(256 * 3), want(256 * 3);
    for (int i = 0; i < 256 * 3; i++) {
        uint32_t a = (uint32_t)i & 255, s = a << 24 | (uint32_t)(i * 37 & 255) << 16 | (uint32_t)(i * 11 & 255) << 8 | (uint32_t)(255 - a);
        uint32_t d = (uint32_t)(i * 53 & 255) << 24 | (uint32_t)(i * 7 & 255) << 16 | 0x00FF00u | (uint32_t)(i & 255);
        src[i] = s;
        dst[i] = d;
        uint32_t out = 0;
        for (int sh = 0; sh < 32; sh += 8) {
            uint32_t t = ((s >> sh) & 255) * a + ((d >> sh) & 255) * (255 - a);
            out |= ((t + 127) / 255) << sh;
        }
        want[i] = out;
    }
    std::vector<uint32_t> start = dst;
    BlendSrcAlphaSpan(dst.data() + 1, src.data() + 1, 256 * 3 - 1); // unaligned, with a tail
    for (int i = 1; i < 256 * 3; i++) ASSERT_EQ(dst[i], want[i]) << i;
    // Every vector width this processor runs gives the same pixels, whole-register runs of equal alpha too.
    for (int level = 0; level < BlendSrcAlphaSpanWidths(); level++) {
        std::vector<uint32_t> d = start;
        BlendSrcAlphaSpanWidth(level, d.data() + 1, src.data() + 1, 256 * 3 - 1);
        for (int i = 1; i < 256 * 3; i++) ASSERT_EQ(d[i], want[i]) << "width " << level << " pixel " << i;
        std::vector<uint32_t> opaque(40, 0xFF123456u), clear(40, 0x00ABCDEFu), under(40, 0x80808080u);
        BlendSrcAlphaSpanWidth(level, under.data(), opaque.data(), 40);
        EXPECT_EQ(under, opaque);
        std::vector<uint32_t> kept(40, 0x80808080u);
        BlendSrcAlphaSpanWidth(level, kept.data(), clear.data(), 40);
        EXPECT_EQ(kept, std::vector<uint32_t>(40, 0x80808080u));
        // Short spans (the ends of a shaded draw's spans), of mixed alphas and of opaque ones beside clear
        // ones: their pixels blended, and none past either end touched.
        for (int from : {1, 250, 255, 256})
            for (int n = 1; n <= 40; n++) {
                std::vector<uint32_t> e = start;
                BlendSrcAlphaSpanWidth(level, e.data() + from, src.data() + from, n);
                for (int i = 0; i < 256 * 3; i++)
                    ASSERT_EQ(e[i], i >= from && i < from + n ? want[i] : start[i])
                        << "width " << level << " from " << from << " n " << n << " pixel " << i;
            }
    }
}

TEST_F(DeviceTest, ColourWriteMaskAlphaTestAndDepthTest) {
    dev.Clear(CLEAR_TARGET, 0x11223344, 1, 0);
    dev.SetRenderState(RS_COLORWRITEENABLE, 8 | 1); // alpha and red
    Draw(PT_POINTLIST, {P(0, 0, 0xAABBCCDD)});
    EXPECT_EQ(At(0, 0), 0xAABB3344u);
    dev.SetRenderState(RS_COLORWRITEENABLE, 15);

    dev.SetRenderState(RS_ALPHATESTENABLE, 1);
    dev.SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
    dev.SetRenderState(RS_ALPHAREF, 0x80);
    Draw(PT_POINTLIST, {P(1, 0, 0x80FFFFFF), P(2, 0, 0x81FFFFFF)});
    EXPECT_EQ(At(1, 0), 0x11223344u);
    EXPECT_EQ(At(2, 0), 0x81FFFFFFu);
    dev.SetRenderState(RS_ALPHATESTENABLE, 0);

    dev.SetRenderState(RS_ZENABLE, 1);
    dev.SetRenderState(RS_ZFUNC, CMP_LESS);
    dev.Clear(CLEAR_ZBUFFER, 0, 0.5f, 0);
    TV nearV = P(3, 0, 0xFF0000FF), farV = P(4, 0, 0xFF00FF00);
    nearV.z = 0.25f;
    farV.z = 0.75f;
    Draw(PT_POINTLIST, {nearV, farV});
    EXPECT_EQ(At(3, 0), 0xFF0000FFu);
    EXPECT_EQ(At(4, 0), 0x11223344u);
}

TEST_F(DeviceTest, StretchRectAndClearRespectTheViewport) {
    dev.SetViewport(Viewport{2, 2, 3, 3, 0, 1});
    dev.Clear(CLEAR_TARGET, 0xFFFFFFFF, 1, 0);
    EXPECT_EQ(Picture(6, 6), "......\n......\n..###.\n..###.\n..###.\n......\n");
    Surface* a = dev.CreateRenderTarget(2, 2);
    Surface* b = dev.CreateRenderTarget(4, 4);
    a->pixels[0] = 0xFF0000FF;
    a->pixels[1] = 0xFF0000FF;
    a->pixels[a->pitch] = 0xFF0000FF;
    a->pixels[a->pitch + 1] = 0xFF0000FF;
    int sr[4] = {0, 0, 2, 2}, dr[4] = {0, 0, 4, 4}, bad[4] = {0, 0, 5, 5};
    EXPECT_TRUE(dev.StretchRect(a, sr, b, dr, true));
    EXPECT_EQ(b->pixels[3 * b->pitch + 3], 0xFF0000FFu);
    EXPECT_FALSE(dev.StretchRect(a, sr, b, bad, true));
    Device::Release(a);
    Device::Release(b);
}

TEST_F(DeviceTest, StencilMasksLaterDrawing) {
    dev.Clear(CLEAR_STENCIL, 0, 1, 0);
    dev.SetRenderState(RS_STENCILENABLE, 1);
    dev.SetRenderState(RS_STENCILFUNC, CMP_ALWAYS);
    dev.SetRenderState(RS_STENCILPASS, 3); // replace
    dev.SetRenderState(RS_STENCILREF, 1);
    dev.SetRenderState(RS_COLORWRITEENABLE, 0);
    Quad(1.5f, 1.5f, 3.5f, 3.5f, 0, 0, 1, 1); // marks pixels 2..3
    dev.SetRenderState(RS_COLORWRITEENABLE, 15);
    dev.SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
    dev.SetRenderState(RS_STENCILPASS, 1);
    Quad(-0.5f, -0.5f, 5.5f, 5.5f, 0, 0, 1, 1);
    EXPECT_EQ(Picture(6, 6), "......\n......\n..##..\n..##..\n......\n......\n");
    dev.SetRenderState(RS_STENCILENABLE, 0);
}

// A depth-stencil surface holds no memory until a draw or a partial clear uses it, and then behaves as one made
// cleared to depth 1 and stencil 0 (a new render target's, the back buffer's after a reset), or to the values of
// a whole clear given meanwhile.
TEST_F(DeviceTest, DepthStencilBuffersAreMadeOnFirstUseWithTheirClearedValues) {
    struct Case {
        const char* name;
        int clear;    // 0 none, 1 whole depth clear to 0.5, 2 partial clear (viewport 0..8) to 0.5, 3 both
        float z;      // the drawn point's depth, tested LESS against the buffer
        bool passes;  // whether the point is drawn
    };
    const Case cases[] = {{"fresh buffer, nearer than 1", 0, 0.75f, true},
                          {"fresh buffer, at 1", 0, 1.0f, false},
                          {"whole clear pending, farther than 0.5", 1, 0.75f, false},
                          {"partial clear written, farther than 0.5", 2, 0.75f, false},
                          {"partial clear of the value pending, farther than 0.5", 3, 0.75f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DepthSurface* d = dev.CreateDepthStencil(16, 16);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->z.empty() && d->stencil.empty()); // nothing made yet
        DepthSurface* old = dev.GetDepthStencil();
        dev.SetDepthStencil(d);
        dev.Clear(CLEAR_TARGET, 0, 1, 0);
        if (c.clear == 1 || c.clear == 3) dev.Clear(CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 0.5f, 0);
        if (c.clear >= 2) {
            // As a frame drawn in part clears: only its part. A part of what a whole clear left waiting makes
            // nothing; another value does.
            dev.SetViewport(Viewport{0, 0, 8, 16, 0, 1});
            dev.Clear(CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 0.5f, 0);
            dev.SetViewport(Viewport{0, 0, 16, 16, 0, 1});
            EXPECT_EQ(d->z.size(), c.clear == 2 ? 256u : 0u);
            EXPECT_EQ(d->stencil.size(), c.clear == 2 ? 256u : 0u);
        } else {
            EXPECT_TRUE(d->z.empty());
        }
        dev.SetRenderState(RS_ZENABLE, 1);
        dev.SetRenderState(RS_ZFUNC, CMP_LESS);
        dev.SetRenderState(RS_STENCILENABLE, 1);
        dev.SetRenderState(RS_STENCILFUNC, CMP_EQUAL); // the fresh stencil is 0 everywhere
        dev.SetRenderState(RS_STENCILREF, 0);
        TV v = P(3, 3, 0xFF00FF00);
        v.z = c.z;
        Draw(PT_POINTLIST, {v});
        EXPECT_EQ(At(3, 3), c.passes ? 0xFF00FF00u : 0u);
        ASSERT_EQ(d->z.size(), 256u);
        EXPECT_EQ(d->stencil[0], 0);
        EXPECT_EQ(d->z[15 * 16 + 15], c.clear == 0 || c.clear == 2 ? 1.0f : 0.5f);
        EXPECT_EQ(d->z[0], c.clear == 0 ? 1.0f : 0.5f);
        dev.SetRenderState(RS_STENCILENABLE, 0);
        dev.SetRenderState(RS_ZENABLE, 0);
        dev.SetDepthStencil(old);
        Device::Release(old);
        Device::Release(d);
    }
}

namespace {
struct LV { // untransformed vertex with a normal
    float x, y, z, nx, ny, nz;
    uint32_t c;
};
} // namespace

TEST_F(DeviceTest, FogAndLightingOfTransformedVertices) {
    // Identity transforms: clip space is the input; a quad over the whole 16 x 16 target at depth z.
    auto quad = [&](float z, float nz, uint32_t c) {
        LV v[6] = {{-1, 1, z, 0, 0, nz, c}, {1, 1, z, 0, 0, nz, c}, {1, -1, z, 0, 0, nz, c},
                   {1, -1, z, 0, 0, nz, c}, {-1, -1, z, 0, 0, nz, c}, {-1, 1, z, 0, 0, nz, c}};
        dev.SetFVF(FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE);
        dev.DrawPrimitiveUP(PT_TRIANGLELIST, 2, v, sizeof(LV));
    };
    // Linear table fog from 0 to 1 on the screen depth: half fogged at 0.5.
    dev.SetRenderState(RS_FOGENABLE, 1);
    dev.SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
    dev.SetRenderState(RS_FOGCOLOR, 0xFF0000FF);
    float start = 0.0f, end = 1.0f;
    uint32_t bits;
    std::memcpy(&bits, &start, 4);
    dev.SetRenderState(RS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    dev.SetRenderState(RS_FOGEND, bits);
    quad(0.5f, -1, 0xFFFF0000);
    EXPECT_EQ(At(8, 8), 0xFF80007Fu); // fog weight 128 of 255
    dev.SetRenderState(RS_FOGENABLE, 0);

    // A directional light along +z lights a face whose normal points at it, and not one facing away.
    Light l;
    l.type = 3;
    l.direction[2] = 1;
    dev.SetLight(0, l);
    dev.LightEnable(0, true);
    dev.SetRenderState(RS_LIGHTING, 1);
    quad(0.5f, -1, 0xFF00FF00);
    EXPECT_EQ(At(8, 8), 0xFF00FF00u);
    quad(0.5f, 1, 0xFF00FF00);
    EXPECT_EQ(At(8, 8), 0xFF000000u);
    dev.SetRenderState(RS_AMBIENT, 0xFF404040);
    dev.SetRenderState(RS_AMBIENTMATERIALSOURCE, 1); // ambient from the vertex colour
    quad(0.5f, 1, 0xFF00FF00);
    EXPECT_EQ(At(8, 8), 0xFF004000u);
    dev.SetRenderState(RS_LIGHTING, 0);

    // Geometry behind the near plane is clipped away, not wrapped around.
    quad(-0.5f, -1, 0xFFFFFFFF);
    EXPECT_EQ(At(8, 8), 0xFF004000u);
}

TEST_F(DeviceTest, ScatteredPointsDrawTheSameOnTheSinglePixelPathAndThroughTheTests) {
    // A projection of the 16 x 16 target with the engine's half-pixel shift, points at fractional positions
    // (some outside), mixed colours and alphas. The same points once on the plain path and once with an alpha
    // test that passes everything (the general pixel path) must leave identical pixels.
    struct PV {
        float x, y, z;
        uint32_t c;
    };
    std::vector<PV> pts;
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 600; i++) {
        float x = (float)(next() >> 16 & 0x3FFF) / 16384.0f * 20.0f - 2.0f;
        float y = (float)(next() >> 16 & 0x3FFF) / 16384.0f * 20.0f - 2.0f;
        pts.push_back({x, y, 0.0f, next()});
    }
    float ident[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float proj[16] = {2.0f / 16, 0, 0, 0, 0, -2.0f / 16, 0, 0, 0, 0, 1, 0, -1 - 1.0f / 16, 1 + 1.0f / 16, 0.5f, 1};
    dev.SetTransform(TS_WORLD, ident);
    dev.SetTransform(TS_VIEW, ident);
    dev.SetTransform(TS_PROJECTION, proj);
    struct Mode {
        uint32_t blend, src, dst, mask;
    } modes[] = {{0, BLEND_ONE, BLEND_ZERO, 15}, {1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 15},
                 {1, BLEND_DESTCOLOR, BLEND_INVSRCALPHA, 15}, {1, BLEND_ZERO, BLEND_ZERO, 15}, {1, BLEND_SRCALPHA, BLEND_ONE, 9}};
    for (const Mode& m : modes) {
        dev.SetRenderState(RS_ALPHABLENDENABLE, m.blend);
        dev.SetRenderState(RS_SRCBLEND, m.src);
        dev.SetRenderState(RS_DESTBLEND, m.dst);
        dev.SetRenderState(RS_COLORWRITEENABLE, m.mask);
        std::vector<uint32_t> pictures[2];
        for (int general = 0; general < 2; general++) {
            dev.SetRenderState(RS_COLORWRITEENABLE, 15);
            dev.Clear(CLEAR_TARGET, 0x80336699, 1, 0);
            dev.SetRenderState(RS_COLORWRITEENABLE, m.mask);
            dev.SetRenderState(RS_ALPHATESTENABLE, general);
            dev.SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
            dev.SetRenderState(RS_ALPHAREF, 0);
            dev.SetFVF(FVF_XYZ | FVF_DIFFUSE);
            dev.DrawPrimitiveUP(PT_POINTLIST, (int)pts.size(), pts.data(), sizeof(PV));
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) pictures[general].push_back(At(x, y));
        }
        EXPECT_EQ(pictures[0], pictures[1]) << "blend " << m.src << "," << m.dst << " mask " << m.mask;
        EXPECT_NE(pictures[0], std::vector<uint32_t>(256, 0x80336699u));
    }
    dev.SetRenderState(RS_ALPHATESTENABLE, 0);
    dev.SetRenderState(RS_COLORWRITEENABLE, 15);
}

TEST(DevicePoints, LongListsOnALargeTargetDrawTheSameAsThroughTheTests) {
    // Lists long enough to be written band by band, over a target tall enough to have several bands: each point
    // list drawn once on the single-pixel path and once through the general pixel path (an alpha test that passes
    // everything) must leave the same pixels. Many points share a pixel (so their order counts), some lie outside
    // the viewport, the target or the clip volume, some are not numbers; world-space and screen-space vertices;
    // colours of every alpha, and all opaque (blending then writes most points as they are).
    constexpr int kW = 300, kH = 260;
    Device dev(nullptr, kW, kH);
    dev.SetRenderState(RS_LIGHTING, 0);
    dev.SetRenderState(RS_ZENABLE, 0);
    dev.SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    dev.SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    dev.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    dev.SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    dev.SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    dev.SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    struct WorldV {
        float x, y, z;
        uint32_t c;
    };
    struct ScreenV {
        float x, y, z, rhw;
        uint32_t c;
    };
    std::vector<WorldV> world;
    std::vector<ScreenV> screen;
    uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    const uint32_t colours[] = {0xFF20C040, 0x80FF0000, 0x000000FF, 0xC0102030, 0xFFFFFFFF, 0x01FFFFFF};
    for (int i = 0; i < 20011; i++) {
        // Mostly within a small window (many points per pixel), the rest anywhere around the target; a stretch in
        // groups of eight (as they are worked out together) that share three pixels of their own, so that the
        // order of the writes within a group shows.
        bool crowd = (next() >> 16) % 3 == 0;
        float x = crowd ? 40 + (float)((next() >> 16) % 1024) / 64.0f : (float)((next() >> 16) % 8192) / 8192.0f * (kW + 40) - 20;
        float y = crowd ? 200 + (float)((next() >> 16) % 1024) / 64.0f : (float)((next() >> 16) % 8192) / 8192.0f * (kH + 40) - 20;
        if (i >= 8000 && i < 12000) {
            const int group = (i - 8000) / 8;
            x = 5.0f + (float)(group % 96 * 3 + (int)((next() >> 16) % 3));
            y = 235.0f + (float)(group / 96);
        }
        if (i % 997 == 0) x = std::nanf("");
        if (i % 1009 == 0) y = 1e30f;
        uint32_t c = colours[(next() >> 16) % 6] ^ ((next() >> 8) & 0x00FFFFFF);
        float z = i % 401 == 0 ? 2.0f : 0.25f; // a few beyond the far plane
        world.push_back({x, y, z, c});
        screen.push_back({x - 0.5f, y - 0.5f, 0.25f, 1, c});
    }
    float ident[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A flat projection (w = 1 everywhere), and one whose w varies with x and z.
    const float projections[2][16] = {
        {2.0f / kW, 0, 0, 0, 0, -2.0f / kH, 0, 0, 0, 0, 1, 0, -1 - 1.0f / kW, 1 + 1.0f / kH, 0, 1},
        {2.0f / kW, 0, 0, 0.0005f, 0, -2.0f / kH, 0, 0, 0, 0, 1, 0.5f, -1 - 1.0f / kW, 1 + 1.0f / kH, 0, 0.75f}};
    dev.SetTransform(TS_WORLD, ident);
    dev.SetTransform(TS_VIEW, ident);
    struct Mode {
        uint32_t blend, src, dst, mask;
    } modes[] = {{0, BLEND_ONE, BLEND_ZERO, 15}, {1, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 15},
                 {1, BLEND_SRCALPHA, BLEND_ONE, 15}, {1, BLEND_DESTCOLOR, BLEND_INVSRCALPHA, 7}};
    std::vector<WorldV> opaqueWorld = world;
    std::vector<ScreenV> opaqueScreen = screen;
    for (WorldV& v : opaqueWorld) v.c |= 0xFF000000;
    for (ScreenV& v : opaqueScreen) v.c |= 0xFF000000;
    Viewport full{0, 0, kW, kH, 0, 1}, part{7, 33, 250, 190, 0, 1};
    for (const Viewport& vp : {full, part})
        for (int variant = 0; variant < 8; variant++) // in world or screen space, of every alpha or all opaque, each projection
            for (const Mode& m : modes) {
                const int screenSpace = variant & 1, opaque = (variant >> 1) & 1, projection = variant >> 2;
                if (screenSpace && projection) continue; // screen-space points take no projection
                dev.SetTransform(TS_PROJECTION, projections[projection]);
                const std::vector<WorldV>& worldPoints = opaque ? opaqueWorld : world;
                const std::vector<ScreenV>& screenPoints = opaque ? opaqueScreen : screen;
                std::vector<uint32_t> pictures[2];
                for (int general = 0; general < 2; general++) {
                    dev.SetViewport(full);
                    dev.SetRenderState(RS_COLORWRITEENABLE, 15);
                    dev.Clear(CLEAR_TARGET, 0x80336699, 1, 0);
                    dev.SetViewport(vp);
                    dev.SetRenderState(RS_ALPHABLENDENABLE, m.blend);
                    dev.SetRenderState(RS_SRCBLEND, m.src);
                    dev.SetRenderState(RS_DESTBLEND, m.dst);
                    dev.SetRenderState(RS_COLORWRITEENABLE, m.mask);
                    dev.SetRenderState(RS_ALPHATESTENABLE, general);
                    dev.SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
                    dev.SetRenderState(RS_ALPHAREF, 0);
                    if (screenSpace) {
                        dev.SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
                        dev.DrawPrimitiveUP(PT_POINTLIST, (int)screenPoints.size(), screenPoints.data(), sizeof(ScreenV));
                    } else {
                        dev.SetFVF(FVF_XYZ | FVF_DIFFUSE);
                        dev.DrawPrimitiveUP(PT_POINTLIST, (int)worldPoints.size(), worldPoints.data(), sizeof(WorldV));
                    }
                    Surface* s = dev.GetBackBuffer();
                    for (int y = 0; y < kH; y++) pictures[general].insert(pictures[general].end(), s->pixels + (size_t)y * s->pitch, s->pixels + (size_t)y * s->pitch + kW);
                    Device::Release(s);
                }
                EXPECT_EQ(pictures[0], pictures[1]) << "blend " << m.src << "," << m.dst << " mask " << m.mask << " viewport "
                                                    << vp.x << " screen " << screenSpace << " opaque " << opaque
                                                    << " projection " << projection;
                EXPECT_NE(pictures[0], std::vector<uint32_t>((size_t)kW * kH, 0x80336699u));
            }
}
