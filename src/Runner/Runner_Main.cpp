// The program's entry: the restart loop around one whole run of a game, the command line and its switches, the
// module initialisation, the start-up steps, the preparation of the game, the registration of the builtin
// families and the shut-down.
#include "Runner/Runner_Main.h"
#include "IO/IO_Main.h"
#include "Base/Base_Console.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/PNG_Main.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Code/VM_Error.h"
#include "Debug/Debug_Remote.h"
#include "Support/LoadSave.h"
#include "Code/Code_Object.h"
#include "Code/Code_VariableAccess.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Run/Run_Program.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Subsystems.h"
#include "Store/Store_Backend.h"
#include "Extension/Extension_Main.h"
#include "Runner/Runner_Load.h"
#include "Sprite/Sprite_Main.h"
#include "Function/Function_File.h"
#include "Function/Function_Maker.h"
#include "Function/Function_Motion.h"
#include "Support/Support_Async.h"
#include "Support/Support_Various.h"
#include "Support/Support_File.h"
#include "Variable/Variable_BuiltIn.h"
#include "os/OS_Files.h"
#include "os/OS_Memory.h"
#include "os/OS_System.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>


CommandTokens g_CommandTokens;
std::string g_GameFilePath;
bool g_RestartRequested = false;
bool g_FirstPass = true;
bool g_ReleaseMode = true;
bool g_QuitFlag = false;
int64_t g_GameStartTime = 0;
int g_ExitCode = 0;
uint8_t g_InputBlockWritten[kInputBlockSize];
uint8_t g_InputBlockRead[kInputBlockSize];

void Runner_InstallProgramHooks() {
    // The player builtins and the release switch reach the program through this.
    g_MakerProgram = {&g_FirstPass, &g_GameFilePath, &g_CommandTokens.playerArgs, Runner_RequestGameChange,
                      Run_SetReleaseMode};
    // The debugger's pause loop pumps the window messages and ends when the program quits.
    g_DebugRunHooks.quit = &g_QuitFlag;
    g_DebugRunHooks.processMessages = ProcessMessages;
    // The run sets the exit code, posts a quit, pumps the window messages and reaches the modules above it through
    // these.
    g_RunProgramHooks.exitCode = &g_ExitCode;
    g_RunProgramHooks.postQuit = Main_PostQuit;
    g_RunProgramHooks.processMessages = ProcessMessages;
    g_RunProgramHooks.gameFilePath = &g_GameFilePath;
    g_RunProgramHooks.extrasTick = MakerFunctions_Step;
    g_RunProgramHooks.pendingCallbacks = ScriptCallQueue_Process;
    g_RunProgramHooks.storePump = Store::Pump;
    g_RunProgramHooks.extensionsInit = Extension_RunInitFunctions;
    g_RunProgramHooks.extensionsFinal = Extension_RunFinalFunctions;
    // The memory manager's lines (its report, a reallocation it cannot answer) and the warnings of the graphics and
    // drawing families are main-console lines: they reach the debugger and the "-debugoutput" file, and stay off
    // standard output in headless mode.
    MemoryManager::SetConsoleOutput([](const char* text) { g_MainConsole.Output("%s", text); });
    GR_SetConsole([](const char* text) { g_MainConsole.Output("%s", text); });
}

namespace {
constexpr size_t kStartBlocksAhead = size_t{12} << 20;
std::string g_commandLine;
std::thread::id g_mainThread;
bool g_mainThreadKnown = false;

// A pending game change (qng_player_run).
bool g_changePending = false;
std::string g_changeGame, g_changeSaveFolder, g_changeReturnGame;
std::string g_savePrefixOverride;
bool g_savePrefixOverridden = false;

char* DupToken(const char* s, size_t n) {
    char* p = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(p, s, n);
    p[n] = 0;
    return p;
}

void FreeSlot(char*& s) {
    MemoryManager::Free(s);
    s = nullptr;
}

std::string JoinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += ' ';
        const char* a = argv[i] ? argv[i] : "";
        bool quote = !*a || std::strpbrk(a, " \t\r\n") != nullptr;
        if (quote) line += '"';
        for (const char* p = a; *p; ++p)
            if (*p != '"') line += *p; // a quote inside an argument cannot be expressed; it is dropped
        if (quote) line += '"';
    }
    return line;
}

