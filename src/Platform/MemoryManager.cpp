#include "Platform/MemoryManager.h"
#include "Platform/Platform_Bucket.h"
#include "Platform/Platform_Mutex.h"
#include "os/OS_Memory.h"
#include "os/OS_System.h"
#include "os/OS_Window.h"
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TESSARA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define TESSARA_ASAN 1
#endif
#endif

namespace {

constexpr uint32_t kMagic1 = 0xDEADC0DE;
constexpr uint32_t kMagic2 = 0xBAADB00B;
constexpr size_t kHeaderSize = 16;

struct BlockHeader {
    uint32_t size;
    uint32_t magic1;
    uint32_t magic2;
    uint32_t reserved;
};
static_assert(sizeof(BlockHeader) == kHeaderSize);

// The manager's pools. Constant-initialised, so they are valid before any static construction runs.
constinit CBucket<8, 131072, 1> g_pool8;
constinit CBucket<16, 262144, 1> g_pool16;
constinit CBucket<32, 262144, 1> g_pool32;
constinit CBucket<64, 524288, 1> g_pool64;
constinit CBucket<128, 524288, 1> g_pool128;
constinit CBucket<256, 1048576, 1> g_pool256;
constinit CBucket<16384, 262144, 1> g_pool16384;
constexpr size_t kLargeCellSize = 16384;
constexpr int kPoolCount = 7;
CBucketBase* const g_pools[kPoolCount] = {&g_pool8,   &g_pool16,  &g_pool32,   &g_pool64,
                                          &g_pool128, &g_pool256, &g_pool16384};

// Sorted table of page blocks (first byte, last byte) of the tracked pools.
struct PageRange {
    uintptr_t first;
    uintptr_t last;
};
PageRange* g_ranges = nullptr;
int g_rangeCount = 0;
int g_rangeCapacity = 0;

bool g_poolsEnabled = false;
bool g_poolsInitialised = false;
int64_t g_totalHeaderBytes = 0;

void DefaultConsole(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}
MemoryManager::TConsoleOutput g_console = DefaultConsole;

Mutex& ManagerLock() {
    // Created by whichever operation comes first; lives for the whole run.
    static Mutex* lock = new Mutex("MemoryManagerMutex");
    return *lock;
}

void* HeapAlloc(size_t size, bool clear = false) {
    // A cleared block comes from calloc: a large one is fresh pages the system zeroes on first touch, so a
    // huge cleared buffer costs nothing until it is used.
    void* p = clear ? std::calloc(1, size) : std::malloc(size);
    if (!p) MemoryManager::OutOfMemory(size);
    return p;
}

// Index of the pool for a request, or -1 when the request takes a header block.
inline int PoolIndex(size_t size) {
    if (size <= 8) return 0;
    if (size <= 256) return (int)(64 - __builtin_clzll((unsigned long long)(size - 1))) - 3;
    if (size == kLargeCellSize) return 6;
    return -1;
}

void InitPools() {
    g_rangeCapacity = 16;
    g_rangeCount = 0;
    g_ranges = static_cast<PageRange*>(HeapAlloc(sizeof(PageRange) * (size_t)g_rangeCapacity));
    for (CBucketBase* pool : g_pools)
        pool->Reset();
    g_poolsInitialised = true;
}

// The tracked pool whose page holds the address, or null. Caller holds the lock.
CBucketBase* FindOwner(const void* p) {
    if (g_rangeCount == 0) return nullptr;
    auto a = reinterpret_cast<uintptr_t>(p);
    // Last page whose first byte is not above the address.
    int lo = 0, hi = g_rangeCount;
    while (lo < hi) {
        int mid = (lo + hi) >> 1;
        if (g_ranges[mid].first <= a)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return nullptr;
    const PageRange& r = g_ranges[lo - 1];
    if (a > r.last) return nullptr;
    return reinterpret_cast<CBucketBase::PageHeader*>(r.first)->owner;
}

// True when the 16 bytes before p form a valid block header.
bool HasHeader(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    // Header blocks come from the runtime heap, whose blocks are 16-byte aligned.
    if (a < 4096 || (a & 15) != 0) return false;
#ifdef TESSARA_ASAN
    // A foreign heap block is preceded by the sanitizer's red zone; reading it is not allowed.
    if (__asan_region_is_poisoned(reinterpret_cast<void*>(a - kHeaderSize), kHeaderSize)) return false;
#endif
    const auto* h = reinterpret_cast<const BlockHeader*>(a - kHeaderSize);
    return h->magic1 == kMagic1 && h->magic2 == kMagic2;
}

void* PoolAlloc(size_t size, bool clear) {
    if (!g_poolsInitialised) {
        if (!g_poolsEnabled) return nullptr;
        InitPools();
    }
    int idx = PoolIndex(size);
    if (idx < 0) return nullptr;
    return g_pools[idx]->AllocCell(clear);
}

// Marks a header block that lies on pages of its own (Platform_Memory::AllocLargeBlock).
constexpr uint32_t kOwnPages = 1;

void* HeaderAlloc(size_t size, bool clear) {
    if (size >= 0xFFFFFFFFull - kHeaderSize) return nullptr;
    BlockHeader* h = nullptr;
    uint32_t where = 0;
    // Images and other large blocks are filled soon after they are made: on pages of their own they fault in a
    // large page at a time, and they go back to the system (or to the blocks kept for reuse) when freed.
    if (size + kHeaderSize >= Platform_Memory::kLargeBlockBytes) {
        h = static_cast<BlockHeader*>(Platform_Memory::AllocLargeBlock(size + kHeaderSize, clear));
        if (h) where = kOwnPages;
    }
    if (!h) h = static_cast<BlockHeader*>(HeapAlloc(size + kHeaderSize, clear));
    h->size = (uint32_t)size;
    h->magic1 = kMagic1;
    h->magic2 = kMagic2;
    h->reserved = where;
    g_totalHeaderBytes += (int64_t)size;
    return h + 1;
}

void ConsoleLine(const char* text) {
    g_console(text);
}

void NewHandler() {
    // operator new does not tell its handler the size it asked for.
    MemoryManager::OutOfMemory(0);
}

// The earliest initialisation step of the process, ahead of the static construction of every other object.
__attribute__((constructor(101))) void MemoryManagerEarlyInit() {
    MemoryManager::InstallOutOfMemoryHandler();
    MemoryManager::Init();
}

} // namespace

void MemoryManager_AddPageRange(CBucketBase::PageHeader* page, size_t blockSize) {
    auto first = reinterpret_cast<uintptr_t>(page);
    PageRange r{first, first + blockSize - 1};
    if (g_rangeCount + 1 >= g_rangeCapacity) {
        int newCapacity = g_rangeCapacity * 3 / 2;
        auto* grown = static_cast<PageRange*>(HeapAlloc(sizeof(PageRange) * (size_t)newCapacity));
        std::memcpy(grown, g_ranges, sizeof(PageRange) * (size_t)g_rangeCount);
        std::free(g_ranges);
        g_ranges = grown;
        g_rangeCapacity = newCapacity;
    }
    int pos = g_rangeCount;
    while (pos > 0 && g_ranges[pos - 1].first > first) {
        g_ranges[pos] = g_ranges[pos - 1];
        --pos;
    }
    g_ranges[pos] = r;
    ++g_rangeCount;
}

void* MemoryManager::Alloc(size_t size, const char*, int, bool clear) {
    if (size == 0) return nullptr;
    MutexScope lock(ManagerLock());
    if (void* p = PoolAlloc(size, clear)) return p;
    return HeaderAlloc(size, clear);
}

void MemoryManager::Free(void* p) {
    if (!p) return;
    MutexScope lock(ManagerLock());
    if (CBucketBase* owner = FindOwner(p)) {
        owner->FreeCell(p);
        return;
    }
    if (HasHeader(p)) {
        auto* h = static_cast<BlockHeader*>(p) - 1;
        g_totalHeaderBytes -= (int64_t)h->size;
        if (h->reserved == kOwnPages) Platform_Memory::FreeLargeBlock(h, h->size + kHeaderSize);
        else std::free(h);
        return;
    }
    std::free(p);
}

void* MemoryManager::Realloc(void* p, size_t size, const char* file, int line) {
    if (!p) return size ? Alloc(size, file, line, true) : nullptr;
    Mutex& m = ManagerLock();
    m.Lock();
    size_t current;
    if (CBucketBase* owner = FindOwner(p)) {
        current = (size_t)owner->CellSize();
    } else if (HasHeader(p)) {
        current = (static_cast<BlockHeader*>(p) - 1)->size;
    } else {
        m.Unlock();
        ConsoleLine("Why are we reallocing a block that we didn't alloc?!\n");
        return nullptr;
    }
    if (size <= current) {
        m.Unlock();
        return p;
    }
    void* fresh = Alloc(size, file, line, true);
    if (fresh) {
        std::memcpy(fresh, p, current);
        Free(p);
    }
    m.Unlock();
    return fresh;
}

void* MemoryManager::ReallocPtr(void** pp, size_t size, const char* file, int line) {
    void* p = Realloc(*pp, size, file, line);
    *pp = p;
    return p;
}

bool MemoryManager::IsManaged(const void* p) {
    if (!p) return false;
    MutexScope lock(ManagerLock());
    if (FindOwner(p)) return false;
    return HasHeader(p);
}

bool MemoryManager::IsPoolCell(const void* p) {
    if (!p) return false;
    MutexScope lock(ManagerLock());
    return FindOwner(p) != nullptr;
}

size_t MemoryManager::UsableSize(const void* p) {
    if (!p) return 0;
    MutexScope lock(ManagerLock());
    if (CBucketBase* owner = FindOwner(p)) return (size_t)owner->CellSize();
    if (HasHeader(p)) return (static_cast<const BlockHeader*>(p) - 1)->size;
    return 0;
}

void MemoryManager::Init() {
    MutexScope lock(ManagerLock());
    g_poolsEnabled = true;
}

int64_t MemoryManager::TotalHeaderBytes() {
    MutexScope lock(ManagerLock());
    return g_totalHeaderBytes;
}

void MemoryManager::DumpTotal() {
    int64_t total = TotalHeaderBytes();
    char line[96];
    std::snprintf(line, sizeof line, "Total memory used = %d(0x%08lx) bytes\n", (int)total,
                  (unsigned long)total);
    ConsoleLine(line);
}

void MemoryManager::OutOfMemory(size_t size) {
    // The box needs a little memory itself: an allocation that fails while it is shown ends the program without it.
    static std::atomic<bool> showing{false};
    if (!Platform_System::Headless() && !showing.exchange(true))
        pwin::MessageBox("Fatal Memory Error", "Out of Memory!", {"OK"}, 0, true);
    std::printf("Out of Memory allocating %zu bytes\n", size);
    std::fflush(stdout);
    std::exit(-1);
}

void MemoryManager::InstallOutOfMemoryHandler() {
    std::set_new_handler(NewHandler);
}

MemoryManager::TConsoleOutput MemoryManager::SetConsoleOutput(TConsoleOutput output) {
    TConsoleOutput old = g_console;
    g_console = output ? output : DefaultConsole;
    return old;
}

// ---------------------------------------------------------------------------------------------------------
// TextBuffer

namespace {

// Makes room for n more bytes.
void TextBuffer_Grow(TextBuffer* tb, int64_t n) {
    int64_t capacity = tb->capacity ? tb->capacity : n;
    int64_t grown = capacity * 3 / 2;
    if (grown < n + tb->length) grown = (n + tb->length) * 3 / 2;
    if (grown > INT32_MAX) {
        if (n + tb->length + 1 > INT32_MAX) MemoryManager::OutOfMemory((size_t)(n + tb->length));
        grown = INT32_MAX;
    }
    auto* fresh = static_cast<char*>(HeapAlloc((size_t)grown));
    if (tb->buffer) {
        std::memcpy(fresh, tb->buffer, (size_t)tb->capacity);
        std::free(tb->buffer);
    } else {
        fresh[0] = '\0';
    }
    tb->buffer = fresh;
    tb->capacity = (int32_t)grown;
}

} // namespace

void TextBuffer_VPrintf(TextBuffer* tb, const char* format, va_list args) {
    int64_t formatLength = (int64_t)std::strlen(format);
    int64_t need = formatLength > 16 ? formatLength : 16;
    if (tb->capacity - tb->length < need) TextBuffer_Grow(tb, need);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        size_t room = (size_t)(tb->capacity - tb->length);
        int written = std::vsnprintf(tb->buffer + tb->length, room, format, copy);
        va_end(copy);
        if (written >= 0 && (size_t)written < room) {
            tb->length += written;
            return;
        }
        if (written < 0) {
            // The format cannot be rendered; keep the text as it was.
            tb->buffer[tb->length] = '\0';
            return;
        }
        int64_t step = formatLength > 32 ? formatLength : 32;
        int64_t more = tb->capacity + step * 3 / 2;
        if (more < written + 1) more = written + 1;
        TextBuffer_Grow(tb, more);
    }
}

