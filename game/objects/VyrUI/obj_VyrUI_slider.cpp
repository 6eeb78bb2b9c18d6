// The slider: its defaults, its step (hover, grabbing and dragging the button, the value) and its drawing.
#include "../../scripts/VyrUI/VyrUI_slider.h"
#include <cmath>

// Keeps a one-button slider that runs across or down and turns mouse movement into a position and
// then a value. Create sets the defaults; the step works out whether the pointer is over the
// button, starts or ends a grab, moves slider_pos and finally writes slider_value. User event 0
// only reads these variables and draws from them, so a change becomes visible through a redraw
// request. The global VYRUI_COMPONENT_SELECTED_CUR holds the id of the widget that has captured
// the mouse, and slider_move says that this slider's own drag is running. ButtonRect and the
// drawing place the button with the same arithmetic and have to be changed together.
KXL_EVENT(obj_VyrUI_slider, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(slider_dir)) = 0;
    kxl::Var(self, KXL_INSTANCE(slider_length)) = 256;
    // The margin kept free at each end of the track: position 0 puts the button's centre this many
    // pixels from the slider's corner.
    kxl::Var(self, KXL_INSTANCE(slider_limit)) = 10;
    // Stays 0 until the first active step works it out from the length and the margin.
    kxl::Var(self, KXL_INSTANCE(slider_pos_max)) = 0;
    kxl::Var(self, KXL_INSTANCE(slider_pos)) = 0;
    kxl::Var(self, KXL_INSTANCE(slider_value)) = 0;
    kxl::Var(self, KXL_INSTANCE(slider_value_min)) = 0;
    kxl::Var(self, KXL_INSTANCE(slider_value_max)) = 100;
    kxl::Var(self, KXL_INSTANCE(slider_value_round)) = 0;
    kxl::Var(self, KXL_INSTANCE(sprite_slider_ver)) = KXL_SPRITE(spr_VyrUI_slider_ver);
    kxl::Var(self, KXL_INSTANCE(sprite_slider_ver_button)) = KXL_SPRITE(spr_VyrUI_slider_ver_button);
    kxl::Var(self, KXL_INSTANCE(sprite_slider_hor)) = KXL_SPRITE(spr_VyrUI_slider_hor);
    kxl::Var(self, KXL_INSTANCE(sprite_slider_hor_button)) = KXL_SPRITE(spr_VyrUI_slider_hor_button);
    // slider_move is 1 while the button is grabbed. slider_ind is the look: 0 at rest, 1 hovered,
    // 2 dragged.
    kxl::Var(self, KXL_INSTANCE(slider_move)) = 0;
    kxl::Var(self, KXL_INSTANCE(slider_ind)) = 0;
    // The position and the window mouse coordinates at the moment of the press; the drag measures
    // from these three.
    kxl::Var(self, KXL_INSTANCE(slider_pos_prev)) = 0;
    kxl::Var(self, KXL_INSTANCE(slider_mx)) = 0;
    kxl::Var(self, KXL_INSTANCE(slider_my)) = 0;
    kxl::Var(self, KXL_INSTANCE(enabled)) = 1;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
    // Remembers that the last full step was active, so the first inactive one can reset the look
    // and ask for one redraw.
    kxl::Var(self, KXL_INSTANCE(draw)) = 1;
}

// Half a size in whole pixels, rounded down: 15 gives 7. Whole numbers keep the sprites on the
// pixel grid.
static double Half(const kxl::Value& size) { return std::floor(std::trunc(size.Real()) / 2); }

// The button's rectangle relative to the slider's corner, for direction 0 or 1 (false for any other).
static bool ButtonRect(CInstance* self, CInstance* other, double* x, double* y, double* w, double* h) {
    double dir = kxl::Var(self, KXL_INSTANCE(slider_dir)).Real();
    // The button's centre measured along the track; a limit of 10 and a position of 50 give 60.
    double along = (kxl::Var(self, KXL_INSTANCE(slider_limit)) + kxl::Var(self, KXL_INSTANCE(slider_pos))).Real();
    // Across: the button is centred on the position and on the track's height. With the centre at
    // 60, a button 15 by 16 and a track 20 high, x is 60 - 7 = 53 and y is 10 - 8 = 2.
    if (kxl::Eq(dir, 0)) {
        kxl::Value button = kxl::Var(self, KXL_INSTANCE(sprite_slider_hor_button));
        kxl::Value bw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), button);
        kxl::Value bh = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), button);
        kxl::Value th = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, KXL_INSTANCE(sprite_slider_hor)));
        *x = along - Half(bw);
        *y = Half(th) - Half(bh);
        *w = bw.Real();
        *h = bh.Real();
        return true;
    }
    // Down: the same with the axes exchanged, so a larger position lies further down.
    if (kxl::Eq(dir, 1)) {
        kxl::Value button = kxl::Var(self, KXL_INSTANCE(sprite_slider_ver_button));
        kxl::Value bw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), button);
        kxl::Value bh = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), button);
        kxl::Value tw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, KXL_INSTANCE(sprite_slider_ver)));
        *x = Half(tw) - Half(bw);
        *y = along - Half(bh);
        *w = bw.Real();
        *h = bh.Real();
        return true;
    }
    // The four outputs are left untouched here, so the caller has to give them values beforehand.
    return false;
}

