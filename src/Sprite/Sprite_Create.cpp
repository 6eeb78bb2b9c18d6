// Sprites made at run time: from image files and URLs, the screen and surfaces, by duplicating, assigning and
// merging sprites, and by taking alpha from another sprite.
#include "Sprite/Sprite_Main.h"
#include "Code/VM_Error.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/JPEG_Main.h"
#include "Graphics_API/PNG_Main.h"
#include "Support/LoadSave.h"
#include "IO/LoadSave_Http.h"
#include "Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include "Support/TBitmap.h"
#include "Support/Support_Data_Structures.h"
#include <cctype>
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

// ---- images ------------------------------------------------------------------------------------------------

uint32_t* Image_DecodeFile(const uint8_t* data, size_t size, int32_t* w, int32_t* h, bool pngNeedsSignature) {
    *w = *h = 0;
    if (!data || size == 0) return nullptr;
    static const uint8_t kJpeg[3] = {0xFF, 0xD8, 0xFF}, kGif[4] = {'G', 'I', 'F', '8'}, kPng[4] = {0x89, 'P', 'N', 'G'};
    // A JPEG or GIF signature only picks the decoder to try first. If that decoder fails, control
    // falls through to the PNG path instead of returning.
    if (size >= 3 && std::memcmp(data, kJpeg, 3) == 0)
        if (uint32_t* p = JPEG_Decode(data, size, w, h)) return p;
    if (size >= 4 && std::memcmp(data, kGif, 4) == 0)
        if (uint32_t* p = GIF_Decode(data, size, w, h)) return p;
    // Callers that may hold something other than an image, such as a web reply, ask for this check
    // so that unknown bytes never reach the PNG decoder.
    if (pngNeedsSignature && (size < 4 || std::memcmp(data, kPng, 4) != 0)) return nullptr;
    if (uint32_t* ahead = GR_PNG_TakeDecodedArgument(data, size, w, h)) return ahead; // the file it was started with
    int32_t pw = 0, ph = 0;
    uint32_t* png = GR_PNG_Decode(data, size, &pw, &ph, false);
    // The decoder keeps its image until it is released or taken, so the failure path has to
    // release it.
    if (!png || pw <= 0 || ph <= 0) {
        GR_PNG_Release();
        return nullptr;
    }
    // The decoder's own image becomes the caller's.
    uint32_t* pixels = GR_PNG_TakePixels();
    if (pixels) *w = pw, *h = ph;
    return pixels;
}

namespace {
// A 32-bit TBitmap holding a copy of the pixels (null for unusable pixels).
std::unique_ptr<IBitmap> BitmapOf(const uint32_t* pixels, int32_t w, int32_t h) {
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_Create(pixels, w, h));
    if (!loader) return nullptr;
    // The bitmap takes the loader's block itself rather than a second copy of it.
    TBitmap* b = TBitmap_Create();
    b->Attach(loader->m_block, loader->m_blockSize);
    // The block now belongs to the TBitmap. Clearing the loader's pointer keeps the loader's
    // destruction from freeing it a second time.
    loader->m_block = nullptr;
    loader->m_imageCount = 0;
    return std::unique_ptr<IBitmap>(b);
}
} // namespace

// Common last step after the bitmaps change. The frame count is taken from the bitmaps, so a
// caller only edits that list and the size, then calls this; textures, entries, box and masks
// follow from them.
void CSprite::RebuildFrames() {
    frameCount = (int32_t)bitmaps.size();
    CreateTextures();
    CreatePageEntries();
    ComputeBoundingBox();
    BuildMasks();
}

