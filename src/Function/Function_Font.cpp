/*
 * Connects script calls about text and fonts to the GR_Text and Font functions. A typical builtin
 * checks its argument count, converts the arguments with the short helpers, makes one call and
 * stores the answer in result. Drawing accepts any value and turns it into text, while measuring
 * takes the argument as a string. Font queries look the index up first, so a missing font leads to
 * a default or an error and not to a null pointer. Scripts can use the builtins only after the two
 * registration functions at the end have run.
 */
#include "Function/Function_Font.h"
#include "Code/Code_BuiltinHandler.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Font/Font_Main.h"
#include "Function/Function_Graphics.h"
#include "Font/Font_Text.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_UTF8.h"
#include <cstdio>

// A builtin reads only the arguments it was given: fewer is a runtime error and the builtin does nothing.
#define ARGS(n)                                                                                                     \
    do {                                                                                                            \
        if (!EnoughArgs(argc, n)) return;                                                                           \
    } while (0)

namespace {
// Takes the name for the message from the builtin now running, or "text" when none is set. Extra
// arguments are accepted. The false answer makes ARGS return from the surrounding builtin, so the
// macro needs a function without a return value and with argc in scope.
bool EnoughArgs(int argc, int n) {
    if (argc >= n) return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s() - wrong number of arguments",
                  g_pCurrentBuiltin ? g_pCurrentBuiltin->name : "text");
    Error_Report(text, false);
    return false;
}
// These helpers do not know how many arguments there are, so ARGS has to come before them;
// otherwise an index could run past the arguments given.
float F(QNValue* a, int i) { return QNGetFloat(a, i); }
int32_t I(QNValue* a, int i) { return QNGetInt32(a, i); }
bool B(QNValue* a, int i) { return QNGetBool(a, i); }
const char* S(QNValue* a, int i) { return QNGetString(a, i); }
void Real(QNValue& r, double d) { QNValue_SetReal(&r, d); }

// The text a drawing builtin shows: any value in its text form (5 draws "5", undefined "undefined").
struct ValueText {
    char* text;
    // Owns the new text. Built inside a call's argument list, it lives until that call returns, so
    // the drawing function must not keep the pointer. Copying the object would free the text
    // twice.
    explicit ValueText(QNValue* v) : text(QNValue_ToNewText(v)) {}
    ~ValueText() { MemoryManager::Free(text); }
    // A conversion that gives no text is drawn as "".
    operator const char*() const { return text ? text : ""; }
};
// A measured text: a copy, freed after the call.
struct TextCopy {
    char* text;
    // Its own copy stays valid while the remaining arguments are read. Unlike ValueText, it passes
    // a null on as null.
    explicit TextCopy(const char* t) : text(QNStrDup(t)) {}
    ~TextCopy() { MemoryManager::Free(text); }
    operator const char*() const { return text; }
};

// The index is tested before Font_Get is called. With a null error the lookup is silent, and the
// caller answers a default for a missing font.
CFontKX* ExistingFont(QNValue* args, const char* error) {
    int f = I(args, 0);
    if (Font_Exists(f)) return Font_Get(f);
    if (error) Error_Report(error, false);
    return nullptr;
}
} // namespace

// These three reach the same setters as the builtins below, so both ways change the same text
// state.
void draw_set_font_direct(int32_t font) { GR_Text_SetFont(font); }
void draw_set_halign_direct(int32_t align) { GR_Text_SetHAlign(align); }
void draw_set_valign_direct(int32_t align) { GR_Text_SetVAlign(align); }

// ---- text state and measuring ----------------------------------------------------------------------------------

