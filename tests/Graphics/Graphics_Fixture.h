// A headless device for the graphics tests: a window-less back buffer, one open frame, helpers to read pixels.
#pragma once
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Platform/MemoryManager.h"
#include "os/Render_Device.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class GraphicsTest : public ::testing::Test {
protected:
    static constexpr int W = 64, H = 48;
    std::vector<std::string> console;

    static std::vector<std::string>*& Sink() {
        static std::vector<std::string>* s = nullptr;
        return s;
    }
    static void Capture(const char* t) {
        if (Sink()) Sink()->push_back(t);
    }

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Sink() = &console;
        GR_SetConsole(Capture);
        ASSERT_TRUE(GR_D3D_Init(nullptr, W, H, 0));
        ASSERT_TRUE(Start_Frame());
        GR_Draw_Init();
        GR_Draw_SetDepth(0);
        GR_Draw_ClearAlpha(0, 0.0f);
    }
    void TearDown() override {
        End_Frame(false);
        GR_Texture_FreeAll();
        g_GR.whiteTextureId = -1;
        g_GR.whiteTexture = nullptr;
        GR_D3D_Shutdown();
        if (GR_3D_GetMode()) GR_3D_SetMode(false);
        GR_SetConsole(nullptr);
        Sink() = nullptr;
    }
    // The back buffer pixel (0xAARRGGBB) after drawing everything pending.
    uint32_t Pixel(int x, int y) {
        GraphicsFlush();
        rdev::Surface* bb = g_GR.device->GetBackBuffer();
        uint32_t p = bb->pixels[(size_t)y * bb->pitch + x];
        rdev::Device::Release(bb);
        return p;
    }
    // Renders the back buffer as rows of characters: '.' for the given background, '#' for anything else.
    std::string Picture(int x0, int y0, int w, int h, uint32_t background = 0) {
        GraphicsFlush();
        std::string s;
        for (int y = y0; y < y0 + h; y++) {
            for (int x = x0; x < x0 + w; x++) s += Pixel(x, y) == background ? '.' : '#';
            s += '\n';
        }
        return s;
    }
    // A texture from 0xAARRGGBB pixels.
    int MakeTexture(int w, int h, const std::vector<uint32_t>& px) {
        return GR_Texture_CreateFromData(w, h, (const uint8_t*)px.data(), (size_t)w * h * 4);
    }
};
