// Vector sprites: reading the data, baking gradient ramps, decoding bitmaps and masks, drawing frames through the
// stencil for clip layers, shape collision and the script-driven shape list.
#include "Sprite/Sprite_Vector.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/JPEG_Main.h"
#include "Graphics_API/PNG_Main.h"
#include "Platform/MemoryManager.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <zlib.h>

namespace vector_sprite {

namespace {
// Reads a vector sprite's bytes into items, frames and masks, then draws or hit-tests them. Parse
// yields a whole Data or an empty one, and its index checks let the drawing and collision code
// index items, styles and vertices directly. MakeTextures decodes bitmaps and bakes gradients once
// a device exists. DrawFrame walks one frame's display list and counts open clip layers in the
// stencil; DrawShape does the same over separate calls, keeping its layers in s_shapes. Both send
// triangles through the shared s_emit, whose depth has to be set first.
constexpr float kTwip = 0.05f;
// As many vertices as a 16-bit index can name, 0 to 65535. A fill with more is skipped with a
// console message; a line just uses the first 65536.
constexpr int kMaxVerts = 65536;
// Engine render-state and sampler-state numbers.
enum { RS_DEPTH_WRITE = 4, RS_COLOUR_WRITE = 24, RS_STENCIL = 25, RS_STENCIL_PASS = 28, RS_STENCIL_FUNC = 29,
       RS_STENCIL_REF = 30 };
enum { SS_ADDRESS_U = 2, SS_ADDRESS_V = 3 };
enum { CMP_EQUAL = 3, CMP_ALWAYS = 8, OP_KEEP = 1, OP_INCR = 7, OP_DECR = 8 };

// Applies to the coloured draws of DrawFrame and DrawShape; clip shapes go into the stencil
// without a fringe whatever this says.
bool s_antialias = false;
// Scales the width of the antialiasing fringe; SetAntialiasLevel keeps it within 0 to 1.
float s_antialiasLevel = 1.0f;

// The data holds red in the lowest byte, the renderer wants blue there: 0xFF332211 becomes
// 0xFF112233.
uint32_t RgbaToArgb(uint32_t w) {
    uint32_t r = w & 0xFF, g = (w >> 8) & 0xFF, b = (w >> 16) & 0xFF, a = w >> 24;
    return a << 24 | r << 16 | g << 8 | b;
}

// Reads little-endian words with every count checked against the bytes left.
class Reader {
public:
    // Borrows the bytes without copying them, so they must outlive the reader.
    Reader(const uint8_t* d, size_t n) : m_data(d), m_size(n) {}
    // Cannot wrap below zero, because m_pos moves only after a check that the bytes are there.
    size_t Left() const { return m_size - m_pos; }
    // Copies through memcpy since the position need not be aligned. On failure neither the
    // position nor *v changes.
    bool Word(uint32_t* v) {
        if (Left() < 4) return false;
        std::memcpy(v, m_data + m_pos, 4);
        m_pos += 4;
        return true;
    }
    bool Int(int32_t* v) { return Word(reinterpret_cast<uint32_t*>(v)); }
    bool Float(float* v) { return Word(reinterpret_cast<uint32_t*>(v)); }
    // A count of elements of `bytes` bytes each that must all fit in what is left.
    bool Count(uint32_t* n, size_t bytes) { return Word(n) && (uint64_t)*n * bytes <= Left(); }
    bool Bytes(std::vector<uint8_t>* out, size_t n) {
        if (Left() < n) return false;
        out->assign(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return true;
    }
    bool Skip(size_t n) {
        if (Left() < n) return false;
        m_pos += n;
        return true;
    }
    // Padding is counted from the start of the data: at position 13 it skips 3 bytes to 16, at 16
    // none. It fails when the padding itself is cut off.
    bool Align() { return Skip((4 - m_pos % 4) % 4); }
    bool Floats(std::vector<float>* out, uint32_t n) {
        if ((uint64_t)n * 4 > Left()) return false;
        out->resize(n);
        for (uint32_t i = 0; i < n; i++) Float(&(*out)[i]);
        return true;
    }
    // Each index takes a whole word, of which the low 16 bits are kept. False means too little
    // data; an index at or past `limit` only sets a flag, so that the caller can report the two
    // cases with different texts.
    bool Indices(std::vector<uint16_t>* out, uint64_t n, uint32_t limit) {
        if (n * 4 > Left()) return false;
        out->resize((size_t)n);
        for (uint64_t i = 0; i < n; i++) {
            uint32_t w;
            Word(&w);
            (*out)[(size_t)i] = (uint16_t)(w & 0xFFFF);
            if ((*out)[(size_t)i] >= limit) m_badIndex = true;
        }
        return true;
    }
    // Nine floats are stored row by row. The third of each of the first two rows is the
    // translation, and the last row is read but dropped.
    bool Matrix(Affine* m) {
        float v[9];
        for (float& f : v)
            if (!Float(&f)) return false;
        *m = Affine{v[0], v[3], v[1], v[4], v[2], v[5]};
        return true;
    }
    // Clears the flag as it reads it, so that one array's bad index is not blamed on the next
    // array.
    bool TakeBadIndex() {
        bool b = m_badIndex;
        m_badIndex = false;
        return b;
    }

private:
    const uint8_t* m_data;
    size_t m_size, m_pos = 0;
    bool m_badIndex = false;
};

// Holds just the pointer, so the text must be a string literal or live as long. Parse catches it
// and copies the text into its error string.
struct ParseError {
    const char* text;
};
// Throws on failure, so the Read functions that use it may only be called inside Parse's try
// block.
void Need(bool ok, const char* text) {
    if (!ok) throw ParseError{text};
}

void ReadFill(Reader& r, uint32_t version, FillStyle* f) {
    Need(r.Int(&f->type), "a fill style is cut short");
    switch (f->type) {
    case FILL_SOLID: {
        uint32_t c;
        Need(r.Word(&c), "a fill style is cut short");
        f->colour = RgbaToArgb(c);
        break;
    }
    case FILL_GRADIENT: {
        Need(r.Int(&f->gradientKind), "a gradient is cut short");
        // From version 8 on a gradient may name a texture page entry, which DrawItem uses instead
        // of a baked ramp.
        if (version >= 8) Need(r.Int(&f->pageEntry), "a gradient is cut short");
        Need(r.Matrix(&f->matrix), "a gradient is cut short");
        uint32_t n;
        // Eight bytes a stop are checked here, so the reads in the loop cannot run short and their
        // results are not tested.
        Need(r.Count(&n, 8), "a gradient's stop count is larger than the data");
        f->stops.resize(n);
        for (GradientStop& s : f->stops) {
            uint32_t ratio, c;
            r.Word(&ratio);
            r.Word(&c);
            // Clamped to 255, the top of the range RampColour works in.
            s.ratio = (int32_t)std::min<uint32_t>(ratio, 255);
            s.colour = RgbaToArgb(c);
        }
        break;
    }
    case FILL_BITMAP:
        Need(r.Int(&f->bitmapKind) && r.Int(&f->bitmapId) && r.Matrix(&f->matrix), "a bitmap fill is cut short");
        break;
    // An unknown type consumes nothing beyond its type word. Type 0 is left out of coloured draws,
    // yet its triangles still count for clip shapes and collision.
    default: f->type = 0; break;
    }
}

void ReadSubShape(Reader& r, uint32_t version, const StyleGroup& g, SubShape* s) {
    // Zeroed so that older data, with a shorter header, reads the missing fringe counts as 0 and
    // ends up with empty fringe arrays: versions below 5 fill 8 words, version 5 fills 10.
    uint32_t h[12] = {};
    int words = version >= 6 ? 12 : version >= 5 ? 10 : 8;
    for (int i = 0; i < words; i++) Need(r.Word(&h[i]), "a subshape header is cut short");
    s->fill = (int32_t)h[1];
    s->line = (int32_t)h[2];
    // -1 means the subshape has no such part. Anything else must index this group's own styles,
    // which DrawItem relies on.
    Need(s->fill >= -1 && s->fill < (int64_t)g.fills.size(), "a subshape names a missing fill style");
    Need(s->line >= -1 && s->line < (int64_t)g.lineColours.size(), "a subshape names a missing line style");
    const char* cut = "a subshape's arrays are larger than the data";
    // The 64-bit test has to come first, because h[3] * 2 is a 32-bit product: a count of
    // 0x80000000 would double to 0 and pass as an empty array.
    Need((uint64_t)h[3] * 8 <= r.Left() && r.Floats(&s->fillVerts, h[3] * 2), cut);
    // These pairs are not kept; they are stepped over so that the triangle indices after them are
    // read from the right place.
    Need((uint64_t)h[4] * 8 <= r.Left() && r.Skip((size_t)h[4] * 8), cut);
    Need(r.Indices(&s->fillTris, (uint64_t)h[5] * 3, h[3]), cut);
    Need(!r.TakeBadIndex(), "a fill triangle names a missing vertex");
    Need((uint64_t)h[6] * 8 <= r.Left() && r.Floats(&s->lineVerts, h[6] * 2), cut);
    Need(r.Indices(&s->lineTris, (uint64_t)h[7] * 3, h[6]), cut);
    Need(!r.TakeBadIndex(), "a line triangle names a missing vertex");
    Need(r.Indices(&s->fillFringe, (uint64_t)h[8] * 2, h[3]), cut);
    Need(!r.TakeBadIndex(), "a fill fringe names a missing vertex");
    Need((uint64_t)h[9] * 8 <= r.Left() && r.Floats(&s->fillFringeOffsets, h[9] * 2), cut);
    Need(r.Indices(&s->lineFringe, (uint64_t)h[10] * 2, h[6]), cut);
    Need(!r.TakeBadIndex(), "a line fringe names a missing vertex");
    Need((uint64_t)h[11] * 8 <= r.Left() && r.Floats(&s->lineFringeOffsets, h[11] * 2), cut);
    // A fringe pushes its vertices out by their offsets: every vertex an edge names needs one.
    Need(s->fillFringe.empty() || h[9] >= h[3], "a fill fringe has fewer offsets than vertices");
    Need(s->lineFringe.empty() || h[11] >= h[6], "a line fringe has fewer offsets than vertices");
}

void ReadItem(Reader& r, Data* d, Item* it) {
    // An item that is neither a shape nor a bitmap has just these two words read. It still takes
    // its place in the list, since display entries name items by position.
    Need(r.Int(&it->type) && r.Int(&it->id), "an item is cut short");
    if (it->type == ITEM_SHAPE) {
        for (float& b : it->bounds) {
            Need(r.Float(&b), "a shape is cut short");
            // Bounds are scaled to pixels here, 200 becoming 10, while vertices keep their stored
            // units until Placement scales them at draw time.
            b *= kTwip;
        }
        uint32_t groups;
        Need(r.Count(&groups, 12), "a shape's group count is larger than the data");
        it->groups.resize(groups);
        for (StyleGroup& g : it->groups) {
            uint32_t f, k, s;
            Need(r.Word(&f) && r.Word(&k) && r.Word(&s), "a style group is cut short");
            // The smallest sizes possible are used: 4 bytes for a fill's type, 4 for a line colour
            // and 32 for the shortest subshape header. This ties the resizes below to the size of
            // the data.
            Need((uint64_t)f * 4 + (uint64_t)k * 4 + (uint64_t)s * 32 <= r.Left(),
                 "a style group's counts are larger than the data");
            g.fills.resize(f);
            for (FillStyle& fs : g.fills) {
                ReadFill(r, d->version, &fs);
                // The search covers only items read so far, so a bitmap has to precede the shapes
                // that use it. The first bitmap with the id wins.
                if (fs.type == FILL_BITMAP)
                    for (size_t i = 0; i < d->items.size(); i++)
                        if (d->items[i].type == ITEM_BITMAP && d->items[i].id == fs.bitmapId) {
                            fs.bitmapItem = (int32_t)i;
                            break;
                        }
            }
            g.lineColours.resize(k);
            for (uint32_t& c : g.lineColours) {
                Need(r.Word(&c), "a style group is cut short");
                c = RgbaToArgb(c);
            }
            g.subshapes.resize(s);
            // Must follow the fills and line colours, as each subshape's style numbers are checked
            // against them.
            for (SubShape& ss : g.subshapes) ReadSubShape(r, d->version, g, &ss);
        }
    } else if (it->type == ITEM_BITMAP) {
        Need(r.Int(&it->format) && r.Int(&it->width) && r.Int(&it->height), "a bitmap is cut short");
        // From version 8 on the pixels lie on a texture page and only its entry number is stored;
        // older data carries up to three blocks of its own.
        if (d->version >= 8) {
            Need(r.Int(&it->pageEntry), "a bitmap is cut short");
        } else {
            uint32_t a, b, e;
            Need(r.Word(&a) && r.Word(&b) && r.Word(&e), "a bitmap is cut short");
            // Summed in 64 bits so that three large lengths cannot wrap to a small one. After this
            // check the three reads below cannot fail.
            Need((uint64_t)a + b + e <= r.Left(), "a bitmap's blocks are larger than the data");
            r.Bytes(&it->blockA, a);
            r.Bytes(&it->blockB, b);
            r.Bytes(&it->blockE, e);
            Need(r.Align(), "a bitmap's blocks are larger than the data");
        }
    }
}
} // namespace

// Applies this transform first and `n` second, and the order matters: moving by -10 and then
// doubling takes x = 10 to 0, while doubling and then moving takes it to 10.
Affine Affine::Then(const Affine& n) const {
    return Affine{a * n.a + b * n.c,         a * n.b + b * n.d,         c * n.a + d * n.c,
                  c * n.b + d * n.d,         tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

bool Parse(const uint8_t* bytes, size_t size, Data* out, std::string* error) {
    *out = Data{};
    // *out is already empty at this point, so a caller never keeps old contents after a failure.
    if (!bytes || size == 0) {
        *error = "there is no vector data";
        return false;
    }
    Reader r(bytes, size);
    // Filled locally and moved to *out only at the end, so that damage found halfway leaves no
    // partial sprite behind.
    Data d;
    try {
        uint32_t w;
        Need(r.Word(&w), "the header is cut short");
        uint32_t tables = w;
        // The top bit says that a version word follows, and the other 31 bits are the table
        // length: 0x80000010 means 16 bytes of tables after the version. Without the bit the
        // default version stays.
        if (w & 0x80000000u) {
            tables = w & 0x7FFFFFFFu;
            Need(r.Word(&d.version), "the header is cut short");
        }
        Need(tables <= r.Left() && r.Bytes(&d.jpegTables, tables) && r.Align(), "the JPEG tables are larger than the data");
        uint32_t n;
        // Eight bytes are the least an item takes, its type and its id.
        Need(r.Count(&n, 8), "the item count is larger than the data");
        d.items.reserve(n);
        for (uint32_t i = 0; i < n; i++) {
            // The item joins the list before it is read, but an unfinished shape cannot be found
            // by its own search for bitmaps.
            d.items.emplace_back();
            ReadItem(r, &d, &d.items.back());
        }
        uint32_t unused, frames, masks;
        Need(r.Word(&unused), "the frame table is missing");
        Need(r.Count(&frames, 20), "the frame count is larger than the data");
        for (float& b : d.bounds) {
            Need(r.Float(&b), "the frame table is cut short");
            b *= kTwip;
        }
        Need(r.Count(&masks, 4) && r.Int(&d.maskWidth) && r.Int(&d.maskHeight), "the mask count is larger than the data");
        // Tested again for both tables together, because the bounds and the mask header have used
        // up bytes since the frame count was checked. A frame takes at least 20 bytes and a mask
        // at least 4.
        Need((uint64_t)frames * 20 + (uint64_t)masks * 4 <= r.Left(), "the frame and mask counts are larger than the data");
        // The size matters only when there are masks; without any, whatever it holds is accepted.
        if (masks > 0)
            Need(d.maskWidth > 0 && d.maskHeight > 0 && d.maskWidth <= kMaxMaskSide && d.maskHeight <= kMaxMaskSide &&
                     (int64_t)d.maskWidth * d.maskHeight <= kMaxMaskArea,
                 "the mask size is out of range");
        d.frames.resize(frames);
        for (Frame& f : d.frames) {
            uint32_t count;
            Need(r.Count(&count, 100), "a frame's display list is larger than the data");
            for (float& b : f.bounds) {
                Need(r.Float(&b), "a frame is cut short");
                b *= kTwip;
            }
            // Repeated after the bounds have been read. An entry is 16 integers and 9 floats, 100
            // bytes, so the entry reads below need no tests of their own.
            Need((uint64_t)count * 100 <= r.Left(), "a frame's display list is larger than the data");
            f.entries.resize(count);
            for (DisplayEntry& e : f.entries) {
                int32_t v[16];
                for (int32_t& x : v) r.Int(&x);
                e.draws = v[0] != 0;
                e.item = v[1];
                e.depth = v[2];
                e.clipDepth = v[3];
                // The data lists red, green, blue, alpha. They are turned round to blue, green,
                // red, alpha so that index i matches byte i of an ARGB word, as Channel expects.
                e.mul[0] = v[6], e.mul[1] = v[5], e.mul[2] = v[4], e.mul[3] = v[7];
                e.add[0] = v[10], e.add[1] = v[9], e.add[2] = v[8], e.add[3] = v[11];
                // DrawFrame indexes the items with this number unchecked.
                Need(e.item >= 0 && e.item < (int64_t)d.items.size(), "a display entry names a missing item");
                r.Matrix(&e.matrix);
            }
        }
        d.masks.resize(masks);
        for (std::vector<uint8_t>& m : d.masks) {
            uint32_t len;
            // The run bytes are taken as they are. DecodeMask copes with runs that are too short
            // or too long for the mask.
            Need(r.Word(&len) && len <= r.Left() && r.Bytes(&m, len) && r.Align(), "a mask is larger than the data");
        }
    } catch (const ParseError& e) {
        *error = e.text;
        return false;
    }
    *out = std::move(d);
    return true;
}

// Expects stops in rising order of ratio. Outside their span the nearest end colour holds, and no
// stops at all give transparent black.
uint32_t RampColour(const std::vector<GradientStop>& stops, int32_t r) {
    if (stops.empty()) return 0;
    r = std::clamp(r, 0, 255);
    if (r < stops[0].ratio) return stops[0].colour;
    size_t i = 0;
    while (i < stops.size() && stops[i].ratio < r) i++;
    if (i == stops.size()) return stops.back().colour;
    if (i == 0) return stops[0].colour;
    int32_t c = stops[i - 1].ratio, b = stops[i].ratio;
    uint32_t p = stops[i - 1].colour, q = stops[i].colour;
    // The weight of the upper stop, out of 256. Between black at 0 and white at 100, r = 50 gives
    // 128 and each channel becomes 255 * 128 >> 8 = 127.
    int32_t d = b == c ? 0 : ((r - c) * 256) / (b - c);
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        uint32_t pc = (p >> s) & 0xFF, qc = (q >> s) & 0xFF;
        // Each product is cut down separately, so a blend can come out one low: two channels of
        // 255 at weight 128 give 127 + 127 = 254.
        uint32_t v = ((pc * (uint32_t)(256 - d)) >> 8) + ((qc * (uint32_t)d) >> 8);
        out |= std::min<uint32_t>(v, 255) << s;
    }
    return out;
}

// A linear gradient becomes a strip of 256 by 1 and a radial one a square of 64 by 64. Other fills
// or kinds give no pixels and a size of 0 by 0.
std::vector<uint32_t> BakeGradient(const FillStyle& f, int32_t* w, int32_t* h) {
    std::vector<uint32_t> px;
    *w = *h = 0;
    if (f.type != FILL_GRADIENT) return px;
    if (f.gradientKind == GRADIENT_LINEAR) {
        *w = 256, *h = 1;
        px.resize(256);
        for (int i = 0; i < 256; i++) px[i] = RampColour(f.stops, i);
    } else if (f.gradientKind == GRADIENT_RADIAL) {
        *w = *h = 64;
        px.resize(64 * 64);
        for (int j = 0; j < 64; j++)
            for (int i = 0; i < 64; i++) {
                // Distance from the centre at (31, 31). A distance of 31 reaches ratio 255; the
                // corners lie beyond it and RampColour clamps them to the last stop.
                double dist = std::sqrt((double)(j - 31) * (j - 31) + (double)(i - 31) * (i - 31));
                px[(size_t)j * 64 + i] = RampColour(f.stops, (int32_t)(dist / 31.0 * 255.0));
            }
    }
    return px;
}

std::vector<uint8_t> DecodeMask(const std::vector<uint8_t>& runs, int32_t width, int32_t height) {
    size_t total = (width > 0 && height > 0) ? (size_t)width * height : 0, at = 0;
    // Starts out clear, so pixels that the runs do not reach stay empty.
    std::vector<uint8_t> mask(total, 0);
    for (uint8_t b : runs) {
        // The low seven bits are the run length less one and the top bit its value: 0x84 sets 5
        // pixels to 1. The last run is cut to the pixels left, so it cannot write past the mask.
        size_t n = std::min<size_t>((b & 0x7F) + 1u, total - at);
        std::memset(mask.data() + at, b >> 7, n);
        at += n;
        if (at >= total) break;
    }
    return mask;
}

namespace {
// An image file decoded by its first bytes into ARGB words.
bool DecodeImage(const std::vector<uint8_t>& blob, std::vector<uint32_t>* px, int32_t* w, int32_t* h) {
    size_t n = blob.size();
    const uint8_t* b = blob.data();
    int32_t iw = 0, ih = 0;
    bool ok = false;
    if (n >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        const uint32_t* p = GR_PNG_Decode(b, n, &iw, &ih, false);
        if (p && iw > 0 && ih > 0) px->assign(p, p + (size_t)iw * ih), ok = true;
        // The pixels were copied above because they belong to the PNG decoder until this call,
        // which is made after a failed decode as well.
        GR_PNG_Release();
    } else if (n >= 3 && ((b[0] == 0xFF && b[1] == 0xD8) || (b[0] == 'G' && b[1] == 'I' && b[2] == 'F'))) {
        uint32_t* p = b[0] == 0xFF ? JPEG_Decode(b, n, &iw, &ih) : GIF_Decode(b, n, &iw, &ih);
        if (p && iw > 0 && ih > 0) px->assign(p, p + (size_t)iw * ih), ok = true;
        // Unlike the PNG pixels, these belong to the caller, so they are freed even when the size
        // was unusable.
        if (p) MEM_FREE(p);
    }
    *w = iw, *h = ih;
    return ok;
}
} // namespace

// Formats 0 to 4 are image files, whose own size replaces the item's in *w and *h; 5 and 8 are
// palette images and 6, 7 and 9 hold a colour word for each pixel. Other formats fail.
bool DecodeBitmap(const Data& data, const Item& it, std::vector<uint32_t>* px, int32_t* w, int32_t* h) {
    px->clear();
    *w = it.width, *h = it.height;
    switch (it.format) {
    case 0:
    case 1:
    case 3:
    case 4: {
        std::vector<uint8_t> blob;
        // Format 0 shares the JPEG tables stored once for the whole sprite. They go in front of
        // the image's bytes so that the decoder sees one stream.
        if (it.format == 0) blob = data.jpegTables;
        blob.insert(blob.end(), it.blockA.begin(), it.blockA.end());
        return DecodeImage(blob, px, w, h);
    }
    case 2: {
        if (!DecodeImage(it.blockA, px, w, h)) return false;
        // Alpha is stored apart, zlib-packed, one byte a pixel of the decoded size and not of the
        // item's stated size.
        std::vector<uint8_t> alpha((size_t)*w * *h);
        uLongf got = (uLongf)alpha.size();
        // `got` now holds the bytes really unpacked, so pixels past a short block keep the alpha
        // they had. If the block is missing or does not unpack, the whole image keeps its own.
        if (!it.blockB.empty() && uncompress(alpha.data(), &got, it.blockB.data(), (uLong)it.blockB.size()) == Z_OK)
            for (size_t i = 0; i < got; i++) (*px)[i] = ((*px)[i] & 0xFFFFFFu) | (uint32_t)alpha[i] << 24;
        return true;
    }
    default: break;
    }
    if (it.format < 5 || it.format > 9) return false;
    // Checked before the pixel count is formed and memory is taken for it.
    if (it.width <= 0 || it.height <= 0 || it.width > kMaxBitmapSide || it.height > kMaxBitmapSide) return false;
    size_t count = (size_t)it.width * it.height;
    px->assign(count, 0);
    if (it.format == 5 || it.format == 8) {
        // Palette rows are padded to four bytes: a width of 5 takes 8.
        size_t stride = ((size_t)it.width + 3) & ~(size_t)3;
        size_t colours = it.blockE.size() / 4;
        for (int32_t y = 0; y < it.height; y++)
            for (int32_t x = 0; x < it.width; x++) {
                size_t at = (size_t)y * stride + x;
                // A pixel with no index byte, or with an index past the palette, stays
                // transparent.
                if (at >= it.blockA.size()) continue;
                uint8_t i = it.blockA[at];
                if (i >= colours) continue;
                uint32_t c;
                std::memcpy(&c, it.blockE.data() + (size_t)i * 4, 4);
                (*px)[(size_t)y * it.width + x] = RgbaToArgb(c);
            }
    } else {
        // Short data fills the leading pixels and leaves the rest transparent.
        size_t n = std::min(count, it.blockA.size() / 4);
        for (size_t i = 0; i < n; i++) {
            uint32_t c;
            std::memcpy(&c, it.blockA.data() + i * 4, 4);
            (*px)[i] = RgbaToArgb(c);
        }
    }
    return true;
}

void MakeTextures(Data* d) {
    // Without a device the flag stays unset, so a later call can still do the work.
    if (d->texturesMade || !g_GR.device) return;
    // Set before the loop, so an image that fails to decode is not tried again on the next call.
    d->texturesMade = true;
    for (Item& it : d->items) {
        // From version 8 on bitmaps are drawn from their page entries and need no texture of their
        // own.
        if (it.type == ITEM_BITMAP && d->version < 8 && it.texture < 0) {
            std::vector<uint32_t> px;
            int32_t w, h;
            if (DecodeBitmap(*d, it, &px, &w, &h) && w > 0 && h > 0)
                it.texture = GR_Texture_CreateFromData(w, h, (const uint8_t*)px.data(), px.size() * 4);
        }
        for (StyleGroup& g : it.groups)
            for (FillStyle& f : g.fills) {
                if (f.type != FILL_GRADIENT || f.texture >= 0) continue;
                int32_t w, h;
                std::vector<uint32_t> px = BakeGradient(f, &w, &h);
                if (!px.empty()) f.texture = GR_Texture_CreateFromData(w, h, (const uint8_t*)px.data(), px.size() * 4);
            }
    }
}

// Sets the flag and the ids back as well, so that MakeTextures can build everything anew; an id
// left in place would make it skip that texture.
void FreeTextures(Data* d) {
    d->texturesMade = false;
    for (Item& it : d->items) {
        if (it.texture >= 0) GR_Texture_FreeByIndex(it.texture);
        it.texture = -1;
        for (StyleGroup& g : it.groups)
            for (FillStyle& f : g.fills) {
                if (f.texture >= 0) GR_Texture_FreeByIndex(f.texture);
                f.texture = -1;
            }
    }
}

// ---- drawing ------------------------------------------------------------------------------------------------

namespace {
// The colour transform of one draw: multipliers and offsets in blue, green, red, alpha order, the vertex colour
// source and the fringe's.
struct ColourTransform {
    int32_t mul[4], add[4], fringeAdd[4];
    uint32_t source, fringeSource;
};

// Channel 0 is blue, 1 green, 2 red and 3 alpha.
uint8_t Channel(uint32_t c, int i) { return (uint8_t)(c >> (8 * i)); }

uint32_t SolidColour(uint32_t fill, uint32_t source, const int32_t mul[4], const int32_t add[4]) {
    uint32_t out = 0;
    for (int i = 0; i < 4; i++) {
        // Fill times vertex colour, then the multiplier in 256ths, then the offset. Two channels
        // of 255 with a multiplier of 256 give 254, since the first product is shifted by 8. The
        // 64-bit sum leaves room for any multiplier the data holds.
        int64_t v = (((int64_t)Channel(fill, i) * Channel(source, i)) >> 8) * mul[i] / 256 + add[i];
        out |= (uint32_t)std::clamp<int64_t>(v, 0, 255) << (8 * i);
    }
    return out;
}

// As SolidColour but without a fill, because the texture supplies that. A source of 255 with
// multiplier 128 and offset 10 gives 127 + 10 = 137.
uint32_t TexturedColour(uint32_t source, const int32_t mul[4], const int32_t add[4]) {
    uint32_t out = 0;
    for (int i = 0; i < 4; i++) {
        int64_t v = add[i] + (int64_t)mul[i] * Channel(source, i) / 256;
        out |= (uint32_t)std::clamp<int64_t>(v, 0, 255) << (8 * i);
    }
    return out;
}

// Where a fill's texture lies: the object and the rectangle its 0..1 coordinates map to.
struct TexSource {
    TextureObject* object = nullptr;
    float u0 = 0, v0 = 0, us = 1, vs = 1;
};

bool TextureSource(int32_t id, TexSource* t) {
    TextureTableEntry* e = GR_Texture_GetEntry(id);
    if (!e || !e->object) return false;
    t->object = e->object;
    t->u0 = t->v0 = 0;
    // Makes 0..1 span the entry's width in texels, whatever the size of the texture that holds it.
    t->us = e->width * e->texelWidth;
    t->vs = e->height * e->texelHeight;
    return true;
}

// Answers false without touching *t when the number is out of range, the entry is null or its
// texture is not loaded.
bool PageSource(const Data& d, int32_t index, TexSource* t) {
    if (index < 0 || index >= (int64_t)d.pageEntries.size() || !d.pageEntries[(size_t)index]) return false;
    const TexturePageEntry* p = d.pageEntries[(size_t)index];
    TextureTableEntry* e = GR_Texture_GetEntry(p->texture);
    if (!e || !e->object) return false;
    t->object = e->object;
    t->u0 = p->x * e->texelWidth;
    t->v0 = p->y * e->texelHeight;
    t->us = p->width * e->texelWidth;
    t->vs = p->height * e->texelHeight;
    return true;
}

// Triangles gathered for one texture and written to the batch in pieces the batch can hold.
class Emitter {
public:
    void Begin(TextureObject* texture) {
        m_texture = texture;
        m_plain.clear();
        m_tex.clear();
    }
    // The depth is stamped on each vertex as it is added, so SetDepth has to come before the
    // triangles.
    void Plain(float x, float y, uint32_t c) { m_plain.push_back({x, y, m_z, c}); }
    void Tex(float x, float y, uint32_t c, float u, float v) { m_tex.push_back({x, y, m_z, c, u, v}); }
    void End() {
        // 24 and 16 are the vertex sizes in bytes, with and without texture coordinates. They must
        // match the vertex types, as Write copies by sizeof.
        if (m_texture) Write(m_tex, 24);
        else Write(m_plain, 16);
    }
    void SetDepth(float z) { m_z = z; }

private:
    template <typename V>
    void Write(const std::vector<V>& verts, int size) {
        // Rounded down to a multiple of three so that a triangle is never split between two
        // pieces: 1000 becomes 999.
        const int most = GR_Batch_GetMaxVertices() / 3 * 3;
        TextureObject* t = m_texture ? m_texture : g_GR.whiteTexture;
        for (size_t at = 0; at < verts.size();) {
            int n = (int)std::min<size_t>(most, verts.size() - at);
            void* out = GR_Batch_AllocVertices(4, t, size, n);
            // When the batch gives no room the remaining triangles are dropped.
            if (!out) return;
            std::memcpy(out, verts.data() + at, (size_t)n * sizeof(V));
            at += (size_t)n;
        }
    }
    TextureObject* m_texture = nullptr;
    float m_z = 0;
    std::vector<VertexPosColour> m_plain;
    std::vector<VertexPosColourTex> m_tex;
};
Emitter s_emit;

// How a fill's texture coordinates come from shape coordinates.
struct TexMap {
    bool on = false;
    Affine toUnit; // shape coordinates to 0..1
    TexSource src;
};

// One part (fill or line) of a subshape: its vertices transformed and its triangles and fringe written.
void DrawPart(const std::vector<float>& verts, const std::vector<uint16_t>& tris, const std::vector<uint16_t>& fringe,
              const std::vector<float>& offsets, const Affine& m, float fringeWidth, bool aa, uint32_t colour,
              uint32_t fringeColour, const TexMap& tex, size_t vertLimit) {
    // Vertices past the limit are ignored, and triangles and edges that name them are skipped
    // below.
    size_t nv = std::min(verts.size() / 2, vertLimit);
    // Scratch kept between calls to save allocations, so DrawPart must not be entered again while
    // it runs. `uv` holds old values unless tex.on is set, and is read only then.
    static std::vector<float> pos, outer, uv;
    pos.resize(nv * 2);
    for (size_t i = 0; i < nv; i++) m.Apply(verts[2 * i], verts[2 * i + 1], &pos[2 * i], &pos[2 * i + 1]);
    if (tex.on) {
        uv.resize(nv * 2);
        for (size_t i = 0; i < nv; i++) {
            float u, v;
            tex.toUnit.Apply(verts[2 * i], verts[2 * i + 1], &u, &v);
            uv[2 * i] = tex.src.u0 + u * tex.src.us;
            uv[2 * i + 1] = tex.src.v0 + v * tex.src.vs;
        }
    }
    // Vertices far outside any screen or texture (damaged placements or fill matrices) are left out with their
    // triangles: the device converts positions and texel positions to integers.
    static std::vector<uint8_t> bad;
    bad.assign(nv, 0);
    // Written as a negated range test so that NaN, which fails both comparisons, counts as far.
    auto far = [](float v, float most) { return !(v >= -most && v <= most); };
    for (size_t i = 0; i < nv; i++)
        bad[i] = far(pos[2 * i], 1e7f) || far(pos[2 * i + 1], 1e7f) ||
                 (tex.on && (far(uv[2 * i], 1e5f) || far(uv[2 * i + 1], 1e5f)));
    s_emit.Begin(tex.on ? tex.src.object : nullptr);
    auto put = [&](const float* p, size_t i, uint32_t c) {
        if (tex.on) s_emit.Tex(p[2 * i], p[2 * i + 1], c, uv[2 * i], uv[2 * i + 1]);
        else s_emit.Plain(p[2 * i], p[2 * i + 1], c);
    };
    // The fringe needs an offset for every vertex in use; otherwise just the plain triangles are
    // drawn.
    if (aa && !fringe.empty() && offsets.size() / 2 >= nv) {
        outer.resize(nv * 2);
        for (size_t i = 0; i < nv; i++) {
            float ox = offsets[2 * i] * fringeWidth, oy = offsets[2 * i + 1] * fringeWidth;
            // The offset goes through the linear part of the transform alone, because `pos`
            // already includes the translation.
            outer[2 * i] = pos[2 * i] + m.a * ox + m.c * oy;
            outer[2 * i + 1] = pos[2 * i + 1] + m.b * ox + m.d * oy;
        }
        for (size_t e = 0; e + 1 < fringe.size(); e += 2) {
            size_t i = fringe[e], j = fringe[e + 1];
            if (i >= nv || j >= nv || bad[i] || bad[j] || far(outer[2 * i], 1e7f) || far(outer[2 * i + 1], 1e7f) ||
                far(outer[2 * j], 1e7f) || far(outer[2 * j + 1], 1e7f))
                continue;
            // Each edge becomes a quad of two triangles, with the full colour on the shape's side
            // and the fringe colour on the outer side, so the edge fades between them.
            put(pos.data(), i, colour), put(pos.data(), j, colour), put(outer.data(), i, fringeColour);
            put(outer.data(), i, fringeColour), put(pos.data(), j, colour), put(outer.data(), j, fringeColour);
        }
    }
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        if (tris[t] >= nv || tris[t + 1] >= nv || tris[t + 2] >= nv || bad[tris[t]] || bad[tris[t + 1]] ||
            bad[tris[t + 2]])
            continue;
        for (int k = 0; k < 3; k++) put(pos.data(), tris[t + k], colour);
    }
    s_emit.End();
}

void SetAddress(bool clamp) {
    g_States.SetSamplerState(0, SS_ADDRESS_U, clamp ? 1 : 0);
    g_States.SetSamplerState(0, SS_ADDRESS_V, clamp ? 1 : 0);
}

// Draws a shape item with a transform and a colour transform. `plain` draws geometry only (stencil writes).
void DrawItem(const Data& d, const Item& it, const Affine& m, const ColourTransform& ct, bool aa, bool plain) {
    // Display entries may name items of other types; those draw nothing.
    if (it.type != ITEM_SHAPE) return;
    float width = s_antialiasLevel;
    if (aa) {
        // Pixels on screen per unit of the shape along its x and y axes, through view and projection.
        Matrix44 vp;
        GR_Matrix_Multiply(&vp, g_Transform.matrices[MATRIX_VIEW], g_Transform.matrices[MATRIX_PROJECTION]);
        float hw = g_GR.viewportWidth * 0.5f, hh = g_GR.viewportHeight * 0.5f;
        auto screen = [&](float vx, float vy) {
            float px = (vx * vp.at(0, 0) + vy * vp.at(1, 0)) * hw, py = (vx * vp.at(0, 1) + vy * vp.at(1, 1)) * hh;
            return std::sqrt(px * px + py * py);
        };
        // The larger of the two axis scales sets the width, so the fringe does not grow too wide
        // when a sprite is stretched one way.
        float l = std::max(screen(m.a, m.b), screen(m.c, m.d));
        // Turns pixels into shape units. At 0.05 pixels a unit and level 1 the width is 1 * 2 /
        // 0.05 = 40 units, two pixels on screen. A scale that is zero or not finite leaves the
        // level itself as the width.
        if (l > 1e-12f && std::isfinite(l)) width = s_antialiasLevel * 2 / l;
    }
    // While a shader is current, solid fills and lines carry the texture of the sprite's first page entry with
    // the one texture coordinate of that entry's top-left corner, so that a shader reading its base texture sees
    // the page there; without such an entry (or with its texture not loaded) they are drawn untextured.
    TexMap shaderTex;
    if (!plain && GR_Shader_Current() && PageSource(d, 0, &shaderTex.src)) {
        shaderTex.on = true;
        // The all-zero matrix sends each vertex to (0, 0), which is the corner of the page entry.
        shaderTex.toUnit = Affine{0, 0, 0, 0, 0, 0};
    }
    uint32_t lineColour = 0;
    for (const StyleGroup& g : it.groups) {
        for (const SubShape& s : g.subshapes) {
            if (s.fill >= 0 && !s.fillTris.empty()) {
                // Leaving the loop body here skips the subshape's line as well as its fill.
                if (s.fillVerts.size() / 2 > (size_t)kMaxVerts) {
                    GR_ConsoleOutput("SWF subshape has too many verts!!\n");
                    continue;
                }
                if (aa && s.fillFringeOffsets.size() / 2 > (size_t)kMaxVerts) {
                    GR_ConsoleOutput("SWF subshape has too many aa verts!!\n");
                    continue;
                }
                const FillStyle& f = g.fills[(size_t)s.fill];
                TexMap tex;
                bool draw = f.type != 0;
                uint32_t colour = 0, fringe = 0;
                if (plain) {
                    colour = fringe = 0xFFFFFFFFu;
                } else if (f.type == FILL_SOLID) {
                    colour = SolidColour(f.colour, ct.source, ct.mul, ct.add);
                    fringe = SolidColour(f.colour, ct.fringeSource, ct.mul, ct.fringeAdd);
                    tex = shaderTex;
                } else if (f.type == FILL_GRADIENT || f.type == FILL_BITMAP) {
                    colour = TexturedColour(ct.source, ct.mul, ct.add);
                    fringe = TexturedColour(ct.fringeSource, ct.mul, ct.fringeAdd);
                    tex.on = true;
                    if (f.type == FILL_GRADIENT) {
                        // Gradient space runs from -16384 to 16384 and is mapped to 0..1: -16384
                        // gives 0, 0 gives 0.5 and 16384 gives 1.
                        Affine unit{1.0f / 32768, 0, 0, 1.0f / 32768, 0.5f, 0.5f};
                        tex.toUnit = f.matrix.Then(unit);
                        if (f.pageEntry >= 0) {
                            if (!PageSource(d, f.pageEntry, &tex.src)) {
                                break; // the rest of the group is not drawn
                            }
                        } else {
                            // Without a texture only this fill is left out; the subshape's line is
                            // still drawn.
                            draw = TextureSource(f.texture, &tex.src);
                        }
                        // Clamped so that the end colours carry on past the gradient instead of
                        // starting over.
                        SetAddress(true);
                    } else {
                        const Item* bm = f.bitmapItem >= 0 ? &d.items[(size_t)f.bitmapItem] : nullptr;
                        draw = bm != nullptr;
                        if (bm && bm->pageEntry >= 0 && d.version >= 8) {
                            if (!PageSource(d, bm->pageEntry, &tex.src)) {
                                break; // the rest of the group is not drawn
                            }
                        } else if (bm) {
                            draw = TextureSource(bm->texture, &tex.src);
                        }
                        // A missing bitmap or a width or height of 0 counts as 1, which keeps the
                        // divisions below finite.
                        float bw = bm && bm->width > 0 ? (float)bm->width : 1, bh = bm && bm->height > 0 ? (float)bm->height : 1;
                        // The fill matrix leads to bitmap pixels, and dividing by the size gives
                        // 0..1: pixel 32 of 64 becomes 0.5.
                        tex.toUnit = f.matrix.Then(Affine{1 / bw, 0, 0, 1 / bh, 0, 0});
                        // Kinds 1 and 3 hold the edge pixels outside the bitmap; the others repeat
                        // it.
                        SetAddress(f.bitmapKind == 1 || f.bitmapKind == 3);
                    }
                }
                if (plain) tex.on = false;
                if (draw || plain)
                    DrawPart(s.fillVerts, s.fillTris, s.fillFringe, s.fillFringeOffsets, m, width, aa, colour, fringe,
                             tex, (size_t)kMaxVerts);
            }
            if (s.line >= 0 && !s.lineTris.empty()) {
                lineColour = g.lineColours[(size_t)s.line];
                uint32_t colour = plain ? 0xFFFFFFFFu : SolidColour(lineColour, ct.source, ct.mul, ct.add);
                uint32_t fringe = plain ? 0xFFFFFFFFu : SolidColour(lineColour, ct.fringeSource, ct.mul, ct.fringeAdd);
                DrawPart(s.lineVerts, s.lineTris, s.lineFringe, s.lineFringeOffsets, m, width, aa, colour, fringe,
                         plain ? TexMap{} : shaderTex, (size_t)kMaxVerts);
            }
        }
    }
}

// The stencil states a vector draw changes, saved around it.
struct SavedStates {
    uint32_t sampler[2], render[6];
    // The order matters: ColourWrite and DepthWrite read `render` by position, 4 and 5.
    static constexpr int kRender[6] = {RS_STENCIL_REF, RS_STENCIL, RS_STENCIL_FUNC, RS_STENCIL_PASS, RS_COLOUR_WRITE,
                                       RS_DEPTH_WRITE};
    void Save() {
        sampler[0] = g_States.GetSamplerState(0, SS_ADDRESS_U);
        sampler[1] = g_States.GetSamplerState(0, SS_ADDRESS_V);
        for (int i = 0; i < 6; i++) render[i] = g_States.GetRenderState(kRender[i]);
    }
    void Restore() const {
        g_States.SetSamplerState(0, SS_ADDRESS_U, sampler[0]);
        g_States.SetSamplerState(0, SS_ADDRESS_V, sampler[1]);
        for (int i = 0; i < 6; i++) g_States.SetRenderState(kRender[i], render[i]);
    }
    uint32_t ColourWrite() const { return render[4]; }
    uint32_t DepthWrite() const { return render[5]; }
};

// A clip layer: drawn into the stencil (increment) when opened, drawn again (decrement) when closed.
void StencilPass(const Data& d, const Item& it, const Affine& m, int op) {
    g_States.SetRenderState(RS_STENCIL, 1);
    // Every pixel of the shape passes, so its count goes up or down by the same amount in the
    // opening and closing passes, provided both use the same item and matrix.
    g_States.SetRenderState(RS_STENCIL_FUNC, CMP_ALWAYS);
    g_States.SetRenderState(RS_STENCIL_PASS, (uint32_t)op);
    // Colour and depth writes are off so that a clip shape marks the stencil without showing;
    // StencilTestOn turns them back to the saved values.
    g_States.SetRenderState(RS_COLOUR_WRITE, 0);
    g_States.SetRenderState(RS_DEPTH_WRITE, 0);
    // The colours may be all zero because a plain draw does not use them.
    ColourTransform none{};
    DrawItem(d, it, m, none, false, true);
}
void StencilTestOn(int ref, const SavedStates& saved) {
    g_States.SetRenderState(RS_STENCIL_REF, (uint32_t)ref);
    // Draws only where the count equals the number of open layers, that is inside all of them:
    // with two open, a pixel covered by just one holds 1 and is left out.
    g_States.SetRenderState(RS_STENCIL_FUNC, CMP_EQUAL);
    g_States.SetRenderState(RS_STENCIL_PASS, OP_KEEP);
    g_States.SetRenderState(RS_COLOUR_WRITE, saved.ColourWrite());
    g_States.SetRenderState(RS_DEPTH_WRITE, saved.DepthWrite());
    // With no layer open the test is switched off altogether.
    g_States.SetRenderState(RS_STENCIL, ref > 0 ? 1 : 0);
}

ColourTransform MakeColours(int colour, float alpha, const int32_t mul[4], const int32_t add[4]) {
    ColourTransform ct;
    ct.source = GR_Colour_WithAlpha(colour, alpha);
    // The fringe's outer corners take the same colour with alpha 0, so the multiplied part of
    // their alpha is 0.
    ct.fringeSource = ct.source & 0x00FFFFFFu;
    for (int i = 0; i < 4; i++) ct.mul[i] = mul[i], ct.add[i] = add[i];
    ct.fringeAdd[0] = 0, ct.fringeAdd[1] = add[1], ct.fringeAdd[2] = add[2], ct.fringeAdd[3] = add[3];
    return ct;
}

Affine Placement(float x, float y, float xscale, float yscale, float angle) {
    Matrix44 r;
    GR_Matrix_BuildRotationZ(&r, angle);
    // Scales from stored units to pixels first, then rotates and moves. Vertex x = 200 at scale 2,
    // angle 0 and x = 100 lands at 200 * 0.05 * 2 + 100 = 120.
    Affine scale{kTwip * xscale, 0, 0, kTwip * yscale, 0, 0};
    Affine rot{r.at(0, 0), r.at(0, 1), r.at(1, 0), r.at(1, 1), x, y};
    return scale.Then(rot);
}
} // namespace

void DrawFrame(const Data& d, int frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
               float angle, int colour, float alpha) {
    // Returns before any state is saved or changed, and keeps the frame count below from being a
    // zero divisor.
    if (d.items.empty() || d.frames.empty()) return;
    int fc = (int)d.frames.size();
    int f = frame % fc;
    // The remainder of a negative frame is negative, so it is lifted into range: -1 of 10 frames
    // becomes 9.
    if (f < 0) f += fc;
    SavedStates saved;
    saved.Save();
    s_emit.SetDepth(GR_Draw_GetDepth());
    // The origin is given in pixels but applied before the scaling, so it is turned into stored
    // units first: 16 becomes 320.
    Affine world = Affine{1, 0, 0, 1, -xorigin / kTwip, -yorigin / kTwip}.Then(Placement(x, y, xscale, yscale, angle));
    std::vector<const DisplayEntry*> open;
    auto close = [&](size_t i) {
        const DisplayEntry* e = open[i];
        // Must repeat the matrix the layer was opened with, or the stencil counts would not return
        // to their earlier values.
        StencilPass(d, d.items[(size_t)e->item], e->matrix.Then(world), OP_DECR);
        open.erase(open.begin() + (ptrdiff_t)i);
        StencilTestOn((int)open.size(), saved);
    };
    for (const DisplayEntry& e : d.frames[(size_t)f].entries) {
        // Entries are taken in list order, and a layer lasts through its clip depth: one with 5
        // still clips depth 5 and closes at 6. Going backwards lets `close` erase a layer without
        // shifting those still to be looked at.
        for (size_t i = open.size(); i-- > 0;)
            if (open[i]->clipDepth < e.depth) close(i);
        const Item& it = d.items[(size_t)e.item];
        Affine m = e.matrix.Then(world);
        // A clip entry goes only into the stencil; its `draws` flag and colours are not looked at.
        if (e.clipDepth > 0) {
            StencilPass(d, it, m, OP_INCR);
            open.push_back(&e);
            StencilTestOn((int)open.size(), saved);
            continue;
        }
        // The caller may have had the stencil test on, so it is switched off when no layer is
        // open.
        if (open.empty()) g_States.SetRenderState(RS_STENCIL, 0);
        if (e.draws) DrawItem(d, it, m, MakeColours(colour, alpha, e.mul, e.add), s_antialias, false);
    }
    while (!open.empty()) close(open.size() - 1);
    // Comes after the last layers are closed, since their passes change these same states.
    saved.Restore();
}

bool CollideShape(const Data& d, int shapeId, float x, float y, float angle, float xscale, float yscale, float px,
                  float py) {
    const Item* it = nullptr;
    // The first item with the id decides: if it is not a shape the answer is false, even when a
    // later shape shares the id.
    for (const Item& i : d.items)
        if (i.id == shapeId) {
            it = &i;
            break;
        }
    if (!it || it->type != ITEM_SHAPE) return false;
    Affine m = Placement(x, y, xscale, yscale, angle);
    for (const StyleGroup& g : it->groups)
        for (const SubShape& s : g.subshapes) {
            // Only filled areas can be hit; lines are passed over.
            if (s.fill < 0 || s.fillTris.empty()) continue;
            for (size_t t = 0; t + 2 < s.fillTris.size(); t += 3) {
                float p[3][2];
                for (int k = 0; k < 3; k++) {
                    size_t v = s.fillTris[t + k];
                    m.Apply(s.fillVerts[2 * v], s.fillVerts[2 * v + 1], &p[k][0], &p[k][1]);
                }
                double ax = p[1][0] - p[0][0], ay = p[1][1] - p[0][1], bx = p[2][0] - p[0][0], by = p[2][1] - p[0][1];
                // The point is expressed along the triangle's two edges from its first corner. For
                // (0,0), (10,0), (0,10) and point (2,3), det is 100, u is 0.2 and v is 0.3, which
                // is inside.
                double qx = px - p[0][0], qy = py - p[0][1], det = ax * by - ay * bx;
                // A triangle flattened to a line, by a zero scale for instance, has no inside and
                // would divide by zero.
                if (det == 0) continue;
                double u = (qx * by - qy * bx) / det, v = (ax * qy - ay * qx) / det;
                // The edge opposite the first corner is left out: (5,5) in that triangle gives u +
                // v = 1 and misses.
                if (u >= 0 && v >= 0 && u + v < 1) return true;
            }
        }
    return false;
}

// ---- draw_shape's display list ----------------------------------------------------------------------------------

namespace {
struct ClipRecord {
    // Shared ownership keeps the data alive until the layer is closed, even if the sprite lets go
    // of it in between.
    std::shared_ptr<const Data> data;
    size_t item;
    int depth, clipDepth;
    Affine matrix;
};
constexpr int kClipStack = 256;
struct ShapeState {
    std::vector<ClipRecord> stack;
    SavedStates saved;
    bool haveSaved = false;
} s_shapes;

void CloseShapeLayer(size_t i) {
    ClipRecord rec = s_shapes.stack[i];
    StencilPass(*rec.data, rec.data->items[rec.item], rec.matrix, OP_DECR);
    s_shapes.stack.erase(s_shapes.stack.begin() + (ptrdiff_t)i);
    StencilTestOn((int)s_shapes.stack.size(), s_shapes.saved);
}
} // namespace

void DrawShape(const std::shared_ptr<const Data>& data, int shapeId, int depth, int clipDepth, float x, float y,
               float xscale, float yscale, float angle, int colour, int colour2, float alpha) {
    // Shape id -1 starts a display list by saving the render states and -2 ends it; any other id
    // draws a shape or opens a clip layer.
    if (shapeId == -1) {
        s_shapes.saved.Save();
        s_shapes.haveSaved = true;
        return;
    }
    // A call without a start saves the states itself. This comes before the -2 case so that an end
    // without a start restores states just read and not unset ones.
    if (!s_shapes.haveSaved) {
        s_shapes.saved.Save();
        s_shapes.haveSaved = true;
    }
    if (shapeId == -2) {
        while (!s_shapes.stack.empty()) CloseShapeLayer(s_shapes.stack.size() - 1);
        s_shapes.saved.Restore();
        s_shapes.haveSaved = false;
        return;
    }
    // Layers are closed by depth before the data and id are checked, so a call that draws nothing
    // can still end them.
    for (size_t i = s_shapes.stack.size(); i-- > 0;)
        if (s_shapes.stack[i].clipDepth < depth) CloseShapeLayer(i);
    if (!data) return;
    size_t index = data->items.size();
    for (size_t i = 0; i < data->items.size(); i++)
        if (data->items[i].id == shapeId && data->items[i].type == ITEM_SHAPE) {
            index = i;
            break;
        }
    if (index == data->items.size()) return;
    s_emit.SetDepth(GR_Draw_GetDepth());
    Affine m = Placement(x, y, xscale, yscale, angle);
    // A clip depth of 1 or more makes the shape a layer for later calls. Nothing is drawn in
    // colour, and the matrix is kept for the closing pass.
    if (clipDepth >= 1) {
        // The stack holds 256 layers; a clip beyond them is not opened (its shape is not drawn).
        if ((int)s_shapes.stack.size() >= kClipStack) return;
        StencilPass(*data, data->items[index], m, OP_INCR);
        s_shapes.stack.push_back({data, index, depth, clipDepth, m});
        StencilTestOn((int)s_shapes.stack.size(), s_shapes.saved);
        return;
    }
    // Needed because closing a layer is not the only way to get here: on a fresh list the caller's
    // own stencil setting still holds.
    if (s_shapes.stack.empty()) g_States.SetRenderState(RS_STENCIL, 0);
    // With 255 in place of 256 a full channel ends slightly lower: 254 from the first product
    // becomes 254 * 255 / 256 = 253.
    const int32_t mul[4] = {255, 255, 255, 255};
    uint32_t off = GR_Colour_WithAlpha(colour2, alpha);
    // The second colour is added on top of the shape's own, its alpha included, with each channel
    // clamped to 255 afterwards.
    const int32_t add[4] = {Channel(off, 0), Channel(off, 1), Channel(off, 2), Channel(off, 3)};
    ColourTransform ct = MakeColours(colour, alpha, mul, add);
    ct.fringeAdd[0] = add[0], ct.fringeAdd[3] = 0; // the outer fringe corners fade out
    DrawItem(*data, data->items[index], m, ct, s_antialias, false);
}

// Unlike a -2 call, this drops the layers without their closing stencil passes and without
// restoring the render states. It also releases the data the layers held.
void ResetShapeStack() {
    s_shapes.stack.clear();
    s_shapes.haveSaved = false;
}
int ShapeStackDepth() { return (int)s_shapes.stack.size(); }

void SetAntialias(bool on) { s_antialias = on; }
bool GetAntialias() { return s_antialias; }
// Limits the level to 0..1. NaN fails both comparisons and becomes 0.
void SetAntialiasLevel(float level) { s_antialiasLevel = level > 1 ? 1.0f : level >= 0 ? level : 0.0f; }
float GetAntialiasLevel() { return s_antialiasLevel; }

} // namespace vector_sprite
