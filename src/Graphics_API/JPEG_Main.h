// JPEG and GIF decoding from memory. Results are new memory-manager arrays of 0xAARRGGBB words, rows top to
// bottom without padding, owned by the caller; null (with a console line) when the data is not a usable image.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t* JPEG_Decode(const void* data, size_t size, int32_t* width, int32_t* height);
// The first image of the file, placed on the logical screen.
uint32_t* GIF_Decode(const void* data, size_t size, int32_t* width, int32_t* height);
