// Vector sprites: the reader's checks on built data (every count and index), the colour ramps and masks, damaged
// data cut and bit-flipped (refused or drawn, never a crash), and the shape and anti-aliasing builtins through the
// call path, with a stand-alone ".qns" file added by sprite_add.
#include "../TestSupport/BuiltinCall.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/Graphics_Textures.h"
#include "../TestSupport/FileSandboxFixture.h"
#include "../TestSupport/TimedFuzz.h"
#include "Sprite_Fixture.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Resources.h"
#include "Sprite/Sprite_Vector.h"
#include "Variable/Variable_BuiltIn.h"
#include <cstring>

namespace {
using namespace vector_sprite;

// Vector data built word by word. The default is one shape (a solid triangle with fringes), one frame showing
// it, and one 4 x 4 mask; the knobs damage one part at a time.
struct Builder {
    uint32_t version = 7, tablesLength = 0;
    uint32_t triIndex = 2, fringeIndex = 2, offsets = 3, fillIndex = 0, entryItem = 0, stops = 2;
    int32_t maskWidth = 4, maskHeight = 4;
    uint32_t frameCount = 1;
    std::vector<uint8_t> out;

    void W(uint32_t v) {
        for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
    }
    void F(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        W(v);
    }
    std::vector<uint8_t> Build() {
        out.clear();
        if (version == 4 && tablesLength == 0) {
            W(0);
        } else {
            W(0x80000000u | tablesLength);
            W(version);
            for (uint32_t i = 0; i < (tablesLength + 3) / 4 * 4; i++) out.push_back(0xAB);
        }
        W(1); // one item: a shape
        W(1), W(7);
        for (float b : {0.f, 400.f, 0.f, 400.f}) F(b);
        W(1);       // one style group
        W(2), W(1), W(1); // two fills, one line colour, one subshape
        W(1), W(0xFF0000FFu); // solid red (bytes R, G, B, A)
        W(2), W(0);           // a linear gradient
        if (version >= 8) W((uint32_t)-1);
        for (float m : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f}) F(m);
        W(stops);
        for (uint32_t i = 0; i < std::min<uint32_t>(stops, 2); i++) W(i * 255), W(0xFFFFFFFFu);
        W(0xFF00FF00u); // the line colour
        uint32_t h[12] = {0, fillIndex, (uint32_t)-1, 3, 0, 1, 0, 0, 3, offsets, 0, 0};
        int words = version >= 6 ? 12 : version >= 5 ? 10 : 8;
        for (int i = 0; i < words; i++) W(h[i]);
        for (float v : {0.f, 0.f, 400.f, 0.f, 0.f, 400.f}) F(v);
        W(0), W(1), W(triIndex);
        if (version >= 5) {
            W(0), W(1), W(1), W(fringeIndex), W(fringeIndex), W(0);
            for (uint32_t i = 0; i < offsets; i++) F(-0.5f), F(-0.5f);
        }
        W(0); // the frame table
        W(frameCount);
        for (float b : {0.f, 400.f, 0.f, 400.f}) F(b);
        W(1), W((uint32_t)maskWidth), W((uint32_t)maskHeight);
        W(1);
        for (float b : {0.f, 400.f, 0.f, 400.f}) F(b);
        W(1), W(entryItem), W(1), W(0);
        for (int i = 0; i < 4; i++) W(256);
        for (int i = 0; i < 4; i++) W(0);
        for (int i = 0; i < 4; i++) F(0);
        for (float m : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f}) F(m);
        W(2), out.push_back(0x87), out.push_back(0x07), out.push_back(0), out.push_back(0); // 8 solid, 8 empty
        return out;
    }
};

