// The debugger's query commands and the writers of values, instances, data-structure windows, globals, the
// execution state, buffers and images. Arrays, objects and pointers reach the tool as handles of a table the
// debugger holds (each entry keeps its array alive, and the collector keeps its objects while they are held); a
// handle from the tool is looked up there, never taken as an address.
#include "Debug/Debug_Remote.h"
#include "Base/Base_Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Bytecode.h"
#include "Code/VM_Error.h"
#include "Debug/Debug_Profiler.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Javascript/Javascript_Object.h"
#include "Code/Code_Object.h"
#include "Code/Code_ScriptRuntime.h"
#include "Object/Object_Main.h"
#include "Physics/Physics_Variables.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Base/Base_DataFile.h"
#include "Code/Code_Script.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Variable/Variable_BuiltIn.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Answers the debugging tool's queries: DebugWrite_Command picks a writer by command number, and
// that writer reads its arguments from the request and appends words to the reply in a fixed
// order. Arrays, objects and pointers met on the way are entered in g_handles by
// Debug_ValueHandle, and later commands turn the handles back into values through
// Debug_ValueFromHandle. WriteExecutionState empties that table before it writes, so handles last
// until the next such command. DebugWrite_Sample gathers frame rates between frame statuses, and
// DebugWrite_Evaluate links and runs the expressions that WriteWatches reads.
void DebugWrite_Log(DebugReply& w);
void DebugWrite_PendingMessage(DebugReply& w);
void DebugWrite_Tags(DebugReply& w);
bool DebugWrite_Paused();
void DebugWrite_ReleaseHandles();
bool DebugWrite_Evaluate(DebugRequest& r, QNValue* out);
int32_t DebugWrite_PickedInstance();

namespace {
// Once the table holds this many entries, Debug_ValueHandle answers 0 for new values until the
// next release. The limit also bounds its linear search.
constexpr size_t kMaxHandles = 4096;
// A handle is the index here plus one, so entries must keep their places until
// DebugWrite_ReleaseHandles clears the whole table.
std::vector<QNValue> g_handles; // arrays, objects and pointers handed to the tool
// Filled and drained when IsVersion2 is set; otherwise the sum and count below serve instead.
std::vector<float> g_samples;   // fps_real per tick since the last frame status
double g_sampleSum = 0;
int g_sampleCount = 0;
// Stands in for self and other when an expression is evaluated with no current self. Made on first
// need and deleted by DebugWrite_FreeScratch.
CInstance* g_scratch = nullptr;

// Writes the kind word and then a payload whose size depends on the kind. Kinds without a case
// here send the kind word alone, and so does a null pointer, which goes out as undefined.
void WriteValue(DebugReply& w, const QNValue* v) {
    if (!v) {
        w.U32(VALUE_UNDEFINED);
        return;
    }
    w.U32(v->kind);
    // The top byte of the kind is masked off for the choice of payload, while the word sent above
    // keeps it.
    switch (v->kind & 0x00FFFFFF) {
    case VALUE_REAL:
    case VALUE_BOOL: w.F64(v->val); break;
    case VALUE_STRING: w.Text(v->str ? v->str->m_pText : nullptr); break;
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_OBJECT: w.U64(Debug_ValueHandle(v)); break; // handles, never addresses
    case VALUE_INT32: w.S32(v->v32); break;
    case VALUE_INT64: w.U64((uint64_t)v->v64); break;
    default: break;
    }
}

bool IsSet(const QNValue* v) { return v && (v->kind & 0x00FFFFFF) != VALUE_UNSET; }

// The window of a structure: total, then start and count fixed by the rules of the tool.
int WindowCount(DebugReply& w, int total, int start, int limit = 50) {
    w.U32((uint32_t)total);
    // A negative start asks for the whole structure, which is given only if it fits the limit: 50
    // entries yield 50, but 51 yield 0. Otherwise the window runs from start: a total of 120 with
    // start 100 yields 20, and with start 0 yields 50.
    int count;
    if (start < 0) count = total <= limit ? total : 0;
    else count = std::min(total - start, limit);
    w.U32((uint32_t)count);
    return count;
}

// Counted (id, value) pairs of an object's slots, numbered from base; unset slots are left out unless every slot
// is asked for.
void WriteObjectSlots(DebugReply& w, QNObjectBase* o, int base, bool flag, bool unsetToo = false) {
    // The number of pairs is known only after the loop, so its place is marked here and filled in
    // by Patch. With the flag off or no object the block is just a count of zero.
    size_t at = w.Mark();
    uint32_t n = 0;
    if (flag && o) {
        for (int32_t i = 0; i < o->slotCount; i++) {
            QNValue* v = o->GetSlot(i);
            if (!unsetToo && !IsSet(v)) continue;
            // The id follows the slot number, not the number of pairs written, so skipped slots
            // leave gaps. With the instance base of 100000, slot 7 is sent as 100007.
            w.S32(base + i);
            WriteValue(w, v);
            n++;
        }
    }
    w.Patch(at, n);
}

void WriteGlobals(DebugReply& w, bool flag) { WriteObjectSlots(w, g_pGlobalObject, 0, flag); }

// The room's active list gives one id and object index pair per instance; without a current room
// the count stays zero.
void WriteInstanceList(DebugReply& w, bool flag) {
    size_t at = w.Mark();
    uint32_t n = 0;
    if (flag && Run_CurrentRoom)
        for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next) {
            w.U32((uint32_t)i->id);
            w.U32((uint32_t)i->objectIndex);
            n++;
        }
    w.Patch(at, n);
}

