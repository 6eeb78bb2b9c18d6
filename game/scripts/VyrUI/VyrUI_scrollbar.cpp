// Scroll bars: a track with an arrow button at each end and a draggable bar whose position stands for a value from
// 0 to a maximum. The position is the master: every value asked for becomes a whole-pixel position first.
#include "VyrUI_scrollbar.h"
#include <algorithm>
#include <cmath>
#include <limits>

// The guard of every script that takes a scroll bar: the id names a live scroll bar, never another kind of widget.
static bool IsScrollbar(CInstance* self, CInstance* other, const kxl::Value& s) {
    return VyrUI_InstanceOf(self, other, s, KXL_OBJECT(obj_VyrUI_scrollbar));
}

// Extents along the direction: T of the track slice, B of an arrow button; false for a direction other than 0/1.
static bool Extents(CInstance* self, CInstance* other, double& t, double& b) {
    // The direction picks both the sprites and the axis they are measured on: widths for 0
    // (horizontal), heights for 1 (vertical).
    kxl::Ref dir = kxl::Var(self, KXL_INSTANCE(sb_dir));
    if (kxl::Eq(dir, 0)) {
        t = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor))).Real();
        b = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor_buttons))).Real();
        return true;
    }
    if (kxl::Eq(dir, 1)) {
        t = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver))).Real();
        b = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver_buttons))).Real();
        return true;
    }
    // t and b are left unset here, so a caller must test the result before it uses them.
    return false;
}

// Worked example with t = 16, b = 16 and a length of 260: the shortest bar is 64. A maximum of 100
// gives a travel of round(100 / 4) = 25, a bar of 260 - 32 - 25 = 203 and a largest position of
// 25. A maximum of 1000 asks for a travel of 250, which would leave -22 for the bar, so the bar
// stops at 64 and the largest position is 164.
void VyrUI_ScrollbarGeometry(CInstance* self, CInstance* other, bool recomputeMin) {
    double t, b;
    if (!Extents(self, other, t, b)) return;
    // The shortest bar is four track slices long. It is stored, so that a later call with
    // recomputeMin false can reuse it.
    if (recomputeMin) kxl::Var(self, KXL_INSTANCE(sb_bar_length_min)) = 4 * t;
    double length = kxl::Var(self, KXL_INSTANCE(sb_length)).Real();
    // The wanted travel grows with the maximum and shrinks with the length. The division needs a
    // length above 0, which LengthOf provides through the least length its callers pass.
    double travel = kxl::Round(kxl::Var(self, KXL_INSTANCE(sb_value_max)).Real() / (length / 65));
    double barMin = kxl::Var(self, KXL_INSTANCE(sb_bar_length_min)).Real();
    double bar = std::max(length - 2 * b - travel, barMin);
    kxl::Var(self, KXL_INSTANCE(sb_bar_length)) = bar;
    // Whatever the bar and the two buttons leave of the length is the travel, so buttons, bar and
    // travel together add up to the length.
    kxl::Var(self, KXL_INSTANCE(sb_pos_max)) = length - 2 * b - bar;
}

// Needs sb_pos and sb_pos_max to be up to date, so it runs after the geometry and after the
// position is written. The value is the travelled share of the maximum: position 10 of 25 with a
// maximum of 100 gives 40.
void VyrUI_ScrollbarDeriveValue(CInstance* self, CInstance* other) {
    kxl::Ref posMax = kxl::Var(self, KXL_INSTANCE(sb_pos_max));
    kxl::Ref value = kxl::Var(self, KXL_INSTANCE(sb_value));
    // Tested first because the other branch divides by the largest position. This happens when the
    // maximum is so small that the travel rounds to 0, for example a maximum of 1 on a length of
    // 260.
    if (kxl::Eq(posMax, 0))
        value = kxl::Value(0); // the bar fills the track: nothing to scroll
    else
        value = (posMax - (posMax - kxl::Var(self, KXL_INSTANCE(sb_pos)))) / posMax * kxl::Var(self, KXL_INSTANCE(sb_value_max));
    // Rounds the value only; the position stays on its pixel.
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(sb_value_round)))) value = kxl::Value(kxl::Round(value.Real()));
    (void)other;
}