std::vector<uint8_t> ShapesFile() {
    std::ifstream in(std::string(TESSARA_SOURCE_DIR) + "/tests/Layers/game/data/spr_shapes.qns", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(VectorData, TheReaderChecksEveryCountAndIndex) {
    struct Case {
        const char* what;
        void (*damage)(Builder&);
        const char* error; // null: accepted
    } cases[] = {
        {"as built", [](Builder&) {}, nullptr},
        {"version 4: 8-word subshape headers, no fringes", [](Builder& b) { b.version = 4; }, nullptr},
        {"version 5: 10-word headers", [](Builder& b) { b.version = 5; }, nullptr},
        {"16 bytes of JPEG tables", [](Builder& b) { b.tablesLength = 16; }, nullptr},
        {"a triangle past the vertices", [](Builder& b) { b.triIndex = 3; }, "a fill triangle names a missing vertex"},
        {"a fringe past the vertices", [](Builder& b) { b.fringeIndex = 9; }, "a fill fringe names a missing vertex"},
        {"fewer fringe offsets than vertices", [](Builder& b) { b.offsets = 2; },
         "a fill fringe has fewer offsets than vertices"},
        {"a missing fill style", [](Builder& b) { b.fillIndex = 2; }, "a subshape names a missing fill style"},
        {"a display entry past the items", [](Builder& b) { b.entryItem = 1; }, "a display entry names a missing item"},
        {"a mask of width 0", [](Builder& b) { b.maskWidth = 0; }, "the mask size is out of range"},
        {"a mask too large", [](Builder& b) { b.maskWidth = b.maskHeight = 16000; }, "the mask size is out of range"},
        {"a negative mask height", [](Builder& b) { b.maskHeight = -4; }, "the mask size is out of range"},
        {"a stop count beyond the data", [](Builder& b) { b.stops = 0x10000000; },
         "a gradient's stop count is larger than the data"},
        {"a frame count beyond the data", [](Builder& b) { b.frameCount = 0x40000000; },
         "the frame count is larger than the data"},
        {"JPEG tables beyond the data", [](Builder& b) { b.tablesLength = 0x7FFFFFF0; },
         "the JPEG tables are larger than the data"},
    };
    for (const Case& c : cases) {
        Builder b;
        c.damage(b);
        std::vector<uint8_t> bytes;
        if (c.error && std::string(c.error).find("JPEG") != std::string::npos) {
            // The tables' length alone: the rest of the data never comes.
            bytes = {0xF0, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0};
        } else {
            bytes = b.Build();
        }
        Data d;
        std::string error;
        bool ok = Parse(bytes.data(), bytes.size(), &d, &error);
        if (!c.error) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            EXPECT_EQ(d.items.size(), 1u) << c.what;
            EXPECT_EQ(d.frames.size(), 1u) << c.what;
            continue;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_TRUE(d.items.empty() && d.frames.empty()) << c.what << ": nothing is kept";
    }
    // The accepted data as the reader holds it: bounds in pixels, colours as ARGB, the version's header width.
    Builder b;
    b.tablesLength = 16;
    std::vector<uint8_t> bytes = b.Build();
    Data d;
    std::string error;
    ASSERT_TRUE(Parse(bytes.data(), bytes.size(), &d, &error)) << error;
    EXPECT_EQ(d.version, 7u);
    EXPECT_EQ(d.jpegTables.size(), 16u);
    EXPECT_FLOAT_EQ(d.bounds[1], 20.0f);
    const SubShape& s = d.items[0].groups[0].subshapes[0];
    EXPECT_EQ(d.items[0].groups[0].fills[0].colour, 0xFFFF0000u);
    EXPECT_EQ(s.fillTris, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(s.fillFringeOffsets.size(), 6u);
    EXPECT_EQ(DecodeMask(d.masks[0], d.maskWidth, d.maskHeight),
              (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Version 4 (first word 0): no tables, explicit version absent.
    b = Builder{};
    b.version = 4;
    bytes = b.Build();
    ASSERT_TRUE(Parse(bytes.data(), bytes.size(), &d, &error)) << error;
    EXPECT_EQ(d.version, 4u);
    EXPECT_TRUE(d.items[0].groups[0].subshapes[0].fillFringe.empty());
    EXPECT_FALSE(Parse(nullptr, 0, &d, &error));
    EXPECT_EQ(error, "there is no vector data");
}

TEST(VectorData, RampsAndMasks) {
    std::vector<GradientStop> two = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    EXPECT_EQ(RampColour(two, 0), 0xFF000000u);
    // d = 128 x 256 / 255 = 128; each channel (255 x 128 >> 8) + (c x 128 >> 8): 127 + 127 for the alphas.
    EXPECT_EQ(RampColour(two, 128), 0xFE7F7F7Fu);
    EXPECT_EQ(RampColour(two, 300), 0xFFFFFFFFu); // clamped to 255
    EXPECT_EQ(RampColour(two, -5), 0xFF000000u);
    std::vector<GradientStop> later = {{100, 0xFF0000FFu}, {200, 0xFFFF0000u}};
    EXPECT_EQ(RampColour(later, 50), 0xFF0000FFu);  // before the first stop
    EXPECT_EQ(RampColour(later, 250), 0xFFFF0000u); // after the last
    std::vector<GradientStop> one = {{128, 0x80102030u}};
    FillStyle f;
    f.type = FILL_GRADIENT;
    f.gradientKind = GRADIENT_RADIAL;
    f.stops = one;
    int32_t w, h;
    std::vector<uint32_t> px = BakeGradient(f, &w, &h);
    ASSERT_EQ(px.size(), 64u * 64u);
    EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uint32_t c) { return c == 0x80102030u; }));
    f.gradientKind = GRADIENT_LINEAR;
    f.stops = two;
    px = BakeGradient(f, &w, &h);
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 1);
    EXPECT_EQ(px[0], 0xFF000000u);
    EXPECT_EQ(px[255], 0xFFFFFFFFu);
    f.gradientKind = 7;
    EXPECT_TRUE(BakeGradient(f, &w, &h).empty());
    // A run byte 0x85 is 6 solid pixels, 0x00 one empty one; runs stop at the end of the mask.
    EXPECT_EQ(DecodeMask({0x85, 0x00, 0xFF}, 3, 3), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0, 1, 1}));
}

