// The toolkit's controller scripts: its global state and root, the per-step update, the GUI composition, the
// invalidation entry and the geometry and mouse-over tests.
#include "VyrUI_widget.h"

// NOTES: the script set's notes; it does nothing.
KXL_SCRIPT(NOTES) { return result; }

// A global that still holds a list of an earlier start (ds_type_list is 2).
static bool HoldsList(CInstance* self, CInstance* other, const kxl::Value& v) {
    // The kind is tested first so that ds_exists is asked only about numbers: a global that holds
    // no number yet counts as holding no list. The -1 that VyrUI_free leaves is a number, but it
    // names no list and gives false as well.
    uint32_t kind = v.Kind();
    if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64) return false;
    return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_exists), v, 2));
}

// Puts the toolkit's global state in place. Running looks for two of the lists made here, so until
// this script has run, VyrUI_update, VyrUI_draw_gui and VyrUI_mouse_over return early. In the
// globals that hold an id, -1 means none.
KXL_SCRIPT(VyrUI_init) {
    VyrUI_Touch();
    // A second start without VyrUI_free: the lists of the first start go (VyrUI_free leaves -1 in their place).
    frame.Line(0);
    // This must come before the lists are created below: once the globals are overwritten, the ids
    // of the earlier lists are gone and nothing could destroy them.
    for (int32_t slot : {KXL_GLOBAL(VYRUI_WINDOW_LIST), KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST), KXL_GLOBAL(VYRUI_INPUTBOX_TAB)})
        if (HoldsList(self, other, kxl::Global(slot))) kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), kxl::Global(slot));
    frame.Line(1);
    // The root starts at the window's real size, so the first VyrUI_update finds no difference and
    // runs no resize unless the window has changed in between.
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH)) = kxl::Call(self, other, KXL_BUILTIN(window_get_width));
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT)) = kxl::Call(self, other, KXL_BUILTIN(window_get_height));
    // The smallest size is 1 and not 0 because VyrUI_root_set_size and VyrUI_update clamp to these
    // limits and pass the outcome to surface_resize, which needs a real size.
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MIN_WIDTH)) = 1;
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MIN_HEIGHT)) = 1;
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MAX_WIDTH)) = 99999;
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MAX_HEIGHT)) = 99999;
    // -1 names no script, so the script_exists tests before each run of the resize script fail
    // until VyrUI_root_set_on_resize stores one.
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE)) = -1;
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ)) = -1;
    frame.Line(10);
    // The order of this list is the stacking order: VyrUI_draw_gui draws it from index 0 upwards
    // and VyrUI_update searches it from the end down, so the last window is on top for both the
    // eye and the mouse.
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)) = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED)) = -1;
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER)) = -1;
    // The reach of a resizable window's border in pixels. VyrUI_update takes 1 off it, so 8 gives
    // a band of 7 pixels outside the left, right and bottom edges.
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_GRAB_SIZE)) = 8;
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)) = 0;
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID)) = -1;
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_MX)) = 0;
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_MY)) = 0;
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_X1)) = 0;
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_Y1)) = 0;
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_X2)) = 0;
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_Y2)) = 0;
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_DIR)) = "";
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)) = -1;
    frame.Line(25);
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = -1;
    // A flag, 0 or 1, and not an id like the other mouse-over globals around it, so it rests at 0
    // and not at -1.
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_MOUSE_OVER)) = 0;
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_CAN_CLOSE)) = 1;
    kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)) = -1;
    kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER)) = -1;
    kxl::Global(KXL_GLOBAL(VYRUI_BUTTON_SELECTED)) = -1;
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
    // The widgets that lie directly on the root. VyrUI_draw_gui renders them in list order into
    // one shared surface, and VyrUI_mouse_over tests them against the mouse.
    kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST)) = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    // No surface is created yet. VyrUI_draw_gui makes one when it finds none, which is why the
    // update flag below can start at 0 and the first frame is still rendered.
    kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE)) = -1;
    kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 0;
    kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_TAB)) = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    return result;
}

// Destroys the three lists and the root surface. It does not destroy the window and widget
// instances. Afterwards Running is false, so the update and drawing scripts do nothing until
// VyrUI_init runs again.
KXL_SCRIPT(VyrUI_free) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)));
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST)));
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_TAB)));
    // The ids must not stay behind: list ids are reused, so an old one could later name a list
    // that belongs to other code, and Running or a second VyrUI_init would take it for the
    // toolkit's own.
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)) = -1;
    kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST)) = -1;
    kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_TAB)) = -1;
    frame.Line(4);
    // A surface can vanish without being freed, for instance when the graphics device is lost, so
    // its existence is asked before it is freed.
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE)))))
        kxl::Call(self, other, KXL_BUILTIN(surface_free), kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE)));
    return result;
}

