// The editor's status bar, tool column and grid options as editor_ui_init lays them out, and the colour panel's
// three callbacks (from the RGB bars, the HSV bars and the hexadecimal text) run as the editor runs them.
#include "EditorRoom.h"
#include "Object/Object_Class.h"
#include "Sprite/Sprite_Main.h"
#include "Sound/Sound_Audio.h"

// Fixture for tests that look at the editor from inside the process. Widgets are reached through
// the editor instance's variable slots: Var gives the widget, Run calls one of its getters or
// setters, and Editor runs a callback on the editor itself. The tests compare what comes back with
// places and values worked out from the window size, the line height and the caption widths, so
// the expectations follow the font and window in use wherever they are written in those terms.
class EditorPanels : public EditorRoom {
protected:
    using Ids = std::vector<double>;
    // m_keepEditor is set first so that it already holds while the room's own SetUp runs; the
    // editor can be looked up after that.
    void SetUp() override {
        m_keepEditor = true;
        EditorRoom::SetUp();
        m_editor = Call("instance_find", {kxl::Value(Object_Find("obj_editor")), kxl::Value(0)});
        // A fatal check on purpose: an id below 100000 means no usable instance, and going on
        // would take a pointer for it. GoogleTest then leaves out the test body, so the tests can
        // use m_self without checking it.
        ASSERT_GE(m_editor.Real(), 100000);
        m_self = Instance_Find((int)m_editor.Real());
    }
    // Reads the slot anew on each call, so it gives the value the editor holds now, not one
    // remembered from SetUp. It needs m_editor to be set.
    kxl::Value Var(int32_t slot) { return Field(m_editor, slot); }
    // For scripts that belong to the editor, such as its callbacks: the editor instance goes in as
    // both instance arguments. Widget scripts go through Run instead, which gets the widget as an
    // ordinary argument.
    template <typename... A> kxl::Value Editor(TScriptFunction script, const A&... args) { return kxl::Script(m_self, m_self, script, args...); }
    double G(int32_t slot) { return Number(kxl::Global(slot)); }
    // The text is copied into a std::string, so that EXPECT_EQ compares the characters and not two
    // pointers.
    std::string GText(int32_t slot) { return kxl::Global(slot).Text(); }
    double BarValue(int32_t bar) { return Number(Run(kxl_Script_VyrUI_colorbar_get_value, Var(bar))); }
    // The two end colours are read straight from the bar's fields col1 and col2, in that order, as
    // numbers in the form Rgb builds.
    Ids Gradient(int32_t bar) { return {Number(Field(Var(bar), KXL_INSTANCE(col1))), Number(Field(Var(bar), KXL_INSTANCE(col2)))}; }
    std::string BoxText(int32_t box) { return Run(kxl_Script_VyrUI_inputbox_get_text, Var(box)).Text(); }
    // Red is the low byte and blue the high one, the reverse of the hexadecimal text. Orange (255,
    // 128, 0) gives 255 + 256 * 128 = 33023, which is 0x0080FF, while the panel writes it as
    // FF8000.
    static double Rgb(double r, double g, double b) { return r + 256 * g + 65536 * b; }
    // Hue, saturation and value all run from 0 to 255, so a hue of 85 is a third of the circle,
    // green. The runtime's own function makes the colour, so an expected gradient end is rounded
    // just as the runtime rounds it.
    double Hsv(double h, double s, double v) { return Call("make_color_hsv", {kxl::Value(h), kxl::Value(s), kxl::Value(v)}).Real(); }
    // A widget's position through its kind's getters.
    Ids Place(TScriptFunction x, TScriptFunction y, int32_t slot) { return {Number(Run(x, Var(slot))), Number(Run(y, Var(slot)))}; }
    // Where a widget of the editor should stand.
    struct Placed {
        const char* name;
        TScriptFunction x, y;
        int32_t slot;
        // The x and y expected, compared exactly with the getters' results: a place half a pixel
        // off fails.
        Ids at;
    };
    // Goes on after a widget that is out of place, so one run lists them all; the name tells which
    // one it was.
    void ExpectPlaced(const std::vector<Placed>& widgets) {
        for (const Placed& p : widgets) EXPECT_EQ(Place(p.x, p.y, p.slot), p.at) << p.name;
    }

    kxl::Value m_editor;
    // The instance behind m_editor, looked up in SetUp and not owned here. It stays null when
    // SetUp stops early.
    CInstance* m_self = nullptr;
};

