// Matrix product, point transform, general inverse and quaternion slerp: ours against GLM
// (with its SSE paths) and Eigen, all built with the same flags. Each iteration runs the
// operation over the same 64 inputs (in L1), so the ratios compare throughput.
#define GLM_FORCE_INTRINSICS
#define GLM_FORCE_DEFAULT_ALIGNED_GENTYPES
#include "core/math/mat44.h"
#include "core/math/quat.h"
#include "core/math/ranmar.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <pcg_random.hpp>

#include <cstring>
#include <vector>

namespace {

// Times matrix, point and quaternion operations for three math libraries, plus two uniform random
// generators. One fixed set of floats is built on first use, and each benchmark copies it into its
// library's own types before its timed loop starts, so conversion is not measured. The loop then
// works through the whole batch and publishes the output array, so the compiler must really
// produce it. The registrations at the end pair the results: the text before the first slash names
// the case, and the text after it says whose code ran.
constexpr int kCount = 64;

// The same numbers for every library: 16 floats per matrix, 4 per vector or quaternion.
struct Inputs {
    std::vector<float> matrices; // kCount · 16, well conditioned
    std::vector<float> others;   // kCount · 16
    std::vector<float> vectors;  // kCount · 4, w = 1
    std::vector<float> quats;    // kCount · 4 · 2, unit
    std::vector<float> weights;  // kCount

