// CBitmap32: construction from bitmaps, colours and gradients, and the editing operations.
#include "Graphics/Graphics_Bitmap32.h"
#include "Platform/MemoryManager.h"
#include "Support/TBitmap.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

CBitmap32::~CBitmap32() { Release(); }

// Leaves width, height and byte size as they were; Allocate and Assign zero them themselves.
void CBitmap32::Release() {
    MEM_FREE(m_pixels);
    m_pixels = nullptr;
    m_valid = 0;
}

// Replaces the content with an unfilled picture, which the caller must write completely. After a
// failure the bitmap is empty, with all sizes 0.
bool CBitmap32::Allocate(int32_t width, int32_t height) {
    Release();
    m_width = m_height = m_byteSize = 0;
    // Keeps the byte size within an int32_t: 23170 x 23170 pixels pass, 23171 x 23171 do not. The
    // product is formed in 64 bits so that it cannot overflow before the test.
    if (width <= 0 || height <= 0 || (int64_t)width * height > INT_MAX / 4) return false;
    m_pixels = (uint32_t*)MEM_ALLOC((size_t)width * height * 4, false);
    if (!m_pixels) return false;
    m_width = width;
    m_height = height;
    m_byteSize = width * height * 4;
    m_valid = 1;
    return true;
}

CBitmap32* CBitmap32::CopyConstruct(const CBitmap32* other) {
    CBitmap32* b = new CBitmap32();
    b->Assign(other);
    return b;
}

void CBitmap32::Assign(const CBitmap32* other) {
    // Without this test, Release would free the very pixels about to be copied.
    if (other == this) return;
    Release();
    m_width = m_height = m_byteSize = 0;
    if (!other) return;
    if (other->m_valid && other->m_pixels) {
        if (Allocate(other->m_width, other->m_height))
            std::memcpy(m_pixels, other->m_pixels, (size_t)m_byteSize);
    } else {
        // A source without pixels passes on its sizes only; this bitmap stays invalid.
        m_width = other->m_width;
        m_height = other->m_height;
        m_byteSize = other->m_byteSize;
    }
}

// The rectangle must lie wholly inside the source, otherwise the result is an empty bitmap, not a
// clipped one. With a source 10 wide and x = 4, a width of 6 is accepted and 7 is refused.
CBitmap32* CBitmap32::ConstructPart(const CBitmap32* other, int32_t x, int32_t y, int32_t width, int32_t height) {
    CBitmap32* b = new CBitmap32();
    if (!other || !other->m_valid || x < 0 || y < 0 || (int64_t)other->m_width < (int64_t)x + width ||
        (int64_t)other->m_height < (int64_t)y + height)
        return b;
    if (!b->Allocate(width, height)) return b;
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(b->m_pixels + (int64_t)r * width, other->m_pixels + (int64_t)(y + r) * other->m_width + x,
                    (size_t)width * 4);
    return b;
}

CBitmap32* CBitmap32::ConstructFilled(int32_t width, int32_t height, uint32_t colour) {
    CBitmap32* b = new CBitmap32();
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (!b->Allocate(width, height)) return b;
    // The colour argument has red in its low byte, while pixels have blue there, so the two are
    // swapped: 0x0000FF becomes the opaque red 0xFFFF0000.
    uint32_t p = 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
    std::fill(b->m_pixels, b->m_pixels + (int64_t)width * height, p);
    return b;
}

// Smoothing works from fully transparent pixels, so it comes after the removal that creates them
// and is skipped when no removal is asked for.
void CBitmap32::ApplyOptions(bool removeBackground, bool smooth) {
    if (!m_valid || !removeBackground) return;
    RemoveBackground();
    if (smooth) SmoothEdges();
}

// Reads 24 or 32-bit sources and makes each pixel opaque; the fourth byte of a 32-bit source is
// ignored. Other types give an empty bitmap.
CBitmap32* CBitmap32::ConstructOpaque(IBitmap* bitmap, bool removeBackground, bool smooth) {
    CBitmap32* b = new CBitmap32();
    if (!bitmap) return b;
    int32_t type = bitmap->GetType();
    if (type != BITMAP_TYPE_24BIT && type != BITMAP_TYPE_32BIT) return b;
    int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight(), stride = 0;
    uint8_t* row0 = nullptr;
    uint8_t* pixels = bitmap->Lock(0, &row0, &stride);
    int32_t bpp = type == BITMAP_TYPE_24BIT ? 3 : 4;
    if (!pixels || (int64_t)stride < (int64_t)w * bpp || !b->Allocate(w, h)) return b;
    for (int32_t y = 0; y < h; ++y) {
        // Rows are found by stride, as they may be padded: three 24-bit pixels take 9 bytes, but a
        // row aligned to four bytes takes 12.
        const uint8_t* s = pixels + (int64_t)y * stride;
        uint32_t* d = b->m_pixels + (int64_t)y * w;
        for (int32_t x = 0; x < w; ++x, s += bpp)
            d[x] = 0xFF000000u | (uint32_t)s[2] << 16 | (uint32_t)s[1] << 8 | s[0];
    }
    bitmap->Unlock(nullptr);
    b->ApplyOptions(removeBackground, smooth);
    return b;
}

