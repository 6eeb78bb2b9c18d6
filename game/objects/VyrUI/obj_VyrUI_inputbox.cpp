// The input box: its defaults, its step (hover, focus, blink, mouse selection, the keys and their repeat) and its
// drawing.
#include "../../scripts/VyrUI/VyrUI_inputbox.h"

// Text positions count from 1. input_cursor_pos runs from 1 to length + 1 and stands before the
// character of that index, so in "abc" it is 4 at the end. The view window (input_ind_start to
// input_ind_end) and the selection (input_select_start to input_select_end) both include their
// last character. A selection of -1, -1 means none.
KXL_EVENT(obj_VyrUI_inputbox, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(width)) = 128;
    kxl::Var(self, KXL_INSTANCE(height)) = 22;
    kxl::Var(self, KXL_INSTANCE(sprite_inputbox)) = KXL_SPRITE(spr_VyrUI_inputbox);
    kxl::Var(self, KXL_INSTANCE(text)) = kxl::Value("");
    kxl::Var(self, KXL_INSTANCE(text_spacing)) = 6;
    kxl::Var(self, KXL_INSTANCE(char_filter)) = kxl::Value("");
    kxl::Var(self, KXL_INSTANCE(char_mask)) = kxl::Value("");
    kxl::Var(self, KXL_INSTANCE(select_filter)) = kxl::Value(" !#\u00a4%&/()=?`^*'\u00a8\\+\u00b4~@\u00a3$\u20ac{[]}|\u00a7,.-;:<>\"");
    // A negative length means no limit, as HasRoom and the paste branch of Shortcut test it; 0
    // would leave room for nothing.
    kxl::Var(self, KXL_INSTANCE(max_length)) = -1;
    kxl::Var(self, KXL_INSTANCE(font)) = KXL_FONT(fnt_VyrUI_ss_8);
    kxl::Var(self, KXL_INSTANCE(font_color_enabled)) = 0;
    kxl::Var(self, KXL_INSTANCE(font_color_disabled)) = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), 135, 135, 135);
    kxl::Var(self, KXL_INSTANCE(font_color_selected)) = 16777215;
    kxl::Var(self, KXL_INSTANCE(color_select)) = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), 51, 153, 255);
    frame.Line(17);
    // The double click state: the time and position of the first press and whether one is pending.
    // MousePress compares the gap with db_time_max, in the milliseconds that current_time counts.
    kxl::Var(self, KXL_INSTANCE(db_time)) = -1;
    kxl::Var(self, KXL_INSTANCE(db_pos)) = -1;
    kxl::Var(self, KXL_INSTANCE(db_clicked)) = 0;
    kxl::Var(self, KXL_INSTANCE(db_time_max)) = 400;
    // Negative means no menu and no container; the code tests both with a comparison against 0
    // before using them.
    kxl::Var(self, KXL_INSTANCE(menu)) = -1;
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(selected)) = 0;
    kxl::Var(self, KXL_INSTANCE(enabled)) = 1;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
    kxl::Var(self, KXL_INSTANCE(tab_order)) = 0;
    frame.Line(28);
    kxl::Var(self, KXL_INSTANCE(input_ind_start)) = 1;
    kxl::Var(self, KXL_INSTANCE(input_ind_end)) = 1;
    // Says which end of the window is held. With 0 the start is given and the end is calculated
    // from it, and drawing runs from the left; with 1 the end is given and the start calculated,
    // and drawing runs from the right.
    kxl::Var(self, KXL_INSTANCE(input_ind_dir)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_start)) = -1;
    kxl::Var(self, KXL_INSTANCE(input_select_end)) = -1;
    // The side of the selection that moves: 0 for its start, 1 for its end. DragSelect branches on
    // it, so code that sets a selection sets this with it.
    kxl::Var(self, KXL_INSTANCE(input_select_dir)) = 0;
    // The position of the mouse press, which stays as the fixed end of a drag while the cursor
    // follows the mouse.
    kxl::Var(self, KXL_INSTANCE(input_select_start_pos)) = -1;
    kxl::Var(self, KXL_INSTANCE(input_select_shift)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_ctrl)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_ctrl_shift)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_mouse)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_mx)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_select_my)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_key)) = -1;
    kxl::Var(self, KXL_INSTANCE(input_key_string)) = kxl::Builtin(self, KXL_BUILTIN_VAR(keyboard_string));
    // The number of characters EraseBefore keeps in view to the left of the cursor when it has to
    // pull the window back.
    kxl::Var(self, KXL_INSTANCE(input_erase_view)) = 6;
    kxl::Var(self, KXL_INSTANCE(input_write_view)) = 4;
    kxl::Var(self, KXL_INSTANCE(input_scroll_view)) = 4;
    frame.Line(46);
    kxl::Var(self, KXL_INSTANCE(input_cursor_pos)) = 1;
    kxl::Var(self, KXL_INSTANCE(input_cursor_x)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_cursor_width)) = 1;
    kxl::Var(self, KXL_INSTANCE(input_cursor_height)) = 14;
    kxl::Var(self, KXL_INSTANCE(input_cursor_color)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_cursor_show)) = 0;
    kxl::Value speed = kxl::Builtin(self, KXL_BUILTIN_VAR(room_speed));
    // Half a second in steps: a room_speed of 60 gives 30, and an odd 25 gives 12 because the half
    // is cut off.
    kxl::Var(self, KXL_INSTANCE(input_cursor_blink_timer_max)) = std::trunc(speed.Real() / 2);
    kxl::Var(self, KXL_INSTANCE(input_cursor_blink_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_blink_timer_max));
    // The delay before a held key starts to repeat, in steps: a room_speed of 60 gives 60 / 2.5 =
    // 24.
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer_max)) = kxl::Call(self, other, KXL_BUILTIN(round), speed / 2.5);
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer_max));
    // The interval between repetitions. Repeat counts it down to 0 and acts on the step after, so
    // 1 means one action every second step.
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer_max)) = 1;
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer_max));
    // Names the action being repeated: 0 left, 1 right, 2 backspace, 3 typing or pasting, 4
    // delete. RepeatKeyHeld and RepeatAction must agree on these codes.
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_dir)) = 0;
    // A held key passes through two stages: input_cursor_move_wait during the first delay, then
    // input_cursor_move while it repeats. WaitCountdown makes the change from one to the other.
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_cursor_move)) = 0;
    // Tells the two uses of direction 3 apart: 1 makes a repetition paste again, 0 makes it insert
    // input_key_string again.
    kxl::Var(self, KXL_INSTANCE(input_is_ctrl)) = 0;
    VyrUI_IbForgetCursorX(self);
}

// However the box ends (its destroy script, its frame's or window's end), no claim keeps naming it.
KXL_EVENT(obj_VyrUI_inputbox, Destroy, 0) {
    frame.Line(1);
    VyrUI_WidgetReleaseClaims(self, other, kxl::Builtin(self, KXL_BUILTIN_VAR(id)));
}

// ---- the step, phase by phase ----

static bool Key(CInstance* self, CInstance* other, const kxl::Value& key) {
    return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check), key));
}
// True just in the step in which the key goes down, whereas Key stays true for as long as it is
// held. Handlers start on this one; modifiers and repeats use Key.
static bool Pressed(CInstance* self, CInstance* other, double key) {
    return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_pressed), key));
}

// The key the repeat of a direction watches is held.
static bool RepeatKeyHeld(CInstance* self, CInstance* other) {
    kxl::Value d = kxl::Var(self, KXL_INSTANCE(input_cursor_move_dir));
    if (kxl::Eq(d, 0)) return Key(self, other, 37);
    if (kxl::Eq(d, 1)) return Key(self, other, 39);
    if (kxl::Eq(d, 2)) return Key(self, other, 8);
    // Typing and pasting have no fixed key, so the one that armed the repeat was stored in
    // input_key and is looked up here.
    if (kxl::Eq(d, 3)) return Key(self, other, std::trunc(kxl::Var(self, KXL_INSTANCE(input_key)).Real()));
    if (kxl::Eq(d, 4)) return Key(self, other, 46);
    // An unknown direction counts as a key that is up, which makes WaitCountdown and Repeat end
    // instead of running on.
    return false;
}

