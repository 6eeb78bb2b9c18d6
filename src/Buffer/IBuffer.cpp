/*
 * Stores typed values and raw bytes in one memory block behind a moving position, in fixed,
 * growing and wrapping forms, with a byte-only variant that neither aligns nor grows. A typed
 * write aligns the position, encodes the value, makes or checks room, stores the bytes and raises
 * the used size; a typed read aligns, fetches and decodes. Both share m_Position with the raw byte
 * methods, while m_Phase keeps alignment steady when a wrapping buffer goes round. CopyIn, CopyTo,
 * Load and Base64Decode all end in Buffer_CopyMemoryToBuffer, which fits the two ranges and copies
 * piece by piece. Growth goes through Resize, which replaces the block, so a pointer taken from
 * m_pData does not survive it.
 */
#include "Buffer/IBuffer.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Digest.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// Sizes and positions are 32-bit, so sums are made in 64 bits and held against this limit before
// they are narrowed.
constexpr int64_t kMaxBufferSize = std::numeric_limits<int32_t>::max();
// The longest text buffer_base64_encode makes.
constexpr int64_t kMaxBase64Text = int64_t(1) << 30;

// Remainder that is never negative for a positive m: PosMod(-3, 10) is 7, where % alone gives -3.
// Wrapped offsets rely on this to stay valid indexes.
int64_t PosMod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// The encoded bytes of one typed value; strings point at their text instead.
struct Encoded {
    uint8_t bytes[8];
    // Points into this object's own bytes for numbers, so a copied Encoded would still point into
    // the one it was copied from. Text is borrowed and must outlive the Encoded.
    const uint8_t* p = nullptr;
    int n = 0;
};

// Returns false for a type it has no case for, and for a string type when the argument is not
// text. On success n can still be 0, for empty eBuffer_Text, so callers that step by n have to
// test it.
bool Encode(int type, const BufferArg& v, Encoded& e) {
    e.p = e.bytes;
    switch (type) {
    case eBuffer_U8:
    // Only the low byte is kept: 300 is stored as 44 and -1 as 255.
    case eBuffer_S8: e.bytes[0] = (uint8_t)v.AsInt32(); e.n = 1; return true;
    case eBuffer_Bool: e.bytes[0] = v.AsBool() ? 1 : 0; e.n = 1; return true;
    case eBuffer_U16: { uint16_t x = (uint16_t)v.AsUInt32(); std::memcpy(e.bytes, &x, 2); e.n = 2; return true; }
    case eBuffer_S16: { int16_t x = (int16_t)v.AsInt32(); std::memcpy(e.bytes, &x, 2); e.n = 2; return true; }
    // The conversion goes through 64 bits, so a real such as 4294967295 keeps all its bits;
    // AsInt32 would turn it into the smallest int.
    case eBuffer_U32: { uint32_t x = v.AsUInt32(); std::memcpy(e.bytes, &x, 4); e.n = 4; return true; }
    case eBuffer_S32: { int32_t x = v.AsInt32(); std::memcpy(e.bytes, &x, 4); e.n = 4; return true; }
    case eBuffer_F32: { float x = v.AsFloat(); std::memcpy(e.bytes, &x, 4); e.n = 4; return true; }
    case eBuffer_F64: { double x = v.AsReal(); std::memcpy(e.bytes, &x, 8); e.n = 8; return true; }
    case eBuffer_U64: { int64_t x = v.AsInt64(); std::memcpy(e.bytes, &x, 8); e.n = 8; return true; }
    case eBuffer_String:
    case eBuffer_Text: {
        const char* t = v.AsText();
        if (!t) return false;
        e.p = reinterpret_cast<const uint8_t*>(t);
        // eBuffer_String takes its terminating zero along and eBuffer_Text does not: "ab" is 3
        // bytes as the first and 2 as the second.
        e.n = (int)std::strlen(t) + (type == eBuffer_String ? 1 : 0);
        return true;
    }
    default: return false;
    }
}

// Inverse of Encode for the fixed-size types; b must hold Buffer_SizeOfType(type) bytes. Values
// are fetched with memcpy because b need not be aligned for them.
void Decode(int type, const uint8_t* b, BufferOut& out) {
    switch (type) {
    case eBuffer_U8: out.SetInt32(b[0]); break;
    case eBuffer_S8: out.SetInt32((int8_t)b[0]); break;
    case eBuffer_Bool: out.SetInt32(b[0]); break;
    case eBuffer_U16: { uint16_t x; std::memcpy(&x, b, 2); out.SetInt32(x); break; }
    case eBuffer_S16: { int16_t x; std::memcpy(&x, b, 2); out.SetInt32(x); break; }
    // Returned as 64 bits so that values from 2147483648 up stay positive.
    case eBuffer_U32: { uint32_t x; std::memcpy(&x, b, 4); out.SetInt64(x); break; }
    case eBuffer_S32: { int32_t x; std::memcpy(&x, b, 4); out.SetInt32(x); break; }
    case eBuffer_F32: { float x; std::memcpy(&x, b, 4); out.SetReal(x); break; }
    case eBuffer_F64: { double x; std::memcpy(&x, b, 8); out.SetReal(x); break; }
    case eBuffer_U64: { int64_t x; std::memcpy(&x, b, 8); out.SetInt64(x); break; }
    default: out.SetReal(0); break;
    }
}

