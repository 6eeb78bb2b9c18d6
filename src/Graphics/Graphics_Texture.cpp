// Every textured quad draw (of a texture id or a texture-page entry), the embedded-image table, and the readers
// of the data file's texture pages and texture-page entries. The texture table is the device's
// (Graphics_API/Graphics_TextureTable.cpp).
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Base/Base_Common.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Platform/MemoryManager.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

// While true, GR_CornerId overwrites bits 0 and 16 of a vertex colour with the corner's number;
// while false, colours pass through untouched.
bool g_CornerIds = false;

namespace {
// Names and entries in this table point into the data file's memory, which therefore has to
// outlive the table.
std::vector<EmbeddedImage> s_embedded;
GR_CameraIs3DFn s_cameraIs3D = nullptr;
} // namespace

void GR_SetCameraIs3D(GR_CameraIs3DFn fn) { s_cameraIs3D = fn; }
// Needs the layer format, a registered callback and that callback's yes; with no callback set the
// answer is false.
bool GR_CameraIs3D() { return g_GR_LayerFormat && s_cameraIs3D && s_cameraIs3D(); }

// ---- textures of working bitmaps ----

int GR_Texture_CreateFromBitmap32(const CBitmap32* b) {
    // The -1 stands for no texture, and is returned before the pixel pointer is used.
    if (!b || !b->IsValid() || !b->Pixels()) return -1;
    int w = b->GetWidth(), h = b->GetHeight();
    return GR_Texture_CreateFromData(w, h, (const uint8_t*)b->Pixels(), (size_t)w * h * 4);
}

// ---- drawing ----

uint32_t GR_CornerId(uint32_t c, int corner) {
    if (!g_CornerIds) return c;
    c &= ~0x00010001u;
    if (corner == 1) c |= 1u;
    else if (corner == 2) c |= 0x10000u;
    else if (corner == 3) c |= 0x10001u;
    return c;
}

namespace {
inline uint32_t CornerId(uint32_t c, int corner) { return GR_CornerId(c, corner); }

uint32_t WhiteWithDrawAlpha() { return GR_Draw_GetAlphaByte() << 24 | 0xFFFFFFu; }

// alpha x 255 clamped to 0..255 and rounded (a NaN counts as 0).
uint32_t RoundedAlphaByte(float alpha) {
    float a = alpha * 255.0f;
    // Written as a negated test because any comparison with NaN is false, which sends NaN here
    // along with zero and negatives. An alpha of 0.5 goes on to 127.5 and rounds to 128.
    if (!(a > 0.0f)) return 0;
    return a >= 255.0f ? 255u : (uint32_t)std::lround(a);
}

uint32_t RoundedAlphaColour(int colour, float alpha) { return Colour_ToARGB((uint32_t)colour, RoundedAlphaByte(alpha)); }

// Corner positions TL, TR, BR, BL of the box (left, top)-(right, bottom) around the anchor, rotated by angle.
void Corners(float x, float y, float l, float t, float r, float b, float angle, float threshold, float out[8]) {
    const float dx[4] = {l, r, r, l}, dy[4] = {t, t, b, b};
    // Below the threshold the sine and cosine are skipped, so unrotated quads keep the exact sums
    // of anchor and offset.
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; i++) {
            out[i * 2] = x + dx[i];
            out[i * 2 + 1] = y + dy[i];
        }
        return;
    }
    float c = std::cos(angle), s = std::sin(angle);
    // With y growing downwards, a positive angle turns counter-clockwise on screen: at 90 degrees
    // the offset (1, 0) ends up one pixel above the anchor.
    for (int i = 0; i < 4; i++) {
        out[i * 2] = x + dx[i] * c + dy[i] * s;
        out[i * 2 + 1] = y - dx[i] * s + dy[i] * c;
    }
}

// Expects p and c in the order top-left, top-right, bottom-right, bottom-left, since the array
// index doubles as the corner number. Callers pass ids as false to keep their colours exact.
void Quad(TextureObject* t, const float p[8], float u0, float v0, float u1, float v1, const uint32_t c[4], bool ids) {
    uint32_t cc[4];
    for (int i = 0; i < 4; i++) cc[i] = ids ? CornerId(c[i], i) : c[i];
    GR_Texture_WriteQuad(t, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], u0, v0, u1, v1, cc[0], cc[1], cc[2], cc[3]);
}

