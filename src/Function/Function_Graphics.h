// The drawing builtins: draw state, colours and primitives; textures, sprites and backgrounds; surfaces and the
// old-style tiles. Text builtins live beside the text layer.
#pragma once
#include <cstdint>

struct QNValue;
class CInstance;

void InitFunctions_Graphics();
// Forgets what ds_grid_to_surface remembered of the surfaces it wrote (with the grid blocks it kept); done with
// the data structures at shut-down.
void GridPictures_Free();
// The result becomes an array of `count` reals.
void QNValue_SetRealArray(QNValue* result, int count, const double* values);
// In-place pixel helpers of the screen and surface saves (width x height 4-byte pixels, no row padding).
void GR_Pixels_SwapRedBlue(uint32_t* pixels, int width, int height);
void GR_Pixels_SetAlphaOpaque(uint32_t* pixels, int width, int height);

// Twins for compiled code: plain values in, no checks (the caller passes existing resources).
int32_t make_colour_rgb_direct(int32_t r, int32_t g, int32_t b);
void draw_set_blend_mode_direct(int32_t mode);
// surface_set_target's twin: the surface made the target of slot 0; whether it became the target.
bool surface_set_target_direct(int32_t surface);
void draw_sprite_direct(CInstance* self, int32_t sprite, int32_t frame, float x, float y);
void draw_sprite_ext_direct(CInstance* self, int32_t sprite, int32_t frame, float x, float y, float xs, float ys,
                            float angle, int32_t colour, float alpha);
void draw_sprite_part_direct(CInstance* self, int32_t sprite, int32_t frame, float left, float top, float w, float h,
                             float x, float y);
