// One simulated second of a 200-point chain, collision off: ours is 75 frames of 1/60 s (dt × 0.8
// into the accumulator: 250 steps of 0.004 s, four constraint iterations each, in 3-D) against
// Box2D's position-based rope (b2Rope, libbox2d-dev 2.4.1) stepped 250 times at 0.004 s with
// four iterations, stretching by PBD, bending at its cheapest (spring model at zero stiffness:
// one pass a step, the rope cannot switch it off). Both hang from a fixed first point and start
// laid out sideways, so they swing the whole time. Beside them, the chain's fast square root
// against std::sqrt with its largest relative error (informative).
#include "gameobjects/chain/chain_simulation.h"

#include <benchmark/benchmark.h>
#include <box2d/b2_rope.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kPoints = 200;
constexpr float kSpacing = 0.13f;
constexpr int32_t kFrames = 75; // 75 × 1/60 × 0.8 = 1 s of scaled time
constexpr int32_t kSteps = 250;

std::unique_ptr<ChainSimulation> LaidChain() {
    auto chain = std::make_unique<ChainSimulation>();
    const float params[4] = {0.07f, kSpacing, 0.99f, 0.98f};
    chain->Init(kPoints, params, Vec4_Set(0, 30, 0, 1), 1.0f, 0.95f);
    chain->collisionEnabled = 0;
    chain->maySleep = 0;
    for (int32_t i = 0; i < kPoints; ++i)
        chain->points[i].position = chain->points[i].previous = Vec4_Set(kSpacing * float(i), 30, 0, 1);
    Mat44 offset = Mat44_Identity();
    offset.r[3] = Vec4_Set(0, 30, 0, 1);
    chain->SetAnchor(0, 0, 0, offset);
    return chain;
}

void ChainSecond_Ours(benchmark::State& state) {
    auto chain = LaidChain();
    const auto start = *chain;
    for (auto _ : state) {
        for (int32_t f = 0; f < kFrames; ++f) chain->Update(1.0f / 60.0f);
        benchmark::DoNotOptimize(chain->points[kPoints - 1].position);
        state.PauseTiming();
        *chain = start;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

void ChainSecond_Rope(benchmark::State& state) {
    std::vector<b2Vec2> vertices(kPoints);
    std::vector<float> masses(kPoints, 1.0f);
    masses[0] = 0.0f; // the fixed first point
    for (int32_t i = 0; i < kPoints; ++i) vertices[i].Set(kSpacing * float(i), 0.0f);
    b2RopeDef def;
    def.position.Set(0.0f, 30.0f);
    def.vertices = vertices.data();
    def.count = kPoints;
    def.masses = masses.data();
    def.gravity.Set(0.0f, -9.82f);
    def.tuning.stretchingModel = b2_pbdStretchingModel;
    def.tuning.bendingModel = b2_springAngleBendingModel;
    def.tuning.bendStiffness = 0.0f;
    def.tuning.bendHertz = 0.0f;
    def.tuning.stretchStiffness = 0.95f;
    const b2Vec2 at(0.0f, 30.0f);
    b2Rope rope;
    rope.Create(def);
    for (auto _ : state) {
        for (int32_t s = 0; s < kSteps; ++s) rope.Step(0.004f, 4, at);
        benchmark::ClobberMemory();
        state.PauseTiming();
        rope.Reset(at);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

std::vector<float> SquaredLengths() {
    std::vector<float> v(4096);
    float x = 1e-4f;
    for (float& s : v) {
        s = x;
        x = x * 1.0031f;
    }
    return v;
}

void FastRoot_Ours(benchmark::State& state) {
    const std::vector<float> v = SquaredLengths();
    float worst = 0.0f;
    for (float s : v) worst = std::max(worst, std::fabs(ChainFastSqrt(s) / std::sqrt(s) - 1.0f));
    for (auto _ : state) {
        float sum = 0.0f;
        for (float s : v) sum += ChainFastSqrt(s);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["max_rel_error"] = worst;
    state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
}

void FastRoot_Std(benchmark::State& state) {
    const std::vector<float> v = SquaredLengths();
    for (auto _ : state) {
        float sum = 0.0f;
        for (float s : v) sum += std::sqrt(s);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
}

} // namespace

BENCHMARK(ChainSecond_Ours)->Name("ChainSecond200/ours:chain-simulation")->Unit(benchmark::kMicrosecond);
BENCHMARK(ChainSecond_Rope)->Name("ChainSecond200/peer:b2Rope")->Unit(benchmark::kMicrosecond);
BENCHMARK(FastRoot_Ours)->Name("ChainFastRoot4096/ours:fast-root");
BENCHMARK(FastRoot_Std)->Name("ChainFastRoot4096/peer:std-sqrt");
