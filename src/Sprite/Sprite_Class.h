// CSprite: an animated image resource with its frames, origin, bounding box and collision masks. Frames are drawn
// from texture-page entries (the data file's, shared, or the sprite's own for frames made at run time) or from
// texture-table ids.
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DataView;
struct TexturePageEntry;
class CBitmap32;
class CInstance;
class TBitmap;
namespace vector_sprite {
struct Data;
}
class CSkeletonSprite;

enum { SPRITE_KIND_BITMAP = 0, SPRITE_KIND_VECTOR = 1, SPRITE_KIND_SKELETON = 2 };
enum { BBOX_AUTOMATIC = 0, BBOX_FULL = 1, BBOX_MANUAL = 2 };
enum { MASK_SHAPE_PRECISE = 0, MASK_SHAPE_RECTANGLE = 1, MASK_SHAPE_ELLIPSE = 2, MASK_SHAPE_DIAMOND = 3 };

// Options of a sprite made from an image: frames cut from it, collision, background removal, edge smoothing and
// the origin. plainCopy keeps the image's own alpha (no background removal, no smoothing).
struct SpriteLoadOptions {
    int32_t frames = 1;
    bool precise = false, removeBackground = false, smooth = false, preload = true;
    int32_t xOrigin = 0, yOrigin = 0;
    bool plainCopy = true;
};

struct InstanceBox {
    int32_t left, top, right, bottom;
};

class CSprite {
public:
    int32_t bboxMode = 0;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int32_t frameCount = 0;
    int32_t width = 1, height = 1;
    int32_t xOrigin = 0, yOrigin = 0;
    int32_t cullRadius = 0;
    bool precise = true;
    bool masksExpanded = false;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool maskPerFrame = true;
    bool ownsPageEntries = false;
    int32_t ownedPageEntryCount = 0;
    std::vector<std::vector<uint8_t>> masks; // one byte per pixel, 1 solid
    std::vector<CBitmap32*> bitmaps;          // run-time frame images
    std::vector<int32_t> textures;            // texture-table id per frame, -1 for none
    TexturePageEntry** pageEntries = nullptr; // page entry per frame, or null
    const char* name = nullptr;               // the table's string
    int32_t index = 0;
    int32_t fileMaskCount = 0;
    const uint8_t* fileMasks = nullptr; // 1 bit per pixel, in place in the data file
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    int32_t kind = SPRITE_KIND_BITMAP;
    // Skeleton sprites (kind 2): the skeleton data, owned.
    CSkeletonSprite* skeleton = nullptr;

    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    int32_t MaskCount() const { return (int32_t)masks.size(); }

    // Reads a record of the SPRT chunk at file offset `record`; every offset and size is checked against the file.
    // False (with the reason in *error) for a damaged record.
    bool LoadFromRecord(const DataView& file, uint32_t record, bool layerFormat, const char** error);
    void Clear();
    void CopyFrom(const CSprite* source);
    void FreeTextures();
    void CreateTextures();
    void CreatePageEntries();
    // Textures, page entries, bounding box and masks made again after the frames changed.
    void RebuildFrames();
    // Texture handle of a frame: -1, a texture id, or a page-entry handle.
    int64_t GetTexture(int frame) const;
    // Visible part of a frame made at run time: left, top, right, bottom (all 0 outside the frames).
    void GetFrameBounds(int frame, int32_t out[4]) const;
    void ComputeCullRadius();

    // Frames made at run time: the sprite takes the bitmaps (owned), then makes textures, entries, box and masks.
    void SetFrames(std::vector<CBitmap32*> frames, int xorig, int yorig);
    void AddFrame(CBitmap32* frame);

    // Run-time frames from images, the screen, surfaces and other sprites.
    // Decodes an image file's bytes (JPEG, GIF by their first bytes, else PNG) and cuts the frames; false when
    // nothing decodes (the sprite is then unchanged).
    bool LoadFromImageData(const uint8_t* data, size_t size, const SpriteLoadOptions& options, bool pngNeedsSignature);
    // A mapped path of the save area or the game's folder.
    bool LoadFromFile(const char* mappedPath, const SpriteLoadOptions& options);
    // owned, when given, holds the pixels' own block (from MEM_ALLOC), which the sprite takes instead of a copy
    // when it keeps the pixels as they are (*owned is then null); otherwise it stays the caller's.
    void LoadFromPixels(const uint32_t* pixels, int32_t w, int32_t h, const SpriteLoadOptions& options,
                        uint32_t** owned = nullptr);
    // Decoded pixels (from MEM_ALLOC, the caller's no longer) made the sprite's frames; its name and index stay.
    void LoadFromDecoded(uint32_t* pixels, int32_t w, int32_t h, const SpriteLoadOptions& options);
    void CreateFromBitmap(TBitmap* bitmap, bool precise, bool removeBackground, bool smooth, bool preload, int xorig,
                          int yorig, bool keepAlpha);
    void AddFromBitmap(TBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha);
    // Appends the source's frames (runtime errors when either has no frames of its own).
    void Merge(const CSprite* source);
    void SetAlphaFromSprite(const CSprite* source);
    // A copy of a frame's run-time bitmap as a 32-bit TBitmap (bytes R, G, B, A, for saving); null without one.
    TBitmap* GetFrameBitmap(int frame) const;
    // Gives a sprite drawn from the data file's pages bitmaps, textures and page entries of its own.
    bool CreateBitmapsFromPages();
    bool UsesFilePages() const { return pageEntries && !ownsPageEntries; }

