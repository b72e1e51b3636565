// The character-effect compose over 64 holders with 4 active features each, beside a floor: a
// plain loop over the same features grouped by holder in arrays, doing the same −1.0 fill, max
// per layer and region and clamped writes into the same parameter blocks. The interact-zone
// choice over 512 zones runs beside it in bench_interact_select (its own process: the zone world
// it links would move this one's allocations).
#include "gameplay/pickups/features/character_fx.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace pickup;

constexpr int kHolders = 64;
constexpr int kPerHolder = 4;
constexpr int kValues = kCharacterFxLayers * kCharacterFxRegions;

struct alignas(16) Block {
    float values[kValues];
};

struct Scene {
    std::vector<Block> blocks = std::vector<Block>(kHolders);
    std::vector<dc::tCharacterFXFeature> definitions;
    std::vector<std::unique_ptr<CharacterFXFeature>> features;

    Scene() {
        std::mt19937 random(11);
        const uint32_t masks[] = {kLMAll, 0x10, 0x1F, 0x300, 0x3C00, 0xF0000, 0x7FF, 0x300000};
        definitions.resize(kHolders * kPerHolder);
        for (size_t i = 0; i < definitions.size(); ++i) {
            dc::tCharacterFXFeature& d = definitions[i];
            d.Type = kFeatureCharacterFx;
            d.Amount = 0.25f + float(random() % 100) / 80.0f; // some past 1: clamped
            d.Material = uint8_t(random() % kCharacterFxLayers);
            d.LayerMask = masks[random() % std::size(masks)];
        }
        // Linked holder by holder in turn, so that one holder's features are spread over the list.
        for (int j = 0; j < kPerHolder; ++j)
            for (int h = 0; h < kHolders; ++h) {
                // The block itself stands for the creature: the lookup gives it back.
                features.push_back(
                    std::make_unique<CharacterFXFeature>(reinterpret_cast<goSoldier*>(&blocks[size_t(h)]),
                                                         &definitions[size_t(h * kPerHolder + j)]));
                features.back()->Activate();
                features.back()->weight = float(random() % 100) / 100.0f;
            }
        CharacterFx_SetBlockLookup(
            [](goSoldier* holder) { return reinterpret_cast<Block*>(holder)->values; });
    }
    ~Scene() {
        features.clear();
        CharacterFx_SetBlockLookup(nullptr);
    }
};

Scene& S() {
    static Scene scene;
    return scene;
}

void BM_ComposeLayers(benchmark::State& state) {
    Scene& s = S();
    for (auto _ : state) {
        CharacterFXFeature::ComposeLayers();
        benchmark::DoNotOptimize(s.blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHolders);
}
BENCHMARK(BM_ComposeLayers);

// The same work with the features already grouped by holder.
void BM_ComposeLayers_Floor(benchmark::State& state) {
    Scene& s = S();
    struct Entry {
        uint8_t layer;
        uint32_t mask;
        float value;
    };
    std::vector<Entry> grouped(size_t(kHolders * kPerHolder));
    for (const auto& f : s.features) {
        const auto h = size_t(reinterpret_cast<Block*>(f->creature) - s.blocks.data());
        const auto j = size_t(f->definition - &s.definitions[h * kPerHolder]);
        grouped[h * kPerHolder + j] = {f->definition->Material, f->definition->LayerMask, 0.0f};
        grouped[h * kPerHolder + j].value = f->weight * f->definition->Amount;
    }
    for (auto _ : state) {
        for (size_t h = 0; h < kHolders; ++h) {
            alignas(16) float values[kValues];
            std::fill_n(values, kValues, -1.0f);
            for (size_t j = 0; j < kPerHolder; ++j) {
                const Entry& e = grouped[h * kPerHolder + j];
                float* layer = values + size_t(e.layer) * kCharacterFxRegions;
                for (uint32_t bits = e.mask; bits != 0; bits &= bits - 1) {
                    float& v = layer[std::countr_zero(bits)];
                    v = std::max(v, e.value);
                }
            }
            float* block = s.blocks[h].values;
            for (int i = 0; i < kValues; ++i)
                if (values[i] >= 0.0f) block[i] = std::min(values[i], 1.0f);
        }
        benchmark::DoNotOptimize(s.blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHolders);
}
BENCHMARK(BM_ComposeLayers_Floor);

} // namespace
