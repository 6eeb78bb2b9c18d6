// The widget script family: creating, attaching, moving, re-layering, showing, enabling and destroying a widget,
// the mouse capture and the other claims, the common hover test and callbacks (see VyrUI_widget.h).
#include "VyrUI_widget.h"
#include "Code/Code_VariablesStamp.h"
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {
// What each widget's variables held when its last step ended, by instance id.
std::unordered_map<int32_t, uint64_t>& LeftByStep() {
    static std::unordered_map<int32_t, uint64_t> left;
    return left;
}
} // namespace

static kxl::Value ObjectOf(CInstance* self, CInstance* other, const kxl::Value& i) {
    return kxl::GetBuiltin(self, other, i, KXL_BUILTIN_VAR(object_index));
}

static void Refuse(CInstance* self, CInstance* other, const char* script, const char* why) {
    kxl::Call(self, other, KXL_BUILTIN(show_debug_message), kxl::Value((std::string(script) + ": " + why).c_str()));
}

// A value that is no number (a widget variable never set, a text) names no widget, and neither does an object
// index (0, what many getters answer for "none", is the controller's object) nor an instance of an object that is
// no part of the toolkit (the controller, the editor): only the own id of a window, frame, menu or widget.
// Instance ids start at 100000 and every lower number names an object (or self, other, all); ids are 32-bit; a
// number with a fraction names the instance of its whole part, which is its own id only when the two compare
// equal. What is left names one instance, and `with` visits it exactly when instance_exists would find it.
kxl::Value VyrUI_WidgetObject(CInstance* self, CInstance* other, const kxl::Value& id) {
    uint32_t kind = id.Kind();
    if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64) return -1;
    // A plain id passes the three tests below, so the ids every widget step asks about skip them.
    if (!VyrUI_PlainId(id) && (kxl::Lt(id, 100000) || kxl::Gt(id, 2147483647) || !kxl::Eq(std::trunc(id.Real()), id)))
        return -1;
    kxl::Value object = ObjectOf(self, other, id);
    if (object.Kind() == VALUE_UNDEFINED) return -1; // no live instance has the id
    return VyrUI_ToolkitObject(object);
}

bool VyrUI_WidgetExists(CInstance* self, CInstance* other, const kxl::Value& id) {
    return kxl::Ge(VyrUI_WidgetObject(self, other, id), 0);
}

bool VyrUI_InstanceOf(CInstance* self, CInstance* other, const kxl::Value& id, int32_t object) {
    return kxl::Eq(VyrUI_WidgetObject(self, other, id), object);
}

kxl::Value VyrUI_ContainerList(CInstance* self, CInstance* other, const kxl::Value& container) {
    if (kxl::Lt(container, 0)) return kxl::Global(KXL_GLOBAL(VYRUI_BACK_COMPONENT_LIST));
    kxl::Value kind = VyrUI_WidgetObject(self, other, container);
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_window)) || kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_frame)))
        return kxl::Get(self, other, container, KXL_INSTANCE(component_list));
    return -1;
}

void VyrUI_ListInsertByDepth(CInstance* self, CInstance* other, const kxl::Value& list, const kxl::Value& id) {
    kxl::Value z = kxl::Get(self, other, id, KXL_INSTANCE(zorder));
    kxl::Value i = 0;
    while (kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list))) {
        kxl::Value entry = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
        if (kxl::Lt(kxl::Get(self, other, entry, KXL_INSTANCE(zorder)), z)) break;
        i += 1;
    }
    kxl::Call(self, other, KXL_BUILTIN(ds_list_insert), list, i, id);
}

void VyrUI_ListRemove(CInstance* self, CInstance* other, const kxl::Value& list, const kxl::Value& id) {
    kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), list, kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), list, id));
}

kxl::Value VyrUI_WidgetCreate(CInstance* self, CInstance* other, int32_t object, const kxl::Value& container,
                              const char* script) {
    if (kxl::Lt(VyrUI_ContainerList(self, other, container), 0)) {
        Refuse(self, other, script, "the container is no window or frame");
        return -1;
    }
    kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(instance_create), 0, 0, object);
    kxl::Set(self, other, w, KXL_INSTANCE(frame), container);
    return w;
}

