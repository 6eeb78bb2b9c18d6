// The shader test game (game/): its HLSL shaders packed by kxform, compiled when the data file is read, and drawn
// over its sprite; the frames must match their committed images pixel for pixel. The shader builtins are called
// the way compiled code calls them.
#include "../TestSupport/LayerGameFixture.h"
#include "../../bench/Bench_ShaderPasses.h"
#include "Function/Function_Draw3D.h"
#include "os/Render_Shader.h"
#include "os/Render_Device.h"
#include "Function/Function_Shader.h"
#include "Graphics/Buffer_Vertex.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/Graphics_VertexFormat.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_Light.h"
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>

CompiledGameLink* ShaderGame_FillLink(CompiledGameLink* link);

namespace {
std::vector<std::string>& Console() {
    static std::vector<std::string> lines;
    return lines;
}
void CaptureConsole(const char* text) { Console().push_back(text); }
bool ConsoleHas(const std::string& s) {
    for (const std::string& l : Console())
        if (l.find(s) != std::string::npos) return true;
    return false;
}

Arg Array(std::vector<double> values) {
    Arg a(0);
    QNValue_SetRealArray(&a.v, (int)values.size(), values.data());
    return a;
}

class ShaderGame : public LayerGameTest {
protected:
    ShaderGame() : LayerGameTest(ShaderGame_FillLink) {}
    void SetUp() override {
        Console().clear();
        GR_SetConsole(CaptureConsole);
        LayerGameTest::SetUp();
        if (HasFatalFailure()) return;
        m_sprite = Sprite_Find("spr_face");
        ASSERT_GE(m_sprite, 0);
    }
    void RegisterMore() override {
        Function_Shader_Register();
        GR_VertexFormat_RegisterBuiltins();
        GR_VertexBuffer_RegisterBuiltins();
        InitFunctions_Draw3D();
    }
    void TearDown() override {
        Call("shader_reset");
        ReleaseGame();
        GR_Shader_FreeAll();
        GR_SetConsole(nullptr);
        SpriteDeviceTest::TearDown();
    }
    int Id(const char* name) { return GR_Shader_FindByName(name); }
    // Each pixel of a 16 x 16 target against the red, green, blue and alpha (0-255) `want` gives it, within one
    // step; the first few that differ are reported.
    void ExpectPixels(int target, const std::function<std::array<double, 4>(int x, int y)>& want) {
        int wrong = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                uint32_t px = 0;
                ASSERT_TRUE(GR_Surface_ReadPixel(target, x, y, &px));
                const std::array<double, 4> w = want(x, y);
                const int shift[4] = {16, 8, 0, 24};
                for (int k = 0; k < 4; k++)
                    if (std::fabs((double)(px >> shift[k] & 0xFF) - w[k]) > 1.0 && wrong++ < 4)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << k << ": " << std::hex << px
                                      << std::dec << ", expected " << w[k];
            }
        EXPECT_EQ(wrong, 0);
    }
    // The shader made from the two texts and set, drawing into the target just cleared to black; -1, with the
    // compiler's reason as a failure, when it did not compile.
    int SetOnClearedTarget(int target, const char* name, const char* vs, const std::string& ps) {
        Shader* s = GR_Shader_Get(GR_Shader_AddFromTexts(name, 3, vs, ps.c_str()));
        if (!s || s->failed) {
            ADD_FAILURE() << (s ? s->error : "no shader was made");
            return -1;
        }
        if (!GR_Surface_SetTarget(0, target)) {
            ADD_FAILURE() << "the target could not be set";
            return -1;
        }
        GR_Draw_Clear(0x000000);
        Call("shader_set", {s->id});
        return s->id;
    }
    // The shader made from the two texts drawn over the whole of the target cleared to black; false, with the
    // reason as a failure, when it did not compile.
    bool DrawOverTarget(int target, const char* name, const char* vs, const std::string& ps) {
        if (SetOnClearedTarget(target, name, vs, ps) < 0) return false;
        Call("draw_rectangle", {-2, -2, 18, 18, 0});
        Call("shader_reset");
        GraphicsFlush();
        return GR_Surface_ResetTarget();
    }
    int m_sprite = -1;
};

// A vertex program handing the pixel program the position's x over 16 as its u (a ramp across a 16-pixel target)
// and 0.25 as its v.
const char* const kRampVertex = "float4x4 kx_Matrices[5]; struct VO { float4 p : POSITION; float2 t : TEXCOORD0; };"
                                " VO main(float4 p : POSITION) { VO o; o.p = mul(kx_Matrices[4], float4(p.xyz, 1));"
                                " o.t = float2(p.x / 16, 0.25); return o; }";
} // namespace

TEST_F(ShaderGame, KxformPacksTheShadersAndABrokenOneIsReportedAndKept) {
    ASSERT_EQ(GR_Shader_Count(), 10);
    const char* names[] = {"sh_invert", "sh_tint", "sh_wave",      "sh_broken",  "sh_plain",
                           "sh_palette", "sh_loop", "sh_formatted", "sh_outline", "sh_ramp"};
    for (int i = 0; i < 10; i++) EXPECT_EQ(Id(names[i]), i) << names[i];
    EXPECT_EQ(GR_Shader_FindByName("SH_INVERT"), -1); // names compare with their case
    TResourceFind find = Code_Constant_GetResourceLookup(CONSTANT_RESOURCE_SHADER);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find("sh_tint"), 1);
    for (int i = 0; i < 10; i++) EXPECT_EQ(Call("shader_is_compiled", {i}).Num(), i == 3 ? 0 : 1) << names[i];
    Shader* broken = GR_Shader_Get(Id("sh_broken"));
    EXPECT_EQ(broken->errorStage, 1);
    EXPECT_NE(broken->error.find("undeclared_colour"), std::string::npos) << broken->error;
    EXPECT_TRUE(ConsoleHas("Error in fragment shader \"sh_broken\"\n\n ")) << (Console().empty() ? "" : Console()[0]);
    EXPECT_EQ(broken->kind, 3);
    EXPECT_NE(GR_Shader_Get(Id("sh_plain"))->texts[4], nullptr); // the texts stay in the data file
    EXPECT_EQ(GR_Shader_Get(Id("sh_plain"))->texts[0], nullptr);
}

