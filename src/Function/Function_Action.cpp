// The action builtins: one builtin per ready-made action. Most adapt an operation another family owns (they call
// its builtin by name, as a script would, or the operation itself); what belongs to this family is the relative
// flag, a few legacy conventions and a particle system of its own with 16 type and 16 emitter slots.
#include "Function/Function_Action.h"
#include "Background/Background_Class.h"
#include "Background/Background_Main.h"
#include "Function/Function_Builtin.h"
#include "Function/Function_Interaction.h"
#include "Function/Function_Motion.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Draw.h"
#include "IO/IO_Services.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Particle/Particle_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Run/Run_Main.h"
#include "Code/Code_Script.h"
#include "Code/VM_Call.h"
#include "Sound/Sound_Audio.h"
#include "Sound/Sound_Legacy.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include "Support/LoadSave.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_File.h"
#include "Support/Support_Random.h"
#include "Support/Support_UTF8.h"
#include "Support/Support_Various.h"
#include "Variable/Variable_BuiltIn.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using namespace builtin;

namespace {
// ---- calling another family's builtin -------------------------------------------------------------------------

QNValue N(double d) { return QNValue_MakeReal(d); }
// A null pointer becomes an empty string value. The value owns its text: when it is passed in the
// argument list of Do or Ask, CallInto releases it after the call, so the actions have nothing to
// free.
QNValue T(const char* s) {
    QNValue v = QNValue_MakeUndefined();
    QNValue_MakeString(&v, s ? s : "");
    return v;
}

// The registry index of a builtin by its name (scripts of the same name do not hide it); -1 when none has it.
int BuiltinIndex(const char* name) {
    // The registry is searched from the start on each call and the index is not kept, so a lookup
    // costs one string comparison per entry passed. When a name is entered twice the first entry
    // wins.
    for (int i = 0; i < Code_Function_Count(); i++) {
        const BuiltinFunctionEntry* e = Code_Function_Entry(i);
        if (e && std::strcmp(e->name, name) == 0) return i;
    }
    return -1;
}

// Runs the builtin `name` with the arguments (which it then releases), its answer in `out`; nothing when no
// builtin has the name. The argument cells are released afterwards.
void CallInto(QNValue& out, const char* name, CInstance* self, CInstance* other, std::initializer_list<QNValue> list) {
    // The elements of an initializer list are const, while a builtin takes a writable argument
    // array, so the values are moved into a vector first.
    std::vector<QNValue> args(list);
    int index = BuiltinIndex(name);
    // As the current builtin with its own argument count: the getters read only what it was given.
    if (index >= 0)
        VM_InvokeBuiltin(Code_Function_Entry(index), index, self, other, &out, (int)args.size(), args.data());
    // Runs even when no builtin has the name, or the strings made by T for that call would leak.
    for (QNValue& v : args) QNValue_Free(&v);
}
// The same, the answer thrown away (the action delivers none).
void Do(const char* name, CInstance* self, std::initializer_list<QNValue> list) {
    // Starts out undefined so that releasing it is valid even when no builtin ran and nothing was
    // written to it.
    QNValue scratch = QNValue_MakeUndefined();
    // self is passed a second time as `other`. An action whose target must see the real `other`
    // cannot use Do or Ask; action_inherited calls CallInto directly for that reason.
    CallInto(scratch, name, self, self, list);
    QNValue_Free(&scratch);
}
// The same, the answer as a real.
double Ask(const char* name, CInstance* self, std::initializer_list<QNValue> list) {
    QNValue scratch = QNValue_MakeUndefined();
    CallInto(scratch, name, self, self, list);
    // The number has to be read before the release below, since the answer may be a value that
    // owns memory.
    double d = ValueToReal(&scratch);
    QNValue_Free(&scratch);
    return d;
}

void Fail(const char* text) { Error_Report(text, false); }
// The tests answer with the reals 1 and 0, not with a separate boolean kind.
void Truth(QNValue& r, bool b) { Real(r, b ? 1 : 0); }

// ---- the relative flag ----------------------------------------------------------------------------------------

bool Rel() { return g_ActionRelative; }
// Argument 0 as a new value of one of self's numbers (through its setter, or written directly): added to the
// current value when the flag is set.
#define RELATIVE_SETTER(name, setter, field)                                                                        \
    BUILTIN(name) {                                                                                                 \
        ARGS(1);                                                                                                    \
        if (self) self->setter(F(args, 0) + (Rel() ? self->field : 0.0f));                                          \
    }
// This form writes the field directly, so it suits numbers that no other field has to follow. With
// the flag set, a friction of 0.5 and an argument of 0.25 give 0.75; with it clear, the result is
// 0.25.
#define RELATIVE_FIELD(name, field)                                                                                 \
    BUILTIN(name) {                                                                                                 \
        ARGS(1);                                                                                                    \
        if (self) self->field = F(args, 0) + (Rel() ? self->field : 0.0f);                                          \
    }
// A coordinate pair made relative to self when the flag is set.
void Relative(CInstance* self, float& x, float& y) {
    // Without a self there is nothing to be relative to, and the pair stays absolute. With self at
    // (100, 50), the pair (10, -20) becomes (110, 30). Callers read their arguments into locals
    // first, because the pair is changed in place.
    if (Rel() && self) {
        // The sum is taken in double and rounded to float once, at the end.
        x = (float)((double)x + self->x);
        y = (float)((double)y + self->y);
    }
}

// The text form of any argument, '#' breaking lines.
std::string TextArg(QNValue* args, int i, bool hashBreaks = true) {
    // The call hands over a new heap text, which must go back through MEM_FREE once it is copied.
    // A null result is treated as empty text.
    char* t = QNValue_ToNewText(&args[i]);
    std::string s = t ? t : "";
    MEM_FREE(t);
    if (hashBreaks && !s.empty()) {
        // Support_HashToNewline edits a zero-terminated buffer in place, hence the writable copy
        // with its own zero. Reading the result back up to the first zero lets the text come out
        // shorter than it went in.
        std::vector<char> buf(s.begin(), s.end());
        buf.push_back(0);
        Support_HashToNewline(buf.data());
        s = buf.data();
    }
    return s;
}

// An integer sum held to the integer range.
int32_t Sum(int32_t a, int32_t b) {
    // Adding in 64 bits cannot overflow, so the limits can be tested afterwards: 2147483647 plus 1
    // gives 2147483647 instead of wrapping to a negative number. Score, lives and alarms rely on
    // this in relative mode.
    int64_t s = (int64_t)a + b;
    return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : (int32_t)s;
}

// Comparison codes of the value tests: 1 smaller, 2 larger, anything else equal.
bool Compare(double current, double given, int32_t op) {
    // The equality here is exact, with no tolerance, unlike action_if_variable, which compares
    // with g_MathEpsilon. Example: a current value of 3 against a given 5 is true for code 1 and
    // false for code 2 and for equality.
    if (op == 1) return current < given;
    if (op == 2) return current > given;
    return current == given;
}

// ---- legacy and general ---------------------------------------------------------------------------------------

BUILTIN(action_nothing) {}
BUILTIN(action_set_relative) {
    // The flag is global and keeps its value until this action runs again; no other action here
    // clears it after use. Each relative action therefore depends on the last call made to this
    // one.
    ARGS(1);
    g_ActionRelative = B(args, 0);
}

// ---- motion ---------------------------------------------------------------------------------------------------

BUILTIN(action_move) {
    // Argument 0 is a text of nine characters, one per cell of a 3 by 3 grid, where '1' marks an
    // allowed direction. The cells run from the bottom row to the top row, left to right, with the
    // stop cell in the middle at index 4.
    ARGS(2);
    float speed = F(args, 1);
    // An argument that is not a string is left as null and reported below, not converted: the
    // number 10000000 is no direction grid.
    const char* text = (args[0].kind & KIND_MASK) == VALUE_STRING ? S(args, 0) : nullptr;
    if (!text || std::strlen(text) != 9) {
        Fail("Wrong argument to action_move().");
        return;
    }
    // At least one '1' must be present before the draw loop below, which would otherwise never
    // end.
    if (!std::strchr(text, '1') || !self || !std::isfinite(speed)) return; // a speed that is not finite: no motion
    self->SetSpeed(Rel() ? self->speed + speed : speed);
    int k;
    // Draws cells until it hits a marked one, which gives the marked cells equal chances. For
    // "010000010" the result is index 1 or 7, so direction 270 or 90.
    do k = Random_Int(9);
    while (text[k] != '1');
    static const float directions[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
    // The middle cell means standing still. It overrides the speed set above, also in relative
    // mode.
    if (k == 4) {
        self->SetDirection(0);
        self->SetSpeed(0);
    } else {
        self->SetDirection(directions[k]);
    }
}
BUILTIN(action_set_motion) {
    ARGS(2);
    float speed = F(args, 1), direction = F(args, 0);
    if (!self || !std::isfinite(speed) || !std::isfinite(direction)) return; // as motion_set: nothing changes
    // In relative mode the motion is added as a vector, not number by number. An instance moving
    // at speed 3 in direction 0, given direction 90 and speed 4, ends up with speed 5 between the
    // two directions.
    if (Rel()) {
        Do("motion_add", self, {N(direction), N(speed)});
        return;
    }
    self->SetDirection(direction);
    self->SetSpeed(speed);
}
// These go through the setters because hspeed and vspeed describe the same motion as speed and
// direction, and the two forms have to agree.
RELATIVE_SETTER(action_set_hspeed, SetHSpeed, hspeed)
RELATIVE_SETTER(action_set_vspeed, SetVSpeed, vspeed)
BUILTIN(action_set_gravity) {
    // Unlike action_set_motion, the relative form adds direction and strength separately, not as
    // vectors. The direction is not brought back into one turn here: 270 plus a relative 180 is
    // stored as 450.
    ARGS(2);
    float gravity = F(args, 1), direction = F(args, 0);
    if (!self) return;
    self->gravityDirection = direction + (Rel() ? self->gravityDirection : 0.0f);
    self->gravity = gravity + (Rel() ? self->gravity : 0.0f);
}
RELATIVE_FIELD(action_set_friction, friction)
BUILTIN(action_move_point) {
    // The flag moves the target point only; the speed is taken as given.
    ARGS(3);
    float speed = F(args, 2), y = F(args, 1), x = F(args, 0);
    Relative(self, x, y);
    if (self) Command_MoveTowardsPoint(self, x, y, speed);
}
BUILTIN(action_move_to) {
    ARGS(2);
    float y = F(args, 1), x = F(args, 0);
    Relative(self, x, y);
    // Tested after Relative, so that a sum which is no longer finite is refused as well as a bad
    // argument.
    if (self && std::isfinite(x) && std::isfinite(y)) self->SetPosition(x, y); // no place at infinity
}
BUILTIN(action_move_start) {
    if (self) self->SetPosition(self->xstart, self->ystart);
}
BUILTIN(action_move_random) {
    ARGS(2);
    int32_t v = I(args, 1), h = I(args, 0);
    Motion_MoveRandom(self, (float)h, (float)v, kActionMoveRandomTries);
}
BUILTIN(action_snap) {
    ARGS(2);
    float v = F(args, 1), h = F(args, 0);
    if (self) Command_MoveSnap(self, h, v);
}
BUILTIN(action_wrap) {
    ARGS(1);
    // 0 wraps horizontally, 1 vertically and 2 both ways; another value does nothing.
    int32_t how = I(args, 0);
    if (!self || !Run_CurrentRoom) return;
    float w = 0, h = 0;
    // The jump is the room size plus the scaled sprite size, so that the instance comes in from
    // outside the opposite edge. Without a sprite the extra is 0 and the jump is exactly the room
    // size.
    if (CSprite* s = Sprite_Get(self->spriteIndex)) {
        w = (float)s->width * self->xscale;
        h = (float)s->height * self->yscale;
    }
    float rw = (float)Run_CurrentRoom->width, rh = (float)Run_CurrentRoom->height;
    if (how == 0 || how == 2) {
        // An instance wraps only while it moves outward. In a room 640 wide with a sprite 32 wide,
        // x = -5 and hspeed = -4 give x = 667. That is past the right edge, but hspeed is still
        // negative, so the next test does not send it straight back.
        if (self->hspeed < 0 && self->x < 0) self->SetPosition(self->x + rw + w, self->y);
        if (self->hspeed > 0 && self->x >= rw) self->SetPosition(self->x - rw - w, self->y);
    }
    if (how == 1 || how == 2) {
        if (self->vspeed < 0 && self->y < 0) self->SetPosition(self->x, self->y + rh + h);
        if (self->vspeed > 0 && self->y >= rh) self->SetPosition(self->x, self->y - rh - h);
    }
}
BUILTIN(action_reverse_xdir) {
    if (self) self->SetHSpeed(-self->hspeed);
}
BUILTIN(action_reverse_ydir) {
    if (self) self->SetVSpeed(-self->vspeed);
}
BUILTIN(action_move_contact) {
    ARGS(3);
    bool all = B(args, 2);
    float distance = F(args, 1), direction = F(args, 0);
    // The third argument picks the builtin: any instance stops the move, or just the solid ones.
    // The relative flag plays no part here.
    Do(all ? "move_contact_all" : "move_contact_solid", self, {N(direction), N(distance)});
}
BUILTIN(action_bounce) {
    ARGS(2);
    bool all = B(args, 1), precise = B(args, 0);
    // The arguments arrive as precise, then all. The second selects the builtin and the first is
    // handed on as its one argument.
    Do(all ? "move_bounce_all" : "move_bounce_solid", self, {N(precise ? 1 : 0)});
}
BUILTIN(action_path) {
    ARGS(4);
    bool absolute = B(args, 3);
    int32_t end = I(args, 2);
    float speed = F(args, 1);
    int32_t path = I(args, 0);
    Do("path_start", self, {N(path), N(speed), N(end), N(absolute ? 1 : 0)});
}
BUILTIN(action_path_end) { Do("path_end", self, {}); }
RELATIVE_SETTER(action_path_position, SetPathPosition, pathPosition)
RELATIVE_SETTER(action_path_speed, SetPathSpeed, pathSpeed)
BUILTIN(action_linear_step) {
    ARGS(4);
    bool all = B(args, 3);
    float step = F(args, 2), y = F(args, 1), x = F(args, 0);
    // The goal is made relative, while the step length and the choice of obstacles stay as given.
    Relative(self, x, y);
    Do("mp_linear_step", self, {N(x), N(y), N(step), N(all ? 1 : 0)});
}
BUILTIN(action_potential_step) {
    ARGS(4);
    int32_t all = I(args, 3);
    float step = F(args, 2), y = F(args, 1), x = F(args, 0);
    Relative(self, x, y);
    Do("mp_potential_step", self, {N(x), N(y), N(step), N(all > 0 ? 1 : 0)});
}

// ---- instances and sprites ------------------------------------------------------------------------------------

BUILTIN(action_kill_object) { Command_DestroyInstance(self); }
// Creates the object at (x, y), relative to self when the flag is set; the new instance's speed and direction
// are set before its events run when `motion` is given.
void CreateObject(CInstance* self, int32_t object, float x, float y, const float* motion) {
    // Checked before anything is created, because both paths below expect an object that exists.
    if (!Object_Exists(object)) {
        Fail(Run_FormatNumberMessage("Creating instance for non-existing object: ", object));
        return;
    }
    Relative(self, x, y);
    if (!motion) {
        // Without a motion the ordinary creation command does the whole job. It cannot serve the
        // other case, where the motion must be in place before the events.
        Command_CreateInstance(object, x, y);
        return;
    }
    // This path builds the instance in the room directly, so it has to find a room itself and run
    // the events itself.
    if (!Run_CurrentRoom) return;
    CInstance* inst = Run_CurrentRoom->CreateInstance(x, y, object);
    if (!inst) return;
    // Set ahead of the events, so a create event that reads speed sees this value, and one that
    // sets its own speed keeps it. Setting the motion after the events would overwrite what they
    // chose.
    inst->SetSpeed(motion[0]);
    inst->SetDirection(motion[1]);
    PerformEvent_Instance(inst, inst, EVENT_PRECREATE, 0);
    PerformEvent_Instance(inst, inst, EVENT_CREATE, 0);
    // Marks the create event as done, since it was performed here by hand just above.
    inst->createPerformed = 1;
}
BUILTIN(action_create_object) {
    ARGS(3);
    float y = F(args, 2), x = F(args, 1);
    CreateObject(self, I(args, 0), x, y, nullptr);
}
BUILTIN(action_create_object_motion) {
    ARGS(5);
    // CreateObject expects the speed at index 0 and the direction at index 1, the same order as
    // arguments 3 and 4.
    float motion[2];
    motion[1] = F(args, 4);
    motion[0] = F(args, 3);
    float y = F(args, 2), x = F(args, 1);
    CreateObject(self, I(args, 0), x, y, motion);
}
BUILTIN(action_create_object_random) {
    ARGS(6);
    float y = F(args, 5), x = F(args, 4);
    int32_t objects[4];
    for (int k = 3; k >= 0; k--) objects[k] = I(args, k);
    // With no existing object among the four, the draw below would loop for ever, so the action
    // ends here without an error.
    bool any = false;
    for (int32_t o : objects) any = any || Object_Exists(o);
    if (!any) return;
    int k;
    // Redraws until it hits a slot whose object exists. Unused slots therefore do not lower the
    // chance of creating something, and an object entered twice is twice as likely: slots 5, 5, 7
    // and one that names no object give 5 in two cases out of three.
    do k = Random_Int(4);
    while (!Object_Exists(objects[k]));
    CreateObject(self, objects[k], x, y, nullptr);
}
BUILTIN(action_change_object) {
    ARGS(2);
    bool events = B(args, 1);
    Command_ChangeInstance(self, I(args, 0), events);
}
BUILTIN(action_kill_position) {
    ARGS(2);
    // The flag turns the point into an offset from self. The command then receives just the
    // position, so self has no further part in what is destroyed.
    float y = F(args, 1), x = F(args, 0);
    Relative(self, x, y);
    Command_PositionDestroy(x, y);
}
BUILTIN(action_sprite_set) {
    ARGS(3);
    float speed = F(args, 2), image = F(args, 1);
    int32_t sprite = I(args, 0);
    if (!self) return;
    Command_SetInstanceSprite(self, sprite);
    // A negative image means "leave the image index alone": it stays as it stands after the sprite
    // change. The speed below is written in either case, so there is no such value for it.
    if (image >= 0) self->imageIndex = image;
    self->imageSpeed = speed;
}
BUILTIN(action_set_sprite) {
    ARGS(2);
    float scale = F(args, 1);
    int32_t sprite = I(args, 0);
    if (!self) return;
    Command_SetInstanceSprite(self, sprite);
    // Zero or a negative scale leaves both scales as they are; a positive one applies to both axes
    // alike.
    if (scale > 0) {
        self->SetImageXScale(scale);
        self->SetImageYScale(scale);
    }
}
BUILTIN(action_sprite_transform) {
    ARGS(4);
    int32_t mirror = I(args, 3);
    float angle = F(args, 2), ys = F(args, 1), xs = F(args, 0);
    if (!self) return;
    self->SetImageXScale(xs);
    self->SetImageYScale(ys);
    self->SetImageAngle(angle);
    // Mirror 1 flips horizontally, 2 vertically and 3 both ways. The flip negates the argument,
    // not the current scale, so running the action twice gives the same picture: xs = 2 with
    // mirror 1 is -2 each time.
    if (mirror == 1 || mirror == 3) self->SetImageXScale(-xs);
    if (mirror == 2 || mirror == 3) self->SetImageYScale(-ys);
}
BUILTIN(action_sprite_color) {
    ARGS(2);
    float alpha = F(args, 1);
    int32_t colour = I(args, 0);
    if (!self) return;
    self->blend = colour;
    self->alpha = alpha;
}

// ---- sound ----------------------------------------------------------------------------------------------------

BUILTIN(action_sound) {
    ARGS(2);
    bool loop = B(args, 1);
    int32_t sound = I(args, 0);
    // The audio engine and the legacy sounds have separate builtins, and each sound action chooses
    // between them in this way. The existence check with its message belongs to the legacy route;
    // on the engine route the number goes straight to the builtin.
    if (Audio_IsEngineOn()) {
        Do("audio_play_sound", self, {N(sound), N(1), N(loop ? 1 : 0)});
        return;
    }
    if (!Sound_Exists(sound)) {
        Fail("Trying to play non-existing sound.");
        return;
    }
    Do(loop ? "sound_loop" : "sound_play", self, {N(sound)});
}
BUILTIN(action_end_sound) {
    ARGS(1);
    int32_t sound = I(args, 0);
    // The same split as in action_sound. A sound must be stopped by the system that started it.
    if (Audio_IsEngineOn()) {
        Do("audio_stop_sound", self, {N(sound)});
        return;
    }
    if (!Sound_Exists(sound)) {
        Fail("Trying to stop non-existing sound.");
        return;
    }
    Do("sound_stop", self, {N(sound)});
}
BUILTIN(action_if_sound) {
    ARGS(1);
    int32_t sound = I(args, 0);
    // In the legacy branch the existence test comes first and short-circuits, so an unknown sound
    // answers 0 without an error, where playing or stopping it would report one.
    if (Audio_IsEngineOn()) Truth(result, Ask("audio_is_playing", self, {N(sound)}) > 0.5);
    else Truth(result, Sound_Exists(sound) && Ask("sound_isplaying", self, {N(sound)}) > 0.5);
}

// ---- rooms ----------------------------------------------------------------------------------------------------

BUILTIN(action_another_room) {
    ARGS(1);
    Do("room_goto", self, {N(I(args, 0))});
}
BUILTIN(action_current_room) { Do("room_restart", self, {}); }
BUILTIN(action_previous_room) { Do("room_goto_previous", self, {}); }
BUILTIN(action_next_room) { Do("room_goto_next", self, {}); }
// Compares against the end of the room order, and action_if_next_room does the same at the other
// end. In a game with one room both answer 0.
BUILTIN(action_if_previous_room) { Truth(result, g_RunVars.roomIndex != Room_GetFirst()); }
BUILTIN(action_if_next_room) { Truth(result, g_RunVars.roomIndex != Room_GetLast()); }

// ---- timing and timelines -------------------------------------------------------------------------------------

BUILTIN(action_set_alarm) {
    ARGS(2);
    int32_t alarm = I(args, 1), steps = I(args, 0);
    if (!self) return;
    // Steps are added only to an alarm that is set, meaning 0 or more. A stopped alarm at -1 given
    // 30 becomes 30, not 29, while one at 10 becomes 40. The range test must come before the array
    // is read; a number outside 0..11 goes to SetAlarm unchanged.
    if (Rel() && alarm >= 0 && alarm < 12 && self->alarms[alarm] >= 0) steps = Sum(steps, self->alarms[alarm]);
    self->SetAlarm(alarm, steps);
}
BUILTIN(action_sleep) {
    ARGS(2);
    bool redraw = B(args, 1);
    double ms = QNGetReal(args, 0);
    // The redraw has to come before the sleep, so that the current picture is on screen while the
    // game waits.
    if (redraw) Do("screen_refresh", self, {});
    Do("sleep", self, {N(ms)});
}
BUILTIN(action_set_timeline) {
    ARGS(2);
    float position = F(args, 1);
    int32_t timeline = I(args, 0);
    if (!self) return;
    // Choosing a timeline here also starts it. The position is absolute whatever the flag says;
    // action_set_timeline_position is the one that can be relative.
    self->timelineIndex = timeline;
    self->timelinePosition = position;
    self->timelineRunning = 1;
}
RELATIVE_FIELD(action_set_timeline_position, timelinePosition)
RELATIVE_FIELD(action_set_timeline_speed, timelineSpeed)
BUILTIN(action_timeline_set) {
    ARGS(4);
    int32_t loop = I(args, 3), start = I(args, 2);
    float position = F(args, 1);
    int32_t timeline = I(args, 0);
    if (!self) return;
    self->timelineIndex = timeline;
    self->timelinePosition = position;
    // The argument works the other way round from its look: 0 starts the timeline at once,
    // anything else leaves it standing until action_timeline_start. Looping needs exactly 1.
    self->timelineRunning = start == 0;
    self->timelineLoop = loop == 1;
}
BUILTIN(action_timeline_start) {
    if (self) self->timelineRunning = 1;
}
BUILTIN(action_timeline_pause) {
    if (self) self->timelineRunning = 0;
}
BUILTIN(action_timeline_stop) {
    if (!self) return;
    // The rewind is what sets stop apart from pause. The timeline index is kept, so
    // action_timeline_start then plays the same timeline from the beginning.
    self->timelinePosition = 0;
    self->timelineRunning = 0;
}

// ---- game, information and resources ----------------------------------------------------------------------------

BUILTIN(action_message) {
    ARGS(1);
    std::string text = TextArg(args, 0);
    Do("show_message", self, {T(text.c_str())});
    // Cleared after the dialog closes, so that the key or click which dismissed it is not still
    // seen as game input.
    Do("io_clear", self, {});
}
BUILTIN(action_show_info) { Do("io_clear", self, {}); }
// The video's window flags, then the splash video hook, which reports a file it cannot show and clears the input
// state afterwards.
BUILTIN(action_show_video) {
    ARGS(3);
    bool loop = B(args, 2), fullscreen = B(args, 1);
    const char* file = S(args, 0);
    // The window flag must be set before the call, because the builtin below is handed just the
    // file and the loop flag.
    Splash_SetVideoFullscreen(fullscreen);
    Do("splash_show_video", self, {T(file), N(loop ? 1 : 0)});
}
BUILTIN(action_end_game) { Do("game_end", self, {}); }
BUILTIN(action_restart_game) { Do("game_restart", self, {}); }
BUILTIN(action_save_game) {
    ARGS(1);
    Do("game_save", self, {T(S(args, 0))});
}
BUILTIN(action_load_game) {
    ARGS(1);
    Do("game_load", self, {T(S(args, 0))});
}
// The checks of the replace actions: the resource, then the file, looked for where the replacing builtins read it
// (the name as it stands, the save area, the program's files).
bool CanReplace(bool exists, const char* file) {
    // The resource is tested first, so at most one of the two errors is reported. The file needs
    // to be found in one of the three places. Callers may fetch the resource without a null test
    // once this has returned true.
    if (!exists) {
        Fail("Trying to replace non-existing resource.");
        return false;
    }
    if (!file || !(File_Exists(file) || LoadSave_SaveFileExists(file) || LoadSave_BundleFileExists(file))) {
        Fail("File does not exist.");
        return false;
    }
    return true;
}
BUILTIN(action_replace_sprite) {
    ARGS(3);
    int32_t frames = I(args, 2);
    const char* file = S(args, 1);
    int32_t sprite = I(args, 0);
    if (!CanReplace(Sprite_Exists(sprite), file)) return;
    CSprite* s = Sprite_Get(sprite);
    // The long form of sprite_replace: the sprite keeps its mask, its display flags and its origin.
    Do("sprite_replace", self,
       {N(sprite), T(file), N(frames), N(s->precise ? 1 : 0), N(s->transparent ? 1 : 0), N(s->smooth ? 1 : 0),
        N(s->preload ? 1 : 0), N(s->xOrigin), N(s->yOrigin)});
}
BUILTIN(action_replace_sound) {
    ARGS(2);
    const char* file = S(args, 1);
    int32_t sound = I(args, 0);
    if (!CanReplace(Sound_Exists(sound), file)) return;
    // Both Ask calls are evaluated while the argument list is being built, so the kind and the
    // preload flag are read before sound_replace changes the sound, and are handed back to it
    // unchanged.
    Do("sound_replace", self, {N(sound), T(file), N(Ask("sound_get_kind", self, {N(sound)})),
                               N(Ask("sound_get_preload", self, {N(sound)}))});
}
BUILTIN(action_replace_background) {
    ARGS(2);
    const char* file = S(args, 1);
    int32_t background = I(args, 0);
    if (!CanReplace(Background_Exists(background), file)) return;
    // The background keeps its transparent and smooth flags, which are read from it here and
    // passed on with the new file.
    CBackground* b = Background_Get(background);
    Do("background_replace", self, {N(background), T(file), N(b->transparent ? 1 : 0), N(b->smooth ? 1 : 0)});
}
BUILTIN(action_webpage) {
    ARGS(1);
    // Only a string is accepted. A number is not turned into text but ends in the same error as an
    // empty address.
    const char* address = (args[0].kind & KIND_MASK) == VALUE_STRING ? S(args, 0) : nullptr;
    // A text that is no URL OpenURL opens fails here with this action's one error, not OpenURL's as well.
    if (!address || !*address || !OpenURL_IsOpened(address) || OpenURL(address) != 0) Fail("Failed to open the webpage.");
}
BUILTIN(action_set_cursor) {
    ARGS(2);
    int32_t show = I(args, 1), sprite = I(args, 0);
    // The sprite cursor and the system pointer are independent: the sprite is stored whatever
    // `show` says, so both can be visible at once. For the pointer, window_set_cursor gets 0 for
    // the default shape or -1 for none.
    g_RunVars.cursorSprite = sprite;
    GR_Window_SetShowCursor(show > 0);
    Do("window_set_cursor", self, {N(show > 0 ? 0 : -1)});
}
BUILTIN(action_fullscreen) {
    ARGS(1);
    int32_t mode = I(args, 0);
    // Mode 1 means windowed and 2 fullscreen. Another value toggles: the window is asked for its
    // present state, and an answer of 0 turns fullscreen on.
    bool full = mode == 1 ? false : mode == 2 ? true : Ask("window_get_fullscreen", self, {}) <= 0.5;
    Do("window_set_fullscreen", self, {N(full ? 1 : 0)});
}
BUILTIN(action_snapshot) {
    ARGS(1);
    Do("screen_save", self, {T(S(args, 0))});
}
BUILTIN(action_set_caption) {
    ARGS(6);
    const char* health = S(args, 5);
    bool showHealth = B(args, 4);
    const char* lives = S(args, 3);
    bool showLives = B(args, 2);
    const char* score = S(args, 1);
    bool showScore = B(args, 0);
    g_RunVars.captionSet = true;
    g_RunVars.showScore = showScore;
    // Each caption holds a string object of its own. The old one is released before the pointer is
    // replaced, or it would leak, and a null text is stored as an empty string so that the pointer
    // is set afterwards.
    g_RunVars.captionScore = QNString_Release(g_RunVars.captionScore);
    g_RunVars.captionScore = new QNString(score ? score : "");
    g_RunVars.showLives = showLives;
    g_RunVars.captionLives = QNString_Release(g_RunVars.captionLives);
    g_RunVars.captionLives = new QNString(lives ? lives : "");
    g_RunVars.showHealth = showHealth;
    g_RunVars.captionHealth = QNString_Release(g_RunVars.captionHealth);
    g_RunVars.captionHealth = new QNString(health ? health : "");
}
void F_action_execute_script(QNValue& result, CInstance* self, CInstance* other, int argc, QNValue* args) {
    ARGS(6);
    // Argument 0 is the script and arguments 1 to 5 become its arguments 0 to 4. The script works
    // on copies, which are released here after it returns. It gets the real `other`, which Do
    // would have replaced by self.
    QNValue copies[5];
    for (int k = 0; k < 5; k++) {
        copies[k] = QNValue_MakeUndefined();
        QNValue_Copy(&copies[k], &args[k + 1]);
    }
    Script_Perform(I(args, 0), self, other, 5, &result, copies);
    for (QNValue& v : copies) QNValue_Free(&v);
}
void F_action_inherited(QNValue& result, CInstance* self, CInstance* other, int argc, QNValue* args) {
    // The inherited event needs the true `other` of the running event, for instance in a
    // collision, so this goes past Do. The builtin writes straight into this action's own result.
    CallInto(result, "event_inherited", self, other, {});
}
BUILTIN(action_if) {
    ARGS(1);
    // Hands the value back as it is, not reduced to 1 or 0, so the code that receives it decides
    // what counts as true.
    QNValue_Assign(&result, &args[0]);
}

// ---- tests ----------------------------------------------------------------------------------------------------

BUILTIN(action_if_empty) {
    ARGS(3);
    int32_t all = I(args, 2);
    float y = F(args, 1), x = F(args, 0);
    Relative(self, x, y);
    // A non-zero third argument asks for a place free of all instances, zero for one free of solid
    // ones. Without a self the answer is 0.
    Truth(result, self && (all != 0 ? Command_PlaceEmpty(self, x, y) : Command_PlaceFree(self, x, y)));
}
BUILTIN(action_if_collision) {
    ARGS(3);
    int32_t all = I(args, 2);
    float y = F(args, 1), x = F(args, 0);
    Relative(self, x, y);
    // The reverse of action_if_empty, but only when there is a self: without one, both answer 0.
    Truth(result, self && !(all != 0 ? Command_PlaceEmpty(self, x, y) : Command_PlaceFree(self, x, y)));
}
BUILTIN(action_if_object) {
    ARGS(3);
    float y = F(args, 2), x = F(args, 1);
    int32_t object = I(args, 0);
    Relative(self, x, y);
    Truth(result, self && Command_PlaceMeeting(self, object, x, y));
}
BUILTIN(action_if_number) {
    ARGS(3);
    int32_t op = I(args, 2);
    double number = QNGetReal(args, 1);
    // The instance count is the current value and argument 1 the given one: 3 instances, a number
    // of 5 and code 1 (smaller) answer true.
    Truth(result, Compare(Command_InstanceNumber(I(args, 0)), number, op));
}
BUILTIN(action_if_question) {
    ARGS(1);
    std::string text = TextArg(args, 0);
    // The answer is kept in a local because the input must be cleared after the dialog and before
    // the action ends, as in action_message.
    bool yes = Ask("show_question", self, {T(text.c_str())}) > 0.5;
    Do("io_clear", self, {});
    Truth(result, yes);
}
BUILTIN(action_if_dice) {
    ARGS(1);
    double sides = QNGetReal(args, 0);
    // Written as a negated comparison so that a value which is not a number lands here too, along
    // with one side or fewer. All of these answer true, and the conversion below sees only numbers
    // above 1.
    if (!(sides > 1)) {
        Truth(result, true);
        return;
    }
    // Scaling by 1000 lets fractional sides count: 2.5 sides become 2500. The limit is tested in
    // double before the conversion, because a larger value would not fit the integer.
    int32_t n = sides * 1000 >= 2147483647.0 ? 2147483647 : (int32_t)std::lround(sides * 1000);
    // With 2 sides the draw is out of 2000 and succeeds up to 1000, so about half of the time;
    // with 4 sides it is about a quarter.
    Truth(result, Random_Int(n) <= 1000);
}
BUILTIN(action_if_mouse) {
    ARGS(1);
    int32_t button = I(args, 0);
    // Buttons 1 to 3 count while held and also in the step of their release. Another number
    // reverses the question and asks that no button be down.
    if (button >= 1 && button <= 3)
        Truth(result, Ask("mouse_check_button", self, {N(button)}) > 0.5 ||
                          Ask("mouse_check_button_released", self, {N(button)}) > 0.5);
    else
        Truth(result, Ask("mouse_check_button", self, {N(-1)}) <= 0.5); // no button held
}
BUILTIN(action_if_aligned) {
    ARGS(2);
    double vsnap = QNGetReal(args, 1), hsnap = QNGetReal(args, 0);
    // Without a self the result is left untouched, where the place tests above write a 0.
    if (!self) return;
    // Measures the distance to the nearest multiple of the snap and allows for rounding in the
    // position. With a snap of 16, 32.0005 lies 0.0005 from 32 and is aligned, while 33 lies 1
    // away and is not. A snap of zero or less puts no condition on that axis, which also avoids
    // the division by zero.
    auto aligned = [](double v, double snap) { return snap <= 0 || std::fabs(v - std::round(v / snap) * snap) < 0.001; };
    Truth(result, aligned(self->x, hsnap) && aligned(self->y, vsnap));
}
BUILTIN(action_if_variable) {
    ARGS(3);
    int32_t op = I(args, 2);
    // The comparison is made once and its sign is then read by the operator. Codes 3 and 4,
    // smaller or equal and larger or equal, exist here but not in Compare: 4 against 4 gives c =
    // 0, which is true for 3, 4 and the default.
    int c = CompareValues(&args[0], &args[1], g_MathEpsilon);
    bool r;
    switch (op) {
    case 1: r = c < 0; break;
    case 2: r = c > 0; break;
    case 3: r = c <= 0; break;
    case 4: r = c >= 0; break;
    default: r = c == 0; break;
    }
    Truth(result, r);
}
BUILTIN(action_if_score) {
    ARGS(2);
    int32_t op = I(args, 1);
    Truth(result, Compare(g_RunVars.score, QNGetReal(args, 0), op));
}
BUILTIN(action_if_life) {
    ARGS(2);
    int32_t op = I(args, 1);
    // Lives are whole numbers, so the given value is converted to an integer before the
    // comparison; score and health are compared with it as a real.
    Truth(result, Compare(g_RunVars.lives, I(args, 0), op));
}
BUILTIN(action_if_health) {
    ARGS(2);
    int32_t op = I(args, 1);
    Truth(result, Compare(g_RunVars.health, QNGetReal(args, 0), op));
}

// ---- score, lives and health ------------------------------------------------------------------------------------

BUILTIN(action_set_score) {
    ARGS(1);
    // In relative mode the sum stops at the integer limits instead of wrapping, so a huge score
    // cannot turn negative.
    g_RunVars.score = Sum(I(args, 0), Rel() ? g_RunVars.score : 0);
}
BUILTIN(action_set_life) {
    ARGS(1);
    int32_t was = g_RunVars.lives;
    g_RunVars.lives = Sum(I(args, 0), Rel() ? was : 0);
    // The event is sent on the change from positive to zero or below, not whenever lives are at
    // zero. With 1 life, a relative -1 sends it; a second -1 goes from 0 to -1 and does not. The
    // new count is stored first, so the event's code sees it and may raise it again.
    if (was > 0 && g_RunVars.lives <= 0) PerformEvent_All(EVENT_OTHER, 6);
}
BUILTIN(action_set_health) {
    ARGS(1);
    double was = g_RunVars.health;
    // Health is a real and is not held to a range here, so it can go above 100 or below 0. The
    // event follows the same rule of crossing zero as in action_set_life.
    g_RunVars.health = QNGetReal(args, 0) + (Rel() ? was : 0.0);
    if (was > 0 && g_RunVars.health <= 0) PerformEvent_All(EVENT_OTHER, 9);
}
void DrawCaptionAndNumber(CInstance* self, QNValue* args, int64_t number) {
    std::string caption = TextArg(args, 2);
    float y = F(args, 1), x = F(args, 0);
    Relative(self, x, y);
    // The number follows the caption directly, so a space between them has to be part of the
    // caption: "Score: " and 120 give "Score: 120". The 64-bit parameter takes both the score and
    // the lives.
    std::string text = caption + std::to_string(number);
    Do("draw_text", self, {N(x), N(y), T(text.c_str())});
}
BUILTIN(action_draw_score) {
    ARGS(3);
    DrawCaptionAndNumber(self, args, g_RunVars.score);
}
BUILTIN(action_draw_life) {
    ARGS(3);
    DrawCaptionAndNumber(self, args, g_RunVars.lives);
}
BUILTIN(action_draw_life_images) {
    ARGS(3);
    int32_t sprite = I(args, 2);
    float y = F(args, 1), x = F(args, 0);
    Relative(self, x, y);
    CSprite* s = Sprite_Exists(sprite) ? Sprite_Get(sprite) : nullptr;
    if (!s) return;
    // A count of lives beyond any screen's width in images is drawn no further than that.
    int32_t count = std::min(g_RunVars.lives, 10000);
    // The images stand side by side at the sprite's unscaled width: a sprite 16 wide drawn from x
    // = 10 for 3 lives appears at 10, 26 and 42. With zero or negative lives the loop does not
    // run.
    for (int32_t i = 0; i < count; i++) s->Draw(0, x + (float)i * (float)s->width, y, 1, 1, 0, 0xFFFFFF, 1);
}
BUILTIN(action_draw_health) {
    ARGS(6);
    static const int32_t backs[18] = {0, 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x008000, 0x008080, 0x800000,
                                      0x800080, 0x808000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0};
    // This list is shifted by one against the one above: black is entry 1 for the back but entry 2
    // for the bar, because bar choices 0 and 1 are colour ranges. The two -1 entries fill their
    // places and are not read.
    static const int32_t bars[18] = {-1, -1, 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x008000, 0x008080,
                                     0x800000, 0x800080, 0x808000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
    int32_t barIndex = I(args, 5), backIndex = I(args, 4);
    bool showBack = B(args, 4); // not for 0 nor for a negative index
    float y2 = F(args, 3), x2 = F(args, 2), y1 = F(args, 1), x1 = F(args, 0);
    Relative(self, x1, y1);
    Relative(self, x2, y2);
    // An index outside the list gives a back colour of 0. The test must come before the lookup,
    // since the index is a script's argument.
    int32_t back = backIndex >= 0 && backIndex < 18 ? backs[backIndex] : 0;
    int32_t lo = 0, mid = 0, hi = 0;
    // Choices 0 and 1 use three colours for low, middle and full health; 2 to 17 repeat one
    // colour, so the bar does not change with health. A choice outside 0..17 leaves all three at
    // 0, which draws a black bar.
    if (barIndex == 0) lo = 0x0000FF, mid = 0x00FFFF, hi = 0x00FF00;
    else if (barIndex == 1) lo = 0x000000, mid = 0x808080, hi = 0xFFFFFF;
    else if (barIndex >= 2 && barIndex < 18) lo = mid = hi = bars[barIndex];
    GR_Draw_Healthbar(x1, y1, x2, y2, (float)g_RunVars.health, back, lo, mid, hi, 0, showBack, true);
}
BUILTIN(action_highscore_show) {
    // A box of 200 by 200 around the middle of the room: a room of 640 by 480 gives (220, 140) to
    // (420, 340). The halves are integer divisions. No argument is read, although the table
    // registers the action with 11.
    float w = Run_CurrentRoom ? (float)(Run_CurrentRoom->width / 2) : 0;
    float h = Run_CurrentRoom ? (float)(Run_CurrentRoom->height / 2) : 0;
    Do("draw_highscore", self, {N(w - 100), N(h - 100), N(w + 100), N(h + 100)});
}
BUILTIN(action_highscore_clear) { Do("highscore_clear", self, {}); }

// ---- drawing ------------------------------------------------------------------------------------------------------

// The arguments (resource, x, y, last) of the actions that draw a resource, the position made relative to self
// when the flag is set; false, after `missing` is reported, when `exists` does not know the resource.
bool DrawResourceArgs(CInstance* self, QNValue* args, bool (*exists)(int), const char* missing, int32_t& id, float& x,
                      float& y, int32_t& last) {
    // The outputs are filled in before the check and hold values even when it fails, so callers
    // must test the answer before they look up the resource by its id.
    last = I(args, 3);
    y = F(args, 2), x = F(args, 1);
    id = I(args, 0);
    Relative(self, x, y);
    if (exists(id)) return true;
    Fail(missing);
    return false;
}
BUILTIN(action_draw_sprite) {
    ARGS(4);
    int32_t sprite, image;
    float x, y;
    if (!DrawResourceArgs(self, args, Sprite_Exists, "Trying to draw a non-existing sprite.", sprite, x, y, image))
        return;
    // A negative image stands for the one self is showing now, cut to a whole number: an image
    // index of 2.75 draws image 2. Without a self the negative number is passed on as it is.
    if (image < 0 && self) image = TruncToInt32(self->imageIndex);
    Sprite_Get(sprite)->Draw(image, x, y, 1, 1, 0, 0xFFFFFF, 1);
}
BUILTIN(action_draw_background) {
    ARGS(4);
    int32_t background, tiled;
    float x, y;
    if (!DrawResourceArgs(self, args, Background_Exists, "Trying to draw a non-existing background.", background, x, y,
                          tiled))
        return;
    CBackground* b = Background_Get(background);
    // The room's size is the area the background covers when tiled; without a room it is 0 by 0.
    float rw = Run_CurrentRoom ? (float)Run_CurrentRoom->width : 0, rh = Run_CurrentRoom ? (float)Run_CurrentRoom->height : 0;
    if (tiled > 0) b->DrawTiled(x, y, 1, 1, true, true, 0, 0, rw, rh, 0xFFFFFF, 1);
    else b->DrawTiled(x, y, 1, 1, false, false, 0, 0, rw, rh, 0xFFFFFF, 1);
}
// Draws the text form of the first argument (a '#' stays a '#') at the position of the next two.
void DrawTextArgs(CInstance* self, QNValue* args) {
    float y = F(args, 2), x = F(args, 1);
    // Any kind of value is turned into text here, which is why action_draw_variable can share this
    // helper with action_draw_text.
    std::string text = TextArg(args, 0, false);
    Relative(self, x, y);
    Do("draw_text", self, {N(x), N(y), T(text.c_str())});
}
BUILTIN(action_draw_text) {
    ARGS(3);
    DrawTextArgs(self, args);
}
BUILTIN(action_draw_text_transformed) {
    ARGS(6);
    float angle = F(args, 5), ys = F(args, 4), xs = F(args, 3), y = F(args, 2), x = F(args, 1);
    std::string text = TextArg(args, 0, false);
    Relative(self, x, y);
    Do("draw_text_transformed", self, {N(x), N(y), T(text.c_str()), N(xs), N(ys), N(angle)});
}
BUILTIN(action_draw_variable) {
    ARGS(3);
    DrawTextArgs(self, args);
}
// The four reals of a rectangle, made relative to self when the flag is set.
struct Box {
    float x1, y1, x2, y2;
};
// Both corners are shifted by the same offset, so the size is kept: with self at (100, 50), the
// box (0, 0, 10, 10) becomes (100, 50, 110, 60). The fields of Box have no initial values, so all
// four are set before Relative reads them.
Box BoxArgs(CInstance* self, QNValue* args) {
    Box b;
    b.y2 = F(args, 3), b.x2 = F(args, 2), b.y1 = F(args, 1), b.x1 = F(args, 0);
    Relative(self, b.x1, b.y1);
    Relative(self, b.x2, b.y2);
    return b;
}
BUILTIN(action_draw_rectangle) {
    ARGS(5);
    int32_t mode = I(args, 4);
    Box b = BoxArgs(self, args);
    GR_Draw_Rectangle(b.x1, b.y1, b.x2, b.y2, mode > 0);
}
BUILTIN(action_draw_gradient_hor) {
    ARGS(6);
    int32_t c2 = I(args, 5), c1 = I(args, 4);
    Box b = BoxArgs(self, args);
    // The colours go around the corners from the top left, clockwise. c1, c2, c2, c1 therefore
    // puts c1 on the left side and c2 on the right; the vertical action passes c1, c1, c2, c2 for
    // top and bottom.
    GR_Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c2, c2, c1, false);
}
BUILTIN(action_draw_gradient_vert) {
    ARGS(6);
    int32_t c2 = I(args, 5), c1 = I(args, 4);
    Box b = BoxArgs(self, args);
    GR_Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c1, c2, c2, false);
}
BUILTIN(action_draw_ellipse) {
    ARGS(5);
    bool outline = B(args, 4);
    Box b = BoxArgs(self, args);
    GR_Draw_Ellipse(b.x1, b.y1, b.x2, b.y2, outline);
}
BUILTIN(action_draw_ellipse_gradient) {
    ARGS(6);
    int32_t edge = I(args, 5), centre = I(args, 4);
    Box b = BoxArgs(self, args);
    GR_Draw_EllipseColour(b.x1, b.y1, b.x2, b.y2, centre, edge, false);
}
BUILTIN(action_draw_line) {
    ARGS(4);
    Box b = BoxArgs(self, args);
    GR_Draw_Line(b.x1, b.y1, b.x2, b.y2);
}
BUILTIN(action_draw_arrow) {
    ARGS(5);
    float size = F(args, 4);
    Box b = BoxArgs(self, args);
    GR_Draw_Arrow(b.x1, b.y1, b.x2, b.y2, size);
}
BUILTIN(action_color) {
    ARGS(1);
    GR_Draw_SetColour(I(args, 0));
}
BUILTIN(action_font) {
    ARGS(2);
    int32_t align = I(args, 1), font = I(args, 0);
    Do("draw_set_font", self, {N(font)});
    // One action sets both parts of the text state. The alignment is the horizontal one; the
    // vertical alignment stays as it was.
    Do("draw_set_halign", self, {N(align)});
}
BUILTIN(action_effect) {
    ARGS(6);
    bool below = B(args, 5);
    int32_t colour = I(args, 4), size = I(args, 3);
    float y = F(args, 2), x = F(args, 1);
    int32_t kind = I(args, 0);
    // The flag affects the position alone; size, colour and kind are used as given.
    Relative(self, x, y);
    Effect_Create(below, kind, x, y, size, colour);
}

// ---- particles ------------------------------------------------------------------------------------------------
// The action particle system and the slots that map the type and emitter numbers 0..15 to the module's ids.
// Numbers outside 0..15 name no slot: the actions ignore them.
struct ActionParticles {
    int32_t system = -1;
    // In both arrays -1 marks an empty slot, but they get no such value here. ResetSlots must have
    // run, as Function_Action_Register makes sure, before a slot is read: an entry left at 0 would
    // pass for a real id.
    int32_t types[16];
    int32_t emitters[16];
};
ActionParticles g_actionParticles;

// Just forgets the ids and destroys nothing. Whoever calls it while types still exist has to free
// them first, as action_partsyst_create does.
void ResetSlots() {
    for (int32_t& t : g_actionParticles.types) t = -1;
    for (int32_t& e : g_actionParticles.emitters) e = -1;
}
int32_t EnsureSystem() {
    // The system is made on first need and again after action_partsyst_destroy, so the type and
    // emitter actions work without an explicit create.
    if (g_actionParticles.system == -1) g_actionParticles.system = ParticleSystem_Create(-1, true);
    return g_actionParticles.system;
}
bool InSlots(int32_t n) { return n >= 0 && n < 16; }
// The type of a type number, made when its slot is empty; -1 for a number outside the slots.
int32_t TypeSlot(int32_t n) {
    // Comes before the range check, so even a number outside the slots brings the system into
    // being.
    EnsureSystem();
    if (!InSlots(n)) return -1;
    if (g_actionParticles.types[n] == -1) g_actionParticles.types[n] = ParticleType_Create();
    return g_actionParticles.types[n];
}
// Looks a type up without making one, unlike TypeSlot. The result is -1 both for an empty slot and
// for a number outside the range.
int32_t StandingType(int32_t n) { return InSlots(n) ? g_actionParticles.types[n] : -1; }

BUILTIN(action_partsyst_create) {
    ARGS(1);
    float depth = F(args, 0);
    int32_t s = EnsureSystem();
    ParticleSystem_Clear(s);
    // Set after the clear, so that whatever the clear resets cannot undo the new depth.
    ParticleSystem_SetDepth(s, depth);
    // The slots' types are the actions' own: emptying a slot frees its type, or every new system would leave
    // sixteen types behind for the rest of the game.
    for (int32_t t : g_actionParticles.types)
        if (t != -1) ParticleType_Destroy(t);
    // Has to follow the loop above: once the slots are emptied, the ids needed to free the types
    // are gone.
    ResetSlots();
}
BUILTIN(action_partsyst_destroy) {
    if (g_actionParticles.system != -1) ParticleSystem_Destroy(g_actionParticles.system);
    g_actionParticles.system = -1;
    // The emitters went with their system; the types live on. Slots naming those emitters would name the
    // emitters of the next system in their turn (another number's, once that one is made again).
    for (int32_t& e : g_actionParticles.emitters) e = -1;
}
BUILTIN(action_partsyst_clear) {
    // Removes the particles but keeps system, types and emitters, so the slots stay valid. With no
    // system there is nothing to clear, and none is made.
    if (g_actionParticles.system != -1) Particles_Clear(g_actionParticles.system);
}
BUILTIN(action_parttype_create_old) {
    ARGS(6);
    int32_t c2 = I(args, 5), c1 = I(args, 4);
    float max = F(args, 3), min = F(args, 2);
    int32_t shape = I(args, 1);
    int32_t t = TypeSlot(I(args, 0));
    if (t == -1) return;
    ParticleType_SetShape(t, shape);
    // This older form has no growth argument, so the size increment is 0; action_parttype_create
    // passes its own.
    ParticleType_SetSize(t, min, max, 0, 0);
    ParticleType_SetColour2(t, c1, c2);
}
BUILTIN(action_parttype_create) {
    ARGS(6);
    float increment = F(args, 5), max = F(args, 4), min = F(args, 3);
    int32_t sprite = I(args, 2), shape = I(args, 1);
    int32_t t = TypeSlot(I(args, 0));
    if (t == -1) return;
    ParticleType_SetShape(t, shape);
    ParticleType_SetSprite(t, sprite, true, false, false);
    ParticleType_SetSize(t, min, max, increment, 0);
}
BUILTIN(action_parttype_color) {
    ARGS(6);
    float a2 = F(args, 5), a1 = F(args, 4);
    int32_t c2 = I(args, 3), c1 = I(args, 2), kind = I(args, 1);
    int32_t t = TypeSlot(I(args, 0));
    if (t == -1) return;
    // Kind 0 gives each particle a colour mixed between the two; another kind makes particles
    // change from c1 to c2 during their life.
    if (kind != 0) ParticleType_SetColour2(t, c1, c2);
    else ParticleType_SetColourMix(t, c1, c2);
    ParticleType_SetAlpha2(t, a1, a2);
}
BUILTIN(action_parttype_life) {
    ARGS(3);
    int32_t max = I(args, 2), min = I(args, 1);
    int32_t t = TypeSlot(I(args, 0));
    if (t != -1) ParticleType_SetLife(t, min, max);
}
BUILTIN(action_parttype_speed) {
    ARGS(6);
    float friction = F(args, 5), dmax = F(args, 4), dmin = F(args, 3), smax = F(args, 2), smin = F(args, 1);
    int32_t t = TypeSlot(I(args, 0));
    if (t == -1) return;
    // Friction is given as a positive number and becomes a negative speed increment: 0.1 takes 0.1
    // off the speed in each step.
    ParticleType_SetSpeed(t, smin, smax, -friction, 0);
    ParticleType_SetDirection(t, dmin, dmax, 0, 0);
}
BUILTIN(action_parttype_gravity) {
    ARGS(3);
    float direction = F(args, 2), amount = F(args, 1);
    int32_t t = TypeSlot(I(args, 0));
    if (t != -1) ParticleType_SetGravity(t, amount, direction);
}
BUILTIN(action_parttype_secondary) {
    ARGS(5);
    int32_t deathNumber = I(args, 4), deathType = I(args, 3), stepNumber = I(args, 2), stepType = I(args, 1);
    int32_t t = TypeSlot(I(args, 0));
    if (t == -1) return;
    // The main type is made when missing, but the secondary ones are only looked up. They must
    // have been created earlier, otherwise -1 is passed on as the type. Running this action before
    // the secondary type's own create action leaves the link unset.
    ParticleType_SetStep(t, stepNumber, StandingType(stepType));
    ParticleType_SetDeath(t, deathNumber, StandingType(deathType));
}
BUILTIN(action_partemit_create) {
    ARGS(6);
    float ymax = F(args, 5), ymin = F(args, 4), xmax = F(args, 3), xmin = F(args, 2);
    int32_t shape = I(args, 1), n = I(args, 0);
    int32_t s = EnsureSystem();
    if (!InSlots(n)) return;
    // A reference, so that the id of a new emitter is stored in the slot itself.
    int32_t& e = g_actionParticles.emitters[n];
    // Made once per slot. Running the action again moves the region of the same emitter instead of
    // adding a second one, so a stream already set on it is not lost to a new id.
    if (e == -1) e = ParticleEmitter_Create(s);
    ParticleEmitter_SetRegion(s, e, xmin, xmax, ymin, ymax, shape, 0);
}
BUILTIN(action_partemit_destroy) {
    ARGS(1);
    int32_t n = I(args, 0);
    int32_t s = EnsureSystem();
    if (!InSlots(n) || g_actionParticles.emitters[n] == -1) return;
    ParticleEmitter_Destroy(s, g_actionParticles.emitters[n]);
    // Emptying the slot makes a later burst or stream report that the emitter must be created,
    // instead of using a dead id.
    g_actionParticles.emitters[n] = -1;
}
// The emitter of an emitter number, or the runtime error when it was never made.
bool EmitterFor(int32_t n, int32_t* emitter) {
    // The caller's variable is written only on success and has no value otherwise, so it may be
    // used only after a true answer. The range test comes first, because it guards the array
    // access.
    if (!InSlots(n) || g_actionParticles.emitters[n] == -1) {
        Fail("The particle emitter must first be created.");
        return false;
    }
    *emitter = g_actionParticles.emitters[n];
    return true;
}
BUILTIN(action_partemit_burst) {
    ARGS(3);
    int32_t number = I(args, 2), type = I(args, 1), n = I(args, 0);
    // If this call has just made the system, the emitter slots are empty, because destroying a
    // system clears them. EmitterFor then reports the error, and an emitter of an old system is
    // not used with the new one.
    int32_t s = EnsureSystem(), e;
    if (EmitterFor(n, &e)) ParticleEmitter_Burst(s, e, StandingType(type), number);
}
BUILTIN(action_partemit_stream) {
    ARGS(3);
    int32_t number = I(args, 2), type = I(args, 1), n = I(args, 0);
    int32_t s = EnsureSystem(), e;
    // Differs from a burst in that the number is stored with the emitter and repeated in each
    // step, instead of being sent out once.
    if (EmitterFor(n, &e)) ParticleEmitter_SetStream(s, e, StandingType(type), number);
}

// ---- CD audio -------------------------------------------------------------------------------------------------

BUILTIN(action_cd_play) {
    ARGS(2);
    int32_t last = I(args, 1);
    CD_Play(I(args, 0), last);
}
BUILTIN(action_cd_stop) { CD_Stop(); }
BUILTIN(action_cd_pause) { CD_Pause(); }
BUILTIN(action_cd_resume) { CD_Resume(); }
BUILTIN(action_cd_present) { Truth(result, CD_Present()); }
BUILTIN(action_cd_playing) { Truth(result, CD_Playing()); }

// One line of the registration table: the name scripts use, the routine behind it and the argument
// count entered with it.
struct Entry {
    const char* name;
    TRoutine f;
    int argc;
};
// Builds the script name and the routine's name from the same word, so the two cannot drift apart.
// Entries whose name and routine differ, such as the second spellings and the actions that do
// nothing, are written out in full.
#define A(name, n) {#name, F_##name, n}
// The first entry has a second use: Function_Action_Register looks for its name to tell whether
// the table is already registered. Its name must therefore be one that no other family registers
// earlier.
const Entry kEntries[] = {
    {"action_path_old", F_action_nothing, 3},
    {"action_draw_font", F_action_nothing, 1},
    {"action_draw_font_old", F_action_nothing, 6},
    {"action_fill_color", F_action_nothing, 1},
    {"action_fill_colour", F_action_nothing, 1},
    {"action_line_color", F_action_nothing, 1},
    {"action_line_colour", F_action_nothing, 1},
    {"action_highscore", F_action_nothing, 0},
    A(action_set_relative, 1),
    A(action_move, 2),
    A(action_set_motion, 2),
    A(action_set_hspeed, 1),
    A(action_set_vspeed, 1),
    A(action_set_gravity, 2),
    A(action_set_friction, 1),
    A(action_move_point, 3),
    A(action_move_to, 2),
    A(action_move_start, 0),
    A(action_move_random, 2),
    A(action_snap, 2),
    A(action_wrap, 1),
    A(action_reverse_xdir, 0),
    A(action_reverse_ydir, 0),
    A(action_move_contact, 3),
    A(action_bounce, 2),
    A(action_path, 4),
    A(action_path_end, 0),
    A(action_path_position, 1),
    A(action_path_speed, 1),
    A(action_linear_step, 4),
    A(action_potential_step, 4),
    A(action_kill_object, 0),
    A(action_create_object, 3),
    A(action_create_object_motion, 5),
    A(action_create_object_random, 6),
    A(action_change_object, 2),
    A(action_kill_position, 2),
    A(action_sprite_set, 3),
    A(action_set_sprite, 2),
    A(action_sprite_transform, 4),
    A(action_sprite_color, 2),
    {"action_sprite_colour", F_action_sprite_color, 2},
    A(action_sound, 2),
    A(action_end_sound, 1),
    A(action_if_sound, 1),
    A(action_another_room, 1),
    A(action_current_room, 0),
    A(action_previous_room, 0),
    A(action_next_room, 0),
    A(action_if_previous_room, 0),
    A(action_if_next_room, 0),
    A(action_set_alarm, 2),
    A(action_sleep, 2),
    A(action_set_timeline, 2),
    A(action_set_timeline_position, 1),
    A(action_set_timeline_speed, 1),
    A(action_timeline_set, 4),
    A(action_timeline_start, 0),
    A(action_timeline_pause, 0),
    A(action_timeline_stop, 0),
    A(action_message, 1),
    A(action_show_info, 0),
    A(action_show_video, 3),
    A(action_end_game, 0),
    A(action_restart_game, 0),
    A(action_save_game, 1),
    A(action_load_game, 1),
    A(action_replace_sprite, 3),
    A(action_replace_sound, 2),
    A(action_replace_background, 2),
    A(action_webpage, 1),
    A(action_set_cursor, 2),
    A(action_fullscreen, 1),
    A(action_snapshot, 1),
    A(action_set_caption, 6),
    A(action_execute_script, 6),
    A(action_inherited, 0),
    A(action_if, 1),
    A(action_if_empty, 3),
    A(action_if_collision, 3),
    A(action_if_object, 3),
    A(action_if_number, 3),
    A(action_if_question, 1),
    A(action_if_dice, 1),
    A(action_if_mouse, 1),
    A(action_if_aligned, 2),
    A(action_if_variable, 3),
    A(action_if_score, 2),
    A(action_if_life, 2),
    A(action_if_health, 2),
    A(action_set_score, 1),
    A(action_set_life, 1),
    A(action_set_health, 1),
    A(action_draw_score, 3),
    A(action_draw_life, 3),
    A(action_draw_life_images, 3),
    A(action_draw_health, 6),
    A(action_highscore_show, 11),
    A(action_highscore_clear, 0),
    A(action_draw_sprite, 4),
    A(action_draw_background, 4),
    A(action_draw_text, 3),
    A(action_draw_text_transformed, 6),
    A(action_draw_variable, 3),
    A(action_draw_rectangle, 5),
    A(action_draw_gradient_hor, 6),
    A(action_draw_gradient_vert, 6),
    A(action_draw_ellipse, 5),
    A(action_draw_ellipse_gradient, 6),
    A(action_draw_line, 4),
    A(action_draw_arrow, 5),
    A(action_color, 1),
    {"action_colour", F_action_color, 1},
    A(action_font, 2),
    A(action_effect, 6),
    A(action_partsyst_create, 1),
    A(action_partsyst_destroy, 0),
    A(action_partsyst_clear, 0),
    A(action_parttype_create_old, 6),
    A(action_parttype_create, 6),
    A(action_parttype_color, 6),
    {"action_parttype_colour", F_action_parttype_color, 6},
    A(action_parttype_life, 3),
    A(action_parttype_speed, 6),
    A(action_parttype_gravity, 3),
    A(action_parttype_secondary, 5),
    A(action_partemit_create, 6),
    A(action_partemit_destroy, 1),
    A(action_partemit_burst, 3),
    A(action_partemit_stream, 3),
    A(action_cd_play, 2),
    A(action_cd_stop, 0),
    A(action_cd_pause, 0),
    A(action_cd_resume, 0),
    A(action_cd_present, 0),
    A(action_cd_playing, 0),
};
#undef A
} // namespace

void Function_Action_Register() {
    // The particle state is set up before the early return below, so it happens on every call.
    // This is also what first gives the slots their -1, so it has to run before any particle
    // action.
    g_actionParticles.system = -1;
    ResetSlots();
    // Called again, it only starts the particle state afresh: no name is entered twice.
    for (int i = 0; i < Code_Function_Count(); ++i)
        if (std::strcmp(Code_Function_Entry(i)->name, kEntries[0].name) == 0) return;
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.f, e.argc);
}

// Counts the table's lines, including second spellings and the names that do nothing, whether or
// not they have been registered yet.
int Function_Action_Count() { return (int)std::size(kEntries); }
