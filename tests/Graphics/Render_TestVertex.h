// The screen-space vertex the device tests draw with: position with reciprocal w, colour, texture coordinates.
#pragma once
#include "os/Render_Device.h"
#include <cstdint>

struct TV {
    float x, y, z, rhw;
    uint32_t c;
    float u, v;
};
constexpr uint32_t kFVF = rdev::FVF_XYZRHW | rdev::FVF_DIFFUSE | rdev::FVF_TEX1;
