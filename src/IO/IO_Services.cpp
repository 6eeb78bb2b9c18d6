/*
 * Answers the runtime's questions about the machine and carries out small desktop jobs: a message
 * box, a file picker, opening URLs, the options read from an ini file, and facts such as language,
 * kernel release and displays. Most functions stand alone and pass the work to the layers under
 * os/. URLs take the longest path: the text is normalised, its scheme checked, and only then does
 * a replaceable launcher get it. At the end come the script handlers for device mouse buttons and
 * positions, which do nothing until Platform_RegisterMouseBuiltins has entered them in the
 * function table.
 */
#include "IO/IO_Services.h"
#include "Base/Base_Console.h"
#include "Base/Base_Common.h"
#include "IO/IniFile.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Textures.h"
#include "IO/IO_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Various.h"
#include "os/OS_Dialog.h"
#include "os/OS_Display.h"
#include "os/OS_Process.h"
#include "os/OS_System.h"
#include "os/OS_Window.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {
// The text goes through "%s", so a percent sign in it is printed and not taken as a format.
void Console(const char* text) { g_MainConsole.Output("%s", text); }

// The desktop's handler is started and left to run: its output is not read and it is reaped in the background
// when it ends (a browser it becomes may stay open for hours).
int DefaultLauncher(const std::string& url) {
    // The URL is an argument of its own in the list, apart from the program name. A pid of 0 or
    // less counts as a failed start; 0 is returned for success, which is what OpenURL tests for.
    int pid = Platform_Process::Spawn({"xdg-open", url}, nullptr);
    if (pid <= 0) return 1;
    Platform_Process::Detach(pid);
    return 0;
}
// Never null: OpenURL_SetLauncher puts DefaultLauncher in place of a null, so OpenURL calls it
// unchecked.
TUrlLauncher g_launcher = DefaultLauncher;

// The codes Platform_GetLanguage can answer with. Entries must be lower case, because they are
// compared exactly with a lower-cased locale.
const char* const kLanguages[] = {
    "af", "sq", "gsw", "am", "ar", "hy", "as", "az", "ba", "eu", "be", "bn", "br", "bg", "ku", "chr", "ca", "zh",
    "co", "hr", "cs", "da", "prs", "dv", "nl", "en", "et", "fo", "fil", "fi", "fr", "fy", "gl", "ka", "de", "el",
    "kl", "gu", "ha", "haw", "he", "hi", "hu", "is", "ig", "id", "iu", "ga", "xh", "zu", "it", "ja", "kn", "kk",
    "kh", "qut", "rw", "kok", "ko", "ky", "lo", "lv", "lt", "dsb", "lb", "mk", "ms", "ml", "mt", "mi", "arn", "mr",
    "moh", "mn", "ne", "no", "oc", "or", "ps", "pl", "pt", "ff", "pa", "quz", "ro", "rm", "ru", "sah", "smn", "sa",
    "nso", "tn", "si", "sk", "sl", "es", "sw", "sv", "syr", "tg", "tzm", "ta", "tt", "te", "th", "bo", "ti", "tr",
    "tk", "uk", "ur", "ug", "uz", "vi", "cy", "wo", "ii", "yo"};

} // namespace

// One is added to the box's answer, so an answer of 0 is returned as 1. Null text shows as an
// empty message.
int Platform_ShowMessage(const char* utf8) {
    GR_Window_LeaveFullscreen();
    return pwin::MessageBox(GR_Window_GetCaption(), utf8 ? utf8 : "", {"OK"}, 0, false) + 1;
}

// The caller fills the options with the values in force first: a key missing from the ini leaves
// its field as it was, and a value given on the command line wins over the ini.
void Platform_ReadWindowsOptions(const IniFile* ini, WindowsOptions* o) {
    if (!ini || !o) return;
    if (ini->FindKey("Windows", "CreateTexturesOnDemand"))
        o->createTexturesOnDemand = ini->ReadInt("Windows", "CreateTexturesOnDemand", 0) != 0;
    if (!o->vertexMethodFromCommandLine && ini->FindKey("Windows", "VertexBufferMethod")) {
        int m = ini->ReadInt("Windows", "VertexBufferMethod", 0);
        // A method outside 0 to 2 is ignored and the old one stays, unlike a negative sleep
        // margin, which is raised to 0.
        if (m >= 0 && m <= 2) o->vertexBufferMethod = m;
    }
    // Read only while the option is still off, so the ini can turn it on but cannot turn off what
    // is already on.
    if (!o->alternateSync && ini->FindKey("Windows", "AlternateSyncMethod"))
        o->alternateSync = ini->ReadInt("Windows", "AlternateSyncMethod", 0) != 0;
    if (!o->sleepMarginFromCommandLine && ini->FindKey("Windows", "SleepMargin")) {
        int v = ini->ReadInt("Windows", "SleepMargin", 10);
        o->sleepMargin = v < 0 ? 0 : v;
    }
}

