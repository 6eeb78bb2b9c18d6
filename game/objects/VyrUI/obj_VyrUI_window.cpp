// The window: its defaults, its release, its step (order, selection, snapping, fitting, the pointer, the title
// buttons and dragging) and its rendering.
#include "../../scripts/VyrUI/VyrUI_window.h"
#include "../../scripts/VyrUI/VyrUI_widget.h"
#include <cmath>
#include <string>

// These event handlers run one draggable, resizable window of the interface, from its defaults to
// its release. Create gives it a rectangle, sprites, buttons and an empty component list; the step
// event then changes the rectangle and the button images, and user event 0 draws what the step
// left. The windows work together through the VYRUI_WINDOW globals, which hold the selected
// window, the focused one, the one under the pointer and the one being dragged, each compared with
// this window's id. The drag globals have one set of values, so one drag runs at a time, and both
// the step and Destroy clear them only for the window that owns the drag. The client area is kept
// on a surface and drawn again only when needed, so a component change has to set surf_update to
// become visible.
KXL_EVENT(obj_VyrUI_window, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(x1)) = 32;
    kxl::Var(self, KXL_INSTANCE(y1)) = 32;
    // The rectangle is stored as two corners, not as a corner and a size: here 32 to 352 across
    // and 32 to 272 down. Code that moves the window must change both corners, or it resizes it.
    kxl::Var(self, KXL_INSTANCE(x2)) = kxl::Var(self, KXL_INSTANCE(x1)) + 320;
    kxl::Var(self, KXL_INSTANCE(y2)) = kxl::Var(self, KXL_INSTANCE(y1)) + 240;
    kxl::Var(self, KXL_INSTANCE(x1_prev)) = kxl::Var(self, KXL_INSTANCE(x1));
    kxl::Var(self, KXL_INSTANCE(y1_prev)) = kxl::Var(self, KXL_INSTANCE(y1));
    kxl::Var(self, KXL_INSTANCE(x2_prev)) = kxl::Var(self, KXL_INSTANCE(x2));
    kxl::Var(self, KXL_INSTANCE(y2_prev)) = kxl::Var(self, KXL_INSTANCE(y2));
    frame.Line(9);
    kxl::Var(self, KXL_INSTANCE(sprite_top)) = KXL_SPRITE(spr_VyrUI_window_top);
    kxl::Var(self, KXL_INSTANCE(sprite_side)) = KXL_SPRITE(spr_VyrUI_window_side);
    kxl::Var(self, KXL_INSTANCE(sprite_bottom)) = KXL_SPRITE(spr_VyrUI_window_bottom);
    kxl::Var(self, KXL_INSTANCE(sprite_middle)) = KXL_SPRITE(spr_VyrUI_window_middle);
    kxl::Var(self, KXL_INSTANCE(sprite_buttons)) = KXL_SPRITE(spr_VyrUI_window_buttons);
    frame.Line(14);
    kxl::Var(self, KXL_INSTANCE(title)) = "";
    kxl::Var(self, KXL_INSTANCE(title_font)) = KXL_FONT(fnt_VyrUI_ss_8);
    kxl::Var(self, KXL_INSTANCE(title_color_selected)) = 0;
    kxl::Var(self, KXL_INSTANCE(title_color_deselected)) = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), 153, 153, 153);
    kxl::Var(self, KXL_INSTANCE(icon)) = -1;
    kxl::Var(self, KXL_INSTANCE(icon_spacing)) = 8;
    frame.Line(20);
    kxl::Var(self, KXL_INSTANCE(btn_close)) = 1;
    kxl::Var(self, KXL_INSTANCE(btn_maximize)) = 1;
    // The two "selected" flags mean that a press began on that button and its release is awaited.
    // The two "ind" values pick the image: 0 at rest, 1 under the pointer, 2 held down, 3
    // inactive.
    kxl::Var(self, KXL_INSTANCE(btn_close_selected)) = 0;
    kxl::Var(self, KXL_INSTANCE(btn_maximize_selected)) = 0;
    kxl::Var(self, KXL_INSTANCE(btn_close_ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(btn_maximize_ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(btn_offset)) = 1;
    frame.Line(27);
    kxl::Var(self, KXL_INSTANCE(resizable)) = 1;
    kxl::Var(self, KXL_INSTANCE(movable)) = 1;
    kxl::Var(self, KXL_INSTANCE(closed)) = 0;
    kxl::Var(self, KXL_INSTANCE(maximized)) = 0;
    kxl::Var(self, KXL_INSTANCE(on_close)) = -1;
    kxl::Var(self, KXL_INSTANCE(on_close_obj)) = -1;
    // With -1 no script exists, so the script_exists test at the end of the step skips the call
    // until a real script is set.
    kxl::Var(self, KXL_INSTANCE(on_resize)) = -1;
    kxl::Var(self, KXL_INSTANCE(on_resize_obj)) = -1;
    frame.Line(35);
    // No surface exists yet; the first drawing finds that out and creates one of the right size,
    // so Create needs no graphics work.
    kxl::Var(self, KXL_INSTANCE(surf)) = -1;
    kxl::Var(self, KXL_INSTANCE(surf_update)) = 0;
    // The window owns this list and Destroy frees it. Its order is the drawing order of the
    // components, so later entries cover earlier ones.
    kxl::Var(self, KXL_INSTANCE(component_list)) = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Var(self, KXL_INSTANCE(db_time)) = -1;
    kxl::Var(self, KXL_INSTANCE(db_clicked)) = 0;
    // The longest time between the two presses of a double click, in milliseconds, because it is
    // compared with differences of current_time.
    kxl::Var(self, KXL_INSTANCE(db_time_max)) = 250;
    // The title as last shortened for the title bar, and the title, room and font it was shortened for.
    kxl::Var(self, KXL_INSTANCE(title_cut)) = "";
    // These start at values that no title text equals, so the first title to be drawn is always
    // measured.
    kxl::Var(self, KXL_INSTANCE(title_cut_for)) = -1;
    kxl::Var(self, KXL_INSTANCE(title_cut_room)) = -1;
    kxl::Var(self, KXL_INSTANCE(title_cut_font)) = -1;
}

KXL_EVENT(obj_VyrUI_window, Destroy, 0) {
    // However the window ends, it holds nothing after: a drag of it ends and its focus goes (the other windows
    // would otherwise never take the pointer again).
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID)), id)) {
        // All three drag values go together: the flag blocks hovering in every window, the id
        // chooses which window moves, and the direction chooses which edges move. Another window's
        // drag is left running, because the id would not match.
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)) = 0;
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID)) = -1;
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_DIR)) = "";
    }
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), id)) kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)) = -1;
    frame.Line(1);
    // The surface may never have been created, or may have been lost since, as surfaces are
    // volatile; only an existing one is freed.
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Var(self, KXL_INSTANCE(surf)))))
        kxl::Call(self, other, KXL_BUILTIN(surface_free), kxl::Var(self, KXL_INSTANCE(surf)));
    frame.Line(3);
    // Only the list is released here; the component instances named in it are not destroyed by
    // this event.
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), kxl::Var(self, KXL_INSTANCE(component_list)));
}

