// The table of the ten best scores with a player name each, kept in "hiscore.dat" in the save area: "HISC",
// the total length, then ten records (a name length, the name padded with 0xF0 bytes to a multiple of 4, the
// score).
#pragma once
#include <cstdint>
#include <string>

constexpr int HIGHSCORE_PLACES = 10;

void Highscore_Reset();
void Highscore_Clear();
// place 1-10; other places are ignored (set) or give 0 and no name (get).
void Highscore_SetEntry(int place, const char* name, int32_t score);
int32_t Highscore_GetScore(int place);
// The name, or null for an entry without one.
const char* Highscore_GetName(int place);
void Highscore_Add(const char* name, int32_t score);
bool Highscore_Changed();
// The file's bytes for the current table, and reading them back (false: the table is left as it was).
std::string Highscore_Encode();
bool Highscore_Decode(const uint8_t* data, size_t size);
bool Highscore_ReadFile(const char* name);
bool Highscore_WriteFile(const char* name);
// What the show builtins call to show the table: nothing on this platform (they only keep their settings).
void Highscore_Show();
void Highscore_Load();
void Highscore_SaveIfChanged();

// Text output of draw_highscore: the text subsystem's unless a test installs its own (null members restore it).
struct HighscoreTextHooks {
    void (*draw)(float x, float y, const char* text) = nullptr;
    float (*width)(const char* text) = nullptr;
};
void Highscore_SetTextHooks(const HighscoreTextHooks& hooks);
void Highscore_Draw(int x1, int y1, int x2, int y2);

// Registers the highscore builtins.
void Highscore_RegisterBuiltins();