struct TPEInfo {
    TextureTableEntry* entry;
    TextureObject* object;
};
// Turns a page entry into its texture through the id in e->texture, which LoadGame_TXTR has to
// have changed from a page number first. On false, out is left unset and the callers stop before
// reserving vertices.
bool Resolve(TexturePageEntry* e, TPEInfo* out) {
    if (!e) return false;
    TextureTableEntry* te = GR_Texture_GetEntry(e->texture);
    if (!te) return false;
    out->entry = te;
    out->object = te->object;
    return true;
}
} // namespace

void GR_Texture_WriteQuad(TextureObject* t, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                          float u1, float v1, float u2, float v2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
    // Six vertices of 24 bytes: three position floats, a 4-byte colour and two texture floats. The
    // stride has to match VertexPosColourTex.
    VertexPosColourTex* v = (VertexPosColourTex*)GR_Batch_Reserve(4, t, 24, 6);
    float z = GR_Draw_GetDepth();
    v[0] = {x1, y1, z, c1, u1, v1};
    v[1] = {x2, y2, z, c2, u2, v1};
    v[2] = {x3, y3, z, c3, u2, v2};
    // The two triangles are 1-2-3 and 3-4-1, sharing the diagonal from the first to the third
    // corner.
    v[3] = v[2];
    v[4] = {x4, y4, z, c4, u1, v2};
    v[5] = v[0];
}

bool GR_Texture_Draw(int id, float x, float y) {
    TextureTableEntry* e = GR_Texture_GetEntry(id);
    if (!e) return false;
    float w = e->width, h = e->height;
    float p[8] = {x, y, x + w, y, x + w, y + h, x, y + h};
    uint32_t c = WhiteWithDrawAlpha(), cs[4] = {c, c, c, c};
    // Size times texel size gives the far texture coordinate: a 48-pixel-wide image with a texel
    // width of 1/64 ends at u = 0.75, so padding beyond it is not sampled.
    Quad(e->object, p, 0, 0, w * e->texelWidth, h * e->texelHeight, cs, true);
    return true;
}

bool GR_Texture_DrawExt(int id, float xo, float yo, float x, float y, float xs, float ys, float angle, int colour, float alpha) {
    TextureTableEntry* e = GR_Texture_GetEntry(id);
    if (!e) return false;
    // An entry with no size is given 8 x 8, and 8 x 0.125 = 1 makes the quad span the whole
    // texture. The values are written to the table entry itself, so later draws see them too.
    if (e->width == 0 || e->height == 0) {
        e->width = e->height = 8;
        e->texelWidth = e->texelHeight = 0.125f;
    }
    // The origin is scaled with the image: xo 16, xs 2 and width 64 give l = -32 and r = 96 around
    // the anchor. A negative scale swaps the sides and so mirrors the image.
    float l = -xo * xs, t = -yo * ys, r = e->width * xs + l, b = e->height * ys + t;
    float p[8];
    Corners(x, y, l, t, r, b, angle, 0.001f, p);
    uint32_t c = GR_Colour_WithAlpha(colour, alpha), cs[4] = {c, c, c, c};
    Quad(e->object, p, 0, 0, e->width * e->texelWidth, e->height * e->texelHeight, cs, false);
    return true;
}

bool GR_Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xs, float ys,
                         float angle, int colour, float alpha) {
    TextureTableEntry* e = GR_Texture_GetEntry(id);
    if (!e) return false;
    float p[8];
    // The part's own top-left corner sits on the anchor and is the pivot. The rectangle is not
    // clipped to the texture, so one reaching past the edge samples coordinates beyond it.
    Corners(x, y, 0, 0, width * xs, height * ys, angle, 0.001f, p);
    uint32_t c = GR_Colour_WithAlpha(colour, alpha), cs[4] = {c, c, c, c};
    Quad(e->object, p, left * e->texelWidth, top * e->texelHeight, (left + width) * e->texelWidth, (top + height) * e->texelHeight,
         cs, false);
    return true;
}

