// The sound card over SDL2 (see OS_Audio.h). The output is opened without a callback: the engine's mixer thread
// pushes blocks with SDL_QueueAudio and keeps the queue to a few blocks.
#include "os/OS_Audio.h"
#include "os/OS_SdlStart.h"
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace paud {

struct OutputDevice {
    SDL_AudioDeviceID id;
};
struct CaptureDevice {
    SDL_AudioDeviceID id;
};

namespace {
// Devices of ours open (outputs and captures).
int g_openDevices = 0;

bool StartAudio() {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    return psdl::StartSubsystem(SDL_INIT_AUDIO);
}

// The list ListOutputsAhead makes, and its thread until someone waits for it. An SDL thread: SDL's per-thread
// state (its error text) is freed when such a thread ends, and only then.
std::mutex g_aheadLock;
SDL_Thread* g_ahead = nullptr;
bool g_aheadReady = false;
std::vector<std::string> g_aheadNames;

std::vector<std::string> ListOutputs();

// Every call that may start SDL's audio or asks it for devices comes here first (the calls on an open device came
// after an open that did): one thread at a time starts and queries it.
void Settle() {
    std::lock_guard<std::mutex> lock(g_aheadLock);
    if (g_ahead) SDL_WaitThread(g_ahead, nullptr);
    g_ahead = nullptr;
}

// SDL's audio keeps a thread of its own watching for sound cards for as long as it runs, waking several times a
// second. When an open fails and no device of ours is open, it is shut down; the next open starts it again.
void StopAudioWhenUnused() {
    if (g_openDevices == 0 && SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
} // namespace

bool OutputSuppressed() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

void ListOutputsAhead() {
    if (OutputSuppressed()) return;
    std::lock_guard<std::mutex> lock(g_aheadLock);
    if (g_ahead || g_aheadReady) return;
    g_ahead = SDL_CreateThread(
        [](void*) {
            g_aheadNames = ListOutputs();
            g_aheadReady = true;
            return 0;
        },
        "audio list", nullptr);
}

void DropOutputList() {
    Settle();
    std::lock_guard<std::mutex> lock(g_aheadLock);
    g_aheadReady = false;
    g_aheadNames.clear();
}

std::vector<std::string> OutputDeviceNames() {
    Settle();
    std::lock_guard<std::mutex> lock(g_aheadLock);
    if (g_aheadReady) {
        g_aheadReady = false;
        return std::move(g_aheadNames);
    }
    return ListOutputs();
}

namespace {
std::vector<std::string> ListOutputs() {
    std::vector<std::string> names;
    if (OutputSuppressed() || !StartAudio()) return names;
    const char* driver = SDL_GetCurrentAudioDriver();
    auto entry = [&](const char* device) { return std::string(device) + " via " + (driver ? driver : "SDL"); };
    char* defaultName = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&defaultName, &spec, 0) == 0 && defaultName) {
        names.push_back(entry(defaultName));
        SDL_free(defaultName);
    } else {
        names.push_back(entry("Default output"));
    }
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.push_back(entry(name));
    return names;
}
} // namespace

OutputDevice* OpenOutput(int frequency, int channels, int index) {
    Settle();
    if (OutputSuppressed() || frequency <= 0 || channels <= 0 || channels > 8) return nullptr;
    if (!StartAudio()) return nullptr;
    SDL_AudioSpec want{}, have{};
    want.freq = frequency;
    want.format = AUDIO_S16SYS;
    want.channels = (Uint8)channels;
    want.samples = 1024;
    want.callback = nullptr; // push mode
    // Entry 0 is the default output, which SDL opens by no name (and which follows the system's choice).
    const char* name = index > 0 && index <= SDL_GetNumAudioDevices(0) ? SDL_GetAudioDeviceName(index - 1, 0) : nullptr;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (id == 0) {
        StopAudioWhenUnused();
        return nullptr;
    }
    SDL_PauseAudioDevice(id, 0);
    ++g_openDevices;
    return new OutputDevice{id};
}

uint32_t QueuedBytes(OutputDevice* device) { return device ? SDL_GetQueuedAudioSize(device->id) : 0; }

bool Queue(OutputDevice* device, const void* data, uint32_t bytes) {
    return device && SDL_QueueAudio(device->id, data, bytes) == 0;
}

void CloseOutput(OutputDevice* device) {
    if (!device) return;
    SDL_CloseAudioDevice(device->id);
    delete device;
    --g_openDevices;
}

CaptureDevice* OpenCapture(int frequency) {
    Settle();
    if (OutputSuppressed() || frequency <= 0 || !StartAudio()) return nullptr;
    if (SDL_GetNumAudioDevices(1) <= 0) return nullptr;
    SDL_AudioSpec want{}, have{};
    want.freq = frequency;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (id == 0) return nullptr;
    SDL_PauseAudioDevice(id, 0);
    ++g_openDevices;
    return new CaptureDevice{id};
}

uint32_t CaptureQueuedBytes(CaptureDevice* device) { return device ? SDL_GetQueuedAudioSize(device->id) : 0; }

uint32_t ReadCapture(CaptureDevice* device, void* out, uint32_t bytes) {
    if (!device || !out || bytes == 0) return 0;
    return SDL_DequeueAudio(device->id, out, bytes);
}

int CaptureDeviceCount() {
    Settle();
    if (OutputSuppressed() || !StartAudio()) return 0;
    int n = SDL_GetNumAudioDevices(1);
    return n < 0 ? 0 : n;
}

const char* CaptureDeviceName(int index) {
    if (index < 0 || index >= CaptureDeviceCount()) return nullptr;
    return SDL_GetAudioDeviceName(index, 1);
}

void CloseCapture(CaptureDevice* device) {
    if (!device) return;
    SDL_CloseAudioDevice(device->id);
    delete device;
    --g_openDevices;
}

void MixS16(void* dst, const void* src, uint32_t bytes, int volume) {
    SDL_MixAudioFormat((Uint8*)dst, (const Uint8*)src, AUDIO_S16SYS, bytes, volume);
}

} // namespace paud
