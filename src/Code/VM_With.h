// The with-statement: the body runs once for each instance a target denotes, with that instance as self and
// the instance that ran the statement as other. Instances are visited in reverse collection order: "all"
// from the tail of the room's depth-sorted list to its head.
#pragma once
#include <cstdint>

class CInstance;

struct WithIterator {
    CInstance* savedSelf;
    CInstance* savedOther;
    CInstance** list;   // first element null; allocated by Begin for several instances, null for one
    CInstance** cursor; // one past the element the next step hands out
    bool keepable;      // the list is a small one that may be kept for the next with when freed
};

// The instance a with on an instance id visits: a live one that is neither being destroyed nor deactivated; null
// for any other id.
CInstance* WithIterator_Instance(int32_t id);
// Number of instances to visit (0, or -1 for noone, global and local); the first is put into self.
int32_t WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, int32_t target);
// Puts the next instance into self; false when none is left.
bool WithIterator_Next(WithIterator* it, CInstance** self);
// Frees the list and restores self and other.
void WithIterator_End(WithIterator* it, CInstance** self, CInstance** other);
// Frees the list only (a break or return out of the body).
void WithIterator_Free(WithIterator* it);

// A list for n instances (and the null before them), from the kept small block when it is free; freed with
// WithIterator_FreeList, or by End and Free once it is the iterator's list.
CInstance** WithIterator_AllocList(WithIterator* it, int32_t n);
void WithIterator_FreeList(WithIterator* it, CInstance** list);

// Gathers the instances of all (-3), an object index or an instance id into the iterator as Begin does (the list
// from WithIterator_AllocList, one instance without a list) and returns their number. The rooms install it
// at start-up (Room_InstallHooks, Room/Room_With.h); until then all and object indices denote no instance.
// Begin finds an instance id itself, by the same rule (a live instance that is neither being destroyed nor
// deactivated), without the hook.
typedef int32_t (*TWithGather)(WithIterator* it, CInstance** self, CInstance** other, int32_t target);
extern TWithGather g_WithGather;