// Unlike ConstructOpaque, this copies the pixels whole and so keeps the source's alpha. It takes
// 32-bit sources only.
CBitmap32* CBitmap32::ConstructFromBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth) {
    CBitmap32* b = new CBitmap32();
    if (!bitmap || bitmap->GetType() != BITMAP_TYPE_32BIT) return b;
    int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight(), stride = 0;
    uint8_t* row0 = nullptr;
    uint8_t* pixels = bitmap->Lock(0, &row0, &stride);
    if (!pixels || (int64_t)stride < (int64_t)w * 4 || !b->Allocate(w, h)) return b;
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(b->m_pixels + (int64_t)y * w, pixels + (int64_t)y * stride, (size_t)w * 4);
    bitmap->Unlock(nullptr);
    b->ApplyOptions(removeBackground, smooth);
    return b;
}

CBitmap32* CBitmap32::ConstructFromPixels(const uint32_t* pixels, int32_t width, int32_t height) {
    CBitmap32* b = new CBitmap32();
    if (pixels && b->Allocate(width, height)) std::memcpy(b->m_pixels, pixels, (size_t)b->m_byteSize);
    return b;
}

// Takes ownership of the pixels without copying, even when the size is refused: they are freed
// then. They must therefore come from MEM_ALLOC, and the caller must not use them after a refusal.
CBitmap32* CBitmap32::ConstructAdopting(uint32_t* pixels, int32_t width, int32_t height) {
    CBitmap32* b = new CBitmap32();
    if (!pixels) return b;
    if (width <= 0 || height <= 0 || (int64_t)width * height > INT_MAX / 4) {
        MEM_FREE(pixels);
        return b;
    }
    b->m_pixels = pixels;
    b->m_width = width;
    b->m_height = height;
    b->m_byteSize = width * height * 4;
    b->m_valid = 1;
    return b;
}

CBitmap32* CBitmap32::ConstructFromBitmap(IBitmap* bitmap, bool removeBackground, bool smooth) {
    if (!bitmap) return new CBitmap32();
    int32_t type = bitmap->GetType();
    if (type == BITMAP_TYPE_24BIT || type == BITMAP_TYPE_32BIT)
        return ConstructOpaque(bitmap, removeBackground, smooth);
    // Other types go through a TBitmap copy. Should that copy be neither 24 nor 32-bit,
    // ConstructOpaque returns an empty bitmap.
    TBitmap copy;
    copy.CopyFrom(bitmap);
    return ConstructOpaque(&copy, removeBackground, smooth);
}

// With keepAlpha, a source that is not 32-bit gives an empty bitmap instead of being converted.
CBitmap32* CBitmap32::ConstructFromTBitmap(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha) {
    return keepAlpha ? ConstructFromBitmap32(bitmap, removeBackground, smooth)
                     : ConstructFromBitmap(bitmap, removeBackground, smooth);
}

// Mixes each of the three low bytes by itself, so it works for either order of red and blue. From
// 0 to 200 at t = 0.25 a channel becomes 50. The top byte of the result is 0.
uint32_t Bitmap32_MixColours(uint32_t c1, uint32_t c2, double t) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        double a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
        long v = std::lround(a * (1.0 - t) + b * t);
        v = std::clamp(v, 0L, 255L);
        out |= (uint32_t)v << shift;
    }
    return out;
}

