/*
 * Keeps each room's layers in a linked list sorted from the smallest depth to the greatest, with a
 * linked list of elements on each layer and id tables on the room for finding both. Layers,
 * elements and tile blocks are taken from free-list pools and go back there reset. Layers come
 * from room data, from a copy of another room or from a saved game; Layer_RoomStart then binds and
 * builds their elements, Layer_StepRoom moves and animates them, and Layer_ReleaseRoom or
 * Layer_TeardownRoom ends them. A change of links has to keep the lists, the tables, the element
 * cache and the instance's own layerId and onLayer in agreement. Elements of deactivated instances
 * belong at the tail, because some walks stop at the first one they meet.
 */
#include "Room/Room_Layers.h"
#include "Base/Base_Common.h"
#include "Base/Base_Console.h"
#include "Background/Background_Main.h"
#include "Background/Background_Class.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Room/Room_SaveStream.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// State shared by all rooms: the id counters, the pools flag, the script instance, the target room
// and the global tile mask.
LayerSystemState g_Layers;

// The target number is tried first as an index among the running rooms, then as a room number
// through Room_Get. A negative target, or one that fits neither, gives the current room.
CGameRoom* Layer_GetTargetRoom() {
    int32_t t = g_Layers.targetRoom;
    if (t >= 0) {
        if (t < RunRooms_Count() && RunRooms_At(t)) return RunRooms_At(t);
        if (CGameRoom* r = Room_Get(t)) return r;
    }
    return Run_CurrentRoom;
}

// ---------------------------------------------------------------------------------------------------------
// Pools: free lists refilled in doubling batches; records are never given back while the program runs.

namespace {
// Pool numbers: 0 for layers, 1 to 7 for the element kinds, 8 for tile blocks. kInitial and
// Layer_PoolFree use the same numbering.
enum { POOL_LAYER = 0, POOL_BLOCK = 8, POOL_COUNT = 9 };
// Size of the first batch of each pool. The layer pool makes 32 records, then 64, then 128, as
// Take doubles the refill.
const int32_t kInitial[POOL_COUNT] = {32, 32, 256, 32, 64, 32, 32, 1024, 32};

// The free records are chained through their own next pointers, so T needs next and prev and the
// pool needs no storage of its own. While refill is 0 an empty pool cannot serve Take, so
// MakePools has to run first.
template <typename T> struct Pool {
    T* free = nullptr;
    int32_t freeCount = 0;
    int32_t refill = 0;
    T* Take() {
        if (!free) {
            for (int32_t i = 0; i < refill; ++i) Give(new T());
            refill *= 2;
        }
        T* t = free;
        free = t->next;
        --freeCount;
        // Only the links are cleared here. Whoever gives a record back must have reset its other
        // fields, or the next user would find the old values.
        t->next = t->prev = nullptr;
        return t;
    }
    void Give(T* t) {
        t->prev = nullptr;
        t->next = free;
        free = t;
        ++freeCount;
    }
    // Deletes just the records lying in the free list; those taken out and still in use are
    // untouched. The grown refill stays until MakePools sets it again.
    void Empty() {
        while (free) {
            T* n = free->next;
            delete free;
            free = n;
        }
        freeCount = 0;
    }
};
Pool<RoomLayer> g_layerPool;
Pool<LayerElement> g_elementPools[8]; // by kind, 1 to 7
Pool<TileBlock> g_blockPool;

void MakePools() {
    g_layerPool.refill = kInitial[POOL_LAYER];
    for (int k = 1; k <= 7; ++k) g_elementPools[k].refill = kInitial[k];
    g_blockPool.refill = kInitial[POOL_BLOCK];
}

// Names compare ignoring the letter case of ASCII letters.
bool SameName(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    // Both names must end together: "Wall" against "wallpaper" matches four letters, then fails
    // because b still has a character.
    return i == a.size() && !b[i];
}

// Instances are destroyed as the destroy command does it: the destroy and clean-up events, then the mark.
// An instance whose destroy event is running (it may be the one that destroys this layer) is not destroyed
// again.
void DestroyInstance(CInstance* inst) {
    if (!inst || inst->markedForDeletion || inst->deactivated || inst->destroyPerformed) return;
    // Set before the events run, so that a destroy reached again from inside them returns at the
    // check above.
    inst->destroyPerformed = 1;
    PerformEvent_Instance(inst, inst, EVENT_DESTROY, 0);
    PerformEvent_Instance(inst, inst, EVENT_CLEANUP, 0);
    // The instance is not freed here. It is marked and counted as pending, so pointers to it held
    // by running event code stay usable for now.
    inst->markedForDeletion = 1;
    if (Run_CurrentRoom) ++Run_CurrentRoom->pendingDeletions;
}

// A missing neighbour means e was the head or the tail, so that end of the list moves instead. e
// must be on this very layer, or the ends and the count go wrong. The id tables, the cache and
// e->layer are left to the caller.
void UnlinkElement(RoomLayer* layer, LayerElement* e) {
    if (e->prev) e->prev->next = e->next;
    else layer->head = e->next;
    if (e->next) e->next->prev = e->prev;
    else layer->tail = e->prev;
    e->next = e->prev = nullptr;
    --layer->count;
}
// Puts an element that is on no list at the head or the tail and makes the layer its owner. The id
// tables are not touched; Layer_LinkElement does that for new elements.
void LinkElementAt(RoomLayer* layer, LayerElement* e, bool atBack) {
    e->layer = layer;
    if (atBack) {
        e->prev = layer->tail;
        e->next = nullptr;
        if (layer->tail) layer->tail->next = e;
        else layer->head = e;
        layer->tail = e;
    } else {
        e->next = layer->head;
        e->prev = nullptr;
        if (layer->head) layer->head->prev = e;
        else layer->tail = e;
        layer->head = e;
    }
    ++layer->count;
}

// Takes the layer out of the list only. Its entry in layerIds stays, which lets Layer_SetDepth
// relink it without touching the table.
void UnlinkLayer(RoomLayerSet& set, RoomLayer* l) {
    if (l->prev) l->prev->next = l->next;
    else set.head = l->next;
    if (l->next) l->next->prev = l->prev;
    else set.tail = l->prev;
    l->next = l->prev = nullptr;
    --set.count;
}
// Links l in front of the given layer, or at the tail when that is null. Depths are not compared
// here, so the caller has to pick a place that keeps the list sorted.
void LinkLayerBefore(RoomLayerSet& set, RoomLayer* l, RoomLayer* before) {
    if (!before) {
        l->prev = set.tail;
        l->next = nullptr;
        if (set.tail) set.tail->next = l;
        else set.head = l;
        set.tail = l;
    } else {
        l->next = before;
        l->prev = before->prev;
        if (before->prev) before->prev->next = l;
        else set.head = l;
        before->prev = l;
    }
    ++set.count;
}

void FreeBlocks(LayerElement* e) {
    while (TileBlock* b = e->blockHead) {
        // The head moves on before the block is wiped and given back, since both steps overwrite
        // its next pointer.
        e->blockHead = b->next;
        *b = TileBlock{};
        g_blockPool.Give(b);
    }
    e->blockTail = nullptr;
    e->blockCount = 0;
}

// What room end does to an element: its instance unbound, its tile blocks given back, not initialised.
void ResetElement(LayerElement* e) {
    if (e->kind == LAYER_ELEMENT_INSTANCE) {
        // The instance is looked up by its id, not through e->instance, and the element keeps that
        // id, so a later Layer_InitElement can bind it again.
        if (CInstance* inst = Instance_Find(e->instanceId)) {
            inst->onLayer = 0;
            inst->layerId = -1;
        }
        e->instance = nullptr;
    } else if (e->kind == LAYER_ELEMENT_TILE_BLOCKS) {
        // The tile sources stay, and BuildTileBlocks can make the blocks from them again.
        FreeBlocks(e);
    }
    e->initialised = false;
}

// Ties an element known only by instance id to the living instance. If none is found the element
// stays uninitialised, so a later initialisation tries again.
void BindInstanceElement(CGameRoom* room, RoomLayer* layer, LayerElement* e) {
    CInstance* inst = e->instanceId >= 0 ? Instance_Find(e->instanceId) : nullptr;
    if (!inst) return;
    RoomLayerSet& set = room->layers;
    if (inst->onLayer && inst->layerId != -1) {
        // An element of another layer already holds the instance: it gives way to this one.
        for (RoomLayer* l = set.head; l; l = l->next) {
            if (l->id != inst->layerId) continue;
            for (LayerElement* o = l->head; o; o = o->next) {
                if (o == e || o->kind != LAYER_ELEMENT_INSTANCE || o->instance != inst) continue;
                UnlinkElement(l, o);
                // The table entry and the cache are cleared while o still has its id;
                // LayerElement_Return wipes the record.
                set.elementIds.Remove(o->id);
                if (set.cache == o) set.cache = nullptr;
                LayerElement_Return(o);
                // The instance id has to lead to the element that now holds the instance, not to
                // the one just given back.
                set.instanceElements.Insert(inst->id, e);
                // o lies in the pool now and its next pointer belongs to the free list, so the
                // walk must not go on from it.
                break;
            }
            break;
        }
    }
    e->instance = inst;
    inst->layerId = layer->id;
    inst->onLayer = 1;
    e->initialised = true;
}

// Copies the tile sources into blocks of 32. With 70 sources new blocks start at i = 0, 32 and 64,
// and end with used at 32, 32 and 6. The block list should be empty beforehand, since new blocks
// are added behind the old ones.
void BuildTileBlocks(LayerElement* e) {
    int32_t n = e->tileSourceCount;
    e->tileCount = n;
    for (int32_t i = 0; i < n; ++i) {
        if (i % 32 == 0) {
            TileBlock* b = g_blockPool.Take();
            b->prev = e->blockTail;
            if (e->blockTail) e->blockTail->next = b;
            else e->blockHead = b;
            e->blockTail = b;
            ++e->blockCount;
        }
        const LayerTileRecord& s = e->tileSources[i];
        BlockTile& t = e->blockTail->tiles[i % 32];
        t.x = (float)s.x;
        t.y = (float)s.y;
        t.sprite = s.sprite;
        t.left = s.left;
        t.top = s.top;
        t.width = s.width;
        t.height = s.height;
        t.depth = (float)s.depth;
        t.id = s.id;
        t.xscale = s.xscale;
        t.yscale = s.yscale;
        // The colour word holds the blend in its low 24 bits and the alpha in the top 8:
        // 0x80FFFFFF gives blend 0xFFFFFF and alpha 128 / 255, about 0.5.
        t.blend = s.colour & 0xFFFFFF;
        t.alpha = (float)(s.colour >> 24) / 255.0f;
        t.visible = true;
        ++e->blockTail->used;
    }
    e->initialised = true;
}

// Frees what the element owns: the background made with new, the two arrays from MemoryManager and
// the blocks from their pool. Instances and particle systems are only referred to and are left
// alone.
void FreeOwned(LayerElement* e) {
    delete e->background;
    e->background = nullptr;
    MemoryManager::Free(e->tileSources);
    e->tileSources = nullptr;
    MemoryManager::Free(e->tiles);
    e->tiles = nullptr;
    FreeBlocks(e);
}
} // namespace

