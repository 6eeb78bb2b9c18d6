// The ds_* builtins: thin layers that read arguments, check ids and call the structures.
#include "Function/Function_Data_Structures.h"
#include "Base/Base_Common.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Function/Function_Builtin.h"
#include "Buffer/Buffer_Manager.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Digest.h"
#include "os/OS_System.h"
#include <algorithm>
#include <cstring>
#include <vector>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace {
const char kNoDs[] = "Data structure with index does not exist.";

// Builtins never read arguments they were not given.
bool Need(int argc, int n, const char* name) {
    if (argc >= n) return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s() - wrong number of arguments", name);
    Ds_Error(text);
    return false;
}

template <class T> T* Lookup(DsIdTable<T>& table, QNValue* args, int i, int* idOut = nullptr) {
    int id = QNGetInt32(args, i);
    if (idOut) *idOut = id;
    T* p = table.Get(id);
    if (!p) Ds_Error(kNoDs);
    return p;
}

void SetReal(QNValue& r, double d) { Ds_SetReal(&r, d); }

// A copy for a script: marks never leave a structure.
void CopyOut(QNValue& r, const QNValue* v) {
    if (!v) return;
    Ds_Assign(&r, v);
    r.kind &= KIND_MASK;
}

void SetText(QNValue& r, const std::string& s) {
    Ds_Release(&r);
    QNValue_SetString(&r, s.c_str());
}

// The legacy flag of the read builtins: only with exactly three arguments.
bool LegacyFlag(int argc, QNValue* args) { return argc == 3 && QNGetInt32(args, 2) > 0; }

// ---------------------------------------------------------------------------------------------------------------
// The builtins every kind of structure has, each over the kind's id table.

// Maps are shared with the request layers: their builtins hold the lock for their whole run.
template <class T> struct KindLock {
    KindLock() {} // the other kinds take no lock
};
template <> struct KindLock<CDS_Map> : DsMutexHold {};

template <class T> void ClearBuiltin(DsIdTable<T>& table, int argc, QNValue* args, const char* name) {
    if (!Need(argc, 1, name)) return;
    KindLock<T> hold;
    if (T* s = Lookup(table, args, 0)) s->Clear();
}
template <class T> void CopyBuiltin(DsIdTable<T>& table, int argc, QNValue* args, const char* name) {
    if (!Need(argc, 2, name)) return;
    KindLock<T> hold;
    T* d = Lookup(table, args, 0);
    if (!d) return;
    if (T* s = Lookup(table, args, 1)) d->Copy(s);
}
template <class T> void SizeBuiltin(QNValue& result, DsIdTable<T>& table, int argc, QNValue* args, const char* name) {
    if (!Need(argc, 1, name)) return;
    KindLock<T> hold;
    if (T* s = Lookup(table, args, 0)) SetReal(result, s->Size());
}
template <class T> void EmptyBuiltin(QNValue& result, DsIdTable<T>& table, int argc, QNValue* args, const char* name) {
    if (!Need(argc, 1, name)) return;
    KindLock<T> hold;
    if (T* s = Lookup(table, args, 0)) SetReal(result, s->IsEmpty() ? 1 : 0);
}
template <class T> void WriteBuiltin(QNValue& result, DsIdTable<T>& table, int argc, QNValue* args, const char* name) {
    if (!Need(argc, 1, name)) return;
    KindLock<T> hold;
    if (T* s = Lookup(table, args, 0)) SetText(result, s->WriteText());
}
// legacy reads the legacy flag from the arguments once the structure is found.
template <class T>
void ReadBuiltin(DsIdTable<T>& table, int argc, QNValue* args, const char* name, bool (*legacy)(int, QNValue*)) {
    if (!Need(argc, 2, name)) return;
    KindLock<T> hold;
    if (T* s = Lookup(table, args, 0))
        if (const char* t = QNGetString(args, 1)) s->ReadText(t, legacy(argc, args));
}
// The values from the second argument on, each given to `put` of the structure (push, enqueue, add).
template <class T, class Put> void PutAllBuiltin(DsIdTable<T>& table, int argc, QNValue* args, Put put) {
    if (argc < 2) {
        Ds_Error(kNoDs);
        return;
    }
    if (T* s = Lookup(table, args, 0))
        for (int i = 1; i < argc; ++i) put(s, &args[i]);
}
// A copy of the entry `take` gives of the structure (pop, top, head, the smallest ...), nothing when it gives none.
template <class T, class Take>
void TakeBuiltin(QNValue& result, DsIdTable<T>& table, int argc, QNValue* args, const char* name, Take take) {
    if (!Need(argc, 1, name)) return;
    if (T* s = Lookup(table, args, 0)) CopyOut(result, take(s));
}
// Destroys the structure with the id; the slot is emptied first.
template <class T> void DestroyBuiltin(DsIdTable<T>& table, int argc, QNValue* args, const char* name) {
    if (!Need(argc, 1, name)) return;
    int id;
    if (T* s = Lookup(table, args, 0, &id)) {
        table.Free(id);
        delete s;
    }
}

