// A named lock. The lock is re-entrant: the thread that holds it may take it again (the memory manager's
// reallocation allocates and frees while it holds the lock). The name only documents the lock's purpose.
#pragma once
#include <mutex>

class Mutex {
  public:
    Mutex() = default;
    explicit Mutex(const char* name) { Create(name); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Create(const char* name);
    // Takes the lock and returns true; false when the lock was never created.
    bool Lock();
    void Unlock();
    // Releases the lock's storage; the object can be created again afterwards.
    void Destroy();
    bool IsCreated() const { return m_lock != nullptr; }

  private:
    std::recursive_mutex* m_lock = nullptr;
};

// Holds a Mutex for the lifetime of a scope.
class MutexScope {
  public:
    explicit MutexScope(Mutex& m) : m_mutex(m) { m_locked = m_mutex.Lock(); }
    ~MutexScope() {
        if (m_locked) m_mutex.Unlock();
    }
    MutexScope(const MutexScope&) = delete;
    MutexScope& operator=(const MutexScope&) = delete;

  private:
    Mutex& m_mutex;
    bool m_locked;
};
