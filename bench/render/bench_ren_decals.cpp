// The decal job over a frame of 1,024 decal records against 64 draw buckets: per record its
// pass masks and slot mask, per bucket the view-type and bucket-mask tests and, for the views
// with clip planes, the box-against-plane test; each drawn pair's 176-byte constant command in
// frame memory and the decal's texture level. Eight of the 64 buckets are decal passes (two
// views with planes), as a frame's are; the rest are other passes every decal is tested against.
// Beside it: the same selection with Eigen's vectors for the box tests (no commands), and the
// bucket bit tests alone (`floor:`, one pass of the two mask ANDs per pair).
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_startup.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/scene/ren_decal_server.h"

#include <Eigen/Core>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int32_t kDecals = 1024;
constexpr int32_t kBuckets = 64;

const float kPlanes[4][4] = {{1, 0, 0, 40}, {-1, 0, 0, 40}, {0, 0, 1, 40}, {0, 0, -1, 40}};

struct Frame {
    renDecalBucketView views[kBuckets];
    uint32_t typeMasks[kDecals];
    uint32_t projectionMasks[kDecals];

    Frame() {
        static bool made = [] {
            Mem_Startup();
            if (!FrameRegion_Init(64u << 20)) std::abort();
            renGpuSlotTable::Reset();
            renGpuSlotTable::Init();
            return true;
        }();
        (void)made;
        const float camera[3] = {};
        renDecalFrame_Begin(camera);
        static renDecalState states[kDecals];
        for (int32_t i = 0; i < kDecals; ++i) {
            renDecalState& d = states[i];
            d = renDecalState{};
            const float x = float((i * 37) % 120) - 60.0f, z = float((i * 53) % 120) - 60.0f;
            d.world = Mat44_FromRows(Vec4_Set(1.5f, 0, 0, 0), Vec4_Set(0, 0.5f, 0, 0),
                                     Vec4_Set(0, 0, 1.5f, 0), Vec4_Set(x, 0.0f, z, 1));
            d.projection = uint8_t(i & 1);
            d.type = uint8_t((i >> 3) & 1);
            d.angle = 30.0f;
            d.angleRange = 10.0f;
            renDecalFrame_Update(&d, 0.0f, false, false);
        }
        renDecalFrame_End();
        for (int32_t b = 0; b < kBuckets; ++b) {
            renDecalBucketView& v = views[b];
            v = renDecalBucketView{nullptr, 1u << (b % 6), 1u << (b % 7), 0, nullptr, {0, 2, 0}, 1.0f, 1.0f};
        }
        // The decal passes: projection 0 and 1, narrow and wide, in the main view, a secondary
        // view with planes and a custom-target view.
        const uint32_t decalMasks[8] = {128, 256, 512, 1024, 128, 256, 128, 256};
        const uint64_t viewMasks[8] = {1, 1, 1, 1, 4, 4, 1, 256u << 2};
        for (int32_t k = 0; k < 8; ++k) {
            renDecalBucketView& v = views[k * 8];
            v.typeMask = viewMasks[k];
            v.bucketMask = decalMasks[k];
            if (k == 4 || k == 5) {
                v.planeCount = 4;
                v.planes = kPlanes;
            }
        }
        for (int32_t i = 0; i < kDecals; ++i) {
            typeMasks[i] = renDecal_TypeMask(*renDecal_GetRecord(i));
            projectionMasks[i] = renDecal_ProjectionMask(*renDecal_GetRecord(i));
        }
    }
};

Frame& TheFrame() {
    static Frame frame;
    return frame;
}

void Decals_Ours(benchmark::State& state) {
    Frame& f = TheFrame();
    uint32_t pairs = 0;
    for (auto _ : state) {
        FrameRegion_Current()->Reset();
        for (uint32_t first = 0; first < uint32_t(kDecals); first += kRenDecalJobRecords)
            pairs = renDecal_DrawRecords(first, kRenDecalJobRecords, f.views, kBuckets, 1080.0f).pairs;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(pairs);
    state.SetItemsProcessed(state.iterations() * kDecals);
}
BENCHMARK(Decals_Ours)->Name("Decals1024x64Buckets/ours:decal_job_32_a_chunk")->Unit(benchmark::kMicrosecond);

// The same pairs chosen with Eigen's vectors for the box tests; no commands or levels.
void Decals_Eigen(benchmark::State& state) {
    Frame& f = TheFrame();
    for (auto _ : state) {
        uint32_t pairs = 0;
        for (int32_t i = 0; i < kDecals; ++i) {
            const renDecalRecord& r = *renDecal_GetRecord(i);
            Eigen::Vector3f centre(Mat44_Get(r.world, 3, 0), Mat44_Get(r.world, 3, 1),
                                   Mat44_Get(r.world, 3, 2));
            Eigen::Matrix3f axes;
            for (int k = 0; k < 3; ++k)
                axes.row(k) = 0.5f * Eigen::Vector3f(Mat44_Get(r.world, k, 0), Mat44_Get(r.world, k, 1),
                                                     Mat44_Get(r.world, k, 2));
            const uint32_t visibility = renGpuSlotTable::GetVisibilityMask(r.slot);
            for (int32_t b = 0; b < kBuckets; ++b) {
                const renDecalBucketView& v = f.views[b];
                if ((v.typeMask & f.typeMasks[i]) == 0 || (v.bucketMask & f.projectionMasks[i]) == 0)
                    continue;
                bool inside = true;
                if (v.planeCount == 0) {
                    inside = visibility == kRenGpuMaskNoResult || (visibility & 1u) != 0;
                } else {
                    for (int32_t p = 0; p < v.planeCount && inside; ++p) {
                        const Eigen::Vector3f n(v.planes[p][0], v.planes[p][1], v.planes[p][2]);
                        const float extent = (axes * n).cwiseAbs().sum();
                        inside = n.dot(centre) + v.planes[p][3] >= -extent;
                    }
                }
                pairs += inside ? 1u : 0u;
            }
        }
        benchmark::DoNotOptimize(pairs);
    }
    state.SetItemsProcessed(state.iterations() * kDecals);
}
BENCHMARK(Decals_Eigen)
    ->Name("Decals1024x64Buckets/peer:eigen_box_plane_selection")
    ->Unit(benchmark::kMicrosecond);

// The least any decal job pays: the two mask ANDs of every (decal, bucket) pair.
void Decals_Floor(benchmark::State& state) {
    Frame& f = TheFrame();
    for (auto _ : state) {
        uint32_t pairs = 0;
        for (int32_t i = 0; i < kDecals; ++i)
            for (int32_t b = 0; b < kBuckets; ++b)
                pairs += ((f.views[b].typeMask & f.typeMasks[i]) != 0) &
                         ((f.views[b].bucketMask & f.projectionMasks[i]) != 0);
        benchmark::DoNotOptimize(pairs);
    }
    state.SetItemsProcessed(state.iterations() * kDecals);
}
BENCHMARK(Decals_Floor)->Name("Decals1024x64Buckets/floor:bucket_bit_tests")->Unit(benchmark::kMicrosecond);

} // namespace