// The order is list, stack, map, queue, priority, grid. It differs from the kind numbers of
// WriteDSWindows and SetDSValue, where map is 1 and stack is 2, so the two must not be mixed up.
void WriteDSCounts(DebugReply& w) {
    w.U32((uint32_t)g_DsLists.count);
    w.U32((uint32_t)g_DsStacks.count);
    w.U32((uint32_t)g_DsMaps.count);
    w.U32((uint32_t)g_DsQueues.count);
    w.U32((uint32_t)g_DsPriorities.count);
    w.U32((uint32_t)g_DsGrids.count);
}

void WriteDrawState(DebugReply& w, bool flag) {
    if (!flag) {
        w.U32(0);
        return;
    }
    uint32_t states[35] = {};
    g_States.WriteStates(states);
    // 38 words follow: the 35 render states and then colour, alpha and 3D mode. Adding a state
    // means changing both the array size and this number.
    w.U32(38);
    for (uint32_t s : states) w.U32(s);
    w.U32(GR_Draw_GetColourARGB());
    w.U32(GR_Draw_GetAlphaByte());
    w.U32(GR_3D_GetMode() ? 1 : 0);
}

void WriteSurfaces(DebugReply& w, bool flag) {
    if (!flag) {
        w.U32(0);
        return;
    }
    // Without a device the texture count is taken as 0, and a count below 1 ends the block before
    // the application surface and the surface list.
    int textures = GR_D3D_HasDevice() ? GR_Texture_Count() : 0;
    w.S32(textures);
    if (textures < 1) return;
    w.S32(g_ApplicationSurface);
    size_t at = w.Mark();
    uint32_t n = 0;
    // Ids are probed one by one up to 4095; the list's count is patched in once they have been
    // tried.
    for (int id = 0; id < 4096; id++)
        if (GR_Surface_Exists(id)) {
            w.U32((uint32_t)id);
            n++;
        }
    w.Patch(at, n);
}

// The physics block, read through the phy_ variables' getters (all zeros without a body).
void WritePhysics(DebugReply& w, CInstance* i) {
    // The order of this table is the order of the words in the reply: 18 items of four bytes each,
    // with the flag choosing integer or float.
    static const struct {
        int variable;
        bool word; // u32, else f32
    } kItems[18] = {{PHY_ACTIVE, true},        {PHY_FIXED_ROTATION, true}, {PHY_ANGULAR_VELOCITY, false},
                    {PHY_LINEAR_VELOCITY_X, false}, {PHY_LINEAR_VELOCITY_Y, false}, {PHY_SPEED_X, false},
                    {PHY_SPEED_Y, false},      {PHY_POSITION_X, false},    {PHY_POSITION_Y, false},
                    {PHY_ROTATION, false},     {PHY_BULLET, true},         {PHY_COM_X, false},
                    {PHY_COM_Y, false},        {PHY_DYNAMIC, true},        {PHY_KINEMATIC, true},
                    {PHY_INERTIA, false},      {PHY_MASS, false},          {PHY_SLEEPING, true}};
    for (const auto& item : kItems) {
        // A fresh value is made for each getter and freed after its number is taken. A getter that
        // reports failure counts as 0, which keeps the block the same length for instances without
        // a body.
        QNValue v = QNValue_MakeReal(0.0);
        double d = Physics_VariableGet(item.variable, i, 0, &v) ? ValueToReal(&v) : 0.0;
        QNValue_Free(&v);
        // Infinities and NaN are replaced by 0 before the number is written as a flag or a float.
        if (!std::isfinite(d)) d = 0;
        if (item.word) w.U32(d != 0 ? 1u : 0u);
        else w.F32((float)d);
    }
}

void WriteInstance(DebugReply& w, CInstance* i) {
    // The bounding box is brought up to date first, because its four sides are written further
    // down and would otherwise be stale.
    if (i->bboxDirty) i->Compute_BoundingBox(false);
    w.U32((uint32_t)i->id);
    w.U32((uint32_t)i->objectIndex);
    // The record carries no field names, so the reader knows each value by its place alone.
    // Moving, adding or dropping a write here shifts everything after it.
    for (float f : {i->x, i->y, i->direction, i->friction, i->gravity, i->gravityDirection, i->hspeed, i->vspeed,
                    i->speed, i->xprevious, i->yprevious})
        w.F32(f);
    w.U32((uint32_t)i->spriteIndex);
    w.F32(i->alpha);
    w.F32(i->angle);
    w.U32((uint32_t)i->blend);
    w.F32(i->imageIndex);
    w.U32((uint32_t)i->GetImageNumber());
    w.F32(i->imageSpeed);
    w.F32(i->xscale);
    w.F32(i->yscale);
    for (int a = 0; a < 12; a++) w.U32((uint32_t)i->GetAlarm(a));
    w.U32((uint32_t)i->pathIndex);
    w.F32(i->pathPosition);
    w.F32(i->pathPositionPrevious);
    w.U32((uint32_t)i->pathEndAction);
    w.F32(i->pathScale);
    w.F32(i->pathSpeed);
    w.F32(i->pathOrientation);
    w.F32(i->xstart);
    w.F32(i->ystart);
    w.U32(i->persistent);
    w.F32(i->depth);
    w.U32(i->visible);
    w.S32(i->maskIndex);
    w.U32(i->solid);
    w.S32(i->bbox[1]);
    w.S32(i->bbox[3]);
    w.S32(i->bbox[0]);
    w.S32(i->bbox[2]);
    CSprite* s = i->spriteIndex >= 0 ? Sprite_Get(i->spriteIndex) : nullptr;
    // Size and origin are scaled by the instance: a width of 32 with xscale 2 is sent as 64, and a
    // negative scale gives a negative number. Without a sprite all four are 0.
    w.F32(s ? s->width * i->xscale : 0);
    w.F32(s ? s->height * i->yscale : 0);
    w.F32(s ? s->xOrigin * i->xscale : 0);
    w.F32(s ? s->yOrigin * i->yscale : 0);
    WritePhysics(w, i);
    w.U32((uint32_t)i->timelineIndex);
    w.U32(i->timelineRunning);
    w.F32(i->timelineSpeed);
    w.F32(i->timelinePosition);
    w.U32(i->timelineLoop);
    // This word is present only when IsVersion2 is set, so the slots that follow start one word
    // later in that case.
    if (IsVersion2) w.F32((float)i->layerId);
    WriteObjectSlots(w, i, 100000, true);
}

