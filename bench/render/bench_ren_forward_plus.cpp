// The forward-plus light packing of a 128-light set (12 first-group lights, the rest in the
// second group, points, spots, fills and two directional lights, some shadowed) into the light
// list and the cull block, and the per-draw forward lighting of a draw in that set with 12
// probe volumes and 4 ambient volumes. The floors copy the same finished records: the list and
// the cull block, or one draw's 1,552-byte block into frame memory.
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_texture.h"
#include "render/passes/ren_pass_forward_plus.h"
#include "render/ren/lights/ren_forward_lighting.h"
#include "render/ren/views/ren_scene.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Times light packing and per-draw lighting over one synthetic light set, each beside a memcpy of
// its finished output. The scene's constructor fills the lights, shadows and volumes first, then
// derives the keys, and from the keys the quads, flagged quads and full-list lights; the set only
// points at that storage. The packing benchmarks reuse one list and one block, while the per-draw
// ones take new frame memory each iteration and rewind it with the timer stopped. Both floors run
// the real builder once before their loops to get the bytes they copy.
constexpr int32_t kLights = 128;

struct Scene {
    std::vector<renLightSetLight> lights = std::vector<renLightSetLight>(kLights);
    std::vector<std::array<float, kRenLightParameterCount>> parameters =
        std::vector<std::array<float, kRenLightParameterCount>>(kLights);
    std::vector<renLightSetShadow> shadows = std::vector<renLightSetShadow>(kLights);
    std::vector<renLightSetKey> keys = std::vector<renLightSetKey>(kLights);
    std::vector<renLightSetExtra> extras = std::vector<renLightSetExtra>(16);
    std::vector<renAmbientVolume> ambient = std::vector<renAmbientVolume>(4);
    std::vector<renProbeVolumeRecord> probes = std::vector<renProbeVolumeRecord>(13);
    renLightSetVolumeBox boxes[8] = {};
    // One texture stands in for the map of every shadowed light, so those lights share a single
    // address.
    DxTexture map{};
    renLightSet set;
    renProbeVolumeList probeList;
    // Kept in the scene itself: the other records sit where they always did.
    renLightSetKeyQuad quads[kLights / 4];
    renAmbientVolumeBaked baked[4];
    std::vector<renLightSetFlaggedQuad> flagged;
    // Sized for the case where every light qualifies; the number really written is kept separately
    // in the set.
    std::vector<int32_t> fullListLights = std::vector<int32_t>(kLights);

