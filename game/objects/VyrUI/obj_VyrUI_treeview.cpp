// The tree view: its defaults, its end, its step (the scroll bars' hover, presses and drags, the pass over the node
// rows, the wheel, and the value of each bar) and its drawing.
#include "../../scripts/VyrUI/VyrUI_treeview.h"
#include <algorithm>
#include <cmath>

// Shows a tree of nodes in a box with a vertical and a horizontal scroll bar. Create makes the
// root list and the defaults; Destroy frees the nodes, the list and the surface the rows are drawn
// on. Each step measures the bars, handles hover and presses on them, passes over the rows, then
// carries on a drag or a held arrow, and at the end turns the thumb positions into content
// offsets. Both bars share one set of functions through Bar, which names the variables of one bar.
// A mouse capture and a hover claim are kept in globals and given up only while they name this
// tree view. User event 0 draws from the stored state.
KXL_EVENT(obj_VyrUI_treeview, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(width)) = 256;
    kxl::Var(self, KXL_INSTANCE(height)) = 256;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(enabled)) = 1;
    // 1 while the tree view takes part in input; the change to 0 triggers the one redraw that
    // shows it inactive.
    kxl::Var(self, KXL_INSTANCE(draw)) = 1;
    frame.Line(10);
    kxl::Var(self, KXL_INSTANCE(sprite_treeview)) = KXL_SPRITE(spr_VyrUI_treeview);
    kxl::Var(self, KXL_INSTANCE(sprite_treeview_select)) = KXL_SPRITE(spr_VyrUI_treeview_select);
    kxl::Var(self, KXL_INSTANCE(sprite_treeview_arrows)) = KXL_SPRITE(spr_VyrUI_treeview_arrows);
    kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver)) = KXL_SPRITE(spr_VyrUI_scrollbar_ver);
    kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver_buttons)) = KXL_SPRITE(spr_VyrUI_scrollbar_ver_buttons);
    kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor)) = KXL_SPRITE(spr_VyrUI_scrollbar_hor);
    kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor_buttons)) = KXL_SPRITE(spr_VyrUI_scrollbar_hor_buttons);
    frame.Line(17);
    kxl::Var(self, KXL_INSTANCE(font)) = KXL_FONT(fnt_VyrUI_ss_8);
    kxl::Var(self, KXL_INSTANCE(font_color_enabled)) = 0;
    kxl::Var(self, KXL_INSTANCE(font_color_disabled)) = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), 135, 135, 135);
    kxl::Var(self, KXL_INSTANCE(font_color_selected)) = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), 255, 255, 255);
    kxl::Var(self, KXL_INSTANCE(line_color)) = 8421504;
    frame.Line(22);
    // The root nodes, owned by this instance. Nodes below them are reached through their roots, in
    // the drawing, the hover pass and the freeing.
    kxl::Var(self, KXL_INSTANCE(item_list)) = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Var(self, KXL_INSTANCE(item_selected)) = -1;
    // item_hover keeps the hovered node between steps, -1 for none. is_hovering belongs to one
    // step: it is cleared there and tells afterwards whether the pass found a row.
    kxl::Var(self, KXL_INSTANCE(item_hover)) = -1;
    kxl::Var(self, KXL_INSTANCE(is_hovering)) = 0;
    kxl::Var(self, KXL_INSTANCE(item_cutoff)) = 2;
    kxl::Var(self, KXL_INSTANCE(item_spacing)) = 10;
    kxl::Var(self, KXL_INSTANCE(item_height)) = 20;
    kxl::Var(self, KXL_INSTANCE(item_tab)) = 20;
    kxl::Var(self, KXL_INSTANCE(item_x)) = 0;
    kxl::Var(self, KXL_INSTANCE(item_y)) = 0;
    kxl::Var(self, KXL_INSTANCE(select_y)) = 0;
    // A latch for presses on rows: the step sets it back to 1 once the left button is up.
    kxl::Var(self, KXL_INSTANCE(can_open)) = 1;
    VyrUI_TreeviewRowsNone(self);  // nothing measured yet
    frame.Line(34);
    kxl::Var(self, KXL_INSTANCE(db_time_max)) = 400;
    kxl::Var(self, KXL_INSTANCE(db_time)) = -1;
    kxl::Var(self, KXL_INSTANCE(db_item)) = -1;
    kxl::Var(self, KXL_INSTANCE(db_clicked)) = 0;
    // No surface yet; the first drawing that has room for rows creates it.
    kxl::Var(self, KXL_INSTANCE(tree_surf)) = -1;
    frame.Line(39);
    kxl::Var(self, KXL_INSTANCE(sb_ver_enabled)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_ver_length)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length_min)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_ver_value)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_ver_value_max)) = 0;
    // The thumb's distance in pixels from the end of the first arrow, between 0 and the travel
    // worked out in the step.
    kxl::Var(self, KXL_INSTANCE(sb_ver_pos)) = 0;
    // The position and the mouse coordinate at the press, from which a drag is measured.
    kxl::Var(self, KXL_INSTANCE(sb_ver_pos_prev)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_ver_my)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_ver_move)) = 0;
    // The thumb's look goes in threes, 0 normal, 3 hovered, 6 dragged, because each look has three
    // sub-images.
    kxl::Var(self, KXL_INSTANCE(sb_ver_ind)) = 0;
    // The arrows' looks go in twos, 0 normal, 2 hovered, 4 held, because the two arrows alternate
    // in their sprite.
    kxl::Var(self, KXL_INSTANCE(sb_ver_btn1_ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_ver_btn2_ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_ver_btn1_selected)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_ver_btn2_selected)) = 0;
    frame.Line(54);
    // The same set for the horizontal bar. Horizontal() pairs these names with the ones above, so
    // a variable added to one bar's logic is needed here too.
    kxl::Var(self, KXL_INSTANCE(sb_hor_enabled)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_length)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length_min)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_value)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_value_max)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_pos)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_pos_prev)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_mx)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_move)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_btn1_ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_btn2_ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_btn1_selected)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_hor_btn2_selected)) = 0;
}

