// The GUI layer's size, touch-device mice in window and GUI coordinates, on-screen virtual keys, the application
// surface switches, the player builtins that launch another game, and the family's hooks: the per-frame step,
// shut-down and the script-call queue.
#include "Function/Function_Maker_Internal.h"
#include "Base/Base_Common.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Main.h"
#include "Support/LoadSave.h"
#include "IO/IO_Services.h"
#include "Room/Room_Draw.h"
#include "Room/Room_GUI.h"
#include "Code/Code_Script.h"
#include "Support/Support_Data_Structures.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {
// The value -1 makes ScriptCallQueue_Process return before it looks for a queue.
int g_callQueue = -1;
std::string g_exitPath;
// Once set, a later registration in the same process leaves g_exitPath alone, even if another game
// file is loaded by then.
bool g_exitPathKnown = false;
} // namespace

namespace maker {
namespace {

// ---- GUI size and dots per inch ----

MAKER_FN(F_display_get_dpi_x) { SetReal(result, Platform_GetDpiX()); }
MAKER_FN(F_display_get_dpi_y) { SetReal(result, Platform_GetDpiY()); }
MAKER_FN(F_display_set_gui_size) {
    GUI_SetSize(Int(argc, args, 0), Int(argc, args, 1));
    SetReal(result, 0);
}
MAKER_FN(F_display_set_gui_maximise) {
    // Arguments left out keep these defaults: scale 1 and offsets unset. A call with only 2 passes
    // n = 1 and 2, 1, unset, unset, so GUI_SetMaximise can tell a given value from a default.
    float v[4] = {1, 1, GUI_OFFSET_UNSET, GUI_OFFSET_UNSET};
    int n = argc < 4 ? argc : 4;
    for (int i = 0; i < n; ++i) v[i] = QNGetFloat(args, i);
    GUI_SetMaximise(n, v[0], v[1], v[2], v[3]);
}
MAKER_FN(F_display_get_gui_width) { SetReal(result, GUI_GetWidth()); }
MAKER_FN(F_display_get_gui_height) { SetReal(result, GUI_GetHeight()); }

// ---- touch-device mice ----

MAKER_FN(F_device_mouse_raw_x) { SetReal(result, IO_GetDeviceMouseRawX(Int(argc, args, 0))); }
MAKER_FN(F_device_mouse_raw_y) { SetReal(result, IO_GetDeviceMouseRawY(Int(argc, args, 0))); }
// One coordinate of a device's mouse on the GUI layer; nothing for a device that does not exist.
void DeviceMouseToGui(QNValue& result, int argc, QNValue* args, bool wantY) {
    int d = Int(argc, args, 0);
    if (d < 0 || d >= IO_DEVICE_COUNT) return;
    float gx, gy;
    // The mapping takes a whole point, so both raw coordinates are fetched even though one is
    // returned.
    GUI_MapWindowPoint((float)IO_GetDeviceMouseRawX(d), (float)IO_GetDeviceMouseRawY(d), &gx, &gy);
    // Rounds down, not towards zero: -0.5 gives -1, so points just left of or above the GUI layer
    // do not land on 0.
    SetReal(result, std::floor(wantY ? gy : gx));
}
MAKER_FN(F_device_mouse_x_to_gui) { DeviceMouseToGui(result, argc, args, false); }
MAKER_FN(F_device_mouse_y_to_gui) { DeviceMouseToGui(result, argc, args, true); }

// ---- virtual keys ----

MAKER_FN(F_virtual_key_add) {
    SetReal(result, -1);
    VirtualButton* table = IO_VirtualButtons();
    if (!table) return;
    for (int i = 0; i < IO_VIRTUAL_BUTTONS; ++i) {
        VirtualButton& b = table[i];
        if (b.flags != 0) continue;
        b.x = Int(argc, args, 0);
        b.y = Int(argc, args, 1);
        b.w = Int(argc, args, 2);
        b.h = Int(argc, args, 3);
        b.key = Int(argc, args, 4);
        // Added in 64 bits and clamped, so a huge position or width cannot overflow: x = 100 with
        // w = 50 gives 150, while x = 2147483647 with w = 10 stays at 2147483647.
        b.x2 = (int)std::clamp<int64_t>((int64_t)b.x + b.w, INT32_MIN, INT32_MAX);
        b.y2 = (int)std::clamp<int64_t>((int64_t)b.y + b.h, INT32_MIN, INT32_MAX);
        b.u = b.v = 0;
        b.mouseButton = 0;
        // Bit 1 marks the slot as taken and bit 2 as shown. A new key therefore starts hidden,
        // until virtual_key_show raises its flags to 3.
        b.flags = 1;
        // Handles count from 1, and VirtualKey takes the 1 off again to index the table. This
        // needs b.id to equal the slot's index.
        SetReal(result, b.id + 1);
        return;
    }
}
// The record a handle names, or null (with the runtime error) when it names none.
VirtualButton* VirtualKey(int argc, QNValue* args) {
    // Widened before the subtraction, so the lowest 32-bit handle does not overflow. Handle 1 is
    // slot 0; handle 0 becomes -1 and is refused.
    int64_t slot = (int64_t)Int(argc, args, 0) - 1;
    VirtualButton* table = IO_VirtualButtons();
    if (!table || slot < 0 || slot >= IO_VIRTUAL_BUTTONS) {
        Error("Illegal virtual key handle");
        return nullptr;
    }
    return &table[slot];
}
MAKER_FN(F_virtual_key_delete) {
    // VirtualKey serves only as the range check here. The delete call takes the slot's index,
    // hence the 1 taken off the handle.
    if (VirtualKey(argc, args)) IO_VirtualButton_Delete(Int(argc, args, 0) - 1);
}
MAKER_FN(F_virtual_key_show) {
    if (VirtualButton* b = VirtualKey(argc, args)) {
        b->flags |= 2;
        IO_VirtualButtons_NoteShown();
    }
}
MAKER_FN(F_virtual_key_hide) {
    // Clears the shown bit only. Bit 1 stays, so the slot is not given to another key and can be
    // shown again.
    if (VirtualButton* b = VirtualKey(argc, args)) b->flags &= (uint16_t)~2u;
}

// ---- application surface ----

MAKER_FN(F_application_surface_enable) { Room_SetApplicationSurfaceEnabled(QNGetReal(args, 0) > 0.5); }
MAKER_FN(F_application_surface_draw_enable) { Room_SetApplicationSurfaceDrawEnabled(QNGetReal(args, 0) > 0.5); }
MAKER_FN(F_application_surface_is_enabled) { SetReal(result, Room_GetApplicationSurfaceEnabled() ? 1 : 0); }
MAKER_FN(F_application_get_position) {
    int r[4];
    GR_Window_GetAppSurfaceRect(&r[0], &r[1], &r[2], &r[3]);
    // The old value of result is released before the array goes in. Its pointer and kind must both
    // be set before QNArray_SetElement can work on it.
    QNValue_Free(&result);
    QNArray* a = QNArray_Create(&result);
    if (!a) return;
    result.arr = a;
    result.kind = VALUE_ARRAY;
    // The highest index is written first, so the array has its full length from the first write
    // on.
    for (int i = 3; i >= 0; --i) {
        QNValue v = QNValue_MakeReal(r[i]);
        QNArray_SetElement(&result, &v, i);
    }
}

// ---- player ----

MAKER_FN(F_qng_player_launch_args) { SetText(result, Player_LaunchArgs().c_str()); }
MAKER_FN(F_qng_player_restarted) { SetReal(result, *g_MakerProgram.firstPass ? 0 : 1); }
MAKER_FN(F_qng_player_run) {
    const char* game = Text(argc, args, 0);
    const char* folder = Text(argc, args, 1);
    // The names travel to the next run quoted on its command line: a quote inside one would end it early and
    // let the rest be read as switches.
    if (std::strchr(game, '"') || std::strchr(folder, '"')) {
        Console("qng_player_run: a game or folder name may not contain '\"'\n");
        return;
    }
    // The bundle path is used only if the save area lacks the file and the bundle has it. A name
    // found in neither place is mapped into the save area.
    std::string gamePath = !LoadSave_SaveFileExists(game) && LoadSave_BundleFileExists(game)
                               ? LoadSave_MapBundlePath(game)
                               : LoadSave_MapSavePath(game);
    std::string folderPath = LoadSave_MapSavePath(folder);
    if (gamePath.size() > 1023) gamePath.resize(1023);
    if (folderPath.size() > 1023) folderPath.resize(1023);
    // This only files a request that is acted on at the end of the frame, so the calling script
    // runs on. g_exitPath goes along as the game to return to.
    g_MakerProgram.requestGameChange(gamePath.c_str(), folderPath.c_str(), g_exitPath.c_str());
    Console("Launching game from qng_player_run..\n");
}
} // namespace

void RegisterDisplay() {
    Code_Function_Register("display_get_dpi_x", F_display_get_dpi_x, 0);
    Code_Function_Register("display_get_dpi_y", F_display_get_dpi_y, 0);
    Code_Function_Register("display_set_gui_size", F_display_set_gui_size, 2);
    Code_Function_Register("display_set_gui_maximise", F_display_set_gui_maximise, 2);
    Code_Function_Register("display_get_gui_width", F_display_get_gui_width, 0);
    Code_Function_Register("display_get_gui_height", F_display_get_gui_height, 0);
    Code_Function_Register("Quon_MouseXRaw", F_device_mouse_raw_x, 1);
    Code_Function_Register("Quon_MouseYRaw", F_device_mouse_raw_y, 1);
    Code_Function_Register("device_mouse_raw_x", F_device_mouse_raw_x, 1);
    Code_Function_Register("device_mouse_raw_y", F_device_mouse_raw_y, 1);
    Code_Function_Register("device_mouse_x_to_gui", F_device_mouse_x_to_gui, 1);
    Code_Function_Register("device_mouse_y_to_gui", F_device_mouse_y_to_gui, 1);
}

void RegisterVirtualKeys() {
    Code_Function_Register("Quon_AddVirtualKey", F_virtual_key_add, 5);
    Code_Function_Register("Quon_DeleteVirtualKey", F_virtual_key_delete, 1);
    Code_Function_Register("Quon_ShowVirtualKey", F_virtual_key_show, 1);
    Code_Function_Register("Quon_HideVirtualKey", F_virtual_key_hide, 1);
    Code_Function_Register("virtual_key_add", F_virtual_key_add, 5);
    Code_Function_Register("virtual_key_delete", F_virtual_key_delete, 1);
    Code_Function_Register("virtual_key_show", F_virtual_key_show, 1);
    Code_Function_Register("virtual_key_hide", F_virtual_key_hide, 1);
}

void RegisterApplicationSurface() {
    Code_Function_Register("application_surface_enable", F_application_surface_enable, 1, 1);
    Code_Function_Register("application_surface_draw_enable", F_application_surface_draw_enable, 1, 1);
    Code_Function_Register("application_surface_is_enabled", F_application_surface_is_enabled, 0, 1);
    Code_Function_Register("application_get_position", F_application_get_position, 0);
}

// Reads through g_MakerProgram.gameFile, so the program's hooks must be installed before this
// runs. An empty file name is not recorded, which leaves a later registration free to do it.
void RegisterPlayer() {
    // The game file loaded first is where a launched game returns to.
    if (!g_exitPathKnown && !g_MakerProgram.gameFile->empty()) {
        g_exitPath = *g_MakerProgram.gameFile;
        g_exitPathKnown = true;
    }
    Code_Function_Register("qng_player_launch_args", F_qng_player_launch_args, 0);
    Code_Function_Register("qng_player_restarted", F_qng_player_restarted, 0);
    Code_Function_Register("qng_player_run", F_qng_player_run, 4);
}
} // namespace maker