// Room end: the window destroys itself (it stays in VYRUI_WINDOW_LIST, which the controller discards).
KXL_EVENT(obj_VyrUI_window, Other, 5) {
    frame.Line(1);
    // Destroying the instance runs the Destroy event above, so the surface, the list and any drag
    // or focus are released there and not a second time here.
    kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
}

// The order of the phases matters. Snapping sets the rectangle first, fitting corrects it, the
// pointer is then tested against the corrected rectangle, and a drag is applied last with limits
// of its own, since fitting has already passed. The final phase compares the result with the size
// at the start.
KXL_EVENT(obj_VyrUI_window, Step, 0) {
    // A closed window only resets its buttons (phase 0): at rest they were reset in the step before.
    VyrUI_RestWatch rest(self);
    if (rest.AtRest() && kxl::Truth(kxl::Var(self, KXL_INSTANCE(closed)))) return;
    // These are references to the instance's own variables, so an assignment to x1 changes the
    // window at once, and every later phase reads the new value.
    kxl::Ref x1 = kxl::Var(self, KXL_INSTANCE(x1)), y1 = kxl::Var(self, KXL_INSTANCE(y1));
    kxl::Ref x2 = kxl::Var(self, KXL_INSTANCE(x2)), y2 = kxl::Var(self, KXL_INSTANCE(y2));
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    auto mx = [&] { return kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)); };
    auto my = [&] { return kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y)); };
    auto pir = [&](const kxl::Value& x, const kxl::Value& y, const kxl::Value& w, const kxl::Value& h) {
        return kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_pir, mx(), my(), x, y, w, h));
    };
    auto clamp = [&](const kxl::Value& v, const kxl::Value& lo, const kxl::Value& hi) {
        return kxl::Call(self, other, KXL_BUILTIN(clamp), v, lo, hi);
    };
    auto setCursor = [&](int cursor) { kxl::Call(self, other, KXL_BUILTIN(window_set_cursor), cursor); };
    auto inputBoxCursor = [&] { return kxl::Ge(kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), 0) ? -4 : -2; }; // beam, arrow

    // Phase 0: a closed window only resets its buttons.
    frame.Line(1);
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(closed)))) {
        kxl::Var(self, KXL_INSTANCE(btn_close_selected)) = 0;
        kxl::Var(self, KXL_INSTANCE(btn_maximize_selected)) = 0;
        kxl::Var(self, KXL_INSTANCE(btn_close_ind)) = 3;
        kxl::Var(self, KXL_INSTANCE(btn_maximize_ind)) = 3;
        return;
    }

    // Phase 1: measures.
    frame.Line(10);
    // Copied before anything moves, so phase 9 sees the sum of snapping, fitting, maximising and
    // dragging as one change. A size set from outside between two steps is already included here
    // and does not count as a change.
    kxl::Value oldWidth = x2 - x1, oldHeight = y2 - y1;
    kxl::Value gw = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_width));
    kxl::Value gh = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_height));
    kxl::Value g = kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_GRAB_SIZE));
    kxl::Value buttonWidth = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, KXL_INSTANCE(sprite_buttons)));
    kxl::Value topHeight = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, KXL_INSTANCE(sprite_top)));
    // The smallest width leaves room for both sides, the grab size and each button that is shown.
    // With sides of 4, a grab size of 6 and two buttons of 20 it is 8 + 6 + 40 = 54. Fitting and
    // edge dragging both use it.
    kxl::Value mw = 2 * kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, KXL_INSTANCE(sprite_side))) + g;
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_close)))) mw += buttonWidth;
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_maximize)))) mw += buttonWidth;
    kxl::Value mh =
        topHeight + kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, KXL_INSTANCE(sprite_bottom))) + g;

    // Phase 2: an inactive window shows inactive buttons; a press on it selects it.
    frame.Line(20);
    // While some window holds the focus this whole block is skipped, so a press cannot select
    // another window behind it.
    if (kxl::Ne(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED)), id) && kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), 0)) {
        kxl::Var(self, KXL_INSTANCE(btn_close_ind)) = 3;
        kxl::Var(self, KXL_INSTANCE(btn_maximize_ind)) = 3;
        frame.Line(23);
        // The global names a single window, so where windows overlap only that one answers the
        // press, although each of them runs this test.
        if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER)), id) &&
            kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1)))
            kxl::Script(self, other, kxl_Script_VyrUI_window_select, id);
    }

    // Phase 3: the selected window's buttons at rest, and snapping with Alt and an arrow.
    frame.Line(30);
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED)), id)) {
        kxl::Var(self, KXL_INSTANCE(btn_close_ind)) = 0;
        // A window that cannot be resized cannot be maximised either, so its maximise button keeps
        // the inactive image even when the window is selected.
        kxl::Var(self, KXL_INSTANCE(btn_maximize_ind)) = kxl::Truth(kxl::Var(self, KXL_INSTANCE(resizable))) ? 0 : 3;
        frame.Line(33);
        // Inside the loop below self is an input box and no longer the window, so the answer is
        // carried out in a local variable. One selected box is enough to leave Alt and the arrows
        // to the text.
        bool typing = false;
        KXL_WITH(KXL_OBJECT(obj_VyrUI_inputbox)) {
            if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(selected)))) typing = true;
        }
        frame.Line(36);
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check), 18)) && kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0) &&
            !typing && kxl::Truth(kxl::Var(self, KXL_INSTANCE(resizable)))) {
            frame.Line(38);
            if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_pressed), 37))) { // vk_left
                // Each snap writes all four corners, so if two arrows are pressed in the same step
                // the later test wins. In a GUI of 1280 by 720, left gives 1 to 640 across and 1
                // to 719 down, and right gives 640 to 1279. Half the GUI may still be below the
                // minimum size, which phase 4 deals with.
                x1 = 1, y1 = 1, x2 = kxl::Div(gw, 2), y2 = gh - 1;
                // A snapped window no longer fills the GUI, so the next maximise must not be taken
                // for a restore.
                kxl::Var(self, KXL_INSTANCE(maximized)) = 0;
            }
            frame.Line(42);
            if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_pressed), 39))) { // vk_right
                x1 = kxl::Div(gw, 2), y1 = 1, x2 = gw - 1, y2 = gh - 1;
                kxl::Var(self, KXL_INSTANCE(maximized)) = 0;
            }
            frame.Line(46);
            if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_pressed), 38))) { // vk_up
                x1 = 1, y1 = 1, x2 = gw - 1, y2 = kxl::Div(gh, 2);
                kxl::Var(self, KXL_INSTANCE(maximized)) = 0;
            }
            frame.Line(50);
            if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_pressed), 40))) { // vk_down
                x1 = 1, y1 = kxl::Div(gh, 2), x2 = gw - 1, y2 = gh - 1;
                kxl::Var(self, KXL_INSTANCE(maximized)) = 0;
            }
        }
    }

    // Phase 4: fitting: at least the minimum size, inside the GUI.
    frame.Line(60);
    // The size is taken before the corners move, so pushing a window back in does not shrink it:
    // from -20 to 300 the width is 320, x1 becomes 1 and x2 becomes 321. The upper limit of gw - 2
    // leaves one pixel free on either side.
    kxl::Value w = clamp(x2 - x1, mw, gw - 2), h = clamp(y2 - y1, mh, gh - 2);
    x1 = kxl::Call(self, other, KXL_BUILTIN(max), x1, 1);
    y1 = kxl::Call(self, other, KXL_BUILTIN(max), y1, 1);
    x2 = x1 + w;
    y2 = y1 + h;
    frame.Line(65);
    // The corners are handed over together with the size, and the returned size replaces w, which
    // the zones of phase 5 are built from. Keep this after the corners have been set.
    w = VyrUI_WindowFit(x1, x2, w, mw, gw);
    frame.Line(74);
    h = VyrUI_WindowFit(y1, y2, h, mh, gh);

    // Phase 5: the pointer over the window.
    frame.Line(85);
    // Declared outside the block because phase 6 needs them. They stay false when the pointer is
    // elsewhere or blocked, and that is what turns a release away from the button into a cancel.
    bool overClose = false, overMaximize = false;
    // The pointer counts only when nothing has a better claim to it: no drag in progress, no open
    // menu or menu strip, and no focus held by a different window.
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER)), id) && !kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG))) &&
        kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0) &&
        !kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_menustrip_menu_open)) &&
        (kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), 0) || kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), id))) {
        // The zones of the border and the title bar.
        frame.Line(90);
        // The zones along an edge meet end to end. With x1 = 100, x2 = 420 and g = 4, the top left
        // corner runs from 97 for 8 pixels to 105, the top edge from 105 for 310 to 415, and the
        // top right corner from 415 to 423. The top zones lie inside the window, from y1
        // downwards, while the side and bottom zones reach outside it.
        bool top = pir(x1 + g + 1, y1, w - 2 * g - 2, g);
        bool bottom = pir(x1 + g + 1, y2 - 1, w - 2 * g - 2, g);
        bool left = pir(x1 - g + 1, y1 + g, g, h - g);
        bool right = pir(x2 - 1, y1 + g, g, h - g);
        bool topLeft = pir(x1 - g + 1, y1, 2 * g, g);
        bool topRight = pir(x2 - g - 1, y1, 2 * g, g);
        bool bottomLeft = pir(x1 - g + 1, y2 - 1, 2 * g, g);
        bool bottomRight = pir(x2 - g - 1, y2 - 1, 2 * g, g);
        // The bar starts g pixels below y1, because the strip above it belongs to resizing at the
        // top edge.
        bool bar = pir(x1 + 1, y1 + g, w - 2, topHeight - g);
        bool border = top || bottom || left || right || topLeft || topRight || bottomLeft || bottomRight;

        // The title buttons (a fixed 1-pixel gap from the right edge).
        frame.Line(102);
        kxl::Value buttonHeight = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, KXL_INSTANCE(sprite_buttons)));
        // bx walks from right to left. With x2 = 420 and buttons 20 wide, close starts at 399 and
        // maximise at 379; without a close button, maximise is tested at 399. The double click
        // below uses the final bx as its right limit.
        kxl::Value bx = x2 - buttonWidth - 1;
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_close)))) {
            overClose = pir(bx, y1 + 1, buttonWidth, buttonHeight);
            bx -= buttonWidth;
        }
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_maximize)))) overMaximize = pir(bx, y1 + 1, buttonWidth, buttonHeight);

        // A double click on the title bar left of the buttons maximises or restores.
        frame.Line(110);
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(resizable))) &&
            kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1)) &&
            pir(x1 + 1, y1 + g, bx - x1 - 1, topHeight - g)) {
            // The first press only stores its time. With a limit of 250, presses at 1000 and 1200
            // make a double click, while presses at 1000 and 1300 do not, and the one at 1300 then
            // counts as a new first press. After a double click the flag is clear, so a quick
            // third press starts a new pair.
            kxl::Value now = kxl::Builtin(self, KXL_BUILTIN_VAR(current_time));
            if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(db_clicked)))) {
                kxl::Var(self, KXL_INSTANCE(db_clicked)) = 0;
                if (kxl::Lt(now - kxl::Var(self, KXL_INSTANCE(db_time)), kxl::Var(self, KXL_INSTANCE(db_time_max)))) {
                    kxl::Script(self, other, kxl_Script_VyrUI_window_maximize, id);
                } else {
                    kxl::Var(self, KXL_INSTANCE(db_time)) = now;
                    kxl::Var(self, KXL_INSTANCE(db_clicked)) = 1;
                }
            } else {
                kxl::Var(self, KXL_INSTANCE(db_time)) = now;
                kxl::Var(self, KXL_INSTANCE(db_clicked)) = 1;
            }
        }

        // The pointer's shape.
        frame.Line(128);
        if (!overClose && !overMaximize) {
            if (!kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_window_button_selected, -1)) &&
                kxl::Truth(kxl::Var(self, KXL_INSTANCE(resizable)))) {
                // The edges are tested before the corners, in the same order as the choice of drag
                // direction below. Keep the two chains alike, so that the pointer's shape matches
                // the drag that a press would start.
                if (top || bottom) setCursor(-7);                       // cr_size_ns
                else if (left || right) setCursor(-9);                  // cr_size_we
                else if (topLeft || bottomRight) setCursor(-8);         // cr_size_nwse
                else if (topRight || bottomLeft) setCursor(-6);         // cr_size_nesw
                else setCursor(inputBoxCursor());
            } else {
                setCursor(inputBoxCursor());
            }
        }

        // The title buttons: hover, press and the held look.
        frame.Line(142);
        if (overClose || overMaximize) {
            setCursor(inputBoxCursor());
            // A press only arms the button; phase 6 acts on the release. The other button must not
            // be armed, so sliding from one to the other with the mouse held neither lights nor
            // arms the second.
            if (overClose && !kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_maximize_selected))) &&
                !kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_window_button_selected, id))) {
                if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1)))
                    kxl::Var(self, KXL_INSTANCE(btn_close_selected)) = 1;
                // This overrides the resting image set earlier in the same step. For the selected
                // window phase 3 writes 0 again in each step, so the hover look ends by itself
                // when the pointer leaves.
                kxl::Var(self, KXL_INSTANCE(btn_close_ind)) = 1;
                if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1))) kxl::Var(self, KXL_INSTANCE(btn_close_ind)) = 2;
            } else if (overMaximize && !kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_close_selected))) &&
                       !kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_window_button_selected, id)) &&
                       kxl::Truth(kxl::Var(self, KXL_INSTANCE(resizable)))) {
                if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1)))
                    kxl::Var(self, KXL_INSTANCE(btn_maximize_selected)) = 1;
                kxl::Var(self, KXL_INSTANCE(btn_maximize_ind)) = 1;
                if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1)))
                    kxl::Var(self, KXL_INSTANCE(btn_maximize_ind)) = 2;
            }
        }

        // The start of a drag, by the zones measured before a double click changed the rectangle.
        frame.Line(162);
        // The border needs a resizable window and the bar a movable one, so a fixed-size window
        // can still be moved by its bar. The title buttons lie over the bar and are excluded, or
        // pressing one would also start a drag.
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1)) && !overClose && !overMaximize &&
            ((border && kxl::Truth(kxl::Var(self, KXL_INSTANCE(resizable)))) || (bar && kxl::Truth(kxl::Var(self, KXL_INSTANCE(movable)))))) {
            kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)) = 1;
            kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID)) = id;
            kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_MX)) = mx();
            kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_MY)) = my();
            // The corners are read now, after any double click, so the drag starts from the
            // rectangle as it currently stands and its first application, with no mouse travel
            // yet, causes no jump.
            kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_X1)) = x1;
            kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_Y1)) = y1;
            kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_X2)) = x2;
            kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_Y2)) = y2;
            // "bar" is the fallback when no border zone matches, since the condition above lets
            // nothing else through.
            const char* dir = top ? "top" : bottom ? "bottom" : left ? "left" : right ? "right" : topLeft ? "top_left"
                            : topRight ? "top_right" : bottomLeft ? "bottom_left" : bottomRight ? "bottom_right" : "bar";
            kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_DIR)) = dir;
        }
    }

    // Phase 6: the release of a title button.
    frame.Line(180);
    // Read apart from the held state, because a button can be found up without a release in this
    // step; the armed flag is then cleared and nothing is carried out.
    bool released = kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_released), 1));
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_close_selected)))) {
        if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1))) {
            kxl::Var(self, KXL_INSTANCE(btn_close_selected)) = 0;
            kxl::Var(self, KXL_INSTANCE(btn_close_ind)) = 0;
            // Both conditions are needed: a release outside the button has already cleared the
            // flag above, and that gives the user a way to change their mind.
            if (released && overClose) kxl::Script(self, other, kxl_Script_VyrUI_window_close, id);
        }
    } else if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_maximize_selected)))) {
        if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1))) {
            kxl::Var(self, KXL_INSTANCE(btn_maximize_selected)) = 0;
            kxl::Var(self, KXL_INSTANCE(btn_maximize_ind)) = 0;
            if (released && overMaximize) kxl::Script(self, other, kxl_Script_VyrUI_window_maximize, id);
        }
    }

    // Phase 7: the end of a drag.
    frame.Line(196);
    // This comes before the drag is applied, so in the step of the release the window stays where
    // the step before left it. It does not depend on the pointer being over the window, which a
    // fast drag may have left behind.
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID)), id) && !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1))) {
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)) = 0;
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID)) = -1;
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_DIR)) = "";
    }

    // Phase 8: applying a drag: the corners at its start plus the mouse's whole travel.
    frame.Line(203);
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID)), id)) {
        // Measuring from the start keeps the limits from using up mouse travel. With a GUI width
        // of 1280 and x2 starting at 420, a travel of 900 stops at 1279; coming back to a travel
        // of 100 gives 520, so the edge is under the pointer again. Adding the movement of each
        // step would lose that.
        kxl::Var(self, KXL_INSTANCE(xd)) = mx() - kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_MX));
        kxl::Var(self, KXL_INSTANCE(yd)) = my() - kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_MY));
        kxl::Ref xd = kxl::Var(self, KXL_INSTANCE(xd)), yd = kxl::Var(self, KXL_INSTANCE(yd));
        // A direction without text becomes an empty string, which matches no branch below, so the
        // window then stays still.
        std::string dir = kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_DIR)).Text() ? kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_DIR)).Text() : "";
        // Each of these moves one edge and limits it by the opposite one, so the minimum size
        // holds without pushing the other side. With x2 = 420 and a minimum of 54, x1 stops at
        // 366. A corner simply uses two of them, one for each axis.
        auto dragLeft = [&] { x1 = clamp(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_X1)) + xd, 1, x2 - mw); };
        auto dragRight = [&] { x2 = clamp(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_X2)) + xd, x1 + mw, gw - 1); };
        auto dragTop = [&] { y1 = clamp(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_Y1)) + yd, 1, y2 - mh); };
        auto dragBottom = [&] { y2 = clamp(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_Y2)) + yd, y1 + mh, gh - 1); };
        frame.Line(210);
        if (dir == "top") dragTop();
        else if (dir == "bottom") dragBottom();
        else if (dir == "left") dragLeft();
        else if (dir == "right") dragRight();
        else if (dir == "top_left") dragLeft(), dragTop();
        else if (dir == "top_right") dragRight(), dragTop();
        else if (dir == "bottom_left") dragLeft(), dragBottom();
        else if (dir == "bottom_right") dragRight(), dragBottom();
        else if (dir == "bar") {
            // The size is kept aside first, because x2 - x1 changes as soon as x1 is assigned. For
            // a width of 320 in a GUI of 1280, x1 may go up to 959, which puts x2 at 1279.
            kxl::Value width = x2 - x1, height = y2 - y1;
            x1 = clamp(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_X1)) + xd, 1, gw - width - 1);
            y1 = clamp(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_Y1)) + yd, 1, gh - height - 1);
            x2 = x1 + width;
            y2 = y1 + height;
        }
        frame.Line(226);
        // The window counts as maximised only while it reaches from 1 to gw - 1 and from 1 to gh -
        // 1. Dragging the bar cannot break this: at the full width of gw - 2 both limits for x1
        // are 1, so only pulling an edge or corner inwards clears the flag.
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(maximized))) &&
            (kxl::Gt(x1, 1) || kxl::Gt(y1, 1) || kxl::Lt(x2, gw - 1) || kxl::Lt(y2, gh - 1)))
            kxl::Var(self, KXL_INSTANCE(maximized)) = 0;
    }

    // Phase 9: a change of size runs on_resize as on_resize_obj.
    frame.Line(232);
    if ((kxl::Ne(x2 - x1, oldWidth) || kxl::Ne(y2 - y1, oldHeight)) &&
        kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), kxl::Var(self, KXL_INSTANCE(on_resize))))) {
        // Read while self is still the window; inside the block self is the target object, which
        // need not have an on_resize of its own.
        kxl::Value script = kxl::Var(self, KXL_INSTANCE(on_resize));
        KXL_WITH(kxl::Var(self, KXL_INSTANCE(on_resize_obj))) {
            kxl::Script(self, other, kxl::TargetOf(script));
        }
    }
}

