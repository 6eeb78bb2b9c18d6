// The old-style tile builtins and the surface depth switch (registered by the drawing family's registrar).
#pragma once

void InitFunctions_Tiles();
// Render-target textures made while set get a depth buffer (surface_depth_disable clears it).
extern bool g_SurfaceDepthEnabled;
