#include "Code/VM_With.h"
#include "Code/Code_Instance.h"
#include "Platform/MemoryManager.h"

TWithGather g_WithGather = nullptr;

namespace {
// A list of up to kKeptListEntries entries comes from one block of that size, and the last one freed is kept
// for the next with: the toolkit's widgets each walk the windows (two or three of them) every step, and a block
// from the memory manager and back cost more than the walk. A list's entries are all written before they are
// read (null first, then the instances found), so a kept block needs no clearing.
constexpr int32_t kKeptListEntries = 32;
thread_local CInstance** g_keptList = nullptr;
} // namespace

CInstance** WithIterator_AllocList(WithIterator* it, int32_t n) {
    it->keepable = n + 1 <= kKeptListEntries;
    if (!it->keepable)
        return static_cast<CInstance**>(
            MemoryManager::Alloc(sizeof(CInstance*) * (size_t)(n + 1), __FILE__, __LINE__, true));
    if (CInstance** kept = g_keptList) {
        g_keptList = nullptr;
        return kept;
    }
    return static_cast<CInstance**>(
        MemoryManager::Alloc(sizeof(CInstance*) * (size_t)kKeptListEntries, __FILE__, __LINE__, false));
}

void WithIterator_FreeList(WithIterator* it, CInstance** list) {
    if (!list) return;
    if (it->keepable && !g_keptList) g_keptList = list;
    else MemoryManager::Free(list);
}

CInstance* WithIterator_Instance(int32_t id) {
    CInstance* i = Instance_Find(id);
    return i && Instance_IsLive(i) ? i : nullptr;
}

int32_t WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, int32_t target) {
    it->savedSelf = *self;
    it->savedOther = *other;
    it->list = it->cursor = nullptr;
    it->keepable = false;
    if (target == -1 || target == -6) {
        *other = it->savedSelf;
        return 1;
    }
    if (target == -2) {
        *self = it->savedOther;
        *other = it->savedSelf;
        return 1;
    }
    if (target == -7 || target == -5 || target == -4) return -1;
    if (target < -7) return 0;
    if (target >= 100000) {
        // An instance id, the most frequent target: looked up here, visited without a list when it is live.
        CInstance* i = WithIterator_Instance(target);
        if (!i) return 0;
        *other = it->savedSelf;
        *self = i;
        return 1;
    }
    return g_WithGather ? g_WithGather(it, self, other, target) : 0;
}

bool WithIterator_Next(WithIterator* it, CInstance** self) {
    if (!it->list || it->cursor == it->list) return false;
    --it->cursor;
    CInstance* i = *it->cursor;
    if (!i) return false;
    *self = i;
    return true;
}

void WithIterator_Free(WithIterator* it) {
    WithIterator_FreeList(it, it->list);
    it->list = it->cursor = nullptr;
}

void WithIterator_End(WithIterator* it, CInstance** self, CInstance** other) {
    WithIterator_Free(it);
    *self = it->savedSelf;
    *other = it->savedOther;
}
