// The vertex batcher: every draw reserves vertices in the one open batch, which is drawn with a single draw
// call when its texture, primitive kind or vertex size changes, when a render state is pending, when it is
// full, and at frame end. Vertices live in a shared ring buffer, in a pool of buffers, or in system memory.
#include "Code/VM_Error.h"
#include "Base/Base_Profile.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_QuadGrid.h"
#include "Graphics_API/Graphics_CornerQuads.h"
#include "Graphics_API/Graphics_VertexFormat.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Platform/MemoryManager.h"
#include "os/Render_Device.h"
#include <cstddef>
#include <cstring>

// Gathers vertices into one open batch, B, and sends it to the device when it can't go on.
// GR_Batch_AllocVertices extends the batch or flushes it and opens another, the caller fills in
// the memory it gets, and GraphicsFlush draws the result and then flushes the pending render
// states. Between calls, g_BatchRoom offers the rest of the batch for inline reservations that
// move only its cursor, so SettleRoom must bring the real count up to date before it is used.
// Draws that bypass the batch flush it first to keep the drawing order.
int64_t DebugOverlay_DrawCallCount = 0;
int64_t DebugOverlay_TextureSwapCount = 0;
BatchRoom g_BatchRoom;
// The batch's own kind field is a reference to this variable; -1 means that no batch is open.
int g_BatchOpenKind = -1;

