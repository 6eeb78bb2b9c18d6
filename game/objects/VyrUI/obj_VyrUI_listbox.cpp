// The list box: its defaults, what it frees, its step (hover and press of the scroll-bar parts, thumb drags, arrow
// buttons, the wheel, selecting and double-clicking items, the scroll values) and its drawing.
#include "../../scripts/VyrUI/VyrUI_widget.h"
#include <algorithm>
#include <cmath>

// Runs a scrolling list of items whose whole state lives in the instance variables set here. The
// step turns mouse input into thumb positions and a selected item id, then turns the thumb
// positions into scroll values, which the drawing subtracts from the row positions. A global
// capture variable holds the id of the widget that owns the pointer, so a drag, a held button or a
// selection goes on when the mouse leaves the list box. The items are maps in a list owned by the
// instance, and the drawing clips them with a surface that it makes when needed.
KXL_EVENT(obj_VyrUI_listbox, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(width)) = 256;
    kxl::Var(self, KXL_INSTANCE(height)) = 256;
    kxl::Var(self, KXL_INSTANCE(sprite_listbox)) = KXL_SPRITE(spr_VyrUI_listbox);
    kxl::Var(self, KXL_INSTANCE(sprite_listbox_select)) = KXL_SPRITE(spr_VyrUI_listbox_select);
    kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver)) = KXL_SPRITE(spr_VyrUI_scrollbar_ver);
    kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver_buttons)) = KXL_SPRITE(spr_VyrUI_scrollbar_ver_buttons);
    kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor)) = KXL_SPRITE(spr_VyrUI_scrollbar_hor);
    kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor_buttons)) = KXL_SPRITE(spr_VyrUI_scrollbar_hor_buttons);
    frame.Line(8);
    // With both enabled flags at 0 the step skips the thumbs and arrow buttons, and the drawing
    // shows the tracks without thumbs.
    for (int32_t slot : {KXL_INSTANCE(sb_ver_pos), KXL_INSTANCE(sb_ver_pos_prev), KXL_INSTANCE(sb_ver_my), KXL_INSTANCE(sb_ver_value),
                         KXL_INSTANCE(sb_ver_value_max), KXL_INSTANCE(sb_ver_length), KXL_INSTANCE(sb_ver_bar_length),
                         KXL_INSTANCE(sb_ver_bar_length_min), KXL_INSTANCE(sb_ver_ind), KXL_INSTANCE(sb_ver_move),
                         KXL_INSTANCE(sb_ver_enabled), KXL_INSTANCE(sb_ver_btn1_ind), KXL_INSTANCE(sb_ver_btn2_ind),
                         KXL_INSTANCE(sb_ver_btn1_selected), KXL_INSTANCE(sb_ver_btn2_selected), KXL_INSTANCE(sb_hor_pos),
                         KXL_INSTANCE(sb_hor_pos_prev), KXL_INSTANCE(sb_hor_mx), KXL_INSTANCE(sb_hor_value),
                         KXL_INSTANCE(sb_hor_value_max), KXL_INSTANCE(sb_hor_length), KXL_INSTANCE(sb_hor_bar_length),
                         KXL_INSTANCE(sb_hor_bar_length_min), KXL_INSTANCE(sb_hor_ind), KXL_INSTANCE(sb_hor_move),
                         KXL_INSTANCE(sb_hor_enabled), KXL_INSTANCE(sb_hor_btn1_ind), KXL_INSTANCE(sb_hor_btn2_ind),
                         KXL_INSTANCE(sb_hor_btn1_selected), KXL_INSTANCE(sb_hor_btn2_selected)})
        kxl::Var(self, slot) = 0;
    frame.Line(40);
    // Holds an item's "id" value, not its row number; -1 stands for no selection.
    kxl::Var(self, KXL_INSTANCE(item_selected)) = -1;
    kxl::Var(self, KXL_INSTANCE(item_selecting)) = 0;
    kxl::Var(self, KXL_INSTANCE(item_id_counter)) = 0;
    // Each entry is the handle of a map with the keys id, name, icon, icon_sub and enabled. The
    // list box owns these maps and destroys them along with the list.
    kxl::Var(self, KXL_INSTANCE(item_list)) = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Var(self, KXL_INSTANCE(item_spacing)) = 8;
    kxl::Var(self, KXL_INSTANCE(item_height)) = 24;
    // The margin in pixels on all four sides of the item area, used alike by the hit tests and the
    // drawing.
    kxl::Var(self, KXL_INSTANCE(item_cutoff)) = 2;
    kxl::Var(self, KXL_INSTANCE(font)) = KXL_FONT(fnt_VyrUI_ss_8);
    kxl::Var(self, KXL_INSTANCE(font_color_enabled)) = 0;
    kxl::Var(self, KXL_INSTANCE(font_color_disabled)) = kxl::Call(self, other, KXL_BUILTIN(make_color_rgb), 135, 135, 135);
    kxl::Var(self, KXL_INSTANCE(font_color_selected)) = 16777215;
    // The surface is made by the first drawing that has room for items, not here.
    kxl::Var(self, KXL_INSTANCE(item_surf)) = -1;
    kxl::Var(self, KXL_INSTANCE(on_select)) = -1;
    kxl::Var(self, KXL_INSTANCE(on_select_obj)) = -1;
    kxl::Var(self, KXL_INSTANCE(on_dbclick)) = -1;
    kxl::Var(self, KXL_INSTANCE(on_dbclick_obj)) = -1;
    // The time and item of the first click of a possible double click; -1 means that no first
    // click is waiting.
    kxl::Var(self, KXL_INSTANCE(db_time)) = -1;
    kxl::Var(self, KXL_INSTANCE(db_item)) = -1;
    // Set once the current press has been counted as a click, and cleared when the button comes
    // up.
    kxl::Var(self, KXL_INSTANCE(db_clicked)) = 0;
    // In milliseconds, the unit of current_time, which it is compared with.
    kxl::Var(self, KXL_INSTANCE(db_time_max)) = 300;
    kxl::Var(self, KXL_INSTANCE(can_select)) = 1;
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(enabled)) = 1;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
    // Tells Reset whether it still owes the container a redraw; the step sets it back to 1
    // whenever the list box takes part.
    kxl::Var(self, KXL_INSTANCE(draw)) = 1;
}

