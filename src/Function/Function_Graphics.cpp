// The drawing builtins over the graphics back end, the sprite and the background tables.
#include "Function/Function_Graphics.h"
#include "Base/Base_Common.h"
#include "Function/Function_Builtin.h"
#include "Function/Function_Display.h"
#include "Function/Function_Tiles.h"
#include "Background/Background_Main.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Debug/Debug_Remote.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/PNG_Main.h"
#include "Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Draw.h"
#include "Run/Run_Loop.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Variable/Variable_BuiltIn.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <emmintrin.h>
#include <vector>

namespace {
using namespace builtin;
void Ptr(QNValue& r, int64_t handle) {
    QNValue_Free(&r);
    r.kind = VALUE_PTR;
    r.v64 = handle;
}
float DrawAlpha() { return GR_Draw_GetAlpha(); }
int RoomWidth() { return Run_CurrentRoom ? Run_CurrentRoom->width : 0; }
int RoomHeight() { return Run_CurrentRoom ? Run_CurrentRoom->height : 0; }

// floor(image_index) of the calling instance, held to the integer range (the sprite wraps it into its
// frames).
int InstanceFrame(CInstance* self) {
    return self ? Int32Saturated(std::floor((double)self->imageIndex)) : 0;
}

// The sprite (argument 0) and frame (argument 1, the instance's own when negative); `missing` is raised when there
// is no such sprite.
bool ReadSpriteAndFrame(CInstance* self, QNValue* args, CSprite** sprite, int* frame,
                        const char* missing = "Trying to draw non-existing sprite.") {
    int s = I(args, 0);
    *frame = I(args, 1);
    if (*frame < 0) *frame = InstanceFrame(self);
    if (!Sprite_Exists(s)) {
        Error_Report(missing, false);
        return false;
    }
    *sprite = Sprite_Get(s);
    return true;
}
bool BitmapOnly(CSprite* s, const char* name) {
    if (s->kind == SPRITE_KIND_BITMAP) return true;
    char text[128];
    std::snprintf(text, sizeof text, "%s: not supported for %s", name,
                  s->kind == SPRITE_KIND_VECTOR ? "vector sprites" : "skeleton based sprites");
    Error_Report(text, false);
    return false;
}

// The UV array of a texture handle: a page entry's place on its texture, else the default.
void UVs(QNValue& r, int64_t handle, int count) {
    double v[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    TexturePageEntry* e = GR_TPE_IsHandle(handle) ? GR_TPE_FromHandle(handle) : nullptr;
    TextureObject* t = e ? GR_Texture_GetObject(e->texture) : nullptr;
    if (e && t && t->width > 0 && t->height > 0) {
        float rw = 1.0f / t->width, rh = 1.0f / t->height;
        v[0] = e->x * rw;
        v[1] = e->y * rh;
        v[2] = (float)(e->x + e->cropWidth) * rw;
        v[3] = (float)(e->y + e->cropHeight) * rh;
        v[4] = e->xOffset;
        v[5] = e->yOffset;
        v[6] = e->frameWidth ? (double)e->width / e->frameWidth : 1;
        v[7] = e->frameHeight ? (double)e->height / e->frameHeight : 1;
    }
    QNValue_SetRealArray(&r, count, v);
}
} // namespace

void QNValue_SetRealArray(QNValue* result, int count, const double* values) {
    QNValue_Free(result);
    QNArray* a = QNArray_Create(result);
    if (!a) return;
    result->arr = a;
    result->kind = VALUE_ARRAY;
    for (int i = count - 1; i >= 0; --i) {
        QNValue v = QNValue_MakeReal(values[i]);
        QNArray_SetElement(result, &v, i);
    }
}

void GR_Pixels_SwapRedBlue(uint32_t* p, int w, int h) {
    for (int64_t i = 0; i < (int64_t)w * h; i++) p[i] = (p[i] & 0xFF00FF00u) | ((p[i] >> 16) & 0xFF) | ((p[i] & 0xFF) << 16);
}
void GR_Pixels_SetAlphaOpaque(uint32_t* p, int w, int h) {
    for (int64_t i = 0; i < (int64_t)w * h; i++) p[i] |= 0xFF000000u;
}

// ---- screen capture and pixel reads ----------------------------------------------------------------------------

namespace {
void SaveScreenRect(const char* name, int xIn, int yIn, int wIn, int hIn) {
    int W = g_GR.backBufferWidth, H = g_GR.backBufferHeight;
    // Clipped in 64 bits: the rectangle may lie anywhere in the integer range.
    int64_t x = xIn, y = yIn, w64 = wIn, h64 = hIn;
    int64_t& w = w64;
    int64_t& h = h64;
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    if (x + w > W) w = W - x;
    if (y + h > H) h = H - y;
    if (w <= 0 || h <= 0 || !name) return;
    int rw = (int)w, rh = (int)h;
    uint32_t* px = GR_Screen_ReadRect(W, H, (int)x, (int)y, &rw, &rh);
    if (!px) return;
    GR_Pixels_SwapRedBlue(px, rw, rh);
    GR_Pixels_SetAlphaOpaque(px, rw, rh);
    write_png_file(name, px, rw, rh);
    MEM_FREE(px);
}
} // namespace

BUILTIN(screen_save) {
    ARGS(1);
    SaveScreenRect(QNGetString(args, 0), 0, 0, g_GR.backBufferWidth, g_GR.backBufferHeight);
}
BUILTIN(screen_save_part) {
    ARGS(5);
    SaveScreenRect(QNGetString(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4));
}
namespace {
// The pixel under a room point as the view being drawn shows it (the point rounded to the nearest pixel when that
// view maps nothing): 0xAABBGGRR, 0 when it cannot be read. Draws still waiting in the batch are made first.
uint32_t PixelAtRoomPoint(QNValue* args) {
    float rx = F(args, 0), ry = F(args, 1);
    int x, y;
    GR_Window_RoomToWindow(g_RunVars.viewCurrent, rx, ry, &x, &y);
    GraphicsFlush();
    return GR_Screen_GetPixel(x, y);
}
} // namespace
BUILTIN(draw_getpixel_ext) {
    ARGS(2);
    Real(result, (double)PixelAtRoomPoint(args));
}
BUILTIN(draw_getpixel) {
    ARGS(2);
    Real(result, (double)(PixelAtRoomPoint(args) & 0xFFFFFF));
}

// ---- draw colour, colours, states, clearing ---------------------------------------------------------------------

BUILTIN(draw_set_colour) { ARGS(1); GR_Draw_SetColour(I(args, 0)); }
BUILTIN(draw_set_alpha) { ARGS(1); GR_Draw_SetAlpha(F(args, 0)); }
BUILTIN(draw_get_colour) { Real(result, (double)(GR_Draw_GetColour() & 0xFFFFFF)); }
BUILTIN(draw_get_alpha) { Real(result, GR_Draw_GetAlpha()); }
BUILTIN(make_colour_rgb) {
    ARGS(3);
    Real(result, make_colour_rgb_direct(I(args, 0), I(args, 1), I(args, 2)));
}
BUILTIN(make_colour_hsv) {
    ARGS(3);
    Real(result, (double)(uint32_t)GR_Colour_FromHSV(GR_Colour_PackHSV(I(args, 0), I(args, 1), I(args, 2))));
}
BUILTIN(colour_get_red) { ARGS(1); Real(result, I(args, 0) % 256); }
BUILTIN(colour_get_green) { ARGS(1); Real(result, (I(args, 0) / 256) % 256); }
BUILTIN(colour_get_blue) { ARGS(1); Real(result, (I(args, 0) / 65536) % 256); }
BUILTIN(colour_get_hue) { ARGS(1); Real(result, GR_Colour_ToHSV(I(args, 0)).h); }
BUILTIN(colour_get_saturation) { ARGS(1); Real(result, GR_Colour_ToHSV(I(args, 0)).s); }
BUILTIN(colour_get_value) { ARGS(1); Real(result, GR_Colour_ToHSV(I(args, 0)).v); }
BUILTIN(merge_colour) {
    ARGS(3);
    Real(result, (double)(uint32_t)GR_Colour_Merge(I(args, 0), I(args, 1), F(args, 2)));
}
BUILTIN(draw_set_blend_mode) { ARGS(1); GR_State_SetBlendMode(I(args, 0)); }
BUILTIN(draw_set_blend_mode_ext) { ARGS(2); GR_State_SetBlendModeExt(I(args, 0), I(args, 1)); }
BUILTIN(draw_set_colour_write_enable) {
    ARGS(4);
    GR_State_SetColourWriteEnable(B(args, 0), B(args, 1), B(args, 2), B(args, 3));
}
BUILTIN(draw_set_alpha_test) { ARGS(1); GR_State_SetAlphaTest(B(args, 0)); }
BUILTIN(draw_get_alpha_test) { Real(result, GR_State_GetAlphaTest() ? 1 : 0); }
BUILTIN(draw_set_alpha_test_ref_value) { ARGS(1); GR_State_SetAlphaTestRef(I(args, 0)); }
BUILTIN(draw_get_alpha_test_ref_value) { Real(result, (double)(uint32_t)GR_State_GetAlphaTestRef()); }
BUILTIN(draw_clear) { ARGS(1); GR_Draw_Clear(U(args, 0) | 0xFF000000u); }
BUILTIN(draw_clear_alpha) { ARGS(2); GR_Draw_ClearAlpha(I(args, 0), F(args, 1)); }

// ---- shapes ---------------------------------------------------------------------------------------------------

BUILTIN(draw_point) { ARGS(2); GR_Draw_Point(F(args, 0), F(args, 1)); }
BUILTIN(draw_point_colour) { ARGS(3); GR_Draw_PointColour(F(args, 0), F(args, 1), I(args, 2)); }
BUILTIN(draw_line) { ARGS(4); GR_Draw_Line(F(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
BUILTIN(draw_line_width) { ARGS(5); GR_Draw_LineWidth(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
BUILTIN(draw_line_colour) {
    ARGS(6);
    GR_Draw_LineColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), I(args, 4), I(args, 5));
}
BUILTIN(draw_line_width_colour) {
    ARGS(7);
    GR_Draw_LineWidthColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), I(args, 5), I(args, 6));
}
BUILTIN(draw_rectangle) { ARGS(5); GR_Draw_Rectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
BUILTIN(draw_rectangle_colour) {
    ARGS(9);
    GR_Draw_RectangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), I(args, 4), I(args, 5), I(args, 6),
                            I(args, 7), B(args, 8));
}
BUILTIN(draw_roundrect) {
    ARGS(5);
    GR_Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10, 10, B(args, 4));
}
BUILTIN(draw_roundrect_ext) {
    ARGS(7);
    GR_Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6) > 0);
}
BUILTIN(draw_roundrect_colour) {
    ARGS(7);
    GR_Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10, 10, I(args, 4), I(args, 5), B(args, 6));
}
BUILTIN(draw_roundrect_colour_ext) {
    ARGS(9);
    GR_Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6),
                            I(args, 7), B(args, 8));
}
BUILTIN(draw_triangle) {
    ARGS(7);
    GR_Draw_Triangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6) > 0);
}
BUILTIN(draw_triangle_colour) {
    ARGS(10);
    GR_Draw_TriangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6),
                           I(args, 7), I(args, 8), B(args, 9));
}
BUILTIN(draw_circle) { ARGS(4); GR_Draw_Circle(F(args, 0), F(args, 1), F(args, 2), B(args, 3)); }
BUILTIN(draw_circle_colour) {
    ARGS(6);
    GR_Draw_CircleColour(F(args, 0), F(args, 1), F(args, 2), I(args, 3), I(args, 4), B(args, 5));
}
BUILTIN(draw_ellipse) { ARGS(5); GR_Draw_Ellipse(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
BUILTIN(draw_ellipse_colour) {
    ARGS(7);
    GR_Draw_EllipseColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), I(args, 4), I(args, 5), B(args, 6));
}
BUILTIN(draw_arrow) { ARGS(5); GR_Draw_Arrow(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
BUILTIN(draw_button) { ARGS(5); GR_Draw_Button(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
BUILTIN(draw_healthbar) {
    ARGS(11);
    int minC = I(args, 6), maxC = I(args, 7);
    GR_Draw_Healthbar(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), I(args, 5), minC,
                      GR_Colour_Merge(minC, maxC, 0.5f), maxC, I(args, 8), B(args, 9), B(args, 10));
}
BUILTIN(draw_set_circle_precision) { ARGS(1); GR_Draw_SetCirclePrecision(I(args, 0)); }
BUILTIN(draw_primitive_begin) { ARGS(1); GR_Draw_PrimitiveBegin(I(args, 0), -1); }
BUILTIN(draw_primitive_begin_texture) { ARGS(2); GR_Draw_PrimitiveBegin(I(args, 0), QNGetPtrOrInt(args, 1)); }
BUILTIN(draw_primitive_end) { GR_Draw_PrimitiveEnd(); }
BUILTIN(draw_vertex) { ARGS(2); GR_Draw_Vertex(F(args, 0), F(args, 1)); }
BUILTIN(draw_vertex_colour) { ARGS(4); GR_Draw_VertexColour(F(args, 0), F(args, 1), I(args, 2), F(args, 3)); }
BUILTIN(draw_vertex_texture) { ARGS(4); GR_Draw_VertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
BUILTIN(draw_vertex_texture_colour) {
    ARGS(6);
    GR_Draw_VertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), I(args, 4), F(args, 5));
}

// ---- textures ---------------------------------------------------------------------------------------------------

const char* const kNoTextureSprite = "Trying to get texture from non-existing sprite.";
// The background of argument 0; null after the error when there is none.
CBackground* TextureBackground(QNValue* args) {
    if (Background_Exists(I(args, 0))) return Background_Get(I(args, 0));
    Error_Report("Trying to get texture from non-existing background.", false);
    return nullptr;
}
BUILTIN(sprite_get_texture) {
    ARGS(2);
    CSprite* s;
    int frame;
    if (!ReadSpriteAndFrame(self, args, &s, &frame, kNoTextureSprite)) return;
    if (s->kind != SPRITE_KIND_BITMAP) {
        Real(result, -1);
        BitmapOnly(s, "sprite_get_texture");
        return;
    }
    Ptr(result, s->GetTexture(frame));
}
BUILTIN(background_get_texture) {
    ARGS(1);
    if (CBackground* b = TextureBackground(args)) Ptr(result, b->GetTextureSource());
}
BUILTIN(sprite_get_uvs) {
    ARGS(2);
    CSprite* s;
    int frame;
    if (!ReadSpriteAndFrame(self, args, &s, &frame, kNoTextureSprite)) return;
    if (s->kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_get_uvs: not supported for vector sprites", false);
        return;
    }
    UVs(result, s->GetTexture(frame), 8);
}
BUILTIN(background_get_uvs) {
    ARGS(1);
    if (CBackground* b = TextureBackground(args)) UVs(result, b->GetTextureSource(), 8);
}
BUILTIN(texture_get_uvs) { ARGS(1); UVs(result, QNGetPtrOrInt(args, 0), 8); }
BUILTIN(texture_exists) { ARGS(1); Real(result, GR_Texture_IsValid(QNGetPtrOrInt(args, 0)) ? 1 : 0); }
BUILTIN(texture_get_width) {
    ARGS(1);
    int64_t h = QNGetPtrOrInt(args, 0);
    Real(result, GR_Texture_IsValid(h) ? GR_Texture_GetWidth((int)h) : 1.0);
}
BUILTIN(texture_get_height) {
    ARGS(1);
    int64_t h = QNGetPtrOrInt(args, 0);
    Real(result, GR_Texture_IsValid(h) ? GR_Texture_GetHeight((int)h) : 1.0);
}
BUILTIN(texture_preload) {
    ARGS(1);
    int64_t h = QNGetPtrOrInt(args, 0);
    if (GR_Texture_IsValid(h)) GR_Texture_Preload((int)h);
}
BUILTIN(texture_set_priority) {
    ARGS(2);
    int64_t h = QNGetPtrOrInt(args, 0);
    if (GR_Texture_IsValid(h)) GR_Texture_SetPriority((int)h, I(args, 1));
}
BUILTIN(texture_set_interpolation) { ARGS(1); GR_Texture_SetInterpolation(B(args, 0)); }
BUILTIN(texture_set_interpolation_ext) { ARGS(2); GR_Texture_SetInterpolationExt(I(args, 0), B(args, 1)); }
BUILTIN(texture_set_repeat) { ARGS(1); GR_Texture_SetRepeat(B(args, 0)); }
BUILTIN(texture_set_repeat_ext) { ARGS(2); GR_Texture_SetRepeatExt(I(args, 0), B(args, 1)); }
BUILTIN(texture_set_blending) { ARGS(1); GR_Texture_SetBlending(B(args, 0)); }
BUILTIN(texture_global_scale) {
    ARGS(1);
    int v = I(args, 0);
    if (v <= 0 || (v & (v - 1)) != 0) {
        VM_Error("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        return;
    }
    g_TextureGlobalScale = v;
}

// ---- sprites ------------------------------------------------------------------------------------------------------

#define SPRITE_PROLOGUE(n)                                                                                          \
    ARGS(n);                                                                                                        \
    CSprite* s;                                                                                                     \
    int frame;                                                                                                      \
    if (!ReadSpriteAndFrame(self, args, &s, &frame)) return

BUILTIN(draw_sprite) {
    SPRITE_PROLOGUE(4);
    s->DrawSimple(frame, F(args, 2), F(args, 3));
}
BUILTIN(draw_sprite_ext) {
    SPRITE_PROLOGUE(9);
    s->Draw(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), I(args, 7), F(args, 8));
}
BUILTIN(draw_sprite_stretched) {
    SPRITE_PROLOGUE(6);
    s->DrawStretched(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), 0xFFFFFF, DrawAlpha());
}
BUILTIN(draw_sprite_stretched_ext) {
    SPRITE_PROLOGUE(8);
    s->DrawStretched(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6), F(args, 7));
}
BUILTIN(draw_sprite_part) {
    SPRITE_PROLOGUE(8);
    if (!BitmapOnly(s, "draw_sprite_part")) return;
    s->DrawPart(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), 1, 1, 0xFFFFFF,
                DrawAlpha());
}
BUILTIN(draw_sprite_part_ext) {
    SPRITE_PROLOGUE(12);
    if (!BitmapOnly(s, "draw_sprite_part_ext")) return;
    s->DrawPart(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), F(args, 8), F(args, 9),
                I(args, 10), F(args, 11));
}
BUILTIN(draw_sprite_general) {
    SPRITE_PROLOGUE(16);
    if (!BitmapOnly(s, "draw_sprite_general")) return;
    s->DrawGeneral(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), F(args, 8),
                   F(args, 9), F(args, 10), I(args, 11), I(args, 12), I(args, 13), I(args, 14), F(args, 15));
}
BUILTIN(draw_sprite_tiled) {
    SPRITE_PROLOGUE(4);
    s->DrawTiled(frame, F(args, 2), F(args, 3), 1, 1, 1, true, 0, 0, (float)RoomWidth(), (float)RoomHeight(), 0xFFFFFF,
                 DrawAlpha());
}
BUILTIN(draw_sprite_tiled_ext) {
    SPRITE_PROLOGUE(8);
    s->DrawTiled(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), 1, true, 0, 0, (float)RoomWidth(),
                 (float)RoomHeight(), I(args, 6), F(args, 7));
}
BUILTIN(draw_sprite_pos) {
    ARGS(11);
    CSprite* s = Sprite_Get(I(args, 0));
    if (!s) {
        Error_Report("Trying to draw non-existing sprite.", false);
        return;
    }
    if (!BitmapOnly(s, "draw_sprite_pos")) return;
    s->DrawPos(I(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), F(args, 8),
               F(args, 9), 0xFFFFFFFF, F(args, 10));
}
BUILTIN(draw_self) {
    if (!self) return;
    CSprite* s = Sprite_Get(self->spriteIndex);
    if (!s) {
        Error_Report("Trying to draw non-existing sprite.", false);
        return;
    }
    Draw_CurrentInstance = self;
    s->Draw(InstanceFrame(self), self->x, self->y, self->xscale, self->yscale, self->angle, self->blend, self->alpha);
    Draw_CurrentInstance = nullptr;
}

