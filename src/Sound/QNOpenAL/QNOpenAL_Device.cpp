// QNOpenAL output devices: the sound card (an SDL2 output in push mode, kept a ring of four 1600-frame blocks
// ahead), the null device (real-time pacing, output discarded) and the test device (no thread: a test pumps it
// block by block). Also the ALC device queries, capture (not supported here) and the speaker layout.
#include "Sound/QNOpenAL/QNOpenAL.h"
#include "os/OS_Audio.h"
#include "os/OS_Mci.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<QNDeviceKind> g_kind{QNDeviceKind::Sound};

// The milliseconds until `frames` frames have played at `frequency`, rounded up, from 1 to 20 (a stop request
// waits at most that long).
int32_t SleepMilliseconds(int64_t frames, uint32_t frequency) {
    if (frequency == 0 || frames <= 0) return 1;
    int64_t ms = (frames * 1000 + frequency - 1) / frequency;
    return (int32_t)(ms < 1 ? 1 : ms > 20 ? 20 : ms);
}

// The base of the two threaded devices: one mixer thread and its stop flag. The thread sleeps while no source
// plays (a mixer waking tens of times a second to mix silence costs an idle program a share of a core) and starts
// again as soon as one is played.
struct ThreadedDevice : ALCdevice_struct {
    Thread thread;
    std::atomic<bool> stop{false};
    ThreadedDevice() { Thread_Init(&thread); }
    ~ThreadedDevice() override {
        RaiseStop();
        Thread_Wait(&thread);
        thread.termMutex.Destroy();
    }
    void StopMixer() override {
        MutexScope scope(thread.termMutex);
        RaiseStop();
    }
    void RaiseStop() {
        stop.store(true);
        QNOpenAL_RaisePlaySignal();
    }
    // Sleeps while nothing plays, until a source is played, the current context changes or the thread is asked to
    // stop; true when it slept.
    bool SleepWhileSilent() {
        uint64_t seen = QNOpenAL_PlaySignal();
        if (stop.load() || ALu_AnyPlaying()) return false;
        QNOpenAL_WaitForPlaySignal(seen);
        return true;
    }
    uint32_t FrameBytes() const {
        return (uint32_t)(QNOpenAL_FormatChannels(format) * QNOpenAL_FormatBytes(format));
    }
    // The mixer of a device without an output: sources advance in real time, blocks mixed and discarded, until
    // the thread is asked to stop.
    int32_t MixWithoutOutput() {
        std::vector<uint8_t> scratch((size_t)FrameBytes() * updateSize);
        int64_t base = Timer_GetMicroseconds();
        while (!stop.load()) {
            int64_t due = (Timer_GetMicroseconds() - base) * (int64_t)frequency / 1000000;
            if (due < (int64_t)updateSize) {
                // Asleep until the next block is due (a block is tens of milliseconds): waking every millisecond
                // to find it is not would keep a core busy for nothing.
                Thread_Sleep(SleepMilliseconds((int64_t)updateSize - due, frequency));
                continue;
            }
            if (SleepWhileSilent()) {
                // The pace starts afresh from the moment something plays.
                base = Timer_GetMicroseconds();
                continue;
            }
            while (due >= (int64_t)updateSize && !stop.load()) {
                ALu_MixSources(this, scratch.data(), updateSize);
                ALu_AdvanceSources(this, updateSize);
                due -= updateSize;
                base += (int64_t)updateSize * 1000000 / frequency;
            }
        }
        return 0;
    }
};

struct ALCdevice_null : ThreadedDevice {
    QNDeviceKind Kind() const override { return QNDeviceKind::Null; }
    void StartMixer() override {
        stop.store(false);
        Thread_Start(&thread, Run, this);
    }
    static int32_t Run(Thread* t) { return ((ALCdevice_null*)t->data)->MixWithoutOutput(); }
};

