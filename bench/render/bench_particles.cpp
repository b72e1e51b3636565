// The particle block pool's take and free (under its spin lock, as the emission jobs take
// blocks) beside oneTBB's concurrent_bounded_queue<uint16_t> as the free list doing the same take
// and free, on 1 and 8 threads; and the bake of one nine-key spline ramp into its 256-sample row
// (curve build, 256 evaluations, the bytes) beside GSL's cubic spline set up over the same keys
// and evaluated at the same 256 points. One emitter frame step (its frame, its emission count and
// one full-transform batch header with its polynomials) beside a plain scalar version of the same
// formulas doing the same record reads and header writes (a floor). The emitters' four-lane
// random step beside four pcg32 generators, each drawn into a [0, 1) float.
#include "render/fx/curve_lookup_table.h"
#include "render/fx/particles/particle_emission.h"
#include "render/fx/particles/particle_pools.h"
#include "render/fx/particles/particle_ramps.h"
#include "render/fx/particles/particle_random.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_spline.h>
#include <pcg_random.hpp>
#include <tbb/concurrent_queue.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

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

namespace eo = particle::emitter_offsets;

struct EmitterBench {
    alignas(8) uint8_t record[particle::kEmitterRecordBytes] = {};
    particle::SpawnBatch batch{};
    EmitterBench() {
        auto set = [&](uint32_t at, float v) { std::memcpy(record + at, &v, 4); };
        record[eo::emitterType] = 4;
        record[eo::SubFrameInterpolation] = 2;
        set(eo::rate, 30.0f), set(eo::RateModulate, 1.0f), set(eo::speed, 2.0f), set(eo::spread, 0.3f);
        set(eo::directionY, 1.0f), set(eo::volumeSweep, 1.0f);
        const int32_t cap = -1;
        std::memcpy(record + eo::EmissionCap, &cap, 4);
    }
};

bool HandOne(void* self, particle::EmitContext*, uint32_t wanted, particle::BatchGrant* out) {
    auto* b = static_cast<EmitterBench*>(self);
    *out = {&b->batch, wanted < 64 ? wanted : 64, 0.5f};
    b->batch.count = out->count;
    return false; // one batch a frame
}

void EmitterFrameStep_Ours(benchmark::State& state) {
    EmitterBench bench;
    const particle::EmitterRecord record{bench.record, sizeof bench.record};
    particle::EmitterState emitter{};
    particle::EmitterState_Init(&emitter, record);
    emitter.mode = particle::kModeVolumeCube;
    emitter.hasHistory = true;
    std::atomic<int32_t> reserved{0};
    particle::EmitArgs args{};
    args.multiplier = 1.0f;
    args.viewPoint = Vec4_UnitW();
    args.baseFrame = Mat44_Identity();
    args.modelFrame = Mat44_Identity();
    float x = 0.0f;
    // The system builds one context a frame for all its emitters.
    particle::EmitContext context;
    context.system = &bench;
    context.allocate = &HandOne;
    context.reservedBytes = &reserved;
    context.particleStride = 104;
    context.timeStep = 1.0f / 30.0f;
    for (auto _ : state) {
        x += 0.25f;
        args.baseFrame.r[3] = Vec4_Set(x, 0.0f, 0.0f, 1.0f);
        args.baseFrame.r[0] = Vec4_Set(1.0f, 0.01f * x, 0.0f, 0.0f);
        particle::Emitter_Emit(&emitter, record, &context, args);
        reserved.store(0, std::memory_order_relaxed);
        benchmark::DoNotOptimize(bench.batch);
    }
}

// The floor: the same record reads, the carry, the three quadratics of the position and axes and
// the header words, in plain scalar code.
struct PlainEmitter {
    float previous[4][3], twoAgo[4][3];
    float carry, previousStep;
};

