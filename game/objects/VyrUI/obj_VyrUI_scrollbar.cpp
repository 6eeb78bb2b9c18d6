// The scroll bar: its defaults, its step (hover, drag, arrow buttons, value) and its drawing.
#include "../../scripts/VyrUI/VyrUI_scrollbar.h"
#include <algorithm>
#include <cmath>

// Runs a scroll bar that lies horizontally when sb_dir is 0 and vertically when it is 1. Its
// central state is sb_pos, the bar's offset in pixels along the track, which presses and drags
// change and from which the step derives the value last. A press takes the shared capture and sets
// one of three flags (bar, first button, second button), and that flag steers the following steps
// until the mouse button is up. The step also keeps a look index for each part, which the drawing
// adds to its sub-image numbers.
KXL_EVENT(obj_VyrUI_scrollbar, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver)) = KXL_SPRITE(spr_VyrUI_scrollbar_ver);
    kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver_buttons)) = KXL_SPRITE(spr_VyrUI_scrollbar_ver_buttons);
    kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor)) = KXL_SPRITE(spr_VyrUI_scrollbar_hor);
    kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor_buttons)) = KXL_SPRITE(spr_VyrUI_scrollbar_hor_buttons);
    kxl::Var(self, KXL_INSTANCE(sb_pos)) = 0;
    // The offset at the moment the bar was grabbed; with sb_mx or sb_my, whichever fits the
    // direction, it anchors the drag.
    kxl::Var(self, KXL_INSTANCE(sb_pos_prev)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_pos_max)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_mx)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_my)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_value)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_value_max)) = 100;
    kxl::Var(self, KXL_INSTANCE(sb_value_round)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_length)) = 256;
    kxl::Var(self, KXL_INSTANCE(sb_bar_length)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_bar_length_min)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_dir)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_move)) = 0;
    // The bar's look goes up in threes (0, 3 hovered, 6 dragged) because it is drawn from three
    // sub-images; the buttons' looks go up in twos (0, 2, 4) because the two buttons' sub-images
    // alternate.
    kxl::Var(self, KXL_INSTANCE(sb_ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_btn1_ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_btn2_ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_btn1_selected)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_btn2_selected)) = 0;
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(enabled)) = 1;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
    // Starts at 1 so that the first step spent hidden or disabled asks for one redraw.
    kxl::Var(self, KXL_INSTANCE(draw)) = 1;
}

// Sets a look index and asks for the container's redraw when it changes.
static void SetIndex(CInstance* self, CInstance* other, int32_t slot, double look) {
    kxl::Ref ind = kxl::Var(self, slot);
    // Comparing first keeps a pointer resting on a part from causing a redraw every step.
    if (kxl::Ne(ind, look)) {
        ind = kxl::Value(look);
        VyrUI_WidgetRedraw(self, other);
    }
}

// Looks the sprite up from the instance variable on each call, so a sprite swapped at run time is
// measured correctly from the next step or drawing.
static double Width(CInstance* self, CInstance* other, int32_t slot) {
    return kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, slot)).Real();
}
static double Height(CInstance* self, CInstance* other, int32_t slot) {
    return kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, slot)).Real();
}

// Top-left corner and size, in the coordinates the mouse test takes.
struct Rect {
    double x, y, w, h;
};

