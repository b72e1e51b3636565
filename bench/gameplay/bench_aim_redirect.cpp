// The aim redirect over 256 candidate points: the cone test with its normalisation, the bounds,
// the acos score and the strictly-lower rule, then the turn toward the winner. The floor is a
// plain loop doing the same normalisations, dot products, acos and distance tests over the same
// points.
#include "core/math/vec4.h"
#include "script/services/aim_redirect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kPoints = 256;

std::vector<Vec4> Points() {
    std::vector<Vec4> points;
    for (int i = 0; i < kPoints; ++i) {
        const float a = 0.0245f * float(i), r = 1.0f + float(i % 23);
        points.push_back(Vec4_Set(r * std::sin(a), 0.1f * float(i % 7), -r * std::cos(a), 1.0f));
    }
    return points;
}

void BM_AimRedirect(benchmark::State& state) {
    const std::vector<Vec4> points = Points();
    const Vec4 origin = Vec4_Set(0, 0, 0, 1), aim = Vec4_Set(0.1f, 0.2f, -1.0f, 0.0f);
    for (auto _ : state) {
        Vec4 out = AimRedirect_AmongPoints(origin, aim, 40.0f, 2.0f, 20.0f, points.data(), kPoints);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_AimRedirect)->Name("AimRedirect256/ours:AmongPoints");

void BM_AimRedirectFloor(benchmark::State& state) {
    const std::vector<Vec4> points = Points();
    const float hx = 0.1f / std::sqrt(1.01f), hz = -1.0f / std::sqrt(1.01f);
    const float k = std::cos(40.0f * 0.017453292f);
    for (auto _ : state) {
        float best = 3.4028235e38f;
        int winner = -1;
        for (int i = 0; i < kPoints; ++i) {
            const float x = Vec4_GetX(points[size_t(i)]), y = Vec4_GetY(points[size_t(i)]),
                        z = Vec4_GetZ(points[size_t(i)]);
            const float dist = std::sqrt(x * x + y * y + z * z);
            if (!(dist > 2.0f && dist < 20.0f)) continue;
            const float dot = (x * hx + z * hz) / dist;
            if (!(dot > k)) continue;
            const float score = std::acos(dot) * 57.29578f * 0.3f + dist;
            if (score < best) {
                best = score;
                winner = i;
            }
        }
        benchmark::DoNotOptimize(winner);
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_AimRedirectFloor)->Name("AimRedirect256/floor:PlainLoop");

} // namespace
