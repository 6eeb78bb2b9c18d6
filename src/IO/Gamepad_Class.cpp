/*
 * Keeps a table of game pads fed from attached devices and answers the gamepad_* builtins from it.
 * Gamepad_Init makes the pads, AttachNew ties each accepted device to a slot, and Gamepad_Update
 * reads the devices once per step, laying out plain joysticks through a text mapping or as raw
 * input. The builtins translate a button or axis code for the slot and ask the pad, which compares
 * the current values with those of the update before. The device layer starts on first need, and
 * until then updates leave the pads as they are.
 */
#include "IO/Gamepad_Class.h"
#include "Base/Base_Console.h"
#include "Base/Base_Common.h"
#include "Base/Base_DataFile.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "IO/IO_Main.h"
#include "IO/IO_MainWindow.h"
#include "Support/LoadSave.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Various.h"
#include "Platform/MemoryManager.h"
#include "os/OS_Gamepad.h"
#include "os/Render_Device.h"
#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The position of a name is the index of its binding in a mapping. Positions 0 to 15 and 20 are
// buttons and 16 to 19 are stick axes; Gamepad_ApplyMapping relies on these numbers, so the order
// must not change.
const char* const kGamepadControlNames[GAMEPAD_CONTROLS] = {
    "a", "b", "x", "y", "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger", "guide", "start", "leftstick",
    "rightstick", "dpup", "dpdown", "dpleft", "dpright", "leftx", "lefty", "rightx", "righty", "back"};

