// CBackground: an image resource, a texture-page entry of the data file or a bitmap of its own with a texture.
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include <cstddef>
#include <cstdint>

struct DataView;
struct TexturePageEntry;
class CBitmap32;
class TBitmap;

class CBackground {
public:
    int32_t width = 0, height = 0;
    bool transparent = false, smooth = false, preload = false;
    int32_t textureId = -1;
    CBitmap32* bitmap = nullptr;
    TexturePageEntry* pageEntry = nullptr;
    bool pageEntryOwned = false;
    int32_t tileWidth = 0, tileHeight = 0, borderX = 0, borderY = 0, columns = 0, framesPerTile = 0, tileCount = 0;
    int64_t frameTime = 0;
    const uint32_t* tileTable = nullptr;

    CBackground() { Clear(); }
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    void Clear();
    // Reads a BGND record at file offset `record`, checked against the file; false with the reason for a damaged one.
    bool LoadFromRecord(const DataView& file, uint32_t record, bool layerFormat, const char** error);
    int64_t GetTextureSource() const;
    void FreeTexture();
    void RebuildTexture();
    void EnsurePageEntry();
    void Assign(const CBackground* source);
    // Takes the bitmap (owned) and makes its texture and page entry.
    void SetBitmap(CBitmap32* b);
    void CreateFilled(int w, int h, uint32_t colour, bool preload);
    void CreateGradient(int w, int h, uint32_t c1, uint32_t c2, int kind, bool preload);
    // From a bitmap (screen, surface, decoded file); an image larger than the device allows becomes a blue
    // rectangle of the largest size, with a console line.
    void CreateFromBitmap(TBitmap* image, bool removeBackground, bool smooth, bool preload, bool keepAlpha);
    // Decodes an image file's bytes; false when nothing decodes (the background is then left empty).
    bool LoadFromImageData(const uint8_t* data, size_t size, bool removeBackground, bool smooth, bool preload,
                           bool keepAlpha, bool pngNeedsSignature);
    // A mapped path; always true, an unreadable or undecodable file leaving an empty background.
    bool LoadFromFile(const char* mappedPath, bool removeBackground, bool smooth, bool preload, bool keepAlpha);
    // Gives a background drawn from a data-file page a bitmap, texture and page entry of its own.
    bool MakeBitmapFromTexture();
    void SetAlphaFrom(const CBackground* other);

    void Draw(float x, float y);
    void DrawExt(float x, float y, float xs, float ys, float angle, int colour, float alpha);
    void DrawStretched(float x, float y, float w, float h, int colour, float alpha);
    void DrawPart(float left, float top, float w, float h, float x, float y, float xs, float ys, int colour, float alpha);
    void DrawGeneral(float left, float top, float w, float h, float x, float y, float xs, float ys, float angle, int c1,
                     int c2, int c3, int c4, float alpha);
    void DrawTiled(float x, float y, float xs, float ys, bool tileH, bool tileV, float rl, float rt, float rw, float rh,
                   int colour, float alpha);
};
