// Shaders that colour each pixel with its texel (the engine's plain shader: the texel times the vertex colour, and
// its like): where a span takes a row of texels as it stands the device draws it without running the program, and
// the two triangles of a quad row by row. The pixels must be those the program gives when it runs, bit for bit:
// each case is drawn with the device's quick paths off (the program runs for every span) and on.
#include "Graphics_Fixture.h"
#include "../../bench/Bench_ShaderTexts.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include <cmath>
#include <functional>
#include <map>
#include <random>

namespace {

const char* const kPlainVertex = bench_shaders::kVertex; // the shader benchmarks' own

// The pixel programs: the head every one shares, then its body (a body holding its own main is the whole text
// after the head, with arrays of its own).
std::string PixelText(const char* body) {
    const std::string head = "sampler2D kx_BaseTexture : register(s0);\nfloat4 tint;\n"
                             "struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };\n";
    if (std::string(body).find("main(") != std::string::npos) return head + body;
    return head + "float4 main(PS_INPUT In) : COLOR0 { " + body + " }\n";
}
const char* kTexelTimesColour = "return tex2D(kx_BaseTexture, In.Tex) * In.Colour;";
const char* kColourTimesTexel = "return In.Colour * tex2D(kx_BaseTexture, In.Tex);";
const char* kTexelAlone = "return tex2D(kx_BaseTexture, In.Tex);";
const char* kSwizzledTimesTint = "return tex2D(kx_BaseTexture, In.Tex).bgra * tint;";
const char* kTexelTimesConstants = "return tex2D(kx_BaseTexture, In.Tex) * float4(1.0, 0.5, 0.75, 0.2);";
const char* kTexelTimesColourTwice = "return tex2D(kx_BaseTexture, In.Tex) * In.Colour * 2.0;"; // not of the form

constexpr int kPictureW = 300, kPictureH = 40;     // the picture most cases draw
constexpr int kWideW = 1100, kWideH = 6;    // a picture wider than the device's batch of pixels
constexpr int kBackW = 1200, kBackH = 256; // the backdrop each target starts with

struct PlainCase {
    const char* name;
    const char* body;
    int targetW = 320, targetH = 48;
    bool blend = true, filter = false;
    std::function<void(int texture, int wide)> draw; // with the shader set and the states given
};

class ShaderQuadRoutes : public GraphicsTest {
protected:
    int picture = -1, wide = -1, backdrop = -1, bytes = -1, bands = -1;

    void SetUp() override {
        GraphicsTest::SetUp();
        if (HasFatalFailure()) return;
        std::mt19937 rng(2026);
        // Texels wholly opaque, wholly clear or of any alpha, every channel at random.
        auto texels = [&](int w, int h) {
            std::vector<uint32_t> px((size_t)w * h);
            for (uint32_t& p : px) {
                const uint32_t a = rng() % 3 == 0 ? 255u : rng() % 4 == 0 ? 0u : rng() & 255;
                p = a << 24 | (rng() & 0xFFFFFF);
            }
            return px;
        };
        picture = MakeTexture(kPictureW, kPictureH, texels(kPictureW, kPictureH));
        wide = MakeTexture(kWideW, kWideH, texels(kWideW, kWideH));
        std::vector<uint32_t> back = texels(kBackW, kBackH);
        for (uint32_t& p : back) p |= 0xFF000000u; // an opaque target, so that the blends show
        backdrop = MakeTexture(kBackW, kBackH, back);
        // Every byte in every channel, one texel each.
        std::vector<uint32_t> all(256);
        for (uint32_t i = 0; i < 256; i++) all[i] = i << 24 | (255 - i) << 16 | i << 8 | (i * 7 & 255);
        bytes = MakeTexture(256, 1, all);
        // Alpha the same over blocks of 40 x 6 texels (no edge inside most quads) with every colour byte in its
        // first two rows, and of any value over its last columns; colours at random elsewhere.
        std::vector<uint32_t> banded = texels(kPictureW, kPictureH);
        for (int y = 0; y < kPictureH; y++)
            for (int x = 0; x < kPictureW; x++) {
                uint32_t& p = banded[(size_t)y * kPictureW + x];
                if (y < 2 && x < 256) p = (uint32_t)x << 16 | (uint32_t)(255 - x) << 8 | (uint32_t)(x * 7 & 255);
                if (x < 260) p = (p & 0xFFFFFF) | (((x / 40 + y / 6) & 1) ? 0xFF000000u : 0x5A000000u);
            }
        bands = MakeTexture(kPictureW, kPictureH, banded);
    }
    void TearDown() override {
        GR_Shader_Select(-1);
        GR_Shader_FreeAll();
        GraphicsTest::TearDown();
    }

