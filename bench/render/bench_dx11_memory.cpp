// The back end's GPU memory bookkeeping beside the standard library: the intrusive red-black
// tree with rings of equal keys against std::multimap (insert everything, walk, erase
// everything), the page sub-allocator's free-range list and the texture pool's reservations
// against a first-fit allocator over a std::map of free ranges, on the same random
// allocate/free pattern.
#include "render/dx11/dx_memory_pools.h"
#include "render/dx11/dx_rb_tree.h"
#include "shim/win32/virtual_memory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int kBenchRecords = 4096;

struct BenchRecord {
    DxRbNode node;
    uint64_t payload;
};

std::vector<uint64_t> BenchKeys() {
    std::mt19937_64 random(7);
    std::vector<uint64_t> keys(kBenchRecords);
    // About four records per key: the rings matter.
    for (uint64_t& key : keys) key = (random() % (kBenchRecords / 4)) * 262144;
    return keys;
}

void Tree_Ours(benchmark::State& state) {
    const std::vector<uint64_t> keys = BenchKeys();
    std::vector<BenchRecord> records(kBenchRecords);
    for (int i = 0; i < kBenchRecords; ++i) records[i].node.key = keys[i];
    DxRbNode header;
    for (auto _ : state) {
        DxRbTree::Init(&header);
        for (BenchRecord& record : records) DxRbTree::InsertMulti(&header, &record.node);
        uint64_t sum = 0;
        for (DxRbNode* n = DxRbTree::First(&header); n != &header; n = DxRbTree::Next(n)) sum += n->key;
        for (int i = 0; i < kBenchRecords; i += 2) sum += DxRbTree::LowerBound(&header, keys[i])->key;
        for (BenchRecord& record : records) DxRbTree::Erase(&header, &record.node);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBenchRecords);
}

