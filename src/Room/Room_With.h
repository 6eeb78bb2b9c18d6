// The instances a with-statement visits, gathered from the current room and the objects' instance lists for the
// interpreter's with iterator (Code/VM_With.h).
#pragma once
#include "Code/VM_With.h"
#include <cstdint>

class CInstance;

// The gather hook of Code/VM_With.h: target is all (-3), an object index or an instance id. Number of instances to
// visit; the first is put into self.
int32_t Room_WithGather(WithIterator* it, CInstance** self, CInstance** other, int32_t target);
