// Texture objects: creation from pixels, image files and as render targets, upload, on-demand creation and
// flushing, binding to a sampler stage, freeing; the render-target stack; read-back, write and copy of
// rectangles of textures, surfaces and the screen.
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Image_BlockCompress.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Platform/MemoryManager.h"
#include "os/OS_Threads.h"
#include "os/Render_Device.h"
#include "Graphics_API/JPEG_Main.h"
#include "Graphics_API/PNG_Main.h"
#include <algorithm>
#include <cstring>
#include <vector>

// Chooses between two lives of a texture. When true, an object keeps its source (image bytes or a
// pixel copy), gets its device texture at first use and can lose it again in GR_Texture_Flush.
// When false, the device texture is made at creation, apart from GR_Texture_CreateWhenUsed, and
// GR_Texture_Flush does nothing.
bool CreateTexturesOnDemand = false;
bool g_CompressTextures = false;
int64_t GR_TextureSwapCount = 0;

// Head of a list linked through TextureObject::next. The constructors push to the front and the
// destructor unlinks, so an object is in the list for exactly as long as it exists.
static TextureObject* s_objects = nullptr;
// Compared by address to count texture swaps and not read through. ReleaseDeviceObjects clears it,
// so that a new texture at a reused address still counts as a swap.
static rdev::Texture* s_lastBound = nullptr;
static GR_ImageDecodeFn s_decoder = nullptr;
static GR_ContainsFn s_inGameData = nullptr;
static const uint8_t* s_builtinBase = nullptr;
static size_t s_builtinSize = 0;
static GR_BuiltinImageFillFn s_builtinFill = nullptr;

void GR_SetImageDecoder(GR_ImageDecodeFn fn) { s_decoder = fn; }
void GR_SetGameDataContains(GR_ContainsFn fn) { s_inGameData = fn; }
TextureObject* GR_TextureObject_ListHead() { return s_objects; }

namespace {
// Starts at 1 and is not reused, so two objects that occupy the same address one after the other
// can be told apart.
uint64_t NextTextureSerial() {
    static uint64_t s_serial = 0;
    return ++s_serial;
}
} // namespace

TextureObject::TextureObject(int w, int h, int lv) : width(w), height(h), levels(lv), serial(NextTextureSerial()) {
    GR_Texture_Touch(this);
    next = s_objects;
    s_objects = this;
}

TextureObject::TextureObject(rdev::Texture* t, int w, int h, int lv, uint32_t k)
    : kind(k), width(w), height(h), levels(lv), texture(t), serial(NextTextureSerial()) {
    GR_Texture_Touch(this);
    next = s_objects;
    s_objects = this;
}

TextureObject::~TextureObject() {
    // Walks the links rather than the objects, so removing the head needs no case of its own.
    for (TextureObject** p = &s_objects; *p; p = &(*p)->next)
        if (*p == this) {
            *p = next;
            break;
        }
}

// Kinds 6 and 11 are translated; any other value, such as the 12 and 13 of special render targets,
// is passed to the device as the format itself.
static int FormatOf(int kind) {
    switch (kind) {
    case 6: return rdev::FMT_A8R8G8B8;
    case 11: return rdev::FMT_A4R4G4B4;
    default: return kind;
    }
}

int GR_Texture_GetMaxSize() {
    if (g_GR.device) {
        const rdev::Caps& c = g_GR.device->GetCaps();
        // The smaller of the two limits, so that one number can be checked against both width and
        // height.
        if (c.maxTextureWidth > 0 && c.maxTextureHeight > 0) return std::min(c.maxTextureWidth, c.maxTextureHeight);
    }
    return 8192;
}

// The smallest power of two that is not below v, held to the device limit: 100 gives 128, 128
// stays, and 9000 with a limit of 8192 gives 8192. SendPixels then cuts off whatever does not fit.
static int RoundSize(int v) {
    int cap = GR_Texture_GetMaxSize();
    int s = 1;
    while (s < v) {
        s *= 2;
        if (s > cap) return cap;
    }
    return s;
}

void GR_Texture_SetPool(TextureObject* o, int pool) {
    if (!o) return;
    // Both pool bits are cleared first so that exactly one is set afterwards, also when the pool
    // of an object changes.
    o->flags &= ~0x30000;
    o->flags |= pool == 0 ? 0x10000 : 0x20000;
}

// Creates the device texture (and for a render target its depth buffer) of an object.
static bool CreateDeviceObjects(TextureObject* o, bool renderTarget) {
    if (!g_GR.device) return false;
    o->texture = g_GR.device->CreateTexture(o->width, o->height, FormatOf((int)o->kind), renderTarget);
    if (!o->texture) return false;
    // The object takes a reference of its own on level 0, which ReleaseDeviceObjects gives back
    // apart from the texture.
    o->colourSurface = o->texture->level0;
    rdev::Device::AddRef(o->colourSurface);
    if (renderTarget) {
        o->depthSurface = g_GR.device->CreateDepthStencil(o->width, o->height);
        // A failure here leaves the texture and its colour surface in the object; CreateObject
        // hands them back through ReleaseDeviceObjects.
        if (!o->depthSurface) return false;
    }
    return true;
}

// Returns the object to its state before creation, ready for SetupD3DTexture to build it again.
// Without a device the level 0 surface and the texture are released by hand.
static void ReleaseDeviceObjects(TextureObject* o) {
    rdev::Device::Release(o->colourSurface);
    rdev::Device::Release(o->depthSurface);
    o->colourSurface = nullptr;
    o->depthSurface = nullptr;
    if (o->texture) {
        if (s_lastBound == o->texture) s_lastBound = nullptr;
        if (g_GR.device) g_GR.device->ReleaseTexture(o->texture);
        else {
            rdev::Device::Release(o->texture->level0);
            delete o->texture;
        }
        o->texture = nullptr;
    }
}

// Whether the object's device texture is made when it is first needed, and not made yet.
static bool MadeWhenNeeded(const TextureObject* o) { return !o->texture && (CreateTexturesOnDemand || o->latePixels); }

static void AllocPixelCopy(TextureObject* o) {
    // The 16 spare bytes leave room to round the address up to a multiple of 16: a block at 0x1008
    // has its pixels at 0x1010. pixelAlloc keeps the address as allocated, since that is the one
    // to free.
    size_t bytes = (size_t)o->width * o->height * 4 + 16;
    o->pixelAlloc = MEM_ALLOC(bytes, true);
    o->pixels = (uint8_t*)(((uintptr_t)o->pixelAlloc + 15) & ~(uintptr_t)15);
}