// Takes the number at the start of the text: "12abc" gives 12. When strtod consumes nothing, as
// for "abc", end stays at s and the result is 0.
double TextToReal(const char* s) {
    if (!s) return 0;
    char* end = nullptr;
    double d = std::strtod(s, &end);
    return end == s ? 0 : d;
}

// Drops the fraction towards zero (-1.9 gives -1). Infinity and NaN give 0, and a value out of
// range gives the smallest int, since casting it directly would be undefined. Truncating before
// the range test lets 2147483647.5 through as 2147483647.
int32_t RealToInt32(double d) {
    if (!std::isfinite(d)) return 0;
    d = std::trunc(d);
    if (d < -2147483648.0 || d > 2147483647.0) return std::numeric_limits<int32_t>::min();
    return (int32_t)d;
}

int64_t RealToInt64(double d) {
    if (!std::isfinite(d)) return 0;
    d = std::trunc(d);
    // The upper test is >= because 2^63 is exact as a double but one more than an int64_t can
    // hold, while -2^63 still fits.
    if (d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return (int64_t)d;
}

// Two lower-case digits a byte, high half first: 0xAF becomes "af".
void HexOut(std::string& out, const uint8_t* d, int n) {
    static const char* kHex = "0123456789abcdef";
    out.resize((size_t)n * 2);
    for (int i = 0; i < n; ++i) {
        out[i * 2] = kHex[d[i] >> 4];
        out[i * 2 + 1] = kHex[d[i] & 15];
    }
}
} // namespace

// A result of 0 marks a type without a fixed size, strings and text included; Read and Peek use it
// to reject what they cannot fetch as a plain value.
int Buffer_SizeOfType(int type) {
    switch (type) {
    case eBuffer_U8: case eBuffer_S8: case eBuffer_Bool: return 1;
    case eBuffer_U16: case eBuffer_S16: case eBuffer_F16: return 2;
    case eBuffer_U32: case eBuffer_S32: case eBuffer_F32: return 4;
    case eBuffer_F64: case eBuffer_U64: return 8;
    default: return 0;
    }
}

int32_t BufferArg::AsInt32() const {
    switch (kind) {
    case Real: return RealToInt32(r);
    // An integer keeps its low 32 bits, unlike an out-of-range real: 4294967297 held as Int gives
    // 1, held as Real the smallest int.
    case Int: return (int32_t)(uint32_t)(uint64_t)i;
    default: return RealToInt32(TextToReal(s));
    }
}
// Negative values wrap round: -1 becomes 4294967295.
uint32_t BufferArg::AsUInt32() const { return (uint32_t)(uint64_t)AsInt64(); }
int64_t BufferArg::AsInt64() const {
    switch (kind) {
    case Real: return RealToInt64(r);
    case Int: return i;
    default: return RealToInt64(TextToReal(s));
    }
}
double BufferArg::AsReal() const {
    switch (kind) {
    case Real: return r;
    case Int: return (double)i;
    default: return TextToReal(s);
    }
}
float BufferArg::AsFloat() const {
    double d = AsReal();
    return std::isfinite(d) ? (float)d : 0.0f;
}
// Reals and numeric text must exceed 0.5, so 0.5 itself is false; integers must be above 0. Text
// is read as a number, which makes "true" false.
bool BufferArg::AsBool() const {
    switch (kind) {
    case Real: return r > 0.5;
    case Int: return i > 0;
    default: return TextToReal(s) > 0.5;
    }
}
// Null for a number is what makes Encode refuse to write it as a string; numbers are not turned
// into text here.
const char* BufferArg::AsText() const { return kind == Text ? s : nullptr; }

// ---- construction ----

void IBuffer::InitAlignment(int alignment) {
    // Keeps the low nine bits and rounds up to a power of two, which the masks in AlignPosition,
    // Resize and Fill depend on. 5 becomes 8, 300 becomes 512, and both 0 and 512 become 1.
    int a = alignment & 511;
    int p = 1;
    while (p < a) p <<= 1;
    m_Alignment = p;
}

IBuffer::IBuffer(int size, int kind, int alignment) {
    InitAlignment(alignment);
    if (size < 0) size = 0;
    m_Kind = kind;
    // The extra m_Alignment bytes leave room to move m_pData up to an aligned address, a shift of
    // at most m_Alignment - 1, and still have size bytes behind it.
    m_RawSize = (int64_t)size + m_Alignment;
    m_pRaw = static_cast<uint8_t*>(MEM_ALLOC((size_t)m_RawSize, true));
    uintptr_t a = (uintptr_t)m_pRaw;
    m_pData = m_pRaw ? (uint8_t*)((a + m_Alignment - 1) & ~(uintptr_t)(m_Alignment - 1)) : nullptr;
    // A failed allocation leaves an empty buffer of size 0, so the size checks elsewhere also
    // cover a null m_pData.
    m_Size = m_pRaw ? size : 0;
    m_UsedSize = m_Size;
    m_OwnsMemory = true;
}

// Uses the memory where it stands, without moving m_pData to an aligned address. Null data or a
// size of 0 or less gives an empty buffer. With owns set the block is released by MEM_FREE, so it
// must come from the matching allocator.
IBuffer::IBuffer(void* data, int size, int kind, int alignment, bool owns) {
    InitAlignment(alignment);
    m_Kind = kind;
    m_pRaw = m_pData = static_cast<uint8_t*>(data);
    m_RawSize = m_Size = (data && size > 0) ? size : 0;
    m_UsedSize = m_Size;
    m_OwnsMemory = owns;
}