void VyrUI_WidgetAttach(CInstance* self, CInstance* other, const kxl::Value& id) {
    kxl::Value c = kxl::Get(self, other, id, KXL_INSTANCE(frame));
    kxl::Value list = VyrUI_ContainerList(self, other, c);
    if (kxl::Ge(list, 0)) VyrUI_ListInsertByDepth(self, other, list, id);
    kxl::Script(self, other, kxl_Script___VyrUI_redraw, c);
}

void VyrUI_WidgetDestroy(CInstance* self, CInstance* other, const kxl::Value& id) {
    if (!VyrUI_WidgetExists(self, other, id)) return;
    kxl::Value c = kxl::Get(self, other, id, KXL_INSTANCE(frame));
    kxl::Value list = VyrUI_ContainerList(self, other, c);
    if (kxl::Ge(list, 0)) VyrUI_ListRemove(self, other, list, id);
    VyrUI_WidgetReleaseClaims(self, other, id);
    KXL_WITH(id) {
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) kxl::Script(self, other, kxl_Script___VyrUI_redraw, c);
        kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
    }
}

void VyrUI_DestroyContents(CInstance* self, CInstance* other, const kxl::Value& container) {
    // Everything below the container, gathered first (a frame's list goes with the frame) through a list used as
    // a stack: no native recursion, and an instance met twice is taken once.
    kxl::Value found = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Value pending = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Call(self, other, KXL_BUILTIN(ds_list_add), pending, container);
    while (kxl::Gt(kxl::Call(self, other, KXL_BUILTIN(ds_list_size), pending), 0)) {
        kxl::Value last = kxl::Call(self, other, KXL_BUILTIN(ds_list_size), pending) - 1;
        kxl::Value c = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), pending, last);
        kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), pending, last);
        kxl::Value list = kxl::Get(self, other, c, KXL_INSTANCE(component_list));
        for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1) {
            kxl::Value child = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i);
            if (!VyrUI_WidgetExists(self, other, child) || kxl::Eq(child, container) ||
                kxl::Ge(kxl::Call(self, other, KXL_BUILTIN(ds_list_find_index), found, child), 0))
                continue;
            kxl::Call(self, other, KXL_BUILTIN(ds_list_add), found, child);
            if (VyrUI_InstanceOf(self, other, child, KXL_OBJECT(obj_VyrUI_frame)))
                kxl::Call(self, other, KXL_BUILTIN(ds_list_add), pending, child);
        }
    }
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), pending);
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), found)); i += 1) {
        kxl::Value child = kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), found, i);
        if (!VyrUI_WidgetExists(self, other, child)) continue; // ended with another's destroy event
        VyrUI_WidgetReleaseClaims(self, other, child);
        KXL_WITH(child) { kxl::Call(self, other, KXL_BUILTIN(instance_destroy)); }
    }
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), found);
}

// The field already holds exactly this value (the same number, or a string of the same text): storing it again
// changes nothing on screen, so the container is not drawn again for it. Anything else counts as a change.
static bool Unchanged(const kxl::Value& held, const kxl::Value& v) {
    if (held.Kind() != v.Kind()) return false;
    if (v.Kind() == VALUE_REAL) return held.Real() == v.Real() && std::signbit(held.Real()) == std::signbit(v.Real());
    if (v.Kind() == VALUE_STRING) return std::strcmp(held.Text(), v.Text()) == 0;
    return false;
}

// Stores the value in a live widget and redraws its container when shown, unless the field holds it already.
static void SetField(CInstance* self, CInstance* other, const kxl::Value& id, int32_t slot,
                     const kxl::Value& v) {
    if (!VyrUI_WidgetExists(self, other, id)) return;
    KXL_WITH(id) {
        if (Unchanged(kxl::Value(kxl::Var(self, slot)), v)) continue;
        kxl::Var(self, slot) = v;
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
    }
}

void VyrUI_WidgetSet(CInstance* self, CInstance* other, const kxl::Value& id, int32_t object, int32_t slot,
                     const kxl::Value& v) {
    if (VyrUI_InstanceOf(self, other, id, object)) SetField(self, other, id, slot, v);
}