TEST_F(ShaderGame, PixelAndVertexShadersDrawOverTheSprite) {
    int target = GR_Surface_Create(160, 120, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    GR_Draw_Clear(0x303030);
    // Top row: the sprite as it is, inverted, tinted (two strengths), drawn with the broken shader (as without one).
    Call("draw_sprite", {m_sprite, 0, 20, 20});
    Call("shader_set", {Id("sh_invert")});
    EXPECT_EQ(Call("shader_current").Num(), Id("sh_invert"));
    Call("draw_sprite", {m_sprite, 0, 56, 20});
    Call("shader_set", {Id("sh_tint")});
    int tint = (int)Call("shader_get_uniform", {Id("sh_tint"), "tint"}).Num();
    int amount = (int)Call("shader_get_uniform", {Id("sh_tint"), "amount"}).Num();
    ASSERT_GE(tint, 0);
    ASSERT_GE(amount, 0);
    Call("shader_set_uniform_f", {tint, 1.0, 0.8, 0.0});
    Call("shader_set_uniform_f", {amount, 1.0});
    Call("draw_sprite", {m_sprite, 0, 92, 20});
    Call("shader_set_uniform_f_array", {amount, Array({0.5})});
    Call("draw_sprite_ext", {m_sprite, 0, 128, 20, 1, 1, 0, 0xFFFFFF, 1});
    Call("shader_set", {Id("sh_broken")});
    EXPECT_EQ(Call("shader_current").Num(), Id("sh_broken"));
    Call("draw_sprite", {m_sprite, 0, 20, 60});
    // The wave moves the vertices of a stretched sprite and of a row of thin strips.
    Call("shader_set", {Id("sh_wave")});
    int phase = (int)Call("shader_get_uniform", {Id("sh_wave"), "phase"}).Num();
    ASSERT_GE(phase, 0);
    Call("shader_set_uniform_f", {phase, 1.5});
    Call("draw_sprite_stretched", {m_sprite, 0, 44, 44, 100, 30});
    for (int x = 0; x < 120; x += 4) Call("draw_sprite_part", {m_sprite, 0, 4 + x % 24, 2, 4, 28, 36 + x, 84});
    Call("shader_reset");
    EXPECT_EQ(Call("shader_current").Num(), -1);
    // And without a shader again.
    Call("draw_sprite", {m_sprite, 0, 20, 100});
    GraphicsFlush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ExpectGolden(target, "shaders", "Shader");
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

TEST_F(ShaderGame, APaletteSwapIndexesAUniformArrayByAComputedValue) {
    int sh = Id("sh_palette");
    ASSERT_EQ(Call("shader_is_compiled", {sh}).Num(), 1) << GR_Shader_Get(sh)->error;
    int palette = (int)Call("shader_get_uniform", {sh, "palette"}).Num();
    int shift = (int)Call("shader_get_uniform", {sh, "shift"}).Num();
    int look = (int)Call("shader_get_uniform", {sh, "look"}).Num();
    ASSERT_GE(palette, 0);
    ASSERT_GE(shift, 0);
    ASSERT_GE(look, 0);
    int target = GR_Surface_Create(160, 60, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    GR_Draw_Clear(0x303030);
    Call("draw_sprite", {m_sprite, 0, 20, 30});
    Call("shader_set", {sh});
    // Eight colours from dark blue through green to yellow and white.
    std::vector<double> colours;
    for (int i = 0; i < 8; i++) {
        double t = i / 7.0;
        colours.insert(colours.end(), {t * t, t, 1.0 - t, 1.0});
    }
    Call("shader_set_uniform_f_array", {palette, Array(colours)});
    Call("shader_set_uniform_f_array", {look, Array({1, 0, 1, 1, 0, 0, 0, 0})}); // magenta edge, no weighting
    // Each shift moves every pixel along the palette; the last copy weights the colours by the local table.
    for (int k = 0; k < 3; k++) {
        Call("shader_set_uniform_i", {shift, k * 3});
        Call("draw_sprite", {m_sprite, 0, 56 + 36 * k, 30});
    }
    Call("shader_set_uniform_f_array", {look, Array({1, 0, 1, 1, 1, 0, 0, 0})});
    Call("shader_set_uniform_i", {shift, 0});
    Call("draw_sprite_ext", {m_sprite, 0, 56, 30, 0.5, 0.5, 0, 0xFFFFFF, 1});
    Call("shader_reset");
    GraphicsFlush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ExpectGolden(target, "palette", "Shader");
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

TEST_F(ShaderGame, LoopsOverUniformCountsRunAsLoopsAndARunawayOneIsStopped) {
    int sh = Id("sh_loop");
    ASSERT_EQ(Call("shader_is_compiled", {sh}).Num(), 1) << GR_Shader_Get(sh)->error;
    int taps = (int)Call("shader_get_uniform", {sh, "taps"}).Num();
    int limit = (int)Call("shader_get_uniform", {sh, "limit"}).Num();
    int texel = (int)Call("shader_get_uniform", {sh, "texel"}).Num();
    ASSERT_GE(taps, 0);
    ASSERT_GE(limit, 0);
    ASSERT_GE(texel, 0);
    Result tex = Call("sprite_get_texture", {m_sprite, 0});
    int target = GR_Surface_Create(200, 60, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    GR_Draw_Clear(0x303030);
    Call("shader_set", {sh});
    Call("shader_set_uniform_f", {texel, Call("texture_get_texel_width", {Arg::Value(tex.v)}).Num(),
                                  Call("texture_get_texel_height", {Arg::Value(tex.v)}).Num()});
    // One, four and twelve taps; the while loop ends where the brightness has halved to a fiftieth.
    Call("shader_set_uniform_f", {limit, 0.02});
    for (int k = 0; k < 3; k++) {
        Call("shader_set_uniform_i", {taps, k == 0 ? 1 : k == 1 ? 4 : 12});
        Call("draw_sprite", {m_sprite, 0, 20 + 40 * k, 30});
    }
    // No taps at all: the for loop is never entered.
    Call("shader_set_uniform_i", {taps, 0});
    Call("draw_sprite", {m_sprite, 0, 140, 30});
    EXPECT_FALSE(ConsoleHas("without ending"));
    // A limit below zero is never reached: the while loop is stopped, drawing goes on and it is said once.
    Call("shader_set_uniform_i", {taps, 2});
    Call("shader_set_uniform_f", {limit, -1});
    Call("draw_sprite", {m_sprite, 0, 180, 30});
    Call("draw_sprite", {m_sprite, 0, 180, 50});
    Call("shader_reset");
    GraphicsFlush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ExpectGolden(target, "loops", "Shader");
    GR_Surface_Free(target, true);
    int said = 0;
    for (const std::string& l : Console()) said += l.find("Shader \"sh_loop\": a loop ran 255 rounds without ending") != std::string::npos;
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

TEST_F(ShaderGame, AShaderReadsVerticesOfAFormatAScriptDescribes) {
    int sh = Id("sh_formatted");
    ASSERT_EQ(Call("shader_is_compiled", {sh}).Num(), 1) << GR_Shader_Get(sh)->error;
    // Position, colour and two texture coordinates: the shader's inputs are bound by usage and index.
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    Call("vertex_format_add_colour");
    Call("vertex_format_add_texcoord");
    Call("vertex_format_add_texcoord");
    int format = (int)Call("vertex_format_end").Num();
    Result uvs = Call("sprite_get_uvs", {m_sprite, 0});
    auto uv = [&](int i) { return ValueToReal(QNArray_GetElementPtr(&uvs.v, i)); };
    const double u0 = uv(0), v0 = uv(1), u1 = uv(2), v1 = uv(3);
    int buffer = (int)Call("vertex_create_buffer").Num();
    // Two quads as triangle lists: corners with their colours, the sprite's texels and the pattern's square.
    struct Corner {
        double x, y;
        int colour;
        double s, t;
    };
    auto quad = [&](double x, double y, double size, const int colours[4], double repeat) {
        Corner c[4] = {{x, y, colours[0], 0, 0},
                       {x + size, y, colours[1], 1, 0},
                       {x + size, y + size, colours[2], 1, 1},
                       {x, y + size, colours[3], 0, 1}};
        for (int k : {0, 1, 2, 0, 2, 3}) {
            Call("vertex_position", {buffer, c[k].x, c[k].y});
            Call("vertex_colour", {buffer, c[k].colour, 1});
            Call("vertex_texcoord", {buffer, u0 + (u1 - u0) * c[k].s, v0 + (v1 - v0) * c[k].t});
            Call("vertex_texcoord", {buffer, c[k].s * repeat, c[k].t * repeat});
        }
    };
    Call("vertex_begin", {buffer, format});
    const int white[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    const int warm[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF}; // red, green, blue (BGR words), white
    quad(8, 8, 64, white, 1);
    quad(84, 8, 64, warm, 2);
    Call("vertex_end", {buffer});
    EXPECT_EQ(Call("vertex_get_number", {buffer}).Num(), 12);
    int target = GR_Surface_Create(160, 80, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    GR_Draw_Clear(0x203040);
    Call("shader_set", {sh});
    Result tex = Call("sprite_get_texture", {m_sprite, 0});
    Call("vertex_submit", {buffer, 4, Arg::Value(tex.v)});
    Call("shader_reset");
    GraphicsFlush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ExpectGolden(target, "formatted", "Shader");
    // Frozen, the buffer draws the same.
    Call("vertex_freeze", {buffer});
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    GR_Draw_Clear(0x203040);
    Call("shader_set", {sh});
    Call("vertex_submit", {buffer, 4, Arg::Value(tex.v)});
    Call("shader_reset");
    GraphicsFlush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ExpectGolden(target, "formatted", "Shader");
    GR_Surface_Free(target, true);
    Call("vertex_delete_buffer", {buffer});
    Call("vertex_format_delete", {format});
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

TEST_F(ShaderGame, AnOutlineFromDerivativesFollowsTheSpritesEdge) {
    int sh = Id("sh_outline");
    ASSERT_EQ(Call("shader_is_compiled", {sh}).Num(), 1) << GR_Shader_Get(sh)->error;
    int edge = (int)Call("shader_get_uniform", {sh, "edge"}).Num();
    ASSERT_GE(edge, 0);
    int target = GR_Surface_Create(160, 80, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    GR_Draw_Clear(0x203040);
    Call("shader_set", {sh});
    Call("shader_set_uniform_f", {edge, 1, 1, 0, 1});
    // Derivatives are differences within 2 x 2 quads: at an even position the sprite's coverage changes between
    // quads and no outline shows (as on the hardware); at an odd one the quads straddle its edge; twice as large
    // and turned, the outline follows the edge wherever a quad crosses it.
    Call("draw_sprite", {m_sprite, 0, 24, 40});
    Call("draw_sprite", {m_sprite, 0, 61, 41});
    Call("draw_sprite_ext", {m_sprite, 0, 118, 40, 2, 2, 30, 0xFFFFFF, 1});
    Call("shader_reset");
    GraphicsFlush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ExpectGolden(target, "outline", "Shader");
    GR_Surface_Free(target, true);
    // Larger and turned (LargeTurnedSpritesAreShadedAcrossTheHelperThreads draws one large enough to be spread
    // over the helper threads).
    target = GR_Surface_Create(160, 120, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    GR_Draw_Clear(0x203040);
    Call("shader_set", {sh});
    Call("draw_sprite_ext", {m_sprite, 0, 80, 60, 6, 5, 20, 0xFFFFFF, 1});
    Call("shader_reset");
    GraphicsFlush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ExpectGolden(target, "outline_large", "Shader");
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// Draws this large are spread over the helper threads by bands of rows, a program of a few operations (the texel
// times the colour) as well as a longer one and one shaded in quads: every row still gets the triangles in their
// order, so the translucent sprite turned the other way lies over the first one wherever they meet, across the
// bands' edges, and the outline over both.
TEST_F(ShaderGame, LargeTurnedSpritesAreShadedAcrossTheHelperThreads) {
    int tint = (int)Call("shader_get_uniform", {Id("sh_tint"), "tint"}).Num();
    int amount = (int)Call("shader_get_uniform", {Id("sh_tint"), "amount"}).Num();
    int edge = (int)Call("shader_get_uniform", {Id("sh_outline"), "edge"}).Num();
    ASSERT_GE(tint, 0);
    ASSERT_GE(amount, 0);
    ASSERT_GE(edge, 0);
    int target = GR_Surface_Create(320, 240, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    GR_Draw_Clear(0x203040);
    Call("shader_set", {Id("sh_tint")});
    Call("shader_set_uniform_f", {tint, 0.2, 0.9, 0.4});
    Call("shader_set_uniform_f", {amount, 0.5});
    Call("draw_sprite_ext", {m_sprite, 0, 160, 120, 10, 8, 25, 0xFFFFFF, 1});
    Call("shader_set", {Id("sh_plain")});
    Call("draw_sprite_ext", {m_sprite, 0, 150, 110, 12, 14, -35, 0x80C0FF, 0.6});
    Call("shader_set", {Id("sh_outline")});
    Call("shader_set_uniform_f", {edge, 1, 0.3, 0.3, 1});
    Call("draw_sprite_ext", {m_sprite, 0, 200, 150, 7, 6, 15, 0xFFFFFF, 1});
    Call("shader_reset");
    GraphicsFlush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ExpectGolden(target, "large_turned", "Shader");
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// A uniform array of 32 colours indexed per pixel (more elements than are picked from registers in place), and a
// loop inside a loop: the outer one over a uniform count (none, one, three rounds), the inner one as many rounds as
// each pixel's blue allows, so that neighbouring pixels leave it in different rounds.
TEST_F(ShaderGame, ALargeUniformArrayAndNestedLoopsAreDrawn) {
    int sh = Id("sh_ramp");
    ASSERT_EQ(Call("shader_is_compiled", {sh}).Num(), 1) << GR_Shader_Get(sh)->error;
    int ramp = (int)Call("shader_get_uniform", {sh, "ramp"}).Num();
    int rounds = (int)Call("shader_get_uniform", {sh, "rounds"}).Num();
    ASSERT_GE(ramp, 0);
    ASSERT_GE(rounds, 0);
    int target = GR_Surface_Create(160, 60, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    GR_Draw_Clear(0x303030);
    Call("draw_sprite", {m_sprite, 0, 20, 30});
    Call("shader_set", {sh});
    // From red through green to blue, every fourth entry darker.
    std::vector<double> colours;
    for (int i = 0; i < 32; i++) {
        double t = i / 31.0, k = i % 4 == 3 ? 0.5 : 1.0;
        colours.insert(colours.end(), {(1.0 - t) * k, (1.0 - std::fabs(2.0 * t - 1.0)) * k, t * k, 1.0});
    }
    Call("shader_set_uniform_f_array", {ramp, Array(colours)});
    for (int k = 0; k < 3; k++) {
        Call("shader_set_uniform_i", {rounds, k == 0 ? 0 : k == 1 ? 1 : 3});
        Call("draw_sprite", {m_sprite, 0, 56 + 36 * k, 30});
    }
    Call("shader_reset");
    GraphicsFlush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ExpectGolden(target, "ramp", "Shader");
    GR_Surface_Free(target, true);
    EXPECT_FALSE(ConsoleHas("without ending"));
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

TEST_F(ShaderGame, ALayerWithAShaderIsDrawnThroughIt) {
    ObjectLists_Build();
    Run_RoomChangeRequest = -1;
    Run_StartRoom(0, true);
    ASSERT_NE(Run_CurrentRoom, nullptr);
    EXPECT_EQ(Call("layer_get_shader", {"Back"}).Num(), -1);
    Call("layer_shader", {"Back", Id("sh_invert")});
    EXPECT_EQ(Call("layer_get_shader", {"Back"}).Num(), Id("sh_invert"));
    DrawRoom();
    GraphicsFlush();
    // The shader was reset after its layer: the front layer is drawn as it is.
    EXPECT_EQ(Call("shader_current").Num(), -1);
    ExpectGolden(g_ApplicationSurface, "layer_shader", "Shader");
    // A layer naming no shader reports it and draws as it is.
    Call("layer_shader", {"Back", 77});
    DrawRoom();
    EXPECT_TRUE(ErrorLog::Has("Illegal shader handle"));
}

TEST_F(ShaderGame, BuiltinsCheckTheirArguments) {
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* error;
        double result;
    };
    int plain = Id("sh_plain"), tint = Id("sh_tint");
    int u = (int)Call("shader_get_uniform", {tint, "tint"}).Num();
    std::vector<Case> cases;
    cases.push_back({"shader_set", {99}, "Illegal shader handle", NAN});
    cases.push_back({"shader_is_compiled", {-5}, "Illegal shader handle", 0});
    cases.push_back({"shader_get_uniform", {99, "tint"}, "Illegal shader handle", -1});
    cases.push_back({"shader_get_sampler_index", {99, "kx_BaseTexture"}, "Illegal shader handle", -1});
    cases.push_back({"shader_reset", {1}, "shader_set: Illegal argument count", NAN});
    cases.push_back({"shader_set_uniform_f_array", {u, 5}, "Illegal argument type", NAN});
    cases.push_back({"shader_set_uniform_i_array", {u, Array({})}, "Illegal array count", NAN});
    cases.push_back({"shader_set_uniform_matrix_array", {u, Array(std::vector<double>(15, 1.0))}, "Illegal array count", NAN});
    cases.push_back({"shader_set_uniform_matrix_array", {u, "x"}, "Illegal argument type", NAN});
    for (Case& c : cases) {
        ErrorLog::Texts().clear();
        Result r = Call(c.name, std::move(c.args));
        EXPECT_TRUE(ErrorLog::Has(c.error)) << c.name;
        if (!std::isnan(c.result)) {
            EXPECT_EQ(r.Num(), c.result) << c.name;
        }
    }
    ErrorLog::Texts().clear();
    // Lookups on a given shader, not the current one; a broken shader has no uniforms.
    EXPECT_EQ(Call("shader_get_sampler_index", {plain, "kx_BaseTexture"}).Num(), 0);
    EXPECT_EQ(Call("shader_get_uniform", {plain, "kx_Matrices"}).Num(), 0);
    EXPECT_EQ(Call("shader_get_uniform", {plain, "nothing"}).Num(), -1);
    EXPECT_EQ(Call("shader_get_uniform", {Id("sh_broken"), "tint"}).Num(), -1);
    EXPECT_EQ(Call("shaders_are_supported").Num(), 1);
    // shader_set(-1) and a second shader_reset change nothing and raise nothing.
    Call("shader_set", {-1});
    Call("shader_reset");
    Call("shader_set", {tint});
    Call("shader_set", {tint});
    EXPECT_EQ(GR_Shader_Current(), GR_Shader_Get(tint));
    Call("shader_set", {-1});
    EXPECT_EQ(GR_Shader_Current(), nullptr);
    // Uniform writers ignore indices that name no record.
    Call("shader_set", {tint});
    Call("shader_set_uniform_f", {999, 1.0});
    Call("shader_set_uniform_f", {-1, 1.0});
    Call("shader_set_uniform_f", {u, 1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
    // Texel sizes: a surface's texture, a sprite's page entry (handles as the builtins give them), and -1.
    int surface = GR_Surface_Create(64, 32, -1);
    Result surfaceTex = Call("surface_get_texture", {surface});
    EXPECT_DOUBLE_EQ(Call("texture_get_texel_width", {Arg::Value(surfaceTex.v)}).Num(), 1.0 / 64);
    EXPECT_DOUBLE_EQ(Call("texture_get_texel_height", {Arg::Value(surfaceTex.v)}).Num(), 1.0 / 32);
    Result tex = Call("sprite_get_texture", {m_sprite, 0});
    double texel = Call("texture_get_texel_width", {Arg::Value(tex.v)}).Num();
    EXPECT_GT(texel, 0);
    EXPECT_LT(texel, 1);
    EXPECT_EQ(Call("texture_get_texel_height", {-1}).Num(), 1);
    Call("texture_set_stage", {1, Arg::Value(tex.v)});
    Call("texture_set_stage", {1, -1});
    GR_Surface_Free(surface, true);
}

TEST(ShaderTable, DamagedChunksAndTextsAreRefusedWithoutHarm) {
    GR_SetConsole([](const char*) {});
    // A chunk whose record offset lies past the file, one with more records than it holds, one whose name has
    // no end inside the file.
    std::vector<uint8_t> file(64, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    std::string error;
    put(0, 1);
    put(4, 1000);
    EXPECT_FALSE(GR_Shader_LoadChunk(file, 0, 8, &error));
    EXPECT_NE(error.find("SHDR"), std::string::npos);
    put(0, 1000);
    EXPECT_FALSE(GR_Shader_LoadChunk(file, 0, 8, &error));
    put(0, 1);
    put(4, 8);
    put(8, 60); // name offset: no zero byte after it
    std::memset(&file[60], 'x', 4);
    EXPECT_FALSE(GR_Shader_LoadChunk(file, 0, 8, &error));
    EXPECT_EQ(GR_Shader_Count(), 0);
    // N = 0 and a zero record offset between two records.
    put(0, 0);
    EXPECT_TRUE(GR_Shader_LoadChunk(file, 0, 4, &error));
    EXPECT_EQ(GR_Shader_Count(), 0);
    std::vector<uint8_t> two(200, 0);
    auto put2 = [&](size_t at, uint32_t v) { std::memcpy(&two[at], &v, 4); };
    put2(0, 3);
    put2(4, 16);
    put2(8, 0);
    put2(12, 100);
    put2(16, 190); // a record whose name is "a" and that has no texts
    two[190] = 'a';
    put2(100, 192);
    two[192] = 'b';
    EXPECT_TRUE(GR_Shader_LoadChunk(two, 0, 16, &error)) << error;
    ASSERT_EQ(GR_Shader_Count(), 2);
    EXPECT_EQ(GR_Shader_FindByName("b"), 1);
    EXPECT_EQ(GR_Shader_Get(1)->error, "Invalid shader");
    // Texts that are no program: garbage bytes, an empty main, a pixel program in the vertex slot, a loop marked
    // to be unrolled that is too long for it. Each fails with its reason and nothing else happens.
    std::string garbage;
    for (int i = 1; i < 400; i++) garbage += (char)(i * 37 % 255 + 1);
    const char* vs = "float4 main(float4 p : POSITION) : POSITION { return p; }";
    const char* loop =
        "int n; float4 main(float2 t : TEXCOORD0) : COLOR0 { float4 c = 0; for (int i = 0; i < n; i++) c += t.x; return c; }";
    const char* huge =
        "float4 main(float2 t : TEXCOORD0) : COLOR0 { float4 c = 0; [unroll] for (int i = 0; i < 100000; i++) c += t.x; return c; }";
    struct Bad {
        const char* vertex;
        const char* pixel;
        uint8_t stage;
    } bad[] = {{garbage.c_str(), "x", 0}, {vs, garbage.c_str(), 1}, {"}}}}{{{{", vs, 0}, {vs, huge, 1}};
    // A pixel program the front end only warns about (an attribute it does not know) fails as an error would.
    const char* warned = "[wobble] float4 main() : COLOR0 { return 1; }";
    Shader* w = GR_Shader_Get(GR_Shader_AddFromTexts("warned", 3, vs, warned));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->failed);
    EXPECT_EQ(w->errorStage, 1);
    EXPECT_NE(w->error.find("WARNING"), std::string::npos) << w->error;
    EXPECT_EQ(w->error.find("ERROR"), std::string::npos) << w->error;
    for (const Bad& b : bad) {
        int id = GR_Shader_AddFromTexts("bad", 3, b.vertex, b.pixel);
        Shader* s = GR_Shader_Get(id);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->failed);
        EXPECT_FALSE(s->error.empty());
        EXPECT_EQ(s->errorStage, b.stage) << s->error;
    }
    // A loop over a uniform count runs as a loop of the device.
    Shader* counted = GR_Shader_Get(GR_Shader_AddFromTexts("counted", 3, vs, loop));
    EXPECT_FALSE(counted->failed) << counted->error;
    // A loop of a few rounds is unrolled and runs.
    const char* taps = "sampler2D s; float4 main(float2 t : TEXCOORD0) : COLOR0 { float4 c = 0; "
                       "for (int i = 0; i < 4; i++) c += tex2D(s, t + float2(i * 0.25, 0)); return c * 0.25; }";
    Shader* ok = GR_Shader_Get(GR_Shader_AddFromTexts("taps", 3, vs, taps));
    EXPECT_FALSE(ok->failed) << ok->error;
    EXPECT_EQ(GR_Shader_FindSampler(ok, "s"), 0);
    GR_Shader_FreeAll();
    GR_SetConsole(nullptr);
}

// A record whose kind word has its top bit set carries an extension block after its attribute names: the kind
// is read without that bit, the attribute names and the data blocks are kept as pointers into the file (their
// offsets, like all others, counted from the start of the file), the first four blocks with their sizes from
// version 1 on and the last two from version 2 on.
TEST(ShaderTable, ExtensionBlocksAndAttributeNamesPointIntoTheFile) {
    GR_SetConsole([](const char*) {});
    for (uint32_t version : {0u, 1u, 2u}) {
        SCOPED_TRACE(version);
        std::vector<uint8_t> file(400, 0);
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
        put(0, 1);
        put(4, 16);
        const size_t rec = 16;
        put(rec + 0x00, 300); // name
        std::memcpy(&file[300], "ext", 4);
        put(rec + 0x04, 0x80000001u);
        put(rec + 0x28, 2); // two attribute names, the second absent
        put(rec + 0x2C, 310);
        std::memcpy(&file[310], "in_Position", 12);
        put(rec + 0x30, 0);
        const size_t ext = rec + 0x34;
        put(ext, version);
        const uint32_t blocks[6] = {330, 340, 350, 360, 370, 380};
        for (int k = 0; k < 4; k++) {
            put(ext + 4 + 8 * k, blocks[k]);
            put(ext + 8 + 8 * k, 4 + k);
        }
        put(ext + 0x24, blocks[4]);
        put(ext + 0x28, 9999); // not read
        put(ext + 0x2C, blocks[5]);
        std::string error;
        ASSERT_TRUE(GR_Shader_LoadChunk(file, 0, 8, &error)) << error;
        ASSERT_EQ(GR_Shader_Count(), 1);
        Shader* s = GR_Shader_Get(0);
        EXPECT_EQ(s->name, "ext");
        EXPECT_EQ(s->kind, 1);
        ASSERT_EQ(s->attributes.size(), 2u);
        EXPECT_EQ(s->attributes[0], (const char*)file.data() + 310);
        EXPECT_EQ(s->attributes[1], nullptr);
        for (int k = 0; k < 6; k++) {
            const uint8_t* want = (k < 4 ? version >= 1 : version >= 2) ? file.data() + blocks[k] : nullptr;
            EXPECT_EQ(s->blocks[k], want) << "block " << k + 1;
            if (k < 4) EXPECT_EQ(s->blockSizes[k], version >= 1 ? 4 + k : 0) << "block " << k + 1;
        }
        EXPECT_EQ(s->error, "Invalid shader"); // no programs
    }
    GR_Shader_FreeAll();
    GR_SetConsole(nullptr);
}

// What the uniform writers leave in a shader's registers, read back through the colour the pixel program gives:
// missing vector values are zeros and a fifth or sixth is ignored; an array of short vectors is spread one
// register an element, and a writer never goes past its uniform's registers into the next uniform's; a lookup
// prefers the name with a leading underscore; square matrices reach a shader of kind 1 turned.
TEST_F(ShaderGame, UniformWritersFillTheRegistersOfTheirUniformOnly) {
    // A shader of kind 1 gets the built-in matrices turned as well, so it multiplies from the other side.
    auto vertex = [](int kind) {
        return std::string("float4x4 kx_Matrices[5]; struct VO { float4 p : POSITION; float4 c : COLOR0; };"
                           " VO main(float4 p : POSITION, float4 c : COLOR0) { VO o; o.p = ") +
               (kind == 1 ? "mul(float4(p.xyz, 1), kx_Matrices[4])" : "mul(kx_Matrices[4], float4(p.xyz, 1))") +
               "; o.c = c; return o; }";
    };
    const std::string decls = "float4 a; float3 v[2]; float3 w; float4 after; float4 u; float4 _u; float4x4 m; float4 tail;\n";
    struct Case {
        const char* name;
        int kind;
        const char* body;
        std::function<void(const std::function<int(const char*)>& uniform)> set;
        std::array<double, 3> rgb;
    };
    auto mat = [](int count) {
        std::vector<double> values;
        for (int i = 0; i < count; i++) values.push_back((i + 1) / 20.0);
        return values;
    };
    const Case cases[] = {
        {"a vector without values is zeros", 3, "return float4(a.x + a.w, a.y, a.z, 1);",
         [](auto uniform) {
             Call("shader_set_uniform_f", {uniform("a"), 0.5, 0.5, 0.5, 0.5});
             Call("shader_set_uniform_f", {uniform("a")});
         },
         {0, 0, 0}},
        {"a vector of six values takes the first four", 3, "return float4(a.x + a.w, a.y, a.z, 1);",
         [](auto uniform) { Call("shader_set_uniform_f", {uniform("a"), 0.1, 0.2, 0.3, 0.4, 0.9, 0.9}); },
         {0.5, 0.2, 0.3}},
        {"an array of two 3-vectors takes one register each", 3, "return float4(v[0].z, v[1].x, v[1].z, 1);",
         [](auto uniform) { Call("shader_set_uniform_f_array", {uniform("v"), Array({0.1, 0.2, 0.3, 0.4, 0.5, 0.6})}); },
         {0.3, 0.4, 0.6}},
        {"a single 3-vector takes the first three of six", 3, "return float4(w.x, w.z, after.x, 1);",
         [](auto uniform) {
             Call("shader_set_uniform_f", {uniform("after"), 0.7, 0.7, 0.7, 1});
             Call("shader_set_uniform_f_array", {uniform("w"), Array({0.1, 0.2, 0.3, 0.4, 0.5, 0.6})});
         },
         {0.1, 0.3, 0.7}},
        {"twenty values write one matrix", 3, "return float4(m[3].w, tail.x, m[0].x, 1);",
         [&](auto uniform) {
             Call("shader_set_uniform_f", {uniform("tail"), 0.9, 0.9, 0.9, 1});
             Call("shader_set_uniform_matrix_array", {uniform("m"), Array(mat(20))});
         },
         {0.8, 0.9, 0.05}},
        {"a name with a leading underscore is found first", 3, "return float4(u.x, _u.x, 0, 1);",
         [](auto uniform) {
             Call("shader_set_uniform_f", {uniform("u"), 0.6, 0, 0, 1});
             EXPECT_EQ(uniform("u"), uniform("_u"));
         },
         {0, 0.6, 0}},
        // The values go to the registers in row order, and a program packs a matrix's columns in its registers:
        // element (row 0, column 1) is the fifth value. Kind 1 turns the matrix first: it is the second.
        {"kind 3 takes matrices in row order", 3, "return float4(m[0].y, m[1].x, m[2].w, 1);",
         [&](auto uniform) { Call("shader_set_uniform_matrix_array", {uniform("m"), Array(mat(16))}); },
         {0.25, 0.1, 0.75}},
        {"kind 1 takes them turned", 1, "return float4(m[0].y, m[1].x, m[2].w, 1);",
         [&](auto uniform) { Call("shader_set_uniform_matrix_array", {uniform("m"), Array(mat(16))}); },
         {0.1, 0.25, 0.6}},
    };
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ps = decls + "float4 main(float4 colour : COLOR0) : COLOR0 { " + c.body + " }";
        Shader* s = GR_Shader_Get(GR_Shader_AddFromTexts(c.name, c.kind, vertex(c.kind).c_str(), ps.c_str()));
        ASSERT_TRUE(s && !s->failed) << (s ? s->error : "");
        ASSERT_TRUE(GR_Surface_SetTarget(0, target));
        GR_Draw_Clear(0x000000);
        Call("shader_set", {s->id});
        int id = s->id;
        c.set([id](const char* name) { return (int)Call("shader_get_uniform", {id, name}).Num(); });
        Call("draw_sprite_stretched", {m_sprite, 0, 0, 0, 16, 16});
        // Selecting no shader draws what was batched under this one first, then unbinds it.
        Call("shader_set", {-1});
        EXPECT_FALSE(g_GR.device->ShadersSet());
        EXPECT_EQ(Call("shader_current").Num(), -1);
        ASSERT_TRUE(GR_Surface_ResetTarget());
        uint32_t px = 0;
        ASSERT_TRUE(GR_Surface_ReadPixel(target, 8, 8, &px));
        const int shift[3] = {16, 8, 0};
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR((double)(px >> shift[k] & 0xFF), c.rgb[k] * 255.0, 1.0) << "channel " << k << " of " << std::hex << px;
    }
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// Functions of the standard set the device has no single operation for, each compiled from a small pixel text
// through the shader table and drawn: the colour matches the value worked out here (to one step of a channel).
TEST_F(ShaderGame, StandardFunctionsWithoutADeviceOperationDrawTheirValues) {
    using V4 = std::array<double, 4>;
    auto refract = [](V4 i, V4 n, double eta) {
        double d = i[0] * n[0] + i[1] * n[1] + i[2] * n[2];
        double k = 1.0 - eta * eta * (1.0 - d * d);
        V4 r{0, 0, 0, 0};
        if (k >= 0)
            for (int c = 0; c < 3; c++) r[c] = eta * i[c] - (eta * d + std::sqrt(k)) * n[c];
        return r;
    };
    // Rows of the square matrix m (n x n) by expansion along the first row.
    std::function<double(std::vector<std::vector<double>>)> det = [&](std::vector<std::vector<double>> m) {
        size_t n = m.size();
        if (n == 1) return m[0][0];
        double sum = 0;
        for (size_t j = 0; j < n; j++) {
            std::vector<std::vector<double>> minor;
            for (size_t r = 1; r < n; r++) {
                std::vector<double> row;
                for (size_t c = 0; c < n; c++)
                    if (c != j) row.push_back(m[r][c]);
                minor.push_back(row);
            }
            sum += (j % 2 ? -1.0 : 1.0) * m[0][j] * det(minor);
        }
        return sum;
    };
    struct Case {
        const char* name;
        const char* body; // reads the uniforms a and b; returns the colour
        V4 a, b;
        std::function<V4(V4, V4)> expected;
    };
    const std::vector<Case> cases = {
        {"sinh and cosh", "return float4(sinh(a.x) * 0.25 + 0.5, cosh(a.y) * 0.25, sinh(a.z) * 0.1 + 0.5, 1);",
         {1.3, -1.1, -2.0, 0}, {},
         [](V4 a, V4) { return V4{std::sinh(a[0]) * 0.25 + 0.5, std::cosh(a[1]) * 0.25, std::sinh(a[2]) * 0.1 + 0.5, 1}; }},
        {"tanh, of large magnitudes too",
         "return float4(tanh(a.x) * 0.5 + 0.5, tanh(a.y) * 0.5 + 0.5, tanh(a.z) * 0.3 + tanh(a.w) * 0.2 + 0.5, 1);",
         {0.4, -0.9, 60, -95}, {},
         [](V4 a, V4) { return V4{std::tanh(a[0]) * 0.5 + 0.5, std::tanh(a[1]) * 0.5 + 0.5, 0.6, 1}; }},
        {"refract through a surface", "return float4(refract(a.xyz, b.xyz, a.w) * 0.5 + 0.5, 1);",
         {0.48, -0.8, 0.36, 0.7}, {0, 1, 0, 0},
         [&](V4 a, V4 b) {
             V4 r = refract(a, b, a[3]);
             return V4{r[0] * 0.5 + 0.5, r[1] * 0.5 + 0.5, r[2] * 0.5 + 0.5, 1};
         }},
        {"refract past the critical angle gives zero", "return float4(refract(a.xyz, b.xyz, a.w) * 0.5 + 0.5, 1);",
         {0.96, -0.28, 0, 1.5}, {0, 1, 0, 0}, [](V4, V4) { return V4{0.5, 0.5, 0.5, 1}; }},
        {"determinants of 2 x 2, 3 x 3 and 4 x 4 matrices",
         "float3x3 m3 = float3x3(a.xyz, b.xyz, float3(a.w, b.w, 1));"
         " float4x4 m4 = float4x4(a, b, a.yzwx, b.wzyx * float4(1, -1, 2, 1));"
         " return float4(determinant(float2x2(a.xy, b.xy)) * 0.1 + 0.5, determinant(m3) * 0.03 + 0.5,"
         " determinant(m4) * 0.015 + 0.5, 1);",
         {1.5, -0.5, 2, 0.25}, {0.75, 1.25, -1, 3},
         [&](V4 a, V4 b) {
             double d2 = det({{a[0], a[1]}, {b[0], b[1]}});
             double d3 = det({{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {a[3], b[3], 1}});
             double d4 = det({{a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, {a[1], a[2], a[3], a[0]},
                              {b[3], -b[2], 2 * b[1], b[0]}});
             return V4{d2 * 0.1 + 0.5, d3 * 0.03 + 0.5, d4 * 0.015 + 0.5, 1};
         }},
        {"modf, of a scalar and of a vector with a negative part",
         "float ip; float f = modf(a.x, ip); float2 ip2; float2 f2 = modf(a.yz, ip2);"
         " return float4(f, ip * 0.1, f2.x + 0.5 + (ip2.x + ip2.y) * 0.1 + f2.y * 0.2, 1);",
         {2.75, -1.25, 3.5, 0}, {}, [](V4, V4) { return V4{0.75, 0.2, 0.25 + 0.2 + 0.1, 1}; }},
        {"frexp, its exponent a float, of a power of two too",
         "float e; float m = frexp(a.x, e); float2 e2; float2 m2 = frexp(a.yz, e2);"
         " return float4(m, e * 0.1 + 0.3, m2.x * 0.5 + e2.x * 0.05 + m2.y * 0.25 + e2.y * 0.1, 1);",
         {8, 5.5, 0.3, 0}, {},
         [](V4, V4) { return V4{0.5, 0.7, 0.6875 * 0.5 + 3 * 0.05 + 0.6 * 0.25 - 0.1, 1}; }},
        {"powers of 2, 3 and 4 are their products, of negative bases too",
         "return float4(pow(a.x, 3.0) == a.x * a.x * a.x, pow(a.y, 2.0) == a.y * a.y,"
         " pow(a.z, 4.0) == (a.z * a.z) * (a.z * a.z) && pow(a.w, 3.0) == a.w * a.w * a.w, 1);",
         {0.7, -1.3, 1.1, -0.9}, {}, [](V4, V4) { return V4{1, 1, 1, 1}; }},
        {"unsigned arithmetic on whole numbers",
         "uint u = (uint)(int)a.x * 3u + 1u; return float4(u / 64.0, (u % 5u) / 4.0, (u >> 1) / 32.0, 1);",
         {7, 0, 0, 0}, {}, [](V4, V4) { return V4{22 / 64.0, 2 / 4.0, 11 / 32.0, 1}; }},
        {"ldexp with a float exponent",
         "return float4(ldexp(a.x, a.y), ldexp(a.z, a.w), ldexp(0.75, b.x), 1) + float4(ldexp(a.xy, b.yz), 0, 0);",
         {0.3, 1, 3.2, -3}, {-2, -3, -2, 0},
         [](V4 a, V4 b) {
             return V4{a[0] * 2 + std::ldexp(a[0], (int)b[1]), std::ldexp(a[2], -3) + std::ldexp(a[1], (int)b[2]),
                       std::ldexp(0.75, -2), 1};
         }},
    };
    const char* vs = "float4x4 kx_Matrices[5]; struct VO { float4 p : POSITION; float4 c : COLOR0; };"
                     " VO main(float4 p : POSITION, float4 c : COLOR0) { VO o; o.p = mul(kx_Matrices[4], float4(p.xyz, 1));"
                     " o.c = c; return o; }";
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ps = std::string("float4 a; float4 b; float4 main(float4 colour : COLOR0) : COLOR0 { ") + c.body + " }";
        int id = SetOnClearedTarget(target, c.name, vs, ps);
        if (id < 0) continue;
        int ua = (int)Call("shader_get_uniform", {id, "a"}).Num(), ub = (int)Call("shader_get_uniform", {id, "b"}).Num();
        ASSERT_GE(ua, 0);
        Call("shader_set_uniform_f", {ua, c.a[0], c.a[1], c.a[2], c.a[3]});
        if (ub >= 0) Call("shader_set_uniform_f", {ub, c.b[0], c.b[1], c.b[2], c.b[3]});
        Call("draw_sprite_stretched", {m_sprite, 0, 0, 0, 16, 16});
        Call("shader_reset");
        GraphicsFlush();
        ASSERT_TRUE(GR_Surface_ResetTarget());
        uint32_t px = 0;
        ASSERT_TRUE(GR_Surface_ReadPixel(target, 8, 8, &px));
        V4 want = c.expected(c.a, c.b);
        const int shift[4] = {16, 8, 0, 24};
        for (int k = 0; k < 4; k++) {
            double v = std::clamp(want[k], 0.0, 1.0) * 255.0;
            EXPECT_NEAR((double)(px >> shift[k] & 0xFF), v, 1.0) << "channel " << k << " of " << std::hex << px;
        }
    }
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// The lights reach a shader each time it is set, as the light builtins left them: the ambient colour (opaque
// white until a game sets it), each light's direction towards the light and its colour (0 while the light is
// off), and the lighting switch.
TEST_F(ShaderGame, TheLightsReachAShaderAsTheyWereDefined) {
    using V4 = std::array<double, 4>;
    g_LightState.Reset(); // the block as the program starts with it
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::vector<Arg>>> calls; // light builtins called before the shader is set
        const char* body;
        V4 want; // 0..1
    };
    const std::vector<Case> cases = {
        {"the ambient colour as it starts", {}, "return kx_AmbientColour;", {1, 1, 1, 1}},
        {"a defined ambient colour, its alpha byte 0",
         {{"d3d_light_define_ambient", {0x804020}}},
         "return float4(kx_AmbientColour.rgb, 1 - kx_AmbientColour.a);",
         {0x20 / 255.0, 0x40 / 255.0, 0x80 / 255.0, 1}},
        {"a direction light, towards the light, off",
         {{"d3d_light_define_direction", {2, 0, 0, 10, 0x0000FF}}},
         "return float4(kx_Lights_Direction[2].xyz * 0.5 + 0.5 + kx_Lights_Colour[2].rgb, kx_Lights_Direction[2].w);",
         {0.5, 0.5, 0, 1}},
        {"the light on gives its colour", {{"d3d_light_enable", {2, 1}}}, "return float4(kx_Lights_Colour[2].rgb, 1);", {1, 0, 0, 1}},
        {"lighting off", {}, "return kx_LightingEnabled ? float4(0, 1, 0, 1) : float4(1, 0, 1, 1);", {1, 0, 1, 1}},
        {"lighting on", {{"d3d_set_lighting", {1}}}, "return kx_LightingEnabled ? float4(0, 1, 0, 1) : float4(1, 0, 1, 1);", {0, 1, 0, 1}},
    };
    const char* vs = "float4x4 kx_Matrices[5]; struct VO { float4 p : POSITION; float4 c : COLOR0; };"
                     " VO main(float4 p : POSITION, float4 c : COLOR0) { VO o; o.p = mul(kx_Matrices[4], float4(p.xyz, 1));"
                     " o.c = c; return o; }";
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, args] : c.calls) Call(name, args);
        std::string ps = std::string("float4 kx_AmbientColour; float4 kx_Lights_Direction[8]; float4 kx_Lights_Colour[8];"
                                     " bool kx_LightingEnabled; float4 main(float4 colour : COLOR0) : COLOR0 { ") +
                         c.body + " }";
        if (SetOnClearedTarget(target, c.name, vs, ps) < 0) continue;
        Call("draw_sprite_stretched", {m_sprite, 0, 0, 0, 16, 16});
        Call("shader_reset");
        GraphicsFlush();
        ASSERT_TRUE(GR_Surface_ResetTarget());
        uint32_t px = 0;
        ASSERT_TRUE(GR_Surface_ReadPixel(target, 8, 8, &px));
        const int shift[4] = {16, 8, 0, 24};
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR((double)(px >> shift[k] & 0xFF), c.want[k] * 255.0, 1.0) << "channel " << k << " of " << std::hex << px;
    }
    Call("d3d_set_lighting", {0});
    g_LightState.Reset();
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// Arrays indexed at two levels or more by values the program works out (rows of a table, an array inside each
// element of an array of structures, matrices, local arrays), and components of uniform vectors and rows of
// uniform matrices chosen the same way: every pixel of a 16 x 16 target chooses its element
// from its own position, and each is checked against the element the indices name.
TEST_F(ShaderGame, UniformsAndArraysIndexedByComputedValuesDrawTheElementsChosen) {
    using V4 = std::array<double, 4>;
    // Distinct colours for the elements of a table of rows x columns.
    auto tableColour = [](int i, int j) { return V4{i / 3.0, j / 7.0, ((i + j) % 3) / 2.0, 1}; };
    std::vector<double> table;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 8; j++) {
            V4 c = tableColour(i, j);
            table.insert(table.end(), c.begin(), c.end());
        }
    // Four lights, each a tint and three shades.
    auto tint = [](int i) { return V4{1.0 - i * 0.2, 0.5 + i * 0.1, 1, 1}; };
    auto shade = [](int i, int k) { return V4{(k + 1) / 3.0, (i + 1) / 4.0, (3 - k) / 3.0, 1}; };
    std::vector<double> lights;
    for (int i = 0; i < 4; i++) {
        V4 t = tint(i);
        lights.insert(lights.end(), t.begin(), t.end());
        for (int k = 0; k < 3; k++) {
            V4 s = shade(i, k);
            lights.insert(lights.end(), s.begin(), s.end());
        }
    }
    // Two by two matrices of four by four: element [r][c] of matrix (e, f).
    auto bone = [](int e, int f, int r, int c) { return ((e * 2 + f) * 16 + r * 4 + c) % 7 / 6.0 - 0.25; };
    std::vector<double> bones;
    for (int e = 0; e < 2; e++)
        for (int f = 0; f < 2; f++)
            for (int c = 0; c < 4; c++)
                for (int r = 0; r < 4; r++) bones.push_back(bone(e, f, r, c)); // a column to a register
    std::vector<double> cube;
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) cube.insert(cube.end(), {k * 0.9, i / 3.0, j / 3.0, 1});
    struct Case {
        const char* name;
        const char* decls;
        const char* body; // q is the pixel's position
        std::vector<std::pair<const char*, std::vector<double>>> uniforms;
        std::function<V4(int, int)> expected; // by the pixel's column and row
    };
    auto clampTo = [](int v, int n) { return std::clamp(v, 0, n - 1); };
    const std::vector<Case> cases = {
        {"a table of four rows of eight colours", "float4 table[4][8]; float4 a;",
         "int i = (int)(q.y * a.x); int j = (int)(q.x * a.y); return table[i][j];",
         {{"table", table}, {"a", {0.25, 0.5, 0, 0}}},
         [&](int x, int y) { return tableColour(y / 4, x / 2); }},
        {"indices past either end read the nearest row and column", "float4 table[4][8]; float4 a;",
         "int i = (int)(q.y * a.x) + (int)a.z; int j = (int)(q.x * a.y) * 2 - 4; return table[i][j];",
         {{"table", table}, {"a", {0.25, 0.5, -1, 0}}},
         [&](int x, int y) { return tableColour(clampTo(y / 4 - 1, 4), clampTo(x / 2 * 2 - 4, 8)); }},
        {"an array inside each element of an array of structures",
         "struct Light { float4 tint; float4 shade[3]; }; Light lights[4]; float4 a;",
         "int i = (int)(q.y * a.x); int k = (int)(q.x * a.y) % 3; return lights[i].tint * lights[i].shade[k];",
         {{"lights", lights}, {"a", {0.25, 0.5, 0, 0}}},
         [&](int x, int y) {
             V4 t = tint(y / 4), s = shade(y / 4, x / 2 % 3);
             return V4{t[0] * s[0], t[1] * s[1], t[2] * s[2], 1};
         }},
        {"three levels, the first from a uniform", "float4 cube[2][4][4]; float4 a;",
         "return cube[(int)a.w][(int)(q.y * a.x)][(int)(q.x * a.x)];", {{"cube", cube}, {"a", {0.25, 0, 0, 1}}},
         [](int x, int y) { return V4{0.9, (y / 4) / 3.0, (x / 4) / 3.0, 1}; }},
        {"matrices in an array of arrays", "float4x4 bones[2][2]; float4 a;",
         "float4 v = mul(bones[(int)(q.y * a.x)][(int)(q.x * a.x)], float4(1, 0.5, 0.25, 1)); return float4(v.xyz * 0.5 + 0.25, 1);",
         {{"bones", bones}, {"a", {0.125, 0, 0, 0}}},
         [&](int x, int y) {
             V4 v{0, 0, 0, 1};
             const double in[4] = {1, 0.5, 0.25, 1};
             for (int r = 0; r < 3; r++) {
                 double sum = 0;
                 for (int c = 0; c < 4; c++) sum += bone(y / 8, x / 8, r, c) * in[c];
                 v[r] = sum * 0.5 + 0.25;
             }
             return v;
         }},
        {"a component of a vector and of an element of a table, chosen by computed values",
         "float4 w; float4 table[4][8]; float4 a;",
         "int i = (int)(q.y * a.x); int j = (int)(q.x * a.y); int k = (int)(q.x * a.x) + (int)a.z;"
         " return float4(w[k], table[i][j][k], table[i][j][(int)a.w], 1);",
         {{"w", {0.1, 0.4, 0.7, 1.0}}, {"table", table}, {"a", {0.25, 0.5, -1, 2}}},
         [&](int x, int y) {
             int k = std::clamp(x / 4 - 1, 0, 3);
             const double w[4] = {0.1, 0.4, 0.7, 1.0};
             V4 t = tableColour(y / 4, x / 2);
             return V4{w[k], t[(size_t)k], t[2], 1};
         }},
        {"a row of a matrix and an element of it, chosen by computed values", "float4x4 m; float4 a;",
         "int i = (int)(q.y * a.x); int j = (int)(q.x * a.x); return float4(m[i][j], m[j].yw * 0.5, 1);",
         {{"m", {bones.begin(), bones.begin() + 16}}, {"a", {0.25, 0, 0, 0}}},
         [&](int x, int y) {
             int i = y / 4, j = x / 4;
             return V4{bone(0, 0, i, j), bone(0, 0, j, 1) * 0.5, bone(0, 0, j, 3) * 0.5, 1};
         }},
        {"a local array of arrays written and read at computed places", "float4 a;",
         "float4 g[3][4]; for (int i = 0; i < 3; i++) for (int j = 0; j < 4; j++) g[i][j] = float4(i * a.x, j * a.y, 0, 1);"
         " int r = (int)(q.y * a.z) % 3; int c = (int)(q.x * a.z) % 4; g[r][(c + 1) % 4].z = 1;"
         " return g[r][c] + g[r][(c + 1) % 4] * 0.5;",
         {{"a", {0.5, 0.25, 0.25, 0}}},
         [](int x, int y) {
             int r = y / 4 % 3, c = x / 4 % 4, n = (c + 1) % 4;
             return V4{r * 0.5 * 1.5, c * 0.25 + n * 0.25 * 0.5, 0.5, 1.5};
         }},
    };
    const char* vs = "float4x4 kx_Matrices[5]; struct VO { float4 p : POSITION; float2 q : TEXCOORD0; };"
                     " VO main(float4 p : POSITION) { VO o; o.p = mul(kx_Matrices[4], float4(p.xyz, 1)); o.q = p.xy;"
                     " return o; }";
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ps = std::string(c.decls) + " float4 main(float2 q : TEXCOORD0) : COLOR0 { " + c.body + " }";
        int id = SetOnClearedTarget(target, c.name, vs, ps);
        if (id < 0) continue;
        for (const auto& [name, values] : c.uniforms) {
            int u = (int)Call("shader_get_uniform", {id, name}).Num();
            ASSERT_GE(u, 0) << name;
            Call("shader_set_uniform_f_array", {u, Array(values)});
        }
        Call("draw_rectangle", {-2, -2, 18, 18, 0}); // past every edge of the target
        Call("shader_reset");
        GraphicsFlush();
        ASSERT_TRUE(GR_Surface_ResetTarget());
        ExpectPixels(target, [&](int x, int y) {
            std::array<double, 4> want = c.expected(x, y);
            for (double& v : want) v = std::clamp(v, 0.0, 1.0) * 255.0;
            return want;
        });
    }
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// A pixel program reading the pixel's position (VPOS) and which way its triangle faces (VFACE): the upper left
// triangle is wound clockwise on screen (facing the viewer) and the lower right one counter-clockwise (the
// diagonal's pixels, whose centres lie on the shared edge, are the lower one's); with derivatives taken too,
// so that the pixels are shaded in 2 x 2 quads.
TEST_F(ShaderGame, PixelProgramsReadTheirScreenPositionAndFacing) {
    const char* vs = "float4x4 kx_Matrices[5]; float4 main(float4 p : POSITION) : POSITION {"
                     " return mul(kx_Matrices[4], float4(p.xyz, 1)); }";
    struct Case {
        const char* name;
        const char* body; // vp: VPOS, face: VFACE
    };
    const Case cases[] = {
        {"each pixel on its own", "return float4(vp.x / 16, vp.y / 16, face > 0 ? 1 : 0, 1);"},
        {"in quads, with the position's differences",
         "return float4(vp.x / 16, vp.y / 16, face > 0 ? 1 : 0, ddx(vp.x) * 0.5 + ddy(vp.y) * 0.5);"},
    };
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ps = std::string("float4 main(float2 vp : VPOS, float face : VFACE) : COLOR0 { ") + c.body + " }";
        if (SetOnClearedTarget(target, c.name, vs, ps) < 0) continue;
        Call("draw_primitive_begin", {4}); // a list of triangles
        for (auto [x, y] : {std::pair{0, 0}, {16, 0}, {0, 16}, {16, 0}, {0, 16}, {16, 16}}) Call("draw_vertex", {x, y});
        Call("draw_primitive_end");
        Call("shader_reset");
        GraphicsFlush();
        ASSERT_TRUE(GR_Surface_ResetTarget());
        ExpectPixels(target, [](int x, int y) {
            return std::array<double, 4>{x / 16.0 * 255, y / 16.0 * 255, x + y < 15 ? 255.0 : 0.0, 255};
        });
    }
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// A translucent quad over a black target, its colour from a ramp across it: every pixel inside it is blended once
// (its blue half way up, its red half the ramp's value at its centre), none twice and none outside it. The quads'
// corners lie off the pixels' centres, their diagonals through them: the diagonal's pixels belong to one of the
// two triangles, whether the quad is split along one diagonal or the other, listed as a list in either order, as a
// strip or as a fan, or turned; drawn step by step and as machine code.
TEST_F(ShaderGame, AQuadBlendsEachOfItsPixelsOnceAlongItsDiagonal) {
    struct Case {
        const char* name;
        int kind;                                 // pr_trianglelist, pr_trianglestrip, pr_trianglefan
        std::vector<std::pair<double, double>> v; // the vertices in their order
        std::array<std::pair<double, double>, 4> corners; // the quad, around
    };
    using P = std::pair<double, double>;
    const P a{1.25, 1.25}, b{14.75, 1.25}, c{14.75, 14.75}, d{1.25, 14.75};
    const P n{8.25, 0.75}, e{15.25, 7.625}, s{7.75, 15.25}, w{0.75, 8.125}; // turned
    const Case cases[] = {
        {"a list split from top left to bottom right", 4, {a, b, c, a, c, d}, {a, b, c, d}},
        {"the same with its triangles the other way round", 4, {a, c, d, a, b, c}, {a, b, c, d}},
        {"a list split from top right to bottom left", 4, {a, b, d, b, c, d}, {a, b, c, d}},
        {"the same wound the other way", 4, {b, a, d, d, c, b}, {a, b, c, d}},
        {"a strip", 5, {a, b, d, c}, {a, b, c, d}},
        {"a fan", 6, {a, b, c, d}, {a, b, c, d}},
        {"a turned list", 4, {n, e, s, n, s, w}, {n, e, s, w}},
        {"a turned strip", 5, {w, n, s, e}, {n, e, s, w}},
    };
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    for (rdev::ShaderRunMode mode : {rdev::kRunStepByStep, rdev::kRunMachineCode}) {
        rdev::SetShaderMachineCode(mode);
        const uint64_t runs = rdev::ShaderMachineCodeRuns();
        for (const Case& q : cases) {
            SCOPED_TRACE(std::string(q.name) + (mode == rdev::kRunStepByStep ? ", step by step" : ", as machine code"));
            if (SetOnClearedTarget(target, q.name, kRampVertex,
                                   "float4 main(float2 t : TEXCOORD0) : COLOR0 { return float4(t.x, 0, 1, 0.5); }") < 0)
                continue;
            Call("draw_primitive_begin", {q.kind});
            for (auto [x, y] : q.v) Call("draw_vertex", {x, y});
            Call("draw_primitive_end");
            Call("shader_reset");
            GraphicsFlush();
            ASSERT_TRUE(GR_Surface_ResetTarget());
            // Inside: on the inner side of each of the four edges (no pixel's centre lies on one).
            auto inside = [&](double x, double y) {
                for (int k = 0; k < 4; k++) {
                    const P& p0 = q.corners[k];
                    const P& p1 = q.corners[(k + 1) % 4];
                    const double side = (p1.first - p0.first) * (y - p0.second) - (p1.second - p0.second) * (x - p0.first);
                    EXPECT_NE(side, 0.0) << "a pixel's centre on an edge of the quad";
                    if (side < 0) return false;
                }
                return true;
            };
            int wrong = 0;
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) {
                    uint32_t px = 0;
                    ASSERT_TRUE(GR_Surface_ReadPixel(target, x, y, &px));
                    const bool in = inside(x + 0.5, y + 0.5);
                    const double red = in ? (x + 0.5) / 16 * 255 * 0.5 : 0, blue = in ? 127.5 : 0;
                    if ((std::fabs((double)(px >> 16 & 0xFF) - red) > 1.0 || std::fabs((double)(px & 0xFF) - blue) > 1.0) &&
                        wrong++ < 4)
                        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << px << std::dec << ", expected red "
                                      << red << " and blue " << blue;
                }
            EXPECT_EQ(wrong, 0);
        }
        if (mode == rdev::kRunMachineCode && rdev::ShaderMachineCodeAvailable()) EXPECT_GT(rdev::ShaderMachineCodeRuns(), runs);
    }
    rdev::SetShaderMachineCode(rdev::kRunQuicker);
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// tex1D reads along the middle row of the texture bound to its stage, as tex2D does at v = 0.5; an element of an
// array of samplers reads the stage of its own (the array's first stage given or chosen, the next ones following),
// also when an effect file gives the array its sampler states.
TEST_F(ShaderGame, OneDimensionalLookupsAndSamplerArraysReadTheTexturesOfTheirStages) {
    const char* vs = "float4x4 kx_Matrices[5]; struct VO { float4 p : POSITION; float2 q : TEXCOORD0; };"
                     " VO main(float4 p : POSITION) { VO o; o.p = mul(kx_Matrices[4], float4(p.xyz, 1)); o.q = p.xy;"
                     " return o; }";
    const char* texts[5] = {
        "sampler2D ramp : register(s1); float4 main(float2 q : TEXCOORD0) : COLOR0 {"
        " return float4(tex2D(ramp, float2(q.x / 32, 0.5)).rgb, 1); }",
        "sampler1D ramp : register(s1); float4 main(float2 q : TEXCOORD0) : COLOR0 {"
        " return float4(tex1D(ramp, q.x / 32).rgb, 1); }",
        "sampler2D pair[2] : register(s0); float4 main(float2 q : TEXCOORD0) : COLOR0 {"
        " return float4(tex2D(pair[1], float2(q.x / 32, 0.5)).rgb + tex2D(pair[0], q).rgb * 0, 1); }",
        "sampler2D pair[2]; float4 main(float2 q : TEXCOORD0) : COLOR0 {"
        " return float4(tex2D(pair[1], float2(q.x / 32, 0.5)).rgb, 1); }",
        // The states an effect file gives the array's samplers are passed over.
        "texture t0, t1; sampler2D pair[2] = { sampler_state { Texture = <t0>; MinFilter = POINT; },"
        " sampler_state { Texture = <t1>; } }; float4 main(float2 q : TEXCOORD0) : COLOR0 {"
        " return float4(tex2D(pair[1], float2(q.x / 32, 0.5)).rgb, 1); }",
    };
    Result tex = Call("sprite_get_texture", {m_sprite, 0});
    std::vector<uint32_t> pixels[5];
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(texts[i]);
        int id = GR_Shader_AddFromTexts(("lookup " + std::to_string(i)).c_str(), 3, vs, texts[i]);
        Shader* s = GR_Shader_Get(id);
        ASSERT_NE(s, nullptr);
        ASSERT_FALSE(s->failed) << s->error;
        if (i >= 2) {
            EXPECT_EQ(Call("shader_get_sampler_index", {id, "pair"}).Num(), 0);
        }
        int target = GR_Surface_Create(32, 4, -1);
        ASSERT_GE(target, 0);
        ASSERT_TRUE(GR_Surface_SetTarget(0, target));
        GR_Draw_Clear(0x000000);
        Call("shader_set", {id});
        Call("texture_set_stage", {1, Arg::Value(tex.v)});
        Call("draw_rectangle", {-2, -2, 34, 6, 0});
        Call("shader_reset");
        GraphicsFlush();
        ASSERT_TRUE(GR_Surface_ResetTarget());
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 32; x++) {
                uint32_t px = 0;
                ASSERT_TRUE(GR_Surface_ReadPixel(target, x, y, &px));
                pixels[i].push_back(px);
            }
        GR_Surface_Free(target, true);
    }
    for (int i = 1; i < 5; i++) EXPECT_EQ(pixels[i], pixels[0]) << texts[i];
    std::vector<uint32_t> colours(pixels[0].begin(), pixels[0].end());
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 3) << "the row read has too few colours";
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// Values handed from the vertex program to the pixel program as arrays and matrices: each element or row takes
// the next semantic index from the one it names, so that either side may name them one by one.
TEST_F(ShaderGame, ArraysAndMatricesHandedOnTakeOneSemanticIndexForEachElement) {
    const char* vs = "float4x4 kx_Matrices[5]; struct VO { float4 p : POSITION; float4 taps[3] : TEXCOORD1;"
                     " float2x4 m : TEXCOORD4; float2 q : TEXCOORD0; };"
                     " VO main(float4 p : POSITION) { VO o; o.p = mul(kx_Matrices[4], float4(p.xyz, 1));"
                     " for (int i = 0; i < 3; i++) o.taps[i] = float4(i * 0.25, p.x / 16, 0.5, 1);"
                     " o.m = float2x4(0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8, 0.9); o.q = p.xy; return o; }";
    struct Case {
        const char* name;
        const char* pixel;
    };
    const Case cases[] = {
        {"read as an array and a matrix",
         "float4 main(float4 taps[3] : TEXCOORD1, float2x4 m : TEXCOORD4) : COLOR0 {"
         " return float4(taps[2].x, taps[1].y, m[1].z, taps[0].w); }"},
        {"read one by one", "float4 main(float4 t3 : TEXCOORD3, float4 t2 : TEXCOORD2, float4 m1 : TEXCOORD5,"
                            " float4 t1 : TEXCOORD1) : COLOR0 { return float4(t3.x, t2.y, m1.z, t1.w); }"},
    };
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (SetOnClearedTarget(target, c.name, vs, c.pixel) < 0) continue;
        Call("draw_rectangle", {-2, -2, 18, 18, 0});
        Call("shader_reset");
        GraphicsFlush();
        ASSERT_TRUE(GR_Surface_ResetTarget());
        ExpectPixels(target, [](int x, int y) {
            return std::array<double, 4>{0.5 * 255, (x + 0.5) / 16 * 255, 0.8 * 255, 255};
        });
    }
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// The stages meet on semantics as the hardware class's registers do: one without an index is the register of
// index 0, whichever stage names it so; a stage input or output with no semantic is refused, since nothing could
// tell which register it is.
TEST_F(ShaderGame, SemanticsWithoutAnIndexMeetIndexZeroAndVaryingsWithoutOneAreRefused) {
    auto vertex = [](const char* texcoord, const char* colour) {
        return std::string("float4x4 kx_Matrices[5]; struct VO { float4 p : POSITION; float2 t : ") + texcoord +
               "; float4 c : " + colour + "; };"
               " VO main(float4 p : POSITION) { VO o; o.p = mul(kx_Matrices[4], float4(p.xyz, 1));"
               " o.t = float2(p.x / 16, 0.25); o.c = float4(0.2, 0.4, 0.6, 1); return o; }";
    };
    struct Case {
        const char* name;
        std::string vs;
        const char* pixel;
    };
    const Case cases[] = {
        {"handed on without an index", vertex("TEXCOORD", "COLOR"),
         "float4 main(float2 t : TEXCOORD0, float4 c : COLOR0) : COLOR0 { return float4(t.x, t.y, c.z, 1); }"},
        {"read without an index", vertex("TEXCOORD0", "COLOR0"),
         "float4 main(float2 t : TEXCOORD, float4 c : COLOR) : COLOR { return float4(t.x, t.y, c.z, 1); }"},
    };
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (SetOnClearedTarget(target, c.name, c.vs.c_str(), c.pixel) < 0) continue;
        Call("draw_rectangle", {-2, -2, 18, 18, 0});
        Call("shader_reset");
        GraphicsFlush();
        ASSERT_TRUE(GR_Surface_ResetTarget());
        ExpectPixels(target, [](int x, int y) {
            return std::array<double, 4>{(x + 0.5) / 16 * 255, 0.25 * 255, 0.6 * 255, 255};
        });
    }
    GR_Surface_Free(target, true);

    // A stage input or output without a semantic is refused by its name and the line that declares it.
    const char* unnamed[][3] = {
        {"float4x4 kx_Matrices[5]; float4 main(float4 p : POSITION) : POSITION { return mul(kx_Matrices[4], p); }",
         "// a pixel program\nfloat4 main(float2 uv) : COLOR0 { return uv.xyxy; }",
         "an input or output without a semantic: 'uv' on line 2\n"},
        {"struct VO {\n    float4 p : POSITION;\n    float2 shifted[2];\n};\n"
         "VO main(float4 p : POSITION) { VO o; o.p = p; o.shifted[0] = p.xy; o.shifted[1] = p.yx; return o; }",
         "float4 main(float2 t : TEXCOORD0) : COLOR0 { return t.xyxy; }",
         "an input or output without a semantic: 'shifted' on line 3\n"},
    };
    for (auto& texts : unnamed) {
        Shader* s = GR_Shader_Get(GR_Shader_AddFromTexts("sh_unnamed", 3, texts[0], texts[1]));
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->failed) << texts[0] << "\n" << texts[1];
        EXPECT_NE(s->error.find(texts[2]), std::string::npos) << s->error;
    }
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// DX9-class texts as games carry them: registers named for a profile, the declarations of an effect file around
// the one entry compiled (textures, sampler states, techniques), arrays of vectors given a flat list of scalars and
// swizzles of several matrix elements. Each draws its colour over the target.
TEST_F(ShaderGame, DX9FormsOfDeclarationsAndMatricesCompileAndDraw) {
    const char* vertex = "float4x4 kx_Matrices[5]; float4 main(float4 p : POSITION) : POSITION"
                         " { return mul(kx_Matrices[4], float4(p.xyz, 1)); }";
    struct Case {
        const char* name;
        const char* pixel;
        std::array<double, 4> rgba; // 0-1
    };
    const Case cases[] = {
        {"profile-qualified registers",
         "float4 tint : register(ps_3_0, c4); float4 base : register(ps_2_0, c1) : register(ps_3_0, c2);\n"
         "sampler2D s : register(ps_3_0, s1);\n"
         "float4 main() : COLOR0 { return tint * 0.5 + base; }",
         {0.5, 0.25, 0.75, 1}},
        {"effect declarations",
         "texture tex0;\ntexture2D tex1 < string name = \"a.png\"; >;\n"
         "sampler2D s0 = sampler_state { Texture = <tex0>; MinFilter = POINT; MagFilter = POINT; AddressU = Clamp; };\n"
         "float4 main() : COLOR0 { return float4(0.25, 0.5, 0.75, 1); }\n"
         "technique Plain { pass P0 { VertexShader = null; PixelShader = compile ps_2_0 main(); } }\n"
         "technique Twice\n{\n pass A { PixelShader = compile ps_3_0 main(); }\n pass B { AlphaBlendEnable = true; }\n}\n",
         {0.25, 0.5, 0.75, 1}},
        {"flat initialisers",
         "static const float2 taps[3] = { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6 };\n"
         "static const float3 rows[2] = { float3(0.1, 0.2, 0.3), 0.9, 0.8, 0.7 };\n"
         "float4 main() : COLOR0 { float2 a = taps[0], b = taps[2]; float2 pair[2] = { b, a };\n"
         " return float4(taps[1].x + rows[0].z, pair[1].y + taps[1].y - 0.2, taps[2].y * rows[1].x, 1); }",
         {0.6, 0.4, 0.54, 1}},
        {"swizzles of matrix elements",
         "float4 main() : COLOR0 { float4x4 m = float4x4(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8,\n"
         " 0.9, 1.0, 0.15, 0.25, 0.35, 0.45, 0.55, 0.65);\n"
         " float2 d = m._m00_m11; return float4(m._41_42_43.zyx * (d.x + d.y), 1); }",
         {0.385, 0.315, 0.245, 1}},
        // One row or one column: built, multiplied (a row by a matrix, a column by a row, a row by itself turned),
        // read and written by element, swizzle and index, and an array of them given a flat list; a name used for
        // a vector in another function stays a vector there.
        {"matrices of one row or column",
         "float First(float4 a) { return a[1]; }\n"
         "float4 main() : COLOR0 {\n"
         " float1x2 a = float1x2(0.1, 0.2); float4x1 b = float4x1(0.1, 0.2, 0.3, 0.4); float1x1 c = 0.5;\n"
         " float1x3 arr[2] = { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6 };\n"
         " float2x1 col = float2x1(0.5, 0.25);\n"
         " float2x2 outer = mul(col, a); float2x3 built = mul((float2x1(0.5, 0.25)), float1x3(1, 2, 3));\n"
         " float1x1 d = mul(a, transpose(a));\n"
         " float2 v = mul(a, float2x2(1, 0, 1, 1));\n"
         " a._m01 = 0.4; b[2] = 0.6; b[3][0] = 0.8; float2 pair = b._m00_m10;\n"
         " matrix<float, 1, 2> h = matrix<float, 1, 2>(0.25, 0.5);\n"
         " return float4(v.x + (a[0][1] + a._12) * 0.25, b._m20 * 0.5 + c[0][0] * 0.2 + d + built._m12 - 0.7,\n"
         "               arr[1]._m02 + outer._m10 + b[3][0] * 0.1 + First(float4(0, 0.05, 0, 0)),\n"
         "               1 + pair.y - 2 * pair.x + h._m01 - 2 * h[0][0]); }",
         {0.5, 0.5, 0.755, 1}},
        {"rows and columns named by a typedef, a macro or a function",
         "typedef float3x1 Col3;\n#define ROW float1x3\n"
         "ROW Weights() { return ROW(0.25, 0.5, 0.125); }\n"
         "float4 main() : COLOR0 { Col3 c = Col3(1, 2, 3); ROW r = Weights(); float3x3 o = mul(c, Weights());\n"
         " return float4(Weights()._m01 + r[0][2], c._m20 * 0.1 + c[1][0] * 0.1, o._m21 * 0.25, 1); }",
         {0.625, 0.5, 0.375, 1}},
        // Integers drop their fraction when a matrix of them is built; truths are 0 or 1.
        {"matrices of integers and truths",
         "float4 main() : COLOR0 {\n"
         " int2x2 a = int2x2(1.5, 2.7, -3.2, 4);\n"
         " int3x3 m = int3x3(int3(1, 2, 3), int3(4, 5, 6), int3(7, 8, 9));\n"
         " uint2x2 q = uint2x2(1, 2, 3, 4); matrix<int, 2, 2> k = matrix<int, 2, 2>(0.9, 1.9, 2, 3);\n"
         " bool2x2 b = bool2x2(0.5, 0, 2, false); b[1] = bool2(false, true);\n"
         " int2x2 p = mul(a, a);\n"
         " return float4((a[0][0] + a[0][1]) * 0.1 + a._m10 * 0.01 + (p[1][0] + 15) + p._m01 * 0.01 - 0.1,\n"
         "               m._m22 * 0.05 + q[1][1] * 0.1 + k[0][1] * 0.1 - 0.1,\n"
         "               (b[0][0] ? 0.25 : 0) + (b._m11 ? 0.5 : 0) + (b[0][1] ? 0.1 : 0) + (b[1][0] ? 0.1 : 0), 1); }",
         {0.27, 0.85, 0.75, 1}},
        // Textures an effect file shares between its effects or marks uniform, and arrays of arrays given one flat
        // list of scalars, taken in order.
        {"qualified textures and flat lists for arrays of arrays",
         "shared texture pooled;\nuniform texture2D marked < string name = \"b.png\"; >;\n"
         "static const float2 grid[2][3] = { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 0.05, 0.15 };\n"
         "static const float3 deep[2][2][1] = { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.25, 0.5, 0.75 };\n"
         "float4 main() : COLOR0 { return float4(grid[1][2].y + grid[0][1].x, grid[1][0].y + deep[1][1][0].x - 0.5,\n"
         " deep[0][1][0].z, 1); }",
         {0.45, 0.55, 0.6, 1}},
        // Rows and columns that expressions compute (sums, products, casts, choices, standard functions, mul and
        // transpose) read by element, swizzle and index; a column times a row of such expressions, also where the
        // column's length is not written out (`matrix` alone is 4 x 4).
        {"rows and columns computed by expressions",
         "float4 main() : COLOR0 {\n"
         " float1x3 a = float1x3(0.1, 0.2, 0.3), b = float1x3(0.2, 0.2, 0.2);\n"
         " float3x1 c = float3x1(0.25, 0.5, 0.75); float3x3 m = float3x3(1, 0, 0, 0, 2, 0, 0, 0, 0.5); float k = 0.5;\n"
         " matrix id = matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);\n"
         " float4x1 q = float4x1(0.5, 0.25, 1, 2);\n"
         " float3 row = (a + b)[0]; float e = (a * k)._m02; float f = mul(a, m)[0][1]; float g = (c * 2)[2][0];\n"
         " float h = transpose(c)._m01; float i = ((float1x3)b)._13; float j = (k > 0 ? a : b)._m00;\n"
         " float3x3 o = mul(c * 2, a + b); float1x1 d = mul(a + b, transpose(b));\n"
         " float4x2 p = mul(mul(id, q), float1x2(0.5, 0.25));\n"
         " return float4(row.z * 0.5 + e + f * 0.25,\n"
         "               g * 0.2 + h * 0.5 - j + (abs(a - b)._m00 + lerp(a, b, 0.5)._m02) * 0.1,\n"
         "               o._m21 + o._m12 * 0.1 - d + saturate(c * 4)[0][0] * 0.1 + p._m31 - 0.5 + (-a)._m01 + 0.2,\n"
         "               1); }",
         {0.5, 0.485, 0.51, 1}},
        // Several elements of a matrix an expression computes.
        {"swizzles of elements of computed matrices",
         "float4 main() : COLOR0 { float3x3 m = float3x3(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9);\n"
         " float2 s = (m * 2)._m00_m11; float2 t = transpose(m)._m01_m10; float3 u = (m + m)._m00_m11_m22;\n"
         " float2 v = mul(m, float3x3(1, 0, 0, 0, 1, 0, 0, 0, 1))._33_11;\n"
         " return float4(s.y * 0.5, t.x * 0.5 + u.z * 0.25, v.x - v.y * 2, 1); }",
         {0.5, 0.65, 0.7, 1}},
        // Integer and truth matrices built from vectors (and scalars beside them): each component converted.
        {"matrices of integers and truths built from vectors",
         "float4 main() : COLOR0 {\n"
         " int2x2 a = int2x2(float2(1.5, 2.7), float2(-3.2, 4));\n"
         " int3x3 m = int3x3(int3(1, 2, 3), 4.6, 5, 6, float3(7.9, 8, 9));\n"
         " int2x2 v = int2x2(float4(1.9, -1.9, 2.5, 0.1));\n"
         " bool2x2 b = bool2x2(float2(0.5, 0), bool2(false, true));\n"
         " bool3x3 near = bool3x3(float3(0.2, 0, -1), bool3(true, false, true), int3(0, 0, 3));\n"
         " float2x2 n = float2x2(0.7, 1.6, 2.2, 3.9); int2x2 w = int2x2((n * 2)._m00_m11, float2(1.5, 2));\n"
         " return float4((a._m00 + a._m01) * 0.1 + a._m10 * -0.01 + a[1][1] * 0.01\n"
         "               + (w._m00 + w._m01 + w._m11) * 0.05,\n"
         "               m._m11 * 0.1 - m._m10 * 0.05 + m._m22 * 0.01 - 0.09\n"
         "               + v._m00 * 0.1 + v._m01 * 0.05 + v._m10 * 0.05 + v._m11,\n"
         "               (b._m00 ? 0.25 : 0) + (b._m11 ? 0.5 : 0) + (b[0][1] ? 0.1 : 0) + (near._m02 ? 0.1 : 0)\n"
         "               + (near[2][1] ? 0.05 : 0) + (near._m10 ? 0 : 0.5), 1); }",
         {0.87, 0.45, 0.85, 1}},
    };
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int id = SetOnClearedTarget(target, c.name, vertex, c.pixel);
        if (id < 0) continue;
        if (std::string(c.name) == "profile-qualified registers") {
            Call("shader_set_uniform_f", {Call("shader_get_uniform", {id, "tint"}).Num(), 1.0, 0.5, 0.5, 1.0});
            Call("shader_set_uniform_f", {Call("shader_get_uniform", {id, "base"}).Num(), 0.0, 0.0, 0.5, 0.5});
        }
        Call("draw_rectangle", {-2, -2, 18, 18, 0});
        Call("shader_reset");
        GraphicsFlush();
        ASSERT_TRUE(GR_Surface_ResetTarget());
        ExpectPixels(target, [&](int, int) {
            return std::array<double, 4>{c.rgba[0] * 255, c.rgba[1] * 255, c.rgba[2] * 255, c.rgba[3] * 255};
        });
    }
    GR_Surface_Free(target, true);
}

// A structure uniform is laid out as its declaration is, whichever members the program reads: each member from a
// register of its own, in order (a matrix a register for each column, an array one for each element, a matrix of
// one row a register for each of its columns too), so a game writing the whole structure as an array of floats
// finds each member where the hardware class puts it.
TEST_F(ShaderGame, AStructureUniformIsLaidOutAsDeclaredWhateverTheProgramReads) {
    const char* vertex = "float4x4 kx_Matrices[5]; float4 main(float4 p : POSITION) : POSITION"
                         " { return mul(kx_Matrices[4], float4(p.xyz, 1)); }";
    const std::string glow = "struct Glow { float strength; float4 colour; float2x2 turn; float3 taps[2]; bool on;\n"
                             " float1x3 row; float3x1 column; };\n"
                             "Glow glow;\n";
    // Register r, component k holds (4r + k + 1) / 64.
    auto at = [](int r, int k) { return (4 * r + k + 1) / 64.0; };
    struct Case {
        const char* name;
        const char* body;
        std::array<double, 3> rgb;
    };
    const Case cases[] = {
        {"the first member", "return float4(glow.strength, 0, 0, 1);", {at(0, 0), 0, 0}},
        {"a vector", "return float4(glow.colour.rgb, 1);", {at(1, 0), at(1, 1), at(1, 2)}},
        {"a matrix by columns", "return float4(glow.turn[0][1], glow.turn._m10, glow.turn[1][1], 1);",
         {at(3, 0), at(2, 1), at(3, 1)}},
        {"an array's element", "return float4(glow.taps[1], 1);", {at(5, 0), at(5, 1), at(5, 2)}},
        {"a truth", "return glow.on ? float4(0.5, 0.25, 0.125, 1) : float4(0, 0, 0, 1);", {0.5, 0.25, 0.125}},
        {"a matrix of one row", "return float4(glow.row._m00, glow.row[0][1], glow.row._m02, 1);",
         {at(7, 0), at(8, 0), at(9, 0)}},
        {"the last member, one column", "return float4(glow.column._m20, glow.column[1][0], glow.column._m00, 1);",
         {at(10, 2), at(10, 1), at(10, 0)}},
    };
    std::vector<double> registers;
    for (int r = 0; r < 11; r++)
        for (int k = 0; k < 4; k++) registers.push_back(at(r, k));
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int id = SetOnClearedTarget(target, c.name, vertex, glow + "float4 main() : COLOR0 { " + c.body + " }");
        if (id < 0) continue;
        Call("shader_set_uniform_f_array", {Call("shader_get_uniform", {id, "glow"}).Num(), Array(registers)});
        Call("draw_rectangle", {-2, -2, 18, 18, 0});
        Call("shader_reset");
        GraphicsFlush();
        ASSERT_TRUE(GR_Surface_ResetTarget());
        ExpectPixels(target, [&](int, int) {
            return std::array<double, 4>{c.rgb[0] * 255, c.rgb[1] * 255, c.rgb[2] * 255, 255};
        });
    }
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// The sprite drawn through a pixel program written with matrices of one row or column and of integers and truths,
// as the hardware class's texts carry them: grey from a row of weights times a column of the colour on the left
// half, the colour through the outer product of the two on the right, darkened in every other quarter column
// (a truncated integer cell number) and in the lower half (a truth matrix).
TEST_F(ShaderGame, NarrowIntegerAndTruthMatricesShadeTheSprite) {
    const char* vertex = "float4x4 kx_Matrices[5];\n"
                         "struct VO { float4 p : POSITION; float4 c : COLOR0; float2 t : TEXCOORD0;\n"
                         " float2 at : TEXCOORD1; };\n"
                         "VO main(float4 p : POSITION, float4 c : COLOR0, float2 t : TEXCOORD0) {\n"
                         " VO o; o.p = mul(kx_Matrices[4], float4(p.xyz, 1)); o.c = c; o.t = t;\n"
                         " o.at = (p.xy - float2(64, 0)) / 64; return o; }";
    const char* pixel =
        "sampler2D kx_BaseTexture : register(s0);\n"
        "float4 main(float4 colour : COLOR0, float2 t : TEXCOORD0, float2 at : TEXCOORD1) : COLOR0 {\n"
        " float4 c = tex2D(kx_BaseTexture, t) * colour;\n"
        " float1x3 luma = float1x3(0.299, 0.587, 0.114);\n"
        " float3x1 rgb = float3x1(c.r, c.g, c.b);\n"
        " float1x1 y = mul(luma, rgb);\n"
        " float3x3 spread = mul(rgb, luma);\n"
        " int2x2 cell = int2x2(at.x * 4, at.y * 4, 1, 2);\n"
        " bool2x2 side = bool2x2(at.x < 0.5, at.y > 0.5, cell[0][0] % 2, false);\n"
        " float3 shade = side._m00 ? y._m00.xxx\n"
        "              : float3(spread._m00 + spread._m01, spread._m11 * 1.5, spread._m22 * 6);\n"
        " if (side[1][0]) shade *= 0.6;\n"
        " if (side._m01) shade *= 0.8;\n"
        " return float4(shade, c.a); }";
    Shader* s = GR_Shader_Get(GR_Shader_AddFromTexts("sh_narrow", 3, vertex, pixel));
    ASSERT_NE(s, nullptr);
    ASSERT_FALSE(s->failed) << s->error;
    int target = GR_Surface_Create(128, 64, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    GR_Draw_Clear(0x303030);
    Call("draw_sprite_stretched", {m_sprite, 0, 0, 0, 64, 64});
    Call("shader_set", {s->id});
    Call("draw_sprite_stretched", {m_sprite, 0, 64, 0, 64, 64});
    Call("shader_reset");
    GraphicsFlush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ExpectGolden(target, "narrow_matrices", "Shader");
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// The sprite shaded through rows, columns and matrices that expressions compute (a row times a column, the outer
// product of a turned sum and a row, swizzles and indices of sums and products, integer and truth matrices built
// from vectors), beside the same shading written with vectors alone: the two copies match pixel for pixel.
TEST_F(ShaderGame, ComputedRowsAndColumnsShadeTheSpriteAsVectorsDo) {
    const char* vertex = "float4x4 kx_Matrices[5];\n"
                         "struct VO { float4 p : POSITION; float4 c : COLOR0; float2 t : TEXCOORD0;\n"
                         " float2 at : TEXCOORD1; };\n"
                         "VO main(float4 p : POSITION, float4 c : COLOR0, float2 t : TEXCOORD0) {\n"
                         " VO o; o.p = mul(kx_Matrices[4], float4(p.xyz, 1)); o.c = c; o.t = t;\n"
                         " o.at = frac(p.xy / 64); return o; }";
    const char* computed =
        "sampler2D kx_BaseTexture : register(s0);\n"
        "float4 main(float4 colour : COLOR0, float2 t : TEXCOORD0, float2 at : TEXCOORD1) : COLOR0 {\n"
        " float4 c = tex2D(kx_BaseTexture, t) * colour;\n"
        " float1x3 rgb = float1x3(c.r, c.g, c.b);\n"
        " float3x1 luma = float3x1(0.299, 0.587, 0.114);\n"
        " float y = mul(rgb, luma)._m00;\n"
        " float3x3 tint = mul(transpose(rgb * 0.5 + 0.25), float1x3(1, 0.8, 0.6));\n"
        " int2x2 cell = int2x2(at * 4, float2(1, 2));\n"
        " bool2x2 side = bool2x2(at < 0.5, bool2(false, true));\n"
        " float3 shade = side._m00 ? (rgb * 0.5 + y * 0.5)[0] : (tint * 1.2)._m00_m11_m22;\n"
        " if (cell._m01 % 2 == 1) shade = (1 - rgb)[0] * 0.5 + shade * 0.5;\n"
        " if (side[0][1]) shade *= 0.7;\n"
        " return float4(shade, c.a); }";
    const char* plain =
        "sampler2D kx_BaseTexture : register(s0);\n"
        "float4 main(float4 colour : COLOR0, float2 t : TEXCOORD0, float2 at : TEXCOORD1) : COLOR0 {\n"
        " float4 c = tex2D(kx_BaseTexture, t) * colour;\n"
        " float y = dot(c.rgb, float3(0.299, 0.587, 0.114));\n"
        " float3 turned = c.rgb * 0.5 + 0.25;\n"
        " float3 diagonal = float3(turned.r * 1, turned.g * 0.8, turned.b * 0.6) * 1.2;\n"
        " float3 shade = at.x < 0.5 ? c.rgb * 0.5 + y * 0.5 : diagonal;\n"
        " if (trunc(at.y * 4) % 2 == 1) shade = (1 - c.rgb) * 0.5 + shade * 0.5;\n"
        " if (at.y < 0.5) shade *= 0.7;\n"
        " return float4(shade, c.a); }";
    Shader* a = GR_Shader_Get(GR_Shader_AddFromTexts("sh_computed", 3, vertex, computed));
    Shader* b = GR_Shader_Get(GR_Shader_AddFromTexts("sh_vectors", 3, vertex, plain));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_FALSE(a->failed) << a->error;
    ASSERT_FALSE(b->failed) << b->error;
    int target = GR_Surface_Create(128, 64, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    GR_Draw_Clear(0x303030);
    Call("shader_set", {a->id});
    Call("draw_sprite_stretched", {m_sprite, 0, 0, 0, 64, 64});
    Call("shader_set", {b->id});
    Call("draw_sprite_stretched", {m_sprite, 0, 64, 0, 64, 64});
    Call("shader_reset");
    GraphicsFlush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    int differ = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            uint32_t left = 0, right = 0;
            ASSERT_TRUE(GR_Surface_ReadPixel(target, x, y, &left));
            ASSERT_TRUE(GR_Surface_ReadPixel(target, x + 64, y, &right));
            if (left != right && differ++ < 4)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << left << " against " << right;
        }
    EXPECT_EQ(differ, 0);
    ExpectGolden(target, "computed_matrices", "Shader");
    GR_Surface_Free(target, true);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// Functions called many times in one block, in the arms of a choice, in a short-circuit condition (whose value the
// block after it takes by the branch it came from) and in a loop: the compile splits blocks at the calls before
// inlining them, and each value must still come from where the text says.
TEST_F(ShaderGame, FunctionsCalledInChoicesConditionsAndLoopsGiveTheirValues) {
    const char* vertex = kRampVertex;
    const std::string pixel =
        "float twice(float x) { return x * 2; }\n"
        "float halved(float x) { return x * 0.5; }\n"
        "float4 main(float2 t : TEXCOORD0) : COLOR0 {\n"
        "    float a = t.x > 0.5 ? twice(t.x) - 1 + halved(0) : halved(t.x) + twice(0);\n"
        "    bool c = t.x > 0.25 && twice(t.x) + halved(t.x) - twice(0.5) > 0.25;\n"
        "    float b = 0;\n"
        "    for (int i = 0; i < 3; i++) b += halved(0.2) + twice(0.05) + halved(t.y) * 0;\n"
        "    return float4(a, b, c ? 1 : 0, 1);\n"
        "}\n";
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(DrawOverTarget(target, "sh_calls", vertex, pixel));
    ExpectPixels(target, [](int x, int) {
        const double u = (x + 0.5) / 16;
        const double a = u > 0.5 ? u * 2 - 1 : u * 0.5;
        const bool c = u > 0.25 && u * 2.5 - 1 > 0.25;
        return std::array<double, 4>{a * 255, 0.6 * 255, c ? 255.0 : 0.0, 255};
    });
    GR_Surface_Free(target, true);
}

// A function returning early from two of its three arms (a cubic weight), called once, twice and three times in a
// sum, and called in a loop counted by a uniform: every pixel takes the arm its argument chooses, step by step and
// as machine code. The blocks after the returns are reached wherever the call was, so each call adds as many
// operations as the one before it (each call's conditions carried into the next made the later calls longer).
TEST_F(ShaderGame, AFunctionReturningEarlyGivesEachArmsValueAndEachCallCostsTheSame) {
    const std::string cubic = "float cubic(float x) {\n"
                              "    x = abs(x);\n"
                              "    if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;\n"
                              "    if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;\n"
                              "    return 0.0;\n"
                              "}\n";
    auto sum = [&](int calls) {
        std::string terms = "cubic(t.x * 3.0 - 0.25)";
        if (calls > 1) terms += " + cubic(t.x * 3.0 - 0.75)";
        if (calls > 2) terms += " + cubic(t.x * 3.0 - 1.25)";
        return cubic + "float4 main(float2 t : TEXCOORD0) : COLOR0 {\n    float s = " + terms +
               ";\n    return float4(0.5 + 0.5 * cubic(t.x * 3.0 - 0.25), 0.25 + 0.5 * s, 0, 1);\n}\n";
    };
    const std::string looped = cubic + "int taps;\n"
                                       "float4 main(float2 t : TEXCOORD0) : COLOR0 {\n"
                                       "    float sum = 0.0, far = 0.0;\n"
                                       "    for (int i = 0; i < taps; i++) {\n"
                                       "        float w = cubic(t.x * 3.0 - i * 0.5);\n"
                                       "        if (w > 0.5) sum += w * 0.25; else far += 0.125;\n"
                                       "    }\n"
                                       "    return float4(0.5 + 0.5 * cubic(t.x * 3.0 - 0.25), sum, far, 1);\n"
                                       "}\n";
    auto weight = [](double x) {
        x = std::fabs(x);
        return x < 1 ? (1.5 * x - 2.5) * x * x + 1 : x < 2 ? ((-0.5 * x + 2.5) * x - 4) * x + 2 : 0.0;
    };
    const std::string texts[4] = {sum(1), sum(2), sum(3), looped};
    size_t length[4] = {};
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    for (int c = 0; c < 4; c++) {
        SCOPED_TRACE(texts[c]);
        for (int k = 0; k < 2; k++) {
            rdev::SetShaderMachineCode(k == 0 ? rdev::kRunStepByStep : rdev::kRunMachineCode);
            const int sh = SetOnClearedTarget(target, ("sh_cubic" + std::to_string(c)).c_str(), kRampVertex, texts[c]);
            ASSERT_GE(sh, 0);
            length[c] = GR_Shader_Get(sh)->native->pixel.program.code.size();
            const int taps = (int)Call("shader_get_uniform", {sh, "taps"}).Num();
            if (taps >= 0) Call("shader_set_uniform_i", {taps, 6});
            Call("draw_rectangle", {-2, -2, 18, 18, 0});
            Call("shader_reset");
            GraphicsFlush();
            ASSERT_TRUE(GR_Surface_ResetTarget());
            ExpectPixels(target, [&](int x, int) {
                const double u = (x + 0.5) / 16, w = weight(u * 3 - 0.25);
                if (c < 3) {
                    double s = 0;
                    for (int i = 0; i <= c; i++) s += weight(u * 3 - 0.25 - 0.5 * i);
                    return std::array<double, 4>{(0.5 + 0.5 * w) * 255, std::min(std::max(0.25 + 0.5 * s, 0.0), 1.0) * 255, 0, 255};
                }
                double on = 0, far = 0;
                for (int i = 0; i < 6; i++) {
                    const double v = weight(u * 3 - i * 0.5);
                    if (v > 0.5) on += v * 0.25;
                    else far += 0.125;
                }
                return std::array<double, 4>{(0.5 + 0.5 * w) * 255, std::min(on, 1.0) * 255, std::min(far, 1.0) * 255, 255};
            });
        }
    }
    rdev::SetShaderMachineCode(rdev::kRunQuicker);
    GR_Surface_Free(target, true);
    EXPECT_EQ(length[2] - length[1], length[1] - length[0]);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// Calls put in place beside calls left to the optimiser (of a helper that may discard, and in a loop's condition),
// several in one block, in the cases of a switch, of helpers returning from inside a loop and from a switch: the
// blocks split at the calls are joined again where they can be, and each call gives its value.
TEST_F(ShaderGame, CallsPutInPlaceBesideCallsLeftToTheOptimiserGiveTheirValues) {
    const std::string pixel =
        "float kept(float x) { clip(x + 1); return x; }\n"
        "float firstOver(float x) { for (int i = 1; i < 8; i++) { if (i * 0.125 > x) return i * 0.125; } return 1; }\n"
        "float pick(int k, float x) { switch (k) { case 0: return x; case 1: return x * 0.5; default: return 0.25; } }\n"
        "float4 main(float2 t : TEXCOORD0) : COLOR0 {\n"
        "    float a = kept(t.x) * 0.5 + firstOver(t.x) * 0.25 + kept(t.x) * 0.25;\n"
        "    int k = (int)(t.x * 3);\n"
        "    float b = 0;\n"
        "    switch (k) {\n"
        "    case 0: b = pick(0, t.x); break;\n"
        "    case 1: b = pick(1, t.x) + firstOver(0.3); break;\n"
        "    default: b = pick(2, t.x);\n"
        "    }\n"
        "    float c = 0;\n"
        "    for (int j = 0; pick(1, j) < 1.5; j++) c += 0.0625;\n"
        "    return float4(a, b, c, 1);\n"
        "}\n";
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(DrawOverTarget(target, "sh_seams", kRampVertex, pixel));
    ExpectPixels(target, [](int x, int) {
        const double u = (x + 0.5) / 16;
        double over = 1;
        for (int i = 7; i >= 1; i--)
            if (i * 0.125 > u) over = i * 0.125;
        const int k = (int)(u * 3);
        const double b = k == 0 ? u : k == 1 ? u * 0.5 + 0.375 : 0.25;
        return std::array<double, 4>{(u * 0.75 + over * 0.25) * 255, b * 255, 0.1875 * 255, 255};
    });
    GR_Surface_Free(target, true);
}

// A chain of 300 helpers, each calling the one before: each shifts a bit of its own into red (the last eight
// steps show in the pixel, in the order the calls ran), counts itself in green and hands blue on as it came; every
// fiftieth chooses between two counts, and every fiftieth from the twenty-fifth returns early on the right of the
// target. A function that calls itself, directly or through another, is refused with the reason.
TEST_F(ShaderGame, AChainOfHelpersRunsEachCallInItsOrderAndRecursionIsRefused) {
    const char* vertex = kRampVertex;
    const int kHelpers = 300;
    auto bit = [](int k) { return k * 7 % 3 == 0 ? 0.5 : 0.0; };
    std::string pixel = "float3 h0(float3 p) { return p; }\n";
    for (int k = 1; k < kHelpers; k++) {
        const std::string n = std::to_string(k);
        pixel += "float3 h" + n + "(float3 p) {\n    float3 q = h" + std::to_string(k - 1) + "(p);\n";
        if (k % 50 == 25) pixel += "    if (q.z > 0.75) return q;\n";
        if (k % 50 == 0) pixel += "    if (q.z > 0.5) q.y += 0.0625; else q.y -= 0.0625;\n";
        pixel += "    q.x = q.x * 0.5 + " + std::to_string(bit(k)) + ";\n    q.y += 1.0 / 512;\n    return q;\n}\n";
    }
    pixel += "float4 main(float2 t : TEXCOORD0) : COLOR0 { return float4(h" + std::to_string(kHelpers - 1) +
             "(float3(t.x, 0, t.x)), 1); }\n";
    int target = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(DrawOverTarget(target, "sh_chain", vertex, pixel));
    ExpectPixels(target, [&](int x, int) {
        const double u = (x + 0.5) / 16;
        double r = u, g = 0;
        for (int k = 1; k < kHelpers; k++) {
            if (k % 50 == 25 && u > 0.75) continue;
            if (k % 50 == 0) g += u > 0.5 ? 0.0625 : -0.0625;
            r = r * 0.5 + bit(k);
            g += 1.0 / 512;
        }
        return std::array<double, 4>{r * 255, g * 255, u * 255, 255};
    });
    GR_Surface_Free(target, true);

    const char* const recursive[] = {
        "float f(float x) { return x > 1 ? f(x - 1) : x; }\n"
        "float4 main(float2 t : TEXCOORD0) : COLOR0 { return f(t.x * 4).xxxx; }\n",
        "float b(float x);\nfloat a(float x) { return x > 1 ? b(x - 1) : x; }\nfloat b(float x) { return a(x * 0.5); }\n"
        "float4 main(float2 t : TEXCOORD0) : COLOR0 { return a(t.x * 4).xxxx; }\n",
    };
    for (const char* text : recursive) {
        Shader* s = GR_Shader_Get(GR_Shader_AddFromTexts("sh_recursive", 3, vertex, text));
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->failed) << text;
        EXPECT_NE(s->error.find("ecursi"), std::string::npos) << s->error;
    }
}

namespace {
// Each post-process pass of the benchmarks' corpus.
class ShaderPasses : public ShaderGame, public testing::WithParamInterface<size_t> {};
} // namespace

TEST_P(ShaderPasses, AsMachineCodeGiveThePixelsOfTheStepByStepRun) {
    // The pass set and drawn as a game draws it (the sprite enlarged, and again turned at an odd scale), once step by
    // step and once as machine code (its loops and its pieces too): the pixels are the same, bit for bit, and the
    // machine code ran (loops each pixel leaves in a round of its own too).
    if (!rdev::ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const bench_shaders::PostPassText& pass = bench_shaders::kPostPasses[GetParam()];
    SCOPED_TRACE(pass.name);
    const int sh = GR_Shader_AddFromTexts("sh_pass", 3, bench_shaders::kVertex, pass.pixel);
    ASSERT_EQ(Call("shader_is_compiled", {sh}).Num(), 1) << GR_Shader_Get(sh)->error;
    Result tex = Call("sprite_get_texture", {m_sprite, 0});
    const double texelW = Call("texture_get_texel_width", {Arg::Value(tex.v)}).Num();
    const double texelH = Call("texture_get_texel_height", {Arg::Value(tex.v)}).Num();
    constexpr int kW = 64, kH = 48;
    const int target = GR_Surface_Create(kW, kH, -1);
    ASSERT_GE(target, 0);
    std::vector<uint32_t> drawn[2];
    uint64_t runs[2] = {};
    for (int k = 0; k < 2; k++) {
        rdev::SetShaderMachineCode(k == 0 ? rdev::kRunStepByStep : rdev::kRunMachineCode);
        const uint64_t before = rdev::ShaderMachineCodeRuns();
        ASSERT_TRUE(GR_Surface_SetTarget(0, target));
        GR_Draw_Clear(0x203040);
        GR_Texture_SetInterpolation(pass.linear);
        Call("shader_set", {sh});
        auto uniform = [&](const char* name) { return (int)Call("shader_get_uniform", {sh, name}).Num(); };
        if (uniform("source_size") >= 0) Call("shader_set_uniform_f", {uniform("source_size"), 1.0 / texelW, 1.0 / texelH});
        if (uniform("strength") >= 0) Call("shader_set_uniform_f", {uniform("strength"), 0.6});
        if (uniform("sharpness") >= 0) Call("shader_set_uniform_f", {uniform("sharpness"), 0.8});
        if (uniform("radius") >= 0) Call("shader_set_uniform_i", {uniform("radius"), 4});
        if (uniform("curvature") >= 0) Call("shader_set_uniform_f", {uniform("curvature"), 0.12});
        if (uniform("mask_strength") >= 0) Call("shader_set_uniform_f", {uniform("mask_strength"), 0.3});
        if (uniform("source_rect") >= 0) Call("shader_set_uniform_f", {uniform("source_rect"), 0, 0, 1, 1});
        if (uniform("blur_step") >= 0) Call("shader_set_uniform_f", {uniform("blur_step"), texelW, 0});
        const double scale = pass.scale;
        Call("draw_sprite_ext", {m_sprite, 0, 22, 22, scale * 0.75, scale * 0.75, 0, 0xFFFFFF, 1});
        Call("draw_sprite_ext", {m_sprite, 0, 48, 32, scale * 0.41, scale * 0.53, 23, 0xC0FFE0, 1});
        Call("shader_reset");
        GR_Texture_SetInterpolation(false);
        GraphicsFlush();
        ASSERT_TRUE(GR_Surface_ResetTarget());
        runs[k] = rdev::ShaderMachineCodeRuns() - before;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                uint32_t px = 0;
                ASSERT_TRUE(GR_Surface_ReadPixel(target, x, y, &px));
                drawn[k].push_back(px);
            }
    }
    rdev::SetShaderMachineCode(rdev::kRunQuicker);
    GR_Surface_Free(target, true);
    int differ = 0, first = -1;
    for (size_t i = 0; i < drawn[0].size(); i++)
        if (drawn[0][i] != drawn[1][i] && differ++ == 0) first = (int)i;
    EXPECT_EQ(differ, 0) << "first at (" << first % kW << ", " << first / kW << "): " << std::hex
                         << (first >= 0 ? drawn[1][first] : 0) << " as machine code, " << (first >= 0 ? drawn[0][first] : 0)
                         << " step by step";
    EXPECT_EQ(runs[0], 0u);
    EXPECT_GT(runs[1], 20u);
    // The pass drew something other than the cleared target, and not one colour.
    EXPECT_NE(drawn[0][22 * kW + 22], drawn[0][2 * kW + 2]);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

INSTANTIATE_TEST_SUITE_P(Corpus, ShaderPasses,
                         testing::Range<size_t>(0, sizeof bench_shaders::kPostPasses / sizeof bench_shaders::kPostPasses[0]),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (char c : std::string(bench_shaders::kPostPasses[info.param].name))
                                 name += std::isalnum((unsigned char)c) ? c : '_';
                             return name;
                         });

TEST_F(ShaderGame, ALoopStoppedAfterItsLastRoundAsMachineCodeStopsWhereTheStepByStepRunStops) {
    // A loop counted by a uniform that every pixel shares: 3 rounds, then 1000 (stopped after 255). As machine code
    // the loop is walked round by round, stopped where the step-by-step run stops it (the sum shows the round), and
    // the stop is said as that run says it.
    if (!rdev::ShaderMachineCodeAvailable()) GTEST_SKIP() << "the code generator cannot be opened here";
    const char* pixel = R"(
sampler2D kx_BaseTexture : register(s0);
int count;
struct PS_INPUT { float4 Colour : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_INPUT In) : COLOR0 {
    float4 c = tex2D(kx_BaseTexture, In.Tex);
    float sum = 0.0;
    for (int i = 0; i < count; i++) sum += 1.0 / 256.0;
    return float4(c.rgb * 0.5, 1.0) + float4(frac(sum), frac(sum * 16.0), 0.0, 0.0);
}
)";
    const int sh = GR_Shader_AddFromTexts("sh_rounds", 3, bench_shaders::kVertex, pixel);
    ASSERT_EQ(Call("shader_is_compiled", {sh}).Num(), 1) << GR_Shader_Get(sh)->error;
    const int count = (int)Call("shader_get_uniform", {sh, "count"}).Num();
    ASSERT_GE(count, 0);
    const int target = GR_Surface_Create(80, 40, -1);
    ASSERT_GE(target, 0);
    std::vector<uint32_t> drawn[2];
    uint64_t runs[2] = {};
    int said[2] = {};
    for (int k = 0; k < 2; k++) {
        rdev::SetShaderMachineCode(k == 0 ? rdev::kRunStepByStep : rdev::kRunMachineCode);
        const uint64_t before = rdev::ShaderMachineCodeRuns();
        Console().clear();
        ASSERT_TRUE(GR_Surface_SetTarget(0, target));
        GR_Draw_Clear(0x000000);
        Call("shader_set", {sh});
        Call("shader_set_uniform_i", {count, 3});
        Call("draw_sprite", {m_sprite, 0, 20, 20});
        Call("shader_set_uniform_i", {count, 1000});
        Call("draw_sprite", {m_sprite, 0, 60, 20});
        Call("shader_reset");
        GraphicsFlush();
        ASSERT_TRUE(GR_Surface_ResetTarget());
        GR_Shader_NoteStoppedLoops();
        runs[k] = rdev::ShaderMachineCodeRuns() - before;
        for (const std::string& l : Console()) said[k] += l.find("a loop ran 255 rounds without ending") != std::string::npos;
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 80; x++) {
                uint32_t px = 0;
                ASSERT_TRUE(GR_Surface_ReadPixel(target, x, y, &px));
                drawn[k].push_back(px);
            }
        GR_Shader_Get(sh)->loopStopped = false; // said once a shader: said again for the second run
    }
    rdev::SetShaderMachineCode(rdev::kRunQuicker);
    GR_Surface_Free(target, true);
    EXPECT_EQ(drawn[1], drawn[0]);
    EXPECT_GT(runs[1], 20u);
    EXPECT_EQ(said[0], 1);
    EXPECT_EQ(said[1], 1);
    // 3 rounds and 255 rounds: the sums differ.
    EXPECT_NE(drawn[0][20 * 80 + 20] & 0xFFFF00, drawn[0][20 * 80 + 60] & 0xFFFF00);
}
