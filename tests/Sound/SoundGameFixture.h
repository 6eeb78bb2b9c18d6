// The sound test game loaded as the program loads it: its data file read by the loader, the sounds prepared (the
// output opened through freealut on the test device), the sound builtins registered. A step runs the sound tick
// and then pumps the mixer for one step's worth of output (1600 frames at 30 steps a second).
#pragma once
#include "../TestSupport/BuiltinCall.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Link.h"
#include "Code/Code_Variable.h"
#include "Function/Function_Sound.h"
#include "Support/Support_Async.h"
#include "Support/LoadSave.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include "Sound/QNOpenAL/QNOpenAL.h"
#include "Sound/Sound_Audio.h"
#include "Sound/Sound_Legacy.h"
#include "Sound/Sound_Main.h"
#include "Sound/Sound_Ogg.h"
#include "Support/Support_Data_Structures.h"
#include "Variable/Variable_BuiltIn.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

CompiledGameLink* SoundGame_FillLink(CompiledGameLink* link);

// One asynchronous event as the game would receive it: its subtype and its map as "key=value" pairs in order.
struct PostedEvent {
    int subtype;
    std::string map;
};

class SoundGame : public ::testing::Test {
public:
    CompiledGameLink link;
    std::vector<std::string> console;
    // The output device the next Start opens: the test device a test pumps, or the sound card (SDL's dummy
    // driver under the tests) with its mixer thread.
    QNDeviceKind deviceKind = QNDeviceKind::Test;
    static SoundGame*& Current() {
        static SoundGame* c = nullptr;
        return c;
    }

    static int64_t FrozenClock() { return 0; }
    // The display flags word of the debug overlay the engine is given.
    static uint32_t& DebugFlags() {
        static uint32_t flags = 0;
        return flags;
    }

    void SetUp() override { Start(false); }

    void Start(bool noAudio) {
        Current() = this;
        QNOpenAL_SetClock(FrozenClock);
        QNOpenAL_SetDeviceKind(deviceKind);
        Sound_SetConsole([](const char* t) { Current()->console.push_back(t); });
        Sound_SetAudioDisabled(noAudio);
        AudioHooks hooks;
        hooks.stepRate = [] { return 30; };
        hooks.showError = [](const char* t) { Current()->console.push_back(std::string("ERROR ") + t); };
        DebugFlags() = 0;
        hooks.debugFlags = &DebugFlags();
        Audio_SetHooks(hooks);
        ErrorLog::Install();
        LoadSave_SetProgramDirectory(SOUND_GAME_DIR);
        InitBuiltinVariables();
        Function_Sound_Register();
        std::memset(&link, 0, sizeof link);
        SoundGame_FillLink(&link);
        Runner_UseLink(&link);
        ASSERT_TRUE(Runner_LoadFromMemory(link.data, link.dataSize)) << Runner_LoadError();
        ASSERT_TRUE(PrepareLoadedGame()) << Runner_LoadError();
    }

    void TearDown() override { Stop(); }

    void Stop() {
        Sound_StopPlatform();
        Sound_Shutdown();
        Async_EndAll();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        FreeLoadedGame();
        Runner_UseLink(nullptr);
        Room_FreeAll();
        Object_FreeAll();
        Code_Function_Free();
        Code_Variable_Reset();
        Code_Constant_Free();
        Script_ClearForLoad();
        ClearBuiltinVariables();
        BufferTable_DeleteAll();
        Ds_DestroyAll();
        Sound_SetConsole(nullptr);
        Sound_SetAudioDisabled(false);
        QNOpenAL_SetDeviceKind(QNDeviceKind::Sound);
        QNOpenAL_SetClock(nullptr);
        LoadSave_ResetRoots();
    }

    ALCdevice* Device() {
        ALCcontext* ctx = alcGetCurrentContext();
        return ctx ? alcGetContextsDevice(ctx) : nullptr;
    }