void VyrUI_WidgetSet2(CInstance* self, CInstance* other, const kxl::Value& id, int32_t slot1, const kxl::Value& v1,
                      int32_t slot2, const kxl::Value& v2) {
    if (!VyrUI_WidgetExists(self, other, id)) return;
    KXL_WITH(id) {
        if (Unchanged(kxl::Value(kxl::Var(self, slot1)), v1) && Unchanged(kxl::Value(kxl::Var(self, slot2)), v2)) continue;
        kxl::Var(self, slot1) = v1;
        kxl::Var(self, slot2) = v2;
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
    }
}

void VyrUI_WidgetSetSize(CInstance* self, CInstance* other, const kxl::Value& id, int32_t slot, const kxl::Value& v) {
    if (!VyrUI_WidgetExists(self, other, id)) return;
    SetField(self, other, id, slot, kxl::Call(self, other, KXL_BUILTIN(max), 1, v));
}

kxl::Value VyrUI_WidgetGet(CInstance* self, CInstance* other, const kxl::Value& id, int32_t slot) {
    if (!VyrUI_WidgetExists(self, other, id)) return 0;
    return kxl::Get(self, other, id, slot);
}

QNValue* VyrUI_WidgetGetter(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args,
                            int32_t object, int32_t slot) {
    if (!VyrUI_InstanceOf(self, other, kxl::Arg(argc, args, 0), object)) return result;
    return kxl::Return(result, VyrUI_WidgetGet(self, other, kxl::Arg(argc, args, 0), slot));
}

void VyrUI_WidgetSetVisible(CInstance* self, CInstance* other, const kxl::Value& id, const kxl::Value& visible) {
    if (!VyrUI_WidgetExists(self, other, id)) return;
    KXL_WITH(id) {
        kxl::Var(self, KXL_INSTANCE(vis)) = visible;
        VyrUI_WidgetRedraw(self, other);
    }
    if (!kxl::Truth(visible)) VyrUI_CaptureRelease(self, other, id);
}

void VyrUI_WidgetSetEnabled(CInstance* self, CInstance* other, const kxl::Value& id, const kxl::Value& enabled) {
    if (!VyrUI_WidgetExists(self, other, id)) return;
    KXL_WITH(id) {
        kxl::Var(self, KXL_INSTANCE(enabled)) = enabled;
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
    }
    if (!kxl::Truth(enabled)) VyrUI_CaptureRelease(self, other, id);
}

bool VyrUI_WidgetMovesTo(CInstance* self, CInstance* other, const kxl::Value& id, const kxl::Value& container) {
    return VyrUI_WidgetExists(self, other, id) && !kxl::Eq(container, kxl::Get(self, other, id, KXL_INSTANCE(frame))) &&
           kxl::Ge(VyrUI_ContainerList(self, other, container), 0);
}

void VyrUI_WidgetSetFrame(CInstance* self, CInstance* other, const kxl::Value& id, const kxl::Value& container,
                          const char* script) {
    if (!VyrUI_WidgetExists(self, other, id)) return;
    kxl::Value old = kxl::Get(self, other, id, KXL_INSTANCE(frame));
    if (kxl::Eq(container, old)) return;
    kxl::Value list = VyrUI_ContainerList(self, other, container);
    if (kxl::Lt(list, 0)) {
        Refuse(self, other, script, "the container is no window or frame");
        return;
    }
    VyrUI_CaptureRelease(self, other, id);
    kxl::Value oldList = VyrUI_ContainerList(self, other, old);
    if (kxl::Ge(oldList, 0)) VyrUI_ListRemove(self, other, oldList, id);
    VyrUI_ListInsertByDepth(self, other, list, id);
    kxl::Set(self, other, id, KXL_INSTANCE(frame), container);
    kxl::Script(self, other, kxl_Script___VyrUI_redraw, container);
    kxl::Script(self, other, kxl_Script___VyrUI_redraw, old);
}