void CSprite::LoadFromPixels(const uint32_t* pixels, int32_t w, int32_t h, const SpriteLoadOptions& o,
                             uint32_t** owned) {
    // Pixels kept as they are become the sprite's image (their block itself when the caller hands it over, else a
    // copy); the others go through a bitmap for the conversion.
    bool usable = pixels && w > 0 && h > 0 && (int64_t)w * h * 4 + BITMAP_BLOCK_HEADER_SIZE <= INT_MAX;
    std::unique_ptr<IBitmap> image = usable && !o.plainCopy ? BitmapOf(pixels, w, h) : nullptr;
    // A strip holds at most one frame per pixel column.
    int frames = std::clamp(o.frames, 1, std::max(1, w));
    Clear();
    transparent = o.removeBackground;
    smooth = o.smooth;
    // The sprite has already been cleared here, so unusable pixels leave it empty, not as it was.
    if (!usable || (!o.plainCopy && !image)) {
        GR_ConsoleOutput("CSprite::LoadStrip :: Unable to load sprite data\n");
        return;
    }
    // Integer division: a strip 100 wide with 3 frames gives frames 33 wide, cut at x 0, 33 and
    // 66, and the last column is left out.
    width = std::max(1, w / frames);
    height = h;
    std::unique_ptr<CBitmap32> whole;
    if (!o.plainCopy)
        whole.reset(CBitmap32::ConstructFromBitmap(image.get(), o.removeBackground, o.smooth));
    else if (owned && *owned == pixels)
        whole.reset(CBitmap32::ConstructAdopting(std::exchange(*owned, nullptr), w, h));
    else
        whole.reset(CBitmap32::ConstructFromPixels(pixels, w, h));
    // A single frame of the whole width is the converted image itself.
    if (frames == 1 && width == w && whole && whole->IsValid() && whole->GetWidth() == w && whole->GetHeight() == h)
        bitmaps.push_back(whole.release());
    else
        for (int i = 0; i < frames; i++) bitmaps.push_back(CBitmap32::ConstructPart(whole.get(), i * width, 0, width, height));
    xOrigin = o.xOrigin;
    yOrigin = o.yOrigin;
    bboxMode = BBOX_AUTOMATIC;
    preload = true;
    precise = o.precise;
    RebuildFrames();
}

void CSprite::LoadFromDecoded(uint32_t* pixels, int32_t w, int32_t h, const SpriteLoadOptions& o) {
    // LoadFromPixels clears the sprite, so name and index are put back afterwards, whether or not
    // the pixels could be used.
    const char* keep = name;
    int32_t keepIndex = index;
    LoadFromPixels(pixels, w, h, o, &pixels);
    name = keep;
    index = keepIndex;
    MEM_FREE(pixels); // null when the sprite took the block
}

bool CSprite::LoadFromImageData(const uint8_t* data, size_t size, const SpriteLoadOptions& o, bool pngNeedsSignature) {
    int32_t w = 0, h = 0;
    uint32_t* pixels = Image_DecodeFile(data, size, &w, &h, pngNeedsSignature);
    // Nothing has been cleared yet at this point, which is why a failed decode leaves the sprite
    // as it was. True means that the bytes decoded, not that LoadFromPixels accepted their size.
    if (!pixels) return false;
    LoadFromDecoded(pixels, w, h, o);
    return true;
}

bool CSprite::LoadFromFile(const char* path, const SpriteLoadOptions& o) {
    int32_t w = 0, h = 0;
    // The file the program was started with (or a copy of it) was decoded while it started: not read whole again.
    if (uint32_t* ahead = GR_PNG_TakeDecodedArgumentFile(path, &w, &h)) {
        LoadFromDecoded(ahead, w, h, o);
        return true;
    }
    size_t size = 0;
    uint8_t* data = LoadSave_ReadWholeFile(path, &size);
    if (!data) return false;
    // No signature is demanded of a local file: anything that is not decoded as JPEG or GIF is
    // tried as PNG.
    bool ok = LoadFromImageData(data, size, o, false);
    MEM_FREE(data);
    return ok;
}

void CSprite::CreateFromBitmap(TBitmap* bitmap, bool prec, bool removeBackground, bool smoothEdges, bool pre, int xorig,
                               int yorig, bool keepAlpha) {
    const char* keep = name;
    int32_t keepIndex = index;
    Clear();
    name = keep;
    index = keepIndex;
    // Clear has already run, so a null or invalid bitmap leaves an empty sprite that still has its
    // name and index.
    if (!bitmap) return;
    CBitmap32* frame = CBitmap32::ConstructFromTBitmap(bitmap, removeBackground, smoothEdges, keepAlpha);
    if (!frame->IsValid()) {
        delete frame;
        return;
    }
    width = frame->GetWidth();
    height = frame->GetHeight();
    transparent = removeBackground;
    smooth = smoothEdges;
    preload = pre;
    bboxMode = BBOX_AUTOMATIC;
    precise = prec;
    xOrigin = xorig;
    yOrigin = yorig;
    bitmaps.push_back(frame);
    RebuildFrames();
}

