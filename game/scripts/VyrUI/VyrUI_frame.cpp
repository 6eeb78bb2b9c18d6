// Frames: clipping containers in a window, in another frame or on the root; their place in the parent's
// component list, their geometry and visibility, and the position queries every widget uses.
#include "../Scripts.h"

static bool Exists(CInstance* self, CInstance* other, const kxl::Value& i) {
    return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(instance_exists), i));
}
static kxl::Value ObjectOf(CInstance* self, CInstance* other, const kxl::Value& i) {
    return kxl::GetBuiltin(self, other, i, KXL_BUILTIN_VAR(object_index));
}

// The component list of a parent: the root's for a negative parent, else the window's or frame's own; -1 (no
// list) for anything else.
static kxl::Value ParentList(CInstance* self, CInstance* other, const kxl::Value& parent) {
    if (kxl::Lt(parent, 0)) return kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST));
    if (!Exists(self, other, parent)) return -1;
    kxl::Value kind = ObjectOf(self, other, parent);
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_window)) || kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_frame)))
        return kxl::Get(self, other, parent, KXL_INSTANCE(component_list));
    return -1;
}

// Inserts c into a component list by descending zorder: before the first child whose zorder is lower, else last.
static void InsertByDepth(CInstance* self, CInstance* other, const kxl::Value& list, const kxl::Value& c) {
    kxl::Value z = kxl::Get(self, other, c, KXL_INSTANCE(zorder));
    kxl::Value n = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list);
    kxl::Value at = n;
    for (kxl::Value i = 0; kxl::Lt(i, n); i += 1) {
        if (kxl::Lt(kxl::Get(self, other, kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i), KXL_INSTANCE(zorder)), z)) {
            at = i;
            break;
        }
    }
    kxl::Call(self, other, KXL_BUILTIN(ds_list_insert), list, at, c);
}

static void RemoveFromList(CInstance* self, CInstance* other, const kxl::Value& list, const kxl::Value& c) {
    kxl::Value at = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), list, c);
    if (kxl::Ge(at, 0)) kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), list, at);
}

// VyrUI_frame_create(parent, x, y, width, height). A parent that is no window, frame or root is refused with a
// console line and gives -1.
KXL_SCRIPT(VyrUI_frame_create) {
    kxl::Value parent = kxl::Arg(argc, args, 0);
    frame.Line(1);
    kxl::Value list = ParentList(self, other, parent);
    if (kxl::Lt(list, 0)) {
        kxl::Call(self, other, KXL_BUILTIN(show_debug_message), "VyrUI_frame_create: the parent is no window or frame");
        return kxl::Return(result, -1);
    }
    frame.Line(2);
    kxl::Value f = kxl::Call(self, other, KXL_BUILTIN(instance_create), 0, 0, KXL_OBJECT(obj_VyrUI_frame));
    frame.Line(3);
    KXL_WITH(f) {
        kxl::Var(self, KXL_INSTANCE(frame)) = parent;
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(width)) = kxl::Arg(argc, args, 3);
        kxl::Var(self, KXL_INSTANCE(height)) = kxl::Arg(argc, args, 4);
    }
    frame.Line(9);
    InsertByDepth(self, other, list, f);
    return kxl::Return(result, f);
}

// VyrUI_frame_destroy(f): destroys the frame and its direct children.
KXL_SCRIPT(VyrUI_frame_destroy) {
    kxl::Value f = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, f)) return result;
    frame.Line(2);
    kxl::Value list = ParentList(self, other, kxl::Get(self, other, f, KXL_INSTANCE(frame)));
    if (kxl::Ge(list, 0)) RemoveFromList(self, other, list, f);
    frame.Line(3);
    KXL_WITH(f) {
        for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Var(self, KXL_INSTANCE(component_list))));
             i += 1) {
            KXL_WITH(kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Var(self, KXL_INSTANCE(component_list)), i)) {
                kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
            }
        }
        frame.Line(7);
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis))))
            kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Var(self, KXL_INSTANCE(frame)));
        frame.Line(9);
        kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
    }
    return result;
}

// VyrUI_frame_mouse_over(f): the mouse is over f and over every frame above it.
KXL_SCRIPT(VyrUI_frame_mouse_over) {
    kxl::Value f = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, f)) return result;
    frame.Line(2);
    kxl::Value parent = kxl::Get(self, other, f, KXL_INSTANCE(frame));
    if (kxl::Ge(parent, 0) && Exists(self, other, parent) && kxl::Eq(ObjectOf(self, other, parent), KXL_OBJECT(obj_VyrUI_frame)) &&
        !kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_frame_mouse_over, parent)))
        return result;
    frame.Line(5);
    return kxl::Return(result, kxl::Script(self, other, kxl_Script_VyrUI_pir, kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)),
                                           kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y)),
                                           kxl::Script(self, other, kxl_Script_VyrUI_frame_get_relative_x, f),
                                           kxl::Script(self, other, kxl_Script_VyrUI_frame_get_relative_y, f),
                                           kxl::Get(self, other, f, KXL_INSTANCE(width)), kxl::Get(self, other, f, KXL_INSTANCE(height))));
}