// Frees every node, the root list and the node surface, and gives up the claims naming the tree view (a room end
// or its frame's end does not pass through the destroy script).
KXL_EVENT(obj_VyrUI_treeview, Destroy, 0) {
    frame.Line(1);
    kxl::Value list = kxl::Var(self, KXL_INSTANCE(item_list));
    // Runs before the list is destroyed, as the list is what leads to the roots.
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1)
        kxl::Script(self, other, kxl_Script_VyrUI_tree_destroy, kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i));
    frame.Line(2);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), list);
    frame.Line(3);
    kxl::Ref surf = kxl::Var(self, KXL_INSTANCE(tree_surf));
    // The surface may never have been made, or may have been lost by the graphics system, so it is
    // freed only if it exists.
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), surf))) kxl::Call(self, other, KXL_BUILTIN(surface_free), surf);
    VyrUI_WidgetReleaseClaims(self, other, kxl::Builtin(self, KXL_BUILTIN_VAR(id)));
    VyrUI_TreeviewRowsFree(self, other);
}

// Room end.
KXL_EVENT(obj_VyrUI_treeview, Other, 5) {
    frame.Line(1);
    // Leaving a room does not run the Destroy event by itself; destroying the instance here does,
    // and so frees the nodes, the list and the surface.
    kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
}

// ---- the step ----------------------------------------------------------------------------------------------------

// Sets a look index and asks for the container's redraw when it changes.
static void SetLook(CInstance* self, CInstance* other, int32_t slot, double look) {
    kxl::Ref ind = kxl::Var(self, slot);
    // An unchanged look asks for nothing, so a pointer resting on a button does not redraw the
    // container in each step.
    if (kxl::Ne(ind, look)) {
        ind = look;
        VyrUI_WidgetRedraw(self, other);
    }
}

// One built-in bar in one step: its fields, its largest thumb position and where the pointer is on it.
struct Bar {
    // Chooses the mouse coordinate that a drag follows: y for the vertical bar, x for the other.
    bool vertical;
    // Slots of instance variables, not their values: kxl::Var(self, bar.pos) gets the position.
    // Vertical() and Horizontal() fill them by order, and as they share one type, a swapped pair
    // would compile without complaint.
    int32_t enabled, pos, posPrev, start, move, ind, btn1Ind, btn2Ind, btn1Held, btn2Held, value, valueMax;
    // How far the thumb can move, in pixels. It can be 0 or negative when the thumb fills the bar.
    double travel = 0;
    bool overThumb = false, overBtn1 = false, overBtn2 = false;
};

// The slots are resolved when the game is loaded: made afresh, never kept in a static.
static Bar Vertical() {
    // Only the direction and the slots are given. travel and the over flags keep their defaults
    // until the step fills them in, so code that makes its own Bar can use just the slots.
    return {true,
                              KXL_INSTANCE(sb_ver_enabled),
                              KXL_INSTANCE(sb_ver_pos),
                              KXL_INSTANCE(sb_ver_pos_prev),
                              KXL_INSTANCE(sb_ver_my),
                              KXL_INSTANCE(sb_ver_move),
                              KXL_INSTANCE(sb_ver_ind),
                              KXL_INSTANCE(sb_ver_btn1_ind),
                              KXL_INSTANCE(sb_ver_btn2_ind),
                              KXL_INSTANCE(sb_ver_btn1_selected),
                              KXL_INSTANCE(sb_ver_btn2_selected),
                              KXL_INSTANCE(sb_ver_value),
                              KXL_INSTANCE(sb_ver_value_max)};
}
static Bar Horizontal() {
    // The same order as in Vertical(), with the mouse's x as the starting coordinate.
    return {false,
                                KXL_INSTANCE(sb_hor_enabled),
                                KXL_INSTANCE(sb_hor_pos),
                                KXL_INSTANCE(sb_hor_pos_prev),
                                KXL_INSTANCE(sb_hor_mx),
                                KXL_INSTANCE(sb_hor_move),
                                KXL_INSTANCE(sb_hor_ind),
                                KXL_INSTANCE(sb_hor_btn1_ind),
                                KXL_INSTANCE(sb_hor_btn2_ind),
                                KXL_INSTANCE(sb_hor_btn1_selected),
                                KXL_INSTANCE(sb_hor_btn2_selected),
                                KXL_INSTANCE(sb_hor_value),
                                KXL_INSTANCE(sb_hor_value_max)};
}