void CSprite::AddFromBitmap(TBitmap* bitmap, bool removeBackground, bool smoothEdges, bool keepAlpha) {
    // Only sprites with bitmaps of their own can grow. One drawn from the data file's pages has to
    // go through CreateBitmapsFromPages first.
    if (!bitmap || kind != SPRITE_KIND_BITMAP || UsesFilePages()) return;
    CBitmap32* frame = CBitmap32::ConstructFromTBitmap(bitmap, removeBackground, smoothEdges, keepAlpha);
    if (!frame->IsValid()) {
        delete frame;
        return;
    }
    // The first frame sets the sprite's size; later frames are resized to it, because one width
    // and height serve the whole sprite.
    if (frameCount <= 0 || bitmaps.empty()) {
        width = frame->GetWidth();
        height = frame->GetHeight();
    }
    frame->Resize(width, height);
    bitmaps.push_back(frame);
    RebuildFrames();
}

void CSprite::Merge(const CSprite* source) {
    if (!source) return;
    // Frames without bitmaps mean a sprite that is not made of run-time images. Sprite_Duplicate
    // gives a page-drawn sprite bitmaps of its own, which then passes this test. An empty
    // destination is accepted and takes the source's size.
    if (bitmaps.empty() && frameCount > 0) {
        Error_Report("sprite_merge() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (source->bitmaps.empty() && source->frameCount > 0) {
        Error_Report("sprite_merge() requires the source sprite to have been duplicated", false);
        return;
    }
    if (frameCount <= 0) {
        width = source->width;
        height = source->height;
    }
    // By index and up to the count it had: a sprite merged into itself grows while its frames are copied.
    const size_t count = source->bitmaps.size();
    for (size_t i = 0; i < count; i++) {
        CBitmap32* copy = CBitmap32::CopyConstruct(source->bitmaps[i]);
        // The copy is resized, never the source's bitmap, so the source stays unchanged.
        copy->Resize(width, height);
        bitmaps.push_back(copy);
    }
    RebuildFrames();
}

void CSprite::SetAlphaFromSprite(const CSprite* source) {
    if (!source || source->frameCount <= 0) return;
    if (UsesFilePages()) {
        Error_Report("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (source->UsesFilePages()) {
        Error_Report("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated", false);
        return;
    }
    if (source->bitmaps.empty()) return;
    FreeTextures(); // made from the pixels as they were
    // Source frames repeat when there are fewer of them: five frames with a source of two take
    // alpha from 0, 1, 0, 1, 0.
    for (size_t i = 0; i < bitmaps.size(); i++)
        bitmaps[i]->SetAlphaFrom(source->bitmaps[i % source->bitmaps.size()]);
    CreateTextures();
    CreatePageEntries();
}

TBitmap* CSprite::GetFrameBitmap(int frame) const {
    // The bitmap count is tested besides frameCount because a page-drawn sprite has frames but no
    // bitmaps.
    if (kind != SPRITE_KIND_BITMAP || frame < 0 || frame >= frameCount || frame >= (int)bitmaps.size()) return nullptr;
    return bitmaps[frame]->CreateTBitmap();
}

// Works in two stages. First every frame is read back from its texture page into a new bitmap, and
// any failure deletes those made so far and returns with the sprite untouched. Only then are the
// old entries, textures and bitmaps replaced.
bool CSprite::CreateBitmapsFromPages() {
    if (kind != SPRITE_KIND_BITMAP || !pageEntries) return false;
    std::vector<CBitmap32*> made;
    std::vector<int> scales;
    std::vector<TexturePageEntry> kept;
    for (int f = 0; f < frameCount; f++) {
        TexturePageEntry* e = pageEntries[f];
        TextureObject* object = e ? GR_Texture_GetObject(e->texture) : nullptr;
        uint32_t* px = (object && e->width > 0 && e->height > 0)
                           ? GR_Texture_GrabRect(object, e->x, e->y, e->width, e->height)
                           : nullptr;
        if (!px) {
            for (CBitmap32* b : made) delete b;
            return false;
        }
        // How many times smaller the image is on the page than in the sprite. A crop 100 wide
        // stored 50 wide gives 2, so a frame 128 wide becomes a bitmap 64 wide, with its offsets
        // halved too.
        int k = std::max(1, e->cropWidth / e->width);
        int fw = std::max(1, e->frameWidth / k), fh = std::max(1, e->frameHeight / k);
        CBitmap32* b = CBitmap32::ConstructFilled(fw, fh, 0);
        std::fill(b->Pixels(), b->Pixels() + (size_t)fw * fh, 0u); // cleared: transparent
        int ox = e->xOffset / k, oy = e->yOffset / k;
        for (int y = 0; y < e->height; y++)
            for (int x = 0; x < e->width; x++)
                if (ox + x >= 0 && ox + x < fw && oy + y >= 0 && oy + y < fh)
                    b->Pixels()[(size_t)(oy + y) * fw + ox + x] = px[(size_t)y * e->width + x];
        MEM_FREE(px);
        made.push_back(b);
        scales.push_back(k);
        kept.push_back(*e);
    }
    // The shared entries are dropped for owned ones; a frame packed at a reduced size draws at its first size.
    fileEntries_.clear();
    // Dropped, not freed: the shared entries belong to the data file. This comes before
    // FreeTextures and CreatePageEntries, so those work on a sprite that no longer refers to them.
    pageEntries = nullptr;
    ownsPageEntries = false;
    FreeTextures();
    for (CBitmap32* b : bitmaps) delete b;
    bitmaps = made;
    CreateTextures();
    CreatePageEntries();
    for (size_t f = 0; f < ownedEntries_.size() && f < scales.size(); f++) {
        TexturePageEntry* e = ownedEntries_[f];
        // The new entries describe the reduced bitmaps. Multiplying by the frame's scale restores
        // the drawn size: a 64 wide bitmap with scale 2 draws 128 wide, while its texture stays
        // 64.
        e->cropWidth = (int16_t)(e->cropWidth * scales[f]);
        e->cropHeight = (int16_t)(e->cropHeight * scales[f]);
        e->frameWidth = e->cropWidth;
        e->frameHeight = e->cropHeight;
    }
    FreeMasks();
    fileMaskCount = 0;
    fileMasks = nullptr;
    return true;
}

// ---- the sprite table's side -----------------------------------------------------------------------------

namespace {
// The match is case-sensitive and covers just these two prefixes; other strings are treated as
// file names.
bool IsUrl(const char* path) { return std::strncmp(path, "http://", 7) == 0 || std::strncmp(path, "https://", 8) == 0; }

// What a download needs when it completes. It holds the index, not a sprite pointer, because the
// sprite can be deleted or replaced in the meantime.
struct ImageRequest {
    int32_t index;
    SpriteLoadOptions options;
};

// Completion of a download begun by Sprite_FetchImage. The result map is built first, so the image
// event is returned whatever the outcome. In the map, status is 0 when bytes arrived and -1
// otherwise, while the HTTP code is given separately.
int OnImageLoaded(HTTP_REQ_CONTEXT* req, void* user, int* mapId) {
    ImageRequest* r = static_cast<ImageRequest*>(user);
    int received = req->m_Received.load();
    int status = req->m_HttpStatus.load();
    *mapId = DsMap_CreateFromPairs(4, "filename", 0.0, req->m_pURL ? req->m_pURL : "", "id", (double)r->index,
                                   (const char*)nullptr, "http_status", (double)status, (const char*)nullptr, "status",
                                   received > 0 ? 0.0 : -1.0, (const char*)nullptr);
    CSprite* s = Sprite_Get(r->index);
    // Only a 200 reply with data changes the sprite, and only if the index still holds one.
    if (status != 200 || received <= 0 || !s) return eAsyncEvent_Image;
    // The signature is required here because a server can answer 200 with a page of text instead
    // of an image.
    if (!s->LoadFromImageData(req->m_pData, (size_t)received, r->options, true))
        GR_ConsoleOutput("Failed to decode data in Sprite_Add %s\n", req->m_pURL ? req->m_pURL : "");
    Sprite_MarkInstancesDirty(r->index);
    return eAsyncEvent_Image;
}
// Frees the ImageRequest allocated in Sprite_FetchImage. Clearing the pointer makes a repeated
// call harmless.
void FreeImageRequest(HTTP_REQ_CONTEXT* req) {
    delete static_cast<ImageRequest*>(req->m_pUserData);
    req->m_pUserData = nullptr;
}

// Options shared by the alpha variants of add and replace. With plainCopy on, LoadFromPixels skips
// the bitmap conversion, so removeBackground only sets the transparent flag.
SpriteLoadOptions AlphaOptions(int frames, bool precise, bool preload, int xorig, int yorig) {
    SpriteLoadOptions o;
    o.frames = frames;
    o.precise = precise;
    o.removeBackground = true; // transparent, with the image's own alpha kept
    o.smooth = false;
    o.preload = preload;
    o.xOrigin = xorig;
    o.yOrigin = yorig;
    o.plainCopy = true;
    return o;
}
} // namespace

bool Sprite_MapImagePath(const char* name, std::string* out) {
    if (!name) return false;
    char mapped[1024];
    // A file in the save area takes precedence over one of the same name in the game's folder. If
    // its path cannot be mapped the call fails without trying the game's folder, and *out is
    // written only on success.
    if (LoadSave_SaveFileExists(name)) {
        if (!LoadSave_MapSavePath(mapped, sizeof mapped, name)) return false;
    } else if (LoadSave_BundleFileExists(name)) {
        if (!LoadSave_MapBundlePath(mapped, sizeof mapped, name)) return false;
    } else {
        return false;
    }
    *out = mapped;
    return true;
}

void Sprite_FetchImage(const char* url, int index, const SpriteLoadOptions& options) {
    g_HttpReportErrors = true;
    // The options are copied into the request, since the caller's may be gone before the reply
    // comes. FreeImageRequest is handed over to delete the request.
    LoadSave_HttpGet(url, OnImageLoaded, FreeImageRequest, new ImageRequest{index, options});
}

// An instance's bounding box depends on its sprite, so it must be worked out again after the image
// changes. Deactivated instances are included, as they would otherwise return with an old box.
// Does nothing without a current room.
void Sprite_MarkInstancesDirty(int index) {
    RoomInstances* room = g_CurrentRoomInstances;
    if (!room) return;
    for (RoomInstanceList* list : {&room->activeList, &room->deactivatedList})
        for (CInstance* i = list->head; i; i = i->next)
            if (i->spriteIndex == index) i->MarkBBoxDirty();
}

namespace {
// A stand-alone vector sprite file: the extension ".qns" in any letter case.
bool IsVectorFile(const std::string& path) {
    // Guards the subtraction below, which would wrap around for a path shorter than four
    // characters.
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = (char)std::tolower((unsigned char)c);
    return ext == ".qns";
}
} // namespace

int Sprite_CreateEmpty() { return Sprite_Add(new CSprite()); }

int Sprite_AddFromFile(const char* path, const SpriteLoadOptions& options) {
    if (!path) return -1;
    if (IsUrl(path)) {
        // The index is returned at once with an empty sprite in it, and OnImageLoaded fills that
        // sprite when the data arrives.
        int index = Sprite_CreateEmpty();
        Sprite_FetchImage(path, index, options);
        return index;
    }
    std::string mapped;
    if (!Sprite_MapImagePath(path, &mapped)) return -1;
    std::unique_ptr<CSprite> s(new CSprite());
    // The extension decides for vector files, and a damaged one fails here without being tried as
    // an image.
    if (IsVectorFile(mapped)) {
        if (!s->LoadVectorFile(mapped.c_str(), options.xOrigin, options.yOrigin)) return -1;
        return Sprite_Add(s.release());
    }
    // The skeleton loader gets the name as given because it finds its files itself; the image
    // loader needs the mapped path. On failure the unique_ptr deletes the sprite, so the table
    // never sees it.
    if (!s->LoadSkeletonFile(path) && !s->LoadFromFile(mapped.c_str(), options)) return -1;
    return Sprite_Add(s.release());
}

int Sprite_AddAlpha(const char* path, int frames, bool precise, bool preload, int xorig, int yorig) {
    std::string mapped;
    // URLs are refused outright; this variant loads from local files only.
    if (!path || IsUrl(path) || !Sprite_MapImagePath(path, &mapped)) return -1;
    std::unique_ptr<CSprite> s(new CSprite());
    if (!s->LoadSkeletonFile(path) &&
        !s->LoadFromFile(mapped.c_str(), AlphaOptions(frames, precise, preload, xorig, yorig)))
        return -1;
    return Sprite_Add(s.release());
}

bool Sprite_Replace(int index, const char* path, const SpriteLoadOptions& options) {
    if (index < 0 || index >= Sprite_Count() || !path) return false;
    if (IsUrl(path)) {
        // OnImageLoaded ignores an index without a sprite, so an unused index needs an empty one
        // before the download starts.
        if (!Sprite_Exists(index)) Sprite_Put(index, new CSprite());
        Sprite_FetchImage(path, index, options);
        return false;
    }
    std::string mapped;
    if (!Sprite_MapImagePath(path, &mapped)) return false;
    std::unique_ptr<CSprite> made;
    CSprite* s = Sprite_Get(index);
    // For an unused index the new sprite stays outside the table until it has loaded, so a failure
    // leaves the index unused. An existing sprite is loaded in place, and pointers to it stay
    // valid.
    if (!s) made.reset(s = new CSprite());
    bool ok = s->LoadSkeletonFile(path) || s->LoadFromFile(mapped.c_str(), options);
    if (made) {
        if (!ok) return false;
        Sprite_Put(index, made.release());
    } else {
        Sprite_Put(index, s); // the index and name again, and the name map
    }
    Sprite_MarkInstancesDirty(index);
    return ok;
}

bool Sprite_ReplaceAlpha(int index, const char* path, int frames, bool precise, bool preload, int xorig, int yorig) {
    if (index < 0 || index >= Sprite_Count() || !path) return false;
    std::string mapped;
    if (!Sprite_MapImagePath(path, &mapped)) return false;
    // A skeleton file is a skeleton here too, as for every other way a file becomes a sprite.
    CSprite* s = Sprite_Get(index);
    // An unused index gets its sprite only after a successful load; a failed one is deleted on
    // return.
    if (!s) {
        std::unique_ptr<CSprite> made(new CSprite());
        if (!made->LoadSkeletonFile(path) &&
            !made->LoadFromFile(mapped.c_str(), AlphaOptions(frames, precise, preload, xorig, yorig)))
            return false;
        Sprite_Put(index, made.release());
        return true;
    }
    return s->LoadSkeletonFile(path) ||
           s->LoadFromFile(mapped.c_str(), AlphaOptions(frames, precise, preload, xorig, yorig));
}

int Sprite_Duplicate(int index) {
    CSprite* source = Sprite_Get(index);
    if (!source) return -1;
    CSprite* copy = new CSprite();
    copy->CopyFrom(source);
    // A copy of a page-drawn sprite would still share the data file's entries. Giving it bitmaps
    // of its own is what lets Merge, AddFromBitmap and SetAlphaFromSprite accept it.
    if (copy->UsesFilePages()) copy->CreateBitmapsFromPages();
    return Sprite_Add(copy);
}

bool Sprite_Assign(int destination, int source) {
    CSprite* from = Sprite_Get(source);
    if (!from || destination < 0 || destination >= Sprite_Count()) return false;
    // Assigning a sprite to itself succeeds without reaching CopyFrom, which would have the same
    // object as source and destination.
    if (destination == source) return true;
    CSprite* to = Sprite_Get(destination);
    if (!to) Sprite_Put(destination, to = new CSprite());
    // The destination keeps its identity: its name is saved over the copy and its index set again,
    // so only the source's content is taken over.
    const char* keep = to->name;
    to->CopyFrom(from);
    to->name = keep;
    to->index = destination;
    return true;
}
