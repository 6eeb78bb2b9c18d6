#include "Platform/Platform_Bucket.h"
#include "Platform/MemoryManager.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Under AddressSanitizer free cells are poisoned, so a use after free or a write into a free cell is caught.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) __asan_poison_memory_region((p), (n))
#define POOL_UNPOISON(p, n) __asan_unpoison_memory_region((p), (n))
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

void CBucketBase::Reset() {
    m_pages = nullptr;
    m_freeList = nullptr;
    m_fresh = m_freshEnd = 0;
    m_inUse = 0;
    m_freeCount = 0;
}

bool CBucketBase::Owns(const void* p) const {
    auto a = reinterpret_cast<uintptr_t>(p);
    for (const PageHeader* pg = m_pages; pg; pg = pg->next) {
        auto area = reinterpret_cast<uintptr_t>(pg) + kPageHeaderSize;
        if (a >= area && a < area + (uintptr_t)m_pageSize) return true;
    }
    return false;
}

void CBucketBase::CheckFreeList() {
    for (void* cell = m_freeList; cell;) {
        if (!Owns(cell)) {
            std::fprintf(stderr, "Cell pool of %d-byte cells: free list corrupt at %p\n", m_cellSize, cell);
            std::fflush(stderr);
            std::abort();
        }
        POOL_UNPOISON(cell, sizeof(void*));
        void* next = *static_cast<void**>(cell);
        POOL_POISON(cell, sizeof(void*));
        cell = next;
    }
}

// A page's cells are handed out as they are needed, from its highest cell down, so a page costs memory only as
// far as it is used: its untouched part is never written. Cells given back go on the free list, which is used
// first; the order in which cells are handed out is the same as if every cell had been on the list from the start.
void CBucketBase::AddPage() {
    size_t blockSize = PageBlockSize();
    auto* page = static_cast<PageHeader*>(std::malloc(blockSize));
    if (!page) MemoryManager::OutOfMemory(blockSize);
    page->next = m_pages;
    page->owner = this;
    m_pages = page;
    if (m_tracked) MemoryManager_AddPageRange(page, blockSize);

    // The first cell is the highest multiple of the cell size not above the header's end plus one cell.
    uintptr_t start = reinterpret_cast<uintptr_t>(page);
    uintptr_t first = (start + kPageHeaderSize + (uintptr_t)m_cellSize) & ~(uintptr_t)(m_cellSize - 1);
    int cells = CellsPerPage();
    m_freshEnd = first;
    m_fresh = first + (uintptr_t)cells * (uintptr_t)m_cellSize;
    m_freeCount += cells;
    POOL_POISON(reinterpret_cast<uint8_t*>(page) + kPageHeaderSize, blockSize - kPageHeaderSize);
}

void* CBucketBase::AllocCell(bool clear) {
    void* cell;
    if (m_freeList) {
        cell = m_freeList;
        POOL_UNPOISON(cell, (size_t)m_cellSize);
        m_freeList = *static_cast<void**>(cell);
    } else {
        if (m_fresh == m_freshEnd) AddPage();
        m_fresh -= (uintptr_t)m_cellSize;
        cell = reinterpret_cast<void*>(m_fresh);
        POOL_UNPOISON(cell, (size_t)m_cellSize);
    }
    ++m_inUse;
    --m_freeCount;
    if (clear) std::memset(cell, 0, (size_t)m_cellSize);
    return cell;
}

bool CBucketBase::FreeCell(void* cell) {
    if (!cell) return false;
    if (!m_tracked && !Owns(cell)) return false;
    *static_cast<void**>(cell) = m_freeList;
    m_freeList = cell;
    --m_inUse;
    ++m_freeCount;
    POOL_POISON(cell, (size_t)m_cellSize);
    return true;
}