bool GR_Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xs, float ys,
                            float angle, int c1, int c2, int c3, int c4, float alpha) {
    TextureTableEntry* e = GR_Texture_GetEntry(id);
    if (!e) return false;
    float p[8];
    // The threshold is a tenth of the one in the plain draws, so smaller rotations still take
    // effect here.
    Corners(x, y, 0, 0, width * xs, height * ys, angle, 0.0001f, p);
    uint32_t a = Colour_FloatToByte(alpha);
    // One alpha serves all four corners; only the colours differ.
    uint32_t cs[4] = {Colour_ToARGB((uint32_t)c1, a), Colour_ToARGB((uint32_t)c2, a), Colour_ToARGB((uint32_t)c3, a),
                      Colour_ToARGB((uint32_t)c4, a)};
    Quad(e->object, p, left * e->texelWidth, top * e->texelHeight, (left + width) * e->texelWidth, (top + height) * e->texelHeight,
         cs, false);
    return true;
}

// Tiled draws stop after this many tiles: a scale or region far beyond any target cannot stall the frame.
constexpr int64_t kMaxTiles = (int64_t)1 << 20;

// Finds where the first tile goes. With pos 70, step 64 and region 0, fmod leaves 6, which moves
// back to -58 so the tile covers the region's start. An axis that is not tiled keeps the rounded
// position.
static float TileStart(float pos, float step, bool tiled, float region) {
    float col = std::round(pos);
    if (!tiled) return col;
    col = std::fmod(col, step);
    if (col > 0) col -= step;
    // Advanced by whole steps while the region starts beyond the next tile; far regions in one move.
    if (region > col + step) {
        // One step fewer than computed, so that rounding cannot jump past the region; the loop
        // below does the rest. From -58 with region 1000 and step 64, k is 15 and col becomes 902,
        // then the loop moves it to 966.
        float k = std::floor((region - col) / step) - 1;
        if (k > 0) col += k * step;
    }
    while (region > col + step && col + step != col) col += step;
    return col;
}

bool GR_Texture_DrawTiled(int id, float xo, float yo, float x, float y, float xs, float ys, bool tileH, bool tileV, float rx,
                          float ry, float rw, float rh, int colour, float alpha) {
    TextureTableEntry* e = GR_Texture_GetEntry(id);
    if (!e) return false;
    int tw = Int32Saturated((double)e->width * xs), th = Int32Saturated((double)e->height * ys);
    // The loops advance by these steps, so a zero or negative one could never reach the region's
    // end. Negative scales are therefore refused here rather than mirrored.
    if (tw <= 0 || th <= 0) return false;
    uint32_t c = RoundedAlphaColour(colour, alpha);
    float U = e->width * e->texelWidth, V = e->height * e->texelHeight, z = GR_Draw_GetDepth();
    // Counted across both loops, so the limit holds for the whole draw and not for each column.
    int64_t tiles = 0;
    for (float col = TileStart(x, (float)tw, tileH, rx); rx + rw > col && tiles < kMaxTiles; col += tw) {
        for (float row = TileStart(y, (float)th, tileV, ry); ry + rh > row && tiles < kMaxTiles; row += th) {
            tiles++;
            // Steps are whole pixels, but each quad keeps its fractional scaled size. The origin
            // shifts every tile alike and plays no part in choosing the first one.
            float l = col - xo * xs, t = row - yo * ys, r = l + e->width * xs, b = t + e->height * ys;
            // The tile's fan (top-left, top-right, bottom-right, bottom-left) as its two triangles, so that the
            // tiles of one draw share a batch.
            VertexPosColourTex* v = (VertexPosColourTex*)GR_Batch_AllocVertices(4, e->object, 24, 6);
            v[0] = {l, t, z, c, 0, 0};
            v[1] = {r, t, z, c, U, 0};
            v[2] = {r, b, z, c, U, V};
            v[3] = v[0];
            v[4] = v[2];
            v[5] = {l, b, z, c, 0, V};
            // Ends after one tile on an axis that is not tiled, and also when the step is lost to
            // float precision: at 16777216 adding 1 changes nothing, and the loop would stay in
            // place.
            if (!tileV || row + th == row) break;
        }
        if (!tileH || col + tw == col) break;
    }
    return true;
}

