// Spin locks (plain 32-bit words: 0 free, 1 held), the bounded back-off every waiting loop of
// the engine uses, and the atomic helpers. Spin locks are for short sections: a waiter pauses
// between tries, and gives its processor away once the wait has outlasted a short section.
#pragma once

#include <atomic>
#include <cstdint>
#include <sched.h>

#include "core/threads/lock_rank.h"
#include "core/threads/thread_annotations.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
inline void CpuPause() {
    _mm_pause();
}
#else
inline void CpuPause() {
    sched_yield();
}
#endif

/// One step of a wait for another thread: pauses that double up to 64 a step, and once about
/// a thousand pauses (tens of microseconds) have gone by, a yield of the processor per step.
/// A wait that long means the thread we wait for is probably off its processor (a busy
/// machine): spinning on would only take the processor it needs.
struct Backoff {
    uint32_t pauses = 1;
    uint32_t spent = 0;
    static constexpr uint32_t kMaxPauses = 64;
    static constexpr uint32_t kSpinBudget = 1024;

    void Step() {
        if (spent >= kSpinBudget) {
            sched_yield();
            return;
        }
        for (uint32_t i = 0; i < pauses; ++i) CpuPause();
        spent += pauses;
        if (pauses < kMaxPauses) pauses *= 2;
    }
    /// Back to short pauses after progress.
    void Reset() {
        pauses = 1;
        spent = 0;
    }
};

typedef uint32_t sysSpinLock WYRM_CAPABILITY("spin lock");

/// `rank` is the lock's row in the lock table (lock_rank.h).
inline void SpinLock_Acquire(sysSpinLock* word, LockRank rank) WYRM_ACQUIRE(*word) WYRM_NO_THREAD_SAFETY_ANALYSIS {
    LockRank_Acquire(word, rank, nullptr, false);
    std::atomic_ref<uint32_t> lock(*word);
    Backoff backoff;
    for (;;) {
        uint32_t expected = 0;
        if (lock.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
        // Retry once the word reads free: a failing compare-and-swap takes the line from the
        // holder, a read only shares it.
        do backoff.Step();
        while (lock.load(std::memory_order_relaxed) != 0);
    }
}

/// Only the thread that holds the lock releases it. A word is only ever 0 or 1, so a release
/// store of 0 has the compare-and-swap's effect without its locked bus cycle.
inline void SpinLock_Release(sysSpinLock* word) WYRM_RELEASE(*word) WYRM_NO_THREAD_SAFETY_ANALYSIS {
    LockRank_Release(word, nullptr);
    std::atomic_ref<uint32_t>(*word).store(0, std::memory_order_release);
}

/// Holds a possibly null spin lock for a scope.
struct WYRM_SCOPED_CAPABILITY ScopedSpinLock {
    sysSpinLock* word;
    LockRank rank;

    ScopedSpinLock(sysSpinLock* w, LockRank r) WYRM_ACQUIRE(*w) WYRM_NO_THREAD_SAFETY_ANALYSIS : word(w), rank(r) {
        if (word != nullptr) SpinLock_Acquire(word, rank);
    }
    ~ScopedSpinLock() WYRM_RELEASE() WYRM_NO_THREAD_SAFETY_ANALYSIS {
        if (word != nullptr) SpinLock_Release(word);
    }
    ScopedSpinLock(const ScopedSpinLock&) = delete;
    ScopedSpinLock& operator=(const ScopedSpinLock&) = delete;
};

inline void ScopedSpinLock_Acquire(ScopedSpinLock* guard) WYRM_NO_THREAD_SAFETY_ANALYSIS {
    if (guard->word != nullptr) SpinLock_Acquire(guard->word, guard->rank);
}
inline void ScopedSpinLock_Release(ScopedSpinLock* guard) WYRM_NO_THREAD_SAFETY_ANALYSIS {
    if (guard->word != nullptr) SpinLock_Release(guard->word);
}

/// Returns the value the word had; it became `desired` when that equals `expected`.
inline uint32_t Atomic_CompareExchange32(uint32_t* word, uint32_t expected, uint32_t desired) {
    std::atomic_ref<uint32_t>(*word).compare_exchange_strong(expected, desired);
    return expected;
}
inline uint32_t Atomic_Exchange32(uint32_t* word, uint32_t value) {
    return std::atomic_ref<uint32_t>(*word).exchange(value);
}
inline uint32_t Atomic_Load32(uint32_t* word) {
    return std::atomic_ref<uint32_t>(*word).load();
}
inline void* Atomic_LoadPointer(void** cell) {
    return std::atomic_ref<void*>(*cell).load();
}
inline void* Atomic_ExchangePointer(void** cell, void* value) {
    return std::atomic_ref<void*>(*cell).exchange(value);
}
inline bool Atomic_IsZero32(uint32_t* word) {
    return Atomic_Load32(word) == 0;
}
/// Sets the 32-bit flag that follows the object's first 32-bit field to 1; returns the old value.
inline uint32_t Atomic_SetFlag(void* object) {
    return Atomic_Exchange32(static_cast<uint32_t*>(object) + 1, 1);
}
/// Adds n and returns the value before.
inline int32_t Atomic_FetchAdd32(int32_t* counter, int32_t n) {
    return std::atomic_ref<int32_t>(*counter).fetch_add(n);
}
