// CSprite: records, frame textures, drawing, bounding boxes, masks and the precise collision tests.
#include "Sprite/Sprite_Class.h"
#include "Base/Base_Profile.h"
#include "Base/Base_Common.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Platform/MemoryManager.h"
#include "Base/Base_DataFile.h"
#include "Sprite/Sprite_Vector.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

// Loads a sprite from a data file record or builds it from bitmaps, draws it, and tells whether
// points, shapes or other sprites touch its solid pixels. Frames are drawn through page entries,
// which either point into the loaded file or are made here from bitmaps the sprite owns;
// ownsPageEntries tells the two apart. After the bitmaps change, CreateTextures must run before
// CreatePageEntries, because the entries copy the texture indices. The collision tests read masks
// of one byte per pixel, made from the bitmaps or expanded from the file's packed bits, and map
// each tested point back into the image.
CInstance* Draw_CurrentInstance = nullptr;

namespace {
// Pi rounded to a float and widened again, so it departs from true pi at the seventh decimal. A
// closer value would shift the sines slightly and could move a point on a cell border into another
// mask cell.
constexpr double kPi = 3.1415927410125732;
float Radians(float degrees) { return (float)(degrees * kPi / 180.0); }
} // namespace

float WrapFloat(float a, float b) {
    if (b <= 0) return a;
    float c = a / b;
    return (c - std::floor(c)) * b;
}

CSprite::CSprite() { Clear(); }

CSprite::~CSprite() {
    FreeTextures();
    Clear();
}

// Returns the sprite to an empty bitmap sprite of 1 x 1. The loaders, SetFrames and CopyFrom call
// it first, and a failed load calls it again. Entries in ownedEntries_ are deleted, while those in
// fileEntries_ are only forgotten, because they lie inside the file's memory.
void CSprite::Clear() {
    for (TexturePageEntry* e : ownedEntries_) {
        GR_TPE_Release(e);
        delete e;
    }
    ownedEntries_.clear();
    fileEntries_.clear();
    pageEntries = nullptr;
    ownsPageEntries = false;
    ownedPageEntryCount = 0;
    FreeTextures(); // before the bitmaps, whose pixels the textures may still be made from
    textures.clear();
    for (CBitmap32* b : bitmaps) delete b;
    bitmaps.clear();
    // Drops the expanded copy only; the pointer to the file's packed masks is reset separately
    // below.
    FreeMasks();
    frameCount = 0;
    bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
    width = height = 1;
    transparent = true;
    smooth = false;
    preload = true;
    bboxMode = 0;
    precise = true;
    xOrigin = yOrigin = 0;
    name = nullptr;
    index = 0;
    FreeSkeleton();
    kind = SPRITE_KIND_BITMAP;
    fileMaskCount = 0;
    fileMasks = nullptr;
    // vector frames
    FreeVectorData();
    vectorFromDataFile = false;
}

// The radius is the distance from the origin to the farthest corner of the frame, rounded up, so a
// circle around the drawing position covers the image at every rotation. A 32 x 32 frame with its
// origin at 16,16 has corners 22.63 away and gets 23. It must be computed again when the size or
// origin changes, or Visible may cull a sprite that is still in view.
void CSprite::ComputeCullRadius() {
    float xo = (float)xOrigin, yo = (float)yOrigin, w = (float)width, h = (float)height;
    float d[4] = {std::sqrt(xo * xo + yo * yo), std::sqrt((w - xo) * (w - xo) + yo * yo),
                  std::sqrt(xo * xo + (h - yo) * (h - yo)), std::sqrt((w - xo) * (w - xo) + (h - yo) * (h - yo))};
    int r = 0;
    for (float v : d) r = std::max(r, Int32Saturated(std::ceil(v)));
    cullRadius = r;
}

// Reads a header of fifteen words, then a payload whose layout depends on the sprite kind. On any
// failure *error is set and the sprite is left cleared, so a half-read record is never kept. Page
// entries and bitmap masks are used in place, which means the file's memory must stay valid for as
// long as the sprite refers to it.
bool CSprite::LoadFromRecord(const DataView& file, uint32_t record, bool layerFormat, const char** error) {
    Clear();
    auto fail = [&](const char* why) {
        *error = why;
        Clear();
        return false;
    };
    // Covers all fifteen words (60 bytes), which is why the reads in the loop below ignore their
    // results.
    if (!file.In(record, 0x3C)) return fail("the record lies outside the file");
    int32_t w[15];
    for (int i = 0; i < 15; i++) file.I32(record + 4 * i, &w[i]);
    width = w[1];
    height = w[2];
    bboxLeft = w[3];
    bboxRight = w[4];
    bboxBottom = w[5];
    bboxTop = w[6];
    transparent = w[7] != 0;
    smooth = w[8] != 0;
    preload = w[9] != 0;
    bboxMode = w[10];
    precise = w[11] != 0;
    xOrigin = w[12];
    yOrigin = w[13];
    // The product is taken in 64 bits so that large sizes cannot wrap past the limit. 16384 x
    // 16384 is exactly 1 << 28 and still passes.
    if (width < 0 || height < 0 || (int64_t)width * height > (1 << 28)) return fail("the frame size is out of range");
    uint32_t payload = record + 0x3C;
    int32_t frames = w[14];
    // A frame count of -1 marks the extended record: the kind is at 0x40 and the payload starts at
    // 0x44, or at 0x4C in the layer format, which puts two playback words in between. With any
    // other count the kind stays bitmap, as Clear set it.
    if (frames == -1) {
        int32_t k = 0;
        if (!file.I32(record + 0x40, &k)) return fail("the record lies outside the file");
        kind = k;
        payload = record + 0x44;
        if (layerFormat) {
            int32_t speed, type;
            if (!file.I32(record + 0x44, &speed) || !file.I32(record + 0x48, &type))
                return fail("the record lies outside the file");
            // The word's bits are copied as they are; an assignment would convert the integer's
            // value instead.
            std::memcpy(&playbackSpeed, &speed, 4);
            playbackSpeedType = type;
            payload = record + 0x4C;
        }
        frames = 0;
    } else if (frames < 0) {
        return fail("the frame count is negative");
    }
    if (kind == SPRITE_KIND_BITMAP) {
        // In the layer format, a bitmap record that used the -1 marker keeps its real frame count
        // in the first payload word, ahead of the frame list.
        if (layerFormat && frames == 0) {
            if (!file.I32(payload, &frames) || frames < 0) return fail("the frame count lies outside the file");
            payload += 4;
        }
        // Dividing the remaining bytes by 4 avoids multiplying an unchecked frame count, which
        // could overflow. The In test comes first so that the subtraction cannot go below zero.
        if (!file.In(payload, 4) || (uint64_t)frames > (file.size - payload) / 4)
            return fail("the frame list lies outside the file");
        frameCount = frames;
        fileEntries_.resize(frames);
        for (int i = 0; i < frames; i++) {
            uint32_t off;
            file.U32(payload + 4 * i, &off);
            // Offset 0 stands for a frame without a page entry and becomes a null pointer, so the
            // list still has one slot per frame and indices stay aligned.
            if (off == 0) fileEntries_[i] = nullptr;
            else if (!file.In(off, sizeof(TexturePageEntry))) return fail("a frame's page entry lies outside the file");
            else fileEntries_[i] = reinterpret_cast<TexturePageEntry*>(file.base + off);
        }
        pageEntries = fileEntries_.empty() ? nullptr : fileEntries_.data();
        payload += 4 * frames;
        int32_t m;
        if (!file.I32(payload, &m)) return fail("the mask count lies outside the file");
        payload += 4;
        if (m >= 1) {
            // Mask rows are padded to whole bytes: a 17 x 10 frame takes (17 + 7) / 8 = 3 bytes a
            // row and 30 bytes a mask. ExpandMasks steps through the data with the same sizes.
            uint64_t one = (uint64_t)((width + 7) / 8) * height;
            if (!file.In(payload, 0) || (uint64_t)m * one > file.size - payload) return fail("the masks lie outside the file");
            // Only the position is kept here; the bits are unpacked by ExpandMasks when a
            // collision test first needs them.
            fileMasks = file.base + payload;
            fileMaskCount = m;
            maskPerFrame = m == frameCount;
        }
        ComputeCullRadius();
    } else if (kind == SPRITE_KIND_VECTOR) {
        // A version word, the page entries of the bitmap fills (version 8 on), then the vector data.
        pageEntries = nullptr;
        int32_t version = 0, entries = 0;
        if (!file.I32(payload, &version)) return fail("the vector data lies outside the file");
        payload += 4;
        if (version >= 8) {
            if (!file.I32(payload, &entries) || entries < 0 || (uint64_t)entries > (file.size - payload - 4) / 4)
                return fail("the vector page entries lie outside the file");
            payload += 4;
            for (int i = 0; i < entries; i++) {
                uint32_t off;
                file.U32(payload + 4 * i, &off);
                if (off != 0 && !file.In(off, sizeof(TexturePageEntry))) return fail("a vector page entry lies outside the file");
                fileEntries_.push_back(off ? reinterpret_cast<TexturePageEntry*>(file.base + off) : nullptr);
            }
            payload += 4 * entries;
        }
        vectorFromDataFile = true;
        std::string why;
        if (!LoadVectorData(file.base + payload, file.size - payload, xOrigin, yOrigin, &why)) {
            // The caller receives a bare char pointer, so the text must outlive this function. It
            // stays valid until the next failure of this kind on the same thread.
            static thread_local std::string text;
            text = "the vector data is damaged: " + why;
            return fail(text.c_str());
        }
        // The entries belong to the vector fills, not to frames, so they move into vectorData and
        // pageEntries stays null. This has to follow LoadVectorData, because Clear has released
        // any earlier vector data.
        vectorData->pageEntries = fileEntries_;
        fileEntries_.clear();
    } else if (kind == SPRITE_KIND_SKELETON) {
        if (!LoadSkeletonPayload(file, payload, error)) return fail(*error);
        ComputeCullRadius();
    } else {
        return fail("the sprite kind is unknown");
    }
    return true;
}

