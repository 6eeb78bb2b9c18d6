/*
 * Wraps a heap-allocated recursive mutex that exists between Create and Destroy; without it Lock
 * returns false and Unlock does nothing.
 */
#include "Platform/Platform_Mutex.h"
#include "Platform/MemoryManager.h"
#include <new>

void Mutex::Create(const char*) {
    if (m_lock) return;
    m_lock = new (std::nothrow) std::recursive_mutex();
    if (!m_lock) MemoryManager::OutOfMemory(sizeof(std::recursive_mutex));
}

bool Mutex::Lock() {
    if (!m_lock) return false;
    m_lock->lock();
    return true;
}

void Mutex::Unlock() {
    if (m_lock) m_lock->unlock();
}

void Mutex::Destroy() {
    delete m_lock;
    m_lock = nullptr;
}