BUILTIN(draw_set_font) { ARGS(1); GR_Text_SetFont(I(args, 0)); }
BUILTIN(draw_set_halign) { ARGS(1); GR_Text_SetHAlign(I(args, 0)); }
BUILTIN(draw_set_valign) { ARGS(1); GR_Text_SetVAlign(I(args, 0)); }
// The -1 stands where string_width_ext passes the script's own value. string_height does the same
// for its two values.
BUILTIN(string_width) { ARGS(1); Real(result, GR_Text_Width(TextCopy(S(args, 0)), -1)); }
BUILTIN(string_height) { ARGS(1); Real(result, GR_Text_Height(TextCopy(S(args, 0)), -1, -1)); }
BUILTIN(string_width_ext) {
    ARGS(3);
    TextCopy text(S(args, 0));
    (void)I(args, 1); // read for its checks; the separation does not change the width
    Real(result, GR_Text_Width(text, I(args, 2)));
}
BUILTIN(string_height_ext) {
    ARGS(3);
    // A named object, so the copy lives to the end of the body and not just through one
    // expression.
    TextCopy text(S(args, 0));
    Real(result, GR_Text_Height(text, I(args, 1), I(args, 2)));
}

// ---- drawing -------------------------------------------------------------------------------------------------------

BUILTIN(draw_text) { ARGS(3); GR_Text_Draw(F(args, 0), F(args, 1), ValueText(&args[2]), -1, -1); }
BUILTIN(draw_text_ext) {
    ARGS(5);
    GR_Text_Draw(F(args, 0), F(args, 1), ValueText(&args[2]), I(args, 3), I(args, 4));
}
// Without those two numbers, the transform values are arguments 3 to 5; in the ext form they move
// up to 5 to 7.
BUILTIN(draw_text_transformed) {
    ARGS(6);
    GR_Text_DrawTransformed(F(args, 0), F(args, 1), ValueText(&args[2]), -1, -1, F(args, 3), F(args, 4), F(args, 5));
}
BUILTIN(draw_text_ext_transformed) {
    ARGS(8);
    GR_Text_DrawTransformed(F(args, 0), F(args, 1), ValueText(&args[2]), I(args, 3), I(args, 4), F(args, 5),
                            F(args, 6), F(args, 7));
}
// The four colours are read as integers and the last argument as a float. The ext form inserts its
// two numbers after the text, which shifts the colours from 3 to 6 up to 5 to 8.
BUILTIN(draw_text_colour) {
    ARGS(8);
    GR_Text_DrawColour(F(args, 0), F(args, 1), ValueText(&args[2]), -1, -1, I(args, 3), I(args, 4), I(args, 5),
                       I(args, 6), F(args, 7));
}
BUILTIN(draw_text_ext_colour) {
    ARGS(10);
    GR_Text_DrawColour(F(args, 0), F(args, 1), ValueText(&args[2]), I(args, 3), I(args, 4), I(args, 5), I(args, 6),
                       I(args, 7), I(args, 8), F(args, 9));
}
BUILTIN(draw_text_transformed_colour) {
    ARGS(11);
    GR_Text_DrawTransformedColour(F(args, 0), F(args, 1), ValueText(&args[2]), -1, -1, F(args, 3), F(args, 4),
                                  F(args, 5), I(args, 6), I(args, 7), I(args, 8), I(args, 9), F(args, 10));
}
// The full order, from which the shorter forms leave groups out: position 0 and 1, text 2, the two
// layout numbers 3 and 4, transform 5 to 7, colours 8 to 11 and the last float 12.
BUILTIN(draw_text_ext_transformed_colour) {
    ARGS(13);
    GR_Text_DrawTransformedColour(F(args, 0), F(args, 1), ValueText(&args[2]), I(args, 3), I(args, 4), F(args, 5),
                                  F(args, 6), F(args, 7), I(args, 8), I(args, 9), I(args, 10), I(args, 11),
                                  F(args, 12));
}

// ---- font textures ---------------------------------------------------------------------------------------------

