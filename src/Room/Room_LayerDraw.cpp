#include "Room/Room_LayerDraw.h"
#include "Background/Background_Class.h"
#include "Base/Base_Common.h"
#include "Code/VM_Error.h"
#include "Background/Background_Main.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_QuadGrid.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Draw.h"
#include "Code/Code_Script.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include <algorithm>
#include <cmath>

namespace {
// Where a tileset's tiles lie on its texture.
struct TilesetCoords {
    TextureObject* texture = nullptr;
    float borderU = 0, borderV = 0, tileU = 0, tileV = 0, strideU = 0, strideV = 0;
    float scaleX = 1, scaleY = 1;
    bool plain = false;
};

TilesetCoords Tileset_GetTexCoords(CBackground* ts) {
    TilesetCoords c;
    if (!ts || ts->tileWidth <= 0 || ts->tileHeight <= 0) return c;
    if (!ts->pageEntry && ts->textureId >= 0 && GR_Texture_IsValid(ts->textureId)) {
        TextureTableEntry* te = GR_Texture_GetEntry(ts->textureId);
        float w = (float)te->width, h = (float)te->height;
        if (w <= 0 || h <= 0) return c;
        c.texture = te->object;
        c.tileU = ts->tileWidth / w;
        c.tileV = ts->tileHeight / h;
        c.borderU = ts->borderX / w;
        c.borderV = ts->borderY / h;
        c.strideU = 2 * c.borderU + c.tileU;
        c.strideV = 2 * c.borderV + c.tileV;
        c.plain = true;
        return c;
    }
    TexturePageEntry* e = ts->pageEntry;
    TextureTableEntry* te = e ? GR_Texture_GetEntry(e->texture) : nullptr;
    if (!te || e->frameWidth <= 0 || e->frameHeight <= 0) return c;
    c.texture = te->object;
    c.scaleX = (float)e->width / (float)e->frameWidth;
    c.scaleY = (float)e->height / (float)e->frameHeight;
    if (e->xOffset == 0 && e->yOffset == 0 && e->cropWidth == e->frameWidth && e->cropHeight == e->frameHeight) {
        float tu = te->texelWidth, tv = te->texelHeight;
        c.tileU = ts->tileWidth * tu * c.scaleX;
        c.tileV = ts->tileHeight * tv * c.scaleY;
        c.borderU = e->x * tu + ts->borderX * tu * c.scaleX;
        c.borderV = e->y * tv + ts->borderY * tv * c.scaleY;
        c.strideU = 2 * (ts->borderX * tu * c.scaleX) + c.tileU;
        c.strideV = 2 * (ts->borderY * tv * c.scaleY) + c.tileV;
        c.plain = true;
    }
    return c;
}

// The tile of the image to show for a tile index and frame; 0 shows nothing.
uint32_t FrameTile(CBackground* ts, uint32_t index, int32_t frame) {
    if (!ts->tileTable || ts->framesPerTile <= 0) return index;
    int64_t at = (int64_t)ts->framesPerTile * index + frame;
    if (at < 0 || at >= (int64_t)ts->tileCount * ts->framesPerTile) return 0;
    return ts->tileTable[at];
}

// The texture coordinates of a cell's corners (top-left, top-right, bottom-left, bottom-right): the tile's turned by
// the mirror, flip and rotate bits.
void CellCorners(const TilesetCoords& c, CBackground* ts, uint32_t tile, uint32_t word, float u[4], float vv[4]) {
    uint32_t cols = (uint32_t)std::max(1, ts->columns);
    float uL = (float)(tile % cols) * c.strideU + c.borderU, vT = (float)(tile / cols) * c.strideV + c.borderV;
    float uR = uL + c.tileU, vB = vT + c.tileV;
    u[0] = uL, u[1] = uR, u[2] = uL, u[3] = uR;
    vv[0] = vT, vv[1] = vT, vv[2] = vB, vv[3] = vB;
    if (word & TILE_MIRROR)
        for (int k = 0; k < 4; k++) u[k] = u[k] == uL ? uR : uL;
    if (word & TILE_FLIP)
        for (int k = 0; k < 4; k++) vv[k] = vv[k] == vT ? vB : vT;
    if (word & TILE_ROTATE) {
        // One corner clockwise: top-left takes bottom-left's, top-right top-left's, bottom-right top-right's.
        float u0 = u[0], v0 = vv[0];
        u[0] = u[2], vv[0] = vv[2];
        u[2] = u[3], vv[2] = vv[3];
        u[3] = u[1], vv[3] = vv[1];
        u[1] = u0, vv[1] = v0;
    }
}

// The six vertices of one cell.
void WriteCell(VertexPosColourTex* v, const TilesetCoords& c, CBackground* ts, uint32_t tile, uint32_t word, float left,
               float top, float z) {
    float u[4], vv[4];
    CellCorners(c, ts, tile, word, u, vv);
    float right = left + (float)ts->tileWidth, bottom = top + (float)ts->tileHeight;
    const uint32_t white = 0xFFFFFFFF;
    v[0] = {left, top, z, white, u[0], vv[0]};
    v[1] = {right, top, z, white, u[1], vv[1]};
    v[2] = {left, bottom, z, white, u[2], vv[2]};
    v[3] = v[2];
    v[4] = v[1];
    v[5] = {right, bottom, z, white, u[3], vv[3]};
}

// A tile of a cropped page entry, drawn as a general part of the background.
void DrawCroppedTile(CBackground* ts, const TilesetCoords& c, uint32_t tile, uint32_t word, float left, float top) {
    uint32_t cols = (uint32_t)std::max(1, ts->columns);
    float tw = ts->tileWidth * c.scaleX, th = ts->tileHeight * c.scaleY;
    float bx = ts->borderX * c.scaleX, by = ts->borderY * c.scaleY;
    float sl = (float)(tile % cols) * (tw + 2 * bx) + bx, st = (float)(tile / cols) * (th + 2 * by) + by;
    float xs = (word & TILE_MIRROR) ? -1.0f : 1.0f, ys = (word & TILE_FLIP) ? -1.0f : 1.0f;
    float angle = (word & TILE_ROTATE) ? -90.0f : 0.0f;
    float hw = ts->tileWidth * 0.5f, hh = ts->tileHeight * 0.5f, x, y;
    if (word & TILE_ROTATE) {
        x = left + hh * (1 + ys);
        y = top + hw * (1 - xs);
    } else {
        x = left + hw * (1 - xs);
        y = top + hh * (1 - ys);
    }
    ts->DrawGeneral(sl, st, tw, th, x, y, xs / c.scaleX, ys / c.scaleY, angle, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
}

bool Drawable(CInstance* i) { return !i->markedForDeletion && !i->deactivated && i->visible && i->object; }

void DrawInstance(CInstance* i) {
    if (!Drawable(i)) return;
    if (i->object->HasEvent(8, 0)) {
        Draw_CurrentInstance = i;
        PerformEvent_Instance(i, i, 8, 0);
        Draw_CurrentInstance = nullptr;
        return;
    }
    CSprite* s = Sprite_Get(i->spriteIndex);
    if (!s) return;
    Draw_CurrentInstance = i;
    if (i->xscale == 1 && i->yscale == 1 && i->angle == 0 && i->blend == 0xFFFFFF && i->alpha == 1)
        s->DrawSimple(Int32Saturated(std::floor(i->imageIndex)), i->x, i->y);
    else
        s->Draw(Int32Saturated(i->imageIndex), i->x, i->y, i->xscale, i->yscale, i->angle, i->blend,
                i->alpha);
    Draw_CurrentInstance = nullptr;
}

void DrawBackground(CGameRoom* room, const int32_t rect[4], RoomLayer* l, LayerElement* e) {
    BackgroundLayerData* b = e->background;
    if (!b || !b->visible) return;
    if (CSprite* s = Sprite_Get(b->sprite)) {
        float xs = b->xscale, ys = b->yscale;
        if (b->stretch && room && s->width > 0 && s->height > 0) {
            xs = (float)room->width / (float)s->width;
            ys = (float)room->height / (float)s->height;
        }
        int32_t ox = s->xOrigin, oy = s->yOrigin;
        s->xOrigin = s->yOrigin = 0;
        // The view rectangle may span the whole integer range: its size is taken in 64 bits.
        float w = (float)((int64_t)rect[2] - rect[0]), h = (float)((int64_t)rect[3] - rect[1]);
        s->DrawTiled(Int32Saturated(b->imageIndex), l->x, l->y, xs, ys, b->htiled, b->vtiled, (float)rect[0],
                     (float)rect[1], w, h, (int)(b->blend & 0xFFFFFF), b->alpha);
        s->xOrigin = ox;
        s->yOrigin = oy;
        return;
    }
    // No sprite: the colour fills the whole target.
    Matrix44 world, view, proj;
    GR_Matrix_Get(MATRIX_WORLD, &world);
    GR_Matrix_Get(MATRIX_VIEW, &view);
    GR_Matrix_Get(MATRIX_PROJECTION, &proj);
    Matrix44 id = Matrix44::Identity();
    GR_Matrix_Set(MATRIX_WORLD, id);
    GR_Matrix_Set(MATRIX_VIEW, id);
    GR_Matrix_Set(MATRIX_PROJECTION, id);
    g_States.Push();
    g_States.SetRenderState(8, 0);
    uint32_t c = GR_Colour_WithAlpha((int)(b->blend & 0xFFFFFF), b->alpha);
    if (GR_Shader_Current() && g_GR.whiteTexture) {
        // A shader reads texture coordinates and samples its texture: the white texture leaves the colour as it is.
        VertexPosColourTex* v = (VertexPosColourTex*)GR_Batch_AllocVertices(5, g_GR.whiteTexture, 24, 4);
        v[0] = {-1, -1, 1, c, 0, 0};
        v[1] = {-1, 1, 1, c, 0, 1};
        v[2] = {1, -1, 1, c, 1, 0};
        v[3] = {1, 1, 1, c, 1, 1};
    } else {
        VertexPosColour* v = (VertexPosColour*)GR_Batch_AllocVertices(5, g_GR.whiteTexture, 16, 4);
        v[0] = {-1, -1, 1, c};
        v[1] = {-1, 1, 1, c};
        v[2] = {1, -1, 1, c};
        v[3] = {1, 1, 1, c};
    }
    GraphicsFlush();
    GR_Matrix_Set(MATRIX_WORLD, world);
    GR_Matrix_Set(MATRIX_VIEW, view);
    GR_Matrix_Set(MATRIX_PROJECTION, proj);
    g_States.Pop();
}

// The visible cells x0 to x1 - 1 across and y0 to y1 - 1 down of a tilemap given to the device as one grid, where
// no cell is rotated (a rotated cell's texture does not run along the grid): the cells' corners and texture
// coordinates are those WriteCell gives them. False where the grid was not drawn (the caller writes the cells).
bool DrawTileGrid(const TilesetCoords& c, CBackground* ts, LayerElement* e, uint32_t mask, int32_t frame, int32_t x0,
                  int32_t x1, int32_t y0, int32_t y1, float ox, float oy, float z) {
    const int32_t columns = x1 - x0, rows = y1 - y0, tw = ts->tileWidth, th = ts->tileHeight;
    thread_local std::vector<float> t_x, t_y, t_uv;
    // The kind of a tile with its mirror and flip bits, valid in the draw whose stamp it carries.
    struct KindOf {
        uint32_t stamp, kind;
    };
    thread_local std::vector<uint32_t> t_cells;
    thread_local std::vector<KindOf> t_kindOf;
    thread_local uint32_t t_stamp = 0;
    if (++t_stamp == 0) {
        for (KindOf& k : t_kindOf) k.stamp = 0;
        t_stamp = 1;
    }
    t_x.resize(2 * (size_t)columns);
    t_y.resize(2 * (size_t)rows);
    t_cells.resize((size_t)columns * rows);
    t_uv.clear();
    for (int32_t k = 0; k < columns; ++k) {
        float left = (x0 + k) * (float)tw + ox;
        t_x[2 * k] = left;
        t_x[2 * k + 1] = left + (float)ts->tileWidth;
    }
    for (int32_t k = 0; k < rows; ++k) {
        float top = (y0 + k) * (float)th + oy;
        t_y[2 * k] = top;
        t_y[2 * k + 1] = top + (float)ts->tileHeight;
    }
    // Kinds of cell: a tile with its mirror and flip bits, numbered from 1 in the order met. (The thread's own
    // tables are reached through references taken once: every use of them by name checks that they are made.)
    std::vector<KindOf>& kindOf = t_kindOf;
    const uint32_t stamp = t_stamp;
    const bool animated = ts->tileTable && ts->framesPerTile > 0;
    static_assert(TILE_MIRROR == 1u << 28 && TILE_FLIP == 1u << 29, "the key takes the two bits as they lie");
    uint32_t kinds = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const uint32_t* row = e->tiles + (size_t)(y0 + r) * e->width + x0;
        uint32_t* out = t_cells.data() + (size_t)r * columns;
        uint32_t drawn = 0; // the bits of the row's drawn cells (a rotated one ends the grid)
        for (int32_t col = 0; col < columns; ++col) {
            const uint32_t w = row[col] & mask;
            const uint32_t index = w & TILE_INDEX_MASK;
            const uint32_t tile = index && animated ? FrameTile(ts, index, frame) : index;
            if (!tile) {
                out[col] = 0;
                continue;
            }
            drawn |= w;
            const uint64_t key = (uint64_t)tile * 4 + ((w >> 28) & 3); // the tile, mirrored (1) and flipped (2)
            if (key >= kindOf.size()) {
                if (key >= ((uint64_t)1 << 22)) return false;
                kindOf.resize(key + 1, KindOf{0, 0});
            }
            KindOf& k = kindOf[key];
            if (k.stamp != stamp) {
                float u[4], vv[4];
                CellCorners(c, ts, tile, w, u, vv);
                k = {stamp, ++kinds};
                t_uv.insert(t_uv.end(), {u[0], u[1], vv[0], vv[2]});
            }
            out[col] = k.kind;
        }
        if (drawn & TILE_ROTATE) return false;
    }
    if (kinds == 0) return true; // nothing to draw
    GR_QuadGrid g;
    g.columns = columns, g.rows = rows, g.kinds = (int)kinds;
    g.x = t_x.data(), g.y = t_y.data(), g.uv = t_uv.data(), g.cells = t_cells.data();
    g.z = z;
    g.colour = 0xFFFFFFFF;
    return GR_Batch_DrawQuadGrid(c.texture, g);
}

bool TileInRect(const int32_t rect[4], float x, float y, float w, float h) {
    float x1 = x, x2 = x + w, y1 = y, y2 = y + h;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    return rect[2] >= x1 && rect[3] >= y1 && x2 >= rect[0] && y2 >= rect[1];
}

void DrawOldTile(const int32_t rect[4], RoomLayer* l, LayerElement* e) {
    CSprite* s = e->visible ? Sprite_Get(e->sprite) : nullptr;
    if (!s || !TileInRect(rect, e->x, e->y, e->width * e->xscale, e->height * e->yscale)) return;
    s->DrawPart(0, (float)e->left, (float)e->top, (float)e->width, (float)e->height, (float)((double)l->x + e->x),
                (float)((double)l->y + e->y), e->xscale, e->yscale, (int)(e->blend & 0xFFFFFF), e->alpha);
}

void DrawTileBlocks(const int32_t rect[4], RoomLayer* l, LayerElement* e) {
    for (TileBlock* b = e->blockHead; b; b = b->next)
        for (int32_t k = 0; k < b->used; ++k) {
            const BlockTile& t = b->tiles[k];
            CSprite* s = t.visible ? Sprite_Get(t.sprite) : nullptr;
            if (!s || !TileInRect(rect, t.x, t.y, t.width * t.xscale, t.height * t.yscale)) continue;
            s->DrawPart(0, (float)t.left, (float)t.top, (float)t.width, (float)t.height, (float)((double)l->x + t.x),
                        (float)((double)l->y + t.y), t.xscale, t.yscale, (int)(t.blend & 0xFFFFFF), t.alpha);
        }
}
} // namespace

