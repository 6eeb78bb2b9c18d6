#include "os/OS_Memory.h"
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>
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

// Blocks given back lately are kept, up to kKeptBytes, for the next ones asked for: an image freed and another
// made (a sprite's pixels, then a grid's slabs, then a surface) reuse memory the system has already backed, which
// costs far less than fresh pages (a fresh large page is a fault and the system clearing it). A kept block serves a
// request of its size or smaller, split at a large-page boundary; it is cleared when handed out to a caller that
// wants zeros. The bound holds what opening a 1024 x 1024 image gives back before it asks again: the decoded
// pixels, the sprite's texture and the canvas's surface (4 MB each) and the two grids' slab runs (ten or more of
// 2 MB, as each grid's blocks fill a little over four runs). With less, the oldest kept blocks, the images', go back just
// before the next open asks for them, and each costs its fresh large pages again. An idle editor keeps what its
// last open gave back and did not take again (the next open's pixels and texture), except the start's: once the
// first frame is out, everything kept goes back (GiveBackKept).
struct KeptBlock {
    uintptr_t start;
    size_t size; // mapped bytes, starting on a large-page boundary
    bool zero;   // never written since the system gave it (backed ahead of need): reads as zero
};
constexpr size_t kKeptBytes = size_t{48} << 20;
constexpr int kKeptMax = 24;
std::mutex g_keptLock;
KeptBlock g_kept[kKeptMax];
int g_keptCount = 0;
size_t g_keptBytes = 0;

void Unmap(uintptr_t start, size_t size) {
    if (!size) return;
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION((void*)start, size); // whatever is mapped there next starts clean
#endif
    munmap((void*)start, size);
}

void RemoveKept(int i) {
    g_keptBytes -= g_kept[i].size;
    for (int k = i + 1; k < g_keptCount; ++k) g_kept[k - 1] = g_kept[k];
    --g_keptCount;
}

// Keeps the mapping (size bytes from start, a large-page boundary); the oldest ones go back to the system when
// more than kKeptBytes would be kept. Caller holds the lock.
void Keep(uintptr_t start, size_t size, bool zero = false) {
    if (size > kKeptBytes) {
        Unmap(start, size);
        return;
    }
    while (g_keptCount == kKeptMax || g_keptBytes + size > kKeptBytes) {
        Unmap(g_kept[0].start, g_kept[0].size);
        RemoveKept(0);
    }
    g_kept[g_keptCount++] = KeptBlock{start, size, zero};
    g_keptBytes += size;
}

// A kept mapping of size bytes (the smallest that holds them), or 0; *zero tells whether it reads as zero.
uintptr_t TakeKept(size_t size, bool* zero) {
    std::lock_guard<std::mutex> lock(g_keptLock);
    int best = -1;
    for (int i = 0; i < g_keptCount; ++i)
        if (g_kept[i].size >= size && (best < 0 || g_kept[i].size < g_kept[best].size)) best = i;
    if (best < 0) return 0;
    KeptBlock k = g_kept[best];
    RemoveKept(best);
    *zero = k.zero;
    // What lies past the request from the next large-page boundary on stays kept; the bit before it goes back.
    size_t cut = (size + kLargePage - 1) & ~(kLargePage - 1);
    if (cut < k.size) {
        Unmap(k.start + size, cut - size);
        Keep(k.start + cut, k.size - cut, k.zero);
    } else {
        Unmap(k.start + size, k.size - size);
    }
    return k.start;
}

// Fresh memory on a large-page boundary, size bytes mapped: with a large page's worth to spare, then trimmed.
// Asked to be backed by large pages where the first `whole` bytes span them whole. 0 when the system refuses it.
uintptr_t MapAligned(size_t size, size_t whole) {
    void* raw = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return 0;
    uintptr_t a = (uintptr_t)raw, start = (a + kLargePage - 1) & ~(uintptr_t)(kLargePage - 1);
    if (start > a) munmap(raw, start - a);
    uintptr_t end = a + size + kLargePage;
    if (end > start + size) munmap((void*)(start + size), end - (start + size));
    whole &= ~(kLargePage - 1);
    if (whole) madvise((void*)start, whole, MADV_HUGEPAGE);
    return start;
}

// Whether the chunks being backed ahead are still wanted (guarded by g_keptLock): once the program's first frame
// is out they are not.
static_assert(kBackedAheadChunkBytes % kLargePage == 0, "chunks are backed a large page at a time");
bool g_backingAhead = false;
// What the backing ahead may still back (guarded by g_keptLock). A block mapped fresh meanwhile (asked for before
// the backing caught up) counts against it too: the start needs its memory only once, and what would be backed
// after it had been served elsewhere would sit unused, counting in the program's peak memory.
size_t g_aheadLeft = 0;

