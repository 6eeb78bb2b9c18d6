// Services of the program's entry: the folder of the game file, the save-area prefix, the start-up move of
// '@'-named files, the splash, the message pump of the main thread and the fatal handlers of headless mode.
#include "Code/VM_Error.h"
#include "IO/LoadSave.h"
#include "Base/Base_Console.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Main.h"
#include "IO/IO_MainWindow.h"
#include <SDL.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

bool Subsystem_SDLVideoActive();
std::string GetSavePrePendOverride(bool* set);

namespace {
bool g_quitPosted = false;
// The signal that asked the program to end (0: none). Set by the handler, read by the message pump.
volatile sig_atomic_t g_quitSignal = 0;
bool g_quitSignalReported = false;

void OnQuitSignal(int sig) {
    if (g_quitSignal) {
        // A second request while the first is being served ends the process at once.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    g_quitSignal = sig;
}
} // namespace

void Runner_InstallQuitSignals() {
    // The window layer's library would turn these signals into window events, which are only read while a
    // window exists; the program handles them itself, in every mode.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool Runner_QuitSignalled() { return g_quitSignal != 0; }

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
    if (!name) return;
    char buf[2048];
    std::snprintf(buf, sizeof buf, "%s", name);
    bool any = false;
    for (char* p = buf; *p; ++p) {
        if (*p != '@') continue;
        *p = 0;
        mkdir(buf, 0755);
        *p = '/';
        any = true;
    }
    if (any) std::rename(name, buf);
}

void MoveAtNamedFiles() {
    DIR* d = opendir(".");
    if (!d) return;
    std::string names;
    while (dirent* e = readdir(d)) {
        // Hidden files (a leading dot), folders and anything but regular files stay where they are.
        if (e->d_name[0] == '.' || !std::strchr(e->d_name, '@')) continue;
        struct stat st;
        if (lstat(e->d_name, &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) continue;
        names += e->d_name;
        names += '\n';
    }
    closedir(d);
    size_t at = 0;
    while (at < names.size()) {
        size_t end = names.find('\n', at);
        MoveAtNamedFile(names.substr(at, end - at).c_str());
        at = end + 1;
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
    if (g_quitSignal) {
        // A termination signal ends the run like a closed window; the flag stays set, so nothing restarts.
        if (!g_quitSignalReported) {
            g_quitSignalReported = true;
            g_MainConsole.Output("Signal %d received: ending the game.\n", (int)g_quitSignal);
        }
        RunningFlag = 0;
        g_QuitFlag = true;
        return;
    }
    if (g_quitPosted) {
        g_quitPosted = false;
        RunningFlag = 0;
        g_QuitFlag = true;
        return;
    }
    if (!Subsystem_SDLVideoActive()) return;
    // The main window's message handling turns the events into input; a closed window asks the game to end.
    Platform_ProcessMessages();
    if (Platform_TakeQuit()) {
        RunningFlag = 0;
        g_QuitFlag = true;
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
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, HeadlessCrash);
}
