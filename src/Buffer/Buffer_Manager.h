// The buffer table: integer ids that scripts hold, mapped to buffers, and the buffer builtins.
#pragma once
#include "Buffer/IBuffer.h"

struct QNValue;

IBuffer* BufferTable_Get(int id);
// kind 3 makes a fast byte buffer, kinds 0, 1, 2 and 4 a standard one; any other kind is a fatal error (-1).
int BufferTable_Create(int size, int kind, int alignment);
// A fixed buffer over the given memory (freed with the buffer when owns is set).
int BufferTable_CreateFromMemory(void* data, int size, bool owns);
// Takes over a buffer made elsewhere; returns its id.
int BufferTable_Adopt(IBuffer* buffer);
void BufferTable_Delete(int id);
// What buffer_get_address gives for a buffer: a handle (a kind tag and a number never given out again), -1 when
// no more can be made. Scripts never hold the address itself.
int64_t Buffer_AddressHandle(IBuffer* b);
// The buffer data a handle names as it is now; null for a deleted buffer's handle or any other value.
uint8_t* Buffer_FromAddressHandle(int64_t handle);
// Installs the deletion of a delivered event's buffer in the asynchronous list (the runtime's start-up calls it).
void Buffer_InstallAsyncHooks();
int BufferTable_Write(int id, int type, const BufferArg& value);
void BufferTable_DeleteAll();
// Drops an open asynchronous group and its pending files (game end, restart).
void Buffer_ResetAsyncGroup();

// Argument conversions shared with other builtins that take or give buffer values.
BufferArg Buffer_ArgForType(QNValue* args, int index, int type);
void Buffer_OutToValue(const BufferOut& out, QNValue* result);

// What the buffer builtins need of the graphics layer; until it installs itself no surface or vertex buffer
// exists.
struct BufferGraphicsHooks {
    bool (*surfaceExists)(int surface);
    // Size in pixels; false when there is no such surface.
    bool (*surfaceSize)(int surface, int* width, int* height);
    // Reads width x height 32-bit pixels (rows top to bottom) into dst; false on failure.
    bool (*surfaceRead)(int surface, void* dst);
    // Writes width x height 32-bit pixels into the surface.
    bool (*surfaceWrite)(int surface, const void* src);
    // The vertex data of a vertex buffer: data, vertex count, frozen flag, vertex size (0 when its format is
    // unknown); false when there is no such vertex buffer.
    bool (*vertexBuffer)(int vb, const uint8_t** data, int* vertexCount, bool* frozen, int* vertexSize);
};
// Installed by the graphics layer (Buffer_InstallSurfaceHooks, Graphics/Buffer_Surface.cpp) at start-up.
void Buffer_SetGraphicsHooks(const BufferGraphicsHooks* hooks);

void InitFunctions_Buffer();