namespace {
// A value that equals no texture object and no null.
TextureObject* const kNoTexture = reinterpret_cast<TextureObject*>(uintptr_t(1));

struct Batch {
    int& kind = g_BatchOpenKind;
    TextureObject* texture = kNoTexture;
    // The size argument of GR_Batch_AllocVertices: 16, 24 or 36 for a built-in layout, otherwise a
    // format value.
    int key = 0;
    uint32_t format = 0;
    int stride = 0;
    uint8_t* writeBase = nullptr;
    PooledVertexBuffer* current = nullptr;
    // Set for strips and fans, which take no further vertices after the first reservation.
    bool closed = true;
    uint8_t* sysmem = nullptr;
    int sysCapacity = 294912;
    int sysUsed = 0;
} B;

// What the open room's cursor counts into: the batch's count of units taken, from the count `start` where the
// room's memory `base` begins, `unitBytes` bytes a unit.
struct RoomCount {
    int* used = nullptr;
    // The ring counts in bytes, so its unit is 1; the other two methods count whole vertices, so
    // theirs is the stride.
    int start = 0, unitBytes = 1;
    uint8_t* base = nullptr;
} s_roomCount;

// With kind -1 and a null point limit, the next reservation has to go through
// GR_Batch_AllocVertices.
void CloseRoom() {
    g_BatchRoom.kind = -1;
    g_BatchRoom.pointLimit = nullptr;
}

// The batch's count brought up to date from the room's cursor, and the room closed: done before the batch's
// count is read or changed here.
void SettleRoom() {
    BatchRoom& r = g_BatchRoom;
    // With a start of 100, a unit of 24 bytes and the cursor 72 bytes past the base, the count
    // becomes 103.
    if (r.kind != -1 && s_roomCount.used)
        *s_roomCount.used = s_roomCount.start + (int)((r.next - s_roomCount.base) / s_roomCount.unitBytes);
    CloseRoom();
}

int s_method = VB_METHOD_RING;
PooledVertexBuffer* s_head = nullptr;
PooledVertexBuffer* s_tail = nullptr;
PooledVertexBuffer* s_ring = nullptr;
int s_ringCapacity = 294912;
// Starts above the 4 frames FindBuffer waits, so that a lastUseFrame of 0 already counts as long
// ago.
int64_t s_frame = 10;
// In vertices. GR_Batch_EndFrame lowers it to 4096 when g_GR.fullBuffers is set.
int s_minCapacity = 16384;
int s_buffersCreated = 0;
int64_t s_bytesCreated = 0;
GR_VertexFormatSizeFn s_formatSize = nullptr;
GR_VertexFormatDeclFn s_formatDecl = nullptr;

void Append(PooledVertexBuffer* b) {
    b->prev = s_tail;
    b->next = nullptr;
    if (s_tail) s_tail->next = b;
    else s_head = b;
    s_tail = b;
}

// The head and tail move only if they point at b, so a buffer that isn't on the list leaves the
// list unchanged.
void Unlink(PooledVertexBuffer* b) {
    if (b->prev) b->prev->next = b->next;
    else if (s_head == b) s_head = b->next;
    if (b->next) b->next->prev = b->prev;
    else if (s_tail == b) s_tail = b->prev;
    b->prev = b->next = nullptr;
}

// The three sizes stand for the packed layouts of the same size; any other key already is a
// format. GR_Batch_StrideOf turns 0x142 back into 12 + 4 + 8 = 24.
uint32_t FormatFromKey(int key) {
    switch (key) {
    case 16: return 0x42;
    case 24: return 0x142;
    case 36: return 0x152;
    default: return (uint32_t)key;
    }
}

void SetFormat(uint32_t format) {
    // Vertex-format ids (bit 24) describe their own layout: shader programs read it element by element.
    g_GR.device->SetFVF(format & 0x1000000 ? 0 : format);
    rdev::VertexElement elements[32];
    int n = 0;
    const VertexDeclElement* d = format & 0x1000000 && s_formatDecl ? s_formatDecl(format) : nullptr;
    // A declaration ends at stream 0xFF, and at most 32 elements are taken, the size of the array.
    for (; d && d->stream != 0xFF && n < 32; d++, n++) elements[n] = {d->offset, d->type, d->usage, d->usageIndex};
    g_GR.device->SetVertexElements(elements, n);
}

// Kinds are points, lines, line strip, triangles, triangle strip and triangle fan, from 1 to 6.
// Leftover vertices are dropped: 7 vertices of kind 4 make 2 triangles. Too few vertices can give
// 0 or less, which the callers test for.
int PrimitiveCount(int kind, int count) {
    switch (kind) {
    case 1: return count;
    case 2: return count / 2;
    case 3: return count - 1;
    case 4: return count / 3;
    case 5:
    case 6: return count - 2;
    default: return count;
    }
}

PooledVertexBuffer* NewBuffer(uint32_t format, int n) {
    int capacity = n > s_minCapacity ? n : s_minCapacity;
    PooledVertexBuffer* b = new PooledVertexBuffer;
    b->Clear();
    b->Create(format, capacity, 2);
    Append(b);
    // Set after Create, which resets it to 0. Seven frames back puts the buffer past FindBuffer's
    // wait, so it can be shared by further batches in this same frame.
    b->lastUseFrame = s_frame - 7;
    return b;
}

PooledVertexBuffer* FindBuffer(int n, uint32_t format) {
    for (PooledVertexBuffer* b = s_head; b; b = b->next) {
        if (b == s_ring) continue;
        // A buffer used in frame 20 is taken again from frame 25. The use is recorded only in
        // GR_Batch_EndFrame, so several batches of one frame can follow each other in one buffer.
        // The ring is skipped because it counts bytes, not vertices.
        if (b->formatKey == format && b->capacity - b->used >= n && b->lastUseFrame + 4 < s_frame) return b;
    }
    return NewBuffer(format, n);
}

void Draw(int kind, int count, const uint8_t* data, uint32_t format) {
    int prims = PrimitiveCount(kind, count);
    int drawKind = (kind >= 1 && kind <= 6) ? kind : 1;
    if (prims < 1 || !g_GR.device) return;
    if (s_method == VB_METHOD_SYSMEM) {
        SetFormat(format);
        g_GR.device->DrawPrimitiveUP(drawKind, prims, data, B.stride);
    } else {
        PooledVertexBuffer* b = B.current;
        if (!b) return;
        b->Unlock();
        // In the ring lockStart is already a byte offset, and the layout comes from the batch
        // since the ring mixes formats. A pooled buffer has one format and counts vertices, so its
        // start is multiplied by the stride.
        if (b->flags & 8) {
            SetFormat(format);
            g_GR.device->SetStreamSource(b->buffer, b->lockStart, B.stride);
        } else {
            SetFormat(b->formatKey);
            g_GR.device->SetStreamSource(b->buffer, b->lockStart * b->stride, B.stride);
        }
        g_GR.device->DrawPrimitive(drawKind, 0, prims);
    }
    DebugOverlay_DrawCallCount++;
}
} // namespace

