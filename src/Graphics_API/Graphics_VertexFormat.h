// Vertex formats scripts describe with the vertex_format_* builtins: elements with their byte offsets, the
// vertex stride and the device declaration built from them. Format ids carry bit 24.
#pragma once
#include <cstdint>
#include <vector>

struct VertexFormatElement {
    int32_t offset;
    int32_t type;
    int32_t usage;
    uint32_t bit;
};

// One element of the device declaration; the list ends with stream 0xFF and type 17.
struct VertexDeclElement {
    uint16_t stream, offset;
    uint8_t type, method, usage, usageIndex;
};

struct VertexFormat {
    int32_t id = 0;
    std::vector<VertexFormatElement> elements;
    std::vector<VertexDeclElement> declaration; // empty when it could not be made
    uint32_t elementMask = 0;
    int32_t stride = 0;
    uint32_t usageMask = 0;
};

constexpr int32_t kVertexFormatIdBit = 0x1000000;

int GR_VertexFormat_TypeSize(int type);
int GR_VertexFormat_TypeComponents(int type);
VertexFormat* GR_VertexFormat_Find(uint32_t id);
void GR_VertexFormat_AddElement(VertexFormat* f, int type, int usage, uint32_t bit);
void GR_VertexFormat_CreateDeclaration(VertexFormat* f);
void GR_VertexFormat_ReleaseDeclaration(VertexFormat* f);
void GR_VertexFormat_DeleteAll();
// Reverses the bytes of every 4-byte component of `count` vertices from byte `start`; `size` is the data size
// (-1: no limit) and `wrap` addresses the data as a ring of `size` bytes.
void GR_VertexFormat_SwapEndian(const VertexFormat* f, uint8_t* data, int count, int start, int size, bool wrap);
bool Graphics_VertexDataNeedsConversion();
void GR_VertexFormat_RegisterBuiltins();