// Paints into a 24-bit TBitmap and lets ConstructOpaque turn it into pixels. For each pixel t runs
// from colour1 at 0 towards colour2 at 1; negative values mark pixels that are not mixed.
CBitmap32* CBitmap32::ConstructGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2,
                                        int32_t kind) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if ((int64_t)width * height > INT_MAX / 4) return new CBitmap32();
    const int32_t W = width, H = height;
    TBitmap tb;
    tb.SetType(BITMAP_TYPE_24BIT);
    tb.SetWidth(W);
    tb.SetHeight(H);
    int32_t stride = 0;
    uint8_t* row0 = nullptr;
    uint8_t* pixels = tb.Lock(0, &row0, &stride);
    if (!pixels) return new CBitmap32();
    auto put = [&](int32_t x, int32_t y, uint32_t c) {
        uint8_t* p = pixels + (int64_t)y * stride + 3 * (int64_t)x;
        p[0] = (uint8_t)(c >> 16); // blue
        p[1] = (uint8_t)(c >> 8);
        p[2] = (uint8_t)c; // red
    };
    // Distance from the nearest edge to the centre, which scales the rectangle and ellipse kinds.
    // In an 8 x 4 picture it is 2, so a pixel one step inside the nearest edge gets t = 0.5.
    const double halfMin = std::min(W, H) / 2.0;
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            double t;
            switch (kind) {
            // t stays below 1: a width of 4 gives 0, 0.25, 0.5 and 0.75.
            case GRADIENT_HORIZONTAL: t = (double)x / W; break;
            case GRADIENT_VERTICAL: t = (double)y / H; break;
            case GRADIENT_RECTANGLE: t = std::min({x, W - 1 - x, y, H - 1 - y}) / halfMin; break;
            case GRADIENT_DOUBLE_HORIZONTAL: t = std::min(x, W - 1 - x) / (W / 2.0); break;
            case GRADIENT_DOUBLE_VERTICAL: t = std::min(y, H - 1 - y) / (H / 2.0); break;
            case GRADIENT_ELLIPSE: {
                // Rings i = 0, 1, ... paint ever smaller nested ellipses; a pixel keeps the colour of the last
                // ring that covers it, found by bisection since the rings are nested.
                auto covers = [&](int32_t i) {
                    if (x < i || x >= W - i || y < i || y >= H - i) return false;
                    double ax = (W - 2.0 * i) / 2.0, ay = (H - 2.0 * i) / 2.0;
                    double dx = x - W / 2.0, dy = y - H / 2.0;
                    return dx * dx / (ax * ax) + dy * dy / (ay * ay) <= 1.0;
                };
                int32_t rings = (int32_t)std::ceil(halfMin); // i < min(W, H) / 2
                // Pixels outside the outermost ellipse get plain colour1. The test also gives the
                // bisection its start, a ring 0 known to cover the pixel.
                if (rings < 1 || !covers(0)) { t = -1; break; }
                int32_t lo = 0, hi = rings - 1;
                while (lo < hi) {
                    // Rounds the middle up, as lo = mid would otherwise never advance with two
                    // rings left. In an 8 x 8 picture, pixel (1, 4) fails ring 2 and passes ring
                    // 1, so t = 1 / 4.
                    int32_t mid = lo + (hi - lo + 1) / 2;
                    if (covers(mid)) lo = mid; else hi = mid - 1;
                }
                t = lo / halfMin;
                break;
            }
            // An unknown kind fills the picture with opaque black.
            default: t = -2; break;
            }
            if (t == -2) put(x, y, 0);
            else if (t < 0) put(x, y, colour1 & 0xFFFFFF);
            else put(x, y, Bitmap32_MixColours(colour1, colour2, t));
        }
    }
    CBitmap32* b = ConstructOpaque(&tb, false, false);
    return b;
}

// Hands out the bitmap's own pixels, which stay its property and are gone after Release or a
// Resize that changes the size. Either pointer may be null.
void CBitmap32::GetPixelBuffer(int32_t* byteSize, uint32_t** pixels) const {
    if (byteSize) *byteSize = m_byteSize;
    if (pixels) *pixels = m_pixels;
}

void CBitmap32::Resize(int32_t width, int32_t height) {
    if (!m_valid || (width == m_width && height == m_height)) return;
    if (width <= 0 || height <= 0 || (int64_t)width * height > INT_MAX / 4) return;
    // The new block is obtained before the old one is freed, so a failed allocation leaves the
    // picture unchanged.
    uint32_t* np = (uint32_t*)MEM_ALLOC((size_t)width * height * 4, false);
    if (!np) return;
    for (int32_t y = 0; y < height; ++y) {
        // Picks the nearest source row at or before the exact position, without blending:
        // shrinking 4 rows to 2 takes rows 0 and 2, and growing 2 to 4 takes 0, 0, 1, 1.
        int64_t sy = (int64_t)y * m_height / height;
        for (int32_t x = 0; x < width; ++x) {
            int64_t sx = (int64_t)x * m_width / width;
            np[(int64_t)y * width + x] = m_pixels[sy * m_width + sx];
        }
    }
    MEM_FREE(m_pixels);
    m_pixels = np;
    m_width = width;
    m_height = height;
    m_byteSize = width * height * 4;
}

// Uses the other picture's brightness as a mask that can lower alpha but not raise it. A grey of
// 127 turns alpha 255 into 127 and leaves 100 alone. Pixels outside the common area keep theirs.
void CBitmap32::SetAlphaFrom(const CBitmap32* other) {
    if (!m_valid || !other || !other->m_valid) return;
    int32_t w = std::min(m_width, other->m_width), h = std::min(m_height, other->m_height);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t o = other->m_pixels[(int64_t)y * other->m_width + x];
            uint32_t grey = (((o >> 16) & 0xFF) + ((o >> 8) & 0xFF) + (o & 0xFF)) / 3;
            uint32_t& p = m_pixels[(int64_t)y * m_width + x];
            uint32_t a = std::min(p >> 24, grey);
            p = (p & 0x00FFFFFFu) | a << 24;
        }
    }
}

