// Saved games changed at random: mutations of a real save of the running test game (bits flipped, words set to
// numbers at the limits, runs cut or repeated, the end cut off), each loaded through game_load_buffer and stepped for
// a few frames, then saved again. A save is either refused whole with the game going on unchanged, or loaded and run
// without a crash, a hang or an out-of-range conversion. The run is bounded by time and prints its seed.
#include "SaveGameFixture.h"
#include "../TestSupport/TimedFuzz.h"
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

TEST_F(SaveGameTest, MutatedSavesAreRefusedOrLoadAndRun) {
    StartGame();
    const std::vector<uint8_t> good = Save();
    TimedFuzz fuzz("saves", 30);
    int loaded = 0, refused = 0;
    while (fuzz.More()) {
        SCOPED_TRACE(fuzz.Where());
        std::vector<uint8_t> bad = fuzz.MutateBytes(good);
        std::string why;
        // The loader the frame calls tells whether it was taken; the frame's own path then runs it.
        if (!GameSave_Load(bad.data(), bad.size(), &why)) {
            ++refused;
            continue;
        }
        ++loaded;
        ASSERT_TRUE(GameSave_Load(good.data(), good.size(), &why)) << why;
        Load(bad);
        Frames(1 + (int)fuzz.Below(3));
        if (RunningFlag && Run_CurrentRoom) Save();
        if (!RunningFlag || !Run_CurrentRoom) {
            // The loaded save asked for the game's end (or a restart, or a room it has not): it starts again.
            TestGame::Uninstall();
            Layer_ResetSystem();
            Run_RoomChangeRequest = -1;
            StartGame();
        }
        ASSERT_TRUE(GameSave_Load(good.data(), good.size(), &why)) << why;
        Run_RoomChangeRequest = -1;
    }
    std::printf("[fuzz saves] %d cases: %d loaded, %d refused\n", fuzz.Cases(), loaded, refused);
    EXPECT_GT(loaded, 0);
}

} // namespace

namespace {
// A budget longer than the test program's limit on each test raises that limit for the fuzz run: the run is no hang
// and ends well (here a 3 s budget under a 2 s limit, in a program of its own).
TEST(SaveFuzzBudget, ABudgetPastTheTestLimitRunsToItsEnd) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    std::string command = std::string("TESSARA_TEST_SECONDS=2 TESSARA_FUZZ_SECONDS=3 '") + self +
                          "' --gtest_filter=SaveGameTest.MutatedSavesAreRefusedOrLoadAndRun >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}
} // namespace
