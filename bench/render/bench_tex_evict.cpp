// The eviction ranking of the texture streamer: 4,000 evictable streamed textures of mixed
// ages, excess and record counts, the best 24 candidates kept in order. `peer:std_partial_sort`
// builds the same entries from the same slots and takes the top 24 with std::partial_sort
// under the same order. The need is never covered and the time budget never runs out, so both
// see every slot.
#include "core/memory/texture_page_pool.h"
#include "render/dx11/dx_memory_pools.h"
#include "render/streaming/texture_streamer.h"
#include "render/textures/texture_server.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Two benchmarks make the same choice over one shared fixture: which 24 textures to evict first.
// The fixture builds a streamer over a small page pool, registers the textures and sets their
// residency fields by hand from a fixed-seed generator, so runs see the same data. One benchmark
// calls the streamer's own ranking; the other walks its active list, collects entries and sorts
// the front. Both fetch the fixture ahead of the timed loop, so building it is not measured.
constexpr int kSlots = 4000;

struct Fixture {
    renTextureServer textures;
    TexturePagePool budget{};
    uint32_t entries[64];
    DxTextureVirtualMemoryPool vm{64};
    std::unique_ptr<renTextureStreamer> streamer;
    std::vector<renStreamedTex*> slots;

    Fixture() {
        renSetStreamingFrame(10000);
        TexturePagePool_Init(&budget, entries, 64);
        vm.InitFreeList();
        streamer = std::make_unique<renTextureStreamer>(renStreamMemory{&vm, &budget});
        uint32_t seed = 12345;
        // A linear congruential step that wraps modulo 2^32. Ages, resident counts and wanted
        // counts are drawn from it in turn, so an added draw shifts those after it.
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        for (int i = 0; i < kSlots; ++i) {
            renTexture* t = textures.AllocRecord();
            t->flags |= kTexStreamed;
            t->contentKey = 0x1000 + static_cast<uint64_t>(i);
            t->streamByte = 2;
            t->description.mipCount = 12;
            t->description.lastMip = 11;
            for (int k = 0; k < 16; ++k) t->pageTable[k] = static_cast<uint8_t>(std::min(k + 1, 12));
            t->dataSize = 12 * kStreamedTexPageBytes;
            t->lastUseFrame = 10000 - next() % 200;
            streamer->AddTextureRecord(t, false, false);
            renStreamedTex* s = t->streamed;
            // Gives 2 to 10 mips: resident = 5 sets firstResidentMip 7, committedPages 5 and a
            // wanted count of 0 to 5. It never reaches 1, so the one-page test in the sorted
            // version drops nothing here.
            const int resident = 2 + static_cast<int>(next() % 9);
            s->gpu.firstResidentMip = static_cast<uint8_t>(12 - resident);
            s->committedPages = static_cast<uint32_t>(resident); // bookkeeping only
            s->wanted = static_cast<uint8_t>(next() % (resident + 1));
            slots.push_back(s);
        }
    }
    ~Fixture() {
        // No pages stand behind the hand-set counts, so they return to zero before the members are
        // destroyed, the streamer ahead of its pools.
        for (renStreamedTex* s : slots) s->committedPages = 0;
    }
};

Fixture& Get() {
    static Fixture f;
    return f;
}

const renPageVector kNeed{{0, 0, 1 << 30}};

void Rank_Ours(benchmark::State& state) {
    Fixture& f = Get();
    renEvictEntry list[kTexEvictEntries];
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.streamer->RankForEviction(list, kNeed, 10.0));
        benchmark::ClobberMemory();
    }
}

void Rank_PartialSort(benchmark::State& state) {
    Fixture& f = Get();
    renTextureStreamer& s = *f.streamer;
    std::vector<renEvictEntry> all;
    all.reserve(kSlots);
    const uint32_t frame = renStreamingFrame();
    for (auto _ : state) {
        // clear keeps the reserved capacity, so the loop does not reallocate.
        all.clear();
        for (int32_t i = 0; i < s.ActiveCount(); ++i) {
            const renStreamedTex& t = *s.Slot(s.ActiveAt(i));
            if (!s.IsEvictable(&t) || t.committedPages == 1) continue;
            all.push_back(s.MakeEvictEntry(i, frame));
        }
        // Clamped so the sort's middle iterator stays in range when fewer than 24 entries qualify.
        const auto top = std::min<size_t>(kTexEvictEntries, all.size());
        std::partial_sort(
            all.begin(), all.begin() + static_cast<std::ptrdiff_t>(top), all.end(),
            [](const renEvictEntry& a, const renEvictEntry& b) { return renEvictEntry_Better(a, b); });
        benchmark::DoNotOptimize(all.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(Rank_Ours)->Name("RankForEviction4000/ours:rank")->Unit(benchmark::kMicrosecond);
BENCHMARK(Rank_PartialSort)->Name("RankForEviction4000/peer:std_partial_sort")->Unit(benchmark::kMicrosecond);