// A thumb or an arrow of either bar is held.
static bool Holding(CInstance* self) {
    // Asked again between the parts of a step, so a press taken by one bar stops the other bar and
    // the rows from using the same press.
    for (const Bar& b : {Vertical(), Horizontal()})
        if (kxl::Truth(kxl::Var(self, b.move)) || kxl::Truth(kxl::Var(self, b.btn1Held)) || kxl::Truth(kxl::Var(self, b.btn2Held)))
            return true;
    return false;
}

static double Mouse(CInstance* self, CInstance* other, bool vertical) {
    // Window coordinates, which is enough for a drag: only the difference from the press is used.
    return (vertical ? kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y)) : kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x))).Real();
}
static bool Pressed(CInstance* self, CInstance* other) {
    // True only in the step in which the button went down, while Held stays true as long as it is
    // down.
    return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1));
}
static bool Held(CInstance* self, CInstance* other) { return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1)); }

// Hover on the thumb and the two arrows of an enabled bar, and the presses that take the capture: on the thumb a
// drag begins, on an arrow the thumb moves 8 pixels towards it, once per press.
static void BarPointer(CInstance* self, CInstance* other, const Bar& bar, const kxl::Value& id) {
    kxl::Ref cur = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    kxl::Ref pos = kxl::Var(self, bar.pos);
    if (bar.overThumb) {
        SetLook(self, other, bar.ind, 3);
        // The press stores the position and the mouse coordinate together. Drag adds the mouse's
        // later movement to this pair, so the thumb does not jump to the pointer when it is
        // grabbed.
        if (Pressed(self, other)) {
            cur = id;
            kxl::Var(self, bar.move) = 1;
            kxl::Var(self, bar.posPrev) = pos;
            kxl::Var(self, bar.start) = Mouse(self, other, bar.vertical);
        }
    } else {
        SetLook(self, other, bar.ind, 0);
    }
    if (bar.overBtn1) {
        SetLook(self, other, bar.btn1Ind, 2);
        if (Pressed(self, other)) {
            cur = id;
            // Set even when the thumb is already at the end, so the arrow still looks pressed and
            // keeps the capture until the release.
            kxl::Var(self, bar.btn1Held) = 1;
            if (kxl::Gt(pos, 0)) {
                // The last move is shortened to fit: from 5 the result is max(-3, 0) = 0.
                pos = std::max(pos.Real() - 8, 0.0);
                VyrUI_WidgetRedraw(self, other);
            }
        }
    } else {
        SetLook(self, other, bar.btn1Ind, 0);
    }
    if (bar.overBtn2) {
        SetLook(self, other, bar.btn2Ind, 2);
        if (Pressed(self, other)) {
            cur = id;
            kxl::Var(self, bar.btn2Held) = 1;
            if (kxl::Lt(pos, bar.travel)) {
                // The same at the far end: from 95 with a travel of 100 the thumb stops at 100.
                pos = std::min(pos.Real() + 8, bar.travel);
                VyrUI_WidgetRedraw(self, other);
            }
        }
    } else {
        SetLook(self, other, bar.btn2Ind, 0);
    }
}

// One wheel notch moves a thumb 8 pixels, within 0..travel.
static void Wheel(CInstance* self, CInstance* other, const Bar& bar, double step) {
    kxl::Ref pos = kxl::Var(self, bar.pos);
    // Only the sign of step counts. A thumb already at its end changes nothing and causes no
    // redraw.
    if (step < 0 && kxl::Gt(pos, 0)) {
        pos = std::max(pos.Real() - 8, 0.0);
        VyrUI_WidgetRedraw(self, other);
    } else if (step > 0 && kxl::Lt(pos, bar.travel)) {
        pos = std::min(pos.Real() + 8, bar.travel);
        VyrUI_WidgetRedraw(self, other);
    }
}

