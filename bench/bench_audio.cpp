// The QNOpenAL mixer against SDL's own mixing. BM_Mix64Voices renders one second of 48 kHz stereo output from 64
// looping voices with pitch and gain through the mixer and its advance pass; BM_SdlMix64Voices sums the same
// voices with SDL_MixAudioFormat at their native rate (no pitch, no panning): the floor. "core_%" is the share of
// one core that one second of audio costs.
#include "Sound/QNOpenAL/QNOpenAL.h"
#include "os/OS_Audio.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

constexpr int kVoices = 64;
constexpr uint32_t kBlock = 1600;
constexpr int kBlocksPerSecond = 30;

// The voices: 16-bit stereo at 48 kHz, each a tone of its own length.
std::vector<std::vector<int16_t>> MakeVoices() {
    std::vector<std::vector<int16_t>> v(kVoices);
    for (int i = 0; i < kVoices; i++) {
        int frames = 12000 + i * 517;
        v[i].resize(frames * 2);
        for (int f = 0; f < frames; f++) {
            int16_t s = (int16_t)(6000 * std::sin(2 * M_PI * (200 + 13 * i) * f / 48000.0));
            v[i][f * 2] = s;
            v[i][f * 2 + 1] = (int16_t)-s;
        }
    }
    return v;
}

void SetCorePercent(benchmark::State& state) {
    // time / (iterations x 0.01 s): the percentage of a core per second of audio.
    state.counters["core_%"] = benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_Mix64Voices(benchmark::State& state) {
    QNOpenAL_SetDeviceKind(QNDeviceKind::Test);
    QNOpenAL_SetClock([]() -> int64_t { return 0; });
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* ctx = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(ctx);
    std::vector<std::vector<int16_t>> voices = MakeVoices();
    ALuint buffers[kVoices], sources[kVoices];
    alGenBuffers(kVoices, buffers);
    alGenSources(kVoices, sources);
    for (int i = 0; i < kVoices; i++) {
        alBufferData(buffers[i], AL_FORMAT_STEREO16, voices[i].data(), (ALsizei)(voices[i].size() * 2), 48000);
        alSourcei(sources[i], AL_BUFFER, (ALint)buffers[i]);
        alSourcei(sources[i], AL_LOOPING, 1);
        alSourcef(sources[i], AL_PITCH, 0.8f + 0.4f * i / kVoices);
        alSourcef(sources[i], AL_GAIN, 0.3f + 0.5f * (i % 7) / 7.0f);
        alSourcePlay(sources[i]);
    }
    std::vector<int16_t> out(kBlock * 2);
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; b++) QNOpenAL_PumpTestDevice(device, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    SetCorePercent(state);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(ctx);
    alcCloseDevice(device);
    QNOpenAL_SetClock(nullptr);
}
BENCHMARK(BM_Mix64Voices)->Unit(benchmark::kMicrosecond);

void BM_SdlMix64Voices(benchmark::State& state) {
    std::vector<std::vector<int16_t>> voices = MakeVoices();
    std::vector<size_t> pos(kVoices, 0);
    std::vector<int16_t> out(kBlock * 2);
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; b++) {
            std::fill(out.begin(), out.end(), 0);
            for (int i = 0; i < kVoices; i++) {
                int volume = (int)(128 * (0.3f + 0.5f * (i % 7) / 7.0f));
                size_t done = 0;
                while (done < kBlock * 2) {
                    size_t n = std::min(kBlock * 2 - done, voices[i].size() - pos[i]);
                    paud::MixS16(out.data() + done, voices[i].data() + pos[i], (uint32_t)(n * 2), volume);
                    done += n;
                    pos[i] = (pos[i] + n) % voices[i].size();
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetCorePercent(state);
}
BENCHMARK(BM_SdlMix64Voices)->Unit(benchmark::kMicrosecond);

} // namespace
