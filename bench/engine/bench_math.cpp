// Matrix product, point transform, general inverse and quaternion slerp: ours against GLM
// (with its SSE paths) and Eigen, all built with the same flags. Each iteration runs the
// operation over the same 64 inputs (in L1), so the ratios compare throughput. The blend of two
// rigid matrices (two matrix-to-quaternion conversions, a slerp, a rebuild and the translation
// lerp) runs over 100,000 pairs beside GLM's quat_cast, slerp and mat4_cast.
#define GLM_FORCE_INTRINSICS
#define GLM_FORCE_DEFAULT_ALIGNED_GENTYPES
#include "core/math/mat44.h"
#include "core/math/mat44_build.h"
#include "core/math/quat.h"
#include "core/math/ranmar.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <pcg_random.hpp>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A matrix is 64 bytes, so the product cases touch three arrays of 4,096 bytes, 12,288 in all.
constexpr int kCount = 64;

// The same numbers for every library: 16 floats per matrix, 4 per vector or quaternion.
struct Inputs {
    std::vector<float> matrices; // kCount · 16, well conditioned
    std::vector<float> others;   // kCount · 16
    std::vector<float> vectors;  // kCount · 4, w = 1
    std::vector<float> quats;    // kCount · 4 · 2, unit
    std::vector<float> weights;  // kCount

    // The seeds are fixed and all values come from one sequence, so each run sees the same inputs.
    // Adding, removing or moving a draw changes every value after it.
    Inputs() {
        RanmarState random;
        Ranmar_Init(&random, 1234, 5678);
        auto next = [&random](float lo, float hi) { return Ranmar_RandomFloatRange(&random, lo, hi); };
        for (int i = 0; i < kCount; ++i) {
            // k % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal. Adding 3 puts them around 2
            // to 4 while the rest stay around -1 to 1, which makes a nearly singular matrix
            // unlikely for the inverse cases.
            for (int k = 0; k < 16; ++k) matrices.push_back(next(-1, 1) + (k % 5 == 0 ? 3.0f : 0.0f));
            for (int k = 0; k < 16; ++k) others.push_back(next(-1, 1));
            vectors.insert(vectors.end(), {next(-5, 5), next(-5, 5), next(-5, 5), 1.0f});
            // Two quaternions per input lie side by side: input i has its start at i * 8 and its
            // end at i * 8 + 4. The slerp cases rely on this layout.
            for (int q = 0; q < 2; ++q) {
                float v[4] = {next(-1, 1), next(-1, 1), next(-1, 1), next(-1, 1)};
                // Scaled to length 1, as slerp works on unit quaternions.
                float n = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
                for (float c : v) quats.push_back(c * n);
            }
            weights.push_back(next(0, 1));
        }
    }
};

// Built once, on first use. The three slerp cases also call this inside their timed loops to fetch
// the weight, so that cost falls on all of them alike.
const Inputs& Data() {
    static const Inputs inputs;
    return inputs;
}

