// Package loading: a 256 MiB package of 1 KiB-1 MiB chunks with a trivial handler, streamed
// through the loader's ring (synchronously and a slice per update), beside a plain read() of the
// same file into one buffer and 512 KiB preads. Every iteration of every case starts from a
// cold page cache of the package's pages: warm repetitions time memory copies, not loading.
#include "core/memory/heap_stack.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/text/hash_id_tree.h"
#include "filesystem/mount.h"
#include "framework/server/svr_globals.h"
#include "resources/external_file_loader.h"
#include "resources/name_registry.h"
#include "resources/wad_server.h"
#include "testsupport/hash_id_nodes.h"
#include "tools/wad_writer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr uint16_t kBenchChunk = 40; // a type with no handler of its own
constexpr uint64_t kPackageBytes = 256ull << 20;

std::atomic<uint64_t> g_touched{0};

bool TrivialHandler(WadChunkHeader* header, void* payload) {
    g_touched.fetch_add(header->length + static_cast<const uint8_t*>(payload)[0], std::memory_order_relaxed);
    return true;
}

struct Package {
    std::string root;
    std::string path;
    uint64_t size = 0;
};

// Each run writes 256 MiB under /tmp: left behind, runs fill the disk.
struct RemovedAtExit {
    std::string root;
    ~RemovedAtExit() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// Memory, the file system over a temporary root, the loader, and the package written once.
const Package& Setup() {
    static Package package = [] {
        MemConfig* config = Mem_GetConfig();
        config->root = 160;
        config->surfaces = 4;
        config->streaming = 8;
        config->texture = 16;
        config->frame = 8;
        Mem_Startup();
        testsupport::StartHashIdNodePool();
        Package made;
        char pattern[] = "/tmp/wyrm-bench-packages-XXXXXX";
        made.root = mkdtemp(pattern);
        static RemovedAtExit removal{made.root};
        std::filesystem::create_directories(made.root + "/exec/wad/PC_LE");
        made.path = made.root + "/exec/wad/PC_LE/R_Bench.wad";
        {
            ScopedHeap outside(nullptr);
            tools::WadWriter writer;
            std::mt19937 random(11);
            tools::ByteVector payload(1u << 20);
            for (uint8_t& b : payload) b = static_cast<uint8_t>(random());
            while (writer.Bytes().size() < kPackageBytes) {
                const size_t size = 1024 + random() % ((1u << 20) - 1024);
                writer.Chunk(kBenchChunk, "B",
                             tools::ByteVector(payload.begin(), payload.begin() + static_cast<long>(size)));
            }
            writer.Save(made.path);
            made.size = writer.Bytes().size();
        }
        // Written back now, so that the pages are clean and each drop below really drops them.
        const int fd = open(made.path.c_str(), O_RDONLY);
        if (fd < 0 || fdatasync(fd) != 0) std::abort();
        close(fd);
        setenv("PUB_PATH", made.root.c_str(), 1);
        sysStartFileSystem();
        NameRegistry_CreatePermanent();
        static wadServer wads;
        wads.Register();
        if (!ExternalFileLoader_Init()) std::abort(); // no loader, nothing to measure
        WadChunk_SetHandler(kBenchChunk, &TrivialHandler);
        return made;
    }();
    return package;
}

// Drops the package's pages from the page cache, outside the clock.
void DropPages(benchmark::State& state, const Package& package) {
    state.PauseTiming();
    const int fd = open(package.path.c_str(), O_RDONLY);
    if (fd < 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) state.SkipWithError("cannot drop the pages");
    if (fd >= 0) close(fd);
    state.ResumeTiming();
}

void LoadSync(benchmark::State& state) {
    const Package& package = Setup();
    for (auto _ : state) {
        DropPages(state, package);
        if (!ExternalFileLoader_Load("R_Bench", kWadLoadSync)) state.SkipWithError("the load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(package.size));
}

void LoadAsync(benchmark::State& state) {
    const Package& package = Setup();
    int64_t updates = 0;
    for (auto _ : state) {
        DropPages(state, package);
        if (!ExternalFileLoader_Load("R_Bench", kWadLoadAsync)) state.SkipWithError("the open failed");
        while (ExternalFileLoader_Update()) ++updates;
        if (ExternalFileLoader_LastLoadFailed()) state.SkipWithError("the load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(package.size));
    state.counters["updates"] = benchmark::Counter(double(updates), benchmark::Counter::kAvgIterations);
    state.counters["reads_in_flight"] = ExternalFileLoader_PeakReadsInFlight();
}

void ReadWhole(benchmark::State& state) {
    const Package& package = Setup();
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t*>(std::malloc(package.size)),
                                                          &std::free);
    std::memset(buffer.get(), 0, package.size); // mapped before the clock runs, as ours is
    for (auto _ : state) {
        DropPages(state, package);
        const int fd = open(package.path.c_str(), O_RDONLY);
        uint64_t done = 0;
        while (done < package.size) {
            const ssize_t n = read(fd, buffer.get() + done, package.size - done);
            if (n <= 0) break;
            done += static_cast<uint64_t>(n);
        }
        close(fd);
        benchmark::DoNotOptimize(buffer.get()[done - 1]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(package.size));
}

// 512 KiB preads into a buffer of `bufferBytes`, block after block around it: one block stays
// in the processor's caches; the loader's 16 MiB ring does not.
void Pread512K(benchmark::State& state, uint64_t bufferBytes) {
    const Package& package = Setup();
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t*>(std::malloc(bufferBytes)),
                                                          &std::free);
    std::memset(buffer.get(), 0, bufferBytes); // mapped before the clock runs, as the ring is
    for (auto _ : state) {
        DropPages(state, package);
        const int fd = open(package.path.c_str(), O_RDONLY);
        uint64_t at = 0;
        for (uint64_t offset = 0; offset < package.size; offset += kLoaderReadSize) {
            const ssize_t n = pread(fd, buffer.get() + at, kLoaderReadSize, static_cast<off_t>(offset));
            if (n <= 0) break;
            benchmark::DoNotOptimize(buffer.get()[at]);
            at = (at + kLoaderReadSize) % bufferBytes;
        }
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(package.size));
}

// The floors of a synchronous load through a file worker: the same 512 KiB preads around a ring
// of the loader's size, each handed to a second thread and waited for. No chunk is looked at.
// The worker sleeps on a semaphore between requests (`workerSleeps`), or never sleeps and watches
// for the next request, yielding between looks. The waiting thread polls without pause
// (`lookEvery` 0), or looks every `lookEvery` as a synchronous read's wait does, yielding until
// each look is due.
void Pread512KThroughWorker(benchmark::State& state, bool workerSleeps, std::chrono::microseconds lookEvery) {
    const Package& package = Setup();
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(
        static_cast<uint8_t*>(std::malloc(kLoaderRingCapacity)), &std::free);
    std::memset(buffer.get(), 0, kLoaderRingCapacity);
    struct Request {
        sem_t wake;
        int fd = -1;
        uint8_t* destination = nullptr;
        uint64_t offset = 0;
        std::atomic<int> pending{0};
        std::atomic<int> done{1};
        std::atomic<bool> quit{false};
    } request;
    sem_init(&request.wake, 0, 0);
    std::thread worker([&request, workerSleeps] {
        for (;;) {
            if (workerSleeps) {
                sem_wait(&request.wake);
                if (request.quit.load()) return;
            } else {
                while (request.pending.load(std::memory_order_acquire) == 0) {
                    if (request.quit.load(std::memory_order_relaxed)) return;
                    sched_yield();
                }
                request.pending.store(0, std::memory_order_relaxed);
            }
            const ssize_t n =
                pread(request.fd, request.destination, kLoaderReadSize, static_cast<off_t>(request.offset));
            request.done.store(n > 0 ? 1 : -1, std::memory_order_release);
        }
    });
    for (auto _ : state) {
        DropPages(state, package);
        request.fd = open(package.path.c_str(), O_RDONLY);
        uint64_t at = 0;
        for (uint64_t offset = 0; offset < package.size; offset += kLoaderReadSize) {
            request.destination = buffer.get() + at;
            request.offset = offset;
            request.done.store(0, std::memory_order_relaxed);
            if (workerSleeps)
                sem_post(&request.wake);
            else
                request.pending.store(1, std::memory_order_release);
            while (request.done.load(std::memory_order_acquire) == 0) {
                const auto due = std::chrono::steady_clock::now() + lookEvery;
                do sched_yield();
                while (std::chrono::steady_clock::now() < due);
            }
            at = (at + kLoaderReadSize) % kLoaderRingCapacity;
        }
        close(request.fd);
    }
    request.quit.store(true);
    if (workerSleeps) sem_post(&request.wake);
    worker.join();
    sem_destroy(&request.wake);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(package.size));
}

BENCHMARK(LoadSync)->Name("LoadPackage256MiB/ours:sync")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadAsync)->Name("LoadPackage256MiB/ours:async")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadWhole)->Name("LoadPackage256MiB/peer:read")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Pread512K, one_block, kLoaderReadSize)
    ->Name("LoadPackage256MiB/peer:pread512K")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Pread512K, ring, kLoaderRingCapacity)
    ->Name("LoadPackage256MiB/peer:pread512K_16MiB_ring")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Pread512KThroughWorker, sleeping, true, std::chrono::microseconds(0))
    ->Name("LoadPackage256MiB/floor:pread512K_through_worker")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Pread512KThroughWorker, awake, false, std::chrono::microseconds(0))
    ->Name("LoadPackage256MiB/floor:pread512K_through_awake_worker")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Pread512KThroughWorker, looks, false, std::chrono::microseconds(10))
    ->Name("LoadPackage256MiB/floor:pread512K_awake_worker_10us_looks")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