bool GR_Texture_DrawTPE(TexturePageEntry* e, float x, float y) {
    TPEInfo I;
    if (!Resolve(e, &I)) return false;
    // The entry itself is changed, so a zero crop size stays 1 for later draws.
    if (e->cropWidth == 0) e->cropWidth = 1;
    if (e->cropHeight == 0) e->cropHeight = 1;
    // The offsets place the trimmed image inside its frame, so x and y name the frame's top-left
    // corner and not the first visible pixel.
    float l = x + e->xOffset, t = y + e->yOffset;
    float p[8] = {l, t, l + e->cropWidth, t, l + e->cropWidth, t + e->cropHeight, l, t + e->cropHeight};
    uint32_t c = GR_Colour_WithAlpha(0xFFFFFF, GR_Draw_GetAlpha()), cs[4] = {c, c, c, c};
    // The quad has the crop size but samples width x height on the page: an image stored 32 wide
    // with a crop width of 64 is drawn at twice its stored size.
    Quad(I.object, p, e->x * I.entry->texelWidth, e->y * I.entry->texelHeight, (e->x + e->width) * I.entry->texelWidth,
         (e->y + e->height) * I.entry->texelHeight, cs, true);
    return true;
}

bool GR_Texture_DrawTPEPos(TexturePageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           int colour, float alpha) {
    TPEInfo I;
    if (!Resolve(e, &I)) return false;
    // The caller's corners are used as they are, so offsets and crop size have no effect; they
    // must come in the order top-left, top-right, bottom-right, bottom-left.
    float p[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    uint32_t c = GR_Colour_WithAlpha(colour, alpha), cs[4] = {c, c, c, c};
    Quad(I.object, p, e->x * I.entry->texelWidth, e->y * I.entry->texelHeight, (e->x + e->width) * I.entry->texelWidth,
         (e->y + e->height) * I.entry->texelHeight, cs, true);
    return true;
}

bool GR_Texture_DrawTPEExt(TexturePageEntry* e, float xo, float yo, float x, float y, float xs, float ys, float angle,
                           int colour, float alpha) {
    TPEInfo I;
    if (!Resolve(e, &I)) return false;
    if (e->cropWidth == 0) e->cropWidth = 1;
    if (e->cropHeight == 0) e->cropHeight = 1;
    // Offset and origin are both in frame pixels and are scaled together: xOffset 10, xo 32, xs 2
    // and cropWidth 20 give l = -44 and r = -4.
    float l = (e->xOffset - xo) * xs, t = (e->yOffset - yo) * ys, r = l + e->cropWidth * xs, b = t + e->cropHeight * ys;
    float p[8];
    Corners(x, y, l, t, r, b, angle, 0.001f, p);
    uint32_t c = GR_Colour_WithAlpha(colour, alpha), cs[4] = {c, c, c, c};
    Quad(I.object, p, e->x * I.entry->texelWidth, e->y * I.entry->texelHeight, (e->x + e->width) * I.entry->texelWidth,
         (e->y + e->height) * I.entry->texelHeight, cs, true);
    return true;
}

namespace {
// The part of a trimmed page entry a part or general draw shows: the frame rectangle (left, top, width, height)
// cut to the trimmed image, the anchor moved to keep what remains where it would have been, and the page
// rectangle it samples (never beyond the entry's own image).
struct PartQuad {
    float x, y, width, height; // anchor and drawn size in frame pixels
    // Texture coordinates of the top-left and bottom-right corners, already multiplied by the
    // texel size.
    float u0, v0, u1, v1;
};
// Works on one axis at a time: first negative sizes are turned round, then the near edge is cut,
// then the far edge. False means that nothing of the rectangle meets the trimmed image, and out is
// then not written.
bool CutPart(const TexturePageEntry* e, const TextureTableEntry* te, float left, float top, float width, float height,
             float x, float y, float xs, float ys, float angle, PartQuad* out) {
    float s = std::sin(angle), c = std::cos(angle);
    // A negative width or height names the rectangle from its far edge: the same frame pixels as the positive
    // rectangle ending at left (top), drawn ending at the anchor, as an untrimmed texture draws them.
    if (width < 0) {
        // Left 30 with width -10 becomes left 20 with width 10, and unrotated at scale 1 the
        // anchor moves 10 to the left. The sign flips last because the moves need the negative
        // width.
        left += width;
        x += width * xs * c;
        y -= width * xs * s;
        width = -width;
    }
    if (height < 0) {
        top += height;
        x += height * ys * s;
        y += height * ys * c;
        height = -height;
    }
    // The first column and row to show, counted inside the trimmed image rather than the frame.
    float startCol, startRow;
    if (e->xOffset > left) {
        // With xOffset 8, left 0 and width 20, the 8 empty columns go: width becomes 12 and,
        // unrotated at scale 1, the anchor moves right by 8. The truncation keeps the move to
        // whole pixels.
        float cut = e->xOffset - left;
        width -= cut;
        x += std::trunc(cut * c * xs);
        y -= std::trunc(cut * s * ys);
        startCol = 0;
    } else {
        startCol = left - e->xOffset;
    }
    if (e->yOffset > top) {
        float cut = e->yOffset - top;
        height -= cut;
        x += std::trunc(cut * s * xs);
        y += std::trunc(cut * c * ys);
        startRow = 0;
    } else {
        startRow = top - e->yOffset;
    }
    // The far edge needs no anchor move, since the anchor belongs to the near corner.
    if (startCol + width > e->cropWidth) width = e->cropWidth - startCol;
    if (startRow + height > e->cropHeight) height = e->cropHeight - startRow;
    // The cuts can push a size to zero or below when the rectangle lies wholly in the trimmed
    // margin; the negated form also catches NaN.
    if (!(width > 0 && height > 0)) return false;
    // Stored pixels per frame pixel: a width of 32 with a crop width of 64 gives 0.5, so frame
    // column 10 of the image samples page column 5.
    float rx = e->cropWidth ? (float)e->width / e->cropWidth : 1.0f, ry = e->cropHeight ? (float)e->height / e->cropHeight : 1.0f;
    float tw = te->texelWidth, th = te->texelHeight;
    *out = {x, y, width, height, (e->x + rx * startCol) * tw, (e->y + ry * startRow) * th,
            (e->x + rx * startCol + rx * width) * tw, (e->y + ry * startRow + ry * height) * th};
    return true;
}
} // namespace

bool GR_Texture_DrawTPEPart(TexturePageEntry* e, float left, float top, float width, float height, float x, float y, float xs,
                            float ys, float angle, int colour, float alpha) {
    TPEInfo I;
    if (!Resolve(e, &I)) return false;
    PartQuad q;
    // A part that falls entirely in the margin counts as drawn; false is kept for an entry or
    // texture that cannot be resolved.
    if (!CutPart(e, I.entry, left, top, width, height, x, y, xs, ys, angle, &q)) return true;
    float p[8];
    Corners(q.x, q.y, 0, 0, q.width * xs, q.height * ys, angle, 0.001f, p);
    uint32_t col = GR_Colour_WithAlpha(colour, alpha), cs[4] = {col, col, col, col};
    Quad(I.object, p, q.u0, q.v0, q.u1, q.v1, cs, true);
    return true;
}

bool GR_Texture_DrawTPEGeneral(TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                               float xs, float ys, float angle, int c1, int c2, int c3, int c4, float alpha) {
    TPEInfo I;
    if (!Resolve(e, &I)) return false;
    uint32_t a = RoundedAlphaByte(alpha);
    uint32_t cs[4] = {Colour_ToARGB((uint32_t)c1, a), Colour_ToARGB((uint32_t)c2, a), Colour_ToARGB((uint32_t)c3, a),
                      Colour_ToARGB((uint32_t)c4, a)};
    // Corner numbers are put in here because this draw calls GR_Texture_WriteQuad directly and so
    // bypasses Quad.
    for (int i = 0; i < 4; i++) cs[i] = CornerId(cs[i], i);
    PartQuad q;
    if (!CutPart(e, I.entry, left, top, width, height, x, y, xs, ys, angle, &q)) return true;
    float p[8];
    // The four colours go to the corners of what is left after the cut; they are not blended to
    // match the part removed.
    Corners(q.x, q.y, 0, 0, q.width * xs, q.height * ys, angle, 0.0001f, p);
    GR_Texture_WriteQuad(I.object, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], q.u0, q.v0, q.u1, q.v1, cs[0], cs[1],
                         cs[2], cs[3]);
    return true;
}