// The edges are inclusive, and the caller owns the returned block.
BitmapRect* CBitmap32::GetBoundingBox() const {
    BitmapRect* r = (BitmapRect*)MEM_ALLOC(sizeof(BitmapRect), true);
    if (!r) return nullptr;
    if (!m_valid || m_width <= 0 || m_height <= 0) return r;
    // Starts inside out so that the first visible pixel sets all four edges. If none is visible it
    // stays so: an 8 x 8 picture returns left 7 and right 0.
    r->left = m_width - 1;
    r->top = m_height - 1;
    r->right = 0;
    r->bottom = 0;
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            if ((m_pixels[(int64_t)y * m_width + x] >> 24) == 0) continue;
            r->left = std::min(r->left, x);
            r->right = std::max(r->right, x);
            r->top = std::min(r->top, y);
            r->bottom = std::max(r->bottom, y);
        }
    }
    return r;
}

TBitmap* CBitmap32::CreateTBitmap() const {
    if (!m_valid) return nullptr;
    TBitmap* t = TBitmap_Create();
    t->SetType(BITMAP_TYPE_32BIT);
    t->SetWidth(m_width);
    t->SetHeight(m_height);
    int32_t stride = 0;
    uint8_t* row0 = nullptr;
    uint8_t* px = t->Lock(0, &row0, &stride);
    if (!px) { delete t; return nullptr; }
    int64_t n = (int64_t)m_width * m_height;
    for (int64_t i = 0; i < n; ++i) {
        uint32_t p = m_pixels[i];
        // Red goes first and blue third, so 0x80FF0000 is written as the bytes FF 00 00 80.
        px[4 * i + 0] = (uint8_t)(p >> 16);
        px[4 * i + 1] = (uint8_t)(p >> 8);
        px[4 * i + 2] = (uint8_t)p;
        px[4 * i + 3] = (uint8_t)(p >> 24);
    }
    t->Unlock(nullptr);
    return t;
}

void CBitmap32::RemoveBackground() {
    if (!m_valid) return;
    // The first pixel of the last row gives the background colour. Alpha plays no part in the
    // comparison, and matching pixels anywhere in the picture are cleared, not just those
    // connected to it.
    uint32_t key = m_pixels[(int64_t)(m_height - 1) * m_width] & 0x00FFFFFFu;
    int64_t n = (int64_t)m_width * m_height;
    for (int64_t i = 0; i < n; ++i)
        if ((m_pixels[i] & 0x00FFFFFFu) == key) m_pixels[i] &= 0x00FFFFFFu;
    CBitmap32_BleedColours(this);
}

// Gives fully transparent pixels the colour of a visible neighbour, the first found of left,
// right, above and below, so that filtering along the edge does not mix in the removed colour.
void CBitmap32_BleedColours(CBitmap32* b) {
    if (!b || !b->m_valid) return;
    const int32_t w = b->m_width, h = b->m_height;
    uint32_t* px = b->m_pixels;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = px[(int64_t)y * w + x];
            if (p >> 24) continue;
            const int32_t nx[4] = {x - 1, x + 1, x, x};
            const int32_t ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || nx[k] >= w || ny[k] < 0 || ny[k] >= h) continue;
                uint32_t q = px[(int64_t)ny[k] * w + nx[k]];
                // Alpha stays 0, so a pixel filled here is not a source for the next one, and
                // colours spread by one pixel only even though the scan works in place.
                if (q >> 24) { p = q & 0x00FFFFFFu; break; }
            }
        }
    }
}

// Each fully transparent pixel takes 32 from the alpha of its visible neighbours, diagonal ones
// included. An opaque pixel along a straight edge touches three of them and ends at 255 - 96 =
// 159.
void CBitmap32::SmoothEdges() {
    if (!m_valid) return;
    const int32_t w = m_width, h = m_height;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (m_pixels[(int64_t)y * w + x] >> 24) continue;
            for (int32_t yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy) {
                for (int32_t xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
                    uint32_t& q = m_pixels[(int64_t)yy * w + xx];
                    uint32_t a = q >> 24;
                    // An opaque pixel can lose 32 at most seven times and stops at 31. It never
                    // reaches 0 and so is not taken for a transparent pixel later in the same
                    // scan.
                    if (a >= 32) q = (q & 0x00FFFFFFu) | (a - 32) << 24;
                }
            }
        }
    }
}
