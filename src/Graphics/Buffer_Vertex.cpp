// Vertex buffers: the table of buffers, the checked and fast vertex writers, submitting (the vertices are turned
// into the device's fixed layout on their way into the batch, or go in their own format when a shader is current),
// freezing into a device buffer, and buffers made from byte buffers.
#include "Graphics/Buffer_Vertex.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_BuiltinHandler.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/Graphics_VertexFormat.h"
#include "Platform/MemoryManager.h"
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Keeps vertex buffers in a table whose index is the id scripts hold, and takes each one from
// writing to drawing. vertex_begin ties a buffer to a format and rewinds it, the writers fill its
// data block, and vertex_end turns the building format into the content format that submitting
// needs. Submitting copies the vertices into the batch, converted or raw depending on the current
// shader, while a frozen buffer has given up its data block and draws from device buffers. Checked
// and fast writers share the same Writer descriptions, and UseCheckedWriters chooses which of them
// scripts reach.
std::vector<VertexBufferRecord*> s_table;
// The largest data block a buffer may have (256 MB): larger sizes, asked for or reached by growing, are refused.
constexpr uint64_t kMaxBytes = 1u << 28;

// Turns an id into its record; an id out of range and an emptied slot both give null, so callers
// need only one test.
VertexBufferRecord* Live(int id) {
    return id >= 0 && id < (int)s_table.size() ? s_table[(size_t)id] : nullptr;
}

// ---- the device layout ----

// Where the fixed-function parts of a vertex lie in a format; -1 where the format has none.
struct Layout {
    // Offsets are in bytes from the start of a vertex. positionDims is 2 or 3, the number of
    // floats to copy for the position.
    int position = -1, positionDims = 0, normal = -1, colour = -1, texcoord = -1;
    int stride = 0;
    // Tells GR_VertexBuffer_Freeze that converting loses something, so a second copy in the
    // buffer's own format is worth keeping.
    bool dropsElements = false; // elements the device layout has no place for
    bool withNormal() const { return normal >= 0; }
    // The batch key of the device layout the vertices become: 36 (position, normal, colour, uv) or 24.
    int key() const { return withNormal() ? 36 : 24; }
};

// The first element that fits a part takes it, and every other one sets dropsElements. A format
// with a position, a colour and two texture coordinates keeps the first coordinate, drops the
// second and, having no normal, gets key 24.
Layout LayoutOf(const VertexFormat* f) {
    Layout l;
    l.stride = f->stride;
    for (const VertexFormatElement& e : f->elements) {
        if (e.usage == 1 && l.position < 0 && (e.type == 2 || e.type == 3)) {
            l.position = e.offset;
            // For float elements the type number equals the number of floats, so it can serve
            // directly as the dimension count.
            l.positionDims = e.type;
        } else if (e.usage == 3 && l.normal < 0 && e.type == 3) l.normal = e.offset;
        else if (e.usage == 2 && l.colour < 0 && (e.type == 5 || e.type == 6)) l.colour = e.offset;
        else if (e.usage == 4 && l.texcoord < 0 && e.type >= 2 && e.type <= 4) l.texcoord = e.offset;
        else l.dropsElements = true;
    }
    return l;
}

// Writes `count` vertices of the format, from `src`, in the device layout at `dst`.
void Convert(const Layout& l, const uint8_t* src, int count, uint8_t* dst) {
    // A part is either present in every vertex or in none, so these defaults are set once and
    // cannot pick up a value from an earlier vertex of another shape.
    float pos[3], nrm[3] = {0, 0, 0}, uv[2] = {0, 0};
    uint32_t colour = 0xFFFFFFFF;
    for (int i = 0; i < count; i++, src += l.stride) {
        // Clearing the position leaves z at 0 when the format supplies only x and y.
        pos[0] = pos[1] = pos[2] = 0;
        // Copied bytewise, because an element's offset in the data need not be aligned for a
        // float.
        if (l.position >= 0) std::memcpy(pos, src + l.position, (size_t)l.positionDims * 4);
        if (l.colour >= 0) std::memcpy(&colour, src + l.colour, 4);
        if (l.texcoord >= 0) std::memcpy(uv, src + l.texcoord, 8);
        if (l.withNormal()) {
            std::memcpy(nrm, src + l.normal, 12);
            VertexPosNormalColourTex v{pos[0], pos[1], pos[2], nrm[0], nrm[1], nrm[2], colour, uv[0], uv[1]};
            std::memcpy(dst, &v, sizeof v);
            dst += sizeof v;
        } else {
            VertexPosColourTex v{pos[0], pos[1], pos[2], colour, uv[0], uv[1]};
            std::memcpy(dst, &v, sizeof v);
            dst += sizeof v;
        }
    }
}