void Tilemap_Draw(const int32_t rect[4], RoomLayer* layer, LayerElement* e, float x, float y, float z) {
    if (!e || !e->tiles || e->width <= 0 || e->height <= 0) return;
    CBackground* ts = Background_Get(e->tileset);
    TilesetCoords c = Tileset_GetTexCoords(ts);
    if (!c.texture) return;
    float ox = x, oy = y;
    if (layer) {
        ox = e->x + layer->x;
        oy = e->y + layer->y;
        z = GR_Draw_GetDepth();
    }
    uint32_t mask = e->mask & g_Layers.globalTileMask;
    int32_t frame = Int32Saturated(e->frame);
    int32_t tw = ts->tileWidth, th = ts->tileHeight;
    if (!c.plain) {
        float saved = GR_Draw_GetDepth();
        GR_Draw_SetDepth(z);
        for (int32_t r = 0; r < e->height; ++r)
            for (int32_t col = 0; col < e->width; ++col) {
                uint32_t w = e->tiles[(size_t)r * e->width + col];
                uint32_t index = w & mask & TILE_INDEX_MASK;
                uint32_t tile = index ? FrameTile(ts, index, frame) : 0;
                if (tile) DrawCroppedTile(ts, c, tile, w & mask, col * (float)tw + ox, r * (float)th + oy);
            }
        GR_Draw_SetDepth(saved);
        return;
    }
    // The cells under the rectangle, in 64 bits: a script may place the map anywhere.
    int64_t ix = Int32Saturated(ox), iy = Int32Saturated(oy);
    int32_t x0 = (int32_t)std::max<int64_t>(((int64_t)rect[0] - ix) / tw, 0);
    int32_t x1 = (int32_t)std::min<int64_t>(((int64_t)rect[2] - ix + tw) / tw, e->width);
    int32_t y0 = (int32_t)std::max<int64_t>(((int64_t)rect[1] - iy) / th, 0);
    int32_t y1 = (int32_t)std::min<int64_t>(((int64_t)rect[3] - iy + th) / th, e->height);
    if (x0 >= x1 || y0 >= y1) return;
    if (DrawTileGrid(c, ts, e, mask, frame, x0, x1, y0, y1, ox, oy, z)) return;
    int64_t left = (int64_t)(x1 - x0) * (y1 - y0);
    int32_t perRun = std::max(1, GR_Batch_GetMaxVertices() / 6);
    VertexPosColourTex* v = nullptr;
    int32_t room = 0;
    for (int32_t r = y0; r < y1; ++r) {
        const uint32_t* row = e->tiles + (size_t)r * e->width;
        for (int32_t col = x0; col < x1; ++col, --left) {
            uint32_t w = row[col];
            uint32_t index = w & mask & TILE_INDEX_MASK;
            if (!index) continue;
            uint32_t tile = FrameTile(ts, index, frame);
            if (!tile) continue;
            if (room == 0) {
                room = (int32_t)std::min<int64_t>(left, perRun);
                v = (VertexPosColourTex*)GR_Batch_AllocVertices(4, c.texture, 24, room * 6);
            }
            WriteCell(v, c, ts, tile, w & mask, col * (float)tw + ox, r * (float)th + oy, z);
            v += 6;
            --room;
        }
    }
    if (room > 0) GR_Batch_ReturnVertices(room * 6);
}