// The node area under the pointer: the pass over the rows, the hover it found, and the wheel (with Shift across).
// False when the tree view ended in a callback of the pass.
static bool NodeArea(CInstance* self, CInstance* other, const kxl::Value& id, const kxl::Value& ax, const kxl::Value& ay,
                     const Bar& ver, const Bar& hor, double verW, double horH) {
    kxl::Ref cutoff = kxl::Var(self, KXL_INSTANCE(item_cutoff)), spacing = kxl::Var(self, KXL_INSTANCE(item_spacing));
    kxl::Ref hover = kxl::Var(self, KXL_INSTANCE(item_hover));
    kxl::Ref mouseOver = kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER));
    // The box without the bars and without the cutoff on both sides: 256 wide with a bar of 16 and
    // a cutoff of 2 leaves 236. The drawing uses the same sums for the surface, so rows react
    // where they are visible.
    bool inside = VyrUI_MouseIn(self, other, ax + cutoff, ay + cutoff, kxl::Var(self, KXL_INSTANCE(width)) - verW - 2 * cutoff,
                                kxl::Var(self, KXL_INSTANCE(height)) - horH - 2 * cutoff);
    if (!inside) {
        // The claim is given up only if it is this tree view's, since another one may have taken
        // it.
        if (kxl::Eq(mouseOver, id)) mouseOver = -1;
        if (kxl::Ge(hover, 0)) {
            hover = -1;
            VyrUI_WidgetRedraw(self, other);
        }
        return true;
    }
    // Dropped before the pass, so that afterwards it names this tree view only if the pass claimed
    // it anew.
    if (kxl::Eq(mouseOver, id)) mouseOver = -1;
    // The hovered node before the pass, to see afterwards whether it moved to another.
    kxl::Value was = hover;
    kxl::Var(self, KXL_INSTANCE(is_hovering)) = 0;
    kxl::Ref itemHeight = kxl::Var(self, KXL_INSTANCE(item_height));
    // The start height for the rows' hit tests. With the defaults it is 10 - 2 - 10 + 5 = 3, the
    // same sum as item_y in the drawing; if one changes and the other does not, the hover lands
    // beside the drawn rows.
    kxl::Var(self, KXL_INSTANCE(select_y)) = spacing - cutoff - kxl::Round(itemHeight * 0.5) + kxl::Round(spacing * 0.5);
    kxl::Value list = kxl::Var(self, KXL_INSTANCE(item_list));
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1) {
        kxl::Value node = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
        // A true result ends the pass, and the remaining roots are not visited.
        if (kxl::Truth(kxl::Script(self, other, kxl_Script___VyrUI_treeview_select, node, spacing - cutoff, ax, ay))) break;
    }
    // The instance's variables must not be touched once it is gone, so this comes straight after
    // the pass and the caller leaves the step on false.
    if (!VyrUI_WidgetExists(self, other, id)) return false;
    // No row was found although one was hovered before, for example with the pointer below the
    // last row.
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(is_hovering))) && kxl::Ge(hover, 0)) {
        hover = -1;
        VyrUI_WidgetRedraw(self, other);
    } else if (kxl::Ne(hover, was)) {
        VyrUI_WidgetRedraw(self, other);
    }
    bool shift = kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check), 16)); // vk_shift
    // The wheel works from inside the node area only. The position it sets is turned into a
    // content offset at the end of the same step.
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_wheel_up)))) Wheel(self, other, shift ? hor : ver, -1);
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_wheel_down)))) Wheel(self, other, shift ? hor : ver, 1);
    return true;
}

// The pointer is elsewhere: every part looks normal and no node is hovered.
static void HoverReset(CInstance* self, CInstance* other) {
    Bar ver = Vertical(), hor = Horizontal();
    // Both bars' thumbs and arrows, checked and reset as one group so that leaving the tree view
    // costs a single redraw request.
    const int32_t looks[] = {ver.ind, hor.ind, ver.btn1Ind, ver.btn2Ind, hor.btn1Ind, hor.btn2Ind};
    bool change = kxl::Ge(kxl::Var(self, KXL_INSTANCE(item_hover)), 0);
    for (int32_t slot : looks) change = change || kxl::Ne(kxl::Var(self, slot), 0);
    // With the pointer elsewhere this runs step after step, so the usual case leaves without
    // writing or redrawing.
    if (!change) return;
    for (int32_t slot : looks) kxl::Var(self, slot) = 0;
    kxl::Var(self, KXL_INSTANCE(item_hover)) = -1;
    VyrUI_WidgetRedraw(self, other);
}

// A thumb dragged with the capture follows the pointer until the button is up.
static void Drag(CInstance* self, CInstance* other, const Bar& bar) {
    SetLook(self, other, bar.ind, 6);
    // In the step of the release the thumb is no longer moved; it stays where the last held step
    // put it.
    if (!Held(self, other)) {
        kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
        kxl::Var(self, bar.move) = 0;
        // The pointer can be beside the thumb at the release, as a drag goes on outside it, so the
        // look depends on where it is now.
        SetLook(self, other, bar.ind, bar.overThumb ? 3 : 0);
        return;
    }
    kxl::Ref pos = kxl::Var(self, bar.pos);
    kxl::Value was = pos;
    // Measured from the press: a position of 30, pressed at 200 with the mouse now at 260, asks
    // for 90, and a travel of 80 holds it at 80. Movement past the end is not added up.
    double to = kxl::Var(self, bar.posPrev).Real() + (Mouse(self, other, bar.vertical) - kxl::Var(self, bar.start).Real());
    // The maximum is applied last and so wins: with a travel of -12 the inner part gives -12 and
    // the result is still 0.
    pos = std::max(std::min(to, bar.travel), 0.0); // a bar without travel stays at 0
    if (kxl::Ne(pos, was)) VyrUI_WidgetRedraw(self, other);
}

