// The animation driver pass over 40 creatures (the heading step, then every driver step into the
// 145 slots), allocations counted. The floor is a plain scalar loop over the same creatures: the
// same heading step, then the same drivers with the same formulas into the same slot arrays,
// without the pass's partner walk, helper calls and stick shaping branches.
#include "bench/heap_count.h"
#include "core/math/scalar.h"
#include "gameobjects/creatures/soldier/creature_anim_drivers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

constexpr int kCreatures = 40;
constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = 57.295776f;

// Both benchmarks build their own Crowd from the same fixed seed, so they start from identical
// inputs. Units hold pointers into the arrays of the same object, so a copied or moved Crowd would
// still point at its source; keep it in place.
struct Crowd {
    AnimDriverSlots slots[kCreatures];
    SoldierDriverPose pose[kCreatures];
    AnimDriverTuning tuning;
    AnimDriverFrame frame[kCreatures];
    CreatureHeading heading[kCreatures];
    CreatureHeadingFrame headingFrame[kCreatures];
    CreatureHeadingTuning headingTuning;
    AnimDriverUnit units[kCreatures];

    Crowd() {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (float& a : tuning.responsiveness) a = 0.2f;
        tuning.stickResponsiveness[0] = 0.1f;
        tuning.stickResponsiveness[1] = 0.3f;
        tuning.stickResponsiveness[2] = 0.6f;
        tuning.driver31Divisor = 2.0f;
        for (int i = 0; i < kCreatures; ++i) {
            AnimDriverFrame& f = frame[i];
            // Rows 0 and 2 form a rotation about Y: unit length and at right angles for any yaw,
            // which the dot products in FloorDrivers rely on.
            const float yaw = unit(random) * kPi;
            f.world[0][0] = std::cos(yaw);
            f.world[0][2] = -std::sin(yaw);
            f.world[2][0] = std::sin(yaw);
            f.world[2][2] = std::cos(yaw);
            f.velocity[0] = unit(random) * 3.0f;
            f.velocity[2] = unit(random) * 3.0f;
            f.moveDirection[0] = unit(random);
            f.moveDirection[2] = unit(random);
            // The w component gates the movement angle. At 2.0 it passes the 0.0001 test, so each
            // creature pays for the acos. The x and z parts are not normalised.
            f.moveDirection[3] = 2.0f;
            f.moveSpeed = 2.0f;
            f.collisionMode = 1 + i % 2;
            // Creatures 0, 3, ... 39 get no target, so 14 of the 40 take the untargeted path and
            // 26 the targeted one.
            f.hasTarget = i % 3 != 0;
            f.targetPoint[0] = unit(random) * 10.0f;
            f.targetPoint[2] = unit(random) * 10.0f;
            f.hasCamera = true;
            // With i up to 39 the bytes stay in range: this one climbs from 0 to 234, the next
            // falls from 255 to 60. The stick magnitude therefore varies across the crowd.
            f.pad22 = uint8_t(i * 6);
            f.pad23 = uint8_t(255 - i * 5);
            headingFrame[i].moveInput = Vec4_Set(unit(random), 0.0f, unit(random), 1.0f);
            headingFrame[i].frameDelta = 1.0f / 60.0f;
            units[i] = {&slots[i], &pose[i], &tuning, &frame[i], &heading[i], &headingFrame[i], &headingTuning};
        }
    }
};