// VyrUI_root_set_size(width, height)
KXL_SCRIPT(VyrUI_root_set_size) {
    VyrUI_Touch();
    frame.Line(1);
    // The request is brought within the root's limits first. With a minimum width of 640 and a
    // maximum of 1920, a request for 300 becomes 640 and one for 2500 becomes 1920.
    kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(clamp), kxl::Arg(argc, args, 0),
                             kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MIN_WIDTH)), kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MAX_WIDTH)));
    kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(clamp), kxl::Arg(argc, args, 1),
                             kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MIN_HEIGHT)), kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MAX_HEIGHT)));
    frame.Line(3);
    // The comparison uses the clamped size, so a request beyond a limit the root already sits at
    // also ends here, with no resize and no callback.
    if (kxl::Eq(w, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH))) && kxl::Eq(h, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT))))
        return result;
    frame.Line(4);
    // The root size globals are not written here. VyrUI_update compares them with the window's
    // actual size, stores the new one when it differs and then runs the resize script itself.
    kxl::Call(self, other, KXL_BUILTIN(window_set_size), w, h);
    // The GUI layer and the application surface take the window's size as it is, odd sizes included, so every
    // pixel the toolkit draws is one pixel of the window.
    frame.Line(7);
    kxl::Call(self, other, KXL_BUILTIN(surface_resize), kxl::Builtin(self, KXL_BUILTIN_VAR(application_surface)), w, h);
    kxl::Call(self, other, KXL_BUILTIN(display_set_gui_size), w, h);
    frame.Line(9);
    // Here the script runs as the instance that called VyrUI_root_set_size, whereas VyrUI_update
    // runs it as the instance that registered it. It runs after the GUI has its new size, so a
    // layout made in it can measure that size.
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE)))))
        kxl::Script(self, other, kxl::TargetOf(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE))));
    frame.Line(11);
    // VyrUI_draw_gui looks at the size of the root surface only when that surface is flagged stale
    // or missing, so without this flag it would keep its old dimensions.
    kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 1;
    return result;
}

// VyrUI_root_set_min_size(width, height)
KXL_SCRIPT(VyrUI_root_set_min_size) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 0));
    kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 1));
    frame.Line(3);
    // The limits are stored before the resize below because VyrUI_root_set_size clamps by them:
    // with the old minimum still in place, the new size could be cut back to the old range.
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MIN_WIDTH)) = w;
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MIN_HEIGHT)) = h;
    frame.Line(5);
    kxl::Call(self, other, KXL_BUILTIN(window_set_min_width), w);
    kxl::Call(self, other, KXL_BUILTIN(window_set_min_height), h);
    frame.Line(7);
    // Setting the limits does not by itself alter a window that is already open, so a root below
    // the new minimum is resized at once.
    if (kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH)), w) || kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT)), h))
        kxl::Script(self, other, kxl_Script_VyrUI_root_set_size, w, h);
    return result;
}

// VyrUI_root_set_max_size(width, height)
KXL_SCRIPT(VyrUI_root_set_max_size) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 0));
    kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 1));
    frame.Line(3);
    // As in VyrUI_root_set_min_size, the globals come first, since VyrUI_root_set_size reads them
    // when it clamps.
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MAX_WIDTH)) = w;
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MAX_HEIGHT)) = h;
    frame.Line(5);
    kxl::Call(self, other, KXL_BUILTIN(window_set_max_width), w);
    kxl::Call(self, other, KXL_BUILTIN(window_set_max_height), h);
    frame.Line(7);
    if (kxl::Gt(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH)), w) || kxl::Gt(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT)), h))
        kxl::Script(self, other, kxl_Script_VyrUI_root_set_size, w, h);
    return result;
}

// VyrUI_root_set_on_resize(script)
KXL_SCRIPT(VyrUI_root_set_on_resize) {
    VyrUI_Touch();
    frame.Line(1);
    // The script is stored without a test. Both places that run it ask script_exists first, so a
    // value such as -1 simply turns the callback off.
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE)) = kxl::Arg(argc, args, 0);
    // The caller's id is kept because VyrUI_update may be run by another instance: the script has
    // to find its registrant's variables when the window changes size.
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ)) = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    return result;
}

// The getters return copies: a new array each time.
KXL_SCRIPT(VyrUI_root_get_size) {
    frame.Line(1);
    kxl::Value size;
    // Element 0 is the width and element 1 the height, so a root of 800 by 600 gives [800, 600].
    // The other two size getters use the same order.
    kxl::SetElement(kxl::Ref(size.ptr()), 0, -1, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH)));
    kxl::SetElement(kxl::Ref(size.ptr()), 1, -1, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT)));
    return kxl::Return(result, size);
}

// The width last stored by VyrUI_init or VyrUI_update. After a call of VyrUI_root_set_size it
// stays the old one until the next VyrUI_update has seen the window change.
KXL_SCRIPT(VyrUI_root_get_width) { return kxl::Return(result, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH))); }

KXL_SCRIPT(VyrUI_root_get_height) { return kxl::Return(result, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT))); }

KXL_SCRIPT(VyrUI_root_get_min_size) {
    frame.Line(1);
    kxl::Value size;
    kxl::SetElement(kxl::Ref(size.ptr()), 0, -1, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MIN_WIDTH)));
    kxl::SetElement(kxl::Ref(size.ptr()), 1, -1, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MIN_HEIGHT)));
    return kxl::Return(result, size);
}

KXL_SCRIPT(VyrUI_root_get_max_size) {
    frame.Line(1);
    kxl::Value size;
    kxl::SetElement(kxl::Ref(size.ptr()), 0, -1, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MAX_WIDTH)));
    kxl::SetElement(kxl::Ref(size.ptr()), 1, -1, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MAX_HEIGHT)));
    return kxl::Return(result, size);
}

