// A sound of the audio engine: one record serves the data file's sounds, buffer sounds, play queues and streams.
#pragma once
#include <cstdint>

struct AudioVoice;

struct CSoundAsset {
    char* fileName = nullptr;     // the file of a streamed sound; label of its AL buffers
    float gain = 1.0f;
    float pitch = 1.0f;
    const uint8_t* waveData = nullptr; // an AUDO entry: 32-bit length, then the bytes
    int32_t sourceBufferIndex = 0;
    int32_t audoIndex = 0;
    int32_t alBuffer = -1;
    float fadeStep = 0.0f;
    int32_t fadeStepsLeft = 0;
    float fadeTarget = 0.0f; // where the fade ends
    bool streamed = false, compressed = false, decompressOnLoad = false, destroyed = false;
    const uint8_t* oggData = nullptr;
    int32_t oggSize = 0;
    char* resolvedPath = nullptr;
    float lengthSeconds = 0.0f;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t totalSamples = 0;
    float startPosition = 0.0f;
    int32_t audioGroup = 0;
    int32_t queueFormat = 0;
    int32_t queueChannels = 0;
    AudioVoice* queueVoice = nullptr;
    bool isPlayQueue = false;

    bool IsOgg() const { return streamed || compressed; }
    // Frees the names and deletes the AL buffer; ReleaseBuffer only the buffer.
    void Release();
    void ReleaseBuffer();
};
