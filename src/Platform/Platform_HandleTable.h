// Handles that stand for runtime objects in values scripts hold, so that no address reaches a script: a kind tag in
// the high bits and a number never given out twice, so a handle kept past its object names nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

template <typename T> class CHandleTable {
  public:
    static constexpr int64_t kNumberMask = 0x00FFFFFF;

    explicit CHandleTable(int64_t tag) : m_tag(tag) {}

    // The object's handle, the same one each time it is asked for; -1 for no object or once the numbers run out.
    int64_t HandleOf(T* object) {
        if (!object) return -1;
        auto it = m_handleOf.find(object);
        if (it != m_handleOf.end()) return it->second;
        if (m_objects.size() > (size_t)kNumberMask) return -1;
        const int64_t handle = m_tag | (int64_t)m_objects.size();
        m_objects.push_back(object);
        m_handleOf[object] = handle;
        return handle;
    }
    // The live object a value names, or null (another kind, a number never given, a released object).
    T* Find(int64_t value) const {
        if ((value & ~kNumberMask) != m_tag) return nullptr;
        const size_t n = (size_t)(value & kNumberMask);
        return n < m_objects.size() ? m_objects[n] : nullptr;
    }
    // The object is gone: its number stays empty.
    void Release(const T* object) {
        auto it = m_handleOf.find(object);
        if (it == m_handleOf.end()) return;
        m_objects[(size_t)(it->second & kNumberMask)] = nullptr;
        m_handleOf.erase(it);
    }
    void Clear() {
        m_objects.clear();
        m_handleOf.clear();
    }

  private:
    int64_t m_tag;
    std::vector<T*> m_objects; // number n names the object handle (tag | n) was given for
    std::unordered_map<const T*, int64_t> m_handleOf;
};
