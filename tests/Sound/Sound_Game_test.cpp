// The sound test game (game/data/game.txt): its packed sounds loaded and played through the audio builtins, heard
// on the test device step by step.
#include "SoundGameFixture.h"
#include "Function/Function_Resources.h"
#include <algorithm>
#include <filesystem>
#include <functional>

namespace {
enum { kBeep = 0, kClick = 1, kTune = 2, kVoice = 3, kStream = 4, kSong = 5 };

// The group's source plays.
bool GroupPlaying(double g) {
    OggSyncThread* group = g_OggAudio.SyncGroup((int)g);
    ALint st = 0;
    if (group) alGetSourcei(group->alSource, AL_SOURCE_STATE, &st);
    return st == AL_PLAYING;
}

TEST_F(SoundGame, EverySoundKindIsLoaded) {
    EXPECT_EQ(Call("audio_system").Num(), 1);
    struct Case {
        int id;
        const char* name;
        int type;
        double length;
    } cases[] = {{kBeep, "snd_beep", 0, 0.25},   {kClick, "snd_click", 0, 0.1}, {kTune, "snd_tune", 0, 1.0},
                 {kVoice, "snd_voice", 0, 0.5},  {kStream, "snd_stream", 1, -1}, {kSong, "snd_song", 0, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Call("audio_exists", {c.id}).Num(), 1) << c.name;
        EXPECT_EQ(Call("audio_get_name", {c.id}).Text(), c.name);
        EXPECT_EQ(Call("audio_get_type", {c.id}).Num(), c.type) << c.name;
        EXPECT_NEAR(Call("audio_sound_length", {c.id}).Num(), c.length, 0.002) << c.name;
    }
    EXPECT_EQ(Call("audio_get_name", {6}).Text(), "<undefined>");
    EXPECT_EQ(Call("audio_exists", {6}).Num(), 0);
    EXPECT_EQ(Call("audio_group_name", {1}).Text(), "music");
    EXPECT_EQ(Call("audio_group_is_loaded", {0}).Num(), 1);
    EXPECT_EQ(Call("audio_group_load_progress", {0}).Num(), 100);
    EXPECT_EQ(Call("audio_group_load", {0}).Num(), 0);
    EXPECT_EQ(Call("audio_group_is_loaded", {1}).Num(), 0);
    // The sound of an unloaded group does not play.
    EXPECT_EQ(Call("audio_play_sound", {kSong, 1, 0}).Num(), -1);
    EXPECT_TRUE(Printed("snd_song: Audio Group 1 is not loaded"));
}

TEST_F(SoundGame, PlayPauseResumeStop) {
    double voice = Call("audio_play_sound", {kBeep, 1, 1}).Num();
    EXPECT_EQ(voice, 400001);
    std::vector<int16_t> out = Step(3);
    EXPECT_NEAR(Frequency(out, 0), 480, 12);
    // volume 0.5 x 0.4 of full scale x the centre pan
    EXPECT_NEAR(Peak(out, 0), 0.5 * 0.4 * 32767 * 0.7071, 60);
    EXPECT_EQ(Call("audio_is_playing", {voice}).Num(), 1);
    EXPECT_EQ(Call("audio_is_playing", {kBeep}).Num(), 1);

    Call("audio_pause_sound", {voice});
    EXPECT_EQ(Call("audio_is_paused", {voice}).Num(), 1);
    EXPECT_EQ(Peak(Step(), 0), 0);
    Call("audio_resume_sound", {voice});
    EXPECT_EQ(Call("audio_is_paused", {voice}).Num(), 0);
    EXPECT_GT(Peak(Step(), 0), 1000);

    Call("audio_pause_all");
    EXPECT_EQ(Call("audio_is_paused", {kBeep}).Num(), 1);
    Call("audio_resume_all");

    Call("audio_stop_sound", {voice});
    EXPECT_EQ(Call("audio_is_playing", {voice}).Num(), 0); // no longer found at once
    EXPECT_EQ(Peak(Step(), 0), 0);                          // silenced at once
    Step(2);
    ALint state = 0;
    alGetSourcei(g_Audio.sources[0], AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
    EXPECT_FALSE(g_Audio.voices[0]->active); // released two steps later

    // A non-looping sound ends by itself.
    double once = Call("audio_play_sound", {kBeep, 1, 0}).Num();
    EXPECT_EQ(once, 400002);
    Step(10);
    EXPECT_EQ(Call("audio_is_playing", {once}).Num(), 0);
}

TEST_F(SoundGame, GainFadesAndPitch) {
    double voice = Call("audio_play_sound", {kBeep, 1, 1}).Num();
    Step();
    int full = Peak(Step(), 0);
    Call("audio_sound_gain", {voice, 0.0, 1000}); // 30 steps at 30 a second
    Step(15);
    EXPECT_NEAR(Call("audio_sound_get_gain", {voice}).Num(), 0.5, 0.01);
    EXPECT_NEAR(Peak(Step(), 0), full / 2, full / 20);
    Step(15);
    EXPECT_EQ(Call("audio_sound_get_gain", {voice}).Num(), 0.0) << "a fade ends on its target, not just short of it";
    EXPECT_EQ(Peak(Step(), 0), 0);
    // The same for a sound's own gain, to a target no sum of float steps reaches.
    Call("audio_sound_gain", {kBeep, 0.3, 1000});
    Step(30);
    EXPECT_EQ(Call("audio_sound_get_gain", {kBeep}).Num(), (double)0.3f);
    Call("audio_sound_gain", {kBeep, 1.0, 0});

    Call("audio_sound_gain", {voice, 3.0, 0}); // at once, above 1
    EXPECT_EQ(Call("audio_sound_get_gain", {voice}).Num(), 3.0);
    Call("audio_sound_gain", {voice, 1.0, 0});
    Call("audio_sound_pitch", {voice, 2.0});
    EXPECT_EQ(Call("audio_sound_get_pitch", {voice}).Num(), 2.0);
    EXPECT_NEAR(Frequency(Step(3), 0), 960, 10);

    Call("audio_sound_pitch", {kBeep, 1000.0});
    EXPECT_EQ(Call("audio_sound_get_pitch", {kBeep}).Num(), 256.0);
    Call("audio_sound_pitch", {kBeep, 0.0});
    EXPECT_NEAR(Call("audio_sound_get_pitch", {kBeep}).Num(), 0.0039, 1e-6);
}

TEST_F(SoundGame, VoicesAreStolenByPriorityAtTheLimit) {
    std::vector<double> ids;
    for (int i = 0; i < 128; i++) ids.push_back(Call("audio_play_sound", {kBeep, 1, 1}).Num());
    EXPECT_EQ(ids.back(), 400128);
    EXPECT_EQ(g_Audio.voices.size(), 128u);
    EXPECT_EQ(Call("audio_play_sound", {kBeep, 1, 1}).Num(), -1);
    double stealer = Call("audio_play_sound", {kBeep, 2, 1}).Num();
    EXPECT_EQ(stealer, 400129);
    EXPECT_EQ(Call("audio_is_playing", {ids[0]}).Num(), 0);
    EXPECT_EQ(Call("audio_is_playing", {ids[1]}).Num(), 1);
    // A voice being stopped is the first to go.
    Call("audio_stop_sound", {ids[50]});
    double next = Call("audio_play_sound", {kClick, 1, 0}).Num();
    EXPECT_EQ(next, 400130);
    EXPECT_EQ(g_Audio.voices[50]->voiceId, 400130);
    std::vector<int16_t> out = Step();
    EXPECT_EQ(out.size(), 3200u); // 128 voices mixed in one block
}

// A stopped voice is no longer found at once (its id answers "not playing"), yet it keeps its slot, silenced, until
// it is released two steps later.
TEST_F(SoundGame, AStoppedVoiceIsNotFoundAtOnceAndReleasedTwoStepsLater) {
    double id = Call("audio_play_sound", {kBeep, 1, 1}).Num();
    Step();
    ASSERT_EQ(g_Audio.voices.size(), 1u);
    const AudioVoice* voice = g_Audio.voices[0];
    ASSERT_TRUE(voice->active);
    Call("audio_stop_sound", {id});
    EXPECT_EQ(Call("audio_is_playing", {id}).Num(), 0);
    EXPECT_EQ(Audio_Exists((int)id), false);
    std::vector<bool> held;
    for (int step = 0; step < 3; ++step) {
        held.push_back(voice->active);
        Step();
    }
    EXPECT_EQ(held, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(voice->active);
    EXPECT_EQ(Peak(Step(), 0), 0);
}

// A voice of an Ogg sound (here a stream's, at the lowest priority) is passed over when a plain sound steals,
// whatever the priorities; an Ogg sound may take it.
TEST_F(SoundGame, AnOggVoiceIsStolenOnlyForAnOggSound) {
    std::filesystem::copy_file(std::string(TESSARA_SOURCE_DIR) + "/tests/Sound/game/data/tune.ogg",
                               std::string(SOUND_GAME_DIR) + "stream_tune.ogg",
                               std::filesystem::copy_options::overwrite_existing);
    double sound = Call("audio_create_stream", {"stream_tune.ogg"}).Num();
    ASSERT_GE(sound, 300000);
    double stream = Call("audio_play_sound", {sound, 0, 1}).Num();
    ASSERT_EQ(stream, 400001);
    ASSERT_TRUE(g_Audio.voices[0]->oggVoice);
    std::vector<double> beeps;
    for (int i = 1; i < 128; i++) beeps.push_back(Call("audio_play_sound", {kBeep, 1, 1}).Num());
    ASSERT_EQ(g_Audio.voices.size(), 128u);
    double plain = Call("audio_play_sound", {kBeep, 5, 1}).Num();
    EXPECT_EQ(plain, 400129);
    EXPECT_EQ(Call("audio_is_playing", {stream}).Num(), 1) << "the stream's voice is kept";
    EXPECT_EQ(Call("audio_is_playing", {beeps[0]}).Num(), 0) << "the first plain voice of the lowest priority goes";
    EXPECT_EQ(g_Audio.voices[1]->voiceId, 400129);
    double ogg = Call("audio_play_sound", {kTune, 5, 0}).Num();
    EXPECT_EQ(ogg, 400130);
    EXPECT_EQ(g_Audio.voices[0]->voiceId, 400130) << "an Ogg sound takes the stream's voice";
    EXPECT_EQ(Call("audio_is_playing", {stream}).Num(), 0);
}

TEST_F(SoundGame, EmittersFollowTheirPositionWithFalloff) {
    double e = Call("audio_emitter_create").Num();
    EXPECT_EQ(e, 0);
    EXPECT_EQ(Call("audio_emitter_exists", {e}).Num(), 1);
    Call("audio_falloff_set_model", {4}); // linear clamped
    Call("audio_emitter_falloff", {e, 100, 1000, 1});
    // The listener looks along +z with +y (down the room) as its up: positive x is heard on the left.
    Call("audio_emitter_position", {e, 550, 0, 0}); // halfway through the falloff
    double voice = Call("audio_play_sound_on", {e, kBeep, 1, 1}).Num();
    EXPECT_GT(voice, 400000);
    std::vector<int16_t> out = Step(2);
    int right = Peak(out, 1), left = Peak(out, 0);
    EXPECT_EQ(right, 0);
    EXPECT_NEAR(left, 0.5 * 0.5 * 0.4 * 32767, 80); // volume 0.5, falloff 0.5
    Call("audio_emitter_position", {e, -2000, 0, 0}); // past the maximum: silent
    out = Step(2);
    EXPECT_EQ(Peak(out, 1), 0);
    EXPECT_EQ(Peak(out, 0), 0);
    Call("audio_emitter_position", {e, -100, 0, 0});
    Call("audio_emitter_gain", {e, -1}); // ignored
    EXPECT_EQ(Call("audio_emitter_get_gain", {e}).Num(), 1);
    Call("audio_emitter_pitch", {e, 2});
    out = Step(3);
    EXPECT_NEAR(Frequency(out, 1), 960, 12);
    EXPECT_EQ(Peak(out, 0), 0);
    EXPECT_EQ(Call("audio_emitter_get_x", {e}).Num(), -100);

    Call("audio_emitter_free", {e});
    EXPECT_EQ(Call("audio_emitter_exists", {e}).Num(), 0);
    Step(3);
    EXPECT_EQ(Call("audio_is_playing", {voice}).Num(), 0);
    EXPECT_EQ(Call("audio_emitter_create").Num(), 0); // taken again with its settings
    EXPECT_EQ(Call("audio_emitter_get_x", {0}).Num(), -100);

    // The listener.
    Result data = Call("audio_listener_get_data", {0});
    EXPECT_EQ(MapText((int)data.Num()),
              "lookat_x=0;lookat_y=0;lookat_z=1;up_x=0;up_y=1;up_z=0;vx=0;vy=0;vz=0;x=0;y=0;z=0");
    EXPECT_EQ(Call("audio_listener_get_data", {1}).Num(), -1);
    EXPECT_EQ(MapText((int)Call("audio_get_listener_info", {0}).Num()), "index=0;mask=1;name=default");
    EXPECT_EQ(Call("audio_get_listener_info", {1}).Num(), -1);
    Call("audio_set_master_gain", {0, -1});
    EXPECT_EQ(Call("audio_get_master_gain", {0}).Num(), 0);
    Call("audio_falloff_set_model", {7});
    EXPECT_TRUE(Printed("Attempting to set audio falloff to unknown model"));
}

TEST_F(SoundGame, EmitterTableGrowsByEightAndVoiceSlotsAreReused) {
    for (double want : {0.0, 1.0, 2.0}) EXPECT_EQ(Call("audio_emitter_create").Num(), want);
    Call("audio_emitter_position", {1, 7, 8, 9});
    Call("audio_emitter_gain", {1, 0.25});
    Call("audio_emitter_free", {1});
    EXPECT_EQ(Call("audio_emitter_create").Num(), 1); // taken again with its settings
    EXPECT_EQ(Call("audio_emitter_get_y", {1}).Num(), 8);
    EXPECT_EQ(Call("audio_emitter_get_gain", {1}).Num(), 0.25);
    for (double want = 3; want < 8; want++) EXPECT_EQ(Call("audio_emitter_create").Num(), want);
    EXPECT_EQ(g_Audio.emitters.size(), 8u);
    EXPECT_EQ(Call("audio_emitter_create").Num(), 8);
    ASSERT_EQ(g_Audio.emitters.size(), 16u);
    for (size_t i = 9; i < 16; i++) EXPECT_EQ(g_Audio.emitters[i], nullptr) << i;
    EXPECT_EQ(Call("audio_emitter_get_gain", {8}).Num(), 1);

    // A sound of pitch 1.5 on an emitter of pitch 2 plays at 3.
    int e = 2;
    Audio_GetSound(kBeep)->pitch = 1.5f;
    Call("audio_falloff_set_model", {4}); // linear clamped, 100 .. 1000
    Call("audio_emitter_falloff", {(double)e, 100, 1000, 1});
    Call("audio_emitter_position", {(double)e, 50, 0, 0}); // nearer than the reference: full gain
    double voice = Call("audio_play_sound_on", {(double)e, kBeep, 0, 1}).Num();
    AudioEmitter* em = g_Audio.emitters[e];
    ASSERT_EQ(em->voices.size(), 1u);
    AudioVoice* v = em->voices[0];
    ASSERT_NE(v, nullptr);
    Call("audio_emitter_pitch", {(double)e, 2});
    ALfloat pitch = 0;
    alGetSourcef(g_Audio.sources[v->source], AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 3.0f);
    Audio_GetSound(kBeep)->pitch = 1.0f;
    Call("audio_emitter_pitch", {(double)e, 1});
    std::vector<int16_t> out = Step(2);
    // Nearer than the reference distance the clamped model's gain is 1: the same level as with no falloff at all.
    const int clampedLeft = Peak(out, 0), clampedRight = Peak(out, 1);
    Call("audio_falloff_set_model", {0});
    out = Step(2);
    EXPECT_NEAR(clampedLeft, Peak(out, 0), 40);
    EXPECT_NEAR(clampedRight, Peak(out, 1), 40);
    EXPECT_GT(clampedLeft, 3000);
    // The voice follows the emitter from the next step on.
    Call("audio_emitter_position", {(double)e, 0, 0, 300});
    Step();
    const ALsource* source = alcGetCurrentContext()->sourceHead;
    while (source && source->id != g_Audio.sources[v->source]) source = source->next;
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->position[2], 300);
    // After it ends the entry is none and the next voice added takes it.
    Call("audio_stop_sound", {voice});
    Step(3);
    EXPECT_EQ(em->voices[0], nullptr);
    Call("audio_play_sound_on", {(double)e, kBeep, 0, 1});
    EXPECT_EQ(em->voices.size(), 1u);
    EXPECT_NE(em->voices[0], nullptr);
}

TEST_F(SoundGame, BuiltinsReadTheirArgumentsAsTheGameGivesThem) {
    // A flag is set only by a value above 0 once converted to an integer: 0.5 gives 0.
    for (double flag : {0.5, 0.9, 1.0, 2.0}) {
        double g = Call("audio_create_sync_group", {flag}).Num();
        ASSERT_NE(g_OggAudio.SyncGroup((int)g), nullptr) << flag;
        EXPECT_EQ(g_OggAudio.SyncGroup((int)g)->loop, flag >= 1) << flag;
        Call("audio_destroy_sync_group", {g});
    }
    // Only listener 0 exists: the others change nothing and give -1.
    Call("audio_listener_set_position", {1, 5, 6, 7});
    Call("audio_listener_set_velocity", {1, 5, 6, 7});
    Call("audio_listener_set_orientation", {1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(MapText((int)Call("audio_listener_get_data", {0}).Num()),
              "lookat_x=0;lookat_y=0;lookat_z=1;up_x=0;up_y=1;up_z=0;vx=0;vy=0;vz=0;x=0;y=0;z=0");
    EXPECT_EQ(Call("audio_get_listener_info", {1}).Num(), -1);
    Call("audio_listener_set_position", {0, 5, 6, 7});
    Call("audio_listener_position", {1, 2, 3}); // listener 0
    EXPECT_EQ(MapText((int)Call("audio_listener_get_data", {0}).Num()),
              "lookat_x=0;lookat_y=0;lookat_z=1;up_x=0;up_y=1;up_z=0;vx=0;vy=0;vz=0;x=1;y=2;z=3");
    // With the engine off (a data file without its flag) nothing plays.
    g_Audio.engineOn = false;
    EXPECT_EQ(Call("audio_system").Num(), 0);
    EXPECT_EQ(Call("audio_play_sound", {kBeep, 1, 0}).Num(), -1);
    EXPECT_EQ(Call("audio_emitter_create").Num(), -1);
    g_Audio.engineOn = true;
    EXPECT_EQ(Call("audio_system").Num(), 1);
}

TEST_F(SoundGame, AudioGroupLoadsOnItsThreadAndPostsItsEvent) {
    EXPECT_EQ(Call("audio_group_load", {1}).Num(), 1);
    EXPECT_EQ(Call("audio_group_load", {1}).Num(), 0); // already loading
    EXPECT_TRUE(WaitFor([&] {
        Step();
        return Call("audio_group_is_loaded", {1}).Num() != 0;
    }));
    EXPECT_EQ(Call("audio_group_is_loaded", {1}).Num(), 1);
    EXPECT_EQ(Call("audio_group_load_progress", {1}).Num(), 100);
    std::vector<PostedEvent> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].subtype, 72);
    EXPECT_EQ(events[0].map, "group_id=1;type=audiogroup_load");
    EXPECT_TRUE(Printed("Audio group 1 -> Loaded"));
    EXPECT_EQ(Call("audio_group_load", {1}).Num(), 0) << "loaded already";
    EXPECT_EQ(Events().size(), 1u);

    double voice = Call("audio_play_sound", {kSong, 1, 1}).Num();
    EXPECT_GT(voice, 400000);
    WaitPlaying(0);
    EXPECT_NEAR(Frequency(StreamSteps(6), 0), 600, 15);

    EXPECT_EQ(Call("audio_group_unload", {1}).Num(), 1);
    Step();
    EXPECT_TRUE(Printed("Audio group 1 -> Unloading..."));
    EXPECT_TRUE(WaitFor([&] {
        StreamSteps(1);
        return Printed("Audio group 1 -> Unloaded");
    }));
    EXPECT_EQ(Call("audio_play_sound", {kSong, 1, 1}).Num(), -1);
}

// A group that no sound belongs to is never loaded: nothing is read, nothing printed.
TEST_F(SoundGame, AGroupWithoutSoundsIsNotLoaded) {
    EXPECT_EQ(Call("audio_group_name", {2}).Text(), "empty");
    EXPECT_EQ(Call("audio_group_load", {2}).Num(), 0);
    EXPECT_EQ(Call("audio_group_is_loaded", {2}).Num(), 0);
    EXPECT_EQ(Call("audio_group_load_progress", {2}).Num(), 0);
    EXPECT_FALSE(Printed("audiogroup2.dat"));
    EXPECT_FALSE(Printed("Audio group 2"));
    EXPECT_EQ(Call("audio_group_load", {3}).Num(), 0); // past the table
    EXPECT_EQ(Call("audio_group_name", {3}).Text(), "<undefined>");
}

TEST_F(SoundGame, MissingGroupFileLeavesTheGroupUnloaded) {
    LoadSave_SetProgramDirectory("/nonexistent/");
    EXPECT_EQ(Call("audio_group_load", {1}).Num(), 0);
    EXPECT_TRUE(Printed("Failed to load audiogroup1.dat"));
    EXPECT_EQ(Call("audio_group_is_loaded", {1}).Num(), 0);
}

TEST_F(SoundGame, GroupGainFadesEverySoundOfTheGroupOverItsTime) {
    const int group0[] = {kBeep, kClick, kTune, kVoice, kStream};
    std::vector<double> start;
    for (int id : group0) start.push_back(Call("audio_sound_get_gain", {(double)id}).Num());
    EXPECT_EQ(start[0], 0.5);
    Call("audio_group_set_gain", {0, 0, 2000}); // 60 steps at 30 a second
    Step(30);
    for (size_t i = 0; i < start.size(); i++)
        EXPECT_NEAR(Call("audio_sound_get_gain", {(double)group0[i]}).Num(), start[i] / 2, 0.02) << group0[i];
    EXPECT_EQ(Call("audio_sound_get_gain", {kSong}).Num(), 1); // group 1's sound keeps its gain
    Step(31);
    for (int id : group0) EXPECT_EQ(Call("audio_sound_get_gain", {(double)id}).Num(), 0) << id;
}

TEST_F(SoundGame, BufferSoundsAndPlayQueues) {
    int buffer = ToneBuffer(4800, 480, 48000);
    double sound = Call("audio_create_buffer_sound", {buffer, 4, 48000, 0, 0, 0}).Num();
    EXPECT_EQ(sound, 100000);
    EXPECT_NEAR(Call("audio_sound_length", {sound}).Num(), 0.1, 1e-6);
    double voice = Call("audio_play_sound", {sound, 1, 1}).Num();
    EXPECT_NEAR(Frequency(Step(3), 0), 480, 12);
    struct Bad {
        std::vector<Arg> args;
        double result;
        const char* text;
    };
    std::vector<Bad> bad;
    bad.push_back({{buffer, 2, 48000, 0, 0, 0}, -1, "unsupported format (use buffer_u8,buffer_s16)"});
    bad.push_back({{buffer, 4, 48000, 0, 0, 3}, -1, "channels should be audio_mono, audio_stereo, or audio_3d"});
    bad.push_back({{buffer, 4, 48000, 9000, 2000, 0}, -1, "not enough data in buffer to create sound with offset 9000"});
    bad.push_back({{99, 4, 48000, 0, 0, 0}, -1, "Invalid buffer id: 99"});
    for (Bad& b : bad) {
        EXPECT_EQ(Call("audio_create_buffer_sound", b.args).Num(), b.result) << b.text;
        EXPECT_TRUE(Printed(b.text)) << b.text;
    }
    Call("audio_stop_sound", {voice});
    Step(3);
    EXPECT_EQ(Call("audio_free_buffer_sound", {sound}).Num(), 1);
    EXPECT_EQ(Call("audio_free_buffer_sound", {sound}).Num(), 0);

    double queue = Call("audio_create_play_queue", {4, 48000, 0}).Num();
    EXPECT_EQ(queue, 200000);
    int parts[3] = {ToneBuffer(1600, 480, 48000), ToneBuffer(1600, 480, 48000), ToneBuffer(1600, 480, 48000)};
    double queueVoice = 0;
    for (int p : parts) queueVoice = Call("audio_queue_sound", {queue, p, 0, 0}).Num();
    EXPECT_GT(queueVoice, 400000);
    EXPECT_EQ(Call("audio_play_sound", {queue, 1, 0}).Num(), queueVoice + 1); // the queue's voice, with a new id
    EXPECT_EQ(Call("audio_play_sound", {queue, 1, 0}).Num(), -1); // already playing
    Step(5);
    std::vector<PostedEvent> events = Events();
    ASSERT_EQ(events.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(events[i].subtype, 74);
        EXPECT_EQ(events[i].map, "buffer_id=" + std::to_string(parts[i]) + ";queue_id=200000;queue_shutdown=0");
    }
    // Freeing a queue with buffers still queued gives them back with the shutdown mark.
    int more[2] = {ToneBuffer(1600, 480, 48000), ToneBuffer(1600, 480, 48000)};
    for (int p : more) Call("audio_queue_sound", {queue, p, 0, 0});
    EXPECT_EQ(Call("audio_free_play_queue", {queue}).Num(), 1);
    events = Events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3].map, "buffer_id=" + std::to_string(more[0]) + ";queue_id=200000;queue_shutdown=1");
    EXPECT_EQ(Call("audio_free_play_queue", {queue}).Num(), 0);
}

