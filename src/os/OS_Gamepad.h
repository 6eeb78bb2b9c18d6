// Game controllers and joysticks over SDL2. Devices SDL knows as game controllers report the standard layout;
// other joysticks report raw axes, buttons and hats.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pgp {

struct DeviceInfo {
    int32_t instanceId = -1;
    bool controller = false;  // a game controller with the standard layout
    uint8_t productGuid[16] = {}; // vendor and product (low byte first), zeros, then "PIDVID"
    std::string name;
    // The kind of device, numbered as pad sub-types are: 1 gamepad, 2 wheel, 3 arcade stick, 4 flight stick,
    // 5 dance pad, 6 guitar, 8 drum kit; 0 when the system does not say.
    int subType = 0;
    bool xbox = false; // a controller of the Xbox family
};

// Starts SDL's controller support; false when it is not available.
bool Init();
void Shutdown();
// Opens every attached device not yet open and lists every open one.
std::vector<DeviceInfo> Scan();
void Close(int32_t instanceId);
bool Attached(int32_t instanceId);

// Standard-layout state: button bits 0 pad up, 1 down, 2 left, 3 right, 4 start, 5 back, 6 left stick,
// 7 right stick, 8 left shoulder, 9 right shoulder, 12 A, 13 B, 14 X, 15 Y; triggers 0-255; sticks -32768 to
// 32767 with positive y up.
struct ControllerState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t lx = 0, ly = 0, rx = 0, ry = 0;
};
bool ReadController(int32_t instanceId, ControllerState* out);
// Raw joystick readings: axes -1 to 1, buttons 0 or 1, hats as masks (1 up, 2 right, 4 down, 8 left).
bool ReadJoystick(int32_t instanceId, std::vector<float>* axes, std::vector<float>* buttons, std::vector<int>* hats);
void Rumble(int32_t instanceId, uint16_t left, uint16_t right);

// The system's joysticks by their place in its list (0 the first, 1 the second), whatever kind they are, as the
// legacy joystick interface sees them: up to six axes as positions 0 to 65535 (0 left or up), up to 32 buttons as
// a mask (bit 0 the first button), the first hat in hundredths of a degree clockwise from up (65535 centred).
struct LegacyJoystick {
    std::string name;
    int axisCount = 0, buttonCount = 0, hatCount = 0;
    uint32_t axis[6] = {};
    uint32_t buttons = 0;
    uint32_t pov = 65535;
};
// False when there is no such joystick (or the controller support did not start).
bool ReadLegacyJoystick(int place, LegacyJoystick* out);

} // namespace pgp
