// The instance record's destructor and the instance-id hash (512 chained buckets).
#include "Code/Code_Instance.h"
#include "Platform/MemoryManager.h"
#include <cstddef>
#include <new>

TInstanceFinalizer g_InstanceFinalizer = nullptr;

// The walks' fields start a line and end within the next one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CInstance, bboxDirty) % 64 == 0 &&
                  offsetof(CInstance, id) + sizeof(int32_t) <= offsetof(CInstance, bboxDirty) + 128,
              "the fields the frame's walks read fill two cache lines");
#pragma GCC diagnostic pop

namespace {
void ForgetInIdHash(const CInstance* inst);
}

CInstance::~CInstance() {
    if (g_InstanceFinalizer) g_InstanceFinalizer(this);
    ForgetInIdHash(this);
}

namespace {
struct IdNode {
    IdNode* prev;
    IdNode* next;
    int32_t key;
    CInstance* value;
};
struct IdBucket {
    IdNode* first;
    IdNode* last;
};
IdBucket g_idBuckets[512];
int32_t g_idCount = 0;
} // namespace

void Instance_Dispose(CInstance* v, int mode) {
    if (!v) return;
    if (mode == 1 || mode == 3) delete v;
    else if (mode == 2) ::operator delete(v, std::align_val_t(alignof(CInstance)));
}

CInstance* Instance_Find(int32_t id) {
    if (id < 0) return nullptr;
    for (IdNode* n = g_idBuckets[id & 511].first; n; n = n->next)
        if (n->key == id) return n->value;
    return nullptr;
}

void InstanceIdHash_Insert(int32_t id, CInstance* inst) {
    IdNode* n = static_cast<IdNode*>(MemoryManager::Alloc(sizeof(IdNode), __FILE__, __LINE__, true));
    n->key = id;
    n->value = inst;
    IdBucket& b = g_idBuckets[id & 511];
    n->prev = b.last;
    if (b.last) b.last->next = n; else b.first = n;
    b.last = n;
    ++g_idCount;
}

namespace {
void UnlinkNode(IdBucket& b, IdNode* n) {
    if (n->prev) n->prev->next = n->next; else b.first = n->next;
    if (n->next) n->next->prev = n->prev; else b.last = n->prev;
    --g_idCount;
}

// Two instances can stand under one id (a room assigned at run time makes its stored instances under the ids a
// running room uses): an instance that goes takes its own entry with it, never another's, and never leaves one
// behind that would lead to freed memory.
void ForgetInIdHash(const CInstance* inst) {
    if (inst->id < 0) return;
    IdBucket& b = g_idBuckets[inst->id & 511];
    for (IdNode* n = b.first; n; n = n->next)
        if (n->value == inst) {
            UnlinkNode(b, n);
            MemoryManager::Free(n);
            return;
        }
}

IdNode* Unlink(int32_t id) {
    IdBucket& b = g_idBuckets[id & 511];
    for (IdNode* n = b.first; n; n = n->next) {
        if (n->key != id) continue;
        UnlinkNode(b, n);
        return n;
    }
    return nullptr;
}
} // namespace

bool InstanceIdHash_Remove(int32_t id) {
    IdNode* n = Unlink(id);
    if (!n) return false;
    MemoryManager::Free(n);
    return true;
}

bool InstanceIdHash_Delete(int32_t id, int mode) {
    IdNode* n = Unlink(id);
    if (!n) return false;
    CInstance* v = n->value;
    MemoryManager::Free(n);
    Instance_Dispose(v, mode);
    return true;
}

void InstanceIdHash_Clear(int mode) {
    for (int b = 511; b >= 0; --b) {
        while (IdNode* n = g_idBuckets[b].first) {
            g_idBuckets[b].first = n->next;
            if (n->next) n->next->prev = nullptr;
            else g_idBuckets[b].last = nullptr;
            CInstance* v = n->value;
            MemoryManager::Free(n);
            --g_idCount;
            Instance_Dispose(v, mode);
        }
        g_idBuckets[b].last = nullptr;
    }
}

int32_t InstanceIdHash_Count() { return g_idCount; }

void InstanceIdHash_ForEach(bool (*f)(CInstance*, void*), void* ctx) {
    for (int b = 0; b < 512; ++b)
        for (IdNode* n = g_idBuckets[b].first; n;) {
            IdNode* next = n->next;
            if (!f(n->value, ctx)) return;
            n = next;
        }
}

void Instances_FreeAll() { InstanceIdHash_Clear(1); }
