// The with-statement: the body runs once for each instance a target denotes, with that instance as self and
// the instance that ran the statement as other. Instances are visited in reverse collection order: "all"
// from the tail of the room's depth-sorted list to its head.
#pragma once
#include <cstdint>

class CInstance;
class CGameObject;

struct WithIterator {
    CInstance* savedSelf;
    CInstance* savedOther;
    CInstance** list;   // first element null; allocated by Begin for several instances, null for one
    CInstance** cursor; // one past the element the next step hands out
    bool keepable;      // the list is a small one that may be kept for the next with when freed
};

// Number of instances to visit (0, or -1 for noone, global and local); the first is put into self.
int32_t WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, int32_t target);
int32_t WithIterator_BeginObject(WithIterator* it, CInstance** self, CInstance** other, int32_t objectIndex);
// Puts the next instance into self; false when none is left.
bool WithIterator_Next(WithIterator* it, CInstance** self);
// Frees the list and restores self and other.
void WithIterator_End(WithIterator* it, CInstance** self, CInstance** other);
// Frees the list only (a break or return out of the body).
void WithIterator_Free(WithIterator* it);

// The collection list the with-statements (and the interpreter's with instruction) gather instances in.
void WithInstanceList_Clear();
void WithInstanceList_Add(CInstance* inst);
bool WithInstanceList_AddUnique(CInstance* inst);
void WithInstanceList_AddObjectInstances(CGameObject* obj);
int32_t WithInstanceList_Count();
