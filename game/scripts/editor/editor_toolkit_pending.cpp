// Scripts of the toolkit and of the editor's interface that the editor calls but that are not built yet. Each
// stand-in is a weak definition with the result the real script gives when the widget it names does not exist
// (getters 0, setters nothing; editor_ui_init builds no interface; editor_load opens nothing). A real script,
// written with KXL_SCRIPT in its own unit, is a strong definition and replaces its stand-in with no change here;
// its stand-in is then deleted from this file.
#include "../Scripts.h"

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

