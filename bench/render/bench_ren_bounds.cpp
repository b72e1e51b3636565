// The draw code's culling tests: 65,536 spheres and 65,536 boxes (axes scaled by their
// half-extents) against a view's six planes, and 65,536 box pairs through the face-axis
// overlap test; ours beside the same tests written plainly with GLM and with Eigen.
#define GLM_FORCE_INTRINSICS
#define GLM_FORCE_DEFAULT_ALIGNED_GENTYPES
#include "core/math/ranmar.h"
#include "render/ren/culling/ren_bounds.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <cmath>
#include <vector>

namespace {

constexpr int kCount = 65536;

struct Inputs {
    std::vector<float> spheres; // x, y, z, r
    std::vector<float> boxes;   // axis 0, 1, 2 (x, y, z each), centre: 12 floats
    float planes[6][4];

    Inputs() {
        RanmarState random;
        Ranmar_Init(&random, 77, 99);
        auto next = [&random](float lo, float hi) { return Ranmar_RandomFloatRange(&random, lo, hi); };
        // A box-shaped view volume of ±40 with its normals turned a little, so about half the
        // objects fall outside.
        const float n[6][3] = {{1, 0.1f, 0},  {-1, 0, 0.1f}, {0, 1, 0.1f},
                               {0.1f, -1, 0}, {0, 0.1f, 1},  {0, 0, -1}};
        for (int p = 0; p < 6; ++p) {
            const float len = std::sqrt(n[p][0] * n[p][0] + n[p][1] * n[p][1] + n[p][2] * n[p][2]);
            for (int k = 0; k < 3; ++k) planes[p][k] = n[p][k] / len;
            planes[p][3] = 40.0f;
        }
        for (int i = 0; i < kCount; ++i) {
            spheres.insert(spheres.end(), {next(-60, 60), next(-60, 60), next(-60, 60), next(0.1f, 4)});
            // A rotation from an angle about a tilted axis, scaled per axis.
            const float a = next(0, 6.28f), c = std::cos(a), s = std::sin(a);
            const float h[3] = {next(0.2f, 3), next(0.2f, 3), next(0.2f, 3)};
            const float axes[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j) boxes.push_back(axes[k][j] * h[k]);
            boxes.insert(boxes.end(), {next(-60, 60), next(-60, 60), next(-60, 60)});
        }
    }
};

const Inputs& Data() {
    static const Inputs inputs;
    return inputs;
}

std::vector<renObb> OurBoxes() {
    const Inputs& in = Data();
    std::vector<renObb> out(kCount);
    for (int i = 0; i < kCount; ++i) {
        const float* b = &in.boxes[i * 12];
        out[i] = {
            {Vec4_Set(b[0], b[1], b[2], 0), Vec4_Set(b[3], b[4], b[5], 0), Vec4_Set(b[6], b[7], b[8], 0)},
            Vec4_Set(b[9], b[10], b[11], 1)};
    }
    return out;
}

// Plain forms of the same tests over a library's 3-vectors.
template <class V> struct Box {
    V axis[3];
    V centre;
};
template <class V, class Dot> bool SphereIn(const V& c, float r, const V* n, const float* w, Dot dot) {
    for (int p = 0; p < 6; ++p)
        if (dot(n[p], c) + w[p] < -r) return false;
    return true;
}
template <class V, class Dot> float Reach(const Box<V>& b, const V& n, Dot dot) {
    return std::fabs(dot(n, b.axis[0])) + std::fabs(dot(n, b.axis[1])) + std::fabs(dot(n, b.axis[2]));
}
template <class V, class Dot> bool BoxIn(const Box<V>& b, const V* n, const float* w, Dot dot) {
    for (int p = 0; p < 6; ++p)
        if (dot(n[p], b.centre) + w[p] < -Reach(b, n[p], dot)) return false;
    return true;
}
template <class V, class Dot> bool BoxOverlap(const Box<V>& a, const Box<V>& b, Dot dot) {
    const V d = b.centre - a.centre;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(dot(a.axis[i], d)) > dot(a.axis[i], a.axis[i]) + Reach(b, a.axis[i], dot)) return false;
        if (std::fabs(dot(b.axis[i], d)) > dot(b.axis[i], b.axis[i]) + Reach(a, b.axis[i], dot)) return false;
    }
    return true;
}

void OurPlanes(Vec4 out[6]) {
    const Inputs& in = Data();
    for (int p = 0; p < 6; ++p)
        out[p] = Vec4_Set(in.planes[p][0], in.planes[p][1], in.planes[p][2], in.planes[p][3]);
}
template <class V, class Make> void PeerPlanes(Make make, V n[6], float w[6]) {
    const Inputs& in = Data();
    for (int p = 0; p < 6; ++p)
        n[p] = make(in.planes[p][0], in.planes[p][1], in.planes[p][2]), w[p] = in.planes[p][3];
}

template <class V, class Make> std::vector<Box<V>> PeerBoxes(Make make) {
    const Inputs& in = Data();
    std::vector<Box<V>> out(kCount);
    for (int i = 0; i < kCount; ++i) {
        const float* b = &in.boxes[i * 12];
        out[i] = {{make(b[0], b[1], b[2]), make(b[3], b[4], b[5]), make(b[6], b[7], b[8])},
                  make(b[9], b[10], b[11])};
    }
    return out;
}