// ---- vector-sprite shapes -----------------------------------------------------------------------------------------

namespace {
CSprite* ShapeSprite(QNValue* args) {
    int i = I(args, 0);
    if (!Sprite_Exists(i)) {
        Error_Report("Trying to draw non-existing sprite.", false);
        return nullptr;
    }
    return Sprite_Get(i);
}
} // namespace

BUILTIN(collision_shape) {
    ARGS(9);
    CSprite* s = ShapeSprite(args);
    if (!s) return;
    bool hit = s->CollideShape(I(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                               F(args, 8));
    QNValue_SetBool(&result, hit);
}
BUILTIN(draw_shape) {
    ARGS(12);
    CSprite* s = ShapeSprite(args);
    if (!s) return;
    s->DrawShape(I(args, 1), I(args, 2), I(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), F(args, 8),
                 I(args, 9), I(args, 10), F(args, 11));
}
BUILTIN(draw_shape_string) {
    ARGS(11);
    CSprite* s = ShapeSprite(args);
    if (!s) return;
    s->DrawShapeString(I(args, 1), S(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), I(args, 8),
                       I(args, 9), F(args, 10));
}

// ---- backgrounds --------------------------------------------------------------------------------------------------

namespace {
// The resource of a draw_background builtin: a sprite (frame 0) in layer-format data, else a background.
bool ReadBackground(QNValue* args, CSprite** sprite, CBackground** background) {
    int i = I(args, 0);
    *sprite = nullptr;
    *background = nullptr;
    if (g_GR_LayerFormat) *sprite = Sprite_Get(i);
    else *background = Background_Get(i);
    if (!*sprite && !*background) {
        Error_Report("Trying to draw non-existing background.", false);
        return false;
    }
    return true;
}
} // namespace

#define BACKGROUND_PROLOGUE(n)                                                                                      \
    ARGS(n);                                                                                                        \
    CSprite* sp;                                                                                                    \
    CBackground* bg;                                                                                                \
    if (!ReadBackground(args, &sp, &bg)) return

BUILTIN(draw_background) {
    BACKGROUND_PROLOGUE(3);
    if (sp) sp->DrawSimple(0, F(args, 1), F(args, 2));
    else bg->Draw(F(args, 1), F(args, 2));
}
BUILTIN(draw_background_ext) {
    BACKGROUND_PROLOGUE(8);
    if (sp) sp->Draw(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6), F(args, 7));
    else bg->DrawExt(F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6), F(args, 7));
}
BUILTIN(draw_background_stretched) {
    BACKGROUND_PROLOGUE(5);
    if (sp) sp->DrawStretched(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), 0xFFFFFF, DrawAlpha());
    else bg->DrawStretched(F(args, 1), F(args, 2), F(args, 3), F(args, 4), 0xFFFFFF, DrawAlpha());
}
BUILTIN(draw_background_stretched_ext) {
    BACKGROUND_PROLOGUE(7);
    if (sp) sp->DrawStretched(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), I(args, 5), F(args, 6));
    else bg->DrawStretched(F(args, 1), F(args, 2), F(args, 3), F(args, 4), I(args, 5), F(args, 6));
}
BUILTIN(draw_background_part) {
    BACKGROUND_PROLOGUE(7);
    if (sp)
        sp->DrawPart(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), 1, 1, 0xFFFFFF,
                     DrawAlpha());
    else bg->DrawPart(F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), 1, 1, 0xFFFFFF, DrawAlpha());
}
BUILTIN(draw_background_part_ext) {
    BACKGROUND_PROLOGUE(11);
    if (sp)
        sp->DrawPart(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), F(args, 8),
                     I(args, 9), F(args, 10));
    else
        bg->DrawPart(F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), F(args, 8),
                     I(args, 9), F(args, 10));
}
BUILTIN(draw_background_general) {
    BACKGROUND_PROLOGUE(15);
    if (sp)
        sp->DrawGeneral(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                        F(args, 8), F(args, 9), I(args, 10), I(args, 11), I(args, 12), I(args, 13), F(args, 14));
    else
        bg->DrawGeneral(F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), F(args, 8),
                        F(args, 9), I(args, 10), I(args, 11), I(args, 12), I(args, 13), F(args, 14));
}
BUILTIN(draw_background_tiled) {
    BACKGROUND_PROLOGUE(3);
    float rw = (float)RoomWidth(), rh = (float)RoomHeight();
    if (sp) sp->DrawTiled(0, F(args, 1), F(args, 2), 1, 1, 1, true, 0, 0, rw, rh, 0xFFFFFF, DrawAlpha());
    else bg->DrawTiled(F(args, 1), F(args, 2), 1, 1, true, true, 0, 0, rw, rh, 0xFFFFFF, DrawAlpha());
}
BUILTIN(draw_background_tiled_ext) {
    BACKGROUND_PROLOGUE(7);
    float rw = (float)RoomWidth(), rh = (float)RoomHeight();
    if (sp) sp->DrawTiled(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), 1, true, 0, 0, rw, rh, I(args, 5), F(args, 6));
    else bg->DrawTiled(F(args, 1), F(args, 2), F(args, 3), F(args, 4), true, true, 0, 0, rw, rh, I(args, 5), F(args, 6));
}