// A texture object of the size and kind. Render targets have no copy of their pixels (they are drawn into, never
// re-created from a copy); other objects get one when pixelCopy is set.
static TextureObject* CreateObject(int width, int height, int usage, int kind, bool pixelCopy) {
    bool rt = (usage & 2) != 0;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (rt && (width > GR_Texture_GetMaxSize() || height > GR_Texture_GetMaxSize())) {
        // Larger than the device takes: refused before any memory is set aside for it.
        GR_ConsoleOutput("CreateTexture failed - %08x\n", 0x8876086Cu);
        return nullptr;
    }
    // Render targets keep the exact size asked for, and so do textures made on demand; a plain
    // texture made now is rounded up to powers of two, so callers read the size back from the
    // object.
    if (!CreateTexturesOnDemand && !rt) {
        width = RoundSize(width);
        height = RoundSize(height);
    }
    TextureObject* o = new TextureObject(width, height, 1);
    o->kind = (uint32_t)kind;
    if (!rt && pixelCopy) AllocPixelCopy(o);
    if (rt) o->flags |= 0x40000000; // marks the object as a render target until its device objects exist
    // In on-demand mode creation stops here without touching the device, and SetupD3DTexture does
    // the rest later, using the flags and kind set above.
    if (!CreateTexturesOnDemand && !CreateDeviceObjects(o, rt)) {
        GR_ConsoleOutput("CreateTexture failed - %08x\n", 0x8876017Cu);
        ReleaseDeviceObjects(o);
        if (o->pixelAlloc) MEM_FREE(o->pixelAlloc);
        delete o;
        return nullptr;
    }
    GR_Texture_SetPool(o, rt ? 0 : (g_GR.managedPool ? 1 : 0));
    return o;
}

TextureObject* GR_Texture_CreateObject(int width, int height, int levels, int usage, int kind) {
    (void)levels;
    return CreateObject(width, height, usage, kind, true);
}

static void ConvertA4R4G4B4(const uint16_t* src, uint32_t* dst, int n) {
    for (int i = 0; i < n; i++) {
        uint16_t p = src[i];
        // Multiplying a 4-bit channel by 17 repeats its digit, which spreads 0 to 15 evenly over 0
        // to 255. The pixel 0x8F0A becomes 0x88FF00AA.
        uint32_t a = (p >> 12) & 15, r = (p >> 8) & 15, g = (p >> 4) & 15, b = p & 15;
        dst[i] = (a * 17) << 24 | (r * 17) << 16 | (g * 17) << 8 | (b * 17);
    }
}

// Copies rows of raw pixels (4 or 2 bytes each) into level 0 of the device texture.
static void SendPixels(TextureObject* o, const uint8_t* src, int w, int h) {
    if (!o->texture) return;
    rdev::Surface* s = o->texture->level0;
    if (g_GR.device) g_GR.device->Touch(s);
    // Copies the part that source and surface share. The source rows stay w pixels apart even when
    // fewer columns are copied, so w must be the true row length of src.
    int rows = std::min(h, s->height), cols = std::min(w, s->width);
    for (int y = 0; y < rows; y++) {
        uint32_t* dst = s->pixels + (size_t)y * s->pitch;
        if (o->kind == 11) ConvertA4R4G4B4((const uint16_t*)(src + (size_t)y * w * 2), dst, cols);
        else std::memcpy(dst, src + (size_t)y * w * 4, (size_t)cols * 4);
    }
}

// The pixels go into the object's own copy first and from there to the device, so a texture that
// is flushed can be rebuilt from the same data. False can also mean that the copy was taken but no
// device texture could be made.
bool GR_Texture_Upload(TextureObject* o, int level, int width, int height, const uint8_t* pixels) {
    if (!o || !pixels) return false;
    if (!o->pixels) AllocPixelCopy(o);
    if (o->kind == 11) {
        std::memcpy(o->pixels, pixels, (size_t)width * height * 2 <= (size_t)o->width * o->height * 4 ? (size_t)width * height * 2 : (size_t)o->width * o->height * 4);
    } else {
        // Rows are moved to the object's row length: for a 100 pixel image in a 128 texel texture,
        // row 1 is read at byte 400 and stored at byte 512.
        int rows = std::min(height, o->height), cols = std::min(width, o->width);
        for (int y = 0; y < rows; y++)
            std::memcpy(o->pixels + (size_t)y * o->width * 4, pixels + (size_t)y * width * 4, (size_t)cols * 4);
    }
    // Comes after the copy is filled, because SetupD3DTexture may build the texture from it.
    if (MadeWhenNeeded(o)) SetupD3DTexture(o);
    if (!o->texture) return false;
    int lw = std::max(1, o->width >> level), lh = std::max(1, o->height >> level);
    SendPixels(o, o->pixels, lw, lh);
    return true;
}

// Sends a changed part of the pixel copy to the device. With no device texture yet there is
// nothing to do, since creation sends the whole copy; that and a rectangle lying outside both
// count as success.
bool GR_Texture_UpdateRect(TextureObject* o, int x, int y, int width, int height) {
    if (!o || !o->pixels) return false;
    if (!o->texture) return true;
    // The rectangle is cut to the texture, not moved: x = -10 with width 30 updates columns 0 to
    // 19.
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(o->width, x + width), y1 = std::min(o->height, y + height);
    if (x0 >= x1 || y0 >= y1) return true;
    rdev::Surface* s = o->texture->level0;
    if (g_GR.device) g_GR.device->Touch(s);
    for (int yy = y0; yy < y1 && yy < s->height; yy++) {
        if (o->kind == 11)
            ConvertA4R4G4B4((const uint16_t*)(o->pixels + (size_t)yy * o->width * 2) + x0, s->pixels + (size_t)yy * s->pitch + x0,
                            std::min(x1, s->width) - x0);
        else
            std::memcpy(s->pixels + (size_t)yy * s->pitch + x0, o->pixels + ((size_t)yy * o->width + x0) * 4,
                        (size_t)(std::min(x1, s->width) - x0) * 4);
    }
    return true;
}

