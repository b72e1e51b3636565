// Locks and semaphores under contention: the engine's critical section and spin lock against
// std::mutex, the light semaphore against a POSIX semaphore. (std::counting_semaphore is no peer:
// libstdc++'s loses a wake-up at 8 threads and hangs the run.) Every case also runs beside
// cores / 2 and cores background spinners (spinners.h), ours and the peer's alike.
#include "core/threads/critical_section.h"
#include "core/threads/semaphore.h"
#include "core/threads/spin_lock.h"

#include "bench/spinners.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <thread>

namespace {

// A short critical section: the work the engine's locks usually guard.
long g_shared = 0;
inline void Work() {
    benchmark::DoNotOptimize(++g_shared);
}

sysCriticalSection g_section;
sysSpinLock g_spin = 0;
std::mutex g_mutex;

void Lock_CriticalSection(benchmark::State& state) {
    if (state.thread_index() == 0) CriticalSection_InitRanked(&g_section, "bench", kCriticalSectionSpin, LockRank::kTest);
    for (auto _ : state) {
        CriticalSection_Enter(&g_section);
        Work();
        CriticalSection_Leave(&g_section);
    }
}

void Lock_SpinLock(benchmark::State& state) {
    for (auto _ : state) {
        SpinLock_Acquire(&g_spin, LockRank::kTest);
        Work();
        SpinLock_Release(&g_spin);
    }
}

// The spin lock as the engine defines it and nothing more: compare-and-swap 0 -> 1 with a pause
// between tries, no back-off and no yield, released by a store. Under contention every take
// moves the word's line between processors; std::mutex instead puts the loser to sleep and lets
// the holder take it again while the line stays in its cache.
std::atomic<uint32_t> g_floorSpin{0};

void Lock_SpinFloor(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t expected = 0;
        while (!g_floorSpin.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            expected = 0;
            CpuPause();
        }
        Work();
        g_floorSpin.store(0, std::memory_order_release);
    }
}

void Lock_StdMutex(benchmark::State& state) {
    for (auto _ : state) {
        std::lock_guard lock(g_mutex);
        Work();
    }
}

// Release then acquire on every thread: the banked-permit path the scheduler's wake-ups take.
sysLightSemaphore g_light;
sem_t g_posix;
const bool g_posixReady = sem_init(&g_posix, 0, 0) == 0;

void Semaphore_Light(benchmark::State& state) {
    if (state.thread_index() == 0) LightSemaphore_Init(&g_light);
    for (auto _ : state) {
        LightSemaphore_Release(&g_light);
        LightSemaphore_Acquire(&g_light);
    }
}

void Semaphore_Posix(benchmark::State& state) {
    if (!g_posixReady) {
        state.SkipWithError("sem_init failed");
        return;
    }
    for (auto _ : state) {
        sem_post(&g_posix);
        while (sem_wait(&g_posix) != 0) {
        }
    }
}

const int kAllCores = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));

// The spinners live from before the case's threads start until after they end.
std::unique_ptr<Spinners> g_spinners;
void StartSpinners(const benchmark::State& state) {
    g_spinners = std::make_unique<Spinners>(state.range(0));
}
void StopSpinners(const benchmark::State&) {
    g_spinners.reset();
}

// 2 and 8 threads are the counts the lock targets name; all cores shows the worst case.
void Contention(benchmark::internal::Benchmark* b) {
    SpinnerArgs(b);
    b->Threads(1)->Threads(2);
    if (kAllCores > 8) b->Threads(8);
    b->Threads(kAllCores)->UseRealTime()->Setup(StartSpinners)->Teardown(StopSpinners);
}

} // namespace

BENCHMARK(Lock_CriticalSection)->Name("Lock/ours:critical_section")->Apply(Contention);
BENCHMARK(Lock_SpinLock)->Name("Lock/ours:spin_lock")->Apply(Contention);
BENCHMARK(Lock_SpinFloor)->Name("Lock/floor:cas_pause_spin")->Apply(Contention);
BENCHMARK(Lock_StdMutex)->Name("Lock/peer:std_mutex")->Apply(Contention);
BENCHMARK(Semaphore_Light)->Name("Semaphore/ours:light_semaphore")->Apply(Contention);
BENCHMARK(Semaphore_Posix)->Name("Semaphore/peer:posix_sem_t")->Apply(Contention);