// ---- surfaces ----------------------------------------------------------------------------------------------------

// The size check of the surface builtins: a side of 0 is the game's fatal error; a negative side or one beyond
// what the device takes is refused with a runtime error and the result -1.
bool SurfaceSizeAccepted(QNValue& result, int w, int h) {
    if (w == 0 || h == 0) {
        VM_Error("Can't create a surface with either a width or height of 0");
        return false;
    }
    if (!GR_Surface_SizeValid(w, h)) {
        Real(result, -1);
        Error_Report("Invalid surface dimensions", false);
        return false;
    }
    return true;
}
BUILTIN(surface_create) {
    ARGS(2);
    int w = I(args, 0), h = I(args, 1);
    if (!SurfaceSizeAccepted(result, w, h)) return;
    Real(result, GR_Surface_Create(w, h, -1));
    if (IsVersion2 && !g_DebuggerDisabled) Debug_AddEventTag(4, "Create %ix%i surface (id %i)", w, h, (int)result.val);
}
BUILTIN(surface_create_special) {
    ARGS(3);
    int w = I(args, 0), h = I(args, 1);
    if (!SurfaceSizeAccepted(result, w, h)) return;
    Real(result, GR_Surface_CreateSpecial(w, h, -1, I(args, 2)));
    if (IsVersion2 && !g_DebuggerDisabled) Debug_AddEventTag(4, "Create %ix%i surface (id %i)", w, h, (int)result.val);
}
// A builtin on a surface that does not exist raises the error and does nothing more.
#define SURFACE_ARG(i)                                                                                              \
    do {                                                                                                            \
        if (!GR_Surface_Exists(I(args, i))) return Error_Report("Trying to use non-existing surface.", false);      \
    } while (0)
