// Background load made by a benchmark itself: K threads that spin on arithmetic of their own
// (no shared lines, no system calls) for as long as the object lives. Our row and the peer's
// row of a case get the same K, so the ratio compares how each degrades on a busy machine.
//
//   BENCHMARK(X)->Apply(SpinnerArgs);             // "/spinners:0", ":cores/2", ":cores"
//   void X(benchmark::State& state) { Spinners load(state.range(0)); for (auto _ : state) ... }
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <sched.h>
#include <thread>
#include <vector>

inline int SpinnerCores() {
    cpu_set_t set;
    const int count = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 2;
    return count < 2 ? 2 : count;
}

class Spinners {
public:
    explicit Spinners(int64_t count) {
        for (int64_t i = 0; i < count; ++i)
            threads_.emplace_back([this, i] {
                uint64_t x = 0x9E3779B97F4A7C15ull + uint64_t(i);
                while (!stop_.load(std::memory_order_relaxed))
                    for (int k = 0; k < 4096; ++k) x = x * 6364136223846793005ull + 1442695040888963407ull;
                benchmark::DoNotOptimize(x);
            });
    }
    ~Spinners() {
        stop_.store(true, std::memory_order_relaxed);
        for (std::thread& thread : threads_) thread.join();
    }
    Spinners(const Spinners&) = delete;
    Spinners& operator=(const Spinners&) = delete;

private:
    alignas(64) std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

/// Cases without load, with cores / 2 spinners and with one per core.
inline void SpinnerArgs(benchmark::internal::Benchmark* b) {
    const int cores = SpinnerCores();
    b->ArgName("spinners")->Arg(0)->Arg(cores / 2)->Arg(cores);
}
