// The frame: an invisible clipping container whose children draw into its own surface.
#include "../../scripts/VyrUI/VyrUI_widget.h"

// Keeps a picture of its children in a surface and redraws them only when that surface is missing,
// has the wrong size or `surf_update` is set; otherwise user event 0 just draws the kept picture
// again. Children are the instances in `component_list`, and they draw through their own user
// event 0 with positions relative to the frame's corner. The frame owns both the surface and the
// list, and Destroy frees them.
KXL_EVENT(obj_VyrUI_frame, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(width)) = 320;
    kxl::Var(self, KXL_INSTANCE(height)) = 320;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(surf)) = -1;
    kxl::Var(self, KXL_INSTANCE(surf_update)) = 0;
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(component_list)) = kxl::Call(self, other, KXL_BUILTIN(ds_list_create));
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
}

// Frees the surface and the list; the children are not destroyed here.
KXL_EVENT(obj_VyrUI_frame, Destroy, 0) {
    frame.Line(1);
    // `surf` is -1 until the first drawing, and a surface can also be lost while the program runs,
    // so it is checked before it is freed.
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Var(self, KXL_INSTANCE(surf)))))
        kxl::Call(self, other, KXL_BUILTIN(surface_free), kxl::Var(self, KXL_INSTANCE(surf)));
    frame.Line(3);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_destroy), kxl::Var(self, KXL_INSTANCE(component_list)));
}

// Room end.
KXL_EVENT(obj_VyrUI_frame, Other, 5) {
    frame.Line(1);
    // Destroying the instance runs the Destroy event, which frees the surface and the list.
    kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
}

// User event 0: renders the frame into the current target (its container's surface). A frame narrower or lower
// than one pixel, or larger than a surface can be, is not drawn and asks for no surface.
KXL_EVENT(obj_VyrUI_frame, Other, 10) {
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    kxl::Ref width = kxl::Var(self, KXL_INSTANCE(width)), height = kxl::Var(self, KXL_INSTANCE(height));
    if (kxl::Lt(width, 1) || kxl::Lt(height, 1) || !kxl::Le(width, kVyrUISurfaceLargest) || !kxl::Le(height, kVyrUISurfaceLargest))
        return;
    frame.Line(2);
    kxl::Ref surf = kxl::Var(self, KXL_INSTANCE(surf));
    bool render = true;
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), surf))) {
        render = kxl::Ne(width, kxl::Call(self, other, KXL_BUILTIN(surface_get_width), surf)) ||
                 kxl::Ne(height, kxl::Call(self, other, KXL_BUILTIN(surface_get_height), surf)) ||
                 kxl::Truth(kxl::Var(self, KXL_INSTANCE(surf_update)));
        // Cleared before the children draw, so a request set while they are drawing stays for the
        // next time.
        if (render) kxl::Var(self, KXL_INSTANCE(surf_update)) = 0;
    }
    frame.Line(10);
    if (render) {
        if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), surf)))
            surf = kxl::Call(self, other, KXL_BUILTIN(surface_create), width, height);
        else if (kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(surface_get_width), surf), width) ||
                 kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(surface_get_height), surf), height))
            kxl::Call(self, other, KXL_BUILTIN(surface_resize), surf, width, height);
        frame.Line(15);
        kxl::Call(self, other, KXL_BUILTIN(surface_set_target), surf);
        // Clears to full transparency, so what lies behind the frame shows wherever no child
        // draws.
        kxl::Call(self, other, KXL_BUILTIN(draw_clear_alpha), 0xFFFFFF, 0);
        frame.Line(17);
        kxl::Value list = kxl::Var(self, KXL_INSTANCE(component_list));
        // Later entries draw over earlier ones, so the list's order is the stacking order.
        for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1) {
            KXL_WITH(kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i)) {
                kxl::Call(self, other, KXL_BUILTIN(event_user), 0);
            }
        }
        frame.Line(21);
        // Must come before the draw_surface below: the frame's own surface has to stop being the
        // target before it is drawn into the container's.
        kxl::Call(self, other, KXL_BUILTIN(surface_reset_target));
    }
    frame.Line(23);
    kxl::Call(self, other, KXL_BUILTIN(draw_surface), surf, kxl::Var(self, KXL_INSTANCE(dx)), kxl::Var(self, KXL_INSTANCE(dy)));
}
