// The particle block pool's take and free (under its spin lock, as the emission jobs take
// blocks) beside oneTBB's concurrent_bounded_queue<uint16_t> as the free list doing the same take
// and free, on 1 and 8 threads; and the bake of one nine-key spline ramp into its 256-sample row
// (curve build, 256 evaluations, the bytes) beside GSL's cubic spline set up over the same keys
// and evaluated at the same 256 points. One emitter frame step (its frame, its emission count and
// one full-transform batch header with its polynomials) beside a plain scalar version of the same
// formulas doing the same record reads and header writes (a floor), and beside every step the
// emitter must take for that frame in plain code (the required-work floor). The emitters' four-lane
// random step beside four pcg32 generators, each drawn into a [0, 1) float.
#include "render/fx/curve_lookup_table.h"
#include "render/fx/particles/particle_emission.h"
#include "render/fx/particles/particle_pools.h"
#include "render/fx/particles/particle_ramps.h"
#include "render/fx/particles/particle_random.h"
#include "render/fx/particles/particle_spawn.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_spline.h>
#include <pcg_random.hpp>
#include <tbb/concurrent_queue.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The function-local static makes the setup run once however many benchmark threads arrive
// together: one thread runs the lambda while the rest wait for it to finish. A failed build
// aborts, so no timing starts on a pool that was not set up.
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

// Each thread holds at most one block at a time, so occupancy stays tiny and the cost measured is
// the pool's bookkeeping plus contention for the lock. Ready comes before GetMemory because it
// builds the memory used here.
void BlockTakeFree_Ours(benchmark::State& state) {
    Ready();
    particle::Memory* m = particle::GetMemory();
    for (auto _ : state) {
        particle::Block* block = particle::BlockPool_TakeBlock(kMin, kMax);
        benchmark::DoNotOptimize(block);
        // Free is called directly on the block list, so this side takes the lock itself. It is
        // released before the next take, which leaves a gap for the other threads between the two
        // halves of an iteration.
        m->blockLock.Lock();
        m->blocks.Free(block);
        m->blockLock.Unlock();
    }
}

struct BlockRecord {
    uint8_t bytes[32];
};

// The queue holds the indices of free records, filled once with 0 to kBlockCount - 1 and left
// allocated until exit. The uint16_t counter requires kBlockCount to be at most 65,535; a larger
// count would never end the loop.
tbb::concurrent_bounded_queue<uint16_t>& TbbFreeList() {
    static auto* queue = [] {
        auto* q = new tbb::concurrent_bounded_queue<uint16_t>;
        for (uint16_t i = 0; i < particle::kBlockCount; ++i) q->push(i);
        return q;
    }();
    return *queue;
}

// An index belongs to the thread that popped it until it is pushed back, so the write to its
// record needs no lock. The queue is first in, first out: a returned index goes to the back, and
// successive pops walk through the records instead of reusing the last one.
void BlockTakeFree_Tbb(benchmark::State& state) {
    static BlockRecord* records = new BlockRecord[particle::kBlockCount];
    tbb::concurrent_bounded_queue<uint16_t>& queue = TbbFreeList();
    for (auto _ : state) {
        uint16_t index = 0;
        // try_pop does not wait. On an empty queue the iteration does no work but still counts in
        // the average.
        if (!queue.try_pop(index)) continue;
        BlockRecord* record = &records[index];
        record->bytes[16] = 64; // the same preparation a taken block gets
        benchmark::DoNotOptimize(record);
        queue.push(index);
    }
}

using Entry = tParticleCurveRampEntry;
constexpr int kKeys = 9;
// Positions rise strictly from 0 to 1, which GSL's spline setup requires of its x values. The gaps
// are uneven (0.1 and 0.15), so neither side can assume a fixed key spacing.
const Entry kSpline[kKeys] = {
    {0, 0.0f, 0.0f, eRampInterpolation::kSpline},  {1, 0.1f, 0.3f, eRampInterpolation::kSpline},
    {2, 0.2f, 0.9f, eRampInterpolation::kSpline},  {3, 0.35f, 0.6f, eRampInterpolation::kSpline},
    {4, 0.5f, 0.75f, eRampInterpolation::kSpline}, {5, 0.6f, 0.2f, eRampInterpolation::kSpline},
    {6, 0.75f, 0.4f, eRampInterpolation::kSpline}, {7, 0.9f, 0.95f, eRampInterpolation::kSpline},
    {8, 1.0f, 0.1f, eRampInterpolation::kSpline}};

