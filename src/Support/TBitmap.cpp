// TBitmap, BitmapLoader: bitmap blocks in BMP layout.
#include "Support/TBitmap.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Stream.h"
#include <climits>
#include <cstring>

namespace {

// Copying through memcpy keeps these four free of alignment and aliasing trouble. Values are in
// the machine's byte order, which has to be little-endian to match BMP fields.
int32_t Rd32(const uint8_t* p) { int32_t v; std::memcpy(&v, p, 4); return v; }
uint16_t Rd16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
void Wr32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
void Wr16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

int32_t BitsOfType(int32_t type) {
    switch (type) {
    case BITMAP_TYPE_1BIT: return 1;
    case BITMAP_TYPE_4BIT: return 4;
    case BITMAP_TYPE_8BIT: return 8;
    case BITMAP_TYPE_15BIT: return 15;
    case BITMAP_TYPE_16BIT: return 16;
    case BITMAP_TYPE_24BIT: return 24;
    default: return 32;
    }
}

// Bytes per row of an unpadded in-memory row of this type; bit-packed rows round up to whole bytes.
int64_t RowBytes(int32_t type, int32_t width) {
    if (width <= 0) return 0;
    switch (type) {
    // Width 10 at 1 bit gives (10 + 7) / 8 = 2 bytes; width 5 at 4 bits gives (5 + 1) / 2 = 3.
    case BITMAP_TYPE_1BIT: return ((int64_t)width + 7) / 8;
    case BITMAP_TYPE_4BIT: return ((int64_t)width + 1) / 2;
    case BITMAP_TYPE_8BIT: return width;
    case BITMAP_TYPE_15BIT:
    case BITMAP_TYPE_16BIT: return 2 * (int64_t)width;
    case BITMAP_TYPE_24BIT: return 3 * (int64_t)width;
    default: return 4 * (int64_t)width;
    }
}

// A fresh block header for pixels made in memory.
void WriteHeader(uint8_t* block, int32_t blockSize, int32_t width, int32_t height, int32_t bits) {
    // A block leaves out the two "BM" bytes that open a BMP file, yet the file size field counts
    // them, hence the 2.
    Wr32(block + BITMAP_BLOCK_FILE_SIZE, blockSize + 2);
    // Counted from the start of the block, not of a file, which is how Attach reads it back.
    // Offsets in blocks read from files are 2 larger for the same place.
    Wr32(block + BITMAP_BLOCK_PIXEL_OFFSET, BITMAP_BLOCK_HEADER_SIZE);
    Wr32(block + BITMAP_BLOCK_INFO_SIZE, 40);
    Wr32(block + BITMAP_BLOCK_WIDTH, width);
    Wr32(block + BITMAP_BLOCK_HEIGHT, height);
    Wr16(block + BITMAP_BLOCK_PLANES, 1);
    Wr16(block + BITMAP_BLOCK_BITS, (uint16_t)bits);
    Wr32(block + BITMAP_BLOCK_COMPRESSION, 0);
}

} // namespace

// The inverse of BitsOfType for the depths listed; any other depth is taken as 32 bits.
int32_t BitmapFormatKind(int32_t bits) {
    switch (bits) {
    case 1: return BITMAP_TYPE_1BIT;
    case 4: return BITMAP_TYPE_4BIT;
    case 8: return BITMAP_TYPE_8BIT;
    case 15: return BITMAP_TYPE_15BIT;
    case 16: return BITMAP_TYPE_16BIT;
    case 24: return BITMAP_TYPE_24BIT;
    default: return BITMAP_TYPE_32BIT;
    }
}

TBitmap::TBitmap() {}

TBitmap::~TBitmap() { MEM_FREE(m_block); }

TBitmap* TBitmap_Create() { return new TBitmap(); }

// The clamp keeps a huge width from wrapping to a small stride. A stride of INT_MAX makes Lock's
// size check fail for any positive height, so no undersized block is made.
void TBitmap::UpdateStride() {
    int64_t s = RowBytes(m_type, m_width);
    m_stride = s > INT_MAX ? INT_MAX : (int32_t)s;
}

// The three setters change only the description: a block already held is neither resized nor
// converted. Call FreePixels to have the next Lock allocate one for the new shape.
void TBitmap::SetWidth(int32_t w) { m_width = w; UpdateStride(); ++m_changeCount; }
void TBitmap::SetHeight(int32_t h) { m_height = h; UpdateStride(); ++m_changeCount; }
void TBitmap::SetType(int32_t type) { m_type = type; UpdateStride(); ++m_changeCount; }