void VyrUI_WidgetSetDepth(CInstance* self, CInstance* other, const kxl::Value& id, const kxl::Value& depth,
                          const char* script) {
    if (!VyrUI_WidgetExists(self, other, id)) return;
    kxl::Value list = VyrUI_ContainerList(self, other, kxl::Get(self, other, id, KXL_INSTANCE(frame)));
    if (kxl::Lt(list, 0)) {
        Refuse(self, other, script, "the widget's container is no window or frame");
        return;
    }
    KXL_WITH(id) {
        kxl::Var(self, KXL_INSTANCE(zorder)) = depth;
        kxl::Value me = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
        VyrUI_ListRemove(self, other, list, me);
        VyrUI_ListInsertByDepth(self, other, list, me);
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
    }
}

// A capture whose holder has ended (destroyed with its frame or window, or at the end of the room) is given up
// here, so that no widget and not the editor waits for it.
bool VyrUI_CaptureFree(CInstance* self, CInstance* other) {
    kxl::Ref cur = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    if (kxl::Lt(cur, 0)) return true;
    if (VyrUI_WidgetExists(self, other, cur)) return false;
    cur = kxl::Value(-1);
    return true;
}

bool VyrUI_CaptureFreeOrOwn(CInstance* self, CInstance* other, const kxl::Value& id) {
    return kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), id) || VyrUI_CaptureFree(self, other);
}

void VyrUI_CaptureRelease(CInstance* self, CInstance* other, const kxl::Value& id) {
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), id))
        kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
}

void VyrUI_WidgetReleaseClaims(CInstance* self, CInstance* other, const kxl::Value& id) {
    VyrUI_CaptureRelease(self, other, id);
    LeftByStep().erase((int32_t)id.Real());
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)), id)) kxl::Global(KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER)) = -1;
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER)), id)) kxl::Global(KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER)) = -1;
}

bool VyrUI_WidgetContainerShown(CInstance* self, CInstance* other, VyrUI_ContainerSeen* seen) {
    kxl::Value f = kxl::Var(self, KXL_INSTANCE(frame));
    if (kxl::Lt(f, 0)) return true;
    // A frame on the root is shown when every frame of its chain is: the chain read once serves the hover test too.
    if (seen && VyrUI_FrameChainRead(self, other, f, seen)) {
        for (int n = 0; n < seen->count; n++)
            if (!kxl::Truth(seen->links[n].vis)) return false;
        return true;
    }
    kxl::Value kind = seen && seen->read ? seen->kind : VyrUI_WidgetObject(self, other, f);
    if (seen) {
        seen->read = true;
        seen->kind = kind;
    }
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_window))) return !kxl::Truth(kxl::Get(self, other, f, KXL_INSTANCE(closed)));
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_frame))) return VyrUI_FrameShown(self, other, f);
    return true;
}

bool VyrUI_WidgetBlocked(CInstance* self, CInstance* other, bool menuBlocks) {
    if (kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG)))) return true;
    if (VyrUI_WindowButtonHeld(self, other, -1)) return true;
    if (menuBlocks && kxl::Ge(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0)) return true;
    kxl::Value focused = kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_FOCUSED));
    return kxl::Ge(focused, 0) && kxl::Ne(focused, kxl::Var(self, KXL_INSTANCE(frame)));
}

bool VyrUI_MouseIn(CInstance* self, CInstance* other, const kxl::Value& x, const kxl::Value& y, const kxl::Value& w,
                   const kxl::Value& h) {
    return VyrUI_PointIn(kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)), kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y)),
                         x, y, w, h);
}

// The inner rectangle of a window holds the mouse.
static bool MouseInWindow(CInstance* self, CInstance* other, const kxl::Value& window) {
    return VyrUI_MouseIn(self, other, kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_x1, window),
                         kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_y1, window),
                         kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_width, window),
                         kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_height, window));
}