// A value is tried first as a texture handle and then as a texture page entry, whose own texture
// is used. Both -1 and a value that is neither give null, which means drawing without a texture.
TextureObject* TextureOf(int64_t texture) {
    if (texture == -1) return nullptr;
    if (GR_Texture_IsValid(texture)) return GR_Texture_GetObject(texture);
    TexturePageEntry* e = GR_TPE_FromHandle(texture);
    return e ? GR_Texture_GetObject(e->texture) : nullptr;
}

// Vertices per primitive for the kinds that can be cut between primitives; 0 marks the kinds whose
// vertices depend on earlier ones, and GR_VertexBuffer_Submit does not split those.
int PerPrimitive(int kind) { return kind == 1 ? 1 : kind == 2 ? 2 : kind == 4 ? 3 : 0; }

// ---- writing ----

void Grow(VertexBufferRecord* vb, int stride) {
    if ((int64_t)vb->capacity >= (int64_t)vb->writeOffset + stride) return;
    uint64_t grown = (uint64_t)vb->capacity + vb->capacity / 2 + (uint32_t)stride;
    // Near the limit the size is cut to kMaxBytes; a block already that large makes the next test
    // return without reallocating.
    if (grown > kMaxBytes) grown = std::max<uint64_t>(kMaxBytes, vb->capacity);
    if (grown <= vb->capacity) return;
    // The result goes into a local first, so the old block is not lost if the reallocation fails.
    auto* data = (uint8_t*)MEM_REALLOC(vb->data, (size_t)grown);
    if (!data) return;
    // Only the added tail is cleared; the vertices already written lie before it.
    std::memset(data + vb->capacity, 0, (size_t)(grown - vb->capacity));
    vb->data = data;
    vb->capacity = (uint32_t)grown;
}

// The values one writer stores.
struct Values {
    float f[4];
    uint32_t word;
    uint8_t bytes[4];
};
enum Store { kFloats, kWord, kBytes };

// Describes one writer builtin: its argument count including the buffer id, the element it may
// fill, and how its values are stored. floats counts only for kFloats.
struct Writer {
    const char* name;
    int argc;
    int usage; // -1: any element of the type
    int type;
    Store store;
    int floats;
};
const Writer kPosition{"vertex_position", 3, 1, 2, kFloats, 2};
const Writer kPosition3D{"vertex_position_3d", 4, 1, 3, kFloats, 3};
const Writer kColour{"vertex_colour", 3, 2, 5, kWord, 0};
const Writer kArgb{"vertex_argb", 2, 2, 5, kWord, 0};
const Writer kTexcoord{"vertex_texcoord", 3, 4, 2, kFloats, 2};
const Writer kNormal{"vertex_normal", 4, 3, 3, kFloats, 3};
// A usage of -1 lets the numbered writers fill any element of their type, so vertex_float2 can
// also supply a two-float texture coordinate.
const Writer kFloat1{"vertex_float1", 2, -1, 1, kFloats, 1};
const Writer kFloat2{"vertex_float2", 3, -1, 2, kFloats, 2};
const Writer kFloat3{"vertex_float3", 4, -1, 3, kFloats, 3};
const Writer kFloat4{"vertex_float4", 5, -1, 4, kFloats, 4};
const Writer kUbyte4{"vertex_ubyte4", 5, -1, 6, kBytes, 0};

// Argument 0 is the buffer id, so values start at argument 1.
Values Read(const Writer& w, QNValue* args) {
    Values v{};
    if (w.store == kFloats)
        for (int i = 0; i < w.floats; i++) v.f[i] = QNGetFloat(args, 1 + i);
    else if (&w == &kColour) v.word = GR_Colour_WithAlpha((int)QNGetUint32(args, 1), QNGetFloat(args, 2));
    else if (w.store == kWord) v.word = QNGetUint32(args, 1);
    else
        for (int i = 0; i < 4; i++) v.bytes[i] = (uint8_t)QNGetUint32(args, 1 + i);
    return v;
}