MakerProgram g_MakerProgram;

// playerArgs points at the program's own pointer, so the current value is read at each call; only
// that inner pointer may be null.
std::string Player_LaunchArgs() { return *g_MakerProgram.playerArgs ? *g_MakerProgram.playerArgs : ""; }

// ---- hooks ------------------------------------------------------------------------------------------------------

void MakerFunctions_Step() {
    // The platform's own per-frame hook does nothing here.
    AchievementCache_Step();
    OSPause_Step();
}

void MakerFunctions_Shutdown() {
    // Has to come before the clear, which empties the list and drops the changed flag; the other
    // way round nothing would be written.
    AchievementCache_Save();
    AchievementCache_Clear(); // read again from the file when the next run registers the family
}

void ScriptCallQueue_SetQueue(int queueId) {
    // The pass holds the same lock from start to end, so another thread cannot swap the queue in
    // the middle of a call's arguments.
    MutexScope hold(maker::CallbackLock());
    g_callQueue = queueId;
}
int ScriptCallQueue_GetQueue() { return g_callQueue; }

namespace {
// Takes the head of the queue into out (a copy); false when the queue is empty or gone.
bool Take(int queueId, QNValue* out) {
    // Held for one item only and let go before any script runs. The value is copied while it is
    // still the queue's head, and the caller has to free that copy. When false is returned, out is
    // untouched.
    DsMutexHold hold;
    CDS_Queue* q = g_DsQueues.Get(queueId);
    if (!q || q->IsEmpty()) return false;
    QNValue_Copy(out, q->Head());
    q->Dequeue();
    return true;
}
} // namespace

