// Saving the screen: the application area of the render target, written as a PNG into the save area.
#include "Code/VM_Error.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/PNG_Main.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Command.h"
#include "Run/Run_Error.h"
#include "../TestSupport/FileSandboxFixture.h"

// Clears a 32 by 16 render target and saves it between Start_Frame and End_Frame, then reads the
// file back and checks that it probes as a PNG of that size; pixel colours are not compared. After
// that, a save with an empty name must return false and leave its message as the last error text.
class ScreenSaveTest : public FileSandboxTest {};

TEST_F(ScreenSaveTest, TheRenderTargetIsWrittenAsAPngAndAnEmptyNameIsAnError) {
    Console_Configure("", "", true);
    Error_Install();
    ASSERT_TRUE(GR_D3D_Init(nullptr, 32, 16, 0));
    ASSERT_TRUE(Start_Frame());
    GR_Draw_Clear(0xFF0000FFu);
    EXPECT_TRUE(Command_ScreenSave("shot.png"));
    End_Frame(false);
    size_t size = 0;
    uint8_t* bytes = LoadSave_ReadSaveFile("shot.png", &size);
    ASSERT_NE(bytes, nullptr);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(GR_PNG_Probe(bytes, size, &w, &h, false));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    // The bytes read back belong to the caller, so the test gives them back once the probe is
    // done.
    MemoryManager::Free(bytes);

    EXPECT_FALSE(Command_ScreenSave(""));
    EXPECT_NE(std::string(Error_LastText()).find("Trying to save screen to empty image file name."), std::string::npos);
    GR_D3D_Shutdown();
    GR_Texture_FreeAll();
    Error_ResetState();
    Error_SetReportHook(nullptr);
    VM_SetErrorReporter(nullptr);
}