TEST(VectorData, TheTestFileReadsWithItsShapesFramesAndMask) {
    std::vector<uint8_t> bytes = ShapesFile();
    ASSERT_FALSE(bytes.empty());
    Data d;
    std::string error;
    ASSERT_TRUE(Parse(bytes.data(), bytes.size(), &d, &error)) << error;
    ASSERT_EQ(d.items.size(), 6u);
    EXPECT_EQ(d.items[0].type, ITEM_BITMAP);
    std::vector<uint32_t> px;
    int32_t w, h;
    ASSERT_TRUE(DecodeBitmap(d, d.items[0], &px, &w, &h));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(px[0], 0xFFFAFAFAu);
    EXPECT_EQ(px[2], 0xFF3C3CA0u);
    EXPECT_EQ(d.items[4].groups[0].fills[0].bitmapItem, 0); // the bitmap fill finds its bitmap by id
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_EQ(d.frames[0].entries[1].clipDepth, 4);
    EXPECT_EQ(d.frames[1].entries[0].mul[2], 128); // red, held in blue, green, red, alpha order
    std::vector<uint8_t> mask = DecodeMask(d.masks[0], d.maskWidth, d.maskHeight);
    EXPECT_EQ(mask[32 * 64 + 32], 1);
    EXPECT_EQ(mask[0], 0);
}

class VectorSprites : public FileSandboxTest {
protected:
    void SetUp() override {
        FileSandboxTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 160, 120, 0));
        ASSERT_TRUE(Start_Frame());
        GR_Draw_Init();
        GR_Draw_SetDepth(0);
        InitFunctions_Graphics();
        InitFunctions_Resources();
        ErrorLog::Install();
        InitBuiltinVariables();
        m_old = GR_SetConsole([](const char* t) { Console().push_back(t); });
        Console().clear();
        ResetShapeStack();
    }
    void TearDown() override {
        ResetShapeStack();
        SetAntialias(false);
        SetAntialiasLevel(1);
        GR_SetConsole(m_old);
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        Code_Function_Free();
        ClearBuiltinVariables();
        SpriteDevice_Close();
        FileSandboxTest::TearDown();
    }
    static std::vector<std::string>& Console() {
        static std::vector<std::string> lines;
        return lines;
    }
    static bool ConsoleHas(const std::string& s) {
        for (auto& l : Console())
            if (l.find(s) != std::string::npos) return true;
        return false;
    }
    GR_ConsoleFn m_old = nullptr;
};