// Sets the button's look, asking for a redraw when it changes.
static void SetLook(CInstance* self, CInstance* other, double look) {
    kxl::Ref ind = kxl::Var(self, KXL_INSTANCE(slider_ind));
    // Comparing first means that a step which finds the same look again asks for no redraw.
    if (kxl::Ne(ind, look)) {
        ind = kxl::Value(look);
        VyrUI_WidgetRedraw(self, other);
    }
}

KXL_EVENT(obj_VyrUI_slider, Step, 0) {
    // At rest, and the button not grabbed: what the step would write it wrote in the step before.
    VyrUI_RestWatch rest(self);
    // The grab is tested too because the drag is driven by polling: the mouse position and the
    // release of the left button are read further down, and a skipped step would miss both.
    if (rest.AtRest() && VyrUI_Off(kxl::Var(self, KXL_INSTANCE(slider_move)))) return;
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    VyrUI_CaptureFree(self, other);
    // Active: shown and enabled (each at least 1 as a whole number), its container shown.
    frame.Line(1);
    VyrUI_ContainerSeen seen;
    // The tests run from left to right, so the container check is made only for a shown and
    // enabled slider. The hit test further down is reached only after that check and is given the
    // same seen record. A vis of 0.5 truncates to 0 and counts as hidden.
    bool active = std::trunc(kxl::Var(self, KXL_INSTANCE(vis)).Real()) >= 1 &&
                  std::trunc(kxl::Var(self, KXL_INSTANCE(enabled)).Real()) >= 1 && VyrUI_WidgetContainerShown(self, other, &seen);
    kxl::Ref draw = kxl::Var(self, KXL_INSTANCE(draw)), move = kxl::Var(self, KXL_INSTANCE(slider_move));
    if (!active) {
        frame.Line(3);
        // Runs once when the slider turns inactive, as draw is then 0. A drag in progress is
        // dropped, while slider_pos and slider_value keep what they last had.
        if (kxl::Truth(draw)) {
            draw = 0;
            move = 0;
            kxl::Var(self, KXL_INSTANCE(slider_ind)) = 0;
            VyrUI_WidgetRedraw(self, other);
        }
        VyrUI_CaptureRelease(self, other, id);
        return;
    }
    draw = 1;
    // Over the button: the family's hover test on the button's rectangle; (ox, oy) is the slider's corner in GUI
    // coordinates as far as the test got.
    frame.Line(10);
    // Zero in case ButtonRect has no rectangle for the direction.
    double bx = 0, by = 0, bw = 0, bh = 0;
    bool hasButton = ButtonRect(self, other, &bx, &by, &bw, &bh);
    kxl::Ref dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
    // The fallback when the hover test is not run: the slider's own dx and dy, which the release
    // further down then uses for its pointer test.
    kxl::Value ox = dx, oy = dy;
    bool over = false;
    if (!VyrUI_WidgetBlocked(self, other, true)) {
        kxl::Value sx = dx, sy = dy, ax, ay;
        // The hit test is given a size but no offset, so dx and dy are moved to the button's
        // corner for the length of the call. They have to be put back straight after it, since the
        // drawing and the next step read them as the slider's corner.
        dx = sx + bx;
        dy = sy + by;
        // The hit test stands before hasButton so that it runs, and can fill ax and ay, even for a
        // direction without a button.
        over = VyrUI_WidgetHit(self, other, bw, bh, &ax, &ay, nullptr, &seen) && hasButton;
        dx = sx;
        dy = sy;
        // Takes the button's offset off again, which leaves the corner of the slider itself.
        ox = ax - bx;
        oy = ay - by;
    }
    frame.Line(20);
    kxl::Ref pos = kxl::Var(self, KXL_INSTANCE(slider_pos)), posMax = kxl::Var(self, KXL_INSTANCE(slider_pos_max));
    // The margin counts at both ends: a length of 256 and a limit of 10 leave 236. It is written
    // before the drag and the value are worked out, so a changed length counts in the same step.
    posMax = kxl::Var(self, KXL_INSTANCE(slider_length)) - kxl::Var(self, KXL_INSTANCE(slider_limit)) * 2;
    // Hover, and the press that grabs the button.
    frame.Line(22);
    // A capture held by another widget keeps this button from lighting up or being grabbed while
    // the mouse is dragged across it.
    if (over && VyrUI_CaptureFreeOrOwn(self, other, id)) {
        // During a drag the hover look is left alone, and a second press cannot overwrite the
        // starting point.
        if (!kxl::Truth(move)) {
            SetLook(self, other, 1);
            if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1))) {
                kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = id;
                move = 1;
                kxl::Var(self, KXL_INSTANCE(slider_pos_prev)) = pos;
                kxl::Var(self, KXL_INSTANCE(slider_mx)) = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x));
                kxl::Var(self, KXL_INSTANCE(slider_my)) = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y));
            }
        }
    } else {
        SetLook(self, other, 0);
    }
    // The drag: the button follows the mouse's movement since the press until the left button is released.
    frame.Line(40);
    // Also entered in the step of the press itself, where the movement is still 0, so the dragged
    // look appears at once.
    if (kxl::Truth(move)) {
        SetLook(self, other, 2);
        if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1))) {
            frame.Line(43);
            kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
            move = 0;
            // The pointer may have left the button during the drag, so it is tested again to
            // choose between hovered and resting.
            if (hasButton) SetLook(self, other, VyrUI_MouseIn(self, other, ox + bx, oy + by, bw, bh) ? 1 : 0);
        } else {
            frame.Line(48);
            // A copy of the position before the move, so that a redraw is asked for only when the
            // clamped result differs.
            kxl::Value before = pos;
            // Counting from the press and not from the previous step means that movement beyond an
            // end does not add up. Pressed at mouse x 300 with position 50, a mouse at 320 asks
            // for 70, whatever happened in between.
            kxl::Value prev = kxl::Var(self, KXL_INSTANCE(slider_pos_prev));
            kxl::Ref dir = kxl::Var(self, KXL_INSTANCE(slider_dir));
            if (kxl::Eq(dir, 0))
                pos = VyrUI_SliderClampPosition(
                    self, other, prev + (kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)) - kxl::Var(self, KXL_INSTANCE(slider_mx))));
            else if (kxl::Eq(dir, 1))
                pos = VyrUI_SliderClampPosition(
                    self, other, prev + (kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y)) - kxl::Var(self, KXL_INSTANCE(slider_my))));
            if (kxl::Ne(pos, before)) VyrUI_WidgetRedraw(self, other);
        }
    }
    // The value of the position, every active step.
    frame.Line(60);
    // Outside the drag branch, so a position or range changed by other code reaches the value as
    // well.
    kxl::Var(self, KXL_INSTANCE(slider_value)) = VyrUI_SliderValueOf(self, other);
}

