// Frames: clipping containers in a window, in another frame or on the root; their place in the parent's
// component list, their geometry and visibility, and the position queries every widget uses.
#include "VyrUI_widget.h"
#include <cmath>
#include <string>

// A live instance by its own id (not 0, a text or an object index).
static bool Exists(CInstance* self, CInstance* other, const kxl::Value& i) { return VyrUI_WidgetExists(self, other, i); }
// The guard of the scripts that take a frame.
static bool IsFrame(CInstance* self, CInstance* other, const kxl::Value& f) {
    return VyrUI_InstanceOf(self, other, f, KXL_OBJECT(obj_VyrUI_frame));
}
// The guard of the queries that take any component: a live instance of one of the toolkit's widget objects.
static bool IsComponent(CInstance* self, CInstance* other, const kxl::Value& c) { return Exists(self, other, c); }
// The longest chain of containers a walk up the `frame` links follows: one link per live instance at most.
static kxl::Value LongestChain(CInstance* self) { return kxl::Builtin(self, KXL_BUILTIN_VAR(instance_count)) + 1; }

// The component list of a parent: the root's for a negative parent, else the window's or frame's own; -1 (no
// list) for anything else.
static kxl::Value ParentList(CInstance* self, CInstance* other, const kxl::Value& parent) {
    if (kxl::Lt(parent, 0)) return kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST));
    kxl::Value kind = VyrUI_WidgetObject(self, other, parent);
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

// While the toolkit draws, the surface stack holds eight targets: the root's or a window's surface, one surface
// per frame of a chain, and the item area of a list box or tree view in the innermost frame. So frames nest six
// deep at most; a deeper chain could not be drawn.
constexpr int kFramesDeepest = 6;

// The frames of the chain from the container c up to its window or the root, c itself when it is a frame.
static int FramesAbove(CInstance* self, CInstance* other, kxl::Value c) {
    int n = 0;
    for (kxl::Value steps = LongestChain(self); IsFrame(self, other, c) && kxl::Gt(steps, 0); steps -= 1) {
        n++;
        c = kxl::Get(self, other, c, KXL_INSTANCE(frame));
    }
    return n;
}

// The frames of the deepest chain inside the frame f, f included, counted level by level up to `most` + 1.
static int FramesBelow(CInstance* self, CInstance* other, const kxl::Value& f, int most) {
    kxl::Value level = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Call(self, other, KXL_BUILTIN(ds_list_add), level, f);
    int depth = 0;
    while (depth <= most && kxl::Gt(kxl::Call(self, other, KXL_BUILTIN(ds_list_size), level), 0)) {
        depth++;
        kxl::Value next = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
        for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), level)); i += 1) {
            kxl::Value list = kxl::Get(self, other, kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), level, i),
                                       KXL_INSTANCE(component_list));
            for (kxl::Value j = 0; kxl::Lt(j, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); j += 1) {
                kxl::Value child = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, j);
                if (IsFrame(self, other, child) && kxl::Lt(kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), next, child), 0))
                    kxl::Call(self, other, KXL_BUILTIN(ds_list_add), next, child);
            }
        }
        kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), level);
        level = next;
    }
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), level);
    return depth;
}

static void RemoveFromList(CInstance* self, CInstance* other, const kxl::Value& list, const kxl::Value& c) {
    kxl::Value at = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), list, c);
    if (kxl::Ge(at, 0)) kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), list, at);
}

// VyrUI_frame_create(parent, x, y, width, height). A parent that is no window, frame or root, or a frame already
// as deep as frames nest, is refused with a console line and gives -1.
KXL_SCRIPT(VyrUI_frame_create) {
    VyrUI_Touch();
    kxl::Value parent = kxl::Arg(argc, args, 0);
    frame.Line(1);
    kxl::Value list = ParentList(self, other, parent);
    if (kxl::Lt(list, 0)) {
        kxl::Call(self, other, KXL_BUILTIN(show_debug_message), "VyrUI_frame_create: the parent is no window or frame");
        return kxl::Return(result, -1);
    }
    if (FramesAbove(self, other, parent) + 1 > kFramesDeepest) {
        kxl::Call(self, other, KXL_BUILTIN(show_debug_message), "VyrUI_frame_create: frames cannot nest deeper than 6");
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

// VyrUI_frame_destroy(f): destroys the frame and everything in it, the contents of nested frames too.
KXL_SCRIPT(VyrUI_frame_destroy) {
    VyrUI_Touch();
    kxl::Value f = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsFrame(self, other, f)) return result;
    frame.Line(2);
    kxl::Value list = ParentList(self, other, kxl::Get(self, other, f, KXL_INSTANCE(frame)));
    if (kxl::Ge(list, 0)) RemoveFromList(self, other, list, f);
    frame.Line(3);
    VyrUI_DestroyContents(self, other, f);
    VyrUI_WidgetReleaseClaims(self, other, f);
    KXL_WITH(f) {
        frame.Line(7);
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis))))
            kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Var(self, KXL_INSTANCE(frame)));
        frame.Line(9);
        kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
    }
    return result;
}

