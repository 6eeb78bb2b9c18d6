#include "os/OS_Memory.h"
#include <atomic>
#include <climits>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace Platform_Memory {
namespace {
constexpr size_t kLargePage = kLargePageBytes;
std::atomic<uint64_t> g_largeBlockBytes{0};

size_t MappedSize(size_t bytes) {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    return (bytes + page - 1) / page * page;
}
} // namespace

void* AllocLargeBlock(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX / 2) return nullptr;
    size_t size = MappedSize(bytes);
    // Mapped with a large page's worth to spare, then trimmed to a start on a large-page boundary.
    void* raw = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    uintptr_t a = (uintptr_t)raw, start = (a + kLargePage - 1) & ~(uintptr_t)(kLargePage - 1);
    if (start > a) munmap(raw, start - a);
    uintptr_t end = a + size + kLargePage;
    if (end > start + size) munmap((void*)(start + size), end - (start + size));
    // Only the large pages the block fills whole: a partly used last one would hold memory nothing uses.
    size_t whole = bytes & ~(kLargePage - 1);
    if (whole) madvise((void*)start, whole, MADV_HUGEPAGE);
    g_largeBlockBytes += size;
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker looks for pointers in the block as it does in the heap's, and the rest of its last page
    // is out of bounds.
    __lsan_register_root_region((void*)start, bytes);
    ASAN_POISON_MEMORY_REGION((void*)(start + bytes), size - bytes);
#endif
    return (void*)start;
}

void FreeLargeBlock(void* p, size_t bytes) {
    if (!p) return;
    size_t size = MappedSize(bytes);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_unregister_root_region(p, bytes);
    ASAN_UNPOISON_MEMORY_REGION((char*)p + bytes, size - bytes);
#endif
    munmap(p, size);
    g_largeBlockBytes -= size;
}

uint64_t LargeBlockBytesInUse() { return g_largeBlockBytes.load(); }

} // namespace Platform_Memory