// Ends a repeating key (not a waiting one) with its interval reloaded.
// Whether the clipboard holds a character the box takes (line breaks are dropped from a paste).
static bool PasteBrings(CInstance* self, CInstance* other) {
    // Asked first so that the text is fetched only when the clipboard has some. Shortcut calls
    // this before it erases a selection, because the erasing could not be undone by a paste that
    // then inserts nothing.
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(clipboard_has_text)))) return false;
    kxl::Value s = kxl::Call(self, other, KXL_BUILTIN(clipboard_get_text));
    double n = kxl::Call(self, other, KXL_BUILTIN(string_length), s).Real();
    // String indexes start at 1, so the last one is n itself. The loop stops at the first
    // character that would go in; a clipboard with nothing but line breaks gives false.
    for (double i = 1; i <= n; i++) {
        kxl::Value c = kxl::Call(self, other, KXL_BUILTIN(string_char_at), s, i);
        if (kxl::Ne(c, "\n") && kxl::Ne(c, "\r") && VyrUI_IbAccepts(self, other, c)) return true;
    }
    return false;
}

// Leaves the waiting flag, the direction and the stored key alone, so it suits a repeat that is
// already running. ReleaseRepeat clears both stages instead.
static void EndRepeating(CInstance* self) {
    kxl::Var(self, KXL_INSTANCE(input_cursor_move)) = 0;
    kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer_max));
}

// Hover claim, focus by a press and the release of the capture.
static void FocusByMouse(CInstance* self, CInstance* other, const kxl::Value& id, bool mouseOver) {
    // References to the shared globals, so the assignments below change them for the other
    // widgets: cur names the widget that holds the mouse, hover the input box under it. A negative
    // hover means none.
    kxl::Ref cur = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), hover = kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER));
    // A press that began on another widget keeps the capture while it is held, so moving over this
    // box then neither hovers nor focuses it.
    bool live = mouseOver && (kxl::Eq(cur, id) || VyrUI_CaptureFree(self, other));
    if (live) {
        // The first box to claim the hover keeps it; a box that overlaps it does not take it over
        // until it is given up.
        if (kxl::Lt(hover, 0)) hover = id;
        // With a menu open the left press is left alone, so a click in a menu lying over the box
        // does not move the focus here.
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1)) && kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0)) {
            cur = id;
            if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(selected)))) {
                // Takes the focus and the selection from the input boxes, this one included, so
                // that at most one box stays selected. This is why selected is set to 1 after the
                // loop and not before it.
                KXL_WITH(KXL_OBJECT(obj_VyrUI_inputbox)) {
                    kxl::Var(self, KXL_INSTANCE(selected)) = 0;
                    kxl::Var(self, KXL_INSTANCE(input_select_start)) = -1;
                    kxl::Var(self, KXL_INSTANCE(input_select_end)) = -1;
                }
                kxl::Var(self, KXL_INSTANCE(selected)) = 1;
                VyrUI_IbShowCursor(self);
                // Throws away characters that were typed before the box had the focus; Typing
                // would otherwise insert them with the next key.
                kxl::SetBuiltin(self, KXL_BUILTIN_VAR(keyboard_string), kxl::Value(""));
                VyrUI_WidgetRedraw(self, other);
            }
        } else if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 2))) {
            // A right press takes the capture too, but the last line of this method gives it up in
            // the same step unless the left button is also held.
            cur = id;
            if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(selected)))) {
                KXL_WITH(KXL_OBJECT(obj_VyrUI_inputbox)) {
                    kxl::Var(self, KXL_INSTANCE(selected)) = 0;
                    kxl::Var(self, KXL_INSTANCE(input_select_start)) = -1;
                    kxl::Var(self, KXL_INSTANCE(input_select_end)) = -1;
                    kxl::Script(self, other, kxl_Script_VyrUI_menu_close);
                }
                kxl::Ref text = kxl::Var(self, KXL_INSTANCE(text));
                double n = VyrUI_IbLength(self, other, text);
                kxl::Var(self, KXL_INSTANCE(selected)) = 1;
                // Focusing by a right press selects the whole text, ready for the menu: with "abc"
                // the selection is 1 to 3 and the cursor goes to 4, after the last character.
                kxl::Var(self, KXL_INSTANCE(input_select_dir)) = 1;
                kxl::Var(self, KXL_INSTANCE(input_select_start)) = 1;
                kxl::Var(self, KXL_INSTANCE(input_select_end)) = n;
                kxl::Var(self, KXL_INSTANCE(input_cursor_pos)) = n + 1;
                // string_width measures in the current font, so the box's font must be set first
                // or the comparison below would use another widget's.
                kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
                // The room for text is the width less a margin on both sides, 128 - 2 * 6 = 116
                // with the defaults. Wider text is laid out back from its last character so that
                // the cursor at the end is in view.
                if (kxl::Gt(kxl::Call(self, other, KXL_BUILTIN(string_width), text),
                            kxl::Var(self, KXL_INSTANCE(width)) - 2 * kxl::Var(self, KXL_INSTANCE(text_spacing)))) {
                    kxl::Var(self, KXL_INSTANCE(input_ind_dir)) = 1;
                    kxl::Var(self, KXL_INSTANCE(input_ind_end)) = n;
                    kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
                }
                VyrUI_IbShowCursor(self);
                kxl::SetBuiltin(self, KXL_BUILTIN_VAR(keyboard_string), kxl::Value(""));
                VyrUI_WidgetRedraw(self, other);
            }
        }
    } else if (!(kxl::Eq(cur, id) && kxl::Truth(kxl::Var(self, KXL_INSTANCE(input_select_mouse))))) {
        // The hover claim is given up when the mouse leaves, except during a drag selection that
        // still holds the capture, where the mouse may well be outside the box.
        if (kxl::Eq(hover, id)) hover = kxl::Value(-1);
    }
    // The capture lasts as long as the left button is down. This runs at the end so that a press
    // handled above is not released before it has been recorded.
    if (kxl::Eq(cur, id) && !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1))) cur = kxl::Value(-1);
}

// Counts from the maximum to 0 and toggles on the step after, so a maximum of 30 gives a toggle
// every 31 steps. A redraw is asked for on the toggle alone, not during the countdown.
static void Blink(CInstance* self, CInstance* other) {
    kxl::Ref timer = kxl::Var(self, KXL_INSTANCE(input_cursor_blink_timer));
    if (kxl::Gt(timer, 0)) {
        timer -= 1;
    } else {
        timer = kxl::Var(self, KXL_INSTANCE(input_cursor_blink_timer_max));
        kxl::Ref show = kxl::Var(self, KXL_INSTANCE(input_cursor_show));
        show = kxl::Value(kxl::Truth(show) ? 0 : 1);
        VyrUI_WidgetRedraw(self, other);
    }
}

// The repeat ends at once when its key is up or a drag selection runs.
static void ReleaseRepeat(CInstance* self, CInstance* other) {
    // Done before the early return because what follows in the step depends on it: the layout
    // scripts measure text in the current font, and so does the cursor measurement at the end of
    // the step for a box without the focus.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    if (!(kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait))) || kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(input_cursor_move)))))
        return;
    kxl::Value d = kxl::Var(self, KXL_INSTANCE(input_cursor_move_dir));
    // A direction outside 0 to 4 is not judged by its key here; a drag selection can still end it.
    bool keyed = kxl::Eq(d, 0) || kxl::Eq(d, 1) || kxl::Eq(d, 2) || kxl::Eq(d, 3) || kxl::Eq(d, 4);
    if ((keyed && !RepeatKeyHeld(self, other)) || kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(input_select_mouse)))) {
        // Clears both stages and reloads both timers, so that the next press starts with the full
        // delay.
        kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait)) = 0;
        kxl::Var(self, KXL_INSTANCE(input_cursor_move)) = 0;
        kxl::Var(self, KXL_INSTANCE(input_select_shift)) = 0;
        kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer_max));
        kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer)) = kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer_max));
    }
}

// The mouse x as a cursor position, kept within the text: left of the first character counts as 1, right of the
// last as the end.
static kxl::Value MousePosition(CInstance* self, CInstance* other) {
    kxl::Value p = kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_mouse_cursor);
    // -1 is the script's answer for no position and is passed on before the limits are applied;
    // otherwise it would turn into 1 and a press would jump to the start. Callers test for it.
    if (kxl::Eq(p, -1)) return p;
    double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
    // With five characters the result lies in 1 to 6: a 0 becomes 1 and a 9 becomes 6.
    if (kxl::Lt(p, 1)) p = kxl::Value(1);
    else if (kxl::Gt(p, n + 1)) p = kxl::Value(n + 1);
    return p;
}