// Width, height, type and stride survive, so a later Lock can allocate a new block of the same
// shape.
void TBitmap::FreePixels() {
    MEM_FREE(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
    ++m_changeCount;
}

// Allocates the block on first use, from the current size and type, and returns the first pixel.
// The bitmap keeps ownership, so the pointers last only until the block is freed or replaced. Both
// out parameters may be null.
uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowPtr, int32_t* stride) {
    if (!m_block) {
        int64_t h = m_height > 0 ? m_height : 0;
        // Worked out in 64 bits so that an oversized bitmap is detected instead of wrapping. A 10
        // by 4 bitmap of 32 bits needs 40 * 4 = 160 bytes plus the header.
        int64_t bytes = (int64_t)m_stride * h + BITMAP_BLOCK_HEADER_SIZE;
        if (bytes > INT_MAX) {
            if (rowPtr) *rowPtr = nullptr;
            if (stride) *stride = m_stride;
            return nullptr;
        }
        m_block = (uint8_t*)MEM_ALLOC((size_t)bytes, true);
        if (!m_block) return nullptr;
        m_blockSize = (int32_t)bytes;
        WriteHeader(m_block, m_blockSize, m_width, m_height, BitsOfType(m_type));
        m_pixels = m_block + BITMAP_BLOCK_HEADER_SIZE;
    }
    if (stride) *stride = m_stride;
    // Setters may have described more rows or wider rows than the block holds: such pixels are not handed out.
    int64_t rowsHeld = m_height > 0 ? m_height : 0;
    if (!m_pixels || (int64_t)(m_pixels - m_block) + (int64_t)m_stride * rowsHeld > m_blockSize) {
        if (rowPtr) *rowPtr = nullptr;
        return nullptr;
    }
    if (rowPtr) {
        // A row out of range nulls only *rowPtr; the return value is still the first pixel.
        bool inside = m_pixels && row >= 0 && row < m_height &&
                      (int64_t)(m_pixels - m_block) + (int64_t)(row + 1) * m_stride <= m_blockSize;
        *rowPtr = inside ? m_pixels + (int64_t)row * m_stride : nullptr;
    }
    return m_pixels;
}

// Another TBitmap with a block is copied whole, header and padding included. From any other source
// only width and height are taken, and Lock later allocates pixels in this bitmap's own type.
void TBitmap::CopyFrom(IBitmap* other) {
    FreePixels();
    if (!other) return;
    m_width = other->GetWidth();
    m_height = other->GetHeight();
    TBitmap* src = dynamic_cast<TBitmap*>(other);
    if (src && src->m_block && src->m_blockSize > 0) {
        m_block = (uint8_t*)MEM_ALLOC((size_t)src->m_blockSize, false);
        if (m_block) {
            std::memcpy(m_block, src->m_block, (size_t)src->m_blockSize);
            m_blockSize = src->m_blockSize;
            // Keep the pixel start where the source had it: blocks read from files and blocks made in memory
            // count the pixel offset differently.
            m_pixels = src->m_pixels ? m_block + (src->m_pixels - src->m_block) : nullptr;
            m_type = src->m_type;
            // Taken over rather than recomputed, since rows loaded from a file may carry padding
            // that UpdateStride leaves out.
            m_stride = src->m_stride;
        }
    } else {
        UpdateStride();
    }
    ++m_changeCount;
}

// Takes ownership of the block, which must come from MEM_ALLOC: it is freed here if rejected,
// otherwise with the bitmap. The pixels are taken as unpadded 32-bit rows in stored order,
// whatever depth the header gives.
void TBitmap::Attach(uint8_t* block, int32_t size) {
    FreePixels();
    if (!block) return;
    m_block = block;
    m_blockSize = size;
    bool ok = size >= BITMAP_BLOCK_HEADER_SIZE;
    int32_t offset = 0, w = 0, h = 0;
    // The header fields may be read only once the block is known to be long enough to hold them.
    if (ok) {
        offset = Rd32(block + BITMAP_BLOCK_PIXEL_OFFSET);
        w = Rd32(block + BITMAP_BLOCK_WIDTH);
        h = Rd32(block + BITMAP_BLOCK_HEIGHT);
        ok = offset >= BITMAP_BLOCK_HEADER_SIZE && w > 0 && h > 0 &&
             (int64_t)offset + (int64_t)w * h * 4 <= (int64_t)size;
    }
    m_type = BITMAP_TYPE_32BIT;
    if (!ok) {
        MEM_FREE(m_block);
        m_block = nullptr;
        m_blockSize = 0;
        m_width = m_height = 0;
        UpdateStride();
        return;
    }
    m_pixels = block + offset;
    m_width = w;
    m_height = h;
    m_stride = 4 * w;
}

