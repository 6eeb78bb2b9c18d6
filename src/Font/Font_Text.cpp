/*
 * Lays out text in the current font and alignment and draws it. The text is decoded to 16-bit
 * units, cut into lines in place inside a TStringList, then measured or handed line by line to the
 * font. Measuring and drawing share one splitter and one choice of font, so they agree on the line
 * breaks. Font and alignment live in g_Text; plain calls take colour and alpha from the draw
 * state, coloured ones from their arguments. A default font, built on demand, stands in whenever
 * g_Text.font names no existing font.
 */
#include "Font/Font_Text.h"
#include "Font/Font_Main.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Support/Support_UTF8.h"
#include "Support/Support_Various.h"
#include <cmath>
#include <string>

GR_TextState g_Text;

namespace {
CFontKX* g_defaultFont = nullptr;
int g_defaultTexture = -1;

constexpr uint16_t CR = 13, LF = 10, SPACE = 32;

// The text with the '#' rule applied, decoded into 16-bit units (zero-terminated).
void Decode(const char* text, std::vector<uint16_t>* out) {
    // The '#' rule edits its buffer, so it works on a copy. The copy is static to reuse its
    // memory, which rules out calls from two threads at once.
    static std::string scratch;
    scratch.assign(text);
    Support_HashToNewline(scratch.data());
    out->clear();
    out->reserve(scratch.size() + 1);
    for (const char* p = scratch.c_str(); *p;) {
        uint16_t c = UTF8_DecodeChar(&p);
        if (!c) break;
        out->push_back(c);
    }
    out->push_back(0);
}

// What both drawing routines need: the lines, the font and the line step. It must stay alive while
// drawing, since the lines point into its own buffer. A negative separation means the font's line
// height.
struct Split {
    TStringList lines;
    CFontKX* font;
    int sep;
    Split(const char* text, int separation, int wrap) : font(GR_Text_FontInUse()) {
        GR_Text_SplitLines(text, wrap, &lines);
        sep = separation < 0 ? font->GetLineHeight(nullptr) : separation;
    }
};
} // namespace

void GR_Text_SetFont(int font) {
    if (Font_Exists(font)) {
        g_Text.font = font;
    } else {
        g_Text.font = -1;
        GR_Text_GetDefaultFont();
    }
}
// Values other than 1 (centre) and 2 (right, or bottom for the vertical setting) become 0.
void GR_Text_SetHAlign(int a) { g_Text.halign = a == 1 || a == 2 ? a : 0; }
void GR_Text_SetVAlign(int a) { g_Text.valign = a == 1 || a == 2 ? a : 0; }

void GR_Text_ResetState() {
    g_Text = GR_TextState{};
    GR_Draw_SetColour(0);
    GR_Draw_SetAlpha(1.0f);
}

void GR_Text_Shutdown() {
    delete g_defaultFont;
    // Clearing the pointer and the texture index lets GR_Text_GetDefaultFont build both again
    // later.
    g_defaultFont = nullptr;
    if (g_defaultTexture >= 0) GR_Texture_FreeByIndex(g_defaultTexture);
    g_defaultTexture = -1;
    GR_Text_ResetState();
}

CFontKX* GR_Text_GetDefaultFont() {
    // The font can be requested before a device exists; it is then made with texture -1 and can
    // already measure. The first call with a device loads the sheet and writes its index into the
    // existing page entry.
    if (g_defaultTexture < 0 && GR_D3D_HasDevice()) {
        size_t size = 0;
        const uint8_t* sheet = GR_Text_DefaultSheetImage(&size);
        g_defaultTexture = GR_Texture_CreateFromImageData(sheet, size, 0, 0);
        if (g_defaultFont && g_defaultFont->pageEntry) g_defaultFont->pageEntry->texture = (int16_t)g_defaultTexture;
    }
    if (!g_defaultFont) g_defaultFont = new CFontKX(GR_Text_DefaultGlyph(32), 32, 136, g_defaultTexture);
    return g_defaultFont;
}

int GR_Text_DefaultSheet() {
    GR_Text_GetDefaultFont();
    return g_defaultTexture;
}

