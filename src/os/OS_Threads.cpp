// POSIX clock, sleeps, threads and thread-local slots.
#include "os/OS_Threads.h"
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sys/resource.h>

// Wraps the POSIX calls for time, threads and per-thread values. The clock reading and both sleeps
// use CLOCK_MONOTONIC, so a deadline computed from the reading can be passed straight to the
// sleep. A thread's heap handle is made at creation and freed by the join, after which it must not
// be used.
struct PlatformThread {
    pthread_t id;
};

int64_t Platform_MonotonicMicroseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

void Platform_SleepMicroseconds(int64_t micros) {
    if (micros <= 0) return;
    // An absolute deadline keeps the total right when a signal interrupts the sleep.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The sum can pass a whole second, which the next lines carry, since clock_nanosleep refuses a
    // tv_nsec of 1000000000 or more. With micros 2500000 and tv_nsec 700000000, ns is 1200000000:
    // tv_sec grows by 3 and tv_nsec becomes 200000000.
    int64_t ns = deadline.tv_nsec + (micros % 1000000) * 1000;
    deadline.tv_sec += (time_t)(micros / 1000000 + ns / 1000000000);
    deadline.tv_nsec = (long)(ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void Platform_SleepUntilMicroseconds(int64_t deadline) {
    if (deadline <= 0) return;
    timespec at;
    at.tv_sec = (time_t)(deadline / 1000000);
    at.tv_nsec = (long)(deadline % 1000000) * 1000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

int Platform_ThreadCreate(TPlatformThreadEntry entry, void* arg, PlatformThread** out) {
    return Platform_ThreadCreateWithStack(entry, arg, 0, out);
}

int Platform_ThreadCreateWithStack(TPlatformThreadEntry entry, void* arg, size_t stackBytes, PlatformThread** out) {
    *out = nullptr;
    auto* t = new (std::nothrow) PlatformThread();
    if (!t) return ENOMEM;
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err == 0 && stackBytes > 0) err = pthread_attr_setstacksize(&attr, stackBytes);
    // The new thread may run before *out is set, so entry cannot count on finding its handle
    // there.
    if (err == 0) err = pthread_create(&t->id, &attr, entry, arg);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        delete t;
        return err;
    }
    *out = t;
    return 0;
}

void Platform_ThreadJoin(PlatformThread* thread) {
    if (!thread) return;
    pthread_join(thread->id, nullptr);
    delete thread;
}

bool Platform_ThreadIsCurrent(const PlatformThread* thread) {
    return thread && pthread_equal(thread->id, pthread_self());
}

// The niceness Linux keeps is each thread's own (the process's calls set the calling thread's).
void Platform_ThreadLowerPriority(int steps) {
    // getpriority can return -1 as a real niceness, so only errno, cleared first, tells a failure.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, 0);
    if (errno == 0) (void)setpriority(PRIO_PROCESS, 0, std::min(19, now + steps));
}

int32_t Platform_TlsAlloc() {
    pthread_key_t key;
    // With no destructor given, whatever a thread leaves in its slot is not freed when it ends.
    if (pthread_key_create(&key, nullptr) != 0) return -1;
    return (int32_t)key;
}

bool Platform_TlsSet(int32_t slot, void* value) {
    if (slot < 0) return false;
    return pthread_setspecific((pthread_key_t)slot, value) == 0;
}

void* Platform_TlsGet(int32_t slot) {
    if (slot < 0) return nullptr;
    return pthread_getspecific((pthread_key_t)slot);
}

bool Platform_AtFork(void (*prepare)(), void (*parent)(), void (*child)()) {
    return pthread_atfork(prepare, parent, child) == 0;
}