void GR_Batch_SetVertexFormatSize(GR_VertexFormatSizeFn fn) { s_formatSize = fn; }
void GR_Batch_SetVertexFormatDeclaration(GR_VertexFormatDeclFn fn) { s_formatDecl = fn; }

// Adds up the bytes of the parts a format names: 0x152 is 12 for position, 12 for the normal, 4
// for colour and 8 for texture coordinates, 36 in all. Formats with bit 24 are asked of the
// installed function, and give 0 when there is none.
int GR_Batch_StrideOf(uint32_t format) {
    if (format & 0x1000000) return s_formatSize ? s_formatSize(format) : 0;
    int s = 0;
    if (format & 0x2) s += 12;
    if (format & 0x4) s += 16;
    if ((format & 0x4002) == 0x4002) s += 16;
    if (format & 0x10) s += 12;
    if (format & 0x40) s += 4;
    if (format & 0x100) s += 8;
    return s;
}

// ---- pooled buffers ----

void PooledVertexBuffer::Clear() { *this = PooledVertexBuffer{}; }

// With flag 8 the size is in bytes and the buffer can hold mixed layouts; without it the size is
// in vertices of the given format. Returns false after reporting an error if the byte size is
// zero, negative or over 2 GiB.
bool PooledVertexBuffer::Create(uint32_t key, int size, uint32_t createFlags) {
    formatKey = key;
    stride = GR_Batch_StrideOf(key);
    capacity = size;
    lastUseFrame = 0;
    flags |= createFlags & 8;
    int64_t bytes = (createFlags & 8) ? (int64_t)size : (int64_t)size * stride;
    // Running totals of buffers made, not of those still alive: releasing one doesn't lower them.
    // The failing request is included in the error message.
    s_buffersCreated++;
    s_bytesCreated += bytes;
    if (bytes <= 0 || bytes > (int64_t)1 << 31) {
        VM_Error("Fatal Error: Can not create vertex buffer of size %d bytes\n%d vertex buffers allocated with total size of %d KB\n",
                 (int)(stride * capacity), s_buffersCreated, (int)(s_bytesCreated / 1024));
        return false;
    }
    buffer = new rdev::VertexBuffer;
    buffer->data.assign((size_t)bytes, 0);
    if (createFlags & 2) flags |= 2;
    return true;
}

// Opens the free part of the buffer for writing. A second call while locked does nothing, so
// lockStart keeps marking where the current batch begins.
void PooledVertexBuffer::Lock() {
    if (flags & 1) return;
    lockStart = used;
    // Marks a pooled buffer as used this frame, which makes GR_Batch_EndFrame empty it. The ring
    // is not marked here and is rewound separately.
    if (!(flags & 8) && !(flags & 4)) flags |= 4;
    int offset = (flags & 8) ? used : used * stride;
    lockedData = buffer ? buffer->data.data() + offset : nullptr;
    flags |= 1;
}

// Keeps lockStart and used, because Draw unlocks first and then still needs to know where the
// batch begins.
void PooledVertexBuffer::Unlock() {
    if (!(flags & 1)) return;
    flags &= ~1u;
    lockedData = nullptr;
}

// Writes from the start of the buffer whatever is in use, cut to the buffer's size; refused while
// the buffer is locked.
void PooledVertexBuffer::Upload(const void* data, int bytes) {
    if ((flags & 1) || !data || !buffer) return;
    size_t n = (size_t)bytes < buffer->data.size() ? (size_t)bytes : buffer->data.size();
    std::memcpy(buffer->data.data(), data, n);
}

// Frees only the vertex storage. The object itself stays, and a caller that deletes it must take
// it off the list first.
void PooledVertexBuffer::ReleaseBuffer() {
    delete buffer;
    buffer = nullptr;
}

// ---- the batch ----

void GR_Batch_SetMethod(int method) {
    // The open batch lives in the old method's storage, so it has to be drawn before the method
    // changes.
    GraphicsFlush();
    s_method = (method >= 0 && method <= 2) ? method : VB_METHOD_RING;
}

int GR_Batch_GetMethod() { return s_method; }