bool FileReadable(const std::string& path) { return Platform_Files::IsReadable(path.c_str()); }

std::string Absolute(const std::string& path) {
    if (path.empty()) return path;
    std::string real = Platform_System::RealPath(path);
    if (!real.empty()) return real;
    if (path[0] == '/') return path;
    return Platform_Files::CurrentDirectory() + "/" + path;
}

std::string ProgramFolder() {
    std::string p = Platform_System::ExecutablePath();
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}
} // namespace

const char* Runner_CommandLine() { return g_commandLine.c_str(); }

bool Runner_IsMainThread() { return !g_mainThreadKnown || std::this_thread::get_id() == g_mainThread; }

// ---------------------------------------------------------------------------------------------------------
// Command line

const char* CommandLine_NextToken(const char* pos) {
    if (!pos) return nullptr;
    while (*pos && (unsigned char)*pos < '!') ++pos;
    if (!*pos) return nullptr;
    char token[4096];
    size_t n = 0;
    bool quoted = false;
    while (*pos && (quoted || (unsigned char)*pos >= '!')) {
        if (*pos == '"') quoted = !quoted;
        else if (n < sizeof token - 1) token[n++] = *pos;
        ++pos;
    }
    if (g_CommandTokens.count < kCommandTokenSlots)
        g_CommandTokens.tokens[g_CommandTokens.count++] = DupToken(token, n);
    return pos;
}

void CommandLine_Free() {
    for (int i = 0; i < g_CommandTokens.count; ++i) FreeSlot(g_CommandTokens.tokens[i]);
    g_CommandTokens.count = 0;
}