// A queue that has played out gives its voice up to the next sound played; what is queued afterwards is played
// on a voice of the queue's own, not appended to the other sound's source.
TEST_F(SoundGame, PlayQueueWhoseVoiceWentToAnotherSoundKeepsPlaying) {
    double queue = Call("audio_create_play_queue", {4, 48000, 0}).Num();
    int first = ToneBuffer(1600, 480, 48000);
    Call("audio_queue_sound", {queue, first, 0, 0});
    EXPECT_GT(Call("audio_play_sound", {queue, 1, 0}).Num(), 400000);
    Step(4);
    ASSERT_EQ(Events().size(), 1u);

    double other = Call("audio_create_buffer_sound", {ToneBuffer(4800, 960, 48000), 4, 48000, 0, 0, 0}).Num();
    ASSERT_GT(Call("audio_play_sound", {other, 1, 1}).Num(), 400000);
    ASSERT_EQ(g_Audio.voices[0]->soundId, (int)other); // the played-out queue's voice

    int second = ToneBuffer(1600, 480, 48000);
    double queueVoice = Call("audio_queue_sound", {queue, second, 0, 0}).Num();
    EXPECT_GT(queueVoice, 400000);
    EXPECT_FALSE(Printed("OpenAL Error queueing buffer"));
    EXPECT_GT(Call("audio_play_sound", {queue, 1, 0}).Num(), queueVoice);
    Step(4);
    std::vector<PostedEvent> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].map, "buffer_id=" + std::to_string(second) + ";queue_id=200000;queue_shutdown=0");
    EXPECT_EQ(BufferTable_Get(second)->m_InUse, 0); // its buffer sound freed, so the buffer can be deleted
    EXPECT_EQ(Call("audio_free_play_queue", {queue}).Num(), 1);

    // Freeing a queue whose voice went to another sound leaves that sound playing.
    double again = Call("audio_create_play_queue", {4, 48000, 0}).Num();
    Call("audio_queue_sound", {again, ToneBuffer(1600, 480, 48000), 0, 0});
    Call("audio_play_sound", {again, 1, 0});
    Step(4);
    double third = Call("audio_create_buffer_sound", {ToneBuffer(4800, 960, 48000), 4, 48000, 0, 0, 0}).Num();
    ASSERT_GT(Call("audio_play_sound", {third, 1, 1}).Num(), 400000);
    EXPECT_EQ(Call("audio_free_play_queue", {again}).Num(), 1);
    Step(1);
    EXPECT_EQ(Call("audio_is_playing", {third}).Num(), 1);
}