// Freed slots become -1 and the list keeps its length, so calling this twice does no harm and
// texture indices copied by frame number still have a slot.
void CSprite::FreeTextures() {
    if (vectorData) vector_sprite::FreeTextures(vectorData.get()); // made again at the next draw
    for (int32_t& t : textures) {
        if (t >= 0) GR_Texture_FreeByIndex(t);
        t = -1;
    }
}

void CSprite::CreateTextures() {
    FreeTextures();
    // Skeleton sprites make their own textures, and frames from the file already have theirs
    // through the page entries. In both cases the textures list stays without live indices.
    if (CreateSkeletonTextures()) return;
    if (pageEntries && !ownsPageEntries) return;
    // One slot per frame, even where no valid bitmap exists; such a slot stays at -1.
    textures.assign(std::max(frameCount, 0), -1);
    // Each frame's texture is made from its bitmap when the frame is first drawn or its texture used: a sprite only
    // read (into grids, masks or a file) and deleted never takes the device's memory. The textures are freed before
    // the bitmaps change or go.
    for (size_t i = 0; i < bitmaps.size() && i < textures.size(); i++) {
        CBitmap32* b = bitmaps[i];
        if (!b || !b->IsValid()) continue;
        textures[i] = GR_Texture_CreateFromPixelsWhenUsed(b->GetWidth(), b->GetHeight(), b->Pixels());
        if (preload && textures[i] >= 0) GR_Texture_Preload(textures[i]);
    }
}

// Makes one entry per bitmap that covers the whole bitmap, with the offsets left at zero. Call it
// after CreateTextures, whose indices it copies; older entries would go on naming freed textures.
// Sprites with entries from the file are left alone.
void CSprite::CreatePageEntries() {
    if (pageEntries && !ownsPageEntries) return;
    for (TexturePageEntry* e : ownedEntries_) {
        GR_TPE_Release(e);
        delete e;
    }
    ownedEntries_.clear();
    for (size_t i = 0; i < bitmaps.size(); i++) {
        TexturePageEntry* e = new TexturePageEntry{};
        int16_t bw = (int16_t)bitmaps[i]->GetWidth(), bh = (int16_t)bitmaps[i]->GetHeight();
        e->width = e->cropWidth = e->frameWidth = bw;
        e->height = e->cropHeight = e->frameHeight = bh;
        e->texture = (int16_t)(i < textures.size() ? textures[i] : -1);
        ownedEntries_.push_back(e);
    }
    // Taken after the loop, since push_back may move the vector's storage.
    pageEntries = ownedEntries_.empty() ? nullptr : ownedEntries_.data();
    ownsPageEntries = true;
    ownedPageEntryCount = (int32_t)ownedEntries_.size();
}

// Replaces this sprite with a copy of a bitmap sprite. For a null source or another kind it
// returns before Clear, so the present contents survive.
void CSprite::CopyFrom(const CSprite* s) {
    if (!s || s->kind != SPRITE_KIND_BITMAP) return;
    Clear();
    width = s->width;
    height = s->height;
    bboxLeft = s->bboxLeft;
    bboxTop = s->bboxTop;
    bboxRight = s->bboxRight;
    bboxBottom = s->bboxBottom;
    transparent = s->transparent;
    smooth = s->smooth;
    preload = s->preload;
    bboxMode = s->bboxMode;
    precise = s->precise;
    xOrigin = s->xOrigin;
    yOrigin = s->yOrigin;
    frameCount = s->frameCount;
    cullRadius = s->cullRadius;
    if (s->pageEntries && !s->ownsPageEntries) {
        // The list is copied but the entries it points to are shared with the source, since
        // neither sprite owns them. pageEntries must point at this sprite's own list, not at the
        // source's.
        fileEntries_ = s->fileEntries_;
        pageEntries = fileEntries_.empty() ? nullptr : fileEntries_.data();
    }
    // Each sprite deletes its bitmaps in Clear, so the copy needs bitmaps of its own.
    for (CBitmap32* b : s->bitmaps) bitmaps.push_back(CBitmap32::CopyConstruct(b));
    CreateTextures();
    // Page entries shared with the file are kept; only a sprite without them gets entries made
    // from its bitmaps.
    if (!pageEntries) CreatePageEntries();
    BuildMasks();
}