// ---- data-structure windows ----

void ListWindow(DebugReply& w, int index, int start) {
    CDS_List* l = g_DsLists.Get(index);
    if (!l) {
        // In place of a total, this value tells the tool that no such structure exists; an empty
        // one has a total of 0. The other windows answer a missing structure the same way.
        w.U32(0xFFFFFFFF);
        return;
    }
    int count = WindowCount(w, l->Size(), start);
    for (int k = 0; k < count; k++) WriteValue(w, l->GetEntry(std::max(start, 0) + k));
}

void MapWindow(DebugReply& w, int index, int start) {
    // The walk keeps node pointers from one call to the next, so the lock is held until the
    // function returns.
    DsMutexHold hold;
    CDS_Map* m = g_DsMaps.Get(index);
    if (!m) {
        w.U32(0xFFFFFFFF);
        return;
    }
    int count = WindowCount(w, m->Size(), start);
    DsMapNode* node = m->FindFirst();
    // Map entries have no index, so the window's start is reached by stepping from the first node,
    // and the cost grows with start.
    for (int k = 0; k < std::max(start, 0) && node; k++) node = m->FindNext(&node->key);
    for (int k = 0; k < count; k++) {
        if (!node) {
            g_MainConsole.Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", m->Size(), start, count);
            continue;
        }
        WriteValue(w, &node->key);
        WriteValue(w, &node->value);
        node = m->FindNext(&node->key);
    }
}

void StackWindow(DebugReply& w, int index, int start) {
    CDS_Stack* s = g_DsStacks.Get(index);
    if (!s) {
        w.U32(0xFFFFFFFF);
        return;
    }
    int count = WindowCount(w, s->Size(), start);
    for (int k = 0; k < count; k++) WriteValue(w, s->Below(std::max(start, 0) + k));
}

void QueueWindow(DebugReply& w, int index, int start) {
    CDS_Queue* q = g_DsQueues.Get(index);
    if (!q) {
        w.U32(0xFFFFFFFF);
        return;
    }
    int count = WindowCount(w, q->Size(), start);
    for (int k = 0; k < count; k++) WriteValue(w, q->After(std::max(start, 0) + k));
}

void PriorityWindow(DebugReply& w, int index, int start) {
    CDS_Priority* p = g_DsPriorities.Get(index);
    if (!p) {
        w.U32(0xFFFFFFFF);
        return;
    }
    int count = WindowCount(w, p->Size(), start);
    for (int k = 0; k < count; k++) {
        int at = std::max(start, 0) + k;
        WriteValue(w, p->ValueAt(at));
        QNValue* prio = p->PriorityAt(at);
        // The priority goes out as a bare double with no kind word, unlike the value before it; a
        // missing one is sent as 0.
        w.F64(prio ? ValueToReal(prio) : 0);
    }
}

void GridWindow(DebugReply& w, int index, int start) {
    CDS_Grid* g = g_DsGrids.Get(index);
    if (!g) {
        w.U32(0xFFFFFFFF);
        return;
    }
    int width = g->Width(), height = g->Height();
    w.U32((uint32_t)width);
    w.U32((uint32_t)height);
    int first = 0, columns = 0;
    // Grids are sent in whole columns. A negative start asks for all of them, given up to 400
    // cells: 20 by 20 is sent, 21 by 20 is not. The product is taken in 64 bits so that large
    // sizes cannot overflow it.
    if (start < 0) columns = (int64_t)width * height > 400 ? 0 : width;
    else if (start < width) {
        // A start of zero or more names a single column; one at or beyond the width leaves the
        // column count at 0.
        first = start;
        columns = 1;
    }
    w.U32((uint32_t)columns);
    for (int x = first; x < first + columns; x++)
        for (int y = 0; y < height; y++) {
            QNValue v = g->Get(x, y);
            WriteValue(w, &v);
        }
}

