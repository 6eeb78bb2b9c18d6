// Lists of unturned textured quads handed to the device in one call (particles).
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include <cstdint>

struct TextureObject;

// An axis-aligned quad of the whole texture given by two opposite corners: it stands for the six vertices of the
// batcher's 24-byte layout (x0, y0), (x1, y0), (x1, y1), (x1, y1), (x0, y1), (x0, y0), all at depth z and of
// colour `colour` (0xAARRGGBB), with texture coordinates (0, 0), (1, 0), (1, 1), (1, 1), (0, 1), (0, 0).
struct GR_CornerQuad {
    float x0, y0, x1, y1, z;
    uint32_t colour;
};
// Draws count such quads of texture t as a list of triangles, after everything drawn before: the pixels are those
// the quads' vertices would give through the batch, while the device fills quads that land on the screen as
// rectangles straight from their corners.
void GR_Batch_DrawCornerQuads(TextureObject* t, const GR_CornerQuad* quads, int count);
