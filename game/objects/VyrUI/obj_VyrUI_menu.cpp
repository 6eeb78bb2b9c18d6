// The pop-up menu: its defaults, the measuring of its columns while it is open, its end, and the drawing run that
// lays it out, draws it, follows the mouse, chooses items and closes it.
#include "../../scripts/VyrUI/VyrUI_widget.h"
#include "../../scripts/VyrUI/VyrUI_window.h"
#include <cmath>

// Turns a list of entry maps into a pop-up menu that can spread over several pages side by side.
// The Step event measures the columns in the menu's own font, and user event 0 reads those widths,
// so a menu needs a Step while open before its pages have a width. User event 0 walks the list
// twice: once to settle the corner and the page heights, then again with the settled corner to
// draw and to test the mouse. VYRUI_MENU_OPEN holds the id of the open menu or -1, and
// VYRUI_MENU_CAN_CLOSE holds back choosing and closing until a first drawing is done. Strips and
// menus meet through the global capture and the menustrip variable.
static kxl::Value Map(CInstance* self, CInstance* other, const kxl::Value& map, const char* key) {
    return kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), map, key);
}

KXL_EVENT(obj_VyrUI_menu, Create, 0) {
    frame.Line(1);
    // The instance owns this list and the maps in it, as well as page_height below; the Destroy
    // event is what releases them.
    kxl::Var(self, KXL_INSTANCE(item_list)) = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Var(self, KXL_INSTANCE(item_id_counter)) = 0;
    kxl::Var(self, KXL_INSTANCE(page_width)) = 0;
    kxl::Var(self, KXL_INSTANCE(page_height)) = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Var(self, KXL_INSTANCE(shortcut_width)) = 0;
    kxl::Var(self, KXL_INSTANCE(sprite_menu)) = KXL_SPRITE(spr_VyrUI_menu);
    kxl::Var(self, KXL_INSTANCE(sprite_button)) = KXL_SPRITE(spr_VyrUI_menu_button);
    kxl::Var(self, KXL_INSTANCE(sprite_separator)) = KXL_SPRITE(spr_VyrUI_menu_separator);
    kxl::Var(self, KXL_INSTANCE(font)) = KXL_FONT(fnt_VyrUI_ss_8);
    kxl::Var(self, KXL_INSTANCE(font_color_enabled)) = 0;
    kxl::Var(self, KXL_INSTANCE(font_color_disabled)) = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), 135, 135, 135);
    kxl::Var(self, KXL_INSTANCE(item_spacing)) = 10;
    // -1 stands for no strip: the code below tests for 0 or more before using it as an instance.
    kxl::Var(self, KXL_INSTANCE(menustrip)) = -1;
    kxl::Var(self, KXL_INSTANCE(last_selected)) = -1;
    kxl::Var(self, KXL_INSTANCE(last_selected_index)) = -1;
}

// Frees the entries and both lists. A menu that ends while it is the open one leaves no open menu behind.
KXL_EVENT(obj_VyrUI_menu, Destroy, 0) {
    frame.Line(1);
    kxl::Value list = kxl::Var(self, KXL_INSTANCE(item_list));
    // The maps go first, while the list can still be read: destroying a list does not free maps
    // that were merely added to it by index.
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1)
        kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i));
    frame.Line(3);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), list);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), kxl::Var(self, KXL_INSTANCE(page_height)));
    frame.Line(5);
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), kxl::Builtin(self, KXL_BUILTIN_VAR(id))))
        kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = -1;
}