BUILTIN(font_get_texture) {
    ARGS(1);
    CFontKX* f = ExistingFont(args, "trying to get texture from non-existing font");
    if (!f) return;
    // The fields are written directly here, so the old value must be released first; a string or
    // array held by result would otherwise be lost.
    QNValue_Free(&result);
    result.kind = VALUE_PTR;
    result.v64 = f->GetTextureSource();
}
BUILTIN(font_get_uvs) {
    ARGS(1);
    CFontKX* f = ExistingFont(args, "trying to get texture from non-existing font");
    if (!f) return;
    // The whole texture is the answer when the font has no page entry or its texture is absent or
    // has no size. The size test also keeps the divisions below away from zero.
    double v[4] = {0, 0, 1, 1};
    TextureObject* t = f->pageEntry ? GR_Texture_GetObject(f->pageEntry->texture) : nullptr;
    if (t && t->width > 0 && t->height > 0) {
        const TexturePageEntry* e = f->pageEntry;
        // Turns pixels into fractions of the texture, in the order left, top, right, bottom. On a
        // 1024 by 512 texture, an entry at 256, 128 with a crop of 512 by 256 gives 0.25, 0.25,
        // 0.75, 0.75.
        float rw = 1.0f / t->width, rh = 1.0f / t->height;
        v[0] = e->x * rw;
        v[1] = e->y * rh;
        v[2] = (float)(e->x + e->cropWidth) * rw;
        v[3] = (float)(e->y + e->cropHeight) * rh;
    }
    QNValue_SetRealArray(&result, 4, v);
}

// ---- font resources --------------------------------------------------------------------------------------------

BUILTIN(font_exists) { ARGS(1); Real(result, Font_Exists(I(args, 0)) ? 1 : 0); }
BUILTIN(font_get_name) { ARGS(1); QNValue_SetString(&result, Font_GetName(I(args, 0))); }
BUILTIN(font_get_fontname) {
    ARGS(1);
    // A silent lookup: a missing font gives "" here. In the queries below it gives 0 for size,
    // bold and italic, and -1 for the first and last character.
    CFontKX* f = ExistingFont(args, nullptr);
    QNValue_SetString(&result, f && f->faceName ? f->faceName : "");
}
BUILTIN(font_get_size) { ARGS(1); CFontKX* f = ExistingFont(args, nullptr); Real(result, f ? f->size : 0); }
BUILTIN(font_get_bold) { ARGS(1); CFontKX* f = ExistingFont(args, nullptr); Real(result, f && f->bold ? 1 : 0); }
BUILTIN(font_get_italic) { ARGS(1); CFontKX* f = ExistingFont(args, nullptr); Real(result, f && f->italic ? 1 : 0); }
BUILTIN(font_get_first) { ARGS(1); CFontKX* f = ExistingFont(args, nullptr); Real(result, f ? f->first : -1); }
BUILTIN(font_get_last) { ARGS(1); CFontKX* f = ExistingFont(args, nullptr); Real(result, f ? f->last : -1); }
BUILTIN(font_add_enable_aa) { ARGS(1); g_FontAddAntialias = B(args, 0); }
BUILTIN(font_add_get_enable_aa) { Real(result, g_FontAddAntialias ? 1 : 0); }
BUILTIN(font_add) {
    ARGS(6);
    Real(result, Font_AddFromFile(S(args, 0), I(args, 1), B(args, 2), B(args, 3), I(args, 4), I(args, 5)));
}
// The adding builtins: from a first character (argument 1) or, `fromString`, from the characters of a text.
static void AddSprite(QNValue& result, QNValue* args, bool fromString) {
    // The callers have already checked for four arguments. Argument 1 is read as a number or as a
    // text depending on fromString, and a missing sprite gives -1, which is not a font index.
    int s = I(args, 0);
    if (!Sprite_Exists(s)) {
        Error_Report("Trying to create font from non-existing sprite.", false);
        Real(result, -1);
        return;
    }
    Real(result, fromString ? Font_AddFromSpriteString(s, S(args, 1), B(args, 2), I(args, 3))
                            : Font_AddFromSprite(s, I(args, 1), B(args, 2), I(args, 3)));
}
BUILTIN(font_add_sprite) { ARGS(4); AddSprite(result, args, false); }
BUILTIN(font_add_sprite_ext) { ARGS(4); AddSprite(result, args, true); }
// The replacing builtins: from a first character (argument 2) or, `fromString`, from a text.
static void ReplaceSprite(QNValue& result, QNValue* args, bool fromString) {
    // The font index comes first, so the sprite and what follows sit one place later than in
    // AddSprite. The answer is 1 or 0 and not a font index.
    int font = I(args, 0), s = I(args, 1);
    if (!Font_Exists(font)) Error_Report("Trying to replace non-existing font.", false);
    if (!Sprite_Exists(s)) {
        Error_Report("Trying to replace font from non-existing sprite.", false);
        Real(result, 0);
        return;
    }
    bool ok = fromString ? Font_ReplaceFromSpriteString(font, s, S(args, 2), B(args, 3), I(args, 4))
                         : Font_ReplaceFromSprite(font, s, I(args, 2), B(args, 3), I(args, 4));
    Real(result, ok ? 1 : 0);
}
BUILTIN(font_replace_sprite) { ARGS(5); ReplaceSprite(result, args, false); }
BUILTIN(font_replace_sprite_ext) { ARGS(5); ReplaceSprite(result, args, true); }
BUILTIN(font_delete) {
    ARGS(1);
    int f = I(args, 0);
    if (!Font_Exists(f)) {
        Error_Report("Trying to delete non-existing font.", false);
        Real(result, 0);
        return;
    }
    Real(result, Font_Delete(f) ? 1 : 0);
}
// The function returns a reference to the setting, which is why it can be assigned to; the getter
// below reads the same variable.
BUILTIN(font_set_dynamic_texture_size) { ARGS(1); Font_DynamicTexturePageSize() = I(args, 0); }
BUILTIN(font_get_dynamic_texture_size) { Real(result, Font_DynamicTexturePageSize()); }

