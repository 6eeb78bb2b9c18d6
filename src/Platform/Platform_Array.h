// The engine's growable pointer arrays. Item arrays come from the memory manager; reallocation never
// shrinks them, and slots that a longer length exposes read as null.
#pragma once
#include "Platform/MemoryManager.h"
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ArrayDetail {
// Resizes an item array to n entries of the given size; entries from oldLength up to n are cleared.
inline void* Resize(void* items, int32_t oldLength, int32_t n, size_t entrySize) {
    void* p = MemoryManager::Realloc(items, (size_t)n * entrySize, __FILE__, __LINE__);
    if (p && n > oldLength && oldLength >= 0)
        std::memset(static_cast<char*>(p) + (size_t)oldLength * entrySize, 0,
                    (size_t)(n - oldLength) * entrySize);
    return p;
}
} // namespace ArrayDetail

// Owning array of objects: SetLength(0) destroys and deletes every element.
template <typename T> class cARRAY_CLASS {
  public:
    cARRAY_CLASS() = default;
    ~cARRAY_CLASS() { SetLength(0); }
    cARRAY_CLASS(const cARRAY_CLASS&) = delete;
    cARRAY_CLASS& operator=(const cARRAY_CLASS&) = delete;

    // 0 deletes every element and frees the item array; any other length reallocates the item array
    // (elements beyond a shorter length are not destroyed).
    void SetLength(int32_t n) {
        if (n == m_length || n < 0) return;
        if (n == 0) {
            for (int32_t i = 0; i < m_length; ++i) {
                T* item = m_items[i];
                m_items[i] = nullptr;
                delete item;
            }
            MEM_FREE(m_items);
            m_items = nullptr;
            m_length = 0;
            return;
        }
        T** items = static_cast<T**>(ArrayDetail::Resize(m_items, m_length, n, sizeof(T*)));
        if (!items) return;
        m_items = items;
        m_length = n;
    }

    int32_t GetLength() const { return m_length; }
    // The element at i, or null outside the array.
    T* Get(int32_t i) const { return i >= 0 && i < m_length ? m_items[i] : nullptr; }
    // Stores at i, lengthening the array when i lies beyond it; a negative index does nothing.
    void Set(int32_t i, T* item) {
        if (i < 0) return;
        if (i >= m_length) SetLength(i + 1);
        if (i < m_length) m_items[i] = item;
    }
    T*& operator[](int32_t i) { return m_items[i]; }
    T* operator[](int32_t i) const { return m_items[i]; }
    T** Items() const { return m_items; }

  private:
    int32_t m_length = 0;
    T** m_items = nullptr;
};

// The growth-step form of cARRAY_CLASS (variable-name tables and the like): a capacity (length), a count
// of slots in use (one past the highest set) and a growth step. The elements are not owned.
template <typename T> class cARRAY_CLASS_GROW {
  public:
    explicit cARRAY_CLASS_GROW(int32_t growthStep = 8) : m_step(growthStep > 0 ? growthStep : 8) {}
    cARRAY_CLASS_GROW(int32_t initialLength, int32_t growthStep) : m_step(growthStep > 0 ? growthStep : 8) {
        SetLength(initialLength);
    }
    ~cARRAY_CLASS_GROW() { SetLength(0); }
    cARRAY_CLASS_GROW(const cARRAY_CLASS_GROW&) = delete;
    cARRAY_CLASS_GROW& operator=(const cARRAY_CLASS_GROW&) = delete;

    // 0 frees the item array (elements untouched) and clears count and length.
    void SetLength(int32_t n) {
        if (n == m_length || n < 0) return;
        if (n == 0) {
            MEM_FREE(m_items);
            m_items = nullptr;
            m_count = 0;
            m_length = 0;
            return;
        }
        T** items = static_cast<T**>(ArrayDetail::Resize(m_items, m_length, n, sizeof(T*)));
        if (!items) return;
        m_items = items;
        m_length = n;
        if (m_count > n) m_count = n;
    }

    // Stores at i and raises the count to cover it; the array grows when i lies beyond it.
    void SetAt(int32_t i, T* item) {
        if (i < 0) return;
        if (i >= m_length) SetLength(i + 1 > m_length + m_step ? i + 1 : m_length + m_step);
        if (i >= m_length) return;
        m_items[i] = item;
        if (m_count < i + 1) m_count = i + 1;
    }
    T* GetAt(int32_t i) const { return i >= 0 && i < m_length ? m_items[i] : nullptr; }

    // Takes the first empty slot below the count, else appends (growing by the step); returns the slot.
    int32_t Add(T* item) {
        for (int32_t i = 0; i < m_count; ++i) {
            if (i >= m_length || !m_items[i]) {
                SetAt(i, item);
                return i;
            }
        }
        if (m_count >= m_length) SetLength(m_length + m_step);
        int32_t slot = m_count;
        if (slot >= m_length) return -1;
        m_items[slot] = item;
        ++m_count;
        return slot;
    }

    int32_t GetLength() const { return m_length; }
    int32_t GetCount() const { return m_count; }
    int32_t GetGrowthStep() const { return m_step; }
    T** Items() const { return m_items; }

  private:
    int32_t m_length = 0;
    int32_t m_count = 0;
    int32_t m_step;
    T** m_items = nullptr;
};