// User event 0: the track (two ends and a stretched middle), then the button at its position.
KXL_EVENT(obj_VyrUI_slider, Other, 10) {
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    double dir = std::trunc(kxl::Var(self, KXL_INSTANCE(slider_dir)).Real());
    if (dir != 0 && dir != 1) return;
    bool enabled = kxl::Truth(kxl::Var(self, KXL_INSTANCE(enabled)));
    // The first of three sub-images, for track and button alike: 0 to 2 when enabled, 3 to 5 when
    // disabled.
    double first = enabled ? 0 : 3;
    // The look is added to the base: an enabled, dragged button shows 0 + 2 = 2.
    kxl::Value buttonSub = kxl::Call(self, other, KXL_BUILTIN(floor), kxl::Var(self, KXL_INSTANCE(slider_ind)) + first);
    kxl::Ref dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
    kxl::Ref length = kxl::Var(self, KXL_INSTANCE(slider_length));
    // The same centre as in ButtonRect, which keeps the drawn button and the area that reacts to
    // the mouse together.
    kxl::Value along = kxl::Var(self, KXL_INSTANCE(slider_limit)) + kxl::Var(self, KXL_INSTANCE(slider_pos));
    frame.Line(5);
    if (dir == 0) {
        kxl::Value track = kxl::Var(self, KXL_INSTANCE(sprite_slider_hor)), button = kxl::Var(self, KXL_INSTANCE(sprite_slider_hor_button));
        kxl::Value tw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), track);
        kxl::Value th = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), track);
        kxl::Value bw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), button);
        kxl::Value bh = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), button);
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite), track, first, dx, dy);
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite), track, first + 2, dx + length - tw, dy);
        // The middle fills what the two ends leave: a length of 256 with ends 8 wide gives 240,
        // starting 8 from the left.
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), track, first + 1, dx + tw, dy, length - tw * 2, th);
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite), button, buttonSub, dx + along - Half(bw), dy + Half(th) - Half(bh));
    } else {
        kxl::Value track = kxl::Var(self, KXL_INSTANCE(sprite_slider_ver)), button = kxl::Var(self, KXL_INSTANCE(sprite_slider_ver_button));
        kxl::Value tw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), track);
        kxl::Value th = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), track);
        kxl::Value bw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), button);
        kxl::Value bh = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), button);
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite), track, first, dx, dy);
        // Downwards the second end sits at the bottom, and the ends' height takes the place of
        // their width in the sums.
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite), track, first + 2, dx, dy + length - th);
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), track, first + 1, dx, dy + th, tw, length - th * 2);
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite), button, buttonSub, dx + Half(tw) - Half(bw), dy + along - Half(bh));
    }
}