// User event 0: the client surface (re-rendered when stale, lost or resized) and the chrome, in the GUI layer.
KXL_EVENT(obj_VyrUI_window, Other, 10) {
    frame.Line(1);
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(closed)))) return;
    kxl::Ref x1 = kxl::Var(self, KXL_INSTANCE(x1)), y1 = kxl::Var(self, KXL_INSTANCE(y1));
    kxl::Ref x2 = kxl::Var(self, KXL_INSTANCE(x2)), y2 = kxl::Var(self, KXL_INSTANCE(y2));
    kxl::Ref spriteTop = kxl::Var(self, KXL_INSTANCE(sprite_top)), spriteSide = kxl::Var(self, KXL_INSTANCE(sprite_side));
    kxl::Ref spriteBottom = kxl::Var(self, KXL_INSTANCE(sprite_bottom));
    kxl::Ref spriteButtons = kxl::Var(self, KXL_INSTANCE(sprite_buttons));
    auto sw = [&](const kxl::Value& s) { return kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), s); };
    auto sh = [&](const kxl::Value& s) { return kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), s); };
    auto drawSprite = [&](const kxl::Value& s, const kxl::Value& sub, const kxl::Value& x, const kxl::Value& y) {
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite), s, sub, x, y);
    };
    auto drawStretched = [&](const kxl::Value& s, const kxl::Value& sub, const kxl::Value& x, const kxl::Value& y,
                             const kxl::Value& w, const kxl::Value& h) {
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), s, sub, x, y, w, h);
    };
    auto stringWidth = [&](const kxl::Value& t) { return kxl::Call(self, other, KXL_BUILTIN(string_width), t); };
    auto stringLength = [&](const kxl::Value& t) { return kxl::Call(self, other, KXL_BUILTIN(string_length), t); };

    // The client area.
    frame.Line(2);
    kxl::Value tw = sw(spriteTop), th = sh(spriteTop), sideWidth = sw(spriteSide);
    kxl::Value bw = sw(spriteBottom), bh = sh(spriteBottom), btw = sw(spriteButtons);
    kxl::Value w = x2 - x1, h = y2 - y1;
    // At least one pixel either way, because a surface cannot be created with a size of zero. A
    // window 320 wide with sides of 4 has a client width of 312.
    kxl::Value iw = kxl::Call(self, other, KXL_BUILTIN(max), w - 2 * sideWidth, 1);
    kxl::Value ih = kxl::Call(self, other, KXL_BUILTIN(max), h - th - bh, 1);
    frame.Line(8);
    kxl::Ref surf = kxl::Var(self, KXL_INSTANCE(surf));
    // Stays true when the surface is missing, as there is then nothing to reuse and its size
    // cannot be asked for.
    bool render = true;
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), surf))) {
        render = kxl::Ne(iw, kxl::Call(self, other, KXL_BUILTIN(surface_get_width), surf)) ||
                 kxl::Ne(ih, kxl::Call(self, other, KXL_BUILTIN(surface_get_height), surf)) ||
                 kxl::Truth(kxl::Var(self, KXL_INSTANCE(surf_update)));
        // Cleared before the components draw, so a component that sets it while drawing gets
        // another rendering next time. When the surface was missing the flag is not touched, and
        // one that was already set causes one more rendering in the next drawing.
        if (render) kxl::Var(self, KXL_INSTANCE(surf_update)) = 0;
    }
    frame.Line(15);
    if (render) {
        if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), surf)))
            surf = kxl::Call(self, other, KXL_BUILTIN(surface_create), iw, ih);
        else if (kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(surface_get_width), surf), iw) ||
                 kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(surface_get_height), surf), ih))
            kxl::Call(self, other, KXL_BUILTIN(surface_resize), surf, iw, ih);
        frame.Line(20);
        // From here until the reset, drawing goes to the surface and (0, 0) is the corner of the
        // client area, not of the GUI. Components therefore draw in client coordinates. Do not
        // return in between, or later drawing would land on this surface too.
        kxl::Call(self, other, KXL_BUILTIN(surface_set_target), surf);
        // The background is stretched over the whole surface and so replaces the previous
        // contents, after a resize as well.
        drawStretched(kxl::Var(self, KXL_INSTANCE(sprite_middle)), 0, 0, 0, kxl::Call(self, other, KXL_BUILTIN(surface_get_width), surf),
                      kxl::Call(self, other, KXL_BUILTIN(surface_get_height), surf));
        frame.Line(22);
        kxl::Value list = kxl::Var(self, KXL_INSTANCE(component_list));
        for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1) {
            KXL_WITH(kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i)) {
                kxl::Call(self, other, KXL_BUILTIN(event_user), 0);
            }
        }
        // The client area is opaque: blending treats alpha like the colours, so the soft edges of text drawn over
        // the background leave alpha below 1, where whatever lies under the window would show through.
        frame.Line(26);
        kxl::Value alpha = kxl::Call(self, other, KXL_BUILTIN(draw_get_alpha));
        // With only the alpha channel writable, the rectangle sets alpha to 1 and leaves the
        // colours of the components alone. The channels and the drawing alpha must both be put
        // back before anything else is drawn, or the frame and title would lose their colours.
        kxl::Call(self, other, KXL_BUILTIN(draw_set_colour_write_enable), 0, 0, 0, 1);
        kxl::Call(self, other, KXL_BUILTIN(draw_set_alpha), 1);
        kxl::Call(self, other, KXL_BUILTIN(draw_rectangle), 0, 0, iw, ih, 0);
        kxl::Call(self, other, KXL_BUILTIN(draw_set_alpha), alpha);
        kxl::Call(self, other, KXL_BUILTIN(draw_set_colour_write_enable), 1, 1, 1, 1);
        frame.Line(27);
        kxl::Call(self, other, KXL_BUILTIN(surface_reset_target));
    }
    frame.Line(28);
    kxl::Call(self, other, KXL_BUILTIN(draw_surface), surf, x1 + sideWidth, y1 + th);

    // The chrome: sub-images 0.. when selected, 3.. (1 for the sides) otherwise.
    frame.Line(30);
    bool selected = kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED)), kxl::Builtin(self, KXL_BUILTIN_VAR(id)));
    // The top and bottom sprites each have three images per state: left corner, stretched middle,
    // right corner. A window that is not selected uses 3, 4 and 5. With w = 320 and corners 16
    // wide, the middle starts 16 in and is 288 long, and the right corner starts at 304.
    kxl::Value s = selected ? 0 : 3, side = selected ? 0 : 1;
    drawSprite(spriteTop, s, x1, y1);
    drawStretched(spriteTop, s + 1, x1 + tw, y1, w - 2 * tw, th);
    drawSprite(spriteTop, s + 2, x1 + w - tw, y1);
    frame.Line(35);
    drawStretched(spriteSide, side, x1, y1 + th, sideWidth, h - th - bh);
    drawStretched(spriteSide, side, x1 + w - sideWidth, y1 + th, sideWidth, h - th - bh);
    frame.Line(38);
    drawSprite(spriteBottom, s, x1, y1 + h - bh);
    drawStretched(spriteBottom, s + 1, x1 + bw, y1 + h - bh, w - 2 * bw, bh);
    drawSprite(spriteBottom, s + 2, x1 + w - bw, y1 + h - bh);

    // The buttons: the maximise button takes the close button's place when there is none.
    frame.Line(43);
    kxl::Value bx = x2 - btw - kxl::Var(self, KXL_INSTANCE(btn_offset));
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_close)))) {
        drawSprite(spriteButtons, kxl::Var(self, KXL_INSTANCE(btn_close_ind)), bx, y1);
        bx -= btw;
    }
    // Images 0 to 3 belong to close, 4 to 7 to maximise and 8 to 11 to restore. A maximised window
    // with the pointer on the button gives 4 + 4 + 1 = 9. This relies on maximized being exactly 0
    // or 1.
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_maximize))))
        drawSprite(spriteButtons, 4 + 4 * kxl::Var(self, KXL_INSTANCE(maximized)) + kxl::Var(self, KXL_INSTANCE(btn_maximize_ind)),
                   bx, y1);

    // The icon, when there is room for it, vertically centred in the title bar.
    frame.Line(52);
    kxl::Ref icon = kxl::Var(self, KXL_INSTANCE(icon)), spacing = kxl::Var(self, KXL_INSTANCE(icon_spacing));
    kxl::Value tx = spacing;
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), icon))) {
        // Where the title starts: an icon 16 wide with a spacing of 8 puts it at 32, against 8
        // without an icon. The place is kept even if the icon is then left out for lack of room.
        tx = sw(icon) + 2 * spacing;
        kxl::Value room = w;
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_close)))) room -= btw;
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_maximize)))) room -= btw;
        // A sprite is drawn by its origin, so the offsets are added to place its top left corner.
        // With a title bar 24 high and an icon 16 high, that corner lies 12 - 8 = 4 below y1.
        if (kxl::Ge(room, sw(icon) + spacing + 2))
            drawSprite(icon, 0, x1 + spacing + kxl::Call(self, other, KXL_BUILTIN(sprite_get_xoffset), icon),
                       y1 + kxl::Div(th, 2) - kxl::Div(sh(icon), 2) + kxl::Call(self, other, KXL_BUILTIN(sprite_get_yoffset), icon));
    }

    // The title, shortened with "..." when it does not fit between the icon and the buttons.
    frame.Line(63);
    kxl::Ref title = kxl::Var(self, KXL_INSTANCE(title));
    // The title is the last thing drawn, so leaving here loses nothing; anything added to this
    // event that must also appear on untitled windows belongs above this line.
    if (kxl::Eq(title, "")) return;
    // The font has to be set before the measuring below, because string_width uses the current
    // font. The vertical alignment of 1 centres the text on the y given at the end.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(title_font)));
    kxl::Call(self, other, KXL_BUILTIN(draw_set_halign), 0);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_valign), 1);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_colour),
              selected ? kxl::Var(self, KXL_INSTANCE(title_color_selected)) : kxl::Var(self, KXL_INSTANCE(title_color_deselected)));
    frame.Line(69);
    // The width of one "W" is kept free as a margin. With w = 320, tx = 8, a "W" of 9 and two
    // buttons of 20, 263 pixels remain for the title.
    kxl::Value avail = w - tx - stringWidth("W");
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_close)))) avail -= btw;
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_maximize)))) avail -= btw;
    // The shortened title is kept and made again only when the title, its font or the room changed: the longest
    // beginning that fits (found by halving; a beginning is never narrower than a shorter one), its last two
    // characters then given for "...".
    frame.Line(72);
    kxl::Ref cut = kxl::Var(self, KXL_INSTANCE(title_cut));
    // Measuring text in every drawing would be wasteful, so the three inputs of the result are
    // compared with those of last time. Anything new that affects the cut must join this test, or
    // an old title would stay on screen.
    if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(title_cut_for)), title) || kxl::Ne(kxl::Var(self, KXL_INSTANCE(title_cut_room)), avail) ||
        kxl::Ne(kxl::Var(self, KXL_INSTANCE(title_cut_font)), kxl::Var(self, KXL_INSTANCE(title_font)))) {
        kxl::Var(self, KXL_INSTANCE(title_cut_for)) = title;
        kxl::Var(self, KXL_INSTANCE(title_cut_room)) = avail;
        kxl::Var(self, KXL_INSTANCE(title_cut_font)) = kxl::Var(self, KXL_INSTANCE(title_font));
        kxl::Value t = title;
        if (kxl::Gt(stringWidth(title), avail)) {
            double fits = 0, tooWide = stringLength(title).Real(); // a beginning of `fits` characters fits (0 always)
            // Throughout the loop `fits` is a length taken to fit and `tooWide` one known not to,
            // which holds at the start because the full title was just found too wide. For 10
            // characters of which 6 fit, the pair goes from 0 and 10 to 5 and 10, 5 and 7, then 6
            // and 7, and stops.
            while (tooWide - fits > 1) {
                double mid = std::floor((fits + tooWide) / 2);
                if (kxl::Gt(stringWidth(kxl::Call(self, other, KXL_BUILTIN(string_copy), title, 1, mid)), avail)) tooWide = mid;
                else fits = mid;
            }
            t = kxl::Call(self, other, KXL_BUILTIN(string_copy), title, 1, fits);
            frame.Line(80);
            // Of 6 fitting characters, 4 are kept and followed by the dots. With 2 or fewer none
            // would be left, so the dots stand alone, and if even they are too wide nothing is
            // shown.
            if (kxl::Gt(stringLength(t), 2)) {
                t = kxl::Call(self, other, KXL_BUILTIN(string_copy), t, 1, stringLength(t) - 2) + "...";
            } else {
                t = "...";
                if (kxl::Gt(stringWidth(t), avail)) t = "";
            }
        }
        cut = t;
    }
    frame.Line(88);
    kxl::Call(self, other, KXL_BUILTIN(draw_text), x1 + tx, y1 + kxl::Div(th, 2), cut);
}
