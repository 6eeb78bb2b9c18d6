/*
 * Keeps a table of open SDL devices, keyed by instance id, and answers state reads from it. Init
 * must succeed before Scan or the legacy read does anything; Scan fills the table, and the reads,
 * Rumble and Close look ids up there. ReadLegacyJoystick goes by place in SDL's list instead and
 * keeps its own handles in a second table. Scan and the legacy read refresh SDL's state
 * themselves, while ReadController and ReadJoystick report what the last update left. The tables
 * have no lock.
 */
#include "os/OS_Gamepad.h"
#include "os/OS_SdlStart.h"
#include <SDL2/SDL.h>
#include <cstring>
#include <algorithm>
#include <map>

namespace pgp {

namespace {
// When controller is set it owns the device and joystick is only borrowed from it, so closing the
// controller is enough. When controller is null, joystick is the owned handle and is closed
// itself.
struct Open {
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;
    DeviceInfo info;
};
// An entry outlives the unplugging of its device: Attached then reports false, but the handle
// stays until Close or Shutdown.
std::map<int32_t, Open> g_open;
std::map<int32_t, SDL_Joystick*> g_legacy; // joysticks the legacy reads opened themselves
bool g_started = false;

// The ids are stored low byte first: vendor 0x1234 gives out[0] = 0x34 and out[1] = 0x12. Bytes 4
// to 9 stay zero.
void MakeGuid(SDL_Joystick* j, uint8_t out[16]) {
    uint16_t vendor = SDL_JoystickGetVendor(j), product = SDL_JoystickGetProduct(j);
    std::memset(out, 0, 16);
    out[0] = (uint8_t)vendor;
    out[1] = (uint8_t)(vendor >> 8);
    out[2] = (uint8_t)product;
    out[3] = (uint8_t)(product >> 8);
    std::memcpy(out + 10, "PIDVID", 6);
}
} // namespace

bool Init() {
    // Repeated calls start the subsystem only once, which matches the single quit in Shutdown. A
    // failed start leaves the flag false, so a later call tries again.
    if (g_started) return true;
    if (!psdl::StartSubsystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK)) return false;
    g_started = true;
    return true;
}

// Handles are closed before the subsystem quits, because they belong to it. Emptying both tables
// lets Init and Scan begin afresh afterwards.
void Shutdown() {
    for (auto& [id, o] : g_open) {
        if (o.controller) SDL_GameControllerClose(o.controller);
        else if (o.joystick) SDL_JoystickClose(o.joystick);
    }
    g_open.clear();
    for (auto& [id, j] : g_legacy) SDL_JoystickClose(j);
    g_legacy.clear();
    if (g_started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    g_started = false;
}

std::vector<DeviceInfo> Scan() {
    std::vector<DeviceInfo> list;
    if (!g_started) return list;
    // Lets SDL notice devices plugged in or removed since the last call before they are counted.
    SDL_JoystickUpdate();
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        // The index i shifts as devices come and go, while the instance id stays with one
        // connection, so the id is the key.
        int32_t id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0 || g_open.count(id)) continue;
        Open o;
        if (SDL_IsGameController(i)) {
            o.controller = SDL_GameControllerOpen(i);
            o.joystick = o.controller ? SDL_GameControllerGetJoystick(o.controller) : nullptr;
            o.info.controller = o.controller != nullptr;
        } else {
            o.joystick = SDL_JoystickOpen(i);
        }
        // A device that fails to open is left out of the table, so the next Scan tries it again.
        if (!o.joystick) continue;
        o.info.instanceId = id;
        const char* name = SDL_JoystickName(o.joystick);
        o.info.name = name ? name : "";
        MakeGuid(o.joystick, o.info.productGuid);
        switch (SDL_JoystickGetType(o.joystick)) {
        case SDL_JOYSTICK_TYPE_GAMECONTROLLER: o.info.subType = 1; break;
        case SDL_JOYSTICK_TYPE_WHEEL: o.info.subType = 2; break;
        case SDL_JOYSTICK_TYPE_ARCADE_STICK: o.info.subType = 3; break;
        case SDL_JOYSTICK_TYPE_FLIGHT_STICK: o.info.subType = 4; break;
        case SDL_JOYSTICK_TYPE_DANCE_PAD: o.info.subType = 5; break;
        case SDL_JOYSTICK_TYPE_GUITAR: o.info.subType = 6; break;
        case SDL_JOYSTICK_TYPE_DRUM_KIT: o.info.subType = 8; break;
        default: o.info.subType = 0; break;
        }
        if (o.controller) {
            SDL_GameControllerType t = SDL_GameControllerGetType(o.controller);
            o.info.xbox = t == SDL_CONTROLLER_TYPE_XBOX360 || t == SDL_CONTROLLER_TYPE_XBOXONE;
        }
        // The copy shares the raw handles; Open has no destructor, so the local going away closes
        // nothing.
        g_open[id] = o;
    }
    // The list comes in ascending instance id, not in SDL's device order, and includes unplugged
    // devices not yet closed.
    for (auto& [id, o] : g_open) list.push_back(o.info);
    return list;
}