    // The target's pixels after the case is drawn over the backdrop with the quick paths on or off.
    std::vector<uint32_t> Draw(const PlainCase& c, bool quick) {
        const int shader = ShaderFor(c.body);
        const Shader* s = GR_Shader_Get(shader);
        EXPECT_TRUE(s && s->native) << (s ? s->error : "no shader");
        g_GR.device->SetQuickPaths(quick);
        const int target = GR_Surface_Create(c.targetW, c.targetH, -1);
        EXPECT_TRUE(GR_Surface_SetTarget(0, target));
        GR_Shader_Select(-1);
        GR_Texture_SetBlending(false);
        GR_Texture_DrawPart(backdrop, 0, 0, (float)c.targetW, (float)c.targetH, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        GR_Texture_SetBlending(c.blend);
        GR_Texture_SetInterpolation(c.filter);
        GR_Shader_Select(shader);
        const float tint[4] = {0.25f, 1.0f, 0.6f, 0.9f};
        const int u = GR_Shader_FindUniform(s, "tint");
        if (u >= 0) GR_Shader_SetUniformF(u, 4, tint);
        // The arrays some programs index: values inside 0 .. 1, outside it, a NaN and infinities among them.
        std::vector<float> elements(4 * 40);
        for (size_t i = 0; i < elements.size(); i++) elements[i] = (float)((i * 37) % 23) / 15.0f - 0.3f;
        elements[9] = std::nanf(""), elements[22] = INFINITY, elements[35] = -INFINITY;
        for (const char* name : {"palette", "many"}) {
            const int a = GR_Shader_FindUniform(s, name);
            if (a >= 0) GR_Shader_SetUniformFArray(a, name[0] == 'p' ? 64 : 160, elements.data());
        }
        const float edge[4] = {1.0f, INFINITY, -2.0f, 0.5f};
        const int e = GR_Shader_FindUniform(s, "edge");
        if (e >= 0) GR_Shader_SetUniformF(e, 4, edge);
        c.draw(picture, wide);
        GraphicsFlush();
        GR_Shader_Select(-1);
        GR_Texture_SetBlending(true);
        GR_Texture_SetInterpolation(false);
        uint32_t* px = GR_Surface_ReadPixels(target, 0, 0, c.targetW, c.targetH);
        std::vector<uint32_t> out(px, px + (size_t)c.targetW * c.targetH);
        MEM_FREE(px);
        GR_Surface_ResetTarget();
        GR_Surface_Free(target, true);
        g_GR.device->SetQuickPaths(true);
        return out;
    }

    // The case drawn both ways gives the same pixels, and the drawing changed a good part of the target.
    void ExpectSame(const PlainCase& c, double drawnAtLeast = 0.1) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> ran = Draw(c, false), quick = Draw(c, true);
        PlainCase nothing = c;
        nothing.draw = [](int, int) {};
        const std::vector<uint32_t> backdrop = Draw(nothing, true);
        ASSERT_EQ(ran.size(), quick.size());
        int differ = 0, first = -1, drawn = 0;
        for (size_t i = 0; i < ran.size(); i++) {
            if (ran[i] != quick[i] && differ++ == 0) first = (int)i;
            drawn += quick[i] != backdrop[i];
        }
        EXPECT_EQ(differ, 0) << "first at (" << first % c.targetW << ", " << first / c.targetW << "): " << std::hex
                             << ran[first] << " when the program runs, " << quick[first] << " drawn without it";
        EXPECT_GE(drawn, drawnAtLeast * (double)ran.size());
    }
    // The shader of each program body, made once.
    std::map<std::string, int> shaders;
    int ShaderFor(const char* body) {
        auto it = shaders.find(body);
        if (it != shaders.end()) return it->second;
        const int id = GR_Shader_AddFromTexts("sh_plain_route", 3, kPlainVertex, PixelText(body).c_str());
        return shaders[body] = id;
    }
};

} // namespace

