// CBackground: records, textures, creation and drawing.
#include "Background/Background_Class.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Support/TBitmap.h"
#include "Base/Base_DataFile.h"
#include "Sprite/Sprite_Main.h"
#include <algorithm>
#include <cstring>
#include <memory>

namespace {
// The drawing methods take degrees while the graphics calls behind them take radians, so 90
// becomes about 1.5708. The product is worked out in double and rounded to float once, at the end.
float Radians(float degrees) { return (float)(degrees * 3.1415927410125732 / 180.0); }
} // namespace

CBackground::~CBackground() { Clear(); }

// Runs from the constructor too, where the members' initial values (null bitmap, no owned entry,
// texture -1) leave it nothing to release. Each item released here is reset to that same value, so
// a second call frees nothing twice.
void CBackground::Clear() {
    delete bitmap;
    bitmap = nullptr;
    width = height = 0;
    transparent = smooth = preload = false;
    // Only an entry made by EnsurePageEntry is released and deleted. A shared one lies inside the
    // loaded file's memory, so its pointer is merely dropped.
    if (pageEntryOwned) {
        GR_TPE_Release(pageEntry);
        delete pageEntry;
    }
    pageEntry = nullptr;
    pageEntryOwned = false;
    FreeTexture();
    tileWidth = tileHeight = borderX = borderY = columns = 0;
}

bool CBackground::LoadFromRecord(const DataView& file, uint32_t record, bool layerFormat, const char** error) {
    Clear();
    int32_t w[6];
    if (!file.In(record, 24)) {
        *error = "the record lies outside the file";
        return false;
    }
    // The bounds test above covered all six words at once, so the results of the single reads are
    // not tested.
    for (int i = 0; i < 6; i++) file.I32(record + 4 * i, &w[i]);
    transparent = w[1] != 0;
    smooth = w[2] != 0;
    preload = w[3] != 0;
    if (w[4] != 0) {
        if (!file.In((uint32_t)w[4], sizeof(TexturePageEntry))) {
            *error = "the page entry lies outside the file";
            return false;
        }
        // The entry is used in place, not copied, so the file's memory must outlive this
        // background. pageEntryOwned is still false from Clear, which keeps Clear and
        // EnsurePageEntry from deleting it.
        pageEntry = reinterpret_cast<TexturePageEntry*>(file.base + (uint32_t)w[4]);
        width = pageEntry->frameWidth;
        height = pageEntry->frameHeight;
    }
    // The tile block follows the six words: seven 32-bit words from offset 24, the 64-bit frame
    // time at 56 and the table from 64 on.
    if (layerFormat && w[5] >= 2) {
        int32_t t[7];
        if (!file.In(record + 24, 40)) {
            *error = "the tile data lies outside the file";
            return false;
        }
        for (int i = 0; i < 7; i++) file.I32(record + 24 + 4 * i, &t[i]);
        tileWidth = t[0], tileHeight = t[1], borderX = t[2], borderY = t[3], columns = t[4], framesPerTile = t[5];
        tileCount = t[6];
        // Copied as bytes because the record's position need not suit the alignment of a 64-bit
        // value.
        std::memcpy(&frameTime, file.base + record + 56, 8);
        // Widened to 64 bits before multiplying, so two large counts cannot wrap round to a small
        // product. 256 tiles of 2 frames need 512 words, which is 2048 bytes.
        uint64_t words = (uint64_t)(uint32_t)tileCount * (uint32_t)framesPerTile;
        // The test of offset 64 must come before the subtraction, which would wrap round if the
        // file ended earlier. Dividing by 4 ignores a partial last word: 2050 bytes left hold 512
        // words.
        if (tileCount < 0 || framesPerTile < 0 || !file.In(record + 64, 0) || words > (file.size - record - 64) / 4) {
            *error = "the tile table lies outside the file";
            return false;
        }
        tileTable = reinterpret_cast<const uint32_t*>(file.base + record + 64);
    }
    return true;
}

// Gives the entry's handle whenever there is an entry, shared or owned; otherwise the bare texture
// index, which may be -1.
int64_t CBackground::GetTextureSource() const { return pageEntry ? GR_TPE_Handle(pageEntry) : textureId; }

