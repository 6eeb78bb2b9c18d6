// The display, window and old-style tile builtins of the drawing family.
#include "Sprite_Fixture.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Textures.h"
#include "../TestSupport/BuiltinCall.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_Window.h"
#include "Variable/Variable_BuiltIn.h"
#include "Room/Room_Class.h"

namespace {

class DrawFamily : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        InitFunctions_Graphics();
        ErrorLog::Install();
        m_oldConsole = GR_SetConsole([](const char* t) { Lines().push_back(t); });
        Lines().clear();
    }
    void TearDown() override {
        GR_SetConsole(m_oldConsole);
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        Code_Function_Free();
        if (Run_CurrentRoom == &m_room) Run_CurrentRoom = nullptr;
        SpriteDeviceTest::TearDown();
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> l;
        return l;
    }
    GR_ConsoleFn m_oldConsole = nullptr;
    CGameRoom m_room;
};

// Each name of the family is registered with the count it reads and its flag byte; colour names of both spellings
// and the four names of make_colour share one implementation.
TEST_F(DrawFamily, RegistrationCountsFlagsAndSharedNames) {
    struct Case {
        const char* name;
        int argc, flag;
    } cases[] = {
        {"display_get_width", 0, 0},         {"display_set_size", 2, 1},        {"display_reset", 2, 1},
        {"display_mouse_set", 2, 0},         {"window_set_caption", 1, 0},      {"draw_enable_swf_aa", 1, 1},
        {"draw_get_swf_aa_level", 0, 1},     {"draw_set_alpha", 1, 0},          {"draw_set_blend_mode", 1, 1},
        {"draw_set_color_write_enable", 4, 1}, {"draw_point", 2, 0},           {"draw_point_color", 3, 1},
        {"draw_point_colour", 3, 1},         {"draw_vertex", 2, 1},             {"draw_primitive_end", 0, 1},
        {"make_color", 3, 0},                {"texture_get_uvs", 1, 1},         {"texture_set_repeat_ext", 2, 1},
        {"sprite_get_texture", 2, 1},        {"draw_sprite", 4, 0},             {"draw_sprite_ext", 9, 1},
        {"draw_sprite_pos", 11, 0},          {"draw_background_tiled_ext", 7, 1}, {"collision_shape", 9, 1},
        {"surface_create", 2, 1},            {"surface_copy_part", 8, 1},       {"draw_surface_ext", 8, 1},
        {"shader_enable_corner_id", 1, 1},   {"tile_set_blend", 2, 1},          {"tile_set_alpha", 2, 0},
        {"ds_grid_to_surface", 3, 0},
    };
    for (const Case& c : cases) {
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(Code_Function_Entry(id)->argc, c.argc) << c.name;
        EXPECT_EQ(Code_Function_Entry(id)->flag, c.flag) << c.name;
    }
    auto routine = [](const char* name) {
        int id = -1;
        return Code_Function_Find(name, &id) ? Code_Function_Entry(id)->f : nullptr;
    };
    for (const char* name : {"make_colour", "make_color_rgb", "make_colour_rgb"})
        EXPECT_EQ(routine(name), routine("make_color")) << name;
    EXPECT_EQ(routine("draw_rectangle_color"), routine("draw_rectangle_colour"));
    EXPECT_EQ(Call("make_color", {255, 0, 0}).Num(), 255);
    EXPECT_EQ(Call("make_colour_rgb", {255, 0, 0}).Num(), 255);
}

