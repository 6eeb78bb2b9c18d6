// Windows: creation and destruction, selection and stacking, closing and opening, maximising, centring and the
// modal focus.
#include "VyrUI_widget.h"
#include "VyrUI_window.h"

// The guard of every script that takes a window: the id names a live window (not 0, a text or another kind).
static bool Exists(CInstance* self, CInstance* other, const kxl::Value& i) {
    return VyrUI_InstanceOf(self, other, i, KXL_OBJECT(obj_VyrUI_window));
}

// VyrUI_window_create(x, y, width, height): a new window on top, selected.
KXL_SCRIPT(VyrUI_window_create) {
    // Counted ahead of the work, so the widgets' steps do not take the toolkit as at rest while
    // the new window appears.
    VyrUI_Touch();
    frame.Line(1);
    // The instance starts at (0, 0). Its rectangle lives in x1, y1, x2 and y2, which the with
    // block below fills in while self is the new window.
    kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(instance_create), 0, 0, KXL_OBJECT(obj_VyrUI_window));
    frame.Line(2);
    KXL_WITH(w) {
        // The rectangle as given; only an edge so far off that whole pixels no longer count takes the GUI's limit.
        kxl::Var(self, KXL_INSTANCE(x1)) = VyrUI_WindowEdge(kxl::Arg(argc, args, 0), kxl::Call(self, other, KXL_BUILTIN(display_get_gui_width)));
        kxl::Var(self, KXL_INSTANCE(y1)) = VyrUI_WindowEdge(kxl::Arg(argc, args, 1), kxl::Call(self, other, KXL_BUILTIN(display_get_gui_height)));
        // The far edges are built from the stored x1 and y1, not from the arguments, so a corner
        // that VyrUI_WindowEdge had to limit still gives a window of the asked size. With x = 10
        // and width = 200, x2 becomes 210.
        kxl::Var(self, KXL_INSTANCE(x2)) = kxl::Var(self, KXL_INSTANCE(x1)) + kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(y2)) = kxl::Var(self, KXL_INSTANCE(y1)) + kxl::Arg(argc, args, 3);
    }
    frame.Line(8);
    // The end of VYRUI_WINDOW_LIST is the top of the stack. A new id cannot be in the list yet, so
    // it is added directly, without the removal VyrUI_window_select does first.
    kxl::Call(self, other, KXL_BUILTIN(ds_list_add), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)), w);
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED)) = w;
    return kxl::Return(result, w);
}

// VyrUI_window_destroy(window): the window and everything in it, nested frames' contents too.
KXL_SCRIPT(VyrUI_window_destroy) {
    // This comes before the guard, so a call that is then refused counts as a change too; the
    // other scripts here that change windows follow the same order.
    VyrUI_Touch();
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, window)) return result;
    frame.Line(2);
    // The focus is given up while the window still exists; otherwise VYRUI_WINDOW_FOCUSED would go
    // on naming a destroyed instance.
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), window)) kxl::Script(self, other, kxl_Script_VyrUI_window_unfocus);
    frame.Line(3);
    // The window must leave the list before the size is read below, so that the last entry is one
    // of the remaining windows. An index of -1 means it was not listed, and then nothing is
    // deleted.
    kxl::Value at = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)), window);
    if (kxl::Ne(at, -1)) kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)), at);
    frame.Line(5);
    // The top remaining window is selected, whichever window was destroyed. Destroying C in [A, B,
    // C] leaves n = 2 and selects index 1, B; destroying A selects C, and the order stays [B, C].
    // With an empty list the selection becomes -1, no window.
    kxl::Value n = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)));
    if (kxl::Gt(n, 0))
        kxl::Script(self, other, kxl_Script_VyrUI_window_select,
                    kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)), n - 1));
    else
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED)) = -1;
    frame.Line(9);
    // A window closed while it is dragged ends the drag.
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID)), window)) {
        // The three drag globals change together: no drag, no window and no direction. Leaving
        // VYRUI_WINDOW_DRAG_ID set would keep the id of an instance that is about to go.
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)) = 0;
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID)) = -1;
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_DIR)) = "";
    }
    frame.Line(14);
    // The contents go while the window is still a live container that its id can name.
    // VyrUI_DestroyContents leaves the window itself standing, so its own instance is destroyed
    // separately afterwards.
    VyrUI_DestroyContents(self, other, window);
    frame.Line(18);
    KXL_WITH(window) { kxl::Call(self, other, KXL_BUILTIN(instance_destroy)); }
    return result;
}

