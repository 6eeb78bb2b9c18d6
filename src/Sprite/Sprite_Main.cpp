// The sprite table and the SPRT chunk reader.
#include "Sprite/Sprite_Main.h"
#include "Base/Base_Common.h"
#include "Sprite/Sprite_Table.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Base/Base_DataFile.h"
#include <string>
#include <vector>

namespace {
// Keeps the game's sprites in g_table and serves lookups, loading, adding and deleting by index or
// name. The SPRT reader fills the table, while run-time sprites enter through Sprite_Add and
// Sprite_Put. The table calls Bind on every store, so a sprite borrows its name from the table's
// own string, which lasts until the slot is stored again, deleted or freed. The second half wraps
// size and collision queries as plain functions that instances reach through g_InstanceServices.
// Sprite_InstallChunkReaders has to run before the loader meets the chunk.
void Bind(CSprite* s, int i, const std::string& name) {
    s->index = i;
    s->name = name.c_str();
}
ResourceTable<CSprite> g_table("__newsprite", true, Bind);
std::vector<CSprite*>& g_sprites = g_table.items;
} // namespace

void Sprite_FreeAll() { g_table.FreeAll(); }

void Sprite_Shutdown() { Sprite_FreeAll(); }

bool Sprite_Load(const DataView& file, uint32_t body, uint32_t length) {
    return g_table.Load(file, body, length, "SPRT", "sprite");
}

void Sprite_InitTextures() {
    for (CSprite* s : g_sprites)
        if (s) {
            s->CreateTextures();
            s->CreatePageEntries();
        }
}

// Counts slots, with gaps and deleted sprites included, so it is a loop bound and not the number
// of live sprites.
int Sprite_Count() { return g_table.Count(); }
bool Sprite_Exists(int i) { return g_table.Has(i); }
CSprite* Sprite_Get(int i) { return g_table.Get(i); }
const char* Sprite_GetName(int i) { return g_table.Name(i); }
int Sprite_Find(const char* name) { return g_table.Find(name); }
bool Sprite_Delete(int i) { return g_table.Delete(i); }

void Sprite_Put(int i, CSprite* sprite) {
    // A refused call leaves the sprite with the caller; an accepted one hands it to the table.
    if (i < 0 || i >= (int)g_sprites.size() || !sprite) return;
    if (g_sprites[i] && g_sprites[i] != sprite) delete g_sprites[i];
    // The name is copied because Store deletes the slot's string before it builds the new one. An
    // empty slot has no string, so slot 7 becomes "__newsprite7".
    std::string name = g_table.names[i] ? *g_table.names[i] : g_table.FreshName(i);
    g_table.Store(i, sprite, name.c_str());
}

int Sprite_Add(CSprite* sprite, const char* name) { return g_table.Add(sprite, name); }

#include "Object/Object_Main.h"
#include <cmath>

namespace {
// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(float v) { return Int32Saturated(std::nearbyint(v)); }

bool SpriteInfoOf(int32_t index, SpriteInfo* out) {
    CSprite* s = Sprite_Get(index);
    if (!s) return false;
    out->frames = s->frameCount;
    out->width = s->width;
    out->height = s->height;
    out->xorigin = s->xOrigin;
    out->yorigin = s->yOrigin;
    out->bboxLeft = s->bboxLeft;
    out->bboxTop = s->bboxTop;
    out->bboxRight = s->bboxRight;
    out->bboxBottom = s->bboxBottom;
    out->preciseMask = s->precise;
    out->type = s->kind;
    out->playbackSpeed = s->playbackSpeed;
    out->playbackSpeedType = s->playbackSpeedType;
    return true;
}
bool PointTest(int32_t sprite, int32_t image, const int32_t* box, int32_t x, int32_t y, float xs, float ys, float angle,
               int32_t px, int32_t py) {
    // A missing sprite counts as a hit here and in RectTest, as there is no mask to rule it out;
    // SpriteSpriteTest answers false instead.
    CSprite* s = Sprite_Get(sprite);
    return !s || s->CollidePoint(image, {box[0], box[1], box[2], box[3]}, x, y, xs, ys, angle, px, py);
}
// shape 0 rectangle, 1 ellipse, 2 line.
bool RectTest(int32_t sprite, int32_t image, const int32_t* box, int32_t x, int32_t y, float xs, float ys, float angle,
              int32_t x1, int32_t y1, int32_t x2, int32_t y2, int shape) {
    CSprite* s = Sprite_Get(sprite);
    if (!s) return true;
    InstanceBox b{box[0], box[1], box[2], box[3]};
    if (shape == 2) return s->CollideLine(image, b, x, y, xs, ys, angle, x1, y1, x2, y2);
    if (shape == 1) return s->CollideEllipse(image, b, x, y, xs, ys, angle, x1, y1, x2, y2);
    return s->CollideRectangle(image, b, x, y, xs, ys, angle, x1, y1, x2, y2);
}
// Two instances' masks meet at their positions truncated while the collision tree is in use (its boxes are
// truncated too), else rounded.
bool SpriteSpriteTest(CInstance* a, CInstance* b) {
    CSprite* sa = Sprite_Get((a->maskIndex >= 0 ? a->maskIndex : a->spriteIndex));
    CSprite* sb = Sprite_Get((b->maskIndex >= 0 ? b->maskIndex : b->spriteIndex));
    if (!sa || !sb) return false;
    const bool truncate = (g_GameOptionFlags & OPTION_COLLISION_TREE) != 0;
    // A position of -1.6 becomes -1 truncated but -2 rounded. Image indices below are truncated in
    // both modes.
    auto place = [truncate](float v) { return truncate ? Int32Saturated(v) : RoundEven(v); };
    return sa->PreciseCollision(
        Int32Saturated(a->imageIndex), {a->bbox[0], a->bbox[1], a->bbox[2], a->bbox[3]}, place(a->x),
        place(a->y), a->xscale, a->yscale, a->angle, sb, Int32Saturated(b->imageIndex),
        {b->bbox[0], b->bbox[1], b->bbox[2], b->bbox[3]}, place(b->x), place(b->y), b->xscale, b->yscale,
        b->angle);
}
} // namespace

int Sprite_MakeDataTexture(const uint8_t* data, uint32_t maxSize, uint32_t flags, int32_t) {
    // Without a device no texture can be made, and -1 says so.
    if (!GR_D3D_HasDevice()) return -1;
    return GR_Texture_CreateFromImageData(data, maxSize, 0, (int)flags);
}

void Sprite_InstallChunkReaders() {
    Runner_SetChunkReader("SPRT", Sprite_Load);
    g_InstanceServices.spriteInfo = SpriteInfoOf;
    g_InstanceServices.spritePointTest = PointTest;
    g_InstanceServices.spriteRectTest = RectTest;
    g_InstanceServices.spriteSpriteTest = SpriteSpriteTest;
}