// A drag selection: the free end follows the mouse; beyond a margin the window scrolls two characters as the mouse
// moves further out.
static void DragSelect(CInstance* self, CInstance* other) {
    kxl::Ref dragging = kxl::Var(self, KXL_INSTANCE(input_select_mouse));
    // Letting go of the button ends the drag but keeps the selection and the cursor where they
    // are.
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1))) {
        dragging = kxl::Value(0);
        return;
    }
    // The mouse is read in window coordinates, so the x of the box inside a frame needs the
    // frame's own offset added before the two can be compared.
    kxl::Value x = kxl::Var(self, KXL_INSTANCE(dx));
    kxl::Value f = kxl::Var(self, KXL_INSTANCE(frame));
    if (kxl::Ge(f, 0)) x += kxl::Script(self, other, kxl_Script_VyrUI_frame_get_relative_x, f);
    kxl::Ref spacing = kxl::Var(self, KXL_INSTANCE(text_spacing)), width = kxl::Var(self, KXL_INSTANCE(width));
    kxl::Ref mx = kxl::Var(self, KXL_INSTANCE(input_select_mx)), my = kxl::Var(self, KXL_INSTANCE(input_select_my));
    kxl::Ref start = kxl::Var(self, KXL_INSTANCE(input_ind_start)), end = kxl::Var(self, KXL_INSTANCE(input_ind_end));
    kxl::Ref dir = kxl::Var(self, KXL_INSTANCE(input_ind_dir));
    // The mouse is asked again at each use, so the stored mx and my are read after the scrolling
    // and not before it.
    auto mouseX = [&] { return kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)); };
    auto mouseY = [&] { return kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y)); };
    if (kxl::Lt(mouseX(), x + spacing)) {
        // Scrolls when the mouse has gone further left than last time or has moved up or down. A
        // mouse held still beyond the margin does not scroll, so wiggling it is what keeps the
        // text moving.
        if (kxl::Lt(mouseX(), mx) || kxl::Ne(mouseY(), my)) {
            if (kxl::Gt(start, 1)) {
                // The start is moved first and the end calculated from it, with the direction set
                // to match. A start of 2 gives max(0, 1) = 1, so it cannot leave the text.
                start = kxl::Call(self, other, KXL_BUILTIN(max), start - 2, 1);
                kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
                dir = kxl::Value(0);
                VyrUI_WidgetRedraw(self, other);
            }
        }
        // Updated even when nothing scrolled, so the next step compares with the latest place
        // beyond the margin.
        mx = mouseX();
        my = mouseY();
    }
    if (kxl::Gt(mouseX(), x + width - spacing)) {
        if (kxl::Gt(mouseX(), mx) || kxl::Ne(mouseY(), my)) {
            double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
            if (kxl::Lt(end, n)) {
                // The mirror of the left side: the end moves and the start is calculated from it.
                // An end of 9 in ten characters gives min(11, 10) = 10.
                end = kxl::Call(self, other, KXL_BUILTIN(min), end + 2, n);
                kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
                dir = kxl::Value(1);
                VyrUI_WidgetRedraw(self, other);
            }
        }
        mx = mouseX();
        my = mouseY();
    }
    // Taken after the scrolling so that the position belongs to the window as it now stands.
    kxl::Value p = MousePosition(self, other);
    if (kxl::Eq(p, -1)) return;
    kxl::Ref sdir = kxl::Var(self, KXL_INSTANCE(input_select_dir));
    kxl::Ref s = kxl::Var(self, KXL_INSTANCE(input_select_start)), e = kxl::Var(self, KXL_INSTANCE(input_select_end));
    kxl::Ref cursor = kxl::Var(self, KXL_INSTANCE(input_cursor_pos));
    kxl::Value anchor = kxl::Var(self, KXL_INSTANCE(input_select_start_pos));
    bool none = kxl::Eq(s, -1) || kxl::Eq(e, -1);
    // Writes a pair of fields and redraws unless both already held their values.
    auto write = [&](kxl::Ref a, const kxl::Value& av, kxl::Ref b, const kxl::Value& bv) {
        if (kxl::Eq(a, av) && kxl::Eq(b, bv)) return;
        a = av;
        b = bv;
        VyrUI_WidgetRedraw(self, other);
    };
    if (kxl::Eq(sdir, 0)) {
        if (none) {
            // The first move away from the press. Pressed at 5 and dragged to 3, the selection
            // becomes 3 to 4, the characters between the two positions. The cursor stays at 5 in
            // this step and follows in the next, when a selection exists.
            if (kxl::Lt(p, cursor)) {
                write(s, p, e, anchor - 1);
            } else if (kxl::Gt(p, cursor)) {
                // The mouse went the other way, so the moving side changes. Pressed at 5 and
                // dragged to 8, the selection becomes 5 to 7, since position 8 lies after
                // character 7.
                sdir = kxl::Value(1);
                write(s, anchor, e, p - 1);
            }
        } else if (kxl::Le(p, e)) {
            write(s, p, cursor, p);
        } else {
            // The mouse has come back to the fixed end or gone past it. The selection is dropped
            // here, and a later step starts a new one from the anchor.
            s = kxl::Value(-1);
            e = kxl::Value(-1);
            VyrUI_WidgetRedraw(self, other);
        }
    } else if (kxl::Eq(sdir, 1)) {
        if (none) {
            if (kxl::Gt(p, cursor)) {
                write(s, anchor, e, p - 1);
            } else if (kxl::Lt(p, cursor)) {
                sdir = kxl::Value(0);
                write(s, p, e, anchor - 1);
            }
        } else if (kxl::Gt(p, s)) {
            // The selection ends one character before the cursor, because the cursor stands before
            // the character of its own index.
            write(e, p - 1, cursor, p);
        } else {
            s = kxl::Value(-1);
            e = kxl::Value(-1);
            // The cursor is put at the mouse as well, so the next step sees no movement until the
            // mouse goes to another position.
            cursor = p;
            VyrUI_WidgetRedraw(self, other);
        }
    }
}

// A double click selects the word around its position, without the separators around it.
static void SelectWord(CInstance* self, CInstance* other) {
    // Relies on MousePress having stored the position in db_pos and cleared the old selection. On
    // a separator nothing is written but the direction, so the selection stays empty.
    double p = kxl::Var(self, KXL_INSTANCE(db_pos)).Real();
    double L = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
    kxl::Ref sdir = kxl::Var(self, KXL_INSTANCE(input_select_dir));
    if (kxl::Gt(p, 0) && kxl::Gt(L, 0)) {
        // Reads the text as it is shown, so in a masked box the word limits come from the mask
        // text and not from the hidden characters.
        kxl::Value m = kxl::Script(self, other, kxl_Script___VyrUI_inputbox_get_mask_text);
        auto sep = [&](double i) { return VyrUI_IbSeparator(self, other, kxl::Call(self, other, KXL_BUILTIN(string_copy), m, i, 1)); };
        // The character just left of the clicked position decides which word is meant; position 1
        // has none and uses the first character.
        double k = p > 1 ? p - 1 : 1;
        if (sep(k)) {
            sdir = kxl::Value(1);
        } else {
            // Both scans start at k and stop at a separator or at the end of the text. In "foo
            // bar" with the space as separator, a click at 6 gives k = 5; i stops at 4 and j at 8,
            // so characters 5 to 7 are selected and the cursor stands at 8.
            double i = k;
            while (i >= 1 && !sep(i)) i--;
            kxl::Var(self, KXL_INSTANCE(input_select_start)) = i + 1;
            VyrUI_WidgetRedraw(self, other);
            double j = k;
            while (j <= L && !sep(j)) j++;
            kxl::Var(self, KXL_INSTANCE(input_cursor_pos)) = j;
            kxl::Var(self, KXL_INSTANCE(input_select_end)) = j - 1;
            VyrUI_WidgetRedraw(self, other);
            sdir = kxl::Value(1);
        }
    }
    kxl::Ref end = kxl::Var(self, KXL_INSTANCE(input_select_end));
    // A word that runs past the window is brought into view by making its last character the end
    // of the window.
    if (kxl::Gt(end, kxl::Var(self, KXL_INSTANCE(input_ind_end)))) {
        kxl::Var(self, KXL_INSTANCE(input_ind_dir)) = 1;
        kxl::Var(self, KXL_INSTANCE(input_ind_end)) = end;
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
    }
}