void Tile_Draw(const int32_t rect[4], CBackground* ts, uint32_t word, float frame, float x, float y, float z) {
    if (!rect || !ts) return;
    TilesetCoords c = Tileset_GetTexCoords(ts);
    if (!c.texture) return;
    word &= g_Layers.globalTileMask;
    uint32_t index = word & TILE_INDEX_MASK;
    if (!index) return;
    int32_t per = std::max(1, ts->framesPerTile);
    uint32_t tile = FrameTile(ts, index, Int32Saturated(std::fmod(std::trunc(frame), (float)per)));
    if (!tile) return;
    if (!c.plain) {
        float saved = GR_Draw_GetDepth();
        GR_Draw_SetDepth(z);
        DrawCroppedTile(ts, c, tile, word, x, y);
        GR_Draw_SetDepth(saved);
        return;
    }
    VertexPosColourTex* v = (VertexPosColourTex*)GR_Batch_AllocVertices(4, c.texture, 24, 6);
    WriteCell(v, c, ts, tile, word, x, y, z);
}

void Layer_RunScript(int32_t layerId, int32_t script, int type, int number) {
    if (script == -1 || !g_Layers.scriptInstance) return;
    int32_t so = g_CurrentEventObject, st = g_CurrentEventType, sn = g_CurrentEventSubtype;
    g_CurrentEventObject = layerId;
    g_CurrentEventType = type;
    g_CurrentEventSubtype = number;
    QNValue result = QNValue_MakeUndefined();
    Script_Perform(script, g_Layers.scriptInstance, g_Layers.scriptInstance, 0, &result, nullptr);
    QNValue_Free(&result);
    g_CurrentEventObject = so;
    g_CurrentEventType = st;
    g_CurrentEventSubtype = sn;
}