// The status bar along the bottom and the tool column at the left: each widget placed from the one before, the
// pencil ticked, the read-outs as editor_init leaves them, the zoom slider in whole steps from 1 to 32.
TEST_F(EditorPanels, TheStatusBarAndTheToolColumnStandWhereTheirRulesPutThem) {
    // Status bar widgets are counted from these two edges: in a window 561 high the bar's top is
    // at 535, and in one 721 wide the zoom slider starts at 611.
    const double W = Call("display_get_gui_width", {}).Real(), H = Call("display_get_gui_height", {}).Real();
    ASSERT_GE(W, 600) << "a window wide enough for every read-out at its place";
    const double strip = Number(Run(kxl_Script_VyrUI_menustrip_get_height, Var(KXL_INSTANCE(menustrip_main))));
    EXPECT_EQ(strip, 23);
    // The tool column starts at 22, one pixel up into the 23-pixel strip, so their edges share a
    // row. The four tools follow at steps of 31, their own height: 22, 53, 84, 115. A change of
    // that height moves each tool below the first.
    ExpectPlaced({
        {"status panel", kxl_Script_VyrUI_panel_get_x, kxl_Script_VyrUI_panel_get_y, KXL_INSTANCE(panel_bottom), {0, H - 26}},
        {"right arrow", kxl_Script_VyrUI_image_get_x, kxl_Script_VyrUI_image_get_y, KXL_INSTANCE(image_arrow_right), {9, H - 22}},
        {"down arrow", kxl_Script_VyrUI_image_get_x, kxl_Script_VyrUI_image_get_y, KXL_INSTANCE(image_arrow_down), {4, H - 18}},
        {"size read-out", kxl_Script_VyrUI_label_get_x, kxl_Script_VyrUI_label_get_y, KXL_INSTANCE(label_image_size), {10, H - 17}},
        {"pointer sign", kxl_Script_VyrUI_image_get_x, kxl_Script_VyrUI_image_get_y, KXL_INSTANCE(image_cursor), {122, H - 19}},
        {"position read-out", kxl_Script_VyrUI_label_get_x, kxl_Script_VyrUI_label_get_y, KXL_INSTANCE(label_mouse_pos), {133, H - 17}},
        {"zoom slider", kxl_Script_VyrUI_slider_get_x, kxl_Script_VyrUI_slider_get_y, KXL_INSTANCE(slider_zoom), {W - 110, H - 15}},
        {"zoom read-out", kxl_Script_VyrUI_label_get_x, kxl_Script_VyrUI_label_get_y, KXL_INSTANCE(label_zoom), {W - 121, H - 14}},
        {"tool column", kxl_Script_VyrUI_panel_get_x, kxl_Script_VyrUI_panel_get_y, KXL_INSTANCE(panel_tools), {0, 22}},
        {"pencil", kxl_Script_VyrUI_radiobox_get_x, kxl_Script_VyrUI_radiobox_get_y, KXL_INSTANCE(btn_tool_pencil), {0, 22}},
        {"eraser", kxl_Script_VyrUI_radiobox_get_x, kxl_Script_VyrUI_radiobox_get_y, KXL_INSTANCE(btn_tool_eraser), {0, 53}},
        {"bucket", kxl_Script_VyrUI_radiobox_get_x, kxl_Script_VyrUI_radiobox_get_y, KXL_INSTANCE(btn_tool_bucket), {0, 84}},
        {"picker", kxl_Script_VyrUI_radiobox_get_x, kxl_Script_VyrUI_radiobox_get_y, KXL_INSTANCE(btn_tool_color_picker), {0, 115}},
    });
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_panel_get_width, Var(KXL_INSTANCE(panel_bottom)))), W);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_panel_get_height, Var(KXL_INSTANCE(panel_bottom)))), 26);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_panel_get_width, Var(KXL_INSTANCE(panel_tools)))), 31);
    // The space between strip and status bar, plus one pixel of overlap at each end. Starting at
    // 22, the column ends at 22 + H - 47 = H - 25, which is one row into the status bar that
    // starts at H - 26.
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_panel_get_height, Var(KXL_INSTANCE(panel_tools)))), H - 23 - 26 + 2);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_slider_get_length, Var(KXL_INSTANCE(slider_zoom)))), 100);
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_image_get_width, Var(KXL_INSTANCE(image_arrow_right)))),
                   Number(Run(kxl_Script_VyrUI_image_get_height, Var(KXL_INSTANCE(image_arrow_right))))}),
              (Ids{13, 5}));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_radiobox_get_height, Var(KXL_INSTANCE(btn_tool_bucket)))), 31);
    // The pencil alone is ticked; the tools lie in front of the option column's first column.
    const int32_t tools[] = {KXL_INSTANCE(btn_tool_pencil), KXL_INSTANCE(btn_tool_eraser), KXL_INSTANCE(btn_tool_bucket),
                             KXL_INSTANCE(btn_tool_color_picker)};
    // Both lists keep the order of the tools array, so one comparison covers all four and a
    // failure prints every state at once.
    Ids ticked, depths;
    for (int32_t t : tools) {
        ticked.push_back(Number(Run(kxl_Script_VyrUI_radiobox_is_checked, Var(t))));
        depths.push_back(Number(Run(kxl_Script_VyrUI_radiobox_get_depth, Var(t))));
    }
    EXPECT_EQ(ticked, (Ids{1, 0, 0, 0}));
    EXPECT_EQ(depths, (Ids{-1, -1, -1, -1}));
    // The read-outs: the image size and the zoom as editor_init writes them; the slider takes whole values only.
    EXPECT_STREQ(Run(kxl_Script_VyrUI_label_get_text, Var(KXL_INSTANCE(label_image_size))).Text(), "16x16");
    EXPECT_STREQ(Run(kxl_Script_VyrUI_label_get_text, Var(KXL_INSTANCE(label_zoom))).Text(), "Zoom: 800%");
    kxl::Value slider = Var(KXL_INSTANCE(slider_zoom));
    EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_slider_get_min_value, slider)), Number(Run(kxl_Script_VyrUI_slider_get_max_value, slider)),
                   Number(Run(kxl_Script_VyrUI_slider_get_round_value, slider))}),
              (Ids{1, 32, 1}));
}

