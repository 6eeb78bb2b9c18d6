// CSprite's vector frames: loading from a record or a stand-alone file, drawing, tiling, shapes and masks.
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Vector.h"
#include <algorithm>
#include <cmath>

using vector_sprite::Trunc;

// Parses into a fresh Data object first, so damaged input returns before the sprite's present
// vector data is touched. Stored masks set the sprite's size; without them the size comes from the
// right and bottom bounds, at least 1. A sprite with vectorFromDataFile set keeps its own precise
// flag, and unless that flag is on, its box and origin as well.
bool CSprite::LoadVectorData(const uint8_t* bytes, size_t size, int xorig, int yorig, std::string* error) {
    auto data = std::make_shared<vector_sprite::Data>();
    if (!vector_sprite::Parse(bytes, size, data.get(), error)) return false;
    FreeVectorData();
    vectorData = data;
    const vector_sprite::Data& d = *data;
    bool fromFile = vectorFromDataFile;
    if (!d.masks.empty()) {
        width = d.maskWidth;
        height = d.maskHeight;
        if (!fromFile) precise = true;
    } else {
        width = std::max(1, Trunc(d.bounds[1]));
        height = std::max(1, Trunc(d.bounds[3]));
        if (!fromFile) precise = false;
    }
    BuildVectorMasks();
    if (!fromFile || precise) {
        if (!fromFile) {
            bboxMode = 0;
            preload = true;
        }
        bboxLeft = Trunc(d.bounds[0]);
        bboxRight = Trunc(d.bounds[1]);
        bboxTop = Trunc(d.bounds[2]);
        bboxBottom = Trunc(d.bounds[3]);
        xOrigin = xorig;
        yOrigin = yorig;
    }
    frameCount = (int32_t)d.frames.size();
    transparent = true;
    // The cull radius is the distance from the origin to the farthest box corner: origin 0,0 with
    // a box of 0..30 by 0..40 gives 50.
    float most = 0;
    for (int x : {bboxLeft, bboxRight})
        for (int y : {bboxTop, bboxBottom}) {
            float dx = (float)x - (float)xOrigin, dy = (float)y - (float)yOrigin;
            most = std::max(most, std::sqrt(dx * dx + dy * dy));
        }
    cullRadius = Trunc(most);
    // Without a device no textures are made here; DrawVector and DrawShape ask for them before
    // they draw.
    if (g_GR.device) vector_sprite::MakeTextures(data.get());
    return true;
}

bool CSprite::LoadVectorFile(const char* path, int xorig, int yorig) {
    size_t size = 0;
    uint8_t* bytes = LoadSave_ReadWholeFile(path, &size);
    if (!bytes) return false;
    // Name and index are carried across Clear, so the sprite keeps its place in the table. A file
    // that then fails to parse leaves the sprite cleared, with kind not set to vector.
    const char* keep = name;
    int32_t keepIndex = index;
    Clear();
    name = keep;
    index = keepIndex;
    std::string error;
    bool ok = LoadVectorData(bytes, size, xorig, yorig, &error);
    MEM_FREE(bytes);
    if (!ok) {
        GR_ConsoleOutput("Vector sprite file %s is damaged: %s\n", path, error.c_str());
        return false;
    }
    kind = SPRITE_KIND_VECTOR;
    return true;
}

void CSprite::FreeVectorData() {
    // The textures are released explicitly because reset only drops this sprite's reference: an
    // open clip layer may still hold the data.
    if (vectorData) vector_sprite::FreeTextures(vectorData.get());
    vectorData.reset();
}

void CSprite::BuildVectorMasks() {
    FreeMasks();
    if (!precise || !vectorData || vectorData->masks.empty()) return;
    for (const std::vector<uint8_t>& runs : vectorData->masks)
        masks.push_back(vector_sprite::DecodeMask(runs, width, height));
    maskPerFrame = (int32_t)masks.size() == frameCount;
    masksExpanded = true;
}

void CSprite::DrawVector(int frame, float xorig, float yorig, float x, float y, float xs, float ys, float angle,
                         int colour, float alpha) {
    if (!vectorData) return;
    vector_sprite::MakeTextures(vectorData.get());
    vector_sprite::DrawFrame(*vectorData, frame, xorig, yorig, x, y, xs, ys, angle, colour, alpha);
}

void CSprite::DrawVectorTiled(int frame, float x, float y, float xs, float ys, bool tileH, bool tileV, float rl,
                              float rt, float rw, float rh, int colour, float alpha) {
    if (xs == 0 || ys == 0 || !vectorData) return;
    float w = std::fabs(xs) * width, h = std::fabs(ys) * height;
    // Distance from a copy's left or top edge to its drawing position. A negative scale mirrors
    // the image to the other side of the origin, hence the extra w or h.
    float ox = xOrigin * xs + (xs < 0 ? w : 0), oy = yOrigin * ys + (ys < 0 ? h : 0);
    float rx = tileH ? rl : 0, ry = tileV ? rt : 0;
    float left = WrapFloat(x - rx - ox, w), top = WrapFloat(y - ry - oy, h);
    // Starts at or before the region's edge. On a tiled axis with w 64, x 100 and no offsets, 100
    // wraps to 36 and becomes -28; a region 320 wide then takes 5 + 1 copies, reaching 356.
    if (left > 0) left -= w;
    if (top > 0) top -= h;
    // Bounded so that a tiny scale cannot ask for millions of copies.
    double cols = tileH ? std::ceil(rw / w) + 1 : 1, rows = tileV ? std::ceil(rh / h) + 1 : 1;
    // Written as negated comparisons so that NaN counts are refused too.
    if (!(cols >= 1) || !(rows >= 1) || cols * rows > 1e6) return;
    for (int r = 0; r < (int)rows; r++)
        for (int c = 0; c < (int)cols; c++)
            DrawVector(frame, (float)xOrigin, (float)yOrigin, ox + rx + left + c * w, oy + ry + top + r * h, xs, ys, 0,
                       colour, alpha);
}

bool CSprite::CollideShape(int shapeId, float x, float y, float angle, float xs, float ys, float px, float py) const {
    return vectorData && vector_sprite::CollideShape(*vectorData, shapeId, x, y, angle, xs, ys, px, py);
}

void CSprite::DrawShape(int shapeId, int depth, int clipDepth, float x, float y, float xs, float ys, float angle,
                        int colour, int colour2, float alpha) {
    if (vectorData) vector_sprite::MakeTextures(vectorData.get());
    // Passes the shared pointer itself, not a plain reference, so a clip layer can keep the data
    // alive.
    vector_sprite::DrawShape(vectorData, shapeId, depth, clipDepth, x, y, xs, ys, angle, colour, colour2, alpha);
}
