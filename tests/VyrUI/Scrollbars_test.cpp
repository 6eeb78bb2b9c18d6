// Scroll bars in the editor's room: the bar geometry and the value model, placing by value and by position, a bar
// with no travel, the arrow buttons, a drag through window messages, and the drawing.
#include "EditorRoom.h"
#include "Sprite/Sprite_Main.h"
#include <functional>

using Ids = std::vector<double>;

class Scrollbars : public EditorRoom {
protected:
    double Capture() { return Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))); }
    double Get(TScriptFunction getter, const kxl::Value& s) { return Number(Run(getter, s)); }
    // Length, bar length, largest position, position and value.
    Ids State(const kxl::Value& s) {
        return {Get(kxl_Script_VyrUI_scrollbar_get_length, s), Get(kxl_Script_VyrUI_scrollbar_get_bar_length, s),
                Get(kxl_Script_VyrUI_scrollbar_get_max_position, s), Get(kxl_Script_VyrUI_scrollbar_get_bar_position, s),
                Get(kxl_Script_VyrUI_scrollbar_get_value, s)};
    }
};

TEST_F(Scrollbars, CreationSizesTheBarFromTheLengthAndTheMaximum) {
    struct Case {
        double length, direction;
        Ids state;
    } cases[] = {
        {30, 1, {45, 8, 1, 0, 0}},     // raised to the least length
        {256, 0, {256, 195, 25, 0, 0}}, // 100 / (256 / 65) rounds to a travel of 25
        {100, 0, {100, 8, 56, 0, 0}},   // the bar at its minimum
        {100, 3, {256, 0, 0, 0, 0}},    // no direction: nothing computed
    };
    for (const Case& c : cases) {
        kxl::Value s = Run(kxl_Script_VyrUI_scrollbar_create, -1, 10, 20, c.length, c.direction);
        EXPECT_EQ(State(s), c.state) << c.length << " " << c.direction;
        EXPECT_EQ(List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))).back(), Number(s));
    }
    kxl::Value ver = Run(kxl_Script_VyrUI_scrollbar_create, -1, 0, 0, 200, 1);
    EXPECT_EQ((Ids{Get(kxl_Script_VyrUI_scrollbar_get_width, ver), Get(kxl_Script_VyrUI_scrollbar_get_height, ver)}), (Ids{18, 200}));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_scrollbar_get_sprite, ver, 2.9)), Number(Field(ver, KXL_INSTANCE(sprite_scrollbar_ver_buttons))));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_scrollbar_get_sprite, ver, 4)), 0);
    // A dead id is no scroll bar.
    Run(kxl_Script_VyrUI_scrollbar_destroy, ver);
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_length, ver), 0);
    Run(kxl_Script_VyrUI_scrollbar_set_value, ver, 10);
}

TEST_F(Scrollbars, AValueBecomesAWholePixelPositionFirst) {
    kxl::Value s = Run(kxl_Script_VyrUI_scrollbar_create, -1, 0, 0, 256, 0);
    struct Case {
        TScriptFunction setter;
        double argument, pos, value;
    } cases[] = {
        {kxl_Script_VyrUI_scrollbar_set_value, 33, 8, 32},
        {kxl_Script_VyrUI_scrollbar_set_value, 250, 25, 100},
        {kxl_Script_VyrUI_scrollbar_set_value, -5, 0, 0},
        {kxl_Script_VyrUI_scrollbar_set_bar_position, 12, 12, 48},
        {kxl_Script_VyrUI_scrollbar_set_bar_position, 40, 25, 100},
    };
    for (const Case& c : cases) {
        Run(c.setter, s, c.argument);
        EXPECT_EQ((Ids{Get(kxl_Script_VyrUI_scrollbar_get_bar_position, s), Get(kxl_Script_VyrUI_scrollbar_get_value, s)}),
                  (Ids{c.pos, c.value}))
            << c.argument;
    }
    // Rounding on a bar with a travel of 56.
    kxl::Value r = Run(kxl_Script_VyrUI_scrollbar_create, -1, 0, 30, 100, 0);
    Run(kxl_Script_VyrUI_scrollbar_set_value, r, 10);
    EXPECT_NEAR(Get(kxl_Script_VyrUI_scrollbar_get_value, r), 600.0 / 56, 1e-9);
    Run(kxl_Script_VyrUI_scrollbar_set_round_value, r, 1);
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_value, r), 11);
    // A larger maximum shortens the bar; a maximum below the value puts the bar at its end.
    Run(kxl_Script_VyrUI_scrollbar_set_max_value, s, 1000);
    EXPECT_EQ((Ids{Get(kxl_Script_VyrUI_scrollbar_get_bar_length, s), Get(kxl_Script_VyrUI_scrollbar_get_max_position, s)}), (Ids{8, 212}));
    Run(kxl_Script_VyrUI_scrollbar_set_max_value, s, 50);
    EXPECT_EQ(State(s), (Ids{256, 207, 13, 13, 50}));
    Run(kxl_Script_VyrUI_scrollbar_set_max_value, s, -3);
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_max_value, s), 0);
    // Length and direction: the least length, a direction clamped into 0..1.
    Run(kxl_Script_VyrUI_scrollbar_set_length, r, 10);
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_length, r), 45);
    Run(kxl_Script_VyrUI_scrollbar_set_direction, r, 5);
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_direction, r), 1);
}

