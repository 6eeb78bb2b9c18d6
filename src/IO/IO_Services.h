// Services of the operating system the engine reaches through fixed hooks: the message box, the "Windows"
// section of the options file, picking a game file, opening a URL, screen and display facts, the user's
// language and region, the network state, the system version and the machine identity, and the device_mouse
// builtins.
#pragma once
#include <string>

class IniFile;

// A modal message box with the window caption as title and one OK button (printed without a display).
int Platform_ShowMessage(const char* utf8);

// The "Windows" section of options.ini. The flags say which settings came from the command line (and are then
// left alone).
struct WindowsOptions {
    bool createTexturesOnDemand = false;
    int vertexBufferMethod = 0;
    bool alternateSync = false;
    int sleepMargin = 10;
    bool vertexMethodFromCommandLine = false; // "-multivb" or "-novb"
    bool sleepMarginFromCommandLine = false;  // "-sleepmargin"
};
void Platform_ReadWindowsOptions(const IniFile* ini, WindowsOptions* options);
// Reads the section into the settings it names (texture creation on demand, the batcher's vertex-buffer method, the
// alternate synchronisation, the sleep margin); the flags say which of them a switch already decided. Null: nothing.
void Platform_ApplyWindowsOptions(const IniFile* ini, bool vertexMethodFromCommandLine,
                                  bool sleepMarginFromCommandLine, bool manualVSync);
void Platform_OnGameDataLoaded(const void* data, size_t size);
// Lets the user pick a game file; the path, or "" when cancelled.
std::string Platform_PickGameFile();

// Opens a URL with the desktop's handler (xdg-open, started with an argument vector); only http, https,
// mailto and file URLs are opened. 0 on success, 1 on failure with a console line; a URL of another kind is also a
// runtime error, a desktop with no handler to start is not.
int OpenURL(const char* url);
// Whether OpenURL would hand the URL to the desktop (its kind is one of those opened); reports nothing.
bool OpenURL_IsOpened(const char* url);
// The URL with backslashes as slashes and runs of slashes collapsed (two kept after a ':', three after "file:").
std::string OpenURL_Normalise(const char* url);
// The program started to open URLs (tests install a fake); returns the previous one.
typedef int (*TUrlLauncher)(const std::string& url);
TUrlLauncher OpenURL_SetLauncher(TUrlLauncher launcher);

int Display_GetOrientation();
double Platform_GetScreenWidth();
double Platform_GetScreenHeight();
int Platform_GetDeviceType();
double Platform_GetOSVersion();
// Two- or three-letter language code of the user ("--" when unknown); from LC_ALL, LC_MESSAGES or LANG.
const char* Platform_GetLanguage();
std::string Platform_GetRegion();
double Platform_GetDpiX();
double Platform_GetDpiY();
bool Platform_IsNetworkConnected();
const char* Platform_GetSavePrefix();
std::string Platform_GetMachineGuid();
double Platform_GetOSType();
// A new ds_map with five entries for every video adapter: "video_adapter_%d_name", "_device_name",
// "_driver_version_high", "_driver_version_low" and "_device_identifier". The displays the window system knows
// stand for the adapters (the picture is made by the program's own device, so no driver version or adapter
// identifier exists: they read 0 and the zero GUID). Returns the map's id.
int Platform_GetOSInfoMap();

// Registers device_mouse_check_button, its pressed and released forms, device_mouse_x and device_mouse_y
// (each also under its second name).
void Platform_RegisterMouseBuiltins();