// The mouse is over the frame f and over every frame above it, tested up the chain of frames. f was checked
// to be a frame; every frame above it is checked as the walk reaches it.
bool VyrUI_FrameMouseOver(CInstance* self, CInstance* other, const kxl::Value& f, kxl::Value* x, kxl::Value* y) {
    kxl::Value mx = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x));
    kxl::Value my = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y));
    kxl::Value c = f;
    bool measured = false; // f's own corner was handed back
    for (kxl::Value steps = LongestChain(self); kxl::Gt(steps, 0); steps -= 1) {
        kxl::Value cx, cy;
        VyrUI_Corner(self, other, c, &cx, &cy);
        if (!VyrUI_PointIn(mx, my, cx, cy, kxl::Get(self, other, c, KXL_INSTANCE(width)), kxl::Get(self, other, c, KXL_INSTANCE(height))))
            return false;
        if (x && !measured) *x = cx;
        if (y && !measured) *y = cy;
        measured = true;
        c = kxl::Get(self, other, c, KXL_INSTANCE(frame));
        if (!IsFrame(self, other, c)) break;
    }
    if (!measured && (x || y)) VyrUI_Corner(self, other, f, x, y);
    return true;
}

// VyrUI_frame_mouse_over(f): the mouse is over f and over every frame above it.
KXL_SCRIPT(VyrUI_frame_mouse_over) {
    kxl::Value f = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsFrame(self, other, f)) return result;
    frame.Line(2);
    return kxl::Return(result, VyrUI_FrameMouseOver(self, other, f) ? 1 : 0);
}

// The corner of c in GUI coordinates: the offsets (dx, dy) summed up the chain of frames, plus the window's inner
// corner at its top; 0 for a chain that breaks on anything else. Either coordinate may be left out (a null
// pointer): both come from one walk, each summed in the order the walk for it alone would sum it (the walk turns
// on the kinds of the containers above c, the same for either axis).
void VyrUI_Corner(CInstance* self, CInstance* other, const kxl::Value& c, kxl::Value* x, kxl::Value* y) {
    kxl::Value sx = 0, sy = 0;
    if (x) *x = 0;
    if (y) *y = 0;
    kxl::Value own = VyrUI_WidgetObject(self, other, c);
    if (kxl::Lt(own, 0)) return;
    if (kxl::Eq(own, KXL_OBJECT(obj_VyrUI_window))) {
        if (x) *x = kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_x1, c);
        if (y) *y = kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_y1, c);
        return;
    }
    if (x) sx = kxl::Get(self, other, c, KXL_INSTANCE(dx));
    if (y) sy = kxl::Get(self, other, c, KXL_INSTANCE(dy));
    kxl::Value parent = kxl::Get(self, other, c, KXL_INSTANCE(frame));
    for (kxl::Value steps = LongestChain(self); kxl::Gt(steps, 0); steps -= 1) {
        if (kxl::Lt(parent, 0)) break;
        kxl::Value kind = VyrUI_WidgetObject(self, other, parent);
        if (kxl::Lt(kind, 0)) return;
        if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_window))) {
            if (x) *x = kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_x1, parent) + sx;
            if (y) *y = kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_y1, parent) + sy;
            return;
        }
        if (!kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_frame))) return;
        if (x) sx = sx + kxl::Get(self, other, parent, KXL_INSTANCE(dx));
        if (y) sy = sy + kxl::Get(self, other, parent, KXL_INSTANCE(dy));
        parent = kxl::Get(self, other, parent, KXL_INSTANCE(frame));
    }
    if (x) *x = sx;
    if (y) *y = sy;
}

// VyrUI_frame_get_relative_x(c): the x of c's top-left corner in GUI coordinates.
KXL_SCRIPT(VyrUI_frame_get_relative_x) {
    frame.Line(1);
    kxl::Value x;
    VyrUI_Corner(self, other, kxl::Arg(argc, args, 0), &x, nullptr);
    return kxl::Return(result, x);
}

KXL_SCRIPT(VyrUI_frame_get_relative_y) {
    frame.Line(1);
    kxl::Value y;
    VyrUI_Corner(self, other, kxl::Arg(argc, args, 0), nullptr, &y);
    return kxl::Return(result, y);
}