// A bar that fills its track (a maximum of 0 or 1) has no travel: the value is 0 and nothing divides by zero.
TEST_F(Scrollbars, ABarWithNoTravelStandsForZero) {
    for (double maximum : {0.0, 1.0}) {
        kxl::Value s = Run(kxl_Script_VyrUI_scrollbar_create, -1, 0, 0, 256, 0);
        Run(kxl_Script_VyrUI_scrollbar_set_max_value, s, maximum);
        EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_max_position, s), 0);
        Run(kxl_Script_VyrUI_scrollbar_set_value, s, 1);
        Run(kxl_Script_VyrUI_scrollbar_set_bar_position, s, 5);
        Frame(2);
        EXPECT_EQ((Ids{Get(kxl_Script_VyrUI_scrollbar_get_bar_position, s), Get(kxl_Script_VyrUI_scrollbar_get_value, s)}), (Ids{0, 0}))
            << maximum;
        Run(kxl_Script_VyrUI_scrollbar_destroy, s);
    }
}

// The mouse: the arrow buttons move the bar once per press, a press on the track does nothing, a drag places the
// bar at its start plus the mouse's travel, clamped to the track.
TEST_F(Scrollbars, ArrowButtonsAndADrag) {
    kxl::Value s = Run(kxl_Script_VyrUI_scrollbar_create, -1, 20, 300, 256, 0);
    Frame();
    // Button 2 (x 258..275): one step of 8 pixels, 32 in value, however long it is held.
    Move(265, 305);
    Frame();
    Button(true, 265, 305);
    Frame(3);
    EXPECT_EQ(Capture(), Number(s));
    EXPECT_EQ(Number(Field(s, KXL_INSTANCE(sb_btn2_ind))), 4);
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_value, s), 32);
    Button(false, 265, 305);
    Frame();
    EXPECT_EQ(Capture(), -1);
    EXPECT_EQ(Number(Field(s, KXL_INSTANCE(sb_btn2_ind))), 2);
    // Button 1 back to 0, and again at 0: the capture is taken, nothing moves.
    Click(25, 305);
    Click(25, 305);
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_bar_position, s), 0);
    // The bar runs from x 38 to 232; a drag of +10 moves it 10, past the end it stops at 25, back again follows.
    Drag(100, 305, 110, 305);
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_bar_position, s), 10);
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_value, s), 40);
    EXPECT_EQ(Number(Field(s, KXL_INSTANCE(sb_ind))), 3);
    EXPECT_EQ(Capture(), -1);
    Move(120, 305);
    Frame();
    Button(true, 120, 305);
    Frame();
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_bar_is_moving, s), 1);
    Move(400, 50);
    Frame();
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_bar_position, s), 25);
    EXPECT_EQ(Number(Field(s, KXL_INSTANCE(sb_ind))), 6);
    Move(115, 305);
    Frame();
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_bar_position, s), 5);
    // Hiding it during a drag ends the drag and gives the capture back.
    Run(kxl_Script_VyrUI_scrollbar_set_visible, s, 0);
    Frame();
    EXPECT_EQ((Ids{Capture(), Get(kxl_Script_VyrUI_scrollbar_bar_is_moving, s)}), (Ids{-1, 0}));
    Button(false, 115, 305);
    Frame();
    // A press on the track between the bar and a button changes nothing.
    Run(kxl_Script_VyrUI_scrollbar_set_visible, s, 1);
    Run(kxl_Script_VyrUI_scrollbar_set_bar_position, s, 20);
    Click(45, 305);
    EXPECT_EQ((Ids{Get(kxl_Script_VyrUI_scrollbar_get_bar_position, s), Capture()}), (Ids{20, -1}));
}