BUILTIN(surface_create_ext) {
    Error_Report("surface_create_ext() not supported", false);
    Real(result, -1);
}
BUILTIN(surface_resize) {
    ARGS(3);
    int id = I(args, 0), w = I(args, 1), h = I(args, 2);
    if (!GR_Surface_SizeValid(w, h)) return Error_Report("Invalid surface dimensions", false);
    if (Room_IsApplicationSurface(id)) {
        // The room draw resizes (or, after a display reset, makes) the application surface when the next frame
        // starts.
        Room_RequestApplicationSurfaceSize(w, h);
        return Real(result, 1);
    }
    if (!GR_Surface_Exists(id)) return Error_Report("Surface does not exist", false);
    if (!GR_Surface_Resize(id, w, h)) return;
    Real(result, 1);
    if (IsVersion2 && !g_DebuggerDisabled) Debug_AddEventTag(4, "Resize surface to %ix%i (id %i)", w, h, id);
}
BUILTIN(surface_free) {
    ARGS(1);
    GR_Surface_Free(I(args, 0), false);
    if (IsVersion2 && !g_DebuggerDisabled) Debug_AddEventTag(4, "Free surface (id %i)", I(args, 0));
}
BUILTIN(surface_exists) { ARGS(1); Real(result, GR_Surface_Exists(I(args, 0)) ? 1 : 0); }
BUILTIN(surface_get_width) { ARGS(1); Real(result, GR_Surface_GetWidth(I(args, 0))); }
BUILTIN(surface_get_height) { ARGS(1); Real(result, GR_Surface_GetHeight(I(args, 0))); }
BUILTIN(surface_get_texture) { ARGS(1); Ptr(result, GR_Surface_GetTexture(I(args, 0))); }
BUILTIN(surface_set_target) { ARGS(1); Real(result, surface_set_target_direct(I(args, 0)) ? 1 : 0); }
BUILTIN(surface_set_target_ext) { ARGS(2); Real(result, GR_Surface_SetTarget(I(args, 0), I(args, 1)) ? 1 : 0); }
BUILTIN(surface_reset_target) { Real(result, GR_Surface_ResetTarget() ? 1 : 0); }
BUILTIN(draw_surface) {
    ARGS(3);
    SURFACE_ARG(0);
    GR_Surface_Draw(I(args, 0), F(args, 1), F(args, 2));
}
BUILTIN(draw_surface_ext) {
    ARGS(8);
    SURFACE_ARG(0);
    GR_Surface_DrawExt(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6), F(args, 7));
}
BUILTIN(draw_surface_stretched) {
    ARGS(5);
    SURFACE_ARG(0);
    GR_Surface_DrawStretched(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), 0xFFFFFF, DrawAlpha());
}
BUILTIN(draw_surface_stretched_ext) {
    ARGS(7);
    SURFACE_ARG(0);
    GR_Surface_DrawStretched(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), I(args, 5), F(args, 6));
}
BUILTIN(draw_surface_part) {
    ARGS(7);
    if (!GR_Surface_DrawPart(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), 1, 1,
                             0xFFFFFF, DrawAlpha()))
        Error_Report("Trying to use non-existing surface.", false);
}
BUILTIN(draw_surface_part_ext) {
    ARGS(11);
    if (!GR_Surface_DrawPart(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                             F(args, 7), F(args, 8), I(args, 9), F(args, 10)))
        Error_Report("Trying to use non-existing surface.", false);
}
BUILTIN(draw_surface_general) {
    ARGS(15);
    SURFACE_ARG(0);
    GR_Surface_DrawGeneral(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                           F(args, 7), F(args, 8), F(args, 9), I(args, 10), I(args, 11), I(args, 12), I(args, 13),
                           F(args, 14));
}
BUILTIN(draw_surface_tiled) {
    ARGS(3);
    SURFACE_ARG(0);
    GR_Surface_DrawTiled(I(args, 0), F(args, 1), F(args, 2), 1, 1, true, true, 0, 0, (float)RoomWidth(),
                         (float)RoomHeight(), 0xFFFFFF, DrawAlpha());
}
BUILTIN(draw_surface_tiled_ext) {
    ARGS(7);
    SURFACE_ARG(0);
    GR_Surface_DrawTiled(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), true, true, 0, 0,
                         (float)RoomWidth(), (float)RoomHeight(), I(args, 5), F(args, 6));
}
namespace {
void SaveSurfaceRect(int id, const char* name, int x, int y, int w, int h) {
    if (!GR_Surface_Exists(id) || !name || w <= 0 || h <= 0) return;
    uint32_t* px = GR_Surface_ReadPixels(id, x, y, w, h);
    if (!px) return;
    GR_Pixels_SwapRedBlue(px, w, h);
    write_png_file(name, px, w, h);
    MEM_FREE(px);
}
// 0xAARRGGBB to alpha and 0xBBGGRR.
uint32_t ScriptPixel(uint32_t v) { return (v & 0xFF000000u) | ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16); }
uint32_t SurfacePixel(int id, int x, int y) {
    uint32_t v = 0;
    if (!GR_Surface_ReadPixel(id, x, y, &v)) return 0; // false for a surface that does not exist
    return ScriptPixel(v);
}
} // namespace
BUILTIN(surface_save) {
    ARGS(2);
    SURFACE_ARG(0);
    int id = I(args, 0);
    SaveSurfaceRect(id, QNGetString(args, 1), 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
}
BUILTIN(surface_save_part) {
    ARGS(6);
    SURFACE_ARG(0);
    SaveSurfaceRect(I(args, 0), QNGetString(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5));
}
BUILTIN(surface_getpixel_ext) {
    ARGS(3);
    // Scripts read images pixel by pixel: with plain numbers for arguments (the getters then report nothing) the
    // surface is looked up once for the test and the read, and kept for the next pixel.
    int32_t n[3];
    if (Builtin_PlainInt32Args(args, n)) {
        uint32_t v = 0;
        bool exists = false;
        GR_Surface_ReadPixelNext(n[0], n[1], n[2], &v, &exists);
        if (!exists) return Error_Report("Trying to use non-existing surface.", false);
        return Real(result, (double)ScriptPixel(v));
    }
    SURFACE_ARG(0);
    Real(result, (double)SurfacePixel(I(args, 0), I(args, 1), I(args, 2)));
}
// Its lean form: a pixel of the surface read last, as the common case above reads it.
static bool Lean_surface_getpixel_ext(QNValue& result, int32_t id, int32_t x, int32_t y, const QNValue*) {
    uint32_t v;
    if (!GR_Surface_ReadPixelRemembered(id, x, y, &v)) return false;
    Real(result, (double)ScriptPixel(v));
    return true;
}
BUILTIN(surface_getpixel) {
    ARGS(3);
    Real(result, 0);
    SURFACE_ARG(0);
    Real(result, (double)(SurfacePixel(I(args, 0), I(args, 1), I(args, 2)) & 0xFFFFFF));
}
namespace {
void CopySurface(int dst, int dx, int dy, int src, int sx, int sy, int w, int h) {
    if (!GR_Surface_Exists(dst) || !GR_Surface_Exists(src)) {
        Error_Report("Trying to use non-existing surface.", false);
        return;
    }
    TextureObject* d = GR_Texture_GetObject(GR_Surface_GetTexture(dst));
    TextureObject* s = GR_Texture_GetObject(GR_Surface_GetTexture(src));
    if (!d || !s) return;
    GraphicsFlush();
    GR_Texture_CopyRect(d, dx, dy, s, sx, sy, w, h);
}
} // namespace
BUILTIN(surface_copy) {
    ARGS(4);
    int src = I(args, 3);
    CopySurface(I(args, 0), I(args, 1), I(args, 2), src, 0, 0, GR_Surface_GetWidth(src), GR_Surface_GetHeight(src));
}
BUILTIN(surface_copy_part) {
    ARGS(8);
    CopySurface(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6), I(args, 7));
}
// ds_grid_to_surface(colour_grid, alpha_grid, surface): pixel (i, j) of the surface gets the colour of cell (i, j)
// of the colour grid and the alpha of cell (i, j) of the alpha grid, exactly as a point drawn there with
// draw_set_alpha(alpha cell) and draw_point_colour(i, j, colour cell) under bm_one, bm_zero would leave it (the
// alpha byte trunc(float(a) x 255), clamped; the colour straight). The pixels are written directly. The surface
// remembers which cell blocks it shows: a later write rewrites only the blocks that differ from them, unless the
// surface was drawn on or written otherwise in between.
namespace {
struct GridPicture {
    int surface = -1;
    uint64_t stamp = 0;
    CDS_Grid colour{0, 0};
    CDS_Grid alpha{0, 0};
};
std::vector<GridPicture*> s_gridPictures;

// The record of a surface; records of surfaces that are gone are dropped (with the blocks they kept).
GridPicture* PictureOf(int surface) {
    std::erase_if(s_gridPictures, [](GridPicture* p) {
        if (GR_Surface_Exists(p->surface)) return false;
        delete p;
        return true;
    });
    for (GridPicture* p : s_gridPictures)
        if (p->surface == surface) return p;
    GridPicture* p = new GridPicture;
    p->surface = surface;
    s_gridPictures.push_back(p);
    return p;
}

// The pixel a point draw leaves from a colour cell and an alpha cell: the colour as the argument getters read it,
// straight, and the alpha byte as draw_set_alpha keeps it (clamped, times 255, truncated). FastPixel reads numbers
// in range directly and refuses anything else; CellPixel hands those to the getters themselves (which may report).
inline uint32_t PixelOf(int32_t c, float a) {
    uint32_t byte = a > 1.0f ? 255u : !(a >= 0.0f) ? 0u : (uint32_t)(int)(a * 255.0f);
    uint32_t u = (uint32_t)c;
    return (byte << 24) | ((u & 0xFF) << 16) | (u & 0xFF00) | ((u >> 16) & 0xFF);
}
inline bool FastPixel(const QNValue& colour, const QNValue& alpha, uint32_t* out) {
    if (colour.kind != VALUE_REAL || !(colour.val >= 0.0 && colour.val < 2147483648.0)) return false;
    if (alpha.kind != VALUE_REAL || !(alpha.val >= -1e30 && alpha.val <= 1e30)) return false;
    *out = PixelOf((int32_t)colour.val, (float)alpha.val);
    return true;
}
inline uint32_t CellPixel(const QNValue& colour, const QNValue& alpha) {
    uint32_t p;
    if (FastPixel(colour, alpha, &p)) return p;
    return PixelOf(QNGetInt32(&colour, 0), QNGetFloat(&alpha, 0));
}

// Where ds_grid_to_surface writes: the pixels inside w x h of two grids of one shape.
struct GridTarget {
    uint32_t* pixels;
    int pitch, w, h;
    const CDS_Grid* colour;
    const CDS_Grid* alpha;
};

// What a run reads of a block: its numbers as doubles (a sealed block's written out once for the whole block), or
// its full cells.
struct RunCells {
    const double* nums;
    const QNValue* cells;
};
inline RunCells CellsOf(const DsGridBlock* b, double* scratch) {
    if (!b->Numbers()) return {nullptr, b->cells};
    return {Ds_BlockNumbers(b, scratch), nullptr};
}
// Cell k of a block of either kind.
inline QNValue BlockCell(const RunCells& b, int k) { return b.nums ? QNValue_MakeReal(b.nums[k]) : b.cells[k]; }

// Four pixels from four colour and four alpha numbers, as FastPixel makes each; false (nothing written) when a
// colour is outside [0, 2^31) or an alpha outside [-1e30, 1e30] (NaN fails every comparison).
inline bool Pixels4(__m128d c01, __m128d c23, __m128d a01, __m128d a23, uint32_t* out) {
    const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(2147483648.0);
    const __m128d low = _mm_set1_pd(-1e30), high = _mm_set1_pd(1e30);
    __m128d ok = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(c01, zero), _mm_cmplt_pd(c01, top)),
                            _mm_and_pd(_mm_cmpge_pd(c23, zero), _mm_cmplt_pd(c23, top)));
    ok = _mm_and_pd(ok, _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(a01, low), _mm_cmple_pd(a01, high)),
                                   _mm_and_pd(_mm_cmpge_pd(a23, low), _mm_cmple_pd(a23, high))));
    if (_mm_movemask_pd(ok) != 3) return false;
    __m128i colour = _mm_unpacklo_epi64(_mm_cvttpd_epi32(c01), _mm_cvttpd_epi32(c23));
    // The alpha as a float, held to [0, 1] (a negative one gives 0, above 1 gives 255), times 255, truncated.
    __m128 alpha = _mm_movelh_ps(_mm_cvtpd_ps(a01), _mm_cvtpd_ps(a23));
    alpha = _mm_min_ps(_mm_max_ps(alpha, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    __m128i byte = _mm_slli_epi32(_mm_cvttps_epi32(_mm_mul_ps(alpha, _mm_set1_ps(255.0f))), 24);
    const __m128i ff = _mm_set1_epi32(0xFF), ff00 = _mm_set1_epi32(0xFF00);
    __m128i bgr = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(colour, ff), 16), _mm_and_si128(colour, ff00)),
                               _mm_and_si128(_mm_srli_epi32(colour, 16), ff));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(bgr, byte));
    return true;
}