// Overwrites one element, with kinds and positions numbered as in the windows above; y matters for
// grids alone. Returns false when the structure or the position does not exist. The value must not
// be the cell being replaced, since the old content is freed before the copy.
bool SetDSValue(int kind, int index, int position, int y, const QNValue* value) {
    QNValue* cell = nullptr;
    switch (kind) {
    case 0:
        if (CDS_List* l = g_DsLists.Get(index)) cell = l->GetEntry(position);
        break;
    case 1: {
        DsMutexHold hold;
        CDS_Map* m = g_DsMaps.Get(index);
        // A negative position finds no node, so it fails here instead of landing on the first
        // entry.
        DsMapNode* node = m && position >= 0 ? m->FindFirst() : nullptr;
        for (int k = 0; k < position && node; k++) node = m->FindNext(&node->key);
        if (!node) return false;
        QNValue_Free(&node->value);
        QNValue_Copy(&node->value, value);
        return true;
    }
    case 2:
        if (CDS_Stack* s = g_DsStacks.Get(index)) cell = s->Below(position);
        break;
    case 3:
        if (CDS_Queue* q = g_DsQueues.Get(index)) cell = q->After(position);
        break;
    case 4:
        // Only the value is replaced; the priority it is stored under stays as it was.
        if (CDS_Priority* p = g_DsPriorities.Get(index)) cell = p->ValueAt(position);
        break;
    case 5:
        if (CDS_Grid* g = g_DsGrids.Get(index)) {
            // Both coordinates are checked before the cell is set, so a position outside the grid
            // is refused and changes nothing.
            if (position < 0 || y < 0 || position >= g->Width() || y >= g->Height()) return false;
            g->SetCell(position, y, value);
            return true;
        }
        return false;
    default: return false;
    }
    if (!cell) return false;
    QNValue_Free(cell);
    QNValue_Copy(cell, value);
    return true;
}

// ---- arrays, buffers, images ----

void WriteArrays(DebugReply& w, DebugRequest& r) {
    // An entry of the request takes 12 bytes: an 8-byte handle and a 4-byte first row.
    uint32_t n = r.Count(12);
    w.U32(n);
    for (uint32_t k = 0; k < n && r.ok() && !w.Overflowed(); k++) {
        uint64_t handle = r.U64();
        int32_t firstRow = r.S32();
        if (!r.ok()) return;
        w.U64(handle);
        const QNValue* v = Debug_ValueFromHandle(handle);
        // The array pointer is taken out of the table entry straight away. Writing elements below
        // can add handles and make the vector move its storage, after which v would no longer be
        // valid.
        QNArray* a = v && (v->kind & 0x00FFFFFF) == VALUE_ARRAY ? v->arr : nullptr;
        int rows = a ? a->m_rowCount : 0;
        w.U32((uint32_t)rows);
        int start = 0, count;
        // A negative first row asks for the whole array, given up to 10 rows. Otherwise the clamp
        // cuts the window: 25 rows from row 20 give 5, and from row 30 give none.
        if (firstRow < 0) count = rows <= 10 ? rows : 0;
        else {
            start = firstRow;
            count = std::clamp(rows - firstRow, 0, 10);
        }
        w.U32((uint32_t)start);
        w.U32((uint32_t)count);
        // The array is touched only when count is above zero, which requires rows and therefore an
        // array that was found.
        for (int row = start; row < start + count; row++) {
            const QNArrayRow& rw = a->m_pRows[row];
            w.U32((uint32_t)rw.length);
            // A row with a length but no storage is written as that many undefined values, so the
            // length sent still matches.
            for (int c = 0; c < rw.length; c++) WriteValue(w, rw.values ? &rw.values[c] : nullptr);
        }
    }
}

void WriteBufferPages(DebugReply& w, DebugRequest& r) {
    uint32_t n = r.Count(8);
    w.U32(n);
    for (uint32_t k = 0; k < n && r.ok() && !w.Overflowed(); k++) {
        int32_t id = r.S32();
        uint32_t page = r.U32();
        if (!r.ok()) return;
        w.U32((uint32_t)id);
        IBuffer* b = BufferTable_Get(id);
        if (!b) {
            w.U32(0xFFFFFFFF);
            continue;
        }
        // An empty buffer is still one: its page is empty.
        int size = b->m_pData ? std::max(b->m_Size, 0) : 0;
        w.U32((uint32_t)size);
        w.U32((uint32_t)b->m_Kind);
        w.U32((uint32_t)b->m_Alignment);
        w.U32((uint32_t)b->m_Position);
        // Widened before multiplying, since a 32-bit page number times 1024 may not fit in 32
        // bits.
        int64_t offset = (int64_t)page * 1024;
        // A page beyond the end falls back to the last one. With 3000 bytes, page 9 starts at
        // 9216, so the offset becomes 2999 / 1024 * 1024 = 2048 and the length 952. The offset
        // sent tells the tool which page it got.
        if (offset >= size) offset = size > 0 ? (int64_t)(size - 1) / 1024 * 1024 : 0;
        int length = (int)std::clamp<int64_t>(size - offset, 0, 1024);
        w.U32((uint32_t)offset);
        w.U32((uint32_t)length);
        w.Put(b->m_pData + offset, (size_t)length);
    }
}

// What an image's entry takes in the reply: its five words and its pixels (checked before they are read).
size_t PixelBytes(int width, int height) { return 20 + (size_t)width * (size_t)height * 4; }