// Gives the capture up when this scroll bar (self) holds it, ending a drag or a held button.
static void ReleaseCapture(CInstance* self, CInstance* other) {
    (void)other;
    // A Ref to the global, so the assignment below clears the capture itself and not a copy.
    kxl::Ref cur = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    // When another widget holds the capture, neither that capture nor this scroll bar's flags are
    // touched. Self must be the scroll bar, so callers enter KXL_WITH first.
    if (!kxl::Eq(cur, kxl::Builtin(self, KXL_BUILTIN_VAR(id)))) return;
    cur = kxl::Value(-1);
    // The drag flag and both button flags go together with the capture; one left set would still
    // report a drag or a held button that no longer owns the mouse.
    kxl::Var(self, KXL_INSTANCE(sb_move)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_btn1_selected)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_btn2_selected)) = 0;
}

static void RedrawWhenShown(CInstance* self, CInstance* other) {
    // Expects the scroll bar as self. A hidden one changes its fields without invalidating its
    // container.
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
}

// A NaN counts as the low end: no NaN reaches a position or a value.
static double Clamp(double x, double lo, double hi) { return std::isnan(x) ? lo : std::min(std::max(x, lo), hi); }

// A length along the direction: at least the least one; one that is no finite number is the least one.
static kxl::Value LengthOf(const kxl::Value& length, double least) {
    // NaN and infinity are sorted out before the comparison, which NaN would not answer usefully.
    // With a least length of 97, both 50 and infinity become 97, while 150.5 is kept with its
    // fraction.
    if (!std::isfinite(length.Real()) || kxl::Lt(length, least)) return least;
    return length;
}

// VyrUI_scrollbar_create(container, x, y, length, direction)
KXL_SCRIPT(VyrUI_scrollbar_create) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_scrollbar), kxl::Arg(argc, args, 0), "VyrUI_scrollbar_create");
    // No field may be written after a failed creation, so the script leaves with -1 here.
    if (kxl::Lt(s, 0)) return kxl::Return(result, -1);
    frame.Line(2);
    kxl::Value length = kxl::Arg(argc, args, 3);
    KXL_WITH(s) {
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        // The direction has to be stored before Extents runs, because Extents reads it from the
        // instance to choose the sprites.
        kxl::Var(self, KXL_INSTANCE(sb_dir)) = kxl::Arg(argc, args, 4);
        double t, b;
        if (Extents(self, other, t, b)) {
            // The least length holds the shortest bar (4 * t), both buttons (2 * b) and one pixel
            // of travel: with t = 16 and b = 16 that is 64 + 32 + 1 = 97.
            kxl::Var(self, KXL_INSTANCE(sb_length)) = LengthOf(length, 4 * t + 2 * b + 1);
            // Reads sb_length, so it must follow the line above. The shortest bar is computed here
            // for the first time, hence the default recomputeMin.
            VyrUI_ScrollbarGeometry(self, other);
        }
    }
    frame.Line(9);
    // Attached after the geometry, so the container receives a scroll bar whose bar length and
    // travel are already worked out.
    VyrUI_WidgetAttach(self, other, s);
    return kxl::Return(result, s);
}

KXL_SCRIPT(VyrUI_scrollbar_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    // An id of another kind of widget is ignored; result is returned unchanged.
    if (IsScrollbar(self, other, s)) VyrUI_WidgetDestroy(self, other, s);
    return result;
}

KXL_SCRIPT(VyrUI_scrollbar_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsScrollbar(self, other, s)) return result;
    // A drag ends only when the scroll bar really changes its container; naming the one it is in
    // leaves the drag running. The release comes before the move, and KXL_WITH makes the scroll
    // bar self, which ReleaseCapture compares with the capture.
    if (VyrUI_WidgetMovesTo(self, other, s, kxl::Arg(argc, args, 1))) KXL_WITH(s) { ReleaseCapture(self, other); }
    VyrUI_WidgetSetFrame(self, other, s, kxl::Arg(argc, args, 1), "VyrUI_scrollbar_set_frame");
    return result;
}

KXL_SCRIPT(VyrUI_scrollbar_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    // Adds no redraw of its own for a hidden scroll bar, unlike the progress bar's and the radio
    // box's depth scripts.
    if (IsScrollbar(self, other, s)) VyrUI_WidgetSetDepth(self, other, s, kxl::Arg(argc, args, 1), "VyrUI_scrollbar_set_depth");
    return result;
}

