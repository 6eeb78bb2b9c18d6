// In-memory files: read whole when opened, written back through the sandbox when closed.
#include "IO/LoadSaveFOpen.h"
#include "Buffer/IBuffer.h"
#include "Support/LoadSave.h"
#include "Code/Code_Decimal.h"
#include "Platform/MemoryManager.h"
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// The copy lives in MEM_ALLOC memory because LoadSave_fclose releases it with MEM_FREE.
char* CopyText(const char* s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    auto* c = static_cast<char*>(MEM_ALLOC(n, false));
    std::memcpy(c, s, n);
    return c;
}
} // namespace

// Mode letters count wherever they stand. "r" and "a" load an existing file, while "w" starts
// empty. When the file is missing, "a" and "r+" start empty too, but plain "r" gives null. A
// returned file has a buffer, and the other functions rely on that without testing it.
LoadSaveFile* LoadSave_fopen(const char* name, const char* mode) {
    if (!name || !mode) return nullptr;
    bool text = std::strchr(mode, 't'), rd = std::strchr(mode, 'r'), wr = std::strchr(mode, 'w'),
         app = std::strchr(mode, 'a'), plus = std::strchr(mode, '+');
    bool reading = rd || app, writing = wr || app || plus;
    IBuffer* buf = nullptr;
    if (reading) {
        size_t n = 0;
        // The bundled file is tried first, so a saved one of the same name is read only when the
        // bundle gives nothing.
        uint8_t* block = LoadSave_ReadBundleFile(name, &n);
        if (!block) block = LoadSave_ReadSaveFile(name, &n);
        if (block) {
            buf = new Buffer_Standard(block, (int)n, eBuffer_Grow, 1, true);
            if (text && n > 2 && block[0] == 0xEF && block[1] == 0xBB && block[2] == 0xBF) buf->m_Position = 3;
        }
    }
    if (!buf && !writing) return nullptr;
    auto* f = new LoadSaveFile{buf, text, nullptr, false};
    if (writing) {
        if (!f->data) f->data = new Buffer_Standard();
        else if (app) f->data->m_Position = f->data->m_UsedSize;
        f->writeName = CopyText(name);
        // Marks the file for saving at close, even when no write follows.
        f->written = true;
    }
    return f;
}

LoadSaveFile* LoadSave_fopenMemory(const void* data, size_t size, bool textMode) {
    auto* buf = new Buffer_Standard();
    if (data && size) buf->WriteBytes(data, (int)size, 1);
    // Filling the buffer must not leave the file standing at its end, so reading starts from 0.
    buf->m_Position = 0;
    return new LoadSaveFile{buf, textMode, nullptr, false};
}

bool LoadSave_fclose(LoadSaveFile* f) {
    if (!f) return false;
    bool ok = true;
    // Saves from the start to the used size, wherever the position stands. This has to come before
    // the name and the buffer are freed.
    if (f->written && f->writeName) ok = f->data->Save(f->writeName, 0, f->data->m_UsedSize) == 1;
    if (!ok) LoadSave_Console("Error! unable to write file '%s'\n", f->writeName);
    MEM_FREE(f->writeName);
    delete f->data;
    delete f;
    return ok;
}

int LoadSave_ftell(LoadSaveFile* f) { return f ? f->data->m_Position : -1; }

int LoadSave_fseek(LoadSaveFile* f, int offset, int origin) {
    if (!f) return -1;
    // An unknown origin moves nothing and reports the current position.
    if (origin < 0 || origin > 2) return f->data->m_Position;
    return f->data->Seek(origin, offset);
}

int LoadSave_fread(void* data, int size, int count, LoadSaveFile* f) {
    return f ? f->data->ReadBytes(data, size, count) : 0;
}

int LoadSave_fwrite(const void* data, int size, int count, LoadSaveFile* f) {
    return f ? f->data->WriteBytes(data, size, count) : 0;
}

int LoadSave_fsize(LoadSaveFile* f) { return f ? f->data->m_Size : 0; }

bool LoadSave_feof(LoadSaveFile* f) { return !f || f->data->m_Position >= f->data->m_Size; }

bool LoadSave_feoln(LoadSaveFile* f) {
    // The end counts as a line end, and testing it first keeps the lookup below from reading
    // behind the data.
    if (LoadSave_feof(f)) return true;
    uint8_t c = f->data->m_pData[f->data->m_Position];
    return c == '\r' || c == '\n';
}

int LoadSave_fgetc(LoadSaveFile* f) {
    if (!f) return 0xFF;
    IBuffer* b = f->data;
    int c = (b->m_Position >= 0 && b->m_Position < b->m_Size) ? b->m_pData[b->m_Position] : 0xFF;
    // The position moves on even when no byte was there, but stops at the largest int instead of
    // overflowing. As 0xFF can also be a real byte, only LoadSave_feof tells the end.
    if (b->m_Position < 0x7FFFFFFF) ++b->m_Position;
    return c;
}

// Returns the bytes passed, blanks included. With "  12.5m" at position 0, two blanks and four
// characters are taken, so out is 12.5, the position becomes 6 and 6 is returned.
int LoadSave_freadreal(LoadSaveFile* f, double* out) {
    *out = 0;
    if (!f) return 0;
    IBuffer* b = f->data;
    int start = b->m_Position, p = start;
    while (p < b->m_Size && std::isspace(b->m_pData[p])) ++p;
    // Only a decimal number is read: "0x1A" gives 0 and leaves "x1A", "inf" and "nan" give 0 and stay unread.
    const char* at = reinterpret_cast<const char*>(b->m_pData + p);
    size_t used = Code_DecimalPrefixLength(at, (size_t)(b->m_Size - p));
    *out = Code_DecimalValue(at, used);
    b->m_Position = p + (int)used;
    return b->m_Position - start;
}

int LoadSave_fputs(LoadSaveFile* f, const char* text) {
    if (!f || !text) return 0;
    std::string out;
    out.reserve(std::strlen(text) + 8);
    for (const char* s = text; *s; ++s) {
        // A lone LF becomes CR LF and an existing pair stays as it is: "a\nb\r\n" grows from 5 to
        // 6 bytes. Testing for the first character keeps s[-1] inside the text.
        if (*s == '\n' && (s == text || s[-1] != '\r')) out += '\r';
        out += *s;
    }
    return f->data->WriteBytes(out.data(), (int)out.size(), 1);
}