TEST_F(SoundGame, AQueueThatGetsNoVoiceKeepsNoSoundOfItsBuffer) {
    // Every voice plays a sound that outranks a queue's 10.
    for (int i = 0; i < 128; i++) ASSERT_GT(Call("audio_play_sound", {kBeep, 20, 1}).Num(), 400000);
    double queue = Call("audio_create_play_queue", {4, 48000, 0}).Num();
    int buffer = ToneBuffer(1600, 480, 48000);
    EXPECT_EQ(Call("audio_queue_sound", {queue, buffer, 0, 0}).Num(), -1);
    EXPECT_TRUE(Printed("audio_queue_buffer_sound : no voice free for queue 200000"));
    EXPECT_EQ(BufferTable_Get(buffer)->m_InUse, 0); // so the script can delete it
    for (CSoundAsset* s : g_Audio.bufferSounds) EXPECT_EQ(s, nullptr);

    // Once a voice is free the queue takes it.
    Call("audio_stop_all");
    Step(3);
    int next = ToneBuffer(1600, 480, 48000);
    EXPECT_GT(Call("audio_queue_sound", {queue, next, 0, 0}).Num(), 400000);
    EXPECT_EQ(BufferTable_Get(next)->m_InUse, 1);
    EXPECT_EQ(Call("audio_free_play_queue", {queue}).Num(), 1);
}

