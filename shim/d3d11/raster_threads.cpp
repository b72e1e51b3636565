// The rasteriser's own small thread pool: the layer stands below the engine, so it cannot use the
// engine's scheduler. One job set runs at a time; the calling thread works on it too.
#include "shim/d3d11/detail/raster_internal.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/work_profile.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace d3d11 {
namespace {

// The default stays at 8 (more gives little on the frames the game draws); WYRM_D3D_THREADS and
// tests may ask for up to 16.
constexpr UINT kDefaultThreads = 8;
constexpr UINT kMaxThreads = 16;
// How long a thread spins before it sleeps, by the clock: a pause takes from ten to over a hundred
// cycles, depending on the processor. Kept short: a millisecond wakes helpers sooner on a loaded
// machine, but the spin then takes cores other processes are waiting for (a test run at one job a
// core, two-core builders).
constexpr std::chrono::microseconds kSpin{50};

// Pauses until `done()` or the spin time is up.
template <class Done> void SpinUntil(const Done& done) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return;
            _mm_pause();
        }
        if (std::chrono::steady_clock::now() >= until) return;
    }
}

// The caller waits only for the jobs that were taken, not for every helper to check in: a helper
// that a busy machine wakes late finds the jobs gone (each claim and the job count name their run,
// so it cannot take one of a later run by mistake), and nobody waits for it.
class Pool {
public:
    void Run(UINT jobs, UINT threads, const std::function<void(UINT)>& job) {
        std::lock_guard serial(runLock_);
        FinishCurrent();
        Finish(Start(jobs, threads, &job));
    }

    // Starts the jobs on the helpers and returns: the caller takes part only once it calls
    // Finish. The job is kept until then. A later run on any thread finishes this one first.
    uint64_t Launch(UINT jobs, UINT threads, std::function<void(UINT)> job) {
        std::lock_guard serial(runLock_);
        FinishCurrent();
        launched_ = std::move(job);
        return Start(jobs, threads, &launched_);
    }

    // Takes part in run `generation` until its jobs are done (at once if they are).
    void Finish(uint64_t generation) {
        if (finished_.load(std::memory_order_acquire) >= generation) return;
        Drain(generation, false);
        // The jobs still out are a few on other threads: sleeping here would make this thread
        // wait for a core again once they finish.
        const auto done = [&] { return finished_.load(std::memory_order_acquire) >= generation; };
        if (spin_.load(std::memory_order_relaxed)) SpinUntil(done);
        std::unique_lock guard(lock_);
        done_.wait(guard, done);
    }

    UINT ThreadIds(int* tids, UINT capacity) const {
        UINT count = 0;
        if (const int caller = callerTid_.load(std::memory_order_relaxed); caller != 0 && count < capacity)
            tids[count++] = caller;
        for (const std::atomic<int>& helper : helperTids_)
            if (const int tid = helper.load(std::memory_order_relaxed); tid != 0 && count < capacity)
                tids[count++] = tid;
        return count;
    }

private:
    // Under runLock_: the last run started, finished before the next one starts.
    void FinishCurrent() { Finish(generation_.load(std::memory_order_relaxed)); }

    // Under runLock_, the previous run finished.
    uint64_t Start(UINT jobs, UINT threads, const std::function<void(UINT)>* job) {
        thread_local const int t_tid = static_cast<int>(gettid());
        callerTid_.store(t_tid, std::memory_order_relaxed);
        const UINT helpers = std::min(threads, jobs) - 1;
        static const UINT cores = detail::UsableCores();
        const bool spin = detail::SpinBeforeSleep(helpers + 1, cores);
        uint64_t generation;
        {
            std::lock_guard guard(lock_);
            while (workers_.size() < helpers) {
                const UINT index = static_cast<UINT>(workers_.size());
                workers_.emplace_back([this, index] { Work(index); });
            }
            job_ = job;
            completed_.store(0, std::memory_order_relaxed);
            helpers_ = helpers;
            spin_.store(spin, std::memory_order_relaxed);
            generation = generation_.load(std::memory_order_relaxed) + 1;
            limit_.store(generation << 32 | jobs, std::memory_order_relaxed);
            next_.store(generation << 32, std::memory_order_release);
            generation_.store(generation, std::memory_order_release);
        }
        wake_.notify_all();
        return generation;
    }