// VyrUI_window_select(window): selected, and moved to the top of the stack.
KXL_SCRIPT(VyrUI_window_select) {
    VyrUI_Touch();
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, window)) return result;
    frame.Line(2);
    // Selection and stacking go together: the selected window is put at the end of the list, and
    // VyrUI_window_close relies on this when it looks for the next one.
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED)) = window;
    frame.Line(3);
    // Taking the old entry out before adding keeps each window in the list once. Selecting A in
    // [A, B, C] finds index 0, leaves [B, C] and ends as [B, C, A]. A window that was not listed
    // simply joins at the top.
    kxl::Value at = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)), window);
    if (kxl::Ne(at, -1)) kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)), at);
    frame.Line(5);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_add), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)), window);
    return result;
}

// VyrUI_window_close(window): hides an open window, passes the selection on and runs on_close.
KXL_SCRIPT(VyrUI_window_close) {
    VyrUI_Touch();
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    // The existence test comes first because the second test reads a field of the window. A window
    // already closed is left alone, so on_close does not run again for it.
    if (!Exists(self, other, window) || kxl::Truth(kxl::Get(self, other, window, KXL_INSTANCE(closed)))) return result;
    frame.Line(2);
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), window)) kxl::Script(self, other, kxl_Script_VyrUI_window_unfocus);
    frame.Line(3);
    // Only the selected window has a selection to pass on; closing another one leaves it as it is.
    // Unlike in a destroy, the closed window stays in the list, at its end because it was
    // selected, so its neighbour is at n - 2. With [A, B, C] and C closing, n is 3, index 1 gives
    // B, and selecting B makes the list [A, C, B]. With a single window n - 1 is 0 and the
    // selection becomes -1.
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED)), window)) {
        kxl::Value n = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)));
        if (kxl::Gt(n - 1, 0))
            kxl::Script(self, other, kxl_Script_VyrUI_window_select,
                        kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)), n - 2));
        else
            kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED)) = -1;
    }
    frame.Line(9);
    // A window closed while it is dragged ends the drag.
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID)), window)) {
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)) = 0;
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID)) = -1;
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_DIR)) = "";
    }
    frame.Line(14);
    KXL_WITH(window) {
        // The flag is set before on_close runs, so a callback that closes this same window again
        // returns at the guard instead of recursing.
        kxl::Var(self, KXL_INSTANCE(closed)) = 1;
        // A title button still marked as held would make VyrUI_WindowButtonHeld answer yes for a
        // window that can no longer be seen.
        kxl::Var(self, KXL_INSTANCE(btn_close_selected)) = 0;
        kxl::Var(self, KXL_INSTANCE(btn_maximize_selected)) = 0;
        kxl::Var(self, KXL_INSTANCE(btn_close_ind)) = 3;
        kxl::Var(self, KXL_INSTANCE(btn_maximize_ind)) = 3;
        frame.Line(20);
        // A surface lives in video memory and can be lost at any time, so it is freed only if it
        // still exists.
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Var(self, KXL_INSTANCE(surf)))))
            kxl::Call(self, other, KXL_BUILTIN(surface_free), kxl::Var(self, KXL_INSTANCE(surf)));
        frame.Line(22);
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), kxl::Var(self, KXL_INSTANCE(on_close))))) {
            // The script is copied out before the inner with. In there self is the on_close_obj
            // instance, and reading on_close would look at that instance's field instead of the
            // window's.
            kxl::Value script = kxl::Var(self, KXL_INSTANCE(on_close));
            KXL_WITH(kxl::Var(self, KXL_INSTANCE(on_close_obj))) {
                kxl::Script(self, other, kxl::TargetOf(script));
            }
        }
    }
    return result;
}

