// Scroll bars: the shared pieces of the scripts and the object's events.
#pragma once
#include "VyrUI_widget.h"

// The bar geometry of the scroll bar run as self: shortest bar, bar length and largest bar position from the
// length, the largest value and the sprites of its direction; nothing for a direction other than 0 and 1. With
// recomputeMin false the stored shortest bar is kept.
void VyrUI_ScrollbarGeometry(CInstance* self, CInstance* other, bool recomputeMin = true);
// The value from the bar position, rounded when asked. A bar with no travel stands for 0.
void VyrUI_ScrollbarDeriveValue(CInstance* self, CInstance* other);
