// The program: its entry with the restart loop, the command line and its switches, the fixed order of module
// initialisation, the start-up steps, the preparation of the loaded game, the registration of every builtin
// family and the fixed shut-down order; and the services of the entry (folders, save-area prefix, '@'-named
// files, splash, message pump, fatal handlers of headless mode).
#pragma once
#include <cstdint>
#include <string>

// The program's entry: argv is joined into one command line (arguments with spaces or quotes quoted) and run
// through the restart loop. Returns the process exit code.
int Runner_Main(int argc, char** argv);

// ---- command line ---------------------------------------------------------------------------------------------
constexpr int kCommandTokenSlots = 100;
struct CommandTokens {
    char* tokens[kCommandTokenSlots] = {};
    int count = 0;
    char* exitGame = nullptr;    // "-exit"
    char* dirFolder = nullptr;   // "-dir"
    char* playerArgs = nullptr;  // "kxplayer:" URL
};
extern CommandTokens g_CommandTokens;
// Reads one token from pos into the table; returns the position after it (null at the end of the text).
const char* CommandLine_NextToken(const char* pos);
void CommandLine_Parse(const char* commandLine);
void CommandLine_Free();
// The game file path set by "-game" or found beside the program (UTF-8, absolute after start-up).
extern std::string g_GameFilePath;

// ---- the run ------------------------------------------------------------------------------------------------
// Installs the hooks through which the modules below reach the program (the player builtins, the debugger's pause
// loop, the run's exit code, quit and message pump); part of Subsystem::InstallModuleHooks.
void Runner_InstallProgramHooks();
bool Modules_Init();
void Startup_Run();
bool PrepareGame();
void Builtins_RegisterAll();
// The start-up step the loader runs when it meets the game header: its console line, then Builtins_RegisterAll.
void Startup_GetResolution();
void Shutdown_Modules();
void Runner_StopServices();
void Restart_Prepare();
void Run_SetReleaseMode(bool release);
extern bool g_RestartRequested;
extern bool g_FirstPass;
extern bool g_ReleaseMode;
extern bool g_QuitFlag;
// The process exit code Runner_Main returns (1 once a pass could not run its game).
extern int g_ExitCode;
// A game change recorded by qng_player_run: new game, new save folder, and the game to return to.
void Runner_RequestGameChange(const char* game, const char* saveFolder, const char* returnGame);
// The whole command line of the current pass.
const char* Runner_CommandLine();
// True on the main thread.
bool Runner_IsMainThread();
// The start time of the game (seconds since 1970).
extern int64_t g_GameStartTime;

// ---- services -------------------------------------------------------------------------------------------------
std::string GetProgramDirectory(); // folder of the game file, ending in '/'
std::string GetSavePrePend();      // save-area prefix, empty until the project name is known
void MoveAtNamedFiles();
void MoveAtNamedFile(const char* name);
void Runner_InitCommon();
void ShowSplash();
void ProcessMessages();
void Main_PostQuit();
// Forgets a quit posted but not yet pumped (a new pass of the restart loop starts without one).
void Main_ClearPostedQuit();
// Termination signals (SIGTERM, SIGINT, SIGHUP) end the run at the next message pump, in every mode; a second
// one, or the end of a grace period after the first, ends the process at once.
void Runner_InstallQuitSignals();
bool Runner_QuitSignalled();
// Once a fatal error has ended the game, the run has kEndAfterFatalSeconds to come to the end of its shutdown;
// past that (the code that was running when the error came never returns) the process ends with exit code 1.
constexpr double kEndAfterFatalSeconds = 5;
void Runner_WatchEndAfterFatal();
void Runner_EndWatched();
// Installs the fatal handlers of headless mode (crash signals print the script call stack and exit with 1).
void Runner_InstallHeadlessHandlers();

// The input block the message pump writes and its copy that a frame reads.
constexpr int kInputBlockSize = 2560;
extern uint8_t g_InputBlockWritten[kInputBlockSize];
extern uint8_t g_InputBlockRead[kInputBlockSize];