// VyrUI_window_open(window): shows a closed window and selects it.
KXL_SCRIPT(VyrUI_window_open) {
    VyrUI_Touch();
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    // Only a closed window is handled; calling this on an open one neither changes it nor raises
    // it.
    if (!Exists(self, other, window) || !kxl::Truth(kxl::Get(self, other, window, KXL_INSTANCE(closed)))) return result;
    frame.Line(2);
    kxl::Set(self, other, window, KXL_INSTANCE(closed), 0);
    kxl::Script(self, other, kxl_Script_VyrUI_window_select, window);
    return result;
}

// VyrUI_window_maximize(window): maximises or restores a resizable window; selects it either way.
KXL_SCRIPT(VyrUI_window_maximize) {
    VyrUI_Touch();
    frame.Line(1);
    // The argument is also written to the `window` variable of the calling instance, even when the
    // guard then refuses it. The local copy is what the rest uses, since inside the with block
    // self is the window and no longer the caller.
    kxl::Var(self, KXL_INSTANCE(window)) = kxl::Arg(argc, args, 0);
    kxl::Value window = kxl::Var(self, KXL_INSTANCE(window));
    if (!Exists(self, other, window)) return result;
    frame.Line(2);
    KXL_WITH(window) {
        // A window that is not resizable skips both branches but is still selected at the end.
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(resizable)))) {
            if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(maximized)))) {
                frame.Line(4);
                kxl::Var(self, KXL_INSTANCE(maximized)) = 1;
                // The rectangle has to be saved before the edges are overwritten, because the
                // restoring branch has no other source for it.
                kxl::Var(self, KXL_INSTANCE(x1_prev)) = kxl::Var(self, KXL_INSTANCE(x1));
                kxl::Var(self, KXL_INSTANCE(y1_prev)) = kxl::Var(self, KXL_INSTANCE(y1));
                kxl::Var(self, KXL_INSTANCE(x2_prev)) = kxl::Var(self, KXL_INSTANCE(x2));
                kxl::Var(self, KXL_INSTANCE(y2_prev)) = kxl::Var(self, KXL_INSTANCE(y2));
                // The maximised window keeps a margin of one unit on each side. On a GUI of 1280
                // by 720 it runs from (1, 1) to (1279, 719), which is 1278 by 718.
                kxl::Var(self, KXL_INSTANCE(x1)) = 1;
                kxl::Var(self, KXL_INSTANCE(y1)) = 1;
                kxl::Var(self, KXL_INSTANCE(x2)) = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_width)) - 1;
                kxl::Var(self, KXL_INSTANCE(y2)) = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_height)) - 1;
            } else {
                frame.Line(14);
                kxl::Var(self, KXL_INSTANCE(maximized)) = 0;
                kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
                // Restoring goes through the setters, with the size taken as the difference of the
                // saved edges. With x1_prev = 100 and x2_prev = 500, the width is set to 400 and
                // then x to 100.
                kxl::Script(self, other, kxl_Script_VyrUI_window_set_width, id,
                            kxl::Var(self, KXL_INSTANCE(x2_prev)) - kxl::Var(self, KXL_INSTANCE(x1_prev)));
                kxl::Script(self, other, kxl_Script_VyrUI_window_set_height, id,
                            kxl::Var(self, KXL_INSTANCE(y2_prev)) - kxl::Var(self, KXL_INSTANCE(y1_prev)));
                kxl::Script(self, other, kxl_Script_VyrUI_window_set_x, id, kxl::Var(self, KXL_INSTANCE(x1_prev)));
                kxl::Script(self, other, kxl_Script_VyrUI_window_set_y, id, kxl::Var(self, KXL_INSTANCE(y1_prev)));
                frame.Line(20);
                // The callback comes after all four setters. As in VyrUI_window_close, its script
                // is copied before self changes to the target instance.
                if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), kxl::Var(self, KXL_INSTANCE(on_resize))))) {
                    kxl::Value script = kxl::Var(self, KXL_INSTANCE(on_resize));
                    KXL_WITH(kxl::Var(self, KXL_INSTANCE(on_resize_obj))) {
                        kxl::Script(self, other, kxl::TargetOf(script));
                    }
                }
            }
        }
    }
    frame.Line(26);
    // This runs after on_resize, which may have done anything to the window; if it was destroyed
    // there, the guard in VyrUI_window_select makes this call do nothing.
    kxl::Script(self, other, kxl_Script_VyrUI_window_select, window);
    return result;
}