void WriteImagePixels(DebugReply& w, DebugRequest& r) {
    uint32_t n = r.Count(8);
    w.U32(n);
    for (uint32_t k = 0; k < n && r.ok() && !w.Overflowed(); k++) {
        uint32_t id = r.U32();
        bool texture = r.U32() != 0;
        if (!r.ok()) return;
        uint32_t* px = nullptr;
        int first = -1, second = -1, width = 0, height = 0;
        if (GR_D3D_HasDevice()) {
            // Pending drawing is flushed before any pixels are read back, so that they include it.
            GraphicsFlush();
            if (texture) {
                TextureObject* t = GR_Texture_GetObject((int64_t)id);
                if (t) {
                    width = (int)GR_Texture_GetWidth((int)id);
                    height = (int)GR_Texture_GetHeight((int)id);
                    // The room left in the reply is checked before the pixels are fetched. An
                    // image that does not fit leaves px null and is answered with -1; a 64 by 64
                    // image needs 20 + 16384 bytes.
                    if (width > 0 && height > 0 && w.Fits(PixelBytes(width, height)))
                        px = GR_Texture_GrabRect(t, 0, 0, width, height);
                    first = (int)id;
                }
            } else if (SurfaceRecord* s = GR_Surface_Find((int)id)) {
                width = s->width;
                height = s->height;
                // A surface is answered with its texture id and then its own id, whereas a texture
                // has -1 as the second word.
                first = s->textureId;
                second = (int)id;
                if (width > 0 && height > 0 && w.Fits(PixelBytes(width, height)))
                    px = GR_Surface_ReadPixels((int)id, 0, 0, width, height);
            }
        }
        if (!px) {
            w.S32(-1);
            continue;
        }
        w.S32(first);
        w.S32(second);
        w.U32((uint32_t)width);
        w.U32((uint32_t)height);
        w.U32((uint32_t)width * height * 4);
        w.Put(px, (size_t)width * height * 4);
        // The pixels belong to this function once they are fetched, so each round frees its own.
        MEM_FREE(px);
    }
}

// ---- the frame status and the execution state ----


void WriteFrameStatus(DebugReply& w, DebugRequest& r) {
    uint32_t echo = r.U32();
    int32_t flags = r.S32();
    if (!r.ok()) return;
    w.U32(DebugWrite_Paused() ? 1 : 0);
    w.U32(echo);
    // Version 2 gets every sample since the last status, others one average cut to a whole number:
    // samples adding up to 181 over 3 ticks give 60. Either way the store is emptied, so the next
    // status starts afresh.
    if (IsVersion2) {
        w.U32((uint32_t)g_samples.size());
        for (float s : g_samples) w.F32(s);
        w.S32(g_RunVars.fps);
        g_samples.clear();
    } else {
        w.S32(g_sampleCount > 0 ? (int32_t)(g_sampleSum / g_sampleCount) : 0);
        g_sampleSum = 0;
        g_sampleCount = 0;
    }
    w.U32(Debug_MemoryFigure(w));
    w.U64(0);
    if (IsVersion2) DebugWrite_Tags(w);
    DebugWrite_Log(w);
    Profiler_SetEnabled((flags & 1) != 0);
    *g_DebugRunHooks.timingWait = (flags & 2) == 0;
    // The profiler writes into a buffer of its own first, and its bytes are appended last, without
    // a length before them. If it wrote nothing, the reply ends with the log.
    Buffer_Standard section(1024, eBuffer_Grow, 1);
    Profiler_WritePacket(&section);
    if (section.m_pData && section.m_Position > 0) w.Put(section.m_pData, (size_t)section.m_Position);
}

// Every local of the frame, assigned yet or not (the tool lists them all by name).
void WriteLocals(DebugReply& w, QNObjectBase* locals, bool flag) { WriteObjectSlots(w, locals, 200000, flag, true); }

// One call-stack record: code, position, self, other, the arguments and the locals.
void WriteCallRecord(DebugReply& w, const CCode* code, uint32_t pc, const CInstance* self, const CInstance* other,
                     int32_t argc, const QNValue* args, QNObjectBase* locals) {
    // A record without code passes index -1 in place of a code index.
    w.U64(Debug_CodeAddress(code ? code->m_Index : -1, 0));
    w.U32(pc);
    // An object that is no instance (a method's this) has no id.
    auto id = [](const CInstance* who) { return Code_IsInstance(who) ? (uint32_t)who->id : 0u; };
    w.U32(id(self));
    w.U32(id(other));
    // The count is zeroed when there are no arguments to read, so it agrees with the values that
    // follow.
    if (!args) argc = 0;
    w.U32((uint32_t)argc);
    for (int32_t k = 0; k < argc; k++) WriteValue(w, &args[k]);
    WriteLocals(w, locals, true);
}

// The current arguments, then the frames from the current one outwards: every frame but the current gives its
// own record, and each frame one record for each script call open inside it (at most 100 a frame).
void WriteCallStack(DebugReply& w, VMFrame* f, bool flag) {
    if (!flag) {
        // Marks the stack as not asked for, which sets it apart from an argument count of 0.
        w.U32(0xFFFFFFFF);
        return;
    }
    const ScriptArguments& current = g_CurrentArguments;
    w.U32((uint32_t)std::max(current.count, 0));
    for (int32_t k = 0; k < current.count; k++) WriteValue(w, current.Arg(k));
    size_t at = w.Mark();
    uint32_t n = 0;
    VMNestedCall calls[100];
    for (VMFrame* c = f; c && !w.Overflowed(); c = c->caller) {
        // The current frame is skipped here because WriteExecutionState has already sent its code,
        // position, self, other and locals; its nested calls are still listed.
        if (c != f) {
            WriteCallRecord(w, c->code, c->pc, c->self, c->other, c->argCount, c->args, c->locals);
            n++;
        }
        int nested = VM_FrameNestedCalls(c, calls, 100);
        for (int k = 0; k < nested; k++, n++)
            WriteCallRecord(w, calls[k].code, calls[k].pc, calls[k].self, calls[k].other, calls[k].argCount,
                            calls[k].args, calls[k].locals);
    }
    w.Patch(at, n);
}