void Spheres_Ours(benchmark::State& state) {
    const Inputs& in = Data();
    std::vector<Vec4> spheres(kCount);
    for (int i = 0; i < kCount; ++i)
        spheres[i] =
            Vec4_Set(in.spheres[i * 4], in.spheres[i * 4 + 1], in.spheres[i * 4 + 2], in.spheres[i * 4 + 3]);
    Vec4 planes[6];
    OurPlanes(planes);
    for (auto _ : state) {
        int visible = 0;
        for (const Vec4& s : spheres) visible += renSphereInPlanes(s, planes, 6) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
}

template <class V, class Make, class Dot> void SpheresPeer(benchmark::State& state, Make make, Dot dot) {
    const Inputs& in = Data();
    std::vector<V> centres(kCount);
    for (int i = 0; i < kCount; ++i)
        centres[i] = make(in.spheres[i * 4], in.spheres[i * 4 + 1], in.spheres[i * 4 + 2]);
    V n[6];
    float w[6];
    PeerPlanes(make, n, w);
    for (auto _ : state) {
        int visible = 0;
        for (int i = 0; i < kCount; ++i)
            visible += SphereIn(centres[i], in.spheres[i * 4 + 3], n, w, dot) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
}

void Boxes_Ours(benchmark::State& state) {
    const std::vector<renObb> boxes = OurBoxes();
    Vec4 planes[6];
    OurPlanes(planes);
    for (auto _ : state) {
        int visible = 0;
        for (const renObb& b : boxes) visible += renObbInPlanes(b, planes, 6) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
}

template <class V, class Make, class Dot> void BoxesPeer(benchmark::State& state, Make make, Dot dot) {
    const std::vector<Box<V>> boxes = PeerBoxes<V>(make);
    V n[6];
    float w[6];
    PeerPlanes(make, n, w);
    for (auto _ : state) {
        int visible = 0;
        for (const Box<V>& b : boxes) visible += BoxIn(b, n, w, dot) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
}

void Overlap_Ours(benchmark::State& state) {
    const std::vector<renObb> boxes = OurBoxes();
    for (auto _ : state) {
        int overlaps = 0;
        for (int i = 0; i < kCount; ++i)
            overlaps += renObbOverlap(boxes[i], boxes[(i * 7 + 1) & (kCount - 1)]) ? 1 : 0;
        benchmark::DoNotOptimize(overlaps);
    }
}

template <class V, class Make, class Dot> void OverlapPeer(benchmark::State& state, Make make, Dot dot) {
    const std::vector<Box<V>> boxes = PeerBoxes<V>(make);
    for (auto _ : state) {
        int overlaps = 0;
        for (int i = 0; i < kCount; ++i)
            overlaps += BoxOverlap(boxes[i], boxes[(i * 7 + 1) & (kCount - 1)], dot) ? 1 : 0;
        benchmark::DoNotOptimize(overlaps);
    }
}

const auto kGlmMake = [](float x, float y, float z) { return glm::vec3(x, y, z); };
const auto kGlmDot = [](const glm::vec3& a, const glm::vec3& b) { return glm::dot(a, b); };
const auto kEigenMake = [](float x, float y, float z) { return Eigen::Vector3f(x, y, z); };
const auto kEigenDot = [](const Eigen::Vector3f& a, const Eigen::Vector3f& b) { return a.dot(b); };

void Spheres_Glm(benchmark::State& s) {
    SpheresPeer<glm::vec3>(s, kGlmMake, kGlmDot);
}
void Spheres_Eigen(benchmark::State& s) {
    SpheresPeer<Eigen::Vector3f>(s, kEigenMake, kEigenDot);
}
void Boxes_Glm(benchmark::State& s) {
    BoxesPeer<glm::vec3>(s, kGlmMake, kGlmDot);
}
void Boxes_Eigen(benchmark::State& s) {
    BoxesPeer<Eigen::Vector3f>(s, kEigenMake, kEigenDot);
}
void Overlap_Glm(benchmark::State& s) {
    OverlapPeer<glm::vec3>(s, kGlmMake, kGlmDot);
}
void Overlap_Eigen(benchmark::State& s) {
    OverlapPeer<Eigen::Vector3f>(s, kEigenMake, kEigenDot);
}

} // namespace

BENCHMARK(Spheres_Ours)->Name("SpheresIn6Planes65536/ours:renSphereInPlanes");
BENCHMARK(Spheres_Glm)->Name("SpheresIn6Planes65536/peer:glm");
BENCHMARK(Spheres_Eigen)->Name("SpheresIn6Planes65536/peer:eigen");
BENCHMARK(Boxes_Ours)->Name("ObbsIn6Planes65536/ours:renObbInPlanes");
BENCHMARK(Boxes_Glm)->Name("ObbsIn6Planes65536/peer:glm");
BENCHMARK(Boxes_Eigen)->Name("ObbsIn6Planes65536/peer:eigen");
BENCHMARK(Overlap_Ours)->Name("ObbOverlap65536/ours:renObbOverlap");
BENCHMARK(Overlap_Glm)->Name("ObbOverlap65536/peer:glm");
BENCHMARK(Overlap_Eigen)->Name("ObbOverlap65536/peer:eigen");