bool VyrUI_WidgetHit(CInstance* self, CInstance* other, const kxl::Value& w, const kxl::Value& h, kxl::Value* ax,
                     kxl::Value* ay, bool* reached, const VyrUI_ContainerSeen* seen) {
    bool through = false;
    if (!reached) reached = &through;
    *reached = false;
    kxl::Value f = kxl::Var(self, KXL_INSTANCE(frame));
    kxl::Value dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
    *ax = dx;
    *ay = dy;
    kxl::Value over = kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER));
    if (kxl::Lt(f, 0)) return (*reached = kxl::Lt(over, 0)) && VyrUI_MouseIn(self, other, dx, dy, w, h);
    kxl::Value kind = seen && seen->read ? seen->kind : VyrUI_WidgetObject(self, other, f);
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_window))) {
        *ax = kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_x1, f) + dx;
        *ay = kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_y1, f) + dy;
        return (*reached = kxl::Eq(over, f) && MouseInWindow(self, other, f)) && VyrUI_MouseIn(self, other, *ax, *ay, w, h);
    }
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_frame))) {
        kxl::Value fx, fy, mouse[2];
        bool in = false, mouseRead = false;
        if (!VyrUI_FrameReach(self, other, f, over, &in, &fx, &fy, mouse, &mouseRead, seen)) { // not on the root: walked here
            kxl::Value window = VyrUI_FrameWindow(self, other, f);
            if (kxl::Ne(over, window)) return false;
            if (kxl::Ge(window, 0) && !MouseInWindow(self, other, window)) return false;
            in = VyrUI_FrameMouseOver(self, other, f, &fx, &fy);
        }
        if (!in) return false;
        *reached = true;
        *ax = fx + dx;
        *ay = fy + dy;
        // The pointer does not move within the step: as the frame's reach read it, it still is.
        if (mouseRead) return VyrUI_PointIn(mouse[0], mouse[1], *ax, *ay, w, h);
        return VyrUI_MouseIn(self, other, *ax, *ay, w, h);
    }
    return false;
}

void VyrUI_WidgetRedraw(CInstance* self, CInstance* other) {
    kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Var(self, KXL_INSTANCE(frame)));
}

void VyrUI_RunCallback(CInstance* self, CInstance* other, const kxl::Value& script, const kxl::Value& target) {
    KXL_WITH(target) {
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), script)))
            kxl::Script(self, other, kxl::TargetOf(script));
    }
}

void VyrUI_RunWidgetCallback(CInstance* self, CInstance* other, int32_t scriptSlot, int32_t targetSlot) {
    kxl::Value widget = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    KXL_WITH(kxl::Var(self, targetSlot)) {
        kxl::Value script = kxl::Get(self, other, widget, scriptSlot);
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), script)))
            kxl::Script(self, other, kxl::TargetOf(script));
    }
}

// ---- the toolkit at rest ----

// The globals the widgets' steps read and write besides their own fields: the claims, the window and menu state,
// the root's size. (At namespace scope: the name markers link only from there.)
constexpr int kRestGlobalCount = 14;
static void RestGlobals(int32_t slots[kRestGlobalCount]) {
    const int32_t all[kRestGlobalCount] = {
        KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR), KXL_GLOBAL(VYRUI_INPUTBOX_MOUSE_OVER), KXL_GLOBAL(VYRUI_TREEVIEW_MOUSE_OVER),
        KXL_GLOBAL(VYRUI_MENU_OPEN),              KXL_GLOBAL(VYRUI_MENU_MOUSE_OVER),     KXL_GLOBAL(VYRUI_MENU_CAN_CLOSE),
        KXL_GLOBAL(VYRUI_WINDOW_FOCUSED),         KXL_GLOBAL(VYRUI_WINDOW_DRAG),         KXL_GLOBAL(VYRUI_WINDOW_SELECTED),
        KXL_GLOBAL(VYRUI_WINDOW_MOUSE_OVER),      KXL_GLOBAL(VYRUI_BUTTON_SELECTED),     KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE),
        KXL_GLOBAL(VYRUI_ROOT_WIDTH),             KXL_GLOBAL(VYRUI_ROOT_HEIGHT),
    };
    std::memcpy(slots, all, sizeof all);
}

namespace {

// What a begin step saw, for the next one to compare with.
struct RestSeen {
    bool held = false; // a begin step has seen the state below, every global of it a number
    uint64_t changes = 0;
    double mouseX = 0, mouseY = 0, instances = 0, epsilon = 0;
    double globals[kRestGlobalCount] = {};
};

uint64_t g_changes = 0;     // changes counted since the program started
uint64_t g_restChanges = 0; // the count when this step was found at rest
bool g_rest = false;
RestSeen g_restSeen;

// A number, as the comparisons see it; false for anything else (a string or an array is never taken as unchanged).
bool Number(const kxl::Value& v, double* d) {
    uint32_t kind = v.Kind();
    if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64) return false;
    *d = v.Real();
    return true;
}