void WriteExecutionState(DebugReply& w, DebugRequest& r) {
    // The bits choose the costly blocks: 1 instances, 2 draw state, 4 surfaces, 8 globals, 16
    // locals, 32 the record of self, 64 the call stack. A block left out still writes its empty
    // mark, so the reader can find the next one.
    int32_t flags = r.S32();
    if (!r.ok()) return;
    // This must come before any value is written, as it would otherwise drop handles of this very
    // reply. Numbering starts again at 1, so the tool has to forget the handles of earlier
    // replies.
    DebugWrite_ReleaseHandles();
    bool paused = DebugWrite_Paused();
    w.U32(paused ? 1 : 0);
    // While the game runs, the reply is this short form: globals, structure counts and instances,
    // with no frame, log or drawing blocks.
    if (!paused) {
        WriteGlobals(w, flags & 8);
        WriteDSCounts(w);
        WriteInstanceList(w, flags & 1);
        return;
    }
    w.U32(Debug_MemoryFigure(w));
    w.U64(0);
    VMFrame* f = g_pCurrentVMFrame;
    if (f) {
        int32_t index = f->code ? f->code->m_Index : -1;
        w.U64(Debug_CodeAddress(index, 0));
        w.U32(f->pc);
        if (ObjectRuntimeEnabled) {
            // With script objects on, self and other reach the tool as object records.
            for (CInstance* who : {f->self, f->other}) {
                QNValue v = JS_ObjectValue(who);
                WriteValue(w, &v);
            }
        } else {
            // Without script objects self and other are instances or none.
            w.U32(f->self ? (uint32_t)f->self->id : 0);
            w.U32(f->other ? (uint32_t)f->other->id : 0);
        }
        WriteLocals(w, f->locals, flags & 16);
        // Self may be an object that is no instance (a method's this): it has no instance record.
        CInstance* self = Code_IsInstance(f->self) && Instance_Find(f->self->id) == f->self ? f->self : nullptr;
        // Self has been dropped if looking up its id does not lead back to the same object. The
        // leading 1 or 0 tells the reader whether a record follows.
        if ((flags & 32) && self) {
            w.U32(1);
            WriteInstance(w, self);
        } else {
            w.U32(0);
        }
        WriteCallStack(w, f, flags & 64);
    } else {
        // All bits set in the place of the code address means there is no current frame; the
        // frame's other fields are then absent.
        w.U64(~0ull);
    }
    WriteGlobals(w, flags & 8);
    DebugWrite_Log(w);
    WriteDSCounts(w);
    WriteInstanceList(w, flags & 1);
    WriteDrawState(w, flags & 2);
    WriteSurfaces(w, flags & 4);
    DebugWrite_PendingMessage(w);
}

void WriteInstances(DebugReply& w, DebugRequest& r) {
    uint32_t n = r.Count(4);
    w.U32(n);
    for (uint32_t k = 0; k < n && r.ok() && !w.Overflowed(); k++) {
        uint32_t id = r.U32();
        if (!r.ok()) return;
        w.U32(id);
        // Ids with the top bit set would be negative as instance ids and are treated as not found,
        // as are instances marked for deletion.
        CInstance* i = (int32_t)id >= 0 ? Instance_Find((int32_t)id) : nullptr;
        if (!i || i->markedForDeletion) {
            w.U32(0);
            continue;
        }
        w.U32(1);
        WriteInstance(w, i);
    }
}

void WriteDSWindows(DebugReply& w, DebugRequest& r) {
    uint32_t n = r.Count(12);
    w.U32(n);
    for (uint32_t k = 0; k < n && r.ok() && !w.Overflowed(); k++) {
        uint32_t kind = r.U32(), index = r.U32();
        int32_t start = r.S32();
        if (!r.ok()) return;
        w.U32(kind);
        w.U32(index);
        // The start is echoed as the first position really shown, so a negative one becomes 0.
        w.U32(start < 0 ? 0 : (uint32_t)start);
        int i = (int)index;
        switch (kind) {
        case 0: ListWindow(w, i, start); break;
        case 1: MapWindow(w, i, start); break;
        case 2: StackWindow(w, i, start); break;
        case 3: QueueWindow(w, i, start); break;
        case 4: PriorityWindow(w, i, start); break;
        case 5: GridWindow(w, i, start); break;
        default: break;
        }
    }
}