TextureObject* GR_Texture_CreateFromRaw(const uint8_t* pixels, int width, int height, ImageInfo* info) {
    // A texture made on demand is re-created from its copy of the pixels; any other is made now and keeps no copy:
    // the pixels go straight to the device texture, whose memory reads as zero beyond them.
    TextureObject* o = CreateObject(width, height, 0, 6, CreateTexturesOnDemand);
    if (!o) return nullptr;
    if (info) *info = ImageInfo{o->width, o->height, 32, 0, 6, -1, 6};
    // An object with a copy must go through GR_Texture_Upload so that the copy is filled as well.
    // Without one the pixels go directly to the device, and null pixels leave the new texture as
    // it was created.
    if (o->pixels || !o->texture) GR_Texture_Upload(o, 0, width, height, pixels);
    else if (pixels) SendPixels(o, pixels, width, height);
    return o;
}

TextureObject* GR_Texture_CreateWhenUsed(const uint32_t* pixels, int width, int height, ImageInfo* info) {
    // Without a device the texture fails now as any other does; made on demand, it keeps a copy of its own.
    if (CreateTexturesOnDemand || !g_GR.device || !pixels || width < 1 || height < 1)
        return GR_Texture_CreateFromRaw((const uint8_t*)pixels, width, height, info);
    // The size the texture has once it is made, as one made now has it.
    TextureObject* o = new TextureObject(RoundSize(width), RoundSize(height), 1);
    o->kind = 6;
    // Only the pointer is kept. The caller's block has to stay readable and unchanged until the
    // texture is first used, when SetupD3DTexture sends the pixels and clears this field.
    o->latePixels = pixels;
    o->lateWidth = width;
    o->lateHeight = height;
    GR_Texture_SetPool(o, g_GR.managedPool ? 1 : 0);
    if (info) *info = ImageInfo{o->width, o->height, 32, 0, 6, -1, 6};
    return o;
}

// The image files textures are made from: PNG, JPEG and GIF, decoded into a block the caller frees.
static bool DecodeBuiltin(const uint8_t* blob, size_t size, int* w, int* h, uint32_t** px) {
    int32_t iw = -1, ih = -1;
    const uint32_t* pixels = nullptr;
    uint32_t* owned = nullptr;
    // The leading bytes pick the decoder; data that matches none of the three formats fails with
    // nothing allocated.
    bool png = size >= 4 && blob[0] == 0x89 && blob[1] == 'P' && blob[2] == 'N' && blob[3] == 'G';
    // The PNG decoder keeps its result to itself until GR_PNG_TakePixels, so owned stays null on
    // this path. The other two return a block that has to be freed here unless it is handed over.
    if (png) pixels = GR_PNG_Decode(blob, size, &iw, &ih, false);
    else if (size >= 3 && blob[0] == 0xFF && blob[1] == 0xD8) pixels = owned = JPEG_Decode(blob, size, &iw, &ih);
    else if (size >= 3 && blob[0] == 'G' && blob[1] == 'I' && blob[2] == 'F') pixels = owned = GIF_Decode(blob, size, &iw, &ih);
    bool ok = pixels && iw > 0 && ih > 0;
    if (ok) {
        *w = iw;
        *h = ih;
        // The decoded image becomes the caller's block (the PNG decoder's handed over, the others' as made).
        *px = png ? GR_PNG_TakePixels() : owned;
        // Cleared so that the clean-up below does not free the block the caller has just received.
        owned = nullptr;
        ok = *px != nullptr;
    }
    if (png) GR_PNG_Release();
    if (owned) MEM_FREE(owned);
    return ok;
}

// ---- decoding ahead ----------------------------------------------------------------------------------------

namespace {
// One image being decoded ahead. The list is the main thread's; the decoding thread writes only its own record's
// results, which are read after it has been joined.
struct AheadDecode {
    const uint8_t* blob = nullptr;
    size_t size = 0;
    PlatformThread* thread = nullptr;
    int32_t width = -1, height = -1;
    uint32_t* pixels = nullptr; // null when the bytes did not decode
};
std::vector<AheadDecode*> s_ahead;
// A program's start decodes a page or two ahead; a file of many pages has the rest decoded in place.
constexpr size_t kMostAhead = 4;

void* DecodeAheadThread(void* arg) {
    auto* a = static_cast<AheadDecode*>(arg);
    // GR_PNG_Decode leaves its result inside the decoder for a later call to fetch, which two
    // threads could not share. This variant returns the block directly into the thread's own
    // record.
    a->pixels = GR_PNG_DecodeApart(a->blob, a->size, &a->width, &a->height);
    return nullptr;
}

// The image decoded ahead from these very bytes, waited for and handed over (the record is gone after). False
// when none was started for them, or when they did not decode: the caller decodes in place and reports the failure
// as it always does.
bool TakeDecodedAhead(const uint8_t* blob, size_t size, int* w, int* h, uint32_t** px) {
    for (size_t i = 0; i < s_ahead.size(); ++i) {
        AheadDecode* a = s_ahead[i];
        // Matched by address and length, not by content, so the bytes must stay where they are and
        // unchanged from GR_Texture_DecodeAhead until they are used here.
        if (a->blob != blob || a->size != size) continue;
        // The join comes before any result is read: until the thread has ended, the pixels and
        // size may still be written.
        Platform_ThreadJoin(a->thread);
        s_ahead.erase(s_ahead.begin() + (ptrdiff_t)i);
        bool ok = a->pixels && a->width > 0 && a->height > 0;
        if (ok) {
            *w = a->width;
            *h = a->height;
            *px = a->pixels;
        } else {
            MEM_FREE(a->pixels);
        }
        delete a;
        return ok;
    }
    return false;
}
} // namespace

void GR_Texture_DecodeAhead(const uint8_t* blob, size_t size) {
    bool png = blob && size >= 8 && blob[0] == 0x89 && blob[1] == 'P' && blob[2] == 'N' && blob[3] == 'G';
    // With a decoder installed DecodeImage does not look at this list, so work done ahead would go
    // unused.
    if (!png || s_decoder || s_ahead.size() >= kMostAhead) return;
    // A second record for the same bytes would decode them twice, and TakeDecodedAhead would hand
    // over just the first.
    for (const AheadDecode* a : s_ahead)
        if (a->blob == blob && a->size == size) return;
    auto* a = new AheadDecode;
    a->blob = blob;
    a->size = size;
    if (Platform_ThreadCreate(DecodeAheadThread, a, &a->thread) != 0) {
        delete a; // decoded in place when it is used
        return;
    }
    // The list holds pointers, so its growth does not move the record that the running thread
    // writes to.
    s_ahead.push_back(a);
}

