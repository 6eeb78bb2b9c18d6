// Sliders in the editor's room: the value model (the editor's zoom slider among them), dragging the button
// through window messages, what the slider ignores, travels and ranges that would divide by zero, and its looks.
#include "EditorRoom.h"
#include "Sprite/Sprite_Main.h"
#include <cmath>

using Ids = std::vector<double>;

class Sliders : public EditorRoom {
protected:
    // The editor's zoom slider: a horizontal root slider 100 pixels long, range 1 to 32, rounded. Its button's
    // centre is at (30 + position, 42).
    kxl::Value Zoom() {
        kxl::Value s = Run(kxl_Script_VyrUI_slider_create, -1, 20, 40, 100, 0);
        Run(kxl_Script_VyrUI_slider_set_range, s, 1, 32);
        Run(kxl_Script_VyrUI_slider_set_round_value, s, 1);
        return s;
    }
    double Value(const kxl::Value& s) { return Number(Run(kxl_Script_VyrUI_slider_get_value, s)); }
    double Position(const kxl::Value& s) { return Number(Run(kxl_Script_VyrUI_slider_get_position, s)); }
    double Look(const kxl::Value& s) { return Number(Field(s, KXL_INSTANCE(slider_ind))); }
    static void Wheel(int x, int y, int delta) {
        pwin::Message m;
        m.type = pwin::MSG_WHEEL;
        m.x = x;
        m.y = y;
        m.delta = delta;
        Send(m);
    }
};

TEST_F(Sliders, CreationKeepsTheLeastLengthAndTheTravel) {
    struct Case {
        double length, dir, wantLength, wantTravel;
    } cases[] = {{100, 0, 100, 80}, {5, 1, 27, 7}, {100, 2, 256, 236}, {5, 0, 27, 7}};
    for (const Case& c : cases) {
        kxl::Value s = Run(kxl_Script_VyrUI_slider_create, -1, 0, 0, c.length, c.dir);
        EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_slider_get_length, s)), Number(Run(kxl_Script_VyrUI_slider_get_max_position, s)),
                       Number(Run(kxl_Script_VyrUI_slider_get_direction, s)), Value(s), Number(Run(kxl_Script_VyrUI_slider_get_max_value, s))}),
                  (Ids{c.wantLength, c.wantTravel, c.dir, 0, 100}))
            << "length " << c.length << " direction " << c.dir;
    }
    // The track's extent: its length along, the sprite's thickness across; selector 2 names no sprite.
    kxl::Value ver = Run(kxl_Script_VyrUI_slider_create, -1, 0, 0, 60, 1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_get_width, ver)), 4);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_get_height, ver)), 60);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_get_sprite, ver, 4)), Sprite_Find("spr_VyrUI_slider_hor_button"));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_get_sprite, ver, 2)), 0);
    // A container that is no root, window or frame is refused.
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_create, 12345, 0, 0, 60, 1)), -1);
}

TEST_F(Sliders, ValuesGoToTheNearestPositionOfTheTravel) {
    kxl::Value s = Run(kxl_Script_VyrUI_slider_create, -1, 0, 0, 256, 0);
    Run(kxl_Script_VyrUI_slider_set_value, s, 50);
    EXPECT_EQ((Ids{Position(s), Value(s)}), (Ids{118, 50}));
    Run(kxl_Script_VyrUI_slider_set_value, s, 33.3);
    EXPECT_EQ(Position(s), 79);
    EXPECT_DOUBLE_EQ(Value(s), 79.0 / 236 * 100);
    Run(kxl_Script_VyrUI_slider_set_value, s, 500);
    EXPECT_EQ((Ids{Position(s), Value(s)}), (Ids{236, 100}));
    // A reversed range is put in order and the value clamped into it.
    Run(kxl_Script_VyrUI_slider_set_range, s, 10, 0);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_slider_get_min_value, s)), Number(Run(kxl_Script_VyrUI_slider_get_max_value, s)), Value(s),
                   Position(s)}),
              (Ids{0, 10, 10, 236}));
    // Rounding turned on rounds the value at once; the position stays until the next step.
    Run(kxl_Script_VyrUI_slider_set_range, s, 0, 100);
    Run(kxl_Script_VyrUI_slider_set_position, s, 235);
    Frame();
    EXPECT_DOUBLE_EQ(Value(s), 235.0 / 236 * 100);
    Run(kxl_Script_VyrUI_slider_set_round_value, s, 1);
    EXPECT_EQ((Ids{Value(s), Position(s)}), (Ids{100, 235}));
    // Shorter than the least length, and insets below 0.
    Run(kxl_Script_VyrUI_slider_set_length, s, 10);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_slider_get_length, s)), Number(Run(kxl_Script_VyrUI_slider_get_max_position, s))}),
              (Ids{27, 7}));
    Run(kxl_Script_VyrUI_slider_set_limits, s, -5);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_slider_get_limits, s)), Number(Run(kxl_Script_VyrUI_slider_get_max_position, s))}),
              (Ids{0, 27}));
    Run(kxl_Script_VyrUI_slider_set_direction, s, 5);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_get_direction, s)), 1);
}

