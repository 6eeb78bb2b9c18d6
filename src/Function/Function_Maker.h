// The engine maker's builtin family: achievements, leaderboards and cloud storage (kept offline here, with the
// pending-post cache), hashes, encodings and URLs, operating-system and device information, the GUI layer's
// size, touch-device mice, virtual keys, the application surface, the player builtins, and the stubs of
// services other platforms have. Also the family's hooks that the frame step, shut-down and the asynchronous
// pass call.
#pragma once
#include <cstdint>
#include <string>

struct QNValue;
struct HTTP_REQ_CONTEXT;

// ---- registration and hooks ----------------------------------------------------------------------------------
// Creates the family's locks, loads the achievement cache and registers every builtin of the family.
void MakerFunctions_Register();
// The Windows 8 and push-notification stubs (registered by their own operations).
void Win8Functions_Register();
void InitPushFunctions();
// Once per frame, right after input is read: the achievement worker, then the pause signal.
void MakerFunctions_Step();
// At shut-down: writes the achievement cache (and lets go of it).
void MakerFunctions_Shutdown();
// The named constants of the family (added when the constant table is made).
void MakerConstants_Add();
// Installs the family's getters of os_version, browser_width and browser_height.
void MakerVariables_Register();

// Where the family's console lines go (tests capture them); null restores the main console.
typedef void (*TMakerConsole)(const char* text);
TMakerConsole Maker_SetConsole(TMakerConsole console);

// ---- achievement cache ---------------------------------------------------------------------------------------
struct AchievementEntry {
    AchievementEntry* next;
    AchievementEntry* previous;
    int32_t kind;       // 1, 2 or 3
    uint8_t value[4];   // 32 bits for kind 1, a 32-bit float for kinds 2 and 3
    std::string name;
};
enum AchievementWorkerState { ACH_IDLE = 0, ACH_POSTING = 1, ACH_POSTED = 2, ACH_FAILED = 3, ACH_WAITING = 4 };
constexpr int kAchievementCacheMax = 2049;

void Achievements_SetAvailable(bool on);
bool Achievements_Available();
void AchievementCache_Load();
void AchievementCache_Save();
bool AchievementCache_Add(int32_t kind, const char* name, const uint8_t value[4]);
void AchievementCache_Remove(AchievementEntry* entry);
void AchievementCache_Clear();
int AchievementCache_Count();
AchievementEntry* AchievementCache_Head();
void AchievementCache_Step();
// The worker's state and wait counter; the platform layer reports a post's outcome by moving the state from
// posting to posted or failed.
int AchievementCache_State();
void AchievementCache_SetState(int state);
int AchievementCache_WaitCounter();
// The platform's post hook (nothing on this platform); tests install one to watch the worker.
typedef void (*TAchievementPost)(int32_t kind, const char* name, const uint8_t value[4]);
void AchievementCache_SetPostHook(TAchievementPost hook);
// The result callback of a finished cloud request: builds the event map (id, status, texts) and returns 67.
int Cloud_Completion(HTTP_REQ_CONTEXT* req, void* userData, int* mapId);

// ---- OS pause signal -----------------------------------------------------------------------------------------
// The main window was deactivated in favour of no window of the program.
void OSPause_Signal();
void OSPause_Step();
bool OSPause_IsPaused();
void OSPause_Reset();

// ---- display and player --------------------------------------------------------------------------------------
// The script-call queue (a ds_queue of script index, argument count and arguments; -1 none) and its pass.
void ScriptCallQueue_SetQueue(int queueId);
int ScriptCallQueue_GetQueue();
void ScriptCallQueue_Process();
// The launch argument text of a "kxplayer:" start (empty when none).
std::string Player_LaunchArgs();
// What the player builtins and the release switch ask of the program: whether this is the first pass of its
// restart loop, the game file of this pass, the launch arguments of a "kxplayer:" start (null when none), a game
// change for the end of the frame, and the release mode. The program installs it at start-up
// (Runner_InstallProgramHooks, Runner/Runner_Main.cpp).
struct MakerProgram {
    const bool* firstPass = nullptr;
    const std::string* gameFile = nullptr;
    char* const* playerArgs = nullptr;
    void (*requestGameChange)(const char* game, const char* saveFolder, const char* returnGame) = nullptr;
    void (*setReleaseMode)(bool release) = nullptr;
};
extern MakerProgram g_MakerProgram;