// Backs chunks as BackLargeBlocks says; with wanted, only while *wanted holds and only up to g_aheadLeft, a large
// page at a time (both read under the lock): a chunk cut short keeps the pages backed so far.
void BackChunks(size_t bytes, const bool* wanted) {
    const size_t chunk = kBackedAheadChunkBytes, page = (size_t)sysconf(_SC_PAGESIZE);
    for (size_t c = std::min(bytes, kKeptBytes) / chunk; c > 0; --c) {
        uintptr_t start = MapAligned(chunk, chunk);
        if (!start) return;
        // A write to each page backs it as the block's first user would have, without holding up others' requests
        // to the system as one request for the whole range would; the pages read as zero after it.
        size_t backed = 0;
        bool more = true;
        while (backed < chunk) {
            if (wanted) {
                std::lock_guard<std::mutex> lock(g_keptLock);
                more = *wanted && g_aheadLeft >= kLargePage;
                if (!more) break;
                g_aheadLeft -= kLargePage;
            }
            for (size_t off = 0; off < kLargePage; off += page) reinterpret_cast<volatile char*>(start + backed)[off] = 0;
            backed += kLargePage;
        }
        std::lock_guard<std::mutex> lock(g_keptLock);
        if (wanted && !*wanted) backed = 0;
        Unmap(start + backed, chunk - backed);
        if (backed) Keep(start, backed, true);
        if (!more || !backed) return;
    }
}
} // namespace

void BackLargeBlocks(size_t bytes) {
    BackChunks(bytes, nullptr);
}

void BackLargeBlocksAhead(size_t bytes) {
    if (bytes < kBackedAheadChunkBytes) return;
    {
        std::lock_guard<std::mutex> lock(g_keptLock);
        g_backingAhead = true;
        g_aheadLeft = std::min(bytes, kKeptBytes);
    }
    std::thread([bytes] { BackChunks(bytes, &g_backingAhead); }).detach();
}

void GiveBackKept() {
    std::lock_guard<std::mutex> lock(g_keptLock);
    g_backingAhead = false;
    while (g_keptCount > 0) {
        Unmap(g_kept[g_keptCount - 1].start, g_kept[g_keptCount - 1].size);
        RemoveKept(g_keptCount - 1);
    }
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    // The heap's free pages too: the start's passing tables (the data file's, the libraries' own) leave about half
    // a megabyte of them between the blocks still in use, which the heap would otherwise keep.
    malloc_trim(0);
#endif
}

void* AllocLargeBlock(size_t bytes, bool clear) {
    if (bytes == 0 || bytes > SIZE_MAX / 2) return nullptr;
    size_t size = MappedSize(bytes);
    bool zero = false;
    if (uintptr_t kept = TakeKept(size, &zero)) {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION((void*)kept, size);
#endif
        if (clear && !zero) std::memset((void*)kept, 0, size);
        g_largeBlockBytes += size;
#if defined(__SANITIZE_ADDRESS__)
        __lsan_register_root_region((void*)kept, bytes);
        ASAN_POISON_MEMORY_REGION((void*)(kept + bytes), size - bytes);
#endif
        return (void*)kept;
    }
    {
        std::lock_guard<std::mutex> lock(g_keptLock);
        if (g_backingAhead) g_aheadLeft -= std::min(g_aheadLeft, size);
    }
    // Large pages only where the block fills them whole: a partly used last one would hold memory nothing uses.
    uintptr_t start = MapAligned(size, bytes);
    if (!start) return nullptr;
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
    ASAN_POISON_MEMORY_REGION(p, size);
#endif
    g_largeBlockBytes -= size;
    std::lock_guard<std::mutex> lock(g_keptLock);
    Keep((uintptr_t)p, size);
}

uint64_t LargeBlockBytesInUse() { return g_largeBlockBytes.load(); }

uint64_t LargeBlockBytesKept() {
    std::lock_guard<std::mutex> lock(g_keptLock);
    return g_keptBytes;
}

bool BackPagesForWriting(void* p, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const int populateWrite = MADV_POPULATE_WRITE;
#else
    const int populateWrite = 23; // the value of the systems that have it; older ones refuse it (EINVAL)
#endif
    uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    uintptr_t start = ((uintptr_t)p + page - 1) & ~(page - 1), end = ((uintptr_t)p + bytes) & ~(page - 1);
    if (!p || end <= start) return false;
    return madvise((void*)start, end - start, populateWrite) == 0;
}

size_t GiveBackZeroPages(void* p, size_t bytes) {
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    const uintptr_t start = ((uintptr_t)p + page - 1) & ~(page - 1), end = ((uintptr_t)p + bytes) & ~(page - 1);
    static const std::vector<char> zero(page, 0);
    size_t given = 0;
    uintptr_t run = 0; // the start of the run of zero pages being gathered, 0 for none
    auto giveRun = [&](uintptr_t to) {
        if (run && madvise((void*)run, to - run, MADV_DONTNEED) == 0) given += to - run;
        run = 0;
    };
    for (uintptr_t at = start; p && at < end; at += page) {
        if (std::memcmp((const void*)at, zero.data(), page) != 0) giveRun(at);
        else if (!run) run = at;
    }
    giveRun(end);
    return given;
}

} // namespace Platform_Memory