void GR_Texture_DropDecodedAhead() {
    for (AheadDecode* a : s_ahead) {
        // Waiting comes first even though the result is thrown away, because the thread still
        // writes to the record that is deleted below.
        Platform_ThreadJoin(a->thread);
        MEM_FREE(a->pixels);
        delete a;
    }
    s_ahead.clear();
}

static bool DecodeImage(const uint8_t* blob, size_t size, int* w, int* h, uint32_t** px) {
    if (!blob || size == 0) return false;
    // An installed decoder has the last word: when it fails, the built-in formats are not tried.
    if (s_decoder) return s_decoder(blob, size, w, h, px);
    if (TakeDecodedAhead(blob, size, w, h, px)) return true;
    return DecodeBuiltin(blob, size, w, h, px);
}

TextureObject* GR_Texture_CreateFromImage(const uint8_t* blob, size_t size, ImageInfo* info, int kind, int flag) {
    (void)flag;
    if (!blob) return nullptr;
    // A raw image has a 16-byte header: the tag, then width, height and format as 32-bit values,
    // with the pixels right behind. The fields are copied out because the blob need not be
    // aligned.
    if (size >= 16 && std::memcmp(blob, "RAW ", 4) == 0) {
        uint32_t w, h, fmt;
        std::memcpy(&w, blob + 4, 4);
        std::memcpy(&h, blob + 8, 4);
        std::memcpy(&fmt, blob + 12, 4);
        // The side limit also keeps the size sum below in range: 16384 x 16384 x 4 is 2^30 bytes.
        if (fmt > 1 || w == 0 || h == 0 || w > 16384 || h > 16384) return nullptr;
        size_t bpp = fmt == 0 ? 4 : 2;
        if (size < 16 + (size_t)w * h * bpp) return nullptr; // the pixels must lie inside the blob
        if (info) *info = ImageInfo{(int)w, (int)h, fmt == 0 ? 32 : 16, 0, fmt == 0 ? 6 : 11, -1, fmt == 0 ? 6 : 11};
        // The pixels are converted in place (the blob lives in writable memory).
        uint8_t* p = const_cast<uint8_t*>(blob) + 16;
        size_t n = (size_t)w * h;
        if (fmt == 0) {
            // Swaps the first and third byte of a pixel: 11 22 33 44 becomes 33 22 11 44, which
            // reads as 0x44112233 on a little-endian machine. As the blob itself changes, a second
            // call on the same bytes would swap them back, so a raw blob is turned into a texture
            // once.
            for (size_t i = 0; i < n; i++) std::swap(p[i * 4], p[i * 4 + 2]);
        } else {
            for (size_t i = 0; i < n; i++) {
                uint16_t v;
                std::memcpy(&v, p + i * 2, 2);
                // Reverses the four 4-bit channels, which moves alpha from the lowest digit to the
                // highest: 0x1234 becomes 0x4321.
                v = (uint16_t)(((v & 0xF) << 12) | ((v & 0xF0) << 4) | ((v >> 4) & 0xF0) | (v >> 12));
                std::memcpy(p + i * 2, &v, 2);
            }
        }
        int k = fmt == 0 ? 6 : 11;
        if (CreateTexturesOnDemand) {
            TextureObject* o = new TextureObject((int)w, (int)h, 1);
            // The blob is kept by pointer and already converted, so SetupD3DTexture sends it as it
            // stands. It has to outlive the object, or at least its last re-creation.
            o->blob = blob;
            o->blobSize = size;
            o->kind = (uint32_t)k;
            GR_Texture_SetPool(o, g_GR.managedPool ? 1 : 0);
            return o;
        }
        TextureObject* o = GR_Texture_CreateObject((int)w, (int)h, 1, 0, k);
        if (o) GR_Texture_Upload(o, 0, (int)w, (int)h, p);
        return o;
    }
    int w = 0, h = 0;
    uint32_t* px = nullptr;
    if (CreateTexturesOnDemand) {
        // Only the size is read now; the pixels are decoded when the texture is first used.
        TextureObject* o;
        if (size >= 4 && blob[0] == 0x89 && blob[1] == 'P' && blob[2] == 'N' && blob[3] == 'G') {
            // Starts as 1 x 1 and takes the size that the probe finds. When the probe fails, the
            // object is still returned at 1 x 1.
            o = new TextureObject(1, 1, 1);
            o->kind = 6;
            int32_t pw = 0, ph = 0;
            if (GR_Texture_ProbePNG(blob, size, &pw, &ph)) {
                o->width = std::max(1, pw);
                o->height = std::max(1, ph);
            } else {
                GR_ConsoleOutput("an error occured");
            }
            if (info) *info = ImageInfo{o->width, o->height, kind == 6 ? 32 : 16, 0, kind, 0, kind};
        } else {
            // For formats other than PNG the size is found by decoding the whole image. The pixels
            // are dropped at once and decoded again at first use.
            if (!DecodeImage(blob, size, &w, &h, &px)) return nullptr;
            MEM_FREE(px);
            o = new TextureObject(w, h, 1);
            o->kind = (uint32_t)(kind ? kind : 6);
            if (info) *info = ImageInfo{w, h, 32, 0, kind, 0, kind};
        }
        o->blob = blob;
        o->blobSize = size;
        GR_Texture_SetPool(o, g_GR.managedPool ? 1 : 0);
        return o;
    }
    if (!DecodeImage(blob, size, &w, &h, &px)) {
        // An image that cannot be decoded still yields an object here, with size 0 x 0 and no
        // device texture. A result that is not null therefore proves nothing; info reports width
        // and height 0, which callers test before dividing by them.
        if (info) *info = ImageInfo{0, 0, 32, 0, kind, 0, kind};
        TextureObject* o = new TextureObject(nullptr, 0, 0, 1, (uint32_t)kind);
        GR_Texture_SetPool(o, g_GR.managedPool ? 1 : 0);
        return o;
    }
    if (info) *info = ImageInfo{w, h, 32, 1, kind, 0, kind};
    if (g_CompressTextures) Image_CompressDecompressDXT5(px, w, h);
    TextureObject* o = new TextureObject(nullptr, w, h, 1, (uint32_t)(kind ? kind : 6));
    // Decoded pixels are 4 bytes each whatever kind was asked for, so the object gets the matching
    // kind, while info still reports the requested one.
    o->kind = 6;
    // A block is taken over only when it meets the 16-byte alignment that AllocPixelCopy gives
    // other copies; otherwise it is copied and freed.
    if (((uintptr_t)px & 15) == 0) {
        // The decoded block becomes the texture's own copy of its pixels: no second image's worth of fresh memory.
        o->pixelAlloc = px;
        o->pixels = (uint8_t*)px;
    } else {
        AllocPixelCopy(o);
        std::memcpy(o->pixels, px, (size_t)w * h * 4);
        MEM_FREE(px);
    }
    // The texture keeps the image's own size, without rounding. If the device refuses it, the
    // pixel copy stays with the object and the last branch of SetupD3DTexture can try again later.
    if (CreateDeviceObjects(o, false)) {
        SendPixels(o, o->pixels, w, h);
        // A texture page's empty parts hold no memory (a page of the data file's is often a third empty).
        rdev::Device::GiveBackBlankPages(o->texture->level0);
        // Made now, never re-created: the device texture holds the pixels, the decoded block is not kept.
        MEM_FREE(o->pixelAlloc);
        o->pixelAlloc = nullptr;
        o->pixels = nullptr;
    }
    GR_Texture_SetPool(o, g_GR.managedPool ? 1 : 0);
    return o;
}