void Tree_Multimap(benchmark::State& state) {
    const std::vector<uint64_t> keys = BenchKeys();
    std::vector<BenchRecord> records(kBenchRecords);
    std::vector<std::multimap<uint64_t, BenchRecord*>::iterator> places(kBenchRecords);
    for (auto _ : state) {
        std::multimap<uint64_t, BenchRecord*> tree;
        for (int i = 0; i < kBenchRecords; ++i) places[i] = tree.emplace(keys[i], &records[i]);
        uint64_t sum = 0;
        for (const auto& entry : tree) sum += entry.first;
        for (int i = 0; i < kBenchRecords; i += 2) sum += tree.lower_bound(keys[i])->first;
        for (int i = 0; i < kBenchRecords; ++i) tree.erase(places[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBenchRecords);
}

// First fit over free ranges kept in a std::map (first page -> page count), joining neighbours
// on release: the textbook form of the same allocator.
class MapFirstFit {
public:
    explicit MapFirstFit(uint32_t pages) { free_[0] = pages; }
    bool Allocate(uint32_t* first, uint32_t pages) {
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            if (it->second < pages) continue;
            *first = it->first;
            const uint32_t left = it->second - pages;
            const uint32_t start = it->first + pages;
            free_.erase(it);
            if (left != 0) free_.emplace(start, left);
            return true;
        }
        return false;
    }
    void Release(uint32_t first, uint32_t pages) {
        auto next = free_.lower_bound(first);
        if (next != free_.begin()) {
            auto previous = std::prev(next);
            if (previous->first + previous->second == first) {
                previous->second += pages;
                if (next != free_.end() && previous->first + previous->second == next->first) {
                    previous->second += next->second;
                    free_.erase(next);
                }
                return;
            }
        }
        if (next != free_.end() && first + pages == next->first) {
            const uint32_t length = next->second + pages;
            free_.erase(next);
            free_.emplace(first, length);
            return;
        }
        free_.emplace(first, pages);
    }

private:
    std::map<uint32_t, uint32_t> free_;
};

// A churn of blocks of 1..64 pages: 512 live at a time, a random one replaced each step.
struct BenchChurn {
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> victims;
    BenchChurn() {
        std::mt19937 random(11);
        for (int i = 0; i < 8192; ++i) {
            sizes.push_back(1 + random() % 64);
            victims.push_back(random() % 512);
        }
    }
};

template <typename Allocator>
void RunChurn(benchmark::State& state, Allocator& allocator) {
    static const BenchChurn churn;
    std::vector<std::pair<uint32_t, uint32_t>> live(512);
    for (size_t i = 0; i < live.size(); ++i) {
        allocator.Allocate(&live[i].first, churn.sizes[i]);
        live[i].second = churn.sizes[i];
    }
    size_t step = 0;
    for (auto _ : state) {
        auto& slot = live[churn.victims[step % churn.victims.size()]];
        allocator.Release(slot.first, slot.second);
        const uint32_t pages = churn.sizes[step % churn.sizes.size()];
        if (!allocator.Allocate(&slot.first, pages)) state.SkipWithError("out of pages");
        slot.second = pages;
        ++step;
    }
    state.SetItemsProcessed(state.iterations());
}

void PageRanges_Ours(benchmark::State& state) {
    DxPageRangeList list;
    list.Reset(0, (1u << 21) - 1);
    RunChurn(state, list);
}

void PageRanges_MapFirstFit(benchmark::State& state) {
    MapFirstFit allocator(1u << 21);
    RunChurn(state, allocator);
}

// Texture reservations: a free and an allocation of 256 KiB - 1 MiB regions per step, 256
// live. Ours reuses the reservation freed last (a decommit on free); the peer carves regions
// out of one reservation by first fit over a std::map and decommits on free the same way.
constexpr uint64_t kBenchGranule = 262144;

void TexturePool_Ours(benchmark::State& state) {
    DxTextureVirtualMemoryPool pool(1024);
    pool.InitFreeList();
    std::mt19937 random(5);
    std::vector<void*> live(256);
    for (void*& block : live) block = pool.Allocate(kBenchGranule * (1 + random() % 4));
    for (auto _ : state) {
        void*& block = live[random() % live.size()];
        pool.Free(block);
        block = pool.Allocate(kBenchGranule * (1 + random() % 4));
        benchmark::DoNotOptimize(block);
    }
    for (void* block : live) pool.Free(block);
    pool.ReleaseAll();
    state.SetItemsProcessed(state.iterations());
}

void TexturePool_MapFirstFit(benchmark::State& state) {
    const uint32_t granules = 4096;
    auto* base = static_cast<uint8_t*>(
        win32::VirtualAlloc(nullptr, granules * kBenchGranule, win32::MEM_RESERVE, win32::PAGE_READWRITE));
    MapFirstFit allocator(granules);
    std::mt19937 random(5);
    std::vector<std::pair<uint32_t, uint32_t>> live(256);
    for (auto& block : live) {
        block.second = 1 + random() % 4;
        allocator.Allocate(&block.first, block.second);
    }
    for (auto _ : state) {
        auto& block = live[random() % live.size()];
        win32::VirtualFree(base + block.first * kBenchGranule, block.second * kBenchGranule, win32::MEM_DECOMMIT);
        allocator.Release(block.first, block.second);
        block.second = 1 + random() % 4;
        if (!allocator.Allocate(&block.first, block.second)) state.SkipWithError("out of granules");
        benchmark::DoNotOptimize(block);
    }
    win32::VirtualFree(base, 0, win32::MEM_RELEASE);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(Tree_Ours)->Name("RbTree4096/ours:intrusive_rings");
BENCHMARK(Tree_Multimap)->Name("RbTree4096/peer:std_multimap");
BENCHMARK(PageRanges_Ours)->Name("PageChurn/ours:range_array");
BENCHMARK(PageRanges_MapFirstFit)->Name("PageChurn/peer:std_map_first_fit");
BENCHMARK(TexturePool_Ours)->Name("TextureRegionChurn/ours:slot_reuse");
BENCHMARK(TexturePool_MapFirstFit)->Name("TextureRegionChurn/peer:std_map_first_fit");
