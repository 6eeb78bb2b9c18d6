// Game options: defaults, then the data file's OPTN chunk, with the game's constant list.
#pragma once
#include "Base/Base_DataFile.h"
#include <cstdint>
#include <vector>

struct GameOptions {
    bool fullScreen = false;
    bool interpolate = false;
    bool newAudio = false;
    bool flag3 = false;
    bool showCursor = true;
    bool flag5 = false, flag6 = false;
    bool changeDisplayMode = false;
    bool flag8 = false;
    bool altEnterFullScreen = true;
    bool flags10to14[5] = {true, true, true, true, true};
    bool freezeOnFocusLoss = false;
    bool flag16 = true;
    bool flag17 = false;
    bool flag18 = true;
    bool flag20 = false;
    bool fatalErrors = false;
    bool flag22 = false;
    bool flag23 = false;
    bool flag24 = false, flag25 = false;
    bool collisionTree = false;
    bool roundBoundingBoxes = false;
    int32_t scale = 100;
    uint32_t windowColour = 0xFFFFFF;
    int32_t colourDepth = 0, resolution = 0, frequency = 0;
    int32_t vertexSync = 0, priority = 0;
    const char* text = nullptr;
    bool value56 = true;
    // Options carried as constants.
    bool sleepMarginSet = false;
    int32_t sleepMargin = 10;
    bool drawColourSet = false;
    uint32_t drawColour = 0xFFFFFFFF;
    int32_t versionMajor = 0, versionMinor = 0;
    // Every other constant pair: names and value texts (pointers into the file).
    std::vector<const char*> constantNames, constantValues;
};
extern GameOptions g_Options;

void Options_Reset();
// False for an unrecognised form version (no option changes); damage is reported through Runner_Damaged and the
// chunk reader then refuses the file (see Options_ChunkReader).
bool Options_ReadChunk(const DataView& file, uint32_t body, uint32_t length);
// The loader's reader: an unrecognised form is ignored, a damaged chunk refuses the file.
bool Options_ChunkReader(const DataView& file, uint32_t body, uint32_t length);
// "-inawindow": the full-screen option reads as off.
void Options_SetInAWindow(bool on);
