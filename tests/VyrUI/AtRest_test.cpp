// The toolkit at rest: steps with no input and nothing changed leave the widgets' step events out, and the first
// step after a change, a press or a still pointer's click runs them again. Each test rests the widgets for many
// steps first, then does what a user or a script does and looks at what the next steps show.
#include "EditorRoom.h"
#include "../../game/scripts/VyrUI/VyrUI_widget.h"

class AtRest : public EditorRoom {
protected:
    // The pixels of a rectangle of the last presented frame.
    static std::vector<uint32_t> Region(int x, int y, int w, int h) {
        int sw = 0, sh = 0;
        std::vector<uint32_t> screen = Screen(&sw, &sh), out;
        for (int r = y; r < y + h && r < sh; ++r)
            for (int c = x; c < x + w && c < sw; ++c) out.push_back(screen[(size_t)r * sw + c]);
        return out;
    }
    // A window of the toolkit at (40, 40) and its inner corner in GUI coordinates: what its widgets change is
    // drawn on the window's own surface, so no global of the root announces it.
    kxl::Value Window(double* ix, double* iy) {
        kxl::Value w = Run(kxl_Script_VyrUI_window_create, 40, 40, 400, 300);
        *ix = Run(kxl_Script_VyrUI_window_get_inner_x1, w).Real();
        *iy = Run(kxl_Script_VyrUI_window_get_inner_y1, w).Real();
        return w;
    }
    static constexpr int kLongRest = 300; // about two seconds of steps
};

// A script moves a button under the still pointer while everything rests: the very next step lights it up as the
// pointer's hover, on the screen too; moved away again, it goes dark.
TEST_F(AtRest, AButtonASetterMovesUnderTheStillPointerLightsUpInTheNextStep) {
    double ix = 0, iy = 0;
    kxl::Value w = Window(&ix, &iy);
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, w, 20, 10, 80, 24, "OK");
    Move((int)ix + 300, (int)iy + 200); // inside the window, away from the button
    Frame(kLongRest);
    ASSERT_EQ(Number(Field(b, KXL_INSTANCE(ind))), 0);
    std::vector<uint32_t> dark = Region((int)ix + 20, (int)iy + 10, 80, 24); // the button as it looks unlit

    // Away to (200, 150), the pointer comes to (40, 20) where the button was, and everything rests.
    Run(kxl_Script_VyrUI_button_set_x, b, 200);
    Run(kxl_Script_VyrUI_button_set_y, b, 150);
    Move((int)ix + 40, (int)iy + 20);
    Frame(kLongRest);
    ASSERT_EQ(Number(Field(b, KXL_INSTANCE(ind))), 0);

    // Moved back under the still pointer by its setters.
    Run(kxl_Script_VyrUI_button_set_x, b, 20);
    Run(kxl_Script_VyrUI_button_set_y, b, 10);
    Frame();
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(ind))), 9) << "the button under the pointer did not light up";
    Frame();
    EXPECT_TRUE(Region((int)ix + 20, (int)iy + 10, 80, 24) != dark) << "the button under the pointer shows unlit";

    Frame(kLongRest);
    Run(kxl_Script_VyrUI_button_set_x, b, 200);
    Frame();
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(ind))), 0) << "the button moved away from the pointer stayed lit";
}

// A script writes a widget's variable directly, as `with (b) enabled = 0` does, with no setter to announce it,
// while everything rests: the very next step shows the widget disabled (a lit button goes to its disabled look, a
// slider stops being drawn), without waiting for the pointer to move.
TEST_F(AtRest, AVariableWrittenDirectlyDuringARestIsSeenInTheNextStep) {
    double ix = 0, iy = 0;
    kxl::Value w = Window(&ix, &iy);
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, w, 20, 10, 80, 24, "OK");
    kxl::Value s = Run(kxl_Script_VyrUI_slider_create, w, 20, 100, 200, 0);
    Move((int)ix + 40, (int)iy + 20); // over the button
    Frame(kLongRest);
    ASSERT_EQ(Number(Field(b, KXL_INSTANCE(ind))), 9);
    ASSERT_EQ(Number(Field(s, KXL_INSTANCE(draw))), 1);
    const std::vector<uint32_t> lit = Region((int)ix + 20, (int)iy + 10, 80, 24);

    kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(enabled), 0);
    Frame();
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(ind))), 36) << "the disabled button kept its lit look";
    Frame();
    EXPECT_TRUE(Region((int)ix + 20, (int)iy + 10, 80, 24) != lit) << "the screen still shows the button lit";

    Frame(kLongRest);
    kxl::Set(nullptr, nullptr, s, KXL_INSTANCE(enabled), 0);
    Frame();
    EXPECT_EQ(Number(Field(s, KXL_INSTANCE(draw))), 0) << "the disabled slider is still drawn as active";

    // Written back, both come back in the next step.
    Frame(kLongRest);
    kxl::Set(nullptr, nullptr, b, KXL_INSTANCE(enabled), 1);
    kxl::Set(nullptr, nullptr, s, KXL_INSTANCE(enabled), 1);
    Frame();
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(ind))), 9);
    EXPECT_EQ(Number(Field(s, KXL_INSTANCE(draw))), 1);
}

