// What the input box's scripts and its object events share: the small steps that recur in nearly every edit. Each
// runs with the input box as self.
#pragma once
#include "VyrUI_widget.h"

// string_length of a value.
double VyrUI_IbLength(CInstance* self, CInstance* other, const kxl::Value& s);
// The width of character i of the displayed text m, a "#" measured as "\#" (the form it is drawn in); an index past
// the end is the empty string, width 0.
double VyrUI_IbCharWidth(CInstance* self, CInstance* other, const kxl::Value& m, double i);
// The character is one of the box's word separators (`select_filter`).
bool VyrUI_IbSeparator(CInstance* self, CInstance* other, const kxl::Value& c);
// The character passes the box's `char_filter` (an empty filter passes everything).
bool VyrUI_IbAccepts(CInstance* self, CInstance* other, const kxl::Value& c);
// Both selection ends are set.
bool VyrUI_IbHasSelection(CInstance* self);
// The container is rendered again when the box is shown.
void VyrUI_IbInvalidate(CInstance* self, CInstance* other);
// The cursor is shown and its blink period starts over.
void VyrUI_IbShowCursor(CInstance* self);
// A waiting or repeating key ends, both countdowns reloaded.
void VyrUI_IbStopRepeat(CInstance* self);
// A key handler arms the repeat with a direction (0 Left, 1 Right, 2 Backspace, 3 typed key or paste, 4 Delete).
void VyrUI_IbArm(CInstance* self, double direction);
// The step's measurement of the cursor's x, in the box's own font (the step has made it current): measured again
// only when the text, the mask, the cursor position, the view window, the width, the spacing, the font or the x
// itself changed since the box last measured it (the box keeps what they held then in its `measured_` variables).
void VyrUI_IbCursorXInOwnFont(CInstance* self, CInstance* other);
// Nothing measured yet: the box's create event starts its `measured_` variables so.
void VyrUI_IbForgetCursorX(CInstance* self);