bool GR_Texture_ProbePNG(const uint8_t* blob, size_t size, int32_t* width, int32_t* height) {
    return GR_PNG_Probe(blob, size, width, height, true);
}

// Builds the device texture from the first source the object has, in this order: render target
// (made without pixels), late pixels, raw blob, image blob, pixel copy. An existing texture counts
// as success. The content stamp is left alone here; GR_Texture_EnsureCreated renews it.
bool SetupD3DTexture(TextureObject* o) {
    if (!o || o->texture || !g_GR.device) return o && o->texture;
    bool rt = (o->flags & 0x40000000) != 0;
    if (rt) {
        if (!CreateDeviceObjects(o, true)) {
            GR_ConsoleOutput("SetupD3DTexture failed - %08x\n", 0x8876017Cu);
            return false;
        }
        return true;
    }
    if (o->latePixels) {
        if (!CreateDeviceObjects(o, false)) {
            GR_ConsoleOutput("SetupD3DTexture failed - %08x\n", 0x8876017Cu);
            return false;
        }
        SendPixels(o, (const uint8_t*)o->latePixels, o->lateWidth, o->lateHeight);
        o->latePixels = nullptr; // the owner's pixels are not read again
        return true;
    }
    if (o->blob && o->blobSize >= 16 && std::memcmp(o->blob, "RAW ", 4) == 0) {
        if (!CreateDeviceObjects(o, false)) {
            GR_ConsoleOutput("SetupD3DTexture failed - %08x\n", 0x8876017Cu);
            return false;
        }
        SendPixels(o, o->blob + 16, o->width, o->height);
        return true;
    }
    if (o->blob) {
        int w = 0, h = 0;
        uint32_t* px = nullptr;
        // Decoding comes before the device objects are made, so bytes that cannot be decoded do
        // not leave an empty texture behind that would pass for a finished one.
        if (!DecodeImage(o->blob, o->blobSize, &w, &h, &px)) return false;
        if (g_CompressTextures) Image_CompressDecompressDXT5(px, w, h);
        if (!CreateDeviceObjects(o, false)) {
            MEM_FREE(px);
            return false;
        }
        // Scaled down by the global texture scale: nearest texel.
        rdev::Surface* s = o->texture->level0;
        g_GR.device->Touch(s);
        for (int y = 0; y < s->height; y++)
            for (int x = 0; x < s->width; x++) {
                // With a 256 pixel image in a 128 texel texture, column 5 takes source column 5 *
                // 256 / 128 = 10. The product is formed in 64 bits, and the result is held to the
                // last row and column.
                int sx = std::min(w - 1, (int)((int64_t)x * w / s->width)), sy = std::min(h - 1, (int)((int64_t)y * h / s->height));
                s->pixels[(size_t)y * s->pitch + x] = px[(size_t)sy * w + sx];
            }
        MEM_FREE(px);
        return true;
    }
    if (!CreateDeviceObjects(o, false)) {
        GR_ConsoleOutput("SetupD3DTexture failed - %08x\n", 0x8876017Cu);
        return false;
    }
    if (o->pixels) SendPixels(o, o->pixels, o->width, o->height);
    return true;
}

void GR_Texture_EnsureCreated(TextureObject* o) {
    // The stamp changes only when the texture is really made by this call, so asking for an
    // existing texture does not make its pixels look new.
    if (o && !o->texture && SetupD3DTexture(o)) GR_Texture_Touch(o);
}

// Outside on-demand mode this does nothing, so a texture from GR_Texture_CreateWhenUsed goes on
// waiting for its first real use.
void GR_Texture_Prefetch(TextureObject* o) {
    if (CreateTexturesOnDemand) GR_Texture_EnsureCreated(o);
}

void GR_Texture_ResolveTarget(TextureObject* o) {
    if (!o) return;
    if (CreateTexturesOnDemand && !o->texture) return;
    // The colour surface is level 0 of the texture itself: nothing to copy.
    o->flags &= ~1;
}

void GR_Texture_SetStage(int stage, TextureObject* o) {
    if (stage < 0 || stage > 8 || !g_GR.device) return;
    if (!o) {
        g_GR.device->SetTexture(stage, nullptr);
        return;
    }
    // The last chance to make a texture that waits for its first use: the device is given
    // o->texture just below.
    if (MadeWhenNeeded(o)) SetupD3DTexture(o);
    if (o->flags & 1) GR_Texture_ResolveTarget(o);
    g_GR.device->SetTexture(stage, o->texture);
    // One remembered texture serves all stages, so binding A, then B, then A again counts three
    // swaps, while binding A twice in a row counts one. Unbinding a stage counts nothing.
    if (o->texture != s_lastBound) {
        GR_TextureSwapCount++;
        s_lastBound = o->texture;
    }
}

