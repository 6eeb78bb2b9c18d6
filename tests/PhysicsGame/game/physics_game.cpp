// The physics test game's events: boxes count their collisions with the slope, the floor and each other, and
// the ball with the floor.
#include "Code/Code_Compiled.h"
#include "Code/Code_Link.h"

int g_PhysicsGameHits[4];

KXL_EVENT(obj_box, Collision, 1) { ++g_PhysicsGameHits[0]; }
KXL_EVENT(obj_box, Collision, 2) { ++g_PhysicsGameHits[1]; }
KXL_EVENT(obj_box, Collision, 0) { ++g_PhysicsGameHits[2]; }
KXL_EVENT(obj_ball, Collision, 2) { ++g_PhysicsGameHits[3]; }

// The floor draws the world's debug view: shapes and centres of mass.
KXL_EVENT(obj_floor, Draw, 0) {
    kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), 0xFFFFFF);
    kxl::Call(self, other, KXL_BUILTIN(physics_world_draw_debug), 5);
}
