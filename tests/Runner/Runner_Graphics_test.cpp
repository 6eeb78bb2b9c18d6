// Start-up's graphics step: the loaded header's info flags and the command line's device switches reach the device.
#include "Runner_TestUtil.h"
#include "Base/Base_DataFile.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Sprite/Sprite_Main.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Load.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

TEST(GraphicsStart, TheHeaderInfoFlagsAndTheDeviceSwitchesReachTheDevice) {
    struct Case {
        const char* what;
        const char* flags;
        bool inAWindow;
        Subsystem::GraphicsSwitches switches;
        bool fullscreen, interpolate, keepAspect;
    };
    const Case cases[] = {
        {"no flags", "0x0", false, {}, false, false, false},
        {"full screen, interpolation, kept aspect", "0x19", false, {}, true, true, true},
        {"-inawindow", "0x19", true, {}, false, true, true},
        {"the editor's (cursor shown, sizeable)", "0x60", false, {}, false, false, false},
        {"-software -intel -vanillaGFX", "0x0", false, {true, true, true}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetEngine();
        Runner_SetInAWindow(c.inAWindow);
        std::vector<uint8_t> file = BuildFromText(std::string("version 16\nwindow 320 200\ninfo_flags ") + c.flags + "\n");
        bool loaded = Runner_LoadFromMemory(file.data(), (uint32_t)file.size());
        Runner_SetInAWindow(false);
        ASSERT_TRUE(loaded) << Runner_LoadError();
        ASSERT_TRUE(Subsystem::Graphics_Start(g_Load.defaultWidth, g_Load.defaultHeight, c.switches));
        EXPECT_EQ(GR_Window_GetFullscreen(), c.fullscreen);
        EXPECT_EQ(Subsystem::GR_Texture_GetInterpolation(), c.interpolate);
        EXPECT_EQ(g_GR.keepAspect, c.keepAspect);
        EXPECT_EQ(g_GR.softwareVP, c.switches.software);
        EXPECT_EQ(g_GR.vanilla, c.switches.vanilla);
        EXPECT_EQ(g_GR.manualClears && g_GR.fullBuffers, c.switches.intel);
        Subsystem::GR_D3D_Shutdown();
        Subsystem::GR_Texture_FreeAll();
    }
    ResetEngine();
}

// The EMBI chunk names texture-page entries of the data file; the loader reads it and the particle system binds its
// shapes by name. A damaged table is refused with a message, and a table of another version is passed over.
TEST(GraphicsStart, EmbeddedImagesNameTexturePageEntriesOfTheFile) {
    const std::string ring = std::string(TESSARA_SOURCE_DIR) + "/tests/Sprite/game/data/spr_ring.png";
    // The game with an EMBI chunk appended: one image, its name after the table, its entry the sprite's.
    auto withEmbedded = [&](uint32_t version, bool entryOutside) {
        std::vector<uint8_t> file = BuildFromText("sprite s " + ring + "\n");
        uint32_t at = 8;
        while (at + 8 <= file.size() && std::string(file.begin() + at, file.begin() + at + 4) != "TPAG")
            at += 8 + Word(file, at + 4);
        const uint32_t entry = entryOutside ? (uint32_t)file.size() + 1000 : Word(file, at + 12);
        const uint32_t chunk = (uint32_t)file.size(), name = chunk + 8 + 16;
        const char text[] = "pt_shape_pixel\0\0"; // 16 bytes with its zero
        const uint32_t words[] = {version, 1, name, entry};
        file.insert(file.end(), {'E', 'M', 'B', 'I'});
        uint32_t length = sizeof words + 16;
        file.insert(file.end(), (const uint8_t*)&length, (const uint8_t*)&length + 4);
        file.insert(file.end(), (const uint8_t*)words, (const uint8_t*)words + sizeof words);
        file.insert(file.end(), text, text + 16);
        uint32_t form = (uint32_t)file.size() - 8;
        std::memcpy(file.data() + 4, &form, 4);
        return file;
    };
    ResetEngine();
    std::vector<uint8_t> file = withEmbedded(1, false);
    ASSERT_TRUE(Runner_LoadFromMemory(file.data(), (uint32_t)file.size())) << Runner_LoadError();
    ASSERT_EQ(GR_EmbeddedImages_Count(), 1);
    EmbeddedImage* image = GR_EmbeddedImages_Find("pt_shape_pixel", false);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->entry, nullptr);
    EXPECT_EQ(image->entry->cropWidth, 12); // the ring's trimmed image
    EXPECT_EQ(image->entry->frameWidth, 16);
    EXPECT_EQ(GR_EmbeddedImages_Find("pixel", true), image);
    // Freed with its game.
    ResetEngine();
    EXPECT_EQ(GR_EmbeddedImages_Count(), 0);

    file = withEmbedded(2, false);
    ASSERT_TRUE(Runner_LoadFromMemory(file.data(), (uint32_t)file.size())) << Runner_LoadError();
    EXPECT_EQ(GR_EmbeddedImages_Count(), 0);
    ResetEngine();

    file = withEmbedded(1, true);
    EXPECT_FALSE(Runner_LoadFromMemory(file.data(), (uint32_t)file.size()));
    EXPECT_NE(std::string(Runner_LoadError()).find("EMBI texture-page entry lies outside the data file"),
              std::string::npos)
        << Runner_LoadError();
    ResetEngine();
    Sprite_FreeAll(); // the ring of the last game loaded
}
