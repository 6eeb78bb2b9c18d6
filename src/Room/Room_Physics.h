// The hooks through which rooms get their physics worlds; the physics subsystem sets them at start.
#pragma once

class CGameRoom;

// Gives a room read from the game data its physics world (its physics setting on), and a room copied from
// another its own world with the source's settings.
extern void (*g_RoomCreatePhysicsWorld)(CGameRoom* room);
extern void (*g_RoomCopyPhysicsWorld)(CGameRoom* room, const CGameRoom* source);