void GR_Texture_SetStageOps(bool textured) {
    if (!g_GR.device) return;
    using namespace rdev;
    if (textured) {
        // Texture and vertex values are multiplied for colour and alpha alike, so white vertices
        // at full alpha show the texture unchanged.
        g_GR.device->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
        g_GR.device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        g_GR.device->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
        g_GR.device->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
        g_GR.device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
        g_GR.device->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    } else {
        g_GR.device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        g_GR.device->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    }
}

static bool OwnedBlob(const TextureObject* o) {
    if (!o->blob) return false;
    // Bytes inside the data file or the built-in table are part of a larger block and must not be
    // freed by themselves, whatever ownsBlob says.
    if (s_inGameData && s_inGameData(o->blob)) return false;
    if (GR_BuiltinImages_Contains(o->blob)) return false;
    return o->ownsBlob;
}

void GR_Texture_Flush(TextureObject* o) {
    if (!CreateTexturesOnDemand || !o) return;
    // The batch and the target stack let go of the texture before its device objects are released.
    // The object keeps its source for SetupD3DTexture; a render target has none and comes back
    // without its drawing.
    GR_Batch_ForgetTexture(o);
    GR_RenderTarget_Forget(o);
    if (o->texture) ReleaseDeviceObjects(o);
}

void GR_Texture_Free(TextureObject* o) {
    if (!o) return;
    GR_Batch_ForgetTexture(o);
    // A saved level would restore this texture in GR_RenderTarget_Pop, so it must live until then.
    // The object is still valid after this return, and the caller has to keep its pointer.
    if (GR_RenderTarget_Holds(o)) {
        GR_ReportError("Cannot free this surface - call surface_reset_target before calling surface_free\n", false);
        return;
    }
    GR_RenderTarget_Forget(o);
    // Stages that still use the texture are emptied before it is released, so the device is not
    // left holding a dead texture.
    if (g_GR.device)
        for (int s = 0; s < 8; s++)
            if (o->texture && g_GR.device->GetTexture(s) == o->texture) g_GR.device->SetTexture(s, nullptr);
    ReleaseDeviceObjects(o);
    if (CreateTexturesOnDemand && OwnedBlob(o)) MEM_FREE(const_cast<uint8_t*>(o->blob));
    if (o->pixelAlloc) MEM_FREE(o->pixelAlloc);
    delete o;
}

void GR_BuiltinImages_Init(const uint8_t* table, size_t size, GR_BuiltinImageFillFn fill) {
    s_builtinBase = table;
    s_builtinSize = size;
    s_builtinFill = table ? fill : nullptr;
}

bool GR_BuiltinImages_Contains(const void* p) {
    if (!s_builtinBase) return false;
    auto a = (const uint8_t*)p;
    // The end is exclusive: an address just behind the table does not belong to it.
    return a >= s_builtinBase && a < s_builtinBase + s_builtinSize;
}

TextureObject* GR_Texture_CreateBuiltin(int n) {
    if (!s_builtinBase || s_builtinSize < 4) return nullptr;
    uint32_t count;
    std::memcpy(&count, s_builtinBase, 4);
    // The table starts with a 32-bit count, followed by 8 bytes per image: size, then offset from
    // the start of the table. Image 2 has its size at byte 20 and its offset at byte 24, so the
    // table must hold at least 28 bytes.
    if (n < 0 || (uint32_t)n >= count || 4 + 8 * (size_t)(n + 1) > s_builtinSize) return nullptr;
    uint32_t size, offset;
    std::memcpy(&size, s_builtinBase + 4 + 8 * n, 4);
    std::memcpy(&offset, s_builtinBase + 8 + 8 * n, 4);
    if ((size_t)offset + size > s_builtinSize) return nullptr;
    // Called once the entry is known to lie inside the table and before its bytes are decoded, so
    // a fill function can supply them at the last moment.
    if (s_builtinFill) s_builtinFill(n);
    ImageInfo info;
    return GR_Texture_CreateFromImage(s_builtinBase + offset, size, &info, 0, 0);
}

// ---- render-target stack ----

namespace {
// What one push saves. The colour and depth surfaces carry references that the pop gives back; the
// bound textures are plain pointers, which is why freeing a texture asks GR_RenderTarget_Holds
// first.
struct TargetLevel {
    rdev::Surface* colour[4];
    TextureObject* bound[4];
    rdev::DepthSurface* depth;
};
TargetLevel s_levels[8];
// The textures set as targets right now, null where none is set. Earlier settings lie in s_levels
// below s_rtDepth, so a push at depth 8 is refused.
TextureObject* s_bound[4] = {};
int s_rtDepth = 0;
} // namespace

int GR_RenderTarget_Depth() { return s_rtDepth; }

// Saves the current targets and leaves them in place; a GR_RenderTarget_Set after it makes the
// change. False means nothing was saved, so no pop may be paired with it.
bool GR_RenderTarget_Push() {
    if (s_rtDepth >= 8 || !g_GR.device) return false;
    TargetLevel& L = s_levels[s_rtDepth];
    for (int s = 0; s < 4; s++) {
        L.colour[s] = s < g_GR.mrtCount ? g_GR.device->GetRenderTarget(s) : nullptr;
        L.bound[s] = s_bound[s];
    }
    L.depth = g_GR.device->GetDepthStencil();
    s_rtDepth++;
    return true;
}

bool GR_RenderTarget_Pop() {
    if (!g_GR.device || s_rtDepth <= 0) return false;
    // Draws still waiting in the batch belong to the target in use now and would otherwise land on
    // the restored one.
    GraphicsFlush();
    s_rtDepth--;
    TargetLevel& L = s_levels[s_rtDepth];
    for (int s = 0; s < g_GR.mrtCount && s < 4; s++) {
        if (!g_GR.device->SetRenderTarget(s, L.colour[s]) && s == 0) {
            rdev::Device::Release(L.colour[s]);
            L.colour[s] = nullptr;
            return false;
        }
        // The saved reference is dropped after the device has been given the surface, so the
        // surface cannot vanish in between.
        rdev::Device::Release(L.colour[s]);
        L.colour[s] = nullptr;
        s_bound[s] = L.bound[s];
        if (s_bound[s]) {
            GR_Texture_EnsureCreated(s_bound[s]);
            // The restored texture can be drawn into again from here on, so it is marked as
            // changed and gets a new stamp, just as in GR_RenderTarget_Set.
            s_bound[s]->flags |= 1;
            GR_Texture_Touch(s_bound[s]);
        }
    }
    g_GR.device->SetDepthStencil(L.depth);
    rdev::Device::Release(L.depth);
    L.depth = nullptr;
    // The device resets its viewport with the target; the engine's viewport is put back by its caller.
    return true;
}

