// The radio box: its defaults, its step (looks, and a click on an unchecked box makes it its group's checked one)
// and its drawing.
#include "../../scripts/VyrUI/VyrUI_box.h"

KXL_EVENT(obj_VyrUI_radiobox, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(sprite)) = KXL_SPRITE(spr_VyrUI_radiobox);
    kxl::Var(self, KXL_INSTANCE(ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(group)) = 0;
    kxl::Var(self, KXL_INSTANCE(checked)) = 0;
    kxl::Var(self, KXL_INSTANCE(enabled)) = 1;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
}

KXL_EVENT(obj_VyrUI_radiobox, Step, 0) {
    VyrUI_RestWatch rest(self);
    if (rest.AtRest()) return; // nothing to hover, press or release
    frame.Line(1);
    if (!VyrUI_BoxStep(self, other)) return;
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(checked)))) return;
    frame.Line(30);
    VyrUI_RadioUncheckGroup(self, other, kxl::Var(self, KXL_INSTANCE(group)), false);
    kxl::Var(self, KXL_INSTANCE(checked)) = 1;
    VyrUI_WidgetRedraw(self, other);
}

// User event 0: the box in its look, the checked look over it while checked.
KXL_EVENT(obj_VyrUI_radiobox, Other, 10) {
    frame.Line(1);
    VyrUI_BoxDraw(self, other);
}