void PlainFrameStep(PlainEmitter& e, const uint8_t* record, const float (&frame)[4][3], float dt,
                    particle::SpawnBatch& b, std::atomic<int32_t>& reserved) {
    auto f = [&](uint32_t at) {
        float v;
        std::memcpy(&v, record + at, 4);
        return v;
    };
    const float rate = f(eo::rate) * f(eo::RateModulate);
    const float period = 1.0f / rate;
    const float n = std::ceil((dt - e.carry) * rate);
    const uint32_t count = n > 0.0f ? uint32_t(n) : 0u;
    b.startTime = e.carry;
    e.carry = std::fmin(std::fmax(float(count) * period + e.carry - dt, 0.0f), period);
    b.count = count < 64 ? count : 64;
    reserved.fetch_add(int32_t((count + 63) / 64 * 64 * 104)); // the storage budget
    reserved.store(0, std::memory_order_relaxed);
    b.spacing = period;
    b.inverseTimeStep = 1.0f / dt;
    b.previousTimeStep = e.previousStep;
    const float dirLength = std::sqrt(f(eo::directionX) * f(eo::directionX) + f(eo::directionY) * f(eo::directionY) +
                                      f(eo::directionZ) * f(eo::directionZ));
    b.direction[0] = f(eo::directionX) / dirLength, b.direction[1] = f(eo::directionY) / dirLength;
    b.direction[2] = f(eo::directionZ) / dirLength;
    b.speed = f(eo::speed), b.speedRandom = f(eo::speedRandom), b.spread = f(eo::spread) * 1.5707964f;
    b.spreadRandom = f(eo::SpreadRandom), b.minDistance = f(eo::minDistance);
    b.distanceRange = std::fmax(f(eo::maxDistance) - f(eo::minDistance), 0.0f);
    b.awayFromCenter = f(eo::awayFromCenter), b.awayFromAxis = f(eo::awayFromAxis), b.alongAxis = f(eo::alongAxis);
    b.directionalSpeed = f(eo::directionalSpeed), b.aroundAxis = f(eo::aroundAxis);
    b.randomDirection = f(eo::randomDirection), b.volumeSweep = f(eo::volumeSweep);
    b.sectionRadius = f(eo::sectionRadius);
    // The gates the emitter reads: mute, distance modulation, the rate scalings, the bursts.
    const bool gated = record[eo::Mute] != 0 || f(eo::EmissionModulationStartDistance) < f(eo::EmissionModulationEndDistance) ||
                       f(eo::ScaleRateBySpeed) > 0.0f || f(eo::ScaleRateBySize) > 0.0f || f(eo::ScaleRateByDistance) > 0.0f ||
                       f(eo::EmitBySpeedInverseThreshold) > 0.0f || f(eo::RateRandom) > 0.0f;
    int32_t burstCount;
    std::memcpy(&burstCount, record + eo::BurstCount, 4);
    if (gated || burstCount > 0) b.count = 0;
    // The motion test and the unit axes.
    bool moved = false;
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k) moved = moved || std::fabs(frame[row][k] - e.previous[row][k]) >= 0.0001f;
    b.motionClass = moved ? 2 : 0;
    float unit[3][3];
    for (int row = 0; row < 3; ++row) {
        const float s = frame[row][0] * frame[row][0] + frame[row][1] * frame[row][1] + frame[row][2] * frame[row][2];
        const float k = s > 1e-30f ? 1.0f / std::sqrt(s) : 1.0f;
        for (int c = 0; c < 3; ++c) unit[row][c] = frame[row][c] * k;
    }
    benchmark::DoNotOptimize(unit);
    const float g = e.previousStep, h = e.previousStep + dt;
    const float r1 = 1.0f / ((h - g) * h), r2 = 1.0f / ((g - h) * g);
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k) {
            const float a1 = (frame[row][k] - e.twoAgo[row][k]) * r1, a2 = (e.previous[row][k] - e.twoAgo[row][k]) * r2;
            const float A = a1 + a2, B = -(a1 * g + a2 * h), C = e.twoAgo[row][k];
            if (row == 3) {
                b.position[0][k] = C, b.position[1][k] = B, b.position[2][k] = A;
            } else {
                b.axes[0][k * 3 + row] = C, b.axes[1][k * 3 + row] = B, b.axes[2][k * 3 + row] = A;
            }
            e.twoAgo[row][k] = e.previous[row][k];
            e.previous[row][k] = frame[row][k];
        }
    e.previousStep = dt;
}

void EmitterFrameStep_Floor(benchmark::State& state) {
    EmitterBench bench;
    PlainEmitter e{};
    e.previousStep = 0.1f;
    std::atomic<int32_t> reserved{0};
    float frame[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    float x = 0.0f;
    for (auto _ : state) {
        x += 0.25f;
        frame[3][0] = x;
        frame[0][1] = 0.01f * x;
        PlainFrameStep(e, bench.record, frame, 1.0f / 30.0f, bench.batch, reserved);
        benchmark::DoNotOptimize(bench.batch);
    }
}

// Four lanes a step, 1,024 steps an iteration; each side's lanes depend on their own last draw.
constexpr int kRandomSteps = 1024;

void EmitterRandom_Ours(benchmark::State& state) {
    particle::EmitterRandom lanes{{0.3523565f, 0.1022880f, 0.7304891f, 0.0608790f}};
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kRandomSteps; ++i) {
            const particle::EmitterRandom drawn = particle::EmitterRandom_Draw(&lanes);
            sum += drawn.lane[0] + drawn.lane[1] + drawn.lane[2] + drawn.lane[3];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRandomSteps * 4);
}

void EmitterRandom_Pcg32(benchmark::State& state) {
    pcg32 lanes[4] = {pcg32(1, 11), pcg32(2, 12), pcg32(3, 13), pcg32(4, 14)};
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kRandomSteps; ++i)
            for (pcg32& lane : lanes) sum += static_cast<float>(lane() >> 8) * (1.0f / 16777216.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRandomSteps * 4);
}

} // namespace

BENCHMARK(EmitterFrameStep_Ours)->Name("EmitterFrameStep/ours:emitter");
BENCHMARK(EmitterFrameStep_Floor)->Name("EmitterFrameStep/floor:plain_scalar");

BENCHMARK(BlockTakeFree_Ours)->Name("BlockTakeFree/ours:block_pool")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BlockTakeFree_Tbb)
    ->Name("BlockTakeFree/peer:tbb_concurrent_bounded_queue")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(RampBake_Ours)->Name("RampBakeNineKeySpline/ours:ramp_row");
BENCHMARK(RampBake_Gsl)->Name("RampBakeNineKeySpline/peer:gsl_cspline");
BENCHMARK(EmitterRandom_Ours)->Name("EmitterRandomFourLanes/ours:lehmer_lanes");
BENCHMARK(EmitterRandom_Pcg32)->Name("EmitterRandomFourLanes/peer:pcg32x4");