// The bake and the release are both timed. Releasing inside the loop lets one parm be baked again
// in the next iteration.
void RampBake_Ours(benchmark::State& state) {
    Ready();
    particle::RampParm parm;
    parm.ramps.scalar[0] = {kSpline, kKeys}; // nine entries: a row of its own every time
    for (auto _ : state) {
        particle::RampParm_BakeScalar(&parm);
        // Rows lie end to end in the atlas, 256 samples each, so row 2 would have its sample 100
        // at index 612. The read comes before the release, while the row still belongs to this
        // parm.
        benchmark::DoNotOptimize(particle::GetMemory()->scalarAtlas[256 * parm.rowOrMode[0] + 100]);
        particle::RampParm_Release(&parm);
    }
}

// Copying the keys into doubles and allocating the accelerator happen once, outside the timing.
// The spline is allocated, solved and freed in each iteration, so heap work is part of this side's
// cost.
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
        // The accelerator remembers the interval of the last lookup. Resetting it starts each row
        // from the first interval instead of the one where k = 255 ended.
        gsl_interp_accel_reset(accel);
        for (int k = 0; k < 256; ++k) {
            // The points run from 0 to 255/256, about 0.996, so they stay inside the key range,
            // outside which GSL reports a domain error. The last key at 1.0 shapes the curve but
            // is not sampled itself.
            const double v = gsl_spline_eval(spline, k / 256.0, accel);
            // A cubic through these keys can overshoot [0, 1], so the ends are clamped before the
            // conversion, which would otherwise leave the byte's range. The fraction is cut off,
            // not rounded: 0.5 gives 127.5 and is stored as 127.
            row[k] = uint8_t(v <= 0.0 ? 0 : v >= 1.0 ? 255 : v * 255.0);
        }
        benchmark::DoNotOptimize(row[100]);
        gsl_spline_free(spline);
    }
    gsl_interp_accel_free(accel);
}

namespace eo = particle::emitter_offsets;

// One emitter's settings as raw bytes, read through the eo offsets, together with the batch header
// that the steps fill. The record starts at zero, so a setting the constructor leaves alone reads
// as 0, which keeps the optional gates of the plain steps closed. The direction must not be zero,
// since PlainFrameStep divides by its length without a test.
struct EmitterBench {
    alignas(8) uint8_t record[particle::kEmitterRecordBytes] = {};
    particle::SpawnBatch batch{};
    EmitterBench() {
        auto set = [&](uint32_t at, float v) { std::memcpy(record + at, &v, 4); };
        record[eo::emitterType] = 4;
        // With 2 here, RequiredFrameStep also compares the axes, so the motion class can reach 2.
        // The benchmark frames move by 0.25 and turn an axis component by 0.0025 per step, both
        // above the 0.0001 threshold.
        record[eo::SubFrameInterpolation] = 2;
        set(eo::rate, 30.0f), set(eo::RateModulate, 1.0f), set(eo::speed, 2.0f), set(eo::spread, 0.3f);
        set(eo::directionY, 1.0f), set(eo::volumeSweep, 1.0f);
        // A negative cap means no cap in RequiredFrameStep. Left at zero, it would limit the rate
        // to 0 and no particle would be emitted there.
        const int32_t cap = -1;
        std::memcpy(record + eo::EmissionCap, &cap, 4);
    }
};