// The benchmark's quad and its variants: colour, translucency, blending, filtering, clipping, places between pixels,
// scaling and turning (the last ones mostly run the program: their texels do not lie as the row stands).
TEST_F(ShaderQuadRoutes, QuadsDrawAsTheProgramDrawsThem) {
    auto part = [](float x, float y, float xs, float ys, float angle, int colour, float alpha) {
        return [=](int texture, int) { GR_Texture_DrawPart(texture, 0, 0, kPictureW, kPictureH, x, y, xs, ys, angle, colour, alpha); };
    };
    const PlainCase cases[] = {
        {"the whole texture one texel a pixel, white, blended", kTexelTimesColour, 320, 48, true, false,
         [](int texture, int) { GR_Texture_Draw(texture, 7, 3); }},
        {"a colour that is not white", kTexelTimesColour, 320, 48, true, false, part(7, 3, 1, 1, 0, 0x80C0FF, 1)},
        {"a colour and translucency", kTexelTimesColour, 320, 48, true, false, part(7, 3, 1, 1, 0, 0x3366FF, 0.5f)},
        {"white and translucency", kTexelTimesColour, 320, 48, true, false, part(7, 3, 1, 1, 0, 0xFFFFFF, 0.25f)},
        {"blending off", kTexelTimesColour, 320, 48, false, false, part(7, 3, 1, 1, 0, 0x80C0FF, 0.75f)},
        {"blending off and white", kTexelTimesColour, 320, 48, false, false, part(7, 3, 1, 1, 0, 0xFFFFFF, 1)},
        {"filtered, one texel a pixel", kTexelTimesColour, 320, 48, true, true, part(7, 3, 1, 1, 0, 0xFFFFFF, 1)},
        {"filtered and scaled", kTexelTimesColour, 320, 48, true, true, part(2, 1, 1.5f, 1.25f, 0, 0x80C0FF, 0.8f)},
        {"clipped at the top left", kTexelTimesColour, 320, 48, true, false, part(-37, -11, 1, 1, 0, 0x80C0FF, 1)},
        {"clipped at the bottom right", kTexelTimesColour, 320, 48, true, false, part(100, 20, 1, 1, 0, 0xFFFFFF, 1)},
        {"at fractions of a pixel", kTexelTimesColour, 320, 48, true, false,
         [](int texture, int) {
             GR_Texture_DrawPart(texture, 0, 0, 60, 10, 5.3f, 2.0f, 1, 1, 0, 0xFFFFFF, 1);
             GR_Texture_DrawPart(texture, 3, 4, 60, 10, 5.05f, 14.5f, 1, 1, 0, 0x80C0FF, 1);
             GR_Texture_DrawPart(texture, 9, 1, 60, 10, 70.95f, 2.25f, 1, 1, 0, 0xFFFFFF, 0.6f);
             GR_Texture_DrawPart(texture, 0, 20, 60, 10, 140.5f, 26.7f, 1, 1, 0, 0x80C0FF, 1);
             GR_Texture_DrawPart(texture, 30, 5, 60, 10, 210.49f, 30.51f, 1, 1, 0, 0xFFFFFF, 1);
         }},
        {"scaled", kTexelTimesColour, 320, 48, true, false, part(0, 0, 2, 3, 0, 0x80C0FF, 1)},
        {"turned", kTexelTimesColour, 320, 48, true, false, part(150, -60, 1, 1, 30, 0x80C0FF, 0.9f)},
        {"overlapping translucent sprites in one batch", kTexelTimesColour, 320, 48, true, false,
         [](int texture, int) {
             GR_Texture_DrawPart(texture, 0, 0, 120, 30, 4, 2, 1, 1, 0, 0xFFFFFF, 0.7f);
             GR_Texture_DrawPart(texture, 50, 5, 120, 30, 60, 12, 1, 1, 0, 0x80C0FF, 0.6f);
             GR_Texture_DrawPart(texture, 100, 9, 120, 30, 30, 8, 1, 1, 0, 0xFFFFFF, 1);
         }},
        {"wider than a batch of pixels", kTexelTimesColour, kBackW, 8, true, false,
         [](int, int texture) {
             GR_Texture_Draw(texture, 13, 1);
             GR_Texture_DrawPart(texture, 0, 0, kWideW, kWideH, 40, 3, 1, 1, 0, 0x80C0FF, 0.5f);
         }},
        {"the colour times the texel", kColourTimesTexel, 320, 48, true, false, part(7, 3, 1, 1, 0, 0x80C0FF, 0.6f)},
        {"the texel alone", kTexelAlone, 320, 48, true, false, part(7, 3, 1, 1, 0, 0x80C0FF, 0.6f)},
        {"the texel's channels in another order times a uniform", kSwizzledTimesTint, 320, 48, true, false,
         part(7, 3, 1, 1, 0, 0x80C0FF, 0.6f)},
        {"the texel times constants", kTexelTimesConstants, 320, 48, false, false, part(7, 3, 1, 1, 0, 0xFFFFFF, 1)},
        {"a program of another form", kTexelTimesColourTwice, 320, 48, true, false, part(7, 3, 1, 1, 0, 0x80C0FF, 0.6f)},
    };
    for (const PlainCase& c : cases) ExpectSame(c);
}