IBuffer::IBuffer() { m_Kind = eBuffer_Grow; }

IBuffer::~IBuffer() {
    // m_pRaw is the address the allocator gave; m_pData may lie a few bytes further on and must
    // not be freed.
    if (m_OwnsMemory) MEM_FREE(m_pRaw);
}

// ---- helpers ----

void IBuffer::AlignPosition() {
    if (m_Alignment > 1) {
        int64_t a = m_Alignment;
        // Aligns the distance travelled, position plus phase, and then takes the phase off again.
        // With alignment 4 and phase 0, position 5 moves to 8; with phase 2, position 5 moves to
        // 6, because 6 + 2 is a multiple of 4.
        int64_t p = (((int64_t)m_Position + m_Phase + a - 1) & ~(a - 1)) - m_Phase;
        m_Position = (int32_t)std::min<int64_t>(p, kMaxBufferSize);
    }
    // Brings a wrapping position back inside and records the laps in m_Phase. For size 10 and
    // alignment 4, position 10 is first aligned to 12, then becomes 2 with phase 2, so the sum 4
    // is still aligned.
    if (m_Kind == eBuffer_Wrap && m_Size > 0 && m_Position >= m_Size) {
        int64_t k = m_Position / m_Size;
        m_Position -= (int32_t)(k * m_Size);
        m_Phase = (int32_t)PosMod(m_Phase + k * m_Size, m_Alignment);
    }
}

// Only ever raises the used size, and not past m_Size; Resize is where it can fall.
void IBuffer::RaiseUsed(int64_t to) {
    if (to > m_UsedSize) m_UsedSize = (int32_t)std::min<int64_t>(to, m_Size);
}

// Doubles from the present size until needed fits, so that a run of small writes does not
// reallocate each time: size 4 with 9 needed goes 4, 8, 16. The result is held to the growth limit
// of one call unless needed itself is larger, in which case Resize refuses and this returns false.
bool IBuffer::GrowTo(int64_t needed) {
    if (needed <= m_Size) return true;
    if (needed > kMaxBufferSize) return false;
    int64_t n = std::max<int64_t>(m_Size, 1);
    while (n < needed) n *= 2;
    if (n > kMaxBufferSize) n = needed;
    if (n - m_Size > kMaxGrowthPerCall) n = std::max<int64_t>(needed, m_Size + kMaxGrowthPerCall);
    Resize((int)n);
    // Resize reports nothing, so the size it left behind is the only sign of success.
    return m_Size >= needed;
}

// ---- typed operations ----

int IBuffer::Write(int type, const BufferArg& value) {
    // Returns 0 when stored, -1 when the value cannot be encoded as the type, and -2 when there is
    // no room. The position stays aligned even when the write then fails.
    AlignPosition();
    // Only a growing buffer may write from its end onwards. A wrapping one has just been brought
    // back inside by AlignPosition, so it fails here only when it is empty.
    if (m_Position >= m_Size && m_Kind != eBuffer_Grow) return -2;
    Encoded e;
    if (!Encode(type, value, e)) return -1;
    int64_t end = (int64_t)m_Position + e.n;
    if (end > m_Size) {
        if (m_Kind == eBuffer_Grow) {
            if (!GrowTo(end)) return -2;
        } else if (m_Kind == eBuffer_Wrap) {
            // The value crosses the end and is laid down byte by byte. With size 5, position 3 and
            // a 4-byte value, the bytes go to 3, 4, 0 and 1 and the position ends at 2. Each lap
            // adds m_Size to the phase, as in AlignPosition.
            for (int i = 0; i < e.n; ++i) {
                if (m_Position >= m_Size) {
                    m_Position = 0;
                    m_Phase = (int32_t)PosMod((int64_t)m_Phase + m_Size, m_Alignment);
                }
                m_pData[m_Position++] = e.p[i];
            }
            // The last byte of the buffer has been written on the way round, so all of it counts
            // as used.
            m_UsedSize = m_Size;
            return 0;
        } else {
            return -2;
        }
    }
    if (e.n == 1) m_pData[m_Position] = e.p[0];
    else std::memcpy(m_pData + m_Position, e.p, (size_t)e.n);
    // This may leave a wrapping buffer exactly at m_Size; the next AlignPosition takes it to 0.
    m_Position += e.n;
    RaiseUsed(m_Position);
    return 0;
}

int IBuffer::Read(int type, BufferOut& out) {
    out.SetReal(0);
    AlignPosition();
    if (m_Position >= m_Size) {
        // At the end the value handed out is -3 as well as the status being -1, so a caller that
        // looks only at the value can see it.
        out.SetReal(-3);
        return -1;
    }
    if (type == eBuffer_String || type == eBuffer_Text) {
        // Strings end at the first zero byte or at the used size, whichever comes first, so text
        // without a terminator cannot run on into bytes not yet written. They do not continue from
        // the start of a wrapping buffer.
        int end = std::min(m_UsedSize, m_Size);
        int p = m_Position;
        const uint8_t* z = p < end ? static_cast<const uint8_t*>(std::memchr(m_pData + p, 0, (size_t)(end - p)))
                                   : nullptr;
        int len = p < end ? (z ? (int)(z - (m_pData + p)) : end - p) : 0;
        out.kind = BufferOut::String;
        out.s.assign(reinterpret_cast<const char*>(m_pData + p), (size_t)len);
        // Steps over the terminator too: "abc" read from 0 leaves the position at 4. The step is
        // made even when no zero was found, so the position can pass m_Size, which is why the end
        // tests use >=.
        m_Position = p + len + 1;
        return 0;
    }
    int n = Buffer_SizeOfType(type);
    if (n == 0) return -1;
    uint8_t tmp[8];
    if ((int64_t)m_Position + n <= m_Size) {
        std::memcpy(tmp, m_pData + m_Position, (size_t)n);
        m_Position += n;
    } else if (m_Kind == eBuffer_Wrap) {
        // Same walk as in Write, with the same phase change, so a value split over the end is read
        // back from the bytes where it was put.
        for (int i = 0; i < n; ++i) {
            if (m_Position >= m_Size) {
                m_Position = 0;
                m_Phase = (int32_t)PosMod((int64_t)m_Phase + m_Size, m_Alignment);
            }
            tmp[i] = m_pData[m_Position++];
        }
    } else {
        out.SetReal(-3);
        return -1;
    }
    if (type == eBuffer_F16) return -1;
    Decode(type, tmp, out);
    return 0;
}

