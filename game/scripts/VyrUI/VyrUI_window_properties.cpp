// Window geometry and properties: placing and sizing a window inside the GUI layer and above its minimum size,
// its outer and inner rectangles, and its title, skin, buttons, flags and callbacks.
#include "VyrUI_widget.h"
#include "VyrUI_window.h"
#include <algorithm>
#include <cmath>

// The guard of every script that takes a window: the id names a live window (not 0, a text or another kind).
static bool Exists(CInstance* self, CInstance* other, const kxl::Value& i) {
    // Every public script in this file asks this before it reads or writes a window's fields,
    // directly or through SetFields and WindowField.
    return VyrUI_InstanceOf(self, other, i, KXL_OBJECT(obj_VyrUI_window));
}

// Run as the window: its minimum width and height (the geometry setters and the step event use the same sums).
static kxl::Value MinWidth(CInstance* self, CInstance* other) {
    // The side sprite counts twice, once for each edge, and every button that is switched on adds
    // the width of the button sprite. With a side of 8, a grab size of 16 and buttons 20 wide, the
    // minimum is 2 * 8 + 16 = 32 without buttons and 72 with both.
    kxl::Value m = 2 * kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, KXL_INSTANCE(sprite_side))) +
                   kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_GRAB_SIZE));
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_close))))
        m += kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, KXL_INSTANCE(sprite_buttons)));
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(btn_maximize))))
        m += kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, KXL_INSTANCE(sprite_buttons)));
    return m;
}
// The buttons, title and icon take no part in the minimum height. Only the two border sprites and
// the grab size do.
static kxl::Value MinHeight(CInstance* self, CInstance* other) {
    return kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, KXL_INSTANCE(sprite_top))) +
           kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Var(self, KXL_INSTANCE(sprite_bottom))) +
           kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_GRAB_SIZE));
}

// A value so far past the limit that whole pixels no longer count (2^52 and more, or infinite) stands for the
// limit itself; nearer values are kept as they are.
static kxl::Value AtMostFarLimit(const kxl::Value& v, const kxl::Value& limit) {
    if (!kxl::Gt(v, limit)) return v;
    // Infinity minus the limit is still infinite, so it fails this test and falls through to the
    // limit. With a limit of 1920 a value of 5000 comes back as 5000, because the fitting must
    // start from the real distance.
    if (v.Real() - limit.Real() < 4503599627370496.0) return v;
    return limit;
}

kxl::Value VyrUI_WindowEdge(const kxl::Value& v, const kxl::Value& g) {
    double x = v.Real();
    // NaN needs its own test, since every ordered comparison with it is false. Ordinary negative
    // edges pass through: -50 stays -50 here, and callers that want at least 1 must raise it
    // themselves, as the x and y setters do.
    if (std::isnan(x) || x <= -4503599627370496.0) return 1;
    return AtMostFarLimit(v, g);
}