TEST_F(DrawFamily, DisplaySwitchesKeepTheirValues) {
    const int method = (int)Call("display_get_windows_vertex_buffer_method").Num();
    EXPECT_EQ(Call("display_set_windows_vertex_buffer_method", {3}).Num(), 0);
    EXPECT_EQ(Call("display_get_windows_vertex_buffer_method").Num(), method); // 3 changes nothing
    Call("display_set_windows_vertex_buffer_method", {2});
    EXPECT_EQ(Call("display_get_windows_vertex_buffer_method").Num(), 2);
    Call("display_set_windows_vertex_buffer_method", {method});

    Call("display_set_timing_method", {1});
    Call("display_set_timing_method", {5});
    EXPECT_EQ(Call("display_get_timing_method").Num(), 1);
    Call("display_set_timing_method", {0});

    Call("draw_set_swf_aa_level", {2});
    EXPECT_EQ(Call("draw_get_swf_aa_level").Num(), 1);
    Call("draw_set_swf_aa_level", {-1});
    EXPECT_EQ(Call("draw_get_swf_aa_level").Num(), 0);
    Call("draw_set_swf_aa_level", {1});

    const bool plain = g_GR.usePlainInterface, alternate = g_GR.alternateSync;
    g_GR.usePlainInterface = true;
    g_GR.alternateSync = false;
    EXPECT_EQ(Call("display_set_windows_alternate_sync", {1}).Num(), 0);
    EXPECT_EQ(Lines(), std::vector<std::string>{"Alternate Vsync not supported on Windows XP\n"});
    EXPECT_EQ(Call("display_get_windows_alternate_sync").Num(), 0);
    g_GR.usePlainInterface = false;
    Call("display_set_windows_alternate_sync", {1});
    EXPECT_EQ(Call("display_get_windows_alternate_sync").Num(), 1);
    g_GR.usePlainInterface = plain;
    g_GR.alternateSync = alternate;

    // A level of 257 keeps its low byte, 1, which is no multisampling; the reset waits for the next frame.
    const int type = g_GR.multisampleType, swap = g_GR.swapEffect;
    const bool vsync = g_GR.vsync;
    const int countdown = g_GR.displayResetCountdown;
    Call("display_reset", {4, 0});
    EXPECT_EQ(g_GR.multisampleType, 4);
    Call("display_reset", {257, 1});
    EXPECT_EQ(g_GR.multisampleType, 0);
    EXPECT_EQ(g_GR.swapEffect, 3);
    EXPECT_TRUE(g_GR.vsync);
    EXPECT_EQ(g_GR.displayResetCountdown, 1);
    g_GR.multisampleType = type;
    g_GR.swapEffect = swap;
    g_GR.vsync = vsync;
    g_GR.displayResetCountdown = countdown;

    Call("display_set_sleep_margin", {25});
    EXPECT_EQ(Call("display_get_sleep_margin").Num(), 25);
    Call("display_set_sleep_margin", {10});

    Call("window_set_showborder", {1});
    EXPECT_EQ(Call("window_get_showborder").Num(), 0);
    EXPECT_EQ(Call("window_get_visible").Num(), 1);
    EXPECT_EQ(Call("display_set_ui_visibility", {1}).Num(), 0);
    Call("window_set_caption", {"Sketch"});
    EXPECT_EQ(Call("window_get_caption").Text(), "Sketch");
    EXPECT_EQ(Call("make_color", {255, 0, 0}).Num(), 255);
}

TEST_F(DrawFamily, VisibleRectanglesClipToEachDisplay) {
    Result r = Call("window_get_visible_rects", {-10, -10, 20, 30});
    ASSERT_EQ(r.Kind(), (uint32_t)VALUE_ARRAY);
    QNValue* first = QNArray_GetElementPtr(&r.v, 0);
    ASSERT_NE(first, nullptr); // the dummy driver has one display at (0, 0)
    double v[8];
    for (int i = 0; i < 8; i++) v[i] = QNArray_GetElementPtr(&r.v, i)->val;
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{0, 0, 20, 30}));
    EXPECT_EQ(v[4], 0);
    EXPECT_GT(v[6], 0);
}