CFontKX* GR_Text_FontInUse() {
    // Checked on each use, because the selected font may have been deleted since it was set.
    CFontKX* f = Font_Exists(g_Text.font) ? Font_Get(g_Text.font) : nullptr;
    return f ? f : GR_Text_GetDefaultFont();
}

// Lines are pointers into list->buffer, ended by zeros written over the break characters, so they
// hold only while that buffer is unchanged. Null text gives no lines.
void GR_Text_SplitLines(const char* text, int w, TStringList* list) {
    list->Clear();
    if (!text) return;
    std::vector<uint16_t>& b = list->buffer;
    Decode(text, &b);
    int n = (int)b.size() - 1;
    uint16_t* base = b.data();
    // Without wrapping only line breaks split. Two different break characters in a row count as
    // one break, two equal ones as two: CR LF ends one line, while LF LF leaves an empty line
    // between.
    if (w < 0 || w == 10000000) {
        int s = 0;
        for (int i = 0; i < n; ++i) {
            if (b[i] != CR && b[i] != LF) continue;
            bool pair = i + 1 < n && (b[i + 1] == CR || b[i + 1] == LF) && b[i + 1] != b[i];
            b[i] = 0;
            list->lines.push_back(base + s);
            if (pair) b[++i] = 0;
            s = i + 1;
        }
        // A break at the very end therefore adds no empty last line.
        if (s < n) list->lines.push_back(base + s);
        return;
    }
    CFontKX* font = GR_Text_FontInUse();
    int s = 0;
    while (s < n) {
        int i = s;
        while (i < n && b[i] == SPACE) ++i;
        int width = 0;
        while (i < n && width < w && b[i] != CR) width += font->GetAdvance(b[i++]);
        // The loop stops once the width is reached or passed; if passed, the last character is
        // given back. With advances of 10 and w = 25, "ab cd" reaches 30 at the space, steps back
        // to it and yields "ab", then "cd".
        if (width > w) --i;
        if (i < n && b[i] == CR) {
            b[i] = 0;
            list->lines.push_back(base + s);
            s = i + 1;
            continue;
        }
        if (i == s) break;
        // The limit fell inside a word, so the line ends at the nearest space before it.
        if (i < n && b[i] != SPACE) {
            int j = i;
            while (j >= s && b[j] != SPACE) --j;
            if (j < s) { // a word wider than the width: the whole word is the line
                i = s;
                while (i < n && b[i] != SPACE) ++i;
                b[i] = 0;
                list->lines.push_back(base + s);
                s = i + 1;
                continue;
            }
            i = j;
        }
        while (i > s && b[i - 1] == SPACE) --i;
        // Only spaces preceded the word. They are dropped without making a line, and the word is
        // tried again from its own start.
        if (i == s) {
            s = i + 1;
            continue;
        }
        b[i] = 0;
        list->lines.push_back(base + s);
        s = i + 1;
    }
}

int GR_Text_Width(const char* text, int wrap) {
    TStringList lines;
    GR_Text_SplitLines(text, wrap, &lines);
    CFontKX* font = GR_Text_FontInUse();
    int w = 0;
    for (uint16_t* l : lines.lines) w = std::max(w, font->GetStringWidth(l));
    return w;
}

int GR_Text_Height(const char* text, int separation, int wrap) {
    TStringList lines;
    GR_Text_SplitLines(text, wrap, &lines);
    int L = lines.Count();
    if (L == 0) return 0;
    int tallest = GR_Text_FontInUse()->GetLineHeight(nullptr);
    if (separation < 0) separation = tallest;
    // The last line counts with its full height, not the separation: three lines of height 20 at
    // separation 30 give 20 + 60 = 80.
    return tallest + separation * (L - 1);
}

