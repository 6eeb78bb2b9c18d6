// Checked access to a loaded game data file. Every offset, count and length read from the file goes through these
// before it is used; nothing read from the file is ever used as an address without being checked against it.
#pragma once
#include <cstdint>
#include <cstring>

struct DataView {
    uint8_t* base = nullptr;
    uint32_t size = 0;

    // [off, off + len) lies inside the file.
    bool In(uint32_t off, uint32_t len) const { return off <= size && len <= size - off; }
    // Reads give 0 when the word does not lie inside the file.
    bool I32(uint32_t off, int32_t* v) const {
        *v = 0;
        if (!In(off, 4)) return false;
        std::memcpy(v, base + off, 4);
        return true;
    }
    bool U32(uint32_t off, uint32_t* v) const {
        *v = 0;
        if (!In(off, 4)) return false;
        std::memcpy(v, base + off, 4);
        return true;
    }
    // A text by its file offset: 0 gives null; otherwise it must be zero-terminated inside the file.
    bool Text(uint32_t off, const char** out) const {
        if (off == 0) {
            *out = nullptr;
            return true;
        }
        if (off >= size || !std::memchr(base + off, 0, size - off)) return false;
        *out = reinterpret_cast<const char*>(base + off);
        return true;
    }
    // A list head at `off` that must end by `end`: a count followed by count 32-bit words.
    bool List(uint32_t off, uint32_t end, int32_t* count) const {
        *count = 0;
        if (end > size || off > end || end - off < 4) return false;
        std::memcpy(count, base + off, 4);
        return *count >= 0 && (uint32_t)*count <= (end - off - 4) / 4;
    }
};

// Records the first reason a data file is refused; always returns false so readers can `return Runner_Damaged(...)`.
bool Runner_Damaged(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Records a load failure with the text as given (unresolved names, failed preparation); returns false.
bool Runner_LoadFailed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