// The function name is built from the script name, so the two always match. A second name for the
// same function needs REG2 or a direct call.
#define REG(name, n, flag) Code_Function_Register(#name, F_##name, n, flag)
// Colour builtins answer to both spellings.
#define REG2(colour, color, n, flag)                                                                                \
    Code_Function_Register(#colour, F_##colour, n, flag);                                                           \
    Code_Function_Register(#color, F_##colour, n, flag)

void InitFunctions_Text() {
    REG(draw_set_font, 1, 0);
    REG(draw_set_halign, 1, 0);
    REG(draw_set_valign, 1, 0);
    REG(string_width, 1, 0);
    REG(string_height, 1, 0);
    REG(string_width_ext, 3, 0);
    REG(string_height_ext, 3, 0);
    REG(draw_text, 3, 0);
    REG(draw_text_ext, 5, 0);
    REG(draw_text_transformed, 6, 1);
    REG(draw_text_ext_transformed, 8, 1);
    // REG2 expands to two statements, so it must not be the body of an if or a loop without
    // braces. Both spellings lead to the same function.
    REG2(draw_text_colour, draw_text_color, 8, 1);
    REG2(draw_text_ext_colour, draw_text_ext_color, 10, 1);
    REG2(draw_text_transformed_colour, draw_text_transformed_color, 11, 1);
    REG2(draw_text_ext_transformed_colour, draw_text_ext_transformed_color, 13, 1);
    REG(font_get_texture, 1, 1);
    REG(font_get_uvs, 2, 1);
}

void InitFunctions_FontResources() {
    // Makes Font_Find the lookup for constants that name a font resource.
    Code_Constant_SetResourceLookup(CONSTANT_RESOURCE_FONT, Font_Find);
    // A second name for font_get_name, written out because REG would look for a function called
    // F_font_name.
    Code_Function_Register("font_name", F_font_get_name, 1, 0);
    REG(font_exists, 1, 0);
    REG(font_get_name, 1, 0);
    REG(font_get_fontname, 1, 0);
    REG(font_get_size, 1, 0);
    REG(font_get_bold, 1, 0);
    REG(font_get_italic, 1, 0);
    REG(font_get_first, 1, 0);
    REG(font_get_last, 1, 0);
    REG(font_add_enable_aa, 1, 1);
    REG(font_add_get_enable_aa, 0, 1);
    REG(font_add, 6, 1);
    REG(font_add_sprite, 4, 1);
    REG(font_add_sprite_ext, 4, 1);
    REG(font_replace_sprite, 5, 1);
    REG(font_replace_sprite_ext, 5, 1);
    REG(font_delete, 1, 1);
    REG(font_set_dynamic_texture_size, 1, 1);
    REG(font_get_dynamic_texture_size, 0, 1);
}
