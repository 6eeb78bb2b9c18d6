// The editor's whole interface, built once from the editor instance's create event: the menu strip and its five
// menus, the New Image and Shortcuts windows, the status bar, the tool column, the grid options and the colour
// panel. Every widget's id is kept in an instance variable of the editor; positions follow the GUI size read at
// the start and the sizes of widgets already built, so the layout follows the toolkit's font and skin.
#include "../Scripts.h"

// One menu item: its text, then (when given) its icon, its shortcut text, its callback, and disabled when asked.
// Gives the item's number in its menu.
static kxl::Value MenuItem(CInstance* self, CInstance* other, const kxl::Value& menu, const char* text, int32_t icon,
                           const char* shortcut, int32_t callback, bool enabled = true) {
    // The number given back here names the item in each call below and is what the caller stores,
    // so the item has to be added before anything else is set on it.
    kxl::Value item = kxl::Script(self, other, kxl_Script_VyrUI_menu_add_item, menu, text);
    // Zero counts as a real sprite index, so "no icon" is passed as -1, as the two Help items do.
    if (icon >= 0) kxl::Script(self, other, kxl_Script_VyrUI_menu_item_set_icon, menu, item, icon, 0);
    // A null shortcut leaves the item without one; the flips in the Image menu and both Help items
    // rely on this.
    if (shortcut) kxl::Script(self, other, kxl_Script_VyrUI_menu_item_set_shortcut, menu, item, shortcut);
    kxl::Script(self, other, kxl_Script_VyrUI_menu_item_set_callback, menu, item, callback);
    // An enabled item makes no call at all and keeps the state it was added with. Only Undo and
    // Redo pass false.
    if (!enabled) kxl::Script(self, other, kxl_Script_VyrUI_menu_item_set_enabled, menu, item, 0);
    return item;
}

// A rule: an image of the one-pixel separator sprite, sized to the sprite and then widened.
static kxl::Value Rule(CInstance* self, CInstance* other, const kxl::Value& parent, const kxl::Value& x, const kxl::Value& y,
                       const kxl::Value& width) {
    // The image is created with a position only. Its height comes from the sprite, which is why
    // callers pass a width and no height.
    kxl::Value rule = kxl::Script(self, other, kxl_Script_VyrUI_image_create, parent, x, y);
    kxl::Script(self, other, kxl_Script_VyrUI_image_set_sprite, rule, KXL_SPRITE(spr_separator), 0, 1);
    // The width has to be set after the sprite, since giving the image its sprite also gives it
    // the sprite's own size and would undo a width set earlier.
    kxl::Script(self, other, kxl_Script_VyrUI_image_set_width, rule, width);
    return rule;
}

// A number box: created, then its filter, its length limit and its text, in that order.
static kxl::Value NumberBox(CInstance* self, CInstance* other, const kxl::Value& parent, const kxl::Value& x, const kxl::Value& y,
                            const kxl::Value& w, const kxl::Value& h, const char* filter, int length, const char* text) {
    kxl::Value box = kxl::Script(self, other, kxl_Script_VyrUI_inputbox_create, parent, x, y, w, h);
    // The filter is the list of characters the box accepts, so the hex box has to name its letters
    // in both cases. It restricts characters, not values.
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_filter, box, filter);
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_max_length, box, length);
    // Null means that no text is set here and the box stays as it was created. The width and
    // height boxes of the New Image window are built this way.
    if (text) kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, box, text);
    return box;
}