// Four numbers of a block from cell k on (two pairs); false when a full cell among them is not a plain number.
template <bool Numbers> inline bool Load4(const RunCells& b, int k, __m128d* lo, __m128d* hi) {
    if constexpr (Numbers) {
        *lo = _mm_loadu_pd(b.nums + k);
        *hi = _mm_loadu_pd(b.nums + k + 2);
        return true;
    } else {
        // The kind words (the high halves of the cells' second quadwords) must all be 0, a plain number.
        const QNValue* c = b.cells + k;
        auto cell = [](const QNValue* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); };
        __m128i kinds = _mm_or_si128(_mm_unpackhi_epi64(cell(c), cell(c + 1)), _mm_unpackhi_epi64(cell(c + 2), cell(c + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi64(kinds, 32), _mm_setzero_si128())) != 0xFFFF) return false;
        *lo = _mm_loadh_pd(_mm_load_sd(&c[0].val), &c[1].val);
        *hi = _mm_loadh_pd(_mm_load_sd(&c[2].val), &c[3].val);
        return true;
    }
}

// Where a block's cell k lies, for fetching it ahead.
inline const void* CellAddress(const DsGridBlock* b, int k) {
    return b->bytes + (size_t)k * DS_BLOCK_CELL_BYTES[b->Kind()];
}