// VyrUI_window_center(window): centred in the GUI layer.
KXL_SCRIPT(VyrUI_window_center) {
    VyrUI_Touch();
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, window)) return result;
    frame.Line(2);
    // Half the window's width is taken from half the GUI's: a window 400 wide on a GUI of 1280 is
    // given x = 640 - 200 = 440. One wider than the GUI is given a negative x, such as 640 - 700 =
    // -60. The y below works alike with the heights.
    kxl::Script(self, other, kxl_Script_VyrUI_window_set_x, window,
                kxl::Div(kxl::Call(self, other, KXL_BUILTIN(display_get_gui_width)), 2) -
                    kxl::Div(kxl::Script(self, other, kxl_Script_VyrUI_window_get_width, window), 2));
    frame.Line(3);
    kxl::Script(self, other, kxl_Script_VyrUI_window_set_y, window,
                kxl::Div(kxl::Call(self, other, KXL_BUILTIN(display_get_gui_height)), 2) -
                    kxl::Div(kxl::Script(self, other, kxl_Script_VyrUI_window_get_height, window), 2));
    return result;
}

// VyrUI_window_focus(window): the window becomes modal; interactions elsewhere end.
KXL_SCRIPT(VyrUI_window_focus) {
    VyrUI_Touch();
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, window)) return result;
    frame.Line(2);
    // A closed window is opened first, as a hidden modal window would block the widgets elsewhere
    // with nothing on screen to answer.
    if (kxl::Truth(kxl::Get(self, other, window, KXL_INSTANCE(closed)))) kxl::Script(self, other, kxl_Script_VyrUI_window_open, window);
    frame.Line(3);
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)) = window;
    kxl::Script(self, other, kxl_Script_VyrUI_window_select, window);
    // An open pop-up menu blocks widgets as well, those of the modal window included, so no menu
    // stays open.
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = -1;
    frame.Line(6);
    kxl::Value current = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    // A capture of 0 or more survives only if it names a live widget placed directly in this
    // window. One inside a nested frame has the frame's id in `frame`, not the window's, and loses
    // the capture, in line with the rule of VyrUI_WidgetBlocked. The existence test must come
    // first, since the other reads a field of the widget.
    if (kxl::Ge(current, 0) &&
        (!VyrUI_WidgetExists(self, other, current) || kxl::Ne(kxl::Get(self, other, current, KXL_INSTANCE(frame)), window)))
        kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
    frame.Line(9);
    // This visits every input box, and self is the box inside the block. Those outside the window
    // lose their selection and are stopped; only a visible one needs its container redrawn.
    KXL_WITH(KXL_OBJECT(obj_VyrUI_inputbox)) {
        if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(frame)), window)) {
            if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(selected))))
                kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_selected, kxl::Builtin(self, KXL_BUILTIN_VAR(id)), 0);
            kxl::Script(self, other, kxl_Script___VyrUI_inputbox_stop, 0, 1);
            if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis))))
                kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Var(self, KXL_INSTANCE(frame)));
        }
    }
    frame.Line(17);
    // The stop scripts take no arguments and work on self, so each has to be called from within
    // the with block. The same direct comparison of `frame` applies to all four kinds.
    KXL_WITH(KXL_OBJECT(obj_VyrUI_scrollbar)) {
        if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(frame)), window)) kxl::Script(self, other, kxl_Script___VyrUI_scrollbar_stop);
    }
    KXL_WITH(KXL_OBJECT(obj_VyrUI_slider)) {
        if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(frame)), window)) kxl::Script(self, other, kxl_Script___VyrUI_slider_stop);
    }
    KXL_WITH(KXL_OBJECT(obj_VyrUI_listbox)) {
        if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(frame)), window)) kxl::Script(self, other, kxl_Script___VyrUI_listbox_stop);
    }
    KXL_WITH(KXL_OBJECT(obj_VyrUI_treeview)) {
        if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(frame)), window)) kxl::Script(self, other, kxl_Script___VyrUI_treeview_stop);
    }
    return result;
}