TEST_F(Sliders, TheZoomSliderGivesBackEveryZoomLevel) {
    kxl::Value s = Zoom();
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_get_max_position, s)), 80);
    struct Case {
        double zoom, position;
    } cases[] = {{1, 0}, {2, 3}, {4, 8}, {8, 18}, {16, 39}, {32, 80}};
    for (const Case& c : cases) {
        Run(kxl_Script_VyrUI_slider_set_value, s, c.zoom);
        EXPECT_EQ((Ids{Position(s), Value(s)}), (Ids{c.position, c.zoom})) << "zoom " << c.zoom;
        Frame(); // the step derives the value from the position again
        EXPECT_EQ(Value(s), c.zoom) << "zoom " << c.zoom;
    }
}

// A position set by the program waits for the next step for its value, and a value halfway between two whole
// numbers goes to the even one (the zoom slider's middle, 16.5, is 16). A direction is clamped into 0..1 and new
// sprites never lengthen the track; across the track a horizontal slider is as high as its track sprite.
TEST_F(Sliders, APositionTakesItsValueAtTheNextStepAndHalvesGoToEven) {
    kxl::Value zoom = Zoom();
    Run(kxl_Script_VyrUI_slider_set_value, zoom, 8);
    Run(kxl_Script_VyrUI_slider_set_position, zoom, 40);
    EXPECT_EQ((Ids{Position(zoom), Value(zoom)}), (Ids{40, 8})) << "the old value until the step";
    Frame();
    EXPECT_EQ(Value(zoom), 16);
    Run(kxl_Script_VyrUI_slider_set_position, zoom, 1000);
    EXPECT_EQ(Position(zoom), 80);
    Frame();
    EXPECT_EQ(Value(zoom), 32);

    kxl::Value s = Run(kxl_Script_VyrUI_slider_create, -1, 0, 100, 27, 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_get_height, s)), 4);
    Run(kxl_Script_VyrUI_slider_set_direction, s, -1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_get_direction, s)), 0);
    const double thick = Sprite_Find("spr_VyrUI_slider_ver_button"); // 19 wide: a least length of 78
    Run(kxl_Script_VyrUI_slider_set_sprites, s, thick, thick, thick, thick);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_slider_get_length, s)), Number(Run(kxl_Script_VyrUI_slider_get_max_position, s))}),
              (Ids{27, 7}));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(Sliders, TheButtonFollowsADragAndStopsAtTheEnds) {
    kxl::Value s = Zoom();
    Run(kxl_Script_VyrUI_slider_set_value, s, 1);
    Move(30, 42);
    Frame();
    EXPECT_EQ(Look(s), 1);
    Button(true, 30, 42);
    Frame();
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_is_moving, s)), 1);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))), Number(s));
    EXPECT_EQ(Look(s), 2);
    // The middle of the travel: 16.5 rounds to the even 16. Far below the track the drag goes on.
    Move(70, 42);
    Frame();
    EXPECT_EQ((Ids{Position(s), Value(s)}), (Ids{40, 16}));
    Move(400, 300);
    Frame();
    EXPECT_EQ((Ids{Position(s), Value(s), Look(s)}), (Ids{80, 32, 2}));
    // Back within the travel only once the mouse passes the point where the end was reached.
    Move(70, 42);
    Frame();
    EXPECT_EQ(Position(s), 40);
    Button(false, 70, 42);
    Frame();
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_slider_is_moving, s)), Look(s), Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)))}),
              (Ids{0, 1, -1}));
    // Released away from the button: the normal look.
    Drag(70, 42, 60, 200);
    EXPECT_EQ((Ids{Position(s), Value(s), Look(s)}), (Ids{30, 13, 0}));
}