void TBitmap::LoadFromStream(CStream* stream) {
    if (!stream) {
        FreePixels();
        return;
    }
    LoadFromMemory(stream->GetBuffer(), stream->GetBuffer() ? stream->GetSize() : 0);
}

// The old pixels go first, so a failed load leaves none behind, and data must not point into this
// bitmap's own block.
void TBitmap::LoadFromMemory(const void* data, int64_t size) {
    FreePixels();
    if (data && size >= 2 && ((const uint8_t*)data)[0] == 'B' && ((const uint8_t*)data)[1] == 'M')
        ReadBMP((const uint8_t*)data, size);
}

// Checks the header against the block's real size and sets the bitmap's fields only after every
// check has passed. With fromFile set, the pixel offset is taken as counted from the "BM" bytes.
bool TBitmap::ParseHeader(bool fromFile) {
    if (!m_block || m_blockSize < BITMAP_BLOCK_HEADER_SIZE) return false;
    int32_t infoSize = Rd32(m_block + BITMAP_BLOCK_INFO_SIZE);
    int32_t w = Rd32(m_block + BITMAP_BLOCK_WIDTH);
    int32_t h = Rd32(m_block + BITMAP_BLOCK_HEIGHT);
    int32_t bits = Rd16(m_block + BITMAP_BLOCK_BITS);
    int32_t compression = Rd32(m_block + BITMAP_BLOCK_COMPRESSION);
    // A file offset of 54 becomes 52 in the block.
    int64_t offset = (int64_t)Rd32(m_block + BITMAP_BLOCK_PIXEL_OFFSET) - (fromFile ? 2 : 0);
    if (infoSize < 40 || w <= 0 || w > BITMAP_MAX_SIDE || h == 0 || h < -BITMAP_MAX_SIDE || h > BITMAP_MAX_SIDE)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // Only uncompressed rows are kept; bit-field masks describe plain 16- and 32-bit rows.
    if (!(compression == 0 || (compression == 3 && (bits == 16 || bits == 32)))) return false;
    // File rows are padded to 4 bytes, unlike those of RowBytes: width 5 at 24 bits gives (120 +
    // 31) / 32 * 4 = 16 bytes, not 15.
    int64_t stride = (((int64_t)w * bits + 31) / 32) * 4;
    // A negative height marks rows stored top-down; it is widened before the sign is turned.
    int64_t rows = h < 0 ? -(int64_t)h : h;
    if (offset < BITMAP_BLOCK_HEADER_SIZE || offset + stride * rows > m_blockSize) return false;
    m_width = w;
    m_height = (int32_t)rows;
    m_type = BitmapFormatKind(bits);
    m_stride = (int32_t)stride;
    m_pixels = m_block + offset;
    return true;
}

