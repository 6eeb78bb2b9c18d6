// Panels: a rectangle painted with a nine-slice skin on which other widgets are grouped (they are its siblings in
// the container, drawn above it when they come later in the list). A panel takes no input.
#include "VyrUI_widget.h"

// The guard of every script that takes a panel: the id names a live one, never another kind of widget.
static bool IsPanel(CInstance* self, CInstance* other, const kxl::Value& w) {
    // Scripts that call a helper taking no object use this guard. The others pass obj_VyrUI_panel
    // on with the id.
    return VyrUI_InstanceOf(self, other, w, KXL_OBJECT(obj_VyrUI_panel));
}

// VyrUI_panel_create(container, x, y, width, height): sizes below 1 are raised to 1.
KXL_SCRIPT(VyrUI_panel_create) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value p = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_panel), kxl::Arg(argc, args, 0), "VyrUI_panel_create");
    // Creation failed, so no size is written and nothing is attached. The caller gets -1 whatever
    // the negative value was.
    if (kxl::Lt(p, 0)) return kxl::Return(result, -1);
    frame.Line(2);
    KXL_WITH(p) {
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        // A width of 0, -5 or 0.5 becomes 1, while 40 stays 40, so a new panel has no empty or
        // negative side. This bound belongs to creation; later changes go through
        // VyrUI_WidgetSetSize.
        kxl::Var(self, KXL_INSTANCE(width)) = kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 3));
        kxl::Var(self, KXL_INSTANCE(height)) = kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 4));
    }
    // Attached only after position and bounded size are set, so the container does not receive a
    // half-filled panel.
    VyrUI_WidgetAttach(self, other, p);
    return kxl::Return(result, p);
}

KXL_SCRIPT(VyrUI_panel_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // Only the panel's own id is passed on. Widgets grouped on it are siblings, so a caller who
    // wants them gone must destroy them as well.
    if (IsPanel(self, other, w)) VyrUI_WidgetDestroy(self, other, w);
    return result;
}
KXL_SCRIPT(VyrUI_panel_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // This changes the panel's dx alone. Widgets laid out on it have their own positions and must
    // be moved separately.
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_panel), KXL_INSTANCE(dx), kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_panel_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_panel), KXL_INSTANCE(dy), kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_panel_set_width) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // VyrUI_WidgetSetSize is told which field to change but not which kind of widget to expect,
    // hence the guard here.
    if (IsPanel(self, other, w)) VyrUI_WidgetSetSize(self, other, w, KXL_INSTANCE(width), kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_panel_set_height) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsPanel(self, other, w)) VyrUI_WidgetSetSize(self, other, w, KXL_INSTANCE(height), kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_panel_set_sprite) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // Replaces the nine-slice skin; the panel's width and height are not passed and are separate
    // properties.
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_panel), KXL_INSTANCE(sprite_panel),
                    kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_panel_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    // The string names this script, so change both together.
    if (IsPanel(self, other, w)) VyrUI_WidgetSetFrame(self, other, w, kxl::Arg(argc, args, 1), "VyrUI_panel_set_frame");
    return result;
}
KXL_SCRIPT(VyrUI_panel_set_visible) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsPanel(self, other, w)) VyrUI_WidgetSetVisible(self, other, w, kxl::Arg(argc, args, 1));
    return result;
}
// Re-sorted by its new depth; the container is invalidated even for a hidden panel.
KXL_SCRIPT(VyrUI_panel_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value p = kxl::Arg(argc, args, 0);
    if (!IsPanel(self, other, p)) return result;
    // The helper does the depth change itself; what follows only adds the hidden-panel case.
    VyrUI_WidgetSetDepth(self, other, p, kxl::Arg(argc, args, 1), "VyrUI_panel_set_depth");
    // The id is checked again after the helper has run, before vis and frame are read from it. For
    // a visible panel the condition is false and no extra redraw is requested here; for a hidden
    // one the redraw goes to the container held in its frame field.
    if (IsPanel(self, other, p) && !kxl::Truth(kxl::Get(self, other, p, KXL_INSTANCE(vis))))
        kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Get(self, other, p, KXL_INSTANCE(frame)));
    return result;
}

// The getters: one field of the panel, 0 when it does not exist.
KXL_SCRIPT(VyrUI_panel_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_panel), KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_panel_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_panel), KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_panel_get_width) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_panel),
                              KXL_INSTANCE(width));
}
KXL_SCRIPT(VyrUI_panel_get_height) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_panel),
                              KXL_INSTANCE(height));
}
KXL_SCRIPT(VyrUI_panel_get_sprite) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_panel),
                              KXL_INSTANCE(sprite_panel));
}
KXL_SCRIPT(VyrUI_panel_get_frame) {
    // The container's id, the same field VyrUI_panel_set_depth uses to request its redraw.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_panel),
                              KXL_INSTANCE(frame));
}
KXL_SCRIPT(VyrUI_panel_get_depth) {
    // Depth is read from zorder; there is no separate depth field in these scripts.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_panel),
                              KXL_INSTANCE(zorder));
}
KXL_SCRIPT(VyrUI_panel_is_visible) {
    // Returns the panel's own vis flag, the one VyrUI_panel_set_depth tests. The container's state
    // is not consulted here.
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_panel),
                              KXL_INSTANCE(vis));
}