// The allocation callback: it always grants the same batch, for at most 64 particles, and reports
// that there is no more. A request for 100 therefore gets 64 and the other 36 are dropped. The
// self pointer must be an EmitterBench; the context is ignored, so RequiredFrameStep can pass
// null.
bool HandOne(void* self, particle::EmitContext*, uint32_t wanted, particle::BatchGrant* out) {
    auto* b = static_cast<EmitterBench*>(self);
    *out = {&b->batch, wanted < 64 ? wanted : 64, 0.5f};
    // The count is written here because RequiredFrameStep fills the rest of the header but never
    // sets it.
    b->batch.count = out->count;
    return false; // one batch a frame
}

// The emitter, its record and the context live across iterations, so each step sees the history
// and carry left by the one before. Only the frame's position and first axis change, and both
// change every time.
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
        // Emptying the budget after each frame keeps the reserved bytes from piling up until the
        // emitter is refused storage, which would shorten the step being timed.
        reserved.store(0, std::memory_order_relaxed);
        benchmark::DoNotOptimize(bench.batch);
    }
}

// The floor: the same record reads, the carry, the three quadratics of the position and axes and
// the header words, in plain scalar code.
struct PlainEmitter {
    // Rows 0 to 2 hold the axes and row 3 the position, for the last frame and the one before it.
    // previousStep is a divisor in PlainFrameStep and must be nonzero before the first call.
    float previous[4][3], twoAgo[4][3];
    float carry, previousStep;
};

// One frame without early exits: the header, the unit axes and the polynomials are computed
// whatever the gates say, and a closed gate merely sets the count to zero afterwards. The rate
// must be nonzero because its inverse is the spacing.
void PlainFrameStep(PlainEmitter& e, const uint8_t* record, const float (&frame)[4][3], float dt,
                    particle::SpawnBatch& b, std::atomic<int32_t>& reserved) {
    auto f = [&](uint32_t at) {
        float v;
        std::memcpy(&v, record + at, 4);
        return v;
    };
    const float rate = f(eo::rate) * f(eo::RateModulate);
    const float period = 1.0f / rate;
    // The carry is the time of the first birth within this frame. At a rate of 40 with a step of
    // 1/30, a carry of 0 gives ceil(1.33) = 2 births, at 0 and 0.025, and leaves a carry of
    // 0.0167. The next frame then gives ceil(0.67) = 1 birth, at 0.0167.
    const float n = std::ceil((dt - e.carry) * rate);
    const uint32_t count = n > 0.0f ? uint32_t(n) : 0u;
    // Stored before the carry is replaced, since the new carry belongs to the next frame.
    b.startTime = e.carry;
    e.carry = std::fmin(std::fmax(float(count) * period + e.carry - dt, 0.0f), period);
    b.count = count < 64 ? count : 64;
    // Storage is counted in whole groups of 64 particles of 104 bytes: one particle reserves 6,656
    // bytes and 65 reserve 13,312.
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
    // The clamp keeps the range from going negative when the maximum lies below the minimum.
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
    // This version has no position-only class: a change in the position or in an axis gives 2.
    b.motionClass = moved ? 2 : 0;
    float unit[3][3];
    for (int row = 0; row < 3; ++row) {
        const float s = frame[row][0] * frame[row][0] + frame[row][1] * frame[row][1] + frame[row][2] * frame[row][2];
        // A row of nearly zero length keeps its values, which avoids dividing by zero.
        const float k = s > 1e-30f ? 1.0f / std::sqrt(s) : 1.0f;
        for (int c = 0; c < 3; ++c) unit[row][c] = frame[row][c] * k;
    }
    // The unit axes go into no header field, so without this the compiler could drop their
    // computation.
    benchmark::DoNotOptimize(unit);
    // Time is measured from the frame two steps back: twoAgo lies at 0, previous at g and the
    // current frame at h. The quadratic A*t*t + B*t + C passes through those three samples. With g
    // = 1, h = 2 and values 0, 1, 2, r1 is 0.5 and r2 is -1, so a1 = 1, a2 = -1, A = 0, B = 1 and
    // C = 0: steady motion, as expected.
    const float g = e.previousStep, h = e.previousStep + dt;
    const float r1 = 1.0f / ((h - g) * h), r2 = 1.0f / ((g - h) * g);
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k) {
            const float a1 = (frame[row][k] - e.twoAgo[row][k]) * r1, a2 = (e.previous[row][k] - e.twoAgo[row][k]) * r2;
            const float A = a1 + a2, B = -(a1 * g + a2 * h), C = e.twoAgo[row][k];
            if (row == 3) {
                b.position[0][k] = C, b.position[1][k] = B, b.position[2][k] = A;
            } else {
                // Axes are stored by columns, so component k of axis row goes to k * 3 + row: the
                // z component of the second axis lands at index 7.
                b.axes[0][k * 3 + row] = C, b.axes[1][k * 3 + row] = B, b.axes[2][k * 3 + row] = A;
            }
            // The history shifts in place. twoAgo must take the old previous value before that is
            // overwritten, and both only after the coefficients have read them.
            e.twoAgo[row][k] = e.previous[row][k];
            e.previous[row][k] = frame[row][k];
        }
    e.previousStep = dt;
}