// Golden image: horizontal at rest, hovered, disabled; vertical with its bar dragged partway.
TEST_F(Scrollbars, ScrollbarsInEachLook) {
    kxl::Value rest = Run(kxl_Script_VyrUI_scrollbar_create, -1, 10, 10, 200, 0);
    kxl::Value hover = Run(kxl_Script_VyrUI_scrollbar_create, -1, 10, 40, 200, 0);
    kxl::Value off = Run(kxl_Script_VyrUI_scrollbar_create, -1, 10, 70, 200, 0);
    kxl::Value ver = Run(kxl_Script_VyrUI_scrollbar_create, -1, 220, 10, 120, 1);
    Run(kxl_Script_VyrUI_scrollbar_set_enabled, off, 0);
    Run(kxl_Script_VyrUI_scrollbar_set_value, rest, 50);
    Run(kxl_Script_VyrUI_scrollbar_set_value, ver, 70);
    Frame();
    Move(100, 48);
    Frame(2);
    EXPECT_EQ(Number(Field(hover, KXL_INSTANCE(sb_ind))), 3);
    ExpectScreen("scrollbars_looks", 0, 0, 250, 140);
}


// A new maximum keeps the bar and the value (unless the value is above it) even though the travel changed: the
// next shown step derives the value from the kept position. Rounding turned on rounds the stored value at once,
// moves nothing and redraws nothing. A direction between 0 and 1 is kept, and the extent then reads as vertical.
TEST_F(Scrollbars, TheMaximumRoundingAndDirectionKeepWhatTheirRulesKeep) {
    kxl::Value s = Run(kxl_Script_VyrUI_scrollbar_create, -1, 0, 0, 256, 0);
    Run(kxl_Script_VyrUI_scrollbar_set_bar_position, s, 12);
    ASSERT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_value, s), 48);
    Run(kxl_Script_VyrUI_scrollbar_set_max_value, s, 200);
    EXPECT_EQ(State(s), (Ids{256, 169, 51, 12, 48}));
    Frame();
    EXPECT_DOUBLE_EQ(Get(kxl_Script_VyrUI_scrollbar_get_value, s), 12.0 / 51 * 200);
    ASSERT_FALSE(kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))));
    Run(kxl_Script_VyrUI_scrollbar_set_round_value, s, 1);
    EXPECT_EQ((Ids{Get(kxl_Script_VyrUI_scrollbar_get_value, s), Get(kxl_Script_VyrUI_scrollbar_get_bar_position, s)}), (Ids{47, 12}));
    EXPECT_FALSE(kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))));
    Run(kxl_Script_VyrUI_scrollbar_set_direction, s, 0.5);
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_direction, s), 0.5);
    EXPECT_EQ((Ids{Get(kxl_Script_VyrUI_scrollbar_get_width, s), Get(kxl_Script_VyrUI_scrollbar_get_height, s)}), (Ids{18, 256}));
    Frame(2);
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_length, s), 256) << "no geometry for a direction that is neither";
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// Lifetime: equal depths keep their order of insertion and a depth set again goes after its equals; the holder it
// already has changes nothing, not even a drag's capture; a hidden scroll bar is destroyed without a redraw, and a
// new one always asks for one; disabling frees the capture at once, the drag ending at the next step; the stop the
// window focus runs ends a drag but leaves the capture naming the scroll bar (the focus itself takes it back).
TEST_F(Scrollbars, DepthHolderDestructionAndTheWaysADragEnds) {
    auto root = [&] { return List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))); };
    auto pending = [] { return Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))); };
    kxl::Value a = Run(kxl_Script_VyrUI_scrollbar_create, -1, 20, 300, 256, 0);
    kxl::Value b = Run(kxl_Script_VyrUI_scrollbar_create, -1, 20, 400, 256, 0);
    Ids list = root();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ((Ids{list[list.size() - 2], list.back()}), (Ids{a.Real(), b.Real()}));
    Run(kxl_Script_VyrUI_scrollbar_set_depth, a, 0);
    list = root();
    EXPECT_EQ((Ids{list[list.size() - 2], list.back()}), (Ids{b.Real(), a.Real()}));

    // A drag of a.
    auto grab = [&] {
        Move(100, 305);
        Frame();
        Button(true, 100, 305);
        Frame();
        ASSERT_EQ((Ids{Capture(), Get(kxl_Script_VyrUI_scrollbar_bar_is_moving, a)}), (Ids{a.Real(), 1}));
    };
    grab();
    Run(kxl_Script_VyrUI_scrollbar_set_frame, a, -1);
    EXPECT_EQ((Ids{Capture(), Get(kxl_Script_VyrUI_scrollbar_bar_is_moving, a)}), (Ids{a.Real(), 1})) << "the holder it has";
    Run(kxl_Script_VyrUI_scrollbar_set_frame, a, b);
    EXPECT_EQ((Ids{Get(kxl_Script_VyrUI_scrollbar_get_frame, a), Capture(), Get(kxl_Script_VyrUI_scrollbar_bar_is_moving, a)}),
              (Ids{-1, a.Real(), 1}))
        << "a scroll bar is no holder: the move is refused";
    CInstance* as = Instance_Find((int)a.Real());
    kxl::Script(as, as, kxl_Script___VyrUI_scrollbar_stop);
    EXPECT_EQ((Ids{Capture(), Get(kxl_Script_VyrUI_scrollbar_bar_is_moving, a), Number(Field(a, KXL_INSTANCE(sb_ind)))}), (Ids{a.Real(), 0, 0}));
    Button(false, 100, 305);
    Frame();
    EXPECT_EQ(Capture(), a.Real()) << "the stop alone gives nothing back";
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
    // Its caller, the focus of a window the scroll bar is not in, also takes the capture from it.
    grab();
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 300, 100, 200, 150);
    Run(kxl_Script_VyrUI_window_focus, w);
    EXPECT_EQ((Ids{Capture(), Get(kxl_Script_VyrUI_scrollbar_bar_is_moving, a)}), (Ids{-1, 0}));
    Run(kxl_Script_VyrUI_window_unfocus);
    Button(false, 100, 305);
    Frame();
    grab();
    Run(kxl_Script_VyrUI_scrollbar_set_enabled, a, 0);
    EXPECT_EQ((Ids{Capture(), Get(kxl_Script_VyrUI_scrollbar_bar_is_moving, a)}), (Ids{-1, 1}));
    Frame();
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_bar_is_moving, a), 0);
    Button(false, 100, 305);
    Frame();

    // Button 1 (x 20 to 37) at position 5 takes the bar to 0; a drag released off the bar rests its look.
    Run(kxl_Script_VyrUI_scrollbar_set_enabled, a, 1);
    Run(kxl_Script_VyrUI_scrollbar_set_bar_position, a, 5);
    Click(25, 305);
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_bar_position, a), 0);
    grab();
    Move(100, 360);
    Frame();
    Button(false, 100, 360);
    Frame();
    EXPECT_EQ((Ids{Capture(), Number(Field(a, KXL_INSTANCE(sb_ind)))}), (Ids{-1, 0}));

    Run(kxl_Script_VyrUI_scrollbar_set_visible, b, 0);
    Frame(2);
    ASSERT_EQ(pending(), 0);
    Run(kxl_Script_VyrUI_scrollbar_destroy, b);
    EXPECT_EQ(pending(), 0) << "a hidden scroll bar destroyed";
    kxl::Value c = Run(kxl_Script_VyrUI_scrollbar_create, -1, 20, 450, 100, 0);
    EXPECT_EQ(pending(), 1) << "a new one";
    (void)c;
}