// clear, copy, size, empty and write of one kind, named ds_<kind>_...
#define DS_COMMON_BUILTINS(kind, table)                                                                            \
    BUILTIN(ds_##kind##_clear) { ClearBuiltin(table, argc, args, "ds_" #kind "_clear"); }                          \
    BUILTIN(ds_##kind##_copy) { CopyBuiltin(table, argc, args, "ds_" #kind "_copy"); }                             \
    BUILTIN(ds_##kind##_size) { SizeBuiltin(result, table, argc, args, "ds_" #kind "_size"); }                     \
    BUILTIN(ds_##kind##_empty) { EmptyBuiltin(result, table, argc, args, "ds_" #kind "_empty"); }                  \
    BUILTIN(ds_##kind##_write) { WriteBuiltin(result, table, argc, args, "ds_" #kind "_write"); }

// ---------------------------------------------------------------------------------------------------------------
// Common to all kinds

BUILTIN(ds_exists) {
    if (!Need(argc, 2, "ds_exists")) return;
    DsMutexHold hold;
    int id = QNGetInt32(args, 0), kind = QNGetInt32(args, 1);
    bool live = false;
    switch (kind) {
    case ds_type_map: live = g_DsMaps.Get(id); break;
    case ds_type_list: live = g_DsLists.Get(id); break;
    case ds_type_stack: live = g_DsStacks.Get(id); break;
    case ds_type_queue: live = g_DsQueues.Get(id); break;
    case ds_type_grid: live = g_DsGrids.Get(id); break;
    case ds_type_priority: live = g_DsPriorities.Get(id); break;
    default: break;
    }
    SetReal(result, live ? 1 : 0);
}

BUILTIN(ds_set_precision) {
    if (!Need(argc, 1, "ds_set_precision")) return;
    g_DsPrecision = std::fabs(QNGetReal(args, 0));
}

// ---------------------------------------------------------------------------------------------------------------
// Stacks

BUILTIN(ds_stack_create) { SetReal(result, DsStack_Create()); }
BUILTIN(ds_stack_destroy) { DestroyBuiltin(g_DsStacks, argc, args, "ds_stack_destroy"); }
DS_COMMON_BUILTINS(stack, g_DsStacks)
BUILTIN(ds_stack_push) {
    PutAllBuiltin(g_DsStacks, argc, args, [](CDS_Stack* s, QNValue* v) { s->Push(v); });
}
BUILTIN(ds_stack_pop) {
    TakeBuiltin(result, g_DsStacks, argc, args, "ds_stack_pop", [](CDS_Stack* s) { return s->Pop(); });
}
BUILTIN(ds_stack_top) {
    TakeBuiltin(result, g_DsStacks, argc, args, "ds_stack_top", [](CDS_Stack* s) { return s->Top(); });
}
BUILTIN(ds_stack_read) { ReadBuiltin(g_DsStacks, argc, args, "ds_stack_read", LegacyFlag); }

// ---------------------------------------------------------------------------------------------------------------
// Queues

BUILTIN(ds_queue_create) {
    int id = DsQueue_NewId();
    if (id >= 0) g_DsQueues.slots[id] = new CDS_Queue();
    SetReal(result, id);
}
BUILTIN(ds_queue_destroy) { DestroyBuiltin(g_DsQueues, argc, args, "ds_queue_destroy"); }
DS_COMMON_BUILTINS(queue, g_DsQueues)
BUILTIN(ds_queue_enqueue) {
    PutAllBuiltin(g_DsQueues, argc, args, [](CDS_Queue* q, QNValue* v) { q->Enqueue(v); });
}
BUILTIN(ds_queue_dequeue) {
    TakeBuiltin(result, g_DsQueues, argc, args, "ds_queue_dequeue", [](CDS_Queue* q) { return q->Dequeue(); });
}
BUILTIN(ds_queue_head) {
    TakeBuiltin(result, g_DsQueues, argc, args, "ds_queue_head", [](CDS_Queue* q) { return q->Head(); });
}
BUILTIN(ds_queue_tail) {
    TakeBuiltin(result, g_DsQueues, argc, args, "ds_queue_tail", [](CDS_Queue* q) { return q->Tail(); });
}
BUILTIN(ds_queue_read) { ReadBuiltin(g_DsQueues, argc, args, "ds_queue_read", LegacyFlag); }

// ---------------------------------------------------------------------------------------------------------------
// Lists

BUILTIN(ds_list_create) {
    int id = DsList_NewId();
    if (id >= 0) g_DsLists.slots[id] = new CDS_List();
    SetReal(result, id);
}
BUILTIN(ds_list_destroy) {
    if (!Need(argc, 1, "ds_list_destroy")) return;
    int id = QNGetInt32(args, 0);
    if (!g_DsLists.Inside(id)) {
        Ds_Error(kNoDs);
        return;
    }
    DsList_DestroyId(id); // an already freed id inside the table is passed over silently
}
DS_COMMON_BUILTINS(list, g_DsLists)
BUILTIN(ds_list_add) { PutAllBuiltin(g_DsLists, argc, args, [](CDS_List* l, QNValue* v) { l->Add(v); }); }
BUILTIN(ds_list_insert) {
    if (!Need(argc, 3, "ds_list_insert")) return;
    if (CDS_List* l = Lookup(g_DsLists, args, 0)) l->Insert(QNGetInt32(args, 1), &args[2]);
}
BUILTIN(ds_list_replace) {
    if (!Need(argc, 3, "ds_list_replace")) return;
    if (CDS_List* l = Lookup(g_DsLists, args, 0)) l->Replace(QNGetInt32(args, 1), &args[2]);
}
BUILTIN(ds_list_delete) {
    if (!Need(argc, 2, "ds_list_delete")) return;
    if (CDS_List* l = Lookup(g_DsLists, args, 0)) l->Delete(QNGetInt32(args, 1));
}
BUILTIN(ds_list_find_index) {
    if (!Need(argc, 2, "ds_list_find_index")) return;
    if (CDS_List* l = Lookup(g_DsLists, args, 0)) SetReal(result, l->FindIndex(&args[1]));
}
BUILTIN(ds_list_find_value) {
    if (!Need(argc, 2, "ds_list_find_value")) return;
    if (CDS_List* l = Lookup(g_DsLists, args, 0)) CopyOut(result, l->GetEntry(QNGetInt32(args, 1)));
}
static void MarkEntry(QNValue& result, int argc, QNValue* args, uint32_t mark, const char* name) {
    if (!Need(argc, 2, name)) return;
    CDS_List* l = Lookup(g_DsLists, args, 0);
    if (!l) return;
    QNValue* e = l->GetEntry(QNGetInt32(args, 1));
    if (!e) return;
    e->kind |= mark;
    CopyOut(result, e);
}
BUILTIN(ds_list_mark_as_list) { MarkEntry(result, argc, args, DS_MARK_LIST, "ds_list_mark_as_list"); }
BUILTIN(ds_list_mark_as_map) { MarkEntry(result, argc, args, DS_MARK_MAP, "ds_list_mark_as_map"); }
BUILTIN(ds_list_sort) {
    if (!Need(argc, 2, "ds_list_sort")) return;
    if (CDS_List* l = Lookup(g_DsLists, args, 0)) l->Sort(QNGetBool(args, 1));
}
BUILTIN(ds_list_shuffle) {
    if (!Need(argc, 1, "ds_list_shuffle")) return;
    if (CDS_List* l = Lookup(g_DsLists, args, 0)) l->Shuffle();
}
BUILTIN(ds_list_read) { ReadBuiltin(g_DsLists, argc, args, "ds_list_read", LegacyFlag); }
// A list position for ds_list_set and its relatives. A negative position stores nothing and is no error; a position
// farther past the end than one call may lengthen the list is an error.
bool SetListEntry(CDS_List* l, QNValue* args, QNValue* previous, const char* name) {
    int index = QNGetInt32(args, 1);
    if (index < 0) return true;
    if (l->Set(index, &args[2], previous)) return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s : index %d is out of range", name, index);
    Ds_Error(text);
    return false;
}
BUILTIN(ds_list_set) {
    if (!Need(argc, 3, "ds_list_set")) return;
    if (CDS_List* l = Lookup(g_DsLists, args, 0)) SetListEntry(l, args, nullptr, "ds_list_set");
}
BUILTIN(ds_list_set_post) {
    if (!Need(argc, 3, "ds_list_set_post")) return;
    if (CDS_List* l = Lookup(g_DsLists, args, 0)) {
        SetListEntry(l, args, &result, "ds_list_set_post");
        result.kind &= KIND_MASK;
    }
}
BUILTIN(ds_list_set_pre) {
    if (!Need(argc, 3, "ds_list_set_pre")) return;
    if (CDS_List* l = Lookup(g_DsLists, args, 0)) {
        if (SetListEntry(l, args, nullptr, "ds_list_set_pre")) CopyOut(result, &args[2]);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Maps: every builtin holds the lock for its whole run.

BUILTIN(ds_map_create) {
    DsMutexHold hold;
    int buckets = argc == 1 ? QNGetInt32(args, 0) : 256;
    int id = DsMap_NewId();
    if (id >= 0) g_DsMaps.slots[id] = new CDS_Map(buckets);
    SetReal(result, id);
}
BUILTIN(ds_map_destroy) {
    if (!Need(argc, 1, "ds_map_destroy")) return;
    DsMutexHold hold;
    int id = QNGetInt32(args, 0);
    if (!g_DsMaps.Inside(id)) {
        Ds_Error(kNoDs);
        return;
    }
    DsMap_DestroyId(id);
}
DS_COMMON_BUILTINS(map, g_DsMaps)
BUILTIN(ds_map_add) {
    SetReal(result, 0);
    if (!Need(argc, 3, "ds_map_add")) return;
    DsMutexHold hold;
    if (CDS_Map* m = Lookup(g_DsMaps, args, 0)) SetReal(result, m->Add(&args[1], &args[2]) ? 1 : 0);
}
BUILTIN(ds_map_set) {
    if (!Need(argc, 3, "ds_map_set")) return;
    DsMutexHold hold;
    if (CDS_Map* m = Lookup(g_DsMaps, args, 0)) m->Set(&args[1], &args[2]);
}
BUILTIN(ds_map_set_pre) {
    if (!Need(argc, 3, "ds_map_set_pre")) return;
    CopyOut(result, &args[2]);
    DsMutexHold hold;
    if (CDS_Map* m = Lookup(g_DsMaps, args, 0)) m->Set(&args[1], &args[2]);
}
BUILTIN(ds_map_set_post) {
    if (!Need(argc, 3, "ds_map_set_post")) return;
    DsMutexHold hold;
    if (CDS_Map* m = Lookup(g_DsMaps, args, 0)) {
        m->Set(&args[1], &args[2], &result);
        result.kind &= KIND_MASK;
    }
}

// A nested list or map id: a plain number naming a live structure, carried with its mark.
template <class T>
bool NestedValue(QNValue& out, const QNValue& arg, DsIdTable<T>& table, uint32_t mark, bool anyKind,
                 const char* error) {
    if (anyKind) {
        int id = QNGetInt32(const_cast<QNValue*>(&arg), 0);
        if (!table.Get(id)) {
            Ds_Error(error);
            return false;
        }
        Ds_Assign(&out, &arg);
        out.kind = (out.kind & 0x0FFFFFFFu) | mark;
        return true;
    }
    if (arg.kind != VALUE_REAL || !(arg.val > -1.0 && arg.val < 2147483648.0) || !table.Get((int)arg.val)) {
        Ds_Error(error);
        return false;
    }
    out = arg;
    out.kind |= mark;
    return true;
}

static void AddNested(QNValue& result, int argc, QNValue* args, bool replace, bool isMap, const char* name) {
    SetReal(result, 0);
    if (!Need(argc, 3, name)) return;
    DsMutexHold hold;
    int id;
    CDS_Map* m = Lookup(g_DsMaps, args, 0, &id);
    if (!m) return;
    QNValue v = QNValue_MakeUndefined();
    bool ok;
    if (isMap) {
        if (replace && QNGetInt32(args, 2) == id) {
            Ds_Error("Unable to use same map for replace");
            return;
        }
        ok = NestedValue(v, args[2], g_DsMaps, DS_MARK_MAP, replace, "Invalid map index for value");
    } else {
        ok = NestedValue(v, args[2], g_DsLists, DS_MARK_LIST, replace, "Invalid list index for value");
    }
    if (!ok) return;
    if (replace) SetReal(result, m->Replace(&args[1], &v) ? 1 : 0);
    else SetReal(result, m->Add(&args[1], &v) ? 1 : 0);
    Ds_Release(&v);
}
BUILTIN(ds_map_add_list) { AddNested(result, argc, args, false, false, "ds_map_add_list"); }
BUILTIN(ds_map_add_map) { AddNested(result, argc, args, false, true, "ds_map_add_map"); }
BUILTIN(ds_map_replace_list) { AddNested(result, argc, args, true, false, "ds_map_replace_list"); }
BUILTIN(ds_map_replace_map) { AddNested(result, argc, args, true, true, "ds_map_replace_map"); }

BUILTIN(ds_map_replace) {
    SetReal(result, 0);
    if (!Need(argc, 3, "ds_map_replace")) return;
    DsMutexHold hold;
    if (CDS_Map* m = Lookup(g_DsMaps, args, 0)) SetReal(result, m->Replace(&args[1], &args[2]) ? 1 : 0);
}
BUILTIN(ds_map_delete) {
    if (!Need(argc, 2, "ds_map_delete")) return;
    DsMutexHold hold;
    if (CDS_Map* m = Lookup(g_DsMaps, args, 0)) m->Delete(&args[1]);
}
BUILTIN(ds_map_exists) {
    if (!Need(argc, 2, "ds_map_exists")) return;
    DsMutexHold hold;
    if (CDS_Map* m = Lookup(g_DsMaps, args, 0)) SetReal(result, m->Exists(&args[1]) ? 1 : 0);
}
BUILTIN(ds_map_find_value) {
    if (!Need(argc, 2, "ds_map_find_value")) return;
    DsMutexHold hold;
    if (CDS_Map* m = Lookup(g_DsMaps, args, 0))
        if (DsMapNode* n = m->Find(&args[1])) CopyOut(result, &n->value);
}
BUILTIN(ds_map_find_previous) {
    if (!Need(argc, 2, "ds_map_find_previous")) return;
    DsMutexHold hold;
    if (CDS_Map* m = Lookup(g_DsMaps, args, 0))
        if (DsMapNode* n = m->FindPrevious(&args[1])) CopyOut(result, &n->key);
}
BUILTIN(ds_map_find_next) {
    if (!Need(argc, 2, "ds_map_find_next")) return;
    DsMutexHold hold;
    if (CDS_Map* m = Lookup(g_DsMaps, args, 0))
        if (DsMapNode* n = m->FindNext(&args[1])) CopyOut(result, &n->key);
}
BUILTIN(ds_map_find_first) {
    if (!Need(argc, 1, "ds_map_find_first")) return;
    DsMutexHold hold;
    if (CDS_Map* m = Lookup(g_DsMaps, args, 0))
        if (DsMapNode* n = m->FindFirst()) CopyOut(result, &n->key);
}
BUILTIN(ds_map_find_last) {
    if (!Need(argc, 1, "ds_map_find_last")) return;
    DsMutexHold hold;
    if (CDS_Map* m = Lookup(g_DsMaps, args, 0))
        if (DsMapNode* n = m->FindLast()) CopyOut(result, &n->key);
}
BUILTIN(ds_map_read) { ReadBuiltin(g_DsMaps, argc, args, "ds_map_read", LegacyFlag); }

// ---------------------------------------------------------------------------------------------------------------
// Grids

// Whether a size is within the cells a script's grid may have (a negative one is refused elsewhere, as before).
bool FitsScriptGrid(int64_t w, int64_t h) { return w < 0 || h < 0 || w * h <= kDsGridMaxScriptCells; }
BUILTIN(ds_grid_create) {
    if (!Need(argc, 2, "ds_grid_create")) return;
    int w = QNGetInt32(args, 0), h = QNGetInt32(args, 1);
    if (!FitsScriptGrid(w, h)) {
        Ds_Console("ds_grid_create() - grid size %d x %d too large (at most %lld cells), the grid has no cells\n", w, h,
                   (long long)kDsGridMaxScriptCells);
        w = h = 0;
    }
    SetReal(result, DsGrid_Create(w, h));
}
BUILTIN(ds_grid_destroy) {
    if (!Need(argc, 1, "ds_grid_destroy")) return;
    int id;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0, &id)) {
        g->Free();
        g_DsGrids.Free(id);
        delete g;
    }
}
BUILTIN(ds_grid_copy) { CopyBuiltin(g_DsGrids, argc, args, "ds_grid_copy"); }
BUILTIN(ds_grid_resize) {
    if (!Need(argc, 3, "ds_grid_resize")) return;
    CDS_Grid* g = Lookup(g_DsGrids, args, 0);
    if (!g) return;
    int w = QNGetInt32(args, 1), h = QNGetInt32(args, 2);
    if (w <= 0 || h <= 0) {
        Ds_Error("Error: Can not resize a grid with a dimension of <=0\n", true);
        return;
    }
    if (!CDS_Grid::ValidSize(w, h) || !FitsScriptGrid(w, h)) {
        Ds_Error("ds_grid_resize() - grid size too large");
        return;
    }
    g->Resize(w, h);
}
BUILTIN(ds_grid_width) {
    SetReal(result, 0);
    if (!Need(argc, 1, "ds_grid_width")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) SetReal(result, g->Width());
}
BUILTIN(ds_grid_height) {
    SetReal(result, 0);
    if (!Need(argc, 1, "ds_grid_height")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) SetReal(result, g->Height());
}
BUILTIN(ds_grid_clear) {
    if (!Need(argc, 2, "ds_grid_clear")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) g->Clear(&args[1]);
}
static void CellOpBuiltin(int argc, QNValue* args, int op, const char* name) {
    if (!Need(argc, 4, name)) return;
    int id;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0, &id))
        g->CellOpChecked(id, op, QNGetInt32(args, 1), QNGetInt32(args, 2), &args[3]);
}
BUILTIN(ds_grid_add) { CellOpBuiltin(argc, args, 2, "ds_grid_add"); }
BUILTIN(ds_grid_multiply) { CellOpBuiltin(argc, args, 3, "ds_grid_multiply"); }

static void RegionBuiltin(int argc, QNValue* args, int op, const char* name) {
    if (!Need(argc, 6, name)) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0))
        g->RegionOp(op, QNGetInt32(args, 1), QNGetInt32(args, 2), QNGetInt32(args, 3), QNGetInt32(args, 4),
                    &args[5]);
}
BUILTIN(ds_grid_set_region) { RegionBuiltin(argc, args, 1, "ds_grid_set_region"); }
BUILTIN(ds_grid_add_region) { RegionBuiltin(argc, args, 2, "ds_grid_add_region"); }
BUILTIN(ds_grid_multiply_region) { RegionBuiltin(argc, args, 3, "ds_grid_multiply_region"); }

static void DiskBuiltin(int argc, QNValue* args, int op, const char* name) {
    if (!Need(argc, 5, name)) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0))
        g->DiskOp(op, QNGetReal(args, 1), QNGetReal(args, 2), QNGetReal(args, 3), &args[4]);
}
BUILTIN(ds_grid_set_disk) { DiskBuiltin(argc, args, 1, "ds_grid_set_disk"); }
BUILTIN(ds_grid_add_disk) { DiskBuiltin(argc, args, 2, "ds_grid_add_disk"); }
BUILTIN(ds_grid_multiply_disk) { DiskBuiltin(argc, args, 3, "ds_grid_multiply_disk"); }