// Programs the device runs on texels still packed: elements of uniform arrays chosen by a value from the texel,
// edges found with derivatives and the operations after them. Each is drawn by the quick routes (whole tables of
// elements packed once, derivatives sixteen lanes at a time with the operations that follow, colours packed from
// values as they are made, groups whose lerp factor is 0 taken as their texels, batches whose derivatives are all 0
// taking them as one shared 0) and by the program's steps alone, over pictures one texel a pixel and not, blended,
// filtered, with colours white and not.
TEST_F(ShaderQuadRoutes, PackedTexelRoutesDrawAsTheStepsDo) {
    struct Program {
        const char* name;
        const char* text;
    };
    const char* const arrays = "float4 palette[16];\nfloat4 many[40];\nfloat4 edge;\n";
    const Program programs[] = {
        {"a palette swap", bench_shaders::kPalette},
        {"an edge from derivatives", bench_shaders::kDeriv},
        {"a palette element whole, by floor", "float4 main(PS_INPUT In) : COLOR0 { float4 c = tex2D(kx_BaseTexture, In.Tex);\n"
                                              "return palette[floor(c.g * 16.0)] * In.Colour; }"},
        {"an index read as a value too", "float4 main(PS_INPUT In) : COLOR0 { float4 c = tex2D(kx_BaseTexture, In.Tex);\n"
                                         "float k = floor(c.b * 15.99); return float4(palette[k].rg, k / 16.0, c.a); }"},
        {"operations on elements", "float4 main(PS_INPUT In) : COLOR0 { float4 c = tex2D(kx_BaseTexture, In.Tex);\n"
                                   "int k = (int)(c.r * 15.99);\n"
                                   "return float4(saturate(palette[k].rgb * 2.0 - 0.5) * tint.rgb, c.a) * In.Colour; }"},
        {"two indices", "float4 main(PS_INPUT In) : COLOR0 { float4 c = tex2D(kx_BaseTexture, In.Tex);\n"
                        "return float4(palette[(int)(c.r * 15.99)].r, palette[(int)(c.g * 15.99)].g, 0.5, c.a); }"},
        {"an index from a sum of channels", "float4 main(PS_INPUT In) : COLOR0 { float4 c = tex2D(kx_BaseTexture, In.Tex);\n"
                                            "return float4(palette[(int)((c.r + c.g) * 7.99)].rgb, 1.0) * In.Colour; }"},
        {"an array of more than sixteen", "float4 main(PS_INPUT In) : COLOR0 { float4 c = tex2D(kx_BaseTexture, In.Tex);\n"
                                          "return float4(many[(int)(c.r * 39.99)].rgb, c.a) * In.Colour; }"},
        {"an edge towards an infinite colour", "float4 main(PS_INPUT In) : COLOR0 { float4 c = tex2D(kx_BaseTexture, In.Tex);\n"
                                               "return lerp(c, edge, saturate(fwidth(c.a) * 4.0)); }"},
        {"operations after fwidth", "float4 main(PS_INPUT In) : COLOR0 { float4 c = tex2D(kx_BaseTexture, In.Tex);\n"
                                    "return float4(saturate(fwidth(c.r) * 8.0 - 0.25), min(fwidth(c.g), 0.5) + 0.25,\n"
                                    "              clamp(fwidth(c.b) * 1.0 + 0.0, 0.1, 0.9), c.a); }"},
        {"fwidth read twice", "float4 main(PS_INPUT In) : COLOR0 { float4 c = tex2D(kx_BaseTexture, In.Tex);\n"
                              "float e = fwidth(c.a); return float4(e, e * 2.0, c.b, 1.0) * In.Colour; }"},
        {"texels read before their derivatives", "float4 main(PS_INPUT In) : COLOR0 { float4 c = tex2D(kx_BaseTexture, In.Tex);\n"
                                                 "float4 d = c * In.Colour; return d + fwidth(In.Tex.x * 64.0) + ddx(c.g); }"},
    };
    const int picture = this->picture, banded = bands;
    auto part = [](int texture, float x, float y, float xs, float ys, int colour, float alpha) {
        GR_Texture_DrawPart(texture, 0, 0, kPictureW, kPictureH, x, y, xs, ys, 0, colour, alpha);
    };
    // One block of the banded picture whose alpha is the same throughout, drawn in sixteen places whose quads hold
    // its texels alone: every quad of every batch is flat (each batch's derivatives all 0).
    auto flatBlocks = [=](int colour, float alpha) {
        for (int i = 0; i < 16; i++)
            GR_Texture_DrawPart(banded, 40, 6, 40, 6, 2.0f + 38.0f * (float)(i % 8), 2.0f + 8.0f * (float)(i & 1) + 16.0f * (float)(i / 8),
                                1, 1, 0, colour, alpha);
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        // The program's main after the head the cases share (the benchmarks' texts carry a head of their own).
        const std::string text = p.text, body = std::string(arrays) + text.substr(text.find("float4 main("));
        const PlainCase cases[] = {
            {"one texel a pixel, white", body.c_str(), 320, 48, true, false,
             [=](int, int) { part(banded, 7, 3, 1, 1, 0xFFFFFF, 1); }},
            {"one texel a pixel, a colour and translucency", body.c_str(), 320, 48, true, false,
             [=](int, int) { part(picture, 8, 2, 1, 1, 0x80C0FF, 0.6f); }},
            {"at an odd place, blending off", body.c_str(), 320, 48, false, false,
             [=](int, int) { part(banded, 13, 5, 1, 1, 0xFFFFFF, 1); }},
            {"scaled and filtered", body.c_str(), 320, 48, true, true, [=](int, int) { part(banded, 3, 1, 1.5f, 1.25f, 0x3366FF, 0.8f); }},
            {"blocks of one alpha at even places, white", body.c_str(), 320, 48, true, false,
             [=](int, int) { flatBlocks(0xFFFFFF, 1); }},
            {"blocks of one alpha at even places, a colour", body.c_str(), 320, 48, true, false,
             [=](int, int) { flatBlocks(0x80C0FF, 0.6f); }},
        };
        for (const PlainCase& c : cases) ExpectSame(c);
    }
}

