#include "Code/VM_With.h"
#include "Platform/MemoryManager.h"

TWithGather g_WithGather = nullptr;

int32_t WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, int32_t target) {
    it->savedSelf = *self;
    it->savedOther = *other;
    it->list = it->cursor = nullptr;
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
    MemoryManager::Free(it->list);
    it->list = it->cursor = nullptr;
}

void WithIterator_End(WithIterator* it, CInstance** self, CInstance** other) {
    WithIterator_Free(it);
    *self = it->savedSelf;
    *other = it->savedOther;
}
