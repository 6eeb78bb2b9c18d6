// Placeholder header-block allocator; the pooled manager replaces it.
#include "Platform/MemoryManager.h"
#include <cstdlib>
#include <cstring>

namespace {
constexpr uint32_t kMagic1 = 0xDEADC0DE, kMagic2 = 0xBAADB00B;
struct Header { uint32_t size, magic1, magic2, reserved; };
int64_t g_total = 0;
}

void* MemoryManager::Alloc(size_t size, const char*, int, bool clear) {
    if (size == 0 || size + 16 > 0xFFFFFFFEu) return nullptr;
    auto* h = static_cast<Header*>(std::malloc(size + 16));
    h->size = (uint32_t)size; h->magic1 = kMagic1; h->magic2 = kMagic2; h->reserved = 0;
    g_total += size;
    if (clear) std::memset(h + 1, 0, size);
    return h + 1;
}
bool MemoryManager::IsManaged(const void* p) {
    if (!p) return false;
    auto* h = static_cast<const Header*>(p) - 1;
    return h->magic1 == kMagic1 && h->magic2 == kMagic2;
}
void MemoryManager::Free(void* p) {
    if (!p) return;
    if (IsManaged(p)) { auto* h = static_cast<Header*>(p) - 1; g_total -= h->size; std::free(h); }
    else std::free(p);
}
void* MemoryManager::Realloc(void* p, size_t size, const char* f, int l) {
    if (!p) return size ? Alloc(size, f, l, true) : nullptr;
    if (!IsManaged(p)) return nullptr;
    auto* h = static_cast<Header*>(p) - 1;
    if (size <= h->size) return p;
    void* n = Alloc(size, f, l, true);
    if (!n) return nullptr;
    std::memcpy(n, p, h->size);
    Free(p);
    return n;
}
void* MemoryManager::ReallocPtr(void** pp, size_t size, const char* f, int l) { return *pp = Realloc(*pp, size, f, l); }
void MemoryManager::Init() {}
void MemoryManager::DumpTotal() {}
int64_t MemoryManager::TotalHeaderBytes() { return g_total; }