// Gives a handle for a frame on the file's pages and a texture index for a frame made here. The
// result is -1 for other sprite kinds, for a sprite without frames and for a frame with no page
// entry or texture slot.
int64_t CSprite::GetTexture(int frame) const {
    if (kind != SPRITE_KIND_BITMAP || frameCount <= 0) return -1;
    int f = WrapFrame(frame);
    if (pageEntries && !ownsPageEntries) return pageEntries[f] ? GR_TPE_Handle(pageEntries[f]) : -1;
    return f < (int)textures.size() ? textures[f] : -1;
}

// Writes left, top, right, bottom. The frame number is not wrapped here: one out of range gives
// four zeros, and so does a frame that has no bitmap in memory.
void CSprite::GetFrameBounds(int frame, int32_t out[4]) const {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (kind == SPRITE_KIND_VECTOR && vectorData) {
        if (frame < 0 || frame >= frameCount || frame >= (int)vectorData->frames.size()) return;
        const float* b = vectorData->frames[(size_t)frame].bounds; // left, right, top, bottom
        // The vector bounds are stored left, right, top, bottom, so the two middle values change
        // places on the way out.
        out[0] = vector_sprite::Trunc(b[0]), out[1] = vector_sprite::Trunc(b[2]);
        out[2] = vector_sprite::Trunc(b[1]), out[3] = vector_sprite::Trunc(b[3]);
        return;
    }
    if (kind != SPRITE_KIND_BITMAP || frame < 0 || frame >= frameCount || frame >= (int)bitmaps.size()) return;
    BitmapRect* r = bitmaps[frame]->GetBoundingBox();
    if (!r) return;
    out[0] = r->left;
    out[1] = r->top;
    out[2] = r->right;
    out[3] = r->bottom;
    // GetBoundingBox hands over an allocated rectangle, which the caller has to free.
    MEM_FREE(r);
}

// Takes ownership of the bitmaps, which Clear later deletes. The first frame sets the sprite's
// size and the others are not resized. Clear has also reset the box mode and the precise flag, so
// settings made before this call are lost.
void CSprite::SetFrames(std::vector<CBitmap32*> frames, int xorig, int yorig) {
    Clear();
    bitmaps = std::move(frames);
    frameCount = (int32_t)bitmaps.size();
    if (!bitmaps.empty()) {
        width = bitmaps[0]->GetWidth();
        height = bitmaps[0]->GetHeight();
    }
    xOrigin = xorig;
    yOrigin = yorig;
    CreateTextures();
    CreatePageEntries();
    ComputeBoundingBox();
    BuildMasks();
}

// Owns the bitmap from the moment of the call, and therefore deletes it when the sprite cannot
// take frames. The first frame sets the size and later ones are resized to it. Textures, entries,
// box and masks are rebuilt for all frames on each call, so SetFrames is cheaper for a whole set.
void CSprite::AddFrame(CBitmap32* frame) {
    if (kind != SPRITE_KIND_BITMAP || (pageEntries && !ownsPageEntries)) {
        delete frame;
        return;
    }
    if (bitmaps.empty()) {
        width = frame->GetWidth();
        height = frame->GetHeight();
    } else if (frame->GetWidth() != width || frame->GetHeight() != height) {
        frame->Resize(width, height);
    }
    bitmaps.push_back(frame);
    frameCount = (int32_t)bitmaps.size();
    CreateTextures();
    CreatePageEntries();
    ComputeBoundingBox();
    BuildMasks();
}

// ---- drawing ------------------------------------------------------------------------------------------------

int CSprite::WrapFrame(int frame) const {
    int f = frame % frameCount;
    return f < 0 ? f + frameCount : f;
}

// Tests whether the square reaching m to each side of x,y touches the view. With a left bound of 0
// and m = 23, x = -20 passes (23 >= 20) and x = -30 does not. Skeletons, the spriteOrtho state and
// a 3D camera are never culled, because m or the flat bounds do not describe them there. Draw also
// skips the test in 3D mode.
bool CSprite::Visible(float x, float y, float m, bool skipIn3D) const {
    if ((skipIn3D && GR_3D_GetMode()) || g_Transform.spriteOrtho || kind == SPRITE_KIND_SKELETON) return true;
    GR_Transform_UpdateViewBounds();
    return (m >= g_Transform.boundsTop - y && m >= y - g_Transform.boundsBottom && m >= g_Transform.boundsLeft - x &&
            m >= x - g_Transform.boundsRight) ||
           GR_CameraIs3D();
}

void CSprite::DrawFailed() const { GR_ConsoleOutput("Error attempting to draw sprite %s\n", name ? name : ""); }

// Skeletons are tried first, then vector sprites, then bitmaps. The wrapped frame selects a page
// entry if the sprite has them and a texture index otherwise; the other drawing methods make the
// same choice.
void CSprite::Draw(int frame, float x, float y, float xs, float ys, float angle, int colour, float alpha) {
    ProfilerSectionScope profile(eSection_SpriteDraw);
    if (DrawSkeletonFrame(frame, x, y, xs, ys, angle, colour, alpha)) return;
    if (kind == SPRITE_KIND_VECTOR) {
        float r = (float)cullRadius, m = std::max(std::fabs(r * xs), std::fabs(r * ys));
        if (frameCount > 0 && Visible(x, y, m, true))
            DrawVector(frame, (float)xOrigin, (float)yOrigin, x, y, xs, ys, angle, colour, alpha);
        return;
    }
    if (frameCount <= 0 || kind != SPRITE_KIND_BITMAP) return;
    // The larger scale widens the radius, and fabs handles mirrored sprites: radius 23 at xs = -2,
    // ys = 1 gives 46. A negative m would fail the view test.
    float r = (float)cullRadius, m = std::max(std::fabs(r * xs), std::fabs(r * ys));
    if (!Visible(x, y, m, true)) return;
    int f = WrapFrame(frame);
    bool ok = pageEntries ? GR_Texture_DrawTPEExt(pageEntries[f], (float)xOrigin, (float)yOrigin, x, y, xs, ys,
                                                  Radians(angle), colour, alpha)
                          : GR_Texture_DrawExt(textures[f], (float)xOrigin, (float)yOrigin, x, y, xs, ys, Radians(angle),
                                               colour, alpha);
    if (!ok) DrawFailed();
}

