// Compiled units of the program's test game: each event logs through show_debug_message, walks the rooms in
// order and ends the game after a runtime error in the last room.
#include "Code/Code_Compiled.h"
#include "Code/Code_Link.h"

static int g_steps = 0;
// (At global scope: the builtin references a unit names are declared where they are used.)
static void Say(CInstance* self, CInstance* other, const char* text) {
    kxl::Call(self, other, KXL_BUILTIN(show_debug_message), text);
}

KXL_EVENT(rm_first, Create, 0) { Say(self, other, "rm_first creation code"); }

KXL_EVENT(obj_probe, Create, 0) { Say(self, other, "probe create"); }

KXL_EVENT(obj_probe, Other, 4) { Say(self, other, "probe room start"); }

KXL_EVENT(obj_probe, Step, 1) { Say(self, other, "probe begin step"); }

KXL_EVENT(obj_probe, Step, 0) {
    Say(self, other, "probe step");
    if (++g_steps % 2 == 0) kxl::Call(self, other, KXL_BUILTIN(room_goto_next));
}

KXL_EVENT(obj_probe, Step, 2) { Say(self, other, "probe end step"); }

KXL_EVENT(obj_faulty, Step, 0) {
    frame.Line(3);
    kxl::Call(self, other, KXL_BUILTIN(instance_create), 0, 0, 99);
    Say(self, other, "after error");
    kxl::Call(self, other, KXL_BUILTIN(game_end));
}

KXL_EVENT(obj_faulty, Other, 3) { Say(self, other, "game end"); }