// Runs calls until the queue is empty, including those that a called script adds meanwhile. The
// items 5, 2, 10, 20 call script 5 with the arguments 10 and 20.
void ScriptCallQueue_Process() {
    MutexScope hold(maker::CallbackLock());
    if (g_callQueue == -1) return;
    QNValue item = QNValue_MakeUndefined();
    while (Take(g_callQueue, &item)) {
        bool isReal = (item.kind & KIND_MASK) == VALUE_REAL;
        double index = isReal ? item.val : -1;
        // The index is already held in a plain double, so the item is released here, before the
        // tests below can leave this round.
        QNValue_Free(&item);
        item = QNValue_MakeUndefined();
        // An item that is no real number or is negative is skipped alone, and the next one is
        // tried as a script index.
        if (!isReal || index < 0) continue;
        if (!Take(g_callQueue, &item)) break;
        int n = Int32Saturated(ValueToReal(&item));
        QNValue_Free(&item);
        item = QNValue_MakeUndefined();
        if (n < 0) n = 0;
        std::vector<QNValue> callArgs;
        for (int i = 0; i < n; ++i) {
            QNValue v = QNValue_MakeUndefined();
            // If the queue runs out early, the script is called with what there is: a count of 3
            // with two items left gives two arguments.
            if (!Take(g_callQueue, &v)) break;
            // The copy now belongs to callArgs, so v is not freed here; the loop after the call
            // frees each argument once.
            callArgs.push_back(v);
        }
        QNValue result = QNValue_MakeUndefined();
        // Tested only after the arguments were taken off the queue, so a call to a script that
        // does not exist is dropped whole and the next item is again a script index.
        if (Script_Exists(Int32Saturated(index)))
            Script_Perform(Int32Saturated(index), nullptr, nullptr, (int)callArgs.size(), &result,
                           callArgs.empty() ? nullptr : callArgs.data());
        for (QNValue& v : callArgs) QNValue_Free(&v);
        QNValue_Free(&result);
    }
    QNValue_Free(&item);
}