// The colour panel: a frame over the options column, laid out from its bottom edge upwards so that it stays at
// the bottom of the column; then the tab order of every number box of the column.
static void ColourPanel(CInstance* self, CInstance* other) {
    // Binds self and other once, so that the layout code below reads as plain toolkit calls with
    // only their own arguments.
    auto ui = [&](TScriptFunction f, const auto&... a) { return kxl::Script(self, other, f, a...); };
    auto var = [&](int32_t slot) { return kxl::Var(self, slot); };
    // These short getters take an instance variable's slot, not a widget id, and ask the toolkit
    // for the geometry at the moment of the call. A slot must therefore hold its widget before any
    // of them reads it, which fixes the order of the statements below.
    auto lx = [&](int32_t s) { return ui(kxl_Script_VyrUI_label_get_x, var(s)); };
    auto ly = [&](int32_t s) { return ui(kxl_Script_VyrUI_label_get_y, var(s)); };
    auto lw = [&](int32_t s) { return ui(kxl_Script_VyrUI_label_get_width, var(s)); };
    auto lh = [&](int32_t s) { return ui(kxl_Script_VyrUI_label_get_height, var(s)); };
    // The colour bars, number boxes and images get their own sets of getters because the toolkit
    // has separate functions for each kind of widget. A slot must be read with the set that
    // matches what is stored in it.
    auto bx = [&](int32_t s) { return ui(kxl_Script_VyrUI_colorbar_get_x, var(s)); };
    auto by = [&](int32_t s) { return ui(kxl_Script_VyrUI_colorbar_get_y, var(s)); };
    auto bw = [&](int32_t s) { return ui(kxl_Script_VyrUI_colorbar_get_width, var(s)); };
    auto bh = [&](int32_t s) { return ui(kxl_Script_VyrUI_colorbar_get_height, var(s)); };
    auto ix = [&](int32_t s) { return ui(kxl_Script_VyrUI_inputbox_get_x, var(s)); };
    auto iy = [&](int32_t s) { return ui(kxl_Script_VyrUI_inputbox_get_y, var(s)); };
    auto iw = [&](int32_t s) { return ui(kxl_Script_VyrUI_inputbox_get_width, var(s)); };
    auto ih = [&](int32_t s) { return ui(kxl_Script_VyrUI_inputbox_get_height, var(s)); };
    auto mx = [&](int32_t s) { return ui(kxl_Script_VyrUI_image_get_x, var(s)); };
    auto my = [&](int32_t s) { return ui(kxl_Script_VyrUI_image_get_y, var(s)); };
    auto mw = [&](int32_t s) { return ui(kxl_Script_VyrUI_image_get_width, var(s)); };
    // A caption or heading whose y is the bottom of its text.
    auto caption = [&](const kxl::Value& f, const kxl::Value& x, const kxl::Value& y, const char* text) {
        kxl::Value l = ui(kxl_Script_VyrUI_label_create, f, x, y, text);
        // With this alignment a label's y is its bottom edge, so rows can be stacked upwards by
        // subtracting the height of the one below. A label 14 high at y 500 puts the next caption,
        // with a gap of 8, at 500 - 14 - 8 = 478.
        ui(kxl_Script_VyrUI_label_set_alignment, l, 0, 2);
        return l;
    };
    auto bar = [&](const kxl::Value& f, const kxl::Value& x, const kxl::Value& y, const kxl::Value& w, const kxl::Value& h, int type,
                   int32_t callback, const kxl::Value* from, const kxl::Value* to) {
        // The end colours are optional and come as a pair: only the first pointer is tested, and
        // the second is then dereferenced too. Pass both or neither. They are pointers to named
        // values, which is why the plain colours are held in locals further down.
        kxl::Value b = from ? ui(kxl_Script_VyrUI_colorbar_create, f, x, y, w, h, type, *from, *to) : ui(kxl_Script_VyrUI_colorbar_create, f, x, y, w, h, type);
        // The three HSV bars share one change callback and the three RGB bars share another.
        ui(kxl_Script_VyrUI_colorbar_set_on_change, b, callback);
        return b;
    };
    auto swatch = [&](const kxl::Value& f, const kxl::Value& x, const kxl::Value& y, int subimage) {
        // Both layers of a colour swatch come from the same sprite: subimage 0 is the outline and
        // subimage 1 is the filled area that takes the colour.
        kxl::Value m = ui(kxl_Script_VyrUI_image_create, f, x, y);
        ui(kxl_Script_VyrUI_image_set_sprite, m, KXL_SPRITE(spr_color_selected), subimage, 1);
        return m;
    };

    // The options column must already exist, because the frame copies its rectangle and the hex
    // box takes its width from it.
    kxl::Value panel = var(KXL_INSTANCE(panel_options));
    // The frame covers the options column exactly. Widgets given this frame as parent are placed
    // from the frame's own corner, so the coordinates below start from small margins and the
    // frame's height and do not add the column's position.
    var(KXL_INSTANCE(frame_colors)) = ui(kxl_Script_VyrUI_frame_create, -1, ui(kxl_Script_VyrUI_panel_get_x, panel), ui(kxl_Script_VyrUI_panel_get_y, panel),
                                         ui(kxl_Script_VyrUI_panel_get_width, panel), ui(kxl_Script_VyrUI_panel_get_height, panel));
    kxl::Value f = var(KXL_INSTANCE(frame_colors));

    // Hexadecimal and opacity rows.
    var(KXL_INSTANCE(label_hex)) = caption(f, 7, ui(kxl_Script_VyrUI_frame_get_height, f) - 11, "Hex:");
    // The label's width cancels out of the right edge. If the label ends at R, the box starts at R
    // + 22 and is 129 - R - 30 wide, so it ends at 121, 8 pixels inside the column, whatever the
    // font. Vertically, half the label's height finds the middle of the text, and 10 more centres
    // a box 19 high on it.
    var(KXL_INSTANCE(inputbox_hex)) =
        NumberBox(self, other, f, lx(KXL_INSTANCE(label_hex)) + lw(KXL_INSTANCE(label_hex)) + 22,
                  ly(KXL_INSTANCE(label_hex)) - kxl::Div(lh(KXL_INSTANCE(label_hex)), 2) - 10,
                  ui(kxl_Script_VyrUI_panel_get_width, panel) - (lx(KXL_INSTANCE(label_hex)) + lw(KXL_INSTANCE(label_hex)) + 4) - 26, 19,
                  "1234567890ABCDEFabcdef", 6, "000000");
    // One row up from the hex caption: its text height plus a gap of 8. The same step is used
    // between the rows of the HSV and RGB groups.
    var(KXL_INSTANCE(label_opacity)) = caption(f, lx(KXL_INSTANCE(label_hex)), ly(KXL_INSTANCE(label_hex)) - lh(KXL_INSTANCE(label_hex)) - 8, "Opacity:");
    // Position and size are taken from the hex box, so both boxes keep the same left and right
    // edges. The limit of three counts digits and not value, so 999 also fits.
    var(KXL_INSTANCE(inputbox_opacity)) =
        NumberBox(self, other, f, ix(KXL_INSTANCE(inputbox_hex)), ly(KXL_INSTANCE(label_opacity)) - kxl::Div(lh(KXL_INSTANCE(label_opacity)), 2) - 10,
                  iw(KXL_INSTANCE(inputbox_hex)), ih(KXL_INSTANCE(inputbox_hex)), "1234567890", 3, "255");
    // The width is borrowed from the rule of the grid group, which has to be built before this
    // function runs. That rule is the column's width less 16, here 113, so this one runs from 8 to
    // 121 and ends level with the boxes.
    var(KXL_INSTANCE(separator_hex)) = Rule(self, other, f, 8, iy(KXL_INSTANCE(inputbox_opacity)) - 8, mw(KXL_INSTANCE(separator_grid)));

    // The HSV rows, from V up to H, and their heading.
    var(KXL_INSTANCE(label_hsv_v)) = caption(f, mx(KXL_INSTANCE(separator_hex)), my(KXL_INSTANCE(separator_hex)) - 10, "V:");
    // This row is measured from its own label, and the other five rows then copy it. The bar is
    // 129 - 65 = 64 wide and 15 high, and taking 8 from the middle of the text centres it. No end
    // colours are passed.
    var(KXL_INSTANCE(colorbar_hsv_v)) = bar(f, lx(KXL_INSTANCE(label_hsv_v)) + lw(KXL_INSTANCE(label_hsv_v)) + 3,
                                            ly(KXL_INSTANCE(label_hsv_v)) - kxl::Div(lh(KXL_INSTANCE(label_hsv_v)), 2) - 8,
                                            ui(kxl_Script_VyrUI_panel_get_width, panel) - 65, 15, 0, KXL_SCRIPT_INDEX(callback_colorbar_change_hsv), nullptr, nullptr);
    // The box is 19 high against the bar's 15, so starting 2 pixels higher centres it on the bar.
    // If the "V:" label is 10 wide it ends at 18, the bar runs from 21 to 85, and the box from 90
    // to 121, level with the rule.
    var(KXL_INSTANCE(inputbox_hsv_v)) = NumberBox(self, other, f, bx(KXL_INSTANCE(colorbar_hsv_v)) + bw(KXL_INSTANCE(colorbar_hsv_v)) + 5,
                                                  by(KXL_INSTANCE(colorbar_hsv_v)) - 2, 31, 19, "1234567890", 3, "0");
    // The V row sets the columns for all the rows above it. Letters differ in width, so measuring
    // each row from its own label would leave the bars and boxes out of line. These are values
    // read once: moving the V widgets later does not move the other rows.
    kxl::Value barX = bx(KXL_INSTANCE(colorbar_hsv_v)), barW = bw(KXL_INSTANCE(colorbar_hsv_v)), barH = bh(KXL_INSTANCE(colorbar_hsv_v));
    kxl::Value boxX = ix(KXL_INSTANCE(inputbox_hsv_v)), boxW = iw(KXL_INSTANCE(inputbox_hsv_v)), boxH = ih(KXL_INSTANCE(inputbox_hsv_v));
    // Zero is black as a colour number. It is a named value because the bars take the address of
    // their end colours.
    kxl::Value black = 0;
    // The step between rows is the text height plus 8. With text 14 high that is 22, which leaves
    // 3 pixels between boxes that are 19 high.
    var(KXL_INSTANCE(label_hsv_s)) = caption(f, lx(KXL_INSTANCE(label_hsv_v)), ly(KXL_INSTANCE(label_hsv_v)) - lh(KXL_INSTANCE(label_hsv_v)) - 8, "S:");
    // Both ends start black because the panel starts on black: at value 0 each saturation gives
    // the same black. Passing the pair, even with equal colours, selects the form of the create
    // call that takes end colours.
    var(KXL_INSTANCE(colorbar_hsv_s)) = bar(f, barX, ly(KXL_INSTANCE(label_hsv_s)) - kxl::Div(lh(KXL_INSTANCE(label_hsv_s)), 2) - 8, barW, barH, 0,
                                            KXL_SCRIPT_INDEX(callback_colorbar_change_hsv), &black, &black);
    var(KXL_INSTANCE(inputbox_hsv_s)) = NumberBox(self, other, f, boxX, by(KXL_INSTANCE(colorbar_hsv_s)) - 2, boxW, boxH, "1234567890", 3, "0");
    var(KXL_INSTANCE(label_hsv_h)) = caption(f, lx(KXL_INSTANCE(label_hsv_s)), ly(KXL_INSTANCE(label_hsv_s)) - lh(KXL_INSTANCE(label_hsv_s)) - 8, "H:");
    // The H bar is the only one of the six created with type 1, and it is given no end colours.
    var(KXL_INSTANCE(colorbar_hsv_h)) = bar(f, barX, ly(KXL_INSTANCE(label_hsv_h)) - kxl::Div(lh(KXL_INSTANCE(label_hsv_h)), 2) - 8, barW, barH, 1,
                                            KXL_SCRIPT_INDEX(callback_colorbar_change_hsv), nullptr, nullptr);
    var(KXL_INSTANCE(inputbox_hsv_h)) = NumberBox(self, other, f, boxX, by(KXL_INSTANCE(colorbar_hsv_h)) - 2, boxW, boxH, "1234567890", 3, "0");
    // The heading is hung from the top of the uppermost bar, 6 pixels above it, and goes back to
    // the x of the hex caption, which is one pixel left of the row letters.
    var(KXL_INSTANCE(label_hsv)) = caption(f, lx(KXL_INSTANCE(label_hex)), by(KXL_INSTANCE(colorbar_hsv_h)) - 6, "HSV");
    // The rule starts 6 pixels after the heading, at the middle of its text. Its width is a
    // constant, unlike the other full rules, so it does not follow the font: a heading 22 wide
    // gives 7 + 22 + 6 + 86 = 121, level with the boxes, and another width shifts that end.
    var(KXL_INSTANCE(separator_hsv)) = Rule(self, other, f, lx(KXL_INSTANCE(label_hsv)) + lw(KXL_INSTANCE(label_hsv)) + 6,
                                            ly(KXL_INSTANCE(label_hsv)) - kxl::Div(lh(KXL_INSTANCE(label_hsv)), 2) - 1, 86);

    // The RGB rows, from B up to R, and their heading.
    kxl::Value blue = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), 0, 0, 255);
    // The colours are made by the built-in and not written as hex numbers because GameMaker keeps
    // red in the low byte: pure red is 255 and pure blue is 16711680, so a literal in the usual
    // web order would swap the two.
    kxl::Value green = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), 0, 255, 0);
    kxl::Value red = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), 255, 0, 0);
    // The RGB group is hung from the HSV rule, not from a label, with a larger gap of 18 to
    // separate the groups. The x of the lower rule keeps its letters in line with those of the HSV
    // rows.
    var(KXL_INSTANCE(label_rgb_b)) = caption(f, mx(KXL_INSTANCE(separator_hex)), my(KXL_INSTANCE(separator_hsv)) - 18, "B:");
    // Each RGB bar runs from black to its own channel at full strength, so the bar shows what that
    // channel alone adds. Position and size are those of the V row.
    var(KXL_INSTANCE(colorbar_rgb_b)) = bar(f, barX, ly(KXL_INSTANCE(label_rgb_b)) - kxl::Div(lh(KXL_INSTANCE(label_rgb_b)), 2) - 8, barW, barH, 0,
                                            KXL_SCRIPT_INDEX(callback_colorbar_change_rgb), &black, &blue);
    var(KXL_INSTANCE(inputbox_rgb_b)) = NumberBox(self, other, f, boxX, by(KXL_INSTANCE(colorbar_rgb_b)) - 2, boxW, boxH, "1234567890", 3, "0");
    // The rows are built from the bottom upwards, so G hangs from the B caption and R from the G
    // caption. Adding a row in between means hanging the one above it from the new caption.
    var(KXL_INSTANCE(label_rgb_g)) = caption(f, lx(KXL_INSTANCE(label_hsv_v)), ly(KXL_INSTANCE(label_rgb_b)) - lh(KXL_INSTANCE(label_rgb_b)) - 8, "G:");
    var(KXL_INSTANCE(colorbar_rgb_g)) = bar(f, barX, ly(KXL_INSTANCE(label_rgb_g)) - kxl::Div(lh(KXL_INSTANCE(label_rgb_g)), 2) - 8, barW, barH, 0,
                                            KXL_SCRIPT_INDEX(callback_colorbar_change_rgb), &black, &green);
    var(KXL_INSTANCE(inputbox_rgb_g)) = NumberBox(self, other, f, boxX, by(KXL_INSTANCE(colorbar_rgb_g)) - 2, boxW, boxH, "1234567890", 3, "0");
    var(KXL_INSTANCE(label_rgb_r)) = caption(f, lx(KXL_INSTANCE(label_hsv_v)), ly(KXL_INSTANCE(label_rgb_g)) - lh(KXL_INSTANCE(label_rgb_g)) - 8, "R:");
    var(KXL_INSTANCE(colorbar_rgb_r)) = bar(f, barX, ly(KXL_INSTANCE(label_rgb_r)) - kxl::Div(lh(KXL_INSTANCE(label_rgb_r)), 2) - 8, barW, barH, 0,
                                            KXL_SCRIPT_INDEX(callback_colorbar_change_rgb), &black, &red);
    var(KXL_INSTANCE(inputbox_rgb_r)) = NumberBox(self, other, f, boxX, by(KXL_INSTANCE(colorbar_rgb_r)) - 2, boxW, boxH, "1234567890", 3, "0");
    // The heading hangs from the R bar, the top row of the group, so it has to come after all
    // three rows.
    var(KXL_INSTANCE(label_rgb)) = caption(f, lx(KXL_INSTANCE(label_hex)), by(KXL_INSTANCE(colorbar_rgb_r)) - 6, "RGB");
    // One pixel shorter than the HSV rule because the start depends on the heading's width: with
    // "RGB" 23 wide it ends at 7 + 23 + 6 + 85 = 121. This constant also needs adjusting by hand
    // if the font changes.
    var(KXL_INSTANCE(separator_rgb)) = Rule(self, other, f, lx(KXL_INSTANCE(label_rgb)) + lw(KXL_INSTANCE(label_rgb)) + 6,
                                            ly(KXL_INSTANCE(label_rgb)) - kxl::Div(lh(KXL_INSTANCE(label_rgb)), 2) - 1, 85);

    // The two swatches, the primary one in front of the secondary one, and the heading.
    var(KXL_INSTANCE(image_color_2_outline)) =
        swatch(f, lx(KXL_INSTANCE(label_rgb)) + lw(KXL_INSTANCE(label_rgb)) - 6,
               ly(KXL_INSTANCE(label_rgb)) - lh(KXL_INSTANCE(label_rgb)) - kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), KXL_SPRITE(spr_color_selected)) - 9, 0);
    // The fill sits at exactly the same place as its outline and is created after it. No depth is
    // set on any swatch, so the order of creation is what puts them one over the other: secondary
    // outline, secondary fill, primary outline, primary fill.
    var(KXL_INSTANCE(image_color_2)) = swatch(f, mx(KXL_INSTANCE(image_color_2_outline)), my(KXL_INSTANCE(image_color_2_outline)), 1);
    // The primary swatch is placed from the secondary one, 16 pixels left and 16 up. With the
    // secondary at 30, 60 the primary is at 14, 44, and the two overlap if the sprite is larger
    // than 16 pixels.
    var(KXL_INSTANCE(image_color_1_outline)) = swatch(f, mx(KXL_INSTANCE(image_color_2_outline)) - 16, my(KXL_INSTANCE(image_color_2_outline)) - 16, 0);
    var(KXL_INSTANCE(image_color_1)) = swatch(f, mx(KXL_INSTANCE(image_color_1_outline)), my(KXL_INSTANCE(image_color_1_outline)), 1);
    // Only the primary fill is coloured here. Black agrees with the starting texts of the number
    // boxes: 000000 in hex and 0 in the HSV and RGB rows.
    ui(kxl_Script_VyrUI_image_set_blend_color, var(KXL_INSTANCE(image_color_1)), 0);
    // These two labels are made directly and not through caption, so their y is the top of the
    // text. Each sits beside its own swatch, which puts the second word 16 pixels lower and 16
    // further right than the first, and together they read as one phrase.
    var(KXL_INSTANCE(label_color_selected)) = ui(kxl_Script_VyrUI_label_create, f, mx(KXL_INSTANCE(image_color_1_outline)) + mw(KXL_INSTANCE(image_color_1_outline)) + 7,
                                                 my(KXL_INSTANCE(image_color_1_outline)) - 2, "Primary");
    var(KXL_INSTANCE(label_color_selected2)) = ui(kxl_Script_VyrUI_label_create, f, mx(KXL_INSTANCE(image_color_2_outline)) + mw(KXL_INSTANCE(image_color_2_outline)) + 7,
                                                  my(KXL_INSTANCE(image_color_2_outline)) - 2, "selected.");
    // The width comes from the hex rule, which took it from the grid rule, so a change to that
    // first rule carries through to both rules of this panel.
    var(KXL_INSTANCE(separator_colors)) = Rule(self, other, f, mx(KXL_INSTANCE(separator_hex)), my(KXL_INSTANCE(image_color_1_outline)) - 10, mw(KXL_INSTANCE(separator_hex)));
    var(KXL_INSTANCE(label_colors)) = caption(f, mx(KXL_INSTANCE(separator_colors)), my(KXL_INSTANCE(separator_colors)) - 4, "Colors");

    // Tab runs X-Repeat, Y-Repeat, R, G, B, H, S, V, Opacity, Hex.
    ui(kxl_Script_VyrUI_inputbox_set_tab_order, var(KXL_INSTANCE(inputbox_x_repeat)), 0);
    ui(kxl_Script_VyrUI_inputbox_set_tab_order, var(KXL_INSTANCE(inputbox_y_repeat)), 1);
    // The number boxes of this panel were created from the bottom upwards, the reverse of the
    // reading order, so the order is given by number and not left to creation. The two repeat
    // boxes belong to the grid group and must exist by now.
    ui(kxl_Script_VyrUI_inputbox_set_tab_order, var(KXL_INSTANCE(inputbox_rgb_r)), 2);
    ui(kxl_Script_VyrUI_inputbox_set_tab_order, var(KXL_INSTANCE(inputbox_rgb_g)), 3);
    ui(kxl_Script_VyrUI_inputbox_set_tab_order, var(KXL_INSTANCE(inputbox_rgb_b)), 4);
    ui(kxl_Script_VyrUI_inputbox_set_tab_order, var(KXL_INSTANCE(inputbox_hsv_h)), 5);
    ui(kxl_Script_VyrUI_inputbox_set_tab_order, var(KXL_INSTANCE(inputbox_hsv_s)), 6);
    ui(kxl_Script_VyrUI_inputbox_set_tab_order, var(KXL_INSTANCE(inputbox_hsv_v)), 7);
    ui(kxl_Script_VyrUI_inputbox_set_tab_order, var(KXL_INSTANCE(inputbox_opacity)), 9);
    ui(kxl_Script_VyrUI_inputbox_set_tab_order, var(KXL_INSTANCE(inputbox_hex)), 10);
}

