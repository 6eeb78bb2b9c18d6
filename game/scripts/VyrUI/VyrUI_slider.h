// What the slider's scripts and its step event share, run as the slider.
#pragma once
#include "VyrUI_widget.h"

// The value of the current position, rounded when the slider rounds; the minimum when there is no travel.
kxl::Value VyrUI_SliderValueOf(CInstance* self, CInstance* other);
// A position clamped into 0 .. travel; 0 when the travel is 0 or less.
kxl::Value VyrUI_SliderClampPosition(CInstance* self, CInstance* other, const kxl::Value& pos);
