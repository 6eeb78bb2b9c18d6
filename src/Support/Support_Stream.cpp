/*
 * Implements a memory stream over one block, with a size and a position that the reads, writes and
 * copies share. Writes go through Reserve, which grows the block or swaps a borrowed one for an
 * owned copy; reads stop at the size. m_NotOwner decides whether FreeMemory releases the block, so
 * it has to be right before memory is attached or dropped. Decompression builds on this:
 * ZDecompressStream lays a borrowed view over part of a stream and Inflate pumps it into a new
 * one.
 */
#include "Support/Support_Stream.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include <algorithm>
#include <cstring>
#include <zlib.h>

CStream::CStream(int capacity) {
    if (capacity > 0) {
        // The whole capacity counts as size from the start, with the position at 0. A failed
        // allocation leaves an empty stream that the first write tries to grow.
        m_pMemory = static_cast<uint8_t*>(MEM_ALLOC((size_t)capacity, true));
        m_Size = m_pMemory ? capacity : 0;
    }
}

CStream::~CStream() { FreeMemory(); }

void CStream::FreeMemory() {
    if (!m_NotOwner) MEM_FREE(m_pMemory);
    m_pMemory = nullptr;
    m_Size = 0;
}

void CStream_Delete(CStream* s) { delete s; }

// Neither frees the previous block nor touches m_NotOwner: a caller lending memory sets that flag
// first, or the destructor would free the block.
void CStream::Attach(void* memory, int64_t size) {
    m_pMemory = static_cast<uint8_t*>(memory);
    m_Size = memory ? size : 0;
    m_Position = 0;
}

// The result is not held to the block. Reads beyond either end give nothing, and Reserve refuses a
// negative position. With a size of 100, an offset of -4 from origin 2 gives 96; an unknown origin
// leaves the position alone.
int64_t CStream::Seek(int32_t offset, int origin) {
    switch (origin) {
    case 0: m_Position = offset; break;
    case 1: m_Position += offset; break;
    case 2: m_Position = m_Size + offset; break;
    default: break;
    }
    return m_Position;
}

bool CStream::Reserve(int64_t bytes) {
    if (m_Position < 0) return false;
    if (m_Size - m_Position >= bytes) return true;
    // Doubling keeps the number of reallocations low over many small writes. Size 100, position 90
    // and 20 more bytes give max(200, 110) = 200. m_Size then covers the spare room too, so after
    // writing it is the position that marks the end of the data.
    int64_t n = std::max(m_Size * 2, m_Position + bytes);
    // Keeps sizes within the int32 range that GetSize returns.
    if (n > 0x7FFFFFF0) return false;
    uint8_t* p;
    // A borrowed block must not be reallocated, so its bytes move to a fresh block that this
    // stream owns from here on; the lender's memory stays as it was.
    if (m_NotOwner || !m_pMemory) {
        p = static_cast<uint8_t*>(MEM_ALLOC((size_t)n, true));
        if (!p) return false;
        if (m_pMemory && m_Size > 0) std::memcpy(p, m_pMemory, (size_t)m_Size);
        m_NotOwner = false;
    } else {
        p = static_cast<uint8_t*>(MEM_REALLOC(m_pMemory, (size_t)n));
        // On failure the fields still describe the old block, so the stream stays usable.
        if (!p) return false;
    }
    m_pMemory = p;
    m_Size = n;
    return true;
}

int32_t CStream::Read(void* dst, int64_t n) {
    if (!dst || m_Position < 0) return 0;
    n = std::min(n, m_Size - m_Position);
    if (n <= 0) return 0;
    std::memcpy(dst, m_pMemory + m_Position, (size_t)n);
    m_Position += n;
    return (int32_t)n;
}

int32_t CStream::WriteRaw(const void* src, int64_t n) {
    if (n <= 0 || !src) return 0;
    if (!Reserve(n)) return 0;
    std::memcpy(m_pMemory + m_Position, src, (size_t)n);
    m_Position += n;
    return (int32_t)n;
}

namespace {
// Reads up to n bytes inside the block, zero-filling the rest; false when the position is at the end.
bool ReadScalar(CStream* s, void* out, int n) {
    // Clearing first makes a short read well defined: with only the bytes 34 12 left, a 4-byte
    // read gives 0x1234, and at the end of the block it gives 0.
    std::memset(out, 0, (size_t)n);
    if (s->m_Position < 0 || s->m_Position >= s->m_Size) return false;
    int64_t avail = std::min<int64_t>(n, s->m_Size - s->m_Position);
    std::memcpy(out, s->m_pMemory + s->m_Position, (size_t)avail);
    s->m_Position += avail;
    return true;
}
} // namespace

int32_t CStream::ReadInteger() {
    int32_t v;
    ReadScalar(this, &v, 4);
    return v;
}

int64_t CStream::ReadInt64() {
    int64_t v;
    ReadScalar(this, &v, 8);
    return v;
}

double CStream::ReadReal() {
    double v;
    ReadScalar(this, &v, 8);
    return v;
}

