// Four-by-four block compression with an interpolated alpha block (the DXT5 layout): textures made with the
// "-compresstextures" switch hold the pixels this format can give back, as a device that stored them so would.
#pragma once
#include <cstdint>

// Encodes every 4 x 4 block of a 32-bit image (alpha in the top byte) and writes back the pixels the block decodes
// to. Blocks that stick out past the right or bottom edge are encoded from the pixels inside the image only.
void Image_CompressDecompressDXT5(uint32_t* pixels, int width, int height);