// A left press places the cursor and starts a drag, or completes a double click; a right press opens or closes
// the box's menu.
static void MousePress(CInstance* self, CInstance* other, bool mouseOver, kxl::Frame& frame) {
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1)) && mouseOver &&
        kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0)) {
        // The drag starts with the press itself; DragSelect takes over from the next step, because
        // it runs before this method in the step.
        kxl::Var(self, KXL_INSTANCE(input_select_mouse)) = 1;
        VyrUI_IbStopRepeat(self);
        // The reference point for DragSelect, which scrolls when the mouse has moved beyond the
        // margin since this reading.
        kxl::Var(self, KXL_INSTANCE(input_select_mx)) = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x));
        kxl::Var(self, KXL_INSTANCE(input_select_my)) = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y));
        kxl::Value p = MousePosition(self, other);
        if (kxl::Eq(p, -1)) return;
        VyrUI_WidgetRedraw(self, other);
        kxl::Var(self, KXL_INSTANCE(input_cursor_pos)) = p;
        // The fixed end for the drag. The cursor gets the same value, which is how DragSelect can
        // tell the first movement from none at all.
        kxl::Var(self, KXL_INSTANCE(input_select_start_pos)) = p;
        VyrUI_IbShowCursor(self);
        kxl::Var(self, KXL_INSTANCE(input_select_start)) = -1;
        kxl::Var(self, KXL_INSTANCE(input_select_end)) = -1;
        kxl::Ref dbPos = kxl::Var(self, KXL_INSTANCE(db_pos)), clicked = kxl::Var(self, KXL_INSTANCE(db_clicked));
        kxl::Ref dbTime = kxl::Var(self, KXL_INSTANCE(db_time));
        kxl::Value now = kxl::Builtin(self, KXL_BUILTIN_VAR(current_time));
        // A press at another position cannot complete a double click, so it counts as the first
        // press of a new pair.
        if (kxl::Ne(p, dbPos)) {
            dbPos = p;
            clicked = kxl::Value(0);
        }
        if (!kxl::Truth(clicked)) {
            dbTime = now;
            clicked = kxl::Value(1);
            return;
        }
        // A second press at the same position. Pressed at 1000 and 1300 the gap of 300 is under
        // 400 and the word is selected; at 1000 and 1500 it is not, and the press at 1500 becomes
        // the first of a new pair.
        clicked = kxl::Value(0);
        if (!kxl::Lt(now - dbTime, kxl::Var(self, KXL_INSTANCE(db_time_max)))) {
            dbTime = now;
            clicked = kxl::Value(1);
            return;
        }
        // The button is still down at this point, so the drag has to be ended here or DragSelect
        // would change the word selection in the next step.
        kxl::Var(self, KXL_INSTANCE(input_select_mouse)) = 0;
        SelectWord(self, other);
        return;
    }
    frame.Line(537);
    // Unlike the left press, this is handled while a menu is open, since the same press also has
    // to close the box's own menu.
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 2)) && mouseOver) {
        kxl::Value menu = kxl::Var(self, KXL_INSTANCE(menu));
        if (kxl::Lt(menu, 0)) return;
        if (kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_menu_is_opened, menu))) {
            kxl::Script(self, other, kxl_Script_VyrUI_menu_close);
            return;
        }
        kxl::Script(self, other, kxl_Script_VyrUI_menu_open, menu, kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)),
                    kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y)));
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_stop, 1, 0);
    }
}

// The first delay of an armed key; a change of Shift ends it (except for typing and pasting).
static void WaitCountdown(CInstance* self, CInstance* other) {
    // Holds for the stage between the press and the first repetition. It runs before Keys in the
    // step, so the step of the press itself is not counted.
    kxl::Ref wait = kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait));
    if (!kxl::Truth(wait)) return;
    kxl::Ref timer = kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer));
    kxl::Ref shift = kxl::Var(self, KXL_INSTANCE(input_select_shift));
    // Counting from 24, the timer needs 24 steps to reach 0 and hands over to Repeat on the 25th.
    if (RepeatKeyHeld(self, other)) {
        if (kxl::Gt(timer, 0)) {
            timer -= 1;
        } else {
            timer = kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer_max));
            wait = kxl::Value(0);
            kxl::Var(self, KXL_INSTANCE(input_cursor_move)) = 1;
        }
    } else {
        // The key was let go before the delay ran out: the press has done its one action and
        // nothing repeats.
        shift = kxl::Value(0);
        wait = kxl::Value(0);
        timer = kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer_max));
    }
    // Shift may be held for a capital letter, and with input_select_shift at 0 that would read as
    // a change and end the repeat. Direction 3 is therefore left out of the test.
    if (!kxl::Eq(kxl::Var(self, KXL_INSTANCE(input_cursor_move_dir)), 3)) {
        bool held = Key(self, other, 16);
        // input_select_shift records whether the movement was started with Shift. Pressing Shift
        // later, or letting it go, would change a plain move into a selecting one halfway, so the
        // delay is dropped instead.
        if ((!kxl::Truth(shift) && held) || (kxl::AndOperand(shift) && !held)) {
            shift = kxl::Value(0);
            wait = kxl::Value(0);
            timer = kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait_timer_max));
        }
    }
}

// A cursor after the window's last character and the place just after it (the window scrolled away from it) ends
// the window: the window is laid out back from the character before the cursor.
static void FollowPastEnd(CInstance* self, CInstance* other) {
    kxl::Ref pos = kxl::Var(self, KXL_INSTANCE(input_cursor_pos)), end = kxl::Var(self, KXL_INSTANCE(input_ind_end));
    // A cursor at end + 1 is still in view, right after the last shown character. With an end of
    // 10, position 11 changes nothing, while position 15 makes 14 the new end.
    if (!kxl::Gt(pos, end + 1)) return;
    end = pos - 1;
    kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
    kxl::Var(self, KXL_INSTANCE(input_ind_dir)) = 1;
}

// One move of the cursor to the left (direction 0) or the right (1), by a word with Ctrl; the window follows.
// Returns the position before the move.
static double MoveCursor(CInstance* self, CInstance* other, int direction) {
    kxl::Ref pos = kxl::Var(self, KXL_INSTANCE(input_cursor_pos));
    // Copied as a number because pos refers to the field itself and would show the new value after
    // the move.
    double p0 = pos.Real();
    // With Ctrl the script moves the cursor field itself, possibly over several characters, so
    // callers get the distance by comparing the field with the returned position.
    if (Key(self, other, 17)) {
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_move_ctrl, direction);
    } else if (direction == 0) {
        pos = kxl::Call(self, other, KXL_BUILTIN(max), pos - 1, 1);
        kxl::Ref start = kxl::Var(self, KXL_INSTANCE(input_ind_start));
        // The usual case is one step over the edge: start 5 and cursor 4 give start 4. The end is
        // then calculated from the new start, and the direction is set to match.
        if (kxl::Lt(pos, start)) {
            start -= 1;
            if (kxl::Lt(pos, start)) start = pos; // a cursor further before the window (scrolled away) starts it
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
            kxl::Var(self, KXL_INSTANCE(input_ind_dir)) = 0;
        } else {
            // A move to the left can still find the cursor beyond the right edge, when the window
            // was scrolled towards the start without it.
            FollowPastEnd(self, other);
        }
    } else {
        double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
        // The highest position is one past the last character; in an empty text both limits are 1
        // and the cursor stays.
        pos = kxl::Call(self, other, KXL_BUILTIN(min), pos + 1, n + 1);
        kxl::Ref end = kxl::Var(self, KXL_INSTANCE(input_ind_end));
        // With an end of 10, a cursor that goes to 12 makes 11 the new end. If the cursor is
        // further away, say at 20, the end of 11 is not enough and FollowPastEnd sets it to 19.
        if (kxl::Gt(pos, end + 1)) {
            end += 1;
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
            kxl::Var(self, KXL_INSTANCE(input_ind_dir)) = 1;
            FollowPastEnd(self, other);
        } else if (kxl::Lt(pos, kxl::Var(self, KXL_INSTANCE(input_ind_start)))) {
            // A cursor before the window (scrolled away from it) starts the window.
            kxl::Var(self, KXL_INSTANCE(input_ind_start)) = pos;
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
            kxl::Var(self, KXL_INSTANCE(input_ind_dir)) = 0;
        }
    }
    return p0;
}

