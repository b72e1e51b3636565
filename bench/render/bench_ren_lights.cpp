// The light server's per-frame work for 1,000 visible lights, a tenth of them moved each
// frame: the light record, the 80-byte GPU light and the slot publication with its change
// test. The floor is copying 1,000 finished 80-byte GPU lights, the least a frame's upload of
// them could cost.
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/lights/ren_light_records.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times renBuildLights over a scene of parallel arrays and, apart from it, one memcpy of as many
// GPU lights. Entry i of the sources points at entry i of the data, worlds and derived arrays, so
// those vectors must keep the size they are built with: growing one would leave the sources with
// dangling pointers. The scene takes its slots from renGpuSlotTable while it is constructed, so
// the table has to be reset and initialised first.
constexpr int kLights = 1000;

struct Scene {
    std::vector<dc::tTbLight> data = std::vector<dc::tTbLight>(kLights);
    std::vector<float> worlds = std::vector<float>(size_t{kLights} * 16);
    std::vector<renLightSource> sources = std::vector<renLightSource>(kLights);
    std::vector<renLightDerived> derived = std::vector<renLightDerived>(kLights);
    std::vector<renLightRecord> records = std::vector<renLightRecord>(kLights);
    std::vector<renGpuLight> gpu = std::vector<renGpuLight>(kLights);

    Scene() {
        for (int i = 0; i < kLights; ++i) {
            dc::tTbLight& d = data[i];
            d = dc::tTbLight{};
            d.Type = static_cast<uint8_t>(i % 3 == 0 ? kSpot : kPoint);
            // Intensity runs from -2 to 4, so the build also meets negative and zero lights: i = 0
            // gives -2, i = 2 gives 0 and i = 6 gives 4.
            d.Intensity = float(i % 7) - 2.0f;
            d.Color = {0.8f, 0.6f, 0.3f, 1.0f};
            d.Size = 0.5f;
            d.ConeAngle = 50.0f;
            d.PenumbraAngle = 10.0f;
            d.CullingDistance = 80.0f;
            d.CullingFadeDistance = 60.0f;
            d.FadeStart = -1.0f;
            float* w = &worlds[size_t(i) * 16];
            // The translation sits in elements 12 to 14 and lays the lights out 40 to a row at
            // height 2. The integer division picks the row: light 85 lands at x = 5, z = 2.
            const float identity[16] = {
                1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i % 40), 2.0f, float(i / 40), 1};
            std::memcpy(w, identity, 64);
            renLightSource& s = sources[i];
            s.data = &d;
            s.world = w;
            s.derived = &derived[i];
            s.secondarySlot = renGpuSlotTable::AllocSecondarySlot();
            s.primarySlot = renGpuSlotTable::AllocPrimarySlot();
        }
    }
};

void LightUpdate_Ours(benchmark::State& state) {
    // The benchmark library may call this function several times while it settles on an iteration
    // count, so the table is set up afresh for every call, ahead of the scene.
    renGpuSlotTable::Reset();
    renGpuSlotTable::Init();
    Scene scene;
    renLightRecordView view;
    view.cameraPosition[0] = 20.0f;
    int frame = 0;
    for (auto _ : state) {
        // A different tenth moves each frame.
        for (int i = frame % 10; i < kLights; i += 10) scene.worlds[size_t(i) * 16 + 13] += 0.01f;
        renBuildLights(scene.records.data(), scene.gpu.data(), scene.sources.data(), kLights, &view, 1.0f);
        benchmark::DoNotOptimize(scene.gpu.data());
        ++frame;
    }
    renGpuSlotTable::Reset();
}
BENCHMARK(LightUpdate_Ours)->Name("LightUpdate1000/ours:records_10pct_moved");

void LightUpdate_Floor(benchmark::State& state) {
    std::vector<renGpuLight> from(kLights), to(kLights);
    for (int i = 0; i < kLights; ++i) from[i].colour[0] = float(i);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), sizeof(renGpuLight) * kLights);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(LightUpdate_Floor)->Name("LightUpdate1000/floor:copy_80B_records");

} // namespace