kxl::Value VyrUI_WindowFit(kxl::Ref lo, kxl::Ref hi, kxl::Value w, const kxl::Value& m, const kxl::Value& g) {
    // The near edge is cleaned first because the far edge is rebuilt from it below.
    lo = VyrUI_WindowEdge(lo, g);
    if (std::isnan(w.Real())) w = m;
    w = AtMostFarLimit(w, g);
    // Either term may just have been replaced by a limit, so the far edge is computed again to
    // keep hi equal to lo + w before any counting starts.
    hi = lo + w;
    // A far edge exactly on g already counts as outside, so with whole numbers a fitted window
    // ends at g - 1 at most. A window at its minimum size returns here too: it is neither slid nor
    // shrunk, even when it reaches past the GUI.
    if (!(kxl::Ge(hi, g) && kxl::Gt(w, m))) return w;
    // Sliding toward the origin: n whole pixels, until the far edge is inside or the near edge at 1.
    kxl::Value hi0 = hi, lo0 = lo;
    // The estimate is the smaller of two counts: the steps that bring the far edge below g and the
    // steps that bring the near edge to 1 or less. With g 800, lo 700 and hi 900 they are 101 and
    // 699, so n is 101 and the window ends at 599 to 799. A near edge already at or below 1 gives
    // n = 0. The steps are whole pixels, so a fractional near edge can end below 1: 5.5 stops at
    // 0.5.
    double n = VyrUI_FirstStop(std::min(std::floor((hi0 - g).Real()) + 1, std::ceil((lo0 - 1).Real())), 0,
                         [&](double k) { return kxl::Ge(hi0 - k, g) && kxl::Gt(lo0 - k, 1); });
    // Both edges move by the same count, so sliding leaves the size as it was.
    lo = lo0 - n;
    hi = hi0 - n;
    // If sliding was enough the size is still w. Past this line the near edge has no room left, so
    // only the far edge may move.
    if (!kxl::Ge(hi, g)) return w;
    // Shrinking from the far side: k pixels, until the far edge is inside or the size down to the minimum (one
    // pixel when the GUI is narrower than the minimum allows).
    hi0 = hi;
    // The largest size that fits with the near edge at 1 and the far edge at g - 1.
    kxl::Value top = g - 2;
    // The order of the clamps matters: the size is first raised to the minimum and then cut to
    // top, so top wins when the GUI is too small for the minimum.
    auto sizeAt = [&](double k) { return kxl::Value(std::min(std::max((hi0 - k - lo).Real(), m.Real()), top.Real())); };
    // Counting starts at 1 because the checks above have already shown that a first step is due.
    // With g 800, lo 1, hi 1001 and a minimum of 100, the counts are 202 and 900, so k is 202, the
    // far edge becomes 799 and the size 798. When top is not above the minimum, the capped size is
    // no longer above m after one step, so the loop would stop there and k is simply 1.
    double k = kxl::Le(top, m) ? 1
                               : VyrUI_FirstStop(std::min(std::floor((hi0 - g).Real()) + 1, std::ceil((hi0 - lo - m).Real())), 1,
                                           [&](double j) { return kxl::Ge(hi0 - j, g) && kxl::Gt(sizeAt(j), m); });
    hi = hi0 - k;
    return sizeAt(k);
}

// Runs on_resize as on_resize_obj (the window being other).
static void RunOnResize(CInstance* self, CInstance* other) {
    // An on_resize that names no existing script means there is nothing to run.
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), kxl::Var(self, KXL_INSTANCE(on_resize))))) return;
    // The script must be read before the KXL_WITH, since inside it self is the callback's instance
    // and no longer the window.
    kxl::Value script = kxl::Var(self, KXL_INSTANCE(on_resize));
    KXL_WITH(kxl::Var(self, KXL_INSTANCE(on_resize_obj))) {
        kxl::Script(self, other, kxl::TargetOf(script));
    }
}

// VyrUI_window_set_width(window, width)
KXL_SCRIPT(VyrUI_window_set_width) {
    // Each setter in this file calls this first, before the window is checked. The getters do not
    // call it.
    VyrUI_Touch();
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, window)) return result;
    // Taken before the KXL_WITH, where self becomes the window. It is needed below to tell whether
    // the window is resizing itself.
    kxl::Value caller = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    KXL_WITH(window) {
        frame.Line(2);
        kxl::Value m = MinWidth(self, other);
        // The old width has to be read before x2 is overwritten, as the callback test at the end
        // compares against it.
        kxl::Value old = kxl::Var(self, KXL_INSTANCE(x2)) - kxl::Var(self, KXL_INSTANCE(x1));
        frame.Line(4);
        // A request below the minimum is raised to it, so asking for 10 with a minimum of 72 gives
        // 72.
        kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(max), kxl::Arg(argc, args, 1), m);
        kxl::Var(self, KXL_INSTANCE(x2)) = kxl::Var(self, KXL_INSTANCE(x1)) + w;
        frame.Line(6);
        // The fitting writes x1 and x2 through the references, and its returned size is not needed
        // here. Setting a width of 300 on a window at x1 700 in a GUI 800 wide moves it to 499 to
        // 799, so this setter can change the position as well.
        VyrUI_WindowFit(kxl::Var(self, KXL_INSTANCE(x1)), kxl::Var(self, KXL_INSTANCE(x2)), w, m,
                        kxl::Call(self, other, KXL_BUILTIN(display_get_gui_width)));
        frame.Line(7);
        // The width is compared after the fitting, so a request that the fitting undoes is no
        // resize: a window at 1 to 799 in a GUI 800 wide that is asked for 900 ends at 799 again.
        // A window that sets its own width does not run its callback.
        if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(x2)) - kxl::Var(self, KXL_INSTANCE(x1)), old) &&
            kxl::Ne(caller, kxl::Builtin(self, KXL_BUILTIN_VAR(id))))
            RunOnResize(self, other);
    }
    return result;
}