// The four unnamed region values are ignored: the tiles fill the current view bounds instead.
bool GR_Texture_DrawTPETiled(TexturePageEntry* e, float xo, float yo, float x, float y, float xs, float ys, bool tileH,
                             bool tileV, float, float, float, float, int colour, float alpha) {
    if (xs < 0.0001f || ys < 0.0001f) return false;
    TPEInfo I;
    if (!Resolve(e, &I)) return false;
    // Falls back to a single copy when neither axis tiles or the camera is 3D.
    if (GR_CameraIs3D() || (!tileH && !tileV)) {
        GR_Texture_DrawTPEExt(e, xo, yo, x, y, xs, ys, 0, colour, alpha);
        return true;
    }
    // Has to come before the bounds are read, since it refreshes them.
    GR_Transform_UpdateViewBounds();
    float left = (float)g_Transform.boundsLeft, top = (float)g_Transform.boundsTop;
    float right = (float)g_Transform.boundsRight, bottom = (float)g_Transform.boundsBottom;
    // The step is the full frame and not the trimmed image, so the transparent margins remain as
    // gaps between tiles.
    float sx = e->frameWidth * xs, sy = e->frameHeight * ys;
    if (sx <= 0 || sy <= 0) return false;
    double colsF = 1, rowsF = 1;
    if (tileH) {
        // Keeps the pattern's phase but starts left of the view: left 0, x 100 and sx 64 give 36 -
        // 64 = -28.
        x = left + std::fmod(x - left, sx) - sx;
        // The extra columns make up for starting up to two steps early: a 640-pixel view with
        // 64-pixel tiles gives trunc(10.98 + 2) = 12.
        colsF = std::trunc(((right - left) + sx - 1) / sx + 2);
    }
    if (tileV) {
        y = top + std::fmod(y - top, sy) - sy;
        rowsF = std::trunc(((bottom - top) + sy - 1) / sy + 2);
    }
    if (!(colsF >= 1 && rowsF >= 1)) return true;
    if (colsF * rowsF > (double)kMaxTiles) return false; // steps far finer than a pixel: nothing sensible to draw
    // The checks on the doubles come first: with both counts at least 1 and their product at most
    // 2^20, each one fits an int.
    int cols = (int)colsF, rows = (int)rowsF;
    uint32_t c = GR_Colour_WithAlpha(colour, alpha);
    // This draw numbers its corners from the bottom-left (0), then top-left, top-right and
    // bottom-right, unlike Quad, which starts at the top-left. The vertices below follow the same
    // order.
    uint32_t cBL = CornerId(c, 0), cTL = CornerId(c, 1), cTR = CornerId(c, 2), cBR = CornerId(c, 3);
    float tw = I.entry->texelWidth, th = I.entry->texelHeight;
    float u0 = e->x * tw, v0 = e->y * th, u1 = (e->x + e->width) * tw, v1 = (e->y + e->height) * th;
    float z = GR_Draw_GetDepth();
    int64_t total = (int64_t)cols * rows * 6, done = 0;
    VertexPosColourTex* v = nullptr;
    int64_t room = 0;
    for (int r = 0; r < rows; r++) {
        // Each row is placed by multiplying from the start, so rounding errors do not add up over
        // many tiles.
        float t = y + e->yOffset * ys + r * sy, b = t + e->cropHeight * ys;
        for (int k = 0; k < cols; k++) {
            if (room == 0) {
                int64_t chunk = std::min<int64_t>(total - done, 65536);
                // A reservation must hold whole quads, or a tile would straddle two of them: 65536
                // is cut to 65532, which is 10922 tiles. The total is a multiple of 6, so the last
                // chunk comes out even.
                if (chunk > 6) chunk -= chunk % 6;
                v = (VertexPosColourTex*)GR_Batch_AllocVertices(4, I.object, 24, (int)chunk);
                room = chunk;
            }
            float l = x + e->xOffset * xs + k * sx, rr = l + e->cropWidth * xs;
            v[0] = {l, b, z, cBL, u0, v1};
            v[1] = {l, t, z, cTL, u0, v0};
            v[2] = {rr, t, z, cTR, u1, v0};
            v[3] = v[2];
            v[4] = {rr, b, z, cBR, u1, v1};
            v[5] = v[0];
            v += 6;
            room -= 6;
            done += 6;
        }
    }
    return true;
}