int IBuffer::Seek(int base, int offset) {
    // Returns the new position; an unknown base leaves it as it was. Seeking from the start or the
    // end clears m_Phase, because alignment then counts from the start of the buffer again.
    switch (base) {
    case eBuffer_SeekStart:
        m_Phase = 0;
        // There is no upper limit here: a position past the end is allowed, and the next read or
        // write deals with it.
        m_Position = std::max(offset, 0);
        break;
    case eBuffer_SeekRelative: {
        int64_t p = (int64_t)m_Position + offset;
        if (m_Kind == eBuffer_Wrap && m_Size > 0) {
            // Whole laps, rounded down for negative positions too. With size 10, position 2 and
            // offset -5, p is -3 and k is -1, so the position becomes 7. With alignment 4 the
            // phase moves by 3 * 2 = 6, that is 2, the same as -10 modulo 4.
            int64_t k = p >= 0 ? p / m_Size : -((-p + m_Size - 1) / m_Size);
            p -= k * m_Size;
            m_Phase = (int32_t)PosMod(m_Phase + PosMod(k, m_Alignment) * PosMod(m_Size, m_Alignment), m_Alignment);
        } else {
            p = std::clamp<int64_t>(p, 0, kMaxBufferSize);
        }
        m_Position = (int32_t)p;
        break;
    }
    case eBuffer_SeekEnd:
        m_Phase = 0;
        // The offset counts back from the end: with size 10, an offset of 3 gives 7, anything over
        // 10 gives 0, and a negative one gives 10.
        m_Position = m_Size - std::min(m_Size, std::max(offset, 0));
        break;
    default: break;
    }
    return m_Position;
}

// Reads at an absolute offset without aligning or moving the position. The value stays 0 for
// strings and for an offset out of range.
void IBuffer::Peek(int offset, int type, BufferOut& out) {
    out.SetReal(0);
    int n = Buffer_SizeOfType(type);
    if (offset < 0 || n == 0 || type == eBuffer_F16 || m_Size <= 0) return;
    uint8_t tmp[8];
    if (m_Kind == eBuffer_Wrap) {
        int p = (int)(offset % m_Size);
        for (int i = 0; i < n; ++i) {
            tmp[i] = m_pData[p];
            if (++p >= m_Size) p = 0;
        }
    } else {
        // Written as a subtraction because offset + n could overflow; when the buffer is smaller
        // than the value the right side is negative, and each offset is refused.
        if (offset > m_Size - n) return;
        std::memcpy(tmp, m_pData + offset, (size_t)n);
    }
    Decode(type, tmp, out);
}

// Writes at an absolute offset, leaves the position alone and does not grow even a growing buffer.
// Except in a wrapping buffer, a value that would cross the end is dropped whole.
void IBuffer::Poke(int offset, int type, const BufferArg& value) {
    if (offset < 0 || m_Size <= 0) return;
    Encoded e;
    if (!Encode(type, value, e) || e.n == 0) return;
    if (m_Kind == eBuffer_Wrap) {
        int p = (int)(offset % m_Size);
        int64_t end = (int64_t)p + e.n;
        for (int i = 0; i < e.n; ++i) {
            m_pData[p] = e.p[i];
            if (++p >= m_Size) p = 0;
        }
        RaiseUsed(end);
        return;
    }
    if (offset > m_Size - e.n) return;
    std::memcpy(m_pData + offset, e.p, (size_t)e.n);
    RaiseUsed((int64_t)offset + e.n);
}

void IBuffer::Resize(int newSize) {
    // Each refusal returns before anything has changed, leaving the old block and contents in
    // place. Callers have to compare m_Size afterwards.
    if (newSize < 0) return;
    // One call may grow a buffer by at most kMaxGrowthPerCall bytes.
    if ((int64_t)newSize - m_Size > kMaxGrowthPerCall) return;
    size_t raw = (size_t)newSize + (size_t)m_Alignment;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(raw, true));
    if (!block) return;
    uintptr_t a = (uintptr_t)block;
    auto* data = (uint8_t*)((a + m_Alignment - 1) & ~(uintptr_t)(m_Alignment - 1));
    int keep = std::min(m_Size, newSize);
    // The old contents must be copied before the old block is freed; a smaller size keeps only the
    // front part.
    if (keep > 0 && m_pData) std::memcpy(data, m_pData, (size_t)keep);
    // Borrowed memory is left to its owner. The new block belongs to the buffer, so from here on
    // the buffer frees its own.
    if (m_OwnsMemory) MEM_FREE(m_pRaw);
    m_pRaw = block;
    m_RawSize = (int64_t)raw;
    m_pData = data;
    m_OwnsMemory = true;
    m_Size = newSize;
    // A position outside the new size goes back to the start, not to the new end. Shrinking from
    // 100 to 40 with position 50 and 60 bytes used leaves position 0 and a used size of 40.
    if (m_Position >= newSize) {
        m_Position = 0;
        m_Phase = 0;
    }
    m_UsedSize = std::min(std::max(m_UsedSize, m_Position), newSize);
}

