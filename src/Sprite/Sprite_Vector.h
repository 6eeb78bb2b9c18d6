// Vector sprites: frames held as shapes triangulated ahead of time (solid, gradient and bitmap fills and lines),
// placed per frame by a display list with colour transforms and clip layers, with optional anti-aliasing fringes.
// The data is read whole and checked (every count against the bytes left, every triangle and fringe index against
// its vertices) before anything is kept; drawing only transforms vertices and fills batches.
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TexturePageEntry;

namespace vector_sprite {

enum { ITEM_SHAPE = 1, ITEM_BITMAP = 2 };
enum { FILL_SOLID = 1, FILL_GRADIENT = 2, FILL_BITMAP = 3 };
enum { GRADIENT_LINEAR = 0, GRADIENT_RADIAL = 1 };

// A 2D affine map: x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    void Apply(float x, float y, float* ox, float* oy) const {
        *ox = a * x + c * y + tx;
        *oy = b * x + d * y + ty;
    }
    // First this map, then `then`.
    Affine Then(const Affine& then) const;
};

struct GradientStop {
    int32_t ratio; // 0..255
    uint32_t colour; // ARGB
};

struct FillStyle {
    int32_t type = 0; // 0 empty, FILL_*
    uint32_t colour = 0; // solid, ARGB
    int32_t gradientKind = 0;
    int32_t pageEntry = -1; // gradients: a page entry of the record; -1 none
    Affine matrix;          // gradients: shape to gradient square; bitmaps: shape to bitmap pixels
    std::vector<GradientStop> stops;
    int32_t texture = -1; // gradients: the baked ramp
    int32_t bitmapKind = 0, bitmapId = 0;
    int32_t bitmapItem = -1; // the first earlier bitmap item with that id, -1 none
};

struct SubShape {
    int32_t fill = -1, line = -1;
    std::vector<float> fillVerts, lineVerts;                 // x, y pairs
    std::vector<uint16_t> fillTris, lineTris;                // 3 indices each
    std::vector<uint16_t> fillFringe, lineFringe;            // 2 indices each
    std::vector<float> fillFringeOffsets, lineFringeOffsets; // x, y per vertex
};

struct StyleGroup {
    std::vector<FillStyle> fills;
    std::vector<uint32_t> lineColours; // ARGB
    std::vector<SubShape> subshapes;
};

struct Item {
    int32_t type = 0, id = 0;
    float bounds[4] = {0, 0, 0, 0};
    std::vector<StyleGroup> groups; // shapes
    // Bitmaps: the format, size and the image blocks (V < 8), or the page entry (V >= 8); the texture once made.
    int32_t format = -1, width = 0, height = 0, pageEntry = -1;
    std::vector<uint8_t> blockA, blockB, blockE;
    int32_t texture = -1;
};

struct DisplayEntry {
    bool draws = false;
    int32_t item = 0, depth = 0, clipDepth = 0;
    int32_t mul[4] = {256, 256, 256, 256}; // blue, green, red, alpha
    int32_t add[4] = {0, 0, 0, 0};         // blue, green, red, alpha
    Affine matrix;
};

struct Frame {
    float bounds[4] = {0, 0, 0, 0}; // left, right, top, bottom in pixels
    std::vector<DisplayEntry> entries;
};

// The whole vector data of a sprite.
struct Data {
    uint32_t version = 4;
    std::vector<uint8_t> jpegTables;
    std::vector<Item> items;
    float bounds[4] = {0, 0, 0, 0}; // left, right, top, bottom in pixels
    std::vector<Frame> frames;
    int32_t maskWidth = 0, maskHeight = 0;
    std::vector<std::vector<uint8_t>> masks; // run-length masks as stored
    std::vector<TexturePageEntry*> pageEntries; // the record's page entries (V >= 8)
    bool texturesMade = false;
};

// Largest mask side and area accepted.
constexpr int32_t kMaxMaskSide = 16384;
constexpr int64_t kMaxMaskArea = 1 << 26;
// Largest bitmap side decoded from the data.
constexpr int32_t kMaxBitmapSide = 8192;

// A float truncated toward zero into the int32 range (NaN gives 0).
inline int32_t Trunc(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return (int32_t)v;
}

// Reads vector data. False with the reason in *error for damaged data; *out is left empty then.
bool Parse(const uint8_t* data, size_t size, Data* out, std::string* error);
// The ramp colour at ratio r (clamped to 0..255) of a gradient's stops; 0 without stops.
uint32_t RampColour(const std::vector<GradientStop>& stops, int32_t r);
// The texels of a gradient's texture: 256 x 1 (linear) or 64 x 64 (radial) ARGB words; empty for other kinds.
std::vector<uint32_t> BakeGradient(const FillStyle& fill, int32_t* width, int32_t* height);
// A run-length mask decoded into width x height bytes (1 solid); runs stop at the end of the mask.
std::vector<uint8_t> DecodeMask(const std::vector<uint8_t>& runs, int32_t width, int32_t height);
// ARGB pixels of a bitmap item decoded from its blocks; false when the format has no image or it does not decode.
bool DecodeBitmap(const Data& data, const Item& item, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height);

// Textures for the gradients and the bitmaps of the data (once, and only with a graphics device), and their
// release (they are made again at the next draw).
void MakeTextures(Data* data);
void FreeTextures(Data* data);

// Draws one frame (wrapped modulo the frame count). Angles in degrees; colour 0xBBGGRR.
void DrawFrame(const Data& data, int frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
               float angle, int colour, float alpha);
// Is the point inside the filled triangles of the shape with that id, placed at (x, y)?
bool CollideShape(const Data& data, int shapeId, float x, float y, float angle, float xscale, float yscale, float px,
                  float py);
// The script-driven display list: id -1 saves the stencil states, -2 closes every clip layer and restores them;
// any other id draws that shape (a clip layer when clipDepth >= 1).
void DrawShape(const std::shared_ptr<const Data>& data, int shapeId, int depth, int clipDepth, float x, float y,
               float xscale, float yscale, float angle, int colour, int colour2, float alpha);
// Forgets the draw_shape clip stack (room end, tests).
void ResetShapeStack();
int ShapeStackDepth();

// The anti-aliasing switch and level of vector drawing.
void SetAntialias(bool on);
bool GetAntialias();
void SetAntialiasLevel(float level);
float GetAntialiasLevel();

} // namespace vector_sprite