// The pools are made once, but the script instance is dropped and the tile mask put back on each
// call, and Layer_BuildFromRoomData calls this for each room that has a layer list.
void Layer_InitPools() {
    if (!g_Layers.poolsMade) {
        MakePools();
        g_Layers.poolsMade = true;
    }
    delete g_Layers.scriptInstance;
    g_Layers.scriptInstance = nullptr;
    // All bits but the topmost are set.
    g_Layers.globalTileMask = 0x7FFFFFFF;
}

RoomLayer* Layer_Take() {
    if (!g_Layers.poolsMade) Layer_InitPools();
    return g_layerPool.Take();
}

// The layer must already be out of the room's list and table and hold no elements: the reset drops
// its head and tail, and elements still on it would be lost.
void Layer_Return(RoomLayer* layer) {
    if (!layer) return;
    *layer = RoomLayer{};
    g_layerPool.Give(layer);
}

// Gives a default element of the kind, or null for a kind outside 1 to 7. It has no id and is on
// no layer until one of the link or add methods takes it.
LayerElement* LayerElement_Take(uint32_t kind) {
    if (kind < 1 || kind > 7) return nullptr;
    if (!g_Layers.poolsMade) Layer_InitPools();
    LayerElement* e = g_elementPools[kind].Take();
    e->kind = kind;
    return e;
}

void LayerElement_Return(LayerElement* e) {
    if (!e) return;
    // Read before the reset below clears it, since it decides which pool gets the record.
    uint32_t kind = e->kind;
    FreeOwned(e);
    *e = LayerElement{};
    // A kind outside 1 to 7 has no pool, so such an element is deleted.
    if (kind >= 1 && kind <= 7) g_elementPools[kind].Give(e);
    else delete e;
}

LayerElement* LayerElement_AllocParticleSystem() { return LayerElement_Take(LAYER_ELEMENT_PARTICLES); }

// The number of free records in one pool, not of those in use; a pool number outside 0 to 8 gives
// 0.
int32_t Layer_PoolFree(int pool) {
    if (pool == POOL_LAYER) return g_layerPool.freeCount;
    if (pool == POOL_BLOCK) return g_blockPool.freeCount;
    return pool >= 1 && pool <= 7 ? g_elementPools[pool].freeCount : 0;
}

// Only free records are deleted, so rooms should be torn down first. The state goes back to its
// defaults, poolsMade included, and the next Take sets up the pools with their first batch sizes.
void Layer_ResetSystem() {
    delete g_Layers.scriptInstance;
    g_layerPool.Empty();
    for (auto& p : g_elementPools) p.Empty();
    g_blockPool.Empty();
    g_Layers = LayerSystemState{};
}

// ---------------------------------------------------------------------------------------------------------
// Lookups

RoomLayer* Layer_FindByName(CGameRoom* room, const char* name) {
    // Unnamed layers are passed over. When several layers share a name, the one with the smallest
    // depth is found, as the list is sorted.
    if (!room || !name) return nullptr;
    for (RoomLayer* l = room->layers.head; l; l = l->next)
        if (l->named && SameName(l->name, name)) return l;
    return nullptr;
}

RoomLayer* Layer_FindById(CGameRoom* room, int32_t id) {
    if (!room) return nullptr;
    RoomLayer** l = room->layers.layerIds.Find(id);
    return l ? *l : nullptr;
}

RoomLayer* Layer_FindAtDepth(CGameRoom* room, int32_t depth, bool automaticOnly) {
    if (!room) return nullptr;
    // The list is sorted by depth, so the walk can end at the first layer deeper than the one
    // sought.
    for (RoomLayer* l = room->layers.head; l && l->depth <= depth; l = l->next)
        if (l->depth == depth && (!automaticOnly || l->automatic)) return l;
    return nullptr;
}