    // One step: the sound tick, then a step's worth of output (stereo samples, interleaved).
    std::vector<int16_t> Step(int steps = 1) {
        std::vector<int16_t> out;
        for (int s = 0; s < steps; s++) {
            SoundTick();
            std::vector<int16_t> block(1600 * 2);
            if (Device()) EXPECT_TRUE(QNOpenAL_PumpTestDevice(Device(), block.data(), 1600));
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }

    // The stream threads have caught up: every streaming source that plays (a voice's or a sync group's) holds at
    // least two unplayed buffers, each longer than a step's output.
    static bool StreamsRefilled() {
        std::vector<ALuint> sources(g_Audio.sources.begin(), g_Audio.sources.end());
        for (int g = 0; g < 8; g++)
            if (OggSyncThread* group = g_OggAudio.SyncGroup(g)) sources.push_back(group->alSource);
        for (ALuint source : sources) {
            ALint state = 0, queued = 0, processed = 0;
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
            alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
            if (queued > 0 && state == AL_PLAYING && queued - processed < 2) return false;
        }
        return true;
    }

    // Steps while streams run on their threads: each step first waits until the threads have refilled their
    // sources, however slowly they run.
    std::vector<int16_t> StreamSteps(int steps) {
        std::vector<int16_t> out;
        for (int s = 0; s < steps; s++) {
            EXPECT_TRUE(WaitFor(StreamsRefilled)) << "a stream thread did not refill its source";
            std::vector<int16_t> block = Step();
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }

    // Waits for the condition, polling; gives up only after ten seconds (a loaded machine may hold a thread long).
    template <typename F> static bool WaitFor(F condition) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return condition();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Waits until the source of a voice slot plays (a stream starts on its thread).
    static bool WaitPlaying(int slot) {
        return WaitFor([slot] {
            ALint st = 0;
            if (slot < (int)g_Audio.sources.size()) alGetSourcei(g_Audio.sources[slot], AL_SOURCE_STATE, &st);
            return st == AL_PLAYING;
        });
    }

    static double Frequency(const std::vector<int16_t>& out, int channel) {
        int crossings = 0;
        size_t frames = out.size() / 2;
        for (size_t i = 1; i < frames; i++)
            if (out[(i - 1) * 2 + channel] < 0 && out[i * 2 + channel] >= 0) crossings++;
        return crossings * 48000.0 / (double)frames;
    }

    static int Peak(const std::vector<int16_t>& out, int channel) {
        int peak = 0;
        for (size_t i = channel; i < out.size(); i += 2) peak = std::max(peak, std::abs((int)out[i]));
        return peak;
    }

    bool Printed(const std::string& part) const {
        for (const std::string& l : console)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    // A map's entries as "key=value" texts in key order, joined by ';'.
    static std::string MapText(int id) {
        CDS_Map* m = DsMap_Get(id);
        if (!m) return "<no map>";
        std::vector<std::string> entries;
        for (DsMapNode* n = m->FindFirst(); n; n = m->FindNext(&n->key)) {
            std::string s;
            char* text = nullptr;
            size_t capacity = 64;
            char* buffer = static_cast<char*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, true));
            char* cursor = buffer;
            QNValue_AppendText(&cursor, &buffer, &capacity, &n->key);
            s.append(buffer, (size_t)(cursor - buffer));
            s += "=";
            cursor = buffer;
            QNValue_AppendText(&cursor, &buffer, &capacity, &n->value);
            s.append(buffer, (size_t)(cursor - buffer));
            MemoryManager::Free(buffer);
            (void)text;
            entries.push_back(s);
        }
        std::sort(entries.begin(), entries.end());
        std::string all;
        for (const std::string& e : entries) all += (all.empty() ? "" : ";") + e;
        return all;
    }

    // The asynchronous events posted so far, in order; they stay queued.
    static std::vector<PostedEvent> Events() {
        std::vector<PostedEvent> out;
        DsMutexHold hold;
        for (HTTP_REQ_CONTEXT* r = Async_Head(); r; r = r->m_pNext) {
            int map = -1;
            int subtype = r->m_pResult ? r->m_pResult(r, r->m_pUserData, &map) : 0;
            out.push_back({subtype, MapText(map)});
        }
        return out;
    }

    // A buffer of 16-bit mono samples of a tone.
    static int ToneBuffer(int frames, double hz, int rate, double amplitude = 12000) {
        int id = BufferTable_Create(frames * 2, 1, 1);
        IBuffer* b = BufferTable_Get(id);
        for (int i = 0; i < frames; i++) {
            int16_t v = (int16_t)std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate));
            std::memcpy(b->m_pData + i * 2, &v, 2);
        }
        return id;
    }
};
