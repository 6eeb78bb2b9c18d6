// The device's lights and the light block shaders receive.
#pragma once
#include <cstdint>

// The light block shaders receive (8 vectors of 4 floats per array) and the source of the device's lights.
struct GR_LightState {
    uint32_t ambient = 0xFFFFFFFF; // 0xAABBGGRR
    uint8_t lighting = 0;
    int32_t kind[8] = {};          // 0 directional, 1 point
    float enabled[8] = {};         // 1.0 or 0.0
    float colour[8][4] = {};       // red, green, blue, alpha in 0..1
    float direction[8][4] = {};    // towards a directional light, w = 1
    float positionRange[8][4] = {}; // a point light's x, y, z, range
    void Reset();
};
extern GR_LightState g_LightState;
// The index is taken modulo 8; the builtins refuse other indices first.
void GR_Light_DefineAmbient(uint32_t colour);
void GR_Light_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour);
void GR_Light_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour);
void GR_Light_Enable(int index, bool on);
void GR_Light_SetLightingFlag(bool on);
void GR_Light_OnViewChanged();
// Gives a new device the lights, the ambient colour and the material again.
void GR_Light_ReapplyDevice();
