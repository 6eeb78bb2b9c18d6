// Shared set-up of the font and text tests: the sprite tests' headless device and golden images, a target
// surface, and the text state reset around each test.
#pragma once
#include "../Sprite/Sprite_Fixture.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Font/Font_Main.h"
#include "Font/Font_Text.h"

// The font the editor's fonts are baked from (installed by scripts/setup).
inline const char* kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

class TextDeviceTest : public SpriteDeviceTest {
protected:
    int surface = -1;
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        GR_Text_ResetState();
    }
    void Target(int w, int h, uint32_t clear = 0xFF202020u) {
        surface = GR_Surface_Create(w, h, -1);
        ASSERT_GE(surface, 0);
        ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
        GR_Draw_Clear(clear);
    }
    void TearDown() override {
        if (surface >= 0) GR_Surface_ResetTarget();
        GR_Text_Shutdown();
        Font_Shutdown();
        SpriteDeviceTest::TearDown();
    }
};