// The grid group: captions, rules, check boxes and repeat boxes at the rows the rules give from the panel's top
// and the line height L, the boxes taking two digits only, the repeats ticked and the pixel grid not.
TEST_F(EditorPanels, TheGridOptionsStandAtTheirRowsWithTheirStates) {
    kxl::Value panel = Var(KXL_INSTANCE(panel_options));
    const double px = Number(Run(kxl_Script_VyrUI_panel_get_x, panel)), P = Number(Run(kxl_Script_VyrUI_panel_get_y, panel));
    // The tool column is 31 wide from 0, so the option panel at 30 shares its last pixel column,
    // as the strip and the tool column share a row.
    EXPECT_EQ(px, 30);
    EXPECT_EQ(P, Number(Run(kxl_Script_VyrUI_panel_get_y, Var(KXL_INSTANCE(panel_tools)))));
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_panel_get_width, panel)), 129);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_panel_get_height, panel)), Number(Run(kxl_Script_VyrUI_panel_get_height, Var(KXL_INSTANCE(panel_tools)))));
    // The line height depends on the font, so it is measured from a label of the group, and the
    // rows below are written as multiples of it plus fixed gaps.
    const double L = Number(Run(kxl_Script_VyrUI_label_get_height, Var(KXL_INSTANCE(label_grid))));
    ASSERT_GT(L, 0);
    // Each row builds on the one above. A caption stands 20 right of its check box and 6 below its
    // top, and the repeat caption comes L + 1 below that. With P = 22 and L = 14 the first check
    // box is at 57, its caption at 63 and X-Repeat: at 78. A gap changed in one row therefore
    // moves every later row.
    ExpectPlaced({
        {"Grid", kxl_Script_VyrUI_label_get_x, kxl_Script_VyrUI_label_get_y, KXL_INSTANCE(label_grid), {px + 8, P + 8}},
        {"first rule", kxl_Script_VyrUI_image_get_x, kxl_Script_VyrUI_image_get_y, KXL_INSTANCE(separator_grid), {px + 8, P + L + 12}},
        {"repeat across", kxl_Script_VyrUI_checkbox_get_x, kxl_Script_VyrUI_checkbox_get_y, KXL_INSTANCE(checkbox_repeat_hor), {px + 8, P + L + 21}},
        {"its caption", kxl_Script_VyrUI_label_get_x, kxl_Script_VyrUI_label_get_y, KXL_INSTANCE(label_repeat_hor), {px + 28, P + L + 27}},
        {"X-Repeat:", kxl_Script_VyrUI_label_get_x, kxl_Script_VyrUI_label_get_y, KXL_INSTANCE(label_x_repeat), {px + 8, P + 2 * L + 28}},
        {"repeat down", kxl_Script_VyrUI_checkbox_get_x, kxl_Script_VyrUI_checkbox_get_y, KXL_INSTANCE(checkbox_repeat_ver), {px + 8, P + 3 * L + 41}},
        {"its caption", kxl_Script_VyrUI_label_get_x, kxl_Script_VyrUI_label_get_y, KXL_INSTANCE(label_repeat_ver), {px + 28, P + 3 * L + 47}},
        {"Y-Repeat:", kxl_Script_VyrUI_label_get_x, kxl_Script_VyrUI_label_get_y, KXL_INSTANCE(label_y_repeat), {px + 8, P + 4 * L + 48}},
        {"second rule", kxl_Script_VyrUI_image_get_x, kxl_Script_VyrUI_image_get_y, KXL_INSTANCE(separator_grid2), {px + 8, P + 5 * L + 63}},
        {"grid lines", kxl_Script_VyrUI_checkbox_get_x, kxl_Script_VyrUI_checkbox_get_y, KXL_INSTANCE(checkbox_grid_lines), {px + 8, P + 5 * L + 73}},
        {"its caption", kxl_Script_VyrUI_label_get_x, kxl_Script_VyrUI_label_get_y, KXL_INSTANCE(label_grid_lines), {px + 28, P + 5 * L + 79}},
        {"pixel grid", kxl_Script_VyrUI_checkbox_get_x, kxl_Script_VyrUI_checkbox_get_y, KXL_INSTANCE(checkbox_pixel_grid), {px + 8, P + 5 * L + 91}},
        {"its caption", kxl_Script_VyrUI_label_get_x, kxl_Script_VyrUI_label_get_y, KXL_INSTANCE(label_pixel_grid), {px + 28, P + 5 * L + 97}},
    });
    // The panel's width less a margin of 8 on each side: 113 pixels.
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_image_get_width, Var(KXL_INSTANCE(separator_grid)))), 129 - 16);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_image_get_width, Var(KXL_INSTANCE(separator_grid2)))), 129 - 16);
    // Each repeat box five pixels right of its caption's text, two above its top, 50 x 19.
    for (auto [label, box] : {std::pair{KXL_INSTANCE(label_x_repeat), KXL_INSTANCE(inputbox_x_repeat)},
                              std::pair{KXL_INSTANCE(label_y_repeat), KXL_INSTANCE(inputbox_y_repeat)}}) {
        // The caption's place and width are measured here because the box is placed from the end
        // of the text, so the two boxes need not start at the same x.
        const double lx = Number(Run(kxl_Script_VyrUI_label_get_x, Var(label))), ly = Number(Run(kxl_Script_VyrUI_label_get_y, Var(label)));
        const double lw = Number(Run(kxl_Script_VyrUI_label_get_width, Var(label)));
        EXPECT_EQ(Place(kxl_Script_VyrUI_inputbox_get_x, kxl_Script_VyrUI_inputbox_get_y, box), (Ids{lx + lw + 5, ly - 2}));
        EXPECT_EQ((Ids{Number(Run(kxl_Script_VyrUI_inputbox_get_width, Var(box))), Number(Run(kxl_Script_VyrUI_inputbox_get_height, Var(box)))}),
                  (Ids{50, 19}));
        EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_filter, Var(box)).Text(), "1234567890");
        // With digits as the only characters the filter takes, two places limit a typed count to
        // 99.
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_get_max_length, Var(box))), 2);
        EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_text, Var(box)).Text(), "1");
    }
    struct Check {
        int32_t slot;
        // The state expected of the box in the slot above, 1 for ticked and 0 for not; label is
        // the slot of the caption beside it.
        double checked;
        const char* caption;
        int32_t label;
    } checks[] = {{KXL_INSTANCE(checkbox_repeat_hor), 1, "Repeat horizontally.", KXL_INSTANCE(label_repeat_hor)},
                  {KXL_INSTANCE(checkbox_repeat_ver), 1, "Repeat vertically.", KXL_INSTANCE(label_repeat_ver)},
                  {KXL_INSTANCE(checkbox_grid_lines), 1, "Show grid-lines.", KXL_INSTANCE(label_grid_lines)},
                  {KXL_INSTANCE(checkbox_pixel_grid), 0, "Show pixel-grid.", KXL_INSTANCE(label_pixel_grid)}};
    for (const Check& c : checks) {
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_checkbox_is_checked, Var(c.slot))), c.checked) << c.caption;
        EXPECT_STREQ(Run(kxl_Script_VyrUI_label_get_text, Var(c.label)).Text(), c.caption);
    }
    EXPECT_STREQ(Run(kxl_Script_VyrUI_label_get_text, Var(KXL_INSTANCE(label_grid))).Text(), "Grid");
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X_REPEAT)), 1);
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_Y_REPEAT)), 1);
    // Unticking a repeat disables its caption and box and makes the count 1; "Toggle Pixel Grid" flips its box.
    Run(kxl_Script_VyrUI_inputbox_set_text, Var(KXL_INSTANCE(inputbox_x_repeat)), "3");
    // A frame runs between the change of the text and the reading of the count, so that the
    // editor's step has had its turn to carry one over to the other.
    Frame();
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X_REPEAT)), 3);
    Run(kxl_Script_VyrUI_checkbox_set_checked, Var(KXL_INSTANCE(checkbox_repeat_hor)), 0);
    Frame();
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X_REPEAT)), 1);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_is_enabled, Var(KXL_INSTANCE(inputbox_x_repeat)))), 0);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_label_is_enabled, Var(KXL_INSTANCE(label_x_repeat)))), 0);
    Run(kxl_Script_VyrUI_checkbox_set_checked, Var(KXL_INSTANCE(checkbox_repeat_hor)), 1);
    Frame();
    // The disabled box kept its text, so ticking the repeat again brings back the 3 without
    // anything being typed.
    EXPECT_EQ(G(KXL_GLOBAL(__T_IMAGE_X_REPEAT)), 3);
    Editor(kxl_Script_callback_grid_toggle);
    // No frame runs in between: the callback has to change the box at once. It was unticked at the
    // start, so one call leaves it ticked.
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_checkbox_is_checked, Var(KXL_INSTANCE(checkbox_pixel_grid)))), 1);
}