// Frees the items, the item list and the item surface, and whatever claim still names the list box.
KXL_EVENT(obj_VyrUI_listbox, Destroy, 0) {
    frame.Line(1);
    kxl::Ref list = kxl::Var(self, KXL_INSTANCE(item_list));
    // The maps go before the list, because destroying a list does not destroy the maps whose
    // handles it holds. Destroying a map leaves its entry in the list, so the size stays the same
    // and the loop reaches all rows.
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1)
        kxl::Call(self, other, KXL_BUILTIN(ds_map_destroy), kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i));
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), list);
    frame.Line(3);
    kxl::Ref surf = kxl::Var(self, KXL_INSTANCE(item_surf));
    // The surface may not have been made yet, or may have been lost by the graphics device, so it
    // is freed only if it exists.
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), surf))) kxl::Call(self, other, KXL_BUILTIN(surface_free), surf);
    VyrUI_WidgetReleaseClaims(self, other, kxl::Builtin(self, KXL_BUILTIN_VAR(id)));
}

// Room end. Leaving a room does not by itself run the Destroy event, so the instance is destroyed
// here to free its maps, list and surface.
KXL_EVENT(obj_VyrUI_listbox, Other, 5) {
    frame.Line(1);
    kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
}

// The pixel width of the sprite whose index the given variable holds. It is asked for afresh in
// the step and in the drawing, so a skin swapped at run time is measured correctly from then on.
static double Width(CInstance* self, CInstance* other, int32_t slot) {
    return kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, slot)).Real();
}
// The counterpart of Width for the pixel height.
static double Height(CInstance* self, CInstance* other, int32_t slot) {
    return kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, slot)).Real();
}

// Sets a look index, asking for the container's redraw when it changes.
static void SetIndex(CInstance* self, CInstance* other, int32_t slot, double look) {
    // A Ref stands for the instance variable itself, so the assignment below changes the list box
    // and not a local copy.
    kxl::Ref ind = kxl::Var(self, slot);
    if (kxl::Ne(ind, look)) {
        ind = kxl::Value(look);
        VyrUI_WidgetRedraw(self, other);
    }
}

// A step in which the list box takes no part: the container is redrawn once without its hover and press looks,
// every drag, held button and selection in progress ends and the capture is given back.
static void Reset(CInstance* self, CInstance* other, const kxl::Value& id) {
    kxl::Ref draw = kxl::Var(self, KXL_INSTANCE(draw));
    // The first step without part finds 1, clears it and asks for the redraw; the steps after it
    // find 0 and ask for nothing.
    if (kxl::Truth(draw)) {
        draw = kxl::Value(0);
        VyrUI_WidgetRedraw(self, other);
    }
    // Disabling also takes away the thumbs and the scrolling look of the arrow buttons. A list box
    // that is merely hidden, or whose container is hidden, keeps these flags.
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(enabled)))) {
        kxl::Var(self, KXL_INSTANCE(sb_ver_enabled)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_hor_enabled)) = 0;
    }
    // The thumb positions and scroll values are not among these, so the list box comes back
    // scrolled to where it was.
    for (int32_t slot : {KXL_INSTANCE(sb_ver_move), KXL_INSTANCE(sb_ver_ind), KXL_INSTANCE(sb_hor_move), KXL_INSTANCE(sb_hor_ind),
                         KXL_INSTANCE(sb_ver_btn1_ind), KXL_INSTANCE(sb_ver_btn2_ind), KXL_INSTANCE(sb_hor_btn1_ind),
                         KXL_INSTANCE(sb_hor_btn2_ind), KXL_INSTANCE(sb_ver_btn1_selected), KXL_INSTANCE(sb_ver_btn2_selected),
                         KXL_INSTANCE(sb_hor_btn1_selected), KXL_INSTANCE(sb_hor_btn2_selected), KXL_INSTANCE(item_selecting)})
        kxl::Var(self, slot) = 0;
    VyrUI_CaptureRelease(self, other, id);
}

namespace {
// A part's top left corner and its size, in pixels.
struct Rect {
    double x, y, w, h;
};

// One scroll bar's parts and state, so that the vertical and the horizontal one share their handling.
struct Bar {
    // These are variable slots, not values: they are read and written through var(), so a change
    // made early in the step is seen later in the same step.
    int32_t enabled, ind, move, pos, posPrev, mouseAt, btn1Ind, btn2Ind, btn1Sel, btn2Sel;
    // Unlike the slots above, the rectangles and the travel are values worked out once per step;
    // they do not follow a thumb that moves during it.
    Rect thumb, btn1, btn2;
    // How many pixels the thumb can move: the track less both buttons and the thumb itself, and
    // not below 0.
    double travel;
    bool vertical;
};
} // namespace