void Platform_ApplyWindowsOptions(const IniFile* ini, bool vertexMethodFromCommandLine,
                                  bool sleepMarginFromCommandLine, bool manualVSync) {
    if (!ini) return;
    WindowsOptions o;
    o.createTexturesOnDemand = CreateTexturesOnDemand;
    o.vertexBufferMethod = GR_Batch_GetMethod();
    o.alternateSync = g_GR.alternateSync || manualVSync;
    o.sleepMargin = g_SleepMargin;
    o.vertexMethodFromCommandLine = vertexMethodFromCommandLine;
    o.sleepMarginFromCommandLine = sleepMarginFromCommandLine;
    Platform_ReadWindowsOptions(ini, &o);
    CreateTexturesOnDemand = o.createTexturesOnDemand;
    // The setter is called only on a real change; an ini without the key leaves the batch method
    // alone.
    if (o.vertexBufferMethod != GR_Batch_GetMethod()) GR_Batch_SetMethod(o.vertexBufferMethod);
    g_GR.alternateSync = o.alternateSync;
    g_SleepMargin = o.sleepMargin;
}

void Platform_OnGameDataLoaded(const void*, size_t) {}

// Returns an empty string when no file was chosen or no dialog tool exists; only the latter also
// prints a console line.
std::string Platform_PickGameFile() {
    pdlg::Request r;
    r.kind = pdlg::OPEN_FILE;
    r.filters = {{"All Files (*.*)", "*"}};
    pdlg::Result res = pdlg::Run(r);
    if (res.noTool) Console(pdlg::kNoDialogToolLine);
    return res.ok ? res.text : std::string();
}

std::string OpenURL_Normalise(const char* url) {
    std::string in = url ? url : "", out;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i] == '\\' ? '/' : in[i];
        if (c != '/') {
            out += c;
            continue;
        }
        size_t j = i;
        while (j < in.size() && (in[j] == '/' || in[j] == '\\')) ++j;
        // The size test of 5 means "file:" is all the output so far, so the three-slash case
        // applies only at the very start of the URL.
        bool afterColon = !out.empty() && out.back() == ':';
        // A file URL names an absolute path after its "//": its third slash stays.
        bool fileRoot = afterColon && out.size() == 5 && Text_StartsWithNoCase(out.c_str(), "file:") && j - i >= 3;
        out += fileRoot ? "///" : afterColon && j - i >= 2 ? "//" : "/";
        // Steps to the last slash of the run; the loop's own increment then lands on the first
        // character after it.
        i = j - 1;
    }
    return out;
}

TUrlLauncher OpenURL_SetLauncher(TUrlLauncher launcher) {
    TUrlLauncher old = g_launcher;
    g_launcher = launcher ? launcher : DefaultLauncher;
    return old;
}

// Compares a normalised, lower-cased copy, so "HTTP:\\Host" passes while "http:/host" does not.
bool OpenURL_IsOpened(const char* url) {
    std::string lower;
    for (char c : OpenURL_Normalise(url)) lower += (char)std::tolower((unsigned char)c);
    for (const char* scheme : {"http://", "https://", "mailto:", "file://"})
        if (lower.compare(0, std::strlen(scheme), scheme) == 0) return true;
    return false;
}

// Returns 0 when the launcher started and 1 otherwise. The launcher gets the normalised URL with
// its case kept, since paths may depend on it.
int OpenURL(const char* url) {
    std::string u = OpenURL_Normalise(url);
    if (!OpenURL_IsOpened(url)) {
        Console("OpenURL: only http, https, mailto and file URLs are opened.\n");
        Error_Report("Could not launch openUrl", false);
        return 1;
    }
    if (g_launcher(u) == 0) return 0;
    // The desktop has no handler to start (no xdg-open): a fact of the machine, not a fault of the game, which
    // learns it from the result and goes on; no error window offers to end it.
    Console("OpenURL: ShellExecute failed.\n");
    return 1;
}

int Display_GetOrientation() { return 0; }
// The size of the back buffer, not of the monitor.
double Platform_GetScreenWidth() { return g_GR.backBufferWidth; }
double Platform_GetScreenHeight() { return g_GR.backBufferHeight; }
int Platform_GetDeviceType() { return -1; }

// Packs the kernel release as major * 65536 + minor: "6.8.0" gives 393216 + 8 = 393224. A missing
// minor counts as 0, and text without a leading number gives -1.
double Platform_GetOSVersion() {
    std::string release = Platform_System::KernelRelease();
    int major = 0, minor = 0;
    if (std::sscanf(release.c_str(), "%d.%d", &major, &minor) < 1) return -1;
    return (double)major * 65536 + minor;
}

// Takes the letters up to the first other character: "pt_BR.UTF-8" gives "pt". A locale such as
// "C" is not in the table and gives "--". The pointer is to a string literal, so it stays valid.
const char* Platform_GetLanguage() {
    std::string loc = Platform_System::Locale();
    std::string code;
    for (char c : loc) {
        if (!std::isalpha((unsigned char)c)) break;
        code += (char)std::tolower((unsigned char)c);
    }
    for (const char* l : kLanguages)
        if (code == l) return l;
    return "--";
}