// The mouse with something else in the way: an open menu, another window's focus, a window's title button held or
// a window resized keep a scroll bar from hover and presses, but a drag under way goes on; a scroll bar in a window
// is hovered only over the window's inner area and only when that window is the one under the mouse. A travel
// below zero (buttons longer than the track leaves room for) drags the bar to that travel; a direction that is
// neither 0 nor 1 leaves it inert but for its value.
TEST_F(Scrollbars, BlockersOtherWindowsAndDirectionsTheBarCannotUse) {
    kxl::Value s = Run(kxl_Script_VyrUI_scrollbar_create, -1, 20, 300, 256, 0); // the bar from x 38 to 232
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 300, 100, 200, 150);     // close button: x 459 to 499, y 101 to 129
    kxl::Value menu = Run(kxl_Script_VyrUI_menu_create);
    Run(kxl_Script_VyrUI_menu_add_item, menu, "Item");
    auto hold = [&](int x, int y) {
        Move(x, y);
        Frame();
        Button(true, x, y);
        Frame();
    };
    struct Blocker {
        const char* what;
        bool held;
        std::function<void()> make, undo;
    } blockers[] = {
        {"a menu open", false, [&] { Run(kxl_Script_VyrUI_menu_open, menu, 400, 400); }, [&] { Run(kxl_Script_VyrUI_menu_close); }},
        {"another window focused", false, [&] { Run(kxl_Script_VyrUI_window_focus, w); }, [&] { Run(kxl_Script_VyrUI_window_unfocus); }},
        {"a title button held", true, [&] { hold(480, 115); }, [] {}},
        {"a window resized", true, [&] { hold(498, 249); ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG))), 1); }, [] {}},
    };
    for (const Blocker& k : blockers) {
        SCOPED_TRACE(k.what);
        Run(kxl_Script_VyrUI_scrollbar_set_bar_position, s, 0);
        k.make();
        if (HasFatalFailure()) return;
        Move(100, 305);
        Frame();
        EXPECT_EQ(Number(Field(s, KXL_INSTANCE(sb_ind))), 0);
        if (!k.held) {
            Button(true, 100, 305);
            Frame();
            EXPECT_EQ((Ids{Capture(), Get(kxl_Script_VyrUI_scrollbar_bar_is_moving, s)}), (Ids{-1, 0}));
            Move(110, 305);
            Frame();
        }
        Button(false, 110, 305);
        Frame();
        k.undo();
        EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_bar_position, s), 0);
        // A drag begun before an open menu goes on under it (taking the focus ends drags outside the window).
        if (std::string(k.what) == "a menu open") {
            hold(100, 305);
            ASSERT_EQ(Capture(), Number(s));
            k.make();
            Move(110, 305);
            Frame();
            EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_bar_position, s), 10);
            Button(false, 110, 305);
            Frame();
            EXPECT_EQ(Capture(), -1);
            k.undo();
        }
        Move(150, 305);
        Frame();
    }
    ASSERT_EQ(Number(Field(w, KXL_INSTANCE(closed))), 0);

    // In a window: over its title bar, and under another window, no hover; over its inner area, hover.
    kxl::Value low = Run(kxl_Script_VyrUI_window_create, 40, 40, 200, 150); // inner area from (45, 68)
    kxl::Value inLow = Run(kxl_Script_VyrUI_scrollbar_create, low, 10, -20, 150, 0); // from (55, 48) to (205, 66)
    Run(kxl_Script_VyrUI_scrollbar_set_bar_position, inLow, 0);
    Move(100, 55);
    Frame();
    EXPECT_EQ(Number(Field(inLow, KXL_INSTANCE(sb_ind))), 0) << "over the title bar";
    Run(kxl_Script_VyrUI_scrollbar_set_y, inLow, 10); // from (55, 78)
    Move(100, 85);
    Frame();
    EXPECT_EQ(Number(Field(inLow, KXL_INSTANCE(sb_ind))), 3);
    kxl::Value high = Run(kxl_Script_VyrUI_window_create, 80, 70, 200, 100);
    Move(101, 85);
    Frame();
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER))), high.Real());
    EXPECT_EQ(Number(Field(inLow, KXL_INSTANCE(sb_ind))), 0) << "under another window";
    Run(kxl_Script_VyrUI_window_destroy, high);
    Run(kxl_Script_VyrUI_window_destroy, low);

    // Arrow buttons 31 long on a track of 45: a travel of 45 - 62 - 8 = -25, where a drag puts the bar.
    kxl::Value tight = Run(kxl_Script_VyrUI_scrollbar_create, -1, 20, 450, 45, 0);
    Run(kxl_Script_VyrUI_scrollbar_set_sprites, tight, Field(tight, KXL_INSTANCE(sprite_scrollbar_ver)),
        Field(tight, KXL_INSTANCE(sprite_scrollbar_hor)), Field(tight, KXL_INSTANCE(sprite_scrollbar_ver_buttons)), Sprite_Find("spr_tool_pencil"));
    Frame();
    ASSERT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_max_position, tight), -25);
    hold(54, 455); // on the bar, which the step tests before the buttons
    Move(60, 455);
    Frame();
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_bar_position, tight), -25);
    Button(false, 60, 455);
    Frame();

    // Direction 3: no geometry, no hover, no press; the value still follows the position.
    kxl::Set(nullptr, nullptr, s, KXL_INSTANCE(sb_dir), 3);
    kxl::Set(nullptr, nullptr, s, KXL_INSTANCE(sb_value_max), 1000);
    kxl::Set(nullptr, nullptr, s, KXL_INSTANCE(sb_pos), 10);
    hold(100, 305);
    EXPECT_EQ((Ids{Capture(), Number(Field(s, KXL_INSTANCE(sb_ind))), Get(kxl_Script_VyrUI_scrollbar_get_bar_length, s)}), (Ids{-1, 0, 195}));
    EXPECT_EQ(Get(kxl_Script_VyrUI_scrollbar_get_value, s), 10.0 / 25 * 1000);
    Button(false, 100, 305);
    Frame();
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A hidden scroll bar draws nothing whatever its other state says: hovered, dragged, a button pressed, disabled or
// not, the screen where it stands is the screen before it was made.
TEST_F(Scrollbars, AHiddenScrollBarDrawsNothingWhateverItsState) {
    Frame();
    int w = 0, h = 0;
    auto region = [&] {
        std::vector<uint32_t> all = Screen(&w, &h), out;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 230; ++x) out.push_back(all[y * w + x]);
        return out;
    };
    const std::vector<uint32_t> before = region();
    kxl::Value s = Run(kxl_Script_VyrUI_scrollbar_create, -1, 10, 10, 200, 0);
    Frame();
    ASSERT_NE(region(), before) << "shown, it is drawn";
    Run(kxl_Script_VyrUI_scrollbar_set_visible, s, 0);
    Frame();
    const struct {
        const char* name;
        double ind, btn1, btn2, enabled;
    } states[] = {{"at rest", 0, 0, 0, 1}, {"hovered", 3, 2, 0, 1}, {"dragged", 6, 0, 4, 1}, {"disabled", 0, 0, 0, 0}};
    for (const auto& st : states) {
        SCOPED_TRACE(st.name);
        kxl::Set(nullptr, nullptr, s, KXL_INSTANCE(sb_ind), st.ind);
        kxl::Set(nullptr, nullptr, s, KXL_INSTANCE(sb_btn1_ind), st.btn1);
        kxl::Set(nullptr, nullptr, s, KXL_INSTANCE(sb_btn2_ind), st.btn2);
        kxl::Set(nullptr, nullptr, s, KXL_INSTANCE(enabled), st.enabled);
        kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 1;
        Frame();
        EXPECT_EQ(region(), before);
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}