// The order matters: stale capture, taking part, geometry, hover and press, hold, value. The hold
// part comes after the press part and sees its changes, so a freshly pressed bar goes from look 3
// to look 6 within one step.
KXL_EVENT(obj_VyrUI_scrollbar, Step, 0) {
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    VyrUI_CaptureFree(self, other);
    kxl::Ref move = kxl::Var(self, KXL_INSTANCE(sb_move));
    kxl::Ref sel1 = kxl::Var(self, KXL_INSTANCE(sb_btn1_selected)), sel2 = kxl::Var(self, KXL_INSTANCE(sb_btn2_selected));
    // Shared with the other widgets: the id of the one holding the mouse, or -1 when none does.
    kxl::Ref cur = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));

    // Taking part: shown and enabled (here by truncation), in a shown container.
    frame.Line(1);
    // Truncation makes 0.5 count as off and 1.5 as on.
    bool active = std::trunc(kxl::Var(self, KXL_INSTANCE(vis)).Real()) >= 1 &&
                  std::trunc(kxl::Var(self, KXL_INSTANCE(enabled)).Real()) >= 1 && VyrUI_WidgetContainerShown(self, other);
    if (!active) {
        frame.Line(90);
        kxl::Ref draw = kxl::Var(self, KXL_INSTANCE(draw));
        // Acts as a latch: the redraw is asked for once on becoming inactive, not on every
        // inactive step.
        if (kxl::Truth(draw)) {
            draw = kxl::Value(0);
            VyrUI_WidgetRedraw(self, other);
        }
        // Dropping the flags stops a drag cut short by disabling from resuming later. The offset
        // and value are left as they were, since the return skips the geometry and the value.
        move = kxl::Value(0);
        sel1 = kxl::Value(0);
        sel2 = kxl::Value(0);
        kxl::Var(self, KXL_INSTANCE(sb_ind)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_btn1_ind)) = 0;
        kxl::Var(self, KXL_INSTANCE(sb_btn2_ind)) = 0;
        VyrUI_CaptureRelease(self, other, id);
        return;
    }
    frame.Line(2);
    kxl::Var(self, KXL_INSTANCE(draw)) = 1;
    double vw = Width(self, other, KXL_INSTANCE(sprite_scrollbar_ver));
    double hh = Height(self, other, KXL_INSTANCE(sprite_scrollbar_hor));
    double vbw = Width(self, other, KXL_INSTANCE(sprite_scrollbar_ver_buttons));
    double vbh = Height(self, other, KXL_INSTANCE(sprite_scrollbar_ver_buttons));
    double hbw = Width(self, other, KXL_INSTANCE(sprite_scrollbar_hor_buttons));
    double hbh = Height(self, other, KXL_INSTANCE(sprite_scrollbar_hor_buttons));
    kxl::Ref dir = kxl::Var(self, KXL_INSTANCE(sb_dir));
    // With another sb_dir both are false. The conditional expressions below would then fall to
    // their vertical side, so hit tests and the hold part check for hor or ver first.
    bool hor = kxl::Eq(dir, 0), ver = kxl::Eq(dir, 1);
    double length = kxl::Var(self, KXL_INSTANCE(sb_length)).Real();

    // Under the mouse, unless something else has the pointer.
    frame.Line(3);
    bool over = false;
    // These begin as the bar's own dx and dy, and the rectangles below use them unchanged when the
    // hit test is skipped.
    kxl::Value ax = kxl::Var(self, KXL_INSTANCE(dx)), ay = kxl::Var(self, KXL_INSTANCE(dy));
    if ((hor || ver) && !VyrUI_WidgetBlocked(self, other, true))
        over = VyrUI_WidgetHit(self, other, hor ? length : vw, hor ? hh : length, &ax, &ay);

    // The bar geometry, afresh every step.
    frame.Line(4);
    kxl::Ref barLength = kxl::Var(self, KXL_INSTANCE(sb_bar_length));
    // Copied to a plain number because barLength refers to the variable itself and would show the
    // new length after the call.
    double oldBar = barLength.Real();
    VyrUI_ScrollbarGeometry(self, other);
    if (kxl::Ne(barLength, oldBar) && kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);

    kxl::Ref pos = kxl::Var(self, KXL_INSTANCE(sb_pos));
    kxl::Ref posMax = kxl::Var(self, KXL_INSTANCE(sb_pos_max));
    double x = ax.Real(), y = ay.Real();
    // Computed on each call, since the offset can change within the step; the buttons' rectangles
    // stay fixed. Offset 0 lies right after the first button: with x 100, a button 16 wide and
    // offset 20, the bar starts at 136.
    auto barRect = [&] {
        return hor ? Rect{x + hbw + pos.Real(), y, barLength.Real(), hh} : Rect{x, y + vbh + pos.Real(), vw, barLength.Real()};
    };
    Rect btn1 = hor ? Rect{x, y, hbw, hbh} : Rect{x, y, vbw, vbh};
    Rect btn2 = hor ? Rect{x + length - hbw, y, hbw, hbh} : Rect{x, y + length - vbh, vbw, vbh};
    auto in = [&](const Rect& r) {
        return (hor || ver) && VyrUI_MouseIn(self, other, kxl::Value(r.x), kxl::Value(r.y), kxl::Value(r.w), kxl::Value(r.h));
    };
    auto pressed = [&] { return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1)); };
    auto held = [&] { return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1)); };
    auto mouse = [&] {
        return hor ? kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)).Real()
                   : kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y)).Real();
    };

    // Hover and press.
    frame.Line(5);
    if (over && VyrUI_CaptureFreeOrOwn(self, other, id)) {
        // While a part is held, hovering is frozen and only the hold part sets the looks.
        if (!kxl::Truth(move) && !kxl::Truth(sel1) && !kxl::Truth(sel2)) {
            frame.Line(51);
            if (in(barRect())) {
                SetIndex(self, other, KXL_INSTANCE(sb_ind), 3);
                if (pressed()) {
                    cur = id;
                    move = kxl::Value(1);
                    // The drag is measured from this grab point instead of from step to step, so
                    // the bar keeps its place under the pointer.
                    kxl::Var(self, KXL_INSTANCE(sb_pos_prev)) = pos;
                    kxl::Var(self, hor ? KXL_INSTANCE(sb_mx) : KXL_INSTANCE(sb_my)) = mouse();
                }
            } else if (in(btn1)) {
                SetIndex(self, other, KXL_INSTANCE(sb_btn1_ind), 2);
                if (pressed()) {
                    cur = id;
                    sel1 = kxl::Value(1);
                    // One press moves the bar 8 pixels at most, stopping at the start (5 becomes
                    // 0). Holding the button does not repeat the move.
                    if (kxl::Gt(pos, 0)) {
                        pos = kxl::Value(std::max(pos.Real() - 8, 0.0));
                        VyrUI_WidgetRedraw(self, other);
                    }
                }
            } else if (in(btn2)) {
                SetIndex(self, other, KXL_INSTANCE(sb_btn2_ind), 2);
                if (pressed()) {
                    cur = id;
                    sel2 = kxl::Value(1);
                    // The same move towards the end: with a maximum of 100, 95 becomes 100.
                    if (kxl::Lt(pos, posMax)) {
                        pos = kxl::Value(std::min(pos.Real() + 8, posMax.Real()));
                        VyrUI_WidgetRedraw(self, other);
                    }
                }
            }
            frame.Line(52);
            // Resets parts the pointer has left while still over the scroll bar. The bar's
            // rectangle is worked out again because a button press may just have moved it.
            if (!in(barRect())) SetIndex(self, other, KXL_INSTANCE(sb_ind), 0);
            if (!in(btn1)) SetIndex(self, other, KXL_INSTANCE(sb_btn1_ind), 0);
            if (!in(btn2)) SetIndex(self, other, KXL_INSTANCE(sb_btn2_ind), 0);
        }
    } else {
        frame.Line(54);
        kxl::Ref i0 = kxl::Var(self, KXL_INSTANCE(sb_ind)), i1 = kxl::Var(self, KXL_INSTANCE(sb_btn1_ind)),
                 i2 = kxl::Var(self, KXL_INSTANCE(sb_btn2_ind));
        // Zeroes all looks with a single redraw. This also runs when a drag leaves the scroll bar,
        // and the hold part below then puts the held look back, so it must stay ahead of it.
        if (kxl::Ne(i0, 0) || kxl::Ne(i1, 0) || kxl::Ne(i2, 0)) {
            i0 = kxl::Value(0);
            i1 = kxl::Value(0);
            i2 = kxl::Value(0);
            VyrUI_WidgetRedraw(self, other);
        }
    }

    // The drag or the held button, wherever the mouse is, while the capture is ours.
    frame.Line(6);
    if ((hor || ver) && kxl::Eq(cur, id)) {
        if (kxl::Truth(move)) {
            SetIndex(self, other, KXL_INSTANCE(sb_ind), 6);
            if (held()) {
                double start = hor ? kxl::Var(self, KXL_INSTANCE(sb_mx)).Real() : kxl::Var(self, KXL_INSTANCE(sb_my)).Real();
                double was = pos.Real();
                // Grabbed at offset 20 with the mouse at 300 and a maximum of 60, a mouse at 350
                // gives 70, clamped to 60. The overshoot is not stored: back at 330, the offset is
                // 50.
                double p = std::min(std::max(kxl::Var(self, KXL_INSTANCE(sb_pos_prev)).Real() + (mouse() - start), 0.0), posMax.Real());
                pos = kxl::Value(p);
                if (kxl::Ne(pos, was)) VyrUI_WidgetRedraw(self, other);
            } else {
                // Letting go frees the capture for other widgets; the bar keeps its hover look
                // only if the pointer is still on it.
                cur = kxl::Value(-1);
                move = kxl::Value(0);
                SetIndex(self, other, KXL_INSTANCE(sb_ind), in(barRect()) ? 3 : 0);
            }
        } else if (kxl::Truth(sel1)) {
            // The pressed look stays until release, even if the pointer slides off the button.
            SetIndex(self, other, KXL_INSTANCE(sb_btn1_ind), 4);
            if (!held()) {
                cur = kxl::Value(-1);
                sel1 = kxl::Value(0);
                SetIndex(self, other, KXL_INSTANCE(sb_btn1_ind), in(btn1) ? 2 : 0);
            }
        } else if (kxl::Truth(sel2)) {
            SetIndex(self, other, KXL_INSTANCE(sb_btn2_ind), 4);
            if (!held()) {
                cur = kxl::Value(-1);
                sel2 = kxl::Value(0);
                SetIndex(self, other, KXL_INSTANCE(sb_btn2_ind), in(btn2) ? 2 : 0);
            }
        }
    }

    // The value, from where the bar is.
    frame.Line(7);
    // Kept last so that the value matches an offset moved in this same step.
    VyrUI_ScrollbarDeriveValue(self, other);
}