void EmitterFrameStep_Floor(benchmark::State& state) {
    EmitterBench bench;
    PlainEmitter e{};
    // RequiredFrameStep uses the same value after a reset; zero would make r2 infinite in the
    // first frame.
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

// The required-work floor: every step the emitter's frame step must take for this emitter, in
// plain scalar code: the skip and hidden tests, the direction, each gate of the frame (re-placement,
// distance modulation, decay, follow, camera space, scripted frames, the mode's frame with the
// volume offset, the reset, both smoothings, the ribbon distance), the whole count (mute, rate
// random, counter mode, the four rate scalings, the cap, the carry in double as the count mend
// asks, the burst schedule, the pending burst, the 1,000 and ribbon caps, the budget), the motion
// class over four and twelve lanes, the spawn routine of the mode, the unit axes, the inherited
// velocity test, the batch asked of the system through its callback, the whole header and the
// three polynomials, the system record test and the history.
struct RequiredEmitter {
    // history rows 0 to 2 are the axes of the last frame and rows 3 to 5 those of the frame before
    // it. Bit 0 of flags asks for a reset, which refills both from the current frame.
    float random[4];
    float previous[4], twoAgo[4], history[6][4];
    float carry, previousStep, emissionScale = 1.0f, previousRate, rateRise, ribbonDistance, toNextBurst;
    int32_t burstMultiplier = 1, pendingBurst;
    uint32_t burstsDone, lastEmitted;
    uint8_t mode = particle::kModeVolumeCube, flags;
};

struct RequiredContext {
    float frame[4][4];
    float unitAxes[3][4];
    float direction[3], inherited[4];
    float multiplier, timeStep, start, spacing;
    uint32_t count, motionClass, emittedTotal, particleStride = 104, heldCapacity, ribbonBlockLimit = 511;
    uint8_t flags;
    bool inheritVelocity;
    std::atomic<int32_t>* reserved;
    particle::SpawnRoutine spawn;
    void* system;
    particle::AllocateParticlesFn allocate;
};

// Gates that this benchmark's emitter leaves closed are still tested, and opening one aborts. The
// test is thus paid for, and a changed record cannot quietly time a step that lacks the work it
// asks for. State flows from the frame to the count, the motion class and the batch, and the
// history is updated last.
void RequiredFrameStep(RequiredEmitter& e, const uint8_t* record, RequiredContext& x,
                       const float (&base)[4][4], float multiplier, bool hidden, bool replaced,
                       const float* viewPoint, float* systemRecord) {
    auto f = [&](uint32_t at) {
        float v;
        std::memcpy(&v, record + at, 4);
        return v;
    };
    auto i32 = [&](uint32_t at) {
        int32_t v;
        std::memcpy(&v, record + at, 4);
        return v;
    };
    auto length3 = [](const float* v) {
        const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        return s < FLT_MIN ? 0.0f : std::sqrt(s);
    };
    const float dt = x.timeStep;
    bool skipped = dt == 0.0f;
    // Hiding drops the carry and requests a reset, so an emitter that reappears does not draw a
    // path across the gap. A step of zero skips the frame without touching the emitter.
    if (!skipped && hidden) e.flags |= 1, e.carry = 0.0f, e.previousStep = 0.0f, skipped = true;
    x.multiplier = multiplier * e.emissionScale;
    const float dx = f(eo::directionX), dy = f(eo::directionY), dz = f(eo::directionZ);
    const float ds = dx * dx + dy * dy + dz * dz;
    if (ds > 1e-30f) {
        const float inv = 1.0f / std::sqrt(ds);
        x.direction[0] = dx * inv, x.direction[1] = dy * inv, x.direction[2] = dz * inv;
    } else {
        x.direction[0] = 0.0f, x.direction[1] = 1.0f, x.direction[2] = 0.0f;
    }
    // The return comes after the multiplier and the direction, so a skipped frame still refreshes
    // those two in the context.
    if (skipped) return;

    // The frame.
    float frame[4][4];
    std::memcpy(frame, base, sizeof frame);
    if (replaced) e.flags |= 1, e.carry = 0.0f, e.previousStep = 0.0f, e.ribbonDistance = 0.0f;
    bool modulationZero = false;
    const float startD = f(eo::EmissionModulationStartDistance), endD = f(eo::EmissionModulationEndDistance);
    // Modulation needs 0 <= start < end, so the zeros in this record leave it off. With start 10,
    // end 20 and a viewer 15 away, t is 0.5 and the multiplier is scaled by the midpoint of the
    // two values. The distance is measured before the volume offset moves the origin.
    if (startD >= 0.0f && endD >= 0.0f && startD < endD) {
        const float v[3] = {viewPoint[0] - frame[3][0], viewPoint[1] - frame[3][1],
                            viewPoint[2] - frame[3][2]};
        const float t = std::clamp((length3(v) - startD) / (endD - startD), 0.0f, 1.0f);
        const float m =
            (1.0f - t) * f(eo::EmissionModulationStartValue) + t * f(eo::EmissionModulationEndValue);
        x.multiplier *= m;
        modulationZero = m == 0.0f;
    }
    if (e.mode == particle::kModeDecay ||
        (x.flags & (particle::kContextFollowSystem | particle::kContextCameraSpace)) != 0)
        std::abort(); // not this emitter's frame
    const uint8_t custom = record[eo::CustomType];
    if (custom == 3 || custom == 5 || e.mode >= particle::kModeScriptedLine) std::abort();
    // The offset is given along the frame's own axes, so it turns with the emitter. It has to be
    // applied before the reset and the motion test, which compare the offset origin.
    if (e.mode >= particle::kModeVolumeCube && e.mode <= particle::kModeVolumeTorus) {
        const float o[3] = {f(eo::volumeOffsetX), f(eo::volumeOffsetY), f(eo::volumeOffsetZ)};
        for (int k = 0; k < 4; ++k)
            frame[3][k] += o[0] * frame[0][k] + o[1] * frame[1][k] + o[2] * frame[2][k];
    }
    // After a reset the history equals the current frame, so that frame counts as static and its
    // motion starts from nothing. Setting previousStep to 0.1 keeps the divisors below away from
    // zero.
    if ((e.flags & 1) != 0) {
        std::memcpy(e.previous, frame[3], 16), std::memcpy(e.twoAgo, frame[3], 16);
        e.previousStep = 0.1f;
        for (int i = 0; i < 3; ++i)
            std::memcpy(e.history[i], frame[i], 16), std::memcpy(e.history[i + 3], frame[i], 16);
        e.flags &= ~1;
    }
    if (f(eo::SmoothPosition) > 0.0f || f(eo::SmoothOrientation) > 0.0f) std::abort();
    if ((x.flags & particle::kContextRibbon) != 0) std::abort();
    std::memcpy(x.frame, frame, sizeof frame);

    // The count.
    x.count = 0, x.start = 0.0f, x.spacing = 0.0f;
    uint32_t n = 0, count = 0;
    if (record[eo::Mute] == 0) {
        double c = double(x.multiplier) * f(eo::RateModulate);
        if (f(eo::RateRandom) > 0.0f) std::abort();
        if (!std::isfinite(c)) c = 0.0;
        const float rate = f(eo::rate);
        if (record[eo::RateMode] == 1) std::abort();
        const bool inverse = f(eo::EmitBySpeedInverseThreshold) > 0.0f && dt > 0.0f;
        const bool size = f(eo::ScaleRateBySize) > 0.0f && record[eo::emitterType] == 4;
        const bool speed = f(eo::ScaleRateBySpeed) > 0.0f && dt > 0.0f && !inverse;
        const bool distance = f(eo::ScaleRateByDistance) > 0.0f && !inverse;
        if (inverse || size || speed || distance) std::abort();
        const int32_t capValue = i32(eo::EmissionCap);
        // The cap limits the rate per second, not the number of particles in a frame.
        const double cap = capValue < 0 ? double(3.4028235e38f) : double(capValue);
        const double rated = std::min(double(rate) * c, cap);
        const float R = std::isnan(rated) ? 0.0f : float(std::min(rated, double(FLT_MAX)));
        if (R > 0.0001f) {
            const float period = 1.0f / R;
            const double wanted = std::ceil(double((dt - e.carry) * R));
            // A frame gives at most 1,000 births and the surplus is lost, not postponed. At a rate
            // of 60,000 and a step of 1/30, 2,000 are wanted and 1,000 kept; the carry works out
            // at about -0.017 and is clamped to 0.
            n = wanted > 0.0 ? uint32_t(std::min(wanted, 1000.0)) : 0u;
            x.start = e.carry, x.spacing = period;
            const float carry = float(n) * period + e.carry - dt;
            e.carry = std::isfinite(carry) ? std::clamp(carry, 0.0f, period) : 0.0f;
        } else {
            e.carry = 0.0f;
        }
        // The 64-bit arithmetic keeps the sum and product from overflowing. Here the limit is (0 +
        // 0) * 1 = 0 and no burst has been done, so the first branch is taken; a negative limit
        // would never count as reached.
        const int64_t limit = (int64_t{i32(eo::BurstCount)} + e.pendingBurst) * e.burstMultiplier;
        int64_t b = 0;
        if (limit >= 0 && int64_t{e.burstsDone} >= limit) {
            b = 0;
        } else if (e.toNextBurst > dt) {
            e.toNextBurst -= dt;
        } else {
            std::abort(); // no bursts in this emitter
        }
        b = std::clamp<int64_t>(b + e.pendingBurst, 0, 1000);
        e.pendingBurst = 0;
        count = n;
        if (b > 0) std::abort();
        count = std::min(count, 1000u);
        if ((x.flags & particle::kContextRibbon) != 0) std::abort();
        if (count > 0) {
            const int64_t bytes = int64_t{(count + 63) / 64} * 64 * x.particleStride;
            const int32_t add = int32_t(std::min<int64_t>(bytes, particle::kEmissionBudgetBytes));
            // The bytes are added first and taken back if the total reaches the budget, so
            // concurrent emitters need no lock. A refused frame emits nothing, and because the
            // carry has already advanced, its particles are not made up later.
            if (x.reserved->fetch_add(add, std::memory_order_relaxed) + add >= particle::kEmissionBudgetBytes)
                x.reserved->fetch_sub(add, std::memory_order_relaxed), count = 0;
        }
        x.count = count;
        e.lastEmitted = count;
        x.emittedTotal += count;
    }

    // The motion class and the mode's routine.
    uint32_t motion = 0;
    const uint8_t interpolation = record[eo::SubFrameInterpolation];
    if (interpolation != 0) {
        // Class 1 means that only the position moved. The axis test below can raise it to 2 even
        // when the position stands still.
        for (int k = 0; k < 4; ++k) motion |= std::fabs(frame[3][k] - e.previous[k]) >= 0.0001f ? 1u : 0u;
        if (interpolation == 2 && e.mode != particle::kModeOmni) {
            bool axes = false;
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 4; ++k)
                    axes = axes || std::fabs(frame[i][k] - e.history[i][k]) >= 0.0001f;
            if (axes) motion = 2;
        }
    }
    x.motionClass = motion;
    x.spawn = particle::SpawnRoutine_ForMode(e.mode);

    // Without particles no batch is requested, yet the history at the end still advances, so the
    // next batch gets up-to-date motion.
    if (x.count != 0 && (x.flags & particle::kContextSuppressed) == 0 && !modulationZero) {
        for (int i = 0; i < 3; ++i) {
            const float s = frame[i][0] * frame[i][0] + frame[i][1] * frame[i][1] + frame[i][2] * frame[i][2];
            const float k = s > 1e-30f ? 1.0f / std::sqrt(s) : 1.0f;
            for (int c = 0; c < 3; ++c) x.unitAxes[i][c] = frame[i][c] * k;
            x.unitAxes[i][3] = 0.0f;
        }
        x.inherited[0] = x.inherited[1] = x.inherited[2] = x.inherited[3] = 0.0f;
        if (x.inheritVelocity && f(eo::InheritVelocityAmt) != 0.0f) std::abort();
        const float g = e.previousStep, h = e.previousStep + dt;
        const float d1 = (h - g) * h, d2 = (g - h) * g;
        // A zero divisor gives a factor of 0 instead of infinity, so the coefficients stay finite.
        const float r1 = d1 != 0.0f ? 1.0f / d1 : 0.0f, r2 = d2 != 0.0f ? 1.0f / d2 : 0.0f;
        // Laid out as the header takes them: the position's C, B, A, then the axes by columns.
        float position[3][3], axes[3][9];
        for (int row = 0; row < 4; ++row) {
            const float* p2 = row == 3 ? e.twoAgo : e.history[row + 3];
            const float* p1 = row == 3 ? e.previous : e.history[row];
            for (int k = 0; k < 3; ++k) {
                const float a1 = (frame[row][k] - p2[k]) * r1, a2 = (p1[k] - p2[k]) * r2;
                // A static emitter takes the current frame as its constant, because only that term
                // is copied into the header. The axes follow the same rule below unless the class
                // is 2.
                const float C = motion == 0 ? frame[row][k] : p2[k], B = -(a1 * g + a2 * h), A = a1 + a2;
                if (row == 3) {
                    position[0][k] = C, position[1][k] = B, position[2][k] = A;
                } else {
                    axes[0][k * 3 + row] = motion == 2 ? C : frame[row][k];
                    axes[1][k * 3 + row] = B, axes[2][k * 3 + row] = A;
                }
            }
        }
        uint32_t done = 0;
        // The loop continues until the count is covered, a grant comes back empty or the callback
        // reports no more. HandOne ends it after one batch.
        while (done < x.count) {
            particle::BatchGrant grant{};
            const bool more = x.allocate(x.system, nullptr, x.count - done, &grant);
            if (grant.batch == nullptr || grant.count == 0) break;
            particle::SpawnBatch& b = *grant.batch;
            b.shapeCode = particle::kShapeCodes[e.mode];
            b.motionClass = motion;
            // A later batch starts where the one before it stopped: after 64 particles at a
            // spacing of 1/3000, it begins about 0.021 later.
            b.startTime = x.start + float(done) * x.spacing;
            b.spacing = x.spacing;
            b.blockAge = grant.blockAge;
            b.inverseTimeStep = 1.0f / dt;
            b.previousTimeStep = e.previousStep;
            b.decaySlot = 0;
            // Bit 2 (value 4) is set only together with bit 0, so a decay colour taken from the
            // emissive gives 5, and 7 with surface emission.
            uint32_t flags = 0;
            if (record[eo::UseDecayColor] != 0)
                flags |= 1u | (record[eo::DecayColorFromEmissive] != 0 ? 4u : 0u);
            if (record[eo::EmitFromSurface] != 0) flags |= 2u;
            b.flags = flags;
            std::memcpy(b.direction, x.direction, 12);
            b.speed = f(eo::speed), b.speedRandom = f(eo::speedRandom), b.spread = f(eo::spread) * 1.5707964f;
            b.spreadRandom = f(eo::SpreadRandom), b.minDistance = f(eo::minDistance);
            b.distanceRange = std::max(f(eo::maxDistance) - f(eo::minDistance), 0.0f);
            b.awayFromCenter = f(eo::awayFromCenter), b.awayFromAxis = f(eo::awayFromAxis);
            b.alongAxis = f(eo::alongAxis), b.directionalSpeed = f(eo::directionalSpeed);
            b.aroundAxis = f(eo::aroundAxis), b.randomDirection = f(eo::randomDirection);
            b.volumeSweep = f(eo::volumeSweep), b.sectionRadius = f(eo::sectionRadius);
            // Static: the frame itself; moving: the position's polynomial; full: the axes' too.
            if (motion == 0)
                std::memcpy(b.position, position, sizeof position[0]);
            else
                std::memcpy(b.position, position, sizeof position);
            if (motion == 2)
                std::memcpy(b.axes, axes, sizeof axes);
            else
                std::memcpy(b.axes, axes, sizeof axes[0]);
            std::memcpy(b.velocityEnd, x.inherited, 12);
            std::memcpy(b.velocityStart, x.inherited, 12);
            done += grant.count;
            if (!more) break;
        }
    }
    if (systemRecord != nullptr) std::abort();

    // Older entries are overwritten first; in the other order both generations would hold the
    // current frame.
    std::memcpy(e.twoAgo, e.previous, 16);
    std::memcpy(e.previous, frame[3], 16);
    e.previousStep = dt;
    for (int i = 0; i < 3; ++i)
        std::memcpy(e.history[i + 3], e.history[i], 16), std::memcpy(e.history[i], frame[i], 16);
}

