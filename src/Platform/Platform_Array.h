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

// What emptying an array does with each element before the item array is freed.
struct KeepItems {};
struct DeleteItems {
    template <typename T> static void Release(T* item) { delete item; }
};
struct FreeManagedItems {
    template <typename T> static void Release(T* item) {
        if (item && MemoryManager::IsManaged((const void*)item)) MEM_FREE((void*)item);
    }
};

// A length and an item array of entries from the memory manager. SetLength(0) empties each slot before handing
// its element to the policy, then frees the item array; any other length reallocates it (elements beyond a
// shorter length are left alone).
template <typename Entry, typename Policy> class ItemArray {
  public:
    ItemArray() = default;
    ~ItemArray() { SetLength(0); }
    ItemArray(const ItemArray&) = delete;
    ItemArray& operator=(const ItemArray&) = delete;

    void SetLength(int32_t n) {
        if (n == m_length || n < 0) return;
        if (n == 0) {
            if constexpr (!std::is_same_v<Policy, KeepItems>) {
                for (int32_t i = 0; i < m_length; ++i) {
                    Entry item = m_items[i];
                    m_items[i] = Entry{};
                    Policy::Release(item);
                }
            }
            MEM_FREE(m_items);
            m_items = nullptr;
            m_length = 0;
            return;
        }
        Entry* items = static_cast<Entry*>(Resize(m_items, m_length, n, sizeof(Entry)));
        if (!items) return;
        m_items = items;
        m_length = n;
    }

    int32_t GetLength() const { return m_length; }
    Entry& operator[](int32_t i) { return m_items[i]; }
    const Entry& operator[](int32_t i) const { return m_items[i]; }
    Entry* Items() const { return m_items; }

  protected:
    // Lengthens the array by one and moves the entries from index up; an index beyond the end appends.
    void InsertAt(int32_t index, const Entry& item) {
        if (index < 0) index = 0;
        if (index > m_length) index = m_length;
        int32_t old = m_length;
        SetLength(old + 1);
        if (m_length != old + 1) return;
        std::memmove(static_cast<void*>(m_items + index + 1), m_items + index,
                     sizeof(Entry) * (size_t)(old - index));
        m_items[index] = item;
    }

    int32_t m_length = 0;
    Entry* m_items = nullptr;
};

// An array of pointers with checked reads and growing writes.
template <typename T, typename Policy> class PointerItems : public ItemArray<T*, Policy> {
  public:
    // The element at i, or null outside the array.
    T* Get(int32_t i) const { return i >= 0 && i < this->m_length ? this->m_items[i] : nullptr; }
    // Stores at i, lengthening the array when i lies beyond it; a negative index does nothing.
    void Set(int32_t i, T* item) {
        if (i < 0) return;
        if (i >= this->m_length) this->SetLength(i + 1);
        if (i < this->m_length) this->m_items[i] = item;
    }
};
} // namespace ArrayDetail

// Owning array of objects: SetLength(0) deletes every element.
template <typename T> class cARRAY_CLASS : public ArrayDetail::PointerItems<T, ArrayDetail::DeleteItems> {};

// The growth-step form of cARRAY_CLASS (variable-name tables and the like): a capacity (length), a count
// of slots in use (one past the highest set) and a growth step. The elements are not owned.
template <typename T> class cARRAY_CLASS_GROW : public ArrayDetail::ItemArray<T*, ArrayDetail::KeepItems> {
    using Base = ArrayDetail::ItemArray<T*, ArrayDetail::KeepItems>;

  public:
    explicit cARRAY_CLASS_GROW(int32_t growthStep = 8) : m_step(growthStep > 0 ? growthStep : 8) {}
    cARRAY_CLASS_GROW(int32_t initialLength, int32_t growthStep) : m_step(growthStep > 0 ? growthStep : 8) {
        SetLength(initialLength);
    }

    // 0 frees the item array (elements untouched) and clears count and length.
    void SetLength(int32_t n) {
        Base::SetLength(n);
        if (m_count > this->m_length) m_count = this->m_length;
    }

    // Stores at i and raises the count to cover it; the array grows when i lies beyond it.
    void SetAt(int32_t i, T* item) {
        if (i < 0) return;
        int32_t length = this->m_length;
        if (i >= length) SetLength(i + 1 > length + m_step ? i + 1 : length + m_step);
        if (i >= this->m_length) return;
        this->m_items[i] = item;
        if (m_count < i + 1) m_count = i + 1;
    }
    T* GetAt(int32_t i) const { return i >= 0 && i < this->m_length ? this->m_items[i] : nullptr; }

    // Takes the first empty slot below the count, else appends (growing by the step); returns the slot.
    int32_t Add(T* item) {
        for (int32_t i = 0; i < m_count; ++i) {
            if (i >= this->m_length || !this->m_items[i]) {
                SetAt(i, item);
                return i;
            }
        }
        if (m_count >= this->m_length) SetLength(this->m_length + m_step);
        int32_t slot = m_count;
        if (slot >= this->m_length) return -1;
        this->m_items[slot] = item;
        ++m_count;
        return slot;
    }

    int32_t GetCount() const { return m_count; }
    int32_t GetGrowthStep() const { return m_step; }

  private:
    int32_t m_count = 0;
    int32_t m_step;
};

// Array of memory-manager blocks: SetLength(0) frees every element the manager owns.
template <typename T> class cARRAY_MEMORY : public ArrayDetail::PointerItems<T, ArrayDetail::FreeManagedItems> {
  public:
    // Lengthens the array by one and moves the entries from index up; an index beyond the end appends.
    void Insert(int32_t index, T* item) { this->InsertAt(index, item); }
};

// Array of plain records held by value (not owned resources): SetLength(0) and Clear free the array.
template <typename T> class cARRAY_STRUCTURE : public ArrayDetail::ItemArray<T, ArrayDetail::KeepItems> {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");

  public:
    void Clear() { this->SetLength(0); }
    void Insert(int32_t index, const T& item) { this->InsertAt(index, item); }
};

// Array of pointers it does not own: SetLength(0) only forgets them.
template <typename T> class cARRAY_CLASS_NO_DELETE : public ArrayDetail::PointerItems<T, ArrayDetail::KeepItems> {};