// Triangles given one by one, two of which are not halves of one quad: the first and second overlap, and so do the
// third and fourth, each drawn over the one before it; a fifth has no partner.
TEST_F(ShaderQuadRoutes, TrianglesInPairsKeepTheirOrder) {
    const PlainCase c{"a list of overlapping triangles", kTexelTimesColour, 320, 48, true, false, [](int texture, int) {
                          TexturePageEntry e{0, 0, kPictureW, kPictureH, 0, 0, kPictureW, kPictureH, kPictureW, kPictureH, (int16_t)texture};
                          const float fw = 1.0f / kPictureW, fh = 1.0f / kPictureH;
                          GR_Draw_PrimitiveBegin(4, GR_TPE_Handle(&e)); // a list of triangles
                          auto v = [&](float x, float y, int colour, float alpha) {
                              GR_Draw_VertexTextureColour(x, y, x * fw, y * fh, colour, alpha);
                          };
                          // One texel a pixel: each triangle's rows read the texture's rows as they stand.
                          v(0, 0, 0xFFFFFF, 0.8f), v(200, 0, 0xFFFFFF, 0.8f), v(0, 40, 0xFFFFFF, 0.8f);
                          v(20, 2, 0x80C0FF, 0.5f), v(180, 6, 0x80C0FF, 0.5f), v(120, 38, 0x80C0FF, 0.5f);
                          v(100, 0, 0xFFFFFF, 0.6f), v(300, 0, 0xFFFFFF, 0.6f), v(300, 40, 0xFFFFFF, 0.6f);
                          v(150, 5, 0x3366FF, 0.7f), v(290, 10, 0x3366FF, 0.7f), v(160, 40, 0x3366FF, 0.7f);
                          v(60, 10, 0xFFFFFF, 1), v(250, 20, 0xFFFFFF, 1), v(90, 45, 0xFFFFFF, 1);
                          GR_Draw_PrimitiveEnd();
                      }};
    ExpectSame(c);
}

