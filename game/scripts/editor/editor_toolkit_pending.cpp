// Scripts of the toolkit and of the editor's interface that the editor calls but that are not built yet. Each
// stand-in is a weak definition with the result the real script gives when the widget it names does not exist
// (getters 0, setters nothing; editor_ui_init builds no interface; editor_load opens nothing). A real script,
// written with KXL_SCRIPT in its own unit, is a strong definition and replaces its stand-in with no change here;
// its stand-in is then deleted from this file.
#include "editor_scripts.h"

#define EDITOR_PENDING(name)                                                                                     \
    __attribute__((weak)) QNValue* kxl_Script_##name(CInstance* self, CInstance* other, QNValue* result, int argc, \
                                                     QNValue** args)

EDITOR_PENDING(editor_ui_init) { return kxl::Return(result, 0); }
EDITOR_PENDING(editor_load) { return kxl::Return(result, 0); }
EDITOR_PENDING(VyrUI_label_set_text) { return kxl::Return(result, 0); }
EDITOR_PENDING(VyrUI_slider_set_value) { return kxl::Return(result, 0); }
EDITOR_PENDING(VyrUI_menustrip_get_height) { return kxl::Return(result, 0); }
EDITOR_PENDING(VyrUI_panel_get_height) { return kxl::Return(result, 0); }
EDITOR_PENDING(VyrUI_panel_get_width) { return kxl::Return(result, 0); }
EDITOR_PENDING(VyrUI_panel_get_x) { return kxl::Return(result, 0); }

// VyrUI_checkbox_is_checked(box): its `checked`, 0 when no such check box exists.
EDITOR_PENDING(VyrUI_checkbox_is_checked) {
    kxl::Value box = kxl::Arg(argc, args, 0);
    if (box.Kind() != VALUE_REAL || !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(instance_exists), box)))
        return kxl::Return(result, 0);
    return kxl::Return(result, kxl::Get(self, other, kxl::TargetOf(box), KXL_INSTANCE(checked)));
}

// VyrUI_pir(px, py, x, y, w, h): the point lies in the rectangle (left and top edges inside).
EDITOR_PENDING(VyrUI_pir) {
    kxl::Value px = kxl::Arg(argc, args, 0), py = kxl::Arg(argc, args, 1), x = kxl::Arg(argc, args, 2);
    kxl::Value y = kxl::Arg(argc, args, 3), w = kxl::Arg(argc, args, 4), h = kxl::Arg(argc, args, 5);
    return kxl::Return(result, kxl::Ge(px, x) && kxl::Ge(py, y) && kxl::Lt(px, x + w) && kxl::Lt(py, y + h) ? 1 : 0);
}

// VyrUI_rir(x1, y1, w1, h1, x2, y2, w2, h2): the two rectangles share a pixel.
EDITOR_PENDING(VyrUI_rir) {
    kxl::Value x1 = kxl::Arg(argc, args, 0), y1 = kxl::Arg(argc, args, 1), w1 = kxl::Arg(argc, args, 2);
    kxl::Value h1 = kxl::Arg(argc, args, 3), x2 = kxl::Arg(argc, args, 4), y2 = kxl::Arg(argc, args, 5);
    kxl::Value w2 = kxl::Arg(argc, args, 6), h2 = kxl::Arg(argc, args, 7);
    return kxl::Return(result, kxl::Ge(x1 + w1 - 1, x2) && kxl::Ge(y1 + h1 - 1, y2) && kxl::Lt(x1, x2 + w2) &&
                                       kxl::Lt(y1, y2 + h2) ? 1 : 0);
}