void SetDSValueCommand(DebugReply& w, DebugRequest& r) {
    // The declarators are evaluated from left to right, so the words are read in the order they
    // were sent. Type 1 is followed by text, and any other type by a double.
    uint32_t kind = r.U32(), index = r.U32(), position = r.U32(), y = r.U32(), type = r.U32();
    QNValue v = QNValue_MakeReal(0.0);
    if (type == 1) {
        std::string text = r.Text();
        if (r.ok()) QNValue_MakeString(&v, text.c_str());
    } else {
        v.val = r.F64();
    }
    // An incomplete request changes nothing and writes no answer.
    if (!r.ok()) {
        QNValue_Free(&v);
        return;
    }
    w.U32(SetDSValue((int)kind, (int)index, (int)position, (int)y, &v) ? 1 : 0);
    QNValue_Free(&v);
}

// An object's members as its property iterator lists them: name and value (accessors are written as such, their
// getters are not run).
void WriteObjectMembers(DebugReply& w, QNObjectBase* o) {
    size_t at = w.Mark();
    uint32_t n = 0;
    PropertyIterator it;
    it.Init(o, 0);
    QNValue name = QNValue_MakeUnset();
    while (it.Next(&name)) {
        const char* text = QNValue_GetCString(&name);
        QNValue value = QNValue_MakeUnset(); // the member's own cell, not a copy
        JS_Object_GetOwnProperty(o, &value, text ? text : "");
        w.Text(text);
        WriteValue(w, &value);
        n++;
    }
    // Name is owned by this loop and released once at the end. The member values are not freed,
    // since they are the object's own cells.
    QNValue_Free(&name);
    w.Patch(at, n);
}

// Command 8: the "pointers" are handles the value records gave out; one that names no object held by the
// debugger (a pointer value, a stale or forged handle) answers 0.
void WriteObjectsByPointer(DebugReply& w, DebugRequest& r) {
    uint32_t n = r.Count(8);
    w.U32(n);
    for (uint32_t k = 0; k < n && r.ok() && !w.Overflowed(); k++) {
        uint64_t handle = r.U64();
        if (!r.ok()) return;
        w.U64(handle);
        const QNValue* v = Debug_ValueFromHandle(handle);
        // As in WriteArrays, the object is taken out of the entry at once, because writing its
        // members may add handles and move the table.
        QNObjectBase* o = v && (v->kind & 0x00FFFFFF) == VALUE_OBJECT ? v->obj : nullptr;
        if (!o || o->objectKind < OBJECT_KIND_PLAIN || o->objectKind > OBJECT_KIND_SCRIPTREF) {
            w.U32(0);
            continue;
        }
        w.U32(1);
        WriteObjectMembers(w, o);
    }
}

void WriteWatches(DebugReply& w, DebugRequest& r) {
    uint32_t n = r.Count(8);
    w.U32(n);
    for (uint32_t k = 0; k < n && r.ok() && !w.Overflowed(); k++) {
        uint32_t id = r.U32();
        QNValue result = QNValue_MakeUnset();
        // The reading position, not the returned flag, decides whether to go on. An expression
        // that cannot be linked has still been read to its end, so the next watch starts in the
        // right place.
        DebugWrite_Evaluate(r, &result);
        if (!r.ok()) {
            QNValue_Free(&result);
            return;
        }
        w.U32(id);
        WriteValue(w, &result);
        QNValue_Free(&result);
    }
}
} // namespace

// ---- shared with the server --------------------------------------------------------------------------------------

namespace {
// The collector keeps what the debugger holds.
void MarkHandles(uint32_t* bitset, int32_t capacity) {
    for (const QNValue& v : g_handles) QNValue_GCMark(&v, bitset, capacity);
}
} // namespace

uint64_t Debug_ValueHandle(const QNValue* v) {
    if (!v || !v->ptr) return 0;
    uint32_t kind = v->kind & 0x00FFFFFF;
    if (kind != VALUE_ARRAY && kind != VALUE_OBJECT && kind != VALUE_PTR) return 0;
    // A value already in the table gets its old handle back, so one array met twice is sent with
    // the same number and takes one entry. Adding one keeps 0 free to mean no handle.
    for (size_t k = 0; k < g_handles.size(); k++)
        if ((g_handles[k].kind & 0x00FFFFFF) == kind && g_handles[k].ptr == v->ptr) return k + 1;
    if (g_handles.size() >= kMaxHandles) return 0;
    // The collector's hook is registered once, when the first value is about to be held.
    static bool marking = false;
    if (!marking) {
        GC_AddRootMarker(MarkHandles);
        marking = true;
    }
    QNValue held;
    if (kind == VALUE_PTR) held = *v; // a bare pointer value owns nothing
    else QNValue_Copy(&held, v);
    g_handles.push_back(held);
    return g_handles.size();
}

const QNValue* Debug_ValueFromHandle(uint64_t handle) {
    if (handle == 0 || handle > g_handles.size()) return nullptr;
    // The pointer is good until the table next grows or is released, so callers should take what
    // they need from it before writing any values.
    return &g_handles[handle - 1];
}

void DebugWrite_ReleaseHandles() {
    // Bare pointer entries were stored without ownership, so they are left out of the freeing.
    for (QNValue& v : g_handles)
        if ((v.kind & 0x00FFFFFF) != VALUE_PTR) QNValue_Free(&v);
    g_handles.clear();
}

void DebugWrite_Sample(float fpsReal) {
    if (IsVersion2) {
        // Beyond 128 samples, new ones are dropped until a frame status empties the list, which
        // bounds it when no tool is asking.
        if (g_samples.size() < 128) g_samples.push_back(fpsReal);
    } else {
        g_sampleSum += fpsReal;
        g_sampleCount++;
    }
}