void CBackground::FreeTexture() {
    if (textureId >= 0) GR_Texture_FreeByIndex(textureId);
    textureId = -1;
}

// Makes the texture afresh from the bitmap, 4 bytes a pixel: 64 by 32 gives 8192 bytes. Without a
// valid bitmap it stops after freeing, with textureId at -1. An owned page entry still holds the
// old index afterwards, which is why callers follow this with EnsurePageEntry.
void CBackground::RebuildTexture() {
    FreeTexture();
    if (!bitmap || !bitmap->IsValid()) return;
    textureId = GR_Texture_CreateFromData(bitmap->GetWidth(), bitmap->GetHeight(), (const uint8_t*)bitmap->Pixels(),
                                          (size_t)bitmap->GetWidth() * bitmap->GetHeight() * 4);
    if (preload && textureId >= 0) GR_Texture_Preload(textureId);
}

// Leaves a shared entry alone; otherwise replaces the owned one with an entry covering the whole
// bitmap, or of size 0 without a bitmap. It copies textureId, so RebuildTexture must run first.
void CBackground::EnsurePageEntry() {
    if (pageEntry && !pageEntryOwned) return;
    if (pageEntryOwned) {
        GR_TPE_Release(pageEntry);
        delete pageEntry;
    }
    pageEntry = new TexturePageEntry{};
    pageEntryOwned = true;
    int16_t bw = (int16_t)(bitmap ? bitmap->GetWidth() : 0), bh = (int16_t)(bitmap ? bitmap->GetHeight() : 0);
    pageEntry->width = pageEntry->cropWidth = pageEntry->frameWidth = bw;
    pageEntry->height = pageEntry->cropHeight = pageEntry->frameHeight = bh;
    pageEntry->texture = (int16_t)textureId;
}

// The source must be another background, since Clear would wipe it before anything was copied. A
// shared entry is passed on by pointer, so both backgrounds then use the same one; without one,
// this background gets an entry of its own for its new texture.
void CBackground::Assign(const CBackground* s) {
    Clear();
    width = s->width;
    height = s->height;
    transparent = s->transparent;
    smooth = s->smooth;
    preload = s->preload;
    bool shared = s->pageEntry && !s->pageEntryOwned;
    if (shared) pageEntry = s->pageEntry;
    if (s->bitmap) bitmap = CBitmap32::CopyConstruct(s->bitmap);
    RebuildTexture();
    if (!shared) EnsurePageEntry();
}

// Clear resets the three flags, so they are carried across it; CreateFilled and CreateGradient set
// preload beforehand and rely on this. Clear also deletes the bitmap already held, so b must not
// be that one. A null b gives a background of zero size.
void CBackground::SetBitmap(CBitmap32* b) {
    bool t = transparent, sm = smooth, p = preload;
    Clear();
    transparent = t, smooth = sm, preload = p;
    bitmap = b;
    width = b ? b->GetWidth() : 0;
    height = b ? b->GetHeight() : 0;
    RebuildTexture();
    EnsurePageEntry();
}

// A filled or shaded background larger than the device's largest image is made without pixels and says so: such a
// size would take gigabytes before the texture refused it, and its page entry holds sizes in 16 bits.
static bool MadeSizeFits(int w, int h) {
    int m = GR_Texture_GetMaxSize();
    // A limit of 0 or less sets no bound. With a limit of 4096, 4096 by 4096 passes and 4097 by 10
    // does not.
    if (m <= 0 || (w <= m && h <= m)) return true;
    GR_ConsoleOutput("Error creating background: image width or height exceeds maximum texture size of %d\n", m);
    return false;
}

void CBackground::CreateFilled(int w, int h, uint32_t colour, bool pre) {
    Clear();
    preload = pre;
    SetBitmap(MadeSizeFits(w, h) ? CBitmap32::ConstructFilled(w, h, colour) : new CBitmap32());
}

void CBackground::CreateGradient(int w, int h, uint32_t c1, uint32_t c2, int kind, bool pre) {
    Clear();
    preload = pre;
    SetBitmap(MadeSizeFits(w, h) ? CBitmap32::ConstructGradient(w, h, c1, c2, kind) : new CBitmap32());
}

