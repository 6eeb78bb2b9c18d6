// The layer test game's scripts: the begin script of its front layer, a yellow bar drawn before the layer's
// instances, and a camera script that destroys the camera it runs for.
#include "Code/Code_Compiled.h"
#include "Code/Code_Link.h"

KXL_SCRIPT(front_begin) {
    kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), 0x00FFFF);
    kxl::Call(self, other, KXL_BUILTIN(draw_rectangle), 0, 56, 320, 59, 0);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), 0xFFFFFF);
    return result;
}

KXL_SCRIPT(destroy_active_camera) {
    kxl::Call(self, other, KXL_BUILTIN(camera_destroy),
              kxl::Call(self, other, KXL_BUILTIN(camera_get_active)));
    return result;
}
