// The sound builtins. Each reads its arguments, calls one operation of the legacy sound system, the CD player or
// the audio engine, and stores the answer. With "-noaudio" every audio builtin but audio_stop_recording returns
// at once, leaving the result as the caller set it; the legacy builtins also do nothing while the audio engine is on.
#include "Function/Function_Sound.h"
#include "Function/Function_Builtin.h"
#include "Code/Code_Constant.h"
#include "Sound/Sound_Audio.h"
#include "Sound/Sound_Legacy.h"
#include "Sound/Sound_Ogg.h"

using namespace builtin;

namespace {
// Gives scripts their sound functions, split into groups that are switched on and off by different
// tests of g_Audio. An older call passes LegacyOff, finds its sound through Lookup, asks that
// sound for its slot and acts on the slot. The resource calls read g_Audio.engineOn to decide
// between the engine and the legacy table, or to do nothing. Engine calls begin with AUDIO or
// AUDIO_NUMBER and then hand over the converted arguments. The flags are read on each call and not
// at registration, so the two functions at the end can enter the names whatever the state of the
// audio system.
inline double R(QNValue* a, int i) { return QNGetReal(a, i); }
// Truth values reach the script as the reals 1 and 0.
inline double Bool(bool b) { return b ? 1.0 : 0.0; }
// The mask is converted as an unsigned number, so a set top bit does not turn it negative:
// 0xFFFFFFFF becomes 4294967295 and not -1. A double holds each 32-bit value exactly.
inline double Mask(uint32_t m) { return (double)m; }

// ---- legacy sound builtins ----

bool LegacyOff() { return g_Audio.engineOn || g_Audio.disabled; }

// The sound of a legacy builtin, or none after the runtime error.
CSound* Lookup(int index) {
    // The error is reported here, but the null still goes back to the caller, which has to test it
    // before using the sound.
    CSound* s = Sound_Get(index);
    if (!s) Error_Report("Sound does not exist.", false);
    return s;
}

// A builtin that only checks the sound and gives it its slot (the effect, pan and 3D operations do nothing more).
void CheckedSound(QNValue* args, int argc, int n, bool testEngine) {
    // With testEngine false the check of the sound also runs while the audio engine is on. A
    // disabled audio system stops the call in both cases.
    if ((testEngine && g_Audio.engineOn) || g_Audio.disabled) return;
    if (!Builtin_EnoughArgs(argc, n)) return;
    // The values are dropped, but each argument is still converted as it would be for a working
    // operation. The loop starts at 1 because argument 0 is the sound, read below.
    for (int i = 1; i < n; i++) QNGetReal(args, i);
    // GetSoundId is called for its effect on the sound, and the number it returns is not needed.
    if (CSound* s = Lookup(I(args, 0))) s->GetSoundId();
}

// The count n includes the sound itself, so sound_pan with 2 takes a sound and one value. The last
// parameter says whether a running audio engine silences the function.
#define CHECKED_SOUND(name, n, testEngine) \
    BUILTIN(name) { CheckedSound(args, argc, n, testEngine); }

// Lookup serves only as the check with its error message, since Sound_Play takes the index and not
// the pointer. The flag false plays the sound once, and sound_loop passes true.
BUILTIN(sound_play) {
    if (LegacyOff()) return;
    ARGS(1);
    if (Lookup(I(args, 0))) Sound_Play(I(args, 0), false);
}
BUILTIN(sound_loop) {
    if (LegacyOff()) return;
    ARGS(1);
    if (Lookup(I(args, 0))) Sound_Play(I(args, 0), true);
}
BUILTIN(sound_stop) {
    ARGS(1);
    // The argument is read before the test of the audio state, unlike in the functions around it.
    // A call is therefore still checked for its argument when the legacy system is off.
    int index = I(args, 0);
    if (LegacyOff()) return;
    // The slot call gets both the file name and the slot number, the same pair that
    // sound_isplaying uses, so both address the sound in the same way.
    if (CSound* s = Lookup(index)) SoundSlot_Stop(s->fileName, s->GetSoundId());
}
BUILTIN(sound_stop_all) {
    if (LegacyOff()) return;
    SoundSlot_StopAll();
}
BUILTIN(sound_isplaying) {
    if (LegacyOff()) return;
    ARGS(1);
    // This asks Sound_Get directly and not Lookup, because a question about a missing sound is
    // answered with 0 and raises no error.
    CSound* s = Sound_Get(I(args, 0));
    Real(result, s ? Bool(SoundSlot_IsPlaying(s->fileName, s->GetSoundId())) : 0.0);
}
BUILTIN(sound_volume) {
    if (LegacyOff()) return;
    ARGS(2);
    CSound* s = Lookup(I(args, 0));
    // The volume is read before the null test, so the second argument is converted even when the
    // sound does not exist.
    double volume = R(args, 1);
    if (!s) return;
    // The volume is kept in the sound as well as sent to its slot. sound_fade changes the slot
    // alone, so after a fade this field still holds the value from the last sound_volume call.
    s->volume = volume;
    // The same slot call as in sound_fade, with a fixed time of 1 in place of a time chosen by the
    // script.
    SoundSlot_SetVolume(s->GetSoundId(), volume, 1);
}
BUILTIN(sound_fade) {
    if (LegacyOff()) return;
    ARGS(3);
    CSound* s = Lookup(I(args, 0));
    double volume = R(args, 1);
    // The time is read as a whole number, so a fraction in the argument does not reach the slot.
    int time = I(args, 2);
    if (s) SoundSlot_SetVolume(s->GetSoundId(), volume, time);
}
CHECKED_SOUND(sound_pan, 2, true)
BUILTIN(sound_background_tempo) {
    if (LegacyOff()) return;
    ARGS(1);
    // The tempo is converted and dropped. The function keeps its name and argument for scripts
    // that call it, but changes nothing.
    R(args, 0);
}
BUILTIN(sound_global_volume) {
    if (LegacyOff()) return;
    ARGS(1);
    Sound_SetGlobalVolume(F(args, 0));
}
BUILTIN(sound_set_search_directory) {
    if (LegacyOff()) return;
    ARGS(1);
    // The directory is read as text and then dropped, so later file names are not affected by it.
    S(args, 0);
}
// These entries differ only in their argument count and in the last flag. The velocity, distance
// and cone functions pass false, so they look up the legacy sound even while the audio engine is
// on, and the others are silent then.
CHECKED_SOUND(sound_effect_set, 2, true)
CHECKED_SOUND(sound_effect_chorus, 8, true)
CHECKED_SOUND(sound_effect_compressor, 7, true)
CHECKED_SOUND(sound_effect_echo, 6, true)
CHECKED_SOUND(sound_effect_flanger, 8, true)
CHECKED_SOUND(sound_effect_gargle, 3, true)
CHECKED_SOUND(sound_effect_equalizer, 4, true)
CHECKED_SOUND(sound_effect_reverb, 5, true)
CHECKED_SOUND(sound_3d_set_sound_position, 4, true)
CHECKED_SOUND(sound_3d_set_sound_velocity, 4, false)
CHECKED_SOUND(sound_3d_set_sound_distance, 3, false)
CHECKED_SOUND(sound_3d_set_sound_cone, 7, false)

// ---- sound resources: the audio engine's sounds when it is on, else the legacy sound table ----

BUILTIN(sound_exists) {
    ARGS(1);
    int index = I(args, 0);
    // The same number is looked up in a different table depending on the engine, so an index is
    // only meaningful for the system that is active.
    Real(result, Bool(g_Audio.engineOn ? Audio_Exists(index) : Sound_Exists(index)));
}
BUILTIN(sound_get_name) {
    ARGS(1);
    int index = I(args, 0);
    // Follows the same choice of table as sound_exists, so a number accepted there gets its name
    // from the same place.
    Text(result, g_Audio.engineOn ? Audio_GetName(index) : Sound_GetName(index));
}
BUILTIN(sound_get_kind) {
    ARGS(1);
    // Kind is read from the legacy table whatever the state of the engine. A missing sound gives
    // -1.
    CSound* s = Sound_Get(I(args, 0));
    Real(result, s ? s->kind : -1);
}
BUILTIN(sound_get_preload) {
    ARGS(1);
    CSound* s = Sound_Get(I(args, 0));
    // The null test comes first, so a missing sound answers 0, just as an existing sound without
    // preload does.
    Real(result, Bool(s && s->preload));
}
BUILTIN(sound_discard) {
    ARGS(1);
    // The audio engine does not use the legacy table, so with the engine on neither this function
    // nor sound_restore touches it. With the engine off, a number without a sound is passed over
    // and no error is raised.
    if (g_Audio.engineOn) return;
    if (CSound* s = Sound_Get(I(args, 0))) s->Discard();
}
BUILTIN(sound_restore) {
    ARGS(1);
    if (g_Audio.engineOn) return;
    if (CSound* s = Sound_Get(I(args, 0))) s->Restore();
}
BUILTIN(sound_add) {
    ARGS(3);
    // With the engine on the function leaves here, before storing an answer, so the result is
    // whatever the caller had put there.
    if (g_Audio.engineOn) return;
    const char* file = S(args, 0);
    int kind = I(args, 1);
    Real(result, Sound_Add(file, kind, B(args, 2)));
}
BUILTIN(sound_replace) {
    ARGS(4);
    if (g_Audio.engineOn) return;
    int index = I(args, 0);
    const char* file = S(args, 1);
    int kind = I(args, 2);
    bool preload = B(args, 3);
    // The existence test comes first and stops the expression, so Sound_Replace is not called for
    // a missing index and the answer is 0. Otherwise the answer is whether the replacement worked.
    Real(result, Bool(Sound_Exists(index) && Sound_Replace(index, file, kind, preload)));
}
BUILTIN(sound_delete) {
    ARGS(1);
    if (g_Audio.engineOn) return;
    int index = I(args, 0);
    // A missing sound ends the call here with its message, so Sound_Delete is reached only with an
    // index that exists.
    if (!Present(Sound_Exists(index), "Trying to delete non-existing sound.", result, 0)) return;
    Real(result, Bool(Sound_Delete(index)));
}

// ---- CD builtins and MCI ----

BUILTIN(cd_init) { CD_Init(); }
// The CD functions do not look at g_Audio, so they work the same with the audio engine on, off or
// disabled.
BUILTIN(cd_present) { Real(result, Bool(CD_Present())); }
BUILTIN(cd_number) { Real(result, CD_Number()); }
BUILTIN(cd_playing) { Real(result, Bool(CD_Playing())); }
BUILTIN(cd_paused) { Real(result, Bool(CD_Paused())); }
BUILTIN(cd_track) { Real(result, CD_Track()); }
BUILTIN(cd_length) { Real(result, CD_Length()); }
BUILTIN(cd_track_length) {
    ARGS(1);
    // The track number is handed on without a range check, so limits are a matter for the CD
    // player code.
    Real(result, CD_TrackLength(I(args, 0)));
}
BUILTIN(cd_position) { Real(result, CD_Position()); }
BUILTIN(cd_track_position) { Real(result, CD_TrackPosition()); }
BUILTIN(cd_play) {
    ARGS(2);
    CD_Play(I(args, 0), I(args, 1));
}
BUILTIN(cd_stop) { CD_Stop(); }
BUILTIN(cd_pause) { CD_Pause(); }
BUILTIN(cd_resume) { CD_Resume(); }
BUILTIN(cd_set_position) {
    ARGS(1);
    CD_SetPosition(I(args, 0));
}
BUILTIN(cd_set_track_position) {
    ARGS(1);
    CD_SetTrackPosition(I(args, 0));
}
BUILTIN(cd_open_door) { CD_OpenDoor(); }
BUILTIN(cd_close_door) { CD_CloseDoor(); }
BUILTIN(MCI_command) {
    ARGS(1);
    // The buffer starts as zeros and the command is told of 255 characters, one fewer than its
    // size, which leaves room for the closing zero. A command that writes no reply gives an empty
    // text.
    char reply[256] = {};
    MCI_Send(S(args, 0), reply, 255);
    Text(result, reply);
}

// ---- the audio engine family ----

// Every audio builtin starts here: nothing with "-noaudio"; a number result is a number from the start.
#define AUDIO(n)                        \
    if (g_Audio.disabled) return;       \
    ARGS(n)
// The 0 is stored after AUDIO has let the call through, so a function that stores nothing more
// answers 0. Both macros expand to several statements, and one of them can return, so they belong
// at the start of a function body and not under an if without braces.
#define AUDIO_NUMBER(n) \
    AUDIO(n);           \
    Real(result, 0)

// The short listener functions work on listener 0. Their counterparts with set in the name take
// the listener number as an additional first argument and use the same engine calls, so a change
// to those calls affects both.
BUILTIN(audio_listener_position) {
    AUDIO(3);
    Audio_SetListenerPosition(0, R(args, 0), R(args, 1), R(args, 2));
}
BUILTIN(audio_listener_velocity) {
    AUDIO(3);
    Audio_SetListenerVelocity(0, R(args, 0), R(args, 1), R(args, 2));
}
// Six numbers are passed on in the order given, three for each of two vectors. Swapping the groups
// would turn the listener.
BUILTIN(audio_listener_orientation) {
    AUDIO(6);
    Audio_SetListenerOrientation(0, R(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5));
}
BUILTIN(audio_emitter_position) {
    AUDIO(4);
    Audio_EmitterSetPosition(I(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
BUILTIN(audio_emitter_velocity) {
    AUDIO(4);
    Audio_EmitterSetVelocity(I(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
BUILTIN(audio_system) {
    AUDIO_NUMBER(0);
    // The engine's own answer replaces the 0, and it is passed on without Bool.
    Real(result, Audio_IsEngineOn());
}
BUILTIN(audio_emitter_create) {
    AUDIO_NUMBER(0);
    Real(result, Audio_EmitterCreate());
}
BUILTIN(audio_emitter_free) {
    AUDIO(1);
    Audio_EmitterFree(I(args, 0));
}

BUILTIN(audio_play_sound) {
    AUDIO_NUMBER(3);
    Real(result, Audio_PlaySound(I(args, 0), R(args, 1), I(args, 2)));
}
// The argument order differs from audio_play_sound: the real number that comes second there comes
// last here, after three whole numbers.
BUILTIN(audio_play_sound_on) {
    AUDIO_NUMBER(4);
    Real(result, Audio_PlaySoundOn(I(args, 0), I(args, 1), I(args, 2), R(args, 3)));
}
BUILTIN(audio_play_sound_at) {
    AUDIO_NUMBER(9);
    // Arguments 1 to 6 are read as reals, 7 as a whole number and 8 as a real. The final pair has
    // the opposite order to the one in audio_play_sound, so arguments cannot be copied from one
    // call to the other.
    Real(result, Audio_PlaySoundAt(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5),
                                   R(args, 6), I(args, 7), R(args, 8)));
}
BUILTIN(audio_falloff_set_model) {
    AUDIO(1);
    Audio_SetFalloffModel(I(args, 0));
}
BUILTIN(audio_stop_sound) {
    AUDIO(1);
    Audio_StopSound(I(args, 0));
}
BUILTIN(audio_pause_sound) {
    AUDIO(1);
    Audio_Pause(I(args, 0));
}
BUILTIN(audio_resume_sound) {
    AUDIO(1);
    Audio_Resume(I(args, 0));
}
BUILTIN(audio_pause_all) {
    AUDIO(0);
    Audio_PauseAll();
}
BUILTIN(audio_resume_all) {
    AUDIO(0);
    Audio_ResumeAll();
}
BUILTIN(audio_is_playing) {
    AUDIO_NUMBER(1);
    Real(result, Bool(Audio_IsPlaying(I(args, 0))));
}
BUILTIN(audio_is_paused) {
    AUDIO_NUMBER(1);
    Real(result, Bool(Audio_IsPaused(I(args, 0))));
}
BUILTIN(audio_exists) {
    AUDIO_NUMBER(1);
    Real(result, Bool(Audio_Exists(I(args, 0))));
}
BUILTIN(audio_master_gain) {
    AUDIO(1);
    // Sets the gain for listener 0. audio_set_master_gain reaches the same setting for a chosen
    // listener.
    Audio_SetMasterGain(0, R(args, 0));
}
BUILTIN(audio_emitter_exists) {
    AUDIO_NUMBER(1);
    Real(result, Bool(Audio_EmitterExists(I(args, 0))));
}
BUILTIN(audio_get_type) {
    AUDIO_NUMBER(1);
    Real(result, Audio_GetType(I(args, 0)));
}
BUILTIN(audio_emitter_gain) {
    AUDIO(2);
    Audio_EmitterSetGain(I(args, 0), R(args, 1));
}
BUILTIN(audio_emitter_pitch) {
    AUDIO(2);
    Audio_EmitterSetPitch(I(args, 0), R(args, 1));
}
BUILTIN(audio_emitter_falloff) {
    AUDIO(4);
    Audio_EmitterSetFalloff(I(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
BUILTIN(audio_channel_num) {
    AUDIO(1);
    Audio_SetChannelCount(I(args, 0));
}
BUILTIN(audio_play_music) {
    AUDIO(0);
    // The music functions are kept so that scripts naming them still run. They print a line and do
    // nothing else.
    Sound_Print("audio_play_music :: deprecated function\n");
}
BUILTIN(audio_stop_music) {
    AUDIO(0);
    Sound_Print("audio_stop_music :: deprecated function\n");
}
BUILTIN(audio_pause_music) {
    AUDIO(0);
    Sound_Print("audio_pause_music :: deprecated function\n");
}
BUILTIN(audio_resume_music) {
    AUDIO(0);
    Sound_Print("audio_resume_music :: deprecated function\n");
}
BUILTIN(audio_music_is_playing) {
    AUDIO_NUMBER(0);
    // No answer is stored after the message, so the script reads the 0 from AUDIO_NUMBER, which
    // means that no music is playing.
    Sound_Print("audio_music_is_playing :: deprecated function\n");
}
BUILTIN(audio_music_gain) {
    AUDIO(0);
    Sound_Print("audio_music_gain :: deprecated function\n");
}
BUILTIN(audio_sound_gain) {
    AUDIO(3);
    // The last argument is a whole number that goes along with the gain, as in
    // audio_group_set_gain, which takes the same three arguments for a group.
    Audio_SetGain(I(args, 0), F(args, 1), I(args, 2));
}
BUILTIN(audio_sound_pitch) {
    AUDIO(2);
    Audio_SetPitch(I(args, 0), F(args, 1));
}
BUILTIN(audio_stop_all) {
    AUDIO(0);
    Audio_StopAll(false);
}
BUILTIN(audio_sound_length) {
    AUDIO_NUMBER(1);
    Real(result, Audio_GetSoundLength(I(args, 0)));
}

BUILTIN(audio_emitter_get_gain) {
    AUDIO_NUMBER(1);
    Real(result, Audio_EmitterGetGain(I(args, 0)));
}
BUILTIN(audio_emitter_get_pitch) {
    AUDIO_NUMBER(1);
    Real(result, Audio_EmitterGetPitch(I(args, 0)));
}
// One component of an emitter's position or velocity (the vector fetched whole; zeros for a bad emitter).
#define EMITTER_COMPONENT(name, getter, k)     \
    BUILTIN(name) {                            \
        AUDIO_NUMBER(1);                       \
        float v[3];                            \
        getter(I(args, 0), v);                 \
        Real(result, v[k]);                    \
    }
// The last number picks the component: 0 for x, 1 for y and 2 for z. The array in the macro has no
// starting values, so both getters must write the three floats on each path, a bad emitter
// included.
EMITTER_COMPONENT(audio_emitter_get_x, Audio_EmitterGetPosition, 0)
EMITTER_COMPONENT(audio_emitter_get_y, Audio_EmitterGetPosition, 1)
EMITTER_COMPONENT(audio_emitter_get_z, Audio_EmitterGetPosition, 2)
EMITTER_COMPONENT(audio_emitter_get_vx, Audio_EmitterGetVelocity, 0)
EMITTER_COMPONENT(audio_emitter_get_vy, Audio_EmitterGetVelocity, 1)
EMITTER_COMPONENT(audio_emitter_get_vz, Audio_EmitterGetVelocity, 2)
BUILTIN(audio_listener_set_position) {
    // Argument 0 is the listener here, which moves the coordinates to arguments 1 to 3.
    AUDIO(4);
    Audio_SetListenerPosition(I(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
BUILTIN(audio_listener_set_velocity) {
    AUDIO(4);
    Audio_SetListenerVelocity(I(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
BUILTIN(audio_listener_set_orientation) {
    AUDIO(7);
    Audio_SetListenerOrientation(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5), R(args, 6));
}
BUILTIN(audio_listener_get_data) {
    AUDIO_NUMBER(1);
    // What is stored is the number returned by the engine, so the 0 from AUDIO_NUMBER remains only
    // until this call returns.
    Real(result, Audio_GetListenerData(I(args, 0)));
}
BUILTIN(audio_set_master_gain) {
    AUDIO(2);
    Audio_SetMasterGain(I(args, 0), R(args, 1));
}
BUILTIN(audio_get_master_gain) {
    AUDIO_NUMBER(1);
    Real(result, Audio_GetMasterGain(I(args, 0)));
}
BUILTIN(audio_sound_get_gain) {
    AUDIO_NUMBER(1);
    Real(result, Audio_GetGain(I(args, 0)));
}
BUILTIN(audio_sound_get_pitch) {
    AUDIO_NUMBER(1);
    Real(result, Audio_GetPitch(I(args, 0)));
}
BUILTIN(audio_get_name) {
    // Plain AUDIO is used because the answer is a text. A number stored first would only be
    // replaced.
    AUDIO(1);
    Text(result, Audio_GetName(I(args, 0)));
}
BUILTIN(audio_sound_set_track_position) {
    AUDIO(2);
    // The position is read as a fraction, so a script can pass on what
    // audio_sound_get_track_position returned without losing the part after the point.
    Audio_SetTrackPos(I(args, 0), F(args, 1));
}
BUILTIN(audio_sound_get_track_position) {
    AUDIO_NUMBER(1);
    Real(result, Audio_GetTrackPos(I(args, 0)));
}

BUILTIN(audio_group_load) {
    AUDIO_NUMBER(1);
    // The answer is whether the load request was accepted or not, reduced to 1 or 0.
    // audio_group_is_loaded and audio_group_load_progress are there to ask about the state
    // afterwards.
    Real(result, Bool(AudioGroupSet_Load(I(args, 0))));
}
BUILTIN(audio_group_unload) {
    AUDIO_NUMBER(1);
    Real(result, Bool(AudioGroupSet_Unload(I(args, 0))));
}
BUILTIN(audio_group_is_loaded) {
    AUDIO_NUMBER(1);
    Real(result, Bool(AudioGroupSet_IsLoaded(I(args, 0))));
}
BUILTIN(audio_group_load_progress) {
    AUDIO_NUMBER(1);
    // Progress is a number and not a yes or no, so it is stored without Bool.
    Real(result, AudioGroupSet_GetProgress(I(args, 0)));
}
BUILTIN(audio_group_name) {
    AUDIO(1);
    Text(result, AudioGroupSet_GetName(I(args, 0)));
}
BUILTIN(audio_group_stop_all) {
    AUDIO(1);
    Audio_StopGroup(I(args, 0));
}
BUILTIN(audio_group_set_gain) {
    AUDIO(3);
    Audio_GroupSetGain(I(args, 0), F(args, 1), I(args, 2));
}
BUILTIN(audio_create_buffer_sound) {
    AUDIO_NUMBER(6);
    // The six values are whole numbers passed on in the script's order. No checks are made here,
    // so a refusal has to come from the engine as the returned number.
    Real(result, Audio_CreateBufferSound(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5)));
}
BUILTIN(audio_free_buffer_sound) {
    AUDIO_NUMBER(1);
    Real(result, Audio_FreeBufferSound(I(args, 0)));
}
BUILTIN(audio_create_play_queue) {
    AUDIO_NUMBER(3);
    // The returned number is what a script later gives to audio_queue_sound and
    // audio_free_play_queue, so it should be kept as it is.
    Real(result, Audio_CreatePlayQueue(I(args, 0), I(args, 1), I(args, 2)));
}
BUILTIN(audio_free_play_queue) {
    AUDIO_NUMBER(1);
    Real(result, Audio_FreePlayQueue(I(args, 0)));
}
BUILTIN(audio_queue_sound) {
    AUDIO_NUMBER(4);
    Real(result, Audio_QueueSound(I(args, 0), I(args, 1), I(args, 2), I(args, 3)));
}
BUILTIN(audio_start_recording) {
    AUDIO_NUMBER(1);
    Real(result, Audio_StartRecording(I(args, 0)));
}
// The one audio builtin that runs with "-noaudio" too (nothing can be recording then).
BUILTIN(audio_stop_recording) {
    ARGS(1);
    // The zero is stored by hand because this function cannot use AUDIO_NUMBER, which would return
    // at once when audio is disabled.
    Real(result, 0);
    Real(result, Audio_StopRecording(I(args, 0)));
}
BUILTIN(audio_get_recorder_count) {
    AUDIO_NUMBER(0);
    Real(result, Audio_GetRecorderCount());
}
BUILTIN(audio_get_recorder_info) {
    AUDIO_NUMBER(1);
    Real(result, Audio_GetRecorderInfo(I(args, 0)));
}

BUILTIN(audio_sound_get_listener_mask) {
    AUDIO_NUMBER(1);
    // Each bit stands for one listener, and Mask keeps the number positive. Bits 0 and 2 together
    // read as 5.
    Real(result, Mask(Audio_GetVoiceListenerMask(I(args, 0))));
}
BUILTIN(audio_sound_set_listener_mask) {
    AUDIO(2);
    // U reads the argument as unsigned, which matches Mask in the getter. A mask that was read can
    // thus be written back with its top bit intact.
    Audio_SetVoiceListenerMask(I(args, 0), U(args, 1));
}
BUILTIN(audio_emitter_get_listener_mask) {
    AUDIO_NUMBER(1);
    Real(result, Mask(Audio_EmitterGetListenerMask(I(args, 0))));
}
BUILTIN(audio_emitter_set_listener_mask) {
    AUDIO(2);
    Audio_EmitterSetListenerMask(I(args, 0), U(args, 1));
}
BUILTIN(audio_get_listener_mask) {
    AUDIO_NUMBER(0);
    Real(result, Mask(Audio_GetListenerMask()));
}
BUILTIN(audio_set_listener_mask) {
    AUDIO(1);
    // This sets the general mask, with no sound or emitter number. The functions above set the
    // mask of one sound or one emitter.
    Audio_SetListenerMask(U(args, 0));
}
BUILTIN(audio_get_listener_info) {
    AUDIO_NUMBER(1);
    Real(result, Audio_GetListenerInfo(I(args, 0)));
}
BUILTIN(audio_get_listener_count) {
    AUDIO_NUMBER(0);
    Real(result, Audio_GetListenerCount());
}

BUILTIN(audio_create_sync_group) {
    AUDIO_NUMBER(1);
    Real(result, Audio_CreateSyncGroup(Flag(args, 0)));
}
BUILTIN(audio_destroy_sync_group) {
    // The engine call gives nothing to store, so the script reads 0 whether or not the group
    // existed. The start, pause, resume, stop and debug functions for sync groups answer in the
    // same way.
    AUDIO_NUMBER(1);
    Audio_DestroySyncGroup(I(args, 0));
}
BUILTIN(audio_play_in_sync_group) {
    AUDIO_NUMBER(2);
    Real(result, Audio_PlayInSyncGroup(I(args, 0), I(args, 1)));
}
BUILTIN(audio_start_sync_group) {
    AUDIO_NUMBER(1);
    Audio_StartSyncGroup(I(args, 0));
}
BUILTIN(audio_pause_sync_group) {
    AUDIO_NUMBER(1);
    Audio_PauseSyncGroup(I(args, 0));
}
BUILTIN(audio_resume_sync_group) {
    AUDIO_NUMBER(1);
    Audio_ResumeSyncGroup(I(args, 0));
}
BUILTIN(audio_stop_sync_group) {
    AUDIO_NUMBER(1);
    Audio_StopSyncGroup(I(args, 0));
}
BUILTIN(audio_sync_group_get_track_pos) {
    AUDIO_NUMBER(1);
    // The position is stored as the engine returns it, while audio_sync_group_is_playing reduces
    // its answer to 1 or 0.
    Real(result, Audio_SyncGroupGetTrackPos(I(args, 0)));
}
BUILTIN(audio_sync_group_debug) {
    AUDIO_NUMBER(1);
    Audio_SyncGroupDebug(I(args, 0));
}
BUILTIN(audio_sync_group_is_playing) {
    AUDIO_NUMBER(1);
    Real(result, Bool(Audio_SyncGroupIsPlaying(I(args, 0))));
}
BUILTIN(audio_create_stream) {
    AUDIO_NUMBER(1);
    // The argument is a text, and the number returned is the handle that audio_destroy_stream
    // takes.
    Real(result, Audio_CreateStream(S(args, 0)));
}
BUILTIN(audio_destroy_stream) {
    AUDIO_NUMBER(1);
    Real(result, Audio_DestroyStream(I(args, 0)));
}
BUILTIN(audio_debug) {
    AUDIO_NUMBER(1);
    Audio_SetDebug(Flag(args, 0));
}
} // namespace

// Registers the functions that manage sound resources, apart from the playing functions below, so
// a caller can enter them separately. Two of the functions have a second script name: sound_name
// is sound_get_name, and audio_delete is sound_delete. A change to either function therefore shows
// under both names.
void Function_Sound_RegisterResources() {
    Code_Function_Register("sound_name", F_sound_get_name, 1, 0);
    Code_Function_Register("sound_exists", F_sound_exists, 1, 0);
    Code_Function_Register("sound_get_name", F_sound_get_name, 1, 0);
    Code_Function_Register("sound_get_kind", F_sound_get_kind, 1, 0);
    Code_Function_Register("sound_get_preload", F_sound_get_preload, 1, 0);
    Code_Function_Register("sound_discard", F_sound_discard, 1, 0);
    Code_Function_Register("sound_restore", F_sound_restore, 1, 0);
    Code_Function_Register("sound_add", F_sound_add, 3, 1);
    Code_Function_Register("sound_replace", F_sound_replace, 4, 1);
    Code_Function_Register("sound_delete", F_sound_delete, 1, 1);
    Code_Function_Register("audio_delete", F_sound_delete, 1, 1);
}

// The script name and the C++ function come from one word, so they cannot drift apart, and a
// misspelt entry fails to compile. Aliases need a written-out call, as in the function above.
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 0)

// Connects the two name lookups and then enters the playing, CD and engine functions. The resource
// functions are not included, so both registration functions have to be called for the full set.
void Function_Sound_Register() {
    // Sound names answer the resource lookups (asset_get_index, asset_get_type): the old sound system's first,
    // then the audio system's.
    Code_Constant_SetResourceLookup(CONSTANT_RESOURCE_SOUND, Sound_Find);
    Code_Constant_SetResourceLookup(CONSTANT_RESOURCE_AUDIO, Audio_FindSoundByName);
    // legacy sounds
    REG(sound_play, 1);
    REG(sound_loop, 1);
    REG(sound_stop, 1);
    REG(sound_stop_all, 0);
    REG(sound_isplaying, 1);
    REG(sound_volume, 2);
    REG(sound_fade, 3);
    REG(sound_pan, 2);
    REG(sound_background_tempo, 1);
    REG(sound_global_volume, 1);
    REG(sound_set_search_directory, 1);
    REG(sound_effect_set, 2);
    REG(sound_effect_chorus, 8);
    REG(sound_effect_compressor, 7);
    REG(sound_effect_echo, 6);
    REG(sound_effect_flanger, 8);
    REG(sound_effect_gargle, 3);
    REG(sound_effect_equalizer, 4);
    REG(sound_effect_reverb, 5);
    REG(sound_3d_set_sound_position, 4);
    REG(sound_3d_set_sound_velocity, 4);
    REG(sound_3d_set_sound_distance, 3);
    REG(sound_3d_set_sound_cone, 7);
    // CD and MCI
    REG(cd_init, 0);
    REG(cd_present, 0);
    REG(cd_number, 0);
    REG(cd_playing, 0);
    REG(cd_paused, 0);
    REG(cd_track, 0);
    REG(cd_length, 0);
    REG(cd_track_length, 1);
    REG(cd_position, 0);
    REG(cd_track_position, 0);
    REG(cd_play, 2);
    REG(cd_stop, 0);
    REG(cd_pause, 0);
    REG(cd_resume, 0);
    REG(cd_set_position, 1);
    REG(cd_set_track_position, 1);
    REG(cd_open_door, 0);
    REG(cd_close_door, 0);
    REG(MCI_command, 1);
    // listener, emitters and falloff
    REG(audio_listener_position, 3);
    REG(audio_listener_velocity, 3);
    REG(audio_listener_orientation, 6);
    REG(audio_emitter_position, 4);
    REG(audio_emitter_velocity, 4);
    REG(audio_system, 0);
    REG(audio_emitter_create, 0);
    REG(audio_emitter_free, 1);
    // playing and controlling sounds
    REG(audio_play_sound, 3);
    REG(audio_play_sound_on, 4);
    REG(audio_play_sound_at, 9);
    REG(audio_falloff_set_model, 1);
    REG(audio_stop_sound, 1);
    REG(audio_pause_sound, 1);
    REG(audio_resume_sound, 1);
    REG(audio_pause_all, 0);
    REG(audio_resume_all, 0);
    REG(audio_is_playing, 1);
    REG(audio_is_paused, 1);
    REG(audio_exists, 1);
    REG(audio_master_gain, 1);
    REG(audio_emitter_exists, 1);
    REG(audio_get_type, 1);
    REG(audio_emitter_gain, 2);
    REG(audio_emitter_pitch, 2);
    REG(audio_emitter_falloff, 4);
    REG(audio_channel_num, 1);
    REG(audio_play_music, 2);
    REG(audio_stop_music, 0);
    REG(audio_pause_music, 0);
    REG(audio_resume_music, 0);
    REG(audio_music_is_playing, 0);
    REG(audio_music_gain, 2);
    REG(audio_sound_gain, 3);
    REG(audio_sound_pitch, 2);
    REG(audio_stop_all, 0);
    REG(audio_sound_length, 1);
    // reading emitters, listeners and sounds
    REG(audio_emitter_get_gain, 1);
    REG(audio_emitter_get_pitch, 1);
    REG(audio_emitter_get_x, 1);
    REG(audio_emitter_get_y, 1);
    REG(audio_emitter_get_z, 1);
    REG(audio_emitter_get_vx, 1);
    REG(audio_emitter_get_vy, 1);
    REG(audio_emitter_get_vz, 1);
    REG(audio_listener_set_position, 4);
    REG(audio_listener_set_velocity, 4);
    REG(audio_listener_set_orientation, 7);
    REG(audio_listener_get_data, 1);
    REG(audio_set_master_gain, 2);
    REG(audio_get_master_gain, 1);
    REG(audio_sound_get_gain, 1);
    REG(audio_sound_get_pitch, 1);
    REG(audio_get_name, 1);
    REG(audio_sound_set_track_position, 2);
    REG(audio_sound_get_track_position, 1);
    // audio groups, buffer sounds, queues and recording
    REG(audio_group_load, 1);
    REG(audio_group_unload, 1);
    REG(audio_group_is_loaded, 1);
    REG(audio_group_load_progress, 1);
    REG(audio_group_name, 1);
    REG(audio_group_stop_all, 1);
    REG(audio_group_set_gain, 3);
    REG(audio_create_buffer_sound, 6);
    REG(audio_free_buffer_sound, 1);
    REG(audio_create_play_queue, 3);
    REG(audio_free_play_queue, 1);
    REG(audio_queue_sound, 4);
    REG(audio_start_recording, 1);
    REG(audio_stop_recording, 1);
    REG(audio_get_recorder_count, 0);
    REG(audio_get_recorder_info, 1);
    // listener masks
    REG(audio_sound_get_listener_mask, 1);
    REG(audio_sound_set_listener_mask, 2);
    REG(audio_emitter_get_listener_mask, 1);
    REG(audio_emitter_set_listener_mask, 2);
    REG(audio_get_listener_mask, 0);
    REG(audio_set_listener_mask, 1);
    REG(audio_get_listener_info, 1);
    REG(audio_get_listener_count, 0);
    // sync groups, streams and debugging
    REG(audio_create_sync_group, 1);
    REG(audio_destroy_sync_group, 1);
    REG(audio_play_in_sync_group, 4);
    REG(audio_start_sync_group, 1);
    REG(audio_pause_sync_group, 1);
    REG(audio_resume_sync_group, 1);
    REG(audio_stop_sync_group, 1);
    REG(audio_sync_group_get_track_pos, 1);
    REG(audio_sync_group_debug, 1);
    REG(audio_sync_group_is_playing, 1);
    REG(audio_create_stream, 1);
    REG(audio_destroy_stream, 1);
    REG(audio_debug, 1);
}