// Cells k .. k + n - 1 of a colour and an alpha block into n pixels, reading numbers only; false when a cell
// holds anything else. The blocks read next (`aheadColour`, `aheadAlpha`) are fetched meanwhile.
template <bool ColourNumbers, bool AlphaNumbers>
bool FastRun(const RunCells& colour, const RunCells& alpha, int k, int n, uint32_t* row,
             const DsGridBlock* aheadColour, const DsGridBlock* aheadAlpha) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __builtin_prefetch(CellAddress(aheadColour, k + i));
        __builtin_prefetch(CellAddress(aheadAlpha, k + i));
        __m128d c01, c23, a01, a23;
        if (!Load4<ColourNumbers>(colour, k + i, &c01, &c23) || !Load4<AlphaNumbers>(alpha, k + i, &a01, &a23) ||
            !Pixels4(c01, c23, a01, a23, row + i))
            return false;
    }
    for (; i < n; ++i) {
        QNValue c = BlockCell(colour, k + i), a = BlockCell(alpha, k + i);
        if (!FastPixel(c, a, &row[i])) return false;
    }
    return true;
}

// A run of n cells of two blocks from cell k into n pixels. With `fast` only numbers are read (false when a cell
// holds anything else: the run is then written again the slow way).
bool WriteRun(const RunCells& colour, const RunCells& alpha, int k, int n, uint32_t* row, bool fast,
              const DsGridBlock* aheadColour, const DsGridBlock* aheadAlpha) {
    if (!fast) {
        for (int i = 0; i < n; ++i) row[i] = CellPixel(BlockCell(colour, k + i), BlockCell(alpha, k + i));
        return true;
    }
    if (colour.nums && alpha.nums) return FastRun<true, true>(colour, alpha, k, n, row, aheadColour, aheadAlpha);
    if (colour.nums) return FastRun<true, false>(colour, alpha, k, n, row, aheadColour, aheadAlpha);
    if (alpha.nums) return FastRun<false, true>(colour, alpha, k, n, row, aheadColour, aheadAlpha);
    return FastRun<false, false>(colour, alpha, k, n, row, aheadColour, aheadAlpha);
}

// Writes one block of cells (row-major order) into the pixels, row by row, its first cell at column x of row y.
// With `fast` only numbers are read and a block holding anything else is left for a second pass (false). The block
// `next` is fetched meanwhile.
bool WriteBlockAt(const GridTarget& t, int b, int x, int y, bool fast, int next = -1) {
    const int gw = t.colour->Width();
    int64_t cells = (int64_t)gw * t.colour->Height();
    int64_t first = (int64_t)b << DS_GRID_BLOCK_SHIFT;
    int64_t end = std::min<int64_t>(cells, first + DS_GRID_BLOCK);
    const DsGridBlock* colourBlock = t.colour->Block(b);
    const DsGridBlock* alphaBlock = t.alpha->Block(b);
    const DsGridBlock* aheadColour = next >= 0 ? t.colour->Block(next) : colourBlock;
    const DsGridBlock* aheadAlpha = next >= 0 ? t.alpha->Block(next) : alphaBlock;
    double colourScratch[DS_GRID_BLOCK], alphaScratch[DS_GRID_BLOCK];
    const RunCells colour = CellsOf(colourBlock, colourScratch), alpha = CellsOf(alphaBlock, alphaScratch);
    for (int64_t i = first; i < end;) {
        int n = (int)std::min<int64_t>(end - i, gw - x);
        if (y < t.h && x < t.w) {
            uint32_t* row = t.pixels + (size_t)y * (size_t)t.pitch + (size_t)x;
            if (!WriteRun(colour, alpha, (int)(i - first), std::min(n, t.w - x), row, fast, aheadColour, aheadAlpha))
                return false;
        }
        i += n;
        x += n;
        if (x >= gw) {
            x = 0;
            ++y;
        }
    }
    return true;
}

bool WriteBlock(const GridTarget& t, int b, bool fast, int next = -1) {
    const int64_t gw = t.colour->Width(), first = (int64_t)b << DS_GRID_BLOCK_SHIFT;
    return WriteBlockAt(t, b, (int)(first % gw), (int)(first / gw), fast, next);
}

// Writes the listed blocks, reading numbers directly; blocks holding other values are written again through the
// argument getters. Where a block follows the one before it, its first cell is found from that one's last.
// A whole block lying in one row of the picture whose blocks are, both, those of the last such block written gets
// that block's pixels copied (a filled region is one shared pair of blocks over and over).
void WriteBlocks(const GridTarget& t, const std::vector<int>& blocks) {
    std::vector<int> slow;
    const int gw = t.colour->Width();
    int x = 0, y = 0, expected = -1;
    const DsGridBlock *lastColour = nullptr, *lastAlpha = nullptr;
    const uint32_t* lastPixels = nullptr;
    for (size_t n = 0; n < blocks.size(); ++n) {
        const int b = blocks[n];
        if (b != expected) {
            const int64_t first = (int64_t)b << DS_GRID_BLOCK_SHIFT;
            x = (int)(first % gw);
            y = (int)(first / gw);
        }
        const bool wholeInRow = x + DS_GRID_BLOCK <= t.w && y < t.h &&
                                ((int64_t)b + 1) << DS_GRID_BLOCK_SHIFT <= (int64_t)gw * t.colour->Height();
        const DsGridBlock *colour = t.colour->Block(b), *alpha = t.alpha->Block(b);
        uint32_t* const at = t.pixels + (size_t)y * (size_t)t.pitch + (size_t)x;
        if (wholeInRow && colour == lastColour && alpha == lastAlpha) {
            std::memcpy(at, lastPixels, DS_GRID_BLOCK * sizeof(uint32_t));
        } else {
            // Blocks are small: the one fetched meanwhile lies a few ahead, far enough for the fetch to arrive in
            // time.
            const size_t ahead = n + 8 < blocks.size() ? n + 8 : blocks.size() - 1;
            const bool fast = WriteBlockAt(t, b, x, y, true, ahead > n ? blocks[ahead] : -1);
            if (!fast) slow.push_back(b);
            if (fast && wholeInRow) lastColour = colour, lastAlpha = alpha, lastPixels = at;
        }
        x += DS_GRID_BLOCK;
        while (x >= gw) {
            x -= gw;
            ++y;
        }
        expected = b + 1;
    }
    for (int b : slow) WriteBlock(t, b, false);
}
} // namespace

void GridPictures_Free() {
    for (GridPicture* p : s_gridPictures) delete p;
    s_gridPictures.clear();
}

// The colour and alpha grids of arguments 0 and 1 and the surface `id`; false, with the error reported, when one
// of them does not exist.
static bool GridPairAndSurface(QNValue* args, CDS_Grid** colour, CDS_Grid** alpha, int id) {
    *colour = g_DsGrids.Get(I(args, 0));
    *alpha = g_DsGrids.Get(I(args, 1));
    if (!*colour || !*alpha) {
        Error_Report("Data structure with index does not exist", false);
        return false;
    }
    if (!GR_Surface_Exists(id)) {
        Error_Report("Trying to use non-existing surface.", false);
        return false;
    }
    return true;
}

