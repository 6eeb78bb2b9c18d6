/*
 * Fills g_Options from the option chunk of the data file, which has two layouts told apart by the
 * sign of its first word. A negative word announces a versioned form with the switches packed into
 * one flag word; otherwise the chunk starts straight away with one word per option. Both layouts
 * end in the constant list, where two reserved names carry options. The window setting is
 * consulted during the read, so it has to be set beforehand.
 */
#include "Option/Option_Main.h"
#include "Base/Base_DataFile.h"
#include <cstdlib>
#include <cstring>

GameOptions g_Options;

namespace {
bool g_inAWindow = false;
// Tells the two reasons for a failed read apart: Fail sets it for damage, while an unrecognised
// form leaves it clear.
bool g_damaged = false;

bool Fail(const char* what) {
    g_damaged = true;
    return Runner_Damaged("OPTN: %s", what);
}

void ApplyFlags(uint32_t f, int formatVersion) {
    GameOptions& o = g_Options;
    auto bit = [f](int b) { return ((f >> b) & 1) != 0; };
    o.fullScreen = bit(0) && !g_inAWindow;
    o.interpolate = bit(1);
    o.newAudio = bit(2);
    o.flag3 = bit(3);
    o.showCursor = bit(4);
    o.flag5 = bit(5);
    o.flag6 = bit(6);
    o.changeDisplayMode = bit(7);
    o.flag8 = bit(8);
    o.altEnterFullScreen = bit(9);
    for (int i = 0; i < 5; ++i) o.flags10to14[i] = bit(10 + i);
    o.freezeOnFocusLoss = bit(15);
    o.flag16 = bit(16);
    o.flag17 = bit(17);
    o.flag18 = bit(18);
    o.flag20 = bit(20);
    o.fatalErrors = bit(21);
    o.flag22 = bit(22);
    // Below version 5 the bit is ignored and flag23 keeps the value it had.
    if (formatVersion >= 5) o.flag23 = bit(23);
    o.flag24 = bit(24);
    o.flag25 = bit(25);
    o.collisionTree = bit(26);
    o.roundBoundingBoxes = bit(27);
}

bool ReadConstants(const DataView& file, uint32_t at, uint32_t end) {
    int32_t n;
    if (!file.I32(at, &n) || at + 4 > end) return Fail("the constant count lies outside the chunk");
    // Dividing the space left avoids overflow in 8 * n: with 20 bytes from the count to the end,
    // (20 - 4) / 8 allows 2 pairs. The sign is tested first because the cast would turn a negative
    // count into a huge one.
    if (n < 0 || (uint32_t)n > (end - at - 4) / 8) return Fail("the constant count does not fit the chunk");
    for (int32_t i = 0; i < n; ++i) {
        uint32_t nameOff, valueOff;
        file.U32(at + 4 + 8 * i, &nameOff);
        file.U32(at + 8 + 8 * i, &valueOff);
        const char *name, *value;
        if (!file.Text(nameOff, &name) || !file.Text(valueOff, &value) || !name)
            return Fail("a constant names a text outside the file");
        if (!value) value = "";
        // The reserved names skip the push below, so they never appear among the game's constants.
        if (std::strcmp(name, "@@SleepMargin") == 0) {
            g_Options.sleepMargin = (int32_t)std::strtol(value, nullptr, 10);
            g_Options.sleepMarginSet = true;
            continue;
        }
        if (std::strcmp(name, "@@DrawColour") == 0) {
            // Base 0 takes the notation from the text: "0xFF" gives 255, "255" the same.
            g_Options.drawColour = (uint32_t)std::strtoul(value, nullptr, 0);
            g_Options.drawColourSet = true;
            continue;
        }
        g_Options.constantNames.push_back(name);
        g_Options.constantValues.push_back(value);
        // Unlike the reserved names, the version constants are copied out and also stay in the
        // lists.
        if (std::strcmp(name, "VersionMajor") == 0) g_Options.versionMajor = (int32_t)std::strtol(value, nullptr, 10);
        if (std::strcmp(name, "VersionMinor") == 0) g_Options.versionMinor = (int32_t)std::strtol(value, nullptr, 10);
    }
    return true;
}
} // namespace