// The first container above the component c that is not a frame: a window, or -1 for the root.
kxl::Value VyrUI_FrameWindow(CInstance* self, CInstance* other, const kxl::Value& c) {
    kxl::Value w = kxl::Get(self, other, c, KXL_INSTANCE(frame));
    for (kxl::Value steps = LongestChain(self); IsFrame(self, other, w) && kxl::Gt(steps, 0); steps -= 1)
        w = kxl::Get(self, other, w, KXL_INSTANCE(frame));
    return w;
}

// ---- a frame's chain on the root and the pointer's reach into it ----

bool VyrUI_FrameChainRead(CInstance* self, CInstance* other, const kxl::Value& f, VyrUI_ContainerSeen* seen) {
    seen->count = 0;
    kxl::Value c = f;
    for (int n = 0; n < VyrUI_ContainerSeen::kLongest; n++) {
        if (!VyrUI_PlainId(c)) return false;
        VyrUI_ContainerSeen::Link& l = seen->links[n];
        kxl::Value kind = -1;
        bool numbers = false;
        KXL_WITH(c) {
            kind = VyrUI_ToolkitObject(kxl::Builtin(self, KXL_BUILTIN_VAR(object_index)));
            if (kxl::Ne(kind, KXL_OBJECT(obj_VyrUI_frame))) continue;
            kxl::Value dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
            kxl::Value w = kxl::Var(self, KXL_INSTANCE(width)), h = kxl::Var(self, KXL_INSTANCE(height));
            kxl::Value parent = kxl::Var(self, KXL_INSTANCE(frame)), vis = kxl::Var(self, KXL_INSTANCE(vis));
            numbers = dx.Kind() == VALUE_REAL && dy.Kind() == VALUE_REAL && w.Kind() == VALUE_REAL &&
                      h.Kind() == VALUE_REAL && parent.Kind() == VALUE_REAL && vis.Kind() == VALUE_REAL;
            l = {c.Real(), dx.Real(), dy.Real(), w.Real(), h.Real(), parent.Real(), vis.Real()};
        }
        if (n == 0) {
            seen->read = true;
            seen->kind = kind;
        }
        if (!numbers) return false;
        if (kxl::Lt(l.parent, 0)) {
            seen->count = n + 1;
            return true;
        }
        c = l.parent;
    }
    return false;
}

bool VyrUI_FrameReach(CInstance* self, CInstance* other, const kxl::Value& f, const kxl::Value& over, bool* in,
                      kxl::Value* x, kxl::Value* y, kxl::Value* mouse, bool* mouseRead, const VyrUI_ContainerSeen* seen) {
    VyrUI_ContainerSeen read;
    if (!seen || seen->count == 0) {
        if (!VyrUI_FrameChainRead(self, other, f, &read)) return false;
        seen = &read;
    }
    const VyrUI_ContainerSeen::Link* links = seen->links;
    int count = seen->count;
    // The chain's window is the root it ends at: the last frame's parent.
    *in = false;
    if (kxl::Ne(over, links[count - 1].parent)) return true;
    mouse[0] = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x));
    mouse[1] = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y));
    *mouseRead = true;
    // The pointer lies in every frame of the chain, each at its corner: its offsets plus those of the frames above
    // it, summed from its own up to the root's as the corner's walk sums them.
    kxl::Value fx, fy;
    for (int n = 0; n < count; n++) {
        double cx = links[n].dx, cy = links[n].dy;
        for (int m = n + 1; m < count; m++) {
            cx += links[m].dx;
            cy += links[m].dy;
        }
        if (!VyrUI_PointIn(mouse[0], mouse[1], cx, cy, links[n].width, links[n].height)) return true;
        if (n == 0) {
            fx = cx;
            fy = cy;
        }
    }
    *in = true;
    *x = fx;
    *y = fy;
    return true;
}

// VyrUI_frame_get_window(c): the first container above c that is not a frame (a window, or -1 for the root).
KXL_SCRIPT(VyrUI_frame_get_window) {
    kxl::Value c = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsComponent(self, other, c)) return result;
    frame.Line(2);
    return kxl::Return(result, VyrUI_FrameWindow(self, other, c));
}

// Whether the container lies inside f (f itself, or a frame whose chain of parents reaches f).
static bool InsideFrame(CInstance* self, CInstance* other, kxl::Value c, const kxl::Value& f) {
    for (kxl::Value steps = LongestChain(self); IsFrame(self, other, c) && kxl::Gt(steps, 0); steps -= 1) {
        if (kxl::Eq(c, f)) return true;
        c = kxl::Get(self, other, c, KXL_INSTANCE(frame));
    }
    return false;
}