// A change of the channel count makes every voice anew: a play queue's buffers come back with "queue_shutdown" 1,
// and the queue takes one of the new voices at its next buffer.
TEST_F(SoundGame, AQueueOutlivesAChangeOfTheChannelCount) {
    double queue = Call("audio_create_play_queue", {4, 48000, 0}).Num();
    int first = ToneBuffer(4800, 480, 48000), second = ToneBuffer(4800, 480, 48000);
    Call("audio_queue_sound", {queue, first, 0, 0});
    Call("audio_queue_sound", {queue, second, 0, 0});
    Call("audio_channel_num", {16});
    std::vector<PostedEvent> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].map, "buffer_id=" + std::to_string(first) + ";queue_id=200000;queue_shutdown=1");
    EXPECT_EQ(events[1].map, "buffer_id=" + std::to_string(second) + ";queue_id=200000;queue_shutdown=1");
    EXPECT_EQ(BufferTable_Get(first)->m_InUse, 0);

    int third = ToneBuffer(1600, 480, 48000);
    EXPECT_GT(Call("audio_queue_sound", {queue, third, 0, 0}).Num(), 400000);
    EXPECT_GT(Call("audio_play_sound", {queue, 1, 0}).Num(), 400000);
    Step(4);
    events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].map, "buffer_id=" + std::to_string(third) + ";queue_id=200000;queue_shutdown=0");
    EXPECT_EQ(Call("audio_free_play_queue", {queue}).Num(), 1);
}