KXL_SCRIPT(VyrUI_scrollbar_set_enabled) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (IsScrollbar(self, other, s)) VyrUI_WidgetSetEnabled(self, other, s, kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_scrollbar_set_visible) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (IsScrollbar(self, other, s)) VyrUI_WidgetSetVisible(self, other, s, kxl::Arg(argc, args, 1));
    return result;
}

// __VyrUI_scrollbar_stop(), run as the scroll bar: ends a drag, leaving the capture where it is.
KXL_SCRIPT(__VyrUI_scrollbar_stop) {
    VyrUI_Touch();
    frame.Line(1);
    // There is no id to check, since self is the scroll bar already. The button flags are not
    // touched, so only the drag ends; ReleaseCapture is the one that also gives up the mouse.
    kxl::Var(self, KXL_INSTANCE(sb_move)) = 0;
    kxl::Var(self, KXL_INSTANCE(sb_ind)) = 0;
    return result;
}

KXL_SCRIPT(VyrUI_scrollbar_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    // The place in the container plays no part in the geometry, so moving the scroll bar needs no
    // recomputation.
    VyrUI_WidgetSet(self, other, s, KXL_OBJECT(obj_VyrUI_scrollbar), KXL_INSTANCE(dx),
                    kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_scrollbar_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, s, KXL_OBJECT(obj_VyrUI_scrollbar), KXL_INSTANCE(dy),
                    kxl::Arg(argc, args, 1));
    return result;
}

// VyrUI_scrollbar_set_sprites(id, vertical track, horizontal track, vertical buttons, horizontal buttons)
KXL_SCRIPT(VyrUI_scrollbar_set_sprites) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsScrollbar(self, other, s)) return result;
    KXL_WITH(s) {
        // The arguments come in the order vertical, horizontal, vertical buttons, horizontal
        // buttons. VyrUI_scrollbar_get_sprite numbers its slots the same way, so the two must
        // change together.
        kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver_buttons)) = kxl::Arg(argc, args, 3);
        kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor_buttons)) = kxl::Arg(argc, args, 4);
        // Only the look is refreshed here. The new sprite sizes enter the stored geometry at the
        // next VyrUI_ScrollbarGeometry call, and the shortest bar only at one that recomputes it,
        // as VyrUI_scrollbar_set_max_value does.
        RedrawWhenShown(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_scrollbar_set_bar_position) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0), position = kxl::Arg(argc, args, 1);
    if (!IsScrollbar(self, other, s)) return result;
    KXL_WITH(s) {
        // Ends a drag first, so the bar is not still marked as moving when a script places it.
        ReleaseCapture(self, other);
        // Held within the travel but not rounded: with a largest position of 25, a request for 40
        // gives 25, and 10.5 stays 10.5. NaN becomes 0.
        kxl::Var(self, KXL_INSTANCE(sb_pos)) = Clamp(position.Real(), 0, kxl::Var(self, KXL_INSTANCE(sb_pos_max)).Real());
        // The value follows the position, so it has to be derived after the line above.
        VyrUI_ScrollbarDeriveValue(self, other);
        RedrawWhenShown(self, other);
    }
    return result;
}

// Places the bar for a value (clamped to 0..maximum), then derives the value back from that whole-pixel position.
static void SetValue(CInstance* self, CInstance* other, const kxl::Value& value) {
    // Example with a maximum of 100 and a largest position of 25: a value of 41 lies at 10.25, is
    // placed on pixel 10 and reads back as 40. Callers must therefore not expect the exact value
    // they asked for.
    double valueMax = kxl::Var(self, KXL_INSTANCE(sb_value_max)).Real();
    double posMax = kxl::Var(self, KXL_INSTANCE(sb_pos_max)).Real();
    // Clamped before the division below, so the share v / valueMax lies between 0 and 1. Dividing
    // before multiplying also keeps a very large maximum from overflowing.
    double v = Clamp(value.Real(), 0, valueMax);
    // A maximum of 0 leaves one place for the bar: the start.
    double pos = kxl::Eq(valueMax, 0) ? 0 : kxl::Round(posMax * (v / valueMax));
    // Rounding can step past a fractional end: a length of 200.7 with two 16-pixel buttons and a
    // bar of 64 leaves a travel of 104.7, which rounds to 105 and is brought back to 104.7.
    kxl::Var(self, KXL_INSTANCE(sb_pos)) = Clamp(pos, 0, posMax);
    VyrUI_ScrollbarDeriveValue(self, other);
}

