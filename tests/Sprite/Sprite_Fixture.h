// Shared set-up of the sprite and background tests: a headless device, sprites made from drawn bitmaps, and
// comparison of a surface with a committed PNG.
#pragma once
#include "Background/Background_Main.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/PNG_Main.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Sprite_Main.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Frees the sprites, backgrounds and textures of the headless device and closes it.
inline void SpriteDevice_Close() {
    Sprite_FreeAll();
    Background_FreeAll();
    End_Frame(false);
    GR_Texture_FreeAll();
    g_GR.whiteTextureId = -1;
    g_GR.whiteTexture = nullptr;
    GR_D3D_Shutdown();
}

class SpriteDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 200, 0));
        ASSERT_TRUE(Start_Frame());
        GR_Draw_SetColour(0xFFFFFF);
        GR_Draw_SetAlpha(1.0f);
        GR_Draw_Init();
        GR_Draw_SetDepth(0);
    }
    void TearDown() override { SpriteDevice_Close(); }

    // A 16 x 16 frame: a 2-pixel transparent border, a body in `colour` and a white 4 x 4 block in its top-left
    // corner (to show orientation).
    static CBitmap32* Frame(uint32_t colour, int w = 16, int h = 16) {
        CBitmap32* b = CBitmap32::ConstructFilled(w, h, 0);
        uint32_t* p = b->Pixels();
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint32_t c = 0;
                if (x >= 2 && y >= 2 && x < w - 2 && y < h - 2) c = 0xFF000000u | colour;
                if (x >= 2 && y >= 2 && x < 6 && y < 6) c = 0xFFFFFFFFu;
                p[y * w + x] = c;
            }
        return b;
    }
    // A sprite of frames in red, green, blue and yellow (0xAARRGGBB), origin at its centre.
    static int FourFrameSprite() {
        CSprite* s = new CSprite();
        s->SetFrames({Frame(0xFF0000), Frame(0x00FF00), Frame(0x0000FF), Frame(0xFFFF00)}, 8, 8);
        return Sprite_Add(s, "spr_test");
    }

    // Reads the surface and compares it with tests/FOLDER/golden/NAME.png. With TESSARA_UPDATE_GOLDEN set the
    // image is written there instead; a mismatch leaves the actual image beside the test binary for inspection.
    // `within`: how far a channel may lie from the image's (1 for programs whose transcendental functions are
    // computed to the hardware's precision, not exactly).
    static void ExpectGolden(int surface, const char* name, const char* folder = "Sprite", int within = 0) {
        GraphicsFlush();
        int w = GR_Surface_GetWidth(surface), h = GR_Surface_GetHeight(surface);
        uint32_t* px = GR_Surface_ReadPixels(surface, 0, 0, w, h);
        ASSERT_NE(px, nullptr);
        std::vector<uint8_t> rgba((size_t)w * h * 4);
        for (int i = 0; i < w * h; i++) {
            rgba[i * 4 + 0] = (uint8_t)(px[i] >> 16);
            rgba[i * 4 + 1] = (uint8_t)(px[i] >> 8);
            rgba[i * 4 + 2] = (uint8_t)px[i];
            rgba[i * 4 + 3] = (uint8_t)(px[i] >> 24);
        }
        std::string path = std::string(TESSARA_SOURCE_DIR) + "/tests/" + folder + "/golden/" + name + ".png";
        auto write = [&](const std::string& to) {
            uint8_t* png = nullptr;
            size_t size = 0;
            ASSERT_TRUE(GR_PNG_Encode(rgba.data(), w, h, &png, &size));
            std::ofstream(to, std::ios::binary).write((const char*)png, (std::streamsize)size);
            MEM_FREE(png);
        };
        if (std::getenv("TESSARA_UPDATE_GOLDEN")) {
            write(path);
            MEM_FREE(px);
            return;
        }
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(file.empty()) << "no expected image " << path;
        int ew = 0, eh = 0;
        uint32_t* expected = GR_PNG_Decode(file.data(), file.size(), &ew, &eh, false);
        ASSERT_NE(expected, nullptr);
        ASSERT_EQ(ew, w);
        ASSERT_EQ(eh, h);
        int bad = 0, first = -1;
        auto near = [within](uint32_t a, uint32_t b) {
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = (int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF);
                if (d > within || d < -within) return false;
            }
            return true;
        };
        for (int i = 0; i < w * h; i++)
            if (!near(expected[i], px[i])) {
                if (first < 0) first = i;
                bad++;
            }
        GR_PNG_Release();
        MEM_FREE(px);
        if (bad) write(std::string(name) + ".actual.png");
        EXPECT_EQ(bad, 0) << name << ": first differing pixel at (" << first % w << ", " << first / w << ")";
    }
};