// The press of an arrow key: one move at once, then the repeat is armed. RepeatAction uses the
// same MoveCursor for the repetitions.
static void LeftRight(CInstance* self, CInstance* other, int direction) {
    double p0 = MoveCursor(self, other, direction);
    if (!Key(self, other, 16)) {
        kxl::Var(self, KXL_INSTANCE(input_select_start)) = -1;
        kxl::Var(self, KXL_INSTANCE(input_select_end)) = -1;
    }
    double p = kxl::Var(self, KXL_INSTANCE(input_cursor_pos)).Real();
    // At either end of the text there is nothing to move, so no repeat is armed and the blink is
    // not restarted.
    if (kxl::Eq(p, p0)) return;
    VyrUI_WidgetRedraw(self, other);
    kxl::Var(self, KXL_INSTANCE(input_select_mouse)) = 0;
    VyrUI_IbShowCursor(self);
    VyrUI_IbArm(self, direction);
    if (Key(self, other, 16)) {
        // WaitCountdown and Repeat end the repeat when this flag and the Shift key differ, so
        // without it a selecting move would stop after one step. RepeatAction also extends the
        // selection only while it is set.
        kxl::Var(self, KXL_INSTANCE(input_select_shift)) = 1;
        // The distance is passed as a positive count in either direction: from 9 to 4 with Ctrl
        // gives 5, a plain step gives 1.
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_select, direction, direction == 0 ? p0 - p : p - p0);
    }
}

// Removes the character before the cursor and keeps input_erase_view characters in view before it. A window held
// at its end moves its end back with the text on a press; a repetition keeps the end's index, so the text after
// the window comes into view.
static void EraseBefore(CInstance* self, CInstance* other, bool repeated) {
    // Needs a cursor position above 1, which Backspace and RepeatAction both test before they call
    // it.
    VyrUI_WidgetRedraw(self, other);
    kxl::Ref text = kxl::Var(self, KXL_INSTANCE(text)), pos = kxl::Var(self, KXL_INSTANCE(input_cursor_pos));
    // The cursor stands before its own index, so the character to remove is at pos - 1. With the
    // cursor at 4 in "abcd" the "c" goes and the cursor becomes 3.
    text = kxl::Call(self, other, KXL_BUILTIN(string_delete), text, pos - 1, 1);
    pos -= 1;
    kxl::Ref start = kxl::Var(self, KXL_INSTANCE(input_ind_start)), dir = kxl::Var(self, KXL_INSTANCE(input_ind_dir));
    kxl::Ref view = kxl::Var(self, KXL_INSTANCE(input_erase_view));
    // True when fewer than input_erase_view characters are left before the cursor and hidden text
    // exists to the left. With start 10, cursor 12 and a view of 6, 12 < 16 moves the start to 6.
    bool nearStart = kxl::Lt(pos, start + view) && kxl::Gt(start, 1);
    if (kxl::Eq(dir, 0)) {
        if (nearStart) start = kxl::Call(self, other, KXL_BUILTIN(max), pos - view, 1);
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
    } else if (kxl::Eq(dir, 1)) {
        if (nearStart) {
            // A window held at its end cannot have its start set directly, so it is switched to
            // being held at its start before the layout.
            dir = kxl::Value(0);
            start = kxl::Call(self, other, KXL_BUILTIN(max), pos - view, 1);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
        } else {
            if (!repeated) kxl::Var(self, KXL_INSTANCE(input_ind_end)) -= 1;
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
            // The window has reached the beginning of the text. It is held at its start from here
            // on, so that short text begins at the left margin instead of clinging to the right.
            if (kxl::Le(start, 1)) {
                dir = kxl::Value(0);
                kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
            }
        }
    }
}

static void Backspace(CInstance* self, CInstance* other) {
    // A selection is erased as a whole in place of the character before the cursor.
    if (VyrUI_IbHasSelection(self)) {
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_erase_selected);
    } else if (kxl::Gt(kxl::Var(self, KXL_INSTANCE(input_cursor_pos)), 1)) {
        EraseBefore(self, other, false);
    }
    // Tested again after the erasing: the repeat is armed only if a character is still left before
    // the cursor.
    if (kxl::Gt(kxl::Var(self, KXL_INSTANCE(input_cursor_pos)), 1)) {
        VyrUI_IbShowCursor(self);
        VyrUI_IbArm(self, 2);
    }
}

// The character of the cursor's own index is the one Delete removes. In "abc" it exists for
// positions 1 to 3 and not for 4.
static bool CharacterFollows(CInstance* self, CInstance* other) {
    return kxl::Le(kxl::Var(self, KXL_INSTANCE(input_cursor_pos)), VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text))));
}

static void Delete(CInstance* self, CInstance* other) {
    if (VyrUI_IbHasSelection(self))
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_erase_selected);
    else if (CharacterFollows(self, other))
        kxl::Script(self, other, kxl_Script___VyrUI_inputbox_erase_next);
    VyrUI_IbStopRepeat(self);
    // Tested after the removal, so that holding the key arms a repeat only while there is
    // something more to remove.
    if (CharacterFollows(self, other)) {
        kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait)) = 1;
        kxl::Var(self, KXL_INSTANCE(input_cursor_move_dir)) = 4;
    }
}

// Home (toEnd false) or End: the cursor to that end of the text; with Shift the selection reaches it.
static void HomeEnd(CInstance* self, CInstance* other, bool toEnd) {
    kxl::Ref pos = kxl::Var(self, KXL_INSTANCE(input_cursor_pos));
    kxl::Ref s = kxl::Var(self, KXL_INSTANCE(input_select_start)), e = kxl::Var(self, KXL_INSTANCE(input_select_end));
    double n = VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text)));
    bool moves = toEnd ? kxl::Lt(pos, n + 1) : kxl::Gt(pos, 1);
    if (moves) {
        // The old position and the presence of a selection are read before the fields change,
        // because the new selection is worked out from both.
        double old = pos.Real();
        bool had = VyrUI_IbHasSelection(self);
        if (!toEnd) {
            pos = kxl::Value(1);
            kxl::Var(self, KXL_INSTANCE(input_ind_dir)) = 0;
            kxl::Var(self, KXL_INSTANCE(input_ind_start)) = 1;
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_end);
        } else {
            pos = kxl::Value(n + 1);
            // If the last character is already in view the window stays as it is, so the text does
            // not shift under the cursor.
            if (kxl::Lt(kxl::Var(self, KXL_INSTANCE(input_ind_end)), n)) {
                kxl::Var(self, KXL_INSTANCE(input_ind_dir)) = 1;
                kxl::Var(self, KXL_INSTANCE(input_ind_end)) = n;
                kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
            }
        }
        if (Key(self, other, 16)) {
            if (!toEnd) {
                // Copied before s is overwritten. Without a selection the old cursor is the edge:
                // Home from position 5 selects 1 to 4. With one, its start is the edge, and the
                // new selection covers what lies before it.
                kxl::Value edge = had ? kxl::Value(s) : kxl::Value(old);
                s = kxl::Value(1);
                e = edge - 1;
                kxl::Var(self, KXL_INSTANCE(input_select_dir)) = 0;
            } else {
                // End works the other way round: from position 5 in nine characters it selects 5
                // to 9, and after an earlier selection it begins with the character following it.
                if (had) s = e + 1;
                else s = kxl::Value(old);
                e = kxl::Value(n);
                kxl::Var(self, KXL_INSTANCE(input_select_dir)) = 1;
            }
        } else {
            s = kxl::Value(-1);
            e = kxl::Value(-1);
        }
        VyrUI_WidgetRedraw(self, other);
    } else if ((kxl::Ne(s, -1) || kxl::Ne(e, -1)) && !Key(self, other, 16)) {
        s = kxl::Value(-1);
        e = kxl::Value(-1);
        VyrUI_WidgetRedraw(self, other);
    }
    VyrUI_IbShowCursor(self);
    VyrUI_IbStopRepeat(self);
}