// A held arrow looks pressed until the button is up.
static bool HeldArrow(CInstance* self, CInstance* other, int32_t heldSlot, int32_t lookSlot, bool over) {
    // The result says whether this arrow was held on entry. The step chains the four calls and
    // stops at the first held one, even in the step that releases it.
    if (!kxl::Truth(kxl::Var(self, heldSlot))) return false;
    SetLook(self, other, lookSlot, 4);
    if (!Held(self, other)) {
        kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
        kxl::Var(self, heldSlot) = 0;
        // Goes back to hovered if the pointer is still on the arrow, otherwise to normal.
        SetLook(self, other, lookSlot, over ? 2 : 0);
    }
    return true;
}

// Ends every drag and hold and gives every part its normal look.
static void EndHolding(CInstance* self) {
    // Writes the looks directly and asks for no redraw; a caller that needs one asks for it
    // itself.
    for (const Bar& b : {Vertical(), Horizontal()}) {
        kxl::Var(self, b.move) = 0;
        kxl::Var(self, b.ind) = 0;
    }
    for (const Bar& b : {Vertical(), Horizontal()}) {
        kxl::Var(self, b.btn1Ind) = 0;
        kxl::Var(self, b.btn2Ind) = 0;
    }
    for (const Bar& b : {Vertical(), Horizontal()}) {
        kxl::Var(self, b.btn1Held) = 0;
        kxl::Var(self, b.btn2Held) = 0;
    }
}

// The tree view takes no part in input: shown once more without its active look, nothing held, no claim kept.
static void Inactive(CInstance* self, CInstance* other, const kxl::Value& id, bool disabled) {
    kxl::Ref draw = kxl::Var(self, KXL_INSTANCE(draw));
    // Only the first inactive step asks for a redraw; after that draw is 0. The lines below run in
    // each inactive step.
    if (kxl::Truth(draw)) {
        draw = 0;
        VyrUI_WidgetRedraw(self, other);
    }
    // Only a disabled tree view loses its thumbs. One that is merely hidden keeps the bars' state
    // for when it is shown again.
    if (disabled) {
        kxl::Var(self, KXL_INSTANCE(sb_ver_enabled)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_hor_enabled)) = 0;
    }
    EndHolding(self);
    kxl::Var(self, KXL_INSTANCE(item_hover)) = -1;
    // The capture and the hover claim would otherwise go on naming a tree view that no longer
    // reacts to the mouse.
    VyrUI_CaptureRelease(self, other, id);
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER)), id)) kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER)) = -1;
}

