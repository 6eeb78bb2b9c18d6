// MP3 music and the CD player through the media control layer: command strings and their replies, MP3 samples
// reaching the mixer's output (seeking, repeat, volume, stop and close), the legacy sound system's music player
// with its alias numbers and console lines, damaged files, and the CD builtins' command sequences against a
// stand-in drive.
//
// The two MP3 files under music/ were made with `lame -m m -b 32` from a tone of 480 Hz whose second half is
// 960 Hz (amplitude 0.4): music_48k.mp3 lasts 1 s at 48 kHz, music_44k.mp3 0.5 s at 44.1 kHz.
#include "SoundGameFixture.h"
#include "Function/Function_Action.h"
#include "os/OS_Mci.h"
#include <filesystem>
#include <fstream>
#include <map>
#include <mpg123.h>

namespace {

const std::string kMusicDir = std::string(TESSARA_SOURCE_DIR) + "/tests/Sound/music/";
const std::string kTone48 = kMusicDir + "music_48k.mp3";
const std::string kTone44 = kMusicDir + "music_44k.mp3";

// Sends a command; the reply text, or "#<error number>" when it fails.
std::string Mci(const std::string& command) {
    char reply[256];
    int e = pmci::Send(command.c_str(), reply, sizeof reply);
    return e ? "#" + std::to_string(e) : std::string(reply);
}

// The whole file decoded to 16-bit samples by libmpg123 itself: what the mix must carry.
std::vector<int16_t> DecodeAll(const std::string& path) {
    mpg123_init();
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    mpg123_format_none(h);
    mpg123_format(h, 48000, MPG123_MONO, MPG123_ENC_SIGNED_16);
    std::vector<int16_t> all;
    if (mpg123_open(h, path.c_str()) == MPG123_OK) {
        int16_t block[4096];
        size_t done = 0;
        int r;
        while ((r = mpg123_read(h, (unsigned char*)block, sizeof block, &done)) == MPG123_OK || done > 0 ||
               r == MPG123_NEW_FORMAT)
            all.insert(all.end(), block, block + done / 2);
        mpg123_close(h);
    }
    mpg123_delete(h);
    return all;
}

class Music : public SoundGame {
public:
    std::string temp;
    void SetUp() override {
        SoundGame::SetUp();
        g_Audio.engineOn = false; // the legacy sound system's music is for games that leave the audio engine off
        Function_Sound_RegisterResources();
        Function_Action_Register();
        SandboxAllowList_Add(eSandbox_Read, kMusicDir.c_str(), true);
        temp = (std::filesystem::temp_directory_path() / ("tessara_music_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(temp);
    }
    void TearDown() override {
        pmci::Send("close all", nullptr, 0);
        g_Audio.engineOn = true;
        SoundGame::TearDown();
        std::filesystem::remove_all(temp);
    }
    // A copy of the 48 kHz file cut to its first `bytes` bytes (or a file of the given text).
    std::string Damaged(const std::string& name, size_t bytes, const char* text = nullptr) {
        std::string path = temp + "/" + name;
        std::ifstream in(kTone48, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(path, std::ios::binary) << (text ? std::string(text) : data.substr(0, bytes));
        return path;
    }
    static std::vector<int16_t> Left(const std::vector<int16_t>& out) {
        std::vector<int16_t> left;
        for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
        return left;
    }
};

TEST_F(Music, CommandsAnswerInTheReplyFormats) {
    struct Case {
        const char* command;
        const char* reply;
    } cases[] = {
        {"open \"" "@48" "\" type mpegvideo alias song", ""},
        {"open \"@48\" type mpegvideo alias SONG", "#289"}, // aliases ignore case
        {"status song mode", "stopped"},
        {"status song length", "1000"},
        {"status song position", "0"},
        {"set song time format milliseconds", ""},
        {"set song time format ms wait", ""},
        {"set song time format tmsf", "#293"},
        {"status song time format", "milliseconds"},
        {"set song seek exactly on", ""},
        {"status song seek exactly", "on"},
        {"seek song to 250", ""},
        {"status song position", "250"},
        {"seek song to 1001", "#282"},
        {"seek song to abc", "#270"},
        {"seek song", "#273"},
        {"seek song to end", ""},
        {"status song position", "1000"},
        {"seek song to start", ""},
        {"setaudio song volume to 500", ""},
        {"status song volume", "500"},
        {"setaudio song volume to 1001", "#282"},
        {"setaudio song volume to -1", "#270"},
        {"play song from 600 to 200", "#282"},
        {"play song repeat", ""},
        {"status song mode", "playing"},
        {"pause song", ""},
        {"status song mode", "paused"},
        {"resume song", ""},
        {"status song mode", "playing"},
        {"stop song", ""},
        {"status song mode", "stopped"},
        {"status song colour", "#259"},
        {"status song", "#273"},
        {"rewind song", "#261"},
        {"status nothing mode", "#263"},
        {"status MediaFile0 mode", "#263"},
        {"status \"song mode", "#294"},
        {"", "#267"},
        {"close song", ""},
        {"status song mode", "#263"},
        {"open \"/nonexistent/a.mp3\" type mpegvideo alias x", "#275"},
        {"open \"@48\" type sequencer alias x", "#263"},
    };
    for (const Case& c : cases) {
        std::string command = c.command;
        size_t at = command.find("@48");
        if (at != std::string::npos) command.replace(at, 3, kTone48);
        EXPECT_EQ(Mci(command), c.reply) << c.command;
    }
    // A reply longer than the space given is cut and says so.
    ASSERT_EQ(Mci("open \"" + kTone48 + "\" type mpegvideo alias song"), "");
    char small[4];
    EXPECT_EQ(pmci::Send("status song mode", small, sizeof small), pmci::kParamOverflow);
    EXPECT_STREQ(small, "sto");
    // Error texts exist for every number and never come back empty.
    for (int e : {257, 259, 261, 263, 270, 273, 275, 282, 289, 293, 294, 296, 999}) EXPECT_GT(std::strlen(pmci::ErrorText(e)), 5u);
}

TEST_F(Music, HostileCommandsAnswerAnErrorAndChangeNothing) {
    ASSERT_EQ(Mci("open \"" + kTone48 + "\" type mpegvideo alias m"), "");
    struct Case {
        std::string command;
        const char* reply;
    } cases[] = {
        {"seek m to 99999999999999999999", "#270"},
        {"seek m to -5", "#270"},
        {"seek m to 12abc", "#270"},
        {"play m from", "#273"},
        {"play m to 2000", "#282"},
        {"play m sideways", "#259"},
        {"setaudio m volume", "#273"},
        {"setaudio m volume to 5 6", "#305"},
        {"set m time format", "#273"},
        {"set m seek exactly maybe", "#273"},
        {"set m", "#273"},
        {"stop m now", "#259"},
        {"close m please", "#259"},
        {"open", "#273"},
        {"open \"\" type mpegvideo alias e", "#275"},
        {"open \"" + kMusicDir + "\" type mpegvideo alias e", "#296"},
        {"open \"" + kTone48 + "\" type mpegvideo alias", "#269"},
        {"open \"" + kTone48 + "\" type mpegvideo alias m", "#289"},
        {"\"", "#294"},
        {"   \t  ", "#267"},
        {"play", "#273"},
        {std::string(5000, 'x') + " m", "#261"},
        {"status " + std::string(5000, 'm') + " mode", "#263"},
    };
    for (const Case& c : cases) EXPECT_EQ(Mci(c.command), c.reply) << c.command.substr(0, 80);
    EXPECT_EQ(Mci("status m mode"), "stopped");
    EXPECT_EQ(Mci("status m position"), "0");
    EXPECT_EQ(Mci("status m volume"), "1000");
    EXPECT_EQ(pmci::Send(nullptr, nullptr, 0), pmci::kMissingCommandString);
}

TEST_F(Music, DecodedSamplesReachTheMixFromAnExactSeek) {
    std::vector<int16_t> reference = DecodeAll(kTone48);
    ASSERT_GE(reference.size(), 47000u);
    ASSERT_EQ(Mci("open \"" + kTone48 + "\" type mpegvideo alias m"), "");
    ASSERT_EQ(Mci("set m seek exactly on"), "");
    ASSERT_EQ(Mci("seek m to 300"), "");
    EXPECT_EQ(Mci("status m position"), "300");
    EXPECT_EQ(Peak(Step(), 0), 0); // seeking does not play
    ASSERT_EQ(Mci("play m"), "");
    std::vector<int16_t> out = Step(2);
    // Both sides carry the decoder's own samples from frame 300 ms x 48 on, one for one.
    int mismatches = 0;
    for (size_t i = 0; i < 3200; i++) {
        mismatches += std::abs(out[i * 2] - reference[14400 + i]) > 1;
        mismatches += out[i * 2] != out[i * 2 + 1];
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(Mci("status m position"), std::to_string((14400 + 3200) / 48));

    // Not exactly: the position moves back to the start of the MP3 frame (1152 samples) that holds it.
    ASSERT_EQ(Mci("set m seek exactly off"), "");
    ASSERT_EQ(Mci("seek m to 300"), "");
    EXPECT_EQ(Mci("status m position"), std::to_string(14400 / 1152 * 1152 * 1000 / 48000));
    EXPECT_EQ(Mci("status m mode"), "stopped");

    // Played to its end, the device stops at its length; the second half is the higher tone.
    ASSERT_EQ(Mci("set m seek exactly on"), "");
    ASSERT_EQ(Mci("play m from 500"), "");
    std::vector<int16_t> second = Step(16);
    EXPECT_NEAR(Frequency(std::vector<int16_t>(second.begin(), second.begin() + 3200 * 2), 0), 960, 20);
    EXPECT_EQ(Mci("status m mode"), "stopped");
    EXPECT_EQ(Mci("status m position"), "1000");
    EXPECT_EQ(Peak(Step(), 0), 0);
}

TEST_F(Music, RepeatVolumeStopAndCloseInTheMix) {
    // The 44.1 kHz file is taken to the mixer's rate: its first quarter second is 480 Hz.
    ASSERT_EQ(Mci("open \"" + kTone44 + "\" type mpegvideo alias m"), "");
    EXPECT_EQ(Mci("status m length"), "500");
    ASSERT_EQ(Mci("play m repeat"), "");
    std::vector<int16_t> out = Step(30); // a second: twice through
    EXPECT_EQ(Mci("status m mode"), "playing");
    EXPECT_NEAR(Frequency(std::vector<int16_t>(out.begin(), out.begin() + 9600 * 2), 0), 480, 12);
    EXPECT_NEAR(Frequency(std::vector<int16_t>(out.begin() + 24000 * 2, out.begin() + 33600 * 2), 0), 480, 12);
    int full = Peak(std::vector<int16_t>(out.begin() + 4800 * 2, out.begin() + 9600 * 2), 0);
    EXPECT_NEAR(full, 0.4 * 32768, 0.05 * 32768);

    ASSERT_EQ(Mci("seek m to 50"), "");
    ASSERT_EQ(Mci("setaudio m volume to 250"), "");
    ASSERT_EQ(Mci("play m"), "");
    EXPECT_NEAR(Peak(Step(3), 0), full / 4, full / 20);
    ASSERT_EQ(Mci("setaudio m volume to 0"), "");
    EXPECT_EQ(Peak(Step(), 0), 0);
    ASSERT_EQ(Mci("setaudio m volume to 1000"), "");
    EXPECT_GT(Peak(Step(), 0), full * 9 / 10);

    // Stopped, nothing more is heard and the position stays; closed, the alias is gone.
    ASSERT_EQ(Mci("stop m"), "");
    std::string at = Mci("status m position");
    EXPECT_EQ(Peak(Step(2), 0), 0);
    EXPECT_EQ(Mci("status m position"), at);
    ASSERT_EQ(Mci("play m"), "");
    ASSERT_EQ(Mci("close m"), "");
    EXPECT_EQ(Peak(Step(), 0), 0);
    EXPECT_EQ(Mci("status m mode"), "#263");
    EXPECT_FALSE(pmci::MusicPlaying());
}

TEST_F(Music, DamagedFilesGiveAClearErrorAndNeverHang) {
    struct Case {
        const char* name;
        size_t bytes;
        const char* text;
        const char* reply;
    } cases[] = {
        {"empty.mp3", 0, nullptr, "#296"},
        {"text.mp3", 0, "this is not an MP3 file at all, only some words\n", "#296"},
        {"header.mp3", 300, nullptr, "#296"}, // the information frame and part of one more
        {"frames.mp3", 700, nullptr, ""},  // a few frames, no more
        {"half.mp3", 2000, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Damaged(c.name, c.bytes, c.text);
        EXPECT_EQ(Mci("open \"" + path + "\" type mpegvideo alias d"), c.reply);
        if (*c.reply) continue;
        ASSERT_EQ(Mci("play d repeat"), "");
        Step(40); // the repeat of what remains goes on, whatever it is, without spinning
        ASSERT_EQ(Mci("play d"), "");
        Step(40);
        EXPECT_EQ(Mci("status d mode"), "stopped");
        EXPECT_EQ(Mci("status d position"), Mci("status d length"));
        ASSERT_EQ(Mci("close d"), "");
    }
    // Through the music player: the open's failure and the failures of the commands on the unopened alias.
    std::string text = Damaged("song.mp3", 0, "not music");
    MP3_Play(text.c_str(), false);
    EXPECT_TRUE(Printed("error opening mp3 file " + text + " - " + pmci::ErrorText(296) + "\n"));
    EXPECT_TRUE(Printed("error opening set file time format for " + text + " - " + pmci::ErrorText(263) + "\n"));
    EXPECT_TRUE(Printed("error opening set file seek exactly for " + text + " - "));
    EXPECT_TRUE(Printed("error playing file for " + text + " - "));
    EXPECT_TRUE(Printed("error setting mp3 volume to 1(1000) - "));
    EXPECT_FALSE(MP3_IsPlaying());
    EXPECT_TRUE(Printed("error getting mp3 status - "));
}

TEST_F(Music, TheLegacyPlayerOpensAliasesAndSendsItsCommands) {
    // The player finds a sound's file by its name in the program's folder.
    std::filesystem::copy_file(kTone48, temp + "/song.mp3");
    std::filesystem::copy_file(kTone48, temp + "/theme.mp3");
    std::ofstream(temp + "/theme.mid") << "MThd";
    LoadSave_SetProgramDirectory((temp + "/").c_str());
    SandboxAllowList_Add(eSandbox_Read, temp.c_str(), true);
    int s = Sound_Add((temp + "/song.mp3").c_str(), 1, true);
    ASSERT_GE(s, 0);
    Call("sound_play", {s});
    EXPECT_EQ(MP3_AliasNumber(), 1);
    EXPECT_EQ(Mci("status MediaFile1 seek exactly"), "on");
    EXPECT_EQ(Mci("status MediaFile1 volume"), "1000");
    EXPECT_EQ(Call("sound_isplaying", {s}).Num(), 1);
    EXPECT_GT(Peak(Step(2), 0), 10000);

    // A second play while the first runs stops and closes alias 1 and opens alias 1 again.
    Step(3);
    Call("sound_play", {s});
    EXPECT_EQ(MP3_AliasNumber(), 1);
    EXPECT_EQ(Mci("status MediaFile1 position"), "0");
    // Played to its end: the next play opens alias 2 and alias 1 stays open.
    Step(40);
    EXPECT_EQ(Call("sound_isplaying", {s}).Num(), 0);
    EXPECT_EQ(Mci("status MediaFile1 mode"), "stopped");
    Call("sound_loop", {s});
    EXPECT_EQ(MP3_AliasNumber(), 2);
    EXPECT_EQ(Mci("status MediaFile1 mode"), "stopped");
    Step(40);
    EXPECT_EQ(Mci("status MediaFile2 mode"), "playing"); // looping

    // The volume: 0.5 -> 500, 1.0 -> 1000, 0.0015 -> 1.
    for (auto [volume, sent] : {std::pair{0.5f, "500"}, {1.0f, "1000"}, {0.0015f, "1"}}) {
        MP3_SetVolume(volume);
        EXPECT_EQ(Mci("status MediaFile2 volume"), sent);
    }
    EXPECT_LE(Peak(Step(2), 0), 20);
    MP3_SetVolume(1.0f);

    // Stopping rewinds, stops and closes, and the alias number goes back to 0.
    Call("sound_stop", {s});
    EXPECT_EQ(MP3_AliasNumber(), 0);
    EXPECT_EQ(Mci("status MediaFile2 mode"), "#263");
    EXPECT_EQ(Peak(Step(), 0), 0);
    MP3_Stop(); // nothing to stop: no lines
    EXPECT_FALSE(Printed("error stopping"));
    EXPECT_FALSE(Printed("error opening"));

    // The .mid sound plays the .mp3 beside it, under alias 1 again: the alias 1 that ended above, still open, is
    // closed first (it would refuse the open and play the ended song in its place).
    int mid = Sound_Add((temp + "/theme.mid").c_str(), 1, true);
    ASSERT_GE(mid, 0);
    Call("sound_play", {mid});
    EXPECT_EQ(Call("sound_isplaying", {mid}).Num(), 1);
    EXPECT_GT(Peak(Step(2), 0), 10000);
    // MCI_command reaches the same devices.
    EXPECT_EQ(Call("MCI_command", {"status MediaFile1 mode"}).Text(), "playing");
    EXPECT_EQ(Call("MCI_command", {"stop MediaFile1"}).Text(), "");
    EXPECT_EQ(Call("sound_isplaying", {mid}).Num(), 0);
    EXPECT_EQ(Call("MCI_command", {"status MediaFile1 frobnicate"}).Text(), "");
}

TEST_F(Music, FileNamesAreTheProgramFolderPlusTheName) {
    MP3_Play("music/a.mp3", false);
    EXPECT_TRUE(Printed(std::string("error opening mp3 file ") + LoadSave_GetProgramDirectory() + "music/a.mp3 - " +
                        pmci::ErrorText(275)));
    MP3_Play("/nowhere/b.mp3", false);
    EXPECT_TRUE(Printed("error opening mp3 file /nowhere/b.mp3 - "));
    MP3_Play("\\nowhere\\c.mp3", false);
    EXPECT_TRUE(Printed("error opening mp3 file \\nowhere\\c.mp3 - "));
    EXPECT_EQ(MP3_AliasNumber(), 3); // a failed open still uses up its alias number
}

TEST_F(Music, PlaysInRealTimeOnTheSoundCardsMixerThread) {
    // The mixer thread sleeps while nothing plays: music starting must wake it, and it then takes the music's
    // samples at the output's pace until the end.
    Stop();
    deviceKind = QNDeviceKind::Sound;
    Start(false);
    g_Audio.engineOn = false;
    ASSERT_NE(Device(), nullptr);
    ASSERT_EQ(Mci("open \"" + kTone44 + "\" type mpegvideo alias m"), "");
    ASSERT_EQ(Mci("play m"), "");
    EXPECT_TRUE(WaitFor([] { return Mci("status m position") != "0"; })) << "the mixer did not wake";
    EXPECT_TRUE(WaitFor([] { return Mci("status m mode") == "stopped"; }));
    EXPECT_EQ(Mci("status m position"), "500");
    // Played again with repeat, it comes round to its start again and goes on until stopped.
    ASSERT_EQ(Mci("play m from 0 repeat"), "");
    int last = 0;
    EXPECT_TRUE(WaitFor([&] {
        int at = std::atoi(Mci("status m position").c_str());
        bool round = at < last;
        last = at;
        return round;
    }));
    EXPECT_EQ(Mci("status m mode"), "playing");
    ASSERT_EQ(Mci("stop m"), "");
    ASSERT_EQ(Mci("close m"), "");
}

// Without audio no mixer takes the music's samples: music started through MCI_command moves on with the clock as if
// it played, ends at its end, and goes round with repeat.
TEST_F(Music, WithoutAudioMusicMovesOnWithTheClockAndEnds) {
    Stop();
    Start(true);
    g_Audio.engineOn = false;
    ASSERT_EQ(Device(), nullptr);
    auto mci = [](const std::string& command) { return Call("MCI_command", {command}).Text(); };
    ASSERT_EQ(mci("open \"" + kTone44 + "\" type mpegvideo alias m"), "");
    ASSERT_EQ(mci("play m"), "");
    EXPECT_EQ(mci("status m mode"), "playing");
    EXPECT_TRUE(WaitFor([&] { return mci("status m position") != "0"; })) << "the music stood still";
    EXPECT_TRUE(WaitFor([&] { return mci("status m mode") == "stopped"; })) << "the music never ended";
    EXPECT_EQ(mci("status m position"), "500");
    ASSERT_EQ(mci("play m from 0 repeat"), "");
    int last = 0;
    EXPECT_TRUE(WaitFor([&] {
        int at = std::atoi(mci("status m position").c_str());
        bool round = at < last;
        last = at;
        return round;
    }));
    EXPECT_EQ(mci("status m mode"), "playing");
    ASSERT_EQ(mci("stop m"), "");
    EXPECT_EQ(mci("status m mode"), "stopped");
    ASSERT_EQ(mci("close m"), "");
}

// A CD drive for the tests: records every command and answers from a table; plays, seeks and stops change its
// mode.
struct StandInDrive : pmci::CdDevice {
    std::vector<std::string> sent;
    std::map<std::string, std::string> replies;
    bool present = true;
    int Command(const std::string& command, std::string* reply) override {
        sent.push_back(command);
        if (command == "status cdaudio media present") *reply = present ? "true" : "false";
        else if (replies.count(command)) *reply = replies[command];
        else if (command.rfind("status", 0) == 0) return pmci::kUnrecognizedKeyword;
        if (command.rfind("play cdaudio", 0) == 0) replies["status cdaudio mode"] = "playing";
        if (command == "stop cdaudio" || command.rfind("seek cdaudio", 0) == 0)
            replies["status cdaudio mode"] = "stopped";
        if (command == "pause cdaudio") replies["status cdaudio mode"] = "paused";
        return pmci::kOk;
    }
    // The commands sent after the last presence test (what the operation did once it knew of the disc).
    std::vector<std::string> AfterPresence() const {
        auto at = std::find(sent.rbegin(), sent.rend(), "status cdaudio media present");
        return std::vector<std::string>(at.base(), sent.end());
    }
};

class CdPlayer : public Music {
public:
    StandInDrive drive;
    void SetUp() override {
        Music::SetUp();
        drive.replies = {{"status cdaudio number of tracks", "8"},
                         {"status cdaudio mode", "stopped"},
                         {"status cdaudio position", "02:03:45:12"},
                         {"status cdaudio length wait", "2400000"},
                         {"status cdaudio length track 3", "185000"}};
        pmci::SetCdDevice(&drive);
    }
    void TearDown() override {
        pmci::SetCdDevice(nullptr);
        Music::TearDown();
    }
};

using Sent = std::vector<std::string>;
const std::string kPresent = "status cdaudio media present";

TEST_F(CdPlayer, EveryBuiltinSendsItsCommandsInOrder) {
    struct Case {
        const char* builtin;
        std::vector<Arg> args;
        double result; // -1: none
        Sent sent;
    } cases[] = {
        {"cd_init", {}, -1, {"close cdaudio", "open cdaudio"}},
        {"cd_present", {}, 1, {"open cdaudio", kPresent}},
        {"cd_number", {}, 8, {"open cdaudio", "open cdaudio", kPresent, "status cdaudio number of tracks"}},
        {"cd_playing", {}, 0, {"open cdaudio", "open cdaudio", kPresent, "status cdaudio mode"}},
        {"cd_paused", {}, 1, {"open cdaudio", "open cdaudio", kPresent, "status cdaudio mode"}},
        {"cd_track", {}, 2,
         {"open cdaudio", "set cdaudio time format tmsf wait", "open cdaudio", kPresent, "status cdaudio position"}},
        {"cd_length", {}, 2400000,
         {"open cdaudio", "set cdaudio time format ms wait", "open cdaudio", kPresent, "status cdaudio length wait",
          "set cdaudio time format tmsf wait"}},
        {"cd_track_length", {3}, 185000,
         {"open cdaudio", "open cdaudio", "open cdaudio", kPresent, "status cdaudio number of tracks",
          "set cdaudio time format milliseconds wait", "open cdaudio", kPresent, "status cdaudio length track 3",
          "set cdaudio time format tmsf wait"}},
        {"cd_track_length", {9}, 0,
         {"open cdaudio", "open cdaudio", "open cdaudio", kPresent, "status cdaudio number of tracks"}},
        {"cd_track_length", {0}, 0, {"open cdaudio"}},
        {"cd_track_position", {}, 225000,
         {"open cdaudio", "set cdaudio time format tmsf wait", "open cdaudio", kPresent, "status cdaudio position"}},
        {"cd_stop", {}, -1, {"open cdaudio", kPresent, "stop cdaudio"}},
        {"cd_pause", {}, -1, {"open cdaudio", kPresent, "pause cdaudio"}},
        {"cd_resume", {}, -1, {"open cdaudio", kPresent, "play cdaudio"}},
        {"cd_open_door", {}, -1, {"open cdaudio", "set cdaudio door open"}},
        {"cd_close_door", {}, -1, {"open cdaudio", "set cdaudio door closed"}},
        {"action_cd_stop", {}, -1, {"open cdaudio", kPresent, "stop cdaudio"}},
        {"action_cd_pause", {}, -1, {"open cdaudio", kPresent, "pause cdaudio"}},
        {"action_cd_present", {}, 1, {"open cdaudio", kPresent}},
        {"action_cd_playing", {}, 0, {"open cdaudio", "open cdaudio", kPresent, "status cdaudio mode"}},
    };
    for (const Case& c : cases) {
        drive.sent.clear();
        drive.replies["status cdaudio mode"] = "stopped";
        Result r = Call(c.builtin, c.args);
        EXPECT_EQ(drive.sent, c.sent) << c.builtin;
        if (c.result >= 0) EXPECT_EQ(r.Num(), c.result) << c.builtin;
        else EXPECT_EQ(r.Kind(), (uint32_t)VALUE_UNDEFINED) << c.builtin; // the result is left untouched
    }
    // The position on the disc in milliseconds, asked in that format.
    drive.replies["status cdaudio position"] = "754321";
    drive.sent.clear();
    EXPECT_EQ(Call("cd_position").Num(), 754321);
    EXPECT_EQ(drive.sent, (Sent{"open cdaudio", "set cdaudio time format milliseconds wait", "open cdaudio", kPresent,
                                "status cdaudio position", "set cdaudio time format tmsf wait"}));
}

TEST_F(CdPlayer, TheBuiltinsAreRegisteredWithTheirArgumentCounts) {
    struct Case {
        const char* name;
        int argc;
    } cases[] = {{"cd_init", 0},       {"cd_present", 0},        {"cd_number", 0},         {"cd_playing", 0},
                 {"cd_paused", 0},     {"cd_track", 0},          {"cd_length", 0},         {"cd_track_length", 1},
                 {"cd_position", 0},   {"cd_track_position", 0}, {"cd_play", 2},           {"cd_stop", 0},
                 {"cd_pause", 0},      {"cd_resume", 0},         {"cd_set_position", 1},   {"cd_set_track_position", 1},
                 {"cd_open_door", 0},  {"cd_close_door", 0},     {"MCI_command", 1},       {"action_cd_play", 2},
                 {"action_cd_stop", 0}, {"action_cd_pause", 0},  {"action_cd_resume", 0},  {"action_cd_present", 0},
                 {"action_cd_playing", 0}};
    for (const Case& c : cases) {
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(Code_Function_Entry(id)->argc, c.argc) << c.name;
    }
}

TEST_F(CdPlayer, PlayChoosesItsSpanFromTheTrackCount) {
    struct Case {
        int first, last;
        const char* tracks;
        Sent after;
    } cases[] = {
        {3, 5, "8", {"status cdaudio number of tracks", "play cdaudio from 3 to 6"}},
        {3, 5, "5", {"status cdaudio number of tracks", "play cdaudio from 3"}},
        {0, 2, "8", {"status cdaudio number of tracks", "play cdaudio from 1 to 3"}},
        {-4, 8, "8", {"status cdaudio number of tracks", "play cdaudio from 1"}},
        {5, 3, "8", {"set cdaudio time format tmsf wait"}},
    };
    for (const char* builtin : {"cd_play", "action_cd_play"})
        for (const Case& c : cases) {
            drive.sent.clear();
            drive.replies["status cdaudio number of tracks"] = c.tracks;
            Call(builtin, {c.first, c.last});
            EXPECT_EQ(drive.AfterPresence(), c.after) << builtin << " " << c.first << "," << c.last << " of " << c.tracks;
            EXPECT_EQ(drive.sent[0], "open cdaudio");
            EXPECT_EQ(drive.sent[1], kPresent);
        }
}

TEST_F(CdPlayer, PositionsWithinTracksAndOnTheDisc) {
    struct Case {
        const char* position;
        double ms;
    } readings[] = {{"02:03:45:12", 225000}, {"02:12:07:00", 727000}, {"02:03:4", 180000}, {"02:0", 0}, {"", 0}};
    for (const auto& c : readings) {
        drive.replies["status cdaudio position"] = c.position;
        EXPECT_EQ(Call("cd_track_position").Num(), c.ms) << c.position;
    }
    drive.replies["status cdaudio position"] = "";
    EXPECT_EQ(Call("cd_track").Num(), 0);

    // 125 000 ms on track 2: "2:2:5", sought while stopped, played from while playing.
    drive.replies["status cdaudio position"] = "02:00:10:00";
    for (const char* mode : {"stopped", "playing"}) {
        bool playing = std::string(mode) == "playing";
        drive.replies["status cdaudio mode"] = mode;
        drive.sent.clear();
        Call("cd_set_track_position", {125000});
        EXPECT_EQ(drive.sent, (Sent{"open cdaudio", kPresent, "open cdaudio", "set cdaudio time format tmsf wait",
                                    "open cdaudio", kPresent, "status cdaudio position",
                                    "set cdaudio time format tmsf wait", "open cdaudio", "open cdaudio", kPresent,
                                    "status cdaudio mode", playing ? "play cdaudio from 2:2:5" : "seek cdaudio to 2:2:5",
                                    "set cdaudio time format tmsf"}))
            << mode;

        drive.replies["status cdaudio mode"] = mode;
        drive.sent.clear();
        Call("cd_set_position", {90000});
        EXPECT_EQ(drive.sent, (Sent{"open cdaudio", kPresent, "set cdaudio time format milliseconds wait",
                                    "open cdaudio", "open cdaudio", kPresent, "status cdaudio mode",
                                    playing ? "play cdaudio from 90000" : "seek cdaudio to 90000",
                                    "set cdaudio time format tmsf"}))
            << mode;
    }
    // No current track: nothing is moved.
    drive.replies["status cdaudio position"] = "00:00:00:00";
    drive.sent.clear();
    Call("cd_set_track_position", {125000});
    EXPECT_EQ(drive.sent.back(), "status cdaudio position");

    // The mode words: a stopped disc counts as paused, a playing one does not.
    for (auto [mode, paused, playing] : {std::tuple{"stopped", 1, 0}, {"paused", 1, 0}, {"playing", 0, 1}, {"open", 0, 0}}) {
        drive.replies["status cdaudio mode"] = mode;
        EXPECT_EQ(Call("cd_paused").Num(), paused) << mode;
        EXPECT_EQ(Call("cd_playing").Num(), playing) << mode;
    }
    // MCI_command gives the device's reply, and "" for a command it refuses.
    drive.replies["status cdaudio mode"] = "stopped";
    EXPECT_EQ(Call("MCI_command", {"status cdaudio mode"}).Text(), "stopped");
    EXPECT_EQ(Call("MCI_command", {"status cdaudio sparkle"}).Text(), "");
    EXPECT_EQ(Call("MCI_command", {"status \"cdaudio mode"}).Text(), "");
}

TEST_F(CdPlayer, WithoutADiscEveryQueryAnswersZeroAndNothingIsPlayed) {
    drive.present = false;
    for (const char* query : {"cd_present", "cd_number", "cd_playing", "cd_paused", "cd_track", "cd_length",
                              "cd_position", "cd_track_position"})
        EXPECT_EQ(Call(query).Num(), 0) << query;
    EXPECT_EQ(Call("cd_track_length", {1}).Num(), 0);
    drive.sent.clear();
    for (const char* command : {"cd_stop", "cd_pause", "cd_resume", "action_cd_resume"}) Call(command);
    Call("cd_play", {1, 2});
    Call("cd_set_position", {1000});
    Call("cd_set_track_position", {1000});
    for (const std::string& c : drive.sent) EXPECT_TRUE(c == "open cdaudio" || c == kPresent) << c;

    // The machine's own drive: there is none, so no disc.
    pmci::SetCdDevice(nullptr);
    EXPECT_EQ(Call("cd_present").Num(), 0);
    EXPECT_EQ(Call("cd_number").Num(), 0);
    EXPECT_EQ(Call("cd_track_position").Num(), 0);
    Call("cd_play", {1, 2});
    EXPECT_EQ(Call("cd_playing").Num(), 0);
    EXPECT_EQ(Call("MCI_command", {"status cdaudio media present"}).Text(), "false");
    EXPECT_EQ(Call("MCI_command", {"play cdaudio"}).Text(), "");
    EXPECT_EQ(pmci::Send("play cdaudio", nullptr, 0), pmci::kDeviceNotReady);
}

} // namespace