void Put(const Writer& w, const Values& v, uint8_t* at) {
    if (w.store == kFloats) std::memcpy(at, v.f, (size_t)w.floats * 4);
    else if (w.store == kWord) std::memcpy(at, &v.word, 4);
    else std::memcpy(at, v.bytes, 4);
}
// Must match the number of bytes Put copies, since FastWrite uses it both for its bounds test and
// to advance.
int Size(const Writer& w) { return w.store == kFloats ? w.floats * 4 : 4; }

void Fatal(const char* text) { Error_Report(text, true); }

// Places a value in the first unwritten element that matches, so elements may come in any order
// within a vertex and repeated ones fill in the order the format lists them. writtenBits records
// what is filled; when it equals the format's elementMask the vertex is counted and the offset
// moves on by a stride.
void CheckedWrite(const Writer& w, QNValue& r, int argc, QNValue* args) {
    QNValue_SetReal(&r, 0);
    if (argc != w.argc) return Fatal("VERTEX BUILDER: Illegal argument count");
    VertexBufferRecord* vb = Live(QNGetInt32(args, 0));
    if (!vb || vb->frozen) return Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
    if (vb->buildingFormat == -1) return Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    VertexFormat* f = GR_VertexFormat_Find((uint32_t)vb->buildingFormat);
    // Space is ensured once, at the first element of a vertex; the later elements fall within the
    // same stride.
    if (vb->writtenBits == 0 && f) Grow(vb, f->stride);
    if (!f) return Fatal("VERTEX BUILDER: vertex format invalid\n\n");
    const VertexFormatElement* target = nullptr;
    // Separates the two failures: the format has no such element, or it has one that this vertex
    // already filled.
    bool matched = false;
    for (const VertexFormatElement& e : f->elements) {
        if (e.type != w.type || (w.usage >= 0 && e.usage != w.usage)) continue;
        matched = true;
        if (!(vb->writtenBits & e.bit)) {
            target = &e;
            break;
        }
    }
    if (!target)
        return Fatal(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                             : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    // The buffer did not grow (no memory): nothing is written past its end.
    if ((int64_t)vb->writeOffset + f->stride > (int64_t)vb->capacity) return;
    Values v = Read(w, args);
    vb->writtenBits |= target->bit;
    // writeOffset stays at the start of the vertex until it is complete, so an element's place is
    // that start plus its own offset.
    Put(w, v, vb->data + vb->writeOffset + target->offset);
    if (vb->writtenBits == f->elementMask) {
        vb->writtenBits = 0;
        vb->vertexCount++;
        vb->writeOffset += f->stride;
    }
}

// Release mode: values are appended in call order. The buffer must be one being written; anything else is ignored
// (the only checks kept: a wrong id, or a format deleted since vertex_begin, never writes outside a buffer). The
// format is found by its id through the registry's one-entry cache: a script may delete it while still writing.
void FastWrite(const Writer& w, QNValue* args) {
    VertexBufferRecord* vb = Live(QNGetInt32(args, 0));
    if (!vb || vb->buildingFormat == -1 || vb->frozen) return;
    const VertexFormat* f = GR_VertexFormat_Find((uint32_t)vb->buildingFormat);
    if (!f) return;
    int stride = f->stride;
    // Asks for a whole stride although one value is written, so growth happens in vertex-sized
    // steps.
    Grow(vb, stride);
    int size = Size(w);
    if ((int64_t)vb->writeOffset + size > (int64_t)vb->capacity) return;
    Put(w, Read(w, args), vb->data + vb->writeOffset);
    vb->writeOffset += size;
    // Counts calls instead of matching elements: in a format of three elements, each third call
    // completes a vertex. The values must therefore come in the format's order, with one writer of
    // the right size for each element.
    if (++vb->elementCounter >= vb->elementsPerVertex) {
        vb->elementCounter = 0;
        vb->vertexCount++;
    }
}

// Makes two builtins from one description, the checked F_name and the F_name_fast that kSwaps can
// put in its place.
#define WRITERS(name, desc)                                                                                         \
    void F_##name(QNValue& r, CInstance*, CInstance*, int argc, QNValue* args) { CheckedWrite(desc, r, argc, args); } \
    void F_##name##_fast(QNValue&, CInstance*, CInstance*, int, QNValue* args) { FastWrite(desc, args); }
WRITERS(vertex_position, kPosition)
WRITERS(vertex_position_3d, kPosition3D)
WRITERS(vertex_colour, kColour)
WRITERS(vertex_argb, kArgb)
WRITERS(vertex_texcoord, kTexcoord)
WRITERS(vertex_normal, kNormal)
WRITERS(vertex_float1, kFloat1)
WRITERS(vertex_float2, kFloat2)
WRITERS(vertex_float3, kFloat3)
WRITERS(vertex_float4, kFloat4)
WRITERS(vertex_ubyte4, kUbyte4)

// ---- the other builtins ----

BUILTIN(vertex_create_buffer) {
    (void)args;
    if (argc != 0) {
        Fatal("vertex_create_buffer: Illegal argument count");
        return QNValue_SetReal(&result, -1);
    }
    QNValue_SetReal(&result, GR_VertexBuffer_Create(32768));
}
BUILTIN(vertex_create_buffer_ext) {
    QNValue_SetReal(&result, -1);
    if (!QNHaveArgs(argc, 1, "vertex_create_buffer_ext")) return;
    // Small requests are raised to 256 bytes; a buffer grows from there as it is written.
    uint32_t size = std::max<uint32_t>(QNGetUint32(args, 0), 256);
    int id = GR_VertexBuffer_Create(size);
    if (id < 0) Fatal("vertex_create_buffer_ext: could not create vertex buffer");
    QNValue_SetReal(&result, id);
}
BUILTIN(vertex_delete_buffer) {
    QNValue_SetReal(&result, -1);
    if (argc != 1) return Fatal("vertex_delete_buffer: Illegal argument count");
    uint32_t id = QNGetUint32(args, 0);
    // The id is read unsigned, so the upper half of the range is refused before the cast could
    // turn it negative.
    if (id > 0x7FFFFFFFu || !Live((int)id)) return Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
    GR_VertexBuffer_Delete((int)id);
}
BUILTIN(vertex_begin) {
    if (argc < 2) return Fatal("VERTEX BUILDER: Illegal argument count");
    int id = QNGetInt32(args, 0);
    VertexBufferRecord* vb = Live(id);
    if (!vb || vb->frozen) return VM_Error("Illegal vertex buffer specified");
    if (!GR_VertexFormat_Find(QNGetUint32(args, 1))) return VM_Error("Illegal vertex format specified");
    // Both ids were checked above, so the begin call's own false result needs no handling here.
    GR_VertexBuffer_Begin(id, (int)QNGetUint32(args, 1));
}
BUILTIN(vertex_end) {
    if (argc < 1) return Fatal("VERTEX BUILDER: Illegal argument count");
    VertexBufferRecord* vb = Live(QNGetInt32(args, 0));
    if (!vb || vb->frozen) return VM_Error("Illegal vertex buffer specified.");
    // A vertex with only some of its elements written stops the end, and the buffer stays open for
    // the rest. This bites only for the checked writers, as the fast ones do not touch
    // writtenBits.
    if (vb->writtenBits != 0) return VM_Error("Must finish writing vertex before end.");
    // Must come before buildingFormat is reset: contentFormat is what submitting and freezing look
    // up, and -1 in buildingFormat marks the buffer as no longer open.
    vb->contentFormat = vb->buildingFormat;
    vb->writtenBits = 0;
    vb->buildingFormat = -1;
    vb->building = nullptr;
}
BUILTIN(vertex_submit) {
    QNValue_SetReal(&result, -1);
    if (argc != 3) return Fatal("vertex_submit: Illegal argument count");
    VertexBufferRecord* vb = Live(QNGetInt32(args, 0));
    if (!vb) return Fatal("vertex_submit: Illegal vertex buffer specified.");
    if (vb->contentFormat == -1) return Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
    int kind = QNGetInt32(args, 1);
    if (kind < 1 || kind > (vb->frozen ? 5 : 6)) return Fatal("vertex_submit: Primitive type error.");
    GR_VertexBuffer_Submit(vb, kind, QNGetPtrOrInt(args, 2));
}
BUILTIN(vertex_submit_fast) {
    QNValue_SetReal(&result, -1);
    VertexBufferRecord* vb = argc >= 3 ? Live(QNGetInt32(args, 0)) : nullptr;
    // The primitive kind is passed on unchecked, because GR_VertexBuffer_Submit tests its range
    // itself.
    if (vb && vb->contentFormat != -1) GR_VertexBuffer_Submit(vb, QNGetInt32(args, 1), QNGetPtrOrInt(args, 2));
}
BUILTIN(vertex_freeze) {
    QNValue_SetReal(&result, -1);
    if (argc != 1) return Fatal("vertex_freeze: Illegal argument count");
    VertexBufferRecord* vb = Live(QNGetInt32(args, 0));
    if (!vb || vb->frozen) return Fatal("vertex_freeze: Illegal vertex buffer specified.");
    // Freezing releases the data block the writers use, so an open buffer must be ended first.
    if (vb->buildingFormat != -1) return Fatal("vertex_freeze: must end the vertex builder first");
    GR_VertexBuffer_Freeze(vb);
}
BUILTIN(vertex_freeze_fast) {
    QNValue_SetReal(&result, -1);
    VertexBufferRecord* vb = argc >= 1 ? Live(QNGetInt32(args, 0)) : nullptr;
    if (vb && !vb->frozen && vb->buildingFormat == -1) GR_VertexBuffer_Freeze(vb);
}
BUILTIN(vertex_get_number) {
    QNValue_SetReal(&result, 0);
    if (argc != 1) return Fatal("vertex_get_number: Illegal argument count");
    VertexBufferRecord* vb = Live(QNGetInt32(args, 0));
    if (!vb) return Fatal("vertex_get_number: specified vertex buffer doesn't exists");
    QNValue_SetReal(&result, vb->vertexCount);
}
BUILTIN(vertex_get_buffer_size) {
    QNValue_SetReal(&result, -1);
    if (!QNHaveArgs(argc, 1, "vertex_get_buffer_size")) return;
    VertexBufferRecord* vb = Live(QNGetInt32(args, 0));
    if (!vb) return VM_Error("Vertex Buffer index is out of range");
    // Reports the allocated bytes, not the bytes written, so a new default buffer gives 32768
    // before any vertex.
    QNValue_SetReal(&result, vb->capacity);
}

// A new vertex buffer holding `count` vertices of the format copied from the byte buffer at `offset`.
void FromBuffer(QNValue& result, int argc, QNValue* args, bool ext) {
    QNValue_SetReal(&result, -1);
    const char* name = ext ? "vertex_create_buffer_from_buffer_ext" : "vertex_create_buffer_from_buffer";
    char text[160];
    auto fail = [&](const char* what) {
        std::snprintf(text, sizeof text, "%s: %s", name, what);
        Fatal(text);
    };
    if (argc != (ext ? 4 : 2)) return fail("Illegal argument count");
    IBuffer* b = BufferTable_Get(QNGetInt32(args, 0));
    if (!b) return fail("specified buffer doesn't exists");
    uint32_t formatId = QNGetUint32(args, 1);
    VertexFormat* f = GR_VertexFormat_Find(formatId);
    if (!f) return fail("specified vertex format doesn't exist");
    int size = std::max(b->m_Size, 0);
    int64_t bytes, count;
    if (!ext) {
        // Bounds the used size by the real size. With 100 used bytes and a stride of 24, count is
        // 4, and the last 4 bytes are copied but belong to no vertex.
        bytes = std::clamp(b->m_UsedSize, 0, size);
        count = f->stride > 0 ? bytes / f->stride : 0;
    } else {
        // A negative count is taken as 0, and the 64-bit product cannot wrap before the limit is
        // tested below.
        int64_t want = QNGetInt32(args, 3);
        count = want > 0 ? want : 0;
        bytes = count * f->stride;
    }
    if (bytes > (int64_t)kMaxBytes) return fail("could not create vertex buffer");
    // The plain form gets at least 256 bytes and the ext form at least 1, so a capacity of 0 is
    // never asked for.
    int id = GR_VertexBuffer_Create((uint32_t)std::max<int64_t>(ext ? bytes : std::max<int64_t>(bytes, 256), 1));
    VertexBufferRecord* vb = Live(id);
    if (!vb) return fail("could not create vertex buffer");
    if (!ext) {
        if (bytes > 0 && b->m_pData) std::memcpy(vb->data, b->m_pData, (size_t)bytes);
    } else if (size > 0 && b->m_pData) {
        // A wrapping buffer is read as a ring; any other stops at its end (the rest stays zero).
        int64_t offset = QNGetInt32(args, 2);
        if (b->m_Kind == eBuffer_Wrap) {
            // Brings the offset into 0 to size - 1; with a size of 16, an offset of -4 becomes 12.
            offset %= size;
            if (offset < 0) offset += size;
            // Copies up to the end of the source, then restarts at 0 until enough is read: 24
            // bytes from offset 12 of a 16-byte buffer go as 4, 16 and 4.
            for (int64_t done = 0; done < bytes;) {
                int64_t n = std::min<int64_t>(bytes - done, size - offset);
                std::memcpy(vb->data + done, b->m_pData + offset, (size_t)n);
                done += n;
                offset = 0;
            }
        } else {
            // An offset past the end is moved to the last byte, so the length below is at least 1
            // before the request limits it.
            offset = std::clamp<int64_t>(offset, 0, size - 1);
            int64_t n = std::min<int64_t>(bytes, size - offset);
            std::memcpy(vb->data, b->m_pData + offset, (size_t)n);
        }
    }
    // The swap is done on the copy, so the byte buffer keeps its own order.
    if (Graphics_VertexDataNeedsConversion()) GR_VertexFormat_SwapEndian(f, vb->data, (int)count, 0, (int)bytes, false);
    // Stands in for what vertex_begin, the writers and vertex_end would have set, and is done only
    // once the data is in place.
    vb->contentFormat = (int32_t)formatId;
    vb->writeOffset = (int32_t)bytes;
    vb->vertexCount = (int32_t)count;
    QNValue_SetReal(&result, id);
}
BUILTIN(vertex_create_buffer_from_buffer) { FromBuffer(result, argc, args, false); }
BUILTIN(vertex_create_buffer_from_buffer_ext) { FromBuffer(result, argc, args, true); }

struct Swap {
    const char* name;
    TRoutine checked, fast;
};
// The pairs that UseCheckedWriters exchanges, found by script name. Both spellings of colour need
// an entry, because each is registered separately.
const Swap kSwaps[] = {
    {"vertex_position", F_vertex_position, F_vertex_position_fast},
    {"vertex_position_3d", F_vertex_position_3d, F_vertex_position_3d_fast},
    {"vertex_colour", F_vertex_colour, F_vertex_colour_fast},
    {"vertex_color", F_vertex_colour, F_vertex_colour_fast},
    {"vertex_argb", F_vertex_argb, F_vertex_argb_fast},
    {"vertex_texcoord", F_vertex_texcoord, F_vertex_texcoord_fast},
    {"vertex_normal", F_vertex_normal, F_vertex_normal_fast},
    {"vertex_float1", F_vertex_float1, F_vertex_float1_fast},
    {"vertex_float2", F_vertex_float2, F_vertex_float2_fast},
    {"vertex_float3", F_vertex_float3, F_vertex_float3_fast},
    {"vertex_float4", F_vertex_float4, F_vertex_float4_fast},
    {"vertex_ubyte4", F_vertex_ubyte4, F_vertex_ubyte4_fast},
    {"vertex_submit", F_vertex_submit, F_vertex_submit_fast},
    {"vertex_freeze", F_vertex_freeze, F_vertex_freeze_fast},
};

} // namespace

