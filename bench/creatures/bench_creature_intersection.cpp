// The approach test behind "AIUtil.DetectCreatureIntersection" over 64 creatures, every ordered
// pair (4,032 calls: the side now, the side 1.5 s ahead, the touch test and the closing-cone
// test), beside a floor: a plain float loop doing the same tests on the same creatures, with
// 1.0f / std::sqrt for every length, and no move list to read.
#include "gameplay/pickups/pure/creature_intersection.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Times an approach test over all ordered pairs of 64 random creatures, once through
// DetectCreatureIntersection and once through a plain float version. TheWorld stores each creature
// in both layouts at the same index, so the loops see equal input. Before its timed loop the first
// benchmark checks that both give matching answers, and reports an error instead of a time if they
// don't.
constexpr int kCreatures = 64;
constexpr float kTolerance = 1.0f;

struct Plain {
    float px, pz, vx, vy, vz, rx, rz, fx, fz, radius;
};

struct World {
    std::vector<IntersectionCreature> creatures;
    std::vector<Plain> plain;
    World() {
        std::mt19937 rng(267);
        std::uniform_real_distribution<float> at(-30.0f, 30.0f), speed(-3.0f, 3.0f), turn(0.0f, 6.2831853f);
        for (int i = 0; i < kCreatures; ++i) {
            // Separate declarators fix the order of the random draws. Every fourth creature gets
            // no sideways speed and skips that draw, so changing this line shifts all later
            // values.
            const float x = at(rng), z = at(rng), vx = i % 4 == 0 ? 0.0f : speed(rng), vz = speed(rng);
            const float a = turn(rng), c = std::cos(a), s = std::sin(a);
            creatures.push_back({Vec4_Set(x, 0, z, 1), Vec4_Set(vx, 0, vz, 0), Vec4_Set(c, 0, -s, 0),
                                 Vec4_Set(s, 0, c, 0), 0.5f, nullptr, 0});
            plain.push_back({x, z, vx, 0.0f, vz, c, -s, s, c, 0.5f});
        }
    }
};
const World& TheWorld() {
    static const World world;
    return world;
}

// Numbers the quadrant of an offset: 0 front left, 1 front right, 2 back right, 3 back left. Only
// signs count, so the offset need not be unit length, and zero counts as front right. Callers pass
// a minus b, so the offset points from b towards a.
int32_t Side(float ox, float oz, const Plain& a) {
    const bool right = ox * a.rx + oz * a.rz >= 0.0f, front = ox * a.fx + oz * a.fz >= 0.0f;
    return right ? (front ? 1 : 2) : (front ? 0 : 3);
}

IntersectionResult PlainIntersection(const Plain& a, const Plain& b, float tolerance) {
    const float dx = a.px - b.px, dz = a.pz - b.pz;
    const float w = std::sqrt(dx * dx + dz * dz);
    const float iw = w > 0.0f ? 1.0f / w : 0.0f;
    // A time of -1 means no approach was found and stays unless a later test replaces it.
    IntersectionResult result{-1.0f, Side(dx * iw, dz * iw, a), 0};
    const float sA = std::sqrt(a.vx * a.vx + a.vy * a.vy + a.vz * a.vz);
    const float sB = std::sqrt(b.vx * b.vx + b.vz * b.vz);
    const float iA = sA > 0.0f ? 1.0f / sA : 0.0f, iB = sB > 0.0f ? 1.0f / sB : 0.0f;
    const float ax = a.px + a.vx * iA * sA * 1.5f, az = a.pz + a.vz * iA * sA * 1.5f;
    const float bx = b.px + b.vx * iB * sB * 1.5f, bz = b.pz + b.vz * iB * sB * 1.5f;
    result.sideSoon = Side(ax - bx, az - bz, a);
    // With radii of 0.5 this catches distances up to 1.01. Returning here also keeps w above the
    // tolerance of 1, so the time computed below is positive.
    if (w <= a.radius + b.radius + 0.01f || w == 0.0f) {
        result.time = 0.0f;
        return result;
    }
    const float rx = b.vx - a.vx, ry = -a.vy, rz = b.vz - a.vz;
    const float rs = std::sqrt(rx * rx + ry * ry + rz * rz);
    // A standing b leaves the time at -1 even when a walks towards it; the second test avoids
    // dividing by zero.
    if (sB > 0.0f && rs > 0.0f) {
        const float closing = (rx * dx + rz * dz) * iw * (1.0f / rs);
        // closing is the cosine between b's motion relative to a and the direction to a. The limit
        // narrows with distance: at w = 3 and tolerance 1 it is 3 / 3.162, about 0.949, or 18
        // degrees. At a relative speed of 2 the time is then (3 - 1) / 2 = 1 s.
        if (closing >= w * (1.0f / std::sqrt(w * w + tolerance * tolerance)))
            result.time = (w - tolerance) / rs;
    }
    return result;
}

// Both loops answer the same; a bench of a different answer would measure nothing.
bool SameAnswers() {
    const World& world = TheWorld();
    for (int i = 0; i < kCreatures; ++i)
        for (int j = 0; j < kCreatures; ++j) {
            if (i == j) continue;
            const IntersectionResult ours =
                DetectCreatureIntersection(world.creatures[i], world.creatures[j], kTolerance);
            const IntersectionResult floor = PlainIntersection(world.plain[i], world.plain[j], kTolerance);
            // Sides must match exactly; times may differ by rounding, up to 0.0005 at a time of 4.
            if (ours.sideNow != floor.sideNow || ours.sideSoon != floor.sideSoon ||
                std::fabs(ours.time - floor.time) > 1e-4f * (1.0f + std::fabs(floor.time)))
                return false;
        }
    return true;
}

void BM_DetectCreatureIntersection64(benchmark::State& state) {
    const World& world = TheWorld();
    if (!SameAnswers()) {
        state.SkipWithError("the loops disagree");
        return;
    }
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kCreatures; ++i)
            for (int j = 0; j < kCreatures; ++j) {
                if (i == j) continue;
                const IntersectionResult r =
                    DetectCreatureIntersection(world.creatures[i], world.creatures[j], kTolerance);
                // Summing every result field keeps the compiler from dropping part of the test.
                sum += r.time + float(r.sideNow + r.sideSoon);
            }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DetectCreatureIntersection64);

void BM_FloorPlainLoop64(benchmark::State& state) {
    const World& world = TheWorld();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kCreatures; ++i)
            for (int j = 0; j < kCreatures; ++j) {
                if (i == j) continue;
                const IntersectionResult r = PlainIntersection(world.plain[i], world.plain[j], kTolerance);
                sum += r.time + float(r.sideNow + r.sideSoon);
            }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FloorPlainLoop64);

} // namespace