namespace {
// Owns the pads; a null entry is an empty slot. Slots 0 to 3 are for game controllers and the ones
// from 4 up for plain joysticks.
std::vector<GamepadDevice*> g_pads;
// Owns the mappings, the newest first, so that a search meets a later definition before an earlier
// one.
std::vector<GamepadMapping*> g_mappings;
bool g_plainEnabled = true;
bool g_controllersLoaded = false;
// Set on the first start attempt, even a failed one, so that a failure is not retried at every
// step; Gamepad_Shutdown clears it.
bool g_startTried = false;
bool g_warned = false;
// Bits 1 and 2 stand for the first and second legacy joystick; the flag set here asks for a new
// detection.
uint32_t g_joystickPresence = JOYSTICK_CHECK_AGAIN;

// What is still held when the process ends is given back (the run may end without an input shut-down).
struct ReleaseAtExit {
    // The vectors were constructed before this object in the same source, so they are still alive
    // when its destructor runs.
    ~ReleaseAtExit() {
        for (GamepadDevice* p : g_pads) delete p;
        g_pads.clear();
        for (GamepadMapping* m : g_mappings) delete m;
        g_mappings.clear();
    }
} g_releaseAtExit;

// The attribute lets the compiler check the arguments against the format, as it does for printf.
void Console(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Console(const char* fmt, ...) {
    // Longer messages are cut to 1023 characters.
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // Passed through "%s" because the finished text may hold percent signs, which would otherwise
    // be read as a format again.
    g_MainConsole.Output("%s", text);
}
} // namespace

// ---- the pad ---------------------------------------------------------------------------------------------------

GamepadDevice::GamepadDevice(int b, int a) { SetCounts(b, a); }
GamepadDevice::~GamepadDevice() = default;

// Negative counts become zero. A changed count resets both the current and the previous values to
// zero, while an unchanged one keeps them: Gamepad_Update calls this before every update, and a
// reset there would wipe the history that press and release detection needs.
void GamepadDevice::SetCounts(int b, int a) {
    b = std::max(b, 0);
    a = std::max(a, 0);
    if (b != buttonCount) {
        buttonCount = b;
        buttons.assign(b, 0.0f);
        previousButtons.assign(b, 0.0f);
    }
    if (a != axisCount) {
        axisCount = a;
        axes.assign(a, 0.0f);
        previousAxes.assign(a, 0.0f);
    }
}

// The current values move to the previous ones before being overwritten, so this must run once per
// step for presses and releases to last one step. The arrays need at least buttonCount and
// axisCount entries; a null array reads as all zeros.
void GamepadDevice::Update(const float* b, const float* a) {
    previousButtons = buttons;
    previousAxes = axes;
    for (int i = 0; i < buttonCount; ++i) buttons[i] = b ? b[i] : 0.0f;
    for (int i = 0; i < axisCount; ++i) axes[i] = a ? a[i] : 0.0f;
}

// Posts an event only when the state changes, so calling it after every successful read costs
// nothing.
void GamepadDevice::SetConnected(bool on) {
    if (on == connected) return;
    connected = on;
    // A pad does not know its own slot, so the table is searched; a pad outside the table is
    // reported as -1.
    int slot = -1;
    for (size_t i = 0; i < g_pads.size(); ++i)
        if (g_pads[i] == this) slot = (int)i;
    // Each pair is a key, a number and a text: a text entry passes 0.0 as its number, a number
    // entry passes a null text.
    int map = DsMap_CreateFromPairs(2, "event_type", 0.0, on ? "gamepad discovered" : "gamepad lost", "pad_index",
                                    (double)slot, (const char*)nullptr);
    IO_PostAsyncEvent(map, 75);
    // Previous values are cleared along with the current ones. Otherwise a button held when the
    // pad was lost would compare as 1 before and 0 now, and be reported as released.
    if (!on) {
        std::fill(buttons.begin(), buttons.end(), 0.0f);
        std::fill(previousButtons.begin(), previousButtons.end(), 0.0f);
        std::fill(axes.begin(), axes.end(), 0.0f);
        std::fill(previousAxes.begin(), previousAxes.end(), 0.0f);
    }
}

// Null counts as an empty text, and a text longer than the buffer is cut to fit.
void GamepadDevice::SetDescription(const char* text) {
    if (!text) text = "";
    if (std::strncmp(description, text, sizeof description) == 0) return;
    std::snprintf(description, sizeof description, "%s", text);
}

// Reads an axis as if it were a button. The low 12 bits of the code are the axis number and 0x2000
// selects its negative direction: with a dead zone of 0.2, -0.6 then gives 0.6 and -0.1 gives 0.
// An axis the pad lacks gives 0.
float GamepadDevice::AxisAsButton(int code, bool previous) const {
    int axis = code & 0xFFF;
    if (axis >= axisCount) return 0.0f;
    float v = previous ? previousAxes[axis] : axes[axis];
    float d = axisDeadZone;
    if (code & 0x2000) return v < -d ? std::fabs(v) : 0.0f;
    return v > -d ? v : 0.0f;
}

// A code with 0x1000 names an axis instead of a button: 0x3001 is the negative direction of axis
// 1. Negative codes, which the builtins pass for a missing argument, are never down.
bool GamepadDevice::ButtonDown(int code) const {
    if (code < 0) return false;
    if (code & 0x1000) return AxisAsButton(code, false) >= buttonThreshold;
    return code < buttonCount && buttons[code] >= buttonThreshold;
}

// Fetches the value of this update and of the one before for the two edge tests. On false the
// outputs are left unset, so callers must test the result before using them.
bool GamepadDevice::Levels(int code, float& now, float& before) const {
    if (code < 0) return false;
    if (code & 0x1000) {
        now = AxisAsButton(code, false);
        before = AxisAsButton(code, true);
        return true;
    }
    if (code >= buttonCount) return false;
    now = buttons[code];
    before = previousButtons[code];
    return true;
}

// True for the one update in which the value crosses the threshold upwards: with a threshold of
// 0.5, 0.3 before and 0.7 now is a press, while 0.7 followed by 0.8 is not.
bool GamepadDevice::ButtonPressed(int code) const {
    float now, before;
    return Levels(code, now, before) && now >= buttonThreshold && before < buttonThreshold;
}

bool GamepadDevice::ButtonReleased(int code) const {
    float now, before;
    return Levels(code, now, before) && now < buttonThreshold && before >= buttonThreshold;
}

// Gives the analogue level without applying the button threshold.
float GamepadDevice::ButtonValue(int code) const {
    if (code < 0) return 0.0f;
    if (code & 0x1000) return AxisAsButton(code, false);
    return code < buttonCount ? buttons[code] : 0.0f;
}

// Here 0x1000 means the reverse of what it means for buttons: the low 12 bits name a button to be
// read as an axis. 0x8000 flips the sign of a real axis and is put there by Gamepad_TranslateAxis.
float GamepadDevice::AxisValue(int code) const {
    if (code < 0) return 0.0f;
    if (code & 0x1000) {
        int b = code & 0xFFF;
        return b < buttonCount ? buttons[b] : 0.0f;
    }
    float s = 1.0f;
    if (code & 0x8000) {
        s = -1.0f;
        code &= ~0x8000;
    }
    if (code >= axisCount) return 0.0f;
    // Beyond the dead zone the value is stretched so that it starts from 0 at the edge and still
    // reaches 1. With a dead zone of 0.2, -0.6 becomes (0.6 - 0.2) / 0.8 = 0.5 and gets its sign
    // back, giving -0.5.
    float v = axes[code], d = axisDeadZone;
    if (d <= 0) return s * v;
    if (std::fabs(v) < d) return 0.0f;
    float sign = v >= 0 ? 1.0f : -1.0f;
    // A dead zone of 1 would make the divisor below zero, so a value that gets this far counts as
    // full deflection.
    if (d >= 1) return s * sign;
    return s * (std::fabs(v) - d) / (1.0f - d) * sign;
}

// Only stores the strengths; for a game controller the next Gamepad_Update sends them to the
// device.
void GamepadDevice::SetVibration(float l, float r) {
    vibrationLeft = std::clamp(l, 0.0f, 1.0f);
    vibrationRight = std::clamp(r, 0.0f, 1.0f);
}

// ---- the table --------------------------------------------------------------------------------------------------

void Gamepad_SetCount(int count) {
    Console("Attempting to set gamepadcount to %d\n", count);
    if (count < 0) count = 0;
    if ((size_t)count == g_pads.size()) return;
    // Pads beyond the new count are deleted. New slots start out null and are filled by
    // Gamepad_Init or Gamepad_SetSlot.
    for (size_t i = count; i < g_pads.size(); ++i) delete g_pads[i];
    g_pads.resize(count, nullptr);
}
int Gamepad_Count() { return (int)g_pads.size(); }
// Null means either a slot outside the table or an empty one; callers treat both alike.
GamepadDevice* Gamepad_Get(int slot) { return (slot >= 0 && slot < (int)g_pads.size()) ? g_pads[slot] : nullptr; }
// The table takes ownership of the pad and deletes the one it replaces, except when both are the
// same object. It grows as needed; a negative slot is ignored and the pad is not taken.
void Gamepad_SetSlot(int slot, GamepadDevice* pad) {
    if (slot < 0) return;
    if (slot >= (int)g_pads.size()) g_pads.resize(slot + 1, nullptr);
    if (g_pads[slot] != pad) delete g_pads[slot];
    g_pads[slot] = pad;
}

// Repeats the discovery event for pads that are already connected, which SetConnected would not do
// because their state has not changed.
void Gamepad_AnnounceAll() {
    for (size_t i = 0; i < g_pads.size(); ++i) {
        if (!g_pads[i] || !g_pads[i]->connected) continue;
        int map = DsMap_CreateFromPairs(2, "event_type", 0.0, "gamepad discovered", "pad_index", (double)i,
                                        (const char*)nullptr);
        IO_PostAsyncEvent(map, 75);
    }
}

// Codes below 32768 are raw and pass unchanged. The 16 named codes from 32769 become indexes:
// slots below 4 go through the table, which follows the button bits of a controller's state, and
// the others count straight up. So 32775 is button 10 on slot 0, where Gamepad_Update puts the
// left trigger, but button 6 on slot 5.
int Gamepad_TranslateButton(int device, int c) {
    if (c < 32768) return c;
    static const int kStandard[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    if (c >= 32769 && c <= 32784) return device < 4 ? kStandard[c - 32769] : c - 32769;
    return device < 4 ? 0 : c;
}

// The four named codes from 32785 become axes 0 to 3. On controller slots axes 1 and 3, the
// vertical ones, also get 0x8000, so 32786 becomes 0x8001 and AxisValue returns axis 1 with its
// sign flipped.
int Gamepad_TranslateAxis(int device, int c) {
    if (c < 32768) return c;
    if (c >= 32785 && c <= 32788) {
        int a = c - 32785;
        if (device < 4 && (a == 1 || a == 3)) return 0x8000 | a;
        return a;
    }
    return device < 4 ? 0 : c;
}

// ---- mappings ---------------------------------------------------------------------------------------------------

const std::vector<GamepadMapping*>& Gamepad_Mappings() { return g_mappings; }

// Pointers obtained earlier from Gamepad_AddMapping or Gamepad_FindMapping are no longer valid
// after this.
void Gamepad_ClearMappings() {
    for (GamepadMapping* m : g_mappings) delete m;
    g_mappings.clear();
}

// Parses one line of the form id,name,key:value,... and returns the mapping, which the table owns.
// Only a null text or a line with fewer than two commas gives null; trouble further on leaves a
// mapping with the bindings read so far.
GamepadMapping* Gamepad_AddMapping(const char* text) {
    if (!text) return nullptr;
    std::string s = text;
    size_t c1 = s.find(',');
    if (c1 == std::string::npos) return nullptr;
    size_t c2 = s.find(',', c1 + 1);
    if (c2 == std::string::npos) return nullptr;
    auto* m = new GamepadMapping();
    m->guid = s.substr(0, c1);
    m->name = s.substr(c1 + 1, c2 - c1 - 1);
    // Placed at the front so that this mapping hides older ones with the same id and platform.
    g_mappings.insert(g_mappings.begin(), m);
    size_t pos = c2 + 1;
    while (pos < s.size()) {
        size_t end = s.find(',', pos);
        std::string entry = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? s.size() : end + 1;
        size_t colon = entry.find(':');
        // An entry without a colon, including an empty one between two commas, ends the parsing of
        // the line.
        if (colon == std::string::npos) break;
        std::string key = entry.substr(0, colon), value = entry.substr(colon + 1);
        // Stored as the number that Gamepad_FindMapping compares with the running platform; any
        // name other than these two becomes 0, which is written back as Windows.
        if (Text_EqualNoCase(key.c_str(), "platform")) {
            if (Text_EqualNoCase(value.c_str(), "Mac OS X")) m->platform = 1;
            else if (Text_EqualNoCase(value.c_str(), "linux")) m->platform = 6;
            else m->platform = 0;
            continue;
        }
        // An empty value, as in "guide:", leaves the control unbound without a console message.
        if (value.empty()) continue;
        int control = -1;
        for (int i = 0; i < GAMEPAD_CONTROLS; ++i)
            if (Text_EqualNoCase(key.c_str(), kGamepadControlNames[i])) control = i;
        // Keys that are not control names are passed over, so lines with extra fields still load.
        if (control < 0) continue;
        GamepadBinding& b = m->bindings[control];
        char k = value[0];
        // "a2" is raw axis 2 (kind 1) and "b5" is raw button 5 (kind 2).
        if (k == 'a' || k == 'b') {
            b.kind = k == 'a' ? 1 : 2;
            b.index = std::atoi(value.c_str() + 1);
        } else if (k == 'h') {
            b.kind = 3;
            b.index = std::atoi(value.c_str() + 1);
            // For "h0.8" the mask starts at the fourth character and is 8; this position holds for
            // hat numbers of one digit.
            b.mask = value.size() > 3 ? std::atoi(value.c_str() + 3) : 0;
        } else {
            Console("Unable to parse gamepad mapping value - %s", value.c_str());
        }
    }
    return m;
}

// Adds one mapping per line and returns how many were accepted. The text needs no terminator, as
// each line is copied out by length. Later lines win: an id that stands twice for the same
// platform is found with its last definition.
int Gamepad_AddMappingText(const char* text, size_t length) {
    if (!text) return 0;
    int count = 0;
    size_t i = 0;
    while (i < length) {
        size_t start = i;
        while (i < length && text[i] != '\r' && text[i] != '\n') ++i;
        std::string line(text + start, i - start);
        while (i < length && (text[i] == '\r' || text[i] == '\n')) ++i;
        if (line.empty() || line[0] == '#') continue;
        if (Gamepad_AddMapping(line.c_str())) ++count;
        else Console("Unable to parse mapping string - %s\n", line.c_str());
    }
    return count;
}

// A file in the save area takes precedence over one in the bundle, so a player's copy replaces the
// shipped one. Returns the number of mappings added, 0 when there is no such file.
int Gamepad_AddMappingFile(const char* name) {
    if (!name) return 0;
    size_t size = 0;
    uint8_t* data = nullptr;
    if (LoadSave_SaveFileExists(name)) data = LoadSave_ReadSaveFile(name, &size);
    else if (LoadSave_BundleFileExists(name)) data = LoadSave_ReadBundleFile(name, &size);
    if (!data) return 0;
    int n = Gamepad_AddMappingText(reinterpret_cast<const char*>(data), size);
    MemoryManager::Free(data);
    return n;
}

// Writes the 16 bytes as 32 lower-case hex digits and compares them without regard to case. A
// mapping for another platform is skipped even when its id matches, and null means the joystick
// will use the raw layout.
GamepadMapping* Gamepad_FindMapping(const uint8_t guid[16]) {
    char hex[33];
    // Each call writes two digits and a terminator that the next one overwrites, so the last
    // terminator lands in the 33rd byte.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", guid[i]);
    for (GamepadMapping* m : g_mappings)
        if (m->platform == GAMEPAD_OS_TYPE && Text_EqualNoCase(m->guid.c_str(), hex)) return m;
    return nullptr;
}

// Writes every mapping, the newest first, in the form Gamepad_AddMapping reads. Unbound controls
// are left out, and a hat binding comes out as, for example, "h0.4".
std::string Gamepad_MappingsText() {
    std::string out;
    for (GamepadMapping* m : g_mappings) {
        out += m->guid + "," + m->name + ",platform:";
        out += m->platform == 1 ? "Mac OS X" : m->platform == 6 ? "linux" : "Windows";
        out += ",";
        for (int i = 0; i < GAMEPAD_CONTROLS; ++i) {
            const GamepadBinding& b = m->bindings[i];
            if (b.kind == 0) continue;
            out += kGamepadControlNames[i];
            out += ":";
            if (b.kind == 1) out += "a" + std::to_string(b.index);
            else if (b.kind == 2) out += "b" + std::to_string(b.index);
            else out += "h" + std::to_string(b.index) + "." + std::to_string(b.mask);
            out += ",";
        }
        out += "\n";
    }
    return out;
}

const char* Gamepad_BuiltinMappingText() {
    // The first two lines carry their controllers' own layouts; the others use the common layout of plain
    // controllers (face buttons 0-3, shoulders 4-7, back 8, start 9, sticks 10-11, hat 0 as the pad).
    static std::string text;
    // Built on the first call only; the static string is not changed afterwards, so the returned
    // pointer stays valid while the program runs.
    if (!text.empty()) return text.c_str();
    // Begins with a comma because it is joined directly to the id and name of each row below.
    static const char* const kCommon =
        ",a:b0,b:b1,x:b2,y:b3,back:b8,start:b9,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,dpup:h0.1,leftshoulder:b4,"
        "lefttrigger:b6,rightshoulder:b5,righttrigger:b7,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a2,"
        "righty:a3,platform:Windows,";
    static const char* const kRows[][2] = {
        {"341a3608000000000000504944564944", "Afterglow PS3 Controller"},
        {"6d0416c2000000000000504944564944", "Generic DirectInput Controller"},
        {"0d0f6e00000000000000504944564944", "HORIPAD 4"},
        {"6d0419c2000000000000504944564944", "Logitech F710 Gamepad"},
        {"88880803000000000000504944564944", "PS3 Controller"},
        {"4c056802000000000000504944564944", "PS3 Controller"},
        {"25090500000000000000504944564944", "PS3 DualShock"},
        {"4c05c405000000000000504944564944", "Sony DualShock 4"},
        {"4c05cc09000000000000504944564944", "Sony DualShock 4"},
        {"4c05a00b000000000000504944564944", "Sony DualShock 4 Wireless Adaptor"},
        {"6d0418c2000000000000504944564944", "Logitech RumblePad 2 USB"},
        {"36280100000000000000504944564944", "OUYA Controller"},
        {"4f0400b3000000000000504944564944", "Thrustmaster Firestorm Dual Power"},
        {"00f00300000000000000504944564944", "RetroPad"},
        {"00f0f100000000000000504944564944", "Super RetroPort"},
        {"28040140000000000000504944564944", "GamePad Pro USB"},
        {"ff113133000000000000504944564944", "SVEN X-PAD"},
        {"8f0e0300000000000000504944564944", "Piranha xtreme"},
        {"8f0e0d31000000000000504944564944", "Multilaser JS071 USB"},
        {"10080300000000000000504944564944", "PS2 USB"},
        {"79000600000000000000504944564944", "G-Shark GS-GP702"},
        {"4b12014d000000000000504944564944", "NYKO AIRFLO"},
        {"d6206dca000000000000504944564944", "PowerA Pro Ex"},
        {"a3060cff000000000000504944564944", "Saitek P2500"},
        {"4f0415b3000000000000504944564944", "Thrustmaster Dual Analog 3.2"},
        {"6f0e1e01000000000000504944564944", "Rock Candy Gamepad for PS3"},
        {"83056020000000000000504944564944", "iBuffalo USB 2-axis 8-button Gamepad"},
        {"10080100000000000000504944564944", "PS1 USB"},
        {"49190204000000000000504944564944", "Ipega PG-9023"},
        {"4f0423b3000000000000504944564944", "Dual Trigger 3-in-1"},
        {"0d0f4900000000000000504944564944", "Hatsune Miku Sho Controller"},
        {"79004318000000000000504944564944", "Mayflash GameCube Controller Adapter"},
        {"79000018000000000000504944564944", "Mayflash WiiU Pro Game Controller Adapter (DInput)"},
        {"2509e803000000000000504944564944", "Mayflash Wii Classic Controller"},
        {"300f1001000000000000504944564944", "Saitek P480 Rumble Pad"},
        {"10280900000000000000504944564944", "8Bitdo SFC30 GamePad"},
        {"63252305000000000000504944564944", "USB Vibration Joystick (BM)"},
        {"20380900000000000000504944564944", "8Bitdo NES30 PRO Wireless"},
        {"02200090000000000000504944564944", "8Bitdo NES30 PRO USB"},
        {"ff113133000000000000504944564944", "Gembird JPD-DualForce"},
        {"341a0108000000000000504944564944", "EXEQ RF USB Gamepad 8206"},
        {"c0111352000000000000504944564944", "Battalife Joystick"},
        {"100801e5000000000000504944564944", "NEXT Classic USB Game Controller"},
        {"79000600000000000000504944564944", "NGS Phantom"},
    };
    text = "# Windows - DINPUT\n";
    text += "8f0e1200000000000000504944564944,Acme,platform:Windows,x:b2,a:b0,b:b1,y:b3,back:b8,start:b9,"
            "dpleft:h0.8,dpdown:h0.4,dpright:h0.2,dpup:h0.1,leftshoulder:b4,lefttrigger:b5,rightshoulder:b6,"
            "righttrigger:b7,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a3,righty:a2,\n";
    for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
        // This line goes in after the first row. It is written out in full, and its empty "guide:"
        // leaves that control unbound.
        if (i == 1) {
            text += "ffff0000000000000000504944564944,GameStop Gamepad,a:b0,b:b1,back:b8,dpdown:h0.4,dpleft:h0.8,"
                    "dpright:h0.2,dpup:h0.1,guide:,leftshoulder:b4,leftstick:b10,lefttrigger:b6,leftx:a0,lefty:a1,"
                    "rightshoulder:b5,rightstick:b11,righttrigger:b7,rightx:a2,righty:a3,start:b9,x:b2,y:b3,"
                    "platform:Windows,\n";
        }
        text += std::string(kRows[i][0]) + "," + kRows[i][1] + kCommon + "\n";
    }
    return text.c_str();
}

// Turns a direction in hundredths of a degree, clockwise from up, into hat bits: 1 up, 2 right, 4
// down, 8 left. A low word of 0xFFFF means centred and gives 0.
int Gamepad_PovToHat(uint32_t value) {
    if ((value & 0xFFFF) == 0xFFFF) return 0;
    static const int kMasks[8] = {1, 3, 2, 6, 4, 12, 8, 9};
    // Adding half a sector rounds to the nearest of eight directions. 9000 gives 11250 / 4500 = 2,
    // mask 2 for right; 35000 wraps to 1250, sector 0, mask 1 for up.
    return kMasks[((value + 2250) % 36000) / 4500];
}

// Puts the named controls at fixed places, 17 buttons and 4 axes, and appends the raw inputs no
// control has used, so nothing on the device becomes unreachable. The output vectors are cleared
// and must not be the input ones.
void Gamepad_ApplyMapping(const GamepadMapping& map, const std::vector<float>& rawAxes,
                          const std::vector<float>& rawButtons, const std::vector<int>& hats,
                          std::vector<float>* outButtons, std::vector<float>* outAxes) {
    // An input is marked as used only when a button feeds a button or an axis feeds an axis. An
    // axis bound to a button therefore still appears among the extra axes.
    std::vector<bool> usedB(rawButtons.size()), usedA(rawAxes.size());
    auto value = [&](const GamepadBinding& b, bool forAxis) -> float {
        switch (b.kind) {
        case 1:
            if (b.index < 0 || b.index >= (int)rawAxes.size()) return 0.0f;
            if (forAxis) {
                usedA[b.index] = true;
                return rawAxes[b.index];
            }
            // Maps the range -1 to 1 onto 0 to 1, so an axis at 0 reads as 0.5 when bound to a
            // button.
            return (1.0f + rawAxes[b.index]) * 0.5f;
        case 2:
            if (b.index < 0 || b.index >= (int)rawButtons.size()) return 0.0f;
            if (!forAxis) usedB[b.index] = true;
            return rawButtons[b.index];
        case 3:
            if (b.index < 0 || b.index >= (int)hats.size()) return 0.0f;
            return (hats[b.index] & b.mask) ? 1.0f : 0.0f;
        default:
            return 0.0f;
        }
    };
    // Control 20, "back", comes last among the names but is a button, so it takes output button
    // 16, right after the sixteen others.
    static const int kButtonControls[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20};
    outButtons->clear();
    outAxes->clear();
    for (int c : kButtonControls) outButtons->push_back(value(map.bindings[c], false));
    for (int c = 16; c < 20; ++c) outAxes->push_back(value(map.bindings[c], true));
    // With the common layout, which uses raw buttons 0 to 11, a device with 14 buttons gets its
    // buttons 12 and 13 at outputs 17 and 18.
    for (size_t i = 0; i < rawButtons.size(); ++i)
        if (!usedB[i]) outButtons->push_back(rawButtons[i]);
    for (size_t i = 0; i < rawAxes.size(); ++i)
        if (!usedA[i]) outAxes->push_back(rawAxes[i]);
}

void Gamepad_RawLayout(const std::vector<float>& rawAxes, const std::vector<float>& rawButtons,
                       const std::vector<int>& hats, std::vector<float>* outButtons, std::vector<float>* outAxes) {
    *outButtons = rawButtons;
    // Without a mapping each hat becomes four buttons after the real ones, in the order up, right,
    // down, left. A device with 10 buttons and its hat pressed down thus has button 12 set.
    for (int h : hats)
        for (int bit : {1, 2, 4, 8}) outButtons->push_back((h & bit) ? 1.0f : 0.0f);
    *outAxes = rawAxes;
}

// ---- back ends --------------------------------------------------------------------------------------------------

namespace {
constexpr int kControllerSlots = 4;
constexpr int kPlainPads = 8;
// Ties an open device to a pad slot. The pad belongs to the table and the mapping to the mapping
// list, so dropping an entry frees neither.
struct Attachment {
    int32_t instanceId;
    int slot;
    bool controller;
    // Null for game controllers, whose layout is fixed, and for joysticks with no matching
    // mapping.
    GamepadMapping* mapping;
};
std::vector<Attachment> g_attached;

// Plain joysticks take their pads from a pool: the first pad (slot 4) first, and a pad given back is the next one
// handed out. Game controllers take the lowest free slot of 0 to 3.
std::vector<int> g_plainPool;

// A slot taken from the pool is gone from it, so the caller must attach to it or it stays out
// until the pool is rebuilt. Returns -1 when no slot is free.
int FreeSlot(bool controller) {
    if (!controller) {
        while (!g_plainPool.empty()) {
            int s = g_plainPool.back();
            g_plainPool.pop_back();
            // A slot beyond the present table size is dropped and the next one tried.
            if (s < Gamepad_Count()) return s;
        }
    }
    // Game controllers, and plain joysticks when no pool was made (a table set up by hand): the lowest free slot.
    int first = controller ? 0 : kControllerSlots;
    int last = controller ? kControllerSlots : kControllerSlots + kPlainPads;
    for (int s = first; s < last && s < Gamepad_Count(); ++s) {
        bool used = false;
        for (const Attachment& a : g_attached) used = used || a.slot == s;
        if (!used) return s;
    }
    return -1;
}

// The device of attachment i is gone: its pad is disconnected ("gamepad lost") and, for a plain joystick, goes back
// to the pool.
void Detach(size_t i) {
    // Copied because the erase below would leave a reference pointing at another entry, or past
    // the end.
    Attachment a = g_attached[i];
    if (GamepadDevice* pad = Gamepad_Get(a.slot)) {
        pad->SetDescription("");
        pad->SetConnected(false);
    }
    pgp::Close(a.instanceId);
    g_attached.erase(g_attached.begin() + (long)i);
    // Pushed at the back, where FreeSlot takes from, so a joystick plugged in again tends to get
    // its old slot.
    if (!a.controller) g_plainPool.push_back(a.slot);
}

// The game data allows the polling of game controllers (feature bit 2); plain joysticks are read regardless.
bool ControllersAllowed() { return (g_Load.featureMask & 4) != 0; }

// Attaches the devices found that are not attached yet, told apart by instance id. One that is not
// allowed, or finds no slot, is left alone and looked at again on the next scan.
void AttachNew() {
    for (const pgp::DeviceInfo& d : pgp::Scan()) {
        bool known = false;
        for (const Attachment& a : g_attached) known = known || a.instanceId == d.instanceId;
        if (known) continue;
        if (!d.controller && !g_plainEnabled) continue;
        if (d.controller && !ControllersAllowed()) continue;
        int slot = FreeSlot(d.controller);
        if (slot < 0) continue;
        GamepadMapping* map = d.controller ? nullptr : Gamepad_FindMapping(d.productGuid);
        g_attached.push_back(Attachment{d.instanceId, slot, d.controller, map});
        GamepadDevice* pad = Gamepad_Get(slot);
        if (!pad) continue;
        std::string desc = d.controller ? Gamepad_ControllerDescription(d.name.c_str(), d.subType, d.xbox)
                                        : (map ? map->name : d.name);
        pad->SetDescription(desc.c_str());
        // A plain joystick is not announced here: Gamepad_Update connects it after its first
        // successful read, when its real button and axis counts are already set.
        if (d.controller) pad->SetConnected(true);
    }
}
} // namespace

namespace {
// SDL's controller support takes milliseconds to start (the devices found and opened, its mapping list read), time
// the first picture need not wait for: it starts when a builtin first asks about pads, or at the first step after
// a frame has been presented (or at the first step of a run without a window). The pads already attached are
// taken at once, each with its "gamepad discovered" event.
bool StartControllers() {
    // Later calls return the first result, so every builtin can call this cheaply.
    if (g_startTried) return g_controllersLoaded;
    g_startTried = true;
    g_controllersLoaded = pgp::Init();
    // Devices can attach only if Gamepad_Init has already made the slots; otherwise Gamepad_Init
    // attaches them itself when it runs.
    if (g_controllersLoaded) AttachNew();
    return g_controllersLoaded;
}
} // namespace

// Gamepad_Init sizes the table by this flag, so it must be set before that call to change the
// number of slots.
void Gamepad_SetPlainJoysticksEnabled(bool on) { g_plainEnabled = on; }
bool Gamepad_ControllersAvailable() { return StartControllers(); }

void Gamepad_CreatePads() {}

// Makes 4 controller slots plus 8 for plain joysticks when those are enabled. Pads that already
// exist are kept, so it can run again without losing attached devices.
void Gamepad_Init() {
    Gamepad_SetCount(kControllerSlots + (g_plainEnabled ? kPlainPads : 0));
    // The counts for plain joysticks are only starting values; the first successful read replaces
    // them with the device's own.
    for (int s = 0; s < Gamepad_Count(); ++s)
        if (!Gamepad_Get(s)) Gamepad_SetSlot(s, new GamepadDevice(s < kControllerSlots ? 16 : 128, s < kControllerSlots ? 4 : 40));
    g_plainPool.clear();
    // Filled from the highest slot down because FreeSlot takes from the back, which makes slot 4
    // the first one given out. Slots still attached are left out, or two devices could share a
    // pad.
    for (int s = Gamepad_Count() - 1; s >= kControllerSlots; --s) {
        bool used = false;
        for (const Attachment& a : g_attached) used = used || a.slot == s;
        if (!used) g_plainPool.push_back(s);
    }
    if (g_controllersLoaded) AttachNew();
}

void Gamepad_Update() {
    if (!g_startTried && (rdev::FramePresented() || !Platform_GetMainWindow())) StartControllers();
    if (!g_controllersLoaded) return;
    // The index moves on only when the entry stays: Detach erases it and the next one slides into
    // its place.
    for (size_t i = 0; i < g_attached.size();) {
        Attachment& a = g_attached[i];
        GamepadDevice* pad = Gamepad_Get(a.slot);
        bool ok = false;
        if (pad && a.controller) {
            pgp::ControllerState st;
            // When the game data no longer allows controllers this fails just like a lost device,
            // and the controller is detached below.
            ok = ControllersAllowed() && pgp::ReadController(a.instanceId, &st);
            if (ok) {
                float b[16], ax[4];
                for (int k = 0; k < 16; ++k) b[k] = (st.buttons >> k) & 1 ? 1.0f : 0.0f;
                // Buttons 10 and 11 take the analogue trigger levels in place of the two state
                // bits: a trigger at 128 reads as 0.5, which the button threshold then judges.
                b[10] = st.leftTrigger / 256.0f;
                b[11] = st.rightTrigger / 256.0f;
                // Scales so that -32768 is exactly -1 and 32767 falls just short of 1.
                ax[0] = st.lx / 32768.0f;
                ax[1] = st.ly / 32768.0f;
                ax[2] = st.rx / 32768.0f;
                ax[3] = st.ry / 32768.0f;
                pad->SetCounts(16, 4);
                pad->Update(b, ax);
                // Sent on each update, with strengths of 0 to 1 scaled to 0 to 65535; 0.5 becomes
                // 32767.
                pgp::Rumble(a.instanceId, (uint16_t)(pad->vibrationLeft * 65535), (uint16_t)(pad->vibrationRight * 65535));
            }
        } else if (pad) {
            std::vector<float> axes, buttons, ob, oa;
            std::vector<int> hats;
            ok = pgp::ReadJoystick(a.instanceId, &axes, &buttons, &hats);
            if (ok) {
                if (a.mapping) Gamepad_ApplyMapping(*a.mapping, axes, buttons, hats, &ob, &oa);
                else Gamepad_RawLayout(axes, buttons, hats, &ob, &oa);
                // The counts go first because Update copies as many values as the pad says it has;
                // with stale counts it could read past these vectors.
                pad->SetCounts((int)ob.size(), (int)oa.size());
                pad->Update(ob.data(), oa.data());
                // Raises the discovery event on the first good read and does nothing on later
                // ones.
                pad->SetConnected(true);
            }
        }
        // A failed read, or a slot without a pad, ends the attachment; the device can return only
        // through a later scan.
        if (!ok) {
            Detach(i);
            continue;
        }
        ++i;
    }
}

// Lost devices are detached before new ones are looked for, so the slots they free can be used in
// the same pass.
void Gamepad_Rescan() {
    if (!g_controllersLoaded) return;
    for (size_t i = 0; i < g_attached.size();) {
        if (pgp::Attached(g_attached[i].instanceId)) {
            ++i;
            continue;
        }
        Detach(i);
    }
    AttachNew();
}

// Deletes the pads without posting "gamepad lost" events. The mappings stay, and clearing the
// start flags lets the device layer be started again later.
void Gamepad_Shutdown() {
    for (int s = 0; s < Gamepad_Count(); ++s) Gamepad_SetSlot(s, nullptr);
    g_pads.clear();
    g_attached.clear();
    g_plainPool.clear();
    if (g_controllersLoaded) pgp::Shutdown();
    g_controllersLoaded = false;
    g_startTried = false;
    g_joystickPresence = JOYSTICK_CHECK_AGAIN;
}

// Adds the kind of controller to its name; sub types without a case count as a standard gamepad.
// Sub type 2 gives "Xbox 360 Controller (XInput WHEEL)" when xbox is set, whatever the name, and
// otherwise the name followed by "(WHEEL)".
std::string Gamepad_ControllerDescription(const char* name, int subType, bool xbox) {
    const char* kind = nullptr;
    switch (subType) {
    case 2: kind = "WHEEL"; break;
    case 3: kind = "ARCADE STICK"; break;
    case 4: kind = "FLIGHT STICK"; break;
    case 5: kind = "DANCE PAD"; break;
    case 6: kind = "GUITAR"; break;
    case 8: kind = "DRUM KIT"; break;
    default: kind = "STANDARD GAMEPAD"; break;
    }
    if (xbox) return std::string("Xbox 360 Controller (XInput ") + kind + ")";
    return std::string(name ? name : "") + " (" + kind + ")";
}

// Id 2 reads the second joystick and any other id the first.
bool Joystick_Read(int id, pgp::LegacyJoystick* out) {
    return StartControllers() && pgp::ReadLegacyJoystick(id == 2 ? 1 : 0, out);
}

// Gives the key code of the numeric keypad digit lying in the stick's direction, 97 for 1 up to
// 105 for 9. Up with x centred is 98 + 6 = 104, the 8 key. A joystick that cannot be read gives
// 101, the same as a centred one.
int Joystick_Direction(int id) {
    pgp::LegacyJoystick j;
    if (!Joystick_Read(id, &j)) return 101;
    uint32_t x = j.axis[0], y = j.axis[1];
    int row = y <= 19999 ? 6 : y <= 44000 ? 3 : 0;
    int column = x < 20000 ? 97 : x < 44001 ? 98 : 99;
    return column + row;
}

uint32_t Joystick_Presence() { return g_joystickPresence; }
// Adds the request while keeping the last known result; Joystick_Detect overwrites the whole
// value.
void Joystick_CheckAgain() { g_joystickPresence |= JOYSTICK_CHECK_AGAIN; }
void Joystick_Detect() {
    pgp::LegacyJoystick j;
    g_joystickPresence = (Joystick_Read(1, &j) ? 1u : 0u) | (Joystick_Read(2, &j) ? 2u : 0u);
}

// ---- builtins ---------------------------------------------------------------------------------------------------

namespace {
// Finds the pad named by the first argument. Starting the controllers first lets a script's very
// first question see devices that are already plugged in; null covers a missing argument and an
// empty slot.
GamepadDevice* PadArg(int argc, QNValue* args) {
    if (argc < 1) return nullptr;
    StartControllers();
    GamepadDevice* p = Gamepad_Get(QNGetInt32(args, 0));
    return p;
}
// Printed at most once per run, since the checking builtins may be called at every step.
void WarnMissing() {
    if (StartControllers() || g_warned) return;
    g_warned = true;
    Console("!!!!! %s not found. Gamepad support disabled", "game controller support");
}
// Sets one of the pad's 0..1 settings from the second argument; a value outside that range is refused.
void SetUnitSetting(QNValue& result, int argc, QNValue* args, float GamepadDevice::*setting,
                    const char* outOfRange) {
    // The result is 0 on every path, whether the value is stored or refused.
    QNValue_SetReal(&result, 0);
    GamepadDevice* p = PadArg(argc, args);
    if (!p || argc < 2) return;
    double v = QNGetReal(args, 1);
    // The old setting stays in place after the report.
    if (v < 0 || v > 1) {
        Error_Report(outOfRange, false);
        return;
    }
    p->*setting = (float)v;
}

#define GP_FN(name) void name(QNValue& result, CInstance*, CInstance*, int argc, QNValue* args)

GP_FN(F_IsSupported) { QNValue_SetReal(&result, StartControllers() ? 1 : 0); }
// Counts the slots, connected or not: with plain joysticks enabled the table from Gamepad_Init
// gives 12 even when nothing is plugged in.
GP_FN(F_DeviceCount) {
    StartControllers();
    QNValue_SetReal(&result, Gamepad_Count());
}
GP_FN(F_IsConnected) {
    GamepadDevice* p = PadArg(argc, args);
    QNValue_SetReal(&result, p && p->connected ? 1 : 0);
}
GP_FN(F_Description) {
    GamepadDevice* p = PadArg(argc, args);
    QNValue_SetString(&result, p ? p->description : "");
}
GP_FN(F_GetThreshold) {
    GamepadDevice* p = PadArg(argc, args);
    QNValue_SetReal(&result, p ? p->buttonThreshold : 0);
}
GP_FN(F_SetThreshold) {
    SetUnitSetting(result, argc, args, &GamepadDevice::buttonThreshold,
                   "Button threshold is outside the accepted range");
}
GP_FN(F_GetDeadzone) {
    GamepadDevice* p = PadArg(argc, args);
    QNValue_SetReal(&result, p ? p->axisDeadZone : 0);
}
GP_FN(F_SetDeadzone) {
    SetUnitSetting(result, argc, args, &GamepadDevice::axisDeadZone,
                   "Axis dead zone is outside the accepted range");
}
GP_FN(F_ButtonCount) {
    GamepadDevice* p = PadArg(argc, args);
    QNValue_SetReal(&result, p ? p->ButtonCount() : 0);
}
GP_FN(F_AxisCount) {
    GamepadDevice* p = PadArg(argc, args);
    QNValue_SetReal(&result, p ? p->AxisCount() : 0);
}
// A missing button argument becomes -1, which the pad's methods answer with false or 0.
int ButtonCode(int argc, QNValue* args) {
    return argc < 2 ? -1 : Gamepad_TranslateButton(QNGetInt32(args, 0), QNGetInt32(args, 1));
}
GP_FN(F_ButtonCheck) {
    WarnMissing();
    GamepadDevice* p = PadArg(argc, args);
    QNValue_SetReal(&result, p && p->ButtonDown(ButtonCode(argc, args)) ? 1 : 0);
}
GP_FN(F_ButtonPressed) {
    WarnMissing();
    GamepadDevice* p = PadArg(argc, args);
    QNValue_SetReal(&result, p && p->ButtonPressed(ButtonCode(argc, args)) ? 1 : 0);
}
GP_FN(F_ButtonReleased) {
    WarnMissing();
    GamepadDevice* p = PadArg(argc, args);
    QNValue_SetReal(&result, p && p->ButtonReleased(ButtonCode(argc, args)) ? 1 : 0);
}
GP_FN(F_ButtonValue) {
    WarnMissing();
    GamepadDevice* p = PadArg(argc, args);
    QNValue_SetReal(&result, p ? p->ButtonValue(ButtonCode(argc, args)) : 0);
}
GP_FN(F_AxisValue) {
    WarnMissing();
    GamepadDevice* p = PadArg(argc, args);
    int code = argc < 2 ? -1 : Gamepad_TranslateAxis(QNGetInt32(args, 0), QNGetInt32(args, 1));
    QNValue_SetReal(&result, p ? p->AxisValue(code) : 0);
}
GP_FN(F_SetVibration) {
    WarnMissing();
    QNValue_SetReal(&result, 0);
    GamepadDevice* p = PadArg(argc, args);
    if (p && argc >= 3) p->SetVibration((float)QNGetReal(args, 1), (float)QNGetReal(args, 2));
}
GP_FN(F_SetColour) {
    WarnMissing();
    QNValue_SetReal(&result, 0);
    if (argc < 2) return;
    uint32_t c = QNGetUint32(args, 1);
    // Swaps the first and third bytes and sets bit 24: 0x332211 becomes 0x01112233, and black
    // becomes 0x01000000, not 0.
    uint32_t rgb = 0x01000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    Console("setting pad color to 0x%x\n", rgb);
    if (GamepadDevice* p = PadArg(argc, args)) p->SetColour(QNGetInt32(args, 0), (int)rgb);
}
GP_FN(F_AddMappingString) {
    if (argc < 1) return;
    const char* t = QNGetString(args, 0);
    if (!Gamepad_AddMapping(t)) Console("Unable to parse mapping string - %s\n", t ? t : "");
}
GP_FN(F_AddMappingFile) {
    QNValue_SetReal(&result, argc < 1 ? 0 : Gamepad_AddMappingFile(QNGetString(args, 0)));
}
GP_FN(F_GetMappings) { QNValue_SetString(&result, Gamepad_MappingsText().c_str()); }
} // namespace

// Registers the builtins and loads the mappings from the weakest source to the strongest: the
// built-in list, then gamecontrollerdb.txt, then the environment variable. As each addition goes
// to the front, this order decides which one wins for the same id and platform.
void Gamepad_Register() {
    Gamepad_ClearMappings(); // a game restart registers again
    Code_Function_Register("gamepad_is_supported", F_IsSupported, 0, 1);
    Code_Function_Register("gamepad_get_device_count", F_DeviceCount, 0, 1);
    Code_Function_Register("gamepad_is_connected", F_IsConnected, 1, 1);
    Code_Function_Register("gamepad_get_description", F_Description, 1, 1);
    Code_Function_Register("gamepad_get_button_threshold", F_GetThreshold, 1, 1);
    Code_Function_Register("gamepad_set_button_threshold", F_SetThreshold, 2, 1);
    Code_Function_Register("gamepad_get_axis_deadzone", F_GetDeadzone, 1, 1);
    Code_Function_Register("gamepad_set_axis_deadzone", F_SetDeadzone, 2, 1);
    Code_Function_Register("gamepad_button_count", F_ButtonCount, 1, 1);
    Code_Function_Register("gamepad_button_check", F_ButtonCheck, 2, 1);
    Code_Function_Register("gamepad_button_check_pressed", F_ButtonPressed, 2, 1);
    Code_Function_Register("gamepad_button_check_released", F_ButtonReleased, 2, 1);
    Code_Function_Register("gamepad_button_value", F_ButtonValue, 2, 1);
    Code_Function_Register("gamepad_axis_count", F_AxisCount, 1, 1);
    Code_Function_Register("gamepad_axis_value", F_AxisValue, 2, 1);
    Code_Function_Register("gamepad_set_vibration", F_SetVibration, 3, 1);
    Code_Function_Register("gamepad_add_hardware_mapping_from_string", F_AddMappingString, 1, 1);
    Code_Function_Register("gamepad_add_hardware_mapping_from_file", F_AddMappingFile, 1, 1);
    Code_Function_Register("gamepad_get_hardware_mappings", F_GetMappings, 0, 1);
    Code_Function_Register("gamepad_set_color", F_SetColour, 2, 1);
    // Both spellings share one handler.
    Code_Function_Register("gamepad_set_colour", F_SetColour, 2, 1);
    const char* builtin = Gamepad_BuiltinMappingText();
    Gamepad_AddMappingText(builtin, std::strlen(builtin));
    Gamepad_AddMappingFile("gamecontrollerdb.txt");
    if (char* env = Support_GetEnvironmentVariable("SDL_GAMECONTROLLERCONFIG")) {
        Gamepad_AddMapping(env);
        // The text is copied into the mapping while being parsed, so the block can be freed at
        // once.
        MemoryManager::Free(env);
    }
}
