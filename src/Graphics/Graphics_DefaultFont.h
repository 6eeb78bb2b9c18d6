// The default font's sheet, carried in the program: the 256 x 128 PNG image and its glyph cells {x, y, width,
// height} for the characters 32 to 136. Text drawing (Font/Font_Text.h), the built-in image block and the debug
// overlay read them.
#pragma once
#include <cstddef>
#include <cstdint>

// The sheet as the PNG file the program carries.
const uint8_t* GR_Text_DefaultSheetImage(size_t* size);
// The cell of a character from 32 to 136 (null outside them); the cells lie one after the other from 32 on.
const uint8_t* GR_Text_DefaultGlyph(int c);