LayerElement* Layer_FindElementById(CGameRoom* room, int32_t id, RoomLayer** layerOut) {
    if (!room) return nullptr;
    RoomLayerSet& set = room->layers;
    LayerElement* e = nullptr;
    // The last element found is kept, so repeated lookups of one id skip the table. Code that
    // takes an element off the room has to clear the cache if it points there, or this would read
    // a pooled record.
    if (set.cache && set.cache->id == id) e = set.cache;
    else if (LayerElement** found = set.elementIds.Find(id)) e = set.cache = *found;
    // layerOut is not written when nothing is found, so callers should set it to null first.
    if (e && layerOut) *layerOut = e->layer;
    return e;
}

LayerElement* Layer_FindElementByName(RoomLayer* layer, const char* name) {
    if (!layer || !name) return nullptr;
    for (LayerElement* e = layer->head; e; e = e->next)
        if (e->named && SameName(e->name, name)) return e;
    return nullptr;
}

LayerElement* Layer_FindElementInLayer(RoomLayer* layer, int32_t id) {
    if (!layer) return nullptr;
    for (LayerElement* e = layer->head; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

// Goes through the instance element table, so it also answers for an element whose instance is not
// bound yet; -1 when the instance has no element on a layer.
int32_t Layer_GetInstanceLayerId(CGameRoom* room, int32_t instanceId) {
    if (!room) return -1;
    LayerElement** e = room->layers.instanceElements.Find(instanceId);
    return e && (*e)->layer ? (*e)->layer->id : -1;
}

// ---------------------------------------------------------------------------------------------------------
// Layers

void Layer_InsertByDepth(CGameRoom* room, RoomLayer* layer) {
    if (!room || !layer) return;
    RoomLayerSet& set = room->layers;
    // A new layer goes behind those of equal depth: with depths 0, 100, 100, a new 100 goes last
    // and a new 50 goes after the 0. The layer needs its final id before this call, because the
    // table is keyed by it.
    RoomLayer* at = set.head;
    while (at && at->depth <= layer->depth) at = at->next;
    LinkLayerBefore(set, layer, at);
    set.layerIds.Insert(layer->id, layer);
}

namespace {
RoomLayer* NewLayer(CGameRoom* room, int32_t depth, bool automatic) {
    RoomLayer* l = Layer_Take();
    // One above both the last id given out and the highest id read from room data: with 5 and 12
    // the new layer gets 13, and the next one 14.
    l->id = std::max(g_Layers.layerIdCounter, g_Layers.highestDataLayerId) + 1;
    g_Layers.layerIdCounter = l->id;
    l->depth = depth;
    l->automatic = automatic;
    return l;
}
} // namespace

// A null name leaves the layer unnamed, and lookups by name then pass over it. An empty string
// still counts as a name.
RoomLayer* Layer_Create(CGameRoom* room, int32_t depth, const char* name) {
    if (!room) return nullptr;
    RoomLayer* l = NewLayer(room, depth, false);
    if (name) {
        l->named = true;
        l->name = name;
    }
    Layer_InsertByDepth(room, l);
    return l;
}

// Automatic layers hold things placed by depth alone. They are destroyed again when the removal of
// an instance leaves them empty.
RoomLayer* Layer_CreateAutomatic(CGameRoom* room, int32_t depth) {
    if (!room) return nullptr;
    RoomLayer* l = NewLayer(room, depth, true);
    Layer_InsertByDepth(room, l);
    return l;
}

// Changes the depth and moves the layer only if its neighbours are then out of order. With merge
// the layer may be gone afterwards, its elements moved to another one, so the caller must not go
// on using the pointer.
void Layer_SetDepth(CGameRoom* room, RoomLayer* layer, int32_t d, bool merge) {
    if (!room || !layer || layer->depth == d) return;
    RoomLayerSet& set = room->layers;
    bool smaller = d < layer->depth;
    layer->depth = d;
    if (smaller) {
        // Towards smaller depths the layer passes those of equal depth as well. In 10, 20, 30, 40,
        // changing the 40 to 20 makes p stop at the 10, and the layer lands in front of the old
        // 20.
        RoomLayer* p = layer->prev;
        while (p && p->depth >= d) p = p->prev;
        if (p == layer->prev) return;
        UnlinkLayer(set, layer);
        // A null p means that no layer has a smaller depth, so this one becomes the head.
        LinkLayerBefore(set, layer, p ? p->next : set.head);
        return;
    }
    // Towards greater depths the layer also passes its equals, and ends up behind them.
    RoomLayer* n = layer->next;
    while (n && n->depth <= d) {
        // Two automatic layers of one depth become one. Layers that are not automatic keep their
        // identity even at equal depth.
        if (n->depth == d && merge && n->automatic && layer->automatic) {
            // Merged into the automatic layer of that depth: its elements go to that layer's tail.
            for (LayerElement* e = layer->head; e; e = e->next) {
                e->layer = n;
                // Later removals find the layer by this id, and the old id is about to leave the
                // table.
                if (e->kind == LAYER_ELEMENT_INSTANCE && e->instance) e->instance->layerId = n->id;
            }
            if (layer->head) {
                // The whole chain is hooked on in one step: its head behind the tail of n, its
                // tail as the new tail, and the counts added.
                layer->head->prev = n->tail;
                if (n->tail) n->tail->next = layer->head;
                else n->head = layer->head;
                n->tail = layer->tail;
                n->count += layer->count;
            }
            layer->head = layer->tail = nullptr;
            layer->count = 0;
            // The moved elements of active instances must not stay behind that layer's deactivated ones, where
            // the draw and event walks, which stop at the first deactivated instance, would never reach them.
            Layer_SendDeactivatedToBack(n);
            UnlinkLayer(set, layer);
            set.layerIds.Remove(layer->id);
            Layer_Return(layer);
            return;
        }
        n = n->next;
    }
    if (n == layer->next) return;
    UnlinkLayer(set, layer);
    LinkLayerBefore(set, layer, n);
}

// Removes the layer with all its elements and destroys the instances on it, which runs their
// destroy and clean-up events.
void Layer_Destroy(CGameRoom* room, int32_t layerId) {
    RoomLayer* layer = Layer_FindById(room, layerId);
    if (!layer) return;
    // Starts from the head each time instead of keeping a next pointer, since the events may have
    // changed the list.
    while (layer->head) {
        Layer_RemoveElement(room, layer, layer->head, true);
        // A destroy event may have destroyed the layer itself.
        if (Layer_FindById(room, layerId) != layer) return;
    }
    UnlinkLayer(room->layers, layer);
    room->layers.layerIds.Remove(layer->id);
    Layer_Return(layer);
}

// ---------------------------------------------------------------------------------------------------------
// Elements

void Layer_LinkElement(CGameRoom* room, RoomLayer* layer, LayerElement* e, bool atBack) {
    // Links the element and enters it in the tables, which are keyed by e->id and, for instances,
    // e->instanceId. Both must be set before.
    if (!room || !layer || !e) return;
    LinkElementAt(layer, e, atBack);
    room->layers.elementIds.Insert(e->id, e);
    if (e->kind == LAYER_ELEMENT_INSTANCE) room->layers.instanceElements.Insert(e->instanceId, e);
}

// Gives the element a new id and puts it at the head of the layer. The id is returned even if the
// initialisation could not bind an instance.
int32_t Layer_AddElement(CGameRoom* room, RoomLayer* layer, LayerElement* e, bool init) {
    if (!room || !layer || !e) return -1;
    e->id = g_Layers.elementIdCounter++;
    Layer_LinkElement(room, layer, e, false);
    if (init) Layer_InitElement(room, layer, e);
    return e->id;
}

// With automatic set, only automatic layers are looked at and a missing one is made. Otherwise a
// layer of that depth must exist. On -1 the element was not linked and still belongs to the
// caller.
int32_t Layer_AddElementAtDepth(CGameRoom* room, int32_t depth, LayerElement* e, bool init, bool automatic) {
    if (!room || !e) return -1;
    RoomLayer* l = Layer_FindAtDepth(room, depth, automatic);
    if (!l) {
        if (!automatic) return -1;
        l = Layer_CreateAutomatic(room, depth);
    }
    return Layer_AddElement(room, l, e, init);
}

// An element already initialised is left as it is, so repeated calls do not build its tile blocks
// twice. Kinds other than instances and tile blocks need no more than the flag.
void Layer_InitElement(CGameRoom* room, RoomLayer* layer, LayerElement* e) {
    if (!room || !layer || !e || e->initialised || e->kind < 1 || e->kind > 7) return;
    if (e->kind == LAYER_ELEMENT_INSTANCE) BindInstanceElement(room, layer, e);
    else if (e->kind == LAYER_ELEMENT_TILE_BLOCKS) BuildTileBlocks(e);
    else e->initialised = true;
}

void Layer_RemoveElement(CGameRoom* room, RoomLayer* layer, LayerElement* e, bool destroyInstance) {
    if (!room || !layer || !e) return;
    RoomLayerSet& set = room->layers;
    set.elementIds.Remove(e->id);
    if (set.cache == e) set.cache = nullptr;
    // Must come before the element is given back, as it needs the instance id to unbind the
    // instance.
    ResetElement(e);
    // Kept apart from e, which is back in the pool by the time the instance is destroyed.
    int32_t destroyId = -1;
    if (e->kind == LAYER_ELEMENT_INSTANCE) {
        LayerElement** mapped = set.instanceElements.Find(e->instanceId);
        // The table entry goes only if it leads to this element; another element may have taken
        // over the instance.
        if (mapped && *mapped == e) set.instanceElements.Remove(e->instanceId);
        if (destroyInstance && e->instanceId != -14) destroyId = e->instanceId;
    }
    UnlinkElement(layer, e);
    LayerElement_Return(e);
    // The destroy event runs script code, which may change this layer: the element is gone from it first.
    if (destroyId != -1) DestroyInstance(Instance_Find(destroyId));
}

void Layer_RemoveElementById(CGameRoom* room, int32_t elementId, bool dropEmpty, bool destroyInstance) {
    RoomLayer* layer = nullptr;
    LayerElement* e = Layer_FindElementById(room, elementId, &layer);
    if (!e || !layer) return;
    // The destroy event may remove the layer, so its id is noted now. Below, the id must still
    // lead to the same record before any field of the layer is read.
    int32_t layerId = layer->id;
    Layer_RemoveElement(room, layer, e, destroyInstance);
    if (dropEmpty && Layer_FindById(room, layerId) == layer && layer->automatic && layer->count == 0)
        Layer_Destroy(room, layerId);
}

// The element keeps its id, so the tables stay as they are. Only the list, the owner and the
// instance's layerId change.
void Layer_MoveElement(CGameRoom* room, LayerElement* e, RoomLayer* target) {
    if (!room || !e || !target || e->layer == target) return;
    if (e->layer) UnlinkElement(e->layer, e);
    if (e->kind == LAYER_ELEMENT_INSTANCE && e->instance) {
        e->instance->layerId = target->id;
        e->instance->onLayer = 1;
    }
    LinkElementAt(target, e, false);
    // The element was linked at the head above; this sends it to the tail if its instance is
    // deactivated.
    if (e->kind == LAYER_ELEMENT_INSTANCE && e->instance) Layer_RelinkInstanceElement(room, e->instance);
}

// ---------------------------------------------------------------------------------------------------------
// Instances on layers

void Layer_AddInstance(CGameRoom* room, RoomLayer* layer, CInstance* inst) {
    if (!room || !layer || !inst || inst->onLayer) return;
    RoomLayerSet& set = room->layers;
    // An element for this instance may exist already, made from room data but not bound. It is
    // then filled in; a new one is made only when the table has none.
    LayerElement** mapped = set.instanceElements.Find(inst->id);
    LayerElement* e = mapped ? *mapped : nullptr;
    bool fresh = false;
    if (!e) {
        e = LayerElement_Take(LAYER_ELEMENT_INSTANCE);
        e->id = g_Layers.elementIdCounter++;
        e->instanceId = inst->id;
        fresh = true;
    } else if (e->instance) {
        g_MainConsole.Output("Attempting to add instance %d multiple times to a layer", inst->id);
        return;
    }
    e->instance = inst;
    inst->layerId = layer->id;
    inst->onLayer = 1;
    // The instance takes over the depth of its layer.
    inst->depth = (float)layer->depth;
    e->initialised = true;
    if (fresh) Layer_LinkElement(room, layer, e, inst->deactivated != 0);
    else if (inst->deactivated) Layer_RelinkInstanceElement(room, inst);
}

void Layer_PlaceInstance(CGameRoom* room, CInstance* inst) {
    if (!room || !inst || !IsVersion2 || inst->onLayer) return;
    // A layerId on an instance that is on no layer names the layer it wants. If that layer is
    // gone, the depth decides.
    if (inst->layerId != -1) {
        if (RoomLayer* l = Layer_FindById(room, inst->layerId)) {
            Layer_AddInstance(room, l, inst);
            return;
        }
    }
    int32_t depth = Int32Saturated((double)inst->depth);
    // Only an automatic layer will do. An ordinary layer of the same depth is passed over and a
    // new automatic one is made beside it.
    RoomLayer* l = Layer_FindAtDepth(room, depth, true);
    if (!l) l = Layer_CreateAutomatic(room, depth);
    Layer_AddInstance(room, l, inst);
}

void Layer_RemoveInstance(CGameRoom* room, CInstance* inst) {
    if (!inst || !inst->onLayer) return;
    if (RoomLayer* l = Layer_FindById(room, inst->layerId)) {
        Layer_RemoveInstanceFromLayer(room, l, inst);
        return;
    }
    // The layer no longer exists, so there is only the instance's own record of it to clear.
    inst->onLayer = 0;
    inst->layerId = -1;
}

namespace {
// The removal of an instance element from a layer, keyed by instance id.
bool DropElement(CGameRoom* room, RoomLayer* layer, int32_t instanceId) {
    RoomLayerSet& set = room->layers;
    LayerElement** mapped = set.instanceElements.Find(instanceId);
    if (!mapped || !(*mapped)->layer) return false;
    LayerElement* e = *mapped;
    // The caller's layer and the table disagree. Unlinking from the wrong list would spoil its
    // ends and count, so this is reported and nothing is changed.
    if (e->layer != layer) {
        g_MainConsole.Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId, layer->id);
        return false;
    }
    // Everything that leads to the element is cleared before it goes back to the pool, where its
    // id is reset.
    set.elementIds.Remove(e->id);
    set.instanceElements.Remove(instanceId);
    UnlinkElement(layer, e);
    if (set.cache == e) set.cache = nullptr;
    e->instance = nullptr;
    LayerElement_Return(e);
    return true;
}
} // namespace

void Layer_RemoveInstanceFromLayer(CGameRoom* room, RoomLayer* layer, CInstance* inst) {
    if (!room || !layer || !inst || !inst->onLayer) return;
    // If no element was removed, the instance's own fields stay as they are.
    if (!DropElement(room, layer, inst->id)) return;
    inst->onLayer = 0;
    inst->layerId = -1;
    if (layer->automatic && layer->count == 0) Layer_Destroy(room, layer->id);
}

// Works by id alone, for use without an instance pointer. The layerId and onLayer of the instance
// are not changed.
void Layer_DropInstanceElement(CGameRoom* room, RoomLayer* layer, int32_t instanceId) {
    if (!room || !layer || instanceId == -1) return;
    if (DropElement(room, layer, instanceId) && layer->automatic && layer->count == 0) Layer_Destroy(room, layer->id);
}

void Layer_RelinkInstanceElement(CGameRoom* room, CInstance* inst) {
    if (!room || !inst || !IsVersion2 || !inst->onLayer) return;
    RoomLayer* layer = Layer_FindById(room, inst->layerId);
    LayerElement** mapped = room->layers.instanceElements.Find(inst->id);
    // The element must really be on the layer the instance names, since the unlinking below
    // changes that layer's ends and count.
    if (!layer || !mapped || (*mapped)->layer != layer) return;
    LayerElement* e = *mapped;
    UnlinkElement(layer, e);
    // Back to the head for an active instance, to the tail for a deactivated one.
    LinkElementAt(layer, e, inst->deactivated != 0);
}

void Layer_InstanceDepthChanged(CGameRoom* room, CInstance* inst) {
    if (!room || !inst || !inst->onLayer) return;
    RoomLayer* layer = Layer_FindById(room, inst->layerId);
    if (!layer) return;
    // Layers have whole-number depths, so a change that gives the same integer moves nothing.
    int32_t d = Int32Saturated((double)inst->depth);
    if (d == layer->depth) return;
    LayerElement** mapped = room->layers.instanceElements.Find(inst->id);
    // Alone on an automatic layer, the instance can take the layer along: from 100 to 50 the layer
    // itself moves, instead of one being destroyed and another made.
    if (layer->automatic && layer->count == 1 && mapped && layer->head == *mapped) {
        Layer_SetDepth(room, layer, d, true);
        return;
    }
    Layer_RemoveInstance(room, inst);
    // With no layer asked for, Layer_PlaceInstance goes by the new depth.
    inst->layerId = -1;
    Layer_PlaceInstance(room, inst);
}

void Layer_SendDeactivatedToBack(RoomLayer* layer) {
    if (!layer) return;
    // The count is fixed beforehand because moved elements are put back on the same list. With a,
    // D1, b, D2, where the D are deactivated, the result is a, b, D2, D1: the active ones keep
    // their order.
    int32_t n = layer->count;
    LayerElement* e = layer->tail;
    // Visit every element once, from the tail; a moved one goes behind all others.
    for (int32_t k = 0; k < n && e; ++k) {
        // Read before the move: afterwards e->prev is the old tail, and the walk would start over
        // from there.
        LayerElement* prev = e->prev;
        if (e->kind == LAYER_ELEMENT_INSTANCE && e->instance && e->instance->deactivated) {
            UnlinkElement(layer, e);
            LinkElementAt(layer, e, true);
        }
        e = prev;
    }
}

// ---------------------------------------------------------------------------------------------------------
// The stages of a room's layers

namespace {
// Reads the room data with a bounds check on each access. A failed read clears ok for good and
// gives 0, so callers can read several fields in a row and test ok once.
struct RoomDataReader {
    const uint8_t* data;
    size_t size;
    bool ok = true;
    uint32_t U32(size_t off) {
        // The first test keeps size - off from wrapping round below zero.
        if (off > size || size - off < 4) {
            ok = false;
            return 0;
        }
        uint32_t v;
        // Copied bytewise, so offsets need no alignment.
        std::memcpy(&v, data + off, 4);
        return v;
    }
    int32_t I32(size_t off) { return (int32_t)U32(off); }
    float F32(size_t off) {
        uint32_t u = U32(off);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // A zero-terminated name at an offset (0: none).
    bool Name(size_t off, std::string* out) {
        if (off == 0) return false;
        // The terminator must lie inside the data, or the string assignment below would read past
        // its end.
        if (off >= size || !std::memchr(data + off, 0, size - off)) {
            ok = false;
            return false;
        }
        *out = reinterpret_cast<const char*>(data + off);
        return true;
    }
    // A list {count, offsets}: the count, checked to fit the data.
    uint32_t List(size_t off) {
        if (!off) return 0;
        uint32_t n = U32(off);
        // A good read of the count proves that off + 4 lies within size, so the subtraction cannot
        // wrap. With size 100 and off 20 at most 76 / 4 = 19 offsets fit.
        if (!ok || n > (size - off - 4) / 4) {
            ok = false;
            return 0;
        }
        return n;
    }
};
} // namespace

// Builds the layers from a list of offsets to layer records. No list counts as success. On damage
// it returns false, and the layers linked so far remain in the room.
bool Layer_BuildFromRoomData(CGameRoom* room, const uint8_t* data, size_t size, uint32_t listOffset,
                             const char** error) {
    if (!room || !listOffset) return true;
    Layer_InitPools();
    RoomDataReader r{data, size};
    uint32_t n = r.List(listOffset);
    for (uint32_t i = 0; i < n && r.ok; ++i) {
        uint32_t at = r.U32(listOffset + 4 + 4 * i);
        // 36 bytes cover the fields common to all layer types, the last one at 32. What follows
        // depends on the type and is checked as it is read.
        if (!r.ok || at > size || size - at < 36) {
            r.ok = false;
            break;
        }
        RoomLayer* l = Layer_Take();
        l->named = r.Name(r.U32(at), &l->name);
        l->id = r.I32(at + 4);
        int32_t type = r.I32(at + 8);
        l->depth = r.I32(at + 12);
        l->x = r.F32(at + 16);
        l->y = r.F32(at + 20);
        l->hspeed = r.F32(at + 24);
        l->vspeed = r.F32(at + 28);
        l->visible = r.U32(at + 32) != 0;
        // The layer joins the room first, so that an element refused below leaves nothing behind.
        Layer_InsertByDepth(room, l);
        // NewLayer counts on from this, so layers made later do not get an id used in the data.
        g_Layers.highestDataLayerId = std::max(g_Layers.highestDataLayerId, l->id);
        // Type 1 gives one background, 2 instances, 3 tiles and sprites, 4 one tilemap. Any other
        // type leaves a layer without elements.
        if (type == 1) {
            LayerElement* e = LayerElement_Take(LAYER_ELEMENT_BACKGROUND);
            BackgroundLayerData* b = e->background = new BackgroundLayerData();
            b->visible = r.U32(at + 36) != 0;
            b->foreground = r.U32(at + 40) != 0;
            b->sprite = r.I32(at + 44);
            b->htiled = r.U32(at + 48) != 0;
            b->vtiled = r.U32(at + 52) != 0;
            b->stretch = r.U32(at + 56) != 0;
            uint32_t colour = r.U32(at + 60);
            b->blend = colour & 0xFFFFFF;
            b->alpha = (float)(colour >> 24) / 255.0f;
            b->imageIndex = r.F32(at + 64);
            b->imageSpeed = r.F32(at + 68);
            b->speedType = r.I32(at + 72);
            e->named = l->named;
            e->name = l->name;
            // Elements are not initialised while loading; Layer_RoomStart does that later.
            Layer_AddElement(room, l, e, false);
        } else if (type == 2) {
            int32_t count = r.I32(at + 36);
            // If the count itself could not be read it is 0 and ok is false, so the loop below
            // does not run.
            if (count < 0 || (uint32_t)count > (size - at - 40) / 4) {
                r.ok = false;
                break;
            }
            for (int32_t k = 0; k < count && r.ok; ++k) {
                LayerElement* e = LayerElement_Take(LAYER_ELEMENT_INSTANCE);
                e->instanceId = r.I32(at + 40 + 4 * (size_t)k);
                e->id = g_Layers.elementIdCounter++;
                // Each element goes in at the head, so the layer holds them in the reverse order
                // of the data.
                Layer_LinkElement(room, l, e, false);
            }
        } else if (type == 3) {
            uint32_t tl = r.U32(at + 36), sl = r.U32(at + 40);
            uint32_t nt = r.List(tl);
            for (uint32_t k = 0; k < nt && r.ok; ++k) {
                uint32_t t = r.U32(tl + 4 + 4 * k);
                // The last field read from a tile record starts at 44, which makes 48 bytes.
                if (!r.ok || t > size || size - t < 48) {
                    r.ok = false;
                    break;
                }
                LayerElement* e = LayerElement_Take(LAYER_ELEMENT_TILE);
                e->x = (float)r.I32(t);
                e->y = (float)r.I32(t + 4);
                e->sprite = r.I32(t + 8);
                e->left = r.I32(t + 12);
                e->top = r.I32(t + 16);
                e->width = r.I32(t + 20);
                e->height = r.I32(t + 24);
                e->xscale = r.F32(t + 36);
                e->yscale = r.F32(t + 40);
                uint32_t colour = r.U32(t + 44);
                e->blend = colour & 0xFFFFFF;
                e->alpha = (float)(colour >> 24) / 255.0f;
                e->visible = true;
                Layer_AddElement(room, l, e, false);
            }
            uint32_t ns = r.List(sl);
            for (uint32_t k = 0; k < ns && r.ok; ++k) {
                uint32_t s = r.U32(sl + 4 + 4 * k);
                if (!r.ok || s > size || size - s < 44) {
                    r.ok = false;
                    break;
                }
                LayerElement* e = LayerElement_Take(LAYER_ELEMENT_SPRITE);
                e->named = r.Name(r.U32(s), &e->name);
                e->sprite = r.I32(s + 4);
                e->x = (float)r.I32(s + 8);
                e->y = (float)r.I32(s + 12);
                e->xscale = r.F32(s + 16);
                e->yscale = r.F32(s + 20);
                uint32_t colour = r.U32(s + 24);
                e->blend = colour & 0xFFFFFF;
                e->alpha = (float)(colour >> 24) / 255.0f;
                e->imageSpeed = r.F32(s + 28);
                e->speedType = r.I32(s + 32);
                e->imageIndex = r.F32(s + 36);
                e->angle = r.F32(s + 40);
                e->id = g_Layers.elementIdCounter++;
                Layer_LinkElement(room, l, e, false);
            }
        } else if (type == 4) {
            int32_t w = r.I32(at + 40), h = r.I32(at + 44);
            // The limit is found by division, since w * h could overflow. With 1000 bytes left
            // there are 250 words; at width 20 that allows 12 rows, and 13 are refused. The min
            // keeps the subtraction from going below zero.
            if (w < 0 || h < 0 || (w > 0 && (uint64_t)h > (size - std::min<size_t>(size, at + 48)) / 4 / (uint64_t)w)) {
                r.ok = false;
                break;
            }
            LayerElement* e = LayerElement_Take(LAYER_ELEMENT_TILEMAP);
            e->tileset = r.I32(at + 36);
            e->width = w;
            e->height = h;
            // The words are the room's own copy: nothing read from the file is kept by address.
            size_t cells = (size_t)w * (size_t)h;
            if (cells) {
                e->tiles = static_cast<uint32_t*>(MemoryManager::Alloc(cells * 4, __FILE__, __LINE__, false));
                std::memcpy(e->tiles, data + at + 48, cells * 4);
            }
            e->named = l->named;
            e->name = l->name;
            Layer_AddElement(room, l, e, false);
        }
    }
    if (!r.ok) {
        if (error) *error = "ROOM layer data is damaged";
        return false;
    }
    return true;
}

void Layer_TeardownRoom(CGameRoom* room) {
    if (!room) return;
    RoomLayerSet& set = room->layers;
    while (RoomLayer* l = set.head) {
        while (l->head) Layer_RemoveElement(room, l, l->head, false);
        UnlinkLayer(set, l);
        Layer_Return(l);
    }
    // The loop above clears the element tables entry by entry but leaves the layer ids, so that
    // table is emptied here as a whole.
    set.layerIds.FreeEntries();
    set.cache = nullptr;
}

// Gives dst its own copy of the layers of src, with the same layer and element ids. The two must
// be different rooms, since dst is emptied first.
void Layer_CopyRoomLayers(CGameRoom* dst, CGameRoom* src) {
    if (!dst || !src) return;
    Layer_TeardownRoom(dst);
    RoomLayerSet& set = dst->layers;
    set.layerIds.Init();
    set.elementIds.Init();
    set.instanceElements.Init();
    for (RoomLayer* s = src->layers.head; s; s = s->next) {
        RoomLayer* l = Layer_Take();
        l->id = s->id;
        l->depth = s->depth;
        l->x = s->x;
        l->y = s->y;
        l->hspeed = s->hspeed;
        l->vspeed = s->vspeed;
        l->visible = s->visible;
        l->beginScript = s->beginScript;
        l->endScript = s->endScript;
        l->shader = s->shader;
        l->named = s->named;
        l->name = s->name;
        for (LayerElement* se = s->head; se; se = se->next) {
            // Elements without the content their kind needs are left out of the copy.
            if (se->kind == LAYER_ELEMENT_BACKGROUND && !se->background) continue;
            if (se->kind == LAYER_ELEMENT_TILE_BLOCKS && !se->hasTileSources && !se->blockHead) continue;
            LayerElement* e = LayerElement_Take(se->kind);
            if (!e) continue;
            e->id = se->id;
            e->named = se->named;
            e->name = se->name;
            switch (se->kind) {
            case LAYER_ELEMENT_BACKGROUND: e->background = new BackgroundLayerData(*se->background); break;
            // Only the id is copied. The living instance is bound when the room starts.
            case LAYER_ELEMENT_INSTANCE: e->instanceId = se->instanceId; break;
            case LAYER_ELEMENT_TILE_BLOCKS:
                if (se->tileSourceCount) {
                    size_t bytes = sizeof(LayerTileRecord) * (size_t)se->tileSourceCount;
                    // Each room frees its own arrays, so the copy must not share them with the
                    // source.
                    e->tileSources = static_cast<LayerTileRecord*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
                    std::memcpy(e->tileSources, se->tileSources, bytes);
                }
                e->tileSourceCount = se->tileSourceCount;
                e->hasTileSources = se->hasTileSources;
                for (TileBlock* sb = se->blockHead; sb; sb = sb->next) {
                    TileBlock* b = g_blockPool.Take();
                    std::memcpy(b->tiles, sb->tiles, sizeof b->tiles);
                    b->used = sb->used;
                    b->prev = e->blockTail;
                    if (e->blockTail) e->blockTail->next = b;
                    else e->blockHead = b;
                    e->blockTail = b;
                    ++e->blockCount;
                }
                // Copied blocks count as initialised, or Layer_InitElement would build the tiles a
                // second time behind them. Without blocks this is left for the room start.
                e->initialised = e->blockHead != nullptr;
                break;
            case LAYER_ELEMENT_SPRITE:
            case LAYER_ELEMENT_TILE:
                e->sprite = se->sprite;
                e->imageIndex = se->imageIndex;
                e->imageSpeed = se->imageSpeed;
                e->speedType = se->speedType;
                e->xscale = se->xscale;
                e->yscale = se->yscale;
                e->angle = se->angle;
                e->blend = se->blend;
                e->alpha = se->alpha;
                e->x = se->x;
                e->y = se->y;
                e->visible = se->visible;
                e->width = se->width;
                e->height = se->height;
                e->reserved = se->reserved;
                e->left = se->left;
                e->top = se->top;
                break;
            case LAYER_ELEMENT_TILEMAP: {
                e->tileset = se->tileset;
                e->x = se->x;
                e->y = se->y;
                e->width = se->width;
                e->height = se->height;
                e->frame = se->frame;
                size_t cells = (size_t)std::max(0, se->width) * (size_t)std::max(0, se->height);
                if (cells && se->tiles) {
                    e->tiles = static_cast<uint32_t*>(MemoryManager::Alloc(cells * 4, __FILE__, __LINE__, false));
                    std::memcpy(e->tiles, se->tiles, cells * 4);
                }
                break;
            }
            case LAYER_ELEMENT_PARTICLES: e->particleSystem = se->particleSystem; break;
            }
            // Linking at the head turns the order round: a source with 3, 2, 1 gives 1, 2, 3.
            LinkElementAt(l, e, false);
            set.elementIds.Insert(e->id, e);
            if (e->kind == LAYER_ELEMENT_INSTANCE) set.instanceElements.Insert(e->instanceId, e);
        }
        // The source list is sorted already, so adding at the tail keeps the depth order without a
        // search.
        LinkLayerBefore(set, l, nullptr);
        set.layerIds.Insert(l->id, l);
    }
}

// Readies the layers in a fixed order: first the elements that came with the room are bound or
// built, then instances still on no layer are placed, then deactivated ones go to the back.
void Layer_RoomStart(CGameRoom* room) {
    if (!room || !IsVersion2) return;
    for (RoomLayer* l = room->layers.head; l; l = l->next)
        for (LayerElement* e = l->head; e;) {
            LayerElement* next = e->next; // binding may take an element of another layer out
            if (!e->initialised) Layer_InitElement(room, l, e);
            e = next;
        }
    // Instances bound above have onLayer set and are skipped by Layer_PlaceInstance.
    for (CInstance* i = room->activeList.head; i; i = i->next) Layer_PlaceInstance(room, i);
    for (CInstance* i = room->deactivatedList.head; i; i = i->next) Layer_PlaceInstance(room, i);
    if (!g_Layers.scriptInstance) {
        // One instance serves the layers of all rooms. It is kept until the room is released or
        // the pools are set up again.
        g_Layers.scriptInstance = new CInstance(0, 0, 0, -1, false);
        g_Layers.scriptInstance->object = nullptr;
    }
    // Comes last, because binding leaves elements where they were linked, whether or not their
    // instance is deactivated.
    for (RoomLayer* l = room->layers.head; l; l = l->next) Layer_SendDeactivatedToBack(l);
}

// Unlike Layer_TeardownRoom, this keeps the layers and elements and only undoes their
// initialisation, so the room can be started again.
void Layer_ReleaseRoom(CGameRoom* room) {
    if (!room) return;
    for (RoomLayer* l = room->layers.head; l; l = l->next)
        for (LayerElement* e = l->head; e; e = e->next) ResetElement(e);
    delete g_Layers.scriptInstance;
    g_Layers.scriptInstance = nullptr;
}

void Layer_StepRoom(CGameRoom* room, double fps) {
    if (!room || !IsVersion2) return;
    auto advance = [fps](int32_t sprite, float* index, float speed, int32_t type) {
        CSprite* s = Sprite_Get(sprite);
        if (!s) return;
        // Type 1 counts frames per step, other types frames per second: speed 15 at 60 fps adds
        // 0.25 a step.
        if (type == 1) *index += speed;
        else if (fps != 0) *index += (float)(speed / fps);
        else return;
        // At least one frame, so the wrap has a length to work with. Then, with 4 frames, 3.75 +
        // 0.5 = 4.25 wraps to 0.25.
        float frames = s->kind == SPRITE_KIND_SKELETON ? 1.0f : (float)std::max(1, s->frameCount);
        if (*index >= frames) *index -= frames;
        else if (*index < 0) *index += frames;
    };
    for (RoomLayer* l = room->layers.head; l; l = l->next) {
        l->x += l->hspeed;
        l->y += l->vspeed;
        for (LayerElement* e = l->head; e; e = e->next) {
            // Everything from here on is deactivated, which holds because such elements are kept
            // behind all others.
            if (e->kind == LAYER_ELEMENT_INSTANCE && e->instance && e->instance->deactivated) break;
            if (e->kind == LAYER_ELEMENT_BACKGROUND && e->background) {
                BackgroundLayerData* b = e->background;
                advance(b->sprite, &b->imageIndex, b->imageSpeed, b->speedType);
            } else if (e->kind == LAYER_ELEMENT_SPRITE) {
                advance(e->sprite, &e->imageIndex, e->imageSpeed, e->speedType);
            } else if (e->kind == LAYER_ELEMENT_TILEMAP) {
                CBackground* ts = Background_Get(e->tileset);
                // Rules out the divisions by zero below and an fmod by 0.
                if (!ts || ts->frameTime <= 0 || ts->framesPerTile <= 0 || fps == 0) continue;
                // frameTime is in microseconds: 100000 means 10 frames a second, so at 60 fps
                // about 0.167 is added per step. fmod keeps the frame below framesPerTile.
                e->frame = (float)std::fmod(e->frame + 1000000.0 / (double)ts->frameTime / fps, (double)ts->framesPerTile);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Saved games

void Layer_WriteToSave(RoomLayer* l, SaveWriter& w) {
    // The order and types of these writes are the save format, and Layer_ReadFromSave has to read
    // them the same way. Backgrounds, tilemaps, sprites and tiles are written; elements of other
    // kinds are not.
    w.S32(l->id);
    w.Str(l->named ? l->name.c_str() : nullptr);
    w.S32(l->depth);
    w.F32(l->x);
    w.F32(l->y);
    w.F32(l->hspeed);
    w.F32(l->vspeed);
    w.Flag(l->visible);
    w.Flag(l->automatic);
    w.S32(l->beginScript);
    w.S32(l->endScript);
    w.S32(l->shader);
    // The count goes ahead of the entries, so it must use the same test as the loop that writes
    // them. A background element without data is neither counted nor written.
    auto count = [l](uint32_t kind) {
        int32_t n = 0;
        for (LayerElement* e = l->head; e; e = e->next)
            if (e->kind == kind && (kind != LAYER_ELEMENT_BACKGROUND || e->background)) ++n;
        return n;
    };
    w.S32(count(LAYER_ELEMENT_BACKGROUND));
    for (LayerElement* e = l->head; e; e = e->next) {
        BackgroundLayerData* b = e->kind == LAYER_ELEMENT_BACKGROUND ? e->background : nullptr;
        if (!b) continue;
        w.Flag(b->visible);
        w.Flag(b->foreground);
        w.S32(b->sprite);
        w.Flag(b->htiled);
        w.Flag(b->vtiled);
        w.F32(b->xscale);
        w.F32(b->yscale);
        w.Flag(b->stretch);
        w.S32((int32_t)b->blend);
        w.F32(b->alpha);
        w.F32(b->imageIndex);
        w.F32(b->imageSpeed);
        w.S32(b->speedType);
    }
    w.S32(count(LAYER_ELEMENT_TILEMAP));
    for (LayerElement* e = l->head; e; e = e->next) {
        if (e->kind != LAYER_ELEMENT_TILEMAP) continue;
        w.S32(e->tileset);
        w.Str(e->named ? e->name.c_str() : nullptr);
        w.F32(e->x);
        w.F32(e->y);
        w.S32(e->width);
        w.S32(e->height);
        w.F32(e->frame);
        // Always writes width times height words, with zeros if there are no tiles, because the
        // reader expects that many.
        if (e->width > 0 && e->height > 0)
            for (size_t k = 0; k < (size_t)e->width * e->height; ++k) w.U32(e->tiles ? e->tiles[k] : 0);
        w.U32(e->mask);
    }
    w.S32(count(LAYER_ELEMENT_SPRITE));
    for (LayerElement* e = l->head; e; e = e->next) {
        if (e->kind != LAYER_ELEMENT_SPRITE) continue;
        w.S32(e->sprite);
        w.F32(e->imageSpeed);
        w.S32(e->speedType);
        w.F32(e->xscale);
        w.F32(e->yscale);
        w.F32(e->angle);
        w.U32(e->blend);
        w.F32(e->alpha);
        w.F32(e->x);
        w.F32(e->y);
    }
    w.S32(count(LAYER_ELEMENT_TILE));
    for (LayerElement* e = l->head; e; e = e->next) {
        if (e->kind != LAYER_ELEMENT_TILE) continue;
        w.Flag(e->visible);
        w.S32(e->sprite);
        w.F32(e->x);
        w.F32(e->y);
        w.S32(e->width);
        w.S32(e->height);
        w.F32(e->xscale);
        w.F32(e->yscale);
        w.F32(e->reserved);
        w.U32(e->blend);
        w.F32(e->alpha);
        w.S32(e->left);
        w.S32(e->top);
    }
}

// Reads one layer back and links it into the room. If the layer's own fields are bad it goes back
// to the pool; if an element fails later, the layer stays in the room with what was read, and the
// result is false.
bool Layer_ReadFromSave(CGameRoom* room, SaveReader& r, bool current) {
    RoomLayer* l = Layer_Take();
    l->id = r.S32();
    std::string name;
    l->named = r.OptStr(&name);
    l->name = name;
    l->depth = r.S32();
    l->x = r.F32();
    l->y = r.F32();
    l->hspeed = r.F32();
    l->vspeed = r.F32();
    l->visible = r.Flag();
    l->automatic = r.Flag();
    l->beginScript = r.S32();
    l->endScript = r.S32();
    l->shader = r.S32();
    // A layer is found by its id: -1 names none and the id table cannot hold the largest (an instance placed on
    // such a layer could never be taken off it, and its element would outlive it); two layers never share one.
    if (l->id < 0 || l->id == INT32_MAX || Layer_FindById(room, l->id)) r.ok = false;
    if (!r.ok) {
        Layer_Return(l);
        return false;
    }
    Layer_InsertByDepth(room, l);
    // Elements get new ids here, as the save holds none. Only for the current room are they
    // initialised at once.
    auto add = [&](LayerElement* e) {
        e->id = g_Layers.elementIdCounter++;
        Layer_LinkElement(room, l, e, false);
        if (current) Layer_InitElement(room, l, e);
    };
    int32_t n = r.Count(52);
    for (int32_t k = 0; k < n && r.ok; ++k) {
        BackgroundLayerData b;
        b.visible = r.Flag();
        b.foreground = r.Flag();
        b.sprite = r.S32();
        b.htiled = r.Flag();
        b.vtiled = r.Flag();
        b.xscale = r.F32();
        b.yscale = r.F32();
        b.stretch = r.Flag();
        b.blend = (uint32_t)r.S32();
        b.alpha = r.F32();
        b.imageIndex = r.F32();
        b.imageSpeed = r.F32();
        b.speedType = r.S32();
        // The record is read into a local first, so a broken one takes no element from the pool.
        if (!r.ok) break;
        LayerElement* e = LayerElement_Take(LAYER_ELEMENT_BACKGROUND);
        e->background = new BackgroundLayerData(b);
        add(e);
    }
    n = r.Count(30);
    for (int32_t k = 0; k < n && r.ok; ++k) {
        LayerElement* e = LayerElement_Take(LAYER_ELEMENT_TILEMAP);
        e->tileset = r.S32();
        e->named = r.OptStr(&e->name);
        e->x = r.F32();
        e->y = r.F32();
        e->width = r.S32();
        e->height = r.S32();
        e->frame = r.F32();
        size_t cells = e->width > 0 && e->height > 0 ? (size_t)e->width * (size_t)e->height : 0;
        // The cell count is held against the data left before memory is allocated, so a damaged
        // size cannot ask for a huge block.
        if (!r.ok || (e->width > 0 && e->height < 0) || cells > r.Left() / 4) {
            r.ok = false;
            // The element is not linked yet, so nothing else would give it back.
            LayerElement_Return(e);
            break;
        }
        if (cells) {
            e->tiles = static_cast<uint32_t*>(MemoryManager::Alloc(cells * 4, __FILE__, __LINE__, false));
            for (size_t c = 0; c < cells; ++c) e->tiles[c] = r.U32();
        } else {
            // Without cells both sizes become 0, so the element does not claim tiles it lacks.
            e->width = e->height = 0;
        }
        e->mask = r.U32();
        add(e);
    }
    n = r.Count(40);
    for (int32_t k = 0; k < n && r.ok; ++k) {
        LayerElement* e = LayerElement_Take(LAYER_ELEMENT_SPRITE);
        e->sprite = r.S32();
        e->imageSpeed = r.F32();
        e->speedType = r.S32();
        e->xscale = r.F32();
        e->yscale = r.F32();
        e->angle = r.F32();
        e->blend = (uint32_t)r.S32();
        e->alpha = r.F32();
        e->x = r.F32();
        e->y = r.F32();
        // Linked even if one of the reads above failed. The loop then ends, the element stays with
        // the layer, and the failure shows in the result.
        add(e);
    }
    n = r.Count(52);
    for (int32_t k = 0; k < n && r.ok; ++k) {
        LayerElement* e = LayerElement_Take(LAYER_ELEMENT_TILE);
        e->visible = r.Flag();
        e->sprite = r.S32();
        e->x = r.F32();
        e->y = r.F32();
        e->width = r.S32();
        e->height = r.S32();
        e->xscale = r.F32();
        e->yscale = r.F32();
        e->reserved = r.F32();
        e->blend = r.U32();
        e->alpha = r.F32();
        e->left = r.S32();
        e->top = r.S32();
        add(e);
    }
    return r.ok;
}