// The sound card: SDL2's output queue stands in for the hardware ring. While something plays the thread keeps
// `updateCount` blocks queued, mixing a block whenever the queue has room for one. The output is opened by the
// mixer thread itself: opening a sound system (or finding that it has no working card, which can take a tenth of a
// second) does not hold up the program's start. An output that cannot be opened leaves the device mixing without
// one, as the null device does.
struct ALCdevice_sound : ThreadedDevice {
    paud::OutputDevice* output = nullptr;
    // The output the mixer thread opens, chosen when the device was opened (-1: none), at the rate and channel
    // count of that moment.
    int outputIndex = -1;
    int outputFrequency = 0, outputChannels = 0;
    bool outputTried = false;
    ALCdevice_sound() { updateCount = 4; }
    ~ALCdevice_sound() override {
        RaiseStop();
        Thread_Wait(&thread);
        paud::CloseOutput(output);
    }
    QNDeviceKind Kind() const override { return QNDeviceKind::Sound; }
    void Open(const char* name) override {
        // The device named, else the first the system offers (its default output).
        std::vector<std::string> devices = paud::OutputDeviceNames();
        int index = 0;
        if (name) {
            while (index < (int)devices.size() && devices[(size_t)index] != name) ++index;
            if (index == (int)devices.size()) {
                index = 0;
                if (!devices.empty())
                    QNOpenAL_Print("Unable to find output device \"%s\" defaulting to \"%s\"\n", name, devices[0].c_str());
            }
        }
        if (devices.empty()) {
            ReportNoOutput();
            QNOpenAL_SetDeviceError(AL_INVALID_VALUE);
            return;
        }
        outputIndex = index;
        outputFrequency = (int)frequency;
        outputChannels = QNOpenAL_FormatChannels(format);
    }
    static void ReportNoOutput() { QNOpenAL_Print("No audio output devices found.  Will fallback to use dummy output.\n"); }
    void StartMixer() override {
        stop.store(false);
        Thread_Start(&thread, Run, this);
    }
    void StopMixer() override {
        ThreadedDevice::StopMixer();
        Thread_Wait(&thread);
    }
    static int32_t Run(Thread* t) {
        ALCdevice_sound* d = (ALCdevice_sound*)t->data;
        if (!d->outputTried) {
            d->outputTried = true;
            d->output = paud::OpenOutput(d->outputFrequency, d->outputChannels, d->outputIndex);
            if (!d->output) ReportNoOutput();
        }
        if (!d->output) return d->MixWithoutOutput();
        uint32_t blockBytes = d->FrameBytes() * d->updateSize;
        std::vector<uint8_t> block(blockBytes);
        while (!d->stop.load()) {
            uint32_t queued = paud::QueuedBytes(d->output);
            if (queued + blockBytes > blockBytes * d->updateCount) {
                // Asleep until the output has played enough for a block to fit.
                uint32_t over = queued + blockBytes - blockBytes * d->updateCount;
                Thread_Sleep(SleepMilliseconds(over / d->FrameBytes(), d->frequency));
                continue;
            }
            // Silence is not mixed: the output plays silence by itself once its queue runs dry. Woken, the thread
            // queues the silence it would have kept ahead, so a sound starts as late and advances at the same pace
            // as when the mixer never slept.
            if (d->SleepWhileSilent()) {
                std::fill(block.begin(), block.end(), (uint8_t)0);
                for (uint32_t n = paud::QueuedBytes(d->output) / blockBytes; n + 1 < d->updateCount; n++)
                    if (!paud::Queue(d->output, block.data(), blockBytes)) break;
                continue;
            }
            ALu_MixSources(d, block.data(), d->updateSize);
            ALu_AdvanceSources(d, d->updateSize);
            if (!paud::Queue(d->output, block.data(), blockBytes)) Thread_Sleep(1);
        }
        return 0;
    }
};

struct ALCdevice_test : ALCdevice_struct {
    QNDeviceKind Kind() const override { return QNDeviceKind::Test; }
};

// A capture device over the system's recording input: 16-bit mono at the rate asked for.
struct ALCdevice_capture : ALCdevice_struct {
    paud::CaptureDevice* input = nullptr;
    QNDeviceKind Kind() const override { return QNDeviceKind::Capture; }
    ~ALCdevice_capture() override { paud::CloseCapture(input); }
    void CaptureClose() override {
        paud::CloseCapture(input);
        input = nullptr;
    }
    void CaptureSamples(void* buffer, int count) override {
        if (input && buffer && count > 0) paud::ReadCapture(input, buffer, (uint32_t)count * 2);
    }
    int CaptureAvailable() override { return input ? (int)(paud::CaptureQueuedBytes(input) / 2) : 0; }
};

std::string g_captureNames; // the names, each ended by a zero, the list by an empty name

ALCdevice_struct* Construct(QNDeviceKind kind) {
    switch (kind) {
    case QNDeviceKind::Sound: return new ALCdevice_sound();
    case QNDeviceKind::Test: return new ALCdevice_test();
    default: return new ALCdevice_null();
    }
}

// ---- speaker layout ----

struct Speaker {
    int channel;
    float degrees;
};

struct LayoutName {
    const char* name;
    const char* shortName;
    int channel;
};
const LayoutName kLayoutNames[] = {
    {"front-left", "fl", FRONT_LEFT},   {"front-right", "fr", FRONT_RIGHT}, {"front-center", "fc", FRONT_CENTER},
    {"back-left", "bl", BACK_LEFT},     {"back-right", "br", BACK_RIGHT},   {"back-center", "bc", BACK_CENTER},
    {"side-left", "sl", SIDE_LEFT},     {"side-right", "sr", SIDE_RIGHT},
};