// Gives -1 as long as no script has been registered since VyrUI_init.
KXL_SCRIPT(VyrUI_root_get_on_resize) { return kxl::Return(result, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE))); }

// Sets the operating-system cursor only when it changes.
static void SetCursor(CInstance* self, CInstance* other, int cursor) {
    if (kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(window_get_cursor)), cursor))
        kxl::Call(self, other, KXL_BUILTIN(window_set_cursor), cursor);
}

// A claim on the mouse or the keyboard that names no live instance (its widget ended without releasing it) is
// free again.
static void ReleaseDeadClaim(CInstance* self, CInstance* other, kxl::Ref claim) {
    // The claim is a reference to the global, so assigning -1 changes the global itself. A
    // negative claim is already free and is left without asking whether an instance exists.
    if (kxl::Ge(claim, 0) && !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(instance_exists), claim))) claim = -1;
}

// The toolkit is running: its lists exist (they do from VyrUI_init to VyrUI_free).
static bool Running(CInstance* self, CInstance* other) {
    return HoldsList(self, other, kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST))) &&
           HoldsList(self, other, kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST)));
}

// The keyboard while a pop-up menu is open. Escape closes the menu (and goes no further: nothing under the menu
// takes it as its own Escape). A key typed with Ctrl or Alt held is a shortcut: the menu closes, and the key is
// left for the rest of the step, so whatever the shortcut belongs to acts on it as it would with no menu open. The
// menu strip the menu was opened from, or that holds the mouse, goes back to rest with it.
static void MenuKeys(CInstance* self, CInstance* other) {
    // With no menu open this returns before any key is read, so the keys keep their usual meaning
    // for everything else in the step.
    kxl::Value open = kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN));
    if (kxl::Lt(open, 0)) return;
    auto held = [&](int key) { return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check), key)); };
    bool escape = kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_pressed), 27));
    kxl::Value last = kxl::Builtin(self, KXL_BUILTIN_VAR(keyboard_lastkey));
    // Shift, Ctrl and Alt by their general codes 16 to 18 and by their left and right codes 160 to
    // 165. Pressing Ctrl alone would otherwise count as a shortcut, since Ctrl is then both held
    // and the key just pressed.
    bool modifier = kxl::Eq(last, 16) || kxl::Eq(last, 17) || kxl::Eq(last, 18) || (kxl::Ge(last, 160) && kxl::Le(last, 165));
    // Ctrl followed by S: at the press of Ctrl the last key is a modifier and the menu stays open;
    // at the press of S (83) Ctrl is held, 83 is no modifier and was pressed in this step, so the
    // menu closes. A key that is merely still held does not count.
    bool shortcut = (held(17) || held(18)) && !modifier && kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_pressed), last));
    if (!escape && !shortcut) return;
    VyrUI_Touch();
    // The menustrip field is read and written only when the open instance really is a menu. For
    // any other kind the strip starts as -1 and may still be found through the mouse claim below.
    bool menu = kxl::Eq(VyrUI_WidgetObject(self, other, open), KXL_OBJECT(obj_VyrUI_menu));
    kxl::Value strip = menu ? kxl::Get(self, other, open, KXL_INSTANCE(menustrip)) : kxl::Value(-1);
    kxl::Value holder = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    // The strip stored in the menu comes first. Only when that names no live widget is the holder
    // of the mouse considered, and then only if it is a menu strip: a button or slider holding the
    // mouse is left alone.
    if (!(kxl::Ge(strip, 0) && VyrUI_WidgetExists(self, other, strip)) && kxl::Ge(holder, 0) && VyrUI_WidgetExists(self, other, holder) &&
        kxl::Eq(kxl::GetBuiltin(self, other, holder, KXL_BUILTIN_VAR(object_index)), KXL_OBJECT(obj_VyrUI_menustrip)))
        strip = holder;
    if (kxl::Ge(strip, 0) && VyrUI_WidgetExists(self, other, strip)) {
        KXL_WITH(strip) {
            // The mouse is released only if this very strip holds it; a claim by another widget
            // stays with that widget.
            if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), kxl::Builtin(self, KXL_BUILTIN_VAR(id))))
                kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
            kxl::Var(self, KXL_INSTANCE(menu_opened)) = 0;
            kxl::Var(self, KXL_INSTANCE(can_click)) = 1;
            VyrUI_WidgetRedraw(self, other);
        }
    }
    // The link to the strip is cut, so that closing this menu another time does not put a strip
    // back to rest that had no part in opening it.
    if (menu) kxl::Set(self, other, open, KXL_INSTANCE(menustrip), -1);
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = -1;
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_CAN_CLOSE)) = 1;
    if (escape) kxl::Call(self, other, KXL_BUILTIN(keyboard_clear), 27);
}