    // Takes and runs jobs of run `generation` until none is left. A helper's CPU time is counted
    // job by job, before the job counts as done, so the caller's work scope includes it.
    void Drain(uint64_t generation, bool helper) {
        uint64_t claim = next_.load(std::memory_order_acquire);
        for (;;) {
            // The count must be this run's: a late helper holding the last claim of a finished run
            // could otherwise read a later run's larger count and take one of its jobs twice.
            const uint64_t limit = limit_.load(std::memory_order_acquire);
            const UINT jobs = static_cast<UINT>(limit);
            if ((claim >> 32) != generation || (limit >> 32) != generation ||
                static_cast<UINT>(claim) >= jobs)
                return;
            if (!next_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel)) continue;
            const uint64_t cpu = helper ? detail::ThreadCpuNs() : 0;
            (*job_)(static_cast<UINT>(claim));
            if (helper) detail::AddHelperCpu(detail::ThreadCpuNs() - cpu);
            if (completed_.fetch_add(1, std::memory_order_acq_rel) + 1 == jobs) {
                std::lock_guard guard(lock_);
                finished_.store(generation, std::memory_order_release);
                done_.notify_all();
            }
            claim = next_.load(std::memory_order_acquire);
        }
    }

    void Work(UINT index) {
        helperTids_[index].store(static_cast<int>(gettid()), std::memory_order_relaxed);
        uint64_t seen = 0;
        for (;;) {
            // A spin before sleeping: a frame's draws and dispatches come tens to hundreds of
            // microseconds apart, and a thread woken from sleep on a busy machine comes late to
            // the next one (about 0.1-0.2 ms on a loaded machine, against 0.01 ms spinning).
            if (spin_.load(std::memory_order_relaxed))
                SpinUntil([&] { return generation_.load(std::memory_order_acquire) != seen; });
            bool takesPart;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [&] { return generation_.load(std::memory_order_relaxed) != seen; });
                seen = generation_.load(std::memory_order_relaxed);
                takesPart = index < helpers_;
            }
            if (takesPart) Drain(seen, true);
        }
    }

    std::mutex runLock_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
    const std::function<void(UINT)>* job_ = nullptr;
    std::function<void(UINT)> launched_; // the job of the last Launch
    std::atomic<uint64_t> limit_{0};     // the run's generation above, its job count below
    std::atomic<uint64_t> next_{0};      // the run's generation above, its next job below
    std::atomic<UINT> completed_{0};
    UINT helpers_ = 0;
    std::atomic<bool> spin_{false}; // the last run's: whether its helpers spin before they sleep
    std::atomic<uint64_t> generation_{0};
    std::atomic<uint64_t> finished_{0}; // the last run whose jobs are all done
    // Kernel thread ids, for reading the threads' scheduler figures.
    std::atomic<int> callerTid_{0};
    std::atomic<int> helperTids_[kMaxThreads] = {};
};

// Never destroyed: a draw on another thread (the render thread of an engine that is still
// shutting down) may be inside it while the process's statics go.
Pool& GetPool() {
    alignas(Pool) static unsigned char storage[sizeof(Pool)];
    static Pool* pool = new (storage) Pool;
    return *pool;
}

std::atomic<UINT> g_threadOverride{0};

UINT DefaultThreads() {
    static const UINT threads =
        detail::ChooseRasterThreads(std::getenv("WYRM_D3D_THREADS"), detail::UsableCores());
    return threads;
}

} // namespace

UINT RasterThreadCount(const ID3D11Device* device) {
    if (device != nullptr &&
        (const_cast<ID3D11Device*>(device)->GetCreationFlags() & D3D11_CREATE_DEVICE_SINGLETHREADED) != 0)
        return 1;
    const UINT forced = g_threadOverride.load(std::memory_order_relaxed);
    return forced != 0 ? std::min(forced, kMaxThreads) : DefaultThreads();
}

void SetRasterThreads(UINT threads) {
    g_threadOverride.store(threads, std::memory_order_relaxed);
}

UINT RasterThreadIds(int* tids, UINT capacity) {
    return GetPool().ThreadIds(tids, capacity);
}

namespace detail {

UINT UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<UINT>(count);
    }
    return std::thread::hardware_concurrency();
}

UINT ChooseRasterThreads(const char* setting, UINT usableCores) {
    if (setting != nullptr) {
        const long value = std::strtol(setting, nullptr, 10);
        if (value >= 1) return static_cast<UINT>(std::min<long>(value, kMaxThreads));
    }
    return std::clamp<UINT>(usableCores, 1, kDefaultThreads);
}

bool SpinBeforeSleep(UINT runThreads, UINT usableCores) {
    return usableCores > 2 && runThreads < usableCores;
}

void RunParallel(UINT jobs, UINT threads, const std::function<void(UINT)>& job) {
    if (jobs == 0) return;
    if (threads <= 1 || jobs == 1) {
        for (UINT i = 0; i < jobs; ++i) job(i);
        return;
    }
    GetPool().Run(jobs, threads, job);
}

uint64_t LaunchParallel(UINT jobs, UINT threads, std::function<void(UINT)> job) {
    return GetPool().Launch(jobs, threads, std::move(job));
}

void FinishParallel(uint64_t run) {
    if (run != 0) GetPool().Finish(run);
}

void RunRowBands(UINT rows, UINT bands, UINT threads, const std::function<void(UINT first, UINT end)>& band) {
    bands = std::min(bands, rows);
    RunParallel(bands, threads, [&](UINT i) {
        band(static_cast<UINT>(uint64_t{rows} * i / bands),
             static_cast<UINT>(uint64_t{rows} * (i + 1) / bands));
    });
}

} // namespace detail
} // namespace d3d11