TEST_F(Sliders, ClicksBesideTheButtonAndTheWheelLeaveTheValue) {
    kxl::Value s = Zoom();
    Run(kxl_Script_VyrUI_slider_set_value, s, 8);
    Click(100, 42); // on the track, right of the button
    Click(22, 42);  // on the track, left of it
    Wheel(48, 42, 120);
    Frame();
    Wheel(48, 42, -120);
    Frame();
    EXPECT_EQ((Ids{Position(s), Value(s)}), (Ids{18, 8}));
    // A click on the button itself grabs it without moving it.
    Click(48, 42);
    EXPECT_EQ((Ids{Position(s), Value(s), Look(s)}), (Ids{18, 8, 1}));
}

TEST_F(Sliders, NoTravelOrAnEmptyRangeGivesTheMinimum) {
    kxl::Value s = Zoom();
    Run(kxl_Script_VyrUI_slider_set_value, s, 16);
    Run(kxl_Script_VyrUI_slider_set_limits, s, 50); // travel 0
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_get_max_position, s)), 0);
    EXPECT_EQ((Ids{Position(s), Value(s)}), (Ids{0, 1}));
    Frame();
    EXPECT_EQ((Ids{Position(s), Value(s)}), (Ids{0, 1}));
    Run(kxl_Script_VyrUI_slider_set_limits, s, 70); // travel -40
    Run(kxl_Script_VyrUI_slider_set_position, s, 10);
    Frame();
    EXPECT_EQ((Ids{Position(s), Value(s)}), (Ids{0, 1}));
    // A drag on a slider without travel keeps the button where it is.
    Drag(90, 42, 130, 42);
    EXPECT_EQ((Ids{Position(s), Value(s)}), (Ids{0, 1}));
    // An empty range.
    Run(kxl_Script_VyrUI_slider_set_limits, s, 10);
    Run(kxl_Script_VyrUI_slider_set_range, s, 5, 5);
    EXPECT_EQ((Ids{Position(s), Value(s)}), (Ids{0, 5}));
    Frame();
    EXPECT_TRUE(std::isfinite(Value(s)));
    EXPECT_EQ(Value(s), 5);
}

TEST_F(Sliders, InactiveSlidersEndTheirDragAndShowTheDisabledLook) {
    kxl::Value s = Zoom();
    Move(30, 42);
    Frame();
    Button(true, 30, 42);
    Frame();
    Run(kxl_Script_VyrUI_slider_set_enabled, s, 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))), -1);
    Move(60, 42);
    Frame();
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_slider_is_moving, s)), Look(s), Position(s)}), (Ids{0, 0, 0}));
    Button(false, 60, 42);
    Frame();
}

// Golden image: horizontal sliders at rest, under the mouse, dragged and disabled, and a vertical one.
TEST_F(Sliders, SlidersInEachLook) {
    kxl::Value rest = Run(kxl_Script_VyrUI_slider_create, -1, 10, 20, 100, 0);
    kxl::Value hover = Run(kxl_Script_VyrUI_slider_create, -1, 10, 50, 100, 0);
    kxl::Value dragged = Run(kxl_Script_VyrUI_slider_create, -1, 10, 80, 100, 0);
    kxl::Value disabled = Run(kxl_Script_VyrUI_slider_create, -1, 10, 110, 100, 0);
    kxl::Value ver = Run(kxl_Script_VyrUI_slider_create, -1, 140, 10, 120, 1);
    Run(kxl_Script_VyrUI_slider_set_value, rest, 25);
    Run(kxl_Script_VyrUI_slider_set_value, disabled, 75);
    Run(kxl_Script_VyrUI_slider_set_value, ver, 40);
    Run(kxl_Script_VyrUI_slider_set_enabled, disabled, 0);
    Run(kxl_Script_VyrUI_slider_set_value, hover, 100);
    Move(100, 52);
    Frame(2);
    EXPECT_EQ((Ids{Look(rest), Look(hover), Look(dragged), Look(disabled)}), (Ids{0, 1, 0, 0}));
    ExpectScreen("sliders_hover", 0, 0, 170, 140);
    // The third one grabbed and dragged 40 pixels.
    Move(20, 82);
    Frame();
    Button(true, 20, 82);
    Frame();
    Move(60, 82);
    Frame(2);
    EXPECT_EQ((Ids{Look(hover), Look(dragged), Position(dragged)}), (Ids{0, 2, 40}));
    ExpectScreen("sliders_dragged", 0, 0, 170, 140);
    Button(false, 60, 82);
    Frame();
}