// Buffer sounds, play queues and streams each have the 100000 ids of their range: with every one taken, making
// another is refused rather than given an id that names the next kind (or a voice).
TEST_F(SoundGame, EachRunTimeKindKeepsToTheIdsOfItsRange) {
    std::filesystem::copy_file(std::string(TESSARA_SOURCE_DIR) + "/tests/Sound/game/data/tune.ogg",
                               std::string(SOUND_GAME_DIR) + "range_tune.ogg",
                               std::filesystem::copy_options::overwrite_existing);
    int buffer = ToneBuffer(480, 480, 48000);
    CSoundAsset taken; // stands in every slot of a full table
    struct Case {
        std::vector<CSoundAsset*>* table;
        std::function<double()> make;
        const char* free;
        const char* refused;
        double last;
    } cases[] = {
        {&g_Audio.bufferSounds, [&] { return Call("audio_create_buffer_sound", {buffer, 4, 48000, 0, 0, 0}).Num(); },
         "audio_free_buffer_sound", "audio_create_buffer_sound: too many buffer sounds, 100000 exist", 199999},
        {&g_Audio.queues, [&] { return Call("audio_create_play_queue", {4, 48000, 0}).Num(); }, "audio_free_play_queue",
         "audio_create_play_queue: too many play queues, 100000 exist", 299999},
        {&g_Audio.streams, [&] { return Call("audio_create_stream", {"range_tune.ogg"}).Num(); }, "audio_destroy_stream",
         "audio_create_stream : too many streams, 100000 exist", 399999},
    };
    for (const Case& c : cases) {
        c.table->assign(100000, &taken);
        EXPECT_EQ(c.make(), -1) << c.refused;
        EXPECT_TRUE(Printed(c.refused)) << c.refused;
        EXPECT_EQ(c.table->size(), 100000u);
        (*c.table)[99999] = nullptr;
        double id = c.make();
        EXPECT_EQ(id, c.last) << c.refused;
        EXPECT_EQ(Call(c.free, {id}).Num(), 1) << c.refused;
        for (CSoundAsset*& s : *c.table)
            if (s == &taken) s = nullptr;
    }
    EXPECT_EQ(BufferTable_Get(buffer)->m_InUse, 0);
    std::filesystem::remove(std::string(SOUND_GAME_DIR) + "range_tune.ogg");
}

