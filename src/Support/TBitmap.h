// System-memory bitmaps laid out like a BMP file without its two signature bytes. They carry images between the
// codecs, surface read-back, resource saving and the bitmap loader.
#pragma once
#include <cstddef>
#include <cstdint>

class CStream;

// Pixel depths of a TBitmap.
enum : int32_t {
    BITMAP_TYPE_1BIT = 1,
    BITMAP_TYPE_4BIT = 2,
    BITMAP_TYPE_8BIT = 3,
    BITMAP_TYPE_15BIT = 4,
    BITMAP_TYPE_16BIT = 5,
    BITMAP_TYPE_24BIT = 6,
    BITMAP_TYPE_32BIT = 7,
};

// Offsets inside a bitmap block (the BMP file less its "BM").
constexpr int BITMAP_BLOCK_FILE_SIZE = 0;
constexpr int BITMAP_BLOCK_PIXEL_OFFSET = 8;
constexpr int BITMAP_BLOCK_INFO_SIZE = 12;
constexpr int BITMAP_BLOCK_WIDTH = 16;
constexpr int BITMAP_BLOCK_HEIGHT = 20;
constexpr int BITMAP_BLOCK_PLANES = 24;
constexpr int BITMAP_BLOCK_BITS = 26;
constexpr int BITMAP_BLOCK_COMPRESSION = 28;
constexpr int BITMAP_BLOCK_HEADER_SIZE = 52;

// Largest side a bitmap read from a file may have.
constexpr int32_t BITMAP_MAX_SIDE = 32768;

int32_t BitmapFormatKind(int32_t bitsPerPixel);

class IBitmap {
public:
    virtual ~IBitmap() {}
    virtual void LoadFromStream(CStream* stream) = 0;
    virtual void SetWidth(int32_t w) = 0;
    virtual int32_t GetWidth() = 0;
    virtual void SetHeight(int32_t h) = 0;
    virtual int32_t GetHeight() = 0;
    virtual void SetType(int32_t type) = 0;
    virtual int32_t GetType() = 0;
    virtual uint8_t* Lock(int32_t row, uint8_t** rowPtr, int32_t* stride) = 0;
    virtual void Unlock(void* token) = 0;
    virtual void CopyFrom(IBitmap* other) = 0;
    virtual void FreePixels() = 0;
    virtual int32_t NeedsReload() = 0;
    virtual void Attach(uint8_t* block, int32_t size) = 0;
};

class TBitmap : public IBitmap {
public:
    TBitmap();
    ~TBitmap() override;

    // Replaces the pixels with the BMP file the stream holds (all of its bytes). Anything that is not a readable
    // BMP leaves the bitmap without pixels.
    void LoadFromStream(CStream* stream) override;
    void LoadFromMemory(const void* data, int64_t size);
    void SetWidth(int32_t w) override;
    int32_t GetWidth() override { return m_width; }
    void SetHeight(int32_t h) override;
    int32_t GetHeight() override { return m_height; }
    void SetType(int32_t type) override;
    int32_t GetType() override { return m_type; }
    // Makes the block on first use (zeroed, pixel offset 52); gives the stride and the address of the row (null
    // for a row outside the bitmap) and returns the pixel start, or null when the size cannot be held.
    uint8_t* Lock(int32_t row, uint8_t** rowPtr, int32_t* stride) override;
    void Unlock(void*) override {}
    void CopyFrom(IBitmap* other) override;
    void FreePixels() override;
    int32_t NeedsReload() override { return m_reload; }
    // Takes ownership of a block made by a bitmap loader (32 bits per pixel, pixel offset counted from the block).
    void Attach(uint8_t* block, int32_t size) override;

    bool ReadBMP(const uint8_t* data, int64_t size);
    const uint8_t* GetPixels() const { return m_pixels; }
    const uint8_t* GetBlock() const { return m_block; }
    int32_t GetBlockSize() const { return m_blockSize; }
    int32_t GetStride() const { return m_stride; }
    int32_t GetChangeCount() const { return m_changeCount; }

private:
    void UpdateStride();
    // Reads width, height, type and the pixel start from the block's header. fromFile: the pixel offset counts
    // the file's two signature bytes. Returns false when the header does not describe pixels inside the block.
    bool ParseHeader(bool fromFile);

    uint8_t* m_block = nullptr;
    int32_t m_reload = 0;
    uint8_t* m_pixels = nullptr;
    int32_t m_blockSize = 0;
    int32_t m_type = BITMAP_TYPE_32BIT;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    int32_t m_unused = -1;
    int32_t m_changeCount = -1;
};

TBitmap* TBitmap_Create();

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() {}
    virtual bool HasSeveralImages() = 0;
    virtual int32_t GetImageCount() = 0;
    virtual IBitmap* CreateBitmap(int32_t index) = 0;
};

// Wraps freshly decoded 0xAARRGGBB pixels so that resource loading can take TBitmaps from them.
class BitmapLoader : public IBitmapLoader {
public:
    ~BitmapLoader() override;
    bool HasSeveralImages() override { return false; }
    int32_t GetImageCount() override { return m_imageCount; }
    // A new bitmap owning a copy of the block; null for an index past the count.
    IBitmap* CreateBitmap(int32_t index) override;

    uint8_t* m_block = nullptr;
    int32_t m_imageCount = 0;
    int32_t m_zero = 0;
    int32_t m_one = 1;
    int32_t m_blockSize = 0;
};

// Null when the pixels are missing or the size is not positive or too large to hold.
BitmapLoader* BitmapLoader_Create(const uint32_t* pixels, int32_t width, int32_t height);