BUILTIN(ds_grid_to_surface) {
    ARGS(3);
    Real(result, 0);
    CDS_Grid *colour, *alpha;
    int id = I(args, 2);
    if (!GridPairAndSurface(args, &colour, &alpha, id)) return;
    TextureObject* o = GR_Texture_GetObject(GR_Surface_GetTexture(id));
    if (!o) return;
    int sw, sh, pitch;
    uint32_t* pixels = GR_Texture_Pixels(o, &sw, &sh, &pitch);
    if (!pixels) return;
    int w = std::min({sw, colour->Width(), alpha->Width()});
    int h = std::min({sh, colour->Height(), alpha->Height()});
    GridPicture* pic = PictureOf(id);
    bool sameShape = colour->Width() == alpha->Width() && colour->Height() == alpha->Height();
    if (sameShape) {
        // What the surface shows still stands when nothing else touched it since and the grids kept their shape:
        // then only the blocks that are not the ones it shows are written.
        bool incremental = pic->stamp == o->contentStamp && pic->colour.Width() == colour->Width() &&
                           pic->colour.Height() == colour->Height() && pic->alpha.Width() == alpha->Width() &&
                           pic->alpha.Height() == alpha->Height();
        // The list is kept from call to call: made anew, a whole picture's list faulted in fresh pages each time.
        static std::vector<int> s_blocks;
        std::vector<int>& blocks = s_blocks;
        blocks.clear();
        for (int d = 0; d < colour->DirectoryCount(); ++d) {
            // A directory both grids still share with what is shown names only blocks that are shown.
            if (incremental && colour->Directory(d) == pic->colour.Directory(d) && alpha->Directory(d) == pic->alpha.Directory(d))
                continue;
            int end = std::min(colour->BlockCount(), (d + 1) * DS_GRID_DIRECTORY);
            for (int b = d * DS_GRID_DIRECTORY; b < end; ++b)
                if (!incremental || colour->Block(b) != pic->colour.Block(b) || alpha->Block(b) != pic->alpha.Block(b))
                    blocks.push_back(b);
        }
        WriteBlocks(GridTarget{pixels, pitch, w, h, colour, alpha}, blocks);
    } else {
        for (int y = 0; y < h; ++y) {
            uint32_t* row = pixels + (size_t)y * (size_t)pitch;
            for (int x = 0; x < w; ++x) row[x] = CellPixel(colour->Get(x, y), alpha->Get(x, y));
        }
    }
    GR_Texture_Touch(o);
    pic->colour.Copy(colour);
    pic->alpha.Copy(alpha);
    // A surface that is a render target now may be drawn on before the next write: it is not remembered.
    pic->stamp = GR_RenderTarget_IsBound(o) ? 0 : o->contentStamp;
    Real(result, 1);
}
// ds_grid_from_surface(colour_grid, alpha_grid, surface): the reverse of ds_grid_to_surface. Both grids take the
// surface's size; cell (i, j) of the colour grid gets the colour of pixel (i, j) as surface_getpixel gives it
// (red + green x 256 + blue x 65536) and cell (i, j) of the alpha grid its alpha byte / 255, each pixel as
// surface_getpixel_ext reads it. 1 when done; 0 when an argument names nothing or memory ran out (a grid may then
// have its new size and its old cells).
namespace {
struct SurfaceCells {
    const uint32_t* pixels;
    int pitch, width;
    bool alpha;
};
// The alpha cell of each alpha byte: the byte / 255.
const std::array<double, 256> kAlphaOfByte = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) t[(size_t)i] = (double)i / 255.0;
    return t;
}();
void SurfaceCellNumbers(void* ctx, int64_t first, int count, double* out) {
    const SurfaceCells& c = *static_cast<const SurfaceCells*>(ctx);
    int64_t y = first / c.width;
    int x = (int)(first % c.width);
    for (int i = 0; i < count;) {
        const uint32_t* row = c.pixels + (size_t)y * (size_t)c.pitch;
        const int n = std::min(count - i, c.width - x);
        if (c.alpha)
            for (int k = 0; k < n; ++k) out[i + k] = kAlphaOfByte[row[x + k] >> 24];
        else
            for (int k = 0; k < n; ++k) out[i + k] = (double)(ScriptPixel(row[x + k]) & 0xFFFFFFu);
        i += n;
        x = 0;
        ++y;
    }
}
// Both grids take the image's size and its pixels' cells; false when memory ran out.
bool GridsFromPixels(CDS_Grid* colour, CDS_Grid* alpha, const uint32_t* pixels, int width, int height, int pitch) {
    colour->SetSize(width, height);
    if (colour != alpha) alpha->SetSize(width, height);
    SurfaceCells cells{pixels, pitch, width, false};
    if (!colour->FillNumbers(SurfaceCellNumbers, &cells)) return false;
    cells.alpha = true;
    return colour == alpha || alpha->FillNumbers(SurfaceCellNumbers, &cells);
}
} // namespace
BUILTIN(ds_grid_from_surface) {
    ARGS(3);
    Real(result, 0);
    CDS_Grid *colour, *alpha;
    int id = I(args, 2);
    if (!GridPairAndSurface(args, &colour, &alpha, id)) return;
    int w = GR_Surface_GetWidth(id), h = GR_Surface_GetHeight(id), sw = 0, sh = 0, pitch = 0;
    const uint32_t* pixels = GR_Texture_PixelsToRead(GR_Texture_GetObject(GR_Surface_GetTexture(id)), &sw, &sh, &pitch);
    if (!pixels || w <= 0 || h <= 0 || w > sw || h > sh || !CDS_Grid::ValidSize(w, h)) return;
    if (GridsFromPixels(colour, alpha, pixels, w, h, pitch)) Real(result, 1);
}
// ds_grid_from_sprite(colour_grid, alpha_grid, sprite, subimg): the cells ds_grid_from_surface gives for a surface
// the frame was drawn into at (0, 0) replacing every pixel, read from the frame's own pixels: both grids take the
// frame's size. Only a sprite that holds its pixels (one added or made while the game runs) can give them. 1 when
// done; 0 when an argument names nothing, the sprite holds no pixels or memory ran out (a grid may then have its new
// size and its old cells).
BUILTIN(ds_grid_from_sprite) {
    ARGS(4);
    Real(result, 0);
    CDS_Grid* colour = g_DsGrids.Get(I(args, 0));
    CDS_Grid* alpha = g_DsGrids.Get(I(args, 1));
    if (!colour || !alpha) {
        Error_Report("Data structure with index does not exist", false);
        return;
    }
    CSprite* sprite = Sprite_Get(I(args, 2));
    if (!sprite) {
        Error_Report("Trying to use non-existing sprite.", false);
        return;
    }
    const int frames = (int)sprite->bitmaps.size();
    if (frames <= 0) return;
    int frame = I(args, 3) % frames;
    if (frame < 0) frame += frames;
    const CBitmap32* b = sprite->bitmaps[(size_t)frame];
    if (!b || !b->IsValid() || !b->Pixels()) return;
    const int w = b->GetWidth(), h = b->GetHeight();
    if (w <= 0 || h <= 0 || !CDS_Grid::ValidSize(w, h)) return;
    if (GridsFromPixels(colour, alpha, b->Pixels(), w, h, w)) Real(result, 1);
}
BUILTIN(shader_enable_corner_id) { ARGS(1); g_CornerIds = B(args, 0); }

// ---- twins for compiled code ----------------------------------------------------------------------------------

int32_t make_colour_rgb_direct(int32_t r, int32_t g, int32_t b) {
    return (int32_t)((uint32_t)r + (uint32_t)g * 256u + (uint32_t)b * 65536u);
}
void draw_set_blend_mode_direct(int32_t mode) { GR_State_SetBlendMode(mode); }
bool surface_set_target_direct(int32_t surface) { return GR_Surface_SetTarget(0, surface); }
void draw_sprite_direct(CInstance* self, int32_t sprite, int32_t frame, float x, float y) {
    if (frame < 0 && self) frame = Int32Saturated(self->imageIndex);
    if (CSprite* s = Sprite_Get(sprite)) s->DrawSimple(frame, x, y);
}
void draw_sprite_ext_direct(CInstance* self, int32_t sprite, int32_t frame, float x, float y, float xs, float ys,
                            float angle, int32_t colour, float alpha) {
    if (frame < 0 && self) frame = Int32Saturated(self->imageIndex);
    if (CSprite* s = Sprite_Get(sprite)) s->Draw(frame, x, y, xs, ys, angle, colour, alpha);
}
void draw_sprite_part_direct(CInstance* self, int32_t sprite, int32_t frame, float left, float top, float w, float h,
                             float x, float y) {
    if (frame < 0 && self) frame = Int32Saturated(self->imageIndex);
    if (CSprite* s = Sprite_Get(sprite)) s->DrawPart(frame, left, top, w, h, x, y, 1, 1, 0xFFFFFF, GR_Draw_GetAlpha());
}

// ---- registration ------------------------------------------------------------------------------------------------

