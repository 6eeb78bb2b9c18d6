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
