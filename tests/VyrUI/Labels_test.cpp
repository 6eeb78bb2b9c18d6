// Labels and panels in the editor's room: measuring text in the toolkit font (with '#' line breaks), what the
// setters store and when they redraw, and the looks of both (the panel's nine-slice at odd sizes).
#include "EditorRoom.h"
#include "Sprite/Sprite_Main.h"
#include "Graphics_API/Graphics_Batch.h"

using Ids = std::vector<double>;

class Labels : public EditorRoom {
protected:
    double Width(const kxl::Value& l) { return Number(Run(kxl_Script_VyrUI_label_get_width, l)); }
    double Height(const kxl::Value& l) { return Number(Run(kxl_Script_VyrUI_label_get_height, l)); }
    // A text measured directly in the toolkit font.
    double TextWidth(const char* text) {
        Call("draw_set_font", {kxl::Value(0)});
        return Call("string_width", {kxl::Value(text)}).Real();
    }
    double TextHeight(const char* text) {
        Call("draw_set_font", {kxl::Value(0)});
        return Call("string_height", {kxl::Value(text)}).Real();
    }
    bool RootRedrawPending() { return kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))); }
};

TEST_F(Labels, LabelsMeasureTheirTextInTheToolkitFont) {
    kxl::Value l = Run(kxl_Script_VyrUI_label_create, -1, 10, 20, "Zoom:");
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_label_get_font, l)), 0);
    double one = TextHeight("A");
    EXPECT_GT(Width(l), 0);
    EXPECT_EQ(Width(l), TextWidth("Zoom:"));
    EXPECT_EQ(Height(l), one);
    // '#' breaks a line, "\#" is a '#' of the text.
    struct Case {
        const char* text;
        double width, lines;
    } cases[] = {
        {"Width#Height", std::max(TextWidth("Width"), TextWidth("Height")), 2},
        {"a#b#c", TextWidth("a"), 3},
        {"\\#1", TextWidth("\\#1"), 1},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        Run(kxl_Script_VyrUI_label_set_text, l, c.text);
        EXPECT_EQ(Width(l), c.width) << c.text;
        if (c.lines > 0) EXPECT_EQ(Height(l), one * c.lines) << c.text;
    }
    // The escaped '#' is drawn: wider than the "1" alone, on one line.
    EXPECT_GT(TextWidth("\\#1"), TextWidth("1"));
    // A number is measured as its text; a destroyed label measures 0.
    Run(kxl_Script_VyrUI_label_set_text, l, 12);
    EXPECT_EQ(Width(l), TextWidth("12"));
    Run(kxl_Script_VyrUI_label_destroy, l);
    EXPECT_EQ((Ids{Width(l), Height(l), Number(Run(kxl_Script_VyrUI_label_get_x, l))}), (Ids{0, 0, 0}));
}

TEST_F(Labels, SettersStoreTheirValuesAndRedrawOnlyWhatIsShown) {
    kxl::Value l = Run(kxl_Script_VyrUI_label_create, -1, 10, 20, "Text");
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_label_get_color_enabled, l)), Number(Run(kxl_Script_VyrUI_label_get_color_disabled, l)),
                   Number(Run(kxl_Script_VyrUI_label_get_hor_alignment, l)), Number(Run(kxl_Script_VyrUI_label_get_ver_alignment, l)),
                   Number(Run(kxl_Script_VyrUI_label_get_frame, l)), Number(Run(kxl_Script_VyrUI_label_is_enabled, l)),
                   Number(Run(kxl_Script_VyrUI_label_is_visible, l))}),
              (Ids{0, 0xAFAFAF, 0, 0, -1, 1, 1}));
    Run(kxl_Script_VyrUI_label_set_color, l, 0x0000FF, 0x00FF00);
    Run(kxl_Script_VyrUI_label_set_alignment, l, 2, 1);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_label_get_color_enabled, l)), Number(Run(kxl_Script_VyrUI_label_get_color_disabled, l)),
                   Number(Run(kxl_Script_VyrUI_label_get_hor_alignment, l)), Number(Run(kxl_Script_VyrUI_label_get_ver_alignment, l))}),
              (Ids{0x0000FF, 0x00FF00, 2, 1}));
    // Hidden: a new text asks for no redraw, a new depth does.
    Run(kxl_Script_VyrUI_label_set_visible, l, 0);
    Frame();
    ASSERT_FALSE(RootRedrawPending());
    Run(kxl_Script_VyrUI_label_set_text, l, "Other");
    EXPECT_FALSE(RootRedrawPending());
    EXPECT_STREQ(Run(kxl_Script_VyrUI_label_get_text, l).Text(), "Other");
    Run(kxl_Script_VyrUI_label_set_depth, l, 3);
    EXPECT_TRUE(RootRedrawPending());
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_label_get_depth, l)), 3);
}