void CBackground::CreateFromBitmap(TBitmap* image, bool removeBackground, bool smoothEdges, bool pre, bool keepAlpha) {
    Clear();
    transparent = removeBackground;
    smooth = smoothEdges;
    preload = pre;
    // A null image leaves the background empty but with its new flags.
    if (!image) return;
    int w = image->GetWidth(), h = image->GetHeight(), m = GR_Texture_GetMaxSize();
    CBitmap32* b;
    if (m > 0 && (w > m || h > m)) {
        GR_ConsoleOutput("Error creating background: image width or height exceeds maximum texture size of %d\n", m);
        // Each side is held to the limit by itself: with a limit of 4096, an image of 10000 by 300
        // becomes 4096 by 300.
        b = CBitmap32::ConstructFilled(std::min(w, m), std::min(h, m), 0xFF0000); // opaque blue
    } else {
        b = CBitmap32::ConstructFromTBitmap(image, removeBackground, smoothEdges, keepAlpha);
    }
    // Nothing owns the new bitmap yet, so an invalid one is deleted here, and the background stays
    // without bitmap, texture and entry.
    if (!b->IsValid()) {
        delete b;
        return;
    }
    bitmap = b;
    width = b->GetWidth();
    height = b->GetHeight();
    RebuildTexture();
    EnsurePageEntry();
}

bool CBackground::LoadFromImageData(const uint8_t* data, size_t size, bool removeBackground, bool smoothEdges, bool pre,
                                    bool keepAlpha, bool pngNeedsSignature) {
    int32_t w = 0, h = 0;
    uint32_t* pixels = Image_DecodeFile(data, size, &w, &h, pngNeedsSignature);
    if (!pixels) return false;
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_Create(pixels, w, h));
    MEM_FREE(pixels);
    // Both wrappers free their objects on every return, the image before its loader, because
    // locals are destroyed in reverse order.
    std::unique_ptr<IBitmap> image(loader ? loader->CreateBitmap(0) : nullptr);
    if (!image) return false;
    CreateFromBitmap(static_cast<TBitmap*>(image.get()), removeBackground, smoothEdges, pre, keepAlpha);
    return true;
}

bool CBackground::LoadFromFile(const char* path, bool removeBackground, bool smoothEdges, bool pre, bool keepAlpha) {
    size_t size = 0;
    uint8_t* data = LoadSave_ReadWholeFile(path, &size);
    FreeTexture();
    if (data && !LoadFromImageData(data, size, removeBackground, smoothEdges, pre, keepAlpha, true))
        GR_ConsoleOutput("Failed to decode background data in %s\n", path);
    if (data) MEM_FREE(data);
    return true;
}

// Reads the entry's pixels back from its texture page into a new bitmap of the frame's size. It
// returns false with nothing changed when a bitmap already exists, there is no entry, or the
// pixels cannot be had.
bool CBackground::MakeBitmapFromTexture() {
    if (bitmap || !pageEntry) return false;
    TexturePageEntry* e = pageEntry;
    TextureObject* object = GR_Texture_GetObject(e->texture);
    if (!object || e->width <= 0 || e->height <= 0) return false;
    uint32_t* px = GR_Texture_GrabRect(object, e->x, e->y, e->width, e->height);
    if (!px) return false;
    // The page may hold the image shrunk by a whole factor: cropWidth 512 over width 256 gives 2,
    // so a frame 640 wide becomes a bitmap 320 wide. The lower bound of 1 keeps the divisions
    // below from dividing by zero.
    int s = std::max(1, e->cropWidth / e->width);
    int bw = std::max(1, e->frameWidth / s), bh = std::max(1, e->frameHeight / s);
    CBitmap32* b = CBitmap32::ConstructFilled(bw, bh, 0);
    std::fill(b->Pixels(), b->Pixels() + (size_t)bw * bh, 0u); // cleared: transparent
    int ox = e->xOffset / s, oy = e->yOffset / s;
    // Pixels are placed at their offset within the frame, and those falling outside it are
    // skipped, so no write leaves the bitmap.
    for (int y = 0; y < e->height; y++)
        for (int x = 0; x < e->width; x++)
            if (ox + x < bw && oy + y < bh && ox + x >= 0 && oy + y >= 0)
                b->Pixels()[(size_t)(oy + y) * bw + ox + x] = px[(size_t)y * e->width + x];
    MEM_FREE(px);
    bitmap = b;
    bool hadShared = !pageEntryOwned;
    // The shared entry belongs to the file data and is dropped without being freed. Were it still
    // set, EnsurePageEntry would return at once and make no entry.
    if (hadShared) pageEntry = nullptr;
    RebuildTexture();
    EnsurePageEntry();
    // The new entry has the bitmap's shrunken size, so crop and frame are scaled up again: 320
    // times 2 is 640, the frame width the background's own width came from.
    if (hadShared && pageEntry) {
        pageEntry->cropWidth = (int16_t)(pageEntry->cropWidth * s);
        pageEntry->cropHeight = (int16_t)(pageEntry->cropHeight * s);
        pageEntry->frameWidth = (int16_t)(pageEntry->frameWidth * s);
        pageEntry->frameHeight = (int16_t)(pageEntry->frameHeight * s);
    }
    return true;
}