// The order of the parts matters. Presses are taken before the capture is looked at, so a thumb
// grabbed in this step already gets its dragged look in it. The values come last, when drags,
// arrows and the wheel have finished moving the thumbs.
KXL_EVENT(obj_VyrUI_treeview, Step, 0) {
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    VyrUI_CaptureFree(self, other);

    // The bars' lengths follow the size and the skins in every step.
    frame.Line(1);
    double verW = VyrUI_TreeviewSpriteWidth(self, other, KXL_INSTANCE(sprite_scrollbar_ver));
    double verH = VyrUI_TreeviewSpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_ver));
    double horW = VyrUI_TreeviewSpriteWidth(self, other, KXL_INSTANCE(sprite_scrollbar_hor));
    double horH = VyrUI_TreeviewSpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_hor));
    double verBtnW = VyrUI_TreeviewSpriteWidth(self, other, KXL_INSTANCE(sprite_scrollbar_ver_buttons));
    double verBtnH = VyrUI_TreeviewSpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_ver_buttons));
    double horBtnW = VyrUI_TreeviewSpriteWidth(self, other, KXL_INSTANCE(sprite_scrollbar_hor_buttons));
    double horBtnH = VyrUI_TreeviewSpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_hor_buttons));
    kxl::Ref width = kxl::Var(self, KXL_INSTANCE(width)), height = kxl::Var(self, KXL_INSTANCE(height));
    kxl::Ref verLength = kxl::Var(self, KXL_INSTANCE(sb_ver_length)), horLength = kxl::Var(self, KXL_INSTANCE(sb_hor_length));
    // The vertical bar stops above the horizontal one, which has the whole width: a height of 256
    // with a horizontal bar 16 high gives 240.
    verLength = height - horH;
    // The shortest thumb allowed is four times the bar sprite's own size along the bar, and
    // likewise for the horizontal one below.
    kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length_min)) = verH * 4;
    horLength = width;
    kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length_min)) = horW * 4;

    // The press latch of the rows is armed again once the button is up.
    frame.Line(2);
    kxl::Ref canOpen = kxl::Var(self, KXL_INSTANCE(can_open));
    // Stands before the tests for shown and enabled, so a button released while the tree view is
    // hidden still arms the latch again.
    if (!Held(self, other) && !kxl::Truth(canOpen)) canOpen = 1;

    frame.Line(3);
    if (!kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(vis))) || !kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(enabled)))) {
        // Either a hidden or a disabled tree view gets here; the last argument tells the two
        // apart, as only the disabled one gives up its bars.
        Inactive(self, other, id, !kxl::Truth(kxl::Var(self, KXL_INSTANCE(enabled))));
        return;
    }
    if (!VyrUI_WidgetContainerShown(self, other)) {
        Inactive(self, other, id, false);
        return;
    }

    // Where the tree view is and whether the pointer is over it.
    frame.Line(4);
    kxl::Var(self, KXL_INSTANCE(draw)) = 1;
    // Its own dx and dy serve as the corner when the tree view is blocked and the hit test is not
    // made.
    kxl::Value ax = kxl::Var(self, KXL_INSTANCE(dx)), ay = kxl::Var(self, KXL_INSTANCE(dy));
    bool pointerOver = false;
    if (!VyrUI_WidgetBlocked(self, other, true)) pointerOver = VyrUI_WidgetHit(self, other, width, height, &ax, &ay);

    // The bars' parts under the pointer, enabled or not.
    frame.Line(5);
    Bar ver = Vertical(), hor = Horizontal();
    // What two arrows and the thumb leave: a length of 240 with arrows of 16 and a thumb of 60
    // gives 240 - 32 - 60 = 148. Worked out afresh in each step, as the sizes can change in
    // between.
    ver.travel = verLength.Real() - verBtnH * 2 - kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length)).Real();
    hor.travel = horLength.Real() - horBtnW * 2 - kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length)).Real();
    // The vertical bar stands at the right edge, the horizontal one at the bottom edge.
    kxl::Value verBarX = ax + width - verW, verBarY = ay, horBarX = ax, horBarY = ay + height - horH;
    // The thumb begins after the first arrow, so position 0 lies one arrow's height below the top
    // of the bar.
    ver.overThumb = VyrUI_MouseIn(self, other, verBarX, verBarY + verBtnH + kxl::Var(self, ver.pos), verW,
                                  kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length)));
    ver.overBtn1 = VyrUI_MouseIn(self, other, verBarX, verBarY, verBtnW, verBtnH);
    ver.overBtn2 = VyrUI_MouseIn(self, other, verBarX, verBarY + verLength - verBtnH, verBtnW, verBtnH);
    hor.overThumb = VyrUI_MouseIn(self, other, horBarX + horBtnW + kxl::Var(self, hor.pos), horBarY,
                                  kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length)), horH);
    hor.overBtn1 = VyrUI_MouseIn(self, other, horBarX, horBarY, horBtnW, horBtnH);
    hor.overBtn2 = VyrUI_MouseIn(self, other, horBarX + horLength - horBtnW, horBarY, horBtnW, horBtnH);

    // Hover and presses on the bars, then the rows and the wheel, while nothing of the bars is held.
    frame.Line(6);
    // Cleared here as well as in NodeArea, because NodeArea does not run in each step and the test
    // of the hover claim below relies on this flag.
    kxl::Var(self, KXL_INSTANCE(is_hovering)) = 0;
    if (pointerOver) {
        if (VyrUI_CaptureFreeOrOwn(self, other, id)) {
            // Holding is asked anew on each of these three lines: a press that grabs the vertical
            // thumb here already keeps the horizontal bar and the rows out of this step.
            if (kxl::Truth(kxl::Var(self, ver.enabled)) && !Holding(self)) BarPointer(self, other, ver, id);
            if (kxl::Truth(kxl::Var(self, hor.enabled)) && !Holding(self)) BarPointer(self, other, hor, id);
            // False means that the tree view no longer exists, so not even the values below may be
            // written.
            if (!Holding(self) && !NodeArea(self, other, id, ax, ay, ver, hor, verW, horH)) return;
        }
    } else {
        HoverReset(self, other);
    }
    // The hover claim (the hand cursor) is this tree view's only while the pass over its rows found a row under
    // the pointer in this step.
    frame.Line(61);
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER)), id) && !kxl::Truth(kxl::Var(self, KXL_INSTANCE(is_hovering))))
        kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER)) = -1;

    // The capture: a dragged thumb, a held arrow, and their release. A drag or hold whose capture was taken away
    // from outside ends here.
    frame.Line(7);
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), id)) {
        // One drag or hold is carried on per step, in the order vertical thumb, horizontal thumb,
        // then the four arrows.
        if (kxl::Truth(kxl::Var(self, ver.move)))
            Drag(self, other, ver);
        else if (kxl::Truth(kxl::Var(self, hor.move)))
            Drag(self, other, hor);
        else if (!HeldArrow(self, other, ver.btn1Held, ver.btn1Ind, ver.overBtn1) &&
                 !HeldArrow(self, other, ver.btn2Held, ver.btn2Ind, ver.overBtn2) &&
                 !HeldArrow(self, other, hor.btn1Held, hor.btn1Ind, hor.overBtn1))
            HeldArrow(self, other, hor.btn2Held, hor.btn2Ind, hor.overBtn2);
    } else if (Holding(self)) {
        EndHolding(self);
        // EndHolding changes the looks without a request of its own, so it is made here.
        VyrUI_WidgetRedraw(self, other);
    }

    // Each bar's content offset from where its thumb stands; a bar without travel stands for 0.
    frame.Line(8);
    // Pointers to the two bars of this step, since their travel has been filled in; bars made
    // afresh would have a travel of 0.
    for (const Bar* bp : {&ver, &hor}) {
        const Bar& b = *bp;
        double p = kxl::Var(self, b.pos).Real();
        // The thumb's share of its travel, applied to the largest offset: position 37 of 148 with
        // a maximum of 400 gives 100. The test for a positive travel also keeps the division away
        // from 0.
        kxl::Var(self, b.value) = b.travel > 0 ? kxl::Round(p / b.travel * kxl::Var(self, b.valueMax).Real()) : 0.0;
    }
}

