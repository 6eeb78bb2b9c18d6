// What a game asks about the machine it runs on: operating system, device, language, region, network, focus,
// timer and the one-frame pause signal; the named constants scripts compare the answers with, and the read-only
// variables os_version, browser_width and browser_height.
#include "Function/Function_Maker_Internal.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Main.h"
#include "IO/IO_MainWindow.h"
#include "IO/IO_Services.h"
#include "Run/Run_Command.h"
#include "Base/Base_DataFile.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Various.h"
#include "Variable/Variable_BuiltIn.h"
#include <cstdio>
#include <string>

// ---- the pause signal -----------------------------------------------------------------------------------------

namespace {
// Raised by OSPause_Signal or by the platform's own event and consumed by the next OSPause_Step,
// so several signals between two steps count as one.
bool g_pausePending = false;
// The state scripts read through os_is_paused. Apart from a reset it changes only in OSPause_Step,
// so every script that asks between two steps gets the same answer.
bool g_paused = false;
float g_tilt[3] = {0, 0, 0};
bool g_keypadOpen = false;
} // namespace

// Only notes the signal. Scripts see nothing of it until OSPause_Step turns it into the paused
// state.
void OSPause_Signal() { g_pausePending = true; }
bool OSPause_IsPaused() { return g_paused; }
// Back to the state before any pause. The platform's event is taken as well and its answer
// dropped, since an event left waiting there would pause the first step after the reset.
void OSPause_Reset() {
    g_pausePending = g_paused = false;
    Platform_TakePauseEvent();
}

// Moves the pause signal on by one frame and is meant to run once per frame. With one signal
// before step 1, step 1 sets g_paused and step 2 clears it, so scripts see the pause between those
// two steps. A new signal before step 2 keeps g_paused set for another frame.
void OSPause_Step() {
    // The platform's event joins the same flag as OSPause_Signal. This has to come before the test
    // below, or the event would show one frame late.
    if (Platform_TakePauseEvent()) g_pausePending = true;
    if (g_pausePending) {
        maker::Console("Pause event has been registered for this frame\n");
        g_paused = true;
        // Cleared at once so that the next step, if nothing new has arrived, takes the other
        // branch and ends the pause.
        g_pausePending = false;
    } else if (g_paused) {
        maker::Console("Pause event has been unregistered\n");
        g_paused = false;
    }
}

// ---- builtins -------------------------------------------------------------------------------------------------

