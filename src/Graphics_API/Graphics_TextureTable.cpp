// The texture table (texture ids and what each holds) and the handles texture-page entries reach scripts by.
// Surfaces, the graphics layer above and the device's start and end all keep their textures here.
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_HandleTable.h"
#include <vector>

namespace {
// A texture id is an index into this vector. Entries are separate heap blocks, so a pointer from
// GR_Texture_GetEntry survives growth of the vector. A freed entry stays in place with loaded at
// 0, which keeps the other ids valid until GR_Texture_FreeTable deletes the lot.
std::vector<TextureTableEntry*> s_table;
CHandleTable<TexturePageEntry> s_tpeHandles(0x54000000); // kind tag of texture-page entry handles
} // namespace

// ---- texture-page entry handles ----

int64_t GR_TPE_Handle(TexturePageEntry* e) { return s_tpeHandles.HandleOf(e); }

bool GR_TPE_IsHandle(int64_t v) { return s_tpeHandles.Find(v) != nullptr; }

void GR_TPE_Release(TexturePageEntry* e) { s_tpeHandles.Release(e); }

TexturePageEntry* GR_TPE_FromHandle(int64_t v) { return s_tpeHandles.Find(v); }

void GR_TPE_ClearHandles() { s_tpeHandles.Clear(); }

// ---- the table ----

uint64_t g_GR_TextureTableChanges = 0;

// Counts slots, not live textures: after three textures are made and one is freed this is still 3,
// so it serves as the bound for a walk over ids.
int GR_Texture_Count() { return (int)s_table.size(); }

// Hands out the lowest free slot or appends one, but does not reserve it: until the caller sets
// loaded, a second call returns the same id. The change counter goes up even when a slot is
// reused, since the id then names another texture.
int GR_Texture_AllocSlot() {
    ++g_GR_TextureTableChanges;
    for (size_t i = 0; i < s_table.size(); i++)
        if (!s_table[i]->loaded) return (int)i;
    TextureTableEntry* e = new TextureTableEntry{};
    s_table.push_back(e);
    return (int)s_table.size() - 1;
}

// The entry takes over the object, which GR_Texture_FreeByIndex later frees. A null object still
// gives a loaded entry with texel sizes of 1, so a valid id does not prove that
// GR_Texture_GetObject returns something.
static int Fill(TextureObject* o, int width, int height, float tw, float th) {
    int id = GR_Texture_AllocSlot();
    TextureTableEntry* e = s_table[id];
    e->object = o;
    e->width = (int16_t)width;
    e->height = (int16_t)height;
    e->texelWidth = o ? tw : 1.0f;
    e->texelHeight = o ? th : 1.0f;
    e->loaded = 1;
    return id;
}

int GR_Texture_CreateRenderTarget(int width, int height, bool target, bool special, int formatType) {
    (void)special;
    int kind = formatType == 1 ? 12 : formatType == 2 ? 13 : 6;
    TextureObject* o = GR_Texture_CreateObject(width, height, 1, target ? 2 : 0, kind);
    if (!o) return -1;
    // Texel sizes come from the object because its size can differ from the request: a plain
    // texture asked for at 100 wide and made at once is 128 wide, so a texel is 1/128.
    return Fill(o, width, height, 1.0f / o->width, 1.0f / o->height);
}

int GR_Texture_AddObject(TextureObject* o, int width, int height) {
    return Fill(o, width, height, width ? 1.0f / width : 1.0f, height ? 1.0f / height : 1.0f);
}

// The byte count alone decides how data is read: a 2 x 2 image of exactly 16 bytes is taken as raw
// pixels, any other length goes to the image decoders.
int GR_Texture_CreateFromData(int width, int height, const uint8_t* data, size_t size) {
    ImageInfo info{};
    TextureObject* o;
    if (width > 0 && height > 0 && size == (size_t)width * height * 4) o = GR_Texture_CreateFromRaw(data, width, height, &info);
    else o = GR_Texture_CreateFromImage(data, size, &info, 6, 0);
    if (!o) return -1;
    return Fill(o, width, height, info.width ? 1.0f / info.width : 1.0f, info.height ? 1.0f / info.height : 1.0f);
}

int GR_Texture_CreateFromPixelsWhenUsed(int width, int height, const uint32_t* pixels) {
    ImageInfo info{};
    TextureObject* o = GR_Texture_CreateWhenUsed(pixels, width, height, &info);
    if (!o) return -1;
    return Fill(o, width, height, info.width ? 1.0f / info.width : 1.0f, info.height ? 1.0f / info.height : 1.0f);
}