// ---- the drawing -------------------------------------------------------------------------------------------------

// User event 0, run by the container with its surface as the target: both bars, the skinned box, then the node
// rows drawn into the tree view's own surface, which clips them to the node area. A node area smaller than one
// pixel is not drawn; a node surface whose area changed size is made again.
KXL_EVENT(obj_VyrUI_treeview, Other, 10) {
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    frame.Line(2);
    kxl::Value sv = kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver)), sh = kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor));
    kxl::Value svb = kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver_buttons));
    kxl::Value shb = kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor_buttons));
    double vw = VyrUI_TreeviewSpriteWidth(self, other, KXL_INSTANCE(sprite_scrollbar_ver));
    double vh = VyrUI_TreeviewSpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_ver));
    double vbh = VyrUI_TreeviewSpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_ver_buttons));
    double hw = VyrUI_TreeviewSpriteWidth(self, other, KXL_INSTANCE(sprite_scrollbar_hor));
    double hh = VyrUI_TreeviewSpriteHeight(self, other, KXL_INSTANCE(sprite_scrollbar_hor));
    double hbw = VyrUI_TreeviewSpriteWidth(self, other, KXL_INSTANCE(sprite_scrollbar_hor_buttons));
    double dx = kxl::Var(self, KXL_INSTANCE(dx)).Real(), dy = kxl::Var(self, KXL_INSTANCE(dy)).Real();
    double width = kxl::Var(self, KXL_INSTANCE(width)).Real(), height = kxl::Var(self, KXL_INSTANCE(height)).Real();
    // The same bar corners as the step uses for its pointer tests, here relative to the
    // container's surface.
    double vx = dx + width - vw, hy = dy + height - hh;
    auto sprite = [&](const kxl::Value& s, const kxl::Value& sub, double x, double y) {
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite), s, sub, x, y);
    };
    auto stretched = [&](const kxl::Value& s, const kxl::Value& sub, double x, double y, double w, double h) {
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), s, sub, x, y, w, h);
    };

    // The vertical bar: track, thumb when it can scroll.
    frame.Line(3);
    double verLength = kxl::Var(self, KXL_INSTANCE(sb_ver_length)).Real();
    // The track lies between the arrows as two end pieces and a stretched middle. With a length of
    // 240, arrows of 16 and ends of 4, the middle is 240 - 8 - 32 = 200 high.
    sprite(sv, 0, vx, dy + vbh);
    sprite(sv, 2, vx, dy + verLength - vh - vbh);
    stretched(sv, 1, vx, dy + vbh + vh, vw, verLength - 2 * vh - 2 * vbh);
    kxl::Ref verEnabled = kxl::Var(self, KXL_INSTANCE(sb_ver_enabled)), horEnabled = kxl::Var(self, KXL_INSTANCE(sb_hor_enabled));
    if (kxl::Truth(verEnabled)) {
        kxl::Ref ind = kxl::Var(self, KXL_INSTANCE(sb_ver_ind));
        double t = dy + vbh + kxl::Var(self, KXL_INSTANCE(sb_ver_pos)).Real();
        double bar = kxl::Var(self, KXL_INSTANCE(sb_ver_bar_length)).Real();
        // The look is an offset into groups of three: 3 to 5 normal, 6 to 8 hovered, 9 to 11
        // dragged. Within a group come the first end, the middle and the last end.
        sprite(sv, 3 + ind, vx, t);
        sprite(sv, 5 + ind, vx, t + bar - vh);
        stretched(sv, 4 + ind, vx, t + vh, vw, bar - 2 * vh);
    }
    // The horizontal bar over the whole width.
    frame.Line(5);
    sprite(sh, 0, dx + hbw, hy);
    sprite(sh, 2, dx + width - hw - hbw, hy);
    stretched(sh, 1, dx + hbw + hw, hy, width - 2 * hbw - 2 * hw, hh);
    // Without scrolling there is only the track, with no thumb on it.
    if (kxl::Truth(horEnabled)) {
        kxl::Ref ind = kxl::Var(self, KXL_INSTANCE(sb_hor_ind));
        double l = dx + hbw + kxl::Var(self, KXL_INSTANCE(sb_hor_pos)).Real();
        double bar = kxl::Var(self, KXL_INSTANCE(sb_hor_bar_length)).Real();
        sprite(sh, 3 + ind, l, hy);
        sprite(sh, 5 + ind, l + bar - hw, hy);
        stretched(sh, 4 + ind, l + hw, hy, bar - 2 * hw, hh);
    }
    // The arrow buttons.
    frame.Line(7);
    // The sprite holds the arrows in pairs, first arrow then second. A disabled bar shows 0 and 1;
    // an enabled one shows 2 and 3 normal, 4 and 5 hovered, 6 and 7 held. The sum relies on the
    // enabled flag being exactly 0 or 1.
    sprite(svb, 2 * verEnabled + kxl::Var(self, KXL_INSTANCE(sb_ver_btn1_ind)), vx, dy);
    sprite(svb, 2 * verEnabled + 1 + kxl::Var(self, KXL_INSTANCE(sb_ver_btn2_ind)), vx, dy + verLength - vbh);
    sprite(shb, 2 * horEnabled + kxl::Var(self, KXL_INSTANCE(sb_hor_btn1_ind)), dx, hy);
    sprite(shb, 2 * horEnabled + 1 + kxl::Var(self, KXL_INSTANCE(sb_hor_btn2_ind)), dx + width - hbw, hy);
    // The box beside the bars.
    frame.Line(9);
    VyrUI_TreeviewNineSlice(self, other, kxl::Var(self, KXL_INSTANCE(sprite_treeview)),
                            kxl::Truth(kxl::Var(self, KXL_INSTANCE(enabled))) ? 0 : 9, dx, dy, width - vw, height - hh);

    // The node area.
    frame.Line(10);
    kxl::Ref cutoff = kxl::Var(self, KXL_INSTANCE(item_cutoff));
    // Cut to whole pixels, because the result is compared with the surface's size below; a
    // fraction would never match and the surface would be made again in each drawing.
    double areaW = std::trunc(width - vw - 2 * cutoff.Real()), areaH = std::trunc(height - hh - 2 * cutoff.Real());
    // Written as a negated condition so that a size that is not a number also leaves here.
    if (!(areaW >= 1 && areaH >= 1 && areaW <= kVyrUISurfaceLargest && areaH <= kVyrUISurfaceLargest)) return;
    kxl::Ref surf = kxl::Var(self, KXL_INSTANCE(tree_surf));
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), surf)) &&
        (kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(surface_get_width), surf), areaW) ||
         kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(surface_get_height), surf), areaH)))
        kxl::Call(self, other, KXL_BUILTIN(surface_free), surf);
    // Covers a surface never made, one just freed for its size, and one lost by the graphics
    // system.
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), surf)))
        surf = kxl::Call(self, other, KXL_BUILTIN(surface_create), areaW, areaH);
    frame.Line(11);
    // Leaves before the colour mask and blend mode are changed, so nothing has to be put back.
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_set_target), surf))) return;
    // Every pixel transparent, its colour kept.
    frame.Line(12);
    // Only alpha may be written, and the blend factors 1, 1 are both zero, so the rectangle sets
    // alpha to 0 all over. This wipes the rows of the previous drawing.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_colour_write_enable), 0, 0, 0, 1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_blend_mode_ext), 1, 1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_alpha), 1);
    kxl::Call(self, other, KXL_BUILTIN(draw_rectangle), 0, 0, kxl::Call(self, other, KXL_BUILTIN(surface_get_width), surf),
              kxl::Call(self, other, KXL_BUILTIN(surface_get_height), surf), 0);
    // The full colour mask and the normal blend mode have to return before the rows are drawn, or
    // their colours would not reach the surface.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_colour_write_enable), 1, 1, 1, 1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_blend_mode), 0);
    frame.Line(13);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    kxl::Call(self, other, KXL_BUILTIN(draw_set_halign), 0);
    // Rows are placed by their vertical middle, with the text starting at the left.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_valign), 1);
    frame.Line(14);
    kxl::Ref spacing = kxl::Var(self, KXL_INSTANCE(item_spacing)), itemY = kxl::Var(self, KXL_INSTANCE(item_y));
    kxl::Value x0 = spacing - cutoff;
    // With the defaults x0 is 10 - 2 = 8 and the first row's height is 8 - 10 + 5 = 3. This has to
    // stay equal to select_y, which the hover pass starts from.
    itemY = x0 - kxl::Round(kxl::Var(self, KXL_INSTANCE(item_height)) * 0.5) + kxl::Round(spacing * 0.5);
    kxl::Value list = kxl::Var(self, KXL_INSTANCE(item_list));
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1)
        kxl::Script(self, other, kxl_Script___VyrUI_treeview_draw, kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i), x0,
                    itemY);
    frame.Line(16);
    // The target goes back to the container's surface first, as the node surface cannot be drawn
    // while it is itself the target.
    kxl::Call(self, other, KXL_BUILTIN(surface_reset_target));
    // Placed inside the box by the cutoff, the same offset that the pointer test of the node area
    // adds.
    kxl::Call(self, other, KXL_BUILTIN(draw_surface), surf, dx + cutoff, dy + cutoff);
}
