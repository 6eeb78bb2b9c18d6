// Scroll bars in the editor's room: the bar geometry and the value model, placing by value and by position, a bar
// with no travel, the arrow buttons, a drag through window messages, and the drawing.
#include "EditorRoom.h"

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