// Without scale or rotation the origin is simply subtracted from the position, and the cull radius
// is used as it is.
void CSprite::DrawSimple(int frame, float x, float y) {
    ProfilerSectionScope profile(eSection_SpriteDrawSimple);
    if (DrawSkeletonFrame(frame, x, y, 1, 1, 0, (int)0xFFFFFFFF, 1)) return;
    if (kind == SPRITE_KIND_VECTOR) {
        if (frameCount > 0 && Visible(x, y, (float)cullRadius, false))
            DrawVector(frame, (float)xOrigin, (float)yOrigin, x, y, 1, 1, 0, (int)0xFFFFFFFF, 1);
        return;
    }
    if (frameCount <= 0 || kind != SPRITE_KIND_BITMAP) return;
    if (!Visible(x, y, (float)cullRadius, false)) return;
    int f = WrapFrame(frame);
    bool ok = pageEntries ? GR_Texture_DrawTPE(pageEntries[f], x - xOrigin, y - yOrigin)
                          : GR_Texture_Draw(textures[f], x - xOrigin, y - yOrigin);
    if (!ok) DrawFailed();
}

// Puts the frame's top left corner at x,y, ignoring the origin, and scales it to fill w x h: a 32
// wide sprite drawn 80 wide gets a scale of 2.5. Empty or negative sizes draw nothing, which also
// keeps the divisions away from a zero width or height.
void CSprite::DrawStretched(int frame, float x, float y, float w, float h, int colour, float alpha) {
    if (kind == SPRITE_KIND_VECTOR) {
        if (frameCount > 0 && w > 0 && h > 0 && width > 0 && height > 0)
            DrawVector(frame, 0, 0, x, y, (float)((double)w / width), (float)((double)h / height), 0, colour, alpha);
        return;
    }
    if (frameCount <= 0 || kind != SPRITE_KIND_BITMAP) return;
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return;
    int f = WrapFrame(frame);
    float xs = (float)((double)w / width), ys = (float)((double)h / height);
    bool ok = pageEntries ? GR_Texture_DrawTPEExt(pageEntries[f], 0, 0, x, y, xs, ys, 0, colour, alpha)
                          : GR_Texture_DrawExt(textures[f], 0, 0, x, y, xs, ys, 0, colour, alpha);
    if (!ok) DrawFailed();
}

// x,y is where the part's own top left corner goes, so the sprite's origin plays no role. No view
// test is made here.
void CSprite::DrawPart(int frame, float left, float top, float w, float h, float x, float y, float xs, float ys,
                       int colour, float alpha) {
    if (frameCount <= 0 || kind != SPRITE_KIND_BITMAP) return;
    int f = WrapFrame(frame);
    bool ok = pageEntries ? GR_Texture_DrawTPEPart(pageEntries[f], left, top, w, h, x, y, xs, ys, 0, colour, alpha)
                          : GR_Texture_DrawPart(textures[f], left, top, w, h, x, y, xs, ys, 0, colour, alpha);
    if (!ok) DrawFailed();
}

void CSprite::DrawGeneral(int frame, float left, float top, float w, float h, float x, float y, float xs, float ys,
                          float angle, int c1, int c2, int c3, int c4, float alpha) {
    if (frameCount <= 0 || kind != SPRITE_KIND_BITMAP) return;
    float a = Radians(angle), s = std::max(xs, ys);
    // For the view test, the centre of the rotated part is found from its corner at x,y, with rad
    // as half its scaled diagonal. At angle 0, w = 40, h = 20 and scale 2, the centre is x + 40, y
    // + 20 and rad is about 44.7.
    float cx = x + (std::cos(a) * w / 2 + std::sin(a) * h / 2) * s;
    float cy = y - (std::sin(a) * w / 2 - std::cos(a) * h / 2) * s;
    float rad = std::sqrt(w * w + h * h) * std::fabs(s) / 2;
    if (!g_Transform.spriteOrtho) {
        GR_Transform_UpdateViewBounds();
        if (!(rad >= g_Transform.boundsTop - cy && rad >= cy - g_Transform.boundsBottom &&
              rad >= g_Transform.boundsLeft - cx && rad >= cx - g_Transform.boundsRight) &&
            !GR_CameraIs3D())
            return;
    }
    int f = WrapFrame(frame);
    bool ok = pageEntries
                  ? GR_Texture_DrawTPEGeneral(pageEntries[f], left, top, w, h, x, y, xs, ys, a, c1, c2, c3, c4, alpha)
                  : GR_Texture_DrawGeneral(textures[f], left, top, w, h, x, y, xs, ys, a, c1, c2, c3, c4, alpha);
    if (!ok) DrawFailed();
}

// Draws the frame with its four corners at the given points. It works through page entries only,
// so a sprite without them draws nothing.
void CSprite::DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      int colour, float alpha) {
    if (frameCount <= 0 || !pageEntries) return;
    if (!GR_Texture_DrawTPEPos(pageEntries[WrapFrame(frame)], x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha))
        DrawFailed();
}

void CSprite::DrawTiled(int frame, float x, float y, float xs, float ys, int tileH, bool tileV, float rl, float rt,
                        float rw, float rh, int colour, float alpha) {
    if (kind == SPRITE_KIND_VECTOR) {
        if (frameCount > 0) DrawVectorTiled(frame, x, y, xs, ys, tileH != 0, tileV, rl, rt, rw, rh, colour, alpha);
        return;
    }
    if (frameCount <= 0 || kind != SPRITE_KIND_BITMAP) return;
    int f = WrapFrame(frame);
    bool ok = pageEntries ? GR_Texture_DrawTPETiled(pageEntries[f], (float)xOrigin, (float)yOrigin, x, y, xs, ys,
                                                    tileH != 0, tileV, rl, rt, rw, rh, colour, alpha)
                          : GR_Texture_DrawTiled(textures[f], (float)xOrigin, (float)yOrigin, x, y, xs, ys, tileH != 0,
                                                 tileV, rl, rt, rw, rh, colour, alpha);
    if (!ok) DrawFailed();
}

// ---- bounding boxes and masks -----------------------------------------------------------------------------

void CSprite::ComputeBoundingBox() {
    // Comes before the early returns, so the cull radius follows a new frame size even when the
    // box itself is set by hand.
    ComputeCullRadius();
    if (bboxMode == BBOX_MANUAL) return;
    if (!transparent || bboxMode == BBOX_FULL) {
        bboxLeft = bboxTop = 0;
        // Box edges are inclusive: a 32 wide frame spans 0 to 31.
        bboxRight = width - 1;
        bboxBottom = height - 1;
        return;
    }
    if (frameCount == 0) {
        bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
        return;
    }
    if (kind == SPRITE_KIND_VECTOR) {
        if (!vectorData || vectorData->frames.empty()) return;
        const float* b = vectorData->bounds; // left, right, top, bottom
        bboxLeft = vector_sprite::Trunc(b[0]), bboxRight = vector_sprite::Trunc(b[1]);
        bboxTop = vector_sprite::Trunc(b[2]), bboxBottom = vector_sprite::Trunc(b[3]);
        return;
    }
    if (kind != SPRITE_KIND_BITMAP) return;
    // Frames that live only on the data file's pages have no pixels here: their stored box stays.
    if (bitmaps.empty()) return;
    // Starts from a reversed box so that the first frame with visible pixels replaces every edge.
    // If no frame qualifies, these values remain: a 32 x 32 sprite then gets left 31 and right 0,
    // a box without columns.
    int l = width - 1, t = height - 1, r = 0, b = 0;
    for (CBitmap32* bm : bitmaps) {
        BitmapRect* rc = bm->GetBoundingBox();
        if (!rc) continue;
        // A frame whose box is reversed has nothing to add and must not stretch the union.
        if (rc->right >= rc->left && rc->bottom >= rc->top && bm->IsValid()) {
            l = std::min(l, rc->left);
            t = std::min(t, rc->top);
            r = std::max(r, rc->right);
            b = std::max(b, rc->bottom);
        }
        MEM_FREE(rc);
    }
    bboxLeft = l;
    bboxTop = t;
    bboxRight = r;
    bboxBottom = b;
}

