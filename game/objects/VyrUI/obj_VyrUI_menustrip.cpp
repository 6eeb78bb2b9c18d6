// The menu strip: its defaults, its step (hover, press and release, opening and switching menus), its drawing and
// its end.
#include "../../scripts/VyrUI/VyrUI_widget.h"

KXL_EVENT(obj_VyrUI_menustrip, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(length)) = 320;
    kxl::Var(self, KXL_INSTANCE(sprite_menustrip)) = KXL_SPRITE(spr_VyrUI_menustrip);
    kxl::Var(self, KXL_INSTANCE(sprite_button)) = KXL_SPRITE(spr_VyrUI_menustrip_button);
    kxl::Var(self, KXL_INSTANCE(font)) = KXL_FONT(fnt_VyrUI_ss_8);
    kxl::Var(self, KXL_INSTANCE(font_color_enabled)) = 0;
    kxl::Var(self, KXL_INSTANCE(font_color_disabled)) = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), 135, 135, 135);
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(button_id_counter)) = 0;
    kxl::Var(self, KXL_INSTANCE(button_list)) = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Var(self, KXL_INSTANCE(button_spacing)) = 12;
    kxl::Var(self, KXL_INSTANCE(button_hover)) = -1;
    kxl::Var(self, KXL_INSTANCE(menu_opened)) = 0;
    kxl::Var(self, KXL_INSTANCE(can_click)) = 1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
    // The strip's last step run in full made its font current (it does while the pointer is over the strip and
    // nobody holds the capture): a step left out at rest makes it current all the same.
    kxl::Var(self, KXL_INSTANCE(font_made_current)) = 0;
}

// Frees the buttons; their menus stay. A strip that ends holding the capture gives it up.
KXL_EVENT(obj_VyrUI_menustrip, Destroy, 0) {
    frame.Line(1);
    kxl::Value list = kxl::Var(self, KXL_INSTANCE(button_list));
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1)
        kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i));
    frame.Line(3);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), list);
    frame.Line(4);
    VyrUI_WidgetReleaseClaims(self, other, kxl::Builtin(self, KXL_BUILTIN_VAR(id)));
}

// Room end.
KXL_EVENT(obj_VyrUI_menustrip, Other, 5) {
    frame.Line(1);
    kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
}

// Clears the highlight.
static void Unhover(CInstance* self, CInstance* other) {
    kxl::Ref hover = kxl::Var(self, KXL_INSTANCE(button_hover));
    if (kxl::Ge(hover, 0)) {
        hover = kxl::Value(-1);
        VyrUI_WidgetRedraw(self, other);
    }
}

// Gives the capture up when the strip holds it, with no menu open from it.
static void Deactivate(CInstance* self, CInstance* other, const kxl::Value& id) {
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), id)) {
        kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
        kxl::Var(self, KXL_INSTANCE(menu_opened)) = 0;
        kxl::Var(self, KXL_INSTANCE(can_click)) = 1;
    }
}

