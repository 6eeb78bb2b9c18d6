// Emitters, the listener and the falloff model of the audio engine.
#include "Sound/Sound_Audio.h"
#include "Sound/Sound_Ogg.h"
#include "Sound/QNOpenAL/QNOpenAL.h"
#include "Support/Support_Data_Structures.h"
#include <cmath>
#include <cstring>

namespace {
// Gives null for an index out of range and for a slot not filled yet. It does not look at the
// active flag, so a freed emitter is still found.
AudioEmitter* EmitterAt(int e) {
    return e >= 0 && e < (int)g_Audio.emitters.size() ? g_Audio.emitters[e] : nullptr;
}
// A voice holds an index into g_Audio.sources, not an AL name. The result 0 means that the voice
// has no source, and callers test for it.
ALuint SourceOf(const AudioVoice* v) {
    return v && v->source >= 0 && v->source < (int)g_Audio.sources.size() ? g_Audio.sources[v->source] : 0;
}
// Reading the AL error also clears it, so a second call does not report the same error again.
bool Pending() { return alGetError() != AL_NO_ERROR; }
} // namespace

// The voice copies the emitter's listener mask at this moment; a later
// Audio_EmitterSetListenerMask does not reach it. A slot that is empty or holds an inactive voice
// is taken over before the list grows.
void AudioEmitter::AddVoice(AudioVoice* v) {
    v->emitter = this;
    v->listenerMask = listenerMask;
    for (AudioVoice*& slot : voices)
        if (!slot || !slot->active) {
            slot = v;
            return;
        }
    voices.push_back(v);
}

// Leaves a hole instead of erasing, so the other voices keep their places and every walk over the
// list has to expect null. Returns the slot's index, or the size of the list when the voice is not
// in it.
int AudioEmitter::RemoveVoice(AudioVoice* v) {
    for (size_t i = 0; i < voices.size(); i++)
        if (voices[i] == v) {
            v->emitter = nullptr;
            voices[i] = nullptr;
            return (int)i;
        }
    return (int)voices.size();
}

// Gain goes to AL at once and is not part of what Apply compares or sends.
void AudioListener::SetGain(float g) {
    gain = g;
    alListenerf(AL_GAIN, g);
}