// One step of the toolkit. The order matters: dead claims go first, then the menu's keys, then the
// window under the mouse is found, since the cursor choice and VyrUI_mouse_over rely on it. The
// end of input-box editing and the window's size come last, and most steps leave at the size test.
KXL_SCRIPT(VyrUI_update) {
    frame.Line(0);
    if (!Running(self, other)) { // stopped by VyrUI_free: nothing to follow
        VyrUI_RestStop();
        return result;
    }
    VyrUI_RestBegin(self, other); // before anything below: what it changes counts against the next step

    // These come before everything that reads the claims. A dead id left in VYRUI_WINDOW_FOCUSED,
    // for example, would differ from every listed window, and the search below would pass over
    // them all.
    ReleaseDeadClaim(self, other, kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)));
    ReleaseDeadClaim(self, other, kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)));
    ReleaseDeadClaim(self, other, kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)));
    ReleaseDeadClaim(self, other, kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER)));
    ReleaseDeadClaim(self, other, kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)));
    MenuKeys(self, other);
    // A drag of a window that no longer exists is over.
    kxl::Ref dragged = kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_ID));
    if (kxl::Ge(dragged, 0) && !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(instance_exists), dragged))) {
        // The drag flag has to fall with the id: while it is set, VyrUI_mouse_over reports the
        // mouse as taken and the cursor choice below is skipped. The id is a reference, so the -1
        // lands in the global.
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)) = 0;
        dragged = -1;
        kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG_DIR)) = "";
    }

    // The topmost window under the mouse.
    frame.Line(1);
    // Reset in each step, so that a window the mouse has left, or one that is gone, is not
    // reported any longer.
    kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER)) = -1;
    kxl::Value g = kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_GRAB_SIZE));
    frame.Line(3);
    // Runs from the top of the stack down and stops at the first hit. With an empty list the index
    // starts at -1 and the loop does not run.
    for (kxl::Value i = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST))) - 1;
         kxl::Ge(i, 0); i -= 1) {
        frame.Line(4);
        kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)), i);
        bool found = false;
        KXL_WITH(w) {
            frame.Line(6);
            // A closed window can still be in the list. It takes no mouse, and the search goes on
            // with the window beneath it.
            if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(closed)))) continue;
            frame.Line(7);
            // While one window holds the focus, only that one can be hit. A point over another
            // window then counts as being over no window at all.
            if (kxl::Ge(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), 0) &&
                kxl::Ne(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), w))
                continue;
            frame.Line(9);
            // x2 and y2 are the far corner and not a size, so the tests below turn them into a
            // width and a height by subtracting.
            kxl::Ref x1 = kxl::Var(self, KXL_INSTANCE(x1)), y1 = kxl::Var(self, KXL_INSTANCE(y1));
            kxl::Ref x2 = kxl::Var(self, KXL_INSTANCE(x2)), y2 = kxl::Var(self, KXL_INSTANCE(y2));
            kxl::Value mx = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x));
            kxl::Value my = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y));
            bool inner = kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_pir, mx, my, x1, y1, x2 - x1, y2 - y1));
            frame.Line(13);
            // The rectangle grown by g - 1 on the left, right and bottom, but not at the top. With
            // x1 = 100, x2 = 300 and g = 8 it starts at 93 and is 214 wide, so x from 93 to 306
            // hits; with y1 = 50 and y2 = 250 it is 207 high, so y from 50 to 256 hits.
            bool border = kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_pir, mx, my, x1 - g + 1, y1,
                                                 (x2 - x1) + 2 * g - 2, (y2 - y1) + g - 1));
            frame.Line(15);
            bool resizable = kxl::Truth(kxl::Var(self, KXL_INSTANCE(resizable)));
            // Only a resizable window answers in the band around it, where its edges can be
            // grabbed. For a fixed one the same pixels belong to whatever lies beneath.
            if ((inner && !resizable) || (border && resizable)) {
                kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER)) = w;
                found = true;
            }
        }
        // The flag carries the hit out of the with block, so that this loop itself ends and no
        // lower window can overwrite the topmost one.
        if (found) break;
    }

    // The cursor sprite.
    frame.Line(20);
    // Cleared in each step, because only the workspace branch below sets a sprite. Without this a
    // tool's pointer would stay on after the mouse had moved to a window or a widget.
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(cursor_sprite), -1);

    // The cursor over no window.
    frame.Line(22);
    // Over a window or during a drag the system cursor is not touched here, so a shape set for
    // that window is not overwritten. The branches run from the most specific claim to the plain
    // arrow.
    if (kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER)), 0) && !kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)))) {
        frame.Line(23);
        if (kxl::Ge(kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), 0)) {
            SetCursor(self, other, -4); // cr_beam
        } else if (kxl::Ge(kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER)), 0)) {
            SetCursor(self, other, -21); // cr_handpoint
        } else if (kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_pir,
                                          kxl::Call(self, other, KXL_BUILTIN(display_mouse_get_x)),
                                          kxl::Call(self, other, KXL_BUILTIN(display_mouse_get_y)),
                                          kxl::Call(self, other, KXL_BUILTIN(window_get_x)),
                                          kxl::Call(self, other, KXL_BUILTIN(window_get_y)),
                                          kxl::Call(self, other, KXL_BUILTIN(window_get_width)),
                                          kxl::Call(self, other, KXL_BUILTIN(window_get_height))))) {
            // The pointer is inside the main window, as tested in desktop coordinates; outside it
            // the cursor is left as it is. The workspace rectangle is compared with the mouse in
            // window coordinates instead.
            frame.Line(30);
            if (kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_pir,
                                       kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)),
                                       kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y)),
                                       kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)), kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y)),
                                       kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)),
                                       kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)))) &&
                kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0) &&
                kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED)), 0)) {
                // The tool's pointer only while a press on the canvas would use the tool: not over an open menu,
                // nor while a window holds the focus (the editor's tools wait for it to close).
                frame.Line(32);
                // The system cursor is hidden here because cursor_sprite draws the pointer in its
                // place; both would otherwise show at once.
                SetCursor(self, other, -1); // cr_none
                // Tools 0 to 3 each have a pointer of their own. Under tool 0 the colour-picking
                // flag takes precedence over the pencil, and a number outside this range leaves
                // cursor_sprite at the -1 set above.
                kxl::Value tool = kxl::Global(KXL_GLOBAL(__T_TOOL_SELECTED));
                if (kxl::Eq(tool, 0)) {
                    if (kxl::Truth(kxl::Global(KXL_GLOBAL(__T_DRAW_COLOR_PICKER))))
                        kxl::SetBuiltin(self, KXL_BUILTIN_VAR(cursor_sprite), KXL_SPRITE(spr_cursor_color_picker));
                    else
                        kxl::SetBuiltin(self, KXL_BUILTIN_VAR(cursor_sprite), KXL_SPRITE(spr_cursor_pencil));
                } else if (kxl::Eq(tool, 1)) {
                    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(cursor_sprite), KXL_SPRITE(spr_cursor_eraser));
                } else if (kxl::Eq(tool, 2)) {
                    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(cursor_sprite), KXL_SPRITE(spr_cursor_bucket));
                } else if (kxl::Eq(tool, 3)) {
                    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(cursor_sprite), KXL_SPRITE(spr_cursor_color_picker));
                }
            } else {
                frame.Line(45);
                SetCursor(self, other, -2); // cr_arrow
            }
        }
    }

    // A press outside input boxes and menus ends the editing of every selected input box.
    frame.Line(50);
    // The left button, and only at the moment of the press: holding it down does not end the
    // editing again in later steps. A press on an input box is excluded, so the box being clicked
    // keeps its selection here.
    if (kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), 0) && kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0) &&
        kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1))) {
        KXL_WITH(KXL_OBJECT(obj_VyrUI_inputbox)) {
            frame.Line(52);
            if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(selected)))) {
                // Cleared before the stop script runs, so that script already finds the box
                // unselected.
                kxl::Var(self, KXL_INSTANCE(selected)) = 0;
                kxl::Script(self, other, kxl_Script___VyrUI_inputbox_stop, 0, 1);
                // A hidden box shows nothing that could have changed, so its container is not
                // rendered again on its account.
                if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis))))
                    kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Var(self, KXL_INSTANCE(frame)));
            }
        }
    }

    // Following the main window's size.
    frame.Line(60);
    kxl::Value ww = kxl::Call(self, other, KXL_BUILTIN(window_get_width));
    kxl::Value wh = kxl::Call(self, other, KXL_BUILTIN(window_get_height));
    frame.Line(62);
    // Most steps end here. A width or height of 0 or less, as a minimised window can report, is
    // passed over: no surface could take that size, and the last real size stays stored for when
    // the window returns.
    if ((kxl::Eq(ww, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH))) && kxl::Eq(wh, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT)))) ||
        kxl::Le(ww, 0) || kxl::Le(wh, 0))
        return result;
    frame.Line(64);
    VyrUI_Touch();
    // The size is stored as the window reports it, before the clamping below. With a minimum width
    // of 640 and a window of 300, storing 640 would differ from 300 in the next step too, and the
    // resize with its callback would run in every step. Storing 300 makes it run once.
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_WIDTH)) = ww;
    kxl::Global(KXL_GLOBAL(VYRUI_ROOT_HEIGHT)) = wh;
    // The GUI layer as large as the window, odd sizes included (see VyrUI_root_set_size), within the root's limits:
    // a window smaller than the root's smallest size (a desktop that does not keep to the window's size hints)
    // leaves the GUI at the smallest, so the callback never lays out a GUI below it.
    frame.Line(66);
    ww = kxl::Call(self, other, KXL_BUILTIN(clamp), ww, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MIN_WIDTH)), kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MAX_WIDTH)));
    wh = kxl::Call(self, other, KXL_BUILTIN(clamp), wh, kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MIN_HEIGHT)), kxl::Global(KXL_GLOBAL(VYRUI_ROOT_MAX_HEIGHT)));
    frame.Line(68);
    kxl::Call(self, other, KXL_BUILTIN(surface_resize), kxl::Builtin(self, KXL_BUILTIN_VAR(application_surface)), ww, wh);
    kxl::Call(self, other, KXL_BUILTIN(display_set_gui_size), ww, wh);
    frame.Line(70);
    KXL_WITH(KXL_OBJECT(obj_VyrUI_window)) {
        // Maximised windows follow the clamped GUI size, one pixel in from its edges: a GUI of 800
        // by 600 gives the corners (1, 1) and (799, 599). This is done before the callback, which
        // therefore finds them already in place.
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(maximized)))) {
            kxl::Var(self, KXL_INSTANCE(x1)) = 1;
            kxl::Var(self, KXL_INSTANCE(y1)) = 1;
            kxl::Var(self, KXL_INSTANCE(x2)) = ww - 1;
            kxl::Var(self, KXL_INSTANCE(y2)) = wh - 1;
        }
    }
    frame.Line(78);
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE))))) {
        // The script runs as the instance that registered it. If that instance is gone, the with
        // block has nobody to run for and the callback is left out.
        KXL_WITH(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE_OBJ))) {
            kxl::Script(self, other, kxl::TargetOf(kxl::Global(KXL_GLOBAL(VYRUI_ROOT_ON_RESIZE))));
        }
    }
    return result;
}