// The colour panel from each of its three sources: the colour made, the values and gradients of the six bars,
// the seven mirror texts and the boxes, the selected slot and its swatch; the alphas and the other slot stay.
TEST_F(EditorPanels, TheColourCallbacksRewriteThePanelFromTheirSource) {
    // Which set of controls the colour comes from. It decides what a case fills in and which
    // callback runs, and the source's own values must come out as they went in.
    enum Source { kRgb, kHsv, kHex };
    struct Case {
        const char* name;
        Source source;
        // Three values in bar order, left empty for a hexadecimal case, which does not read them.
        Ids in;            // RGB or HSV bar values
        // Null for the bar cases. Short text is read as a number, not as the leading digits of a
        // colour: "FF" is 0x0000FF and so blue, not red.
        const char* hex;   // the typed hexadecimal text
        // The two need not convert back into each other. Yellow has a hue of 42.5 on this scale,
        // held as 43, while hue 43 gives a red of 255 - 3 = 252. So the source's bars must not be
        // worked out again from the result: grey would lose its hue of 120, and hue 255 would turn
        // into 0.
        Ids rgb, hsv;      // what the bars hold afterwards
        // Six upper-case digits when a bar is the source; typed text stays as it is, neither
        // padded nor put in upper case.
        const char* hexText; // __T_COL_HEX afterwards
    } cases[] = {
        {"red", kRgb, {255, 0, 0}, nullptr, {255, 0, 0}, {0, 255, 255}, "FF0000"},
        {"green", kRgb, {0, 255, 0}, nullptr, {0, 255, 0}, {85, 255, 255}, "00FF00"},
        {"blue", kRgb, {0, 0, 255}, nullptr, {0, 0, 255}, {170, 255, 255}, "0000FF"},
        {"yellow", kRgb, {255, 255, 0}, nullptr, {255, 255, 0}, {43, 255, 255}, "FFFF00"},
        {"orange", kRgb, {255, 128, 0}, nullptr, {255, 128, 0}, {21, 255, 255}, "FF8000"},
        {"black", kRgb, {0, 0, 0}, nullptr, {0, 0, 0}, {0, 0, 0}, "000000"},
        {"hue 85", kHsv, {85, 255, 255}, nullptr, {0, 255, 0}, {85, 255, 255}, "00FF00"},
        {"hue 43", kHsv, {43, 255, 255}, nullptr, {252, 255, 0}, {43, 255, 255}, "FCFF00"},
        {"no saturation", kHsv, {120, 0, 77}, nullptr, {77, 77, 77}, {120, 0, 77}, "4D4D4D"},
        {"hue 255", kHsv, {255, 255, 255}, nullptr, {255, 0, 0}, {255, 255, 255}, "FF0000"},
        {"lower-case hex", kHex, {}, "ff8000", {255, 128, 0}, {21, 255, 255}, "ff8000"},
        {"two digits", kHex, {}, "FF", {0, 0, 255}, {170, 255, 255}, "FF"},
    };
    // In these six arrays the index k names the same channel in the bar, its box and its mirror,
    // so they have to keep one order.
    const int32_t rgbBars[] = {KXL_INSTANCE(colorbar_rgb_r), KXL_INSTANCE(colorbar_rgb_g), KXL_INSTANCE(colorbar_rgb_b)};
    const int32_t hsvBars[] = {KXL_INSTANCE(colorbar_hsv_h), KXL_INSTANCE(colorbar_hsv_s), KXL_INSTANCE(colorbar_hsv_v)};
    const int32_t rgbBoxes[] = {KXL_INSTANCE(inputbox_rgb_r), KXL_INSTANCE(inputbox_rgb_g), KXL_INSTANCE(inputbox_rgb_b)};
    const int32_t hsvBoxes[] = {KXL_INSTANCE(inputbox_hsv_h), KXL_INSTANCE(inputbox_hsv_s), KXL_INSTANCE(inputbox_hsv_v)};
    const int32_t rgbMirrors[] = {KXL_GLOBAL(__T_COL_R), KXL_GLOBAL(__T_COL_G), KXL_GLOBAL(__T_COL_B)};
    const int32_t hsvMirrors[] = {KXL_GLOBAL(__T_COL_H), KXL_GLOBAL(__T_COL_S), KXL_GLOBAL(__T_COL_V)};
    // The values are whole numbers, so the cast loses nothing and gives "255", where a double
    // would be written with decimals.
    auto str = [](double v) { return std::to_string((int)v); };
    // Taken before the first callback, to show later that no case has changed it.
    const double hueGradient[2] = {Gradient(KXL_INSTANCE(colorbar_hsv_h))[0], Gradient(KXL_INSTANCE(colorbar_hsv_h))[1]};
    for (double slot : {0.0, 1.0}) {
        // Colours and alphas are set once per slot, not once per case, so the other slot's colour
        // has to last through all twelve cases. Neither starting colour is the result of a case,
        // so a write to the wrong slot shows.
        kxl::Global(KXL_GLOBAL(__T_COLOR_SELECTED)) = slot;
        kxl::Global(KXL_GLOBAL(__T_COLOR_1)) = 0x123456;
        kxl::Global(KXL_GLOBAL(__T_COLOR_2)) = 0x654321;
        kxl::Global(KXL_GLOBAL(__T_ALPHA_1)) = 0.25;
        kxl::Global(KXL_GLOBAL(__T_ALPHA_2)) = 0.75;
        const std::string opacity = BoxText(KXL_INSTANCE(inputbox_opacity));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", slot " << slot);
            Run(kxl_Script_VyrUI_inputbox_set_text, Var(KXL_INSTANCE(inputbox_hex)), "ABC");
            if (c.source == kRgb) {
                for (int k = 0; k < 3; ++k) Run(kxl_Script_VyrUI_colorbar_set_value, Var(rgbBars[k]), c.in[k]);
                Editor(kxl_Script_callback_colorbar_change_rgb);
            } else if (c.source == kHsv) {
                for (int k = 0; k < 3; ++k) Run(kxl_Script_VyrUI_colorbar_set_value, Var(hsvBars[k]), c.in[k]);
                Editor(kxl_Script_callback_colorbar_change_hsv);
            } else {
                // The text goes into the global the callback reads, not into the box. The box
                // still holds "ABC" from above, and finding it there afterwards shows that this
                // callback leaves the box alone.
                kxl::Global(KXL_GLOBAL(__T_COL_HEX)) = c.hex;
                Editor(kxl_Script_callback_colorbar_change_hex);
            }
            const double r = c.rgb[0], g = c.rgb[1], b = c.rgb[2], h = c.hsv[0], s = c.hsv[1], v = c.hsv[2];
            // The one number expected in both the selected slot and its swatch.
            const double col = Rgb(r, g, b);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(BarValue(rgbBars[k]), c.rgb[k]) << "RGB bar " << k;
                EXPECT_EQ(BarValue(hsvBars[k]), c.hsv[k]) << "HSV bar " << k;
                EXPECT_EQ(BoxText(rgbBoxes[k]), str(c.rgb[k]));
                EXPECT_EQ(BoxText(hsvBoxes[k]), str(c.hsv[k]));
                EXPECT_EQ(GText(rgbMirrors[k]), str(c.rgb[k]));
                EXPECT_EQ(GText(hsvMirrors[k]), str(c.hsv[k]));
            }
            EXPECT_EQ(GText(KXL_GLOBAL(__T_COL_HEX)), c.hexText);
            EXPECT_EQ(BoxText(KXL_INSTANCE(inputbox_hex)), c.source == kHex ? "ABC" : c.hexText) << "the typed text stays as typed";
            // Each bar runs from its own channel at 0 to the same channel at 255, with the other
            // two as they are now. For orange the red bar goes from Rgb(0, 128, 0) = 32768 to
            // Rgb(255, 128, 0) = 33023.
            EXPECT_EQ(Gradient(KXL_INSTANCE(colorbar_rgb_r)), (Ids{Rgb(0, g, b), Rgb(255, g, b)}));
            EXPECT_EQ(Gradient(KXL_INSTANCE(colorbar_rgb_g)), (Ids{Rgb(r, 0, b), Rgb(r, 255, b)}));
            EXPECT_EQ(Gradient(KXL_INSTANCE(colorbar_rgb_b)), (Ids{Rgb(r, g, 0), Rgb(r, g, 255)}));
            // Uses the hue and value the bars hold, not ones derived from the colour. In the case
            // without saturation the bar therefore runs from grey to the full hue 120; a hue taken
            // from the grey itself would be lost.
            EXPECT_EQ(Gradient(KXL_INSTANCE(colorbar_hsv_s)), (Ids{Hsv(h, 0, v), Hsv(h, 255, v)}));
            EXPECT_EQ(Gradient(KXL_INSTANCE(colorbar_hsv_v)), (Ids{Hsv(h, s, 0), Hsv(h, s, 255)}));
            EXPECT_EQ(Gradient(KXL_INSTANCE(colorbar_hsv_h)), (Ids{hueGradient[0], hueGradient[1]})) << "the hue bar's gradient stays";
            const int32_t mine = slot == 0 ? KXL_GLOBAL(__T_COLOR_1) : KXL_GLOBAL(__T_COLOR_2);
            const int32_t others = slot == 0 ? KXL_GLOBAL(__T_COLOR_2) : KXL_GLOBAL(__T_COLOR_1);
            EXPECT_EQ(G(mine), col);
            EXPECT_EQ(G(others), slot == 0 ? 0x654321 : 0x123456);
            const int32_t swatch = slot == 0 ? KXL_INSTANCE(image_color_1) : KXL_INSTANCE(image_color_2);
            EXPECT_EQ(Number(Run(kxl_Script_VyrUI_image_get_blend_color, Var(swatch))), col);
            EXPECT_EQ(G(KXL_GLOBAL(__T_ALPHA_1)), 0.25);
            EXPECT_EQ(G(KXL_GLOBAL(__T_ALPHA_2)), 0.75);
            EXPECT_EQ(BoxText(KXL_INSTANCE(inputbox_opacity)), opacity);
        }
    }
    // Hue 255 and hue 0 are one colour.
    EXPECT_EQ(Hsv(255, 200, 180), Hsv(0, 200, 180));
    // A slot that is neither 0 nor 1 stores nothing.
    kxl::Global(KXL_GLOBAL(__T_COLOR_SELECTED)) = 2;
    kxl::Global(KXL_GLOBAL(__T_COLOR_1)) = 7;
    kxl::Global(KXL_GLOBAL(__T_COLOR_2)) = 8;
    Run(kxl_Script_VyrUI_colorbar_set_value, Var(KXL_INSTANCE(colorbar_rgb_r)), 9);
    Editor(kxl_Script_callback_colorbar_change_rgb);
    // The callback made a colour with red 9 and blue 255 from the last case, which is neither 7
    // nor 8, so a write to either slot would show.
    EXPECT_EQ((Ids{G(KXL_GLOBAL(__T_COLOR_1)), G(KXL_GLOBAL(__T_COLOR_2))}), (Ids{7, 8}));
    // The part after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// The editor's own data file switches the audio engine on and holds no sounds: with audio, its start-up leaves
