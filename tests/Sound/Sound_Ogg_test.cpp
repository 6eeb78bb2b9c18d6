// Ogg Vorbis through the engine's player on the test device: whole-sound decoding, streaming (looping, seeking,
// ending, from memory and from a file), damaged and empty streams (cut, and changed at random), and sync groups
// mixing stems in step. The stream threads run in real time; the test pumps the mixer a block at a time and lets
// the threads refill.
#include "QNOpenALFixture.h"
#include "Sound/Sound_Ogg.h"
#include "../TestSupport/TimedFuzz.h"
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

std::vector<uint8_t> ReadFixture(const char* name) {
    std::ifstream f(std::string(SOUND_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Every sample of an Ogg file image, decoded straight through the integer decoder.
std::vector<int16_t> DecodeAll(const std::vector<uint8_t>& bytes) {
    CSoundAsset sound;
    sound.oggData = bytes.data();
    sound.oggSize = (int32_t)bytes.size();
    SOggChannel c;
    c.sound = &sound;
    std::vector<int16_t> out;
    if (!c.OpenMemory(nullptr)) return out;
    char chunk[4096];
    int bitstream = 0;
    long n;
    while ((n = ov_read(&c.decoder, chunk, sizeof chunk, &bitstream)) > 0)
        out.insert(out.end(), (int16_t*)chunk, (int16_t*)(chunk + n));
    return out;
}

std::vector<std::string> g_lines;
void Capture(const char* text) { g_lines.push_back(text); }
bool Printed(const std::string& part) {
    for (const std::string& l : g_lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

class OggTest : public QNOpenALTest {
public:
    ALuint sources[8] = {};
    std::vector<uint8_t> tone, shortTone, stereo, empty;
    CSoundAsset sound;

    void SetUp() override {
        QNOpenALTest::SetUp();
        alGenSources(8, sources);
        g_OggAudio.Init(4, 8, sources);
        g_lines.clear();
        Sound_SetConsole(Capture);
        tone = ReadFixture("tone_mono_48k.ogg");
        shortTone = ReadFixture("short_mono_48k.ogg");
        stereo = ReadFixture("tone_stereo_44k.ogg");
        empty = ReadFixture("empty_mono_48k.ogg");
        ASSERT_FALSE(tone.empty());
        UseMemory(sound, tone);
    }
    void TearDown() override {
        g_OggAudio.Shutdown();
        sound.Release();
        Sound_SetConsole(nullptr);
        QNOpenALTest::TearDown();
    }

    static void UseMemory(CSoundAsset& s, const std::vector<uint8_t>& bytes) {
        s.compressed = true;
        s.oggData = bytes.data();
        s.oggSize = (int32_t)bytes.size();
    }

    // Waits (up to a second, or the given milliseconds) until the condition holds.
    template <typename F> static bool WaitFor(F condition, int ms = 1000) {
        for (int i = 0; i < ms; i++) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    // Pumps `frames` frames a block at a time, letting the streaming thread take back and refill every buffer the
    // source has finished before the next block.
    std::vector<int16_t> PumpStream(ALuint source, uint32_t frames) {
        std::vector<int16_t> out;
        for (uint32_t done = 0; done < frames; done += 1600) {
            std::vector<int16_t> block = Pump(1600);
            out.insert(out.end(), block.begin(), block.end());
            // Both buffers back in the queue; near the end of a stream only one comes back.
            WaitFor([&] {
                ALint processed = 0, queued = 0;
                alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
                alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
                return processed == 0 && queued == 2;
            }, 60);
        }
        return out;
    }

    bool WaitPlaying(ALuint source) { return WaitFor([&] { return State(source) == AL_PLAYING; }); }
};

TEST_F(OggTest, StreamLoopsAndSeeks) {
    // 480 Hz for the first second, 960 Hz for the second.
    EXPECT_EQ(g_OggAudio.PlaySound(0, &sound, true, 0.0f, 1, -1), 0);
    ASSERT_TRUE(WaitPlaying(sources[0]));
    EXPECT_TRUE(g_OggAudio.ChannelActive(0));
    EXPECT_NEAR(Frequency(PumpStream(sources[0], 24000), 0), 480, 8);

    g_OggAudio.SetChannelPosition(0, 1.2f);
    ASSERT_TRUE(WaitFor([&] { return g_OggAudio.FindChannel(0, -1)->processedBuffers == 0 && State(sources[0]) == AL_PLAYING; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_NEAR(Frequency(PumpStream(sources[0], 24000), 0), 960, 8);

    PumpStream(sources[0], 14400); // to the end of the file at 2.0 s, and on into its start
    EXPECT_NEAR(Frequency(PumpStream(sources[0], 24000), 0), 480, 8);
    EXPECT_TRUE(g_OggAudio.ChannelActive(0));
    EXPECT_EQ(State(sources[0]), AL_PLAYING);
}

// A seek keeps a paused stream paused, at its new place; a seek on an idle channel does nothing; a source that runs
// dry while its stream still plays is refilled and started again by the next cycle.
TEST_F(OggTest, SeeksWhilePausedAndSourcesThatRunDry) {
    EXPECT_EQ(g_OggAudio.PlaySound(0, &sound, false, 0.0f, 1, -1), 0);
    ASSERT_TRUE(WaitPlaying(sources[0]));
    PumpStream(sources[0], 19200); // two chunks taken back
    SOggChannel* c = g_OggAudio.FindChannel(0, -1);
    ASSERT_GT(c->processedBuffers, 0);
    g_OggAudio.PauseChannel(0);
    ASSERT_EQ(State(sources[0]), AL_PAUSED);
    g_OggAudio.SetChannelPosition(0, 1.2f);
    ASSERT_TRUE(WaitFor([&] { return c->processedBuffers == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(40)); // a few more cycles
    EXPECT_EQ(State(sources[0]), AL_PAUSED);
    for (int16_t v : Pump(1600)) ASSERT_EQ(v, 0);
    g_OggAudio.ResumeChannel(0);
    EXPECT_EQ(State(sources[0]), AL_PLAYING);
    EXPECT_NEAR(Frequency(PumpStream(sources[0], 4800), 0), 960, 15);

    g_OggAudio.SetChannelPosition(4, 1.0f); // thread 0, slot 1: never started
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(State(sources[4]), AL_INITIAL);
    EXPECT_FALSE(g_OggAudio.ChannelActive(4));
    EXPECT_EQ(g_OggAudio.FindChannel(4, -1)->state, 0);

    // One pump longer than both queued chunks: the source stops with the stream still playing.
    std::vector<int16_t> out(20000 * 2);
    ASSERT_TRUE(QNOpenAL_PumpTestDevice(device, out.data(), 20000));
    EXPECT_EQ(State(sources[0]), AL_STOPPED);
    EXPECT_TRUE(WaitPlaying(sources[0]));
    EXPECT_TRUE(g_OggAudio.ChannelActive(0));
    EXPECT_NEAR(Frequency(PumpStream(sources[0], 4800), 0), 960, 15);
}

TEST_F(OggTest, FileStreamStartsAtItsStartPosition) {
    CSoundAsset file;
    file.streamed = true;
    file.compressed = true;
    std::string path = std::string(SOUND_FIXTURES) + "/tone_mono_48k.ogg";
    file.resolvedPath = strdup(path.c_str());
    EXPECT_EQ(g_OggAudio.PlaySound(5, &file, false, 1.25f, 1, -1), 1); // channel 5: thread 1, slot 1
    ASSERT_TRUE(WaitPlaying(sources[5]));
    EXPECT_NEAR(Frequency(PumpStream(sources[5], 24000), 0), 960, 8);
    g_OggAudio.StopChannel(5);
    ASSERT_TRUE(WaitFor([&] { return !g_OggAudio.ChannelActive(5); }));
    EXPECT_EQ(State(sources[5]), AL_STOPPED);
    g_OggAudio.Shutdown();
    file.Release();

    CSoundAsset missing;
    missing.streamed = true;
    missing.fileName = strdup("no_such_music.ogg");
    EXPECT_EQ(g_OggAudio.PlaySound(1, &missing, false, 0.0f, 1, -1), -1);
    EXPECT_TRUE(Printed("could not find audio file for sound no_such_music.ogg"));
    missing.Release();
}

TEST_F(OggTest, StreamEndsAndTheVoiceIsFinished) {
    CSoundAsset brief;
    UseMemory(brief, shortTone);
    g_OggAudio.PlaySound(2, &brief, false, 0.0f, 1, -1);
    ASSERT_TRUE(WaitPlaying(sources[2]));
    PumpStream(sources[2], 19200); // 0.4 s: past the 0.25 s of data
    ASSERT_TRUE(WaitFor([&] { return !g_OggAudio.ChannelActive(2); }));
    static std::vector<int> finished;
    finished.clear();
    OggVoiceHooks hooks;
    hooks.voiceCount = 8;
    hooks.isOggVoice = [](int channel) { return channel == 2; };
    hooks.finishVoice = [](int channel) { finished.push_back(channel); };
    g_OggAudio.Update(hooks);
    EXPECT_EQ(finished, std::vector<int>{2});
}

TEST_F(OggTest, EmptyAndDamagedStreamsEndAtOnce) {
    CSoundAsset nothing, damaged;
    UseMemory(nothing, empty);
    std::vector<uint8_t> junk(5000, 0x4F);
    UseMemory(damaged, junk);
    g_OggAudio.PlaySound(0, &nothing, true, 0.0f, 1, -1); // looping, yet no samples: must not spin
    g_OggAudio.PlaySound(1, &damaged, true, 0.0f, 1, -1);
    EXPECT_TRUE(WaitFor([&] { return !g_OggAudio.ChannelActive(0) && !g_OggAudio.ChannelActive(1); }));
    OggVoiceHooks hooks;
    g_OggAudio.Update(hooks);
    EXPECT_TRUE(Printed("ov_open_callbacks error")) << (g_lines.empty() ? "" : g_lines[0]);
    EXPECT_EQ(DecompressOgg(&damaged), 0u);
    EXPECT_TRUE(Printed("opening ogg stream for"));
    EXPECT_EQ(DecompressOgg(&nothing), 0u);
    EXPECT_TRUE(Printed("ERROR: failed to allocate buffer of 0 bytes"));
    // A file cut short anywhere, or damaged, is refused or decodes what it holds; it never reads past its bytes.
    auto decode = [&](const std::vector<uint8_t>& bytes) {
        CSoundAsset part;
        UseMemory(part, bytes);
        ALuint b = DecompressOgg(&part);
        if (b) alDeleteBuffers(1, &b);
        g_OggAudio.LoadSoundInfo(&part);
        EXPECT_GE(part.lengthSeconds, 0.0f);
    };
    for (size_t cutAt : {size_t(10), size_t(200), stereo.size() / 2, stereo.size() - 1})
        decode(std::vector<uint8_t>(stereo.begin(), stereo.begin() + cutAt));
    // Damaged copies (bits flipped, words set to values at the limits, runs cut or repeated, the end cut off) for a
    // time budget from a printed seed (TESSARA_FUZZ_SEED repeats a run).
    TimedFuzz fuzz("ogg", 3);
    while (fuzz.More()) {
        SCOPED_TRACE(fuzz.Where());
        decode(fuzz.MutateBytes(fuzz.OneIn(2) ? stereo : shortTone));
    }
}

TEST_F(OggTest, WholeSoundDecodingAndInformation) {
    CSoundAsset s;
    UseMemory(s, stereo);
    ALuint b = DecompressOgg(&s);
    ASSERT_NE(b, 0u);
    ALint channels = 0, rate = 0, size = 0;
    alGetBufferi(b, AL_CHANNELS, &channels);
    alGetBufferi(b, AL_FREQUENCY, &rate);
    alGetBufferi(b, AL_SIZE, &size);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(size, 44100 * 4);
    ALuint src = Source(b, true);
    alSourcePlay(src);
    EXPECT_NEAR(Frequency(Pump(48000), 0), 441, 3);

    g_OggAudio.LoadSoundInfo(&sound);
    EXPECT_FLOAT_EQ(sound.lengthSeconds, 2.0f);
    EXPECT_EQ(sound.sampleRate, 48000);
    EXPECT_EQ(sound.channels, 1);
    EXPECT_EQ(sound.totalSamples, 96000);
}

TEST_F(OggTest, SyncGroupStemsStaySampleAligned) {
    CSoundAsset shorter;
    UseMemory(shorter, shortTone);
    std::vector<int16_t> a = DecodeAll(tone), b = DecodeAll(shortTone);
    ASSERT_EQ(a.size(), 96000u);
    ASSERT_EQ(b.size(), 12000u);

    int g = g_OggAudio.CreateSyncGroup(true);
    EXPECT_FALSE(g_OggAudio.SyncGroupIsPlaying(g));
    EXPECT_EQ(g_OggAudio.SyncGroupGetTrackPos(g), 0.0); // no sound yet: position 0 at 44100 Hz
    g_OggAudio.StartSyncGroup(g); // no sounds yet: nothing starts
    EXPECT_FALSE(g_OggAudio.SyncGroupIsPlaying(g));
    EXPECT_EQ(g_OggAudio.PlaySound(0, &sound, true, 0.0f, 1, g), 0);
    EXPECT_EQ(g_OggAudio.PlaySound(0, &shorter, true, 0.0f, 1, g), 1);
    // 8 sources give a capacity of two sounds.
    EXPECT_EQ(g_OggAudio.PlaySound(0, &shorter, true, 0.0f, 1, g), 2);
    EXPECT_TRUE(Printed("Too many sounds added to sync group, not adding this one."));
    g_OggAudio.StartSyncGroup(g);
    EXPECT_TRUE(g_OggAudio.SyncGroupIsPlaying(g));
    ALuint source = g_OggAudio.SyncGroup(g)->alSource;
    ASSERT_TRUE(WaitPlaying(source));
    std::vector<int16_t> out = PumpStream(source, 38400); // 0.8 s: the shorter stem loops three times
    for (size_t i = 0; i < 38400; i += 7) {
        int v = a[i] + b[i % b.size()];
        v = v > 32767 ? 32767 : v < -32767 ? -32767 : v;
        float expected = (float)v * (1.0f / 32768.0f) * 0.70710677f * 32768.0f;
        ASSERT_NEAR(out[i * 2], (int)expected, 1) << "frame " << i;
    }
    double pos = g_OggAudio.SyncGroupGetTrackPos(g);
    EXPECT_GT(pos, 0.8);
    EXPECT_LT(pos, 0.8 + 2 * 8192 / 48000.0 + 0.01);

    g_OggAudio.StartSyncGroup(g); // already playing: refused, not restarted
    ASSERT_TRUE(WaitFor([&] {
        g_OggAudio.Update(OggVoiceHooks());
        return Printed("OggSyncThread already playing, ignoring new play request");
    }));
    EXPECT_GE(g_OggAudio.SyncGroupGetTrackPos(g), pos); // not started again from 0
    g_OggAudio.StopSyncGroup(g);
    EXPECT_FALSE(g_OggAudio.SyncGroupIsPlaying(g));
    EXPECT_TRUE(WaitFor([&] { return State(source) == AL_STOPPED; }));
    g_OggAudio.DestroySyncGroup(g);
    EXPECT_EQ(g_OggAudio.SyncGroupGetTrackPos(g), -1.0);
}

// Two loud stems in one group: their sum is clamped to -32767 .. 32767 in the mix, both ways.
TEST_F(OggTest, SyncGroupMixSaturates) {
    std::vector<uint8_t> loudBytes = ReadFixture("loud_mono_48k.ogg");
    ASSERT_FALSE(loudBytes.empty());
    CSoundAsset loud;
    UseMemory(loud, loudBytes);
    std::vector<int16_t> a = DecodeAll(loudBytes);
    ASSERT_EQ(a.size(), 24000u);
    int g = g_OggAudio.CreateSyncGroup(true);
    EXPECT_EQ(g_OggAudio.PlaySound(0, &loud, true, 0.0f, 1, g), 0);
    EXPECT_EQ(g_OggAudio.PlaySound(0, &loud, true, 0.0f, 1, g), 1);
    g_OggAudio.StartSyncGroup(g);
    ALuint source = g_OggAudio.SyncGroup(g)->alSource;
    ASSERT_TRUE(WaitPlaying(source));
    std::vector<int16_t> out = PumpStream(source, 9600);
    int high = 0, low = 0;
    for (size_t i = 0; i < 9600; i++) {
        int v = 2 * a[i];
        high += v > 32767;
        low += v < -32767;
        v = v > 32767 ? 32767 : v < -32767 ? -32767 : v;
        float expected = (float)v * (1.0f / 32768.0f) * 0.70710677f * 32768.0f;
        ASSERT_NEAR(out[i * 2], (int)expected, 1) << "frame " << i;
    }
    EXPECT_GT(high, 100);
    EXPECT_GT(low, 100);
    g_OggAudio.DestroySyncGroup(g);
}

// A gain change of a stem takes effect over the next block the group mixes, as a straight ramp from the old gain to
// the new; once both are below 0.01 the stem is not mixed at all.
TEST_F(OggTest, SyncGroupGainChangesRampOverOneBlock) {
    std::vector<int16_t> a = DecodeAll(tone);
    int g = g_OggAudio.CreateSyncGroup(true);
    EXPECT_EQ(g_OggAudio.PlaySound(0, &sound, true, 0.0f, 1, g), 0);
    g_OggAudio.StartSyncGroup(g);
    ALuint source = g_OggAudio.SyncGroup(g)->alSource;
    ASSERT_TRUE(WaitPlaying(source));
    std::vector<int16_t> out = PumpStream(source, 9600);
    sound.gain = 0.0f;
    std::vector<int16_t> more = PumpStream(source, 38400);
    out.insert(out.end(), more.begin(), more.end());
    auto heard = [](double v) { return (int)(float)(v * (1.0f / 32768.0f) * 0.70710677f * 32768.0f); };
    const size_t block = 8192; // 16384 bytes of mono samples
    size_t ramp = 0;
    for (size_t i = 0; i < out.size() / 2 && !ramp; i++)
        if (std::abs(out[i * 2] - heard(a[i])) > 2) ramp = i / block * block;
    ASSERT_GT(ramp, 0u);
    ASSERT_LE(ramp + 2 * block, out.size() / 2);
    for (size_t k = 0; k < block; k++) {
        double gain = 1.0 - (double)k / block;
        ASSERT_NEAR(out[(ramp + k) * 2], heard((int)(gain * a[ramp + k])), 1) << "frame " << k << " of the ramp";
    }
    for (size_t k = 0; k < block; k++) ASSERT_EQ(out[(ramp + block + k) * 2], 0) << "frame " << k << " after it";
    g_OggAudio.DestroySyncGroup(g);
}

TEST_F(OggTest, SyncGroupOfMissingFilesFinishesAndIsRemoved) {
    CSoundAsset file;
    file.streamed = true;
    file.resolvedPath = strdup("/nonexistent/stem.ogg");
    int g = g_OggAudio.CreateSyncGroup(false);
    g_OggAudio.PlaySound(0, &file, false, 0.0f, 1, g);
    g_OggAudio.StartSyncGroup(g);
    EXPECT_TRUE(WaitFor([&] {
        g_OggAudio.Update(OggVoiceHooks());
        return g_OggAudio.SyncGroup(g) == nullptr;
    }));
    EXPECT_TRUE(Printed("failed to open stream file!"));
    file.Release();
}

} // namespace