// Returns the id of a new zeroed buffer, or -1 when the size is over the limit or memory runs out.
// Ids of deleted buffers are given out again, so an old id may later name another buffer.
int GR_VertexBuffer_Create(uint32_t capacity) {
    if (capacity > kMaxBytes) return -1;
    // At least one byte is allocated, so a capacity of 0 still gets a real block.
    auto* data = (uint8_t*)MEM_ALLOC(std::max<size_t>(capacity, 1), true);
    if (!data) return -1;
    std::memset(data, 0, std::max<size_t>(capacity, 1));
    auto* vb = new VertexBufferRecord;
    vb->data = data;
    vb->capacity = capacity;
    for (size_t i = 0; i < s_table.size(); i++)
        if (!s_table[i]) {
            s_table[i] = vb;
            return (int)i;
        }
    size_t first = s_table.size();
    // The table starts at 32 slots and doubles when full, so the 33rd live buffer gets id 32 in a
    // table of 64.
    s_table.resize(first == 0 ? 32 : first * 2, nullptr);
    s_table[first] = vb;
    return (int)first;
}

VertexBufferRecord* GR_VertexBuffer_Get(int id) { return Live(id); }

// Rewinds the buffer for new vertices but keeps its block and capacity, so refilling it need not
// allocate again. Frozen buffers are refused, as they have no block to write to.
bool GR_VertexBuffer_Begin(int id, int format) {
    VertexBufferRecord* vb = Live(id);
    VertexFormat* f = GR_VertexFormat_Find((uint32_t)format);
    if (!vb || vb->frozen || !f) return false;
    vb->writeOffset = vb->elementCounter = 0;
    vb->writtenBits = 0;
    vb->vertexCount = 0;
    vb->buildingFormat = format;
    vb->building = f;
    // Used only by the fast writers, to tell when a vertex is complete.
    vb->elementsPerVertex = (int32_t)f->elements.size();
    return true;
}