// Composes the frame in three layers: the cached surface of the root-level widgets, the windows,
// then the open menu. Each widget, window and menu draws itself in its user event 0; this script
// only decides the order and the target.
KXL_SCRIPT(VyrUI_draw_gui) {
    if (!Running(self, other)) return result; // stopped by VyrUI_free: nothing to draw
    // The root-level widgets, rendered again when their surface is lost or stale.
    frame.Line(1);
    // The cached picture is reused from frame to frame until __VyrUI_redraw or a resize flags it.
    // The existence test is needed as well, since a surface's contents can be lost at any time
    // without the flag being set.
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE)))) ||
        kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)))) {
        frame.Line(2);
        kxl::Value gw = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_width));
        kxl::Value gh = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_height));
        // Cleared before the widgets draw and not after: a widget that invalidates the root while
        // it draws sets the flag again, and the next frame picks that up. Clearing it afterwards
        // would lose such a request.
        kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 0;
        frame.Line(5);
        // An existing surface is kept and resized only if the GUI has changed size; a lost one is
        // created anew. Either way it ends up exactly as large as the GUI.
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE))))) {
            if (kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(surface_get_width), kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE))), gw) ||
                kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(surface_get_height), kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE))), gh))
                kxl::Call(self, other, KXL_BUILTIN(surface_resize), kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE)), gw, gh);
        } else {
            kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE)) = kxl::Call(self, other, KXL_BUILTIN(surface_create), gw, gh);
        }
        frame.Line(11);
        kxl::Call(self, other, KXL_BUILTIN(surface_set_target), kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE)));
        // Cleared to full transparency, so that where no widget draws, whatever was drawn before
        // the toolkit shows through.
        kxl::Call(self, other, KXL_BUILTIN(draw_clear_alpha), 0xFFFFFF, 0);
        frame.Line(13);
        // Later entries draw over earlier ones. The list's size is read again in each round, so
        // the loop still ends correctly if the list gets shorter while the widgets draw.
        for (kxl::Value i = 0;
             kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST))));
             i += 1) {
            KXL_WITH(kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST)), i)) {
                kxl::Call(self, other, KXL_BUILTIN(event_user), 0);
            }
        }
        frame.Line(17);
        // The target has to be given back before the next call: draw_surface would otherwise draw
        // the surface onto itself, and the windows and the menu would end up in the cached
        // picture.
        kxl::Call(self, other, KXL_BUILTIN(surface_reset_target));
    }
    frame.Line(19);
    kxl::Call(self, other, KXL_BUILTIN(draw_surface), kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE)), 0, 0);

    // The windows, bottom first.
    frame.Line(21);
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST))));
         i += 1) {
        KXL_WITH(kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_LIST)), i)) {
            kxl::Call(self, other, KXL_BUILTIN(event_user), 0);
        }
    }

    // The open pop-up menu, above everything.
    frame.Line(25);
    // Set back in every frame before the menu draws, so that once the menu has closed no hover
    // state is left over from it.
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_MOUSE_OVER)) = 0;
    frame.Line(26);
    if (kxl::Ge(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0)) {
        KXL_WITH(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN))) {
            kxl::Call(self, other, KXL_BUILTIN(event_user), 0);
        }
    }
    return result;
}

