// Streamed animation groups: 100 groups of 128 KiB read from one package file by the group
// streamer (queued, read through the asynchronous file queue, checked and linked into their
// set, then released outside the clock) against a plain pread loop over the same byte ranges,
// each into a place of its own (floor: the reads alone, no allocation, check or linking). The
// file stays in the page cache after the first pass.
#include "anim/anm_group_streamer.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/text/hash_id_tree.h"
#include "filesystem/mount.h"
#include "framework/server/svr_globals.h"
#include "resources/external_file_loader.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "testsupport/hash_id_nodes.h"
#include "tools/anim_set_builder.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kGroups = 100;
constexpr uint32_t kGroupBytes = 128u << 10;

struct World {
    std::string root;
    std::string path;
    wadContext* sets = nullptr;
    wadContext* owner = nullptr;
    anmAnimSet* set = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> ranges; // file offset, size
    ~World() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

wadContext* MakeContext(wadServer* wads, const char* name, uint32_t heapBytes) {
    WadNameScope* scope = wads->OpenScope(heapBytes, 4, name);
    if (scope == nullptr) std::abort();
    static std::vector<std::unique_ptr<wadContextParm>> parms;
    parms.push_back(std::make_unique<wadContextParm>());
    wadContextParm* parm = parms.back().get();
    parm->typeWord = kWadServerId | kWadParmWordBits;
    parm->scope = *scope;
    std::snprintf(parm->name, sizeof parm->name, "%s", name);
    auto* made = static_cast<wadContext*>(wads->Create(parm, nullptr));
    wads->ReturnScope(scope);
    if (made == nullptr) std::abort();
    return made;
}

World& Setup() {
    static World world = [] {
        MemConfig* config = Mem_GetConfig();
        config->root = 96;
        config->frame = 8;
        Mem_Startup();
        testsupport::StartHashIdNodePool();
        World w;
        char pattern[] = "/tmp/wyrm-bench-anim-stream-XXXXXX";
        w.root = mkdtemp(pattern);
        std::filesystem::create_directories(w.root + "/exec/wad/PC_LE");
        w.path = w.root + "/exec/wad/PC_LE/R_BenchSets.wad";

        std::vector<std::string> names;
        for (uint32_t g = 0; g < kGroups; ++g) names.push_back("Group" + std::to_string(g));
        tools::anim::StreamedSetRecord record;
        std::vector<uint8_t> file(4096, 0);
        {
            ScopedHeap outside(nullptr);
            record = tools::anim::BuildStreamedSetRecord(names);
            for (uint32_t g = 0; g < kGroups; ++g) {
                record.SetFileOffset(g, uint32_t(file.size()));
                std::vector<uint8_t> bytes = record.groups[g];
                bytes.resize(kGroupBytes, 0xA5); // the group's clips would follow its records
                file.insert(file.end(), bytes.begin(), bytes.end());
                w.ranges.emplace_back(uint32_t(file.size() - kGroupBytes), kGroupBytes);
            }
            FILE* out = std::fopen(w.path.c_str(), "wb");
            if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size()) std::abort();
            std::fclose(out);
        }
        setenv("PUB_PATH", w.root.c_str(), 1);
        sysStartFileSystem();
        NameRegistry_CreatePermanent();
        static wadServer wads;
        wads.Register();
        if (!ExternalFileLoader_Init()) std::abort();
        w.sets = MakeContext(&wads, "WAD_R_BenchSets", 4u << 20);
        w.owner = MakeContext(&wads, "WAD_BenchLevel", 24u << 20);
        auto* copy =
            static_cast<uint8_t*>(Mem_HeapAlloc(w.sets->scope.heap, uint32_t(record.record.size()), 64));
        std::memcpy(copy, record.record.data(), record.record.size());
        w.set = reinterpret_cast<anmAnimSet*>(copy + 16);
        // The groups' sizes as the file holds them.
        for (uint32_t g = 0; g < kGroups; ++g) w.set->MutableGroup(g + 1)->fileSize = kGroupBytes;
        return w;
    }();
    return world;
}

void StreamGroups_Ours(benchmark::State& state) {
    World& w = Setup();
    anmGroupStreamer streamer;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const bool oneProcessor = sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) == 1;
    for (auto _ : state) {
        // As level streaming does: requests while the queue has room, a step at a time.
        uint32_t next = 1;
        while (next <= kGroups || streamer.Busy()) {
            while (next <= kGroups && streamer.QueuedCount() < uint32_t(kAnmStreamQueueSlots))
                (void)streamer.RequestGroup(w.set, next++, w.sets, w.owner);
            if (streamer.Update()) {
                if (streamer.QueuedCount() != 0) streamer.StartNextRequest();
            } else if (oneProcessor) {
                // A frame does other work while a read is out: where the file worker shares this
                // thread's only processor, the poll lets it run rather than spinning against it.
                std::this_thread::yield();
            }
        }
        state.PauseTiming();
        const bool linked = w.set->IsGroupAvailable(kGroups) && streamer.FailedCount() == 0;
        streamer.ReleaseOwnerGroups(w.set, w.owner->scope.heap);
        w.owner->objectCounts[1] = 0;
        state.ResumeTiming();
        if (!linked) {
            state.SkipWithError("a group was not linked");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kGroups * kGroupBytes);
}

struct AlignedFree {
    void operator()(uint8_t* p) const { ::operator delete (p, std::align_val_t{kAnmStreamBufferAlignment}); }
};

void StreamGroups_Pread(benchmark::State& state) {
    World& w = Setup();
    // Each group in a place of its own, as any loader must keep them, on a cache line as the
    // streamer's buffers are: where operator new happens to put one buffer would move the floor.
    constexpr size_t kBytes = size_t(kGroups) * kGroupBytes;
    constexpr std::align_val_t kAlignment{kAnmStreamBufferAlignment};
    std::unique_ptr<uint8_t, AlignedFree> buffer(static_cast<uint8_t*>(::operator new(kBytes, kAlignment)));
    std::memset(buffer.get(), 0, kBytes);
    const int fd = open(w.path.c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        uint64_t total = 0;
        uint8_t* at = buffer.get();
        for (const auto& [offset, size] : w.ranges) {
            const ssize_t n = pread(fd, at, size, off_t(offset));
            if (n > 0) total += uint64_t(n);
            at += size;
        }
        if (total != uint64_t(kGroups) * kGroupBytes) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.get());
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * kGroups * kGroupBytes);
}

BENCHMARK(StreamGroups_Ours)
    ->Name("StreamGroups100/ours:group_streamer")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(StreamGroups_Pread)
    ->Name("StreamGroups100/floor:pread_loop")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