// Moves the vertices into device buffers and then frees the data block. If the format is gone or
// the main device buffer cannot be made, it returns with the buffer unfrozen and its data intact.
void GR_VertexBuffer_Freeze(VertexBufferRecord* vb) {
    VertexFormat* f = GR_VertexFormat_Find((uint32_t)vb->contentFormat);
    if (!f || f->stride <= 0 || !vb->data) return;
    Layout l = LayoutOf(f);
    // Only whole vertices that lie inside the data are kept.
    int count = (int)std::min<int64_t>(vb->vertexCount, std::min<int64_t>(vb->writeOffset, vb->capacity) / f->stride);
    auto* device = new PooledVertexBuffer;
    device->Clear();
    // The layout key picks the device format, and at least one vertex is requested so that an
    // empty buffer can be frozen too.
    if (!device->Create(l.key() == 36 ? 0x152u : 0x142u, std::max(count, 1), 0)) {
        device->ReleaseBuffer();
        delete device;
        return;
    }
    std::vector<uint8_t> converted((size_t)std::max(count, 1) * l.key());
    Convert(l, vb->data, count, converted.data());
    device->Upload(converted.data(), (int)converted.size());
    device->used = count;
    // A raw copy is made only when converting lost elements a shader might read. Failing to make
    // it is not fatal: submitting then falls back to the converted buffer.
    if (l.dropsElements) {
        auto* raw = new PooledVertexBuffer;
        raw->Clear();
        if (raw->Create((uint32_t)vb->contentFormat, std::max(count, 1), 0)) {
            raw->Upload(vb->data, count * f->stride);
            raw->used = count;
            vb->deviceRaw = raw;
        } else {
            raw->ReleaseBuffer();
            delete raw;
        }
    }
    // Freed only after both uploads have read from it.
    MEM_FREE(vb->data);
    vb->data = nullptr;
    vb->vertexCount = count;
    vb->device = device;
    vb->frozen = 1;
}

