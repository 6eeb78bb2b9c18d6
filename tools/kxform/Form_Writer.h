// Writes an IFF "FORM" game file chunk by chunk: little-endian words, offsets from the file's first byte, and one
// shared string pool (the STRG chunk) whose text offsets are patched in when the pool is written.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class FormWriter {
public:
    FormWriter();
    uint32_t Pos() const { return (uint32_t)m_out.size(); }
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32((uint32_t)v); }
    void U64(uint64_t v);
    void F32(float v);
    void Bytes(const void* p, size_t n);
    void Zeros(size_t n) { m_out.insert(m_out.end(), n, 0); }
    void Align(uint32_t a);
    // The file offset of a text of the pool (patched later); Null writes offset 0 (absent).
    void Str(const std::string& text);
    void Null() { U32(0); }
    // The index of a text in the pool (its entry in the STRG chunk), adding it when new.
    uint32_t StringIndex(const std::string& text);
    // A 32-bit placeholder patched later with Patch32.
    uint32_t Reserve32();
    void Patch32(uint32_t pos, uint32_t v);
    // A list of records reached through offsets: the count, a table of one offset per record, then the records,
    // each written by record(i) with its offset patched to where it starts.
    template <class Record> void OffsetList(size_t count, Record record) {
        U32((uint32_t)count);
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < count; ++i) slots.push_back(Reserve32());
        for (size_t i = 0; i < count; ++i) {
            Patch32(slots[i], Pos());
            record(i);
        }
    }
    uint32_t Read32(uint32_t pos) const;

    void BeginChunk(const char* tag);
    void EndChunk();
    // Writes the pool as a STRG chunk and patches every text offset. Called once, after every other chunk that
    // names a text.
    void WriteStringChunk();
    // The finished file (the FORM length is set).
    const std::vector<uint8_t>& Finish();

private:
    std::vector<uint8_t> m_out;
    uint32_t m_chunkStart = 0;
    std::map<std::string, uint32_t> m_index;
    std::vector<std::string> m_pool; // in first-use order
    std::vector<std::pair<uint32_t, uint32_t>> m_fixups; // (position, pool index)
};
