// Lists: List, a growable pointer array that doubles when full; LinkedList and SLinkedList, intrusive
// doubly and singly linked lists whose delete mode says what clearing does to each record.
#pragma once
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Hash.h"
#include <cstdint>
#include <cstring>

template <typename T> class List {
  public:
    explicit List(int32_t capacity = 0) {
        if (capacity > 0) Reserve(capacity);
    }
    ~List() { Free(); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // Appends; a full list doubles its capacity first.
    void Add(T* item) {
        if (m_count == m_capacity) Reserve(m_capacity > 0 ? m_capacity * 2 : 4);
        if (m_count >= m_capacity) return;
        m_items[m_count++] = item;
    }
    // items[i] for 0 <= i < count, else null.
    T* Get(int32_t i) const { return i >= 0 && i < m_count ? m_items[i] : nullptr; }
    // Removes the item at i and closes the gap, keeping the order.
    void RemoveAt(int32_t i) {
        if (i < 0 || i >= m_count) return;
        std::memmove(m_items + i, m_items + i + 1, sizeof(T*) * (size_t)(m_count - i - 1));
        m_items[--m_count] = nullptr;
    }
    // Removes the first occurrence of the item; false when it is not in the list.
    bool Remove(const T* item) {
        for (int32_t i = 0; i < m_count; ++i) {
            if (m_items[i] == item) {
                RemoveAt(i);
                return true;
            }
        }
        return false;
    }
    // Forgets the items; the capacity stays.
    void Clear() { m_count = 0; }
    // Frees the item array.
    void Free() {
        MEM_FREE(m_items);
        m_items = nullptr;
        m_capacity = 0;
        m_count = 0;
    }
    void Reserve(int32_t capacity) {
        if (capacity <= m_capacity) return;
        T** items = static_cast<T**>(MEM_REALLOC(m_items, sizeof(T*) * (size_t)capacity));
        if (!items) return;
        m_items = items;
        m_capacity = capacity;
    }

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    T** Items() const { return m_items; }
    T* operator[](int32_t i) const { return m_items[i]; }

  private:
    T** m_items = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
};

// Intrusive doubly linked list through the records' own links (members m_pNext and m_pPrev by default).
template <typename T, T* T::*Next = &T::m_pNext, T* T::*Prev = &T::m_pPrev> class LinkedList {
  public:
    explicit LinkedList(int deleteMode = HASH_VALUE_KEEP) : m_deleteMode(deleteMode) {}
    ~LinkedList() { Clear(); }
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;

    void Add(T* item) { InsertAfter(m_last, item); }
    void AddFirst(T* item) { InsertBefore(m_first, item); }
    // Links the item after 'after' (at the head when 'after' is null).
    void InsertAfter(T* after, T* item) {
        T* next = after ? after->*Next : m_first;
        item->*Prev = after;
        item->*Next = next;
        if (after)
            after->*Next = item;
        else
            m_first = item;
        if (next)
            next->*Prev = item;
        else
            m_last = item;
        ++m_count;
    }
    // Links the item before 'before' (at the tail when 'before' is null).
    void InsertBefore(T* before, T* item) { InsertAfter(before ? before->*Prev : m_last, item); }
    // Unlinks the item without disposing of it.
    void Remove(T* item) {
        T* prev = item->*Prev;
        T* next = item->*Next;
        if (prev)
            prev->*Next = next;
        else
            m_first = next;
        if (next)
            next->*Prev = prev;
        else
            m_last = prev;
        item->*Prev = item->*Next = nullptr;
        --m_count;
    }
    // Unlinks the item and disposes of it by the list's delete mode.
    void Delete(T* item) {
        Remove(item);
        Hash_DisposeValue(item, m_deleteMode);
    }
    // Unlinks every record, disposing of each by the delete mode.
    void Clear() {
        while (m_first)
            Delete(m_first);
    }

    T* First() const { return m_first; }
    T* Last() const { return m_last; }
    int32_t Count() const { return m_count; }
    int DeleteMode() const { return m_deleteMode; }
    void SetDeleteMode(int mode) { m_deleteMode = mode; }

  private:
    T* m_first = nullptr;
    T* m_last = nullptr;
    int32_t m_count = 0;
    int m_deleteMode;
};

// Intrusive singly linked list through the records' m_pNext link (by default).
template <typename T, T* T::*Next = &T::m_pNext> class SLinkedList {
  public:
    explicit SLinkedList(int deleteMode = HASH_VALUE_KEEP) : m_deleteMode(deleteMode) {}
    ~SLinkedList() { Clear(); }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    // Appends at the tail.
    void Add(T* item) {
        item->*Next = nullptr;
        if (m_last)
            m_last->*Next = item;
        else
            m_first = item;
        m_last = item;
        ++m_count;
    }
    // Pushes at the head.
    void Push(T* item) {
        item->*Next = m_first;
        m_first = item;
        if (!m_last) m_last = item;
        ++m_count;
    }
    // Unlinks and returns the head, or null.
    T* Pop() {
        T* item = m_first;
        if (!item) return nullptr;
        m_first = item->*Next;
        if (!m_first) m_last = nullptr;
        item->*Next = nullptr;
        --m_count;
        return item;
    }
    // Unlinks the item without disposing of it; false when it is not in the list.
    bool Remove(T* item) {
        T* prev = nullptr;
        for (T* cur = m_first; cur; prev = cur, cur = cur->*Next) {
            if (cur != item) continue;
            if (prev)
                prev->*Next = cur->*Next;
            else
                m_first = cur->*Next;
            if (m_last == cur) m_last = prev;
            cur->*Next = nullptr;
            --m_count;
            return true;
        }
        return false;
    }
    void Clear() {
        while (T* item = Pop())
            Hash_DisposeValue(item, m_deleteMode);
    }

    T* First() const { return m_first; }
    T* Last() const { return m_last; }
    int32_t Count() const { return m_count; }

  private:
    T* m_first = nullptr;
    T* m_last = nullptr;
    int32_t m_count = 0;
    int m_deleteMode;
};
