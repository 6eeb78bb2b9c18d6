// Services of the program's entry: the folder of the game file, the save-area prefix, the start-up move of
// '@'-named files, the splash, the message pump of the main thread and the fatal handlers of headless mode.
#include "Code/VM_Error.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Support/LoadSave.h"
#include "Base/Base_Console.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Subsystems.h"
#include "Runner/Runner_Main.h"
#include "IO/IO_Main.h"
#include "IO/IO_MainWindow.h"
#include "os/OS_Files.h"
#include "os/OS_System.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

bool Subsystem_SDLVideoActive();
std::string GetSavePrePendOverride(bool* set);

namespace {
bool g_quitPosted = false;
bool g_quitSignalReported = false;
} // namespace

void Runner_InstallQuitSignals() { Platform_System::InstallQuitSignals(); }

bool Runner_QuitSignalled() { return Platform_System::QuitSignal() != 0; }

void Runner_WatchEndAfterFatal() {
    char text[160];
    std::snprintf(text, sizeof text, "The game did not end within %g seconds of its fatal error: the program ends here.\n",
                  kEndAfterFatalSeconds);
    Platform_System::ArmEndWatch(kEndAfterFatalSeconds, 1, text);
}

void Runner_EndWatched() { Platform_System::DisarmEndWatch(); }

std::string GetProgramDirectory() {
    const std::string& path = g_GameFilePath;
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) slash = path.find_last_of('\\');
    if (slash == std::string::npos) return path + "/";
    return path.substr(0, slash) + "/";
}

std::string GetSavePrePend() {
    bool overridden = false;
    std::string o = GetSavePrePendOverride(&overridden);
    if (overridden && !o.empty()) return o.back() == '/' ? o : o + "/";
    const char* project = Subsystem::Loader_ProjectName();
    if (!project || !*project) return std::string();
    return LoadSave_GetSaveRoot(); // logged by the file layer when it is first worked out
}

void MoveAtNamedFile(const char* name) {
    if (!name || !std::strchr(name, '@')) return;
    char buf[2048];
    std::snprintf(buf, sizeof buf, "%s", name);
    for (char* p = buf; *p; ++p)
        if (*p == '@') *p = '/';
    // The folders on the way are made by the move. A file whose new place is taken, or would lie outside the
    // working folder ("..", a leading '@') or have no name (a trailing '@'), stays where it is: nothing is replaced.
    size_t n = std::strlen(buf);
    if (n == 0 || buf[0] == '/' || buf[n - 1] == '/') return;
    Platform_Files::RenameUnder(".", name, buf);
}

void MoveAtNamedFiles() {
    std::vector<Platform_Files::DirEntry> entries;
    if (!Platform_Files::ListDirectory(".", entries)) return;
    for (const auto& e : entries) {
        // Hidden files (a leading dot), folders, links and anything but writable regular files stay where they are.
        const char* name = e.name.c_str();
        if (name[0] == '.' || !std::strchr(name, '@')) continue;
        if (!Platform_Files::IsRegularFile(name) || Platform_Files::IsSymbolicLink(name) ||
            !Platform_Files::IsWritable(name))
            continue;
        MoveAtNamedFile(name);
    }
}

namespace {
// The file layer's lines go through the runner's consoles (so "-headless" keeps them off standard output and
// "-debugoutput" collects them); the save-area prefix is a start-up trace of the debug console.
void FileLayerLine(const char* text) {
    if (std::strncmp(text, "SavePrePend = ", 14) == 0) g_DebugConsole.Output("%s", text);
    else g_MainConsole.Output("%s", text);
}
} // namespace

void Runner_InitCommon() {
    std::memset(g_InputBlockWritten, 0, sizeof g_InputBlockWritten);
    LoadSave_SetConsoleSink(FileLayerLine);
}

void ShowSplash() {
    if (g_Switches.headless || !Subsystem::Splash_Exists()) return;
    bool interpolation = Subsystem::GR_Texture_GetInterpolation();
    Subsystem::GR_Texture_SetInterpolation(true);
    for (int i = 0; i < 5; ++i) {
        Subsystem::Start_Frame();
        Subsystem::GR_Draw_Clear(0xFF000000u);
        Subsystem::Splash_DrawFrame(i);
        Subsystem::End_Frame(true);
        ProcessMessages();
    }
    Subsystem::GR_Texture_SetInterpolation(interpolation);
    Subsystem::Splash_DrawFrame(-1);
}

void ProcessMessages() {
    if (!Runner_IsMainThread()) return;
    if (int signal = Platform_System::QuitSignal()) {
        // A termination signal ends the run like a closed window; the flag stays set, so nothing restarts.
        if (!g_quitSignalReported) {
            g_quitSignalReported = true;
            g_MainConsole.Output("Signal %d received: ending the game.\n", signal);
        }
        RunningFlag = 0;
        g_QuitFlag = true;
        IO_SetQuitRequested(true);
        return;
    }
    if (g_quitPosted) {
        g_quitPosted = false;
        RunningFlag = 0;
        g_QuitFlag = true;
        IO_SetQuitRequested(true);
        return;
    }
    if (!Subsystem_SDLVideoActive()) return;
    // The main window's message handling turns the events into input; a closed window asks the game to end.
    Platform_ProcessMessages();
    if (Platform_TakeQuit() && !Run_TakeCloseButton()) {
        RunningFlag = 0;
        g_QuitFlag = true;
        IO_SetQuitRequested(true);
    }
}

void Main_PostQuit() { g_quitPosted = true; }
void Main_ClearPostedQuit() { g_quitPosted = false; }

namespace {
void HeadlessCrash(int sig) {
    std::printf("\nException detected during headless!\nKXL stack frame is!\n");
    int guard = 0;
    for (StackTraceFrame* f = g_pStackTraceHead; f && guard < 1000; f = f->previous, ++guard)
        std::printf("%s\n", f->name ? f->name : "");
    std::printf("Failing function is\n");
    if (g_pStackTraceHead && g_pStackTraceHead->name) std::printf("%s\n", g_pStackTraceHead->name);
    std::printf("Exception happened code=%08x address=%p\n", (unsigned)sig, (void*)nullptr);
    std::fflush(stdout);
    std::_Exit(1);
}
} // namespace

void Runner_InstallHeadlessHandlers() {
    Platform_System::InstallCrashHandler(HeadlessCrash);
}
