// The collection of script objects: marking from the global object, the current room's instances and the added
// roots (Code/Code_Object.h), then the sweep of every object left unmarked; instances are never swept.
#pragma once
#include "Code/Code_Object.h"

void GC_Collect();
void GC_ResetGenerations();
// Releases every script object but the instances, and forgets the global object.
void VM_FreeAllObjects();
// Called when every object is released at shut-down: the object runtime forgets its root references.
void Object_SetRuntimeRootsReset(void (*f)());
