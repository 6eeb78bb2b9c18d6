// Saved games (format 851): game_save and game_save_buffer write the running game, game_load and
// game_load_buffer queue a saved one that the next frame step puts in its place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The whole running game as a saved game's bytes; none (with a console warning) when it holds arrays nested deeper
// than a load reads back, so that no save is written that could not be loaded.
std::vector<uint8_t> GameSave_Write();
// Replaces the running game with a saved one; false (with the reason, the game left as it was) for bytes that
// are not a whole saved game of this game.
bool GameSave_Load(const uint8_t* data, size_t size, std::string* why);
void GameSave_SaveToFile(const char* name);
void GameSave_SaveToBuffer(int32_t buffer);
// Queues a buffer's saved game from its position; false (with a console warning) when one cannot be queued.
bool GameSave_QueueLoad(int32_t buffer);
// Reads a save file (the save area first, then beside the program) and queues it.
void GameSave_LoadFile(const char* name);
// The save file name the room-change code -300 loads (null forgets it), and that load: GameSave_LoadFile with the
// recorded name, or with none (its null-name warning) when nothing was recorded.
void GameSave_RecordLoadFile(const char* name);
void GameSave_LoadRecordedFile();
// At the start of a frame step: the queued load, if any.
void GameSave_PerformQueuedLoad();
// Forgets a queued load (game end).
void GameSave_Reset();