void DebugWrite_FreeScratch() {
    // Clearing the pointer lets DebugWrite_Evaluate make a new instance later.
    delete g_scratch;
    g_scratch = nullptr;
}

// Reads one expression (name, bytecode, variable and function fix-ups, local names, local markers), links it and
// runs it with errors caught. False when the request does not hold a whole expression; *out is then unset.
bool DebugWrite_Evaluate(DebugRequest& r, QNValue* out) {
    std::string name = r.Text();
    uint32_t length = r.Count(1);
    const uint8_t* bytes = r.Bytes(length);
    if (!r.ok()) return false;
    // The bytecode is copied because the fix-ups below are written into it.
    std::vector<uint8_t> code(bytes, bytes + length);
    // Records whether the expression can be run: the code must be a nonzero number of whole 4-byte
    // words. Later failures clear the flag but reading goes on, so the request is consumed to the
    // end of the expression.
    bool linked = length >= 4 && length % 4 == 0;
    auto patch = [&](uint32_t at, uint32_t word, bool keepTop) {
        // The sum is taken in 64 bits so that a position near the top of the 32-bit range cannot
        // wrap round and pass the test.
        if ((uint64_t)at + 4 > code.size()) {
            linked = false;
            return;
        }
        uint32_t old;
        std::memcpy(&old, code.data() + at, 4);
        // Variable references keep the top four bits of the word already there: 0xA0001234 patched
        // with id 0x57 becomes 0xA0000057. Function ids and markers replace the whole word.
        if (keepTop) word = (old & 0xF0000000u) | (word & 0x0FFFFFFFu);
        std::memcpy(code.data() + at, &word, 4);
    };
    uint32_t groups = r.Count(8);
    for (uint32_t g = 0; g < groups && r.ok(); g++) {
        std::string var = r.Text();
        uint32_t refs = r.Count(8);
        for (uint32_t k = 0; k < refs && r.ok(); k++) {
            uint32_t kind = r.U32(), offset = r.U32();
            // The id sought is the running game's own, since the request carries just names. It
            // goes into the word after the one at offset, hence the 4 added below.
            int id = r.ok() ? Code_Variable_FindByKind(var.c_str(), (int)kind) : -1;
            if (id < 0) linked = false;
            else patch(offset + 4, (uint32_t)id, true);
        }
    }
    groups = r.Count(8);
    for (uint32_t g = 0; g < groups && r.ok(); g++) {
        std::string fn = r.Text();
        int id = -1;
        // An unknown function leaves the id unusable, but linked is then false and the patched
        // code is not run.
        if (r.ok() && !Code_Function_Find(fn.c_str(), &id)) linked = false;
        uint32_t refs = r.Count(4);
        for (uint32_t k = 0; k < refs && r.ok(); k++) {
            uint32_t offset = r.U32();
            if (r.ok()) patch(offset + 4, (uint32_t)id, false);
        }
    }
    uint32_t locals = r.Count(5);
    // The names are read merely to step over them; the evaluation needs only their number.
    for (uint32_t k = 0; k < locals && r.ok(); k++) r.Text();
    uint32_t markers = r.Count(4);
    for (uint32_t k = 0; k < markers && r.ok(); k++) {
        uint32_t offset = r.U32();
        // The marker lies in the word before the offset, so an offset below 4 has no such word and
        // makes the expression unusable.
        if (r.ok() && offset >= 4) patch(offset - 4, 0xC0070000u, false);
        else linked = false;
    }
    if (!r.ok()) return false;
    // The previous content is freed here, so callers must pass an initialised value.
    QNValue_Free(out);
    *out = QNValue_MakeUnset();
    if (linked) {
        // The number of locals is capped to fit its 16-bit parameter.
        VMBuffer buffer(code.data(), (int32_t)code.size(), (uint16_t)std::min<uint32_t>(locals, 0xFFFF), 0);
        if (buffer.Predecode()) {
            VMFrame* f = g_pCurrentVMFrame;
            CInstance* self = f ? f->self : nullptr;
            CInstance* other = f ? f->other : nullptr;
            // Without a current self the scratch instance takes both roles, even if the frame has
            // an other.
            if (!self) {
                if (!g_scratch) g_scratch = new CInstance(0, 0, 0, 0, false);
                self = other = g_scratch;
            }
            VM_EvaluateWatch(&buffer, self, other, out);
            return true;
        }
    }
    // The request was whole, so this still counts as success and the text reaches the tool as the
    // expression's value.
    QNValue_MakeString(out, "Unable to evaluate");
    return true;
}

void DebugWrite_Command(int command, DebugReply& w, DebugRequest& r) {
    switch (command) {
    case 1: WriteFrameStatus(w, r); break;
    case 7: WriteInstances(w, r); break;
    case 8: WriteObjectsByPointer(w, r); break;
    case 10: WriteWatches(w, r); break;
    case 11: WriteExecutionState(w, r); break;
    case 12: WriteArrays(w, r); break;
    case 13: WriteDSWindows(w, r); break;
    case 15: w.S32(DebugWrite_PickedInstance()); break;
    case 16: WriteBufferPages(w, r); break;
    case 17: SetDSValueCommand(w, r); break;
    case 18: WriteImagePixels(w, r); break;
    // An unknown command adds nothing to the reply.
    default: g_MainConsole.Output("Debug_ReadCommand: unknown command %d\n", command); break;
    }
}