// Works in a fixed order: track sizes, whether the list box takes part, hover and new presses, the
// action that holds the capture, then the scroll values. A press recorded in the hover part is
// therefore acted on in the same step.
KXL_EVENT(obj_VyrUI_listbox, Step, 0) {
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    VyrUI_CaptureFree(self, other);
    // The id of the widget that has captured the pointer. Writing id here takes the capture and
    // writing -1 gives it back.
    kxl::Ref cur = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    // var gives access to the variable itself and can be assigned to; num gives a plain copy of
    // its value as a double.
    auto var = [&](int32_t slot) { return kxl::Var(self, slot); };
    auto num = [&](int32_t slot) { return kxl::Var(self, slot).Real(); };
    auto redraw = [&] { VyrUI_WidgetRedraw(self, other); };

    // The track sizes, whatever the list box's state.
    frame.Line(1);
    double vw = Width(self, other, KXL_INSTANCE(sprite_scrollbar_ver)), vh = Height(self, other, KXL_INSTANCE(sprite_scrollbar_ver));
    double hw = Width(self, other, KXL_INSTANCE(sprite_scrollbar_hor)), hh = Height(self, other, KXL_INSTANCE(sprite_scrollbar_hor));
    double vbw = Width(self, other, KXL_INSTANCE(sprite_scrollbar_ver_buttons));
    double vbh = Height(self, other, KXL_INSTANCE(sprite_scrollbar_ver_buttons));
    // The vertical bar stops above the horizontal one, which takes the full width. With a height
    // of 256 and a horizontal track 16 high, the vertical track is 240 long.
    var(KXL_INSTANCE(sb_ver_length)) = var(KXL_INSTANCE(height)) - hh;
    var(KXL_INSTANCE(sb_ver_bar_length_min)) = vh * 4;
    var(KXL_INSTANCE(sb_hor_length)) = var(KXL_INSTANCE(width));
    var(KXL_INSTANCE(sb_hor_bar_length_min)) = hw * 4;

    // Taking part: shown and enabled (here by truncation), in a shown container.
    frame.Line(2);
    // Cutting to whole numbers makes 0.9 count as off and 1.5 as on.
    bool takesPart = std::trunc(num(KXL_INSTANCE(vis))) >= 1 && std::trunc(num(KXL_INSTANCE(enabled))) >= 1;
    double hbw = 0, hbh = 0;
    if (takesPart) {
        hbw = Width(self, other, KXL_INSTANCE(sprite_scrollbar_hor_buttons));
        hbh = Height(self, other, KXL_INSTANCE(sprite_scrollbar_hor_buttons));
        kxl::Call(self, other, KXL_BUILTIN(draw_set_font), var(KXL_INSTANCE(font)));
        takesPart = VyrUI_WidgetContainerShown(self, other);
    }
    if (takesPart) {
        // Under the mouse, unless something else has the pointer; (X, Y) the corner as far as the test found it.
        frame.Line(3);
        var(KXL_INSTANCE(draw)) = 1;
        // Copies, because the hit test may change them. If the pointer is blocked the test is not
        // run, so the corner stays at (dx, dy) and inside stays false.
        kxl::Value ax = var(KXL_INSTANCE(dx)), ay = var(KXL_INSTANCE(dy));
        bool inside = false;
        if (!VyrUI_WidgetBlocked(self, other, true)) inside = VyrUI_WidgetHit(self, other, var(KXL_INSTANCE(width)), var(KXL_INSTANCE(height)), &ax, &ay);

        // The parts, tested once from the thumb positions of the start of the step.
        frame.Line(4);
        double x = ax.Real(), y = ay.Real(), width = num(KXL_INSTANCE(width)), height = num(KXL_INSTANCE(height));
        double cutoff = num(KXL_INSTANCE(item_cutoff)), itemHeight = num(KXL_INSTANCE(item_height));
        double verLength = num(KXL_INSTANCE(sb_ver_length)), horLength = num(KXL_INSTANCE(sb_hor_length));
        // The thumb position counts from the end of the first button, hence y + vbh + pos. With a
        // track of 240, buttons of 16 and a thumb of 60, the travel is 240 - 32 - 60 = 148, so the
        // position runs from 0 to 148.
        Bar ver{KXL_INSTANCE(sb_ver_enabled), KXL_INSTANCE(sb_ver_ind), KXL_INSTANCE(sb_ver_move), KXL_INSTANCE(sb_ver_pos),
                KXL_INSTANCE(sb_ver_pos_prev), KXL_INSTANCE(sb_ver_my), KXL_INSTANCE(sb_ver_btn1_ind), KXL_INSTANCE(sb_ver_btn2_ind),
                KXL_INSTANCE(sb_ver_btn1_selected), KXL_INSTANCE(sb_ver_btn2_selected),
                Rect{x + width - vw, y + vbh + num(KXL_INSTANCE(sb_ver_pos)), vw, num(KXL_INSTANCE(sb_ver_bar_length))},
                Rect{x + width - vw, y, vbw, vbh}, Rect{x + width - vw, y + verLength - vbh, vbw, vbh},
                std::max(0.0, verLength - 2 * vbh - num(KXL_INSTANCE(sb_ver_bar_length))), true};
        // The same layout turned on its side: positions run along x from the end of the left
        // button, and the parts sit on the bottom edge.
        Bar hor{KXL_INSTANCE(sb_hor_enabled), KXL_INSTANCE(sb_hor_ind), KXL_INSTANCE(sb_hor_move), KXL_INSTANCE(sb_hor_pos),
                KXL_INSTANCE(sb_hor_pos_prev), KXL_INSTANCE(sb_hor_mx), KXL_INSTANCE(sb_hor_btn1_ind), KXL_INSTANCE(sb_hor_btn2_ind),
                KXL_INSTANCE(sb_hor_btn1_selected), KXL_INSTANCE(sb_hor_btn2_selected),
                Rect{x + hbw + num(KXL_INSTANCE(sb_hor_pos)), y + height - hh, num(KXL_INSTANCE(sb_hor_bar_length)), hh},
                Rect{x, y + height - hh, hbw, hbh}, Rect{x + horLength - hbw, y + height - hh, hbw, hbh},
                std::max(0.0, horLength - 2 * hbw - num(KXL_INSTANCE(sb_hor_bar_length))), false};
        auto in = [&](const Rect& r) { return VyrUI_MouseIn(self, other, kxl::Value(r.x), kxl::Value(r.y), kxl::Value(r.w), kxl::Value(r.h)); };
        // Index 0 is the vertical bar and 1 the horizontal one, matching k in the loops below.
        bool overThumb[2] = {in(ver.thumb), in(hor.thumb)}, overBtn1[2] = {in(ver.btn1), in(hor.btn1)},
             overBtn2[2] = {in(ver.btn2), in(hor.btn2)};
        // Leaves out both bars and the margin. A width of 256 with a bar of 16 and a margin of 2
        // gives 256 - 16 - 4 = 236.
        Rect area{x + cutoff, y + cutoff, width - vw - 2 * cutoff, height - hh - 2 * cutoff};
        // Only differences between two of these readings are used, so it does not matter that they
        // are window coordinates.
        auto mouseAlong = [&](bool vertical) {
            return kxl::Call(self, other, vertical ? KXL_BUILTIN(window_mouse_get_y) : KXL_BUILTIN(window_mouse_get_x));
        };
        // True just in the step in which the left button goes down, while held stays true for as
        // long as it is down.
        auto pressed = [&] { return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1)); };
        auto held = [&] { return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1)); };
        // True when no drag, held arrow button or item selection is in progress. It keeps a press
        // that has begun one action from starting another.
        auto idle = [&] {
            for (int32_t slot : {KXL_INSTANCE(sb_ver_move), KXL_INSTANCE(sb_hor_move), KXL_INSTANCE(item_selecting),
                                 KXL_INSTANCE(sb_ver_btn1_selected), KXL_INSTANCE(sb_ver_btn2_selected),
                                 KXL_INSTANCE(sb_hor_btn1_selected), KXL_INSTANCE(sb_hor_btn2_selected)})
                if (kxl::Truth(var(slot))) return false;
            return true;
        };
        // Moves a thumb by 8 pixels toward its start (-1) or its end (+1), within its travel.
        auto step8 = [&](const Bar& bar, int toward) {
            kxl::Ref pos = var(bar.pos);
            if (toward < 0 && kxl::Gt(pos, 0)) {
                // Stops at the ends: from 5 a move toward the start gives 0, and with a travel of
                // 148 a move from 144 toward the end gives 148. A thumb already at that end stays
                // put and asks for no redraw.
                pos = kxl::Value(std::max(pos.Real() - 8, 0.0));
                redraw();
            } else if (toward > 0 && kxl::Lt(pos, bar.travel)) {
                pos = kxl::Value(std::min(pos.Real() + 8, bar.travel));
                redraw();
            }
        };

        // Hover and press of the scroll-bar parts and the item area, and the wheel over the item area.
        frame.Line(5);
        if (inside) {
            if (VyrUI_CaptureFreeOrOwn(self, other, id)) {
                for (const Bar* bar : {&ver, &hor}) {
                    int k = bar->vertical ? 0 : 1;
                    // While an action is in progress the looks are left to the capture part below,
                    // which sets the pressed ones.
                    if (!kxl::Truth(var(bar->enabled)) || !idle()) continue;
                    if (overThumb[k]) {
                        // The look is added to the thumb's frame numbers when drawing: 0 at rest,
                        // 3 under the mouse, 6 while dragged. The arrow buttons use 0, 2 and 4 in
                        // the same way.
                        SetIndex(self, other, bar->ind, 3);
                        if (pressed()) {
                            cur = id;
                            var(bar->move) = 1;
                            // The thumb and mouse positions at the moment of the grab are kept,
                            // and the drag is measured from them rather than from the step before.
                            // A mouse that overshoots the end of the track must therefore come
                            // back the same distance before the thumb moves again.
                            var(bar->posPrev) = var(bar->pos);
                            var(bar->mouseAt) = mouseAlong(bar->vertical);
                        }
                    } else
                        SetIndex(self, other, bar->ind, 0);
                    if (overBtn1[k]) {
                        SetIndex(self, other, bar->btn1Ind, 2);
                        if (pressed()) {
                            cur = id;
                            var(bar->btn1Sel) = 1;
                            // The thumb moves on the press alone; holding the button down keeps
                            // its pressed look but does not repeat the move.
                            step8(*bar, -1);
                        }
                    } else
                        SetIndex(self, other, bar->btn1Ind, 0);
                    if (overBtn2[k]) {
                        SetIndex(self, other, bar->btn2Ind, 2);
                        if (pressed()) {
                            cur = id;
                            var(bar->btn2Sel) = 1;
                            step8(*bar, +1);
                        }
                    } else
                        SetIndex(self, other, bar->btn2Ind, 0);
                }
                frame.Line(53);
                // Idle is asked again because a press on a bar part just above may have begun an
                // action in this very step.
                if (idle() && in(area)) {
                    if (pressed()) {
                        cur = id;
                        // Only marks the selection as begun. The row is looked up in the capture
                        // part below, which runs in this step because cur now equals id.
                        var(KXL_INSTANCE(item_selecting)) = 1;
                    }
                    // The wheel, horizontal with Shift, whether or not the bars can scroll.
                    bool shift = kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check), 16));
                    // The wheel moves the thumb by 8 pixels, not the items, so the distance
                    // scrolled grows with the scroll maximum and shrinks with the travel.
                    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_wheel_up)))) step8(shift ? hor : ver, -1);
                    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_wheel_down)))) step8(shift ? hor : ver, +1);
                }
            }
        } else {
            frame.Line(54);
            // The looks are checked first and cleared together, so one redraw covers all six.
            bool any = false;
            for (int32_t slot : {KXL_INSTANCE(sb_ver_ind), KXL_INSTANCE(sb_hor_ind), KXL_INSTANCE(sb_ver_btn1_ind),
                                 KXL_INSTANCE(sb_ver_btn2_ind), KXL_INSTANCE(sb_hor_btn1_ind), KXL_INSTANCE(sb_hor_btn2_ind)})
                any = any || kxl::Ne(var(slot), 0);
            if (any) {
                // This has to come before the capture part: a drag whose mouse has left the list
                // box loses its look here and gets it back there.
                for (int32_t slot : {KXL_INSTANCE(sb_ver_ind), KXL_INSTANCE(sb_hor_ind), KXL_INSTANCE(sb_ver_btn1_ind),
                                     KXL_INSTANCE(sb_ver_btn2_ind), KXL_INSTANCE(sb_hor_btn1_ind), KXL_INSTANCE(sb_hor_btn2_ind)})
                    var(slot) = 0;
                redraw();
            }
        }

        // While the capture is ours: the drag, the held button or the selection follows the left button wherever
        // the mouse is.
        frame.Line(6);
        if (kxl::Eq(cur, id)) {
            // Lets a single action be handled per step, looked for in the order thumb, arrow
            // button, item selection.
            bool done = false;
            for (const Bar* bar : {&ver, &hor}) {
                if (done || !kxl::Truth(var(bar->move))) continue;
                done = true;
                int k = bar->vertical ? 0 : 1;
                SetIndex(self, other, bar->ind, 6);
                if (held()) {
                    kxl::Ref pos = var(bar->pos);
                    // A copy of the old position, since pos itself is overwritten on the next
                    // line.
                    kxl::Value was = pos;
                    // Grabbed at position 40 with the mouse at 100, a thumb goes to 40 + (130 -
                    // 100) = 70 when the mouse reaches 130, or to 60 if that is its whole travel.
                    // In the step of the press the difference is 0 and the thumb stays where it
                    // is.
                    pos = kxl::Call(self, other, KXL_BUILTIN(clamp), var(bar->posPrev) + (mouseAlong(bar->vertical) - var(bar->mouseAt)), 0,
                                    bar->travel);
                    if (kxl::Ne(pos, was)) redraw();
                } else {
                    // The end is found from the button being up, not from a release event, so it
                    // is noticed in whichever step the list box next looks.
                    cur = kxl::Value(-1);
                    var(bar->move) = 0;
                    SetIndex(self, other, bar->ind, overThumb[k] ? 3 : 0);
                }
            }
            for (const Bar* bar : {&ver, &hor}) {
                int k = bar->vertical ? 0 : 1;
                struct {
                    int32_t sel, ind;
                    bool over;
                } buttons[2] = {{bar->btn1Sel, bar->btn1Ind, overBtn1[k]}, {bar->btn2Sel, bar->btn2Ind, overBtn2[k]}};
                for (const auto& b : buttons) {
                    if (done || !kxl::Truth(var(b.sel))) continue;
                    done = true;
                    // The pressed look stays while the button is held, even if the mouse slides
                    // off; on release it turns to hover or rest by where the mouse is.
                    SetIndex(self, other, b.ind, 4);
                    if (!held()) {
                        cur = kxl::Value(-1);
                        var(b.sel) = 0;
                        SetIndex(self, other, b.ind, b.over ? 2 : 0);
                    }
                }
            }
            frame.Line(67);
            if (!done && kxl::Truth(var(KXL_INSTANCE(item_selecting)))) {
                if (!held()) {
                    cur = kxl::Value(-1);
                    var(KXL_INSTANCE(item_selecting)) = 0;
                    // Lets the next press count as a click again.
                    var(KXL_INSTANCE(db_clicked)) = 0;
                } else if (kxl::Truth(var(KXL_INSTANCE(can_select))) && in(area)) {
                    // The enabled row under the mouse becomes the selected item; the first row a press hits counts
                    // as one click of a double click.
                    kxl::Value list = var(KXL_INSTANCE(item_list)), scrolled = var(KXL_INSTANCE(sb_ver_value));
                    kxl::Value n = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list);
                    for (kxl::Value i = 0; kxl::Lt(i, n); i += 1) {
                        // The row's top, measured from the top of the list box. Row 3 with a
                        // height of 24 and a scroll value of 30 lies at 72 - 30 = 42.
                        kxl::Value top = i * itemHeight - scrolled;
                        // Passes over rows outside the view. With the same numbers and a margin of
                        // 2, row 0 ends at -6 and is skipped.
                        if (!kxl::Le(top, height - hh - cutoff) || !kxl::Ge(top + itemHeight, cutoff)) continue;
                        kxl::Value item = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
                        // A disabled item cannot be selected; pressing on it leaves the selection
                        // as it is.
                        if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), item, "enabled"))) continue;
                        if (!in(Rect{x + cutoff, y + top.Real(), width - vw - 2 * cutoff, itemHeight})) continue;
                        kxl::Value hit = kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), item, "id");
                        frame.Line(75);
                        if (kxl::Ne(var(KXL_INSTANCE(item_selected)), hit)) {
                            // Stored before the callback runs, so the callback already finds the
                            // new selection.
                            var(KXL_INSTANCE(item_selected)) = hit;
                            redraw();
                            VyrUI_RunWidgetCallback(self, other, KXL_INSTANCE(on_select), KXL_INSTANCE(on_select_obj));
                        }
                        frame.Line(76);
                        if (!kxl::Truth(var(KXL_INSTANCE(db_clicked)))) {
                            var(KXL_INSTANCE(db_clicked)) = 1;
                            kxl::Ref dbTime = var(KXL_INSTANCE(db_time)), dbItem = var(KXL_INSTANCE(db_item));
                            kxl::Value now = kxl::Builtin(self, KXL_BUILTIN_VAR(current_time));
                            // Clicks on one item at 1000 and 1250 are 250 apart, under the default
                            // 300, and make a double click. The second click uses up the pair even
                            // when it comes too late, so after 1000 and 1400 a click at 1500
                            // starts a new pair. A click on a different item becomes the first of
                            // its own pair.
                            if (kxl::Ne(dbTime, -1) && kxl::Eq(dbItem, hit)) {
                                if (kxl::Lt(now - dbTime, var(KXL_INSTANCE(db_time_max)))) {
                                    VyrUI_RunWidgetCallback(self, other, KXL_INSTANCE(on_dbclick), KXL_INSTANCE(on_dbclick_obj));
                                    // Without this, moving the mouse with the button still down
                                    // after the double click would go on selecting rows.
                                    var(KXL_INSTANCE(can_select)) = 0;
                                }
                                dbTime = kxl::Value(-1);
                                dbItem = kxl::Value(-1);
                            } else {
                                dbTime = now;
                                dbItem = hit;
                            }
                        }
                        // At most one row is taken per step. Leaving here also means that the row
                        // count read before the loop is not used again after a callback, which
                        // might have changed the list.
                        break;
                    }
                }
            }
        }

        // The scroll values from the thumb positions. A thumb with no travel stands for no scrolling.
        frame.Line(7);
        for (const Bar* bar : {&ver, &hor}) {
            kxl::Ref pos = var(bar->pos);
            int32_t valueSlot = bar->vertical ? KXL_INSTANCE(sb_ver_value) : KXL_INSTANCE(sb_hor_value);
            int32_t maxSlot = bar->vertical ? KXL_INSTANCE(sb_ver_value_max) : KXL_INSTANCE(sb_hor_value_max);
            // Also avoids the division by zero below, which a thumb filling its whole track would
            // cause.
            if (kxl::Eq(bar->travel, 0))
                var(valueSlot) = 0;
            else
                var(valueSlot) = kxl::Round(((bar->travel - (bar->travel - pos.Real())) / bar->travel) * num(maxSlot));
        }
    } else {
        frame.Line(8);
        Reset(self, other, id);
    }

    // A double click stops the selecting until the left button is up.
    frame.Line(9);
    // Stands outside the branches above, so the button coming up is noticed even in a step in
    // which the list box takes no part.
    if (!kxl::Truth(var(KXL_INSTANCE(can_select))) && !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1)))
        var(KXL_INSTANCE(can_select)) = 1;
}

