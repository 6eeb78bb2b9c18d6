// The "Windows" section of options.ini and the virtual buttons it can declare reach the settings they name.
#include "Graphics_API/Graphics_Batch.h"
#include "IO/IniFile.h"
#include "Code/Code_Constant.h"
#include "Function/Function_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Textures.h"
#include "IO/IO_Main.h"
#include "IO/IO_Services.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Subsystems.h"
#include "Runner/Runner_Load.h"
#include "Support/Support_Various.h"
#include "../TestSupport/BuiltinCall.h"
#include <gtest/gtest.h>

namespace {
// Feeds short options texts through IniFile and checks the settings that result, restoring
// process-wide state afterwards because other tests share it. The first test calls
// Platform_ApplyWindowsOptions directly and passes flags saying which settings a command-line
// switch has already decided. The second goes through Options_ApplyWindowsSection with g_Switches
// filled in, and reads the result back as a script would. The last points g_pOptionsIni at its own
// text before IO_Init, then inspects the virtual buttons built from it.
struct Saved {
    bool onDemand = CreateTexturesOnDemand, alt = g_GR.alternateSync;
    int32_t margin = g_SleepMargin;
    ~Saved() {
        CreateTexturesOnDemand = onDemand;
        g_GR.alternateSync = alt;
        g_SleepMargin = margin;
    }
};
} // namespace

TEST(OptionsWindowsSection, ValuesApplyUnlessASwitchDecided) {
    Saved saved;
    // A row whose marginSwitch is true keeps the starting margin of 10 although its key says 25; a
    // key of -5 is raised to 0.
    struct { const char* text; bool marginSwitch; int margin; bool onDemand; } cases[] = {
        {"[Windows]\r\nSleepMargin=25\r\nCreateTexturesOnDemand=1\r\n", false, 25, true},
        {"[Windows]\r\nSleepMargin=-5\r\n", false, 0, false},
        {"[Windows]\r\nSleepMargin=25\r\n", true, 10, false},
        {"[DEFAULT]\r\nSleepMargin=25\r\n", false, 10, false}, // other sections are not this one
    };
    for (auto& c : cases) {
        // Every row starts from the same values, so an expected 10 or false means the section left
        // the setting alone, not that an earlier row's result lingered.
        g_SleepMargin = 10;
        CreateTexturesOnDemand = false;
        IniFile ini;
        ini.OpenFromString(c.text);
        Platform_ApplyWindowsOptions(&ini, false, c.marginSwitch, false);
        EXPECT_EQ(g_SleepMargin, c.margin) << c.text;
        EXPECT_EQ(CreateTexturesOnDemand, c.onDemand) << c.text;
    }
    g_GR.alternateSync = false;
    IniFile alt;
    alt.OpenFromString("[Windows]\nAlternateSyncMethod=True\n"); // "True" reads as 0
    Platform_ApplyWindowsOptions(&alt, false, false, false);
    EXPECT_FALSE(g_GR.alternateSync);
    // The same IniFile is opened again, and the new text's value has to replace the one read
    // before.
    alt.OpenFromString("[Windows]\nAlternateSyncMethod=1\n");
    Platform_ApplyWindowsOptions(&alt, false, false, false);
    EXPECT_TRUE(g_GR.alternateSync);
    // A null file must be accepted; there is no expectation here beyond the call returning.
    Subsystem::Options_ApplyWindowsSection(nullptr);

    // The vertex-buffer method: 0 to 2 select it as display_set_windows_vertex_buffer_method does, other values
    // change nothing, and "-multivb" or "-novb" keeps the section from deciding it.
    int method = GR_Batch_GetMethod();
    // The before value differs from the key in each row, so a key that is applied shows. With
    // fromSwitch set, a key of 0 must leave method 2 in place.
    struct { const char* text; bool fromSwitch; int before, after; } methods[] = {
        {"[Windows]\nVertexBufferMethod=2\n", false, 0, 2},
        {"[Windows]\nVertexBufferMethod=1\n", false, 2, 1},
        {"[Windows]\nVertexBufferMethod=3\n", false, 1, 1},
        {"[Windows]\nVertexBufferMethod=-1\n", false, 1, 1},
        {"[Windows]\nVertexBufferMethod=0\n", true, 2, 2},
        {"[Windows]\nSleepMargin=3\n", false, 2, 2},
    };
    for (auto& m : methods) {
        GR_Batch_SetMethod(m.before);
        IniFile ini;
        ini.OpenFromString(m.text);
        Platform_ApplyWindowsOptions(&ini, m.fromSwitch, false, false);
        EXPECT_EQ(GR_Batch_GetMethod(), m.after) << m.text << " switch " << m.fromSwitch;
    }
    GR_Batch_SetMethod(method);
}

