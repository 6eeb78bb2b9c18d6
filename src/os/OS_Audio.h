// The sound card over SDL2: one output device in push mode (the caller queues whole blocks and watches how much
// is still queued) and one capture device for recording. Nothing above this layer sees SDL.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace paud {

struct OutputDevice;

// The output devices, each named "<device> via <audio driver>": the system's default output first, then every
// device the system lists. Empty when no sound card may be used (see OpenOutput) or SDL's audio cannot start.
std::vector<std::string> OutputDeviceNames();
// Starts making that list on a thread of its own and returns at once: starting SDL's audio (loading the sound
// system's libraries, looking for a server or a card) takes tens of milliseconds the caller need not wait for.
// The next OutputDeviceNames waits for that list and returns it; the other calls that start SDL's audio or list
// devices wait for it first. Nothing starts when no sound card may be used or a list is already made or being made.
void ListOutputsAhead();
// Waits for a list ListOutputsAhead is making and drops it (before SDL's audio shuts down: a later list is made
// afresh).
void DropOutputList();
// Opens an output device for 16-bit interleaved samples at the given rate and channel count, started and empty:
// entry `index` of OutputDeviceNames (0, the default output, when the index names none). Null when no device
// opens, when "-noaudio"-like runs ask for none (the environment variable CI is set and not "0" or empty), or
// when SDL's audio cannot start. A failed open while no device is open shuts SDL's audio down again (its watch
// for sound cards is a thread that wakes several times a second); the next call starts it afresh.
OutputDevice* OpenOutput(int frequency, int channels, int index = 0);
// Bytes queued and not yet played.
uint32_t QueuedBytes(OutputDevice* device);
// Appends samples to the device's queue; false when the device refuses them.
bool Queue(OutputDevice* device, const void* data, uint32_t bytes);
void CloseOutput(OutputDevice* device);

struct CaptureDevice;
// Opens the default capture device for 16-bit mono samples at the rate; null when there is none.
CaptureDevice* OpenCapture(int frequency);
// Recorded bytes waiting to be read.
uint32_t CaptureQueuedBytes(CaptureDevice* device);
// Moves up to `bytes` recorded bytes into out; returns how many were moved.
uint32_t ReadCapture(CaptureDevice* device, void* out, uint32_t bytes);
// The number of capture devices the system lists (0 when audio cannot start) and the name of one.
int CaptureDeviceCount();
const char* CaptureDeviceName(int index);
void CloseCapture(CaptureDevice* device);

// Adds 16-bit samples into dst with SDL's own mixer at a volume of 0 to 128 (saturating); the benchmark's floor.
void MixS16(void* dst, const void* src, uint32_t bytes, int volume);

// True when the environment asks for no sound card (CI runs).
bool OutputSuppressed();

} // namespace paud