static void GridRegionBuiltin(int argc, QNValue* args, int op, const char* name) {
    if (!Need(argc, 8, name)) return;
    CDS_Grid* d = Lookup(g_DsGrids, args, 0);
    if (!d) return;
    if (CDS_Grid* s = Lookup(g_DsGrids, args, 1))
        d->GridRegionOp(op, s, QNGetInt32(args, 2), QNGetInt32(args, 3), QNGetInt32(args, 4), QNGetInt32(args, 5),
                        QNGetInt32(args, 6), QNGetInt32(args, 7));
}
BUILTIN(ds_grid_set_grid_region) { GridRegionBuiltin(argc, args, 1, "ds_grid_set_grid_region"); }
BUILTIN(ds_grid_add_grid_region) { GridRegionBuiltin(argc, args, 2, "ds_grid_add_grid_region"); }
BUILTIN(ds_grid_multiply_grid_region) { GridRegionBuiltin(argc, args, 3, "ds_grid_multiply_grid_region"); }

#define REGION_ARGS QNGetInt32(args, 1), QNGetInt32(args, 2), QNGetInt32(args, 3), QNGetInt32(args, 4)
#define DISK_ARGS QNGetReal(args, 1), QNGetReal(args, 2), QNGetReal(args, 3)
BUILTIN(ds_grid_get_sum) {
    if (!Need(argc, 5, "ds_grid_get_sum")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) SetReal(result, g->RegionSum(REGION_ARGS));
}
BUILTIN(ds_grid_get_mean) {
    if (!Need(argc, 5, "ds_grid_get_mean")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) SetReal(result, g->RegionMean(REGION_ARGS));
}
BUILTIN(ds_grid_get_max) {
    if (!Need(argc, 5, "ds_grid_get_max")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) g->RegionMax(&result, REGION_ARGS);
}
BUILTIN(ds_grid_get_min) {
    if (!Need(argc, 5, "ds_grid_get_min")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) g->RegionMin(&result, REGION_ARGS);
}
BUILTIN(ds_grid_get_disk_sum) {
    if (!Need(argc, 4, "ds_grid_get_disk_sum")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) SetReal(result, g->DiskSum(DISK_ARGS));
}
BUILTIN(ds_grid_get_disk_mean) {
    if (!Need(argc, 4, "ds_grid_get_disk_mean")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) SetReal(result, g->DiskMean(DISK_ARGS));
}
BUILTIN(ds_grid_get_disk_max) {
    if (!Need(argc, 4, "ds_grid_get_disk_max")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) g->DiskMax(&result, DISK_ARGS);
}
BUILTIN(ds_grid_get_disk_min) {
    if (!Need(argc, 4, "ds_grid_get_disk_min")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) g->DiskMin(&result, DISK_ARGS);
}
BUILTIN(ds_grid_value_exists) {
    if (!Need(argc, 6, "ds_grid_value_exists")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) SetReal(result, g->RegionValueExists(REGION_ARGS, &args[5]));
}
BUILTIN(ds_grid_value_x) {
    if (!Need(argc, 6, "ds_grid_value_x")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) SetReal(result, g->RegionValueX(REGION_ARGS, &args[5]));
}
BUILTIN(ds_grid_value_y) {
    if (!Need(argc, 6, "ds_grid_value_y")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) SetReal(result, g->RegionValueY(REGION_ARGS, &args[5]));
}
BUILTIN(ds_grid_value_disk_exists) {
    if (!Need(argc, 5, "ds_grid_value_disk_exists")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) SetReal(result, g->DiskValueExists(DISK_ARGS, &args[4]));
}
BUILTIN(ds_grid_value_disk_x) {
    if (!Need(argc, 5, "ds_grid_value_disk_x")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) SetReal(result, g->DiskValueX(DISK_ARGS, &args[4]));
}
BUILTIN(ds_grid_value_disk_y) {
    if (!Need(argc, 5, "ds_grid_value_disk_y")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) SetReal(result, g->DiskValueY(DISK_ARGS, &args[4]));
}
BUILTIN(ds_grid_shuffle) {
    if (!Need(argc, 1, "ds_grid_shuffle")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) g->Shuffle();
}
BUILTIN(ds_grid_sort) {
    if (!Need(argc, 3, "ds_grid_sort")) return;
    if (CDS_Grid* g = Lookup(g_DsGrids, args, 0)) g->SortColumn(QNGetInt32(args, 1), QNGetBool(args, 2));
}
BUILTIN(ds_grid_write) { WriteBuiltin(result, g_DsGrids, argc, args, "ds_grid_write"); }
BUILTIN(ds_grid_read) { ReadBuiltin(g_DsGrids, argc, args, "ds_grid_read", LegacyFlag); }