namespace maker {
namespace {
// Shared by the builtins that have a fixed answer here. For Quon_GetPlatform the 0 equals the
// constants os_win32 and os_windows added further down; for the two permission builtins it is the
// answer whatever argument is passed.
MAKER_FN(F_Zero) { SetReal(result, 0); }
MAKER_FN(F_One) { SetReal(result, 1); }
MAKER_FN(F_os_get_config) { SetText(result, g_Load.configName.c_str()); }

// Answers with the id of a map that the platform layer fills and that gets the machine's id here
// as the key "udid". The script receives the id as a number, or -1 when there is no map.
MAKER_FN(F_os_get_info) {
    int id = Platform_GetOSInfoMap();
    // A negative id means that no map was made, so nothing may be added to it and the script gets
    // -1.
    if (id < 0) {
        SetReal(result, -1);
        return;
    }
    std::string udid = Platform_GetMachineGuid();
    // The platform layer answers with this phrase when it has no machine id. The key is then left
    // out of the map, so a script finds it missing instead of reading the phrase as an id.
    if (udid != "NOT YET SUPPORTED") {
        // The id is held to 2047 bytes; one of 3000 bytes keeps its first 2047.
        if (udid.size() > 2047) udid.resize(2047);
        DsMap_AddStringLocked(id, "udid", udid.c_str());
    }
    SetReal(result, id);
}
MAKER_FN(F_os_get_language) { SetText(result, Platform_GetLanguage()); }
MAKER_FN(F_os_get_region) { SetText(result, Platform_GetRegion().c_str()); }
MAKER_FN(F_os_is_network_connected) { SetReal(result, Platform_IsNetworkConnected() ? 1 : 0); }
MAKER_FN(F_os_powersave_enable) {
    if (!QNHaveArgs(argc, 1, "os_powersave_enable")) return;
    Run_SetPowerSave(QNGetBool(args, 0)); // the main loop's power hook
}
// The 0 is set before the argument check, so the result is 0 with a wrong argument count too.
MAKER_FN(F_os_lock_orientation) {
    SetReal(result, 0);
    if (!QNHaveArgs(argc, 1, "os_lock_orientation")) return;
    // Either the game's allowed orientations or only the current one (always landscape here) would go to the
    // platform's orientation hook, which does nothing here.
    QNGetReal(args, 0);
}
MAKER_FN(F_os_is_paused) { SetReal(result, g_paused ? 1 : 0); }
MAKER_FN(F_window_has_focus) { SetReal(result, Platform_WindowHasFocus() ? 1 : 0); }
MAKER_FN(F_kxl_release_mode) {
    if (!QNHaveArgs(argc, 1, "kxl_release_mode")) return;
    // The number is read as a switch with its threshold at 0.5: 0.4 turns release mode off, 0.5
    // and 1 turn it on.
    g_MakerProgram.setReleaseMode(QNGetReal(args, 0) >= 0.5);
}
// Microseconds as a double, which holds whole numbers exactly up to 2^53, about 285 years of them.
MAKER_FN(F_get_timer) { SetReal(result, (double)Timer_GetMicroseconds()); }
MAKER_FN(F_Quon_GetDevice) { SetReal(result, Platform_GetDeviceType()); }
MAKER_FN(F_tilt_x) { SetReal(result, g_tilt[0]); }
MAKER_FN(F_tilt_y) { SetReal(result, g_tilt[1]); }
MAKER_FN(F_tilt_z) { SetReal(result, g_tilt[2]); }
MAKER_FN(F_keypad_open) { SetReal(result, g_keypadOpen ? 1 : 0); }
} // namespace

// Quon_GetTimer and get_timer share one function and therefore one clock, so readings taken under
// either name can be subtracted from each other.
void RegisterSystemInfo() {
    Code_Function_Register("Quon_GetTimer", F_get_timer, 0);
    Code_Function_Register("Quon_GetPlatform", F_Zero, 0);
    Code_Function_Register("Quon_GetDevice", F_Quon_GetDevice, 0);
    Code_Function_Register("Quon_GetCPUDetails", F_Zero, 0);
    Code_Function_Register("Quon_GetConfig", F_os_get_config, 0);
    Code_Function_Register("get_timer", F_get_timer, 0);
}

// The permission builtins are registered with one argument, which F_Zero never looks at.
// code_is_compiled always answers 1.
void RegisterConfigAndLocale() {
    Code_Function_Register("os_get_config", F_os_get_config, 0);
    Code_Function_Register("os_get_info", F_os_get_info, 0);
    Code_Function_Register("os_get_language", F_os_get_language, 0);
    Code_Function_Register("os_get_region", F_os_get_region, 0);
    Code_Function_Register("os_request_permission", F_Zero, 1);
    Code_Function_Register("os_check_permission", F_Zero, 1);
    Code_Function_Register("code_is_compiled", F_One, 0);
}

// Each reading is registered under a Quon_ name and a device_ name, both on the same function, so
// a change to one function changes both names.
void RegisterMouseTiltKeypad() {
    Code_Function_Register("Quon_GetTiltX", F_tilt_x, 0);
    Code_Function_Register("Quon_GetTiltY", F_tilt_y, 0);
    Code_Function_Register("Quon_GetTiltZ", F_tilt_z, 0);
    Code_Function_Register("Quon_IsKeypadOpen", F_keypad_open, 0);
    Code_Function_Register("device_get_tilt_x", F_tilt_x, 0);
    Code_Function_Register("device_get_tilt_y", F_tilt_y, 0);
    Code_Function_Register("device_get_tilt_z", F_tilt_z, 0);
    Code_Function_Register("device_is_keypad_open", F_keypad_open, 0);
}

void RegisterPauseAndFocus() {
    Code_Function_Register("Quon_OSPauseEvent", F_os_is_paused, 0);
    Code_Function_Register("os_is_paused", F_os_is_paused, 0);
    Code_Function_Register("window_has_focus", F_window_has_focus, 0);
}

void RegisterNetworkPowerOrientation() {
    Code_Function_Register("os_is_network_connected", F_os_is_network_connected, 0);
    Code_Function_Register("os_powersave_enable", F_os_powersave_enable, 1);
    Code_Function_Register("os_lock_orientation", F_os_lock_orientation, 1);
}

void RegisterReleaseMode() { Code_Function_Register("kxl_release_mode", F_kxl_release_mode, 1, 1); }
} // namespace maker

// ---- variables ------------------------------------------------------------------------------------------------

namespace {
// A getter for BuiltinVariable_Replace: the object and the array index are ignored, because the
// value belongs to the machine and not to an instance. The platform is asked again at each read.
bool G_os_version(QNObjectBase*, int32_t, QNValue* out) {
    QNValue_SetReal(out, Platform_GetOSVersion());
    return true;
}
// The browser size is answered with the size of the screen; the same holds for the height below.
bool G_browser_width(QNObjectBase*, int32_t, QNValue* out) {
    QNValue_SetReal(out, Platform_GetScreenWidth());
    return true;
}
bool G_browser_height(QNObjectBase*, int32_t, QNValue* out) {
    QNValue_SetReal(out, Platform_GetScreenHeight());
    return true;
}
} // namespace