int GR_Texture_CreateFromImageData(const uint8_t* blob, size_t size, int, int flag) {
    ImageInfo info{};
    TextureObject* o = GR_Texture_CreateFromImage(blob, size, &info, 6, flag);
    if (!o) return -1;
    // Texel sizes are those of the texture the page became: a raw page made at once is rounded up to powers of two
    // and must still be drawn from its own pixels only (an image file's texture holds the image at its own size).
    return Fill(o, info.width, info.height, o->width > 0 ? 1.0f / o->width : 1.0f, o->height > 0 ? 1.0f / o->height : 1.0f);
}

int GR_Texture_CreateFromAlpha8(int width, int height, const uint8_t* alpha) {
    if (width <= 0 || height <= 0 || !alpha) return -1;
    uint32_t* px = (uint32_t*)MEM_ALLOC((size_t)width * height * 4, false);
    // White with the given coverage as alpha: 0x80 becomes 0x80FFFFFF, so the vertex colour alone
    // tints what is drawn.
    for (size_t i = 0; i < (size_t)width * height; i++) px[i] = 0x00FFFFFFu | (uint32_t)alpha[i] << 24;
    int id = GR_Texture_AllocSlot();
    TextureObject* o = GR_Texture_CreateObject(width, height, 1, 0, 6);
    int result = -1;
    if (o) {
        TextureTableEntry* e = s_table[id];
        e->object = o;
        e->width = (int16_t)width;
        e->height = (int16_t)height;
        e->texelWidth = 1.0f / o->width;
        e->texelHeight = 1.0f / o->height;
        e->loaded = 1;
        if (GR_Texture_Upload(o, 0, width, height, (const uint8_t*)px)) {
            result = id;
        } else {
            // The slot was already marked loaded, so a failed upload has to empty it again;
            // otherwise the id would stay valid and point at a freed object.
            GR_Texture_Free(o);
            e->object = nullptr;
            e->loaded = 0;
        }
    }
    MEM_FREE(px);
    return result;
}

bool GR_Texture_IsValid(int64_t id) { return id >= 0 && id < (int64_t)s_table.size() && s_table[(size_t)id]->loaded; }

TextureObject* GR_Texture_GetObject(int64_t id) { return GR_Texture_IsValid(id) ? s_table[(size_t)id]->object : nullptr; }

TextureTableEntry* GR_Texture_GetEntry(int64_t id) { return GR_Texture_IsValid(id) ? s_table[(size_t)id] : nullptr; }

// The share of the texture that the image fills, not a pixel count: a 100 pixel image in a 128
// texel texture gives 100/128 = 0.78125. An invalid id gives 1.
float GR_Texture_GetWidth(int id) {
    TextureTableEntry* e = GR_Texture_GetEntry(id);
    return e ? e->width * e->texelWidth : 1.0f;
}

float GR_Texture_GetHeight(int id) {
    TextureTableEntry* e = GR_Texture_GetEntry(id);
    return e ? e->height * e->texelHeight : 1.0f;
}

void GR_Texture_Preload(int id) {
    TextureObject* o = GR_Texture_GetObject(id);
    if (o && o->texture) GR_Texture_EnsureCreated(o);
}

void GR_Texture_SetPriority(int, int) {}

// Null means an id outside the table; an entry that was already free is returned as it is.
TextureTableEntry* GR_Texture_FreeByIndex(int id) {
    if (id < 0 || id >= (int)s_table.size()) return nullptr;
    ++g_GR_TextureTableChanges;
    TextureTableEntry* e = s_table[id];
    if (!e->loaded) return e;
    TextureObject* o = e->object;
    // A texture that a saved render-target level still holds stays alive (the free reports why).
    if (o && GR_RenderTarget_Holds(o)) {
        GR_Texture_Free(o);
        return e;
    }
    GR_Texture_Free(o);
    e->object = nullptr;
    e->loaded = 0;
    return e;
}

void GR_Texture_FlushAll() {
    // The walk may read o->next after the call because a flush drops device objects but leaves the
    // object itself in the list.
    for (TextureObject* o = GR_TextureObject_ListHead(); o; o = o->next) GR_Texture_Flush(o);
}

void GR_Texture_FreeTable() {
    ++g_GR_TextureTableChanges;
    for (auto* e : s_table) delete e;
    s_table.clear();
}

void GR_Texture_FreeAll() {
    for (auto* e : s_table)
        if (e->loaded) {
            GR_Texture_Free(e->object);
            e->object = nullptr;
            e->loaded = 0;
        }
    // The table is emptied before the surfaces are freed, so a texture id looked up from here on
    // fails the range check in GR_Texture_IsValid instead of reaching a deleted entry.
    GR_Texture_FreeTable();
    GR_Surface_FreeAll();
}

void GR_Texture_Shutdown() { GR_Texture_FreeAll(); }
