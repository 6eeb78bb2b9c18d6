// The rasteriser's helper threads: threads kept waiting for work, onto which a large draw spreads independent
// parts (groups of vertices to set up, bands of target rows to fill), and other large jobs of the drawing thread
// (the particles' update and quads). The caller always takes part, so the work is done even where no thread can
// be started.
#include "os/OS_Threads.h"
#include "os/Render_Internal.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <immintrin.h>
#include <sched.h>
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
        // One helper per further processor the process may run on (not every processor of the machine: a
        // process held to a few of them would have more threads than processors, each waiting for the others),
        // up to seven: the jobs served are bound by memory as much as by arithmetic, and gain little beyond that.
        int hw = (int)std::thread::hardware_concurrency();
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) hw = CPU_COUNT(&set);
        int helpers = std::clamp((int)hw - 1, 0, 7);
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
        m_stop.store(true);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    int Count() const { return getpid() == m_pid && m_on.load(std::memory_order_relaxed) ? (int)m_threads.size() + 1 : 1; }
    void SetOn(bool on) { m_on.store(on); }

    void Run(int n, const std::function<void(int)>& f) {
        if (n <= 0) return;
        // After a fork the helpers are gone; a job started from within a job runs on its caller.
        if (n == 1 || m_threads.empty() || getpid() != m_pid || t_index != 0 || !m_on.load(std::memory_order_relaxed) ||
            m_running.exchange(true)) {
            for (int k = 0; k < n; k++) f(k);
            return;
        }
        // The job is published as a sequence lock: an odd sequence while its fields are written, then the even
        // 2 x generation. A helper takes the fields only when the sequence is the same even value before and
        // after reading them, so it never pairs the function of one job with the part count of another.
        const uint64_t gen = ++m_generation;
        m_sequence.store(2 * gen - 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        m_job.store(&f, std::memory_order_relaxed);
        m_count.store(n, std::memory_order_relaxed);
        m_done.store(0, std::memory_order_relaxed);
        m_next.store(Tag(gen) << 32, std::memory_order_relaxed);
        m_sequence.store(2 * gen);
        // Sleeping helpers are woken; spinning ones see the sequence change without any lock.
        if (m_sleepers.load() > 0) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
            }
            m_wake.notify_all();
        }
        Work(f, n, gen);
        // Wait for the parts other threads took; every part is taken by now.
        int spins = 0;
        while (m_done.load(std::memory_order_acquire) < n) Relax(spins);
        m_running.store(false);
    }

private:
    // The low 32 bits of a generation, kept beside the next part's index.
    static uint64_t Tag(uint64_t gen) { return gen & 0xFFFFFFFFu; }
    // Takes parts of the job of generation gen until none is left. A part is claimed together with its
    // generation, so a thread late for one job never takes a part of the next.
    void Work(const std::function<void(int)>& f, int n, uint64_t gen) {
        for (;;) {
            uint64_t cur = m_next.load();
            if ((cur >> 32) != Tag(gen) || (int)(cur & 0xFFFFFFFFu) >= n) return;
            if (!m_next.compare_exchange_weak(cur, cur + 1)) continue;
            f((int)(cur & 0xFFFFFFFFu));
            m_done.fetch_add(1, std::memory_order_release);
        }
    }
    // The job of the published sequence when it is newer than seen: false when there is none (or it changed
    // while being read).
    bool Take(uint64_t& seen, const std::function<void(int)>*& job, int& n) {
        const uint64_t before = m_sequence.load(std::memory_order_acquire);
        if ((before & 1) || before == seen) return false;
        job = m_job.load(std::memory_order_relaxed);
        n = m_count.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_sequence.load(std::memory_order_relaxed) != before) return false;
        seen = before;
        return true;
    }
    void Loop() {
        uint64_t seen = 0;
        const std::function<void(int)>* job = nullptr;
        int n = 0;
        // How long to spin before sleeping, in microseconds. The first few helpers always spin the longest
        // time, so that a job finds some threads awake. The others spin twice a recent wait for a job (the
        // longest of the last few, fading), within bounds: jobs that follow each other closely (the parts of one
        // large draw, the next draw) find them awake too, while after a wait longer than any spin (the drawing
        // thread working long on its own between jobs) they soon sleep. Many spinning threads slow the drawing
        // thread's own work down (a spinning processor may share its core with it).
        int64_t recent = 0, spin = kMaxSpin;
        while (!m_stop.load(std::memory_order_relaxed)) {
            // A spin first (pausing, without calls into the system), then the thread sleeps until a job is
            // published.
            bool got = false;
            const auto start = std::chrono::steady_clock::now(), until = start + std::chrono::microseconds(spin);
            for (int k = 0; !(got = Take(seen, job, n)) && !m_stop.load(std::memory_order_relaxed); k++) {
                _mm_pause();
                if ((k & 63) == 63 && std::chrono::steady_clock::now() >= until) break;
            }
            if (!got) {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_sleepers.fetch_add(1);
                m_wake.wait(lock, [&] { return m_stop.load() || (got = Take(seen, job, n)) || m_sequence.load() != seen; });
                m_sleepers.fetch_sub(1);
                if (!got) continue; // stopping, or a job being published: look again
            }
            const int64_t waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
            recent = waited > kMaxSpin ? 0 : std::max(waited, recent - recent / 8);
            spin = t_index <= kSteadySpinners ? kMaxSpin : std::clamp(2 * recent, kMinSpin, kMaxSpin);
            Work(*job, n, seen / 2);
        }
    }

    static constexpr int64_t kMinSpin = 50, kMaxSpin = 1000;
    static constexpr int kSteadySpinners = 3;
    pid_t m_pid;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex; // only for sleeping and waking
    std::condition_variable m_wake;
    uint64_t m_generation = 0; // the drawing thread's own count of jobs
    // The job on offer under its sequence, and the next part with the generation in its high half.
    std::atomic<const std::function<void(int)>*> m_job{nullptr};
    std::atomic<int> m_count{0};
    std::atomic<uint64_t> m_sequence{0}, m_next{0};
    std::atomic<int> m_done{0}, m_sleepers{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false}; // a job is under way
    std::atomic<bool> m_on{true};       // jobs may use the helpers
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

int Platform_WorkerCount() { return rdev::WorkerCount(); }

void Platform_ParallelFor(int n, const std::function<void(int)>& f) { rdev::ParallelFor(n, f); }

void Platform_SetHelpers(bool on) { rdev::Pool().SetOn(on); }