// ---- byte operations ----

int IBuffer::WriteBytes(const void* data, int size, int count) {
    // Moves size * count raw bytes with no alignment and returns how many bytes were written, not
    // how many items.
    int64_t n64 = (int64_t)size * count;
    if (n64 <= 0 || !data) return 0;
    if (n64 > kMaxBufferSize) return 0;
    int n = (int)n64;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    if (m_Kind == eBuffer_Grow) {
        int64_t end = (int64_t)m_Position + n;
        if (end > kMaxBufferSize) return 0;
        // Grows to the exact size, without the doubling of GrowTo. Since end lies past the
        // position, Resize does not send the position back to 0.
        if (end > m_Size) Resize((int)end);
        if (m_Size < end) return 0;
    } else if (m_Kind == eBuffer_Wrap) {
        if (m_Size <= 0) return 0;
        for (int i = 0; i < n; ++i) {
            if (m_Position >= m_Size) m_Position = 0;
            m_pData[m_Position++] = src[i];
        }
        m_UsedSize = std::max(m_UsedSize, std::min(m_Size, n >= m_Size ? m_Size : m_Position));
        return n;
    } else {
        if (m_Position >= m_Size) return 0;
        // A plain buffer takes what fits, so the result can be less than was asked for.
        n = std::min(n, m_Size - m_Position);
    }
    std::memcpy(m_pData + m_Position, src, (size_t)n);
    m_Position += n;
    RaiseUsed(m_Position);
    return n;
}

int IBuffer::ReadBytes(void* data, int size, int count) {
    // Counterpart of WriteBytes, returning bytes read. A wrapping buffer goes round as often as
    // needed to fill the request; others stop at m_Size, not at the used size.
    int64_t n64 = (int64_t)size * count;
    if (n64 <= 0 || !data || m_Size <= 0) return 0;
    uint8_t* dst = static_cast<uint8_t*>(data);
    if (m_Kind == eBuffer_Wrap) {
        int n = (int)std::min<int64_t>(n64, kMaxBufferSize);
        for (int i = 0; i < n; ++i) {
            if (m_Position >= m_Size) m_Position = 0;
            dst[i] = m_pData[m_Position++];
        }
        return n;
    }
    if (m_Position >= m_Size) return 0;
    int n = (int)std::min<int64_t>(n64, m_Size - m_Position);
    std::memcpy(dst, m_pData + m_Position, (size_t)n);
    m_Position += n;
    return n;
}

// Null is stored as a one-character string holding byte 4, so it reads back as that and not as
// empty text.
void IBuffer::WriteString(const char* text) { Write(eBuffer_String, BufferArg::String(text ? text : "\x04")); }

bool IBuffer::ReadString(std::string& out) {
    BufferOut o;
    if (Read(eBuffer_String, o) != 0) return false;
    out = std::move(o.s);
    return true;
}
void IBuffer::WriteInt32(int32_t v) { Write(eBuffer_S32, BufferArg::Integer(v)); }
void IBuffer::WriteUInt32(uint32_t v) { Write(eBuffer_U32, BufferArg::Integer(v)); }
// Signed and unsigned 64-bit values share one type, since the stored bits are the same.
void IBuffer::WriteInt64(int64_t v) { Write(eBuffer_U64, BufferArg::Integer(v)); }
void IBuffer::WriteUInt64(uint64_t v) { Write(eBuffer_U64, BufferArg::Integer((int64_t)v)); }
int32_t IBuffer::ReadInt32() {
    BufferOut o;
    Read(eBuffer_S32, o);
    return (int32_t)o.Number();
}

// Hands out a copy that the caller must release with MEM_FREE. The result is 1 even when nothing
// was copied, so outSize has to be checked. A negative size means up to the end: offset 8 in a
// 10-byte buffer gives 2 bytes. The range does not wrap.
int IBuffer::CopyRangeOut(uint8_t** outBlock, int* outSize, int offset, int size) {
    if (m_Size <= 0) {
        offset = 0;
        size = 0;
    } else {
        offset = std::clamp(offset, 0, m_Size - 1);
        if (size < 0) size = m_Size;
        size = std::min(size, m_Size - offset);
    }
    *outBlock = size > 0 ? static_cast<uint8_t*>(MEM_ALLOC((size_t)size, false)) : nullptr;
    if (size > 0 && *outBlock) std::memcpy(*outBlock, m_pData + offset, (size_t)size);
    *outSize = *outBlock ? size : 0;
    return 1;
}

int IBuffer::CopyIn(const void* data, int length, int srcOffset, int size, int destOffset) {
    if (!data) return 0;
    // An empty buffer of whatever kind is allowed to grow here, as it has no room to copy into
    // otherwise.
    bool grow = m_Kind == eBuffer_Grow || m_Size == 0;
    int end = Buffer_CopyMemoryToBuffer(this, data, length, srcOffset, size, destOffset, grow, m_Kind == eBuffer_Wrap,
                                        false);
    // Bytes that a growing buffer could not make room for are a failure, not an empty success.
    return (end < 0 && grow && length > 0) ? 0 : 1;
}

