// The rasteriser's helper threads: a few threads kept waiting for work, onto which a large draw spreads
// independent parts (groups of vertices to set up, bands of target rows to fill). The caller always takes part,
// so the work is done even where no thread can be started.
#include "os/Render_Internal.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <immintrin.h>
#include <unistd.h>

namespace rdev {

namespace {

// Which of the pool's threads this is: 0 for any thread outside it (the drawing thread), 1 up for the helpers.
thread_local int t_index = 0;

// A short pause in a spin; a yield of the processor once the spin has gone on for a while.
inline void Relax(int& spins) {
    if (++spins < 2000) _mm_pause();
    else std::this_thread::yield();
}

class Workers {
public:
    Workers() : m_pid(getpid()) {
        unsigned hw = std::thread::hardware_concurrency();
        // A few helpers: the draws served are bound by memory as much as by arithmetic.
        int helpers = std::clamp((int)hw - 1, 0, 3);
        for (int i = 0; i < helpers; i++) {
            try {
                int index = i + 1;
                m_threads.emplace_back([this, index] {
                    t_index = index;
                    Loop();
                });
            } catch (...) {
                break; // fewer helpers (or none): the caller does the rest
            }
        }
    }
    ~Workers() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    int Count() const { return getpid() == m_pid ? (int)m_threads.size() + 1 : 1; }

    void Run(int n, const std::function<void(int)>& f) {
        if (n <= 0) return;
        if (n == 1 || m_threads.empty() || getpid() != m_pid) { // after a fork the helpers are gone
            for (int k = 0; k < n; k++) f(k);
            return;
        }
        uint64_t gen;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            gen = ++m_generation;
            m_published.store(gen);
            m_job = &f;
            m_count = n;
            m_done.store(0);
            m_next.store(gen << 32);
        }
        m_wake.notify_all();
        Work(f, n, gen);
        // Wait for the parts other threads took; every part is taken by now.
        int spins = 0;
        while (m_done.load(std::memory_order_acquire) < n) Relax(spins);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = nullptr;
    }

private:
    // Takes parts of the job of generation gen until none is left. A part is claimed together with its
    // generation, so a thread late for one job never takes a part of the next.
    void Work(const std::function<void(int)>& f, int n, uint64_t gen) {
        for (;;) {
            uint64_t cur = m_next.load();
            if ((cur >> 32) != gen || (int)(cur & 0xFFFFFFFFu) >= n) return;
            if (!m_next.compare_exchange_weak(cur, cur + 1)) continue;
            f((int)(cur & 0xFFFFFFFFu));
            m_done.fetch_add(1, std::memory_order_release);
        }
    }
    void Loop() {
        uint64_t seen = 0;
        for (;;) {
            // A short spin first (pausing, without calls into the system): the parts of one draw and the next
            // draw follow each other closely. Then the thread sleeps until a job is published.
            auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(1000);
            for (int k = 0; m_published.load(std::memory_order_relaxed) == seen && !m_stop.load(std::memory_order_relaxed); k++) {
                _mm_pause();
                if ((k & 63) == 63 && std::chrono::steady_clock::now() >= until) break;
            }
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop.load() || m_generation != seen; });
            if (m_stop.load()) return;
            seen = m_generation;
            if (!m_job) continue;
            const std::function<void(int)>* job = m_job;
            int n = m_count;
            lock.unlock();
            Work(*job, n, seen);
        }
    }

    pid_t m_pid;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // The job on offer (under the mutex), its generation, and the next part with the generation in its high half.
    const std::function<void(int)>* m_job = nullptr;
    int m_count = 0;
    uint64_t m_generation = 0;
    std::atomic<uint64_t> m_published{0}, m_next{0};
    std::atomic<int> m_done{0};
    std::atomic<bool> m_stop{false};
};

Workers& Pool() {
    static Workers workers;
    return workers;
}

} // namespace

int WorkerCount() { return Pool().Count(); }

int WorkerIndex() { return t_index; }

void ParallelFor(int n, const std::function<void(int)>& f) { Pool().Run(n, f); }

} // namespace rdev
