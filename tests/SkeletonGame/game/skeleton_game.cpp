// The skeleton test game: scripts draw the hero skeleton into surfaces and save them as PNG files in the save
// area; the hero object keeps a log of its animation events.
#include "Code/Code_Compiled.h"
#include "Code/Code_Link.h"

namespace {
constexpr int kHero = 0; // sprite
constexpr int kWhite = 0xFFFFFF;
}

template <typename... A>
static kxl::Value B(CInstance* self, CInstance* other, int index, const A&... args) {
    return kxl::Call(self, other, index, args...);
}

static kxl::Value NewSurface(CInstance* self, CInstance* other) {
    kxl::Value s = B(self, other, KXL_BUILTIN(surface_create), 192, 96);
    B(self, other, KXL_BUILTIN(surface_set_target), s);
    B(self, other, KXL_BUILTIN(draw_clear_alpha), 0x303030, 1);
    return s;
}

static void Save(CInstance* self, CInstance* other, const kxl::Value& s, const char* file) {
    B(self, other, KXL_BUILTIN(surface_reset_target));
    B(self, other, KXL_BUILTIN(surface_save), s, file);
    B(self, other, KXL_BUILTIN(surface_free), s);
}

// draw_times(): the walk at 0, 0.25 and 0.5 seconds side by side.
KXL_SCRIPT(draw_times) {
    kxl::Value s = NewSurface(self, other);
    B(self, other, KXL_BUILTIN(draw_skeleton_time), kHero, "walk", "", 0, 32, 88, 1, 1, 0, kWhite, 1);
    B(self, other, KXL_BUILTIN(draw_skeleton_time), kHero, "walk", "", 0.25, 96, 88, 1, 1, 0, kWhite, 1);
    B(self, other, KXL_BUILTIN(draw_skeleton_time), kHero, "walk", "", 0.5, 160, 88, 1, 1, 0, kWhite, 1);
    Save(self, other, s, "times.png");
    return result;
}

// draw_mix() as the hero: the walk, then the wave mixed in over 0.4 seconds, drawn at its start, halfway through
// the mix and after it (frames of a 30-step room).
KXL_SCRIPT(draw_mix) {
    kxl::Value s = NewSurface(self, other);
    B(self, other, KXL_BUILTIN(skeleton_animation_set), "walk");
    B(self, other, KXL_BUILTIN(skeleton_animation_mix), "walk", "wave", 0.4);
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(x), 32);
    B(self, other, KXL_BUILTIN(draw_self));
    B(self, other, KXL_BUILTIN(skeleton_animation_set), "wave");
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(image_index), 6);
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(x), 96);
    B(self, other, KXL_BUILTIN(draw_self));
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(image_index), 15);
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(x), 160);
    B(self, other, KXL_BUILTIN(draw_self));
    Save(self, other, s, "mix.png");
    return result;
}

// draw_collision(): the hit polygon of the setup pose, scaled and turned, in yellow lines over a tinted, faded
// skeleton; an unknown animation leaves the first one playing.
KXL_SCRIPT(draw_collision) {
    kxl::Value s = NewSurface(self, other);
    B(self, other, KXL_BUILTIN(draw_skeleton), kHero, "no such animation", "", 0, 40, 88, 1, 1, 0, kWhite, 1);
    B(self, other, KXL_BUILTIN(draw_skeleton), kHero, "walk", "", 0, 130, 92, -1.2, 1.2, 20, 0x0000FF, 0.5);
    B(self, other, KXL_BUILTIN(draw_set_colour), 0x00FFFF);
    B(self, other, KXL_BUILTIN(draw_skeleton_collision), kHero, "walk", 0, 130, 92, -1.2, 1.2, 20, 0);
    Save(self, other, s, "collision.png");
    return result;
}

// The hero's animation events: "name:integer;" appended to global.event_log; updates counted. With
// global.sprite_on_event (or global.sprite_on_update) at 0 or more, the event shows that sprite; with
// global.delete_on_event at 0 or more, the animation event deletes that sprite.
KXL_EVENT(obj_hero, Other, 59) {
    kxl::Value map = kxl::Builtin(self, KXL_BUILTIN_VAR(event_data));
    kxl::Global(KXL_GLOBAL(event_log)) += B(self, other, KXL_BUILTIN(ds_map_find_value), map, "name") + ":" +
                                          B(self, other, KXL_BUILTIN(string), B(self, other, KXL_BUILTIN(ds_map_find_value), map, "integer")) + ";";
    if (kxl::Ge(kxl::Global(KXL_GLOBAL(sprite_on_event)), 0))
        kxl::SetBuiltin(self, KXL_BUILTIN_VAR(sprite_index), kxl::Global(KXL_GLOBAL(sprite_on_event)));
    if (kxl::Ge(kxl::Global(KXL_GLOBAL(delete_on_event)), 0))
        B(self, other, KXL_BUILTIN(sprite_delete), kxl::Global(KXL_GLOBAL(delete_on_event)));
}

KXL_EVENT(obj_hero, Other, 58) {
    kxl::Global(KXL_GLOBAL(updates)) += 1;
    if (kxl::Ge(kxl::Global(KXL_GLOBAL(sprite_on_update)), 0))
        kxl::SetBuiltin(self, KXL_BUILTIN_VAR(sprite_index), kxl::Global(KXL_GLOBAL(sprite_on_update)));
}

KXL_EVENT(obj_hero, Create, 0) {
    kxl::Global(KXL_GLOBAL(event_log)) = "";
    kxl::Global(KXL_GLOBAL(updates)) = 0;
    kxl::Global(KXL_GLOBAL(sprite_on_event)) = -1;
    kxl::Global(KXL_GLOBAL(sprite_on_update)) = -1;
    kxl::Global(KXL_GLOBAL(delete_on_event)) = -1;
}
