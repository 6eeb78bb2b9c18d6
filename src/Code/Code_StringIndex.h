// The string record whose character positions the text builtins keep (Function/Function_Math.cpp): the record's
// end clears it (QNString::DecRef), so a record made later at the same address is never taken for it.
#pragma once

struct QNString;
extern QNString* g_QNStringIndexed;