// Returns memory for n vertices, valid for writing until the batch is flushed. The size is a key
// as FormatFromKey understands it.
void* GR_Batch_AllocVertices(int kind, TextureObject* texture, int size, int n) {
    SettleRoom();
    bool fits = false;
    // A batch goes on only if texture, kind and layout match, no render state is pending and it
    // isn't a strip or fan. Then the storage must have room for n more.
    if (B.texture == texture && B.kind == kind && B.key == size && g_States.combinedChanged == 0 && !B.closed) {
        if (s_method == VB_METHOD_SYSMEM) fits = (int64_t)(B.sysUsed + n) * B.stride <= B.sysCapacity;
        else if (B.current && (B.current->flags & 8)) fits = B.current->used + (int64_t)n * B.stride <= B.current->capacity;
        else if (B.current) fits = B.current->used + n <= B.current->capacity;
    }
    if (!fits) {
        GraphicsFlush();
        B.kind = kind;
        B.texture = texture;
        B.key = size;
        B.format = FormatFromKey(size);
        B.stride = GR_Batch_StrideOf(B.format);
        // An unknown layout gets a stride of 4, because the counts are divided by the stride later
        // on.
        if (B.stride <= 0) B.stride = 4;
        int64_t bytes = (int64_t)n * B.stride;
        if (s_method == VB_METHOD_SYSMEM) {
            // The flush above has drawn and emptied this memory, so it can be freed without
            // copying anything over.
            if (B.sysmem && B.sysCapacity < bytes) {
                MEM_FREE(B.sysmem);
                B.sysmem = nullptr;
            }
            while (B.sysCapacity < bytes) B.sysCapacity *= 2;
            if (!B.sysmem) B.sysmem = (uint8_t*)MEM_ALLOC((size_t)B.sysCapacity, true);
            B.writeBase = B.sysmem;
        } else if (s_method == VB_METHOD_RING) {
            // A single reservation larger than the ring replaces it. The capacity doubles until it
            // fits: 294912 becomes 589824.
            if (s_ringCapacity < bytes) {
                if (s_ring) {
                    Unlink(s_ring);
                    s_ring->ReleaseBuffer();
                    delete s_ring;
                    s_ring = nullptr;
                }
                while (s_ringCapacity < bytes) s_ringCapacity *= 2;
            }
            if (!s_ring) {
                s_ring = new PooledVertexBuffer;
                s_ring->Clear();
                s_ring->Create(0, s_ringCapacity, 8 | 2);
                Append(s_ring);
                s_ring->lastUseFrame = s_frame - 7;
            }
            // A reservation must be contiguous, so it starts again at 0 when it would pass the
            // end: 100 vertices of 24 bytes don't fit after byte 294000 of 294912.
            if (s_ring->used + bytes > s_ring->capacity) s_ring->used = 0;
            B.current = s_ring;
        } else {
            B.current = FindBuffer(n, B.format);
        }
        if (s_method != VB_METHOD_SYSMEM) {
            // Comes after the wrap, since Lock takes the batch's start from used.
            B.current->Lock();
            B.writeBase = B.current->lockedData;
        }
        // Vertices added to a strip or fan would join up with the earlier shape, so each gets a
        // batch of its own.
        B.closed = (kind == 3 || kind == 5 || kind == 6);
    }
    uint8_t* out;
    RoomCount& c = s_roomCount;
    int64_t endBytes; // from writeBase
    // Each branch finds where the new vertices go, counts them as taken and notes which counter
    // the room's cursor belongs to.
    if (s_method == VB_METHOD_SYSMEM) {
        out = B.writeBase + (size_t)B.stride * B.sysUsed;
        B.sysUsed += n;
        c.used = &B.sysUsed, c.start = 0, c.unitBytes = B.stride;
        // Rounded down to whole vertices, so the room never ends in the middle of one.
        endBytes = (int64_t)(B.sysCapacity / B.stride) * B.stride;
    } else if (B.current->flags & 8) {
        out = B.writeBase + (B.current->used - B.current->lockStart);
        B.current->used += n * B.stride;
        c.used = &B.current->used, c.start = B.current->lockStart, c.unitBytes = 1;
        endBytes = (int64_t)B.current->capacity - B.current->lockStart;
    } else {
        out = B.writeBase + (size_t)B.stride * (B.current->used - B.current->lockStart);
        B.current->used += n;
        c.used = &B.current->used, c.start = B.current->lockStart, c.unitBytes = B.stride;
        endBytes = ((int64_t)B.current->capacity - B.current->lockStart) * B.stride;
    }
    c.base = B.writeBase;
    // Later reservations that fit this batch are served inline (GR_Batch_Reserve) while it stays open.
    BatchRoom& r = g_BatchRoom;
    // A closed batch offers no room, which sends the next reservation back through this function.
    r.kind = B.closed ? -1 : B.kind;
    r.texture = B.texture;
    r.size = B.key;
    r.stride = B.stride;
    r.next = out + (size_t)n * B.stride;
    r.end = B.writeBase + endBytes;
    const bool points = r.kind == 1 && r.size == (int)sizeof(VertexPosColour) && r.texture && r.texture == g_GR.whiteTexture;
    // (A room of less than one vertex takes no point: its limit is null rather than an address before the room.)
    r.pointLimit = points && g_States.combinedChanged == 0 && r.end - r.next >= 16 ? r.end - 15 : nullptr;
    return out;
}

