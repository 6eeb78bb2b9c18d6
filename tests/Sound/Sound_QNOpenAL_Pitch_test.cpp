// The mixer's pitch: the Doppler shift of a mono source moving towards the listener, switched off by the source's
// own Doppler factor, and a looping buffer shorter than one step, which wraps several times within the step.
#include "QNOpenALFixture.h"

namespace {

TEST_F(QNOpenALTest, DopplerShiftAndASourceDopplerFactorOfZero) {
    // 441 Hz at 44100 Hz: whole periods, so the loop has no seam.
    std::vector<int16_t> sine = Sine(441, 44100, 44100);
    ALuint b = Buffer(AL_FORMAT_MONO16, sine.data(), sine.size() * 2, 44100);
    struct Case {
        float sourceDoppler;
        double hz;
    } cases[] = {
        {1.0f, 441 * 343.3 / (343.3 - 100)}, // coming at 100 units a second: pitch x 1.41
        {0.0f, 441},
    };
    for (const Case& c : cases) {
        ALuint s = Source(b, true);
        alSource3f(s, AL_POSITION, 0, 0, -2); // ahead of the listener, who looks down -z
        alSource3f(s, AL_VELOCITY, 0, 0, 100);
        alSourcef(s, AL_DOPPLER_FACTOR_SOURCE_QN, c.sourceDoppler);
        ASSERT_EQ(alGetError(), AL_NO_ERROR);
        alSourcePlay(s);
        std::vector<int16_t> out = Pump(48000);
        EXPECT_NEAR(Frequency(out, 0), c.hz, 3.0) << "source Doppler factor " << c.sourceDoppler;
        alSourceStop(s);
        alDeleteSources(1, &s);
    }
}

TEST_F(QNOpenALTest, ALoopShorterThanOneStepWrapsSeveralTimesWithinIt) {
    std::vector<int16_t> dc(3, 8000);
    ALuint b = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    ALuint s = Source(b, true);
    alSourcef(s, AL_PITCH, 7.25f); // 7.25 frames a step over a 3-frame loop
    alSourcePlay(s);
    std::vector<int16_t> out = Pump(1600);
    for (size_t i = 0; i < out.size(); i++) ASSERT_NE(out[i], 0) << "sample " << i;
    ALint pos = -1;
    alGetSourcei(s, AL_SAMPLE_OFFSET, &pos);
    EXPECT_EQ(pos, (1600 * 29 / 4) % 3);
    EXPECT_EQ(State(s), AL_PLAYING);
}

} // namespace