// A candidate of the Tab walk: a live, shown box whose container is shown, and, while the focused box lies in the
// focused window, one in that window.
static bool TabEligible(CInstance* self, CInstance* other, const kxl::Value& box, const kxl::Value& home) {
    if (!VyrUI_WidgetExists(self, other, box)) return false;
    if (!kxl::Truth(kxl::Get(self, other, box, KXL_INSTANCE(vis)))) return false;
    kxl::Value focused = kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED));
    // True when the walk is not bound to a window: home is negative, or another window has the
    // focus.
    bool anywhere = kxl::Lt(home, 0) || kxl::Ne(focused, home);
    kxl::Value f = kxl::Get(self, other, box, KXL_INSTANCE(frame));
    // A box with no container belongs to no window, so it can be reached only when the walk is not
    // bound to one.
    if (kxl::Lt(f, 0)) return anywhere;
    kxl::Value kind = kxl::GetBuiltin(self, other, f, KXL_BUILTIN_VAR(object_index));
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_window))) {
        if (kxl::Truth(kxl::Get(self, other, f, KXL_INSTANCE(closed)))) return false;
        return anywhere || kxl::Eq(f, home);
    }
    // For a box in a frame the visibility is asked of the frame script, and the window it belongs
    // to is looked up before it is compared with home.
    if (!kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_frame_is_visible_global, f))) return false;
    kxl::Value window = kxl::Script(self, other, kxl_Script_VyrUI_frame_get_window, f);
    if (kxl::Lt(window, 0)) return anywhere;
    return anywhere || kxl::Eq(window, home);
}

static void Tab(CInstance* self, CInstance* other, const kxl::Value& id) {
    // The press is consumed first. The box that receives the focus may run its own step later in
    // the same frame, and would otherwise see the same press and pass the focus on again.
    kxl::Call(self, other, KXL_BUILTIN(keyboard_clear), 9);
    kxl::Value list = kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_TAB));
    // A box that is not in the list gives -1; the wrapping below then starts at the first entry
    // going forward and at the last going back.
    double index = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), list, id).Real();
    // The window of the focused box, found directly or through its frame; it stays -1 for a box
    // outside any window.
    kxl::Value home = -1;
    kxl::Value f = kxl::Var(self, KXL_INSTANCE(frame));
    if (kxl::Ge(f, 0)) {
        kxl::Value kind = kxl::GetBuiltin(self, other, f, KXL_BUILTIN_VAR(object_index));
        if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_frame))) home = kxl::Script(self, other, kxl_Script_VyrUI_frame_get_window, f);
        else if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_window))) home = f;
    }
    bool back = Key(self, other, 16);
    double size = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list).Real(), count = 0;
    kxl::Value target = id;
    // At most one full round, so the walk ends even when no entry qualifies.
    for (; count < size; count++) {
        double n = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list).Real();
        // The index wraps at both ends: in a list of four, 3 goes forward to 0 and 0 goes back to
        // 3.
        index = back ? (index - 1 < 0 ? n - 1 : index - 1) : (index + 1 >= n ? 0 : index + 1);
        target = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, index);
        if (TabEligible(self, other, target, home)) break;
    }
    // No candidate was found, so the focus stays where it is and the selection is not touched.
    if (count >= size) target = id;
    if (kxl::Ne(target, id)) {
        kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_selected, target, 1);
        kxl::Script(self, other, kxl_Script_VyrUI_inputbox_select_all, target);
    }
}

// Ctrl with A (select all), C (copy), X (cut) or V (paste). A masked box gives nothing to the clipboard, and an
// empty selection leaves it alone.
static void Shortcut(CInstance* self, CInstance* other) {
    // Keys gets here on any key press with Ctrl held, so the last key decides which shortcut is
    // meant; a key that matches none falls through with no effect.
    double key = std::trunc(kxl::Builtin(self, KXL_BUILTIN_VAR(keyboard_lastkey)).Real());
    kxl::Ref s = kxl::Var(self, KXL_INSTANCE(input_select_start)), e = kxl::Var(self, KXL_INSTANCE(input_select_end));
    kxl::Ref text = kxl::Var(self, KXL_INSTANCE(text));
    bool masked = !kxl::Eq(kxl::Var(self, KXL_INSTANCE(char_mask)), "");
    auto copy = [&] {
        // Both ends of the selection are included, hence the + 1: from 3 to 5 it copies three
        // characters.
        kxl::Value t = kxl::Call(self, other, KXL_BUILTIN(string_copy), text, s, e - s + 1);
        if (kxl::Ne(t, "")) kxl::Call(self, other, KXL_BUILTIN(clipboard_set_text), t);
    };
    if (key == 65) {
        double n = VyrUI_IbLength(self, other, text);
        // Everything is already selected, so neither the cursor nor the window is moved.
        if (kxl::Eq(s, 1) && kxl::Eq(e, n)) return;
        s = kxl::Value(1);
        e = kxl::Value(n);
        kxl::Var(self, KXL_INSTANCE(input_select_dir)) = 1;
        kxl::Var(self, KXL_INSTANCE(input_cursor_pos)) = n + 1;
        if (kxl::Gt(e, kxl::Var(self, KXL_INSTANCE(input_ind_end)))) {
            kxl::Var(self, KXL_INSTANCE(input_ind_dir)) = 1;
            kxl::Var(self, KXL_INSTANCE(input_ind_end)) = n;
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_ind_start);
        }
        VyrUI_WidgetRedraw(self, other);
        VyrUI_IbShowCursor(self);
        VyrUI_IbStopRepeat(self);
    } else if (key == 67) {
        if (VyrUI_IbHasSelection(self) && !masked) {
            copy();
            VyrUI_IbStopRepeat(self);
        }
    } else if (key == 88) {
        if (VyrUI_IbHasSelection(self)) {
            // Cutting in a masked box still erases the selection, but the hidden text does not
            // reach the clipboard.
            if (!masked) copy();
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_erase_selected);
            VyrUI_IbStopRepeat(self);
        }
    } else if (key == 86) {
        if (VyrUI_IbHasSelection(self)) {
            // The selection gives way only to a paste that brings text: an empty clipboard, one whose owner did
            // not send its text, or one the box takes nothing of, leaves the selected text as it is.
            if (!PasteBrings(self, other)) return;
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_erase_selected);
        }
        if (!kxl::Truth(kxl::Script(self, other, kxl_Script___VyrUI_inputbox_paste_text, kxl::Var(self, KXL_INSTANCE(input_cursor_pos)))))
            return;
        // Marks the repeat as a paste. RepeatAction then pastes again while Ctrl and the stored
        // key are held, instead of inserting the last typed character.
        kxl::Var(self, KXL_INSTANCE(input_is_ctrl)) = 1;
        VyrUI_IbStopRepeat(self);
        kxl::Ref max = kxl::Var(self, KXL_INSTANCE(max_length));
        // No repeat is armed when the box is full, since a further paste would have no room.
        if (kxl::Lt(max, 0) || kxl::Lt(VyrUI_IbLength(self, other, text), max)) {
            kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait)) = 1;
            kxl::Var(self, KXL_INSTANCE(input_cursor_move_dir)) = 3;
            kxl::Var(self, KXL_INSTANCE(input_key)) = kxl::Builtin(self, KXL_BUILTIN_VAR(keyboard_lastkey));
        }
    }
}

// The box has room for one more character.
static bool HasRoom(CInstance* self, CInstance* other) {
    // Used before inserting a character and before arming the repeat. Without a limit the length
    // is not measured.
    kxl::Ref max = kxl::Var(self, KXL_INSTANCE(max_length));
    return kxl::Lt(max, 0) || kxl::Lt(VyrUI_IbLength(self, other, kxl::Var(self, KXL_INSTANCE(text))), max);
}

