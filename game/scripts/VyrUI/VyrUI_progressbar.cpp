// Progress bars: a horizontal trough of a given length filled from the left to a percentage (0 to 100).
#include "VyrUI_widget.h"
#include <cmath>

// The guard of every script that takes a progress bar: the id names a live one, never another kind of widget.
static bool IsProgressbar(CInstance* self, CInstance* other, const kxl::Value& w) {
    return VyrUI_InstanceOf(self, other, w, KXL_OBJECT(obj_VyrUI_progressbar));
}

// VyrUI_progressbar_create(container, x, y, length): the length as given.
KXL_SCRIPT(VyrUI_progressbar_create) {
    VyrUI_Touch();
    frame.Line(1);
    // Creation fails with a negative id. The script then answers -1 before it writes any field, so
    // callers can test for a result below 0.
    kxl::Value b = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_progressbar), kxl::Arg(argc, args, 0), "VyrUI_progressbar_create");
    if (kxl::Lt(b, 0)) return kxl::Return(result, -1);
    // Inside the block self is the new bar, while args still holds the caller's arguments. The
    // length is not held at 0 here, unlike in VyrUI_progressbar_set_length.
    KXL_WITH(b) {
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(length)) = kxl::Arg(argc, args, 3);
    }
    // Attached last, when position and length are already in place.
    VyrUI_WidgetAttach(self, other, b);
    return kxl::Return(result, b);
}

KXL_SCRIPT(VyrUI_progressbar_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // An id that names no progress bar is passed over silently, and result goes back as it came
    // in.
    if (IsProgressbar(self, other, w)) VyrUI_WidgetDestroy(self, other, w);
    return result;
}
KXL_SCRIPT(VyrUI_progressbar_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // No IsProgressbar test here: the object goes along with the id, so VyrUI_WidgetSet is told
    // which kind of widget is meant.
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_progressbar), KXL_INSTANCE(dx),
                    kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_progressbar_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_progressbar), KXL_INSTANCE(dy),
                    kxl::Arg(argc, args, 1));
    return result;
}
// Hiding a bar leaves the mouse capture alone (a bar never takes it).
KXL_SCRIPT(VyrUI_progressbar_set_visible) {
    VyrUI_Touch();
    frame.Line(1);
    // The capture is read before the shared call and written back after it, so whatever
    // VyrUI_WidgetSetVisible does to it, another widget's drag or held button keeps it. Both steps
    // must stay around the call.
    kxl::Value cur = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsProgressbar(self, other, w)) VyrUI_WidgetSetVisible(self, other, w, kxl::Arg(argc, args, 1));
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = cur;
    return result;
}
KXL_SCRIPT(VyrUI_progressbar_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsProgressbar(self, other, w)) VyrUI_WidgetSetFrame(self, other, w, kxl::Arg(argc, args, 1), "VyrUI_progressbar_set_frame");
    return result;
}
// Re-sorted by its new depth; the container is invalidated even for a hidden bar.
KXL_SCRIPT(VyrUI_progressbar_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsProgressbar(self, other, b)) return result;
    VyrUI_WidgetSetDepth(self, other, b, kxl::Arg(argc, args, 1), "VyrUI_progressbar_set_depth");
    // The id is tested again because the fields are read after the depth change. Only a hidden bar
    // gets the explicit redraw of its container; for a shown one the script relies on
    // VyrUI_WidgetSetDepth.
    if (IsProgressbar(self, other, b) && !kxl::Truth(kxl::Get(self, other, b, KXL_INSTANCE(vis))))
        kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Get(self, other, b, KXL_INSTANCE(frame)));
    return result;
}
KXL_SCRIPT(VyrUI_progressbar_set_length) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // The guard comes first, so max is not even called for a foreign id. A negative length is
    // stored as 0: -20 gives an empty trough, 150 stays 150.
    if (IsProgressbar(self, other, w))
        VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_progressbar), KXL_INSTANCE(length),
                        kxl::Call(self, other, KXL_BUILTIN(max), 0, kxl::Arg(argc, args, 1)));
    return result;
}
KXL_SCRIPT(VyrUI_progressbar_set_sprite) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_progressbar), KXL_INSTANCE(sprite),
                    kxl::Arg(argc, args, 1));
    return result;
}
// The percentage clamped to 0..100; the container is invalidated only when the shown value changes.
KXL_SCRIPT(VyrUI_progressbar_set_percentage) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsProgressbar(self, other, b)) return result;
    kxl::Value p = kxl::Arg(argc, args, 1);
    KXL_WITH(b) {
        // A Ref writes through to the field, so the old value has to be copied into a Value before
        // the assignment; otherwise the comparison below would see the new value on both sides.
        kxl::Ref value = kxl::Var(self, KXL_INSTANCE(value));
        kxl::Value old = value;
        // A hidden bar stores its percentage too and merely skips the redraw. With 100 stored, a
        // request for 130 clamps to 100, equals the old value and redraws nothing; a request for
        // 40 does redraw.
        value = kxl::Call(self, other, KXL_BUILTIN(clamp), p, 0, 100);
        // vis is truncated first, so a fraction such as 0.5 counts as hidden.
        if (std::trunc(kxl::Var(self, KXL_INSTANCE(vis)).Real()) > 0 && kxl::Ne(value, old)) VyrUI_WidgetRedraw(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_progressbar_get_height) {
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsProgressbar(self, other, b)) return result;
    // The height is not a field: it is asked of the current sprite at each call, so a new sprite
    // changes it at once.
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Get(self, other, b, KXL_INSTANCE(sprite))));
}

// The getters: one field of the bar, 0 when it does not exist.
KXL_SCRIPT(VyrUI_progressbar_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_progressbar),
                              KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_progressbar_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_progressbar),
                              KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_progressbar_get_frame) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_progressbar),
                              KXL_INSTANCE(frame));
}
KXL_SCRIPT(VyrUI_progressbar_get_depth) {
    // The depth lives in the field zorder.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_progressbar),
                              KXL_INSTANCE(zorder));
}
KXL_SCRIPT(VyrUI_progressbar_is_visible) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_progressbar),
                              KXL_INSTANCE(vis));
}
KXL_SCRIPT(VyrUI_progressbar_get_length) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_progressbar),
                              KXL_INSTANCE(length));
}
KXL_SCRIPT(VyrUI_progressbar_get_sprite) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_progressbar),
                              KXL_INSTANCE(sprite));
}
KXL_SCRIPT(VyrUI_progressbar_get_percentage) {
    // Reads the clamped percentage, so a bar that was set to 130 answers 100.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_progressbar),
                              KXL_INSTANCE(value));
}