// Copies the 16 floats bit for bit, so M must be exactly 64 bytes of plain floats. Nothing is
// transposed: what Mat44 holds as a row becomes a column in GLM and Eigen. The cast to void*
// avoids compiler warnings about writing over a class type.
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
        // The result is the middle argument: out = a * b.
        for (int i = 0; i < kCount; ++i) Mat44::Mul(a[i], out[i], b[i]);
        // Letting the pointer escape and then clobbering memory makes the compiler treat the
        // results as read, so it cannot drop the stores or skip repeated passes. The other array
        // cases end their iterations the same way.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Transform_Ours(benchmark::State& state) {
    auto m = Load16<Mat44>(Data().matrices);
    std::vector<Vec4> v(kCount), out(kCount);
    for (int i = 0; i < kCount; ++i) v[i] = Vec4_Load(&Data().vectors[i * 4]);
    for (auto _ : state) {
        // The vector comes first because it acts as a row multiplied by the matrix. The GLM and
        // Eigen cases write m * v for the same numbers.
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
        // For i = 3 the pair is read from floats 24 to 27 and 28 to 31.
        q0[i] = {Vec4_Load(&Data().quats[i * 8])};
        q1[i] = {Vec4_Load(&Data().quats[i * 8 + 4])};
    }
    for (auto _ : state) {
        // The weight is spread over all four lanes within the loop, so that step is part of the
        // measured time.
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
        // The operands are swapped because these matrices are the transposes of ours, and the
        // transpose of a * b is the product of the transposes in reverse order. The 16 floats
        // written therefore match those of Mat44Mul_Ours, apart from rounding.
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
        for (int i = 0; i < kCount; ++i) out[i] = glm::inverse(m[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Slerp_Glm(benchmark::State& state) {
    std::vector<glm::quat> q0(kCount), q1(kCount), out(kCount);
    for (int i = 0; i < kCount; ++i) {
        const float* a = &Data().quats[i * 8];
        // The data is stored as x, y, z, w but this constructor takes w first, hence a[3] in
        // front. Passing the floats in stored order would give a different rotation.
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
        // noalias lets Eigen write straight into the result without a temporary. This is valid
        // because out shares no storage with a or b.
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
        // inverse() only returns an expression; the assignment makes Eigen compute it, so the work
        // falls inside the timed loop.
        for (int i = 0; i < kCount; ++i) out[i] = m[i].inverse();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Slerp_Eigen(benchmark::State& state) {
    std::vector<Eigen::Quaternionf> q0(kCount), q1(kCount), out(kCount);
    for (int i = 0; i < kCount; ++i) {
        const float* a = &Data().quats[i * 8];
        // Eigen's constructor also takes w first, although it stores the coefficients as x, y, z,
        // w.
        q0[i] = Eigen::Quaternionf(a[3], a[0], a[1], a[2]);
        q1[i] = Eigen::Quaternionf(a[7], a[4], a[5], a[6]);
    }
    for (auto _ : state) {
        // Eigen takes the weight first and the end quaternion second, and the start is the object
        // itself.
        for (int i = 0; i < kCount; ++i) out[i] = q0[i].slerp(Data().weights[i], q1[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Rigid transforms: a unit quaternion's matrix with a translation row, the same 16 floats for
// both libraries (our rows are GLM's columns).
constexpr int kPairs = 100000;

// Each matrix array holds 1,600,000 floats, or 6.4 MB. Unlike the 64-input cases, the blend
// therefore also measures how fast memory is streamed.
struct RigidPairs {
    std::vector<float> a, b; // kPairs · 16
    std::vector<float> weights;
    RigidPairs() {
        RanmarState random;
        Ranmar_Init(&random, 4321, 8765);
        auto next = [&random](float lo, float hi) { return Ranmar_RandomFloatRange(&random, lo, hi); };
        auto rigid = [&](std::vector<float>& out) {
            float q[4] = {next(-1, 1), next(-1, 1), next(-1, 1), next(-1, 1)};
            // The quaternion must have length 1 for the matrix built from it to be a pure
            // rotation, which the conversion back to a quaternion depends on.
            const float n = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            Mat44 m;
            // C++ leaves the order of the three position draws open, as they are function
            // arguments, so the values may differ between compilers. Both libraries still read the
            // same stored floats.
            Mat44_FromQuatPos(&m, Quat_Set(q[0] * n, q[1] * n, q[2] * n, q[3] * n),
                              Vec4_Set(next(-50, 50), next(-50, 50), next(-50, 50), 1));
            // Reads the matrix as 16 consecutive floats, the form in which LoadPairs copies it
            // into either library's type.
            const float* f = reinterpret_cast<const float*>(&m);
            out.insert(out.end(), f, f + 16);
        };
        for (int i = 0; i < kPairs; ++i) {
            rigid(a);
            rigid(b);
            weights.push_back(next(0, 1));
        }
    }
};

const RigidPairs& Pairs() {
    static const RigidPairs pairs;
    return pairs;
}

// The counterpart of Load16 for kPairs matrices, with the same demand that M be 64 bytes of plain
// floats.
template <class M> std::vector<M> LoadPairs(const std::vector<float>& source) {
    std::vector<M> out(kPairs);
    for (int i = 0; i < kPairs; ++i) std::memcpy(static_cast<void*>(&out[i]), &source[size_t(i) * 16], 64);
    return out;
}

glm::mat4 GlmInterpolate(const glm::mat4& a, const glm::mat4& b, float t) {
    // Only the rotation passes through the quaternions, so this matrix comes out with no
    // translation.
    glm::mat4 m = glm::mat4_cast(glm::slerp(glm::quat_cast(a), glm::quat_cast(b), t));
    // Column 3 holds the translation and is blended linearly. It has to follow the line above,
    // which sets the whole matrix. Its w stays 1, since both inputs have 1 there.
    m[3] = glm::mix(a[3], b[3], t);
    return m;
}

void Interpolate_Ours(benchmark::State& state) {
    const auto a = LoadPairs<Mat44>(Pairs().a), b = LoadPairs<Mat44>(Pairs().b);
    const std::vector<float>& t = Pairs().weights;
    std::vector<Mat44> out(kPairs);
    // Both sides blend to the same matrices (up to the quaternion's sign and rounding).
    const auto ga = LoadPairs<glm::mat4>(Pairs().a), gb = LoadPairs<glm::mat4>(Pairs().b);
    // A spot check ahead of the timing: steps of 997 from 0 to 99,700 compare 101 pairs. A
    // difference above 0.001 in any element marks the run as failed, and the timed loop below then
    // does no iterations.
    for (int i = 0; i < kPairs; i += 997) {
        Mat44_Interpolate(&out[size_t(i)], a[size_t(i)], b[size_t(i)], t[size_t(i)]);
        const glm::mat4 g = GlmInterpolate(ga[size_t(i)], gb[size_t(i)], t[size_t(i)]);
        const float* ours = reinterpret_cast<const float*>(&out[size_t(i)]);
        // Element k of ours is column k / 4, row k % 4 in GLM: k = 13 is g[3][1], the y of the
        // translation.
        for (int k = 0; k < 16; ++k)
            if (std::fabs(ours[k] - g[k / 4][k % 4]) > 1e-3f) state.SkipWithError("the two blends disagree");
    }
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i)
            Mat44_Interpolate(&out[size_t(i)], a[size_t(i)], b[size_t(i)], t[size_t(i)]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts pairs rather than passes, so the reported rate is blends per second.
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void Interpolate_Glm(benchmark::State& state) {
    const auto a = LoadPairs<glm::mat4>(Pairs().a), b = LoadPairs<glm::mat4>(Pairs().b);
    const std::vector<float>& t = Pairs().weights;
    std::vector<glm::mat4> out(kPairs);
    for (auto _ : state) {
        // Uses the same helper as the check in Interpolate_Ours, so what is timed here is what was
        // compared there.
        for (int i = 0; i < kPairs; ++i)
            out[size_t(i)] = GlmInterpolate(a[size_t(i)], b[size_t(i)], t[size_t(i)]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

// The program-wide RANMAR draw beside pcg32 into the same [0, 1) float.
constexpr int kDraws = 10'000'000;

void Uniform_Ours(benchmark::State& state) {
    // The generator's state is shared by the whole program, so it is seeded again here to start
    // each run from the same point.
    Ranmar_Init(Ranmar_Global(), 1802, 9373);
    for (auto _ : state) {
        // The sum exists to give every draw a use; without it the compiler could remove the loop.
        float sum = 0.0f;
        for (int i = 0; i < kDraws; ++i) sum += Ranmar_Uniform();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void Uniform_Pcg32(benchmark::State& state) {
    pcg32 rng(1802, 9373);
    for (auto _ : state) {
        float sum = 0.0f;
        // The shift keeps the top 24 bits, as many as a float holds exactly, and the factor is
        // 2^-24. A draw of 0x80000000 gives 8,388,608 / 16,777,216 = 0.5, and the largest gives
        // 16,777,215 / 16,777,216, so 1 is never reached.
        for (int i = 0; i < kDraws; ++i) sum += static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

} // namespace

// The part of the name before the slash is shared by the cases to be compared. Here 10 ms means 1
// ns per draw.
BENCHMARK(Uniform_Ours)->Name("Uniform10M/ours:Ranmar_Uniform")->Unit(benchmark::kMillisecond);
BENCHMARK(Uniform_Pcg32)->Name("Uniform10M/peer:pcg32")->Unit(benchmark::kMillisecond);
// With no unit given, times are in nanoseconds, and one iteration covers all 64 inputs: 640 ns
// would be 10 ns per product.
BENCHMARK(Mat44Mul_Ours)->Name("Mat44Mul/ours:sse2");
BENCHMARK(Mat44Mul_Glm)->Name("Mat44Mul/peer:glm");
BENCHMARK(Mat44Mul_Eigen)->Name("Mat44Mul/peer:eigen");
BENCHMARK(Transform_Ours)->Name("PointTransform/ours:sse2");
BENCHMARK(Transform_Glm)->Name("PointTransform/peer:glm");
BENCHMARK(Transform_Eigen)->Name("PointTransform/peer:eigen");
BENCHMARK(Inverse_Ours)->Name("Mat44Inverse/ours:sse2");
BENCHMARK(Inverse_Glm)->Name("Mat44Inverse/peer:glm");
BENCHMARK(Inverse_Eigen)->Name("Mat44Inverse/peer:eigen");
BENCHMARK(Slerp_Ours)->Name("QuatSlerp/ours");
BENCHMARK(Slerp_Glm)->Name("QuatSlerp/peer:glm");
BENCHMARK(Slerp_Eigen)->Name("QuatSlerp/peer:eigen");
// One iteration blends all 100,000 pairs, so 1 ms means 10 ns per pair.
BENCHMARK(Interpolate_Ours)->Name("Mat44Interpolate100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Interpolate_Glm)->Name("Mat44Interpolate100k/peer:glm")->Unit(benchmark::kMillisecond);
