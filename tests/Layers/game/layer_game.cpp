// The layer test game's scripts: the begin script of its front layer, a yellow bar drawn before the layer's
// instances; a camera script that destroys the camera it runs for; a layer script that destroys its layer and makes
// another of that name, deepest of all, with the same begin script, and one that counts the times it runs.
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

KXL_SCRIPT(layer_rebuild) {
    kxl::Value front = kxl::Call(self, other, KXL_BUILTIN(layer_get_id), "Front");
    kxl::Value script = kxl::Call(self, other, KXL_BUILTIN(layer_get_script_begin), front);
    kxl::Call(self, other, KXL_BUILTIN(layer_destroy), front);
    kxl::Value again = kxl::Call(self, other, KXL_BUILTIN(layer_create), 5000, "Front");
    kxl::Call(self, other, KXL_BUILTIN(layer_script_begin), again, script);
    return result;
}

KXL_SCRIPT(layer_count) {
    kxl::Call(self, other, KXL_BUILTIN(layer_walk_count));
    return result;
}
