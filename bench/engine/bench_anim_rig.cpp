// The radial-basis node's arithmetic with 16 samples in 32 dimensions and 32 outputs: the
// solve of the weight matrix and one evaluation (kernel values, weights, the blend of the
// targets), ours through RbfInterpolator beside the same kernels solved with Eigen's LLT and
// blended with Eigen's matrix products.
#include "core/math/rbf_interpolator.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Both rivals work on the one Problem that Data() builds on first use, so a change to its inputs
// reaches the two sides alike. The interpolator is loaded by Fill and its weights go through
// Blend, while EigenRbf copies the same numbers into fixed-size matrices and does solve and blend
// itself. The SolveEval pair repeats the solve in each iteration; the Eval pair solves ahead of
// the loop and times evaluation alone.
constexpr int kSamples = 16, kDims = 32, kOutputs = 32;

struct Problem {
    float positions[kSamples][kDims];
    float targets[kSamples][kOutputs];
    float base[kOutputs];
    float x[kDims];
    float width = 2.5f;
};

const Problem& Data() {
    static const Problem p = [] {
        Problem q{};
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (auto& row : q.positions)
            for (float& v : row) v = u(rng);
        for (auto& row : q.targets)
            for (float& v : row) v = u(rng);
        // Nine of the 32 outputs get a base of 1, namely 6-8, 15-17 and 24-26, and the rest get 0,
        // so the blend is tested with differences from both bases.
        for (int k = 0; k < kOutputs; ++k) q.base[k] = k % 9 < 6 ? 0.0f : 1.0f;
        // Halving the draw keeps the query in the middle of the cube the samples were drawn from,
        // at most 0.5 from the origin on each axis.
        for (float& v : q.x) v = 0.5f * u(rng);
        return q;
    }();
    return p;
}

// The node's blend (anmRBFNode::Evaluate): base plus the weighted differences of the targets.
void Blend(const float w[kSamples], float out[kOutputs]) {
    const Problem& p = Data();
    // The weights need not sum to one, because the base carries the remainder: base 1, a target of
    // 0.5 and a lone weight of 0.5 give 1 - 0.25 = 0.75.
    for (int k = 0; k < kOutputs; ++k) out[k] = p.base[k];
    for (int i = 0; i < kSamples; ++i)
        for (int k = 0; k < kOutputs; ++k) out[k] += (p.targets[i][k] - p.base[k]) * w[i];
}

void Fill(RbfInterpolator* r) {
    const Problem& p = Data();
    r->Reset(kDims);
    for (int i = 0; i < kSamples; ++i) {
        std::memcpy(r->samples[i], p.positions[i], sizeof p.positions[i]);
        r->radius[i] = p.width;
        r->kernel[i] = 0;
    }
    r->count = kSamples;
}

void SolveEval_Ours(benchmark::State& state) {
    static RbfInterpolator r;
    Fill(&r);
    float w[kSamples], out[kOutputs];
    for (auto _ : state) {
        // Set again in each pass so that the solve falls inside the clock; Eval_Ours leaves the
        // flag alone in its loop.
        r.dirty = true;
        r.Evaluate(w, Data().x);
        Blend(w, out);
        benchmark::DoNotOptimize(out);
    }
}

void Eval_Ours(benchmark::State& state) {
    static RbfInterpolator r;
    Fill(&r);
    float w[kSamples], out[kOutputs];
    r.Evaluate(w, Data().x);
    for (auto _ : state) {
        r.Evaluate(w, Data().x);
        Blend(w, out);
        benchmark::DoNotOptimize(out);
    }
}

using Mat = Eigen::Matrix<float, kSamples, kSamples>;
using Points = Eigen::Matrix<float, kDims, kSamples>;
using Targets = Eigen::Matrix<float, kSamples, kOutputs>;

struct EigenRbf {
    Points s;
    Targets deltas; // targets − base, one row a sample
    Eigen::Matrix<float, kOutputs, 1> base;
    Mat w;
    float width;

    // Leaves w unset, so Solve has to run before the first Evaluate.
    EigenRbf() {
        const Problem& p = Data();
        for (int i = 0; i < kSamples; ++i)
            for (int d = 0; d < kDims; ++d) s(d, i) = p.positions[i][d];
        for (int i = 0; i < kSamples; ++i)
            for (int k = 0; k < kOutputs; ++k) deltas(i, k) = p.targets[i][k] - p.base[k];
        for (int k = 0; k < kOutputs; ++k) base(k) = p.base[k];
        width = p.width;
    }
    // Here q is a squared distance, so no root is taken. With width 2.5 the factor is 5 / 6.25 =
    // 0.8: q = 0 gives 1 and q = 1 gives about 0.449. A width of zero would divide by zero.
    float Kernel(float q) const { return std::exp(-(5.0f / (width * width)) * q); }
    // W = Φᵀ (Φ Φᵀ + 1e-4 I)⁻¹, the system solved by Cholesky.
    void Solve() {
        Mat phi;
        for (int i = 0; i < kSamples; ++i)
            for (int j = 0; j < kSamples; ++j) phi(i, j) = Kernel((s.col(i) - s.col(j)).squaredNorm());
        Mat a = phi * phi.transpose();
        // The product of a matrix with its own transpose is only sure to be positive
        // semi-definite; the small diagonal term lifts it to the positive definite matrix that LLT
        // needs, even for coinciding samples.
        a.diagonal().array() += 1e-4f;
        // W·A = Φᵀ, A symmetric: Aᵀ·Wᵀ = Φ.
        w = a.llt().solve(phi).transpose();
    }
    Eigen::Matrix<float, kOutputs, 1> Evaluate(const Eigen::Matrix<float, kDims, 1>& x) const {
        Eigen::Matrix<float, kSamples, 1> phi;
        for (int i = 0; i < kSamples; ++i) phi(i) = Kernel((x - s.col(i)).squaredNorm());
        const Eigen::Matrix<float, kSamples, 1> weights = w.transpose() * phi;
        return base + deltas.transpose() * weights;
    }
};

void SolveEval_Eigen(benchmark::State& state) {
    static EigenRbf e;
    const Eigen::Map<const Eigen::Matrix<float, kDims, 1>> x(Data().x);
    for (auto _ : state) {
        e.Solve();
        auto out = e.Evaluate(x);
        benchmark::DoNotOptimize(out);
    }
}

void Eval_Eigen(benchmark::State& state) {
    static EigenRbf e;
    e.Solve();
    const Eigen::Map<const Eigen::Matrix<float, kDims, 1>> x(Data().x);
    for (auto _ : state) {
        auto out = e.Evaluate(x);
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

BENCHMARK(SolveEval_Ours)->Name("RbfSolveEval16x32/ours:interpolator");
BENCHMARK(SolveEval_Eigen)->Name("RbfSolveEval16x32/peer:eigen_llt");
BENCHMARK(Eval_Ours)->Name("RbfEval16x32/ours:interpolator");
BENCHMARK(Eval_Eigen)->Name("RbfEval16x32/peer:eigen_product");