// Cell accessors with their own bounds tests.
//
// The grid and cell of a call whose id and coordinates are plain numbers naming a grid and a cell inside it, read
// without a call; null for anything else, which the checked path below then reads again with its messages (the
// getters report nothing for plain numbers, so nothing is reported twice).
inline CDS_Grid* PlainCell(int argc, QNValue* args, int n, int* x, int* y) {
    int32_t a[3];
    if (argc < n || !Builtin_PlainInt32Args(args, a)) return nullptr;
    CDS_Grid* g = g_DsGrids.Get(a[0]);
    *x = a[1];
    *y = a[2];
    return g && g->InBounds(a[1], a[2]) ? g : nullptr;
}
// Whether argument i is a NaN number: as a coordinate it names no cell (read as an integer it would be 0).
bool NaNArg(const QNValue* args, int i) { return (args[i].kind & KIND_MASK) == VALUE_REAL && std::isnan(args[i].val); }
// A coordinate as the out-of-bounds lines show it: the integer, or "NaN".
std::string CoordinateText(const QNValue* args, int i, int v) { return NaNArg(args, i) ? "NaN" : std::to_string(v); }
CDS_Grid* CellGrid(int argc, QNValue* args, int n, const char* name, int* id, int* x, int* y, bool writing) {
    if (!Need(argc, n, name)) return nullptr;
    CDS_Grid* g = Lookup(g_DsGrids, args, 0, id);
    if (!g) return nullptr;
    *x = QNGetInt32(args, 1);
    *y = QNGetInt32(args, 2);
    if (!g->InBounds(*x, *y) || NaNArg(args, 1) || NaNArg(args, 2)) {
        Ds_Console("Grid %d, index out of bounds %s [%s,%s] - size is [%d,%d]\n", *id, writing ? "writing" : "reading",
                   CoordinateText(args, 1, *x).c_str(), CoordinateText(args, 2, *y).c_str(), g->Width(), g->Height());
        return nullptr;
    }
    return g;
}
// Stores a counted copy of cell (x, y) in result.
static void AssignCell(QNValue* result, const CDS_Grid& g, int x, int y) {
    const QNValue c = g.Get(x, y);
    Ds_Assign(result, &c);
}
BUILTIN(ds_grid_get) {
    int id, x, y;
    if (CDS_Grid* g = PlainCell(argc, args, 3, &x, &y)) return AssignCell(&result, *g, x, y);
    if (CDS_Grid* g = CellGrid(argc, args, 3, "ds_grid_get", &id, &x, &y, false)) AssignCell(&result, *g, x, y);
}
BUILTIN(ds_grid_set) {
    int id, x, y;
    if (CDS_Grid* g = PlainCell(argc, args, 4, &x, &y)) return g->SetCell(x, y, &args[3]);
    if (CDS_Grid* g = CellGrid(argc, args, 4, "ds_grid_set", &id, &x, &y, true)) g->SetCell(x, y, &args[3]);
}
// Their lean forms: a grid that exists and a cell inside it, as the plain case above takes them.
static bool Lean_ds_grid_get(QNValue& result, int32_t id, int32_t x, int32_t y, const QNValue*) {
    CDS_Grid* g = g_DsGrids.Get(id);
    if (!g || !g->InBounds(x, y)) return false;
    AssignCell(&result, *g, x, y);
    return true;
}
static bool Lean_ds_grid_set(QNValue&, int32_t id, int32_t x, int32_t y, const QNValue* value) {
    CDS_Grid* g = g_DsGrids.Get(id);
    if (!g || !g->InBounds(x, y)) return false;
    g->SetCell(x, y, value);
    return true;
}
BUILTIN(ds_grid_set_pre) {
    int id, x, y;
    if (CDS_Grid* g = CellGrid(argc, args, 4, "ds_grid_set_pre", &id, &x, &y, true)) {
        g->SetCell(x, y, &args[3]);
        AssignCell(&result, *g, x, y);
    }
}
BUILTIN(ds_grid_set_post) {
    int id, x, y;
    if (CDS_Grid* g = CellGrid(argc, args, 4, "ds_grid_set_post", &id, &x, &y, true)) {
        AssignCell(&result, *g, x, y);
        g->SetCell(x, y, &args[3]);
    }
}
// Release mode: no id or bounds tests. A bad id or cell still never touches memory outside a grid; it does
// nothing (and reads undefined), silently.
BUILTIN(ds_grid_get_unchecked) {
    if (argc < 3 || NaNArg(args, 1) || NaNArg(args, 2)) return;
    CDS_Grid* g = g_DsGrids.Get(QNGetInt32(args, 0));
    int x = QNGetInt32(args, 1), y = QNGetInt32(args, 2);
    if (g && g->InBounds(x, y)) AssignCell(&result, *g, x, y);
}
BUILTIN(ds_grid_set_unchecked) {
    if (argc < 4 || NaNArg(args, 1) || NaNArg(args, 2)) return;
    CDS_Grid* g = g_DsGrids.Get(QNGetInt32(args, 0));
    int x = QNGetInt32(args, 1), y = QNGetInt32(args, 2);
    if (g && g->InBounds(x, y)) g->SetCell(x, y, &args[3]);
}

// The editor's bucket over its two image grids (colours and alphas, cells read as numbers), as fast paths of
// its scripts: each gives exactly what the scripts' per-pixel loops give (blending as editor_blend_pixel does,
// comparisons with the maths epsilon) and 1 when a pixel changed.
namespace {
double CellNumber(const QNValue& v) {
    return (v.kind & KIND_MASK) == VALUE_REAL ? v.val : ValueToReal(const_cast<QNValue*>(&v));
}
bool NearlyEqual(double a, double b) { return std::fabs(a - b) <= g_MathEpsilon; }

// Paint laid over a pixel: its colour mixed by the paint's opacity in 255ths when the pixel is not transparent,
// its alpha by source-over.
struct PaintRule {
    double paint, opacity, k;
    int32_t pr, pg, pb;
    PaintRule(double paintColour, double paintAlpha) : paint(paintColour), opacity(paintAlpha) {
        k = std::nearbyint(paintAlpha * 255) + 0.0;
        int32_t p = TruncToInt32(paintColour);
        pr = p % 256;
        pg = (p / 256) % 256;
        pb = (p / 65536) % 256;
    }
    void Blend(double c, double a, double* outColour, double* outAlpha) const {
        double col = paint;
        if (a > g_MathEpsilon) {
            int32_t ci = TruncToInt32(c);
            double r = (double)(ci % 256) * (255 - k) / 255 + (double)pr * k / 255;
            double g = (double)((ci / 256) % 256) * (255 - k) / 255 + (double)pg * k / 255;
            double b = (double)((ci / 65536) % 256) * (255 - k) / 255 + (double)pb * k / 255;
            col = (double)(int32_t)((uint32_t)TruncToInt32(r) + (uint32_t)TruncToInt32(g) * 256u +
                                    (uint32_t)TruncToInt32(b) * 65536u);
        }
        *outColour = col;
        *outAlpha = std::min(std::max(a + (1 - a) * opacity, 0.0), 1.0);
    }
};

// A pixel's alpha matches a target alpha when both round to the same 255ths (the target given rounded).
bool AlphaMatches(double a, double targetRound) { return NearlyEqual(std::nearbyint(a * 255) + 0.0, targetRound); }

// The paint result of the last colour and alpha met: the cells a bucket paints are mostly of one value.
class PaintMemo {
  public:
    explicit PaintMemo(const PaintRule& rule) : m_rule(rule) {}
    // Whether painting the pixel (c, a) changes it; *nc and *na are what it becomes.
    bool Changes(double c, double a, double* nc, double* na) {
        uint64_t cb, ab;
        std::memcpy(&cb, &c, 8);
        std::memcpy(&ab, &a, 8);
        if (!m_have || cb != m_c || ab != m_a) Learn(c, a, cb, ab);
        *nc = m_nc;
        *na = m_na;
        return m_changes;
    }