// While open: the width of the name column (icon, name and spacing) and of the shortcut column.
KXL_EVENT(obj_VyrUI_menu, Step, 0) {
    frame.Line(1);
    if (kxl::Ne(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), kxl::Builtin(self, KXL_BUILTIN_VAR(id)))) return;
    frame.Line(2);
    // These are references, so the assignments below write straight into the instance variables
    // that user event 0 adds up to the page width.
    kxl::Ref pageWidth = kxl::Var(self, KXL_INSTANCE(page_width)), shortcutWidth = kxl::Var(self, KXL_INSTANCE(shortcut_width));
    kxl::Ref spacing = kxl::Var(self, KXL_INSTANCE(item_spacing));
    // Both widths start again from 0 on each step, so the columns shrink as well as grow when the
    // entries change.
    pageWidth = kxl::Value(0);
    // string_width measures with the current font, so the font has to be set before the loop.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    shortcutWidth = kxl::Value(0);
    frame.Line(5);
    kxl::Value list = kxl::Var(self, KXL_INSTANCE(item_list));
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1) {
        kxl::Value map = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
        if (kxl::Ne(Map(self, other, map, "type"), "item")) continue;
        frame.Line(8);
        // One spacing on each side of the name, and one more after an icon. With spacing 10, a
        // name 60 wide and an icon 16 wide, the row needs 60 + 20 + 16 + 10 = 106. The widest row
        // decides the column.
        kxl::Value width = kxl::Call(self, other, KXL_BUILTIN(string_width), Map(self, other, map, "name")) + 2 * spacing;
        kxl::Value icon = Map(self, other, map, "icon");
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), icon)))
            width += kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), icon) + spacing;
        if (kxl::Gt(width, pageWidth)) pageWidth = width;
        frame.Line(13);
        kxl::Value shortcut = Map(self, other, map, "shortcut");
        // Items without a shortcut are left out, so a menu with no shortcuts has a second column
        // of width 0. The two leading spaces keep the longest shortcut clear of the names.
        if (kxl::Ne(shortcut, "")) {
            kxl::Value sw = kxl::Call(self, other, KXL_BUILTIN(string_width), kxl::Value("  ") + shortcut);
            if (kxl::Gt(sw, shortcutWidth)) shortcutWidth = sw;
        }
    }
}

// Room end.
KXL_EVENT(obj_VyrUI_menu, Other, 5) {
    frame.Line(1);
    // Leaving a room does not by itself run the Destroy event, so the menu destroys itself here to
    // have its lists and maps freed.
    kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
}

// A nine-slice skin over (x, y, w, h) with corners of cw x ch.
static void NineSlice(CInstance* self, CInstance* other, const kxl::Value& sprite, const kxl::Value& x, const kxl::Value& y,
                      const kxl::Value& w, const kxl::Value& h, const kxl::Value& cw, const kxl::Value& ch) {
    // Subimages 0 to 7 run clockwise from the top left corner, corners even and edges odd, and 8
    // is the middle. Corners keep their size and the rest is stretched: with w 100 and cw 8 the
    // top edge is 100 - 16 = 84 wide. The area should be at least two corners wide and high.
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, 0, x, y);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, 2, x + w - cw, y);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, 4, x + w - cw, y + h - ch);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, 6, x, y + h - ch);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, 1, x + cw, y, w - 2 * cw, ch);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, 3, x + w - cw, y + ch, cw, h - 2 * ch);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, 5, x + cw, y + h - ch, w - 2 * cw, ch);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, 7, x, y + ch, cw, h - 2 * ch);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, 8, x + cw, y + ch, w - 2 * cw, h - 2 * ch);
}

// Returns a menu strip to rest: no capture, no menu open from it, clicks taken again.
static void StripToRest(CInstance* self, CInstance* other, const kxl::Value& strip) {
    // Inside this block self is the strip, so menu_opened and can_click are the strip's variables,
    // not the menu's.
    KXL_WITH(strip) {
        kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
        kxl::Var(self, KXL_INSTANCE(menu_opened)) = 0;
        kxl::Var(self, KXL_INSTANCE(can_click)) = 1;
    }
}

// The holder of the capture, when it is a live menu strip; else -1.
static kxl::Value StripHoldingCapture(CInstance* self, CInstance* other) {
    kxl::Value holder = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    // The order matters: object_index is read only once the holder is known to be a live instance.
    // The comparison is with the exact object, so an instance of a child object does not count as
    // a strip.
    if (kxl::Ge(holder, 0) && VyrUI_WidgetExists(self, other, holder) &&
        kxl::Eq(kxl::GetBuiltin(self, other, holder, KXL_BUILTIN_VAR(object_index)), KXL_OBJECT(obj_VyrUI_menustrip)))
        return holder;
    return -1;
}