// The same number, bit for bit (so -0 and 0, or two NaNs of different payloads, count as changed).
bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
} // namespace

static int32_t IdOf(CInstance* self) { return (int32_t)kxl::Builtin(self, KXL_BUILTIN_VAR(id)).Real(); }

void VyrUI_Touch() { ++g_changes; }

void VyrUI_RestStop() {
    g_rest = false;
    g_restSeen.held = false;
    LeftByStep().clear();
}

bool VyrUI_AtRest() { return g_rest && g_changes == g_restChanges; }

// The stamp of a widget's fields, its countdown field (if any) counted as 0.
static uint64_t StampOf(CInstance* self, int32_t countdown) {
    if (countdown < 0) return kxl::VariablesStamp(self);
    kxl::Ref field = kxl::Var(self, countdown);
    kxl::Value kept = field;
    field = kxl::Value(0);
    uint64_t stamp = kxl::VariablesStamp(self);
    field = kept;
    return stamp;
}

VyrUI_RestWatch::VyrUI_RestWatch(CInstance* self, int32_t countdown) : m_self(self), m_countdown(countdown), m_rest(false) {
    if (!VyrUI_AtRest()) return;
    auto it = LeftByStep().find(IdOf(self));
    if (it != LeftByStep().end() && it->second == StampOf(self, countdown)) {
        m_rest = true;
        return;
    }
    VyrUI_Touch(); // written since: a change, for this widget and the ones after it
}

VyrUI_RestWatch::~VyrUI_RestWatch() {
    // A step that rested wrote nothing: what it found is what it leaves.
    if (m_rest) return;
    // Widgets that end without releasing their claims leave their stamps behind: past a bound (far more widgets than
    // a window shows) the stamps start again, which costs the widgets one step that does not rest.
    constexpr size_t kMostStamps = 65536;
    if (LeftByStep().size() >= kMostStamps) LeftByStep().clear();
    LeftByStep()[IdOf(m_self)] = StampOf(m_self, m_countdown);
}

void VyrUI_RestBegin(CInstance* self, CInstance* other) {
    RestSeen now;
    now.held = true;
    now.changes = g_changes;
    int32_t slots[kRestGlobalCount];
    RestGlobals(slots);
    for (int i = 0; i < kRestGlobalCount && now.held; i++) now.held = Number(kxl::Global(slots[i]), &now.globals[i]);
    now.held = now.held && Number(kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)), &now.mouseX) &&
               Number(kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y)), &now.mouseY) &&
               Number(kxl::Builtin(self, KXL_BUILTIN_VAR(instance_count)), &now.instances);
    now.epsilon = *kxl::mathEpsilon;
    // No key down, pressed or released (vk_anykey), no button (mb_any), no wheel; no capture held, no window
    // dragged, no menu open.
    auto quiet = [&] {
        return !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check), 1)) &&
               !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_pressed), 1)) &&
               !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_released), 1)) &&
               !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), -1)) &&
               !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), -1)) &&
               !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_released), -1)) &&
               !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_wheel_up))) &&
               !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_wheel_down))) &&
               kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)), 0) &&
               !kxl::Truth(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_DRAG))) && kxl::Lt(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)), 0);
    };
    auto same = [&] {
        const RestSeen& was = g_restSeen;
        if (!was.held || !now.held || was.changes != now.changes) return false;
        if (!Same(was.mouseX, now.mouseX) || !Same(was.mouseY, now.mouseY) || !Same(was.instances, now.instances) ||
            !Same(was.epsilon, now.epsilon))
            return false;
        for (int i = 0; i < kRestGlobalCount; i++)
            if (!Same(was.globals[i], now.globals[i])) return false;
        return true;
    };
    g_rest = same() && quiet();
    g_restChanges = g_changes;
    g_restSeen = now;
}
