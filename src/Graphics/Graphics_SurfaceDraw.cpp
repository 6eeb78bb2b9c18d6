// The surface draws: a surface's texture drawn as the texture draws draw it.
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Surface.h"

// An id without a surface draws nothing and reports nothing; of the draws here, the part draw
// alone raises an error for it.
void GR_Surface_Draw(int id, float x, float y) {
    SurfaceRecord* r = GR_Surface_Find(id);
    if (r) GR_Texture_Draw(r->textureId, x, y);
}

// The angle comes in degrees and is passed on in radians (90 becomes about 1.5708). The zero
// origin makes the surface's top-left corner the pivot.
void GR_Surface_DrawExt(int id, float x, float y, float xs, float ys, float angle, int colour, float alpha) {
    SurfaceRecord* r = GR_Surface_Find(id);
    if (r) GR_Texture_DrawExt(r->textureId, 0, 0, x, y, xs, ys, angle * 0.017453292f, colour, alpha);
}

void GR_Surface_DrawStretched(int id, float x, float y, float w, float h, int colour, float alpha) {
    SurfaceRecord* r = GR_Surface_Find(id);
    // Besides refusing empty targets, this keeps the divisions below away from zero.
    if (!r || w <= 0 || h <= 0 || r->width <= 0 || r->height <= 0) return;
    // The wanted size becomes a scale: a 200-pixel-wide surface drawn 50 wide gets 0.25.
    GR_Texture_DrawExt(r->textureId, 0, 0, x, y, w / r->width, h / r->height, 0, colour, alpha);
}

bool GR_Surface_DrawPart(int id, float left, float top, float w, float h, float x, float y, float xs, float ys, int colour,
                         float alpha) {
    SurfaceRecord* r = GR_Surface_Find(id);
    if (!r) {
        GR_ReportError("Trying to use non-existing surface.", false);
        return false;
    }
    // The fixed 0 is the angle, so a part is drawn unrotated.
    return GR_Texture_DrawPart(r->textureId, left, top, w, h, x, y, xs, ys, 0, colour, alpha);
}

// The colours go to the top-left, top-right, bottom-right and bottom-left corners, in that order.
void GR_Surface_DrawGeneral(int id, float left, float top, float w, float h, float x, float y, float xs, float ys, float angle,
                            int c1, int c2, int c3, int c4, float alpha) {
    SurfaceRecord* r = GR_Surface_Find(id);
    if (r) GR_Texture_DrawGeneral(r->textureId, left, top, w, h, x, y, xs, ys, angle * 0.017453292f, c1, c2, c3, c4, alpha);
}

void GR_Surface_DrawTiled(int id, float x, float y, float xs, float ys, bool tileH, bool tileV, float rx, float ry, float rw,
                          float rh, int colour, float alpha) {
    SurfaceRecord* r = GR_Surface_Find(id);
    // The region rx, ry, rw, rh limits which tiles are drawn; tiles crossing its edge are not cut.
    if (r) GR_Texture_DrawTiled(r->textureId, 0, 0, x, y, xs, ys, tileH, tileV, rx, ry, rw, rh, colour, alpha);
}