void GR_VertexBuffer_Delete(int id) {
    VertexBufferRecord* vb = Live(id);
    if (!vb) return;
    if (vb->data) MEM_FREE(vb->data);
    // Either pointer may be null: unfrozen buffers have no device buffers, and many frozen ones
    // have no raw copy.
    for (PooledVertexBuffer* d : {vb->device, vb->deviceRaw}) {
        if (!d) continue;
        d->ReleaseBuffer();
        delete d;
    }
    delete vb;
    // The slot is emptied but kept, so other ids do not move and GR_VertexBuffer_Create can reuse
    // this one.
    s_table[(size_t)id] = nullptr;
}

void GR_VertexBuffer_DeleteAll() {
    // Deleting leaves the table's size alone, so the loop bound holds; clearing afterwards makes
    // ids start from 0 again.
    for (size_t i = 0; i < s_table.size(); i++) GR_VertexBuffer_Delete((int)i);
    s_table.clear();
    s_table.shrink_to_fit();
}

void GR_VertexBuffer_Submit(VertexBufferRecord* vb, int kind, int64_t texture) {
    // Tested here as well as in vertex_submit, since the fast builtin passes the kind straight
    // through.
    if (kind < 1 || kind > 6) return;
    TextureObject* t = TextureOf(texture);
    // With a shader current the vertices go in their own format, every element for its programs to read by
    // usage and index; the fixed stages read only the device layout, so without one they are converted to it.
    Shader* shader = GR_Shader_Current();
    const bool raw = shader && shader->native;
    if (vb->frozen) {
        // The raw copy is used only with a native shader and only if freezing made one; otherwise
        // the converted buffer is drawn.
        PooledVertexBuffer* d = raw && vb->deviceRaw ? vb->deviceRaw : vb->device;
        if (d) GR_Batch_DrawBuffer(kind, vb->vertexCount, t, d);
        return;
    }
    VertexFormat* f = GR_VertexFormat_Find((uint32_t)vb->contentFormat);
    if (!f) return Fatal("vertex_submit: vertex format invalid");
    if (f->stride <= 0 || !vb->data) return;
    Layout l = LayoutOf(f);
    // Never more vertices than the data holds.
    int64_t count = std::min<int64_t>(vb->vertexCount, std::min<int64_t>(vb->writeOffset, vb->capacity) / f->stride);
    if (count <= 0) return;
    const uint8_t* src = vb->data;
    int64_t maxBytes = GR_Batch_GetMaxBytes(), maxVerts = GR_Batch_GetMaxVertices();
    // The key tells the batch which layout it receives: the format id for raw vertices, or 36 or
    // 24 for converted ones. outStride is the matching size of a vertex in the batch.
    const int key = raw ? vb->contentFormat : l.key(), outStride = raw ? f->stride : l.key();
    auto copy = [&](const uint8_t* from, int n, void* dst) {
        // When the batch gives no memory the vertices are skipped.
        if (!dst) return;
        if (raw) std::memcpy(dst, from, (size_t)n * (size_t)f->stride);
        else Convert(l, from, n, (uint8_t*)dst);
    };
    if (count * f->stride < maxBytes && count < maxVerts) {
        copy(src, (int)count, GR_Batch_AllocVertices(kind, t, key, (int)count));
        return;
    }
    // A large list goes in pieces of whole primitives; strips and fans this large are not drawn.
    int per = PerPrimitive(kind);
    if (per == 0) return;
    // Rounds the limit down to whole primitives. For triangles with a stride of 20, an output
    // stride of 24 and a byte limit of 2400, the limits are 120 and 100 vertices, so a piece holds
    // 99, and 250 vertices go as 99, 99 and 52.
    int64_t piece = per * (std::min<int64_t>(std::min<int64_t>(maxBytes / f->stride, maxBytes / outStride), maxVerts) / per);
    while (count > 0) {
        int n = (int)std::min(count, piece);
        copy(src, n, GR_Batch_AllocVertices(kind, t, key, n));
        src += (size_t)n * f->stride;
        count -= n;
    }
}