// A device that is still attached is opened again by the next Scan, since that opens whatever the
// table lacks.
void Close(int32_t id) {
    auto it = g_open.find(id);
    if (it == g_open.end()) return;
    if (it->second.controller) SDL_GameControllerClose(it->second.controller);
    else if (it->second.joystick) SDL_JoystickClose(it->second.joystick);
    g_open.erase(it);
}

bool Attached(int32_t id) {
    auto it = g_open.find(id);
    return it != g_open.end() && SDL_JoystickGetAttached(it->second.joystick);
}

// Returns false, with out untouched, for an unknown id, a plain joystick or an unplugged pad.
bool ReadController(int32_t id, ControllerState* out) {
    auto it = g_open.find(id);
    if (it == g_open.end() || !it->second.controller) return false;
    SDL_GameController* c = it->second.controller;
    if (!SDL_GameControllerGetAttached(c)) return false;
    // The index in this table is the bit number in the result: A stands at index 12, so it sets
    // 0x1000. The INVALID entries hold places 10 and 11 so that the later buttons keep their bits.
    static const SDL_GameControllerButton kBits[16] = {
        SDL_CONTROLLER_BUTTON_DPAD_UP,      SDL_CONTROLLER_BUTTON_DPAD_DOWN,    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT,   SDL_CONTROLLER_BUTTON_START,        SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_LEFTSTICK,    SDL_CONTROLLER_BUTTON_RIGHTSTICK,   SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_INVALID,     SDL_CONTROLLER_BUTTON_INVALID,
        SDL_CONTROLLER_BUTTON_A,            SDL_CONTROLLER_BUTTON_B,            SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y};
    out->buttons = 0;
    for (int b = 0; b < 16; ++b)
        if (kBits[b] != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(c, kBits[b]))
            out->buttons |= (uint16_t)(1u << b);
    // SDL triggers run from 0 to 32767, and dropping seven bits gives 0 to 255: 32767 >> 7 = 255.
    out->leftTrigger = (uint8_t)(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) >> 7);
    out->rightTrigger = (uint8_t)(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >> 7);
    // SDL counts y downwards, so the sign is turned. -32768 has no positive int16_t counterpart
    // and becomes 32767.
    auto flip = [](int16_t v) { return (int16_t)(v == -32768 ? 32767 : -v); };
    out->lx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    out->ly = flip(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    out->rx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    out->ry = flip(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

bool ReadJoystick(int32_t id, std::vector<float>* axes, std::vector<float>* buttons, std::vector<int>* hats) {
    auto it = g_open.find(id);
    if (it == g_open.end() || !it->second.joystick) return false;
    SDL_Joystick* j = it->second.joystick;
    if (!SDL_JoystickGetAttached(j)) return false;
    // SDL returns a negative count on error; the vectors are then made empty and the loops do not
    // run.
    int na = SDL_JoystickNumAxes(j), nb = SDL_JoystickNumButtons(j), nh = SDL_JoystickNumHats(j);
    axes->assign(na > 0 ? na : 0, 0.0f);
    buttons->assign(nb > 0 ? nb : 0, 0.0f);
    hats->assign(nh > 0 ? nh : 0, 0);
    // Dividing by 32768 keeps the result in range: -32768 gives -1, and 32767 gives just under 1.
    for (int i = 0; i < na; ++i) (*axes)[i] = (float)SDL_JoystickGetAxis(j, i) / 32768.0f;
    for (int i = 0; i < nb; ++i) (*buttons)[i] = SDL_JoystickGetButton(j, i) ? 1.0f : 0.0f;
    for (int i = 0; i < nh; ++i) (*hats)[i] = SDL_JoystickGetHat(j, i) & 15;
    return true;
}

void Rumble(int32_t id, uint16_t left, uint16_t right) {
    auto it = g_open.find(id);
    if (it == g_open.end() || !it->second.joystick) return;
    // The effect lasts 100 milliseconds, so a longer rumble needs repeated calls. Each call
    // replaces the one before, and two zeros stop it.
    SDL_JoystickRumble(it->second.joystick, left, right, 100);
}

bool ReadLegacyJoystick(int place, LegacyJoystick* out) {
    if (!g_started || place < 0) return false;
    SDL_JoystickUpdate();
    // Handles of unplugged joysticks are closed here, on the next legacy read, whichever place is
    // asked for.
    for (auto it = g_legacy.begin(); it != g_legacy.end();) {
        if (SDL_JoystickGetAttached(it->second)) {
            ++it;
            continue;
        }
        SDL_JoystickClose(it->second);
        it = g_legacy.erase(it);
    }
    if (place >= SDL_NumJoysticks()) return false;
    int32_t id = SDL_JoystickGetDeviceInstanceID(place);
    if (id < 0) return false;
    // A joystick the pads already hold is read through their handle; SDL counts the opens of one device.
    SDL_Joystick* j = SDL_JoystickFromInstanceID(id);
    if (!j) {
        j = SDL_JoystickOpen(place);
        if (!j) return false;
        g_legacy[id] = j;
    }
    if (!SDL_JoystickGetAttached(j)) return false;
    const char* name = SDL_JoystickName(j);
    out->name = name ? name : "";
    // The limits match the fixed axis array and the 32-bit button mask; with at most 32 buttons
    // the shift below stays at 31 or less. A negative count becomes 0.
    out->axisCount = std::min(std::max(SDL_JoystickNumAxes(j), 0), 6);
    out->buttonCount = std::min(std::max(SDL_JoystickNumButtons(j), 0), 32);
    out->hatCount = std::max(SDL_JoystickNumHats(j), 0);
    // SDL's signed value is shifted to start at 0: -32768 gives 0 and 32767 gives 65535. An axis
    // the device lacks reads as the middle, 32767.
    for (int a = 0; a < 6; ++a)
        out->axis[a] = a < out->axisCount ? (uint32_t)(SDL_JoystickGetAxis(j, a) + 32768) : 32767u;
    out->buttons = 0;
    for (int b = 0; b < out->buttonCount; ++b)
        if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
    // Zero already means up, so a centred or absent hat needs a value of its own.
    out->pov = 65535;
    if (out->hatCount > 0) {
        // Indexed by SDL's hat mask (1 up, 2 right, 4 down, 8 left): up and right make 3, which
        // gives 4500, or 45 degrees. Impossible pairs such as up with down (5) read as centred.
        static const uint32_t kPov[16] = {65535, 0,     9000,  4500,  18000, 65535, 13500, 65535,
                                          27000, 31500, 65535, 65535, 22500, 65535, 65535, 65535};
        out->pov = kPov[SDL_JoystickGetHat(j, 0) & 15];
    }
    return true;
}

} // namespace pgp