// Typed text: every character typed since the last step, in order, each through the filter and the length limit.
// A character the filter refuses is dropped and leaves the repeat and its key alone. The last key pressed is the
// key of the last character typed: only when that character is accepted does the box take the key and arm the
// repeat with it; a refused character's key is never the one the repeat watches.
static void Typing(CInstance* self, CInstance* other) {
    kxl::Value typed = kxl::Builtin(self, KXL_BUILTIN_VAR(keyboard_string));
    if (kxl::Eq(typed, "")) return;
    double n = VyrUI_IbLength(self, other, typed);
    bool accepted = false, lastAccepted = false;
    for (double i = 1; i <= n; i++) {
        kxl::Value c = kxl::Call(self, other, KXL_BUILTIN(string_copy), typed, i, 1);
        if (!VyrUI_IbAccepts(self, other, c)) continue;
        accepted = true;
        // Overwritten at each accepted character, so it ends up true only if the final one was
        // accepted. If the last of two characters is refused, the first is inserted but no repeat
        // is armed.
        lastAccepted = i == n;
        // A typed character ends the paste mode that an earlier Ctrl shortcut may have left
        // behind; otherwise holding the key would be treated as a repeated paste.
        kxl::Var(self, KXL_INSTANCE(input_is_ctrl)) = 0;
        if (lastAccepted) kxl::Var(self, KXL_INSTANCE(input_key)) = kxl::Builtin(self, KXL_BUILTIN_VAR(keyboard_lastkey));
        kxl::Var(self, KXL_INSTANCE(input_key_string)) = c;
        // Replaces the selection with the first accepted character. The erasing comes before the
        // test for room, so a full box can still have its selected text replaced.
        if (VyrUI_IbHasSelection(self)) kxl::Script(self, other, kxl_Script___VyrUI_inputbox_erase_selected);
        if (HasRoom(self, other))
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_insert_text, kxl::Var(self, KXL_INSTANCE(input_cursor_pos)), c);
    }
    // With nothing accepted, the typed string is left uncleared and a running repeat is not
    // stopped.
    if (!accepted) return;
    // Cleared so that the characters inserted here are not read again at the next key press.
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(keyboard_string), kxl::Value(""));
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(keyboard_lastchar), kxl::Value(""));
    VyrUI_IbStopRepeat(self);
    // Without room there is nothing for the held key to add, so the repeat stays unarmed.
    if (lastAccepted && HasRoom(self, other)) {
        kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait)) = 1;
        kxl::Var(self, KXL_INSTANCE(input_cursor_move_dir)) = 3;
    }
}

// The chain of key presses: the first pressed key of the chain is handled, one a step. Each handler runs at its
// own line of the event, which an error raised in it reports.
static void Keys(CInstance* self, CInstance* other, const kxl::Value& id, kxl::Frame& frame) {
    if (Pressed(self, other, 37)) frame.Line(597), LeftRight(self, other, 0);
    else if (Pressed(self, other, 39)) frame.Line(660), LeftRight(self, other, 1);
    else if (Pressed(self, other, 8)) frame.Line(723), Backspace(self, other);
    else if (Pressed(self, other, 46)) frame.Line(802), Delete(self, other);
    else if (Pressed(self, other, 36)) frame.Line(829), HomeEnd(self, other, false);
    else if (Pressed(self, other, 35)) frame.Line(896), HomeEnd(self, other, true);
    else if (Pressed(self, other, 9)) frame.Line(967), Tab(self, other, id);
    else if (Pressed(self, other, 1)) {
        if (Key(self, other, 17)) frame.Line(1173), Shortcut(self, other);
        else frame.Line(1294), Typing(self, other);
    }
}

// One repetition of the held key's action.
static void RepeatAction(CInstance* self, CInstance* other) {
    kxl::Value d = kxl::Var(self, KXL_INSTANCE(input_cursor_move_dir));
    kxl::Ref pos = kxl::Var(self, KXL_INSTANCE(input_cursor_pos));
    if (kxl::Eq(d, 0) || kxl::Eq(d, 1)) {
        int direction = kxl::Eq(d, 0) ? 0 : 1;
        double p0 = MoveCursor(self, other, direction);
        double p = pos.Real();
        // No movement means the end of the text was reached, and the repeat ends there instead of
        // running on without effect.
        if (kxl::Ne(p, p0)) {
            VyrUI_WidgetRedraw(self, other);
            VyrUI_IbShowCursor(self);
            // The flag set at the press decides whether the selection grows, with the same
            // positive distance as in LeftRight.
            if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(input_select_shift))))
                kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_select, direction, direction == 0 ? p0 - p : p - p0);
        } else {
            EndRepeating(self);
        }
    } else if (kxl::Eq(d, 2)) {
        kxl::Var(self, KXL_INSTANCE(input_select_start)) = -1;
        kxl::Var(self, KXL_INSTANCE(input_select_end)) = -1;
        if (kxl::Gt(pos, 1)) {
            // Passing true keeps the index of the window's end, which is the one difference from
            // the erasing done by the press.
            EraseBefore(self, other, true);
            VyrUI_IbShowCursor(self);
        } else {
            EndRepeating(self);
        }
    } else if (kxl::Eq(d, 3)) {
        bool ctrlRepeat = kxl::Truth(kxl::Var(self, KXL_INSTANCE(input_is_ctrl)));
        if (!ctrlRepeat) {
            // The stored character goes through the filter again at each repetition, so a filter
            // changed in the meantime takes effect.
            kxl::Value c = kxl::Var(self, KXL_INSTANCE(input_key_string));
            if (VyrUI_IbAccepts(self, other, c)) kxl::Script(self, other, kxl_Script___VyrUI_inputbox_insert_text, pos, c);
        } else if (Key(self, other, 17)) {
            // A paste that inserts nothing ends the repeat, as does letting go of Ctrl while the
            // key is still held.
            if (std::trunc(kxl::Var(self, KXL_INSTANCE(input_key)).Real()) == 86 &&
                !kxl::Truth(kxl::Script(self, other, kxl_Script___VyrUI_inputbox_paste_text, pos)))
                EndRepeating(self);
        } else {
            EndRepeating(self);
        }
    } else if (kxl::Eq(d, 4)) {
        if (CharacterFollows(self, other)) kxl::Script(self, other, kxl_Script___VyrUI_inputbox_erase_next);
        else EndRepeating(self);
    }
}

// The repeat of a held key: one action every input_cursor_move_timer_max + 1 steps.
static void Repeat(CInstance* self, CInstance* other) {
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(input_cursor_move)))) return;
    kxl::Ref timer = kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer));
    if (!RepeatKeyHeld(self, other)) {
        EndRepeating(self);
    } else if (kxl::Gt(timer, 0)) {
        timer -= 1;
    } else {
        // Reloaded before the action, so the next repetition waits for the full interval whatever
        // the action does.
        timer = kxl::Var(self, KXL_INSTANCE(input_cursor_move_timer_max));
        RepeatAction(self, other);
    }
    // Left out for the same reason as in WaitCountdown: Shift belongs to the typed character and
    // does not mean a selection.
    if (kxl::Eq(kxl::Var(self, KXL_INSTANCE(input_cursor_move_dir)), 3)) return;
    kxl::Ref shift = kxl::Var(self, KXL_INSTANCE(input_select_shift));
    bool held = Key(self, other, 16);
    if ((!kxl::Truth(shift) && held) || (kxl::AndOperand(shift) && !held)) {
        shift = kxl::Value(0);
        EndRepeating(self);
    }
}

KXL_EVENT(obj_VyrUI_inputbox, Step, 0) {
    // At rest a box without the focus, a drag selection or a held key has nothing to do; what its step leaves
    // behind, its font made current, it leaves all the same. The blink's countdown is its own: a focused box that
    // only counts it down leaves the other widgets at rest.
    VyrUI_RestWatch rest(self, KXL_INSTANCE(input_cursor_blink_timer));
    // The phases below can change things only through one of these four states or through the
    // surroundings that the rest watch covers, so all of them must be off before the step is cut
    // short.
    if (rest.AtRest() && VyrUI_Off(kxl::Var(self, KXL_INSTANCE(selected))) &&
        VyrUI_Off(kxl::Var(self, KXL_INSTANCE(input_select_mouse))) && VyrUI_Off(kxl::Var(self, KXL_INSTANCE(input_cursor_move_wait))) &&
        VyrUI_Off(kxl::Var(self, KXL_INSTANCE(input_cursor_move)))) {
        kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
        return;
    }
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    // The gate: shown, enabled, and the container shown.
    frame.Line(2);
    // Filled in by the container test and handed on to the hit test further down, so both work
    // from the same findings.
    VyrUI_ContainerSeen seen;
    bool shown = VyrUI_WidgetContainerShown(self, other, &seen);
    frame.Line(15);
    if (!(kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(vis))) && kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(enabled))) && shown)) {
        frame.Line(1570);
        // A box that is hidden or disabled under the mouse returns before FocusByMouse, which
        // would normally give up the capture and the hover, so both are released here.
        VyrUI_CaptureRelease(self, other, id);
        if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), id)) kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)) = -1;
        return;
    }
    // Under the mouse, unless a window drag, a held title button or another window's modal focus has it (tested
    // first: the window and frame scripts and the mouse are asked only when none of them holds).
    frame.Line(17);
    kxl::Value ax, ay;
    bool mouseOver = !VyrUI_WidgetBlocked(self, other, false) &&
                     VyrUI_WidgetHit(self, other, kxl::Var(self, KXL_INSTANCE(width)), kxl::Var(self, KXL_INSTANCE(height)), &ax, &ay,
                                     nullptr, &seen);
    // Each phase runs at the first line of its part of the event.
    frame.Line(78);
    // Comes before the tests of selected, so the press that focuses the box is also seen by
    // MousePress in this same step and places the cursor.
    FocusByMouse(self, other, id, mouseOver);
    frame.Line(173);
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(selected)))) Blink(self, other);
    frame.Line(190);
    // Runs for a box without the focus as well, so a repeat that was under way when the focus left
    // still ends when its key is let go.
    ReleaseRepeat(self, other);
    frame.Line(217);
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(selected)))) {
        frame.Line(219);
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(input_select_mouse)))) DragSelect(self, other);
        frame.Line(401);
        MousePress(self, other, mouseOver, frame);
        frame.Line(553);
        WaitCountdown(self, other);
        frame.Line(595);
        // Keys are ignored during a drag and while a menu is open. The countdown and the repeat
        // stand outside this test, so an armed key is still followed and ended.
        if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(input_select_mouse))) && kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0))
            Keys(self, other, id, frame);
        frame.Line(1340);
        Repeat(self, other);
    }
    frame.Line(1566);
    // The box with the focus may have run other scripts in its key handling, and another font may be current: it
    // is measured every step. Any other box has its own font current here.
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(selected)))) kxl::Script(self, other, kxl_Script___VyrUI_inputbox_calculate_cursor_x);
    else VyrUI_IbCursorXInOwnFont(self, other);
}

