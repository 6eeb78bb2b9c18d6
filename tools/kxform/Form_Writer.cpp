/*
 * Assembles the file in one growing byte buffer. Values not known yet, such as the FORM length,
 * chunk lengths and offsets, go in as zero words and are overwritten in place later. The
 * constructor writes the header, chunks follow one at a time, then WriteStringChunk resolves the
 * text offsets, and Finish sets the total length last.
 */
#include "Form_Writer.h"
#include <cstring>
#include <stdexcept>

FormWriter::FormWriter() {
    Bytes("FORM", 4);
    U32(0);
}

void FormWriter::U16(uint16_t v) {
    U8(v & 0xFF);
    U8(v >> 8);
}
void FormWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8((v >> (8 * i)) & 0xFF);
}
void FormWriter::U64(uint64_t v) {
    U32((uint32_t)v);
    U32((uint32_t)(v >> 32));
}
void FormWriter::F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}
void FormWriter::Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    m_out.insert(m_out.end(), b, b + n);
}
void FormWriter::Align(uint32_t a) {
    while (m_out.size() % a) U8(0);
}

void FormWriter::Str(const std::string& text) {
    auto it = m_index.find(text);
    uint32_t index;
    if (it == m_index.end()) {
        index = (uint32_t)m_pool.size();
        m_index.emplace(text, index);
        m_pool.push_back(text);
    } else {
        index = it->second;
    }
    // A repeated text shares one pool entry, but each use needs its own fixup because each leaves
    // its own zero word.
    m_fixups.emplace_back(Pos(), index);
    U32(0);
}

uint32_t FormWriter::StringIndex(const std::string& text) {
    auto it = m_index.find(text);
    if (it != m_index.end()) return it->second;
    uint32_t index = (uint32_t)m_pool.size();
    m_index[text] = index;
    m_pool.push_back(text);
    return index;
}

uint32_t FormWriter::Reserve32() {
    uint32_t p = Pos();
    U32(0);
    return p;
}
// Overwrites bytes already written and never grows the buffer; at() throws when the position runs
// past the end.
void FormWriter::Patch32(uint32_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) m_out.at(pos + i) = (v >> (8 * i)) & 0xFF;
}
uint32_t FormWriter::Read32(uint32_t pos) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= (uint32_t)m_out.at(pos + i) << (8 * i);
    return v;
}

void FormWriter::BeginChunk(const char* tag) {
    if (std::strlen(tag) != 4) throw std::runtime_error(std::string("bad chunk tag ") + tag);
    Align(4);
    Bytes(tag, 4);
    m_chunkStart = Reserve32();
}
void FormWriter::EndChunk() {
    Align(4);
    // The length leaves out the tag and the length word itself: with that word at 12 and the end
    // at 40 it is 24.
    Patch32(m_chunkStart, Pos() - m_chunkStart - 4);
}

void FormWriter::WriteStringChunk() {
    BeginChunk("STRG");
    U32((uint32_t)m_pool.size());
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < m_pool.size(); ++i) slots.push_back(Reserve32());
    std::vector<uint32_t> textAt(m_pool.size());
    for (size_t i = 0; i < m_pool.size(); ++i) {
        Align(4);
        Patch32(slots[i], Pos());
        U32((uint32_t)m_pool[i].size());
        // Fixups lead to the first character, while the chunk's own table leads to the length word
        // four bytes earlier.
        textAt[i] = Pos();
        Bytes(m_pool[i].data(), m_pool[i].size());
        U8(0);
    }
    EndChunk();
    for (auto& f : m_fixups) Patch32(f.first, textAt[f.second]);
    m_fixups.clear();
}

const std::vector<uint8_t>& FormWriter::Finish() {
    if (!m_fixups.empty()) throw std::runtime_error("texts named after the string chunk was written");
    Patch32(4, Pos() - 8);
    return m_out;
}