void Options_SetInAWindow(bool on) { g_inAWindow = on; }

// The window setting lives outside g_Options and survives this. Reading appends to the constant
// lists, so a second read without a reset would hold both sets.
void Options_Reset() { g_Options = GameOptions(); }

bool Options_ReadChunk(const DataView& file, uint32_t body, uint32_t length) {
    g_damaged = false;
    uint32_t end = body + length;
    int32_t first;
    if (!file.I32(body, &first) || length < 4) return Fail("the chunk is too short");
    auto word = [&](uint32_t rel, int32_t* v) { return rel + 4 <= length && file.I32(body + rel, v); };
    GameOptions& o = g_Options;
    if (first < 0) {
        int32_t formVersion;
        if (!word(4, &formVersion)) return Fail("the chunk is too short");
        // Leaves before any option is written and without Fail, so the chunk reader can accept the
        // file.
        if (formVersion != 2) return false;
        // The constant count sits at offset 60, so 64 bytes is the least that holds it.
        if (length < 64) return Fail("the chunk is too short");
        int32_t v[16];
        for (int i = 0; i < 15; ++i) word(8 + 4 * i, &v[i]);
        ApplyFlags((uint32_t)v[0], g_Load.version);
        o.scale = v[2];
        o.windowColour = (uint32_t)v[3];
        o.colourDepth = v[4];
        o.resolution = v[5];
        o.frequency = v[6];
        o.vertexSync = v[7];
        o.priority = v[8];
        if (!file.Text((uint32_t)v[11], &o.text)) return Fail("the option text lies outside the file");
        o.value56 = v[12] != 0;
        return ReadConstants(file, body + 60, end);
    }
    if (length < 144) return Fail("the chunk is too short");
    auto flag = [&](uint32_t rel) {
        int32_t v = 0;
        word(rel, &v);
        return v != 0;
    };
    auto value = [&](uint32_t rel) {
        int32_t v = 0;
        word(rel, &v);
        return v;
    };
    o.fullScreen = flag(0) && !g_inAWindow;
    o.interpolate = flag(4);
    o.newAudio = flag(8);
    o.flag3 = flag(12);
    o.showCursor = flag(16);
    o.scale = value(20);
    o.flag5 = flag(24);
    o.flag6 = flag(28);
    o.windowColour = (uint32_t)value(32);
    o.changeDisplayMode = flag(36);
    o.colourDepth = value(40);
    o.resolution = value(44);
    o.frequency = value(48);
    o.flag8 = flag(52);
    o.vertexSync = value(56);
    o.altEnterFullScreen = flag(60);
    for (int i = 0; i < 5; ++i) o.flags10to14[i] = flag(64 + 4 * i);
    o.priority = value(84);
    o.freezeOnFocusLoss = flag(88);
    // This layout has no words for these two, so they are cleared here; collisionTree and
    // roundBoundingBoxes are left as they were.
    o.flag24 = o.flag25 = false;
    o.flag16 = flag(92);
    if (!file.Text((uint32_t)value(104), &o.text)) return Fail("the option text lies outside the file");
    o.flag17 = flag(108);
    o.value56 = flag(112);
    o.flag18 = flag(116);
    o.flag20 = flag(124);
    o.fatalErrors = flag(128);
    o.flag22 = flag(132);
    if (g_Load.version >= 5) o.flag23 = flag(136);
    return ReadConstants(file, body + 140, end);
}

bool Options_ChunkReader(const DataView& file, uint32_t body, uint32_t length) {
    if (Options_ReadChunk(file, body, length)) return true;
    return !g_damaged;
}