// A shown widget given the value it already holds draws nothing again (the editor sets its status-bar text every
// step); any other value, a number for a text that reads the same or the other zero included, redraws.
TEST_F(Labels, SettingTheHeldValueAgainRedrawsNothing) {
    kxl::Value l = Run(kxl_Script_VyrUI_label_create, -1, 10, 20, "12, 7");
    Run(kxl_Script_VyrUI_label_set_alignment, l, 0, 0);
    Frame();
    ASSERT_FALSE(RootRedrawPending());
    Run(kxl_Script_VyrUI_label_set_text, l, "12, 7");
    Run(kxl_Script_VyrUI_label_set_alignment, l, 0, 0);
    EXPECT_FALSE(RootRedrawPending());
    struct Case {
        kxl::Value before, after;
    } cases[] = {
        {"12, 7", "12, 8"},
        {"12", 12},
        {0, kxl::Value(-0.0)},
        {1, 1.5},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        Run(kxl_Script_VyrUI_label_set_text, l, cases[k].before);
        Frame();
        ASSERT_FALSE(RootRedrawPending()) << k;
        Run(kxl_Script_VyrUI_label_set_text, l, cases[k].after);
        EXPECT_TRUE(RootRedrawPending()) << k;
        Frame();
    }
    Run(kxl_Script_VyrUI_label_set_alignment, l, 0, 1);
    EXPECT_TRUE(RootRedrawPending());
}

TEST_F(Labels, PanelsKeepTheirSizesAtLeastOne) {
    kxl::Value p = Run(kxl_Script_VyrUI_panel_create, -1, 5, 6, 0, -4);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_panel_get_x, p)), Number(Run(kxl_Script_VyrUI_panel_get_y, p)),
                   Number(Run(kxl_Script_VyrUI_panel_get_width, p)), Number(Run(kxl_Script_VyrUI_panel_get_height, p)),
                   Number(Run(kxl_Script_VyrUI_panel_get_sprite, p)), Number(Run(kxl_Script_VyrUI_panel_get_frame, p)),
                   Number(Run(kxl_Script_VyrUI_panel_is_visible, p))}),
              (Ids{5, 6, 1, 1, (double)Sprite_Find("spr_VyrUI_panel"), -1, 1}));
    Run(kxl_Script_VyrUI_panel_set_width, p, 40);
    Run(kxl_Script_VyrUI_panel_set_height, p, 0);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_panel_get_width, p)), Number(Run(kxl_Script_VyrUI_panel_get_height, p))}), (Ids{40, 1}));
    Run(kxl_Script_VyrUI_panel_set_visible, p, 0);
    Frame();
    Run(kxl_Script_VyrUI_panel_set_depth, p, 2);
    EXPECT_TRUE(RootRedrawPending());
    Run(kxl_Script_VyrUI_panel_destroy, p);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_panel_get_width, p)), 0);
    EXPECT_EQ(List(kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))).size(), 0u);
}