// Has an effect only in manual mode, so SetBoundingBoxMode must be called first; in the other
// modes the box comes from ComputeBoundingBox.
void CSprite::SetBoundingBox(int left, int top, int right, int bottom) {
    if (bboxMode != BBOX_MANUAL) return;
    bboxLeft = left;
    bboxTop = top;
    bboxRight = right;
    bboxBottom = bottom;
}

// Changing to manual mode keeps the current box as the starting point, since ComputeBoundingBox
// returns before touching it. The masks from BuildMasks cover the whole frame whatever the box is,
// so they need no rebuild.
void CSprite::SetBoundingBoxMode(int mode) {
    if (mode < 0 || mode > 2 || mode == bboxMode) return;
    bboxMode = mode;
    ComputeBoundingBox();
}

// When switched off for a sprite with its own bitmaps, BuildMasks only frees the masks, and the
// collision tests then treat the sprite as solid.
void CSprite::SetPrecise(bool on) {
    if (on == precise) return;
    precise = on;
    if (kind == SPRITE_KIND_BITMAP) BuildMasks();
}

void CSprite::FreeMasks() {
    masks.clear();
    masksExpanded = false;
}

// Unpacks the file's masks from one bit to one byte per pixel, once; the flag makes later calls
// cheap. The highest bit of a byte is the leftmost pixel: x = 10 reads byte 1 shifted right by 7 -
// 2 = 5. Sprites without file masks pass through unchanged, so the tests can call this every time.
void CSprite::ExpandMasks() {
    if (masksExpanded || fileMaskCount == 0 || !fileMasks) return;
    maskPerFrame = fileMaskCount == frameCount;
    size_t stride = (size_t)(width + 7) / 8, one = stride * height;
    masks.assign(fileMaskCount, std::vector<uint8_t>((size_t)width * height));
    for (int m = 0; m < fileMaskCount; m++) {
        const uint8_t* src = fileMasks + one * m;
        uint8_t* dst = masks[m].data();
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) dst[(size_t)y * width + x] = (src[y * stride + x / 8] >> (7 - x % 8)) & 1;
    }
    masksExpanded = true;
}

// Makes one mask per frame from the bitmaps. Having no masks at all means solid everywhere, while
// a mask of zeros means nothing is solid, so a frame with an invalid bitmap gets zeros and never
// collides.
void CSprite::BuildMasks() {
    FreeMasks();
    if (!precise || !transparent || frameCount <= 0 || kind != SPRITE_KIND_BITMAP) return;
    if (pageEntries && !ownsPageEntries) return;
    masks.resize(frameCount);
    for (int f = 0; f < frameCount; f++) {
        masks[f].assign((size_t)width * height, 0);
        if (f >= (int)bitmaps.size() || !bitmaps[f]->IsValid()) continue;
        CBitmap32* b = bitmaps[f];
        // A bitmap may differ in size from the sprite; only the shared area is read, and the rest
        // of the mask stays zero.
        int w = std::min(width, b->GetWidth()), h = std::min(height, b->GetHeight());
        // A pixel above 0x00FFFFFF has a top byte other than zero, so even the faintest pixel
        // counts as solid.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                masks[f][(size_t)y * width + x] = b->Pixels()[(size_t)y * b->GetWidth() + x] > 0x00FFFFFFu;
    }
    masksExpanded = true;
}

// Sets the bounding box by mode (0 from the pixels, 1 the full frame, 2 the given edges, any other
// value leaves it) and then fills masks of the chosen shape inside that box. The box must be
// settled first, because the shapes are measured from it. Sprites on the file's pages are not
// changed.
void CSprite::BuildCollisionMask(bool separate, int mode, int left, int top, int right, int bottom, int shape,
                                 int tolerance) {
    if (kind != SPRITE_KIND_BITMAP || (pageEntries && !ownsPageEntries)) return;
    FreeMasks();
    if (frameCount <= 0) return;
    // Coordinates beyond a smaller bitmap, or a frame without one, read as 0.
    auto pixel = [&](int f, int x, int y) -> uint32_t {
        if (f >= (int)bitmaps.size()) return 0;
        CBitmap32* b = bitmaps[f];
        if (x >= b->GetWidth() || y >= b->GetHeight()) return 0;
        return b->Pixels()[(size_t)y * b->GetWidth() + x];
    };
    // The top byte is scaled by 1 << 24 before the comparison, so tolerance 0 accepts a top byte
    // of 1 and tolerance 16777216 needs at least 2. The 64-bit type matters: 128 * 16777216 no
    // longer fits in an int.
    auto solidPixel = [&](int f, int x, int y) { return (int64_t)(pixel(f, x, y) >> 24) * 16777216 > tolerance; };
    if (mode == 0) {
        int l = width, t = height, r = -1, b = -1;
        for (int f = 0; f < frameCount; f++) {
            int fl = width, ft = height, fr = -1, fb = -1;
            for (int y = 0; y < height; y++)
                for (int x = 0; x < width; x++) {
                    if (solidPixel(f, x, y)) {
                        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
                    }
                    // This second box ignores the tolerance, because it trims what is drawn: faint
                    // pixels that do not collide must still appear.
                    if ((pixel(f, x, y) >> 24) > 0) {
                        fl = std::min(fl, x), ft = std::min(ft, y), fr = std::max(fr, x), fb = std::max(fb, y);
                    }
                }
            if (ownsPageEntries && f < (int)ownedEntries_.size()) {
                TexturePageEntry* e = ownedEntries_[f];
                // A frame with no visible pixels keeps a 1 x 1 crop, so its size never becomes
                // zero or negative.
                if (fr < 0) {
                    e->xOffset = e->yOffset = 0;
                    e->cropWidth = e->cropHeight = 1;
                } else {
                    // The entry shrinks to the visible area and records where that area sits in
                    // the frame: visible columns 5 to 20 give xOffset 5 and cropWidth 16.
                    // frameWidth and frameHeight keep the full size.
                    e->x = (int16_t)fl;
                    e->y = (int16_t)ft;
                    e->xOffset = (int16_t)fl;
                    e->yOffset = (int16_t)ft;
                    e->width = e->cropWidth = (int16_t)(fr - fl + 1);
                    e->height = e->cropHeight = (int16_t)(fb - ft + 1);
                }
            }
        }
        // Without any solid pixel the box falls back to the single pixel at 0,0, replacing the
        // reversed start values.
        if (r < 0) l = t = r = b = 0;
        bboxLeft = l, bboxTop = t, bboxRight = r, bboxBottom = b;
    } else if (mode == 1) {
        bboxLeft = bboxTop = 0;
        bboxRight = width - 1;
        bboxBottom = height - 1;
    } else if (mode == 2) {
        // Keeps the box inside the frame, which the mask loops below rely on, as they index
        // without checking: at width 32, right = 40 becomes 31.
        bboxLeft = std::clamp(left, 0, width - 1);
        bboxRight = std::clamp(right, 0, width - 1);
        bboxTop = std::clamp(top, 0, height - 1);
        bboxBottom = std::clamp(bottom, 0, height - 1);
    }
    // An unknown shape leaves the sprite with its new box and no masks, which the collision tests
    // take as solid.
    if (shape < 0 || shape > 3) return;
    masks.assign(frameCount, std::vector<uint8_t>((size_t)width * height, 0));
    int cx = (bboxLeft + bboxRight) / 2, cy = (bboxTop + bboxBottom) / 2;
    // The extra half reaches to the outer edge of the last pixel. For a box of 0 to 8, cx is 4 and
    // rx 4.5, so x = 0 gives ex = -0.89 and is still inside on the centre row. In a diamond one
    // row further down, 0.89 + 0.22 exceeds 1 and the pixel is out.
    double rx = cx - bboxLeft + 0.5, ry = cy - bboxTop + 0.5;
    for (int f = 0; f < frameCount; f++) {
        std::vector<uint8_t>& m = masks[f];
        for (int y = bboxTop; y <= bboxBottom; y++)
            for (int x = bboxLeft; x <= bboxRight; x++) {
                bool on = false;
                double ex = (x - cx) / rx, ey = (y - cy) / ry;
                switch (shape) {
                case MASK_SHAPE_PRECISE: on = solidPixel(f, x, y); break;
                case MASK_SHAPE_RECTANGLE: on = true; break;
                case MASK_SHAPE_ELLIPSE: on = rx > 0 && ry > 0 && ex * ex + ey * ey < 1; break;
                case MASK_SHAPE_DIAMOND: on = rx > 0 && ry > 0 && std::fabs(ex) + std::fabs(ey) < 1; break;
                }
                m[(size_t)y * width + x] = on;
            }
        if (!separate && f > 0)
            for (size_t i = 0; i < m.size(); i++) m[i] |= masks[0][i];
    }
    masksExpanded = true;
}

