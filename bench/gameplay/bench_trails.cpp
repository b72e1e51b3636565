// The weapon trails' frame: 8 trails of 6 lines, each line 60 samples along a swung blade, one
// TrailSystem::Update per iteration (ageing, each line's piecewise Bezier curve, its arc-length
// measure and the ribbons between neighbouring lines tessellated into quads of this frame's
// vertex stream, with u = t and v = line / (n - 1)). Peer: GLM's gtx/spline (glm::catmullRom)
// evaluating the same 60 control points of every line in a plain loop into the same vertex
// layout, as many quads as the system wrote; the spline neither measures its curves nor places
// points by arc length. Floor: the work the trails must do, written plainly: every line's 3m - 2
// control points built and its 59 segments measured (Bezier_LengthEstimate), then the same quads'
// corners placed by arc length on those curves (Bezier_Evaluate) into the same layout. Heap
// allocations of the system's frames are counted (they must be 0). One thread.
#include "gameplay/weapons/trail_system.h"

#include "core/math/point_curve.h"

#include "heap_count.h"

#include <benchmark/benchmark.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtx/spline.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using trails::kTrailCount;
using trails::kTrailLines;
using trails::kTrailSamples;

constexpr float kFrame = 1.0f / 30.0f;

// A blade of six points swung round the owner: sample s of trail t.
Vec4 BladePoint(int32_t trail, int32_t line, int32_t sample) {
    const float a = 0.05f * static_cast<float>(sample) + 0.7f * static_cast<float>(trail);
    const float r = 0.4f + 0.15f * static_cast<float>(line);
    return Vec4_Set(static_cast<float>(trail) * 3.0f + r * std::cos(a), 1.0f + 0.1f * std::sin(3.0f * a),
                    r * std::sin(a), 1.0f);
}

// The eight trails full: 60 committed samples each, none expiring.
void FillTrails() {
    trails::TrailSystem::ResetAll();
    trails::TrailSystem::LoadStyles(nullptr, 0, nullptr);
    for (int32_t s = 0; s < kTrailSamples; ++s) {
        for (int32_t t = 0; t < kTrailCount; ++t) {
            trails::TrailSample sample{};
            sample.lineCount = kTrailLines;
            for (int32_t l = 0; l < kTrailLines; ++l) sample.points[l] = BladePoint(t, l, s);
            trails::TrailSystem::AddSample(uint64_t(100 + t) << 1, 1, sample.points[kTrailLines - 1], sample,
                                           1e9f, 1.0f, nullptr, nullptr, -1);
        }
        trails::TrailSystem::Update(trails::kTrailCommitAge * 1.01f);
    }
}

int32_t QuadsWritten() {
    int32_t quads = 0;
    for (int32_t t = 0; t < kTrailCount; ++t) quads += trails::TrailSystem::Record(t).vertexCount / 4;
    return quads;
}

void BM_TrailSystemUpdate(benchmark::State& state) {
    FillTrails();
    trails::TrailSystem::Update(0.0f);
    const int32_t quads = QuadsWritten();
    const uint64_t heapBefore = g_benchHeapAllocations.load();
    for (auto _ : state) {
        trails::TrailSystem::Update(1e-6f);
        benchmark::DoNotOptimize(trails::TrailSystem::Streams(0).positions[0][0]);
    }
    state.counters["quads"] = static_cast<double>(quads);
    state.counters["heap_allocs"] = static_cast<double>(g_benchHeapAllocations.load() - heapBefore);
    trails::TrailSystem::ResetAll();
}
BENCHMARK(BM_TrailSystemUpdate);

// The same control points through glm::catmullRom, quads between neighbouring lines, the same
// count per trail as the system wrote, into positions and uvs laid out as the system's streams.
void BM_GlmSplineTrails(benchmark::State& state) {
    FillTrails();
    trails::TrailSystem::Update(0.0f);
    std::vector<int32_t> quadsOf(kTrailCount);
    for (int32_t t = 0; t < kTrailCount; ++t) quadsOf[t] = trails::TrailSystem::Record(t).vertexCount / 4;
    trails::TrailSystem::ResetAll();
    std::vector<glm::vec3> points(size_t(kTrailCount) * kTrailLines * kTrailSamples);
    for (int32_t t = 0; t < kTrailCount; ++t)
        for (int32_t l = 0; l < kTrailLines; ++l)
            for (int32_t s = 0; s < kTrailSamples; ++s) {
                const Vec4 p = BladePoint(t, l, s);
                points[(size_t(t) * kTrailLines + l) * kTrailSamples + s] =
                    glm::vec3(Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p));
            }
    std::vector<glm::vec4> positions(trails::kTrailMaxVertices);
    std::vector<glm::vec2> uvs(trails::kTrailMaxVertices);
    auto at = [&](int32_t t, int32_t l, float u) {
        const glm::vec3* line = &points[(size_t(t) * kTrailLines + l) * kTrailSamples];
        const float x = u * float(kTrailSamples - 1);
        const int32_t k = std::min(int32_t(x), kTrailSamples - 2);
        const float f = x - float(k);
        const glm::vec3& p0 = line[std::max(k - 1, 0)];
        const glm::vec3& p3 = line[std::min(k + 2, kTrailSamples - 1)];
        return glm::catmullRom(p0, line[k], line[k + 1], p3, f);
    };
    for (auto _ : state) {
        for (int32_t t = 0; t < kTrailCount; ++t) {
            const int32_t ribbons = kTrailLines - 1;
            const int32_t steps = quadsOf[t] / ribbons;
            int32_t v = 0;
            for (int32_t r = 0; r < ribbons && steps > 0; ++r) {
                const float v0 = float(r) / float(ribbons), v1 = float(r + 1) / float(ribbons);
                for (int32_t i = 0; i < steps; ++i) {
                    const float u0 = float(i) / float(steps), u1 = float(i + 1) / float(steps);
                    positions[v] = glm::vec4(at(t, r, u0), 1.0f), uvs[v++] = glm::vec2(u0, v0);
                    positions[v] = glm::vec4(at(t, r, u1), 1.0f), uvs[v++] = glm::vec2(u1, v0);
                    positions[v] = glm::vec4(at(t, r + 1, u1), 1.0f), uvs[v++] = glm::vec2(u1, v1);
                    positions[v] = glm::vec4(at(t, r + 1, u0), 1.0f), uvs[v++] = glm::vec2(u0, v1);
                }
            }
            benchmark::DoNotOptimize(positions.data());
            benchmark::DoNotOptimize(uvs.data());
        }
    }
}
BENCHMARK(BM_GlmSplineTrails);