void GR_RenderTarget_PopAll() {
    while (s_rtDepth > 0)
        if (!GR_RenderTarget_Pop()) {
            // Without a device the saved references are dropped.
            s_rtDepth--;
            TargetLevel& L = s_levels[s_rtDepth];
            for (auto& c : L.colour) {
                rdev::Device::Release(c);
                c = nullptr;
            }
            rdev::Device::Release(L.depth);
            L.depth = nullptr;
        }
}

bool GR_RenderTarget_Set(int slot, TextureObject* o) {
    if (!g_GR.device || slot < 0 || slot >= g_GR.mrtCount || !o) return false;
    // As in the pop, waiting draws go out while their own target is still set.
    GraphicsFlush();
    GR_Texture_EnsureCreated(o);
    // Still null when the texture could not be made; the old target then stays in place.
    if (!o->colourSurface) return false;
    bool ok = g_GR.device->SetRenderTarget(slot, o->colourSurface);
    // The depth buffer goes with slot 0; setting a further slot leaves it alone.
    if (slot == 0) ok = g_GR.device->SetDepthStencil(o->depthSurface);
    s_bound[slot] = o;
    o->flags |= 1;
    GR_Texture_Touch(o);
    return ok;
}

// Looks at saved levels alone. A texture that is merely the current target is not held;
// GR_RenderTarget_IsBound answers for that one.
bool GR_RenderTarget_Holds(TextureObject* o) {
    for (int l = 0; l < s_rtDepth; l++)
        for (auto* b : s_levels[l].bound)
            if (b == o) return true;
    return false;
}

// Removes the texture from saved levels and current slots. The surface references in the saved
// levels stay until their pop, which then restores the surface with no texture recorded for it.
void GR_RenderTarget_Forget(TextureObject* o) {
    for (int l = 0; l < s_rtDepth; l++)
        for (auto& b : s_levels[l].bound)
            if (b == o) b = nullptr;
    for (int s = 0; s < 4; s++)
        if (s_bound[s] == o) {
            s_bound[s] = nullptr;
            // A freed target must not stay bound on the device.
            if (g_GR.device && o->colourSurface) {
                rdev::Surface* cur = g_GR.device->GetRenderTarget(s);
                // The slot is changed only if the device still has this very surface there. Slot 0
                // falls back to the screen's back buffer, while the other slots are left empty.
                if (cur == o->colourSurface) {
                    if (s == 0) {
                        rdev::Surface* bb = g_GR.device->GetBackBuffer();
                        g_GR.device->SetRenderTarget(0, bb);
                        rdev::Device::Release(bb);
                    } else {
                        g_GR.device->SetRenderTarget(s, nullptr);
                    }
                }
                // GetRenderTarget returned a reference of its own, which has to be given back
                // whether or not the slot was changed.
                rdev::Device::Release(cur);
            }
        }
}

// ---- read-back, write and copy ----

uint32_t* GR_Screen_ReadRect(int screenWidth, int screenHeight, int x, int y, int* width, int* height) {
    if (!g_GR.device || !width || !height) return nullptr;
    // Waiting draws are sent and then carried out, so that the pixel memory read below is up to
    // date.
    GraphicsFlush();
    g_GR.device->Settle();
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // The size is cut to what exists and handed back through the same pointers: 50 columns from x
    // = 780 on a screen 800 wide give 20. Rows in the result are that shorter width apart.
    int w = std::min(*width, screenWidth - x), h = std::min(*height, screenHeight - y);
    if (w <= 0 || h <= 0) return nullptr;
    rdev::Surface* src;
    TextureObject* bound = nullptr;
    // While a surface is set in slot 0 it is read in place of the screen. It may be smaller than
    // the screen, hence the second cut against the source's own size.
    if (g_BoundSurfaces[0] >= 0) {
        SurfaceRecord* r = GR_Surface_Find(g_BoundSurfaces[0]);
        bound = r ? GR_Texture_GetObject(r->textureId) : nullptr;
    }
    if (bound) {
        GR_Texture_EnsureCreated(bound);
        src = bound->colourSurface;
        // The back buffer arrives with a reference, so one is added here too and both paths can
        // end in the same release.
        rdev::Device::AddRef(src);
    } else {
        src = g_GR.device->GetBackBuffer();
    }
    if (!src) return nullptr;
    w = std::min(w, src->width - x);
    h = std::min(h, src->height - y);
    if (w <= 0 || h <= 0) {
        rdev::Device::Release(src);
        return nullptr;
    }
    *width = w;
    *height = h;
    uint32_t* out = (uint32_t*)MEM_ALLOC((size_t)w * h * 4, false);
    for (int r = 0; r < h; r++) std::memcpy(out + (size_t)r * w, src->pixels + (size_t)(y + r) * src->pitch + x, (size_t)w * 4);
    rdev::Device::Release(src);
    return out;
}

uint32_t* GR_Texture_ReadRect(TextureObject* o, int x, int y, int width, int height) {
    if (!o || !g_GR.device) return nullptr;
    GraphicsFlush();
    if (y < 0) y = 0;
    if (width <= 0 || height <= 0) return nullptr;
    // Read through an image of the requested size: beyond the largest the device makes, nothing comes back.
    if (width > GR_Texture_GetMaxSize() || height > GR_Texture_GetMaxSize()) return nullptr;
    GR_Texture_EnsureCreated(o);
    if (x < 0) x = 0;
    if (!o->texture) return nullptr;
    g_GR.device->Settle();
    rdev::Surface* s = o->texture->level0;
    // Unlike the screen read, the block keeps the requested size and is zero where the texture
    // ends: 10 columns from x = 60 of a 64 texel texture copy 4 and leave 6 zero, with rows still
    // 10 apart.
    int cols = x + width > s->width ? s->width - x : width;
    int rows = y + height > s->height ? s->height - y : height;
    if (cols <= 0 || rows <= 0) return nullptr;
    uint32_t* out = (uint32_t*)MEM_ALLOC((size_t)width * height * 4, true);
    for (int r = 0; r < rows; r++) std::memcpy(out + (size_t)r * width, s->pixels + (size_t)(y + r) * s->pitch + x, (size_t)cols * 4);
    return out;
}