// A slider's place in its holder's list and its redraws: creation joins after every member of its depth and redraws
// the holder; a new depth (also the same one) moves it behind its equals and redraws whether shown or not; moving
// to the holder it is in does nothing, moving elsewhere redraws both; hiding redraws and gives the mouse up;
// disabling mid-drag gives the mouse up at once while the drag flag waits for the next step; destroying a hidden
// slider redraws nothing; the stop from another window's focus ends a drag and redraws nothing; a refused move
// keeps the drag.
TEST_F(Sliders, SlidersTakeTheirPlaceInTheirHolderAndRedrawByTheirRules) {
    auto rootPending = [] { return kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))); };
    auto capture = [] { return kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)).Real(); };
    kxl::Value window = Run(kxl_Script_VyrUI_window_create, 200, 200, 300, 200);
    kxl::Value list = Field(window, KXL_INSTANCE(component_list));
    Ids members;
    for (double z : {5, 0, 0, -3}) {
        kxl::Value l = Run(kxl_Script_VyrUI_label_create, window, 0, 0, "x");
        Run(kxl_Script_VyrUI_label_set_depth, l, z);
        members.push_back(l.Real());
    }
    kxl::Set(nullptr, nullptr, window, KXL_INSTANCE(surf_update), 0);
    kxl::Value s = Run(kxl_Script_VyrUI_slider_create, window, 0, 0, 100, 0);
    EXPECT_EQ(List(list), (Ids{members[0], members[1], members[2], s.Real(), members[3]}));
    EXPECT_EQ(Number(Field(window, KXL_INSTANCE(surf_update))), 1);
    Run(kxl_Script_VyrUI_label_set_depth, members[1], 0); // the first 0 goes behind the slider
    Run(kxl_Script_VyrUI_slider_set_depth, s, 0);
    EXPECT_EQ(List(list), (Ids{members[0], members[2], members[1], s.Real(), members[3]}));

    // At the root.
    kxl::Value r = Zoom();
    Frame();
    ASSERT_FALSE(rootPending());
    Run(kxl_Script_VyrUI_slider_set_frame, r, -1);
    EXPECT_FALSE(rootPending()) << "already there";
    Run(kxl_Script_VyrUI_slider_set_visible, r, 0);
    EXPECT_TRUE(rootPending());
    Frame();
    Run(kxl_Script_VyrUI_slider_set_depth, r, 2);
    EXPECT_TRUE(rootPending()) << "a new depth redraws a hidden slider's holder too";
    Frame();
    Run(kxl_Script_VyrUI_slider_set_value, r, 16);
    EXPECT_FALSE(rootPending()) << "a hidden slider's value redraws nothing";
    Run(kxl_Script_VyrUI_slider_set_visible, r, 1);
    Run(kxl_Script_VyrUI_slider_set_depth, r, 0);

    // A drag: disabled midway, the mouse is free at once and the drag flag clears at the next step.
    Frame();
    Move(30 + 39, 42);
    Frame();
    Button(true, 30 + 39, 42);
    Frame();
    ASSERT_EQ(capture(), r.Real());
    ASSERT_EQ(Number(Run(kxl_Script_VyrUI_slider_is_moving, r)), 1);
    // A move to a label is refused and leaves the drag and the mouse as they were.
    Run(kxl_Script_VyrUI_slider_set_frame, r, members[0]);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_slider_get_frame, r)), capture(),
                   Number(Run(kxl_Script_VyrUI_slider_is_moving, r))}),
              (Ids{-1, r.Real(), 1}));
    Run(kxl_Script_VyrUI_slider_set_enabled, r, 0);
    EXPECT_EQ(capture(), -1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_is_moving, r)), 1);
    Frame();
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_is_moving, r)), 0);
    Button(false, 30 + 39, 42);
    Frame();
    Run(kxl_Script_VyrUI_slider_set_enabled, r, 1);
    // Hidden while dragged: the mouse is given up.
    Frame();
    Button(true, 30 + 39, 42);
    Frame();
    ASSERT_EQ(capture(), r.Real());
    Run(kxl_Script_VyrUI_slider_set_visible, r, 0);
    EXPECT_EQ(capture(), -1);
    Button(false, 30 + 39, 42);
    Frame();
    Run(kxl_Script_VyrUI_slider_set_visible, r, 1);
    // The stop another window's focus runs: the drag ends, nothing is redrawn, the mouse stays where it is.
    Frame();
    Button(true, 30 + 39, 42);
    Frame();
    ASSERT_EQ(Number(Run(kxl_Script_VyrUI_slider_is_moving, r)), 1);
    Frame();
    ASSERT_FALSE(rootPending());
    CInstance* inst = Instance_Find((int)r.Real());
    kxl::Script(inst, inst, kxl_Script___VyrUI_slider_stop);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_slider_is_moving, r)), Look(r), capture()}), (Ids{0, 0, r.Real()}));
    EXPECT_FALSE(rootPending());
    Button(false, 30 + 39, 42);
    Frame();

    // Moved into the window: both holders redrawn; destroyed while hidden: nothing redrawn.
    Frame();
    kxl::Set(nullptr, nullptr, window, KXL_INSTANCE(surf_update), 0);
    Run(kxl_Script_VyrUI_slider_set_frame, r, window);
    EXPECT_TRUE(rootPending());
    EXPECT_EQ(Number(Field(window, KXL_INSTANCE(surf_update))), 1);
    EXPECT_EQ(List(list).back(), members[3]) << "the depth-0 slider goes before the -3 member";
    Run(kxl_Script_VyrUI_slider_set_visible, r, 0);
    Frame();
    kxl::Set(nullptr, nullptr, window, KXL_INSTANCE(surf_update), 0);
    Run(kxl_Script_VyrUI_slider_destroy, r);
    EXPECT_FALSE(rootPending());
    EXPECT_EQ(Number(Field(window, KXL_INSTANCE(surf_update))), 0);
    const Ids after = List(list);
    EXPECT_EQ(std::count(after.begin(), after.end(), r.Real()), 0);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// What keeps the mouse from the button: another widget's capture (no hover look, a press grabs nothing), and a