KXL_SCRIPT(VyrUI_scrollbar_set_value) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0), value = kxl::Arg(argc, args, 1);
    if (!IsScrollbar(self, other, s)) return result;
    KXL_WITH(s) {
        ReleaseCapture(self, other);
        // The position is settled and the value derived before the redraw, so the container is
        // invalidated with both in their final state.
        SetValue(self, other, value);
        RedrawWhenShown(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_scrollbar_set_max_value) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0), maximum = kxl::Arg(argc, args, 1);
    if (!IsScrollbar(self, other, s)) return result;
    KXL_WITH(s) {
        ReleaseCapture(self, other);
        // Below 0 or NaN: 0; an infinite maximum is the largest finite one.
        kxl::Var(self, KXL_INSTANCE(sb_value_max)) = Clamp(maximum.Real(), 0, std::numeric_limits<double>::max());
        // The travel depends on the maximum, so the geometry is redone after the new maximum is
        // stored. This call also refreshes the shortest bar from the current sprites.
        VyrUI_ScrollbarGeometry(self, other);
        // A value above the new maximum goes to the end, in value and position alike. With
        // 16-pixel sprites and a length of 260, lowering the maximum from 100 to 40 turns a value
        // of 80 into 40 at position 10, the new largest position.
        if (kxl::Gt(kxl::Var(self, KXL_INSTANCE(sb_value)), kxl::Var(self, KXL_INSTANCE(sb_value_max)))) {
            kxl::Var(self, KXL_INSTANCE(sb_value)) = kxl::Var(self, KXL_INSTANCE(sb_value_max));
            kxl::Var(self, KXL_INSTANCE(sb_pos)) = kxl::Var(self, KXL_INSTANCE(sb_pos_max));
        }
        RedrawWhenShown(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_scrollbar_set_round_value) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0), round = kxl::Arg(argc, args, 1);
    if (!IsScrollbar(self, other, s)) return result;
    KXL_WITH(s) {
        ReleaseCapture(self, other);
        kxl::Var(self, KXL_INSTANCE(sb_value_round)) = round;
        // Switching rounding on rounds the present value at once. Switching it off does not bring
        // the lost fraction back; the next derivation from the position yields one again.
        if (kxl::Truth(round)) {
            kxl::Ref value = kxl::Var(self, KXL_INSTANCE(sb_value));
            // The upper bound matters for a fractional maximum: with 10.6 a value of 10.6 would
            // round to 11, so it is held at 10.6. The bar itself does not move.
            value = kxl::Value(std::min(kxl::Round(value.Real()), kxl::Var(self, KXL_INSTANCE(sb_value_max)).Real()));
        }
    }
    return result;
}

KXL_SCRIPT(VyrUI_scrollbar_set_length) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0), length = kxl::Arg(argc, args, 1);
    if (!IsScrollbar(self, other, s)) return result;
    KXL_WITH(s) {
        ReleaseCapture(self, other);
        double t, b;
        if (Extents(self, other, t, b)) {
            // The same least length as at creation, measured anew from the present sprites. For a
            // direction other than 0 and 1 the old length stays.
            kxl::Var(self, KXL_INSTANCE(sb_length)) = LengthOf(length, 4 * t + 2 * b + 1);
            // Passing false keeps the stored shortest bar; only the bar length and the travel are
            // worked out again.
            VyrUI_ScrollbarGeometry(self, other, false);
        }
        // The travel has changed, so the value is placed again on the new track. It may shift to
        // the nearest pixel: with 16-pixel sprites and a maximum of 100, going from length 260 to
        // 390 changes the travel from 25 to 17, and a value of 40 lands on pixel 7 and becomes
        // about 41.18.
        if (kxl::Gt(kxl::Var(self, KXL_INSTANCE(sb_value)), 0)) {
            // Copied out of the field, because SetValue overwrites sb_value.
            kxl::Value value = kxl::Var(self, KXL_INSTANCE(sb_value));
            SetValue(self, other, value);
            RedrawWhenShown(self, other);
        }
        RedrawWhenShown(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_scrollbar_set_direction) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0), direction = kxl::Arg(argc, args, 1);
    if (!IsScrollbar(self, other, s)) return result;
    KXL_WITH(s) {
        ReleaseCapture(self, other);
        // Numbers outside the range go to the nearer end: 7 becomes 1, -3 becomes 0, and NaN
        // becomes 0. Creation stores its direction without this clamp.
        kxl::Var(self, KXL_INSTANCE(sb_dir)) = Clamp(direction.Real(), 0, 1);
        RedrawWhenShown(self, other);
    }
    return result;
}