// ---- drawing ----

// User event 0: the nine-slice skin, the characters of the view window (selected ones on the selection colour) and
// the cursor while the box has the focus and the blink shows it.
KXL_EVENT(obj_VyrUI_inputbox, Other, 10) {
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    kxl::Ref sprite = kxl::Var(self, KXL_INSTANCE(sprite_inputbox));
    kxl::Ref dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
    kxl::Ref width = kxl::Var(self, KXL_INSTANCE(width)), height = kxl::Var(self, KXL_INSTANCE(height));
    frame.Line(3);
    kxl::Value bw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), sprite);
    kxl::Value bh = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), sprite);
    bool enabled = kxl::Truth(kxl::Var(self, KXL_INSTANCE(enabled)));
    // The sprite holds two sets of nine images: 0 to 8 for an enabled box and 9 to 17 for a
    // disabled one.
    double b = enabled ? 0 : 9;
    frame.Line(5);
    // Within a set the images go clockwise from the top left corner: even numbers up to 6 are the
    // corners, odd ones the edges, and 8 is the middle.
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, b + 0, dx, dy);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, b + 2, dx + width - bw, dy);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, b + 4, dx + width - bw, dy + height - bh);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, b + 6, dx, dy + height - bh);
    // Corners keep their size and the edges are stretched over what is left: with a corner 4 wide,
    // a box of 128 has edges of 120. A box smaller than two corners would give a negative length.
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, b + 1, dx + bw, dy, width - 2 * bw, bh);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, b + 3, dx + width - bw, dy + bh, bw, height - 2 * bh);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, b + 5, dx + bw, dy + height - bh, width - 2 * bw, bh);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, b + 7, dx, dy + bh, bw, height - 2 * bh);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, b + 8, dx + bw, dy + bh, width - 2 * bw, height - 2 * bh);

    frame.Line(20);
    kxl::Ref spacing = kxl::Var(self, KXL_INSTANCE(text_spacing));
    kxl::Value cy = dy + kxl::Round(height / 2);
    // An empty text skips the characters but not the cursor, which is drawn further down.
    if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(text)), "")) {
        kxl::Value base = enabled ? kxl::Value(kxl::Var(self, KXL_INSTANCE(font_color_enabled))) : kxl::Value(kxl::Var(self, KXL_INSTANCE(font_color_disabled)));
        kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
        kxl::Call(self, other, KXL_BUILTIN(draw_set_valign), 1);
        kxl::Ref s = kxl::Var(self, KXL_INSTANCE(input_select_start)), e = kxl::Var(self, KXL_INSTANCE(input_select_end));
        kxl::Ref dir = kxl::Var(self, KXL_INSTANCE(input_ind_dir));
        // One character: its selection rectangle between x0 and x1, then the character drawn at tx.
        auto character = [&](double i, kxl::Value& chr, bool fromRight, const kxl::Value& xo) {
            // Both ends are included. With -1, -1 the second comparison fails for indexes from 1
            // up, so no separate test for an empty selection is needed.
            bool sel = kxl::Le(s, i) && kxl::Le(i, e);
            if (sel) {
                kxl::Value cw = kxl::Call(self, other, KXL_BUILTIN(string_width), chr);
                // The rectangle takes its height from a fixed character, so it is equally high
                // behind all the characters.
                double chh = kxl::Round(kxl::Call(self, other, KXL_BUILTIN(string_height), "|") / 2);
                // From the right, xo marks the right edge of the character, so its width is taken
                // off to get the left side of the rectangle.
                kxl::Value x0 = fromRight ? dx + xo - spacing - cw : dx + spacing + xo;
                kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), kxl::Var(self, KXL_INSTANCE(color_select)));
                kxl::Call(self, other, KXL_BUILTIN(draw_rectangle), x0, cy - chh, x0 + cw, cy + chh, 0);
                kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), kxl::Var(self, KXL_INSTANCE(font_color_selected)));
            } else {
                kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), base);
            }
            // This x is the left edge of the character with left alignment and the right edge with
            // right alignment, so it must match the alignment set before the loop.
            kxl::Value tx = fromRight ? dx + xo - spacing : dx + spacing + xo;
            kxl::Call(self, other, KXL_BUILTIN(draw_text), tx, cy, chr);
        };
        auto charAt = [&](double i) {
            kxl::Value chr = kxl::Call(self, other, KXL_BUILTIN(string_char_at), kxl::Script(self, other, kxl_Script___VyrUI_inputbox_get_mask_text), i);
            // GameMaker's older text functions read a bare # as a line break, so it is escaped.
            // The escaped form is also the one measured, which keeps the widths and the drawing in
            // step.
            if (kxl::Eq(chr, "#")) chr = kxl::Value("\\#");
            return chr;
        };
        frame.Line(30);
        if (kxl::Eq(dir, 0)) {
            kxl::Call(self, other, KXL_BUILTIN(draw_set_halign), 0);
            kxl::Value xo = 0;
            // Held at its start, the window is drawn forward from the left margin, and a character
            // cut short would be at the right.
            for (double i = kxl::Var(self, KXL_INSTANCE(input_ind_start)).Real(); i <= kxl::Var(self, KXL_INSTANCE(input_ind_end)).Real(); i++) {
                kxl::Value chr = charAt(i);
                character(i, chr, false, xo);
                xo += kxl::Call(self, other, KXL_BUILTIN(string_width), chr);
            }
        } else if (kxl::Eq(dir, 1)) {
            kxl::Call(self, other, KXL_BUILTIN(draw_set_halign), 2);
            // Held at its end, the window is drawn backwards from the right margin, with the last
            // character flush against it and xo shrinking by each width.
            kxl::Value xo = width;
            for (double i = kxl::Var(self, KXL_INSTANCE(input_ind_end)).Real(); i >= kxl::Var(self, KXL_INSTANCE(input_ind_start)).Real(); i--) {
                kxl::Value chr = charAt(i);
                character(i, chr, true, xo);
                xo -= kxl::Call(self, other, KXL_BUILTIN(string_width), chr);
            }
        }
    }
    frame.Line(60);
    // Drawn after the text so that the cursor lies on top of it and of the selection colour.
    if (kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(selected))) && kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(input_cursor_show)))) {
        // input_cursor_x counts from the left text margin and is worked out in the step, so a
        // change of text or window shows here only after that calculation has run.
        kxl::Value x = dx + spacing + kxl::Var(self, KXL_INSTANCE(input_cursor_x));
        // Half the cursor height on either side of the middle, shifted up by one: a height of 14
        // gives a line from cy - 8 to cy + 6.
        double half = kxl::Round(kxl::Var(self, KXL_INSTANCE(input_cursor_height)) / 2);
        kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), kxl::Var(self, KXL_INSTANCE(input_cursor_color)));
        kxl::Call(self, other, KXL_BUILTIN(draw_line_width), x, cy - half - 1, x, cy + half - 1, kxl::Var(self, KXL_INSTANCE(input_cursor_width)));
    }
}
