// Binary buffers: a block of bytes with a position, a kind that decides what happens at its end and an
// alignment that every typed read and write respects.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum BufferKind : int32_t {
    eBuffer_Fixed = 0,
    eBuffer_Grow = 1,
    eBuffer_Wrap = 2,
    eBuffer_Fast = 3,
    eBuffer_VBuffer = 4,
    eBuffer_Network = 5,
};

enum BufferDataType : int32_t {
    eBuffer_U8 = 1,
    eBuffer_S8 = 2,
    eBuffer_U16 = 3,
    eBuffer_S16 = 4,
    eBuffer_U32 = 5,
    eBuffer_S32 = 6,
    eBuffer_F16 = 7,
    eBuffer_F32 = 8,
    eBuffer_F64 = 9,
    eBuffer_Bool = 10,
    eBuffer_String = 11,
    eBuffer_U64 = 12,
    eBuffer_Text = 13,
};

enum BufferSeek : int32_t { eBuffer_SeekStart = 0, eBuffer_SeekRelative = 1, eBuffer_SeekEnd = 2 };

// Bytes of one value of the type; 0 for strings, texts and unknown types.
int Buffer_SizeOfType(int type);

// A value handed to a typed write: a number, a 64-bit integer or a text. The conversions follow the argument
// getters of the builtins (truncation toward zero, out-of-range numbers to INT32_MIN, texts parsed as numbers).
struct BufferArg {
    enum Kind : uint8_t { Real, Int, Text } kind = Real;
    double r = 0;
    int64_t i = 0;
    const char* s = nullptr;

    static BufferArg Number(double v) { BufferArg a; a.kind = Real; a.r = v; return a; }
    static BufferArg Integer(int64_t v) { BufferArg a; a.kind = Int; a.i = v; return a; }
    static BufferArg String(const char* v) { BufferArg a; a.kind = Text; a.s = v; return a; }

    int32_t AsInt32() const;
    uint32_t AsUInt32() const;
    int64_t AsInt64() const;
    double AsReal() const;
    float AsFloat() const;
    bool AsBool() const;
    const char* AsText() const; // null unless a text
};

// What a typed read produces: the kinds a script value of the read would have.
struct BufferOut {
    enum Kind : uint8_t { Real, Int32, Int64, String } kind = Real;
    double r = 0;
    int64_t i = 0;
    std::string s;

    void SetReal(double v) { kind = Real; r = v; s.clear(); }
    void SetInt32(int32_t v) { kind = Int32; i = v; s.clear(); }
    void SetInt64(int64_t v) { kind = Int64; i = v; s.clear(); }
    double Number() const { return kind == Real ? r : (double)i; }
};

class IBuffer {
public:
    uint8_t* m_pRaw = nullptr;
    int64_t m_RawSize = 0;
    uint8_t* m_pData = nullptr;
    int32_t m_Size = 0;
    int32_t m_Alignment = 1;
    int32_t m_Kind = eBuffer_Grow;
    int32_t m_Position = 0;
    int32_t m_UsedSize = 0;
    int32_t m_Phase = 0;
    int32_t m_InUse = 0;
    bool m_OwnsMemory = true;

    IBuffer(int size, int kind, int alignment);
    IBuffer(void* data, int size, int kind, int alignment, bool owns);
    IBuffer(); // empty grow buffer
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // 0 done, -1 unsupported type or null text, -2 no room, -4 (fast buffers) type other than u8.
    virtual int Write(int type, const BufferArg& value);
    // 0 done; -1 with out = -3 past the end, -1 with out = 0 for an unsupported type.
    virtual int Read(int type, BufferOut& out);
    virtual int Seek(int base, int offset);
    virtual void Peek(int offset, int type, BufferOut& out);
    virtual void Poke(int offset, int type, const BufferArg& value);
    virtual int Save(const char* fileName, int offset, int size);
    virtual int Load(const char* fileName, int srcOffset, int size, int destOffset);
    virtual void Base64Encode(std::string& out, int offset, int size);
    virtual int Base64Decode(const char* text, int destOffset, int size);
    virtual bool MD5(std::string& out, int offset, int size);
    virtual bool SHA1(std::string& out, int offset, int size);
    // A new size more than kMaxGrowthPerCall bytes above the present one is refused (the buffer stays as it is).
    static constexpr int64_t kMaxGrowthPerCall = 256 << 20;
    virtual void Resize(int newSize);
    virtual void CopyTo(int srcOffset, int size, IBuffer* dest, int destOffset);
    virtual void Fill(int offset, int size, int type, const BufferArg& value, int stride, bool zeroGaps);

    // Raw bytes at the position, no alignment.
    int WriteBytes(const void* data, int size, int count);
    int ReadBytes(void* data, int size, int count);

    // A null text is written as the one-byte text 0x04.
    void WriteString(const char* text);
    bool ReadString(std::string& out);
    void WriteInt32(int32_t v);
    void WriteUInt32(uint32_t v);
    void WriteInt64(int64_t v);
    void WriteUInt64(uint64_t v);
    int32_t ReadInt32();

    // A copy of a range in a new block from the memory manager (freed by the caller).
    int CopyRangeOut(uint8_t** outBlock, int* outSize, int offset, int size);
    int CopyIn(const void* data, int length, int srcOffset, int size, int destOffset);

protected:
    void AlignPosition();
    void RaiseUsed(int64_t to);
    bool GrowTo(int64_t needed); // doubles until needed bytes fit
    void InitAlignment(int alignment);
};

class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
};

class Buffer_Fast : public IBuffer {
public:
    explicit Buffer_Fast(int size, int alignment = 1) : IBuffer(size, eBuffer_Fast, alignment) {}
    int Write(int type, const BufferArg& value) override;
    int Read(int type, BufferOut& out) override;
    void Peek(int offset, int type, BufferOut& out) override;
    void Poke(int offset, int type, const BufferArg& value) override;
};

// Copies size bytes (negative: all) of src from srcOffset into buffer at destOffset; returns the destination
// offset after the copy or -1.
int Buffer_CopyMemoryToBuffer(IBuffer* buffer, const void* src, int srcSize, int srcOffset, int size, int destOffset,
                              bool grow, bool destWraps, bool srcWraps);
int Buffer_CopyBufferToMemory(void* dest, int destSize, const void* src, int srcSize, int srcOffset, int size,
                              int destOffset, bool destWraps, bool srcWraps);