// ---- precise tests ------------------------------------------------------------------------------------------

bool CSprite::MaskSolid(const uint8_t* mask, int col, int row) const {
    if (col < 0 || row < 0 || col >= width || row >= height) return false;
    return mask[(size_t)row * width + col] == 1;
}

bool CSprite::MaskSolidAt(const uint8_t* mask, float u, float v) const {
    // The range is tested on the floats, since a cast would turn -0.5 into column 0. Written as a
    // negated condition, it also rejects NaN and infinity, which a zero scale produces.
    if (!(u >= 0 && v >= 0 && u < (float)width && v < (float)height)) return false;
    return MaskSolid(mask, (int)u, (int)v); // the floor of a number that is not negative
}

// Undoes the instance's transform: the offset from x,y is turned back by the angle, divided by the
// scale and added to the origin. With origin 16,16, angle 90 and scale 2, a point 10 above the
// instance has dx = 0, dy = -10, sa = -1, which gives u = 10 / 2 + 16 = 21 and v = 16, to
// rounding.
bool CSprite::PixelRotated(const uint8_t* mask, int px, int py, int x, int y, float xs, float ys, float angle) const {
    float dx = (float)(px - x), dy = (float)(py - y);
    double a = -(double)angle * kPi / 180.0;
    float sa = (float)std::sin(a), ca = (float)std::cos(a);
    float u = (float)(((double)dy * sa + (double)dx * ca) / xs + xOrigin);
    float v = (float)(((double)dy * ca - (double)dx * sa) / ys + yOrigin);
    return MaskSolidAt(mask, u, v);
}

bool CSprite::CollidePoint(int frame, const InstanceBox&, int x, int y, float xs, float ys, float angle, int px,
                           int py) {
    ExpandMasks();
    // Without masks the whole sprite counts as solid, and the point is not checked against the
    // frame here.
    if (masks.empty()) return true;
    if (frameCount <= 0) return false;
    // Wraps by the number of masks, not frames, so a single mask shared by all frames is found for
    // any frame number.
    int m = frame % MaskCount();
    if (m < 0) m += MaskCount();
    const uint8_t* mask = masks[m].data();
    // An angle this small is taken as none, which spares the sine and cosine.
    if (std::fabs(angle) < 0.0001f) {
        return MaskSolidAt(mask, (float)((double)(px - x) / xs + xOrigin), (float)((double)(py - y) / ys + yOrigin));
    }
    return PixelRotated(mask, px, py, x, y, xs, ys, angle);
}