TEST_F(SoundGame, StreamsAndCompressedSoundsPlay) {
    std::filesystem::copy_file(std::string(TESSARA_SOURCE_DIR) + "/tests/Sound/game/data/tune.ogg",
                               std::string(SOUND_GAME_DIR) + "stream_tune.ogg",
                               std::filesystem::copy_options::overwrite_existing);
    double stream = Call("audio_create_stream", {"stream_tune.ogg"}).Num();
    EXPECT_EQ(stream, 300000);
    EXPECT_EQ(Call("audio_get_type", {stream}).Num(), 1);
    double voice = Call("audio_play_sound", {stream, 1, 1}).Num();
    EXPECT_GT(voice, 400000);
    WaitPlaying(0);
    EXPECT_NEAR(Frequency(StreamSteps(6), 0), 960, 15);
    EXPECT_EQ(Call("audio_destroy_stream", {stream}).Num(), 1);
    EXPECT_EQ(Call("audio_destroy_stream", {250000}).Num(), -1);
    EXPECT_TRUE(Printed("audio_destroy_stream : Invalid stream id: 250000"));
    EXPECT_EQ(Call("audio_create_stream", {"no_such_file.ogg"}).Num(), -1);
    EXPECT_TRUE(Printed("audio_create_stream : could not file file 'no_such_file.ogg'"));
    // Deleted once no channel plays it (its thread stops the channel in its own time).
    EXPECT_TRUE(WaitFor([&] {
        Step();
        return g_Audio.streams.size() == 1 && g_Audio.streams[0] == nullptr;
    }));
    ASSERT_EQ(g_Audio.streams.size(), 1u);
    EXPECT_EQ(g_Audio.streams[0], nullptr);

    // A compressed sound and one decoded at load.
    double tune = Call("audio_play_sound", {kTune, 1, 0}).Num();
    WaitPlaying(0);
    EXPECT_NEAR(Frequency(StreamSteps(6), 0), 960, 15);
    Call("audio_stop_sound", {tune});
    StreamSteps(4);
    double voiceSound = Call("audio_play_sound", {kVoice, 1, 1}).Num();
    EXPECT_GT(voiceSound, 400000);
    EXPECT_NEAR(Frequency(Step(3), 0), 600, 12);
}

TEST_F(SoundGame, SyncGroupThroughTheBuiltins) {
    double g = Call("audio_create_sync_group", {1}).Num();
    EXPECT_EQ(g, 0);
    EXPECT_EQ(Call("audio_play_in_sync_group", {g, kTune, 0, 0}).Num(), 0);
    EXPECT_EQ(Call("audio_play_in_sync_group", {g, kBeep, 0, 0}).Num(), -1);
    EXPECT_TRUE(Printed("Error: cannot play uncompressed sounds in a sync group"));
    Call("audio_start_sync_group", {g});
    EXPECT_EQ(Call("audio_sync_group_is_playing", {g}).Num(), 1);
    ASSERT_TRUE(WaitFor([&] { return GroupPlaying(g); }));
    EXPECT_NEAR(Frequency(StreamSteps(8), 0), 960, 20);
    EXPECT_GT(Call("audio_sync_group_get_track_pos", {g}).Num(), 0);
    Call("audio_stop_sync_group", {g});
    EXPECT_EQ(Call("audio_sync_group_is_playing", {g}).Num(), 0);
    Call("audio_destroy_sync_group", {g});
    EXPECT_EQ(Call("audio_sync_group_get_track_pos", {g}).Num(), -1);
}

// A stream given to a sync group stays while the group holds it: destroying the stream only marks it, the group
// still starts and plays it, and the stream goes once the group is gone.
TEST_F(SoundGame, AStreamInASyncGroupStaysUntilTheGroupLetsItGo) {
    std::filesystem::copy_file(std::string(TESSARA_SOURCE_DIR) + "/tests/Sound/game/data/tune.ogg",
                               std::string(SOUND_GAME_DIR) + "stem_tune.ogg",
                               std::filesystem::copy_options::overwrite_existing);
    double stream = Call("audio_create_stream", {"stem_tune.ogg"}).Num();
    ASSERT_GE(stream, 300000);
    double g = Call("audio_create_sync_group", {1}).Num();
    EXPECT_EQ(Call("audio_play_in_sync_group", {g, stream, 0, 0}).Num(), 0);
    EXPECT_EQ(Call("audio_destroy_stream", {stream}).Num(), 1);
    Step(2);
    Call("audio_start_sync_group", {g});
    ASSERT_TRUE(WaitFor([&] { return GroupPlaying(g); }));
    EXPECT_NEAR(Frequency(StreamSteps(8), 0), 960, 20);
    EXPECT_GT(Call("audio_sync_group_get_track_pos", {g}).Num(), 0);
    Call("audio_destroy_sync_group", {g});
    Step();
    for (CSoundAsset* s : g_Audio.streams) EXPECT_EQ(s, nullptr);
    std::filesystem::remove(std::string(SOUND_GAME_DIR) + "stem_tune.ogg");
}