// The getters: one field of the scroll bar, 0 when it does not exist.
KXL_SCRIPT(VyrUI_scrollbar_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_scrollbar_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_scrollbar_get_bar_position) {
    // In pixels from the start of the travel, not from the edge of the scroll bar: 0 means the bar
    // touches the first button.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(sb_pos));
}
KXL_SCRIPT(VyrUI_scrollbar_get_bar_length) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(sb_bar_length));
}
KXL_SCRIPT(VyrUI_scrollbar_get_max_position) {
    // 0 when the bar fills the whole space between the buttons.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(sb_pos_max));
}
KXL_SCRIPT(VyrUI_scrollbar_get_value) {
    // Usually the value derived from the bar's pixel, so it can differ a little from the one
    // passed to VyrUI_scrollbar_set_value.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(sb_value));
}
KXL_SCRIPT(VyrUI_scrollbar_get_max_value) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(sb_value_max));
}
KXL_SCRIPT(VyrUI_scrollbar_get_round_value) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(sb_value_round));
}
KXL_SCRIPT(VyrUI_scrollbar_get_length) {
    // The length in use, which is the least length when a shorter one was asked for.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(sb_length));
}
KXL_SCRIPT(VyrUI_scrollbar_get_direction) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(sb_dir));
}
KXL_SCRIPT(VyrUI_scrollbar_bar_is_moving) {
    // The drag flag, which both ReleaseCapture and __VyrUI_scrollbar_stop put back to 0.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(sb_move));
}
KXL_SCRIPT(VyrUI_scrollbar_get_frame) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(frame));
}
KXL_SCRIPT(VyrUI_scrollbar_get_depth) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(zorder));
}
KXL_SCRIPT(VyrUI_scrollbar_is_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(enabled));
}
KXL_SCRIPT(VyrUI_scrollbar_is_visible) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_scrollbar),
                              KXL_INSTANCE(vis));
}

// VyrUI_scrollbar_get_sprite(id, which): 0 vertical track, 1 horizontal track, 2 vertical buttons, 3 horizontal
// buttons; anything else 0.
KXL_SCRIPT(VyrUI_scrollbar_get_sprite) {
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsScrollbar(self, other, s)) return kxl::Return(result, 0);
    // The fraction is dropped before the range test, so 1.9 selects slot 1 and 3.5 still selects
    // slot 3.
    double which = std::trunc(kxl::Arg(argc, args, 1).Real());
    int32_t slots[] = {KXL_INSTANCE(sprite_scrollbar_ver), KXL_INSTANCE(sprite_scrollbar_hor),
                       KXL_INSTANCE(sprite_scrollbar_ver_buttons), KXL_INSTANCE(sprite_scrollbar_hor_buttons)};
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well. It
    // must stay ahead of the cast to int and the array access below.
    if (!(which >= 0 && which <= 3)) return kxl::Return(result, 0);
    return kxl::Return(result, kxl::Get(self, other, s, slots[(int)which]));
}

// The extent across: the track sprite's thickness, the length along.
KXL_SCRIPT(VyrUI_scrollbar_get_width) {
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsScrollbar(self, other, s)) return kxl::Return(result, 0);
    // Only direction 0 answers with the length; every other direction is measured as a vertical
    // scroll bar.
    if (kxl::Eq(kxl::Get(self, other, s, KXL_INSTANCE(sb_dir)), 0)) return kxl::Return(result, kxl::Get(self, other, s, KXL_INSTANCE(sb_length)));
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Get(self, other, s, KXL_INSTANCE(sprite_scrollbar_ver))));
}

KXL_SCRIPT(VyrUI_scrollbar_get_height) {
    frame.Line(1);
    kxl::Value s = kxl::Arg(argc, args, 0);
    if (!IsScrollbar(self, other, s)) return kxl::Return(result, 0);
    // The mirror image of the width: a horizontal scroll bar is as high as its track sprite, and
    // any other one as high as its length. The buttons' sprite is not consulted for either.
    if (kxl::Eq(kxl::Get(self, other, s, KXL_INSTANCE(sb_dir)), 0))
        return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Get(self, other, s, KXL_INSTANCE(sprite_scrollbar_hor))));
    return kxl::Return(result, kxl::Get(self, other, s, KXL_INSTANCE(sb_length)));
}
