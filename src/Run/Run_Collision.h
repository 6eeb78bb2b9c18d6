// The collision pass of the frame step and the instance collision tree that feeds it.
#pragma once
#include "Support/Support_RTree.h"
#include <cstdint>

class CInstance;

typedef RTree<CInstance*> CollisionTree;

// Installs the tree upkeep into the instance services (called once at start).
void Collision_Init();
// The tree, or null until first needed.
CollisionTree* Collision_Tree();
void Collision_AddInstance(CInstance* inst);
void Collision_RemoveInstance(CInstance* inst);
void Collision_MarkBBoxDirty(CInstance* inst);
void Collision_AddCandidate(CInstance* inst);
void Collision_UpdateDirtyBBoxes();
void Collision_RebuildTree();
// Deletes the tree and forgets where every instance stood in it (before a mass deletion that a rebuild follows).
void Collision_DropTree();
// Frees the tree and empties both lists (room end, game end, mass destruction).
void Collision_FreeTree();
// Runs the collision events of every overlapping pair of instances.
void Collision_HandleEvents();
// Number of collision passes run so far.
int32_t Collision_PassNumber();
