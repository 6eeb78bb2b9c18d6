// The sound systems around the audio engine: "-noaudio" neutral results, the legacy sound system with its four
// sources per sound and its MCI music, and the program starting and ending with its audio on.
#include "SoundGameFixture.h"
#include "Function/Function_Action.h"
#include <AL/alut.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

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

// With the audio engine on the legacy builtins that make a sound heard do nothing; the 3D ones without the engine
// test still look the sound up, and the engine's games have none.
TEST_F(SoundGame, LegacyBuiltinsWithTheAudioEngineOn) {
    ASSERT_TRUE(g_Audio.engineOn);
    for (const char* name : {"sound_play", "sound_loop", "sound_stop", "sound_isplaying"}) {
        Result r = Call(name, {0});
        EXPECT_EQ(r.Kind(), (uint32_t)VALUE_UNDEFINED) << name;
    }
    Call("sound_3d_set_sound_position", {0, 1, 2, 3});
    EXPECT_TRUE(ErrorLog::Texts().empty());
    Call("sound_3d_set_sound_cone", {0, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(ErrorLog::Texts(), std::vector<std::string>{"Sound does not exist."});
}

class LegacySounds : public SoundGame {
public:
    std::string dir;
    void SetUp() override {
        SoundGame::SetUp();
        g_Audio.engineOn = false; // the legacy builtins serve games that leave the audio engine off
        dir = std::string(SOUND_GAME_DIR);
        // The resource builtins, as the data file's header registers them, and the source's sound files as a
        // folder the user chose (files outside the program's and the save area's are refused).
        Function_Sound_RegisterResources();
        Function_Action_Register();
        const std::string data = std::string(TESSARA_SOURCE_DIR) + "/tests/Sound/game/data/";
        SandboxAllowList_Add(eSandbox_Read, data.c_str(), true);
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

// When the legacy volumes take effect, heard at the output: a volume set in the step of a play reaches the sound
// at that step's tick (before it the sound starts at its previous level); the global volume changes a sound already
// playing only at its next play; a fade of 0 ms takes the whole way in one step.
TEST_F(LegacySounds, VolumesReachAPlayingSoundAtTheirTickOrItsNextPlay) {
    int s = Sound_Add((std::string(TESSARA_SOURCE_DIR) + "/tests/Sound/game/data/beep.wav").c_str(), 0, true);
    ASSERT_GE(s, 0);
    auto pumped = [&] { // output without a tick in between
        std::vector<int16_t> block(1600 * 2);
        EXPECT_TRUE(QNOpenAL_PumpTestDevice(Device(), block.data(), 1600));
        return Peak(block, 0);
    };
    Call("sound_loop", {s});
    Step(2);
    const int full = Peak(Step(), 0);
    ASSERT_GT(full, 1000);

    Call("sound_stop", {s});
    Call("sound_volume", {s, 0.5});
    Call("sound_loop", {s});
    EXPECT_NEAR(pumped(), full, full / 10) << "before the tick: the previous level";
    EXPECT_NEAR(Peak(Step(), 0), full / 2, full / 10) << "the tick brings the new volume";

    // Played again on the next of its sources, each time after a stop (the sources would otherwise sound together).
    auto again = [&] {
        Call("sound_stop", {s});
        Call("sound_loop", {s});
        Step();
        return Peak(Step(), 0);
    };
    Call("sound_volume", {s, 1.0});
    ASSERT_NEAR(again(), full, full / 10);
    Call("sound_global_volume", {0.2});
    EXPECT_NEAR(Peak(Step(2), 0), full, full / 10) << "playing on at its level";
    EXPECT_NEAR(again(), full / 5, full / 10) << "played again: the global volume";
    Call("sound_global_volume", {1.0});
    ASSERT_NEAR(again(), full, full / 10);

    Call("sound_fade", {s, 0.0, 0});
    EXPECT_EQ(Peak(Step(), 0), 0) << "the whole fade in the first step";
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// A .mid or .midi sound plays the .mp3 of the same name beside it (theme.mid and theme.midi both theme.mp3).
TEST_F(LegacySounds, AMidiSoundWithoutItsMp3PrintsTheMusicPlayersFailures) {
    for (const char* name : {"theme.mid", "theme.midi"}) {
        SCOPED_TRACE(name);
        console.clear();
        std::string mid = dir + name;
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
}

// Stopping everything stops every sound and the music, yet the music sound's name stays the music player's: asked
// whether it plays, the sound still asks the player. Stopping that sound itself forgets the name.
TEST_F(LegacySounds, StopAllKeepsAskingTheMusicPlayerAboutTheMusicSound) {
    const std::string mid = dir + "theme.mid";
    std::ofstream(mid) << "not really music";
    int music = Sound_Add(mid.c_str(), 1, true);
    int beep = Sound_Add((std::string(TESSARA_SOURCE_DIR) + "/tests/Sound/game/data/beep.wav").c_str(), 0, true);
    ASSERT_GE(music, 0);
    ASSERT_GE(beep, 0);
    Call("sound_loop", {beep});
    Call("sound_play", {music});
    Step();
    ASSERT_EQ(Call("sound_isplaying", {beep}).Num(), 1);
    Call("sound_stop_all");
    EXPECT_EQ(Call("sound_isplaying", {beep}).Num(), 0);
    EXPECT_EQ(Peak(Step(), 0), 0);
    console.clear();
    EXPECT_EQ(Call("sound_isplaying", {music}).Num(), 0);
    EXPECT_TRUE(Printed("error getting mp3 status - ")) << "asked of the music player";
    Call("sound_play", {music});
    Call("sound_stop", {music});
    console.clear();
    EXPECT_EQ(Call("sound_isplaying", {music}).Num(), 0);
    EXPECT_FALSE(Printed("error getting mp3 status - ")) << "the name is forgotten";
    std::filesystem::remove(mid);
}

TEST_F(LegacySounds, ResourceBuiltinsAddReplaceDiscardAndDelete) {
    const std::string data = std::string(TESSARA_SOURCE_DIR) + "/tests/Sound/game/data/";
    const std::string beep = data + "beep.wav", click = data + "click.wav";
    int s = (int)Call("sound_add", {beep, 0, 1}).Num();
    ASSERT_GE(s, 0);
    EXPECT_EQ(Call("sound_exists", {s}).Num(), 1);
    EXPECT_EQ(Call("sound_get_name", {s}).Text(), beep); // the path, unchanged
    EXPECT_EQ(Call("sound_name", {s}).Text(), beep);
    EXPECT_EQ(Call("sound_get_kind", {s}).Num(), 0);
    EXPECT_EQ(Call("sound_get_preload", {s}).Num(), 1);
    int slot = Sound_Get(s)->slot;
    EXPECT_TRUE(SoundSlot_HasHardware(slot)); // preloaded at once

    // Discarding gives the slot back; the next play loads the sound again. Restoring loads it at once, and a
    // game that discards and restores every step holds one slot for it, not one more each time.
    const int inUse = SoundSlot_InUse();
    Call("sound_discard", {s});
    EXPECT_EQ(Sound_Get(s)->slot, -1);
    EXPECT_EQ(SoundSlot_InUse(), inUse - 1);
    Call("sound_play", {s});
    EXPECT_EQ(Call("sound_isplaying", {s}).Num(), 1);
    for (int i = 0; i < 50; i++) {
        Call("sound_discard", {s});
        Call("sound_restore", {s});
    }
    EXPECT_EQ(SoundSlot_InUse(), inUse);
    EXPECT_TRUE(SoundSlot_HasHardware(Sound_Get(s)->slot));

    // Replacing keeps the name and takes the new kind and preload flag.
    EXPECT_EQ(Call("sound_replace", {s, click, 1, 0}).Num(), 1);
    EXPECT_EQ(Call("sound_get_name", {s}).Text(), beep);
    EXPECT_EQ(Call("sound_get_kind", {s}).Num(), 1);
    EXPECT_EQ(Call("sound_get_preload", {s}).Num(), 0);
    EXPECT_EQ(Sound_Get(s)->slot, -1); // not preloaded
    EXPECT_EQ(Call("sound_replace", {99, click, 0, 1}).Num(), 0);
    EXPECT_EQ(Call("sound_replace", {s, data + "missing.wav", 0, 1}).Num(), 0);
    EXPECT_EQ(Call("sound_get_kind", {s}).Num(), -1); // a failed load leaves the sound cleared
    // The action replaces with the sound's own kind and preload flag, and says why when it cannot.
    Call("sound_replace", {s, click, 0, 1});
    Call("action_replace_sound", {s, beep});
    EXPECT_EQ(Call("sound_get_preload", {s}).Num(), 1);
    EXPECT_TRUE(SoundSlot_HasHardware(Sound_Get(s)->slot));
    EXPECT_TRUE(ErrorLog::Texts().empty());
    Call("action_replace_sound", {s, data + "missing.wav"});
    EXPECT_TRUE(ErrorLog::Has("File does not exist."));

    // A missing file still takes an index, holding a cleared sound.
    int failed = (int)Call("sound_add", {data + "missing.wav", 0, 1}).Num();
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(Call("sound_exists", {Sound_Count() - 1}).Num(), 1);
    EXPECT_EQ(Call("sound_get_kind", {Sound_Count() - 1}).Num(), -1);

    // Deleting: 1 for a sound, then the error and 0; audio_delete is the same builtin.
    ErrorLog::Texts().clear();
    EXPECT_EQ(Call("sound_delete", {s}).Num(), 1);
    EXPECT_EQ(Call("sound_exists", {s}).Num(), 0);
    EXPECT_EQ(Call("sound_get_name", {s}).Text(), "<undefined>");
    EXPECT_EQ(Call("sound_get_kind", {s}).Num(), -1);
    EXPECT_EQ(Call("sound_get_preload", {s}).Num(), 0);
    EXPECT_EQ(Call("sound_delete", {s}).Num(), 0);
    EXPECT_EQ(Call("audio_delete", {s}).Num(), 0);
    EXPECT_EQ(ErrorLog::Texts(), std::vector<std::string>(2, "Trying to delete non-existing sound."));
    Call("sound_discard", {s}); // a missing sound: nothing
    Call("sound_restore", {s});
    EXPECT_EQ(ErrorLog::Texts().size(), 2u);
}

TEST_F(LegacySounds, FilesAreReadThroughTheSandboxAndBrokenOnesPlayNothing) {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tessara_sounds_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ifstream in(std::string(TESSARA_SOURCE_DIR) + "/tests/Sound/game/data/beep.wav", std::ios::binary);
    std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(wav.size(), 64u);
    std::string huge = wav.substr(0, 44);
    huge[40] = huge[41] = huge[42] = '\xff', huge[43] = '\x03'; // a data chunk claiming 64 MB
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty.wav", ""},
                 {"noise.wav", std::string(1000, '\x5a')},
                 {"header.wav", wav.substr(0, 30)},
                 {"cut.wav", wav.substr(0, wav.size() / 3)},
                 {"huge.wav", huge},
                 {"fine.wav", wav}};
    for (const Case& c : cases) std::ofstream(folder / c.name, std::ios::binary) << c.bytes;

    // A folder outside the program's files and the save area is refused until the user chose it.
    EXPECT_EQ(Call("sound_add", {(folder / "fine.wav").string(), 0, 1}).Num(), -1);
    SandboxAllowList_Add(eSandbox_Read, (folder.string() + "/").c_str(), true);
    for (const Case& c : cases) {
        console.clear();
        int s = (int)Call("sound_add", {(folder / c.name).string(), 0, 1}).Num();
        ASSERT_GE(s, 0) << c.name; // the file is there: it is added, whatever it holds
        Call("sound_play", {s});
        Step();
        bool fine = std::string(c.name) == "fine.wav";
        EXPECT_EQ(Call("sound_isplaying", {s}).Num(), fine ? 1 : 0) << c.name;
        EXPECT_EQ(Printed("ALUT error on load"), !fine) << c.name;
        Call("sound_stop", {s});
    }
    EXPECT_TRUE(ErrorLog::Texts().empty());
    std::filesystem::remove_all(folder);
}

// Sound file images held in memory of exactly their size (the address sanitizer watches the byte after each): a
// cut or lying WAV or AU file gives no buffer and the truncated-data error, and no byte past its end is read.
TEST_F(SoundGame, SoundFileImagesAreReadOnlyWithinTheirBytes) {
    std::ifstream in(std::string(TESSARA_SOURCE_DIR) + "/tests/Sound/game/data/beep.wav", std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(wav.size(), 64u);
    ASSERT_EQ(wav.compare(36, 4, "data"), 0);
    auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    std::string lying = wav;
    lying.replace(40, 4, le((uint32_t)wav.size())); // a data chunk longer than the file
    std::string noData = wav.substr(0, 36) + "LIST" + le(4) + "abcd";
    std::string shortFormat = wav.substr(0, 16) + le(8) + wav.substr(20);
    std::string au = ".snd" + be(24) + be(8) + be(2) + be(8000) + be(1) + std::string(8, '\x10');
    std::string auUnknown = au;
    auUnknown.replace(8, 4, be(0xFFFFFFFFu));
    std::string auLong = au;
    auLong.replace(8, 4, be(9));
    struct Case {
        const char* name;
        std::string bytes;
        bool buffer;
    } cases[] = {
        {"the whole file", wav, true},          {"its first 30 bytes", wav.substr(0, 30), false},
        {"its first 44 bytes", wav.substr(0, 44) + "", false},
        {"a lying data size", lying, false},    {"no data chunk", noData, false},
        {"a format chunk under 16 bytes", shortFormat, false},
        {"RIFF alone", "RIFF", false},          {"AU", au, true},
        {"AU of unknown size", auUnknown, false}, {"AU longer than its file", auLong, false},
        {"AU header cut", au.substr(0, 20), false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image(c.bytes.begin(), c.bytes.end());
        int error = -1;
        unsigned int b = Sound_CreateBufferFromImage(image.data(), (uint32_t)image.size(), &error);
        EXPECT_EQ(b != 0, c.buffer) << c.name;
        if (c.buffer) EXPECT_EQ(error, ALUT_ERROR_NO_ERROR) << c.name;
        else EXPECT_NE(error, ALUT_ERROR_NO_ERROR) << c.name;
        if (b) alDeleteBuffers(1, &b);
    }
}

TEST_F(SoundGame, ResourceBuiltinsWithTheAudioEngineOn) {
    // With the engine on, the names and existence are the engine's; the changers do nothing and answer nothing.
    Function_Sound_RegisterResources();
    EXPECT_EQ(Call("sound_exists", {0}).Num(), Audio_Exists(0) ? 1 : 0);
    EXPECT_EQ(Call("sound_exists", {0}).Num(), 1);
    EXPECT_EQ(Call("sound_get_name", {0}).Text(), Audio_GetName(0));
    EXPECT_EQ(Call("sound_exists", {999}).Num(), 0);
    EXPECT_EQ(Call("sound_get_kind", {0}).Num(), -1); // the legacy table is empty
    const std::string beep = std::string(TESSARA_SOURCE_DIR) + "/tests/Sound/game/data/beep.wav";
    EXPECT_EQ(Call("sound_add", {beep, 0, 1}).Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(Call("sound_replace", {0, beep, 0, 1}).Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(Call("audio_delete", {0}).Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(Call("sound_delete", {0}).Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(Sound_Count(), 0);
    // The sound action plays through the engine, which takes more arguments than the action was given.
    Function_Action_Register();
    Call("action_sound", {0, 0}); // sound 0 (beep), no loop
    EXPECT_EQ(Call("audio_is_playing", {0}).Num(), 1);
    EXPECT_TRUE(ErrorLog::Texts().empty());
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
