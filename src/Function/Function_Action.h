// The action builtins: motion, instances, sound, rooms, timing, game, tests, score, drawing, particles and CD.
#pragma once
void Function_Action_Register();
// How many names the family registers.
int Function_Action_Count();
