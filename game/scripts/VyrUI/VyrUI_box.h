// What the check box and the radio box share: a skinned box the size of its sprite, with four looks (0 normal,
// 1 hover, 2 pressed, 3 inactive) kept in `ind`, clicked with the left button.
#pragma once
#include "VyrUI_widget.h"

// Sets the look, asking for the container's redraw when it changes.
void VyrUI_BoxSetLook(CInstance* self, CInstance* other, double look);
// The step's mouse handling, run as the box: the gate, hover, press, hold and release. True in the step of a
// click: the left button went down on the box and came up over it (the look is then hover).
bool VyrUI_BoxStep(CInstance* self, CInstance* other);
// Draws the box in its look, and the checked sub-image (look + 4) over it while `checked`.
void VyrUI_BoxDraw(CInstance* self, CInstance* other);

// Unchecks the radio boxes of a group (only the checked ones, or all), redrawing each one's container.
void VyrUI_RadioUncheckGroup(CInstance* self, CInstance* other, const kxl::Value& group, bool onlyChecked);