// With fewer than four bytes left there is no length to read, so the position jumps to the end and
// the result is null.
char* CStream::ReadString() {
    int32_t n = 0;
    if (m_Position >= 0 && m_Size - m_Position >= 4) n = ReadInteger();
    else if (m_Position < m_Size) m_Position = m_Size;
    if (n <= 0) return nullptr;
    // A stored length larger than the rest of the block is cut to what is there, which bounds the
    // allocation by the real data.
    n = (int32_t)std::min<int64_t>(n, std::max<int64_t>(m_Size - m_Position, 0));
    auto* t = static_cast<char*>(MEM_ALLOC((size_t)n + 1, true));
    if (!t) return nullptr;
    Read(t, n);
    return t;
}

void CStream::WriteInteger(int32_t v) {
    if (!Reserve(4)) return;
    std::memcpy(m_pMemory + m_Position, &v, 4);
    m_Position += 4;
}

void CStream::WriteInt64(int64_t v) {
    if (!Reserve(8)) return;
    std::memcpy(m_pMemory + m_Position, &v, 8);
    m_Position += 8;
}

void CStream::WriteReal(double v) {
    if (!Reserve(8)) return;
    std::memcpy(m_pMemory + m_Position, &v, 8);
    m_Position += 8;
}

// Stores the byte count without a terminator, the layout ReadString expects. Null is written like
// an empty text, as a length of 0, and so reads back as null.
void CStream::WriteString(const char* text) {
    int32_t n = text ? (int32_t)std::strlen(text) : 0;
    WriteInteger(n);
    WriteRaw(text, n);
}

char* CStream::ToHexString() const {
    if (m_Position <= 0 || !m_pMemory) return nullptr;
    // The position can have been set past the block, so the count is held to the size as well.
    int64_t n = std::min(m_Position, m_Size);
    auto* t = static_cast<char*>(MEM_ALLOC((size_t)n * 2 + 1, false));
    if (!t) return nullptr;
    static const char* kHex = "0123456789ABCDEF";
    for (int64_t i = 0; i < n; ++i) {
        t[i * 2] = kHex[m_pMemory[i] >> 4];
        t[i * 2 + 1] = kHex[m_pMemory[i] & 15];
    }
    t[n * 2] = 0;
    return t;
}

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

void CStream::FromHexString(const char* text) {
    if (!text || !*text) return;
    size_t len = std::strlen(text);
    int64_t count = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        if (HexDigit(text[i]) >= 0 && HexDigit(text[i + 1]) >= 0) ++count;
    // Reserve measures from the position, so it is moved to 0 to ask for count bytes in total; on
    // failure the old position returns and the content is untouched.
    int64_t keep = m_Position;
    m_Position = 0;
    int64_t oldSize = m_Size;
    if (!Reserve(count)) {
        m_Position = keep;
        return;
    }
    (void)oldSize;
    // Replaces the possibly larger capacity by the exact byte count.
    m_Size = count;
    m_Position = 0;
    // Decode pair by pair from the start; pairs that are not both digits give 0 nibbles.
    for (int64_t i = 0; i < count; ++i) {
        int hi = HexDigit(text[i * 2]), lo = HexDigit(text[i * 2 + 1]);
        m_pMemory[i] = (uint8_t)(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
    }
}

// A save file takes precedence over a bundle file of the same name. When neither can be read, or
// the offset lies at or past the end, the stream is left empty.
void CStream::LoadFromFile(const char* fileName, int64_t offset) {
    FreeMemory();
    // Cleared only after FreeMemory, which needs the old flag to spare a borrowed block; the block
    // loaded below is owned.
    m_NotOwner = false;
    size_t n = 0;
    uint8_t* block = nullptr;
    if (LoadSave_SaveFileExists(fileName)) block = LoadSave_ReadSaveFile(fileName, &n);
    else if (LoadSave_BundleFileExists(fileName)) block = LoadSave_ReadBundleFile(fileName, &n);
    if (!block) return;
    if (offset < 0) offset = 0;
    int64_t size = (int64_t)n - offset;
    if (size > 0) {
        m_pMemory = static_cast<uint8_t*>(MEM_ALLOC((size_t)size, true));
        if (m_pMemory) {
            std::memcpy(m_pMemory, block + offset, (size_t)size);
            m_Size = size;
        }
    }
    MEM_FREE(block);
}

int64_t CStream::CopyFrom(CStream* src, int64_t length, bool attach) {
    if (!src || length < 0) return 0; // a negative length copies nothing and leaves both streams as they are
    // Length 0 means the whole source from its start, whatever its position, written at this
    // stream's position.
    if (length == 0) {
        m_NotOwner = attach ? true : m_NotOwner;
        src->m_Position = 0;
        int64_t n = WriteRaw(src->m_pMemory, src->m_Size);
        src->m_Position = src->m_Size;
        return n;
    }
    if (src->m_Position < 0 || src->m_Position > src->m_Size) return 0; // nothing lies at the source's position
    if (attach) {
        FreeMemory();
        m_NotOwner = true;
        int64_t avail = std::max<int64_t>(0, src->m_Size - src->m_Position);
        length = std::min(length, avail);
        // No bytes are copied here: this stream becomes a view into the source's block, valid only
        // while the source keeps that block. The position ends behind the view, as it would after
        // a real copy.
        m_pMemory = src->m_pMemory ? src->m_pMemory + src->m_Position : nullptr;
        m_Size = length;
        m_Position = length;
        src->m_Position += length;
        return length;
    }
    int64_t n = std::min(length, src->m_Size - src->m_Position);
    if (n <= 0) return 0;
    int64_t w = WriteRaw(src->m_pMemory + src->m_Position, n);
    src->m_Position += n;
    return w;
}

namespace {
// Widening before the multiplication keeps the product from wrapping in 32 bits where size_t is
// wider.
voidpf ZAlloc(voidpf, uInt items, uInt size) { return MEM_ALLOC((size_t)items * size, true); }
void ZFree(voidpf, voidpf p) { MEM_FREE(p); }
} // namespace

// The outer loop feeds input in chunks of 16384 bytes; the inner one drains the output for each
// chunk. Input is taken by whole chunks, so src may end up past the last byte of the zlib data.
int32_t CStream::Inflate(CStream* src, CStream* dst) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    int ret = inflateInit(&zs);
    if (ret != Z_OK) return ret;
    static thread_local uint8_t in[16384], out[16384];
    ret = Z_OK;
    while (ret != Z_STREAM_END) {
        int32_t n = src->Read(in, sizeof in);
        if (n <= 0) break;
        zs.next_in = in;
        zs.avail_in = (uInt)n;
        do {
            zs.next_out = out;
            zs.avail_out = sizeof out;
            ret = inflate(&zs, Z_NO_FLUSH);
            // Z_NEED_DICT is a positive code, so it is turned into a negative one to keep the rule
            // that failures are negative.
            if (ret == Z_NEED_DICT) {
                inflateEnd(&zs);
                return Z_DATA_ERROR;
            }
            if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
                inflateEnd(&zs);
                return ret;
            }
            int32_t have = (int32_t)(sizeof out - zs.avail_out);
            if ((int64_t)zs.total_out > kMaxInflatedBytes) { // a small input that would unpack without end
                inflateEnd(&zs);
                return Z_DATA_ERROR;
            }
            if (have > 0 && dst->WriteRaw(out, have) != have) {
                inflateEnd(&zs);
                return -1;
            }
        } while (zs.avail_out == 0 && ret != Z_STREAM_END);
    }
    inflateEnd(&zs);
    // Input that runs out before the stream's end mark counts as damaged data.
    return ret == Z_STREAM_END ? 0 : Z_DATA_ERROR;
}