void TextBuffer_Printf(TextBuffer* tb, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TextBuffer_VPrintf(tb, format, args);
    va_end(args);
}

void TextBuffer_Append(TextBuffer* tb, const char* text) {
    if (!text) return;
    int64_t n = (int64_t)std::strlen(text);
    if (tb->capacity - tb->length < n + 1) TextBuffer_Grow(tb, n + 1);
    std::memcpy(tb->buffer + tb->length, text, (size_t)n + 1);
    tb->length += (int32_t)n;
}

void TextBuffer_Free(TextBuffer* tb) {
    std::free(tb->buffer);
    tb->buffer = nullptr;
    tb->capacity = 0;
    tb->length = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Call stacks

char* CaptureCallStack() {
    TextBuffer text;
    // The frames of the callers, outermost numbered 0.
    Platform_System::WalkCallStack(1, 99, [](void* context, int position, int count, uintptr_t address,
                                             const char* name) {
        TextBuffer_Printf(static_cast<TextBuffer*>(context), "%i: %s - 0x%0lX\r\n", count - 1 - position, name,
                          (unsigned long)address);
    }, &text);
    if (text.length == 0) {
        TextBuffer_Free(&text);
        return nullptr;
    }
    char* result = static_cast<char*>(HeapAlloc((size_t)text.length + 1));
    std::memcpy(result, text.buffer, (size_t)text.length + 1);
    TextBuffer_Free(&text);
    return result;
}