// __VyrUI_redraw(container): flags the container and every container above it, up to its window or the root. A
// link that names no live component counts as the root; the walks follow at most one link per live instance.
KXL_SCRIPT(__VyrUI_redraw) {
    // Makes two walks up the frame links. The first finds out whether the chain ends in a window
    // or at the root, which decides if the root surface is stale; the second sets surf_update on
    // the containers themselves.
    VyrUI_Touch();
    kxl::Value c = kxl::Arg(argc, args, 0);
    frame.Line(1);
    kxl::Value f = c;
    // The limit ends the walk if the links form a circle. No chain without a repeat can be longer
    // than the number of live instances.
    kxl::Value steps = kxl::Builtin(self, KXL_BUILTIN_VAR(instance_count)) + 1;
    // For a frame A inside window W, the walk goes from A to W and stops there, so the root
    // surface keeps its picture. For a frame on the root it goes from A to a link that names no
    // live widget, and the root is flagged.
    while (VyrUI_WidgetExists(self, other, f) && kxl::Ne(kxl::GetBuiltin(self, other, f, KXL_BUILTIN_VAR(object_index)), KXL_OBJECT(obj_VyrUI_window)) &&
           kxl::Gt(steps, 0)) {
        f = kxl::Get(self, other, f, KXL_INSTANCE(frame));
        steps -= 1;
    }
    frame.Line(3);
    // A container that does not exist at all gets here with no step taken, so a redraw for a
    // widget lying directly on the root flags the root surface.
    if (!VyrUI_WidgetExists(self, other, f)) kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE)) = 1;
    frame.Line(5);
    f = c;
    steps = kxl::Builtin(self, KXL_BUILTIN_VAR(instance_count)) + 1;
    while (VyrUI_WidgetExists(self, other, f) && kxl::Gt(steps, 0)) {
        kxl::Set(self, other, f, KXL_INSTANCE(surf_update), 1);
        frame.Line(7);
        // Only a frame hands the invalidation on to its own container. Any other kind, a window
        // among them, is flagged and ends the walk: for A inside W, A is flagged, then W, and the
        // loop stops.
        if (kxl::Ne(kxl::GetBuiltin(self, other, f, KXL_BUILTIN_VAR(object_index)), KXL_OBJECT(obj_VyrUI_frame))) break;
        f = kxl::Get(self, other, f, KXL_INSTANCE(frame));
        steps -= 1;
    }
    return result;
}