// focused window, also for a slider in a frame of that window (the focus is compared with its own holder); a
// slider the focused window holds itself is grabbed.
TEST_F(Sliders, AnotherWidgetsCaptureAndTheFocusKeepTheButtonAway) {
    kxl::Value s = Zoom();
    Run(kxl_Script_VyrUI_slider_set_value, s, 1);
    kxl::Value holder = Run(kxl_Script_VyrUI_slider_create, -1, 400, 400, 100, 0);
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = holder;
    Move(30, 42);
    Frame();
    Button(true, 30, 42);
    Frame();
    EXPECT_EQ((Ids{Look(s), Number(Field(s, KXL_INSTANCE(slider_move))), Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)))}),
              (Ids{0, 0, Number(holder)}));
    Button(false, 30, 42);
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
    Frame();

    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 200, 100, 400, 300);
    Frame();
    double ix = Number(Run(kxl_Script_VyrUI_window_get_inner_x1, w)), iy = Number(Run(kxl_Script_VyrUI_window_get_inner_y1, w));
    kxl::Value inWindow = Run(kxl_Script_VyrUI_slider_create, w, 10, 10, 100, 0);
    kxl::Value fr = Run(kxl_Script_VyrUI_frame_create, w, 10, 100, 300, 100);
    kxl::Value inFrame = Run(kxl_Script_VyrUI_slider_create, fr, 0, 10, 100, 0);
    Run(kxl_Script_VyrUI_window_focus, w);
    Frame();
    // Each button's centre: 10 + position along, 2 across the 4-pixel track.
    struct Case {
        kxl::Value slider;
        int x, y;
        double grabbed;
    } cases[] = {{s, 30, 42, 0}, {inWindow, (int)ix + 20, (int)iy + 12, 1}, {inFrame, (int)ix + 20, (int)iy + 112, 0}};
    for (const Case& c : cases) {
        Move(c.x, c.y);
        Frame();
        Button(true, c.x, c.y);
        Frame();
        EXPECT_EQ(Number(Field(c.slider, KXL_INSTANCE(slider_move))), c.grabbed) << c.x << "," << c.y;
        Button(false, c.x, c.y);
        Frame();
    }
    Run(kxl_Script_VyrUI_window_unfocus);
    Frame();
    Move(cases[2].x, cases[2].y);
    Frame();
    EXPECT_EQ(Look(inFrame), 1);
}