  private:
    __attribute__((noinline)) void Learn(double c, double a, uint64_t cb, uint64_t ab) {
        m_rule.Blend(c, a, &m_nc, &m_na);
        m_changes = !NearlyEqual(m_nc, c) || !NearlyEqual(m_na, a);
        m_c = cb;
        m_a = ab;
        m_have = true;
    }
    const PaintRule& m_rule;
    uint64_t m_c = 0, m_a = 0;
    double m_nc = 0, m_na = 0;
    bool m_changes = false, m_have = false;
};

// Paints v into a cell, unless the cell holds exactly that number already: a block the grid shares with another
// (an undo snapshot) stays shared where the paint leaves it as it was (an opaque fill leaves the alpha alone).
void PaintCell(CDS_Grid* g, int x, int y, double v) {
    QNValue cur = g->Get(x, y);
    if (Ds_IsNumberCell(cur) && std::memcmp(&cur.val, &v, sizeof v) == 0) return;
    QNValue nv = QNValue_MakeReal(v);
    g->SetCell(x, y, &nv);
}

// Paints the marked cells of the two grids (of one size; marks one byte a cell in row-major order). A block of
// numbers in both grids is made whole and set at once, so a block the paint leaves as it was stays shared with the
// grids' copies (an undo snapshot) and blocks painted to one value share one block; other blocks are painted cell by
// cell.
void PaintMarked(CDS_Grid* colour, CDS_Grid* alpha, const uint8_t* marks, PaintMemo& memo) {
    const int64_t cells = (int64_t)colour->Width() * colour->Height();
    const DsGridBlock *lastColour = nullptr, *lastAlpha = nullptr;
    // The blocks of the last block pair painted whole and what they became: a pair met again (blocks of one value
    // are shared) becomes the same.
    const DsGridBlock *wholeColour = nullptr, *wholeAlpha = nullptr;
    double c[DS_GRID_BLOCK], a[DS_GRID_BLOCK];
    constexpr uint64_t kAllMarked = 0x0101010101010101ull;
    for (int k = 0; k < colour->BlockCount(); ++k) {
        const int64_t first = (int64_t)k << DS_GRID_BLOCK_SHIFT;
        const int count = (int)std::min<int64_t>(DS_GRID_BLOCK, cells - first);
        const uint8_t* m = marks + first;
        bool any = false, all = count == DS_GRID_BLOCK;
        for (int i = 0; i < count; i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, m + i, (size_t)std::min(8, count - i));
            any = any || word != 0;
            all = all && word == kAllMarked;
        }
        if (!any) continue;
        const DsGridBlock *cb = colour->Block(k), *ab = alpha->Block(k);
        if (cb->Numbers() && ab->Numbers()) {
            if (!all || cb != wholeColour || ab != wholeAlpha) {
                const double* cn = Ds_BlockNumbers(cb, c);
                const double* an = Ds_BlockNumbers(ab, a);
                if (cn != c) std::memcpy(c, cn, sizeof c);
                if (an != a) std::memcpy(a, an, sizeof a);
                for (int i = 0; i < count; ++i)
                    if (m[i]) memo.Changes(c[i], a[i], &c[i], &a[i]);
                if (all) wholeColour = cb, wholeAlpha = ab;
                else wholeColour = wholeAlpha = nullptr;
            }
            if (colour->SetBlockNumbers(k, c, &lastColour)) {
                if (alpha->SetBlockNumbers(k, a, &lastAlpha)) continue;
                // Out of memory for the alpha block alone: its cells one by one (the colours are painted).
                const int w = alpha->Width();
                for (int i = 0; i < count; ++i)
                    if (m[i]) PaintCell(alpha, (int)((first + i) % w), (int)((first + i) / w), a[i]);
                continue;
            }
            wholeColour = wholeAlpha = nullptr;
        }
        const int w = colour->Width();
        for (int i = 0; i < count; ++i) {
            if (!m[i]) continue;
            const int x = (int)((first + i) % w), y = (int)((first + i) / w);
            double nc, na;
            memo.Changes(CellNumber(colour->Get(x, y)), CellNumber(alpha->Get(x, y)), &nc, &na);
            PaintCell(colour, x, y, nc);
            PaintCell(alpha, x, y, na);
        }
    }
}

// The two image grids of a bucket call: same size, both present.
bool PaintGrids(int argc, QNValue* args, int n, const char* name, CDS_Grid** colour, CDS_Grid** alpha) {
    if (!Need(argc, n, name)) return false;
    *colour = Lookup(g_DsGrids, args, 0);
    if (!*colour) return false;
    *alpha = Lookup(g_DsGrids, args, 1);
    if (!*alpha) return false;
    if ((*colour)->Width() != (*alpha)->Width() || (*colour)->Height() != (*alpha)->Height()) {
        Ds_Error("ds_grid_paint: the colour and alpha grids differ in size.");
        return false;
    }
    return true;
}
} // namespace

