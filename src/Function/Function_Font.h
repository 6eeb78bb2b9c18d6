// The text builtins (text state, measuring, drawing, font textures) and the font resource builtins.
#pragma once
#include <cstdint>

void InitFunctions_Text();
void InitFunctions_FontResources();

// Twins for compiled code: plain values in, no checks.
void draw_set_font_direct(int32_t font);
void draw_set_halign_direct(int32_t align);
void draw_set_valign_direct(int32_t align);
