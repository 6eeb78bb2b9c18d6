// The 3D drawing, transform, matrix and light builtins with the GPU state builtins.
#pragma once

void InitFunctions_Draw3D();
// The script matrix stack back to one identity entry and the frustum to its starting planes (done by the
// registration).
void Draw3D_ResetState();