// The test behind VyrUI_pir, callable from C++ without going through a script. The rectangle is
// half open: x = 10 with w = 5 takes in 10 to 14 but not 15, so rectangles placed side by side
// never both hold the same point. A width or height of 0 or less holds no point.
bool VyrUI_PointIn(const kxl::Value& px, const kxl::Value& py, const kxl::Value& x, const kxl::Value& y, const kxl::Value& w,
                   const kxl::Value& h) {
    return kxl::Ge(px, x) && kxl::Ge(py, y) && kxl::Lt(px, x + w) && kxl::Lt(py, y + h);
}

// VyrUI_pir(px, py, x, y, w, h): the point lies in the rectangle, right and bottom edges outside.
KXL_SCRIPT(VyrUI_pir) {
    kxl::Value px = kxl::Arg(argc, args, 0), py = kxl::Arg(argc, args, 1);
    kxl::Value x = kxl::Arg(argc, args, 2), y = kxl::Arg(argc, args, 3);
    kxl::Value w = kxl::Arg(argc, args, 4), h = kxl::Arg(argc, args, 5);
    frame.Line(1);
    return kxl::Return(result, VyrUI_PointIn(px, py, x, y, w, h) ? 1 : 0);
}

// VyrUI_rir(x1, y1, w1, h1, x2, y2, w2, h2): the rectangles share a pixel.
KXL_SCRIPT(VyrUI_rir) {
    kxl::Value x1 = kxl::Arg(argc, args, 0), y1 = kxl::Arg(argc, args, 1);
    kxl::Value w1 = kxl::Arg(argc, args, 2), h1 = kxl::Arg(argc, args, 3);
    kxl::Value x2 = kxl::Arg(argc, args, 4), y2 = kxl::Arg(argc, args, 5);
    kxl::Value w2 = kxl::Arg(argc, args, 6), h2 = kxl::Arg(argc, args, 7);
    frame.Line(1);
    // Each rectangle must begin no later than the other's last pixel. With x1 = 0 and w1 = 10 the
    // last column is 9, so x2 = 9 overlaps in one column, while x2 = 10 only touches and gives 0.
    // The - 1 assumes whole pixel coordinates.
    return kxl::Return(result, kxl::Ge(x1 + w1 - 1, x2) && kxl::Ge(y1 + h1 - 1, y2) && kxl::Lt(x1, x2 + w2) &&
                                       kxl::Lt(y1, y2 + h2)
                                   ? 1
                                   : 0);
}