TEST_F(DrawFamily, TilesOfTheCurrentRoom) {
    Run_CurrentRoom = &m_room;
    CBackground* b = new CBackground();
    b->CreateFilled(16, 16, 0xFF, true);
    int bg = Background_Add(b, "bg");
    EXPECT_EQ(Call("tile_get_ids").Kind(), (uint32_t)VALUE_UNDEFINED); // no tiles: undefined, not []
    EXPECT_EQ(Call("tile_add", {bg + 1, 0, 0, 8, 8, 0, 0, 10}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Background does not exist."));
    int a = (int)Call("tile_add", {bg, 0, 0, 8, 8, 4, 5, 10}).Num();
    int c = (int)Call("tile_add", {bg, 8, 0, 8, 8, 40, 5, 20}).Num();
    EXPECT_NE(a, c);
    EXPECT_EQ(Call("tile_get_count").Num(), 2);
    EXPECT_EQ(Call("tile_get_x", {a}).Num(), 4);
    EXPECT_EQ(Call("tile_get_blend", {a}).Num(), 0xFFFFFF);
    EXPECT_EQ(Call("tile_get_alpha", {a}).Num(), 1);
    ErrorLog::Texts().clear();
    EXPECT_EQ(Call("tile_get_x", {123456}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Tile does not exist."));
    // A new depth does not move the tile in the array.
    Result before = Call("tile_get_ids");
    Call("tile_set_depth", {c, -50});
    Result after = Call("tile_get_ids");
    EXPECT_EQ(QNArray_GetElementPtr(&after.v, 0)->val, QNArray_GetElementPtr(&before.v, 0)->val);
    EXPECT_EQ(Call("tile_get_depth", {c}).Num(), -50);
    ErrorLog::Texts().clear();
    EXPECT_EQ(Call("tile_get_ids", {1}).Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_TRUE(ErrorLog::Has("Incorrect argument count"));
    Result atDepth = Call("tile_get_ids_at_depth", {-50});
    ASSERT_NE(QNArray_GetElementPtr(&atDepth.v, 0), nullptr);
    EXPECT_EQ(QNArray_GetElementPtr(&atDepth.v, 0)->val, c);
    EXPECT_EQ(Call("tile_layer_find", {-50, 41, 6}).Num(), c);
    EXPECT_EQ(Call("tile_layer_find", {-50, 4, 6}).Num(), -1);
    Call("tile_layer_hide", {10});
    EXPECT_EQ(Call("tile_get_visible", {a}).Num(), 0);
    Call("tile_delete", {a});
    EXPECT_EQ(Call("tile_exists", {a}).Num(), 0);
    EXPECT_EQ(Call("tile_get_id", {0}).Num(), c);
    EXPECT_EQ(Call("tile_get_id", {5}).Num(), -1);
}

// surface_getpixel_ext gives alpha * 2^24 + blue * 2^16 + green * 2^8 + red of what was drawn, draws still waiting in
// the batch included; the surface and the position may come as numbers of any kind (truncated toward zero).
TEST_F(DrawFamily, SurfaceGetpixelExtReadsDrawnPixelsAsScriptsKeepColours) {
    const int s = (int)Call("surface_create", {4, 2}).Num();
    Call("surface_set_target", {s});
    Call("draw_clear_alpha", {0, 0});
    Call("draw_set_colour", {0x123456});
    Call("draw_point", {1, 0});
    Call("draw_set_colour", {0xABCDEF});
    Call("draw_rectangle", {2, 1, 3, 1, 0});
    const std::string id = std::to_string(s), missing = std::to_string(s + 100);
    const char* outside = "Trying to grab data from outside surface bounds: x = %d, y = %d, w = 1, h = 1\n";
    struct Case {
        std::vector<Arg> args;
        double pixel;
        int outsideX, outsideY; // the console line's position, -100 for none
        bool noSurface;
    } cases[] = {
        {{s, 1, 0}, 0xFF123456u, -100, 0, false},
        {{s, 0, 0}, 0, -100, 0, false},
        {{s, 2, 1}, 0xFFABCDEFu, -100, 0, false},
        {{s, 1.9, 0.7}, 0xFF123456u, -100, 0, false},
        {{id, "3", " 1.5"}, 0xFFABCDEFu, -100, 0, false},
        {{s, 4, 0}, 0, 4, 0, false},
        {{s, -1, 1}, 0, -1, 1, false},
        {{s, 0, 2}, 0, 0, 2, false},
        {{s + 100, 0, 0}, 0, -100, 0, true},
        {{missing, 0, 0}, 0, -100, 0, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        ErrorLog::Texts().clear();
        Lines().clear();
        std::vector<Arg> args;
        for (const Arg& a : c.args) args.push_back(Arg::Value(a.v));
        EXPECT_EQ(Call("surface_getpixel_ext", args).Num(), c.pixel) << "case " << index;
        std::vector<std::string> lines;
        if (c.outsideX != -100) {
            char text[160];
            std::snprintf(text, sizeof text, outside, c.outsideX, c.outsideY);
            lines.push_back(text);
        }
        EXPECT_EQ(Lines(), lines) << "case " << index;
        std::vector<std::string> errors;
        if (c.noSurface) errors.push_back("Trying to use non-existing surface.");
        EXPECT_EQ(ErrorLog::Texts(), errors) << "case " << index;
        ++index;
    }
    for (Case& c : cases)
        for (Arg& a : c.args) QNValue_Free(&a.v);
    Call("surface_reset_target");
    Call("surface_free", {s});
}

// draw_getpixel and draw_getpixel_ext take a room point: it reaches the screen through the view being drawn
// (view_current), and without a mapped view it is rounded to the nearest pixel.
TEST_F(DrawFamily, GetpixelReadsTheRoomPointThroughTheViewBeingDrawn) {
    Call("draw_clear", {0x000000});
    Call("draw_set_colour", {0x0000FF});
    Call("draw_point", {5, 7});
    struct Case {
        int view; // the view being drawn; view 3 shows the room from (50, 20) at the screen's corner
        double x, y;
        double colour;
    } cases[] = {
        {0, 5, 7, 0x0000FF},     {0, 4.6, 6.6, 0x0000FF}, {0, 5.4, 7.4, 0x0000FF}, {0, 4.4, 7, 0},
        {3, 55, 27, 0x0000FF},   {3, 54.6, 26.6, 0x0000FF}, {3, 5, 7, 0},
    };
    GR_Window_SetPortMapping(3, 0, 0, 100, 100, 50, 20, 100, 100, 0, -1, -1);
    const int32_t oldView = g_RunVars.viewCurrent;
    int index = 0;
    for (const Case& c : cases) {
        g_RunVars.viewCurrent = c.view;
        EXPECT_EQ(Call("draw_getpixel", {c.x, c.y}).Num(), c.colour) << "case " << index;
        EXPECT_EQ(Call("draw_getpixel_ext", {c.x, c.y}).Num(), c.colour + 0xFF000000u) << "case " << index;
        ++index;
    }
    g_RunVars.viewCurrent = oldView;
    GR_Window_ClearPortMapping(3);
}

// Reads between draws, as a script alternates them: each read sees every draw before it, whether the batch was left
// open by the draw or already drawn by an earlier read, and a read with nothing drawn since gives the same pixel.
TEST_F(DrawFamily, SurfaceGetpixelExtSeesEachDrawBetweenReads) {
    const int s = (int)Call("surface_create", {4, 2}).Num(), other = (int)Call("surface_create", {2, 2}).Num();
    Call("surface_set_target", {s});
    Call("draw_clear_alpha", {0, 0});
    struct Step {
        const char* draw; // null: read only
        std::vector<double> drawArgs;
        int colour;
        int x, y;
        double pixel; // what surface_getpixel_ext gives at x, y afterwards, read twice
    } steps[] = {
        {nullptr, {}, 0, 1, 0, 0},
        {"draw_point", {1, 0}, 0x123456, 1, 0, 0xFF123456u},
        {"draw_point", {2, 0}, 0x0000FF, 2, 0, 0xFF0000FFu},
        {nullptr, {}, 0, 1, 0, 0xFF123456u},
        {"draw_point", {1, 0}, 0xABCDEF, 1, 0, 0xFFABCDEFu},
        {"draw_rectangle", {0, 1, 3, 1, 0}, 0x00FF00, 3, 1, 0xFF00FF00u},
        {"draw_point", {0, 1}, 0xFF0000, 0, 1, 0xFFFF0000u},
        {nullptr, {}, 0, 3, 0, 0xFF000000u}, // the black the last step left
    };
    int index = 0;
    for (const Step& c : steps) {
        if (c.draw) {
            Call("draw_set_colour", {c.colour});
            std::vector<Arg> args;
            for (double a : c.drawArgs) args.push_back(a);
            Call(c.draw, args);
        }
        EXPECT_EQ(Call("surface_getpixel_ext", {s, c.x, c.y}).Num(), c.pixel) << "step " << index;
        EXPECT_EQ(Call("surface_getpixel_ext", {s, c.x, c.y}).Num(), c.pixel) << "step " << index << ", again";
        // Another surface read while draws to this one wait: they are still seen afterwards.
        Call("draw_set_colour", {0x0F0F0F});
        Call("draw_point", {3, 0});
        EXPECT_EQ(Call("surface_getpixel_ext", {other, 0, 0}).Num(), 0) << "step " << index;
        EXPECT_EQ(Call("surface_getpixel_ext", {s, 3, 0}).Num(), 0xFF0F0F0Fu) << "step " << index;
        Call("draw_set_colour", {0});
        Call("draw_point", {3, 0});
        ++index;
    }
    Call("surface_reset_target");
    Call("surface_free", {s});
    Call("surface_free", {other});
}

// A frame that repeats the last one so far is held back by the device, its draws not yet carried out. A read of
// the surface read last, with nothing waiting in the batch, still sees the surface as those draws leave it: red
// after the clear, though the last frame ended with the point blue.
TEST_F(DrawFamily, SurfaceGetpixelExtSeesDrawsTheDeviceStillHolds) {
    const int s = (int)Call("surface_create", {2, 1}).Num();
    for (int frame = 0; frame < 3; ++frame) {
        Call("surface_set_target", {s});
        Call("draw_clear", {0x0000FF});
        Call("surface_reset_target");
        EXPECT_EQ(Call("surface_getpixel_ext", {s, 0, 0}).Num(), 0xFF0000FFu) << "frame " << frame;
        EXPECT_EQ(Call("surface_getpixel_ext", {s, 1, 0}).Num(), 0xFF0000FFu) << "frame " << frame;
        Call("surface_set_target", {s});
        Call("draw_set_colour", {0xFF0000});
        Call("draw_point", {0, 0});
        Call("surface_reset_target");
        EXPECT_EQ(Call("surface_getpixel_ext", {s, 0, 0}).Num(), 0xFFFF0000u) << "frame " << frame;
        ASSERT_TRUE(End_Frame(true));
        ASSERT_TRUE(Start_Frame());
    }
    EXPECT_TRUE(ErrorLog::Texts().empty());
    Call("surface_free", {s});
}

// A script reads a surface pixel after pixel, and between two reads its surface may be resized, freed or followed by
// another, or the texture under it let go: each read sees the surface as it is at that moment.
TEST_F(DrawFamily, SurfaceGetpixelExtFollowsTheSurfaceBetweenReads) {
    auto fill = [](int surface, int colour) {
        Call("surface_set_target", {surface});
        Call("draw_clear_alpha", {colour, 1});
        Call("surface_reset_target");
    };
    auto read = [](int surface, int x, int y) { return Call("surface_getpixel_ext", {surface, x, y}).Num(); };
    const std::vector<std::string> none, missing = {"Trying to use non-existing surface."};
    const int s = (int)Call("surface_create", {4, 2}).Num();
    fill(s, 0x123456);
    EXPECT_EQ(read(s, 3, 1), 0xFF123456u);

    // Resized: a new texture of the new size.
    Call("surface_resize", {s, 2, 2});
    fill(s, 0xABCDEF);
    EXPECT_EQ(read(s, 1, 1), 0xFFABCDEFu);
    Lines().clear();
    EXPECT_EQ(read(s, 3, 1), 0);
    EXPECT_EQ(Lines(), std::vector<std::string>{"Trying to grab data from outside surface bounds: x = 3, y = 1, w = 1, h = 1\n"});

    // Reads going from one surface to another and back.
    const int t = (int)Call("surface_create", {2, 2}).Num();
    fill(t, 0x0000FF);
    EXPECT_EQ(read(t, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(read(s, 0, 0), 0xFFABCDEFu);

    // Freed, then a surface made in its place, on the freed texture's slot: the freed one is gone.
    const int slot = GR_Surface_GetTexture(s);
    Call("surface_free", {s});
    ErrorLog::Texts().clear();
    EXPECT_EQ(read(s, 0, 0), 0);
    EXPECT_EQ(ErrorLog::Texts(), missing);
    const int u = (int)Call("surface_create", {2, 2}).Num();
    EXPECT_EQ(GR_Surface_GetTexture(u), slot);
    fill(u, 0x00FF00);
    ErrorLog::Texts().clear();
    EXPECT_EQ(read(u, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(ErrorLog::Texts(), none);
    EXPECT_EQ(read(s, 1, 0), 0);
    EXPECT_EQ(ErrorLog::Texts(), missing);

    // The texture under a surface let go (as when the device is made again) while the surface is kept: the surface
    // reads as one without pixels.
    GR_Texture_FreeByIndex(GR_Surface_GetTexture(u));
    ErrorLog::Texts().clear();
    EXPECT_EQ(read(u, 1, 0), 0);
    EXPECT_EQ(ErrorLog::Texts(), none);
    EXPECT_EQ(read(t, 1, 0), 0xFF0000FFu);
    Call("surface_free", {t});
    Call("surface_free", {u});
}

// A frame that ends with surface targets still set (one or two levels deep) gives them all back: the next frame
// draws on the screen, and what was drawn into each surface stays in it.
TEST_F(DrawFamily, AFrameEndedWithSurfaceTargetsSetGivesTheNextFrameTheScreen) {
    for (int levels = 1; levels <= 2; ++levels) {
        SCOPED_TRACE(levels);
        const int a = (int)Call("surface_create", {4, 4}).Num(), b = (int)Call("surface_create", {4, 4}).Num();
        const int targets[2] = {a, b};
        const int colours[2] = {0x00FF00, 0xFF0000};
        for (int i = 0; i < levels; ++i) {
            ASSERT_EQ(Call("surface_set_target", {targets[i]}).Num(), 1);
            Call("draw_clear", {colours[i]});
        }
        ASSERT_TRUE(End_Frame(false));
        ASSERT_TRUE(Start_Frame());
        Call("draw_clear", {0x0000FF});
        EXPECT_EQ(Call("draw_getpixel", {1, 1}).Num(), 0x0000FF);
        EXPECT_EQ(Call("draw_getpixel", {300, 190}).Num(), 0x0000FF);
        for (int i = 0; i < levels; ++i)
            EXPECT_EQ(Call("surface_getpixel", {targets[i], 2, 2}).Num(), colours[i]) << "surface " << i;
        Call("surface_free", {a});
        Call("surface_free", {b});
    }
}

TEST_F(DrawFamily, SurfaceBuiltinsCheckTheirSurfaceAndSize) {
    int s = (int)Call("surface_create", {16, 16}).Num();
    struct Case {
        const char* builtin;
        std::vector<double> args;
        const char* error;
    } cases[] = {
        {"surface_resize", {s, 8193, 16}, "Invalid surface dimensions"},
        {"surface_resize", {s, 0, 16}, "Invalid surface dimensions"},
        {"surface_resize", {s + 100, 32, 32}, "Surface does not exist"},
        {"draw_surface", {s + 100, 0, 0}, "Trying to use non-existing surface."},
        {"draw_surface_part", {s + 100, 0, 0, 4, 4, 0, 0}, "Trying to use non-existing surface."},
        {"surface_copy", {s, 0, 0, s + 100}, "Trying to use non-existing surface."},
        {"surface_save", {(double)s + 100, 0}, "Trying to use non-existing surface."},
    };
    for (const Case& c : cases) {
        ErrorLog::Texts().clear();
        std::vector<Arg> args;
        for (double v : c.args) args.push_back(Arg(v));
        if (std::string(c.builtin) == "surface_save") args[1] = Arg("x.png");
        Result r = Call(c.builtin, args);
        EXPECT_TRUE(ErrorLog::Has(c.error)) << c.builtin;
        EXPECT_NE(r.Num(), 1) << c.builtin;
    }
    ErrorLog::Texts().clear();
    EXPECT_EQ(Call("surface_getpixel", {s + 100, 0, 0}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Trying to use non-existing surface."));
    EXPECT_EQ(Call("surface_resize", {s, 8192, 8192}).Num(), 1);
    EXPECT_EQ(Call("surface_get_width", {s}).Num(), 8192);
    Call("surface_free", {s});
}

TEST_F(DrawFamily, SurfacesOfNegativeOrImpossibleSizesAreRefused) {
    const int before = (int)Call("surface_create", {4, 4}).Num();
    struct Case {
        const char* builtin;
        double w, h;
    } cases[] = {
        {"surface_create", -5, 10},          {"surface_create", 10, -1},
        {"surface_create", 8193, 8},         {"surface_create", 8, 100000},
        {"surface_create", -2147483648.0, 8}, {"surface_create_special", -3, 3},
        {"surface_create_special", 3, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " " + std::to_string(c.w) + " x " + std::to_string(c.h));
        ErrorLog::Texts().clear();
        std::vector<Arg> args = {c.w, c.h};
        if (std::string(c.builtin) == "surface_create_special") args.push_back(Arg(0));
        Result r = Call(c.builtin, args);
        EXPECT_EQ(r.Num(), -1);
        EXPECT_TRUE(ErrorLog::Has("Invalid surface dimensions"));
        EXPECT_FALSE(GR_Surface_Exists(before + 1)) << "no surface is made";
    }
    // The largest size the device takes is made.
    ErrorLog::Texts().clear();
    int big = (int)Call("surface_create", {8192, 1}).Num();
    EXPECT_EQ(big, before + 1);
    EXPECT_EQ(GR_Surface_GetWidth(big), 8192);
    EXPECT_TRUE(ErrorLog::Texts().empty());
    Call("surface_free", {big});
    Call("surface_free", {before});
}

} // namespace