const char* VyrUI_FrameMoveRefused(CInstance* self, CInstance* other, const kxl::Value& f, const kxl::Value& parent) {
    if (kxl::Lt(ParentList(self, other, parent), 0)) return "the parent is no window or frame";
    if (InsideFrame(self, other, parent, f)) return "the parent lies inside the frame";
    if (FramesAbove(self, other, parent) + FramesBelow(self, other, f, kFramesDeepest) > kFramesDeepest)
        return "frames cannot nest deeper than 6";
    return nullptr;
}

// VyrUI_frame_set_frame(f, parent): moves f into another container. A parent that is no window, frame or root,
// that lies inside f itself, or where f and the frames inside it would nest too deep, is refused with a console
// line.
KXL_SCRIPT(VyrUI_frame_set_frame) {
    VyrUI_Touch();
    kxl::Value f = kxl::Arg(argc, args, 0), parent = kxl::Arg(argc, args, 1);
    frame.Line(1);
    if (!IsFrame(self, other, f)) return result;
    kxl::Value old = kxl::Get(self, other, f, KXL_INSTANCE(frame));
    if (kxl::Eq(parent, old)) return result;
    if (const char* why = VyrUI_FrameMoveRefused(self, other, f, parent)) {
        kxl::Call(self, other, KXL_BUILTIN(show_debug_message), kxl::Value((std::string("VyrUI_frame_set_frame: ") + why).c_str()));
        return result;
    }
    kxl::Value list = ParentList(self, other, parent);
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
    VyrUI_Touch();
    kxl::Value f = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsFrame(self, other, f)) return result;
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
    VyrUI_Touch();
    kxl::Value f = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsFrame(self, other, f)) return result;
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

// The frame f and every container above it are shown (f was checked to be a frame).
bool VyrUI_FrameShown(CInstance* self, CInstance* other, kxl::Value f) {
    // The bound (at least 2: f is live) is read only by a walk that goes past its first link, as most end there.
    bool bounded = false;
    for (kxl::Value steps = 1; kxl::Gt(steps, 0); steps -= 1) {
        if (!kxl::Truth(kxl::Get(self, other, f, KXL_INSTANCE(vis)))) return false;
        kxl::Value parent = kxl::Get(self, other, f, KXL_INSTANCE(frame));
        if (kxl::Lt(parent, 0)) return true;
        kxl::Value kind = VyrUI_WidgetObject(self, other, parent);
        if (kxl::Lt(kind, 0)) return true;
        if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_window))) return !kxl::Truth(kxl::Get(self, other, parent, KXL_INSTANCE(closed)));
        if (!kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_frame))) return true;
        f = parent;
        if (!bounded) {
            steps = LongestChain(self);
            bounded = true;
        }
    }
    return false;
}

// VyrUI_frame_is_visible_global(f): f and every container above it are shown.
KXL_SCRIPT(VyrUI_frame_is_visible_global) {
    kxl::Value f = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!IsFrame(self, other, f)) return result;
    frame.Line(2);
    return kxl::Return(result, VyrUI_FrameShown(self, other, f) ? 1 : 0);
}

// The setters: as f, assign, then flag f when it is shown.
static void SetAndRedraw(CInstance* self, CInstance* other, const kxl::Value& f, int32_t slot, const kxl::Value& v) {
    if (!IsFrame(self, other, f)) return;
    KXL_WITH(f) {
        kxl::Var(self, slot) = v;
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis))))
            kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Builtin(self, KXL_BUILTIN_VAR(id)));
    }
}

KXL_SCRIPT(VyrUI_frame_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    SetAndRedraw(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(dx), kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_frame_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    SetAndRedraw(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(dy), kxl::Arg(argc, args, 1));
    return result;
}

KXL_SCRIPT(VyrUI_frame_set_width) {
    VyrUI_Touch();
    frame.Line(1);
    SetAndRedraw(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(width),
                 kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 1)));
    return result;
}

KXL_SCRIPT(VyrUI_frame_set_height) {
    VyrUI_Touch();
    frame.Line(1);
    SetAndRedraw(self, other, kxl::Arg(argc, args, 0), KXL_INSTANCE(height),
                 kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 1)));
    return result;
}

// The getters: one variable of f, or 0 when f does not exist.
static kxl::Value FrameField(CInstance* self, CInstance* other, const kxl::Value& f, int32_t slot) {
    if (!IsFrame(self, other, f)) return 0;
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
