// What the collector needs told about values it cannot look into itself.
#pragma once
#include <vector>

class QNIteratorBase;
class QNObjectBase;

// Adds to `out` the objects an iterator value's state walks: the collector marks them while a cell holds the
// state, so the object a loop walks lives as long as the loop, whoever else lets go of it. The runtime that makes
// iterator states installs it.
typedef void (*TIteratorObjects)(const QNIteratorBase* state, std::vector<QNObjectBase*>& out);
void GC_SetIteratorObjects(TIteratorObjects f);
