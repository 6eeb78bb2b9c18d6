// Start-up's graphics step: the loaded header's info flags and the command line's device switches reach the device.
#include "Runner_TestUtil.h"
#include "Base/Base_DataFile.h"
#include "Graphics/Graphics_Window.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Load.h"
#include <gtest/gtest.h>
#include <string>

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