void AudioListener::Apply() {
    ALCcontext* context = QNOpenAL_CurrentContext();
    if (!context) return;
    // Every step applies the listener; the context keeps what it was given, so a listener that did not move since
    // costs nothing (its locks and error reads among it).
    const float now[12] = {position[0], position[1], position[2], velocity[0], velocity[1], velocity[2],
                           at[0],       at[1],       at[2],       up[0],       up[1],       up[2]};
    // Read before the AL calls: if the count moves on while they run, the stored count is out of
    // date and the next Apply sends everything again.
    const uint32_t changes = QNOpenAL_ContextChanges();
    // The bytes are compared, not the values, so a NaN that stays the same counts as unchanged,
    // and 0 against -0 merely costs one more send.
    if (context == appliedTo && changes == appliedAt && std::memcmp(now, applied, sizeof now) == 0) return;
    bool failed = false;
    // Run after each call, because reading the error clears it and the message can then name the
    // property that failed.
    auto check = [&failed](const char* what) {
        if (ALenum e = alGetError()) {
            failed = true;
            Sound_Print("Error setting listener %s %d\n", what, e);
        }
    };
    alListener3f(AL_POSITION, position[0], position[1], position[2]);
    check("position");
    alListener3f(AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
    check("velocity");
    // AL wants six floats here, the look-at vector followed by the up vector, which is how they
    // lie in the array from element 6.
    alListenerfv(AL_ORIENTATION, now + 6);
    check("orientation");
    std::memcpy(applied, now, sizeof now);
    // After an error no context is remembered. The current context is never null here, so the next
    // Apply cannot match and tries again.
    appliedTo = failed ? nullptr : context;
    appliedAt = changes;
}

// Returns the lowest slot that is empty or inactive, or -1 while the engine is off. The index is
// the emitter's id, so slots never move.
int Audio_EmitterCreate() {
    if (!g_Audio.engineOn) return -1;
    int count = (int)g_Audio.emitters.size();
    for (int i = 0; i < count; i++) {
        if (!g_Audio.emitters[i]) {
            g_Audio.emitters[i] = new AudioEmitter();
            g_Audio.emitters[i]->listenerMask = g_Audio.defaultListenerMask;
        }
        if (!g_Audio.emitters[i]->active) {
            g_Audio.emitters[i]->active = true;
            return i;
        }
    }
    // Grows by eight and fills only the first new slot; the loop above creates the others when
    // they are needed. With 8 emitters in use the list becomes 16 long and the new id is 8.
    g_Audio.emitters.resize(count + 8, nullptr);
    AudioEmitter* e = new AudioEmitter();
    e->listenerMask = g_Audio.defaultListenerMask;
    e->active = true;
    g_Audio.emitters[count] = e;
    return count;
}

// The object stays in its slot and is only marked inactive, so an emitter pointer still held by a
// voice remains valid and Audio_EmitterCreate can hand the slot out again.
void Audio_EmitterFree(int index) {
    if (!g_Audio.engineOn) return;
    AudioEmitter* e = EmitterAt(index);
    if (!e) return;
    // Voices whose stop countdown is already running, or which have no source, are passed over.
    for (AudioVoice* v : e->voices)
        if (v && v->active && v->stopCountdown == 0 && SourceOf(v)) Audio_StopSound(v->voiceId);
    e->active = false;
}

bool Audio_EmitterExists(int index) {
    if (g_Audio.disabled) return false;
    AudioEmitter* e = EmitterAt(index);
    return e && e->active;
}

// Only stores the place. Audio_UpdateEmitters carries it to the sources of the emitter's voices,
// and does the same for the velocity.
void Audio_EmitterSetPosition(int index, double x, double y, double z) {
    AudioEmitter* e = EmitterAt(index);
    if (!g_Audio.engineOn || !e) return;
    e->x = (float)x, e->y = (float)y, e->z = (float)z;
}

void Audio_EmitterGetPosition(int index, float out[3]) {
    // Without an emitter, or with the engine off, the caller gets zeros, so the output is always
    // filled.
    AudioEmitter* e = g_Audio.engineOn ? EmitterAt(index) : nullptr;
    out[0] = e ? e->x : 0, out[1] = e ? e->y : 0, out[2] = e ? e->z : 0;
}

void Audio_EmitterSetVelocity(int index, double x, double y, double z) {
    AudioEmitter* e = EmitterAt(index);
    if (!g_Audio.engineOn || !e) return;
    e->vx = (float)x, e->vy = (float)y, e->vz = (float)z;
}

void Audio_EmitterGetVelocity(int index, float out[3]) {
    AudioEmitter* e = g_Audio.engineOn ? EmitterAt(index) : nullptr;
    out[0] = e ? e->vx : 0, out[1] = e ? e->vy : 0, out[2] = e ? e->vz : 0;
}

void Audio_EmitterSetFalloff(int index, double ref, double max, double factor) {
    AudioEmitter* e = EmitterAt(index);
    if (!g_Audio.engineOn || !e) return;
    e->falloffRef = (float)ref, e->falloffMax = (float)max, e->falloffFactor = (float)factor;
    // Sent to the playing voices right here, because Audio_UpdateEmitters passes on only position
    // and velocity.
    for (AudioVoice* v : e->voices) {
        if (!Audio_VoiceIsPlaying(v)) continue;
        ALuint src = SourceOf(v);
        alSourcef(src, AL_MAX_DISTANCE, e->falloffMax);
        alSourcef(src, AL_REFERENCE_DISTANCE, e->falloffRef);
        alSourcef(src, AL_ROLLOFF_FACTOR, e->falloffFactor);
        if (Pending()) Sound_Print("Error updating emitter\n");
    }
}

void Audio_EmitterSetGain(int index, double gain) {
    AudioEmitter* e = EmitterAt(index);
    // Written as a negated comparison so that NaN is refused along with negative values; the old
    // gain then stays.
    if (g_Audio.disabled || !g_Audio.engineOn || !e || !(gain >= 0.0)) return;
    e->gain = (float)gain;
}

float Audio_EmitterGetGain(int index) {
    AudioEmitter* e = EmitterAt(index);
    return g_Audio.disabled || !g_Audio.engineOn || !e ? 0.0f : e->gain;
}

// Unlike the gain, a new pitch is sent at once to the voices that are active and not stopping. The
// sound's pitch and the emitter's multiply: 1.5 and 2.0 give 3.0.
void Audio_EmitterSetPitch(int index, double pitch) {
    AudioEmitter* e = EmitterAt(index);
    if (g_Audio.disabled || !g_Audio.engineOn || !e || !(pitch >= 0.0)) return;
    e->pitch = (float)pitch;
    for (AudioVoice* v : e->voices) {
        if (!v || !v->active || v->stopCountdown != 0 || !SourceOf(v)) continue;
        if (CSoundAsset* s = Audio_GetSound(v->soundId)) alSourcef(SourceOf(v), AL_PITCH, s->pitch * e->pitch);
    }
}

float Audio_EmitterGetPitch(int index) {
    AudioEmitter* e = EmitterAt(index);
    // The neutral pitch is 1, so that is the answer without an emitter, where the gain's getter
    // answers 0.
    return g_Audio.disabled || !g_Audio.engineOn || !e ? 1.0f : e->pitch;
}

void Audio_EmitterSetListenerMask(int index, uint32_t mask) {
    AudioEmitter* e = EmitterAt(index);
    if (g_Audio.disabled || !g_Audio.engineOn || !e) return;
    // Takes effect for voices added from now on, since AddVoice copies the mask.
    e->listenerMask = mask;
}

uint32_t Audio_EmitterGetListenerMask(int index) {
    AudioEmitter* e = EmitterAt(index);
    return g_Audio.disabled || !g_Audio.engineOn || !e ? 1 : e->listenerMask;
}

// Moves the sources of living voices to their emitter and retires the voices that have ended,
// which opens their slots for AddVoice. Inactive emitters are skipped entirely.
void Audio_UpdateEmitters() {
    for (AudioEmitter* e : g_Audio.emitters) {
        if (!e || !e->active) continue;
        size_t n = e->voices.size();
        for (size_t i = 0; i < n; i++) {
            AudioVoice* v = e->voices[i];
            if (!v) continue;
            // Stays false for an inactive voice and for one whose sound no longer exists, so both
            // are retired below.
            bool playing = false;
            if (v->active) {
                CSoundAsset* s = Audio_GetSound(v->soundId);
                if (s) {
                    // For an Ogg sound the active flag alone decides; the state of its source is
                    // not asked.
                    if (s->IsOgg()) playing = true;
                    else {
                        // Starts at 0, which matches neither state, so a failed query counts as
                        // ended.
                        ALint st = 0;
                        alGetSourcei(SourceOf(v), AL_SOURCE_STATE, &st);
                        // A paused voice has to keep its slot and go on following the emitter, so
                        // it counts as playing.
                        playing = st == AL_PLAYING || st == AL_PAUSED;
                    }
                }
            }
            if (playing) {
                alSource3f(SourceOf(v), AL_POSITION, e->x, e->y, e->z);
                alSource3f(SourceOf(v), AL_VELOCITY, e->vx, e->vy, e->vz);
                if (Pending()) Sound_Print("Error updating emitter\n");
            } else {
                // Clears the voice's own state and both links, from voice to emitter and from
                // emitter to voice, so that neither side refers to the other afterwards.
                v->active = false;
                v->stopCountdown = 0;
                v->stopped = false;
                v->emitter = nullptr;
                e->voices[i] = nullptr;
            }
        }
    }
}

// ---- the listener ----

void Audio_SetListenerPosition(int l, double x, double y, double z) {
    // Listener 0 is the only one. The setters for position, velocity and orientation just store
    // the values; AudioListener::Apply hands them to AL later.
    if (l != 0 || !g_Audio.listener) return;
    float* p = g_Audio.listener->position;
    p[0] = (float)x, p[1] = (float)y, p[2] = (float)z;
}

void Audio_SetListenerVelocity(int l, double x, double y, double z) {
    if (l != 0 || !g_Audio.listener) return;
    float* p = g_Audio.listener->velocity;
    p[0] = (float)x, p[1] = (float)y, p[2] = (float)z;
}

void Audio_SetListenerOrientation(int l, double ax, double ay, double az, double ux, double uy, double uz) {
    if (l != 0 || !g_Audio.listener) return;
    AudioListener* L = g_Audio.listener;
    L->at[0] = (float)ax, L->at[1] = (float)ay, L->at[2] = (float)az;
    L->up[0] = (float)ux, L->up[1] = (float)uy, L->up[2] = (float)uz;
}

int Audio_GetListenerData(int l) {
    if (l != 0 || !g_Audio.listener) return -1;
    AudioListener* L = g_Audio.listener;
    // The first argument counts the entries that follow. Each entry is a key, a number and a text,
    // with a null text where the number is the value; adding a key means raising the count.
    return DsMap_CreateFromPairs(12, "x", (double)L->position[0], nullptr, "y", (double)L->position[1], nullptr, "z",
                                 (double)L->position[2], nullptr, "vx", (double)L->velocity[0], nullptr, "vy",
                                 (double)L->velocity[1], nullptr, "vz", (double)L->velocity[2], nullptr, "lookat_x",
                                 (double)L->at[0], nullptr, "lookat_y", (double)L->at[1], nullptr, "lookat_z",
                                 (double)L->at[2], nullptr, "up_x", (double)L->up[0], nullptr, "up_y",
                                 (double)L->up[1], nullptr, "up_z", (double)L->up[2], nullptr);
}

void Audio_SetMasterGain(int l, double gain) {
    if (l != 0 || g_Audio.disabled || !g_Audio.engineOn || !g_Audio.listener) return;
    // A negative gain or NaN mutes the listener, whereas Audio_EmitterSetGain ignores such values.
    g_Audio.listener->SetGain(gain >= 0.0 ? (float)gain : 0.0f);
}

float Audio_GetMasterGain(int l) { return l == 0 && g_Audio.listener ? g_Audio.listener->gain : 0.0f; }

// Used as the starting mask of emitters created later; existing ones keep theirs.
void Audio_SetListenerMask(uint32_t mask) { g_Audio.defaultListenerMask = mask; }
uint32_t Audio_GetListenerMask() { return g_Audio.defaultListenerMask; }

int Audio_GetListenerInfo(int l) {
    if (l != 0) return -1;
    return DsMap_CreateFromPairs(3, "name", 0.0, "default", "mask", 1.0, nullptr, "index", 0.0, nullptr);
}

int Audio_GetListenerCount() { return 1; }

void Audio_SetFalloffModel(int model) {
    if (g_Audio.disabled) return;
    // A model's number is its place in this table, so 2 selects AL_INVERSE_DISTANCE_CLAMPED. The
    // order must stay as it is, and the range check below has to follow the table's length.
    static const ALenum kModels[] = {AL_NONE,
                                     AL_INVERSE_DISTANCE,
                                     AL_INVERSE_DISTANCE_CLAMPED,
                                     AL_LINEAR_DISTANCE,
                                     AL_LINEAR_DISTANCE_CLAMPED,
                                     AL_EXPONENT_DISTANCE,
                                     AL_EXPONENT_DISTANCE_CLAMPED};
    if (model < 0 || model > 6) {
        Sound_Print("Attempting to set audio falloff to unknown model\n");
        return;
    }
    alDistanceModel(kModels[model]);
}