// ---- embedded images and the data-file readers ----

namespace {
// Comparing the remaining bytes, rather than off + 4 with the size, cannot wrap round. The copy
// allows offsets that are not aligned to 4 and takes the bytes in the machine's order.
bool Read32(std::span<uint8_t> f, size_t off, uint32_t* out) {
    if (off > f.size() || f.size() - off < 4) return false;
    std::memcpy(out, f.data() + off, 4);
    return true;
}
bool ChunkOK(std::span<uint8_t> f, size_t off, size_t size, const char* name, std::string* err) {
    // The first test protects the subtraction in the second from going below zero.
    if (off > f.size() || size > f.size() - off) {
        if (err) *err = std::string(name) + " chunk lies outside the data file";
        return false;
    }
    return true;
}
} // namespace

// Builds the new table aside and installs it once every record has passed, so a failed load leaves
// the previous table in use.
bool GR_EmbeddedImages_Load(std::span<uint8_t> f, size_t off, size_t size, std::string* err) {
    if (!ChunkOK(f, off, size, "EMBI", err)) return false;
    uint32_t version, n;
    if (size < 8 || !Read32(f, off, &version) || !Read32(f, off + 4, &n)) {
        if (err) *err = "EMBI chunk is too short";
        return false;
    }
    // Any other version is refused without a message, so err keeps what it held before.
    if (version != 1) return false;
    // Dividing the space avoids overflow in n * 8: a 24-byte chunk has 16 bytes after its header
    // and can hold 2 images.
    if (n > (size - 8) / 8) {
        if (err) *err = "EMBI chunk counts more images than it holds";
        return false;
    }
    std::vector<EmbeddedImage> table;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t nameOff = 0, entryOff = 0;
        Read32(f, off + 8 + i * 8, &nameOff);
        Read32(f, off + 12 + i * 8, &entryOff);
        EmbeddedImage im{nullptr, nullptr};
        // Offsets count from the start of the file, and zero means absent, leaving the pointer
        // null.
        if (nameOff) {
            // The terminating zero must lie inside the file too, because lookups read the name as
            // a C string.
            if (nameOff >= f.size() || !std::memchr(f.data() + nameOff, 0, f.size() - nameOff)) {
                if (err) *err = "EMBI image name lies outside the data file";
                return false;
            }
            im.name = (const char*)f.data() + nameOff;
        }
        if (entryOff) {
            if ((size_t)entryOff + sizeof(TexturePageEntry) > f.size()) {
                if (err) *err = "EMBI texture-page entry lies outside the data file";
                return false;
            }
            im.entry = (TexturePageEntry*)(f.data() + entryOff);
        }
        table.push_back(im);
    }
    s_embedded = std::move(table);
    return true;
}

