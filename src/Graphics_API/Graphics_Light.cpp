// The eight lights, the ambient colour and the lighting flag: kept in the light block that shaders receive and
// given to the device's fixed-function lighting, which lights in world space.
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Light.h"
#include "os/Render_Device.h"
#include <cmath>

// Keeps eight lights and an ambient colour in one block and passes each change on to the device
// when there is one. A define call fills the light's whole entry, clearing the fields of the other
// kind, and then sends it. Without a device the block still takes the values, and
// GR_Light_ReapplyDevice sends them all once a device exists.
GR_LightState g_LightState;

namespace {
// Red is in the low byte. The colour's own alpha is ignored and set to 1.
void ColourFloats(uint32_t colour, float out[4]) {
    out[0] = (float)(colour & 0xFF) / 255.0f;
    out[1] = (float)((colour >> 8) & 0xFF) / 255.0f;
    out[2] = (float)((colour >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

void SendLight(int index) {
    rdev::Device* d = g_GR.device;
    if (!d) return;
    const GR_LightState& s = g_LightState;
    rdev::Light l;
    l.diffuse[0] = s.colour[index][0];
    l.diffuse[1] = s.colour[index][1];
    l.diffuse[2] = s.colour[index][2];
    l.diffuse[3] = 0.0f;
    if (s.kind[index] == 0) {
        l.type = 3;
        // The block holds the direction towards the light, the device wants the one the light
        // travels in, so the sign is turned back.
        for (int i = 0; i < 3; i++) l.direction[i] = -s.direction[index][i];
        l.range = 0.0f;
        l.attenuation[0] = 0.0f;
    } else {
        l.type = 1;
        for (int i = 0; i < 3; i++) l.position[i] = s.positionRange[index][i];
        for (float& c : l.direction) c = 0.0f;
        float range = s.positionRange[index][3];
        l.range = range;
        l.attenuation[0] = 1.0f;
        // The light fades as 1 / (1 + distance / range): with range 10 the factor is 0.1, and at
        // distance 10 half the light is left.
        l.attenuation[1] = range > 0 ? 1.0f / range : 0.0f;
    }
    d->SetLight(index, l);
    d->LightEnable(index, s.enabled[index] != 0.0f);
}

void SendAmbient() {
    rdev::Device* d = g_GR.device;
    if (!d) return;
    d->SetMaterial(rdev::Material{});
    uint32_t c = g_LightState.ambient;
    // Swaps red and blue, since the device takes 0xAARRGGBB.
    d->SetRenderState(rdev::RS_AMBIENT, (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16));
}
} // namespace

void GR_LightState::Reset() { *this = GR_LightState(); }

void GR_Light_DefineAmbient(uint32_t colour) {
    g_LightState.ambient = colour;
    SendAmbient();
}

void GR_Light_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour) {
    // Keeps the index inside the arrays: 9 becomes 1.
    index &= 7;
    GR_LightState& s = g_LightState;
    float inv = 1.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
    float n[3] = {dx * inv, dy * inv, dz * inv};
    // A zero vector has no direction: the light then points nowhere (no contribution) rather than carrying NaN.
    if (!std::isfinite(inv)) n[0] = n[1] = n[2] = 0.0f;
    for (int i = 0; i < 3; i++) s.direction[index][i] = -n[i];
    s.direction[index][3] = 1.0f;
    for (float& c : s.positionRange[index]) c = 0.0f;
    ColourFloats(colour, s.colour[index]);
    s.kind[index] = 0;
    SendLight(index);
}

void GR_Light_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour) {
    index &= 7;
    GR_LightState& s = g_LightState;
    s.positionRange[index][0] = x;
    s.positionRange[index][1] = y;
    s.positionRange[index][2] = z;
    s.positionRange[index][3] = range;
    for (float& c : s.direction[index]) c = 0.0f;
    ColourFloats(colour, s.colour[index]);
    s.kind[index] = 1;
    SendLight(index);
}

void GR_Light_Enable(int index, bool on) {
    index &= 7;
    g_LightState.enabled[index] = on ? 1.0f : 0.0f;
    if (g_GR.device) g_GR.device->LightEnable(index, on);
}

// Changes only the block; the device's own lighting switch is render state 21, set by
// GR_3D_SetLighting.
void GR_Light_SetLightingFlag(bool on) { g_LightState.lighting = on ? 1 : 0; }

void GR_Light_OnViewChanged() {} // device lights are given in world space

void GR_Light_ReapplyDevice() {
    SendAmbient();
    for (int i = 0; i < 8; i++) SendLight(i);
}