// Ends the modal state by setting the focus to -1, which no instance id equals. The window itself,
// the selection and the stacking order stay as they are. VyrUI_window_destroy and
// VyrUI_window_close call it for the focused window.
KXL_SCRIPT(VyrUI_window_unfocus) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)) = -1;
    return result;
}

// Answers 1 or 0 by comparing the focused id with the window's own id. For anything but a live
// window the result is left as it was, not set to 0, so a caller cannot read a refusal as a plain
// no.
KXL_SCRIPT(VyrUI_window_is_focused) {
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, window)) return result;
    return kxl::Return(result, kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)),
                                       kxl::GetBuiltin(self, other, window, KXL_BUILTIN_VAR(id)))
                                   ? 1
                                   : 0);
}

// Hands back the stored id as it is, or -1 after VyrUI_window_unfocus.
KXL_SCRIPT(VyrUI_window_get_focused_window) { return kxl::Return(result, kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED))); }

// Returns the value last stored in the global; the pointer is not tested here.
KXL_SCRIPT(VyrUI_window_mouse_over) { return kxl::Return(result, kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER))); }

// VyrUI_window_button_enabled(window, button): 0 the close button, 1 the maximise button.
KXL_SCRIPT(VyrUI_window_button_enabled) {
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, window)) return result;
    // The fraction is dropped toward zero: 1.9 asks for button 1, and both 0.5 and -0.5 ask for
    // button 0. Any other number, such as 2, leaves the result unchanged.
    double button = std::trunc(kxl::Arg(argc, args, 1).Real());
    frame.Line(2);
    if (button == 0) return kxl::Return(result, kxl::Get(self, other, window, KXL_INSTANCE(btn_close)));
    if (button == 1) return kxl::Return(result, kxl::Get(self, other, window, KXL_INSTANCE(btn_maximize)));
    return result;
}

// Some window other than exclude (-1: any window) holds its close or maximise button. A window's id is read only
// when it holds one (nothing else reads or changes anything, so the answer is the same).
bool VyrUI_WindowButtonHeld(CInstance* self, CInstance* other, const kxl::Value& exclude) {
    bool held = false;
    KXL_WITH(KXL_OBJECT(obj_VyrUI_window)) {
        // The fields are cut to whole numbers before the test, so 1 counts as held while 0.5 does
        // not. An exclude of -1 equals no instance id and therefore leaves no window out.
        if ((std::trunc(kxl::Var(self, KXL_INSTANCE(btn_close_selected)).Real()) > 0 ||
             std::trunc(kxl::Var(self, KXL_INSTANCE(btn_maximize_selected)).Real()) > 0) &&
            kxl::Ne(kxl::Builtin(self, KXL_BUILTIN_VAR(id)), exclude))
            held = true;
    }
    return held;
}

// VyrUI_window_button_selected(exclude): some window other than the given one (-1: any window) holds its close or
// maximise button.
KXL_SCRIPT(VyrUI_window_button_selected) {
    // The argument is not checked for being a live window, because -1 is a valid value here.
    kxl::Value exclude = kxl::Arg(argc, args, 0);
    frame.Line(1);
    return kxl::Return(result, VyrUI_WindowButtonHeld(self, other, exclude) ? 1 : 0);
}