// Replaces functions by name, so GR_VertexBuffer_RegisterBuiltins should have run first; it
// registers the checked versions.
void GR_VertexBuffer_UseCheckedWriters(bool checked) {
    for (const Swap& s : kSwaps) Code_Function_Replace(s.name, checked ? s.checked : s.fast);
}

// Reports a buffer's contents without copying, so the data pointer is good only until the buffer
// grows, is frozen or is deleted. A frozen buffer gives null data along with its count. With an
// unknown id the outputs are left untouched; with a deleted format the stride is 0 and the count
// is the stored one.
bool GR_VertexBuffer_Describe(int id, const uint8_t** data, int* count, bool* frozen, int* stride) {
    VertexBufferRecord* vb = Live(id);
    if (!vb) return false;
    VertexFormat* f = GR_VertexFormat_Find((uint32_t)vb->contentFormat);
    *data = vb->data;
    *frozen = vb->frozen != 0;
    *stride = f ? f->stride : 0;
    // Never more vertices than the data holds.
    *count = f && f->stride > 0 ? (int)std::min<int64_t>(vb->vertexCount, std::min<int64_t>(vb->writeOffset, vb->capacity) / f->stride)
                                : vb->vertexCount;
    return true;
}

void GR_VertexBuffer_RegisterBuiltins() {
// Registers the checked function under its own name; the fast ones have no names of their own and
// are reached only through GR_VertexBuffer_UseCheckedWriters.
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 1)
    REG(vertex_create_buffer, 0);
    REG(vertex_create_buffer_ext, 1);
    REG(vertex_delete_buffer, 1);
    REG(vertex_begin, 2);
    REG(vertex_end, 1);
    REG(vertex_position, 3);
    REG(vertex_position_3d, 4);
    REG(vertex_colour, 3);
    Code_Function_Register("vertex_color", F_vertex_colour, 3, 1);
    REG(vertex_argb, 2);
    REG(vertex_texcoord, 3);
    REG(vertex_normal, 4);
    REG(vertex_float1, 2);
    REG(vertex_float2, 3);
    REG(vertex_float3, 4);
    REG(vertex_float4, 5);
    REG(vertex_ubyte4, 5);
    REG(vertex_submit, 3);
    REG(vertex_freeze, 1);
    REG(vertex_get_number, 1);
    REG(vertex_get_buffer_size, 1);
    REG(vertex_create_buffer_from_buffer, 2);
    REG(vertex_create_buffer_from_buffer_ext, 4);
#undef REG
}
