// The earliest contact of 40 creatures (780 pairs) walking a 12 × 12 m yard, each at its own
// speed and heading. Ours: MotionSolve_FindEarliestContact over the solve records and states.
// Floor: a plain loop over flat float arrays doing only the work the search requires (the
// vertical reject with the extension to 7, the closing sphere sweep in the plane, the acceptance
// rule at time 0, the later-tie rule), without group, engagement or big-creature tests.
// The whole frame of the crowd solve beside Bullet's character controllers is bench_crowd_solve.cpp.
#include "gameplay/movement/motion_solve_crowd.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Gives 40 * 39 / 2 = 780 pairs, the number written out in the counters below; change them
// together.
constexpr int kCreatures = 40;
constexpr float kStep = 1.0f / 30.0f;

// Holds each creature twice, as solve records for the search and as flat arrays for the floor.
// Both must describe the same crowd, or the agreement check before the floor's timing fails.
struct Scene {
    std::vector<MotionSolveRecord> records;
    std::vector<MotionSolveState> states;
    // The floor's plain arrays.
    float px[kCreatures], py[kCreatures], pz[kCreatures], vx[kCreatures], vy[kCreatures], vz[kCreatures];
    float height[kCreatures], radius[kCreatures];
    uint8_t sticks[kCreatures];

