// The tab control: its defaults, what it frees, its step (hovering a tab, choosing one with the left button) and
// its drawing (the body and the strip of tabs).
#include "../../scripts/VyrUI/VyrUI_widget.h"

// Runs a row of tabs above a body, where choosing a tab hides one page frame and shows another.
// Each tab is a map with an id, a name and a frame, kept in tab_list in the order of the strip.
// The step walks this list to find the tab under the mouse, and user event 0 walks it again to
// draw, both adding up TabWidth from the left. The selected and the hovered tab are remembered by
// id and not by list position, with -1 for none. Since the widths are measured in the current
// font, the control's font has to be set before either walk.
KXL_EVENT(obj_VyrUI_tabcontrol, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(width)) = 320;
    kxl::Var(self, KXL_INSTANCE(height)) = 320;
    kxl::Var(self, KXL_INSTANCE(sprite_tabcontrol)) = KXL_SPRITE(spr_VyrUI_tabcontrol);
    kxl::Var(self, KXL_INSTANCE(sprite_tabcontrol_tab)) = KXL_SPRITE(spr_VyrUI_tabcontrol_tab);
    kxl::Var(self, KXL_INSTANCE(sprite_tabcontrol_tab_selected)) = KXL_SPRITE(spr_VyrUI_tabcontrol_tab_selected);
    // Owned by this instance: the list and the maps in it last until the Destroy event frees them.
    kxl::Var(self, KXL_INSTANCE(tab_list)) = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Var(self, KXL_INSTANCE(tab_id_counter)) = 0;
    // Both hold a tab's id; the tests for 0 or more in the step rely on ids not being negative.
    kxl::Var(self, KXL_INSTANCE(tab_selected)) = -1;
    kxl::Var(self, KXL_INSTANCE(tab_mouse_over)) = -1;
    kxl::Var(self, KXL_INSTANCE(font)) = KXL_FONT(fnt_VyrUI_ss_8);
    kxl::Var(self, KXL_INSTANCE(font_color)) = 0;
    // Added on both sides of a name, so it counts twice in the width of a tab.
    kxl::Var(self, KXL_INSTANCE(text_spacing)) = 8;
    kxl::Var(self, KXL_INSTANCE(cutoff)) = 2;
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
}

// Frees the tab records and their list (the tab frames end by their own ways), and whatever claim still names
// the control.
KXL_EVENT(obj_VyrUI_tabcontrol, Destroy, 0) {
    frame.Line(1);
    kxl::Ref list = kxl::Var(self, KXL_INSTANCE(tab_list));
    // The maps go before the list: the list holds only their handles, and destroying it first
    // would leave no way to reach them.
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1)
        kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i));
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), list);
    VyrUI_WidgetReleaseClaims(self, other, kxl::Builtin(self, KXL_BUILTIN_VAR(id)));
}

KXL_EVENT(obj_VyrUI_tabcontrol, Other, 5) {
    frame.Line(1);
    // Room end. Leaving a room does not run the Destroy event by itself, and data structures
    // outlive the room, so the instance is destroyed explicitly to free them.
    kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
}

// The width of a tab: its name in the control's font (the current one) and the spacing on each side.
static kxl::Value TabWidth(CInstance* self, CInstance* other, const kxl::Value& tab) {
    // The font must be set by the caller, as string_width measures in the current one. A name 40
    // pixels wide with a spacing of 8 gives 40 + 16 = 56.
    return kxl::Call(self, other, KXL_BUILTIN(string_width), kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), tab, "name")) +
           2 * kxl::Var(self, KXL_INSTANCE(text_spacing));
}