void CommandLine_Parse(const char* commandLine) {
    CommandLine_Free();
    RunnerSwitches fresh;
    fresh.sleepMargin = g_Switches.sleepMargin;
    g_Switches = fresh;
    const char* pos = commandLine;
    while ((pos = CommandLine_NextToken(pos))) {}
    CommandTokens& t = g_CommandTokens;
    FileFunctions_SetParameters(t.count, t.tokens);
    auto arg = [&](int& i) -> const char* { return i + 1 < t.count ? t.tokens[++i] : ""; };
    for (int i = 0; i < t.count; ++i) {
        const char* s = t.tokens[i];
        if (!std::strcmp(s, "-debug")) {
            if (g_GameFilePath.empty()) {
                g_Switches.debug = true;
                g_Switches.debugOutputFlags = 2;
            }
        } else if (!std::strcmp(s, "-trace")) g_Switches.trace = true;
        else if (!std::strcmp(s, "-vmtrace")) g_Switches.vmtrace = g_VMTraceEnabled = true;
        else if (!std::strcmp(s, "-ext")) g_Switches.ext = true;
        else if (!std::strcmp(s, "-noerrors")) g_Switches.noErrors = true;
        else if (!std::strcmp(s, "-oldexec")) g_Switches.oldExec = true;
        else if (!std::strcmp(s, "-noaudio")) g_Switches.noAudio = true;
        else if (!std::strcmp(s, "-inawindow")) g_Switches.inAWindow = true;
        else if (!std::strcmp(s, "-game")) g_GameFilePath = arg(i);
        else if (!std::strcmp(s, "-exit")) {
            const char* a = arg(i);
            FreeSlot(t.exitGame);
            t.exitGame = DupToken(a, std::strlen(a));
        } else if (!std::strcmp(s, "-dir")) {
            const char* a = arg(i);
            FreeSlot(t.dirFolder);
            t.dirFolder = DupToken(a, std::strlen(a));
        }
        else if (!std::strcmp(s, "-record")) g_Switches.recordFile = arg(i);
        else if (!std::strcmp(s, "-playback")) g_Switches.playbackFile = arg(i);
        else if (!std::strcmp(s, "-steam")) g_Switches.steam = true;
        else if (!std::strcmp(s, "-software")) g_Switches.software = true;
        else if (!std::strcmp(s, "-intel")) g_Switches.intel = true;
        else if (!std::strcmp(s, "-audiodebug")) g_Switches.debugOutputFlags |= 0x10;
        else if (!std::strcmp(s, "-networkdebug")) g_Switches.networkDebug = true;
        else if (!std::strcmp(s, "-vanillaGFX")) g_Switches.vanillaGFX = true;
        else if (!std::strcmp(s, "-output")) g_Switches.outputFile = arg(i);
        else if (!std::strcmp(s, "-debugoutput")) g_Switches.debugOutputFile = arg(i);
        else if (!std::strcmp(s, "-headless")) g_Switches.headless = true;
        else if (!std::strcmp(s, "-profiledump")) {
            g_Switches.profileDumpFile = arg(i);
            g_Switches.profileDumpFrames = std::atoi(arg(i));
        } else if (!std::strcmp(s, "-debugger")) {
            g_Switches.debuggerPort = std::atoi(arg(i));
        } else if (!std::strcmp(s, "-debuggerwait")) {
            g_Switches.debuggerWait = true;
        } else if (!std::strcmp(s, "-sleepmargin")) {
            g_Switches.sleepMargin = std::atoi(arg(i));
            g_SleepMargin = g_Switches.sleepMargin;
            g_Switches.sleepMarginFromCommandLine = true;
        } else if (!std::strcmp(s, "-multivb")) g_Switches.multiVB = true;
        else if (!std::strcmp(s, "-novb")) g_Switches.noVB = true;
        else if (!std::strcmp(s, "-compresstextures")) g_Switches.compressTextures = true;
        else if (!std::strcmp(s, "-manualvsync")) g_Switches.manualVSync = true;
        else if (!std::strcmp(s, "-nodirectinput")) g_Switches.noDirectInput = true;
        else if (!std::strncmp(s, "kxplayer:", 9)) {
            const char* url = s + (std::strncmp(s, "kxplayer://", 11) == 0 ? 11 : 9);
            size_t n = std::strlen(url);
            if (n && url[n - 1] == '/') --n;
            FreeSlot(t.playerArgs);
            t.playerArgs = DupToken(url, n);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The restart loop

int Runner_Main(int argc, char** argv) {
    g_mainThread = std::this_thread::get_id();
    g_mainThreadKnown = true;
    // The first images of a start (the window's back buffer and the texture pages) come in large blocks: their
    // memory is backed on another thread while the libraries, the window and the data file are readied here. Only
    // those: what is backed ahead and not used counts in the program's peak memory until it is given back, and a
    // picture the game opens made no measurable difference to the start's time.
    Platform_Memory::BackLargeBlocksAhead(kStartBlocksAhead);
    GR_PNG_DecodeArgumentAhead(argc, argv);
    g_commandLine = JoinArguments(argc, argv);
    Runner_InstallQuitSignals();
    g_RunProgramHooks.fatalEnding = Runner_WatchEndAfterFatal;
    MoveAtNamedFiles();
    g_FirstPass = true;
    for (;;) {
        g_ExitCode = 0;
        g_RestartRequested = false;
        g_QuitFlag = false;
        IO_SetQuitRequested(false);
        Main_ClearPostedQuit();
        RunningFlag = 0;
        std::string beside = ProgramFolder() + "/data.win";
        g_GameFilePath = FileReadable(beside) ? beside : std::string();
        CommandLine_Parse(g_commandLine.c_str());
        Console_Configure(g_Switches.outputFile.c_str(), g_Switches.debugOutputFile.c_str(), g_Switches.headless);
        Platform_System::SetHeadless(g_Switches.headless);
        if (g_Switches.headless) Runner_InstallHeadlessHandlers();
        if (!g_GameFilePath.empty()) g_GameFilePath = Absolute(g_GameFilePath);
        if (!Modules_Init()) break;
        Startup_Run();
        bool backedAheadGiven = false;
        while (RunningFlag == 1) {
            std::memcpy(g_InputBlockRead, g_InputBlockWritten, sizeof g_InputBlockRead);
            Run_Frame(); // pumps the window messages before its step
            if (!backedAheadGiven) {
                // The start's images are made: what it backed ahead and did not use, and what it freed (an image
                // opened from the command line leaves its decoded pixels and texture), go back to the system.
                Platform_Memory::GiveBackKept();
                GR_PNG_DropDecodedArgument(); // not opened by the first frame
                backedAheadGiven = true;
            }
        }
        if (RunningFlag == 0 && Run_CurrentRoom) Run_EndGame();
        Runner_StopServices();
        Shutdown_Modules();
        Restart_Prepare();
        Run_Free();
        // The run after a fatal error has ended in order: a return game starts unwatched.
        Runner_EndWatched();
        g_FirstPass = false;
        if (!g_RestartRequested || Runner_QuitSignalled()) break;
    }
    CommandLine_Free();
    GR_PNG_DropDecodedArgument();
    MemoryManager::SetConsoleOutput(nullptr); // the consoles end with the program
    GR_SetConsole(nullptr);
    std::fflush(stdout);
    return g_ExitCode;
}

bool Modules_Init() {
    Subsystem::InstallModuleHooks();
    Subsystem::GR_EmbeddedTextures_Register();
    Subsystem::Timer_Init();
    Subsystem::CRC32_InitTable();
    Runner_InitCommon();
    Subsystem::File_InitTempDirectory();
    Subsystem::GR_Draw_Init();
    Subsystem::Code_Constant_Init();
    Subsystem::Window_InitState();
    Subsystem::RoomDraw_InitState();
    Subsystem::Particle_Init();
    Subsystem::Run_Init();
    Subsystem::Sound_PlatformInit();
    Subsystem::InitBuiltinVariables();
    Subsystem::Path_ResetState();
    Subsystem::HighScore_Init();
    PendingArray_Clear(&ChangedObjectArray);
    PendingArray_Clear(&DepthChangeArray);
    Subsystem::Camera_RegisterBuiltins();
    Error_Install();
    Async_SetEventRunner(PerformAsyncEvent);
    ProcessMessages();
    return true;
}

void Startup_Run() {
    g_DebugConsole.Output("Create Error Form\n");
    Subsystem::ErrorForm_Create();
    g_DebugConsole.Output("\n***************************************\n*     Quon Games Runner v%d.%d(%d)[r%d]    *\n"
                          "***************************************\t \n",
                          1, 0, 999, 32908);
    Support_InitThreadMarker();
    Subsystem::Loader_SetGameFile(g_GameFilePath.c_str());
    if (!Subsystem::Loader_LoadGame()) {
        // The loader has said why. Nothing of the game runs: the run shuts down in order and the process ends
        // with exit code 1 (or the game that started this one takes over again).
        if (ReturnGamePending) {
            Run_RequestGameEnd();
            return;
        }
        std::fflush(stdout);
        g_ExitCode = 1;
        return;
    }
    g_GameStartTime = Platform_System::EpochSecondsNow();
    if (!g_GameFilePath.empty()) {
        // Files the game reads come from its own folder, which is also where it starts.
        std::string dir = GetProgramDirectory();
        LoadSave_SetProgramDirectory(dir.c_str());
        LoadSave_SetWorkingDirectory(dir.c_str());
        const std::string rule(73, '#');
        g_MainConsole.Output("%s\n", rule.c_str());
        g_MainConsole.Output("####!!!!$$$$$$ pwd - %s\n", dir.c_str());
        g_MainConsole.Output("%s\n", rule.c_str());
    }
    // "Get Resolution" (the header pre-scan with the registration of every builtin family) ran inside the load,
    // through Startup_GetResolution.
    if (!Subsystem::Loader_PreScan()) {
        g_ExitCode = 1;
        return;
    }
    // The folders scripts read as game_save_id, working_directory and program_directory (temp_directory reads the
    // file module's own, kept at start-up), and the project name (game_project_name) that names the save-area folder.
    Subsystem::Loader_SetHeaderVariables();
    g_RunVars.saveId = LoadSave_GetSaveRoot();
    g_RunVars.projectName = LoadSave_GetProjectName();
    g_RunVars.workingDirectory = LoadSave_GetWorkingDirectory() ? LoadSave_GetWorkingDirectory() : "";
    // program_directory is the folder of the program file itself, without a trailing separator (the game file may lie
    // elsewhere: that folder is working_directory's).
    g_RunVars.programDirectory = ProgramFolder();
    g_DebuggerDisabled = Subsystem::Loader_DebuggerDisabled();
    g_DebugConsole.Output("Create Window\n");
    Subsystem::Window_Create(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight());
    g_DebugConsole.Output("Init Graphics\n");
    const Subsystem::GraphicsSwitches device{g_Switches.software, g_Switches.intel, g_Switches.vanillaGFX,
                                             g_Switches.compressTextures};
    if (!Subsystem::Graphics_Start(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight(), device)) {
        // Nothing of the game runs: the run shuts down and the process says so in its exit code.
        g_ErrorConsole.Output("Failed to start the graphics device.\n");
        g_ExitCode = 1;
        return;
    }
    // The data file's texture pages become textures as they are read, now that the device exists.
    Runner_SetTextureMaker(Sprite_MakeDataTexture);
    // The sound card's outputs are listed meanwhile: the sounds' preparation opens one.
    Subsystem::Sound_ListOutputsAhead();
    g_DebugConsole.Output("IO Init\n");
    Subsystem::IO_Init();
    g_DebugConsole.Output("Process Messages\n");
    ProcessMessages();
    g_DebugConsole.Output("Splash!\n");
    ShowSplash();
    g_DebugConsole.Output("Start Frame\n");
    Subsystem::Start_Frame();
    g_DebugConsole.Output("Part Create Textures\n");
    Subsystem::Particle_CreateTextures();
    g_DebugConsole.Output("Debug Init Remote Interface\n");
    Subsystem::Debug_InitRemoteInterface();
    g_DebugConsole.Output("VM Init\n");
    Subsystem::VM_Init();
    g_DebugConsole.Output("Create Score Form\n");
    Subsystem::ScoreForm_Create();
    g_DebugConsole.Output("Create Load Form\n");
    g_DebugConsole.Output("Do The Work\n");
    if (!PrepareGame()) g_ExitCode = 1;
}

bool PrepareGame() {
    std::srand(2101988);
    g_DebugConsole.Output("LoadGameData()\n");
    if (!Subsystem::Loader_ReadChunks()) {
        g_MainConsole.Output("Failed to load the game\n");
        return false;
    }
    // The global-variable flags of interpreted code, all clear; saved with games and replaced by a load.
    Variable_InitGlobalFlags();
    g_DebugConsole.Output("PrepareGame()\n");
    if (!Subsystem::Loader_Prepare()) return false;
    g_DebugConsole.Output("Run_Start\n");
    Run_Start();
    return true;
}

void Startup_GetResolution() {
    g_DebugConsole.Output("Get Resolution\n");
    // The header names the project, and so the save area, before any builtin family looks there.
    const char* project = Subsystem::Loader_ProjectName();
    LoadSave_SetRoamingSaveArea(Subsystem::Loader_RoamingSaveArea());
    if (project && *project) LoadSave_SetProjectName(project);
    Builtins_RegisterAll();
}

void Builtins_RegisterAll() {
    struct Family {
        const char* line;
        void (*f)();
    };
    static const Family kFamilies[] = {
        {"HighScore..", Subsystem::HighScore_RegisterBuiltins},
        {"Game..", MotionInstance_Register},
        {"Math..", Subsystem::Function_Math_Register},
        {"Graphic..", Subsystem::Function_Graphics_Register},
        {"Action..", Subsystem::Action_RegisterBuiltins},
        {"File..", Subsystem::File_RegisterBuiltins},
        {"Resource..", Subsystem::Resource_RegisterBuiltins},
        {"Interaction..", Subsystem::Function_Interaction_Register},
        {"3D..", Subsystem::Draw3D_RegisterBuiltins},
        {"Particle..", Subsystem::Particle_RegisterBuiltins},
        {"Misc..", Subsystem::Function_Misc_Register},
        {"DS..", Subsystem::Function_Data_Structures_Register},
        {"Sound..", Subsystem::Audio_RegisterBuiltins},
        {"Physics..", Subsystem::Physics_RegisterBuiltins},
        {"Gamepad..", Subsystem::Gamepad_RegisterBuiltins},
        {"Buffers..", [] { Subsystem::Buffer_RegisterBuiltins(); Subsystem::VertexBuffer_RegisterBuiltins(); }},
        {"Networking..", Subsystem::Network_RegisterBuiltins},
        {"Shaders..",
         [] {
             Subsystem::Shader_RegisterBuiltins();
             Subsystem::VertexFormat_RegisterBuiltins();
             Subsystem::Steam_RegisterBuiltins();
             Subsystem::InitPushFunctions();
         }},
        {"Quon..",
         [] {
             Subsystem::QuonFunctions_Register();
             Subsystem::PlatformStubs_Register();
             Subsystem::Layer_RegisterBuiltins();
         }},
    };
    for (const Family& f : kFamilies) {
        g_DebugConsole.Output("%s", f.line);
        f.f();
    }
    g_DebugConsole.Output("Fini\n");
}

void Runner_StopServices() {
    Subsystem::IO_StopRecording();
    Subsystem::Async_EndAll();
    Subsystem::Sound_PlatformStop();
    Subsystem::Profiler_WriteDump();
}

void Shutdown_Modules() {
    Subsystem::Gesture_Shutdown();
    Run_FreeRunRooms();
    Subsystem::VM_FreeAllObjects();
    Subsystem::DataStructures_FreeAll();
    Subsystem::GC_ResetGenerations();
    Subsystem::Extras_Shutdown();
    Subsystem::Network_CloseAllSockets();
    Subsystem::Steam_Shutdown();
    Subsystem::HighScore_SaveIfChanged();
    Subsystem::Code_Constant_Free();
    Subsystem::Code_Function_Free();
    Subsystem::MotionGrid_FreeAll();
    Subsystem::Room_FreeAll();
    Subsystem::Instances_FreeAll();
    Run_FreeCarryList();
    Subsystem::GR_EmbeddedTextures_Free();
    Subsystem::Object_FreeAll();
    Subsystem::Particle_FreeAll();
    Subsystem::Sprite_Shutdown();
    Subsystem::VertexFormat_FreeAll();
    Subsystem::DebugOverlay_ReportFPS();
    Subsystem::Background_Shutdown();
    Subsystem::GR_Texture_FreeAll();
    Subsystem::Script_Free();
    Subsystem::ClearBuiltinVariables();
    Subsystem::Font_Shutdown();
    Subsystem::Text_ResetState();
    Subsystem::File_CloseAll();
    Subsystem::File_Shutdown();
    Subsystem::TimeLine_Shutdown();
    Subsystem::FreeLoadedGame();
    Subsystem::Sound_Shutdown();
    Subsystem::Profiler_Release();
    Subsystem::GR_D3D_Shutdown();
    Subsystem::Window_Destroy();
    Subsystem::VM_ShutdownHook();
    Subsystem::Buffer_FreeAll();
    PendingArray_Clear(&ChangedObjectArray);
    PendingArray_Clear(&ActivationChangedArray);
    PendingArray_Clear(&DepthChangeArray);
    Run_RoomChangeRequest = -1;
    Error_ResetState();
}

void Runner_RequestGameChange(const char* game, const char* saveFolder, const char* returnGame) {
    g_changePending = true;
    g_changeGame = game ? game : "";
    g_changeSaveFolder = saveFolder ? saveFolder : "";
    g_changeReturnGame = returnGame ? returnGame : "";
    g_GameChangePending = true;
}

void Restart_Prepare() {
    char line[4096];
    if (g_changePending) {
        if (!g_changeReturnGame.empty()) {
            std::snprintf(line, sizeof line, "-game \"%s\" -exit \"%s\"", g_changeGame.c_str(), g_changeReturnGame.c_str());
            std::printf("%s\n", line);
            ReturnGamePending = true;
        } else {
            std::snprintf(line, sizeof line, "-game \"%s\"", g_changeGame.c_str());
        }
        g_commandLine = line;
        g_RestartRequested = true;
        g_changePending = false;
        g_savePrefixOverride = g_changeSaveFolder;
        g_savePrefixOverridden = true;
        g_changeGame.clear();
        g_changeSaveFolder.clear();
        g_changeReturnGame.clear();
    } else if (g_CommandTokens.exitGame && *g_CommandTokens.exitGame) {
        std::snprintf(line, sizeof line, "-game \"%s\"", g_CommandTokens.exitGame);
        g_commandLine = line;
        ReturnGamePending = false;
        g_RestartRequested = true;
        FreeSlot(g_CommandTokens.exitGame);
        g_savePrefixOverride.clear();
        g_savePrefixOverridden = true;
        // The next game's header names its own save area; one without a name gets none (not this game's).
        LoadSave_SetProjectName("");
        QuittingAfterFatal = false;
    }
    FreeSlot(g_CommandTokens.exitGame);
    FreeSlot(g_CommandTokens.dirFolder);
    FreeSlot(g_CommandTokens.playerArgs);
}

void Run_SetReleaseMode(bool release) {
    g_ReleaseMode = release;
    Subsystem::ReleaseModeChanged(release);
}

std::string GetSavePrePendOverride(bool* set) {
    *set = g_savePrefixOverridden;
    return g_savePrefixOverride;
}