// Builds the interface in one pass, top to bottom of this function. Each section reads positions
// and sizes from widgets made before it, so sections cannot be reordered freely. The locals w,
// box, rule, panel, menu and win are cursors that are pointed at a new widget as the layout moves
// on; a line inserted between two steps must not expect them to keep their earlier meaning.
KXL_SCRIPT(editor_ui_init) {
    auto ui = [&](TScriptFunction f, const auto&... a) { return kxl::Script(self, other, f, a...); };
    auto var = [&](int32_t slot) { return kxl::Var(self, slot); };
    frame.Line(1);
    // The size is read once and used for the strip, the status bar and the two columns. Nothing
    // here recomputes those positions when the size changes.
    kxl::Value W = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_width));
    kxl::Value H = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_height));
    frame.Line(3);
    ui(kxl_Script_VyrUI_root_set_min_size, 320, 512);
    // Later changes of size are handed to editor_resize, so a widget placed here from W or H needs
    // to be considered there too.
    ui(kxl_Script_VyrUI_root_set_on_resize, KXL_SCRIPT_INDEX(editor_resize));

    // The menu strip and its five menus.
    frame.Line(7);
    // A parent of -1 means that the widget belongs to no window or frame, so its position is given
    // in GUI coordinates.
    var(KXL_INSTANCE(menustrip_main)) = ui(kxl_Script_VyrUI_menustrip_create, -1, 0, 0, W);
    kxl::Value strip = var(KXL_INSTANCE(menustrip_main));
    // The button ids are kept because the menus are attached by strip, button and menu together,
    // further down.
    var(KXL_INSTANCE(menustrip_main_file)) = ui(kxl_Script_VyrUI_menustrip_button_create, strip, "File");
    var(KXL_INSTANCE(menustrip_main_edit)) = ui(kxl_Script_VyrUI_menustrip_button_create, strip, "Edit");
    var(KXL_INSTANCE(menustrip_main_view)) = ui(kxl_Script_VyrUI_menustrip_button_create, strip, "View");
    var(KXL_INSTANCE(menustrip_main_image)) = ui(kxl_Script_VyrUI_menustrip_button_create, strip, "Image");
    var(KXL_INSTANCE(menustrip_main_help)) = ui(kxl_Script_VyrUI_menustrip_button_create, strip, "Help");
    frame.Line(14);
    // The menus are made empty and on their own; nothing links them to the strip until they are
    // attached.
    var(KXL_INSTANCE(menu_file)) = ui(kxl_Script_VyrUI_menu_create);
    var(KXL_INSTANCE(menu_edit)) = ui(kxl_Script_VyrUI_menu_create);
    var(KXL_INSTANCE(menu_view)) = ui(kxl_Script_VyrUI_menu_create);
    var(KXL_INSTANCE(menu_image)) = ui(kxl_Script_VyrUI_menu_create);
    var(KXL_INSTANCE(menu_help)) = ui(kxl_Script_VyrUI_menu_create);
    frame.Line(20);
    // Strip, button and menu must all exist here, but the items need not: they are added
    // afterwards through the menu's id.
    ui(kxl_Script_VyrUI_menustrip_button_attach_menu, strip, var(KXL_INSTANCE(menustrip_main_file)), var(KXL_INSTANCE(menu_file)));
    ui(kxl_Script_VyrUI_menustrip_button_attach_menu, strip, var(KXL_INSTANCE(menustrip_main_edit)), var(KXL_INSTANCE(menu_edit)));
    ui(kxl_Script_VyrUI_menustrip_button_attach_menu, strip, var(KXL_INSTANCE(menustrip_main_view)), var(KXL_INSTANCE(menu_view)));
    ui(kxl_Script_VyrUI_menustrip_button_attach_menu, strip, var(KXL_INSTANCE(menustrip_main_image)), var(KXL_INSTANCE(menu_image)));
    ui(kxl_Script_VyrUI_menustrip_button_attach_menu, strip, var(KXL_INSTANCE(menustrip_main_help)), var(KXL_INSTANCE(menu_help)));

    frame.Line(27);
    // This local is pointed at each menu in turn. The items below go into whichever menu it holds,
    // so it must be changed before the first item of the next one.
    kxl::Value menu = var(KXL_INSTANCE(menu_file));
    var(KXL_INSTANCE(menu_file_new)) = MenuItem(self, other, menu, "New", KXL_SPRITE(spr_icon_new), "Ctrl+N", KXL_SCRIPT_INDEX(editor_file_new));
    ui(kxl_Script_VyrUI_menu_add_separator, menu);
    var(KXL_INSTANCE(menu_file_open)) = MenuItem(self, other, menu, "Open", KXL_SPRITE(spr_icon_open), "Ctrl+O", KXL_SCRIPT_INDEX(editor_file_open));
    ui(kxl_Script_VyrUI_menu_add_separator, menu);
    var(KXL_INSTANCE(menu_file_save)) = MenuItem(self, other, menu, "Save", KXL_SPRITE(spr_icon_save), "Ctrl+S", KXL_SCRIPT_INDEX(editor_file_save));
    var(KXL_INSTANCE(menu_file_save_as)) =
        MenuItem(self, other, menu, "Save As", KXL_SPRITE(spr_icon_save_as), "Ctrl+Shift+S", KXL_SCRIPT_INDEX(editor_file_save_as));
    ui(kxl_Script_VyrUI_menu_add_separator, menu);
    var(KXL_INSTANCE(menu_file_exit)) = MenuItem(self, other, menu, "Exit", KXL_SPRITE(spr_icon_exit), "Alt+F4", KXL_SCRIPT_INDEX(editor_file_exit));

    frame.Line(37);
    menu = var(KXL_INSTANCE(menu_edit));
    // Undo and Redo start disabled because nothing has been edited yet. Their item numbers are
    // stored so that they can be addressed later.
    var(KXL_INSTANCE(menu_edit_undo)) = MenuItem(self, other, menu, "Undo", KXL_SPRITE(spr_icon_undo), "Ctrl+Z", KXL_SCRIPT_INDEX(editor_undo), false);
    // The two key combinations are given as a single string, since an item takes only one shortcut
    // text.
    var(KXL_INSTANCE(menu_edit_redo)) =
        MenuItem(self, other, menu, "Redo", KXL_SPRITE(spr_icon_redo), "Ctrl+Shift+Z / Ctrl+Y", KXL_SCRIPT_INDEX(editor_redo), false);

    frame.Line(41);
    menu = var(KXL_INSTANCE(menu_view));
    var(KXL_INSTANCE(menu_view_zoom_in)) = MenuItem(self, other, menu, "Zoom In", KXL_SPRITE(spr_icon_zoom_in), "Ctrl++", KXL_SCRIPT_INDEX(callback_zoom_in));
    var(KXL_INSTANCE(menu_view_zoom_out)) = MenuItem(self, other, menu, "Zoom Out", KXL_SPRITE(spr_icon_zoom_out), "Ctrl+-", KXL_SCRIPT_INDEX(callback_zoom_out));
    var(KXL_INSTANCE(menu_view_zoom_reset)) =
        MenuItem(self, other, menu, "Reset Zoom", KXL_SPRITE(spr_icon_zoom_reset), "Ctrl+B", KXL_SCRIPT_INDEX(callback_zoom_reset));
    ui(kxl_Script_VyrUI_menu_add_separator, menu);
    var(KXL_INSTANCE(menu_view_grid_toggle)) =
        MenuItem(self, other, menu, "Toggle Pixel Grid", KXL_SPRITE(spr_icon_grid), "Ctrl+G", KXL_SCRIPT_INDEX(callback_grid_toggle));

    frame.Line(49);
    menu = var(KXL_INSTANCE(menu_image));
    // No shortcut is passed for the flips, so only the icon and the callback are set.
    var(KXL_INSTANCE(menu_image_flip_hor)) =
        MenuItem(self, other, menu, "Flip Horizontal", KXL_SPRITE(spr_icon_flip_hor), nullptr, KXL_SCRIPT_INDEX(callback_image_flip_hor));
    var(KXL_INSTANCE(menu_image_flip_ver)) =
        MenuItem(self, other, menu, "Flip Vertical", KXL_SPRITE(spr_icon_flip_ver), nullptr, KXL_SCRIPT_INDEX(callback_image_flip_ver));

    frame.Line(53);
    menu = var(KXL_INSTANCE(menu_help));
    // The Help items have neither icon nor shortcut; -1 and null make MenuItem skip both calls.
    var(KXL_INSTANCE(menu_help_shortcuts)) = MenuItem(self, other, menu, "Shortcuts", -1, nullptr, KXL_SCRIPT_INDEX(callback_shortcuts_open));
    var(KXL_INSTANCE(menu_help_donate)) = MenuItem(self, other, menu, "Donate (Tessara Pages)", -1, nullptr, KXL_SCRIPT_INDEX(callback_donate));

    // The New Image window, built hidden.
    frame.Line(58);
    var(KXL_INSTANCE(window_new)) = ui(kxl_Script_VyrUI_window_create, 0, 0, 154, 191);
    kxl::Value win = var(KXL_INSTANCE(window_new));
    ui(kxl_Script_VyrUI_window_center, win);
    // Closing the window straight away keeps it out of sight while it is filled. The id stays in
    // use below: every child is still created with this window as its parent.
    ui(kxl_Script_VyrUI_window_close, win);
    ui(kxl_Script_VyrUI_window_set_resizable, win, 0);
    ui(kxl_Script_VyrUI_window_set_buttons, win, 0, 1);
    ui(kxl_Script_VyrUI_window_set_title, win, "New");
    ui(kxl_Script_VyrUI_window_set_icon, win, KXL_SPRITE(spr_icon_new_2));
    // The inner width is read from the toolkit and not taken as 154, so that the skin's borders
    // are left out. Widths inside the window are worked out from it with a margin of 12 on each
    // side.
    kxl::Value inner = ui(kxl_Script_VyrUI_window_get_inner_width, win);

    frame.Line(67);
    var(KXL_INSTANCE(label_new_image)) = ui(kxl_Script_VyrUI_label_create, win, 12, 7, "New Image");
    kxl::Value w = var(KXL_INSTANCE(label_new_image));
    // Twelve pixels on each side make the 24: with an inner width of 150 the rule is 126 wide and
    // runs from 12 to 138.
    var(KXL_INSTANCE(separator_new_image)) =
        Rule(self, other, win, 12, ui(kxl_Script_VyrUI_label_get_y, w) + ui(kxl_Script_VyrUI_label_get_height, w) + 4, inner - 24);
    // Kept in a local because the checkbox is placed from it, and the lower rule later copies its
    // x and width.
    kxl::Value rule = var(KXL_INSTANCE(separator_new_image));
    var(KXL_INSTANCE(checkbox_new_image_aspect)) =
        ui(kxl_Script_VyrUI_checkbox_create, win, ui(kxl_Script_VyrUI_image_get_x, rule), ui(kxl_Script_VyrUI_image_get_y, rule) + 9);
    kxl::Value box = var(KXL_INSTANCE(checkbox_new_image_aspect));
    ui(kxl_Script_VyrUI_checkbox_set_checked, box, 1);
    frame.Line(74);
    // The y given is the middle of the checkbox, which is correct only together with the alignment
    // set next: that makes a label's y the middle of its text, so the two line up for any font
    // height.
    var(KXL_INSTANCE(label_new_image_aspect)) =
        ui(kxl_Script_VyrUI_label_create, win, ui(kxl_Script_VyrUI_checkbox_get_x, box) + ui(kxl_Script_VyrUI_checkbox_get_width, box) + 7,
           ui(kxl_Script_VyrUI_checkbox_get_y, box) + kxl::Div(ui(kxl_Script_VyrUI_checkbox_get_height, box), 2), "Maintain aspect ratio.");
    ui(kxl_Script_VyrUI_label_set_alignment, var(KXL_INSTANCE(label_new_image_aspect)), 0, 1);
    frame.Line(77);
    var(KXL_INSTANCE(label_new_image_size)) =
        ui(kxl_Script_VyrUI_label_create, win, ui(kxl_Script_VyrUI_checkbox_get_x, box) - 1,
           ui(kxl_Script_VyrUI_checkbox_get_y, box) + ui(kxl_Script_VyrUI_checkbox_get_height, box) + 9, "Size");
    w = var(KXL_INSTANCE(label_new_image_size));
    {
        // The rule fills what is left of the line after the heading. With an inner width of 150
        // and x at 45 it is 150 - 45 - 12 = 93 wide and ends at 138, the same right edge as the
        // rule above.
        kxl::Value x = ui(kxl_Script_VyrUI_label_get_x, w) + ui(kxl_Script_VyrUI_label_get_width, w) + 6;
        var(KXL_INSTANCE(separator_new_image_size)) =
            Rule(self, other, win, x, ui(kxl_Script_VyrUI_label_get_y, w) + kxl::Div(ui(kxl_Script_VyrUI_label_get_height, w), 2) + 1, inner - x - 12);
    }
    frame.Line(82);
    // The heading was set one pixel left of the checkbox, and the 1 added here takes it back, so
    // the field captions start level with the checkbox and the rules.
    var(KXL_INSTANCE(label_new_image_width)) =
        ui(kxl_Script_VyrUI_label_create, win, ui(kxl_Script_VyrUI_label_get_x, w) + 1,
           ui(kxl_Script_VyrUI_label_get_y, w) + ui(kxl_Script_VyrUI_label_get_height, w) + 6, "Width:");
    w = var(KXL_INSTANCE(label_new_image_width));
    // This caption is aligned to its top, so its y plus half its height is the middle of the text,
    // and 9 less centres a box 19 high. Four digits allow values up to 9999.
    var(KXL_INSTANCE(inputbox_new_image_width)) =
        NumberBox(self, other, win, ui(kxl_Script_VyrUI_label_get_x, w) + ui(kxl_Script_VyrUI_label_get_width, w) + 7,
                  ui(kxl_Script_VyrUI_label_get_y, w) + kxl::Div(ui(kxl_Script_VyrUI_label_get_height, w), 2) - 9, 82, 19, "0123456789", 4, nullptr);
    frame.Line(87);
    // The captions are spaced by text height plus 10 and the boxes by 19 + 4 = 23, so the two
    // columns keep exactly in step when the text is 13 high.
    var(KXL_INSTANCE(label_new_image_height)) =
        ui(kxl_Script_VyrUI_label_create, win, ui(kxl_Script_VyrUI_label_get_x, w),
           ui(kxl_Script_VyrUI_label_get_y, w) + ui(kxl_Script_VyrUI_label_get_height, w) + 10, "Height:");
    // From here box holds a number box and no longer the checkbox, so it has to be read with the
    // inputbox getters.
    box = var(KXL_INSTANCE(inputbox_new_image_width));
    var(KXL_INSTANCE(inputbox_new_image_height)) =
        NumberBox(self, other, win, ui(kxl_Script_VyrUI_inputbox_get_x, box),
                  ui(kxl_Script_VyrUI_inputbox_get_y, box) + ui(kxl_Script_VyrUI_inputbox_get_height, box) + 4,
                  ui(kxl_Script_VyrUI_inputbox_get_width, box), ui(kxl_Script_VyrUI_inputbox_get_height, box), "0123456789", 4, nullptr);
    box = var(KXL_INSTANCE(inputbox_new_image_height));
    frame.Line(93);
    // The rule hangs from the lower number box, so the buttons below it move down with the fields.
    // Its x and width come from the first rule.
    var(KXL_INSTANCE(separator_new_image_confirm)) =
        Rule(self, other, win, ui(kxl_Script_VyrUI_image_get_x, rule),
             ui(kxl_Script_VyrUI_inputbox_get_y, box) + ui(kxl_Script_VyrUI_inputbox_get_height, box) + 8, ui(kxl_Script_VyrUI_image_get_width, rule));
    rule = var(KXL_INSTANCE(separator_new_image_confirm));
    // Half the rule less 2 leaves a gap of 4 between two equal buttons: a rule 126 wide gives 61 +
    // 4 + 61 = 126, so the pair spans the rule exactly.
    var(KXL_INSTANCE(btn_new_image_ok)) =
        ui(kxl_Script_VyrUI_button_create, win, 12, ui(kxl_Script_VyrUI_image_get_y, rule) + 9, kxl::Div(ui(kxl_Script_VyrUI_image_get_width, rule), 2) - 2, 19, "Ok");
    // The cursor w now holds a button, so the next lines read it with the button getters. Cancel
    // copies its y, width and height from Ok.
    w = var(KXL_INSTANCE(btn_new_image_ok));
    var(KXL_INSTANCE(btn_new_image_cancel)) =
        ui(kxl_Script_VyrUI_button_create, win, ui(kxl_Script_VyrUI_button_get_x, w) + ui(kxl_Script_VyrUI_button_get_width, w) + 4,
           ui(kxl_Script_VyrUI_button_get_y, w), ui(kxl_Script_VyrUI_button_get_width, w), ui(kxl_Script_VyrUI_button_get_height, w), "Cancel");
    frame.Line(100);
    ui(kxl_Script_VyrUI_button_set_callback, var(KXL_INSTANCE(btn_new_image_ok)), KXL_SCRIPT_INDEX(callback_new_image_ok));
    ui(kxl_Script_VyrUI_button_set_callback, var(KXL_INSTANCE(btn_new_image_cancel)), KXL_SCRIPT_INDEX(callback_new_image_cancel));

    // The Shortcuts window, built hidden.
    frame.Line(104);
    // The same sequence as for the New Image window: create, centre, close, then fill while it is
    // hidden.
    var(KXL_INSTANCE(window_shortcuts)) = ui(kxl_Script_VyrUI_window_create, 0, 0, 240, 161);
    win = var(KXL_INSTANCE(window_shortcuts));
    ui(kxl_Script_VyrUI_window_center, win);
    ui(kxl_Script_VyrUI_window_close, win);
    ui(kxl_Script_VyrUI_window_set_resizable, win, 0);
    ui(kxl_Script_VyrUI_window_set_buttons, win, 0, 1);
    ui(kxl_Script_VyrUI_window_set_title, win, "Shortcuts");
    frame.Line(111);
    var(KXL_INSTANCE(label_shortcuts_tools)) = ui(kxl_Script_VyrUI_label_create, win, 12, 7, "Tools");
    w = var(KXL_INSTANCE(label_shortcuts_tools));
    var(KXL_INSTANCE(separator_shortcuts_tools)) =
        Rule(self, other, win, 12, ui(kxl_Script_VyrUI_label_get_y, w) + ui(kxl_Script_VyrUI_label_get_height, w) + 4,
             ui(kxl_Script_VyrUI_window_get_inner_width, win) - 24);
    rule = var(KXL_INSTANCE(separator_shortcuts_tools));
    // The # in these texts is GameMaker's line break, so this one label holds four lines: D, E, F
    // and C/K.
    var(KXL_INSTANCE(label_shortcuts_keys)) =
        ui(kxl_Script_VyrUI_label_create, win, ui(kxl_Script_VyrUI_image_get_x, rule) - 1, ui(kxl_Script_VyrUI_image_get_y, rule) + 7, "D#E#F#C/K");
    w = var(KXL_INSTANCE(label_shortcuts_keys));
    // The dashes and the tool names are separate labels that form the second and third columns of
    // the table, so each must keep four lines in the same order as the keys. Their x positions of
    // 37 and 47 are constants and do not widen with the keys' text.
    var(KXL_INSTANCE(label_shortcuts_middle)) = ui(kxl_Script_VyrUI_label_create, win, 37, ui(kxl_Script_VyrUI_label_get_y, w) - 1, "-#-#-#-");
    var(KXL_INSTANCE(label_shortcuts_names)) =
        ui(kxl_Script_VyrUI_label_create, win, 47, ui(kxl_Script_VyrUI_label_get_y, w), "Pencil#Eraser#Bucket Fill#Color Picker");
    frame.Line(120);
    // The cursor w still holds the label with the keys. Its height covers all four lines, so the
    // rule falls below the whole table.
    var(KXL_INSTANCE(separator_shortcuts_confirm)) =
        Rule(self, other, win, 12, ui(kxl_Script_VyrUI_label_get_y, w) + ui(kxl_Script_VyrUI_label_get_height, w) + 8, ui(kxl_Script_VyrUI_image_get_width, rule));
    rule = var(KXL_INSTANCE(separator_shortcuts_confirm));
    var(KXL_INSTANCE(btn_shortcuts_ok)) =
        ui(kxl_Script_VyrUI_button_create, win, ui(kxl_Script_VyrUI_image_get_x, rule), ui(kxl_Script_VyrUI_image_get_y, rule) + 10, 58, 19, "Ok");
    ui(kxl_Script_VyrUI_button_set_callback, var(KXL_INSTANCE(btn_shortcuts_ok)), KXL_SCRIPT_INDEX(callback_shortcuts_ok));

    // The status bar along the bottom: image size, pointer position and the zoom.
    frame.Line(128);
    // The bar is 26 high and starts at H - 26, so it ends on the bottom edge: with H at 600 it
    // covers 574 to 600.
    var(KXL_INSTANCE(panel_bottom)) = ui(kxl_Script_VyrUI_panel_create, -1, 0, H - 26, W, 26);
    kxl::Value panel = var(KXL_INSTANCE(panel_bottom));
    // The widgets of the status bar have no parent, so the bar's own position has to be added to
    // each of them by hand.
    kxl::Value px = ui(kxl_Script_VyrUI_panel_get_x, panel), py = ui(kxl_Script_VyrUI_panel_get_y, panel);
    var(KXL_INSTANCE(image_arrow_right)) = ui(kxl_Script_VyrUI_image_create, -1, px + 9, py + 4);
    ui(kxl_Script_VyrUI_image_set_sprite, var(KXL_INSTANCE(image_arrow_right)), KXL_SPRITE(spr_arrow_right), 0, 1);
    var(KXL_INSTANCE(image_arrow_down)) = ui(kxl_Script_VyrUI_image_create, -1, px + 4, py + 8);
    w = var(KXL_INSTANCE(image_arrow_down));
    ui(kxl_Script_VyrUI_image_set_sprite, w, KXL_SPRITE(spr_arrow_down), 0, 1);
    frame.Line(136);
    // The label starts empty and is placed after the down arrow, so that arrow needs its sprite,
    // and with it its width, before this line reads it.
    var(KXL_INSTANCE(label_image_size)) =
        ui(kxl_Script_VyrUI_label_create, -1, ui(kxl_Script_VyrUI_image_get_x, w) + ui(kxl_Script_VyrUI_image_get_width, w) + 1, ui(kxl_Script_VyrUI_image_get_y, w) + 1, "");
    var(KXL_INSTANCE(image_cursor)) = ui(kxl_Script_VyrUI_image_create, -1, px + 122, py + 7);
    w = var(KXL_INSTANCE(image_cursor));
    ui(kxl_Script_VyrUI_image_set_sprite, w, KXL_SPRITE(spr_cursor), 0, 1);
    // The y is copied from the image size label, which keeps both texts on one line although the
    // icons beside them sit at different heights.
    var(KXL_INSTANCE(label_mouse_pos)) = ui(kxl_Script_VyrUI_label_create, -1, ui(kxl_Script_VyrUI_image_get_x, w) + ui(kxl_Script_VyrUI_image_get_width, w) + 4,
                                            ui(kxl_Script_VyrUI_label_get_y, var(KXL_INSTANCE(label_image_size))), "5, 13");
    frame.Line(142);
    // Measured from the right end of the bar: 100 for the slider and 10 for the margin. With a bar
    // 800 wide the slider runs from 690 to 790.
    var(KXL_INSTANCE(slider_zoom)) =
        ui(kxl_Script_VyrUI_slider_create, -1, px + ui(kxl_Script_VyrUI_panel_get_width, panel) - 100 - 10,
           py + kxl::Div(ui(kxl_Script_VyrUI_panel_get_height, panel), 2) - 2, 100, 0);
    w = var(KXL_INSTANCE(slider_zoom));
    // The zoom goes from 1 to 32, and the rounding set next keeps it to whole steps.
    ui(kxl_Script_VyrUI_slider_set_range, w, 1, 32);
    ui(kxl_Script_VyrUI_slider_set_round_value, w, 1);
    // The label is aligned right and to the middle, so its x is where the text ends. A longer zoom
    // text grows to the left and stays 11 pixels clear of the slider.
    var(KXL_INSTANCE(label_zoom)) = ui(kxl_Script_VyrUI_label_create, -1, ui(kxl_Script_VyrUI_slider_get_x, w) - 11, ui(kxl_Script_VyrUI_slider_get_y, w) + 1, "");
    ui(kxl_Script_VyrUI_label_set_alignment, var(KXL_INSTANCE(label_zoom)), 2, 1);

    // The tool column at the left, its four tools drawn over the options column's first column.
    frame.Line(151);
    // The column overlaps the strip and the status bar by one pixel each, so the borders fall
    // together and do not double. With H at 600 and a strip 20 high it starts at 19 and is 600 -
    // 20 - 26 + 2 = 556 high, ending at 575, while the status bar starts at 574. Until this
    // statement is done, panel must still be the status bar.
    var(KXL_INSTANCE(panel_tools)) =
        ui(kxl_Script_VyrUI_panel_create, -1, 0, ui(kxl_Script_VyrUI_menustrip_get_height, strip) - 1, 31,
           H - ui(kxl_Script_VyrUI_menustrip_get_height, strip) - ui(kxl_Script_VyrUI_panel_get_height, panel) + 2);
    panel = var(KXL_INSTANCE(panel_tools));
    // Only px moves on to the tool column; py still holds the status bar's y, so the tools take
    // theirs from the panel itself.
    px = ui(kxl_Script_VyrUI_panel_get_x, panel);
    frame.Line(155);
    var(KXL_INSTANCE(btn_tool_pencil)) = ui(kxl_Script_VyrUI_radiobox_create, -1, px, ui(kxl_Script_VyrUI_panel_get_y, panel), 0);
    w = var(KXL_INSTANCE(btn_tool_pencil));
    // In GameMaker a lower depth is drawn in front. The options column is created later and shares
    // one pixel column with this one, so the tools are brought forward to keep their right edge
    // visible.
    ui(kxl_Script_VyrUI_radiobox_set_depth, w, -1);
    ui(kxl_Script_VyrUI_radiobox_set_sprite, w, KXL_SPRITE(spr_tool_pencil));
    // Each tool starts where the one above ends, with no gap, so its y depends on the height the
    // toolkit reports for the button before it.
    var(KXL_INSTANCE(btn_tool_eraser)) =
        ui(kxl_Script_VyrUI_radiobox_create, -1, px, ui(kxl_Script_VyrUI_radiobox_get_y, w) + ui(kxl_Script_VyrUI_radiobox_get_height, w), 0);
    w = var(KXL_INSTANCE(btn_tool_eraser));
    ui(kxl_Script_VyrUI_radiobox_set_depth, w, -1);
    ui(kxl_Script_VyrUI_radiobox_set_sprite, w, KXL_SPRITE(spr_tool_eraser));
    var(KXL_INSTANCE(btn_tool_bucket)) =
        ui(kxl_Script_VyrUI_radiobox_create, -1, px, ui(kxl_Script_VyrUI_radiobox_get_y, w) + ui(kxl_Script_VyrUI_radiobox_get_height, w), 0);
    w = var(KXL_INSTANCE(btn_tool_bucket));
    ui(kxl_Script_VyrUI_radiobox_set_depth, w, -1);
    ui(kxl_Script_VyrUI_radiobox_set_sprite, w, KXL_SPRITE(spr_tool_bucket));
    var(KXL_INSTANCE(btn_tool_color_picker)) =
        ui(kxl_Script_VyrUI_radiobox_create, -1, px, ui(kxl_Script_VyrUI_radiobox_get_y, w) + ui(kxl_Script_VyrUI_radiobox_get_height, w), 0);
    w = var(KXL_INSTANCE(btn_tool_color_picker));
    ui(kxl_Script_VyrUI_radiobox_set_depth, w, -1);
    ui(kxl_Script_VyrUI_radiobox_set_sprite, w, KXL_SPRITE(spr_tool_color_picker));

    // The options column: the grid group at its top.
    frame.Line(172);
    // Starts one pixel inside the tool column so that the two borders coincide: 31 - 1 = 30, and
    // with a width of 129 it ends at 159. The y and height are those of the tool column.
    var(KXL_INSTANCE(panel_options)) = ui(kxl_Script_VyrUI_panel_create, -1, ui(kxl_Script_VyrUI_panel_get_width, panel) - 1,
                                          ui(kxl_Script_VyrUI_panel_get_y, panel), 129, ui(kxl_Script_VyrUI_panel_get_height, panel));
    panel = var(KXL_INSTANCE(panel_options));
    var(KXL_INSTANCE(label_grid)) =
        ui(kxl_Script_VyrUI_label_create, -1, ui(kxl_Script_VyrUI_panel_get_x, panel) + 8, ui(kxl_Script_VyrUI_panel_get_y, panel) + 8, "Grid");
    w = var(KXL_INSTANCE(label_grid));
    // This rule sets the width for the others in the column. Eight pixels on each side make the
    // 16, so it is 129 - 16 = 113 wide; the second grid rule and the colour panel read it back.
    var(KXL_INSTANCE(separator_grid)) = Rule(self, other, -1, ui(kxl_Script_VyrUI_label_get_x, w),
                                             ui(kxl_Script_VyrUI_label_get_y, w) + ui(kxl_Script_VyrUI_label_get_height, w) + 4,
                                             ui(kxl_Script_VyrUI_panel_get_width, panel) - 16);
    frame.Line(179);
    var(KXL_INSTANCE(checkbox_repeat_hor)) =
        ui(kxl_Script_VyrUI_checkbox_create, -1, ui(kxl_Script_VyrUI_label_get_x, w), ui(kxl_Script_VyrUI_image_get_y, var(KXL_INSTANCE(separator_grid))) + 9);
    box = var(KXL_INSTANCE(checkbox_repeat_hor));
    // The box is ticked before its handler is installed, so setting the starting state cannot run
    // the handler while the rest of the interface is still missing. The vertical box below keeps
    // the same order.
    ui(kxl_Script_VyrUI_checkbox_set_checked, box, 1);
    ui(kxl_Script_VyrUI_checkbox_set_on_checked, box, KXL_SCRIPT_INDEX(callback_check_repeat_hor));
    var(KXL_INSTANCE(label_repeat_hor)) =
        ui(kxl_Script_VyrUI_label_create, -1, ui(kxl_Script_VyrUI_checkbox_get_x, box) + ui(kxl_Script_VyrUI_checkbox_get_width, box) + 7,
           ui(kxl_Script_VyrUI_checkbox_get_y, box) + kxl::Div(ui(kxl_Script_VyrUI_checkbox_get_height, box), 2), "Repeat horizontally.");
    w = var(KXL_INSTANCE(label_repeat_hor));
    ui(kxl_Script_VyrUI_label_set_alignment, w, 0, 1);
    // The label above is aligned to its middle, so adding its full height leaves a gap of half the
    // text plus 1. With text 14 high and its middle at 60, the text ends at 67 and this caption
    // starts at 75.
    var(KXL_INSTANCE(label_x_repeat)) = ui(kxl_Script_VyrUI_label_create, -1, ui(kxl_Script_VyrUI_checkbox_get_x, box),
                                           ui(kxl_Script_VyrUI_label_get_y, w) + ui(kxl_Script_VyrUI_label_get_height, w) + 1, "X-Repeat:");
    w = var(KXL_INSTANCE(label_x_repeat));
    // Two digits allow up to 99 repeats, and the text starts at 1. The box starts 2 pixels above
    // the caption because it is taller than the text.
    var(KXL_INSTANCE(inputbox_x_repeat)) = NumberBox(self, other, -1, ui(kxl_Script_VyrUI_label_get_x, w) + ui(kxl_Script_VyrUI_label_get_width, w) + 5,
                                                     ui(kxl_Script_VyrUI_label_get_y, w) - 2, 50, 19, "1234567890", 2, "1");
    frame.Line(191);
    // The x goes back to the Grid heading, while the y follows the X-Repeat caption. The 13 has to
    // clear the number box, which is taller than that caption and reaches below it.
    var(KXL_INSTANCE(checkbox_repeat_ver)) = ui(kxl_Script_VyrUI_checkbox_create, -1, ui(kxl_Script_VyrUI_label_get_x, var(KXL_INSTANCE(label_grid))),
                                                ui(kxl_Script_VyrUI_label_get_y, w) + ui(kxl_Script_VyrUI_label_get_height, w) + 13);
    box = var(KXL_INSTANCE(checkbox_repeat_ver));
    ui(kxl_Script_VyrUI_checkbox_set_checked, box, 1);
    ui(kxl_Script_VyrUI_checkbox_set_on_checked, box, KXL_SCRIPT_INDEX(callback_check_repeat_ver));
    var(KXL_INSTANCE(label_repeat_ver)) =
        ui(kxl_Script_VyrUI_label_create, -1, ui(kxl_Script_VyrUI_checkbox_get_x, box) + ui(kxl_Script_VyrUI_checkbox_get_width, box) + 7,
           ui(kxl_Script_VyrUI_checkbox_get_y, box) + kxl::Div(ui(kxl_Script_VyrUI_checkbox_get_height, box), 2), "Repeat vertically.");
    w = var(KXL_INSTANCE(label_repeat_ver));
    ui(kxl_Script_VyrUI_label_set_alignment, w, 0, 1);
    var(KXL_INSTANCE(label_y_repeat)) = ui(kxl_Script_VyrUI_label_create, -1, ui(kxl_Script_VyrUI_checkbox_get_x, box),
                                           ui(kxl_Script_VyrUI_label_get_y, w) + ui(kxl_Script_VyrUI_label_get_height, w) + 1, "Y-Repeat:");
    w = var(KXL_INSTANCE(label_y_repeat));
    var(KXL_INSTANCE(inputbox_y_repeat)) = NumberBox(self, other, -1, ui(kxl_Script_VyrUI_label_get_x, w) + ui(kxl_Script_VyrUI_label_get_width, w) + 5,
                                                     ui(kxl_Script_VyrUI_label_get_y, w) - 2, 50, 19, "1234567890", 2, "1");
    frame.Line(203);
    // As with the checkbox above, the gap is counted from the caption and not from the taller box
    // beside it: with text 14 high the box ends 17 below the caption's y and the rule comes at 29.
    var(KXL_INSTANCE(separator_grid2)) = Rule(self, other, -1, ui(kxl_Script_VyrUI_label_get_x, w),
                                              ui(kxl_Script_VyrUI_label_get_y, w) + ui(kxl_Script_VyrUI_label_get_height, w) + 15,
                                              ui(kxl_Script_VyrUI_image_get_width, var(KXL_INSTANCE(separator_grid))));
    var(KXL_INSTANCE(checkbox_grid_lines)) =
        ui(kxl_Script_VyrUI_checkbox_create, -1, ui(kxl_Script_VyrUI_label_get_x, w), ui(kxl_Script_VyrUI_image_get_y, var(KXL_INSTANCE(separator_grid2))) + 10);
    box = var(KXL_INSTANCE(checkbox_grid_lines));
    // Grid lines start switched on. No handler is installed here, unlike for the two repeat boxes.
    ui(kxl_Script_VyrUI_checkbox_set_checked, box, 1);
    var(KXL_INSTANCE(label_grid_lines)) =
        ui(kxl_Script_VyrUI_label_create, -1, ui(kxl_Script_VyrUI_checkbox_get_x, box) + ui(kxl_Script_VyrUI_checkbox_get_width, box) + 7,
           ui(kxl_Script_VyrUI_checkbox_get_y, box) + kxl::Div(ui(kxl_Script_VyrUI_checkbox_get_height, box), 2), "Show grid-lines.");
    ui(kxl_Script_VyrUI_label_set_alignment, var(KXL_INSTANCE(label_grid_lines)), 0, 1);
    frame.Line(213);
    // Left as created, with no call to tick it, in contrast to the three checkboxes above. It
    // takes its x and y from the grid-lines box.
    var(KXL_INSTANCE(checkbox_pixel_grid)) = ui(kxl_Script_VyrUI_checkbox_create, -1, ui(kxl_Script_VyrUI_checkbox_get_x, box),
                                                ui(kxl_Script_VyrUI_checkbox_get_y, box) + ui(kxl_Script_VyrUI_checkbox_get_height, box) + 5);
    box = var(KXL_INSTANCE(checkbox_pixel_grid));
    var(KXL_INSTANCE(label_pixel_grid)) =
        ui(kxl_Script_VyrUI_label_create, -1, ui(kxl_Script_VyrUI_checkbox_get_x, box) + ui(kxl_Script_VyrUI_checkbox_get_width, box) + 7,
           ui(kxl_Script_VyrUI_checkbox_get_y, box) + kxl::Div(ui(kxl_Script_VyrUI_checkbox_get_height, box), 2), "Show pixel-grid.");
    ui(kxl_Script_VyrUI_label_set_alignment, var(KXL_INSTANCE(label_pixel_grid)), 0, 1);

    frame.Line(221);
    // Has to come last: the colour panel reads the options column and the grid rule, and gives tab
    // numbers to the two repeat boxes, all of which are made above.
    ColourPanel(self, other);
    return kxl::Return(result, 0);
}
