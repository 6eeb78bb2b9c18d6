// The skeleton builtins (skeleton_*, draw_skeleton*).
#pragma once

void InitFunctions_Skeleton();