// The hit test of one root widget (self) at the mouse (mx, my).
static bool RootWidgetHit(CInstance* self, CInstance* other, const kxl::Value& mx, const kxl::Value& my) {
    // The kind is compared with exact objects, and each one has its own way of telling its size. A
    // kind with no branch here falls through to false, so a new root widget needs a branch before
    // VyrUI_mouse_over can notice it.
    kxl::Value kind = kxl::Builtin(self, KXL_BUILTIN_VAR(object_index));
    kxl::Ref dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
    auto pir = [&](const kxl::Value& x, const kxl::Value& y, const kxl::Value& w, const kxl::Value& h) {
        return kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_pir, mx, my, x, y, w, h));
    };
    auto sw = [&](const kxl::Value& s) { return kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), s); };
    auto sh = [&](const kxl::Value& s) { return kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), s); };
    // The strip stores only its length; its height comes from its sprite. The progress bar at the
    // end works in the same way.
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_menustrip)))
        return pir(dx, dy, kxl::Var(self, KXL_INSTANCE(length)), sh(kxl::Var(self, KXL_INSTANCE(sprite_menustrip))));
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_frame)) || kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_button)) ||
        kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_listbox)) || kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_panel)) ||
        kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_treeview)) || kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_image)))
        return pir(dx, dy, kxl::Var(self, KXL_INSTANCE(width)), kxl::Var(self, KXL_INSTANCE(height)));
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_scrollbar))) {
        // The stored length runs along the bar's direction, 0 being horizontal and 1 vertical, and
        // the thickness is taken from the sprite of that direction. Any other direction is not hit
        // at all.
        kxl::Ref length = kxl::Var(self, KXL_INSTANCE(sb_length));
        if (kxl::Eq(kxl::Var(self, KXL_INSTANCE(sb_dir)), 0))
            return pir(dx, dy, length, sh(kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_hor))));
        if (kxl::Eq(kxl::Var(self, KXL_INSTANCE(sb_dir)), 1))
            return pir(dx, dy, sw(kxl::Var(self, KXL_INSTANCE(sprite_scrollbar_ver))), length);
        return false;
    }
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_slider))) {
        kxl::Ref length = kxl::Var(self, KXL_INSTANCE(slider_length));
        // The thumb's centre, measured from the slider's start: the margin at the end of the track
        // plus the position within it.
        kxl::Value along = kxl::Var(self, KXL_INSTANCE(slider_limit)) + kxl::Var(self, KXL_INSTANCE(slider_pos));
        if (kxl::Eq(kxl::Var(self, KXL_INSTANCE(slider_dir)), 0)) {
            kxl::Value track = kxl::Var(self, KXL_INSTANCE(sprite_slider_hor));
            kxl::Value thumb = kxl::Var(self, KXL_INSTANCE(sprite_slider_hor_button));
            // The thumb can stick out beyond the track, so both rectangles count. With dx = 100, a
            // limit of 10, a position of 40 and a thumb 12 wide, it covers x from 144 to 155; with
            // dy = 20, a track 8 high and a thumb 16 high, it covers y from 12 to 27, while the
            // track alone covers 20 to 27.
            return pir(dx, dy, length, sh(track)) ||
                   pir(dx + along - kxl::Div(sw(thumb), 2), dy + kxl::Div(sh(track), 2) - kxl::Div(sh(thumb), 2), sw(thumb),
                       sh(thumb));
        }
        if (kxl::Eq(kxl::Var(self, KXL_INSTANCE(slider_dir)), 1)) {
            kxl::Value track = kxl::Var(self, KXL_INSTANCE(sprite_slider_ver));
            kxl::Value thumb = kxl::Var(self, KXL_INSTANCE(sprite_slider_ver_button));
            // The same test with the axes exchanged: the thumb is centred across the track's width
            // and moves along y.
            return pir(dx, dy, sw(track), length) ||
                   pir(dx + kxl::Div(sw(track), 2) - kxl::Div(sw(thumb), 2), dy + along - kxl::Div(sh(thumb), 2), sw(thumb),
                       sh(thumb));
        }
        return false;
    }
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_tabcontrol))) {
        // The row of tabs is as high as the sprite of a selected tab, and the control's height
        // includes that row. With a height of 200 and a row of 24, the body is the lower 176
        // pixels.
        kxl::Value t = sh(kxl::Var(self, KXL_INSTANCE(sprite_tabcontrol_tab_selected)));
        if (pir(dx, dy + t, kxl::Var(self, KXL_INSTANCE(width)), kxl::Var(self, KXL_INSTANCE(height)) - t)) return true;
        kxl::Value s = 0;
        kxl::Value tabs = kxl::Var(self, KXL_INSTANCE(tab_list));
        for (kxl::Value k = 0; kxl::Lt(k, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), tabs)); k += 1) {
            kxl::Value tab = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), tabs, k);
            kxl::Value name = kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), tab, "name");
            // Each tab is as wide as its caption plus the spacing on both sides: captions of 30
            // and 50 with a spacing of 8 give 46 + 66 = 112. string_width measures with the font
            // set at the time of the call.
            s += 2 * kxl::Var(self, KXL_INSTANCE(text_spacing)) + kxl::Call(self, other, KXL_BUILTIN(string_width), name);
        }
        // The row counts only as far as its tabs reach. The empty stretch to the right of the last
        // tab belongs to whatever lies beneath the control.
        return pir(dx, dy, s, t);
    }
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_checkbox)) || kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_radiobox)))
        return pir(dx, dy, sw(kxl::Var(self, KXL_INSTANCE(sprite))), sh(kxl::Var(self, KXL_INSTANCE(sprite))));
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_progressbar)))
        return pir(dx, dy, kxl::Var(self, KXL_INSTANCE(length)), sh(kxl::Var(self, KXL_INSTANCE(sprite))));
    return false;
}

// Tells whether the toolkit has the mouse, so that the program can leave a press alone. It gives 1
// if so and otherwise returns the result as it came in. The window under the mouse is the one
// found by the last VyrUI_update, so within a step it should be asked after that script.
KXL_SCRIPT(VyrUI_mouse_over) {
    frame.Line(1);
    if (!Running(self, other)) return result; // stopped by VyrUI_free: no toolkit under the mouse
    // Claims that settle the answer without a geometry test. An open menu, a window drag or a
    // widget holding the mouse counts wherever the pointer is, so dragging a slider beyond its own
    // edges still belongs to the toolkit.
    if (kxl::Ge(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0) || kxl::Ge(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER)), 0) ||
        kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG))) || kxl::Ge(kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), 0) ||
        kxl::Ge(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), 0))
        return kxl::Return(result, 1);
    frame.Line(4);
    kxl::Value mx = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x));
    kxl::Value my = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y));
    frame.Line(6);
    // One hit is enough, so the order of the widgets plays no part here.
    for (kxl::Value i = 0;
         kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST)))); i += 1) {
        bool hit = false;
        KXL_WITH(kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST)), i)) {
            // Hidden widgets are passed over. Whether a widget is enabled is not asked, so a
            // disabled one still covers what lies beneath it.
            if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis))) && RootWidgetHit(self, other, mx, my)) hit = true;
        }
        if (hit) return kxl::Return(result, 1);
    }
    return result;
}
