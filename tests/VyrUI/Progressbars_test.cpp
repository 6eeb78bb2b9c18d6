// Progress bars in the editor's room: the percentage clamped and redrawn only on a change, and the fill drawn to
// floor(percentage / 100 x length) pixels.
#include "EditorRoom.h"
#include "Sprite/Sprite_Main.h"

using Ids = std::vector<double>;

class Progressbars : public EditorRoom {
protected:
    bool RootRedrawPending() { return kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))); }
    double Percentage(const kxl::Value& b) { return Number(Run(kxl_Script_VyrUI_progressbar_get_percentage, b)); }
};

TEST_F(Progressbars, PercentagesAreClampedAndRedrawnOnlyWhenTheyChange) {
    kxl::Value b = Run(kxl_Script_VyrUI_progressbar_create, -1, 10, 10, -10);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_progressbar_get_length, b)), Number(Run(kxl_Script_VyrUI_progressbar_get_height, b)),
                   Percentage(b)}),
              (Ids{-10, 32, 0}));
    Run(kxl_Script_VyrUI_progressbar_set_length, b, -10);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_progressbar_get_length, b)), 0);
    struct Case {
        double given, stored;
    } cases[] = {{150, 100}, {-5, 0}, {29, 29}};
    for (const Case& c : cases) {
        Run(kxl_Script_VyrUI_progressbar_set_percentage, b, c.given);
        EXPECT_EQ(Percentage(b), c.stored) << c.given;
    }
    Frame();
    ASSERT_FALSE(RootRedrawPending());
    Run(kxl_Script_VyrUI_progressbar_set_percentage, b, 29);
    EXPECT_FALSE(RootRedrawPending());
    Run(kxl_Script_VyrUI_progressbar_set_percentage, b, 30);
    EXPECT_TRUE(RootRedrawPending());
}

// Golden image: 0, 1, 3 and 4 pixels of fill (the ends cut and whole), 29 % of 100 pixels (28), 50 % and 100 %.
TEST_F(Progressbars, TheFillCoversItsFraction) {
    struct Bar {
        double length, percentage;
    } bars[] = {{40, 0}, {100, 1}, {100, 3}, {100, 4}, {100, 29}, {128, 50}, {128, 100}};
    int y = 4;
    for (const Bar& bar : bars) {
        kxl::Value b = Run(kxl_Script_VyrUI_progressbar_create, -1, 4, y, bar.length);
        Run(kxl_Script_VyrUI_progressbar_set_percentage, b, bar.percentage);
        y += 36;
    }
    Frame();
    ExpectScreen("progressbars", 0, 0, 140, y);
}

// Hiding a bar leaves the mouse capture as it is, whoever it names (a bar never takes it); a new depth redraws the
// bar's container even while the bar is hidden; the height is the sprite's, whichever sprite it is given.
TEST_F(Progressbars, HidingLeavesTheCaptureADepthRedrawsWhenHiddenAndTheHeightFollowsTheSprite) {
    kxl::Value b = Run(kxl_Script_VyrUI_progressbar_create, -1, 10, 10, 100);
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = b;
    Run(kxl_Script_VyrUI_progressbar_set_visible, b, 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))), b.Real());
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
    Frame();
    ASSERT_FALSE(RootRedrawPending());
    Run(kxl_Script_VyrUI_progressbar_set_percentage, b, 40);
    Run(kxl_Script_VyrUI_progressbar_set_x, b, 30);
    EXPECT_FALSE(RootRedrawPending()) << "hidden";
    Run(kxl_Script_VyrUI_progressbar_set_depth, b, 3);
    EXPECT_TRUE(RootRedrawPending());
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_progressbar_get_height, b)), 32);
    Run(kxl_Script_VyrUI_progressbar_set_sprite, b, Sprite_Find("spr_tool_pencil"));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_progressbar_get_height, b)), 31);
    // A length below the two ends (kept as created) is drawn as it is, without an error.
    kxl::Value shortBar = Run(kxl_Script_VyrUI_progressbar_create, -1, 10, 100, -10);
    Run(kxl_Script_VyrUI_progressbar_set_percentage, shortBar, 50);
    Frame();
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}
