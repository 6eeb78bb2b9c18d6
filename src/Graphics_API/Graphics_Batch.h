// The vertex batcher and the vertex-buffer pool: draws are joined while primitive kind, texture and states
// stay the same.
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_RenderState.h"
#include <cstddef>
#include <cstdint>

struct PooledVertexBuffer {
    PooledVertexBuffer* prev = nullptr;
    PooledVertexBuffer* next = nullptr;
    uint32_t flags = 0; // 1 locked, 2 dynamic, 4 locked this frame, 8 counted in bytes
    rdev::VertexBuffer* buffer = nullptr;
    uint32_t formatKey = 0;
    int stride = 0;
    int lockStart = 0, used = 0, capacity = 0;
    uint8_t* lockedData = nullptr;
    int64_t lastUseFrame = 0;

    void Clear();
    bool Create(uint32_t formatKey, int size, uint32_t flags);
    void Lock();
    void Unlock();
    void Upload(const void* data, int bytes);
    void ReleaseBuffer();
};

enum { VB_METHOD_RING = 0, VB_METHOD_POOL = 1, VB_METHOD_SYSMEM = 2 };
void GR_Batch_SetMethod(int method);
int GR_Batch_GetMethod();
void* GR_Batch_AllocVertices(int kind, TextureObject* texture, int vertexSize, int n);
void GR_Batch_ReturnVertices(int n);
void GraphicsFlush();
int GR_Batch_GetMaxVertices();
int GR_Batch_GetMaxBytes();
bool GR_Batch_CanDrawFrozen(int kind);
bool GR_Batch_FrozenBufferValid();
void GR_Batch_DrawBuffer(int kind, int count, TextureObject* texture, PooledVertexBuffer* buffer);
void GR_Batch_EndFrame();
void GR_Batch_FreePool();
int GR_Batch_StrideOf(uint32_t format);
// Vertex-format ids (bit 24) are resolved through this hook (vertex formats); null: unknown.
typedef int (*GR_VertexFormatSizeFn)(uint32_t id);
void GR_Batch_SetVertexFormatSize(GR_VertexFormatSizeFn fn);
// The device declaration of a script-described format (its elements, ending with stream 0xFF), null when none.
struct VertexDeclElement;
typedef const VertexDeclElement* (*GR_VertexFormatDeclFn)(uint32_t id);
void GR_Batch_SetVertexFormatDeclaration(GR_VertexFormatDeclFn fn);
// Batch draws and texture changes of the frame, shown by the debug overlay (which clears them each frame).
extern int64_t DebugOverlay_DrawCallCount;
extern int64_t DebugOverlay_TextureSwapCount;
// The open batch's texture; used to tell a freed texture object from the batch's current one.
void GR_Batch_ForgetTexture(TextureObject* t);

// The room left in the open batch for more vertices of its primitive kind, texture and vertex size (none once the
// batch is drawn, or for kinds that are never joined): a reservation that fits is served inline by moving a cursor
// through the batch's memory; the batch's own count is brought up to date from the cursor before the batcher reads
// it. Anything else goes to GR_Batch_AllocVertices.
struct BatchRoom {
    int kind = -1;
    int size = 0;
    TextureObject* texture = nullptr;
    int stride = 0;          // bytes a vertex takes
    uint8_t* next = nullptr; // where the next vertex goes
    uint8_t* end = nullptr;  // the end of the memory the batch may fill
    // While the room takes single points in the draw colour (a batch of points of 16-byte vertices on the white
    // texture, no render state waiting), the address below which a point's vertex still fits (`end` less 15):
    // null once the room closes or a render state changes (no cursor lies below it), so that a point needs one
    // comparison of the cursor with it to know it may be written here.
    uint8_t* pointLimit = nullptr;
};
extern BatchRoom g_BatchRoom;
// The primitive kind of the open batch, -1 when none is open (the batcher's own; only read elsewhere).
extern int g_BatchOpenKind;
// Whether GraphicsFlush would find nothing to do: no batch open and no render state waiting for the device.
inline bool GR_Batch_Idle() { return g_BatchOpenKind == -1 && g_BatchRoom.kind == -1 && g_States.combinedChanged == 0; }
inline void* GR_Batch_Reserve(int kind, TextureObject* texture, int vertexSize, int n) {
    BatchRoom& r = g_BatchRoom;
    if (r.kind == kind && r.texture == texture && r.size == vertexSize && g_States.combinedChanged == 0) {
        const ptrdiff_t bytes = (ptrdiff_t)n * r.stride;
        if (r.end - r.next >= bytes) {
            uint8_t* const at = r.next;
            r.next = at + bytes;
            return at;
        }
    }
    return GR_Batch_AllocVertices(kind, texture, vertexSize, n);
}