// Whether the source wraps follows from this buffer's kind; growing and wrapping of the
// destination follow from the kind and size of dest.
void IBuffer::CopyTo(int srcOffset, int size, IBuffer* dest, int destOffset) {
    if (!dest) return;
    Buffer_CopyMemoryToBuffer(dest, m_pData, m_Size, srcOffset, size, destOffset,
                              dest->m_Kind == eBuffer_Grow || dest->m_Size == 0, dest->m_Kind == eBuffer_Wrap,
                              m_Kind == eBuffer_Wrap);
}

// ---- fill ----

void IBuffer::Fill(int offset, int size, int type, const BufferArg& value, int stride, bool zeroGaps) {
    // With a stride, values start every stride bytes from offset; without one, they start at each
    // aligned buffer offset. A u16 with stride 4 over 10 bytes lands on 0-1, 4-5 and 8-9; a u8
    // with alignment 4 from offset 2 first lands on 4.
    if (m_Size <= 0) return;
    Encoded e;
    // An empty value has to stop here, as the loop below would not advance with a length of 0.
    if (!Encode(type, value, e) || e.n == 0) return;
    if (size < 0) size = m_Size;
    bool wraps = m_Kind == eBuffer_Wrap;
    if (wraps) {
        offset = (int)PosMod(offset, m_Size);
        // One lap at most, so the end of the fill does not overwrite its own beginning.
        size = std::min(size, m_Size);
    } else {
        if (offset < 0 || offset >= m_Size) return;
        size = std::min(size, m_Size - offset);
    }
    // A value longer than the stride is cut, so that it does not run into the next one.
    int vlen = stride > 0 ? std::min(e.n, stride) : e.n;
    // A null src marks a gap: its bytes are cleared only with zeroGaps and otherwise kept, but the
    // used size is raised over them either way.
    auto put = [&](int64_t rel, const uint8_t* src, int n) {
        for (int i = 0; i < n; ++i) {
            int64_t p = offset + rel + i;
            if (wraps) p %= m_Size;
            if (src) m_pData[p] = src[i];
            else if (zeroGaps) m_pData[p] = 0;
        }
        int64_t end = offset + rel + n;
        RaiseUsed(wraps && end > m_Size ? m_Size : end);
    };
    int64_t rel = 0;
    while (rel < size) {
        int64_t abs = (offset + rel) % (wraps ? m_Size : INT64_MAX);
        if (stride > 0) {
            // A value that no longer fits whole is not written in part; the remaining bytes are
            // treated as a gap.
            if (rel + vlen > size) { put(rel, nullptr, (int)(size - rel)); break; }
            put(rel, e.p, vlen);
            int64_t gap = std::min<int64_t>(stride - vlen, size - rel - vlen);
            if (gap > 0) put(rel + vlen, nullptr, (int)gap);
            rel += stride;
            continue;
        }
        if (abs % m_Alignment == 0) {
            if (rel + vlen > size) { put(rel, nullptr, (int)(size - rel)); break; }
            put(rel, e.p, vlen);
            rel += vlen;
        } else {
            // Next multiple of the alignment. It is above abs in this branch, so each pass moves
            // forward by at least one byte.
            int64_t next = (abs + m_Alignment - 1) & ~(int64_t)(m_Alignment - 1);
            int64_t gap = std::min<int64_t>(next - abs, size - rel);
            put(rel, nullptr, (int)gap);
            rel += gap;
        }
    }
}

// ---- digests, base64, files ----

namespace {
// Calls f(ptr, len) for each contiguous piece of the selected range; false when there is nothing to digest.
// A wrapping range covers the buffer at most once.
template <class F>
bool ForRange(IBuffer* b, int offset, int size, F f) {
    if (b->m_Size <= 0) return false;
    if (size < 0) size = b->m_Size;
    if (b->m_Kind == eBuffer_Wrap) {
        int64_t p = PosMod(offset, b->m_Size);
        int64_t left = std::min(size, b->m_Size);
        // At most two pieces: for a 10-byte buffer, offset 7 and size 6 give bytes 7 to 9, then 0
        // to 2.
        while (left > 0) {
            int64_t n = std::min<int64_t>(left, b->m_Size - p);
            f(b->m_pData + p, (size_t)n);
            left -= n;
            p = 0;
        }
    } else {
        // An offset past the end selects the last byte. A size of 0 calls f not at all but still
        // returns true, which gives the digest of empty input.
        offset = std::clamp(offset, 0, b->m_Size - 1);
        size = std::min(size, b->m_Size - offset);
        if (size > 0) f(b->m_pData + offset, (size_t)size);
    }
    return true;
}
} // namespace

// On false, for an empty buffer, out is left as it was.
bool IBuffer::MD5(std::string& out, int offset, int size) {
    MD5Context ctx;
    MD5_Init(&ctx);
    if (!ForRange(this, offset, size, [&](const uint8_t* p, size_t n) { MD5_Update(&ctx, p, n); })) return false;
    MD5_Final(&ctx);
    HexOut(out, ctx.digest, 16);
    return true;
}