// VyrUI_frame_get_relative_x(c): the x of c's top-left corner in GUI coordinates.
KXL_SCRIPT(VyrUI_frame_get_relative_x) {
    kxl::Value c = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, c)) return result;
    frame.Line(2);
    if (kxl::Eq(ObjectOf(self, other, c), KXL_OBJECT(obj_VyrUI_window)))
        return kxl::Return(result, kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_x1, c));
    frame.Line(3);
    kxl::Value parent = kxl::Get(self, other, c, KXL_INSTANCE(frame));
    if (kxl::Lt(parent, 0)) return kxl::Return(result, kxl::Get(self, other, c, KXL_INSTANCE(dx)));
    frame.Line(4);
    if (!Exists(self, other, parent)) return result;
    if (kxl::Eq(ObjectOf(self, other, parent), KXL_OBJECT(obj_VyrUI_window)))
        return kxl::Return(result, kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_x1, parent) +
                                       kxl::Get(self, other, c, KXL_INSTANCE(dx)));
    frame.Line(5);
    if (kxl::Eq(ObjectOf(self, other, parent), KXL_OBJECT(obj_VyrUI_frame)))
        return kxl::Return(result, kxl::Script(self, other, kxl_Script_VyrUI_frame_get_relative_x, parent) +
                                       kxl::Get(self, other, c, KXL_INSTANCE(dx)));
    return result;
}

KXL_SCRIPT(VyrUI_frame_get_relative_y) {
    kxl::Value c = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, c)) return result;
    frame.Line(2);
    if (kxl::Eq(ObjectOf(self, other, c), KXL_OBJECT(obj_VyrUI_window)))
        return kxl::Return(result, kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_y1, c));
    frame.Line(3);
    kxl::Value parent = kxl::Get(self, other, c, KXL_INSTANCE(frame));
    if (kxl::Lt(parent, 0)) return kxl::Return(result, kxl::Get(self, other, c, KXL_INSTANCE(dy)));
    frame.Line(4);
    if (!Exists(self, other, parent)) return result;
    if (kxl::Eq(ObjectOf(self, other, parent), KXL_OBJECT(obj_VyrUI_window)))
        return kxl::Return(result, kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_y1, parent) +
                                       kxl::Get(self, other, c, KXL_INSTANCE(dy)));
    frame.Line(5);
    if (kxl::Eq(ObjectOf(self, other, parent), KXL_OBJECT(obj_VyrUI_frame)))
        return kxl::Return(result, kxl::Script(self, other, kxl_Script_VyrUI_frame_get_relative_y, parent) +
                                       kxl::Get(self, other, c, KXL_INSTANCE(dy)));
    return result;
}

// VyrUI_frame_get_window(c): the first container above c that is not a frame (a window, or -1 for the root).
KXL_SCRIPT(VyrUI_frame_get_window) {
    kxl::Value c = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, c)) return result;
    frame.Line(2);
    kxl::Value w = kxl::Get(self, other, c, KXL_INSTANCE(frame));
    while (kxl::Ge(w, 0) && Exists(self, other, w) && kxl::Eq(ObjectOf(self, other, w), KXL_OBJECT(obj_VyrUI_frame)))
        w = kxl::Script(self, other, kxl_Script_VyrUI_frame_get_window, w);
    return kxl::Return(result, w);
}

// VyrUI_frame_set_frame(f, parent): moves f into another container. A parent that is no window, frame or root
// is refused with a console line.
KXL_SCRIPT(VyrUI_frame_set_frame) {
    kxl::Value f = kxl::Arg(argc, args, 0), parent = kxl::Arg(argc, args, 1);
    frame.Line(1);
    if (!Exists(self, other, f)) return result;
    kxl::Value old = kxl::Get(self, other, f, KXL_INSTANCE(frame));
    if (kxl::Eq(parent, old)) return result;
    kxl::Value list = ParentList(self, other, parent);
    if (kxl::Lt(list, 0)) {
        kxl::Call(self, other, KXL_BUILTIN(show_debug_message), "VyrUI_frame_set_frame: the parent is no window or frame");
        return result;
    }
    frame.Line(2);
    kxl::Value oldList = ParentList(self, other, old);
    if (kxl::Ge(oldList, 0)) RemoveFromList(self, other, oldList, f);
    frame.Line(3);
    InsertByDepth(self, other, list, f);
    frame.Line(4);
    kxl::Set(self, other, f, KXL_INSTANCE(frame), parent);
    frame.Line(5);
    kxl::Script(self, other, kxl_Script___VyrUI_redraw, parent);
    kxl::Script(self, other, kxl_Script___VyrUI_redraw, old);
    return result;
}