    // Drawing (angles in degrees, colours 0xBBGGRR).
    void Draw(int frame, float x, float y, float xs, float ys, float angle, int colour, float alpha);
    void DrawSimple(int frame, float x, float y);
    void DrawStretched(int frame, float x, float y, float w, float h, int colour, float alpha);
    void DrawPart(int frame, float left, float top, float w, float h, float x, float y, float xs, float ys, int colour,
                  float alpha);
    void DrawGeneral(int frame, float left, float top, float w, float h, float x, float y, float xs, float ys, float angle,
                     int c1, int c2, int c3, int c4, float alpha);
    void DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int colour,
                 float alpha);
    void DrawTiled(int frame, float x, float y, float xs, float ys, int tileH, bool tileV, float rl, float rt, float rw,
                   float rh, int colour, float alpha);

    // Bounding boxes and masks.
    void ComputeBoundingBox();
    void SetBoundingBox(int left, int top, int right, int bottom);
    void SetBoundingBoxMode(int mode);
    void SetPrecise(bool on);
    void ExpandMasks();
    void FreeMasks();
    void BuildMasks();
    void BuildCollisionMask(bool separate, int mode, int left, int top, int right, int bottom, int shape, int tolerance);

    // Precise tests (room pixels, inclusive boxes).
    bool CollidePoint(int frame, const InstanceBox& box, int x, int y, float xs, float ys, float angle, int px, int py);
    bool CollideRectangle(int frame, const InstanceBox& box, int x, int y, float xs, float ys, float angle, int l, int t,
                          int r, int b);
    bool CollideEllipse(int frame, const InstanceBox& box, int x, int y, float xs, float ys, float angle, int l, int t,
                        int r, int b);
    bool CollideLine(int frame, const InstanceBox& box, int x, int y, float xs, float ys, float angle, int x1, int y1,
                     int x2, int y2);
    bool PreciseCollision(int frame, const InstanceBox& box, int x, int y, float xs, float ys, float angle,
                          CSprite* other, int oframe, const InstanceBox& obox, int ox, int oy, float oxs, float oys,
                          float oangle);

    // ---- vector frames (Sprite_ClassVector.cpp) ----
    std::shared_ptr<vector_sprite::Data> vectorData; // shared with draw_shape's open clip layers
    bool vectorFromDataFile = false;
    // Reads vector data with the given origin into the sprite: size, box, masks and frame count from the data.
    // False (the reason in *error, the sprite's vector data unchanged) for damaged data.
    bool LoadVectorData(const uint8_t* data, size_t size, int xorig, int yorig, std::string* error);
    // A stand-alone vector sprite file (a mapped path); sets kind 1. False when unreadable or damaged (a console
    // line says why).
    bool LoadVectorFile(const char* mappedPath, int xorig, int yorig);
    void FreeVectorData();
    void DrawVector(int frame, float xorig, float yorig, float x, float y, float xs, float ys, float angle, int colour,
                    float alpha);
    void DrawVectorTiled(int frame, float x, float y, float xs, float ys, bool tileH, bool tileV, float rl, float rt,
                         float rw, float rh, int colour, float alpha);
    bool CollideShape(int shapeId, float x, float y, float angle, float xs, float ys, float px, float py) const;
    void DrawShape(int shapeId, int depth, int clipDepth, float x, float y, float xs, float ys, float angle, int colour,
                   int colour2, float alpha);
    void DrawShapeString(int shapeId, const char* text, float x, float y, float xs, float ys, float angle, int colour,
                         int colour2, float alpha) {}
    void BuildVectorMasks();
    // Skeleton sprites: the record's skeleton payload at `payload` (false with *error when it does not fit the
    // file), a skeleton from "NAME.json" with "NAME.atlas" (a game file name, each read from the save area else
    // beside the game; false for other names or when no skeleton loads), and the draw of a skeleton frame (true
    // when this is a skeleton sprite).
    bool LoadSkeletonPayload(const DataView& file, uint32_t payload, const char** error);
    bool LoadSkeletonFile(const char* name);
    bool DrawSkeletonFrame(int frame, float x, float y, float xs, float ys, float angle, int colour, float alpha);
    void FreeSkeleton();
    bool CreateSkeletonTextures(); // true for a skeleton sprite (it has no frame textures)

private:
    std::vector<TexturePageEntry*> ownedEntries_;
    std::vector<TexturePageEntry*> fileEntries_;
    int WrapFrame(int frame) const;
    bool Visible(float x, float y, float m, bool skipIn3D) const;
    void DrawFailed() const;
    bool MaskSolid(const uint8_t* mask, int col, int row) const;
    // The mask at a point of the image given in pixels (any number: outside the image, NaN included, is clear).
    bool MaskSolidAt(const uint8_t* mask, float u, float v) const;
    bool PixelRotated(const uint8_t* mask, int px, int py, int x, int y, float xs, float ys, float angle) const;
};

// 0 <= result < b for b > 0; a itself otherwise.
float WrapFloat(float a, float b);
// The instance being drawn or collision-tested (null otherwise).
extern CInstance* Draw_CurrentInstance;