// Gives back the last n vertices of a reservation that turned out too large. Must be called before
// the batch is flushed, as they would otherwise be drawn.
void GR_Batch_ReturnVertices(int n) {
    SettleRoom();
    if (s_method == VB_METHOD_SYSMEM) B.sysUsed = B.sysUsed > n ? B.sysUsed - n : 0;
    else if (B.current && (B.current->flags & 8)) B.current->used -= n * B.stride;
    else if (B.current) B.current->used -= n;
}

// Draws the open batch, marks it as gone and then flushes the render states. That order matters:
// the batch's vertices were reserved under the old states and must be drawn with them.
void GraphicsFlush() {
    ProfilerSectionScope profile(eSection_GraphicsFlush);
    SettleRoom();
    if (B.kind != -1) {
        static TextureObject* s_lastDrawn = nullptr;
        TextureObject* t = B.texture == kNoTexture ? nullptr : B.texture;
        if (t != s_lastDrawn) DebugOverlay_TextureSwapCount++;
        s_lastDrawn = t;
        GR_Texture_SetStage(GR_Shader_BaseSamplerStage, t); // -1: the shader takes no base texture
        if (s_method == VB_METHOD_SYSMEM) {
            Draw(B.kind, B.sysUsed, B.sysmem, B.format);
            B.sysUsed = 0;
        } else if (B.current) {
            if (B.current->flags & 8) {
                // The ring's count is in bytes, so it is divided by the stride to get vertices.
                Draw(B.kind, (B.current->used - B.current->lockStart) / B.stride, nullptr, B.format);
            } else {
                Draw(B.kind, B.current->used - B.current->lockStart, nullptr, B.format);
                // Marks the buffer as full, so the next batch takes another one until
                // GR_Batch_EndFrame empties it.
                if (g_GR.fullBuffers) B.current->used = B.current->capacity;
            }
            // The batch is drawn; the next reservation locks from where this one ended.
            B.current->Unlock();
        }
        // With the kind at -1 a repeated flush draws nothing, and the next reservation opens a new
        // batch.
        B.kind = -1;
        B.closed = true;
        B.texture = kNoTexture;
        B.key = 0;
    }
    CloseRoom();
    // Runs even when there was no batch, so a flush also serves to apply states on their own.
    g_States.Flush();
}

// Returns false when the grid wasn't drawn, and the caller then has to draw it another way. The
// open batch may already have been flushed in that case.
bool GR_Batch_DrawQuadGrid(TextureObject* texture, const GR_QuadGrid& g) {
    if (!g_GR.device || GR_Shader_BaseSamplerStage != 0) return false;
    GraphicsFlush();
    if (g_GR.device->ShadersSet()) return false;
    GR_Texture_SetStage(0, texture);
    SetFormat(FormatFromKey(24));
    rdev::QuadGrid q;
    q.columns = g.columns, q.rows = g.rows, q.kinds = g.kinds;
    q.x = g.x, q.y = g.y, q.uv = g.uv, q.cells = g.cells;
    q.z = g.z, q.colour = g.colour;
    if (!g_GR.device->DrawQuadGrid(q)) return false;
    DebugOverlay_DrawCallCount++;
    return true;
}

