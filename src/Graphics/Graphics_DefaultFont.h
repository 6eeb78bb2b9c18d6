// The default font's sheet, carried in the program: the 256 x 128 PNG image and its glyph cells {x, y, width,
// height} for the characters 32 to 136. Text drawing (Font/Font_Text.h), the built-in image block and the debug
// overlay read them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The sheet as the PNG file the program carries.
const uint8_t* GR_Text_DefaultSheetImage(size_t* size);
// The cell of a character from 32 to 136 (null outside them); the cells lie one after the other from 32 on.
const uint8_t* GR_Text_DefaultGlyph(int c);

namespace pwin {
struct TextPicture;
}
// Text in the default font as a picture of its ink, for windows the runtime draws without its device (the message
// box SDL cannot show): lines break at '\n' and, between words where they can, before passing maxWidth; a character
// the sheet lacks shows as '?'. False when the sheet cannot be read.
bool GR_Text_PaintDefault(const std::string& text, int maxWidth, pwin::TextPicture* picture);