// User event 0: the two scroll bars, the background, then the items through the item surface, which clips them
// to the item area. A skin that is no sprite is left out.
KXL_EVENT(obj_VyrUI_listbox, Other, 10) {
    frame.Line(1);
    auto var = [&](int32_t slot) { return kxl::Var(self, slot); };
    auto num = [&](int32_t slot) { return kxl::Var(self, slot).Real(); };
    if (!kxl::Truth(var(KXL_INSTANCE(vis)))) return;
    frame.Line(2);
    // The two helpers below ask this before drawing, so a single missing skin does not stop the
    // rest of the list box from being drawn.
    auto exists = [&](int32_t slot) { return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), var(slot))); };
    auto sprite = [&](int32_t slot, double sub, double x, double y) {
        if (exists(slot)) kxl::Call(self, other, KXL_BUILTIN(draw_sprite), var(slot), sub, x, y);
    };
    auto stretched = [&](int32_t slot, double sub, double x, double y, double w, double h) {
        if (exists(slot)) kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), var(slot), sub, x, y, w, h);
    };
    const int32_t sv = KXL_INSTANCE(sprite_scrollbar_ver), sh = KXL_INSTANCE(sprite_scrollbar_hor);
    const int32_t svb = KXL_INSTANCE(sprite_scrollbar_ver_buttons), shb = KXL_INSTANCE(sprite_scrollbar_hor_buttons);
    const int32_t bg = KXL_INSTANCE(sprite_listbox), sel = KXL_INSTANCE(sprite_listbox_select);
    // tv and th are the thickness of the vertical and horizontal track; ev and eh are the length
    // of one end piece along its track.
    double tv = Width(self, other, sv), ev = Height(self, other, sv), th = Height(self, other, sh), eh = Width(self, other, sh);
    // The length of an arrow button along its bar, followed by the corner sizes of the background
    // and of the selection.
    double bv = Height(self, other, svb), bh = Width(self, other, shb);
    double kw = Width(self, other, bg), kh = Height(self, other, bg), sw = Width(self, other, sel), shh = Height(self, other, sel);
    double c = num(KXL_INSTANCE(item_cutoff)), ih = num(KXL_INSTANCE(item_height));
    double v = num(KXL_INSTANCE(sb_ver_value)), h = num(KXL_INSTANCE(sb_hor_value));
    double dx = num(KXL_INSTANCE(dx)), dy = num(KXL_INSTANCE(dy)), width = num(KXL_INSTANCE(width)), height = num(KXL_INSTANCE(height));
    // The left edge of the vertical bar and the top edge of the horizontal one; the background and
    // the items end at these lines.
    double verLength = num(KXL_INSTANCE(sb_ver_length)), vx = dx + width - tv, hy = dy + height - th;

    // The vertical track and thumb.
    frame.Line(3);
    // Frames 0 and 2 are the end pieces and 1 is the middle, stretched to fill what is left. A
    // track of 240 with buttons and end pieces of 16 has a middle of 240 - 32 - 32 = 176.
    sprite(sv, 0, vx, dy + bv);
    sprite(sv, 2, vx, dy + verLength - bv - ev);
    stretched(sv, 1, vx, dy + bv + ev, tv, verLength - 2 * ev - 2 * bv);
    bool verOn = kxl::Truth(var(KXL_INSTANCE(sb_ver_enabled))), horOn = kxl::Truth(var(KXL_INSTANCE(sb_hor_enabled)));
    if (verOn) {
        double s = num(KXL_INSTANCE(sb_ver_ind)), p = num(KXL_INSTANCE(sb_ver_pos)), l = num(KXL_INSTANCE(sb_ver_bar_length));
        // The thumb has frames 3 to 5 at rest, 6 to 8 under the mouse and 9 to 11 while dragged,
        // as its look adds 0, 3 or 6.
        sprite(sv, 3 + s, vx, dy + bv + p);
        sprite(sv, 5 + s, vx, dy + bv + l - ev + p);
        // A thumb of the least length worked out in the step, four end pieces, leaves two of them
        // for the stretched middle.
        stretched(sv, 4 + s, vx, dy + bv + ev + p, tv, l - 2 * ev);
    }
    // The horizontal track and thumb, over the whole width.
    frame.Line(5);
    sprite(sh, 0, dx + bh, hy);
    sprite(sh, 2, dx + width - eh - bh, hy);
    stretched(sh, 1, dx + bh + eh, hy, width - 2 * bh - 2 * eh, th);
    if (horOn) {
        double s = num(KXL_INSTANCE(sb_hor_ind)), p = num(KXL_INSTANCE(sb_hor_pos)), l = num(KXL_INSTANCE(sb_hor_bar_length));
        sprite(sh, 3 + s, dx + bh + p, hy);
        sprite(sh, 5 + s, dx + bh + l - eh + p, hy);
        stretched(sh, 4 + s, dx + bh + eh + p, hy, l - 2 * eh, th);
    }
    // The arrow buttons: the first of a pair on even frames, the second on odd ones; 2 more for a bar that scrolls.
    frame.Line(7);
    // For the first button this gives frame 0 when the bar is off, and 2, 4 or 6 at rest, under
    // the mouse or pressed when it is on; the second button uses 1, 3, 5 and 7.
    sprite(svb, 2 * verOn + num(KXL_INSTANCE(sb_ver_btn1_ind)), vx, dy);
    sprite(svb, 1 + 2 * verOn + num(KXL_INSTANCE(sb_ver_btn2_ind)), vx, dy + verLength - bv);
    sprite(shb, 2 * horOn + num(KXL_INSTANCE(sb_hor_btn1_ind)), dx, hy);
    sprite(shb, 1 + 2 * horOn + num(KXL_INSTANCE(sb_hor_btn2_ind)), dx + width - bh, hy);

    // The background, in its disabled look 9 frames on.
    frame.Line(8);
    double k = kxl::Truth(var(KXL_INSTANCE(enabled))) ? 0 : 9;
    // Frames 0, 2, 4 and 6 are the corners, clockwise from the top left, and keep their size. The
    // odd frames between them are the edges, stretched along one direction, and 8 is the centre,
    // stretched along both.
    sprite(bg, k, dx, dy);
    sprite(bg, k + 2, dx + width - tv - kw, dy);
    sprite(bg, k + 4, dx + width - tv - kw, dy + height - th - kh);
    sprite(bg, k + 6, dx, dy + height - th - kh);
    stretched(bg, k + 1, dx + kw, dy, width - 2 * kw - tv, kh);
    stretched(bg, k + 3, dx + width - kw - tv, dy + kh, kw, height - 2 * kh - th);
    stretched(bg, k + 5, dx + kw, dy + height - kh - th, width - 2 * kw - tv, kh);
    stretched(bg, k + 7, dx, dy + kh, kw, height - 2 * kh - th);
    stretched(bg, k + 8, dx + kw, dy + kh, width - 2 * kw - tv, height - 2 * kh - th);

    // The items, through a surface the size of the item area. An area under one pixel, or larger than a surface
    // can be, shows no item; a surface
    // whose area changed size is made again, so a list box that grew shows all of its area.
    frame.Line(9);
    // Whole pixels, because the size is compared with that of the surface below. An area of 236.5
    // would not match a surface 236 wide, and the surface would be made again at each drawing.
    double areaW = std::trunc(width - tv - 2 * c), areaH = std::trunc(height - th - 2 * c);
    // Written as a negated test so that a size that is not a number, for which all comparisons are
    // false, returns as well.
    if (!(areaW >= 1 && areaH >= 1 && areaW <= kVyrUISurfaceLargest && areaH <= kVyrUISurfaceLargest)) return;
    kxl::Ref surf = var(KXL_INSTANCE(item_surf));
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), surf)) &&
        (kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(surface_get_width), surf), areaW) ||
         kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(surface_get_height), surf), areaH))) {
        kxl::Call(self, other, KXL_BUILTIN(surface_free), surf);
        surf = kxl::Value(-1);
    }
    // Covers the first drawing, a surface just freed for its size and one lost by the graphics
    // device. The handle goes back into item_surf for the next drawing.
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), surf)))
        surf = kxl::Call(self, other, KXL_BUILTIN(surface_create), areaW, areaH);
    // Leaves before the target is set, so a failed creation loses the items but does not disturb
    // later drawing.
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), surf))) return;
    frame.Line(10);
    // From here to the reset, all drawing lands on the surface. A return in between would leave
    // the target set, so the loop below skips rows with continue.
    kxl::Call(self, other, KXL_BUILTIN(surface_set_target), surf);
    double w = kxl::Call(self, other, KXL_BUILTIN(surface_get_width), surf).Real();
    // Every pixel's alpha to 0, the colour channels kept.
    frame.Line(11);
    // Only the alpha channel is written, and the blend gives both source and destination no
    // weight, so the filled rectangle leaves 0 whatever its colour. Without this the rows of the
    // previous drawing would show through.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_color_write_enable), 0, 0, 0, 1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_blend_mode_ext), 1, 1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_alpha), 1);
    kxl::Call(self, other, KXL_BUILTIN(draw_rectangle), 0, 0, kxl::Call(self, other, KXL_BUILTIN(surface_get_width), surf),
              kxl::Call(self, other, KXL_BUILTIN(surface_get_height), surf), 0);
    // Must be undone before the rows are drawn, or they would not write any colour.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_color_write_enable), 1, 1, 1, 1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_blend_mode), 0);
    frame.Line(12);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), var(KXL_INSTANCE(font)));
    kxl::Call(self, other, KXL_BUILTIN(draw_set_halign), 0);
    // Centres the text vertically, which is why the rows pass their middle as the y position.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_valign), 1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), 0);

    // The rows that reach into the item area, in surface coordinates (list box coordinates less the margin).
    frame.Line(13);
    kxl::Value list = var(KXL_INSTANCE(item_list));
    double spacing = num(KXL_INSTANCE(item_spacing));
    bool enabled = kxl::Truth(var(KXL_INSTANCE(enabled)));
    double n = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list).Real();
    for (double i = 0; i < n; ++i) {
        // The same test as in the step, so the rows drawn are those that can be pressed. With a
        // height of 256, a bar of 16, a margin of 2, rows of 24 and a scroll value of 30, rows 1
        // to 11 are drawn: row 11 starts at 234, within 238, and row 12 at 258.
        if (!(i * ih - v <= height - th - c && i * ih + ih - v >= c)) continue;
        kxl::Value item = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
        auto key = [&](const char* name) { return kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), item, name); };
        bool selected = kxl::Eq(var(KXL_INSTANCE(item_selected)), key("id"));
        if (selected) {
            // Row 3 at a scroll value of 30 and a margin of 2 lies at 72 - 30 - 2 = 40 on the
            // surface. The surface is drawn 2 lower, which gives the 42 used by the hit test.
            double y0 = i * ih - v - c;
            // Nine pieces in the same frame order as the background. They span the surface width
            // and leave out the horizontal scroll value, so the highlight stays in place while the
            // text moves sideways.
            sprite(sel, 0, 0, y0);
            sprite(sel, 2, w - sw, y0);
            sprite(sel, 4, w - sw, y0 + ih - shh);
            sprite(sel, 6, 0, y0 + ih - shh);
            stretched(sel, 1, sw, y0, w - 2 * sw, shh);
            stretched(sel, 3, w - sw, y0 + shh, sw, ih - 2 * shh);
            stretched(sel, 5, sw, y0 + ih - shh, w - 2 * sw, shh);
            stretched(sel, 7, 0, y0 + shh, sw, ih - 2 * shh);
            stretched(sel, 8, sw, y0 + shh, w - 2 * sw, ih - 2 * shh);
        }
        frame.Line(14);
        kxl::Value name = key("name"), icon = key("icon");
        bool itemEnabled = kxl::Truth(key("enabled"));
        // The extra room an icon takes before the text. With a spacing of 8, an icon 16 wide
        // covers 8 to 24 and the text starts at 8 + 24 = 32; without an icon it starts at 8.
        double shift = 0;
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), icon))) {
            double iconH = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), icon).Real();
            // Adding the sprite's offsets cancels its origin, so the icon's left edge is at the
            // spacing and its middle is at the row's middle wherever the origin lies. The half
            // transparency follows the item's own flag, not that of the list box.
            kxl::Call(self, other, KXL_BUILTIN(draw_sprite_ext), icon, key("icon_sub"),
                      spacing + kxl::Call(self, other, KXL_BUILTIN(sprite_get_xoffset), icon).Real() - h - c,
                      i * ih + kxl::Div(ih, 2) + kxl::Call(self, other, KXL_BUILTIN(sprite_get_yoffset), icon).Real() - kxl::Div(iconH, 2) - v - c,
                      1, 1, 0, 16777215, itemEnabled ? 1 : 0.5);
            shift = spacing + kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), icon).Real();
        }
        frame.Line(15);
        if (kxl::Ne(name, kxl::Value(""))) {
            kxl::Value colour = selected ? var(KXL_INSTANCE(font_color_selected)) : var(KXL_INSTANCE(font_color_enabled));
            // Comes after the choice above so that the disabled colour wins over the selected one,
            // whether the item or the whole list box is disabled.
            if (!(enabled && itemEnabled)) colour = var(KXL_INSTANCE(font_color_disabled));
            kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), colour);
            kxl::Call(self, other, KXL_BUILTIN(draw_text), spacing + shift - h - c, i * ih + kxl::Div(ih, 2) - v - c, name);
        }
    }
    frame.Line(16);
    // The surface has to stop being the target before it can itself be drawn.
    kxl::Call(self, other, KXL_BUILTIN(surface_reset_target));
    // Adds back the margin that the row positions left out. The font, alignment and colour set for
    // the rows stay in force afterwards.
    kxl::Call(self, other, KXL_BUILTIN(draw_surface), surf, dx + c, dy + c);
}
