// Pools of equal-sized cells carved out of large pages. A page comes from the runtime heap and is never
// returned; its cells are aligned to the cell size and handed out as they are needed. Tracked pools register every page with the memory
// manager, which uses the page table to find the pool that owns an address; untracked pools search their
// own page list when a cell is handed back. Pools do not lock: tracked pools are used under the memory
// manager's lock, untracked ones belong to the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

class CBucketBase {
  public:
    // Every page starts with this header; the cell area follows it.
    struct PageHeader {
        PageHeader* next;
        CBucketBase* owner;
    };
    static constexpr size_t kPageHeaderSize = sizeof(PageHeader);

    constexpr CBucketBase(int cellSize, int pageSize, bool tracked)
        : m_cellSize(cellSize), m_pageSize(pageSize), m_tracked(tracked) {}
    CBucketBase(const CBucketBase&) = delete;
    CBucketBase& operator=(const CBucketBase&) = delete;

    // Forgets every page and free cell (the pages stay allocated) and clears the in-use count.
    virtual void Reset();
    // Stops the program when a cell on the free list lies in none of the pool's pages.
    virtual void CheckFreeList();
    virtual int CellSize() const { return m_cellSize; }
    // Hands a cell back. Untracked pools give false, and keep nothing, for a cell outside their pages.
    virtual bool FreeCell(void* cell);

    // Takes a cell, adding a page when none is free; with clear set the whole cell is zeroed.
    void* AllocCell(bool clear);

    int InUse() const { return m_inUse; }
    int FreeCount() const { return m_freeCount; }
    int PageSize() const { return m_pageSize; }
    bool IsTracked() const { return m_tracked; }
    // Bytes of one page block: header, page size and one cell of alignment slack.
    size_t PageBlockSize() const { return kPageHeaderSize + (size_t)m_pageSize + (size_t)m_cellSize; }
    int CellsPerPage() const { return m_pageSize / m_cellSize - 1; }
    // True when the address lies in the cell area of one of this pool's pages.
    bool Owns(const void* p) const;

  protected:
    ~CBucketBase() = default;
    void AddPage();

    PageHeader* m_pages = nullptr;
    void* m_freeList = nullptr;
    // The newest page's cells not yet handed out: from m_freshEnd up to m_fresh (taken from the top down).
    uintptr_t m_fresh = 0;
    uintptr_t m_freshEnd = 0;
    int32_t m_inUse = 0;
    int32_t m_freeCount = 0;
    const int m_cellSize;
    const int m_pageSize;
    const bool m_tracked;
};

// CELL and PAGE are in bytes; TRACKED pools are the memory manager's own.
template <int CELL, int PAGE, int TRACKED> class CBucket final : public CBucketBase {
    static_assert(CELL >= 8 && (CELL & (CELL - 1)) == 0, "cells are a power of two of at least 8 bytes");
    static_assert(PAGE >= 2 * CELL, "a page holds at least one cell");

  public:
    constexpr CBucket() : CBucketBase(CELL, PAGE, TRACKED != 0) {}
};

// Registers a tracked pool's page with the memory manager's page table (called under its lock).
void MemoryManager_AddPageRange(CBucketBase::PageHeader* page, size_t blockSize);