// every sound table empty yet makes the listener, the 128 sources and the Ogg player, and its steps run the tick
// with nothing to do.
class EditorWithAudio : public EditorRoom {
protected:
    // Replaces the room's whole command line, so each switch this start needs has to be listed.
    // The fixture changes nothing else and leaves m_keepEditor as the room has it.
    std::string CommandLine() override { return "tessara -manualvsync -noerrors"; }
};

TEST_F(EditorWithAudio, StartsTheAudioEngineWithNoSounds) {
    EXPECT_EQ(Audio_IsEngineOn(), 1);
    EXPECT_TRUE(g_Audio.assets.empty());
    EXPECT_TRUE(g_Audio.names.empty());
    EXPECT_NE(g_Audio.listener, nullptr);
    // The sources are there before any sound is, so their number does not depend on the empty
    // asset table.
    EXPECT_EQ(g_Audio.sources.size(), 128u);
    EXPECT_EQ(g_Audio.maxVoices, 128);
    EXPECT_EQ(g_Audio.channelCount, 128);
    // Index 0 is the first one a table with sounds would use, so it is the nearest to a valid
    // index that an empty table can be asked for.
    EXPECT_STREQ(Call("audio_get_name", {kxl::Value(0)}).Text(), "<undefined>");
    EXPECT_EQ(Call("audio_exists", {kxl::Value(0)}).Real(), 0);
    EXPECT_EQ(Call("audio_play_sound", {kxl::Value(0), kxl::Value(1), kxl::Value(0)}).Real(), 0) << "a missing sound";
    Frame(3);
    // Checked after the failed play and three frames: the refused sound left no voice behind, and
    // the steps made none.
    EXPECT_TRUE(g_Audio.voices.empty());
}