// The letters after the first underscore, case kept: "pt_BR.UTF-8" gives "BR". Without an
// underscore the result is empty.
std::string Platform_GetRegion() {
    std::string loc = Platform_System::Locale();
    size_t us = loc.find('_');
    if (us == std::string::npos) return std::string();
    std::string region;
    for (size_t i = us + 1; i < loc.size() && std::isalpha((unsigned char)loc[i]); ++i) region += loc[i];
    return region;
}

double Platform_GetDpiX() { return pwin::GetDpiX(); }
double Platform_GetDpiY() { return pwin::GetDpiY(); }

bool Platform_IsNetworkConnected() { return Platform_System::NetworkConnected(); }

const char* Platform_GetSavePrefix() { return "player"; }

std::string Platform_GetMachineGuid() {
    std::string id = Platform_System::MachineId();
    return id.empty() ? "NOT SUPPORTED" : id;
}

double Platform_GetOSType() { return 0; }

// Builds a new map and hands its id to the caller; nothing here destroys it. A negative id from a
// failed creation is returned as it is.
int Platform_GetOSInfoMap() {
    DsMutexHold hold;
    int id = DsMap_CreateFromPairs(0);
    if (id < 0) return id;
    int adapters = pwin::DisplayCount();
    std::string driver = pwin::VideoDriverName();
    // No adapter identifier exists for the program's own device: the zero GUID, in the identifier's text form.
    const char* guid = "{00000000-0000-0000-0000-000000000000}";
    for (int i = 0; i < adapters; ++i) {
        // The longest key, with a ten-digit index and its terminator, takes 45 bytes.
        char key[96];
        std::snprintf(key, sizeof key, "video_adapter_%d_name", i);
        DsMap_AddStringLocked(id, key, pwin::DisplayName(i).c_str());
        std::snprintf(key, sizeof key, "video_adapter_%d_device_name", i);
        // The one video driver name is repeated for each display.
        DsMap_AddStringLocked(id, key, driver.c_str());
        std::snprintf(key, sizeof key, "video_adapter_%d_driver_version_high", i);
        DsMap_AddRealLocked(id, key, 0);
        std::snprintf(key, sizeof key, "video_adapter_%d_driver_version_low", i);
        DsMap_AddRealLocked(id, key, 0);
        std::snprintf(key, sizeof key, "video_adapter_%d_device_identifier", i);
        DsMap_AddStringLocked(id, key, guid);
    }
    return id;
}

namespace {
#define PM_FN(name) void name(QNValue& result, CInstance*, CInstance*, int argc, QNValue* args)
// Each reads the device first and the button second, and hands them to the button tests as (button, device).
PM_FN(F_DevCheck) {
    // The argument count is tested first, and && then keeps args from being read when there are
    // too few; the result is 0 in that case.
    bool down = QNHaveArgs(argc, 2, "device_mouse_check_button") &&
                IO_CheckMouseButton(QNGetInt32(args, 1), QNGetInt32(args, 0));
    QNValue_SetReal(&result, down ? 1 : 0);
}
PM_FN(F_DevPressed) {
    bool pressed = QNHaveArgs(argc, 2, "device_mouse_check_button_pressed") &&
                   IO_CheckMouseButtonPressed(QNGetInt32(args, 1), QNGetInt32(args, 0));
    QNValue_SetReal(&result, pressed ? 1 : 0);
}
PM_FN(F_DevReleased) {
    bool released = QNHaveArgs(argc, 2, "device_mouse_check_button_released") &&
                    IO_CheckMouseButtonReleased(QNGetInt32(args, 1), QNGetInt32(args, 0));
    QNValue_SetReal(&result, released ? 1 : 0);
}
PM_FN(F_DevX) {
    // A missing device argument gives 0, again without reading args.
    QNValue_SetReal(&result, QNHaveArgs(argc, 1, "device_mouse_x") ? GR_Window_GetMouseRoomX(QNGetInt32(args, 0)) : 0);
}
PM_FN(F_DevY) {
    QNValue_SetReal(&result, QNHaveArgs(argc, 1, "device_mouse_y") ? GR_Window_GetMouseRoomY(QNGetInt32(args, 0)) : 0);
}
} // namespace

// Enters each handler under two names, so both spellings behave alike. The last number must agree
// with the count the handler asks of QNHaveArgs: 2 for buttons, 1 for positions.
void Platform_RegisterMouseBuiltins() {
    Code_Function_Register("device_mouse_check_button", F_DevCheck, 2);
    Code_Function_Register("Quon_MouseCheckButton", F_DevCheck, 2);
    Code_Function_Register("device_mouse_check_button_pressed", F_DevPressed, 2);
    Code_Function_Register("Quon_MouseCheckButtonPressed", F_DevPressed, 2);
    Code_Function_Register("device_mouse_check_button_released", F_DevReleased, 2);
    Code_Function_Register("Quon_MouseCheckButtonReleased", F_DevReleased, 2);
    Code_Function_Register("device_mouse_x", F_DevX, 1);
    Code_Function_Register("Quon_MouseX", F_DevX, 1);
    Code_Function_Register("device_mouse_y", F_DevY, 1);
    Code_Function_Register("Quon_MouseY", F_DevY, 1);
}