    Scene() : records(kCreatures), states(kCreatures) {
        uint32_t seed = 12345;
        // A linear congruential generator that relies on unsigned wraparound. The top 24 bits fit
        // a float exactly, so the result is at least 0 and stays below 1.
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (int i = 0; i < kCreatures; ++i) {
            MotionSolveRecord& s = records[size_t(i)];
            s.query.flags = kMotionQueryCreatures;
            s.query.environmentRadius = 0.5f;
            s.query.creatureRadius = 0.4f + 0.2f * next();
            s.query.attackRadius = 0.9f;
            s.solveFlags = (i % 5 == 0) ? 0 : kSolveSticks; // some in the air
            // Every seventh creature starts 2 m up, so the vertical test has differing heights to
            // work on.
            const float x = -6.0f + 12.0f * next(), z = -6.0f + 12.0f * next(), y = (i % 7 == 0) ? 2.0f : 0.0f;
            const float heading = 6.2831853f * next(), speed = 1.0f + 4.0f * next();
            states[size_t(i)] =
                MotionSolveState{Vec4_Set(x, y, z, 1), Vec4_Set(speed * std::cos(heading), 0, speed * std::sin(heading), 0), 0};
            px[i] = x;
            py[i] = y;
            pz[i] = z;
            vx[i] = speed * std::cos(heading);
            vy[i] = 0;
            vz[i] = speed * std::sin(heading);
            height[i] = 1.0f;
            radius[i] = s.query.creatureRadius;
            sticks[i] = (s.solveFlags & kSolveSticks) != 0;
        }
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_FindEarliestContact(benchmark::State& state) {
    Scene& s = TheScene();
    CreaturePairHit hit;
    for (auto _ : state) {
        MotionSolve_FindEarliestContact(kCreatures, s.records.data(), s.states.data(), kStep, &hit);
        benchmark::DoNotOptimize(hit);
    }
    state.counters["pairs"] = 780;
}
BENCHMARK(BM_FindEarliestContact);

// The time is a fraction of the step, from 0 to 1; indices of -1 mean that no pair was accepted.
struct FloorHit {
    float time;
    int a, b;
};

FloorHit FloorSearch(const Scene& s) {
    // A time of 2 lies beyond any contact in the step, so the first accepted pair replaces it.
    FloorHit best{2.0f, -1, -1};
    for (int f = 0; f + 1 < kCreatures; ++f) {
        float fy0 = s.py[f], fy1 = s.py[f] + kStep * s.vy[f], hf = s.height[f];
        // The added height is split evenly above and below: height 1 at y 0 becomes -3 to 4.
        if (!s.sticks[f] && hf < 7.0f) {
            fy0 -= (7.0f - hf) * 0.5f;
            fy1 -= (7.0f - hf) * 0.5f;
            hf = 7.0f;
        }
        for (int i = f + 1; i < kCreatures; ++i) {
            float iy0 = s.py[i], iy1 = s.py[i] + kStep * s.vy[i], hi = s.height[i];
            if (!s.sticks[i] && hi < 7.0f) {
                iy0 -= (7.0f - hi) * 0.5f;
                iy1 -= (7.0f - hi) * 0.5f;
                hi = 7.0f;
            }
            // Compares the full vertical ranges covered during the step. Ranges that just touch
            // are kept.
            if (std::min(fy0, fy1) > std::max(iy0, iy1) + hi || std::max(fy0, fy1) + hf < std::min(iy0, iy1))
                continue;
            // Works relative to creature f: s is the offset at the start, d its change over the
            // whole step.
            const float sx = s.px[i] - s.px[f], sz = s.pz[i] - s.pz[f];
            const float dx = kStep * (s.vx[i] - s.vx[f]), dz = kStep * (s.vz[i] - s.vz[f]);
            const float r = s.radius[f] + s.radius[i];
            const float s2 = sx * sx + sz * sz;
            float w = -1.0f;
            if (s2 <= r * r) {
                w = 0.0f;
            } else {
                const float d2 = dx * dx + dz * dz, ds = dx * sx + dz * sz;
                // A quarter of the discriminant of |s + w d| = r. With s = 2, d = -4 and r = 1 it
                // is 64 - 16 * 3 = 16, so w0 = (8 - 4) / 16 = 0.25. A zero d2 means equal
                // velocities and is kept from the division.
                const float disc = ds * ds - d2 * (s2 - r * r);
                if (d2 != 0.0f && disc >= 0.0f) {
                    const float root = std::sqrt(disc);
                    const float w0 = (-ds - root) / d2, w1 = (-ds + root) / d2;
                    if (w0 >= 0.0f && w0 <= 1.0f) {
                        w = w0;
                    } else if (w1 >= 0.0f && w1 <= 1.0f) {
                        w = w1;
                    }
                }
            }
            // An equal time passes, so among ties the pair visited last wins.
            if (w < 0.0f || w > best.time) continue;
            // True once the circles overlap by at least 1 cm.
            const bool overlap = (r - 0.01f) * (r - 0.01f) >= s2;
            const float d2 = dx * dx + dz * dz;
            // The cosine must be below that of 95 degrees, so the pair has to approach by more
            // than 5 degrees off sideways. The tests before it skip relative moves under 1 mm and
            // keep the division from a zero offset.
            const bool closing = d2 >= 1e-6f && s2 > 0.0f && (dx * sx + dz * sz) / std::sqrt(d2 * s2) < -0.08715f;
            // A contact later in the step always counts. One at time 0 needs real overlap or
            // approach, so touching creatures that move apart are ignored.
            if (!(w > 0.0f || overlap || closing)) continue;
            best = FloorHit{w, f, i};
        }
    }
    return best;
}

void BM_FindEarliestContactFloor(benchmark::State& state) {
    Scene& s = TheScene();
    // Both searches must agree on the scene before either is timed.
    CreaturePairHit ours;
    MotionSolve_FindEarliestContact(kCreatures, s.records.data(), s.states.data(), kStep, &ours);
    const FloorHit floor = FloorSearch(s);
    // If neither finds a contact, both must report the same -1 indices to pass.
    if (floor.a != ours.a || floor.b != ours.b || std::fabs(floor.time - ours.time) > 1e-5f) {
        state.SkipWithError("the floor and the search disagree");
        return;
    }
    // Shows whether the timed scene contains a contact at all.
    state.counters["found"] = floor.a >= 0 ? 1 : 0;
    for (auto _ : state) {
        FloorHit best = FloorSearch(s);
        benchmark::DoNotOptimize(best);
    }
    state.counters["pairs"] = 780;
}
BENCHMARK(BM_FindEarliestContactFloor);

} // namespace