void ParseSpeakerLayout(ALCdevice* d, const char* text) {
    if (!text || !*text) return;
    std::string layout(text, strnlen(text, 255));
    size_t i = 0;
    while (i < layout.size()) {
        size_t end = layout.find(',', i);
        if (end == std::string::npos) end = layout.size();
        std::string entry = layout.substr(i, end - i);
        i = end + 1;
        size_t eq = entry.find('=');
        auto trim = [](std::string s) {
            size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        std::string name = trim(entry.substr(0, eq == std::string::npos ? 0 : eq));
        if (eq == std::string::npos || name.empty()) continue;
        int channel = -1;
        for (const LayoutName& n : kLayoutNames)
            if (name == n.name || name == n.shortName) channel = n.channel;
        if (channel < 0) {
            QNOpenAL_Print("Unknown speaker for %s: \"%s\"\n", "layout", name.c_str());
            continue;
        }
        long angle = std::strtol(trim(entry.substr(eq + 1)).c_str(), nullptr, 10);
        if (angle < -180 || angle > 180) {
            QNOpenAL_Print("Invalid angle for speaker \"%s\": %ld\n", name.c_str(), angle);
            continue;
        }
        for (int k = 0; k < d->speakerCount; k++)
            if (d->speakerChannel[k] == channel) {
                d->speakerAngle[k] = (float)(angle * 3.14159265358979323846 / 180.0);
                break;
            }
    }
}

} // namespace

float QNOpenAL_PanPositionToAngle(int p) {
    const double pi = 3.14159265358979323846;
    double a;
    if (p < 128) a = std::atan((double)p / (128 - p));
    else if (p < 256) a = std::atan((double)(p - 128) / (256 - p)) + pi / 2;
    else if (p < 384) a = std::atan((double)(p - 256) / (384 - p)) - pi;
    else a = std::atan((double)(p - 384) / (512 - p)) - pi / 2;
    return (float)a;
}

void QNOpenAL_SetupSpeakerLayout(ALCdevice* d, const char* layoutText) {
    std::vector<Speaker> sp;
    switch (QNOpenAL_FormatChannels(d->format)) {
    case 1: sp = {{FRONT_CENTER, 0}}; break;
    case 4: sp = {{BACK_LEFT, -135}, {FRONT_LEFT, -45}, {FRONT_RIGHT, 45}, {BACK_RIGHT, 135}}; break;
    case 6:
        sp = {{BACK_LEFT, -110}, {FRONT_LEFT, -30}, {FRONT_CENTER, 0}, {FRONT_RIGHT, 30}, {BACK_RIGHT, 110}};
        break;
    case 7:
        sp = {{SIDE_LEFT, -90}, {FRONT_LEFT, -30}, {FRONT_CENTER, 0}, {FRONT_RIGHT, 30}, {SIDE_RIGHT, 90},
              {BACK_CENTER, 180}};
        break;
    case 8:
        sp = {{BACK_LEFT, -150}, {SIDE_LEFT, -90}, {FRONT_LEFT, -30}, {FRONT_CENTER, 0},
              {FRONT_RIGHT, 30}, {SIDE_RIGHT, 90},  {BACK_RIGHT, 150}, {LFE, 0}};
        break;
    default: sp = {{FRONT_LEFT, -90}, {FRONT_RIGHT, 90}}; break;
    }
    d->speakerCount = (int32_t)sp.size();
    for (int k = 0; k < d->speakerCount; k++) {
        d->speakerChannel[k] = sp[k].channel;
        d->speakerAngle[k] = (float)(sp[k].degrees * 3.14159265358979323846 / 180.0);
    }
    int n = d->speakerCount;
    if (n > 1) {
        ParseSpeakerLayout(d, layoutText);
        for (int i = 0; i < n; i++) {
            int min = i;
            for (int j = i + 1; j < n; j++)
                if (d->speakerAngle[j] < d->speakerAngle[min]) min = j;
            std::swap(d->speakerAngle[i], d->speakerAngle[min]);
            std::swap(d->speakerChannel[i], d->speakerChannel[min]);
        }
    }
    std::memset(d->panning, 0, sizeof d->panning);
    const float halfPi = 1.57079632679489661923f, twoPi = 6.28318530717958647692f;
    for (int p = 0; p < 512; p++) {
        if (n == 1) {
            d->panning[p][d->speakerChannel[0]] = 1.0f;
            continue;
        }
        float theta = QNOpenAL_PanPositionToAngle(p);
        int pair = -1;
        for (int i = 0; i + 1 < n; i++)
            if (d->speakerAngle[i] <= theta && theta < d->speakerAngle[i + 1]) {
                pair = i;
                break;
            }
        if (pair >= 0) {
            float alpha = halfPi * (theta - d->speakerAngle[pair]) / (d->speakerAngle[pair + 1] - d->speakerAngle[pair]);
            d->panning[p][d->speakerChannel[pair]] = std::cos(alpha);
            d->panning[p][d->speakerChannel[pair + 1]] = std::sin(alpha);
        } else {
            if (d->speakerAngle[0] > theta) theta += twoPi;
            float alpha =
                halfPi * (theta - d->speakerAngle[n - 1]) / (twoPi + d->speakerAngle[0] - d->speakerAngle[n - 1]);
            d->panning[p][d->speakerChannel[n - 1]] = std::cos(alpha);
            d->panning[p][d->speakerChannel[0]] = std::sin(alpha);
        }
    }
}