namespace {
// The walks over a room's layers run scripts (a layer's begin and end scripts, the instances' draw events), which may
// destroy or make layers and elements; their records then go back to the pools and serve the next ones made. A walk
// goes through the layers the room had when it began, from the deepest, finding each by its id (one destroyed
// meanwhile is passed over, one made meanwhile waits for the next walk); in a layer it goes on from an element that
// is still where it was, or from the element that followed it (see Following).
struct LayerWalk {
    // A room's few layers are held in place; a room of many more takes a list of its own.
    int32_t held[32];
    std::vector<int32_t> more;
    const int32_t* first = held;
    int32_t count = 0;
    explicit LayerWalk(CGameRoom* room) {
        for (RoomLayer* l = room->layers.tail; l; l = l->prev) {
            if (count == 32) more.assign(held, held + 32);
            if (count < 32) held[count] = l->id;
            else more.push_back(l->id);
            ++count;
        }
        if (count > 32) first = more.data();
    }
    const int32_t* begin() const { return first; }
    const int32_t* end() const { return first + count; }
};
bool StillIn(CGameRoom* room, RoomLayer* l, LayerElement* e, int32_t id) {
    LayerElement** found = room->layers.elementIds.Find(id);
    return found && *found == e && e->layer == l;
}
// The element a walk goes on with after a script ran for e (with the id e had): e's successor while e is still in
// place; else the successor e had before the script, while that one is; else none (the rest of the layer waits for
// the next walk).
LayerElement* Following(CGameRoom* room, RoomLayer* l, LayerElement* e, int32_t id, LayerElement* next,
                        int32_t nextId) {
    if (StillIn(room, l, e, id)) return e->next;
    return next && StillIn(room, l, next, nextId) ? next : nullptr;
}
} // namespace