// User event 0, for the open menu, straight into the GUI layer.
KXL_EVENT(obj_VyrUI_menu, Other, 10) {
    // Kept in a local because an item's action may destroy this instance, and the check after the
    // action still needs the id.
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    // Set up.
    frame.Line(1);
    kxl::Value gw = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_width));
    kxl::Value gh = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_height));
    kxl::Value spriteMenu = kxl::Var(self, KXL_INSTANCE(sprite_menu));
    kxl::Value spriteButton = kxl::Var(self, KXL_INSTANCE(sprite_button));
    kxl::Value spriteSeparator = kxl::Var(self, KXL_INSTANCE(sprite_separator));
    kxl::Value mw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), spriteMenu);
    kxl::Value mh = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), spriteMenu);
    kxl::Value bw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), spriteButton);
    kxl::Value bh = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), spriteButton);
    kxl::Value sh = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), spriteSeparator);
    frame.Line(11);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    kxl::Call(self, other, KXL_BUILTIN(draw_set_valign), 1);
    kxl::Value sp = kxl::Var(self, KXL_INSTANCE(item_spacing));
    kxl::Value half = kxl::Div(sp, 2);
    kxl::Value line = kxl::Call(self, other, KXL_BUILTIN(string_height), "|");
    kxl::Value pw = kxl::Var(self, KXL_INSTANCE(page_width)) + kxl::Var(self, KXL_INSTANCE(shortcut_width));
    kxl::Value list = kxl::Var(self, KXL_INSTANCE(item_list));
    kxl::Value heights = kxl::Var(self, KXL_INSTANCE(page_height));
    // Any type other than "item" gets the separator's height here, so both loops must skip unknown
    // types themselves, or those would take up room.
    auto rowHeight = [&](const kxl::Value& type) { return (kxl::Eq(type, "item") ? line : sh) + sp; };
    auto isEntry = [&](const kxl::Value& type) { return kxl::Eq(type, "item") || kxl::Eq(type, "separator"); };

    // Layout: slide left and up to stay inside the GUI, and break into pages where the GUI's bottom is reached.
    frame.Line(20);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_clear), heights);
    kxl::Value p = 0;
    // A corner so far off that whole pixels no longer count (or NaN) starts from the nearest limit.
    kxl::Value x = VyrUI_WindowEdge(kxl::Builtin(self, KXL_BUILTIN_VAR(x)), gw);
    kxl::Value y = VyrUI_WindowEdge(kxl::Builtin(self, KXL_BUILTIN_VAR(y)), gh);
    // cx and cy are the top left of the next row: cx stays a whole number of page widths right of
    // x, and each page's rows begin one spacing below y.
    kxl::Value cx = x, cy = y + sp;
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1) {
        frame.Line(23);
        // The first page is added only when there is an entry, so an empty list gives no pages at
        // all and no background.
        if (kxl::Eq(i, 0)) kxl::Call(self, other, KXL_BUILTIN(ds_list_add), heights, 0);
        kxl::Value type = Map(self, other, kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i), "type");
        if (!isEntry(type)) continue;
        kxl::Value e = rowHeight(type);
        // Slide left and up a whole pixel at a time, in closed form: n pixels, until the page ends left of the
        // GUI's right edge or x is down to the spacing (and likewise up).
        frame.Line(27);
        kxl::Value x0 = x, cx0 = cx, y0 = y, cy0 = cy;
        // floor + 1 is the first whole shift that brings the right edge below gw, and ceil the
        // first that brings x down to the spacing; the smaller one wins. With x = cx = 700, pw
        // 150, gw 800 and spacing 10 that is min(51, 690) = 51, so x becomes 649 and the page ends
        // at 799.
        double n = VyrUI_FirstStop(std::min(std::floor((cx0 + pw - gw).Real()) + 1, std::ceil((x0 - sp).Real())), 0,
                                   [&](double k) { return kxl::Ge(cx0 + pw - k, gw) && kxl::Gt(x0 - k, sp); });
        x = x0 - n;
        cx = cx0 - n;
        // The same for the bottom, with a limit one spacing above the GUI's edge. With gh 600,
        // spacing 10, cy 570 and e 24, the row ends at 594 against a limit of 590, so n is 5 and
        // it then ends at 589. y and cy move together, which leaves the heights already stored
        // valid.
        n = VyrUI_FirstStop(std::min(std::floor((cy0 + e - (gh - sp)).Real()) + 1, std::ceil((y0 - sp).Real())), 0,
                            [&](double k) { return kxl::Ge(cy0 + e - k, gh - sp) && kxl::Gt(y0 - k, sp); });
        y = y0 - n;
        cy = cy0 - n;
        frame.Line(35);
        // Overwritten by each row, so the last row on a page sets its height. With spacing 10 and
        // rows of 24 it goes 34, then 58.
        kxl::Call(self, other, KXL_BUILTIN(ds_list_set), heights, p, cy + e - y);
        // Reached only when sliding up could not make enough room, so y is already down to the
        // spacing and stays put from here on. The current row keeps its place on this page and the
        // next one starts a new page. If it was the last row, the new page keeps height 0 and is
        // skipped when drawing.
        if (kxl::Ge(cy + e, gh - sp)) {
            p += 1;
            kxl::Call(self, other, KXL_BUILTIN(ds_list_add), heights, 0);
            cy = y + sp;
            cx = cx + pw;
        } else {
            cy = cy + e;
        }
    }
    // The settled corner is stored back, so the next run starts from it rather than from the place
    // first asked for.
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(x), x);
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(y), y);

    // The pages' backgrounds; the mouse over any of them.
    frame.Line(45);
    // Starts at the number of pages and loses one for each page that is empty or not under the
    // mouse. What is left is the number of pages under it: with 3 pages and the mouse on one, 3 -
    // 2 = 1.
    kxl::Value over = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), heights);
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), heights)); i += 1) {
        kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), heights, i);
        if (kxl::Gt(h, 0)) {
            NineSlice(self, other, spriteMenu, x + i * pw, y, pw, h, mw, mh);
            if (!VyrUI_MouseIn(self, other, x + i * pw, y, pw, h)) over -= 1;
        } else {
            over -= 1;
        }
    }
    frame.Line(54);
    // This event only ever raises the flag; it does not lower it when the mouse is elsewhere.
    if (kxl::Gt(over, 0)) kxl::Global(KXL_GLOBAL(VYRUI_MENU_MOUSE_OVER)) = 1;

    // The entries: the highlight and the choice of the enabled item under the mouse, icons, names, shortcuts.
    frame.Line(57);
    // Repeats the layout walk from the settled corner. The row heights and the page break test
    // must stay the same as in the layout loop, or rows would leave the backgrounds drawn for
    // them.
    cx = x;
    cy = y + sp;
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1) {
        kxl::Value map = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
        kxl::Value type = Map(self, other, map, "type");
        if (kxl::Eq(type, "item")) {
            frame.Line(61);
            kxl::Value colour = kxl::Var(self, KXL_INSTANCE(font_color_enabled));
            bool enabled = kxl::Truth(Map(self, other, map, "enabled"));
            // Read before the action can run, so the rest of this row is drawn without touching
            // the map again.
            kxl::Value icon = Map(self, other, map, "icon"), iconSub = Map(self, other, map, "icon_sub");
            kxl::Value name = Map(self, other, map, "name"), shortcut = Map(self, other, map, "shortcut");
            if (enabled) {
                if (VyrUI_MouseIn(self, other, cx + half, cy - half, pw - sp, line + sp)) {
                    frame.Line(66);
                    NineSlice(self, other, spriteButton, cx + half, cy - half, pw - sp, line + sp, bw, bh);
                    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_released), 1)) &&
                        kxl::AndOperand(kxl::Global(KXL_GLOBAL(VYRUI_MENU_CAN_CLOSE)))) {
                        // The choice: recorded, its action run, the menu closed and its strip returned to rest.
                        frame.Line(70);
                        // Recorded before the action runs, so the action can already read which
                        // item was chosen. last_selected is the entry's own id,
                        // last_selected_index its position in the list.
                        kxl::Var(self, KXL_INSTANCE(last_selected)) = Map(self, other, map, "id");
                        kxl::Var(self, KXL_INSTANCE(last_selected_index)) = i;
                        frame.Line(72);
                        kxl::Value action = Map(self, other, map, "action");
                        // An item without an existing script still counts as chosen and closes the
                        // menu.
                        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), action)))
                            VyrUI_RunCallback(self, other, action, Map(self, other, map, "action_obj"));
                        // An action that ended the menu ends its drawing too.
                        if (!VyrUI_WidgetExists(self, other, id)) return;
                        frame.Line(75);
                        kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = -1;
                        frame.Line(76);
                        kxl::Value strip = kxl::Var(self, KXL_INSTANCE(menustrip));
                        // A menu that knows its strip returns that one to rest; otherwise the
                        // strip holding the capture, if there is one, is used. The row and those
                        // after it are still drawn in this run.
                        if (kxl::Ge(strip, 0)) {
                            StripToRest(self, other, strip);
                            kxl::Var(self, KXL_INSTANCE(menustrip)) = -1;
                        } else {
                            kxl::Value holder = StripHoldingCapture(self, other);
                            if (kxl::Ge(holder, 0)) StripToRest(self, other, holder);
                        }
                    }
                }
            } else {
                colour = kxl::Var(self, KXL_INSTANCE(font_color_disabled));
            }
            frame.Line(88);
            kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), colour);
            kxl::Value t = 0;
            if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), icon))) {
                t = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), icon) + sp;
                // A sprite is drawn from its origin, so the offsets are added to place its left
                // edge at cx + sp and centre it on cy + half. With cy 100, spacing 10 and an icon
                // 16 high, its top is at 97. A disabled item's icon is half transparent.
                kxl::Call(self, other, KXL_BUILTIN(draw_sprite_ext), icon, iconSub,
                          cx + sp + kxl::Call(self, other, KXL_BUILTIN(sprite_get_xoffset), icon),
                          cy + half - kxl::Div(kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), icon), 2) +
                              kxl::Call(self, other, KXL_BUILTIN(sprite_get_yoffset), icon),
                          1, 1, 0, 0xFFFFFF, enabled ? 1 : 0.5);
            }
            frame.Line(97);
            kxl::Call(self, other, KXL_BUILTIN(draw_set_halign), 0);
            kxl::Call(self, other, KXL_BUILTIN(draw_text), cx + sp + t, cy + half, name);
            kxl::Call(self, other, KXL_BUILTIN(draw_set_halign), 2);
            // Right aligned against the page's inner edge, so the shortcuts line up at their ends
            // whatever their length.
            kxl::Call(self, other, KXL_BUILTIN(draw_text), cx + pw - sp, cy + half, shortcut);
        } else if (kxl::Eq(type, "separator")) {
            frame.Line(103);
            kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), spriteSeparator, 0, cx + sp, cy - kxl::Div(sh, 2), pw - 2 * sp, sh);
        } else {
            continue;
        }
        // The next row, or the top of the next page.
        frame.Line(108);
        // The same test as in the layout: the row just drawn stays on its page, and only the next
        // one moves over.
        if (kxl::Ge(cy + rowHeight(type) , gh - sp)) {
            cy = y + sp;
            cx = cx + pw;
        } else {
            cy = cy + rowHeight(type);
        }
    }

    // A press or release outside every page closes the armed menu.
    frame.Line(116);
    bool click = kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1)) ||
                 kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_released), 1));
    // A choice made above has already set VYRUI_MENU_OPEN to -1, so the same release is not
    // handled a second time here. With an empty list over is 0, and any click closes the menu once
    // it is armed.
    if (click && kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), id) &&
        kxl::AndOperand(kxl::Global(KXL_GLOBAL(VYRUI_MENU_CAN_CLOSE))) && kxl::Le(over, 0)) {
        frame.Line(119);
        kxl::Value holder = StripHoldingCapture(self, other);
        // Must come before menustrip is reset below: the capture's holder is returned to rest only
        // when this menu has no strip of its own.
        if (kxl::Lt(kxl::Var(self, KXL_INSTANCE(menustrip)), 0) && kxl::Ge(holder, 0)) StripToRest(self, other, holder);
        frame.Line(121);
        kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = -1;
        kxl::Var(self, KXL_INSTANCE(menustrip)) = -1;
        return;
    }

    // Armed at the end of its first drawing.
    frame.Line(126);
    // Comes last on purpose: the tests above have then already seen the flag unset, so a click
    // that falls in the same run as the first drawing neither chooses an item nor closes the menu.
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), id) && !kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_MENU_CAN_CLOSE))))
        kxl::Global(KXL_GLOBAL(VYRUI_MENU_CAN_CLOSE)) = 1;
}
