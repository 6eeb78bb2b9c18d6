// Canvas coordinates: the image pixel under the pointer, wrapped into the image (local) or counted across the
// copies of the tiling preview (global).
#include "../Scripts.h"

KXL_SCRIPT(editor_get_pixel_x) {
    frame.Line(1);
    // return floor((window_mouse_get_x() - __T_IMAGE_X) / __T_IMAGE_ZOOM) mod __T_IMAGE_WIDTH;
    kxl::Value p = kxl::Call(self, other, KXL_BUILTIN(floor),
                             (kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)) - kxl::Global(KXL_GLOBAL(__T_IMAGE_X))) /
                                 kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)));
    return kxl::Return(result, kxl::Mod(p, kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH))));
}

KXL_SCRIPT(editor_get_pixel_x_global) {
    frame.Line(1);
    // return floor((window_mouse_get_x() - __T_IMAGE_X) / __T_IMAGE_ZOOM);
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(floor),
                                         (kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)) - kxl::Global(KXL_GLOBAL(__T_IMAGE_X))) /
                                             kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM))));
}

KXL_SCRIPT(editor_get_pixel_y) {
    frame.Line(1);
    // return floor((window_mouse_get_y() - __T_IMAGE_Y) / __T_IMAGE_ZOOM) mod __T_IMAGE_HEIGHT;
    kxl::Value p = kxl::Call(self, other, KXL_BUILTIN(floor),
                             (kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y)) - kxl::Global(KXL_GLOBAL(__T_IMAGE_Y))) /
                                 kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)));
    return kxl::Return(result, kxl::Mod(p, kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT))));
}

KXL_SCRIPT(editor_get_pixel_y_global) {
    frame.Line(1);
    // return floor((window_mouse_get_y() - __T_IMAGE_Y) / __T_IMAGE_ZOOM);
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(floor),
                                         (kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y)) - kxl::Global(KXL_GLOBAL(__T_IMAGE_Y))) /
                                             kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM))));
}
