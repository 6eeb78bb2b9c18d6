// Vertex formats: the builder the vertex_format_* builtins drive, the registry of closed formats by id, the
// device declaration and the byte-order converter that walks vertex data component by component.
#include "Graphics_API/Graphics_VertexFormat.h"
#include "Code/Code_BuiltinHandler.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Graphics_API/Graphics_Batch.h"
#include <algorithm>
#include <memory>
#include <unordered_map>

namespace {
// Builds vertex formats one element at a time and resolves them by id for the drawing code. The
// begin builtin creates s_open, the add builtins append to it through AddNamed, and the end
// builtin gives it an id, moves it into this map and makes its declaration. The map owns closed
// formats and s_cache is a bare pointer into it, so code that removes a format must also clear the
// cache. The byte-order converter works from a format's elements and stride alone.
std::unordered_map<uint32_t, std::unique_ptr<VertexFormat>> s_formats;
VertexFormat* s_cache = nullptr;
std::unique_ptr<VertexFormat> s_open;
// Bit for the next element. Zero means either that no format is open or that all 32 bits are used,
// so AddNamed tests s_open first.
uint32_t s_nextBit = 0;
// Not reset by GR_VertexFormat_DeleteAll, so an id kept from before does not match a later format.
int32_t s_counter = 0;

const uint8_t kDeclType[7] = {0, 0, 1, 2, 3, 4, 5};
const uint8_t kDeclUsage[15] = {0, 0, 10, 3, 5, 1, 2, 4, 6, 7, 8, 9, 11, 12, 13};

int FormatSize(uint32_t id) {
    VertexFormat* f = GR_VertexFormat_Find(id);
    return f ? f->stride : 0;
}

// The pointer leads into the format's own vector, so it lasts until the declaration is cleared or
// rebuilt or the format is deleted.
const VertexDeclElement* FormatDeclaration(uint32_t id) {
    VertexFormat* f = GR_VertexFormat_Find(id);
    return f && !f->declaration.empty() ? f->declaration.data() : nullptr;
}

void AddNamed(const char* name, int type, int usage) {
    char text[128];
    if (!s_open) {
        std::snprintf(text, sizeof text, "%s(): haven't started a new format.", name);
        Error_Report(text, false);
        return;
    }
    if (s_nextBit == 0) {
        std::snprintf(text, sizeof text, "%s(): Too many elements", name);
        Error_Report(text, false);
        return;
    }
    GR_VertexFormat_AddElement(s_open.get(), type, usage, s_nextBit);
    // Shifting the 32nd bit out leaves 0, which makes the next add report too many elements.
    s_nextBit <<= 1;
}

BUILTIN(vertex_format_begin) {
    (void)args;
    if (argc != 0) {
        Error_Report("vertex_format_begin(): Illegal argument count", false);
        return;
    }
    if (s_open) {
        Error_Report("vertex_format_begin(): Can't start a new format, still creating another one.", false);
        return;
    }
    s_open = std::make_unique<VertexFormat>();
    s_nextBit = 1;
    QNValue_SetReal(&result, -1);
}
BUILTIN(vertex_format_add_position) { AddNamed("vertex_format_add_position", 2, 1); }
BUILTIN(vertex_format_add_position_3d) { AddNamed("vertex_format_add_position_3d", 3, 1); }
BUILTIN(vertex_format_add_colour) { AddNamed("vertex_format_add_colour", 5, 2); }
BUILTIN(vertex_format_add_normal) { AddNamed("vertex_format_add_normal", 3, 3); }
BUILTIN(vertex_format_add_textcoord) { AddNamed("vertex_format_add_textcoord", 2, 4); }
BUILTIN(vertex_format_add_custom) {
    int type = QNGetInt32(args, 0), usage = QNGetInt32(args, 1);
    if (type < 1 || type > 6) {
        Error_Report("vertex_format_add_custom(): illegal types", false);
        return;
    }
    if (usage < 1 || usage > 14) {
        Error_Report("vertex_format_add_custom(): illegal usage", false);
        return;
    }
    // Checked like the named elements: an element needs an open format and a free element bit.
    AddNamed("vertex_format_add_custom", type, usage);
}
BUILTIN(vertex_format_end) {
    (void)args, (void)argc;
    if (!s_open) {
        Error_Report("vertex_format_end(): Can't end format, you haven't started one yet.", false);
        return;
    }
    VertexFormat* f = s_open.get();
    // The first id is 0x1000000 and the second 0x1000001.
    f->id = s_counter++ | kVertexFormatIdBit;
    // Ownership moves but the object stays where it is, so f remains valid below; s_open becomes
    // null, which permits the next begin.
    s_formats[(uint32_t)f->id] = std::move(s_open);
    GR_VertexFormat_CreateDeclaration(f);
    s_nextBit = 0;
    QNValue_SetReal(&result, f->id);
}
BUILTIN(vertex_format_delete) {
    (void)result, (void)argc;
    // Flushed before the lookup and erase, while the format can still be found by its id.
    GraphicsFlush();
    uint32_t id = (uint32_t)(int64_t)QNGetInt32(args, 0);
    auto it = s_formats.find(id);
    if (it == s_formats.end()) return;
    // Left in place, the cache would point at freed memory that GR_VertexFormat_Find reads.
    if (s_cache == it->second.get()) s_cache = nullptr;
    GR_VertexFormat_ReleaseDeclaration(it->second.get());
    s_formats.erase(it);
}
} // namespace