// VyrUI_window_set_height(window, height)
KXL_SCRIPT(VyrUI_window_set_height) {
    VyrUI_Touch();
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, window)) return result;
    kxl::Value caller = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    KXL_WITH(window) {
        frame.Line(2);
        kxl::Value m = MinHeight(self, other);
        // Read before y2 changes, for the comparison after the fitting.
        kxl::Value old = kxl::Var(self, KXL_INSTANCE(y2)) - kxl::Var(self, KXL_INSTANCE(y1));
        frame.Line(4);
        kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(max), kxl::Arg(argc, args, 1), m);
        kxl::Var(self, KXL_INSTANCE(y2)) = kxl::Var(self, KXL_INSTANCE(y1)) + h;
        frame.Line(6);
        // The same fitting on the vertical axis, with the GUI's height as the extent. A window too
        // low for its new height is moved up before it is shortened.
        VyrUI_WindowFit(kxl::Var(self, KXL_INSTANCE(y1)), kxl::Var(self, KXL_INSTANCE(y2)), h, m,
                        kxl::Call(self, other, KXL_BUILTIN(display_get_gui_height)));
        frame.Line(7);
        if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(y2)) - kxl::Var(self, KXL_INSTANCE(y1)), old) &&
            kxl::Ne(caller, kxl::Builtin(self, KXL_BUILTIN_VAR(id))))
            RunOnResize(self, other);
    }
    return result;
}

// Runs on_resize as the window itself (the caller being other).
static void RunOnResizeAsWindow(CInstance* self, CInstance* other) {
    // Unlike RunOnResize this does not use on_resize_obj, so a callback must cope with running as
    // either instance, depending on which setter caused the resize.
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), kxl::Var(self, KXL_INSTANCE(on_resize)))))
        kxl::Script(self, other, kxl::TargetOf(kxl::Var(self, KXL_INSTANCE(on_resize))));
}

// VyrUI_window_set_x(window, x)
KXL_SCRIPT(VyrUI_window_set_x) {
    VyrUI_Touch();
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, window)) return result;
    KXL_WITH(window) {
        frame.Line(2);
        kxl::Value g = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_width));
        kxl::Value m = MinWidth(self, other);
        // The stored width, kept unclamped so that a change made by the minimum below also counts
        // as a resize.
        kxl::Value old = kxl::Var(self, KXL_INSTANCE(x2)) - kxl::Var(self, KXL_INSTANCE(x1));
        frame.Line(5);
        // The minimum may have grown since the window was last sized, for instance after a button
        // was switched on or the skin changed. A window 60 wide whose minimum is now 72 is widened
        // by this move.
        kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(max), old, m);
        frame.Line(6);
        // The near edge starts at 1 or more, which leaves the fitting to deal with the far side
        // only.
        kxl::Var(self, KXL_INSTANCE(x1)) = kxl::Call(self, other, KXL_BUILTIN(max), kxl::Arg(argc, args, 1), 1);
        kxl::Var(self, KXL_INSTANCE(x2)) = kxl::Var(self, KXL_INSTANCE(x1)) + w;
        frame.Line(8);
        // A position too far right is pulled back: 750 with a width of 200 in a GUI 800 wide ends
        // at 599 to 799.
        VyrUI_WindowFit(kxl::Var(self, KXL_INSTANCE(x1)), kxl::Var(self, KXL_INSTANCE(x2)), w, m, g);
        frame.Line(9);
        // A plain move keeps the width and runs nothing. The callback runs only if the minimum or
        // the fitting changed the width, and here also when the window moves itself.
        if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(x2)) - kxl::Var(self, KXL_INSTANCE(x1)), old)) RunOnResizeAsWindow(self, other);
    }
    return result;
}

