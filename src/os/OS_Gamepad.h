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

} // namespace pgp
