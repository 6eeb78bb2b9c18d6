// Internal state of the rendering device shared by its two source files.
#pragma once
#include "os/Render_Device.h"
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace rdev {

// A vertex after transformation: clip-space position, screen position and the attributes the rasteriser
// interpolates (colour channels 0..255, texture coordinates, fog factor).
struct XVertex {
    float cx, cy, cz, cw;  // clip space
    float sx, sy, sz, rhw; // screen space
    float r, g, b, a;
    float u, v;
    float fog;
    uint32_t argb;
};

struct Device::Impl {
    SDL_Renderer* renderer = nullptr;
    bool ownRenderer = false;
    SDL_Texture* sdlTexture = nullptr;
    int texW = 0, texH = 0;
    std::vector<XVertex> verts;
    std::vector<XVertex> clipped;
};

inline int VertexCountFor(int kind, int prims) {
    switch (kind) {
    case PT_LINELIST: return prims * 2;
    case PT_LINESTRIP: return prims + 1;
    case PT_TRIANGLELIST: return prims * 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN: return prims + 2;
    default: return prims;
    }
}

} // namespace rdev