CStream* ZDecompressStream(CStream* s) {
    if (!s) return nullptr;
    int32_t n = s->ReadInteger();
    LoadSave_Console("ZDecompressStream %d\n", n);
    if (n <= 0 || n > s->m_Size - s->m_Position) return nullptr;
    CStream view;
    // Set before Attach so that the view's destructor leaves the block to s.
    view.m_NotOwner = true;
    view.Attach(s->m_pMemory + s->m_Position, n);
    // The block is skipped before inflating, so s stands behind it even when inflating fails.
    s->m_Position += n;
    auto* out = new CStream(0);
    int r = CStream::Inflate(&view, out);
    LoadSave_Console("Done ZDecompressStream\n");
    if (r != 0) {
        delete out;
        return nullptr;
    }
    out->m_Position = 0;
    return out;
}

// Builds a byte permutation T from the seed, inverts it into U and maps the range through U in
// place; the position is not used. The tables are static, so calls must not overlap.
void CStream::Unscramble(int seed, int64_t start, int64_t length) {
    static uint8_t T[256], U[256];
    // Seed 1003 gives q = 4, r = 3 and step = 9. The counter then starts at 13, so the first swaps
    // are T[14] with T[15] and T[23] with T[24].
    int q = seed / 250;
    int r = seed - 250 * q;
    int step = r + 6;
    if (step < 0) step += 256;
    if (q < 0) q += 256;
    for (int i = 0; i < 256; ++i) T[i] = (uint8_t)i;
    int64_t c = (int64_t)q + step;
    for (int i = 0; i < 10000; ++i) {
        int k = (int)(c % 254);
        if (k < 0) k += 254;
        // k runs from 0 to 253, so the swaps touch entries 1 to 255 and T[0] stays 0; that is why
        // U[0] is set apart below.
        std::swap(T[k + 1], T[k + 2]);
        c += step;
    }
    U[0] = 0;
    // Inverts the table: if T[5] is 9, U[9] becomes 5.
    for (int i = 1; i < 256; ++i) U[T[i]] = (uint8_t)i;
    if (start < 0 || start >= m_Size || !m_pMemory) return;
    // A length of 0 or less runs to the end, as does one past it (added to start it could pass the int64 range).
    int64_t end = length <= 0 || length > m_Size - start ? m_Size : start + length;
    for (int64_t i = start; i < end; ++i) m_pMemory[i] = U[m_pMemory[i]];
}