bool TBitmap::ReadBMP(const uint8_t* data, int64_t size) {
    FreePixels();
    if (!data || size < 2 + BITMAP_BLOCK_HEADER_SIZE || size - 2 > INT_MAX) return false;
    m_blockSize = (int32_t)(size - 2);
    m_block = (uint8_t*)MEM_ALLOC((size_t)m_blockSize, false);
    if (!m_block) { m_blockSize = 0; return false; }
    std::memcpy(m_block, data + 2, (size_t)m_blockSize);
    // Read before ParseHeader, which keeps only the absolute height in m_height.
    bool bottomUp = Rd32(m_block + BITMAP_BLOCK_HEIGHT) > 0;
    if (!ParseHeader(true)) {
        MEM_FREE(m_block);
        m_block = nullptr;
        m_pixels = nullptr;
        m_blockSize = 0;
        m_width = m_height = 0;
        m_type = BITMAP_TYPE_32BIT;
        UpdateStride();
        return false;
    }
    if (bottomUp) {
        // Puts the top row first by swapping rows from both ends inwards. With 5 rows, 0 swaps
        // with 4 and 1 with 3, while row 2 stays.
        for (int32_t j = 0; j < m_height / 2; ++j) {
            uint8_t* a = m_pixels + (int64_t)j * m_stride;
            uint8_t* b = m_pixels + (int64_t)(m_height - 1 - j) * m_stride;
            for (int32_t k = 0; k < m_stride; ++k) { uint8_t t = a[k]; a[k] = b[k]; b[k] = t; }
        }
    }
    if (m_type == BITMAP_TYPE_8BIT) {
        // Expand through the palette into 0xAARRGGBB words. The palette follows the info header; indices past
        // the entries the file holds give opaque black.
        int64_t bytes = BITMAP_BLOCK_HEADER_SIZE + (int64_t)m_width * m_height * 4;
        if (bytes > INT_MAX) { FreePixels(); m_width = m_height = 0; return false; }
        uint8_t* nb = (uint8_t*)MEM_ALLOC((size_t)bytes, true);
        if (!nb) { FreePixels(); m_width = m_height = 0; return false; }
        int64_t paletteStart = 12 + (int64_t)Rd32(m_block + BITMAP_BLOCK_INFO_SIZE);
        // The palette can reach no further than the pixels. With a 40-byte info header it starts
        // at 52, so pixels at 1076 leave 1024 / 4 = 256 entries. A header size reaching past the
        // pixels gives a negative count, set to 0 below.
        int64_t entries = ((m_pixels - m_block) - paletteStart) / 4;
        if (entries < 0) entries = 0;
        if (entries > 256) entries = 256;
        int32_t used = Rd32(m_block + 32);
        if (used > 0 && used < entries) entries = used;
        std::memcpy(nb, m_block, BITMAP_BLOCK_HEADER_SIZE);
        WriteHeader(nb, (int32_t)bytes, m_width, m_height, 32);
        uint32_t* out = (uint32_t*)(nb + BITMAP_BLOCK_HEADER_SIZE);
        for (int32_t y = 0; y < m_height; ++y) {
            const uint8_t* row = m_pixels + (int64_t)y * m_stride;
            for (int32_t x = 0; x < m_width; ++x) {
                uint32_t p = 0xFF000000u;
                if (row[x] < entries) {
                    const uint8_t* e = m_block + paletteStart + 4 * row[x];
                    // Palette entries are stored blue, green, red, spare: bytes 10 20 30 00 (hex)
                    // give 0xFF302010.
                    p |= (uint32_t)e[2] << 16 | (uint32_t)e[1] << 8 | e[0];
                }
                out[(int64_t)y * m_width + x] = p;
            }
        }
        // The old block holds both the indices and the palette, so it can go only after the last
        // pixel is converted.
        MEM_FREE(m_block);
        m_block = nb;
        m_blockSize = (int32_t)bytes;
        m_pixels = nb + BITMAP_BLOCK_HEADER_SIZE;
        m_type = BITMAP_TYPE_32BIT;
        m_stride = 4 * m_width;
    }
    return true;
}

BitmapLoader::~BitmapLoader() { MEM_FREE(m_block); }

// Each call gives a bitmap its own copy of the block, so the result may outlive the loader and be
// changed freely. The index is only checked against the count; it doesn't select different pixels.
IBitmap* BitmapLoader::CreateBitmap(int32_t index) {
    if (index < 0 || index >= m_imageCount || !m_block) return nullptr;
    uint8_t* copy = (uint8_t*)MEM_ALLOC((size_t)m_blockSize, false);
    if (!copy) return nullptr;
    std::memcpy(copy, m_block, (size_t)m_blockSize);
    TBitmap* b = TBitmap_Create();
    b->Attach(copy, m_blockSize);
    return b;
}

// Copies the caller's pixels, which must be width * height words without row padding, behind a
// fresh header. Returns null for missing pixels, a side of 0 or less, or a block over INT_MAX
// bytes.
BitmapLoader* BitmapLoader_Create(const uint32_t* pixels, int32_t width, int32_t height) {
    if (!pixels || width <= 0 || height <= 0) return nullptr;
    int64_t bytes = (int64_t)width * height * 4 + BITMAP_BLOCK_HEADER_SIZE;
    if (bytes > INT_MAX) return nullptr;
    uint8_t* block = (uint8_t*)MEM_ALLOC((size_t)bytes, true);
    if (!block) return nullptr;
    // Needed by CreateBitmap: Attach takes the size and the pixel offset from this header alone.
    WriteHeader(block, (int32_t)bytes, width, height, 32);
    std::memcpy(block + BITMAP_BLOCK_HEADER_SIZE, pixels, (size_t)width * height * 4);
    BitmapLoader* l = new BitmapLoader();
    l->m_block = block;
    l->m_blockSize = (int32_t)bytes;
    l->m_imageCount = 1;
    return l;
}