// The colour panel laid out from its frame's bottom edge F upwards with the line height L (h = L div 2), and across
// from the caption widths; its boxes and bars as the start leaves them; Tab from the Y-Repeat box runs R, G, B, H,
// S, V, Opacity and Hex, and round again.
TEST_F(EditorPanels, TheColourPanelStandsAtItsRowsAndTabRunsThroughItsBoxes) {
    kxl::Value frame = Var(KXL_INSTANCE(frame_colors)), panel = Var(KXL_INSTANCE(panel_options));
    EXPECT_EQ(Place(kxl_Script_VyrUI_frame_get_x, kxl_Script_VyrUI_frame_get_y, KXL_INSTANCE(frame_colors)),
              Place(kxl_Script_VyrUI_panel_get_x, kxl_Script_VyrUI_panel_get_y, KXL_INSTANCE(panel_options)));
    // The places below count from the frame's own corner, not the window's, which is why 7 can be
    // an x although the frame stands at 30. In a window 561 high the frame is 514 high, so Hex: at
    // F - 11 is 503 within it and 525 on the window.
    const double F = Number(Run(kxl_Script_VyrUI_frame_get_height, frame));
    EXPECT_EQ(F, Number(Run(kxl_Script_VyrUI_panel_get_height, panel)));
    // Half a line, cut to a whole number so that the places stay whole. For an odd L, 2 * h is not
    // L: with L = 15, h is 7 and L + 2 * h is 44, not 45. The terms in the rows below must
    // therefore not be merged.
    const double L = Number(Run(kxl_Script_VyrUI_label_get_height, Var(KXL_INSTANCE(label_hex)))), h = std::trunc(L / 2);
    ASSERT_GT(L, 0);
    auto w = [&](int32_t label) { return Number(Run(kxl_Script_VyrUI_label_get_width, Var(label))); };
    // The width of V: sets the columns for all the bars and boxes of both colour groups, and that
    // of Hex: sets where the opacity and hexadecimal boxes start, so captions of different widths
    // still leave them aligned.
    const double hex = w(KXL_INSTANCE(label_hex)), v = w(KXL_INSTANCE(label_hsv_v)), rgb = w(KXL_INSTANCE(label_rgb)), hsv = w(KXL_INSTANCE(label_hsv));
    using Getters = std::pair<TScriptFunction, TScriptFunction>;
    const Getters label{kxl_Script_VyrUI_label_get_x, kxl_Script_VyrUI_label_get_y};
    const Getters box{kxl_Script_VyrUI_inputbox_get_x, kxl_Script_VyrUI_inputbox_get_y};
    const Getters bar{kxl_Script_VyrUI_colorbar_get_x, kxl_Script_VyrUI_colorbar_get_y};
    const Getters image{kxl_Script_VyrUI_image_get_x, kxl_Script_VyrUI_image_get_y};
    struct Row {
        const char* name;
        Getters kind;
        int32_t slot;
        // Within a colour group the rows are L + 8 apart. With L = 15 the V bar is at F - 84 and
        // the S bar at F - 107, 23 higher, and each box stands 2 above its bar. The list takes
        // samples from each group, which together fix the steps.
        Ids at;
    } rows[] = {
        {"Hex:", label, KXL_INSTANCE(label_hex), {7, F - 11}},
        {"hex box", box, KXL_INSTANCE(inputbox_hex), {29 + hex, F - h - 21}},
        {"Opacity:", label, KXL_INSTANCE(label_opacity), {7, F - L - 19}},
        {"opacity box", box, KXL_INSTANCE(inputbox_opacity), {29 + hex, F - L - h - 29}},
        {"hex rule", image, KXL_INSTANCE(separator_hex), {8, F - L - h - 37}},
        {"V:", label, KXL_INSTANCE(label_hsv_v), {8, F - L - h - 47}},
        {"V bar", bar, KXL_INSTANCE(colorbar_hsv_v), {11 + v, F - L - 2 * h - 55}},
        {"V box", box, KXL_INSTANCE(inputbox_hsv_v), {80 + v, F - L - 2 * h - 57}},
        {"S:", label, KXL_INSTANCE(label_hsv_s), {8, F - 2 * L - h - 55}},
        {"S bar", bar, KXL_INSTANCE(colorbar_hsv_s), {11 + v, F - 2 * L - 2 * h - 63}},
        {"H box", box, KXL_INSTANCE(inputbox_hsv_h), {80 + v, F - 3 * L - 2 * h - 73}},
        {"HSV", label, KXL_INSTANCE(label_hsv), {7, F - 3 * L - 2 * h - 77}},
        {"HSV rule", image, KXL_INSTANCE(separator_hsv), {13 + hsv, F - 3 * L - 3 * h - 78}},
        {"B:", label, KXL_INSTANCE(label_rgb_b), {8, F - 3 * L - 3 * h - 96}},
        {"B bar", bar, KXL_INSTANCE(colorbar_rgb_b), {11 + v, F - 3 * L - 4 * h - 104}},
        {"G box", box, KXL_INSTANCE(inputbox_rgb_g), {80 + v, F - 4 * L - 4 * h - 114}},
        {"R:", label, KXL_INSTANCE(label_rgb_r), {8, F - 5 * L - 3 * h - 112}},
        {"R bar", bar, KXL_INSTANCE(colorbar_rgb_r), {11 + v, F - 5 * L - 4 * h - 120}},
        {"RGB", label, KXL_INSTANCE(label_rgb), {7, F - 5 * L - 4 * h - 126}},
        {"RGB rule", image, KXL_INSTANCE(separator_rgb), {13 + rgb, F - 5 * L - 5 * h - 127}},
        {"secondary swatch", image, KXL_INSTANCE(image_color_2_outline), {1 + rgb, F - 6 * L - 4 * h - 163}},
        {"primary swatch", image, KXL_INSTANCE(image_color_1), {rgb - 15, F - 6 * L - 4 * h - 179}},
        {"Primary", label, KXL_INSTANCE(label_color_selected), {rgb + 20, F - 6 * L - 4 * h - 181}},
        {"selected.", label, KXL_INSTANCE(label_color_selected2), {rgb + 36, F - 6 * L - 4 * h - 165}},
        {"Colors rule", image, KXL_INSTANCE(separator_colors), {8, F - 6 * L - 4 * h - 189}},
        {"Colors", label, KXL_INSTANCE(label_colors), {8, F - 6 * L - 4 * h - 193}},
    };
    for (const Row& r : rows) EXPECT_EQ(Place(r.kind.first, r.kind.second, r.slot), r.at) << r.name;
    // The box fills what is left up to x = 121, which keeps the margin of 8 in a panel 129 wide.
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_get_width, Var(KXL_INSTANCE(inputbox_opacity)))), 121 - (29 + hex));
    // A bar from 11 + v ends at 75 + v, 5 pixels before its box at 80 + v.
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_colorbar_get_width, Var(KXL_INSTANCE(colorbar_rgb_g)))), 64);
    // This length and the next are plain numbers, while the rules' left ends follow the caption
    // widths, so a change of font calls for a look at both.
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_image_get_width, Var(KXL_INSTANCE(separator_hsv)))), 86);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_image_get_width, Var(KXL_INSTANCE(separator_rgb)))), 85);
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_image_get_width, Var(KXL_INSTANCE(image_color_1_outline)))), 28);
    // Both cases of the letters are let in, as the callback reads both; with six places the
    // longest text is a full RRGGBB, without a sign in front.
    EXPECT_STREQ(Run(kxl_Script_VyrUI_inputbox_get_filter, Var(KXL_INSTANCE(inputbox_hex))).Text(), "1234567890ABCDEFabcdef");
    EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_get_max_length, Var(KXL_INSTANCE(inputbox_hex)))), 6);
    EXPECT_EQ(Gradient(KXL_INSTANCE(colorbar_rgb_b)), (Ids{0, Rgb(0, 0, 255)}));
    // At a value of 0 every saturation is black, so both ends are 0.
    EXPECT_EQ(Gradient(KXL_INSTANCE(colorbar_hsv_s)), (Ids{0, 0}));

    // Tab from the Y-Repeat box.
    const int32_t ring[] = {KXL_INSTANCE(inputbox_rgb_r), KXL_INSTANCE(inputbox_rgb_g), KXL_INSTANCE(inputbox_rgb_b),
                            KXL_INSTANCE(inputbox_hsv_h), KXL_INSTANCE(inputbox_hsv_s), KXL_INSTANCE(inputbox_hsv_v),
                            KXL_INSTANCE(inputbox_opacity), KXL_INSTANCE(inputbox_hex), KXL_INSTANCE(inputbox_x_repeat)};
    Run(kxl_Script_VyrUI_inputbox_set_selected, Var(KXL_INSTANCE(inputbox_y_repeat)), 1);
    // Lets the selection take effect before the first Tab, which starts from the box selected now.
    Frame();
    for (int32_t next : ring) {
        // Key 9 is Tab. Press and release each get a frame of their own, so that every round is a
        // new press and not one key held down, and the selection has moved by the time it is read.
        Key(9, true);
        Frame();
        Key(9, false);
        Frame();
        EXPECT_EQ(Number(Run(kxl_Script_VyrUI_inputbox_is_selected, Var(next))), 1) << "box of slot " << next;
    }
}