// Writes a scalar slot. Components 1 to 3 of value keep what they held, and second mirrors the
// value, so a caller wanting another second must set it afterwards.
inline void Put(AnimDriverSlots& s, int i, float v) {
    s.slot[i].value[0] = v;
    s.slot[i].second = v;
    s.slot[i].kind = 1;
}
// Eases the slot from its previous value, so slots must survive between passes. With a = 0.2, one
// 1/60 s step from 0 towards 10 gives 2, and one 1/30 s step gives 3.6, the same as two short
// ones. An a of 1 snaps to the target even at dt 0, where pow(0, 0) would give k = 0.
inline void PutSmooth(AnimDriverSlots& s, int i, float target, float a, float dt) {
    const float k = a == 1.0f ? 1.0f : 1.0f - std::pow(1.0f - a, dt * 60.0f);
    Put(s, i, s.slot[i].value[0] + (target - s.slot[i].value[0]) * k);
}
inline void PutVec(AnimDriverSlots& s, int i, float x, float y, float z, float w) {
    s.slot[i].value[0] = x;
    s.slot[i].value[1] = y;
    s.slot[i].value[2] = z;
    s.slot[i].value[3] = w;
    s.slot[i].kind = 2;
}
// Keeps rounding and unnormalised inputs from pushing a dot product outside the domain of acos and
// asin. A NaN fails both comparisons and passes through.
inline float Cl(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Turns an angle into a triangle wave in -1..1, shaped like a sine: pi/4 gives 0.5, pi/2 gives 1,
// 3pi/4 gives 0.5 again and pi gives 0. Callers pass atan2 results, so w is -1, 0 or 1; the sign
// choice holds only for that range.
inline float Fold(float t) {
    const float w = std::floor(t / kPi + 0.5f);
    return (t - w * kPi) * (w == 0.0f ? 2.0f / kPi : -2.0f / kPi);
}

// The same drivers, straight-line.
void FloorDrivers(AnimDriverSlots& s, SoldierDriverPose& p, const AnimDriverTuning& t, const AnimDriverFrame& f) {
    const float dt = f.dt;
    const float* v = p.animValues;
    Put(s, 31, t.driver31Divisor > 0.0001f ? p.driver31Value / t.driver31Divisor : 0.0f);
    Put(s, 49, v[0]);
    Put(s, 110, v[4]);
    Put(s, 105, v[5]);
    Put(s, 77, v[6]);
    Put(s, 119, v[7]);
    Put(s, 117, v[8]);
    const float zx = f.world[2][0], zz = f.world[2][2], xx = f.world[0][0], xz = f.world[0][2];
    float cvx = f.cameraView[0], cvz = f.cameraView[2];
    float l = std::sqrt(cvx * cvx + cvz * cvz);
    cvx /= l;
    cvz /= l;
    // acos yields only 0..pi, so the side comes from the dot with the X row. At zero yaw, a camera
    // looking along -X gives -90 degrees.
    float yawView = std::acos(Cl(zx * cvx + zz * cvz, -1, 1));
    if (cvx * xx + cvz * xz < 0) yawView = -yawView;
    Put(s, 23, yawView * kDeg);
    Put(s, 69, v[2]);
    // The slot takes the look vector before it is refreshed from the camera below, so it shows the
    // previous pass's view.
    PutVec(s, 24, p.lookVector[0], p.lookVector[1], p.lookVector[2], p.lookVector[3]);
    if (std::fabs(p.lookVector[1]) < 0.9999999f) {
        p.lookVector[0] = f.cameraView[0];
        p.lookVector[1] = f.cameraView[1];
        p.lookVector[2] = f.cameraView[2];
    }
    Put(s, 29, f.healthCurrent / f.healthMaximum);
    float fx = -zx, fz = -zz;
    l = std::sqrt(fx * fx + fz * fz);
    fx /= l;
    fz /= l;
    const float* n = f.contactNormal;
    // The normal is measured against the forward direction, the negated Z row. A normal leaning 30
    // degrees back against it has a dot of -0.5 and gives +30. The pitch fallback further down
    // reads this slot, so it must be written first.
    PutSmooth(s, 30, std::asin(Cl(n[0] * fx + n[2] * fz, -1, 1)) * -kDeg, t.a(23), dt);
    PutSmooth(s, 35, std::asin(Cl(n[0] * xx + n[2] * xz, -1, 1)) * -kDeg, t.a(24), dt);
    const float* vel = f.velocity;
    PutSmooth(s, 48, std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]), t.a(22), dt);
    // Must follow PutSmooth, which has just set second to the smoothed speed.
    s.slot[48].second = f.uniformScale;
    float local[3];
    // The X, Y and Z rows feed slots 27, 28 and 26 in that order.
    const int ax[3] = {27, 28, 26};
    for (int i = 0; i < 3; ++i) {
        const float* r = f.world[i];
        const float rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        local[i] = (vel[0] * r[0] + vel[1] * r[1] + vel[2] * r[2]) / rl / f.uniformScale;
        const float desired =
            f.moveSpeed * (r[0] * f.moveDirection[0] + r[1] * f.moveDirection[1] + r[2] * f.moveDirection[2]) / rl;
        // A velocity equal to the desired one lands on 0.5: (2 + 1 - 2) * 0.5. Falling short by 1
        // gives 0, exceeding by 1 gives 1; the result is not clamped.
        PutSmooth(s, ax[i], (local[i] + 1.0f - desired) * 0.5f, t.a(21), dt);
        s.slot[ax[i]].second = 1.0f;
    }
    l = std::sqrt(local[0] * local[0] + local[1] * local[1] + local[2] * local[2]);
    // At rest there is no direction to normalise; nz = 1 makes the angle 180 degrees, while motion
    // along -Z gives 0.
    const float nz = l > 0 ? local[2] / l : 1.0f;
    const float a41 = std::acos(Cl(-nz, -1, 1)) * kDeg;
    Put(s, 41, local[0] >= 0 ? a41 : -a41);
    const float dx = f.targetPoint[0] - f.aimPoint[0], dy = f.targetPoint[1] - f.aimPoint[1],
                dz = f.targetPoint[2] - f.aimPoint[2];
    PutSmooth(s, 82, f.hasTarget ? std::sqrt(dx * dx + dz * dz) : 0.0f, 0.15f, dt);
    const float* m = f.moveDirection;
    float angle = 0;
    if (m[3] >= 0.0001f) {
        angle = std::acos(Cl(m[0] * fx + m[2] * fz, -1, 1)) * kDeg;
        if (m[0] * xx + m[2] * xz >= 0) angle = -angle;
    }
    Put(s, 11, angle);
    PutSmooth(s, 12, angle, t.a(27), dt);
    float yaw = 0, pitch = s.slot[30].value[0];
    if (f.hasTarget) {
        // Adding pi before the wrap and removing it after puts the difference in -pi..pi. A raw
        // 270 degrees becomes 450, wraps to 90 and ends as -90.
        float g = std::atan2(dz, dx) - std::atan2(fz, fx) + kPi;
        yaw = (g - std::floor(g * 0.15915494f) * 6.2831855f - kPi) * kDeg;
        pitch = std::asin(Cl(dy / std::sqrt(dx * dx + dy * dy + dz * dz), -1, 1)) * kDeg;
    }
    PutSmooth(s, 15, yaw, t.a(26), dt);
    Put(s, 16, pitch);
    Put(s, 51, v[10]);
    Put(s, 52, v[11]);
    Put(s, 32, 0.5f);
    Put(s, 36, f.uniformScale);
    Put(s, 93, v[12]);
    Put(s, 91, v[12]);
    Put(s, 94, v[13]);
    Put(s, 92, v[13]);
    const float h0 = f.heading[0], h1 = f.heading[1];
    PutSmooth(s, 1, h0, t.a(29), dt);
    PutSmooth(s, 2, h1, t.a(29), dt);
    // Uses the two components just smoothed above, so it must come after them. Easing components
    // rather than the angle avoids a jump where the angle wraps.
    Put(s, 0, Fold(std::atan2(s.slot[1].value[0], s.slot[2].value[0])));
    Put(s, 3, h0);
    Put(s, 4, h1);
    Put(s, 112, float(f.layer + 1));
    // Maps bytes to -1..1, the second one inverted: pad22 of 0 gives -1, pad23 of 0 gives +1.
    const float s1 = f.pad22 * (2.0f / 255.0f) - 1.0f, s2 = 1.0f - f.pad23 * (2.0f / 255.0f);
    Put(s, 127, f.pad22 / 255.0f);
    Put(s, 128, f.pad23 / 255.0f);
    Put(s, 124, s1);
    Put(s, 125, s2);
    Put(s, 78, f.globalInputs[0]);
    Put(s, 80, f.globalInputs[1]);
    Put(s, 72, f.globalInputs[2]);
    Put(s, 75, f.globalInputs[3]);
    PutSmooth(s, 73, h0, t.a(30), dt);
    PutSmooth(s, 76, h1, t.a(30), dt);
    // A zero heading gives a zero direction instead of a division by zero.
    const float ul = h0 * h0 + h1 * h1, us = ul > 1e-30f ? 1.0f / std::sqrt(ul) : 0.0f;
    PutSmooth(s, 107, h0 * us, t.a(30), dt);
    PutSmooth(s, 108, h1 * us, t.a(30), dt);
    PutSmooth(s, 79, s1, t.a(31), dt);
    PutSmooth(s, 81, s2, t.a(31), dt);
    Put(s, 65, f.moveSpeed);
    PutSmooth(s, 70, f.moveSpeed, t.a(30), dt);
    // The input drivers.
    const float mp = std::sqrt(s1 * s1 + s2 * s2);
    // Picks the easing rate by stick magnitude; the slot 122 and 123 writes below use it.
    const float rr = mp <= t.stickThresholds[0]   ? t.stickResponsiveness[0]
                     : mp <= t.stickThresholds[1] ? t.stickResponsiveness[1]
                                                  : t.stickResponsiveness[2];
    // Last pass's heading must be read before the next two lines overwrite it; the turn below
    // starts from it.
    const float px = s.slot[103].value[0], pz = s.slot[104].value[0];
    Put(s, 103, h0);
    Put(s, 104, h1);
    const float th = std::atan2(h0, h1), q = Fold(th);
    Put(s, 7, q);
    const float k8 = 1.0f - std::pow(0.8f, dt * 60.0f);
    Put(s, 109, s.slot[109].value[0] + (q - s.slot[109].value[0]) * k8);
    const float old = std::atan2(px, pz);
    float d = th - old + kPi;
    // Takes the short way round: from 170 to -170 degrees the raw -340 becomes +20.
    d = d - std::floor(d / (2 * kPi)) * 2 * kPi - kPi;
    // Only the direction is eased; the magnitude is the current one.
    const float an = old + d * k8, mm = std::sqrt(h0 * h0 + h1 * h1);
    Put(s, 101, mm * std::sin(an));
    Put(s, 102, mm * std::cos(an));
    float ddx = vel[0], ddz = vel[2];
    // At a speed of 0.1 or less the facing stands in for the velocity, so the angle is about 0
    // rather than noise.
    if (ddx * ddx + ddz * ddz <= 0.01f) ddx = fx, ddz = fz;
    l = std::sqrt(ddx * ddx + ddz * ddz);
    ddx /= l;
    ddz /= l;
    float al = std::acos(Cl(ddx * fx + ddz * fz, -1, 1));
    // Forward and backward both give 0 and sideways gives 1; 135 degrees folds to 45, hence 0.5.
    float be = (al > kPi * 0.5f ? kPi - al : al) * (2.0f / kPi);
    if (ddx * xx + ddz * xz < 0) al = -al, be = -be;
    Put(s, 68, al * kDeg);
    Put(s, 109, be);
    s.blendTimer -= f.dt0;
    // The clamped value is stored back in the pose, and the ratio below then lies in 0..1 for a
    // positive scale.
    p.animValues[1] = Cl(p.animValues[1], 0, f.uniformScale);
    Put(s, 53, p.animValues[1] / f.uniformScale);
    PutSmooth(s, 122, s1, rr, dt);
    PutSmooth(s, 123, s2, rr, dt);
    Put(s, 135, f.probeValue);
    Put(s, 136, f.probeDistance);
    const float* tt = f.probeThresholds;
    // Two ramps meeting at tt[1]: slot 99 reaches 1 where slot 98 starts to rise.
    Put(s, 99, Cl((f.probeA - tt[0]) / (tt[1] - tt[0]), 0, 1));
    Put(s, 98, Cl((f.probeA - tt[1]) / (tt[2] - tt[1]), 0, 1));
    // Reduces to probeB / probeRange, so 0 is the centre and plus or minus the range gives the
    // ends.
    Put(s, 100, Cl((f.probeRange + f.probeB) * 2.0f / (2.0f * f.probeRange) - 1.0f, -1, 1));
    float vx = -f.cameraView[0], vy = -f.cameraView[1], vz = -f.cameraView[2];
    l = std::sqrt(vx * vx + vy * vy + vz * vz);
    vx /= l, vy /= l, vz /= l;
    float wx = vx, wz = vz; // up is the Y row (0, 1, 0)
    l = std::sqrt(wx * wx + wz * wz);
    wx /= l, wz /= l;
    float y9 = std::acos(Cl(zx * wx + zz * wz, -1, 1)) * kDeg;
    if (vx * xx + vz * xz < 0) y9 = -y9;
    PutSmooth(s, 9, y9, t.a(28), dt);
    PutSmooth(s, 10, std::asin(Cl(vy, -1, 1)) * kDeg, t.a(28), dt);
    Put(s, 96, f.specialCombatState ? 1.0f : 0.0f);
    Put(s, 97, 0.0f);
    PutVec(s, 67, m[0], m[1], m[2], m[3]);
    PutVec(s, 66, m[0] * xx + m[2] * xz, m[1], m[0] * zx + m[2] * zz, m[3]);
    PutVec(s, 116, -7.429f, 0.0f, 3.85f, 1.0f);
    Put(s, 115, -2.35659f);
    Put(s, 106, f.locomotionValues[0]);
    Put(s, 133, f.locomotionValues[1]);
    // Without a target the slot keeps its last contents.
    if (f.hasTarget) {
        l = std::sqrt(dx * dx + dz * dz);
        PutVec(s, 143, dx / l, 0, dz / l, 0);
    }
}