// The cast below reads one struct as the other, so a change to either layout has to be made in
// both.
static_assert(sizeof(GR_CornerQuad) == sizeof(rdev::CornerQuad) && offsetof(GR_CornerQuad, z) == offsetof(rdev::CornerQuad, z) &&
                  offsetof(GR_CornerQuad, colour) == offsetof(rdev::CornerQuad, colour),
              "corner quads are handed to the device as they are");

void GR_Batch_DrawCornerQuads(TextureObject* texture, const GR_CornerQuad* quads, int count) {
    if (!quads || count < 1 || !g_GR.device) return;
    GraphicsFlush();
    GR_Texture_SetStage(GR_Shader_BaseSamplerStage, texture);
    SetFormat(FormatFromKey(24));
    g_GR.device->DrawCornerQuads(reinterpret_cast<const rdev::CornerQuad*>(quads), count);
    DebugOverlay_DrawCallCount++;
}

// To be called before a texture is freed, because the open batch holds a bare pointer to it. A
// null texture is ignored, though a batch may well be open without one.
void GR_Batch_ForgetTexture(TextureObject* t) {
    if (B.texture == t && t) {
        GraphicsFlush();
    }
}

int GR_Batch_GetMaxVertices() { return 65536; }
// Equal to 65536 vertices of 36 bytes, the largest of the packed layouts.
int GR_Batch_GetMaxBytes() { return 0x240000; }
bool GR_Batch_CanDrawFrozen(int) { return true; }
bool GR_Batch_FrozenBufferValid() { return true; }

// Draws from a buffer outside the batch and leaves its contents and count alone, so it can be
// drawn again. The start is worked out in vertices, so the buffer must not be one that counts
// bytes.
void GR_Batch_DrawBuffer(int kind, int count, TextureObject* texture, PooledVertexBuffer* buffer) {
    if (!buffer || count < 1 || !g_GR.device) return;
    GraphicsFlush();
    GR_Texture_SetStage(GR_Shader_BaseSamplerStage, texture);
    int prims = PrimitiveCount(kind, count);
    if (prims < 1) return;
    buffer->Unlock();
    SetFormat(buffer->formatKey);
    g_GR.device->SetStreamSource(buffer->buffer, buffer->lockStart * buffer->stride, buffer->stride);
    g_GR.device->DrawPrimitive((kind >= 1 && kind <= 6) ? kind : 1, 0, prims);
    DebugOverlay_DrawCallCount++;
}

// Draws nothing itself: a batch still open here is dropped, so GraphicsFlush has to come first.
void GR_Batch_EndFrame() {
    SettleRoom();
    for (PooledVertexBuffer* b = s_head; b; b = b->next) {
        if ((b->flags & 1) && b->lockedData) b->Unlock();
        if (b->flags & 4) {
            // Emptied now, but FindBuffer leaves the buffer alone until enough frames have passed
            // since the one recorded here.
            if (!(b->flags & 8)) b->used = 0;
            b->lastUseFrame = s_frame;
            b->flags &= ~4u;
        }
    }
    // The ring starts each frame from its beginning, so a frame's batches break where the last frame's did (a
    // wrap in the middle of a batch splits it; the device compares frames draw by draw to find unchanged ones).
    if (s_ring && !s_ring->lockedData) s_ring->used = 0;
    s_frame++;
    B.current = nullptr;
    B.kind = -1;
    B.closed = true;
    CloseRoom();
    // When each batch fills a buffer of its own, smaller ones are enough, so those made from now
    // on start at 4096 vertices.
    if (g_GR.fullBuffers) s_minCapacity = 4096;
}

void GR_Batch_FreePool() {
    // Must come before the buffers are deleted, since the count it writes may be inside one of
    // them.
    SettleRoom();
    PooledVertexBuffer* b = s_head;
    while (b) {
        // The next link is read before the buffer that holds it is deleted.
        PooledVertexBuffer* n = b->next;
        b->ReleaseBuffer();
        delete b;
        b = n;
    }
    // The ring was on the same list and has gone with it; the next reservation that needs one
    // makes a new ring.
    s_head = s_tail = s_ring = nullptr;
    B.current = nullptr;
    B.kind = -1;
    B.closed = true;
    CloseRoom();
    B.texture = kNoTexture;
    if (B.sysmem) MEM_FREE(B.sysmem);
    B.sysmem = nullptr;
    B.sysUsed = 0;
}