    // The set built here holds raw pointers into this object, including its in-place arrays, so a
    // copied or moved Scene would still point at the old one. The benchmarks therefore construct
    // it as a local and leave it there.
    Scene() {
        for (int32_t i = 0; i < kLights; ++i) {
            renLightSetLight& l = lights[size_t(i)];
            // The order of the tests matters: 3 and 60 are multiples of three and would otherwise
            // be spots, and every multiple of nine is also a multiple of three. The result is 2
            // directional, 15 fill, 26 spot and 85 point lights.
            const uint32_t type = i == 3 || i == 60 ? uint32_t(kRenSetLightDirectional)
                                  : i % 9 == 0      ? uint32_t(kRenSetLightFill)
                                  : i % 3 == 0      ? uint32_t(kRenSetLightSpot)
                                                    : uint32_t(kRenSetLightPoint);
            // A grid of 16 by 8 lights, 2 units apart with radius 3, so neighbours overlap
            // heavily. Light 72 has column 8 and row 4, which puts it at x = 0, z = 0.
            const float x = float(i % 16) * 2.0f - 16.0f, z = float(i / 16) * 2.0f - 8.0f;
            l.cull.type = type;
            l.cull.position = Vec4_Set(x, 1.0f, z, 1.0f);
            l.cull.direction = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
            l.cull.sphere = Vec4_Set(x, 1.0f, z, 3.0f);
            l.cull.box = {{Vec4_Set(3, 0, 0, 0), Vec4_Set(0, 3, 0, 0), Vec4_Set(0, 0, 3, 0)},
                          Vec4_Set(x, 1, z, 1)};
            l.cull.range = 3.0f;
            l.cull.cosHalfAngle = 0.8f;
            l.flags = i % 11 == 0 ? uint32_t(kRenLightNearestFlagged) : 0u;
            for (int32_t j = 0; j < kRenLightParameterCount; ++j)
                parameters[size_t(i)][size_t(j)] = float(i + j);
            // Lights 0, 17, 34 and so on up to 119 get the map, eight in total; only light 0 of
            // them falls in the first group.
            shadows[size_t(i)] = {Mat44_Identity(), i % 17 == 0 ? &map : nullptr};
        }
        for (int32_t i = 0; i < 4; ++i) {
            ambient[size_t(i)].halfExtents[0] = ambient[size_t(i)].halfExtents[1] =
                ambient[size_t(i)].halfExtents[2] = float(4 + 2 * i);
            // Priorities alternate 0, 1, 0, 1, so volumes of different sizes tie.
            ambient[size_t(i)].priority = float(i % 2);
        }
        for (int32_t i = 0; i < 13; ++i) {
            const float s = 1.0f / float(2 + i);
            // Three rows of four floats, a uniform scale with a zero fourth column, copied over
            // the first 48 bytes of the record. The scale falls from 1/2 for the first record to
            // 1/14 for the last.
            const float rows[12] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0};
            std::memcpy(probes[size_t(i)].bytes, rows, sizeof rows);
        }
        for (int32_t i = 0; i < 8; ++i) {
            boxes[i].corner[0] = float(i);
            boxes[i].size[0] = boxes[i].size[1] = boxes[i].size[2] = 2.0f;
            boxes[i].a = 0.5f;
        }
        set.lightCount = kLights;
        set.firstGroupCount = 12;
        set.lights = lights.data();
        // Works because each std::array holds its floats contiguously from its first byte, so the
        // vector can be read as rows of kRenLightParameterCount floats.
        set.parameters = reinterpret_cast<const float(*)[kRenLightParameterCount]>(parameters.data());
        set.shadows = shadows.data();
        set.extras = extras.data();
        set.volumeBoxes = boxes;
        set.volumeBoxCount = 8;
        set.ambientVolumes = ambient.data();
        set.ambientVolumeCount = 4;
        // Baked once a frame with the set, as the keys are.
        renAmbientVolumes_Bake(baked, ambient.data(), 4);
        set.ambientBaked = baked;
        // Twelve records form the list and the thirteenth is handed over on its own, hence the
        // vector of 13.
        probeList = {probes.data(), 12, &probes[12]};
        // As the light server's set builder does once the lights are final.
        renLightSet_BuildKeys(keys.data(), lights.data(), shadows.data(), kLights);
        set.keys = keys.data();
        renLightSet_BuildKeyQuads(quads, keys.data(), kLights);
        set.keyQuads = quads;
        set.flaggedCount = renLightSet_CountFlagged(keys.data(), kLights);
        // Rounds up to whole quads: 13 flagged lights would need (13 + 3) / 4 = 4. The resize must
        // come before the build and before data() is stored, since it may move the storage.
        flagged.resize(size_t(set.flaggedCount + 3) / 4);
        renLightSet_BuildFlaggedQuads(flagged.data(), keys.data(), kLights);
        set.flaggedQuads = flagged.data();
        set.fullListLightCount = renLightSet_BuildFullListLights(fullListLights.data(), keys.data(), kLights);
        set.fullListLights = fullListLights.data();
    }
};