// Returns the first match in file order; partial accepts the name anywhere inside the stored one.
// The pointer leads into the table, so it holds until the next successful load or clear.
EmbeddedImage* GR_EmbeddedImages_Find(const char* name, bool partial) {
    if (!name) return nullptr;
    for (auto& im : s_embedded) {
        if (!im.name) continue;
        if (partial ? std::strstr(im.name, name) != nullptr : std::strcmp(im.name, name) == 0) return &im;
    }
    return nullptr;
}

int GR_EmbeddedImages_Count() { return (int)s_embedded.size(); }
void GR_EmbeddedImages_Clear() { s_embedded.clear(); }

// The entries are not copied: the list points into the file's bytes, so the file must stay in
// memory and changes to an entry are made there. The list is replaced once all offsets have
// passed.
bool LoadGame_TPAG(std::span<uint8_t> f, size_t off, size_t size, TexturePages* out, std::string* err) {
    if (!ChunkOK(f, off, size, "TPAG", err)) return false;
    uint32_t n;
    if (size < 4 || !Read32(f, off, &n)) {
        if (err) *err = "TPAG chunk is too short";
        return false;
    }
    if (n > (size - 4) / 4) {
        if (err) *err = "TPAG chunk counts more entries than it holds";
        return false;
    }
    std::vector<TexturePageEntry*> entries;
    entries.reserve(n);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t eo = 0;
        Read32(f, off + 4 + (size_t)i * 4, &eo);
        // Offsets count from the start of the file, yet the whole entry has to lie inside this
        // chunk.
        if (eo < off || (size_t)eo + sizeof(TexturePageEntry) > off + size) {
            if (err) *err = "TPAG entry " + std::to_string(i) + " lies outside its chunk";
            return false;
        }
        entries.push_back((TexturePageEntry*)(f.data() + eo));
    }
    out->entries = std::move(entries);
    return true;
}

