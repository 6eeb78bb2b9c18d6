// The toolkit at rest: steps with no input and nothing changed leave the widgets' step events out, and the first
// step after a change, a press or a still pointer's click runs them again. Each test rests the widgets for many
// steps first, then does what a user or a script does and looks at what the next steps show.
#include "EditorRoom.h"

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
    kxl::Value b = Run(kxl_Script_VyrUI_button_create, w, 200, 150, 80, 24, "OK");
    int px = (int)ix + 40, py = (int)iy + 20; // inside the window, where the button is not
    Move(px, py);
    Frame(kLongRest);
    ASSERT_EQ(Number(Field(b, KXL_INSTANCE(ind))), 0); // at rest, not lit
    std::vector<uint32_t> dark = Region((int)ix + 20, (int)iy + 10, 80, 24);

    // Moved by its setters to (20, 10) of the window: the pointer at (40, 20) is over it.
    Run(kxl_Script_VyrUI_button_set_x, b, 20);
    Run(kxl_Script_VyrUI_button_set_y, b, 10);
    Frame();
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(ind))), 9) << "the button under the pointer did not light up";
    Frame();
    std::vector<uint32_t> lit = Region((int)ix + 20, (int)iy + 10, 80, 24);
    EXPECT_NE(lit, dark) << "the lit button looks as the dark one did";

    Frame(kLongRest);
    Run(kxl_Script_VyrUI_button_set_x, b, 200);
    Frame();
    EXPECT_EQ(Number(Field(b, KXL_INSTANCE(ind))), 0) << "the button moved away from the pointer stayed lit";
}

// The pointer rests over a check box for a long time; a press and a release there without moving toggle it in the
// step of the release, as they do at once after the pointer came, and the callback-free box shows its tick.
TEST_F(AtRest, AClickWithoutMovingAfterALongRestTogglesACheckBoxInTheStepOfTheRelease) {
    double ix = 0, iy = 0;
    kxl::Value w = Window(&ix, &iy);
    kxl::Value box = Run(kxl_Script_VyrUI_checkbox_create, w, 30, 30);
    int px = (int)ix + 34, py = (int)iy + 34;
    Move(px, py);
    Frame(kLongRest);
    ASSERT_EQ(Number(Field(box, KXL_INSTANCE(ind))), 1); // hovered
    ASSERT_EQ(Number(Field(box, KXL_INSTANCE(checked))), 0);
    std::vector<uint32_t> unticked = Region((int)ix + 30, (int)iy + 30, 16, 16);

    Button(true, px, py);
    Frame();
    EXPECT_EQ(Number(Field(box, KXL_INSTANCE(ind))), 2) << "the press after a long rest was not seen";
    Frame(kLongRest); // held still: the capture keeps the box pressed
    EXPECT_EQ(Number(Field(box, KXL_INSTANCE(ind))), 2);
    Button(false, px, py);
    Frame();
    EXPECT_EQ(Number(Field(box, KXL_INSTANCE(checked))), 1) << "the release after a long rest was not taken as a click";
    Frame();
    EXPECT_NE(Region((int)ix + 30, (int)iy + 30, 16, 16), unticked);

    // And once more after another long rest, the other way.
    Frame(kLongRest);
    Button(true, px, py);
    Frame();
    Button(false, px, py);
    Frame();
    EXPECT_EQ(Number(Field(box, KXL_INSTANCE(checked))), 0);
}

// A box with the focus keeps its caret blinking through a long rest (the blink is a timer of its own step), and a
// key typed after the rest goes into its text in the step it is pressed.
TEST_F(AtRest, AFocusedBoxBlinksThroughALongRestAndTakesTheKeyTypedAfterIt) {
    double ix = 0, iy = 0;
    kxl::Value w = Window(&ix, &iy);
    kxl::Value box = Run(kxl_Script_VyrUI_inputbox_create, w, 20, 20, 160, 22);
    int px = (int)ix + 60, py = (int)iy + 30;
    Click(px, py);
    ASSERT_EQ(Number(Field(box, KXL_INSTANCE(selected))), 1);
    // Over a long rest the caret shows and hides again and again: every half second at the room's speed.
    int changes = 0;
    double shown = Number(Field(box, KXL_INSTANCE(input_cursor_show)));
    for (int i = 0; i < kLongRest; ++i) {
        Frame();
        double now = Number(Field(box, KXL_INSTANCE(input_cursor_show)));
        if (now != shown) ++changes;
        shown = now;
    }
    double period = Number(Field(box, KXL_INSTANCE(input_cursor_blink_timer_max))) + 1;
    EXPECT_GE(changes, (int)(kLongRest / period) - 1) << "the caret stopped blinking at rest";

    Key(65, true); // A, with its character
    pwin::Message c;
    c.type = pwin::MSG_CHAR;
    c.ch = 'a';
    Send(c);
    Frame();
    Key(65, false);
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, box).Text(), "a") << "the key typed after the rest was lost";
}