void Layer_DrawAll(CGameRoom* room, const int32_t rect[4]) {
    if (!room) return;
    LayerWalk walk(room);
    for (int32_t layerId : walk) {
        RoomLayer* l = Layer_FindById(room, layerId);
        if (!l || !l->visible) continue;
        GR_Draw_SetDepth((float)(g_Layers.forceDepth ? g_Layers.forcedDepth : l->depth));
        // The layer's shader is reset after it on every way out, also when one of its scripts destroyed the layer.
        const bool shaderSet = l->shader != -1;
        if (shaderSet && !GR_Shader_Select(l->shader)) Error_Report("Illegal shader handle", false);
        Layer_RunScript(l->id, l->beginScript, 8, 0);
        if (Layer_FindById(room, layerId) != l) {
            if (shaderSet) GR_Shader_Reset();
            continue;
        }
        for (LayerElement *e = l->head, *next = nullptr; e; e = next) {
            next = e->next;
            switch (e->kind) {
            case LAYER_ELEMENT_BACKGROUND: DrawBackground(room, rect, l, e); break;
            case LAYER_ELEMENT_INSTANCE:
                if (e->instance && e->instance->deactivated) {
                    next = nullptr;
                } else if (e->instance) {
                    int32_t id = e->id, nextId = next ? next->id : -1;
                    DrawInstance(e->instance);
                    next = Layer_FindById(room, layerId) == l ? Following(room, l, e, id, next, nextId) : nullptr;
                }
                break;
            case LAYER_ELEMENT_TILE_BLOCKS: DrawTileBlocks(rect, l, e); break;
            case LAYER_ELEMENT_SPRITE:
                if (CSprite* s = Sprite_Get(e->sprite))
                    s->Draw(Int32Saturated(e->imageIndex), (float)((double)l->x + e->x),
                            (float)((double)l->y + e->y), e->xscale, e->yscale, e->angle,
                            (int)(e->blend & 0xFFFFFF), e->alpha);
                break;
            case LAYER_ELEMENT_TILEMAP: Tilemap_Draw(rect, l, e, 0, 0, 0); break;
            case LAYER_ELEMENT_TILE: DrawOldTile(rect, l, e); break;
            case LAYER_ELEMENT_PARTICLES:
                if (g_RoomParticleDraw.drawElement) g_RoomParticleDraw.drawElement(e->particleSystem);
                break;
            default: break;
            }
        }
        if (Layer_FindById(room, layerId) == l) Layer_RunScript(l->id, l->endScript, 8, 0);
        if (shaderSet) GR_Shader_Reset();
    }
    GraphicsFlush();
}