void EmitterFrameStep_Required(benchmark::State& state) {
    EmitterBench bench;
    RequiredEmitter e{};
    // The first iteration therefore runs as a static frame, and the following ones see both the
    // position and the axis move.
    e.flags = 1; // reset pending
    std::atomic<int32_t> reserved{0};
    RequiredContext context{};
    context.reserved = &reserved;
    context.system = &bench;
    context.allocate = &HandOne;
    context.timeStep = 1.0f / 30.0f;
    float base[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const float view[4] = {0, 0, 0, 1};
    float x = 0.0f;
    for (auto _ : state) {
        x += 0.25f;
        base[3][0] = x;
        base[0][1] = 0.01f * x;
        RequiredFrameStep(e, bench.record, context, base, 1.0f, false, false, view, nullptr);
        reserved.store(0, std::memory_order_relaxed);
        benchmark::DoNotOptimize(bench.batch);
    }
}

// Four lanes a step, 1,024 steps an iteration; each side's lanes depend on their own last draw.
constexpr int kRandomSteps = 1024;

// The lanes are seeded once and carry on across iterations, so the draws form one long dependent
// chain. Summing the lanes uses every result.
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
    // The second argument selects a separate pcg stream for each lane, so the four sequences
    // differ by more than their seeds.
    pcg32 lanes[4] = {pcg32(1, 11), pcg32(2, 12), pcg32(3, 13), pcg32(4, 14)};
    for (auto _ : state) {
        float sum = 0.0f;
        // Dropping 8 bits leaves 24, which a float holds exactly. The largest draw is
        // 16777215/16777216, so the result never rounds up to 1.
        for (int i = 0; i < kRandomSteps; ++i)
            for (pcg32& lane : lanes) sum += static_cast<float>(lane() >> 8) * (1.0f / 16777216.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRandomSteps * 4);
}

} // namespace

BENCHMARK(EmitterFrameStep_Ours)->Name("EmitterFrameStep/ours:emitter");
BENCHMARK(EmitterFrameStep_Floor)->Name("EmitterFrameStep/floor:plain_scalar");
BENCHMARK(EmitterFrameStep_Required)->Name("EmitterFrameStep/floor:required_work");

// Wall-clock time is used so that waiting for the lock or for another thread counts in the result.
// The two thread counts show the cost alone and under contention.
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