bool IBuffer::SHA1(std::string& out, int offset, int size) {
    SHA1Context ctx;
    SHA1_Init(&ctx);
    if (!ForRange(this, offset, size, [&](const uint8_t* p, size_t n) { SHA1_Update(&ctx, p, n); })) return false;
    if (!SHA1_Final(&ctx)) return false;
    uint8_t d[20];
    // Unpacks the five 32-bit state words with the highest byte first: byte 0 is the top of word
    // 0, byte 5 is word 1 shifted down by 16.
    for (int i = 0; i < 20; ++i) d[i] = (uint8_t)(ctx.state[i / 4] >> (24 - 8 * (i % 4)));
    HexOut(out, d, 20);
    return true;
}

void IBuffer::Base64Encode(std::string& out, int offset, int size) {
    out.clear();
    if (m_Size <= 0 || !m_pData) return;
    offset = std::clamp(offset, 0, m_Size - 1);
    int64_t n = size < 0 ? m_Size - offset : std::min<int64_t>(size, m_Size - offset);
    // Sizes in 64 bits; a text longer than kMaxBase64Text is refused (the result is empty).
    int64_t textSize = 4 * ((n + 2) / 3);
    if (n <= 0 || textSize > kMaxBase64Text) return;
    // One byte more than the text while encoding; the string is then cut to the length the encoder
    // returns.
    out.resize((size_t)textSize + 1);
    size_t len = Base64_Encode(m_pData + offset, (size_t)n, out.data());
    out.resize(len);
}

int IBuffer::Base64Decode(const char* text, int destOffset, int size) {
    if (!text) return 0;
    size_t len = std::strlen(text);
    // Four characters carry three bytes, and the 4 extra cover the rounding: 8 characters decode
    // to at most 6 bytes and get 10.
    size_t cap = len * 3 / 4 + 4;
    if (cap > (size_t)kMaxBufferSize) return 0;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(cap, true));
    if (!block) return 0;
    // Only the decoded bytes go in: nothing after them.
    int written = Base64_Decode(text, (int)cap, block, false);
    int copied = CopyIn(block, written, 0, size, destOffset);
    MEM_FREE(block);
    return copied;
}

int IBuffer::Save(const char* fileName, int offset, int size) {
    uint8_t* block = nullptr;
    int n = 0;
    CopyRangeOut(&block, &n, offset, size);
    // An empty range still goes to the save call, with a size of 0.
    bool ok = LoadSave_WriteSaveFile(fileName, block, (size_t)n);
    MEM_FREE(block);
    return ok ? 1 : 0;
}

int IBuffer::Load(const char* fileName, int srcOffset, int size, int destOffset) {
    // Web addresses are refused; only local files are read here.
    if (!fileName || std::strncmp(fileName, "http://", 7) == 0 || std::strncmp(fileName, "https://", 8) == 0)
        return 0;
    size_t len = 0;
    uint8_t* block = nullptr;
    // The save area is tried first, so a saved file hides a bundled one of the same name.
    if (LoadSave_SaveFileExists(fileName)) block = LoadSave_ReadSaveFile(fileName, &len);
    else if (LoadSave_BundleFileExists(fileName)) block = LoadSave_ReadBundleFile(fileName, &len);
    if (!block) return 0;
    if (len > (size_t)kMaxBufferSize) {
        MEM_FREE(block);
        return 0;
    }
    int copied = CopyIn(block, (int)len, srcOffset, size, destOffset);
    MEM_FREE(block);
    return copied;
}

// ---- fast byte buffers ----

int Buffer_Fast::Write(int type, const BufferArg& value) {
    // Only eBuffer_U8 is accepted: -4 means another type and -2 a position outside the buffer.
    // There is no alignment, growth or wrapping, and the used size is not touched.
    if (type != eBuffer_U8) return -4;
    if (m_Position < 0 || m_Position >= m_Size) return -2;
    m_pData[m_Position++] = (uint8_t)value.AsInt32();
    return 0;
}

int Buffer_Fast::Read(int type, BufferOut& out) {
    out.SetReal(0);
    if (type != eBuffer_U8) return -4;
    // The end is reported as -2 with a value of 0, unlike IBuffer::Read, which gives -1 and a
    // value of -3.
    if (m_Position < 0 || m_Position >= m_Size) return -2;
    out.SetReal(m_pData[m_Position++]);
    return 0;
}

void Buffer_Fast::Peek(int offset, int type, BufferOut& out) {
    out.SetReal(0);
    if (type != eBuffer_U8 || offset < 0 || offset >= m_Size) return;
    out.SetInt32(m_pData[offset]);
}

void Buffer_Fast::Poke(int offset, int type, const BufferArg& value) {
    if (type != eBuffer_U8 || offset < 0 || offset >= m_Size) return;
    m_pData[offset] = (uint8_t)value.AsInt32();
}

// ---- block copies ----