// After a long rest the pointer comes over a button on the root, and the step that first sees it there lights
// the button; it goes dark in the step the pointer leaves, however long the rest in between.
TEST_F(AtRest, APointerComingAfterALongRestLightsAButtonInTheStepThatSeesIt) {
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, -1, 100, 100, 80, 24, "OK");
    Move(400, 300);
    Frame(kLongRest);
    ASSERT_EQ(Number(Field(b, KXL_INSTANCE(ind))), 0);
    Move(120, 110);
    Frame();
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(ind))), 9) << "the pointer's coming after a long rest was not seen";
    Frame(kLongRest);
    Move(400, 300);
    Frame();
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(ind))), 0) << "the pointer's leaving after a long rest was not seen";
}

// The pointer rests over a check box for a long time; a press and a release there without moving toggle it in the
// step of the release, as they do at once after the pointer came, and the box shows its tick.
TEST_F(AtRest, AClickWithoutMovingAfterALongRestTogglesACheckBoxInTheStepOfTheRelease) {
    // On the root, as the editor's check boxes are (an open window's own step would see the press for it).
    kxl::Value box = Run(kxl_Script_VyrUI_checkbox_create, -1, 70, 70);
    int px = 74, py = 74;
    Move(px, py);
    Frame(kLongRest);
    ASSERT_EQ(Number(Field(box, KXL_INSTANCE(ind))), 1); // hovered
    ASSERT_EQ(Number(Field(box, KXL_INSTANCE(checked))), 0);
    std::vector<uint32_t> unticked = Region(70, 70, 16, 16);

    Button(true, px, py);
    Frame();
    EXPECT_EQ(Number(Field(box, KXL_INSTANCE(ind))), 2) << "the press after a long rest was not seen";
    Frame(kLongRest); // held still: the capture keeps the box pressed
    EXPECT_EQ(Number(Field(box, KXL_INSTANCE(ind))), 2);
    Button(false, px, py);
    Frame();
    EXPECT_EQ(Number(Field(box, KXL_INSTANCE(checked))), 1) << "the release after a long rest was not taken as a click";
    Frame();
    EXPECT_TRUE(Region(70, 70, 16, 16) != unticked) << "the ticked box shows unticked";

    // And once more after another long rest, the other way.
    Frame(kLongRest);
    Button(true, px, py);
    Frame();
    Button(false, px, py);
    Frame();
    EXPECT_EQ(Number(Field(box, KXL_INSTANCE(checked))), 0);
}

// A box with the focus keeps its caret blinking through a long rest (the blink is a timer of its own step), and a
// key typed after the rest goes into its text in the step it is pressed: a box on the root, as the editor's colour
// fields are, and one in an open window, as the New Image window's are. Counting the blink down is no change for
// the other widgets: between the caret's turns the toolkit rests (only the steps right after a turn do not).
TEST_F(AtRest, AFocusedBoxBlinksThroughALongRestAndTakesTheKeyTypedAfterIt) {
    auto blinksAndTakes = [&](const kxl::Value& box, int px, int py, char typed) {
        Click(px, py);
        ASSERT_EQ(Number(Field(box, KXL_INSTANCE(selected))), 1);
        // Over a long rest the caret shows and hides again and again, once every blink period.
        int changes = 0, rested = 0;
        double shown = Number(Field(box, KXL_INSTANCE(input_cursor_show)));
        for (int i = 0; i < kLongRest; ++i) {
            Frame();
            double now = Number(Field(box, KXL_INSTANCE(input_cursor_show)));
            if (now != shown) ++changes;
            shown = now;
            if (VyrUI_AtRest()) ++rested;
        }
        double period = Number(Field(box, KXL_INSTANCE(input_cursor_blink_timer_max))) + 1;
        EXPECT_GE(changes, (int)(kLongRest / period) - 1) << "the caret stopped blinking at rest";
        EXPECT_GE(rested, kLongRest - (changes + 1) * 4) << "the blink's countdown kept the toolkit from resting";

        Key(typed - 32, true); // the letter's key, with its character
        pwin::Message c;
        c.type = pwin::MSG_CHAR;
        c.ch = (uint16_t)typed;
        Send(c);
        Frame();
        Key(typed - 32, false);
        EXPECT_EQ(std::string(Run(kxl_Script_VyrUI_inputbox_get_text, box).Text()), std::string(1, typed))
            << "the key typed after the rest was lost";
    };
    kxl::Value onRoot = Run(kxl_Script_VyrUI_inputbox_create, -1, 60, 60, 160, 22);
    blinksAndTakes(onRoot, 100, 70, 'a');

    double ix = 0, iy = 0;
    kxl::Value w = Window(&ix, &iy);
    kxl::Value inWindow = Run(kxl_Script_VyrUI_inputbox_create, w, 20, 20, 160, 22);
    Frame(kLongRest);
    blinksAndTakes(inWindow, (int)ix + 60, (int)iy + 30, 'b');
}
