// Gamepads as scripts see them: a table of numbered pads with buttons and axes as floating-point values, a
// button threshold, an axis dead zone and vibration; the translation of the gp_* constants; the controller
// mappings (product GUID, name, bindings) that give plain joysticks a standard layout; and the back ends
// that fill the pads once per frame over SDL2 (game controllers in slots 0 to 3, other joysticks in 4 to 11).
#pragma once
#include "os/OS_Gamepad.h"
#include <cstdint>
#include <string>
#include <vector>

class GamepadDevice {
public:
    GamepadDevice(int buttons, int axes);
    ~GamepadDevice();
    GamepadDevice(const GamepadDevice&) = delete;
    GamepadDevice& operator=(const GamepadDevice&) = delete;

    void SetCounts(int buttons, int axes);
    void Update(const float* buttons, const float* axes);
    void SetConnected(bool on);
    void SetDescription(const char* text);
    int ButtonCount() const { return connected ? buttonCount : 0; }
    int AxisCount() const { return connected ? axisCount : 0; }
    bool ButtonDown(int code) const;
    bool ButtonPressed(int code) const;
    bool ButtonReleased(int code) const;
    float ButtonValue(int code) const;
    float AxisValue(int code) const;
    void SetVibration(float left, float right);
    void SetColour(int pad, int colour) {}

    bool connected = false;
    int buttonCount = 0, axisCount = 0;
    std::vector<float> previousButtons, buttons, axes, previousAxes;
    float buttonThreshold = 0.5f;
    float axisDeadZone = 0.0f;
    float vibrationLeft = 0, vibrationRight = 0;
    char description[512] = {};

private:
    float AxisAsButton(int code, bool previous) const;
    // A button's value this frame and the frame before; false for a code the pad does not have.
    bool Levels(int code, float& now, float& before) const;
};

// ---- the pad table ----
void Gamepad_SetCount(int count);
int Gamepad_Count();
GamepadDevice* Gamepad_Get(int slot);
// Installs a pad in a slot (tests and the back ends); the table takes ownership, the old pad is destroyed.
void Gamepad_SetSlot(int slot, GamepadDevice* pad);
void Gamepad_AnnounceAll();
int Gamepad_TranslateButton(int device, int constant);
int Gamepad_TranslateAxis(int device, int constant);

// ---- controller mappings ----
struct GamepadBinding {
    int kind = 0; // 0 none, 1 axis, 2 button, 3 hat
    int index = -1;
    int mask = -1;
};
constexpr int GAMEPAD_CONTROLS = 21;
extern const char* const kGamepadControlNames[GAMEPAD_CONTROLS];
struct GamepadMapping {
    std::string guid, name;
    int platform = -1; // 0 Windows, 1 Mac OS X, 6 linux
    GamepadBinding bindings[GAMEPAD_CONTROLS];
};
// Newest first.
const std::vector<GamepadMapping*>& Gamepad_Mappings();
GamepadMapping* Gamepad_AddMapping(const char* text);
int Gamepad_AddMappingText(const char* text, size_t length);
int Gamepad_AddMappingFile(const char* name);
GamepadMapping* Gamepad_FindMapping(const uint8_t guid[16]);
std::string Gamepad_MappingsText();
void Gamepad_ClearMappings();
// The built-in mapping text (one comment line and 46 mappings).
const char* Gamepad_BuiltinMappingText();
// The platform code mappings are found for (0, the engine's code for this platform family).
constexpr int GAMEPAD_OS_TYPE = 0;

// Raw readings of a plain joystick turned into the standard layout by a mapping: 17 buttons and 4 axes,
// followed by the raw buttons and axes no binding used.
void Gamepad_ApplyMapping(const GamepadMapping& map, const std::vector<float>& rawAxes,
                          const std::vector<float>& rawButtons, const std::vector<int>& hats,
                          std::vector<float>* outButtons, std::vector<float>* outAxes);
// Without a mapping: the raw buttons, then four per hat (up, right, down, left), and the raw axes.
void Gamepad_RawLayout(const std::vector<float>& rawAxes, const std::vector<float>& rawButtons,
                       const std::vector<int>& hats, std::vector<float>* outButtons, std::vector<float>* outAxes);
// Hundredths of a degree to a hat mask (1 up, 2 right, 4 down, 8 left); 0xFFFF in the low bits is centred.
int Gamepad_PovToHat(uint32_t value);

// ---- back ends ----
// "-nodirectinput": plain joysticks get no pads (the table has 4 slots).
void Gamepad_SetPlainJoysticksEnabled(bool on);
void Gamepad_CreatePads();
void Gamepad_Init();
void Gamepad_Update();
void Gamepad_Rescan();
void Gamepad_Shutdown();
bool Gamepad_ControllersAvailable();

// The description of a game controller's pad: an Xbox controller is "Xbox 360 Controller (XInput KIND)", any other
// its own name and " (KIND)", KIND naming its sub-type (1 gamepad, 2 wheel, 3 arcade stick, 4 flight stick, 5 dance
// pad, 6 guitar, 8 drum kit; a controller that does not say counts as a gamepad).
std::string Gamepad_ControllerDescription(const char* name, int subType, bool xbox);

// ---- the legacy joysticks ----
// Joystick id 2 reads the system's second joystick, every other id its first; false when that one is absent.
bool Joystick_Read(int id, pgp::LegacyJoystick* out);
// The stick's direction as a numeric-keypad key code laid out like the keypad (103 104 105 / 100 101 102 /
// 97 98 99); 101, the centre, for an absent joystick.
int Joystick_Direction(int id);
// Which legacy joysticks the frame step reads: bit 0 the first answered when they were last looked for, bit 1 the
// second; JOYSTICK_CHECK_AGAIN asks for them to be looked for again (so it is at start and after every device change).
constexpr uint32_t JOYSTICK_CHECK_AGAIN = 0x10000;
uint32_t Joystick_Presence();
// A device came or went: the joysticks are looked for again at the next use.
void Joystick_CheckAgain();
// Looks for the two joysticks now: the presence word becomes their bits (the check-again bit cleared).
void Joystick_Detect();

// Registers the gamepad builtins, then the built-in mappings, "gamecontrollerdb.txt" and the mapping in
// SDL_GAMECONTROLLERCONFIG.
void Gamepad_Register();
