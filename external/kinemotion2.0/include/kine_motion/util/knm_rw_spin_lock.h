// The reader/writer spin lock of the broadphase containers: one 32-bit word. Bits 0-29 count
// the readers inside, bit 31 is set by a writer that waits or holds, 0xC0000000 means a writer
// holds it. A waiting writer blocks new readers, so a stream of readers cannot starve it.
// Waiters spin with the pause hint and never sleep. Every instance ranks as
// LockRank::kKnmBroadphase unless its user passes another rank.
#pragma once

#include "core/threads/lock_rank.h"
#include "core/threads/spin_lock.h"
#include "core/threads/thread_annotations.h"

#include <atomic>
#include <cstdint>

struct WYRM_CAPABILITY("rw spin lock") RwSpinLock {
    uint32_t m_word = 0;

    void ReadLock(LockRank rank = LockRank::kKnmBroadphase)
        WYRM_ACQUIRE_SHARED() WYRM_NO_THREAD_SAFETY_ANALYSIS {
        LockRank_Acquire(this, rank, nullptr, false);
        while (!TryShared()) CpuPause();
    }
    bool TryReadLock(LockRank rank = LockRank::kKnmBroadphase)
        WYRM_TRY_ACQUIRE_SHARED(true) WYRM_NO_THREAD_SAFETY_ANALYSIS {
        if (!TryShared()) return false;
        LockRank_TryAcquired(this, rank, nullptr, false);
        return true;
    }
    void ReadUnlock() WYRM_RELEASE_SHARED() WYRM_NO_THREAD_SAFETY_ANALYSIS {
        LockRank_Release(this, nullptr);
        Word().fetch_sub(1, std::memory_order_release);
    }
    void WriteLock(LockRank rank = LockRank::kKnmBroadphase) WYRM_ACQUIRE() WYRM_NO_THREAD_SAFETY_ANALYSIS {
        LockRank_Acquire(this, rank, nullptr, false);
        for (;;) {
            uint32_t v = Word().load(std::memory_order_relaxed);
            // Announce the writer (bit 31), then take the lock once no reader is inside.
            if ((v & 0x80000000u) != 0 ||
                Word().compare_exchange_strong(v, v | 0x80000000u, std::memory_order_relaxed)) {
                uint32_t expected = 0x80000000u;
                if (Word().compare_exchange_strong(expected, 0xC0000000u, std::memory_order_acquire)) return;
            }
            CpuPause();
        }
    }
    void WriteUnlock() WYRM_RELEASE() WYRM_NO_THREAD_SAFETY_ANALYSIS {
        LockRank_Release(this, nullptr);
        uint32_t expected = 0xC0000000u;
        Word().compare_exchange_strong(expected, 0, std::memory_order_release);
    }

private:
    std::atomic_ref<uint32_t> Word() { return std::atomic_ref<uint32_t>(m_word); }
    bool TryShared() {
        // A set bit 31 or 30 makes the exchange fail: readers wait while a writer waits or holds.
        uint32_t r = Word().load(std::memory_order_relaxed) & 0x3FFFFFFFu;
        return Word().compare_exchange_strong(r, r + 1, std::memory_order_acquire);
    }
};

/// Holds a possibly null lock for reading for a scope.
struct WYRM_SCOPED_CAPABILITY RwSpinLockReadScope {
    RwSpinLock* m_lock;
    explicit RwSpinLockReadScope(RwSpinLock* lock) WYRM_ACQUIRE_SHARED(lock) WYRM_NO_THREAD_SAFETY_ANALYSIS
        : m_lock(lock) {
        if (m_lock != nullptr) m_lock->ReadLock();
    }
    ~RwSpinLockReadScope() WYRM_RELEASE() WYRM_NO_THREAD_SAFETY_ANALYSIS {
        if (m_lock != nullptr) m_lock->ReadUnlock();
    }
    RwSpinLockReadScope(const RwSpinLockReadScope&) = delete;
    RwSpinLockReadScope& operator=(const RwSpinLockReadScope&) = delete;
};

/// Holds a possibly null lock for writing for a scope.
struct WYRM_SCOPED_CAPABILITY RwSpinLockWriteScope {
    RwSpinLock* m_lock;
    explicit RwSpinLockWriteScope(RwSpinLock* lock) WYRM_ACQUIRE(lock) WYRM_NO_THREAD_SAFETY_ANALYSIS
        : m_lock(lock) {
        if (m_lock != nullptr) m_lock->WriteLock();
    }
    ~RwSpinLockWriteScope() WYRM_RELEASE() WYRM_NO_THREAD_SAFETY_ANALYSIS {
        if (m_lock != nullptr) m_lock->WriteUnlock();
    }
    RwSpinLockWriteScope(const RwSpinLockWriteScope&) = delete;
    RwSpinLockWriteScope& operator=(const RwSpinLockWriteScope&) = delete;
};

/// Replaces the byte b by b XOR 1 atomically; returns the old value.
inline uint8_t Knm_AtomicFlipByte(uint8_t* byte) {
    std::atomic_ref<uint8_t> cell(*byte);
    uint8_t old = cell.load(std::memory_order_relaxed);
    while (!cell.compare_exchange_weak(old, static_cast<uint8_t>(old ^ 1))) {
    }
    return old;
}
/// An atomic read of the byte.
inline uint8_t Knm_AtomicReadByte(uint8_t* byte) {
    return std::atomic_ref<uint8_t>(*byte).load();
}