// ds_grid_paint_fill(colour_grid, alpha_grid, x, y, x_repeat, y_repeat, colour, alpha, paint_colour, paint_alpha):
// the region connected to cell (x, y) whose cells match the target (the colour, unless the target alpha is 0, and
// the alpha rounded to 255ths) and would change, painted once each; an axis repeated more than once wraps.
BUILTIN(ds_grid_paint_fill) {
    SetReal(result, 0);
    CDS_Grid *colour, *alpha;
    if (!PaintGrids(argc, args, 10, "ds_grid_paint_fill", &colour, &alpha)) return;
    const int w = colour->Width(), h = colour->Height();
    int x = QNGetInt32(args, 2), y = QNGetInt32(args, 3);
    const bool wrapX = QNGetReal(args, 4) - 1 > g_MathEpsilon, wrapY = QNGetReal(args, 5) - 1 > g_MathEpsilon;
    const double target = QNGetReal(args, 6), targetAlpha = QNGetReal(args, 7);
    const PaintRule rule(QNGetReal(args, 8), QNGetReal(args, 9));
    if (w <= 0 || h <= 0) return;
    x %= w;
    y %= h;
    if (x < 0 || y < 0) return;
    const bool anyColour = NearlyEqual(targetAlpha, 0);
    const double targetRound = std::nearbyint(targetAlpha * 255) + 0.0;
    PaintMemo memo(rule);
    // A cell's test (it matches the target and painting would change it) is made once, for all the cells of its
    // block the first time the walk reaches one of them: marks holds 1 for a cell that passes and is not painted
    // yet, 2 for one the walk painted, 0 for one that fails or lies in a block not reached. A region is mostly of
    // one colour and alpha: a cell holding, bit for bit, the numbers of the cell tested last gets that cell's
    // answer, and a pair of blocks met again (blocks of one value are shared) gets the answers of that pair.
    // The marks of the last fill are kept for the next, up to 16 MB (fresh memory each time cost a page fault for
    // every 4 KB of an image).
    const int64_t cells = (int64_t)w * h;
    static std::vector<uint8_t> s_marks;
    std::vector<uint8_t> ownMarks;
    std::vector<uint8_t>& marks = cells <= ((int64_t)16 << 20) ? s_marks : ownMarks;
    if (marks.size() < (size_t)cells) marks.assign((size_t)cells, 0);
    else std::memset(marks.data(), 0, (size_t)cells);
    std::vector<uint8_t> known((size_t)colour->BlockCount());
    uint64_t lastC = 0, lastA = 0;
    bool lastPasses = false, tested = false;
    auto test = [&](double c, double a) -> uint8_t {
        uint64_t cb, ab;
        std::memcpy(&cb, &c, 8);
        std::memcpy(&ab, &a, 8);
        if (!tested || cb != lastC || ab != lastA) {
            tested = true;
            lastC = cb;
            lastA = ab;
            double nc, na;
            lastPasses = (anyColour || NearlyEqual(c, target)) && AlphaMatches(a, targetRound) && memo.Changes(c, a, &nc, &na);
        }
        return lastPasses ? 1 : 0;
    };
    const DsGridBlock *pairColour = nullptr, *pairAlpha = nullptr;
    uint8_t pairMarks[DS_GRID_BLOCK];
    auto knowBlock = [&](int k) {
        known[(size_t)k] = 1;
        const int64_t first = (int64_t)k << DS_GRID_BLOCK_SHIFT;
        const int count = (int)std::min<int64_t>(DS_GRID_BLOCK, cells - first);
        uint8_t* const m = marks.data() + first;
        const DsGridBlock *cb = colour->Block(k), *ab = alpha->Block(k);
        if (cb->Numbers() && ab->Numbers()) {
            if (count == DS_GRID_BLOCK && cb == pairColour && ab == pairAlpha) {
                std::memcpy(m, pairMarks, DS_GRID_BLOCK);
                return;
            }
            double cs[DS_GRID_BLOCK], as[DS_GRID_BLOCK];
            const double *cn = Ds_BlockNumbers(cb, cs), *an = Ds_BlockNumbers(ab, as);
            for (int j = 0; j < count; ++j) m[j] = test(cn[j], an[j]);
            if (count == DS_GRID_BLOCK) {
                pairColour = cb, pairAlpha = ab;
                std::memcpy(pairMarks, m, DS_GRID_BLOCK);
            }
            return;
        }
        for (int j = 0; j < count; ++j) {
            const int cx = (int)((first + j) % w), cy = (int)((first + j) / w);
            m[j] = test(CellNumber(colour->Get(cx, cy)), CellNumber(alpha->Get(cx, cy)));
        }
    };
    // Marks cell (cx, cy) for painting when it passes and is not painted yet; true when it did. The grids are
    // painted once the region is known, a block at a time.
    auto paint = [&](int cx, int cy) {
        const size_t i = (size_t)cy * (size_t)w + (size_t)cx;
        if (!known[i >> DS_GRID_BLOCK_SHIFT]) knowBlock((int)(i >> DS_GRID_BLOCK_SHIFT));
        uint8_t& m = marks[i];
        if (m != 1) return false;
        m = 2;
        return true;
    };
    // The region is the connected set of passing cells, whatever order they are found in: it is painted in runs
    // along the rows (the cells of a run lie together in memory). A painted run grows to the left and right, then
    // the cells above and below it are painted, making the runs of the next rows.
    struct Run {
        int x, y, n; // n painted cells from (x, y) rightward, wrapping across when the axis repeats
    };
    std::vector<Run> runs;
    // The passing cells of row y from x0 to x1 (no wrap), their tests known: each run of them painted and kept
    // for its neighbours, eight cells at a time where eight pass or none does.
    auto scanRow = [&](uint8_t* row, int ry, int x0, int x1) {
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull, kTwos = 2 * kOnes;
        int cx = x0;
        while (cx < x1) {
            uint64_t word;
            while (cx + 8 <= x1) {
                std::memcpy(&word, row + cx, 8);
                const uint64_t v = word ^ kOnes; // a byte of 0 where a cell passes
                if (((v - kOnes) & ~v & kHighs) != 0) break;
                cx += 8;
            }
            while (cx < x1 && row[cx] != 1) ++cx;
            if (cx >= x1) break;
            const int start = cx;
            while (cx + 8 <= x1) {
                std::memcpy(&word, row + cx, 8);
                if (word != kOnes) break;
                std::memcpy(row + cx, &kTwos, 8);
                cx += 8;
            }
            while (cx < x1 && row[cx] == 1) row[cx++] = 2;
            runs.push_back(Run{start, ry, cx - start});
        }
    };
    if (!paint(x, y)) return;
    runs.push_back(Run{x, y, 1});
    while (!runs.empty()) {
        Run r = runs.back();
        runs.pop_back();
        int left = r.x, n = r.n, right = (r.x + n - 1) % w;
        while (n < w) {
            int nx = left > 0 ? left - 1 : wrapX ? w - 1 : -1;
            if (nx < 0 || !paint(nx, r.y)) break;
            left = nx;
            ++n;
        }
        while (n < w) {
            int nx = right < w - 1 ? right + 1 : wrapX ? 0 : -1;
            if (nx < 0 || !paint(nx, r.y)) break;
            right = nx;
            ++n;
        }
        const int rows[2] = {r.y > 0 ? r.y - 1 : wrapY ? h - 1 : -1, r.y < h - 1 ? r.y + 1 : wrapY ? 0 : -1};
        for (int ny : rows) {
            if (ny < 0) continue;
            // The tests of the cells beside the run (above or below) made known first, then the row's marks read.
            uint8_t* const row = marks.data() + (size_t)ny * (size_t)w;
            const size_t rowFirst = (size_t)ny * (size_t)w;
            const int spanEnd = left + n <= w ? left + n : w;
            for (size_t b = (rowFirst + (size_t)left) >> DS_GRID_BLOCK_SHIFT; b <= (rowFirst + (size_t)spanEnd - 1) >> DS_GRID_BLOCK_SHIFT; ++b)
                if (!known[b]) knowBlock((int)b);
            if (left + n > w)
                for (size_t b = rowFirst >> DS_GRID_BLOCK_SHIFT; b <= (rowFirst + (size_t)(left + n - w) - 1) >> DS_GRID_BLOCK_SHIFT; ++b)
                    if (!known[b]) knowBlock((int)b);
            scanRow(row, ny, left, spanEnd);
            if (left + n > w) scanRow(row, ny, 0, left + n - w);
        }
    }
    // Painted cells to 1, the rest to 0, in the blocks reached (the others are all 0).
    for (size_t k = 0; k < known.size(); ++k) {
        if (!known[k]) continue;
        uint8_t* m = marks.data() + (k << DS_GRID_BLOCK_SHIFT);
        const size_t count = std::min<size_t>(DS_GRID_BLOCK, (size_t)cells - (k << DS_GRID_BLOCK_SHIFT));
        for (size_t j = 0; j < count; j += 8) {
            uint64_t word = 0;
            const size_t bytes = std::min<size_t>(8, count - j);
            std::memcpy(&word, m + j, bytes);
            word = (word >> 1) & 0x0101010101010101ull;
            std::memcpy(m + j, &word, bytes);
        }
    }
    PaintMarked(colour, alpha, marks.data(), memo);
    SetReal(result, 1);
}

// ds_grid_paint_replace(colour_grid, alpha_grid, colour, alpha, paint_colour, paint_alpha): every cell of the
// target colour whose alpha rounds to the target's in 255ths gets the paint, when that changes it.
BUILTIN(ds_grid_paint_replace) {
    SetReal(result, 0);
    CDS_Grid *colour, *alpha;
    if (!PaintGrids(argc, args, 6, "ds_grid_paint_replace", &colour, &alpha)) return;
    const double target = QNGetReal(args, 2), targetRound = std::nearbyint(QNGetReal(args, 3) * 255) + 0.0;
    const PaintRule rule(QNGetReal(args, 4), QNGetReal(args, 5));
    bool changed = false;
    PaintMemo memo(rule);
    // Each cell is tested and painted on its own, so the cells are walked in the order they lie in memory.
    for (int j = 0; j < colour->Height(); ++j)
        for (int i = 0; i < colour->Width(); ++i) {
            double c = CellNumber(colour->Get(i, j));
            if (!NearlyEqual(c, target)) continue;
            double a = CellNumber(alpha->Get(i, j));
            double nc, na;
            if (!AlphaMatches(a, targetRound) || !memo.Changes(c, a, &nc, &na)) continue;
            PaintCell(colour, i, j, nc);
            PaintCell(alpha, i, j, na);
            changed = true;
        }
    SetReal(result, changed ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------------------------
// Priority queues

BUILTIN(ds_priority_create) {
    int id = DsPriority_NewId();
    if (id >= 0) g_DsPriorities.slots[id] = new CDS_Priority();
    SetReal(result, id);
}
BUILTIN(ds_priority_destroy) { DestroyBuiltin(g_DsPriorities, argc, args, "ds_priority_destroy"); }
DS_COMMON_BUILTINS(priority, g_DsPriorities)
BUILTIN(ds_priority_add) {
    if (!Need(argc, 3, "ds_priority_add")) return;
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) p->Add(&args[1], &args[2]);
}
BUILTIN(ds_priority_change_priority) {
    if (!Need(argc, 3, "ds_priority_change_priority")) return;
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) p->ChangePriority(&args[1], &args[2]);
}
BUILTIN(ds_priority_find_priority) {
    if (!Need(argc, 2, "ds_priority_find_priority")) return;
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) CopyOut(result, p->FindPriority(&args[1]));
}
BUILTIN(ds_priority_delete_value) {
    if (!Need(argc, 2, "ds_priority_delete_value")) return;
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) p->DeleteValue(&args[1]);
}
BUILTIN(ds_priority_delete_min) {
    if (!Need(argc, 1, "ds_priority_delete_min")) return;
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) p->DeleteMin(&result);
}
BUILTIN(ds_priority_delete_max) {
    if (!Need(argc, 1, "ds_priority_delete_max")) return;
    if (CDS_Priority* p = Lookup(g_DsPriorities, args, 0)) p->DeleteMax(&result);
}
BUILTIN(ds_priority_find_min) {
    TakeBuiltin(result, g_DsPriorities, argc, args, "ds_priority_find_min",
                [](CDS_Priority* p) { return p->FindMin(); });
}
BUILTIN(ds_priority_find_max) {
    TakeBuiltin(result, g_DsPriorities, argc, args, "ds_priority_find_max",
                [](CDS_Priority* p) { return p->FindMax(); });
}
BUILTIN(ds_priority_read) {
    ReadBuiltin(g_DsPriorities, argc, args, "ds_priority_read", [](int argc, QNValue* args) { return argc == 3 && QNGetBool(args, 2); });
}
// ---------------------------------------------------------------------------------------------------------------
// Machine-bound map files: the machine header, then the map's JSON text with its zero byte in base64.

