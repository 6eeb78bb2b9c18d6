// Growable little-endian memory stream with length-prefixed texts, hexadecimal text and zlib inflation.
#pragma once
#include <cstddef>
#include <cstdint>

class CStream {
public:
    bool m_NotOwner = false;
    int64_t m_Size = 0;
    int64_t m_Position = 0;
    uint8_t* m_pMemory = nullptr;

    explicit CStream(int capacity = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    void Attach(void* memory, int64_t size);
    uint8_t* GetBuffer() const { return m_pMemory; }
    int32_t GetSize() const { return (int32_t)m_Size; }
    int32_t GetPosition() const { return (int32_t)m_Position; }
    void SetPosition(int64_t p) { m_Position = p; }
    int64_t Seek(int32_t offset, int origin);

    int32_t Read(void* dst, int64_t n);
    int32_t ReadRaw(void* dst, int64_t n) { return Read(dst, n); }
    int32_t WriteRaw(const void* src, int64_t n);
    int32_t ReadInteger();
    int64_t ReadInt64();
    double ReadReal();
    // A new zero-terminated text from the memory manager (the caller frees it), or null for length 0.
    char* ReadString();
    void WriteInteger(int32_t v);
    void WriteInt64(int64_t v);
    void WriteReal(double v);
    void WriteString(const char* text);

    // Upper-case hexadecimal of bytes 0..position-1 (memory manager text, caller frees), null when empty.
    char* ToHexString() const;
    void FromHexString(const char* text);
    void LoadFromFile(const char* fileName, int64_t offset);
    int64_t CopyFrom(CStream* src, int64_t length, bool attach);
    // Inflates the zlib stream at src's position into dst; 0 on success, a negative zlib code otherwise (also
    // when the stream would unpack to more than kMaxInflatedBytes).
    static constexpr int64_t kMaxInflatedBytes = 256 << 20;
    static int32_t Inflate(CStream* src, CStream* dst);
    void Unscramble(int seed, int64_t start, int64_t length);

private:
    bool Reserve(int64_t bytes);
    void FreeMemory();
};

void CStream_Delete(CStream* s);
// Inflates a block of an int32 length followed by that many bytes of zlib data at s's position; a new stream at
// position 0, or null on failure.
CStream* ZDecompressStream(CStream* s);
