// The QNOpenAL mixer through the test device: pitch, gain and pan laws, looping, ends, queues, many sources and the
// start offset of a source started between two blocks.
#include "QNOpenALFixture.h"
#include "Sound/Sound_Audio.h"
#include <cstring>

namespace {

// Each pitch gets its own looping source over the shared buffer. Pumping 48000 frames gives one
// second of interleaved stereo at 48000 Hz, and both channels must carry the shifted tone.
TEST_F(QNOpenALTest, SineFrequencyFollowsPitch) {
    // One second of a 441 Hz sine at 44100 Hz: a whole number of periods, so it loops without a seam.
    std::vector<int16_t> sine = Sine(441, 44100, 44100);
    ALuint b = Buffer(AL_FORMAT_MONO16, sine.data(), sine.size() * 2, 44100);
    struct Case {
        float pitch;
        double hz;
    } cases[] = {{1.0f, 441}, {2.0f, 882}, {0.5f, 220.5}};
    for (const Case& c : cases) {
        ALuint s = Source(b, true);
        alSourcef(s, AL_PITCH, c.pitch);
        alSourcePlay(s);
        std::vector<int16_t> out = Pump(48000);
        EXPECT_NEAR(Frequency(out, 0), c.hz, 2.0) << "pitch " << c.pitch;
        EXPECT_NEAR(Frequency(out, 1), c.hz, 2.0) << "pitch " << c.pitch;
        alSourceStop(s);
        alDeleteSources(1, &s);
    }
}

TEST_F(QNOpenALTest, GainAndPanLaws) {
    std::vector<int16_t> dc(4800, 16384); // half of full scale
    ALuint b = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    // Expected levels start from 16384. A centred source gives each side 1/sqrt(2) of that, 11585,
    // and half gain gives 5792. At distance 2 the inverse model with its default reference
    // distance and rolloff of 1 also halves the level: 1 / (1 + (2 - 1)). The gain of 4 is held to
    // the default maximum of 1, so the right side stays at 16384.
    struct Case {
        const char* what;
        float x, y, z;
        bool relative;
        ALenum model;
        float gain, listenerGain;
        int left, right;
    } cases[] = {
        {"centre", 0, 0, 0, false, AL_NONE, 1.0f, 1.0f, 11585, 11585},
        {"centre, half gain", 0, 0, 0, false, AL_NONE, 0.5f, 1.0f, 5792, 5792},
        {"right", 1, 0, 0, true, AL_NONE, 1.0f, 1.0f, 0, 16384},
        {"left", -1, 0, 0, true, AL_NONE, 1.0f, 1.0f, 16384, 0},
        {"two ahead, inverse distance", 0, 0, -2, false, AL_INVERSE_DISTANCE, 1.0f, 1.0f, 5792, 5792},
        {"listener gain 0", 0, 0, 0, false, AL_NONE, 1.0f, 0.0f, 0, 0},
        {"gain above max gain", 1, 0, 0, true, AL_NONE, 4.0f, 1.0f, 0, 16384},
    };
    for (const Case& c : cases) {
        // Distance model and listener gain outlive the source, so each case sets both again;
        // otherwise a case would inherit the values of the one before it.
        alDistanceModel(c.model);
        alListenerf(AL_GAIN, c.listenerGain);
        ALuint s = Source(b, true);
        alSourcei(s, AL_SOURCE_RELATIVE, c.relative ? 1 : 0);
        alSource3f(s, AL_POSITION, c.x, c.y, c.z);
        alSourcef(s, AL_GAIN, c.gain);
        alSourcePlay(s);
        std::vector<int16_t> out = Pump(1600);
        // Samples are interleaved, so frame 100 has its left sample at index 200 and its right one
        // at 201.
        EXPECT_NEAR(out[100 * 2], c.left, 1) << c.what;
        EXPECT_NEAR(out[100 * 2 + 1], c.right, 1) << c.what;
        alSourceStop(s);
        alDeleteSources(1, &s);
    }
    // OpenAL keeps an error until it is read, so this one check covers the calls of all the cases
    // above.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(QNOpenALTest, StereoFullScaleAtTheOrigin) {
    // 3200 samples are 1600 stereo frames, exactly the one block pumped below.
    std::vector<int16_t> frames(3200, 32767);
    ALuint b = Buffer(AL_FORMAT_STEREO16, frames.data(), frames.size() * 2, 48000);
    ALuint s = Source(b);
    alSourcePlay(s);
    std::vector<int16_t> out = Pump(1600);
    // 32767 / sqrt(2) is 23169.77, so the exact comparison also pins that the mixer drops the
    // fraction instead of rounding to 23170.
    EXPECT_EQ(out[0], 23169);
    EXPECT_EQ(out[1], 23169);
}

// Table positions run clockwise from straight ahead, with a quarter turn every 128 entries: 128 is
// right, 256 behind, 384 left. Ahead and behind give the same equal-power pair, since two front
// speakers cannot tell them apart.
TEST_F(QNOpenALTest, PanningTableOfTheStereoLayout) {
    struct Case {
        int position;
        float left, right;
    } cases[] = {{0, 0.70710678f, 0.70710678f}, {128, 0, 1}, {384, 1, 0}, {256, 0.70710678f, 0.70710678f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(device->panning[c.position][FRONT_LEFT], c.left, 1e-4) << c.position;
        EXPECT_NEAR(device->panning[c.position][FRONT_RIGHT], c.right, 1e-4) << c.position;
    }
    // Angles are signed: position 384 comes back as minus a quarter turn, not as three quarters.
    EXPECT_FLOAT_EQ(QNOpenAL_PanPositionToAngle(128), (float)(M_PI / 2));
    EXPECT_FLOAT_EQ(QNOpenAL_PanPositionToAngle(384), (float)(-M_PI / 2));
}

TEST_F(QNOpenALTest, NonLoopingBufferEndsInsideTheBlock) {
    std::vector<int16_t> dc(1000, 16384);
    ALuint b = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    ALuint s = Source(b);
    alSourcePlay(s);
    std::vector<int16_t> out = Pump(1600);
    // The buffer's 1000 frames fill output frames 0 to 999 one for one, so frame 1000 is the first
    // that must be silent, and the silence must reach the block's last sample.
    EXPECT_NE(out[999 * 2], 0);
    EXPECT_EQ(out[1000 * 2], 0);
    EXPECT_EQ(out[1599 * 2 + 1], 0);
    EXPECT_EQ(State(s), AL_STOPPED);
    ALint has = 0, pos = -1;
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(has, 1); // the buffer stays set
    // Playing again needs no new buffer assignment. The offset is read before any mixing, so 0
    // shows that the ended source was rewound.
    alSourcePlay(s);
    alGetSourcei(s, AL_SAMPLE_OFFSET, &pos);
    EXPECT_EQ(pos, 0);
}

TEST_F(QNOpenALTest, LoopingCarriesTheOvershootAndPitchSteps) {
    std::vector<int16_t> dc(1000, 1000);
    ALuint shortLoop = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    std::vector<int16_t> longer(44100, 1000);
    ALuint at44k = Buffer(AL_FORMAT_MONO16, longer.data(), longer.size() * 2, 44100);
    ALuint a = Source(shortLoop, true);
    ALuint c = Source(at44k, false);
    ALuint fast = Source(shortLoop, true);
    alSourcef(fast, AL_PITCH, 7.25f); // crosses the end several times in one block
    alSourcePlay(a);
    alSourcePlay(c);
    alSourcePlay(fast);
    std::vector<int16_t> out = Pump(1600);
    ALint pos = 0;
    // 1600 frames over a 1000-frame loop leave 600: the overshoot past the end is carried into the
    // next round, not dropped.
    alGetSourcei(a, AL_SAMPLE_OFFSET, &pos);
    EXPECT_EQ(pos, 600);
    alGetSourcei(c, AL_SAMPLE_OFFSET, &pos);
    // 1600 x 15052 / 16384 is 1469.9, reported as 1469. An untruncated step would land on 1470, so
    // this value pins the fixed-point precision of the step.
    EXPECT_EQ(pos, 1469); // step trunc(0.91875 x 16384) = 15052 per output frame
    alGetSourcei(fast, AL_SAMPLE_OFFSET, &pos);
    // 29/4 is 7.25 in whole numbers: 1600 steps advance 11600 frames, which is 600 after eleven
    // full loops.
    EXPECT_EQ(pos, (1600 * 29 / 4) % 1000);
    EXPECT_EQ(State(a), AL_PLAYING);
    EXPECT_EQ(State(fast), AL_PLAYING);
}

TEST_F(QNOpenALTest, PauseKeepsThePositionStopRewinds) {
    std::vector<int16_t> dc(48000, 1000);
    ALuint b = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    ALuint s = Source(b);
    alSourcePlay(s);
    Pump(3200);
    alSourcePause(s);
    std::vector<int16_t> silent = Pump(1600);
    EXPECT_EQ(silent[800], 0);
    ALint pos = 0;
    alGetSourcei(s, AL_SAMPLE_OFFSET, &pos);
    EXPECT_EQ(pos, 3200);
    // Playing from pause resumes at 3200, while playing after the stop below starts over, which is
    // why 1600 more frames then read as 1600 and not 4800.
    alSourcePlay(s);
    alGetSourcei(s, AL_SAMPLE_OFFSET, &pos);
    EXPECT_EQ(pos, 3200);
    alSourceStop(s);
    alGetSourcei(s, AL_SAMPLE_OFFSET, &pos);
    EXPECT_EQ(pos, 0); // a stopped source reports no offset
    alSourcePlay(s);
    Pump(1600);
    alGetSourcei(s, AL_SAMPLE_OFFSET, &pos);
    EXPECT_EQ(pos, 1600);
}

TEST_F(QNOpenALTest, QueuePlayedToTheEnd) {
    std::vector<int16_t> dc(500, 1000);
    ALuint ids[3];
    for (ALuint& id : ids) id = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    ALuint s = 0;
    alGenSources(1, &s);
    alSourceQueueBuffers(s, 3, ids);
    alSourcePlay(s);
    std::vector<int16_t> out = Pump(1600);
    // Three buffers of 500 frames play back to back, so frame 1499 is the last one heard.
    EXPECT_NE(out[1499 * 2], 0);
    EXPECT_EQ(out[1500 * 2], 0);
    ALint processed = 0, queued = 0, has = 1;
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(processed, 3);
    EXPECT_EQ(queued, 3);
    // A finished queue reports no current buffer, unlike a single buffer set through AL_BUFFER,
    // which stays attached after its end. The three entries still count as queued until they are
    // unqueued.
    EXPECT_EQ(has, 0);
    EXPECT_EQ(State(s), AL_STOPPED);

    ALuint back[4] = {0, 0, 0, 0};
    // Asking for four when three are processed fails as a whole: no name is written and nothing
    // leaves the queue, so the request for three still succeeds and returns them in queue order.
    alSourceUnqueueBuffers(s, 4, back);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(back[0], 0u);
    alSourceUnqueueBuffers(s, 3, back);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(back[0], ids[0]);
    EXPECT_EQ(back[2], ids[2]);
}

TEST_F(QNOpenALTest, HundredTwentyEightSourcesSumAndClip) {
    std::vector<int16_t> quiet(1600, 256), loud(1600, 32767);
    ALuint qb = Buffer(AL_FORMAT_MONO16, quiet.data(), quiet.size() * 2, 48000);
    ALuint lb = Buffer(AL_FORMAT_MONO16, loud.data(), loud.size() * 2, 48000);
    ALuint ids[128];
    alGenSources(128, ids);
    for (ALuint id : ids) {
        alSourcei(id, AL_BUFFER, (ALint)qb);
        alSourcei(id, AL_LOOPING, 1);
        alSourcePlay(id);
    }
    std::vector<int16_t> out = Pump(1600);
    // 128 x 256/32768 x 1/sqrt(2), in 16-bit units
    EXPECT_NEAR(out[10], 128 * 256 * 0.70710678, 3);
    // OpenAL refuses a new AL_BUFFER on a playing source, so the stop has to come first. The
    // looping flag set earlier stays in force.
    for (ALuint id : ids) {
        alSourceStop(id);
        alSourcei(id, AL_BUFFER, (ALint)lb);
        alSourcePlay(id);
    }
    out = Pump(1600);
    // The sum is 128 times over the 16-bit range and must saturate, not wrap around. The odd
    // stride of 97 lands on left and right samples in turn.
    for (size_t i = 0; i < out.size(); i += 97) EXPECT_EQ(out[i], 32767) << i;
    std::vector<int16_t> negative(1600, -32768);
    ALuint nb = Buffer(AL_FORMAT_MONO16, negative.data(), negative.size() * 2, 48000);
    for (ALuint id : ids) {
        alSourceStop(id);
        alSourcei(id, AL_BUFFER, (ALint)nb);
        alSourcePlay(id);
    }
    out = Pump(1600);
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[3199], -32768);
    alDeleteSources(128, ids);
}

TEST_F(QNOpenALTest, ListenerMaskSilencesButTimeRuns) {
    std::vector<int16_t> dc(2000, 1000);
    ALuint b = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    ALuint s = Source(b);
    // The source is played under mask 2 and mixed under mask 1, which share no bit, so the order
    // of these calls around the play matters.
    alPlayListenerMask(2);
    alSourcePlay(s);
    alPlayListenerMask(1);
    std::vector<int16_t> out = Pump(1600);
    EXPECT_EQ(out[0], 0);
    Pump(1600);
    // The 2000 frames run out 400 frames into the second block, so the stopped state proves that
    // the position advanced during the silence.
    EXPECT_EQ(State(s), AL_STOPPED);
}

TEST_F(QNOpenALTest, BuffersCopyTheirData) {
    std::vector<int16_t> dc(1600, 16384);
    ALuint b = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    // The caller's samples are zeroed and then freed before the source plays, so a mixer still
    // reading that memory could not produce 11585.
    std::fill(dc.begin(), dc.end(), 0);
    dc.clear();
    dc.shrink_to_fit();
    ALuint s = Source(b);
    alSourcePlay(s);
    std::vector<int16_t> out = Pump(1600);
    EXPECT_EQ(out[1000], 11585);
}

TEST_F(QNOpenALTest, OffsetsPastTheEndAreSafe) {
    std::vector<int16_t> dc(1000, 1000);
    ALuint b = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    ALuint once = Source(b), loop = Source(b, true);
    alSourcePlay(once);
    alSourcePlay(loop);
    // 3e9 does not fit a signed 32-bit integer, and 1e20 seconds in frames exceeds 64 bits as
    // well, so the offset must be limited before it is converted. The one-shot source then ends,
    // while the looping one plays on inside its buffer.
    alSourcef(once, AL_SAMPLE_OFFSET, 3e9f);
    alSourcef(loop, AL_SEC_OFFSET, 1e20f);
    std::vector<int16_t> out = Pump(1600);
    EXPECT_EQ(State(once), AL_STOPPED);
    EXPECT_EQ(State(loop), AL_PLAYING);
    ALint pos = 0;
    alGetSourcei(loop, AL_SAMPLE_OFFSET, &pos);
    EXPECT_LT(pos, 1000);
    // Refilling a playing buffer with less data than the position keeps the mix inside the new data.
    alSourceStop(loop);
    // The restart puts the position at a known 600 after the next block, well past the 10 frames
    // the buffer is about to shrink to.
    alSourcePlay(loop);
    Pump(1600);
    std::vector<int16_t> tiny(10, 500);
    alBufferData(b, AL_FORMAT_MONO16, tiny.data(), 20, 48000);
    Pump(1600);
    alGetSourcei(loop, AL_SAMPLE_OFFSET, &pos);
    EXPECT_LT(pos, 10);
}

// A source started between two blocks enters the next block at the moment it was started.
int64_t g_fakeNow = 0;
int64_t MixerClock() { return g_fakeNow; }

TEST_F(QNOpenALTest, StartInsideABlockEntersAtItsMoment) {
    QNOpenAL_SetClock(MixerClock);
    std::vector<int16_t> dc(48000, 16384);
    ALuint b = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    g_fakeNow = 1000000;
    Pump(1600); // last mix time is now 1,000,000
    ALuint s = Source(b);
    // The clock still reads 1,000,000 microseconds during the play, so the 10 ms can come from the
    // tick time alone. At 48000 Hz they are 480 frames: frame 480 is the first one heard, and 1600
    // - 480 = 1120 frames are consumed.
    QNOpenAL_SetTickTime(1010000); // 10 ms later
    alSourcePlay(s);
    QNOpenAL_SetTickTime(0);
    std::vector<int16_t> out = Pump(1600);
    EXPECT_EQ(out[479 * 2], 0);
    EXPECT_EQ(out[480 * 2], 11585);
    ALint pos = 0;
    alGetSourcei(s, AL_SAMPLE_OFFSET, &pos);
    EXPECT_EQ(pos, 1120);
    g_fakeNow = 0;
}

TEST_F(QNOpenALTest, SevenChannelOutputHasNoKernels) {
    std::vector<int16_t> dc(1600, 1000);
    ALuint b = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    ALuint s = Source(b);
    alSourcePlay(s);
    // The format is switched on the live device and the mixer called directly. The output has room
    // for seven channels and is filled with 123, so any write would show.
    device->format = AL_FORMAT_61CHN16_QN;
    std::vector<int16_t> out(1600 * 7, 123);
    testing::internal::CaptureStdout();
    ALu_MixSources(device, out.data(), 1600);
    std::string text = testing::internal::GetCapturedStdout();
    // Restored before the expectations, so the fixture gets its stereo device back whatever they
    // find.
    device->format = AL_FORMAT_STEREO16;
    EXPECT_NE(text.find("No mixing functions for 7 destination channels"), std::string::npos) << text;
    EXPECT_EQ(out[0], 123); // the output is left as it was
}

} // namespace