// The machine's stable id, or "NOT SUPPORTED" where the system keeps none.
std::string MachineId() {
    std::string id = Platform_System::MachineId();
    return id.empty() ? "NOT SUPPORTED" : id;
}

// The header text followed by the base64 form of the map's JSON text (zero byte included).
std::string SecureText(int mapId) {
    char* json = g_DsJsonHooks.mapToText ? g_DsJsonHooks.mapToText(mapId) : nullptr;
    std::string text = json ? json : "{ }";
    MEM_FREE(json);
    std::string b64(4 * ((text.size() + 1 + 2) / 3) + 1, '\0');
    size_t n = Base64_Encode(text.c_str(), text.size() + 1, &b64[0]);
    b64.resize(n);
    return DsMap_MachineHeader() + b64;
}

// The longest machine-bound map file a load reads (far above what a map's JSON text of the converter's bounds
// makes); a longer file, or a name that is not a file (a pipe, a device), reads nothing.
constexpr size_t kMaxSecureFileBytes = size_t(1) << 28;

// A new map from the bytes after the header; -1 when they do not decode or parse.
int SecureMapFrom(const char* bytes, size_t count, size_t totalSize) {
    std::string text(bytes, count);
    int capacity = (int)(((totalSize - 79) * 3) / 4 + 4);
    std::vector<char> decoded((size_t)capacity + 1, 0);
    Base64_Decode(text.c_str(), capacity, decoded.data(), true);
    if (!g_DsJsonHooks.textToMap) return -1;
    return g_DsJsonHooks.textToMap(decoded.data());
}

BUILTIN(ds_map_secure_save) {
    SetReal(result, 0);
    if (!Need(argc, 2, "ds_map_secure_save")) return;
    int id = QNGetInt32(args, 0);
    const char* name = QNGetString(args, 1);
    if (!name) return;
    std::string file = SecureText(id);
    LoadSave_WriteSaveFile(name, file.data(), file.size());
}
BUILTIN(ds_map_secure_save_buffer) {
    SetReal(result, 0);
    if (!Need(argc, 2, "ds_map_secure_save_buffer")) return;
    std::string file = SecureText(QNGetInt32(args, 0));
    SetReal(result, BufferTable_Write(QNGetInt32(args, 1), eBuffer_Text, BufferArg::String(file.c_str())));
}
BUILTIN(ds_map_secure_load) {
    SetReal(result, -1);
    if (!Need(argc, 1, "ds_map_secure_load")) return;
    const char* name = QNGetString(args, 0);
    if (!name) return;
    size_t size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(name, &size, kMaxSecureFileBytes);
    if (!data) return;
    std::string head(reinterpret_cast<const char*>(data), std::min<size_t>(size, 80));
    if (size >= 80 && DsMap_CheckMachineHeader(head.c_str()))
        SetReal(result, SecureMapFrom(reinterpret_cast<const char*>(data) + 80, size - 80, size));
    MEM_FREE(data);
}
BUILTIN(ds_map_secure_load_buffer) {
    SetReal(result, -1);
    if (!Need(argc, 1, "ds_map_secure_load_buffer")) return;
    IBuffer* b = BufferTable_Get(QNGetInt32(args, 0));
    if (!b) return;
    char head[81] = {0};
    if (b->ReadBytes(head, 1, 80) < 80 || !DsMap_CheckMachineHeader(head)) return;
    size_t size = (size_t)std::max(b->m_Size, 0);
    int want = (int)std::max<int64_t>(0, std::min<int64_t>((int64_t)b->m_Size - b->m_Position, (int64_t)size - 79));
    std::vector<char> rest((size_t)want + 1, 0);
    int got = want > 0 ? b->ReadBytes(rest.data(), 1, want) : 0;
    if (size < 80) return;
    SetReal(result, SecureMapFrom(rest.data(), (size_t)std::max(got, 0), size));
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Direct grid accessors

const QNValue* ds_grid_get_direct(int id, int x, int y) {
    // The cell is handed out as a copy (a block of numbers holds no cells), in the next of this thread's own
    // cells: references from the last kDirectCells calls are all held at once without one overwriting another.
    thread_local QNValue cells[kDirectCells];
    thread_local unsigned next = 0;
    QNValue& cell = cells[next++ % kDirectCells];
    if (!g_DsChecksEnabled) {
        // No reports in release mode; a bad id or cell still reads no memory outside a grid: no cell.
        CDS_Grid* g = g_DsGrids.Get(id);
        if (!g || !g->InBounds(x, y)) return nullptr;
        cell = g->Get(x, y);
        return &cell;
    }
    CDS_Grid* g = g_DsGrids.Get(id);
    if (!g) {
        Ds_Error(kNoDs);
        return nullptr;
    }
    if (!g->InBounds(x, y)) {
        Ds_Console("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", id, x, y, g->Width(),
                   g->Height());
        if (g->Width() <= 0 || g->Height() <= 0) return nullptr;
        x = y = 0;
    }
    cell = g->Get(x, y);
    return &cell;
}

void ds_grid_set_direct(int id, int x, int y, const QNValue& value) {
    if (!g_DsChecksEnabled) {
        // No reports in release mode; a bad id or cell still writes nothing outside a grid.
        CDS_Grid* g = g_DsGrids.Get(id);
        if (g && g->InBounds(x, y)) g->SetCell(x, y, &value);
        return;
    }
    CDS_Grid* g = g_DsGrids.Get(id);
    if (!g) {
        Ds_Error(kNoDs);
        return;
    }
    if (!g->InBounds(x, y)) {
        Ds_Console("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y, g->Width(),
                   g->Height());
        return;
    }
    g->SetCell(x, y, &value);
}

void Function_Data_Structures_SetChecks(bool checks) {
    g_DsChecksEnabled = checks;
    Code_Function_Replace("ds_grid_set", checks ? F_ds_grid_set : F_ds_grid_set_unchecked);
    Code_Function_Replace("ds_grid_get", checks ? F_ds_grid_get : F_ds_grid_get_unchecked);
}

void InitFunctions_DataStructures() {
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 1)
    REG(ds_exists, 2);
    REG(ds_set_precision, 1);

    REG(ds_stack_create, 0);
    REG(ds_stack_destroy, 1);
    REG(ds_stack_clear, 1);
    REG(ds_stack_copy, 2);
    REG(ds_stack_size, 1);
    REG(ds_stack_empty, 1);
    REG(ds_stack_push, -1);
    REG(ds_stack_pop, 1);
    REG(ds_stack_top, 1);
    REG(ds_stack_write, 1);
    REG(ds_stack_read, 2);

    REG(ds_queue_create, 0);
    REG(ds_queue_destroy, 1);
    REG(ds_queue_clear, 1);
    REG(ds_queue_copy, 2);
    REG(ds_queue_size, 1);
    REG(ds_queue_empty, 1);
    REG(ds_queue_enqueue, -1);
    REG(ds_queue_dequeue, 1);
    REG(ds_queue_head, 1);
    REG(ds_queue_tail, 1);
    REG(ds_queue_write, 1);
    REG(ds_queue_read, 2);

    REG(ds_list_create, 0);
    REG(ds_list_destroy, 1);
    REG(ds_list_clear, 1);
    REG(ds_list_copy, 2);
    REG(ds_list_size, 1);
    REG(ds_list_empty, 1);
    REG(ds_list_add, -1);
    REG(ds_list_insert, 3);
    REG(ds_list_replace, 3);
    REG(ds_list_delete, 2);
    REG(ds_list_find_index, 2);
    REG(ds_list_find_value, 2);
    REG(ds_list_mark_as_list, 2);
    REG(ds_list_mark_as_map, 2);
    REG(ds_list_sort, 2);
    REG(ds_list_shuffle, 1);
    REG(ds_list_write, 1);
    REG(ds_list_read, 2);
    REG(ds_list_set, 3);
    REG(ds_list_set_post, 3);
    REG(ds_list_set_pre, 3);

    REG(ds_map_create, 0);
    REG(ds_map_destroy, 1);
    REG(ds_map_clear, 1);
    REG(ds_map_copy, 2);
    REG(ds_map_size, 1);
    REG(ds_map_empty, 1);
    REG(ds_map_add, 3);
    REG(ds_map_set, 3);
    REG(ds_map_set_pre, 3);
    REG(ds_map_set_post, 3);
    REG(ds_map_add_list, 3);
    REG(ds_map_add_map, 3);
    REG(ds_map_replace, 3);
    REG(ds_map_replace_list, 3);
    REG(ds_map_replace_map, 3);
    REG(ds_map_delete, 2);
    REG(ds_map_exists, 2);
    REG(ds_map_find_value, 2);
    REG(ds_map_find_previous, 2);
    REG(ds_map_find_next, 2);
    REG(ds_map_find_first, 1);
    REG(ds_map_find_last, 1);
    REG(ds_map_write, 1);
    REG(ds_map_read, 2);
    REG(ds_map_secure_save, 2);
    REG(ds_map_secure_load, 1);
    REG(ds_map_secure_save_buffer, 2);
    REG(ds_map_secure_load_buffer, 1);

    REG(ds_grid_create, 2);
    REG(ds_grid_destroy, 1);
    REG(ds_grid_copy, 2);
    REG(ds_grid_resize, 3);
    REG(ds_grid_width, 1);
    REG(ds_grid_height, 1);
    REG(ds_grid_clear, 2);
    REG(ds_grid_add, 4);
    REG(ds_grid_multiply, 4);
    REG(ds_grid_set_region, 6);
    REG(ds_grid_add_region, 6);
    REG(ds_grid_multiply_region, 6);
    REG(ds_grid_set_disk, 5);
    REG(ds_grid_add_disk, 5);
    REG(ds_grid_multiply_disk, 5);
    REG(ds_grid_set_grid_region, 8);
    REG(ds_grid_add_grid_region, 8);
    REG(ds_grid_multiply_grid_region, 8);
    REG(ds_grid_get_sum, 5);
    REG(ds_grid_get_max, 5);
    REG(ds_grid_get_min, 5);
    REG(ds_grid_get_mean, 5);
    REG(ds_grid_get_disk_sum, 4);
    REG(ds_grid_get_disk_max, 4);
    REG(ds_grid_get_disk_min, 4);
    REG(ds_grid_get_disk_mean, 4);
    REG(ds_grid_value_exists, 6);
    REG(ds_grid_value_x, 6);
    REG(ds_grid_value_y, 6);
    REG(ds_grid_value_disk_exists, 5);
    REG(ds_grid_value_disk_x, 5);
    REG(ds_grid_value_disk_y, 5);
    REG(ds_grid_shuffle, 1);
    REG(ds_grid_sort, 3);
    REG(ds_grid_write, 1);
    REG(ds_grid_read, 2);
    REG(ds_grid_get, 3);
    REG(ds_grid_set, 4);
    Code_Function_SetLean("ds_grid_get", F_ds_grid_get, Lean_ds_grid_get);
    Code_Function_SetLean("ds_grid_set", F_ds_grid_set, Lean_ds_grid_set);
    REG(ds_grid_set_pre, 4);
    REG(ds_grid_set_post, 4);
    REG(ds_grid_paint_fill, 10);
    REG(ds_grid_paint_replace, 6);

    REG(ds_priority_create, 0);
    REG(ds_priority_destroy, 1);
    REG(ds_priority_clear, 1);
    REG(ds_priority_copy, 2);
    REG(ds_priority_size, 1);
    REG(ds_priority_empty, 1);
    REG(ds_priority_add, 3);
    REG(ds_priority_change_priority, 3);
    REG(ds_priority_find_priority, 2);
    REG(ds_priority_delete_value, 2);
    REG(ds_priority_delete_min, 1);
    REG(ds_priority_find_min, 1);
    REG(ds_priority_delete_max, 1);
    REG(ds_priority_find_max, 1);
    REG(ds_priority_write, 1);
    REG(ds_priority_read, 2);
#undef REG
    Function_Data_Structures_SetChecks(g_DsChecksEnabled);
    Ds_InstallCollectorRoots();
}

