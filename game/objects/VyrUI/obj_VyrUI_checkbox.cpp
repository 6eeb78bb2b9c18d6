// The check box: its defaults, its step (looks, and a click toggles the value and runs the callback) and its
// drawing.
#include "../../scripts/VyrUI/VyrUI_box.h"

KXL_EVENT(obj_VyrUI_checkbox, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(sprite)) = KXL_SPRITE(spr_VyrUI_checkbox);
    kxl::Var(self, KXL_INSTANCE(ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(checked)) = 0;
    kxl::Var(self, KXL_INSTANCE(enabled)) = 1;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(on_checked)) = -1;
    kxl::Var(self, KXL_INSTANCE(on_checked_obj)) = -1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
}

KXL_EVENT(obj_VyrUI_checkbox, Step, 0) {
    VyrUI_RestWatch rest(self);
    if (rest.AtRest()) return; // nothing to hover, press or release
    frame.Line(1);
    if (!VyrUI_BoxStep(self, other)) return;
    frame.Line(30);
    kxl::Ref checked = kxl::Var(self, KXL_INSTANCE(checked));
    checked = kxl::Value(kxl::Truth(checked) ? 0.0 : 1.0);
    VyrUI_RunWidgetCallback(self, other, KXL_INSTANCE(on_checked), KXL_INSTANCE(on_checked_obj));
    VyrUI_WidgetRedraw(self, other);
}

// User event 0: the box in its look, the tick of that look over it while checked.
KXL_EVENT(obj_VyrUI_checkbox, Other, 10) {
    frame.Line(1);
    VyrUI_BoxDraw(self, other);
}