// VyrUI_window_set_y(window, y)
KXL_SCRIPT(VyrUI_window_set_y) {
    VyrUI_Touch();
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, window)) return result;
    KXL_WITH(window) {
        frame.Line(2);
        kxl::Value g = kxl::Call(self, other, KXL_BUILTIN(display_get_gui_height));
        kxl::Value m = MinHeight(self, other);
        kxl::Value old = kxl::Var(self, KXL_INSTANCE(y2)) - kxl::Var(self, KXL_INSTANCE(y1));
        frame.Line(5);
        // As for x, a height below the current minimum is raised as part of the move.
        kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(max), old, m);
        frame.Line(6);
        kxl::Var(self, KXL_INSTANCE(y1)) = kxl::Call(self, other, KXL_BUILTIN(max), kxl::Arg(argc, args, 1), 1);
        kxl::Var(self, KXL_INSTANCE(y2)) = kxl::Var(self, KXL_INSTANCE(y1)) + h;
        frame.Line(8);
        VyrUI_WindowFit(kxl::Var(self, KXL_INSTANCE(y1)), kxl::Var(self, KXL_INSTANCE(y2)), h, m, g);
        frame.Line(9);
        // Compared with the height before the move, so only a height changed by the minimum or the
        // fitting runs the callback.
        if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(y2)) - kxl::Var(self, KXL_INSTANCE(y1)), old)) RunOnResizeAsWindow(self, other);
    }
    return result;
}

// The property setters: assign on every instance the window target denotes; nothing is checked or redrawn.
static void SetFields(CInstance* self, CInstance* other, int argc, QNValue** args, std::initializer_list<int32_t> slots) {
    kxl::Value window = kxl::Arg(argc, args, 0);
    if (!Exists(self, other, window)) return;
    KXL_WITH(window) {
        // Argument 0 is the window, so the values start at 1. The counter restarts for each
        // instance, which gives all of them the same values.
        int k = 1;
        // Slots and arguments are paired by position, so the order of the list a setter passes
        // must match the order of its script's arguments.
        for (int32_t slot : slots) kxl::Var(self, slot) = kxl::Arg(argc, args, k++);
    }
}

// VyrUI_window_set_buttons(window, maximise, close)
KXL_SCRIPT(VyrUI_window_set_buttons) {
    VyrUI_Touch();
    frame.Line(1);
    // Each button that is on adds to MinWidth, but the edges are not touched here. The next
    // geometry setter applies the new minimum.
    SetFields(self, other, argc, args, {KXL_INSTANCE(btn_maximize), KXL_INSTANCE(btn_close)});
    return result;
}

// VyrUI_window_set_sprites(window, top, side, bottom, middle, buttons)
KXL_SCRIPT(VyrUI_window_set_sprites) {
    VyrUI_Touch();
    frame.Line(1);
    // The order is that of the part numbers 0 to 4 in VyrUI_window_get_sprite. New sprites can
    // change both the minimum size and the inner rectangle, while x1 to y2 stay as they are.
    SetFields(self, other, argc, args,
              {KXL_INSTANCE(sprite_top), KXL_INSTANCE(sprite_side), KXL_INSTANCE(sprite_bottom), KXL_INSTANCE(sprite_middle),
               KXL_INSTANCE(sprite_buttons)});
    return result;
}

KXL_SCRIPT(VyrUI_window_set_title) {
    VyrUI_Touch();
    frame.Line(1);
    // The title has no part in MinWidth, so a long one does not widen the window.
    SetFields(self, other, argc, args, {KXL_INSTANCE(title)});
    return result;
}

// VyrUI_window_set_title_color(window, selected colour, deselected colour)
KXL_SCRIPT(VyrUI_window_set_title_color) {
    VyrUI_Touch();
    frame.Line(1);
    SetFields(self, other, argc, args, {KXL_INSTANCE(title_color_selected), KXL_INSTANCE(title_color_deselected)});
    return result;
}

KXL_SCRIPT(VyrUI_window_set_title_font) {
    VyrUI_Touch();
    frame.Line(1);
    SetFields(self, other, argc, args, {KXL_INSTANCE(title_font)});
    return result;
}

KXL_SCRIPT(VyrUI_window_set_icon) {
    VyrUI_Touch();
    frame.Line(1);
    SetFields(self, other, argc, args, {KXL_INSTANCE(icon)});
    return result;
}

KXL_SCRIPT(VyrUI_window_set_icon_spacing) {
    VyrUI_Touch();
    frame.Line(1);
    SetFields(self, other, argc, args, {KXL_INSTANCE(icon_spacing)});
    return result;
}