// Golden image: panels at odd and tiny sizes, and labels over one in each alignment, disabled and on two lines.
TEST_F(Labels, LabelsAndPanelsDrawn) {
    Run(kxl_Script_VyrUI_panel_create, -1, 4, 4, 161, 71);
    Run(kxl_Script_VyrUI_panel_create, -1, 170, 4, 3, 3);
    Run(kxl_Script_VyrUI_panel_create, -1, 170, 12, 1, 1);
    Run(kxl_Script_VyrUI_panel_create, -1, 170, 18, 17, 9);
    Run(kxl_Script_VyrUI_panel_create, -1, 170, 32, 2, 5);
    Run(kxl_Script_VyrUI_panel_create, -1, 176, 32, 5, 2);
    Run(kxl_Script_VyrUI_label_create, -1, 10, 10, "Left, top");
    kxl::Value centre = Run(kxl_Script_VyrUI_label_create, -1, 84, 40, "Centre");
    Run(kxl_Script_VyrUI_label_set_alignment, centre, 1, 1);
    kxl::Value right = Run(kxl_Script_VyrUI_label_create, -1, 160, 70, "Right, bottom");
    Run(kxl_Script_VyrUI_label_set_alignment, right, 2, 2);
    kxl::Value off = Run(kxl_Script_VyrUI_label_create, -1, 10, 80, "Disabled");
    Run(kxl_Script_VyrUI_label_set_enabled, off, 0);
    kxl::Value red = Run(kxl_Script_VyrUI_label_create, -1, 100, 80, "Two#lines");
    Run(kxl_Script_VyrUI_label_set_color, red, 0x0000C0, 0xAFAFAF);
    Run(kxl_Script_VyrUI_label_create, -1, 10, 100, "");
    Frame();
    ExpectScreen("labels_panels", 0, 0, 200, 110);
}

// The drawing font tells what a label leaves behind: an empty text draws nothing and keeps the font as it was;
// measuring makes the label's font current, even for an empty text (width 0); a destroyed label measures 0 and
// leaves the font alone.
TEST_F(Labels, AnEmptyLabelDrawsNothingAndMeasuringSetsItsFont) {
    auto current = [&] { return Call("string_width", {kxl::Value("Measure the font")}).Real(); };
    Call("draw_set_font", {kxl::Value(1)});
    const double big = current();
    Call("draw_set_font", {kxl::Value(0)});
    const double small = current();
    ASSERT_NE(big, small);

    kxl::Value l = Run(kxl_Script_VyrUI_label_create, -1, 10, 10, "");
    CInstance* as = Instance_Find((int)l.Real());
    ASSERT_NE(as, nullptr);
    // Its drawing, as the toolkit runs it: its user event 0 into the surface being rendered.
    auto draw = [&] {
        int s = GR_Surface_Create(40, 30, -1);
        ASSERT_TRUE(GR_Surface_SetTarget(0, s));
        kxl::Call(as, as, KXL_BUILTIN(event_user), 0);
        GraphicsFlush();
        GR_Surface_ResetTarget();
        GR_Surface_Free(s, true);
    };
    Call("draw_set_font", {kxl::Value(1)});
    draw();
    EXPECT_EQ(current(), big) << "an empty text sets no font";
    Run(kxl_Script_VyrUI_label_set_text, l, "x");
    draw();
    EXPECT_EQ(current(), small) << "a text is drawn in the label's font";

    Run(kxl_Script_VyrUI_label_set_text, l, "");
    Call("draw_set_font", {kxl::Value(1)});
    EXPECT_EQ(Width(l), 0);
    EXPECT_EQ(current(), small) << "measuring sets the label's font";
    Run(kxl_Script_VyrUI_label_destroy, l);
    Call("draw_set_font", {kxl::Value(1)});
    EXPECT_EQ(Width(l), 0);
    EXPECT_EQ(current(), big) << "a destroyed label sets no font";
}