KXL_EVENT(obj_VyrUI_menustrip, Step, 0) {
    // At rest, and no menu open from the strip: nothing to hover, press or release; what its step leaves behind,
    // its font made current, it leaves all the same.
    VyrUI_RestWatch rest(self);
    if (rest.AtRest() && VyrUI_Off(kxl::Var(self, KXL_INSTANCE(menu_opened)))) {
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(font_made_current))))
            kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
        return;
    }
    kxl::Var(self, KXL_INSTANCE(font_made_current)) = 0;
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    bool released = kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_released), 1));
    // A capture whose holder has ended is given up before anything looks at it.
    VyrUI_CaptureFree(self, other);
    // Hidden, or in a container not shown: the capture is given up.
    frame.Line(1);
    if (!(kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis))) && VyrUI_WidgetContainerShown(self, other))) {
        frame.Line(2);
        if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), id)) {
            kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
            Unhover(self, other);
        }
        return;
    }

    // Under the mouse, unless a window drag, a window's title button or another window's focus has the pointer;
    // an open menu does not block the strip. When blocked the strip is deactivated.
    frame.Line(10);
    kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, KXL_INSTANCE(sprite_menustrip)));
    bool over = false;
    kxl::Value sx, sy;
    if (VyrUI_WidgetBlocked(self, other, false))
        Deactivate(self, other, id);
    else
        over = VyrUI_WidgetHit(self, other, kxl::Var(self, KXL_INSTANCE(length)), h, &sx, &sy);

    // Another menu on show (not one of this strip's): only clean up.
    frame.Line(18);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(menu_opened))) && kxl::Ge(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0)) {
        if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), id)) {
            Deactivate(self, other, id);
            Unhover(self, other);
        }
        return;
    }

    // The button under the mouse: press, release, highlight, and the menu it opens.
    frame.Line(26);
    bool hit = false;
    if (over && VyrUI_CaptureFreeOrOwn(self, other, id)) {
        kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
        kxl::Var(self, KXL_INSTANCE(font_made_current)) = 1;
        kxl::Value spacing = kxl::Var(self, KXL_INSTANCE(button_spacing));
        kxl::Value s2 = kxl::Div(spacing, 2);
        kxl::Value o = s2;
        kxl::Value list = kxl::Var(self, KXL_INSTANCE(button_list));
        for (kxl::Value i = 0; !hit && kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1) {
            frame.Line(33);
            kxl::Value map = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
            kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(string_width), kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), map, "name"));
            kxl::Value bx = sx + o - s2;
            if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), map, "enabled")) &&
                VyrUI_MouseIn(self, other, bx, sy, w + spacing, h)) {
                frame.Line(38);
                if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(can_click)))) {
                    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(menu_opened))) && released) {
                        VyrUI_CaptureRelease(self, other, id);
                        kxl::Var(self, KXL_INSTANCE(menu_opened)) = 0;
                        VyrUI_WidgetRedraw(self, other);
                    } else if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(menu_opened))) &&
                               kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1))) {
                        kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = id;
                        kxl::Var(self, KXL_INSTANCE(menu_opened)) = 1;
                        kxl::Var(self, KXL_INSTANCE(can_click)) = 0;
                        VyrUI_WidgetRedraw(self, other);
                    }
                }
                frame.Line(50);
                kxl::Value button = kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), map, "id");
                if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(button_hover)), button)) {
                    kxl::Var(self, KXL_INSTANCE(button_hover)) = button;
                    VyrUI_WidgetRedraw(self, other);
                }
                frame.Line(55);
                if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(menu_opened)))) {
                    kxl::Value menu = kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), map, "menu");
                    if (kxl::Ge(menu, 0)) {
                        kxl::Script(self, other, kxl_Script_VyrUI_menu_open, menu, bx, sy + h);
                        kxl::Set(self, other, menu, KXL_INSTANCE(menustrip), id);
                    } else {
                        kxl::Value open = kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN));
                        if (kxl::Ge(open, 0)) kxl::Set(self, other, open, KXL_INSTANCE(menustrip), -1);
                        kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = -1;
                    }
                }
                hit = true;
            } else {
                o += w + spacing;
            }
        }
        frame.Line(70);
        if (!hit) Unhover(self, other);
    } else {
        Unhover(self, other);
    }

    // The release after the press that opened a menu lets the strip take clicks again.
    frame.Line(75);
    if (released && !kxl::Truth(kxl::Var(self, KXL_INSTANCE(can_click)))) kxl::Var(self, KXL_INSTANCE(can_click)) = 1;
    // A release over neither an enabled button of the strip nor its menu deactivates it: the strip's empty end
    // and its disabled buttons count as elsewhere (the open menu closed on the press there, and a strip left
    // holding the capture would keep the editor's keys from it).
    frame.Line(77);
    if (!hit && released && kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), id) &&
        kxl::Truth(kxl::Var(self, KXL_INSTANCE(menu_opened))) && !kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_MENU_MOUSE_OVER)))) {
        kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
        kxl::Var(self, KXL_INSTANCE(menu_opened)) = 0;
        kxl::Var(self, KXL_INSTANCE(can_click)) = 1;
    }
}

// User event 0: the background, then each caption centred in its slot, the highlight behind the hovered one.
KXL_EVENT(obj_VyrUI_menustrip, Other, 10) {
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    kxl::Value dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
    kxl::Value sprite = kxl::Var(self, KXL_INSTANCE(sprite_menustrip)), spriteButton = kxl::Var(self, KXL_INSTANCE(sprite_button));
    frame.Line(3);
    kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), sprite);
    kxl::Value bw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), spriteButton);
    kxl::Value bh = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), spriteButton);
    frame.Line(6);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, 0, dx, dy, kxl::Var(self, KXL_INSTANCE(length)), h);
    frame.Line(7);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    kxl::Call(self, other, KXL_BUILTIN(draw_set_halign), 1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_valign), 1);
    frame.Line(10);
    kxl::Value spacing = kxl::Var(self, KXL_INSTANCE(button_spacing));
    kxl::Value s2 = kxl::Div(spacing, 2);
    kxl::Value o = s2;
    kxl::Value list = kxl::Var(self, KXL_INSTANCE(button_list));
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1) {
        frame.Line(14);
        kxl::Value map = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
        kxl::Value name = kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), map, "name");
        kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(string_width), name);
        kxl::Value colour = kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), map, "enabled"))
                                ? kxl::Var(self, KXL_INSTANCE(font_color_enabled))
                                : kxl::Var(self, KXL_INSTANCE(font_color_disabled));
        frame.Line(19);
        if (kxl::Eq(kxl::Var(self, KXL_INSTANCE(button_hover)), kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), map, "id"))) {
            double b = kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), kxl::Builtin(self, KXL_BUILTIN_VAR(id))) ? 3 : 0;
            kxl::Value left = dx + o - s2;
            kxl::Call(self, other, KXL_BUILTIN(draw_sprite), spriteButton, b, left, dy);
            kxl::Call(self, other, KXL_BUILTIN(draw_sprite), spriteButton, b + 2, dx + o + w - bw + s2, dy);
            kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), spriteButton, b + 1, left + bw, dy, w + spacing - 2 * bw, bh);
        }
        frame.Line(26);
        kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), colour);
        kxl::Call(self, other, KXL_BUILTIN(draw_text), dx + o + kxl::Div(w, 2), dy + kxl::Div(h, 2), name);
        o += w + spacing;
    }
}
