// Text: the text state (current font, alignments), the default font, splitting UTF-8 text into lines (with
// optional word wrapping), measuring, and drawing plain, transformed, four-colour and both. Unless the game data
// is version 2, '#' breaks a line and "\#" is a literal '#', wherever text is measured or drawn.
#pragma once
#include "Graphics/Graphics_DefaultFont.h"
#include <cstddef>
#include <cstdint>
#include <vector>

class CFontKX;

// The lines of a text: each points into the list's 16-bit buffer and ends with a zero written over its break.
struct TStringList {
    std::vector<uint16_t> buffer;
    std::vector<uint16_t*> lines;
    int Count() const { return (int)lines.size(); }
    void Clear() {
        buffer.clear();
        lines.clear();
    }
};

struct GR_TextState {
    int32_t font = -1;
    int32_t halign = 0, valign = 0;
};
extern GR_TextState g_Text;

void GR_Text_SetFont(int font);
void GR_Text_SetHAlign(int align);
void GR_Text_SetVAlign(int align);
void GR_Text_ResetState();
void GR_Text_Shutdown();
CFontKX* GR_Text_GetDefaultFont();
// The default font's sheet as a texture (-1 without a device); its image and glyph cells are in
// Graphics/Graphics_DefaultFont.h, and the debug overlay draws from them too.
int GR_Text_DefaultSheet();
// The current font when it exists, else the default font.
CFontKX* GR_Text_FontInUse();
void GR_Text_SplitLines(const char* text, int wrapWidth, TStringList* list);
int GR_Text_Width(const char* text, int wrapWidth);
int GR_Text_Height(const char* text, int separation, int wrapWidth);
// The timing marker opened around plain text drawing (GR_Text_Draw, GR_Text_DrawTransformed): the debug overlay,
// which sits above this module, hands in its marker calls at its start; null for none.
void GR_Text_SetTimingMarker(void (*push)(uint32_t colour, const char* name), void (*pop)());
void GR_Text_Draw(float x, float y, const char* text, int separation, int wrapWidth);
void GR_Text_DrawTransformed(float x, float y, const char* text, int separation, int wrapWidth, float xs, float ys,
                             float angle);
void GR_Text_DrawColour(float x, float y, const char* text, int separation, int wrapWidth, int c1, int c2, int c3,
                        int c4, float alpha);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int separation, int wrapWidth, float xs,
                                   float ys, float angle, int c1, int c2, int c3, int c4, float alpha);
