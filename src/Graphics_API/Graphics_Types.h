// The graphics back end's shared types: matrices, packed vertex layouts, texture-page entries, texture
// objects and the texture table's entries, display adapters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class TBitmap;
class CBitmap32;
namespace rdev {
class Device;
struct Texture;
struct Surface;
struct DepthSurface;
struct VertexBuffer;
} // namespace rdev

// 16 floats, row-major, used with row vectors (A x B applies A first); translation in elements 12 to 14.
struct Matrix44 {
    float m[16];
    float& at(int r, int c) { return m[r * 4 + c]; }
    float at(int r, int c) const { return m[r * 4 + c]; }
    static Matrix44 Identity() {
        Matrix44 o{};
        o.m[0] = o.m[5] = o.m[10] = o.m[15] = 1.0f;
        return o;
    }
};

#pragma pack(push, 1)
struct VertexPosColour {
    float x, y, z;
    uint32_t colour;
};
struct VertexPosColourTex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
struct VertexPosNormalColourTex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
// One image on a texture page; 22 bytes, used in place inside the loaded data file.
struct TexturePageEntry {
    int16_t x, y, width, height;
    int16_t xOffset, yOffset, cropWidth, cropHeight;
    int16_t frameWidth, frameHeight;
    int16_t texture;
};
#pragma pack(pop)
static_assert(sizeof(VertexPosColour) == 16);
static_assert(sizeof(VertexPosColourTex) == 24);
static_assert(sizeof(VertexPosNormalColourTex) == 36);
static_assert(sizeof(TexturePageEntry) == 22);

struct TextureObject {
    uint32_t kind = 6;
    int32_t width = 0, height = 0, levels = 1, flags = 0;
    rdev::Texture* texture = nullptr;
    rdev::Surface* colourSurface = nullptr;
    rdev::DepthSurface* depthSurface = nullptr;
    void* pixelAlloc = nullptr;
    uint8_t* pixels = nullptr;
    const uint8_t* blob = nullptr;
    size_t blobSize = 0;
    bool ownsBlob = false;
    // Pixels lent by the texture's owner (lateWidth x lateHeight, 0xAARRGGBB, rows packed), which the device texture
    // is made from when it is first needed; null once it is made, and for every other texture.
    const uint32_t* latePixels = nullptr;
    int32_t lateWidth = 0, lateHeight = 0;
    // Changes whenever the pixels may have been changed by a draw or a write (see GR_Texture_Touch).
    uint64_t contentStamp = 0;
    // Different for every texture object made, so that a texture made at the address of a freed one is told apart.
    uint64_t serial = 0;
    TextureObject* next = nullptr;

    TextureObject(int w, int h, int lv);
    TextureObject(rdev::Texture* t, int w, int h, int lv, uint32_t k);
    ~TextureObject();
};

struct TextureTableEntry {
    TextureObject* object;
    int16_t width, height;
    float texelWidth, texelHeight;
    uint8_t loaded;
};

struct ImageInfo {
    int width, height, bpp, levels, kind, resourceType, fileFormat;
};

struct EmbeddedImage {
    const char* name;
    TexturePageEntry* entry;
};

struct AdapterInfo {
    int32_t flags, groupSize, modeCount;
    char description[512], deviceName[512];
    struct Mode {
        int16_t width, height;
        uint8_t bpp, refresh;
        uint16_t modeNumber;
        int32_t adapter;
    };
    std::vector<Mode> modes;
    int32_t desktopX, desktopY, desktopWidth, desktopHeight, desktopBpp, desktopRefresh;
    uint8_t interlaced;
    int32_t ordinal;
    AdapterInfo* master;
    AdapterInfo* nextInGroup;
};
typedef AdapterInfo::Mode DisplayModeInfo;