// The null last argument stands where a setter would go, and leaving it out is what keeps scripts
// from assigning to these names.
void MakerVariables_Register() {
    BuiltinVariable_Replace("os_version", G_os_version, nullptr);
    BuiltinVariable_Replace("browser_width", G_browser_width, nullptr);
    BuiltinVariable_Replace("browser_height", G_browser_height, nullptr);
}

// ---- constants ------------------------------------------------------------------------------------------------

void MakerConstants_Add() {
    // One named constant and its number, a row of the two tables below.
    struct C {
        const char* name;
        double value;
    };
    // os_win32 and os_windows are two names for 0, so a script may compare with either. These rows
    // stand in a table of their own so that os_psp can be added between them and the rest.
    static const C os[] = {{"os_unknown", -1}, {"os_win32", 0}, {"os_windows", 0}, {"os_macosx", 1}};
    for (const C& c : os) Code_Constant_AddReal(c.name, c.value);
    // Added only for games whose major version is below 2. The other constants do not move when it
    // is missing, because each row carries its own number: os_ios is 3 either way.
    if (g_Load.majorVersion < 2) Code_Constant_AddReal("os_psp", 2);
    // The numbers are written out and do not follow from the position, so rows can be moved but
    // not renumbered. They are unique only within a group: 3 is os_ios, browser_chrome, asset_room
    // and ds_type_stack, and device_tablet shares 2 with device_ios_ipad.
    static const C rest[] = {
        {"os_ios", 3}, {"os_android", 4}, {"os_symbian", 5}, {"os_linux", 6}, {"os_winphone", 7}, {"os_tizen", 8},
        {"os_win8native", 9}, {"os_wiiu", 10}, {"os_3ds", 11}, {"os_psvita", 12}, {"os_bb10", 13}, {"os_ps4", 14},
        {"os_xboxone", 15}, {"os_ps3", 16}, {"os_xbox360", 17}, {"os_uwp", 18}, {"os_amazon", 19},
        {"os_llvm_win32", 65536}, {"os_llvm_macosx", 65537}, {"os_llvm_psp", 65538}, {"os_llvm_ios", 65539},
        {"os_llvm_android", 65540}, {"os_llvm_symbian", 65541}, {"os_llvm_linux", 65542},
        {"os_llvm_winphone", 65543}, {"device_ios_unknown", -1}, {"device_ios_iphone", 0},
        {"device_ios_iphone_retina", 1}, {"device_ios_ipad", 2}, {"device_ios_ipad_retina", 3},
        {"device_ios_iphone5", 4}, {"device_emulator", 256}, {"device_tablet", 2}, {"browser_not_a_browser", -1},
        {"browser_unknown", 0}, {"browser_ie", 1}, {"browser_firefox", 2}, {"browser_chrome", 3},
        {"browser_safari", 4}, {"browser_safari_mobile", 5}, {"browser_opera", 6}, {"browser_android_default", 7},
        {"browser_windows_store", 8}, {"browser_tizen", 9}, {"browser_ie_mobile", 10}, {"of_challenge_win", 0},
        {"of_challenge_lose", 1}, {"of_challenge_tie", 2}, {"leaderboard_type_number", 0},
        {"leaderboard_type_time_mins_secs", 1}, {"achievement_our_info", 1002}, {"achievement_friends_info", 1003},
        {"achievement_leaderboard_info", 1004}, {"achievement_achievement_info", 1005},
        {"achievement_pic_loaded", 1006}, {"achievement_challenge_completed", 1007},
        {"achievement_challenge_completed_by_remote", 1008}, {"achievement_challenge_received", 1009},
        {"achievement_challenge_list_received", 1010}, {"achievement_challenge_launched", 1011},
        {"achievement_filter_all_players", 0}, {"achievement_filter_friends_only", 1},
        {"achievement_filter_favorites_only", 2}, {"achievement_filter_friends_alt", 3},
        {"achievement_type_achievement_challenge", 0}, {"achievement_type_achievement_score", 1},
        {"asset_unknown", -1}, {"asset_object", 0}, {"asset_sprite", 1}, {"asset_sound", 2}, {"asset_room", 3},
        {"asset_background", 4}, {"asset_path", 5}, {"asset_script", 6}, {"asset_font", 7}, {"asset_timeline", 8},
        {"ds_type_map", 1}, {"ds_type_list", 2}, {"ds_type_stack", 3}, {"ds_type_queue", 4}, {"ds_type_grid", 5},
        {"ds_type_priority", 6}, {"fb_login_default", 0}, {"fb_login_fallback_to_webview", 1},
        {"fb_login_no_fallback_to_webview", 2}, {"fb_login_forcing_webview", 3},
        {"fb_login_use_system_account", 4}, {"fb_login_forcing_safari", 5}};
    for (const C& c : rest) Code_Constant_AddReal(c.name, c.value);
}