// Type 3 gives 12 bytes, types 5 and 6 give 4, and an unknown type gives 0, so it takes no room in
// the stride.
int GR_VertexFormat_TypeSize(int type) { return type >= 1 && type <= 4 ? 4 * type : (type == 5 || type == 6 ? 4 : 0); }
int GR_VertexFormat_TypeComponents(int type) { return type >= 1 && type <= 4 ? type : (type == 5 || type == 6 ? 1 : 0); }

VertexFormat* GR_VertexFormat_Find(uint32_t id) {
    if (s_cache && (uint32_t)s_cache->id == id) return s_cache;
    auto it = s_formats.find(id);
    s_cache = it == s_formats.end() ? nullptr : it->second.get();
    return s_cache;
}

// Packs elements with no padding: types 3, 5 and 2 in turn land at offsets 0, 12 and 16, and the
// stride ends at 24.
void GR_VertexFormat_AddElement(VertexFormat* f, int type, int usage, uint32_t bit) {
    int offset = 0;
    for (const auto& e : f->elements) offset += GR_VertexFormat_TypeSize(e.type);
    f->elements.push_back({offset, type, usage, bit});
    f->elementMask |= bit;
    if (usage >= 0 && usage < 32) f->usageMask |= 1u << usage;
    f->stride = offset + GR_VertexFormat_TypeSize(type);
}

void GR_VertexFormat_CreateDeclaration(VertexFormat* f) {
    f->declaration.clear();
    // Counts earlier elements of the same usage, so two texture coordinates get usage indices 0
    // and 1.
    int seen[15] = {};
    for (const auto& e : f->elements) {
        int usage = e.usage >= 1 && e.usage <= 14 ? e.usage : 0;
        uint8_t type = e.type >= 1 && e.type <= 6 ? kDeclType[e.type] : 0;
        f->declaration.push_back({0, (uint16_t)e.offset, type, 0, kDeclUsage[usage], (uint8_t)seen[usage]++});
    }
    f->declaration.push_back({0xFF, 0, 17, 0, 0, 0});
}

void GR_VertexFormat_ReleaseDeclaration(VertexFormat* f) { f->declaration.clear(); }

// Also drops a format still being built, so an add or end afterwards reports that none was
// started.
void GR_VertexFormat_DeleteAll() {
    GraphicsFlush();
    s_formats.clear();
    s_cache = nullptr;
    s_open.reset();
    s_nextBit = 0;
}

void GR_VertexFormat_SwapEndian(const VertexFormat* f, uint8_t* data, int count, int start, int size, bool wrap) {
    if (!f || !data || count <= 0 || (size < 0 && wrap)) return;
    int64_t stride = f->stride, n = count, a = start;
    if (stride <= 0 || a < 0) return;
    bool ring = false;
    if (!wrap) {
        // Keeps the whole vertices that fit: start 10, stride 24 and size 100 leave 90 / 24 = 3.
        if (size >= 0 && a + stride * n > size) n = a > size ? 0 : (size - a) / stride;
    } else {
        if (size <= 0) return;
        // No more than one lap of the ring, since swapping a component twice would restore its old
        // bytes.
        if (stride * n > size) n = size / stride;
        if (a + stride * n > size) ring = true, a %= size;
    }
    for (int64_t v = 0; v < n; v++, a += stride) {
        for (const auto& e : f->elements) {
            for (int c = 0; c < GR_VertexFormat_TypeComponents(e.type); c++) {
                int64_t at = a + e.offset + 4 * c;
                uint8_t* p[4];
                // Each byte wraps on its own because a component can straddle the ring's end: in
                // 100 bytes, one at 98 uses bytes 98, 99, 0 and 1.
                for (int k = 0; k < 4; k++) p[k] = data + (ring ? (at + k) % size : at + k);
                std::swap(*p[0], *p[3]);
                std::swap(*p[1], *p[2]);
            }
        }
    }
}

bool Graphics_VertexDataNeedsConversion() { return false; }

void GR_VertexFormat_RegisterBuiltins() {
    // The batch code gets these as callbacks to turn a format id into a stride and a declaration.
    GR_Batch_SetVertexFormatSize(FormatSize);
    GR_Batch_SetVertexFormatDeclaration(FormatDeclaration);
    Code_Function_Register("vertex_format_begin", F_vertex_format_begin, 0);
    Code_Function_Register("vertex_format_add_position", F_vertex_format_add_position, 0);
    Code_Function_Register("vertex_format_add_position_3d", F_vertex_format_add_position_3d, 0);
    Code_Function_Register("vertex_format_add_colour", F_vertex_format_add_colour, 0);
    Code_Function_Register("vertex_format_add_color", F_vertex_format_add_colour, 0);
    Code_Function_Register("vertex_format_add_normal", F_vertex_format_add_normal, 0);
    Code_Function_Register("vertex_format_add_textcoord", F_vertex_format_add_textcoord, 0);
    Code_Function_Register("vertex_format_add_texcoord", F_vertex_format_add_textcoord, 0);
    Code_Function_Register("vertex_format_add_custom", F_vertex_format_add_custom, 2);
    Code_Function_Register("vertex_format_end", F_vertex_format_end, 0);
    Code_Function_Register("vertex_format_delete", F_vertex_format_delete, 1);
}