// The batcher's vertex-buffer method, as scripts read it: a switch of the command line decides it, else the
// options file's key, else it stays as it is.
TEST(OptionsWindowsSection, VertexBufferMethodComesFromTheSwitchesThenTheOptionsFile) {
    int builtin = -1; // another test may have emptied the registry or filled it with other builtins only
    // Registers the display builtins only if the lookup fails, since the calls below go by name.
    if (!Code_Function_Find("display_get_windows_vertex_buffer_method", &builtin)) InitFunctions_Display();
    const RunnerSwitches switches = g_Switches;
    const int before = GR_Batch_GetMethod();
    auto method = [] { return (int)Call("display_get_windows_vertex_buffer_method").Num(); };
    struct {
        const char* what;
        const char* ini;
        bool multiVB, noVB;
        int expected;
    } cases[] = {
        {"key 1", "[Windows]\nVertexBufferMethod=1\n", false, false, VB_METHOD_POOL},
        {"key 2", "[Windows]\nVertexBufferMethod=2\n", false, false, VB_METHOD_SYSMEM},
        {"key out of range", "[Windows]\nVertexBufferMethod=7\n", false, false, VB_METHOD_RING},
        {"no key", "[Windows]\nSleepMargin=10\n", false, false, VB_METHOD_RING},
        {"-multivb over the key", "[Windows]\nVertexBufferMethod=2\n", true, false, VB_METHOD_POOL},
        {"-novb over the key", "[Windows]\nVertexBufferMethod=1\n", false, true, VB_METHOD_SYSMEM},
        {"-novb without an options file", nullptr, false, true, VB_METHOD_SYSMEM},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from VB_METHOD_RING makes the "no key" and "key out of range" rows prove that
        // nothing was changed.
        Call("display_set_windows_vertex_buffer_method", {VB_METHOD_RING});
        g_Switches.multiVB = c.multiVB;
        g_Switches.noVB = c.noVB;
        IniFile ini;
        if (c.ini) ini.OpenFromString(c.ini);
        // The row without a file passes null, and -novb must still select VB_METHOD_SYSMEM.
        Subsystem::Options_ApplyWindowsSection(c.ini ? &ini : nullptr);
        EXPECT_EQ(method(), c.expected);
    }
    g_Switches = switches;
    GR_Batch_SetMethod(before);
}

TEST(OptionsWindowsSection, VirtualButtonsOfTheOptionsFileExistAfterInputStarts) {
    IniFile* old = g_pOptionsIni;
    IniFile ini;
    ini.OpenFromString("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\n[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\n"
                       "[IO_BUTTON_1]\nKEY=VK_LEFT\nBUTTON=MB_RIGHT\n");
    // The constants must be in place before IO_Init, which turns VK_LEFT and MB_RIGHT into
    // numbers.
    Code_Constant_Init();
    g_pOptionsIni = &ini;
    Subsystem::IO_Init();
    // The global must not keep pointing at ini, which is destroyed when this test returns.
    g_pOptionsIni = old;
    const VirtualButton* b = IO_VirtualButtons();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->flags & 1, 1);
    EXPECT_EQ(b->x, 10);
    // The bottom edge is stored rather than the height: Y=20 plus H=40 gives 60.
    EXPECT_EQ(b->y2, 60);
    EXPECT_EQ(b[1].key, 37); // named by the constant table
    EXPECT_EQ(b[1].mouseButton, 2);
    IO_Shutdown();
}