TEST_F(SoundGame, ListenerMasksAndChannelCount) {
    double voice = Call("audio_play_sound", {kBeep, 1, 1}).Num();
    Call("audio_sound_set_listener_mask", {voice, (double)0x80000000u});
    EXPECT_EQ(Call("audio_sound_get_listener_mask", {voice}).Num(), 2147483648.0);
    EXPECT_EQ(Peak(Step(), 0), 0); // no device hears bit 31
    Call("audio_sound_set_listener_mask", {voice, 4294967295.0});
    EXPECT_EQ(Call("audio_sound_get_listener_mask", {voice}).Num(), 4294967295.0); // every bit, not bit 31 alone
    Call("audio_sound_set_listener_mask", {voice, (double)0x80000000u});
    Call("audio_set_listener_mask", {3});
    EXPECT_EQ(Call("audio_get_listener_mask").Num(), 3);
    EXPECT_EQ(Call("audio_get_listener_count").Num(), 1);
    EXPECT_EQ(Call("audio_sound_get_listener_mask", {5}).Num(), 1);

    Call("audio_channel_num", {7});
    EXPECT_TRUE(Printed("Audio setting channel count to 10"));
    EXPECT_EQ(g_Audio.sources.size(), 10u);
    EXPECT_EQ(Call("audio_is_playing", {voice}).Num(), 0);
    console.clear();
    Call("audio_channel_num", {7}); // the count it already has
    EXPECT_TRUE(console.empty());
    // Counts beyond the voice table's are cut to it: each would be a source and an Ogg stream.
    for (double n : {65536.0, 1e6, 2147483647.0, 127.0}) {
        Call("audio_channel_num", {n});
        EXPECT_EQ(g_Audio.sources.size(), 128u) << n;
    }
    voice = Call("audio_play_sound", {kBeep, 1, 0}).Num();
    EXPECT_EQ(Call("audio_is_playing", {voice}).Num(), 1);
}

TEST_F(SoundGame, RecordingDeliversBuffersOrReportsNoDevice) {
    int count = (int)Call("audio_get_recorder_count").Num();
    if (count == 0) {
        EXPECT_EQ(Call("audio_get_recorder_info", {0}).Num(), -1);
        EXPECT_TRUE(Printed("audio_get_recorder_info: device 0 no longer attached"));
        EXPECT_EQ(Call("audio_start_recording", {0}).Num(), -1);
        EXPECT_TRUE(Printed("audio_start_recording: device 0 not available"));
        return;
    }
    std::string info = MapText((int)Call("audio_get_recorder_info", {0}).Num());
    EXPECT_NE(info.find("channels=0;data_format=4;index=0;name="), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=16000"), std::string::npos) << info;
    EXPECT_EQ(Call("audio_get_recorder_info", {count + 1}).Num(), -1);
    EXPECT_TRUE(Printed("audio_get_recorder_info: device " + std::to_string(count + 1) + " not available"));
    double recorder = Call("audio_start_recording", {0}).Num();
    EXPECT_EQ(recorder, 0);
    EXPECT_EQ(Call("audio_start_recording", {0}).Num(), -1);
    EXPECT_TRUE(Printed("audio_start_recording: device 0 already recording"));
    EXPECT_TRUE(WaitFor([&] {
        Step();
        return !Events().empty();
    }));
    std::vector<PostedEvent> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].subtype, 73);
    EXPECT_NE(events[0].map.find("channel_index=0;data_len="), std::string::npos) << events[0].map;
    EXPECT_EQ(Call("audio_stop_recording", {recorder}).Num(), 0);
    EXPECT_EQ(Call("audio_stop_recording", {recorder}).Num(), -1);
    EXPECT_TRUE(Printed("audio_stop_recording : recorder 0 is not currently recording"));
}

TEST_F(SoundGame, TrackPositions) {
    double voice = Call("audio_play_sound", {kBeep, 1, 1}).Num();
    Step(3); // 4800 frames into a 12000-frame loop
    EXPECT_NEAR(Call("audio_sound_get_track_position", {voice}).Num(), 0.1, 0.001);
    Call("audio_sound_set_track_position", {voice, 0.2});
    EXPECT_NEAR(Call("audio_sound_get_track_position", {voice}).Num(), 0.2, 0.001);
    Call("audio_sound_set_track_position", {kBeep, 0.1});
    EXPECT_NEAR(Call("audio_sound_get_track_position", {kBeep}).Num(), 0.1, 1e-6);
    Call("audio_sound_set_track_position", {kBeep, 5.0}); // past the end: unchanged
    EXPECT_NEAR(Call("audio_sound_get_track_position", {kBeep}).Num(), 0.1, 1e-6);
}