// Must run after LoadGame_TPAG has filled the entry list, and once per loaded file: the last loop
// replaces each entry's page number with a texture id, which a second run would take for a page
// number.
bool LoadGame_TXTR(std::span<uint8_t> f, size_t off, size_t size, TexturePages* pages, std::string* err) {
    if (!ChunkOK(f, off, size, "TXTR", err)) return false;
    uint32_t n;
    if (size < 4 || !Read32(f, off, &n)) {
        if (err) *err = "TXTR chunk is too short";
        return false;
    }
    if (n > (size - 4) / 4) {
        if (err) *err = "TXTR chunk counts more pages than it holds";
        return false;
    }
    size_t end = off + size;
    // Check every record before creating anything.
    struct Page {
        uint32_t flags, mips, blob;
    };
    std::vector<Page> list;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t ro = 0, w0 = 0, w1 = 0, w2 = 0;
        Read32(f, off + 4 + (size_t)i * 4, &ro);
        if (ro < off || (size_t)ro + 8 > end || !Read32(f, ro, &w0) || !Read32(f, ro + 4, &w1)) {
            if (err) *err = "TXTR page record " + std::to_string(i) + " lies outside its chunk";
            return false;
        }
        // The newer record layout carries a small mip-level count before the image offset.
        Page p{w0, 0, w1};
        // A second word below 64 is read as the mip count: words 1 and 5000 after the flags give
        // mips 1 and the image at 5000, whereas 5000 as the second word gives no mips and the
        // image at 5000.
        if (w1 < 64) {
            if ((size_t)ro + 12 > end || !Read32(f, ro + 8, &w2)) {
                if (err) *err = "TXTR page record " + std::to_string(i) + " lies outside its chunk";
                return false;
            }
            p = Page{w0, w1, w2};
        }
        if (p.blob < off || p.blob >= end) {
            if (err) *err = "TXTR page image " + std::to_string(i) + " lies outside its chunk";
            return false;
        }
        list.push_back(p);
    }
    pages->pageToTexture.clear();
    for (const Page& p : list) {
        // The image may extend at most to the end of the chunk.
        int id = GR_Texture_CreateFromImageData(f.data() + p.blob, end - p.blob, 0, (int)(p.flags & 1));
        // Each page adds one id, whatever the creation returned, so that a page's position in the
        // list stays its page number.
        pages->pageToTexture.push_back(id);
        if (p.mips) {
            TextureObject* o = GR_Texture_GetObject(id);
            // A page that has no texture object is passed over here, and the load goes on.
            if (o) {
                o->levels = (int)p.mips;
                o->flags |= 0x10;
            }
        }
    }
    for (size_t k = 0; k < pages->entries.size(); ++k) {
        TexturePageEntry* e = pages->entries[k];
        int page = e->texture;
        // The page number comes from the file, so it is checked before it indexes the list.
        if (page < 0 || page >= (int)pages->pageToTexture.size()) {
            if (err)
                *err = "TXTR: texture-page entry " + std::to_string(k) + " names texture " + std::to_string(page) +
                       ", but the file holds " + std::to_string(pages->pageToTexture.size());
            return false;
        }
        // With page 2 loaded as texture 7, an entry naming 2 now names 7, which is what Resolve
        // looks up. The field is 16 bits wide, so ids have to fit in it.
        e->texture = (int16_t)pages->pageToTexture[page];
    }
    return true;
}