// VyrUI_frame_set_visible(f, visible): a hidden frame holds no surface.
KXL_SCRIPT(VyrUI_frame_set_visible) {
    kxl::Value f = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, f)) return result;
    KXL_WITH(f) {
        frame.Line(2);
        kxl::Var(self, KXL_INSTANCE(vis)) = kxl::Arg(argc, args, 1);
        frame.Line(3);
        kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Builtin(self, KXL_BUILTIN_VAR(id)));
        frame.Line(4);
        if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis))) &&
            kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Var(self, KXL_INSTANCE(surf)))))
            kxl::Call(self, other, KXL_BUILTIN(surface_free), kxl::Var(self, KXL_INSTANCE(surf)));
    }
    return result;
}

// VyrUI_frame_set_depth(f, zorder): takes its place again in its parent's list.
KXL_SCRIPT(VyrUI_frame_set_depth) {
    kxl::Value f = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, f)) return result;
    kxl::Value list = ParentList(self, other, kxl::Get(self, other, f, KXL_INSTANCE(frame)));
    if (kxl::Lt(list, 0)) {
        kxl::Call(self, other, KXL_BUILTIN(show_debug_message), "VyrUI_frame_set_depth: the frame's parent is no window or frame");
        return result;
    }
    frame.Line(2);
    kxl::Set(self, other, f, KXL_INSTANCE(zorder), kxl::Arg(argc, args, 1));
    frame.Line(3);
    RemoveFromList(self, other, list, f);
    InsertByDepth(self, other, list, f);
    frame.Line(5);
    if (kxl::Truth(kxl::Get(self, other, f, KXL_INSTANCE(vis))))
        kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Get(self, other, f, KXL_INSTANCE(frame)));
    return result;
}

// VyrUI_frame_is_visible_global(f): f and every container above it are shown.
KXL_SCRIPT(VyrUI_frame_is_visible_global) {
    kxl::Value f = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!Exists(self, other, f)) return result;
    frame.Line(2);
    if (!kxl::Truth(kxl::Get(self, other, f, KXL_INSTANCE(vis)))) return result;
    frame.Line(3);
    kxl::Value parent = kxl::Get(self, other, f, KXL_INSTANCE(frame));
    if (kxl::Lt(parent, 0) || !Exists(self, other, parent)) return kxl::Return(result, 1);
    frame.Line(4);
    if (kxl::Eq(ObjectOf(self, other, parent), KXL_OBJECT(obj_VyrUI_window)))
        return kxl::Return(result, kxl::Truth(kxl::Get(self, other, parent, KXL_INSTANCE(closed))) ? 0 : 1);
    frame.Line(5);
    if (kxl::Eq(ObjectOf(self, other, parent), KXL_OBJECT(obj_VyrUI_frame)))
        return kxl::Return(result, kxl::Script(self, other, kxl_Script_VyrUI_frame_is_visible_global, parent));
    return kxl::Return(result, 1);
}

// The setters: as f, assign, then flag f when it is shown.
static void SetAndRedraw(CInstance* self, CInstance* other, const kxl::Value& f, int32_t slot, const kxl::Value& v) {
    if (!Exists(self, other, f)) return;
    KXL_WITH(f) {
        kxl::Var(self, slot) = v;
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis))))
            kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Builtin(self, KXL_BUILTIN_VAR(id)));
    }
}

KXL_SCRIPT(VyrUI_frame_set_x) {
    frame.Line(1);
    SetAndRedraw(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(dx), kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_frame_set_y) {
    frame.Line(1);
    SetAndRedraw(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(dy), kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_frame_set_width) {
    frame.Line(1);
    SetAndRedraw(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(width),
                 kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 1)));
    return result;
}

KXL_SCRIPT(VyrUI_frame_set_height) {
    frame.Line(1);
    SetAndRedraw(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(height),
                 kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 1)));
    return result;
}

// The getters: one variable of f, or 0 when f does not exist.
static kxl::Value FrameField(CInstance* self, CInstance* other, const kxl::Value& f, int32_t slot) {
    if (!Exists(self, other, f)) return 0;
    return kxl::Get(self, other, f, slot);
}

KXL_SCRIPT(VyrUI_frame_get_x) { return kxl::Return(result, FrameField(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(dx))); }
KXL_SCRIPT(VyrUI_frame_get_y) { return kxl::Return(result, FrameField(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(dy))); }
KXL_SCRIPT(VyrUI_frame_get_width) {
    return kxl::Return(result, FrameField(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(width)));
}
KXL_SCRIPT(VyrUI_frame_get_height) {
    return kxl::Return(result, FrameField(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(height)));
}
KXL_SCRIPT(VyrUI_frame_get_frame) {
    return kxl::Return(result, FrameField(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(frame)));
}
KXL_SCRIPT(VyrUI_frame_get_depth) {
    return kxl::Return(result, FrameField(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(zorder)));
}
KXL_SCRIPT(VyrUI_frame_is_visible) {
    return kxl::Return(result, FrameField(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(vis)));
}