// The engine's listener hands its place to the current context only when the context does not hold it already: a
// place it held before, and a context made current since, are handed over again. Heard through a source at x = 1
// (to the listener's right while the listener stands at the origin, to its left from x = 2).
TEST_F(QNOpenALTest, TheListenerIsHandedOverWheneverTheContextDoesNotHoldIt) {
    // Without distance attenuation, moving the listener changes the side but not the level, which
    // the thresholds in side() rely on.
    alDistanceModel(AL_NONE);
    std::vector<int16_t> dc(4800, 16384);
    auto play = [&] {
        ALuint s = Source(Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000), true);
        alSource3f(s, AL_POSITION, 1, 0, 0);
        alSourcePlay(s);
    };
    // Left over right of the next block: +1 heard on the left only, -1 on the right only.
    auto side = [&] {
        std::vector<int16_t> out = Pump(1600);
        // Any other mix, such as silence or sound on both sides, gives 0 and so matches neither
        // expected side.
        return out[100 * 2] > 1000 && out[100 * 2 + 1] == 0 ? -1 : out[100 * 2] == 0 && out[100 * 2 + 1] > 1000 ? 1 : 0;
    };
    AudioListener listener;
    // Looking down -z with +y up puts +x on the listener's right.
    listener.at[2] = -1, listener.up[1] = 1, listener.up[2] = 0;
    play();
    listener.Apply();
    EXPECT_EQ(side(), 1);
    listener.position[0] = 2;
    listener.Apply();
    EXPECT_EQ(side(), -1);
    listener.position[0] = 0;
    listener.Apply();
    EXPECT_EQ(side(), 1) << "back where it stood before";
    listener.position[0] = 2;
    listener.Apply();
    EXPECT_EQ(side(), -1);

    // Another context on the device, its listener at the origin as every new context's: given the place again.
    ALCcontext* second = alcCreateContext(device, nullptr);
    // Distance model, sources and listener belong to a context, so the model is set and a source
    // started again here. The engine's listener has not moved since its last Apply, so comparing
    // with its own previous place would wrongly skip the handover.
    alcMakeContextCurrent(second);
    alDistanceModel(AL_NONE);
    play();
    listener.Apply();
    EXPECT_EQ(side(), -1) << "the new context was not given the listener";
    // The first context is made current again before the second is destroyed, as a current context
    // must not be. Errors are kept per context, so the check below reads the first one's.
    alcMakeContextCurrent(context);
    alcDestroyContext(second);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}