TEST_F(SoundGame, TheRegistryHoldsTheFamilyInOrder) {
    int first = -1, last = -1, id = -1;
    ASSERT_TRUE(Code_Function_Find("sound_play", &first));
    ASSERT_TRUE(Code_Function_Find("audio_debug", &last));
    EXPECT_EQ(last - first + 1, 135);
    struct Case {
        const char* name;
        int argc;
    } cases[] = {{"sound_3d_set_sound_cone", 7}, {"MCI_command", 1},         {"audio_play_sound_at", 9},
                 {"audio_play_in_sync_group", 4}, {"audio_listener_set_orientation", 7}, {"cd_play", 2}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(Code_Function_Entry(id)->argc, c.argc) << c.name;
    }
    // The deprecated music builtins say so every time.
    EXPECT_EQ(Call("audio_music_is_playing").Num(), 0);
    EXPECT_EQ(Call("audio_music_is_playing").Num(), 0);
    int said = 0;
    for (const std::string& l : console) said += l == "audio_music_is_playing :: deprecated function\n";
    EXPECT_EQ(said, 2);
    // With the audio engine on, the legacy builtins do nothing, except the three 3D ones that raise.
    Call("sound_play", {0});
    EXPECT_TRUE(ErrorLog::Texts().empty());
    Call("sound_3d_set_sound_cone", {0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(ErrorLog::Has("Sound does not exist."));
    // No CD drive: no disc.
    EXPECT_EQ(Call("cd_present").Num(), 0);
    EXPECT_EQ(Call("cd_number").Num(), 0);
    EXPECT_EQ(Call("MCI_command", {"status cdaudio mode"}).Text(), "not ready");
}

TEST_F(SoundGame, DebugOverlayListsPlayingSources) {
    static std::vector<std::string> lines;
    lines.clear();
    AudioDebugDraw d;
    d.lineHeight = 10;
    d.textWidth = [](const char* t) { return 6.0f * (float)std::strlen(t); };
    d.text = [](float x, float y, const char* t, uint32_t, uint32_t) {
        lines.push_back(std::to_string((int)x) + "," + std::to_string((int)y) + " " + t);
    };
    d.box = [](float, float, float, float, uint32_t) {};
    Audio_DrawDebugOverlay(d); // nothing plays: the two titles alone
    EXPECT_EQ(lines, (std::vector<std::string>{"10,100 Audio Debug!", "10,110 Active Sources"}));
    lines.clear();
    double voice = Call("audio_play_sound", {kBeep, 1, 1}).Num();
    Step();
    Audio_DrawDebugOverlay(d);
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "10,100 Audio Debug!");
    EXPECT_EQ(lines[1], "10,110 Active Sources");
    EXPECT_EQ(lines[2], "10,120 1");
    EXPECT_EQ(lines[6], "82,120 32768"); // gain 0.5 in 16.16
    EXPECT_EQ(lines[7], "112,120 beep.wav  ");
    EXPECT_EQ(lines[8], "160,120 00000640");
    // A gain far past 1 (a script may set any) is shown held to the column's integer range.
    voice = Call("audio_play_sound", {kBeep, 1, 1}).Num();
    Call("audio_sound_gain", {voice, 1e6, 0});
    Step();
    lines.clear();
    Audio_DrawDebugOverlay(d);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.size() > 11 && l.substr(l.size() - 11) == " 2147483647"; }),
              lines.end())
        << testing::PrintToString(lines);
    // A source started with nothing to play (by the library's own calls): its buffer column -1, its name "none",
    // and no box or position marker drawn for it.
    Call("audio_stop_all");
    Step(3);
    static int boxes = 0;
    d.box = [](float, float, float, float, uint32_t) { ++boxes; };
    ALuint bare = 0;
    alGenSources(1, &bare);
    alSourcePlay(bare);
    lines.clear();
    boxes = 0;
    Audio_DrawDebugOverlay(d);
    ASSERT_EQ(lines.size(), 9u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[3], "28,120 -1");
    EXPECT_EQ(lines[7], "112,120 none      ");
    EXPECT_EQ(boxes, 0);
    alSourceStop(bare);
    alDeleteSources(1, &bare);
    // The builtin replaces the whole flags word: on leaves the audio display alone, off clears every display.
    DebugFlags() = 0x1 | 0x10;
    Call("audio_debug", {1});
    EXPECT_EQ(DebugFlags(), 0x10u);
    DebugFlags() = 0x1 | 0x10;
    Call("audio_debug", {0.9});
    EXPECT_EQ(DebugFlags(), 0u);
}

} // namespace

// Sound names are asset names: asset_get_index gives the sound's index and asset_get_type the sound type (2).
TEST_F(SoundGame, SoundNamesAnswerTheAssetLookups) {
    int id;
    if (!Code_Function_Find("asset_get_index", &id)) InitFunctions_Resources();
    EXPECT_EQ(Call("asset_get_index", {"snd_tune"}).Num(), kTune);
    EXPECT_EQ(Call("asset_get_index", {"snd_song"}).Num(), kSong);
    EXPECT_EQ(Call("asset_get_type", {"snd_tune"}).Num(), 2);
    EXPECT_EQ(Call("asset_get_index", {"snd_none"}).Num(), -1);
}

// A buffer sound's bytes and length from the offset, the length, the rate and the layout it is made with, and its
// id: the first free slot, taken again once freed.
TEST_F(SoundGame, BufferSoundsTakeTheirBytesFromTheOffsetAtTheClampedRate) {
    int kilobyte = ToneBuffer(500, 100, 1000); // 1000 bytes
    struct Case {
        int buffer, format, rate, offset, length, channels;
        double seconds;
    } cases[] = {
        {kilobyte, 1, 1000, -5, 0, 0, 1.0},     {kilobyte, 1, 1000, 100, 0, 0, 0.9},
        {kilobyte, 1, 500, 0, 0, 0, 1.0},       {kilobyte, 1, 96000, 0, 0, 0, 1000.0 / 48000},
        {ToneBuffer(88200, 100, 44100), 4, 44100, 0, 0, 1, 1.0}, {ToneBuffer(11025, 100, 22050), 1, 22050, 0, 0, 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " offset " + std::to_string(c.offset));
        double sound = Call("audio_create_buffer_sound", {c.buffer, c.format, c.rate, c.offset, c.length, c.channels}).Num();
        ASSERT_EQ(sound, 100000);
        EXPECT_NEAR(Call("audio_sound_length", {sound}).Num(), c.seconds, 1e-6);
        EXPECT_EQ(Call("audio_free_buffer_sound", {sound}).Num(), 1);
    }
    EXPECT_EQ(Call("audio_create_buffer_sound", {kilobyte, 1, 1000, 900, 200, 0}).Num(), -1);
    EXPECT_TRUE(Printed("audio_create_buffer_sound: not enough data in buffer to create sound with offset 900 length 200"));

    double a = Call("audio_create_buffer_sound", {kilobyte, 1, 1000, 0, 0, 0}).Num();
    double b = Call("audio_create_buffer_sound", {kilobyte, 1, 1000, 0, 0, 0}).Num();
    EXPECT_EQ((std::vector<double>{a, b}), (std::vector<double>{100000, 100001}));
    Call("audio_free_buffer_sound", {a});
    EXPECT_EQ(Call("audio_create_buffer_sound", {kilobyte, 1, 1000, 0, 0, 0}).Num(), 100000);
}