namespace {
// Brings a copy's source range inside the source: a wrapping source starts at its offset modulo its size and
// stops wrapping when the range fits; a plain one has its offset clamped and the size cut to what is there.
void FitSource(int srcSize, int& srcOffset, int& size, bool& srcWraps) {
    // srcSize must be above 0 for both branches. For 10 bytes, a wrapping offset of -3 becomes 7,
    // and a size of 2 then clears srcWraps; a plain offset of 15 with size 5 becomes offset 9 with
    // size 1.
    if (srcWraps) {
        srcOffset = (int)PosMod(srcOffset, srcSize);
        if ((int64_t)srcOffset + size <= srcSize) srcWraps = false;
    } else {
        srcOffset = std::clamp(srcOffset, 0, srcSize - 1);
        size = std::min(size, srcSize - srcOffset);
    }
}

// The same for the destination; false when a plain destination's offset lies past its end.
bool FitDest(int destSize, int& destOffset, int& size, bool& destWraps) {
    if (destWraps) {
        destOffset = (int)PosMod(destOffset, destSize);
        if ((int64_t)destOffset + size <= destSize) destWraps = false;
        return true;
    }
    if (destOffset < 0) destOffset = 0;
    if (destOffset >= destSize) return false;
    size = std::min(size, destSize - destOffset);
    return true;
}

// Copies size bytes piece by piece, going round a wrapping side at its end and stopping at the end of a plain
// one. Returns the destination offset after the last byte; furthest is the highest offset written up to.
int64_t WrappedCopy(uint8_t* dest, int destSize, int64_t d, bool destWraps, const uint8_t* src, int srcSize,
                    int64_t so, bool srcWraps, int64_t size, int64_t& furthest) {
    furthest = 0;
    // Going round both sides, every byte of the destination after the last destSize bytes of the copy is written
    // over again: those alone are copied, from where the source stands by then (a size is a script's number, and
    // a copy of two gigabytes between two one-byte buffers would otherwise take billions of steps). Not when the
    // two blocks overlap, where earlier pieces change what later ones read.
    const uintptr_t to = (uintptr_t)dest, from = (uintptr_t)src;
    const bool apart = to + (uintptr_t)destSize <= from || from + (uintptr_t)srcSize <= to;
    if (srcWraps && destWraps && size > destSize && apart) {
        int64_t skipped = size - destSize;
        // Both sides move on by the skipped bytes, so the result matches the full copy. With a
        // source of 3, a destination of 4 and size 10 from 0, 6 are skipped: the source stands at
        // 0, the destination at 2, and 4 bytes remain.
        so = (so + skipped) % srcSize;
        d = (d + skipped) % destSize;
        size = destSize;
    }
    for (int64_t left = size; left > 0;) {
        // The longest run that crosses neither end. Copying 6 bytes from offset 3 of a wrapping
        // 4-byte source to a roomy destination takes pieces of 1, 4 and 1.
        int64_t piece = std::min({left, (int64_t)srcSize - so, (int64_t)destSize - d});
        if (piece <= 0) break;
        // memmove, because source and destination may be parts of the same buffer.
        std::memmove(dest + d, src + so, (size_t)piece);
        left -= piece;
        so += piece;
        d += piece;
        furthest = std::max(furthest, d);
        if (so >= srcSize) {
            if (!srcWraps) break;
            so = 0;
        }
        if (d >= destSize) {
            if (!destWraps) break;
            // A wrapping copy that stops exactly at the end returns 0; furthest still holds
            // destSize.
            d = 0;
        }
    }
    return d;
}
} // namespace

// Returns the destination offset after the last byte, or -1 when nothing was copied because of bad
// input or lack of room. A negative size means srcSize. A wrapping source repeats to fill the
// size, so "abc" with size 7 gives "abcabca", while a plain one is cut short.
int Buffer_CopyMemoryToBuffer(IBuffer* buffer, const void* src, int srcSize, int srcOffset, int size, int destOffset,
                              bool grow, bool destWraps, bool srcWraps) {
    if (!buffer || !src || srcSize <= 0) return -1;
    if (size < 0) size = srcSize;
    FitSource(srcSize, srcOffset, size, srcWraps);
    if (!grow) {
        if (buffer->m_Size <= 0) return -1;
        if (!FitDest(buffer->m_Size, destOffset, size, destWraps)) return -1;
    } else {
        if (destOffset < 0) destOffset = 0;
        int64_t need = (int64_t)destOffset + size;
        if (need > std::numeric_limits<int32_t>::max()) return -1;
        // Room is made before any byte is copied, so a refused growth leaves the destination's
        // contents unchanged.
        if (buffer->m_Size < need) buffer->Resize((int)need);
        if (buffer->m_Size < need) return -1;
        destWraps = false;
    }
    int64_t furthest = 0;
    int64_t d = WrappedCopy(buffer->m_pData, buffer->m_Size, destOffset, destWraps, static_cast<const uint8_t*>(src),
                            srcSize, srcOffset, srcWraps, size, furthest);
    // Uses furthest and not d, since d can be back near the start after wrapping.
    if (furthest > buffer->m_UsedSize) buffer->m_UsedSize = (int32_t)std::min<int64_t>(furthest, buffer->m_Size);
    return (int)d;
}

// The same copy into plain memory, which cannot grow: the range is cut to destSize or goes round
// in it, and a plain offset at or past the end gives -1.
int Buffer_CopyBufferToMemory(void* dest, int destSize, const void* src, int srcSize, int srcOffset, int size,
                              int destOffset, bool destWraps, bool srcWraps) {
    if (!dest || !src || srcSize <= 0 || destSize <= 0) return -1;
    if (size < 0) size = srcSize;
    FitSource(srcSize, srcOffset, size, srcWraps);
    if (!FitDest(destSize, destOffset, size, destWraps)) return -1;
    int64_t furthest = 0;
    return (int)WrappedCopy(static_cast<uint8_t*>(dest), destSize, destOffset, destWraps,
                            static_cast<const uint8_t*>(src), srcSize, srcOffset, srcWraps, size, furthest);
}
