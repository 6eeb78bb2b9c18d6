// The headless software device the drawing benchmarks run on: opened at the given size with a frame begun, and
// closed with every texture freed. Put it first in a scene so that it opens before, and closes after, the rest.
#pragma once
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Textures.h"
#include <cstdlib>

struct BenchDevice {
    BenchDevice(int width, int height) {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        GR_D3D_Init(nullptr, width, height, 0);
        Start_Frame();
    }
    ~BenchDevice() {
        End_Frame(false);
        GR_Texture_FreeAll();
        g_GR.whiteTextureId = -1;
        g_GR.whiteTexture = nullptr;
        GR_D3D_Shutdown();
    }
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;
};
