// The particle block pool's take and free (under its spin lock, as the emission jobs take
// blocks) beside oneTBB's concurrent_bounded_queue<uint16_t> as the free list doing the same take
// and free, on 1 and 8 threads; and the bake of one nine-key spline ramp into its 256-sample row
// (curve build, 256 evaluations, the bytes) beside GSL's cubic spline set up over the same keys
// and evaluated at the same 256 points.
#include "render/fx/curve_lookup_table.h"
#include "render/fx/particles/particle_pools.h"
#include "render/fx/particles/particle_ramps.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_spline.h>
#include <tbb/concurrent_queue.h>

#include <cstdlib>

namespace {

void Ready() {
    static const bool ready = [] {
        testsupport::StartSmallMemory();
        const uint32_t rings[3] = {4096, 4096, 4096};
        if (!particle::Memory_Build(rings)) std::abort();
        CurveLookupTables_Setup();
        return true;
    }();
    (void)ready;
}

const float kMin[3] = {0, 0, 0};
const float kMax[3] = {1, 1, 1};

void BlockTakeFree_Ours(benchmark::State& state) {
    Ready();
    particle::Memory* m = particle::GetMemory();
    for (auto _ : state) {
        particle::Block* block = particle::BlockPool_TakeBlock(kMin, kMax);
        benchmark::DoNotOptimize(block);
        m->blockLock.Lock();
        m->blocks.Free(block);
        m->blockLock.Unlock();
    }
}

struct BlockRecord {
    uint8_t bytes[32];
};

tbb::concurrent_bounded_queue<uint16_t>& TbbFreeList() {
    static auto* queue = [] {
        auto* q = new tbb::concurrent_bounded_queue<uint16_t>;
        for (uint16_t i = 0; i < particle::kBlockCount; ++i) q->push(i);
        return q;
    }();
    return *queue;
}

void BlockTakeFree_Tbb(benchmark::State& state) {
    static BlockRecord* records = new BlockRecord[particle::kBlockCount];
    tbb::concurrent_bounded_queue<uint16_t>& queue = TbbFreeList();
    for (auto _ : state) {
        uint16_t index = 0;
        if (!queue.try_pop(index)) continue;
        BlockRecord* record = &records[index];
        record->bytes[16] = 64; // the same preparation a taken block gets
        benchmark::DoNotOptimize(record);
        queue.push(index);
    }
}

using Entry = tParticleCurveRampEntry;
constexpr int kKeys = 9;
const Entry kSpline[kKeys] = {
    {0, 0.0f, 0.0f, eRampInterpolation::kSpline},  {1, 0.1f, 0.3f, eRampInterpolation::kSpline},
    {2, 0.2f, 0.9f, eRampInterpolation::kSpline},  {3, 0.35f, 0.6f, eRampInterpolation::kSpline},
    {4, 0.5f, 0.75f, eRampInterpolation::kSpline}, {5, 0.6f, 0.2f, eRampInterpolation::kSpline},
    {6, 0.75f, 0.4f, eRampInterpolation::kSpline}, {7, 0.9f, 0.95f, eRampInterpolation::kSpline},
    {8, 1.0f, 0.1f, eRampInterpolation::kSpline}};

void RampBake_Ours(benchmark::State& state) {
    Ready();
    particle::RampParm parm;
    parm.ramps.scalar[0] = {kSpline, kKeys}; // nine entries: a row of its own every time
    for (auto _ : state) {
        particle::RampParm_BakeScalar(&parm);
        benchmark::DoNotOptimize(particle::GetMemory()->scalarAtlas[256 * parm.rowOrMode[0] + 100]);
        particle::RampParm_Release(&parm);
    }
}

void RampBake_Gsl(benchmark::State& state) {
    double x[kKeys], y[kKeys];
    for (int i = 0; i < kKeys; ++i) {
        x[i] = kSpline[i].Position;
        y[i] = kSpline[i].FloatValue;
    }
    static uint8_t row[256];
    gsl_interp_accel* accel = gsl_interp_accel_alloc();
    for (auto _ : state) {
        gsl_spline* spline = gsl_spline_alloc(gsl_interp_cspline, kKeys);
        gsl_spline_init(spline, x, y, kKeys);
        gsl_interp_accel_reset(accel);
        for (int k = 0; k < 256; ++k) {
            const double v = gsl_spline_eval(spline, k / 256.0, accel);
            row[k] = uint8_t(v <= 0.0 ? 0 : v >= 1.0 ? 255 : v * 255.0);
        }
        benchmark::DoNotOptimize(row[100]);
        gsl_spline_free(spline);
    }
    gsl_interp_accel_free(accel);
}

} // namespace

BENCHMARK(BlockTakeFree_Ours)->Name("BlockTakeFree/ours:block_pool")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BlockTakeFree_Tbb)
    ->Name("BlockTakeFree/peer:tbb_concurrent_bounded_queue")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(RampBake_Ours)->Name("RampBakeNineKeySpline/ours:ramp_row");
BENCHMARK(RampBake_Gsl)->Name("RampBakeNineKeySpline/peer:gsl_cspline");