void BM_AnimationDriverPass(benchmark::State& state) {
    static Crowd crowd;
    // Taken after the static Crowd is built, so its construction is not counted. The counter is a
    // total over the iterations, not a figure per pass.
    const uint64_t before = g_benchHeapAllocations.load();
    for (auto _ : state) {
        Soldiers_AnimationDriverPass(crowd.units, kCreatures);
        benchmark::DoNotOptimize(crowd.slots[kCreatures - 1].slot[0].value[0]);
        benchmark::ClobberMemory();
    }
    state.counters["heap_allocs"] = double(g_benchHeapAllocations.load() - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCreatures);
}
BENCHMARK(BM_AnimationDriverPass);

void BM_AnimationDriverPass_FloorScalarLoop(benchmark::State& state) {
    static Crowd crowd;
    const uint64_t before = g_benchHeapAllocations.load();
    for (auto _ : state) {
        // The heading step writes the frame's heading pair that FloorDrivers reads, so it runs
        // first. lengthSquared is only an output the call needs.
        for (int i = 0; i < kCreatures; ++i) {
            CreatureHeading_Update(&crowd.heading[i], crowd.headingFrame[i], crowd.headingTuning);
            float lengthSquared = 0.0f;
            CreatureHeading_LocalMoveInput(crowd.heading[i], crowd.headingFrame[i].moveInput, &crowd.frame[i].heading[0],
                                           &crowd.frame[i].heading[1], &lengthSquared);
        }
        for (int i = 0; i < kCreatures; ++i) FloorDrivers(crowd.slots[i], crowd.pose[i], crowd.tuning, crowd.frame[i]);
        benchmark::DoNotOptimize(crowd.slots[kCreatures - 1].slot[0].value[0]);
        benchmark::ClobberMemory();
    }
    state.counters["heap_allocs"] = double(g_benchHeapAllocations.load() - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCreatures);
}
BENCHMARK(BM_AnimationDriverPass_FloorScalarLoop);

} // namespace
