// The deformation weight solve of one 512-target group (8 inputs): the squared distances, the
// kernels, the weighted row sums through the 512 x 512 matrix and the clamp, beside Eigen's
// matrix-vector product of the same size (the row sums alone). SolveWeights512 mixes the four
// kernels (the compact ones are 0 for most samples here, and those rows are skipped);
// SolveWeights512Dense has every target on the Gaussian kernel, so every row is summed.
#include "core/math/ranmar.h"
#include "render/ren/scene/ren_psd.h"
#include "render/ren/scene/ren_psd_pool.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times renPSDInstance::SolveWeights on a data block built in memory, and Eigen's product on a
// matrix with the same values. Fixture writes the block, has it checked and creates the instance
// from it, and keeps the matrix and a random row vector for Eigen. Two fixtures exist, mixed and
// dense, and since both start from the same seeds and make the same draws they differ just in the
// kernel kinds.
constexpr uint32_t kTargets = 512;
constexpr uint32_t kInputs = 8;

struct Fixture {
    explicit Fixture(bool dense) : Fixture() { Build(dense); }
    std::vector<uint32_t> words;
    renPSDBlockView view{};
    renPSDInstance* instance = nullptr;
    Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> matrix;
    Eigen::VectorXf phi;

    Fixture() = default;
    void Build(bool dense) {
        RanmarState random;
        Ranmar_Init(&random, 12, 34);
        auto next = [&random](float lo, float hi) { return Ranmar_RandomFloatRange(&random, lo, hi); };
        // The sections follow one another, each offset being the last one plus that section's
        // size. The matrix starts at 64 + 36 = 100, the samples at 100 + 512 x 512 x 4 =
        // 1,048,676, and the block ends at 1,069,700 bytes.
        const uint32_t groups = 64, matrices = groups + 36, samples = matrices + kTargets * kTargets * 4;
        const uint32_t radii = samples + kTargets * kInputs * 4, kinds = radii + kTargets * 4;
        const uint32_t ids = kinds + kTargets * 4, enables = ids + kInputs * 4, bytes = enables + kTargets;
        words.assign((bytes + 3) / 4, 0);
        auto* b = reinterpret_cast<uint8_t*>(words.data());
        // The order of this array is the order of the header's fields, not that of the sections.
        // The enables offset goes in on its own at byte 36, and the header bytes left unwritten
        // stay 0.
        const uint32_t offsets[] = {groups, matrices, samples, radii, kinds, 0, ids};
        std::memcpy(b, offsets, sizeof offsets);
        std::memcpy(b + 36, &enables, 4);
        const uint16_t counts[] = {1, 0, 0, kTargets, kInputs, 0};
        std::memcpy(b + 40, counts, sizeof counts);
        const uint16_t tn[] = {kTargets, kInputs};
        std::memcpy(b + groups + 32, tn, sizeof tn);
        matrix.resize(kTargets, kTargets);
        for (uint32_t s = 0; s < kTargets; ++s)
            for (uint32_t c = 0; c < kTargets; ++c) matrix(s, c) = next(-0.1f, 0.1f);
        // The matrix is declared row-major, so its storage can be copied whole and row s of the
        // block equals row s of Eigen's copy.
        std::memcpy(b + matrices, matrix.data(), kTargets * kTargets * 4);
        for (uint32_t i = 0; i < kTargets * kInputs; ++i) {
            const float v = next(-1.0f, 1.0f);
            std::memcpy(b + samples + i * 4, &v, 4);
        }
        for (uint32_t s = 0; s < kTargets; ++s) {
            const float r = next(0.5f, 2.0f);
            // The mixed fixture cycles through the kinds, which gives 128 targets to each of the
            // four.
            const int32_t k = dense ? 0 : static_cast<int32_t>(s % 4);
            std::memcpy(b + radii + s * 4, &r, 4);
            std::memcpy(b + kinds + s * 4, &k, 4);
            b[enables + s] = 1;
        }
        // A refused block leaves the instance null, which Solve_Ours tests before it starts
        // timing.
        if (!renPSDBlock_Check(b, bytes, &view)) return;
        instance = renPsdInstancePool::Create(view, nullptr, 0, nullptr, nullptr);
        for (uint32_t j = 0; j < kInputs; ++j) instance->inputs[j] = next(-1.0f, 1.0f);
        phi.resize(kTargets);
        for (uint32_t s = 0; s < kTargets; ++s) phi(s) = next(0.0f, 1.0f);
    }
};

// Both fixtures are built on the first call, whichever one is asked for, and that happens ahead of
// the timed loops.
Fixture& Get(bool dense) {
    static Fixture mixed(false), all(true);
    return dense ? all : mixed;
}

void Solve_Ours(benchmark::State& state, bool dense) {
    Fixture& f = Get(dense);
    if (f.instance == nullptr) {
        state.SkipWithError("the block was refused");
        return;
    }
    for (auto _ : state) {
        renPSDInstance::SolveWeights(f.instance);
        benchmark::DoNotOptimize(f.instance->weights[kTargets - 1]);
        benchmark::ClobberMemory();
    }
}

void Solve_Eigen(benchmark::State& state, bool dense) {
    Fixture& f = Get(dense);
    Eigen::RowVectorXf out(kTargets);
    for (auto _ : state) {
        // Entry c is the sum over s of phi(s) times matrix(s, c), so phi weights whole rows.
        // Without noalias, Eigen would compute the product into a temporary and copy it, and that
        // would be timed too.
        out.noalias() = f.phi.transpose() * f.matrix;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Mixed_Ours(benchmark::State& state) {
    Solve_Ours(state, false);
}
void Mixed_Eigen(benchmark::State& state) {
    Solve_Eigen(state, false);
}
void Dense_Ours(benchmark::State& state) {
    Solve_Ours(state, true);
}
void Dense_Eigen(benchmark::State& state) {
    Solve_Eigen(state, true);
}

} // namespace

BENCHMARK(Mixed_Ours)->Name("SolveWeights512/ours:renPSDInstance::SolveWeights");
BENCHMARK(Mixed_Eigen)->Name("SolveWeights512/peer:eigen");
BENCHMARK(Dense_Ours)->Name("SolveWeights512Dense/ours:renPSDInstance::SolveWeights");
BENCHMARK(Dense_Eigen)->Name("SolveWeights512Dense/peer:eigen");
