// CBitmap32: the engine's 32-bit working bitmap of 0xAARRGGBB pixels (rows top to bottom, no padding), used for
// sprite frames, collision masks and backgrounds and their editing.
#pragma once
#include <cstdint>

class IBitmap;
class TBitmap;

struct BitmapRect {
    int32_t left, top, right, bottom;
};

// Gradient kinds of CBitmap32::ConstructGradient.
enum : int32_t {
    GRADIENT_HORIZONTAL = 0,
    GRADIENT_VERTICAL = 1,
    GRADIENT_RECTANGLE = 2,
    GRADIENT_ELLIPSE = 3,
    GRADIENT_DOUBLE_HORIZONTAL = 4,
    GRADIENT_DOUBLE_VERTICAL = 5,
};

class CBitmap32 {
public:
    CBitmap32() {}
    virtual ~CBitmap32();
    CBitmap32(const CBitmap32&) = delete;
    CBitmap32& operator=(const CBitmap32&) = delete;

    // Factories; each returns a new bitmap (invalid when its source is unusable or the size cannot be held).
    static CBitmap32* CopyConstruct(const CBitmap32* other);
    static CBitmap32* ConstructPart(const CBitmap32* other, int32_t x, int32_t y, int32_t width, int32_t height);
    static CBitmap32* ConstructFilled(int32_t width, int32_t height, uint32_t colour);
    static CBitmap32* ConstructOpaque(IBitmap* bitmap, bool removeBackground, bool smooth);
    static CBitmap32* ConstructFromBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth);
    // A copy of width x height pixels as they stand (0xAARRGGBB words, rows one after another).
    static CBitmap32* ConstructFromPixels(const uint32_t* pixels, int32_t width, int32_t height);
    // The bitmap takes the block itself (from MEM_ALLOC, width * height pixels at least) instead of a copy; the
    // block is freed with it, or at once when the size is unusable.
    static CBitmap32* ConstructAdopting(uint32_t* pixels, int32_t width, int32_t height);
    static CBitmap32* ConstructFromBitmap(IBitmap* bitmap, bool removeBackground, bool smooth);
    static CBitmap32* ConstructFromTBitmap(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha);
    static CBitmap32* ConstructGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2,
                                        int32_t kind);

    void Assign(const CBitmap32* other);
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    bool IsValid() const { return m_valid != 0; }
    void GetPixelBuffer(int32_t* byteSize, uint32_t** pixels) const;
    uint32_t* Pixels() const { return m_pixels; }
    // Nearest-neighbour resize; nothing when invalid, unchanged in size, or the new size cannot be held.
    void Resize(int32_t width, int32_t height);
    void SetAlphaFrom(const CBitmap32* other);
    // A new rectangle from the memory manager, owned by the caller.
    BitmapRect* GetBoundingBox() const;
    // A new 32-bit TBitmap holding bytes R, G, B, A per pixel; null when invalid.
    TBitmap* CreateTBitmap() const;
    void RemoveBackground();
    void SmoothEdges();

    uint8_t m_valid = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_byteSize = 0;
    uint32_t* m_pixels = nullptr;

private:
    // Frees the pixels, then allocates width x height (uncleared) and marks the bitmap valid; false (and invalid,
    // sized 0 x 0) when the size is not positive or too large.
    bool Allocate(int32_t width, int32_t height);
    void Release();
    void ApplyOptions(bool removeBackground, bool smooth);
};

void CBitmap32_BleedColours(CBitmap32* bitmap);
// Per channel round(c1 (1 - t) + c2 t) of two 0x00BBGGRR colours.
uint32_t Bitmap32_MixColours(uint32_t colour1, uint32_t colour2, double t);