// Every byte of every channel of a texel times every byte of the vertex colour (one row of the target each), the
// fragments written as they are.
TEST_F(ShaderQuadRoutes, EveryTexelByteTimesEveryColourByte) {
    const int texture = bytes;
    const PlainCase c{"every byte", kTexelTimesColour, 256, 256, false, false, [texture](int, int) {
                          for (int k = 0; k < 256; k++) {
                              const int colour = k << 16 | (255 - k) << 8 | (k * 5 & 255);
                              GR_Texture_DrawPart(texture, 0, 0, 256, 1, 0, (float)k, 1, 1, 0, colour, (float)k / 255.0f);
                          }
                      }};
    ExpectSame(c, 0.5);
}

// Programs taking derivatives over quads whose two triangles the quick paths draw together a pair of rows at a time
// (one run of batches over both where their columns meet): the pixels of every quad, the shared edge's among them,
// must be those of each triangle drawn alone. Quads at odd places and of odd sizes, clipped on each side, at
// fractions of a pixel, turned, mirrored, scaled, wider than a batch, and triangles given one by one that overlap.
TEST_F(ShaderQuadRoutes, QuadsOfDerivativesDrawAsTheirTrianglesDo) {
    const char* const programs[] = {
        "float4 main(PS_INPUT In) : COLOR0 { float4 c = tex2D(kx_BaseTexture, In.Tex);\n"
        "return lerp(c, float4(1, 1, 0, 1), saturate(fwidth(c.a) * 4.0)) * In.Colour; }",
        "float4 main(PS_INPUT In) : COLOR0 { float4 c = tex2D(kx_BaseTexture, In.Tex);\n"
        "return float4(frac(In.Tex * 37.0), ddx(In.Tex.x) * 150.0 + ddy(c.g), abs(ddy(In.Tex.y)) * 20.0 + c.a * 0.5) * In.Colour; }",
        "struct PS_AT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; float2 Screen : VPOS; };\n"
        "float4 main(PS_AT In) : COLOR0 { float4 c = tex2D(kx_BaseTexture, In.Tex);\n"
        "return float4(c.rgb, saturate(fwidth(c.r + In.Screen.x * 0.013 + In.Screen.y * 0.007) * 3.0)); }",
    };
    const int banded = bands;
    auto part = [](int left, int top, int w, int h, float x, float y, float xs, float ys, float angle, int colour, float alpha) {
        return [=](int texture, int) { GR_Texture_DrawPart(texture, left, top, w, h, x, y, xs, ys, angle, colour, alpha); };
    };
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        const PlainCase cases[] = {
            {"one texel a pixel at an odd place", program, 320, 48, true, false, part(0, 0, kPictureW, kPictureH, 7, 3, 1, 1, 0, 0xFFFFFF, 1)},
            {"flat blocks at an even place", program, 320, 48, true, false,
             [=](int, int) { GR_Texture_DrawPart(banded, 0, 0, kPictureW, kPictureH, 8, 2, 1, 1, 0, 0x80C0FF, 0.7f); }},
            {"odd sizes at odd places", program, 320, 48, true, false,
             [=](int texture, int) {
                 GR_Texture_DrawPart(texture, 3, 5, 37, 11, 13, 7, 1, 1, 0, 0xFFFFFF, 1);
                 GR_Texture_DrawPart(texture, 0, 1, 1, 9, 61, 4, 1, 1, 0, 0xFFFFFF, 1);
                 GR_Texture_DrawPart(texture, 40, 2, 3, 1, 70, 9, 1, 1, 0, 0x80C0FF, 0.8f);
                 GR_Texture_DrawPart(banded, 41, 7, 101, 29, 90, 11, 1, 1, 0, 0xFFFFFF, 1);
             }},
            {"clipped at the top left", program, 320, 48, true, false, part(0, 0, kPictureW, kPictureH, -37, -11, 1, 1, 0, 0x80C0FF, 1)},
            {"clipped at the bottom right", program, 320, 48, true, false, part(0, 0, kPictureW, kPictureH, 101, 21, 1, 1, 0, 0xFFFFFF, 1)},
            {"at fractions of a pixel", program, 320, 48, true, false,
             [=](int texture, int) {
                 GR_Texture_DrawPart(texture, 0, 0, 60, 10, 5.3f, 2.0f, 1, 1, 0, 0xFFFFFF, 1);
                 GR_Texture_DrawPart(texture, 3, 4, 60, 10, 5.05f, 14.5f, 1, 1, 0, 0x80C0FF, 1);
                 GR_Texture_DrawPart(texture, 0, 20, 60, 10, 140.5f, 26.7f, 1, 1, 0, 0x80C0FF, 1);
                 GR_Texture_DrawPart(texture, 30, 5, 60, 10, 210.49f, 30.51f, 1, 1, 0, 0xFFFFFF, 1);
             }},
            {"turned", program, 320, 48, true, false,
             [=](int texture, int) {
                 GR_Texture_DrawPart(texture, 0, 0, 120, 30, 150, -60, 1, 1, 30, 0x80C0FF, 0.9f);
                 GR_Texture_DrawPart(texture, 0, 0, 40, 30, 60, 5, 1, 1, 90, 0xFFFFFF, 1);
                 GR_Texture_DrawPart(texture, 0, 0, 60, 30, 300, 40, 1, 1, 180, 0xFFFFFF, 1);
             }},
            {"mirrored", program, 320, 48, true, false, part(0, 0, 200, 40, 250, 3, -1, 1, 0, 0xFFFFFF, 1)},
            {"scaled", program, 320, 48, true, false, part(0, 0, 100, 20, 3, 1, 2, 2, 0, 0x80C0FF, 1)},
            {"scaled and filtered", program, 320, 48, true, true, part(0, 0, kPictureW, kPictureH, 3, 1, 1.5f, 1.25f, 0, 0x3366FF, 0.8f)},
            {"wider than a batch", program, kBackW, 8, true, false,
             [](int, int wide) {
                 GR_Texture_Draw(wide, 13, 1);
                 GR_Texture_DrawPart(wide, 0, 0, kWideW, kWideH, 40, 3, 1, 1, 0, 0x80C0FF, 0.5f);
             }},
            {"triangles one by one, overlapping", program, 320, 48, true, false,
             [](int texture, int) {
                 TexturePageEntry e{0, 0, kPictureW, kPictureH, 0, 0, kPictureW, kPictureH, kPictureW, kPictureH, (int16_t)texture};
                 const float fw = 1.0f / kPictureW, fh = 1.0f / kPictureH;
                 GR_Draw_PrimitiveBegin(4, GR_TPE_Handle(&e));
                 auto v = [&](float x, float y, float alpha) { GR_Draw_VertexTextureColour(x, y, x * fw, y * fh, 0xFFFFFF, alpha); };
                 // One plane for all: the first two overlap, the next two meet along no edge and are apart.
                 v(0, 0, 0.8f), v(200, 0, 0.8f), v(0, 40, 0.8f);
                 v(20, 2, 0.8f), v(180, 6, 0.8f), v(120, 38, 0.8f);
                 v(210, 0, 0.6f), v(250, 0, 0.6f), v(210, 40, 0.6f);
                 v(270, 0, 0.6f), v(310, 40, 0.6f), v(270, 40, 0.6f);
                 GR_Draw_PrimitiveEnd();
             }},
        };
        for (const PlainCase& c : cases) ExpectSame(c);
    }
}
