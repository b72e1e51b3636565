// Sixteen level-of-detail blocks of 1 MiB loaded through the streamed-LOD manager (requests,
// frame updates until every block is resident: the reads on the file worker, the block memory
// from the "Texture" zone, the eviction of the sixteen loaded before) against a plain loop that
// preads the same ranges. The pack's file stays open in both, as it does while the manager
// streams; both read from the page cache after the first pass. `floor:queue` is the file layer
// alone: the same sixteen reads issued into a file's slots and polled, what any loader that reads
// through the file worker pays.
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/memory/texture_page_pool.h"
#include "filesystem/mount.h"
#include "filesystem/resource_path.h"
#include "filesystem/sys_file.h"
#include "render/streaming/streamed_lod_manager.h"
#include "tools/lod_pack_writer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kBlocks = 16;
constexpr uint32_t kBlockBytes = 1u << 20;

struct BenchPack {
    std::string folder;
    std::string dataPath;
    std::vector<uint8_t> toc;
    tools::LodPackDescription pack;

    BenchPack() {
        MemConfig* config = Mem_GetConfig();
        config->root = 256;
        config->surfaces = 8;
        config->streaming = 16;
        config->texture = 64;
        config->frame = 8;
        Mem_Startup();
        char pattern[] = "/tmp/wyrm-bench-lod-XXXXXX";
        folder = mkdtemp(pattern);
        pack.shared = true;
        for (uint32_t b = 0; b < 2 * kBlocks; ++b)
            pack.blocks.push_back({kBlockBytes, 0, static_cast<uint8_t>(b + 1), {}});
        const tools::LodPackFiles files = tools::LodPack_Build(pack);
        toc = files.toc;
        std::filesystem::create_directories(folder + "/exec/wad/PC_LE");
        dataPath = folder + "/exec/wad/PC_LE/Bench.lodpack";
        std::ofstream out(dataPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(files.data.data()),
                  static_cast<std::streamsize>(files.data.size()));
        out.close();
        setenv("PUB_PATH", folder.c_str(), 1);
        sysStartFileSystem();
    }
    ~BenchPack() {
        sysStopFileSystem();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

BenchPack& Pack() {
    static BenchPack pack;
    return pack;
}

// The sixteen destinations of the pread loop and the queue, each starting on a cache line as
// the manager's block memory does: the kernel's copy into a buffer off a cache line runs up to
// several times slower, so buffers placed wherever operator new puts them made the comparison
// swing with each repetition's placement.
struct AlignedBlocks {
    static constexpr size_t kAlignment = 64;
    uint8_t* base =
        static_cast<uint8_t*>(::operator new (size_t{kBlocks} * kBlockBytes, std::align_val_t{kAlignment}));
    ~AlignedBlocks() { ::operator delete (base, std::align_val_t{kAlignment}); }
    AlignedBlocks() { std::memset(base, 0, size_t{kBlocks} * kBlockBytes); }
    AlignedBlocks(const AlignedBlocks&) = delete;
    AlignedBlocks& operator=(const AlignedBlocks&) = delete;
    uint8_t* operator[](uint32_t b) const { return base + size_t{b} * kBlockBytes; }
};

void LodLoad_Manager(benchmark::State& state) {
    BenchPack& pack = Pack();
    auto manager = std::make_unique<renStreamedLodManager>(Mem_GetTexturePagePool());
    LodPackToc* table = LodPackToc::Create(pack.toc.data(), pack.toc.size(), "Bench");
    if (!manager->AddPackTable(table)) {
        state.SkipWithError("no table");
        return;
    }
    uint32_t frame = 1000;
    uint32_t first = 0;
    for (auto _ : state) {
        // The sixteen loaded last are old enough to go in the first update, beside the new ones.
        frame += kLodEvictFrames;
        renSetStreamingFrame(frame);
        for (uint32_t b = first; b < first + kBlocks; ++b) {
            manager->RequestLod({table, b, 0});
            // Each later block a metre nearer: all sixteen start in the first update.
            table->Slot(b)->RaisePriority(100.0f - static_cast<float>(b - first));
        }
        do {
            manager->Update();
        } while (manager->LoadingCount() > 0 || manager->RequestedCount() > 0);
        if (manager->ResidentCount() != static_cast<int32_t>(kBlocks) || table->Slot(first) == nullptr) {
            state.SkipWithError("a block did not load");
            return;
        }
        benchmark::DoNotOptimize(table->Slot(first + kBlocks - 1)->memory);
        first = kBlocks - first;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlockBytes);
}

void LodLoad_Pread(benchmark::State& state) {
    BenchPack& pack = Pack();
    AlignedBlocks blocks;
    const int fd = open(pack.dataPath.c_str(), O_RDONLY | O_CLOEXEC);
    uint32_t first = 0;
    for (auto _ : state) {
        uint64_t total = 0;
        for (uint32_t b = 0; b < kBlocks; ++b) {
            const uint64_t offset = uint64_t{first + b} * kBlockBytes;
            const ssize_t n = pread(fd, blocks[b], kBlockBytes, static_cast<off_t>(offset));
            if (n > 0) total += static_cast<uint64_t>(n);
        }
        if (total != uint64_t{kBlocks} * kBlockBytes) state.SkipWithError("short read");
        benchmark::DoNotOptimize(blocks[kBlocks - 1]);
        first = kBlocks - first;
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlockBytes);
}

void LodLoad_Queue(benchmark::State& state) {
    // The manager's file opens its pack the same way.
    (void)Pack();
    AlignedBlocks blocks;
    sysFile file;
    file.Open("Bench", 0x10, kWRK_LodPack, 1);
    while (!file.PollOpen()) {
    }
    uint32_t first = 0;
    for (auto _ : state) {
        for (uint32_t b = 0; b < kBlocks; ++b)
            file.ReadIntoSlot(blocks[b], uint64_t{first + b} * kBlockBytes, kBlockBytes, 0, 0,
                              static_cast<int32_t>(b));
        uint64_t total = 0;
        for (uint32_t b = 0; b < kBlocks; ++b) {
            uint64_t bytes = 0;
            while (!file.PollRead(static_cast<int32_t>(b), &bytes)) {
            }
            total += bytes;
        }
        if (total != uint64_t{kBlocks} * kBlockBytes) state.SkipWithError("short read");
        benchmark::DoNotOptimize(blocks[kBlocks - 1]);
        first = kBlocks - first;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlockBytes);
}

BENCHMARK(LodLoad_Queue)->Name("LodLoad16x1MiB/floor:queue")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LodLoad_Manager)->Name("LodLoad16x1MiB/ours:manager")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LodLoad_Pread)->Name("LodLoad16x1MiB/peer:pread")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
