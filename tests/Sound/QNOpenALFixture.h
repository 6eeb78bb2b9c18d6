// A QNOpenAL context on the test device: the test pumps the mixer block by block and reads the 16-bit stereo
// output. The mixer's clock is held at 0, so a source always plays whole blocks from its first one.
#pragma once
#include "Sound/QNOpenAL/QNOpenAL.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

class QNOpenALTest : public ::testing::Test {
public:
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;

    static int64_t FrozenClock() { return 0; }

    void SetUp() override {
        QNOpenAL_SetClock(FrozenClock);
        QNOpenAL_SetTickTime(0);
        g_ALuLastMixTime.store(0);
        QNOpenAL_SetDeviceKind(QNDeviceKind::Test);
        device = alcOpenDevice(nullptr);
        ASSERT_NE(device, nullptr);
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
        alGetError();
    }
    void TearDown() override {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        QNOpenAL_SetDeviceKind(QNDeviceKind::Sound);
        QNOpenAL_SetClock(nullptr);
    }

    // Pumps `frames` frames (in blocks of 1600) and returns the interleaved stereo output.
    std::vector<int16_t> Pump(uint32_t frames) {
        std::vector<int16_t> out(frames * 2);
        for (uint32_t done = 0; done < frames;) {
            uint32_t n = std::min<uint32_t>(1600, frames - done);
            EXPECT_TRUE(QNOpenAL_PumpTestDevice(device, out.data() + done * 2, n));
            done += n;
        }
        return out;
    }

    ALuint Buffer(ALenum format, const void* data, size_t bytes, int rate) {
        ALuint b = 0;
        alGenBuffers(1, &b);
        alBufferData(b, format, data, (ALsizei)bytes, rate);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        return b;
    }

    // A mono 16-bit sine of `hz` at `rate`, `frames` long, at the given amplitude.
    static std::vector<int16_t> Sine(double hz, int rate, int frames, double amplitude = 20000) {
        std::vector<int16_t> s(frames);
        for (int i = 0; i < frames; i++) s[i] = (int16_t)std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate));
        return s;
    }

    ALuint Source(ALuint buffer, bool loop = false) {
        ALuint s = 0;
        alGenSources(1, &s);
        alSourcei(s, AL_BUFFER, (ALint)buffer);
        alSourcei(s, AL_LOOPING, loop ? 1 : 0);
        return s;
    }

    static ALint State(ALuint s) {
        ALint v = 0;
        alGetSourcei(s, AL_SOURCE_STATE, &v);
        return v;
    }

    // Rising zero crossings of one channel per second of output.
    static double Frequency(const std::vector<int16_t>& out, int channel, int rate = 48000) {
        int crossings = 0;
        size_t frames = out.size() / 2;
        for (size_t i = 1; i < frames; i++)
            if (out[(i - 1) * 2 + channel] < 0 && out[i * 2 + channel] >= 0) crossings++;
        return crossings * (double)rate / (double)frames;
    }
};
