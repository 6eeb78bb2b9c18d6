// The window caption: the image's file name (or "Untitled"), "*" while it has unsaved changes, the program's name
// and version.
#include "../Scripts.h"

KXL_SCRIPT(editor_set_caption) {
    frame.Line(1);
    kxl::Value name = "Untitled";                                                       // var name = "Untitled";
    frame.Line(2);
    if (kxl::Ne(kxl::Global(KXL_GLOBAL(__T_FILENAME)), ""))                             // if (__T_FILENAME != "")
        name = kxl::Call(self, other, KXL_BUILTIN(filename_name), kxl::Global(KXL_GLOBAL(__T_FILENAME)));
    frame.Line(3);
    if (kxl::Truth(kxl::Global(KXL_GLOBAL(__T_MODIFIED)))) name = name + kxl::Value("*");           // if (__T_MODIFIED) name += "*";
    frame.Line(4);
    kxl::Call(self, other, KXL_BUILTIN(window_set_caption), name + kxl::Value(" - Tessara ") + kxl::Global(KXL_GLOBAL(__T_VERSION)));
    return result;
}