namespace {
// The registry's flag byte of a drawing builtin: 1 for the names below and for every surface builtin, 0 otherwise.
int GraphicsFlag(const char* name) {
    static const char* const kFlagged[] = {
        "draw_set_blend_mode", "draw_set_blend_mode_ext", "draw_set_colour_write_enable", "draw_set_color_write_enable",
        "draw_point_colour", "draw_point_color", "draw_line_colour", "draw_line_color", "draw_line_width_colour",
        "draw_line_width_color", "draw_rectangle_colour", "draw_rectangle_color", "draw_roundrect_colour",
        "draw_roundrect_color", "draw_roundrect_colour_ext", "draw_roundrect_color_ext", "draw_triangle_colour",
        "draw_triangle_color", "draw_circle_colour", "draw_circle_color", "draw_ellipse_colour", "draw_ellipse_color",
        "draw_set_circle_precision", "draw_primitive_begin", "draw_primitive_begin_texture", "draw_primitive_end",
        "draw_vertex", "draw_vertex_colour", "draw_vertex_color", "draw_vertex_texture", "draw_vertex_texture_colour",
        "draw_vertex_texture_color", "sprite_get_uvs", "background_get_uvs", "sprite_get_texture",
        "background_get_texture", "texture_exists", "texture_set_interpolation", "texture_set_interpolation_ext",
        "texture_set_blending", "texture_set_repeat", "texture_set_repeat_ext", "texture_get_width",
        "texture_get_height", "texture_preload", "texture_set_priority", "texture_global_scale", "texture_get_uvs",
        "collision_shape", "draw_shape", "draw_shape_string", "draw_sprite_ext", "draw_sprite_stretched_ext",
        "draw_sprite_part_ext", "draw_sprite_general", "draw_sprite_tiled_ext", "draw_background_ext",
        "draw_background_stretched_ext", "draw_background_part_ext", "draw_background_general",
        "draw_background_tiled_ext", "shader_enable_corner_id"};
    if (std::strncmp(name, "surface_", 8) == 0 || std::strncmp(name, "draw_surface", 12) == 0) return 1;
    for (const char* f : kFlagged)
        if (std::strcmp(name, f) == 0) return 1;
    return 0;
}
} // namespace

void InitFunctions_Graphics() {
#define REG(name, n) Code_Function_Register(#name, F_##name, n, GraphicsFlag(#name))
// Colour builtins answer to both spellings.
#define REG2(colour, color, fn, n)                                                                                  \
    Code_Function_Register(#colour, F_##fn, n, GraphicsFlag(#colour));                                              \
    Code_Function_Register(#color, F_##fn, n, GraphicsFlag(#color))
    REG(screen_save, 1);
    REG(screen_save_part, 5);
    REG(draw_getpixel, 2);
    REG(draw_getpixel_ext, 2);
    REG2(draw_set_colour, draw_set_color, draw_set_colour, 1);
    REG(draw_set_alpha, 1);
    REG2(draw_get_colour, draw_get_color, draw_get_colour, 0);
    REG(draw_get_alpha, 0);
    REG2(make_colour_rgb, make_color_rgb, make_colour_rgb, 3);
    REG2(make_colour, make_color, make_colour_rgb, 3);
    REG2(make_colour_hsv, make_color_hsv, make_colour_hsv, 3);
    REG2(colour_get_red, color_get_red, colour_get_red, 1);
    REG2(colour_get_green, color_get_green, colour_get_green, 1);
    REG2(colour_get_blue, color_get_blue, colour_get_blue, 1);
    REG2(colour_get_hue, color_get_hue, colour_get_hue, 1);
    REG2(colour_get_saturation, color_get_saturation, colour_get_saturation, 1);
    REG2(colour_get_value, color_get_value, colour_get_value, 1);
    REG2(merge_colour, merge_color, merge_colour, 3);
    REG(draw_set_blend_mode, 1);
    REG(draw_set_blend_mode_ext, 2);
    REG2(draw_set_colour_write_enable, draw_set_color_write_enable, draw_set_colour_write_enable, 4);
    REG(draw_set_alpha_test, 1);
    REG(draw_get_alpha_test, 0);
    REG(draw_set_alpha_test_ref_value, 1);
    REG(draw_get_alpha_test_ref_value, 0);
    REG(draw_clear, 1);
    REG(draw_clear_alpha, 2);
    REG(draw_point, 2);
    REG2(draw_point_colour, draw_point_color, draw_point_colour, 3);
    REG(draw_line, 4);
    REG(draw_line_width, 5);
    REG2(draw_line_colour, draw_line_color, draw_line_colour, 6);
    REG2(draw_line_width_colour, draw_line_width_color, draw_line_width_colour, 7);
    REG(draw_rectangle, 5);
    REG2(draw_rectangle_colour, draw_rectangle_color, draw_rectangle_colour, 9);
    REG(draw_roundrect, 5);
    REG(draw_roundrect_ext, 7);
    REG2(draw_roundrect_colour, draw_roundrect_color, draw_roundrect_colour, 7);
    REG2(draw_roundrect_colour_ext, draw_roundrect_color_ext, draw_roundrect_colour_ext, 9);
    REG(draw_triangle, 7);
    REG2(draw_triangle_colour, draw_triangle_color, draw_triangle_colour, 10);
    REG(draw_circle, 4);
    REG2(draw_circle_colour, draw_circle_color, draw_circle_colour, 6);
    REG(draw_ellipse, 5);
    REG2(draw_ellipse_colour, draw_ellipse_color, draw_ellipse_colour, 7);
    REG(draw_arrow, 5);
    REG(draw_button, 5);
    REG(draw_healthbar, 11);
    REG(draw_set_circle_precision, 1);
    REG(draw_primitive_begin, 1);
    REG(draw_primitive_begin_texture, 2);
    REG(draw_primitive_end, 0);
    REG(draw_vertex, 2);
    REG2(draw_vertex_colour, draw_vertex_color, draw_vertex_colour, 4);
    REG(draw_vertex_texture, 4);
    REG2(draw_vertex_texture_colour, draw_vertex_texture_color, draw_vertex_texture_colour, 6);

    REG(sprite_get_texture, 2);
    REG(background_get_texture, 1);
    REG(sprite_get_uvs, 2);
    REG(background_get_uvs, 2);
    REG(texture_get_uvs, 1);
    REG(texture_exists, 1);
    REG(texture_get_width, 1);
    REG(texture_get_height, 1);
    REG(texture_preload, 1);
    REG(texture_set_priority, 2);
    REG(texture_set_interpolation, 1);
    REG(texture_set_interpolation_ext, 2);
    REG(texture_set_repeat, 1);
    REG(texture_set_repeat_ext, 2);
    REG(texture_set_blending, 1);
    REG(texture_global_scale, 1);

    REG(draw_sprite, 4);
    REG(draw_sprite_ext, 9);
    REG(draw_sprite_stretched, 6);
    REG(draw_sprite_stretched_ext, 8);
    REG(draw_sprite_part, 8);
    REG(draw_sprite_part_ext, 12);
    REG(draw_sprite_general, 16);
    REG(draw_sprite_tiled, 4);
    REG(draw_sprite_tiled_ext, 8);
    REG(draw_sprite_pos, 11);
    REG(draw_self, 0);
    REG(collision_shape, 9);
    REG(draw_shape, 12);
    REG(draw_shape_string, 11);
    REG(draw_background, 3);
    REG(draw_background_ext, 8);
    REG(draw_background_stretched, 5);
    REG(draw_background_stretched_ext, 7);
    REG(draw_background_part, 7);
    REG(draw_background_part_ext, 11);
    REG(draw_background_general, 15);
    REG(draw_background_tiled, 3);
    REG(draw_background_tiled_ext, 7);

    REG(surface_create, 2);
    REG(surface_create_special, 3);
    REG(surface_create_ext, 3);
    REG(surface_resize, 3);
    REG(surface_free, 1);
    REG(surface_exists, 1);
    REG(surface_get_width, 1);
    REG(surface_get_height, 1);
    REG(surface_get_texture, 1);
    REG(surface_set_target, 1);
    REG(surface_set_target_ext, 2);
    REG(surface_reset_target, 0);
    REG(draw_surface, 3);
    REG(draw_surface_ext, 8);
    REG(draw_surface_stretched, 5);
    REG(draw_surface_stretched_ext, 7);
    REG(draw_surface_part, 7);
    REG(draw_surface_part_ext, 11);
    REG(draw_surface_general, 15);
    REG(draw_surface_tiled, 3);
    REG(draw_surface_tiled_ext, 7);
    REG(surface_save, 2);
    REG(surface_save_part, 6);
    REG(surface_getpixel, 3);
    REG(surface_getpixel_ext, 3);
    Code_Function_SetLean("surface_getpixel_ext", F_surface_getpixel_ext, Lean_surface_getpixel_ext);
    REG(surface_copy, 4);
    REG(surface_copy_part, 8);
    REG(ds_grid_to_surface, 3);
    REG(ds_grid_from_surface, 3);
    REG(ds_grid_from_sprite, 4);
    REG(shader_enable_corner_id, 1);
#undef REG
#undef REG2
    InitFunctions_Display();
    InitFunctions_Tiles();
}