KXL_EVENT(obj_VyrUI_tabcontrol, Step, 0) {
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    VyrUI_CaptureFree(self, other);
    kxl::Ref cur = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    // References to the instance's variables: assigning to them further down changes the control
    // itself.
    kxl::Ref over = kxl::Var(self, KXL_INSTANCE(tab_mouse_over)), selected = kxl::Var(self, KXL_INSTANCE(tab_selected));
    auto redraw = [&] { VyrUI_WidgetRedraw(self, other); };

    // Hidden, or in a container that is not shown: only the capture is given back.
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis))) || !VyrUI_WidgetContainerShown(self, other)) {
        VyrUI_CaptureRelease(self, other, id);
        return;
    }
    frame.Line(3);
    kxl::Value ax, ay;
    // The hit test is skipped when the control is blocked. ax and ay are read only in the branch
    // that needs inside to be true, so they are never used without it.
    bool inside = !VyrUI_WidgetBlocked(self, other, true) &&
                  VyrUI_WidgetHit(self, other, kxl::Var(self, KXL_INSTANCE(width)), kxl::Var(self, KXL_INSTANCE(height)), &ax, &ay);
    if (inside && VyrUI_CaptureFreeOrOwn(self, other, id)) {
        // The tab under the mouse: never the selected one.
        frame.Line(4);
        // Needed before the first TabWidth, since another widget may have left a different font
        // current.
        kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
        kxl::Value th = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, KXL_INSTANCE(sprite_tabcontrol_tab)));
        kxl::Value tsh = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, KXL_INSTANCE(sprite_tabcontrol_tab_selected)));
        kxl::Value list = kxl::Var(self, KXL_INSTANCE(tab_list));
        bool hovering = false;
        // The left edge of the tab being looked at, relative to the control. Tabs 56 and 40 wide
        // put the third at 96.
        kxl::Value offset = 0;
        for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1) {
            kxl::Value tab = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
            kxl::Value tabId = kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), tab, "id");
            kxl::Value w = TabWidth(self, other, tab);
            // Tabs stand on the lower edge of the strip: with selected tabs 24 high and others 20,
            // an unselected one starts 24 - 20 = 4 pixels lower. The selected tab fails the first
            // test, but its width is still added to the offset below, so the tabs after it keep
            // their places.
            if (kxl::Ne(tabId, selected) && VyrUI_MouseIn(self, other, ax + offset, ay + tsh - th, w, th)) {
                frame.Line(6);
                hovering = true;
                // Redraws only when the mouse moves on to a different tab, not in each step it
                // rests on one.
                if (kxl::Ne(over, tabId)) {
                    over = tabId;
                    redraw();
                }
                if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1))) {
                    // Chosen: the old page hidden, this one shown.
                    cur = id;
                    // With -1 there is no page to hide.
                    if (kxl::Ge(selected, 0)) {
                        // selected is an id, so the list has to be searched for its map. If no tab
                        // has that id any more, nothing is hidden and the new page is shown all
                        // the same.
                        for (kxl::Value k = 0; kxl::Lt(k, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); k += 1) {
                            kxl::Value old = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, k);
                            if (kxl::Eq(kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), old, "id"), selected)) {
                                kxl::Script(self, other, kxl_Script_VyrUI_frame_set_visible,
                                            kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), old, "frame"), 0);
                                break;
                            }
                        }
                    }
                    // The chosen tab stops being a hovered one, as the selected tab has no hover.
                    over = kxl::Value(-1);
                    // Changed only after the search above, which still compares with the old id.
                    selected = tabId;
                    kxl::Script(self, other, kxl_Script_VyrUI_frame_set_visible, kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), tab, "frame"), 1);
                    redraw();
                }
                // Tabs lie side by side, so at most one can be under the mouse and the rest need
                // no test.
                break;
            }
            offset += w;
        }
        frame.Line(8);
        // Inside the control but on the body, on the selected tab or right of the last one: the
        // old hover is cleared, with one redraw.
        if (!hovering && kxl::Ge(over, 0)) {
            over = kxl::Value(-1);
            redraw();
        }
    } else if (kxl::Ge(over, 0)) {
        // The mouse is outside, or the control is blocked, or another widget holds the capture.
        frame.Line(9);
        over = kxl::Value(-1);
        redraw();
    }
    // The capture goes back with the left button up.
    frame.Line(10);
    // Asked in each step that gets this far, whether or not the mouse is still inside, so a press
    // that ends outside the control gives the capture back too.
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1))) VyrUI_CaptureRelease(self, other, id);
}