namespace {
// Scans of more points than this are not made point by point (an instance scaled a billion times would hold the
// game for hours): where the mask's column depends on the column of the point alone and its row on the row alone
// (no rotation), the scan visits one point of each run of points that fall in one mask cell, which answers as the
// full scan does; a rotated mask is scanned on an even grid of about this many points.
constexpr int64_t kScanBudget = int64_t(1) << 22;

// The mask cell a coordinate of the image falls in: its whole part inside 0..size-1, -1 below, size above, -2 for
// NaN. It moves one way only as the point moves one way, so each value is one run of points.
int32_t MaskCell(float u, int32_t size) {
    if (u != u) return -2;
    if (u < 0) return -1;
    if (u >= (float)size) return size;
    return (int32_t)u;
}
int32_t HeldCell(int64_t c, int32_t size) { return c < 0 ? -1 : c >= size ? size : (int32_t)c; }
// Limits a 64-bit coordinate to int instead of letting it wrap round. A value far off, such as
// 4000000000, becomes INT32_MAX and is rejected as outside the mask.
int HeldInt(int64_t v) { return (int)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// The runs of lo..hi over which cls keeps its value (each value it takes is one run): first and last of each.
template <class Cls> std::vector<std::pair<int64_t, int64_t>> Runs(int64_t lo, int64_t hi, Cls cls) {
    std::vector<std::pair<int64_t, int64_t>> runs;
    while (lo <= hi) {
        auto c = cls(lo);
        int64_t last = hi;
        if (!(cls(hi) == c)) {
            int64_t a = lo, b = hi; // cls(a) == c, cls(b) != c
            while (b - a > 1) {
                int64_t m = a + (b - a) / 2;
                if (cls(m) == c) a = m;
                else b = m;
            }
            last = a;
        }
        runs.emplace_back(lo, last);
        lo = last + 1;
    }
    return runs;
}

// Counts both ends, so 5..5 is 1; a reversed range counts as 0.
int64_t Span(int64_t lo, int64_t hi) { return hi < lo ? 0 : hi - lo + 1; }
// Divides rather than multiplies, as two spans of full int range would overflow even 64 bits. With
// w = 4096, up to 1024 rows fit.
bool WithinBudget(int64_t w, int64_t h) { return w == 0 || h <= kScanBudget / w; }
// The grid step that keeps a scan of w x h points within the budget.
int64_t GridStep(int64_t w, int64_t h) {
    double step = std::ceil(std::sqrt((double)w * (double)h / (double)kScanBudget));
    return step < 1 ? 1 : (int64_t)step;
}

// The points of l..r x t..b inside the box that the shape holds (reach gives the point of a block of points the
// shape reaches if it reaches any, inside says whether it holds a point) and the mask is solid at.
template <typename Reach, typename Inside>
bool ScanBox(const CSprite* s, const uint8_t* mask, const InstanceBox& box, int x, int y, float xs, float ys,
             float angle, int l, int t, int r, int b, Reach reach, Inside inside,
             bool (CSprite::*rotated)(const uint8_t*, int, int, int, int, float, float, float) const,
             bool (CSprite::*plain)(const uint8_t*, int, int) const) {
    int64_t x0 = std::max(box.left, l), x1 = std::min(box.right, r), y0 = std::max(box.top, t),
            y1 = std::min(box.bottom, b);
    bool simple = xs == 1 && ys == 1 && std::fabs(angle) < 0.0001f;
    auto on = [&](int64_t i, int64_t j) {
        // At scale 1 without rotation the mapping is plain whole-number arithmetic, exact for any
        // position and free of trigonometry.
        return simple ? (s->*plain)(mask, HeldInt(s->xOrigin + i - x), HeldInt(s->yOrigin + j - y))
                      : (s->*rotated)(mask, (int)i, (int)j, x, y, xs, ys, angle);
    };
    int64_t w = Span(x0, x1), h = Span(y0, y1);
    if (WithinBudget(w, h)) {
        for (int64_t i = x0; i <= x1; i++)
            for (int64_t j = y0; j <= y1; j++)
                if (inside(i, j) && on(i, j)) return true;
        return false;
    }
    double a = -(double)angle * kPi / 180.0;
    if (simple || (float)std::sin(a) == 0.0f) {
        // The scan's column picks the mask's column and its row the mask's row.
        auto column = [&](int64_t i) {
            if (simple) return HeldCell(s->xOrigin + i - x, s->width);
            // Follows the arithmetic of PixelRotated with a zero sine, so that the runs change at
            // the very points where the full test would change its answer.
            return MaskCell((float)((double)(float)(i - x) * (float)std::cos(a) / xs + s->xOrigin), s->width);
        };
        auto row = [&](int64_t j) {
            if (simple) return HeldCell(s->yOrigin + j - y, s->height);
            return MaskCell((float)((double)(float)(j - y) * (float)std::cos(a) / ys + s->yOrigin), s->height);
        };
        auto across = Runs(x0, x1, column), down = Runs(y0, y1, row);
        for (const auto& c : across)
            for (const auto& d : down) {
                // The mask gives one answer for the whole block, so any of its points will do
                // here. The shape may cover only part of the block, so it is asked about the point
                // that reach picks.
                if (!on(c.first, d.first)) continue;
                int64_t i, j;
                reach(c.first, c.second, d.first, d.second, &i, &j);
                if (inside(i, j)) return true;
            }
        return false;
    }
    int64_t step = GridStep(w, h);
    for (int64_t i = x0; i <= x1; i += step)
        for (int64_t j = y0; j <= y1; j += step)
            if (inside(i, j) && on(i, j)) return true;
    return false;
}
} // namespace

// Scans the overlap of the rectangle and the instance's box. The edges must come in order; a
// reversed pair makes the scan empty and the result false. Any point of a block lies in the
// rectangle, so the first one serves for reach.
bool CSprite::CollideRectangle(int frame, const InstanceBox& box, int x, int y, float xs, float ys, float angle, int l,
                               int t, int r, int b) {
    ExpandMasks();
    if (masks.empty()) return true;
    if (frameCount <= 0) return false;
    int m = frame % MaskCount();
    if (m < 0) m += MaskCount();
    auto first = [](int64_t i0, int64_t, int64_t j0, int64_t, int64_t* i, int64_t* j) { *i = i0, *j = j0; };
    return ScanBox(this, masks[m].data(), box, x, y, xs, ys, angle, l, t, r, b, first,
                   [](int64_t, int64_t) { return true; }, &CSprite::PixelRotated, &CSprite::MaskSolid);
}

bool CSprite::CollideEllipse(int frame, const InstanceBox& box, int x, int y, float xs, float ys, float angle, int l,
                             int t, int r, int b) {
    ExpandMasks();
    if (masks.empty()) return true;
    if (frameCount <= 0) return false;
    int m = frame % MaskCount();
    if (m < 0) m += MaskCount();
    // The centre and radii are whole numbers (halves dropped).
    int64_t cx = ((int64_t)l + r) / 2, cy = ((int64_t)t + b) / 2;
    double rx = (double)(((int64_t)r - l) / 2), ry = (double)(((int64_t)b - t) / 2);
    auto inside = [&](int64_t i, int64_t j) {
        double ex = (double)(i - cx) / rx, ey = (double)(j - cy) / ry;
        // The test is negated so that a radius of zero still works: with l = r, the centre column
        // gives 0 / 0, which is NaN and counts as inside, while any other column would give
        // infinity and be out.
        return !(ex * ex + ey * ey > 1);
    };
    // Of a block of points, the one nearest the centre is inside when any is.
    auto nearest = [&](int64_t i0, int64_t i1, int64_t j0, int64_t j1, int64_t* i, int64_t* j) {
        *i = std::clamp(cx, i0, i1);
        *j = std::clamp(cy, j0, j1);
    };
    return ScanBox(this, masks[m].data(), box, x, y, xs, ys, angle, l, t, r, b, nearest, inside,
                   &CSprite::PixelRotated, &CSprite::MaskSolid);
}

bool CSprite::CollideLine(int frame, const InstanceBox& box, int x, int y, float xs, float ys, float angle, int x1,
                          int y1, int x2, int y2) {
    // Straight lines are one-pixel rectangles. Handling them here also ensures that neither slope
    // below divides by zero.
    if (x1 == x2 || y1 == y2)
        return CollideRectangle(frame, box, x, y, xs, ys, angle, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                                std::max(y1, y2));
    ExpandMasks();
    if (masks.empty()) return true;
    if (frameCount <= 0) return false;
    int m = frame % MaskCount();
    if (m < 0) m += MaskCount();
    const uint8_t* mask = masks[m].data();
    double a = -(double)angle * kPi / 180.0;
    float sa = (float)std::sin(a), ca = (float)std::cos(a);
    // The same inverse mapping as PixelRotated, but for float points, since the line passes
    // between pixels on its shorter axis.
    auto image = [&](float px, float py) {
        float dx = px - x, dy = py - y;
        float u = (float)(((double)dy * sa + (double)dx * ca) / xs + xOrigin);
        float v = (float)(((double)dy * ca - (double)dx * sa) / ys + yOrigin);
        return std::make_pair(u, v);
    };
    auto test = [&](float px, float py) {
        auto uv = image(px, py);
        return MaskSolidAt(mask, uv.first, uv.second);
    };
    // The line is walked along its longer axis, one point a pixel; a walk past the budget visits one point of each
    // run of points in one mask cell (unrotated) or an even share of the points (rotated).
    auto walk = [&](int64_t lo, int64_t hi, auto point) {
        int64_t n = Span(lo, hi);
        if (n <= kScanBudget) {
            for (int64_t k = lo; k <= hi; k++)
                if (point(k, test)) return true;
            return false;
        }
        if (sa == 0.0f) {
            auto cell = [&](int64_t k) {
                std::pair<float, float> uv;
                // Borrows point to learn the image coordinates only: the inner function stores
                // them and reports no hit.
                point(k, [&](float px, float py) { return uv = image(px, py), false; });
                return std::make_pair(MaskCell(uv.first, width), MaskCell(uv.second, height));
            };
            // Both cells move one way along a straight line, so their pair never comes back to an
            // earlier value, as Runs requires.
            for (const auto& run : Runs(lo, hi, cell))
                if (point(run.first, test)) return true;
            return false;
        }
        // Rounded up so that the visits stay within the budget: 10000000 points give a step of 3.
        int64_t step = (n + kScanBudget - 1) / kScanBudget;
        for (int64_t k = lo; k <= hi; k += step)
            if (point(k, test)) return true;
        return false;
    };
    if (std::abs((int64_t)x2 - x1) >= std::abs((int64_t)y2 - y1)) {
        // Both ends are swapped together, so the line stays the same while the walk runs upward.
        if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
        // Along the longer axis the slope is at most 1 either way, so one point per column leaves
        // no gaps: from 0,0 to 10,4 it is 0.4, and x = 5 gives y = 2.
        float slope = (float)((int64_t)y2 - y1) / (float)((int64_t)x2 - x1);
        // The box limits only the axis being walked; on the other axis, points off the image are
        // rejected by the mask test.
        return walk(std::max(box.left, x1), std::min(box.right, x2), [&](int64_t i, auto&& at) {
            return at((float)i, y1 + (float)(i - x1) * slope);
        });
    }
    if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
    float slope = (float)((int64_t)x2 - x1) / (float)((int64_t)y2 - y1);
    return walk(std::max(box.top, y1), std::min(box.bottom, y2), [&](int64_t j, auto&& at) {
        return at(x1 + (float)(j - y1) * slope, (float)j);
    });
}

// Looks for a point in the overlap of both boxes that is solid in both sprites. A missing other
// sprite, or one without frames, never collides.
bool CSprite::PreciseCollision(int frame, const InstanceBox& box, int x, int y, float xs, float ys, float angle,
                               CSprite* other, int oframe, const InstanceBox& obox, int ox, int oy, float oxs, float oys,
                               float oangle) {
    ProfilerSectionScope profile(eSection_PreciseCollision);
    if (!other || frameCount <= 0 || other->frameCount <= 0) return false;
    // Both expansions must come before pick, which takes pointers into the mask storage that
    // expanding replaces. If both are the same sprite, the second call returns at once.
    ExpandMasks();
    other->ExpandMasks();
    // A null mask means the sprite has none; solid then accepts every cell inside the frame.
    auto pick = [](CSprite* s, int f) -> const uint8_t* {
        if (s->masks.empty()) return nullptr;
        int m = f % s->MaskCount();
        if (m < 0) m += s->MaskCount();
        return s->masks[m].data();
    };
    const uint8_t* ma = pick(this, frame);
    const uint8_t* mb = pick(other, oframe);
    float ra = 1.0f / xs, rb = 1.0f / ys, oa = 1.0f / oxs, ob = 1.0f / oys;
    bool unit = ra == 1 && rb == 1 && oa == 1 && ob == 1 && angle == 0 && oangle == 0;
    bool unrotated = angle == 0 && oangle == 0;
    // The mask cell of a column (or row) of the scan, unrotated: sprite origin o, instance at at, scale r.
    auto cell = [&](int64_t i, int64_t at, float r, int32_t o, int32_t size) {
        // At scale 1 the cell is found in whole numbers, which avoids float rounding at large
        // coordinates.
        if (unit) return HeldCell(o - at + i, size);
        return HeldCell(Int32Saturated((float)(i - at) * r + o), size);
    };
    auto solid = [&](const CSprite* s, const uint8_t* mk, int64_t i, int64_t j, int sx, int sy, float rx, float ry,
                     float ang) {
        if (unrotated) {
            int32_t col = cell(i, sx, rx, s->xOrigin, s->width), row = cell(j, sy, ry, s->yOrigin, s->height);
            // The frame limits are checked before the null mask is accepted, so a sprite without
            // masks is solid only within its own frame.
            if (col < 0 || row < 0 || col >= s->width || row >= s->height) return false;
            return !mk || mk[(size_t)row * s->width + col] != 0;
        }
        float dx = (float)(i - sx), dy = (float)(j - sy);
        double a = -(double)ang * kPi / 180.0;
        float sa = (float)std::sin(a), ca = (float)std::cos(a);
        float u = (dy * sa + dx * ca) * rx + s->xOrigin, v = (dy * ca - dx * sa) * ry + s->yOrigin;
        // Negated so that NaN counts as outside, before the casts to int.
        if (!(u >= 0 && u < s->width && v >= 0 && v < s->height)) return false;
        return !mk || mk[(size_t)(int)v * s->width + (int)u] != 0;
    };
    auto both = [&](int64_t i, int64_t j) {
        return solid(this, ma, i, j, x, y, ra, rb, angle) && solid(other, mb, i, j, ox, oy, oa, ob, oangle);
    };
    int64_t x0 = std::max(box.left, obox.left), x1 = std::min(box.right, obox.right);
    int64_t y0 = std::max(box.top, obox.top), y1 = std::min(box.bottom, obox.bottom);
    int64_t w = Span(x0, x1), h = Span(y0, y1);
    if (WithinBudget(w, h)) {
        for (int64_t i = x0; i <= x1; i++)
            for (int64_t j = y0; j <= y1; j++)
                if (both(i, j)) return true;
        return false;
    }
    if (unrotated) {
        // The pair changes wherever either sprite enters a new cell, so inside one block both
        // masks give a constant answer and a single point decides it.
        auto across = Runs(x0, x1, [&](int64_t i) {
            return std::make_pair(cell(i, x, ra, xOrigin, width), cell(i, ox, oa, other->xOrigin, other->width));
        });
        auto down = Runs(y0, y1, [&](int64_t j) {
            return std::make_pair(cell(j, y, rb, yOrigin, height), cell(j, oy, ob, other->yOrigin, other->height));
        });
        for (const auto& c : across)
            for (const auto& d : down)
                if (both(c.first, d.first)) return true;
        return false;
    }
    // With rotation, a mask cell depends on column and row together, so no such blocks exist and
    // an even grid stands in for the full scan.
    int64_t step = GridStep(w, h);
    for (int64_t i = x0; i <= x1; i += step)
        for (int64_t j = y0; j <= y1; j += step)
            if (both(i, j)) return true;
    return false;
}