KXL_SCRIPT(VyrUI_window_set_button_offset) {
    VyrUI_Touch();
    frame.Line(1);
    SetFields(self, other, argc, args, {KXL_INSTANCE(btn_offset)});
    return result;
}

KXL_SCRIPT(VyrUI_window_set_resizable) {
    VyrUI_Touch();
    frame.Line(1);
    // The width and height setters do not look at this flag, so scripts can still size a window
    // that has it off.
    SetFields(self, other, argc, args, {KXL_INSTANCE(resizable)});
    return result;
}

KXL_SCRIPT(VyrUI_window_set_movable) {
    VyrUI_Touch();
    frame.Line(1);
    // The x and y setters do not look at this flag either and will move the window regardless.
    SetFields(self, other, argc, args, {KXL_INSTANCE(movable)});
    return result;
}

// VyrUI_window_set_on_close(window, script): the caller is the instance the script runs as.
KXL_SCRIPT(VyrUI_window_set_on_close) {
    VyrUI_Touch();
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, window)) return result;
    // Read outside the KXL_WITH, because inside it the id would be the window's own.
    kxl::Value caller = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    KXL_WITH(window) {
        kxl::Var(self, KXL_INSTANCE(on_close)) = kxl::Arg(argc, args, 1);
        // Script and instance are replaced together, so a later call from another instance takes
        // the callback over completely.
        kxl::Var(self, KXL_INSTANCE(on_close_obj)) = caller;
    }
    return result;
}

// VyrUI_window_set_on_resize(window, script)
KXL_SCRIPT(VyrUI_window_set_on_resize) {
    VyrUI_Touch();
    kxl::Value window = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, window)) return result;
    kxl::Value caller = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    KXL_WITH(window) {
        kxl::Var(self, KXL_INSTANCE(on_resize)) = kxl::Arg(argc, args, 1);
        // The width and height setters run the script as this instance. The x and y setters run it
        // as the window instead.
        kxl::Var(self, KXL_INSTANCE(on_resize_obj)) = caller;
    }
    return result;
}

// The getters: 0 for a window that does not exist.
static kxl::Value WindowField(CInstance* self, CInstance* other, int argc, QNValue** args, int32_t slot) {
    kxl::Value window = kxl::Arg(argc, args, 0);
    // A caller cannot tell this 0 from a field that really holds 0.
    if (!Exists(self, other, window)) return 0;
    return kxl::Get(self, other, window, slot);
}
// A sprite size of the window's skin: sprite_get_width or sprite_get_height of the sprite in slot.
static kxl::Value SkinWidth(CInstance* self, CInstance* other, const kxl::Value& window, int32_t slot) {
    // Does not check the window itself, so callers must have passed Exists first.
    return kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Get(self, other, window, slot));
}
static kxl::Value SkinHeight(CInstance* self, CInstance* other, const kxl::Value& window, int32_t slot) {
    return kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Get(self, other, window, slot));
}

KXL_SCRIPT(VyrUI_window_get_x1) { return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(x1))); }
KXL_SCRIPT(VyrUI_window_get_y1) { return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(y1))); }
KXL_SCRIPT(VyrUI_window_get_x2) { return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(x2))); }
KXL_SCRIPT(VyrUI_window_get_y2) { return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(y2))); }

KXL_SCRIPT(VyrUI_window_get_width) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, w)) return result;
    // The size is the plain difference of the edges, without adding 1: a window from 100 to 300 is
    // 200 wide.
    return kxl::Return(result, kxl::Get(self, other, w, KXL_INSTANCE(x2)) - kxl::Get(self, other, w, KXL_INSTANCE(x1)));
}

KXL_SCRIPT(VyrUI_window_get_height) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, w)) return result;
    return kxl::Return(result, kxl::Get(self, other, w, KXL_INSTANCE(y2)) - kxl::Get(self, other, w, KXL_INSTANCE(y1)));
}

KXL_SCRIPT(VyrUI_window_get_inner_x1) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, w)) return result;
    // With x1 at 100 and a side sprite 8 wide, the inner area starts at 108.
    return kxl::Return(result, kxl::Get(self, other, w, KXL_INSTANCE(x1)) + SkinWidth(self, other, w, KXL_INSTANCE(sprite_side)));
}

