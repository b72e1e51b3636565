// The rasteriser's own small thread pool: the layer stands below the engine, so it cannot use the
// engine's scheduler. One job set runs at a time; the calling thread works on it too.
#include "shim/d3d11/detail/raster_internal.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/work_profile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

namespace d3d11 {
namespace {

// The default stays at 8 (more gives little on the frames the game draws); WYRM_D3D_THREADS and
// tests may ask for up to 16.
constexpr UINT kDefaultThreads = 8;
constexpr UINT kMaxThreads = 16;

class Pool {
public:
    void Run(UINT jobs, UINT threads, const std::function<void(UINT)>& job) {
        std::lock_guard serial(runLock_);
        const UINT helpers = std::min(threads, jobs) - 1;
        {
            std::lock_guard guard(lock_);
            while (workers_.size() < helpers) {
                const UINT index = static_cast<UINT>(workers_.size());
                workers_.emplace_back([this, index] { Work(index); });
            }
            job_ = &job;
            jobs_ = jobs;
            next_.store(0, std::memory_order_relaxed);
            finished_ = 0;
            helpers_ = helpers;
            ++generation_;
        }
        wake_.notify_all();
        Drain();
        std::unique_lock guard(lock_);
        done_.wait(guard, [&] { return finished_ == helpers_; });
        job_ = nullptr;
    }

private:
    void Drain() {
        for (UINT i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < jobs_;) (*job_)(i);
    }

    void Work(UINT index) {
        uint64_t seen = 0;
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return generation_ != seen; });
            seen = generation_;
            if (index >= helpers_) continue;
            guard.unlock();
            // Counted before the run is told it is done, so the caller's scope includes it.
            const uint64_t cpu = detail::ThreadCpuNs();
            Drain();
            detail::AddHelperCpu(detail::ThreadCpuNs() - cpu);
            guard.lock();
            if (++finished_ == helpers_) done_.notify_all();
        }
    }

    std::mutex runLock_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
    const std::function<void(UINT)>* job_ = nullptr;
    UINT jobs_ = 0;
    std::atomic<UINT> next_{0};
    UINT finished_ = 0;
    UINT helpers_ = 0;
    uint64_t generation_ = 0;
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
    static const UINT threads = [] {
        if (const char* text = std::getenv("WYRM_D3D_THREADS")) {
            const long value = std::strtol(text, nullptr, 10);
            if (value >= 1) return static_cast<UINT>(std::min<long>(value, kMaxThreads));
        }
        const UINT cores = std::thread::hardware_concurrency();
        return std::clamp<UINT>(cores, 1, kDefaultThreads);
    }();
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

namespace detail {

void RunParallel(UINT jobs, UINT threads, const std::function<void(UINT)>& job) {
    if (jobs == 0) return;
    if (threads <= 1 || jobs == 1) {
        for (UINT i = 0; i < jobs; ++i) job(i);
        return;
    }
    GetPool().Run(jobs, threads, job);
}

} // namespace detail
} // namespace d3d11
