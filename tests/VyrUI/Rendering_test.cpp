// What the toolkit draws: windows with their chrome, selected and not, a shortened title and an icon, composed in
// list order over the editor's room.
#include "EditorRoom.h"
#include "Sprite/Sprite_Main.h"

TEST_F(EditorRoom, WindowsWithTheirChromeSelectedAndNot) {
    kxl::Value back = Run(kxl_Script_VyrUI_window_create, 20, 20, 300, 200);
    Run(kxl_Script_VyrUI_window_set_title, back, "Layers");
    kxl::Value front = Run(kxl_Script_VyrUI_window_create, 220, 110, 260, 170);
    Run(kxl_Script_VyrUI_window_set_title, front, "A title far too long for the room this window gives it");
    Run(kxl_Script_VyrUI_window_set_icon, front, Sprite_Find("spr_icon_new_2"));
    kxl::Value frame = Run(kxl_Script_VyrUI_frame_create, back, 10, 10, 120, 80);
    (void)frame;
    Frame(2);
    // The front window (selected, on top) covers the back one where they overlap.
    ExpectScreen("windows_front_selected", 0, 0, 640, 544);
    // A press on the back window selects it and puts it on top.
    Click(40, 100);
    ASSERT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_WINDOW_SELECTED))), back.Real());
    ExpectScreen("windows_back_selected", 0, 0, 640, 544);
}

// The title keeps one "W" of margin before the buttons; a title that does not fit loses its last characters
// until it fits, then two more for "...". With no room even for "...", nothing is drawn.
TEST_F(EditorRoom, TitlesAreShortenedToFitBeforeTheButtons) {
    kxl::Value narrow = Run(kxl_Script_VyrUI_window_create, 20, 20, 130, 80);
    Run(kxl_Script_VyrUI_window_set_title, narrow, "Palette and swatches");
    kxl::Value tiny = Run(kxl_Script_VyrUI_window_create, 20, 120, 100, 80);
    Run(kxl_Script_VyrUI_window_set_title, tiny, "Tools");
    Frame(2);
    ExpectScreen("titles_shortened", 0, 0, 200, 220);
}

// The composition order: windows from the bottom of the list up, then the open menu above all of them.
TEST_F(EditorRoom, TheOpenMenuIsDrawnAboveEveryWindow) {
    kxl::Value low = Run(kxl_Script_VyrUI_window_create, 20, 20, 300, 200);
    kxl::Value high = Run(kxl_Script_VyrUI_window_create, 100, 10, 300, 200);
    Frame(2);
    int w = 0, h = 0;
    std::vector<uint32_t> screen = Screen(&w, &h);
    ASSERT_FALSE(screen.empty());
    uint32_t client = screen[(size_t)100 * w + 200];  // inside the upper window only
    EXPECT_EQ(screen[(size_t)100 * w + 317], client); // the lower window's right border lies under it
    // Any live instance stands for the open menu: here the lower window, whose drawing then comes last.
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = low;
    Frame();
    screen = Screen(&w, &h);
    EXPECT_NE(screen[(size_t)100 * w + 317], client);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_MENU_MOUSE_OVER))), 0);
    kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)) = -1;
    (void)high;
}

// A closed window draws nothing, neither its client area nor its chrome, and leaves its redraw flag as it is;
// opened again it makes its surface anew and draws as before.
TEST_F(EditorRoom, AClosedWindowDrawsNothingAndKeepsItsRedrawFlag) {
    Frame(2);
    int w = 0, h = 0;
    const std::vector<uint32_t> empty = Screen(&w, &h);
    kxl::Value win = Run(kxl_Script_VyrUI_window_create, 40, 40, 200, 150);
    Frame(2);
    const std::vector<uint32_t> shown = Screen(&w, &h);
    ASSERT_NE(shown, empty);
    Run(kxl_Script_VyrUI_window_close, win);
    kxl::Set(nullptr, nullptr, win, KXL_INSTANCE(surf_update), 1);
    Frame(2);
    EXPECT_EQ(Screen(&w, &h), empty);
    EXPECT_EQ(Field(win, KXL_INSTANCE(surf_update)).Real(), 1);
    Run(kxl_Script_VyrUI_window_open, win);
    Frame(2);
    EXPECT_EQ(Screen(&w, &h), shown);
    EXPECT_EQ(Field(win, KXL_INSTANCE(surf_update)).Real(), 0);
}

// A program started again in this process (as after a game change) carries nothing of the run before into its
// frames: a window size the last run asked for, whose display reset was still to come, is not carried out some
// frames into the new run (it would make every surface anew, and a window drawn then would be drawn again a frame
// late).
TEST_F(EditorRoom, ARestartedProgramOwesNoDisplayResetOfTheRunBefore) {
    Call("window_set_size", {kxl::Value(500), kxl::Value(700)});
    ASSERT_GT(g_GR.displayResetCountdown, 1) << "the size is carried out some frames on";
    TearDown();
    SetUp();
    EXPECT_EQ(g_GR.displayResetCountdown, 0);
    EXPECT_FALSE(g_GR.sizeRequested);
    kxl::Value win = Run(kxl_Script_VyrUI_window_create, 40, 40, 200, 150);
    for (int i = 0; i < 12; ++i) {
        Frame();
        if (i >= 2) EXPECT_EQ(Field(win, KXL_INSTANCE(surf_update)).Real(), 0) << "frame " << i;
    }
    EXPECT_NE(Call("window_get_width", {}).Real(), 500);
}
