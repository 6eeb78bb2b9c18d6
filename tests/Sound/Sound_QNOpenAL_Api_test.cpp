// QNOpenAL's sources, buffers, listener and devices as callers see them: the error codes of bad calls, record
// reuse, freealut loading a WAV through the engine's own implementation, the program linking no system OpenAL,
// and contexts freed while a device thread mixes.
#include "QNOpenALFixture.h"
#include <AL/alut.h>
#include "os/OS_Audio.h"
#include "Sound/Sound_Legacy.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST_F(QNOpenALTest, SourceSettersRefuseBadValues) {
    ALuint s = 0;
    alGenSources(1, &s);
    struct Case {
        ALenum param;
        float value;
        ALenum error;
    } cases[] = {
        {AL_PITCH, 0.0f, AL_NO_ERROR},          {AL_GAIN, -1.0f, AL_INVALID_VALUE},
        {AL_GAIN, NAN, AL_INVALID_VALUE},       {AL_MIN_GAIN, 1.5f, AL_INVALID_VALUE},
        {AL_CONE_INNER_ANGLE, 360.0f, AL_NO_ERROR}, {AL_CONE_INNER_ANGLE, 361.0f, AL_INVALID_VALUE},
        {AL_DOPPLER_FACTOR_SOURCE_QN, 1.0f, AL_NO_ERROR}, {AL_POSITION, 1.0f, AL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        alSourcef(s, c.param, c.value);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.param << " " << c.value;
    }
    float pitch = 0;
    alGetSourcef(s, AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 0.001f);
    alSourcei(s, AL_LOOPING, 2);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetSourcei(s, AL_LOOPING, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    ALint v = 0;
    alGetSourcei(s + 100, AL_LOOPING, &v);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alSourcef(s + 100, AL_GAIN, -5.0f); // a setter on a missing source is silent
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(QNOpenALTest, BufferDataChecksSizeAndFormat) {
    ALuint b = 0;
    alGenBuffers(1, &b);
    uint8_t bytes[64] = {};
    struct Case {
        ALenum format;
        int size;
        int rate;
        ALenum error;
    } cases[] = {
        {AL_FORMAT_STEREO16, 3, 48000, AL_INVALID_VALUE}, {AL_FORMAT_QUAD16_QN, 8, 48000, AL_INVALID_ENUM},
        {AL_FORMAT_QUAD16_QN, 0, 48000, AL_INVALID_VALUE}, {AL_FORMAT_MONO16, -4, 48000, AL_INVALID_VALUE},
        {AL_FORMAT_MONO16, 8, 0, AL_INVALID_VALUE},        {AL_FORMAT_MONO_FLOAT32_QN, 8, 48000, AL_NO_ERROR},
    };
    for (const Case& c : cases) {
        alBufferData(b, c.format, bytes, c.size, c.rate);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.format << " " << std::dec << c.size;
    }
    ALint bits = 0;
    alGetBufferi(b, AL_BITS, &bits);
    EXPECT_EQ(bits, 32);
    alGetBufferi(b + 7, AL_BITS, &bits);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alBufferData(b + 7, AL_FORMAT_MONO16, bytes, 8, 48000);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    EXPECT_TRUE(alIsBuffer(b));
    EXPECT_FALSE(alIsBuffer(0));
}

TEST_F(QNOpenALTest, BufferChangesOnlyWhileStopped) {
    std::vector<int16_t> dc(48000, 100);
    ALuint b = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    ALuint s = Source(b);
    alSourcePlay(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourcePause(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourceStop(s);
    alSourcei(s, AL_BUFFER, (ALint)b);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(QNOpenALTest, DeletedSourceComesBackWithItsSettings) {
    ALuint ids[5];
    alGenSources(5, ids);
    EXPECT_EQ(ids[4], 5u);
    alSourcef(5, AL_GAIN, 0.25f);
    alSourcePlay(5);
    ALuint five = 5;
    alDeleteSources(1, &five);
    ALuint again = 0;
    alGenSources(1, &again);
    EXPECT_EQ(again, 5u);
    float gain = 0;
    alGetSourcef(5, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.25f);
    EXPECT_EQ(State(5), AL_PLAYING);
    ALuint next = 0;
    alGenSources(1, &next);
    EXPECT_EQ(next, 6u);

    // Several at once, named out of order and twice: the one latest in the list of sources comes back first; a
    // deleted id names no source until it comes back.
    const ALuint some[] = {3, 1, 3, 99};
    alDeleteSources(4, some);
    ALint state = 0;
    alGetSourcei(3, AL_SOURCE_STATE, &state);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    ALuint back[3] = {};
    alGenSources(3, back);
    EXPECT_EQ(back[0], 3u);
    EXPECT_EQ(back[1], 1u);
    EXPECT_EQ(back[2], 7u);
    alGetSourcei(3, AL_SOURCE_STATE, &state);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(QNOpenALTest, PlayPositionsAcrossPauseStopAndABufferChange) {
    std::vector<int16_t> dc(48000, 100);
    ALuint b = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    ALuint s = Source(b);
    auto Offset = [s] {
        ALint v = -1;
        alGetSourcei(s, AL_SAMPLE_OFFSET, &v);
        return v;
    };
    alSourcePlay(s);
    Pump(3200);
    EXPECT_EQ(Offset(), 3200);
    alSourcePause(s); // pause then play goes on where it was
    Pump(1600);
    alSourcePlay(s);
    EXPECT_EQ(Offset(), 3200);
    Pump(1600);
    EXPECT_EQ(Offset(), 4800);
    alSourceStop(s); // stop then play starts again at frame 0
    float seconds = -1;
    alGetSourcef(s, AL_SEC_OFFSET, &seconds);
    EXPECT_EQ(seconds, 0.0f);
    alSourcePlay(s);
    EXPECT_EQ(Offset(), 0);
    Pump(1600);
    alSourceStop(s);
    // On a stopped source a new buffer starts at position 0; the source tells only whether it has one.
    ALuint other = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    alSourcei(s, AL_BUFFER, (ALint)other);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    ALint has = -1;
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(has, 1);
    alSourcePlay(s);
    EXPECT_EQ(Offset(), 0);

    alListenerf(AL_GAIN, 0.0f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // Without a current context no source is made and no id written.
    alcMakeContextCurrent(nullptr);
    ALuint ids[2] = {777, 778};
    alGenSources(2, ids);
    EXPECT_EQ(ids[0], 777u);
    EXPECT_EQ(ids[1], 778u);
    alcMakeContextCurrent(context);
}

TEST_F(QNOpenALTest, DeletingAPlayingBufferDetachesIt) {
    std::vector<int16_t> dc(4800, 100);
    ALuint b = Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    ALuint s = Source(b, true);
    alSourcePlay(s);
    Pump(1600);
    alDeleteBuffers(1, &b);
    std::vector<int16_t> out = Pump(1600);
    EXPECT_EQ(out[0], 0);
    ALint has = 1;
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(has, 0);
}

TEST_F(QNOpenALTest, DeviceQueries) {
    EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "QNOpenAL Device");
    // The capture list names the system's recording inputs (SDL's dummy driver has one; CI runs none).
    const char* inputs = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(*inputs != 0, paud::CaptureDeviceCount() > 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(alcGetString(device, 0x1004), nullptr);
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("QNOpenAl alcGetIntegerv currently does not support parameter 4100"), std::string::npos);
    ALCint n = 7;
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 0, &n);
    EXPECT_EQ(n, 7);
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(alcCaptureOpenDevice(nullptr, 44100, AL_FORMAT_STEREO16, 1024), nullptr); // mono 16-bit only
    ALCdevice* input = alcCaptureOpenDevice(nullptr, 16000, AL_FORMAT_MONO16, 32000);
    EXPECT_EQ(input != nullptr, paud::CaptureDeviceCount() > 0);
    if (input) {
        EXPECT_TRUE(alcCaptureCloseDevice(input));
    }
    EXPECT_EQ(alcGetContextsDevice(context), device);
}

TEST(QNOpenALLayout, ConfiguredAnglesAndBadEntries) {
    struct Probe : ALCdevice_struct {
        QNDeviceKind Kind() const override { return QNDeviceKind::Test; }
    } d;
    testing::internal::CaptureStdout();
    QNOpenAL_SetupSpeakerLayout(&d, " fl = -60 ,, fr=60, zz=5 , bl = 200");
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(d.speakerAngle[0], -M_PI / 3, 1e-5);
    EXPECT_NEAR(d.speakerAngle[1], M_PI / 3, 1e-5);
    EXPECT_NE(text.find("Unknown speaker for layout: \"zz\""), std::string::npos) << text;
    EXPECT_NE(text.find("Invalid angle for speaker \"bl\": 200"), std::string::npos) << text;
}

// A 16-bit mono WAV file image holding the samples.
std::vector<uint8_t> WavImage(const std::vector<int16_t>& samples, int rate) {
    std::vector<uint8_t> w;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) w.push_back((uint8_t)(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; i++) w.push_back((uint8_t)(v >> (8 * i))); };
    auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
    uint32_t data = (uint32_t)samples.size() * 2;
    tag("RIFF"); u32(36 + data); tag("WAVE");
    tag("fmt "); u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    tag("data"); u32(data);
    for (int16_t s : samples) u16((uint16_t)s);
    return w;
}

TEST(QNOpenALAlut, WavFileImagePlaysThroughTheEngine) {
    QNOpenAL_SetClock([]() -> int64_t { return 0; });
    QNOpenAL_SetDeviceKind(QNDeviceKind::Test);
    ASSERT_EQ(alutInit(nullptr, nullptr), AL_TRUE);
    ALCcontext* ctx = alcGetCurrentContext();
    ASSERT_NE(ctx, nullptr);
    ALCdevice* dev = alcGetContextsDevice(ctx);

    std::vector<int16_t> tone(48000);
    for (int i = 0; i < 48000; i++) tone[i] = (int16_t)std::lround(12000 * std::sin(2 * M_PI * 480 * i / 48000.0));
    std::vector<uint8_t> wav = WavImage(tone, 48000);
    ALuint b = alutCreateBufferFromFileImage(wav.data(), (ALsizei)wav.size());
    ASSERT_NE(b, 0u) << alutGetErrorString(alutGetError());
    ALint rate = 0, size = 0;
    alGetBufferi(b, AL_FREQUENCY, &rate);
    alGetBufferi(b, AL_SIZE, &size);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(size, 96000);

    ALuint s = 0;
    alGenSources(1, &s);
    alSourcei(s, AL_BUFFER, (ALint)b);
    alSourcePlay(s);
    std::vector<int16_t> out(48000 * 2);
    for (int i = 0; i < 30; i++) ASSERT_TRUE(QNOpenAL_PumpTestDevice(dev, out.data() + i * 3200, 1600));
    int crossings = 0;
    for (int i = 1; i < 48000; i++) crossings += out[(i - 1) * 2] < 0 && out[i * 2] >= 0;
    EXPECT_NEAR(crossings, 480, 1);
    // Point sampling at the native rate: each output sample is the WAV sample through the centre pan.
    EXPECT_NEAR(out[1234 * 2], (int)(tone[1234] / 32768.0f * 0.70710678f * 32768.0f), 1);

    EXPECT_EQ(alutExit(), AL_TRUE);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    QNOpenAL_SetDeviceKind(QNDeviceKind::Sound);
    QNOpenAL_SetClock(nullptr);
}

std::string RunToText(const std::string& command) {
    std::filesystem::path out = std::filesystem::temp_directory_path() / ("qnopenal_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".txt");
    std::string full = command + " > " + out.string() + " 2>&1";
    EXPECT_EQ(std::system(full.c_str()), 0) << full;
    std::ifstream f(out);
    std::stringstream ss;
    ss << f.rdbuf();
    std::filesystem::remove(out);
    return ss.str();
}

TEST(QNOpenALLinkage, NoSystemOpenALIsLinkedOrLoaded) {
    // A program is its executable and, in the test build, the runtime's shared library it loads: the mixer and the
    // file loader must be defined in one of them, and neither may need a system OpenAL.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::vector<std::filesystem::path>> programs = {{self}};
    {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
            if (size_t at = line.find('/'); at != std::string::npos && line.find("/libkiln.so") != std::string::npos) {
                programs[0].push_back(line.substr(at));
                break;
            }
    }
    for (std::filesystem::path dir = self.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (std::filesystem::exists(dir / "tessara") && std::filesystem::exists(dir / "CMakeCache.txt")) {
            programs.push_back({dir / "tessara"});
            if (RunToText("readelf -d '" + (dir / "tessara").string() + "'").find("libkiln.so") != std::string::npos)
                programs.back().push_back(dir / "libkiln.so");
            break;
        }
    for (const auto& images : programs) {
        std::string defined, undefined;
        for (const auto& p : images) {
            std::string needed = RunToText("readelf -d '" + p.string() + "'");
            EXPECT_EQ(needed.find("openal"), std::string::npos) << p << "\n" << needed;
            EXPECT_EQ(needed.find("libalut"), std::string::npos) << p << "\n" << needed;
            undefined += RunToText("nm -u '" + p.string() + "'");
            defined += RunToText("nm --defined-only '" + p.string() + "'");
        }
        for (const char* sym : {"alGenSources", "alBufferData", "alcOpenDevice", "alutInit"}) {
            if (undefined.find(std::string(" ") + sym + "\n") != std::string::npos) {
                EXPECT_NE(defined.find(std::string("T ") + sym + "\n"), std::string::npos) << images[0] << " " << sym;
            }
        }
        for (const char* sym : {"T alGenSources\n", "T alcOpenDevice\n", "T alutCreateBufferFromFileImage\n"})
            EXPECT_NE(defined.find(sym), std::string::npos) << images[0] << sym;
    }
    std::ifstream maps("/proc/self/maps");
    std::stringstream ss;
    ss << maps.rdbuf();
    EXPECT_EQ(ss.str().find("libopenal"), std::string::npos);
}

// A start opens the device named "null", which no system has: the line names the output used instead, the
// system's default (SDL's dummy driver, which the tests run with, offers one). The same when the outputs were
// listed ahead on a thread of their own while the start went on (the program's start does so once its window is
// made), when a second listing was asked for meanwhile, and when the list made ahead was dropped unused (a run that
// ended before its sounds were prepared): the device then lists afresh. A run that may not use the sound card
// (CI set) lists nothing ahead and opens no output.
TEST(QNOpenALSoundDevice, AStartSaysWhichOutputItDefaultsTo) {
    const char* ci = std::getenv("CI");
    std::string saved = ci ? ci : "";
    struct Case {
        const char* name;
        int listedAhead; // times asked before the device opens
        bool dropped;
        const char* ciValue;
        bool outputFound;
    } cases[] = {
        {"listed as the device opens", 0, false, "0", true},
        {"listed ahead", 1, false, "0", true},
        {"listed ahead, asked twice", 2, false, "0", true},
        {"listed ahead and dropped", 1, true, "0", true},
        {"no sound card allowed", 1, false, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("CI", c.ciValue, 1);
        QNOpenAL_SetDeviceKind(QNDeviceKind::Sound);
        for (int i = 0; i < c.listedAhead; ++i) Sound_ListOutputsAhead();
        if (c.dropped) paud::DropOutputList();
        testing::internal::CaptureStdout();
        ALCdevice* dev = alcOpenDevice(nullptr);
        std::string text = testing::internal::GetCapturedStdout();
        ASSERT_NE(dev, nullptr);
        alcCloseDevice(dev);
        const std::string line = "Unable to find output device \"null\" defaulting to \"";
        size_t at = text.find(line);
        if (!c.outputFound) {
            EXPECT_EQ(at, std::string::npos) << text;
            EXPECT_NE(text.find("No audio output devices found"), std::string::npos) << text;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << text;
        size_t end = text.find("\"\n", at + line.size());
        ASSERT_NE(end, std::string::npos) << text;
        EXPECT_NE(text.substr(at + line.size(), end - at - line.size()).find(" via dummy"), std::string::npos) << text;
        EXPECT_EQ(text.find("No audio output devices found"), std::string::npos) << text;
    }
    if (ci) setenv("CI", saved.c_str(), 1);
    else unsetenv("CI");
}

// A source of the current context holding a tenth of a second of mono sound at 48 kHz, not yet played.
ALuint TenthOfASecondSource() {
    std::vector<int16_t> tenth(4800, 1000);
    ALuint b = 0, s = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_MONO16, tenth.data(), 9600, 48000);
    alGenSources(1, &s);
    alSourcei(s, AL_BUFFER, (ALint)b);
    return s;
}

// The null device mixes on its own thread; freeing the context while it runs must wait for the pass.
TEST(QNOpenALNullDevice, ContextsFreedWhileTheThreadMixes) {
    QNOpenAL_SetDeviceKind(QNDeviceKind::Null);
    ALCdevice* dev = alcOpenDevice(nullptr);
    ASSERT_NE(dev, nullptr);
    std::vector<int16_t> dc(256, 1000);
    for (int round = 0; round < 20; round++) {
        ALCcontext* ctx = alcCreateContext(dev, nullptr);
        alcMakeContextCurrent(ctx);
        ALuint b = 0, s[16];
        alGenBuffers(1, &b);
        alBufferData(b, AL_FORMAT_MONO16, dc.data(), 512, 48000);
        alGenSources(16, s);
        for (ALuint id : s) {
            alSourcei(id, AL_BUFFER, (ALint)b);
            alSourcei(id, AL_LOOPING, 1);
            alSourcePlay(id);
        }
        Thread_Sleep(3);
        alcDestroyContext(ctx);
    }
    // Sources advance at real-time pace: a 0.1 s sound has stopped after 0.25 s.
    ALCcontext* ctx = alcCreateContext(dev, nullptr);
    alcMakeContextCurrent(ctx);
    ALuint s = TenthOfASecondSource();
    alSourcePlay(s);
    EXPECT_EQ(QNOpenALTest::State(s), AL_PLAYING);
    Thread_Sleep(250);
    EXPECT_EQ(QNOpenALTest::State(s), AL_STOPPED);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(ctx);
    alcCloseDevice(dev);
    QNOpenAL_SetDeviceKind(QNDeviceKind::Sound);
}

// Both threaded devices (the null device, and the sound card through SDL's dummy driver, which the tests run with)
// leave their mixer asleep while no source plays: no block is mixed, so the last mix time stays where it was. A
// source played wakes the mixer at once; it advances at real-time pace and stops, and the mixer sleeps again.
TEST(QNOpenALThreadedDevices, TheMixerSleepsWhileNothingPlaysAndStartsAgainForASound) {
    const char* ci = std::getenv("CI");
    std::string saved = ci ? ci : "";
    setenv("CI", "0", 1); // a run that may use the (dummy) sound card
    QNOpenAL_SetClock(nullptr);
    for (QNDeviceKind kind : {QNDeviceKind::Null, QNDeviceKind::Sound}) {
        SCOPED_TRACE(kind == QNDeviceKind::Null ? "null device" : "sound device");
        QNOpenAL_SetDeviceKind(kind);
        g_ALuLastMixTime.store(0);
        ALCdevice* dev = alcOpenDevice(nullptr);
        ASSERT_NE(dev, nullptr);
        ALCcontext* ctx = alcCreateContext(dev, nullptr);
        alcMakeContextCurrent(ctx);
        ALuint s = TenthOfASecondSource();
        // Six blocks' time with nothing playing: nothing mixed.
        Thread_Sleep(200);
        EXPECT_EQ(g_ALuLastMixTime.load(), 0);

        int64_t played = Timer_GetMicroseconds();
        alSourcePlay(s);
        int64_t stopped = 0;
        while (Timer_GetMicroseconds() - played < 5000000) {
            if (QNOpenALTest::State(s) == AL_STOPPED) {
                stopped = Timer_GetMicroseconds();
                break;
            }
            Thread_Sleep(1);
        }
        ASSERT_NE(stopped, 0) << "the sound never ended";
        EXPECT_GT(g_ALuLastMixTime.load(), 0);
        // A tenth of a second of sound: not over at once (the blocks follow the clock).
        EXPECT_GE(stopped - played, 40000);

        // Stopped, the mixer sleeps again.
        Thread_Sleep(50);
        int64_t last = g_ALuLastMixTime.load();
        Thread_Sleep(200);
        EXPECT_EQ(g_ALuLastMixTime.load(), last);

        alcMakeContextCurrent(nullptr);
        alcDestroyContext(ctx);
        alcCloseDevice(dev);
    }
    QNOpenAL_SetDeviceKind(QNDeviceKind::Sound);
    if (ci) setenv("CI", saved.c_str(), 1);
    else unsetenv("CI");
}

} // namespace