// User event 0: the body's nine slices below the strip, then the tabs from the left, the selected one rising
// above the others, each name centred on its tab.
KXL_EVENT(obj_VyrUI_tabcontrol, Other, 10) {
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    kxl::Value body = kxl::Var(self, KXL_INSTANCE(sprite_tabcontrol)), tabSkin = kxl::Var(self, KXL_INSTANCE(sprite_tabcontrol_tab));
    kxl::Value selSkin = kxl::Var(self, KXL_INSTANCE(sprite_tabcontrol_tab_selected));
    auto w = [&](const kxl::Value& s) { return kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), s).Real(); };
    auto h = [&](const kxl::Value& s) { return kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), s).Real(); };
    // A skin that does not exist is passed over in both helpers and leaves the other parts to be
    // drawn.
    auto sprite = [&](const kxl::Value& s, double sub, double x, double y) {
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), s))) kxl::Call(self, other, KXL_BUILTIN(draw_sprite), s, sub, x, y);
    };
    auto stretched = [&](const kxl::Value& s, double sub, double x, double y, double sw, double sh) {
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), s)))
            kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), s, sub, x, y, sw, sh);
    };
    // All nine body slices are laid out with the one size sw by sh, the tab ends with the width of
    // their own skin.
    double sw = w(body), sh = h(body), tw = w(tabSkin), th = h(tabSkin), tsw = w(selSkin), tsh = h(selSkin);
    double dx = kxl::Var(self, KXL_INSTANCE(dx)).Real(), dy = kxl::Var(self, KXL_INSTANCE(dy)).Real();
    double width = kxl::Var(self, KXL_INSTANCE(width)).Real(), height = kxl::Var(self, KXL_INSTANCE(height)).Real();

    frame.Line(2);
    // The slices run clockwise from the top left corner, 0 to 7, with 8 for the centre. The body
    // begins tsh below the control's top, which leaves room for the strip at its tallest.
    sprite(body, 0, dx, dy + tsh);
    sprite(body, 2, dx + width - sw, dy + tsh);
    sprite(body, 4, dx + width - sw, dy + height - sh);
    sprite(body, 6, dx, dy + height - sh);
    stretched(body, 1, dx + sw, dy + tsh, width - 2 * sw, sh);
    // The sides lose the strip and both corners: a height of 320 with a strip of 24 and corners of
    // 8 leaves 320 - 24 - 16 = 280.
    stretched(body, 3, dx + width - sw, dy + tsh + sh, sw, height - tsh - 2 * sh);
    stretched(body, 5, dx + sw, dy + height - sh, width - 2 * sw, sh);
    stretched(body, 7, dx, dy + tsh + sh, sw, height - tsh - 2 * sh);
    stretched(body, 8, dx + sw, dy + tsh + sh, width - 2 * sw, height - tsh - 2 * sh);

    frame.Line(3);
    // The same font as in the step, so the drawn widths agree with the ones tested against the
    // mouse.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    // 1 is centred across and, in the next call, centred down, which is why the names are drawn at
    // a middle point.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_halign), 1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_valign), 1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), kxl::Var(self, KXL_INSTANCE(font_color)));

    frame.Line(4);
    kxl::Value list = kxl::Var(self, KXL_INSTANCE(tab_list));
    double offset = 0;
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1) {
        kxl::Value tab = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
        kxl::Value tabId = kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), tab, "id");
        kxl::Value name = kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), tab, "name");
        double tabW = TabWidth(self, other, tab).Real(), l = dx + offset;
        // An empty name is not drawn, but its tab still has the spacing on both sides as its
        // width.
        bool named = kxl::Ne(name, kxl::Value(""));
        if (kxl::Eq(tabId, kxl::Var(self, KXL_INSTANCE(tab_selected)))) {
            // The selected tab starts at the control's top edge and takes the full height of the
            // strip.
            sprite(selSkin, 0, l, dy);
            sprite(selSkin, 2, l + tabW - tsw, dy);
            stretched(selSkin, 1, l + tsw, dy, tabW - 2 * tsw, tsh);
            if (named) kxl::Call(self, other, KXL_BUILTIN(draw_text), l + kxl::Div(tabW, 2), dy + kxl::Round(tsh / 2) - 1, name);
        } else {
            // Sub-images 0 to 2 are the normal tab and 3 to 5 the hovered one. The top is moved
            // down by tsh - th so that the foot meets the body.
            double s = kxl::Eq(tabId, kxl::Var(self, KXL_INSTANCE(tab_mouse_over))) ? 3 : 0, t = dy + tsh - th;
            sprite(tabSkin, s, l, t);
            sprite(tabSkin, s + 2, l + tabW - tw, t);
            stretched(tabSkin, s + 1, l + tw, t, tabW - 2 * tw, th);
            // A tab 56 wide has its name centred 28 from its left edge.
            if (named) kxl::Call(self, other, KXL_BUILTIN(draw_text), l + kxl::Div(tabW, 2), t + kxl::Round(th / 2), name);
        }
        // Added for the selected tab and the others alike, in step with the offset used for the
        // hover.
        offset += tabW;
    }
}