void CBackground::SetAlphaFrom(const CBackground* other) {
    if (!bitmap || !other || !other->bitmap) {
        GR_ConsoleOutput("Both bitmaps need to be duplicated first\n");
        return;
    }
    // Changing the pixels does not touch the texture, so it is rebuilt, and the owned entry is
    // then remade to take the new index.
    bitmap->SetAlphaFrom(other->bitmap);
    RebuildTexture();
    EnsurePageEntry();
}

// As in the other drawing methods, an entry is preferred to the bare texture, whose index is -1
// for an empty background.
void CBackground::Draw(float x, float y) {
    if (pageEntry) GR_Texture_DrawTPE(pageEntry, x, y);
    else GR_Texture_Draw(textureId, x, y);
}

void CBackground::DrawExt(float x, float y, float xs, float ys, float angle, int colour, float alpha) {
    if (pageEntry) GR_Texture_DrawTPEExt(pageEntry, 0, 0, x, y, xs, ys, Radians(angle), colour, alpha);
    else GR_Texture_DrawExt(textureId, 0, 0, x, y, xs, ys, Radians(angle), colour, alpha);
}

void CBackground::DrawStretched(float x, float y, float w, float h, int colour, float alpha) {
    // Keeps the divisions below from a zero size and draws nothing for a negative one. A
    // background 64 wide stretched to 96 gets a scale of 1.5.
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return;
    DrawExt(x, y, (float)((double)w / width), (float)((double)h / height), 0, colour, alpha);
}

void CBackground::DrawPart(float left, float top, float w, float h, float x, float y, float xs, float ys, int colour,
                           float alpha) {
    if (pageEntry) GR_Texture_DrawTPEPart(pageEntry, left, top, w, h, x, y, xs, ys, 0, colour, alpha);
    else GR_Texture_DrawPart(textureId, left, top, w, h, x, y, xs, ys, 0, colour, alpha);
}

void CBackground::DrawGeneral(float left, float top, float w, float h, float x, float y, float xs, float ys, float angle,
                              int c1, int c2, int c3, int c4, float alpha) {
    float a = Radians(angle);
    if (pageEntry) GR_Texture_DrawTPEGeneral(pageEntry, left, top, w, h, x, y, xs, ys, a, c1, c2, c3, c4, alpha);
    else GR_Texture_DrawGeneral(textureId, left, top, w, h, x, y, xs, ys, a, c1, c2, c3, c4, alpha);
}

void CBackground::DrawTiled(float x, float y, float xs, float ys, bool tileH, bool tileV, float rl, float rt, float rw,
                            float rh, int colour, float alpha) {
    if (pageEntry) GR_Texture_DrawTPETiled(pageEntry, 0, 0, x, y, xs, ys, tileH, tileV, rl, rt, rw, rh, colour, alpha);
    else GR_Texture_DrawTiled(textureId, 0, 0, x, y, xs, ys, tileH, tileV, rl, rt, rw, rh, colour, alpha);
}
