// The sprite table and the SPRT chunk reader.
#include "Sprite/Sprite_Main.h"
#include "Graphics_API/Graphics_API.h"
#include "Runner/Runner_Data.h"
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {
std::vector<CSprite*> g_sprites;
std::vector<std::string*> g_names;
std::unordered_map<std::string, int> g_byName;

void Store(int i, CSprite* s, const char* name) {
    if ((int)g_sprites.size() <= i) {
        g_sprites.resize(i + 1, nullptr);
        g_names.resize(i + 1, nullptr);
    }
    delete g_names[i];
    g_names[i] = new std::string(name ? name : "");
    g_byName[*g_names[i]] = i;
    g_sprites[i] = s;
    s->index = i;
    s->name = g_names[i]->c_str();
}
} // namespace

void Sprite_FreeAll() {
    for (CSprite* s : g_sprites) delete s;
    for (std::string* n : g_names) delete n;
    g_sprites.clear();
    g_names.clear();
    g_byName.clear();
}

void Sprite_Shutdown() { Sprite_FreeAll(); }

bool Sprite_Load(const DataView& file, uint32_t body, uint32_t length) {
    Sprite_FreeAll();
    int32_t n;
    if (!file.List(body, body + length, &n)) return Runner_Damaged("SPRT: the sprite count does not fit the chunk");
    g_sprites.assign(n, nullptr);
    g_names.assign(n, nullptr);
    for (int32_t i = 0; i < n; i++) {
        uint32_t off, nameOff;
        file.U32(body + 4 + 4 * i, &off);
        if (off == 0) continue;
        const char* name;
        if (!file.U32(off, &nameOff) || !file.Text(nameOff, &name))
            return Runner_Damaged("SPRT: the name of sprite %d lies outside the file", i);
        CSprite* s = new CSprite();
        const char* why = nullptr;
        if (!s->LoadFromRecord(file, off, g_GR_LayerFormat, &why)) {
            delete s;
            return Runner_Damaged("SPRT: sprite %d: %s", i, why);
        }
        Store(i, s, name);
    }
    return true;
}

void Sprite_InitTextures() {
    for (CSprite* s : g_sprites)
        if (s) {
            s->CreateTextures();
            s->CreatePageEntries();
        }
}

int Sprite_Count() { return (int)g_sprites.size(); }
bool Sprite_Exists(int i) { return i >= 0 && i < (int)g_sprites.size() && g_sprites[i]; }
CSprite* Sprite_Get(int i) { return i >= 0 && i < (int)g_sprites.size() ? g_sprites[i] : nullptr; }
const char* Sprite_GetName(int i) { return Sprite_Exists(i) ? g_names[i]->c_str() : "<undefined>"; }
int Sprite_Find(const char* name) {
    if (!name) return -1;
    auto it = g_byName.find(name);
    return it == g_byName.end() ? -1 : it->second;
}

bool Sprite_Delete(int i) {
    if (!Sprite_Exists(i)) return false;
    auto it = g_byName.find(*g_names[i]);
    if (it != g_byName.end() && it->second == i) g_byName.erase(it);
    delete g_sprites[i];
    delete g_names[i];
    g_sprites[i] = nullptr;
    g_names[i] = nullptr;
    return true;
}

void Sprite_Put(int i, CSprite* sprite) {
    if (i < 0 || i >= (int)g_sprites.size() || !sprite) return;
    if (g_sprites[i] && g_sprites[i] != sprite) delete g_sprites[i];
    std::string name = g_names[i] ? *g_names[i] : "__newsprite" + std::to_string(i);
    Store(i, sprite, name.c_str());
}

int Sprite_Add(CSprite* sprite, const char* name) {
    int i = (int)g_sprites.size();
    char made[32];
    if (!name) {
        std::snprintf(made, sizeof made, "__newsprite%d", i);
        name = made;
    }
    Store(i, sprite, name);
    return i;
}

#include "Background/Background_Main.h"
#include "Object/Object_Main.h"
#include "Runner/Runner_Load.h"
#include "Variable/Variable_BuiltIn.h"
#include <cmath>

namespace {
int32_t RoundEven(float v) { return (int32_t)std::nearbyint(v); }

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
bool SpriteSpriteTest(CInstance* a, CInstance* b) {
    CSprite* sa = Sprite_Get((a->maskIndex >= 0 ? a->maskIndex : a->spriteIndex));
    CSprite* sb = Sprite_Get((b->maskIndex >= 0 ? b->maskIndex : b->spriteIndex));
    if (!sa || !sb) return false;
    return sa->PreciseCollision((int)a->imageIndex, {a->bbox[0], a->bbox[1], a->bbox[2], a->bbox[3]}, RoundEven(a->x),
                                RoundEven(a->y), a->xscale, a->yscale, a->angle, sb, (int)b->imageIndex,
                                {b->bbox[0], b->bbox[1], b->bbox[2], b->bbox[3]}, RoundEven(b->x), RoundEven(b->y),
                                b->xscale, b->yscale, b->angle);
}
bool BackgroundSize(int32_t index, int32_t* w, int32_t* h) {
    CBackground* b = Background_Get(index);
    if (!b) return false;
    *w = b->width;
    *h = b->height;
    return true;
}
} // namespace

int Sprite_MakeDataTexture(const uint8_t* data, uint32_t maxSize, uint32_t flags, int32_t) {
    if (!GR_D3D_HasDevice()) return -1;
    return GR_Texture_CreateFromImageData(data, maxSize, 0, (int)flags);
}

void Sprite_InstallChunkReaders() {
    Runner_SetChunkReader("SPRT", Sprite_Load);
    Runner_SetChunkReader("BGND", Background_Load);
    g_pfnBackgroundSize = BackgroundSize;
    g_InstanceServices.spriteInfo = SpriteInfoOf;
    g_InstanceServices.spritePointTest = PointTest;
    g_InstanceServices.spriteRectTest = RectTest;
    g_InstanceServices.spriteSpriteTest = SpriteSpriteTest;
}
