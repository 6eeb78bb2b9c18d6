// Grids of textured cells drawn by the device in one call (tilemaps).
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include <cstdint>

struct TextureObject;

// A grid of cells of one texture, each cell a rectangle of six vertices as a tilemap writes them (corners top-left,
// top-right, bottom-left, bottom-left, top-right, bottom-right, all of one colour at depth z): column c spans x[2c]
// to x[2c + 1], row r y[2r] to y[2r + 1]; a cell holds 0 (empty) or a kind k from 1 on with u on the left and on
// the right edge and v on the top and on the bottom edge at uv[4(k - 1)] on. Drawn by the device in one go where
// it can, with the pixels the cells' triangles give; false, with nothing drawn, where it cannot (the caller then
// writes the vertices).
struct GR_QuadGrid {
    int columns = 0, rows = 0, kinds = 0;
    const float* x = nullptr;
    const float* y = nullptr;
    const float* uv = nullptr;
    const uint32_t* cells = nullptr;
    float z = 0;
    uint32_t colour = 0xFFFFFFFF;
};
bool GR_Batch_DrawQuadGrid(TextureObject* texture, const GR_QuadGrid& grid);