void QNOpenAL_SetDeviceKind(QNDeviceKind kind) { g_kind.store(kind); }
QNDeviceKind QNOpenAL_DeviceKind() { return g_kind.load(); }

bool QNOpenAL_PumpTestDevice(ALCdevice* device, int16_t* out, uint32_t frames) {
    if (!device || device->Kind() != QNDeviceKind::Test || !out) return false;
    ALu_MixSources(device, out, frames);
    ALu_AdvanceSources(device, frames);
    return true;
}

extern "C" {

ALCdevice* alcOpenDevice(const ALCchar* name) {
    QNDeviceKind kind = g_kind.load();
    ALCdevice* d = Construct(kind);
    d->Open("null");
    bool failed = alGetError() != AL_NO_ERROR;
    if (!failed) {
        QNOpenAL_SetupSpeakerLayout(d, "");
        d->Reset();
        d->StartMixer();
        pmci::SetMixerPresent(true);
        return d;
    }
    delete d;
    d = Construct(QNDeviceKind::Null);
    d->Open("null");
    QNOpenAL_SetupSpeakerLayout(d, "");
    d->Reset();
    d->StartMixer();
    pmci::SetMixerPresent(true);
    return d;
}

ALCboolean alcCloseDevice(ALCdevice* d) {
    if (!d) return ALC_FALSE;
    d->StopMixer();
    pmci::SetMixerPresent(false);
    d->Close();
    delete d;
    return ALC_TRUE;
}

ALCenum alcGetError(ALCdevice* d) { return d ? (ALCenum)d->error : ALC_NO_ERROR; }

const ALCchar* alcGetString(ALCdevice* d, ALCenum param) {
    if (param == ALC_DEVICE_SPECIFIER) return d ? "QNOpenAL Device" : nullptr;
    if (param == ALC_CAPTURE_DEVICE_SPECIFIER) {
        if (!d) {
            g_captureNames.clear();
            for (int i = 0; i < paud::CaptureDeviceCount(); i++) {
                const char* n = paud::CaptureDeviceName(i);
                if (!n || !*n) continue;
                g_captureNames += n;
                g_captureNames.push_back('\0');
            }
            return g_captureNames.c_str(); // the string's own terminator ends the list
        }
        QNOpenAL_Print("QNOpenAl alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    QNOpenAL_Print("QNOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
    return nullptr;
}

void alcGetIntegerv(ALCdevice* d, ALCenum param, ALCsizei size, ALCint* values) {
    if (param == ALC_CAPTURE_SAMPLES) {
        if (values && size >= 1) values[0] = d ? d->CaptureAvailable() : 0;
        return;
    }
    QNOpenAL_Print("QNOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
}

// Capture opens the system's recording input (16-bit mono only); none when the system has none.
ALCdevice* alcCaptureOpenDevice(const ALCchar* name, ALCuint frequency, ALCenum format, ALCsizei size) {
    if (format != AL_FORMAT_MONO16 || frequency == 0 || paud::CaptureDeviceCount() == 0) return nullptr;
    paud::CaptureDevice* input = paud::OpenCapture((int)frequency);
    if (!input) return nullptr;
    ALCdevice_capture* d = new ALCdevice_capture();
    d->input = input;
    d->frequency = frequency;
    d->format = format;
    return d;
}
ALCboolean alcCaptureCloseDevice(ALCdevice* d) {
    if (!d) return ALC_FALSE;
    d->CaptureStop();
    d->CaptureClose();
    if (d->Kind() == QNDeviceKind::Capture) delete d;
    return ALC_TRUE;
}
void alcCaptureStart(ALCdevice* d) {
    if (d) d->CaptureStart();
}
void alcCaptureStop(ALCdevice* d) {
    if (d) d->CaptureStop();
}
void alcCaptureSamples(ALCdevice* d, ALCvoid* buffer, ALCsizei samples) {
    if (d) d->CaptureSamples(buffer, samples);
}

} // extern "C"
