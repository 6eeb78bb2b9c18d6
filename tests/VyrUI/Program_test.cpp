// The program with the editor's game: "-headless" ends with code 0 right after the room's creation code.
#include "os/OS_Dialog.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

TEST(EditorProgram, HeadlessEndsAfterTheRoomsCreationCode) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string out;
    int code = pdlg::RunProgram({"timeout", "60", TESSARA_PROGRAM, "-headless"}, &out);
    EXPECT_EQ(code, 0) << out;
}
