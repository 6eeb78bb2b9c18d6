// A stamp of what an object's variables hold: two calls give the same stamp while no variable of the object has
// taken a different value (or kind), whoever wrote it and however (compiled code, a with block, a builtin).
// Strings and arrays count by the cell's content word, so a new string of the same text counts as a change.
#pragma once
#include <cstdint>

class QNObjectBase;

namespace kxl {
uint64_t VariablesStamp(const QNObjectBase* object);
} // namespace kxl
