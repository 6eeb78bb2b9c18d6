// Vertex buffers scripts fill with the vertex_* writers in a vertex format of their own and submit as points,
// lines or triangles; a frozen buffer keeps its vertices in a device buffer only.
#pragma once
#include "Graphics_API/Graphics_Batch.h"
#include <cstdint>

struct PooledVertexBuffer;
struct VertexFormat;

// Gives the buffer builtins (Buffer/Buffer_Manager.h) their surface and vertex-buffer hooks: done when this layer
// is loaded, and by the program's registration of the buffer builtins, which keeps the hooks in a program linked
// from static libraries.
void Buffer_InstallSurfaceHooks();

struct VertexBufferRecord {
    uint8_t* data = nullptr; // null once frozen
    uint32_t capacity = 0;
    int32_t writeOffset = 0;
    int32_t elementCounter = 0;
    int32_t elementsPerVertex = 0;
    uint32_t writtenBits = 0;
    int32_t vertexCount = 0;
    uint8_t frozen = 0;
    int32_t buildingFormat = -1;
    int32_t contentFormat = -1;
    VertexFormat* building = nullptr; // as it was at vertex_begin: the writers find it again by id (it may be deleted)
    PooledVertexBuffer* device = nullptr;
    // Frozen: the vertices in their own format as well, when the device layout drops some of their elements
    // (shader programs read them all).
    PooledVertexBuffer* deviceRaw = nullptr;
};

// A new buffer of `capacity` zero bytes; its id (-1 when it cannot be made).
int GR_VertexBuffer_Create(uint32_t capacity);
VertexBufferRecord* GR_VertexBuffer_Get(int id);
// False when the id names no buffer, the buffer is frozen or the format does not exist.
bool GR_VertexBuffer_Begin(int id, int format);
void GR_VertexBuffer_Freeze(VertexBufferRecord* vb);
void GR_VertexBuffer_Delete(int id);
// Draws a buffer (kind 1 to 6) with a texture id, -1 or a texture-page entry handle.
void GR_VertexBuffer_Submit(VertexBufferRecord* vb, int kind, int64_t texture);
void GR_VertexBuffer_DeleteAll();
void GR_VertexBuffer_UseCheckedWriters(bool checked);
void GR_VertexBuffer_RegisterBuiltins();
// The byte buffers' view of a vertex buffer (data, vertex count, frozen, stride); false when there is none.
bool GR_VertexBuffer_Describe(int id, const uint8_t** data, int* count, bool* frozen, int* stride);