KXL_SCRIPT(VyrUI_window_get_inner_y1) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, w)) return result;
    return kxl::Return(result, kxl::Get(self, other, w, KXL_INSTANCE(y1)) + SkinHeight(self, other, w, KXL_INSTANCE(sprite_top)));
}

KXL_SCRIPT(VyrUI_window_get_inner_x2) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, w)) return result;
    // The right border uses the same side sprite as the left, so x2 at 300 with a side of 8 gives
    // 292.
    return kxl::Return(result, kxl::Get(self, other, w, KXL_INSTANCE(x2)) - SkinWidth(self, other, w, KXL_INSTANCE(sprite_side)));
}

KXL_SCRIPT(VyrUI_window_get_inner_y2) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, w)) return result;
    return kxl::Return(result,
                       kxl::Get(self, other, w, KXL_INSTANCE(y2)) - SkinHeight(self, other, w, KXL_INSTANCE(sprite_bottom)));
}

KXL_SCRIPT(VyrUI_window_get_inner_width) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, w)) return result;
    // Equals inner x2 minus inner x1, so the formulas must change together: 200 wide with sides of
    // 8 leaves 184.
    return kxl::Return(result, (kxl::Get(self, other, w, KXL_INSTANCE(x2)) - kxl::Get(self, other, w, KXL_INSTANCE(x1))) -
                                   2 * SkinWidth(self, other, w, KXL_INSTANCE(sprite_side)));
}

KXL_SCRIPT(VyrUI_window_get_inner_height) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, w)) return result;
    // Top and bottom are separate sprites and are subtracted one by one: 200 high with a top of 24
    // and a bottom of 8 leaves 168.
    return kxl::Return(result, (kxl::Get(self, other, w, KXL_INSTANCE(y2)) - kxl::Get(self, other, w, KXL_INSTANCE(y1))) -
                                   SkinHeight(self, other, w, KXL_INSTANCE(sprite_top)) -
                                   SkinHeight(self, other, w, KXL_INSTANCE(sprite_bottom)));
}

KXL_SCRIPT(VyrUI_window_get_title) { return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(title))); }
KXL_SCRIPT(VyrUI_window_get_title_font) {
    return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(title_font)));
}
KXL_SCRIPT(VyrUI_window_get_title_color_selected) {
    return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(title_color_selected)));
}
KXL_SCRIPT(VyrUI_window_get_title_color_deselected) {
    return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(title_color_deselected)));
}
KXL_SCRIPT(VyrUI_window_get_icon) { return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(icon))); }
KXL_SCRIPT(VyrUI_window_get_icon_spacing) {
    return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(icon_spacing)));
}
KXL_SCRIPT(VyrUI_window_get_button_offset) {
    return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(btn_offset)));
}
// Gives the script only. The instance it was registered for is not returned.
KXL_SCRIPT(VyrUI_window_get_on_close) { return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(on_close))); }
KXL_SCRIPT(VyrUI_window_get_on_resize) {
    return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(on_resize)));
}
KXL_SCRIPT(VyrUI_window_is_resizable) {
    return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(resizable)));
}
KXL_SCRIPT(VyrUI_window_is_movable) { return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(movable))); }

KXL_SCRIPT(VyrUI_window_is_opened) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, w)) return result;
    // The window stores the opposite flag, closed, so the answer is inverted into a plain 0 or 1.
    return kxl::Return(result, kxl::Truth(kxl::Get(self, other, w, KXL_INSTANCE(closed))) ? 0 : 1);
}

// VyrUI_window_get_sprite(window, part): 0 top, 1 side, 2 bottom, 3 middle, 4 buttons.
KXL_SCRIPT(VyrUI_window_get_sprite) {
    frame.Line(1);
    // The fraction is dropped toward zero, so 1.9 selects the side and -0.5 still selects the top.
    double part = std::trunc(kxl::Arg(argc, args, 1).Real());
    if (part == 0) return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(sprite_top)));
    if (part == 1) return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(sprite_side)));
    if (part == 2) return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(sprite_bottom)));
    if (part == 3) return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(sprite_middle)));
    if (part == 4) return kxl::Return(result, WindowField(self, other, argc, args, KXL_INSTANCE(sprite_buttons)));
    // A part outside 0 to 4, or NaN, matches none of the tests, and result goes back without a
    // field being read.
    return result;
}