namespace {
void (*g_textMarkerPush)(uint32_t, const char*) = nullptr;
void (*g_textMarkerPop)() = nullptr;

// The "Text" timing marker around a plain text's drawing.
struct TextMarker {
    explicit TextMarker(bool plain) : open(plain && g_textMarkerPush && g_textMarkerPop) {
        if (open) g_textMarkerPush(0x00FFFF00u, "Text");
    }
    ~TextMarker() {
        if (open) g_textMarkerPop();
    }
    // Decided once at construction, so a pop happens only if this marker pushed.
    bool open;
};

// `plain`: in the draw colour and alpha; otherwise in the four corner colours and the given alpha.
void DrawText(bool plain, float x, float y, const char* text, int separation, int wrap, int c1, int c2, int c3, int c4,
              float alpha) {
    TextMarker marker(plain);
    Split t(text, separation, wrap);
    int L = t.lines.Count();
    // Integer halves keep the offsets whole: three lines at 15 move up by 22, not 22.5. Alignment
    // uses lines times separation, which can differ from GR_Text_Height.
    if (g_Text.valign == 1) y -= (L * t.sep) / 2;
    else if (g_Text.valign == 2) y -= L * t.sep;
    int colour = (int)GR_Draw_GetColour();
    float drawAlpha = GR_Draw_GetAlpha();
    for (uint16_t* line : t.lines.lines) {
        if (*line) {
            int width = t.font->GetStringWidth(line);
            int offset = g_Text.halign == 1 ? -(width / 2) : g_Text.halign == 2 ? -width : 0;
            if (plain) t.font->DrawLine(x + offset, y, line, colour, drawAlpha);
            else t.font->DrawLineColoured(x + offset, y, line, c1, c2, c3, c4, alpha);
        }
        // Empty lines draw nothing but still take up their step.
        y += t.sep;
    }
}

void DrawTextTransformed(bool plain, float x, float y, const char* text, int separation, int wrap, float xs, float ys,
                         float angle, int c1, int c2, int c3, int c4, float alpha) {
    TextMarker marker(plain);
    Split t(text, separation, wrap);
    int L = t.lines.Count();
    float r = (float)(angle * M_PI / 180.0);
    // The step from one line to the next, turned with the text. At angle 0 it is (0, ys * sep); at
    // 90 degrees it is (ys * sep, 0), so lines follow each other to the right.
    float dx = std::sin(r) * ys * t.sep, dy = std::cos(r) * ys * t.sep;
    if (g_Text.valign == 1) x -= dx * L * 0.5f, y -= dy * L * 0.5f;
    else if (g_Text.valign == 2) x -= dx * L, y -= dy * L;
    int colour = (int)GR_Draw_GetColour();
    float drawAlpha = GR_Draw_GetAlpha();
    for (uint16_t* line : t.lines.lines) {
        if (*line) {
            int width = t.font->GetStringWidth(line);
            float o = g_Text.halign == 1 ? -(width * xs * 0.5f) : g_Text.halign == 2 ? -(width * xs) : 0.0f;
            // Horizontal alignment shifts along the rotated baseline, whose direction is (cos,
            // -sin) because y grows downwards. Width 50 at xs = 2, right-aligned, gives o = -100:
            // 100 left at angle 0, 100 down at 90.
            float lx = x + o * std::cos(r), ly = y - o * std::sin(r);
            if (plain) t.font->DrawLineTransformed(lx, ly, line, xs, ys, angle, colour, drawAlpha);
            else t.font->DrawLineTransformedColoured(lx, ly, line, xs, ys, angle, c1, c2, c3, c4, alpha);
        }
        x += dx;
        y += dy;
    }
}
} // namespace

void GR_Text_SetTimingMarker(void (*push)(uint32_t colour, const char* name), void (*pop)()) {
    g_textMarkerPush = push;
    g_textMarkerPop = pop;
}

void GR_Text_Draw(float x, float y, const char* text, int separation, int wrap) {
    // The zero colours and alpha are placeholders that the plain path does not read.
    DrawText(true, x, y, text, separation, wrap, 0, 0, 0, 0, 0);
}
void GR_Text_DrawColour(float x, float y, const char* text, int separation, int wrap, int c1, int c2, int c3, int c4,
                        float alpha) {
    DrawText(false, x, y, text, separation, wrap, c1, c2, c3, c4, alpha);
}
void GR_Text_DrawTransformed(float x, float y, const char* text, int separation, int wrap, float xs, float ys,
                             float angle) {
    DrawTextTransformed(true, x, y, text, separation, wrap, xs, ys, angle, 0, 0, 0, 0, 0);
}
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int separation, int wrap, float xs, float ys,
                                   float angle, int c1, int c2, int c3, int c4, float alpha) {
    DrawTextTransformed(false, x, y, text, separation, wrap, xs, ys, angle, c1, c2, c3, c4, alpha);
}
