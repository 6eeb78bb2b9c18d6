// The media control layer: devices driven by command strings ("open \"a.mp3\" type mpegvideo alias m1",
// "play m1 repeat", "status m1 mode"), answering with reply texts and error numbers in the usual media-control
// formats. Two device types exist:
// - "mpegvideo": an MP3 file decoded with libmpg123. Its samples reach the speakers through the engine's mixer,
//   which calls MixMusic on every block it mixes; the device's position moves on only as the mixer takes samples.
// - "cdaudio": the audio CD drive. This machine has none: the built-in device opens, answers "false" to
//   "media present" and "not ready" to anything that needs a disc. A stand-in device (SetCdDevice) takes its place
//   in tests.
// Commands are taken on the main thread; MixMusic runs on the mixer's thread. Both share one lock.
#pragma once
#include <cstdint>
#include <string>

namespace pmci {

// The error numbers a command answers with (0: success).
enum Error : int {
    kOk = 0,
    kInvalidDeviceId = 257,
    kUnrecognizedKeyword = 259,
    kUnrecognizedCommand = 261,
    kHardware = 262,
    kInvalidDeviceName = 263,
    kOutOfMemory = 264,
    kDeviceOpen = 265,
    kMissingCommandString = 267,
    kParamOverflow = 268,
    kMissingStringArgument = 269,
    kBadInteger = 270,
    kMissingParameter = 273,
    kUnsupportedFunction = 274,
    kFileNotFound = 275,
    kDeviceNotReady = 276,
    kOutOfRange = 282,
    kDuplicateAlias = 289,
    kBadTimeFormat = 293,
    kNoClosingQuote = 294,
    kInvalidFile = 296,
    kExtraCharacters = 305,
};

// Runs one command string. The reply text (empty when the command has none) goes into reply, cut to fit
// replySize - 1 characters (a reply that does not fit answers kParamOverflow); reply may be null with size 0.
int Send(const char* command, char* reply, int replySize);
// The text of an error number; an unknown number has a text saying so.
const char* ErrorText(int error);

// The CD drive behind the device name "cdaudio". It gets every command addressed to "cdaudio", whole, and answers
// with an error number and a reply text.
struct CdDevice {
    virtual ~CdDevice() = default;
    virtual int Command(const std::string& command, std::string* reply) = 0;
};
// Puts a CD device in place of the built-in one (null: the built-in one again). The caller keeps ownership.
void SetCdDevice(CdDevice* device);

// Adds the next `frames` frames of every playing "mpegvideo" device into mix (interleaved floats, `channels` per
// frame; mono devices go to both sides, a mono mix takes the sides' mean) at `rate` frames a second, and moves
// those devices on. Called by the mixer for each block.
void MixMusic(float* mix, uint32_t frames, int channels, uint32_t rate);
// Whether any device is playing (the mixer keeps mixing while one is).
bool MusicPlaying();
// Called (outside the layer's lock) whenever a device starts playing: the mixer's wake-up.
void SetPlayHook(void (*hook)());
// A mixer starts (true) or stops (false) taking the devices' samples through MixMusic. While none does (the
// program runs without audio), a playing device moves on with the clock as if it played: its position grows, and it
// stops at the end of what it plays (or goes round it with repeat).
void SetMixerPresent(bool present);
// Closes every open device (the end of the sound system).
void CloseAll();

} // namespace pmci