    Inputs() {
        RanmarState random;
        Ranmar_Init(&random, 1234, 5678);
        // Draws come from one seeded sequence, so adding, removing or reordering a draw changes
        // all the values after it. Braced lists evaluate left to right, which keeps the order
        // fixed where several draws share a statement.
        auto next = [&random](float lo, float hi) { return Ranmar_RandomFloatRange(&random, lo, hi); };
        for (int i = 0; i < kCount; ++i) {
            // Indices 0, 5, 10 and 15 are the diagonal in row-major and column-major order alike.
            // Adding 3 puts those entries between 2 and 4 while the rest stay between -1 and 1.
            for (int k = 0; k < 16; ++k) matrices.push_back(next(-1, 1) + (k % 5 == 0 ? 3.0f : 0.0f));
            for (int k = 0; k < 16; ++k) others.push_back(next(-1, 1));
            vectors.insert(vectors.end(), {next(-5, 5), next(-5, 5), next(-5, 5), 1.0f});
            for (int q = 0; q < 2; ++q) {
                // Scaling by the reciprocal length gives a unit quaternion: (0.4, 0.4, 0.4, 0.4)
                // has squared length 0.64, so n is 1.25 and each component becomes 0.5.
                float v[4] = {next(-1, 1), next(-1, 1), next(-1, 1), next(-1, 1)};
                float n = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
                for (float c : v) quats.push_back(c * n);
            }
            weights.push_back(next(0, 1));
        }
    }
};

// Built on the first call and shared read-only afterwards. The slerp benchmarks call this inside
// their timed loops to fetch weights, so all three carry the same small access cost.
const Inputs& Data() {
    static const Inputs inputs;
    return inputs;
}

// Copies raw floats, so M must be exactly 64 bytes with no header or padding. Element 2, for
// example, takes floats 32 to 47. Nothing is transposed: a library that stores columns reads as a
// column what a row-major one reads as a row.
template <class M> std::vector<M> Load16(const std::vector<float>& source) {
    std::vector<M> out(kCount);
    for (int i = 0; i < kCount; ++i) std::memcpy(static_cast<void*>(&out[i]), &source[i * 16], 64);
    return out;
}

// Ours

void Mat44Mul_Ours(benchmark::State& state) {
    auto a = Load16<Mat44>(Data().matrices), b = Load16<Mat44>(Data().others);
    std::vector<Mat44> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) Mat44::Mul(a[i], out[i], b[i]);
        // Publishing the pointer and then clobbering memory forces the results to be written in
        // every iteration; without the pair the compiler could drop or merge the work.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Transform_Ours(benchmark::State& state) {
    auto m = Load16<Mat44>(Data().matrices);
    std::vector<Vec4> v(kCount), out(kCount);
    for (int i = 0; i < kCount; ++i) v[i] = Vec4_Load(&Data().vectors[i * 4]);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) out[i] = Mat44_Transform(v[i], m[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Inverse_Ours(benchmark::State& state) {
    auto m = Load16<Mat44>(Data().matrices);
    std::vector<Mat44> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) out[i] = Mat44_Inverse(m[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Slerp_Ours(benchmark::State& state) {
    std::vector<Quat> q0(kCount), q1(kCount), out(kCount);
    for (int i = 0; i < kCount; ++i) {
        // Each input owns eight floats, two quaternions back to back: input 3 starts at float 24
        // for q0 and at float 28 for q1.
        q0[i] = {Vec4_Load(&Data().quats[i * 8])};
        q1[i] = {Vec4_Load(&Data().quats[i * 8 + 4])};
    }
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) out[i] = Quat_Slerp(q0[i], q1[i], Vec4_Splat(Data().weights[i]));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// GLM (column vectors: the same work with the operands' roles mirrored)

void Mat44Mul_Glm(benchmark::State& state) {
    auto a = Load16<glm::mat4>(Data().matrices), b = Load16<glm::mat4>(Data().others);
    std::vector<glm::mat4> out(kCount);
    for (auto _ : state) {
        // The operands are swapped because the same floats read as columns are the transposed
        // matrices, and the transpose of A·B is the transpose of B times the transpose of A.
        for (int i = 0; i < kCount; ++i) out[i] = b[i] * a[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Transform_Glm(benchmark::State& state) {
    auto m = Load16<glm::mat4>(Data().matrices);
    std::vector<glm::vec4> v(kCount), out(kCount);
    for (int i = 0; i < kCount; ++i) std::memcpy(static_cast<void*>(&v[i]), &Data().vectors[i * 4], 16);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) out[i] = m[i] * v[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Inverse_Glm(benchmark::State& state) {
    auto m = Load16<glm::mat4>(Data().matrices);
    std::vector<glm::mat4> out(kCount);
    for (auto _ : state) {
        // Inverting a transposed matrix gives the transposed inverse, so no operand change is
        // needed here to keep the work equivalent.
        for (int i = 0; i < kCount; ++i) out[i] = glm::inverse(m[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Slerp_Glm(benchmark::State& state) {
    std::vector<glm::quat> q0(kCount), q1(kCount), out(kCount);
    for (int i = 0; i < kCount; ++i) {
        const float* a = &Data().quats[i * 8];
        // This constructor takes w first, while the data keeps the unit quaternion's fourth float
        // as w, hence a[3] ahead of a[0].
        q0[i] = glm::quat(a[3], a[0], a[1], a[2]);
        q1[i] = glm::quat(a[7], a[4], a[5], a[6]);
    }
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) out[i] = glm::slerp(q0[i], q1[i], Data().weights[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Eigen (column-major storage, column vectors)

using EigenMat = Eigen::Matrix4f;

void Mat44Mul_Eigen(benchmark::State& state) {
    auto a = Load16<EigenMat>(Data().matrices), b = Load16<EigenMat>(Data().others);
    std::vector<EigenMat> out(kCount);
    for (auto _ : state) {
        // noalias() promises that the destination overlaps neither operand, so Eigen writes the
        // product straight into it instead of going through a temporary. That holds because out is
        // a separate array.
        for (int i = 0; i < kCount; ++i) out[i].noalias() = b[i] * a[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Transform_Eigen(benchmark::State& state) {
    auto m = Load16<EigenMat>(Data().matrices);
    std::vector<Eigen::Vector4f> v(kCount), out(kCount);
    for (int i = 0; i < kCount; ++i) std::memcpy(static_cast<void*>(v[i].data()), &Data().vectors[i * 4], 16);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) out[i].noalias() = m[i] * v[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Inverse_Eigen(benchmark::State& state) {
    auto m = Load16<EigenMat>(Data().matrices);
    std::vector<EigenMat> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) out[i] = m[i].inverse();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Slerp_Eigen(benchmark::State& state) {
    std::vector<Eigen::Quaternionf> q0(kCount), q1(kCount), out(kCount);
    for (int i = 0; i < kCount; ++i) {
        const float* a = &Data().quats[i * 8];
        q0[i] = Eigen::Quaternionf(a[3], a[0], a[1], a[2]);
        q1[i] = Eigen::Quaternionf(a[7], a[4], a[5], a[6]);
    }
    for (auto _ : state) {
        // Eigen takes the weight first and the target quaternion second, unlike the other two
        // calls.
        for (int i = 0; i < kCount; ++i) out[i] = q0[i].slerp(Data().weights[i], q1[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// The program-wide RANMAR draw beside pcg32 into the same [0, 1) float.
constexpr int kDraws = 10'000'000;

void Uniform_Ours(benchmark::State& state) {
    // Reseeds the shared generator on each entry, since the library may call this function several
    // times while choosing an iteration count. Iterations within one call continue the sequence.
    Ranmar_Init(Ranmar_Global(), 1802, 9373);
    for (auto _ : state) {
        float sum = 0.0f;
        // Summing makes every draw contribute to a value that is published after the loop, so none
        // can be discarded.
        for (int i = 0; i < kDraws; ++i) sum += Ranmar_Uniform();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void Uniform_Pcg32(benchmark::State& state) {
    pcg32 rng(1802, 9373);
    for (auto _ : state) {
        float sum = 0.0f;
        // Dropping 8 bits leaves 24, which a float holds exactly, and the factor is 2^-24. A raw
        // 0x80000000 becomes 8388608 and then 0.5; the largest result is 16777215/16777216, still
        // below 1.
        for (int i = 0; i < kDraws; ++i) sum += static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

} // namespace

BENCHMARK(Uniform_Ours)->Name("Uniform10M/ours:Ranmar_Uniform")->Unit(benchmark::kMillisecond);
BENCHMARK(Uniform_Pcg32)->Name("Uniform10M/peer:pcg32")->Unit(benchmark::kMillisecond);
BENCHMARK(Mat44Mul_Ours)->Name("Mat44Mul/ours:sse2");
BENCHMARK(Mat44Mul_Glm)->Name("Mat44Mul/peer:glm");
BENCHMARK(Mat44Mul_Eigen)->Name("Mat44Mul/peer:eigen");
BENCHMARK(Transform_Ours)->Name("PointTransform/ours:sse2");
BENCHMARK(Transform_Glm)->Name("PointTransform/peer:glm");
BENCHMARK(Transform_Eigen)->Name("PointTransform/peer:eigen");
BENCHMARK(Inverse_Ours)->Name("Mat44Inverse/ours:sse2");
BENCHMARK(Inverse_Glm)->Name("Mat44Inverse/peer:glm");
BENCHMARK(Inverse_Eigen)->Name("Mat44Inverse/peer:eigen");
// The ratio table matches on the prefix "ours", so a name without a variant still pairs with its
// peers.
BENCHMARK(Slerp_Ours)->Name("QuatSlerp/ours");
BENCHMARK(Slerp_Glm)->Name("QuatSlerp/peer:glm");
BENCHMARK(Slerp_Eigen)->Name("QuatSlerp/peer:eigen");