// User event 0: track, bar (when enabled) and both arrow buttons at the scroll bar's place in its container.
KXL_EVENT(obj_VyrUI_scrollbar, Other, 10) {
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    kxl::Ref sv = kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver)), sh = kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor));
    kxl::Ref svb = kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver_buttons));
    kxl::Ref shb = kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor_buttons));
    frame.Line(2);
    double vw = Width(self, other, KXL_INSTANCE(sprite_scrollbar_ver)), vh = Height(self, other, KXL_INSTANCE(sprite_scrollbar_ver));
    double hw = Width(self, other, KXL_INSTANCE(sprite_scrollbar_hor)), hh = Height(self, other, KXL_INSTANCE(sprite_scrollbar_hor));
    double vbh = Height(self, other, KXL_INSTANCE(sprite_scrollbar_ver_buttons));
    double hbw = Width(self, other, KXL_INSTANCE(sprite_scrollbar_hor_buttons));
    (void)Width(self, other, KXL_INSTANCE(sprite_scrollbar_ver_buttons));
    (void)Height(self, other, KXL_INSTANCE(sprite_scrollbar_hor_buttons));
    double dx = kxl::Var(self, KXL_INSTANCE(dx)).Real(), dy = kxl::Var(self, KXL_INSTANCE(dy)).Real();
    double length = kxl::Var(self, KXL_INSTANCE(sb_length)).Real(), pos = kxl::Var(self, KXL_INSTANCE(sb_pos)).Real();
    double bar = kxl::Var(self, KXL_INSTANCE(sb_bar_length)).Real(), ind = kxl::Var(self, KXL_INSTANCE(sb_ind)).Real();
    double enabled = kxl::Truth(kxl::Var(self, KXL_INSTANCE(enabled))) ? 1 : 0;
    // The first button uses even sub-images: 0 disabled, 2 enabled, 4 hovered, 6 pressed. The
    // second uses the odd one after each.
    double b1 = 2 * enabled + kxl::Var(self, KXL_INSTANCE(sb_btn1_ind)).Real();
    double b2 = 1 + 2 * enabled + kxl::Var(self, KXL_INSTANCE(sb_btn2_ind)).Real();
    // After truncation, anything but 0 or 1 draws nothing.
    double dir = std::trunc(kxl::Var(self, KXL_INSTANCE(sb_dir)).Real());
    auto sprite = [&](const kxl::Ref& s, double sub, double x, double y) { kxl::Call(self, other, KXL_BUILTIN(draw_sprite), s, sub, x, y); };
    auto stretched = [&](const kxl::Ref& s, double sub, double x, double y, double w, double h) {
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), s, sub, x, y, w, h);
    };
    frame.Line(3);
    if (dir == 1) {
        sprite(sv, 0, dx, dy + vbh);
        sprite(sv, 2, dx, dy + length - vh - vbh);
        // With length 256, buttons 16 high and a sprite 8 high, the track's end pieces sit at 16
        // and 232, and the middle fills the 208 pixels from 24.
        stretched(sv, 1, dx, dy + vbh + vh, vw, length - vbh * 2 - vh * 2);
        if (enabled > 0) {
            // Look 0 uses sub-images 3 to 5, look 3 uses 6 to 8 and look 6 uses 9 to 11, each set
            // being start, middle and end. Painted after the track so that it lies on top.
            sprite(sv, 3 + ind, dx, dy + vbh + pos);
            sprite(sv, 5 + ind, dx, dy + vbh + bar - vh + pos);
            stretched(sv, 4 + ind, dx, dy + vbh + vh + pos, vw, bar - vh * 2);
        }
        sprite(svb, b1, dx, dy);
        sprite(svb, b2, dx, dy + length - vbh);
    } else if (dir == 0) {
        // The vertical layout turned on its side, with widths in place of heights.
        sprite(sh, 0, dx + hbw, dy);
        sprite(sh, 2, dx + length - hw - hbw, dy);
        stretched(sh, 1, dx + hbw + hw, dy, length - hbw * 2 - hw * 2, hh);
        if (enabled > 0) {
            sprite(sh, 3 + ind, dx + hbw + pos, dy);
            sprite(sh, 5 + ind, dx + hbw + bar - hw + pos, dy);
            stretched(sh, 4 + ind, dx + hbw + hw + pos, dy, bar - hw * 2, hh);
        }
        sprite(shb, b1, dx, dy);
        sprite(shb, b2, dx + length - hbw, dy);
    }
}
