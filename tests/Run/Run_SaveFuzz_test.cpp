// Saved games changed at random: mutations of a real save of the running test game (bits flipped, words set to
// numbers at the limits, runs cut or repeated, the end cut off), each loaded through game_load_buffer and stepped for
// a few frames, then saved again. A save is either refused whole with the game going on unchanged, or loaded and run
// without a crash, a hang or an out-of-range conversion. The run is bounded by time and prints its seed.
#include "SaveGameFixture.h"
#include "../TestSupport/TimedFuzz.h"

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