void BuildLightList_Ours(benchmark::State& state) {
    Scene scene;
    auto list = std::make_unique<ForwardPlusLightList>();
    auto block = std::make_unique<CullPassBlock>();
    Mat44 worldToView = Mat44_Identity();
    worldToView.r[3] = Vec4_Set(-1.0f, -2.0f, -3.0f, 1.0f);
    for (auto _ : state) {
        // As the pass does: the packing writes the list and the block's records whole.
        PassForwardPlus_ClearBlockFrame(block.get());
        // The map table and slot count are passed by address, so they are set afresh inside the
        // loop and each iteration starts from an empty table and the full count.
        const DxTexture* maps[kFpShadowSlots] = {};
        int32_t slots = kFpShadowSlots;
        PassForwardPlus_BuildLightList(list.get(), block.get(), scene.set, maps, &slots, nullptr, nullptr,
                                       kFpModeLighting, &worldToView);
        benchmark::DoNotOptimize(list.get());
        benchmark::DoNotOptimize(block.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BuildLightList_Ours)->Name("ForwardPlusLightList128/ours:pack_list_and_cull_block");

void BuildLightList_Floor(benchmark::State& state) {
    Scene scene;
    auto list = std::make_unique<ForwardPlusLightList>();
    auto block = std::make_unique<CullPassBlock>();
    const DxTexture* maps[kFpShadowSlots] = {};
    int32_t slots = kFpShadowSlots;
    PassForwardPlus_BuildLightList(list.get(), block.get(), scene.set, maps, &slots, nullptr, nullptr,
                                   kFpModeLighting, nullptr);
    auto listCopy = std::make_unique<ForwardPlusLightList>();
    auto blockCopy = std::make_unique<CullPassBlock>();
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(listCopy.get()), list.get(), kFpLightListBytes);
        std::memcpy(static_cast<void*>(blockCopy.get()), block.get(), sizeof *block);
        benchmark::DoNotOptimize(listCopy.get());
        benchmark::DoNotOptimize(blockCopy.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BuildLightList_Floor)->Name("ForwardPlusLightList128/floor:copy_list_and_cull_block");

constexpr uint32_t kFrameBytes = 64u << 20;

// The frame memory turns over like a frame's does, outside the timing.
void TurnOver(benchmark::State& state, dmaVectorContext& frame) {
    // Keeps room for two blocks plus 64 bytes of alignment padding, 2 * 1552 + 64 = 3168 bytes.
    // The early return matters because pausing and resuming the timer has a cost of its own, paid
    // here only when the memory is rewound.
    if (frame.Remaining() >= 2 * kRenDrawLightingBytes + 64) return;
    state.PauseTiming();
    frame.Reset();
    state.ResumeTiming();
}

void ForwardLighting_Ours(benchmark::State& state) {
    Scene scene;
    // The vector zeroes its bytes, so the pages are touched before timing starts. It is declared
    // before the context that uses its address and so outlives it.
    std::vector<uint8_t> memory(kFrameBytes);
    dmaVectorContext frame(reinterpret_cast<uint64_t>(memory.data()), memory.size());
    // In the middle of the light grid: 15 of the light spheres lie within 3 + 1.5 = 4.5 units of
    // this centre and overlap it.
    const Vec4 sphere = Vec4_Set(0.5f, 1.0f, 0.5f, 1.5f);
    for (auto _ : state) {
        TurnOver(state, frame);
        benchmark::DoNotOptimize(
            renBuildForwardLighting(&frame, sphere, ~0u, scene.set, scene.probeList, 3, false, true, false));
    }
}
BENCHMARK(ForwardLighting_Ours)->Name("ForwardLightingPerDraw/ours:build_block_128_lights");

void ForwardLighting_Floor(benchmark::State& state) {
    Scene scene;
    std::vector<uint8_t> memory(kFrameBytes);
    dmaVectorContext frame(reinterpret_cast<uint64_t>(memory.data()), memory.size());
    const renChunkTableHeader* made = renBuildForwardLighting(
        &frame, Vec4_Set(0.5f, 1.0f, 0.5f, 1.5f), ~0u, scene.set, scene.probeList, 3, false, true, false);
    // A private copy is needed because the built block lives in frame memory, which the loop
    // rewinds and overwrites.
    std::vector<uint8_t> finished(kRenDrawLightingBytes);
    std::memcpy(finished.data(), made, kRenDrawLightingBytes);
    for (auto _ : state) {
        TurnOver(state, frame);
        // Allocating on each iteration makes the floor write to advancing memory, as the builder
        // does, instead of one cached block.
        void* to = frame.Allocate(kRenDrawLightingBytes, 64);
        std::memcpy(to, finished.data(), kRenDrawLightingBytes);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ForwardLighting_Floor)->Name("ForwardLightingPerDraw/floor:copy_1552B_block");

} // namespace