bool Layer_DrawEvent(CGameRoom* room, int type, int number, bool clear, void (*clearFn)()) {
    bool cleared = false;
    if (!room) return false;
    LayerWalk walk(room);
    for (int32_t layerId : walk) {
        RoomLayer* l = Layer_FindById(room, layerId);
        if (!l || !l->visible) continue;
        const bool shaderSet = l->shader != -1;
        if (shaderSet && !GR_Shader_Select(l->shader)) Error_Report("Illegal shader handle", false);
        Layer_RunScript(l->id, l->beginScript, type, number);
        if (Layer_FindById(room, layerId) != l) {
            if (shaderSet) GR_Shader_Reset();
            continue;
        }
        for (LayerElement *e = l->head, *next = nullptr; e; e = next) {
            next = e->next;
            if (e->kind != LAYER_ELEMENT_INSTANCE || !e->instance) continue;
            CInstance* i = e->instance;
            if (i->deactivated) break;
            if (i->markedForDeletion || !i->visible || !i->object || !i->object->HasEvent(type, number)) continue;
            if (clear && !cleared && clearFn) {
                clearFn();
                cleared = true;
            }
            int32_t id = e->id, nextId = next ? next->id : -1;
            PerformEvent_Instance(i, i, type, number);
            next = Layer_FindById(room, layerId) == l ? Following(room, l, e, id, next, nextId) : nullptr;
        }
        if (Layer_FindById(room, layerId) == l) Layer_RunScript(l->id, l->endScript, type, number);
        if (shaderSet) GR_Shader_Reset();
    }
    return cleared;
}