TEST_F(VectorSprites, DamagedDataIsRefusedOrDrawnNeverACrash) {
    std::vector<uint8_t> good = ShapesFile();
    ASSERT_GT(good.size(), 100u);
    int target = GR_Surface_Create(64, 64, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    SetAntialias(true);
    auto tryData = [&](const std::vector<uint8_t>& bytes) {
        CSprite s;
        std::string error;
        if (!s.LoadVectorData(bytes.data(), bytes.size(), 8, 8, &error)) {
            EXPECT_FALSE(error.empty());
            return false;
        }
        s.kind = SPRITE_KIND_VECTOR;
        for (int f = -1; f <= 2; f++) s.DrawVector(f, 8, 8, 20, 20, 0.5f, 0.5f, 30, 0xFFFFFF, 1);
        s.DrawVectorTiled(0, 3, 3, 0.25f, 0.25f, true, true, 0, 0, 64, 64, 0xFFFFFF, 1);
        for (int id = 0; id < 8; id++) {
            s.CollideShape(id, 10, 10, 45, 1, 1, 12, 12);
            s.DrawShape(id, id, id == 1 ? 4 : 0, 10, 10, 1, 1, 0, 0xFFFFFF, 0, 1);
        }
        s.DrawShape(-2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1);
        GraphicsFlush();
        return true;
    };
    int accepted = 0, refused = 0;
    // Every cut at a word boundary, then single and multiple bit flips.
    for (size_t n = 0; n < good.size(); n += 4)
        (tryData(std::vector<uint8_t>(good.begin(), good.begin() + (long)n)) ? accepted : refused)++;
    EXPECT_GT(refused, 0);
    // Bit flips for a time budget, from a printed seed (TESSARA_FUZZ_SEED repeats a run).
    TimedFuzz fuzz("vector sprites", 20);
    while (fuzz.More()) {
        std::vector<uint8_t> bad = good;
        int flips = 1 + (int)fuzz.Below(4);
        for (int k = 0; k < flips; k++) bad[fuzz.Below(bad.size())] ^= (uint8_t)(1u << fuzz.Below(8));
        SCOPED_TRACE(fuzz.Where());
        (tryData(bad) ? accepted : refused)++;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
    GR_Surface_ResetTarget();
    GR_Surface_Free(target, true);
}

// With a shader set, a solid fill is drawn with the texture of the sprite's first page entry (at the entry's
// corner) for the shader to read; without page entries it stays untextured. The shader multiplies what it reads
// by the vertex colour: half red from the page, times the red fill.
TEST_F(VectorSprites, SolidFillsUnderAShaderReadTheFirstPageEntrysTexture) {
    const char* vs = "float4x4 kx_Matrices[5]; struct VO { float4 p : POSITION; float4 c : COLOR0; float2 t : TEXCOORD0; };"
                     " VO main(float4 p : POSITION, float4 c : COLOR0, float2 t : TEXCOORD0) { VO o;"
                     " o.p = mul(kx_Matrices[4], float4(p.xyz, 1)); o.c = c; o.t = t; return o; }";
    const char* ps = "sampler2D kx_BaseTexture : register(s0);"
                     " float4 main(float4 c : COLOR0, float2 t : TEXCOORD0) : COLOR0 {"
                     " return float4((tex2D(kx_BaseTexture, t) * c).rgb, 1); }";
    Shader* shader = GR_Shader_Get(GR_Shader_AddFromTexts("sh_page", 3, vs, ps));
    ASSERT_NE(shader, nullptr);
    ASSERT_FALSE(shader->failed) << shader->error;
    std::vector<uint32_t> page(4 * 4, 0xFF800000u);
    int texture = GR_Texture_CreateFromData(4, 4, (const uint8_t*)page.data(), page.size() * 4);
    ASSERT_GE(texture, 0);
    TexturePageEntry entry{1, 1, 2, 2, 0, 0, 2, 2, 2, 2, (int16_t)texture};
    std::vector<uint8_t> bytes = Builder{}.Build(); // a solid red triangle
    int target = GR_Surface_Create(64, 64, -1);
    ASSERT_GE(target, 0);
    auto drawn = [&](bool withEntry, bool withShader) {
        CSprite s;
        std::string error;
        EXPECT_TRUE(s.LoadVectorData(bytes.data(), bytes.size(), 0, 0, &error)) << error;
        s.kind = SPRITE_KIND_VECTOR;
        if (withEntry) s.vectorData->pageEntries = {&entry};
        EXPECT_TRUE(GR_Surface_SetTarget(0, target));
        GR_Draw_ClearAlpha(0, 1);
        GR_Shader_SetPending(withShader ? shader : nullptr);
        GR_Shader_Apply();
        s.DrawVector(0, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
        GraphicsFlush();
        GR_Shader_SetPending(nullptr);
        GR_Shader_Apply();
        EXPECT_TRUE(GR_Surface_ResetTarget());
        uint32_t px = 0;
        EXPECT_TRUE(GR_Surface_ReadPixel(target, 14, 14, &px));
        return px & 0xFFFFFFu;
    };
    const uint32_t red = drawn(false, false); // the fill's red through the colour transform (253 of 255)
    EXPECT_EQ(red & 0xFFFF, 0u);
    EXPECT_GT(red >> 16, 250u);
    EXPECT_EQ(drawn(true, false), red); // no shader: untextured
    uint32_t read = drawn(true, true);
    EXPECT_NEAR((double)(read >> 16), (red >> 16) * 128 / 255.0, 1) << std::hex << read;
    EXPECT_EQ(read & 0xFFFF, 0u) << std::hex << read;
    EXPECT_NE(drawn(false, true) >> 16, read >> 16); // no page entry: nothing of the page is read
    GR_Surface_Free(target, true);
    GR_Texture_FreeByIndex(texture);
    GR_Shader_FreeAll();
}

TEST_F(VectorSprites, SpriteAddReadsAQnsFileAndTheShapeBuiltinsUseIt) {
    std::vector<uint8_t> bytes = ShapesFile();
    WriteFile(saveRoot + "shapes.QNS", std::string(bytes.begin(), bytes.end()));
    WriteFile(saveRoot + "broken.qns", std::string(bytes.begin(), bytes.begin() + 200));
    int s = (int)Call("sprite_add", {"shapes.QNS", 1, 0, 0, 32, 32}).Num();
    ASSERT_GE(s, 0);
    CSprite* sp = Sprite_Get(s);
    EXPECT_EQ(sp->kind, SPRITE_KIND_VECTOR);
    EXPECT_EQ(Call("sprite_get_number", {s}).Num(), 2);
    EXPECT_EQ(Call("sprite_get_width", {s}).Num(), 64); // the mask's size
    EXPECT_EQ(Call("sprite_get_xoffset", {s}).Num(), 32);
    EXPECT_EQ(Call("sprite_get_bbox_right", {s}).Num(), 64);
    EXPECT_TRUE(sp->precise);
    EXPECT_EQ(sp->MaskCount(), 1);
    EXPECT_EQ(sp->cullRadius, 45); // sqrt(32^2 + 32^2)
    // A damaged file is refused with its reason on the console; no slot is taken.
    const int count = Sprite_Count();
    EXPECT_EQ(Call("sprite_add", {"broken.qns", 1, 0, 0, 0, 0}).Num(), -1);
    EXPECT_EQ(Sprite_Count(), count);
    EXPECT_TRUE(ConsoleHas("is damaged")) << (Console().empty() ? "" : Console().back());
    // collision_shape: the clip disc (id 1, radius 26 around (32, 32)) placed at (100, 50) at half size and turned
    // a quarter anticlockwise: its centre lands at (116, 34), its radius is 13.
    struct {
        float px, py;
        bool hit;
    } points[] = {{116, 34, true}, {100, 50, false}, {116, 22, true}, {116, 20, false}, {130, 34, false}};
    for (auto& p : points) {
        Result r = Call("collision_shape", {s, 1, 100, 50, 90, 0.5, 0.5, p.px, p.py});
        EXPECT_EQ(r.Kind(), (uint32_t)VALUE_BOOL);
        EXPECT_EQ(r.Num(), p.hit ? 1 : 0) << p.px << "," << p.py;
    }
    EXPECT_EQ(Call("collision_shape", {s, 10, 0, 0, 0, 1, 1, 0, 0}).Num(), 0); // item 10 is a bitmap
    EXPECT_EQ(Call("collision_shape", {s, 99, 0, 0, 0, 1, 1, 0, 0}).Num(), 0);
    // A missing sprite: the error, and the result left undefined.
    ErrorLog::Texts().clear();
    Result missing = Call("collision_shape", {77, 1, 0, 0, 0, 1, 1, 0, 0});
    EXPECT_EQ(missing.Kind(), (uint32_t)VALUE_UNDEFINED);
    Call("draw_shape", {77, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1});
    Call("draw_shape_string", {77, 1, "text", 0, 0, 1, 1, 0, 0, 0, 1});
    EXPECT_EQ(ErrorLog::Texts(), (std::vector<std::string>(3, "Trying to draw non-existing sprite.")));
    // draw_shape keeps its clip layers across calls until id -2.
    Call("draw_shape", {s, -1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1});
    Call("draw_shape", {s, 1, 2, 4, 10, 10, 1, 1, 0, 0xFFFFFF, 0, 1});
    EXPECT_EQ(ShapeStackDepth(), 1);
    Call("draw_shape", {s, 3, 3, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 0, 1});
    EXPECT_EQ(ShapeStackDepth(), 1);
    Call("draw_shape", {s, 5, 6, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 0, 1}); // depth 6 closes the layer of clip depth 4
    EXPECT_EQ(ShapeStackDepth(), 0);
    for (int i = 0; i < 300; i++) Call("draw_shape", {s, 1, 1, 1000, 0, 0, 1, 1, 0, 0, 0, 1});
    EXPECT_EQ(ShapeStackDepth(), 256); // the stack holds 256 layers
    Call("draw_shape", {s, -2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1});
    EXPECT_EQ(ShapeStackDepth(), 0);
    EXPECT_EQ(g_States.GetRenderState(25), 0u); // the stencil test is off again
    Call("draw_shape_string", {s, 1, "text", 0, 0, 1, 1, 0, 0, 0, 1});
    // The anti-aliasing level is held between 0 and 1; the switch is the vector module's.
    Call("draw_set_swf_aa_level", {2});
    EXPECT_EQ(Call("draw_get_swf_aa_level").Num(), 1);
    Call("draw_set_swf_aa_level", {-1});
    EXPECT_EQ(Call("draw_get_swf_aa_level").Num(), 0);
    Call("draw_set_swf_aa_level", {0.25});
    EXPECT_EQ(GetAntialiasLevel(), 0.25f);
    Call("draw_enable_swf_aa", {1});
    EXPECT_TRUE(GetAntialias());
    // The bitmap-only builtins refuse it with their texts.
    ErrorLog::Texts().clear();
    Call("draw_sprite_part", {s, 0, 0, 0, 4, 4, 0, 0});
    EXPECT_TRUE(ErrorLog::Has("draw_sprite_part: not supported for vector sprites"));
    EXPECT_EQ(Call("sprite_delete", {s}).Num(), 1);
}
} // namespace
