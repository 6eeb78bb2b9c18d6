// The motion, placement, instance and room builtins, and the entry points compiled code calls directly.
#pragma once
#include <cstdint>

class CInstance;
struct QNValue;

void MotionInstance_Register();

// move_random: up to `tries` random places that keep the instance's box in the room (snapped when a snap is above
// 0); the first free one becomes its position, else it stays. move_random takes 100 tries, action_move_random 99.
constexpr int kMoveRandomTries = 100;
constexpr int kActionMoveRandomTries = 99;
void Motion_MoveRandom(CInstance* self, float hsnap, float vsnap, int tries);

// True when the target denotes at least one live instance.
bool Instance_Exists(CInstance* self, CInstance* other, int32_t target);
// Creates an instance with its events; its id, -1 when it could not be made.
int32_t Instance_CreateGetId(float x, float y, int32_t object);
// instance_destroy's argument rules: no argument destroys self; a second argument says whether the destroy
// event runs (it does unless that argument is false).
void Instance_DestroyFromArgs(CInstance* self, CInstance* other, int argc, QNValue* args);
// Every live instance of the target: with the destroy event (and clean-up) or with the clean-up event only;
// each is marked for deletion.
void Instance_DestroyTarget(CInstance* self, CInstance* other, int32_t target, bool runDestroyEvent);
