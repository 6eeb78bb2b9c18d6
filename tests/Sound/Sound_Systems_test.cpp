// The sound systems around the audio engine: "-noaudio" neutral results, the legacy sound system with its four
// sources per sound and its MCI music, and the program starting and ending with its audio on.
#include "SoundGameFixture.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST_F(SoundGame, NoAudioLeavesResultsUntouched) {
    Stop();
    Start(true);
    EXPECT_EQ(Device(), nullptr); // no output device was opened
    for (const char* name : {"audio_system", "audio_emitter_create", "audio_get_recorder_count"})
        EXPECT_EQ(Call(name).Kind(), (uint32_t)VALUE_UNDEFINED) << name;
    EXPECT_EQ(Call("audio_play_sound", {0, 1, 0}).Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(Call("audio_get_name", {0}).Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(Call("audio_is_playing", {0}).Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(Call("audio_stop_recording", {0}).Num(), -1);
    EXPECT_TRUE(Printed("audio_stop_recording : recorder 0 is not currently recording"));
    // The engine's own operations answer neutrally too.
    EXPECT_EQ(Audio_PlaySound(0, 1, 0), -1);
    EXPECT_FALSE(Audio_Exists(0));
    EXPECT_EQ(Audio_GetSoundLength(0), -1.0f);
    EXPECT_EQ(Audio_GetType(0), -1);
    Step(2);
    // Legacy builtins do nothing either.
    Call("sound_play", {0});
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

class LegacySounds : public SoundGame {
public:
    std::string dir;
    void SetUp() override {
        SoundGame::SetUp();
        g_Audio.engineOn = false; // the legacy builtins serve games that leave the audio engine off
        dir = std::string(SOUND_GAME_DIR);
    }
    void TearDown() override {
        g_Audio.engineOn = true;
        SoundGame::TearDown();
    }
};

TEST_F(LegacySounds, PlaysOnFourSourcesInTurn) {
    int s = Sound_Add((std::string(TESSARA_SOURCE_DIR) + "/tests/Sound/game/data/beep.wav").c_str(), 0, true);
    ASSERT_GE(s, 0);
    CSound* sound = Sound_Get(s);
    int slot = sound->GetSoundId();
    EXPECT_EQ(SoundSlot_NextSource(slot), 0);
    for (int i = 0; i < 5; i++) Call("sound_play", {s});
    EXPECT_EQ(SoundSlot_NextSource(slot), 1); // the fifth play took the first source again
    EXPECT_EQ(Call("sound_isplaying", {s}).Num(), 1);
    std::vector<int16_t> out = Step(4);
    EXPECT_NEAR(Frequency(out, 0), 480, 12);
    Call("sound_stop", {s});
    EXPECT_EQ(Call("sound_isplaying", {s}).Num(), 0);
    EXPECT_EQ(Call("sound_isplaying", {99}).Num(), 0); // silently
    EXPECT_TRUE(ErrorLog::Texts().empty());
    Call("sound_play", {99});
    EXPECT_TRUE(ErrorLog::Has("Sound does not exist."));

    // A fade over 1000 ms at 30 steps a second takes 30 steps.
    Call("sound_loop", {s});
    Step(2);
    int full = Peak(Step(), 0);
    Call("sound_fade", {s, 0.0, 1000});
    Step(15);
    EXPECT_NEAR(Peak(Step(), 0), full / 2, full / 10);
    Step(16);
    EXPECT_EQ(Peak(Step(), 0), 0);

    EXPECT_EQ(Sound_Add("/nonexistent/missing.wav", 0, true), -1);
    EXPECT_EQ(Sound_Count(), s + 2); // the failed add still takes its index
}

TEST_F(LegacySounds, MidiAndMp3GoToTheMciPlayerWhichHasNoDevice) {
    std::string mid = dir + "theme.mid";
    std::ofstream(mid) << "not really music";
    int s = Sound_Add(mid.c_str(), 1, true);
    ASSERT_GE(s, 0);
    Call("sound_play", {s});
    EXPECT_TRUE(Printed("error opening mp3 file " + dir + "theme.mp3 - "));
    EXPECT_TRUE(Printed("error playing file for " + dir + "theme.mp3 - "));
    EXPECT_EQ(Call("sound_isplaying", {s}).Num(), 0);
    EXPECT_TRUE(Printed("error getting mp3 status - "));
    std::filesystem::remove(mid);
}

// The program itself (the editor, audio on) starts and ends without a hang or a leak: once headless (it ends after
// its first room starts), once running until SIGTERM ends it, and once with "-noaudio".
TEST(SoundProgram, StartsAndEndsWithAudioOn) {
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    std::filesystem::path program;
    for (std::filesystem::path d = self.parent_path(); !d.empty() && d != d.root_path(); d = d.parent_path())
        if (std::filesystem::exists(d / "tessara") && std::filesystem::exists(d / "CMakeCache.txt")) {
            program = d / "tessara";
            break;
        }
    if (program.empty()) GTEST_SKIP() << "the program is not built in this tree";
    std::filesystem::path log = std::filesystem::temp_directory_path() / "tessara_audio_run.txt";
    struct Run {
        const char* how;
        int status; // timeout's: 124 when SIGTERM ended the run in time, 137 when it had to be killed
    } runs[] = {{"timeout -k 30 60 '%s' -headless", 0},
                {"timeout -k 30 -s TERM 3 '%s'", 124},
                {"timeout -k 30 -s TERM 3 '%s' -noaudio", 124}};
    for (const Run& r : runs) {
        char command[2048];
        std::snprintf(command, sizeof command, r.how, program.c_str());
        std::string full = std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ") + command + " > '" +
                           log.string() + "' 2>&1";
        int status = std::system(full.c_str());
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(WEXITSTATUS(status), r.status) << command << "\n" << text.str();
        EXPECT_EQ(text.str().find("Sanitizer"), std::string::npos) << command << "\n" << text.str();
    }
    std::filesystem::remove(log);
}

} // namespace