// Array of memory-manager blocks: SetLength(0) frees every element the manager owns.
template <typename T> class cARRAY_MEMORY {
  public:
    cARRAY_MEMORY() = default;
    ~cARRAY_MEMORY() { SetLength(0); }
    cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
    cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;

    void SetLength(int32_t n) {
        if (n == m_length || n < 0) return;
        if (n == 0) {
            for (int32_t i = 0; i < m_length; ++i) {
                if (m_items[i] && MemoryManager::IsManaged((const void*)m_items[i]))
                    MEM_FREE((void*)m_items[i]);
                m_items[i] = nullptr;
            }
            MEM_FREE(m_items);
            m_items = nullptr;
            m_length = 0;
            return;
        }
        T** items = static_cast<T**>(ArrayDetail::Resize(m_items, m_length, n, sizeof(T*)));
        if (!items) return;
        m_items = items;
        m_length = n;
    }

    // Lengthens the array by one and moves the entries from index up; an index beyond the end appends.
    void Insert(int32_t index, T* item) {
        if (index < 0) index = 0;
        if (index > m_length) index = m_length;
        int32_t old = m_length;
        SetLength(old + 1);
        if (m_length != old + 1) return;
        std::memmove(m_items + index + 1, m_items + index, sizeof(T*) * (size_t)(old - index));
        m_items[index] = item;
    }

    int32_t GetLength() const { return m_length; }
    T* Get(int32_t i) const { return i >= 0 && i < m_length ? m_items[i] : nullptr; }
    void Set(int32_t i, T* item) {
        if (i < 0) return;
        if (i >= m_length) SetLength(i + 1);
        if (i < m_length) m_items[i] = item;
    }
    T*& operator[](int32_t i) { return m_items[i]; }
    T* operator[](int32_t i) const { return m_items[i]; }
    T** Items() const { return m_items; }

  private:
    int32_t m_length = 0;
    T** m_items = nullptr;
};

// Array of plain records held by value (not owned resources): SetLength(0) and Clear free the array.
template <typename T> class cARRAY_STRUCTURE {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");

  public:
    cARRAY_STRUCTURE() = default;
    ~cARRAY_STRUCTURE() { Clear(); }
    cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
    cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;

    void SetLength(int32_t n) {
        if (n == m_length || n < 0) return;
        if (n == 0) {
            Clear();
            return;
        }
        T* items = static_cast<T*>(ArrayDetail::Resize(m_items, m_length, n, sizeof(T)));
        if (!items) return;
        m_items = items;
        m_length = n;
    }
    void Clear() {
        MEM_FREE(m_items);
        m_items = nullptr;
        m_length = 0;
    }
    void Insert(int32_t index, const T& item) {
        if (index < 0) index = 0;
        if (index > m_length) index = m_length;
        int32_t old = m_length;
        SetLength(old + 1);
        if (m_length != old + 1) return;
        std::memmove(static_cast<void*>(m_items + index + 1), m_items + index,
                     sizeof(T) * (size_t)(old - index));
        m_items[index] = item;
    }

    int32_t GetLength() const { return m_length; }
    T& operator[](int32_t i) { return m_items[i]; }
    const T& operator[](int32_t i) const { return m_items[i]; }
    T* Items() const { return m_items; }

  private:
    int32_t m_length = 0;
    T* m_items = nullptr;
};

// Array of pointers it does not own: SetLength(0) only forgets them.
template <typename T> class cARRAY_CLASS_NO_DELETE {
  public:
    cARRAY_CLASS_NO_DELETE() = default;
    ~cARRAY_CLASS_NO_DELETE() { SetLength(0); }
    cARRAY_CLASS_NO_DELETE(const cARRAY_CLASS_NO_DELETE&) = delete;
    cARRAY_CLASS_NO_DELETE& operator=(const cARRAY_CLASS_NO_DELETE&) = delete;

    void SetLength(int32_t n) {
        if (n == m_length || n < 0) return;
        if (n == 0) {
            MEM_FREE(m_items);
            m_items = nullptr;
            m_length = 0;
            return;
        }
        T** items = static_cast<T**>(ArrayDetail::Resize(m_items, m_length, n, sizeof(T*)));
        if (!items) return;
        m_items = items;
        m_length = n;
    }

    int32_t GetLength() const { return m_length; }
    T* Get(int32_t i) const { return i >= 0 && i < m_length ? m_items[i] : nullptr; }
    void Set(int32_t i, T* item) {
        if (i < 0) return;
        if (i >= m_length) SetLength(i + 1);
        if (i < m_length) m_items[i] = item;
    }
    T*& operator[](int32_t i) { return m_items[i]; }
    T* operator[](int32_t i) const { return m_items[i]; }
    T** Items() const { return m_items; }

  private:
    int32_t m_length = 0;
    T** m_items = nullptr;
};