bool GR_Texture_ReadPixel(TextureObject* o, int x, int y, uint32_t* out) {
    *out = 0;
    if (!o || !g_GR.device) return false;
    // Scripts read images pixel by pixel with nothing drawn in between: the flush is skipped while it has nothing
    // to do.
    if (!GR_Batch_Idle()) GraphicsFlush();
    if (!o->texture) GR_Texture_EnsureCreated(o);
    if (!o->texture) return false;
    g_GR.device->Settle();
    rdev::Surface* s = o->texture->level0;
    // A point outside the texture leaves 0 in *out and still returns true; false is kept for a
    // texture that cannot be read at all.
    if (x >= 0 && y >= 0 && x < s->width && y < s->height) *out = s->pixels[(size_t)y * s->pitch + x];
    return true;
}

uint32_t* GR_Texture_GrabRect(TextureObject* o, int x, int y, int width, int height) { return GR_Texture_ReadRect(o, x, y, width, height); }

void GR_Texture_Touch(TextureObject* o) {
    // One counter serves all textures, so a stamp also identifies the texture: two objects do not
    // share a value.
    static uint64_t s_stamp = 0;
    if (o) o->contentStamp = ++s_stamp;
}

uint32_t* GR_Texture_Pixels(TextureObject* o, int* width, int* height, int* pitch) {
    if (!o || !g_GR.device) return nullptr;
    // Draws queued earlier expect the old pixels, so they go out before the caller can overwrite
    // them.
    GraphicsFlush();
    GR_Texture_EnsureCreated(o);
    if (!o->texture || !o->texture->level0 || !o->texture->level0->pixels) return nullptr;
    rdev::Surface* s = o->texture->level0;
    g_GR.device->Touch(s); // the caller writes the pixels
    *width = s->width;
    *height = s->height;
    *pitch = s->pitch;
    return s->pixels;
}

const uint32_t* GR_Texture_PixelsToRead(TextureObject* o, int* width, int* height, int* pitch) {
    if (!o || !g_GR.device) return nullptr;
    if (!GR_Batch_Idle()) GraphicsFlush();
    GR_Texture_EnsureCreated(o);
    if (!o->texture || !o->texture->level0 || !o->texture->level0->pixels) return nullptr;
    g_GR.device->Settle();
    const rdev::Surface* s = o->texture->level0;
    *width = s->width;
    *height = s->height;
    *pitch = s->pitch;
    return s->pixels;
}

bool GR_RenderTarget_IsBound(const TextureObject* o) {
    for (TextureObject* b : s_bound)
        if (o && b == o) return true;
    return false;
}

void GR_Texture_WriteRect(const uint32_t* pixels, TextureObject* o, int x, int y, int width, int height) {
    if (!o || !pixels || !g_GR.device) return;
    GraphicsFlush();
    // The stamp changes even when the rectangle turns out to lie outside. A new stamp may thus
    // come with unchanged pixels, which costs a cache a rebuild, while the reverse would leave it
    // stale.
    GR_Texture_Touch(o);
    if (y < 0) y = 0;
    if (width < 1 || height < 1) return;
    if (width > GR_Texture_GetMaxSize() || height > GR_Texture_GetMaxSize()) return;
    GR_Texture_EnsureCreated(o);
    if (x < 0) x = 0;
    if (!o->texture) return;
    rdev::Surface* s = o->texture->level0;
    int cols = x + width > s->width ? s->width - x : width;
    int rows = y + height > s->height ? s->height - y : height;
    if (cols <= 0 || rows <= 0) return;
    g_GR.device->Touch(s);
    // Source rows are width pixels apart even when the right side is cut off, so the step is width
    // and not cols.
    for (int r = 0; r < rows; r++) std::memcpy(s->pixels + (size_t)(y + r) * s->pitch + x, pixels + (size_t)r * width, (size_t)cols * 4);
    // Keep the pixel copy of ordinary textures in step, so re-creation shows what was written.
    if (o->pixels && o->kind != 11 && !(o->flags & 0x40000000))
        for (int r = 0; r < rows && y + r < o->height; r++)
            std::memcpy(o->pixels + ((size_t)(y + r) * o->width + x) * 4, pixels + (size_t)r * width, (size_t)std::min(cols, o->width - x) * 4);
    o->flags |= 1;
}

bool GR_Texture_CopyRect(TextureObject* dst, int dxIn, int dyIn, TextureObject* src, int sxIn, int syIn, int widthIn,
                         int heightIn) {
    if (!dst || !src || !g_GR.device) return false;
    // Clipped in 64 bits: the rectangle may lie anywhere in the integer range.
    int64_t dx = dxIn, dy = dyIn, sx = sxIn, sy = syIn, width = widthIn, height = heightIn;
    GR_Texture_EnsureCreated(dst);
    GR_Texture_EnsureCreated(src);
    GraphicsFlush();
    GR_Texture_Touch(dst);
    if (!dst->texture || !src->texture) return false;
    // Cutting one side moves the other along, so pixels keep their partners: sx = -3, dx = 10,
    // width = 20 becomes sx = 0, dx = 13, width = 17. The destination steps below do the same in
    // reverse and can only raise sx and sy.
    if (sx < 0) { width += sx; dx -= sx; sx = 0; }
    if (sy < 0) { height += sy; dy -= sy; sy = 0; }
    if (dx < 0) { width += dx; sx -= dx; dx = 0; }
    if (dy < 0) { height += dy; sy -= dy; dy = 0; }
    rdev::Surface* d = dst->texture->level0;
    rdev::Surface* s = src->texture->level0;
    // The right and bottom edges are cut last, against both surfaces, since the starting points
    // have to be final by then.
    if (dx + width > d->width) width = d->width - dx;
    if (sx + width > s->width) width = s->width - sx;
    if (dy + height > d->height) height = d->height - dy;
    if (sy + height > s->height) height = s->height - sy;
    if (width <= 0 || height <= 0) return false;
    // Rectangles are given as left, top, right, bottom. Both have the same width and height, so
    // the stretch copies without scaling.
    int sr[4] = {(int)sx, (int)sy, (int)(sx + width), (int)(sy + height)};
    int dr[4] = {(int)dx, (int)dy, (int)(dx + width), (int)(dy + height)};
    bool ok = g_GR.device->StretchRect(s, sr, d, dr, true);
    dst->flags |= 1;
    return ok;
}