// The required work alone: curves built and measured, corners placed by arc length.
void BM_TrailFloor(benchmark::State& state) {
    FillTrails();
    trails::TrailSystem::Update(0.0f);
    std::vector<int32_t> quadsOf(kTrailCount);
    for (int32_t t = 0; t < kTrailCount; ++t) quadsOf[t] = trails::TrailSystem::Record(t).vertexCount / 4;
    trails::TrailSystem::ResetAll();
    constexpr int32_t m = kTrailSamples;
    std::vector<Vec4> samples(size_t(kTrailCount) * kTrailLines * m);
    for (int32_t t = 0; t < kTrailCount; ++t)
        for (int32_t l = 0; l < kTrailLines; ++l)
            for (int32_t k = 0; k < m; ++k)
                samples[(size_t(t) * kTrailLines + l) * m + k] = BladePoint(t, l, k);
    std::vector<Vec4> control(size_t(kTrailLines) * (3 * m - 2));
    std::vector<float> lengths(size_t(kTrailLines) * m);
    std::vector<Vec4> positions(trails::kTrailMaxVertices);
    std::vector<std::array<float, 2>> uvs(trails::kTrailMaxVertices);
    auto unit = [](Vec4 v) { return Vec4_Normalize3(v, Vec4_UnitZ()); };
    auto length = [](Vec4 v) { return Vec4_GetX(Vec4_Length3(v)); };
    for (auto _ : state) {
        for (int32_t t = 0; t < kTrailCount; ++t) {
            for (int32_t l = 0; l < kTrailLines; ++l) {
                const Vec4* p = &samples[(size_t(t) * kTrailLines + l) * m];
                Vec4* c = &control[size_t(l) * (3 * m - 2)];
                float* run = &lengths[size_t(l) * m];
                float total = 0.0f;
                for (int32_t k = 0; k + 1 < m; ++k) {
                    const float span = length(Vec4_Sub(p[k + 1], p[k]));
                    const Vec4 a = unit(Vec4_Sub(p[k + 1], k > 0 ? p[k - 1] : p[0]));
                    const Vec4 b = unit(Vec4_Sub(k + 2 < m ? p[k + 2] : p[k + 1], p[k]));
                    c[3 * k] = p[k];
                    c[3 * k + 1] = Vec4_Add(p[k], Vec4_Scale(a, 0.18f * span));
                    c[3 * k + 2] = Vec4_Sub(p[k + 1], Vec4_Scale(b, 0.18f * span));
                    c[3 * k + 3] = p[k + 1];
                    total += Bezier_LengthEstimate(c[3 * k], c[3 * k + 1], c[3 * k + 2], c[3 * k + 3]);
                    run[k] = total;
                }
            }
            const int32_t ribbons = kTrailLines - 1;
            const int32_t steps = quadsOf[t] / ribbons;
            int32_t v = 0;
            auto at = [&](int32_t l, float u, int32_t* k) {
                const float* run = &lengths[size_t(l) * m];
                const float d = run[m - 2] * u;
                while (*k + 1 < m - 1 && run[*k] < d) ++*k;
                const float start = *k == 0 ? 0.0f : run[*k - 1];
                const float f = run[*k] > start ? (d - start) / (run[*k] - start) : 1.0f;
                const Vec4* c = &control[size_t(l) * (3 * m - 2) + 3 * *k];
                return Bezier_Evaluate(c[0], c[1], c[2], c[3], f);
            };
            for (int32_t r = 0; r < ribbons && steps > 0; ++r) {
                const float v0 = float(r) / float(ribbons), v1 = float(r + 1) / float(ribbons);
                int32_t kn = 0, kf = 0;
                Vec4 bn = at(r, 0.0f, &kn), bf = at(r + 1, 0.0f, &kf);
                for (int32_t i = 0; i < steps; ++i) {
                    const float u0 = float(i) / float(steps), u1 = float(i + 1) / float(steps);
                    const Vec4 an = at(r, u1, &kn), af = at(r + 1, u1, &kf);
                    positions[v] = an, uvs[v++] = {u1, v0};
                    positions[v] = af, uvs[v++] = {u1, v1};
                    positions[v] = bf, uvs[v++] = {u0, v1};
                    positions[v] = bn, uvs[v++] = {u0, v0};
                    bn = an, bf = af;
                }
            }
            benchmark::DoNotOptimize(positions.data());
            benchmark::DoNotOptimize(uvs.data());
        }
    }
}
BENCHMARK(BM_TrailFloor);

} // namespace