DsJsonHooks g_DsJsonHooks = {nullptr, nullptr};

std::string DsMap_MachineHeader() {
    std::string id = MachineId();
    size_t n = id.size();
    size_t p = (unsigned char)id[0] % n;
    int code = (unsigned char)id[p] ^ (p % 2 == 0 ? 0x5A : 0xA5);
    char code3[16];
    std::snprintf(code3, sizeof code3, "%03d", code);
    std::string salted = id.substr(0, p) + code3 + id.substr(p);
    SHA1Context d1, d2;
    SHA1_Init(&d1);
    SHA1_Update(&d1, salted.c_str(), salted.size() + 1);
    SHA1_Final(&d1);
    SHA1_Init(&d2);
    SHA1_Update(&d2, code3, std::strlen(code3) + 1);
    SHA1_Final(&d2);
    std::string header;
    char word[16];
    for (int i = 0; i < 5; ++i) {
        std::snprintf(word, sizeof word, "%08x", d1.state[i]);
        header += word;
        std::snprintf(word, sizeof word, "%08x", d2.state[i]);
        header += word;
    }
    return header;
}

bool DsMap_CheckMachineHeader(const char* text) {
    return text && std::strncmp(text, DsMap_MachineHeader().c_str(), 80) == 0 && std::strlen(text) >= 80;
}

// ---------------------------------------------------------------------------------------------------------------
// Engine-side wrappers: other subsystems fill maps, lists and queues through the builtins, with their checks.

namespace {
// Runs a builtin on argument cells that the call owns; the result goes to out (released when null).
void RunBuiltin(TRoutine f, std::initializer_list<QNValue> list, QNValue* out = nullptr) {
    QNValue args[8];
    int n = 0;
    for (const QNValue& v : list) args[n++] = v;
    QNValue result = QNValue_MakeUndefined();
    const BuiltinFunctionEntry* savedEntry = g_pCurrentBuiltin;
    int savedCount = g_CurrentBuiltinArgCount;
    g_pCurrentBuiltin = nullptr;
    g_CurrentBuiltinArgCount = n;
    f(result, nullptr, nullptr, n, args);
    g_pCurrentBuiltin = savedEntry;
    g_CurrentBuiltinArgCount = savedCount;
    for (int i = 0; i < n; ++i) Ds_Release(&args[i]);
    if (out) {
        Ds_Release(out);
        *out = result;
    } else {
        Ds_Release(&result);
    }
}
QNValue Num(double d) { return QNValue_MakeReal(d); }
QNValue Str(const char* t) {
    QNValue v = QNValue_MakeUndefined();
    QNValue_MakeString(&v, t ? t : "");
    return v;
}
int IdOf(QNValue& v) {
    int id = v.kind == VALUE_REAL ? Int32Saturated(v.val) : -1;
    Ds_Release(&v);
    return id;
}
} // namespace

int DsMap_Create() {
    QNValue r = QNValue_MakeUndefined();
    RunBuiltin(F_ds_map_create, {}, &r);
    return IdOf(r);
}
void DsMap_Clear(int id) { RunBuiltin(F_ds_map_clear, {Num(id)}); }
void DsMap_AddInt(int id, const char* key, int32_t value) { RunBuiltin(F_ds_map_add, {Num(id), Str(key), Num(value)}); }
void DsMap_AddDouble(int id, const char* key, double value) {
    RunBuiltin(F_ds_map_add, {Num(id), Str(key), Num(value)});
}
void DsMap_AddInt64(int id, const char* key, int64_t value) {
    QNValue v = QNValue_MakeUndefined();
    v.v64 = value;
    v.kind = VALUE_INT64;
    RunBuiltin(F_ds_map_add, {Num(id), Str(key), v});
}
void DsMap_AddString(int id, const char* key, const char* text) {
    RunBuiltin(F_ds_map_add, {Num(id), Str(key), Str(text)});
}
void DsMap_AddList(int id, const char* key, int listId) {
    RunBuiltin(F_ds_map_add_list, {Num(id), Str(key), Num(listId)});
}
void DsMap_Destroy(int id) { RunBuiltin(F_ds_map_destroy, {Num(id)}); }
int DsList_Create() {
    QNValue r = QNValue_MakeUndefined();
    RunBuiltin(F_ds_list_create, {}, &r);
    return IdOf(r);
}
void DsList_Clear(int id) {
    if (CDS_List* l = g_DsLists.Get(id)) l->Clear();
    else Ds_Error(kNoDs);
}
void DsList_AddInt64(int id, int64_t value) {
    CDS_List* l = g_DsLists.Get(id);
    if (!l) {
        Ds_Error(kNoDs);
        return;
    }
    QNValue v = QNValue_MakeUndefined();
    v.v64 = value;
    v.kind = VALUE_INT64;
    l->Add(&v);
}
void DsList_AddMap(int id, int mapId) {
    CDS_List* l = g_DsLists.Get(id);
    if (!l) {
        Ds_Error(kNoDs);
        return;
    }
    QNValue v = Num(mapId);
    l->Add(&v);
    RunBuiltin(F_ds_list_mark_as_map, {Num(id), Num(l->Size() - 1)});
}
int DsQueue_Create() {
    QNValue r = QNValue_MakeUndefined();
    RunBuiltin(F_ds_queue_create, {}, &r);
    return IdOf(r);
}
void DsQueue_EnqueueValues(int id, int count, ...) {
    if (id < 0 || count < 1) return;
    va_list ap;
    va_start(ap, count);
    for (int i = 0; i < count; ++i) {
        double number = va_arg(ap, double);
        void* pointer = va_arg(ap, void*);
        QNValue v = Num(number);
        if (pointer) {
            v.ptr = pointer;
            v.kind = VALUE_PTR; // not owned
        }
        RunBuiltin(F_ds_queue_enqueue, {Num(id), v});
    }
    va_end(ap);
}
void DsQueue_Dequeue(int id, QNValue* out) {
    if (id < 0) return;
    RunBuiltin(F_ds_queue_dequeue, {Num(id)}, out);
}
int DsQueue_Size(int id) {
    if (id < 0) return 0;
    QNValue r = QNValue_MakeUndefined();
    RunBuiltin(F_ds_queue_size, {Num(id)}, &r);
    int n = r.kind == VALUE_REAL ? Int32Saturated(std::nearbyint(r.val)) : 0;
    Ds_Release(&r);
    return n;
}
void DsQueue_Clear(int id) {
    if (id >= 0) RunBuiltin(F_ds_queue_clear, {Num(id)});
}
