// The string records whose character positions the text builtins keep (Function/Function_Math.cpp): a record's
// end clears its entry (QNString::DecRef), so a record made later at the same address is never taken for it.
#pragma once

struct QNString;
constexpr int QN_STRING_INDEXED = 4;
extern QNString* g_QNStringIndexed[QN_STRING_INDEXED];
