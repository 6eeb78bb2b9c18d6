// The byte streams of saved games: values written little-endian one after the other (no padding), and a reader
// that checks every value against the bytes it has, so that a damaged or truncated save is refused whole.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct SaveWriter {
    std::vector<uint8_t> bytes;
    void Raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void S16(int16_t v) { Raw(&v, 2); }
    void S32(int32_t v) { Raw(&v, 4); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void F32(float v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    void Flag(bool v) { S32(v ? 1 : 0); }
    // A text, then a zero byte; an absent text is written as the one-character text 0x04.
    void Str(const char* text) {
        if (!text) text = "\x04";
        Raw(text, std::strlen(text) + 1);
    }
};

struct SaveReader {
    const uint8_t* data = nullptr;
    size_t size = 0, pos = 0;
    bool ok = true;
    template <typename T> T Get() {
        T v{};
        if (!ok || size - pos < sizeof(T)) {
            ok = false;
            return v;
        }
        std::memcpy(&v, data + pos, sizeof(T));
        pos += sizeof(T);
        return v;
    }
    int16_t S16() { return Get<int16_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    uint32_t U32() { return Get<uint32_t>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    float F32() { return Get<float>(); }
    double F64() { return Get<double>(); }
    bool Flag() { return S32() > 0; }
    std::string Str() {
        if (!ok) return {};
        const void* end = pos < size ? std::memchr(data + pos, 0, size - pos) : nullptr;
        if (!end) {
            ok = false;
            return {};
        }
        size_t n = (size_t)(static_cast<const uint8_t*>(end) - (data + pos));
        std::string s(reinterpret_cast<const char*>(data + pos), n);
        pos += n + 1;
        return s;
    }
    // A text written by SaveWriter::Str, false for an absent one (the 0x04 marker).
    bool OptStr(std::string* out) {
        *out = Str();
        if (*out != "\x04") return true;
        out->clear();
        return false;
    }
    // A float that must be a finite number (infinities and NaN read as 0), held to [lo, hi].
    float F32In(float lo, float hi) {
        float f = F32();
        if (!std::isfinite(f)) return 0;
        return f < lo ? lo : f > hi ? hi : f;
    }
    // A count of records of at least `least` bytes each: refused when the bytes left cannot hold them.
    int32_t Count(size_t least) {
        int32_t n = S32();
        if (ok && (n < 0 || (least && (size_t)n > (size - pos) / least))) ok = false;
        return ok ? n : 0;
    }
    size_t Left() const { return size - pos; }
};
